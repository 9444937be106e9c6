/*
 * Writes and reads a directory of numbered items inside a larger binary stream. The writer puts
 * out a zeroed head, notes the put position whenever an item is started, and fills in the head on
 * closing, once the offsets are known. The reader takes in the whole head, checks it against the
 * table size and the stream position, and then serves items by seeking to their stored offsets.
 * Both sides keep a reference or pointer to the caller's stream without owning it, so the stream
 * must outlive their use of it.
 */
#include "dvstream/StreamDirectory.h"

#include <cstring>
#include <istream>
#include <limits>
#include <memory>
#include <ostream>

#include "dvstream/BinaryIO.h"
#include "dvstream/LazyWritePatchSink.h"
#include "utl/Exception.h"
#include "utl/Precondition.h"

namespace
{
// Written into each new head, and also the highest version that Open accepts.
constexpr std::uint16_t kDirVersion = 2;

// Stricter than FailOrBad: eofbit alone already gives false, so GetInput serves nothing from a
// stream that has hit its end.
bool NoStateBits(const std::ios& s)
{
    return s.rdstate() == std::ios_base::goodbit;
}

bool FailOrBad(const std::ios& s)
{
    return (s.rdstate() & (std::ios_base::failbit | std::ios_base::badbit)) != 0;
}

// An absolute stream position from a stored offset; -1 when it cannot be one.
std::streamoff ToStreamOff(std::uint64_t n)
{
    // With a 64-bit streamoff, a plain cast would turn a stored offset of 2^63 or more into a
    // negative position.
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::streamoff>::max()))
        return -1;
    return static_cast<std::streamoff>(n);
}

// The get position as the buffer reports it, without touching the stream's state.
std::streamoff BufferGetPos(std::istream& is)
{
    // tellg builds a sentry, which sets failbit on a stream that already has eofbit; the seekg in
    // InputStreamDirectory::Close would then do nothing.
    std::streambuf* sb = is.rdbuf();
    return sb ? static_cast<std::streamoff>(sb->pubseekoff(0, std::ios_base::cur, std::ios_base::in)) : -1;
}

// The explicit template argument at the calls fixes the width: a conditional of an id and 0 is an
// int, yet two bytes must go out. memcpy is used because p need not be aligned for T: with three
// items the 8-byte offsets start at byte 10 of the block.
template <class T>
void PutLE(char*& p, T value)
{
    std::memcpy(p, &value, sizeof(T));
    p += sizeof(T);
}
} // namespace

// ---- OutputStreamDirectory -----------------------------------------------------

OutputStreamDirectory::OutputStreamDirectory(std::ostream& os, std::uint16_t nNumItems)
    : mrStream(os), mnNumItems(nNumItems)
{
    // The id and offset tables have 80 fixed slots, so a larger capacity would index past them.
    DV_PRECONDITION(mnNumItems <= MaxDirSizeE::MAX_DIR_SIZE);
    const std::uint16_t nVersion = kDirVersion;
    WriteBytes("zA", 2, os);
    WriteTwoBytes(&nVersion, 1, os);
    mHeadPos = static_cast<std::streamoff>(os.tellp());
    // Capacity, the capacity again in place of the used count, zeroed tables
    // and end offset: filled in by Close.
    mnUsedItems = mnNumItems;
    // Moves the stream over the tables, so that items start behind the complete head: with three
    // items that is 2 + 2 + 4 + 30 + 8 = 46 bytes.
    WriteTables(os);
    const std::uint64_t nEnd = 0;
    WriteEightBytes(&nEnd, 1, os);
    mnUsedItems = 0;
}

OutputStreamDirectory::~OutputStreamDirectory()
{
    // An exception leaving a destructor would end the program, so one thrown by Close is turned
    // into badbit on the stream.
    try {
        Close();
    } catch (...) {
        mrStream.setstate(std::ios_base::badbit);
    }
}

std::ostream& OutputStreamDirectory::GetOutput(std::uint16_t nID)
{
    DV_PRECONDITION_MSG(!mbClosed, "!mbClosed");
    const std::streamoff pos = static_cast<std::streamoff>(mrStream.tellp());
    const auto nPos = static_cast<std::uint64_t>(pos);
    std::uint16_t nUsed = mnUsedItems;
    // A new slot is taken only when the position has moved since the last item began. If item 1
    // started at 100 and got no bytes, GetOutput(2) finds 100 again, so slot 0 now holds id 2 and
    // item 1 is not listed.
    if (nUsed == 0 || mOffsets[nUsed - 1] != nPos)
        ++nUsed;
    // Otherwise the last item received no bytes and its slot is reused.
    DV_PRECONDITION_MSG(nUsed <= mnNumItems, "mnUsedItems <= mnNumItems");
    const std::size_t slot = nUsed - 1u;
    // The comparison is with the slot before, not with an id being replaced: after id 2 with data
    // and an empty id 5, id 3 is accepted.
    DV_PRECONDITION_MSG(slot == 0 || mIDs[slot - 1] < nID, "item ids are given in strictly ascending order");
    mnUsedItems = nUsed;
    mIDs[slot] = nID;
    mOffsets[slot] = nPos;
    return mrStream;
}

