/*
 * Copies values between two tables by pairing rows and columns through their identifiers. Match
 * does the pairing and gives, for each row or column of one table, the 1-based position of its
 * partner in the other, or kMisInt. The shuffler builds its maps, separate ones for each
 * direction, on first use through Ensure and keeps them until SetData drops them. Fill1 and Fill2
 * have both maps of their direction built, then hand them to Fill, which reads one source and
 * writes the other.
 */
#include "nc/spectral/DataShuffler.h"

#include <algorithm>
#include <functional>
#include <unordered_map>
#include <vector>

#include "nc/dataset/DataContainerBase.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "utl/Precondition.h"

using NCMissing::kMis;
using NCMissing::kMisInt;

// ---- sources ----------------------------------------------------------------------------------------

NCMatrixDataSource::NCMatrixDataSource(NCDataMatrix<float>* pMatrix, const NCIntVector* pObsIDs,
                                       const NCIntVector* pVarIDs)
    : mpVarIDs(pVarIDs ? std::make_unique<NCIntVector>(*pVarIDs) : nullptr),
      mpObsIDs(pObsIDs ? std::make_unique<NCIntVector>(*pObsIDs) : nullptr),
      mpMatrix(pMatrix)
{
    // The initialisers only store the pointer, so a null matrix is caught here before anything
    // reads through it.
    DV_PRECONDITION(pMatrix != nullptr);
}

float NCMatrixDataSource::Get(int iRow, int iCol) const
{
    return (*mpMatrix)[iRow][iCol];
}

int NCMatrixDataSource::GetNumObs() const
{
    // With 3 identifiers on a 10-row matrix only rows 1 to 3 take part. The vector must not be
    // longer than the matrix, since Get uses the same positions.
    return mpObsIDs ? mpObsIDs->Size() : mpMatrix->SizeRows();
}

int NCMatrixDataSource::GetNumVar() const
{
    return mpVarIDs ? mpVarIDs->Size() : mpMatrix->SizeColumns();
}

int NCMatrixDataSource::GetVarID(int iCol) const
{
    return mpVarIDs ? (*mpVarIDs)[iCol] : iCol;
}

int NCMatrixDataSource::GetObsID(int iRow) const
{
    return mpObsIDs ? (*mpObsIDs)[iRow] : iRow;
}

void NCMatrixDataSource::Set(int iRow, int iCol, float fValue)
{
    (*mpMatrix)(iRow, iCol, fValue);
}

DataSetDataSource::DataSetDataSource(std::shared_ptr<const NCDataContainer> pContainer)
    : mpContainer(std::move(pContainer))
{
    DV_PRECONDITION(mpContainer != nullptr);
    mValues = mpContainer->GetData(false, nullptr);
}

float DataSetDataSource::Get(int iRow, int iCol) const
{
    return mValues[iRow][iCol];
}

int DataSetDataSource::GetNumObs() const
{
    return mpContainer->SizeObservations();
}

int DataSetDataSource::GetNumVar() const
{
    return mpContainer->SizeVariables();
}

void DataSetDataSource::Set(int, int, float)
{
    throw NCInternalError("DataSetDataSource::Set", ExceptionMessage("A dataset source cannot be written."));
}

// ---- matching ---------------------------------------------------------------------------------------

namespace
{
// The circular search shared by rows and columns: row k of a takes the
// first row of b with its identifier at or after the row after the previous
// match, wrapping round to the first row (an unmatched row leaves the start
// where it was). The rows of each identifier of b are indexed once, so each
// search is a binary search in that identifier's rows rather than a walk
// round b: the same matches as the walk, in n log n time.
bool Match(int nA, int nB, const std::function<int(int)>& idA, const std::function<int(int)>& idB,
           std::unique_ptr<NCIntVector>& rpVector)
{
    rpVector = std::make_unique<NCIntVector>(nA, kMisInt);
    std::unordered_map<int, std::vector<int>> rowsOf;
    rowsOf.reserve(static_cast<std::size_t>(std::max(nB, 0)));
    for (int v = 1; v <= nB; ++v)
        rowsOf[idB(v)].push_back(v); // ascending by construction
    bool bAllFound = true;
    // With identifiers 10, 20, 10 in b and 10, 10, 10 in a, the rows for 10 are 1 and 3. The
    // starts are 1, 2 and, past the end, 1 again, so the matches are 1, 3, 1.
    int start = 1;
    for (int k = 1; k <= nA; ++k) {
        const auto it = rowsOf.find(idA(k));
        if (it == rowsOf.end()) {
            bAllFound = false;
            continue;
        }
        const std::vector<int>& rows = it->second;
        const auto next = std::lower_bound(rows.begin(), rows.end(), start);
        // An entry exists only once a row has been pushed into it, so front is valid; taking it is
        // the wrap round.
        const int v = next != rows.end() ? *next : rows.front();
        (*rpVector)(k) = v;
        start = v + 1 > nB ? 1 : v + 1;
    }
    return bAllFound;
}
} // namespace

DataShuffler::DataShuffler(DataSource* pSource1, DataSource* pSource2) : mpSource1(pSource1), mpSource2(pSource2) {}

