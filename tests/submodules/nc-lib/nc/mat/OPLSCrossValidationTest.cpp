/*
 * Checks cross-validation of orthogonal PLS models, with one test of prediction for an empty set
 * of observations. The constructor splits the observations into groups, fits a model without each
 * group in turn and computes the first round; NextComponent then adds one orthogonal component to
 * each group's model per round. Every round fills the matrix of cross-validated predictions, from
 * which Q2 follows, and extends a record of the weights and loadings of each group. That record
 * can be written, read back and used to continue later, so several tests compare a continued run
 * with an uninterrupted one.
 */
#include "nc/mat/OPLSCrossValidation.h"

#include <functional>
#include <sstream>

#include <gtest/gtest.h>

#include "OplsTestUtil.h"
#include "nc/mat/OPLSPrediction.h"
#include "nc/mat/opls.h"
#include "nc/mat/CrossValidation.h"
#include "nc/util/NCError.h"
#include "utl/Precondition.h"

using namespace opls_test;

// Round 1 is done by the constructor with the predictive component alone, and rounds 2 and 3 each
// add an orthogonal component. The columns of the reference row are these rounds.
TEST(OPLSCrossValidation, Q2PerRoundMatchesReference)
{
    const FMatrix& X = Ref().at("opls_X");
    const FMatrix& Y = Ref().at("opls_Y");
    const FMatrix& q2 = Ref().at("opls_cv7_Q2");
    OPLSCrossValidation cv(&X, &Y, 1, 7, nullptr, nullptr);
    EXPECT_EQ(cv.miNumGroups, 7);
    // Observations are dealt out by their number modulo the group count: with seven groups
    // observation 1 goes to group 1 and observation 7 to group 0.
    EXPECT_EQ(cv.mCVGroups[1], 1);
    EXPECT_EQ(cv.mCVGroups[7], 0);
    EXPECT_NEAR(cv.mfQ2, q2[1][1], 1e-4);
    EXPECT_NEAR(cv.mQ2PerY[1], q2[1][1], 1e-4);
    EXPECT_EQ(cv.mGroupTrainSS.Size(), 7);
    EXPECT_EQ(cv.mGroupT.size(), 1u);
    // Each observation is left out exactly once, so after a round none may be without a prediction
    // or a score.
    EXPECT_EQ(cv.mYPredCV.GetNumMisVal(), 0);
    EXPECT_EQ(cv.mTCV.GetNumMisVal(), 0);
    for (int round = 2; round <= 3; ++round) {
        cv.NextComponent(nullptr);
        EXPECT_NEAR(cv.mfQ2, q2[1][round], 1e-4) << "round " << round;
        EXPECT_EQ(cv.mToCV.GetNumMisVal(), 0);
    }
    EXPECT_FLOAT_EQ(cv.GetQ2Lim(), 0.05f);
}

