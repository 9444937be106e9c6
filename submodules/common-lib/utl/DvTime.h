// Small time services: reentrant C time wrappers, strftime formatting of a
// time_t, the UTC offset of the local clock, date-time accuracy names and
// conversions between strftime notation and the date-time token notation.
#pragma once

#include <ctime>
#include <string>

#include <boost/date_time/posix_time/posix_time_types.hpp>

char* dvasctime_r(const tm* t, char* buf);
char* dvctime_r(const time_t* t, char* buf);
tm* dvgmtime_r(const time_t* t, tm* out);
tm* dvlocaltime_r(const time_t* t, tm* out);
// Broken-down UTC time to time_t.
time_t dvmkgmtime(tm* t);

namespace DvTimeUtl
{
// The smallest unit of a date-time format (streamed as an unsigned 16-bit value).
enum ETimeAccuracy
{
    Year = 0,
    Month = 1,
    Day = 2,
    Hour = 3,
    Minute = 4,
    Second = 5,
    NotSet = 6
};

// Which locale's formats are asked for; the C library's current locale serves both.
enum LocaleType
{
    UserLocale = 0,
    SystemLocale = 1
};

// t formatted with a strftime format (UTF-8) as local time or as UTC; empty for
// a negative t, a null format or output longer than 126 characters.
std::string FormatLocal(time_t t, const char* format);
std::string FormatUtc(time_t t, const char* format);

// Seconds by which the local clock is ahead of UTC now (daylight saving included).
int GetUtcOffset();

// "year"/"years" ... "second"/"seconds"; "not set" for NotSet and any other value.
const char* ToString(ETimeAccuracy a, bool plural);

ETimeAccuracy GetSmallestDateTimeUnit(const std::string& format);

// The date and time formats of the C library's current locale (strftime notation).
std::string GetUserLocaleDate(bool longFormat = false, LocaleType type = UserLocale);
std::string GetUserLocaleTime(LocaleType type = UserLocale);

// strftime notation to token notation ("%Y-%m-%d" -> "yyyy-MM-dd") and back.
std::string DateTimeFormatToUserStyle(const std::string& format);
std::string UserStyleToDateTimeFormat(const std::string& format);

// Token notation to strftime notation by the longest matching token.
std::wstring ToStrftimeFormat(const std::wstring& format);

// Splits a wide format into "%", quoted parts (without their quotes), single
// white-space or punctuation characters and runs of other characters.
class LocaleTokenReader
{
public:
    explicit LocaleTokenReader(const std::wstring& text) : mstrText(text) {}
    bool NextToken(std::wstring& token);

private:
    std::wstring mstrText;
    size_t mnPos = 0;
};

// t (UTC) as local time; not-a-date-time when t is not-a-date-time or the C
// library cannot convert it (before 1970, for example).
boost::posix_time::ptime ToLocalTime(const boost::posix_time::ptime& t);
} // namespace DvTimeUtl
