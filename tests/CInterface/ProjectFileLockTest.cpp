// The lock a project file carries while a project is open on it, between
// processes: it is held by the open of the file, shared by readers (projects
// open read-only) and held alone by a writer. A child forked after a
// writer's open cannot open the file too, and the open of another process
// is refused with the reason: a read-only open while a writer holds the
// file, an open that may write it while anybody holds it; a process that
// may write the file never gets it read-only in its place. Readers in
// several processes have the file open at once. The validity and cipher
// tests read a file that another process holds open without its lock and
// find it sound.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <new>
#include <sched.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "CInterface/KRCommon.h"
#include "CInterface/KRMModel.h"
#include "CInterface/KRMProject.h"
#include "CInterface/KRProjectFunctions.h"
#include "CapiTestUtil.h"
#include "FittedModelFixture.h"
#include "ChildProcess.h"
#include "Unprivileged.h"

namespace kr_test_ProjectFileLockTest
{
using namespace capi_test;

namespace
{
// What an attempt to open came to, as a child's exit status.
enum Outcome
{
    kRefusedWithTheReason = 0,
    kOpened = 1,
    kOtherCode = 2,
    kOtherReason = 3,
};

// An open's answer: refused with code 3 and the reason that another process
// holds the file (the last error naming the function), or what else; a
// project it opened is closed again.
Outcome Refusal(KR_ErrorCode e, KR_Project& h, const std::string& strFunction)
{
    if (e == KR_OK) {
        KR_CloseProject(&h);
        return kOpened;
    }
    if (e != KR_E_OPEN_PROJECT)
        return kOtherCode;
    return LastError().find("is open in another process, which holds the file's lock.:In " + strFunction) !=
                   std::string::npos
               ? kRefusedWithTheReason
               : kOtherReason;
}

Outcome OpenRefused(const std::string& strPath)
{
    KR_Project h = nullptr;
    return Refusal(KR_OpenProject(strPath.c_str(), nullptr, &h), h, "KR_OpenProject()");
}

Outcome TempDirOpenRefused(const std::string& strPath, const std::string& strRoot)
{
    KR_Project h = nullptr;
    return Refusal(KR_OpenProjectTempDir(strPath.c_str(), 0, strRoot.c_str(), nullptr, &h), h,
                   "KR_OpenProjectTempDir()");
}

class ProjectFileLock : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CaptureMessages();
        mstrPath = mFolder.Path("locked.dkp");
        MakeProjectFile(mstrPath, [&](KRXProject& project) {
            AddDataSet(project, 1, SmoothSpec(12, 4, true));
            miModel = AddFittedModel(project, {1}, ModelTypeE::PLS, 1);
        });
        fs::create_directories(mstrRoot);
    }

    TestFolder mFolder;
    std::string mstrPath;
    const std::string mstrRoot = mFolder.Path("tmp");
    int miModel = 0;
};
} // namespace

