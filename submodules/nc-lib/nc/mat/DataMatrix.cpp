// Storage, two-level copy-on-write, element/row/column access, sizing and
// reshaping of NCDataMatrix, and the row handle NCDataMatrixRow.
#include "nc/mat/DataMatrix.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "dvstream/BinaryIO.h"
#include "dvstream/DvStreamError.h"
#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamDirectory.h"
#include "dvstream/StreamRecord.h"
#include "nc/mat/kernels/BlockThreads.h"
#include "nc/mat/CVParallel.h"
#include "nc/mat/ReallocationPolicy.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"

using NCMissing::kMisDouble;

// ---- construction and sharing -------------------------------------------------------

namespace
{
// The most elements a matrix may hold: its counts of missing values are ints.
constexpr std::int64_t kMaxElements = 2147483647;

// Every sizing checks its new total here, formed in 64 bits, before it
// allocates anything: NCError when iRows x iCols (negative counts taken as
// 0) exceeds kMaxElements.
void CheckElements(std::int64_t iRows, std::int64_t iCols)
{
    const std::int64_t nRows = std::max<std::int64_t>(iRows, 0);
    const std::int64_t nCols = std::max<std::int64_t>(iCols, 0);
    // Both factors are below 2^32, so the product cannot overflow 64 bits.
    if (nRows > kMaxElements || nCols > kMaxElements || nRows * nCols > kMaxElements)
        throw NCError(ExceptionMessage("A matrix of {1} x {2} values is larger than the largest matrix ({3} values).") %
                      std::to_string(nRows) % std::to_string(nCols) % std::to_string(kMaxElements));
}
} // namespace

namespace
{
// A row's share is joined or left in a few dozen nanoseconds, mostly a
// cache miss on its record: counted as this many elements of work when the
// team size is chosen (so a team from 8,192 rows on).
constexpr long long kRowShareWork = 16;
// Rows a thread takes at a time: threads slowed by other work take fewer.
constexpr int kRowShareChunk = 2048;
} // namespace

template <typename FloatType>
NCDataMatrix<FloatType>::NCDataMatrix()
{
    std::unique_ptr<ShareRecord> pRecord(new ShareRecord);
    mpColMisVal = new NCIntVector;
    mpShare = pRecord.release();
}

template <typename FloatType>
NCDataMatrix<FloatType>::NCDataMatrix(int iRows, int iCols, FloatType value) : NCDataMatrix()
{
    // A negative row count, or a negative column count without rows, would
    // make a matrix of a negative size. With rows, a negative column count
    // fails the first row's own insertion check.
    if (iRows <= 0 || iCols >= 0)
        DV_PRECONDITION(iRows >= 0 && iCols >= 0);
    CheckElements(iRows, iCols);
    mpRows = NewRowArray(iRows);
    miRowCapacity = iRows;
    for (int i = 1; i <= iRows; ++i)
        mpRows[i].InsertValues(1, iCols, value);
    miNumRows = iRows;
    miNumColumns = iCols;
    if (IsMissing(value)) {
        *mpColMisVal = NCIntVector(iCols, iRows);
        miNumMisVal = iRows * iCols;
    } else {
        *mpColMisVal = NCIntVector(iCols, 0);
    }
}

template <typename FloatType>
NCDataMatrix<FloatType>::NCDataMatrix(int iRows, int iCols, FloatType value, OneBlock) : NCDataMatrix()
{
    MakeOneBlock(iRows, iCols, &value);
}

template <typename FloatType>
NCDataMatrix<FloatType>::NCDataMatrix(int iRows, int iCols, FloatType value, OneBlockOnTeam) : NCDataMatrix()
{
    MakeOneBlock(iRows, iCols, &value, true);
}

template <typename FloatType>
NCDataMatrix<FloatType>::NCDataMatrix(int iRows, int iCols, OneBlockUnfilled) : NCDataMatrix()
{
    MakeOneBlock(iRows, iCols, nullptr);
}

template <typename FloatType>
void NCDataMatrix<FloatType>::MakeOneBlock(int iRows, int iCols, const FloatType* pValue, bool bOnTeam)
{
    DV_PRECONDITION(iRows >= 0 && iCols >= 0);
    CheckElements(iRows, iCols);
    // The capacity and the cells the constructor's rows get.
    const int iCapacity = iCols > 0 ? ReallocationPolicy::GetNewSize(0, iCols) : 0;
    const size_t bufferBytes = (static_cast<size_t>(iCapacity + 1) * sizeof(FloatType) + 15) / 16 * 16;
    const int nThreads = bOnTeam ? NCCVParallel::TeamSize(iRows * kRowShareWork, iRows) : 1;
    // On a team the records are given to the rows there, by the thread of
    // each row (slot 0 here), and the buffers zeroed there: the block is
    // taken from the allocator (a fresh mapping would be zeroed by the
    // system where each huge page is first touched, the threads meeting in
    // those faults).
    const bool bRecordsLater = nThreads > 1;
    NCStorageBlock* pBlock = NCStorageBlock::Create(iRows + 1, iCols > 0 ? iRows : 0, bufferBytes,
                                                    pValue != nullptr && !bRecordsLater, !bRecordsLater);
    try {
        if (bRecordsLater) {
            const NCStorageBlock::RecordSource source(pBlock, NCStorageBlock::RecordSource::RecordsLater{});
            mpRows = NewRowArray(iRows);
        } else {
            const NCStorageBlock::RecordSource source(pBlock);
            mpRows = NewRowArray(iRows);
        }
    } catch (...) {
        pBlock->Discard();
        throw;
    }
    if (bRecordsLater)
        mpRows[0].mpShare = pBlock->RecordAt(0);
    miRowCapacity = iRows;
    const auto setRows = [&](int first, int count) noexcept {
        for (int i = first; i < first + count; ++i) {
            Vector& rRow = mpRows[i];
            if (rRow.mpShare == nullptr)
                rRow.mpShare = pBlock->RecordAt(i);
            if (iCols == 0)
                continue;
            rRow.mpValues = static_cast<FloatType*>(pBlock->Buffer(i - 1));
            rRow.miCapacity = iCapacity;
            rRow.miNumValues = iCols;
            if (!pBlock->BuffersZero()) {
                // (the block's other cells zero, as a zeroed block has them;
                // a fresh mapping is left untouched, for the writers to
                // touch first)
                char* pBuffer = static_cast<char*>(pBlock->Buffer(i - 1));
                std::memset(pBuffer, 0, sizeof(FloatType));
                const size_t written = static_cast<size_t>(iCols + 1) * sizeof(FloatType);
                std::memset(pBuffer + written, 0, bufferBytes - written);
            }
            if (pValue)
                std::fill_n(rRow.mpValues + 1, iCols, *pValue);
            rRow.miNumMisVal = pValue && IsMissing(*pValue) ? iCols : 0;
        }
    };
    if (!bRecordsLater) {
        setRows(1, iRows);
    } else {
        try {
            NCCVParallel::ForEachBlockOn(nThreads, iRows, setRows);
        } catch (...) {
            // (the team could not be set up: every row is set here, the
            // same way)
            setRows(1, iRows);
        }
    }
    miNumRows = iRows;
    miNumColumns = iCols;
    if (pValue && IsMissing(*pValue)) {
        *mpColMisVal = NCIntVector(iCols, iRows);
        miNumMisVal = iRows * iCols;
    } else {
        *mpColMisVal = NCIntVector(iCols, 0);
    }
}

