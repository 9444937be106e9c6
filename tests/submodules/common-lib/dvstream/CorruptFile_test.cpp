// Damaged compound files: every open, read, write and close ends in a clean
// status or a bad stream, never a crash, a hang or an allocation sized by a
// bogus count.
#include "BlockFileTestUtil.h"
#include "dvstream/BlockFile.h"
#include "dvstream/CompoundFile.h"
#include "dvstream/EntryStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>

using namespace blockfile_test;

namespace
{
// Reference file layout: directory blocks 1 and 8; Alpha 2, Beta 3-4,
// Gamma 5-7, Delta 9, block map 10.
constexpr std::size_t kSlot0 = 19, kSlot1 = 19 + 321, kSlot2 = 19 + 642;

// The reference file with Gamma's chain turned into a loop: 5 -> 6 -> 7 -> 5.
std::string WriteCyclicGamma(TempFolder& tmp)
{
    std::string bytes = ReadFile(DataPath("blockfile_v2.kdp"));
    Put32(bytes, BlockAt(7) + 15, 5);
    const std::string path = tmp.File("loop.kdp");
    WriteFile(path, bytes);
    return path;
}

// The reference file with one damage, written to path; the bytes written.
std::string WriteDamaged(const std::string& path, const std::function<void(std::string&)>& damage)
{
    std::string bytes = ReadFile(DataPath("blockfile_v2.kdp"));
    damage(bytes);
    WriteFile(path, bytes);
    return bytes;
}

// Deleting Gamma answers false, leaves the status at st and frees no block.
void ExpectGammaNotDeleted(CompoundFile& cf, DvStreamE::Status st)
{
    const std::uint32_t used = cf.GetNumUsedBlocks();
    EXPECT_FALSE(cf.DeleteCFFile("Gamma"));
    EXPECT_EQ(cf.GetStatus(), st);
    EXPECT_EQ(cf.GetNumUsedBlocks(), used);
    EXPECT_TRUE(cf.Exists("Gamma"));
}

struct Case
{
    const char* name;
    std::function<void(std::string&)> damage;
    bool opens;           // read-only open succeeds
    const char* badEntry; // an entry whose reading must fail, or null
    // The read-write open is refused (a block that would be written back
    // somewhere else than where it stands); a read-only one reads the file.
    bool refusedReadWrite = false;
    // The damage is in a field that readers do not go by: both opens read
    // every entry and the read-write one keeps what it writes.
    bool readsAsWritten = false;
};

std::vector<Case> Cases()
{
    return {
        {"truncated mid block", [](std::string& b) { b.resize(5000); }, false, nullptr},
        {"second directory block cut off", [](std::string& b) { b.resize(7 * 1024); }, false, nullptr},
        {"marker version 3", [](std::string& b) { b[13] = '3'; }, false, nullptr},
        {"marker without NUL", [](std::string& b) { std::memcpy(&b[5], "Block   22", 10); }, false, nullptr},
        {"directory magic", [](std::string& b) { b[982] = 'X'; }, false, nullptr},
        {"directory chain loops", [](std::string& b) { Put32(b, BlockAt(8) + 15, 1); }, false, nullptr},
        {"directory link out of file", [](std::string& b) { Put32(b, 15, 0xFFFFFFFFU); }, false, nullptr},
        {"directory block number", [](std::string& b) { Put32(b, BlockAt(8), 3); }, true, nullptr, true},
        {"first block out of file", [](std::string& b) { Put32(b, kSlot2 + 309, 0x7FFFFFFFU); }, true, "Gamma"},
        {"entry chain loops with huge size",
         [](std::string& b) {
             Put32(b, BlockAt(6) + 15, 5);
             Put64(b, kSlot2 + 313, std::uint64_t(1) << 62);
         },
         true, "Gamma"},
        {"size beyond chain", [](std::string& b) { Put64(b, kSlot1 + 313, ~std::uint64_t(0) >> 1); }, true, "Beta"},
        // Beta's two blocks hold 2006 bytes at most.
        {"size one block beyond chain", [](std::string& b) { Put64(b, kSlot1 + 313, 2500); }, true, "Beta"},
        {"entry starts in directory", [](std::string& b) { Put32(b, kSlot2 + 309, 8); }, true, "Gamma"},
        // Gamma's last 494 bytes would be read from the directory block.
        {"chain runs into directory", [](std::string& b) { Put32(b, BlockAt(6) + 15, 8); }, true, "Gamma"},
        // Delta (10 bytes, slot 0 of directory block 8) would read directory bytes.
        {"short entry starts in directory", [](std::string& b) { Put32(b, BlockAt(8) + kSlot0 + 309, 8); }, true,
         "Delta \xc3\x9c"},
        {"data block number", [](std::string& b) { Put32(b, BlockAt(4), 99); }, true, nullptr, true},
        {"used count beyond payload", [](std::string& b) { b[BlockAt(3) + 20] = 0x40; }, true, nullptr, false, true},
        {"next link to block 0xFFFFFFFF", [](std::string& b) { Put32(b, BlockAt(5) + 15, 0xFFFFFFFFU); }, true,
         "Gamma"},
        {"huge map count", [](std::string& b) { Put32(b, BlockAt(10) + 21 + 16, 0xFFFFFFF0U); }, true, nullptr},
        {"map chain loops", [](std::string& b) { Put32(b, BlockAt(10) + 15, 10); }, true, nullptr},
        {"name without terminator", [](std::string& b) { std::memset(&b[kSlot0], 'N', 257); }, true, nullptr},
    };
}

// Reads every listed entry; returns the names whose stream went bad.
std::vector<std::string> ReadEverything(CompoundFile& cf)
{
    std::vector<std::string> names, bad;
    std::uint32_t pos = 0;
    for (const char* n = cf.GetFirstDirName(pos); n; n = cf.GetNextDirName(pos))
        names.push_back(n);
    for (const auto& n : names) {
        EXPECT_LE(n.size(), 256u);
        auto s = cf.GetIOStream(n, "rb");
        if (!s)
            continue;
        const std::string bytes = ReadAll(*s);
        EXPECT_LE(bytes.size(), 10u * 1024);
        if (s->bad())
            bad.push_back(n);
    }
    return bad;
}

// Every reference entry gives its bytes.
void ExpectReferenceEntries(CompoundFile& cf)
{
    for (const auto& e : ReferenceEntries()) {
        auto s = cf.GetIOStream(e.name, "rb");
        ASSERT_TRUE(s) << e.name;
        EXPECT_EQ(ReadAll(*s), Pattern(e.seed, e.size)) << e.name;
        EXPECT_FALSE(s->bad()) << e.name;
    }
}

TEST(CorruptFile, DamagedFilesGiveCleanErrors)
{
    TempFolder tmp;
    for (const auto& c : Cases()) {
        SCOPED_TRACE(c.name);
        const std::string path = tmp.File("damaged.kdp");
        const std::string bytes = WriteDamaged(path, c.damage);
        {
            CompoundFile cf;
            const auto st = cf.Open(path, DvStreamE::ReadOnly);
            ASSERT_EQ(st == DvStreamE::Success, c.opens);
            if (c.opens && c.badEntry) {
                const auto bad = ReadEverything(cf);
                EXPECT_NE(std::find(bad.begin(), bad.end(), c.badEntry), bad.end());
            } else if (c.opens) {
                ReadEverything(cf);
            }
            if (c.refusedReadWrite || c.readsAsWritten) {
                // Read as the file stands: every entry gives its bytes.
                ExpectReferenceEntries(cf);
                EXPECT_EQ(cf.GetStatus(), DvStreamE::Success);
            }
        }
        // Read-write: whatever opens can be used and closed; the file never
        // grows by more than what was written.
        {
            CompoundFile cf;
            if (c.refusedReadWrite)
                EXPECT_NE(cf.Open(path, DvStreamE::ReadWrite), DvStreamE::Success);
            else if (cf.Open(path, DvStreamE::ReadWrite) == DvStreamE::Success) {
                if (c.readsAsWritten)
                    ExpectReferenceEntries(cf);
                const auto bad = ReadEverything(cf);
                if (c.badEntry) {
                    EXPECT_NE(std::find(bad.begin(), bad.end(), c.badEntry), bad.end());
                }
                if (auto s = cf.GetIOStream("Written", "wb"))
                    *s << "new entry";
                if (c.badEntry)
                    cf.DeleteCFFile(c.badEntry);
                const auto st = cf.Close();
                if (c.readsAsWritten) {
                    EXPECT_EQ(st, DvStreamE::Success);
                }
            }
        }
        EXPECT_LE(ReadFile(path).size(), bytes.size() + 4 * 1024);
        if (c.readsAsWritten) {
            CompoundFile cf;
            ASSERT_EQ(cf.Open(path, DvStreamE::ReadOnly), DvStreamE::Success);
            ExpectReferenceEntries(cf);
            auto s = cf.GetIOStream("Written", "rb");
            ASSERT_TRUE(s);
            EXPECT_EQ(ReadAll(*s), "new entry");
        }
    }
}

// A first block or a next link beyond the end of the file is read, and the
// read fails the block file with status 4; a read-only file cannot take the
// block a chain shorter than its entry's size lacks, which fails it with
// status 1. The status sticks: the next entry's stream starts bad. A
// writable file reads a short chain as an error of its own and stays
// usable. Nothing reaches the file.
TEST(CorruptFile, ReadsBeyondTheFileFailTheBlockFile)
{
    struct StatusCase
    {
        const char* name;
        std::function<void(std::string&)> damage;
        const char* entry;
        DvStreamE::Status readOnly, readWrite;
    };
    const StatusCase cases[] = {
        {"first block beyond the end", [](std::string& b) { Put32(b, kSlot2 + 309, 50); }, "Gamma",
         DvStreamE::BeyondEnd, DvStreamE::BeyondEnd},
        {"next link beyond the end", [](std::string& b) { Put32(b, BlockAt(5) + 15, 50); }, "Gamma",
         DvStreamE::BeyondEnd, DvStreamE::BeyondEnd},
        {"next link to block 0xFFFFFFFF", [](std::string& b) { Put32(b, BlockAt(5) + 15, 0xFFFFFFFFU); }, "Gamma",
         DvStreamE::BeyondEnd, DvStreamE::BeyondEnd},
        {"chain shorter than the size", [](std::string& b) { Put64(b, kSlot1 + 313, 2500); }, "Beta",
         DvStreamE::Failure, DvStreamE::Success},
    };
    TempFolder tmp;
    for (const auto& c : cases) {
        const std::string path = tmp.File("damaged.kdp");
        const std::string bytes = WriteDamaged(path, c.damage);
        for (const auto mode : {DvStreamE::ReadOnly, DvStreamE::ReadWrite}) {
            SCOPED_TRACE(std::string(c.name) + (mode == DvStreamE::ReadOnly ? ", read-only" : ", read-write"));
            const DvStreamE::Status expected = mode == DvStreamE::ReadOnly ? c.readOnly : c.readWrite;
            CompoundFile cf;
            ASSERT_EQ(cf.Open(path, mode), DvStreamE::Success);
            {
                auto s = cf.GetIOStream(c.entry, "rb");
                ASSERT_TRUE(s);
                ReadAll(*s);
                EXPECT_TRUE(s->bad());
            }
            EXPECT_EQ(cf.GetStatus(), expected);
            auto next = cf.GetIOStream("Delta \xc3\x9c", "rb");
            ASSERT_TRUE(next);
            EXPECT_EQ(next->bad(), expected != DvStreamE::Success);
            next.reset();
            EXPECT_EQ(cf.Close(), expected);
            EXPECT_EQ(ReadFile(path), bytes);
        }
    }
}

// Deleting an entry whose first block or a next link lies beyond the end of
// the file reads that block, which fails the block file with status 4; the
// status sticks (the next stream starts bad, the close answers it). No block
// of the chain is freed before the bad link is met, so nothing reaches the
// file.
TEST(CorruptFile, DeletingAChainThatLinksBeyondTheFileFailsTheBlockFile)
{
    const struct
    {
        const char* name;
        std::function<void(std::string&)> damage;
    } cases[] = {
        {"first block beyond the end", [](std::string& b) { Put32(b, kSlot2 + 309, 50); }},
        {"next link beyond the end", [](std::string& b) { Put32(b, BlockAt(5) + 15, 50); }},
        {"last link beyond the end", [](std::string& b) { Put32(b, BlockAt(7) + 15, 11); }},
        {"next link to block 0xFFFFFFFF", [](std::string& b) { Put32(b, BlockAt(6) + 15, 0xFFFFFFFFU); }},
    };
    TempFolder tmp;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = tmp.File("beyond.kdp");
        const std::string bytes = WriteDamaged(path, c.damage);
        {
            CompoundFile cf;
            ASSERT_EQ(cf.Open(path, DvStreamE::ReadWrite), DvStreamE::Success);
            ExpectGammaNotDeleted(cf, DvStreamE::BeyondEnd);
            auto next = cf.GetIOStream("Delta \xc3\x9c", "rb");
            ASSERT_TRUE(next);
            EXPECT_TRUE(next->bad());
            next.reset();
            EXPECT_EQ(cf.Close(), DvStreamE::BeyondEnd);
        }
        EXPECT_EQ(ReadFile(path), bytes);
    }
}

