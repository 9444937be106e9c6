// Control charts against numpy/scipy references (factor tables, subgroup
// statistics, limits, EWMA series, the lambda search and CuSum sums) on R's
// Nile and airquality$Ozone and on simulated series.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ContainerTestUtil.h"
#include "nc/mat/charts/controlchart.h"

using CT = ControlChartEnum::ControlType;
using ET = ControlChartEnum::EWMAType;

namespace
{
// One block of the reference file. The lines stay in file order in a list of pairs, so a key may
// occur several times with different numbers.
struct Case
{
    std::string mName, mSeries;
    int n = 0;
    std::vector<std::pair<std::string, std::vector<double>>> mLines;

    // Returns the first line with this key. An absent key records a test failure and yields a
    // static empty vector, so the returned reference stays valid and the caller can go on.
    const std::vector<double>& Get(const std::string& key) const
    {
        for (const auto& [k, v] : mLines)
            if (k == key)
                return v;
        ADD_FAILURE() << "no " << key << " in " << mName;
        static const std::vector<double> empty;
        return empty;
    }
    // For an absent key or an empty line, at(0) throws instead of reading past the end.
    double Scalar(const std::string& key) const { return Get(key).at(0); }
};

struct Reference
{
    // Keyed by subgroup size. The vector holds the columns that F() numbers from 1.
    std::map<int, std::vector<double>> mFactors;
    std::map<std::string, NCDataVector<float>> mSeries;
    std::vector<Case> mCases;
};

const Reference& Load()
{
    // The lambda runs on the first call only, so the tests in this process share one parsed copy
    // and must not depend on changing it.
    static const Reference ref = [] {
        Reference r;
        // If the file does not open, the loop below never runs and the result is empty. The check
        // for 99 factor rows and the count of 14 EWMA series then fail.
        std::ifstream in(std::string(KR_TEST_DATA_DIR) + "/mat/control_chart_reference.txt");
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream ls(line);
            std::string key;
            ls >> key;
            if (key == "factor") {
                int n;
                ls >> n;
                double v;
                // Extraction stops at the first token that is not a number, so a missing value has
                // to be written as -99. A word in its place would drop the rest of the line.
                while (ls >> v)
                    r.mFactors[n].push_back(v);
            } else if (key == "series") {
                std::string name;
                ls >> name;
                double v;
                NCDataVector<float> s;
                while (ls >> v)
                    s.push_back(static_cast<float>(v));
                r.mSeries[name] = s;
            } else if (key == "case") {
                Case c;
                ls >> c.mName >> c.mSeries >> c.n;
                // Later data lines are appended to the last case, so a case line has to come
                // before its data; back() needs a non-empty list.
                r.mCases.push_back(c);
            } else if (!key.empty()) {
                std::vector<double> values;
                double v;
                while (ls >> v)
                    values.push_back(v);
                r.mCases.back().mLines.emplace_back(key, values);
            }
        }
        return r;
    }();
    return ref;
}

// Vectors of single-precision results: -99 where the reference is missing,
// else within a relative tolerance of the larger of the value and scale.
void ExpectSeries(const NCDataVector<float>& actual, const std::vector<double>& expected, double relTol, double scale,
                  const std::string& what)
{
    // A fatal assertion leaves only this helper, not the calling test. It keeps the loop from
    // indexing past the shorter of the two vectors.
    ASSERT_EQ(actual.Size(), static_cast<int>(expected.size())) << what;
    for (int i = 1; i <= actual.Size(); ++i) {
        // The chart vectors count from 1, the reference from 0.
        const double e = expected[static_cast<std::size_t>(i - 1)];
        if (e == -99) {
            EXPECT_EQ(actual[i], -99.0f) << what << " at " << i;
        } else {
            // With scale 0 the tolerance is purely relative, so a reference of 0 must be met
            // exactly. With a scale of 5 and relTol 1e-5, a reference of 0 allows a difference of
            // 5e-5.
            EXPECT_NEAR(actual[i], e, relTol * std::max(std::fabs(e), scale)) << what << " at " << i;
        }
    }
}

// The tolerance shrinks with the expected value, so an expected 0 demands an exact match.
void ExpectRel(double actual, double expected, double relTol, const std::string& what)
{
    EXPECT_NEAR(actual, expected, relTol * std::fabs(expected)) << what;
}

