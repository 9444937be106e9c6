#include "nc/mat/O2PLSPrediction.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "OplsTestUtil.h"
#include "nc/mat/O2PLS.h"
#include "nc/util/NCError.h"

using namespace opls_test;

namespace
{

// Fitted Y of a core for its own rows: sum_j to_j s_j' + T' Bt Q.
FMatrix FittedY(const NCO2PLS& core)
{
    const int N = core.mX.SizeRows();
    FMatrix Yhat(N, core.mY.SizeColumns(), 0.0f);
    for (int j = 1; j <= core.mTo.SizeRows(); ++j)
        Yhat.AddVprimV(core.mTo[j], core.mS[j], 1.0f);
    for (int i = 1; i <= core.mT.SizeRows(); ++i) {
        // u-hat_i = sum_k t_k Bt(k, i)
        FVector uhat(N, 0.0f);
        for (int r = 1; r <= N; ++r) {
            double s = 0;
            for (int k = 1; k <= core.mT.SizeRows(); ++k)
                s += static_cast<double>(core.mT[k][r]) * core.mBt[k][i];
            uhat(r, static_cast<float>(s));
        }
        Yhat.AddVprimV(uhat, core.mQ[i], 1.0f);
    }
    return Yhat;
}

NCO2PLS FittedOpls()
{
    NCO2PLS core(Ref().at("opls_X"), Ref().at("opls_Y"), true, 500);
    core.Fit(1, 2, 0);
    return core;
}
} // namespace

TEST(O2PLSPrediction, TrainingRowsReproduceOplsFit)
{
    const NCO2PLS core = FittedOpls();
    const FMatrix& X = core.mX;
    const NCO2PLSYPred pred(&X, &core, 0);
    ExpectMatrixNear(pred.GetTo(), core.mTo, 2e-3, "To");
    ExpectMatrixNear(pred.GetT(), core.mT, 2e-3, "T");
    ExpectMatrixNear(pred.GetPrediction(), FittedY(core), 2e-3, "prediction");
    FMatrix residual = DeflatedByRows(X, core.mTo, core.mPo);
    residual = DeflatedByRows(residual, core.mT, core.mP);
    ExpectMatrixNear(pred.GetResidual(), residual, 2e-3, "residual");
    ExpectMatrixNear(pred.GetYPred(1), pred.GetPrediction(), 1e-4, "GetYPred(A)");
}

TEST(O2PLSPrediction, BothDirectionsWithoutOrthogonalPredictingSide)
{
    const auto& ref = Ref();
    NCO2PLS core(ref.at("o2pls_X"), ref.at("o2pls_Y"), true, 1000);
    core.Fit(1, 0, 1);
    const NCO2PLSYPred ypred(&core.mX, &core, 0);
    EXPECT_EQ(ypred.GetTo().SizeRows(), 0);
    ExpectMatrixNear(ypred.GetT(), core.mT, 1e-3, "T");
    ExpectMatrixNear(ypred.GetPrediction(), FittedY(core), 1e-3, "Y from X");

    // X from Y: u scores of the Y rows once their orthogonal part is removed.
    NCO2PLS plain(ref.at("o2pls_X"), ref.at("o2pls_Y"), true, 1000);
    plain.Fit(1, 0, 0);
    const NCO2PLSXPred xpred(&plain.mY, &plain, 0);
    ExpectMatrixNear(xpred.GetT(), plain.mU, 1e-3, "U");
    EXPECT_EQ(xpred.GetPrediction().SizeColumns(), plain.mX.SizeColumns());
    for (int r = 1; r <= plain.mX.SizeRows(); ++r)
        EXPECT_NEAR(xpred.GetPrediction()[r][2], plain.mU[1][r] * plain.mBu[1][1] * plain.mP[1][2], 1e-3);
}

