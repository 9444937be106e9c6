/*
 * Fits a two-block model in stages and keeps one matrix row per component. Orthogonal components
 * come first, each found from its block less the earlier orthogonal ones. The predictive steps
 * then work on mXRes and mYRes, from which those parts have been taken out, and Finalise derives
 * inner relations and cross-loadings from the finished scores. Empty residuals are how the
 * predictive steps detect a call out of sequence. PLSMissingValueEstimator stands apart: it fills
 * gaps from ordinary PLS models, and has to run before an NCO2PLS is built on blocks with gaps,
 * since the constructor refuses them.
 */
#include "nc/mat/O2PLS.h"

#include <atomic>
#include <utility>

#include "nc/mat/O2PLSDetail.h"
#include "nc/mat/PLSCrossValidation.h"
#include "nc/mat/pls.h"
#include "nc/util/MissingValue.h"
#include "nc/util/ncprogr.h"
#include "utl/Exception.h"
#include "utl/Locales.h"

using NCMissing::kMis;
using NCMissing::kMisDouble;

namespace
{
// Process-wide switch shared by all models; atomic, so it can be set while another thread reads
// it.
std::atomic<bool> sbListMissingValueSupstitution{false};

using FMatrix = NCDataMatrix<float>;
using FVector = NCDataVector<float>;
using namespace NCO2PLSDetail;

// First PLS component of (X, Y) on a fresh core: its weight and score.
void FirstPLSComponent(const FMatrix& X, const FMatrix& Y, int iMaxIterations, bool bQuiet, FVector& rWeight,
                       FVector& rScore)
{
    // The core is given pointers to X and Y, so both must outlive it; the results are copied out
    // of row 1, the first component, before it goes.
    NCPLS pls(&X, &Y, iMaxIterations);
    pls.NextComponent(nullptr, nullptr, bQuiet, false);
    rWeight = (*pls.mpWeights)[1];
    rScore = (*pls.mpScores)[1];
}

// Component matrices grow by one row per component, so having rows means that something has been
// calculated.
bool HasRows(const FMatrix& M)
{
    return M.SizeRows() > 0;
}

// Negates rows in place. rbAny is set but never reset, so one variable can collect the answer over
// several matrices.
void NegateFlagged(FMatrix& M, const std::vector<bool>& vecFlags, bool& rbAny)
{
    // A flag beyond the component rows names a row that does not exist; the row check refuses it.
    const int n = static_cast<int>(vecFlags.size());
    for (int i = 1; i <= n; ++i)
        if (vecFlags[static_cast<size_t>(i - 1)]) {
            M.MultiplyRow(i, -1.0L, i);
            rbAny = true;
        }
}
} // namespace

// ---- NCO2PLSDimensionalityException -------------------------------------------------------

NCO2PLSDimensionalityException::NCO2PLSDimensionalityException(Dimensionality side, int nPredictive, int nXOrthogonal,
                                                               int nYOrthogonal)
    : NCError(FormatException(side, nXOrthogonal, nYOrthogonal), Level2),
      meDimensionality(side),
      miPredictive(nPredictive),
      miXOrthogonal(nXOrthogonal),
      miYOrthogonal(nYOrthogonal)
{}

NCO2PLSDimensionalityException* NCO2PLSDimensionalityException::Clone() const
{
    return new NCO2PLSDimensionalityException(*this);
}

// The side is tested bit by bit, so a value combining XSide and YSide yields a sentence for each
// block before the closing line.
ExceptionMessageList NCO2PLSDimensionalityException::FormatException(Dimensionality side, int nX, int nY)
{
    ExceptionMessageList list;
    const auto addSide = [&list](int n, bool bX) {
        if (n == 0)
            list << ExceptionMessage(bX ? "There are no OPLS-orthogonal dimensions in X.\n"
                                        : "There are no OPLS-orthogonal dimensions in Y.\n");
        else if (n == 1)
            list << ExceptionMessage(bX ? "There is only 1 OPLS-orthogonal dimension in X.\n"
                                        : "There is only 1 OPLS-orthogonal dimension in Y.\n");
        else
            list << (ExceptionMessage(bX ? "There are only {1} OPLS-orthogonal dimensions in X.\n"
                                         : "There are only {1} OPLS-orthogonal dimensions in Y.\n") %
                     n);
    };
    if ((static_cast<int>(side) & XSide) != 0)
        addSide(nX, true);
    if ((static_cast<int>(side) & YSide) != 0)
        addSide(nY, false);
    list << ExceptionMessage("More components can not be calculated.");
    return list;
}

