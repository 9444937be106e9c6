// NCDataVector: the 1-based float/double vector of the numeric core.
//
// -99 is the missing value; miNumMisVal always equals the number of -99
// values held. Copies share one buffer through a counted share record; the
// first write to a shared copy gives it a private buffer (copy-on-write).
#pragma once

#include <atomic>
#include <functional>
#include <iosfwd>
#include <mutex>

#include "dvstream/UStream.h"
#include "nc/mat/IntegralVector.h"
#include "nc/util/MissingValue.h"
#include "utl/Precondition.h"

template <typename FloatType>
class NCDataMatrix;

class NCStorageBlock;

// Share record of a vector buffer or a matrix row array: the number of owners
// and the mutex that serialises changes of it. The count is atomic so that
// the unlocked "is it shared?" test before a write is free of data races.
// mpBlock is the storage block the record lies in (null: allocated alone).
struct NCShareRecord
{
    std::atomic<int> miCount{1};
    std::mutex mMutex;
    NCStorageBlock* mpBlock = nullptr;
};

// One allocation holding the share records and the value buffers of the
// rows of a matrix (NCDataMatrix::InOneBlock), so that making and freeing
// such a matrix costs no allocation per row. Each record and each buffer is
// given back once, when the share protocol would delete it; the block is
// freed with the last. A row that grows or unlinks takes a buffer of its own
// as any vector does.
class NCStorageBlock
{
public:
    // A block of nRecords records and nBuffers buffers of bufferBytes each
    // (a multiple of 16); every cell of the buffers zero, or, without
    // bZero, of undefined content (the caller writes each before it is read).
    // Without bMayMap a large block is taken from the allocator as a small
    // one is, not mapped on its own (its pages may be warm from before).
    static NCStorageBlock* Create(int nRecords, int nBuffers, size_t bufferBytes, bool bZero = true,
                                  bool bMayMap = true);
    NCStorageBlock(const NCStorageBlock&) = delete;
    NCStorageBlock& operator=(const NCStorageBlock&) = delete;

    // The next record not yet handed out (records are handed out in order).
    NCShareRecord* NextRecord();
    // Record i, for a maker that hands out every record itself (on several
    // threads, each index once) in place of NextRecord.
    NCShareRecord* RecordAt(int i) noexcept;
    void* Buffer(int i) const { return mpBuffers + static_cast<size_t>(i) * mBufferBytes; }
    // Whether every cell of the buffers is zero as made (asked for, or a
    // fresh mapping of the system's), until the caller writes them.
    bool BuffersZero() const { return mbZero; }
    // Whether p is one of the block's buffers.
    bool HoldsBuffer(const void* p) const;
    // Frees a block none of whose records was handed out.
    void Discard() noexcept;
    // Gives back one record (destroyed first) or one buffer.
    void ReleaseRecord(NCShareRecord* pRecord) noexcept;
    void ReleaseBuffer() noexcept;
    // Gives back n records (destroyed by the caller) and buffers at once.
    void ReleaseMany(long long n) noexcept;

    // While an object of this class lives, the default-constructed vectors of
    // this thread take their share records from the block.
    class RecordSource
    {
    public:
        explicit RecordSource(NCStorageBlock* pBlock);
        // The same, where the block's maker gives each vector its record
        // afterwards (RecordAt): the vectors are made without one (a vector
        // without a record is only destroyed, and frees nothing).
        struct RecordsLater
        {};
        RecordSource(NCStorageBlock* pBlock, RecordsLater);
        ~RecordSource();
        RecordSource(const RecordSource&) = delete;
        RecordSource& operator=(const RecordSource&) = delete;

    private:
        NCStorageBlock* mpPrevious;
        bool mbPreviousLater;
    };
    // A share record for a new vector: from this thread's block source, or
    // allocated alone (null under a source of records given later).
    static NCShareRecord* NewRecord();

private:
    NCStorageBlock() = default;
    void Release() noexcept;

    std::atomic<long long> mllOwners{0};
    char* mpRecords = nullptr;
    char* mpBuffers = nullptr;
    size_t mBufferBytes = 0;
    int miRecords = 0;
    int miBuffers = 0;
    int miNextRecord = 0;
    bool mbZero = false;
    bool mbMapped = false;
};

