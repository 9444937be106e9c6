/*
 * Covers time formatting, zone offsets and the translation between user-style patterns such as
 * "yyyy-MM-dd" and strftime patterns. Time zone and C locale are process-wide state, so the tests
 * that change them put the old setting back before they end.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>

#include <boost/date_time/posix_time/posix_time.hpp>

#include "utl/DvTime.h"

using namespace DvTimeUtl;
using boost::posix_time::ptime;
using boost::posix_time::time_from_string;

namespace
{
// Runs a test body with TZ set, restoring the previous zone afterwards.
class ZoneGuard
{
public:
    explicit ZoneGuard(const char* zone)
    {
        const char* old = std::getenv("TZ");
        mHad = old != nullptr;
        // The text is copied because setenv may invalidate the pointer that getenv returned.
        mOld = old ? old : "";
        setenv("TZ", zone, 1);
        // The C library may keep using the old zone until tzset reads TZ again.
        tzset();
    }
    ~ZoneGuard()
    {
        // mHad tells an unset TZ from an empty one; setting it to "" instead of removing it could
        // select another zone.
        if (mHad)
            setenv("TZ", mOld.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool mHad = false;
    std::string mOld;
};
} // namespace

TEST(DvTime, CWrappersAndFormatting)
{
    // With local time equal to UTC, the local and UTC functions can be held to the same expected
    // hour, 9.
    ZoneGuard zone("UTC0");
    const time_t t = 1704445750; // 2024-01-05 09:09:10 UTC
    tm parts{};
    ASSERT_NE(dvgmtime_r(&t, &parts), nullptr);
    EXPECT_EQ(dvmkgmtime(&parts), t);
    char buf[64];
    EXPECT_STREQ(dvasctime_r(&parts, buf), "Fri Jan  5 09:09:10 2024\n");
    EXPECT_STREQ(dvctime_r(&t, buf), "Fri Jan  5 09:09:10 2024\n");
    ASSERT_NE(dvlocaltime_r(&t, &parts), nullptr);
    EXPECT_EQ(parts.tm_hour, 9);

    EXPECT_EQ(FormatUtc(t, "%Y-%m-%d %H:%M:%S"), "2024-01-05 09:09:10");
    EXPECT_EQ(FormatLocal(t, "%d.%m.%Y \xC3\xA9"), "05.01.2024 \xC3\xA9");
    // -1 is what the C time functions return on error, and it formats as empty text.
    EXPECT_EQ(FormatLocal(-1, "%Y"), "");
    EXPECT_EQ(FormatLocal(t, nullptr), "");
    // Text too long for the formatter comes back empty rather than cut; 126 characters still fit.
    EXPECT_EQ(FormatLocal(t, std::string(130, 'x').c_str()), "");
    EXPECT_EQ(FormatLocal(t, std::string(126, 'x').c_str()), std::string(126, 'x'));
    EXPECT_EQ(FormatLocal(t, ""), "");
}

TEST(DvTime, UtcOffsetFollowsZone)
{
    {
        ZoneGuard zone("UTC0");
        EXPECT_EQ(GetUtcOffset(), 0);
    }
    {
        // POSIX zone strings count hours west of Greenwich as positive, the reverse of
        // GetUtcOffset: "-5:30" here yields +19800 seconds, and "YST3" below yields -10800.
        ZoneGuard zone("XST-5:30"); // no daylight saving, 5:30 east
        EXPECT_EQ(GetUtcOffset(), 5 * 3600 + 1800);
    }
    {
        ZoneGuard zone("YST3");
        EXPECT_EQ(GetUtcOffset(), -3 * 3600);
    }
}

TEST(DvTime, AccuracyNamesAndSmallestUnit)
{
    EXPECT_STREQ(ToString(static_cast<ETimeAccuracy>(7), false), "not set");
    EXPECT_STREQ(ToString(Day, true), "days");
    EXPECT_STREQ(ToString(Minute, false), "minute");
    EXPECT_STREQ(ToString(NotSet, true), "not set");
    struct Case
    {
        const char* format;
        ETimeAccuracy unit;
    };
    // Case matters, as MM is a month and mm a minute. Single m and s are not recognised, so
    // "H:m:s" yields Hour, and the fraction in "ss.fff" does not go below Second.
    const Case cases[] = {
        {"HH:mm:ss", Second}, {"ss.fff", Second},  {"yyyy-MM-dd HH:mm", Minute},
        {"h tt", Hour},       {"yyyy-MM-dd", Day}, {"MMM yyyy", Month},
        {"yyyy", Year},       {"tt", NotSet},      {"H:m:s", Hour},
        {"y", NotSet},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetSmallestDateTimeUnit(c.format), c.unit) << c.format;
}

TEST(DvTime, NotationConversions)
{
    EXPECT_EQ(DateTimeFormatToUserStyle("%Y-%m-%d %H:%M:%S"), "yyyy-MM-dd HH:mm:ss");
    EXPECT_EQ(DateTimeFormatToUserStyle("%m/%d/%Y"), "MM/dd/yyyy");
    EXPECT_EQ(DateTimeFormatToUserStyle("%b %I:%p"), "%b %I:%p");
    EXPECT_EQ(UserStyleToDateTimeFormat("yyyy-MM-dd HH:mm:ss"), "%Y-%m-%d %H:%M:%S");
    // Single letters become the %# forms, which the Windows C runtime prints without a leading
    // zero.
    EXPECT_EQ(UserStyleToDateTimeFormat("d/M/yyyy"), "%#d/%#m/%Y");
    // The fraction has no counterpart and is dropped together with the colon before it; a blank
    // before it stays, as the last case shows.
    EXPECT_EQ(UserStyleToDateTimeFormat("HH:mm:ss:fff"), "%H:%M:%S");
    EXPECT_EQ(UserStyleToDateTimeFormat("ddd MMM dd hh:mm tt"), "%a %b %d %I:%M %p");
    EXPECT_EQ(UserStyleToDateTimeFormat("H.mm fff"), "%#H.%M ");

    EXPECT_EQ(ToStrftimeFormat(L"yyyy-MM-dd HH:mm:ss"), L"%Y-%m-%d %H:%M:%S");
    // This converter writes unpadded fields as %k and %e instead of %#. Quoted text loses its
    // quotes, and a literal percent sign is doubled so that strftime prints it.
    EXPECT_EQ(ToStrftimeFormat(L"dd MMMM yyyy, H:mm"), L"%d %B %Y, %k:%M");
    EXPECT_EQ(ToStrftimeFormat(L"ddd d 'at' h tt 100%"), L"%a %e at %I %p 100%%");
    EXPECT_EQ(ToStrftimeFormat(L"ss.fff eee\tgg"), L"%S.%f %F%t");
}

TEST(DvTime, UserLocaleFormatsOfTheCLocale)
{
    const char* old = std::setlocale(LC_ALL, nullptr);
    // The copy is needed because the next setlocale call may overwrite the returned string.
    const std::string saved = old ? old : "C";
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(GetUserLocaleDate(true, SystemLocale), "%m/%d/%y");
    EXPECT_EQ(GetUserLocaleTime(UserLocale), "%H:%M:%S");
    EXPECT_EQ(DateTimeFormatToUserStyle(GetUserLocaleDate()), "MM/dd/yy");
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(DvTime, TokenReader)
{
    // A run of one letter forms a token, and quoted text comes out as a single token without its
    // quotes.
    LocaleTokenReader r(L"dd'at' HH");
    std::wstring tok;
    std::vector<std::wstring> tokens;
    while (r.NextToken(tok))
        tokens.push_back(tok);
    EXPECT_EQ(tokens, (std::vector<std::wstring>{L"dd", L"at", L" ", L"HH"}));

    // A quote that is never closed extends to the end of the text, while one with nothing after
    // it, as in the next case, is returned as itself.
    LocaleTokenReader open(L"a\"bc");
    tokens.clear();
    while (open.NextToken(tok))
        tokens.push_back(tok);
    EXPECT_EQ(tokens, (std::vector<std::wstring>{L"a", L"bc"}));

    LocaleTokenReader last(L"x'");
    tokens.clear();
    while (last.NextToken(tok))
        tokens.push_back(tok);
    EXPECT_EQ(tokens, (std::vector<std::wstring>{L"x", L"'"}));
}

TEST(DvTime, ToLocalTime)
{
    ZoneGuard zone("XST-2");
    EXPECT_TRUE(ToLocalTime(boost::posix_time::not_a_date_time).is_not_a_date_time());
    // A moment before the 1970 epoch has no local result, even by one second. Later times shift by
    // the zone, here two hours east, and keep their fraction.
    EXPECT_TRUE(ToLocalTime(time_from_string("1969-12-31 23:59:59")).is_not_a_date_time());
    EXPECT_EQ(ToLocalTime(time_from_string("2024-01-05 10:11:12.250")), time_from_string("2024-01-05 12:11:12.250"));
}
