// The standard deviation s that a CuSum chart's dead band and action limit
// take, and the estimated EWMA lambda against its fallback 0.2, formed by
// the test from the values it charts.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "CInterface/KRControlCharts.h"
#include "CInterface/KRProjectFunctions.h"
#include "CInterface/KRVectors.h"
#include "CapiTestUtil.h"
#include "ImportedProject.h"

namespace kr_test_control_chart_sigma
{
// Deterministic values about 10 with a spread of about 1.
std::vector<float> Noise(int n, unsigned int state)
{
    std::vector<float> v;
    for (int i = 0; i < n; ++i) {
        double s = 0;
        for (int j = 0; j < 12; ++j) {
            state = state * 1664525u + 1013904223u;
            s += static_cast<double>(state) / 4294967296.0;
        }
        v.push_back(static_cast<float>(10 + (s - 6)));
    }
    return v;
}

std::vector<double> Means(const std::vector<float>& v, int n)
{
    std::vector<double> m;
    for (std::size_t k = 0; k + static_cast<std::size_t>(n) <= v.size(); k += static_cast<std::size_t>(n)) {
        double s = 0;
        for (int j = 0; j < n; ++j)
            s += v[k + static_cast<std::size_t>(j)];
        m.push_back(s / n);
    }
    return m;
}

// The mean square successive difference estimate of the means' spread.
double SuccessiveDifferences(const std::vector<double>& m)
{
    double s = 0;
    for (std::size_t k = 1; k < m.size(); ++k)
        s += (m[k] - m[k - 1]) * (m[k] - m[k - 1]);
    return std::sqrt(s / (2.0 * static_cast<double>(m.size() - 1)));
}

double SampleStdDev(const std::vector<float>& v)
{
    double mean = 0, ss = 0;
    for (const float x : v)
        mean += x / static_cast<double>(v.size());
    for (const float x : v)
        ss += (x - mean) * (x - mean);
    return std::sqrt(ss / static_cast<double>(v.size() - 1));
}

// The squared one-step errors of the predictive EWMA of lambda, started at
// the mean of the means (lambda 0: every mean against that centre line).
double OneStepErrors(const std::vector<double>& m, double lambda)
{
    double centre = 0;
    for (const double x : m)
        centre += x / static_cast<double>(m.size());
    double z = centre, sum = 0;
    for (std::size_t k = 0; k < m.size(); ++k) {
        if (k > 0)
            z += lambda * (m[k - 1] - z);
        sum += (m[k] - z) * (m[k] - z);
    }
    return sum;
}

class ControlChartSigma : public ::testing::Test
{
protected:
    void SetUp() override
    {
        capi_test::CaptureMessages();
        capi_test::ImportTable table;
        table.mVariables = {"x"};
        table.mRows = {{1.0f}, {2.0f}};
        mProject = capi_test::ImportProject("", table);
        ASSERT_NE(mProject, nullptr);
    }
    void TearDown() override
    {
        KR_ClearFloatVector(&mValues);
        KR_CloseProject(&mProject);
    }
    KR_FloatVector Make(const std::vector<float>& v)
    {
        KR_ClearFloatVector(&mValues);
        KR_InitFloatVector(&mValues, static_cast<int>(v.size()));
        KR_SetFloatVector(mValues, v.data());
        return mValues;
    }

