#include "utl/json_parser.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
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
// Whether the magnitude of the decimal number text (sign, digits, optional
// fraction and exponent) exceeds 2^63, decided on the digits, not on a
// rounded value.
bool MagnitudeAboveTwoTo63(const char* first, const char* last)
{
    if (first != last && (*first == '-' || *first == '+'))
        ++first;
    std::string digits;
    long long nPoint = 0; // digits before the decimal point, leading zeros dropped
    bool bFraction = false;
    const char* p = first;
    for (; p != last && *p != 'e' && *p != 'E'; ++p) {
        if (*p == '.') {
            bFraction = true;
            continue;
        }
        if (digits.empty() && *p == '0') {
            if (bFraction)
                --nPoint;
            continue;
        }
        digits.push_back(*p);
        if (!bFraction)
            ++nPoint;
    }
    long long nExponent = 0;
    if (p != last) {
        ++p;
        bool bNegative = false;
        if (p != last && (*p == '-' || *p == '+'))
            bNegative = *p++ == '-';
        for (; p != last; ++p)
            if (nExponent < 1000000000)
                nExponent = nExponent * 10 + (*p - '0');
        if (bNegative)
            nExponent = -nExponent;
    }
    while (!digits.empty() && digits.back() == '0')
        digits.pop_back();
    if (digits.empty())
        return false;
    // Never destroyed: calls made while the process exits use it.
    static const std::string& kLimit = *new std::string("9223372036854775808"); // 2^63: 0.922... x 10^19
    const long long nMagnitude = nPoint + nExponent;
    if (nMagnitude != 19)
        return nMagnitude > 19;
    std::string head = digits.substr(0, kLimit.size());
    head.resize(kLimit.size(), '0');
    if (head != kLimit)
        return head > kLimit;
    return digits.size() > kLimit.size();
}
} // namespace

bool json_parser::convert_number(const std::string& number, std::int64_t& integer, double& value)
{
    // An integer written without fraction or exponent that fits 64 bits is
    // kept exactly. Any other number is rounded correctly to the nearest
    // double in the "C" locale; the kind then follows that value, so an
    // integral double in the 64-bit range (1.0, 1e2, 1e-400) is an integer.
    const char* const first = number.c_str();
    const char* const last = first + number.size();
    if (number.find_first_of(".eE") == std::string::npos) {
        const auto [end, error] = std::from_chars(first, last, integer);
        if (error == std::errc() && end == last)
            return true;
    }
    value = strtod_l(first, nullptr, json_detail::c_locale());
    // A text just beyond -2^63 rounds to -2^63: the range is tested on the
    // text itself there, so that such a number stays a float.
    if (std::isfinite(value) && value >= -0x1p63 && value < 0x1p63 && std::trunc(value) == value &&
        !(value == -0x1p63 && MagnitudeAboveTwoTo63(first, last))) {
        integer = static_cast<std::int64_t>(value);
        return true;
    }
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
