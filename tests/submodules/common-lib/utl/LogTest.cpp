/*
 * Drives the static Log interface against real files in temporary folders and compares the text
 * that ends up there. The installed log is shared by the whole process and outlives the test that
 * made it, so a test that needs one first calls CreateInstance, which replaces whatever an earlier
 * test left. Expected texts become comparable through Normalise, which turns time stamps into [TS]
 * and checks their offset against the zone set by ScopedTZ.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>

#include <boost/filesystem.hpp>

#include "LogTestSupport.h"
#include "utl/Log.h"
#include "utl/Precondition.h"

namespace
{
namespace fs = boost::filesystem;
using namespace krtest;

// Pairs a TZ setting with the offset that time stamps written under it must carry. POSIX counts
// hours west of Greenwich as positive, so -5:30 in the TZ string gives +05:30 in the stamp.
struct ZoneCase
{
    const char* tz;
    const char* offset;
};
// Fixed-offset zones given as POSIX TZ strings (no time-zone database needed).
const ZoneCase kZones[] = {{"UTC0", "+00:00"}, {"<+0530>-5:30", "+05:30"}, {"<-0330>3:30", "-03:30"}};
} // namespace

// FormatTime renders local time with the offset in force at that moment, so the same CET rule
// gives +01:00 for the March value and +02:00 for the July one.
TEST(LogTime, FormatTimeInSeveralZones)
{
    struct Case
    {
        const char* tz;
        std::time_t t;
        int ms;
        const char* expected;
    };
    // 1709644029 is 13:07:09 in UTC, so CET shows 14:07:09 and a zone 3:30 behind shows 09:37:09.
    // In the last three rows the seconds of an offset move the time shown but are cut from the
    // printed offset: -30 seconds prints +00:00, -60 prints -00:01.
    const Case cases[] = {
        {"UTC0", 0, 0, "[1970-01-01 00:00:00.000+00:00]"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1709644029, 42, "[2024-03-05 14:07:09.042+01:00]"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1719835200, 999, "[2024-07-01 14:00:00.999+02:00]"},
        {"<-0330>3:30", 1709644029, 7, "[2024-03-05 09:37:09.007-03:30]"},
        {"<+0530>-5:30", 946684799, 500, "[2000-01-01 05:29:59.500+05:30]"},
        {"EST5", 946684799, 1, "[1999-12-31 18:59:59.001-05:00]"},
        // Only an offset below -59 seconds shows a minus sign.
        {"<-000030>0:00:30", 1709644029, 0, "[2024-03-05 13:06:39.000+00:00]"},
        {"<-0001>0:01", 1709644029, 0, "[2024-03-05 13:06:09.000-00:01]"},
        {"<+000030>-0:00:30", 1709644029, 0, "[2024-03-05 13:07:39.000+00:00]"},
    };
    for (const Case& c : cases) {
        ScopedTZ tz(c.tz);
        EXPECT_EQ(FileStream::FormatTime(c.t, c.ms), c.expected) << c.tz;
    }
}

TEST(Log, NoInstance)
{
    // Runs in a fresh process, before any log exists there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A failed expectation inside the child process would not reach this one, so the child folds
    // its results into the exit code: 0 only if each query and setter returned false. WriteMessage
    // has no result to test; it passes if the child gets as far as std::exit.
    EXPECT_EXIT(
        {
            char buf[8];
            const bool ok = !Log::IsValid() && !Log::SetLogLevel(Log::Debug) && !Log::SetMaxFileSize(10) &&
                            !Log::CheckLogLevel(Log::Critical) && !Log::GetBuffer(buf, sizeof(buf));
            Log::WriteMessage("m", "f", "t", Log::Critical, true);
            std::exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// Sends one log through the different entry headers and checks the complete file, once per zone.
// No closing banner is expected, since the log is still open when the file is read.
TEST(Log, FileLayoutInTwoZones)
{
    // From the second pass on, the log of the pass before is still installed although its folder
    // is already gone; CreateInstance has to replace it all the same.
    for (const ZoneCase& z : kZones) {
        ScopedTZ tz(z.tz);
        TempDir dir;
        const std::string path = dir / "KALTRA-R.log";
        ASSERT_TRUE(Log::CreateInstance(path.c_str(), false));
        ASSERT_TRUE(Log::IsValid());
        // This overload starts at Critical. The threshold level itself passes, the level just
        // below it does not.
        EXPECT_FALSE(Log::CheckLogLevel(Log::Error));
        EXPECT_TRUE(Log::CheckLogLevel(Log::Critical));
        EXPECT_TRUE(Log::SetLogLevel(Log::Information));
        EXPECT_TRUE(Log::SetLogLevel(Log::Information)); // unchanged: no entry
        // The header depends on the names given: Mod::Func() for both, Mod without parentheses for
        // a module alone, Func() for a function alone, and no such bracket for neither.
        Log::WriteMessage("Mod", "Func", "both", Log::Warning);
        Log::WriteMessage("Mod", nullptr, "module only", Log::Error);
        Log::WriteMessage(nullptr, "Func", "function only", Log::Critical);
        Log::WriteMessage(nullptr, nullptr, "neither\nsecond line \xc3\xa9", Log::Information);
        // Debug lies below Information, so this entry is dropped; the next one gets through only
        // because its last argument is true.
        Log::WriteMessage("Mod", "Func", "dropped", Log::Debug);
        Log::WriteMessage("Mod", "Func", "forced", Log::Debug, true);
        // That no entry follows shows 0x100000 (1048576) to be the limit in force since
        // CreateInstance.
        EXPECT_TRUE(Log::SetMaxFileSize(0x100000)); // unchanged: no entry
        EXPECT_TRUE(Log::SetMaxFileSize(5000000));

        // The entry announcing Critical is itself of level Information, so it is written although
        // the new threshold would filter it out.
        const std::string expected =
            SEP + "[TS]\nLogfile opened" + SEP +
            "[TS] [Information] [Log::CreateInstance()]\n"
            "Log level set to Critical." +
            SEP +
            "[TS] [Information] [Log::SetLogLevel()]\n"
            "Log level set to Information." +
            SEP + "[TS] [Warning] [Mod::Func()]\nboth" + SEP + "[TS] [Error] [Mod]\nmodule only" + SEP +
            "[TS] [Critical] [Func()]\nfunction only" + SEP + "[TS] [Information]\nneither\nsecond line \xc3\xa9" +
            SEP + "[TS] [Debug] [Mod::Func()]\nforced" + SEP +
            "[TS] [Information] [Log::SetMaxFileSize()]\n"
            "Max file size set to 5000000 bytes." +
            SEP;
        EXPECT_EQ(Normalise(ReadFile(path), z.offset), expected) << z.tz;
    }
}

// Both logs write to the same path, so the file records the order of a replacement: the new log
// opens with its banner, then the old one writes its closing banner, and only then comes the new
// log's level entry.
TEST(Log, ReplacingTheLogOrdersTheBanners)
{
    ScopedTZ tz("<+0530>-5:30");
    TempDir dir;
    const std::string path = dir / "a.log";
    ASSERT_TRUE(Log::CreateInstance(path.c_str(), Log::Warning, 100000, 0, false));
    ASSERT_TRUE(Log::CreateInstance(path.c_str(), false));
    // Two separators meet where the first log's last entry ends and the second log's banner
    // begins, because the opening banner brings a separator of its own.
    const std::string expected = SEP + "[TS]\nLogfile opened" + SEP +
                                 "[TS] [Information] [Log::CreateInstance()]\n"
                                 "Log level set to Warning." +
                                 SEP + SEP + "[TS]\nLogfile opened" + SEP + "[TS]\nLogfile closed" + SEP +
                                 "[TS] [Information] [Log::CreateInstance()]\n"
                                 "Log level set to Critical." +
                                 SEP;
    EXPECT_EQ(Normalise(ReadFile(path), "+05:30"), expected);

    // A log in a missing folder cannot be made; the previous one stays.
    EXPECT_FALSE(Log::CreateInstance((dir / "missing/b.log").c_str(), false));
    // A null path is refused too. The comparison below also proves that neither attempt left a
    // trace, such as a closing banner, in the file of the surviving log.
    EXPECT_FALSE(Log::CreateInstance(nullptr, false));
    Log::WriteMessage(nullptr, nullptr, "still here", Log::Critical);
    EXPECT_EQ(Normalise(ReadFile(path), "+05:30"), expected + "[TS] [Critical]\nstill here" + SEP);
}

// The opening banner and the level entry arrive together in the first backup, so the banner alone
// does not trigger a rotation even with a limit of 0.
TEST(Log, RotationToOneBackup)
{
    ScopedTZ tz("UTC0");
    TempDir dir;
    const std::string path = dir / "r.log";
    const std::string bak = path + ".bak";
    // Size 0 rotates after every entry; 0 and 1 backups both mean one ".bak".
    for (unsigned backups : {0u, 1u}) {
        // A new log appends to an existing file, so without this the second pass would find the
        // first pass's text at the head of its backup. On the first pass there is nothing to
        // remove, which is no error.
        fs::remove(path);
        ASSERT_TRUE(Log::CreateInstance(path.c_str(), Log::Debug, 0, backups, false));
        EXPECT_EQ(Normalise(ReadFile(bak), "+00:00"),
                  SEP + "[TS]\nLogfile opened" + SEP +
                      "[TS] [Information] [Log::CreateInstance()]\nLog level set to Debug." + SEP);
        // After a rotation the file starts afresh with this line. It has no time stamp, so it is
        // compared without Normalise, and it heads the next backup too.
        const std::string head = "Logfile was copied to " + bak + SEP;
        EXPECT_EQ(ReadFile(path), head);
        Log::WriteMessage("M", nullptr, "two", Log::Debug);
        EXPECT_EQ(Normalise(ReadFile(bak), "+00:00"), head + "[TS] [Debug] [M]\ntwo" + SEP);
        EXPECT_EQ(ReadFile(path), head);
    }
}

TEST(Log, RotationUntilTheLimitIsExceeded)
{
    TempDir dir;
    const std::string path = dir / "s.log";
    ASSERT_TRUE(Log::CreateInstance(path.c_str(), Log::Debug, 100000, 0, false));
    // The banner takes 110 bytes and the level entry 125, so size is 235 and the limit set below
    // is 635.
    const auto size = static_cast<long>(fs::file_size(path));
    // Exactly at the limit the file stays; one byte more rotates it.
    ASSERT_TRUE(Log::SetMaxFileSize(size + 400));
    // SetMaxFileSize logs an entry of its own, here 133 bytes, so the size must be taken again
    // before the filler is worked out: size2 is 368.
    const auto size2 = static_cast<long>(fs::file_size(path));
    EXPECT_FALSE(fs::exists(path + ".bak"));
    // Fills the file exactly to the limit: 635 - 368 leaves 267 bytes, of which 72 go to the frame
    // of the entry, so the text gets 195 characters.
    const std::string text(static_cast<std::size_t>(size + 400 - size2) - 72, 'x');
    Log::WriteMessage(nullptr, nullptr, text.c_str(), Log::Debug); // time stamp 31, " [Debug]", "\n", separator 32
    EXPECT_EQ(static_cast<long>(fs::file_size(path)), size + 400);
    EXPECT_FALSE(fs::exists(path + ".bak"));
    // An empty text still costs the 72 bytes of the frame, which takes the file to 707 and over
    // the limit.
    Log::WriteMessage(nullptr, nullptr, "", Log::Debug);
    EXPECT_TRUE(fs::exists(path + ".bak"));
}

// With three backups a number goes into the name, and rotations walk through 0, 1, 2 and back to
// 0. Creating the log already rotates once into .0, so m3 is the fourth rotation and overwrites
// that file.
TEST(Log, NumberedBackupsCycle)
{
    TempDir dir;
    const std::string path = dir / "n.log";
    auto bak = [&](int i) { return path + "." + std::to_string(i) + ".bak"; };
    ASSERT_TRUE(Log::CreateInstance(path.c_str(), Log::Debug, 0, 3, false));
    EXPECT_NE(ReadFile(bak(0)).find("Log level set to Debug."), std::string::npos);
    for (const char* m : {"m1", "m2", "m3"})
        Log::WriteMessage(nullptr, nullptr, m, Log::Debug);
    // The line breaks pin the text to a whole line. ReadFile gives an empty string for a missing
    // file, so a backup that was never written fails here as well.
    EXPECT_NE(ReadFile(bak(1)).find("\nm1\n"), std::string::npos);
    EXPECT_NE(ReadFile(bak(2)).find("\nm2\n"), std::string::npos);
    EXPECT_NE(ReadFile(bak(0)).find("\nm3\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(path + ".bak"));
    EXPECT_FALSE(fs::exists(bak(3)));
}

// The starting number follows the modification times of the backups already present. With .1 the
// oldest, the level entry goes to .1, m1 to .2 and m2 to .0.
TEST(Log, NumberedBackupsStartAtTheOldest)
{
    TempDir dir;
    const std::string path = dir / "o.log";
    auto bak = [&](int i) { return path + "." + std::to_string(i) + ".bak"; };
    const std::time_t times[3] = {3000, 1000, 2000}; // .1 is the oldest, then .2
    for (int i = 0; i < 3; ++i) {
        // The stream is a temporary that closes at the end of the statement, so the time set below
        // comes after the last write and stays.
        std::ofstream(bak(i)) << "old";
        struct timespec ts[2] = {{times[i], 0}, {times[i], 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, bak(i).c_str(), ts, 0), 0);
    }
    ASSERT_TRUE(Log::CreateInstance(path.c_str(), Log::Debug, 0, 3, false));
    Log::WriteMessage(nullptr, nullptr, "m1", Log::Debug);
    Log::WriteMessage(nullptr, nullptr, "m2", Log::Debug);
    EXPECT_NE(ReadFile(bak(1)).find("Log level set to Debug."), std::string::npos);
    EXPECT_NE(ReadFile(bak(2)).find("\nm1\n"), std::string::npos);
    EXPECT_NE(ReadFile(bak(0)).find("\nm2\n"), std::string::npos);
}

// Only .0 and .2 exist, so the first rotation must fill the gap at .1 before it overwrites an
// existing backup.
TEST(Log, NumberedBackupsMissingOnesCountAsOldest)
{
    TempDir dir;
    const std::string path = dir / "p.log";
    auto bak = [&](int i) { return path + "." + std::to_string(i) + ".bak"; };
    std::ofstream(bak(0)) << "old";
    std::ofstream(bak(2)) << "old";
    ASSERT_TRUE(Log::CreateInstance(path.c_str(), Log::Debug, 0, 3, false));
    EXPECT_NE(ReadFile(bak(1)).find("Log level set to Debug."), std::string::npos);
}

// GetBuffer delivers the end of the file, at most one byte less than the buffer holds, and closes
// it with a zero.
TEST(Log, TailOfTheFile)
{
    TempDir dir;
    const std::string path = dir / "t.log";
    ASSERT_TRUE(Log::CreateInstance(path.c_str(), Log::Debug, 100000, 0, false));
    Log::WriteMessage(nullptr, nullptr, "tail text", Log::Debug);
    const std::string whole = ReadFile(path);

    // Larger than the file and filled with z, so the zero expected in the last byte shows that
    // GetBuffer also writes behind the text, up to the far end.
    std::vector<char> big(whole.size() + 10, 'z');
    ASSERT_TRUE(Log::GetBuffer(big.data(), big.size()));
    EXPECT_EQ(std::string(big.data()), whole);
    EXPECT_EQ(big.back(), '\0');

    char one = 'z';
    ASSERT_TRUE(Log::GetBuffer(&one, 1));
    EXPECT_EQ(one, '\0');

    char part[12];
    ASSERT_TRUE(Log::GetBuffer(part, sizeof(part)));
    EXPECT_EQ(std::string(part), whole.substr(whole.size() - 11));

    // One byte too small for the file and its closing zero, so the first character is the one that
    // is lost.
    std::vector<char> exact(whole.size());
    ASSERT_TRUE(Log::GetBuffer(exact.data(), exact.size()));
    EXPECT_EQ(std::string(exact.data()), whole.substr(1));

    EXPECT_FALSE(Log::GetBuffer(nullptr, 10));
    // A buffer of no bytes has no room for the closing zero: refused, and
    // nothing is written into it.
    char none[4] = {'a', 'b', 'c', 'd'};
    EXPECT_FALSE(Log::GetBuffer(none, 0));
    EXPECT_EQ(std::string(none, 4), "abcd");
    // Writing goes on after a tail read.
    Log::WriteMessage(nullptr, nullptr, "after", Log::Debug);
    // The new entry starts exactly where the file ended before: 31 bytes of time stamp, 8 of level
    // and a line break put the text at offset 40.
    EXPECT_EQ(ReadFile(path).substr(whole.size()).find("after"), 40u);
}

// Standard output gets the entries but not the opening banner. Capturing must begin before
// CreateInstance, because that call already echoes the level entry.
TEST(Log, EchoToStandardOutput)
{
    ScopedTZ tz("UTC0");
    TempDir dir;
    const std::string path = dir / "e.log";
    testing::internal::CaptureStdout();
    ASSERT_TRUE(Log::CreateInstance(path.c_str(), Log::Debug, 100000, 0, true));
    Log::WriteMessage("M", "F", "echoed", Log::Error);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(Normalise(out, "+00:00"), "[TS] [Information] [Log::CreateInstance()]\nLog level set to Debug." + SEP +
                                            "[TS] [Error] [M::F()]\nechoed" + SEP);
}

// Each thread writes its own letter, so a text mixed from two threads, or one split by a foreign
// header, cannot match the pattern. Four threads with 200 entries each make the 800 matches.
TEST(Log, ConcurrentEntriesAreNeverInterleaved)
{
    TempDir dir;
    const std::string path = dir / "c.log";
    // The limit lies far above the 222400 bytes of the 800 entries, so no rotation carries some of
    // them off before they are counted.
    ASSERT_TRUE(Log::CreateInstance(path.c_str(), Log::Debug, 1 << 30, 0, false));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            const std::string text = std::string(200, static_cast<char>('a' + t));
            for (int i = 0; i < 200; ++i)
                Log::WriteMessage("T", nullptr, text.c_str(), Log::Warning);
        });
    for (auto& th : threads)
        th.join();
    const std::string content = ReadFile(path);
    const std::regex entry(R"(\[[^\]]+\] \[Warning\] \[T\]\n(a{200}|b{200}|c{200}|d{200})\n-{30}\n)");
    const auto n = std::distance(std::sregex_iterator(content.begin(), content.end(), entry), std::sregex_iterator());
    EXPECT_EQ(n, 800);
}

TEST(Log, ImportanceConversions)
{
    struct Case
    {
        const char* name;
        Log::Importance value;
        std::size_t index;
    };
    const Case cases[] = {{"Debug", Log::Debug, 0},
                          {"Information", Log::Information, 1},
                          {"Warning", Log::Warning, 2},
                          {"Error", Log::Error, 3},
                          {"Critical", Log::Critical, 4}};
    for (const Case& c : cases) {
        EXPECT_STREQ(Log::ImportanceToString(c.value), c.name);
        EXPECT_EQ(Log::ImportanceToIndex(c.value), c.index);
        EXPECT_EQ(Log::IndexToImportance(c.index), c.value);
        EXPECT_EQ(Log::StringToImportance(c.name), c.value);
    }
    for (const char* s : {"warning", "WARNING", "Warning", "wArNiNg"})
        EXPECT_EQ(Log::StringToImportance(s), Log::Warning) << s;

    // Passes only if f throws a PreconditionViolation whose condition is exactly this text. A
    // plain return is reported as a failure, and an exception of another type is not caught here
    // and fails the test.
    auto expectCheck = [](const std::function<void()>& f, const char* text) {
        try {
            f();
            ADD_FAILURE() << "no throw: " << text;
        } catch (const PreconditionViolation& e) {
            EXPECT_EQ(e.Condition(), text);
        }
    };
    expectCheck([] { Log::IndexToImportance(5); }, "Invalid importance index, returning Log::Critical");
    expectCheck([] { Log::ImportanceToIndex(static_cast<Log::Importance>(7)); },
                "Invalid importance value, returning Log::Critical");
    expectCheck([] { Log::ImportanceToString(static_cast<Log::Importance>(-1)); },
                "Invalid importance value, returning Log::Critical");
    expectCheck([] { Log::StringToImportance("Warn"); }, "Invalid importance string, returning Log::Critical");
    EXPECT_THROW(Log::StringToImportance(nullptr), std::logic_error);
    expectCheck([] { Log::CreateInstance(std::unique_ptr<Log::ILogger>()); }, "mpLogger");
}

// A FileStream made directly reports the failure by an exception, whereas Log::CreateInstance
// returns false for a path in a missing folder.
TEST(Log, FileStreamRefusesAPathItCannotOpen)
{
    try {
        FileStream fsx("/nonexistent-folder-kr/x.log", false);
        FAIL() << "no throw";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Failed to open log file ");
    }
}
