#include "nc/mat/pls.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamDirectory.h"
#include "dvstream/StreamRecord.h"
#include "nc/mat/CVParallel.h"
#include "nc/mat/kernels/HelperTeam.h"
#include "nc/mat/kernels/NipalsBounds.h"
#include "nc/mat/pca.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/util/ncprogr.h"
#include "utl/Exception.h"
#include "utl/Precondition.h"

using NCMissing::kMisInt;

DV_USTREAMABLE_DEFINE_RECORD(NCPLS, 2, 2, "NCPLS");

namespace
{
using FMat = NCDataMatrix<float>;
using FVec = NCDataVector<float>;

// The threads of the team a component keeps for its passes over X (1: none,
// the passes take teams of their own). Starting and ending the helpers costs
// a few hundred microseconds, which passes of fewer than kKeptTeamElements
// elements would not win back.
constexpr long long kKeptTeamElements = 1LL << 20;

int KeptTeamSize(const FMat& X)
{
    const long long llElements = static_cast<long long>(X.SizeRows()) * X.SizeColumns();
    return llElements < kKeptTeamElements ? 1 : NCCVParallel::TeamSize(llElements, X.SizeRows());
}

// Runs body with a team of KeptTeamSize(X) threads as the calling thread's
// team for passes, the OpenMP runtime's idle threads ended first: after a
// region of the caller's they would spin beside its helpers (a fit of
// 10,000 x 2,000 on eight threads about a sixth slower). Where X is complete
// no pass of a component or of its update opens a region, and the team's
// helpers are kept from one call to the next, asleep between them
// (RunWithKeptTeam): a team started and ended for each component and for
// each update cost a wait for the slowest helper at both ends.
template <class Body>
void OnKeptTeam(const FMat& X, const Body& body)
{
    const int nTeam = KeptTeamSize(X);
    if (nTeam > 1)
        NCBlockThreads::EndRuntimeIdleThreads();
    if (nTeam > 1 && X.GetNumMisVal() == 0) {
        NCBlockThreads::RunWithKeptTeam(nTeam, body);
        return;
    }
    const NCBlockThreads::TeamScope team(nTeam);
    body();
}

// With pSS, X's sum of squares as well (X.GetSS() bit for bit, from the
// step's own pass over the rows where it can).
void RegressColumns(const FMat& X, const FVec& v, FVec& rResult, long double* pSS = nullptr)
{
    NCPCADetail::RegressColumns(X, v, nullptr, kMisInt, rResult, pSS);
}

void RegressRows(const FMat& X, const FVec& v, FVec& rResult)
{
    X.SpecialNipalsRegressRowsFixImpl(v, nullptr, kMisInt, rResult);
}

// The correlation measure fails when it is not a normal number or lies
// below 1e-6 / sqrt(K).
bool PLSCorrelationFails(long double r, int K)
{
    const double d = static_cast<double>(r);
    return !std::isnormal(d) || d < 1e-6 / std::sqrt(static_cast<double>(K));
}

// PLSCorrelationFails for sqrt(wSS) sqrt(uSS) / sqrt(SSX), SSX within
// bounds: the measure falls as SSX grows, so where both ends pass, or the
// low end (the largest measure) already lies below the limit or is NaN,
// every SSX between gives the same; otherwise exact() gives SSX.
template <class Exact>
bool CorrelationFailsWithin(long double wSS, long double uSS, const NCNipalsBounds::SSBounds& bounds, Exact&& exact,
                            int K)
{
    const auto measure = [&](long double ss) { return std::sqrt(wSS) * std::sqrt(uSS) / std::sqrt(ss); };
    if (bounds.bKnown && bounds.lo > 0) {
        const long double high = measure(bounds.lo), low = measure(bounds.hi);
        if (!PLSCorrelationFails(high, K) && !PLSCorrelationFails(low, K))
            return false;
        const double d = static_cast<double>(high);
        if (std::isnan(d) || d < 1e-6 / std::sqrt(static_cast<double>(K)))
            return true;
    }
    return PLSCorrelationFails(measure(exact()), K);
}

// The N x 1 matrix of y's values with its rows' records and cells in one
// allocation (no allocation or free a row of N rows of one value each),
// each cell written once through its row's buffer and the counts set
// after, as y's element by element writes would leave them.
std::unique_ptr<FMat> ColumnInOneBlock(const FVec& y)
{
    const int n = y.Size();
    auto pM = std::make_unique<FMat>(n, 1, FMat::OneBlockUnfilled{});
    if (n == 0)
        return pM;
    const std::unique_ptr<float*[]> pRows(FMat::GetMatrixAsPointerPointer(*pM));
    std::vector<int> rowMissing(static_cast<size_t>(n));
    int iMissing = 0;
    for (int i = 1; i <= n; ++i) {
        const float v = y[i];
        pRows[static_cast<size_t>(i)][1] = v;
        rowMissing[static_cast<size_t>(i) - 1] = FMat::IsMissing(v) ? 1 : 0;
        iMissing += FMat::IsMissing(v) ? 1 : 0;
    }
    pM->SetMisValCounts(rowMissing.data(), &iMissing);
    return pM;
}

[[noreturn]] void ThrowNoCorrelation(int a)
{
    throw NCError(ExceptionMessage("The correlation between X and Y is zero or almost zero.\n"
                                   "Component {1} cannot be computed.") %
                      a,
                  NCError::Level1);
}
} // namespace

