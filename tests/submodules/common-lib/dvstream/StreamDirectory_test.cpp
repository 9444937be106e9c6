/*
 * Exercises the writer and reader of a directory of numbered items kept inside a stream, against
 * stored data files and damaged heads. The writer reserves a head, lets the caller write items
 * straight to the stream, and fills in the tables on Close or in its destructor, in place or as
 * one patch when the stream's buffer takes patches. The reader checks the head when it is
 * constructed, then moves the shared stream to the item asked for. Offsets count from the start of
 * the stream, so bytes before a directory shift all of them.
 */
#include "dvstream/StreamDirectory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "DvStreamTestUtil.h"
#include "dvstream/BinaryIO.h"
#include "dvstream/LazyWriteFileStream.h"
#include "dvstream/LazyWritePatchSink.h"
#include "utl/Exception.h"
#include "utl/Precondition.h"

using dvstream_test::Bytes;
using dvstream_test::InBytes;
using dvstream_test::ReadDataFile;

namespace
{
// An in-memory buffer that takes patches like a lazy-write file buffer.
class PatchingBuffer : public std::stringbuf, public LazyWritePatchSink
{
public:
    PatchingBuffer() : std::stringbuf(std::ios::out | std::ios::in | std::ios::binary) {}
    // The bytes are copied into the list and their array is freed on return; the buffer's own
    // contents stay as they are, so a test can look at both states.
    void AddLazyWriteItem(std::uint64_t nPosition, std::unique_ptr<char[]> pBytes, std::int64_t nLength) override
    {
        mPatches.push_back({nPosition, std::string(pBytes.get(), static_cast<std::size_t>(nLength))});
    }
    std::string Patched() const
    {
        // Works on a copy and applies the patches in the order they came, so a later one wins
        // where two overlap.
        std::string s = str();
        for (const auto& p : mPatches)
            s.replace(p.first, p.second.size(), p.second);
        return s;
    }
    std::vector<std::pair<std::uint64_t, std::string>> mPatches;
};

// Starts at the stream's current position, so callers can put a prefix first. The capacity equals
// the number of items, which makes the head 16 + 10 * 3 = 46 bytes. The items go out in rising
// order, as the writer demands.
std::string WriteItems125(std::ostream& os)
{
    OutputStreamDirectory dir(os, 3);
    const std::int32_t seven = 7;
    const double d = 2.5;
    WriteFourBytes(&seven, 1, dir.GetOutput(1));
    WriteBinaryString("ab", dir.GetOutput(2));
    WriteEightBytes(&d, 1, dir.GetOutput(5));
    dir.Close();
    return {};
}
} // namespace

TEST(StreamDirectory, WriterMatchesHandBuiltLayout)
{
    std::ostringstream os(std::ios::binary);
    WriteItems125(os);
    EXPECT_TRUE(os.good());
    EXPECT_EQ(os.str(), ReadDataFile("dir_v2_items_1_2_5.bin"));
    // After Close the put position is at the end of the data again, so whatever is written next
    // follows the directory instead of overwriting it.
    EXPECT_EQ(static_cast<std::size_t>(os.tellp()), os.str().size());
}

TEST(StreamDirectory, ReaderFindsItemsInAnyOrder)
{
    // The extra T stands just behind the directory and shows later where Close leaves the stream.
    auto is = InBytes(ReadDataFile("dir_v2_items_1_2_5.bin") + "T");
    InputStreamDirectory dir(is);
    ASSERT_TRUE(dir.IsOpen());
    EXPECT_EQ(dir.GetVersion(), 2);
    EXPECT_EQ(dir.GetUsedItems(), 3);
    EXPECT_EQ(dir.GetInput(4), nullptr);
    EXPECT_EQ(dir.GetInput(0), nullptr);

    double d = 0;
    // GetInput moves the stream itself, which is why the values are read from is. Item 5 comes
    // first to show that the order of writing doesn't bind the reader.
    ASSERT_NE(dir.GetInput(5), nullptr);
    ReadEightBytes(&d, 1, is);
    EXPECT_EQ(d, 2.5);
    std::int32_t n = 0;
    ASSERT_NE(dir.GetInput(1), nullptr);
    ReadFourBytes(&n, 1, is);
    EXPECT_EQ(n, 7);
    std::string s;
    ASSERT_NE(dir.GetInput(2), nullptr);
    ReadBinaryString(s, is);
    EXPECT_EQ(s, "ab");
    ASSERT_NE(dir.GetInput(1), nullptr); // items may be visited again
    dir.Close();
    EXPECT_FALSE(dir.IsOpen());
    // The last GetInput left the stream at item 1, so only the move to the stored end offset in
    // Close brings it to the T.
    EXPECT_EQ(is.get(), 'T');
    EXPECT_EQ(dir.GetInput(1), nullptr);
    dir.Close(); // nothing happens
}

