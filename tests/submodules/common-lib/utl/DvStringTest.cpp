#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "utl/DvString.h"
#include "utl/Locales.h"

using namespace DvString;

TEST(DvStringStrtod, EitherDecimalSeparator)
{
    char* end = nullptr;
    EXPECT_DOUBLE_EQ(dvstrtod("3,14", &end), 3.14);
    EXPECT_STREQ(end, "");
    EXPECT_DOUBLE_EQ(dvstrtod("3.14", nullptr), 3.14);
    // The comma is taken as the decimal separator, so the number read is 1.000 and the point at
    // index 5 ends it; there is no support for thousands separators.
    const char* text = "1,000.5";
    EXPECT_DOUBLE_EQ(dvstrtod(text, &end), 1.0);
    EXPECT_EQ(end, text + 5); // at the second point
    // Hexadecimal notation is read as the C library reads it; the first D
    // becomes L before the parse, so "0x1D" stops at its D.
    EXPECT_EQ(dvstrtod("0x1D", &end), 1.0);
    EXPECT_STREQ(end, "D");
    EXPECT_EQ(dvstrtod(" -0X1A", &end), -26.0);
    EXPECT_STREQ(end, "");
    // The D does not act as an exponent, so the value stays 1.5; the e in the next text does,
    // giving -2.5 * 100.
    EXPECT_DOUBLE_EQ(dvstrtod("1.5D3", nullptr), 1.5);
    EXPECT_DOUBLE_EQ(dvstrtod("  -2.5e2x", &end), -250.0);
    EXPECT_STREQ(end, "x");
    const char* none = "abc";
    // Zero is also a valid number, so a caller can tell that nothing was read only by the end
    // pointer being equal to the start.
    EXPECT_EQ(dvstrtod(none, &end), 0.0);
    EXPECT_EQ(end, none);
    wchar_t* wend = nullptr;
    EXPECT_DOUBLE_EQ(dvstrtod(L"2,75 m", &wend), 2.75);
    EXPECT_EQ(std::wstring(wend), L" m");
}

TEST(DvStringStrtod, LongTextsAreCutAt63Characters)
{
    // 70 digits: the copy holds 63 of them; the rest count as trailing text.
    const std::string digits(70, '1');
    char* end = nullptr;
    const double v = dvstrtod(digits.c_str(), &end);
    EXPECT_EQ(end, digits.c_str() + 63);
    // The value is near 1.1e62, where an absolute tolerance would be useless, so the ratio to the
    // expected number is compared with 1.
    EXPECT_NEAR(v / 1.111111111111111e62, 1.0, 1e-12);
    double parsed = 0;
    EXPECT_FALSE(ToDouble(digits.c_str(), parsed));
    // At 103 characters the cut falls among the trailing blanks, which must not turn a good number
    // into a failure.
    std::string padded = "2.5" + std::string(100, ' ');
    double x = 0;
    EXPECT_TRUE(ToDouble(padded.c_str(), x));
    EXPECT_EQ(x, 2.5);
    // A very long text with a comma far beyond the copy never reaches strtod.
    std::string huge(100000, '7');
    huge[50000] = ',';
    EXPECT_FALSE(ToDouble(huge.c_str(), x));
    // x still held 2.5 from the call before, so this shows that a failure overwrites the output.
    EXPECT_EQ(x, -99.0);
}