// The sign of a component is arbitrary in each separate fit. Scores from different groups can only
// be put together when their weights point the same way, so group 0 serves as the reference for
// the others.
TEST(OPLSCrossValidation, GroupsAreAlignedWithGroupZero)
{
    const FMatrix& X = Ref().at("opls_X");
    const FMatrix& Y = Ref().at("opls_Y");
    OPLSCrossValidation cv(&X, &Y, 1, 7, nullptr, nullptr);
    cv.NextComponent(nullptr);
    // The list of a group holds one weight matrix per round and the last belongs to the current
    // model. Orthogonal weights are instead gathered as rows of a single matrix per group.
    const FMatrix& w0 = cv.mData.mWLists[0].back();
    const FMatrix& wo0 = cv.mData.mWo[0];
    for (int g = 1; g < cv.miNumGroups; ++g) {
        EXPECT_GE(Dot(cv.mData.mWLists[static_cast<size_t>(g)].back()[1], w0[1]), 0) << g;
        EXPECT_GE(Dot(cv.mData.mWo[static_cast<size_t>(g)][1], wo0[1]), 0) << g;
    }
    // Negating a group's component before saving does not change its prediction.
    NCDataMatrix<float> XTrain, YTrain, XTest;
    NCIntegralVector<int, -99> test, train;
    cv.GetGroupMatrices(X, Y, 3, XTrain, YTrain, XTest, test, train);
    EXPECT_EQ(test.size() + train.size(), X.SizeRows());
    EXPECT_EQ(XTest.SizeRows(), test.size());
    // Rebuilds the model of group 3 by hand. The two steps give the predictive and then one
    // orthogonal component, the state that cv has reached after its second round.
    NCOPLS core(&XTrain, &YTrain, 1, 200);
    core.NextComponent(nullptr);
    core.NextComponent(nullptr);
    // Read before SaveGroupResults overwrites it. test holds row numbers of the full matrix, so
    // test[1] finds the first left-out observation of the group in mYPredCV.
    const float before = cv.mYPredCV[test[1]][1];
    core.NegatePredictiveComp(1);
    core.NegateOComp(1);
    // Saving aligns the core itself and not just the stored copy, as the checks on core below
    // show. It has to run before the results are saved so that these come from the aligned model.
    cv.SaveModelMatrices(core, 3);
    EXPECT_GE(Dot(core.mWMatrices.back()[1], w0[1]), 0);
    EXPECT_GE(Dot(core.mWo[1], wo0[1]), 0);
    cv.SaveGroupResults(core, XTest, test, train, 3);
    EXPECT_NEAR(cv.mYPredCV[test[1]][1], before, 1e-4);
}

TEST(OPLSCrossValidation, ContinuationFromRecordGivesSameQ2)
{
    const FMatrix& X = Ref().at("opls_X");
    const FMatrix& Y = Ref().at("opls_Y");
    OPLSCrossValidation first(&X, &Y, 1, 5, nullptr, nullptr);
    // Copied before the second round, so the record describes the first round only and the
    // continued run has to compute the second by itself.
    const OPLSCrossvalidationData record = first.mData;
    first.NextComponent(nullptr);
    // This constructor takes the number of groups and of predictive components from the record and
    // computes no round, which is why the training sums of squares are still empty below.
    OPLSCrossValidation continued(&X, &Y, &record, nullptr);
    EXPECT_EQ(continued.miNumGroups, 5);
    EXPECT_EQ(continued.miNumPredictive, 1);
    EXPECT_EQ(continued.mGroupTrainSS.Size(), 0);
    continued.NextComponent(nullptr);
    EXPECT_FLOAT_EQ(continued.mfQ2, first.mfQ2);
    // A tolerance of 0 asks for identical predictions, not merely similar ones.
    ExpectMatrixNear(continued.mYPredCV, first.mYPredCV, 0, "cross-validated prediction");
}