TEST(CorruptFile, CyclicChainIsNotDeletedHalfWay)
{
    TempFolder tmp;
    const std::string path = WriteCyclicGamma(tmp);
    BlockFile bf;
    ASSERT_EQ(bf.Open(path, DvStreamE::ReadWrite), DvStreamE::Success);
    const std::uint32_t used = bf.GetNumUsedBlocks();
    EXPECT_FALSE(bf.DeleteCFFile("Gamma"));
    EXPECT_EQ(bf.GetNumUsedBlocks(), used);
    EXPECT_EQ(bf.GetStatus(), DvStreamE::Success);
    EXPECT_TRUE(bf.DeleteCFFile("Beta"));
}

// Writing anew over an entry whose old chain cannot be freed gives no stream:
// a second entry of the same name would make the first unreachable.
TEST(CorruptFile, EntryThatCannotBeDeletedIsNotReplaced)
{
    TempFolder tmp;
    const std::string path = WriteCyclicGamma(tmp);
    CompoundFile cf;
    ASSERT_EQ(cf.Open(path, DvStreamE::ReadWrite), DvStreamE::Success);
    const std::uint32_t entries = cf.GetNumDirEntrys();
    EXPECT_EQ(cf.GetIOStream("Gamma", "wb"), nullptr);
    EXPECT_EQ(cf.GetNumDirEntrys(), entries);
    int named = 0;
    std::uint32_t position = 0;
    for (const char* name = cf.GetFirstDirName(position); name; name = cf.GetNextDirName(position))
        named += std::strcmp(name, "Gamma") == 0;
    EXPECT_EQ(named, 1);
}

