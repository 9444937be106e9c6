/*
 * Checks the EWMA row filter against stored reference series, against a control chart run on the
 * same row, and against short rows small enough to work by hand. Fixture blocks become one-row
 * matrices, a filter is built with its start and direction settings given outright, and the
 * transformed row is compared with the reference. The last test goes through the stored form
 * instead: it reads golden streams into fresh filters, looks at the settings that result and
 * writes one back. Positions count from 1 throughout, and -99 stands for a missing value.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FilterFixtures.h"
#include "FilterStreamTestUtil.h"
#include "SpectralTestProject.h"
#include "nc/mat/charts/controlchart.h"
#include "nc/spectral/EWMATransform.h"

namespace kr_test_EWMATransformTest
{

namespace
{
// The missing marker is compared with ==, which works because -99 is exactly representable as a
// float and is never the result of rounding here.
constexpr float M = -99.0f;
using ControlChartEnum::Filter;
using ControlChartEnum::Predictive;
using FilterFixtures::Matrix;
using FilterFixtures::Row;

// The named series of ewma.txt as a one-row matrix.
NCDataMatrix<float> Series(const std::string& name)
{
    // Get throws a runtime_error for a name the file does not hold, so a misspelt series ends the
    // test instead of giving an empty row.
    const auto& b = FilterFixtures::Get(name, "ewma.txt");
    NCDataMatrix<float> m(1, b.cols);
    for (int c = 1; c <= b.cols; ++c)
        m(1, c, static_cast<float>(b(1, c)));
    return m;
}

NCDataMatrix<float> Apply(const SpectralModel& filter, const NCDataMatrix<float>& X)
{
    return filter.Transform(&X, ObservationInfoVector(), false, nullptr);
}

// Both flags are set on each filter, so no expectation built through Make rests on the defaults of
// Create.
std::shared_ptr<EWMATransform> Make(const SpectralProjectPtr& project, float lambda, ControlChartEnum::EWMAType eType,
                                    bool symmetric, bool first)
{
    auto filter = EWMATransform::Create(project, lambda, eType);
    filter->SetSymmetric(symmetric);
    filter->SetFirstValueAsTarget(first);
    return filter;
}
} // namespace

TEST(EWMATransform, MatchesPandasAndTheSymmetricLoop)
{
    using FilterFixtures::ExpectNear;
    using FilterFixtures::Get;
    auto project = SpectralTestProject::Make();
    for (const std::string name : {"nile", "ozone"})
        for (const float lambda : {0.3f, 0.1f}) {
            // The tag has to match the block names of the fixture file, for example
            // "ewm_nile_0.3". Comparing the float with == is exact here, since the loop variable
            // comes from the same literal.
            const std::string tag = name + "_" + (lambda == 0.3f ? "0.3" : "0.1");
            SCOPED_TRACE(tag);
            const auto X = Series(name);
            ExpectNear(Apply(*Make(project, lambda, Filter, false, true), X), Get("ewm_" + tag, "ewma.txt"), 1e-6);
            ExpectNear(Apply(*Make(project, lambda, Filter, true, true), X), Get("sym_first_" + tag, "ewma.txt"), 1e-6);
            ExpectNear(Apply(*Make(project, lambda, Filter, true, false), X), Get("sym_mean_" + tag, "ewma.txt"), 1e-6);
            // Predictive is the Filter series one position later.
            const auto F = Apply(*Make(project, lambda, Filter, false, true), X);
            const auto P = Apply(*Make(project, lambda, Predictive, false, true), X);
            // Skips the leading missing values to reach the first observation, from which the
            // average starts. This needs a series with at least one value present.
            int first = 1;
            while (X[1][first] == M)
                ++first;
            // No earlier value exists to predict the first observation from, so Predictive gives
            // the observation itself there. The shift by one position holds only from the next
            // column on.
            EXPECT_EQ(P[1][first], X[1][first]);
            for (int k = first + 1; k <= X.SizeColumns(); ++k)
                ASSERT_NEAR(P[1][k], F[1][k - 1], 1e-3 * std::fabs(F[1][k - 1])) << k;
        }
}

TEST(EWMATransform, EstimatedLambdaIsTheChartsForEachRow)
{
    auto project = SpectralTestProject::Make();
    // One row for each series, so that a lambda estimated once for the whole matrix would fail on
    // at least one row if the two charts estimate differently. Both series must have 100 columns
    // or more.
    NCDataMatrix<float> X(2, 100);
    const auto nile = Series("nile");
    const auto ozone = Series("ozone");
    for (int c = 1; c <= 100; ++c) {
        X(1, c, nile[1][c]);
        X(2, c, ozone[1][c]);
    }
    // A lambda of -99 asks for an estimate in place of a fixed weight.
    const auto estimated = EWMATransform::Create(project, -99.0f, Filter);
    const auto Y = Apply(*estimated, X);
    for (int r = 1; r <= 2; ++r) {
        ControlChart chart(ControlChartEnum::EWMA, X[r], 1, Filter);
        const double lambda = chart.GetEWMALambda();
        EXPECT_GT(lambda, 0.0);
        NCDataVector<float> z;
        chart.CalculateEWMA(z, lambda, Filter);
        // The expected row takes its length from the chart's result, so the comparison of the two
        // vectors also checks the number of columns.
        NCDataMatrix<float> expected(1, z.Size());
        expected.SetRow(1, z);
        EXPECT_EQ(Row(Y, r), Row(expected, 1)) << r;
    }
    // The summary still says "Estimated" after Transform has run: the weights found for the rows
    // do not replace the setting.
    EXPECT_EQ(estimated->GetModelSummary(project, ePlainText, false), "Lambda: Estimated\nType: Filter\n");
    FilterFixtures::ExpectSameOnOneAndAllThreads(*estimated, X);
}

TEST(EWMATransform, SmallRowsAndSummaries)
{
    auto project = SpectralTestProject::Make();
    // Without the first value as target the average starts from the row mean, (2 + 4) / 2 = 3.
    // Predictive then moves by the previous value: 3 + 0.5 * (2 - 3) = 2.5.
    EXPECT_EQ(Row(Apply(*Make(project, 0.5f, Predictive, false, false), Matrix({{2, 4}})), 1),
              (std::vector<float>{3, 2.5f}));
    // Filter moves by the current value: 3 + 0.5 * (4 - 3) = 3.5. The first position holds the
    // mean itself, so from a mean start Predictive is not simply Filter shifted by one.
    EXPECT_EQ(Row(Apply(*Make(project, 0.5f, Filter, false, false), Matrix({{2, 4}})), 1),
              (std::vector<float>{3, 3.5f}));
    // Lambda 1 from the first value repeats the row, a missing value taking the one before.
    EXPECT_EQ(Row(Apply(*Make(project, 1.0f, Filter, false, true), Matrix({{M, 5, M, 7}})), 1),
              (std::vector<float>{M, 5, 5, 7}));
    // With the Predictive type the repetition falls one position later.
    EXPECT_EQ(Row(Apply(*Make(project, 1.0f, Predictive, false, true), Matrix({{M, 5, 6, M, 7}})), 1),
              (std::vector<float>{M, 5, 5, 6, 6}));
    // With nothing observed there is no first value to start from, and the row stays missing in
    // the symmetric form too.
    EXPECT_EQ(Row(Apply(*Make(project, 0.5f, Filter, true, true), Matrix({{M, M, M}})), 1),
              (std::vector<float>{M, M, M}));
    // The settings are kept as given: a lambda past 1 overshoots (3 + 1.5 * (4 - 3)), one
    // below 0 moves away (3 - 1 * (4 - 3)), and the type without an EWMA gives missing rows.
    EXPECT_EQ(Row(Apply(*Make(project, 1.5f, Filter, false, false), Matrix({{2, 4}})), 1),
              (std::vector<float>{3, 4.5f}));
    EXPECT_EQ(Row(Apply(*Make(project, -1.0f, Filter, false, false), Matrix({{2, 4}})), 1), (std::vector<float>{3, 2}));
    EXPECT_EQ(Row(Apply(*Make(project, 0.5f, ControlChartEnum::None, false, false), Matrix({{2, 4}})), 1),
              (std::vector<float>{M, M}));
    // "Using first value as start" only with that setting.
    EXPECT_EQ(EWMATransform::Create(project)->GetModelSummary(project, ePlainText, false),
              "Lambda: Estimated\nType: Predictive\n");
    EXPECT_EQ(Make(project, 0.25f, Filter, true, true)->GetModelSummary(project, eHtml, false),
              "Using symmetric EWMA<br>Using first value as start<br>Lambda: 0.25<br>Type: Filter<br>");
    EXPECT_EQ(EWMATransform::Create(project)->GetTransformedVariablePreefix(1), "EWMA:");
}

TEST(EWMATransform, StoredForms)
{
    using namespace FilterStreams;
    auto project = SpectralTestProject::Make();
    auto filter = EWMATransform::Create(project);
    // Asserted, because the settings below say nothing about the stored form if the read fails.
    ASSERT_TRUE(Read(*filter, Golden("ewma_v1.bin")));
    EXPECT_EQ(filter->GetLambda(), 0.25);
    EXPECT_EQ(filter->GetEWMAType(), Filter);
    EXPECT_TRUE(filter->GetSymmetric());
    EXPECT_TRUE(filter->GetFirstValueAsTarget());
    // Writing gives back the same bytes, so a change in field order or width shows up here even
    // when Read and Write still agree with each other.
    EXPECT_EQ(Write(*filter), Golden("ewma_v1.bin"));
    auto older = EWMATransform::Create(project);
    ASSERT_TRUE(Read(*older, Golden("ewma_without_7_to_9.bin")));
    // The read succeeds and leaves the same type and flags a newly created filter has.
    EXPECT_EQ(older->GetEWMAType(), Predictive);
    EXPECT_FALSE(older->GetSymmetric());
    EXPECT_FALSE(older->GetFirstValueAsTarget());
    // The type without an EWMA (only a stored filter can carry it) gives missing rows.
    auto none = EWMATransform::Create(project);
    ASSERT_TRUE(Read(*none, Golden("ewma_type2.bin")));
    EXPECT_EQ(Row(Apply(*none, Matrix({{1, 2, 3}})), 1), (std::vector<float>{M, M, M}));
    EXPECT_FALSE(Read(*EWMATransform::Create(project), Golden("ewma_subgroup2_refused.bin")));
    // A type past the three is kept as stored, and the chart runs it as the Filter type.
    auto other = EWMATransform::Create(project);
    ASSERT_TRUE(Read(*other, Golden("ewma_type3.bin")));
    EXPECT_EQ(other->GetEWMAType(), 3);
    // Both start from the mean 8/3: 2.667, then 2.667 + 0.25 * (2 - 2.667) = 2.5, then 2.5 + 0.25
    // * (5 - 2.5) = 3.125.
    EXPECT_EQ(Row(Apply(*other, Matrix({{1, 2, 5}})), 1),
              Row(Apply(*Make(project, 0.25f, Filter, false, false), Matrix({{1, 2, 5}})), 1));
    // The sweep is handed a factory and not the filter read above, which must keep its settings
    // for the copy below.
    DamageSweep(Golden("ewma_v1.bin"), [&] { return EWMATransform::Create(project); });
    // A copy keeps every setting.
    const auto copy = EWMATransform::Create(project, *filter);
    EXPECT_EQ(copy->GetLambda(), 0.25);
    EXPECT_TRUE(copy->GetSymmetric());
}
} // namespace kr_test_EWMATransformTest
