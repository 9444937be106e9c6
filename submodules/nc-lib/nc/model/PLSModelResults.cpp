// Results of a PLS model's workset: predicted Y, coefficients, residuals,
// VIP, explained variation, sums of squares, and the cross-validated
// predictions, errors, coefficients and VIP of the rounds' sub-models.
#include <algorithm>
#include <cmath>
#include <memory>

#include "nc/mat/CrossValidation.h"
#include "nc/mat/pls.h"
#include "nc/model/ModelProject.h"
#include "nc/model/PLSModel.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/util/ncprogr.h"
#include "nc/workset/PSPipe.h"
#include "utl/Precondition.h"

namespace
{
using NCMissing::kMis;
using NCMissing::kMisInt;
// Tells the pipe that the matrix handed to it belongs to the Y block.
constexpr int kPLSYBlock = 1;

// Score of one row on a weight vector: x.w / max(present w^2, all w^2 / 3);
// 0 below 1e-30, missing when no position has both values.
float RoundScore(const NCDataVector<float>& x, const NCDataVector<float>& w)
{
    double xw = 0, present = 0, all = 0;
    int n = 0;
    for (int j = 1; j <= w.Size(); ++j) {
        if (w[j] == kMis)
            continue;
        const double ww = static_cast<double>(w[j]) * w[j];
        all += ww;
        if (x[j] == kMis)
            continue;
        present += ww;
        xw += static_cast<double>(x[j]) * w[j];
        ++n;
    }
    // Tested before the sum of squares: no shared position gives a missing score, while shared
    // positions with zero weights give 0.
    if (n == 0)
        return kMis;
    if (present < 1e-30)
        return 0.0f;
    // The floor of a third of all w^2 keeps a row with few present values from getting a huge
    // score. For w = (0.2, 0.9) and x = (3, missing), present is 0.04 and all is 0.85, so the
    // score is 0.6 / 0.283 = 2.12 and not 0.6 / 0.04 = 15.
    return static_cast<float>(xw / std::max(present, all / 3.0));
}

// The row buffers of M for writing its values in place: a matrix that shares
// its row array or any row with another (one a callback kept) is made private
// first. The caller recounts the missing values afterwards.
std::unique_ptr<float* []> WritableRows(NCDataMatrix<float>& M) {
    // Writing through raw row pointers gets round the sharing of rows between matrices, so a row
    // still shared would change in the other matrix as well.
    bool bShared = M.ShareCount() > 1;
    for (int i = 1; i <= M.SizeRows() && !bShared; ++i)
        bShared = M[i].IsShared();
    if (bShared)
        M.ForceUnlink();
    // The returned array owns just the pointers. The rows belong to M, so the array must not be
    // used after M is gone or has been given other rows.
    return std::unique_ptr<float*[]>(NCDataMatrix<float>::GetMatrixAsPointerPointer(M, false));
}

// rTarget's values become rSource's (both of one shape), in rTarget's own rows.
void CopyValuesInPlace(const NCDataMatrix<float>& rSource, NCDataMatrix<float>& rTarget)
{
    const std::unique_ptr<float*[]> pRows = WritableRows(rTarget);
    const int M = rSource.SizeColumns();
    // Values start at index 1 of a row buffer, as the one-based subscripts do, hence the + 1 on
    // both sides. The shapes are not checked here; the caller must pass matching ones.
    for (int i = 1; i <= rSource.SizeRows(); ++i)
        std::copy_n(rSource[i].GetBuffer() + 1, M, pRows[i] + 1);
    rTarget.RecountMisVal();
}

// rResult := X - Y as the matrix difference forms it (-99 where either value
// is missing, else the float difference), in rResult's own rows.
void SubtractInPlace(const NCDataMatrix<float>& X, const NCDataMatrix<float>& Y, NCDataMatrix<float>& rResult)
{
    const std::unique_ptr<float*[]> pRows = WritableRows(rResult);
    const int M = X.SizeColumns();
    for (int i = 1; i <= X.SizeRows(); ++i) {
        const float* x = X[i].GetBuffer();
        const float* y = Y[i].GetBuffer();
        float* r = pRows[i];
        // Without the test a missing x of -99 and y = 1 would give -100, which would pass for an
        // ordinary value.
        for (int m = 1; m <= M; ++m)
            r[m] = (x[m] == kMis || y[m] == kMis) ? kMis : static_cast<float>(x[m] - y[m]);
    }
    rResult.RecountMisVal();
}

// row += f * v (or -=); a missing factor or value makes the position missing.
void AddScaled(NCDataMatrix<float>& M, int r, float t, const NCDataVector<float>& v, float sign)
{
    // With m = 5, t = 2, v = 1.5 and sign = -1 the value becomes 2. A missing t turns the whole
    // row missing, and since missing values are skipped, they stay missing through all later
    // components.
    for (int j = 1; j <= v.Size(); ++j) {
        const float m = M[r][j];
        if (m == kMis)
            continue;
        M(r, j, t == kMis || v[j] == kMis ? kMis : m + sign * t * v[j]);
    }
}
} // namespace