// The second part writes chosen predictions into the object and calls CalculateQ2 again, which
// allows the rules to be checked without finding data that lead to them.
TEST(OPLSCrossValidation, GroupCountLimitAndQ2Rules)
{
    const FMatrix X = PseudoRandom(6, 3, 31);
    FMatrix Y(6, 1, 0.0f);
    for (int i = 1; i <= 6; ++i)
        Y(i, 1, X[i][1] - 0.5f * X[i][2]);
    // Twenty groups are asked for but there are only six observations, so the count is reduced to
    // one observation per group.
    OPLSCrossValidation cv(&X, &Y, 1, 20, nullptr, nullptr);
    EXPECT_EQ(cv.miNumGroups, 6); // leave-one-out
    for (int i = 1; i <= 6; ++i)
        EXPECT_EQ(cv.mCVGroups[i], i % 6);

    // A perfect prediction gives Q2 = 1 overall and per column.
    cv.mYPredCV = cv.mY;
    // The residuals are all zero, so PRESS is 0 and Q2 becomes (SS - 0) / SS = 1.
    cv.CalculateQ2();
    EXPECT_EQ(cv.mfQ2, 1.0f);
    EXPECT_EQ(cv.mQ2PerY[1], 1.0f);

    // A column without any prediction has no Q2.
    cv.mYPredCV = FMatrix(6, 1, -99.0f);
    cv.CalculateQ2();
    EXPECT_EQ(cv.mQ2PerY[1], -99.0f);
    EXPECT_EQ(cv.mfQ2, -99.0f);

    // Partly predicted: the Q2 of the present pairs.
    FMatrix partial = cv.mY;
    // The pair in row 2 drops out and row 4 is off by 0.5, so PRESS is 0.5 * 0.5 = 0.25.
    partial(2, 1, -99.0f);
    partial(4, 1, partial[4][1] + 0.5f);
    cv.mYPredCV = partial;
    cv.CalculateQ2();
    // The sum of squares is the one stored in the record for the full column; it is not reduced
    // for the row without a prediction.
    const float ssy = cv.mData.mSSY[1];
    EXPECT_NEAR(cv.mQ2PerY[1], (ssy - 0.25f) / ssy, 1e-5);

    // A column without a sum of squares but with prediction errors has no Q2
    // (not a division by zero).
    cv.mData.mSSY(1, 0.0f);
    // The partial prediction from the step before is still in place, so PRESS is 0.25 while the
    // sum of squares is now 0.
    cv.CalculateQ2();
    EXPECT_EQ(cv.mQ2PerY[1], -99.0f);
}

// PRESS of each Y column is the column sum of squares of R = Y - the
// cross-validated prediction, R formed element by element in float as the
// containers subtract; Q2 per column and overall follow from them. On
// random sets of several responses, after the first round and after one
// orthogonal component.
TEST(OPLSCrossValidation, Q2ComesFromTheColumnSumsOfSquaresOfTheResidualMatrix)
{
    constexpr long double kTiny = 1.1754943508222875e-37L;
    for (unsigned seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        const FMatrix X = PseudoRandom(30, 6, seed);
        // The noise uses a seed of its own, because repeating that of X could tie the noise to X
        // itself.
        const FMatrix noise = PseudoRandom(30, 5, seed + 100);
        FMatrix Y(30, 5, 0.0f);
        // Response m is built from X columns m and m + 1, which is why five responses need six X
        // columns.
        for (int i = 1; i <= 30; ++i)
            for (int m = 1; m <= 5; ++m)
                Y(i, m, X[i][m] - 0.5f * X[i][m + 1] + 0.4f * noise[i][m]);
        OPLSCrossValidation cv(&X, &Y, 1, 7, nullptr, nullptr);
        for (int round = 1; round <= 2; ++round) {
            if (round == 2)
                cv.NextComponent(nullptr);
            // The subtraction has to be the float one of the matrix type. Residuals formed in
            // higher precision could differ in the last digits and break the exact comparisons
            // below.
            const FMatrix R = cv.mY - cv.mYPredCV;
            long double pressSum = 0, ssSum = 0;
            for (int k = 1; k <= Y.SizeColumns(); ++k) {
                const long double press = R.GetColumnSS(k, 0.0L);
                ASSERT_NE(press, -99.0L);
                pressSum += press;
                const float ssy = cv.mData.mSSY[k];
                ssSum += ssy;
                ASSERT_GE(pressSum, kTiny);
                // Exact equality holds only if the expected value is computed in the same order:
                // the float sum of squares is widened, and the result is rounded to float once, at
                // the end.
                EXPECT_EQ(cv.mQ2PerY[k], static_cast<float>((ssy - press) / ssy))
                    << "round " << round << " column " << k;
            }
            // The overall value comes from the summed columns and is not the mean of the column
            // values. Sums of squares of 10 and 30 with a PRESS of 5 each give 0.5 and 0.83 per
            // column, but (40 - 10) / 40 = 0.75 overall.
            EXPECT_EQ(cv.mfQ2, static_cast<float>((ssSum - pressSum) / ssSum)) << "round " << round;
        }
    }
}