TEST(O2PLSPrediction, MissingRowsPropagate)
{
    const NCO2PLS core = FittedOpls();
    FMatrix newX = core.mX.GetRowSubMatrix(1, 4);
    newX.SetRow(2, -99.0f);
    newX(3, 2, -99.0f);
    const NCO2PLSYPred pred(&newX, &core, 0);
    EXPECT_EQ(pred.GetT()[1][2], -99.0f);
    EXPECT_EQ(pred.GetTo()[1][2], -99.0f);
    EXPECT_EQ(pred.GetPrediction()[2][1], -99.0f);
    EXPECT_EQ(pred.GetResidual()[2].GetNumMisVal(), newX.SizeColumns());
    EXPECT_NE(pred.GetT()[1][3], -99.0f);
    EXPECT_NE(pred.GetPrediction()[3][1], -99.0f);
    EXPECT_EQ(pred.GetResidual()[3][2], -99.0f);
}

TEST(O2PLSPrediction, ChunksConcatenateAndObservationsAreRemoved)
{
    const NCO2PLS core = FittedOpls();
    const FMatrix& X = core.mX;
    const int N = X.SizeRows();
    const NCO2PLSYPred whole(&X, &core, 0);
    const FMatrix head = X.GetRowSubMatrix(1, 5);
    const FMatrix tail = X.GetRowSubMatrix(6, N);
    NCO2PLSYPred first(&head, &core, 0);
    const NCO2PLSYPred second(&tail, &core, 0);
    EXPECT_FALSE(first.CanConcat(first));
    ASSERT_TRUE(first.CanConcat(second));
    first.Concat(second);
    ExpectMatrixNear(first.GetPrediction(), whole.GetPrediction(), 1e-5, "prediction");
    ExpectMatrixNear(first.GetT(), whole.GetT(), 1e-5, "T");
    ExpectMatrixNear(first.GetTo(), whole.GetTo(), 1e-5, "To");
    ExpectMatrixNear(first.GetResidual(), whole.GetResidual(), 1e-5, "residual");

    NCO2PLS plain(X, core.mY, true, 200);
    plain.Fit(1, 0, 0);
    const NCO2PLSYPred other(&tail, &plain, 0);
    EXPECT_FALSE(first.CanConcat(other)); // different orthogonal counts

    first.RemoveObservations(NCIntegralVector<int, -99>{2, 6});
    ASSERT_EQ(first.GetPrediction().SizeRows(), N - 2);
    ASSERT_EQ(first.GetT().SizeColumns(), N - 2);
    ASSERT_EQ(first.GetTo().SizeColumns(), N - 2);
    EXPECT_FLOAT_EQ(first.GetPrediction()[2][1], whole.GetPrediction()[3][1]);
    EXPECT_FLOAT_EQ(first.GetT()[1][5], whole.GetT()[1][7]);
    EXPECT_FLOAT_EQ(first.GetResidual()[5][1], whole.GetResidual()[7][1]);

    // Positions beyond the rows are passed over; the others are removed.
    const int n = N - 2;
    const FMatrix before = first.GetPrediction(), beforeT = first.GetT();
    first.RemoveObservations(NCIntegralVector<int, -99>{n + 1});
    ExpectMatrixNear(first.GetPrediction(), before, 0, "prediction after removing nothing");
    ExpectMatrixNear(first.GetT(), beforeT, 0, "T after removing nothing");
    ASSERT_EQ(first.GetResidual().SizeRows(), n);
    ASSERT_EQ(first.GetTo().SizeColumns(), n);
    first.RemoveObservations(NCIntegralVector<int, -99>{1, n + 5});
    ASSERT_EQ(first.GetPrediction().SizeRows(), n - 1);
    ASSERT_EQ(first.GetResidual().SizeRows(), n - 1);
    ASSERT_EQ(first.GetT().SizeColumns(), n - 1);
    ASSERT_EQ(first.GetTo().SizeColumns(), n - 1);
    EXPECT_FLOAT_EQ(first.GetPrediction()[1][1], before[2][1]);
    EXPECT_FLOAT_EQ(first.GetT()[1][n - 1], beforeT[1][n]);
}

