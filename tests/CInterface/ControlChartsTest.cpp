// The control-chart functions on R's Nile series (the reference fixture of
// the chart tests) and the rules of their frame: handle kinds, slots,
// refusals before anything is built, and no leaked handle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "CInterface/KRControlCharts.h"
#include "CInterface/KRFloatMatrix.h"
#include "CInterface/KRMImport.h"
#include "CInterface/KRProjectFunctions.h"
#include "CInterface/KRStringMatrix.h"
#include "CInterface/KRVectors.h"
#include "CapiTestUtil.h"
#include "MemoryLimit.h"
#include "handles/KRHandleBase.h"

namespace
{
std::vector<float> Nile()
{
    std::ifstream in(std::string(KR_TEST_DATA_DIR) + "/mat/control_chart_reference.txt");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string key, name;
        ls >> key >> name;
        if (key == "series" && name == "nile") {
            std::vector<float> v;
            float x;
            while (ls >> x)
                v.push_back(x);
            return v;
        }
    }
    return {};
}

class ControlChartsApi : public ::testing::Test
{
protected:
    void SetUp() override
    {
        capi_test::CaptureMessages();
        KR_Import import = nullptr;
        KR_FloatMatrix values = nullptr;
        KR_StringMatrix names = nullptr;
        ASSERT_EQ(KR_InitImportNoDkp(&import), KR_OK);
        ASSERT_EQ(KR_InitFloatMatrix(&values, 2, 1), KR_OK);
        ASSERT_EQ(KR_InitStringMatrix(&names, 1, 1), KR_OK);
        KR_SetStringInMatrix(names, 1, 1, "x");
        KR_SetDataInFloatMatrix(values, 1, 1, 1.0f);
        KR_SetDataInFloatMatrix(values, 2, 1, 2.0f);
        ASSERT_EQ(KR_AddQuantitativeVariables(import, &values, &names, 1), KR_OK);
        ASSERT_EQ(KR_FinishImport(&import, &mProject), KR_OK);
        KR_ClearFloatMatrix(&values);
        KR_ClearStringMatrix(&names);
    }
    void TearDown() override
    {
        KR_ClearFloatVector(&mOut);
        for (KR_FloatVector* p : {&mValues, &mGrouping})
            KR_ClearFloatVector(p);
        KR_CloseProject(&mProject);
    }

    KR_FloatVector Make(const std::vector<float>& v, KR_FloatVector* pSlot)
    {
        KR_InitFloatVector(pSlot, static_cast<int>(v.size()));
        KR_SetFloatVector(*pSlot, v.data());
        return *pSlot;
    }

    std::vector<float> Out() const
    {
        int n = 0;
        KR_GetFloatVectorSize(mOut, &n);
        std::vector<float> v(static_cast<std::size_t>(n));
        if (n > 0)
            KR_GetFloatVector(mOut, v.data());
        return v;
    }

    KR_Project mProject = nullptr;
    KR_FloatVector mValues = nullptr, mGrouping = nullptr, mOut = nullptr;
};
} // namespace

TEST_F(ControlChartsApi, NileLowSumFirstExceedsTheActionLimitAt32AndComesOutNegated)
{
    const std::vector<float> nile = Nile();
    ASSERT_EQ(nile.size(), 100u);
    double target = 0;
    for (int i = 0; i < 28; ++i)
        target += nile[static_cast<std::size_t>(i)];
    target /= 28;
    KR_CusumControlChart chart = nullptr;
    ASSERT_EQ(KR_GetCusumControlChart(mProject, Make(nile, &mValues), 1, static_cast<float>(target), -99, &chart),
              KR_OK);
    float H = 0, K = 0, individual = 0, process = 0;
    ASSERT_EQ(KR_GetCusumActionLimit(chart, &H), KR_OK);
    ASSERT_EQ(KR_GetCusumDeadBand(chart, &K), KR_OK);
    ASSERT_EQ(KR_GetCusumStdDevIndividual(chart, &individual), KR_OK);
    ASSERT_EQ(KR_GetCusumStdDevProcess(chart, &process), KR_OK);
    // Single values without a given sigma: s is the individual sd.
    EXPECT_EQ(process, individual);
    EXPECT_FLOAT_EQ(H, 4.5f * individual);
    EXPECT_FLOAT_EQ(K, 0.5f * individual);
    ASSERT_EQ(KR_GetCusumLow(chart, &mOut), KR_OK);
    const std::vector<float> low = Out();
    int first = 0;
    for (std::size_t k = 0; k < low.size() && first == 0; ++k) {
        EXPECT_LE(low[k], 0.0f);
        if (low[k] == 0.0f) {
            EXPECT_TRUE(std::signbit(low[k])) << k;
        }
        if (-low[k] > H)
            first = static_cast<int>(k) + 1;
    }
    EXPECT_EQ(first, 32);
    EXPECT_EQ(KR_ClearCusumControlChart(&chart), KR_OK);
}

