// Date-time formatting and parsing by a small token language ("yyyy-MM-dd
// HH:mm:ss", "yy MM dd", ...), and detection of the format of a sample text.
#pragma once

#include <cstdint>
#include <locale>
#include <memory>
#include <string>
#include <vector>

#include <boost/date_time/posix_time/posix_time_types.hpp>

namespace DvTimeUtl
{
// The parse method (streamed as an unsigned 16-bit value).
enum EParseType
{
    LocaleFormat = 0,
    AscTimeFormat = 1,
    ExactFormat = 2,
    NoFormat = 3
};

// Reads at most n decimal digits 0-9; *end receives the position after the
// last digit read (text itself when none). 0 when there is no digit.
int DvWcstoln(const wchar_t* text, unsigned long n, const wchar_t** end);

class DateTimeFormatter
{
public:
    // An empty format becomes "yyyy-MM-dd HH:mm:ss".
    DateTimeFormatter(EParseType method, const std::string& format);
    // Copies method and format; the caches of the copy start empty.
    DateTimeFormatter(const DateTimeFormatter& other);
    // Copies method and format only; this formatter keeps its caches.
    DateTimeFormatter& operator=(const DateTimeFormatter& other);
    ~DateTimeFormatter();

    // An empty format is allowed with LocaleFormat (the default format is
    // used); with the other methods it throws InvalidArgument and changes nothing.
    void SetFormatMethod(EParseType method, const std::string& format);

    EParseType GetParseType() const { return meParseType; }
    const std::string& GetFormat() const { return mstrFormat; }

    // t written in the token format; not-a-date-time gives an empty text.
    // Without a fraction token, 500 ms are added first (rounding to seconds).
    std::wstring FormatW(const boost::posix_time::ptime& t) const;
    std::string Format(const boost::posix_time::ptime& t) const;
    // The asctime layout "%a %b %d %H:%M:%S %Y" with the global locale's names.
    std::string FormatAscTime(const boost::posix_time::ptime& t) const;

    // Reads text by the parse method; false (t unchanged) for an impossible date.
    bool Parse(const std::wstring& text, boost::posix_time::ptime& t) const;
    bool Parse(const std::string& text, boost::posix_time::ptime& t) const;

    // The tolerant token parser; not-a-date-time when the text does not match,
    // std::out_of_range for an impossible date.
    boost::posix_time::ptime ParseExact(const std::wstring& text, const std::string& format) const;
    boost::posix_time::ptime ParseUsingLocale(const std::string& text, std::string& format) const;
    boost::posix_time::ptime ParseUsingAscTime(const std::wstring& text) const;

    // Finds the method and format that read sample; format is input and output.
    // std::out_of_range when a format tried reads an impossible date in it.
    EParseType GetDefaultDateTimeParseMethod(const std::string& sample, std::string& format,
                                             const std::vector<std::wstring>& candidates) const;

    // The locale of the user's environment, built once; std::runtime_error
    // when the environment names a locale the machine does not have.
    static const std::locale* GetDateTimeLocale();

private:
    void InitCommonFormats();
    enum class NameList
    {
        Months,
        ShortMonths,
        Weekdays,
        ShortWeekdays
    };
    // The name list which, filled from loc first when it is empty; the other
    // lists are left as they are, so that each is filled from the locale of
    // the operation that first needs it.
    const std::vector<std::wstring>& FillNames(NameList which, const std::locale& loc) const;
    int ParseInternal(const wchar_t*& text, const char*& format) const;

    EParseType meParseType;
    std::string mstrFormat;
    bool mbHasFraction = false;
    mutable std::unique_ptr<std::locale> mpAscTimeLocale;
    mutable std::unique_ptr<std::locale> mpLocaleParseLocale;
    mutable std::vector<std::wstring> mvecMonthNames;
    mutable std::vector<std::wstring> mvecShortMonthNames;
    mutable std::vector<std::wstring> mvecWeekdayNames;
    mutable std::vector<std::wstring> mvecShortWeekdayNames;
    std::vector<std::string> mvecCommonFormats;
};

// A formatter for the database layout "yyyy-MM-dd HH:mm:sseee".
DateTimeFormatter DBFormatter();

// Whether t written with format equals text, white space ignored.
bool EqualDates(const std::wstring& text, const std::string& format, boost::posix_time::ptime t);
} // namespace DvTimeUtl
