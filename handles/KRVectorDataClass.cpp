/*
 * Presents a result to the caller as a transposed table with name lists for both directions. A
 * table enters through one of the two CreateVectorData paths, owned or shared, and mpOwned (null
 * when shared) later decides how its values are transposed. Matrix and name views are built on
 * demand from mpProjectData and kept in the object. Tables sharing their data also meet in two
 * mutex-guarded caches, one for transposed values and one for names. Views must go before the data
 * they show, and the data before its project, both in the destructor and when an object is taken
 * again.
 */
#include "handles/KRVectorDataClass.h"

#include <algorithm>
#include <vector>

#include "handles/KRInternalTypedefs.h"
#include "handles/KRSlot.h"
#include "nc/results/ProjectData.h"
#include "nc/util/NCError.h"

namespace
{
// A null name list becomes an empty view, so the getters still return an object.
std::unique_ptr<KRStringVector> NameView(const std::shared_ptr<std::vector<std::string>>& pNames)
{
    return std::make_unique<KRStringVector>(pNames ? *pNames : std::vector<std::string>(), false);
}
// The transpose of m, written straight into a new matrix in square tiles
// (a tile's source rows and target rows stay in the cache), without a copy
// of m first.
std::unique_ptr<NCDataMatrix<float>> TransposedCopy(const NCDataMatrix<float>& m)
{
    // With 70 rows the tiles start at rows 1, 33 and 65, and the last one ends at 70 instead of
    // 96: the tile ends are inclusive and cut at the matrix edge.
    constexpr int kTile = 32;
    const int R = m.SizeRows(), C = m.SizeColumns();
    auto pOut = std::make_unique<NCDataMatrix<float>>(C, R, 0.0f);
    // The values are written through raw row pointers, so the target needs storage of its own
    // before those pointers are taken.
    pOut->ForceUnlink();
    const std::unique_ptr<float*[]> pTargets(NCDataMatrix<float>::GetMatrixAsPointerPointer(*pOut));
    // Rows count from 1, so there is one element more than rows and element 0 stays unused.
    std::vector<const float*> sources(static_cast<std::size_t>(R) + 1);
    for (int i = 1; i <= R; ++i)
        sources[static_cast<std::size_t>(i)] = m[i].GetBuffer();
    for (int i0 = 1; i0 <= R; i0 += kTile) {
        const int i1 = std::min(R, i0 + kTile - 1);
        for (int j0 = 1; j0 <= C; j0 += kTile) {
            const int j1 = std::min(C, j0 + kTile - 1);
            for (int j = j0; j <= j1; ++j) {
                float* pTarget = pTargets[j];
                for (int i = i0; i <= i1; ++i)
                    pTarget[i] = sources[static_cast<std::size_t>(i)][j];
            }
        }
    }
    // Writes through raw pointers bypass the matrix, so its count of missing values has to be
    // taken again.
    pOut->RecountMisVal();
    return pOut;
}
} // namespace

// The move waits for the body because mpProjectData is declared before mpOwned: moved in the
// initialiser list, pProjectData would already be null when mpOwned reads it.
KRVectorDataClass::KRVectorDataClass(std::unique_ptr<ProjectData> pProjectData)
    : mpProject(pProjectData->mColumnIDs.GetProject()), mpOwned(pProjectData.get())
{
    mpProjectData = std::move(pProjectData);
}

KRVectorDataClass::KRVectorDataClass(std::shared_ptr<const ProjectData> pShared,
                                     std::shared_ptr<KRSharedTransposed> pTransposed,
                                     std::shared_ptr<KRSharedNames> pNames)
    : mpProject(pShared->mColumnIDs.GetProject()),
      mpProjectData(std::move(pShared)),
      mpSharedTransposed(std::move(pTransposed)),
      mpSharedNames(std::move(pNames))
{}

// Views first, then the table they show, then the project.
KRVectorDataClass::~KRVectorDataClass()
{
    mpMatrixView.reset();
    mpRowNames.reset();
    mpColumnNames.reset();
    mpTransposed.reset();
    // mpProject is left to the member destruction after this body, so the table is let go while
    // its project is still held.
    mpProjectData.reset();
}

void KRVectorDataClass::Rebind(const std::shared_ptr<const ProjectData>& pShared,
                               const std::shared_ptr<KRSharedTransposed>& pTransposed,
                               const std::shared_ptr<KRSharedNames>& pNames) noexcept
{
    // In the destructor's order: the views, the table, the project.
    mpMatrixView.reset();
    mpRowNames.reset();
    mpColumnNames.reset();
    mpTransposed.reset();
    mbTransposed = false;
    // Cleared ahead of the early return and the new assignment: this object may have owned its
    // former table, and the pointer would outlive it.
    mpOwned = nullptr;
    if (mpProjectData == pShared && mpSharedTransposed == pTransposed && mpSharedNames == pNames)
        return;
    mpProjectData = pShared;
    mpSharedTransposed = pTransposed;
    mpSharedNames = pNames;
    // Replaced last: the former table was dropped above while mpProject still held the project it
    // came from.
    mpProject = mpProjectData->mColumnIDs.GetProject();
}

KR_VectorData KRVectorDataClass::CreateVectorData(std::unique_ptr<ProjectData> pProjectData, KR_VectorData* pSlot)
{
    // No table is no result: refused, the slot as it was.
    if (!pProjectData)
        throw NCError(ExceptionMessage("Could not create data."));
    auto pTable = std::make_unique<KRVectorDataClass>(std::move(pProjectData));
    return KRSlot::Store(pTable.release(), pSlot);
}