NCPLS::NCPLS()
    : mpYWeights(std::make_unique<FMat>()),
      mpLoadings(std::make_unique<FMat>()),
      mpWeights(std::make_unique<FMat>()),
      mpYScores(std::make_unique<FMat>()),
      mpScores(std::make_unique<FMat>()),
      mpXResiduals(std::make_unique<FMat>()),
      mpYResiduals(std::make_unique<FMat>())
{}

NCPLS::NCPLS(const FMat* pX, const FMat* pY, int iMaxIterations)
    : mpYWeights(std::make_unique<FMat>(0, pY->SizeColumns())),
      mpLoadings(std::make_unique<FMat>(0, pX->SizeColumns())),
      mpWeights(std::make_unique<FMat>(0, pX->SizeColumns())),
      mpYScores(std::make_unique<FMat>(0, pX->SizeRows())),
      mpScores(std::make_unique<FMat>(0, pX->SizeRows())),
      mpXResiduals(std::make_unique<FMat>(*pX)),
      mpYResiduals(std::make_unique<FMat>(*pY)),
      miMaxIterations(iMaxIterations)
{
    DV_PRECONDITION(pX->SizeRows() == pY->SizeRows());
}

NCPLS::NCPLS(const FMat* pX, const FVec* pY, int iMaxIterations)
    : mpYWeights(std::make_unique<FMat>(0, 1)),
      mpLoadings(std::make_unique<FMat>(0, pX->SizeColumns())),
      mpWeights(std::make_unique<FMat>(0, pX->SizeColumns())),
      mpYScores(std::make_unique<FMat>(0, pX->SizeRows())),
      mpScores(std::make_unique<FMat>(0, pX->SizeRows())),
      mpXResiduals(std::make_unique<FMat>(*pX)),
      mpYResiduals(ColumnInOneBlock(*pY)),
      miMaxIterations(iMaxIterations)
{
    DV_PRECONDITION(pY->Size() == pX->SizeRows());
}

NCPLS::NCPLS(const FMat* pXResiduals, const FMat* pYResiduals, const FMat* pC, const FMat* pP, const FMat* pW,
             const FMat* pU, const FMat* pT, int iMaxIterations)
    : mpYWeights(std::make_unique<FMat>(*pC)),
      mpLoadings(std::make_unique<FMat>(*pP)),
      mpWeights(std::make_unique<FMat>(*pW)),
      mpYScores(std::make_unique<FMat>(*pU)),
      mpScores(std::make_unique<FMat>(*pT)),
      mpXResiduals(std::make_unique<FMat>(*pXResiduals)),
      mpYResiduals(std::make_unique<FMat>(*pYResiduals)),
      miMaxIterations(iMaxIterations)
{
    const int A = pP->SizeRows();
    DV_PRECONDITION(pC->SizeRows() == A && pW->SizeRows() == A && pU->SizeRows() == A && pT->SizeRows() == A);
    miNumComponents = A;
}

NCPLS::~NCPLS() = default;

