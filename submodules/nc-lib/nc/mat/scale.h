// NCScale: per-variable centring and scaling of a float matrix (none, centre,
// Pareto, unit variance), fitted on one matrix and applied to later ones.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include "dvstream/UStream.h"
#include "nc/mat/DataMatrix.h"
#include "nc/mat/DataVector.h"
#include "nc/mat/IntegralVector.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"

// A failure of scaling, naming the 1-based variable (0: the whole matrix).
class NCScaleError : public NCError
{
public:
    enum Error : std::int32_t
    {
        TooFewValues = 2,
        TooLittleVariance = 3,
        ValuesTooLarge = 4,
        WrongColumnCount = 6
    };
    NCScaleError(int iColumn, Error eKind, const ExceptionMessage& msg);
    NCScaleError* Clone() const override;

    int GetColumn() const noexcept { return miColumn; }
    Error GetKind() const noexcept { return meKind; }

private:
    std::int32_t miColumn = 0;
    Error meKind = TooFewValues;
};

class NCScale : public virtual UStreamBase
{
    // Stream record "NCS" version 2: header, the UStreamBase record, then a
    // directory of 3 items: centre values, scale factors, the n types.
    DV_USTREAMABLE_DECLARE(UStreamBase)

public:
    enum Scaling : std::int32_t
    {
        None = 1,
        Center = 2,
        Pareto = 3,
        UnitVariance = 4
    };

    NCScale();
    explicit NCScale(int n);
    NCScale(const NCScale& rOther);
    NCScale& operator=(const NCScale& rOther);
    ~NCScale() override;

    void Clear();
    void SetSize(int n);
    void SetType(int iVariable, Scaling eType);
    Scaling GetType(int iVariable) const;
    void RemoveValues(int iFirst, int iCount);
    void Remove(const NCIntegralVector<int, NCMissing::kMisInt>& rVariables);

    static std::pair<Scaling, bool> GetScaleType(const NCScale& rScale);
    static std::string GetScaleString(Scaling eType);

    void ScaleWithNewModel(NCDataMatrix<float>& rMatrix);
    void ScaleWithCurrentModel(NCDataMatrix<float>& rMatrix) const;
    void ScaleMatrix(NCDataMatrix<float>& rMatrix, bool bNewModel);

    int GetCount() const noexcept { return miCount; }
    const NCDataVector<float>& GetCentres() const noexcept { return mCentres; }
    const NCDataVector<float>& GetFactors() const noexcept { return mFactors; }

    bool ReadStreamDirectory(std::istream& is);

private:
    NCDataVector<float> mCentres;
    NCDataVector<float> mFactors;
    std::vector<std::int32_t> mTypes; // n + 1 cells, cell 0 unused
    std::int32_t miCount = 0;
};