template <typename FloatType>
NCDataMatrix<FloatType>::NCDataMatrix(const NCDataMatrix& rOther, OneBlock) : NCDataMatrix()
{
    const int R = rOther.miNumRows, C = rOther.miNumColumns;
    MakeOneBlock(R, C, nullptr);
    for (int i = 1; i <= R; ++i) {
        if (C > 0)
            std::copy_n(rOther.mpRows[i].mpValues + 1, C, mpRows[i].mpValues + 1);
        mpRows[i].miNumMisVal = rOther.mpRows[i].miNumMisVal;
    }
    *mpColMisVal = *rOther.mpColMisVal;
    miNumMisVal = rOther.miNumMisVal;
}

template <typename FloatType>
NCDataMatrix<FloatType>::NCDataMatrix(const NCDataMatrix& rOther, OneBlockTransposed) : NCDataMatrix()
{
    MakeOneBlock(rOther.miNumColumns, rOther.miNumRows, nullptr);
    *mpColMisVal = TransposedInto(rOther, mpRows);
    miNumMisVal = rOther.miNumMisVal;
}

template <typename FloatType>
NCIntVector NCDataMatrix<FloatType>::TransposedInto(const NCDataMatrix& rFrom, Vector* pRows)
{
    const int R = rFrom.miNumRows, C = rFrom.miNumColumns;
    for (int k = 1; k <= C; ++k) {
        FloatType* p = pRows[k].mpValues;
        for (int l = 1; l <= R; ++l)
            p[l] = rFrom.mpRows[l].mpValues[k];
        pRows[k].miNumMisVal = (*rFrom.mpColMisVal)[k];
    }
    NCIntVector cols(R, 0);
    for (int l = 1; l <= R; ++l)
        cols(l) = rFrom.mpRows[l].miNumMisVal;
    return cols;
}

template <typename FloatType>
NCDataMatrix<FloatType>::NCDataMatrix(const NCDataMatrix& rOther) : NCDataMatrix()
{
    *this = rOther;
}

template <typename FloatType>
void NCDataMatrix<FloatType>::DestroyStorage() noexcept
{
    delete[] mpRows;
    mpRows = nullptr;
    delete mpColMisVal;
    mpColMisVal = nullptr;
}

template <typename FloatType>
NCDataMatrix<FloatType>& NCDataMatrix<FloatType>::operator=(const NCDataMatrix& rOther)
{
    if (mpShare == rOther.mpShare)
        return *this;
    NCContainerDetail::JoinShare(
        mpShare, rOther.mpShare, [this]() { DestroyStorage(); },
        [this, &rOther]() {
            mpRows = rOther.mpRows;
            miNumRows = rOther.miNumRows;
            miRowCapacity = rOther.miRowCapacity;
            miNumColumns = rOther.miNumColumns;
            miNumMisVal = rOther.miNumMisVal;
            mpColMisVal = rOther.mpColMisVal;
        });
    return *this;
}

template <typename FloatType>
NCDataMatrix<FloatType>::~NCDataMatrix()
{
    NCContainerDetail::LeaveShareForGood(mpShare, [this]() { DestroyStorage(); });
}

template <typename FloatType>
void NCDataMatrix<FloatType>::UnlinkRows(bool bHoldsLock)
{
    // Each new row joins its row's share without a lock (as in ReduceRowsAt:
    // the rows of the shared array own their shares throughout, and no
    // thread changes them, as that would unlink first), its own record
    // deleted after: two locks a row took about a third of the time of the
    // split of 10,000 rows (a fit's residuals before their first update).
    std::unique_ptr<Vector[]> pNew(NewRowArray(miNumRows));
    for (int i = 1; i <= miNumRows; ++i)
        NCContainerDetail::DeleteRecord(pNew[i].JoinLiveShare(mpRows[i]));
    std::unique_ptr<NCIntVector> pCols(new NCIntVector(*mpColMisVal));
    std::unique_ptr<ShareRecord> pRecord(new ShareRecord);
    {
        std::unique_lock<std::mutex> lock(mpShare->mMutex, std::defer_lock);
        if (!bHoldsLock)
            lock.lock();
        // Another sharer may have left meanwhile: then the array is ours.
        if (mpShare->miCount.load() == 1)
            return;
        mpShare->miCount.fetch_sub(1);
    }
    mpRows = pNew.release();
    miRowCapacity = miNumRows;
    mpColMisVal = pCols.release();
    mpShare = pRecord.release();
}

template <typename FloatType>
void NCDataMatrix<FloatType>::UnlinkMe()
{
    if (mpShare->miCount.load() == 1)
        return;
    UnlinkRows(false);
}

template <typename FloatType>
void NCDataMatrix<FloatType>::ForceUnlink()
{
    {
        std::unique_lock<std::mutex> lock(mpShare->mMutex);
        if (mpShare->miCount.load() > 1)
            UnlinkRows(true);
    }
    for (int i = 1; i <= miNumRows; ++i)
        mpRows[i].ForceUnlink();
    mpColMisVal->MakePrivate();
}

template <typename FloatType>
void NCDataMatrix<FloatType>::AdoptRowArray(Vector* pNew, int iCapacity) noexcept
{
    delete[] mpRows;
    mpRows = pNew;
    miRowCapacity = iCapacity;
}

template <typename FloatType>
void NCDataMatrix<FloatType>::AddRowMissingToColumns(const Vector& rRow, int d)
{
    if (rRow.miNumMisVal == 0)
        return;
    AddMissingTo(ColMisVal(), rRow, d);
}

template <typename FloatType>
void NCDataMatrix<FloatType>::AddMissingTo(NCIntVector& rCols, const Vector& rRow, int d)
{
    const FloatType* p = rRow.mpValues;
    const int n = rRow.miNumValues;
    if (n == 0)
        return;
    // One split of shared counts, then the counts through their buffer.
    int* pCols = rCols.begin() - 1;
    for (int j = 1; j <= n; ++j)
        pCols[j] += IsMissing(p[j]) ? d : 0;
}

template <typename FloatType>
void NCDataMatrix<FloatType>::ReplaceRows(std::unique_ptr<Vector[]> pNew, int iRows, std::unique_ptr<NCIntVector> pCols,
                                          int iMisVal)
{
    auto pRecord = std::make_unique<ShareRecord>();
    {
        std::unique_lock<std::mutex> lock(mpShare->mMutex);
        if (mpShare->miCount.load() > 1) {
            // The other owners keep the old array and counts.
            mpShare->miCount.fetch_sub(1);
            mpShare = pRecord.release();
        } else {
            lock.unlock();
            DestroyStorage();
        }
    }
    mpRows = pNew.release();
    miRowCapacity = iRows;
    miNumRows = iRows;
    mpColMisVal = pCols.release();
    miNumMisVal = iMisVal;
}

// ---- sizing -------------------------------------------------------------------------------