void NCPLS::NextComponent(NCProgress* pProgress, const FVec* pStartWeights, bool bQuiet, bool bStrict)
{
    NextComponentIf({}, {}, pProgress, pStartWeights, bQuiet, bStrict, false);
}

void NCPLS::NextComponentFromScores(NCProgress* pProgress, const FVec& rStartWeights, const FVec& rStartScores,
                                    bool bQuiet, bool bStrict)
{
    DV_PRECONDITION(rStartScores.Size() == mpXResiduals->SizeRows());
    Next({}, {}, pProgress, &rStartWeights, &rStartScores, bQuiet, bStrict, false);
}

bool NCPLS::NextComponentIf(const std::function<bool(long double)>& admits, const std::function<void()>& onAdmit,
                            NCProgress* pProgress, const FVec* pStartWeights, bool bQuiet, bool bStrict,
                            bool bResidualsFirst)
{
    return Next(admits, onAdmit, pProgress, pStartWeights, nullptr, bQuiet, bStrict, bResidualsFirst);
}

bool NCPLS::Next(const std::function<bool(long double)>& admits, const std::function<void()>& onAdmit,
                 NCProgress* pProgress, const FVec* pStartWeights, const FVec* pStartScores, bool bQuiet, bool bStrict,
                 bool bResidualsFirst)
{
    const FMat& X = *mpXResiduals;
    const FMat& Y = *mpYResiduals;
    const int N = X.SizeRows();
    const int K = X.SizeColumns();
    const int M = Y.SizeColumns();
    const int a = miNumComponents + 1;
    // The component's passes on one team of threads (two passes of X an
    // iteration, each of a few milliseconds on several threads): a team a
    // pass waited at its barriers for every member, and on a loaded machine
    // for members held off their cores (OnKeptTeam).
    const auto component = [&]() -> bool {
        // The sum of squares of X is needed only for the gate and the strict
        // check of the correlation between X and Y (left out otherwise); it is
        // formed in the first iteration's column step of X, from the same pass
        // over the rows where that step can (X is not kept from the last call: a
        // caller may have changed the residuals since). With a gate, one column
        // of Y and complete X, the decisions are taken on an interval that holds
        // it, from the row step's pass, and the sum itself only where the
        // interval leaves one open.
        long double SSX = 0.0L;
        const bool bGate = static_cast<bool>(admits);
        // The residuals of the last component first: Y's here, X's (complete X
        // and vectors, bounded road) in the pass of the first column step.
        const FVec* pLastT = nullptr;
        const FVec* pLastP = nullptr;
        // Complete Y of one column: its steps read a copy of its column (the
        // start column u), in place of its rows, a record and a buffer each,
        // which the passes over X had pushed out of the cache. Where Y's
        // update below forms it, u comes from it as well.
        std::vector<float> yColumn;
        if (bResidualsFirst) {
            DV_PRECONDITION_MSG(miNumComponents > 0 && mpScores->SizeRows() >= miNumComponents,
                                "CalculateResiduals needs a component");
            pLastT = &(*mpScores)[miNumComponents];
            pLastP = &(*mpLoadings)[miNumComponents];
            if (bGate && M == 1 && X.GetNumMisVal() == 0 && pLastT->GetNumMisVal() == 0 &&
                pLastP->GetNumMisVal() == 0) {
                yColumn.resize(static_cast<size_t>(N));
                if (!NCNipalsBounds::UpdateColumnOfOne(*mpYResiduals, *pLastT, (*mpYWeights)[miNumComponents],
                                                       yColumn.data())) {
                    yColumn.clear();
                    mpYResiduals->AddVprimV(*pLastT, (*mpYWeights)[miNumComponents], -1.0f);
                }
            } else {
                CalculateResiduals();
                pLastT = pLastP = nullptr;
            }
        }
        const bool bBounded = bGate && M == 1 && X.GetNumMisVal() == 0;
        // The loading from the row step's pass, where it gives it, and the
        // iteration whose row step formed it: the component's loading where that
        // iteration was the last.
        // (the vectors each step writes whole are made without a fill)
        FVec pEarly(K, FVec::Unfilled{});
        bool bEarly = false;
        int iEarlyAt = -1;
        // With several columns of Y, the changes of u of the last two iterations.
        long double dLast = 0, dBefore = 0;

        // (u from the copy of Y's column is written whole there)
        FVec u = yColumn.empty() ? FVec(N) : FVec(N, FVec::Unfilled{});
        FVec w(K, FVec::Unfilled{}), t(N, FVec::Unfilled{}), c(M), uold;
        if (pStartWeights && M > 1) {
            DV_PRECONDITION(pStartWeights->Size() == K);
            FVec t0(N), c0(M);
            if (pStartScores)
                t0 = *pStartScores;
            else
                RegressRows(X, *pStartWeights, t0);
            RegressColumns(Y, t0, c0);
            RegressRows(Y, c0, u);
        } else if (!yColumn.empty()) {
            // (GetNIPALSStartColumnImpl of one complete column: the column)
            u.ForceUnlink();
            std::copy(yColumn.begin(), yColumn.end(), u.GetBuffer() + 1);
            u.SetNumMisVal(0);
        } else {
            Y.GetNIPALSStartColumnImpl(u);
            if (M == 1 && Y.GetNumMisVal() == 0 && u.Size() == N && u.GetNumMisVal() == 0)
                yColumn.assign(u.GetBuffer() + 1, u.GetBuffer() + 1 + N);
        }
        const bool bColumn = !yColumn.empty();

        std::unique_ptr<NCProgress> pOwnProgress;
        int iIterations = 0;
        double cm = 0;
        do {
            // (u's last values serve the test of several columns of Y alone;
            // a copy sharing u made its next row step copy it anew)
            if (M > 1)
                uold = u;
            if (bBounded && iIterations == 0) {
                // (u's sum of squares from the deflation's column step where
                // that forms it)
                long double uSS = 0;
                if (pLastT == nullptr ||
                    !NCNipalsBounds::DeflateThenRegressColumns(*mpXResiduals, *pLastT, *pLastP, u, w, &uSS)) {
                    if (pLastT != nullptr)
                        mpXResiduals->AddVprimV(*pLastT, *pLastP, -1.0f);
                    RegressColumns(X, u, w);
                    uSS = u.GetSS();
                }
                const long double wSS = w.GetSS();
                NCNipalsBounds::Normalise(w, &wSS);
                NCNipalsBounds::SSBounds bounds;
                bEarly = NCNipalsBounds::RegressRowsThenColumns(X, w, t, bounds, pEarly);
                iEarlyAt = bEarly ? iIterations : -1;
                bool bExact = false;
                const auto exact = [&] {
                    if (!bExact)
                        SSX = X.GetSS();
                    bExact = true;
                    return SSX;
                };
                // admits is monotone: the same at both ends, the same between.
                const bool bAdmit =
                    bounds.bKnown && admits(bounds.lo) == admits(bounds.hi) ? admits(bounds.lo) : admits(exact());
                if (!bAdmit)
                    return false;
                if (onAdmit)
                    onAdmit();
                if (bStrict && CorrelationFailsWithin(wSS, uSS, bounds, exact, K))
                    ThrowNoCorrelation(a);
            } else {
                RegressColumns(X, u, w, (bStrict || bGate) && iIterations == 0 ? &SSX : nullptr);
                if (bGate && iIterations == 0) {
                    if (!admits(SSX))
                        return false;
                    if (onAdmit)
                        onAdmit();
                }
                if (bStrict && PLSCorrelationFails(std::sqrt(w.GetSS()) * std::sqrt(u.GetSS()) / std::sqrt(SSX), K))
                    ThrowNoCorrelation(a);
                NCNipalsBounds::Normalise(w);
                // Where this iteration is likely the last, complete X gives the
                // loading from the row step's pass (one pass less where it is):
                // with one column of Y the first iteration is the last; with
                // several, the last two changes of u shrinking at the same rate
                // would end the iteration here, or no more are allowed. A wrong
                // guess costs that pass's sums only: the loading is formed from
                // the last iteration's scores either way.
                const bool bLikelyLast =
                    M == 1 ? iIterations == 0
                           : iIterations + 1 >= miMaxIterations ||
                                 (iIterations >= 2 && dBefore > 0 && dLast * (dLast / dBefore) <= 1e-10L);
                if (bLikelyLast && X.GetNumMisVal() == 0) {
                    bEarly = NCNipalsBounds::StabilisedRowsThenColumns(X, w, t, pEarly);
                    iEarlyAt = bEarly ? iIterations : -1;
                } else {
                    RegressRows(X, w, t);
                }
            }
            if (!(bColumn && NCNipalsBounds::ColumnStepOfColumn(yColumn.data(), N, t, c)))
                RegressColumns(Y, t, c);
            if (!(bColumn && NCNipalsBounds::RowStepOfColumn(yColumn.data(), N, c, u)))
                RegressRows(Y, c, u);
            ++iIterations;
            if (M > 1) {
                const long double d = u.Difference(uold);
                dBefore = dLast;
                dLast = d;
                cm = d < 1e-30L ? -1.0 : static_cast<double>(10.0L * (std::log10(d) + 10.0L));
            } else {
                cm = 0;
            }
            if (!bQuiet) {
                if (iIterations == 1) {
                    if (pProgress)
                        pProgress->SetRangeInternal(cm == 0 ? 1.0f : static_cast<float>(-cm), 0.0f);
                    else
                        pOwnProgress = std::make_unique<NCProgress>(NCPCADetail::ComponentTitle("PLS Component %1%", a),
                                                                    static_cast<float>(-cm), 0.0f, false, false, true,
                                                                    std::string());
                }
                NCProgress* pReporter = pProgress ? pProgress : pOwnProgress.get();
                if (bStrict && !pReporter->SetValueInternal(static_cast<float>(-cm)))
                    throw CancelException(ExceptionMessage("Calculation of", "PLS component aborted."));
            }
        } while (cm > 0 && iIterations < miMaxIterations);

        NCProgress* pReporter = pProgress ? pProgress : pOwnProgress.get();
        if (pReporter && bStrict && pReporter->IsBreakPressed())
            throw CancelException(ExceptionMessage("Calculation of", "PLS component aborted."));

        FVec p;
        if (bEarly && iEarlyAt == iIterations - 1)
            p = pEarly;
        else {
            p = FVec(K, FVec::Unfilled{});
            RegressColumns(X, t, p);
        }
        mpWeights->InsertRow(a, w);
        mpLoadings->InsertRow(a, p);
        mpScores->InsertRow(a, t);
        mpYScores->InsertRow(a, u);
        mpYWeights->InsertRow(a, c);
        miIterations = iIterations;
        miNumComponents = a;
        return true;
    };
    bool bResult = false;
    OnKeptTeam(X, [&] { bResult = component(); });
    return bResult;
}

