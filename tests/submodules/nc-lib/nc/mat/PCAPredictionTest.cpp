#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "CoresTestUtil.h"
#include "CvThreadsTestUtil.h"
#include "nc/mat/PCAPrediction.h"
#include "nc/mat/ScoreEstimator.h"
#include "nc/mat/ThreadingControl.h"
#include "nc/mat/pca.h"
#include "utl/Precondition.h"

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
