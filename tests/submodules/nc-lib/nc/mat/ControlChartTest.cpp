// Control charts: subgroups, settings, EWMA and CuSum rules on small series,
// and the refusals and missing results of input the tables cannot serve.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "ContainerTestUtil.h"
#include "nc/mat/charts/controlchart.h"
#include "nc/util/NCError.h"
#include "utl/Precondition.h"

namespace kr_test_ControlChartTest
{

using ctest::FV;
using ctest::Values;
using CT = ControlChartEnum::ControlType;
using ET = ControlChartEnum::EWMAType;
using FVec = std::vector<float>;

namespace
{
constexpr float M = -99.0f;

void ExpectNearSeries(const NCDataVector<float>& actual, const FVec& expected, float tol = 1e-6f)
{
    ASSERT_EQ(actual.Size(), static_cast<int>(expected.size()));
    for (int i = 1; i <= actual.Size(); ++i)
        EXPECT_NEAR(actual[i], expected[static_cast<std::size_t>(i - 1)], tol) << "at " << i;
}

// An EWMA chart of subgroup size 1 over the points with the given options.
ControlChart EWMAChart(const FVec& points, ET type, double lambda, double target, bool bFirst, bool bSymmetric)
{
    NCDataVector<float> v;
    for (float x : points)
        v.push_back(x);
    ControlChart chart(CT::EWMA, v, 1, type);
    chart.SetEWMALambda(lambda);
    chart.SetTarget(target);
    chart.SetFirstValueAsTarget(bFirst);
    chart.SetSymmetric(bSymmetric);
    return chart;
}
} // namespace

TEST(ControlChart, FixedSubgroupsDropTheRemainderAndSkipMissingValues)
{
    const ControlChart tenByThree(CT::MeanRange, FV({1, 2, 3, 4, 5, 6, 7, 8, 9, 100}), 3, ET::None);
    EXPECT_EQ(Values(tenByThree.GetSubgroupMeans()), (FVec{2, 5, 8}));
    EXPECT_EQ(tenByThree.GetCentre(), 5);

    const ControlChart chart(CT::MeanRange, FV({5, 7, M, 6, M, M, M, M}), 4, ET::None);
    EXPECT_EQ(Values(chart.GetSubgroupMeans()), (FVec{6, M}));
    EXPECT_EQ(Values(chart.GetSubgroupRanges()), (FVec{2, M}));
    EXPECT_EQ(chart.GetCentre(), 6);
    EXPECT_EQ(chart.GetMeanRange(), 2);

    const ControlChart sd(CT::MeanStdDev, FV({5, M, M, M, 1, 3, 5, 7}), 4, ET::None);
    EXPECT_EQ(sd.GetSubgroupStdDevs()[1], M); // one value
    EXPECT_NEAR(sd.GetSubgroupStdDevs()[2], std::sqrt(20.0 / 3.0), 1e-6);
}

TEST(ControlChart, MeanRangeLimitsFromTheTables)
{
    // Five subgroups of five with mean 10 and range 2.
    std::vector<float> v;
    for (int g = 0; g < 5; ++g)
        for (float x : {9.0f, 10.0f, 11.0f, 10.0f, 10.0f})
            v.push_back(x);
    NCDataVector<float> values;
    for (float x : v)
        values.push_back(x);
    ControlChart chart(CT::MeanRange, values, 5, ET::None);
    EXPECT_NEAR(chart.GetUCL(), 11.154, 1e-6);
    EXPECT_NEAR(chart.GetLCL(), 8.846, 1e-6);
    EXPECT_EQ(chart.GetRangeLCL(), 0);
    EXPECT_NEAR(chart.GetRangeUCL(), 4.228, 1e-6);
    EXPECT_NEAR(chart.GetSigma(), 2 / 2.326, 1e-6);

    // -99 changes nothing; a target moves the limits; a known sigma
    // replaces the mean range and the estimate, whichever comes first.
    chart.SetTarget(-99);
    chart.SetStdDevSubgroup(-99);
    EXPECT_EQ(chart.GetCentre(), 10);
    ControlChart a = chart, b = chart;
    a.SetTarget(20);
    a.SetStdDevSubgroup(1.5);
    b.SetStdDevSubgroup(1.5);
    b.SetTarget(20);
    for (const ControlChart* p : {&a, &b}) {
        EXPECT_EQ(p->GetCentre(), 20);
        EXPECT_NEAR(p->GetMeanRange(), 2.326 * 1.5, 1e-6);
        EXPECT_NEAR(p->GetUCL(), 20 + 0.577 * 2.326 * 1.5, 1e-5);
        EXPECT_EQ(p->GetSigma(), 1.5);
    }
    EXPECT_EQ(Values(a.GetSubgroupRanges()), Values(chart.GetSubgroupRanges()));
}

TEST(ControlChart, KnownSigmaIsTheEstimateForEveryType)
{
    const NCDataVector<float> v = FV({3, 4, 8, 1, 2, 9, 4, 4, 6, 1, 0, 2});
    for (CT t : {CT::Individual, CT::MeanRange, CT::MeanStdDev, CT::CuSum, CT::EWMA, CT::EWMAShewhart})
        for (int n : {1, 3}) {
            ControlChart chart(t, v, n, ET::Filter);
            chart.SetStdDevSubgroup(2.5);
            EXPECT_EQ(chart.GetSigma(), 2.5) << t << " n = " << n;
        }
}

TEST(ControlChart, SingleValueSubgroupsHaveNoShewhartLimits)
{
    const NCDataVector<float> v = FV({3, 4, 8, 1, 2});
    for (CT t : {CT::MeanRange, CT::MeanStdDev}) {
        ControlChart chart(t, v, 1, ET::None);
        EXPECT_EQ(chart.GetUCL(), -99) << t;
        EXPECT_EQ(chart.GetLCL(), -99) << t;
        EXPECT_EQ(chart.GetRangeUCL(), -99) << t;
        EXPECT_EQ(chart.GetStdDevUCL(), -99) << t;
        EXPECT_EQ(chart.GetSigma(), -99) << t;
        EXPECT_NEAR(chart.GetCentre(), 3.6, 1e-6) << t;
        chart.SetStdDevSubgroup(2);
        EXPECT_EQ(chart.GetSigma(), 2) << t;
        EXPECT_EQ(chart.GetUCL(), -99) << t;
    }
    // With a known sigma and single values the CuSum sigma is sigma itself.
    ControlChart cusum(CT::CuSum, v, 1, ET::None);
    cusum.SetStdDevSubgroup(2);
    EXPECT_EQ(cusum.GetDeadBand(), 1);
    EXPECT_EQ(cusum.GetActionLimit(), 9);
}

TEST(ControlChart, LabelledSubgroups)
{
    struct Row
    {
        FVec labels, values;
        float step;
        FVec means;
        std::vector<int> sizes;
        int n;
    };
    const std::vector<Row> rows = {
        {{1, 1, 1, 2, 2, 2}, {1, 2, 3, 4, 5, 6}, 1, {2, 5}, {3, 3}, 3},
        {{1, 3}, {10, 30}, 1, {10, M, 30}, {1, 0, 1}, 1},
        {{0, 0.5f, 3.2f}, {1, 2, 3}, 1, {1.5f, M, M, 3}, {2, 0, 0, 1}, 2},
        // A missing label or value is skipped and never closes a subgroup.
        {{1, M, 1.5f, 1.7f, 2.2f}, {1, 100, M, 3, 4}, 1, {2, 4}, {3, 1}, 2},
        // Descending labels with a negative step.
        {{5, 4.5f, 3, 2.9f}, {1, 2, 3, 4}, -1, {1.5f, M, 3.5f}, {2, 0, 2}, 2},
    };
    for (const Row& r : rows) {
        NCDataVector<float> labels, values;
        for (float x : r.labels)
            labels.push_back(x);
        for (float x : r.values)
            values.push_back(x);
        const ControlChart chart(CT::MeanRange, values, labels, r.step, ET::None);
        EXPECT_EQ(Values(chart.GetSubgroupMeans()), r.means);
        EXPECT_EQ(chart.GetSubgroupSizes(), r.sizes);
        EXPECT_EQ(chart.GetSubgroupSize(), r.n);
        EXPECT_EQ(chart.GetSubgroupRanges().Size(), static_cast<int>(r.means.size()));
    }
    double maxSize = 0;
    EXPECT_EQ(ControlChart::SubGroupRangeSize(FV({1, 1, 1, 2, 3, 3}), 1, maxSize), 2);
    EXPECT_EQ(maxSize, 3);
    EXPECT_EQ(ControlChart::SubGroupRangeSize(FV({1, 2}), 0, maxSize), 0);
}

TEST(ControlChart, LabelWalksThatCannotEndAreRefusedBeforeAnyWalk)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const NCDataVector<float> values = FV({1, 2, 3, 4});
    struct Row
    {
        NCDataVector<float> labels;
        float step;
    };
    const std::vector<Row> rows = {
        {FV({1, 2, 3, 4}), 0},
        {FV({1, 2, 3, 4}), nan},
        {FV({1, 2, 3, 4}), inf},
        // Too small to move the bound.
        {FV({1e8f, 2e8f, 3e8f, 4e8f}), 1e-12f},
        // A label that no bound ever passes.
        {FV({1, inf, 2, 3}), 1},
        {FV({1, nan, 2, 3}), 1},
        {FV({inf, 2, 3, 4}), 1},
        {FV({4, 3, -inf, 1}), -1},
    };
    for (const Row& r : rows) {
        EXPECT_FALSE(::detail::IsUsableLabelStep(r.labels, r.step)) << r.step;
        EXPECT_EQ(::detail::CountLabelSubgroups(nullptr, r.labels, r.step), ::detail::kEndlessLabelWalk) << r.step;
        try {
            ControlChart(CT::MeanRange, values, r.labels, r.step, ET::None);
            ADD_FAILURE() << "no refusal for step " << r.step;
        } catch (const NCError& e) {
            EXPECT_EQ(e.GetInvariantText(),
                      "The range size does not divide the grouping values into a usable number of subgroups.");
        }
    }
    // An infinity on the side the bound leaves behind joins the first
    // subgroup.
    EXPECT_EQ(::detail::CountLabelSubgroups(nullptr, FV({0, -inf, 1}), 1), 2);
    // A label vector of another length breaks the caller's contract, whether
    // the chart or a labelled statistic is asked.
    const auto expectContract = [](const auto& call) {
        try {
            call();
            ADD_FAILURE() << "no contract violation";
        } catch (const PreconditionViolation& v) {
            EXPECT_EQ(v.Condition(), "rDataVector.Size() == rGroupingVector.size()");
            EXPECT_EQ(v.Source(), "submodules/nc-lib/nc/mat/controlchart");
        }
    };
    expectContract([&] { ControlChart(CT::MeanRange, values, FV({1, 2, 3}), 1, ET::None); });
    expectContract([&] { ControlChart(CT::Individual, values, FV({1, 2, 3, 4, 5}), 1, ET::None); });
    NCDataVector<float> means;
    expectContract([&] { ::detail::SubgroupMean(values, FV({1, 2, 3}), 1, means, nullptr); });
    EXPECT_THROW(ControlChart(CT::MeanRange, values, 0, ET::None), NCError);
}

