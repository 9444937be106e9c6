// The scanner's tokens, the grammar's precedence, reports, names and
// limits, and the entry point's re-entry guard.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <locale>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/lexical_cast.hpp>

#include "../../../../MemoryLimit.h"
#include "GenVarTestSupport.h"
#include "genvary.hpp"
#include "nc/mat/SystemMemory.h"

using namespace GenVarTest;

namespace
{
// The tokens of a formula (quiet: no reports).
std::vector<int> Tokens(const std::string& formula, std::vector<int>* positions = nullptr)
{
    // The context borrows the characters of formula through c_str(), so the string must outlive
    // the scan. Cursor and start begin at the same character.
    GenVarParseContext context;
    context.mpCursor = context.mpFormula = formula.c_str();
    // Marking an error as already reported keeps the scanner silent, since many of the cases
    // contain characters it does not recognize.
    context.mbErrorReported = 1;
    void* scanner = nullptr;
    EXPECT_EQ(0, yylex_init_extra(&context, &scanner));
    std::vector<int> tokens;
    YYSTYPE value{};
    // TK_END stops the loop and is not stored, so an empty formula gives an empty list.
    // TK_UNRECOGNIZED is stored like other tokens and scanning goes on behind it: four bad
    // characters give four tokens.
    for (int t = yylex(&value, scanner); t != TK_END; t = yylex(&value, scanner)) {
        tokens.push_back(t);
        // The context holds the position of the latest token, so it must be read before the next
        // yylex call moves it.
        if (positions)
            positions->push_back(context.miPosition);
    }
    yylex_destroy(scanner);
    return tokens;
}

// Four rows of three variables, with -99 as the missing value. V1 is 1, -99, 3, 4; V2 is 10, 20,
// 30, -99; V3 is -2, 4, 0, 5. The expected columns below depend on these gaps and on the zero in
// V3, so a change here means recomputing them.
const std::vector<std::vector<float>> kRows = {{1, 10, -2}, {-99, 20, 4}, {3, 30, 0}, {4, -99, 5}};

// Each test gets its own dataset and source. Eval runs a formula and keeps its result together
// with its reports; Error is for formulas that must fail.
class FormulaTest : public ::testing::Test
{
protected:
    FormulaTest() : mData(kRows), mSource(mData.mpDataSet) {}
    Evaluation Eval(const std::string& formula, bool bQuiet = false) { return Evaluation(mSource, formula, bQuiet); }
    // Demands no result and exactly one report, and returns that report. The checks do not stop
    // the test, so with no report at all it returns an empty string, and the caller's comparison
    // fails as well and names the formula.
    std::string Error(const std::string& formula)
    {
        const Evaluation e = Eval(formula);
        EXPECT_EQ(nullptr, e.mpResult) << formula;
        EXPECT_EQ(1u, e.mErrors.size()) << formula;
        return e.mErrors.empty() ? std::string() : e.mErrors.front();
    }

    // Must stay declared before mSource: members are built in this order, and mSource is
    // constructed from mData.mpDataSet.
    Project mData;
    DatasetVariableSource mSource;
};
} // namespace

