// NCO2PLSModel: principal components of the residuals after the O2PLS fit,
// added as further orthogonal components of either side.
#include "nc/model/O2PLSModel.h"

#include <algorithm>

#include "nc/mat/PCACrossValidation.h"
#include "nc/mat/PCAPrediction.h"
#include "nc/mat/pca.h"
#include "nc/model/ModelProject.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/util/ncprogr.h"
#include "utl/UserComm.h"

namespace
{
using NCMissing::kMis;
using NCMissing::kMisInt;
using Sig = SignificanceE::Significance;

bool IsSignificant(int v)
{
    return v == SignificanceE::R1 || v == SignificanceE::R2 || v == SignificanceE::R5 || v == SignificanceE::RB1 ||
           v == SignificanceE::RB2;
}

// U is accepted provisionally: the evaluation of the next component may revise it, and
// DoPCACalulations can then take the component out again.
bool AcceptedAsSignificant(int v)
{
    return IsSignificant(v) || v == SignificanceE::U;
}

// The side a worker runs on: its matrices, count, verdicts and sets.
struct Side
{
    // The members are references, so the worker writes straight into the model's own matrices,
    // counts and verdicts for X or Y.
    NCDataMatrix<float>& rScores;
    NCDataMatrix<float>& rWeights;
    NCDataMatrix<float>& rLoadings;
    NCDataMatrix<float>& rCross;
    int& rCount;
    NCIntegralVector<int, kMisInt>& rVerdicts;
    // The four sets may be null, which is the case when no cross-validation was stored; nothing is
    // then added to them.
    std::unique_ptr<NCO2PLSModel::MatrixSet>& rScoreSet;
    std::unique_ptr<NCO2PLSModel::MatrixSet>& rWeightSet;
    std::unique_ptr<NCO2PLSModel::MatrixSet>& rLoadingSet;
    std::unique_ptr<NCO2PLSModel::MatrixSet>& rCrossSet;
    // Number of variables in the other block, and so the width of the rows added to rCross.
    int iOtherWidth;
    const ColumnTerms& rTerms;
    bool bCentred;
    const char* szBlock;
};

void AppendRow(NCDataMatrix<float>& M, const NCDataVector<float>& row)
{
    // An empty matrix may have a different width from the row, so it is replaced by one with no
    // rows and the right number of columns before the insertion.
    if (M.SizeRows() == 0 && M.SizeColumns() != row.Size())
        M = NCDataMatrix<float>(0, row.Size());
    M.InsertRow(M.SizeRows() + 1, row);
}

void AppendToSet(std::unique_ptr<NCO2PLSModel::MatrixSet>& p, const NCDataMatrix<float>& M)
{
    // Stores a copy of M, so the caller may go on changing its matrix.
    if (p)
        p->push_back(std::make_shared<NCDataMatrix<float>>(M));
}

void RemoveLast(std::unique_ptr<NCO2PLSModel::MatrixSet>& p)
{
    if (p && !p->empty())
        p->pop_back();
}

void RemoveLastRow(NCDataMatrix<float>& M)
{
    if (M.SizeRows() > 0)
        M.RemoveRows(M.SizeRows(), 1);
}

NCDataVector<float> ColumnSS(const NCDataMatrix<float>& E)
{
    NCDataVector<float> v(E.SizeColumns(), kMis);
    for (int k = 1; k <= E.SizeColumns(); ++k)
        v(k, static_cast<float>(E.GetColumnSS(k, 0)));
    return v;
}

// Missing entries are left out. rbAny tells a true sum of 0 from a vector without present values,
// which also gives 0.
double Total(const NCDataVector<float>& v, bool& rbAny)
{
    double s = 0;
    rbAny = false;
    for (int k = 1; k <= v.Size(); ++k)
        if (v[k] != kMis) {
            s += v[k];
            rbAny = true;
        }
    return s;
}

// The new component cross-validated by the model's observation groups when
// the variable groups could not use the model's rounds: per round a
// one-component PCA of the other rounds' rows, and the left-out rows'
// predicted scores.
void CrossValidateByRows(const NCDataMatrix<float>& R, const NCIntegralVector<int, kMisInt>& groups, int rounds,
                         int iMaxIterations, const NCDataVector<float>& fullScores, NCDataMatrix<float>& rScores,
                         NCDataMatrix<float>& rLoadings)
{
    const int n = R.SizeRows(), m = R.SizeColumns();
    rScores = NCDataMatrix<float>(rounds, n, kMis);
    rLoadings = NCDataMatrix<float>(rounds, m, kMis);
    for (int g = 0; g < rounds; ++g) {
        std::vector<int> train, test;
        // Groups are numbered from 0 and observations from 1. Rows beyond the end of the group
        // list go into neither part, and their scores stay missing.
        for (int i = 1; i <= n && i <= groups.Size(); ++i)
            (groups[i] == g ? test : train).push_back(i);
        // If all rows belong to this round there is nothing to fit, and its scores and loadings
        // stay missing.
        if (train.empty())
            continue;
        NCDataMatrix<float> Xt(static_cast<int>(train.size()), m);
        for (size_t s = 0; s < train.size(); ++s)
            Xt.SetRow(static_cast<int>(s) + 1, R[train[s]]);
        Xt.RecountMisVal();
        NCDataVector<float> t, p;
        GetFirstPrincipalComponent(Xt, t, p, iMaxIterations);
        NCDataVector<float> row(n, kMis);
        // t is indexed by position within the training rows; train[s] leads back to the
        // observation number.
        for (size_t s = 0; s < train.size(); ++s)
            row(train[s], t[static_cast<int>(s) + 1]);
        if (!test.empty()) {
            NCDataMatrix<float> Xl(static_cast<int>(test.size()), m);
            for (size_t s = 0; s < test.size(); ++s)
                Xl.SetRow(static_cast<int>(s) + 1, R[test[s]]);
            Xl.RecountMisVal();
            NCDataMatrix<float> P(1, m);
            P.SetRow(1, p);
            const NCPCAPred pred(&Xl, &P, iMaxIterations, 0.99999f);
            for (size_t s = 0; s < test.size(); ++s)
                row(test[s], pred.mScores[1][static_cast<int>(s) + 1]);
        }
        // Each round's PCA may come out with either sign, so it is turned to agree with the full
        // scores. Full scores 2 and -1 against -1.9 and 1.1 give -4.9, so both the scores and the
        // loadings are negated.
        long double dot = 0;
        for (int i = 1; i <= n; ++i)
            if (row[i] != kMis && fullScores[i] != kMis)
                dot += static_cast<long double>(row[i]) * fullScores[i];
        if (dot < 0) {
            for (int i = 1; i <= n; ++i)
                if (row[i] != kMis)
                    row(i, -row[i]);
            for (int k = 1; k <= m; ++k)
                if (p[k] != kMis)
                    p(k, -p[k]);
        }
        rScores.SetRow(g + 1, row);
        rLoadings.SetRow(g + 1, p);
    }
    rScores.RecountMisVal();
    rLoadings.RecountMisVal();
}

// Adds up to |request| components (request < 0: while they are
// significant) found by PCA of the core's residuals; returns how many.
int DoPCACalulations(NCPCA& core, const NCModelOptions& o, const NCIntegralVector<int, kMisInt>& obsGroups,
                     const NCDataVector<float>& ssPerVar, Side& side, int request, const NCVariables* pVariables,
                     NCProgress& rProgress)
{
    const NCDataMatrix<float>& R = core.GetResiduals();
    const int n = R.SizeRows(), m = R.SizeColumns(), rounds = o.miCVRounds;
    // There cannot be more variable groups than variables: 7 rounds and 4 variables start from G =
    // 4.
    int G = std::min(rounds, m);
    NCIntegralVector<int, kMisInt> varGroups;
    ProjectionModel::GetDefaultVarCVGroups(varGroups, G, side.rTerms, pVariables, n);
    // Leaving a group out needs at least two. Returning here leaves the side untouched, even if a
    // number of components was requested.
    if (G < 2)
        return 0;
    // The observation groups are numbered for the model's rounds, so they are handed over just
    // when the variable groups match that number.
    PCACrossValidation cv(&core, 0.0f, NCDataVector<float>(m, 0.0f), G, G == rounds ? &obsGroups : nullptr, &varGroups);
    bool bAny = false;
    // The reference is the variation of the whole block, while prevTotal starts from what the
    // earlier components left over. Shares are therefore measured against the full block.
    const double SS0 = Total(ssPerVar, bAny);
    NCDataVector<float> prevSS = ColumnSS(R);
    double prevTotal = Total(prevSS, bAny);
    const int f = std::min(m, n);
    const bool bAuto = request < 0;
    // Starting from a significant code lets the first component be judged on its own verdict.
    Sig prevVerdict = SignificanceE::R1, lastRevised = SignificanceE::R1;
    float prevEigen = kMis;
    bool bRemoveLast = false;
    int c = 0;
    for (;;) {
        // Keeps the residuals as they are before this component is removed, because
        // CrossValidateByRows has to find the same component again.
        const NCDataMatrix<float> Rcopy = core.GetResiduals();
        try {
            core.NextComponent(&rProgress);
            cv.NextComponent(ssPerVar, &rProgress, 0);
            core.CalculateResiduals();
        } catch (const NCError&) {
            // No further component can confirm a provisional U, so an automatic run drops it. A
            // run with a requested number keeps what it has and tells the user how many were
            // found.
            if (prevVerdict == SignificanceE::U && bAuto) {
                bRemoveLast = c > 0;
            } else if (request > 0) {
                if (UserComm* pSink = UserComm::GetUserComm()) {
                    ExceptionMessage msg =
                        c == 0 ? (ExceptionMessage("No PCA components can be calculated on the {1}") % side.szBlock)
                               : (ExceptionMessage("Only {1} PCA components can be calculated on "
                                                   "the {2}") %
                                  c % side.szBlock);
                    pSink->InformUser(UserCommMessage(msg), UserCommMessage(ExceptionMessage("Dialog caption", "OPLS")),
                                      0);
                }
            }
            break;
        }
        const NCDataVector<float> nowSS = ColumnSS(core.GetResiduals());
        const double nowTotal = Total(nowSS, bAny);
        NCDataVector<float> fractions(m, kMis);
        // Share of each variable's original sum of squares that this component explains; variables
        // with a missing or zero reference stay missing.
        for (int k = 1; k <= m; ++k)
            if (prevSS[k] != kMis && nowSS[k] != kMis && ssPerVar[k] != kMis && ssPerVar[k] != 0)
                fractions(k, (prevSS[k] - nowSS[k]) / ssPerVar[k]);
        const double U = prevTotal - nowTotal;
        // Scales the explained share by the smaller matrix dimension: f = 10, U = 6 and SS0 = 40
        // give 1.5.
        const float eigen = SS0 > 0 ? static_cast<float>(f * U / SS0) : kMis;
        // Without cross-validation the verdict stays NA, so an automatic run adds nothing while
        // requested components are still accepted.
        Sig verdict = SignificanceE::NA;
        Sig revisedPrev = prevVerdict;
        if (o.mbCrossValidate && rounds > 0)
            verdict = NCPCA::GetSignificance(o.mfSignificanceThreshold, side.bCentred, c + 1, revisedPrev, n, m,
                                             SS0 > 0 ? static_cast<float>(U / SS0) : kMis, fractions, eigen, prevEigen,
                                             cv.mfQ2, cv.mQ2V, cv.GetQ2Lim(c + 1, false), 0);
        lastRevised = revisedPrev;
        const bool bSignificant = AcceptedAsSignificant(verdict) && IsSignificant(revisedPrev);
        // A requested number is filled regardless of significance. An automatic request is
        // negative, so c < request is false and the first component that fails ends the loop.
        if (!bSignificant && !(c < request))
            break;
        // Accept the component.
        const int nVerdicts = side.rVerdicts.Size();
        // The evaluation of this component has settled the provisional verdict of the one before
        // it, so the stored U is replaced.
        if (nVerdicts > 0 && side.rVerdicts[nVerdicts] == SignificanceE::U)
            side.rVerdicts(nVerdicts) = revisedPrev;
        side.rVerdicts.InsertValues(nVerdicts + 1, 1, verdict);
        const NCDataVector<float> t = core.GetScores()[core.GetScores().SizeRows()];
        const NCDataVector<float> p = core.GetLoadings()[core.GetLoadings().SizeRows()];
        AppendRow(side.rScores, t);
        // PCA has one vector per component, which serves as both weight and loading.
        AppendRow(side.rWeights, p);
        AppendRow(side.rLoadings, p);
        // A row of zeros keeps rCross in step with the other matrices while adding nothing to the
        // other block.
        AppendRow(side.rCross, NCDataVector<float>(side.iOtherWidth, 0.0f));
        if (side.rScoreSet) {
            AppendToSet(side.rCrossSet, NCDataMatrix<float>(rounds, side.iOtherWidth, 0.0f));
            // Each set entry has one row per model round. The PCA cross-validation has G rows, so
            // its result fits just when G equals rounds; otherwise the component is
            // cross-validated again by observations.
            if (G == rounds) {
                AppendToSet(side.rScoreSet, cv.mCVScores);
                AppendToSet(side.rWeightSet, cv.mCVLoadings);
                AppendToSet(side.rLoadingSet, cv.mCVLoadings);
            } else {
                NCDataMatrix<float> S, L;
                CrossValidateByRows(Rcopy, obsGroups, rounds, o.miMaxIterations, t, S, L);
                AppendToSet(side.rScoreSet, S);
                AppendToSet(side.rWeightSet, L);
                AppendToSet(side.rLoadingSet, L);
            }
        }
        ++c;
        ++side.rCount;
        prevVerdict = verdict;
        prevEigen = eigen;
        prevSS = nowSS;
        prevTotal = nowTotal;
        if (c == request)
            break;
        if (!bSignificant && !(c < request))
            break;
    }
    // Takes back the last accepted component if its provisional verdict did not hold. If component
    // 2 got U and the test of component 3 revises it to NS, component 3 is not accepted, component
    // 2 is removed and 1 is returned.
    if (bAuto && c > 0 && (lastRevised == SignificanceE::NS || bRemoveLast)) {
        // Verdicts, matrices, sets and the count must shrink together, since they are all read by
        // the same component number.
        side.rVerdicts.RemoveValues(side.rVerdicts.Size(), 1);
        for (NCDataMatrix<float>* M : {&side.rScores, &side.rWeights, &side.rLoadings, &side.rCross})
            RemoveLastRow(*M);
        for (auto* p : {&side.rScoreSet, &side.rWeightSet, &side.rLoadingSet, &side.rCrossSet})
            RemoveLast(*p);
        --c;
        --side.rCount;
    }
    return c;
}

// Stacks rows of two matrices with the first's rows first.
NCDataMatrix<float> Stack(const NCDataMatrix<float>& A, int nA, const NCDataMatrix<float>& B, int nB, int iCols)
{
    // Takes the first nA and nB rows, which may be fewer than the matrices hold.
    NCDataMatrix<float> S(0, iCols);
    for (int r = 1; r <= nA; ++r)
        S.InsertRow(S.SizeRows() + 1, A[r]);
    for (int r = 1; r <= nB; ++r)
        S.InsertRow(S.SizeRows() + 1, B[r]);
    return S;
}
} // namespace

