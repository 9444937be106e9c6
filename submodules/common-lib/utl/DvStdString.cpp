#include "utl/DvStdString.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <libintl.h>

#include <boost/format.hpp>
#include <boost/locale/collator.hpp>
#include <boost/locale/conversion.hpp>

#include "utl/Locales.h"
#include "utl/Utf8Decode.h"

namespace DvStdString
{
// ---- Byte-wise operations -------------------------------------------------

namespace
{
// a - b clamped to the int range.
int LengthDifference(size_t a, size_t b)
{
    const long long d = static_cast<long long>(a) - static_cast<long long>(b);
    return static_cast<int>(std::clamp<long long>(d, INT_MIN, INT_MAX));
}
} // namespace

int Compare(const std::string& a, const std::string& b)
{
    const size_t n = std::min(a.size(), b.size());
    if (n > 0) {
        const int r = std::memcmp(a.data(), b.data(), n);
        if (r != 0)
            return r;
    }
    return LengthDifference(a.size(), b.size());
}

size_t ComputeCompareHash(const std::string& s)
{
    if (s.empty())
        return 0;
    uint32_t h = static_cast<unsigned char>(s[0]);
    for (size_t i = 1; i < s.size(); ++i) {
        h = (h << 4) + static_cast<unsigned char>(s[i]);
        const uint32_t g = h & 0xF0000000u;
        if (g != 0)
            h = (h & 0x0FFFFFFFu) ^ (g >> 24);
    }
    return h;
}

bool Contains(const std::string& s, const std::string& t)
{
    return s.find(t) != std::string::npos;
}

bool StartsWith(const std::string& s, const std::string& t)
{
    return t.size() <= s.size() && s.compare(0, t.size(), t) == 0;
}

bool EndsWith(const std::string& s, const std::string& t)
{
    return t.size() <= s.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

namespace
{
bool IsValidUTF8Range(const unsigned char* p, const unsigned char* end)
{
    uint32_t cp = 0;
    while (p < end) {
        if (!detail::DecodeUtf8(p, end, cp))
            return false;
    }
    return true;
}
} // namespace

bool IsValidUTF8(const std::string& s)
{
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    return IsValidUTF8Range(p, p + s.size());
}

bool IsValidUTF8(const char* s)
{
    if (s == nullptr)
        return true;
    const auto* p = reinterpret_cast<const unsigned char*>(s);
    return IsValidUTF8Range(p, p + std::strlen(s));
}

const std::string& Empty()
{
    // Never destroyed: calls made while the process exits use it.
    static const std::string& sEmpty = *new std::string();
    return sEmpty;
}

// ---- Locale-dependent operations ----------------------------------------------

namespace
{
// loc when it carries facet F, else the invariant locale.
template <class F>
const std::locale& WithFacet(const std::locale& loc)
{
    return std::has_facet<F>(loc) ? loc : Locales::GetInvariantLocale();
}

const std::locale& ConvLocale(const std::locale& loc)
{
    return WithFacet<boost::locale::converter<char>>(loc);
}

const boost::locale::collator<char>& Collator(const std::locale& loc)
{
    return std::use_facet<boost::locale::collator<char>>(WithFacet<boost::locale::collator<char>>(loc));
}

using Level = boost::locale::collator_base::level_type;
} // namespace

namespace
{
bool IsAscii(const std::string& s)
{
    for (const char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

char AsciiFold(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
} // namespace

std::string ToFoldCase(const std::string& s, const std::locale& loc)
{
    // Unicode case folding maps A-Z to a-z and leaves every other ASCII
    // character alone: pure ASCII text needs no trip through the converter.
    if (IsAscii(s)) {
        std::string out(s);
        for (char& c : out)
            c = AsciiFold(c);
        return out;
    }
    return boost::locale::fold_case(s, ConvLocale(loc));
}

std::string ToUpperCase(const std::string& s, const std::locale& loc)
{
    return boost::locale::to_upper(s, ConvLocale(loc));
}

std::string ToLowerCase(const std::string& s, const std::locale& loc)
{
    return boost::locale::to_lower(s, ConvLocale(loc));
}

std::string Normalize(const std::string& s, const std::locale& loc)
{
    return boost::locale::normalize(s, boost::locale::norm_nfc, ConvLocale(loc));
}

std::string GetCompareNoCaseTransform(const std::string& s, const std::locale& loc)
{
    return ToFoldCase(s, loc);
}

int CompareNoCase(const std::string& a, const std::string& b, const std::locale& loc)
{
    if (IsAscii(a) && IsAscii(b)) {
        const size_t n = std::min(a.size(), b.size());
        for (size_t i = 0; i < n; ++i) {
            const auto ca = static_cast<unsigned char>(AsciiFold(a[i]));
            const auto cb = static_cast<unsigned char>(AsciiFold(b[i]));
            if (ca != cb)
                return ca < cb ? -1 : 1;
        }
        return LengthDifference(a.size(), b.size());
    }
    return Compare(ToFoldCase(a, loc), ToFoldCase(b, loc));
}

size_t ComputeCompareNoCaseHash(const std::string& s, const std::locale& loc)
{
    return ComputeCompareHash(ToFoldCase(s, loc));
}

bool ContainsNoCase(const std::string& s, const std::string& t, const std::locale& loc)
{
    return Contains(ToFoldCase(s, loc), ToFoldCase(t, loc));
}

bool StartsWithNoCase(const std::string& s, const std::string& t, const std::locale& loc)
{
    return StartsWith(ToFoldCase(s, loc), ToFoldCase(t, loc));
}

bool EndsWithNoCase(const std::string& s, const std::string& t, const std::locale& loc)
{
    return EndsWith(ToFoldCase(s, loc), ToFoldCase(t, loc));
}

int Collate(const std::string& a, const std::string& b, const std::locale& loc)
{
    return Collator(loc).compare(Level::quaternary, a, b);
}

int CollateNoCase(const std::string& a, const std::string& b, const std::locale& loc)
{
    return Collator(loc).compare(Level::secondary, a, b);
}

std::string GetCollateTransform(const std::string& s, const std::locale& loc)
{
    return Collator(loc).transform(Level::quaternary, s);
}

std::string GetCollateNoCaseTransform(const std::string& s, const std::locale& loc)
{
    return Collator(loc).transform(Level::secondary, s);
}

long ComputeCollateHash(const std::string& s, const std::locale& loc)
{
    return Collator(loc).hash(Level::quaternary, s.data(), s.data() + s.size());
}

long ComputeCollateNoCaseHash(const std::string& s, const std::locale& loc)
{
    return Collator(loc).hash(Level::secondary, s.data(), s.data() + s.size());
}

// ---- Numeric-aware comparison -----------------------------------------------

namespace detail
{
namespace
{
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Compares the digit runs at a and b by value; advances both past their runs
// when they are equal.
int CompareDigitRuns(const char*& a, const char*& b)
{
    int za = 0;
    int zb = 0;
    while (*a == '0') {
        ++a;
        ++za;
    }
    while (*b == '0') {
        ++b;
        ++zb;
    }
    while (IsDigit(*a) && *a == *b) {
        ++a;
        ++b;
    }
    const bool da = IsDigit(*a);
    const bool db = IsDigit(*b);
    if (da != db)
        return da ? 1 : -1;
    if (da) {
        const int firstDiff = *a > *b ? 1 : -1;
        size_t ra = 0;
        size_t rb = 0;
        while (IsDigit(a[ra]))
            ++ra;
        while (IsDigit(b[rb]))
            ++rb;
        if (ra != rb)
            return ra > rb ? 1 : -1;
        return firstDiff;
    }
    if (za != zb)
        return za > zb ? 1 : -1;
    return 0;
}
} // namespace

int CompareNumber(const char* a, const char* b, const char* aEnd, const char* bEnd, const std::locale& loc,
                  bool caseSensitive)
{
    for (;;) {
        if (*a == '\0')
            return *b == '\0' ? 0 : -1;
        if (*b == '\0')
            return 1;
        if (IsDigit(*a) && IsDigit(*b)) {
            const int r = CompareDigitRuns(a, b);
            if (r != 0)
                return r;
            continue;
        }
        const auto ca = next_grapheme_cluster<char>(a, aEnd);
        const auto cb = next_grapheme_cluster<char>(b, bEnd);
        std::string sa(ca.first, ca.second);
        std::string sb(cb.first, cb.second);
        a = ca.second;
        b = cb.second;
        if (!caseSensitive) {
            const std::locale& use = ConvLocale(loc);
            sa = boost::locale::fold_case(sa, use);
            sb = boost::locale::fold_case(sb, use);
        }
        const int r = DvStdString::Compare(sa, sb);
        if (r != 0)
            return r;
    }
}
} // namespace detail

int CompareNumber(const std::string& a, const std::string& b, const std::locale& loc)
{
    return detail::CompareNumber(a.c_str(), b.c_str(), a.data() + a.size(), b.data() + b.size(), loc, true);
}

int CompareNumberNoCase(const std::string& a, const std::string& b, const std::locale& loc)
{
    return detail::CompareNumber(a.c_str(), b.c_str(), a.data() + a.size(), b.data() + b.size(), loc, false);
}

// ---- Splitting, joining and list formatting ------------------------------------

namespace
{
// The part of s before pos; s keeps the part after the separator at pos, or
// becomes empty when pos is npos.
std::string SplitAt(std::string& s, size_t pos)
{
    if (pos == std::string::npos) {
        std::string all;
        all.swap(s);
        return all;
    }
    std::string head = s.substr(0, pos);
    s.erase(0, pos + 1);
    return head;
}
} // namespace

std::string SplitString(std::string& s, char sep)
{
    return SplitAt(s, s.find(sep));
}

std::string SplitString(std::string& s, const char* seps)
{
    return SplitAt(s, (seps == nullptr || *seps == '\0') ? std::string::npos : s.find_first_of(seps));
}

namespace
{
boost::string_ref SplitRefAt(boost::string_ref& s, size_t pos)
{
    if (pos == boost::string_ref::npos) {
        const boost::string_ref all = s;
        s = boost::string_ref(s.data() + s.size(), 0);
        return all;
    }
    const boost::string_ref head = s.substr(0, pos);
    s.remove_prefix(pos + 1);
    return head;
}
} // namespace

boost::string_ref SplitString(boost::string_ref& s, char sep)
{
    return SplitRefAt(s, s.find(sep));
}

boost::string_ref SplitString(boost::string_ref& s, const char* seps)
{
    size_t pos = boost::string_ref::npos;
    if (seps != nullptr && *seps != '\0') {
        for (size_t i = 0; i < s.size() && pos == boost::string_ref::npos; ++i) {
            if (s[i] != '\0' && std::strchr(seps, s[i]) != nullptr)
                pos = i;
        }
    }
    return SplitRefAt(s, pos);
}

std::vector<std::string> Split(const std::string& s, const std::string& sep)
{
    std::vector<std::string> pieces;
    if (sep.empty()) {
        pieces.push_back(s);
        return pieces;
    }
    size_t start = 0;
    for (size_t pos = s.find(sep); pos != std::string::npos; pos = s.find(sep, start)) {
        pieces.push_back(s.substr(start, pos - start));
        start = pos + sep.size();
    }
    pieces.push_back(s.substr(start));
    return pieces;
}

std::string Tokenize(const std::string& s, const char* delimiters, int& pos)
{
    if (pos < 0)
        return std::string();
    const char* delims = delimiters ? delimiters : "";
    const size_t begin = s.find_first_not_of(delims, static_cast<size_t>(pos));
    if (begin == std::string::npos) {
        pos = -1;
        return std::string();
    }
    const size_t stop = s.find_first_of(delims, begin);
    if (stop == std::string::npos) {
        pos = -1;
        return s.substr(begin);
    }
    pos = stop + 1 < s.size() && stop + 1 <= static_cast<size_t>(INT_MAX) ? static_cast<int>(stop + 1) : -1;
    return s.substr(begin, stop - begin);
}

int Replace(std::string& s, const char* from, const char* to)
{
    if (from == nullptr || *from == '\0')
        return 0;
    const size_t fromLen = std::strlen(from);
    const std::string replacement = to ? to : "";
    int count = 0;
    for (size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + replacement.size())) {
        s.replace(pos, fromLen, replacement);
        ++count;
    }
    return count;
}

std::string Join(const std::vector<std::string>& items, const std::string& sep)
{
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            out += sep;
        out += items[i];
    }
    return out;
}

std::string FillOrdinal(std::string text, int n)
{
    const int h = n % 100;
    const char* suffix = (h >= 11 && h <= 13) ? "th"
                         : n % 10 == 1        ? "st"
                         : n % 10 == 2        ? "nd"
                         : n % 10 == 3        ? "rd"
                                              : "th";
    const std::string key = "{1,ordinal}";
    const auto at = text.find(key);
    if (at != std::string::npos)
        text.replace(at, key.size(), std::to_string(n) + suffix);
    return text;
}

std::string FormatStringVector(const std::vector<std::string>& items, const char* sep, const char* lastSep,
                               int maxCount, const char* moreFormat)
{
    const size_t n = items.size();
    if (n == 0)
        return std::string();
    const std::string strSep = sep ? sep : ", ";
    const size_t m = maxCount == -1 ? n : static_cast<size_t>(std::max(maxCount, 1));
    std::string out;
    if (m >= n) {
        const std::string strLast = lastSep ? lastSep : ::gettext(" and ");
        for (size_t i = 0; i < n; ++i) {
            if (i > 0)
                out += i + 1 == n ? strLast : strSep;
            out += items[i];
        }
        return out;
    }
    for (size_t i = 0; i < m; ++i) {
        if (i > 0)
            out += strSep;
        out += items[i];
    }
    if (moreFormat != nullptr) {
        boost::format f(moreFormat);
        f.exceptions(boost::io::all_error_bits ^ boost::io::too_many_args_bit);
        out += (f % static_cast<int>(n - m)).str();
    } else {
        out += strSep + "...";
    }
    return out;
}

std::string FormatStringVector(const std::vector<std::string>& items, const std::string& sep,
                               const std::string& lastSep, int maxCount, const std::string& moreFormat)
{
    return FormatStringVector(items, sep.c_str(), lastSep.c_str(), maxCount,
                              moreFormat.empty() ? nullptr : moreFormat.c_str());
}

std::ostream& operator<<(std::ostream& os, const StringVectorFormatter& f)
{
    return os << FormatStringVector(f.Strings(), ", ", " and ", -1, nullptr);
}
} // namespace DvStdString