KR_VectorData KRVectorDataClass::CreateVectorData(const std::shared_ptr<const ProjectData>& pShared,
                                                  const std::shared_ptr<KRSharedTransposed>& pTransposed,
                                                  const std::shared_ptr<KRSharedNames>& pNames, KR_VectorData* pSlot)
{
    // Found, owned by the caller and renumbered under one lock.
    if (KRVectorDataClass* pOld = FindOwnedAndRenumber<KRVectorDataClass>(*pSlot)) {
        // The old handle value is already gone here, so the rest must not fail; Rebind is noexcept
        // for that reason.
        pOld->Rebind(pShared, pTransposed, pNames);
        *pSlot = ToOpaque<KR_VectorData>(pOld);
        return *pSlot;
    }
    auto pTable = std::make_unique<KRVectorDataClass>(pShared, pTransposed, pNames);
    return KRSlot::Store(pTable.release(), pSlot);
}

KRSharedNames::Names KRSharedNames::Get(bool bRows, const Stamps& stamps, const ProjectData& table, Form form)
{
    std::lock_guard<std::mutex> lock(mMutex);
    Kept& kept = bRows ? mRows : mColumns;
    // mbFormed tells a list not yet formed from one formed as null. If form throws, the old stamps
    // stay and the next request forms the list again.
    if (!kept.mbFormed || !(kept.mStamps == stamps)) {
        kept.mpNames = form(table);
        kept.mStamps = stamps;
        kept.mbFormed = true;
    }
    return kept.mpNames;
}

KRSharedNames::Names KRVectorDataClass::Names(bool bRows) const
{
    const KRSharedNames::Form form = bRows ? [](const ProjectData& t) { return t.mRowIDs.GetNames(1); }
                                           : [](const ProjectData& t) { return t.mColumnIDs.GetNames(1); };
    if (!mpSharedNames || !mpProject)
        return form(*mpProjectData);
    // The stamps are read before the names: a change while they are formed
    // leaves a list that the next request forms again.
    return mpSharedNames->Get(bRows, mpProject->GetNameStamps(), *mpProjectData, form);
}

KRStringVector* KRVectorDataClass::GetRowNames() const
{
    // The table's own mutex is taken first and the mutex of the shared names inside it, in Names;
    // keep that order in new code.
    std::lock_guard<std::mutex> lock(mNamesMutex);
    if (!mpRowNames)
        mpRowNames = NameView(Names(true));
    return mpRowNames.get();
}

KRStringVector* KRVectorDataClass::GetColumnNames() const
{
    std::lock_guard<std::mutex> lock(mNamesMutex);
    if (!mpColumnNames)
        mpColumnNames = NameView(Names(false));
    return mpColumnNames.get();
}

namespace
{
// The transpose of m as a new matrix.
std::unique_ptr<NCDataMatrix<float>> Transposed(const NCDataMatrix<float>& m)
{
    // An empty matrix has no rows or columns to tile, so it goes through the matrix's own
    // Transpose, which still swaps the dimensions.
    if (m.SizeRows() > 0 && m.SizeColumns() > 0)
        return TransposedCopy(m);
    auto pMatrix = std::make_unique<NCDataMatrix<float>>(m);
    pMatrix->Transpose();
    return pMatrix;
}
} // namespace

KRSharedTransposed::KRSharedTransposed() = default;
KRSharedTransposed::~KRSharedTransposed() = default;

NCDataMatrix<float> KRSharedTransposed::Get(const NCDataMatrix<float>& values)
{
    // The values argument counts only on the first successful call; later calls get the kept
    // transpose whatever they pass, so one object must serve one table's values.
    std::lock_guard<std::mutex> lock(mMutex);
    if (!mpTransposed)
        mpTransposed = Transposed(values);
    return *mpTransposed;
}

// The transposed values of a table that does not own them.
std::unique_ptr<NCDataMatrix<float>> KRVectorDataClass::SharedValuesTransposed() const
{
    if (mpSharedTransposed)
        return std::make_unique<NCDataMatrix<float>>(mpSharedTransposed->Get(mpProjectData->mData));
    return Transposed(mpProjectData->mData);
}

KRFloatMatrix* KRVectorDataClass::GetMatrix()
{
    if (!mbTransposed) {
        // An owned table changes in place, so GetProjectData shows items as rows too from here on;
        // a shared one keeps its layout.
        if (mpOwned)
            mpOwned->mData.Transpose();
        else
            mpTransposed = SharedValuesTransposed();
        mbTransposed = true;
    }
    if (!mpMatrixView)
        mpMatrixView = std::make_unique<KRFloatMatrix>(mpOwned ? &mpOwned->mData : mpTransposed.get(), false);
    return mpMatrixView.get();
}

std::unique_ptr<KRFloatMatrix> KRVectorDataClass::GetMatrixCopy() const
{
    std::unique_ptr<NCDataMatrix<float>> pMatrix;
    // Values already turned are copied as they stand, since turning them again would undo the
    // transpose. Otherwise the table itself stays as it is and mbTransposed does not change.
    if (mbTransposed)
        pMatrix = std::make_unique<NCDataMatrix<float>>(mpOwned ? mpOwned->mData : *mpTransposed);
    else if (mpOwned)
        pMatrix = Transposed(mpProjectData->mData);
    else
        pMatrix = SharedValuesTransposed();
    auto pCopy = std::make_unique<KRFloatMatrix>(pMatrix.get(), true);
    // Released only after the handle exists: had its construction thrown, pMatrix would still have
    // freed the matrix.
    pMatrix.release();
    return pCopy;
}