TEST(DvStringStrict, ParseResultsTable)
{
    struct Case
    {
        const char* text;
        EParseResult r;
        double v;
    };
    // "1,000.5" fails here although dvstrtod reads 1 from it, because ".5" is left over. The
    // accepted values are exact in binary, so plain equality is enough.
    const Case cases[] = {
        {"   ", ParseError, -99},      {"", ParseError, -99},          {"12abc", ParseError, -99},
        {"1e999", ParseOverflow, -99}, {"-1e999", ParseOverflow, -99}, {"1e-999", ParseUnderflow, -99},
        {"  2.5  ", ParseOK, 2.5},     {"2,5", ParseOK, 2.5},          {"-0.125", ParseOK, -0.125},
        {"1,000.5", ParseError, -99},  {"\t7\n", ParseOK, 7},
    };
    for (const Case& c : cases) {
        // Starting from ParseOK means a failing row passes only if the call really writes its
        // code.
        EParseResult r = ParseOK;
        EXPECT_EQ(ToDouble(c.text, r), c.v) << c.text;
        EXPECT_EQ(r, c.r) << c.text;
    }
    EParseResult r = ParseOK;
    EXPECT_EQ(ToDouble(static_cast<const char*>(nullptr), r), -99.0);
    EXPECT_EQ(r, ParseError);
    // A subnormal result is an underflow, not an overflow.
    EXPECT_EQ(ToDouble("1e-310", r), -99.0);
    EXPECT_EQ(r, ParseUnderflow);
    // r holds ParseUnderflow from the call above, so the ParseOK expected next proves that success
    // resets the code too.
    EXPECT_EQ(ToDouble(L" 4,5 ", r), 4.5);
    EXPECT_EQ(r, ParseOK);

    float f = 0;
    EXPECT_TRUE(ToFloat("1,5", f));
    EXPECT_EQ(f, 1.5f);
    EXPECT_FALSE(ToFloat("x", f));
    EXPECT_EQ(f, -99.0f);
}

// Every result code of the strict parse, for narrow and wide text, and the
// failures of the float conversion: a finite double beyond the float range
// (or one that narrows to zero) is a failure, not an infinite (zero) success.
TEST(DvStringStrict, EveryFailureIsReachable)
{
    // r is the outcome of the double parse and floatOk that of ToFloat; they differ when a number
    // fits a double but not a float.
    struct Case
    {
        const char* text;
        EParseResult r;
        bool floatOk;
        float f;
    };
    // 3.4e38 lies just under the largest float and passes, while 1e39 parses as a double but fails
    // as a float. 1e-40 survives as a subnormal float, and the 1e-50 rows expect success with a
    // zero that keeps its sign. "0x1p3" is 1 * 2^3 = 8.
    const Case cases[] = {
        {"1.5", ParseOK, true, 1.5f},
        {" -3,25 ", ParseOK, true, -3.25f},
        {"0", ParseOK, true, 0.0f},
        {"-0.0", ParseOK, true, -0.0f},
        {"3.4e38", ParseOK, true, 3.4e38f},
        {"1e-40", ParseOK, true, 1e-40f},
        {"1e39", ParseOK, false, -99.0f},
        {"-1e39", ParseOK, false, -99.0f},
        {"1e300", ParseOK, false, -99.0f},
        {"1e-50", ParseOK, true, 0.0f},
        {"-1e-50", ParseOK, true, -0.0f},
        {"1e999", ParseOverflow, false, -99.0f},
        {"1e-999", ParseUnderflow, false, -99.0f},
        {"", ParseError, false, -99.0f},
        {"abc", ParseError, false, -99.0f},
        {"0x1D", ParseError, false, -99.0f},
        {"0x1A", ParseOK, true, 26.0f},
        {"-0x10", ParseOK, true, -16.0f},
        {"0x1p3", ParseOK, true, 8.0f},
        {"1.5D3", ParseError, false, -99.0f},
    };
    for (const Case& c : cases) {
        // Copying char by char into wchar_t is a valid widening here because the texts are plain
        // ASCII.
        const std::wstring wide(c.text, c.text + std::strlen(c.text));
        for (int form = 0; form < 2; ++form) {
            EParseResult r = ParseOK;
            double d = form ? ToDouble(wide.c_str(), r) : ToDouble(c.text, r);
            EXPECT_EQ(r, c.r) << c.text << " form " << form;
            // The table has no expected double, so d is checked only for failures, where it must
            // be -99.
            if (c.r != ParseOK) {
                EXPECT_EQ(d, -99.0) << c.text;
            }
            double dv = 0;
            EXPECT_EQ(form ? ToDouble(wide.c_str(), dv) : ToDouble(c.text, dv), c.r == ParseOK) << c.text;
            // 12 is not an expected result in any row, so the check of f below proves that ToFloat
            // stores something on success and on failure alike.
            float f = 12.0f;
            EXPECT_EQ(form ? ToFloat(wide.c_str(), f) : ToFloat(c.text, f), c.floatOk) << c.text;
            EXPECT_EQ(f, c.f) << c.text;
            // Equality treats 0.0 and -0.0 as the same, so the sign needs a check of its own.
            EXPECT_EQ(std::signbit(f), std::signbit(c.f)) << c.text;
        }
    }
}