TEST(O2PLSPrediction, LateOrthogonalComponents)
{
    const NCO2PLS core = FittedOpls();
    const FMatrix& X = core.mX;
    const int L = core.mY.SizeColumns();
    // Late components with cross-loadings that are not near zero are refused.
    const FMatrix bigS(core.mS.SizeRows(), L, 0.5f);
    EXPECT_THROW(NCO2PLSYPred(X, core.mP, core.mW, core.mQ, core.mWo, core.mPo, bigS, core.mBt, L, 1), NCInternalError);

    // With zero cross-loadings: orthogonal scores after the predictive ones,
    // no orthogonal term in the prediction, and the residual is complete.
    const FMatrix zeroS(core.mS.SizeRows(), L, 0.0f);
    for (int late : {2, 5}) {
        const NCO2PLSYPred pred(X, core.mP, core.mW, core.mQ, core.mWo, core.mPo, zeroS, core.mBt, L, late);
        EXPECT_EQ(pred.GetLateOrthogonal(), late);
        ASSERT_EQ(pred.GetTo().SizeRows(), 2);
        FMatrix data(X);
        FMatrix T, To;
        for (int i = 1; i <= core.mW.SizeRows(); ++i) {
            const FVector t = data.RegressRows(core.mW[i]);
            data.AddVprimV(t, core.mP[i], -1.0f);
            T.InsertRow(i, t);
        }
        for (int j = 1; j <= 2; ++j) {
            const FVector to = data.RegressRows(core.mWo[j]);
            data.AddVprimV(to, core.mPo[j], -1.0f);
            To.InsertRow(j, to);
        }
        ExpectMatrixNear(pred.GetT(), T, 1e-4, "T");
        ExpectMatrixNear(pred.GetTo(), To, 1e-4, "To");
        ExpectMatrixNear(pred.GetResidual(), data, 1e-4, "residual");
        FMatrix Yhat(X.SizeRows(), L, 0.0f);
        for (int r = 1; r <= X.SizeRows(); ++r)
            Yhat(r, 1, T[1][r] * core.mBt[1][1] * core.mQ[1][1]);
        ExpectMatrixNear(pred.GetPrediction(), Yhat, 1e-4, "prediction");
    }
}

namespace
{
// New rows near the model's own: each row of M plus a little noise, some
// cells missing, and the last row without any value.
FMatrix NewRows(const FMatrix& M, unsigned seed)
{
    const FMatrix noise = PseudoRandom(M.SizeRows(), M.SizeColumns(), seed);
    FMatrix R(M.SizeRows(), M.SizeColumns(), 0.0f);
    for (int i = 1; i <= M.SizeRows(); ++i)
        for (int j = 1; j <= M.SizeColumns(); ++j) {
            const bool bMissing = i == M.SizeRows() || (i % 4 == 1 && j % 3 == 2);
            R(i, j, bMissing ? -99.0f : M[i][j] + 0.1f * noise[i][j]);
        }
    return R;
}

// prediction = sum over the orthogonal components of to_j s_j' (rank-one
// updates of a zero matrix) + (T'B)Q, both products by the containers.
FMatrix ProductPrediction(const NCO2PLSPred& p, const FMatrix& S, const FMatrix& B, const FMatrix& Q, int L)
{
    FMatrix E(p.GetPrediction().SizeRows(), L, 0.0f);
    for (int j = 1; j <= p.GetTo().SizeRows(); ++j)
        E.AddVprimV(p.GetTo()[j], S[j], 1.0f);
    E += p.GetT().MatrixMultiply(B, true, false, true).MatrixMultiply(Q, false, false, true);
    return E;
}

// The prediction of the first n components: to_j s_j' while the rows of S
// have a sum of squares, then (T'B) transposed, and row i of it times q_i'
// for i = 1..n, all rank-one updates.
FMatrix FirstComponents(const NCO2PLSPred& p, const FMatrix& S, const FMatrix& B, const FMatrix& Q, int L, int n)
{
    FMatrix E(p.GetPrediction().SizeRows(), L, 0.0f);
    for (int j = 1; j <= std::min(S.SizeRows(), p.GetTo().SizeRows()); ++j) {
        if (S[j].Size() == 0 || (S[j].GetNumMisVal() < S[j].Size() && S[j].GetSS() == 0.0L))
            break;
        E.AddVprimV(p.GetTo()[j], S[j], 1.0f);
    }
    FMatrix TB = p.GetT().MatrixMultiply(B, true, false, true);
    TB.Transpose();
    for (int i = 1; i <= n; ++i)
        E.AddVprimV(TB[i], Q[i], 1.0f);
    return E;
}

void ExpectSameBits(const FMatrix& actual, const FMatrix& expected, const char* szWhat)
{
    ASSERT_EQ(actual.SizeRows(), expected.SizeRows()) << szWhat;
    ASSERT_EQ(actual.SizeColumns(), expected.SizeColumns()) << szWhat;
    EXPECT_EQ(actual.GetNumMisVal(), expected.GetNumMisVal()) << szWhat;
    for (int i = 1; i <= expected.SizeRows(); ++i)
        for (int j = 1; j <= expected.SizeColumns(); ++j)
            EXPECT_EQ(actual[i][j], expected[i][j]) << szWhat << " (" << i << ", " << j << ")";
}
} // namespace

