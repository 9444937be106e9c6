#include "dvstream/EntryStream.h"
#include "BlockFileTestUtil.h"
#include "dvstream/CompoundFile.h"
#include "dvstream/StreamDirectory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <sstream>
#include <vector>

using namespace blockfile_test;

namespace
{
class EntryStreamTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(cf.Open(tmp.File("e.kdp"), DvStreamE::ReadWrite), DvStreamE::Success); }

    std::vector<std::uint32_t> Chain(const std::string& name)
    {
        BlockFile& bf = *cf.GetBlockFile();
        std::vector<std::uint32_t> chain;
        for (std::uint32_t n = bf.FindFileName(name)->nFirstBlock; n != 0;) {
            chain.push_back(n);
            auto b = bf.ReadDataBlock(n);
            n = b->nNext;
        }
        return chain;
    }

    TempFolder tmp;
    CompoundFile cf;
};

TEST_F(EntryStreamTest, FullBlockGetsAnEmptySuccessor)
{
    const std::string data = Pattern(5, 1003);
    {
        auto s = cf.GetIOStream("E", "wb");
        s->write(data.data(), 1003);
    }
    EXPECT_EQ(cf.GetBlockFile()->FindFileName("E")->nSize, 1003u);
    const auto chain = Chain("E");
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(cf.GetBlockFile()->ReadDataBlock(chain[1])->nUsed, 0);

    auto s = cf.GetIOStream("E", "rb");
    EXPECT_EQ(ReadAll(*s), data);
    EXPECT_TRUE(s->eof());
    EXPECT_FALSE(s->bad());
    s->clear();
    s->seekg(1003);
    EXPECT_EQ(s->tellg(), 1003);
    EXPECT_TRUE(s->EndOfFile());
    s->seekg(5000);
    EXPECT_EQ(s->tellg(), 1003); // clamped to the end
    s->seekg(1000);
    char tail[3];
    s->read(tail, 3);
    EXPECT_EQ(std::string(tail, 3), data.substr(1000));
}

TEST_F(EntryStreamTest, NegativeSeekRaisesSeekError)
{
    {
        auto s = cf.GetIOStream("E", "wb");
        *s << "hello";
    }
    auto s = cf.GetIOStream("E", "rb");
    try {
        (**s).seek(-1, std::ios_base::beg);
        FAIL() << "no exception";
    } catch (const DvIOStreamDevice::DvIOException& e) {
        EXPECT_NE(std::string(e.what()).find("Error in DvIOStreamDevice::seek"), std::string::npos);
    }
    s->seekg(-3, std::ios_base::beg);
    EXPECT_TRUE(s->fail());
}

// A target beyond the range of a stream offset (the offset added to the
// position or the size) raises the seek error and leaves the position.
TEST_F(EntryStreamTest, SeekTargetBeyondTheOffsetRangeRaisesSeekError)
{
    {
        auto s = cf.GetIOStream("E", "wb");
        *s << "hello";
    }
    for (const auto dir : {std::ios_base::cur, std::ios_base::end}) {
        auto s = cf.GetIOStream("E", "rb");
        char two[2];
        s->read(two, 2);
        ASSERT_TRUE(s->good());
        s->seekg(INT64_MAX, dir);
        EXPECT_TRUE(s->fail()) << dir;
    }
    auto s = cf.GetIOStream("E", "rb");
    const struct
    {
        std::int64_t offset;
        std::ios_base::seekdir dir;
    } cases[] = {{INT64_MAX, std::ios_base::cur}, {INT64_MAX, std::ios_base::end}, {INT64_MAX - 1, std::ios_base::end}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dir);
        (**s).seek(2, std::ios_base::beg);
        try {
            (**s).seek(c.offset, c.dir);
            ADD_FAILURE() << "no exception";
        } catch (const DvIOStreamDevice::DvIOException& e) {
            EXPECT_NE(std::string(e.what()).find("Error in DvIOStreamDevice::seek"), std::string::npos);
        }
        EXPECT_EQ((**s).seek(0, std::ios_base::cur), 2);
    }
}