TEST(DvStringStrict, ThrowingFormNamesTheOperation)
{
    try {
        // This overload has no result code, so failures arrive as exceptions. FAIL returns from
        // the test at once, which skips the remaining cases if nothing is thrown.
        ToDouble("1e999");
        FAIL() << "no exception";
    } catch (const OverflowError& e) {
        EXPECT_EQ(e.GetInvariantText(), "An overflow error occurred in DvString::ToDouble.");
        // The clone belongs to the caller, hence the unique_ptr; the cast checks that the copy
        // keeps its derived type and is not sliced to Exception.
        std::unique_ptr<Exception> clone(e.Clone());
        EXPECT_NE(dynamic_cast<OverflowError*>(clone.get()), nullptr);
    }
    try {
        ToDouble(L"1e-999");
        FAIL() << "no exception";
    } catch (const UnderflowError& e) {
        EXPECT_EQ(e.GetInvariantText(), "An underflow error occurred in DvString::ToDouble.");
    }
    try {
        ToDouble("abc");
        FAIL() << "no exception";
    } catch (const InvalidArgument& e) {
        EXPECT_EQ(e.GetInvariantText(), "An invalid argument was specified in DvString::ToDouble.");
    }
    EXPECT_EQ(ToDouble(" 8 "), 8.0);
}

TEST(DvStringInt, IntAndInt64)
{
    int v = 7;
    EXPECT_TRUE(ToInt(" 42 ", v));
    EXPECT_EQ(v, 42);
    // 4294967296 is 2^32 and would turn into 0 if cut to 32 bits; 2147483648 is one more than
    // INT_MAX; the twenty nines do not fit 64 bits either.
    for (const char* bad : {"42x", "  ", "", "4294967296", "99999999999999999999", "2147483648"}) {
        v = 7;
        EXPECT_FALSE(ToInt(bad, v)) << bad;
        EXPECT_EQ(v, 7) << bad;
    }
    EXPECT_TRUE(ToInt("-2147483648", v));
    EXPECT_EQ(v, INT_MIN);
    EXPECT_TRUE(ToInt(L"+12", v));
    EXPECT_EQ(v, 12);

    int64_t w = 0;
    // Unlike ToInt, ToInt64 stores the leading 12 even though it reports failure for the trailing
    // x, so callers must test the result before using w. With no digits at all, as in the blank
    // text below, w keeps its value.
    EXPECT_FALSE(ToInt64("12x", w));
    EXPECT_EQ(w, 12);
    EXPECT_TRUE(ToInt64(" 9223372036854775807 ", w));
    EXPECT_EQ(w, INT64_MAX);
    w = 5;
    EXPECT_FALSE(ToInt64(" ", w));
    EXPECT_EQ(w, 5);
    EXPECT_FALSE(ToInt64(L"99999999999999999999", w));
}

TEST(DvStringPrint, ItoaAndSnprintf)
{
    // The longest result is INT_MIN in base 2: a sign, 32 digits and the terminator, 34 characters
    // in all.
    char buf[40];
    // A negative number is written as a minus sign and its magnitude in every radix, not as a
    // two's complement pattern.
    EXPECT_STREQ(dvitoa(-255, buf, 16), "-FF");
    EXPECT_STREQ(dvitoa(5, buf, 1), "5");
    EXPECT_STREQ(dvitoa(INT_MIN, buf, 10), "-2147483648");
    EXPECT_STREQ(dvitoa(INT_MIN, buf, 2), "-10000000000000000000000000000000");
    EXPECT_STREQ(dvitoa(35, buf, 36), "Z");
    EXPECT_STREQ(dvitoa(0, buf, 7), "0");

    char small[4];
    std::memset(small, 'x', sizeof small);
    // The result is the full length of 6, as with snprintf, so a value not below the buffer size
    // signals truncation. Two characters are kept of the four bytes, one fewer than snprintf would
    // keep.
    EXPECT_EQ(dvsnprintf(small, sizeof small, "%s", "abcdef"), 6);
    EXPECT_STREQ(small, "ab");
    EXPECT_EQ(dvsnprintf(small, 0, "%d", 1), -1);
    EXPECT_EQ(dvsnprintf(buf, sizeof buf, "%d-%s", 12, "z"), 4);
    EXPECT_STREQ(buf, "12-z");
}