// Factor tables: 1 "d2", 2 "c4", 3 "A2", 4 "A3", 5 "B3", 6 "B4", 7 "D3", 8 "D4".
double F(const Reference& r, int n, int column)
{
    return r.mFactors.at(n).at(static_cast<std::size_t>(column - 1));
}
} // namespace

TEST(ControlChartFactors, TablesAgreeWithScipyWithinOneUnitOfTheirLastDecimal)
{
    const Reference& r = Load();
    // One row for each subgroup size from 2 to 100. There is no row for size 1, and F() would
    // throw for it.
    ASSERT_EQ(r.mFactors.size(), 99u);
    for (unsigned long n = 2; n <= 25; ++n) {
        const int i = static_cast<int>(n);
        const std::string at = " at n = " + std::to_string(n);
        // The bound is a little over one unit of the third decimal, so floating-point rounding
        // does not reject a difference of exactly one unit.
        EXPECT_NEAR(ControlChart::GetTabledA2(n), F(r, i, 3), 1.0001e-3) << "A2" << at;
        EXPECT_NEAR(ControlChart::GetTabledA3(n), F(r, i, 4), 1.0001e-3) << "A3" << at;
        EXPECT_NEAR(ControlChart::GetB3(n), F(r, i, 5), 1.0001e-3) << "B3" << at;
        EXPECT_NEAR(ControlChart::GetB4(n), F(r, i, 6), 1.0001e-3) << "B4" << at;
        EXPECT_NEAR(ControlChart::GetD3(n), F(r, i, 7), 1.0001e-3) << "D3" << at;
        EXPECT_NEAR(ControlChart::GetD4(n), F(r, i, 8), 1.0001e-3) << "D4" << at;
        EXPECT_NEAR(ControlChart::GetC4(n), F(r, i, 2), 1.0001e-4) << "c4" << at;
        // The computed A3 uses the four-decimal c4.
        EXPECT_NEAR(ControlChart::GetA3(n), F(r, i, 4), 1e-3) << "GetA3" << at;
    }
    for (unsigned long n = 2; n <= 50; ++n) {
        EXPECT_NEAR(ControlChart::GetD2(n), F(r, static_cast<int>(n), 1), 1.0001e-3) << "d2 at " << n;
        EXPECT_NEAR(ControlChart::GetA2(n), F(r, static_cast<int>(n), 3), 1.0001e-3) << "GetA2 at " << n;
    }
    // From 26 on, c4 is held to six decimals instead of four, which is why the sizes are split
    // between two loops.
    for (unsigned long n = 26; n <= 100; ++n)
        EXPECT_NEAR(ControlChart::GetC4(n), F(r, static_cast<int>(n), 2), 1.0001e-6) << "c4 at " << n;
    EXPECT_FLOAT_EQ(static_cast<float>(ControlChart::GetC4(26)), 0.990052f);
    EXPECT_FLOAT_EQ(static_cast<float>(ControlChart::GetD2(50)), 4.498f);
    // Unlike GetA2, which is missing from 51 on, GetD2 still gives a value here.
    EXPECT_NEAR(ControlChart::GetD2(51), 4.5075229, 1e-7);
}

TEST(ControlChartFactors, LookupsOutsideTheTablesAreMissing)
{
    for (unsigned long n : {0ul, 1ul}) {
        EXPECT_EQ(ControlChart::GetD2(n), -99) << n;
        EXPECT_EQ(ControlChart::GetD3(n), -99) << n;
        EXPECT_EQ(ControlChart::GetD4(n), -99) << n;
        EXPECT_EQ(ControlChart::GetA2(n), -99) << n;
        EXPECT_EQ(ControlChart::GetA3(n), -99) << n;
        EXPECT_EQ(ControlChart::GetC4(n), -99) << n;
    }
    // The cubic approximations past 25 follow d3 and d2, not D3 and D4.
    EXPECT_EQ(ControlChart::GetD3(26), -99);
    EXPECT_EQ(ControlChart::GetD4(26), -99);
    // The upper ends differ by factor. GetA2 answers up to 50 and GetC4 up to 100 in the test
    // above, and both are missing one size later.
    EXPECT_EQ(ControlChart::GetB3(26), -99);
    EXPECT_EQ(ControlChart::GetTabledA2(26), -99);
    EXPECT_EQ(ControlChart::GetA2(51), -99);
    EXPECT_EQ(ControlChart::GetA3(101), -99);
    EXPECT_EQ(ControlChart::GetC4(101), -99);
}