TEST_F(EntryStreamTest, OverwritingInsideKeepsSizeAndChain)
{
    const std::string data = Pattern(1, 100);
    {
        auto s = cf.GetIOStream("E", "wb");
        s->write(data.data(), 100);
    }
    const auto chain = Chain("E");
    {
        auto s = cf.GetIOStream("E", "r+b");
        s->seekp(10);
        s->write("0123456789", 10);
    }
    EXPECT_EQ(cf.GetBlockFile()->FindFileName("E")->nSize, 100u);
    EXPECT_EQ(Chain("E"), chain);
    auto s = cf.GetIOStream("E", "rb");
    std::string expected = data;
    expected.replace(10, 10, "0123456789");
    EXPECT_EQ(ReadAll(*s), expected);
}

TEST_F(EntryStreamTest, LargeEntryRoundTripsWithRandomAccess)
{
    const std::string data = Pattern(3, 50000);
    {
        auto s = cf.GetIOStream("Big", "wb");
        for (std::size_t i = 0; i < data.size(); i += 777)
            s->write(data.data() + i, static_cast<std::streamsize>(std::min<std::size_t>(777, data.size() - i)));
    }
    EXPECT_EQ(Chain("Big").size(), 50000u / 1003 + 1);
    auto s = cf.GetIOStream("Big", "rb");
    for (std::size_t pos : {49999u, 0u, 1003u, 30000u, 2005u, 2006u}) {
        s->seekg(static_cast<std::streamoff>(pos));
        char c = 0;
        s->read(&c, 1);
        EXPECT_EQ(c, data[pos]) << pos;
    }
}

TEST_F(EntryStreamTest, AppendStartsAtTheEnd)
{
    {
        auto s = cf.GetIOStream("E", "wb");
        *s << "abc";
    }
    {
        auto s = cf.GetServer()->GetIOStream("E", std::ios::app | std::ios::out | std::ios::binary);
        ASSERT_TRUE(s);
        *s << "def";
    }
    auto s = cf.GetIOStream("E", "rb");
    EXPECT_EQ(ReadAll(*s), "abcdef");
}

TEST_F(EntryStreamTest, DestroyingAWritingStreamWritesTheDirectory)
{
    {
        auto s = cf.GetIOStream("E", "wb");
        *s << "twelve bytes";
    }
    // The compound file is still open; the size is in the directory that a
    // commit stores.
    ASSERT_TRUE(cf.Commit());
    const std::string bytes = ReadFile(tmp.File("e.kdp"));
    EXPECT_EQ(std::string(bytes.data() + 19), "E");
    EXPECT_EQ(Le64(bytes, 19 + 313), 12u);
}

// Writes the bytes as entry "E" of a new file and cuts the trailing empty
// block off its chain (the last full block's next becomes 0), as a file not
// written by this system may hold it. The bytes fill whole blocks.
std::string WriteShortChain(const TempFolder& tmp, const std::string& data)
{
    const std::string path = tmp.File("c.kdp");
    {
        CompoundFile cf;
        EXPECT_EQ(cf.Open(path, DvStreamE::ReadWrite), DvStreamE::Success);
        auto s = cf.GetIOStream("E", "wb");
        s->write(data.data(), static_cast<std::streamsize>(data.size()));
    }
    // Directory block 1, then the entry's blocks 2, 3, ... in order.
    const std::size_t full = data.size() / 1003;
    const std::size_t next = full * 1024 + 15;
    std::string bytes = ReadFile(path);
    EXPECT_EQ(Le32(bytes, next), full + 2);
    std::memset(bytes.data() + next, 0, 4);
    WriteFile(path, bytes);
    return path;
}

