/*
 * Fits a few predictive components that link X to Y and strips o components, one per step, from
 * the part of X that the predictive weights leave over. The first NextComponent call on a new
 * model runs CalcOPLS alone; a later one removes an o component from mX and mY for good, then
 * refits the predictive part on the remainder. Entry i of the stored W, P and C vectors, counted
 * from zero, therefore belongs to the model with i o components removed. Missing cells are
 * remembered by position, so they can be zeroed for matrix products and marked again for the
 * regressions.
 */
#include "nc/mat/opls.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "nc/mat/O2PLSDetail.h"
#include "nc/mat/pca.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/util/ncprogr.h"
#include "utl/Exception.h"
#include "utl/Precondition.h"

using NCMissing::kMis;

namespace
{
using FMatrix = NCDataMatrix<float>;
using FVector = NCDataVector<float>;
using namespace NCO2PLSDetail;

[[noreturn]] void ThrowCancel()
{
    throw CancelException(ExceptionMessage("Calculations of", "OPLS component aborted."));
}

// Progress calls report whether to go on; passing their result here turns a cancel request into an
// exception that leaves the calculation.
void CancelOPLSUnless(bool bGoOn)
{
    if (!bGoOn)
        ThrowCancel();
}

// Square root of the sum of squares of the present values.
long double Norm(const FMatrix& M)
{
    return std::sqrt(M.GetSS());
}

FVector Unit(const FVector& v)
{
    FVector u(v);
    u.Normalise();
    return u;
}

// The count cannot exceed either dimension of Y: 5 requested for a Y of 20 rows and 3 columns
// gives 3. Zero or a negative number passes through and later lets PredictiveWeights choose.
int CappedCount(int nPredictive, const FMatrix& Y)
{
    const int cap = std::min(Y.SizeColumns(), Y.SizeRows());
    return nPredictive > cap ? cap : nPredictive;
}
} // namespace

NCOPLS::NCOPLS(const NCDataMatrix<float>* pX, const NCDataMatrix<float>* pY, int nPredictive, int iMaxIterations)
    : mX(*pX), mY(*pY), miMaxIterations(iMaxIterations), miPasses(0), miNumPredictive(CappedCount(nPredictive, *pY))
{
    DV_PRECONDITION(pX->SizeRows() == pY->SizeRows());
    FindMissingValue(mX, mXMissing);
    FindMissingValue(mY, mYMissing);
}

// X and Y must be the data before o components were removed, because CatchUp repeats those
// deflations on the copies.
NCOPLS::NCOPLS(const NCDataMatrix<float>* pX, const NCDataMatrix<float>* pY, const FloatMatrixVector* pW,
               const FloatMatrixVector* pP, const FloatMatrixVector* pC, const NCDataMatrix<float>* pWo,
               const NCDataMatrix<float>* pPo, const NCDataMatrix<float>* pCo, int nPredictive, int iMaxIterations)
    : mX(*pX),
      mY(*pY),
      mWMatrices(*pW),
      mPMatrices(*pP),
      mCMatrices(*pC),
      mPo(*pPo),
      mCo(*pCo),
      mWo(*pWo),
      miMaxIterations(iMaxIterations)
{
    DV_PRECONDITION(pX->SizeRows() == pY->SizeRows());
    // The stored matrices must belong to one model: the first condition that
    // fails is reported by its text.
    const std::pair<bool, const char*> conditions[] = {
        {mWMatrices.size() == mPMatrices.size(), "mWMatrices.size() == mPMatrices.size()"},
        {mPMatrices.size() == mCMatrices.size(), "mPMatrices.size() == mCMatrices.size()"},
        {static_cast<size_t>(mPo.SizeRows() + 1) == mPMatrices.size(),
         "static_cast<size_t>(mPo.SizeRows() + 1) == mPMatrices.size()"},
        {mCo.SizeRows() == mPo.SizeRows(), "mCo.SizeRows() == mPo.SizeRows()"},
        {mWo.SizeRows() == mCo.SizeRows(), "mWo.SizeRows() == mCo.SizeRows()"},
    };
    for (const auto& [bHolds, szCondition] : conditions)
        if (!bHolds)
            throw NCInternalError("NCOPLS::NCOPLS", ExceptionMessage(szCondition));
    FindMissingValue(mX, mXMissing);
    FindMissingValue(mY, mYMissing);
    // front() is valid because the third condition above implies at least one entry, even without
    // o components. A stored row count takes precedence over nPredictive.
    miNumPredictive = CappedCount(mWMatrices.front().SizeRows() > 0 ? mWMatrices.front().SizeRows() : nPredictive, mY);
    miPasses = 0;
    CatchUp();
}