// Every interval up to the last label is a subgroup, an empty one a -99
// entry, however many labels jump over (once walks were refused beyond 16
// intervals per value): labels 0 and 10^6 with step 1 give 10^6 + 1
// subgroups.
TEST(ControlChart, LabelJumpsMakeAnEntryForEveryEmptyInterval)
{
    const ControlChart jump(CT::MeanRange, FV({5, 6, 7, 8}), FV({0, 1, 2, 65}), 1, ET::None);
    ASSERT_EQ(jump.GetSubgroupMeans().Size(), 66);
    EXPECT_EQ(jump.GetSubgroupMeans()[1], 5);
    EXPECT_EQ(jump.GetSubgroupMeans()[3], 7);
    for (int i = 4; i <= 65; ++i)
        ASSERT_EQ(jump.GetSubgroupMeans()[i], M) << i;
    EXPECT_EQ(jump.GetSubgroupMeans()[66], 8);
    EXPECT_EQ(jump.GetSubgroupRanges().Size(), 66);
    EXPECT_EQ(jump.GetSubgroupSizes().size(), 66u);
    EXPECT_EQ(jump.GetCentre(), 6.5);

    constexpr int kJump = 1000000;
    const ControlChart wide(CT::MeanStdDev, FV({1, 3, 10, 14}), FV({0, 0.5f, kJump, kJump + 0.5f}), 1, ET::None);
    const NCDataVector<float>& means = wide.GetSubgroupMeans();
    ASSERT_EQ(means.Size(), kJump + 1);
    EXPECT_EQ(means[1], 2);
    EXPECT_EQ(means[kJump + 1], 12);
    EXPECT_EQ(means.GetNumMisVal(), kJump - 1);
    EXPECT_EQ(wide.GetSubgroupStdDevs().Size(), kJump + 1);
    EXPECT_EQ(wide.GetSubgroupSize(), 2);
    EXPECT_EQ(::detail::CountLabelSubgroups(nullptr, FV({0, 0.5f, kJump, kJump + 0.5f}), 1), kJump + 1);
    // Descending with a negative step, and only the positions whose values
    // are present when the values are given.
    EXPECT_EQ(::detail::CountLabelSubgroups(nullptr, FV({kJump, 0}), -1), kJump + 1);
    const NCDataVector<float> values = FV({1, M, 2});
    EXPECT_EQ(::detail::CountLabelSubgroups(&values, FV({0, kJump, 3}), 1), 4);
}