template <typename FloatType>
void NCDataMatrix<FloatType>::SetSize(int iRows, int iCols)
{
    if (iRows == miNumRows && iCols == miNumColumns)
        return;
    DV_PRECONDITION(iRows >= 0 && iCols >= 0);
    CheckElements(iRows, iCols);
    UnlinkIfShared();
    const int c = ReallocationPolicy::GetNewSize(miRowCapacity, iRows);
    if (c != miRowCapacity) {
        std::unique_ptr<Vector[]> pNew(NewRowArray(c));
        for (int i = 1; i <= miRowCapacity; ++i)
            pNew[i] = mpRows[i];
        AdoptRowArray(pNew.release(), c);
    }
    if (mpColMisVal->Size() != iCols)
        mpColMisVal->SetSize(iCols);
    for (int i = 1; i <= iRows; ++i) {
        if (mpRows[i].Size() == iCols)
            mpRows[i].SetAllValues(MisVal);
        else
            mpRows[i].SetSize(iCols);
    }
    miNumRows = iRows;
    miNumColumns = iCols;
    miNumMisVal = iRows * iCols;
    ColMisVal().SetAllValues(iRows);
}

template <typename FloatType>
void NCDataMatrix<FloatType>::ReserveRows(int iNum)
{
    if (miRowCapacity >= iNum)
        return;
    std::unique_ptr<Vector[]> pNew(NewRowArray(iNum));
    for (int i = 1; i <= miNumRows; ++i)
        pNew[i] = mpRows[i];
    if (mpShare->miCount.load() > 1) {
        std::unique_ptr<NCIntVector> pCols(new NCIntVector(*mpColMisVal));
        std::unique_ptr<ShareRecord> pRecord(new ShareRecord);
        std::unique_lock<std::mutex> lock(mpShare->mMutex);
        if (mpShare->miCount.load() > 1) {
            mpShare->miCount.fetch_sub(1);
            lock.unlock();
            mpRows = pNew.release();
            miRowCapacity = iNum;
            mpColMisVal = pCols.release();
            mpShare = pRecord.release();
            return;
        }
    }
    AdoptRowArray(pNew.release(), iNum);
}

template <typename FloatType>
void NCDataMatrix<FloatType>::Clear()
{
    NCDataMatrix tmp;
    SwapContents(tmp);
}

template <typename FloatType>
void NCDataMatrix<FloatType>::SwapContents(NCDataMatrix& rOther) noexcept
{
    std::swap(mpShare, rOther.mpShare);
    std::swap(mpRows, rOther.mpRows);
    std::swap(mpColMisVal, rOther.mpColMisVal);
    std::swap(miNumRows, rOther.miNumRows);
    std::swap(miNumColumns, rOther.miNumColumns);
    std::swap(miNumMisVal, rOther.miNumMisVal);
    std::swap(miRowCapacity, rOther.miRowCapacity);
}

template <typename FloatType>
void NCDataMatrix<FloatType>::ReduceRowsAt(const int* pRows, int iCount)
{
    DV_PRECONDITION(iCount >= 0);
    // Every position is checked before anything changes: a bad one leaves
    // the matrix as it was.
    for (int k = 0; k < iCount; ++k)
        DV_PRECONDITION(pRows[k] > 0 && pRows[k] <= miNumRows);
    // The kept rows join the new array straight from the current one, which
    // is not copied first when another matrix shares it. The current rows
    // own their shares until the new array has taken them, and nothing else
    // changes them meanwhile (this is the matrix being changed), so each
    // new row joins without a lock; the new rows' own records are deleted
    // afterwards on this thread, where they were made.
    std::unique_ptr<Vector[]> pNew(NewRowArray(iCount));
    std::vector<ShareRecord*> own(static_cast<size_t>(iCount));
    Vector* const pSlots = pNew.get();
    const Vector* const pOld = mpRows;
    NCCVParallel::ForEachChunkOn(
        NCCVParallel::TeamSize(iCount * kRowShareWork, iCount), iCount, kRowShareChunk, [&](auto next) {
            int first = 0, count = 0;
            while (next(first, count))
                for (int s = first; s < first + count; ++s)
                    own[static_cast<size_t>(s - 1)] = pSlots[s].JoinLiveShare(pOld[pRows[s - 1]]);
        });
    for (ShareRecord* p : own)
        NCContainerDetail::DeleteRecord(p);
    auto pCols = std::make_unique<NCIntVector>(miNumColumns, 0);
    int iMisVal = 0;
    for (int s = 1; s <= iCount; ++s)
        if (pSlots[s].miNumMisVal > 0) {
            AddMissingTo(*pCols, pSlots[s], 1);
            iMisVal += pSlots[s].miNumMisVal;
        }
    ReplaceRows(std::move(pNew), iCount, std::move(pCols), iMisVal);
}

template <typename FloatType>
void NCDataMatrix<FloatType>::ShareRowsOf(const NCDataMatrix& rSource, const int* pRows, int iCount)
{
    DV_PRECONDITION(&rSource != this && iCount >= 0);
    if (mpShare->miCount.load() > 1 || miRowCapacity < iCount) {
        NCDataMatrix reduced(rSource);
        reduced.ReduceRowsAt(pRows, iCount);
        *this = reduced;
        return;
    }
    for (int k = 0; k < iCount; ++k)
        DV_PRECONDITION(pRows[k] > 0 && pRows[k] <= rSource.miNumRows);
    // What may fail comes first (the team's work cannot): nothing changes
    // before the rows are joined.
    auto pCols = std::make_unique<NCIntVector>(rSource.miNumColumns, 0);
    Vector empty;
    Vector* const pSlots = mpRows;
    const Vector* const pSource = rSource.mpRows;
    NCCVParallel::ForEachChunkOn(NCCVParallel::TeamSize(iCount * kRowShareWork, iCount), iCount, kRowShareChunk,
                                 [&](auto next) {
                                     int first = 0, count = 0;
                                     while (next(first, count))
                                         for (int s = first; s < first + count; ++s)
                                             pSlots[s].RejoinLiveShare(pSource[pRows[s - 1]]);
                                 });
    // Rows past the new count leave their shares for the record of an empty
    // vector, as in ClearOnTeam.
    int moved = 0;
    for (int i = iCount + 1; i <= miNumRows; ++i)
        moved += mpRows[i].LeaveSharedFor(empty.mpShare) ? 1 : 0;
    empty.mpShare->miCount.fetch_add(moved);
    int iMisVal = 0;
    for (int s = 1; s <= iCount; ++s)
        if (pSlots[s].miNumMisVal > 0) {
            AddMissingTo(*pCols, pSlots[s], 1);
            iMisVal += pSlots[s].miNumMisVal;
        }
    delete mpColMisVal;
    mpColMisVal = pCols.release();
    miNumMisVal = iMisVal;
    miNumRows = iCount;
    miNumColumns = rSource.miNumColumns;
}

