// Wildcard patterns: * for any run of characters, ? for any one code unit;
// $ + . [ ^ | match themselves. A backslash makes the next * or ? literal;
// before any other character it is copied into the POSIX basic expression,
// where the pair keeps its meaning (a doubled backslash is one literal
// backslash, \( opens a group), so such a pattern may not compile and then
// throws boost::regex_error. A trailing unpaired backslash is dropped.
#pragma once

#include <boost/regex.hpp>

#include "utl/basic_c_str.h"

namespace DvStdString
{
boost::regex CreateWildCardRegEx(const basic_c_str<char>& pattern);
boost::regex CreateWildCardRegExNoCase(const basic_c_str<char>& pattern);
boost::wregex CreateWildCardRegEx(const basic_c_str<wchar_t>& pattern);
boost::wregex CreateWildCardRegExNoCase(const basic_c_str<wchar_t>& pattern);

namespace detail
{
// The POSIX basic expression for pattern; a null or empty pattern gives "^$".
template <class CharT>
std::basic_string<CharT> WildCardToRegExText(const basic_c_str<CharT>& pattern);

template <class CharT>
boost::basic_regex<CharT> CreateWildCardRegEx(const basic_c_str<CharT>& pattern, bool caseSensitive);
} // namespace detail
} // namespace DvStdString

namespace DvString
{
// Whether the whole text matches the pattern (pattern first, text second).
bool WildCardCompare(const basic_c_str<char>& pattern, const basic_c_str<char>& text, bool caseSensitive);
bool WildCardCompare(const basic_c_str<wchar_t>& pattern, const basic_c_str<wchar_t>& text, bool caseSensitive);
} // namespace DvString