TEST(StreamDirectory, EmptyItemsAreDropped)
{
    std::ostringstream os(std::ios::binary);
    {
        OutputStreamDirectory dir(os, 4);
        dir.GetOutput(7);
        const char c = 'x';
        WriteBytes(&c, 1, dir.GetOutput(8)); // 8 takes the slot 7 had
        dir.GetOutput(9);                    // closed without bytes
        dir.Close();
        EXPECT_EQ(dir.GetUsedItems(), 1);
        dir.Close();
    }
    const std::string bytes = os.str();
    // The fixed fields and the end offset take 16 bytes and each of the 4 reserved slots takes 10,
    // used or not: 16 + 40 = 56. The single x follows; items 7 and 9 add nothing.
    ASSERT_EQ(bytes.size(), 16u + 40u + 1u);
    auto is = InBytes(bytes);
    InputStreamDirectory dir(is);
    ASSERT_TRUE(dir.IsOpen());
    EXPECT_EQ(dir.GetUsedItems(), 1);
    EXPECT_EQ(dir.GetInput(7), nullptr);
    EXPECT_EQ(dir.GetInput(9), nullptr);
    ASSERT_NE(dir.GetInput(8), nullptr);
    EXPECT_EQ(is.tellg(), 56); // where 7 was started
    EXPECT_EQ(is.get(), 'x');
}

TEST(StreamDirectory, CapacityZero)
{
    std::ostringstream os(std::ios::binary);
    os << "pre";
    {
        OutputStreamDirectory dir(os, 0);
    } // the destructor closes
    std::string expected = "pre" + ReadDataFile("dir_v2_empty.bin");
    // An empty head is 8 bytes of fixed fields and an 8-byte end offset. That offset lies at byte
    // 8 of the directory, so at 11 behind the prefix, and its low byte goes from 16 to 19.
    expected[8 + 3] = 3 + 16; // end offset counts the prefix
    EXPECT_EQ(os.str(), expected);
}

TEST(StreamDirectory, NestedDirectoriesAtAbsoluteOffsets)
{
    std::ostringstream os(std::ios::binary);
    os << "xyz";
    {
        OutputStreamDirectory outer(os, 2);
        {
            // The block makes the inner destructor run, and so complete the inner head, before the
            // outer directory starts item 2.
            OutputStreamDirectory inner(outer.GetOutput(1), 5);
            WriteBinaryString("inner", inner.GetOutput(3));
        }
        WriteBinaryString("after", outer.GetOutput(2));
    }
    auto is = InBytes(os.str());
    // The prefix is skipped by seeking, not cut off, because the stored offsets include its 3
    // bytes.
    is.seekg(3);
    InputStreamDirectory outer(is);
    ASSERT_NE(outer.GetInput(1), nullptr);
    {
        // Opens at the position that outer.GetInput(1) has just set, which is where the inner head
        // begins.
        InputStreamDirectory inner(is);
        ASSERT_NE(inner.GetInput(3), nullptr);
        std::string s;
        ReadBinaryString(s, is);
        EXPECT_EQ(s, "inner");
        inner.Close();
    }
    std::string s;
    ASSERT_NE(outer.GetInput(2), nullptr);
    ReadBinaryString(s, is);
    EXPECT_EQ(s, "after");
}

