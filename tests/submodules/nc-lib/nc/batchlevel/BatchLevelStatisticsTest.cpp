// Summaries of one segment, summary kinds of a mask and the maturity part of
// aligned column names.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <locale>

#include "nc/batchlevel/BatchLevelStatistics.h"
#include "nc/util/NCError.h"
#include "utl/Precondition.h"

namespace
{
using namespace BatchLevelStatistics;
// Marks a missing value in a segment. It takes no part in a summary but keeps its place on the x
// axis of the slope.
constexpr double kMis = -99.0;

struct SummaryCase
{
    std::vector<double> segment;
    // A single summary bit, not a mask of several.
    int bit;
    double expected;
};

TEST(BatchLevelSummaries, HandWorkedSegments)
{
    // Worked by hand: {1, 2, 3} has squared deviations 1 + 0 + 1 over n - 1 = 2, so the standard
    // deviation is 1. The quartile range of {1, 2, 3, 4} is 3.5 - 1.5 = 2, and that of {1, 2, 3,
    // 4, 5} is 4.5 - 1.5 = 3, the medians of the halves without the middle value. One value is its
    // own minimum, maximum, mean and median but has no spread or slope, so bits 16 and up give the
    // missing value. The median of 1, 2, 3, 5 is 2.5.
    const std::vector<SummaryCase> cases = {
        {{1, 2, 3}, 16, 1.0},
        {{1, 2, 3, 4}, 64, 2.0},
        {{1, 2, 3, 4}, 32, 2.0 / 1.075},
        {{1, 2, 3, 4, 5}, 64, 3.0},
        {{1, 3, 5}, 128, 2.0},
        {{1, kMis, 5}, 128, 2.0}, // x = 1 and 3
        {{7, 7, 7}, 128, 0.0},
        {{4}, 1, 4.0},
        {{4}, 2, 4.0},
        {{4}, 4, 4.0},
        {{4}, 8, 4.0},
        {{4}, 16, kMis},
        {{4}, 32, kMis},
        {{4}, 64, kMis},
        {{4}, 128, kMis},
        {{}, 1, kMis},
        {{kMis, kMis}, 4, kMis},
        {{kMis, kMis}, 8, kMis},
        {{kMis, kMis}, 128, kMis},
        {{5, 1, kMis, 3, 2}, 8, 2.5},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(Summary(c.segment, c.bit), c.expected, 1e-12) << c.bit << " of " << c.segment.size();
}

// The average batch's points are summarised in single precision: a float
// sum of 2^24 + 1 + 1 stays 2^24, where the extended sum of the phase's own
// segments keeps both ones.
TEST(BatchLevelSummaries, TheAverageBatchIsSummarisedInSinglePrecision)
{
    // The large value must come first: each later 1 is then half a step of the float sum and is
    // rounded away. With the ones first, 2 + 2^24 would be exact and the precisions would agree.
    const std::vector<float> points = {16777216.0f, 1.0f, static_cast<float>(kMis), 1.0f};
    const std::vector<double> wide(points.begin(), points.end());
    float sum = 0.0f;
    for (float p : {points[0], points[1], points[3]})
        sum += p;
    // The float mean is 16777216 / 3, rounded to 5592405.5, where the exact sum gives 16777218 / 3
    // = 5592406.
    const float mean = sum / 3.0f;
    float ss = 0.0f;
    for (float p : {points[0], points[1], points[3]})
        ss += (p - mean) * (p - mean);
    float sx = 0.0f, sy = 0.0f, sxy = 0.0f, sxx = 0.0f;
    // The positions of the values present: the missing third point leaves a gap, so x runs 1, 2, 4
    // and not 1, 2, 3.
    for (int x : {1, 2, 4}) {
        const float y = points[static_cast<size_t>(x - 1)];
        sx += static_cast<float>(x);
        sy += y;
        sxy += static_cast<float>(x) * y;
        sxx += static_cast<float>(x * x);
    }
    // Least squares over n = 3 points. Here sx = 7 and sxx = 21, so the divisor is 21 - 49 / 3,
    // about 4.67.
    const float slope = (sxy - sx * sy / 3.0f) / (sxx - sx * sx / 3.0f);
    const std::vector<std::pair<int, float>> cases = {{4, mean}, {16, std::sqrt(ss / 2.0f)}, {128, slope}};
    for (const auto& [bit, expected] : cases) {
        // Compared exactly, so the order of the float operations above has to match that of the
        // tested function.
        EXPECT_EQ(AverageBatchSummary(points, bit), expected) << bit;
        EXPECT_NE(static_cast<float>(Summary(wide, bit)), expected)
            << bit << ": the fixture tells the precisions apart";
    }
    // Otherwise the same rules as a segment's.
    for (const auto& c : std::vector<SummaryCase>{{{1, 2, 3, 4}, 32, 2.0 / 1.075},
                                                  {{1, kMis, 5}, 128, 2.0},
                                                  {{7, 7, 7}, 128, 0.0},
                                                  {{4}, 16, kMis},
                                                  {{kMis, kMis}, 8, kMis},
                                                  {{5, 1, kMis, 3, 2}, 8, 2.5}}) {
        // -99 is exact in a float, so the missing values survive the narrowing.
        const std::vector<float> narrow(c.segment.begin(), c.segment.end());
        EXPECT_FLOAT_EQ(AverageBatchSummary(narrow, c.bit), static_cast<float>(c.expected)) << c.bit;
    }
}

TEST(BatchLevelSummaries, KindsOfAMaskInAscendingBitOrder)
{
    // 0x24 is 4 + 32: index 0 picks the lowest set bit and index 1 the next, so index 2 is out of
    // range.
    EXPECT_EQ(GetSummaryTypeByIndex(0x24, 0), 4);
    EXPECT_EQ(GetSummaryTypeByIndex(0x24, 1), 32);
    EXPECT_EQ(GetSummaryTypeByIndex(255, 7), 128);
    try {
        GetSummaryTypeByIndex(0x24, 2);
        ADD_FAILURE() << "a third summary of a two-bit mask";
    } catch (const PreconditionViolation& e) {
        EXPECT_EQ(e.Condition(), "!\"Invalid summary type.\"");
    }
    const std::vector<std::string> tags = {"MIN", "MAX", "AVG", "MEDIAN", "SD", "RSD", "IQR", "SLOPE"};
    for (int i = 0; i < 8; ++i) {
        // Bit i maps to type 6 + i: the median, bit 8, has i = 3 and type 9.
        EXPECT_EQ(VariableTypeOfSummary(1 << i), 6 + i);
        EXPECT_EQ(SummaryTag(1 << i), tags[static_cast<size_t>(i)]);
    }
}

TEST(BatchLevelNames, MaturityIdentifiersMakeRepeatsUnique)
{
    struct Case
    {
        std::string previous;
        float value;
        std::string expected;
    };
    // Values are written with six significant digits, so 100000.1 and 100000.2 both read "100000".
    // The second then gets "_2", and a third, whose predecessor already ends in "_2", gets "_3".
    const std::vector<Case> cases = {
        {"", 0.5f, "0.5"},
        {"0.5", 1.0f, "1"},
        {"1", 1.5f, "1.5"},
        {"", 100000.1f, "100000"},
        {"100000", 100000.2f, "100000_2"},
        {"100000_2", 100000.3f, "100000_3"},
        {"1_2", 10.0f, "10_3"},
        {"1_x", 1.0f, "1_2"},
        {"12.5", 12.5f, "12.5_2"},
        {"", 1234567.0f, "1.23457e+06"},
        {"", 0.00001f, "1e-05"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetUniqueMaturityID(c.previous, c.value), c.expected) << c.previous << " " << c.value;
}

TEST(BatchLevelNames, NumbersIgnoreTheGlobalLocale)
{
    std::locale previous;
    try {
        std::locale::global(std::locale("en_US.UTF-8"));
    } catch (const std::runtime_error&) {
        GTEST_SKIP() << "en_US.UTF-8 is not installed";
    }
    // Must follow the call for the C++ locale, since setting a named global locale also sets the C
    // one. The two now differ, which covers stream and printf-style formatting alike: German
    // writes 12.5 with a comma.
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    const std::string big = FormatG(1234567.0f), small = FormatG(12.5f);
    // Both locales are put back before the expectations, so a failure cannot leave them changed
    // for later tests.
    std::setlocale(LC_ALL, "C");
    std::locale::global(previous);
    EXPECT_EQ(big, "1.23457e+06");
    EXPECT_EQ(small, "12.5");
    // The missing value is written as empty text.
    EXPECT_EQ(FormatG(-99.0f), "");
}
} // namespace