TEST_F(ControlChartsApi, GivenAndEstimatedSigmaAgreeOnMeansOfFour)
{
    // Values of sd 2 (a deterministic spread): means of 4 have sd 1.
    std::vector<float> v;
    unsigned int state = 12345u;
    for (int i = 0; i < 40000; ++i) {
        double s = 0;
        for (int j = 0; j < 12; ++j) {
            state = state * 1664525u + 1013904223u;
            s += static_cast<double>(state) / 4294967296.0;
        }
        v.push_back(static_cast<float>(10 + 2 * (s - 6)));
    }
    Make(v, &mValues);
    KR_EWMAControlChart data = nullptr, given = nullptr;
    ASSERT_EQ(KR_GetEWMAControlChart(mProject, mValues, 4, 0.2f, -99, -99, KR_EWMA_Filter, &data), KR_OK);
    ASSERT_EQ(KR_GetEWMAControlChart(mProject, mValues, 4, 0.2f, -99, 2.0f, KR_EWMA_Filter, &given), KR_OK);
    float sdData = 0, sdGiven = 0, process = 0;
    ASSERT_EQ(KR_GetEWMAStdDev(data, &sdData), KR_OK);
    ASSERT_EQ(KR_GetEWMAStdDev(given, &sdGiven), KR_OK);
    ASSERT_EQ(KR_GetEWMAStdDevProcess(given, &process), KR_OK);
    EXPECT_EQ(process, 2.0f);
    EXPECT_FLOAT_EQ(sdGiven, static_cast<float>(1.0 * std::sqrt(0.2 / 1.8)));
    EXPECT_NEAR(sdGiven / sdData, 1.0, 0.03);
    KR_ClearEWMAControlChart(&data);
    KR_ClearEWMAControlChart(&given);
}

// Lambda -99 is estimated as the minimiser of the squared one-step errors of
// the predictive EWMA of the subgroup means, started at the centre line;
// the test forms those errors itself. A series that trends throughout is
// followed best by lambda 1.
TEST_F(ControlChartsApi, EstimatedLambdaMinimisesThePredictiveErrors)
{
    // A level that wanders, seen through noise: the best lambda lies inside (0, 1).
    std::vector<float> v;
    unsigned state = 12345u;
    const auto uniform = [&] {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state) / 4294967296.0 - 0.5;
    };
    double level = 50.0;
    for (int k = 0; k < 80; ++k) {
        level += 1.5 * uniform();
        v.push_back(static_cast<float>(level + 2.0 * uniform()));
    }
    Make(v, &mValues);
    double centre = 0.0;
    for (const float x : v)
        centre += x;
    centre /= static_cast<double>(v.size());
    const auto sse = [&](double lambda) {
        double z = centre, sum = 0.0;
        for (std::size_t k = 0; k < v.size(); ++k) {
            if (k > 0)
                z += lambda * (v[k - 1] - z);
            sum += (v[k] - z) * (v[k] - z);
        }
        return sum;
    };
    KR_EWMAControlChart chart = nullptr;
    ASSERT_EQ(KR_GetEWMAControlChart(mProject, mValues, 1, -99, -99, -99, KR_EWMA_Filter, &chart), KR_OK);
    float lambda = 0.0f, again = 0.0f;
    ASSERT_EQ(KR_GetEWMALambda(chart, &lambda), KR_OK);
    ASSERT_EQ(KR_GetEWMALambda(chart, &again), KR_OK);
    EXPECT_EQ(again, lambda);
    ASSERT_GT(lambda, 0.02f);
    ASSERT_LT(lambda, 0.98f);
    const double best = sse(lambda);
    double gridBest = std::numeric_limits<double>::max();
    for (int i = 1; i <= 100; ++i)
        gridBest = std::min(gridBest, sse(0.01 * i));
    EXPECT_LE(best, gridBest * (1.0 + 1e-4)) << "lambda " << lambda;
    EXPECT_LE(best, sse(lambda - 0.01) * (1.0 + 1e-9));
    EXPECT_LE(best, sse(lambda + 0.01) * (1.0 + 1e-9));
    KR_ClearEWMAControlChart(&chart);

    std::vector<float> trend;
    for (int k = 1; k <= 30; ++k)
        trend.push_back(static_cast<float>(3 * k));
    Make(trend, &mValues);
    ASSERT_EQ(KR_GetEWMAControlChart(mProject, mValues, 1, -99, -99, -99, KR_EWMA_Predictive, &chart), KR_OK);
    ASSERT_EQ(KR_GetEWMALambda(chart, &lambda), KR_OK);
    EXPECT_EQ(lambda, 1.0f);
    KR_ClearEWMAControlChart(&chart);
}

