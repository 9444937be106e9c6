/*
 * Fits OPLS models to reference data and checks them against stored results, then feeds the fitted
 * models to the prediction class. The first NextComponent call gives a purely predictive model,
 * and each later call adds one orthogonal component and a refitted predictive part, so the W, P
 * and C lists are one entry longer than mTo has rows. NCOPLSPred follows the same sequence: its
 * constructor yields the prediction without orthogonal components and each CalcNextComponent adds
 * one. Components are stored as rows, indices start at 1, and -99 marks a missing value.
 */
#include "nc/mat/opls.h"

#include <gtest/gtest.h>

#include "OplsTestUtil.h"
#include "nc/mat/OPLSPrediction.h"
#include "nc/util/NCError.h"
#include "utl/Precondition.h"

using namespace opls_test;

namespace
{

// Y with two columns of which the second is almost twice the first.
FMatrix NearlyCollinearY(const FMatrix& y)
{
    // The second column is 2y plus noise of at most 0.001 in size, for example y = 0.5 with noise
    // 0.4 gives 1.0004. The columns are therefore not exactly proportional, yet practically all of
    // their variation lies in one direction, which is what the automatic choice of one predictive
    // component relies on.
    FMatrix Y(y.SizeRows(), 2, 0.0f);
    const FMatrix noise = PseudoRandom(y.SizeRows(), 1, 99);
    for (int i = 1; i <= y.SizeRows(); ++i) {
        Y(i, 1, y[i][1]);
        Y(i, 2, 2.0f * y[i][1] + 1e-3f * noise[i][1]);
    }
    return Y;
}
} // namespace

TEST(OPLSCore, SingleResponseMatchesTryggWold)
{
    const auto& ref = Ref();
    const FMatrix& X = ref.at("opls_X");
    const FMatrix& Y = ref.at("opls_Y");
    NCOPLS core(&X, &Y, -1, 200);
    // One call leaves one predictive model and no orthogonal row. Two more calls give three models
    // and two orthogonal rows, the relation the assertions below depend on.
    core.NextComponent(nullptr);
    EXPECT_EQ(core.mWMatrices.size(), 1u);
    EXPECT_EQ(core.mTo.SizeRows(), 0);
    core.NextComponent(nullptr);
    core.NextComponent(nullptr);
    EXPECT_EQ(core.miPasses, 1);         // complete data: one pass
    EXPECT_EQ(core.miNumPredictive, -1); // a single response leaves the count alone
    ASSERT_EQ(core.mWMatrices.size(), 3u);
    ASSERT_EQ(core.mPMatrices.size(), 3u);
    ASSERT_EQ(core.mCMatrices.size(), 3u);
    ASSERT_EQ(core.mTo.SizeRows(), 2);
    ASSERT_EQ(core.mUo.SizeRows(), 2);

    const double ssx = X.GetSS();
    for (int k = 1; k <= 2; ++k) {
        // The sign of a component is arbitrary, but it must be the same for its scores, weights
        // and loadings. The sign found for To is therefore required of Wo and Po as well; a
        // mismatch would turn the product of score and loading into its negative.
        const int s = ExpectRowUpToSign(core.mTo, ref.at("opls_To"), k, 2e-4, "To");
        EXPECT_EQ(ExpectRowUpToSign(core.mWo, ref.at("opls_Wo"), k, 2e-4, "Wo"), s);
        EXPECT_EQ(ExpectRowUpToSign(core.mPo, ref.at("opls_Po"), k, 2e-4, "Po"), s);
        EXPECT_NEAR(OuterSS(core.mTo[k], core.mPo[k]) / ssx, ref.at("opls_R2X_orth")[1][k], 1e-5);
    }
    // Only the last list entry belongs to the model with both orthogonal components removed, so
    // back() is what the reference is compared with. Earlier entries describe the models with
    // fewer orthogonal components.
    ExpectRowUpToSign(core.mT, ref.at("opls_T"), 1, 2e-4, "T");
    ExpectRowUpToSign(core.mWMatrices.back(), ref.at("opls_W"), 1, 2e-4, "W");
    ExpectRowUpToSign(core.mPMatrices.back(), ref.at("opls_P"), 1, 2e-4, "P");
    // The explained share is the sum of squares of t p', which equals (t't)(p'p), divided by that
    // of the uncorrected X. The same is done for Y with the C row in place of the P row.
    EXPECT_NEAR(OuterSS(core.mT[1], core.mPMatrices.back()[1]) / ssx, ref.at("opls_R2X_pred")[1][1], 1e-5);
    EXPECT_NEAR(OuterSS(core.mT[1], core.mCMatrices.back()[1]) / Y.GetSS(), ref.at("opls_R2Y_pred")[1][1], 1e-5);

    // The corrected X is X without its orthogonal parts.
    ExpectMatrixNear(core.mX, DeflatedByRows(X, core.mTo, core.mPo), 1e-3, "corrected X");
}