// A chain that runs into a directory block is not deleted: freeing that
// block would hand it out for data, and the directory and the data written
// there would overwrite each other.
TEST(CorruptFile, ChainRunningIntoTheDirectoryIsNotDeleted)
{
    std::string bytes = ReadFile(DataPath("blockfile_v2.kdp"));
    Put32(bytes, BlockAt(6) + 15, 8); // Gamma: 5 -> 6 -> directory block 8
    TempFolder tmp;
    const std::string path = tmp.File("dir.kdp");
    WriteFile(path, bytes);
    const std::string one = Pattern(11, 2500), two = Pattern(12, 2500);
    {
        CompoundFile cf;
        ASSERT_EQ(cf.Open(path, DvStreamE::ReadWrite), DvStreamE::Success);
        ExpectGammaNotDeleted(cf, DvStreamE::Success);
        for (const auto& [name, data] : {std::pair{"One", &one}, std::pair{"Two", &two}}) {
            auto s = cf.GetIOStream(name, "wb");
            ASSERT_TRUE(s);
            s->write(data->data(), static_cast<std::streamsize>(data->size()));
        }
        ASSERT_EQ(cf.Close(), DvStreamE::Success);
    }
    CompoundFile cf;
    ASSERT_EQ(cf.Open(path, DvStreamE::ReadOnly), DvStreamE::Success);
    for (const auto& e : ReferenceEntries()) {
        if (e.name == "Gamma")
            continue;
        auto s = cf.GetIOStream(e.name, "rb");
        ASSERT_TRUE(s) << e.name;
        EXPECT_EQ(ReadAll(*s), Pattern(e.seed, e.size)) << e.name;
    }
    for (const auto& [name, data] : {std::pair{"One", &one}, std::pair{"Two", &two}}) {
        auto s = cf.GetIOStream(name, "rb");
        ASSERT_TRUE(s) << name;
        EXPECT_EQ(ReadAll(*s), *data) << name;
    }
}

