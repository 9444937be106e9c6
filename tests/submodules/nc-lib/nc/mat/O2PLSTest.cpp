/*
 * Checks a two-way orthogonal PLS core and a PLS-based missing value estimator against stored
 * reference results and small generated data. The reference tests fit a model and compare its
 * matrices row by row with the sign of a component left open, then compare explained shares of the
 * sums of squares, which do not depend on that sign. Other tests step the core one component at a
 * time to reach its dimensionality limits, or check call order, flips and copies. The estimator
 * tests blank out cells with the marker -99 and inspect the matrices after the constructor has
 * filled them in place. Elements count from 1.
 */
#include "nc/mat/O2PLS.h"

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "OplsTestUtil.h"
#include "utl/Locales.h"

using namespace opls_test;

namespace
{
// Message checks all go through this text, some for equality and some for a substring, so a
// changed wording in the library shows up here.
std::string Text(const Exception& e)
{
    return e.GetInvariantText();
}

} // namespace

// Fits the one-sided case: one predictive component, two orthogonal ones on the X side and none on
// the Y side. The Y-side matrices must therefore stay without rows, while S gets one row for each
// X-side orthogonal component.
TEST(O2PLSCore, OplsModelMatchesTryggWold)
{
    const auto& ref = Ref();
    const FMatrix& X = ref.at("opls_X");
    const FMatrix& Y = ref.at("opls_Y");
    NCO2PLS core(X, Y, true, 500);
    core.Fit(1, 2, 0);

    ASSERT_EQ(core.mT.SizeRows(), 1);
    ASSERT_EQ(core.mTo.SizeRows(), 2);
    EXPECT_EQ(core.mUo.SizeRows(), 0);
    EXPECT_EQ(core.mXRes.SizeRows(), 0);
    EXPECT_EQ(core.mS.SizeRows(), 2);
    EXPECT_EQ(core.mR.SizeRows(), 0);
    for (int k = 1; k <= 2; ++k) {
        ExpectRowUpToSign(core.mTo, ref.at("opls_To"), k, 2e-4, "To");
        ExpectRowUpToSign(core.mWo, ref.at("opls_Wo"), k, 2e-4, "Wo");
        ExpectRowUpToSign(core.mPo, ref.at("opls_Po"), k, 2e-4, "Po");
        // The score and loading of a component may both be negated without changing their outer
        // product, so this share of the X sum of squares is compared directly, unlike the rows
        // above.
        EXPECT_NEAR(OuterSS(core.mTo[k], core.mPo[k]) / core.mfSSX, ref.at("opls_R2X_orth")[1][k], 1e-5);
    }
    ExpectRowUpToSign(core.mT, ref.at("opls_T"), 1, 2e-4, "T");
    ExpectRowUpToSign(core.mW, ref.at("opls_W"), 1, 2e-4, "W");
    ExpectRowUpToSign(core.mP, ref.at("opls_P"), 1, 2e-4, "P");
    EXPECT_NEAR(OuterSS(core.mT[1], core.mP[1]) / core.mfSSX, ref.at("opls_R2X_pred")[1][1], 1e-5);

    // Fitted Y = t Bt q'.
    FVector tb(core.mT[1]);
    // tb starts as a copy of t only to get the right length; it is then overwritten with t scaled
    // by the inner coefficient. The outer product of tb and q is the fitted Y, whose sum of
    // squares over mfSSY is the explained share.
    FVector::Multiply(tb, core.mT[1], core.mBt[1][1]);
    EXPECT_NEAR(OuterSS(tb, core.mQ[1]) / core.mfSSY, ref.at("opls_R2Y_pred")[1][1], 1e-5);
    // The total used as denominator above must itself be that of the input X, within one part in a
    // thousand.
    EXPECT_NEAR(core.mfSSX, X.GetSS(), 1e-3 * X.GetSS());
}