// More subgroups than a series holds (an int count) cannot be formed: the
// labels alone tell, without walking them.
TEST(ControlChart, LabelWalksWithMoreSubgroupsThanASeriesHoldsAreRefused)
{
    const NCDataVector<float> labels = FV({0, 3e9f});
    EXPECT_TRUE(::detail::IsUsableLabelStep(labels, 1));
    EXPECT_EQ(::detail::CountLabelSubgroups(nullptr, labels, 1), ::detail::kMaxLabelSubgroups + 1);
    EXPECT_EQ(::detail::CountLabelSubgroups(nullptr, FV({0, 1, 2, 10}), 1e-9f), ::detail::kMaxLabelSubgroups + 1);
    try {
        ControlChart(CT::MeanRange, FV({1, 2}), labels, 1, ET::None);
        ADD_FAILURE() << "no refusal";
    } catch (const NCError& e) {
        EXPECT_EQ(e.GetInvariantText(), "The range size divides the grouping values into more than 2147483647 "
                                        "subgroups, more than a series holds.");
    }
}

TEST(ControlChart, LabelledSubgroupSizesOutsideTheTablesGiveMissingLimits)
{
    // 30 values in one labelled subgroup: no A2, D3, D4 for n = 30.
    NCDataVector<float> values, labels;
    for (int i = 0; i < 30; ++i) {
        values.push_back(static_cast<float>(i % 7));
        labels.push_back(0.01f * static_cast<float>(i));
    }
    const ControlChart chart(CT::MeanRange, values, labels, 1, ET::None);
    EXPECT_EQ(chart.GetSubgroupSize(), 30);
    EXPECT_EQ(chart.GetUCL(), -99);
    EXPECT_EQ(chart.GetRangeUCL(), -99);
    EXPECT_EQ(chart.GetRangeLCL(), -99);
    EXPECT_NEAR(chart.GetSigma(), 6 / ControlChart::GetD2(30), 1e-6);
}

