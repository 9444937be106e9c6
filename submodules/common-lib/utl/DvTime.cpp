/*
 * Wraps the reentrant C time calls and builds the time formatting and format translation on top of
 * them. FormatLocal and FormatUtc break a time_t down and share FormatTm, while the string
 * converters rewrite a format in passes until nothing changes. ToStrftimeFormat works differently:
 * LocaleTokenReader cuts the text into tokens and a table translates each by longest match. Apart
 * from the reader's position no state is kept between calls, though the results depend on the
 * process's locale and time zone.
 */
#include "utl/DvTime.h"

#include <cstring>
#include <cwchar>
#include <cwctype>
#include <langinfo.h>
#include <stdexcept>

#include <boost/date_time/c_local_time_adjustor.hpp>
#include <boost/locale/encoding_utf.hpp>

#include "utl/DvStdString.h"

// As for asctime_r, buf must hold at least 26 characters; the text ends in a newline. The same
// holds for dvctime_r.
char* dvasctime_r(const tm* t, char* buf)
{
    return asctime_r(t, buf);
}

char* dvctime_r(const time_t* t, char* buf)
{
    return ctime_r(t, buf);
}

tm* dvgmtime_r(const time_t* t, tm* out)
{
    return gmtime_r(t, out);
}

tm* dvlocaltime_r(const time_t* t, tm* out)
{
    return localtime_r(t, out);
}

// Ignores the local time zone, unlike mktime, and normalizes the fields of *t in place.
time_t dvmkgmtime(tm* t)
{
    return timegm(t);
}

