#include "dvstream/BlockFile.h"
#include "BlockFileTestUtil.h"
#include "dvstream/CompoundFile.h"
#include "dvstream/EntryStream.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <sstream>

using namespace blockfile_test;

namespace
{
std::string ReadEntry(CompoundFile& cf, const std::string& name)
{
    auto s = cf.GetIOStream(name, "rb");
    if (!s)
        return "<missing>";
    const std::string bytes = ReadAll(*s);
    if (s->bad())
        return "<bad>";
    return bytes;
}

std::vector<std::string> Names(CompoundFile& cf)
{
    std::vector<std::string> names;
    std::uint32_t pos = 0;
    for (const char* n = cf.GetFirstDirName(pos); n; n = cf.GetNextDirName(pos))
        names.push_back(n);
    return names;
}

void WriteEntry(CompoundFile& cf, const std::string& name, const std::string& bytes)
{
    auto s = cf.GetIOStream(name, "wb");
    ASSERT_TRUE(s);
    s->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    s->flush();
    ASSERT_TRUE(s->good());
}

const std::vector<std::string> kReferenceNames = {"Alpha", "Beta", "Gamma", "Delta \xc3\x9c",
                                                  "dorvane_block_file_free_list"};

// --- reading files written by the independent reference writer --------------

TEST(BlockFileFormat, ReadsReferenceFilesOfBothVersions)
{
    struct Case
    {
        const char* file;
        int version;
        bool hasMap;
    } cases[] = {{"blockfile_v2.kdp", 2, true}, {"blockfile_v1.kdp", 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        CompoundFile cf;
        ASSERT_EQ(cf.Open(DataPath(c.file), DvStreamE::ReadOnly), DvStreamE::Success);
        EXPECT_EQ(cf.GetBlockFile()->GetVersion(), c.version);
        auto names = Names(cf);
        auto expected = kReferenceNames;
        if (!c.hasMap)
            expected.pop_back();
        EXPECT_EQ(names, expected);
        for (const auto& e : ReferenceEntries())
            EXPECT_EQ(ReadEntry(cf, e.name), Pattern(e.seed, e.size)) << e.name;
        EXPECT_TRUE(cf.Exists("gAmMa"));
        EXPECT_EQ(ReadEntry(cf, "BETA"), Pattern(2, 1003));
        EXPECT_EQ(cf.GetNumUsedBlocks(), 0u); // read-only: no block map
        EXPECT_EQ(cf.Close(), DvStreamE::Success);
    }
}

// A marker "Block" with the number 0 is a version up to 2 and so read, in the
// current layout (only version 1 has the older one); whatever is written
// back carries version 2.
TEST(BlockFileFormat, MarkerOfVersionZeroIsReadInTheCurrentLayout)
{
    TempFolder tmp;
    const std::string path = tmp.File("v0.kdp");
    std::string bytes = ReadFile(DataPath("blockfile_v2.kdp"));
    bytes[13] = '0';            // block 1: "Block   0"
    bytes[7 * 1024 + 13] = '0'; // directory block 8 likewise
    WriteFile(path, bytes);
    for (const auto mode : {DvStreamE::ReadOnly, DvStreamE::ReadWrite}) {
        SCOPED_TRACE(mode);
        CompoundFile cf;
        ASSERT_EQ(cf.Open(path, mode), DvStreamE::Success);
        EXPECT_EQ(cf.GetBlockFile()->GetVersion(), 0);
        EXPECT_EQ(Names(cf), kReferenceNames);
        for (const auto& e : ReferenceEntries())
            EXPECT_EQ(ReadEntry(cf, e.name), Pattern(e.seed, e.size)) << e.name;
        if (mode == DvStreamE::ReadWrite)
            WriteEntry(cf, "Written", "abc");
        EXPECT_EQ(cf.Close(), DvStreamE::Success);
    }
    bytes = ReadFile(path);
    EXPECT_EQ(bytes.substr(5, 10), std::string("Block   2\0", 10));
    EXPECT_EQ(bytes.substr(7 * 1024 + 5, 10), std::string("Block   2\0", 10));
    CompoundFile cf;
    ASSERT_EQ(cf.Open(path, DvStreamE::ReadOnly), DvStreamE::Success);
    EXPECT_EQ(ReadEntry(cf, "Written"), "abc");
    EXPECT_EQ(ReadEntry(cf, "Gamma"), Pattern(3, 2500));
}

TEST(BlockFileFormat, AdoptsStoredMapWhenDigestMatches)
{
    TempFolder tmp;
    const std::string path = tmp.File("p.kdp");
    WriteFile(path, ReadFile(DataPath("blockfile_v2.kdp")));
    BlockFile bf;
    ASSERT_EQ(bf.Open(path, DvStreamE::ReadWrite), DvStreamE::Success);
    // The stored map names blocks 1..10 in use, and the file has 10 blocks.
    EXPECT_EQ(bf.GetBlockMap().GetHighest(), 10u);
    EXPECT_EQ(bf.GetNumUsedBlocks(), 10u);
    std::uint8_t digest[16];
    bf.GetDirEntrysMD5Digest(digest);
    const std::string bytes = ReadFile(path);
    const DirEntry* map = bf.FindFileName("dorvane_block_file_free_list");
    ASSERT_TRUE(map);
    EXPECT_EQ(map->nSize, 30u);
    EXPECT_EQ(0, std::memcmp(digest, bytes.data() + (map->nFirstBlock - 1) * 1024 + 21, 16));
    // Allocation continues above the highest block.
    auto block = bf.GetFreeDataBlock();
    ASSERT_TRUE(block);
    EXPECT_EQ(block->nBlockNumber, 11u);
}

TEST(BlockFileFormat, StaleMapIsRebuiltFromBlockHeaders)
{
    TempFolder tmp;
    const std::string path = tmp.File("p.kdp");
    std::string bytes = ReadFile(DataPath("blockfile_v2.kdp"));
    // Free block 6 in its header (as if deleted after the map was written)
    // and change a directory byte, which makes the stored digest stale.
    bytes[5 * 1024 + 4] = 0;
    bytes[19 + 257 + 1] = 'X'; // a created-time character of slot 0
    WriteFile(path, bytes);
    BlockFile bf;
    ASSERT_EQ(bf.Open(path, DvStreamE::ReadWrite), DvStreamE::Success);
    EXPECT_EQ(bf.GetNumUsedBlocks(), 9u);
    auto block = bf.GetFreeDataBlock();
    ASSERT_TRUE(block);
    EXPECT_EQ(block->nBlockNumber, 6u);
}

TEST(BlockFileFormat, VersionOneDirectoryIsWrittenBackInVersionTwoLayout)
{
    TempFolder tmp;
    const std::string path = tmp.File("v1.kdp");
    WriteFile(path, ReadFile(DataPath("blockfile_v1.kdp")));
    {
        CompoundFile cf;
        ASSERT_EQ(cf.Open(path, DvStreamE::ReadWrite), DvStreamE::Success);
        WriteEntry(cf, "Epsilon", "new");
        EXPECT_EQ(cf.Close(), DvStreamE::Success);
    }
    const std::string bytes = ReadFile(path);
    EXPECT_EQ(bytes.substr(5, 10), std::string("Block   2\0", 10));
    EXPECT_EQ(bytes.substr(982, 15), std::string("DvCompoundFile\0", 15));
    EXPECT_EQ(Le64(bytes, 19 + 2 * 321 + 313), 2500u); // Gamma's size, now 8 bytes wide
    // A data block read from the version-1 file keeps its marker.
    EXPECT_EQ(bytes.substr(1024 + 5, 10), std::string("BlockFile\0", 10));

    CompoundFile cf;
    ASSERT_EQ(cf.Open(path, DvStreamE::ReadOnly), DvStreamE::Success);
    for (const auto& e : ReferenceEntries())
        if (e.name != "Delta \xc3\x9c") {
            EXPECT_EQ(ReadEntry(cf, e.name), Pattern(e.seed, e.size)) << e.name;
        }
    EXPECT_EQ(ReadEntry(cf, "Epsilon"), "new");
}

// --- writing ------------------------------------------------------------------

TEST(BlockFileFormat, WrittenFileHasTheDocumentedLayoutAndReopensTheSame)
{
    TempFolder tmp;
    const std::string path = tmp.File("new.kdp");
    const std::string big = Pattern(9, 1003);
    {
        CompoundFile cf;
        ASSERT_EQ(cf.Open(path, DvStreamE::ReadWrite), DvStreamE::Success);
        WriteEntry(cf, "First", big);
        WriteEntry(cf, "Empty", "");
        WriteEntry(cf, "Third", "abc");
        WriteEntry(cf, "Fourth", Pattern(3, 5000));
        EXPECT_EQ(cf.Close(), DvStreamE::Success);
    }
    const std::string bytes = ReadFile(path);
    ASSERT_EQ(bytes.size() % 1024, 0u);
    const std::size_t blocks = bytes.size() / 1024;
    for (std::size_t n = 1; n <= blocks; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(Le32(bytes, (n - 1) * 1024), n);
        EXPECT_EQ(bytes.substr((n - 1) * 1024 + 5, 10), std::string("Block   2\0", 10));
    }
    // Block 1: first directory block, its magic, three slots.
    EXPECT_EQ(bytes[4], 1);
    EXPECT_EQ(bytes.substr(982, 15), std::string("DvCompoundFile\0", 15));
    EXPECT_EQ(std::string(bytes.data() + 19), "First");
    EXPECT_EQ(Le64(bytes, 19 + 313), 1003u);
    const std::uint32_t first = Le32(bytes, 19 + 309);
    EXPECT_EQ(first, 2u);
    // "First": 1003 bytes fill block 2, a second empty block follows.
    const std::size_t b2 = (first - 1) * 1024;
    EXPECT_EQ(Le32(bytes, b2 + 19) & 0xFFFF, 1003u);
    EXPECT_EQ(bytes.substr(b2 + 21, 1003), big);
    const std::uint32_t second = Le32(bytes, b2 + 15);
    ASSERT_NE(second, 0u);
    EXPECT_EQ(Le32(bytes, (second - 1) * 1024 + 15), 0u);
    EXPECT_EQ(Le32(bytes, (second - 1) * 1024 + 19) & 0xFFFF, 0u);
    // The asctime texts end in a newline inside their 26-byte field.
    const std::string created(bytes.data() + 19 + 257);
    EXPECT_EQ(created.size(), 25u);
    EXPECT_EQ(created.back(), '\n');

    // The directory's second block holds the rest and the block map entry,
    // whose size is N + 20 and whose digest matches the directory.
    BlockFile bf;
    ASSERT_EQ(bf.Open(path, DvStreamE::ReadWrite), DvStreamE::Success);
    const DirEntry* map = bf.FindFileName("dorvane_block_file_free_list");
    ASSERT_TRUE(map);
    EXPECT_EQ(map->nSize, blocks + 20);
    EXPECT_EQ(Le32(bytes, (map->nFirstBlock - 1) * 1024 + 21 + 16), blocks);
    std::uint8_t digest[16];
    bf.GetDirEntrysMD5Digest(digest);
    EXPECT_EQ(0, std::memcmp(digest, bytes.data() + (map->nFirstBlock - 1) * 1024 + 21, 16));
    EXPECT_EQ(bf.GetNumUsedBlocks(), blocks);
    bf.Close();

    CompoundFile cf;
    ASSERT_EQ(cf.Open(path, DvStreamE::ReadOnly), DvStreamE::Success);
    EXPECT_EQ(Names(cf),
              (std::vector<std::string>{"First", "Empty", "Third", "Fourth", "dorvane_block_file_free_list"}));
    EXPECT_EQ(ReadEntry(cf, "First"), big);
    EXPECT_EQ(ReadEntry(cf, "Empty"), "");
    EXPECT_EQ(ReadEntry(cf, "Third"), "abc");
    EXPECT_EQ(ReadEntry(cf, "Fourth"), Pattern(3, 5000));
}

TEST(BlockFileFormat, FirstEntryOfEmptyFileTakesBlocksOneAndTwo)
{
    // On a stream every block write lands at once (a file opened by path
    // keeps its writes until they are committed), so the layout is seen as
    // it is written.
    auto ss = std::make_shared<std::stringstream>(std::ios::in | std::ios::out | std::ios::binary);
    BlockFile bf;
    ASSERT_EQ(bf.Open(ss), DvStreamE::Success);
    EXPECT_EQ(bf.GetNumDirEntrys(), 0u);
    DirEntry* e = bf.CreateNewDirEntry("One");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->nFirstBlock, 2u);
    EXPECT_EQ(bf.GetDirBlocks().front()->nBlockNumber, 1u);
    // Block 2 is written; position 1 holds a free filler until the flush.
    std::string bytes = ss->str();
    ASSERT_EQ(bytes.size(), 2048u);
    EXPECT_EQ(Le32(bytes, 0), 1u);
    EXPECT_EQ(bytes[4], 0);
    EXPECT_EQ(bytes.substr(5, 10), std::string("Block   2\0", 10));
    EXPECT_EQ(bytes.substr(15, 1009), std::string(1009, '\0'));
    bf.Flush(false);
    bytes = ss->str();
    EXPECT_EQ(bytes[4], 1);
    EXPECT_EQ(bytes.substr(982, 15), std::string("DvCompoundFile\0", 15));
}

TEST(BlockFileFormat, NewEntryGoesIntoLastDirectoryBlockWithAFreeSlot)
{
    TempFolder tmp;
    BlockFile bf;
    ASSERT_EQ(bf.Open(tmp.File("d.kdp"), DvStreamE::ReadWrite), DvStreamE::Success);
    for (int i = 0; i < 9; ++i)
        ASSERT_TRUE(bf.CreateNewDirEntry('E' + std::to_string(i)));
    ASSERT_EQ(bf.GetDirBlocks().size(), 3u);
    ASSERT_TRUE(bf.DeleteCFFile("E0")); // free slot in the first block
    ASSERT_TRUE(bf.DeleteCFFile("E7")); // and in the third
    DirEntry* e = bf.CreateNewDirEntry("New");
    ASSERT_TRUE(e);
    EXPECT_EQ(bf.FindDirBlockOf(e), bf.GetDirBlocks()[2]);
    EXPECT_EQ(e, &bf.GetDirBlocks()[2]->aEntries[1]);
    // A deleted slot keeps its name but is no longer found or listed.
    EXPECT_STREQ(bf.GetDirBlocks()[0]->aEntries[0].szName, "E0");
    EXPECT_EQ(bf.FindFileName("E0"), nullptr);
    EXPECT_EQ(bf.GetNumDirEntrys(), 8u);
    // A full directory gets a new block at the lowest free number, linked from the last.
    ASSERT_TRUE(bf.CreateNewDirEntry("Fill0")); // takes the first block's free slot
    const std::uint32_t lowestFree = bf.GetBlockMap().GetCursor();
    DirEntry* f = bf.CreateNewDirEntry("Next");
    ASSERT_TRUE(f);
    ASSERT_EQ(bf.GetDirBlocks().size(), 4u);
    EXPECT_EQ(bf.GetDirBlocks()[3]->nBlockNumber, lowestFree);
    EXPECT_EQ(bf.GetDirBlocks()[2]->nNext, lowestFree);
}

// Which files and names take a new entry. A file that has failed keeps its
// status and a read-only one fails (status 1); a name longer than the
// 256 bytes of the slot takes nothing. No refused entry changes the
// directory.
TEST(BlockFileEntries, FilesAndNamesThatTakeANewEntry)
{
    struct Case
    {
        const char* what;
        DvStreamE::OpenMode mode;
        std::function<void(BlockFile&)> prepare;
        std::string name;
        bool created;
        DvStreamE::Status status;
    };
    const auto nothing = [](BlockFile&) {};
    const Case cases[] = {
        {"read-only file", DvStreamE::ReadOnly, nothing, "X", false, DvStreamE::Failure},
        {"file failed by a read beyond its end", DvStreamE::ReadWrite,
         [](BlockFile& bf) {
             DataBlock b;
             EXPECT_EQ(bf.ReadDataBlock(99, b), DvStreamE::BeyondEnd);
         },
         "X", false, DvStreamE::BeyondEnd},
        {"failed file", DvStreamE::ReadWrite,
         [](BlockFile& bf) {
             DirBlock d;
             EXPECT_EQ(bf.ReadDirBlock(0, d), DvStreamE::Failure);
         },
         "X", false, DvStreamE::Failure},
        {"name of 300 bytes", DvStreamE::ReadWrite, nothing, std::string(300, 'n'), false, DvStreamE::Success},
        {"name of 257 bytes", DvStreamE::ReadWrite, nothing, std::string(257, 'n'), false, DvStreamE::Success},
        {"name of 256 bytes", DvStreamE::ReadWrite, nothing, std::string(256, 'n'), true, DvStreamE::Success},
        {"empty name", DvStreamE::ReadWrite, nothing, "", true, DvStreamE::Success},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder tmp;
        const std::string path = tmp.File("p.kdp");
        WriteFile(path, ReadFile(DataPath("blockfile_v2.kdp")));
        BlockFile bf;
        ASSERT_EQ(bf.Open(path, c.mode), DvStreamE::Success);
        c.prepare(bf);
        std::uint8_t before[16], after[16];
        bf.GetDirEntrysMD5Digest(before);
        DirEntry* e = bf.CreateNewDirEntry(c.name);
        EXPECT_EQ(e != nullptr, c.created);
        EXPECT_EQ(bf.GetStatus(), c.status);
        bf.GetDirEntrysMD5Digest(after);
        if (!c.created) {
            EXPECT_EQ(std::memcmp(before, after, 16), 0);
            EXPECT_EQ(bf.GetNumDirEntrys(), 5u);
            continue;
        }
        ASSERT_TRUE(e);
        EXPECT_EQ(std::string(e->szName), c.name);
        EXPECT_EQ(bf.FindFileName(c.name), e);
        EXPECT_EQ(bf.Close(), DvStreamE::Success);
        // The entry is in the file, listed under its name, and empty.
        CompoundFile cf;
        ASSERT_EQ(cf.Open(path, DvStreamE::ReadOnly), DvStreamE::Success);
        auto names = Names(cf);
        EXPECT_EQ(std::count(names.begin(), names.end(), c.name), 1);
        const DirEntry* stored = cf.GetBlockFile()->FindFileName(c.name);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->nSize, 0u);
        for (const auto& r : ReferenceEntries())
            EXPECT_EQ(ReadEntry(cf, r.name), Pattern(r.seed, r.size)) << r.name;
    }
}