// A read-only file cannot take the missing block: the extension fails the
// block file (status 1) and the read raises its error.
TEST(EntryStreamChain, ShortChainOnReadOnlyFileIsReadError)
{
    TempFolder tmp;
    const std::string path = WriteShortChain(tmp, Pattern(2, 2006));
    {
        CompoundFile cf;
        ASSERT_EQ(cf.Open(path, DvStreamE::ReadOnly), DvStreamE::Success);
        auto s = cf.GetIOStream("E", "rb");
        s->exceptions(std::ios_base::badbit); // the device's error comes through
        try {
            ReadAll(*s);
            ADD_FAILURE() << "no exception";
        } catch (const DvIOStreamDevice::DvIOException& e) {
            EXPECT_NE(std::string(e.what()).find("Error in DvIOStreamDevice::read"), std::string::npos);
        }
        EXPECT_TRUE(s->bad());
        EXPECT_EQ(s->GetStatus(), DvStreamE::Failure);
    }
    // Read-write, the missing empty block is added at the end of the chain.
    CompoundFile cf;
    ASSERT_EQ(cf.Open(path, DvStreamE::ReadWrite), DvStreamE::Success);
    auto s = cf.GetIOStream("E", "rb");
    EXPECT_EQ(ReadAll(*s), Pattern(2, 2006));
    EXPECT_FALSE(s->bad());
}

// While a stream writes entry E it holds a block it has handed out and not
// yet written; what runs behind it on E meets that block and fails alone:
// the block file stays usable and the writer's bytes reach the file.
namespace
{
void ExpectBehindTheWriterToFailAlone(const std::function<void(CompoundFile&)>& behind)
{
    TempFolder tmp;
    const std::string path = tmp.File("p.kdp");
    const std::string data = Pattern(1, 12000);
    {
        CompoundFile cf;
        ASSERT_EQ(cf.Open(path, DvStreamE::ReadWrite), DvStreamE::Success);
        auto w = cf.GetIOStream("E", "wb");
        w->write(data.data(), static_cast<std::streamsize>(data.size()));
        behind(cf);
        EXPECT_EQ(cf.GetStatus(), DvStreamE::Success);
        *w << "!";
        EXPECT_TRUE(w->good());
        w.reset();
        auto r = cf.GetIOStream("E", "rb");
        EXPECT_EQ(ReadAll(*r), data + "!");
        r.reset();
        ASSERT_EQ(cf.Close(), DvStreamE::Success);
    }
    CompoundFile cf;
    ASSERT_EQ(cf.Open(path, DvStreamE::ReadOnly), DvStreamE::Success);
    auto r = cf.GetIOStream("E", "rb");
    EXPECT_EQ(ReadAll(*r), data + "!");
}
} // namespace

TEST(EntryStreamChain, AReaderBehindAWriterFailsAlone)
{
    ExpectBehindTheWriterToFailAlone([](CompoundFile& cf) {
        auto r = cf.GetIOStream("E", "rb");
        ReadAll(*r);
        EXPECT_TRUE(r->bad());
    });
}

// Deleting the entry behind its writer frees none of its blocks.
TEST(EntryStreamChain, DeletingAnEntryBehindItsWriterFailsAlone)
{
    ExpectBehindTheWriterToFailAlone([](CompoundFile& cf) {
        const std::uint32_t used = cf.GetNumUsedBlocks();
        EXPECT_FALSE(cf.DeleteCFFile("E"));
        EXPECT_EQ(cf.GetNumUsedBlocks(), used);
        EXPECT_TRUE(cf.Exists("E"));
    });
}

// A seek to the end of a 1003-byte entry whose empty block is missing adds
// the block; it reaches the file with the link to it, so that the entry is
// whole in the next session, can be deleted and written anew.
TEST(EntryStreamChain, BlockAddedBySeekToTheEndIsWritten)
{
    TempFolder tmp;
    const std::string data = Pattern(6, 1003);
    const std::string path = WriteShortChain(tmp, data);
    {
        CompoundFile cf;
        ASSERT_EQ(cf.Open(path, DvStreamE::ReadWrite), DvStreamE::Success);
        auto s = cf.GetIOStream("E", "rb");
        s->seekg(0, std::ios_base::end);
        EXPECT_EQ(s->tellg(), 1003);
        EXPECT_FALSE(s->fail());
    }
    {
        CompoundFile cf;
        ASSERT_EQ(cf.Open(path, DvStreamE::ReadOnly), DvStreamE::Success);
        auto s = cf.GetIOStream("E", "rb");
        EXPECT_EQ(ReadAll(*s), data);
        EXPECT_FALSE(s->bad());
    }
    CompoundFile cf;
    ASSERT_EQ(cf.Open(path, DvStreamE::ReadWrite), DvStreamE::Success);
    {
        auto s = cf.GetIOStream("E", "rb");
        EXPECT_EQ(ReadAll(*s), data);
        EXPECT_FALSE(s->bad());
    }
    EXPECT_TRUE(cf.DeleteCFFile("E"));
    {
        auto s = cf.GetIOStream("E", "wb");
        ASSERT_TRUE(s);
        *s << "anew";
    }
    auto s = cf.GetIOStream("E", "rb");
    EXPECT_EQ(ReadAll(*s), "anew");
}