TEST(ControlChart, SubgroupStdDevDoesNotCancelFarFromZero)
{
    // Values near 3e7 with a spread of 2: one pass in double would lose
    // the spread to the squares of the offset.
    const ControlChart chart(CT::MeanStdDev, FV({3.0e7f, 3.0e7f + 2, 3.0e7f + 4, 3.0e7f, 3.0e7f}), 5, ET::None);
    EXPECT_NEAR(chart.GetSubgroupStdDevs()[1], std::sqrt(12.8 / 4), 1e-6);
    const ControlChart flat(CT::MeanStdDev, FV({16777215, 16777215, 16777215}), 3, ET::None);
    EXPECT_EQ(flat.GetSubgroupStdDevs()[1], 0);
}

TEST(ControlChart, Names)
{
    EXPECT_EQ(ControlChartEnum::ToControlType("Mean/Range"), CT::MeanRange);
    EXPECT_EQ(ControlChartEnum::ToControlType("mean/range"), CT::Individual);
    EXPECT_EQ(ControlChartEnum::ToControlType("Mean/StdDev"), CT::MeanStdDev);
    EXPECT_EQ(ControlChartEnum::ToControlType("CuSum"), CT::CuSum);
    EXPECT_EQ(ControlChartEnum::FromControlType(CT::EWMA), "Individual");
    EXPECT_EQ(ControlChartEnum::FromControlType(CT::MeanStdDev), "Mean/StdDev");
    EXPECT_EQ(ControlChartEnum::FromControlTypeLocale(CT::MeanStdDev), "Mean/Std. dev.");
    EXPECT_EQ(ControlChartEnum::ToEWMAType("Predictive"), ET::Predictive);
    EXPECT_EQ(ControlChartEnum::ToEWMAType("Filter"), ET::Filter);
    EXPECT_EQ(ControlChartEnum::ToEWMAType("filter"), ET::None);
    EXPECT_EQ(ControlChartEnum::ToString(ET::Predictive), "Predictive");
    EXPECT_EQ(ControlChartEnum::ToString(ET::None), "");
}

