#include "nc/mat/O2PLSPredictiveComponentEstimator.h"

#include <gtest/gtest.h>

#include "OplsTestUtil.h"
#include "nc/mat/O2PLSCVResults.h"
#include "nc/mat/O2PLSCrossValidation.h"
#include "nc/util/NCError.h"

using namespace opls_test;

TEST(O2PLSPredictiveComponentEstimator, FixedCountMatchesReference)
{
    const FMatrix& X = Ref().at("o2pls_X");
    const FMatrix& Y = Ref().at("o2pls_Y");
    const FMatrix& ref = Ref().at("o2pls_estimator_g5_a2");
    const O2PLSPredictiveComponentEstimator est(&X, &Y, 5, nullptr, 2, nullptr);
    EXPECT_EQ(est.miNumPredictive, 2);
    const NCDataVector<float>* rows[] = {&est.mQ2YX, &est.mQ2X, &est.mQ2Y, &est.mR2YX, &est.mR2X, &est.mR2Y};
    for (int r = 0; r < 6; ++r) {
        ASSERT_EQ(rows[r]->Size(), 2) << r;
        for (int k = 1; k <= 2; ++k)
            EXPECT_NEAR((*rows[r])[k], ref[r + 1][k], 2e-4) << "statistic " << r << " component " << k;
    }
    // Verdicts from the gain in Q2 of Y'X against the internal limit 0.01.
    ASSERT_EQ(est.mSignificance.size(), 2);
    EXPECT_EQ(est.mSignificance[1], ref[1][1] > 0.01 ? 0 : 3);
    EXPECT_EQ(est.mSignificance[2], ref[1][2] - ref[1][1] > 0.01 ? 0 : 3);
}

TEST(O2PLSPredictiveComponentEstimator, CountRulesAndLimits)
{
    const FMatrix& X = Ref().at("o2pls_X");
    const FMatrix& Y = Ref().at("o2pls_Y");
    const O2PLSPredictiveComponentEstimator none(&X, &Y, 5, nullptr, 0, nullptr);
    EXPECT_EQ(none.miNumPredictive, 0);
    EXPECT_EQ(none.mSignificance.size(), 0);
    EXPECT_EQ(none.mQ2YX.Size(), 0);

    // A limit above every gain stops the estimation at the first component,
    // which is then dropped.
    SetO2PLSInternalQ2Limit(0.9f);
    const O2PLSPredictiveComponentEstimator strict(&X, &Y, 5, nullptr, -1, nullptr);
    EXPECT_EQ(strict.miNumPredictive, 0);
    ASSERT_EQ(strict.mSignificance.size(), 1);
    EXPECT_EQ(strict.mSignificance[1], 3);
    SetO2PLSInternalQ2Limit(1.0f); // ignored
    EXPECT_FLOAT_EQ(GetO2PLSInternalQ2Limit(), 0.9f);
    SetO2PLSInternalQ2Limit(-99.0f);
    EXPECT_FLOAT_EQ(GetO2PLSInternalQ2Limit(), 0.01f);

    // One Y column: at most one component is examined.
    FMatrix y(X.SizeRows(), 1, 0.0f);
    for (int i = 1; i <= X.SizeRows(); ++i)
        y(i, 1, Y[i][1]);
    const O2PLSPredictiveComponentEstimator single(&X, &y, 4, nullptr, -1, nullptr);
    EXPECT_EQ(single.mSignificance.size(), 1);
    EXPECT_EQ(single.miNumPredictive, single.mSignificance[1] == 0 ? 1 : 0);

    // N = 5: the second component is "N3" and is dropped when estimating.
    const FMatrix X5 = X.GetRowSubMatrix(1, 5);
    const FMatrix Y5 = Y.GetRowSubMatrix(1, 5);
    const O2PLSPredictiveComponentEstimator small(&X5, &Y5, 5, nullptr, 2, nullptr);
    ASSERT_EQ(small.mSignificance.size(), 2);
    EXPECT_EQ(small.mSignificance[2], 4);
    // Seven groups for five observations: group 0 is empty, its round leaves
    // out nothing and adds nothing to the PRESS values.
    const O2PLSPredictiveComponentEstimator sparse(&X5, &Y5, 7, nullptr, 2, nullptr);
    ASSERT_EQ(sparse.miNumPredictive, 2);
    const O2PLSPredictiveComponentEstimator five(&X5, &Y5, 5, nullptr, 2, nullptr);
    EXPECT_NEAR(sparse.mQ2X[1], five.mQ2X[1], 1e-6);
    EXPECT_NEAR(sparse.mQ2Y[1], five.mQ2Y[1], 1e-6);
    EXPECT_NEAR(sparse.mQ2YX[1], five.mQ2YX[1], 1e-6);
}