TEST_F(ControlChartsApi, LabelledSubgroupSizeCountsLabelsOfMissingValuesToo)
{
    // Two labels per interval, one value missing in each: the size that
    // selects the factors is 2 (labels), not 1 (values), so the chart has
    // limits.
    Make({1, -99, 3, -99, 5, 6}, &mValues);
    Make({0, 0.5f, 1, 1.5f, 2, 2.5f}, &mGrouping);
    KR_ShewhartControlChart chart = nullptr;
    ASSERT_EQ(KR_GetShewhartRangeGroupControlChart(mProject, mValues, mGrouping, 0, 1.0f, -99, -99, &chart), KR_OK);
    float centre = 0, upper = 0, lower = 0;
    ASSERT_EQ(KR_GetSCCRange(chart, &mOut, &centre, &upper, &lower), KR_OK);
    EXPECT_EQ(Out(), (std::vector<float>{0, 0, 1}));
    EXPECT_NEAR(upper, 3.267f / 3, 1e-6);
    KR_ClearShewhartControlChart(&chart);
}

// Every interval up to the last grouping value gives an entry, -99 when it
// holds no value, however many there are: six values one apart with a
// range size of 1/64 make 321 intervals (once, more than 16 per value were
// refused).
TEST_F(ControlChartsApi, GroupingJumpsMakeAnEntryForEveryEmptyInterval)
{
    Make({1, 2, 3, 4, 5, 6}, &mValues);
    Make({1, 2, 3, 4, 5, 6}, &mGrouping);
    KR_ShewhartControlChart chart = nullptr;
    ASSERT_EQ(KR_GetShewhartRangeGroupControlChart(mProject, mValues, mGrouping, 0, 0.015625f, -99, -99, &chart), KR_OK)
        << capi_test::LastError();
    float centre = 0, upper = 0, lower = 0;
    ASSERT_EQ(KR_GetSCCMean(chart, &mOut, &centre, &upper, &lower), KR_OK);
    const std::vector<float> means = Out();
    ASSERT_EQ(means.size(), 321u);
    for (std::size_t k = 0; k < means.size(); ++k)
        EXPECT_EQ(means[k], k % 64 == 0 ? static_cast<float>(1 + k / 64) : -99.0f) << k;
    EXPECT_EQ(centre, 3.5f);
    KR_ClearShewhartControlChart(&chart);
}