// Needs the scores, loadings and cross-validation sets already in the members, because it
// subtracts the former from the raw data and appends to all of them.
void NCO2PLSModel::CalculatePCAOnResiduals(int Px, int Py, NCProgress& rProgress)
{
    const auto pProject = ProjectionModel::GetProject();
    const NCModelOptions& o = GetModelOptions();
    const NCIntegralVector<int, kMisInt> groups = GetObservationCVGroupsVector();
    // DoFit sets miNumComponents after this call, so the count may still be 0 here; the rows of mT
    // then give the number of predictive components.
    const int A = GetComponents() > 0 ? GetComponents() : mT.SizeRows();
    const int N = mXData.SizeRows(), K = mXData.SizeColumns(), M = mYData.SizeColumns();
    if (Px != 0) {
        rProgress.SetText("Estimating Orthogonal components in X with PCA");
        const int Ao = miXSideOrthogonalComponents;
        const NCDataMatrix<float> L = Stack(mPo, Ao, mP, A, K), S = Stack(mTo, Ao, mT, A, N);
        NCDataMatrix<float> E = mXData;
        // Removes score times loading for each component; S and L must therefore list the
        // components in the same order.
        for (int r = 1; r <= L.SizeRows(); ++r)
            E.AddVprimV(S[r], L[r], -1.0f);
        NCPCA core(&E, &L, &S, o.miMaxIterations);
        NCDataVector<float> ss0(K, kMis);
        // If mSSVarX has no rows the references stay missing, their total is 0 and the worker
        // treats shares of the block as missing.
        for (int k = 1; k <= K && mSSVarX.SizeRows() >= 1; ++k)
            ss0(k, mSSVarX[1][k]);
        // New X components go in as orthogonal ones, with zero rows of width M added to mS.
        Side side{mTo,
                  mWo,
                  mPo,
                  mS,
                  miXSideOrthogonalComponents,
                  mXOrthogonalSignificance,
                  mpToCVSet,
                  mpWoCVSet,
                  mpPoCVSet,
                  mpSCVSet,
                  M,
                  *ProjectionModel::GetXTerms(),
                  IsCentered(),
                  "X block."};
        // The worker has already raised miXSideOrthogonalComponents through the reference. This
        // member records how many of those are residual components, so that a later fit can
        // separate them.
        miNumXResidualPCAComponents =
            DoPCACalulations(core, o, groups, ss0, side, Px, &pProject->GetVariables(), rProgress);
    }
    if (Py != 0) {
        rProgress.SetText("Estimating Orthogonal components in Y with PCA");
        const int Ayo = miYSideOrthogonalComponents;
        // Predictive rows come first here, unlike for X. The residual is the same either way, as
        // long as both stacks agree.
        const NCDataMatrix<float> L = Stack(mQ, A, mQo, Ayo, M), S = Stack(mU, A, mUo, Ayo, N);
        NCDataMatrix<float> F = mYData;
        for (int r = 1; r <= L.SizeRows(); ++r)
            F.AddVprimV(S[r], L[r], -1.0f);
        NCPCA core(&F, &L, &S, o.miMaxIterations);
        const NCDataVector<float> ss0 = GetSSVarY(0, 0, 0);
        // The same roles on the Y side: mCo takes the weights, mQo the loadings, and mR gets zero
        // rows of width K.
        Side side{mUo,
                  mCo,
                  mQo,
                  mR,
                  miYSideOrthogonalComponents,
                  mYOrthogonalSignificance,
                  mpUoCVSet,
                  mpCoCVSet,
                  mpQoCVSet,
                  mpRCVSet,
                  K,
                  *PredictiveModel::GetYTerms(),
                  IsYCentered(),
                  "Y block."};
        miNumYResidualPCAComponents =
            DoPCACalulations(core, o, groups, ss0, side, Py, &pProject->GetVariables(), rProgress);
    }
}