TEST(OPLSCore, PredictiveCountCapAndAutomaticChoice)
{
    const FMatrix X = PseudoRandom(8, 5, 3);
    const FMatrix Y3 = PseudoRandom(8, 3, 4);
    // Five predictive components are requested, but Y has three columns, so the count is cut to 3
    // in the constructor. X with 8 rows and 5 columns would not have forced a lower number.
    NCOPLS capped(&X, &Y3, 5, 100);
    EXPECT_EQ(capped.miNumPredictive, 3);
    capped.NextComponent(nullptr);
    EXPECT_EQ(capped.mWMatrices[0].SizeRows(), 3);

    const FMatrix& Xr = Ref().at("opls_X");
    const FMatrix Y2 = NearlyCollinearY(Ref().at("opls_Y"));
    // A count of 0 asks the model to choose. The choice is read after the first component, and the
    // second call must keep it, so both weight matrices have one row.
    NCOPLS automatic(&Xr, &Y2, 0, 200);
    automatic.NextComponent(nullptr);
    EXPECT_EQ(automatic.miNumPredictive, 1);
    EXPECT_EQ(automatic.mWMatrices[0].SizeRows(), 1);
    automatic.NextComponent(nullptr);
    EXPECT_EQ(automatic.mWMatrices[1].SizeRows(), 1);
}

TEST(OPLSCore, RebuiltFromStoredResultsMatches)
{
    const FMatrix& X = Ref().at("opls_X");
    const FMatrix& Y = Ref().at("opls_Y");
    NCOPLS core(&X, &Y, -1, 200);
    for (int i = 0; i < 3; ++i)
        core.NextComponent(nullptr);
    // Only weights and loadings are handed over. Scores, weight scores, corrected X and residuals
    // have to be recomputed from X and Y, hence a tolerance of 1e-4 instead of equality.
    NCOPLS rebuilt(&X, &Y, &core.mWMatrices, &core.mPMatrices, &core.mCMatrices, &core.mWo, &core.mPo, &core.mCo, -1,
                   200);
    ExpectMatrixNear(rebuilt.mTo, core.mTo, 1e-4, "To");
    ExpectMatrixNear(rebuilt.mT, core.mT, 1e-4, "T");
    ExpectMatrixNear(rebuilt.mWScores, core.mWScores, 1e-4, "weight scores");
    ExpectMatrixNear(rebuilt.mX, core.mX, 1e-4, "corrected X");
    ExpectMatrixNear(rebuilt.GetYResiduals(), core.GetYResiduals(), 1e-4, "Y residuals");
    // The rebuilt model reports the actual count of 1 although -1 was passed, whereas the fitted
    // single-response model keeps its -1.
    EXPECT_EQ(rebuilt.miNumPredictive, 1);

    // Stored matrices that do not belong to one model: the first of the
    // five conditions that fails is reported by its text.
    const auto shorter = [](const FloatMatrixVector& v) { return FloatMatrixVector(v.begin(), v.end() - 1); };
    // The matrix is taken by value, so the row is removed from a copy and core stays intact for
    // the remaining cases.
    const auto fewerRows = [](FMatrix m) {
        m.RemoveRows(m.SizeRows(), 1);
        return m;
    };
    const FloatMatrixVector& W = core.mWMatrices;
    const FloatMatrixVector& P = core.mPMatrices;
    const FloatMatrixVector& C = core.mCMatrices;
    const FloatMatrixVector shortW = shorter(W), shortP = shorter(P), shortC = shorter(C);
    const FMatrix shortCo = fewerRows(core.mCo), shortWo = fewerRows(core.mWo);
    struct Case
    {
        const FloatMatrixVector *pW, *pP, *pC;
        const FMatrix *pWo, *pCo;
        const char* condition;
    };
    // The full model has three list entries and two orthogonal rows. Shortening all three lists to
    // 2 keeps them equal to each other but breaks 2 + 1 == 2. The second case breaks several
    // conditions at once and must still report the first one, which fixes the order of the checks.
    const Case cases[] = {
        {&shortW, &P, &C, &core.mWo, &core.mCo, "mWMatrices.size() == mPMatrices.size()"},
        {&shortW, &P, &C, &shortWo, &shortCo, "mWMatrices.size() == mPMatrices.size()"},
        {&W, &P, &shortC, &core.mWo, &core.mCo, "mPMatrices.size() == mCMatrices.size()"},
        {&shortW, &shortP, &shortC, &core.mWo, &core.mCo,
         "static_cast<size_t>(mPo.SizeRows() + 1) == mPMatrices.size()"},
        {&W, &P, &C, &core.mWo, &shortCo, "mCo.SizeRows() == mPo.SizeRows()"},
        {&W, &P, &C, &shortWo, &core.mCo, "mWo.SizeRows() == mCo.SizeRows()"},
    };
    for (const Case& c : cases) {
        try {
            NCOPLS(&X, &Y, c.pW, c.pP, c.pC, c.pWo, &core.mPo, c.pCo, -1, 200);
            ADD_FAILURE() << c.condition;
        } catch (const NCInternalError& e) {
            // The message carries the condition as source text, so rewording a condition in the
            // constructor, or even renaming a member in it, changes the expected string.
            EXPECT_EQ(e.GetInvariantText(), std::string("Internal error in NCOPLS::NCOPLS.\n") + c.condition);
        }
    }
}

