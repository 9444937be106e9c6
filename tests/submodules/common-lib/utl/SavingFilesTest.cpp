// The names of the files a save writes beside its target: made fresh and
// exclusively, recognised only in their exact form, and removed only when
// the process that wrote them no longer runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "utl/SavingFiles.h"

namespace kr_test_SavingFilesTest
{

namespace fs = std::filesystem;

namespace
{
struct SavingFilesTest : ::testing::Test
{
    fs::path dir;
    SavingFilesTest()
    {
        char pattern[] = "/tmp/kr_savingfiles_XXXXXX";
        dir = mkdtemp(pattern);
    }
    ~SavingFilesTest() override { fs::remove_all(dir); }

    std::string Touch(const std::string& strName) const
    {
        std::ofstream((dir / strName).string()) << "x";
        return strName;
    }
};

// A process id that no longer runs: a child that has ended and been reaped.
long DeadProcess()
{
    const pid_t pid = fork();
    if (pid == 0)
        _exit(0);
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    return static_cast<long>(pid);
}
} // namespace

TEST_F(SavingFilesTest, NamesAreFreshExclusiveAndCarryTheProcess)
{
    std::string strFirst, strSecond;
    const int fd1 = DvSavingFiles::Create(dir.string(), "plant.dkp", strFirst);
    const int fd2 = DvSavingFiles::Create(dir.string(), "plant.dkp", strSecond);
    ASSERT_GE(fd1, 0);
    ASSERT_GE(fd2, 0);
    ::close(fd1);
    ::close(fd2);
    EXPECT_NE(strFirst, strSecond);
    const std::string strName = fs::path(strFirst).filename().string();
    EXPECT_EQ(strName.rfind("plant.dkp.saving-" + std::to_string(::getpid()) + "-", 0), 0u) << strName;
    EXPECT_EQ(DvSavingFiles::ParseOwner(strName, "plant.dkp"), static_cast<long>(::getpid()));
    struct stat st;
    ASSERT_EQ(::stat(strFirst.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A long name is cut so that the whole name stays a valid file name.
    const std::string strLong(250, 'n');
    std::string strPath;
    const int fd = DvSavingFiles::Create(dir.string(), strLong, strPath);
    ASSERT_GE(fd, 0) << strPath;
    ::close(fd);
    EXPECT_EQ(DvSavingFiles::ParseOwner(fs::path(strPath).filename().string(), strLong), static_cast<long>(::getpid()));
}

TEST_F(SavingFilesTest, OnlyTheExactFormIsRecognised)
{
    const struct
    {
        const char* szEntry;
        long pid;
    } cases[] = {
        {"p.dkp.saving-42-0123456789abcdef", 42},         {"p.dkp.saving-42-0123456789ABCDEF", 0}, // upper-case digits
        {"p.dkp.saving-42-0123456789abcde", 0},                                                    // 15 digits
        {"p.dkp.saving-42-0123456789abcdef0", 0},         {"p.dkp.saving--0123456789abcdef", 0},
        {"p.dkp.saving-0-0123456789abcdef", 0},           {"p.dkp.saving-4x2-0123456789abcdef", 0},
        {"p.dkp.saving-99999999999-0123456789abcdef", 0}, {"q.dkp.saving-42-0123456789abcdef", 0}, // another file's
        {"xp.dkp.saving-42-0123456789abcdef", 0},         {"p.dkp", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DvSavingFiles::ParseOwner(c.szEntry, "p.dkp"), c.pid) << c.szEntry;
}

TEST_F(SavingFilesTest, OnlyFilesOfEndedProcessesAreRemoved)
{
    const std::string strDead = std::to_string(DeadProcess());
    const std::string strTail = "-0123456789abcdef";
    const std::string strStale = Touch("p.dkp.saving-" + strDead + strTail);
    const std::string strOwn = Touch("p.dkp.saving-" + std::to_string(::getpid()) + strTail);
    const std::string strInit = Touch("p.dkp.saving-1" + strTail);
    const std::string strOther = Touch("q.dkp.saving-" + strDead + strTail);
    const std::string strOdd = Touch("p.dkp.saving-" + strDead + "-xyz");
    EXPECT_EQ(DvSavingFiles::RemoveStale((dir / "p.dkp").string()), 1);
    EXPECT_FALSE(fs::exists(dir / strStale));
    for (const std::string& strKept : {strOwn, strInit, strOther, strOdd})
        EXPECT_TRUE(fs::exists(dir / strKept)) << strKept;
    // A folder that does not exist, or a bare name, removes nothing.
    EXPECT_EQ(DvSavingFiles::RemoveStale((dir / "none" / "p.dkp").string()), 0);
    EXPECT_EQ(DvSavingFiles::RemoveStale(""), 0);
}
} // namespace kr_test_SavingFilesTest