TEST(ControlChartReference, ShewhartChartsAgreeWithNumpy)
{
    const Reference& r = Load();
    for (const Case& c : r.mCases) {
        const NCDataVector<float>& x = r.mSeries.at(c.mSeries);
        const std::string at = c.mName;
        const ControlChart range(CT::MeanRange, x, c.n, ET::None);
        const ControlChart sd(CT::MeanStdDev, x, c.n, ET::None);
        const double centre = c.Scalar("centre");
        ExpectSeries(range.GetSubgroupMeans(), c.Get("means"), 1e-6, 0, at + " means");
        ExpectRel(range.GetCentre(), centre, 1e-6, at + " centre");
        ExpectRel(range.GetStdDev(), c.Scalar("sd"), 1e-6, at + " sd");
        ExpectSeries(range.GetSubgroupRanges(), c.Get("ranges"), 1e-6, 0, at + " ranges");
        ExpectSeries(sd.GetSubgroupStdDevs(), c.Get("sds"), 1e-6, 0, at + " sds");
        if (c.n == 1) {
            // No factors for single values: limits and the estimate are missing.
            for (double v : {range.GetUCL(), range.GetLCL(), range.GetRangeUCL(), range.GetSigma(), sd.GetUCL(),
                             sd.GetStdDevUCL(), sd.GetSigma()})
                EXPECT_EQ(v, -99) << at;
            // Leaving here also avoids the factor lookups below, which would throw for size 1.
            continue;
        }
        // The averages skip missing subgroups: ranges 2, -99 and 4 give 6 / 2 = 3, where counting
        // the marker would give -31. At least one subgroup must have a value, or the division is 0
        // / 0.
        double rbar = 0, sbar = 0;
        int nr = 0, ns = 0;
        for (double v : c.Get("ranges"))
            if (v != -99)
                rbar += v, ++nr;
        for (double v : c.Get("sds"))
            if (v != -99)
                sbar += v, ++ns;
        rbar /= nr;
        sbar /= ns;
        const int n = c.n;
        ExpectRel(range.GetMeanRange(), rbar, 1e-6, at + " mean range");
        // One unit of the tables' last decimal.
        EXPECT_NEAR(range.GetUCL(), centre + F(r, n, 3) * rbar, 1e-3 * rbar + 1e-6 * std::fabs(centre)) << at;
        // The first tolerance term is the factor's rounding times the mean range, the second the
        // single-precision error of the centre. With centre 100, mean range 5 and A2 0.577 the
        // limit is 97.115, give or take 0.0051.
        EXPECT_NEAR(range.GetLCL(), centre - F(r, n, 3) * rbar, 1e-3 * rbar + 1e-6 * std::fabs(centre)) << at;
        EXPECT_NEAR(range.GetRangeUCL(), F(r, n, 8) * rbar, 1e-3 * rbar) << at;
        // D3 is 0 for small subgroups. An absolute tolerance is used because a relative one would
        // shrink to nothing there.
        EXPECT_NEAR(range.GetRangeLCL(), F(r, n, 7) * rbar, 1e-3 * rbar) << at;
        // A unit in the third decimal of d2, which is at least about 1.128, changes the quotient
        // by less than one part in a thousand.
        ExpectRel(range.GetSigma(), rbar / F(r, n, 1), 1e-3, at + " sigma from ranges");
        ExpectRel(sd.GetMeanStdDev(), sbar, 1e-6, at + " mean sd");
        EXPECT_NEAR(sd.GetUCL(), centre + F(r, n, 4) * sbar, 1e-3 * sbar + 1e-6 * std::fabs(centre)) << at;
        EXPECT_NEAR(sd.GetStdDevUCL(), F(r, n, 6) * sbar, 1e-3 * sbar) << at;
        EXPECT_NEAR(sd.GetStdDevLCL(), F(r, n, 5) * sbar, 1e-3 * sbar) << at;
        ExpectRel(sd.GetSigma(), sbar / F(r, n, 2), 1e-3, at + " sigma from sds");
    }
}