// Tests both sides of the boundary: 100 observations still need a Q2 of 0.05, while from 101 the
// limit is 0.
TEST(OPLSCrossValidation, Q2LimitDependsOnObservationCount)
{
    for (int n : {100, 101}) {
        const FMatrix X = PseudoRandom(n, 2, 41);
        FMatrix Y(n, 1, 0.0f);
        for (int i = 1; i <= n; ++i)
            Y(i, 1, X[i][1]);
        const OPLSCrossValidation cv(&X, &Y, 1, 2, nullptr, nullptr);
        EXPECT_FLOAT_EQ(cv.GetQ2Lim(), n == 100 ? 0.05f : 0.0f);
    }
}

// Writes a record after two rounds, reads it back and continues from it, then tries the same bytes
// cut short.
TEST(OPLSCrossValidation, RecordStreamRoundTrip)
{
    const FMatrix& X = Ref().at("opls_X");
    const FMatrix& Y = Ref().at("opls_Y");
    OPLSCrossValidation first(&X, &Y, 1, 4, nullptr, nullptr);
    first.NextComponent(nullptr);
    std::stringstream ss;
    ASSERT_TRUE(first.mData.UnLoad(ss));
    const std::string bytes = ss.str();

    OPLSCrossvalidationData read;
    std::istringstream in(bytes);
    ASSERT_TRUE(read.ReLoad(in));
    ASSERT_EQ(read.mWLists.size(), 4u);
    // Two rounds give two weight matrices for each group, while only the second round contributes
    // an orthogonal component.
    EXPECT_EQ(read.mWLists[2].size(), 2u);
    EXPECT_EQ(read.mWo[3].SizeRows(), 1);
    EXPECT_FLOAT_EQ(read.mSSY[1], first.mData.mSSY[1]);

    // The bytes were taken before this step, so both objects compute round 3 from the state after
    // round 2.
    first.NextComponent(nullptr);
    OPLSCrossValidation continued(&X, &Y, &read, nullptr);
    continued.NextComponent(nullptr);
    EXPECT_FLOAT_EQ(continued.mfQ2, first.mfQ2);

    // Every truncation of the record is refused and leaves it empty.
    for (size_t cut : {size_t(0), size_t(10), bytes.size() / 3, bytes.size() / 2, bytes.size() - 3}) {
        OPLSCrossvalidationData damaged;
        // The cuts range from an empty stream to one that lacks just the last three bytes, so a
        // record damaged only at its very end must be noticed too.
        std::istringstream part(bytes.substr(0, cut));
        EXPECT_FALSE(damaged.ReLoad(part)) << cut;
        EXPECT_TRUE(damaged.mWLists.empty());
    }
}

// Predicting for no observations must give matrices of the usual shape, not an error.
TEST(OPLSPrediction, NoRowsGiveEmptyResults)
{
    const FMatrix& X = Ref().at("opls_X");
    const FMatrix& Y = Ref().at("opls_Y");
    NCOPLS core(&X, &Y, -1, 200);
    core.NextComponent(nullptr);
    core.NextComponent(nullptr);
    // It has no rows but the column count of the training X, so that it still fits the model.
    const FMatrix none(0, X.SizeColumns(), 0.0f);
    NCOPLSPred pred(&none, &core);
    pred.CalcNextComponent();
    EXPECT_EQ(pred.mPredictedY.SizeRows(), 0);
    EXPECT_EQ(pred.mPredictedY.SizeColumns(), Y.SizeColumns());
    EXPECT_EQ(pred.mCorrectedX.SizeRows(), 0);
    // Scores have a row per component and a column per observation, so the absence of observations
    // shows as zero columns here and as zero rows in the matrices above.
    EXPECT_EQ(pred.mT.SizeColumns(), 0);
    EXPECT_EQ(pred.mTo.SizeColumns(), 0);
}

