/*
 * Compares what DvSystemInfo reports with fixed expectations for the application name and version,
 * and with independent answers from uname and the id command for host and user.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include <sys/utsname.h>

#include "utl/DvSystemInfo.h"
#include "utl/Precondition.h"

namespace
{
// Returns what the command prints, without its trailing line breaks. A pipe that cannot be opened
// gives an empty string, just like a command that prints nothing.
std::string CommandOutput(const char* szCommand)
{
    std::string out;
    if (FILE* p = ::popen(szCommand, "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof(buf), p))
            out += buf;
        ::pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}
} // namespace

TEST(DvSystemInfo, ApplicationFacts)
{
    using namespace DvSystemInfo;
    EXPECT_EQ(GetApplicationName(), "KALTRA-R");
    // Starting at -1 makes an output that is left unwritten show up in the sum.
    int a = -1, b = -1, c = -1, d = -1;
    GetApplicationVersion(a, b, c, d, "ignored");
    EXPECT_EQ(a + b + c + d, 0);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(GetApplicationVersionAndBuild(), "0.0.0 (Build 0)");
    EXPECT_EQ(GetDomainName(nullptr), "");
    EXPECT_EQ(GetDomainName("CORP"), "");
}

TEST(DvSystemInfo, VersionFormats)
{
    using namespace DvSystemInfo;
    struct Case
    {
        int a, b, c, d;
        EVersionFormat f;
        const char* expected;
    };
    // Compact drops trailing zeros but keeps inner ones, so 17.0.3 stays whole and 17.1.0 becomes
    // 17.1; the fourth number, 9 in these rows, is left out.
    const Case cases[] = {
        {0, 0, 0, 0, Compact, "0"},           {0, 0, 0, 0, OnePart, "0"},         {0, 0, 0, 0, TwoParts, "0.0"},
        {0, 0, 0, 0, ThreeParts, "0.0.0"},    {0, 0, 0, 0, FourParts, "0.0.0.0"}, {17, 0, 3, 9, Compact, "17.0.3"},
        {17, 1, 0, 9, Compact, "17.1"},       {17, 0, 0, 9, Compact, "17"},       {17, 1, 2, 9, OnePart, "17"},
        {17, 1, 2, 9, FourParts, "17.1.2.9"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatVersion(c.a, c.b, c.c, c.d, c.f), c.expected);
    EXPECT_EQ(GetApplicationVersion(Compact), "0");
    EXPECT_EQ(GetApplicationVersion(FourParts), "0.0.0.0");
    try {
        // The cast makes a value outside the tested formats, which must throw rather than yield
        // some default text.
        GetApplicationVersion(static_cast<EVersionFormat>(5));
        FAIL() << "no throw";
    } catch (const PreconditionViolation& e) {
        EXPECT_EQ(e.Condition(), "Invalid version format flag.");
        EXPECT_EQ(e.Source(), "submodules/common-lib/utl/DvSystemInfo");
    }
}

TEST(DvSystemInfo, HostAndUser)
{
    struct utsname u;
    ASSERT_EQ(::uname(&u), 0);
    EXPECT_EQ(DvSystemInfo::DvGetComputerName(), u.nodename);
    const std::string expected = CommandOutput("id -un 2>/dev/null");
    // An empty answer leaves nothing to compare with, so the user check is skipped; the host check
    // has already run.
    if (expected.empty())
        GTEST_SKIP() << "id -un not available";
    EXPECT_EQ(DvSystemInfo::DvGetUserName(), expected);
}
