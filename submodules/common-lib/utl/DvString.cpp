/*
 * Parses numbers from C strings, prints integers in a chosen radix and builds heap strings. The
 * work sits in templates over the character type, and the public narrow and wide overloads mostly
 * just forward to them. Real numbers go through StrToD; StrictToDouble adds the whole-text and
 * range checks, and the bool, float and throwing forms translate its result code. Integers go
 * through StrictInteger in the same way. The strict parsers depend on errno, which they clear
 * before the C library call and read right after it, so no other call may come between.
 * Real-number parsing also depends on the current C locale.
 */
#include "utl/DvString.h"

#include <cerrno>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>

namespace DvString
{
OverflowError::OverflowError(const std::string& strWhere)
    : Exception(ExceptionMessage("An overflow error occurred in {1}.") % strWhere)
{}

// Keeps the concrete type; the copy comes from new and the caller has to delete it.
OverflowError* OverflowError::Clone() const
{
    return new OverflowError(*this);
}

UnderflowError::UnderflowError(const std::string& strWhere)
    : Exception(ExceptionMessage("An underflow error occurred in {1}.") % strWhere)
{}

UnderflowError* UnderflowError::Clone() const
{
    return new UnderflowError(*this);
}

namespace
{
// The narrow and wide C library functions behind one name.
struct NarrowC
{
    static size_t Length(const char* s) { return std::strlen(s); }
    // The cast matters for bytes above 0x7F: a negative char passed to isspace is undefined
    // behaviour.
    static bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
    static double ToD(const char* s, char** e) { return std::strtod(s, e); }
    // The base is fixed at 10, so "010" is ten and "0x10" stops at the x.
    static long ToL(const char* s, char** e) { return std::strtol(s, e, 10); }
    static long long ToLL(const char* s, char** e) { return std::strtoll(s, e, 10); }
};
struct WideC
{
    static size_t Length(const wchar_t* s) { return std::wcslen(s); }
    static bool IsSpace(wchar_t c) { return std::iswspace(static_cast<wint_t>(c)) != 0; }
    static double ToD(const wchar_t* s, wchar_t** e) { return std::wcstod(s, e); }
    static long ToL(const wchar_t* s, wchar_t** e) { return std::wcstol(s, e, 10); }
    static long long ToLL(const wchar_t* s, wchar_t** e) { return std::wcstoll(s, e, 10); }
};
template <class CharT>
using CLib = std::conditional_t<std::is_same_v<CharT, char>, NarrowC, WideC>;

template <class CharT>
bool IsBlank(const CharT* s)
{
    for (; *s; ++s) {
        if (!CLib<CharT>::IsSpace(*s))
            return false;
    }
    return true;
}

template <class CharT>
const CharT* SkipSpace(const CharT* s)
{
    while (*s && CLib<CharT>::IsSpace(*s))
        ++s;
    return s;
}

template <class CharT>
double StrToD(const CharT* s, CharT** end)
{
    if (s == nullptr) {
        if (end)
            *end = nullptr;
        return 0.0;
    }
    // Only a bounded copy of the text is edited and parsed.
    constexpr size_t maxChars = 63;
    // Longer text is cut, so a number of 70 digits stops at offset 63. The strict callers then
    // find a digit left over and report ParseError.
    size_t n = 0;
    while (n < maxChars && s[n])
        ++n;
    std::basic_string<CharT> copy(s, n);

    // strtod accepts only the decimal point of the current C locale, so the other separator is
    // changed into that one. Only its first occurrence is replaced: with a point locale "1,5"
    // gives 1.5, while "1,234,5" gives 1.234 and stops at the second comma.
    const lconv* lc = std::localeconv();
    const char point = (lc && lc->decimal_point && *lc->decimal_point) ? *lc->decimal_point : '.';
    if (point == '.') {
        const size_t pos = copy.find(static_cast<CharT>(','));
        if (pos != std::basic_string<CharT>::npos)
            copy[pos] = static_cast<CharT>('.');
    } else {
        const size_t pos = copy.find(static_cast<CharT>('.'));
        if (pos != std::basic_string<CharT>::npos)
            copy[pos] = static_cast<CharT>(static_cast<unsigned char>(point));
    }
    // An L ends the number, so "1D5" gives 1 with end at the D. The hexadecimal text "0xD" is
    // affected too and gives 0.
    const size_t d = copy.find(static_cast<CharT>('D'));
    if (d != std::basic_string<CharT>::npos)
        copy[d] = static_cast<CharT>('L');

    CharT* stop = nullptr;
    const double v = CLib<CharT>::ToD(copy.c_str(), &stop);
    // The edits above replace one character by one, so an offset in the copy is valid in s as
    // well.
    if (end)
        *end = const_cast<CharT*>(s) + (stop - copy.c_str());
    return v;
}

template <class CharT>
double StrictToDouble(const CharT* s, EParseResult& r)
{
    // The C library sets errno on failure but does not reset it on success, so an old ERANGE would
    // be taken for this parse.
    errno = 0;
    r = ParseOK;
    if (s == nullptr || IsBlank(s)) {
        r = ParseError;
        return MissingValue;
    }
    CharT* end = nullptr;
    const double v = StrToD(s, &end);
    // Tested before the trailing text, so "1e999abc" is ParseOverflow and not ParseError.
    if (errno == ERANGE) {
        // glibc also reports ERANGE for results in the subnormal range: only
        // an infinite result is an overflow.
        r = std::isinf(v) ? ParseOverflow : ParseUnderflow;
        return MissingValue;
    }
    // Rejects text without a number and text with anything but white space after it: "12 " passes,
    // "12abc" does not.
    if (end == s || errno != 0 || *SkipSpace<CharT>(end) != 0) {
        r = ParseError;
        return MissingValue;
    }
    return v;
}

// A finite double beyond the float range is a failure like any other (an
// infinity would stand in the data): the float receives -99. One too small
// for a float narrows to a zero of its sign.
template <class CharT>
bool StrictToFloat(const CharT* s, float& v)
{
    EParseResult r;
    const double d = StrictToDouble(s, r);
    const float f = static_cast<float>(d);
    // "1e300" is a valid double but infinite as a float, so it fails. The text "inf" is infinite
    // already as a double and is accepted.
    if (r != ParseOK || (std::isinf(f) && !std::isinf(d))) {
        v = static_cast<float>(MissingValue);
        return false;
    }
    v = f;
    return true;
}

template <class CharT>
double ThrowingToDouble(const CharT* s)
{
    EParseResult r = ParseOK;
    const double v = StrictToDouble(s, r);
    switch (r) {
    case ParseOK:
        return v;
    case ParseUnderflow:
        throw UnderflowError("DvString::ToDouble");
    case ParseOverflow:
        throw OverflowError("DvString::ToDouble");
    // Null, blank and malformed text end up here.
    default:
        throw InvalidArgument("DvString::ToDouble");
    }
}

template <class CharT, class T, class Parse>
bool StrictInteger(const CharT* s, T& parsed, Parse parse)
{
    errno = 0;
    if (s == nullptr || IsBlank(s))
        return false;
    CharT* end = nullptr;
    // Written before the checks, so parsed can hold a partial or clamped value when the result is
    // false.
    parsed = parse(s, &end);
    return end != s && errno == 0 && *SkipSpace<CharT>(end) == 0;
}

template <class CharT>
bool ToIntT(const CharT* s, int& v)
{
    long parsed = 0;
    if (!StrictInteger(s, parsed, CLib<CharT>::ToL))
        return false;
    // Where long has 64 bits, "3000000000" parses without ERANGE and is stopped only here; v stays
    // untouched.
    if (parsed < INT_MIN || parsed > INT_MAX)
        return false;
    v = static_cast<int>(parsed);
    return true;
}

template <class CharT>
bool ToInt64T(const CharT* s, int64_t& v)
{
    // StrictInteger tests for blank text too, but without this early return v would be overwritten
    // by 0.
    if (s == nullptr || IsBlank(s)) {
        errno = 0;
        return false;
    }
    long long parsed = 0;
    const bool ok = StrictInteger(s, parsed, CLib<CharT>::ToLL);
    // Stored even on failure: "12x" leaves 12 in v and returns false, and a number too large
    // leaves the int64_t maximum.
    v = static_cast<int64_t>(parsed);
    return ok;
}

template <class CharT>
CharT* StrDup(const CharT* s)
{
    if (s == nullptr)
        return nullptr;
    const size_t n = CLib<CharT>::Length(s);
    auto* out = new CharT[n + 1];
    // The count n + 1 takes the terminating NUL along.
    std::char_traits<CharT>::copy(out, s, n + 1);
    return out;
}

template <class CharT>
CharT*& SetStrT(CharT*& dst, const CharT* src)
{
    if (src == nullptr)
        return dst;
    // The copy is made before the old buffer is deleted, because src may point into dst. If the
    // allocation throws, dst is still intact.
    CharT* fresh = StrDup(src);
    delete[] dst;
    dst = fresh;
    return dst;
}

template <class CharT>
CharT*& ConcatStrT(CharT*& dst, const CharT* src)
{
    if (src == nullptr)
        return dst;
    // A null dst has length 0, and the copy of the first part is then skipped. For "ab" and "cd"
    // the new buffer holds 2 + 2 + 1 characters.
    const size_t n1 = dst ? CLib<CharT>::Length(dst) : 0;
    const size_t n2 = CLib<CharT>::Length(src);
    auto* fresh = new CharT[n1 + n2 + 1];
    if (n1)
        std::char_traits<CharT>::copy(fresh, dst, n1);
    std::char_traits<CharT>::copy(fresh + n1, src, n2 + 1);
    // Deleted only after both copies, so src may be dst itself, which doubles the text.
    delete[] dst;
    dst = fresh;
    return dst;
}
} // namespace

double dvstrtod(const char* s, char** end)
{
    return StrToD(s, end);
}
double dvstrtod(const wchar_t* s, wchar_t** end)
{
    return StrToD(s, end);
}

double ToDouble(const char* s, EParseResult& r)
{
    return StrictToDouble(s, r);
}
double ToDouble(const wchar_t* s, EParseResult& r)
{
    return StrictToDouble(s, r);
}

bool ToDouble(const char* s, double& v)
{
    EParseResult r;
    v = StrictToDouble(s, r);
    return r == ParseOK;
}
bool ToDouble(const wchar_t* s, double& v)
{
    EParseResult r;
    v = StrictToDouble(s, r);
    return r == ParseOK;
}

bool ToFloat(const char* s, float& v)
{
    return StrictToFloat(s, v);
}
bool ToFloat(const wchar_t* s, float& v)
{
    return StrictToFloat(s, v);
}

double ToDouble(const char* s)
{
    return ThrowingToDouble(s);
}
double ToDouble(const wchar_t* s)
{
    return ThrowingToDouble(s);
}

bool ToInt(const char* s, int& v)
{
    return ToIntT(s, v);
}
bool ToInt(const wchar_t* s, int& v)
{
    return ToIntT(s, v);
}
bool ToInt64(const char* s, int64_t& v)
{
    return ToInt64T(s, v);
}
bool ToInt64(const wchar_t* s, int64_t& v)
{
    return ToInt64T(s, v);
}

char* dvitoa(int value, char* out, int radix)
{
    static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    if (radix < 2 || radix > 36)
        radix = 10;
    // An int has at most 32 binary digits; out needs room for a sign and the NUL besides.
    char tmp[33];
    int n = 0;
    // Negating as unsigned also works for INT_MIN, whose magnitude does not fit in an int.
    unsigned int mag = value < 0 ? 0u - static_cast<unsigned int>(value) : static_cast<unsigned int>(value);
    // The body runs at least once, so 0 prints as "0". Digits come out lowest first and are
    // reversed below: 26 in radix 16 gives "A1" here and "1A" in out.
    do {
        tmp[n++] = digits[mag % static_cast<unsigned int>(radix)];
        mag /= static_cast<unsigned int>(radix);
    } while (mag != 0);
    char* p = out;
    // The sign is written in any radix, so -255 in radix 16 is "-FF" and not a two's complement
    // pattern.
    if (value < 0)
        *p++ = '-';
    while (n > 0)
        *p++ = tmp[--n];
    *p = '\0';
    return out;
}

int dvsnprintf(char* buf, size_t size, const char* format, ...)
{
    if (size == 0 || buf == nullptr)
        return -1;
    va_list args;
    va_start(args, format);
    // Passing size - 1 leaves room for size - 2 characters: with size 8, "abcdefgh" is stored as
    // "abcdef" and 8 is returned. The text was cut when the result is at least size - 1.
    const int n = std::vsnprintf(buf, size - 1, format, args);
    va_end(args);
    // For size 1 vsnprintf writes nothing, and this line alone terminates the buffer.
    buf[size - 1] = '\0';
    return n;
}

char* dvstrdup(const char* s)
{
    return StrDup(s);
}
wchar_t* dvstrdup(const wchar_t* s)
{
    return StrDup(s);
}
char*& SetStr(char*& dst, const char* src)
{
    return SetStrT(dst, src);
}
wchar_t*& SetStr(wchar_t*& dst, const wchar_t* src)
{
    return SetStrT(dst, src);
}
char*& ConcatStr(char*& dst, const char* src)
{
    return ConcatStrT(dst, src);
}
wchar_t*& ConcatStr(wchar_t*& dst, const wchar_t* src)
{
    return ConcatStrT(dst, src);
}
} // namespace DvString