TEST(OPLSCrossValidation, GroupsThatLeaveNothingToFitAreErrors)
{
    const FMatrix& X = Ref().at("opls_X");
    const FMatrix& Y = Ref().at("opls_Y");
    EXPECT_THROW(OPLSCrossValidation(&X, &Y, 1, 0, nullptr, nullptr), NCError);
    // Every observation in group 0 of two: round 1 has nothing to fit on.
    NCIntegralVector<int, -99> all0(X.SizeRows(), 0);
    EXPECT_THROW(OPLSCrossValidation(&X, &Y, 1, 2, nullptr, &all0), NCError);
    // A group outside the rounds would leave its observations unpredicted.
    NCIntegralVector<int, -99> outside = GetDeafultCVGroupsVector(X.SizeRows(), 3);
    // With three groups the valid numbers are 0 to 2, so 3 is the first value above the range, and
    // -1 further down the first below it.
    outside(2) = 3;
    EXPECT_THROW(OPLSCrossValidation(&X, &Y, 1, 3, nullptr, &outside), PreconditionViolation);
    outside(2) = -1;
    EXPECT_THROW(OPLSCrossValidation(&X, &Y, 1, 3, nullptr, &outside), PreconditionViolation);
}

TEST(OPLSCrossValidation, AGroupVectorOfAnotherLengthIsAContractViolation)
{
    const FMatrix X = PseudoRandom(12, 4, 3);
    FMatrix Y(12, 1, 0.0f);
    for (int i = 1; i <= 12; ++i)
        Y(i, 1, X[i][1] - 0.5f * X[i][2]);
    // One value short of the twelve rows, so the last observation would have no group.
    NCIntegralVector<int, -99> shortGroups(11, 0);
    try {
        OPLSCrossValidation cv(&X, &Y, 1, 3, nullptr, &shortGroups);
        FAIL() << "a group vector of 11 for 12 rows was taken";
    } catch (const PreconditionViolation& e) {
        // The exception reports its condition as source text, so rewording that expression in the
        // constructor, or renaming a variable in it, requires the same change here.
        EXPECT_EQ(e.Condition(), "mCVGroups.size() == pX->SizeRows()");
    }
}

// Each group's core fits as many predictive components as its training rows
// allow. A group with more of them than group 0 is aligned with group 0 in
// the components both have; the others keep their sign, and the round is
// computed for every group.
TEST(OPLSCrossValidation, AGroupWithMorePredictiveComponentsThanGroupZeroIsAlignedWhereBothHaveThem)
{
    const FMatrix X = PseudoRandom(4, 3, 7);
    const FMatrix Y = PseudoRandom(4, 3, 8);
    // Rows 1 and 2 are in group 0, row 3 in group 1 and row 4 in group 2. Group 0 is therefore
    // fitted on two rows, the other two groups on three.
    NCIntegralVector<int, -99> groups(4, 0);
    groups(3) = 1;
    groups(4) = 2;
    OPLSCrossValidation cv(&X, &Y, 3, 3, nullptr, &groups);
    const FMatrix& w0 = cv.mData.mWLists[0].back();
    ASSERT_EQ(w0.SizeRows(), 2); // two training rows
    for (size_t g = 1; g <= 2; ++g) {
        const FMatrix& w = cv.mData.mWLists[g].back();
        ASSERT_EQ(w.SizeRows(), 3) << g;
        // Only the two components that group 0 has can be compared; row 3 of w has no counterpart
        // in w0.
        for (int i = 1; i <= 2; ++i)
            EXPECT_GE(Dot(w[i], w0[i]), 0) << g << " " << i;
    }
    EXPECT_EQ(cv.mYPredCV.GetNumMisVal(), 0);
    // The marker -99 here would mean that no overall Q2 could be computed for the round.
    EXPECT_NE(cv.mfQ2, -99.0f);
}