// A stream that takes no bytes, or that is gone, fails the write of a new
// entry's first block: no entry is left that names the unwritten block.
TEST(BlockFileEntries, FailedFirstBlockWriteLeavesNoEntry)
{
    // A string buffer that refuses every byte once told to.
    class RefusingBuffer : public std::stringbuf
    {
    public:
        bool bRefuse = false;

    protected:
        std::streamsize xsputn(const char* p, std::streamsize n) override
        {
            return bRefuse ? 0 : std::stringbuf::xsputn(p, n);
        }
        int_type overflow(int_type c) override { return bRefuse ? traits_type::eof() : std::stringbuf::overflow(c); }
    };
    struct Case
    {
        const char* what;
        bool streamGone;
        DvStreamE::Status status;
    } cases[] = {{"the stream takes no bytes", false, DvStreamE::Failure},
                 {"the stream is gone", true, DvStreamE::Success}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RefusingBuffer buffer;
        auto stream = std::make_shared<std::iostream>(&buffer);
        BlockFile bf;
        ASSERT_EQ(bf.Open(stream), DvStreamE::Success);
        ASSERT_TRUE(bf.CreateNewDirEntry("First"));
        if (c.streamGone)
            stream.reset(); // the block file only observed it
        else
            buffer.bRefuse = true;
        EXPECT_EQ(bf.CreateNewDirEntry("Second"), nullptr);
        EXPECT_EQ(bf.GetStatus(), c.status);
        EXPECT_EQ(bf.FindFileName("Second"), nullptr);
        EXPECT_EQ(bf.GetNumDirEntrys(), 1u);
    }
}

