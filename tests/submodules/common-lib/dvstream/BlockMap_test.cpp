#include "dvstream/BlockMap.h"
#include "BlockFileTestUtil.h"
#include "dvstream/BlockFile.h"
#include "dvstream/CompoundFile.h"
#include "dvstream/EntryStream.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

using namespace blockfile_test;

namespace
{
TEST(UsedBlockList, AllocatesLowestFreeFirstAndGrows)
{
    UsedBlockList map;
    EXPECT_EQ(map.GetCapacity(), 110u);
    for (std::uint32_t i = 1; i <= 6; ++i) {
        const std::uint32_t n = map.GetFirstFreeBlock();
        EXPECT_EQ(n, i);
        map.RecordFlag(n, 1);
    }
    map.RecordFlag(5, 0);
    map.RecordFlag(2, 0);
    for (std::uint32_t expected : {2u, 5u, 7u}) {
        const std::uint32_t n = map.GetFirstFreeBlock();
        EXPECT_EQ(n, expected);
        map.RecordFlag(n, 1);
    }
    EXPECT_EQ(map.CountUsed(), 7u);

    UsedBlockList grow;
    for (std::uint32_t i = 1; i <= 111; ++i)
        grow.RecordFlag(grow.GetFirstFreeBlock(), 1);
    EXPECT_EQ(grow.GetCapacity(), 220u);
    grow.RecordFlag(5000, 1);
    EXPECT_EQ(grow.GetCapacity(), 5010u);
    EXPECT_EQ(grow.GetHighest(), 5000u);
    EXPECT_EQ(grow.GetFirstFreeBlock(), 112u);
}

TEST(UsedBlockList, AdoptsStoredBytes)
{
    UsedBlockList map;
    map.Reset(std::vector<std::uint8_t>{0, 1, 1, 0, 1});
    EXPECT_EQ(map.GetHighest(), 4u);
    EXPECT_EQ(map.GetCursor(), 3u);
    EXPECT_EQ(map.GetFirstFreeBlock(), 3u);
    map.RecordFlag(3, 1);
    EXPECT_EQ(map.GetFirstFreeBlock(), 5u);
}

TEST(BlockMapEntry, StoresMapOfTwoThousandBlocksInThreeBlocks)
{
    TempFolder tmp;
    const std::string path = tmp.File("m.kdp");
    {
        BlockFile bf;
        ASSERT_EQ(bf.Open(path, DvStreamE::ReadWrite), DvStreamE::Success);
        ASSERT_TRUE(bf.CreateNewDirEntry("A"));
        // Blocks up to 1997; the map's own three blocks then take 1998..2000.
        DataBlock b;
        while (bf.GetBlockMap().GetHighest() < 1997) {
            ASSERT_TRUE(bf.GetFreeDataBlock(&b));
            ASSERT_EQ(bf.WriteDataBlock(b), DvStreamE::Success);
        }
        ASSERT_EQ(bf.Close(), DvStreamE::Success);
    }
    const std::string bytes = ReadFile(path);
    ASSERT_EQ(bytes.size(), 2000u * 1024);
    BlockFile bf;
    ASSERT_EQ(bf.Open(path, DvStreamE::ReadOnly), DvStreamE::Success);
    const DirEntry* map = bf.FindFileName("dorvane_block_file_free_list");
    ASSERT_TRUE(map);
    EXPECT_EQ(map->nSize, 2020u);
    EXPECT_EQ(map->nFirstBlock, 1998u);
    EXPECT_EQ(Le32(bytes, 1997 * 1024 + 15), 1999u);
    EXPECT_EQ(Le32(bytes, 1998 * 1024 + 15), 2000u);
    EXPECT_EQ(Le32(bytes, 1999 * 1024 + 15), 0u);
    EXPECT_EQ(Le32(bytes, 1997 * 1024 + 21 + 16), 2000u);
    // Payload: 983 map bytes in the first block, 1003 in the second, 35 in the third.
    EXPECT_EQ(bytes[1997 * 1024 + 21 + 20], 0);          // byte 0
    EXPECT_EQ(bytes[1997 * 1024 + 21 + 21], 1);          // block 1
    EXPECT_EQ(bytes[1999 * 1024 + 21 + 2020 - 2006], 1); // block 2000, the map's own
    EXPECT_EQ(bytes[1999 * 1024 + 21 + 2021 - 2006], 0); // nothing written past N + 20
}

TEST(BlockMapEntry, ReopenedFileAllocatesExactlyTheFreeBlocks)
{
    TempFolder tmp;
    const std::string path = tmp.File("m.kdp");
    {
        CompoundFile cf;
        ASSERT_EQ(cf.Open(path, DvStreamE::ReadWrite), DvStreamE::Success);
        for (const char* name : {"A", "B", "C"}) {
            auto s = cf.GetIOStream(name, "wb");
            const std::string data = Pattern(1, 3000);
            s->write(data.data(), 3000);
        }
        ASSERT_TRUE(cf.DeleteCFFile("B"));
        ASSERT_EQ(cf.Close(), DvStreamE::Success);
    }
    std::vector<std::uint32_t> freeInHeaders;
    const std::string bytes = ReadFile(path);
    for (std::uint32_t n = 1; n <= bytes.size() / 1024; ++n)
        if (bytes[(n - 1) * 1024 + 4] == 0)
            freeInHeaders.push_back(n);
    ASSERT_FALSE(freeInHeaders.empty());

    // Both with the stored map and with a map rebuilt from the headers.
    for (bool stale : {false, true}) {
        SCOPED_TRACE(stale);
        std::string copy = bytes;
        if (stale)
            copy[19 + 257] ^= 1; // change a directory byte: the digest no longer matches
        WriteFile(path, copy);
        BlockFile bf;
        ASSERT_EQ(bf.Open(path, DvStreamE::ReadWrite), DvStreamE::Success);
        for (std::uint32_t expected : freeInHeaders) {
            DataBlock b;
            ASSERT_TRUE(bf.GetFreeDataBlock(&b));
            EXPECT_EQ(b.nBlockNumber, expected);
        }
        DataBlock b;
        ASSERT_TRUE(bf.GetFreeDataBlock(&b));
        EXPECT_EQ(b.nBlockNumber, bytes.size() / 1024 + 1);
    }
}

// A stored map that cannot be right for the file is not adopted, although
// its digest matches: it would hand out blocks in use. The map is built from
// the block headers, and every directory block counts as in use whatever
// its header says; the first block handed out lies beyond the file.
TEST(BlockMapEntry, StoredMapThatCannotBeRightIsRebuilt)
{
    // The map's payload starts in block 10: the digest, N, then a byte per block.
    const std::size_t map = BlockAt(10) + 21;
    struct Case
    {
        const char* what;
        std::function<void(std::string&)> damage;
    } cases[] = {
        // Block 10 (the map's own) would be handed out first.
        {"N one below the file's block count", [&](std::string& b) { Put32(b, map + 16, 9); }},
        {"directory block 8 and data block 2 marked free",
         [&](std::string& b) {
             b[map + 20 + 8] = 0;
             b[map + 20 + 2] = 0;
         }},
        {"directory block 8 free in its header, map stale",
         [&](std::string& b) {
             b[BlockAt(8) + 4] = 0;
             b[map] ^= 1; // the stored digest no longer matches
         }},
    };
    const std::string reference = ReadFile(DataPath("blockfile_v2.kdp"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = reference;
        c.damage(bytes);
        TempFolder tmp;
        BlockFile bf;
        ASSERT_EQ(bf.Open(WriteCopy(tmp, "map.kdp", bytes), DvStreamE::ReadWrite), DvStreamE::Success);
        EXPECT_EQ(bf.GetBlockMap().GetHighest(), 10u);
        EXPECT_EQ(bf.GetNumUsedBlocks(), 10u);
        DataBlock b;
        ASSERT_TRUE(bf.GetFreeDataBlock(&b));
        EXPECT_EQ(b.nBlockNumber, 11u);
    }
}
} // namespace