// Entry 1 belongs to zero components, hence the shift by one: GetSSY(2) reads mSSY[3].
float NCPLSModel::GetSSY(int a) const
{
    DV_PRECONDITION(a >= 0 && a + 1 <= mSSY.Size());
    return mSSY[a + 1];
}

NCDataVector<float> NCPLSModel::GetSSVarY(int a) const
{
    DV_PRECONDITION(a >= 0 && a + 1 <= mSSVarY.SizeRows());
    NCDataVector<float> v = mSSVarY[a + 1];
    // The row is given its own storage, so a caller that writes to the result cannot change the
    // model's sums of squares.
    v.ForceUnlink();
    return v;
}

// The share of a Y term's initial sum of squares that component a alone explains. With 100 before
// any component, 60 after the first and 45 after the second, component 2 gives (60 - 45) / 100 =
// 0.15.
float NCPLSModel::GetR2VY(int a, int k) const
{
    DV_PRECONDITION(a >= 1 && a + 1 <= mSSVarY.SizeRows());
    const float s0 = mSSVarY[1][k], sp = mSSVarY[a][k], sa = mSSVarY[a + 1][k];
    // A Y term without variation has nothing to explain; it gives 0 and avoids a division by zero.
    if (s0 == 0)
        return 0.0f;
    if (sa == kMis || sp == kMis || s0 == kMis)
        return kMis;
    return (sp - sa) / s0;
}

// Adds the shares of components 1 to a, such as 0.4 + 0.15 = 0.55. One missing share makes the sum
// missing, and a = 0 gives 0.
float NCPLSModel::GetR2VYCum(int a, int k) const
{
    float sum = 0;
    for (int b = 1; b <= a; ++b) {
        const float r = GetR2VY(b, k);
        if (r == kMis)
            return kMis;
        sum += r;
    }
    return sum;
}

void NCPLSModel::CalcPred(const NCDataMatrix<float>& T, const NCDataMatrix<float>& C, NCDataMatrix<float>& rResult,
                          int a, bool bKeepScaled, bool bBackTransform) const
{
    if (a == -1)
        a = miNumComponents;
    // a may be 0, and the scaled prediction is then all zeros. It may also exceed the number of
    // components in use, as long as the matrices have the rows.
    DV_PRECONDITION(a >= 0 && a <= T.SizeRows() && a <= C.SizeRows());
    rResult.SetAllValues(0.0f);
    for (int b = 1; b <= a; ++b)
        rResult.AddVprimV(T[b], C[b], 1.0f);
    // Back-transforming works on unscaled values, so a request for it goes through the pipe even
    // when bKeepScaled is set.
    if (bKeepScaled && !bBackTransform)
        return;
    const auto pPipe = ProjectionModel::GetProject()->GetPSPipe(miModelNumber);
    if (!pPipe || !pPipe->Back(&rResult, mpYTerms.get(), bBackTransform, kPLSYBlock, nullptr))
        throw NCError(ExceptionMessage("Predictions are not available."));
}

NCDataMatrix<float> NCPLSModel::GetYPred(int a, TriState::State eUnscale, TriState::State eBackTransform) const
{
    // A default choice follows the model options: unscaled unless they keep the scaled form,
    // back-transformed only if they ask for it.
    const bool bUnscale = TriState::Resolve(eUnscale, !mModelOptions.mbKeepScaled);
    const bool bBack = TriState::Resolve(eBackTransform, mModelOptions.mbBackTransform);
    NCDataMatrix<float> Y(SizeObservations(), PredictiveModel::SizeYTerms(), 0.0f);
    CalcPred(mT, mC, Y, a, !bUnscale, bBack);
    return Y;
}