void DataShuffler::SetData(DataSource* pSource1, DataSource* pSource2)
{
    // Dropping the maps also retires the flags, as Ensure rebuilds a map before it returns the
    // flag. Null sources are accepted here and stopped at the first query.
    mpVar12.reset();
    mpVar21.reset();
    mpObs12.reset();
    mpObs21.reset();
    mpSource1 = pSource1;
    mpSource2 = pSource2;
}

bool DataShuffler::BuildObsVector(const DataSource& a, const DataSource& b, std::unique_ptr<NCIntVector>& rpVector)
{
    return Match(
        a.GetNumObs(), b.GetNumObs(), [&](int i) { return a.GetObsID(i); }, [&](int i) { return b.GetObsID(i); },
        rpVector);
}

bool DataShuffler::BuildVarVector(const DataSource& a, const DataSource& b, std::unique_ptr<NCIntVector>& rpVector)
{
    return Match(
        a.GetNumVar(), b.GetNumVar(), [&](int i) { return a.GetVarID(i); }, [&](int i) { return b.GetVarID(i); },
        rpVector);
}

bool DataShuffler::BuildVectors(const DataSource& a, const DataSource& b, std::unique_ptr<NCIntVector>& rpObs,
                                std::unique_ptr<NCIntVector>& rpVar)
{
    // Both calls are made before the results are combined, so rpObs is filled even when a column
    // has no partner.
    const bool bVars = BuildVarVector(a, b, rpVar);
    const bool bObs = BuildObsVector(a, b, rpObs);
    return bVars && bObs;
}

bool DataShuffler::Ensure(std::unique_ptr<NCIntVector>& rpVector, bool& rbFlag, bool bObs, bool bOneToTwo)
{
    // The map's presence is what makes its flag valid, so a caller must pass the map, flag and
    // direction that belong together.
    if (!rpVector) {
        DV_PRECONDITION(mpSource1 != nullptr && mpSource2 != nullptr);
        const DataSource& a = bOneToTwo ? *mpSource1 : *mpSource2;
        const DataSource& b = bOneToTwo ? *mpSource2 : *mpSource1;
        rbFlag = bObs ? BuildObsVector(a, b, rpVector) : BuildVarVector(a, b, rpVector);
    }
    return rbFlag;
}

bool DataShuffler::DS1HasAllObs()
{
    return Ensure(mpObs12, mbDS1HasAllObs, true, true);
}

bool DataShuffler::DS2HasAllObs()
{
    return Ensure(mpObs21, mbDS2HasAllObs, true, false);
}

bool DataShuffler::DS1HasAllVars()
{
    return Ensure(mpVar12, mbDS1HasAllVars, false, true);
}

bool DataShuffler::DS2HasAllVars()
{
    return Ensure(mpVar21, mbDS2HasAllVars, false, false);
}

int DataShuffler::TranslateObsIndex1To2(int i)
{
    // Called to have the map built; the flag is not needed, because an unmatched i yields kMisInt.
    DS1HasAllObs();
    return (*mpObs12)[i];
}

int DataShuffler::TranslateObsIndex2To1(int i)
{
    DS2HasAllObs();
    return (*mpObs21)[i];
}

int DataShuffler::TranslateVarIndex1To2(int i)
{
    DS1HasAllVars();
    return (*mpVar12)[i];
}

int DataShuffler::TranslateVarIndex2To1(int i)
{
    DS2HasAllVars();
    return (*mpVar21)[i];
}

// ---- filling ----------------------------------------------------------------------------------------

void DataShuffler::Fill(DataSource& rTarget, const DataSource& origin, const NCIntVector& obsMap,
                        const NCIntVector& varMap, bool bWriteMissing)
{
    const int nVar = rTarget.GetNumVar();
    const int nObs = rTarget.GetNumObs();
    for (int k = 1; k <= nObs; ++k) {
        const int m = obsMap[k];
        for (int l = 1; l <= nVar; ++l) {
            const int c = varMap[l];
            // The maps are indexed by target position and hold origin positions. kMisInt is a
            // marker and not a position, so it must be caught before origin.Get.
            if (m == kMisInt || c == kMisInt) {
                if (bWriteMissing)
                    rTarget.Set(k, l, kMis);
            } else {
                rTarget.Set(k, l, origin.Get(m, c));
            }
        }
    }
}

bool DataShuffler::Fill1(bool bWriteMissing)
{
    // Both queries run before Fill because they create the maps dereferenced there; joined in one
    // && expression, a missing column could leave mpObs12 unbuilt.
    const bool bVars = DS1HasAllVars();
    const bool bObs = DS1HasAllObs();
    Fill(*mpSource1, *mpSource2, *mpObs12, *mpVar12, bWriteMissing);
    return bVars && bObs;
}

bool DataShuffler::Fill2(bool bWriteMissing)
{
    const bool bVars = DS2HasAllVars();
    const bool bObs = DS2HasAllObs();
    // The result concerns the target alone: rows or columns of source 1 without a partner in
    // source 2 are left out and do not make it false.
    Fill(*mpSource2, *mpSource1, *mpObs21, *mpVar21, bWriteMissing);
    return bVars && bObs;
}