TEST(StreamDirectory, ReadsVersionOne)
{
    auto is = InBytes(ReadDataFile("dir_v1_items_1_2.bin"));
    InputStreamDirectory dir(is);
    ASSERT_TRUE(dir.IsOpen());
    EXPECT_EQ(dir.GetVersion(), 1);
    std::int32_t a = 0, b = 0;
    ASSERT_NE(dir.GetInput(2), nullptr);
    ReadFourBytes(&b, 1, is);
    ASSERT_NE(dir.GetInput(1), nullptr);
    ReadFourBytes(&a, 1, is);
    EXPECT_EQ(a, -3);
    EXPECT_EQ(b, 11);
    dir.Close();
    // get returns the byte as an unsigned value, so 0xEE compares equal even where char is signed.
    // It also shows that Close ended behind item 2 although item 1 was read last.
    EXPECT_EQ(is.get(), 0xEE);

    // "zA" storing version 1 is also read with 4-byte offsets.
    auto is2 = InBytes(ReadDataFile("dir_zA_v1_items_1_2.bin"));
    InputStreamDirectory dir2(is2);
    ASSERT_TRUE(dir2.IsOpen());
    EXPECT_EQ(dir2.GetVersion(), 1);
    ASSERT_NE(dir2.GetInput(2), nullptr);
    ReadFourBytes(&b, 1, is2);
    EXPECT_EQ(b, 11);
    dir2.Close();
    EXPECT_EQ(is2.get(), 0xEE);
}

TEST(StreamDirectory, NewerVersionThrowsTheExactText)
{
    std::string bytes = ReadDataFile("dir_v2_items_1_2_5.bin");
    // Byte 2 is the low byte of the stored version, so 2 becomes 3. The constructor itself has to
    // throw.
    bytes[2] = 3;
    auto is = InBytes(bytes);
    try {
        InputStreamDirectory dir(is);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.GetInvariantText(), "The file was written with a newer version of the software "
                                        "and can not be read by this version.");
    }
}

TEST(StreamDirectory, DamagedHeadsLeaveTheDirectoryClosed)
{
    const std::string good = ReadDataFile("dir_v2_items_1_2_5.bin");
    // Overwrites bytes of the good head. With capacity 3 the version is at 2, the capacity at 4,
    // the used count at 6, the item numbers from 8, the offsets from 14, the end offset at 38 and
    // the data from 46. Writing 20 at 14 + 24 = 38 thus puts the end before 46.
    auto with = [&](std::size_t at, std::initializer_list<int> bytes) {
        std::string s = good;
        std::size_t i = at;
        for (int b : bytes)
            s[i++] = static_cast<char>(b);
        return s;
    };
    const std::string cases[] = {
        "",                      // empty stream
        "zA",                    // no version
        Bytes({'y', 'A', 2, 0}), // wrong magic
        good.substr(0, 30),      // truncated tables
        with(4, {81, 0}),        // capacity above 80
        with(4, {0xFF, 0xFF}),   // capacity 65535
        with(6, {4, 0}),         // used count above the capacity
        with(14, {0}),           // item 1 starts at 0, inside the head
        with(14 + 24, {20}),     // end offset inside the head
        with(14 + 8, {0xFF}),    // item 2 starts after the end offset
    };
    for (const auto& bytes : cases) {
        auto is = InBytes(bytes);
        InputStreamDirectory dir(is);
        EXPECT_FALSE(dir.IsOpen()) << testing::PrintToString(bytes);
        // A refused head also marks the stream bad, so a caller that looks only at the stream
        // notices it.
        EXPECT_TRUE(is.bad());
        EXPECT_EQ(dir.GetInput(1), nullptr);
        dir.Close();
    }
}

TEST(StreamDirectory, OffsetsOutsideTheStreamGiveNoItem)
{
    std::string bytes = ReadDataFile("dir_v2_items_1_2_5.bin");
    // Item 5's offset set to 2^63 + 1 and item 2's far past the end of the
    // data, both within the stored end offset.
    const std::uint64_t huge = (1ull << 63) + 1, far = 1u << 20, end = ~0ull;
    // The slots hold items 1, 2 and 5, so their offsets are at 14, 22 and 30. As a signed 64-bit
    // stream offset, 2^63 + 1 is negative. Raising the end offset to 2^64 - 1 lets the head pass
    // the check at opening, so that GetInput has to refuse the items. memcpy stores the values in
    // the byte order of the host.
    std::memcpy(&bytes[8 + 6 + 16], &huge, 8);
    std::memcpy(&bytes[8 + 6 + 8], &far, 8);
    std::memcpy(&bytes[8 + 6 + 24], &end, 8);
    auto is = InBytes(bytes);
    InputStreamDirectory dir(is);
    ASSERT_TRUE(dir.IsOpen());
    EXPECT_EQ(dir.GetInput(5), nullptr);
    EXPECT_TRUE(is.bad());
    EXPECT_EQ(dir.GetInput(1), nullptr); // the stream has failed: nothing more
    // The first stream is already bad and would give no item whatever its offset, so item 2 needs
    // a fresh one.
    auto is2 = InBytes(bytes);
    InputStreamDirectory dir2(is2);
    EXPECT_EQ(dir2.GetInput(2), nullptr);
}

