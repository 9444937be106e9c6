// Stream directories: the data of one object grouped into numbered items, with
// a head that records where each item starts and where the group ends.
//
// Version 2 ("zA", the only one written), little-endian:
//   "zA" | u16 2 | u16 capacity N | u16 used U | N x u16 id | N x u64 offset | u64 end
// followed by the items. Offsets are absolute positions on the stream. The
// older version 1 ("xA", read only) has no version field and 4-byte offsets.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <ios>

struct MaxDirSizeE
{
    enum : std::uint16_t
    {
        MAX_DIR_SIZE = 80
    };
};

class OutputStreamDirectory
{
public:
    // Writes a placeholder head for nNumItems items (at most 80) at the
    // current put position.
    OutputStreamDirectory(std::ostream& os, std::uint16_t nNumItems);
    // Closes the directory when it is still open.
    ~OutputStreamDirectory();

    OutputStreamDirectory(const OutputStreamDirectory&) = delete;
    OutputStreamDirectory& operator=(const OutputStreamDirectory&) = delete;

    // Starts item nID at the current position and returns the stream to write
    // it to. Ids must ascend strictly; an item that receives no bytes before
    // the next GetOutput or Close is not listed.
    std::ostream& GetOutput(std::uint16_t nID);

    // Completes the head (patched in place, or handed to a lazy-write buffer)
    // and leaves the stream after the items. A second call does nothing.
    void Close();

    // Writes capacity, used count, the ids and the offsets at the current
    // position (the head without the version and the end offset).
    void WriteDirectory(std::ostream& os);

    std::uint16_t GetNumItems() const { return mnNumItems; }
    std::uint16_t GetUsedItems() const { return mnUsedItems; }

private:
    void SortOffsets() const;
    void WriteTables(std::ostream& os) const;

    std::ostream& mrStream;
    std::streamoff mHeadPos = -1;
    std::uint16_t mnNumItems = 0;
    std::uint16_t mnUsedItems = 0;
    std::array<std::uint16_t, MaxDirSizeE::MAX_DIR_SIZE> mIDs{};
    std::array<std::uint64_t, MaxDirSizeE::MAX_DIR_SIZE> mOffsets{};
    bool mbClosed = false;
};

class InputStreamDirectory
{
public:
    // A closed directory; open it with Open.
    InputStreamDirectory() = default;
    // Opens the directory at the current get position. A directory of a newer
    // version throws Exception; any other failure leaves the directory closed
    // and adds badbit to the stream.
    explicit InputStreamDirectory(std::istream& is);

    InputStreamDirectory(const InputStreamDirectory&) = delete;
    InputStreamDirectory& operator=(const InputStreamDirectory&) = delete;

    // Reads the head at the current position; true when the directory is
    // usable. A stored capacity above 80, a used count above the capacity, or
    // (on a seekable stream) an item or end offset outside the span from the
    // end of the head to the end offset is treated as a damaged head.
    bool Open(std::istream& is);

    // The stream positioned at the start of item nID, or null when the
    // directory is not open, the stream has any state bit set, the item is
    // absent or it cannot be reached.
    std::istream* GetInput(std::uint16_t nID);

    // Positions the stream just after the directory's items and closes. Does
    // nothing when not open. Not called by the destructor: callers close the
    // directory (usually with a scope guard) when they are done.
    void Close();

    bool IsOpen() const { return mbOpen; }
    std::uint16_t GetVersion() const { return mnVersion; }
    std::uint16_t GetUsedItems() const { return mnUsedItems; }
    std::uint64_t GetEndOffset() const { return mEndOffset; }

private:
    bool CheckMagicString(std::istream& is);
    bool ReadOffsetIDVector(std::istream& is);

    std::istream* mpStream = nullptr;
    std::uint16_t mnVersion = 1;
    std::uint16_t mnUsedItems = 0;
    std::array<std::uint16_t, MaxDirSizeE::MAX_DIR_SIZE> mIDs{};
    std::array<std::uint64_t, MaxDirSizeE::MAX_DIR_SIZE> mOffsets{};
    std::uint64_t mEndOffset = 0;
    bool mbOpen = false;
};