void OutputStreamDirectory::Close()
{
    if (mbClosed)
        return;
    // Set before the work, so that the destructor does not try again after a Close that threw.
    mbClosed = true;
    const std::streamoff end = static_cast<std::streamoff>(mrStream.tellp());
    if (end < 0 || mHeadPos < 0) {
        // The stream failed earlier: the head cannot be completed.
        mrStream.setstate(std::ios_base::badbit);
        return;
    }
    const auto nEnd = static_cast<std::uint64_t>(end);
    if (mnUsedItems > 0 && mOffsets[mnUsedItems - 1] == nEnd)
        --mnUsedItems; // the last item is empty

    if (auto* pSink = dynamic_cast<LazyWritePatchSink*>(mrStream.rdbuf())) {
        // Two counts (4), ids (2N), offsets (8N) and the end offset (8), in the same layout as the
        // seeking path below writes. The sink gets the block together with its position, so the
        // put position is not moved here.
        const std::size_t nBytes = 10u * mnNumItems + 12u;
        auto pBlock = std::make_unique<char[]>(nBytes);
        std::memset(pBlock.get(), 0, nBytes);
        char* p = pBlock.get();
        PutLE<std::uint16_t>(p, mnNumItems);
        PutLE<std::uint16_t>(p, mnUsedItems);
        for (std::size_t i = 0; i < mnNumItems; ++i)
            PutLE<std::uint16_t>(p, i < mnUsedItems ? mIDs[i] : 0);
        for (std::size_t i = 0; i < mnNumItems; ++i)
            PutLE<std::uint64_t>(p, i < mnUsedItems ? mOffsets[i] : 0);
        PutLE<std::uint64_t>(p, nEnd);
        pSink->AddLazyWriteItem(static_cast<std::uint64_t>(mHeadPos), std::move(pBlock),
                                static_cast<std::int64_t>(nBytes));
        return;
    }

    // Overwrites the placeholder with exactly as many bytes, since the capacity has not changed,
    // then goes back to the end so that later data does not land on the items.
    mrStream.seekp(mHeadPos);
    WriteDirectory(mrStream);
    WriteEightBytes(&nEnd, 1, mrStream);
    mrStream.seekp(end);
}

void OutputStreamDirectory::WriteDirectory(std::ostream& os)
{
    SortOffsets();
    WriteTables(os);
}

void OutputStreamDirectory::WriteTables(std::ostream& os) const
{
    WriteTwoBytes(&mnNumItems, 1, os);
    WriteTwoBytes(&mnUsedItems, 1, os);
    std::array<std::uint16_t, MaxDirSizeE::MAX_DIR_SIZE> ids{};
    std::array<std::uint64_t, MaxDirSizeE::MAX_DIR_SIZE> offsets{};
    // Unused slots are written as zeros.
    const std::size_t nUsed = std::min<std::size_t>(mnUsedItems, mnNumItems);
    for (std::size_t i = 0; i < nUsed; ++i) {
        ids[i] = mIDs[i];
        offsets[i] = mOffsets[i];
    }
    WriteTwoBytes(ids.data(), mnNumItems, os);
    WriteEightBytes(offsets.data(), mnNumItems, os);
}

// Checks that the used ids ascend; no entry is moved.
void OutputStreamDirectory::SortOffsets() const
{
    for (std::size_t i = 1; i < mnUsedItems && i < mnNumItems; ++i)
        DV_PRECONDITION_MSG(mIDs[i - 1] < mIDs[i], "item ids are given in strictly ascending order");
}

// ---- InputStreamDirectory ------------------------------------------------------

InputStreamDirectory::InputStreamDirectory(std::istream& is)
{
    // The result is dropped here, so callers ask IsOpen.
    Open(is);
}

