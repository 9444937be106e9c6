#include "utl/DvStdString.h"

#include <algorithm>
#include <climits>

#include <boost/locale/conversion.hpp>

#include "utl/Locales.h"

namespace DvStdString
{
int Compare(const std::string& a, const std::string& b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const auto ca = static_cast<unsigned char>(a[i]);
        const auto cb = static_cast<unsigned char>(b[i]);
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    const long long d = static_cast<long long>(a.size()) - static_cast<long long>(b.size());
    if (d > INT_MAX)
        return INT_MAX;
    if (d < INT_MIN)
        return INT_MIN;
    return static_cast<int>(d);
}

namespace
{
std::string Fold(const std::string& s, const std::locale& loc)
{
    using Conv = boost::locale::converter<char>;
    const std::locale& use = std::has_facet<Conv>(loc) ? loc : Locales::GetInvariantLocale();
    return boost::locale::fold_case(s, use);
}
} // namespace

int CompareNoCase(const std::string& a, const std::string& b, const std::locale& loc)
{
    return Compare(Fold(a, loc), Fold(b, loc));
}

std::string FormatStringVector(const std::vector<std::string>& vec, const std::string& strSep,
                               const std::string& strLastSep, int iMaxShown,
                               const std::string& strMoreFormat)
{
    std::string out;
    const size_t n = vec.size();
    const bool bCut = iMaxShown >= 0 && n > static_cast<size_t>(iMaxShown);
    const size_t shown = bCut ? static_cast<size_t>(iMaxShown) : n;
    for (size_t i = 0; i < shown; ++i) {
        if (i > 0)
            out += (!bCut && i + 1 == n) ? strLastSep : strSep;
        out += vec[i];
    }
    if (bCut && !strMoreFormat.empty()) {
        std::string more = strMoreFormat;
        const auto pos = more.find("%1%");
        if (pos != std::string::npos)
            more.replace(pos, 3, std::to_string(n - shown));
        out += more;
    }
    return out;
}

std::ostream& operator<<(std::ostream& os, const StringVectorFormatter& f)
{
    return os << FormatStringVector(f.Strings(), ", ", " and ");
}
} // namespace DvStdString
