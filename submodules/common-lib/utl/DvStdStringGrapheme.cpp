// Extended grapheme clusters by the UAX #29 rules of Unicode 6.2.
#include <boost/locale/encoding_errors.hpp>

#include "utl/DvStdString.h"
#include "utl/Utf8Decode.h"

namespace DvStdString
{
namespace detail
{
// Binary search over rows that hold only a start: a row applies up to just below the start of the
// row before it in the table. With starts 0x30, 0x20 and 0x10, code point 0x25 ends on the 0x20
// row. An unsorted table would make the search land on a wrong row.
grapheme_cluster_break get_grapheme_cluster_break(const grapheme_cluster_properties* first,
                                                  const grapheme_cluster_properties* last, uint32_t codePoint)
{
    // Descending table: find the first row whose start is at or below codePoint.
    const grapheme_cluster_properties* lo = first;
    const grapheme_cluster_properties* hi = last;
    while (lo < hi) {
        const grapheme_cluster_properties* mid = lo + (hi - lo) / 2;
        if (mid->first > codePoint)
            lo = mid + 1;
        else
            hi = mid;
    }
    // The code point lies below the lowest start, or the table is empty, so there is no row to
    // read.
    if (lo == last)
        return gcb_Other;
    return static_cast<grapheme_cluster_break>(lo->value);
}

// The first matching test decides, so their order matters. The classes are single bits, which lets
// one mask test several of them.
bool is_grapheme_boundary(grapheme_cluster_break before, grapheme_cluster_break after)
{
    // Has to precede the control test, which would otherwise split CR from LF.
    if (before == gcb_CR && after == gcb_LF)
        return false;
    constexpr uint32_t controls = gcb_CR | gcb_LF | gcb_Control;
    if ((before & controls) || (after & controls))
        return true;
    // This test and the next two keep a Hangul syllable together: L, V, T stays one cluster, while
    // T followed by L falls through to a boundary.
    if (before == gcb_L && (after & (gcb_L | gcb_V | gcb_LV | gcb_LVT)))
        return false;
    if ((before & (gcb_LV | gcb_V)) && (after & (gcb_V | gcb_T)))
        return false;
    if ((before & (gcb_LVT | gcb_T)) && after == gcb_T)
        return false;
    // Only the two neighbours are known here, so a run of regional indicators stays one cluster
    // whatever its length: four in a row count as 1.
    if (before == gcb_Regional_Indicator && after == gcb_Regional_Indicator)
        return false;
    // Controls were handled above, so an Extend character right after LF still starts a new
    // cluster.
    if ((after & (gcb_Extend | gcb_SpacingMark)) || before == gcb_Prepend)
        return false;
    return true;
}

namespace
{
[[noreturn]] void ConversionFailed()
{
    throw boost::locale::conv::conversion_error();
}

// Decodes one code point at p (p < end) and advances p; throws on invalid input.
uint32_t Decode(const char*& p, const char* end)
{
    auto* u = reinterpret_cast<const unsigned char*>(p);
    uint32_t cp = 0;
    if (!DecodeUtf8(u, reinterpret_cast<const unsigned char*>(end), cp))
        ConversionFailed();
    p = reinterpret_cast<const char*>(u);
    return cp;
}

uint32_t Decode(const wchar_t*& p, const wchar_t*)
{
    // One wchar_t is taken as a whole code point, so surrogates are rejected and not paired.
    const auto cp = static_cast<uint32_t>(*p);
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        ConversionFailed();
    ++p;
    return cp;
}

grapheme_cluster_break Property(uint32_t cp)
{
    return get_grapheme_cluster_break(grapheme_cluster_break_data,
                                      grapheme_cluster_break_data + grapheme_cluster_break_data_size, cp);
}
} // namespace

template <class CharT>
std::pair<const CharT*, const CharT*> next_grapheme_cluster(const CharT* begin, const CharT* end)
{
    if (begin == end)
        return {begin, begin};
    const CharT* p = begin;
    grapheme_cluster_break prev = Property(Decode(p, end));
    while (p != end) {
        // Looks ahead on a copy, so p stays at the start of the code point that opens the next
        // cluster. That code point must be valid too: "a" followed by an invalid byte throws
        // instead of returning "a".
        const CharT* next = p;
        const grapheme_cluster_break cur = Property(Decode(next, end));
        if (is_grapheme_boundary(prev, cur))
            break;
        prev = cur;
        p = next;
    }
    return {begin, p};
}

template std::pair<const char*, const char*> next_grapheme_cluster<char>(const char*, const char*);
template std::pair<const wchar_t*, const wchar_t*> next_grapheme_cluster<wchar_t>(const wchar_t*, const wchar_t*);
} // namespace detail

namespace
{
template <class CharT>
size_t CountClusters(const std::basic_string<CharT>& text)
{
    size_t n = 0;
    const CharT* p = text.data();
    const CharT* end = p + text.size();
    for (;;) {
        const auto c = detail::next_grapheme_cluster<CharT>(p, end);
        // An empty pair comes back only at the end of the text, so empty text gives 0 and "\r\na"
        // gives 2.
        if (c.first == c.second)
            return n;
        ++n;
        p = c.second;
    }
}

template <class CharT>
std::basic_string<CharT> SubClusters(const std::basic_string<CharT>& text, size_t start, size_t count)
{
    std::basic_string<CharT> out;
    const CharT* end = text.data() + text.size();
    auto c = detail::next_grapheme_cluster<CharT>(text.data(), end);
    size_t skipped = 0;
    size_t copied = 0;
    while (c.first != c.second && copied < count) {
        if (skipped < start) {
            ++skipped;
        } else {
            out.append(c.first, c.second);
            ++copied;
        }
        // Runs after the last copied cluster as well, so the text just past the requested range is
        // also decoded and can throw. A start beyond the last cluster gives an empty string.
        c = detail::next_grapheme_cluster<CharT>(c.second, end);
    }
    return out;
}
} // namespace

size_t GraphemeClusterCount(const std::string& text, const std::locale&)
{
    return CountClusters(text);
}

size_t GraphemeClusterCount(const std::wstring& text, const std::locale&)
{
    return CountClusters(text);
}

std::string GraphemeClusterSubString(const std::string& text, size_t start, size_t count, const std::locale&)
{
    return SubClusters(text, start, count);
}

std::wstring GraphemeClusterSubString(const std::wstring& text, size_t start, size_t count, const std::locale&)
{
    return SubClusters(text, start, count);
}
} // namespace DvStdString