// A child forked after the open shares the parent's open of the file, and so
// its lock: its own open (read-write, and the read-only fall-back) is
// refused, in place and through a temporary folder.
TEST_F(ProjectFileLock, AChildForkedAfterTheOpenCannotOpenTheFile)
{
    KR_Project h = nullptr;
    ASSERT_EQ(KR_OpenProject(mstrPath.c_str(), nullptr, &h), KR_OK) << LastError();
    EXPECT_EQ(kr_test::RunInChild([&] { return OpenRefused(mstrPath); }), kRefusedWithTheReason);
    EXPECT_EQ(kr_test::RunInChild([&] { return TempDirOpenRefused(mstrPath, mstrRoot); }), kRefusedWithTheReason);
    // The parent's project is whole and still saves.
    EXPECT_EQ(KR_Save(h), KR_OK) << LastError();
    ASSERT_EQ(KR_CloseProject(&h), KR_OK);
    // Closed: a child opens it.
    EXPECT_EQ(kr_test::RunInChild([&] {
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
    KR_Project hHeld = nullptr;
    kr_test::HeldInChild holder([&] { return KR_OpenProject(mstrPath.c_str(), nullptr, &hHeld) == KR_OK ? 'o' : 'f'; },
                                [&] { return KR_CloseProject(&hHeld) == KR_OK ? 0 : 1; });
    ASSERT_EQ(holder.Told(), 'o');
    int iValid = -1;
    EXPECT_EQ(KR_IsProjectValid(mstrPath.c_str(), nullptr, &iValid), KR_OK) << LastError();
    EXPECT_EQ(iValid, 1);
    EXPECT_EQ(OpenRefused(mstrPath), kRefusedWithTheReason) << LastError();
    EXPECT_EQ(holder.Release(), 0);
    // Released: it opens here.
    KR_Project h = nullptr;
    ASSERT_EQ(KR_OpenProject(mstrPath.c_str(), nullptr, &h), KR_OK) << LastError();
    // And this process's own open leaves it valid as well.
    iValid = -1;
    EXPECT_EQ(KR_IsProjectValid(mstrPath.c_str(), nullptr, &iValid), KR_OK) << LastError();
    EXPECT_EQ(iValid, 1);
    EXPECT_EQ(KR_CloseProject(&h), KR_OK);
}

namespace
{
// A process that may only read the file (when the tests run as the
// superuser, a child that took the identity of an ordinary user) opens the
// project and holds it until released: 'r' when it holds it read-only, 'w'
// when it got it for writing, else the outcome of the refusal ('0' + its
// Outcome).
class Reader
{
public:
    explicit Reader(const std::string& strPath)
        : mHeld(
              [&] {
                  if (!kr_test::DropPrivileges())
                      return 'f';
                  const KR_ErrorCode e = KR_OpenProject(strPath.c_str(), nullptr, &mhHeld);
                  if (e != KR_OK)
                      return static_cast<char>('0' + Refusal(e, mhHeld, "KR_OpenProject()"));
                  int iReadOnly = 0;
                  return KR_IsReadOnly(mhHeld, &iReadOnly) == KR_OK && iReadOnly == 1 ? 'r' : 'w';
              },
              [&] { return !mhHeld || KR_CloseProject(&mhHeld) == KR_OK ? 0 : 1; })
    {}
    char Told() const { return mHeld.Told(); }
    int Release() { return mHeld.Release(); }

private:
    KR_Project mhHeld = nullptr;
    kr_test::HeldInChild mHeld;
};
} // namespace

// Processes that may only read the file hold it open together, each
// read-only as it was granted. This process may write the file: its open is
// refused with 3 and the reason, in place and through a temporary folder,
// while either reader holds it; it is not given a read-only project that
// shares the file. Once the last reader has closed, the file opens here for
// writing.
TEST_F(ProjectFileLock, ReadersShareTheFileAndAWritableOpenIsRefusedNotOpenedReadOnly)
{
    ASSERT_EQ(::chmod(mstrPath.c_str(), 0444), 0);
    Reader first(mstrPath);
    ASSERT_EQ(first.Told(), 'r');
    // A second reader opens the file beside the first.
    Reader second(mstrPath);
    ASSERT_EQ(second.Told(), 'r');
    // And a third, which reads the project's model while both hold it.
    EXPECT_EQ(kr_test::RunInChild([&] {
                  if (!kr_test::DropPrivileges())
                      return 9;
                  KR_Project h = nullptr;
                  if (KR_OpenProject(mstrPath.c_str(), nullptr, &h) != KR_OK)
                      return 1;
                  KR_Model hModel = nullptr;
                  const bool bRead = KR_GetModel(h, miModel, &hModel) == KR_OK;
                  return KR_CloseProject(&h) == KR_OK && bRead ? 0 : 2;
              }),
              0);
    // Writable for this process, whoever runs the tests.
    ASSERT_EQ(::chmod(mstrPath.c_str(), 0644), 0);
    EXPECT_EQ(OpenRefused(mstrPath), kRefusedWithTheReason) << LastError();
    EXPECT_EQ(TempDirOpenRefused(mstrPath, mstrRoot), kRefusedWithTheReason) << LastError();
    EXPECT_EQ(first.Release(), 0);
    // One reader is left: still refused.
    EXPECT_EQ(OpenRefused(mstrPath), kRefusedWithTheReason) << LastError();
    EXPECT_EQ(second.Release(), 0);
    KR_Project h = nullptr;
    ASSERT_EQ(KR_OpenProject(mstrPath.c_str(), nullptr, &h), KR_OK) << LastError();
    int iReadOnly = -1;
    EXPECT_EQ(KR_IsReadOnly(h, &iReadOnly), KR_OK);
    EXPECT_EQ(iReadOnly, 0);
    EXPECT_EQ(KR_CloseProject(&h), KR_OK);
}

// A process that may write the file but not its folder opens the project
// read-only (a save writes a new file beside it): beside a reader it is a
// reader too and shares the file, rather than being refused as a writer.
TEST_F(ProjectFileLock, AProcessThatCannotWriteTheFolderReadsBesideAReader)
{
    ASSERT_EQ(::chmod(mstrPath.c_str(), 0444), 0);
    Reader first(mstrPath);
    ASSERT_EQ(first.Told(), 'r');
    // The file writable for anybody, its folder for nobody but the superuser.
    const std::string strFolder = mFolder.Root().string();
    ASSERT_EQ(::chmod(mstrPath.c_str(), 0666), 0);
    ASSERT_EQ(::chmod(strFolder.c_str(), 0555), 0);
    Reader second(mstrPath);
    EXPECT_EQ(second.Told(), 'r');
    EXPECT_EQ(second.Release(), 0);
    EXPECT_EQ(first.Release(), 0);
    ASSERT_EQ(::chmod(strFolder.c_str(), 0755), 0);
}

// This process holds the project open for writing. A process that may only
// read the file is refused with 3 and the lock's reason, and is not given the
// file; the validity and cipher tests read it all the same. Once the writer
// has closed, the reader opens it read-only.
TEST_F(ProjectFileLock, AReaderIsRefusedWithTheReasonWhileAWriterHoldsTheFile)
{
    KR_Project h = nullptr;
    ASSERT_EQ(KR_OpenProject(mstrPath.c_str(), nullptr, &h), KR_OK) << LastError();
    int iReadOnly = -1;
    ASSERT_EQ(KR_IsReadOnly(h, &iReadOnly), KR_OK);
    ASSERT_EQ(iReadOnly, 0);
    // Only readable for the reader, whoever runs the tests.
    ASSERT_EQ(::chmod(mstrPath.c_str(), 0444), 0);
    {
        Reader reader(mstrPath);
        EXPECT_EQ(reader.Told(), '0' + kRefusedWithTheReason);
        EXPECT_EQ(reader.Release(), 0);
    }
    EXPECT_EQ(kr_test::RunInChild([&] {
                  if (!kr_test::DropPrivileges())
                      return 9;
                  int iValid = 0, iEncrypted = -1;
                  return KR_IsProjectValid(mstrPath.c_str(), nullptr, &iValid) == KR_OK && iValid == 1 &&
                                 KR_IsProjectEncrypted(mstrPath.c_str(), &iEncrypted) == KR_OK && iEncrypted == 0
                             ? 0
                             : 1;
              }),
              0);
    ASSERT_EQ(::chmod(mstrPath.c_str(), 0644), 0);
    EXPECT_EQ(KR_Save(h), KR_OK) << LastError();
    ASSERT_EQ(KR_CloseProject(&h), KR_OK);
    ASSERT_EQ(::chmod(mstrPath.c_str(), 0444), 0);
    Reader reader(mstrPath);
    EXPECT_EQ(reader.Told(), 'r');
    EXPECT_EQ(reader.Release(), 0);
}

namespace
{
// What the processes of a loop count, in memory they share.
struct LoopCounts
{
    std::atomic<int> nWritersOpen{0};    // projects open for writing on the file at the moment
    std::atomic<int> nReadersOpen{0};    // projects open read-only on the file at the moment
    std::atomic<int> nBothOpen{0};       // opens that found a writer beside another open
    std::atomic<int> nWriterReadOnly{0}; // writer's opens that gave a read-only project
    std::atomic<int> nWriterOpens{0};
    std::atomic<int> nReaderOpens{0};
    std::atomic<int> nReadOnlyOpens{0}; // read-only projects the process that may only read got
    std::atomic<int> nOtherAnswers{0};  // anything but 0, or 3 with the lock's reason
    std::atomic<int> nWorkFailed{0};    // a fit, a save, a close or a validity test that failed
    std::atomic<bool> bWriterDone{false};
};

// The counts in memory that a forked child shares with the parent.
class SharedCounts
{
public:
    SharedCounts()
        : mpMemory(::mmap(nullptr, sizeof(LoopCounts), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0))
    {
        if (mpMemory != MAP_FAILED)
            mpCounts = new (mpMemory) LoopCounts();
    }
    ~SharedCounts()
    {
        if (mpMemory != MAP_FAILED)
            ::munmap(mpMemory, sizeof(LoopCounts));
    }
    SharedCounts(const SharedCounts&) = delete;
    SharedCounts& operator=(const SharedCounts&) = delete;
    LoopCounts* operator->() const { return mpCounts; }
    LoopCounts& operator*() const { return *mpCounts; }
    bool IsMapped() const { return mpCounts != nullptr; }

private:
    void* mpMemory;
    LoopCounts* mpCounts = nullptr;
};

// An open project in a loop, and whether it is read-only.
struct Entered
{
    KR_Project h = nullptr;
    bool bReadOnly = false;
};

void Count(bool bOk, LoopCounts& counts)
{
    if (!bOk)
        ++counts.nWorkFailed;
}

// An open in a loop: the project (null after counting an answer other than
// the lock's refusal). An open project is counted as open from here until
// Leave, a span inside the time its open holds the file; a writer that
// finds any other open counted, or a reader that finds a writer, counts as
// both open (each counts itself first, so of two that overlap at least one
// sees the other).
Entered Enter(const std::string& strPath, LoopCounts& counts)
{
    Entered entered;
    const KR_ErrorCode e = KR_OpenProject(strPath.c_str(), nullptr, &entered.h);
    if (e != KR_OK) {
        if (Refusal(e, entered.h, "KR_OpenProject()") != kRefusedWithTheReason)
            ++counts.nOtherAnswers;
        entered.h = nullptr;
        return entered;
    }
    int iReadOnly = 0;
    Count(KR_IsReadOnly(entered.h, &iReadOnly) == KR_OK, counts);
    entered.bReadOnly = iReadOnly != 0;
    if (entered.bReadOnly) {
        ++counts.nReadersOpen;
        if (counts.nWritersOpen.load() != 0)
            ++counts.nBothOpen;
    } else if (counts.nWritersOpen.fetch_add(1) != 0 || counts.nReadersOpen.load() != 0) {
        ++counts.nBothOpen;
    }
    return entered;
}

void Leave(Entered& entered, LoopCounts& counts)
{
    --(entered.bReadOnly ? counts.nReadersOpen : counts.nWritersOpen);
    if (KR_CloseProject(&entered.h) != KR_OK)
        ++counts.nWorkFailed;
}
} // namespace

// A writer (open, fit a component, save, remove it, save, close), a second
// process that may write the file (the validity test, a copy of the bytes,
// an open) and a process that may only read it (when the tests run as the
// superuser; the validity test and an open), each in a loop, the last two
// until the writer has done its cycles: a writer never has the file open
// beside another open, while the writer replaces the file with every save;
// every open that does not get the file is refused with the lock's reason,
// and a process that may write the file never gets a read-only project.
TEST_F(ProjectFileLock, AWriterAndReadersInLoopsNeverHoldTheFileBesideAWriter)
{
    constexpr int kWriterCycles = 300;
    // Readable for the process that may only read it; every save keeps the
    // file's permissions.
    ASSERT_EQ(::chmod(mstrPath.c_str(), 0644), 0);
    SharedCounts counts;
    ASSERT_TRUE(counts.IsMapped());
    // Each had the file in turn, however busy the machine: the writer goes
    // on until it has had the file for its cycles and both others have had
    // it too (bounded, so that a lock that never lets it in fails the test
    // below instead of hanging it); every refused open yields.
    const auto othersHadTheFile = [&] {
        return counts->nReaderOpens.load() > 0 && (::geteuid() != 0 || counts->nReadOnlyOpens.load() > 0);
    };
    const auto writer = [&] {
        constexpr long kMaxTries = 1000000;
        for (long nTries = 0; nTries < kMaxTries; ++nTries) {
            if (counts->nWriterOpens.load() >= kWriterCycles && othersHadTheFile())
                break;
            Entered entered = Enter(mstrPath, *counts);
            if (!entered.h) {
                ::sched_yield();
                continue;
            }
            ++counts->nWriterOpens;
            if (entered.bReadOnly) {
                ++counts->nWriterReadOnly;
            } else {
                KR_Model hModel = nullptr;
                const bool bWorked = KR_GetModel(entered.h, miModel, &hModel) == KR_OK &&
                                     KR_CalculateNextComponent(hModel) == KR_OK && KR_Save(entered.h) == KR_OK &&
                                     KR_RemoveComponent(hModel) == KR_OK && KR_Save(entered.h) == KR_OK;
                Count(bWorked, *counts);
            }
            Leave(entered, *counts);
        }
        counts->bWriterDone = true;
        return 0;
    };
    const auto reader = [&] {
        while (!counts->bWriterDone) {
            int iValid = 0;
            Count(KR_IsProjectValid(mstrPath.c_str(), nullptr, &iValid) == KR_OK && iValid == 1, *counts);
            std::ifstream in(mstrPath, std::ios::binary);
            const std::string strCopy(std::istreambuf_iterator<char>(in), {});
            Count(!strCopy.empty(), *counts);
            Entered entered = Enter(mstrPath, *counts);
            if (entered.h) {
                ++counts->nReaderOpens;
                if (entered.bReadOnly)
                    ++counts->nWriterReadOnly;
                Leave(entered, *counts);
            } else {
                ::sched_yield();
            }
        }
        return 0;
    };
    const auto readOnlyReader = [&] {
        if (!kr_test::DropPrivileges())
            return 9;
        while (!counts->bWriterDone) {
            int iValid = 0;
            Count(KR_IsProjectValid(mstrPath.c_str(), nullptr, &iValid) == KR_OK && iValid == 1, *counts);
            Entered entered = Enter(mstrPath, *counts);
            if (entered.h) {
                if (entered.bReadOnly)
                    ++counts->nReadOnlyOpens;
                Leave(entered, *counts);
            } else {
                ::sched_yield();
            }
        }
        return 0;
    };
    std::fflush(nullptr);
    const pid_t pidReader = ::fork();
    if (pidReader == 0)
        ::_exit(reader());
    ASSERT_GT(pidReader, 0);
    const pid_t pidReadOnly = ::fork();
    if (pidReadOnly == 0)
        ::_exit(readOnlyReader());
    ASSERT_GT(pidReadOnly, 0);
    EXPECT_EQ(kr_test::RunInChild(writer), 0);
    counts->bWriterDone = true;
    for (const pid_t pid : {pidReader, pidReadOnly}) {
        int iStatus = 0;
        ASSERT_EQ(::waitpid(pid, &iStatus, 0), pid);
        EXPECT_TRUE(WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 0);
    }

    EXPECT_EQ(counts->nBothOpen.load(), 0);
    EXPECT_EQ(counts->nWriterReadOnly.load(), 0);
    EXPECT_EQ(counts->nOtherAnswers.load(), 0);
    EXPECT_EQ(counts->nWorkFailed.load(), 0);
    // Each had the file in turn.
    EXPECT_GE(counts->nWriterOpens.load(), kWriterCycles);
    EXPECT_GT(counts->nReaderOpens.load(), 0);
    if (::geteuid() == 0) {
        EXPECT_GT(counts->nReadOnlyOpens.load(), 0);
    }
}
} // namespace kr_test_ProjectFileLockTest
