// In-memory map of the blocks of a compound file: one byte per block number,
// 0 for free, otherwise in use. Blocks are handed out lowest number first.
#pragma once

#include <cstdint>
#include <vector>

class UsedBlockList
{
public:
    // Highest block number a file may hold: block numbers are signed 32-bit
    // in memory.
    static constexpr std::uint32_t kMaxBlockNumber = 0x7FFFFFFFU;

    UsedBlockList();

    // Empty map with room for 110 blocks.
    void Reset();
    // Adopts the bytes for block numbers 0..N (bytes.size() == N + 1).
    void Reset(std::vector<std::uint8_t> bytes);

    // Grows the map so that it holds block n.
    void DoResize(std::uint32_t n);
    // Moves the cursor to the next free block number above it.
    std::uint32_t FindNextFree();
    // The block number the next allocation takes, now counted as handed out
    // (its byte is still 0 until the caller records it). 0 when the file
    // cannot hold another block.
    std::uint32_t GetFirstFreeBlock();
    // Records the in-use flag of block n (n > 0).
    void RecordFlag(std::uint32_t n, std::uint8_t flag);

    bool IsUsed(std::uint32_t n) const { return n <= mnHighest && mBytes[n] != 0; }
    std::uint32_t GetCapacity() const { return mnCapacity; }
    std::uint32_t GetHighest() const { return mnHighest; }
    std::uint32_t GetCursor() const { return mnCursor; }
    // Number of blocks 1..highest in use.
    std::uint32_t CountUsed() const;
    // The bytes for block numbers 0..highest.
    const std::uint8_t* Data() const { return mBytes.data(); }

private:
    std::vector<std::uint8_t> mBytes;
    std::uint32_t mnCapacity = 0;
    std::uint32_t mnHighest = 0;
    std::uint32_t mnCursor = 1;
};