// A null text converts to nothing: the conversions answer their failure and
// leave the caller's value as it was; the end pointer becomes null.
TEST(DvStringNull, NullTextsConvertToNothing)
{
    // The pointer starts as a non-null dummy, its own address, so finding null afterwards proves
    // that the call wrote it.
    char* end = reinterpret_cast<char*>(&end);
    EXPECT_EQ(dvstrtod(static_cast<const char*>(nullptr), &end), 0.0);
    EXPECT_EQ(end, nullptr);
    wchar_t* wend = reinterpret_cast<wchar_t*>(&wend);
    EXPECT_EQ(dvstrtod(static_cast<const wchar_t*>(nullptr), &wend), 0.0);
    EXPECT_EQ(wend, nullptr);
    EXPECT_EQ(dvstrtod(static_cast<const char*>(nullptr), nullptr), 0.0);

    struct Case
    {
        const char* what;
        // Taking both outputs lets the int and the int64_t conversions share one table; each
        // lambda uses one and leaves the other alone.
        std::function<bool(int&, int64_t&)> run;
    };
    const Case cases[] = {
        {"ToInt", [](int& v, int64_t&) { return ToInt(static_cast<const char*>(nullptr), v); }},
        {"ToInt wide", [](int& v, int64_t&) { return ToInt(static_cast<const wchar_t*>(nullptr), v); }},
        {"ToInt64", [](int&, int64_t& w) { return ToInt64(static_cast<const char*>(nullptr), w); }},
        {"ToInt64 wide", [](int&, int64_t& w) { return ToInt64(static_cast<const wchar_t*>(nullptr), w); }},
    };
    for (const auto& c : cases) {
        int v = 7;
        int64_t w = 7;
        EXPECT_FALSE(c.run(v, w)) << c.what;
        EXPECT_EQ(v, 7) << c.what;
        EXPECT_EQ(w, 7) << c.what;
    }

    EXPECT_EQ(dvsnprintf(nullptr, 8, "%d", 12345), -1);
}

TEST(DvStringHeap, DupSetConcat)
{
    // The helpers return memory from new[], which the caller owns and must release with delete[],
    // as at the end of this test.
    char* s = dvstrdup("abc");
    EXPECT_STREQ(s, "abc");
    EXPECT_EQ(dvstrdup(static_cast<const char*>(nullptr)), nullptr);
    char* const before = s;
    EXPECT_EQ(SetStr(s, nullptr), before);
    // The source must be read before the old block is overwritten or freed, or the result would
    // not be "bc". s may point to a new block afterwards.
    SetStr(s, s + 1); // src inside dst
    EXPECT_STREQ(s, "bc");
    // Source and destination are the same text, so its length has to be fixed before appending: 2
    // + 2 characters give "bcbc".
    ConcatStr(s, s);
    EXPECT_STREQ(s, "bcbc");
    char* n = nullptr;
    // A null destination counts as empty text and receives a new block, while a null source below
    // appends nothing.
    ConcatStr(n, "xy");
    EXPECT_STREQ(n, "xy");
    ConcatStr(n, nullptr);
    EXPECT_STREQ(n, "xy");
    delete[] s;
    delete[] n;
    wchar_t* w = nullptr;
    SetStr(w, L"wide");
    ConcatStr(w, L"!");
    EXPECT_EQ(std::wstring(w), L"wide!");
    delete[] w;
}