TEST(OPLSCore, NegationKeepsResiduals)
{
    const FMatrix& X = Ref().at("opls_X");
    const FMatrix& Y = Ref().at("opls_Y");
    NCOPLS core(&X, &Y, -1, 200);
    core.NextComponent(nullptr);
    core.NextComponent(nullptr);
    // The residuals are copied before the negations, to be compared with those computed
    // afterwards.
    const FMatrix yRes = core.GetYResiduals();
    const FMatrix xRes = core.GetXResiduals();
    const float t1 = core.mT[1][1];
    const float to1 = core.mTo[1][1];
    // A negation has to flip scores and loadings together, since (-t)(-p)' = tp'. Flipping only
    // one of them would add the component to the residual instead of subtracting it.
    core.NegatePredictiveComp(1);
    core.NegateOComp(1);
    // Without these two checks a negation that did nothing would pass, because unchanged residuals
    // are exactly what is expected below.
    EXPECT_FLOAT_EQ(core.mT[1][1], -t1);
    EXPECT_FLOAT_EQ(core.mTo[1][1], -to1);
    ExpectMatrixNear(core.GetYResiduals(), yRes, 1e-5, "Y residuals");
    ExpectMatrixNear(core.GetXResiduals(), xRes, 1e-5, "X residuals");
}

// Before the first component there is nothing to deflate or negate: the
// residuals are the data and a negation changes nothing. After it, a
// component beyond the predictive ones names a row that does not exist.
TEST(OPLSCore, NegationAndResidualsBeforeAndBeyondTheComponents)
{
    const FMatrix& X = Ref().at("opls_X");
    const FMatrix& Y = Ref().at("opls_Y");
    NCOPLS fresh(&X, &Y, -1, 200);
    ExpectMatrixNear(fresh.GetXResiduals(), X, 0, "X residuals before a component");
    ExpectMatrixNear(fresh.GetYResiduals(), Y, 0, "Y residuals before a component");
    EXPECT_NO_THROW(fresh.NegatePredictiveComp(1));
    EXPECT_TRUE(fresh.mWMatrices.empty());
    EXPECT_EQ(fresh.mT.SizeRows(), 0);

    NCOPLS core(&X, &Y, -1, 200);
    core.NextComponent(nullptr);
    // The valid component numbers are 1 to a, so both a + 1 and 0 are refused.
    const int a = core.mWMatrices.back().SizeRows();
    ASSERT_GE(a, 1);
    const FMatrix T = core.mT;
    EXPECT_THROW(core.NegatePredictiveComp(a + 1), PreconditionViolation);
    EXPECT_THROW(core.NegatePredictiveComp(0), PreconditionViolation);
    // The refusal must come before any row is touched, which the exact comparison with the earlier
    // copy shows.
    ExpectMatrixNear(core.mT, T, 0, "scores after a refused negation");
}

