#include "utl/json_parser.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "utl/json_detail.h"

json_value json_parse(const char* text)
{
    DV_PRECONDITION(text != nullptr);
    json_value result;
    {
        json_builder builder(result);
        const char* iter = text;
        json_parser::skip_space(iter);
        json_parser::parse_value(iter, builder);
        json_parser::skip_space(iter);
        if (*iter != '\0')
            throw json_parse_exception("expected end");
    }
    return result;
}

namespace
{
// A number text of the grammar taken apart: sign, the digits before and
// after the decimal point, and the exponent (saturating: an exponent of
// more digits than an int holds makes the power of ten 0 or infinite
// either way).
struct NumberParts
{
    bool bNegative = false;
    std::string strInteger;
    std::string strFraction;
    long long nExponent = 0;
};

NumberParts Split(const char* p, const char* last)
{
    NumberParts parts;
    const auto isDigit = [&] { return p != last && *p >= '0' && *p <= '9'; };
    parts.bNegative = p != last && *p == '-';
    if (parts.bNegative)
        ++p;
    for (; isDigit(); ++p)
        parts.strInteger.push_back(*p);
    if (p != last && *p == '.')
        for (++p; isDigit(); ++p)
            parts.strFraction.push_back(*p);
    if (p != last && (*p == 'e' || *p == 'E')) {
        ++p;
        bool bNegativeExponent = false;
        if (p != last && (*p == '-' || *p == '+'))
            bNegativeExponent = *p++ == '-';
        for (; isDigit(); ++p)
            if (parts.nExponent < 100000000)
                parts.nExponent = parts.nExponent * 10 + (*p - '0');
        if (bNegativeExponent)
            parts.nExponent = -parts.nExponent;
    }
    return parts;
}

// The reading of the number in extended precision, digit by digit: the
// integer digits accumulated, the fraction digits added as multiples of
// successive powers of the double nearest 0.1, the whole multiplied by the
// double power of ten of the exponent, the sign applied last. Only the kind
// of the number is taken from it: its value is the text's, correctly rounded
// (the digit-by-digit sum reads 0.3 as 0.30000000000000004).
long double DigitByDigitValue(const NumberParts& parts)
{
    static_assert(std::numeric_limits<long double>::digits >= 64,
                  "the kind of a JSON number is decided in a type with a 64-bit significand");
    long double v = 0.0L;
    for (const char c : parts.strInteger)
        v = v * 10 + (c - '0');
    if (!parts.strFraction.empty()) {
        const long double tenth = 0.1;
        long double w = tenth;
        long double f = 0.0L;
        for (const char c : parts.strFraction) {
            f = f + (c - '0') * w;
            w = w * tenth;
        }
        v = v + f;
    }
    if (parts.nExponent != 0)
        v = v * static_cast<long double>(std::pow(10.0, static_cast<double>(parts.nExponent)));
    return parts.bNegative ? -v : v;
}

// The integer nearest the exact value of the number (ties to even), decided
// on its digits; false when it lies outside the signed 64-bit range.
bool NearestInteger(const NumberParts& parts, std::int64_t& rInteger)
{
    const std::string digits = parts.strInteger + parts.strFraction;
    // Digits of the integer part: the first nInteger of the digits, padded
    // with zeros. Beyond 2^64 the number is out of range whatever follows.
    const long long nInteger = static_cast<long long>(parts.strInteger.size()) + parts.nExponent;
    const long long nDigits = static_cast<long long>(digits.size());
    const unsigned __int128 kBeyond = static_cast<unsigned __int128>(1) << 64;
    unsigned __int128 u = 0;
    for (long long k = 0; k < nInteger; ++k) {
        if (k >= nDigits && u == 0)
            break; // zeros times ten stay zero
        u = u * 10 + static_cast<unsigned>(k < nDigits ? digits[static_cast<std::size_t>(k)] - '0' : 0);
        if (u >= kBeyond)
            return false;
    }
    // Rounding: the first digit after the integer part, and whether any
    // digit after that is not zero.
    int iFirst = 0;
    bool bMore = false;
    if (nInteger >= 0 && nInteger < nDigits) {
        iFirst = digits[static_cast<std::size_t>(nInteger)] - '0';
        for (long long k = nInteger + 1; k < nDigits && !bMore; ++k)
            bMore = digits[static_cast<std::size_t>(k)] != '0';
    }
    if (iFirst > 5 || (iFirst == 5 && (bMore || (u & 1) != 0)))
        ++u;
    const unsigned __int128 kMagnitude = static_cast<unsigned __int128>(1) << 63;
    if (parts.bNegative ? u > kMagnitude : u >= kMagnitude)
        return false;
    const auto magnitude = static_cast<std::uint64_t>(u);
    rInteger = static_cast<std::int64_t>(parts.bNegative ? 0 - magnitude : magnitude);
    return true;
}
} // namespace

bool json_parser::convert_number(const std::string& number, std::int64_t& integer, double& value)
{
    // The kind follows the digit-by-digit reading: integral and within the
    // signed 64-bit range, an integer (1.0, 1e2, 1e-400 and -0 are integers;
    // 1.5e1 and 100e-2 are floats, as the fraction's powers of 0.1 are not
    // exact). Either kind holds the text's value correctly rounded: the
    // integer nearest it (the reading can miss it by a few units near 2^63;
    // where that integer leaves the range, the number is a float), or the
    // nearest double in the "C" locale.
    const char* const first = number.c_str();
    const NumberParts parts = Split(first, first + number.size());
    const long double v = DigitByDigitValue(parts);
    if (v >= -0x1p63L && v < 0x1p63L && std::trunc(v) == v && NearestInteger(parts, integer))
        return true;
    value = strtod_l(first, nullptr, json_detail::c_locale());
    return false;
}

void json_parser::append_utf8(std::string& text, unsigned code_point)
{
    if (code_point <= 0x7F)
        text.push_back(static_cast<char>(code_point));
    else if (code_point <= 0x7FF) {
        text.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
        text.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else if (code_point <= 0xFFFF) {
        text.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
        text.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else {
        text.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
        text.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    }
}