// Fits one component of each kind, so that each of the fourteen model matrices has exactly one row
// to compare.
TEST(O2PLSCore, TwoWayModelMatchesTryggWold)
{
    const auto& ref = Ref();
    NCO2PLS core(ref.at("o2pls_X"), ref.at("o2pls_Y"), true, 1000);
    core.Fit(1, 1, 1);

    // The two arrays run in parallel and their order matters: the name forms the key of the
    // reference matrix, and the position is the index into signs below, where 0 is T, 1 is U, 6 is
    // To, 9 is Uo, 12 is S and 13 is R.
    const char* names[] = {"T", "U", "W", "C", "P", "Q", "To", "Wo", "Po", "Uo", "Co", "Qo", "S", "R"};
    const FMatrix* mats[] = {&core.mT,  &core.mU,  &core.mW,  &core.mC,  &core.mP,  &core.mQ, &core.mTo,
                             &core.mWo, &core.mPo, &core.mUo, &core.mCo, &core.mQo, &core.mS, &core.mR};
    int signs[14] = {};
    for (int k = 0; k < 14; ++k) {
        ASSERT_EQ(mats[k]->SizeRows(), 1) << names[k];
        // The sign under which the row matched is kept, because matching each row on its own would
        // also accept a model whose score and weight disagree in direction.
        signs[k] = ExpectRowUpToSign(*mats[k], ref.at(std::string("o2pls_") + names[k]), 1, 1e-3, names[k]);
    }
    // Consistent signs inside each part: t with w and p; u with c and q;
    // to with wo, po and S; uo with co, qo and R.
    EXPECT_EQ(signs[0], signs[2]);
    EXPECT_EQ(signs[0], signs[4]);
    EXPECT_EQ(signs[1], signs[3]);
    EXPECT_EQ(signs[1], signs[5]);
    EXPECT_EQ(signs[6], signs[7]);
    EXPECT_EQ(signs[6], signs[12]);
    EXPECT_EQ(signs[9], signs[11]);
    EXPECT_EQ(signs[9], signs[13]);
    // The inner coefficient links t to u, so it changes sign when just one of them is reversed.
    // With t matching at -1 and u at +1, Bt has the opposite sign of the reference, and the
    // product of the two signs, -1, turns it back.
    EXPECT_NEAR(signs[0] * signs[1] * core.mBt[1][1], ref.at("o2pls_Bt")[1][1],
                1e-3 * std::fabs(ref.at("o2pls_Bt")[1][1]));

    EXPECT_NEAR(OuterSS(core.mT[1], core.mP[1]) / core.mfSSX, ref.at("o2pls_R2X_pred")[1][1], 1e-4);
    EXPECT_NEAR(OuterSS(core.mTo[1], core.mPo[1]) / core.mfSSX, ref.at("o2pls_R2X_orth")[1][1], 1e-4);
    EXPECT_NEAR(OuterSS(core.mU[1], core.mQ[1]) / core.mfSSY, ref.at("o2pls_R2Y_pred")[1][1], 1e-4);
    EXPECT_NEAR(OuterSS(core.mUo[1], core.mQo[1]) / core.mfSSY, ref.at("o2pls_R2Y_orth")[1][1], 1e-4);
}

// The constructor itself must refuse such input, before any fit is asked for.
TEST(O2PLSCore, RefusesUnequalRowsAndMissingValues)
{
    const FMatrix X = PseudoRandom(5, 3, 1);
    try {
        NCO2PLS core(X, PseudoRandom(6, 2, 2), true, 100);
        // Reached only when the constructor did not throw. ADD_FAILURE records the failure without
        // leaving the test, so the remaining cases still run.
        ADD_FAILURE() << "no error";
    } catch (const NCInternalError& e) {
        EXPECT_NE(Text(e).find("NCO2PLS::NCO2PLS"), std::string::npos);
        EXPECT_NE(Text(e).find("The X and Y matrices have different number of rows."), std::string::npos);
    }
    // Both matrices have five rows here, which satisfies the row check, and only one of them gets
    // the missing marker in each pass. The error can then come only from the missing value check,
    // once for X and once for Y.
    for (bool bInX : {true, false}) {
        FMatrix A = X, B = PseudoRandom(5, 2, 3);
        (bInX ? A : B)(2, 2, -99.0f);
        try {
            NCO2PLS core(A, B, true, 100);
            ADD_FAILURE() << "no error";
        } catch (const NCInternalError& e) {
            EXPECT_NE(Text(e).find("The X and Y matrices can not contain missing values."), std::string::npos);
        }
    }
}