TEST(BlockFileFormat, WritingBeyondTheEndFillsTheGapWithFreeBlocks)
{
    auto stream = std::make_shared<std::stringstream>(std::ios::in | std::ios::out | std::ios::binary);
    BlockFile bf;
    ASSERT_EQ(bf.Open(stream), DvStreamE::Success);
    DataBlock b;
    b.nBlockNumber = 7;
    b.nFlag = 1;
    ASSERT_EQ(bf.WriteDataBlock(b), DvStreamE::Success);
    const std::string bytes = stream->str();
    ASSERT_EQ(bytes.size(), 7u * 1024);
    for (std::uint32_t n = 1; n <= 6; ++n) {
        EXPECT_EQ(Le32(bytes, (n - 1) * 1024), n);
        EXPECT_EQ(bytes[(n - 1) * 1024 + 4], 0);
    }
    EXPECT_EQ(bytes[6 * 1024 + 4], 1);
}

TEST(BlockFileFormat, OpenOverStreamIgnoresItsContent)
{
    auto stream = std::make_shared<std::stringstream>(std::ios::in | std::ios::out | std::ios::binary);
    *stream << std::string(3000, 'x');
    BlockFile bf;
    ASSERT_EQ(bf.Open(stream), DvStreamE::Success);
    EXPECT_EQ(bf.GetNumDirEntrys(), 0u);
    ASSERT_TRUE(bf.CreateNewDirEntry("A"));
    const std::string image = bf.FlushToString();
    ASSERT_EQ(image.size(), 3000u); // block 1 and 2 written over the old bytes
    EXPECT_EQ(Le32(image, 0), 1u);
    EXPECT_EQ(image.substr(982, 15), std::string("DvCompoundFile\0", 15));
}