TEST(StreamDirectory, WriterProgrammingErrors)
{
    std::ostringstream os(std::ios::binary);
    EXPECT_THROW(OutputStreamDirectory(os, 81), PreconditionViolation);
    OutputStreamDirectory dir(os, 1);
    // The item needs a byte: an empty one would give its slot to item 2, and the capacity of 1
    // would not be exceeded.
    WriteBytes("a", 1, dir.GetOutput(1));
    EXPECT_THROW(WriteBytes("b", 1, dir.GetOutput(2)), PreconditionViolation); // over capacity

    std::ostringstream os2(std::ios::binary);
    OutputStreamDirectory dir2(os2, 3);
    WriteBytes("a", 1, dir2.GetOutput(4));
    // Item numbers have to rise: after 4, neither 4 again nor 2 is accepted.
    EXPECT_THROW(dir2.GetOutput(4), PreconditionViolation);
    EXPECT_THROW(dir2.GetOutput(2), PreconditionViolation);
}

TEST(StreamDirectory, LazyBufferReceivesTheHeadAsOnePatch)
{
    PatchingBuffer buf;
    // os is a plain std::ostream, so the directory can find the patch sink only through the
    // stream's buffer.
    std::ostream os(&buf);
    os << "ab";
    WriteItems125(os);
    const std::string expected = "ab" + ReadDataFile("dir_v2_items_1_2_5.bin");
    // The stream still holds the placeholders; the position is the end offset.
    EXPECT_EQ(static_cast<std::size_t>(os.tellp()), expected.size());
    EXPECT_NE(buf.str(), expected);
    ASSERT_EQ(buf.mPatches.size(), 1u);
    // The patch starts behind the 2-byte prefix and the 4 bytes of magic and version, which are
    // final when first written.
    EXPECT_EQ(buf.mPatches[0].first, 2u + 4u);
    // 10 bytes for each of 3 slots, and 12 for the capacity, the used count and the end offset: 42
    // in all.
    EXPECT_EQ(buf.mPatches[0].second.size(), 10u * 3u + 12u);
    // With the patch applied the bytes are those of the ordinary path, offsets
    // shifted by the prefix.
    std::ostringstream plain(std::ios::binary);
    plain << "ab";
    WriteItems125(plain);
    EXPECT_EQ(buf.Patched(), plain.str());
}

TEST(StreamDirectory, LazyWriteFileStreamEndsWithTheSameBytes)
{
    char dirTemplate[] = "/tmp/kr_streamdir_XXXXXX";
    // mkdtemp writes the name it chose over the X characters, so the template has to be a writable
    // array.
    ASSERT_NE(mkdtemp(dirTemplate), nullptr);
    const std::filesystem::path folder(dirTemplate);
    const std::string file = (folder / "stream").string();
    {
        LazyWriteFileStream os;
        os.open(file, std::ios::out | std::ios::binary);
        ASSERT_TRUE(os.is_open());
        os << "ab";
        WriteItems125(os);
        os.close();
        // Checked after close, so that an error while the remaining bytes or patches are written
        // out counts too.
        EXPECT_FALSE(os.fail());
    }
    std::ifstream in(file, std::ios::binary);
    // The extra parentheses keep this from being parsed as the declaration of a function.
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ostringstream plain(std::ios::binary);
    plain << "ab";
    WriteItems125(plain);
    EXPECT_EQ(written, plain.str());
    std::filesystem::remove_all(folder);
}