TEST(CorruptFile, HugeMapCountIsNotAllocatedAndMapIsRebuilt)
{
    std::string bytes = ReadFile(DataPath("blockfile_v2.kdp"));
    Put32(bytes, BlockAt(10) + 21 + 16, 0xFFFFFFF0U);
    bytes[BlockAt(6) + 4] = 0; // the headers say block 6 is free
    TempFolder tmp;
    const std::string path = tmp.File("map.kdp");
    WriteFile(path, bytes);
    BlockFile bf;
    ASSERT_EQ(bf.Open(path, DvStreamE::ReadWrite), DvStreamE::Success);
    EXPECT_EQ(bf.GetBlockMap().GetHighest(), 10u);
    EXPECT_EQ(bf.GetNumUsedBlocks(), 9u);
}

TEST(CorruptFile, MisplacedBlockFailsReadWriteOpenEvenWithIntactMap)
{
    std::string bytes = ReadFile(DataPath("blockfile_v2.kdp"));
    Put32(bytes, BlockAt(4), 99);
    TempFolder tmp;
    const std::string path = tmp.File("moved.kdp");
    WriteFile(path, bytes);
    BlockFile bf;
    EXPECT_EQ(bf.Open(path, DvStreamE::ReadWrite), DvStreamE::Failure);
    EXPECT_EQ(ReadFile(path), bytes); // a failed open writes nothing
}