// Locks two share records, always the one at the lower address first, so
// that assignments meeting the same two records in opposite roles on two
// threads cannot block each other.
class NCShareLockPair
{
public:
    NCShareLockPair(NCShareRecord* a, NCShareRecord* b)
        : mFirst(std::less<NCShareRecord*>()(a, b) ? a->mMutex : b->mMutex),
          mSecond(std::less<NCShareRecord*>()(a, b) ? b->mMutex : a->mMutex)
    {}
    void Unlock()
    {
        mSecond.unlock();
        mFirst.unlock();
    }

private:
    std::unique_lock<std::mutex> mFirst;
    std::unique_lock<std::mutex> mSecond;
};

namespace NCContainerDetail
{
// Deletes a record no object owns any more (a block's record goes back to
// its block).
inline void DeleteRecord(NCShareRecord* pRecord) noexcept
{
    if (pRecord->mpBlock != nullptr)
        pRecord->mpBlock->ReleaseRecord(pRecord);
    else
        delete pRecord;
}

// Assignment step of the share protocol: leaves rpShare's record (fRelease
// frees the storage when this object was its last owner) and joins pTheirs
// (fCopy takes the other object's fields), holding both records' locks.
template <typename Release, typename Copy>
void JoinShare(NCShareRecord*& rpShare, NCShareRecord* pTheirs, Release fRelease, Copy fCopy)
{
    NCShareRecord* pMine = rpShare;
    NCShareLockPair locks(pMine, pTheirs);
    bool bDeleteMine = false;
    if (pMine->miCount.load() < 2) {
        fRelease();
        bDeleteMine = true;
    } else {
        pMine->miCount.fetch_sub(1);
    }
    pTheirs->miCount.fetch_add(1);
    rpShare = pTheirs;
    fCopy();
    locks.Unlock();
    if (bDeleteMine)
        DeleteRecord(pMine);
}

// Destruction step: the last owner frees the storage and the record.
template <typename Release>
void LeaveShareForGood(NCShareRecord* pShare, Release fRelease) noexcept
{
    std::unique_lock<std::mutex> lock(pShare->mMutex);
    if (pShare->miCount.load() == 1) {
        fRelease();
        lock.unlock();
        DeleteRecord(pShare);
    } else {
        pShare->miCount.fetch_sub(1);
    }
}
} // namespace NCContainerDetail

template <typename FloatType>
class NCDataVector : public virtual UStreamBase
{
    friend class NCDataMatrix<FloatType>;

    // Stream record "NCDV" version 4: header, the UStreamBase record, then a
    // directory of 3 items: count, missing count, values (when count > 0).
    // Every failed read, one refused at the header too, leaves it empty.
    DV_USTREAMABLE_DECLARE_INLINE_CLEARING(4, "NCDV", UStreamBase)

public:
    using value_type = FloatType;
    using ShareRecord = NCShareRecord;

    static constexpr FloatType MisVal = static_cast<FloatType>(NCMissing::kMisInt);
    static constexpr bool IsMissing(FloatType v) noexcept { return v == MisVal; }

    // ---- construction, copying ------------------------------------------------
    NCDataVector();
    explicit NCDataVector(int iNum);
    NCDataVector(int iNum, FloatType value);
    // iNum cells of undefined content (cell 0 and the cells past iNum zero):
    // the caller writes each before it is read and sets the missing count
    // (SetNumMisVal). A buffer written on several threads is then touched
    // first by the threads that write it, not zeroed and filled on the
    // calling thread before.
    struct Unfilled
    {};
    NCDataVector(int iNum, Unfilled);
    NCDataVector(const NCDataVector& rOther);
    NCDataVector& operator=(const NCDataVector& rOther);
    ~NCDataVector() override;

    // ---- size and element access ---------------------------------------------
    int Size() const noexcept { return miNumValues; }
    int size() const noexcept { return miNumValues; }
    int GetNumMisVal() const noexcept { return miNumMisVal; }
    int Capacity() const noexcept { return miCapacity; }
    // Number of vectors sharing this buffer (1 when private).
    int ShareCount() const noexcept { return mpShare->miCount.load(); }
    bool IsShared() const noexcept { return mpShare->miCount.load() > 1; }