// Intervals that cannot be had fail with 1 and the reason, and the slot
// keeps what it held: more than a series holds (an int count of entries),
// or more than memory holds (tried where the address space may grow by
// 128 MiB only).
TEST_F(ControlChartsApi, IntervalsThatCannotBeHeldFailWithTheReason)
{
    Make({1, 2}, &mValues);
    Make({0, 3e9f}, &mGrouping);
    KR_ShewhartControlChart chart = nullptr;
    const std::size_t live = KRHandleBase::CountLive();
    EXPECT_EQ(KR_GetShewhartRangeGroupControlChart(mProject, mValues, mGrouping, 0, 1.0f, -99, -99, &chart),
              KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(capi_test::LastError(), "The range size divides the grouping values into more than 2147483647 "
                                      "subgroups, more than a series holds.:In KR_GetShewhartRangeGroupControlChart()");
    EXPECT_EQ(chart, nullptr);
    EXPECT_EQ(KRHandleBase::CountLive(), live);

    if (!kr_test::kAddressSpaceLimitWorks)
        GTEST_SKIP() << "the address-space limit cannot be tried under a sanitizer";
    Make({0, 2e8f}, &mGrouping);
    const std::string strOutcome = kr_test::WithAddressSpaceHeadroom(std::size_t{128} << 20, [&] {
        KR_CusumControlChart hChart = nullptr;
        const KR_ErrorCode eCode = KR_GetCusumRangeControlChart(mProject, mValues, mGrouping, 1.0f, -99, -99, &hChart);
        return std::to_string(eCode) + " " + capi_test::LastError() + (hChart == nullptr ? "" : " (a chart)");
    });
    EXPECT_EQ(strOutcome, "1 The range size divides the grouping values into 200000001 subgroups, more than "
                          "memory holds.:In KR_GetCusumRangeControlChart()");
}

TEST_F(ControlChartsApi, RefusalsBuildNothingAndReleasesLeaveNothing)
{
    Make({1, 2, 3, 4, 5, 6}, &mValues);
    Make({1, 2, 3, 4, 5}, &mGrouping);
    const std::size_t live = KRHandleBase::CountLive();
    KR_EWMAControlChart chart = nullptr;
    const KR_EWMAType kinds[] = {KR_EWMA_Filter, static_cast<KR_EWMAType>(-1), static_cast<KR_EWMAType>(7)};
    EXPECT_EQ(KR_GetEWMAControlChart(mProject, mValues, 2, -99, -99, -99, kinds[1], &chart), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_GetEWMAControlChart(mProject, mValues, 2, -99, -99, -99, kinds[2], &chart), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_GetEWMARangeControlChart(mProject, mValues, mGrouping, 1, -99, -99, -99, kinds[0], &chart),
              KR_E_INVALID_PARAMETER);
    // Kind 2 is the charts' own "no EWMA": no caller's kind either. The
    // sample size is checked before the kind; the range variant has none.
    const KR_EWMAType eNone = static_cast<KR_EWMAType>(2);
    EXPECT_EQ(KR_GetEWMAControlChart(mProject, mValues, 2, -99, -99, -99, eNone, &chart), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_GetEWMAControlChart(mProject, mValues, 0, -99, -99, -99, eNone, &chart), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(capi_test::LastError().rfind("The SampleSize must be smaller than the number of observations", 0), 0u)
        << capi_test::LastError();
    EXPECT_EQ(KR_GetEWMARangeControlChart(mProject, mValues, mValues, 1, -99, -99, -99, eNone, &chart),
              KR_E_INVALID_PARAMETER);
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(KR_GetEWMARangeControlChart(mProject, mValues, mValues, inf, -99, -99, -99, kinds[0], &chart),
              KR_E_INVALID_PARAMETER);
    // Too small to move the bound on from the first grouping value: the
    // walk cannot end.
    EXPECT_EQ(KR_GetEWMARangeControlChart(mProject, mValues, mValues, 1e-30f, -99, -99, -99, kinds[0], &chart),
              KR_E_INVALID_PARAMETER);
    EXPECT_EQ(chart, nullptr);
    EXPECT_EQ(KRHandleBase::CountLive(), live);
    ASSERT_EQ(KR_GetEWMAControlChart(mProject, mValues, 2, 1.99f, -99, -99, kinds[0], &chart), KR_OK);
    ASSERT_EQ(KR_GetEWMAControlChart(mProject, mValues, 3, 0.0f, -99, -99, kinds[0], &chart), KR_OK);
    EXPECT_EQ(KRHandleBase::CountLive(), live + 1);
    float sd = -1;
    ASSERT_EQ(KR_GetEWMAStdDev(chart, &sd), KR_OK);
    EXPECT_EQ(sd, 0.0f);
    // A released chart is no longer a handle of any kind.
    const auto stale = chart;
    ASSERT_EQ(KR_ClearEWMAControlChart(&chart), KR_OK);
    EXPECT_EQ(KRHandleBase::CountLive(), live);
    KR_EWMAControlChart copy = stale;
    EXPECT_EQ(KR_ClearEWMAControlChart(&copy), KR_E_INVALID_CONTROL_CHART_HANDLE);
    EXPECT_EQ(KR_GetEWMAVector(stale, &mOut, &sd, &sd, &sd), KR_E_INVALID_CONTROL_CHART_HANDLE);
}

// A given lambda, target or standard deviation is applied as given, with no
// range check: a lambda the EWMA deviation has no value for leaves that
// deviation and the limits missing, while the series follows the lambda.
// NaN and the infinities are applied like any other value.
TEST_F(ControlChartsApi, GivenLambdaTargetAndStdDevAreAppliedAsGiven)
{
    const std::vector<float> v = {1, 2, 3, 4, 5, 6};
    Make(v, &mValues);
    double mean = 0;
    for (const float x : v)
        mean += x / static_cast<double>(v.size());
    for (const float fLambda : {2.5f, 2.0f, -0.5f}) {
        SCOPED_TRACE(fLambda);
        KR_EWMAControlChart chart = nullptr;
        ASSERT_EQ(KR_GetEWMAControlChart(mProject, mValues, 1, fLambda, -99, -99, KR_EWMA_Filter, &chart), KR_OK)
            << capi_test::LastError();
        float got = 0, sd = 0, centre = 0, upper = 0, lower = 0;
        ASSERT_EQ(KR_GetEWMALambda(chart, &got), KR_OK);
        EXPECT_EQ(got, fLambda);
        ASSERT_EQ(KR_GetEWMAStdDev(chart, &sd), KR_OK);
        EXPECT_EQ(sd, -99.0f);
        ASSERT_EQ(KR_GetEWMAVector(chart, &mOut, &centre, &upper, &lower), KR_OK);
        EXPECT_EQ(upper, -99.0f);
        EXPECT_EQ(lower, -99.0f);
        // z1 the centre, z2 = z1 + lambda (x2 - z1) for the filter kind.
        const std::vector<float> z = Out();
        ASSERT_EQ(z.size(), v.size());
        EXPECT_FLOAT_EQ(z[0], static_cast<float>(mean));
        EXPECT_FLOAT_EQ(z[1], static_cast<float>(mean + static_cast<double>(fLambda) * (v[1] - mean)));
        ASSERT_EQ(KR_ClearEWMAControlChart(&chart), KR_OK);
    }
    // A target of 0 and a standard deviation of 0 are values like any other.
    KR_CusumControlChart cusum = nullptr;
    ASSERT_EQ(KR_GetCusumControlChart(mProject, mValues, 2, 0.0f, -99, &cusum), KR_OK) << capi_test::LastError();
    float target = 1;
    ASSERT_EQ(KR_GetCusumTarget(cusum, &target), KR_OK);
    EXPECT_EQ(target, 0.0f);
    ASSERT_EQ(KR_ClearCusumControlChart(&cusum), KR_OK);

    // NaN and the infinities are given values too: each is applied and the
    // chart's numbers follow it, for every family.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const auto isNaN = [](float f) { return std::isnan(f); };
    KR_ShewhartControlChart shewhart = nullptr;
    float centre = 0, upper = 0, lower = 0, value = 0, individual = 0;
    ASSERT_EQ(KR_GetShewhartControlChart(mProject, mValues, 2, 2, nan, -99, &shewhart), KR_OK)
        << capi_test::LastError();
    ASSERT_EQ(KR_GetSCCMean(shewhart, &mOut, &centre, &upper, &lower), KR_OK);
    EXPECT_TRUE(isNaN(centre) && isNaN(upper) && isNaN(lower)) << centre << " " << upper << " " << lower;
    EXPECT_EQ(Out(), (std::vector<float>{1.5f, 3.5f, 5.5f}));
    ASSERT_EQ(KR_GetShewhartControlChart(mProject, mValues, 1, 2, -99, inf, &shewhart), KR_OK)
        << capi_test::LastError();
    ASSERT_EQ(KR_GetSCCEstimatedStdDev(shewhart, &individual, &value), KR_OK);
    EXPECT_EQ(value, inf);
    ASSERT_EQ(KR_GetSCCMean(shewhart, &mOut, &centre, &upper, &lower), KR_OK);
    EXPECT_FLOAT_EQ(centre, 3.5f);
    EXPECT_EQ(upper, inf);
    EXPECT_EQ(lower, -inf);
    ASSERT_EQ(KR_ClearShewhartControlChart(&shewhart), KR_OK);

    KR_EWMAControlChart ewma = nullptr;
    ASSERT_EQ(KR_GetEWMAControlChart(mProject, mValues, 1, nan, -99, -99, KR_EWMA_Filter, &ewma), KR_OK)
        << capi_test::LastError();
    ASSERT_EQ(KR_GetEWMALambda(ewma, &value), KR_OK);
    EXPECT_TRUE(isNaN(value)) << value;
    ASSERT_EQ(KR_GetEWMAStdDev(ewma, &value), KR_OK);
    EXPECT_EQ(value, -99.0f);
    ASSERT_EQ(KR_GetEWMAVector(ewma, &mOut, &centre, &upper, &lower), KR_OK);
    std::vector<float> z = Out();
    ASSERT_EQ(z.size(), v.size());
    EXPECT_FLOAT_EQ(z[0], static_cast<float>(mean));
    EXPECT_TRUE(std::all_of(z.begin() + 1, z.end(), isNaN));
    ASSERT_EQ(KR_GetEWMAControlChart(mProject, mValues, 2, 0.5f, inf, nan, KR_EWMA_Filter, &ewma), KR_OK)
        << capi_test::LastError();
    ASSERT_EQ(KR_GetEWMAStdDevProcess(ewma, &value), KR_OK);
    EXPECT_TRUE(isNaN(value)) << value;
    ASSERT_EQ(KR_GetEWMAVector(ewma, &mOut, &centre, &upper, &lower), KR_OK);
    EXPECT_EQ(centre, inf);
    EXPECT_TRUE(isNaN(upper) && isNaN(lower)) << upper << " " << lower;
    z = Out();
    ASSERT_EQ(z.size(), 3u);
    EXPECT_EQ(z[0], inf);
    ASSERT_EQ(KR_ClearEWMAControlChart(&ewma), KR_OK);

    ASSERT_EQ(KR_GetCusumControlChart(mProject, mValues, 2, -inf, nan, &cusum), KR_OK) << capi_test::LastError();
    ASSERT_EQ(KR_GetCusumTarget(cusum, &value), KR_OK);
    EXPECT_EQ(value, -inf);
    ASSERT_EQ(KR_GetCusumActionLimit(cusum, &value), KR_OK);
    EXPECT_TRUE(isNaN(value)) << value;
    ASSERT_EQ(KR_GetCusumStdDevProcess(cusum, &value), KR_OK);
    EXPECT_TRUE(isNaN(value)) << value;
    ASSERT_EQ(KR_GetCusumDevFromTarget(cusum, &mOut), KR_OK);
    EXPECT_EQ(Out(), (std::vector<float>{inf, inf, inf}));
    ASSERT_EQ(KR_ClearCusumControlChart(&cusum), KR_OK);
}

// The subgroup rules of the three creators: a size equal to the count gives
// one subgroup, the remainder after the last full subgroup is dropped,
// sizes outside 1..25 or above the count fail with code 1 before a chart
// is made, for every family alike.
TEST_F(ControlChartsApi, SampleSizesAcrossTheFamilies)
{
    struct Row
    {
        int iCount, iSize;
        int iSubgroups; // -1: refused with code 1
    };
    const Row rows[] = {{10, 10, 1},  {10, 3, 3},    {10, 11, -1}, {10, 0, -1}, {10, -3, -1},
                        {100, 25, 4}, {100, 26, -1}, {2, 1, 2},    {1, 1, 1}};
    for (const Row& r : rows) {
        std::vector<float> v(static_cast<std::size_t>(r.iCount));
        for (int i = 0; i < r.iCount; ++i)
            v[static_cast<std::size_t>(i)] = static_cast<float>((i * 7) % 5);
        KR_ClearFloatVector(&mValues);
        Make(v, &mValues);
        const std::string at = std::to_string(r.iCount) + " values, size " + std::to_string(r.iSize);
        const KR_ErrorCode expected = r.iSubgroups < 0 ? KR_E_UNKNOWN_EXCEPTION : KR_OK;
        KR_ShewhartControlChart shewhart = nullptr;
        KR_EWMAControlChart ewma = nullptr;
        KR_CusumControlChart cusum = nullptr;
        EXPECT_EQ(KR_GetShewhartControlChart(mProject, mValues, 0, r.iSize, -99, -99, &shewhart), expected) << at;
        EXPECT_EQ(KR_GetEWMAControlChart(mProject, mValues, r.iSize, 0.5f, -99, -99, KR_EWMA_Filter, &ewma), expected)
            << at;
        EXPECT_EQ(KR_GetCusumControlChart(mProject, mValues, r.iSize, -99, -99, &cusum), expected) << at;
        if (r.iSubgroups < 0) {
            EXPECT_EQ(capi_test::LastError().rfind("The SampleSize must be smaller than the number of observations", 0),
                      0u)
                << at << ": " << capi_test::LastError();
            EXPECT_EQ(shewhart, nullptr);
            EXPECT_EQ(ewma, nullptr);
            EXPECT_EQ(cusum, nullptr);
            continue;
        }
        float centre = 0, upper = 0, lower = 0;
        ASSERT_EQ(KR_GetSCCMean(shewhart, &mOut, &centre, &upper, &lower), KR_OK) << at;
        EXPECT_EQ(Out().size(), static_cast<std::size_t>(r.iSubgroups)) << at;
        ASSERT_EQ(KR_GetEWMAVector(ewma, &mOut, &centre, &upper, &lower), KR_OK) << at;
        EXPECT_EQ(Out().size(), static_cast<std::size_t>(r.iSubgroups)) << at;
        ASSERT_EQ(KR_GetCusumHigh(cusum, &mOut), KR_OK) << at;
        EXPECT_EQ(Out().size(), static_cast<std::size_t>(r.iSubgroups)) << at;
        EXPECT_EQ(KR_ClearShewhartControlChart(&shewhart), KR_OK);
        EXPECT_EQ(KR_ClearEWMAControlChart(&ewma), KR_OK);
        EXPECT_EQ(KR_ClearCusumControlChart(&cusum), KR_OK);
    }
}

// A subgroup of missing values is charted as -99 and left out of the
// centre line and the mean range; a target of -99 is not given, a target of
// 0 is, and an EWMA target starts the series and centres the limits while
// the subgroup means stay.
TEST_F(ControlChartsApi, MissingSubgroupsAndTargets)
{
    Make({1, 3, -99, -99, 4, 8}, &mValues);
    KR_ShewhartControlChart chart = nullptr;
    ASSERT_EQ(KR_GetShewhartControlChart(mProject, mValues, 0, 2, -99, -99, &chart), KR_OK);
    float centre = 0, upper = 0, lower = 0;
    ASSERT_EQ(KR_GetSCCMean(chart, &mOut, &centre, &upper, &lower), KR_OK);
    EXPECT_EQ(Out(), (std::vector<float>{2, -99, 6}));
    EXPECT_EQ(centre, 4.0f);
    ASSERT_EQ(KR_GetSCCRange(chart, &mOut, &centre, &upper, &lower), KR_OK);
    EXPECT_EQ(Out(), (std::vector<float>{2, -99, 4}));
    EXPECT_EQ(centre, 3.0f);
    ASSERT_EQ(KR_GetShewhartControlChart(mProject, mValues, 0, 2, 0, -99, &chart), KR_OK);
    ASSERT_EQ(KR_GetSCCMean(chart, &mOut, &centre, &upper, &lower), KR_OK);
    EXPECT_EQ(centre, 0.0f);
    EXPECT_NEAR(upper, 1.880f * 3, 1e-5);
    EXPECT_EQ(KR_ClearShewhartControlChart(&chart), KR_OK);

    KR_ClearFloatVector(&mValues);
    Make({10, 12, 11}, &mValues);
    KR_EWMAControlChart ewma = nullptr;
    ASSERT_EQ(KR_GetEWMAControlChart(mProject, mValues, 1, 0.5f, 20, -99, KR_EWMA_Filter, &ewma), KR_OK);
    ASSERT_EQ(KR_GetEWMAVector(ewma, &mOut, &centre, &upper, &lower), KR_OK);
    EXPECT_EQ(Out(), (std::vector<float>{20, 16, 13.5f}));
    EXPECT_EQ(centre, 20.0f);
    float sd = 0;
    ASSERT_EQ(KR_GetEWMAStdDev(ewma, &sd), KR_OK);
    EXPECT_NEAR(upper, 20 + 3 * sd, 1e-5);
    EXPECT_EQ(KR_ClearEWMAControlChart(&ewma), KR_OK);
}

// A series whose values are all missing builds every chart; each subgroup
// statistic and each series point is missing, and so are the estimates
// that need values.
TEST_F(ControlChartsApi, AllMissingSeriesGiveMissingPoints)
{
    Make({-99, -99, -99, -99}, &mValues);
    float centre = 0, upper = 0, lower = 0, individual = 0;
    for (const KR_EWMAType eType : {KR_EWMA_Filter, KR_EWMA_Predictive}) {
        KR_EWMAControlChart ewma = nullptr;
        ASSERT_EQ(KR_GetEWMAControlChart(mProject, mValues, 1, -99, -99, -99, eType, &ewma), KR_OK);
        ASSERT_EQ(KR_GetEWMAVector(ewma, &mOut, &centre, &upper, &lower), KR_OK) << capi_test::LastError();
        EXPECT_EQ(Out(), (std::vector<float>(4, -99.0f))) << eType;
        EXPECT_EQ(centre, -99.0f);
        float lambda = 0;
        ASSERT_EQ(KR_GetEWMALambda(ewma, &lambda), KR_OK);
        // Every candidate has no error: neither search moves from its start
        // and the first, 0.1, wins the tie.
        EXPECT_FLOAT_EQ(lambda, 0.1f);
        ASSERT_EQ(KR_GetEWMAStdDevIndividual(ewma, &individual), KR_OK);
        EXPECT_EQ(individual, -99.0f);
        EXPECT_EQ(KR_ClearEWMAControlChart(&ewma), KR_OK);
    }
    KR_ShewhartControlChart shewhart = nullptr;
    ASSERT_EQ(KR_GetShewhartControlChart(mProject, mValues, 0, 2, -99, -99, &shewhart), KR_OK);
    ASSERT_EQ(KR_GetSCCMean(shewhart, &mOut, &centre, &upper, &lower), KR_OK);
    EXPECT_EQ(Out(), (std::vector<float>(2, -99.0f)));
    EXPECT_EQ(centre, -99.0f);
    ASSERT_EQ(KR_GetSCCRange(shewhart, &mOut, &centre, &upper, &lower), KR_OK);
    EXPECT_EQ(Out(), (std::vector<float>(2, -99.0f)));
    EXPECT_EQ(KR_ClearShewhartControlChart(&shewhart), KR_OK);
    KR_CusumControlChart cusum = nullptr;
    ASSERT_EQ(KR_GetCusumControlChart(mProject, mValues, 1, -99, -99, &cusum), KR_OK);
    ASSERT_EQ(KR_GetCusumDevFromTarget(cusum, &mOut), KR_OK);
    EXPECT_EQ(Out(), (std::vector<float>(4, -99.0f)));
    ASSERT_EQ(KR_GetCusumHigh(cusum, &mOut), KR_OK);
    const std::vector<float> high = Out();
    ASSERT_EQ(KR_GetCusumLow(cusum, &mOut), KR_OK);
    const std::vector<float> low = Out();
    float h = 0, k = 0;
    ASSERT_EQ(KR_GetCusumActionLimit(cusum, &h), KR_OK);
    ASSERT_EQ(KR_GetCusumDeadBand(cusum, &k), KR_OK);
    // Without two values there is no standard deviation, so no dead band
    // and no action limit, and the sums are not formed.
    EXPECT_EQ(h, -99.0f);
    EXPECT_EQ(k, -99.0f);
    EXPECT_EQ(high, (std::vector<float>(4, -99.0f)));
    EXPECT_EQ(low, (std::vector<float>(4, -99.0f)));
    EXPECT_EQ(KR_ClearCusumControlChart(&cusum), KR_OK);
}

// A value or grouping vector handle that is null or released is refused with
// 15 by every creator, and the slot keeps its chart.
TEST_F(ControlChartsApi, InvalidVectorHandlesAreRefusedByEveryCreator)
{
    Make({1, 2, 3, 4, 5, 6}, &mValues);
    KR_FloatVector hReleased = nullptr;
    Make({1, 2, 3, 4, 5, 6}, &hReleased);
    const KR_FloatVector stale = hReleased;
    ASSERT_EQ(KR_ClearFloatVector(&hReleased), KR_OK);
    KR_ShewhartControlChart shewhart = nullptr;
    KR_EWMAControlChart ewma = nullptr;
    KR_CusumControlChart cusum = nullptr;
    ASSERT_EQ(KR_GetShewhartControlChart(mProject, mValues, 0, 2, -99, -99, &shewhart), KR_OK);
    ASSERT_EQ(KR_GetEWMAControlChart(mProject, mValues, 2, 0.5f, -99, -99, KR_EWMA_Filter, &ewma), KR_OK);
    ASSERT_EQ(KR_GetCusumControlChart(mProject, mValues, 2, -99, -99, &cusum), KR_OK);
    const auto kept = std::make_tuple(shewhart, ewma, cusum);
    for (const KR_FloatVector bad : {static_cast<KR_FloatVector>(nullptr), stale}) {
        EXPECT_EQ(KR_GetShewhartControlChart(mProject, bad, 0, 2, -99, -99, &shewhart), KR_E_INVALID_HANDLE);
        EXPECT_EQ(KR_GetShewhartRangeGroupControlChart(mProject, bad, mValues, 0, 1, -99, -99, &shewhart),
                  KR_E_INVALID_HANDLE);
        EXPECT_EQ(KR_GetShewhartRangeGroupControlChart(mProject, mValues, bad, 0, 1, -99, -99, &shewhart),
                  KR_E_INVALID_HANDLE);
        EXPECT_EQ(KR_GetEWMAControlChart(mProject, bad, 2, 0.5f, -99, -99, KR_EWMA_Filter, &ewma), KR_E_INVALID_HANDLE);
        EXPECT_EQ(KR_GetEWMARangeControlChart(mProject, bad, mValues, 1, 0.5f, -99, -99, KR_EWMA_Filter, &ewma),
                  KR_E_INVALID_HANDLE);
        EXPECT_EQ(KR_GetEWMARangeControlChart(mProject, mValues, bad, 1, 0.5f, -99, -99, KR_EWMA_Filter, &ewma),
                  KR_E_INVALID_HANDLE);
        EXPECT_EQ(KR_GetCusumControlChart(mProject, bad, 2, -99, -99, &cusum), KR_E_INVALID_HANDLE);
        EXPECT_EQ(KR_GetCusumRangeControlChart(mProject, bad, mValues, 1, -99, -99, &cusum), KR_E_INVALID_HANDLE);
        EXPECT_EQ(KR_GetCusumRangeControlChart(mProject, mValues, bad, 1, -99, -99, &cusum), KR_E_INVALID_HANDLE);
        EXPECT_EQ(std::make_tuple(shewhart, ewma, cusum), kept);
    }
    float value = 0;
    EXPECT_EQ(KR_GetCusumActionLimit(cusum, &value), KR_OK);
    EXPECT_EQ(KR_ClearShewhartControlChart(&shewhart), KR_OK);
    EXPECT_EQ(KR_ClearEWMAControlChart(&ewma), KR_OK);
    EXPECT_EQ(KR_ClearCusumControlChart(&cusum), KR_OK);
}

// The standard deviation of the plotted means is the mean square successive
// difference estimate of the means, not their sample standard deviation: the
// means 2, 4, 5, 8 give sqrt((4 + 1 + 9) / 6) where their spread is 2.5; a
// missing mean breaks the pairs next to it and does not count.
TEST_F(ControlChartsApi, EWMASigmaIsTheMeanSquareSuccessiveDifferenceOfTheMeans)
{
    struct Case
    {
        std::vector<float> values;
        double sigma;
    };
    const Case cases[] = {
        {{1, 3, 2, 6, 5, 5, 9, 7}, std::sqrt(14.0 / 6.0)},
        {{1, 3, -99, -99, 5, 5, 9, 7}, std::sqrt(9.0 / 4.0)},
    };
    for (const Case& c : cases) {
        Make(c.values, &mValues);
        KR_EWMAControlChart chart = nullptr;
        ASSERT_EQ(KR_GetEWMAControlChart(mProject, mValues, 2, 0.2f, -99, -99, KR_EWMA_Filter, &chart), KR_OK);
        float fSigma = 0, fEWMA = 0;
        ASSERT_EQ(KR_GetEWMAStdDevProcess(chart, &fSigma), KR_OK);
        ASSERT_EQ(KR_GetEWMAStdDev(chart, &fEWMA), KR_OK);
        EXPECT_FLOAT_EQ(fSigma, static_cast<float>(c.sigma)) << c.values[2];
        EXPECT_FLOAT_EQ(fEWMA, static_cast<float>(c.sigma * std::sqrt(0.2 / 1.8))) << c.values[2];
        KR_ClearEWMAControlChart(&chart);
    }
}