NCDataMatrix<float> NCPLSModel::GetRawCoefficients(int a) const
{
    // Each matrix is cut to its first a rows, so components after a have no part in the
    // coefficients.
    DV_PRECONDITION(a >= 1 && a <= mC.SizeRows() && a <= mW.SizeRows() && a <= mP.SizeRows());
    return NCPLS::GetRegressionCoefficients(mP.GetRowSubMatrix(1, a), mW.GetRowSubMatrix(1, a),
                                            mC.GetRowSubMatrix(1, a));
}

NCDataMatrix<float> NCPLSModel::GetRawYResiduals(int a) const
{
    // The limit is the number of computed components, so residuals can also be had for components
    // that are currently out of use.
    if (a > miComputedComponents)
        throw NCError(ExceptionMessage("Can not get the residuals for component {1} for model {2}.\nThe model only "
                                       "contains {3} components.") %
                      a % miModelNumber % miNumComponents);
    const MatrixID id(a, 0, MatrixID::RawYResiduals);
    if (const auto p = Cache().GetCachedMatrix(id))
        return *p;
    NCDataMatrix<float> F;
    // The core keeps residuals for its latest component count only. With 4 components in the core,
    // a = 4 is taken from it, while a = 2 is formed by subtracting two components from the Y
    // block. The result is cached; AddComponent clears the caches before it changes the model.
    if (mpPLS && mpPLS->miNumComponents == a && mpPLS->mpYResiduals)
        F = *mpPLS->mpYResiduals;
    else
        F = DeflatedWorkset(a, true, true);
    ProjectionModel::mMatrixCache.CacheMatrix(id, F);
    return F;
}

NCDataMatrix<float> NCPLSModel::GetRawXResiduals(int a) const
{
    if (a > miComputedComponents)
        throw NCError(ExceptionMessage("Can not get the residuals for component {1} for model {2}.\nThe model only "
                                       "contains {3} components.") %
                      a % miModelNumber % miNumComponents);
    const MatrixID id(a, 0, MatrixID::RawXResiduals);
    if (const auto p = Cache().GetCachedMatrix(id))
        return *p;
    NCDataMatrix<float> E;
    // Follows the same path as the Y residuals, except that the fit keeps no X block: any count
    // other than the core's means reading the workset from the project.
    if (mpPLS && mpPLS->miNumComponents == a && mpPLS->mpXResiduals)
        E = *mpPLS->mpXResiduals;
    else
        E = DeflatedWorkset(a, false, true);
    ProjectionModel::mMatrixCache.CacheMatrix(id, E);
    return E;
}

NCDataMatrix<float> NCPLSModel::GetYResiduals(int a, bool bUnscaled, bool bBackTransformed,
                                              TriState::State eStandardise) const
{
    NCDataMatrix<float> E;
    // A residual on a transformed scale, such as a difference of logarithms, cannot be turned back
    // by itself. Observed and predicted values are therefore both taken back first and then
    // subtracted.
    if (bUnscaled && bBackTransformed) {
        E = GetYVariables(true, true) - GetYPred(a, TriState::Yes, TriState::Yes);
    } else {
        E = GetRawYResiduals(a);
        if (bUnscaled || bBackTransformed)
            BackPipeResiduals(E, ProjectionModel::GetProject(), kPLSYBlock, miModelNumber, mpYTerms.get(), bUnscaled,
                              bBackTransformed);
    }
    // The count passed is a, plus one for a centred Y: 2 components on centred data give 3.
    if (NormaliseResiduals(eStandardise))
        StandardiseDegenerateAsMissing(E, a + (mbYCentered ? 1 : 0));
    return E;
}