// ---- NCO2PLS --------------------------------------------------------------------------------------

NCO2PLS::NCO2PLS(const NCDataMatrix<float>& X, const NCDataMatrix<float>& Y, bool bCheckDimensionality,
                 int iMaxIterations)
    : mX(X), mY(Y), miMaxIterations(iMaxIterations), mbCheckDimensionality(bCheckDimensionality)
{
    if (Y.SizeRows() != X.SizeRows())
        throw NCInternalError("NCO2PLS::NCO2PLS",
                              ExceptionMessage("The X and Y matrices have different number of rows."));
    if (X.GetNumMisVal() > 0 || Y.GetNumMisVal() > 0)
        throw NCInternalError("NCO2PLS::NCO2PLS",
                              ExceptionMessage("The X and Y matrices can not contain missing values."));
    mfSSX = static_cast<float>(X.GetSS());
    mfSSY = static_cast<float>(Y.GetSS());
}

// Assignment takes its argument by value and ends here, so a data member added to the class must
// also be swapped here or assignment will silently drop it.
void NCO2PLS::swap(NCO2PLS& other) noexcept
{
    using std::swap;
    swap(mX, other.mX);
    swap(mY, other.mY);
    swap(miMaxIterations, other.miMaxIterations);
    swap(mT, other.mT);
    swap(mU, other.mU);
    swap(mP, other.mP);
    swap(mW, other.mW);
    swap(mC, other.mC);
    swap(mQ, other.mQ);
    swap(mTo, other.mTo);
    swap(mWo, other.mWo);
    swap(mPo, other.mPo);
    swap(mUo, other.mUo);
    swap(mCo, other.mCo);
    swap(mQo, other.mQo);
    swap(mR, other.mR);
    swap(mS, other.mS);
    swap(mBt, other.mBt);
    swap(mBu, other.mBu);
    swap(mXRes, other.mXRes);
    swap(mYRes, other.mYRes);
    swap(mfSSX, other.mfSSX);
    swap(mfSSY, other.mfSSY);
    swap(mbCheckDimensionality, other.mbCheckDimensionality);
}

// The orthogonal parts must be complete before the predictive step, which removes them from both
// blocks once, at its start. If a component is refused part way, those already appended stay until
// the next Fit or UnFit.
void NCO2PLS::Fit(int nPredictive, int nXOrthogonal, int nYOrthogonal)
{
    // Components are appended, so rows left from an earlier fit would otherwise mix with the new
    // ones.
    if (HasRows(mT) || HasRows(mTo) || HasRows(mUo))
        UnFit();
    for (int i = 0; i < nXOrthogonal; ++i)
        NextOrthogonalComponent(true, nPredictive);
    for (int i = 0; i < nYOrthogonal; ++i)
        NextOrthogonalComponent(false, nPredictive);
    CalculatePredictiveComps(nPredictive);
    Finalise();
    EndFit();
}

// Clears everything derived by a fit; the blocks, their sums of squares and the settings stay, so
// Fit can run again.
void NCO2PLS::UnFit()
{
    for (FMatrix* p :
         {&mT, &mU, &mP, &mW, &mC, &mQ, &mTo, &mWo, &mPo, &mUo, &mCo, &mQo, &mR, &mS, &mBt, &mBu, &mXRes, &mYRes})
        p->Clear();
}

// Emptying mXRes also closes the predictive sequence: NextPredictiveComp throws until
// InitPredCompCalculation has run again.
void NCO2PLS::EndFit()
{
    mXRes.Clear();
    mYRes.Clear();
}