// Both directions of a model with three predictive and orthogonal components
// on both sides predict (T'B)Q by the containers' products added to the
// orthogonal part, and GetYPred(n) adds the first n rows of (T'B)' times
// q_i' one rank-one update at a time: bit for bit, rows with missing values
// and a row without any value included.
TEST(O2PLSPrediction, PredictionsAreTheContainersProductsOfScoresRelationAndLoadings)
{
    const auto& ref = Ref();
    NCO2PLS core(ref.at("o2pls_X"), ref.at("o2pls_Y"), true, 1000);
    core.Fit(3, 2, 1);
    const int K = core.NumColumnsX(), M = core.NumColumnsY();
    // Rows with missing values, and the complete training rows.
    for (const bool bMissing : {true, false}) {
        SCOPED_TRACE(bMissing ? "rows with missing values" : "complete rows");
        const FMatrix Xnew = bMissing ? NewRows(core.mX, 7) : core.mX, Ynew = bMissing ? NewRows(core.mY, 8) : core.mY;
        const NCO2PLSYPred y(&Xnew, &core, 0);
        const NCO2PLSXPred x(&Ynew, &core, 0);
        ASSERT_EQ(y.GetT().SizeRows(), 3);
        ASSERT_EQ(y.GetTo().SizeRows(), 2);
        ASSERT_EQ(x.GetTo().SizeRows(), 1);
        ExpectSameBits(y.GetPrediction(), ProductPrediction(y, core.mS, core.mBt, core.mQ, M), "Y from X");
        ExpectSameBits(x.GetPrediction(), ProductPrediction(x, core.mR, core.mBu, core.mP, K), "X from Y");
        EXPECT_EQ(y.GetPrediction().GetNumMisVal(), bMissing ? M : 0); // the row without values
        for (int n = 1; n <= 3; ++n)
            ExpectSameBits(y.GetYPred(n), FirstComponents(y, core.mS, core.mBt, core.mQ, M, n), "first components");
    }
}

TEST(O2PLSPrediction, NoRowsGiveEmptyResults)
{
    const auto& ref = Ref();
    NCO2PLS core(ref.at("o2pls_X"), ref.at("o2pls_Y"), true, 1000);
    core.Fit(2, 1, 1);
    const FMatrix noX(0, core.mX.SizeColumns(), 0.0f), noY(0, core.mY.SizeColumns(), 0.0f);
    const NCO2PLSYPred y(&noX, &core, 0);
    EXPECT_EQ(y.GetPrediction().SizeRows(), 0);
    EXPECT_EQ(y.GetPrediction().SizeColumns(), core.mY.SizeColumns());
    EXPECT_EQ(y.GetResidual().SizeRows(), 0);
    EXPECT_EQ(y.GetT().SizeRows(), 2);
    EXPECT_EQ(y.GetT().SizeColumns(), 0);
    EXPECT_EQ(y.GetYPred(2).SizeRows(), 0);
    const NCO2PLSXPred x(&noY, &core, 0);
    EXPECT_EQ(x.GetPrediction().SizeRows(), 0);
    EXPECT_EQ(x.GetPrediction().SizeColumns(), core.mX.SizeColumns());
}
