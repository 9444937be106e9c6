// Copying values between two tables whose rows and columns carry integer
// identifiers, matching rows to rows and columns to columns by identifier
// rather than by position.
//
// Matching is circular: the search for the next identifier starts after the
// previous match, so tables in the same order match at the first comparison
// and repeated identifiers are taken in turn. A shuffler never fails on
// unmatched rows or columns: it reports them through the flags. Sources are
// not owned and must outlive the shuffler; a source that changes needs
// SetData before the next use.
#pragma once

#include <memory>

#include "nc/mat/DataMatrix.h"
#include "nc/mat/IntegralVector.h"

class NCDataContainer;

class DataSource
{
public:
    virtual ~DataSource() = default;
    virtual float Get(int iRow, int iCol) const = 0;
    virtual int GetNumObs() const = 0;
    virtual int GetNumVar() const = 0;
    virtual int GetVarID(int iCol) const = 0;
    virtual int GetObsID(int iRow) const = 0;
    virtual void Set(int iRow, int iCol, float fValue) = 0;
};

// A float matrix (not owned) with optional identifier vectors (copied); the
// vectors, when given, decide the sizes; without one, identifiers are positions.
class NCMatrixDataSource : public DataSource
{
public:
    NCMatrixDataSource(NCDataMatrix<float>* pMatrix, const NCIntVector* pObsIDs, const NCIntVector* pVarIDs);
    float Get(int iRow, int iCol) const override;
    int GetNumObs() const override;
    int GetNumVar() const override;
    int GetVarID(int iCol) const override;
    int GetObsID(int iRow) const override;
    void Set(int iRow, int iCol, float fValue) override;

private:
    std::unique_ptr<NCIntVector> mpVarIDs;
    std::unique_ptr<NCIntVector> mpObsIDs;
    NCDataMatrix<float>* mpMatrix;
};

// A dataset, identified by positions; read-only (Set throws NCInternalError).
// Its values are taken once, when the source is made.
class DataSetDataSource : public DataSource
{
public:
    explicit DataSetDataSource(std::shared_ptr<const NCDataContainer> pContainer);
    float Get(int iRow, int iCol) const override;
    int GetNumObs() const override;
    int GetNumVar() const override;
    int GetVarID(int iCol) const override { return iCol; }
    int GetObsID(int iRow) const override { return iRow; }
    void Set(int iRow, int iCol, float fValue) override;

private:
    std::shared_ptr<const NCDataContainer> mpContainer;
    NCDataMatrix<float> mValues;
};

class DataShuffler
{
public:
    DataShuffler() = default;
    DataShuffler(DataSource* pSource1, DataSource* pSource2);
    DataShuffler(const DataShuffler&) = delete;
    DataShuffler& operator=(const DataShuffler&) = delete;

    void SetData(DataSource* pSource1, DataSource* pSource2);

    // The rows (columns) of a matched in b: entry k the matching row of b or
    // -99; true when every row matched.
    static bool BuildObsVector(const DataSource& a, const DataSource& b, std::unique_ptr<NCIntVector>& rpVector);
    static bool BuildVarVector(const DataSource& a, const DataSource& b, std::unique_ptr<NCIntVector>& rpVector);
    static bool BuildVectors(const DataSource& a, const DataSource& b, std::unique_ptr<NCIntVector>& rpObs,
                             std::unique_ptr<NCIntVector>& rpVar);

    bool DS1HasAllObs();
    bool DS2HasAllObs();
    bool DS1HasAllVars();
    bool DS2HasAllVars();
    int TranslateObsIndex1To2(int i);
    int TranslateObsIndex2To1(int i);
    int TranslateVarIndex1To2(int i);
    int TranslateVarIndex2To1(int i);

    // Copies the origin's values into the target through the two maps; with
    // writeMissing an unmatched cell becomes -99, otherwise it keeps its value.
    static void Fill(DataSource& rTarget, const DataSource& origin, const NCIntVector& obsMap,
                     const NCIntVector& varMap, bool bWriteMissing);
    // Source 1 filled from source 2 (Fill2: the other way); whether the
    // target found all its columns and rows.
    bool Fill1(bool bWriteMissing);
    bool Fill2(bool bWriteMissing);

private:
    // Builds one match vector and its flag when missing.
    bool Ensure(std::unique_ptr<NCIntVector>& rpVector, bool& rbFlag, bool bObs, bool bOneToTwo);

    std::unique_ptr<NCIntVector> mpVar12;
    std::unique_ptr<NCIntVector> mpVar21;
    std::unique_ptr<NCIntVector> mpObs12;
    std::unique_ptr<NCIntVector> mpObs21;
    bool mbDS1HasAllVars = false;
    bool mbDS2HasAllVars = false;
    bool mbDS1HasAllObs = false;
    bool mbDS2HasAllObs = false;
    DataSource* mpSource1 = nullptr;
    DataSource* mpSource2 = nullptr;
};