void NCO2PLS::NextOrthogonalComponent(bool bXSide, int nPredictive)
{
    EndFit();
    const int N = mX.SizeRows();
    if (bXSide) {
        // The count before the addition is tested. With N = 10, 3 columns in X and 1 predictive
        // component the bound is min(10, 4) = 4: the third orthogonal component passes (1 + 2 <
        // 4), the fourth throws (1 + 3 = 4). Nothing has been appended at that point.
        if (mbCheckDimensionality && nPredictive + mTo.SizeRows() >= std::min(N, mX.SizeColumns() + 1))
            throw NCO2PLSDimensionalityException(NCO2PLSDimensionalityException::XSide, nPredictive, mTo.SizeRows(),
                                                 mUo.SizeRows());
        CalculateOrthogonalComp(mX, mY, mTo, mWo, mPo, nPredictive, miMaxIterations);
    } else {
        if (mbCheckDimensionality && nPredictive + mUo.SizeRows() >= std::min(N, mY.SizeColumns() + 1))
            throw NCO2PLSDimensionalityException(NCO2PLSDimensionalityException::YSide, nPredictive, mTo.SizeRows(),
                                                 mUo.SizeRows());
        // Same calculation with the blocks exchanged: Y is the one being split, and mUo, mCo and
        // mQo take the scores, weights and loadings.
        CalculateOrthogonalComp(mY, mX, mUo, mCo, mQo, nPredictive, miMaxIterations);
    }
}

void NCO2PLS::CalculateOrthogonalComp(const NCDataMatrix<float>& A, const NCDataMatrix<float>& B,
                                      NCDataMatrix<float>& rScores, NCDataMatrix<float>& rWeights,
                                      NCDataMatrix<float>& rLoadings, int nPredictive, int iMaxIterations)
{
    // The orthogonal direction is found against the predictive directions,
    // so at least one of them must exist.
    if (nPredictive < 1)
        throw NCInternalError("NCO2PLS::CalculateOrthogonalComp",
                              ExceptionMessage("At least one predictive component is needed."));
    // E is a working copy without the orthogonal components found so far; A itself is not changed.
    FMatrix E = DeflatedBy(A, rScores, rLoadings);
    FMatrix predictiveScores;
    FVector w, t;
    // Takes the predictive directions out of E one by one. Deflate is given the weight w here,
    // whereas SubtractLastPredictiveComp passes loadings.
    for (int i = 0; i < nPredictive; ++i) {
        FirstPLSComponent(E, B, iMaxIterations, false, w, t);
        Deflate(E, t, w);
        AppendRow(predictiveScores, t);
    }
    // The scores were appended as rows; as a second block for PLS they must be columns, so that
    // its N rows match those of E.
    predictiveScores.Transpose();

    FVector wo, unused;
    // What is left of E is now set against the predictive scores, so wo is the remaining direction
    // that varies most with them. The score from this fit is dropped and recomputed from wo.
    FirstPLSComponent(E, predictiveScores, iMaxIterations, false, wo, unused);
    const FVector to = RegressRowsOn(E, wo);
    // The loading is taken from A less the earlier orthogonal components only. E would not do,
    // because the predictive directions have already been removed from it.
    const FMatrix Ao = DeflatedBy(A, rScores, rLoadings);
    const FVector po = RegressColumnsOn(Ao, to);

    // Appending comes last: DeflatedBy reads these scores and loadings above, and an exception
    // before this point leaves the three matrices with equal row counts.
    AppendRow(rScores, to);
    AppendRow(rLoadings, po);
    AppendRow(rWeights, wo);
}

// Starts the predictive sequence afresh. The inner relations are cleared as well, since they
// belong to the scores being discarded.
void NCO2PLS::InitPredCompCalculation()
{
    mXRes = DeflatedBy(mX, mTo, mPo);
    mYRes = DeflatedBy(mY, mUo, mQo);
    for (FMatrix* p : {&mW, &mT, &mU, &mC, &mP, &mQ, &mBt, &mBu})
        p->Clear();
}

// Appends one component but leaves the residuals alone. SubtractLastPredictiveComp must run before
// the next call, or the same component would be found again.
void NCO2PLS::NextPredictiveComp()
{
    if (!HasRows(mXRes))
        throw NCInternalError("NCO2PLS::NextPredictiveComp", ExceptionMessage("Function call out of sequence."));
    FVector w, unused;
    // The iteration limit is fixed at 200 here; miMaxIterations governs the orthogonal components.
    FirstPLSComponent(mXRes, mYRes, 200, true, w, unused);
    const FVector t = RegressRowsOn(mXRes, w);
    const FVector p = RegressColumnsOn(mXRes, t);
    FVector c = RegressColumnsOn(mYRes, t);
    // c must have unit length before u is computed from it, because the scale of u, and through it
    // q and the inner relations, depends on it.
    c.Normalise();
    const FVector u = RegressRowsOn(mYRes, c);
    const FVector q = RegressColumnsOn(mYRes, u);
    AppendRow(mW, w);
    AppendRow(mT, t);
    AppendRow(mP, p);
    AppendRow(mC, c);
    AppendRow(mU, u);
    AppendRow(mQ, q);
}