NCDataMatrix<float>& NCPLS::CalculateResiduals()
{
    DV_PRECONDITION_MSG(miNumComponents > 0 && mpScores->SizeRows() >= miNumComponents,
                        "CalculateResiduals needs a component");
    const FVec& t = (*mpScores)[miNumComponents];
    // The updates on the team of the components' passes (a runtime's team
    // would spin past its region beside the next component's helpers), Y's
    // by the members whose caches hold its rows and t from the passes.
    OnKeptTeam(*mpXResiduals, [&] {
        mpXResiduals->AddVprimV(t, (*mpLoadings)[miNumComponents], -1.0f);
        mpYResiduals->AddVprimV(t, (*mpYWeights)[miNumComponents], -1.0f);
    });
    return *mpYResiduals;
}

void NCPLS::ShuffleYResiduals(const int* pPerm)
{
    const int N = mpYResiduals->SizeRows();
    if (miNumComponents > 0 || N == 0 || mpYResiduals->SizeColumns() == 0)
        throw NCError(ExceptionMessage("Unable to permutate PLS model."), NCError::Level2);
    std::vector<char> seen(static_cast<size_t>(N) + 1, 0);
    for (int i = 1; i <= N; ++i) {
        const int k = pPerm[i];
        DV_PRECONDITION_MSG(k >= 1 && k <= N && !seen[static_cast<size_t>(k)], "permutation of the rows");
        seen[static_cast<size_t>(k)] = 1;
    }
    const FMat old = *mpYResiduals;
    for (int i = 1; i <= N; ++i)
        mpYResiduals->SetRow(i, old[pPerm[i]]);
}