// A read-write open over a caller's stream whose block map is intact reads no
// block header before use: a data block that names another number than its
// position is refused when it is read, since writing it back would put it
// over another block and leave its own position as it was.
TEST(CorruptFile, MisnumberedBlockOfWritableFileIsRefused)
{
    std::string bytes = ReadFile(DataPath("blockfile_v2.kdp"));
    Put32(bytes, BlockAt(4), 99); // Beta's second block
    auto stream = std::make_shared<std::stringstream>(bytes, std::ios::in | std::ios::out | std::ios::binary);
    CompoundFile cf;
    ASSERT_EQ(cf.Open(stream, false), DvStreamE::Success);
    {
        auto s = cf.GetIOStream("Beta", "r+b");
        ASSERT_TRUE(s);
        s->seekg(1003); // reading and writing share the position
        *s << "tail";
        EXPECT_TRUE(s->fail());
    }
    cf.Close();
    EXPECT_LT(stream->str().size(), 20u * 1024);
}

TEST(CorruptFile, EncryptionOfDamagedFileChangesNothing)
{
    std::string bytes = ReadFile(DataPath("blockfile_v2.kdp"));
    Put32(bytes, BlockAt(9) + 15, 9); // Delta's chain loops on itself
    TempFolder tmp;
    const std::string path = tmp.File("enc.kdp");
    WriteFile(path, bytes);
    {
        BlockFile bf;
        ASSERT_EQ(bf.Open(path, DvStreamE::ReadWrite), DvStreamE::Success);
        EXPECT_EQ(bf.Encrypt("pw"), DvStreamE::Failure);
        bf.Close();
    }
    EXPECT_EQ(ReadFile(path), bytes);
}

TEST(CorruptFile, StreamOpenOfGarbageFails)
{
    for (std::size_t size : {1u, 1023u, 1024u, 4096u}) {
        auto s = std::make_shared<std::stringstream>(std::ios::in | std::ios::out | std::ios::binary);
        *s << std::string(size, '\x5A');
        CompoundFile cf;
        EXPECT_EQ(cf.Open(s, false), DvStreamE::Closed) << size;
    }
}
} // namespace