void NCO2PLS::SubtractLastPredictiveComp()
{
    const int a = mT.SizeRows();
    if (a < 1 || !HasRows(mXRes))
        throw NCInternalError("NCO2PLS::SubtractLastPredictiveComp",
                              ExceptionMessage("Function call out of sequence."));
    // Each block is deflated by its own score: X by t and p, Y by u and q rather than by t. Rows
    // are 1-based, so row a is the newest component.
    Deflate(mXRes, mT[a], mP[a]);
    Deflate(mYRes, mU[a], mQ[a]);
}

void NCO2PLS::CalculatePredictiveComps(int n)
{
    InitPredCompCalculation();
    if (n < 1)
        return;
    // Deflation happens between components and not after the last: n = 3 gives three components
    // and two deflations. With n below 1 the residuals are prepared but no component is made.
    for (int i = 1; i < n; ++i) {
        NextPredictiveComp();
        SubtractLastPredictiveComp();
    }
    NextPredictiveComp();
}

// Both regressions use all predictive scores together, so this must be repeated whenever a row of
// mT or mU changes.
void NCO2PLS::ComputeInnerRelations()
{
    mBt = mT.GetRegressionCoefficients(mU);
    mBu = mU.GetRegressionCoefficients(mT);
}

void NCO2PLS::Finalise()
{
    // A model with orthogonal components alone has no predictive scores, and the inner relations
    // are skipped.
    if (HasRows(mT)) {
        if (mT.GetNumMisVal() > 0 || mU.GetNumMisVal() > 0)
            throw NCError(ExceptionMessage("OPLS model could not be calculated."), NCError::Level2);
        ComputeInnerRelations();
    }
    // Cross-loadings come from the full block mX, not from residuals. Clearing first keeps a
    // repeated call from doubling the rows.
    if (HasRows(mUo)) {
        mR.Clear();
        for (int k = 1; k <= mUo.SizeRows(); ++k)
            AppendRow(mR, RegressColumnsOn(mX, mUo[k]));
    }
    if (HasRows(mTo)) {
        mS.Clear();
        for (int k = 1; k <= mTo.SizeRows(); ++k)
            AppendRow(mS, RegressColumnsOn(mY, mTo[k]));
    }
}

// Scores and loadings change sign together, so their product stays the same. mS follows because it
// is regressed on mTo; it gets its rows in Finalise, so flip after that.
void NCO2PLS::FlipXSideModel(const std::vector<bool>& vecFlags)
{
    bool bAny = false;
    for (FMatrix* p : {&mTo, &mWo, &mPo, &mS})
        NegateFlagged(*p, vecFlags, bAny);
}

// mR is the regression of X on mUo and therefore turns with the Y-side scores.
void NCO2PLS::FlipYSideModel(const std::vector<bool>& vecFlags)
{
    bool bAny = false;
    for (FMatrix* p : {&mUo, &mCo, &mQo, &mR})
        NegateFlagged(*p, vecFlags, bAny);
}

// The X and Y sides of a component may be flipped independently. An inner coefficient then changes
// sign only if exactly one of its two scores did, so both relations are recomputed from the
// flipped scores.
void NCO2PLS::FlipPredictiveModel(const std::vector<bool>& vecXFlags, const std::vector<bool>& vecYFlags)
{
    bool bAny = false;
    for (FMatrix* p : {&mT, &mP, &mW})
        NegateFlagged(*p, vecXFlags, bAny);
    for (FMatrix* p : {&mU, &mC, &mQ})
        NegateFlagged(*p, vecYFlags, bAny);
    if (bAny && HasRows(mT) && mT.GetNumMisVal() == 0 && mU.GetNumMisVal() == 0)
        ComputeInnerRelations();
}

