/*
 * Checks how times are written as text, read back by format, matched to a detected format and read
 * from streams through an input facet. Small helpers build the expected times and run one
 * formatter or one stream read per check, so the cases share no state. Formatting comes first,
 * then parsing and detection, then the facet. Several tests look at what is left in an output
 * argument after a failure, since that differs from one entry point to the next.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

#include <boost/date_time/posix_time/posix_time.hpp>

#include "utl/DateTimeFormatter.h"
#include "utl/DvTimeInputFacet.h"
#include "utl/Exception.h"

using namespace DvTimeUtl;
using boost::posix_time::ptime;
using boost::posix_time::time_from_string;

namespace
{
// Builds the time a test starts from or expects. The text needs the date and the time of day, as
// "2005-03-07 08:09:10", with an optional fraction.
ptime T(const char* s)
{
    return time_from_string(s);
}

// Gives the local calendar year, which the parser fills in when a format reads no year. tm_year
// counts from 1900, hence the addition.
int ThisYear()
{
    const time_t now = std::time(nullptr);
    tm parts{};
    localtime_r(&now, &parts);
    return parts.tm_year + 1900;
}

// Formats with a fresh ExactFormat formatter, so no format or rounding state carries over between
// checks.
std::string Fmt(const char* format, const char* t)
{
    return DateTimeFormatter(ExactFormat, format).Format(T(t));
}

// Hands the same format to the constructor and to ParseExact. An impossible date such as
// 2023-02-29 throws from here instead of giving not_a_date_time.
ptime Exact(const char* format, const wchar_t* text)
{
    return DateTimeFormatter(ExactFormat, format).ParseExact(text, format);
}
} // namespace

TEST(DateTimeFormat, RoundingAndFractions)
{
    // Without a fraction in the format the time is rounded to the nearest second, with 500 ms
    // going up. The carry runs through all fields, so the last second of 2005 can become 2006.
    EXPECT_EQ(Fmt("yyyy-MM-dd HH:mm:ss", "2005-03-07 08:09:10.400"), "2005-03-07 08:09:10");
    EXPECT_EQ(Fmt("yyyy-MM-dd HH:mm:ss", "2005-03-07 08:09:10.500"), "2005-03-07 08:09:11");
    EXPECT_EQ(Fmt("yyyy-MM-dd HH:mm:ss", "2005-12-31 23:59:59.600"), "2006-01-01 00:00:00");
    // A fraction below one millisecond is not rounded.
    EXPECT_EQ(Fmt("HH:mm:ss", "2005-03-07 08:09:10.000900"), "08:09:10");
    // The database formatter writes milliseconds only when there are some and then does not round,
    // so .999 stays in its own second.
    const DateTimeFormatter db = DBFormatter();
    EXPECT_EQ(db.Format(T("2005-03-07 08:09:10.000")), "2005-03-07 08:09:10");
    EXPECT_EQ(db.Format(T("2005-03-07 08:09:10.250")), "2005-03-07 08:09:10.250");
    EXPECT_EQ(db.Format(T("2005-03-07 08:09:10.999")), "2005-03-07 08:09:10.999");
    EXPECT_EQ(Fmt("ss.fff", "2005-03-07 08:09:10.250"), "10.250");
    // An explicit fff writes its three digits even for a whole second.
    EXPECT_EQ(Fmt("ss.fff", "2005-03-07 08:09:10"), "10.000");
}

TEST(DateTimeFormat, TokensAndLiterals)
{
    EXPECT_EQ(Fmt("yy", "2005-01-01 00:00:00"), "05");
    EXPECT_EQ(Fmt("yy", "1999-01-01 00:00:00"), "99");
    // Token lengths without a meaning write nothing, so only the two blanks between them remain.
    EXPECT_EQ(Fmt("y yyy yyyyy", "1999-01-01 00:00:00"), "  ");
    // Midnight is hour 0 on the 12-hour clock here, not 12, while noon stays 12.
    EXPECT_EQ(Fmt("h:mm tt", "2005-01-01 00:05:00"), "0:05 AM");
    EXPECT_EQ(Fmt("h:mm tt", "2005-01-01 12:05:00"), "12:05 PM");
    EXPECT_EQ(Fmt("h:mm tt", "2005-01-01 13:05:00"), "1:05 PM");
    EXPECT_EQ(Fmt("hh", "2005-01-01 00:05:00"), "00");
    EXPECT_EQ(Fmt("HHH|t|ee|MMMMM", "2005-01-01 13:05:00"), "|||");
    EXPECT_EQ(Fmt("On: dd", "2005-03-07 00:00:00"), "On: 07");
    // Letters of the token language are tokens even inside words: the single
    // t and e of "Date" write nothing.
    EXPECT_EQ(Fmt("Date: dd", "2005-03-07 00:00:00"), "Da: 07");
    // Single-letter tokens write no leading zeros.
    EXPECT_EQ(Fmt("d/M H:m:s", "2005-03-07 08:09:05"), "7/3 8:9:5");
    EXPECT_EQ(Fmt("dd \xC3\xA9\xC3\xA0", "2005-03-07 00:00:00"), "07 \xC3\xA9\xC3\xA0");
    const DateTimeFormatter asc(AscTimeFormat, "dddd ddd MMMM MMM");
    EXPECT_EQ(asc.Format(T("2024-01-05 08:00:00")), "Friday Fri January Jan");
}

TEST(DateTimeFormat, SpecialValuesAndAscTime)
{
    // The constructor replaces an empty format with the default one, even for ExactFormat;
    // SetFormatMethod throws in that case.
    const DateTimeFormatter f(ExactFormat, "");
    EXPECT_EQ(f.GetFormat(), "yyyy-MM-dd HH:mm:ss");
    EXPECT_EQ(f.FormatW(ptime(boost::posix_time::not_a_date_time)), L"");
    // Only not_a_date_time becomes empty text; an infinity is written by name.
    EXPECT_EQ(f.Format(ptime(boost::posix_time::not_a_date_time)), "");
    EXPECT_EQ(f.Format(ptime(boost::posix_time::pos_infin)), "+infinity");
    // The formatter's own format plays no part here. The day is padded with a zero, where the C
    // function asctime pads with a blank.
    EXPECT_EQ(f.FormatAscTime(T("2024-01-05 08:09:10")), "Fri Jan 05 08:09:10 2024");
}

TEST(DateTimeFormat, CopyAssignAndSetFormatMethod)
{
    DateTimeFormatter f(AscTimeFormat, "MMM");
    EXPECT_EQ(f.Format(T("2024-03-01 00:00:00")), "Mar");
    DateTimeFormatter copy(f);
    EXPECT_EQ(copy.GetParseType(), AscTimeFormat);
    EXPECT_EQ(copy.Format(T("2024-03-01 00:00:00")), "Mar");
    // Assignment takes the method, the format and whether the format has a
    // fraction; the formatter assigned to keeps its own name lists (seen
    // under a German environment locale in DateTimeNameLists).
    DateTimeFormatter g(ExactFormat, "MMMM");
    g = f;
    EXPECT_EQ(g.GetParseType(), AscTimeFormat);
    EXPECT_EQ(g.GetFormat(), "MMM");
    EXPECT_EQ(g.Format(T("2024-03-01 00:00:00")), "Mar");
    const DateTimeFormatter fraction(ExactFormat, "ss.fff");
    const DateTimeFormatter whole(LocaleFormat, "ss");
    DateTimeFormatter rounds(LocaleFormat, "ss");
    // The flag for fractions has to move along with the format. If the flag of "ss" stayed, 01.700
    // would be rounded up before fff was written.
    rounds = fraction;
    EXPECT_EQ(rounds.GetParseType(), ExactFormat);
    EXPECT_EQ(rounds.Format(T("2024-03-01 00:00:01.700")), "01.700");
    DateTimeFormatter exact(ExactFormat, "ss.fff");
    // In the other direction the time must be rounded again: 01.700 becomes 02.
    exact = whole;
    EXPECT_EQ(exact.GetParseType(), LocaleFormat);
    EXPECT_EQ(exact.Format(T("2024-03-01 00:00:01.700")), "02");

    f.SetFormatMethod(LocaleFormat, "");
    EXPECT_EQ(f.GetFormat(), "yyyy-MM-dd HH:mm:ss");
    // A refused call leaves the formatter as it was, so the method set just before is still in
    // place.
    EXPECT_THROW(f.SetFormatMethod(ExactFormat, ""), InvalidArgument);
    EXPECT_EQ(f.GetParseType(), LocaleFormat);
    f.SetFormatMethod(ExactFormat, "ss.fff");
    EXPECT_EQ(f.Format(T("2024-03-01 00:00:01.700")), "01.700");
}

TEST(DateTimeParse, ExactTable)
{
    // Formats that read no year give this one, and a missing month or day gives 1 January.
    const int y = ThisYear();
    struct Case
    {
        const char* format;
        const wchar_t* text;
        // Written in the form T reads, or as the text for not_a_date_time.
        std::string expected;
    };
    const std::string nadt = "not-a-date-time";
    // Text may stop early at some points: a date alone satisfies a format with a time, but a blank
    // after it does not. A literal accepts another character, so "2024/01/05" fits dashes. A
    // fraction is read by position, with .5 as 500 ms and .05 as 50 ms, and digits after the third
    // are dropped. A repeated field overwrites the earlier value: "01.25 7" ends at second 7 and
    // keeps the 250 ms.
    const Case cases[] = {
        {"yyyy-MM-dd HH:mm:ss", L"2024/01/05 13:45:10", "2024-01-05 13:45:10"},
        {"yyyy-MM-dd HH:mm:ss", L"2024-01-05", "2024-01-05 00:00:00"},
        {"yyyy-MM-dd HH:mm:ss", L"2024-01-05 ", nadt},
        {"yyyy-MM-dd", L"2024-01-05 and more words", "2024-01-05 00:00:00"},
        {"yyyy", L"24", nadt},
        {"yyyy", L"9999", nadt},
        {"yyyy", L"1400", "1400-01-01 00:00:00"},
        {"M/d/yyyy", L"1/5/2024", "2024-01-05 00:00:00"},
        {"MM/dd/yyyy", L"1/5/2024", "2024-01-05 00:00:00"},
        {"yyyy MM", L"2024 1", nadt},
        {"HH:mm", L"9:05", nadt},
        {"H:mm", L"9:05", std::to_string(y) + "-01-01 09:05:00"},
        {"h:mm tt", L"12:30 AM", std::to_string(y) + "-01-01 00:30:00"},
        {"h:mm tt", L"12:30 pm", std::to_string(y) + "-01-01 12:30:00"},
        {"h:mm tt", L"0:30 PM", nadt},
        {"h:mm tt", L"1:30 PM", std::to_string(y) + "-01-01 13:30:00"},
        {"HH:mm:ss.fff", L"10:11:12.5", std::to_string(y) + "-01-01 10:11:12.500"},
        {"HH:mm:ss.fff", L"10:11:12.05", std::to_string(y) + "-01-01 10:11:12.050"},
        {"HH:mm:ss.fff", L"10:11:12.123", std::to_string(y) + "-01-01 10:11:12.123"},
        {"HH:mm:ss.fff", L"10:11:12.123456", std::to_string(y) + "-01-01 10:11:12.123"},
        {"HH:mm:ss.fff", L"10:11:12.", std::to_string(y) + "-01-01 10:11:12"},
        {"HH:mm:ss.fff", L"10:11:12.x", nadt},
        {"ss.fff s", L"01.25 7", std::to_string(y) + "-01-01 00:00:07.250"},
        // A 24-hour field with PM: afternoon hours contradict PM and are
        // refused instead of running into the next day; 12 PM stays noon.
        {"HH:mm tt", L"13:00 PM", nadt},
        {"HH:mm tt", L"23:59 PM", nadt},
        {"HH:mm tt", L"12:00 PM", std::to_string(y) + "-01-01 12:00:00"},
        {"HH:mm tt", L"01:00 PM", std::to_string(y) + "-01-01 13:00:00"},
        {"", L"whatever", std::to_string(y) + "-01-01 00:00:00"},
        {"yyyy-MM-dd", L"", std::to_string(y) + "-01-01 00:00:00"},
        {"dd MMM yyyy", L"05 jan 2024", "2024-01-05 00:00:00"},
        {"dd MMMM yyyy", L"05 FEBRUARY 2024", "2024-02-05 00:00:00"},
        {"ddd dd MMM yyyy", L"Fri 05 Jan 2024", "2024-01-05 00:00:00"},
        {"dddd, dd MMM yyyy", L"Friday, 05 Jan 2024", "2024-01-05 00:00:00"},
        {"dd MMM yyyy", L"05 Jax 2024", nadt},
        {"MMMMM", L"January", nadt},
        {"yyyyy", L"20240", nadt},
        {"MM-dd", L"13-01", nadt},
        {"dd", L"32", nadt},
        {"HH", L"24", nadt},
        {"mm", L"60", nadt},
        {"tt", L"XM", nadt},
        {"dd\xC3\xA9MM", L"05x03", std::to_string(y) + "-03-05 00:00:00"},
    };
    for (const Case& c : cases) {
        const ptime r = Exact(c.format, c.text);
        // Both sides pass through to_simple_string, so .5 and .500 compare equal. The text for
        // not_a_date_time is compared directly because it is no time to convert. PrintToString
        // makes the wide text readable in the narrow failure message.
        EXPECT_EQ(boost::posix_time::to_simple_string(r),
                  c.expected == nadt ? nadt : boost::posix_time::to_simple_string(T(c.expected.c_str())))
            << c.format << " <- " << ::testing::PrintToString(std::wstring(c.text));
    }
}

TEST(DateTimeParse, TwoDigitYearsFollowTheYearHeld)
{
    // The year held when a two-digit year v is read is the one a four-digit
    // year read before it gives (else the current year); v is 2000 + v when
    // that is at most five years after the year held, else 1900 + v.
    struct Case
    {
        const char* format;
        const wchar_t* text;
        int year;
    };
    // The pairs sit on both sides of the limit. With 2024 held, 29 gives 2029, exactly five years
    // ahead, while 30 would give 2030 and so becomes 1930. With 1995 held, 00 gives 2000 and 01
    // falls back to 1901. A held year of 2100 shows that 2095 is fine, as there is no limit
    // backwards.
    const Case cases[] = {
        {"yyyy yy", L"2024 00", 2000}, {"yyyy yy", L"2024 29", 2029},   {"yyyy yy", L"2024 30", 1930},
        {"yyyy yy", L"2024 99", 1999}, {"yyyy y", L"2024 29", 2029},    {"yyyy y", L"2024 30", 1930},
        {"yyyy y", L"2024 5", 2005},   {"yyyy yy", L"2023 28", 2028},   {"yyyy yy", L"2023 29", 1929},
        {"yyyy yy", L"2025 30", 2030}, {"yyyy yy", L"2025 31", 1931},   {"yyyy yy", L"1995 00", 2000},
        {"yyyy yy", L"1995 01", 1901}, {"yyyy yy", L"1994 00", 1900},   {"yyyy yy", L"1990 95", 1995},
        {"yyyy yy", L"2093 98", 2098}, {"yyyy yy", L"2093 99", 1999},   {"yyyy yy", L"2094 99", 2099},
        {"yyyy yy", L"2100 95", 2095}, {"yyyy yyy", L"2024 029", 2029}, {"yyyy yyy", L"2024 030", 1930},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Exact(c.format, c.text).date().year(), c.year)
            << c.format << " <- " << ::testing::PrintToString(std::wstring(c.text));
    // Three digits are read, but a value of 100 or more is not a two-digit year; 029 above passes
    // as 29.
    EXPECT_TRUE(Exact("yyy", L"100").is_not_a_date_time());
    EXPECT_TRUE(Exact("yyyy yyy", L"2024 100").is_not_a_date_time());
    // Held by the clock: between 2000 and 2093 the answers are these.
    EXPECT_EQ(Exact("yy-MM-dd", L"05-01-05").date().year(), 2005);
    EXPECT_EQ(Exact("y-MM-dd", L"05-01-05").date().year(), 2005);
    // 2099 is more than five years ahead until the clock reaches 2094.
    EXPECT_EQ(Exact("yy-MM-dd", L"99-01-05").date().year(), 1999);
    EXPECT_EQ(Exact("yyy", L"099").date().year(), 1999);
}

TEST(DateTimeParse, ImpossibleDatesAndParseDispatch)
{
    const DateTimeFormatter f(ExactFormat, "yyyy-MM-dd");
    // ParseExact lets the exception for an impossible date through, while Parse turns it into
    // false.
    EXPECT_THROW(f.ParseExact(L"2023-02-29", "yyyy-MM-dd"), std::out_of_range);
    ptime t = T("2000-01-01 00:00:00");
    EXPECT_FALSE(f.Parse(std::wstring(L"2023-02-29"), t));
    // The target keeps its old value after an impossible date, but text that does not fit the
    // format sets it to not_a_date_time. A caller must therefore go by the returned flag and not
    // by the target.
    EXPECT_EQ(t, T("2000-01-01 00:00:00"));
    EXPECT_FALSE(f.Parse(std::string("2023-04-31"), t));
    EXPECT_TRUE(f.Parse(std::string("2024-02-29"), t));
    EXPECT_EQ(t, T("2024-02-29 00:00:00"));
    EXPECT_FALSE(f.Parse(std::string("nonsense"), t));
    EXPECT_TRUE(t.is_not_a_date_time());
    // Invalid UTF-8 is skipped on the way to wide text.
    EXPECT_TRUE(f.Parse(std::string("2024-\xFF"
                                    "03-04"),
                        t));
    EXPECT_EQ(t, T("2024-03-04 00:00:00"));

    // The asctime layout is fixed, so the formatter's own format has no influence on parsing.
    const DateTimeFormatter asc(AscTimeFormat, "ignored");
    EXPECT_TRUE(asc.Parse(std::string("Fri Jan 05 10:11:12 2024"), t));
    EXPECT_EQ(t, T("2024-01-05 10:11:12"));
    EXPECT_FALSE(asc.Parse(std::string("2024-01-05"), t));
    // NoFormat refuses even text that its format would fit.
    const DateTimeFormatter none(NoFormat, "yyyy");
    EXPECT_FALSE(none.Parse(std::string("2024"), t));
}

TEST(DateTimeParse, LocaleParser)
{
    const DateTimeFormatter f(ExactFormat, "yyyy");
    std::string format = "unchanged";
    // The formatter's own "yyyy" is not used. The format argument is an output, written only when
    // the text was read.
    EXPECT_EQ(f.ParseUsingLocale("2024-01-05 10:11:12", format), T("2024-01-05 10:11:12"));
    EXPECT_EQ(format, "yyyy-MM-dd HH:mm:ss");
    format = "unchanged";
    EXPECT_TRUE(f.ParseUsingLocale("05-01-24", format).is_not_a_date_time());
    // Here an impossible date gives not_a_date_time and does not throw, unlike in ParseExact.
    EXPECT_TRUE(f.ParseUsingLocale("2023-02-30 00:00:00", format).is_not_a_date_time());
    EXPECT_TRUE(f.ParseUsingLocale("", format).is_not_a_date_time());
    EXPECT_EQ(format, "unchanged");
}

TEST(DateTimeParse, FormatDetection)
{
    const DateTimeFormatter f(ExactFormat, "yyyy");
    // Taking the candidates by value lets a call pass a braced list and still hand a named vector
    // on to the method.
    const auto detect = [&f](const char* sample, std::vector<std::wstring> candidates, std::string& format) {
        return f.GetDefaultDateTimeParseMethod(sample, format, candidates);
    };
    std::string format = "start";
    EXPECT_EQ(detect("2024-01-05 10:11:12", {}, format), LocaleFormat);
    EXPECT_EQ(format, "yyyy-MM-dd HH:mm:ss");
    EXPECT_EQ(detect("Fri Jan 05 10:11:12 2024", {}, format), AscTimeFormat);
    EXPECT_EQ(format, "ddd MMM dd HH:mm:ss yyyy");
    // Without candidates the year-first common format wins, so 05 is read as the year. The
    // candidate MM-dd-yy further down turns the same text into a date in May... or rather month
    // 05.
    EXPECT_EQ(detect("05-01-24", {}, format), ExactFormat);
    EXPECT_EQ(format, "yy-MM-dd");
    EXPECT_EQ(detect("10:11:12", {}, format), ExactFormat);
    EXPECT_EQ(format, "HH:mm:ss");
    EXPECT_EQ(detect("2024 01 05", {}, format), ExactFormat);
    EXPECT_EQ(format, "yyyy MM dd");
    format = "kept";
    EXPECT_EQ(detect("letters only", {}, format), NoFormat);
    EXPECT_EQ(format, "kept");
    // Candidates come before the common formats, and only the first ten count.
    EXPECT_EQ(detect("05/01/2024", {L"dd/MM/yyyy"}, format), ExactFormat);
    EXPECT_EQ(format, "dd/MM/yyyy");
    EXPECT_EQ(detect("05-01-24", {L"MM-dd-yy"}, format), ExactFormat);
    EXPECT_EQ(format, "MM-dd-yy");
    // Ten candidates that do not fit use up the limit. The eleventh would match, as shown above,
    // but is not tried, and no common format fits this text either.
    std::vector<std::wstring> many(10, L"HH");
    many.push_back(L"dd/MM/yyyy");
    format = "kept";
    EXPECT_EQ(detect("05/01/2024", many, format), NoFormat);
    EXPECT_EQ(format, "kept");
    // An impossible date read by a format tried ends the detection with
    // std::out_of_range, from a candidate or from a common format; the
    // format is left as it was.
    for (const auto& [sample, candidates] : std::vector<std::pair<const char*, std::vector<std::wstring>>>{
             {"31/04/2024", {L"dd/MM/yyyy"}}, {"2023-02-29", {}}, {"2023-02-29 10:11:12", {}}}) {
        SCOPED_TRACE(sample);
        // Reset for each sample, so that the check after the throw shows this call wrote nothing.
        format = "kept";
        EXPECT_THROW(detect(sample, candidates, format), std::out_of_range);
        EXPECT_EQ(format, "kept");
    }
    // A leap day that exists is detected.
    EXPECT_EQ(detect("2024-02-29", {}, format), LocaleFormat);
    EXPECT_EQ(format, "yyyy-MM-dd HH:mm:ss");
    EXPECT_EQ(detect("29/02/2024", {L"dd/MM/yyyy"}, format), ExactFormat);
    EXPECT_EQ(format, "dd/MM/yyyy");
}

TEST(DateTimeParse, EqualDatesIgnoresWhiteSpace)
{
    EXPECT_TRUE(EqualDates(L" 2024-01-05  10:11 ", "yyyy-MM-dd HH:mm", T("2024-01-05 10:11:00")));
    // The comparison is between texts, not dates: the time is formatted as "2024-01-05", which
    // differs from "2024-1-5".
    EXPECT_FALSE(EqualDates(L"2024-1-5", "yyyy-MM-dd", T("2024-01-05 00:00:00")));
    // The formatted side ends in the hour 00, which the text lacks.
    EXPECT_FALSE(EqualDates(L"2024-01-05", "yyyy-MM-dd HH", T("2024-01-05 00:00:00")));
    // The two spellings differ only in case and must not both match, which rules out a comparison
    // that ignores case.
    EXPECT_FALSE(EqualDates(L"Jan", "MMM", T("2024-01-05 00:00:00")) &&
                 EqualDates(L"jan", "MMM", T("2024-01-05 00:00:00")));
}

TEST(DateTimeParse, DvWcstoln)
{
    const wchar_t* end = nullptr;
    const wchar_t* text = L"1234x";
    // At most three characters are read, so 1234 gives 123 and the end pointer stops at the 4.
    EXPECT_EQ(DvWcstoln(text, 3, &end), 123);
    EXPECT_EQ(end, text + 3);
    EXPECT_EQ(DvWcstoln(L"x1", 3, &end), 0);
    // A sign is not accepted, unlike in wcstol, and the end pointer may be null.
    EXPECT_EQ(DvWcstoln(L"-5", 3, nullptr), 0);
}

// ---- Input facet -----------------------------------------------------------

namespace
{
// Reads one time through a facet with the given format. The locale counts references to the facet,
// so nothing here deletes it. With no exception mask set, a failed read shows only in the stream
// state, which is copied to the optional flag.
ptime ReadWith(const wchar_t* format, const wchar_t* text, uint16_t fracDigits = 6, bool* failed = nullptr)
{
    std::wistringstream is(text);
    is.imbue(std::locale(std::locale::classic(), new time_input_facet(format, fracDigits)));
    ptime t(boost::posix_time::not_a_date_time);
    read_ptime(is, t);
    if (failed)
        *failed = is.fail();
    return t;
}
} // namespace

TEST(DateTimeInputFacet, DifferencesFromPublishedFacet)
{
    // Both %d and %e set the day, and the later one wins: 5 is replaced by 7.
    EXPECT_EQ(ReadWith(L"%Y-%m-%d %e", L"2024-01-05 7"), T("2024-01-07 00:00:00"));
    EXPECT_EQ(ReadWith(L"%Y-%m-%d %H:%M:%S%F", L"2024-01-05 10:11:12.5"), T("2024-01-05 10:11:12.500000"));
    // The point before the fraction is optional: %S takes exactly two digits, 12, and the
    // remaining 50 is read as .50.
    EXPECT_EQ(ReadWith(L"%Y-%m-%d %H:%M:%S%F", L"2024-01-05 10:11:1250"), T("2024-01-05 10:11:12.500000"));
    EXPECT_EQ(ReadWith(L"%Y-%m-%d %H:%M:%S%F", L"2024-01-05 10:11:12"), T("2024-01-05 10:11:12"));
    // Starts as true so that the check proves the read cleared it.
    bool failed = true;
    EXPECT_EQ(ReadWith(L"%Y-%m-%d %H:%M:%S%f", L"2024-01-05 10:11:12", 6, &failed), T("2024-01-05 10:11:12"));
    EXPECT_FALSE(failed);
    EXPECT_EQ(ReadWith(L"%Y-%m-%d %k:%M", L"2024-01-05 7:05"), T("2024-01-05 07:05:00"));
    // %k takes an hour below ten with or without a padding blank.
    EXPECT_EQ(ReadWith(L"%Y-%m-%d %k:%M", L"2024-01-05  7:05"), T("2024-01-05 07:05:00"));
    EXPECT_EQ(ReadWith(L"%Y-%m-%d %H:%M:%s", L"2024-01-05 10:11:12.25"), T("2024-01-05 10:11:12.250000"));
    // Fraction digits beyond the count are dropped.
    EXPECT_EQ(ReadWith(L"%Y-%m-%d %H:%M:%S%F", L"2024-01-05 10:11:12.1234567"), T("2024-01-05 10:11:12.123456"));
}

TEST(DateTimeInputFacet, FailuresAndDefaults)
{
    bool failed = false;
    // The returned time is ignored, as only the fail flag matters here.
    ReadWith(L"%Y-%m-%d %H:%M", L"2024-01-05 xx:00", 6, &failed);
    EXPECT_TRUE(failed);
    ReadWith(L"%Y-%m-%d", L"2023-02-29", 6, &failed);
    EXPECT_TRUE(failed);
    EXPECT_TRUE(ReadWith(L"%Y-%m-%d", L"not-a-date-time", 6, &failed).is_not_a_date_time());

    // A stream without the facet gets one with the default input format.
    std::wistringstream is(L"2024-Jan-05 10:11:12.5");
    ptime t;
    // read_ptime puts the new facet into the stream's own locale, which the has_facet check below
    // confirms.
    read_ptime(is, t);
    EXPECT_FALSE(is.fail());
    EXPECT_EQ(t, T("2024-01-05 10:11:12.500000"));
    EXPECT_TRUE(std::has_facet<time_input_facet>(is.getloc()));

    // With the fail bit in the exception mask the error is rethrown.
    std::wistringstream bad(L"2024-01-05 xx");
    bad.imbue(std::locale(std::locale::classic(), new time_input_facet(L"%Y-%m-%d %H")));
    bad.exceptions(std::ios_base::failbit);
    // Only part of the message is compared, since the standard library may add its own text to it.
    EXPECT_THAT([&] { read_ptime(bad, t); },
                testing::ThrowsMessage<std::ios_base::failure>(testing::HasSubstr("Parse failed")));

    time_input_facet iso(L"%Y");
    iso.set_iso_extended_format();
    std::wistringstream isx(L"2024-01-05 10:11:12.5");
    // Nothing is left in the text for %Q, and the time still comes out in full.
    isx.imbue(std::locale(std::locale::classic(), new time_input_facet(L"%Y-%m-%d %H:%M:%S%F%Q")));
    read_ptime(isx, t);
    EXPECT_EQ(t, T("2024-01-05 10:11:12.500000"));
}

TEST(DateTimeInputFacet, EachFieldReadsItsValueOrASpecialValueInItsPlace)
{
    // A special value read in place of any field below decides the whole result, even when earlier
    // fields were already read. In "2024--infinity" the first dash is the literal of the format
    // and the second is the sign.
    const ptime posInf(boost::posix_time::pos_infin);
    const ptime negInf(boost::posix_time::neg_infin);
    const struct
    {
        const wchar_t* szFormat;
        const wchar_t* szText;
        // For %j the day is counted within the year: 060 in 2024 is 31 days of January plus 29, so
        // 29 February.
        ptime expected;
    } cases[] = {
        {L"%Y-%m-%d", L"+infinity", posInf},
        {L"%Y-%m-%d", L"2024-+infinity", posInf},
        {L"%Y-%b-%d", L"2024--infinity", negInf},
        {L"%Y-%m-%d", L"2024-02-+infinity", posInf},
        {L"%Y-%m-%e", L"2024-02--infinity", negInf},
        {L"%Y %j", L"2024 +infinity", posInf},
        {L"%Y %j", L"2024 060", T("2024-02-29 00:00:00")},
        {L"%a %Y-%m-%d", L"Fri 2024-01-05", T("2024-01-05 00:00:00")},
        {L"%a %Y-%m-%d", L"+infinity", posInf},
        {L"%Y-%m-%d %H", L"2024-01-05 +infinity", posInf},
        {L"%Y-%m-%d %k", L"2024-01-05 -infinity", negInf},
        {L"%Y-%m-%d %H:%M", L"2024-01-05 10:+infinity", posInf},
        {L"%Y-%m-%d %H:%M:%S", L"2024-01-05 10:11:-infinity", negInf},
        {L"%Y-%m-%d %H:%M:%s", L"2024-01-05 10:11:+infinity", posInf},
        {L"%Y-%m-%d %H:%M:%S%%x", L"2024-01-05 10:11:12%x", T("2024-01-05 10:11:12")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.szText);
        bool failed = true;
        EXPECT_EQ(ReadWith(c.szFormat, c.szText, 6, &failed), c.expected);
        EXPECT_FALSE(failed);
    }

    // A local time keeps the zone name read for %ZP.
    const time_input_facet facet(L"%Y-%m-%d %H:%M %ZP");
    std::wistringstream is(L"2024-01-05 10:11 CET");
    // The iterators read the stream's buffer directly, and the default-constructed one marks the
    // end of the input.
    std::istreambuf_iterator<wchar_t> sit(is), end;
    ptime t;
    std::wstring tz;
    facet.get(sit, end, is, t, tz, true);
    EXPECT_EQ(t, T("2024-01-05 10:11:00"));
    EXPECT_EQ(tz, L"CET");
}
