/*
 * Checks what a failed DV_PRECONDITION reports and how DvStdString compares and joins strings. The
 * failure arrives as a PreconditionViolation that carries condition, source and function as text.
 */
#include <gtest/gtest.h>

#include "utl/DvStdString.h"
#include "utl/Precondition.h"

namespace
{
// The test compares this function's name and the wording of its condition, so changing either
// breaks it.
void NeedsPositive(int i)
{
    DV_PRECONDITION(i > 0);
}
} // namespace

TEST(Precondition, NamesConditionSourceAndFunction)
{
    EXPECT_NO_THROW(NeedsPositive(1));
    try {
        NeedsPositive(0);
        FAIL() << "no throw";
    } catch (const PreconditionViolation& e) {
        EXPECT_EQ(e.Condition(), "i > 0");
        EXPECT_EQ(e.Source(), "tests/submodules/common-lib/utl/PreconditionTest");
        EXPECT_EQ(e.Function(), "NeedsPositive");
        EXPECT_NE(std::string(e.what()).find("i > 0"), std::string::npos);
    }
}

TEST(DvStdStringCompare, ByteOrderThenLength)
{
    struct Case
    {
        const char* a;
        const char* b;
        int sign;
    };
    // The byte C3 is 195 unsigned and sorts behind z, which is 122; as a signed char it would be
    // -61 and sort before it.
    const Case cases[] = {
        {"", "", 0},       {"abc", "abc", 0},    {"ab", "abc", -1},
        {"abd", "abc", 1}, {"\xc3\xa9", "z", 1}, // UTF-8 bytes compare unsigned
        {"B", "a", -1},
    };
    for (const auto& c : cases) {
        const int r = DvStdString::Compare(c.a, c.b);
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    }
}

TEST(DvStdStringCompare, NoCaseFoldsUnicode)
{
    const std::locale& loc = std::locale();
    // The sharp s folds to two letters, so the strings are equal despite their different letter
    // counts; folding letter by letter would miss this.
    EXPECT_EQ(DvStdString::CompareNoCase("Straße", "STRASSE", loc), 0);
    EXPECT_EQ(DvStdString::CompareNoCase("Éclair", "éCLAIR", loc), 0);
    EXPECT_LT(DvStdString::CompareNoCase("abc", "ABD", loc), 0);
}

TEST(DvStdStringFormat, JoinsWithLastSeparator)
{
    using DvStdString::FormatStringVector;
    EXPECT_EQ(FormatStringVector({}, ", ", " and "), "");
    EXPECT_EQ(FormatStringVector({"x"}, ", ", " and "), "x");
    EXPECT_EQ(FormatStringVector({"x", "y"}, ", ", " and "), "x and y");
    EXPECT_EQ(FormatStringVector({"x", "y", "z"}, ", ", " and "), "x, y and z");
    std::ostringstream os;
    os << DvStdString::StringVectorFormatter({"a", "b", "c"});
    EXPECT_EQ(os.str(), "a, b and c");
}