// A and N must not exceed the fitted components and rows. For A = 2, Bt[1][1] = 0.9, Bt[2][1] =
// 0.1 and scores 2 and -1 in row i, U[1][i] is 1.8 - 0.1 = 1.7.
NCDataMatrix<float> NCO2PLS::PredictedYScores(int A, int N) const
{
    NCDataMatrix<float> U(A, N, 0.0f);
    for (int o = 1; o <= A; ++o)
        for (int i = 1; i <= N; ++i) {
            long double s = 0;
            for (int k = 1; k <= A; ++k)
                s += static_cast<long double>(mBt[k][o]) * mT[k][i];
            U(o, i, static_cast<float>(s));
        }
    return U;
}

NCDataMatrix<float> NCO2PLS::GetCoefficients(const NCDataMatrix<float>& W, const NCDataMatrix<float>& P,
                                             const NCDataMatrix<float>& Wo, const NCDataMatrix<float>& Po,
                                             const NCDataMatrix<float>& Bt, const NCDataMatrix<float>& S,
                                             const NCDataMatrix<float>& Q)
{
    // One row per component and K columns, hence the transposition of the left factor in the
    // products below.
    const FMatrix Wp = NCPLS::GetWStarPrim(W, P);
    // Wp' Bt Q: K x M.
    const FMatrix BtQ = Bt.MatrixMultiply(Q, false, false, true);
    FMatrix B = Wp.MatrixMultiply(BtQ, true, false, true);
    // The predictive coefficients B0 = Wp' Bt Q apply to a row x after its orthogonal part is
    // removed. With to = x Wop', the prediction is (x - to Po) B0 + to S, so B gains Wop' S and
    // loses Wop' V, where V = Po B0.
    if (HasRows(Wo)) {
        const FMatrix Wop = NCPLS::GetWStarPrim(Wo, Po);
        B += Wop.MatrixMultiply(S, true, false, true);
        // V = Po Wp' Bt Q, Ax x M.
        const FMatrix V = Po.MatrixMultiply(Wp.MatrixMultiply(BtQ, true, false, true), false, false, true);
        B -= Wop.MatrixMultiply(V, true, false, true);
    }
    return B;
}

void NCO2PLS::SetShowMissingValueSupstitution(bool bShow) noexcept
{
    sbListMissingValueSupstitution.store(bShow);
}

bool NCO2PLS::GetShowMissingValueSupstitution() noexcept
{
    return sbListMissingValueSupstitution.load();
}

// ---- missing values ------------------------------------------------------------------------

