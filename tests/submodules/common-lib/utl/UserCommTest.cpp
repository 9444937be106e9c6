/*
 * Checks how a thread gets, swaps and gives up its current UserComm sink, and how the sink classes
 * print, log, relay, collect or remember what passes through them. In the relaying tests a
 * recording sink stands behind the class under test, and its list of calls shows what got through
 * and in which order. Tests that replace the current sink or the factory run on a thread of their
 * own or in a child process, which leaves the main thread's sink alone. The factory is shared by
 * the threads, so tests that change it put the default back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <stdexcept>
#include <thread>

#include "LogTestSupport.h"
#include "utl/Locales.h"
#include "utl/UserComm.h"

namespace kr_test_UserCommTest
{

namespace
{
using namespace krtest;

// Uses the invariant locale so that the expected strings do not depend on the locale of the
// machine.
std::string Inv(const UserCommMessage& m)
{
    return m.GetMessages().ToString(Locales::GetInvariantLocale());
}

// Records every call and answers questions from a queue (the default when empty).
class RecordingUserComm : public UserComm
{
public:
    // The flag is optional and not owned; it must outlive the sink, whose destructor writes to it.
    explicit RecordingUserComm(bool* pDeleted = nullptr) : mpDeleted(pDeleted) {}
    ~RecordingUserComm() override
    {
        if (mpDeleted)
            *mpDeleted = true;
    }

    // The caption is left out of the record; the last argument is the default answer, used when no
    // answer is queued.
    int AskUserYesNo(const UserCommMessage& m, const UserCommMessage&, int d) override
    {
        return Ask("YesNo " + Inv(m), d);
    }
    // Records both the question and its explanation, as in "YesNo3 b/i", under a name of its own
    // so that the two yes/no overloads can be told apart.
    int AskUserYesNo(const UserCommMessage& m, const UserCommMessage& i, const UserCommMessage&, int d) override
    {
        return Ask("YesNo3 " + Inv(m) + "/" + Inv(i), d);
    }
    int AskUserYesYesToAllNoNoToAllCancel(const UserCommMessage& m, const UserCommMessage&, const UserCommMessage&,
                                          int d) override
    {
        return Ask("YYaNNaC " + Inv(m), d);
    }
    int AskUserYesYesToAllCancel(const UserCommMessage& m, const UserCommMessage&, const UserCommMessage&,
                                 int d) override
    {
        return Ask("YYaC " + Inv(m), d);
    }
    int AskUserYesCancel(const UserCommMessage& m, const UserCommMessage&, const UserCommMessage&, int d) override
    {
        return Ask("YC " + Inv(m), d);
    }
    void FatalError(const UserCommMessage& m, const UserCommMessage& c) override
    {
        calls.push_back("Fatal " + Inv(m) + "|" + Inv(c));
    }
    // The flags go into the record as well: message h, caption c and flags 9 give "Inform h|c|9".
    void InformUser(const UserCommMessage& m, const UserCommMessage& c, unsigned f) override
    {
        calls.push_back("Inform " + Inv(m) + "|" + Inv(c) + "|" + std::to_string(f));
    }
    void HourGlassOn() override { calls.push_back("On"); }
    void HourGlassOff() override { calls.push_back("Off"); }

    // One list for every kind of call, so comparing it checks the order across kinds too.
    std::vector<std::string> calls;
    // Taken from the front, one for each question, without a check that the question offers that
    // answer.
    std::deque<int> answers;

private:
    // Records the question before choosing the answer. With answers {2, 4} the first question gets
    // 2, the second 4 and a third its own default.
    int Ask(const std::string& s, int d)
    {
        calls.push_back(s);
        if (answers.empty())
            return d;
        const int a = answers.front();
        answers.pop_front();
        return a;
    }
    bool* mpDeleted;
};

// A LogUserCommBase that records what it would write.
class RecordingLogUserComm : public LogUserCommBase
{
public:
    // Every write also checks that the base class names no module or function and does not force
    // the entry past the log level.
    void WriteMessage(const char* szModule, const char* szFunction, const std::string& strText,
                      Log::Importance eImportance, bool bForce) override
    {
        EXPECT_EQ(szModule, nullptr);
        EXPECT_EQ(szFunction, nullptr);
        EXPECT_FALSE(bForce);
        // Puts the importance in front, so a fatal error "f" is kept as "Error: f".
        written.push_back(std::string(Log::ImportanceToString(eImportance)) + ": " + strText);
    }
    std::vector<std::string> written;
};

// Runs f on a new thread and waits for it.
template <class F>
void OnNewThread(F f)
{
    // The lambdas may capture the caller's locals by reference because join returns only after the
    // thread has ended. Its thread_local destructors have run by then, so callers can check their
    // effects right after the call. A fatal assertion inside f leaves only f, not the test.
    std::thread t(f);
    t.join();
}

const UserCommMessage M(const char* sz)
{
    return UserCommMessage(ExceptionMessage(sz));
}
} // namespace

TEST(UserComm, NewThreadGetsASilentSink)
{
    OnNewThread([] {
        // The first request on a thread creates its sink; the second, below, must return the same
        // one.
        UserComm* p = UserComm::GetUserComm();
        ASSERT_NE(dynamic_cast<MuteUserComm*>(p), nullptr);
        EXPECT_EQ(UserComm::GetUserComm(), p);
        // The capture takes the standard output of the whole process, not just of this thread.
        testing::internal::CaptureStdout();
        p->InformUser(M("hello"), M("cap"), 0);
        p->FatalError(M("bad"), M("cap"));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        // Each question gets a different default, so a sink that gave one fixed answer would be
        // noticed.
        EXPECT_EQ(p->AskUserYesNo(M("q"), M("c"), 3), 3);
        EXPECT_EQ(p->AskUserYesNo(M("q"), M("i"), M("c"), 1), 1);
        EXPECT_EQ(p->AskUserYesYesToAllNoNoToAllCancel(M("q"), M("i"), M("c"), 4), 4);
        EXPECT_EQ(p->AskUserYesYesToAllCancel(M("q"), M("i"), M("c"), 2), 2);
        EXPECT_EQ(p->AskUserYesCancel(M("q"), M("i"), M("c"), 5), 5);
    });
}

TEST(UserComm, SetUserCommDetachesWithoutDeleting)
{
    bool bDeletedA = false, bDeletedB = false;
    auto* pA = new RecordingUserComm(&bDeletedA);
    OnNewThread([&] {
        UserComm* pDefault = UserComm::GetUserComm();
        // SetUserComm returns the sink it replaces and leaves it to the caller, who has to delete
        // it.
        EXPECT_EQ(UserComm::SetUserComm(pA), pDefault);
        delete pDefault;
        EXPECT_EQ(UserComm::GetUserComm(), pA);
        // Null detaches the current sink without installing another, so the next GetUserComm makes
        // a new default one.
        EXPECT_EQ(UserComm::SetUserComm(nullptr), pA);
        UserComm* pNew = UserComm::GetUserComm();
        EXPECT_NE(pNew, nullptr);
        // This comparison is sound because pA is still alive, so the new sink cannot have been
        // given its address.
        EXPECT_NE(pNew, pA);
        // Deletes pNew, which is handed back here, and leaves the second recording sink current
        // for the end of the thread.
        delete UserComm::SetUserComm(new RecordingUserComm(&bDeletedB));
    });
    // The detached sink lives on; the one current at thread end was deleted.
    EXPECT_FALSE(bDeletedA);
    EXPECT_TRUE(bDeletedB);
    delete pA;
}

// A thread_local object made before the thread's sink reports from its
// destructor, which runs after the thread's other thread_local objects are
// gone (as a host's destructor or exit handler runs): the thread's sink is
// still there and hears it, and is deleted only after that.
TEST(UserComm, TheSinkOutlivesTheThreadsDestructors)
{
    // Static, because the destructor of a local struct cannot use the test's automatic variables.
    static bool sbDeleted = false;
    // Starts as true so that the test also fails if the destructor never runs.
    static bool sbDeletedBeforeTheReport = true;
    static RecordingUserComm* spSink = nullptr;
    static std::vector<std::string> sCalls;
    struct LastReport
    {
        ~LastReport()
        {
            // The flag is read before the sink is touched: if the sink were already gone, calling
            // it would be undefined behaviour.
            sbDeletedBeforeTheReport = sbDeleted;
            if (sbDeleted)
                return;
            UserComm* p = UserComm::GetUserComm();
            EXPECT_EQ(p, spSink);
            p->FatalError(M("late"), M("cap"));
            // Copied while the sink still exists, since the test can look at it only after the
            // thread, and the sink with it, has gone.
            sCalls = spSink->calls;
        }
    };
    OnNewThread([] {
        // Must come before the sink is set. thread_local objects are destroyed in reverse order of
        // construction, so this one outlasts those the thread makes later.
        thread_local LastReport tLast;
        static_cast<void>(&tLast);
        spSink = new RecordingUserComm(&sbDeleted);
        delete UserComm::SetUserComm(spSink);
    });
    EXPECT_FALSE(sbDeletedBeforeTheReport);
    EXPECT_EQ(sCalls, std::vector<std::string>{"Fatal late|cap"});
    EXPECT_TRUE(sbDeleted);
}

TEST(UserComm, FactoryReplacement)
{
    OnNewThread([] {
        UserComm* pOld = nullptr;
        std::thread other;
        bool bOtherKept = false;
        {
            // A thread that has its sink keeps it when the factory changes.
            std::mutex m;
            std::condition_variable cv;
            // The steps of the handshake: 1 means that the other thread has its sink, 2 that the
            // factory has been replaced.
            int stage = 0;
            other = std::thread([&] {
                UserComm* pMine = UserComm::GetUserComm();
                {
                    std::unique_lock<std::mutex> l(m);
                    stage = 1;
                    cv.notify_all();
                    // The predicate covers a notification sent before the wait begins as well as a
                    // spurious wakeup. Waiting releases the mutex, which lets the main side see
                    // stage 1.
                    cv.wait(l, [&] { return stage == 2; });
                }
                // Runs after the factory has changed, so the same pointer and the mute type prove
                // that the existing sink was kept.
                bOtherKept = UserComm::GetUserComm() == pMine && dynamic_cast<MuteUserComm*>(pMine) != nullptr;
            });
            {
                std::unique_lock<std::mutex> l(m);
                cv.wait(l, [&] { return stage == 1; });
            }
            pOld = UserComm::PrivateSetDefaultUserCommType(UserComm::GenericUserCommFactory<StdOutUserComm>());
            // The call returns this thread's current sink, which is null here because the thread
            // has not asked for one yet.
            EXPECT_EQ(pOld, nullptr);
            EXPECT_NE(dynamic_cast<StdOutUserComm*>(UserComm::GetUserComm()), nullptr);
            {
                std::lock_guard<std::mutex> l(m);
                stage = 2;
                cv.notify_all();
            }
            // Must happen before the block ends, since the other thread uses m, cv and stage,
            // which live in it.
            other.join();
        }
        EXPECT_TRUE(bOtherKept);
        // A thread started after the change gets the new type, so the factory is not a setting of
        // one thread.
        OnNewThread([] { EXPECT_NE(dynamic_cast<StdOutUserComm*>(UserComm::GetUserComm()), nullptr); });
        // An empty factory puts the default back.
        UserComm* pStdOut = UserComm::PrivateSetDefaultUserCommType({});
        // This time the thread had a sink, so it is handed back, detached and left to the caller
        // to delete.
        EXPECT_NE(dynamic_cast<StdOutUserComm*>(pStdOut), nullptr);
        delete pStdOut;
        EXPECT_NE(dynamic_cast<MuteUserComm*>(UserComm::GetUserComm()), nullptr);
    });
    OnNewThread([] { EXPECT_NE(dynamic_cast<MuteUserComm*>(UserComm::GetUserComm()), nullptr); });
}

TEST(UserComm, NullFactoryLeavesNoSink)
{
    OnNewThread([] {
        // A factory that returns null differs from an empty one: it is called and its null is
        // accepted, while an empty one brings back the default. Deleting the returned pointer has
        // no effect if it is null.
        delete UserComm::PrivateSetDefaultUserCommType([]() -> UserComm* { return nullptr; });
        EXPECT_EQ(UserComm::GetUserComm(), nullptr);
        // Needed for the tests that follow, whose new threads would otherwise have no sink.
        delete UserComm::PrivateSetDefaultUserCommType({});
    });
}

TEST(UserComm, DefaultStrings)
{
    // Codes 1 to 5 are the known answers; 0, 6 and -1 lie just outside or below them and must get
    // the fallback text.
    const std::pair<int, const char*> cases[] = {
        {0, "Unknown Default"}, {1, "Yes"},    {2, "Yes to All"},      {3, "No"},
        {4, "No to All"},       {5, "Cancel"}, {6, "Unknown Default"}, {-1, "Unknown Default"}};
    for (const auto& [code, text] : cases)
        EXPECT_EQ(UserComm::GetDefaultString(code), text);
}

TEST(StdOutUserComm, PrintsLines)
{
    StdOutUserComm s;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // The flags, 7 here, leave no trace in the printed text.
    s.InformUser(M("Info"), M("Cap"), 7);
    // The sink answers with the default and prints its name, so 3 appears as "No".
    EXPECT_EQ(s.AskUserYesNo(M("Q?"), M("Cap2"), 3), 3);
    EXPECT_EQ(s.AskUserYesCancel(M("Q3?"), M("Expl"), M("Cap3"), 5), 5);
    EXPECT_EQ(s.AskUserYesYesToAllNoNoToAllCancel(M("Q4?"), M("E4"), M("C4"), 2), 2);
    s.FatalError(M("Boom"), M("Err"));
    // The caption comes first, and the explanation of a three-message question follows the answer.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Cap\nUser information: Info\n"
              "Cap2\nUser question: Q?\nWe answered: No\n"
              "Cap3\nUser question: Q3?\nWe answered: Cancel\nUser information: Expl\n"
              "C4\nUser question: Q4?\nWe answered: Yes to All\nUser information: E4\n");
    // Fatal errors go to standard error only; they are absent from the output compared above.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Err\nBoom\n");
}

TEST(LogUserCommBase, KeepsTextsAndWritesOnlyWhenLoggingIsOn)
{
    RecordingLogUserComm s;
    EXPECT_EQ(s.GetLogLevel(), Log::Information);
    s.FatalError(M("fatal"), M("cap"));
    EXPECT_EQ(s.AskUserYesNo(M("q"), M("cap"), 1), 1);
    EXPECT_EQ(s.GetLastError(), "fatal");
    EXPECT_EQ(s.GetLastUserQuestion(), "User question: q\nWe answered: Yes");
    s.InformUser(M("note"), M("cap"), 0);
    // An information overwrites the remembered question, as both are kept in the same place.
    EXPECT_EQ(s.GetLastUserQuestion(), "User information: note");
    // Logging is still off: the texts were remembered, but nothing was written.
    EXPECT_TRUE(s.written.empty());

    s.mbLoggingOn = true;
    s.InformUser(M("i"), M("cap"), 3);
    s.FatalError(M("f"), M("cap"));
    EXPECT_EQ(s.AskUserYesNo(M("q2"), M("info2"), M("cap"), 3), 3);
    EXPECT_EQ(s.AskUserYesYesToAllNoNoToAllCancel(M("q3"), M("info3"), M("cap"), 4), 4);
    EXPECT_EQ(s.AskUserYesYesToAllCancel(M("q4"), M("info4"), M("cap"), 2), 2);
    // 9 is not a known answer. It is still returned unchanged, and only its name falls back to
    // "Unknown Default".
    EXPECT_EQ(s.AskUserYesCancel(M("q5"), M("info5"), M("cap"), 9), 9);
    // The explanation stands before the question here, unlike in StdOutUserComm, which prints it
    // after the answer.
    const std::vector<std::string> expected = {
        "Information: User information: i",
        "Error: f",
        "Information: User information: info2\nUser question: q2\nWe answered: No",
        "Information: User information: info3\nUser question: q3\nWe answered: No to All",
        "Information: User information: info4\nUser question: q4\nWe answered: Yes to All",
        "Information: User information: info5\nUser question: q5\nWe answered: Unknown Default",
    };
    EXPECT_EQ(s.written, expected);
    EXPECT_EQ(s.GetLastUserQuestion(), "User information: info5\nUser question: q5\nWe answered: Unknown Default");
    EXPECT_EQ(s.GetLastError(), "f");
}

TEST(LogUserComm, WritesThroughTheLogFile)
{
    // POSIX zone strings count hours west of UTC as positive, so "<-0330>3:30" is the offset
    // -03:30. The half hour also checks the minutes of the offset.
    for (const auto& [tz, offset] : {std::pair{"UTC0", "+00:00"}, std::pair{"<-0330>3:30", "-03:30"}}) {
        ScopedTZ zone(tz);
        TempDir dir;
        const std::string path = dir / "KALTRA-R.log";
        // Declared after the directory, so it is destroyed first, before the directory that holds
        // its file.
        LogUserComm s;
        // A null path is refused, and the refusal must not keep the next call from succeeding.
        EXPECT_FALSE(s.SetLogFile(nullptr));
        ASSERT_TRUE(s.SetLogFile(path.c_str()));
        s.SetLogLevel(Log::Information);
        EXPECT_EQ(s.GetLogLevel(), Log::Information);
        s.InformUser(M("not logged"), M("cap"), 0);
        s.mbLoggingOn = true;
        s.InformUser(UserCommMessage(ExceptionMessage("Dataset {1} does not exist.") % 4), M("c"), 0);
        s.FatalError(M("Fatal"), M("c"));
        s.AskUserYesNo(M("Go on?"), M("c"), UserComm::Yes);
        // From here on only errors pass: the next information is dropped, while the fatal error
        // after it is written.
        s.SetLogLevel(Log::Error);
        s.InformUser(M("below the level"), M("c"), 0);
        s.FatalError(M("Second"), M("c"));
        // The file is read while the sink still exists, so entries must have reached it by then.
        // The notes about the log level appear even where mbLoggingOn is false or the new level is
        // Error, so neither holds them back.
        EXPECT_EQ(Normalise(ReadFile(path), offset),
                  SEP + "[TS]\nLogfile opened" + SEP +
                      "[TS] [Information] [Log::CreateInstance()]\nLog level set to Critical." + SEP +
                      "[TS] [Information] [Log::SetLogLevel()]\nLog level set to Information." + SEP +
                      "[TS] [Information]\nUser information: Dataset 4 does not exist." + SEP + "[TS] [Error]\nFatal" +
                      SEP + "[TS] [Information]\nUser question: Go on?\nWe answered: Yes" + SEP +
                      "[TS] [Information] [Log::SetLogLevel()]\nLog level set to Error." + SEP +
                      "[TS] [Error]\nSecond" + SEP)
            << tz;
    }
}

TEST(RelayUserComm, PassesEverythingOn)
{
    RecordingUserComm target;
    // Each answer differs from the default passed with its question, so a relay that returned the
    // default itself would fail.
    target.answers = {2, 4, 5, 1, 3};
    RelayUserComm r(&target);
    EXPECT_EQ(r.AskUserYesNo(M("a"), M("c"), 1), 2);
    EXPECT_EQ(r.AskUserYesNo(M("b"), M("i"), M("c"), 1), 4);
    EXPECT_EQ(r.AskUserYesYesToAllNoNoToAllCancel(M("d"), M("i"), M("c"), 1), 5);
    EXPECT_EQ(r.AskUserYesYesToAllCancel(M("e"), M("i"), M("c"), 3), 1);
    EXPECT_EQ(r.AskUserYesCancel(M("f"), M("i"), M("c"), 1), 3);
    r.FatalError(M("g"), M("c"));
    r.InformUser(M("h"), M("c"), 9);
    r.HourGlassOn();
    r.HourGlassOff();
    const std::vector<std::string> expected = {"YesNo a",   "YesNo3 b/i",   "YYaNNaC d", "YYaC e", "YC f",
                                               "Fatal g|c", "Inform h|c|9", "On",        "Off"};
    EXPECT_EQ(target.calls, expected);
}

TEST(RelayUserComm, WithoutPreviousSinkActsMute)
{
    // With nothing to pass on to, each question must return its default.
    RelayUserComm r(nullptr);
    EXPECT_EQ(r.AskUserYesNo(M("a"), M("c"), 3), 3);
    EXPECT_EQ(r.AskUserYesNo(M("a"), M("i"), M("c"), 1), 1);
    EXPECT_EQ(r.AskUserYesYesToAllNoNoToAllCancel(M("a"), M("i"), M("c"), 4), 4);
    EXPECT_EQ(r.AskUserYesYesToAllCancel(M("a"), M("i"), M("c"), 2), 2);
    EXPECT_EQ(r.AskUserYesCancel(M("a"), M("i"), M("c"), 5), 5);
    // These calls have no result to compare; the test is that they return without using the null
    // pointer.
    r.FatalError(M("g"), M("c"));
    r.InformUser(M("h"), M("c"), 0);
    r.HourGlassOn();
    r.HourGlassOff();
}

TEST(MuteInformUserComm, CollectsDistinctInformations)
{
    OnNewThread([] {
        RecordingUserComm prev;
        UserComm::SetUserComm(&prev);
        {
            // The constructor makes the object the thread's current sink, and the end of the block
            // puts the previous one back.
            MuteInformUserComm s;
            EXPECT_EQ(UserComm::GetUserComm(), &s);
            EXPECT_EQ(s.GetInformUserMessages(Locales::GetInvariantLocale()), "");
            UserComm::GetUserComm()->InformUser(M("A"), M("c"), 0);
            UserComm::GetUserComm()->InformUser(M("B"), M("c"), 0);
            UserComm::GetUserComm()->InformUser(M("A"), M("c"), 0);
            // The second "A" is dropped, and the rest keep the order in which they came.
            EXPECT_EQ(s.GetInformUserMessages(Locales::GetInvariantLocale()), "A\nB\n");
            s.SetHeader(ExceptionMessage("Notes:\n"));
            s.SetItemPrefix(ExceptionMessage("- "));
            s.AddString(M("C"));
            // The header is written as given, with no line break added, and the prefix also
            // applies to A and B, which were collected before it was set.
            EXPECT_EQ(s.GetInformUserMessages(Locales::GetInvariantLocale()), "Notes:\n- A\n- B\n- C\n");
            // Questions and fatal errors still reach the previous sink.
            prev.answers = {3};
            // The answer 3 comes from the previous sink, as the default is 1.
            EXPECT_EQ(UserComm::GetUserComm()->AskUserYesNo(M("Q"), M("c"), 1), 3);
            UserComm::GetUserComm()->FatalError(M("F"), M("c"));
            s.Empty();
            // With nothing collected the text is empty, without even a header.
            EXPECT_EQ(s.GetInformUserMessages(Locales::GetInvariantLocale()), "");

            // A filter drops flagged informations it accepts.
            s.SetInformFilter([](unsigned f) { return f == 2; });
            s.InformUser(M("dropped"), M("c"), 2);
            s.InformUser(M("kept"), M("c"), 1);
            s.InformUser(M("unflagged"), M("c"), 0);
            // Only flag 2 meets the filter, so the informations with flags 1 and 0 remain.
            EXPECT_EQ(s.GetInformations().size(), 2u);
        }
        EXPECT_EQ(UserComm::GetUserComm(), &prev);
        const std::vector<std::string> expected = {"YesNo Q", "Fatal F|c"};
        // None of the collected informations reached the previous sink, not even when the
        // collecting sink was destroyed.
        EXPECT_EQ(prev.calls, expected);
        // prev lives on the stack, so it must be detached before the thread ends, when the current
        // sink is deleted.
        UserComm::SetUserComm(nullptr);
    });
}

TEST(MuteInformUserComm, OnAThreadWithoutASink)
{
    OnNewThread([] {
        {
            MuteInformUserComm s;
            // The thread had no sink, so the previous one is the mute default; the question below
            // therefore returns its default, 4.
            EXPECT_NE(dynamic_cast<MuteUserComm*>(s.GetPrevious()), nullptr);
            EXPECT_EQ(s.AskUserYesNo(M("Q"), M("c"), 4), 4);
        }
        EXPECT_NE(dynamic_cast<MuteUserComm*>(UserComm::GetUserComm()), nullptr);
    });
}

TEST(MemoryUserComm, RemembersToAllAnswers)
{
    OnNewThread([] {
        RecordingUserComm prev;
        UserComm::SetUserComm(&prev);
        {
            MemoryUserComm s;
            // A single answer is queued. A later question that was passed on would get its
            // default, 3 or 5, so the 1s below show that the memory answered.
            prev.answers = {UserComm::YesToAll};
            // The caller gets plain Yes (1), which fits a yes/no question, while GetAnswer still
            // reports YesToAll.
            EXPECT_EQ(s.AskUserYesNo(M("q1"), M("c"), 3), 1);
            EXPECT_EQ(s.AskUserYesNo(M("q2"), M("c"), 3), 1);
            EXPECT_EQ(s.AskUserYesCancel(M("q3"), M("i"), M("c"), 5), 1);
            EXPECT_EQ(s.GetAnswer(), UserComm::YesToAll);
            // The three-message yes/no question is relayed without memory.
            EXPECT_EQ(s.AskUserYesNo(M("q4"), M("i"), M("c"), 3), 3);
            const std::vector<std::string> expected = {"YesNo q1", "YesNo3 q4/i"};
            EXPECT_EQ(prev.calls, expected);
        }
        prev.calls.clear();
        {
            MemoryUserComm s;
            prev.answers = {UserComm::NoToAll};
            EXPECT_EQ(s.AskUserYesYesToAllNoNoToAllCancel(M("a"), M("i"), M("c"), 1), 3);
            EXPECT_EQ(s.AskUserYesNo(M("b"), M("c"), 1), 3);
            // The remembered NoToAll gives 3 even for a question that does not offer No.
            EXPECT_EQ(s.AskUserYesYesToAllCancel(M("c"), M("i"), M("c"), 1), 3);
            EXPECT_EQ(prev.calls, std::vector<std::string>{"YYaNNaC a"});
        }
        prev.calls.clear();
        {
            MemoryUserComm s;
            prev.answers = {UserComm::Cancel, UserComm::No, UserComm::Yes};
            EXPECT_EQ(s.AskUserYesYesToAllCancel(M("a"), M("i"), M("c"), 1), 5);
            // A remembered Cancel answers the questions that have a cancel choice without passing
            // them on.
            EXPECT_EQ(s.AskUserYesCancel(M("b"), M("i"), M("c"), 1), 5);
            EXPECT_EQ(s.AskUserYesYesToAllNoNoToAllCancel(M("c"), M("i"), M("c"), 1), 5);
            // A cancel does not stop the yes/no question, which is asked again.
            EXPECT_EQ(s.AskUserYesNo(M("d"), M("c"), 1), 3);
            EXPECT_EQ(s.AskUserYesNo(M("e"), M("c"), 1), 1);
            // A later Yes answer is not remembered: the next question is asked.
            EXPECT_EQ(s.AskUserYesCancel(M("f"), M("i"), M("c"), 5), 5);
            const std::vector<std::string> expected = {"YYaC a", "YesNo d", "YesNo e", "YC f"};
            // The record is what proves that f was asked: its result, 5, would be the same from
            // the remembered Cancel and from the default.
            EXPECT_EQ(prev.calls, expected);
        }
        UserComm::SetUserComm(nullptr);
    });
}

TEST(MemoryUserComm, HandsCollectedInformationsOnAtTheEnd)
{
    OnNewThread([] {
        RecordingUserComm prev;
        UserComm::SetUserComm(&prev);
        {
            MemoryUserComm s;
        }
        // With nothing collected, the destructor does not call the previous sink at all.
        EXPECT_TRUE(prev.calls.empty());
        {
            MemoryUserComm s;
            UserComm::GetUserComm()->InformUser(M("A"), M("c"), 0);
            UserComm::GetUserComm()->InformUser(UserCommMessage(ExceptionMessage("Dataset {1} does not exist.") % 2),
                                                M("c"), 5);
            // Informations waiting to be handed on are not part of this text, which stays empty.
            EXPECT_EQ(s.GetInformUserMessages(Locales::GetInvariantLocale()), "");
            EXPECT_TRUE(prev.calls.empty());
        }
        // The two informations arrive as one call, a line for each, with a fixed caption and flags
        // 0, although the second was sent with flags 5.
        EXPECT_EQ(prev.calls, std::vector<std::string>{"Inform A\nDataset 2 does not exist.\n|KALTRA-R|0"});
        EXPECT_EQ(UserComm::GetUserComm(), &prev);
        UserComm::SetUserComm(nullptr);
    });
}

// A previous sink that fails while the collected informations are handed on
// at the end of a MemoryUserComm's scope: the failure ends in the destructor
// (it cannot be passed on from there), the informations are lost, and the
// thread has its previous sink again. In a child process, because the
// failure passed on would end the process.
TEST(MemoryUserComm, APreviousSinkThatFailsAtTheEndLosesOnlyTheInformations)
{
    // The child exits with 0 only if the previous sink was told and is current again. An exception
    // that left the destructor would end the child differently and fail the test.
    EXPECT_EXIT(
        {
            class FailingUserComm : public RecordingUserComm
            {
            public:
                void InformUser(const UserCommMessage& m, const UserCommMessage& c, unsigned f) override
                {
                    // Recorded before the throw, so the parent sink's list shows that the
                    // informations were really offered.
                    RecordingUserComm::InformUser(m, c, f);
                    throw std::runtime_error("the sink failed");
                }
            };
            FailingUserComm prev;
            UserComm::SetUserComm(&prev);
            {
                MemoryUserComm s;
                UserComm::GetUserComm()->InformUser(M("A"), M("c"), 0);
            }
            const bool bRestored = UserComm::GetUserComm() == &prev;
            const bool bTold = prev.calls == std::vector<std::string>{"Inform A\n|KALTRA-R|0"};
            UserComm::SetUserComm(nullptr);
            std::exit(bRestored && bTold ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(UserCommSwitcher, SilencesForItsScope)
{
    OnNewThread([] {
        RecordingUserComm prev;
        UserComm::SetUserComm(&prev);
        {
            UserCommSwitcher<MuteUserComm> quiet;
            // The switcher owns a sink of the given type and makes it current for as long as the
            // switcher lives.
            EXPECT_EQ(UserComm::GetUserComm(), &quiet.Get());
            UserComm::GetUserComm()->InformUser(M("hidden"), M("c"), 0);
        }
        EXPECT_EQ(UserComm::GetUserComm(), &prev);
        EXPECT_TRUE(prev.calls.empty());
        UserComm::SetUserComm(nullptr);
    });
}
} // namespace kr_test_UserCommTest