namespace
{
// X and Y on disjoint rows: the odd rows carry X and the first two Y columns,
// which depend on X through one direction; the even rows carry only the third
// Y column. Every product X'Y of any set of rows comes from the odd rows, so
// after the first component (which explains the first two Y columns) nothing
// of X is related to the rest of Y: a second PLS component has no X weight.
void DisjointBlocks(FMatrix& X, FMatrix& Y)
{
    const int N = 24;
    const FMatrix noise = PseudoRandom(N, 3, 77);
    const FMatrix y3 = PseudoRandom(N, 1, 78);
    X = FMatrix(N, 3, 0.0f);
    Y = FMatrix(N, 3, 0.0f);
    for (int i = 1; i <= N; i += 2) {
        const float t = 3.0f * noise[i][1] + 1.0f;
        X(i, 1, t + 0.1f * noise[i][2]);
        X(i, 2, -0.5f * t + 0.1f * noise[i][3]);
        X(i, 3, 0.25f * t);
        Y(i, 1, 2.0f * t);
        Y(i, 2, -3.0f * t);
    }
    for (int i = 2; i <= N; i += 2)
        Y(i, 3, 0.5f * y3[i][1]);
}
} // namespace

TEST(O2PLSPredictiveComponentEstimator, FailingFirstComponentIsReported)
{
    // Y lives only on the rows where X is zero: no component can be computed,
    // and the caller hears of it instead of receiving zero components.
    FMatrix X, Y;
    DisjointBlocks(X, Y);
    FMatrix Yeven(X.SizeRows(), 1, 0.0f);
    for (int i = 2; i <= X.SizeRows(); i += 2)
        Yeven(i, 1, Y[i][3]);
    EXPECT_THROW(O2PLSPredictiveComponentEstimator(&X, &Yeven, 4, nullptr, -1, nullptr), NCError);
    EXPECT_THROW(O2PLSPredictiveComponentEstimator(&X, &Yeven, 4, nullptr, 2, nullptr), NCError);
    // The O2PLS cross-validation passes the error on.
    EXPECT_THROW(O2PLSCrossValidation(&X, &Yeven, 4, nullptr, nullptr, 100, -1, -1, -1), NCError);
}

TEST(O2PLSPredictiveComponentEstimator, FailingLaterComponentKeepsTheEarlierOnes)
{
    FMatrix X, Y;
    DisjointBlocks(X, Y);
    // Estimated: the first component is significant, the second cannot be
    // computed; the first stays with its verdict and statistics.
    const O2PLSPredictiveComponentEstimator est(&X, &Y, 4, nullptr, -1, nullptr);
    EXPECT_EQ(est.miNumPredictive, 1);
    ASSERT_EQ(est.mSignificance.size(), 1);
    EXPECT_EQ(est.mSignificance[1], 0);
    ASSERT_EQ(est.mQ2YX.Size(), 1);
    EXPECT_GT(est.mQ2YX[1], 0.9f);
    ASSERT_EQ(est.mR2YX.Size(), 1);
    EXPECT_GT(est.mR2YX[1], 0.9f);

    // Fixed at three: the count is cut to the components that exist.
    const O2PLSPredictiveComponentEstimator fixed(&X, &Y, 4, nullptr, 3, nullptr);
    EXPECT_EQ(fixed.miNumPredictive, 1);
    EXPECT_EQ(fixed.mQ2X.Size(), 1);
}

