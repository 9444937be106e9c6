// Storage, copy-on-write sharing, sizing and bulk setters of NCDataVector.
#include "nc/mat/DataVector.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

// Blocks are mapped on their own on Linux, but not under the address
// sanitizer, whose checks of bounds and leaks cover only what the allocator
// hands out.
#if defined(__SANITIZE_ADDRESS__)
#define KR_MAP_BLOCKS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The inner test stands in its own #if because a preprocessor without __has_feature could not
// parse the call, even behind a defined() in the same condition.
#define KR_MAP_BLOCKS 0
#endif
#endif
#if !defined(KR_MAP_BLOCKS) && defined(__linux__)
// Reached only while nothing is decided, so a 0 set for the sanitizer wins over the Linux default.
#define KR_MAP_BLOCKS 1
#endif
#if !defined(KR_MAP_BLOCKS)
#define KR_MAP_BLOCKS 0
#endif

#if KR_MAP_BLOCKS
#include <sys/mman.h>
#endif

#include "dvstream/BinaryIO.h"
#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamDirectory.h"
#include "dvstream/StreamRecord.h"
#include "nc/mat/ReallocationPolicy.h"
#include "nc/util/MissingValue.h"

using NCMissing::kMisInt;

namespace
{
// The cell count is formed in size_t: an iCapacity at the top of the int range plus the unused
// cell 0 would overflow an int.
template <typename FloatType>
FloatType* NewBuffer(int iCapacity)
{
    // Cells 0..iCapacity; value-initialised so that no cell is indeterminate.
    return new FloatType[static_cast<size_t>(iCapacity) + 1]();
}

// Both ends are included and 1-based; iFrom > iTo counts nothing. Exact comparison is enough
// because the missing value is a small integer, which float and double both hold exactly.
template <typename FloatType>
int CountMissing(const FloatType* p, int iFrom, int iTo)
{
    int n = 0;
    for (int i = iFrom; i <= iTo; ++i)
        n += (p[i] == static_cast<FloatType>(kMisInt)) ? 1 : 0;
    return n;
}
} // namespace

// ---- storage blocks -------------------------------------------------------------------

namespace
{
// Per thread, so that a matrix being built on one thread does not hand its block's records to
// vectors made on another. Null means that new vectors allocate their records alone.
thread_local NCStorageBlock* tlpRecordSource = nullptr;
thread_local bool tlbRecordsLater = false;
// Rounded up to a multiple of 16, so that record i starts at i * kRecordBytes and stays aligned: a
// record of 56 bytes would take (56 + 15) / 16 * 16 = 64.
constexpr size_t kRecordBytes = (sizeof(NCShareRecord) + 15) / 16 * 16;
// Room for the NCStorageBlock object itself at the front of its allocation; Create checks at
// compile time that it fits.
constexpr size_t kHeaderBytes = 64;
} // namespace