// The positions (from 1) have to be kept, since a cell once zeroed looks like a genuine zero.
void NCOPLS::FindMissingValue(const NCDataMatrix<float>& M, CellSet& rCells)
{
    if (M.GetNumMisVal() == 0)
        return;
    for (int i = 1; i <= M.SizeRows(); ++i) {
        const FVector& row = M[i];
        if (row.GetNumMisVal() == 0)
            continue;
        for (int j = 1; j <= row.Size(); ++j)
            if (row[j] == kMis)
                rCells.emplace(i, j);
    }
}

void NCOPLS::FillMatrix(NCDataMatrix<float>& M, const CellSet& rCells, float value)
{
    for (const auto& [i, j] : rCells)
        M(i, j, value);
}

void NCOPLS::NextComponent(NCProgress* pProgress)
{
    if (mT.SizeRows() == 0) {
        CalcOPLS(pProgress);
        return;
    }
    if (pProgress != nullptr) {
        pProgress->SetRangeInternal(0.0f, 10.0f);
        CancelOPLSUnless(!pProgress->IsBreakPressed());
    }
    const FMatrix& W = mWMatrices.back();
    FillMatrix(mY, mYMissing, 0.0f);
    // mWScores must still belong to the last W here; E is then X without the weight directions.
    FMatrix E = DeflatedBy(mX, mWScores, W);
    FillMatrix(E, mXMissing, 0.0f);
    // Each row of G combines the rows of E by one weight score, giving the X profile that still
    // varies with that score.
    const FMatrix G = mWScores.MatrixMultiply(E, false, false, false);
    FVector wo;
    // Several profiles are condensed into their first principal direction; a single one only needs
    // unit length.
    if (G.SizeRows() > 1) {
        NCPCA pca(&G, miMaxIterations);
        pca.NextComponent(nullptr);
        wo = (*pca.mpLoadings)[1];
    } else {
        wo = Unit(G[1]);
    }
    FillMatrix(E, mXMissing, kMis);
    FillMatrix(mY, mYMissing, kMis);

    // The score comes from the residual E, but its loadings are regressed on mX and mY themselves,
    // before either is deflated.
    const FVector to = RegressRowsOn(E, wo);
    const FVector co = RegressColumnsOn(mY, to);
    const FVector po = RegressColumnsOn(mX, to);
    FVector uo = RegressRowsOn(mY, co);
    const long double ssY = mY.GetSS();
    const long double C = std::sqrt(co.GetSS()) * std::sqrt(to.GetSS()) / std::sqrt(ssY);
    // C compares the size of the part of Y described by this component with Y itself. With 4 Y
    // columns the limit is 5e-7; below it, or when C is zero or not finite (as for an all-zero Y),
    // uo carries no information and is marked missing.
    if (!std::isnormal(static_cast<double>(C)) || C < 1e-6L / std::sqrt(static_cast<long double>(mY.SizeColumns())))
        uo.SetAllValues(kMis);
    Deflate(mX, to, po);
    Deflate(mY, to, co);
    AppendRow(mTo, to);
    AppendRow(mPo, po);
    AppendRow(mCo, co);
    AppendRow(mWo, wo);
    AppendRow(mUo, uo);

    if (pProgress != nullptr)
        CancelOPLSUnless(pProgress->PushSubRangeInternal(1.0f, 10.0f, std::string()));
    CalcOPLS(pProgress);
    if (pProgress != nullptr)
        CancelOPLSUnless(pProgress->PopSubRange());
}