void NCPLSModel::ForEachUnscaledYResiduals(int aFirst, int aLast,
                                           const std::function<void(int, const NCDataMatrix<float>&)>& f) const
{
    // An empty range returns before Y is fetched, and f is not called.
    if (aFirst > aLast)
        return;
    const NCDataMatrix<float> Y = GetYVariables(true, true);
    const int N = SizeObservations(), M = PredictiveModel::SizeYTerms();
    DV_PRECONDITION(Y.SizeRows() == N && Y.SizeColumns() == M);
    const auto pPipe = ProjectionModel::GetProject()->GetPSPipe(miModelNumber);
    // The scaled predictions of a components are those of a - 1 plus one
    // rank-one update: every value takes the steps GetYPred's take, in the
    // same order (0, then + t_b c_b for b = 1..a), once for all the component
    // counts. They are back-transformed in a second matrix and the residuals
    // formed in a third, both written in place for each count, so no row
    // storage is made per count; each matrix's rows lie in one block of
    // storage, made and freed at once.
    using OneBlock = NCDataMatrix<float>::OneBlock;
    NCDataMatrix<float> S(N, M, 0.0f, OneBlock{}), P(N, M, 0.0f, OneBlock{}), E(N, M, 0.0f, OneBlock{});
    // b is the number of components already summed in S. For aFirst = 2 and aLast = 4 the first
    // pass adds components 1 and 2, and each later pass adds one.
    int b = 0;
    for (int a = aFirst; a <= aLast; ++a) {
        DV_PRECONDITION(a >= 0 && a <= mT.SizeRows() && a <= mC.SizeRows());
        for (; b < a; ++b)
            S.AddVprimV(mT[b + 1], mC[b + 1], 1.0f);
        // Back overwrites its matrix, so it works on a copy; S has to stay scaled because the next
        // count adds to it.
        CopyValuesInPlace(S, P);
        if (!pPipe || !pPipe->Back(&P, mpYTerms.get(), true, kPLSYBlock, nullptr))
            throw NCError(ExceptionMessage("Predictions are not available."));
        SubtractInPlace(Y, P, E);
        if (NormaliseResiduals(TriState::No))
            StandardiseDegenerateAsMissing(E, a + (mbYCentered ? 1 : 0));
        // E is reused for the next count. If f keeps a copy that shares its rows, WritableRows
        // gives E new ones before the next write, and the kept values stay as they were.
        f(a, E);
    }
}

NCDataVector<float> NCPLSModel::GetVIP(int a, TriState::State eReconstruct) const
{
    // ss[b] is the Y sum of squares left after b - 1 components, so the drop from one entry to the
    // next is what a component explains. With 100, 60 and 45, the components explain 40 and 15 of
    // a total of 55.
    NCDataVector<float> ss(a + 1, kMis);
    for (int b = 1; b <= a + 1; ++b)
        ss(b, GetSSY(b - 1));
    // A missing first or last sum makes the total missing, so that -99 does not enter the
    // subtraction.
    const float total = ss[1] == kMis || ss[a + 1] == kMis ? kMis : ss[1] - ss[a + 1];
    NCDataVector<float> vip = CalculateVIPSums(mW, ss, a, total);
    for (int j = 1; j <= vip.Size(); ++j)
        if (vip[j] != kMis)
            vip(j, std::sqrt(vip[j]));
    WaveletReconstructVIP(vip, eReconstruct);
    return vip;
}

// ---- cross-validated results ---------------------------------------------------------------------------

NCDataMatrix<float> NCPLSModel::GetRawCVPredictionErrors(int a) const
{
    return GetRawCVPredictionsOrErrors(a, false);
}

NCDataMatrix<float> NCPLSModel::GetRawCVPredictions(int a) const
{
    return GetRawCVPredictionsOrErrors(a, true);
}

NCDataMatrix<float> NCPLSModel::GetRawCVPredictionsOrErrors(int a, bool bPredictions) const
{
    if (a < 1)
        throw NCError(ExceptionMessage("There are no CV prediction errors for component 0."));
    DV_PRECONDITION(a <= miComputedComponents);
    if (!mpWCVSets || !mpCCVSets || static_cast<int>(mpWCVSets->size()) < a)
        throw NCError(ExceptionMessage("Can not calculate cross validated prediction errors.\nNo cross validated model "
                                       "parameters are available."));
    // The components of all stored sets are worked through on each call, because the result for
    // component a builds on those before it; one matrix is then picked out.
    const auto sets = CalcCVPredictionOrErrors(*mpWCVSets, *mpCCVSets, ProjectionModel::GetProject(), miModelNumber,
                                               mpObsCVGroups.get(), mP, mW, bPredictions);
    return *(*sets)[static_cast<size_t>(a - 1)];
}