TEST(OPLSCore, MissingValuesStayMissingAndPassesAreBounded)
{
    FMatrix X = Ref().at("opls_X");
    const FMatrix Y2 = NearlyCollinearY(Ref().at("opls_Y"));
    X(2, 3, -99.0f);
    X(5, 1, -99.0f);
    // The last argument limits the number of passes. With holes in X one pass need not suffice, as
    // it does for complete data, so the test accepts 1 to 4 rather than a fixed number.
    NCOPLS core(&X, &Y2, 1, 4);
    EXPECT_EQ(core.mXMissing.size(), 2u);
    core.NextComponent(nullptr);
    core.NextComponent(nullptr);
    EXPECT_GE(core.miPasses, 1);
    EXPECT_LE(core.miPasses, 4);
    // Both holes must carry the marker again after two deflations; a number left there would count
    // as an observed value.
    EXPECT_EQ(core.mX[2][3], -99.0f);
    EXPECT_EQ(core.mX[5][1], -99.0f);
    EXPECT_EQ(core.mX.GetNumMisVal(), 2);
    EXPECT_EQ(core.mY.GetNumMisVal(), 0);
    // A row with a hole still has observed values, so it gets a real score in both the predictive
    // and the orthogonal component.
    for (int i = 1; i <= X.SizeRows(); ++i) {
        EXPECT_NE(core.mT[1][i], -99.0f);
        EXPECT_NE(core.mTo[1][i], -99.0f);
    }
}

TEST(OPLSCore, FillMatrixKeepsCounts)
{
    FMatrix M = PseudoRandom(3, 3, 5);
    M(1, 2, -99.0f);
    M(3, 3, -99.0f);
    NCOPLS::CellSet cells;
    NCOPLS::FindMissingValue(M, cells);
    // Cells are pairs of row and column, both counted from 1.
    EXPECT_EQ(cells, (NCOPLS::CellSet{{1, 2}, {3, 3}}));
    NCOPLS::FillMatrix(M, cells, 0.0f);
    // The matrix, column and row counts of missing values must follow the fill in both directions:
    // 2 cells, then 0, then 2 again, of which one is in row 1.
    EXPECT_EQ(M.GetNumMisVal(), 0);
    EXPECT_EQ(M.GetNumColMisVal(3), 0);
    NCOPLS::FillMatrix(M, cells, -99.0f);
    EXPECT_EQ(M.GetNumMisVal(), 2);
    EXPECT_EQ(M[1].GetNumMisVal(), 1);
}

// ---- prediction ----------------------------------------------------------------------------

TEST(OPLSPrediction, TrainingRowsReproduceTheFit)
{
    const FMatrix& X = Ref().at("opls_X");
    const FMatrix& Y = Ref().at("opls_Y");
    NCOPLS core(&X, &Y, -1, 200);
    core.NextComponent(nullptr);
    // mT is replaced as orthogonal components are added, so the scores of the purely predictive
    // model are copied now.
    const FMatrix T0 = core.mT;
    core.NextComponent(nullptr);
    core.NextComponent(nullptr);

    // Although core already has two orthogonal components, the prediction starts with none and
    // must match the scores saved in T0.
    NCOPLSPred pred(&X, &core);
    EXPECT_EQ(pred.mTo.SizeRows(), 0);
    ExpectMatrixNear(pred.mT, T0, 1e-3, "T without orthogonal components");
    pred.CalcNextComponent();
    pred.CalcNextComponent();
    ASSERT_EQ(pred.mTo.SizeRows(), 2);
    ASSERT_EQ(pred.mT.SizeRows(), 1);
    ExpectMatrixNear(pred.mTo, core.mTo, 1e-3, "To");
    ExpectMatrixNear(pred.mT, core.mT, 1e-3, "T");
    ExpectMatrixNear(pred.mCorrectedX, core.mX, 1e-3, "corrected X");
    // Fitted Y = Y minus the model's Y residuals.
    const FMatrix fitted = Y - core.GetYResiduals();
    ExpectMatrixNear(pred.mPredictedY, fitted, 1e-3, "predicted Y");
}

