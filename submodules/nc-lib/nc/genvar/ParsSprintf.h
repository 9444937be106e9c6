// Column names of formula results: printf-style patterns (%s, %i, %g, %%)
// formatted in the classic locale, so that a name reads the same and parses
// again whatever the process locale.
#pragma once

#include <locale>
#include <string>
#include <tuple>

#include <boost/format.hpp>

template <class... Args>
void ParsSprintf(std::string& strOut, const char* szFormat, const std::tuple<Args...>& args)
{
    boost::format f(szFormat, std::locale::classic());
    std::apply([&f](const auto&... a) { ((f % a), ...); }, args);
    strOut = f.str();
}