std::unique_ptr<std::vector<std::shared_ptr<NCDataMatrix<float>>>>
NCPLSModel::CalcCVPredictionOrErrors(const MatrixVector& rWCV, const MatrixVector& rCCV,
                                     const std::shared_ptr<const ModelProject>& pProject, int iModel,
                                     const NCIntegralVector<int, kMisInt>* pGroups, const NCDataMatrix<float>& P,
                                     const NCDataMatrix<float>& W, bool bPredictions)
{
    NCDataMatrix<float> X, Y;
    GetWSData(X, Y, *pProject, iModel);
    const int N = Y.SizeRows(), M = Y.SizeColumns();
    // If one of the two lists is shorter, only components that have both weights and Y weights are
    // used.
    const int A = static_cast<int>(std::min(rWCV.size(), rCCV.size()));
    const int R = rWCV.empty() ? 0 : rWCV[0]->SizeRows();
    // Every set needs a row per round and a column per term; the model needs
    // a row per component: a damaged file gives an error, not a bad read.
    bool bShapes = X.SizeRows() == N && P.SizeRows() >= A && W.SizeRows() >= A;
    for (int a = 0; a < A && bShapes; ++a)
        bShapes = rWCV[static_cast<size_t>(a)]->SizeRows() >= R && rCCV[static_cast<size_t>(a)]->SizeRows() >= R &&
                  rWCV[static_cast<size_t>(a)]->SizeColumns() == X.SizeColumns() &&
                  rCCV[static_cast<size_t>(a)]->SizeColumns() == M;
    // Groups that are absent or of the wrong length are replaced by the default grouping. The
    // lower bound of 1 keeps that call valid when there are no rounds; that case is refused below.
    const NCIntegralVector<int, kMisInt> groups =
        pGroups && pGroups->Size() == N ? *pGroups : GetDeafultCVGroupsVector(N, std::max(R, 1));
    for (int i = 1; i <= N && bShapes; ++i)
        bShapes = groups[i] >= 0 && groups[i] < R;
    if (!bShapes || R < 1)
        throw NCError(ExceptionMessage("Can not calculate cross validated prediction errors.\nNo cross validated model "
                                       "parameters are available."));

    // Predictions build up from zero and errors run down from the observed Y, so one loop serves
    // both and only the sign differs.
    NCDataMatrix<float> Ywork = bPredictions ? NCDataMatrix<float>(N, M, 0.0f) : Y;
    auto result = std::make_unique<std::vector<std::shared_ptr<NCDataMatrix<float>>>>();
    for (int a = 1; a <= A; ++a)
        result->push_back(std::make_shared<NCDataMatrix<float>>(N, M, 0.0f));
    NCProgress progress(ExceptionMessage("Calculating CV prediction errors").ToString(std::locale()), 0.0f,
                        static_cast<float>(N) * A, false, false, true, std::string());
    long long done = 0;
    // Groups count from 0 and matrix rows from 1, hence g + 1. With groups 0, 1, 0, 1 the pass g =
    // 0 handles rows 1 and 3 with row 1 of every set. A row belongs to exactly one group, so it is
    // deflated once per component and X can be changed in place. The components must run upwards
    // inside a group, since each works on what the ones before it left.
    for (int g = 0; g < R; ++g)
        for (int a = 1; a <= A; ++a) {
            const NCDataVector<float>& w = (*rWCV[static_cast<size_t>(a - 1)])[g + 1];
            const NCDataVector<float>& c = (*rCCV[static_cast<size_t>(a - 1)])[g + 1];
            for (int r = 1; r <= N; ++r) {
                if (groups[r] != g)
                    continue;
                // A missing score leaves the row missing: it is never used
                // as the number -99.
                const float t = RoundScore(X[r], w);
                // The prediction uses the weights of the round that left this row out, and its
                // score must be taken before the row of X is deflated below.
                AddScaled(Ywork, r, t, c, bPredictions ? 1.0f : -1.0f);
                // The deflation uses the full model's weights and loadings, not those of the
                // round.
                const float tf = RoundScore(X[r], W[a]);
                AddScaled(X, r, tf, P[a], -1.0f);
                (*result)[static_cast<size_t>(a - 1)]->SetRow(r, Ywork[r]);
                progress.SetValueInternal(static_cast<float>(++done));
            }
        }
    return result;
}