namespace DvTimeUtl
{
namespace
{
std::string FormatTm(const tm& parts, const char* format)
{
    // With skip, malformed UTF-8 is dropped from the format instead of raising an exception.
    const std::wstring wformat =
        boost::locale::conv::utf_to_utf<wchar_t>(format, format + std::strlen(format), boost::locale::conv::skip);
    wchar_t buf[127];
    // The count excludes the terminator, which takes the last of the 127 places. 0 means either
    // that the text did not fit or that it is empty, so both give an empty string.
    const size_t n = std::wcsftime(buf, 127, wformat.c_str(), &parts);
    if (n == 0)
        return std::string();
    return boost::locale::conv::utf_to_utf<char>(buf, buf + n, boost::locale::conv::skip);
}
} // namespace

std::string FormatLocal(time_t t, const char* format)
{
    tm parts{};
    if (t < 0 || format == nullptr || dvlocaltime_r(&t, &parts) == nullptr)
        return std::string();
    return FormatTm(parts, format);
}

std::string FormatUtc(time_t t, const char* format)
{
    tm parts{};
    if (t < 0 || format == nullptr || dvgmtime_r(&t, &parts) == nullptr)
        return std::string();
    return FormatTm(parts, format);
}

// Takes the local clock fields of now, reads them as if they were UTC and returns the difference.
// At 12:00 UTC in a zone two hours ahead the fields say 14:00, so the result is 7200; zones behind
// UTC give a negative number.
int GetUtcOffset()
{
    const time_t now = std::time(nullptr);
    tm parts{};
    if (dvlocaltime_r(&now, &parts) == nullptr)
        return 0;
    return static_cast<int>(dvmkgmtime(&parts) - now);
}

const char* ToString(ETimeAccuracy a, bool plural)
{
    switch (a) {
    case Year:
        return plural ? "years" : "year";
    case Month:
        return plural ? "months" : "month";
    case Day:
        return plural ? "days" : "day";
    case Hour:
        return plural ? "hours" : "hour";
    case Minute:
        return plural ? "minutes" : "minute";
    case Second:
        return plural ? "seconds" : "second";
    default:
        return "not set";
    }
}

// Looks for the finest unit first, so the first hit is the answer: "yyyy-MM-dd HH:mm" has no
// seconds and stops at "mm" with Minute. The search is case-sensitive, which keeps minutes ("mm")
// apart from months ("M").
ETimeAccuracy GetSmallestDateTimeUnit(const std::string& f)
{
    const auto has = [&f](const char* t) { return f.find(t) != std::string::npos; };
    if (has("fff") || has("ss"))
        return Second;
    if (has("mm"))
        return Minute;
    if (has("h") || has("H"))
        return Hour;
    if (has("d"))
        return Day;
    if (has("M"))
        return Month;
    if (has("yyyy") || has("yy"))
        return Year;
    return NotSet;
}

// Both arguments are ignored. The text is copied because a later nl_langinfo or setlocale call may
// overwrite it.
std::string GetUserLocaleDate(bool, LocaleType)
{
    const char* f = nl_langinfo(D_FMT);
    return f ? f : "";
}

std::string GetUserLocaleTime(LocaleType)
{
    const char* f = nl_langinfo(T_FMT);
    return f ? f : "";
}

std::string DateTimeFormatToUserStyle(const std::string& format)
{
    static const char* const pairs[][2] = {
        {"%Y", "yyyy"}, {"%y", "yy"}, {"%d", "dd"},  {"%#d", "d"}, {"%H", "HH"}, {"%m", "MM"},
        {"%#m", "M"},   {"%s", "ss"}, {"%f", "fff"}, {"%M", "mm"}, {"%S", "ss"},
    };
    // Passes repeat until one replaces nothing. Each replacement removes a '%' and brings in none,
    // so the loop must end. "%s" and "%S" both become "ss", so the way back gives "%S" for either.
    std::string s = format;
    for (;;) {
        int replaced = 0;
        for (const auto& p : pairs)
            replaced += DvStdString::Replace(s, p[0], p[1]);
        if (replaced == 0)
            return s;
    }
}

namespace
{
// Replaces every occurrence of the doubled letter; when there is none, the
// first single letter that does not follow '#' or '%' becomes the "%#" form.
bool ReplaceDoubleOrSingle(std::string& s, const char* twice, const char* directive, char letter,
                           const char* singleDirective)
{
    if (DvStdString::Replace(s, twice, directive) > 0)
        return true;
    // A letter after '%' or '#' already belongs to a directive. Without this test the 'd' of "%#d"
    // would be replaced again in each pass of the caller, which would then never settle.
    const size_t pos = s.find(letter);
    if (pos == std::string::npos || (pos > 0 && (s[pos - 1] == '#' || s[pos - 1] == '%')))
        return false;
    s.replace(pos, 1, singleDirective);
    return true;
}
} // namespace

std::string UserStyleToDateTimeFormat(const std::string& format)
{
    std::string s = format;
    for (;;) {
        const std::string before = s;
        // Longer tokens go before their shorter beginnings, here and for "ddd" and "MMM";
        // otherwise "yyyy" would turn into "%y%y". As an example, "d/M/yyyy" becomes "%#d/%#m/%Y"
        // in the first pass, and the second pass changes nothing.
        DvStdString::Replace(s, "yyyy", "%Y");
        DvStdString::Replace(s, "yy", "%y");
        DvStdString::Replace(s, "ddd", "%a");
        ReplaceDoubleOrSingle(s, "dd", "%d", 'd', "%#d");
        ReplaceDoubleOrSingle(s, "HH", "%H", 'H', "%#H");
        DvStdString::Replace(s, "hh", "%I");
        DvStdString::Replace(s, "MMM", "%b");
        ReplaceDoubleOrSingle(s, "MM", "%m", 'M', "%#m");
        DvStdString::Replace(s, "mm", "%M");
        DvStdString::Replace(s, "ss", "%S");
        DvStdString::Replace(s, "tt", "%p");
        // Milliseconds are dropped together with a colon before them, so "ss:fff" leaves "%S". One
        // group goes per pass and the outer loop takes the rest.
        const size_t f = s.find("fff");
        if (f != std::string::npos) {
            if (f > 0 && s[f - 1] == ':')
                s.erase(f - 1, 4);
            else
                s.erase(f, 3);
        }
        if (s == before)
            return s;
    }
}

// Cuts the next token at mnPos and moves past it: "yyyy'T'HH" gives "yyyy", "T" and "HH". An empty
// pair of quotes gives true with an empty token, so the end must be told from the result and not
// from the token. Each branch moves mnPos forward, so a loop over the reader ends.
bool LocaleTokenReader::NextToken(std::wstring& token)
{
    const size_t n = mstrText.size();
    if (mnPos >= n)
        return false;
    const wchar_t c = mstrText[mnPos];
    const auto isQuote = [](wchar_t q) { return q == L'"' || q == L'\'' || q == L'`'; };
    const auto isSingle = [](wchar_t q) {
        return std::iswspace(static_cast<wint_t>(q)) || std::iswpunct(static_cast<wint_t>(q));
    };
    if (c == L'%') {
        token = L"%";
        ++mnPos;
    } else if (isQuote(c)) {
        // A quote as the very last character has nothing to enclose and stands for itself.
        if (mnPos + 1 == n) {
            token.assign(1, c);
            mnPos = n;
        } else {
            const size_t close = mstrText.find(c, mnPos + 1);
            // A quote that is not closed runs to the end of the text.
            if (close == std::wstring::npos) {
                token = mstrText.substr(mnPos + 1);
                mnPos = n;
            } else {
                token = mstrText.substr(mnPos + 1, close - mnPos - 1);
                mnPos = close + 1;
            }
        }
    } else if (isSingle(c)) {
        token.assign(1, c);
        ++mnPos;
    } else {
        size_t end = mnPos;
        while (end < n && mstrText[end] != L'%' && !isQuote(mstrText[end]) && !isSingle(mstrText[end]))
            ++end;
        token = mstrText.substr(mnPos, end - mnPos);
        mnPos = end;
    }
    return true;
}

namespace
{
struct TokenDirective
{
    const wchar_t* token;
    const wchar_t* directive;
};

// The order of entries does not matter, since the longest match wins. An empty directive ("gg")
// drops the token, and a lone "%" is doubled so that strftime prints it.
const TokenDirective sDateTimeConv[] = {
    {L"yyyy", L"%Y"}, {L"yyyyy", L"%Y"}, {L"yy", L"%y"},   {L"y", L"%y"},   {L"MMMM", L"%B"}, {L"MMM", L"%b"},
    {L"MM", L"%m"},   {L"M", L"%m"},     {L"dddd", L"%A"}, {L"ddd", L"%a"}, {L"dd", L"%d"},   {L"d", L"%e"},
    {L"gg", L""},     {L"\t", L"%t"},    {L"tt", L"%p"},   {L"t", L"%p"},   {L"ss", L"%S"},   {L"s", L"%S"},
    {L"mm", L"%M"},   {L"m", L"%M"},     {L"HH", L"%H"},   {L"H", L"%k"},   {L"hh", L"%I"},   {L"h", L"%I"},
    {L"fff", L"%f"},  {L"eee", L"%F"},   {L"%", L"%%"},    {L"\n", L"%n"},
};
} // namespace

// Translates each token from its front, piece by piece: the run "yyyyMMdd" gives "%Y", then "%m",
// then "%d".
std::wstring ToStrftimeFormat(const std::wstring& format)
{
    std::wstring out;
    LocaleTokenReader reader(format);
    std::wstring token;
    while (reader.NextToken(token)) {
        while (!token.empty()) {
            const TokenDirective* best = nullptr;
            size_t bestLen = 0;
            for (const TokenDirective& td : sDateTimeConv) {
                const size_t len = std::wcslen(td.token);
                if (len > bestLen && token.compare(0, len, td.token) == 0) {
                    best = &td;
                    bestLen = len;
                }
            }
            // Once no entry fits the front, the rest of the token is copied as it is, even if a
            // later letter would match: "at" stays "at" although "t" is in the table.
            if (best == nullptr) {
                out += token;
                break;
            }
            out += best->directive;
            token.erase(0, bestLen);
        }
    }
    return out;
}

boost::posix_time::ptime ToLocalTime(const boost::posix_time::ptime& t)
{
    if (t.is_not_a_date_time())
        return boost::posix_time::not_a_date_time;
    try {
        // Boost throws out_of_range for a date before 1970 and runtime_error when the C library's
        // conversion fails; both turn into not-a-date-time.
        return boost::date_time::c_local_adjustor<boost::posix_time::ptime>::utc_to_local(t);
    } catch (const std::out_of_range&) {
        return boost::posix_time::not_a_date_time;
    } catch (const std::runtime_error&) {
        return boost::posix_time::not_a_date_time;
    }
}
} // namespace DvTimeUtl
