// The environment locale of the date-time formatter, seen in a fresh process
// of this program started for each check (the locale is taken once per
// process):
// - the month and weekday name lists of a formatter are filled one at a
//   time, by the operation that first needs each, from that operation's
//   locale: formatting with the asctime method from the classic locale,
//   parsing from the environment's. Seen under a German environment locale,
//   compiled for the test with localedef into a temporary folder (skipped
//   where localedef or the German locale source is missing);
// - an environment that names a locale the machine does not have makes the
//   operations that need the environment locale throw to their caller.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <locale>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/filesystem.hpp>

#include "utl/DateTimeFormatter.h"

namespace kr_test_DateTimeNameListsTest
{
namespace
{
using boost::posix_time::ptime;
using DvTimeUtl::DateTimeFormatter;

constexpr const char* kChildVariable = "KR_DATETIME_NAME_LISTS_CHILD";
constexpr const char* kTestName = "DateTimeNameLists.EachListFromTheLocaleOfTheOperationThatFillsIt";
constexpr const char* kMissingTestName = "DateTimeNameLists.MissingEnvironmentLocaleReachesTheCaller";

ptime Date(const char* text)
{
    return boost::posix_time::time_from_string(text);
}

// The checks, in the process whose environment locale is German.
void ChildChecks()
{
    ASSERT_EQ(DateTimeFormatter(DvTimeUtl::ExactFormat, "MMMM").Format(Date("2005-03-07 00:00:00")), "März")
        << "the environment locale is not German";

    // Formatting a month name with the asctime method fills the month list
    // from the classic locale; the weekday list is still empty, and parsing
    // fills it from the environment's.
    {
        const DateTimeFormatter f(DvTimeUtl::AscTimeFormat, "MMMM");
        EXPECT_EQ(f.Format(Date("2005-03-07 00:00:00")), "March");
        EXPECT_EQ(f.ParseExact(L"Montag 07.03.2005", "dddd dd.MM.yyyy"), Date("2005-03-07 00:00:00"));
        EXPECT_TRUE(f.ParseExact(L"Monday 07.03.2005", "dddd dd.MM.yyyy").is_not_a_date_time());
        // The month list, filled by formatting, serves parsing too.
        EXPECT_EQ(f.ParseExact(L"7 March 2005", "d MMMM yyyy"), Date("2005-03-07 00:00:00"));
    }
    // The other way round: parsing a month name fills the month list from the
    // environment's locale, and the list serves formatting; the weekday list
    // is filled by formatting, from the classic locale.
    {
        const DateTimeFormatter f(DvTimeUtl::AscTimeFormat, "dddd, d MMMM");
        EXPECT_EQ(f.ParseExact(L"7. März 2005", "d. MMMM yyyy"), Date("2005-03-07 00:00:00"));
        EXPECT_EQ(f.Format(Date("2005-03-07 00:00:00")), "Monday, 7 März");
    }
    // Each of the four lists on its own: the short ones too.
    {
        const DateTimeFormatter f(DvTimeUtl::AscTimeFormat, "ddd MMM");
        EXPECT_EQ(f.ParseExact(L"März 2005", "MMMM yyyy"), Date("2005-03-01 00:00:00"));
        EXPECT_EQ(f.Format(Date("2005-03-07 00:00:00")), "Mon Mar");
        EXPECT_EQ(f.ParseExact(L"Montag 07.03.2005", "dddd dd.MM.yyyy"), Date("2005-03-07 00:00:00"));
    }
    // Assignment takes the method and the format only: the formatter
    // assigned to keeps its own lists (German, filled by formatting with the
    // exact method), where the source's are English. A copy starts with
    // empty lists, which its asctime method fills from the classic locale.
    {
        DateTimeFormatter g(DvTimeUtl::ExactFormat, "MMMM");
        EXPECT_EQ(g.Format(Date("2005-03-07 00:00:00")), "März");
        const DateTimeFormatter f(DvTimeUtl::AscTimeFormat, "MMMM dddd");
        EXPECT_EQ(f.Format(Date("2005-03-07 00:00:00")), "March Monday");
        g = f;
        EXPECT_EQ(g.GetParseType(), DvTimeUtl::AscTimeFormat);
        EXPECT_EQ(g.Format(Date("2005-03-07 00:00:00")), "März Monday");
        const DateTimeFormatter copy(g);
        EXPECT_EQ(copy.Format(Date("2005-03-07 00:00:00")), "March Monday");
    }
}

// The checks, in the process whose environment names a locale that the
// machine does not have.
void MissingLocaleChecks()
{
    ASSERT_THROW(std::locale(""), std::runtime_error) << "the machine has the locale xx_YY.UTF-8";
    const ptime t = Date("2005-03-07 00:00:00");
    // Each call tries again, and fails again.
    for (int i = 0; i < 2; ++i) {
        EXPECT_THROW(DateTimeFormatter(DvTimeUtl::ExactFormat, "MMMM").Format(t), std::runtime_error);
        EXPECT_THROW(DateTimeFormatter::GetDateTimeLocale(), std::runtime_error);
    }
    // What needs no environment locale is not touched.
    EXPECT_EQ(DateTimeFormatter(DvTimeUtl::ExactFormat, "yyyy-MM-dd").Format(t), "2005-03-07");
    EXPECT_EQ(DateTimeFormatter(DvTimeUtl::AscTimeFormat, "MMMM").Format(t), "March");
}

// Runs the test strTest alone in a new process of this program whose
// environment has the variables given (a null value removes one); returns
// its exit status and its output.
int RunChild(const std::string& strTest, const std::vector<std::pair<const char*, const char*>>& vecEnv,
             std::string& rstrOutput)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], 1);
        ::dup2(fds[1], 2);
        ::close(fds[0]);
        ::close(fds[1]);
        ::setenv(kChildVariable, "1", 1);
        // The child runs this one test whole, writing no report of its own.
        for (const char* name :
             {"LC_ALL", "LC_TIME", "LC_MESSAGES", "LC_CTYPE", "LC_NUMERIC", "LC_COLLATE", "LC_MONETARY", "LANGUAGE",
              "GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX", "GTEST_SHARD_STATUS_FILE", "GTEST_OUTPUT", "GTEST_FILTER"})
            ::unsetenv(name);
        for (const auto& [name, value] : vecEnv) {
            if (value)
                ::setenv(name, value, 1);
            else
                ::unsetenv(name);
        }
        const std::string strFilter = "--gtest_filter=" + strTest;
        const char* argv[] = {"test_utl", strFilter.c_str(), nullptr};
        ::execv("/proc/self/exe", const_cast<char* const*>(argv));
        ::_exit(127);
    }
    ::close(fds[1]);
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
        rstrOutput.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
} // namespace

