/*
 * Keeps one byte per block number and a cursor on the lowest number open for allocation.
 * GetFirstFreeBlock hands out the cursor's number and moves the cursor on, and RecordFlag later
 * stores the block's flag, pulling the cursor back when a lower block is freed. Storage grows in
 * DoResize, and bytes above the highest number stay 0.
 */
#include "dvstream/BlockMap.h"

#include "utl/Precondition.h"

#include <algorithm>

UsedBlockList::UsedBlockList()
{
    Reset();
}

void UsedBlockList::Reset()
{
    mBytes.assign(1, 0);
    mnCapacity = 0;
    mnHighest = 0;
    mnCursor = 1;
    DoResize(100);
}

void UsedBlockList::Reset(std::vector<std::uint8_t> bytes)
{
    DV_PRECONDITION(!bytes.empty() && bytes.size() - 1 <= kMaxBlockNumber);
    mBytes = std::move(bytes);
    mBytes[0] = 0;
    mnCapacity = mnHighest = static_cast<std::uint32_t>(mBytes.size() - 1);
    mnCursor = 1;
    while (mnCursor <= mnHighest && mBytes[mnCursor] != 0)
        ++mnCursor;
}

void UsedBlockList::DoResize(std::uint32_t n)
{
    // Doubling up to 10000 and then adding 10000 keeps growth rare: 110 becomes 220, while a fresh
    // map's 0 doubles to 0, so the request for 100 gives 110.
    std::uint64_t newCapacity = mnCapacity <= 10000 ? std::uint64_t(mnCapacity) * 2 : std::uint64_t(mnCapacity) + 10000;
    if (newCapacity < n)
        newCapacity = std::uint64_t(n) + 10;
    newCapacity = std::min<std::uint64_t>(newCapacity, kMaxBlockNumber);
    if (newCapacity <= mnCapacity)
        return;
    // Bytes above highest are 0 by the map's invariant; resize keeps 0..highest
    // and zero-fills the rest.
    mBytes.resize(mnHighest + 1);
    mBytes.resize(static_cast<std::size_t>(newCapacity) + 1, 0);
    mnCapacity = static_cast<std::uint32_t>(newCapacity);
}

std::uint32_t UsedBlockList::FindNextFree()
{
    ++mnCursor;
    while (mnCursor <= mnHighest && mBytes[mnCursor] != 0)
        ++mnCursor;
    return mnCursor;
}

std::uint32_t UsedBlockList::GetFirstFreeBlock()
{
    const std::uint32_t n = mnCursor;
    if (n == 0 || n > kMaxBlockNumber)
        return 0;
    if (n > mnHighest) {
        if (n > mnCapacity)
            DoResize(n);
        mnHighest = n;
    }
    FindNextFree();
    DV_PRECONDITION_MSG(!mBytes[n], "!pList[iRetVal]");
    return n;
}

void UsedBlockList::RecordFlag(std::uint32_t n, std::uint8_t flag)
{
    DV_PRECONDITION(n > 0 && n <= kMaxBlockNumber);
    if (n > mnCapacity)
        DoResize(n);
    if (n > mnHighest)
        mnHighest = n;
    mBytes[n] = flag;
    // Freeing block 3 with the cursor at 7 makes 3 the next one handed out; marking the cursor's
    // own block used moves the cursor on.
    if (n < mnCursor && flag == 0)
        mnCursor = n;
    else if (n == mnCursor && flag != 0)
        FindNextFree();
}

std::uint32_t UsedBlockList::CountUsed() const
{
    std::uint32_t count = 0;
    for (std::uint32_t i = 1; i <= mnHighest; ++i)
        count += mBytes[i] != 0;
    return count;
}