TEST(O2PLSCVResults, FlipKeepsInnerRelationsConsistent)
{
    O2PLSCVResults res;
    const int G = 2, n = 2;
    for (int k = 0; k < n; ++k) {
        for (auto* p : {&res.mTcv, &res.mPcv, &res.mWcv, &res.mUcv, &res.mCcv, &res.mQcv})
            p->push_back(PseudoRandom(G, 4, static_cast<unsigned>(7 + k)));
    }
    for (int g = 0; g < G; ++g) {
        res.mInnerTUcv.push_back(PseudoRandom(n, n, static_cast<unsigned>(50 + g)));
        res.mInnerUTcv.push_back(PseudoRandom(n, n, static_cast<unsigned>(60 + g)));
    }
    const O2PLSCVResults before(res);
    res.FlipPredictiveModel({false, false}, {false, false});
    ExpectMatrixNear(res.mInnerTUcv[1], before.mInnerTUcv[1], 0, "no flip");

    res.FlipPredictiveModel({true, false}, {false, false});
    EXPECT_FLOAT_EQ(res.mTcv[0][2][3], -before.mTcv[0][2][3]);
    EXPECT_FLOAT_EQ(res.mWcv[0][1][1], -before.mWcv[0][1][1]);
    EXPECT_FLOAT_EQ(res.mUcv[0][1][1], before.mUcv[0][1][1]);
    for (int g = 0; g < G; ++g) {
        // T_1 flipped: row 1 of T->U and column 1 of U->T change sign.
        EXPECT_FLOAT_EQ(res.mInnerTUcv[g][1][2], -before.mInnerTUcv[g][1][2]);
        EXPECT_FLOAT_EQ(res.mInnerTUcv[g][2][1], before.mInnerTUcv[g][2][1]);
        EXPECT_FLOAT_EQ(res.mInnerUTcv[g][2][1], -before.mInnerUTcv[g][2][1]);
        EXPECT_FLOAT_EQ(res.mInnerUTcv[g][1][2], before.mInnerUTcv[g][1][2]);
    }
    // Flipping both sides of component 2 keeps the diagonal element.
    O2PLSCVResults both(before);
    both.FlipPredictiveModel({false, true}, {false, true});
    EXPECT_FLOAT_EQ(both.mInnerTUcv[0][2][2], before.mInnerTUcv[0][2][2]);
    EXPECT_FLOAT_EQ(both.mInnerTUcv[0][2][1], -before.mInnerTUcv[0][2][1]);
    EXPECT_FLOAT_EQ(both.mQcv[1][1][1], -before.mQcv[1][1][1]);
    EXPECT_FLOAT_EQ(before.mQcv[1][1][1], res.mQcv[1][1][1]); // the copy was not touched
}

TEST(O2PLSCVResults, YprimXHatOfOneRoundAndOfNone)
{
    CVVectors cv;
    EXPECT_EQ(cv.GetYprimXHat().SizeRows(), 0);
    const FMatrix T = PseudoRandom(2, 3, 1), U = PseudoRandom(2, 3, 2), C = PseudoRandom(2, 2, 3),
                  W = PseudoRandom(2, 4, 4);
    for (int a = 1; a <= 2; ++a) {
        cv.mTTest.push_back({T[a]});
        cv.mUTest.push_back({U[a]});
        cv.mC.push_back({C[a]});
        cv.mW.push_back({W[a]});
    }
    cv.miNumComp = 2;
    const FMatrix hat = cv.GetYprimXHat();
    // C' (U T') W computed with the container products.
    const FMatrix UT = U.MatrixMultiply(T, false, true, false);
    const FMatrix expected = C.MatrixMultiply(UT.MatrixMultiply(W, false, false, false), true, false, false);
    ExpectMatrixNear(hat, expected, 1e-5, "Y'X estimate");
}