// A flush hands the stream's pending bytes to the block file: a second
// stream on the entry reads them, those of the current block as well as
// those of a block the stream left and keeps in memory.
TEST_F(EntryStreamTest, FlushWritesThePendingBlocks)
{
    auto w = cf.GetIOStream("E", "wb");
    *w << "hello";
    w->flush();
    ASSERT_TRUE(w->good());
    {
        auto r = cf.GetIOStream("E", "rb");
        ASSERT_TRUE(r);
        EXPECT_EQ(ReadAll(*r), "hello");
    }
    std::string data = "hello" + Pattern(8, 3000);
    w->write(data.data() + 5, 3000);
    w->seekp(2);
    *w << "LL";
    data.replace(2, 2, "LL");
    w->flush();
    ASSERT_TRUE(w->good());
    auto r = cf.GetIOStream("E", "rb");
    EXPECT_EQ(ReadAll(*r), data);
}

// The file of the fixture is opened by path for writing: a flush keeps the
// blocks the file holds already in memory while the stream is the entry's
// only one. Whatever else reads the file has them written first, so that it
// sees the flushed bytes: a read of the block, the file's bytes, a commit
// (the file on disk), a change of cipher (the file replaced on disk) and a
// change of the flags (the block keeps the form it was flushed in).
TEST(EntryStreamKeptBlocks, EveryReaderOfTheFileGetsTheFlushedBytes)
{
    const auto contains = [](const std::string& bytes, const std::string& what) {
        return bytes.find(what) != std::string::npos;
    };
    struct Case
    {
        const char* szRoad;
        std::function<void(CompoundFile&, const TempFolder&)> check;
    };
    const std::vector<Case> cases = {
        {"block read",
         [](CompoundFile& cf, const TempFolder&) {
             BlockFile& bf = *cf.GetBlockFile();
             auto b = bf.ReadDataBlock(bf.FindFileName("E")->nFirstBlock);
             ASSERT_TRUE(b);
             EXPECT_EQ(b->nUsed, 5);
             EXPECT_EQ(std::string(reinterpret_cast<const char*>(b->aPayload), 5), "hello");
         }},
        {"file bytes",
         [&](CompoundFile& cf, const TempFolder&) { EXPECT_TRUE(contains(cf.FlushToString(), "hello")); }},
        {"commit",
         [&](CompoundFile& cf, const TempFolder& tmp) {
             ASSERT_TRUE(cf.Commit());
             EXPECT_TRUE(contains(ReadFile(tmp.File("k.kdp")), "hello"));
         }},
        {"encrypt",
         [](CompoundFile& cf, const TempFolder& tmp) {
             ASSERT_EQ(cf.Encrypt("pw"), DvStreamE::Success);
             // The file on disk, read through a copy of it.
             WriteFile(tmp.File("copy.kdp"), ReadFile(tmp.File("k.kdp")));
             CompoundFile copy;
             ASSERT_EQ(copy.Open(tmp.File("copy.kdp"), DvStreamE::ReadOnly), DvStreamE::Success);
             ASSERT_TRUE(copy.SetPassword("pw"));
             auto r = copy.GetIOStream("E", "rb");
             ASSERT_TRUE(r);
             EXPECT_EQ(ReadAll(*r), "hello");
         }},
        {"flags",
         [&](CompoundFile& cf, const TempFolder&) {
             BlockFile& bf = *cf.GetBlockFile();
             bf.SetFlags(bf.GetFlags() | 1U);
             EXPECT_TRUE(contains(bf.FlushToString(), "hello"));
             EXPECT_EQ(bf.GetStatus(), DvStreamE::Success);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szRoad);
        TempFolder tmp;
        CompoundFile cf;
        ASSERT_EQ(cf.Open(tmp.File("k.kdp"), DvStreamE::ReadWrite), DvStreamE::Success);
        auto w = cf.GetIOStream("E", "wb");
        *w << "hello";
        w->flush();
        ASSERT_TRUE(w->good());
        c.check(cf, tmp);
        w.reset();
    }
}

// Bytes written after a flush into a block the flush kept are not the
// flush's: a reader gets the block as the flush left it, also when the
// stream moved to another block since, and the later bytes when the stream
// hands them over.
TEST_F(EntryStreamTest, AReaderGetsTheKeptBlockAsTheFlushLeftIt)
{
    BlockFile& bf = *cf.GetBlockFile();
    const auto payload = [&](std::uint32_t n, std::size_t from, std::size_t count) {
        auto b = bf.ReadDataBlock(n);
        return b ? std::string(reinterpret_cast<const char*>(b->aPayload) + from, count) : std::string("(unread)");
    };
    {
        auto w = cf.GetIOStream("E", "wb");
        *w << "hello";
        w->flush();
        // Straight to the device, so that no flush follows: after the end,
        // then before the bytes changed first.
        (**w).write("XY", 2);
        (**w).seek(1, std::ios_base::beg);
        (**w).write("Q", 1);
        auto r = cf.GetIOStream("E", "rb");
        EXPECT_EQ(ReadAll(*r), std::string("hello\0\0", 7));
    }
    auto r = cf.GetIOStream("E", "rb");
    EXPECT_EQ(ReadAll(*r), "hQlloXY");
    r.reset();

    std::string data = Pattern(3, 1500);
    auto w = cf.GetIOStream("F", "wb");
    w->write(data.data(), 1500);
    w->seekp(10);
    *w << "AB";
    w->flush();
    (**w).write("CD", 2);
    (**w).seek(1200, std::ios_base::beg); // the first block is parked
    const std::uint32_t first = bf.FindFileName("F")->nFirstBlock;
    EXPECT_EQ(payload(first, 10, 4), "AB" + data.substr(12, 2));
    w.reset();
    EXPECT_EQ(payload(first, 10, 4), "ABCD");

    // A kept block parked with changes and current again; parked with
    // changes at a flush, which keeps it as it is then; parked with changes
    // until it leaves the list of parked blocks, when its changes reach the
    // file.
    data = Pattern(5, 12 * 1003);
    w = cf.GetIOStream("G", "wb");
    w->write(data.data(), static_cast<std::streamsize>(data.size()));
    w->seekp(10);
    *w << "AB";
    w->flush();
    (**w).write("CD", 2);
    (**w).seek(1200, std::ios_base::beg);
    (**w).seek(14, std::ios_base::beg);
    const std::uint32_t head = bf.FindFileName("G")->nFirstBlock;
    EXPECT_EQ(payload(head, 10, 4), "AB" + data.substr(12, 2));
    w->flush();
    (**w).write("EF", 2);
    (**w).seek(1200, std::ios_base::beg);
    w->flush();
    EXPECT_EQ(payload(head, 10, 6), "ABCDEF");
    (**w).seek(16, std::ios_base::beg);
    (**w).write("GH", 2);
    w->flush();
    (**w).write("IJ", 2);
    for (int k = 1; k <= 10; ++k)
        (**w).seek(k * 1003 + 1, std::ios_base::beg);
    EXPECT_EQ(payload(head, 10, 10), "ABCDEFGHIJ");
}

// A flush that keeps blocks takes the entry's modified time as a write of
// them would; their write when a reader comes takes none.
TEST_F(EntryStreamTest, AFlushThatKeepsBlocksTakesTheModifiedTime)
{
    BlockFile& bf = *cf.GetBlockFile();
    auto w = cf.GetIOStream("E", "wb");
    DirEntry& entry = *bf.FindFileName("E");
    const auto mark = [&] { std::strcpy(entry.szModified, "marked"); };
    *w << "hello";
    mark();
    w->flush();
    EXPECT_STRNE(entry.szModified, "marked");
    mark();
    auto b = bf.ReadDataBlock(entry.nFirstBlock);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->nUsed, 5);
    EXPECT_STREQ(entry.szModified, "marked");
}