template <typename FloatType>
void NCDataMatrix<FloatType>::ClearOnTeam()
{
    const int n = miNumRows;
    const int nThreads = NCCVParallel::TeamSize(n * kRowShareWork, n);
    // (made first: once rows have given their storage back nothing fails)
    NCDataMatrix cleared;
    // Another matrix that shares the row array keeps it: then only this
    // matrix's share of the array is left (by Clear). Nothing else can join
    // the array meanwhile, as that would read this matrix while it changes.
    if (nThreads > 1 && mpShare->miCount.load() == 1) {
        // The rows that leave a share take the record of an empty vector,
        // counted for each of them once the team is done; they leave that
        // record in turn when the array is destroyed. A row that is the only
        // owner of its record and buffer in a storage block gives both back
        // (the thread's returns to one block in one step) and is left
        // without a record: no other owner can join it, as that would read
        // this matrix meanwhile.
        Vector empty;
        std::atomic<int> moved{0};
        NCCVParallel::ForEachChunkOn(nThreads, n, kRowShareChunk, [&](auto next) {
            int first = 0, count = 0, k = 0;
            NCStorageBlock* pHeld = nullptr;
            long long nHeld = 0;
            while (next(first, count))
                for (int i = first; i < first + count; ++i) {
                    Vector& rRow = mpRows[i];
                    ShareRecord* pRecord = rRow.mpShare;
                    if (pRecord->miCount.load() > 1) {
                        k += rRow.LeaveSharedFor(empty.mpShare) ? 1 : 0;
                        continue;
                    }
                    NCStorageBlock* pBlock = pRecord->mpBlock;
                    if (pBlock == nullptr || (rRow.mpValues != nullptr && !pBlock->HoldsBuffer(rRow.mpValues)))
                        continue;
                    if (pBlock != pHeld) {
                        if (pHeld != nullptr)
                            pHeld->ReleaseMany(nHeld);
                        pHeld = pBlock;
                        nHeld = 0;
                    }
                    nHeld += rRow.mpValues != nullptr ? 2 : 1;
                    pRecord->~ShareRecord();
                    rRow.mpShare = nullptr;
                    rRow.mpValues = nullptr;
                    rRow.miNumValues = 0;
                    rRow.miCapacity = 0;
                    rRow.miNumMisVal = 0;
                }
            if (pHeld != nullptr)
                pHeld->ReleaseMany(nHeld);
            moved.fetch_add(k);
        });
        empty.mpShare->miCount.fetch_add(moved.load());
    }
    SwapContents(cleared);
}

template <typename FloatType>
int NCDataMatrix<FloatType>::RecountMisVal()
{
    UnlinkIfShared();
    NCIntVector& rCols = ColMisVal();
    rCols.SetAllValues(0);
    miNumMisVal = 0;
    for (int i = 1; i <= miNumRows; ++i) {
        Vector& rRow = mpRows[i];
        if (rRow.RecountMisVal() > 0) {
            AddRowMissingToColumns(rRow, 1);
            miNumMisVal += rRow.miNumMisVal;
        }
    }
    return miNumMisVal;
}

template <typename FloatType>
void NCDataMatrix<FloatType>::SetMisValCounts(const int* pRows, const int* pColumns)
{
    UnlinkIfShared();
    NCIntVector& rCols = ColMisVal();
    DV_PRECONDITION(rCols.Size() == miNumColumns);
    int* pCols = rCols.begin() - 1;
    for (int j = 1; j <= miNumColumns; ++j)
        pCols[j] = pColumns[j - 1];
    miNumMisVal = 0;
    for (int i = 1; i <= miNumRows; ++i) {
        mpRows[i].miNumMisVal = pRows[i - 1];
        miNumMisVal += pRows[i - 1];
    }
}

// ---- whole rows and columns --------------------------------------------------------

template <typename FloatType>
void NCDataMatrix<FloatType>::SetAllValues(FloatType value)
{
    UnlinkIfShared();
    for (int i = 1; i <= miNumRows; ++i)
        mpRows[i].SetAllValues(value);
    if (IsMissing(value)) {
        miNumMisVal = miNumRows * miNumColumns;
        if (mpColMisVal->Size() > 0)
            ColMisVal().SetAllValues(miNumRows);
    } else {
        miNumMisVal = 0;
        if (mpColMisVal->Size() > 0)
            ColMisVal().SetAllValues(0);
    }
}

template <typename FloatType>
void NCDataMatrix<FloatType>::SetRow(int iPos, const Vector& rVector)
{
    DV_PRECONDITION(iPos > 0);
    DV_PRECONDITION(iPos <= miNumRows);
    DV_PRECONDITION(miNumColumns == rVector.Size());
    // A share keeps the new row alive whatever happens to the row array.
    const Vector src(rVector);
    UnlinkIfShared();
    Vector& rRow = mpRows[iPos];
    if (rRow.miNumMisVal > 0) {
        AddRowMissingToColumns(rRow, -1);
        miNumMisVal -= rRow.miNumMisVal;
    }
    if (src.miNumMisVal > 0) {
        AddRowMissingToColumns(src, 1);
        miNumMisVal += src.miNumMisVal;
    }
    rRow = src;
}

template <typename FloatType>
void NCDataMatrix<FloatType>::SetRow(int iRow, FloatType value)
{
    DV_PRECONDITION(iRow >= 1 && iRow <= SizeRows());
    if (miNumColumns < 1 || (IsMissing(value) && mpRows[iRow].miNumMisVal == miNumColumns))
        return;
    for (int j = 1; j <= miNumColumns; ++j)
        (*this)(iRow, j, value);
}

template <typename FloatType>
void NCDataMatrix<FloatType>::SetColumn(int iColumn, const FloatType* pValues)
{
    DV_PRECONDITION(iColumn >= 1 && iColumn <= SizeColumns());
    for (int k = 1; k <= miNumRows; ++k)
        (*this)(k, iColumn, pValues[k]);
}

template <typename FloatType>
void NCDataMatrix<FloatType>::SetColumn(int iColumn, FloatType value)
{
    DV_PRECONDITION(iColumn >= 1 && iColumn <= SizeColumns());
    if (IsMissing(value) && (*mpColMisVal)[iColumn] == miNumRows)
        return;
    for (int k = 1; k <= miNumRows; ++k)
        (*this)(k, iColumn, value);
}

template <typename FloatType>
void NCDataMatrix<FloatType>::GetColumnImpl(int iColumn, Vector& rVector) const
{
    DV_PRECONDITION(iColumn >= 1 && iColumn <= SizeColumns());
    for (int k = 1; k <= miNumRows; ++k)
        rVector(k, mpRows[k][iColumn]);
}

template <typename FloatType>
NCDataVector<FloatType> NCDataMatrix<FloatType>::GetColumn(int iColumn) const
{
    Vector v(miNumRows);
    GetColumnImpl(iColumn, v);
    return v;
}

template <typename FloatType>
void NCDataMatrix<FloatType>::SwapColumns(int iCol1, int iCol2)
{
    DV_PRECONDITION((iCol1 > 0) && (iCol1 <= SizeColumns()));
    DV_PRECONDITION((iCol2 > 0) && (iCol2 <= SizeColumns()));
    UnlinkIfShared();
    if (iCol1 == iCol2)
        return;
    for (int i = 1; i <= miNumRows; ++i) {
        Vector& rRow = mpRows[i];
        rRow.UnlinkIfShared();
        std::swap(rRow.mpValues[iCol1], rRow.mpValues[iCol2]);
    }
    NCIntVector& rCols = ColMisVal();
    std::swap(rCols(iCol1), rCols(iCol2));
}

