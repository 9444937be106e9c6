#include "dvstream/LazyWriteFileStream.h"
#include "BlockFileTestUtil.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace blockfile_test;

namespace
{
std::unique_ptr<char[]> Bytes(const std::string& s)
{
    auto p = std::make_unique<char[]>(s.size());
    std::memcpy(p.get(), s.data(), s.size());
    return p;
}

TEST(LazyWriteFileStream, PatchesAreAppliedInOrderAtClose)
{
    TempFolder tmp;
    const std::string path = tmp.File("s");
    {
        LazyWriteFileStream s;
        s.open(path, std::ios::out | std::ios::binary | std::ios::trunc);
        ASSERT_TRUE(s.is_open());
        s << "0123456789";
        // The writer finds the patch sink through the stream's buffer.
        auto* sink = dynamic_cast<LazyWritePatchSink*>(static_cast<std::ostream&>(s).rdbuf());
        ASSERT_NE(sink, nullptr);
        sink->AddLazyWriteItem(2, Bytes("ab"), 2);
        sink->AddLazyWriteItem(2, Bytes("XY"), 2); // the later patch wins
        sink->AddLazyWriteItem(8, Bytes("Z"), 1);
        s << "tail";
        EXPECT_EQ(ReadFile(path).find("XY"), std::string::npos); // nothing patched yet
        s.close();
        EXPECT_FALSE(s.fail());
        EXPECT_EQ(ReadFile(path), "01XY4567Z9tail");
        s.close(); // a second close leaves the file as it is
        EXPECT_EQ(ReadFile(path), "01XY4567Z9tail");
    }
    EXPECT_EQ(ReadFile(path), "01XY4567Z9tail");
}

TEST(LazyWriteFileStream, DestructorAppliesPatchesAndPlainStreamIsOrdinaryFile)
{
    TempFolder tmp;
    {
        LazyWriteFileStream s;
        s.open(tmp.File("a"), std::ios::out | std::ios::binary);
        s << "hello world";
        s.rdbuf()->AddLazyWriteItem(0, Bytes("J"), 1);
    }
    EXPECT_EQ(ReadFile(tmp.File("a")), "Jello world");
    {
        LazyWriteFileStream s;
        s.open(tmp.File("b"));
        s << "plain";
    }
    EXPECT_EQ(ReadFile(tmp.File("b")), "plain");
}

TEST(LazyWriteFileStream, FailuresAreReportedNotFatal)
{
    TempFolder tmp;
    LazyWriteFileStream bad;
    bad.open(tmp.File("no-folder/x"), std::ios::out | std::ios::binary);
    EXPECT_TRUE(bad.fail());

    // A patch beyond the written bytes would lengthen the file: refused.
    LazyWriteFileStream s;
    s.open(tmp.File("c"), std::ios::out | std::ios::binary);
    s << "abc";
    s.rdbuf()->AddLazyWriteItem(2, Bytes("XYZ"), 3);
    s.close();
    EXPECT_TRUE(s.fail());
    EXPECT_EQ(ReadFile(tmp.File("c")), "abc");

    // The file removed before the patches could be applied.
    LazyWriteFileStream gone;
    gone.open(tmp.File("d"), std::ios::out | std::ios::binary);
    gone << "abc";
    gone.rdbuf()->AddLazyWriteItem(0, Bytes("X"), 1);
    gone.flush();
    std::filesystem::remove(tmp.File("d"));
    gone.close();
    EXPECT_TRUE(gone.fail());
}
} // namespace
