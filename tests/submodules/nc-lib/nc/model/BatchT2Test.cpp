#include "nc/model/BatchT2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "ProjectionTestModel.h"
#include "nc/mat/kernels/HelperTeam.h"
#include "nc/model/PredictionModelCalculations.h"
#include "nc/workset/ModelType.h"
#include "nc/util/NCError.h"
#include "utl/Precondition.h"
#include "submodules/nc-lib/nc/mat/CvThreadsTestUtil.h"

namespace kr_test_BatchT2Test
{

namespace
{
constexpr float kMis = -99.0f;

NCDataVector<float> Vec(std::initializer_list<float> values)
{
    NCDataVector<float> v(static_cast<int>(values.size()));
    int i = 1;
    for (float x : values)
        v(i++, x);
    return v;
}

NCDataMatrix<float> Mat(int rows, int cols, std::initializer_list<float> values)
{
    NCDataMatrix<float> m(rows, cols);
    auto it = values.begin();
    for (int i = 1; i <= rows; ++i)
        for (int j = 1; j <= cols; ++j)
            m(i, j, *it++);
    return m;
}
} // namespace

TEST(BatchT2, InterpolationOnTheMaturityGrid)
{
    const NCDataVector<float> g = Vec({0, 1, 2, 3});
    const NCDataVector<float> sd = Vec({5, 1, 3, 7});
    using BatchT2::InterpolateOnGrid;
    EXPECT_EQ(3.0f, InterpolateOnGrid(g, sd, 2.0f, true, false)); // on a point
    EXPECT_EQ(1.0f, InterpolateOnGrid(g, sd, 1.0f, true, false));
    EXPECT_FLOAT_EQ(2.0f, InterpolateOnGrid(g, sd, 1.5f, true, false)); // halfway between 1 and 3
    EXPECT_EQ(kMis, InterpolateOnGrid(g, sd, 3.5f, true, false));       // beyond the last point
    EXPECT_EQ(7.0f, InterpolateOnGrid(g, sd, 3.5f, true, true));        // ... holding end values
    EXPECT_EQ(5.0f, InterpolateOnGrid(g, sd, -1.0f, true, false));      // first interval always holds
    EXPECT_EQ(kMis, InterpolateOnGrid(g, sd, kMis, true, false));

    // A descending grid.
    const NCDataVector<float> gd = Vec({3, 2, 1, 0});
    EXPECT_FLOAT_EQ(2.0f, InterpolateOnGrid(gd, Vec({7, 3, 1, 5}), 1.5f, false, false));
    EXPECT_EQ(5.0f, InterpolateOnGrid(gd, Vec({7, 3, 1, 5}), -1.0f, false, true));

    // A missing value is usable only exactly at its neighbour's point.
    const NCDataVector<float> vm = Vec({5, 1, kMis, 7});
    EXPECT_EQ(1.0f, InterpolateOnGrid(g, vm, 1.0f, true, false));
    EXPECT_EQ(kMis, InterpolateOnGrid(g, vm, 1.5f, true, false));
    // Equal within the float epsilon.
    EXPECT_EQ(1.0f, InterpolateOnGrid(g, vm, 1.0f + 1e-7f, true, false));
    // The epsilon scaled to the exponent of the larger magnitude: near 1.99
    // (exponent of [1, 2)) one step of 2^-23 is the same maturity, two are
    // not.
    const NCDataVector<float> g2 = Vec({0, 1.99f, 3, 4});
    const float oneStep = std::nextafter(1.99f, 2.0f);
    EXPECT_EQ(1.0f, InterpolateOnGrid(g2, vm, oneStep, true, false));
    EXPECT_EQ(kMis, InterpolateOnGrid(g2, vm, std::nextafter(oneStep, 2.0f), true, false));
    // Near 4 (exponent of [4, 8)) the tolerance is 2^-21: a step of 2^-22
    // below 4 is the same point.
    const NCDataVector<float> v4 = Vec({5, 1, kMis, 7});
    EXPECT_EQ(7.0f, InterpolateOnGrid(Vec({0, 1, 2, 4}), v4, std::nextafter(4.0f, 0.0f), true, false));
}

TEST(BatchT2, AlignedBatchT2)
{
    // Training: 3 batches x 3 points; point 3 has only one value.
    const std::vector<NCDataMatrix<float>> model = {Mat(3, 3, {0, 1, 5, 2, 3, kMis, 4, 5, kMis})};
    // Means 2, 3; deviations 2, 2.
    const std::vector<NCDataMatrix<float>> T = {Mat(2, 3, {2, 7, 1, 6, kMis, 1})};
    PredictionModelCalculations pmc;
    const NCDataMatrix<float> r = pmc.GetBT2(nullptr, 1, T, model, true, nullptr);
    ASSERT_EQ(2, r.SizeRows());
    EXPECT_FLOAT_EQ(0.0f, r[1][1]);
    EXPECT_FLOAT_EQ(4.0f, r[1][2]);
    EXPECT_EQ(kMis, r[1][3]); // one training value: no deviation
    EXPECT_FLOAT_EQ(4.0f, r[2][1]);
    EXPECT_EQ(kMis, r[2][2]); // missing score

    // Two components add; A = 0 gives zeros.
    const std::vector<NCDataMatrix<float>> model2 = {model[0], model[0]};
    const std::vector<NCDataMatrix<float>> T2 = {T[0], T[0]};
    EXPECT_FLOAT_EQ(8.0f, pmc.GetBT2(nullptr, 2, T2, model2, true, nullptr)[1][2]);
    EXPECT_EQ(0.0f, pmc.GetBT2(nullptr, 0, T2, model2, true, nullptr)[1][2]);

    // A batch list selects and orders rows; -2 stays missing, and so does
    // the second position of a repeated batch: a batch fills its first.
    const IntegerList batches = {2, -2, 1, 2};
    const NCDataMatrix<float> rl = pmc.GetBT2(nullptr, 1, T, model, true, &batches);
    ASSERT_EQ(4, rl.SizeRows());
    EXPECT_FLOAT_EQ(4.0f, rl[1][1]);
    EXPECT_EQ(kMis, rl[2][1]);
    EXPECT_FLOAT_EQ(0.0f, rl[3][1]);
    EXPECT_EQ(kMis, rl[4][1]);

    const IntegerList average = {1, -1};
    EXPECT_THROW(pmc.GetBT2(nullptr, 1, T, model, true, &average), NCInternalError);
    EXPECT_THROW(pmc.GetBT2(nullptr, 1, {}, model, true, nullptr), PreconditionViolation);
    try {
        pmc.GetBT2(nullptr, 1, T, model, false, nullptr);
        ADD_FAILURE() << "no error";
    } catch (const NCError& e) {
        EXPECT_EQ(e.Why(std::locale()), "Batch T2 needs the maturity grid of a batch evolution model.");
    }
}

TEST(BatchT2, RangeOfComponents)
{
    // A PLS batch model: the range is a difference of batch T2 sums.
    const NCDataMatrix<float> X = FiveByThree();
    auto p = PSDataTestProject::Make(X);
    p->AddModel(4, ModelTypeE::PLS);
    p->AddModel(5, ModelTypeE::PCA_X);
    auto pls = p->AddStubModel(4);
    pls->mpProject = p;

    const NCDataMatrix<float> m1 = Mat(3, 2, {0, 1, 2, 3, 4, 8}), m2 = Mat(3, 2, {1, 1, 3, 2, 5, 6});
    const NCDataMatrix<float> t1 = Mat(2, 2, {1, 9, 3, kMis}), t2 = Mat(2, 2, {2, 0, 7, 4});
    const std::vector<NCDataMatrix<float>> model = {m1, m2}, T = {t1, t2};
    PredictionModelCalculations pmc;
    const NCDataMatrix<float> all = pmc.GetBT2(pls.get(), 2, T, model, true, nullptr);
    const NCDataMatrix<float> r12 = pmc.GetBT2Range(pls.get(), 1, 2, T, model, true, nullptr);
    const NCDataMatrix<float> r22 = pmc.GetBT2Range(pls.get(), 2, 2, T, model, true, nullptr);
    // component 2 on its own, computed as a one-component batch T2
    const NCDataMatrix<float> only2 = pmc.GetBT2(pls.get(), 1, {t2}, {m2}, true, nullptr);
    for (int i = 1; i <= 2; ++i)
        for (int j = 1; j <= 2; ++j) {
            EXPECT_EQ(all[i][j], r12[i][j]) << i << " " << j;
            if (all[i][j] != kMis) {
                EXPECT_NEAR(only2[i][j], r22[i][j], 1e-5) << i << " " << j;
            }
        }
    EXPECT_EQ(kMis, r22[2][2]); // component 1 has no score there
    const IntegerList batches = {2};
    EXPECT_EQ(pmc.GetBT2(pls.get(), 2, T, model, true, &batches)[1][1],
              pmc.GetBT2Range(pls.get(), 1, 2, T, model, true, &batches)[1][1]);

    // A PCA batch model has no maturity in Y: the ordinary T2 range, one row.
    auto pca = std::make_shared<TestPCAModel>(5, p);
    pca->LoadWSData();
    pca->NextComponent(nullptr, false, false);
    pca->NextComponent(nullptr, false, false);
    const NCDataVector<float> t2range = pca->GetT2Range(2, 2);
    const NCDataMatrix<float> row = pmc.GetBT2Range(pca.get(), 2, 2, T, model, false, nullptr);
    ASSERT_EQ(1, row.SizeRows());
    ASSERT_EQ(5, row.SizeColumns());
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(t2range[i], row[1][i]) << i;
    const NCDataVector<float> both = pca->GetT2Range(1, 2);
    bool bDiffers = false;
    for (int i = 1; i <= 5; ++i)
        bDiffers = bDiffers || both[i] != row[1][i];
    EXPECT_TRUE(bDiffers) << "component 1 left out";
    // aligning that row needs the maturity grid of a batch evolution model
    try {
        pmc.GetBT2Range(pca.get(), 1, 2, T, model, true, nullptr);
        ADD_FAILURE() << "no error";
    } catch (const NCError& e) {
        EXPECT_EQ(e.GetInvariantText(), "Model 5 is not a batch model.");
    }
    // a PCA descriptor on something that is neither a model nor a prediction
    auto stub = p->AddStubModel(5);
    stub->mpProject = p;
    EXPECT_THROW(pmc.GetBT2Range(stub.get(), 1, 1, T, model, false, nullptr), NCInternalError);
    // a model the project has no descriptor of
    auto unknown = p->AddStubModel(9);
    unknown->mpProject = p;
    EXPECT_THROW(pmc.GetBT2Range(unknown.get(), 1, 1, T, model, true, nullptr), NCInternalError);
}

// The band of the aligned trajectories has the bits of the matrix's own
// column statistics: the mean of the present values and the root of their
// sum of squares about it over n - 1, on columns with gaps, one value, none,
// and a genuine mean of -99.
TEST(BatchT2, ColumnBandHasTheBitsOfTheColumnStatistics)
{
    const NCDataMatrix<float> M = Mat(5, 6, {0.1f,  kMis, kMis, -98.0f,  1e7f,   3.3f, //
                                             0.2f,  2.5f, kMis, -100.0f, -1e-7f, kMis, //
                                             0.7f,  kMis, kMis, kMis,    12.0f,  3.3f, //
                                             1.9f,  kMis, kMis, kMis,    0.5f,   3.3f, //
                                             -4.0f, kMis, kMis, kMis,    7.25f,  3.4f});
    NCDataVector<float> means, sds;
    BatchT2::ColumnMeansAndDeviations(M, means, sds);
    ASSERT_EQ(means.Size(), 6);
    ASSERT_EQ(sds.Size(), 6);
    for (int j = 1; j <= 6; ++j) {
        SCOPED_TRACE(j);
        const long double mean = M.GetColumnMean(j);
        EXPECT_EQ(means[j], mean == kMis ? kMis : static_cast<float>(mean));
        const int n = M.SizeRows() - M.GetNumColMisVal(j);
        const float sd = mean == kMis || n < 2
                             ? kMis
                             : static_cast<float>(std::sqrt(static_cast<double>(M.GetColumnSS(j, mean) / (n - 1))));
        EXPECT_EQ(sds[j], sd);
    }
    EXPECT_EQ(means[3], kMis) << "no value";
    EXPECT_EQ(sds[2], kMis) << "one value";
    EXPECT_NE(means[4], kMis) << "a mean of -99 is a mean";
    EXPECT_FLOAT_EQ(means[4], kMis);
}

namespace
{
// The band as it was made before, one column at a time through the matrix's
// own statistics.
void BandOneColumnAtATime(const NCDataMatrix<float>& M, std::vector<float>& rMeans, std::vector<float>& rDeviations)
{
    rMeans.assign(static_cast<size_t>(M.SizeColumns()), kMis);
    rDeviations.assign(static_cast<size_t>(M.SizeColumns()), kMis);
    for (int j = 1; j <= M.SizeColumns(); ++j) {
        const long double mean = M.GetColumnMean(j);
        if (mean == NCMissing::kMisDouble)
            continue;
        rMeans[static_cast<size_t>(j) - 1] = static_cast<float>(mean);
        const int n = M.SizeRows() - M.GetNumColMisVal(j);
        if (n - 1 <= 0)
            continue;
        rDeviations[static_cast<size_t>(j) - 1] =
            static_cast<float>(std::sqrt(static_cast<double>(M.GetColumnSS(j, mean) / (n - 1))));
    }
}

// Column j of a rows x cols matrix: gaps, NaN, a column without values, one
// with a single value, constant columns, a genuine mean of -99, magnitudes
// far apart (the long double sums keep what float sums would lose).
float BandCell(int i, int j, int rows)
{
    switch (j % 9) {
    case 0:
        return kMis;
    case 1:
        return i == rows / 2 + 1 ? 3.5f : kMis;
    case 2:
        return 2.25f;
    case 3:
        return i % 2 ? -98.0f : -100.0f;
    case 4:
        return (i * 7 + j) % 13 == 0 ? std::numeric_limits<float>::quiet_NaN() : 0.1f * static_cast<float>(i);
    case 5:
        return i % 3 == 0 ? kMis : (i % 2 ? 1e8f : 1e-6f * static_cast<float>(j));
    default:
        return (i * 31 + j * 17) % 11 == 0 ? kMis
                                           : std::sin(0.37f * static_cast<float>(i) + static_cast<float>(j)) * 40.0f;
    }
}

bool SameFloatBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}
} // namespace