TEST(OPLSPrediction, MissingValuesInNewRows)
{
    const FMatrix& X = Ref().at("opls_X");
    const FMatrix& Y = Ref().at("opls_Y");
    NCOPLS core(&X, &Y, -1, 200);
    core.NextComponent(nullptr);
    core.NextComponent(nullptr);

    // The three rows cover three situations: row 1 is complete, row 2 is entirely missing and row
    // 3 lacks one value. Only row 2 may end up without a prediction.
    FMatrix newX = X.GetRowSubMatrix(1, 3);
    newX.SetRow(2, -99.0f);
    newX(3, 4, -99.0f);
    NCOPLSPred pred(&newX, &core);
    pred.CalcNextComponent();
    // Scores are indexed by component and then observation, while predicted Y is indexed by
    // observation and then response. Both [1][2] here and [2][1] below therefore refer to the
    // empty row 2.
    EXPECT_EQ(pred.mT[1][2], -99.0f);
    EXPECT_EQ(pred.mTo[1][2], -99.0f);
    EXPECT_EQ(pred.mPredictedY[2][1], -99.0f);
    EXPECT_EQ(pred.mCorrectedX[2].GetNumMisVal(), X.SizeColumns());
    EXPECT_NE(pred.mT[1][3], -99.0f);
    EXPECT_NE(pred.mPredictedY[3][1], -99.0f);
    EXPECT_NE(pred.mT[1][1], -99.0f);
}

TEST(OPLSPrediction, ModelWithoutOrthogonalComponents)
{
    const FMatrix& X = Ref().at("opls_X");
    const FMatrix& Y = Ref().at("opls_Y");
    NCOPLS core(&X, &Y, -1, 200);
    core.NextComponent(nullptr);
    // No step is taken, since the constructor alone completes a model without orthogonal
    // components.
    NCOPLSPred pred(&X, &core.mWMatrices, &core.mPMatrices, &core.mCMatrices, &core.mWo, &core.mPo, &core.mCo);
    ExpectMatrixNear(pred.mT, core.mT, 1e-3, "T");
    ExpectMatrixNear(pred.mPredictedY, Y - core.GetYResiduals(), 1e-3, "predicted Y");
    EXPECT_EQ(pred.mTo.SizeRows(), 0);
}

// The model's lists come from its stored matrices: lists that are empty or of
// different lengths are refused at construction, and a step for which the
// lists hold no model is refused before it is taken.
TEST(OPLSPrediction, InconsistentModelListsAreRefused)
{
    const FMatrix& X = Ref().at("opls_X");
    const FMatrix& Y = Ref().at("opls_Y");
    NCOPLS core(&X, &Y, 1, 200);
    core.NextComponent(nullptr);
    core.NextComponent(nullptr);
    core.NextComponent(nullptr);
    ASSERT_EQ(core.mWMatrices.size(), 3u);
    ASSERT_EQ(core.mWo.SizeRows(), 2);
    const auto shorter = [](std::vector<FMatrix> v) {
        v.pop_back();
        return v;
    };
    const std::vector<FMatrix> none;
    const std::vector<FMatrix>& W = core.mWMatrices;
    const std::vector<FMatrix>& P = core.mPMatrices;
    const std::vector<FMatrix>& C = core.mCMatrices;
    const std::vector<FMatrix> W2 = shorter(W), P2 = shorter(P), C2 = shorter(C);
    struct Case
    {
        const char* szWhat;
        const std::vector<FMatrix>*pW, *pP, *pC;
    } cases[] = {
        {"empty lists", &none, &none, &none},        {"weights only empty", &none, &P, &C},
        {"one Y-loading matrix fewer", &W, &P, &C2}, {"one loading matrix fewer", &W, &P2, &C},
        {"one weight matrix fewer", &W2, &P, &C},
    };
    // The first case has lists of equal length, so comparing lengths would not catch it; emptiness
    // needs a check of its own.
    for (const Case& c : cases)
        EXPECT_THROW(NCOPLSPred(&X, c.pW, c.pP, c.pC, &core.mWo, &core.mPo, &core.mCo), PreconditionViolation)
            << c.szWhat;

    // Lists of two models (none and one orthogonal component) with two
    // orthogonal weight rows: the second step has no model to finish with.
    NCOPLSPred pred(&X, &W2, &P2, &C2, &core.mWo, &core.mPo, &core.mCo);
    // After k steps the prediction needs list entry k + 1. Two entries cover zero and one
    // orthogonal component, so this step uses the second and the next one would need a third, even
    // though mWo still has a row for it.
    pred.CalcNextComponent();
    EXPECT_EQ(pred.mTo.SizeRows(), 1);
    EXPECT_THROW(pred.CalcNextComponent(), PreconditionViolation);
    // The row count is still 1, so the refused step appended no orthogonal score.
    EXPECT_EQ(pred.mTo.SizeRows(), 1);
}