TEST(ControlChartEWMA, RecursionsFromTheStartValue)
{
    struct Row
    {
        FVec points;
        ET type;
        double lambda, target;
        bool bFirst, bSymmetric;
        FVec expected;
    };
    const std::vector<Row> rows = {
        {{1, 2, 3, 4}, ET::Filter, 0.5, 0, false, false, {0, 1, 2, 3}},
        {{1, 2, 3, 4}, ET::Predictive, 0.5, 0, false, false, {0, 0.5f, 1.25f, 2.125f}},
        {{10, 12, 11}, ET::Filter, 0.5, -99, false, false, {11, 11.5f, 11.25f}},
        {{10, 12, 11}, ET::Predictive, 0.5, -99, false, false, {11, 10.5f, 11.25f}},
        {{1, 2, 3}, ET::Filter, 0.5, -99, true, true, {1.375f, 2, 2.625f}},
        {{M, 4, 6, 8}, ET::Filter, 0.5, -99, true, false, {M, 4, 5, 6.5f}},
        // A missing point carries the value over.
        {{2, M, 6}, ET::Filter, 0.5, 0, false, false, {0, 0, 3}},
        {{M, M, M}, ET::Filter, 0.5, -99, false, false, {M, M, M}},
    };
    for (const Row& r : rows) {
        const ControlChart chart = EWMAChart(r.points, r.type, r.lambda, r.target, r.bFirst, r.bSymmetric);
        ExpectNearSeries(chart.GetEWMA(), r.expected);
    }
    // A previous value starts the series in place of the centre.
    ControlChart chart(CT::EWMA, FV({1, 2, 3}), 1, ET::Filter);
    chart.SetEWMALambda(0.5);
    chart.SetPrevious(7);
    ExpectNearSeries(chart.GetEWMA(), {7, 4.5f, 3.75f});
    EXPECT_THROW(chart.SetPrevious(1, 2), NCInternalError);
}