// Gives one unit weight row per component. The rows of S correspond to Y columns, so a single Y
// column needs no PCA.
FMatrix NCOPLS::PredictiveWeights(const FMatrix& S, const FMatrix* pPrevious)
{
    FMatrix W;
    if (S.SizeRows() < 2) {
        AppendRow(W, Unit(S[1]));
        return W;
    }
    int n = miNumPredictive;
    bool bAutomatic = false;
    if (n <= 0) {
        if (pPrevious != nullptr)
            n = pPrevious->SizeRows();
        else if (!mWMatrices.empty())
            n = mWMatrices.front().SizeRows();
        else
            bAutomatic = true;
    }
    NCPCA pca(&S, miMaxIterations);
    pca.NextComponent(nullptr);
    if (bAutomatic) {
        const long double s1 = (*pca.mpScores)[1].GetSS();
        long double sLast = s1;
        n = 1;
        // Components are added until one has at most 1 % of the first one's sum of squares. With
        // 50, 8 and 0.3 the loop stops at n = 3, and the third is dropped as it lies below 0.5.
        while (n < S.SizeRows() && sLast > 0.01L * s1) {
            pca.CalculateResiduals();
            pca.NextComponent(nullptr);
            ++n;
            sLast = (*pca.mpScores)[n].GetSS();
        }
        if (sLast < 0.01L * s1)
            --n;
        // Storing the choice keeps later passes and refits at the same number of components.
        miNumPredictive = n;
    } else {
        for (int a = 2; a <= n; ++a) {
            pca.CalculateResiduals();
            pca.NextComponent(nullptr);
        }
    }
    for (int a = 1; a <= n; ++a)
        AppendRow(W, (*pca.mpLoadings)[a]);
    return W;
}

// Deflates by the weights rather than by loadings, so the returned residual has the weight
// directions taken out. mWScores is left matching W, as NextComponent requires.
FMatrix NCOPLS::RebuildWeightScores(const FMatrix& W)
{
    FMatrix E(mX);
    mWScores.Clear();
    for (int a = 1; a <= W.SizeRows(); ++a) {
        const FVector t = RegressRowsOn(E, W[a]);
        Deflate(E, t, W[a]);
        AppendRow(mWScores, t);
    }
    return E;
}

