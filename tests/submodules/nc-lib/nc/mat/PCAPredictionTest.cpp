#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "CoresTestUtil.h"
#include "CvThreadsTestUtil.h"
#include "nc/mat/kernels/ExactSum.h"
#include "nc/mat/PCAPrediction.h"
#include "nc/mat/kernels/ScoreEstimator.h"
#include "nc/mat/ThreadingControl.h"
#include "nc/mat/pca.h"
#include "nc/mat/pls.h"
#include "utl/Exception.h"
#include "utl/Precondition.h"

namespace kr_test_PCAPredictionTest
{

using namespace CoresTest;

namespace
{
constexpr float M = -99.0f;

// Orthonormal loadings of 3 components over 6 variables.
FMat Loadings()
{
    auto ref = ReadReference("pca.txt");
    return ref.at("Pc");
}

TEST(ScoreEstimatorTest, CompleteObservationsAreProjected)
{
    const FMat P = Loadings();
    ScoreEstimator est(P, 200);
    FVec x = P[1] * 2.5L;
    FVec t(3, 0.0f);
    est.GetT(t, x);
    EXPECT_NEAR(t[1], 2.5f, 1e-5);
    EXPECT_NEAR(t[2], 0.0f, 1e-5);
    EXPECT_NEAR(t[3], 0.0f, 1e-5);

    ScoreEstimator none(FMat(0, 6), 200);
    FVec untouched = MakeVec({7});
    none.GetT(untouched, x);
    EXPECT_EQ(untouched[1], 7.0f);
}

TEST(ScoreEstimatorTest, IncompleteObservationsAreFittedOnThePresentValues)
{
    const FMat P = Loadings();
    ScoreEstimator est(P, 200);
    // x = P' t with small scores, one value missing: the scores are recovered
    const float tt[] = {0.5f, -0.3f, 0.2f};
    FVec x(6, 0.0f);
    for (int j = 1; j <= 6; ++j)
        x(j, tt[0] * P[1][j] + tt[1] * P[2][j] + tt[2] * P[3][j]);
    x(4, M);
    FVec t(3, 0.0f);
    est.GetT(t, x);
    for (int k = 1; k <= 3; ++k)
        EXPECT_NEAR(t[k], tt[k - 1], 1e-4) << k;

    // every value missing: all scores 0
    FVec all(6, M);
    est.GetT(t, all);
    for (int k = 1; k <= 3; ++k)
        EXPECT_EQ(t[k], 0.0f);
}

// The scores of an incomplete observation as the one-response PLS of its
// present values on the transposed loadings gives them, driven through the
// PLS core: components while they are fewer than the present values and the
// components, the Y weight stays below 2 and the X residual keeps more than
// 1e-5 of the observation's sum of squares; a component that cannot be
// computed ends the regression.
FVec OneResponsePLSScores(const FMat& P, const FVec& x)
{
    const int A = P.SizeRows();
    FMat PT(P);
    PT.Transpose();
    const int iPresent = x.Size() - x.GetNumMisVal();
    const long double SSx = iPresent > 0 ? x.GetSS() : -99.0L;
    NCPLS pls(&PT, &x, 200);
    while (true) {
        try {
            pls.NextComponent(nullptr, nullptr, true, true);
        } catch (const Exception&) {
            break;
        }
        pls.CalculateResiduals();
        const int n = pls.miNumComponents;
        if (n >= std::min(iPresent, A) || !((*pls.mpYWeights)[n][1] < 2.0f) ||
            pls.mpXResiduals->GetSS() <= SSx * 0.00001L)
            break;
    }
    FVec t(A, 0.0f);
    if (pls.miNumComponents == 0)
        return t;
    const FMat B = pls.GetRegressionCoefficients(-1);
    bool bAllMissing = true;
    for (int k = 1; k <= A; ++k)
        bAllMissing = bAllMissing && B[k][1] == M;
    for (int k = 1; k <= A; ++k)
        t(k, bAllMissing ? 0.0f : B[k][1]);
    return t;
}

// Loadings of a PCA of structured data: A x K.
FMat FittedLoadings(int K, int A, unsigned seed)
{
    std::mt19937 gen(seed);
    std::normal_distribution<float> nd;
    FMat X(120, K, 0.0f);
    for (int i = 1; i <= 120; ++i) {
        const float t1 = nd(gen), t2 = nd(gen), t3 = nd(gen);
        for (int j = 1; j <= K; ++j)
            X(i, j, 0.2f * nd(gen) + t1 * static_cast<float>(j % 4) - t2 * static_cast<float>(j % 3) + 0.5f * t3);
    }
    NCPCA pca(&X, 200);
    for (int a = 1; a <= A; ++a) {
        pca.NextComponent(nullptr);
        pca.CalculateResiduals();
    }
    return pca.GetLoadings();
}

TEST(ScoreEstimatorTest, IncompleteObservationsGiveTheOneResponsePLSBitForBit)
{
    const FMat P40 = FittedLoadings(40, 5, 3);
    FMat PMissing = P40;
    PMissing(2, 7, M);
    // The present values nearly orthogonal to the loadings: the first
    // component's correlation fails, though every divisor is usable.
    const FMat PAside = Make({{1, 0, 1e-9f, 0, 0, 0}});
    // Nearly collinear loadings: one component leaves almost nothing of X.
    const FMat PCollinear = Make({{1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1.0001f}});
    // One direction twice: the deflated block can come out exactly zero.
    const FMat PTwice = Make({{0.5f, 0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f, 0.5f}});
    struct Case
    {
        const char* szName;
        const FMat* pP;
        std::function<float(int j, std::mt19937& gen)> fValue;
    };
    std::uniform_real_distribution<float> ud;
    std::normal_distribution<float> nd;
    // A multiple of the first loading, with some values missing.
    auto onLoading = [&](float s) {
        return [&, s](int j, std::mt19937& gen) { return ud(gen) < 0.3f ? M : s * P40[1][j]; };
    };
    const std::vector<Case> cases = {
        {"30 % missing", &P40, [&](int, std::mt19937& gen) { return ud(gen) < 0.3f ? M : nd(gen); }},
        {"80 % missing", &P40, [&](int, std::mt19937& gen) { return ud(gen) < 0.8f ? M : nd(gen); }},
        {"one value present", &P40, [](int j, std::mt19937&) { return j == 17 ? 1.5f : M; }},
        {"two values present", &P40, [](int j, std::mt19937&) { return j == 3 ? -0.5f : (j == 30 ? 2.0f : M); }},
        {"present values zero", &P40, [](int j, std::mt19937&) { return j % 2 == 0 ? 0.0f : M; }},
        {"signed zeros", &P40, [](int j, std::mt19937&) { return j % 3 == 0 ? M : (j % 2 == 0 ? -0.0f : 0.0f); }},
        {"a loading's multiple", &P40, onLoading(3.0f)},
        {"a large multiple", &P40, onLoading(1e6f)},
        {"tiny values", &P40, [&](int, std::mt19937& gen) { return ud(gen) < 0.3f ? M : 1e-25f * nd(gen); }},
        {"subnormal values", &P40, [&](int, std::mt19937& gen) { return ud(gen) < 0.3f ? M : 1e-40f * nd(gen); }},
        {"huge values", &P40, [&](int, std::mt19937& gen) { return ud(gen) < 0.3f ? M : 1e30f * nd(gen); }},
        {"wide exponent range", &P40,
         [&](int j, std::mt19937& gen) { return ud(gen) < 0.3f ? M : nd(gen) * std::ldexp(1.0f, (j * 37) % 60 - 30); }},
        {"no correlation", &PAside, [](int j, std::mt19937&) { return j >= 3 && j <= 5 ? static_cast<float>(j) : M; }},
        {"collinear loadings", &PCollinear,
         [](int j, std::mt19937&) { return j == 2 ? M : 0.5f + 0.01f * static_cast<float>(j); }},
        {"one direction twice", &PTwice,
         [](int j, std::mt19937&) { return j == 2 ? M : 0.25f * static_cast<float>(j); }},
        {"loadings with a missing value", &PMissing,
         [&](int, std::mt19937& gen) { return ud(gen) < 0.3f ? M : nd(gen); }},
    };
    for (const Case& c : cases) {
        const FMat& P = *c.pP;
        ScoreEstimator est(P, 200);
        for (unsigned seed = 1; seed <= 6; ++seed) {
            std::mt19937 gen(seed);
            FVec x(P.SizeColumns(), 0.0f);
            for (int j = 1; j <= x.Size(); ++j)
                x(j, c.fValue(j, gen));
            if (x.GetNumMisVal() == 0)
                x(1, M);
            FVec t(P.SizeRows(), 0.0f);
            est.GetT(t, x);
            const FVec expected = OneResponsePLSScores(P, x);
            for (int k = 1; k <= P.SizeRows(); ++k)
                EXPECT_EQ(std::bit_cast<std::uint32_t>(t[k]), std::bit_cast<std::uint32_t>(expected[k]))
                    << c.szName << ", seed " << seed << ", component " << k << ": " << t[k] << " vs " << expected[k];
            EXPECT_EQ(t.GetNumMisVal(), expected.GetNumMisVal()) << c.szName;
        }
    }
}

// The projection with deflation of a complete observation, by the vector
// operations: t_a = P_a x, then x - t_a P_a (a score of -99 reads as missing
// and leaves nothing to deflate).
FVec ProjectedScores(const FMat& P, const FVec& x)
{
    FVec r = x;
    FVec t(P.SizeRows(), 0.0f);
    for (int a = 1; a <= P.SizeRows(); ++a) {
        const float s = static_cast<float>(P[a] * r);
        t(a, s);
        if (s == M)
            r.SetAllValues(M);
        else
            r.TransformTo_Sub_d_x_Vt(s, P[a]);
    }
    return t;
}

TEST(ScoreEstimatorTest, CompleteObservationsGiveTheProjectionBitForBit)
{
    const FMat P40 = FittedLoadings(40, 5, 4);
    // Scores that come out as exactly -99 on the first component.
    const FMat PHalves = Make({{0.5f, 0.5f, 0.5f, 0.5f}, {0.5f, -0.5f, 0.5f, -0.5f}});
    std::mt19937 gen(5);
    std::normal_distribution<float> nd;
    std::vector<std::pair<const FMat*, FVec>> rows;
    for (const float scale : {1.0f, 1e-20f, 1e-41f, 1e25f, 3e38f}) {
        FVec x(40, 0.0f);
        for (int j = 1; j <= 40; ++j)
            x(j, scale * nd(gen));
        rows.emplace_back(&P40, x);
    }
    rows.emplace_back(&P40, FVec(40, 0.0f));
    rows.emplace_back(&PHalves, MakeVec({-49.5f, -49.5f, -49.5f, -49.5f}));
    rows.emplace_back(&PHalves, MakeVec({-49.5f, -49.5f, -49.5f, -49.0f}));
    for (size_t c = 0; c < rows.size(); ++c) {
        const FMat& P = *rows[c].first;
        const FVec& x = rows[c].second;
        ScoreEstimator est(P, 200);
        FVec t(P.SizeRows(), 0.0f);
        est.GetT(t, x);
        const FVec expected = ProjectedScores(P, x);
        for (int k = 1; k <= P.SizeRows(); ++k)
            EXPECT_EQ(std::bit_cast<std::uint32_t>(t[k]), std::bit_cast<std::uint32_t>(expected[k]))
                << "row " << c << ", component " << k << ": " << t[k] << " vs " << expected[k];
        EXPECT_EQ(t.GetNumMisVal(), expected.GetNumMisVal()) << "row " << c;
    }

    // Four observations at once: the same bits; a batch with a score of -99
    // is left to the one-by-one calculation.
    const auto Batch = [](const ScoreEstimator& est, const std::vector<const FVec*>& batch,
                          std::vector<std::vector<float>>& rScores) {
        const float* pRows[ScoreEstimator::kBatchRows];
        float* pScores[ScoreEstimator::kBatchRows];
        rScores.assign(ScoreEstimator::kBatchRows, std::vector<float>(est.GetNumComponents(), 7.0f));
        for (int b = 0; b < ScoreEstimator::kBatchRows; ++b) {
            pRows[b] = batch[static_cast<size_t>(b)]->GetBuffer();
            pScores[b] = rScores[static_cast<size_t>(b)].data();
        }
        return est.ProjectCompleteRows(pRows, pScores);
    };
    ASSERT_GE(rows.size(), 5u);
    const ScoreEstimator est40(P40, 200);
    std::vector<std::vector<float>> scores;
    ASSERT_TRUE(Batch(est40, {&rows[0].second, &rows[1].second, &rows[2].second, &rows[5].second}, scores));
    for (size_t b = 0; b < 4; ++b) {
        const FVec expected = ProjectedScores(P40, rows[b == 3 ? 5 : b].second);
        for (int k = 1; k <= P40.SizeRows(); ++k)
            EXPECT_EQ(std::bit_cast<std::uint32_t>(scores[b][static_cast<size_t>(k - 1)]),
                      std::bit_cast<std::uint32_t>(expected[k]))
                << "batch row " << b << ", component " << k;
    }
    const ScoreEstimator estHalves(PHalves, 200);
    const FVec& minus99 = rows[rows.size() - 2].second;
    const FVec& other = rows.back().second;
    EXPECT_FALSE(Batch(estHalves, {&other, &minus99, &other, &other}, scores));
    for (const std::vector<float>& v : scores)
        EXPECT_THAT(v, testing::Each(7.0f));
}

// The prediction's scores on every instruction path and thread count equal
// the projection by the vector operations, bit for bit: complete rows in
// batches (with a short last batch) among rows with missing values, rows
// whose orders lie too far apart for the exact fast sums (they fall back to
// the chain), tiny, subnormal and huge rows, and rows whose score is exactly
// -99 (left to the general calculation).
// The instruction paths this processor runs, the plain one first.
std::vector<NCExactSum::Path> PathsOfThisProcessor()
{
    std::vector<NCExactSum::Path> paths{NCExactSum::Path::Baseline};
    for (NCExactSum::Path path : {NCExactSum::Path::Avx2, NCExactSum::Path::Avx512})
        if (NCExactSum::CpuRuns(path))
            paths.push_back(path);
    return paths;
}

TEST(NCPCAPredTest, CompleteRowsGiveTheProjectionOnEveryPathAndThreadCount)
{
    const int K = 300, A = 4, N = 203;
    const FMat P = FittedLoadings(K, A, 9);
    std::mt19937 gen(21);
    std::normal_distribution<float> nd;
    std::uniform_int_distribution<int> e(-40, 40);
    FMat X(N, K, 0.0f);
    for (int i = 1; i <= N; ++i) {
        const int kind = i % 7;
        const float scale = kind == 3 ? 1e-20f : kind == 4 ? 1e-41f : kind == 5 ? 3e37f : 1.0f;
        for (int j = 1; j <= K; ++j) {
            float v = scale * nd(gen);
            if (kind == 1)
                v = std::ldexp(nd(gen), e(gen));
            if (kind == 6 && i % 2 == 0 && j % 50 == 0)
                v = M;
            X(i, j, v);
        }
    }
    // The wide rows do leave the exact fast sums.
    {
        const float* row = X[1].GetBuffer() + 1;
        NCExactSum::Counts counts;
        long double sum = 0;
        if (NCExactSum::ActivePath() != NCExactSum::Path::Baseline) {
            NCExactSum::RowSums(&row, P[1].GetBuffer() + 1, nullptr, 1, K, &sum, &counts);
            EXPECT_GT(counts.chained, 0);
        }
    }
    const std::vector<NCExactSum::Path> paths = PathsOfThisProcessor();
    for (NCExactSum::Path path : paths)
        cv_test::ForEachThreadCount({1, 2, 8}, [&](int n) {
            ASSERT_TRUE(NCExactSum::ForcePath(path));
            const NCPCAPred pred(&X, &P, 200, 0.99999f);
            NCExactSum::ResetPath();
            for (int i = 1; i <= N; ++i) {
                if (X[i].GetNumMisVal() > 0)
                    continue;
                const FVec expected = ProjectedScores(P, X[i]);
                for (int a = 1; a <= A; ++a)
                    ASSERT_EQ(std::bit_cast<std::uint32_t>(pred.mScores[a][i]),
                              std::bit_cast<std::uint32_t>(expected[a]))
                        << "path " << static_cast<int>(path) << ", " << n << " threads, row " << i << ", component "
                        << a << ": " << pred.mScores[a][i] << " vs " << expected[a];
            }
        });

    // Scores of exactly -99 in a batch: those rows take the general
    // calculation, the others keep the projection.
    const FMat PHalves = Make({{0.5f, 0.5f, 0.5f, 0.5f}, {0.5f, -0.5f, 0.5f, -0.5f}});
    const FMat XHalves = Make({{-49.5f, -49.5f, -49.5f, -49.0f},
                               {-49.5f, -49.5f, -49.5f, -49.5f},
                               {1.0f, 2.0f, 3.0f, 4.0f},
                               {-49.5f, -49.5f, -49.5f, -49.5f},
                               {0.25f, -2.0f, 3.5f, 1.0f}});
    for (NCExactSum::Path path : paths) {
        ASSERT_TRUE(NCExactSum::ForcePath(path));
        const NCPCAPred pred(&XHalves, &PHalves, 200, 0.99999f);
        NCExactSum::ResetPath();
        EXPECT_EQ(pred.mScores[1][2], M);
        for (int i = 1; i <= XHalves.SizeRows(); ++i) {
            ScoreEstimator est(PHalves, 200);
            FVec t(2, 0.0f);
            est.GetT(t, XHalves[i]);
            for (int a = 1; a <= 2; ++a)
                EXPECT_EQ(std::bit_cast<std::uint32_t>(pred.mScores[a][i]), std::bit_cast<std::uint32_t>(t[a]))
                    << "path " << static_cast<int>(path) << ", row " << i << ", component " << a;
        }
    }
}

TEST(NCPCAPredTest, ScoresAgreeWithScikitLearnTransform)
{
    auto ref = ReadReference("pca.txt");
    const FMat& Xnew = ref.at("Xnew");
    NCPCAPred pred(&Xnew, &ref.at("Pc"), 200, 0.99999f);
    ExpectMatrixNear(pred.mScores, ref.at("Tnew"), 1e-4, "scores");
    // after all components the residual is X - T'P
    for (int a = 1; a <= 3; ++a)
        pred.CalcNextResidual();
    EXPECT_EQ(pred.miNumRemoved, 3);
    EXPECT_THAT([&] { pred.CalcNextResidual(); },
                testing::ThrowsMessage<PreconditionViolation>(testing::HasSubstr("no component left to remove")));
    for (int i = 1; i <= Xnew.SizeRows(); ++i)
        for (int j = 1; j <= Xnew.SizeColumns(); ++j) {
            double fit = 0;
            for (int a = 1; a <= 3; ++a)
                fit += static_cast<double>(pred.mScores[a][i]) * ref.at("Pc")[a][j];
            EXPECT_NEAR(pred.mResiduals[i][j], Xnew[i][j] - fit, 1e-4);
        }
}

TEST(NCPCAPredTest, MissingValueToleranceAndRemoval)
{
    const FMat P = Loadings();
    FMat X(6, 6, 1.0f);
    for (int j = 1; j <= 6; ++j)
        X(2, j, M); // every value missing
    for (int j = 2; j <= 6; ++j)
        X(3, j, M); // one value present
    for (int i = 1; i <= 6; ++i)
        X(i, 1, static_cast<float>(i));
    X(2, 1, M);
    NCPCAPred pred(&X, &P, 200, 0.99999f);
    for (int a = 1; a <= 3; ++a) {
        EXPECT_EQ(pred.mScores[a][2], M);
        EXPECT_NE(pred.mScores[a][3], M);
    }
    pred.CalcNextResidual();
    EXPECT_EQ(pred.mResiduals.GetRowSubMatrix(2, 2).GetNumMisVal(), 6);

    NCPCAPred lenient(&X, &P, 200, 1.0f);
    for (int a = 1; a <= 3; ++a)
        EXPECT_EQ(lenient.mScores[a][2], 0.0f); // estimated, all missing gives 0

    const float t6 = pred.mScores[1][6];
    NCIntVector drop(2, 0);
    drop(1) = 2;
    drop(2) = 5;
    pred.RemoveObservations(drop);
    EXPECT_EQ(pred.mScores.SizeColumns(), 4);
    EXPECT_EQ(pred.mResiduals.SizeRows(), 4);
    EXPECT_EQ(pred.mScores[1][4], t6);
    EXPECT_EQ(pred.mScores.GetNumMisVal(), 0);
    NCIntVector unsorted(2, 0);
    unsorted(1) = 3;
    unsorted(2) = 1;
    EXPECT_THAT([&] { pred.RemoveObservations(unsorted); },
                testing::ThrowsMessage<PreconditionViolation>(testing::HasSubstr("IsSorted()")));
}

TEST(NCPCAPredTest, ScoringAgainBlanksARowThatHasBecomeTooIncomplete)
{
    // A loading with a missing value makes that residual column missing after
    // the first step; with the tolerance 0.4 every row (1 of 2 missing) is then
    // too incomplete for scores.
    FMat P(1, 2, 0.6f);
    P(1, 2, M);
    FMat X(3, 2, 1.0f);
    for (int i = 1; i <= 3; ++i)
        X(i, 1, static_cast<float>(i));
    NCPCAPred pred(&X, &P, 200, 0.4f);
    for (int i = 1; i <= 3; ++i)
        ASSERT_NE(pred.mScores[1][i], M);
    pred.CalcNextResidual();
    ASSERT_EQ(pred.mResiduals.GetNumMisVal(), 3);
    pred.CalculateScores(200);
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(pred.mScores[1][i], M) << "row " << i;
    EXPECT_EQ(pred.mScores.GetNumMisVal(), 3);
}

TEST(NCPCAPredTest, SameScoresForAnyThreadCount)
{
    std::mt19937 gen(7);
    std::normal_distribution<float> nd;
    std::uniform_real_distribution<float> ud;
    FMat X(300, 25, 0.0f);
    for (int i = 1; i <= 300; ++i)
        for (int j = 1; j <= 25; ++j)
            X(i, j, ud(gen) < 0.05f ? M : nd(gen) + (j % 3) * nd(gen));
    NCPCA pca(&X, 200);
    for (int a = 0; a < 4; ++a) {
        pca.NextComponent(nullptr);
        pca.CalculateResiduals();
    }
    std::vector<FMat> scores, residuals;
    const std::vector<int> counts{1, 2, 8, cv_test::ThreadCounts().back()};
    cv_test::ForEachThreadCount(counts, [&](int) {
        NCPCAPred pred(&X, pca.mpLoadings.get(), 200, 0.99999f);
        scores.push_back(pred.mScores);
        for (int a = 1; a <= 4; ++a)
            pred.CalcNextResidual();
        residuals.push_back(pred.mResiduals);
    });
    ASSERT_EQ(scores.size(), counts.size());
    for (size_t c = 1; c < counts.size(); ++c) {
        const std::string what = std::to_string(counts[c]) + " threads";
        EXPECT_EQ(scores[c].GetNumMisVal(), scores[0].GetNumMisVal()) << what;
        ExpectMatrixNear(scores[c], scores[0], 0, what + ", scores");
        ExpectMatrixNear(residuals[c], residuals[0], 0, what + ", residuals");
    }
}
// Incomplete rows of many columns take the regression on the present values
// with the exact fast sums where the processor has them: every score equals
// the general calculation's (the one-response PLS) bit for bit, on every
// path and on 1, 2 and 8 threads, for rows with 30 % and 80 % missing, of
// wide exponent ranges (whose sums leave the fast sums for the chain), tiny,
// huge and subnormal values, one present value, and present values that are
// the first loading's multiple.
TEST(NCPCAPredTest, IncompleteRowsGiveTheGeneralCalculationOnEveryPathAndThreadCount)
{
    const int K = 300, A = 5, N = 96;
    const FMat P = FittedLoadings(K, A, 13);
    std::mt19937 gen(23);
    std::normal_distribution<float> nd;
    std::uniform_real_distribution<float> ud;
    std::uniform_int_distribution<int> e(-40, 40);
    FMat X(N, K, 0.0f);
    for (int i = 1; i <= N; ++i) {
        const int kind = i % 8;
        const float share = kind == 2 ? 0.8f : 0.3f;
        const float scale = kind == 3 ? 1e-20f : kind == 4 ? 1e-41f : kind == 5 ? 3e30f : 1.0f;
        for (int j = 1; j <= K; ++j) {
            float v = scale * nd(gen);
            if (kind == 1)
                v = std::ldexp(nd(gen), e(gen));
            if (kind == 6)
                v = 2.5f * P[1][j];
            const bool bMissing = kind == 7 ? j != 17 : ud(gen) < share;
            X(i, j, bMissing ? M : v);
        }
    }
    // The rows of wide exponent ranges do leave the exact fast sums.
    if (NCExactSum::ActivePath() != NCExactSum::Path::Baseline) {
        std::vector<unsigned> use(K);
        for (int j = 1; j <= K; ++j)
            use[static_cast<size_t>(j - 1)] = X[1][j] == M ? 0u : ~0u;
        const float* row = P[1].GetBuffer() + 1;
        NCExactSum::Counts counts;
        long double sum = 0;
        NCExactSum::RowSums(&row, X[1].GetBuffer() + 1, use.data(), 1, K, &sum, &counts);
        EXPECT_GT(counts.chained, 0);
    }
    std::vector<FVec> expected;
    for (int i = 1; i <= N; ++i) {
        ASSERT_GT(X[i].GetNumMisVal(), 0);
        expected.push_back(OneResponsePLSScores(P, X[i]));
    }
    const std::vector<NCExactSum::Path> paths = PathsOfThisProcessor();
    for (NCExactSum::Path path : paths)
        cv_test::ForEachThreadCount({1, 2, 8}, [&](int n) {
            ASSERT_TRUE(NCExactSum::ForcePath(path));
            const NCPCAPred pred(&X, &P, 200, 0.99999f);
            NCExactSum::ResetPath();
            for (int i = 1; i <= N; ++i)
                for (int a = 1; a <= A; ++a)
                    ASSERT_EQ(std::bit_cast<std::uint32_t>(pred.mScores[a][i]),
                              std::bit_cast<std::uint32_t>(expected[static_cast<size_t>(i - 1)][a]))
                        << "path " << static_cast<int>(path) << ", " << n << " threads, row " << i << ", component "
                        << a << ": " << pred.mScores[a][i] << " vs " << expected[static_cast<size_t>(i - 1)][a];
        });
}

// The regression's sums of a row's products go by blocks of rows and four
// rows' chains side by side, with the rows past the last block or group
// taken alone: for widths about those lengths and several component counts,
// rows with one, two, some and all but one value present, a NaN, a value
// next to -99 and zeros, every score is the general calculation's bit for
// bit, on every path and on 1, 2 and 8 threads.
TEST(NCPCAPredTest, IncompleteRowsOfWidthsAboutTheBlocksGiveTheGeneralCalculation)
{
    struct Shape
    {
        int K, A;
    };
    const std::vector<Shape> shapes = {{3, 1},  {5, 2},  {7, 5},  {15, 3}, {16, 5}, {17, 4}, {19, 5},
                                       {31, 2}, {32, 5}, {33, 7}, {47, 5}, {64, 3}, {65, 5}};
    const float kNextToMissing = std::nextafter(-99.0f, -1000.0f);
    std::uniform_real_distribution<float> ud;
    std::normal_distribution<float> nd;
    // Row kinds: a value for column j (1-based) of a row of K columns.
    const std::vector<std::function<float(int j, int K, std::mt19937& gen)>> kinds = {
        [](int j, int K, std::mt19937&) { return j == K / 2 + 1 ? 1.5f : M; },
        [](int j, int K, std::mt19937&) { return j == 1 ? -0.5f : (j == K ? 2.0f : M); },
        [&](int, int, std::mt19937& gen) { return ud(gen) < 0.3f ? M : nd(gen); },
        [&](int j, int K, std::mt19937& gen) { return j == (K + 1) / 2 ? M : nd(gen); },
        [&](int j, int, std::mt19937& gen) { return j == 2 ? std::nanf("") : (ud(gen) < 0.3f ? M : nd(gen)); },
        [&](int j, int, std::mt19937& gen) { return j == 1 ? kNextToMissing : (ud(gen) < 0.3f ? M : nd(gen)); },
        [&](int j, int, std::mt19937& gen) { return ud(gen) < 0.3f ? M : (j % 2 == 0 ? 0.0f : 1e-3f * nd(gen)); },
        [&](int j, int, std::mt19937& gen) {
            return ud(gen) < 0.3f ? M : nd(gen) * std::ldexp(1.0f, (j * 37) % 60 - 30);
        },
    };
    struct Data
    {
        FMat P, X;
        std::vector<FVec> expected;
    };
    std::vector<Data> data;
    // (The references on one thread: the small fits gain nothing from a team.)
    cv_test::ForEachThreadCount({1}, [&](int) {
        for (const Shape& shape : shapes) {
            Data d{FittedLoadings(shape.K, shape.A, 31 + static_cast<unsigned>(shape.K)), FMat(), {}};
            const int N = 3 * static_cast<int>(kinds.size());
            d.X = FMat(N, shape.K, 0.0f);
            std::mt19937 gen(static_cast<unsigned>(shape.K * 7 + shape.A));
            for (int i = 1; i <= N; ++i) {
                for (int j = 1; j <= shape.K; ++j)
                    d.X(i, j, kinds[static_cast<size_t>(i - 1) % kinds.size()](j, shape.K, gen));
                if (d.X[i].GetNumMisVal() == 0)
                    d.X(i, shape.K, M);
                if (d.X[i].GetNumMisVal() == shape.K)
                    d.X(i, 1, 0.25f);
            }
            for (int i = 1; i <= N; ++i)
                d.expected.push_back(OneResponsePLSScores(d.P, d.X[i]));
            data.push_back(std::move(d));
        }
    });
    for (NCExactSum::Path path : PathsOfThisProcessor())
        cv_test::ForEachThreadCount({1, 2, 8}, [&](int n) {
            for (const Data& d : data) {
                ASSERT_TRUE(NCExactSum::ForcePath(path));
                const NCPCAPred pred(&d.X, &d.P, 200, 1.0f);
                NCExactSum::ResetPath();
                for (int i = 1; i <= d.X.SizeRows(); ++i)
                    for (int a = 1; a <= d.P.SizeRows(); ++a)
                        ASSERT_EQ(std::bit_cast<std::uint32_t>(pred.mScores[a][i]),
                                  std::bit_cast<std::uint32_t>(d.expected[static_cast<size_t>(i - 1)][a]))
                            << "K " << d.X.SizeColumns() << ", A " << d.P.SizeRows() << ", path "
                            << static_cast<int>(path) << ", " << n << " threads, row " << i << ", component " << a
                            << ": " << pred.mScores[a][i] << " vs " << d.expected[static_cast<size_t>(i - 1)][a];
            }
        });
}

TEST(NCPCAPredTest, NoObservationsGiveEmptyResults)
{
    const FMat P = Loadings();
    const FMat X(0, P.SizeColumns(), 0.0f);
    NCPCAPred pred(&X, &P, 200, 0.99999f);
    EXPECT_EQ(pred.mScores.SizeRows(), P.SizeRows());
    EXPECT_EQ(pred.mScores.SizeColumns(), 0);
    for (int a = 1; a <= P.SizeRows(); ++a)
        pred.CalcNextResidual();
    EXPECT_EQ(pred.mResiduals.SizeRows(), 0);
    EXPECT_EQ(pred.mResiduals.SizeColumns(), P.SizeColumns());
    pred.CalculateScores(200);
    EXPECT_EQ(pred.mScores.SizeColumns(), 0);
}
} // namespace
} // namespace kr_test_PCAPredictionTest
