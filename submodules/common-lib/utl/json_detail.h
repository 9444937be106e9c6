// Internals shared by the JSON writer and parser.
#pragma once

#include <locale.h>

namespace json_detail
{
// The "C" locale, created once on first use and freed at process exit.
locale_t c_locale();

// Makes the "C" locale the calling thread's locale for the guard's lifetime
// and restores the thread's previous locale afterwards, also on exceptions.
class scoped_c_locale
{
public:
    scoped_c_locale() : m_previous(uselocale(c_locale())) {}
    ~scoped_c_locale() { uselocale(m_previous); }
    scoped_c_locale(const scoped_c_locale&) = delete;
    scoped_c_locale& operator=(const scoped_c_locale&) = delete;

private:
    locale_t m_previous;
};
} // namespace json_detail
