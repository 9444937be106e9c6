#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "json_test_util.h"
#include "utl/json_parser.h"

namespace
{
std::string parse_error(const std::string& text)
{
    try {
        json_parse(text);
    } catch (const json_parse_exception& e) {
        return e.what();
    }
    return "accepted";
}
} // namespace

TEST(JsonParser, AgreesWithPythonJson)
{
    // Verdicts and values of Python's json.loads; "differs" marks the inputs
    // on which this parser deliberately decides otherwise (lone surrogates,
    // DEL bytes, NaN/Infinity, unchecked UTF-8 bytes, nesting beyond 512).
    const auto rows = json_test::read_table("parse_cases.txt");
    ASSERT_GT(rows.size(), 500u);
    int compared = 0;
    for (const auto& row : rows) {
        ASSERT_EQ(row.size(), 5u);
        const std::string input = json_test::from_hex(row[3]);
        SCOPED_TRACE("case " + row[0] + ": " + input.substr(0, 80));
        const bool python_accepts = row[1] == "accept";
        const bool differs = row[2] == "1";
        bool accepted = true;
        json_value v;
        try {
            v = json_parse(input.c_str());
        } catch (const json_parse_exception&) {
            accepted = false;
        }
        EXPECT_EQ(accepted, python_accepts != differs);
        if (accepted && python_accepts) {
            EXPECT_EQ(v, json_test::from_prefix(row[4])) << v.to_string();
            ++compared;
        }
    }
    EXPECT_GT(compared, 300);
}

TEST(JsonParser, ErrorMessages)
{
    const char* rows[][2] = {
        {"", "expected integer"},
        {"[1,]", "expected integer"},
        {"[,1]", "expected integer"},
        {"+1", "expected integer"},
        {"-", "expected integer"},
        {".5", "expected integer"},
        {"\x0c"
         "1",
         "expected integer"},
        {"nul", "expected value"},
        {"trUe", "expected value"},
        {"f", "expected value"},
        {"1.", "expected fraction"},
        {"1.e5", "expected fraction"},
        {"1e", "expected exponent"},
        {"1e+", "expected exponent"},
        {"\"abc", "expected char or quotation-mark"},
        {"\"a\tb\"", "expected char"},
        {"\"a\x7f\"", "expected char"},
        {"\"\\x\"", "expected escape"},
        {"\"\\u12\"", "expected 4hexdig"},
        {"\"\\ud83d\\u12x4\"", "expected 4hexdig"},
        {"\"\\ud83d\"", "expected trailing surrogate"},
        {"\"\\ud83d\\u0041\"", "expected trailing surrogate"},
        {"\"\\ud83dx\"", "expected trailing surrogate"},
        {"\"\\ude00\"", "unexpected trailing surrogate."},
        {"[1 2]", "expected value-separator or end-array"},
        {"[nullx]", "expected value-separator or end-array"},
        {"{1:2}", "expected string"},
        {"{\"a\":1,}", "expected string"},
        {"{\"a\" 1}", "expected name-separator"},
        {"{\"a\":1 \"b\":2}", "expected value-separator or end-object"},
        {"nullx", "expected end"},
        {"012", "expected end"},
        {"1 2", "expected end"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(parse_error(row[0]), row[1]) << "input: " << row[0];
}

// The kind follows the number read digit by digit in extended precision:
// integral and within 64 bits, an integer. A fraction is added up from
// powers of the double nearest 0.1, so a written fraction leaves the number a
// float even where its value is whole (1.5e1 is the float 15). A float holds
// the correctly rounded value of its text.
TEST(JsonParser, NumbersKindFollowsTheDigitByDigitReading)
{
    const struct
    {
        const char* text;
        std::int64_t value;
    } integers[] = {
        {"1E+2", 100},
        {"12e3", 12000},
        {"1.0", 1},
        {"-0", 0},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"-9223372036854775808.000", INT64_MIN},
        {"1e-400", 0},
        {"4.9e-324", 0},                // the power of ten is 0 as a double
        {"1e-99999999999999999999", 0}, // exponents of any length, without overflow
        {"12345678901234567.5e1", 123456789012345675},
        // The reading lands on ...940; the integer is the one the text names.
        {"4.611686018427387905e18", 4611686018427387905},
    };
    for (const auto& row : integers)
        EXPECT_EQ(json_parse(row.text), json_value(row.value)) << row.text;

    const struct
    {
        const char* text;
        double value;
    } floats[] = {
        {"1.5e1", 15.0},
        {"1.50e1", 15.0},
        {"0.3e1", 3.0},
        {"100e-2", 1.0},
        {"1.25e2", 125.0},
        {"2.5e-1", 0.25},
        {"0e400", 0.0},
        {"1e300", 1e300},
        {"9223372036854775808", 9223372036854775808.0},
        {"4.611686018427387904e18", 0x1p62},
        // Beyond -2^63 in the reading, although -2^63 as doubles.
        {"-9223372036854775809", -0x1p63},
        {"-9223372036854776000", -0x1p63},
        {"-9223372036854775808.5", -0x1p63},
        {"-9.223372036854775808e18", -0x1p63},
        {"-92233720368547758080e-1", -0x1p63},
        // Correctly rounded, not the digit-by-digit sum (0.30000000000000004).
        {"0.3", 0.3},
        {"0.1000000000000000055511151231257827", 0.1},
        {"3.141592653589793238462643383279", 3.141592653589793},
    };
    for (const auto& row : floats) {
        const json_value v = json_parse(row.text);
        ASSERT_TRUE(v.is_float()) << row.text;
        EXPECT_EQ(v.get_float(), row.value) << row.text;
    }
    for (const char* text : {"1e400", "1e99999999999999999999"}) {
        const json_value v = json_parse(text);
        ASSERT_TRUE(v.is_float()) << text;
        EXPECT_TRUE(std::isinf(v.get_float())) << text;
    }
}

TEST(JsonParser, StringsAndObjects)
{
    EXPECT_EQ(json_parse("\"\\u00e9\"").get_string(), "\xc3\xa9");
    EXPECT_EQ(json_parse("\"\\ud83d\\ude00\"").get_string(), "\xf0\x9f\x98\x80");
    EXPECT_EQ(json_parse("\"\\u0000\"").get_string(), std::string("\0", 1));
    EXPECT_EQ(json_parse("\"\\/\"").get_string(), "/");
    EXPECT_EQ(json_parse("\"\xff\xfe\"").get_string(), "\xff\xfe");
    EXPECT_EQ(json_parse("{\"a\":1,\"a\":2}"), json_parse("{\"a\":2}"));
    EXPECT_EQ(json_parse("{\"b\":1,\"a\":2}").to_string(), "{\"a\":2,\"b\":1}");
    EXPECT_EQ(json_parse(" \t\r\n[ 1 , { \"k\" : [ ] } ] \n"), json_parse("[1,{\"k\":[]}]"));
}

TEST(JsonParser, NestingIsBounded)
{
    const auto nested = [](int depth) {
        return std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']');
    };
    EXPECT_NO_THROW(json_parse(nested(json_max_depth)));
    EXPECT_EQ(parse_error(nested(json_max_depth + 1)), "maximum nesting depth exceeded");
    // Far beyond what the stack could hold without the bound.
    EXPECT_EQ(parse_error(std::string(1000000, '[')), "maximum nesting depth exceeded");
    std::string objects;
    for (int n = 0; n < 100000; ++n)
        objects += "{\"a\":";
    EXPECT_EQ(parse_error(objects), "maximum nesting depth exceeded");
}