TEST(ControlChartReference, EWMASeriesEqualLfilterAndLambdaEqualsTheSearch)
{
    const Reference& r = Load();
    int checkedSeries = 0;
    for (const Case& c : r.mCases) {
        const NCDataVector<float>& x = r.mSeries.at(c.mSeries);
        const std::string at = c.mName;
        const ControlChart chart(CT::EWMA, x, c.n, ET::Filter);
        const double sigma = c.Scalar("pointsigma");
        ExpectRel(chart.GetMSSD(), sigma, 1e-5, at + " point sigma");
        if (c.n > 1)
            ExpectRel(chart.GetMSSD(), c.Scalar("mssd"), 1e-5, at + " mssd");
        // Lambda is not set on this chart, so the value comes from its own search. The spread and
        // limit checks below then use that value.
        EXPECT_NEAR(chart.GetEWMALambda(), c.Scalar("lambda"), 1e-12) << at;
        const double lambda = chart.GetEWMALambda();
        // For lambda 0.2 the root is sqrt(0.2 / 1.8) = 1/3, so the EWMA deviation is a third of
        // sigma and the upper limit lies one sigma above the centre.
        ExpectRel(chart.GetEWMAStdDev(), sigma * std::sqrt(lambda / (2 - lambda)), 1e-5, at + " ewma sd");
        ExpectRel(chart.GetEWMAUCL() - chart.GetCentre(), 3 * sigma * std::sqrt(lambda / (2 - lambda)), 1e-5, at);
        // Walks the lines directly because Get() would stop at the first line of a key, while a
        // case may list several lambdas.
        for (const auto& [key, line] : c.mLines) {
            if (key != "ewma_filter" && key != "ewma_predictive")
                continue;
            const ET type = key == "ewma_filter" ? ET::Filter : ET::Predictive;
            ControlChart given(CT::EWMA, x, c.n, type);
            // The first number on the line is the lambda and the rest is the series, so lambda has
            // to be set before GetEWMA() is compared.
            given.SetEWMALambda(line[0]);
            const std::vector<double> expected(line.begin() + 1, line.end());
            ExpectSeries(given.GetEWMA(), expected, 2e-6, std::fabs(c.Scalar("centre")), at + " " + key);
            ++checkedSeries;
        }
    }
    // Guards against lines that were skipped or not read. Adding or removing an EWMA line in the
    // data means changing this number.
    EXPECT_EQ(checkedSeries, 14);
}

TEST(ControlChartReference, CuSumSumsEqualANumpyLoop)
{
    const Reference& r = Load();
    for (const Case& c : r.mCases) {
        const NCDataVector<float>& x = r.mSeries.at(c.mSeries);
        const std::string at = c.mName;
        ControlChart chart(CT::CuSum, x, c.n, ET::None);
        // The sums are measured against the target, so it is set before they are read.
        chart.SetTarget(c.Scalar("cusum_target"));
        const double s = c.Scalar("pointsigma");
        ExpectRel(chart.GetDeadBand(), 0.5 * s, 1e-5, at + " K");
        ExpectRel(chart.GetActionLimit(), 4.5 * s, 1e-5, at + " H");
        // Sigma serves as the scale because a one-sided sum can be 0, where a relative tolerance
        // alone would allow no rounding.
        ExpectSeries(chart.GetHighCuSum(), c.Get("cusum_high"), 1e-5, s, at + " high");
        ExpectSeries(chart.GetLowCuSum(), c.Get("cusum_low"), 1e-5, s, at + " low");
        // 0 stands for no alarm. Both sums are compared with the same positive limit, so the low
        // sum grows upwards too, and a missing -99 cannot raise an alarm.
        int first = 0;
        for (int k = 1; k <= chart.GetHighCuSum().Size() && first == 0; ++k)
            if (chart.GetHighCuSum()[k] > chart.GetActionLimit() || chart.GetLowCuSum()[k] > chart.GetActionLimit())
                first = k;
        EXPECT_EQ(first, static_cast<int>(c.Scalar("cusum_first_alarm"))) << at;
    }
}

TEST(ControlChartReference, NileLowSumFirstExceedsTheActionLimitIn1902)
{
    const Reference& r = Load();
    const NCDataVector<float>& nile = r.mSeries.at("nile");
    ASSERT_EQ(nile.Size(), 100);
    // The target is the mean of the first 28 years, 1871 to 1898, so the sums measure the later
    // flow against that early level.
    double target = 0;
    for (int i = 1; i <= 28; ++i)
        target += nile[i];
    target /= 28;
    ControlChart chart(CT::CuSum, nile, 1, ET::None);
    chart.SetTarget(target);
    const NCDataVector<float>& low = chart.GetLowCuSum();
    int first = 0;
    for (int k = 1; k <= low.Size() && first == 0; ++k)
        if (low[k] > chart.GetActionLimit())
            first = k;
    EXPECT_EQ(first, 32);
    // Positions count from 1 and the series starts in 1871, so position 32 is 1871 + 31 = 1902.
    EXPECT_EQ(1871 + first - 1, 1902);
}