// The band taken four columns side by side, on one, two and eight threads,
// has the bits of the band taken one column at a time: matrices of 0 to 3
// and 200 rows, 0 to 33 columns (blocks of four and sixteen, whole and cut
// short), one large enough for a team the caller runs (the cold aligned
// scores' size) and one large enough to take threads; each alone and on a
// team.
TEST(BatchT2, ColumnBandOfColumnsSideBySideHasTheBitsOfOneColumnAtATime)
{
    const struct
    {
        int rows, cols;
    } shapes[] = {{0, 5},    {1, 1},    {2, 3}, {3, 4},     {2, 5},     {200, 16},
                  {200, 17}, {200, 33}, {3, 0}, {200, 500}, {2100, 500}};
    for (const auto& shape : shapes) {
        NCDataMatrix<float> M(shape.rows, shape.cols);
        for (int i = 1; i <= shape.rows; ++i)
            for (int j = 1; j <= shape.cols; ++j)
                M(i, j, BandCell(i, j, shape.rows));
        std::vector<float> expectedMeans, expectedDeviations;
        BandOneColumnAtATime(M, expectedMeans, expectedDeviations);
        cv_test::ForEachThreadCount({1, 2, 8}, [&](int n) {
            for (const bool bTeam : {false, true}) {
                const NCBlockThreads::TeamScope team(bTeam ? n : 1);
                NCDataVector<float> means, sds;
                BatchT2::ColumnMeansAndDeviations(M, means, sds);
                ASSERT_EQ(means.Size(), shape.cols);
                ASSERT_EQ(sds.Size(), shape.cols);
                int missing = 0;
                for (int j = 1; j <= shape.cols; ++j) {
                    const std::string what = std::to_string(shape.rows) + " x " + std::to_string(shape.cols) +
                                             ", column " + std::to_string(j) + ", " + std::to_string(n) + " threads" +
                                             (bTeam ? " on a team" : "");
                    EXPECT_TRUE(SameFloatBits(means[j], expectedMeans[static_cast<size_t>(j) - 1]))
                        << what << ": " << means[j] << " against " << expectedMeans[static_cast<size_t>(j) - 1];
                    EXPECT_TRUE(SameFloatBits(sds[j], expectedDeviations[static_cast<size_t>(j) - 1]))
                        << what << ": " << sds[j] << " against " << expectedDeviations[static_cast<size_t>(j) - 1];
                    missing += expectedMeans[static_cast<size_t>(j) - 1] == kMis ? 1 : 0;
                }
                EXPECT_EQ(means.GetNumMisVal(), missing) << n;
            }
        });
    }
}

} // namespace kr_test_BatchT2Test
