#include "nc/mat/O2PLSPrediction.h"

#include <algorithm>
#include <memory>

#include "nc/mat/MatNumericsDetail.h"
#include "nc/mat/O2PLS.h"
#include "nc/mat/O2PLSDetail.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "utl/Precondition.h"

namespace
{
using FMatrix = NCDataMatrix<float>;
using FVector = NCDataVector<float>;
using NCMissing::kMis;
using NCMissing::kMisInt;
using namespace NCO2PLSDetail;

// Sum of squares of the present values of row j; -1 when the row holds no value.
long double RowSS(const FMatrix& M, int j)
{
    const FVector& r = M[j];
    if (r.Size() == 0)
        return -1.0L;
    return r.GetSS();
}

// (T'B)' (A x N) for the scores T (A x N) and the inner relation B (A x A),
// with the bits of the containers' product T'B (MatrixMultiply with T
// transposed, missing values allowed): element (j, r) is the double sum, in
// component order, of the float products t_kr b_kj over the k where both are
// present, stored as a float (never -99); -99 where no term is present.
// Formed here on the calling thread: the product's kernel would open a
// thread team for a few sums per row.
FMatrix RelationOfScores(const FMatrix& T, const FMatrix& B)
{
    const int A = T.SizeRows(), N = T.SizeColumns(), n = B.SizeColumns();
    FMatrix R(n, N, 0.0f);
    R.ForceUnlink();
    const std::unique_ptr<float*[]> pRows(FMatrix::GetMatrixAsPointerPointer(R, true));
    for (int j = 1; j <= n; ++j) {
        float* out = pRows[static_cast<size_t>(j)];
        for (int r = 1; r <= N; ++r) {
            double sum = 0.0;
            bool bUsed = false;
            for (int k = 1; k <= A; ++k) {
                const float t = T[k].GetBuffer()[r], b = B[k].GetBuffer()[j];
                if (t == kMis || b == kMis)
                    continue;
                const float p = t * b;
                sum += static_cast<double>(p);
                bUsed = true;
            }
            out[r] = bUsed ? NCMatDetail::StoreSum<float>(sum) : kMis;
        }
    }
    R.RecountMisVal();
    return R;
}

// The sum of the float products v_k q_kl over the k where both are present,
// in component order, in the accumulator Acc; -99 where no term is present.
template <typename Acc>
float ProductSum(const FMatrix& V, int r, const FMatrix& Q, int l)
{
    Acc sum = 0;
    bool bUsed = false;
    for (int k = 1; k <= V.SizeRows(); ++k) {
        const float v = V[k].GetBuffer()[r], q = Q[k].GetBuffer()[l];
        if (v == kMis || q == kMis)
            continue;
        const float p = v * q;
        sum += p;
        bUsed = true;
    }
    return bUsed ? NCMatDetail::StoreSum<float>(sum) : kMis;
}

// rTarget += (T'B)Q with the bits of the containers: TBt = (T'B)' as
// RelationOfScores forms it, the product (T'B)Q as MatrixMultiply forms it
// (double sums when neither factor has a missing value; otherwise long
// double sums, a row of (T'B) without any value or a column of Q without any
// value giving -99) and the sum as the matrices' addition (a missing operand
// gives -99, a sum of exactly -99 the float below it).
void AddPredictivePart(const FMatrix& TBt, const FMatrix& Q, FMatrix& rTarget)
{
    const int A = TBt.SizeRows(), N = TBt.SizeColumns(), L = Q.SizeColumns();
    const long long llTB = static_cast<long long>(A) * N, llQ = static_cast<long long>(A) * L;
    const bool bNone = TBt.GetNumMisVal() == llTB || Q.GetNumMisVal() == llQ;
    const bool bComplete = TBt.GetNumMisVal() == 0 && Q.GetNumMisVal() == 0;
    for (int r = 1; r <= N; ++r) {
        bool bRowMissing = true;
        for (int k = 1; k <= A; ++k)
            bRowMissing = bRowMissing && TBt[k].GetBuffer()[r] == kMis;
        for (int l = 1; l <= L; ++l) {
            float p = kMis;
            if (!bNone && !bRowMissing && Q.GetNumColMisVal(l) < A)
                p = bComplete ? ProductSum<double>(TBt, r, Q, l) : ProductSum<long double>(TBt, r, Q, l);
            const float old = rTarget[r].GetBuffer()[l];
            rTarget(r, l, old == kMis || p == kMis ? kMis : NCMatDetail::NotMissing(static_cast<float>(old + p)));
        }
    }
}
} // namespace