void NCPLS::FlipComponent(int a)
{
    DV_PRECONDITION(a >= 1 && a <= miNumComponents);
    for (FMat* pM : {mpYWeights.get(), mpLoadings.get(), mpWeights.get(), mpYScores.get(), mpScores.get()})
        pM->MultiplyRow(a, -1.0L, a);
}

NCDataMatrix<float> NCPLS::GetWStarPrim(const FMat& W, const FMat& P)
{
    DV_PRECONDITION(W.SizeRows() == P.SizeRows());
    FMat Wstar = W;
    for (int a = 2; a <= W.SizeRows(); ++a) {
        FVec row = W[a];
        for (int b = 1; b < a; ++b)
            row.TransformTo_Sub_d_x_Vt(P[b] * W[a], Wstar[b]);
        Wstar.SetRow(a, row);
    }
    return Wstar;
}

NCDataMatrix<float> NCPLS::GetRegressionCoefficients(const FMat& P, const FMat& W, const FMat& C)
{
    DV_PRECONDITION(C.SizeRows() == W.SizeRows());
    const FMat Wstar = GetWStarPrim(W, P);
    return Wstar.MatrixMultiply(C, true, false, true);
}

NCDataMatrix<float> NCPLS::GetRegressionCoefficients(int n) const
{
    const int A = miNumComponents;
    DV_PRECONDITION_MSG(n == -1 || (n >= 1 && n <= A), "n == -1 || (n >= 1 && n <= miNumComponents)");
    if (n == -1)
        n = A;
    return GetRegressionCoefficients(mpLoadings->GetRowSubMatrix(1, n), mpWeights->GetRowSubMatrix(1, n),
                                     mpYWeights->GetRowSubMatrix(1, n));
}