TEST(DateTimeNameLists, EachListFromTheLocaleOfTheOperationThatFillsIt)
{
    if (std::getenv(kChildVariable) != nullptr) {
        ChildChecks();
        return;
    }
    namespace fs = boost::filesystem;
    const fs::path folder = fs::temp_directory_path() / fs::unique_path("kr-names-%%%%-%%%%");
    fs::create_directories(folder);
    const std::string cmd = "localedef -i de_DE -f UTF-8 '" + folder.string() + "/de_DE.utf8' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0 || !fs::exists(folder / "de_DE.utf8")) {
        boost::system::error_code ec;
        fs::remove_all(folder, ec);
        GTEST_SKIP() << "localedef could not build de_DE.utf8";
    }
    std::string strOutput;
    const std::string strLocales = folder.string();
    const int status = RunChild(kTestName, {{"LOCPATH", strLocales.c_str()}, {"LANG", "de_DE.utf8"}}, strOutput);
    boost::system::error_code ec;
    fs::remove_all(folder, ec);
    EXPECT_EQ(status, 0) << strOutput;
    EXPECT_NE(strOutput.find("[  PASSED  ] 1 test"), std::string::npos) << strOutput;
}

TEST(DateTimeNameLists, MissingEnvironmentLocaleReachesTheCaller)
{
    if (std::getenv(kChildVariable) != nullptr) {
        MissingLocaleChecks();
        return;
    }
    std::string strOutput;
    const int status = RunChild(kMissingTestName, {{"LOCPATH", nullptr}, {"LANG", "xx_YY.UTF-8"}}, strOutput);
    EXPECT_EQ(status, 0) << strOutput;
    EXPECT_NE(strOutput.find("[  PASSED  ] 1 test"), std::string::npos) << strOutput;
}
} // namespace kr_test_DateTimeNameListsTest