    FloatType operator[](int ix) const
    {
        DV_PRECONDITION(ix > 0 && ix <= miNumValues);
        return mpValues[ix];
    }
    // Writes value at ix, keeping the missing count; returns value.
    FloatType operator()(int ix, FloatType value)
    {
        SetAndReturn_dMisVal(ix, value);
        return value;
    }
    // Writes like operator() and returns the change of the missing count
    // (+1, 0 or -1).
    int SetAndReturn_dMisVal(int ix, FloatType value)
    {
        if (mpShare->miCount.load() > 1)
            ForceUnlink();
        DV_PRECONDITION(ix > 0 && ix <= miNumValues);
        FloatType& rCell = mpValues[ix];
        const int iDelta = (IsMissing(value) ? 1 : 0) - (IsMissing(rCell) ? 1 : 0);
        rCell = value;
        miNumMisVal += iDelta;
        return iDelta;
    }

    // 1-based value buffer (value i at index i). Writers call ForceUnlink
    // first and set the missing count themselves (SetNumMisVal or
    // RecountMisVal).
    FloatType* GetBuffer() noexcept { return mpValues; }
    const FloatType* GetBuffer() const noexcept { return mpValues; }
    void SetNumMisVal(int iNum) noexcept { miNumMisVal = iNum; }
    // Recounts the missing values held; returns the count.
    int RecountMisVal() noexcept;

    // ---- storage ---------------------------------------------------------------
    // Gives the vector a private buffer if it shares one.
    void ForceUnlink();
    // Where the vector shares its buffer: copies its values into pBuffer
    // (room for Size() + 1 cells, cell 0 zero) and takes that buffer with
    // pRecord (a fresh record of the block that holds pBuffer); returns
    // false, taking neither, where the buffer is private.
    bool UnlinkInto(NCShareRecord* pRecord, FloatType* pBuffer);
    // 0 values, no buffer; leaves any sharing.
    void Clear();
    // iNum values, all -99 (nothing happens when iNum equals the size).
    void SetSize(int iNum);
    void Resize(int iNum, FloatType value);
    // Capacity at least iNum (exactly iNum when it grows); values unchanged.
    void Reserve(int iNum);

    // ---- insertion, removal, selection -----------------------------------------
    // Opens iNum cells of undefined content before iPos; the caller fills
    // them and fixes the missing count.
    void UnInitialisedInsert(int iPos, int iNum);
    void InsertValues(int iPos, int iNum, FloatType value);
    void InsertValues(int iPos, const NCDataVector& rVector);
    void push_back(FloatType value);
    void RemoveValues(int iPos, int iNum);
    void Remove(const NCIntVector& rPositions);
    // Keeps only the values at the listed positions, in list order.
    void Reduce(const NCIntVector& rPositions);
    // As Reduce, but a position outside 1..Size() gives -99.
    void SafeReduce(const NCIntVector& rPositions);

    // ---- bulk setters ------------------------------------------------------------
    // Zero-based pValues[0..iNum-1] to positions ix..ix+iNum-1.
    NCDataVector& SetRange(int ix, const FloatType* pValues, int iNum);
    NCDataVector& SetRange(int ix, const NCDataVector& rSrcVector, int iSrcStart, int iLength);
    void CopyZeroBasedVector(const FloatType* pValues, int iNum);
    void SetAllValues(FloatType value);

    // ---- statistics of one vector (extended-precision sums) -------------------
    long double GetSum() const;
    long double GetSS() const;
    long double GetMean() const;
    long double GetVariance() const;
    long double GetStdDev() const;
    long double GetSkewness() const;
    long double GetMedian() const;
    void GetMinMax(FloatType& rMin, FloatType& rMax) const;
    bool GetInterquartiles(long double& rLower, long double& rMedian, long double& rUpper) const;

    // ---- measures of two vectors -----------------------------------------------
    // Dot product over the positions where both are present.
    long double operator*(const NCDataVector& Vec) const;
    // The same sum into rSum (0 without a term); returns the number of
    // positions where both are present, so that a sum of -99 can be told
    // from no sum at all. Precondition as operator*.
    int DotOverPresentPairs(const NCDataVector& Vec, long double& rSum) const;
    long double Distance(const NCDataVector& rOther) const;
    long double Difference(const NCDataVector& rOther) const;
    long double Correlation_Zero(const NCDataVector& rOther) const;
    long double Correlation_Mean(const NCDataVector& rOther) const;

