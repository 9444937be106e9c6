// Free functions over NUL-terminated narrow and wide C strings: number parsing
// with either decimal separator, strict conversions, integer printing in any
// radix, a bounded formatted print and heap string helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "utl/Exception.h"

namespace DvString
{
enum EParseResult
{
    ParseOK = 0,
    ParseUnderflow = 1,
    ParseOverflow = 2,
    ParseError = 3
};

// The value the strict double and float conversions give on failure.
constexpr double MissingValue = -99.0;

// A number out of range: "An overflow error occurred in {1}." with the name
// of the operation as {1}.
class OverflowError : public Exception
{
public:
    explicit OverflowError(const std::string& strWhere);
    OverflowError* Clone() const override;
};

// "An underflow error occurred in {1}."
class UnderflowError : public Exception
{
public:
    explicit UnderflowError(const std::string& strWhere);
    UnderflowError* Clone() const override;
};

// Parses a real number accepting a point or a comma as the decimal separator
// (only the first 63 characters are looked at); end receives where parsing
// stopped. An upper-case D exponent letter is not accepted.
double dvstrtod(const char* s, char** end);
double dvstrtod(const wchar_t* s, wchar_t** end);

// Strict parse of the whole text (white space around the number allowed).
// On failure returns -99 and sets r.
double ToDouble(const char* s, EParseResult& r);
double ToDouble(const wchar_t* s, EParseResult& r);
// Stores the value (-99 on failure) in v; true on success.
bool ToDouble(const char* s, double& v);
bool ToDouble(const wchar_t* s, double& v);
bool ToFloat(const char* s, float& v);
bool ToFloat(const wchar_t* s, float& v);
// Throws UnderflowError, OverflowError or InvalidArgument on failure.
double ToDouble(const char* s);
double ToDouble(const wchar_t* s);

// Whole-text decimal integer; v is written only on success.
bool ToInt(const char* s, int& v);
bool ToInt(const wchar_t* s, int& v);
// Whole-text decimal 64-bit integer; v receives the parsed value whenever the
// text is not blank, also when the result is false.
bool ToInt64(const char* s, int64_t& v);
bool ToInt64(const wchar_t* s, int64_t& v);

// Writes value in radix (2 to 36, else 10) with upper-case letters into out,
// which must hold 34 characters. Returns out.
char* dvitoa(int value, char* out, int radix);

// Bounded formatted print: at most size - 2 characters and a NUL land in buf;
// returns the length of the complete formatted text, or -1 for size 0.
int dvsnprintf(char* buf, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));

// Heap strings (array new / array delete; the caller owns the result).
char* dvstrdup(const char* s);
wchar_t* dvstrdup(const wchar_t* s);
// Replaces dst by a copy of src (src may point into dst); null src keeps dst.
char*& SetStr(char*& dst, const char* src);
wchar_t*& SetStr(wchar_t*& dst, const wchar_t* src);
// Replaces dst by dst followed by src (null dst counts as empty); null src keeps dst.
char*& ConcatStr(char*& dst, const char* src);
wchar_t*& ConcatStr(wchar_t*& dst, const wchar_t* src);
} // namespace DvString
