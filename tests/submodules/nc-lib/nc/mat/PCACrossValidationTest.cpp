/*
 * Checks how PCA components are judged: by the share of the sum of squares left in the residuals,
 * and by cross-validation with its grouping, refits, Q2 and Q2 limit. A component is first
 * extracted with NCPCA, and a PCACrossValidation built on that model then refits it once per
 * round. CalculateResiduals follows only after that, and the cumulative Q2 values are handed on to
 * the next component's cross-validation. Groups count from 0 while rounds and matrix rows count
 * from 1, so group g is left out in round g + 1.
 */
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "CoresTestUtil.h"
#include "nc/mat/CrossValidation.h"
#include "nc/mat/PCACrossValidation.h"
#include "nc/mat/pca.h"
#include "nc/util/NCError.h"
#include "utl/Precondition.h"

namespace kr_test_PCACrossValidationTest
{

using namespace CoresTest;

namespace
{
// Marks a missing value in the data and in the cross-validation residuals.
constexpr float M = -99.0f;

// Copies the 1-based vector into a standard one, so that whole groupings can be compared at once.
std::vector<int> ToStd(const NCIntVector& v)
{
    std::vector<int> r;
    for (int i = 1; i <= v.Size(); ++i)
        r.push_back(v[i]);
    return r;
}

TEST(CrossValidationGroupsTest, DefaultGroupsAreRoundRobin)
{
    // The group is the position modulo the number of rounds: with 7 rounds, position 7 falls into
    // group 0 and position 8 into group 1 again. With fewer positions than rounds some groups stay
    // empty, as group 0 does for three positions.
    EXPECT_EQ(ToStd(GetDeafultCVGroupsVector(10, 7)), (std::vector<int>{1, 2, 3, 4, 5, 6, 0, 1, 2, 3}));
    EXPECT_EQ(ToStd(GetDeafultCVGroupsVector(3, 7)), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(ToStd(GetDeafultCVGroupsVector(7, 7)), (std::vector<int>{1, 2, 3, 4, 5, 6, 0}));
    EXPECT_EQ(ToStd(GetDeafultCVGroupsVector(4, 1)), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_TRUE(ToStd(GetDeafultCVGroupsVector(0, 7)).empty());
    EXPECT_THROW(GetDeafultCVGroupsVector(3, 0), NCError);
}

TEST(PCASSComponentValidatorTest, RatioThresholdAndFailures)
{
    const FMat zero(3, 2, 0.0f);
    NCPCA pz(&zero, 100);
    PCA_SS_ComponentValidator vz(&pz, 0.001f);
    // With a starting sum of squares of 0 there is no ratio to form, and the answer is not valid.
    EXPECT_FALSE(vz.IsValid());

    // residual SS exactly 0.1 % of the start: not valid (strict comparison)
    FMat X = Make({{1000, 0}, {0, 0}});
    NCPCA pca(&X, 100);
    PCA_SS_ComponentValidator v(nullptr, 0.001f);
    v.SetPCAModel(&pca);
    // The starting value is taken when the model is attached: 1000 squared is 1e6. With a ratio of
    // 0.001 the residual sum of squares must then exceed 1000.
    EXPECT_FLOAT_EQ(v.GetInitialSS(), 1e6f);
    EXPECT_TRUE(v.IsValid());
    (*pca.mpResiduals)(1, 1, std::sqrt(1000.0f)); // SS = 1000 = 0.1 % of 1e6
    EXPECT_FALSE(v.IsValid());
    (*pca.mpResiduals)(1, 1, 32.0f);
    // 32 squared is 1024, just above the threshold of 1000.
    EXPECT_TRUE(v.IsValid());

    FMat inf = Make({{1, std::numeric_limits<float>::infinity()}, {1, 2}});
    NCPCA pinf(&inf, 100);
    // An infinite sum of squares is tolerated when the model is passed to the constructor, but
    // SetPCAModel reports it as an error.
    EXPECT_NO_THROW(PCA_SS_ComponentValidator(&pinf, 0.001f));
    PCA_SS_ComponentValidator vinf(nullptr, 0.001f);
    EXPECT_THROW(vinf.SetPCAModel(&pinf), NCError);

    // Once a component exists, the starting sum of squares can no longer be taken, so attaching
    // the model is refused.
    pca.NextComponent(nullptr);
    PCA_SS_ComponentValidator late(nullptr, 0.001f);
    EXPECT_THAT([&] { late.SetPCAModel(&pca); },
                testing::ThrowsMessage<PreconditionViolation>(testing::HasSubstr("pModel->GetComponents() == 0")));
    PCA_SS_ComponentValidator unset(nullptr, 0.001f);
    EXPECT_THAT([&] { unset.IsValid(); },
                testing::ThrowsMessage<PreconditionViolation>(testing::HasSubstr("pPCA != NULL")));
}

// Builds one latent factor plus noise: each value is t times p[k], with t of standard deviation 3.
// The standard does not fix the sequence normal_distribution draws, so tests on this data should
// use bounds or recomputed values, not recorded numbers.
FMat Structured(int N, int K, float noise, unsigned seed)
{
    std::mt19937 gen(seed);
    std::normal_distribution<float> nd;
    std::vector<float> p(static_cast<size_t>(K));
    for (auto& v : p)
        v = nd(gen);
    FMat X(N, K, 0.0f);
    for (int i = 1; i <= N; ++i) {
        const float t = 3 * nd(gen);
        for (int k = 1; k <= K; ++k)
            X(i, k, t * p[static_cast<size_t>(k - 1)] + noise * nd(gen));
    }
    return X;
}

TEST(PCACrossValidationTest, RoundsAndGroupVectors)
{
    const FMat X = Structured(10, 3, 0.1f, 1);
    NCPCA pca(&X, 200);
    pca.NextComponent(nullptr);
    // An all-zero row vector is replaced by the default round-robin groups. The seven requested
    // rounds are cut to three because there are only three variables.
    NCIntVector rows(10, 0), vars(3, 0);
    vars(1) = 2;
    vars(2) = 0;
    vars(3) = 1;
    PCACrossValidation cv(&pca, 7, &rows, &vars);
    EXPECT_EQ(cv.miCrossValidationRounds, 3);
    EXPECT_EQ(ToStd(cv.mCVGroups), (std::vector<int>{1, 2, 0, 1, 2, 0, 1, 2, 0, 1}));
    EXPECT_EQ(ToStd(cv.mVarCVGroups), (std::vector<int>{2, 0, 1}));
    // a column group without its round is refused
    vars(1) = 5;
    EXPECT_THAT([&] { PCACrossValidation(&pca, 7, &rows, &vars); },
                testing::ThrowsMessage<PreconditionViolation>(
                    testing::HasSubstr("mVarCVGroups[ix] < miCrossValidationRounds")));
}

TEST(PCACrossValidationTest, PredictiveComponentHasHighQ2AndNoiseDoesNot)
{
    const FMat X = Structured(30, 8, 0.05f, 2);
    NCPCA pca(&X, 500);
    pca.NextComponent(nullptr);
    PCACrossValidation cv(&pca, 7, nullptr, nullptr);
    // The sums of squares of the original data serve both components, so the cumulative Q2 of a
    // variable refers to the start and not to the residuals.
    const FVec ref = ColumnSS(X);
    cv.NextComponent(ref, nullptr, 0);
    // the score rescaling by sqrt(K / K_r) assumes equal spread of the loading, so not 1
    EXPECT_GT(cv.mfQ2, 0.9f);
    EXPECT_NEAR(cv.mfQ2Cum, cv.mfQ2, 1e-6);
    EXPECT_EQ(cv.mCVLoadings.SizeRows(), 7);
    EXPECT_EQ(cv.mCVScores.SizeRows(), 7);
    // every per-round loading points the way of the full loading
    for (int r = 1; r <= 7; ++r)
        EXPECT_GT(cv.mCVLoadings[r] * (*pca.mpLoadings)[1], 0.99L);

    // The second component is noise: Q2 is low and the cumulative Q2 falls at
    // most by the capped factor.
    pca.CalculateResiduals();
    pca.NextComponent(nullptr);
    PCACrossValidation cv2(&pca, cv.mfQ2Cum, cv.mQ2VCum, 7, nullptr, nullptr);
    cv2.NextComponent(ref, nullptr, 0);
    EXPECT_LT(cv2.mfQ2, 0.2f);
    // The unexplained share grows by a factor of at most 1.1. From a cumulative Q2 of 0.9, a Q2 of
    // -0.3 gives 1 - 1.1 * 0.1 = 0.89 instead of 0.87.
    const float ratio = std::min(1.0f - cv2.mfQ2, 1.1f);
    EXPECT_NEAR(cv2.mfQ2Cum, 1.0f - ratio * (1.0f - cv.mfQ2Cum), 1e-5);
}

TEST(PCACrossValidationTest, EachElementIsPredictedByFactorsThatDidNotSeeIt)
{
    FMat X = Structured(12, 5, 0.3f, 3);
    X(4, 2, M);
    NCPCA pca(&X, 500);
    pca.NextComponent(nullptr);
    PCACrossValidation cv(&pca, 4, nullptr, nullptr);
    cv.NextComponent(ColumnSS(X), nullptr, 0);
    long double press = 0, ss = 0;
    for (int l = 1; l <= 12; ++l)
        for (int k = 1; k <= 5; ++k) {
            const float e = X[l][k];
            // The score comes from the round without the group of column k, the loading from the
            // round without the group of row l. With 4 rounds, observation 5 is in group 1, so its
            // loading is in row 2.
            const float t = cv.mCVScores[cv.mVarCVGroups[k] + 1][l];
            const float p = cv.mCVLoadings[cv.mCVGroups[l] + 1][k];
            if (e == M) {
                // Missing elements stay missing and enter neither sum, otherwise -99 would
                // dominate both.
                EXPECT_EQ(cv.mCVResiduals[l][k], M);
                continue;
            }
            EXPECT_FLOAT_EQ(cv.mCVResiduals[l][k], e - t * p);
            press += static_cast<long double>(e - t * p) * (e - t * p);
            ss += static_cast<long double>(e) * e;
        }
    EXPECT_NEAR(cv.mfQ2, static_cast<float>(1 - press / ss), 1e-5);
    // The refit without row group g does not depend on the rows of group g.
    FMat Y = X;
    // Rows 1, 5 and 9 are changed. The hole in row 4 belongs to group 0 and so keeps its marker;
    // multiplying it would have made it an ordinary value.
    for (int l = 1; l <= 12; ++l)
        if (cv.mCVGroups[l] == 1)
            for (int k = 1; k <= 5; ++k)
                Y(l, k, Y[l][k] * 3 + 1);
    NCPCA pcaY(&Y, 500);
    // The second model is given the first one's loading and scores instead of extracting its own
    // from the altered data, so the two cross-validations differ only in the rows of group 1. The
    // component count must be set by hand, as inserting rows bypasses NextComponent.
    pcaY.mpLoadings->InsertRow(1, (*pca.mpLoadings)[1]);
    pcaY.mpScores->InsertRow(1, (*pca.mpScores)[1]);
    pcaY.miNumComponents = 1;
    PCACrossValidation cvY(&pcaY, 4, nullptr, nullptr);
    cvY.NextComponent(ColumnSS(Y), nullptr, 0);
    for (int k = 1; k <= 5; ++k)
        EXPECT_NEAR(cvY.mCVLoadings[2][k], cv.mCVLoadings[2][k], 1e-5);
}

TEST(PCACrossValidationTest, VariablesWithoutSumOfSquares)
{
    FMat X = Structured(10, 4, 0.1f, 4);
    for (int i = 1; i <= 10; ++i)
        X(i, 3, M);
    NCPCA pca(&X, 500);
    pca.NextComponent(nullptr);
    // The same seed without the holes gives variable 3 a positive reference sum of squares. Its
    // cumulative Q2 is then 1, as nothing is left of it; with a reference of 0, set further down,
    // it is 0.
    FVec ref = ColumnSS(Structured(10, 4, 0.1f, 4));
    PCACrossValidation cv(&pca, 5, nullptr, nullptr);
    cv.NextComponent(ref, nullptr, 0);
    EXPECT_EQ(cv.mQ2V[3], 0.0f);
    EXPECT_EQ(cv.mQ2VCum[3], 1.0f);
    ref(3, 0.0f);
    PCACrossValidation cv0(&pca, 5, nullptr, nullptr);
    cv0.NextComponent(ref, nullptr, 0);
    EXPECT_EQ(cv0.mQ2VCum[3], 0.0f);

    // nothing left at all: Q2 0, cumulative 1
    const FMat Z = Make({{0, 0}, {0, 0}, {0, 0}});
    NCPCA pz(&Z, 100);
    pz.mpLoadings->InsertRow(1, MakeVec({1, 0}));
    pz.mpScores->InsertRow(1, MakeVec({1, 1, 1}));
    pz.miNumComponents = 1;
    PCACrossValidation cz(&pz, 2, nullptr, nullptr);
    EXPECT_THROW(cz.NextComponent(ColumnSS(Z), nullptr, 0), NCError); // refits find no component
}

TEST(PCACrossValidationTest, Q2Limit)
{
    const FMat X(20, 10, 1.0f);
    NCPCA pca(&X, 100);
    PCACrossValidation cv(&pca, 7, nullptr, nullptr);
    // There is no limit for component 0, hence the missing marker. For 20 observations the
    // expected values follow 1 - (20 - a) / 22: about 0.136 for component 1, 0.545 for component
    // 10 and 1 for component 20.
    EXPECT_EQ(cv.GetQ2Lim(0, true), -99.0f);
    EXPECT_NEAR(cv.GetQ2Lim(1, true), 1 - 190.0f / 220.0f, 1e-6);
    EXPECT_NEAR(cv.GetQ2Lim(10, true), 1 - 10.0f / 22.0f, 1e-6);
    EXPECT_EQ(cv.GetQ2Lim(20, true), 1.0f);
}
TEST(PCACrossValidationTest, RoundsThatLeaveNothingToFitAreErrors)
{
    const FMat X = Structured(10, 4, 0.1f, 5);
    NCPCA pca(&X, 200);
    pca.NextComponent(nullptr);
    const FVec ref = ColumnSS(X);
    // Fewer than one group, and a single round, which would leave out every
    // observation and every variable.
    for (int rounds : {0, -3, 1})
        EXPECT_THROW(PCACrossValidation(&pca, rounds, nullptr, nullptr), NCError) << rounds;
    // One variable: one round at most.
    FMat X1(10, 1, 0.0f);
    for (int i = 1; i <= 10; ++i)
        X1(i, 1, X[i][1]);
    NCPCA pca1(&X1, 200);
    pca1.NextComponent(nullptr);
    EXPECT_THROW(PCACrossValidation(&pca1, 7, nullptr, nullptr), NCError);

    // A caller's column groups that put every variable into one round.
    const NCIntVector vars(4, 1);
    // Group 1 is below the three rounds, so the constructor accepts it; the error comes only when
    // round 2 finds no variable left to fit.
    PCACrossValidation byColumns(&pca, 3, nullptr, &vars);
    try {
        byColumns.NextComponent(ref, nullptr, 0);
        ADD_FAILURE() << "no error";
    } catch (const NCError& e) {
        EXPECT_NE(e.GetInvariantText().find("round 2 leaves out every variable"), std::string::npos)
            << e.GetInvariantText();
    }
    // A caller's row groups that put every observation into one round.
    const NCIntVector rows(10, 2);
    // Group 2 is left out in round 3, the round named in the message. Unlike an all-zero vector,
    // this grouping is used as given.
    PCACrossValidation byRows(&pca, 3, &rows, nullptr);
    try {
        byRows.NextComponent(ref, nullptr, 0);
        ADD_FAILURE() << "no error";
    } catch (const NCError& e) {
        EXPECT_NE(e.GetInvariantText().find("round 3 leaves out every observation"), std::string::npos)
            << e.GetInvariantText();
    }
}
} // namespace
} // namespace kr_test_PCACrossValidationTest
