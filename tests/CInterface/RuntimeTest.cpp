// Runtime functions, global settings, one-time initialisation, the message
// function sink and the class layer's path and log helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

#include "CInterface/KRProjectFunctions.h"
#include "CapiTestUtil.h"
#include "handles/FunctionUserComm.h"
#include "handles/GlobalInitializer.h"
#include "handles/InternalHelpFunctions.h"
#include "handles/KRUtilities.h"
#include "nc/mat/ThreadingControl.h"
#include "nc/spectral/SpectralFilterLoader.h"
#include "utl/UserComm.h"

using namespace capi_test;
namespace fs = std::filesystem;

namespace
{
// Runs f on a new thread, which starts with the muted default sink.
template <class F>
void OnNewThread(F f)
{
    // The join before returning lets f capture the caller's locals by reference, and what f wrote,
    // such as a log file, can be read in the next statement. A sink that f installs belongs to
    // this thread, so the caller's sink stays as it was.
    std::thread t(f);
    t.join();
}

std::string GetLogFile()
{
    char sz[4096];
    EXPECT_EQ(KR_GetLogFile(sz, sizeof sz), KR_OK);
    return sz;
}

// A folder of the test's own, removed with what it holds when it goes.
class TempDir
{
public:
    // The process id in the name keeps test processes that run at the same time out of each
    // other's folders. A folder left under the same name by an earlier run is emptied first.
    explicit TempDir(const char* szName)
        : mPath(fs::temp_directory_path() / (std::string("kr_capi_") + szName + "_" + std::to_string(::getpid())))
    {
        fs::remove_all(mPath);
        fs::create_directories(mPath);
    }
    ~TempDir()
    {
        // The overload with an error code reports a failed removal there instead of throwing; an
        // exception leaving a destructor would end the process.
        std::error_code ec;
        fs::remove_all(mPath, ec);
    }
    // A copy would remove the same folder a second time, possibly while the other object still
    // uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    fs::path operator/(const char* szName) const { return mPath / szName; }

private:
    fs::path mPath;
};

UserCommMessage Msg(const char* sz)
{
    return UserCommMessage(ExceptionMessage(sz));
}
} // namespace

TEST(Runtime, VersionAndMissingValue)
{
    // The start values show an output that is not written: untouched, b, c and d would add up to
    // -3, not 0.
    int a = -1, b = -1, c = -1, d = -1;
    EXPECT_EQ(KR_GetVersionNumber(&a, &b, &c, &d), KR_OK);
    EXPECT_EQ(a, 17);
    EXPECT_EQ(b + c + d, 0);
    float f = 0;
    EXPECT_EQ(KR_GetMissingValue(&f), KR_OK);
    // The bits are compared rather than the value, so the constant has to be exact. As an IEEE
    // float they are -99: sign set, exponent 133 - 127 = 6, and 1.546875 * 64 = 99.
    std::uint32_t bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    EXPECT_EQ(bits, 0xC2C60000u);
    EXPECT_EQ(KR_GetVersionNumber(&a, nullptr, &c, &d), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_GetMissingValue(nullptr), KR_E_INVALID_PARAMETER);
}

TEST(Runtime, MultiThreadingSwitch)
{
    using NCMultiThreading::ThreadingControl;
    ASSERT_EQ(KR_UseMultiThreading(1, 3), KR_OK);
    EXPECT_EQ(ThreadingControl::GetNumberOfThreads(), 3);
    // Switched off, one thread is used whatever count comes with the call.
    ASSERT_EQ(KR_UseMultiThreading(0, 3), KR_OK);
    EXPECT_EQ(ThreadingControl::GetNumberOfThreads(), 1);
    // A switch value of 2 does not turn threading on, yet the processor count passed with it is
    // still taken over.
    ASSERT_EQ(KR_UseMultiThreading(2, 8), KR_OK);
    EXPECT_FALSE(ThreadingControl::IsThreadingOn());
    EXPECT_EQ(ThreadingControl::GetNumberOfProcessors(), 8);
    ASSERT_EQ(KR_UseMultiThreading(1, 0), KR_OK);
    // Reset drops the counts set above, so the next line reads the machine's own number. A count
    // of 0 passed to KR_UseMultiThreading must then lead to that same number.
    ThreadingControl::Reset();
    const int iMachine = ThreadingControl::GetNumberOfProcessors();
    KR_UseMultiThreading(1, 0);
    EXPECT_EQ(ThreadingControl::GetNumberOfThreads(), iMachine);
}