template <typename FloatType>
FloatType** NCDataMatrix<FloatType>::GetMatrixAsPointerPointer(NCDataMatrix& rMatrix, bool)
{
    FloatType** pp = new FloatType*[static_cast<size_t>(rMatrix.miNumRows) + 1];
    pp[0] = nullptr;
    for (int i = 1; i <= rMatrix.miNumRows; ++i)
        pp[i] = rMatrix.mpRows[i].GetBuffer();
    return pp;
}

// ---- reshaping ------------------------------------------------------------------------------

template <typename FloatType>
NCDataVector<FloatType>* NCDataMatrix<FloatType>::OpenRowGap(int iPos, int iNum, std::unique_ptr<Vector[]>& rpNew,
                                                             int& rNewCapacity)
{
    rNewCapacity = ReallocationPolicy::GetNewSize(miRowCapacity, miNumRows + iNum);
    Vector* pArray = mpRows;
    if (rNewCapacity != miRowCapacity) {
        rpNew.reset(NewRowArray(rNewCapacity));
        for (int i = 1; i < iPos; ++i)
            rpNew[i] = mpRows[i];
        pArray = rpNew.get();
    }
    // From the last row down, so that an in-place move never overwrites a
    // row before it has moved.
    for (int i = miNumRows; i >= iPos; --i)
        pArray[i + iNum] = mpRows[i];
    return pArray;
}

template <typename FloatType>
void NCDataMatrix<FloatType>::InsertRows(int iPos, int iNum)
{
    DV_PRECONDITION(iPos > 0);
    DV_PRECONDITION(iNum >= 0);
    if (iNum == 0)
        return;
    CheckElements(std::int64_t{miNumRows} + iNum, miNumColumns);
    UnlinkIfShared();
    std::unique_ptr<Vector[]> pNew;
    int iNewCapacity = miRowCapacity;
    iPos = std::min(iPos, miNumRows + 1);
    Vector* pArray = OpenRowGap(iPos, iNum, pNew, iNewCapacity);
    for (int i = iPos; i < iPos + iNum; ++i)
        pArray[i] = Vector(miNumColumns);
    if (miNumColumns > 0) {
        NCIntVector& rCols = ColMisVal();
        for (int j = 1; j <= miNumColumns; ++j)
            rCols(j) += iNum;
    }
    miNumMisVal += iNum * miNumColumns;
    if (pNew)
        AdoptRowArray(pNew.release(), iNewCapacity);
    miNumRows += iNum;
}

template <typename FloatType>
void NCDataMatrix<FloatType>::InsertRow(int iPos, const Vector& rVector)
{
    DV_PRECONDITION(iPos > 0);
    if (miNumRows == 0)
        SetSize(0, rVector.Size());
    else
        DV_PRECONDITION((miNumRows == 0) || (miNumColumns == rVector.Size()));
    const Vector src(rVector);
    UnlinkIfShared();
    std::unique_ptr<Vector[]> pNew;
    int iNewCapacity = miRowCapacity;
    iPos = std::min(iPos, miNumRows + 1);
    Vector* pArray = OpenRowGap(iPos, 1, pNew, iNewCapacity);
    pArray[iPos] = src;
    if (pNew)
        AdoptRowArray(pNew.release(), iNewCapacity);
    if (src.miNumMisVal > 0) {
        AddRowMissingToColumns(src, 1);
        miNumMisVal += src.miNumMisVal;
    }
    ++miNumRows;
}

template <typename FloatType>
void NCDataMatrix<FloatType>::InsertColumns(int iPos, int iNum)
{
    DV_PRECONDITION(iPos > 0);
    DV_PRECONDITION(iNum >= 0);
    if (iNum == 0)
        return;
    CheckElements(miNumRows, std::int64_t{miNumColumns} + iNum);
    UnlinkIfShared();
    iPos = std::min(iPos, miNumColumns + 1);
    ColMisVal().InsertValues(iPos, iNum, miNumRows);
    for (int i = 1; i <= miNumRows; ++i)
        mpRows[i].InsertValues(iPos, iNum, MisVal);
    miNumColumns += iNum;
    miNumMisVal += iNum * miNumRows;
}

namespace
{
// Rows of one step of AppendColumns: their widening, then one new column
// after the other (new columns, each an allocation of its own, written
// together would compete for the same cache sets).
constexpr int kAppendTile = 256;
// Rows a thread takes at a time when the widened rows are made on the team.
constexpr int kAppendChunk = 4096;
} // namespace

template <typename FloatType>
void NCDataMatrix<FloatType>::AppendColumns(const std::vector<const FloatType*>& columns)
{
    const int iNum = static_cast<int>(columns.size());
    if (iNum == 0)
        return;
    CheckElements(miNumRows, std::int64_t{miNumColumns} + iNum);
    // Rows with room of their own grow where they are; otherwise (a row
    // array shared with another matrix, or a row that would reallocate) the
    // widened rows are made in one storage block and the old ones left to
    // their other owners or freed.
    const int iWidth = miNumColumns + iNum;
    bool bInPlace = mpShare->miCount.load() == 1;
    for (int i = 1; bInPlace && i <= miNumRows; ++i)
        bInPlace = mpRows[i].miCapacity >= iWidth && !mpRows[i].IsShared();
    if (bInPlace || miNumRows == 0)
        AppendColumnsInPlace(columns);
    else
        AppendColumnsInBlock(columns);
}

template <typename FloatType>
void NCDataMatrix<FloatType>::AppendColumnsInPlace(const std::vector<const FloatType*>& columns)
{
    const int iNum = static_cast<int>(columns.size());
    UnlinkIfShared();
    const int iFirst = miNumColumns + 1;
    std::vector<int> missing(static_cast<size_t>(iNum), 0);
    for (int j = 0; j < iNum; ++j)
        for (int i = 1; i <= miNumRows; ++i)
            missing[static_cast<size_t>(j)] += IsMissing(columns[static_cast<size_t>(j)][i]) ? 1 : 0;
    NCIntVector& rCols = ColMisVal();
    rCols.InsertValues(iFirst, iNum, 0);
    Vector* const pRows = mpRows;
    for (int r0 = 1; r0 <= miNumRows; r0 += kAppendTile) {
        const int n = std::min(kAppendTile, miNumRows - r0 + 1);
        for (int i = r0; i < r0 + n; ++i)
            pRows[i].UnInitialisedInsert(iFirst, iNum);
        for (int j = 0; j < iNum; ++j) {
            const FloatType* pIn = columns[static_cast<size_t>(j)];
            for (int i = r0; i < r0 + n; ++i) {
                const FloatType v = pIn[i];
                pRows[i].mpValues[iFirst + j] = v;
                pRows[i].miNumMisVal += IsMissing(v) ? 1 : 0;
            }
        }
    }
    for (int j = 0; j < iNum; ++j) {
        rCols(iFirst + j) = missing[static_cast<size_t>(j)];
        miNumMisVal += missing[static_cast<size_t>(j)];
    }
    miNumColumns += iNum;
}

