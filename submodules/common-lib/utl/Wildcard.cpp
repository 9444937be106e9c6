#include "utl/Wildcard.h"

namespace DvStdString
{
namespace detail
{
template <class CharT>
std::basic_string<CharT> WildCardToRegExText(const basic_c_str<CharT>& pattern)
{
    std::basic_string<CharT> expr;
    if (pattern.empty()) {
        for (const char c : {'^', '$'})
            expr += static_cast<CharT>(c);
        return expr;
    }
    const CharT backslash = static_cast<CharT>('\\');
    bool escaped = false;
    for (const CharT* p = pattern.c_str(); *p; ++p) {
        const CharT c = *p;
        switch (c) {
        case '*':
        case '?':
            // After a backslash (already copied) the character is literal.
            if (escaped)
                expr += c;
            else if (c == static_cast<CharT>('*'))
                expr += {static_cast<CharT>('.'), static_cast<CharT>('*')};
            else
                expr += static_cast<CharT>('.');
            escaped = false;
            break;
        case '$':
        case '+':
        case '.':
        case '[':
        case '^':
        case '|':
            expr += backslash;
            expr += c;
            escaped = false;
            break;
        default:
            // Copied as is: a backslash sequence keeps its meaning in the
            // basic expression; a doubled backslash is one literal backslash.
            expr += c;
            escaped = c == backslash && !escaped;
            break;
        }
    }
    // An unpaired backslash at the end is dropped.
    if (escaped)
        expr.pop_back();
    return expr;
}

template <class CharT>
boost::basic_regex<CharT> CreateWildCardRegEx(const basic_c_str<CharT>& pattern, bool caseSensitive)
{
    boost::regex_constants::syntax_option_type flags = boost::regex_constants::basic;
    if (!caseSensitive && !pattern.empty())
        flags |= boost::regex_constants::icase;
    return boost::basic_regex<CharT>(WildCardToRegExText(pattern), flags);
}

template std::string WildCardToRegExText<char>(const basic_c_str<char>&);
template std::wstring WildCardToRegExText<wchar_t>(const basic_c_str<wchar_t>&);
template boost::regex CreateWildCardRegEx<char>(const basic_c_str<char>&, bool);
template boost::wregex CreateWildCardRegEx<wchar_t>(const basic_c_str<wchar_t>&, bool);
} // namespace detail

boost::regex CreateWildCardRegEx(const basic_c_str<char>& pattern)
{
    return detail::CreateWildCardRegEx(pattern, true);
}

boost::regex CreateWildCardRegExNoCase(const basic_c_str<char>& pattern)
{
    return detail::CreateWildCardRegEx(pattern, false);
}

boost::wregex CreateWildCardRegEx(const basic_c_str<wchar_t>& pattern)
{
    return detail::CreateWildCardRegEx(pattern, true);
}

boost::wregex CreateWildCardRegExNoCase(const basic_c_str<wchar_t>& pattern)
{
    return detail::CreateWildCardRegEx(pattern, false);
}
} // namespace DvStdString

namespace DvString
{
namespace
{
template <class CharT>
bool Match(const basic_c_str<CharT>& pattern, const basic_c_str<CharT>& text, bool caseSensitive)
{
    const boost::basic_regex<CharT> re = DvStdString::detail::CreateWildCardRegEx(pattern, caseSensitive);
    const std::basic_string<CharT> s = text.str();
    return boost::regex_match(s, re);
}
} // namespace

bool WildCardCompare(const basic_c_str<char>& pattern, const basic_c_str<char>& text, bool caseSensitive)
{
    return Match(pattern, text, caseSensitive);
}

bool WildCardCompare(const basic_c_str<wchar_t>& pattern, const basic_c_str<wchar_t>& text, bool caseSensitive)
{
    return Match(pattern, text, caseSensitive);
}
} // namespace DvString
