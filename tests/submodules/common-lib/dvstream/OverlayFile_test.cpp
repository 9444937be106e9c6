#include "dvstream/OverlayFile.h"
#include "BlockFileTestUtil.h"
#include "utl/FileOps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

using namespace blockfile_test;

namespace
{
// A small deterministic generator, so that a failure names its step.
struct Steps
{
    std::uint32_t state = 2468;
    std::uint32_t operator()(std::uint32_t n)
    {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % n;
    }
};
} // namespace

// Writes of every shape (within a page, across pages, whole pages, beyond
// the end, pages changed in an order unlike theirs, so that neighbouring
// pages sit in the spill file far apart, the newest still in memory) and
// reads of any range, against the same operations on a string: each read
// sees every change, and each commit leaves the file holding exactly the
// string.
TEST(OverlayFileTest, ReadsSeeEveryChangeAndEachCommitHoldsThemAll)
{
    TempFolder tmp;
    const std::string path = tmp.File("o.bin");
    // More pages than the overlay holds in memory before writing them out.
    std::string model = Pattern(9, 300 * 1024 + 300);
    WriteFile(path, model);
    auto file = OverlayFile::Open(path);
    ASSERT_TRUE(file);
    int fd = -1;
    Steps next;
    const auto write = [&](std::size_t at, const std::string& piece) {
        if (!file->Write(at, piece.data(), piece.size()))
            return false;
        model.resize(std::max(model.size(), at + piece.size()), '\0');
        model.replace(at, piece.size(), piece);
        return true;
    };
    for (int step = 0; step < 3000; ++step) {
        const std::uint32_t kind = next(10);
        const std::size_t pos = next(static_cast<std::uint32_t>(model.size() + 2048));
        if (kind < 4) {
            // Whole pages, one or several, at a page boundary.
            ASSERT_TRUE(write(pos / 1024 * 1024, Pattern(step, 1024 * (1 + next(5))))) << step;
        } else if (kind < 7) {
            ASSERT_TRUE(write(pos, Pattern(step, 1 + next(2500)))) << step;
        } else if (kind < 9) {
            const std::size_t n = 1 + next(9000);
            std::string got(n, '\x55');
            const std::int64_t done = file->Read(pos, got.data(), n);
            const std::string want = pos < model.size() ? model.substr(pos, n) : std::string();
            ASSERT_EQ(done, static_cast<std::int64_t>(want.size())) << step;
            got.resize(want.size());
            ASSERT_EQ(got, want) << step;
        } else if (next(20) == 0) {
            ASSERT_TRUE(file->Commit(path, fd)) << step;
            ASSERT_EQ(ReadFile(path), model) << step;
            ASSERT_FALSE(file->HasChanges()) << step;
        } else if (next(3) == 0) {
            // The pages held in memory go to the spill file.
            ASSERT_TRUE(file->Flush()) << step;
        }
        ASSERT_EQ(file->Size(), model.size()) << step;
    }
    ASSERT_TRUE(file->Commit(path, fd));
    EXPECT_EQ(ReadFile(path), model);
    if (fd >= 0)
        ::close(fd);
}