template <typename FloatType>
void NCDataMatrix<FloatType>::AppendColumnsInBlock(const std::vector<const FloatType*>& columns)
{
    const int iNum = static_cast<int>(columns.size());
    const int iOld = miNumColumns;
    const int iWidth = iOld + iNum;
    const int nRows = miNumRows;
    // What may fail comes first (the team's work cannot): nothing changes
    // before the new rows are complete.
    auto pCols = std::make_unique<NCIntVector>(*mpColMisVal);
    pCols->InsertValues(iOld + 1, iNum, 0);
    const int iCapacity = ReallocationPolicy::GetNewSize(0, iWidth);
    const size_t bufferBytes = (static_cast<size_t>(iCapacity + 1) * sizeof(FloatType) + 15) / 16 * 16;
    NCStorageBlock* pBlock = NCStorageBlock::Create(nRows + 1, nRows, bufferBytes);
    std::unique_ptr<Vector[]> pNew;
    try {
        const NCStorageBlock::RecordSource source(pBlock);
        pNew.reset(NewRowArray(nRows));
    } catch (...) {
        pBlock->Discard();
        throw;
    }
    // Each chunk's missing values of each new column.
    const int nChunks = nRows > 0 ? (nRows - 1) / kAppendChunk + 1 : 0;
    std::vector<int> missing(static_cast<size_t>(nChunks) * static_cast<size_t>(iNum), 0);
    const Vector* const pOld = mpRows;
    Vector* const pRows = pNew.get();
    // Every row is written by one thread from its old values and the new
    // columns' entries: the same bytes and row counts for any thread count;
    // the column counts are sums of integers. The chunks run on threads of
    // the call, not on an OpenMP team: this is one short step between the
    // caller's serial ones (a recipe's parsing and arithmetic), which a
    // team's members would spin through. Each thread first touches the
    // pages of the rows it writes.
    NCBlockThreads::ForEachBlock(
        NCCVParallel::TeamSize(static_cast<long long>(nRows) * iWidth, nRows), nChunks, [&](int b) {
            int* const pLocal = missing.data() + static_cast<size_t>(b) * static_cast<size_t>(iNum);
            const int first = 1 + b * kAppendChunk;
            const int last = std::min(nRows, first + kAppendChunk - 1);
            for (int r0 = first; r0 <= last; r0 += kAppendTile) {
                const int r1 = std::min(r0 + kAppendTile, last + 1);
                for (int i = r0; i < r1; ++i) {
                    Vector& rRow = pRows[i];
                    rRow.mpValues = static_cast<FloatType*>(pBlock->Buffer(i - 1));
                    if (iOld > 0)
                        std::copy_n(pOld[i].mpValues + 1, iOld, rRow.mpValues + 1);
                    rRow.miCapacity = iCapacity;
                    rRow.miNumValues = iWidth;
                    rRow.miNumMisVal = pOld[i].miNumMisVal;
                }
                for (int j = 0; j < iNum; ++j) {
                    const FloatType* pIn = columns[static_cast<size_t>(j)];
                    int k = 0;
                    for (int i = r0; i < r1; ++i) {
                        const FloatType v = pIn[i];
                        pRows[i].mpValues[iOld + 1 + j] = v;
                        const int m = IsMissing(v) ? 1 : 0;
                        pRows[i].miNumMisVal += m;
                        k += m;
                    }
                    pLocal[j] += k;
                }
            }
        });
    int iMisVal = miNumMisVal;
    for (int j = 0; j < iNum; ++j) {
        int k = 0;
        for (int b = 0; b < nChunks; ++b)
            k += missing[static_cast<size_t>(b) * static_cast<size_t>(iNum) + static_cast<size_t>(j)];
        (*pCols)(iOld + 1 + j) = k;
        iMisVal += k;
    }
    ReplaceRows(std::move(pNew), nRows, std::move(pCols), iMisVal);
    miNumColumns = iWidth;
}

template <typename FloatType>
void NCDataMatrix<FloatType>::InsertColumn(int iPos, const Vector& rVector)
{
    DV_PRECONDITION((miNumColumns == 0) || (miNumRows == rVector.Size()));
    DV_PRECONDITION(iPos > 0);
    const Vector src(rVector);
    if (miNumColumns == 0)
        SetSize(src.Size(), 1);
    else
        InsertColumns(iPos, 1);
    const int j = std::min(iPos, miNumColumns);
    for (int i = 1; i <= miNumRows; ++i)
        (*this)(i, j, src[i]);
}

template <typename FloatType>
void NCDataMatrix<FloatType>::RemoveRows(int iPos, int iNum)
{
    if (iNum == 0)
        return;
    DV_PRECONDITION(iPos > 0);
    DV_PRECONDITION(iNum > 0);
    DV_PRECONDITION(iPos + iNum - 1 <= miNumRows);
    UnlinkIfShared();
    for (int i = iPos; i < iPos + iNum; ++i) {
        if (mpRows[i].miNumMisVal > 0) {
            AddRowMissingToColumns(mpRows[i], -1);
            miNumMisVal -= mpRows[i].miNumMisVal;
        }
    }
    for (int i = iPos + iNum; i <= miNumRows; ++i)
        mpRows[i - iNum] = mpRows[i];
    for (int i = miNumRows - iNum + 1; i <= miNumRows; ++i)
        mpRows[i].Clear();
    miNumRows -= iNum;
}

template <typename FloatType>
void NCDataMatrix<FloatType>::RemoveRows(const NCIntVector& rRows)
{
    UnlinkIfShared();
    NCIntVector sorted;
    const NCIntVector* pToRemove = &rRows;
    if (!rRows.IsSorted(true)) {
        sorted = rRows;
        sorted.Sort(true);
        pToRemove = &sorted;
    }
    const int iListSize = pToRemove->size();
    int iRemove = 1;
    int iTo = 1;
    for (int iRow = 1; iRow <= miNumRows; ++iRow) {
        // Numbers below 1 never match a row.
        while (iRemove <= iListSize && (*pToRemove)[iRemove] < iRow)
            ++iRemove;
        if (iRemove <= iListSize && (*pToRemove)[iRemove] == iRow) {
            // clang-format off
            DV_PRECONDITION(iRemove == pToRemove->size() || (*pToRemove)[iRemove] != (*pToRemove)[iRemove+1]);
            // clang-format on
            if (mpRows[iRow].miNumMisVal > 0) {
                AddRowMissingToColumns(mpRows[iRow], -1);
                miNumMisVal -= mpRows[iRow].miNumMisVal;
            }
            ++iRemove;
        } else {
            if (iTo != iRow)
                mpRows[iTo] = mpRows[iRow];
            ++iTo;
        }
    }
    for (int i = iTo; i <= miNumRows; ++i)
        mpRows[i].Clear();
    miNumRows = iTo - 1;
}

template <typename FloatType>
void NCDataMatrix<FloatType>::RemoveColumns(int iPos, int iNum)
{
    if (iNum == 0)
        return;
    DV_PRECONDITION(iPos > 0);
    DV_PRECONDITION(iNum >= 0);
    UnlinkIfShared();
    for (int i = 1; i <= miNumRows; ++i)
        mpRows[i].RemoveValues(iPos, iNum);
    NCIntVector& rCols = ColMisVal();
    for (int j = iPos; j < iPos + iNum; ++j)
        miNumMisVal -= rCols[j];
    rCols.RemoveValues(iPos, iNum);
    miNumColumns -= iNum;
}