TEST(FormulaScanner, TokensOfTheLanguage)
{
    const int I = TK_INTEGER, F = TK_FLOAT, U = TK_UNRECOGNIZED;
    // Keywords need no word boundary, so "TOP" is TO followed by an unrecognized P. An exponent
    // needs digits: "1e" falls back to the integer 1 and a stray e. Lower-case x multiplies while
    // X is unrecognized. An integer too large for 64 bits scans as an unrecognized token here; the
    // exception for it is expected from GenerateVariable, further down.
    const struct
    {
        const char* text;
        std::vector<int> tokens;
    } cases[] = {
        {"", {}},
        {"dmodx", {TK_K_DMODX}},
        {"DModX", {TK_K_DMODX}},
        {"DMODX", {TK_K_DMODX}},
        {"x", {TK_STAR}},
        {"X", {U}},
        {"xor", {TK_K_XOR}},
        {"2x3", {I, TK_STAR, I}},
        {"V1^2", {TK_K_V, I, TK_K_EXP, I}},
        {"V1 EXP 2", {TK_K_V, I, TK_K_EXP, I}},
        {"1e5", {F}},
        {"1.e5", {F}},
        {".5e-1", {F}},
        {"1.", {F}},
        {"1e", {I, U}},
        {".e1", {U, U, I}},
        {"T2", {TK_K_T, I}},
        {"TSquare", {TK_K_T2}},
        {"TOP", {TK_K_TO, U}},
        {"VARX", {TK_K_V, U, U, U}},
        {"YPredPS", {TK_K_YVARPREDPS}},
        {"YPred", {TK_K_YVARPRED}},
        {"cusum CumSum", {TK_K_CUMSUM, TK_K_CUMSUM}},
        {"ewmap ewmaf EWMA", {TK_K_EWMA, TK_K_EWMAF, TK_K_EWMA}},
        {"isnan StDev", {TK_K_ISNA, TK_K_STDDEV}},
        {"<= < >= > == != % &", {TK_LE, TK_LT, TK_GE, TK_GT, TK_EQ, TK_NE, TK_PERCENT, TK_AMP}},
        {"= ! $ \r", {U, U, U, U}},
        {"99999999999999999999", {U}},
        {"9223372036854775807", {I}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.tokens, Tokens(c.text)) << c.text;
}

TEST(FormulaScanner, PositionsCountBlanksAndLineBreaks)
{
    std::vector<int> positions;
    EXPECT_EQ((std::vector<int>{TK_K_V, TK_INTEGER, TK_PLUS, TK_K_V, TK_INTEGER}), Tokens("V1 +\n\t V22", &positions));
    // A position is the one-based index of the last character of a token, with blanks, tabs and
    // line breaks counted. The integer 22 covers characters 9 and 10 and is therefore at 10.
    EXPECT_EQ((std::vector<int>{1, 2, 4, 8, 10}), positions);
}

TEST(FormulaScanner, LiteralValues)
{
    // Drives the scanner by hand because Tokens drops the values. Each call writes into the same
    // v, so a value is checked before the next token is fetched.
    GenVarParseContext context;
    const char* text = "9223372036854775807 0.5 1e400 .25";
    context.mpCursor = context.mpFormula = text;
    context.mbErrorReported = 1;
    void* scanner = nullptr;
    ASSERT_EQ(0, yylex_init_extra(&context, &scanner));
    YYSTYPE v{};
    ASSERT_EQ(TK_INTEGER, yylex(&v, scanner));
    // Integers arrive as 64-bit values, so the largest one passes through without loss; floats
    // arrive in single precision.
    EXPECT_EQ(INT64_MAX, v.i);
    ASSERT_EQ(TK_FLOAT, yylex(&v, scanner));
    EXPECT_EQ(0.5f, v.f);
    ASSERT_EQ(TK_FLOAT, yylex(&v, scanner));
    // A float literal too large becomes the missing value and remains a TK_FLOAT, unlike an
    // integer too large, which is no TK_INTEGER.
    EXPECT_EQ(-99.0f, v.f); // beyond the range of a double
    ASSERT_EQ(TK_FLOAT, yylex(&v, scanner));
    EXPECT_EQ(0.25f, v.f);
    yylex_destroy(scanner);
}

TEST_F(FormulaTest, ReportsAreThoseOfTheParser)
{
    const std::string caption = "Generate Variables: ";
    // Zero as a scalar divisor is an error even in a part made of constants, as in "V1 + 7 / 0".
    // V[1:2000000] names variable 4, the first one the dataset lacks. The memory report counts 48
    // bytes a value: 10^17 values make 4800000000000 MB, with an MB of a million bytes. Bins makes
    // its columns per input column, so two variables with 2000000000 bins give 4000000000 columns.
    // With two bad characters in a formula, the first alone is reported.
    const struct
    {
        const char* formula;
        const char* report;
    } cases[] = {
        {"", "Invalid expression, unexpected end of line"},
        {"V", "Invalid expression, unexpected end of line, expecting integer or ["},
        {"Avg(V1", "Invalid expression, unexpected end of line"},
        {"V1 V2", "Invalid expression, unexpected V, expecting end of line"},
        {"V1, V2", "Invalid expression, unexpected \",\", expecting end of line"},
        {"Smooth(V1)", "Invalid expression, unexpected Smooth"},
        {"V1/0", "Division by zero."},
        {"V1 + 7 % 0", "Division by zero."},
        {"V1 % 0", "Division by zero."},
        {"V1 + 7 / 0", "Division by zero."},
        {"V[4/0]", "Division by zero."},
        {"V[3:1]", "The first value in a range must be less than the second value."},
        {"V[1:2000000]", "Could not obtain selected variables. There is no variable 4: the dataset has 3 variables."},
        {"V[-9223372036854775807:9223372036854775807]",
         "The range from -9223372036854775807 to 9223372036854775807 has more values than a set can hold."},
        {"V[1:100000000000000000]",
         "The range from 1 to 100000000000000000 needs about 4800000000000 MB of memory, more than is available."},
        {"V0", "Could not obtain selected variables. There is no variable 0: the dataset has 3 variables."},
        {"V4", "Could not obtain selected variables. There is no variable 4: the dataset has 3 variables."},
        {"VID-1", "Invalid expression, unexpected -, expecting integer"},
        {"V1 + $2 + $3",
         "Parse error: unrecognized function name or argument type found.\n\nV1 +    [fail location]   $2 + $3"},
        {"Bins(V1, 0)", "Bins: the number of bins must be at least 1."},
        {"Bins(V[1:2], 2000000000)", "The result would have too many values: it would have 4 rows and 4000000000 "
                                     "columns, and a result holds at most 2147483647 of each."},
        {"M1:T1", "Could not obtain T number 1 for model 1."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(caption + c.report, Error(c.formula)) << c.formula;
}

TEST_F(FormulaTest, PrecedenceAndScalars)
{
    // A scalar is no result by itself, so Ones() spreads it over a column. Unary minus binds
    // tighter than the power, so -2^2 is 4. Powers group from the right: 2^3^2 is 2^9, or 512. AND
    // goes before OR, which makes 1 OR 0 AND 0 equal 1. The remainder takes the sign of the
    // dividend, and ROUND takes halves away from zero. CAvg(V3) is (-2 + 4 + 0 + 5) / 4 = 1.75.
    const struct
    {
        const char* formula;
        float value;
    } cases[] = {
        {"Ones() * -2^2", 4},         {"Ones() * 2^3^2", 512},      {"Ones() * (1 OR 0 AND 0)", 1},
        {"Ones() * (1 == 2 < 3)", 1}, {"Ones() * (7 % -3)", 1},     {"Ones() * ROUND(-2.5)", -3},
        {"Ones() * IF(0, 2, 3)", 3},  {"Ones() * (2 != 2)", 0},     {"Ones((2 + 3) * 2)", 10},
        {"Ones() * (1 XOR 1)", 0},    {"Ones() * CAvg(V3)", 1.75f},
    };
    for (const auto& c : cases) {
        const Evaluation e = Eval(c.formula);
        ASSERT_NE(nullptr, e.mpResult) << c.formula;
        // Column numbers are one-based, and the scalar must appear in all four rows.
        EXPECT_EQ(std::vector<float>(4, c.value), Column(e.mpResult.get(), 1)) << c.formula;
    }
}

TEST_F(FormulaTest, MatrixArithmeticAndNames)
{
    // The variable names come from the dataset, so the expected column names are put together from
    // them instead of being written out.
    const std::string a = mData.Vid(1), b = mData.Vid(2), c = mData.Vid(3);
    // Constants are folded before they meet the matrix, so V1 + 2 * 3 is named with "+6", and a
    // scalar factor in front moves behind the variable in the name. Division by a zero in the data
    // gives -99 in that row, not an error. Avg skips missing values: row 2 is (20 + 4) / 2 = 12. A
    // missing value does not carry through a comparison: V2 > 15 gives 0 in row 4. The & joins
    // columns and binds looser than +.
    const struct
    {
        const char* formula;
        std::vector<float> values;
        std::string name;
    } cases[] = {
        {"V1 + 2 * 3", {7, -99, 9, 10}, a + "+6"},
        {"2 * V1 + 3", {5, -99, 9, 11}, a + "*2+3"},
        {"V1-2.5", {-1.5f, -99, 0.5f, 1.5f}, a + "-2.5"},
        {"V1/4", {0.25f, -99, 0.75f, 1}, a + "/4"},
        {"V1*-1", {-1, -99, -3, -4}, '-' + a},
        {"V1^2", {1, -99, 9, 16}, a + "^2"},
        {"V1 EXP 2", {1, -99, 9, 16}, a + "^2"},
        {"(V1)", {1, -99, 3, 4}, '(' + a + ")"},
        {"V1 + V2", {11, -99, 33, -99}, a + "+" + b},
        {"12 / V3", {-6, 3, -99, 2.4f}, "12/" + c},
        {"Avg(V[1:3])", {3, 12, 11, 4.5f}, "Avg(" + a + "&" + b + "&" + c + ")"},
        {"V2 > 15", {0, 1, 1, 0}, b + " > 15"},
        {"IF(V1 > 2, V1, 0)", {0, 0, 3, 4}, "IF(" + a + " > 2, " + a + ", 0)"},
        {"V[2:2]", {10, 20, 30, -99}, b},
        {"V1 + 1 & V2", {2, -99, 4, 5}, a + "+1"},
    };
    for (const auto& t : cases) {
        const Evaluation e = Eval(t.formula);
        ASSERT_NE(nullptr, e.mpResult) << t.formula;
        // Column 1 alone is compared, which for "V1 + 1 & V2" is the sum in front of the &.
        EXPECT_EQ(t.values, Column(e.mpResult.get(), 1)) << t.formula;
        EXPECT_EQ(t.name, e.mpResult->mpColumnNames[1]) << t.formula;
    }
    // VID selects by the identifier the dataset gave the variable, not by its place, so the number
    // is asked of mData.
    const Evaluation vid = Eval("VID" + std::to_string(mData.Id(3)));
    ASSERT_NE(nullptr, vid.mpResult);
    EXPECT_EQ(c, vid.mpResult->mpColumnNames[1]);
    const Evaluation twice = Eval("V[1,1,2]");
    ASSERT_NE(nullptr, twice.mpResult);
    // A bracket list is a set: the repeated 1 adds no second column, so V[1,1,2] has two.
    EXPECT_EQ(2, twice.mpResult->miNumColumns);
    const Evaluation other = Eval("D1:V2");
    ASSERT_NE(nullptr, other.mpResult);
    // A dataset prefix written in the formula is kept in the column name.
    EXPECT_EQ("D1:" + b, other.mpResult->mpColumnNames[1]);
}

TEST_F(FormulaTest, FormulasThatAreNoMatrix)
{
    // A formula has to yield a matrix. After a lone scalar the parser still waits for an operator
    // that leads to one, which is why the report speaks of the end of the line.
    for (const char* formula : {"IF(1, 2, 3)", "5"}) {
        const Evaluation e = Eval(formula);
        EXPECT_EQ(nullptr, e.mpResult) << formula;
        ASSERT_EQ(1u, e.mErrors.size()) << formula;
        // The report has to begin with this text; what may follow it, such as a list of expected
        // tokens, is left open.
        EXPECT_EQ(0u, e.mErrors[0].find("Generate Variables: Invalid expression, unexpected end of line")) << formula;
    }
}

TEST_F(FormulaTest, QuietEvaluationsAreSilent)
{
    // One failure of each origin: the syntax, a scalar division, the scanner, a missing variable
    // and a reversed range. When quiet, the null result is all the caller learns.
    for (const char* formula : {"V1 +", "V1/0", "V1 + $", "V9", "V[3:1]"}) {
        const Evaluation e = Eval(formula, true);
        EXPECT_EQ(nullptr, e.mpResult) << formula;
        EXPECT_TRUE(e.mErrors.empty()) << formula;
    }
}

TEST_F(FormulaTest, NamesUseTheClassicLocaleUnderAnyGlobalLocale)
{
    // With this locale a stream would write 0.25 as 0,25 and 1000 as 1.000. In a formula the comma
    // separates arguments, so such a name would no longer mean the same.
    struct CommaDecimal : std::numpunct<char>
    {
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
        std::string do_grouping() const override { return "\3"; }
    };
    // The locale takes ownership of the facet made with new and deletes it, so there is no delete
    // here.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
    const Evaluation ewma = Eval("EWMA(V2, 0.25)");
    const Evaluation index = Eval("Index(1000) + 0.5");
    // The global locale is put back before the first ASSERT, because a failing ASSERT leaves the
    // test at once and would pass the comma locale on to the tests that follow.
    std::locale::global(previous);
    ASSERT_NE(nullptr, ewma.mpResult);
    EXPECT_EQ("EWMAp(" + mData.Vid(2) + ", 0.25)", ewma.mpResult->mpColumnNames[1]);
    ASSERT_NE(nullptr, index.mpResult);
    EXPECT_EQ("Index(1000)+0.5", index.mpResult->mpColumnNames[1]);
    // The name is a formula that parses again.
    const Evaluation again = Eval(index.mpResult->mpColumnNames[1]);
    ASSERT_NE(nullptr, again.mpResult);
    EXPECT_EQ(Column(index.mpResult.get(), 1), Column(again.mpResult.get(), 1));
}

TEST_F(FormulaTest, NestingIsBoundedByTheParserStack)
{
    // An open parenthesis stays on the parser's stack until it is closed, so depth and not length
    // is what counts. 3000 levels must fit and leave the value unchanged.
    std::string deep(3000, '(');
    deep += "V1" + std::string(3000, ')');
    const Evaluation ok = Eval(deep);
    ASSERT_NE(nullptr, ok.mpResult);
    EXPECT_EQ(1.0f, ok.mpResult->mppColumns[1][1]);

    // At 20000 levels the stack reaches its limit, and this must end as an ordinary report with no
    // result, not as a crash.
    std::string tooDeep(20000, '(');
    tooDeep += "V1" + std::string(20000, ')');
    EXPECT_EQ("Generate Variables: memory exhausted", Error(tooDeep));
}

TEST_F(FormulaTest, IntegerArithmeticNeverTraps)
{
    // The most negative value divided by -1, remainders by -1 and overflowing
    // products wrap; the sets they make are then range-checked.
    for (const char* formula :
         {"Lag(V1, (-9223372036854775807 - 1) % -1)", "Lag(V1, 9223372036854775807 * 9223372036854775807)"}) {
        // The smallest 64-bit value is written as -9223372036854775807 - 1 because its digits
        // alone exceed the largest literal. Its remainder by -1 is 0, hence a lag of 0. The
        // product (2^63 - 1)^2 is 1 modulo 2^64, hence a lag of 1. Both fit in 32 bits and are
        // accepted.
        const Evaluation e = Eval(formula);
        EXPECT_NE(nullptr, e.mpResult) << formula;
        EXPECT_TRUE(e.mErrors.empty()) << formula;
    }
    // Dividing the smallest value by -1 wraps back to that value, and adding 1 to the largest
    // wraps to it too. Both formulas therefore end in the same refused lag.
    for (const char* formula : {"Lag(V1, (-9223372036854775807 - 1) / -1)", "Lag(V1, 9223372036854775807 + 1)"})
        EXPECT_EQ("Generate Variables: The lag -9223372036854775808 is out of range; lags must fit in 32 bits.",
                  Error(formula));
    // A variable number goes through the same wrapping, and the wrapped value is then looked up
    // and named in full.
    EXPECT_EQ("Generate Variables: Could not obtain selected variables. There is no variable -9223372036854775808: "
              "the dataset has 3 variables.",
              Error("V[(-9223372036854775807 - 1) / -1]"));
    // A remainder by -1 is 0 for ordinary dividends as well, and a lag of 0 is valid.
    const Evaluation zero = Eval("Lag(V1, 5 % -1)");
    ASSERT_NE(nullptr, zero.mpResult);
    EXPECT_EQ("Lag(" + mData.Vid(1) + ",0)", zero.mpResult->mpColumnNames[1]);
}

// Lags and distances are taken whole: one that no int holds is refused and
// named, never cut to its low 32 bits (2^32 + 1 would lag by 1 and be named
// so, 2^32 by 0). The int range itself is accepted.
TEST_F(FormulaTest, LagsAndDistancesBeyondTheIntRangeAreRefused)
{
    const std::string caption = "Generate Variables: ";
    // The values lie just outside the int range on both sides, or have low 32 bits that form a
    // plausible lag: -4294967295 would become 1. In a list, one bad member refuses the whole
    // formula. The last range ends at the largest 64-bit value, where stepping past the end would
    // overflow.
    const struct
    {
        const char* formula;
        const char* report;
    } refused[] = {
        {"Lag(V1, 4294967297)", "The lag 4294967297 is out of range; lags must fit in 32 bits."},
        {"Lag(V1, 4294967296)", "The lag 4294967296 is out of range; lags must fit in 32 bits."},
        {"Lag(V1, 2147483648)", "The lag 2147483648 is out of range; lags must fit in 32 bits."},
        {"Lag(V1, -2147483649)", "The lag -2147483649 is out of range; lags must fit in 32 bits."},
        {"Lag(V1, [1, 4294967297])", "The lag 4294967297 is out of range; lags must fit in 32 bits."},
        {"Lag(V1, [4294967296:4294967298])", "The lag 4294967296 is out of range; lags must fit in 32 bits."},
        {"Delta(V1, 4294967297)", "The distance 4294967297 is out of range; distances must fit in 32 bits."},
        {"Delta(V1, [2, -4294967295])", "The distance -4294967295 is out of range; distances must fit in 32 bits."},
        {"Lag(V1, [9223372036854775806:9223372036854775807])",
         "The lag 9223372036854775806 is out of range; lags must fit in 32 bits."},
    };
    for (const auto& c : refused)
        EXPECT_EQ(caption + c.report, Error(c.formula)) << c.formula;

    const std::string x = mData.Vid(1);
    // The limit applies to the value after the arithmetic, which runs in 64 bits: 4294967297 -
    // 4294967296 is a lag of 1 although neither operand fits in an int.
    const struct
    {
        const char* formula;
        std::string name;
    } accepted[] = {
        {"Lag(V1, 2147483647)", "Lag(" + x + ",2147483647)"},
        {"Lag(V1, -2147483648)", "Lag(" + x + ",-2147483648)"},
        {"Lag(V1, 4294967297 - 4294967296)", "Lag(" + x + ",1)"},
        {"Delta(V1, [2147483646:2147483647])", "Delta(" + x + ",2147483646)"},
    };
    for (const auto& c : accepted) {
        const Evaluation e = Eval(c.formula);
        ASSERT_NE(nullptr, e.mpResult) << c.formula << (e.mErrors.empty() ? "" : e.mErrors.front());
        EXPECT_EQ(c.name, e.mpResult->mpColumnNames[1]) << c.formula;
    }
    const Evaluation far = Eval("Lag(V1, -2147483648)");
    ASSERT_NE(nullptr, far.mpResult);
    // A lag of -2147483648 asks row 1 for row 2147483649, a number beyond an int. The rows must
    // come out missing, without the row arithmetic wrapping to a row that exists.
    EXPECT_EQ(std::vector<float>(4, -99.0f), Column(far.mpResult.get(), 1));
    const Evaluation one = Eval("Lag(V1, 4294967297 - 4294967296)");
    ASSERT_NE(nullptr, one.mpResult);
    // Row 1 has no row before it, and row 3 takes over the missing value of row 2.
    EXPECT_EQ((std::vector<float>{-99, 1, -99, 3}), Column(one.mpResult.get(), 1));
}

// Variable, dataset, model, component and phase numbers and the counts of
// EWMA, Bins and Bin are taken whole: one that no int (an identifier: no
// 32-bit unsigned) holds is refused and named, never cut to its low 32 bits,
// which would read another variable, phase or model (4294967297 would be 1).
TEST_F(FormulaTest, NumbersBeyondTheIntRangeAreRefused)
{
    const std::string noVariable = "Could not obtain selected variables. There is no variable ";
    const std::string dataset = "The dataset number 4294967297 is out of range; dataset numbers must fit in 32 bits.";
    const std::string component = "The component 4294967297 is out of range; components must fit in 32 bits.";
    const std::string number = "The number 4294967298 is out of range; numbers in formulas must fit in 32 bits.";
    // This number has the same low 32 bits as the identifier of V1, so cutting it would find V1
    // and succeed. The ull keeps the sum in 64 bits.
    const std::string vid = std::to_string(mData.Id(1) + 4294967296ull);
    // M1 has no data in this source, as "M1:T1" showed in the report test. That the component is
    // named here, and not the failure to obtain it, shows that the range is checked before the
    // model is read.
    const struct
    {
        std::string formula;
        std::string report;
    } refused[] = {
        {"V4294967297", noVariable + "4294967297: the dataset has 3 variables."},
        {"V[2, 4294967297]", noVariable + "4294967297: the dataset has 3 variables."},
        {"V[4294967297:4294967298]", noVariable + "4294967297: the dataset has 3 variables."},
        {"V[-4294967295]", noVariable + "-4294967295: the dataset has 3 variables."},
        {"D4294967297:V1", dataset},
        {"D4294967297:V[1, 2]", dataset},
        {"D4294967297:VID1", dataset},
        {"VID" + vid, "Could not obtain selected variables. There is no variable with ID " + vid + "."},
        {"M4294967297:T1", "The model number 4294967297 is out of range; model numbers must fit in 32 bits."},
        {"M4294967297:DModXPS", "The model number 4294967297 is out of range; model numbers must fit in 32 bits."},
        {"M1:T4294967297", component},
        {"M1:DModX[1, 4294967297]", component},
        {"M1:C4294967297:VarPred1", component},
        {"M1:C4294967297:VarPred[1, 2]", component},
        {"M1:T2Range(1, 4294967297)", component},
        {"EWMA(V1, 0.2, 4294967298)", number},
        {"EWMAF(V1, 0.2, 4294967298)", number},
        {"Bins(V1, 4294967298)", number},
        {"Bin(V1, 4294967298, 2)", number},
        {"Bin(V1, 1, 4294967298)", number},
    };
    for (const auto& c : refused)
        EXPECT_EQ("Generate Variables: " + c.report, Error(c.formula)) << c.formula;

    // A phase of batch data with phases 1 and 2: 4294967297 is no phase 1.
    BatchSource batch(mData.mpDataSet, {1}, {1, 3}, {1, 1, 2, 2}, 2);
    // Covers the three forms of Phase: the selection alone, a list with a fill value, and MisVal
    // as the fill. The list also holds the valid phase 1, which must not rescue it.
    for (const char* formula :
         {"Phase(V1, 4294967297)", "Phase(V1, [1, 4294967297], 0)", "Phase(V1, 4294967297, MisVal)"}) {
        const Evaluation e(batch, formula);
        EXPECT_EQ(nullptr, e.mpResult) << formula;
        EXPECT_EQ(
            std::vector<std::string>{"Generate Variables: The phase 4294967297 is out of range; phases must fit in "
                                     "32 bits."},
            e.mErrors)
            << formula;
    }
    // The int range itself is taken as it is.
    const Evaluation phase(batch, "Phase(V1, 2147483647, 0)");
    ASSERT_NE(nullptr, phase.mpResult);
    EXPECT_EQ(std::vector<float>(4, 0.0f), Column(phase.mpResult.get(), 1));
    // The subtraction is done in 64 bits before the range check, so this is plain V[1].
    const Evaluation first = Eval("V[4294967297 - 4294967296]");
    ASSERT_NE(nullptr, first.mpResult);
    EXPECT_EQ((std::vector<float>{1, -99, 3, 4}), Column(first.mpResult.get(), 1));
}

// The literal of an integer: an optional sign and decimal digits in 64 bits.
TEST(FormulaValues, ConvertToInt64)
{
    EXPECT_EQ(INT64_MAX, ConvertToInt64("9223372036854775807"));
    EXPECT_EQ(INT64_MIN, ConvertToInt64("-9223372036854775808"));
    EXPECT_EQ(7, ConvertToInt64("+7"));
    EXPECT_EQ(0, ConvertToInt64("000"));
    // The whole text must be a number: one past either limit, an empty text, a trailing letter, a
    // leading blank, a fraction and a sign without digits are refused.
    for (const char* text : {"9223372036854775808", "-9223372036854775809", "", "12a", " 1", "1.5", "-"})
        EXPECT_THROW(ConvertToInt64(text), boost::bad_lexical_cast) << text;
}

// A literal that no 64-bit integer holds ends the evaluation with the
// conversion's exception, reported to no one; the parser has freed what it
// held (V1's matrix), and the thread evaluates again.
TEST_F(FormulaTest, AnIntegerBeyond64BitsThrowsOutOfTheEvaluation)
{
    // The oversized literal comes after a matrix, first in the formula, and inside a list that is
    // still being built, so the parser holds something different each time it has to clean up.
    for (const char* formula :
         {"V1 + 99999999999999999999", "99999999999999999999", "Lag(V1, [1:2, 9223372036854775808])"}) {
        // Quiet suppresses reports, not exceptions: both settings must throw and both must leave
        // the sink empty.
        for (const bool bQuiet : {false, true}) {
            RecordingSink sink;
            // GenerateVariable is called directly because a throw from the constructor of
            // Evaluation would leave no object whose reports could be examined.
            EXPECT_THROW(GenerateVariable(formula, mSource, bQuiet), boost::bad_lexical_cast) << formula;
            EXPECT_TRUE(sink.mErrors.empty()) << formula;
            // A guard against re-entry still set after the exception would refuse this evaluation,
            // so it runs after each throw.
            const Evaluation again = Eval("V1 + 1");
            ASSERT_NE(nullptr, again.mpResult) << formula;
            EXPECT_EQ((std::vector<float>{2, -99, 4, 5}), Column(again.mpResult.get(), 1));
        }
    }
    // The largest one is an integer like any other.
    const Evaluation largest = Eval("V1 + (9223372036854775807 - 9223372036854775807)");
    ASSERT_NE(nullptr, largest.mpResult);
    EXPECT_EQ((std::vector<float>{1, -99, 3, 4}), Column(largest.mpResult.get(), 1));
}

// Sizes are refused only where they cannot be formed: a range of more than
// a million values, a result of more than a million columns.
TEST_F(FormulaTest, SizesAboveAMillionAreFormed)
{
    // One more than 2^20, or 1048577, which a float still holds exactly; the bin computation below
    // needs that.
    constexpr int kLags = (1 << 20) + 1;
    const Evaluation lags = Eval("Lag(V1, [1:" + std::to_string(kLags) + "])");
    ASSERT_NE(nullptr, lags.mpResult) << (lags.mErrors.empty() ? "" : lags.mErrors.front());
    ASSERT_EQ(kLags, lags.mpResult->miNumColumns);
    const std::string x = mData.Vid(1);
    EXPECT_EQ("Lag(" + x + ",1)", lags.mpResult->mpColumnNames[1]);
    EXPECT_EQ((std::vector<float>{-99, 1, -99, 3}), Column(lags.mpResult.get(), 1));
    EXPECT_EQ((std::vector<float>{-99, -99, 1, -99}), Column(lags.mpResult.get(), 2));
    EXPECT_EQ("Lag(" + x + "," + std::to_string(kLags) + ")", lags.mpResult->mpColumnNames[kLags]);
    // The largest lag is far longer than the four rows, so its column is missing throughout.
    // Columns are one-based, so the last one has the index kLags.
    EXPECT_EQ(std::vector<float>(4, -99.0f), Column(lags.mpResult.get(), kLags));

    const Evaluation bins = Eval("Bins(V1, " + std::to_string(kLags) + ")");
    ASSERT_NE(nullptr, bins.mpResult) << (bins.mErrors.empty() ? "" : bins.mErrors.front());
    ASSERT_EQ(kLags, bins.mpResult->miNumColumns);
    // 1, 3, 4 over [1, 4.00003): the bin of v is trunc(n (v - 1) / 3.00003) + 1.
    const float span = 4.0f + 0.00001f * 3.0f - 1.0f;
    // Works in single precision on purpose: with a million bins, a quotient rounded differently
    // could name a neighbouring bin.
    const auto bin = [&](float v) {
        return static_cast<int>(std::trunc(static_cast<float>(kLags) * (v - 1.0f) / span)) + 1;
    };
    EXPECT_EQ((std::vector<float>{1, -99, 0, 0}), Column(bins.mpResult.get(), bin(1)));
    EXPECT_EQ((std::vector<float>{0, -99, 1, 0}), Column(bins.mpResult.get(), bin(3)));
    EXPECT_EQ((std::vector<float>{0, -99, 0, 1}), Column(bins.mpResult.get(), bin(4)));
    // The widened range puts 4 about ten bins before the end, so the last bin is empty. The row
    // with the missing value is -99 here as in the other bins.
    EXPECT_EQ((std::vector<float>{0, -99, 0, 0}), Column(bins.mpResult.get(), kLags));
}

// A result larger than the memory the system can still give is refused
// before anything is allocated, with the reason.
TEST_F(FormulaTest, AResultTheMemoryCannotHoldIsRefusedWithTheReason)
{
    // 4 rows times 2000000000 columns times 4 bytes are 32000 MB. The column count is below the
    // limit of 2147483647, so the memory check is what has to refuse it.
    const long double needed = 4.0L * 2000000000.0L * sizeof(float);
    // Where that much memory is available the evaluation would really build the result, so the
    // test leaves before starting it.
    if (static_cast<long double>(NCSystemMemory::AvailableBytes()) >= needed)
        GTEST_SKIP() << "the system gives the memory of the result";
    EXPECT_EQ("Generate Variables: The result would have too many values: its 4 rows and 2000000000 columns need "
              "about 32000 MB of memory, more than is available.",
              Error("Bins(V1, 2000000000)"));
}

// Memory that cannot hold a result fails its allocation: the evaluation ends
// with std::bad_alloc, reported to no one, and the thread evaluates again.
TEST_F(FormulaTest, AnAllocationThatFailsThrowsOutOfTheEvaluation)
{
    if (!kr_test::kAddressSpaceLimitWorks)
        GTEST_SKIP() << "the address space cannot be limited under a sanitizer";
    // Sizes of about 400 MB: more than the child's headroom, less than the
    // memory the system gives (else they are refused before any allocation).
    if (NCSystemMemory::AvailableBytes() < (std::uint64_t{1} << 30))
        GTEST_SKIP() << "the system gives less memory than the sizes need";
    // The allocation fails in different places. 25000000 bins on 4 rows need 400 MB for the
    // result. The ranges of 10000000 values need about 480 MB for the set, before the variables
    // are looked up, and in the last formula V1 is already held at that moment.
    for (const char* formula : {"Bins(V1, 25000000)", "V[1:10000000]", "V1 & Lag(V1, [1:10000000])"}) {
        // The lambda runs in a child with 128 MB of headroom, so the limit does not touch the
        // other tests. What it finds comes back as one string and is compared outside.
        const std::string outcome = kr_test::WithAddressSpaceHeadroom(std::size_t{128} << 20, [&] {
            std::string s;
            {
                RecordingSink sink;
                try {
                    DeleteGenVarMatrix(GenerateVariable(formula, mSource, false));
                    s = "no exception";
                } catch (const std::bad_alloc&) {
                    s = "bad_alloc";
                }
                s += sink.mErrors.empty() ? ", no report" : ", " + sink.mErrors.front();
            }
            // Runs still under the limit: a small formula must work after the failure, which shows
            // that the guard was released. The 2.000000 expected is 1 + 1 as std::to_string writes
            // it.
            const Evaluation again = Eval("V1 + 1");
            s += again.mpResult ? "; again " + std::to_string(again.mpResult->mppColumns[1][1]) : "; no result";
            return s;
        });
        EXPECT_EQ("bad_alloc, no report; again 2.000000", outcome) << formula;
    }
}

namespace
{
// A source whose reads start another evaluation on the same thread.
class NestingSource : public DatasetVariableSource
{
public:
    using DatasetVariableSource::DatasetVariableSource;
    // The outer formula reaches this read while its parser is running. If the nested "V1" were not
    // refused it would come back here and recurse without end.
    GenVarMatrix* GetIDVar(const std::vector<unsigned int>& ids, int dataset) const override
    {
        // The cast is needed because this read is const while GenerateVariable takes a source it
        // may change.
        GenVarMatrix* nested = GenerateVariable("V1", const_cast<NestingSource&>(*this), false);
        // The outcome is stored for the test to check afterwards, and the outer read then goes on
        // normally.
        mbNestedRefused = nested == nullptr;
        DeleteGenVarMatrix(nested);
        return DatasetVariableSource::GetIDVar(ids, dataset);
    }
    // Throws on request. An exception from here leaves the evaluation unchanged, whereas one from
    // GetIDVar, read during parsing, becomes a report; the tests below cover both.
    bool GetPhaseInfo(NCIntegralVector<int, -99>& b, NCIntegralVector<int, -99>& p, int& n) const override
    {
        if (mbThrow)
            throw std::runtime_error("source failed");
        return DatasetVariableSource::GetPhaseInfo(b, p, n);
    }
    // Mutable because it is set inside the const GetIDVar.
    mutable bool mbNestedRefused = false;
    bool mbThrow = false;
};
} // namespace

TEST_F(FormulaTest, ReentryIsRefusedAndTheGuardIsRestored)
{
    NestingSource nesting(mData.mpDataSet);
    const Evaluation outer(nesting, "V1 + 1");
    EXPECT_TRUE(nesting.mbNestedRefused);
    ASSERT_NE(nullptr, outer.mpResult);
    // The refusal shows in the nested null result alone: it adds no report to the outer
    // evaluation, although the nested call is not quiet.
    EXPECT_TRUE(outer.mErrors.empty());
    EXPECT_EQ(2.0f, outer.mpResult->mppColumns[1][1]);

    // After a failed and a throwing evaluation the thread evaluates again.
    EXPECT_FALSE(Eval("V1 +", true).mpResult);
    nesting.mbThrow = true;
    EXPECT_THROW(Evaluation(nesting, "V1"), std::runtime_error);
    EXPECT_NE(nullptr, Eval("V1").mpResult);
}

// A failure of the source that is no Exception (here a standard one) is a
// formula error like any other: none crosses the generated parser, which
// would leave its stack of values behind.
TEST_F(FormulaTest, ASourceFailureOfAnyKindIsAFormulaError)
{
    struct FailingSource : DatasetVariableSource
    {
        using DatasetVariableSource::DatasetVariableSource;
        GenVarMatrix* GetIDVar(const std::vector<unsigned int>&, int) const override
        {
            throw std::runtime_error("the values are not available");
        }
    } failing(mData.mpDataSet);
    // The text of the exception becomes the report, with the usual caption before it, and the
    // caller sees a null result instead of an exception.
    const Evaluation e(failing, "V1 + 1");
    EXPECT_EQ(nullptr, e.mpResult);
    EXPECT_EQ(std::vector<std::string>{"Generate Variables: the values are not available"}, e.mErrors);
    EXPECT_NE(nullptr, Eval("V1").mpResult);
}

TEST(FormulaPhases, Log10KeepsThePhaseSelectionAndLnEndsIt)
{
    // Two batches of three rows; segments of phases 1, 2 | 1, 2.
    Project data({{1, 1}, {10, 2}, {100, 3}, {1, 4}, {10, 5}, {100, 6}});
    // The lists are the first rows of the batches, the first rows of the segments, the phase of
    // each row, and then the number of phases; rows count from 1.
    BatchSource source(data.mpDataSet, {1, 4}, {1, 2, 4, 5}, {1, 2, 2, 1, 2, 2}, 2);
    const Evaluation kept(source, "Log10(Phase(V1, 2)) + Avg(V2)");
    ASSERT_NE(nullptr, kept.mpResult);
    // Row 2 is log10(10) + 2 = 3 and row 6 is log10(100) + 6 = 8. Rows 1 and 4 are outside phase
    // 2, where Avg under the kept selection gives -99.
    EXPECT_EQ((std::vector<float>{-99, 3, 5, -99, 6, 8}), Column(kept.mpResult.get(), 1));
    const Evaluation ended(source, "Ln(Phase(V1, 2)) + Avg(V2)");
    ASSERT_NE(nullptr, ended.mpResult);
    // Phase without a fill leaves the rows outside the selection as they were, and Ln passes over
    // them: row 1 keeps its 1, and Avg over all rows adds 1.
    EXPECT_EQ(2.0f, ended.mpResult->mppColumns[1][1]);
    EXPECT_NEAR(std::log(10.0) + 2, ended.mpResult->mppColumns[1][2], 1e-5);
    const Evaluation lagged(source, "Lag(V2, 1)");
    ASSERT_NE(nullptr, lagged.mpResult);
    // A lag does not reach across the start of a segment. Row 2 opens phase 2 and is missing even
    // though row 1 belongs to the same batch; row 3 takes the 2 of row 2.
    EXPECT_EQ((std::vector<float>{-99, -99, 2, -99, -99, 5}), Column(lagged.mpResult.get(), 1));
    const Evaluation filled(source, "Phase(V2, 1, MisVal)");
    ASSERT_NE(nullptr, filled.mpResult);
    EXPECT_EQ((std::vector<float>{1, -99, -99, 4, -99, -99}), Column(filled.mpResult.get(), 1));
    EXPECT_EQ("Phase(" + data.Vid(2) + ", 1, MisVal)", filled.mpResult->mpColumnNames[1]);
}

// A phase list naming a phase that does not exist selects no more than the
// phases it names: with phases 1, 2 and 3, [1, 2, 4] leaves the rows of
// phase 3 to the column functions as [1, 2] does, although it names as many
// phases as there are.
TEST(FormulaPhases, ANonexistentPhaseInTheListSelectsNoOtherPhase)
{
    Project data({{1}, {2}, {3}, {4}, {5}, {6}});
    // One batch with three segments of two rows, for phases 1, 2 and 3.
    BatchSource source(data.mpDataSet, {1}, {1, 3, 5}, {1, 1, 2, 2, 3, 3}, 3);
    // CumSum restarts in each selected segment: 1, 3, then 3, 7, while rows 5 and 6 keep their own
    // values. With [4, 5, 6] no row is selected, so Lag returns V1 unchanged. With all three
    // phases named, the rows of phase 3 are lagged too and give -99 and 5.
    const struct
    {
        const char* formula;
        std::vector<float> values;
    } cases[] = {
        {"CumSum(Phase(V1, [1, 2, 4]))", {1, 3, 3, 7, 5, 6}},
        {"CumSum(Phase(V1, [1, 2]))", {1, 3, 3, 7, 5, 6}},
        {"Lag(Phase(V1, [1, 2, 4]), 1)", {-99, 1, -99, 3, 5, 6}},
        {"Lag(Phase(V1, [4, 5, 6]), 1)", {1, 2, 3, 4, 5, 6}},
        {"Lag(Phase(V1, [1, 2, 3]), 1)", {-99, 1, -99, 3, -99, 5}},
    };
    for (const auto& c : cases) {
        const Evaluation e(source, c.formula);
        ASSERT_NE(nullptr, e.mpResult) << c.formula << (e.mErrors.empty() ? "" : e.mErrors.front());
        EXPECT_EQ(c.values, Column(e.mpResult.get(), 1)) << c.formula;
    }
}

// Which functions end the phase selection made by a Phase term inside them:
// Avg(V2) after the function averages over every row when the function
// reset the selection, and gives -99 outside phase 2 when it did not.
TEST(FormulaPhases, EachFunctionEndsThePhaseSelectionOrKeepsIt)
{
    Project data({{1, 1}, {10, 2}, {100, 3}, {1, 4}, {10, 5}, {100, 6}});
    BatchSource source(data.mpDataSet, {1, 4}, {1, 2, 4, 5}, {1, 2, 2, 1, 2, 2}, 2);
    // V2 is a single column, so its row average is V2 itself. The two vectors are what Avg(V2)
    // gives without a selection and with phase 2 still selected.
    const std::vector<float> all{1, 2, 3, 4, 5, 6}, phase2{-99, 2, 3, -99, 5, 6};
    // Similar functions can differ: Ln ends the selection while Log10 keeps it, and RAND() ends it
    // while Ones() does not. A new function needs a line here that states which it does.
    const struct
    {
        const char* formula;
        bool bResets;
    } cases[] = {
        {"Avg(Phase(V1, 2))", true},
        {"Median(Phase(V1, 2))", true},
        {"Min(Phase(V1, 2))", true},
        {"Max(Phase(V1, 2))", true},
        {"StDev(Phase(V[1:2], 2))", true},
        {"Sum(Phase(V1, 2))", true},
        {"CumSum(Phase(V1, 2))", true},
        {"Distance(Phase(V1, 2))", true},
        {"Distance(Phase(V1, 2), V2)", true},
        {"Lag(Phase(V1, 2), 1)", true},
        {"Delta(Phase(V1, 2), 1)", true},
        {"Diff1(Phase(V1, 2))", true},
        {"Diff2(Phase(V1, 2))", true},
        {"Ln(Phase(V1, 2))", true},
        {"Exp(Phase(V1, 2))", true},
        {"EWMA(Phase(V1, 2))", true},
        {"EWMAP(Phase(V1, 2), 0.5)", true},
        {"EWMAF(Phase(V1, 2), 0.5, 1)", true},
        {"Abs(Phase(V1, 2))", true},
        {"Sqrt(Phase(V1, 2))", true},
        {"Shift(Phase(V1, 2))", true},
        {"Norm(Phase(V1, 2))", true},
        {"ROUND(Phase(V1, 2))", true},
        {"ISNAN(Phase(V1, 2))", true},
        {"Ones(CAvg(Phase(V1, 2)))", true},
        {"Phase(V1, 2) & RAND()", true},
        {"Phase(V1, 2) & RANDN()", true},
        {"Phase(V1, 2) & NAN", true},
        {"Phase(V1, 2)", false},
        {"Phase(V1, [2])", false},
        {"Phase(V1, 2, 0)", false},
        {"Phase(V1, 2, MisVal)", false},
        {"Log10(Phase(V1, 2))", false},
        {"(Phase(V1, 2)) * 2 + 1", false},
        {"IF(Phase(V1, 2) > 5, 1, 0)", false},
        {"Phase(V1, 2) & Ones()", false},
        {"Phase(V1, 2) & Index()", false},
        {"Phase(V1, 2) & IndexByPhase()", false},
        {"Phase(V1, 2) & IndexByBatch(0)", false},
    };
    for (const auto& c : cases) {
        // Avg(V2) stands behind the tested term because the operands are evaluated from left to
        // right, so it sees the selection that the term left behind.
        const Evaluation e(source, std::string(c.formula) + " & Avg(V2)");
        ASSERT_NE(nullptr, e.mpResult) << c.formula << (e.mErrors.empty() ? "" : e.mErrors.front());
        // The tested terms may give different numbers of columns, so the one of Avg(V2) is found
        // as the last.
        EXPECT_EQ(c.bResets ? all : phase2, Column(e.mpResult.get(), e.mpResult->miNumColumns)) << c.formula;
    }
    // The column average of the phase-2 rows, then every row again.
    const Evaluation avg(source, "Ones(CAvg(Phase(V1, 2))) & Avg(V2)");
    ASSERT_NE(nullptr, avg.mpResult);
    // The rows of phase 2 hold 10, 100, 10 and 100, which average 55; the two rows of phase 1
    // would pull the average down to 37 if they were counted.
    EXPECT_EQ(std::vector<float>(6, 55.0f), Column(avg.mpResult.get(), 1));
}
