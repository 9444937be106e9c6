/*
 * Checks how handles share a block file, which mode texts yield an entry stream, and when the file
 * is really closed. Handles opened by path attach to a reference-counted server; an open entry
 * stream also keeps that server alive, so scopes and resets decide when the file is written out.
 * Tests that write data therefore destroy the stream before they count blocks or read the entry
 * back. Each test uses its own temporary folder, an in-memory stream or no file at all.
 */
#include "dvstream/CompoundFile.h"
#include "BlockFileTestUtil.h"
#include "dvstream/EntryStream.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace blockfile_test;

namespace
{
// The path with "/./" names the same file, so the second open raises the count to 2 instead of
// opening the file again. Closing one handle takes it back to 1 and leaves the other attached.
TEST(CompoundFile, HandlesOnOnePathShareOneServer)
{
    // Declared before the handles, so it is destroyed after them.
    TempFolder tmp;
    const std::string path = tmp.File("p.kdp");
    CompoundFile a, b;
    ASSERT_EQ(a.Open(path, DvStreamE::ReadWrite), DvStreamE::Success);
    ASSERT_EQ(b.Open(tmp.Path().string() + "/./p.kdp", DvStreamE::ReadOnly), DvStreamE::Success);
    EXPECT_EQ(a.GetServer(), b.GetServer());
    EXPECT_FALSE(b.IsReadOnly()); // the server keeps the mode of its first open
    EXPECT_EQ(a.GetServer()->GetRefCount(), 2);
    EXPECT_EQ(a.GetCompoundFileName(), std::filesystem::canonical(path).string());
    a.Close();
    EXPECT_EQ(b.GetServer()->GetRefCount(), 1);
}

// Needs a file system that distinguishes case; elsewhere both names would reach one file.
TEST(CompoundFile, PathsDifferingInCaseAreDifferentFiles)
{
    TempFolder tmp;
    CompoundFile a, b;
    ASSERT_EQ(a.Open(tmp.File("p.kdp"), DvStreamE::ReadWrite), DvStreamE::Success);
    ASSERT_EQ(b.Open(tmp.File("P.kdp"), DvStreamE::ReadWrite), DvStreamE::Success);
    EXPECT_NE(a.GetServer(), b.GetServer());
}

// A stream has no path to be matched by, so even the same stream object gives each handle a server
// of its own.
TEST(CompoundFile, StreamHandlesNeverShare)
{
    auto stream = std::make_shared<std::stringstream>(std::ios::in | std::ios::out | std::ios::binary);
    CompoundFile a, b;
    ASSERT_EQ(a.Open(stream), DvStreamE::Success);
    ASSERT_EQ(b.Open(stream, true), DvStreamE::Success);
    EXPECT_NE(a.GetServer(), b.GetServer());
    EXPECT_EQ(a.GetCompoundFileName(), "");
}

TEST(CompoundFile, ModeTextsAndMissingEntries)
{
    TempFolder tmp;
    const std::string path = tmp.File("p.kdp");
    WriteFile(path, ReadFile(DataPath("blockfile_v2.kdp")));
    CompoundFile rw;
    ASSERT_EQ(rw.Open(path, DvStreamE::ReadWrite), DvStreamE::Success);
    // Append is refused even though the entry exists.
    EXPECT_EQ(rw.GetIOStream("Beta", "ab"), nullptr);
    EXPECT_EQ(rw.GetIOStream("Missing", "rb"), nullptr);
    EXPECT_EQ(rw.GetIOStream("", "wb"), nullptr);
    // Entry names match without regard to ASCII case: "beta" finds "Beta".
    EXPECT_NE(rw.GetIOStream("beta", "r+b"), nullptr);
    EXPECT_TRUE(rw.Exists("DELTA \xc3\x9c"));
    EXPECT_FALSE(rw.Exists("Epsilon"));
    // Must come before the read-only open: while the writable server lives, a new handle would
    // join it and the refusals below would not hold.
    rw.Close();

    CompoundFile ro;
    ASSERT_EQ(ro.Open(path, DvStreamE::ReadOnly), DvStreamE::Success);
    EXPECT_EQ(ro.GetIOStream("Beta", "wb"), nullptr);
    EXPECT_FALSE(ro.DeleteCFFile("Beta"));
}

// Entry streams are binary only: a mode text without 'b' gives no stream,
// and a write mode removes nothing first.
TEST(CompoundFile, ModeTextsWithoutBinaryGiveNoStream)
{
    TempFolder tmp;
    const std::string path = tmp.File("p.kdp");
    WriteFile(path, ReadFile(DataPath("blockfile_v2.kdp")));
    CompoundFile cf;
    ASSERT_EQ(cf.Open(path, DvStreamE::ReadWrite), DvStreamE::Success);
    for (const char* mode : {"r", "r+", "w", "w+"}) {
        EXPECT_EQ(cf.GetIOStream("Beta", mode), nullptr) << mode;
        EXPECT_EQ(cf.GetIOStream("New", mode), nullptr) << mode;
    }
    // Neither "w" nor "w+" created "New" or removed "Beta".
    EXPECT_EQ(cf.GetNumDirEntrys(), 5u);
    EXPECT_FALSE(cf.Exists("New"));
    auto s = cf.GetIOStream("Beta", "rb");
    ASSERT_TRUE(s);
    EXPECT_EQ(ReadAll(*s), Pattern(2, 1003));
}

// Without a server, SetPassword still answers true, while Encrypt reports Closed.
TEST(CompoundFile, HandleWithoutServerAnswersDefaults)
{
    CompoundFile cf;
    EXPECT_EQ(cf.GetStatus(), DvStreamE::Closed);
    EXPECT_EQ(cf.Close(), DvStreamE::Closed);
    EXPECT_FALSE(cf.IsEncrypted());
    EXPECT_TRUE(cf.SetPassword("x"));
    EXPECT_EQ(cf.Encrypt("x"), DvStreamE::Closed);
    EXPECT_EQ(cf.GetIOStream("A", "rb"), nullptr);
    EXPECT_EQ(cf.FlushToString(), "");
    std::uint32_t pos = 0;
    EXPECT_EQ(cf.GetFirstDirName(pos), nullptr);
    // A failed open leaves no server: status 2.
    EXPECT_EQ(cf.Open("/nonexistent-folder-kr/x.kdp", DvStreamE::ReadWrite), DvStreamE::Closed);
}

TEST(CompoundFile, ReplacingAnEntryFreesItsBlocks)
{
    TempFolder tmp;
    CompoundFile cf;
    ASSERT_EQ(cf.Open(tmp.File("p.kdp"), DvStreamE::ReadWrite), DvStreamE::Success);
    {
        auto s = cf.GetIOStream("A", "wb");
        // A block carries 1003 payload bytes, so 5000 bytes need five blocks and the later single
        // byte needs one: four fewer.
        const std::string data = Pattern(1, 5000);
        s->write(data.data(), 5000);
    }
    const std::uint32_t used = cf.GetNumUsedBlocks();
    {
        auto s = cf.GetIOStream("a", "wb");
        *s << "x";
    }
    EXPECT_EQ(cf.GetNumUsedBlocks(), used - 4); // 6 data blocks became 1 + 1 reused
    // Finds the entry that was rewritten under the name "a".
    auto s = cf.GetIOStream("A", "rb");
    std::string text;
    *s >> text;
    EXPECT_EQ(text, "x");
}

TEST(CompoundFile, OpenStreamKeepsFileOpenAfterLastHandle)
{
    TempFolder tmp;
    const std::string path = tmp.File("p.kdp");
    std::unique_ptr<DvIOStream> stream;
    {
        CompoundFile cf;
        ASSERT_EQ(cf.Open(path, DvStreamE::ReadWrite), DvStreamE::Success);
        stream = cf.GetIOStream("A", "wb");
        EXPECT_EQ(cf.GetServer()->GetOpenStreamCount("A"), 1);
        // Succeeds although the stream still holds the file open.
        EXPECT_EQ(cf.Close(), DvStreamE::Success);
    }
    *stream << "still open";
    {
        // Another handle attaches to the same, still open server.
        CompoundFile again;
        ASSERT_EQ(again.Open(path, DvStreamE::ReadOnly), DvStreamE::Success);
        EXPECT_FALSE(again.IsReadOnly());
    }
    stream.reset(); // the last user: the file is closed and its map written
    CompoundFile cf;
    ASSERT_EQ(cf.Open(path, DvStreamE::ReadOnly), DvStreamE::Success);
    // The block map's entry shows that the final close took place.
    EXPECT_TRUE(cf.Exists("dorvane_block_file_free_list"));
    auto s = cf.GetIOStream("A", "rb");
    std::string text;
    // Reads the whole line, since >> would stop at the space.
    std::getline(*s, text);
    EXPECT_EQ(text, "still open");
}
} // namespace