bool InputStreamDirectory::CheckMagicString(std::istream& is)
{
    char magic[2] = {0, 0};
    if (!ReadBytes(magic, 2, is))
        return false;
    if (magic[0] == 'z' && magic[1] == 'A')
        return ReadTwoBytes(&mnVersion, 1, is);
    if (magic[0] == 'x' && magic[1] == 'A') {
        mnVersion = 1;
        return true;
    }
    return false;
}

bool InputStreamDirectory::ReadOffsetIDVector(std::istream& is)
{
    std::uint16_t nNumItems = 0;
    ReadTwoBytes(&nNumItems, 1, is);
    ReadTwoBytes(&mnUsedItems, 1, is);
    if (FailOrBad(is))
        return false;
    // The tables hold 80 entries; a larger head is not one this format makes.
    if (nNumItems > MaxDirSizeE::MAX_DIR_SIZE || mnUsedItems > nNumItems)
        return false;
    // The counts must be checked before this point, because the reads below fill fixed arrays of
    // 80 entries.
    ReadTwoBytes(mIDs.data(), nNumItems, is);
    if (mnVersion == 1) {
        std::array<std::uint32_t, MaxDirSizeE::MAX_DIR_SIZE> offsets{};
        std::uint32_t nEnd = 0;
        ReadFourBytes(offsets.data(), nNumItems, is);
        ReadFourBytes(&nEnd, 1, is);
        for (std::size_t i = 0; i < nNumItems; ++i)
            mOffsets[i] = offsets[i];
        mEndOffset = nEnd;
    } else {
        ReadEightBytes(mOffsets.data(), nNumItems, is);
        ReadEightBytes(&mEndOffset, 1, is);
    }
    if (FailOrBad(is))
        return false;
    // Items lie between the head and the end offset: a head that points
    // elsewhere (back into itself or before it) is damaged, and reading it
    // would go round in circles.
    const std::streamoff headEnd = BufferGetPos(is);
    // Without a position the range check is impossible, and the head is accepted as read.
    if (headEnd < 0)
        return true;
    const auto nHeadEnd = static_cast<std::uint64_t>(headEnd);
    if (mEndOffset < nHeadEnd)
        return false;
    // An offset equal to the end offset passes. A version 2 head with two slots at position 0 ends
    // at 36, so with an end offset of 90 the offsets 36 to 90 are accepted and 35 is refused.
    for (std::size_t i = 0; i < mnUsedItems; ++i)
        if (mOffsets[i] < nHeadEnd || mOffsets[i] > mEndOffset)
            return false;
    return true;
}

bool InputStreamDirectory::Open(std::istream& is)
{
    DV_PRECONDITION_MSG(!mbOpen, "!mbOpen");
    mnUsedItems = 0;
    if (!NoStateBits(is) || !CheckMagicString(is)) {
        is.setstate(std::ios_base::badbit);
        return false;
    }
    // Thrown before mpStream and mbOpen are set, so the directory stays closed.
    if (mnVersion > kDirVersion)
        throw Exception(ExceptionMessage("The file was written with a newer version of the "
                                         "software and can not be read by this version."));
    if (!ReadOffsetIDVector(is)) {
        mnUsedItems = 0;
        is.setstate(std::ios_base::badbit);
        return false;
    }
    mpStream = &is;
    mbOpen = true;
    return true;
}

std::istream* InputStreamDirectory::GetInput(std::uint16_t nID)
{
    if (!mbOpen || !NoStateBits(*mpStream))
        return nullptr;
    std::size_t i = 0;
    while (i < mnUsedItems && mIDs[i] != nID)
        ++i;
    if (i == mnUsedItems)
        return nullptr;
    const std::streamoff target = ToStreamOff(mOffsets[i]);
    if (target < 0) {
        mpStream->setstate(std::ios_base::badbit);
        return nullptr;
    }
    // No seek is needed when the previous read stopped exactly where this item starts.
    if (static_cast<std::streamoff>(mpStream->tellg()) == target)
        return mpStream;
    mpStream->seekg(target);
    if (FailOrBad(*mpStream)) {
        mpStream->setstate(std::ios_base::badbit);
        return nullptr;
    }
    return mpStream;
}

void InputStreamDirectory::Close()
{
    if (!mbOpen)
        return;
    // seekg clears eofbit, so a last item read up to the end of the file does not stop the move.
    // It does nothing after failbit or badbit, so a failed read stays visible to the caller.
    const std::streamoff end = ToStreamOff(mEndOffset);
    if (end < 0)
        mpStream->setstate(std::ios_base::badbit);
    else if (BufferGetPos(*mpStream) != end)
        mpStream->seekg(end);
    mpStream = nullptr;
    mbOpen = false;
}
