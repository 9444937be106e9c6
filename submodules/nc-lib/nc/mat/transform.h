// Per-variable transforms (linear, logarithm, logit, exponential, power)
// applied before centring and scaling, their back-transforms, and the list
// of transforms of a matrix.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "dvstream/UStream.h"
#include "nc/mat/DataMatrix.h"
#include "nc/mat/IntegralVector.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"

class ConfigurationSection;

struct TransformE
{
    enum Transform : std::int32_t
    {
        None = 1,
        Linear = 2,
        Log = 3,
        NegLog = 4,
        Logit = 5,
        Exponential = 6,
        Power = 7
    };
    static std::string GetTransformName(Transform eType);
    // Whether a stored type code names one of the transforms above; codes
    // read from files and settings are checked with it before they are used.
    static bool IsValid(std::int64_t iType) noexcept;
};

class NCTransformError : public NCError
{
public:
    enum Error : std::int32_t
    {
        NoError = 1,
        ValueFailed = 2,
        WrongSize = 3
    };
    NCTransformError() = default;
    NCTransformError(int iRow, int iColumn, Error eKind, const ExceptionMessage& msg);
    NCTransformError* Clone() const override;

    int GetColumn() const noexcept { return miColumn; }
    int GetRow() const noexcept { return miRow; }
    Error GetKind() const noexcept { return meKind; }

private:
    std::int32_t miColumn = 0;
    std::int32_t miRow = 0;
    Error meKind = NoError;
};

class NCTransformErrors
{
public:
    struct Error
    {
        std::int32_t miRow = 0;
        std::int32_t miColumn = 0;
        NCTransformError::Error meKind = NCTransformError::ValueFailed;
        bool mbForward = true;
    };
    static NCTransformError GetTransformError(const Error& rError);
    std::vector<ExceptionMessage> GetErrorMessage() const;

    std::vector<Error> mErrors;
};

class TransformStruct : public virtual UStreamBase
{
    // Stream record "TS" version 1: header, the UStreamBase record, then a
    // directory of 2 items: the type (u16) and the four constants.
    DV_USTREAMABLE_DECLARE(UStreamBase)

public:
    TransformStruct() = default;
    explicit TransformStruct(const TransformStruct* pOther);
    TransformStruct(const TransformStruct& rOther);
    TransformStruct& operator=(const TransformStruct& rOther);

    NCTransformError::Error TransformValue(float* pValue) const;
    NCTransformError::Error BackTransformValue(float* pValue) const;
    std::unique_ptr<NCTransformErrors> TransformColumn(NCDataMatrix<float>& rMatrix, int iColumn) const;
    std::unique_ptr<NCTransformErrors> BackTransformColumn(NCDataMatrix<float>& rMatrix, int iColumn);
    std::string ToString(bool bHtml) const;
    void Save(ConfigurationSection* pSection) const;
    void Load(ConfigurationSection* pSection);

    bool ReadStreamDirectory(std::istream& is);

    float mfConstants[4] = {NCMissing::kMis, NCMissing::kMis, NCMissing::kMis, NCMissing::kMis};
    TransformE::Transform meType = TransformE::None;
};

class NCTransform : public virtual UStreamBase
{
    // Stream record "NCT" version 2: header, the UStreamBase record, then a
    // directory of 1 item: u32 entry count, then the entries as "TS" objects.
    DV_USTREAMABLE_DECLARE(UStreamBase)

public:
    NCTransform() = default;
    explicit NCTransform(int n);
    NCTransform(const NCTransform& rOther);
    NCTransform& operator=(const NCTransform& rOther);

    int Size() const noexcept { return mTransforms.empty() ? 0 : static_cast<int>(mTransforms.size()) - 1; }
    void SetSize(int n);
    void Clear() { mTransforms.clear(); }
    TransformStruct& operator[](int i) { return mTransforms[static_cast<size_t>(i)]; }
    const TransformStruct& operator[](int i) const { return mTransforms[static_cast<size_t>(i)]; }
    void RemoveValues(int iFirst, int iCount);
    void Remove(const NCIntegralVector<int, NCMissing::kMisInt>& rVariables);

    void TransformMatrix(NCDataMatrix<float>& rMatrix) const;
    std::unique_ptr<NCTransformErrors> TransformMatrixNoBreak(NCDataMatrix<float>& rMatrix) const;
    // Reads the legacy raw layout; on failure the list keeps its entries.
    bool ReadTransforms(std::istream& is);

    bool ReadStreamDirectory(std::istream& is);

    std::vector<TransformStruct> mTransforms;
};