NCO2PLSPred::NCO2PLSPred(const NCDataMatrix<float>& P, const NCDataMatrix<float>& W, const NCDataMatrix<float>& Q,
                         const NCDataMatrix<float>& Wo, const NCDataMatrix<float>& Po, const NCDataMatrix<float>& S,
                         const NCDataMatrix<float>& B, int iLateOrthogonal)
    : mP(P), mW(W), mQ(Q), mWo(Wo), mPo(Po), mS(S), mB(B), miLateOrthogonal(iLateOrthogonal)
{}

void NCO2PLSPred::Predict(int L)
{
    const int N = mData.SizeRows();
    const int A = mW.SizeRows();
    const int h = mPo.SizeRows();
    const int e = std::max(0, h - miLateOrthogonal);
    DV_PRECONDITION(mWo.SizeRows() >= h);
    DV_PRECONDITION(mS.SizeRows() >= e);

    mPrediction = FMatrix(N, L, 0.0f);
    mT.Clear();
    mTo.Clear();
    const FMatrix saved = miLateOrthogonal > 0 ? mData : FMatrix();

    // Early orthogonal components: found after the predictive directions are
    // taken out of a working copy, removed from the data itself.
    for (int j = 1; j <= e; ++j) {
        FMatrix E(mData);
        RemoveWeightDirections(E, mW);
        const FVector to = RegressRowsOn(E, mWo[j]);
        mTo.InsertRow(j, to);
        mData.AddVprimV(to, mPo[j], -1.0f);
        mPrediction.AddVprimV(to, mS[j], 1.0f);
    }

    for (int i = 1; i <= A; ++i) {
        const FVector t = RegressRowsOn(mData, mW[i]);
        mT.InsertRow(i, t);
        mData.AddVprimV(t, mP[i], -1.0f);
    }

    // Late orthogonal components carry nothing into the prediction, so their
    // cross-loadings must vanish.
    for (int j = e + 1; j <= h; ++j) {
        if (j <= mS.SizeRows() && RowSS(mS, j) >= 1e-6L)
            throw NCInternalError("NCO2PLSPred::Predict",
                                  ExceptionMessage("A late orthogonal component has non-zero cross loadings."));
        const FVector to = RegressRowsOn(mData, mWo[j]);
        mTo.InsertRow(j, to);
        mData.AddVprimV(to, mPo[j], -1.0f);
    }

    // prediction += (T'B)Q (a new row whose scores are missing gets a
    // missing prediction row).
    if (mT.SizeRows() > 0 && mQ.SizeRows() > 0)
        AddPredictivePart(RelationOfScores(mT, mB), mQ, mPrediction);

    if (miLateOrthogonal == 0)
        return;
    mData = saved;
    for (int j = 1; j <= h; ++j)
        mData.AddVprimV(mTo[j], mPo[j], -1.0f);
    for (int i = 1; i <= A; ++i)
        mData.AddVprimV(mT[i], mP[i], -1.0f);
}

bool NCO2PLSPred::CanConcat(const NCO2PLSPred& other) const
{
    if (&other == this)
        return false;
    return mData.SizeColumns() == other.mData.SizeColumns() &&
           mPrediction.SizeColumns() == other.mPrediction.SizeColumns() && mT.SizeRows() == other.mT.SizeRows() &&
           mTo.SizeRows() == other.mTo.SizeRows() && miLateOrthogonal == other.miLateOrthogonal;
}