template <typename FloatType>
void NCDataMatrix<FloatType>::RemoveColumns(const NCIntVector& rColumns)
{
    UnlinkIfShared();
    for (int i = 1; i <= miNumRows; ++i)
        mpRows[i].Remove(rColumns);
    if (rColumns.Size() > 0)
        ColMisVal().Remove(rColumns);
    miNumMisVal = 0;
    for (int j = 1; j <= mpColMisVal->Size(); ++j)
        miNumMisVal += (*mpColMisVal)[j];
    miNumColumns = mpColMisVal->Size();
}

template <typename FloatType>
void NCDataMatrix<FloatType>::ReduceColumns(const NCIntVector& rColumns)
{
    UnlinkIfShared();
    for (int i = 1; i <= miNumRows; ++i)
        mpRows[i].Reduce(rColumns);
    *mpColMisVal = NCIntVector(rColumns.Size(), 0);
    miNumColumns = rColumns.Size();
    const bool bHadMissing = miNumMisVal > 0;
    miNumMisVal = 0;
    if (bHadMissing) {
        for (int i = 1; i <= miNumRows; ++i) {
            AddRowMissingToColumns(mpRows[i], 1);
            miNumMisVal += mpRows[i].miNumMisVal;
        }
    }
}

template <typename FloatType>
void NCDataMatrix<FloatType>::SafeReduceColumns(const NCIntVector& rColumns)
{
    UnlinkIfShared();
    for (int i = 1; i <= miNumRows; ++i)
        mpRows[i].SafeReduce(rColumns);
    *mpColMisVal = NCIntVector(rColumns.Size(), 0);
    miNumColumns = rColumns.Size();
    miNumMisVal = 0;
    for (int i = 1; i <= miNumRows; ++i) {
        AddRowMissingToColumns(mpRows[i], 1);
        miNumMisVal += mpRows[i].miNumMisVal;
    }
}

template <typename FloatType>
void NCDataMatrix<FloatType>::ConcatRows(const NCDataMatrix& rOther)
{
    if (rOther.miNumRows == 0)
        return;
    if (miNumColumns == 0 || miNumRows == 0) {
        *this = rOther;
        return;
    }
    if (miNumColumns != rOther.miNumColumns)
        throw NCInternalError("NCDataMatrix<FloatType>::ConcatRows", ExceptionMessage("Matrices are different size."));
    const NCDataMatrix src(rOther);
    UnlinkIfShared();
    const int iNewRows = miNumRows + src.miNumRows;
    std::unique_ptr<Vector[]> pNew(NewRowArray(iNewRows));
    for (int i = 1; i <= miNumRows; ++i)
        pNew[i] = mpRows[i];
    for (int i = 1; i <= src.miNumRows; ++i) {
        Vector& rRow = pNew[miNumRows + i];
        rRow = src.mpRows[i];
        if (rRow.miNumMisVal > 0) {
            AddRowMissingToColumns(rRow, 1);
            miNumMisVal += rRow.miNumMisVal;
        }
    }
    AdoptRowArray(pNew.release(), iNewRows);
    miNumRows = iNewRows;
}

template <typename FloatType>
void NCDataMatrix<FloatType>::ConcatColumns(const NCDataMatrix& rMatrix)
{
    if (rMatrix.miNumColumns == 0)
        return;
    const NCDataMatrix src(rMatrix);
    UnlinkIfShared();
    if (miNumRows == 0)
        SetSize(src.miNumRows, 0);
    DV_PRECONDITION(SizeRows() == rMatrix.SizeRows());
    for (int i = 1; i <= miNumRows; ++i) {
        if (src.mpRows[i].Size() > 0)
            mpRows[i].InsertValues(mpRows[i].Size() + 1, src.mpRows[i]);
    }
    miNumMisVal += src.miNumMisVal;
    miNumColumns += src.miNumColumns;
    NCIntVector cols(*mpColMisVal);
    cols.Concat(*src.mpColMisVal);
    *mpColMisVal = cols;
}

template <typename FloatType>
NCDataMatrix<FloatType>& NCDataMatrix<FloatType>::Transpose()
{
    ForceUnlink();
    const int R = miNumRows;
    const int C = miNumColumns;
    std::unique_ptr<Vector[]> pNew(NewRowArray(C));
    for (int k = 1; k <= C; ++k)
        pNew[k] = Vector(R, 0);
    const NCIntVector cols = TransposedInto(*this, pNew.get());
    AdoptRowArray(pNew.release(), C);
    *mpColMisVal = cols;
    miNumRows = C;
    miNumColumns = R;
    return *this;
}

template <typename FloatType>
void NCDataMatrix<FloatType>::Resize(int iRows, int iCols)
{
    // The whole new shape is checked first, so that a refused one changes nothing.
    CheckElements(iRows, iCols);
    if (iRows < miNumRows)
        RemoveRows(iRows + 1, miNumRows - iRows);
    if (iCols < miNumColumns)
        RemoveColumns(iCols + 1, miNumColumns - iCols);
    if (iCols > miNumColumns)
        InsertColumns(miNumColumns + 1, iCols - miNumColumns);
    if (iRows > miNumRows)
        InsertRows(miNumRows + 1, iRows - miNumRows);
}

template <typename FloatType>
NCDataMatrix<FloatType> NCDataMatrix<FloatType>::GetRowSubMatrix(int iFirstRow, int iLastRow) const
{
    if (iFirstRow == 1 && iLastRow == miNumRows)
        return *this;
    DV_PRECONDITION(iFirstRow >= 1 && iLastRow <= miNumRows);
    NCDataMatrix result(0, miNumColumns, 0);
    if (iLastRow < iFirstRow)
        return result;
    result.ReserveRows(iLastRow - iFirstRow + 1);
    for (int i = iFirstRow; i <= iLastRow; ++i)
        result.InsertRow(result.miNumRows + 1, mpRows[i]);
    return result;
}

// ---- stream record ------------------------------------------------------------------------

template <typename FloatType>
bool NCDataMatrix<FloatType>::UStreamableWrite(std::ostream& os)
{
    return StreamRecord::WriteDirectory(os, 5, [&](OutputStreamDirectory& dir) {
        WriteToStreamDir(static_cast<std::int32_t>(miNumRows), dir, 0);
        WriteToStreamDir(static_cast<std::int32_t>(miNumColumns), dir, 1);
        WriteToStreamDir(static_cast<std::int32_t>(miNumMisVal), dir, 2);
        if (miNumRows > 0) {
            std::ostream& o = dir.GetOutput(3);
            for (int i = 1; i <= miNumRows; ++i)
                o << mpRows[i];
        }
        dir.GetOutput(4) << *mpColMisVal;
    });
}

