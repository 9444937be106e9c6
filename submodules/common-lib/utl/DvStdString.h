// Free functions over UTF-8 text held in std::string: byte-wise and caseless
// comparison, case mapping, collation, hashing, UTF-8 validation, grapheme
// clusters, numeric-aware ordering, splitting, joining and list formatting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <locale>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <boost/utility/string_ref.hpp>

#include "utl/dv3any_fwd.h"

namespace DvStdString
{
// ---- Byte-wise operations -------------------------------------------------

// Byte-wise comparison: the common prefix by unsigned byte values, then the
// length difference clamped to the int range. Negative, 0 or positive.
int Compare(const std::string& a, const std::string& b);

// 32-bit ELF hash of the bytes of s (0 for the empty string).
size_t ComputeCompareHash(const std::string& s);

bool Contains(const std::string& s, const std::string& t);
bool StartsWith(const std::string& s, const std::string& t);
bool EndsWith(const std::string& s, const std::string& t);

// Well-formed UTF-8 (RFC 3629). NUL bytes count as ASCII in the std::string
// form; the C-string form stops at the first NUL.
bool IsValidUTF8(const std::string& s);
bool IsValidUTF8(const char* s);

// A process-wide empty string.
const std::string& Empty();

// ---- Locale-dependent operations ----------------------------------------------
// The Boost.Locale converter and collator facets of loc are used; a locale
// without them is served by the invariant locale.

std::string ToFoldCase(const std::string& s, const std::locale& loc = std::locale());
std::string ToUpperCase(const std::string& s, const std::locale& loc = std::locale());
std::string ToLowerCase(const std::string& s, const std::locale& loc = std::locale());
std::string Normalize(const std::string& s, const std::locale& loc = std::locale());
std::string GetCompareNoCaseTransform(const std::string& s, const std::locale& loc = std::locale());

// Case-insensitive comparison: Compare of the two case-folded strings.
int CompareNoCase(const std::string& a, const std::string& b, const std::locale& loc = std::locale());
size_t ComputeCompareNoCaseHash(const std::string& s, const std::locale& loc = std::locale());
bool ContainsNoCase(const std::string& s, const std::string& t, const std::locale& loc = std::locale());
bool StartsWithNoCase(const std::string& s, const std::string& t, const std::locale& loc = std::locale());
bool EndsWithNoCase(const std::string& s, const std::string& t, const std::locale& loc = std::locale());

// Collation at quaternary strength, and caseless at secondary strength.
int Collate(const std::string& a, const std::string& b, const std::locale& loc = std::locale());
int CollateNoCase(const std::string& a, const std::string& b, const std::locale& loc = std::locale());
std::string GetCollateTransform(const std::string& s, const std::locale& loc = std::locale());
std::string GetCollateNoCaseTransform(const std::string& s, const std::locale& loc = std::locale());
long ComputeCollateHash(const std::string& s, const std::locale& loc = std::locale());
long ComputeCollateNoCaseHash(const std::string& s, const std::locale& loc = std::locale());

// ---- Function objects ------------------------------------------------------

struct CompareLess
{
    bool operator()(const std::string& a, const std::string& b) const { return Compare(a, b) < 0; }
};
struct CompareGreater
{
    bool operator()(const std::string& a, const std::string& b) const { return Compare(a, b) > 0; }
};
struct CompareEqual
{
    bool operator()(const std::string& a, const std::string& b) const { return Compare(a, b) == 0; }
};
struct CompareHash
{
    size_t operator()(const std::string& s) const { return ComputeCompareHash(s); }
};

struct CompareLessNoCase
{
    std::locale mLocale;
    explicit CompareLessNoCase(const std::locale& loc = std::locale()) : mLocale(loc) {}
    bool operator()(const std::string& a, const std::string& b) const { return CompareNoCase(a, b, mLocale) < 0; }
};
struct CompareGreaterNoCase
{
    std::locale mLocale;
    explicit CompareGreaterNoCase(const std::locale& loc = std::locale()) : mLocale(loc) {}
    bool operator()(const std::string& a, const std::string& b) const { return CompareNoCase(a, b, mLocale) > 0; }
};
struct CompareEqualNoCase
{
    std::locale mLocale;
    explicit CompareEqualNoCase(const std::locale& loc = std::locale()) : mLocale(loc) {}
    bool operator()(const std::string& a, const std::string& b) const { return CompareNoCase(a, b, mLocale) == 0; }
};
struct CompareNoCaseHash
{
    std::locale mLocale;
    explicit CompareNoCaseHash(const std::locale& loc = std::locale()) : mLocale(loc) {}
    size_t operator()(const std::string& s) const { return ComputeCompareNoCaseHash(s, mLocale); }
};

// ---- Grapheme clusters (extended clusters of UAX #29, Unicode 6.2 rules) ----
// The locale argument is accepted for symmetry and not consulted. Invalid
// UTF-8 (or an invalid code point in wide text) within the examined part
// raises boost::locale::conv::conversion_error.

size_t GraphemeClusterCount(const std::string& text, const std::locale& loc = std::locale());
size_t GraphemeClusterCount(const std::wstring& text, const std::locale& loc = std::locale());
std::string GraphemeClusterSubString(const std::string& text, size_t start, size_t count,
                                     const std::locale& loc = std::locale());
std::wstring GraphemeClusterSubString(const std::wstring& text, size_t start, size_t count,
                                      const std::locale& loc = std::locale());

namespace detail
{
enum grapheme_cluster_break : uint32_t
{
    gcb_Other = 0x1,
    gcb_CR = 0x2,
    gcb_LF = 0x4,
    gcb_Control = 0x8,
    gcb_Extend = 0x10,
    gcb_Regional_Indicator = 0x20,
    gcb_Prepend = 0x40,
    gcb_SpacingMark = 0x80,
    gcb_L = 0x100,
    gcb_V = 0x200,
    gcb_T = 0x400,
    gcb_LV = 0x800,
    gcb_LVT = 0x1000
};

struct grapheme_cluster_properties
{
    uint32_t first;
    uint32_t value;
};

// The property table, sorted by first code point in descending order.
extern const grapheme_cluster_properties grapheme_cluster_break_data[];
extern const size_t grapheme_cluster_break_data_size;

grapheme_cluster_break get_grapheme_cluster_break(const grapheme_cluster_properties* first,
                                                  const grapheme_cluster_properties* last, uint32_t codePoint);
bool is_grapheme_boundary(grapheme_cluster_break before, grapheme_cluster_break after);

// The first cluster of [begin, end) as (begin, end of the cluster).
template <class CharT>
std::pair<const CharT*, const CharT*> next_grapheme_cluster(const CharT* begin, const CharT* end);
extern template std::pair<const char*, const char*> next_grapheme_cluster<char>(const char*, const char*);
extern template std::pair<const wchar_t*, const wchar_t*> next_grapheme_cluster<wchar_t>(const wchar_t*,
                                                                                         const wchar_t*);
} // namespace detail

// ---- Numeric-aware comparison -----------------------------------------------
// Runs of ASCII digits compare by value (more leading zeros sort later), other
// text one grapheme cluster at a time. Stops at the first NUL of either text.

int CompareNumber(const std::string& a, const std::string& b, const std::locale& loc = std::locale());
int CompareNumberNoCase(const std::string& a, const std::string& b, const std::locale& loc = std::locale());

namespace detail
{
int CompareNumber(const char* a, const char* b, const char* aEnd, const char* bEnd, const std::locale& loc,
                  bool caseSensitive);
}

struct CompareNumberLessNoCase
{
    std::locale mLocale;
    explicit CompareNumberLessNoCase(const std::locale& loc = std::locale()) : mLocale(loc) {}
    bool operator()(const std::string& a, const std::string& b) const { return CompareNumberNoCase(a, b, mLocale) < 0; }
};

// ---- Splitting, joining and list formatting ------------------------------------

// Returns the part of s before the first separator; s keeps the part after it
// (or becomes empty when there is no separator).
std::string SplitString(std::string& s, char sep);
std::string SplitString(std::string& s, const char* seps);
boost::string_ref SplitString(boost::string_ref& s, char sep);
boost::string_ref SplitString(boost::string_ref& s, const char* seps);

// All pieces of s between occurrences of sep, empty pieces included. An empty
// sep gives s itself as the only piece.
std::vector<std::string> Split(const std::string& s, const std::string& sep);

// The next token at or after pos; pos is 0 to start and -1 when exhausted.
std::string Tokenize(const std::string& s, const char* delimiters, int& pos);

// Replaces every occurrence of from by to, never re-scanning inserted text.
// Returns the number of replacements; an empty or null from replaces nothing.
int Replace(std::string& s, const char* from, const char* to);

std::string Join(const std::vector<std::string>& items, const std::string& sep);

// The first "{1,ordinal}" of text replaced by n as an English ordinal
// ("1st", "2nd", "3rd", "4th", "11th", "21st").
std::string FillOrdinal(std::string text, int n);

// The list form "a, b and c". sep null means ", ", lastSep null the
// translation of " and ". maxCount -1 shows all items; with fewer shown than
// there are, the shown items are followed by moreFormat (a Boost.Format text
// given the number left out) or, when moreFormat is null, by sep and "...".
// A maxCount of 0 or below -1 is taken as 1.
std::string FormatStringVector(const std::vector<std::string>& items, const char* sep, const char* lastSep,
                               int maxCount = -1, const char* moreFormat = nullptr);
// The same with string arguments; an empty moreFormat counts as none.
std::string FormatStringVector(const std::vector<std::string>& items, const std::string& sep,
                               const std::string& lastSep, int maxCount = -1,
                               const std::string& moreFormat = std::string());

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