TEST(Runtime, LogFunctionAndLogFileTakeTurnsOnTheCallingThread)
{
    // The folder is declared outside the thread's function because the log file is read after the
    // thread has ended.
    const TempDir dir("log");
    OnNewThread([&] {
        CaptureMessages();
        EXPECT_EQ(GetLogFile(), "");
        KRUtilities::LogInfo("hello");
        // The braces check that a text is passed on as it stands and not taken for a pattern with
        // arguments.
        KRUtilities::LogError("bad {1} text");
        ASSERT_EQ(Lines().size(), 2u);
        // An information gets a prefix and level 0, an error keeps its bare text and has level 1.
        EXPECT_EQ(Lines()[0], Line("User information: hello", 0));
        EXPECT_EQ(Lines()[1], Line("bad {1} text", 1));
        // Off: informations and errors stop, questions still pass.
        ASSERT_EQ(KR_SetLoggingStatus(KR_FALSE), KR_OK);
        int iStatus = -1;
        KR_GetLoggingStatus(&iStatus);
        EXPECT_EQ(iStatus, 0);
        KRUtilities::LogInfo("dropped");
        // The sink cannot ask anybody, so it returns the default answer it was given: 3, which the
        // log names "No". The count of three lines below also proves that "dropped" left no line.
        EXPECT_EQ(UserComm::GetUserComm()->AskUserYesNo(Msg("Go on?"), UserCommMessage(), 3), 3);
        ASSERT_EQ(Lines().size(), 3u);
        EXPECT_EQ(Lines()[2], Line("User question: Go on?\nWe answered: No", 0));
        KR_SetLoggingStatus(KR_TRUE);
        // A log file replaces the function on this thread.
        const std::string strPath = (dir / "a.log").string();
        ASSERT_EQ(KR_SetLogFile(strPath.c_str()), KR_OK);
        EXPECT_EQ(GetLogFile(), strPath);
        EXPECT_NE(KRUtilities::GetLogUserComm(), nullptr);
        KRUtilities::LogError("to the file");
        // The captured lines stay at three, so the error went to the file alone and not to the
        // function as well.
        EXPECT_EQ(Lines().size(), 3u);
    });
    std::ifstream in(dir / "a.log");
    // The extra parentheses around the first iterator keep this from being parsed as the
    // declaration of a function.
    std::string strAll((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(strAll.find("to the file"), std::string::npos);
}

TEST(Runtime, LogFileThatCannotBeOpenedIsReported)
{
    // The log file path lives in settings shared by the threads, so ending the threads below does
    // not undo a change to it. It is saved here and put back at the end.
    const std::string strSaved = GlobalInitializer::Instance().GetLogFilePath();
    OnNewThread([] {
        CaptureMessages();
        EXPECT_EQ(KR_SetLogFile("/nonexistent-folder/sub/x.log"), KR_E_INVALID_PARAMETER);
        // The last error is the reason followed by ":In " and the name of the interface function
        // that failed.
        EXPECT_EQ(LastError(), "The log file /nonexistent-folder/sub/x.log could not be opened.:In KR_SetLogFile()");
        // No path at all is code 1; an empty one is a file that cannot be
        // opened.
        EXPECT_EQ(KR_SetLogFile(nullptr), KR_E_UNKNOWN_EXCEPTION);
        EXPECT_EQ(LastError(), "The log file path is null.:In KR_SetLogFile()");
        EXPECT_EQ(KR_SetLogFile(""), KR_E_INVALID_PARAMETER);
        // The two spaces after "file" are the places on either side of the empty path.
        EXPECT_EQ(LastError(), "The log file  could not be opened.:In KR_SetLogFile()");
    });
    OnNewThread([] {
        // A muted thread switching logging on opens the (unopenable) file.
        ASSERT_TRUE(KRUtilities::IsUserCommMuted());
        EXPECT_EQ(KR_SetLoggingStatus(KR_TRUE), KR_E_INVALID_PARAMETER);
    });
    GlobalInitializer::Instance().SetLogFilePath(strSaved);
}

TEST(Runtime, GetLogFileCutsAndRefusesBadBuffers)
{
    OnNewThread([] {
        const TempDir dir("cut");
        const std::string strPath = (dir / "a-long-log-file-name.log").string();
        ASSERT_EQ(KR_SetLogFile(strPath.c_str()), KR_OK);
        // Ten bytes hold nine characters and the terminating zero. A path that is too long is cut
        // and still returns KR_OK, so a caller can't tell from the code that it is incomplete.
        char sz[10];
        ASSERT_EQ(KR_GetLogFile(sz, sizeof sz), KR_OK);
        EXPECT_EQ(std::string(sz), strPath.substr(0, 9));
        EXPECT_EQ(KR_GetLogFile(nullptr, 10), KR_E_INVALID_PARAMETER);
        EXPECT_EQ(KR_GetLogFile(sz, 0), KR_E_INVALID_PARAMETER);
        EXPECT_EQ(KR_SetLogFunction(nullptr), KR_E_INVALID_PARAMETER);
        EXPECT_EQ(KR_GetLoggingStatus(nullptr), KR_E_INVALID_PARAMETER);
        // A null path gives the code for an unknown exception together with a reason, unlike the
        // null function and null output above, which are invalid parameters.
        EXPECT_EQ(KR_SetPluginPath(nullptr), KR_E_UNKNOWN_EXCEPTION);
        EXPECT_EQ(LastError(), "The plug-in folder is null.:In KR_SetPluginPath()");
    });
}

TEST(Runtime, IsProjectValidOnAMissingFile)
{
    // Starting from -1 shows that the flag is set to 0 even when the call returns an error.
    int iFlag = -1;
    EXPECT_EQ(KR_IsProjectValid("/no/such/project.kpx", nullptr, &iFlag), KR_E_FILE_NOT_FOUND);
    EXPECT_EQ(iFlag, 0);
    EXPECT_EQ(KR_IsProjectValid("/no/such/project.kpx", nullptr, nullptr), KR_E_INVALID_PARAMETER);
    // No path at all: the flag is written first, then code 1 with the reason.
    iFlag = -1;
    EXPECT_EQ(KR_IsProjectValid(nullptr, nullptr, &iFlag), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(iFlag, 0);
    EXPECT_EQ(LastError(), "The project path is null.:In KR_IsProjectValid()");
}

// A file that the block file cannot open is no project: code 1, reported
// under the validity check's own name with the reason the check gives.
TEST(Runtime, IsProjectValidOnAFileThatIsNoProject)
{
    const std::string strPath =
        (std::filesystem::temp_directory_path() / ("kr_noproject_" + std::to_string(::getpid()) + ".kpx")).string();
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before the check opens the file.
    std::ofstream(strPath) << "This text is no project file.";
    capi_test::CaptureMessages();
    int iFlag = -1;
    EXPECT_EQ(KR_IsProjectValid(strPath.c_str(), nullptr, &iFlag), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(iFlag, 0);
    bool bReported = false;
    // Other lines may surround the report, so all are searched and a hit is kept once found.
    for (const auto& [strLine, iLevel] : capi_test::Lines())
        bReported =
            bReported || strLine.find("Exception in IsProjectValid(): Open data source failed.") != std::string::npos;
    EXPECT_TRUE(bReported);
    std::filesystem::remove(strPath);
}

TEST(Runtime, NoPluginFolderMeansNoneAndNeverTheWorkingDirectory)
{
    GlobalInitializer& settings = GlobalInitializer::Instance();
    const std::string strSaved = settings.GetPluginPath();
    // The plug-in folder is a setting of the whole process; the value saved above is restored
    // after the thread has ended.
    settings.SetPluginPath("");
    OnNewThread([&] {
        CaptureMessages();
        settings.ApplyPluginPath();
        ASSERT_EQ(Lines().size(), 1u);
        EXPECT_EQ(Lines()[0].first,
                  "User information: SetPluginDirectory(): No plug-in directory set; no plug-ins are used.");
        EXPECT_EQ(settings.GetPluginPath(), "");
        // Setting the folder and applying it are separate steps; the line that names the folder is
        // looked for after ApplyPluginPath.
        ASSERT_EQ(KR_SetPluginPath("/opt/plugins"), KR_OK);
        settings.ApplyPluginPath();
        EXPECT_EQ(Lines().back().first, "User information: Plugin directory set to /opt/plugins");
    });
    settings.SetPluginPath(strSaved);
}

#ifdef KR_TEST_PLUGIN
// The first open loads the plug-ins of the host's folder, and the log has
// the loading of each library before the line that names the folder.
TEST(Runtime, InitLoadsThePluginsBeforeItNamesTheirFolder)
{
    GlobalInitializer& settings = GlobalInitializer::Instance();
    const std::string strSavedPlugins = settings.GetPluginPath();
    const std::string strSavedLog = settings.GetLogFilePath();
    const TempDir dir("plugin_order");
    const fs::path folder = dir / "plugins";
    fs::create_directories(folder);
    ::chmod(folder.parent_path().c_str(), 0755);
    ::chmod(folder.c_str(), 0755);
    fs::copy_file(KR_TEST_PLUGIN, folder / "doubler.so");
    ::chmod((folder / "doubler.so").c_str(), 0755);
    const std::string strLog = (dir / "init.log").string();
    OnNewThread([&] {
        ASSERT_EQ(KR_SetPluginPath(folder.c_str()), KR_OK) << LastError();
        // A log of its own from here on: only the first open writes to it.
        ASSERT_EQ(KR_SetLogFile(strLog.c_str()), KR_OK) << LastError();
        // Clearing the flag makes the next open run the initialisation again, even if an earlier
        // test in this process has already done it. The log file must be set by then to receive
        // its lines.
        settings.SetStringVectorInitialized(false);
        KR_Project h = nullptr;
        // The project need not exist: the initialisation has run, and the flag is set again,
        // although the open itself fails.
        EXPECT_EQ(KR_OpenProject((dir / "none.kdp").c_str(), nullptr, &h), KR_E_FILE_NOT_FOUND);
        EXPECT_TRUE(settings.IsStringVectorInitialized());
    });
    std::ifstream in(strLog);
    const std::string strAll((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t loaded = strAll.find("Loaded the filter plug-in " + (folder / "doubler.so").string() + ".");
    const std::size_t named = strAll.find("User information: Plugin directory set to " + folder.string());
    // Both positions must be found before they are compared. npos is the largest size_t, so a
    // missing folder line would otherwise pass as coming later.
    ASSERT_NE(loaded, std::string::npos) << strAll;
    ASSERT_NE(named, std::string::npos) << strAll;
    EXPECT_LT(loaded, named) << strAll;
    // The tests after this one in the same process start without the plug-in.
    SpectralFilterLoader::Instance().SetCPluginPath("");
    SpectralFilterLoader::Instance().Clear();
    settings.SetPluginPath(strSavedPlugins);
    settings.SetLogFilePath(strSavedLog);
}
#endif

TEST(Runtime, InitRunsOnceWhenTwoThreadsStartTogether)
{
    GlobalInitializer& settings = GlobalInitializer::Instance();
    settings.SetStringVectorInitialized(false);
    // A static can be used in the lambda below without a capture, and only a lambda without
    // captures converts to a plain function pointer. It is atomic because either thread may raise
    // it.
    static std::atomic<int> sReports{0};
    // Both wordings are counted, the one for no folder and the one that names it, so the result
    // does not depend on the folder set at the time.
    auto count = [](const char* szLine, int) {
        if (std::strstr(szLine, "SetPluginDirectory()") || std::strstr(szLine, "Plugin directory set"))
            ++sReports;
    };
    // Both threads wait at this gate after installing their sinks, so that their calls of Init
    // overlap as far as possible.
    std::atomic<bool> go{false};
    auto body = [&] {
        KR_SetLogFunction(count);
        while (!go)
            std::this_thread::yield();
        EXPECT_TRUE(Init());
    };
    std::thread a(body), b(body);
    go = true;
    a.join();
    b.join();
    // One report from two calls that both returned true: the thread that did not do the work still
    // gets success.
    EXPECT_EQ(sReports.load(), 1);
    EXPECT_TRUE(settings.IsStringVectorInitialized());
    EXPECT_TRUE(Init());
    EXPECT_EQ(sReports.load(), 1);
}

TEST(Runtime, LocaleFallsBackToCUtf8)
{
    bool bFellBack = false;
    EXPECT_EQ(ChooseProcessLocale("xx_XX.no-such-locale", bFellBack), "C.UTF-8");
    EXPECT_TRUE(bFellBack);
    // The flag is still true from the call before, so this also checks that it is written when the
    // locale is found.
    EXPECT_EQ(ChooseProcessLocale("C", bFellBack), "C");
    EXPECT_FALSE(bFellBack);
}

TEST(FunctionUserComm, LinesLevelsAndAnswers)
{
    OnNewThread([] {
        CaptureMessages();
        auto* pSink = KRUtilities::GetFunctionUserComm();
        ASSERT_NE(pSink, nullptr);
        // The additional information comes before the question in the line. The default 9 is
        // outside the known answers: it is named "Unknown default" but returned unchanged.
        EXPECT_EQ(
            pSink->AskUserYesYesToAllNoNoToAllCancel(Msg("Delete?"), Msg("Two models use it."), UserCommMessage(), 9),
            9);
        EXPECT_EQ(
            Lines().back(),
            Line("User information: Two models use it.\nUser question: Delete?\nWe answered: Unknown default", 0));
        // The answers share one numbering for all kinds of question, so 2 reads "Yes to all" even
        // where just yes and cancel are offered.
        EXPECT_EQ(pSink->AskUserYesCancel(Msg("Q"), Msg("I"), UserCommMessage(), 2), 2);
        EXPECT_EQ(Lines().back().first, "User information: I\nUser question: Q\nWe answered: Yes to all");
        // With logging off no line reaches the function, but the sink still remembers the texts,
        // as the two getters below show.
        pSink->mbIsLogging = false;
        const std::size_t n = Lines().size();
        pSink->FatalError(Msg("gone"), UserCommMessage());
        pSink->InformUser(Msg("note"), UserCommMessage(), 0);
        EXPECT_EQ(Lines().size(), n);
        EXPECT_EQ(pSink->GetLastError(), "gone");
        // Despite its name, the getter also returns an information, with its prefix.
        EXPECT_EQ(pSink->GetLastUserQuestion(), "User information: note");
        // The answers run from 1 to 5; 0 and 6 check the values just outside at both ends.
        for (int i = 0; i <= 6; ++i)
            EXPECT_EQ(FunctionUserComm::GetDefaultString(i),
                      (std::vector<std::string>{"Unknown default", "Yes", "Yes to all", "No", "No to all", "Cancel",
                                                "Unknown default"}[static_cast<std::size_t>(i)]));
    });
}

TEST(KRUtilities, Paths)
{
    EXPECT_EQ(KRUtilities::GetCanonicalPath("/no/such/file"), "");
    EXPECT_EQ(KRUtilities::GetCanonicalPath(nullptr), "");
    EXPECT_EQ(KRUtilities::GetCanonicalPath("."), fs::current_path().string());
    // The root already ends in a slash, so no second one is added.
    EXPECT_EQ(KRUtilities::JoinPath("/", "KALTRA-R.log"), "/KALTRA-R.log");
    EXPECT_EQ(KRUtilities::JoinPath("/srv/app", "KALTRA-R.log"), "/srv/app/KALTRA-R.log");
    EXPECT_EQ(KRUtilities::GetDefaultLogFilePath(), (fs::current_path() / "KALTRA-R.log").string());
    EXPECT_EQ(KRUtilities::GetDllPath(), fs::read_symlink("/proc/self/exe").parent_path().string());
}

// A program's path is read whole however long it is (the folder of the
// file reader library is derived from it): link targets of any length.
TEST(KRUtilities, LinkTargetsAreReadWhole)
{
    const fs::path folder = fs::temp_directory_path() / ("kr_capi_links_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    // The lengths lie on both sides of 512 and go up to 4000, which stays below the Linux limit of
    // 4096 bytes for a path.
    for (const std::size_t n : {std::size_t{1}, std::size_t{511}, std::size_t{512}, std::size_t{513}, std::size_t{1024},
                                std::size_t{3000}, std::size_t{4000}}) {
        // Components of 200 bytes, the last cut to the length.
        std::string strTarget = "/opt";
        while (strTarget.size() < n)
            strTarget += '/' + std::string(200, 'd');
        strTarget.resize(n);
        // Cutting can leave a slash at the end. For length 1, "/opt" is cut to "/" and becomes
        // "e".
        if (strTarget.back() == '/')
            strTarget.back() = 'e';
        const fs::path link = folder / ("link" + std::to_string(n));
        // A symbolic link may point to something that does not exist, so none of the targets has
        // to be created.
        fs::create_symlink(strTarget, link);
        EXPECT_EQ(KRUtilities::ReadLinkTarget(link.c_str()), strTarget) << n;
    }
    EXPECT_EQ(KRUtilities::ReadLinkTarget((folder / "none").c_str()), "");
    fs::remove_all(folder);
}

TEST(KRUtilities, SinkTestsAndLogInfoFallback)
{
    struct ThrowingSink : MuteUserComm
    {
        std::vector<std::string> mErrors;
        // An int is thrown, not a std::exception, so LogInfo has to catch exceptions of every type
        // to pass.
        void InformUser(const UserCommMessage&, const UserCommMessage&, unsigned) override { throw 1; }
        void FatalError(const UserCommMessage& m, const UserCommMessage&) override
        {
            mErrors.push_back(m.ToString(std::locale::classic()));
        }
    };
    OnNewThread([] {
        EXPECT_TRUE(KRUtilities::IsUserCommMuted());
        // The muted default sink is neither a log file sink nor a function sink, so both getters
        // return null.
        EXPECT_EQ(KRUtilities::GetLogUserComm(), nullptr);
        EXPECT_EQ(KRUtilities::GetFunctionUserComm(), nullptr);
        ThrowingSink sink;
        UserComm* pOld = UserComm::SetUserComm(&sink);
        EXPECT_NO_THROW(KRUtilities::LogInfo("x"));
        // After the failed information, LogInfo reports through FatalError of the same sink, with
        // a fixed text in place of the original message.
        EXPECT_EQ(sink.mErrors, (std::vector<std::string>{"KRUtilities::LogInfo(): Exception caught"}));
        // The sink is a local of this function, so the old one must be back in place before it is
        // destroyed.
        UserComm::SetUserComm(pOld);
    });
}
