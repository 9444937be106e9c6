/*
 * Exercises the atomic writer, and the file-operation layer DvFileOps beneath it, against real
 * files in a temporary folder. The fixture gives a test its own folder; the test writes through
 * DvAtomicFile::WriteFile, reads the result back and checks content, permission bits and the
 * number of folder entries, which exposes leftover temporary files. The last two tests make file
 * calls fail on purpose, one by arming DvFileOps itself and one through ForEachFileFault.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <sys/stat.h>

#include "FileFaultDriver.h"
#include "ScopedUmask.h"
#include "utl/AtomicFileWrite.h"
#include "utl/FileOps.h"

namespace fs = std::filesystem;

namespace
{
// GoogleTest builds a new fixture for a test and destroys it afterwards, also when an ASSERT
// leaves the body early, so the folder is removed in either case.
struct AtomicFileWriteTest : ::testing::Test
{
    fs::path dir;
    AtomicFileWriteTest()
    {
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/kr_atomicwrite_XXXXXX";
        dir = mkdtemp(pattern);
    }
    ~AtomicFileWriteTest() override { fs::remove_all(dir); }

    // Binary mode keeps the bytes as stored. A file that cannot be opened reads as an empty
    // string, the same as an empty file.
    static std::string Read(const fs::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Counts direct children; the default-constructed iterator from {} is the end of the range.
    std::size_t Entries() const { return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), {})); }
};
} // namespace

TEST_F(AtomicFileWriteTest, NewAndReplacedFiles)
{
    const fs::path file = dir / "a.ini";
    ASSERT_TRUE(DvAtomicFile::WriteFile(file.string(), "first", DvAtomicFile::NewFile::OwnerOnly));
    EXPECT_EQ(Read(file), "first");
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    // Mode 0640 differs from the 0600 the file was created with, so the check below can tell a
    // kept mode from a reapplied one.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // The explicit length carries the zero byte through: without it the string would end after
    // "sec", 3 bytes instead of 7.
    ASSERT_TRUE(DvAtomicFile::WriteFile(file.string(), std::string("sec\0ond", 7)));
    EXPECT_EQ(Read(file), std::string("sec\0ond", 7));
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(Entries(), 1u); // no temporary file left behind
}

// A new file gets the bits of any file the process creates (0666 less the
// umask) unless it is to be its owner's only; a replaced file keeps its own.
TEST_F(AtomicFileWriteTest, NewFilesGetTheUmaskModeAndReplacedFilesKeepTheirs)
{
    using DvAtomicFile::NewFile;
    // For Default the expected mode is 0666 with the umask bits taken out, for example 0666 and
    // 027 give 0640. OwnerOnly gives 0600 even under a umask of 0.
    const struct
    {
        mode_t umask;
        NewFile newFile;
        mode_t expected;
    } cases[] = {
        {022, NewFile::Default, 0644}, {027, NewFile::Default, 0640},   {0, NewFile::Default, 0666},
        {077, NewFile::Default, 0600}, {022, NewFile::OwnerOnly, 0600}, {0, NewFile::OwnerOnly, 0600},
    };
    int k = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "umask " << std::oct << c.umask << " owner only "
                                        << (c.newFile == NewFile::OwnerOnly));
        // A name per case, new1 to new6, makes the first write of each case create its file.
        const std::string file = (dir / ("new" + std::to_string(++k))).string();
        {
            kr_test::ScopedUmask mask(c.umask);
            ASSERT_TRUE(DvAtomicFile::WriteFile(file, "new", c.newFile));
        }
        EXPECT_EQ(kr_test::PermissionBits(file), c.expected);
        EXPECT_EQ(Read(file), "new");
        // Replacing it keeps the bits it has, whatever the umask.
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read,
                        fs::perm_options::replace);
        {
            kr_test::ScopedUmask mask(c.umask);
            ASSERT_TRUE(DvAtomicFile::WriteFile(file, "again", c.newFile));
        }
        // No umask in the table turns 0666 into 0604, and neither does OwnerOnly, so these bits
        // can come only from the replaced file.
        EXPECT_EQ(kr_test::PermissionBits(file), 0604u);
        EXPECT_EQ(Read(file), "again");
    }
    EXPECT_EQ(Entries(), std::size(cases)); // no temporary file left behind
}

TEST_F(AtomicFileWriteTest, SymbolicLinkKeepsPointingAtTheReplacedTarget)
{
    const fs::path target = dir / "target.vxl";
    const fs::path link = dir / "link.vxl";
    std::ofstream(target) << "old";
    fs::create_symlink(target, link);
    ASSERT_TRUE(DvAtomicFile::WriteFile(link.string(), "new"));
    // Renaming the new file onto the link's own path would leave a regular file here and the
    // target with its old text.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(Read(target), "new");
}

TEST_F(AtomicFileWriteTest, FailuresAreReported)
{
    EXPECT_FALSE(DvAtomicFile::WriteFile((dir / "missing" / "x.ini").string(), "text"));
    EXPECT_EQ(Entries(), 0u);
    // Writes to /dev/full fail with "no space left"; systems without that device skip the check.
    if (fs::exists("/dev/full")) {
        EXPECT_FALSE(DvAtomicFile::WriteFile("/dev/full", std::string(100000, 'x')));
    }
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_TRUE(DvAtomicFile::WriteFile("/dev/null", "discarded")); // a device is written in place
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST_F(AtomicFileWriteTest, SeamCountsCallsAndFailsTheArmedOne)
{
    using DvFileOps::Op;
    const fs::path file = dir / "f";
    // The counters and the armed fault belong to DvFileOps, not to the fixture, so the test starts
    // and ends by resetting them.
    DvFileOps::ClearFaults();
    DvFileOps::InjectFault(Op::Rename, 2);
    std::ofstream(file) << "x";
    EXPECT_EQ(DvFileOps::Rename(file.c_str(), (dir / "g").c_str()), 0);
    EXPECT_FALSE(DvFileOps::FaultFired());
    EXPECT_EQ(DvFileOps::Rename((dir / "g").c_str(), file.c_str()), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_TRUE(DvFileOps::FaultFired());
    EXPECT_TRUE(fs::exists(dir / "g")); // the failed rename did nothing
    // The failed call counts too. The ofstream above bypasses DvFileOps, which is why the write
    // count stays 0.
    EXPECT_EQ(DvFileOps::Calls(Op::Rename), 2);
    EXPECT_EQ(DvFileOps::Calls(Op::Write), 0);
    DvFileOps::ClearFaults();
    EXPECT_EQ(DvFileOps::Calls(Op::Rename), 0);
}

// Whatever call fails, the writer's answer matches the disk: false leaves the
// previous content, true means the new content is complete, and no temporary
// file stays behind. Failed writes, file syncs and renames must answer false;
// a short write is finished by the writer.
TEST_F(AtomicFileWriteTest, AtomicWriterReportsEveryFailureAndKeepsThePreviousFile)
{
    using DvFileOps::Op;
    const fs::path file = dir / "settings.xml";
    const std::string before = "previous content";
    // The distinct ending makes content cut off before byte 70004 differ from the complete text.
    std::string after(70000, 'n');
    after += "tail";
    // The first callback restores the old content, the second performs the write, and the third
    // judges its answer for the fault that was set.
    const int runs = ForEachFileFault([&] { std::ofstream(file, std::ios::binary | std::ios::trunc) << before; },
                                      [&] { return DvAtomicFile::WriteFile(file.string(), after); },
                                      [&](bool ok, const FileFaultCase& fault) {
                                          EXPECT_EQ(Entries(), 1u);
                                          EXPECT_EQ(Read(file), ok ? after : before);
                                          // By then the rename has put the new content in place,
                                          // so false would contradict the disk.
                                          const bool lastFsync =
                                              fault.op == Op::Fsync && fault.nth == 2; // the folder's, after the rename
                                          EXPECT_EQ(ok, fault.op == Op::ShortWrite || lastFsync);
                                      });
    // Guards against a driver that sets no faults, in which case the checks above would pass
    // without having run.
    EXPECT_GE(runs, 4);
}