// A second stream on the entry has the first hand over every block it
// kept, read or not; while both are open, a flush writes the blocks.
TEST_F(EntryStreamTest, ASecondStreamOnTheEntryEndsTheKeeping)
{
    BlockFile& bf = *cf.GetBlockFile();
    std::string data = Pattern(4, 1500);
    auto w = cf.GetIOStream("E", "wb");
    w->write(data.data(), 1500);
    w->flush();
    // Both blocks held by the file now; a change to each is kept.
    w->seekp(0);
    *w << 'A';
    w->seekp(1200);
    *w << 'B';
    w->flush();
    data[0] = 'A';
    data[1200] = 'B';
    const std::uint64_t before = bf.GetDataBlockWrites();
    auto r = cf.GetIOStream("E", "rb");
    EXPECT_EQ(bf.GetDataBlockWrites() - before, 2u);
    *w << 'C';
    w->flush();
    data[1201] = 'C';
    EXPECT_EQ(bf.GetDataBlockWrites() - before, 3u);
    EXPECT_EQ(ReadAll(*r), data);
}

// Two entries whose chains run through one block (a damaged file), each with
// a stream: the later flush's bytes are the block's, as when each flush
// writes it, also after both streams closed.
TEST_F(EntryStreamTest, TwoStreamsKeepingOneBlockLeaveTheLaterFlushs)
{
    BlockFile& bf = *cf.GetBlockFile();
    for (const char* name : {"A", "B"}) {
        auto w = cf.GetIOStream(name, "wb");
        *w << "0000";
    }
    const std::uint32_t shared = bf.FindFileName("A")->nFirstBlock;
    bf.FindFileName("B")->nFirstBlock = shared;
    const auto stored = [&] {
        auto b = bf.ReadDataBlock(shared);
        return b ? std::string(reinterpret_cast<const char*>(b->aPayload), 4) : std::string("(unread)");
    };
    auto a = cf.GetIOStream("A", "r+b");
    auto b = cf.GetIOStream("B", "r+b");
    *a << "1111";
    a->flush();
    *b << "2222";
    b->flush();
    EXPECT_EQ(stored(), "2222");
    b.reset();
    a.reset();
    EXPECT_EQ(stored(), "2222");
}