    // ---- in-place transforms -----------------------------------------------------
    long double Normalise();
    void DetrendMean(long double& rMean);
    bool InterpolateMisVals(const NCDataVector* pXVector = nullptr);
    NCDataVector& TransformTo_Sub_d_x_Vt(long double d, const NCDataVector& rVec);
    void Abs();
    void Sqrt();

    // ---- arithmetic into a result vector -----------------------------------------
    static void Subtract(NCDataVector& rResult, const NCDataVector& rVec1, long double c);
    static void Subtract(NCDataVector& rResult, const NCDataVector& rVec1, const NCDataVector& rVec2);
    static void Add(NCDataVector& RetVal, const NCDataVector& rVec1, const NCDataVector& rVec2);
    static void Multiply(NCDataVector& rResult, const NCDataVector& rVec, long double c);
    NCDataVector operator*(long double c) const;
    NCDataVector operator+(long double c) const;
    void DotMultiplicationImpl(const NCDataVector& rVec, NCDataVector& rResult) const;
    void DotDivideImpl(const NCDataVector& rVec, NCDataVector& rResult) const;

    // ---- sorting -------------------------------------------------------------------
    // Sorts into pDest (or in place when null), missing values last; returns
    // the permutation (empty for fewer than two values or a destination of
    // another length).
    NCIntVector Sort(NCDataVector* pDest = nullptr, bool bDescending = false, bool bStable = false);

    // ---- NIPALS row-regression sums -------------------------------------------------
    // With this vector as V1: V1'V2 and V1'V1 over the positions where both
    // are present, and V1'V1 over every present position of V1; positions
    // whose group label equals iGroup are left out when pGroups is given.
    void Calculate_V1txV2_and_V1txV1(long double& rV1tV2, long double& rV1tV1, long double& rV1tV1All,
                                     const NCDataVector& rV2, const NCIntVector* pGroups, int iGroup) const;

protected:
    // Leaves the current share record (freeing the buffer when it was the
    // last owner) and takes a fresh private record with no buffer.
    void LeaveShare();
    // Frees the buffer of this sole owner of its record (back to the
    // record's storage block when it lies there).
    void FreeValues() noexcept;
    // Joins rLive's share in place of this vector's storage without taking a
    // lock, and gives back this vector's own record for the caller to
    // delete. Only for a vector that holds no values and that no other
    // thread can see yet, from a source that owns its share throughout the
    // call and that no thread changes meanwhile: the count then only grows
    // while others may look at it, and every owner that decides under the
    // lock (the last one to leave, a write unlinking) counts the source too,
    // so none of them can take itself for the last.
    ShareRecord* JoinLiveShare(const NCDataVector& rLive) noexcept;
    // When other vectors own this vector's share too, leaves it under its
    // lock, takes pEmpty (the record of a vector without values, which the
    // caller counts this vector into) and gives true; the only owner of its
    // share changes nothing and gives false.
    bool LeaveSharedFor(ShareRecord* pEmpty) noexcept;
    // Leaves this vector's share as its destruction would and joins rLive's,
    // the join without a lock; nothing when both share already. Only for a
    // vector no other thread can see meanwhile (a row of a matrix that is
    // the only owner of its row array, while it changes), from a source as
    // for JoinLiveShare.
    void RejoinLiveShare(const NCDataVector& rLive) noexcept;
    // Splits shared storage before a write.
    void UnlinkIfShared()
    {
        if (mpShare->miCount.load() > 1)
            ForceUnlink();
    }

    int miNumValues = 0;
    FloatType* mpValues = nullptr;
    ShareRecord* mpShare = nullptr;
    int miNumMisVal = 0;
    int miCapacity = 0;
};

// Binds an operand and a result vector for one elementwise product or
// quotient: NCVecOpResultProxy<float>(a, &r) * b writes a .* b into r.
template <typename FloatType>
class NCVecOpResultProxy
{
public:
    NCVecOpResultProxy(const NCDataVector<FloatType>& rOperand, NCDataVector<FloatType>* pResult);

    NCDataVector<FloatType> operator*(const NCDataVector<FloatType>& rVec) const;
    NCDataVector<FloatType> operator/(const NCDataVector<FloatType>& rVec) const;

private:
    const NCDataVector<FloatType>& mrOperand;
    NCDataVector<FloatType>* mpResult;
};

extern template class NCDataVector<float>;
extern template class NCDataVector<double>;
extern template class NCVecOpResultProxy<float>;
extern template class NCVecOpResultProxy<double>;