TEST(O2PLSCore, OrthogonalComponentNeedsAPredictiveOne)
{
    // Without a predictive direction the orthogonal weight would come from a
    // PLS core on a response matrix without columns.
    for (bool bXSide : {true, false}) {
        // A new core for each side keeps the first refused fit from influencing the second. The
        // calls that follow are Fit(0, 1, 0) and Fit(0, 0, 1).
        NCO2PLS core(PseudoRandom(6, 3, 4), PseudoRandom(6, 2, 5), true, 100);
        try {
            core.Fit(0, bXSide ? 1 : 0, bXSide ? 0 : 1);
            ADD_FAILURE() << "no error";
        } catch (const NCInternalError& e) {
            EXPECT_NE(Text(e).find("At least one predictive component is needed."), std::string::npos);
        }
        // The refusal must come before an orthogonal component has been stored on either side.
        EXPECT_EQ(core.mTo.SizeRows() + core.mUo.SizeRows(), 0);
    }
}

// Predictive and orthogonal components of a side together may number one more than its columns. X
// has three columns, so next to one predictive component it allows 3 + 1 - 1 = 3 orthogonal ones,
// and the fourth call must throw.
TEST(O2PLSCore, DimensionalityLimitOnXSide)
{
    const FMatrix X = PseudoRandom(10, 3, 7);
    const FMatrix Y = PseudoRandom(10, 1, 8);
    NCO2PLS core(X, Y, true, 200);
    for (int i = 0; i < 3; ++i)
        core.NextOrthogonalComponent(true, 1);
    EXPECT_EQ(core.mTo.SizeRows(), 3);
    try {
        core.NextOrthogonalComponent(true, 1);
        ADD_FAILURE() << "no error";
    } catch (const NCO2PLSDimensionalityException& e) {
        EXPECT_EQ(e.meDimensionality, NCO2PLSDimensionalityException::XSide);
        // This is the predictive count passed to NextOrthogonalComponent, handed back by the
        // exception together with the number of components computed so far on each side.
        EXPECT_EQ(e.miPredictive, 1);
        EXPECT_EQ(e.miXOrthogonal, 3);
        EXPECT_EQ(e.miYOrthogonal, 0);
        EXPECT_EQ(e.GetLevel(), NCError::Level2);
        EXPECT_EQ(Text(e), "There are only 3 OPLS-orthogonal dimensions in X.\nMore components can not be calculated.");
        // The caller owns what Clone returns, hence the unique_ptr. The copy must carry the counts
        // as well as the text.
        std::unique_ptr<NCO2PLSDimensionalityException> clone(e.Clone());
        EXPECT_EQ(clone->miXOrthogonal, 3);
        EXPECT_EQ(Text(*clone), Text(e));
    }
    EXPECT_EQ(core.mTo.SizeRows(), 3); // computed components stay

    // The limit is M + 1: a single Y column allows one Y-side component next to one predictive.
    EXPECT_NO_THROW(core.NextOrthogonalComponent(false, 1));
    try {
        core.NextOrthogonalComponent(false, 1);
        ADD_FAILURE() << "no error";
    } catch (const NCO2PLSDimensionalityException& e) {
        EXPECT_EQ(e.meDimensionality, NCO2PLSDimensionalityException::YSide);
        // The X count is reported although the Y side hit its limit, so the exception describes
        // the state of the whole model.
        EXPECT_EQ(e.miXOrthogonal, 3);
        EXPECT_EQ(e.miYOrthogonal, 1);
        EXPECT_EQ(Text(e), "There is only 1 OPLS-orthogonal dimension in Y.\nMore components can not be calculated.");
    }

    // With the check turned off the same data accepts a fourth X-side component, one past the
    // limit that stopped the first core.
    NCO2PLS unchecked(X, Y, false, 200);
    for (int i = 0; i < 4; ++i)
        EXPECT_NO_THROW(unchecked.NextOrthogonalComponent(true, 1));
    EXPECT_NO_THROW(unchecked.NextOrthogonalComponent(false, 1));
}