// Deleting the entry first has the kept block written, which the deletion
// then frees: closing the stream afterwards takes no block.
TEST_F(EntryStreamTest, DeletingAnEntryWithAKeptBlockFreesTheBlock)
{
    BlockFile& bf = *cf.GetBlockFile();
    auto w = cf.GetIOStream("E", "wb");
    *w << "hello";
    w->flush();
    ASSERT_TRUE(cf.DeleteCFFile("E"));
    const std::uint32_t used = bf.GetNumUsedBlocks();
    w.reset();
    EXPECT_EQ(bf.GetNumUsedBlocks(), used);
}

// Writes and reads at positions scattered over many blocks, against the same
// operations on a string stream: blocks the stream left and kept in memory
// (clean or holding unwritten bytes) serve later seeks, and the bytes in the
// file and the reads during the writes are those of the string stream.
TEST_F(EntryStreamTest, ScatteredWritesAndReadsKeepTheBytes)
{
    constexpr std::size_t kSize = 40 * 1003 + 17;
    std::stringstream memory(std::ios::in | std::ios::out | std::ios::binary);
    auto s = cf.GetIOStream("Scatter", "wb");
    const std::string start = Pattern(3, kSize);
    memory.write(start.data(), static_cast<std::streamsize>(kSize));
    s->write(start.data(), static_cast<std::streamsize>(kSize));
    std::uint32_t state = 12345;
    const auto next = [&state](std::uint32_t n) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % n;
    };
    for (int step = 0; step < 600; ++step) {
        // Mostly near the last position (the blocks kept in memory), now and
        // then anywhere (blocks read again from the file).
        const std::size_t pos = next(4) == 0
                                    ? next(static_cast<std::uint32_t>(kSize))
                                    : (static_cast<std::size_t>(memory.tellp()) + kSize - 3000 + next(6000)) % kSize;
        const std::size_t length = 1 + next(1500);
        if (next(3) == 0) {
            const std::size_t n = std::min(length, kSize - pos);
            std::string got(n, '\0'), want(n, '\0');
            s->seekg(static_cast<std::streamoff>(pos));
            s->read(got.data(), static_cast<std::streamsize>(n));
            memory.seekg(static_cast<std::streamoff>(pos));
            memory.read(want.data(), static_cast<std::streamsize>(n));
            ASSERT_EQ(got, want) << "step " << step;
        } else {
            const std::string piece = Pattern(step, length);
            s->seekp(static_cast<std::streamoff>(pos));
            s->write(piece.data(), static_cast<std::streamsize>(length));
            memory.seekp(static_cast<std::streamoff>(pos));
            memory.write(piece.data(), static_cast<std::streamsize>(length));
        }
        ASSERT_TRUE(s->good()) << "step " << step;
    }
    s.reset();
    auto in = cf.GetIOStream("Scatter", "rb");
    EXPECT_EQ(ReadAll(*in), memory.str());
}