    KR_Project mProject = nullptr;
    KR_FloatVector mValues = nullptr;
};

// K = s / 2 and H = 4.5 s, with the s of the plotted means that the EWMA
// standard deviation takes too: a given sigma over sqrt(n); else the
// successive differences of the means; for single values their sample
// standard deviation. The process standard deviation reads sigma itself.
TEST_F(ControlChartSigma, CusumLimitsTakeTheStandardDeviationOfThePlottedMeans)
{
    const std::vector<float> v = Noise(400, 2024u);
    struct Case
    {
        int n;
        float sigma;
        double s;       // of the plotted means
        double process; // KR_GetCusumStdDevProcess
    };
    const double mssd = SuccessiveDifferences(Means(v, 4)), sd = SampleStdDev(v);
    const std::vector<Case> cases = {
        {4, -99.0f, mssd, mssd},
        {4, 2.0f, 1.0, 2.0},
        {1, -99.0f, sd, sd},
        {1, 2.0f, 2.0, 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("n " + std::to_string(c.n) + ", sigma " + std::to_string(c.sigma));
        KR_CusumControlChart cusum = nullptr;
        KR_EWMAControlChart ewma = nullptr;
        ASSERT_EQ(KR_GetCusumControlChart(mProject, Make(v), c.n, 10.0f, c.sigma, &cusum), KR_OK);
        ASSERT_EQ(KR_GetEWMAControlChart(mProject, mValues, c.n, 0.2f, 10.0f, c.sigma, KR_EWMA_Filter, &ewma), KR_OK);
        float K = 0, H = 0, process = 0, ewmaSd = 0;
        ASSERT_EQ(KR_GetCusumDeadBand(cusum, &K), KR_OK);
        ASSERT_EQ(KR_GetCusumActionLimit(cusum, &H), KR_OK);
        ASSERT_EQ(KR_GetCusumStdDevProcess(cusum, &process), KR_OK);
        ASSERT_EQ(KR_GetEWMAStdDev(ewma, &ewmaSd), KR_OK);
        EXPECT_NEAR(K, 0.5 * c.s, 1e-5 * c.s);
        EXPECT_NEAR(H, 4.5 * c.s, 1e-5 * c.s);
        EXPECT_NEAR(process, c.process, 1e-5 * c.process);
        EXPECT_NEAR(ewmaSd, c.s * std::sqrt(0.2 / 1.8), 1e-5 * c.s);
        KR_ClearCusumControlChart(&cusum);
        KR_ClearEWMAControlChart(&ewma);
    }
}

// Means that do not follow one another (plain noise) are predicted best by
// the centre line: the one-step errors fall towards lambda 0, the estimate
// ends below 0.00001 and the chart takes 0.2 in its place, where lambda 0
// errs less than 0.2. A wandering level gives an estimate that errs less
// than lambda 0 does.
TEST_F(ControlChartSigma, TheFallbackLambdaIsWhereTheCentreLinePredictsBest)
{
    const std::vector<float> noise = Noise(80, 77u);
    std::vector<float> wandering;
    double level = 10;
    for (const float x : Noise(80, 5u)) {
        level += 0.8 * (x - 10);
        wandering.push_back(static_cast<float>(level + 0.3 * (x - 10)));
    }
    for (const auto& [v, bFallback] : {std::pair{noise, true}, std::pair{wandering, false}}) {
        SCOPED_TRACE(bFallback ? "noise" : "wandering");
        KR_EWMAControlChart chart = nullptr;
        ASSERT_EQ(KR_GetEWMAControlChart(mProject, Make(v), 1, -99, -99, -99, KR_EWMA_Filter, &chart), KR_OK);
        float lambda = 0;
        ASSERT_EQ(KR_GetEWMALambda(chart, &lambda), KR_OK);
        KR_ClearEWMAControlChart(&chart);
        const std::vector<double> m = Means(v, 1);
        if (bFallback) {
            EXPECT_EQ(lambda, 0.2f);
            // SSE(0.2) as a host forms it: from the series of a predictive
            // chart of lambda 0.2.
            ASSERT_EQ(KR_GetEWMAControlChart(mProject, mValues, 1, 0.2f, -99, -99, KR_EWMA_Predictive, &chart), KR_OK);
            KR_FloatVector hSeries = nullptr;
            float centre = 0, upper = 0, lower = 0;
            ASSERT_EQ(KR_GetEWMAVector(chart, &hSeries, &centre, &upper, &lower), KR_OK);
            std::vector<float> z(m.size());
            ASSERT_EQ(KR_GetFloatVector(hSeries, z.data()), KR_OK);
            KR_ClearFloatVector(&hSeries);
            KR_ClearEWMAControlChart(&chart);
            double sse = 0;
            for (std::size_t k = 0; k < m.size(); ++k)
                sse += (m[k] - z[k]) * (m[k] - z[k]);
            EXPECT_NEAR(sse, OneStepErrors(m, 0.2), 1e-4 * sse);
            EXPECT_LT(OneStepErrors(m, 0.0), sse);
            EXPECT_LT(OneStepErrors(m, 0.0), OneStepErrors(m, 0.001));
        } else {
            EXPECT_NE(lambda, 0.2f);
            EXPECT_LT(OneStepErrors(m, lambda), OneStepErrors(m, 0.0));
        }
    }
}
} // namespace kr_test_control_chart_sigma
