#include "utl/json_parser.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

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

bool json_parser::convert_number(const std::string& number, std::int64_t& integer, double& value)
{
    // An integer written without fraction or exponent that fits 64 bits is
    // kept exactly. Any other number is rounded correctly to the nearest
    // double in the "C" locale; the kind then follows that value, so an
    // integral double in the 64-bit range (1.0, 1e2, 1e-400) is an integer.
    const char* const first = number.c_str();
    const char* const last = first + number.size();
    if (number.find_first_of(".eE") == std::string::npos)
    {
        const auto [end, error] = std::from_chars(first, last, integer);
        if (error == std::errc() && end == last)
            return true;
    }
    value = strtod_l(first, nullptr, json_detail::c_locale());
    if (std::isfinite(value) && value >= -0x1p63 && value < 0x1p63 && std::trunc(value) == value)
    {
        integer = static_cast<std::int64_t>(value);
        return true;
    }
    return false;
}

void json_parser::append_utf8(std::string& text, unsigned code_point)
{
    if (code_point <= 0x7F)
        text.push_back(static_cast<char>(code_point));
    else if (code_point <= 0x7FF)
    {
        text.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
        text.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    }
    else if (code_point <= 0xFFFF)
    {
        text.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
        text.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    }
    else
    {
        text.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
        text.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    }
}
