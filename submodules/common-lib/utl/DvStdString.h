// Free functions over UTF-8 text held in std::string.
#pragma once

#include <locale>
#include <ostream>
#include <string>
#include <vector>

#include "utl/dv3any_fwd.h"

namespace DvStdString
{
// Byte-wise comparison: the common prefix by unsigned byte values, then the
// shorter string first. Negative, 0 or positive.
int Compare(const std::string& a, const std::string& b);

// Case-insensitive comparison: both strings case-folded with the locale's
// Boost.Locale converter facet (the invariant locale's when it has none), then
// compared as Compare does.
int CompareNoCase(const std::string& a, const std::string& b, const std::locale& loc = std::locale());

struct CompareLess
{
    bool operator()(const std::string& a, const std::string& b) const { return Compare(a, b) < 0; }
};
struct CompareGreater
{
    bool operator()(const std::string& a, const std::string& b) const { return Compare(a, b) > 0; }
};
struct CompareLessNoCase
{
    std::locale mLocale;
    explicit CompareLessNoCase(const std::locale& loc = std::locale()) : mLocale(loc) {}
    bool operator()(const std::string& a, const std::string& b) const
    {
        return CompareNoCase(a, b, mLocale) < 0;
    }
};
struct CompareGreaterNoCase
{
    std::locale mLocale;
    explicit CompareGreaterNoCase(const std::locale& loc = std::locale()) : mLocale(loc) {}
    bool operator()(const std::string& a, const std::string& b) const
    {
        return CompareNoCase(a, b, mLocale) > 0;
    }
};

// Joins strings with strSep, strLastSep between the last two shown. With
// iMaxShown >= 0 and more strings than that, only the first iMaxShown are
// shown, followed by strMoreFormat with "%1%" replaced by the number left out.
std::string FormatStringVector(const std::vector<std::string>& vec, const std::string& strSep,
                               const std::string& strLastSep, int iMaxShown = -1,
                               const std::string& strMoreFormat = std::string());

// A list of strings passed as a message argument: written joined by ", " and
// " and " before the last one.
class StringVectorFormatter : public dv3::detail::NonComparable<StringVectorFormatter>
{
public:
    StringVectorFormatter() = default;
    explicit StringVectorFormatter(std::vector<std::string> vec) : mvecStrings(std::move(vec)) {}
    const std::vector<std::string>& Strings() const { return mvecStrings; }

private:
    std::vector<std::string> mvecStrings;
};

std::ostream& operator<<(std::ostream& os, const StringVectorFormatter& f);
} // namespace DvStdString