// Builds the exception directly to cover the wordings for zero, one and several dimensions without
// having to fit models that run into them.
TEST(O2PLSCore, DimensionalityMessages)
{
    using D = NCO2PLSDimensionalityException;
    // Only the count of the reported side enters the text: the second case has no Y components but
    // mentions X alone. The value 3, cast to the enumeration, reports both sides, X before Y, with
    // the closing sentence given once.
    struct Case
    {
        D::Dimensionality side;
        int nX, nY;
        const char* text;
    } cases[] = {
        {D::XSide, 0, 5, "There are no OPLS-orthogonal dimensions in X.\nMore components can not be calculated."},
        {D::XSide, 1, 0, "There is only 1 OPLS-orthogonal dimension in X.\nMore components can not be calculated."},
        {D::YSide, 4, 2, "There are only 2 OPLS-orthogonal dimensions in Y.\nMore components can not be calculated."},
        {static_cast<D::Dimensionality>(3), 0, 1,
         "There are no OPLS-orthogonal dimensions in X.\nThere is only 1 OPLS-orthogonal dimension in Y.\n"
         "More components can not be calculated."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Text(D(c.side, 1, c.nX, c.nY)), c.text);
}

// Walks one core through fitting, a call out of order, partial clearing, refitting and unfitting.
// The steps share the object, so their order matters.
TEST(O2PLSCore, PlainModelStepsAndSequence)
{
    const FMatrix X = PseudoRandom(12, 4, 11);
    FMatrix Y = PseudoRandom(12, 2, 12);
    // Adds the second X column to the first response, so that the otherwise random blocks have a
    // relation for the predictive components to find.
    for (int i = 1; i <= 12; ++i)
        Y(i, 1, Y[i][1] + X[i][2]);
    NCO2PLS core(X, Y, true, 200);
    core.Fit(2, 0, 0);
    EXPECT_EQ(core.mT.SizeRows(), 2);
    EXPECT_EQ(core.mBt.SizeRows(), 2);
    // Bt is square in the number of predictive components, here 2 by 2, while S and R have no rows
    // because there is no orthogonal component.
    EXPECT_EQ(core.mBt.SizeColumns(), 2);
    EXPECT_EQ(core.mBu.SizeRows(), 2);
    EXPECT_EQ(core.mR.SizeRows(), 0);
    EXPECT_EQ(core.mS.SizeRows(), 0);
    // The sum of squares of a weight row is 1: weights are kept at unit length on both the X and
    // the Y side.
    EXPECT_NEAR(core.mW[1].GetSS(), 1.0, 1e-5);
    EXPECT_NEAR(core.mC[2].GetSS(), 1.0, 1e-5);

    // The residuals are gone after a fit.
    try {
        // Stepping on works on the residuals, so it must be refused in this state instead of
        // computing from empty matrices.
        core.NextPredictiveComp();
        ADD_FAILURE() << "no error";
    } catch (const NCInternalError& e) {
        EXPECT_NE(Text(e).find("Function call out of sequence."), std::string::npos);
    }

    // Asking for zero predictive components clears the earlier ones, and the inner relation goes
    // with them.
    core.CalculatePredictiveComps(0);
    EXPECT_EQ(core.mT.SizeRows(), 0);
    EXPECT_EQ(core.mBt.SizeRows(), 0);

    // Refitting replaces the model.
    core.Fit(1, 1, 0);
    EXPECT_EQ(core.mT.SizeRows(), 1);
    EXPECT_EQ(core.mTo.SizeRows(), 1);
    core.UnFit();
    for (const FMatrix* m : {&core.mT, &core.mTo, &core.mS, &core.mBt, &core.mBu})
        EXPECT_EQ(m->SizeRows(), 0);
    // Unfitting drops the model matrices but keeps the data, so the core could be fitted again.
    EXPECT_EQ(core.mX.SizeRows(), 12);
}

// A flip reverses the direction of a component, and the inner coefficients have to follow so that
// the model still describes the same relation.
TEST(O2PLSCore, FlipsNegateRowsAndKeepInnerRelation)
{
    const auto& ref = Ref();
    NCO2PLS core(ref.at("o2pls_X"), ref.at("o2pls_Y"), true, 1000);
    core.Fit(1, 1, 1);
    // An independent copy of the fitted state, which the flips on core must not reach.
    const NCO2PLS before(core);

    core.FlipPredictiveModel({false}, {false});
    ExpectMatrixNear(core.mBt, before.mBt, 0, "Bt");
    ExpectMatrixNear(core.mT, before.mT, 0, "T");

    // With t and u both reversed the two sign changes cancel, so Bt keeps its value although the
    // rows of T and Q are negated.
    core.FlipPredictiveModel({true}, {true});
    EXPECT_NEAR(core.mBt[1][1], before.mBt[1][1], 1e-6 * std::fabs(before.mBt[1][1]));
    EXPECT_FLOAT_EQ(core.mT[1][3], -before.mT[1][3]);
    EXPECT_FLOAT_EQ(core.mQ[1][2], -before.mQ[1][2]);

    // Flips add up. T was negated by the previous call and now returns to its first sign, while U
    // stays negated, so exactly one of the two differs from before and Bt is reversed.
    core.FlipPredictiveModel({true}, {false});
    EXPECT_NEAR(core.mBt[1][1], -before.mBt[1][1], 1e-6 * std::fabs(before.mBt[1][1]));

    // The X-side flip covers the first four pairs of the list below and the Y-side flip the last
    // four. S and R belong to them, since they hold the coefficients of the orthogonal scores.
    core.FlipXSideModel({true});
    core.FlipYSideModel({true});
    for (const auto& [a, b] : {std::pair{&core.mTo, &before.mTo},
                               {&core.mWo, &before.mWo},
                               {&core.mPo, &before.mPo},
                               {&core.mS, &before.mS},
                               {&core.mUo, &before.mUo},
                               {&core.mCo, &before.mCo},
                               {&core.mQo, &before.mQo},
                               {&core.mR, &before.mR}})
        EXPECT_FLOAT_EQ((*a)[1][1], -(*b)[1][1]);

    // A set flag beyond the components names a row that does not exist.
    NCO2PLS other(before);
    // This model has one component of each kind, so the second flag would address row 2. The next
    // call shows that an unset first flag does not excuse a set one after it.
    EXPECT_THROW(other.FlipXSideModel({true, true}), PreconditionViolation);
    EXPECT_THROW(other.FlipYSideModel({false, true}), PreconditionViolation);
    EXPECT_THROW(other.FlipPredictiveModel({false, false, true}, {}), PreconditionViolation);
    EXPECT_THROW(other.FlipPredictiveModel({}, {false, true}), PreconditionViolation);
    // Unset flags beyond them negate nothing.
    NCO2PLS unset(before);
    unset.FlipXSideModel({false, false, false});
    ExpectMatrixNear(unset.mTo, before.mTo, 0, "To");
}

// Moves a fitted model between objects of different sizes by swap and assignment, and then uses
// the result to compute regression coefficients.
TEST(O2PLSCore, CopySwapAndCoefficients)
{
    const FMatrix X = PseudoRandom(9, 3, 21);
    FMatrix Y(9, 1, 0.0f);
    for (int i = 1; i <= 9; ++i)
        Y(i, 1, 2.0f * X[i][1] - X[i][3]);
    NCO2PLS a(X, Y, true, 200);
    a.Fit(1, 0, 0);
    // Differs from a in row count, column count, check setting and in not being fitted, so a
    // member left out of the swap would be noticed.
    NCO2PLS b(PseudoRandom(4, 2, 5), PseudoRandom(4, 1, 6), false, 10);
    b.swap(a);
    EXPECT_EQ(b.mT.SizeRows(), 1);
    EXPECT_EQ(a.mX.SizeRows(), 4);
    EXPECT_FALSE(a.mbCheckDimensionality);
    a = b;
    EXPECT_EQ(a.mX.SizeRows(), 9);
    EXPECT_FLOAT_EQ(a.mT[1][2], b.mT[1][2]);

    // Without orthogonal components X B is the fitted Y: t Bt q'.
    const FMatrix B = NCO2PLS::GetCoefficients(a.mW, a.mP, a.mWo, a.mPo, a.mBt, a.mS, a.mQ);
    ASSERT_EQ(B.SizeRows(), 3);
    ASSERT_EQ(B.SizeColumns(), 1);
    for (int i = 1; i <= 9; ++i) {
        long double xb = 0;
        for (int k = 1; k <= 3; ++k)
            xb += static_cast<long double>(X[i][k]) * B[k][1];
        EXPECT_NEAR(static_cast<double>(xb), a.mT[1][i] * a.mBt[1][1] * a.mQ[1][1], 1e-4);
    }
}

// The switch is static and shared by the whole process. It is turned off again at the end because
// a later test, or a repeat of this one, expects it off.
TEST(O2PLSCore, MissingValueSwitch)
{
    EXPECT_FALSE(NCO2PLS::GetShowMissingValueSupstitution());
    NCO2PLS::SetShowMissingValueSupstitution(true);
    EXPECT_TRUE(NCO2PLS::GetShowMissingValueSupstitution());
    NCO2PLS::SetShowMissingValueSupstitution(false);
}

TEST(PLSMissingValueEstimator, FillsMissingCellsFromSignificantComponents)
{
    const FMatrix& X = Ref().at("o2pls_X");
    const FMatrix& Y = Ref().at("o2pls_Y");
    // Without missing values nothing changes.
    FMatrix same(X), Ysame(Y);
    // The constructor does all the work and changes the matrices passed to it, so the temporary
    // can be dropped at once. Copies are used to keep the reference data intact.
    PLSMissingValueEstimator(same, Ysame, false, nullptr);
    ExpectMatrixNear(same, X, 0, "unchanged");

    // Blocks driven by one shared latent variable: the estimates lie near the truth.
    const FMatrix noise = PseudoRandom(20, 7, 81);
    FMatrix Xs(20, 5, 0.0f), Ys(20, 2, 0.0f);
    const float p[] = {1.0f, -2.0f, 0.5f, 1.5f, -1.0f};
    for (int i = 1; i <= 20; ++i) {
        // The latent score runs from -9.5 to 9.5 and is centred on zero.
        const float t = static_cast<float>(i) - 10.5f;
        for (int j = 1; j <= 5; ++j)
            Xs(i, j, t * p[j - 1] + 0.1f * noise[i][j]);
        Ys(i, 1, 0.5f * t + 0.1f * noise[i][6]);
        Ys(i, 2, -t + 0.1f * noise[i][7]);
    }
    // The estimator works on these copies while Xs and Ys keep the true values for the comparison.
    FMatrix A(Xs), B(Ys);
    const std::pair<int, int> cells[] = {{2, 1}, {5, 3}, {9, 5}, {12, 2}};
    for (const auto& [i, j] : cells)
        A(i, j, -99.0f);
    B(4, 2, -99.0f);
    PLSMissingValueEstimator(A, B, true, nullptr);
    EXPECT_EQ(A.GetNumMisVal(), 0);
    EXPECT_EQ(B.GetNumMisVal(), 0);
    for (int i = 1; i <= Xs.SizeRows(); ++i)
        for (int j = 1; j <= Xs.SizeColumns(); ++j)
            if (std::find(std::begin(cells), std::end(cells), std::pair{i, j}) == std::end(cells)) {
                // Cells that had a value must come back bit for bit; only the missing ones may be
                // written.
                EXPECT_EQ(A[i][j], Xs[i][j]);
            }
    // The allowance grows with the size of the value: a truth of -8.5, as cell (2, 1) has before
    // noise, allows 0.05 * 8.5 + 0.3 = 0.725.
    for (const auto& [i, j] : cells)
        EXPECT_NEAR(A[i][j], Xs[i][j], 0.05 * std::fabs(Xs[i][j]) + 0.3) << i << "," << j;
    // B's single missing cell: the protected row regression (a third of the
    // weight's squared length at least) shrinks its score towards 0.
    EXPECT_GT(B[4][2] * Ys[4][2], 0.0f);
    // Row 4 has t = -6.5, so the true value is near 6.5. The estimate must have its sign but a
    // smaller size.
    EXPECT_LT(std::fabs(B[4][2]), std::fabs(Ys[4][2]));
}

// When not even the first component is significant there is no model to estimate from, and the
// missing cells are filled with 0 instead of keeping their marker.
TEST(PLSMissingValueEstimator, NoSignificantComponentGivesZeros)
{
    // B unrelated to A: the first component is not significant.
    FMatrix A = PseudoRandom(20, 4, 71);
    FMatrix B = PseudoRandom(20, 1, 72);
    A(3, 2, -99.0f);
    A(7, 4, -99.0f);
    PLSMissingValueEstimator(A, B, false, nullptr);
    EXPECT_EQ(A.GetNumMisVal(), 0);
    EXPECT_EQ(A[3][2], 0.0f);
    EXPECT_EQ(A[7][4], 0.0f);
}

// A response column without any value has nothing to explain: the fill is the
// one the other columns give alone. The column must not enter the starting
// sums of squares as its missing marker, which with a total just above that
// marker would blow a small later component's share up to a significant one.
TEST(PLSMissingValueEstimator, AnEntirelyMissingResponseColumnChangesNothing)
{
    const int N = 20, K = 5;
    // The extra last column supplies the score of the second direction, the others the noise on X.
    const FMatrix noise = PseudoRandom(N, K + 1, 91);
    const float p1[] = {1.0f, -2.0f, 0.5f, 1.5f, -1.0f};
    const float p2[] = {0.5f, 1.0f, -1.5f, 1.0f, 2.0f};
    FMatrix X(N, K, 0.0f);
    FVector y(N, 0.0f);
    for (int i = 1; i <= N; ++i) {
        const float t1 = static_cast<float>(i) - 10.5f, t2 = 5.0f * noise[i][K + 1];
        for (int j = 1; j <= K; ++j)
            X(i, j, t1 * p1[j - 1] + t2 * p2[j - 1] + 0.01f * noise[i][j]);
        // The second direction carries a fraction of a percent of y.
        y(i, t1 + 0.12f * t2);
    }
    const std::pair<int, int> cells[] = {{2, 1}, {5, 3}, {9, 5}, {12, 2}, {17, 4}};
    // Counting the marker as a sum of squares would turn 99.5 into 99.5 - 99 = 0.5 and make each
    // share 199 times too large. The total of 120 is the less extreme case, leaving 21.
    for (const double ssb : {99.5, 120.0}) {
        SCOPED_TRACE(ssb);
        long double ss = 0;
        for (int i = 1; i <= N; ++i)
            ss += static_cast<long double>(y[i]) * y[i];
        // Scaling y by f multiplies its sum of squares by f squared, which brings the total to
        // ssb.
        const float f = static_cast<float>(std::sqrt(ssb / static_cast<double>(ss)));
        // B2 starts out entirely missing. The loop below fills its first column with the values of
        // B1, so the second column remains without any value.
        FMatrix A1(X), A2(X), B1(N, 1, 0.0f), B2(N, 2, -99.0f);
        for (int i = 1; i <= N; ++i) {
            B1(i, 1, f * y[i]);
            B2(i, 1, f * y[i]);
        }
        // Confirms the setup: the sum of squares of a column without values is reported as the
        // missing marker, not as 0.
        ASSERT_EQ(B2.GetColumnSS(2, 0.0L), NCMissing::kMisDouble);
        for (const auto& [i, j] : cells) {
            A1(i, j, -99.0f);
            A2(i, j, -99.0f);
        }
        PLSMissingValueEstimator(A1, B1, false, nullptr);
        PLSMissingValueEstimator(A2, B2, false, nullptr);
        EXPECT_EQ(A2.GetNumMisVal(), 0);
        for (const auto& [i, j] : cells) {
            // An estimate of 0 would mean that no component was found significant, and the two
            // fills would then agree without proving anything.
            EXPECT_NE(A1[i][j], 0.0f) << i << "," << j;
            // One response column or two take different iteration paths.
            EXPECT_NEAR(A2[i][j], A1[i][j], 1e-4 * std::max(1.0f, std::fabs(A1[i][j]))) << i << "," << j;
        }
    }
}