namespace
{
// A block of kMappedBytes or more is mapped on its own at a boundary of that
// size, its whole huge pages marked for the system's transparent huge pages
// (where it offers them): first touching a fresh block then costs one page
// fault per 2 MiB in place of one per 4 KiB. Whether a block is mapped
// follows from its size alone.
constexpr size_t kMappedBytes = size_t{1} << 21;

// The layout is header, then all records, then all buffers. Freeing computes the size again from
// the stored counts, so Create and the freeing methods must go on using this one formula.
size_t BlockBytes(int nRecords, int nBuffers, size_t bufferBytes)
{
    return kHeaderBytes + static_cast<size_t>(nRecords) * kRecordBytes + static_cast<size_t>(nBuffers) * bufferBytes;
}

#if KR_MAP_BLOCKS
// Lets Create decide on mapping in plain code; where it is false, bMapped is false for every
// block.
constexpr bool kMapping = true;

// Rounds up to whole 4 KiB pages: 2,100,000 bytes become 513 pages, 2,101,248 bytes. FreeBlock
// must arrive at the same length, or part of the mapping would stay behind.
size_t MappedLength(size_t bytes)
{
    return (bytes + 4095) / 4096 * 4096;
}

// A fresh zero mapping for a block of that many bytes; throws
// std::bad_alloc when the system refuses it.
char* MapBlock(size_t bytes)
{
    const size_t length = MappedLength(bytes);
    // mmap promises only page alignment, so 2 MiB more than needed is reserved; some boundary of
    // that size then lies within the surplus, and what is left over on either side is given back.
    void* p = ::mmap(nullptr, length + kMappedBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    const auto base = reinterpret_cast<std::uintptr_t>(p);
    // Rounds the address up to the next 2 MiB boundary. With base 1 MiB past a boundary, start is
    // 1 MiB further on: 1 MiB is cut off in front and the other 1 MiB of the surplus behind.
    const std::uintptr_t start = (base + kMappedBytes - 1) / kMappedBytes * kMappedBytes;
    // The front part can be empty, and munmap refuses a length of 0. The part behind needs no such
    // test, since start is less than 2 MiB past base.
    if (start > base)
        ::munmap(p, start - base);
    ::munmap(reinterpret_cast<void*>(start + length), base + kMappedBytes - start);
    ::madvise(reinterpret_cast<void*>(start), length / kMappedBytes * kMappedBytes, MADV_HUGEPAGE);
    // The result of madvise is not looked at: it is only a hint, and the mapping works with
    // ordinary pages too. Its length is rounded down, so a tail shorter than 2 MiB is not marked.
    return reinterpret_cast<char*>(start);
}
#else
constexpr bool kMapping = false;
#endif

// Frees the storage of a block of total bytes, as Create made it.
void FreeBlock(void* p, [[maybe_unused]] size_t total, [[maybe_unused]] bool bMapped) noexcept
{
#if KR_MAP_BLOCKS
    // Storage must go back the way it came: a mapping by munmap with its rounded length, anything
    // else by the operator delete that matches the 64-byte aligned new in Create.
    if (bMapped) {
        ::munmap(p, MappedLength(total));
        return;
    }
#endif
    ::operator delete(p, std::align_val_t(64));
}
} // namespace

// Makes header, records and buffers in one allocation. The records are raw memory at first;
// RecordAt constructs each when it is handed out. Throws std::bad_alloc when there is no memory,
// before anything needs undoing.
NCStorageBlock* NCStorageBlock::Create(int nRecords, int nBuffers, size_t bufferBytes, bool bZero, bool bMayMap)
{
    // A buffer size that is a multiple of 16 keeps every buffer on a 16-byte boundary, as the
    // header and the records before them are multiples of 16 as well.
    DV_PRECONDITION(nRecords >= 0 && nBuffers >= 0 && bufferBytes % 16 == 0);
    static_assert(sizeof(NCStorageBlock) <= kHeaderBytes && alignof(NCShareRecord) <= 16);
    const size_t recordBytes = static_cast<size_t>(nRecords) * kRecordBytes;
    const size_t total = BlockBytes(nRecords, nBuffers, bufferBytes);
    const bool bMapped = kMapping && bMayMap && total >= kMappedBytes;
    char* p = nullptr;
#if KR_MAP_BLOCKS
    if (bMapped)
        p = MapBlock(total);
#endif
    if (!bMapped)
        p = static_cast<char*>(::operator new(total, std::align_val_t(64)));
    NCStorageBlock* pBlock = ::new (p) NCStorageBlock;
    pBlock->mpRecords = p + kHeaderBytes;
    pBlock->mpBuffers = pBlock->mpRecords + recordBytes;
    pBlock->mBufferBytes = bufferBytes;
    pBlock->miRecords = nRecords;
    pBlock->miBuffers = nBuffers;
    if (!bMapped && bZero) // a fresh mapping is zero
        std::memset(pBlock->mpBuffers, 0, static_cast<size_t>(nBuffers) * bufferBytes);
    // A mapped block reports zero buffers even when the caller did not ask for them, which lets
    // the caller skip clearing them.
    pBlock->mbZero = bMapped || bZero;
    pBlock->mbMapped = bMapped;
    // Every record and buffer is owned until given back; the block is freed
    // when the count returns to 0.
    pBlock->mllOwners.store(static_cast<long long>(nRecords) + nBuffers);
    // A block with neither records nor buffers starts at a count of 0, so no release can ever free
    // it; only Discard does.
    return pBlock;
}

// The counter is not atomic, so one thread at a time may take records this way.
NCShareRecord* NCStorageBlock::NextRecord()
{
    DV_PRECONDITION(miNextRecord < miRecords);
    return RecordAt(miNextRecord++);
}

// Constructs the record in place with a count of 1. It does not advance miNextRecord, so a maker
// must not mix it with NextRecord, and a second call for the same i would construct over a live
// record.
NCShareRecord* NCStorageBlock::RecordAt(int i) noexcept
{
    auto* pRecord = ::new (mpRecords + static_cast<size_t>(i) * kRecordBytes) NCShareRecord;
    // This link sends the record back to the block in DeleteRecord, and lets FreeValues ask
    // whether a buffer lies here.
    pRecord->mpBlock = this;
    return pRecord;
}

// Frees at once without looking at the owner count, which still stands at its full starting value.
// No record has been constructed yet, so there is none to destroy.
void NCStorageBlock::Discard() noexcept
{
    DV_PRECONDITION(miNextRecord == 0);
    const size_t total = BlockBytes(miRecords, miBuffers, mBufferBytes);
    const bool bMapped = mbMapped; // read before the destructor ends the block's lifetime
    this->~NCStorageBlock();
    FreeBlock(this, total, bMapped);
}

bool NCStorageBlock::HoldsBuffer(const void* p) const
{
    // Compared as integers, because ordering pointers into different allocations is unspecified in
    // C++. With 3 buffers of 64 bytes at address 4096, addresses 4096 to 4287 belong to the block.
    // Null gives false.
    const auto u = reinterpret_cast<std::uintptr_t>(p);
    const auto first = reinterpret_cast<std::uintptr_t>(mpBuffers);
    return u >= first && u < first + static_cast<std::uintptr_t>(miBuffers) * mBufferBytes;
}

void NCStorageBlock::ReleaseRecord(NCShareRecord* pRecord) noexcept
{
    // Destroyed before the release: giving back the last share frees the memory the record lies
    // in.
    pRecord->~NCShareRecord();
    Release();
}

void NCStorageBlock::ReleaseBuffer() noexcept
{
    Release();
}

void NCStorageBlock::ReleaseMany(long long n) noexcept
{
    if (n <= 0)
        return;
    // fetch_sub returns the count from before, so exactly one caller finds its own n there and
    // frees the block. From 5 owners, giving back 2 sees 5 and does nothing; giving back the other
    // 3 sees 3 and frees.
    if (mllOwners.fetch_sub(n) == n) {
        const size_t total = BlockBytes(miRecords, miBuffers, mBufferBytes);
        const bool bMapped = mbMapped; // read before the destructor ends the block's lifetime
        this->~NCStorageBlock();
        FreeBlock(this, total, bMapped);
    }
}

void NCStorageBlock::Release() noexcept
{
    ReleaseMany(1);
}

// Keeps the former source and flag for the destructor, so sources can be nested. They must end in
// reverse order, on the thread that made them.
NCStorageBlock::RecordSource::RecordSource(NCStorageBlock* pBlock)
    : mpPrevious(tlpRecordSource), mbPreviousLater(tlbRecordsLater)
{
    tlpRecordSource = pBlock;
    // Reset so that a plain source nested inside a RecordsLater one does hand out records.
    tlbRecordsLater = false;
}

NCStorageBlock::RecordSource::RecordSource(NCStorageBlock* pBlock, RecordsLater) : RecordSource(pBlock)
{
    // Set only after the delegated constructor has saved the outer flag, which would otherwise be
    // lost.
    tlbRecordsLater = true;
}

NCStorageBlock::RecordSource::~RecordSource()
{
    tlpRecordSource = mpPrevious;
    tlbRecordsLater = mbPreviousLater;
}

// A block that has run out is no error: with 3 records left, three new vectors take them and a
// fourth gets a record allocated alone, whose mpBlock is null.
NCShareRecord* NCStorageBlock::NewRecord()
{
    NCStorageBlock* pSource = tlpRecordSource;
    if (pSource != nullptr && tlbRecordsLater)
        return nullptr;
    if (pSource != nullptr && pSource->miNextRecord < pSource->miRecords)
        return pSource->NextRecord();
    return new NCShareRecord;
}

// ---- construction and sharing -------------------------------------------------------

template <typename FloatType>
NCDataVector<FloatType>::NCDataVector() : mpShare(NCStorageBlock::NewRecord())
{}

template <typename FloatType>
NCDataVector<FloatType>::NCDataVector(int iNum) : NCDataVector(iNum, MisVal)
{}

template <typename FloatType>
NCDataVector<FloatType>::NCDataVector(int iNum, FloatType value) : NCDataVector()
{
    // The delegated constructor has completed: on a throw the destructor
    // releases what was made.
    InsertValues(1, iNum, value);
}

template <typename FloatType>
NCDataVector<FloatType>::NCDataVector(int iNum, Unfilled) : NCDataVector()
{
    DV_PRECONDITION(iNum >= 0);
    if (iNum == 0)
        return;
    // Position iNum + 1, where a value would be appended, is computed in int elsewhere and must
    // not overflow; UnInitialisedInsert has the same limit.
    if (iNum == std::numeric_limits<int>::max())
        throw std::bad_array_new_length();
    const int iCapacity = ReallocationPolicy::GetNewSize(0, iNum);
    mpValues = new FloatType[static_cast<size_t>(iCapacity) + 1];
    mpValues[0] = 0;
    // Clears only the spare cells: for 10 values in a capacity of 12, cells 11 and 12. Cells 1 to
    // iNum stay untouched, and miNumMisVal stays 0 until the caller sets it.
    std::fill(mpValues + iNum + 1, mpValues + iCapacity + 1, FloatType{0});
    miNumValues = iNum;
    miCapacity = iCapacity;
}

template <typename FloatType>
NCDataVector<FloatType>::NCDataVector(const NCDataVector& rOther) : UStreamBase()
{
    // Held until the new owner is counted, so that no other owner can free the buffer or split off
    // between the reading of the fields and the count.
    std::lock_guard<std::mutex> lock(rOther.mpShare->mMutex);
    mpShare = rOther.mpShare;
    mpValues = rOther.mpValues;
    miNumValues = rOther.miNumValues;
    miCapacity = rOther.miCapacity;
    miNumMisVal = rOther.miNumMisVal;
    mpShare->miCount.fetch_add(1);
}

template <typename FloatType>
NCDataVector<FloatType>& NCDataVector<FloatType>::operator=(const NCDataVector& rOther)
{
    // Covers self-assignment and vectors that already share. It is also required: JoinShare would
    // otherwise lock the same mutex twice.
    if (mpShare == rOther.mpShare)
        return *this;
    // FreeValues finds the storage block through mpShare, so JoinShare has to call it before it
    // puts the other record there; the fields are copied only after that.
    NCContainerDetail::JoinShare(
        mpShare, rOther.mpShare, [this]() { FreeValues(); },
        [this, &rOther]() {
            mpValues = rOther.mpValues;
            miNumValues = rOther.miNumValues;
            miCapacity = rOther.miCapacity;
            miNumMisVal = rOther.miNumMisVal;
        });
    return *this;
}

template <typename FloatType>
NCDataVector<FloatType>::~NCDataVector()
{
    // (no record: the vector of a block made on a team whose making failed,
    // or a row whose storage its matrix gave back already)
    if (mpShare != nullptr)
        NCContainerDetail::LeaveShareForGood(mpShare, [this]() { FreeValues(); });
}

template <typename FloatType>
void NCDataVector<FloatType>::ForceUnlink()
{
    ShareRecord* pOld = mpShare;
    // A private buffer without the lock, as a write tests it: no other owner
    // can join the record meanwhile (a matrix's rank-one update makes each of
    // its rows private so, where the lock took about a quarter of the time of
    // an update of 10,000 rows of 3 columns).
    if (pOld->miCount.load() == 1)
        return;
    std::unique_lock<std::mutex> lock(pOld->mMutex);
    // Tested again under the lock, as the other owners may have left since the first test; the
    // buffer is then private already and needs no copy.
    if (pOld->miCount.load() == 1)
        return;
    std::unique_ptr<FloatType[]> pNew;
    if (miNumValues > 0) {
        pNew.reset(NewBuffer<FloatType>(miNumValues));
        std::copy_n(mpValues + 1, miNumValues, pNew.get() + 1);
    }
    // Made before the count changes: if this allocation throws, the vector still owns its share
    // and the count is still right.
    std::unique_ptr<ShareRecord> pRecord(new ShareRecord);
    // Comes after the copy. Once the count falls to 1, the remaining owner may write to the old
    // buffer in place without taking the lock. After the unlock pOld is not touched, as that owner
    // may delete it.
    pOld->miCount.fetch_sub(1);
    lock.unlock();
    mpValues = pNew.release();
    miCapacity = miNumValues > 0 ? miNumValues : 0;
    mpShare = pRecord.release();
}

// ForceUnlink without allocations, for a caller that has record and buffer ready. On false both
// still belong to the caller. Size and missing count stay as they are, since the values do.
template <typename FloatType>
bool NCDataVector<FloatType>::UnlinkInto(NCShareRecord* pRecord, FloatType* pBuffer)
{
    ShareRecord* pOld = mpShare;
    std::unique_lock<std::mutex> lock(pOld->mMutex);
    if (pOld->miCount.load() == 1)
        return false;
    std::copy_n(mpValues + 1, miNumValues, pBuffer + 1);
    pOld->miCount.fetch_sub(1);
    lock.unlock();
    mpValues = pBuffer;
    miCapacity = miNumValues;
    mpShare = pRecord;
    return true;
}

template <typename FloatType>
void NCDataVector<FloatType>::FreeValues() noexcept
{
    // A record in a block does not prove that the buffer lies there too: Reserve, for one,
    // replaces the buffer by one of its own and keeps the record. So the address decides. A null
    // buffer falls through to delete[], which ignores it.
    NCStorageBlock* pBlock = mpShare->mpBlock;
    if (pBlock != nullptr && pBlock->HoldsBuffer(mpValues))
        pBlock->ReleaseBuffer();
    else
        delete[] mpValues;
}

template <typename FloatType>
void NCDataVector<FloatType>::LeaveShare()
{
    std::unique_lock<std::mutex> lock(mpShare->mMutex);
    // The last owner keeps its record for reuse and frees only the buffer; otherwise a new record
    // is made first, so that a throw changes nothing.
    if (mpShare->miCount.load() == 1) {
        FreeValues();
    } else {
        std::unique_ptr<ShareRecord> pRecord(new ShareRecord);
        mpShare->miCount.fetch_sub(1);
        lock.unlock();
        mpShare = pRecord.release();
    }
    // The size and the missing count are left stale here, so each caller must set both.
    mpValues = nullptr;
    miCapacity = 0;
}

// The old mpValues is overwritten, not freed, so this vector must not even hold an empty buffer
// with spare capacity.
template <typename FloatType>
NCShareRecord* NCDataVector<FloatType>::JoinLiveShare(const NCDataVector& rLive) noexcept
{
    rLive.mpShare->miCount.fetch_add(1);
    ShareRecord* pOwn = mpShare;
    mpShare = rLive.mpShare;
    mpValues = rLive.mpValues;
    miNumValues = rLive.miNumValues;
    miCapacity = rLive.miCapacity;
    miNumMisVal = rLive.miNumMisVal;
    return pOwn;
}

template <typename FloatType>
bool NCDataVector<FloatType>::LeaveSharedFor(ShareRecord* pEmpty) noexcept
{
    // Test and decrement happen under one lock, so two owners leaving together cannot both see a
    // count of 2 and leave the buffer without an owner.
    std::unique_lock<std::mutex> lock(mpShare->mMutex);
    if (mpShare->miCount.load() < 2)
        return false;
    mpShare->miCount.fetch_sub(1);
    lock.unlock();
    mpShare = pEmpty;
    mpValues = nullptr;
    miNumValues = 0;
    miCapacity = 0;
    miNumMisVal = 0;
    return true;
}

template <typename FloatType>
void NCDataVector<FloatType>::RejoinLiveShare(const NCDataVector& rLive) noexcept
{
    if (mpShare == rLive.mpShare)
        return;
    rLive.mpShare->miCount.fetch_add(1);
    // The old share is left while mpShare still points to it, because FreeValues reads the block
    // from there.
    NCContainerDetail::LeaveShareForGood(mpShare, [this]() { FreeValues(); });
    mpShare = rLive.mpShare;
    mpValues = rLive.mpValues;
    miNumValues = rLive.miNumValues;
    miCapacity = rLive.miCapacity;
    miNumMisVal = rLive.miNumMisVal;
}

template <typename FloatType>
void NCDataVector<FloatType>::Clear()
{
    LeaveShare();
    miNumValues = 0;
    miNumMisVal = 0;
}

template <typename FloatType>
int NCDataVector<FloatType>::RecountMisVal() noexcept
{
    miNumMisVal = miNumValues > 0 ? CountMissing(mpValues, 1, miNumValues) : 0;
    return miNumMisVal;
}

// ---- sizing -------------------------------------------------------------------------------

template <typename FloatType>
void NCDataVector<FloatType>::SetSize(int iNum)
{
    // Returns without touching the values, so a call with the present size does not reset them to
    // -99.
    if (iNum == miNumValues)
        return;
    DV_PRECONDITION(iNum >= 0);
    UnlinkIfShared();
    const int iNewCapacity = ReallocationPolicy::GetNewSize(miCapacity, iNum);
    if (iNewCapacity != miCapacity) {
        // The old values are not needed, so they are freed before the new buffer is made; should
        // that allocation throw, an empty, valid vector remains.
        Clear();
        mpValues = NewBuffer<FloatType>(iNewCapacity);
        miCapacity = iNewCapacity;
    }
    miNumValues = iNum;
    if (iNum > 0)
        std::fill_n(mpValues + 1, iNum, MisVal);
    miNumMisVal = iNum;
}

template <typename FloatType>
void NCDataVector<FloatType>::Resize(int iNum, FloatType value)
{
    if (iNum == miNumValues)
        return;
    // Shrinking a private vector keeps its capacity. Growing appends copies of value, which
    // InsertValues counts when it is the missing value.
    if (iNum < miNumValues)
        RemoveValues(iNum + 1, miNumValues - iNum);
    else
        InsertValues(miNumValues + 1, iNum - miNumValues, value);
}

template <typename FloatType>
void NCDataVector<FloatType>::Reserve(int iNum)
{
    if (miCapacity >= iNum)
        return;
    UnlinkIfShared();
    // Allocated before the old buffer is freed, so that a throw leaves the values intact.
    FloatType* pNew = NewBuffer<FloatType>(iNum);
    if (miNumValues > 0)
        std::copy_n(mpValues + 1, miNumValues, pNew + 1);
    FreeValues();
    mpValues = pNew;
    miCapacity = iNum;
}

// ---- insertion and removal ----------------------------------------------------------------

template <typename FloatType>
void NCDataVector<FloatType>::UnInitialisedInsert(int iPos, int iNum)
{
    DV_PRECONDITION(iNum >= 0);
    DV_PRECONDITION(iPos > 0 && iPos <= miNumValues + 1);
    // Summed in long long, as two large int sizes could overflow before the check.
    const long long llNeeded = static_cast<long long>(miNumValues) + iNum;
    if (llNeeded >= std::numeric_limits<int>::max())
        throw std::bad_array_new_length();
    const int iNewCapacity = ReallocationPolicy::GetNewSize(miCapacity, static_cast<int>(llNeeded));
    if (iNewCapacity != miCapacity && IsShared()) {
        // A shared buffer that grows is copied once, straight into the new
        // one (the share keeps it unchanged meanwhile).
        std::unique_ptr<FloatType[]> pNew(NewBuffer<FloatType>(iNewCapacity));
        if (miNumValues > 0) {
            std::copy(mpValues + 1, mpValues + iPos, pNew.get() + 1);
            std::copy(mpValues + iPos, mpValues + miNumValues + 1, pNew.get() + iPos + iNum);
        }
        LeaveShare();
        mpValues = pNew.release();
        miNumValues += iNum;
        miCapacity = iNewCapacity;
        return;
    }
    UnlinkIfShared();
    // miCapacity is read anew here, since unlinking may have cut it to the size. With 6 values in
    // a shared buffer of 10, the unlinked buffer holds 6, so the comparison fails and a buffer of
    // iNewCapacity is made.
    if (iNewCapacity == miCapacity) {
        // Source and target overlap, so the copy runs from the end. With 4 values, iPos 2 and iNum
        // 2, cells 2 to 4 move to 4 to 6. When appending there is nothing to move.
        if (iPos <= miNumValues)
            std::copy_backward(mpValues + iPos, mpValues + miNumValues + 1, mpValues + miNumValues + 1 + iNum);
    } else {
        FloatType* pNew = NewBuffer<FloatType>(iNewCapacity);
        if (miNumValues > 0) {
            std::copy(mpValues + 1, mpValues + iPos, pNew + 1);
            std::copy(mpValues + iPos, mpValues + miNumValues + 1, pNew + iPos + iNum);
        }
        FreeValues();
        mpValues = pNew;
    }
    miNumValues += iNum;
    miCapacity = iNewCapacity;
}

template <typename FloatType>
void NCDataVector<FloatType>::InsertValues(int iPos, int iNum, FloatType value)
{
    if (iNum == 0)
        return;
    UnlinkIfShared();
    DV_PRECONDITION(iPos > 0);
    DV_PRECONDITION(iNum > -1);
    // A position past the end appends: with 3 values, iPos 10 becomes 4.
    iPos = std::min(iPos, miNumValues + 1);
    UnInitialisedInsert(iPos, iNum);
    std::fill_n(mpValues + iPos, iNum, value);
    if (IsMissing(value))
        miNumMisVal += iNum;
}

template <typename FloatType>
void NCDataVector<FloatType>::InsertValues(int iPos, const NCDataVector& rVector)
{
    if (rVector.Size() == 0)
        return;
    // A share of the source keeps its values as they are at the call, also
    // when it is this vector or shares its buffer.
    const NCDataVector src(rVector);
    // When a vector is inserted into itself, src counts as a second owner, so this gives the
    // vector a buffer of its own and leaves the old values to src.
    UnlinkIfShared();
    iPos = std::min(iPos, miNumValues + 1);
    DV_PRECONDITION(iPos > 0);
    UnInitialisedInsert(iPos, src.miNumValues);
    std::copy_n(src.mpValues + 1, src.miNumValues, mpValues + iPos);
    miNumMisVal += src.miNumMisVal;
}

template <typename FloatType>
void NCDataVector<FloatType>::push_back(FloatType value)
{
    // The new cell starts as a counted -99; the write through operator() then lowers the count by
    // 1 for a present value and leaves it for a missing one.
    InsertValues(miNumValues + 1, 1, MisVal);
    (*this)(miNumValues, value);
}

template <typename FloatType>
void NCDataVector<FloatType>::RemoveValues(int iPos, int iNum)
{
    if (iNum == 0)
        return;
    UnlinkIfShared();
    DV_PRECONDITION(iPos > 0);
    DV_PRECONDITION(iNum > 0);
    DV_PRECONDITION(iPos + iNum - 1 <= miNumValues);
    // Counted before the later values move down over the removed cells.
    if (miNumMisVal > 0)
        miNumMisVal -= CountMissing(mpValues, iPos, iPos + iNum - 1);
    std::copy(mpValues + iPos + iNum, mpValues + miNumValues + 1, mpValues + iPos);
    miNumValues -= iNum;
}

template <typename FloatType>
void NCDataVector<FloatType>::Remove(const NCIntVector& rPositions)
{
    UnlinkIfShared();
    if (miNumValues == 0 || rPositions.Size() == 0)
        return;
    miNumValues = NCContainerDetail::PackUnlisted(mpValues, miNumValues, rPositions);
    // Removal cannot add a missing value, so a count of 0 needs no scan.
    if (miNumMisVal > 0)
        RecountMisVal();
}

template <typename FloatType>
void NCDataVector<FloatType>::Reduce(const NCIntVector& rPositions)
{
    const int m = rPositions.Size();
    // Collected in a new buffer, because the list may repeat positions or run in any order: from
    // 5, 6, 7 the list 3, 1, 3 gives 7, 5, 7. Until LeaveShare the vector is unchanged.
    std::unique_ptr<FloatType[]> pNew(m > 0 ? NewBuffer<FloatType>(m) : nullptr);
    for (int k = 1; k <= m; ++k) {
        const int p = rPositions[k];
        DV_PRECONDITION(p > 0 && p <= miNumValues);
        pNew[k] = mpValues[p];
    }
    const bool bHadMissing = miNumMisVal > 0;
    LeaveShare();
    mpValues = pNew.release();
    miNumValues = miCapacity = m;
    miNumMisVal = 0;
    if (bHadMissing)
        RecountMisVal();
}

template <typename FloatType>
void NCDataVector<FloatType>::SafeReduce(const NCIntVector& rPositions)
{
    const int m = rPositions.Size();
    std::unique_ptr<FloatType[]> pNew(m > 0 ? NewBuffer<FloatType>(m) : nullptr);
    for (int k = 1; k <= m; ++k) {
        const int p = rPositions[k];
        pNew[k] = (p >= 1 && p <= miNumValues) ? mpValues[p] : MisVal;
    }
    LeaveShare();
    mpValues = pNew.release();
    miNumValues = miCapacity = m;
    // Counted in every case, unlike in Reduce, since a position out of range brings in a missing
    // value even where there was none.
    RecountMisVal();
}

// ---- bulk setters ---------------------------------------------------------------------

template <typename FloatType>
NCDataVector<FloatType>& NCDataVector<FloatType>::SetRange(int ix, const FloatType* pValues, int iNum)
{
    UnlinkIfShared();
    for (int k = 0; k < iNum; ++k)
        (*this)(ix + k, pValues[k]);
    return *this;
}

template <typename FloatType>
NCDataVector<FloatType>& NCDataVector<FloatType>::SetRange(int ix, const NCDataVector& rSrcVector, int iSrcStart,
                                                           int iLength)
{
    DV_PRECONDITION(rSrcVector.Size() >= iSrcStart + iLength - 1);
    // Read through a share of the source: its values as they were at the call.
    const NCDataVector src(rSrcVector);
    // If the source is this vector, the first write splits it from src, so later reads still see
    // the old values: 1, 2, 3 with ix 2, iSrcStart 1 and iLength 2 becomes 1, 1, 2.
    for (int k = 0; k < iLength; ++k)
        (*this)(ix + k, src[iSrcStart + k]);
    return *this;
}

template <typename FloatType>
void NCDataVector<FloatType>::CopyZeroBasedVector(const FloatType* pValues, int iNum)
{
    DV_PRECONDITION(iNum >= 0);
    UnlinkIfShared();
    // A buffer that is large enough is reused and only the size changes; this skips the fill with
    // -99 that SetSize does.
    if (miCapacity >= iNum && (mpValues || iNum == 0))
        miNumValues = iNum;
    else
        SetSize(iNum);
    if (iNum > 0)
        std::copy_n(pValues, iNum, mpValues + 1);
    // Needed on both paths: the count still describes the old values or the fill of SetSize.
    RecountMisVal();
}

template <typename FloatType>
void NCDataVector<FloatType>::SetAllValues(FloatType value)
{
    UnlinkIfShared();
    if (miNumValues == 0)
        return;
    if (IsMissing(value)) {
        // Valid because the count is exact: if it equals the size, every cell already holds -99.
        if (miNumMisVal == miNumValues)
            return;
        std::fill_n(mpValues + 1, miNumValues, MisVal);
        miNumMisVal = miNumValues;
    } else {
        miNumMisVal = 0;
        std::fill_n(mpValues + 1, miNumValues, value);
    }
}

// ---- stream record ------------------------------------------------------------------------

template <typename FloatType>
bool NCDataVector<FloatType>::UStreamableWrite(std::ostream& os)
{
    return StreamRecord::WriteDirectory(os, 3, [&](OutputStreamDirectory& dir) {
        WriteToStreamDir(static_cast<std::int32_t>(miNumValues), dir, 0);
        WriteToStreamDir(static_cast<std::int32_t>(miNumMisVal), dir, 1);
        // An empty vector writes no third item, and the reader returns before it asks for one.
        // Cell 0 is not stored.
        if (miNumValues > 0)
            WriteArray(mpValues + 1, miNumValues, static_cast<int>(sizeof(FloatType)), dir.GetOutput(2));
    });
}

template <typename FloatType>
bool NCDataVector<FloatType>::UStreamableRead(std::istream& is)
{
    if (!UStreamableReadBases(is)) {
        // Cleared on each failing path, so a caller never sees the former values after a failed
        // read.
        Clear();
        return false;
    }
    // Versions 1 to 3 come only from project files of earlier releases,
    // which are converted before their vectors are read.
    const std::uint16_t nVersion = MyStreamableData.GetUStreamVersionNumber();
    if (nVersion >= 1 && nVersion <= 3)
        DV_PRECONDITION(!"The dkp should have been converted");
    Clear();
    if (nVersion != 4)
        return false;
    const bool bOk = StreamRecord::ReadDirectory(is, [&](InputStreamDirectory& dir) {
        std::int32_t n = 0, iMis = 0;
        // A negative count is refused here, before it can be used as a length.
        if (!ReadFromStreamDir(n, dir, 0, false) || !ReadFromStreamDir(iMis, dir, 1, false) || n < 0)
            return false;
        if (n == 0)
            return true;
        // The values are checked against what the stream holds before the
        // buffer is made.
        std::string raw;
        std::istream* pItem = dir.GetInput(2);
        if (!pItem || !NCContainerDetail::ReadRawElements(*pItem, n, static_cast<int>(sizeof(FloatType)), raw))
            return false;
        mpValues = NewBuffer<FloatType>(n);
        // Copies as many bytes as were read, so raw must hold exactly n elements to fit the
        // buffer.
        std::memcpy(mpValues + 1, raw.data(), raw.size());
        miNumValues = miCapacity = n;
        // The count is taken from the values, so that it is exact even when
        // the stored one is not.
        RecountMisVal();
        return true;
    });
    if (!bOk)
        Clear();
    return bOk;
}

// These match the extern template declarations in the header; the member definitions are visible
// only here, so another FloatType would need its own line in both places.
template class NCDataVector<float>;
template class NCDataVector<double>;

#undef KR_MAP_BLOCKS