void NCOPLS::CalcOPLS(NCProgress* pProgress)
{
    if (pProgress != nullptr) {
        pProgress->SetRangeInternal(0.0f, 10.0f);
        CancelOPLSUnless(pProgress->PushSubRangeInternal(0.0f, 9.0f, std::string()));
        pProgress->SetRangeInternal(0.0f, 1.0f);
    }
    miPasses = 0;
    FillMatrix(mY, mYMissing, 0.0f);
    FMatrix E(mX);
    FMatrix S, W;
    long double h0 = 0, hPrev = 0;
    // Complete data need one pass. With gaps, the residual may still covary with Y, so that
    // remainder is added to S and the weights are computed again.
    do {
        FillMatrix(E, mXMissing, 0.0f);
        const FMatrix Z = mY.MatrixMultiply(E, true, false, false);
        const long double h = Norm(Z);
        if (miPasses == 0) {
            S = Z;
            h0 = hPrev = h;
        } else {
            if (pProgress != nullptr) {
                // With h0 = 200 and h = 50 this reports 1 - 48/200 = 0.76.
                const long double value = h > hPrev ? 1.0L : std::max(0.0L, 1.0L - (h - 0.01L * h0) / h0);
                CancelOPLSUnless(pProgress->SetValueInternal(static_cast<float>(value)));
            }
            // Stops once the remainder is under 1 % of the first norm or starts growing; W and
            // mWScores then both stay those of the previous pass.
            if (0.01L * h0 > h || h > hPrev)
                break;
            S += Z;
            hPrev = h;
        }
        W = PredictiveWeights(S, miPasses > 0 ? &W : nullptr);
        E = RebuildWeightScores(W);
        ++miPasses;
    } while ((mX.GetNumMisVal() > 0 || mY.GetNumMisVal() > 0) && miPasses < miMaxIterations);
    if (pProgress != nullptr)
        CancelOPLSUnless(pProgress->PopSubRange());

    // Must precede the copy into Y1, or the regressions would take the zeros for measured values.
    FillMatrix(mY, mYMissing, kMis);
    FMatrix X1(mX), Y1(mY), P, C;
    mT.Clear();
    mU.Clear();
    for (int a = 1; a <= W.SizeRows(); ++a) {
        // Only the working copies are deflated, component by component; mX and mY keep the
        // predictive part for the next o component.
        const FVector t = RegressRowsOn(X1, W[a]);
        const FVector p = RegressColumnsOn(X1, t);
        const FVector c = RegressColumnsOn(Y1, t);
        const FVector u = RegressRowsOn(Y1, c);
        Deflate(X1, t, p);
        Deflate(Y1, t, c);
        AppendRow(mT, t);
        AppendRow(mU, u);
        AppendRow(P, p);
        AppendRow(C, c);
    }
    mWMatrices.push_back(W);
    mPMatrices.push_back(P);
    mCMatrices.push_back(C);
    if (pProgress != nullptr)
        CancelOPLSUnless(pProgress->SetValueInternal(10.0f));
}

// Replays the o components in their original order, since each score depends on the deflations
// before it.
void NCOPLS::CatchUp()
{
    mTo.Clear();
    mUo.Clear();
    for (int i = 1; i <= mWo.SizeRows(); ++i) {
        FMatrix E(mX);
        // Component i was found with the weights fitted when i - 1 components had been removed,
        // hence that index.
        RemoveWeightDirections(E, mWMatrices[static_cast<size_t>(i - 1)]);
        const FVector to = RegressRowsOn(E, mWo[i]);
        const FVector uo = RegressRowsOn(mY, mCo[i]);
        Deflate(mX, to, mPo[i]);
        Deflate(mY, to, mCo[i]);
        AppendRow(mTo, to);
        AppendRow(mUo, uo);
    }
    const size_t current = static_cast<size_t>(mWo.SizeRows());
    const FMatrix& W = mWMatrices[current];
    const FMatrix& P = mPMatrices[current];
    RebuildWeightScores(W);
    FMatrix E(mX);
    // mT must be filled again, because NextComponent takes an empty mT as a model not yet fitted.
    mT.Clear();
    for (int a = 1; a <= W.SizeRows(); ++a) {
        const FVector t = RegressRowsOn(E, W[a]);
        Deflate(E, t, P[a]);
        AppendRow(mT, t);
    }
}

// mX already lacks the o components, so only the current predictive part is subtracted.
NCDataMatrix<float> NCOPLS::GetXResiduals() const
{
    return mPMatrices.empty() ? mX : DeflatedBy(mX, mT, mPMatrices.back());
}

NCDataMatrix<float> NCOPLS::GetYResiduals() const
{
    return mCMatrices.empty() ? mY : DeflatedBy(mY, mT, mCMatrices.back());
}

// Scores change sign together with their weights and loadings, so the products, and with them the
// residuals, stay the same.
void NCOPLS::NegatePredictiveComp(int a)
{
    if (mWMatrices.empty())
        return;
    for (FMatrix* p : {&mWMatrices.back(), &mPMatrices.back(), &mCMatrices.back(), &mT, &mWScores})
        p->MultiplyRow(a, -1.0L, a);
}

// mX and mY need no update: the product of score and loading already subtracted from them is
// unchanged when both flip.
void NCOPLS::NegateOComp(int a)
{
    for (FMatrix* p : {&mWo, &mPo, &mCo, &mTo})
        p->MultiplyRow(a, -1.0L, a);
}
