/*
 * Checks interpolation, moving windows, peak sums, gap filling and nearest-value search on
 * one-based vectors in which -99 marks a missing value. Inputs are written as plain lists, turned
 * into vectors by one helper and turned back by another, so results can be compared as whole
 * lists. The expected figures are small enough to work out by hand, and they fix the behaviour at
 * the edges: missing ends, cut-off windows, empty ranges, ties and refused arguments.
 */
#include <vector>

#include <gtest/gtest.h>

#include "nc/mat/DataVectorUtilities.h"
#include "nc/mat/matutilities.h"
#include "nc/util/NCError.h"
#include "utl/Exception.h"
#include "utl/Precondition.h"

namespace kr_test_DataVectorUtilitiesTest
{

namespace
{
constexpr float M = -99.0f;

// Cell i of the list goes to position i + 1. Writing through the call operator keeps the missing
// count right when the list contains M, which the gap-filling test relies on.
NCDataVector<float> Vec(std::vector<float> v)
{
    NCDataVector<float> out(static_cast<int>(v.size()), 0.0f);
    for (size_t i = 0; i < v.size(); ++i)
        out(static_cast<int>(i) + 1, v[i]);
    return out;
}

std::vector<float> Std(const NCDataVector<float>& v)
{
    std::vector<float> out;
    for (int i = 1; i <= v.Size(); ++i)
        out.push_back(v[i]);
    return out;
}
} // namespace

// The arguments are two positions, the values there, the position wanted and the mode. Linear
// extends the line outside the ends: at 4 it gives 10 + 3 * 10 = 40. Constant holds the nearer
// end, in either order of the ends, and None gives missing. Two equal positions give the mean, 20,
// where a slope would divide by zero.
TEST(DataVectorUtilities, InterPolateModesAndMissingEnds)
{
    const auto a = Vec({10.0f});
    const auto b = Vec({30.0f});
    EXPECT_EQ(NCDataVectorUtilities::InterPolate(1, 3, a, b, 2, DvMath::Linear)[1], 20.0f);
    EXPECT_EQ(NCDataVectorUtilities::InterPolate(1, 3, a, b, 4, DvMath::Linear)[1], 40.0f);
    EXPECT_EQ(NCDataVectorUtilities::InterPolate(1, 3, a, b, 4, DvMath::Constant)[1], 30.0f);
    EXPECT_EQ(NCDataVectorUtilities::InterPolate(1, 3, a, b, 0, DvMath::Constant)[1], 10.0f);
    EXPECT_EQ(NCDataVectorUtilities::InterPolate(3, 1, b, a, 0, DvMath::Constant)[1], 10.0f);
    EXPECT_EQ(NCDataVectorUtilities::InterPolate(1, 3, a, b, 4, DvMath::None)[1], M);
    EXPECT_EQ(NCDataVectorUtilities::InterPolate(2, 2, a, b, 2, DvMath::Linear)[1], 20.0f);
    // A missing end value gives the other only at its own position.
    const auto missing = Vec({M});
    EXPECT_EQ(NCDataVectorUtilities::InterPolate(1, 3, a, missing, 1, DvMath::Linear)[1], 10.0f);
    EXPECT_EQ(NCDataVectorUtilities::InterPolate(1, 3, a, missing, 2, DvMath::Linear)[1], M);
    EXPECT_EQ(NCDataVectorUtilities::InterPolate(1, 3, a, b, M, DvMath::Linear)[1], M);
}

TEST(DataVectorUtilities, InterPolateVecBridgesAndExtrapolates)
{
    const auto x = Vec({1, 2, 3});
    // The missing middle point is skipped, so 2 lies halfway between 10 and 30. With a single
    // usable point among three, as in the next check, the value is known only at that point's own
    // position.
    EXPECT_EQ(Std(NCDataVectorUtilities::InterPolateVec(Vec({2}), x, Vec({10, M, 30}))), std::vector<float>({20}));
    EXPECT_EQ(Std(NCDataVectorUtilities::InterPolateVec(Vec({1, 2}), x, Vec({10, M, M}))), std::vector<float>({10, M}));
    // Beyond both ends the line of the two nearest points; descending x too.
    EXPECT_EQ(Std(NCDataVectorUtilities::InterPolateVec(Vec({0, 4}), x, Vec({10, 20, 30}))),
              std::vector<float>({0, 40}));
    EXPECT_EQ(Std(NCDataVectorUtilities::InterPolateVec(Vec({2.5f}), Vec({3, 2, 1}), Vec({30, 20, 10}))),
              std::vector<float>({25}));
    // A vector of length one has no line to extend, so its value serves for every position. Points
    // and values of unequal length, or a missing wanted position, are refused.
    EXPECT_EQ(Std(NCDataVectorUtilities::InterPolateVec(Vec({7, 8}), Vec({5}), Vec({3}))), std::vector<float>({3, 3}));
    EXPECT_THROW(NCDataVectorUtilities::InterPolateVec(Vec({1}), x, Vec({1, 2})), InvalidArgument);
    EXPECT_THROW(NCDataVectorUtilities::InterPolateVec(Vec({M}), x, Vec({1, 2, 3})), InvalidArgument);
}

TEST(DataVectorUtilities, MovingAverageAndMedianWindows)
{
    struct Case
    {
        bool median;
        std::vector<float> in;
        int width;
        std::vector<float> out;
    };
    // Windows are cut off at the ends and skip missing values, so width 3 starts with (1 + 2) / 2
    // = 1.5. An even width reaches one cell further right: width 4 at position 2 covers 1 to 4 and
    // gives 2.5. A window without values, a width below 1 or a width above the length gives
    // missing. For the median, {1, 9} gives 5 and {1, 9, 2} gives 2.
    const std::vector<Case> cases = {
        {false, {1, 2, 3, 4, 5}, 3, {1.5f, 2, 3, 4, 4.5f}},
        {false, {1, 2, 3, 4, 5}, 4, {2, 2.5f, 3.5f, 4, 4.5f}},
        {false, {1, 2, 3, 4, 5, 6}, 4, {2, 2.5f, 3.5f, 4.5f, 5, 5.5f}},
        {false, {1, M, 3}, 3, {1, 2, 3}},
        {false, {1, M, M, M, 3}, 3, {1, 1, M, 3, 3}},
        {false, {1, M, 3}, 1, {1, M, 3}},
        {false, {1, 2, 3}, 0, {M, M, M}},
        {false, {1, 2, 3}, 4, {M, M, M}},
        {true, {1, 9, 2, 8, 3}, 3, {5, 2, 8, 3, 5.5f}},
        {true, {5, 5, 5, 1}, 3, {5, 5, 5, 3}},
        {true, {5, 5, 5, 5, 5}, 3, {5, 5, 5, 5, 5}},
        {true, {1, 9, 2, 8}, 2, {5, 5.5f, 5, 8}},
        {true, {1, 2, 3}, -1, {M, M, M}},
    };
    for (const Case& c : cases) {
        const auto out = c.median ? NCDataVectorUtilities::Median(Vec(c.in), c.width)
                                  : NCDataVectorUtilities::Average(Vec(c.in), c.width);
        EXPECT_EQ(Std(out), c.out) << (c.median ? "median" : "mean") << " width " << c.width;
    }
    EXPECT_EQ(NCDataVectorUtilities::GetMedian({}), M);
}

TEST(DataVectorUtilities, PeakNormalFillsGapsAndChecksTheRange)
{
    // Gaps are filled before summing, so {1, M, 3} counts as 1 + 2 + 3 = 6. An end of -1 asks for
    // the height at the start position alone, and that comes back without its sign even when the
    // last argument is false; over a range that argument decides whether -1 and 2 give 1 or 3.
    EXPECT_EQ(NCDataVectorUtilities::PeakNormal(Vec({1, M, 3}), 1, 3, true), 6.0);
    EXPECT_EQ(NCDataVectorUtilities::PeakNormal(Vec({1, M, 3}), 2, -1, true), 2.0);
    EXPECT_EQ(NCDataVectorUtilities::PeakNormal(Vec({-1, 2}), 1, 2, false), 1.0);
    EXPECT_EQ(NCDataVectorUtilities::PeakNormal(Vec({-1, 2}), 1, 2, true), 3.0);
    EXPECT_EQ(NCDataVectorUtilities::PeakNormal(Vec({-1, 2}), 1, -1, false), 1.0);
    EXPECT_EQ(NCDataVectorUtilities::PeakNormal(Vec({M, -4, M}), 3, -1, false), 4.0);
    // A range that ends before it starts reads nothing and sums to 0.
    for (auto range : std::vector<std::pair<int, int>>{{2, 1}, {1, 0}, {5, 3}})
        EXPECT_EQ(NCDataVectorUtilities::PeakNormal(Vec({1, 2}), range.first, range.second, true), 0.0)
            << range.first << ".." << range.second;
    // A range that would be read outside the vector is refused.
    for (auto range : std::vector<std::pair<int, int>>{{0, 2}, {1, 3}})
        EXPECT_THROW(NCDataVectorUtilities::PeakNormal(Vec({1, 2}), range.first, range.second, false), NCError)
            << range.first << ".." << range.second;
    // A peak height outside the vector breaks the vector's index contract.
    for (const int from : {3, 0, -1}) {
        // With -1 as the end, a bad start is caught by the vector's own index check, so the
        // exception type differs from the refused ranges above.
        try {
            (void)NCDataVectorUtilities::PeakNormal(Vec({1, 2}), from, -1, false);
            ADD_FAILURE() << from << ": no contract violation";
        } catch (const PreconditionViolation& v) {
            EXPECT_EQ(v.Condition(), "ix > 0 && ix <= miNumValues") << from;
            EXPECT_EQ(v.Source(), "submodules/nc-lib/nc/mat/DataVector") << from;
        }
    }
}

// Inner gaps are filled on the line between their neighbours, here in steps of (8 - 2) / 3 = 2,
// and outer gaps take the nearest value. A vector with no value at all stays missing.
TEST(DataVectorUtilities, GapFillingIsTheStraightLineBaselines)
{
    auto v = Vec({M, 2, M, M, 8, M});
    NCDataVectorUtilities::FillGaps(v);
    EXPECT_EQ(Std(v), std::vector<float>({2, 2, 4, 6, 8, 8}));
    EXPECT_EQ(v.GetNumMisVal(), 0);
    auto none = Vec({M, M});
    NCDataVectorUtilities::FillGaps(none);
    EXPECT_EQ(none.GetNumMisVal(), 2);
    // The straight line through two filled points.
    const auto line = NCMatUtilities::Linear(Vec({M, 2, M, M, 8, M}), Vec({M}), 1, 6);
    // The outer cells count as 2 and 8 after filling, so the line rises by 6 / 5 = 1.2 a cell and
    // ignores the points between.
    EXPECT_EQ(Std(line), std::vector<float>({2, 3.2f, 4.4f, 5.6f, 6.8f, 8}));
}

// A tie goes to the higher index: 3 is equally far from 2 and 4, and the answer is index 3 in
// rising order and 2 in falling order. Missing cells are passed over but still counted in the
// index. Callers must tell 0, no value present, from -1, an empty vector.
TEST(DataVectorUtilities, ClosestIndex)
{
    EXPECT_EQ(NCDataVectorUtilities::GetClosestIndex(Vec({1, 2, 4}), 3), 3);
    EXPECT_EQ(NCDataVectorUtilities::GetClosestIndex(Vec({4, 2, 1}), 3), 2);
    EXPECT_EQ(NCDataVectorUtilities::GetClosestIndex(Vec({1, 2, 4}), 0), 1);
    EXPECT_EQ(NCDataVectorUtilities::GetClosestIndex(Vec({1, 2, 4}), 9), 3);
    EXPECT_EQ(NCDataVectorUtilities::GetClosestIndex(Vec({1, M, 2, 4}), 3.9f), 4);
    EXPECT_EQ(NCDataVectorUtilities::GetClosestIndex(Vec({M, M}), 1), 0);
    EXPECT_EQ(NCDataVectorUtilities::GetClosestIndex(NCDataVector<float>(), 1), -1);
}
} // namespace kr_test_DataVectorUtilitiesTest
