// A non-owning view of a NUL-terminated narrow or wide string, made from a C
// string (which may be null) or a std::basic_string. The viewed text must
// outlive the view.
#pragma once

#include <cstddef>
#include <cwchar>
#include <string>

template <class CharT>
class basic_c_str
{
public:
    basic_c_str() = default;
    basic_c_str(const CharT* s) : mp(s) {}
    basic_c_str(const std::basic_string<CharT>& s) : mp(s.c_str()) {}

    // The viewed text; may be null.
    const CharT* c_str() const noexcept { return mp; }
    bool is_null() const noexcept { return mp == nullptr; }
    // True for a null pointer and for an empty text.
    bool empty() const noexcept { return mp == nullptr || *mp == CharT(0); }
    size_t size() const noexcept { return mp ? std::char_traits<CharT>::length(mp) : 0; }
    std::basic_string<CharT> str() const { return mp ? std::basic_string<CharT>(mp) : std::basic_string<CharT>(); }

private:
    const CharT* mp = nullptr;
};

using c_str = basic_c_str<char>;
using wc_str = basic_c_str<wchar_t>;