// The symmetric pass ends at the last present point: the backward
// recursion starts from that point, positions after it (and before the
// start) are not written, and a missing point inside carries the backward
// value over as it does the forward one. Values worked by hand.
TEST(ControlChartEWMA, SymmetricPassEndsAtTheLastPresentPoint)
{
    constexpr float U = 70.0f;
    struct Row
    {
        FVec points;
        ET type;
        double target;
        bool bFirst;
        FVec expected; // U: left as the output held it
    };
    const std::vector<Row> rows = {
        // forward 1, 1.5, 2.25; backward from 3: 3, 2.5, 1.75.
        {{1, 2, 3, M}, ET::Filter, -99, true, {1.375f, 2, 2.625f, U}},
        // forward 0, 1, 2; backward 3, 2.5, 1.75.
        {{1, 2, 3, M, M}, ET::Filter, 0, false, {0.875f, 1.75f, 2.5f, U, U}},
        // forward 0, 0.5, 1.25 (x(k-1)); backward from 3 with x(j+1): 3, 3, 2.5.
        {{1, 2, 3, M}, ET::Predictive, 0, false, {1.25f, 1.75f, 2.125f, U}},
        // forward 1.25 carried over the gap; backward 4, 4, 4, 3.
        {{1, 2, M, 4, M}, ET::Predictive, 0, false, {1.5f, 2.25f, 2.625f, 2.625f, U}},
        // Missing at both ends and inside: forward 4, 4, 6; backward 6, 8, 8.
        {{M, 4, M, 8, M}, ET::Filter, -99, true, {U, 5, 6, 7, U}},
        // Nothing present after the first point: the end is position 1.
        {{5, M, M}, ET::Filter, 0, false, {2.5f, U, U}},
        {{5, M, M}, ET::Filter, -99, true, {5, U, U}},
    };
    for (const Row& r : rows) {
        const ControlChart chart = EWMAChart(r.points, r.type, 0.5, r.target, r.bFirst, true);
        NCDataVector<float> out(static_cast<int>(r.points.size()), U);
        chart.CalculateEWMA(out, 0.5, r.type);
        ExpectNearSeries(out, r.expected, 0.0f);
        // A fresh series holds missing values where nothing is written.
        FVec fresh = r.expected;
        for (float& x : fresh)
            x = x == U ? M : x;
        ExpectNearSeries(chart.GetEWMA(), fresh, 0.0f);
    }
}

TEST(ControlChartEWMA, RecursionStartsFromTheStoredStartValue)
{
    // A start value between two floats is stored rounded, and the recursion
    // continues from that stored value: 1 + 0.3 ulp stays 1, whereas the
    // unrounded start (1 + 0.4 ulp) would carry on to 1 + 0.7 ulp and round up.
    const double ulp = std::ldexp(1.0, -23);
    const float next = static_cast<float>(1 + ulp);
    ControlChart chart(CT::EWMA, FV({5, next}), 1, ET::Filter);
    chart.SetEWMALambda(0.3);
    chart.SetPrevious(1 + 0.4 * ulp);
    EXPECT_EQ(Values(chart.GetEWMA()), (FVec{1, 1}));
}

