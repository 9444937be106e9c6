#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CoresTestUtil.h"
#include "nc/mat/PLSCrossValidation.h"
#include "nc/mat/pls.h"
#include "nc/util/NCError.h"

namespace kr_test_PLSCrossValidationTest
{

using namespace CoresTest;

namespace
{
constexpr float M = -99.0f;

// Segments i mod 4, as in gen_pls_cv_reference.R.
TEST(PLSCrossValidationTest, PredictionsAndPressAgreeWithRpls)
{
    auto ref = ReadReference("pls.txt");
    auto rcv = ReadReference("pls_cv.txt");
    const FMat& X = ref.at("X");
    const FMat& Y = ref.at("Y");
    NCPLS pls(&X, &Y, 1000);
    pls.NextComponent(nullptr, nullptr, true, true);
    PLSCrossValidation cv(&pls, 4, nullptr);
    const FVec w = (*pls.mpWeights)[1];
    cv.NextComponent(&w, 1000, ColumnSS(Y), nullptr, true);
    ASSERT_EQ(cv.miCrossValidationRounds, 4);
    for (const char* method : {"oscorespls", "kernelpls"}) {
        const FMat& pred = rcv.at(std::string("pred_") + method);
        for (int i = 1; i <= Y.SizeRows(); ++i)
            for (int m = 1; m <= 2; ++m)
                EXPECT_NEAR(Y[i][m] - cv.mCVYResiduals[i][m], pred[i][m], 2e-4) << method << " " << i;
        const FMat& press = rcv.at(std::string("press_") + method);
        long double total = 0, ss = Y.GetSS();
        for (int m = 1; m <= 2; ++m) {
            const long double pm = cv.mCVYResiduals.GetColumnSS(m, 0);
            EXPECT_NEAR(static_cast<double>(pm), press[1][m], 1e-3 * press[1][m]) << method;
            total += pm;
            const long double ssm = Y.GetColumnSS(m, 0);
            EXPECT_NEAR(cv.mQ2VY[m], static_cast<float>((ssm - pm) / ssm), 1e-5);
        }
        EXPECT_NEAR(cv.mfQ2, static_cast<float>((ss - total) / ss), 1e-5);
        EXPECT_NEAR(cv.mfQ2Cum, cv.mfQ2, 1e-6);
    }
    // rounds are aligned with the full weight vector
    for (int r = 1; r <= 4; ++r)
        EXPECT_GT(cv.mCVWeights[r] * w, 0.0L);
    // sums of squares of the training Y before and after each round's fit
    for (int r = 1; r <= 4; ++r) {
        EXPECT_GT(cv.mSSBefore[r], cv.mSSAfter[r]);
        EXPECT_GT(cv.mSSAfter[r], 0.0f);
    }
}

TEST(PLSCrossValidationTest, RoundsGroupsAndUnpredictableObservations)
{
    FMat X = Make({{1, 2}, {2, 1}, {3, 5}, {0, 1}, {4, 2}});
    const FMat Y = Make({{1}, {2}, {4}, {0.5f}, {3}});
    X(3, 1, M);
    X(3, 2, M);
    NCPLS pls(&X, &Y, 100);
    pls.NextComponent(nullptr, nullptr, true, true);
    PLSCrossValidation cv(&pls, 7, nullptr);
    EXPECT_EQ(cv.miCrossValidationRounds, 5);
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(cv.mCVGroups[i], i % 5);
    const FVec w = (*pls.mpWeights)[1];
    cv.NextComponent(&w, 100, ColumnSS(Y), nullptr, true);
    EXPECT_EQ(cv.mCVScores[3], M);
    EXPECT_EQ(cv.mCVYResiduals[3][1], Y[3][1]); // enters PRESS with its full size
    EXPECT_NE(cv.mCVScores[1], M);
    EXPECT_FLOAT_EQ(cv.GetQ2Lim(), 0.05f);
}

// Observation 1 alone carries the covariance of X with y: without it the
// refit's weight points against the full model's, and that round's weights,
// loadings, Y weights and round scores are negated to align it. The
// cross-validated score of its left-out observation keeps the refit's sign.
TEST(PLSCrossValidationTest, AFlippedRoundKeepsTheRefitsSignInItsCrossValidatedScores)
{
    const FMat X = Make({{10, 1}, {1, 0.5f}, {1, 0.25f}, {1, 0.5f}});
    const FMat Y = Make({{10}, {-1}, {-1}, {-1}});
    NCPLS pls(&X, &Y, 100);
    pls.NextComponent(nullptr, nullptr, true, true);
    const FVec w = (*pls.mpWeights)[1];
    // Round 1 leaves observation 1 out, round 2 the other three.
    NCIntVector groups(4, 1);
    groups(1) = 0;
    PLSCrossValidation cv(&pls, 2, &groups);
    cv.NextComponent(&w, 100, ColumnSS(Y), nullptr, true);
    ASSERT_EQ(cv.mCVRoundScores.SizeRows(), 2);
    // Both rounds are aligned with w; round 1 by negation: its left-out
    // observation's score is predicted as -(x1 . w1) for the refit's weight
    // w1, which points against w.
    for (int r = 1; r <= 2; ++r)
        EXPECT_GT(cv.mCVWeights[r] * w, 0.0L) << r;
    const FVec& w1 = cv.mCVWeights[1]; // already negated
    const float predicted = static_cast<float>(X[1] * w1);
    EXPECT_GT(predicted, 0.0f);
    EXPECT_FLOAT_EQ(cv.mCVRoundScores[1][1], predicted);
    // The flipped round's cross-validated score is the refit's own
    // prediction; the unflipped round's equal its round scores.
    EXPECT_EQ(cv.mCVScores[1], -cv.mCVRoundScores[1][1]);
    EXPECT_LT(cv.mCVScores[1], 0.0f);
    for (int l = 2; l <= 4; ++l)
        EXPECT_EQ(cv.mCVScores[l], cv.mCVRoundScores[2][l]) << l;
    // The prediction of Y does not depend on the sign: score and Y weight
    // turn together.
    const float c1 = cv.mCVYWeights[1][1];
    EXPECT_NEAR(cv.mCVYResiduals[1][1], Y[1][1] - predicted * c1, 1e-4f);
}

TEST(PLSCrossValidationTest, Q2LimitByObservationCount)
{
    for (int n : {100, 101}) {
        FMat X(n, 2, 1.0f);
        FVec y(n, 1.0f);
        NCPLS pls(&X, &y, 10);
        PLSCrossValidation cv(&pls, 7, nullptr);
        EXPECT_FLOAT_EQ(cv.GetQ2Lim(), n == 100 ? 0.05f : 0.0f);
    }
}

TEST(PLSCrossValidationTest, SignificanceRule)
{
    using S = SignificanceE;
    const FVec one = MakeVec({0.5f});
    EXPECT_EQ(PLSCrossValidation::GetSignificance(50, 10, 1, 1, 0.5f, one, 0.3f, MakeVec({0.3f}), 0.05f), S::R1);
    EXPECT_EQ(PLSCrossValidation::GetSignificance(50, 10, 1, 1, 0.5f, one, 0.01f, MakeVec({0.01f}), 0.05f), S::NS);
    EXPECT_EQ(PLSCrossValidation::GetSignificance(50, 10, 1, 1, 0.5f, one, 0.01f, MakeVec({0.1f}), 0.05f), S::R2);
    EXPECT_EQ(PLSCrossValidation::GetSignificance(6, 10, 1, 3, 0.5f, one, 0.3f, MakeVec({0.3f}), 0.05f), S::N3);
    EXPECT_EQ(PLSCrossValidation::GetSignificance(50, 10, 1, 1, 0.005f, MakeVec({0.02f}), 0.3f, MakeVec({0.3f}), 0.05f),
              S::N4);
    EXPECT_EQ(PLSCrossValidation::GetSignificance(50, 10, 1, 1, 0.005f, MakeVec({0.04f}), 0.3f, MakeVec({0.3f}), 0.05f),
              S::R1);
    // needed variables: M = 30 -> 6, M = 9 -> 3, M = 2 -> 1
    struct Case
    {
        int M, good;
        S::Significance expected;
    } cases[] = {{30, 5, S::NS}, {30, 6, S::R2}, {9, 2, S::NS}, {9, 3, S::R2}, {2, 0, S::NS}, {2, 1, S::R2}};
    for (const auto& c : cases) {
        FVec r2(c.M, 0.5f), q2(c.M, 0.0f);
        for (int k = 1; k <= c.good; ++k)
            q2(k, 0.2f);
        EXPECT_EQ(PLSCrossValidation::GetSignificance(500, 100, c.M, 1, 0.5f, r2, 0.01f, q2, 0.05f), c.expected)
            << c.M << " " << c.good;
    }
}

// The rules read one value per Y variable: shorter vectors fail their index
// check where a rule reads past them.
TEST(PLSCrossValidationTest, SignificanceOfVectorsShorterThanTheYVariables)
{
    using S = SignificanceE;
    const FVec none(0);
    // R2Y below 0.01 scans the Y variables' R2 values.
    EXPECT_THROW(PLSCrossValidation::GetSignificance(50, 10, 1, 1, 0.005f, none, 0.3f, MakeVec({0.3f}), 0.05f),
                 PreconditionViolation);
    // The count rule reads every Y variable's Q2.
    EXPECT_THROW(
        PLSCrossValidation::GetSignificance(50, 10, 2, 1, 0.5f, MakeVec({0.5f, 0.5f}), 0.01f, MakeVec({0.1f}), 0.05f),
        PreconditionViolation);
    // A scan that finds its value before the end reads no further.
    EXPECT_EQ(PLSCrossValidation::GetSignificance(50, 10, 2, 1, 0.005f, MakeVec({0.04f}), 0.3f, none, 0.05f), S::R1);
}
TEST(PLSCrossValidationTest, RoundsThatLeaveNothingToFitAreErrors)
{
    auto ref = ReadReference("pls.txt");
    const FMat& X = ref.at("X");
    const FMat& Y = ref.at("Y");
    NCPLS pls(&X, &Y, 1000);
    pls.NextComponent(nullptr, nullptr, true, true);
    const FVec w = (*pls.mpWeights)[1];
    EXPECT_THROW(PLSCrossValidation(&pls, 0, nullptr), NCError);
    // Every observation in group 1 of two: round 2 has nothing to fit on.
    const NCIntVector all1(X.SizeRows(), 1);
    PLSCrossValidation cv(&pls, 2, &all1);
    EXPECT_THROW(cv.NextComponent(&w, 1000, ColumnSS(Y), nullptr, true), NCError);
    // A single observation cannot be cross-validated.
    const FMat X1 = X.GetRowSubMatrix(1, 1), Y1 = Y.GetRowSubMatrix(1, 1);
    NCPLS one(&X1, &Y1, 1000);
    EXPECT_THROW(PLSCrossValidation(&one, 7, nullptr), NCError);
}
// Every component cross-validated on the residuals the full model leaves
// before it, against R's pls (tests/fixtures/cv/gen_pls_cv_components.R):
// predictions, PRESS, Q2 per column and overall, and the cumulative values.
TEST(PLSCrossValidationTest, EveryComponentAgreesWithRpls)
{
    const auto ref = ReadReference("../cv/pls_cv_components.txt");
    const FMat& X = ref.at("X");
    const FMat& Y = ref.at("Y");
    const FVec referenceSS = ColumnSS(Y);
    NCPLS pls(&X, &Y, 1000);
    float q2Cum = 0;
    FVec q2VCum;
    for (int a = 1; a <= 3; ++a) {
        const std::string n = std::to_string(a);
        pls.NextComponent(nullptr, nullptr, true, true);
        const FVec w = (*pls.mpWeights)[a];
        PLSCrossValidation cv =
            a == 1 ? PLSCrossValidation(&pls, 7, nullptr) : PLSCrossValidation(&pls, q2Cum, q2VCum, 7, nullptr);
        cv.NextComponent(&w, 1000, referenceSS, nullptr, true);
        const FMat& F = *pls.mpYResiduals;
        const FMat& pred = ref.at("pred" + n);
        for (int i = 1; i <= Y.SizeRows(); ++i)
            for (int m = 1; m <= 3; ++m)
                EXPECT_NEAR(F[i][m] - cv.mCVYResiduals[i][m], pred[i][m], 2e-4) << "component " << a << " row " << i;
        for (int m = 1; m <= 3; ++m) {
            const double press = ref.at("press" + n)[1][m];
            EXPECT_NEAR(static_cast<double>(cv.mCVYResiduals.GetColumnSS(m, 0)), press, 1e-4 * (1 + press)) << a;
            EXPECT_NEAR(cv.mQ2VY[m], ref.at("q2v" + n)[1][m], 1e-4) << "component " << a << " column " << m;
            EXPECT_NEAR(cv.mQ2VYCum[m], ref.at("q2vcum" + n)[1][m], 1e-4) << "component " << a << " column " << m;
        }
        EXPECT_NEAR(cv.mfQ2, ref.at("q2" + n)[1][1], 1e-4) << "component " << a;
        EXPECT_NEAR(cv.mfQ2Cum, ref.at("q2" + n)[1][2], 1e-4) << "component " << a;
        q2Cum = cv.mfQ2Cum;
        q2VCum = cv.mQ2VYCum;
        pls.CalculateResiduals();
    }
}
// A cross-validated residual that comes out as exactly -99 is a number, not a
// missing value: it is stored as the float below -99 and enters PRESS and
// Q2. The left-out prediction of observation 3 does not depend on its own y
// (one response: the refit is fitted without it), so a y of 0 shows the
// prediction and a y of prediction - 99 gives the residual -99.
TEST(PLSCrossValidationTest, AResidualOfMinus99IsStoredAsAValue)
{
    const FMat X = Make({{1, 2, 0.5f}, {2, 1, 1}, {3, 5, -1}, {0, 1, 2}, {4, 2, 0}, {1, 3, 1}, {2, 0, -2}, {5, 1, 1}});
    FMat Y = Make({{1}, {2}, {0}, {0.5f}, {3}, {-1}, {2}, {1.5f}});
    const int l = 3, N = X.SizeRows();
    const auto run = [&](const FMat& y, const std::function<void(const PLSCrossValidation&, const FMat&)>& check) {
        NCPLS pls(&X, &y, 100);
        pls.NextComponent(nullptr, nullptr, true, true);
        const FVec w = (*pls.mpWeights)[1];
        PLSCrossValidation cv(&pls, 4, nullptr);
        cv.NextComponent(&w, 100, ColumnSS(y), nullptr, true);
        check(cv, *pls.mpYResiduals);
    };
    float predicted = 0, score = 0;
    run(Y, [&](const PLSCrossValidation& cv, const FMat& F) {
        ASSERT_EQ(F[l][1], 0.0f);
        predicted = -cv.mCVYResiduals[l][1];
        score = std::fabs(cv.mCVScores[l]);
    });
    Y(l, 1, predicted - 99.0f);
    ASSERT_EQ(Y[l][1] - predicted, -99.0f);
    run(Y, [&](const PLSCrossValidation& cv, const FMat& F) {
        ASSERT_EQ(F[l][1], Y[l][1]);
        ASSERT_EQ(std::fabs(cv.mCVScores[l]), score); // the same left-out prediction
        EXPECT_EQ(cv.mCVYResiduals[l][1], std::nextafter(-99.0f, -100.0f));
        EXPECT_EQ(cv.mCVYResiduals.GetNumMisVal(), 0);
        // PRESS over every residual, each square in extended precision;
        // the sums of squares of F of its column and of the whole matrix.
        long double press = 0;
        for (int i = 1; i <= N; ++i)
            press += static_cast<long double>(cv.mCVYResiduals[i][1]) * cv.mCVYResiduals[i][1];
        EXPECT_GT(press, 99.0L * 99.0L);
        const long double ssColumn = F.GetColumnSS(1, 0.0L), ss = F.GetSS();
        EXPECT_EQ(cv.mQ2VY[1], static_cast<float>((ssColumn - press) / ssColumn));
        EXPECT_EQ(cv.mfQ2, static_cast<float>((ss - press) / ss));
    });
}
} // namespace
} // namespace kr_test_PLSCrossValidationTest
