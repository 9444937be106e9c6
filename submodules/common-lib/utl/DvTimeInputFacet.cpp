/*
 * Parses wide text into a ptime by walking a format and the text side by side. read_ptime finds or
 * installs the facet in the stream's locale and calls get, which offers each directive first to
 * get_date_field and then to get_time_field. Both store what they read in a shared fields object,
 * from which get builds the date and time at the end. A special-value word in place of a field
 * ends the parse at once with that value. Bad text is reported by exceptions, which read_ptime
 * turns into the stream's fail bit.
 */
#include "utl/DvTimeInputFacet.h"

#include <cwctype>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/date_time/time_facet.hpp>
#include <boost/io/ios_state.hpp>

namespace DvTimeUtl
{
namespace
{
using published = boost::date_time::time_input_facet<boost::posix_time::ptime, wchar_t>;
using boost::posix_time::ptime;
using boost::posix_time::time_duration;

bool IsSpace(wchar_t c)
{
    return std::iswspace(static_cast<wint_t>(c)) != 0;
}

bool IsDigit(wchar_t c)
{
    // Only ASCII digits count, because the callers subtract L'0' to get the value.
    return c >= L'0' && c <= L'9';
}

void SkipSpace(time_input_facet::InItrT& sitr, time_input_facet::InItrT& end)
{
    while (sitr != end && IsSpace(*sitr))
        ++sitr;
}

// Up to maxDigits decimal digits; -1 when there is none.
int ReadDigits(time_input_facet::InItrT& sitr, time_input_facet::InItrT& end, int maxDigits)
{
    // The count of digits, not the value, tells "0" (result 0) from no digit at all (result -1).
    int n = 0;
    int v = 0;
    while (sitr != end && n < maxDigits && IsDigit(*sitr)) {
        v = v * 10 + (*sitr - L'0');
        ++sitr;
        ++n;
    }
    return n == 0 ? -1 : v;
}
} // namespace

// An id of its own gives this facet a separate slot in a locale, beside Boost's facets. has_facet
// and use_facet look it up by this id.
std::locale::id time_input_facet::id;
const wchar_t* time_input_facet::default_time_input_format = published::default_time_input_format;
const wchar_t* time_input_facet::default_time_duration_format = published::default_time_duration_format;
const wchar_t* time_input_facet::iso_time_format_specifier = published::iso_time_format_specifier;
const wchar_t* time_input_facet::iso_time_format_extended_specifier = published::iso_time_format_extended_specifier;

time_input_facet::time_input_facet(const string_type& format, uint16_t fracDigits, size_t refs)
    : base_type(format, refs), m_time_duration_format(default_time_duration_format), m_frac_digits(fracDigits)
{}

time_input_facet::time_input_facet(const string_type& format, const format_date_parser_type& dateParser,
                                   const special_values_parser_type& svParser, const period_parser_type& perParser,
                                   const date_gen_parser_type& dateGenParser, uint16_t fracDigits, size_t refs)
    : base_type(format, dateParser, svParser, perParser, dateGenParser, refs),
      m_time_duration_format(default_time_duration_format),
      m_frac_digits(fracDigits)
{}

void time_input_facet::set_iso_format()
{
    m_format = iso_time_format_specifier;
}

void time_input_facet::set_iso_extended_format()
{
    m_format = iso_time_format_extended_specifier;
}

// Reads all digits in a row but uses only the first m_frac_digits of them. With 6 digits, "25"
// gives 250000 and "1234567" gives 123456, cut and not rounded. Surplus digits are still taken
// from the stream, so that parsing goes on after the fraction.
void time_input_facet::parse_frac_type(InItrT& sitr, InItrT& streamEnd, long& frac) const
{
    std::wstring digits;
    while (sitr != streamEnd && IsDigit(*sitr)) {
        digits += *sitr;
        ++sitr;
    }
    // Without digits frac keeps the caller's value.
    if (digits.empty())
        return;
    long v = 0;
    const size_t used = std::min<size_t>(digits.size(), m_frac_digits);
    for (size_t i = 0; i < used; ++i)
        v = v * 10 + (digits[i] - L'0');
    // Missing places are filled with zeros, so that "5" means five tenths and not five of the
    // smallest unit.
    for (size_t i = used; i < m_frac_digits; ++i)
        v *= 10;
    frac = v;
}

// Called when a number was expected but not found: either a special-value word stands there and t
// takes it, or the parse fails with an exception and t stays as it was.
time_input_facet::InItrT time_input_facet::check_special_value(InItrT& sitr, InItrT& streamEnd, ptime& t,
                                                               wchar_t sign) const
{
    match_results mr;
    // If the leading sign is no longer the current character, it is put into the match cache, so
    // that words which begin with it, such as "+infinity", can still match.
    if ((sign == L'-' || sign == L'+') && (sitr == streamEnd || *sitr != sign))
        mr.cache += sign;
    (void)m_sv_parser.match(sitr, streamEnd, mr);
    if (mr.current_match == match_results::PARSE_ERROR) {
        // The exception text is narrow, so characters beyond ASCII are shown as '?'.
        std::string text;
        for (wchar_t c : mr.cache)
            text += static_cast<char>(c < 0x80 ? c : '?');
        throw std::ios_base::failure("Parse failed. No match found for '" + text + "'");
    }
    t = ptime(static_cast<boost::date_time::special_values>(mr.current_match));
    return sitr;
}

time_input_facet::InItrT time_input_facet::get(InItrT& sitr, InItrT& streamEnd, std::ios_base& ios, ptime& t) const
{
    // The zone text is thrown away; with false as the last argument %Z takes no text from the
    // stream.
    string_type tz;
    return get(sitr, streamEnd, ios, t, tz, false);
}

struct time_input_facet::fields
{
    year_type year{1400};
    month_type month{1};
    day_type day{1};
    // 0 means that no %j was read; get then builds the date from month and day.
    short dayOfYear = 0;
    long hour = 0;
    long minute = 0;
    long second = 0;
    long frac = 0;
};

namespace
{
// Runs a field parser; when it refuses the text, a special-value word
// ("not-a-date-time", "+infinity" ...) may stand there instead: true then,
// with t set to it.
template <class Parse>
bool OrSpecial(const time_input_facet::special_values_parser_type& svParser, time_input_facet::InItrT& sitr,
               time_input_facet::InItrT& streamEnd, time_input_facet::match_results& mr, ptime& t, const Parse& parse)
{
    // Boost's year, month and day types report bad values by exceptions derived from out_of_range,
    // which is why only that type is caught. If no special word matches either, the first
    // exception goes on to the caller.
    try {
        parse();
        return false;
    } catch (const std::out_of_range&) {
        if (svParser.match(sitr, streamEnd, mr)) {
            t = ptime(static_cast<boost::date_time::special_values>(mr.current_match));
            return true;
        }
        throw;
    }
}
} // namespace

void time_input_facet::read_fraction(InItrT& sitr, InItrT& streamEnd, fields& f, bool& useCurrentChar) const
{
    if (sitr != streamEnd && *sitr == L'.')
        ++sitr;
    parse_frac_type(sitr, streamEnd, f.frac);
    // Tells get to let the next plain format character pass without taking a character from the
    // text.
    useCurrentChar = true;
}

// Handles the date letters and answers false for any other, so that get goes on to get_time_field.
// The two functions share no letter, hence at most one of them reads text for a directive.
bool time_input_facet::get_date_field(wchar_t spec, InItrT& sitr, InItrT& streamEnd, fields& f, ptime& t,
                                      bool& useCurrentChar) const
{
    // Boost's parser wants the whole directive, such as "%b", because the letter decides between
    // short names, long names and numbers.
    const wchar_t cs[3] = {L'%', spec, 0};
    match_results mr;
    switch (spec) {
    case L'Y':
    case L'y':
        return OrSpecial(m_sv_parser, sitr, streamEnd, mr, t,
                         [&] { f.year = m_parser.parse_year(sitr, streamEnd, string_type(cs), mr); });
    case L'B':
    case L'b':
    case L'm':
        if (OrSpecial(m_sv_parser, sitr, streamEnd, mr, t,
                      [&] { f.month = m_parser.parse_month(sitr, streamEnd, string_type(cs), mr); }))
            return true;
        // To match a name the parser may have to read past it. Characters left in the match cache
        // are already gone from the stream, so the next plain format character must not take
        // another.
        if (mr.has_remaining())
            useCurrentChar = true;
        return false;
    case L'a':
    case L'A':
    case L'w':
        // The weekday must be readable but is then dropped; it is not compared with the date.
        if (OrSpecial(m_sv_parser, sitr, streamEnd, mr, t,
                      [&] { (void)m_parser.parse_weekday(sitr, streamEnd, string_type(cs), mr); }))
            return true;
        if (mr.has_remaining())
            useCurrentChar = true;
        return false;
    case L'j': {
        f.dayOfYear = boost::date_time::fixed_string_to_int<short, wchar_t>(sitr, streamEnd, mr, 3);
        // -1 means that fewer than three digits were found. If no special word follows, the range
        // check below refuses the -1 with an exception.
        if (f.dayOfYear == -1 && m_sv_parser.match(sitr, streamEnd, mr)) {
            t = ptime(static_cast<boost::date_time::special_values>(mr.current_match));
            return true;
        }
        // Throws for a day of the year out of range.
        boost::gregorian::date::day_of_year_type check(f.dayOfYear);
        (void)check;
        return false;
    }
    case L'd':
    case L'e': {
        const bool padded = spec == L'd';
        return OrSpecial(m_sv_parser, sitr, streamEnd, mr, t, [&] {
            if (padded) {
                f.day = m_parser.parse_day_of_month(sitr, streamEnd);
            } else {
                // One or two digits, no padding required.
                SkipSpace(sitr, streamEnd);
                // Without a digit the -1 becomes 65535, which day_type refuses just as it refuses
                // 0 or 32. That exception makes OrSpecial try the special words.
                f.day = day_type(static_cast<unsigned short>(ReadDigits(sitr, streamEnd, 2)));
            }
        });
    }
    default:
        return false;
    }
}

// The numeric cases set pField and share the -1 test after the switch; the fraction letters return
// early and never look for a special word.
bool time_input_facet::get_time_field(wchar_t spec, InItrT& sitr, InItrT& streamEnd, fields& f, ptime& t, wchar_t sign,
                                      bool& useCurrentChar) const
{
    match_results mr;
    long* pField = nullptr;
    switch (spec) {
    case L'H':
        f.hour = boost::date_time::fixed_string_to_int<long, wchar_t>(sitr, streamEnd, mr, 2);
        pField = &f.hour;
        break;
    case L'k':
        // Hours written for %k may be padded with a space, so " 9" reads as 9.
        SkipSpace(sitr, streamEnd);
        f.hour = ReadDigits(sitr, streamEnd, 2);
        pField = &f.hour;
        break;
    case L'M':
        f.minute = boost::date_time::fixed_string_to_int<long, wchar_t>(sitr, streamEnd, mr, 2);
        pField = &f.minute;
        break;
    case L's':
    case L'S':
        f.second = boost::date_time::fixed_string_to_int<long, wchar_t>(sitr, streamEnd, mr, 2);
        pField = &f.second;
        break;
    case L'f':
    case L'F':
        read_fraction(sitr, streamEnd, f, useCurrentChar);
        return false;
    default:
        return false;
    }
    if (*pField == -1) {
        // Either sets t or throws, so true is returned only with a special value in t.
        check_special_value(sitr, streamEnd, t, sign);
        return true;
    }
    // %s also takes a fraction: "07.5" gives second 7 and, with 6 fraction digits, 500000.
    if (spec == L's' && sitr != streamEnd)
        read_fraction(sitr, streamEnd, f, useCurrentChar);
    return false;
}

// Runs until the format or the text is used up. Text that ends early is no error: fields not
// reached keep their starting values, so a date without a time gives midnight. Text left over when
// the format ends stays in the stream.
time_input_facet::InItrT time_input_facet::get(InItrT& sitr, InItrT& streamEnd, std::ios_base& ios, ptime& t,
                                               string_type& tz, bool timeIsLocal) const
{
    SkipSpace(sitr, streamEnd);
    bool useCurrentChar = false;
    bool useCurrentFormatChar = false;
    wchar_t sign = L'\0';
    // The sign is only looked at, not taken; check_special_value may need it later.
    if (sitr != streamEnd && (*sitr == L'-' || *sitr == L'+'))
        sign = *sitr;

    fields f;

    using num_get = std::num_get<wchar_t, InItrT>;
    if (!std::has_facet<num_get>(ios.getloc()))
        ios.imbue(std::locale(ios.getloc(), new num_get()));

    auto itr = m_format.begin();
    while (itr != m_format.end() && sitr != streamEnd) {
        if (*itr == L'%') {
            if (++itr == m_format.end())
                break;
            if (*itr != L'%') {
                if (get_date_field(*itr, sitr, streamEnd, f, t, useCurrentChar) ||
                    get_time_field(*itr, sitr, streamEnd, f, t, sign, useCurrentChar))
                    return sitr;
                if (*itr == L'Z') {
                    if (timeIsLocal) {
                        // Looks one character ahead for the 'P' of "%ZP". If something else stands
                        // there, useCurrentFormatChar stops the step below from skipping it, and
                        // the next round handles it.
                        ++itr;
                        if (itr != m_format.end() && *itr == L'P') {
                            SkipSpace(sitr, streamEnd);
                            while (sitr != streamEnd && !IsSpace(*sitr)) {
                                tz += *sitr;
                                ++sitr;
                            }
                        } else {
                            useCurrentFormatChar = true;
                        }
                    } else {
                        // %Z takes nothing here. In "%ZP" the 'P' is then met as a plain
                        // character, and the flag lets it pass without taking text.
                        useCurrentChar = true;
                    }
                }
            } else {
                ++sitr; // "%%" matches one character
            }
            if (useCurrentFormatChar)
                useCurrentFormatChar = false;
            else if (itr != m_format.end())
                ++itr;
        } else {
            // Plain format characters match by position and are not compared, so a '-' in the
            // format also accepts a '/' in the text.
            ++itr;
            if (useCurrentChar)
                useCurrentChar = false;
            else
                ++sitr;
        }
    }

    boost::gregorian::date d(boost::date_time::not_a_date_time);
    // A day of the year wins over month and day: 60 in 2024 is 1 January plus 59 days, 29
    // February.
    if (f.dayOfYear > 0)
        d = boost::gregorian::date(static_cast<unsigned short>(f.year), 1, 1) +
            boost::gregorian::date_duration(f.dayOfYear - 1);
    else
        d = boost::gregorian::date(f.year, f.month, f.day);
    // The fraction is passed as a count of ticks, so the number of fraction digits has to fit the
    // resolution of time_duration. The default of 6 fits microseconds.
    t = ptime(d, time_duration(f.hour, f.minute, f.second, f.frac));
    return sitr;
}

std::wistream& read_ptime(std::wistream& is, boost::posix_time::ptime& t)
{
    boost::io::ios_flags_saver flags(is);
    // With false the sentry skips leading white space. A stream that is already bad comes back at
    // once with t unchanged.
    const std::wistream::sentry guard(is, false);
    if (!guard)
        return is;
    try {
        std::istreambuf_iterator<wchar_t> sit(is);
        std::istreambuf_iterator<wchar_t> end;
        if (std::has_facet<time_input_facet>(is.getloc())) {
            std::use_facet<time_input_facet>(is.getloc()).get(sit, end, is, t);
        } else {
            // The locale takes ownership of the facet, since its reference count starts at 0. The
            // stream keeps that locale, so f stays valid for the call below and later reads find
            // it by has_facet.
            auto* f = new time_input_facet(time_input_facet::default_time_input_format);
            is.imbue(std::locale(is.getloc(), f));
            f->get(sit, end, is, t);
        }
    } catch (...) {
        // setstate throws its own failure when the mask has the fail bit. That one is swallowed,
        // so that the throw below passes on the parse error with its more precise text.
        if (is.exceptions() & std::ios_base::failbit) {
            try {
                is.setstate(std::ios_base::failbit);
            } catch (const std::ios_base::failure&) {
            }
            throw;
        }
        is.setstate(std::ios_base::failbit);
    }
    return is;
}
} // namespace DvTimeUtl