// Many small directories, as a project writes its row vectors: asking for each
// item's position must not write the current block to the file, and the bytes
// stored are those the same calls give on a memory stream.
TEST_F(EntryStreamTest, DirectoryItemsWriteNoBlockEachAndKeepTheBytes)
{
    constexpr int kDirs = 120;
    constexpr int kItems = 60;
    auto writeAll = [&](std::ostream& os) {
        for (int d = 0; d < kDirs; ++d) {
            OutputStreamDirectory dir(os, kItems);
            for (int i = 0; i < kItems; ++i) {
                const std::string item = Pattern(d * kItems + i, 1 + static_cast<std::size_t>((d + i) % 13));
                dir.GetOutput(static_cast<std::uint16_t>(i + 1))
                    .write(item.data(), static_cast<std::streamsize>(item.size()));
            }
            dir.Close();
        }
    };
    std::ostringstream memory(std::ios::binary);
    writeAll(memory);
    const std::string expected = memory.str();
    const std::size_t nBlocks = expected.size() / 1003 + 1;
    ASSERT_GT(nBlocks, 50u);

    BlockFile& bf = *cf.GetBlockFile();
    const std::time_t t0 = std::time(nullptr);
    const std::uint64_t before = bf.GetDataBlockWrites();
    {
        auto s = cf.GetIOStream("Rows", "wb");
        writeAll(*s);
        ASSERT_TRUE(s->good());
    }
    const std::time_t t1 = std::time(nullptr);
    const std::uint64_t writes = bf.GetDataBlockWrites() - before;
    // Each block is written when the stream leaves it, and a new block at
    // the first position query that finds it (so that the file's size is
    // what it would be had every query written the block in hand);
    // completing a head that lies in an earlier block costs at most a few
    // more. Writing a block for every item would cost kDirs * kItems.
    EXPECT_LE(writes, 2 * nBlocks + 4u * kDirs);

    auto in = cf.GetIOStream("Rows", "rb");
    EXPECT_EQ(ReadAll(*in), expected);

    // The modification time is the asctime form of a moment during the write.
    const std::string stamp(bf.FindFileName("Rows")->szModified);
    bool matched = false;
    for (std::time_t t = t0; t <= t1 && !matched; ++t) {
        std::tm tmLocal = {};
        char text[26] = {};
        ASSERT_TRUE(localtime_r(&t, &tmLocal));
        asctime_r(&tmLocal, text);
        text[25] = '\0';
        matched = stamp == text;
    }
    EXPECT_TRUE(matched) << stamp;
}

} // namespace

