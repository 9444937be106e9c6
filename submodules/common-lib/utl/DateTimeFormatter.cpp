/*
 * Converts between ptime values and text by patterns made of letter runs such as yyyy or HH, and
 * finds out which pattern fits a sample. FormatW walks the stored pattern and writes a field for a
 * known run; Parse goes by the stored method to ParseExact or ParseUsingAscTime, and ParseExact
 * passes time and AM/PM fields to ParseInternal. Detection tries the locale and asctime readers
 * first, then lists of patterns, which EqualDates confirms by writing the date back. Name lists
 * and input locales are built on first use and kept in the object, even by const methods.
 */
#include "utl/DateTimeFormatter.h"

#include <cstring>
#include <ctime>
#include <cwchar>
#include <cwctype>
#include <iterator>
#include <locale>
#include <sstream>
#include <stdexcept>

#include <boost/date_time/date_facet.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/date_time/time_facet.hpp>
#include <boost/locale/collator.hpp>
#include <boost/locale/encoding_utf.hpp>

#include "utl/DvTime.h"
#include "utl/DvTimeInputFacet.h"
#include "utl/Exception.h"
#include "utl/Locales.h"

namespace DvTimeUtl
{
namespace
{
using boost::posix_time::ptime;

const char* const kDefaultFormat = "yyyy-MM-dd HH:mm:ss";

std::wstring Widen(const std::string& s)
{
    // With skip, malformed UTF-8 sequences are dropped instead of raising an exception.
    return boost::locale::conv::utf_to_utf<wchar_t>(s, boost::locale::conv::skip);
}

std::string Narrow(const std::wstring& s)
{
    return boost::locale::conv::utf_to_utf<char>(s, boost::locale::conv::skip);
}

bool HasFraction(const std::string& format)
{
    // The result decides whether FormatW rounds to whole seconds or leaves the time as it is.
    return format.find("fff") != std::string::npos || format.find("eee") != std::string::npos;
}

bool IsTokenLetter(char c)
{
    // strchr also finds the terminating null of its string, so the second test is needed to keep
    // '\0' from counting as a token.
    return std::strchr("yMdHhmsfet", c) != nullptr && c != '\0';
}

// Counts how often the first character repeats, so "yyyy-MM" gives 4. p must not point at the
// terminating null: that null is what ends the loop for any other character.
size_t RunLength(const char* p)
{
    size_t n = 1;
    while (p[n] == p[0])
        ++n;
    return n;
}

std::wstring Padded(long v, int width)
{
    std::wstring s = std::to_wstring(v);
    // Pads but never cuts: 7 at width 2 becomes "07", while 12 at width 1 stays "12".
    if (static_cast<int>(s.size()) < width)
        s.insert(0, static_cast<size_t>(width) - s.size(), L'0');
    return s;
}

// Compares a prefix of the text with a month or weekday name without regard
// to case, by the collator of the global locale (the invariant locale's when
// the global locale has none).
bool NameMatches(const wchar_t* text, const std::wstring& name)
{
    using Coll = boost::locale::collator<wchar_t>;
    const std::locale global;
    const std::locale& loc = std::has_facet<Coll>(global) ? global : Locales::GetInvariantLocale();
    // Secondary strength ignores case but still tells accented letters apart. The text must hold
    // at least name.size() characters, which the caller checks beforehand.
    return std::use_facet<Coll>(loc).compare(boost::locale::collator_base::secondary, text, text + name.size(),
                                             name.data(), name.data() + name.size()) == 0;
}

int CurrentYear()
{
    const time_t now = std::time(nullptr);
    tm parts{};
    if (dvlocaltime_r(&now, &parts) == nullptr)
        throw std::runtime_error("could not convert calendar time to local time");
    return parts.tm_year + 1900;
}

// Strict base-10 integer over exactly the given characters; false when
// anything is left over or nothing is read.
bool FieldToInt(const std::wstring& field, long& v)
{
    if (field.empty())
        return false;
    wchar_t* end = nullptr;
    // wcstol sets errno on overflow but never resets it, so an old value would make a good field
    // fail. It also skips leading blanks and accepts a sign, which is why callers test for
    // negative results themselves.
    errno = 0;
    v = std::wcstol(field.c_str(), &end, 10);
    return errno == 0 && end != field.c_str() && *end == L'\0';
}
} // namespace

// Reads at most n digits and stops at the first other character. Without a digit it returns 0 and
// leaves *end at text, which is how a caller tells "no number" from a real zero. There is no
// overflow check, so n must stay small; the calls here pass at most 4.
int DvWcstoln(const wchar_t* text, unsigned long n, const wchar_t** end)
{
    int v = 0;
    const wchar_t* p = text;
    for (unsigned long i = 0; i < n && *p >= L'0' && *p <= L'9'; ++i, ++p)
        v = v * 10 + (*p - L'0');
    if (end)
        *end = p;
    return v;
}

DateTimeFormatter::DateTimeFormatter(EParseType method, const std::string& format)
    : meParseType(method), mstrFormat(format.empty() ? kDefaultFormat : format)
{
    mbHasFraction = HasFraction(mstrFormat);
    InitCommonFormats();
}

// The name lists and the cached input locales are not copied; the new object builds its own when
// it first needs them.
DateTimeFormatter::DateTimeFormatter(const DateTimeFormatter& other)
    : meParseType(other.meParseType), mstrFormat(other.mstrFormat), mbHasFraction(other.mbHasFraction)
{
    InitCommonFormats();
}

DateTimeFormatter& DateTimeFormatter::operator=(const DateTimeFormatter& other)
{
    meParseType = other.meParseType;
    mstrFormat = other.mstrFormat;
    mbHasFraction = other.mbHasFraction;
    return *this;
}

DateTimeFormatter::~DateTimeFormatter() = default;

void DateTimeFormatter::InitCommonFormats()
{
    // Order matters, because GetDefaultDateTimeParseMethod takes the first pattern that reproduces
    // the sample.
    mvecCommonFormats = {"yyyy MM dd HH:mm:ss", "yy MM dd HH:mm:ss", "yyyy-MM-dd HH:mm:ss",
                         "yy-MM-dd HH:mm:ss",   "yyyy MM dd",        "yy MM dd",
                         "yyyy-MM-dd",          "yy-MM-dd",          "HH:mm:ss"};
}

void DateTimeFormatter::SetFormatMethod(EParseType method, const std::string& format)
{
    std::string newFormat = format;
    if (newFormat.empty()) {
        // Only the locale method may come without a pattern. The throw happens before any member
        // changes, so a refused call leaves the formatter as it was.
        if (method != LocaleFormat)
            throw InvalidArgument("DvTimeUtl::DateTimeFormatter::SetFormatMethod");
        newFormat = kDefaultFormat;
    }
    meParseType = method;
    mstrFormat = newFormat;
    mbHasFraction = HasFraction(mstrFormat);
    // The names depend on the method, classic for asctime and the environment's otherwise, so
    // lists filled under the old method must go.
    mvecMonthNames.clear();
    mvecShortMonthNames.clear();
    mvecWeekdayNames.clear();
    mvecShortWeekdayNames.clear();
}

const std::locale* DateTimeFormatter::GetDateTimeLocale()
{
    // Never destroyed: calls made while the process exits use it. When the
    // environment names a locale the machine does not have, std::locale("")
    // throws std::runtime_error to the caller, and the next call tries again.
    static const std::locale& sLocale = *new std::locale("");
    return &sLocale;
}

const std::vector<std::wstring>& DateTimeFormatter::FillNames(NameList which, const std::locale& loc) const
{
    std::vector<std::wstring>& list = which == NameList::Months        ? mvecMonthNames
                                      : which == NameList::ShortMonths ? mvecShortMonthNames
                                      : which == NameList::Weekdays    ? mvecWeekdayNames
                                                                       : mvecShortWeekdayNames;
    // A filled list is returned whatever loc is, so the first call after the lists were emptied
    // decides the language.
    if (!list.empty())
        return list;
    const bool bMonths = which == NameList::Months || which == NameList::ShortMonths;
    const bool bShort = which == NameList::ShortMonths || which == NameList::ShortWeekdays;
    const wchar_t directive[] = {L'%', bMonths ? (bShort ? L'b' : L'B') : (bShort ? L'a' : L'A'), L'\0'};
    // What loc's time output writes for the directive: the stream is given
    // loc too, because the standard library's time output takes the names
    // from the stream's locale (a stream of the global locale, as the
    // gathering helpers of Boost.DateTime use, would give the global
    // locale's names whatever loc is).
    const auto& put = std::use_facet<std::time_put<wchar_t>>(loc);
    std::vector<std::wstring> names;
    // The index is the tm value itself, with 0 for January or Sunday. FormatW therefore looks up
    // month - 1 and uses Boost's weekday number, which also starts at Sunday, unchanged.
    for (int i = 0; i < (bMonths ? 12 : 7); ++i) {
        std::tm parts{};
        (bMonths ? parts.tm_mon : parts.tm_wday) = i;
        std::wostringstream os;
        os.imbue(loc);
        put.put(std::ostreambuf_iterator<wchar_t>(os), os, os.fill(), &parts, directive, directive + 2);
        names.push_back(os.str());
    }
    // The list is stored only once complete. If the loop throws, the member stays empty and the
    // next call starts over instead of returning half a list.
    list = std::move(names);
    return list;
}

std::wstring DateTimeFormatter::FormatW(const ptime& tIn) const
{
    // Special values have no calendar fields, so they must leave before date() and time_of_day()
    // are taken apart.
    if (tIn.is_not_a_date_time())
        return std::wstring();
    if (tIn.is_pos_infinity())
        return L"+infinity";
    if (tIn.is_neg_infinity())
        return L"-infinity";

    ptime t = tIn;
    const auto msOf = [](const ptime& p) {
        // Whole milliseconds within the second, cut and not rounded: 12.3456 s is 12345600
        // microseconds, then 12345, then 345.
        return static_cast<long>((p.time_of_day().total_microseconds() / 1000) % 1000);
    };
    // Without a fraction field the time is rounded to the nearest second by adding half a second
    // and dropping the rest: 10:00:00.600 becomes 10:00:01.100 and prints as 10:00:01, while
    // 10:00:00.400 becomes .900 and stays at 10:00:00. This must precede the split into fields,
    // since 23:59:59.500 carries into the next day.
    if (!mbHasFraction && msOf(t) > 0)
        t += boost::posix_time::microseconds(500000);

    const boost::gregorian::date d = t.date();
    const boost::posix_time::time_duration tod = t.time_of_day();
    const long year = d.year();
    const long month = d.month();
    const long day = d.day();
    const long hour = tod.hours();
    const long minute = tod.minutes();
    const long second = tod.seconds();
    const long ms = msOf(t);
    // 13 becomes 1 and 12 stays 12. Midnight stays 0, which ParseExact reads back correctly as 0
    // AM.
    const long hour12 = hour > 12 ? hour - 12 : hour;

    // Formatting fills a list from the classic locale for the asctime
    // method, from the environment's otherwise.
    const auto names = [this](NameList which, size_t index) -> std::wstring {
        const std::vector<std::wstring>& list =
            FillNames(which, meParseType == AscTimeFormat ? std::locale::classic() : *GetDateTimeLocale());
        return index < list.size() ? list[index] : std::wstring();
    };

    std::wstring out;
    // Literal bytes are collected up to the next token and widened together, because a multi-byte
    // UTF-8 character converted byte by byte would be lost.
    std::string literal;
    const auto flushLiteral = [&] {
        out += Widen(literal);
        literal.clear();
    };
    const char* p = mstrFormat.c_str();
    while (*p) {
        if (!IsTokenLetter(*p)) {
            literal += *p++;
            continue;
        }
        flushLiteral();
        const size_t n = RunLength(p);
        // A run length without a branch, such as "yyy", writes nothing, yet the whole run is still
        // skipped below.
        switch (*p) {
        case 'y':
            if (n == 4)
                out += std::to_wstring(year);
            else if (n == 2)
                out += Padded(year % 100, 2);
            break;
        case 'M':
            if (n == 4)
                out += names(NameList::Months, static_cast<size_t>(month - 1));
            else if (n == 3)
                out += names(NameList::ShortMonths, static_cast<size_t>(month - 1));
            else if (n <= 2)
                out += Padded(month, static_cast<int>(n));
            break;
        case 'd':
            if (n == 4)
                out += names(NameList::Weekdays, d.day_of_week().as_number());
            else if (n == 3)
                out += names(NameList::ShortWeekdays, d.day_of_week().as_number());
            else if (n <= 2)
                out += Padded(day, static_cast<int>(n));
            break;
        case 'H':
            if (n <= 2)
                out += Padded(hour, static_cast<int>(n));
            break;
        case 'h':
            if (n <= 2)
                out += Padded(hour12, static_cast<int>(n));
            break;
        case 'm':
            if (n <= 2)
                out += Padded(minute, static_cast<int>(n));
            break;
        case 's':
            if (n <= 2)
                out += Padded(second, static_cast<int>(n));
            break;
        case 'f':
            if (n == 3)
                out += Padded(ms, 3);
            break;
        case 'e':
            // Unlike fff, this field brings its own dot and vanishes when the milliseconds are
            // zero: 50 ms gives ".050" and 0 gives nothing.
            if (n == 3 && ms > 0)
                out += L"." + Padded(ms, 3);
            break;
        case 't':
            if (n == 2)
                out += hour < 12 ? L"AM" : L"PM";
            break;
        default:
            break;
        }
        p += n;
    }
    // Writes the literal text that follows the last token.
    flushLiteral();
    return out;
}

std::string DateTimeFormatter::Format(const ptime& t) const
{
    return Narrow(FormatW(t));
}

std::string DateTimeFormatter::FormatAscTime(const ptime& t) const
{
    std::wostringstream os;
    // The locale takes ownership of the facet and deletes it with its last copy, so there is no
    // delete here.
    os.imbue(std::locale(std::locale(), new boost::date_time::time_facet<ptime, wchar_t>(L"%a %b %d %H:%M:%S %Y")));
    os.fill(L' ');
    os << t;
    return Narrow(os.str());
}

// Returns false when no date results. The caller's t is left alone when the method is none of
// those listed or the date is impossible, but becomes not_a_date_time when the text does not fit.
// Other exceptions, such as the runtime_error of CurrentYear, pass through.
bool DateTimeFormatter::Parse(const std::wstring& text, ptime& t) const
{
    ptime result;
    try {
        switch (meParseType) {
        case AscTimeFormat:
            result = ParseUsingAscTime(text);
            break;
        case LocaleFormat:
        case ExactFormat:
            result = ParseExact(text, mstrFormat);
            break;
        default:
            return false;
        }
    } catch (const std::out_of_range&) {
        return false;
    }
    t = result;
    return !result.is_not_a_date_time();
}

bool DateTimeFormatter::Parse(const std::string& text, ptime& t) const
{
    return Parse(Widen(text), t);
}

// Reads one time, fraction or AM/PM field and returns its value, or -1 on failure. Both references
// move past the field only on success. Values up to 99 pass here; ParseExact applies the limits of
// hours, minutes and seconds.
int DateTimeFormatter::ParseInternal(const wchar_t*& text, const char*& format) const
{
    const char c = *format;
    const size_t n = RunLength(format);
    const size_t remaining = std::wcslen(text);
    std::wstring field;
    int value = -1;

    if (c == 'H' || c == 'h' || c == 'm' || c == 's') {
        if (n == 1) {
            if (remaining == 0)
                return -1;
            // A single letter takes a second character only if that is a digit: "9:05" yields "9"
            // and "12:05" yields "12".
            field.assign(text, remaining >= 2 && text[1] >= L'0' && text[1] <= L'9' ? 2 : 1);
        } else if (n == 2) {
            if (remaining < 2)
                return -1;
            // A doubled letter insists on two characters, so "9:" fails in FieldToInt because of
            // the colon left over.
            field.assign(text, 2);
        } else {
            return -1;
        }
        long v = 0;
        if (!FieldToInt(field, v) || v < 0 || v > 99)
            return -1;
        value = static_cast<int>(v);
    } else if (c == 't') {
        if (n != 2 || remaining < 2)
            return -1;
        field.assign(text, 2);
        const std::wstring upper{static_cast<wchar_t>(std::towupper(static_cast<wint_t>(field[0]))),
                                 static_cast<wchar_t>(std::towupper(static_cast<wint_t>(field[1])))};
        if (upper == L"AM")
            value = 0;
        else if (upper == L"PM")
            value = 1;
        else
            return -1;
    } else if (c == 'f') {
        if (n != 3)
            return -1;
        // The fraction has no fixed width: it runs up to the character that follows the token in
        // the pattern, or to the end of the text when there is none.
        const char next = format[n];
        const wchar_t* stop =
            next ? std::wcschr(text, static_cast<wchar_t>(static_cast<unsigned char>(next))) : nullptr;
        field.assign(text, stop ? static_cast<size_t>(stop - text) : remaining);
        if (field.empty()) {
            value = 0;
        } else {
            // More than three digits: the milliseconds are the first three.
            const std::wstring digits = field.size() > 3 ? field.substr(0, 3) : field;
            long v = 0;
            // The first call checks the whole field, so "123x" is refused even though its first
            // three characters are digits. The second call then overwrites v with the digits that
            // count.
            if (!FieldToInt(field, v) || !FieldToInt(digits, v) || v < 0)
                return -1;
            // Missing digits are zeros on the right: "5" becomes 500 and "05" becomes 50.
            for (size_t i = digits.size(); i < 3; ++i)
                v *= 10;
            value = static_cast<int>(v);
        }
    } else {
        return -1;
    }
    text += field.size();
    format += n;
    return value;
}

// Reads text by a pattern and returns not_a_date_time when a field does not fit. Fields the text
// does not reach keep their defaults, so "2024-03" under yyyy-MM-dd is March 1st 2024, and empty
// text is January 1st of the current year at midnight. Text left over after the end of the pattern
// is ignored, which is why detection checks its result with EqualDates.
ptime DateTimeFormatter::ParseExact(const std::wstring& wtext, const std::string& fmt) const
{
    int year = CurrentYear();
    int month = 1;
    int day = 1;
    long hour = 0;
    long minute = 0;
    long second = 0;
    long fraction = 0;
    int halfDay = 0;
    bool twelveHour = false;
    const ptime failed(boost::posix_time::not_a_date_time);

    if (!fmt.empty()) {
        const wchar_t* text = wtext.c_str();
        const char* format = fmt.c_str();
        while (*text) {
            // Blanks are skipped on both sides independently, so they are optional: "dd HH" reads
            // "05 12" and also "0512".
            while (*format && std::isspace(static_cast<unsigned char>(*format)))
                ++format;
            while (*text && std::iswspace(static_cast<wint_t>(*text)))
                ++text;
            if (!*format)
                break;
            const char c = *format;
            const size_t remaining = std::wcslen(text);
            if (c == 'y') {
                const size_t n = RunLength(format);
                const wchar_t* end = text;
                if (n <= 3) {
                    const unsigned long width = n == 3 ? 3 : 2;
                    if (n >= 2 && remaining < n)
                        return failed;
                    const int v = DvWcstoln(text, width, &end);
                    if (end == text || v > 99)
                        return failed;
                    // Picks the century so that a short year lies at most five years ahead. With
                    // 2024 as the current year, 29 gives 2023 < 2024 and becomes 2029, while 30
                    // gives 2024 < 2024, which is false, and becomes 1930.
                    year = v + 1994 < year ? 2000 + v : 1900 + v;
                } else if (n == 4) {
                    if (remaining < 4)
                        return failed;
                    const int v = DvWcstoln(text, 4, &end);
                    // All four digits are required, so "24-1" is not taken for a year. The lower
                    // bound is the first year a Boost date can hold.
                    if (end - text != 4 || v < 1400 || v > 9998)
                        return failed;
                    year = v;
                } else {
                    return failed;
                }
                text = end;
                format += n;
            } else if (c == 'M' || c == 'd') {
                const size_t n = RunLength(format);
                if (n <= 2) {
                    if (n == 2 && remaining < 2)
                        return failed;
                    const wchar_t* end = text;
                    const int v = DvWcstoln(text, 2, &end);
                    // Text without a digit yields 0 and is refused by the same test. Whether the
                    // day exists in that month is left to the date constructor at the end.
                    if (v < 1 || v > (c == 'M' ? 12 : 31))
                        return failed;
                    (c == 'M' ? month : day) = v;
                    text = end;
                } else if (n <= 4) {
                    // Parsing fills a list from the environment's locale.
                    const NameList which = c == 'M' ? (n == 4 ? NameList::Months : NameList::ShortMonths)
                                                    : (n == 4 ? NameList::Weekdays : NameList::ShortWeekdays);
                    const std::vector<std::wstring>& list = FillNames(which, *GetDateTimeLocale());
                    size_t found = list.size();
                    for (size_t i = 0; i < list.size(); ++i) {
                        // The length test must come before NameMatches, which reads as many
                        // characters as the name has and would otherwise run past the end of the
                        // text. The first name that matches wins.
                        if (!list[i].empty() && list[i].size() <= remaining && NameMatches(text, list[i])) {
                            found = i;
                            break;
                        }
                    }
                    if (found == list.size())
                        return failed;
                    // A weekday name is only stepped over; it is not compared with the date that
                    // results.
                    if (c == 'M')
                        month = static_cast<int>(found) + 1;
                    text += list[found].size();
                } else {
                    return failed;
                }
                format += n;
            } else if (c == 'H' || c == 'h' || c == 'm' || c == 's') {
                // ParseInternal moves text and format itself, so this branch must not advance them
                // again.
                const int v = ParseInternal(text, format);
                const int maximum = c == 'H' ? 23 : c == 'h' ? 12 : 59;
                if (v < 0 || v > maximum)
                    return failed;
                if (c == 'H' || c == 'h')
                    hour = v;
                else if (c == 'm')
                    minute = v;
                else
                    second = v;
                if (c == 'h')
                    twelveHour = true;
            } else if (c == 'f' || c == 't') {
                const int v = ParseInternal(text, format);
                if (v < 0)
                    return failed;
                if (c == 'f')
                    fraction = v;
                else
                    halfDay = v;
            } else {
                // A literal matches any one character; a multi-byte UTF-8
                // literal counts as one character.
                ++format;
                // UTF-8 continuation bytes have the form 10xxxxxx. The terminating null does not
                // match, so the loop cannot leave the pattern.
                while ((static_cast<unsigned char>(*format) & 0xC0) == 0x80)
                    ++format;
                ++text;
            }
            if (!*format || !*text)
                break;
        }
    }

    if (twelveHour) {
        if (hour == 0 && halfDay == 1)
            return failed;
        // 12 AM becomes 0, 12 PM becomes 12 and 3 PM becomes 15. Without an AM/PM field halfDay
        // stays 0 and the hour counts as morning.
        hour = hour == 12 ? 12L * halfDay : hour + 12L * halfDay;
    } else if (halfDay == 1) {
        // A 24-hour field with PM: 12 PM is noon and an afternoon hour such as
        // 13:00 PM contradicts itself; it is rejected, never moved to the next day.
        if (hour > 12)
            return failed;
        if (hour < 12)
            hour += 12;
    }
    // An impossible day such as February 30th throws an exception derived from std::out_of_range
    // here. Parse turns it into false, while GetDefaultDateTimeParseMethod lets it reach its
    // caller.
    const boost::gregorian::date d(static_cast<unsigned short>(year), static_cast<unsigned short>(month),
                                   static_cast<unsigned short>(day));
    return ptime(d) + boost::posix_time::seconds(hour * 3600 + minute * 60 + second) +
           boost::posix_time::milliseconds(fraction);
}

ptime DateTimeFormatter::ParseUsingLocale(const std::string& text, std::string& format) const
{
    // Built once per object and reused. The new locale owns the facet, so the raw pointer needs no
    // cleanup after the hand-over.
    if (!mpLocaleParseLocale) {
        const std::locale& env = *GetDateTimeLocale();
        const std::wstring pattern = ToStrftimeFormat(L"yyyy-MM-dd HH:mm:ss");
        using F = time_input_facet;
        auto* facet = new F(pattern, F::format_date_parser_type(pattern, env), F::special_values_parser_type(),
                            F::period_parser_type(), F::date_gen_parser_type(), 3);
        mpLocaleParseLocale = std::make_unique<std::locale>(env, facet);
    }
    std::wistringstream is(Widen(text));
    is.imbue(*mpLocaleParseLocale);
    ptime v(boost::posix_time::not_a_date_time);
    read_ptime(is, v);
    if (is.fail() || v.is_not_a_date_time())
        return ptime(boost::posix_time::not_a_date_time);
    // The caller's format is written only on success and then holds the default pattern.
    format = kDefaultFormat;
    return v;
}

ptime DateTimeFormatter::ParseUsingAscTime(const std::wstring& text) const
{
    if (!mpAscTimeLocale)
        mpAscTimeLocale =
            std::make_unique<std::locale>(std::locale::classic(), new time_input_facet(L"%a %b %d %H:%M:%S %Y", 6));
    std::wistringstream is(text);
    is.imbue(*mpAscTimeLocale);
    ptime v(boost::posix_time::not_a_date_time);
    read_ptime(is, v);
    if (is.fail())
        return ptime(boost::posix_time::not_a_date_time);
    return v;
}

EParseType DateTimeFormatter::GetDefaultDateTimeParseMethod(const std::string& sample, std::string& format,
                                                            const std::vector<std::wstring>& candidates) const
{
    const std::wstring wsample = Widen(sample);
    // An impossible date in the sample (2023-02-29) read by a format raises
    // std::out_of_range from ParseExact, which ends the detection: the
    // caller learns that the sample holds a date that cannot be.
    const auto exact = [&](const std::string& f) { return ParseExact(wsample, f); };

    // Works on a copy, so that format changes only when a method is found; with NoFormat the
    // caller keeps its old value.
    std::string f = format;
    if (!ParseUsingLocale(sample, f).is_not_a_date_time() && !exact(f).is_not_a_date_time()) {
        format = f;
        return LocaleFormat;
    }
    if (!ParseUsingAscTime(wsample).is_not_a_date_time()) {
        format = "ddd MMM dd HH:mm:ss yyyy";
        return AscTimeFormat;
    }
    const auto tryFormat = [&](const std::string& c) {
        const ptime r = exact(c);
        // Reading alone is too lenient, since a literal matches any character: "yyyy-MM-dd" reads
        // "2024/01/05", but writes it back as "2024-01-05", and the comparison then rejects the
        // pattern.
        return !r.is_not_a_date_time() && EqualDates(wsample, c, r);
    };
    // Only the first ten candidates are tried, and they take precedence over the common formats.
    for (size_t i = 0; i < candidates.size() && i < 10; ++i) {
        const std::string c = Narrow(candidates[i]);
        if (tryFormat(c)) {
            format = c;
            return ExactFormat;
        }
    }
    for (const std::string& c : mvecCommonFormats) {
        if (tryFormat(c)) {
            format = c;
            return ExactFormat;
        }
    }
    return NoFormat;
}

DateTimeFormatter DBFormatter()
{
    // The eee field keeps FormatW from rounding and adds a fraction only when there is one:
    // "10:00:00.250", but plain "10:00:00" for a whole second.
    return DateTimeFormatter(ExactFormat, "yyyy-MM-dd HH:mm:sseee");
}

// Writes t with the format and compares the result with text, ignoring blanks anywhere. Letter
// case counts, so "jan" does not equal "Jan".
bool EqualDates(const std::wstring& text, const std::string& format, ptime t)
{
    const std::wstring written = DateTimeFormatter(ExactFormat, format).FormatW(t);
    size_t i = 0;
    size_t j = 0;
    const auto space = [](wchar_t c) { return std::iswspace(static_cast<wint_t>(c)) != 0; };
    for (;;) {
        while (i < text.size() && space(text[i]))
            ++i;
        while (j < written.size() && space(written[j]))
            ++j;
        // Equal only if both strings run out together; a remainder on either side, such as an
        // unread time after the date, means a mismatch.
        if (i == text.size() || j == written.size())
            return i == text.size() && j == written.size();
        if (text[i] != written[j])
            return false;
        ++i;
        ++j;
    }
}
} // namespace DvTimeUtl