TEST(ControlChartEWMA, LambdaEstimateRules)
{
    const ControlChart flat(CT::EWMA, FV({2, 2, 2, 2, 2, 2}), 1, ET::Filter);
    EXPECT_EQ(flat.GetEWMALambda(), 0.1);
    NCDataVector<float> trend;
    for (int i = 1; i <= 40; ++i)
        trend.push_back(static_cast<float>(i));
    // The search walks up to 1 in steps of 0.1.
    const ControlChart rising(CT::EWMA, trend, 1, ET::Filter);
    EXPECT_NEAR(rising.GetEWMALambda(), 1, 1e-9);
    // An alternating series around its centre is best forecast by the
    // centre itself: the search ends at 0, which becomes 0.2.
    const ControlChart alternating(CT::EWMA, FV({1, -1, 1, -1, 1, -1, 1, -1}), 1, ET::Filter);
    EXPECT_EQ(alternating.GetEWMALambda(), 0.2);
    EXPECT_LT(alternating.EstimateLambda(1, -0.1), 0.00001);
    // Estimated once, then kept.
    const double lambda = rising.GetEWMALambda();
    EXPECT_EQ(rising.GetEWMALambda(), lambda);
}

TEST(ControlChartEWMA, LambdaOutsideItsRangeGivesMissingLimits)
{
    const NCDataVector<float> v = FV({3, 4, 8, 1, 2, 9, 4});
    for (double lambda : {-0.1, 2.0, 2.5, std::numeric_limits<double>::quiet_NaN()}) {
        ControlChart chart(CT::EWMA, v, 1, ET::Filter);
        chart.SetEWMALambda(lambda);
        EXPECT_EQ(chart.GetEWMAStdDev(), -99) << lambda;
        EXPECT_EQ(chart.GetEWMAUCL(), -99) << lambda;
        EXPECT_EQ(chart.GetEWMALCL(), -99) << lambda;
    }
    ControlChart chart(CT::EWMA, v, 1, ET::Filter);
    chart.SetEWMALambda(0.2);
    EXPECT_NEAR(chart.GetEWMAStdDev(), chart.GetStdDev() / 3, 1e-12);
    // A target resets series and limits.
    chart.GetEWMA();
    chart.SetTarget(100);
    EXPECT_EQ(chart.GetEWMA()[1], 100);
    EXPECT_NEAR(chart.GetEWMAUCL(), 100 + chart.GetStdDev(), 1e-9);
}

// One point, or points of one value in subgroups of one, have no standard
// deviation: the EWMA series is formed, its limits are missing, never
// limits built from the missing value.
TEST(ControlChartEWMA, WithoutAStandardDeviationTheLimitsAreMissing)
{
    for (const FVec& points : {FVec{11}, FVec{M, 11, M}}) {
        ControlChart chart = EWMAChart(points, ET::Filter, 0.2, 10, false, false);
        ASSERT_EQ(chart.GetMSSD(), -99) << points.size();
        EXPECT_EQ(chart.GetEWMAStdDev(), -99) << points.size();
        EXPECT_EQ(chart.GetEWMAUCL(), -99) << points.size();
        EXPECT_EQ(chart.GetEWMALCL(), -99) << points.size();
        EXPECT_EQ(chart.GetEWMA()[1], 10) << points.size();
    }
    // A given sigma gives the limits of the same chart.
    ControlChart chart = EWMAChart({11}, ET::Filter, 0.2, 10, false, false);
    chart.SetStdDevSubgroup(3);
    EXPECT_NEAR(chart.GetEWMAStdDev(), 3 * std::sqrt(0.2 / 1.8), 1e-12);
    EXPECT_NEAR(chart.GetEWMAUCL(), 10 + 3 * chart.GetEWMAStdDev(), 1e-12);
}