bool NCPLS::UStreamableWrite(std::ostream& os)
{
    return StreamRecord::WriteDirectory(os, 9, [&](OutputStreamDirectory& dir) {
        const FMat* parts[] = {mpYWeights.get(), mpLoadings.get(),   mpWeights.get(),   mpYScores.get(),
                               mpScores.get(),   mpXResiduals.get(), mpYResiduals.get()};
        std::uint16_t id = 0;
        for (const FMat* pM : parts)
            WriteToStreamDir(*pM, dir, id++);
        WriteToStreamDir(static_cast<std::int32_t>(miMaxIterations), dir, 7);
        WriteToStreamDir(static_cast<std::int32_t>(miIterations), dir, 8);
    });
}

// The walk has checked the stored version (the record's readable range).
bool NCPLS::UStreamableRead(std::istream& is)
{
    return UStreamableReadBases(is) && ReadStreamDirectory(is);
}

bool NCPLS::ReadStreamDirectory(std::istream& is)
{
    return StreamRecord::ReadDirectory(is, [&](InputStreamDirectory& dir) {
        FMat m[7];
        std::int32_t iMax = 0, iIter = 0;
        for (std::uint16_t id = 0; id < 7; ++id)
            ReadFromStreamDir(m[id], dir, id, true);
        ReadFromStreamDir(iMax, dir, 7, true);
        ReadFromStreamDir(iIter, dir, 8, true);
        // A damaged stream must not give a core whose component rows disagree,
        // nor one whose weights, scores and residuals have other widths than the
        // next component and the coefficients will index.
        const int A = m[1].SizeRows();
        for (int k = 0; k < 5; ++k)
            if (m[k].SizeRows() != A)
                return false;
        const FMat &C = m[0], &P = m[1], &W = m[2], &U = m[3], &T = m[4], &E = m[5], &F = m[6];
        if (A > 0 && (W.SizeColumns() != P.SizeColumns() || U.SizeColumns() != T.SizeColumns()))
            return false;
        if (A > 0 && E.SizeRows() > 0 &&
            (E.SizeColumns() != P.SizeColumns() || E.SizeRows() != T.SizeColumns() || F.SizeRows() != E.SizeRows() ||
             F.SizeColumns() != C.SizeColumns()))
            return false;
        std::unique_ptr<FMat>* targets[] = {&mpYWeights, &mpLoadings,   &mpWeights,   &mpYScores,
                                            &mpScores,   &mpXResiduals, &mpYResiduals};
        for (int k = 0; k < 7; ++k)
            **targets[k] = m[k];
        miMaxIterations = iMax;
        miIterations = iIter;
        miNumComponents = A;
        return true;
    });
}
