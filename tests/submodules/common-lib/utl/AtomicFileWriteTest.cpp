#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <sys/stat.h>

#include "utl/AtomicFileWrite.h"

namespace fs = std::filesystem;

namespace
{
struct AtomicFileWriteTest : ::testing::Test
{
    fs::path dir;
    AtomicFileWriteTest()
    {
        char pattern[] = "/tmp/kr_atomicwrite_XXXXXX";
        dir = mkdtemp(pattern);
    }
    ~AtomicFileWriteTest() override { fs::remove_all(dir); }

    static std::string Read(const fs::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::size_t Entries() const { return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), {})); }
};
} // namespace

TEST_F(AtomicFileWriteTest, NewAndReplacedFiles)
{
    const fs::path file = dir / "a.ini";
    ASSERT_TRUE(DvAtomicFile::WriteFile(file.string(), "first"));
    EXPECT_EQ(Read(file), "first");
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_TRUE(DvAtomicFile::WriteFile(file.string(), std::string("sec\0ond", 7)));
    EXPECT_EQ(Read(file), std::string("sec\0ond", 7));
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(Entries(), 1u); // no temporary file left behind
}

TEST_F(AtomicFileWriteTest, SymbolicLinkKeepsPointingAtTheReplacedTarget)
{
    const fs::path target = dir / "target.vxl";
    const fs::path link = dir / "link.vxl";
    std::ofstream(target) << "old";
    fs::create_symlink(target, link);
    ASSERT_TRUE(DvAtomicFile::WriteFile(link.string(), "new"));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(Read(target), "new");
}

TEST_F(AtomicFileWriteTest, FailuresAreReported)
{
    EXPECT_FALSE(DvAtomicFile::WriteFile((dir / "missing" / "x.ini").string(), "text"));
    EXPECT_EQ(Entries(), 0u);
    if (fs::exists("/dev/full"))
    {
        EXPECT_FALSE(DvAtomicFile::WriteFile("/dev/full", std::string(100000, 'x')));
    }
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_TRUE(DvAtomicFile::WriteFile("/dev/null", "discarded")); // a device is written in place
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}