// Means of n values of known sigma: the sigma of the plotted points is
// sigma / sqrt(n) whether it is given or estimated from the data.
TEST(ControlChartEWMA, GivenSigmaAndDataAgreeOnThePointSigma)
{
    std::mt19937 gen(61);
    std::normal_distribution<double> normal(25.0, 3.0);
    NCDataVector<float> v;
    for (int i = 0; i < 80000; ++i)
        v.push_back(static_cast<float>(normal(gen)));
    for (int n : {2, 4, 9}) {
        ControlChart data(CT::EWMA, v, n, ET::Filter), given(CT::EWMA, v, n, ET::Filter);
        data.SetEWMALambda(0.2);
        given.SetEWMALambda(0.2);
        given.SetStdDevSubgroup(3.0);
        EXPECT_EQ(given.GetSigma(), 3.0);
        EXPECT_NEAR(given.GetEWMAStdDev() / data.GetEWMAStdDev(), 1.0, 0.03) << n;
        EXPECT_EQ(Values(given.GetEWMA()), Values(data.GetEWMA())) << n;

        ControlChart cdata(CT::CuSum, v, n, ET::None), cgiven(CT::CuSum, v, n, ET::None);
        cgiven.SetStdDevSubgroup(3.0);
        EXPECT_NEAR(cgiven.GetDeadBand() / cdata.GetDeadBand(), 1.0, 0.03) << n;
        EXPECT_NEAR(cgiven.GetActionLimit(), 4.5 * 3.0 / std::sqrt(n), 1e-12) << n;
    }
}

TEST(ControlChartCuSum, SumsCarryOverMissingPointsAndCopiesRecompute)
{
    ControlChart chart(CT::CuSum, FV({11, 12, M, 9}), 1, ET::None);
    chart.SetTarget(10);
    chart.SetStdDevSubgroup(1);
    EXPECT_EQ(chart.GetDeadBand(), 0.5);
    EXPECT_EQ(Values(chart.GetHighCuSum()), (FVec{0.5f, 2, 2, 0.5f}));
    EXPECT_EQ(Values(chart.GetLowCuSum()), (FVec{0, 0, 0, 0.5f}));
    EXPECT_EQ(Values(chart.GetDevFromTarget()), (FVec{1, 2, M, -1}));

    ControlChart copy = chart;
    copy.SetPrevious(1, 3);
    EXPECT_EQ(Values(copy.GetHighCuSum()), (FVec{3.5f, 5, 5, 3.5f}));
    EXPECT_EQ(Values(copy.GetLowCuSum()), (FVec{0, 0, 0, 0.5f}));
    EXPECT_THROW(copy.SetPrevious(1), NCInternalError);

    // The dead band of a fresh chart is computed on request.
    const ControlChart fresh(CT::CuSum, FV({1, 3, 2, 6, 4}), 2, ET::None);
    EXPECT_NEAR(fresh.GetDeadBand(), 0.5 * fresh.GetMSSD(), 1e-12);
    EXPECT_EQ(fresh.GetMSSD(), std::sqrt(2.0)); // means 2 and 4, divisor 2

    // Fewer than two points: no sigma, no sums.
    const ControlChart single(CT::CuSum, FV({1, 3}), 2, ET::None);
    EXPECT_EQ(single.GetMSSD(), -99);
    EXPECT_EQ(single.GetActionLimit(), -99);
    EXPECT_EQ(Values(single.GetHighCuSum()), (FVec{M}));
}

TEST(ControlChart, ImportLimitsAdoptsTheOtherChartsLimitsAndLambda)
{
    const ControlChart source(CT::EWMA, FV({3, 4, 8, 1, 2, 9, 4, 4, 6, 1}), 2, ET::Filter);
    ControlChart chart(CT::EWMA, FV({30, 40, 50, 60}), 2, ET::Predictive);
    chart.ImportLimits(source);
    EXPECT_EQ(chart.GetCentre(), source.GetCentre());
    EXPECT_EQ(chart.GetSigma(), source.GetSigma());
    EXPECT_EQ(chart.GetStdDev(), source.GetStdDev());
    EXPECT_EQ(chart.GetEWMALambda(), source.GetEWMALambda());
    EXPECT_EQ(chart.GetMSSD(), source.GetMSSD());
    EXPECT_EQ(chart.GetEWMAUCL(), source.GetEWMAUCL());
    // Its own series and kind stay.
    EXPECT_EQ(Values(chart.GetSubgroupMeans()), (FVec{35, 55}));
    EXPECT_EQ(chart.GetEWMAType(), ET::Predictive);
}
} // namespace kr_test_ControlChartTest