TEST(BlockFileStatus, ReadOnlyOpenOfEmptyFileAndOfMissingPath)
{
    TempFolder tmp;
    const std::string path = tmp.File("empty.kdp");
    WriteFile(path, "");
    {
        BlockFile bf;
        ASSERT_EQ(bf.Open(path, DvStreamE::ReadOnly), DvStreamE::Success);
        EXPECT_EQ(bf.GetNumDirEntrys(), 0u);
        EXPECT_TRUE(bf.IsReadOnly());
        EXPECT_EQ(bf.GetNumUsedBlocks(), 0u);
        // Nothing can be written to a read-only file: a new entry fails it.
        EXPECT_EQ(bf.FlushToString(), "");
        EXPECT_EQ(bf.CreateNewDirEntry("X"), nullptr);
        EXPECT_EQ(bf.GetStatus(), DvStreamE::Failure);
        EXPECT_EQ(bf.Close(), DvStreamE::Failure);
    }
    EXPECT_EQ(std::filesystem::file_size(path), 0u);

    // A missing file is not created by a read-only open: the open fails.
    const std::string missing = tmp.File("missing.kdp");
    BlockFile bf;
    EXPECT_NE(bf.Open(missing, DvStreamE::ReadOnly), DvStreamE::Success);
    EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST(BlockFileStatus, ClosingReadOnlyFileWritesNothing)
{
    TempFolder tmp;
    const std::string path = tmp.File("ro.kdp");
    const std::string original = ReadFile(DataPath("blockfile_v2.kdp"));
    WriteFile(path, original);
    {
        CompoundFile cf;
        ASSERT_EQ(cf.Open(path, DvStreamE::ReadOnly), DvStreamE::Success);
        EXPECT_EQ(cf.GetIOStream("Beta", "wb"), nullptr);
        auto s = cf.GetIOStream("Gamma", "rb");
        ASSERT_TRUE(s);
        char buf[4096];
        while (s->read(buf, sizeof buf)) {
        }
    }
    EXPECT_EQ(ReadFile(path), original);

    BlockFile bf;
    ASSERT_EQ(bf.Open(path, DvStreamE::ReadOnly), DvStreamE::Success);
    EXPECT_EQ(bf.FlushToString(), "");
    EXPECT_EQ(bf.GetStatus(), DvStreamE::Failure);
    bf.Close();
    EXPECT_EQ(ReadFile(path), original);
}

// Any block number beyond the end of the file, also one beyond the block
// numbers a file can hold, is a read beyond the end (status 4).
TEST(BlockFileStatus, EveryBlockBeyondTheEndIsStatus4)
{
    for (const std::uint32_t n : {11U, 0x7FFFFFFFU, 0x80000000U, 0xFFFFFFFFU}) {
        for (const bool dir : {false, true}) {
            SCOPED_TRACE(std::to_string(n) + (dir ? " directory" : " data"));
            BlockFile bf;
            ASSERT_EQ(bf.Open(DataPath("blockfile_v2.kdp"), DvStreamE::ReadOnly), DvStreamE::Success);
            if (dir)
                EXPECT_EQ(bf.ReadDirBlock(n), nullptr);
            else
                EXPECT_EQ(bf.ReadDataBlock(n), nullptr);
            EXPECT_EQ(bf.GetStatus(), DvStreamE::BeyondEnd);
        }
    }
}

TEST(BlockFileStatus, StatusIsStickyAndCloseEndsInClosed)
{
    TempFolder tmp;
    const std::string path = tmp.File("s.kdp");
    WriteFile(path, ReadFile(DataPath("blockfile_v2.kdp")));
    BlockFile bf;
    EXPECT_EQ(bf.GetStatus(), DvStreamE::Closed);
    ASSERT_EQ(bf.Open(path, DvStreamE::ReadOnly), DvStreamE::Success);
    DataBlock b;
    EXPECT_EQ(bf.ReadDataBlock(11, b), DvStreamE::BeyondEnd);
    EXPECT_EQ(bf.ReadDataBlock(2, b), DvStreamE::BeyondEnd);
    DirBlock d;
    EXPECT_EQ(bf.ReadDirBlock(1, d), DvStreamE::BeyondEnd);
    EXPECT_EQ(bf.Close(), DvStreamE::BeyondEnd);
    EXPECT_EQ(bf.GetStatus(), DvStreamE::Closed);
}
} // namespace