NCDataMatrix<float> NCPLSModel::GetCVPredictionErrorStdDev() const
{
    const int M = PredictiveModel::SizeYTerms(), A = miNumComponents;
    NCDataMatrix<float> sd(M, A, kMis);
    for (int a = 1; a <= A; ++a) {
        const NCDataMatrix<float> E = GetCVPredictionErrors(a, TriState::Default, TriState::Default);
        for (int k = 1; k <= M && k <= E.SizeColumns(); ++k) {
            // Counts the present errors. Fewer than two give no standard deviation, and the entry
            // stays missing.
            const int n = E.SizeRows() - E.GetNumColMisVal(k);
            if (n - 1 <= 0)
                continue;
            const long double s = E.GetColumnStdDev(k, static_cast<float>(n - 1));
            if (s != kMis)
                sd(k, a, static_cast<float>(s));
        }
    }
    return sd;
}

NCDataMatrix<float> NCPLSModel::GetRawCVCoefficients(int g, int a) const
{
    const NCDataMatrix<float> Wg = GetCVMatrixPerCVGroup(g, a, mpWCVSets.get());
    const NCDataMatrix<float> Cg = GetCVMatrixPerCVGroup(g, a, mpCCVSets.get());
    // Stays empty for a = 0 or when too few loading sets are stored. The caller then gets an empty
    // matrix and no exception.
    NCDataMatrix<float> Pg;
    if (a > 0 && mpPCVSets && static_cast<int>(mpPCVSets->size()) >= a)
        Pg = GetCVMatrixPerCVGroup(g, a, mpPCVSets.get());
    if (Wg.SizeRows() == 0 || Cg.SizeRows() == 0 || Pg.SizeRows() == 0)
        return {};
    return NCPLS::GetRegressionCoefficients(Pg, Wg, Cg);
}

NCDataMatrix<float> NCPLSModel::GetVIPCVSet(int a, TriState::State eReconstruct) const
{
    const int R = mModelOptions.miCVRounds;
    // Needs a weight set for each of the a components and, in mpCVSSY, a + 1 rows with a column
    // for each round.
    if (R <= 0 || !mModelOptions.mbCrossValidate || !mpWCVSets || !mpCVSSY || static_cast<int>(mpWCVSets->size()) < a ||
        mpCVSSY->SizeRows() < a + 1 || mpCVSSY->SizeColumns() < R)
        throw NCError(ExceptionMessage("Can not calculate VIP (cross-validation) for model {1}.\nNo cross-validation "
                                       "parameters are available.") %
                      miModelNumber);
    const int K = SizeXTerms();
    NCDataMatrix<float> result(R, K, kMis);
    for (int g = 1; g <= R; ++g) {
        NCDataMatrix<float> Wg(a, K, kMis);
        for (int b = 1; b <= a; ++b) {
            const NCDataMatrix<float> set = GetWCVSet(b, TriState::No);
            // A set without a row for this round leaves component b missing in Wg.
            if (set.SizeRows() < g)
                continue;
            NCDataVector<float> w = set[g];
            // The row may share storage with the stored set, so it is made private before it is
            // scaled in place.
            w.ForceUnlink();
            double n2 = 0;
            for (int j = 1; j <= w.Size(); ++j)
                if (w[j] != kMis)
                    n2 += static_cast<double>(w[j]) * w[j];
            // Brings the present weights to unit length: (3, 4, missing) has n = 5 and becomes
            // (0.6, 0.8, missing). Weights that are all zero become missing, which avoids a
            // division by zero.
            const double n = std::sqrt(n2);
            for (int j = 1; j <= w.Size(); ++j)
                if (w[j] != kMis)
                    w(j, n > 0 ? static_cast<float>(w[j] / n) : kMis);
            Wg.SetRow(b, w);
        }
        NCDataVector<float> ss(a + 1, kMis);
        // Row b holds the state after b - 1 components and column g the round, so each round is
        // weighted by its own sums of squares where GetVIP uses the model's.
        for (int b = 1; b <= a + 1; ++b)
            ss(b, (*mpCVSSY)[b][g]);
        const float total = ss[1] == kMis || ss[a + 1] == kMis ? kMis : ss[1] - ss[a + 1];
        NCDataVector<float> vip = CalculateVIPSums(Wg, ss, a, total);
        for (int j = 1; j <= vip.Size(); ++j)
            if (vip[j] != kMis)
                vip(j, std::sqrt(vip[j]));
        WaveletReconstructVIP(vip, eReconstruct);
        result.SetRow(g, vip);
    }
    return result;
}