// Pages written again with the bytes the file holds (a forced flush of a
// directory) leave nothing to commit: the file stays the same file, with no
// write, fsync or rename; any other change, however small, is committed.
TEST(OverlayFileTest, ACommitOfPagesWrittenAsTheyWereLeavesTheFileAsItIs)
{
    struct Case
    {
        const char* what;
        std::size_t first;     // the first page rewritten as it was
        std::size_t pages;     // how many
        std::size_t changedAt; // a byte changed there (npos: none)
        std::size_t appended;  // bytes written at the end
        bool replaced;
    };
    const std::size_t none = std::string::npos;
    // The file: 4200 pages and a part page.
    const std::size_t size = 4200 * 1024 + 300;
    const Case cases[] = {
        {"whole pages and the part page at the end", 200, 4001, none, 0, false},
        {"one page", 7, 1, none, 0, false},
        {"one byte of one page differs", 2, 6, 4 * 1024 + 17, 0, true},
        {"one byte of the part page differs", 200, 4001, size - 1, 0, true},
        {"the same bytes and a longer file", 2, 3, none, 5, true},
        {"more pages than are compared", 0, 4201, none, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder tmp;
        const std::string path = tmp.File("o.bin");
        std::string model = Pattern(3, size);
        WriteFile(path, model);
        struct stat before = {};
        ASSERT_EQ(::stat(path.c_str(), &before), 0);
        auto file = OverlayFile::Open(path);
        ASSERT_TRUE(file);
        const std::size_t from = c.first * 1024;
        const std::size_t n = std::min(c.pages * 1024, size - from);
        ASSERT_TRUE(file->Write(from, model.data() + from, n));
        if (c.changedAt != none) {
            model[c.changedAt] = static_cast<char>(model[c.changedAt] ^ 0x5a);
            ASSERT_TRUE(file->Write(c.changedAt, &model[c.changedAt], 1));
        }
        if (c.appended > 0) {
            const std::string tail = Pattern(4, c.appended);
            ASSERT_TRUE(file->Write(size, tail.data(), tail.size()));
            model += tail;
        }
        ASSERT_TRUE(file->HasChanges());
        int fd = -1;
        DvFileOps::ClearFaults();
        ASSERT_TRUE(file->Commit(path, fd));
        EXPECT_EQ(DvFileOps::Calls(DvFileOps::Op::Rename) > 0, c.replaced);
        EXPECT_EQ(DvFileOps::Calls(DvFileOps::Op::Fsync) > 0, c.replaced);
        DvFileOps::ClearFaults();
        EXPECT_FALSE(file->HasChanges());
        EXPECT_EQ(ReadFile(path), model);
        struct stat after = {};
        ASSERT_EQ(::stat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino != before.st_ino, c.replaced);
        // Nothing is left beside the file.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp.Path()), {}), 1);

        // The overlay reads the file's bytes again, and a later change is
        // committed in full.
        std::string got(model.size(), '\0');
        ASSERT_EQ(file->Read(0, got.data(), got.size()), static_cast<std::int64_t>(model.size()));
        EXPECT_EQ(got, model);
        const std::string piece = Pattern(5, 3000);
        ASSERT_TRUE(file->Write(1500, piece.data(), piece.size()));
        model.replace(1500, piece.size(), piece);
        ASSERT_TRUE(file->Commit(path, fd));
        EXPECT_EQ(ReadFile(path), model);
        if (fd >= 0)
            ::close(fd);
    }
}

// Commits made while held keep the changes: the file stays as it was until
// the first commit after the hold is let go, which writes all of them at
// once; when that one fails, the file is still the one from before the hold
// and the changes wait for the next commit.
TEST(OverlayFileTest, HeldCommitsReachTheFileInTheFirstCommitAfterTheHold)
{
    TempFolder tmp;
    const std::string path = tmp.File("o.bin");
    const std::string original = Pattern(6, 40 * 1024 + 10);
    WriteFile(path, original);
    auto file = OverlayFile::Open(path);
    ASSERT_TRUE(file);
    int fd = -1;
    std::string model = original;
    DvFileOps::ClearFaults();
    file->HoldCommits(true);
    for (int i = 0; i < 3; ++i) {
        const std::string piece = Pattern(10 + i, 5000);
        const std::size_t at = static_cast<std::size_t>(i) * 17000 + 100;
        ASSERT_TRUE(file->Write(at, piece.data(), piece.size()));
        model.resize(std::max(model.size(), at + piece.size()), '\0');
        model.replace(at, piece.size(), piece);
        ASSERT_TRUE(file->Commit(path, fd)) << i;
        EXPECT_TRUE(file->HasChanges()) << i;
        EXPECT_EQ(ReadFile(path), original) << i;
    }
    EXPECT_EQ(DvFileOps::Calls(DvFileOps::Op::Rename), 0);
    file->HoldCommits(false);

    DvFileOps::InjectFault(DvFileOps::Op::Rename, 1);
    EXPECT_FALSE(file->Commit(path, fd));
    EXPECT_TRUE(DvFileOps::FaultFired());
    DvFileOps::ClearFaults();
    EXPECT_EQ(ReadFile(path), original);
    EXPECT_TRUE(file->HasChanges());
    ASSERT_TRUE(file->Commit(path, fd));
    EXPECT_EQ(DvFileOps::Calls(DvFileOps::Op::Rename), 1);
    EXPECT_EQ(ReadFile(path), model);
    EXPECT_FALSE(file->HasChanges());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp.Path()), {}), 1);
    if (fd >= 0)
        ::close(fd);
}
