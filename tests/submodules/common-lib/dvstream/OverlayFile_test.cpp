#include "dvstream/OverlayFile.h"
#include "BlockFileTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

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