// Records read from a stored model: lists of different group counts are
// refused and leave the record empty, an empty record cannot be continued,
// and an SSY with fewer values than Y has columns gives those columns no Q2.
TEST(OPLSCrossValidation, DamagedRecords)
{
    const FMatrix X = PseudoRandom(12, 4, 3);
    FMatrix Y(12, 2, 0.0f);
    const FMatrix noise = PseudoRandom(12, 2, 5);
    for (int i = 1; i <= 12; ++i) {
        Y(i, 1, X[i][1] - 0.5f * X[i][2] + 0.3f * noise[i][1]);
        Y(i, 2, X[i][3] + 0.3f * noise[i][2]);
    }
    OPLSCrossValidation cv(&X, &Y, 1, 3, nullptr, nullptr);
    cv.NextComponent(nullptr);
    // Writing succeeds even for a record with uneven lists, so the refusal has to come from
    // reading. The result of ReLoad is handed back for the caller to judge.
    const auto reread = [](const OPLSCrossvalidationData& d, OPLSCrossvalidationData& rBack) {
        std::stringstream ss;
        EXPECT_TRUE(d.UnLoad(ss));
        std::istringstream in(ss.str());
        return rBack.ReLoad(in);
    };
    // Each case changes the length of a single list by one, from three groups to two or four, and
    // leaves the other lists intact.
    struct Case
    {
        const char* szWhat;
        std::function<void(OPLSCrossvalidationData&)> damage;
    } cases[] = {
        {"one orthogonal loading fewer", [](OPLSCrossvalidationData& d) { d.mPo.pop_back(); }},
        {"one weight list more", [](OPLSCrossvalidationData& d) { d.mWLists.push_back(d.mWLists.back()); }},
        {"one Y-loading list fewer", [](OPLSCrossvalidationData& d) { d.mCLists.pop_back(); }},
        {"one orthogonal Y loading more", [](OPLSCrossvalidationData& d) { d.mCo.push_back(d.mCo.back()); }},
    };
    for (const Case& c : cases) {
        // The damage is done to a copy, so the next case starts again from the intact record.
        OPLSCrossvalidationData d = cv.mData;
        c.damage(d);
        OPLSCrossvalidationData back;
        EXPECT_FALSE(reread(d, back)) << c.szWhat;
        // A refused record must be cleared completely. Lists read before the mismatch was found
        // would otherwise remain and look like a usable record.
        EXPECT_TRUE(back.mWLists.empty() && back.mPLists.empty() && back.mCLists.empty() && back.mWo.empty() &&
                    back.mPo.empty() && back.mCo.empty() && back.mSSY.Size() == 0)
            << c.szWhat;
    }

    const OPLSCrossvalidationData empty;
    EXPECT_THROW(OPLSCrossValidation(&X, &Y, &empty, nullptr), PreconditionViolation);

    // Keeps the sum of squares of the first response only, although Y has two columns. Unlike
    // uneven lists, this record is accepted on reading.
    OPLSCrossvalidationData shortSS = cv.mData;
    shortSS.mSSY = NCDataVector<float>(1, cv.mData.mSSY[1]);
    OPLSCrossvalidationData back;
    ASSERT_TRUE(reread(shortSS, back));
    OPLSCrossValidation continued(&X, &Y, &back, nullptr);
    continued.NextComponent(nullptr);
    EXPECT_NE(continued.mQ2PerY[1], -99.0f);
    EXPECT_EQ(continued.mQ2PerY[2], -99.0f);
    const FMatrix R = continued.mY - continued.mYPredCV;
    // The errors of both responses count towards the overall PRESS, while the sum of squares
    // consists of the first response alone, the only one the record has a value for.
    const long double press = R.GetColumnSS(1, 0.0L) + R.GetColumnSS(2, 0.0L);
    const float ss = back.mSSY[1];
    EXPECT_EQ(continued.mfQ2, static_cast<float>((ss - press) / ss));
}