void NCO2PLSPred::Concat(const NCO2PLSPred& other)
{
    DV_PRECONDITION(CanConcat(other));
    mData.ConcatRows(other.mData);
    mPrediction.ConcatRows(other.mPrediction);
    if (mT.SizeRows() > 0)
        mT.ConcatColumns(other.mT);
    if (mTo.SizeRows() > 0)
        mTo.ConcatColumns(other.mTo);
}

void NCO2PLSPred::RemoveObservations(const NCIntegralVector<int, kMisInt>& rPositions)
{
    mData.RemoveRows(rPositions);
    mPrediction.RemoveRows(rPositions);
    if (mT.SizeRows() > 0)
        mT.RemoveColumns(rPositions);
    if (mTo.SizeRows() > 0)
        mTo.RemoveColumns(rPositions);
}

// ---- Y from X -------------------------------------------------------------------------------

NCO2PLSYPred::NCO2PLSYPred(const NCDataMatrix<float>* pX, const NCO2PLS* pModel, int iLateOrthogonal)
    : NCO2PLSPred(pModel->mP, pModel->mW, pModel->mQ, pModel->mWo, pModel->mPo, pModel->mS, pModel->mBt,
                  iLateOrthogonal)
{
    mData = *pX;
    Predict(pModel->NumColumnsY());
}

NCO2PLSYPred::NCO2PLSYPred(const NCDataMatrix<float>& X, const NCDataMatrix<float>& P, const NCDataMatrix<float>& W,
                           const NCDataMatrix<float>& Q, const NCDataMatrix<float>& Wo, const NCDataMatrix<float>& Po,
                           const NCDataMatrix<float>& S, const NCDataMatrix<float>& B, int L, int iLateOrthogonal)
    : NCO2PLSPred(P, W, Q, Wo, Po, S, B, iLateOrthogonal)
{
    mData = X;
    Predict(L);
}

NCDataMatrix<float> NCO2PLSYPred::GetYPred(int n) const
{
    DV_PRECONDITION(n >= 1 && n <= mT.SizeRows());
    FMatrix result(mData.SizeRows(), mPrediction.SizeColumns(), 0.0f);
    const int h = std::min(mS.SizeRows(), mTo.SizeRows());
    for (int j = 1; j <= h; ++j) {
        const FVector& s = mS[j];
        if (s.Size() == 0 || (s.GetNumMisVal() < s.Size() && s.GetSS() == 0.0L))
            break;
        result.AddVprimV(mTo[j], s, 1.0f);
    }
    // (T'B) transposed, then its row i times q_i' for the first n components,
    // each a rank-one update of the result.
    if (mT.SizeRows() > 0) {
        const FMatrix TBt = RelationOfScores(mT, mB);
        for (int i = 1; i <= n; ++i)
            result.AddVprimV(TBt[i], mQ[i], 1.0f);
    }
    return result;
}

// ---- X from Y -------------------------------------------------------------------------------

NCO2PLSXPred::NCO2PLSXPred(const NCDataMatrix<float>* pY, const NCO2PLS* pModel, int iLateOrthogonal)
    : NCO2PLSPred(pModel->mQ, pModel->mC, pModel->mP, pModel->mCo, pModel->mQo, pModel->mR, pModel->mBu,
                  iLateOrthogonal)
{
    mData = *pY;
    Predict(pModel->NumColumnsX());
}

NCO2PLSXPred::NCO2PLSXPred(const NCDataMatrix<float>& Y, const NCDataMatrix<float>& P, const NCDataMatrix<float>& W,
                           const NCDataMatrix<float>& Q, const NCDataMatrix<float>& Wo, const NCDataMatrix<float>& Po,
                           const NCDataMatrix<float>& S, const NCDataMatrix<float>& B, int L, int iLateOrthogonal)
    : NCO2PLSPred(P, W, Q, Wo, Po, S, B, iLateOrthogonal)
{
    mData = Y;
    Predict(L);
}