// Entries written side by side, so that each run of consecutive blocks read
// at once holds blocks of several entries; blocks of a run changed after it
// was read (an entry rewritten in place, an entry replaced, whose freed blocks
// the next entry takes); every read gives the bytes last written, and so does
// the file once closed and opened again.
TEST_F(EntryStreamTest, BlocksReadAheadFollowEveryWrite)
{
    const std::vector<std::string> names = {"A", "B", "C"};
    std::vector<std::string> want(names.size());
    {
        std::vector<std::unique_ptr<DvIOStream>> out;
        for (const auto& name : names)
            out.push_back(cf.GetIOStream(name, "wb"));
        for (int round = 0; round < 90; ++round)
            for (std::size_t e = 0; e < names.size(); ++e) {
                const std::string piece = Pattern(round * 3 + static_cast<int>(e), 700 + 150 * e);
                out[e]->write(piece.data(), static_cast<std::streamsize>(piece.size()));
                want[e] += piece;
            }
        for (const auto& s : out)
            ASSERT_TRUE(s->good());
    }
    const auto readBack = [&](const std::string& name) {
        auto in = cf.GetIOStream(name, "rb");
        return in ? ReadAll(*in) : std::string("(missing)");
    };
    ASSERT_EQ(readBack("A"), want[0]);
    {
        // B changes in place while A's runs, which hold B's blocks, are kept.
        auto s = cf.GetIOStream("B", "r+b");
        for (std::size_t pos = 100; pos + 900 < want[1].size(); pos += 5000) {
            const std::string piece = Pattern(static_cast<int>(pos), 900);
            s->seekp(static_cast<std::streamoff>(pos));
            s->write(piece.data(), static_cast<std::streamsize>(piece.size()));
            want[1].replace(pos, piece.size(), piece);
            ASSERT_TRUE(s->good());
        }
    }
    EXPECT_EQ(readBack("A"), want[0]);
    EXPECT_EQ(readBack("B"), want[1]);
    // C replaced: its blocks are freed (flags written) and taken again.
    want[2] = Pattern(77, 50000);
    {
        auto s = cf.GetIOStream("C", "wb");
        s->write(want[2].data(), static_cast<std::streamsize>(want[2].size()));
        ASSERT_TRUE(s->good());
    }
    const std::string d = Pattern(78, 30000);
    {
        auto s = cf.GetIOStream("D", "wb");
        s->write(d.data(), static_cast<std::streamsize>(d.size()));
    }
    for (std::size_t e = 0; e < names.size(); ++e)
        EXPECT_EQ(readBack(names[e]), want[e]) << names[e];
    EXPECT_EQ(readBack("D"), d);
    {
        // One run holds the whole of E once it is read: blocks written after
        // that (each reaching the file as the stream moves on) and then read
        // again come back as written.
        std::string e = Pattern(79, 30 * 1003);
        {
            auto s = cf.GetIOStream("E", "wb");
            s->write(e.data(), static_cast<std::streamsize>(e.size()));
        }
        auto s = cf.GetIOStream("E", "r+b");
        ASSERT_EQ(ReadAll(*s), e);
        s->clear();
        for (std::size_t block = 1; block < 30; block += 2) {
            const std::string piece = Pattern(static_cast<int>(block), 40);
            s->seekp(static_cast<std::streamoff>(block * 1003 + 5));
            s->write(piece.data(), static_cast<std::streamsize>(piece.size()));
            e.replace(block * 1003 + 5, piece.size(), piece);
        }
        s->seekg(0);
        EXPECT_EQ(ReadAll(*s), e);
        s.reset();
        want.push_back(e);
    }

    ASSERT_EQ(cf.Close(), DvStreamE::Success);
    ASSERT_EQ(cf.Open(tmp.File("e.kdp"), DvStreamE::ReadOnly), DvStreamE::Success);
    for (std::size_t e = 0; e < names.size(); ++e)
        EXPECT_EQ(readBack(names[e]), want[e]) << names[e];
    EXPECT_EQ(readBack("D"), d);
    EXPECT_EQ(readBack("E"), want.back());
}
