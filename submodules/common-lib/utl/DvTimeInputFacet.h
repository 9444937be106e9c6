// Input facet for reading a ptime from wide text by a strftime-style format.
// It behaves as the Boost.DateTime time input facet except that %e takes one
// or two digits, %k reads a one- or two-digit hour, %f and %F read fraction
// digits with or without a point before them, and fractions are read to a
// chosen number of digits.
#pragma once

#include <cstdint>
#include <istream>
#include <locale>
#include <string>

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/date_time/date_facet.hpp>

namespace DvTimeUtl
{
class time_input_facet : public boost::date_time::date_input_facet<boost::gregorian::date, wchar_t>
{
public:
    using base_type = boost::date_time::date_input_facet<boost::gregorian::date, wchar_t>;
    using InItrT = std::istreambuf_iterator<wchar_t>;
    using string_type = std::wstring;
    using char_type = wchar_t;
    using match_results = special_values_parser_type::match_results;

    static std::locale::id id;
    // The published facet's formats.
    static const wchar_t* default_time_input_format;          // "%Y-%b-%d %H:%M:%S%F %ZP"
    static const wchar_t* default_time_duration_format;       // "%O:%M:%S%F"
    static const wchar_t* iso_time_format_specifier;          // "%Y%m%dT%H%M%S%F%q"
    static const wchar_t* iso_time_format_extended_specifier; // "%Y-%m-%d %H:%M:%S%F%Q"

    // Names of the classic locale.
    explicit time_input_facet(const string_type& format, uint16_t fracDigits = 6, size_t refs = 0);
    // Names from the given date parser (built from a locale).
    time_input_facet(const string_type& format, const format_date_parser_type& dateParser,
                     const special_values_parser_type& svParser, const period_parser_type& perParser,
                     const date_gen_parser_type& dateGenParser, uint16_t fracDigits, size_t refs = 0);

    using base_type::get;
    InItrT get(InItrT& sitr, InItrT& streamEnd, std::ios_base& ios, boost::posix_time::ptime& t) const;
    InItrT get(InItrT& sitr, InItrT& streamEnd, std::ios_base& ios, boost::posix_time::ptime& t, string_type& tz,
               bool timeIsLocal) const;

    void set_iso_format() override;
    void set_iso_extended_format() override;
    void time_duration_format(const wchar_t* format) { m_time_duration_format = format; }

    // Reads consecutive digits as a fraction of m_frac_digits digits.
    void parse_frac_type(InItrT& sitr, InItrT& streamEnd, long& frac) const;

    InItrT check_special_value(InItrT& sitr, InItrT& streamEnd, boost::posix_time::ptime& t,
                               wchar_t sign = L'\0') const;

    uint16_t frac_digits() const { return m_frac_digits; }

private:
    // What the fields of the format read so far give (the start of the year
    // 1400, midnight, where nothing was read).
    struct fields;
    // One date field (%Y %y %B %b %m %a %A %w %j %d %e); true when a
    // special-value word stands in its place (t holds it then).
    bool get_date_field(wchar_t spec, InItrT& sitr, InItrT& streamEnd, fields& f, boost::posix_time::ptime& t,
                        bool& useCurrentChar) const;
    // One time field (%H %k %M %s %S %f %F); the same answer.
    bool get_time_field(wchar_t spec, InItrT& sitr, InItrT& streamEnd, fields& f, boost::posix_time::ptime& t,
                        wchar_t sign, bool& useCurrentChar) const;
    // An optional point and then fraction digits (none leaves 0).
    void read_fraction(InItrT& sitr, InItrT& streamEnd, fields& f, bool& useCurrentChar) const;

    string_type m_time_duration_format;
    uint16_t m_frac_digits;
};

// Reads a ptime from is through the stream's DvTimeUtl::time_input_facet (one
// with the default input format is added when the stream has none). Errors
// set the fail bit; they are rethrown when the stream's exception mask asks.
std::wistream& read_ptime(std::wistream& is, boost::posix_time::ptime& t);
} // namespace DvTimeUtl