namespace
{
// Without a progress handle there is nothing to ask, and the calculation cannot be cancelled.
void CancelIfAsked(NCProgress* pProgress)
{
    if (pProgress != nullptr && pProgress->IsBreakPressed())
        throw CancelException(ExceptionMessage("Computations aborted."));
}

// A verdict not listed here ends the search for components.
bool KeepsGoing(SignificanceE::Significance verdict)
{
    switch (verdict) {
    case SignificanceE::R1:
    case SignificanceE::R2:
    case SignificanceE::R5:
    case SignificanceE::RB1:
    case SignificanceE::RB2:
        return true;
    default:
        return false;
    }
}

// Number of significant PLS components of A against B, fitted on pls.
int SignificantComponents(NCPLS& pls, const FMatrix& A, const FMatrix& B, NCProgress* pProgress)
{
    const int N = A.SizeRows(), K = A.SizeColumns(), M = B.SizeColumns();
    // ssStart stays fixed as the denominator, while ssPrev moves on with each component. A column
    // whose sum comes back missing counts as 0.
    FVector ssStart(M, 0.0f), ssPrev(M, 0.0f);
    long double ssb = 0;
    for (int j = 1; j <= M; ++j) {
        const long double ss = B.GetColumnSS(j, 0.0L);
        const float v = ss == kMisDouble ? 0.0f : static_cast<float>(ss);
        ssStart(j, v);
        ssPrev(j, v);
        ssb += v;
    }
    long double prevTotal = ssb;
    PLSCrossValidation cv(&pls, 7, nullptr);
    const int maxComponents = std::min(N, K);
    int a = 0;
    while (a < maxComponents) {
        // A level 1 error means that no further component can be had, and the components accepted
        // so far stand. Other levels are passed on.
        try {
            pls.NextComponent(nullptr, nullptr, false, true);
        } catch (const NCError& e) {
            if (e.GetLevel() == NCError::Level1)
                return a;
            throw;
        }
        CancelIfAsked(pProgress);
        const int next = a + 1;
        cv.NextComponent(&(*pls.mpWeights)[next], 200, ssStart, nullptr, true);
        CancelIfAsked(pProgress);
        pls.CalculateResiduals();
        CancelIfAsked(pProgress);

        const FMatrix& F = *pls.mpYResiduals;
        FVector fractions(M, 0.0f);
        long double total = 0;
        for (int j = 1; j <= M; ++j) {
            const long double ssRaw = F.GetColumnSS(j, 0.0L);
            const long double ss = ssRaw == kMisDouble ? 0.0L : ssRaw;
            total += ss;
            // Share of the column's initial sum of squares taken by this component alone: start
            // 50, previously 20, now 15 gives 5 / 50 = 0.1. Columns that started at 0 keep 0,
            // which avoids a division by zero.
            if (ssStart[j] > 0)
                fractions(j, static_cast<float>((ssPrev[j] - ss) / ssStart[j]));
            ssPrev(j, static_cast<float>(ss));
        }
        // r2 is also the gain of this component, while the progress value is cumulative: with ssb
        // = 200, prevTotal = 80 and total = 50, r2 is 0.15 and progress 0.75.
        const float r2 = ssb > 0 ? static_cast<float>((prevTotal - total) / ssb) : 0.0f;
        prevTotal = total;
        if (pProgress != nullptr && ssb > 0)
            pProgress->SetValueInternal(static_cast<float>((ssb - total) / ssb));
        const SignificanceE::Significance verdict =
            PLSCrossValidation::GetSignificance(N, K, M, next, r2, fractions, cv.mfQ2, cv.mQ2VY, cv.GetQ2Lim());
        // The rejected component is still held by pls, so callers must go by the returned count
        // and not by the number of score rows.
        if (!KeepsGoing(verdict))
            return a;
        a = next;
    }
    return a;
}
} // namespace

void PLSMissingValueEstimator(NCDataMatrix<float>& A, NCDataMatrix<float>& B, bool bBothBlocks, NCProgress* pProgress)
{
    if (pProgress != nullptr) {
        pProgress->SetText(dv3::gettext("Estimating missing values."));
        pProgress->SetRangeInternal(0.0f, bBothBlocks ? 2.0f : 1.0f);
    } else if (A.GetNumMisVal() == 0) {
        // A is complete, so only B can have gaps; it takes the first place and A becomes the
        // predictor's counterpart.
        if (bBothBlocks)
            PLSMissingValueEstimator(B, A, false, nullptr);
        return;
    }
    if (A.GetNumMisVal() > 0) {
        DV_PRECONDITION(A.SizeRows() == B.SizeRows());
        // The model refers to A and B directly. Fitting ends before the first cell is written
        // below, so no estimate feeds back into the model it comes from.
        NCPLS pls(&A, &B, 200);
        const int used = SignificantComponents(pls, A, B, pProgress);
        const FMatrix& T = *pls.mpScores;
        const FMatrix& P = *pls.mpLoadings;
        for (int i = 1; i <= A.SizeRows(); ++i) {
            if (A[i].GetNumMisVal() == 0)
                continue;
            for (int j = 1; j <= A.SizeColumns(); ++j) {
                if (A[i][j] != kMis)
                    continue;
                // The estimate is the model's value for the cell: scores 2 and -1 with loadings
                // 0.5 and 0.25 give 1 - 0.25 = 0.75. With no significant component it is 0.
                long double value = 0;
                for (int a = 1; a <= used; ++a) {
                    const float t = T[a][i], p = P[a][j];
                    if (t != kMis && p != kMis)
                        value += static_cast<long double>(t) * p;
                }
                A(i, j, static_cast<float>(value));
            }
        }
    } else if (!bBothBlocks) {
        return;
    }
    // Also reached when A was complete and a progress handle was given.
    if (bBothBlocks) {
        if (pProgress != nullptr)
            pProgress->PushSubRangeInternal(1.0f, 2.0f, std::string());
        // Runs after A is filled, so B is modelled against a block without its former gaps.
        // Passing false stops the recursion at this level.
        PLSMissingValueEstimator(B, A, false, pProgress);
        if (pProgress != nullptr)
            pProgress->PopSubRange();
    }
}
