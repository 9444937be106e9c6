// The lock a project file carries while a project is open on it, between
// processes: it is held by the open of the file, so a child forked after the
// open (without exec) cannot open the file too, and the open of another
// process is refused with the reason. The validity test reads a file that
// another process holds open without its lock and finds it sound.
#include <gtest/gtest.h>

#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "CInterface/KRCommon.h"
#include "CInterface/KRMProject.h"
#include "CInterface/KRProjectFunctions.h"
#include "CapiTestUtil.h"
#include "FittedModelFixture.h"

namespace kr_test_ProjectFileLockTest
{
using namespace capi_test;

namespace
{
// What the child's attempt came to, as its exit status.
enum Outcome
{
    kRefusedWithTheReason = 0,
    kOpened = 1,
    kOtherCode = 2,
    kOtherReason = 3,
};

// Runs child() in a forked child (which ends with _exit, running no
// destructor of the parent's objects); its exit status, or -1.
template <class F>
int InChild(F&& child)
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(child());
    int iStatus = 0;
    if (pid < 0 || ::waitpid(pid, &iStatus, 0) != pid || !WIFEXITED(iStatus))
        return -1;
    return WEXITSTATUS(iStatus);
}

// The child's open of the file, refused with code 3 and the reason that
// another process holds it.
int OpenRefused(const std::string& strPath)
{
    KR_Project h = nullptr;
    const KR_ErrorCode e = KR_OpenProject(strPath.c_str(), nullptr, &h);
    if (e == KR_OK)
        return kOpened;
    if (e != KR_E_OPEN_PROJECT)
        return kOtherCode;
    return LastError().find("is open in another process, which holds the file's lock.:In KR_OpenProject()") !=
                   std::string::npos
               ? kRefusedWithTheReason
               : kOtherReason;
}

class ProjectFileLock : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CaptureMessages();
        mstrPath = mFolder.Path("locked.dkp");
        MakeProjectFile(mstrPath, [](KRXProject& project) { AddDataSet(project, 1, SmoothSpec(6, 2, true)); });
    }

    TestFolder mFolder;
    std::string mstrPath;
};
} // namespace

// A child forked after the open shares the parent's open of the file, and so
// its lock: its own open (read-write, and the read-only fall-back) is
// refused, in place and through a temporary folder.
TEST_F(ProjectFileLock, AChildForkedAfterTheOpenCannotOpenTheFile)
{
    KR_Project h = nullptr;
    ASSERT_EQ(KR_OpenProject(mstrPath.c_str(), nullptr, &h), KR_OK) << LastError();
    EXPECT_EQ(InChild([&] { return OpenRefused(mstrPath); }), kRefusedWithTheReason);
    const std::string strRoot = mFolder.Path("tmp");
    fs::create_directories(strRoot);
    EXPECT_EQ(InChild([&] {
                  KR_Project hTemp = nullptr;
                  const KR_ErrorCode e = KR_OpenProjectTempDir(mstrPath.c_str(), 0, strRoot.c_str(), nullptr, &hTemp);
                  if (e == KR_OK)
                      return static_cast<int>(kOpened);
                  return e == KR_E_OPEN_PROJECT && LastError().find("is open in another process") != std::string::npos
                             ? static_cast<int>(kRefusedWithTheReason)
                             : static_cast<int>(kOtherReason);
              }),
              kRefusedWithTheReason);
    // The parent's project is whole and still saves.
    EXPECT_EQ(KR_Save(h), KR_OK) << LastError();
    ASSERT_EQ(KR_CloseProject(&h), KR_OK);
    // Closed: a child opens it.
    EXPECT_EQ(InChild([&] {
                  KR_Project hChild = nullptr;
                  if (KR_OpenProject(mstrPath.c_str(), nullptr, &hChild) != KR_OK)
                      return 1;
                  return KR_CloseProject(&hChild) == KR_OK ? 0 : 2;
              }),
              0);
}

// Another process holds the project open (a child that opened it and waits):
// this process's open is refused with the reason; the validity test of the
// sound file answers that it is valid.
TEST_F(ProjectFileLock, AFileAnotherProcessHoldsIsRefusedWithTheReasonAndStaysValid)
{
    int toParent[2], toChild[2];
    ASSERT_EQ(::pipe(toParent), 0);
    ASSERT_EQ(::pipe(toChild), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        KR_Project h = nullptr;
        const char cOpened = KR_OpenProject(mstrPath.c_str(), nullptr, &h) == KR_OK ? 'o' : 'f';
        [[maybe_unused]] const auto nWritten = ::write(toParent[1], &cOpened, 1);
        char c = 0;
        [[maybe_unused]] const auto nRead = ::read(toChild[0], &c, 1);
        ::_exit(cOpened == 'o' && KR_CloseProject(&h) == KR_OK ? 0 : 1);
    }
    char cOpened = 0;
    ASSERT_EQ(::read(toParent[0], &cOpened, 1), 1);
    EXPECT_EQ(cOpened, 'o');
    int iValid = -1;
    EXPECT_EQ(KR_IsProjectValid(mstrPath.c_str(), nullptr, &iValid), KR_OK) << LastError();
    EXPECT_EQ(iValid, 1);
    EXPECT_EQ(OpenRefused(mstrPath), kRefusedWithTheReason) << LastError();
    ASSERT_EQ(::write(toChild[1], "x", 1), 1);
    int iStatus = 0;
    ASSERT_EQ(::waitpid(pid, &iStatus, 0), pid);
    EXPECT_TRUE(WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 0);
    for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]})
        ::close(fd);
    // Released: it opens here.
    KR_Project h = nullptr;
    ASSERT_EQ(KR_OpenProject(mstrPath.c_str(), nullptr, &h), KR_OK) << LastError();
    // And this process's own open leaves it valid as well.
    iValid = -1;
    EXPECT_EQ(KR_IsProjectValid(mstrPath.c_str(), nullptr, &iValid), KR_OK) << LastError();
    EXPECT_EQ(iValid, 1);
    EXPECT_EQ(KR_CloseProject(&h), KR_OK);
}
} // namespace kr_test_ProjectFileLockTest
