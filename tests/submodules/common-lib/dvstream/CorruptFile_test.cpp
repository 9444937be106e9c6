// Damaged compound files: every open, read, write and close ends in a clean
// status or a bad stream, never a crash, a hang or an allocation sized by a
// bogus count.
#include "BlockFileTestUtil.h"
#include "dvstream/BlockFile.h"
#include "dvstream/CompoundFile.h"
#include "dvstream/EntryStream.h"

#include <gtest/gtest.h>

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

void Put32(std::string& b, std::size_t off, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[off + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
}
void Put64(std::string& b, std::size_t off, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        b[off + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
}
std::size_t BlockAt(std::uint32_t n)
{
    return (n - 1) * 1024;
}

// The reference file with Gamma's chain turned into a loop: 5 -> 6 -> 7 -> 5.
std::string WriteCyclicGamma(TempFolder& tmp)
{
    std::string bytes = ReadFile(DataPath("blockfile_v2.kdp"));
    Put32(bytes, BlockAt(7) + 15, 5);
    const std::string path = tmp.File("loop.kdp");
    WriteFile(path, bytes);
    return path;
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
        {"entry starts in directory", [](std::string& b) { Put32(b, kSlot2 + 309, 8); }, true, "Gamma"},
        {"data block number", [](std::string& b) { Put32(b, BlockAt(4), 99); }, true, nullptr, true},
        {"used count beyond payload", [](std::string& b) { b[BlockAt(3) + 20] = 0x40; }, true, "Beta"},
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

TEST(CorruptFile, DamagedFilesGiveCleanErrors)
{
    const std::string reference = ReadFile(DataPath("blockfile_v2.kdp"));
    TempFolder tmp;
    for (const auto& c : Cases()) {
        SCOPED_TRACE(c.name);
        std::string bytes = reference;
        c.damage(bytes);
        const std::string path = tmp.File("damaged.kdp");
        WriteFile(path, bytes);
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
            if (c.refusedReadWrite) {
                // Read as the file stands: every entry gives its bytes.
                for (const auto& e : ReferenceEntries()) {
                    auto s = cf.GetIOStream(e.name, "rb");
                    ASSERT_TRUE(s) << e.name;
                    EXPECT_EQ(ReadAll(*s), Pattern(e.seed, e.size)) << e.name;
                    EXPECT_FALSE(s->bad()) << e.name;
                }
            }
        }
        // Read-write: whatever opens can be used and closed; the file never
        // grows by more than what was written.
        {
            CompoundFile cf;
            if (c.refusedReadWrite)
                EXPECT_NE(cf.Open(path, DvStreamE::ReadWrite), DvStreamE::Success);
            else if (cf.Open(path, DvStreamE::ReadWrite) == DvStreamE::Success) {
                ReadEverything(cf);
                if (auto s = cf.GetIOStream("Written", "wb"))
                    *s << "new entry";
                if (c.badEntry)
                    cf.DeleteCFFile(c.badEntry);
                cf.Close();
            }
        }
        EXPECT_LE(ReadFile(path).size(), bytes.size() + 4 * 1024);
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