template <typename FloatType>
bool NCDataMatrix<FloatType>::UStreamableRead(std::istream& is)
{
    if (!UStreamableReadBases(is)) {
        Clear();
        return false;
    }
    // Versions 1 to 3 come only from project files of earlier releases,
    // which are converted before their tables are read.
    const std::uint16_t nVersion = MyStreamableData.GetUStreamVersionNumber();
    if (nVersion >= 1 && nVersion <= 3)
        DV_PRECONDITION(!"The dkp should have been converted");
    if (nVersion != 4) {
        Clear();
        return false;
    }
    return ReadStreamDirectory(is);
}

namespace
{
// The smallest complete vector record: its header, the root header and a
// directory.
constexpr std::uint64_t kMinRowRecordBytes = 16;

// A table of at least this many bytes of values is read into one storage
// block (one that size is mapped in huge pages), so that a later pass over
// one column of every row walks the page tables once per 2 MiB, not once
// per 4 KiB.
constexpr std::uint64_t kBlockReadBytes = std::uint64_t{1} << 21;
} // namespace

template <typename FloatType>
bool NCDataMatrix<FloatType>::ReadStreamDirectory(std::istream& is)
{
    Clear();
    const bool bOk = StreamRecord::ReadDirectory(is, [&](InputStreamDirectory& dir) {
        std::int32_t iRows = 0, iCols = 0, iMis = 0;
        ReadFromStreamDir(iRows, dir, 0, true);
        ReadFromStreamDir(iCols, dir, 1, true);
        ReadFromStreamDir(iMis, dir, 2, true);
        if (iRows < 0 || iCols < 0)
            return false;
        // Rows are read one at a time and kept only once read, so that a
        // damaged count allocates no more than the stream holds. A matrix
        // with rows and no columns has empty rows.
        std::vector<Vector> rows;
        // A large table goes into a block only where the stream tells that
        // it still holds all the rows' values, so that a damaged count can
        // neither make a block larger than the stream nor one the read then
        // throws away (CountMayFit passes small counts unasked).
        const std::uint64_t rowBytes = kMinRowRecordBytes + static_cast<std::uint64_t>(iCols) * sizeof(FloatType);
        std::istream* pItem = iRows > 0 ? dir.GetInput(3) : nullptr;
        bool bBlock =
            pItem && iCols > 0 && static_cast<std::uint64_t>(iRows) * iCols * sizeof(FloatType) >= kBlockReadBytes;
        if (bBlock) {
            const std::optional<std::uint64_t> left = DvStreamBounds::BytesLeft(*pItem);
            bBlock = left && static_cast<std::uint64_t>(iRows) <= *left / rowBytes;
        }
        NCDataMatrix block;
        if (iRows > 0) {
            if (!pItem) {
                if (iCols > 0)
                    return false;
            } else {
                if (!DvStreamBounds::CountMayFit(*pItem, static_cast<std::uint64_t>(iRows), kMinRowRecordBytes))
                    return false;
                if (bBlock)
                    block = NCDataMatrix(iRows, iCols, MisVal, OneBlock{});
                else
                    rows.reserve(static_cast<size_t>(std::min(iRows, 4096)));
                Vector row;
                for (int i = 1; i <= iRows; ++i) {
                    Vector& rRow = bBlock ? row : rows.emplace_back();
                    if (!(*pItem >> rRow) || rRow.Size() != iCols)
                        return false;
                    if (bBlock)
                        std::memcpy(block.mpRows[i].mpValues + 1, row.mpValues + 1,
                                    static_cast<size_t>(iCols) * sizeof(FloatType));
                }
            }
        }
        if (!bBlock && static_cast<int>(rows.size()) != iRows)
            return false;
        NCIntVector cols;
        ReadFromStreamDir(cols, dir, 4, true);
        if (cols.Size() != iCols)
            return false;
        if (bBlock) {
            // Shared until the block's own matrix goes, at the end of the
            // scope: the counts are set on this one alone.
            *this = block;
            block = NCDataMatrix();
        } else {
            std::unique_ptr<Vector[]> pRows(NewRowArray(iRows));
            for (int i = 1; i <= iRows; ++i)
                pRows[i] = rows[static_cast<size_t>(i - 1)];
            AdoptRowArray(pRows.release(), iRows);
        }
        *mpColMisVal = cols;
        miNumRows = iRows;
        miNumColumns = iCols;
        // The counts are taken from the values, so that they are exact even
        // when the stored ones are not.
        RecountMisVal();
        return true;
    });
    if (!bOk)
        Clear();
    return bOk;
}

// ---- row handle -------------------------------------------------------------------------------

template <typename FloatType>
NCDataVector<FloatType>& NCDataMatrixRow<FloatType>::GetRowVector()
{
    NCDataMatrix<FloatType>& m = *mpMatrix;
    m.UnlinkIfShared();
    const int iRow = miRow;
    const int miNumRows = m.miNumRows;
    DV_PRECONDITION(iRow > 0 && iRow <= miNumRows);
    return m.mpRows[miRow];
}

template <typename FloatType>
scope_exit NCDataMatrixRow<FloatType>::GetMissingCountFixer()
{
    NCDataMatrix<FloatType>& m = *mpMatrix;
    m.UnlinkIfShared();
    {
        const int iRow = miRow;
        const int miNumRows = m.miNumRows;
        DV_PRECONDITION(iRow > 0 && iRow <= miNumRows);
    }
    const NCDataVector<FloatType>& rRow = m.mpRows[miRow];
    if (rRow.GetNumMisVal() > 0) {
        m.miNumMisVal -= rRow.GetNumMisVal();
        m.AddRowMissingToColumns(rRow, -1);
    }
    return scope_exit([this]() {
        NCDataMatrix<FloatType>& rM = *mpMatrix;
        const int iRow = miRow;
        const int miNumRows = rM.miNumRows;
        DV_PRECONDITION(iRow > 0 && iRow <= miNumRows);
        const NCDataVector<FloatType>& rR = rM.mpRows[miRow];
        if (rR.GetNumMisVal() > 0) {
            rM.miNumMisVal += rR.GetNumMisVal();
            rM.AddRowMissingToColumns(rR, 1);
        }
    });
}

template <typename FloatType>
NCDataMatrixRow<FloatType>& NCDataMatrixRow<FloatType>::operator*=(long double factor)
{
    NCDataMatrix<FloatType>& m = *mpMatrix;
    m.UnlinkIfShared();
    const int iRow = miRow;
    const int miNumRows = m.miNumRows;
    DV_PRECONDITION(iRow > 0 && iRow <= miNumRows);
    NCDataVector<FloatType>& rRow = m.mpRows[miRow];
    if (factor == kMisDouble && rRow.GetNumMisVal() < rRow.Size()) {
        m.miNumMisVal += rRow.Size() - rRow.GetNumMisVal();
        NCIntVector& rCols = m.ColMisVal();
        for (int j = 1; j <= rRow.Size(); ++j)
            if (!NCDataMatrix<FloatType>::IsMissing(rRow[j]))
                rCols(j) += 1;
    }
    NCDataVector<FloatType>::Multiply(rRow, rRow, factor);
    return *this;
}

template class NCDataMatrix<float>;
template class NCDataMatrix<double>;
template class NCDataMatrixRow<float>;
template class NCDataMatrixRow<double>;
