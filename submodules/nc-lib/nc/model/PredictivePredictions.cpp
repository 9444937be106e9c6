/*
 * Turns scaled predictions supplied by a subclass into predicted Y, residuals, distances, error
 * limits and error summaries for a set of observations. GetRawYPredictions feeds GetYPred and
 * GetYResiduals; the distance and probability getters build on the residuals, and the interval
 * getters on GetYPred. Unit requests pass through ResolveUnits first, and the resolved pair then
 * picks both the cache key and the conversion. Limits are formed in scaled units and converted
 * afterwards, so a nonlinear back-transformation can give an asymmetric interval. Missing values
 * travel as kMis and are tested before arithmetic on single elements. Rows, columns, components
 * and Y terms count from 1, while component 0 means no component.
 */
#include "nc/model/PredictivePredictions.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "nc/mat/statistics.h"
#include "nc/model/ModelProject.h"
#include "nc/model/PredictiveModel.h"
#include "nc/model/ProjectionModel.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/workset/BlockData.h"
#include "nc/workset/PSData.h"
#include "nc/workset/PSPipe.h"
#include "utl/Precondition.h"

namespace
{
using NCMissing::kMis;
using NCMissing::kMisDouble;
using NCMissing::kMisInt;
// Block index handed to the pipe conversions below, which makes them use the Y settings of the
// pipe.
constexpr int kYBlock = 1;

// Guards the first filling of the treated batch Y of any prediction.
std::mutex& UpdateYVarsMutex()
{
    // A function-local static is constructed once, on first use, even when several threads arrive
    // together. Being one mutex for the whole program, it makes first fillings in different
    // prediction objects wait for each other.
    static std::mutex m;
    return m;
}

std::shared_ptr<const ProjectionModel> ProjectionSide(const std::shared_ptr<const PredictiveModel>& p)
{
    // Has to come before the dereference below. This helper runs inside the constructor's base
    // initialiser, so it is the earliest place where a null model can be caught.
    DV_PRECONDITION(p != nullptr);
    return p->GetProjectionPart().shared_from_this();
}

NCDataMatrix<float> ColumnMatrix(const NCDataMatrix<float>& M, int k)
{
    // The pipe converts matrices, so a single Y term travels as an n x 1 matrix. k must lie in
    // 1..SizeColumns.
    NCDataMatrix<float> c(M.SizeRows(), 1);
    for (int i = 1; i <= M.SizeRows(); ++i)
        c(i, 1, M[i][k]);
    return c;
}

ColumnTerms OneTerm(const ColumnTerms& terms, int k)
{
    // Goes with ColumnMatrix: the term list must describe exactly the columns of the matrix being
    // converted, so both must be taken with the same index.
    ColumnTerms one;
    one.AppendTerm(terms[k]);
    return one;
}

NCDataMatrix<float> SingleRowMatrix(const NCDataVector<float>& v)
{
    // The matrix cache holds matrices only; a vector of per-term results is stored as row 1 and
    // read back with (*p)[1].
    NCDataMatrix<float> m(1, v.Size());
    m.SetRow(1, v);
    return m;
}
} // namespace

// The base is initialised first and gets its projection side from pModel, which is moved into
// mpPredModel only afterwards. The body must therefore use mpPredModel, because pModel is empty by
// then. pData must be non-null and have an X block, as both are dereferenced untested.
PredictivePredictions::PredictivePredictions(std::shared_ptr<const PredictiveModel> pModel, int iModelNumber,
                                             const PSData* pData, std::shared_ptr<ModelProject> pProject,
                                             const NCPredictionOptions* pOptions, const char* szTitle)
    : NCPredictions(ProjectionSide(pModel), iModelNumber, pData, std::move(pProject), pOptions, szTitle),
      mpPredModel(std::move(pModel))
{
    mXVar = pData->GetXBlock()->mMatrix;
    if (const BlockData* pY = pData->GetYBlock()) {
        mYVar = pY->mMatrix;
        mYTerms = pY->mColumnTerms;
        mbYCentered = pY->mbCentered;
    } else {
        // New observations without observed Y: every value missing.
        mYVar = NCDataMatrix<float>(mXVar.SizeRows(), mpPredModel->SizeYTerms(), kMis);
        // A model without term descriptions leaves mYTerms empty, although mYVar still has
        // SizeYTerms() columns.
        if (const ColumnTerms* pTerms = mpPredModel->GetYTerms())
            mYTerms = *pTerms;
        mbYCentered = mpPredModel->IsYCentered();
    }
}

PredictivePredictions::~PredictivePredictions() = default;

void PredictivePredictions::ResolveUnits(TriState::State eUnscale, TriState::State eBackTransform, bool& rUnscale,
                                         bool& rBack) const
{
    // Back-transformation is settled first because it overrides the other switch: a request of No
    // for unscaling and Yes for back-transforming yields true for both.
    rBack = TriState::Resolve(eBackTransform, mOptions.mbBackTransform);
    rUnscale = rBack || TriState::Resolve(eUnscale, !mOptions.mbKeepScaled);
}

void PredictivePredictions::BackY(NCDataMatrix<float>& M, const ColumnTerms& terms, bool bBack,
                                  const char* szFailure) const
{
    // Converts M in place. Unscaling is implied by the call itself and bBack only adds the
    // back-transformation, so callers skip the call when scaled values are wanted.
    const auto pProject = ConstProject();
    const auto pPipe = pProject ? pProject->GetPSPipe(miModelNumber) : nullptr;
    if (!pPipe || !pPipe->Back(&M, &terms, bBack, kYBlock, nullptr))
        throw NCError(ExceptionMessage(szFailure));
}

NCDataMatrix<float> PredictivePredictions::GetYVariables(bool bUnscaled, bool bBackTransformed,
                                                         TriState::State eStandardise) const
{
    // Works on a copy, so mYVar keeps its scaled values for the residual calculations.
    NCDataMatrix<float> Y = mYVar;
    if (bUnscaled || bBackTransformed) {
        const auto pProject = ConstProject();
        if (!pProject)
            throw NCError(ExceptionMessage("Could not read data from model {1}.\nThe project file might be corrupt.") %
                          miModelNumber);
        BackPipeVariables(Y, pProject, kYBlock, miModelNumber, &mYTerms, bUnscaled, bBackTransformed);
    }
    if (Standardise(eStandardise))
        StandardiseDegenerateAsMissing(Y, 1);
    return Y;
}

NCDataVector<float> PredictivePredictions::GetBatchYVarTreated() const
{
    // Leaves before any conversion, so a model without batch alignment needs no open project here.
    if (!GetBatchAligner())
        return {};
    if (mBatchYVarTreated.Size() == 0) {
        std::lock_guard<std::mutex> lock(UpdateYVarsMutex());
        if (mBatchYVarTreated.Size() == 0) {
            const NCDataMatrix<float> Y = GetYVariables(true, true);
            // Without a Y column, one missing value per row is stored. The vector then has the
            // right length, and the size test above takes it as filled.
            mBatchYVarTreated = Y.SizeColumns() > 0 ? Y.GetColumn(1) : NCDataVector<float>(Y.SizeRows(), kMis);
        }
    }
    return mBatchYVarTreated;
}

NCDataMatrix<float> PredictivePredictions::GetYPred(int a, TriState::State eUnscale,
                                                    TriState::State eBackTransform) const
{
    bool bUnscale = false, bBack = false;
    ResolveUnits(eUnscale, eBackTransform, bUnscale, bBack);
    // The key is built from the resolved switches, so Default and an explicit request that mean
    // the same units share one entry. The last part is 7 for scaled, 8 for unscaled and 9 for
    // back-transformed; bBack is tested first because it also sets bUnscale.
    const MatrixID id(a, 0, bBack ? 9 : (bUnscale ? 8 : 7));
    if (const auto p = mMatrixCache.GetCachedMatrix(id))
        return *p;
    // The rows of mT are the predicted components. With 3 rows, a = 3 is accepted and a = 4
    // throws; a = 0 passes.
    if (a > mT.SizeRows())
        throw NCError(ExceptionMessage("YPred: Selected component is {1} when there are only {2} available") % a %
                      mT.SizeRows());
    DV_PRECONDITION(a >= 0);
    NCDataMatrix<float> Y = GetRawYPredictions(a);
    if (bUnscale || bBack)
        BackY(Y, mYTerms, bBack, "Predictions are not available.");
    // Reached only after a successful conversion; a failing BackY throws first and leaves nothing
    // in the cache.
    mMatrixCache.CacheMatrix(id, Y);
    return Y;
}

NCDataMatrix<float> PredictivePredictions::GetYResiduals(int a, bool bUnscaled, bool bBackTransformed,
                                                         TriState::State eStandardise) const
{
    // The upper bound is the model's component count, whereas GetYPred checks against the rows of
    // mT.
    DV_PRECONDITION(a >= 0 && a <= mpModel->GetComponents());
    NCDataMatrix<float> E;
    if (bUnscaled && bBackTransformed) {
        const MatrixID id(a, 0, MatrixID::PredYResiduals);
        if (const auto p = mMatrixCache.GetCachedMatrix(id)) {
            E = *p;
        } else {
            // With both conversions, the difference is taken between values already in original
            // units, since a nonlinear transformation of a difference is not the difference of the
            // transformed values. Standardising is switched off here so that the cached matrix
            // serves either setting of eStandardise.
            E = GetYVariables(true, true, TriState::No) - GetYPred(a, TriState::Yes, TriState::Yes);
            mMatrixCache.CacheMatrix(id, E);
        }
    } else {
        // With no component the prediction is zero in scaled units, so the residual is the scaled
        // Y itself and the subclass is not asked.
        E = a == 0 ? mYVar : mYVar - GetRawYPredictions(a);
        if (bUnscaled || bBackTransformed) {
            // A closed project has no pipe: the error of a pipe that cannot be read.
            const auto pProject = ConstProject();
            if (!pProject)
                throw NCError(
                    ExceptionMessage("Could not read data from model {1}.\nThe project file might be corrupt.") %
                    miModelNumber);
            BackPipeResiduals(E, pProject, kYBlock, miModelNumber, &mYTerms, bUnscaled, bBackTransformed);
        }
    }
    if (Standardise(eStandardise))
        StandardiseDegenerateAsMissing(E, a + (mpPredModel->IsYCentered() ? 1 : 0));
    return E;
}

NCDataVector<float> PredictivePredictions::GetDModY(int a, TriState::State eNormalised) const
{
    const bool bNormalised = TriState::Resolve(eNormalised, mpModel->GetModelOptions().mbNormalizedDModX);
    const int n = SizeObservations();
    NCDataVector<float> d(n, kMis);
    const NCDataMatrix<float> R = GetYResiduals(a, false, false, TriState::No);
    const int b = mpPredModel->GetDModYDFDueToComp(a);
    const int N = mpModel->SizeObservations();
    // Counts the model's own observations, not those predicted here. With N = 50, b = 2 and a
    // centred Y, DF0 is 47 and the factor below is sqrt(50 / 47), about 1.03. With nothing left,
    // the whole result stays missing.
    const int DF0 = N - b - (mbYCentered ? 1 : 0);
    if (DF0 <= 0)
        return d;
    const double fit = std::sqrt(static_cast<double>(N) / DF0);
    for (int i = 1; i <= n && i <= R.SizeRows(); ++i) {
        const NCDataVector<float>& row = R[i];
        // Only observed Y values count towards a row's distance; a row with none keeps kMis.
        const int m = row.Size() - row.GetNumMisVal();
        if (m == 0)
            continue;
        double ss = 0;
        for (int k = 1; k <= row.Size(); ++k)
            if (row[k] != kMis)
                ss += static_cast<double>(row[k]) * row[k];
        // Rows that took part in the workset get the correction factor; new observations do not.
        const double c = mInWorkset[i] ? fit : 1.0;
        // The divisor is held at 1 or more, so a row with no more values than b still gets a
        // distance. For example, ss = 6 with m = 5 and b = 2 gives sqrt(6 / 3), about 1.41, before
        // the factor c.
        d(i, static_cast<float>(c * std::sqrt(ss / std::max(1, m - b))));
    }
    if (bNormalised) {
        const float s2 = mpPredModel->GetYResidualVariance(a);
        // The negated comparison also catches NaN, besides zero and negative variances. Without a
        // usable variance, the normalised distances all become missing rather than infinite; a
        // variance of 0.25 gives a factor of 2.
        const float f = s2 == kMis || !(s2 > 0) ? kMis : 1.0f / std::sqrt(s2);
        for (int i = 1; i <= n; ++i)
            if (d[i] != kMis)
                d(i, f == kMis ? kMis : d[i] * f);
    }
    return d;
}

NCDataVector<float> PredictivePredictions::GetPModY(int a) const
{
    const int n = SizeObservations();
    NCDataVector<float> p(n, kMis);
    float DF2 = 0;
    const float s2 = mpPredModel->GetYResidualVariance(a, &DF2);
    if (s2 == kMis)
        return p;
    DF2 = std::max(1.0f, DF2);
    // The distance must be the absolute one: its square is tested against s2 below, and a
    // normalised distance would already have been divided by the square root of that variance.
    const NCDataVector<float> d = GetDModY(a, TriState::No);
    const NCDataMatrix<float> R = GetYResiduals(a, false, false, TriState::No);
    const int b = mpPredModel->GetDModYDFDueToComp(a);
    for (int i = 1; i <= n && i <= R.SizeRows(); ++i) {
        if (d[i] == kMis)
            continue;
        // Observed terms less b, at least 1, matching the divisor in GetDModY: 4 terms with 1
        // missing and b = 1 leave 2.
        const double DF1 = std::max(1, SizeYTerms() - R[i].GetNumMisVal() - b);
        const double pf = Sta::PFTest(static_cast<double>(d[i]) * d[i], DF1, s2, DF2);
        p(i, pf == kMisDouble ? kMis : static_cast<float>(pf));
    }
    return p;
}

NCDataVector<float> PredictivePredictions::GetSerr(int a, int y, TriState::State eUnscale,
                                                   TriState::State eBackTransform, bool bUpper) const
{
    NCDataVector<float> var;
    mpModel->GetTVariance(var, nullptr, nullptr);
    NCDataVector<float> mean = mpModel->GetTMean();
    const int A = mpModel->GetComponents();
    // Cuts the means down to the model's components: with 5 means and A = 3, two are removed
    // starting at position 4.
    if (mean.Size() > A)
        mean.RemoveValues(A + 1, mean.Size() - A);
    const float s2 = mpPredModel->GetS2VarY(a)[y];
    const NCDataVector<float> SE = GetSErr(a, mpModel->SizeObservations(), mT, var, mean, s2);
    bool bUnscale = false, bBack = false;
    ResolveUnits(eUnscale, eBackTransform, bUnscale, bBack);
    if (!bUnscale && !bBack)
        return SE;
    // Starts from the scaled prediction whatever units were asked for, because SE is scaled and
    // can only be added to a value in the same units.
    NCDataMatrix<float> yhat = ColumnMatrix(GetYPred(a, TriState::No, TriState::No), y);
    NCDataMatrix<float> L(yhat.SizeRows(), 1, kMis);
    for (int i = 1; i <= L.SizeRows(); ++i)
        if (yhat[i][1] != kMis && SE[i] != kMis)
            L(i, 1, bUpper ? yhat[i][1] + SE[i] : yhat[i][1] - SE[i]);
    const ColumnTerms one = OneTerm(mYTerms, y);
    BackY(L, one, bBack, "Could not unscale/backtransform standard errors.");
    // Must follow the filling of L, which needs the scaled predictions; converting yhat earlier
    // would mix units.
    BackY(yhat, one, bBack, "Could not unscale/backtransform predictions.");
    NCDataVector<float> r(L.SizeRows(), kMis);
    for (int i = 1; i <= L.SizeRows(); ++i)
        if (L[i][1] != kMis && yhat[i][1] != kMis)
            r(i, L[i][1] - yhat[i][1]);
    return r;
}

NCDataVector<float> PredictivePredictions::GetYPredCVStdDev(int a, int y, TriState::State eUnscale,
                                                            TriState::State eBackTransform) const
{
    const NCDataMatrix<float> M = GetYPredCV(a, y, eUnscale, eBackTransform);
    const int G = M.SizeColumns();
    NCDataVector<float> sd(M.SizeRows(), kMis);
    for (int i = 1; i <= M.SizeRows(); ++i) {
        const NCDataVector<float>& row = M[i];
        const long double m = row.GetMean();
        // A row without a single cross-validated value has no deviation and stays missing.
        if (m == kMis || row.GetNumMisVal() >= G)
            continue;
        long double ss = 0;
        for (int g = 1; g <= G; ++g)
            if (row[g] != kMis)
                ss += (row[g] - m) * (row[g] - m);
        // The jack-knife factor (G - 1) / G replaces the usual 1 / (G - 1). Four rounds predicting
        // 1, 2, 3 and 4 give ss = 5, then 5 * 3 / 4 = 3.75 and a deviation of about 1.94.
        sd(i, static_cast<float>(std::sqrt(static_cast<double>(ss * (G - 1) / G))));
    }
    return sd;
}

NCDataMatrix<float> PredictivePredictions::GetYPredCVStdDevConfInt(int a, int y, TriState::State eUnscale,
                                                                   TriState::State eBackTransform, float fLevel) const
{
    // Taken in scaled units on purpose; the requested units are applied to the finished limits
    // further down.
    const NCDataVector<float> sd = GetYPredCVStdDev(a, y, TriState::No, TriState::No);
    const float DF = GetCVStdDevDF(a);
    // The interval's level, not that of the critical limits: the one a host
    // sets and reads as the model's confidence level.
    if (!(fLevel >= 0.0f && fLevel <= 1.0f))
        fLevel = mpModel->GetModelOptions().mfSecondConfidenceLevel;
    const double t = Sta::GetStudentsT(fLevel, DF, false);
    const int n = sd.Size();
    NCDataMatrix<float> ci(2, n, kMis);
    // A level of 1 has no t value: the interval stays missing.
    for (int i = 1; i <= n && t != static_cast<double>(kMis); ++i)
        if (sd[i] != kMis) {
            // The limits are offsets from the prediction, not absolute values: t = 2 and a
            // deviation of 0.3 give -0.6 and 0.6.
            const float u = static_cast<float>(t * sd[i]);
            ci(1, i, -u);
            ci(2, i, u);
        }
    bool bUnscale = false, bBack = false;
    ResolveUnits(eUnscale, eBackTransform, bUnscale, bBack);
    if (!bUnscale && !bBack)
        return ci;
    NCDataMatrix<float> yhat = ColumnMatrix(GetYPred(a, TriState::No, TriState::No), y);
    NCDataMatrix<float> lo(n, 1, kMis), hi(n, 1, kMis);
    for (int i = 1; i <= n; ++i)
        if (yhat[i][1] != kMis && ci[1][i] != kMis) {
            // Absolute limits are needed for the conversion, since an offset alone cannot be
            // passed through a nonlinear transformation.
            lo(i, 1, yhat[i][1] + ci[1][i]);
            hi(i, 1, yhat[i][1] + ci[2][i]);
        }
    const ColumnTerms one = OneTerm(mYTerms, y);
    BackY(lo, one, bBack, "Could not unscale/backtransform standard deviations.");
    BackY(hi, one, bBack, "Could not unscale/backtransform standard deviations.");
    BackY(yhat, one, bBack, "Could not unscale/backtransform predictions.");
    for (int i = 1; i <= n; ++i) {
        // One missing value among the three drops both limits. Writing kMis is necessary because
        // ci still holds the scaled offsets, which must not be returned as original units.
        const bool bOk = yhat[i][1] != kMis && lo[i][1] != kMis && hi[i][1] != kMis;
        ci(1, i, bOk ? lo[i][1] - yhat[i][1] : kMis);
        ci(2, i, bOk ? hi[i][1] - yhat[i][1] : kMis);
    }
    return ci;
}

NCDataVector<float> PredictivePredictions::GetRMSEP(int a) const
{
    bool bUnscale = false, bBack = false;
    ResolveUnits(TriState::Default, TriState::Default, bUnscale, bBack);
    // The middle part encodes the units: 0 scaled, 1 unscaled, 3 back-transformed. The value 2
    // does not occur, because back-transforming sets bUnscale too.
    const MatrixID id(a, (bUnscale ? 1 : 0) | (bBack ? 2 : 0), MatrixID::RMSEP);
    if (const auto p = mMatrixCache.GetCachedMatrix(id))
        return (*p)[1];
    // Both operands end up in the same units, as Default resolves inside GetYPred exactly as it
    // did above.
    const NCDataMatrix<float> E = GetYVariables(bUnscale, bBack) - GetYPred(a, TriState::Default, TriState::Default);
    NCDataVector<float> r(E.SizeColumns(), kMis);
    for (int k = 1; k <= E.SizeColumns(); ++k) {
        double ss = 0;
        int count = 0;
        for (int i = 1; i <= E.SizeRows(); ++i)
            if (!mInWorkset[i] && E[i][k] != kMis) {
                ss += static_cast<double>(E[i][k]) * E[i][k];
                ++count;
            }
        // A term without an observed value outside the workset stays missing. Errors of 1 and 2
        // give sqrt(5 / 2), about 1.58.
        if (count > 0)
            r(k, static_cast<float>(std::sqrt(ss / count)));
    }
    mMatrixCache.CacheMatrix(id, SingleRowMatrix(r));
    return r;
}

NCDataVector<float> PredictivePredictions::GetMBEP(int a) const
{
    bool bUnscale = false, bBack = false;
    ResolveUnits(TriState::Default, TriState::Default, bUnscale, bBack);
    const MatrixID id(a, (bUnscale ? 1 : 0) | (bBack ? 2 : 0), MatrixID::MBEP);
    if (const auto p = mMatrixCache.GetCachedMatrix(id))
        return (*p)[1];
    // Predicted minus observed, the reverse of GetRMSEP: a positive result means that predictions
    // run too high on average.
    const NCDataMatrix<float> E = GetYPred(a, TriState::Default, TriState::Default) - GetYVariables(bUnscale, bBack);
    int nInWorkset = 0;
    for (int i = 1; i <= mInWorkset.Size(); ++i)
        nInWorkset += mInWorkset[i] ? 1 : 0;
    NCDataVector<float> r(E.SizeColumns(), kMis);
    for (int k = 1; k <= E.SizeColumns(); ++k) {
        const int DF = E.SizeRows() - E.GetNumColMisVal(k) - nInWorkset;
        if (DF < 1)
            continue;
        double sum = 0;
        for (int i = 1; i <= E.SizeRows(); ++i)
            if (!mInWorkset[i] && E[i][k] != kMis)
                sum += E[i][k];
        r(k, static_cast<float>(sum / DF));
    }
    mMatrixCache.CacheMatrix(id, SingleRowMatrix(r));
    return r;
}

// ---- changing the set of observations ---------------------------------------------------------------

void PredictivePredictions::RemovePredictiveObservations(const NCIntegralVector<int, kMisInt>& rObs)
{
    RemoveObservationsBase(rObs);
    if (rObs.Size() == 0)
        return;
    mYVar.RemoveRows(rObs);
    mXVar.RemoveRows(rObs);
    // An unfilled vector needs no change: it is computed later from the already shortened mYVar.
    if (mBatchYVarTreated.Size() > 0)
        mBatchYVarTreated.Remove(rObs);
}

bool PredictivePredictions::CanConcatPredictive(const NCPredictions& rOther) const
{
    const auto* pOther = dynamic_cast<const PredictivePredictions*>(&rOther);
    // Identity of the model object is required, not merely an equal model. A different class of
    // predictions yields a null pointer above and hence false.
    return pOther && CanConcatBase(rOther) && mYVar.SizeColumns() == pOther->mYVar.SizeColumns() &&
           mXVar.SizeColumns() == pOther->mXVar.SizeColumns() && mYTerms == pOther->mYTerms &&
           mbYCentered == pOther->mbYCentered && mpPredModel == pOther->mpPredModel;
}

void PredictivePredictions::DoConcatPredictive(const NCPredictions& rOther)
{
    // Casting a reference throws std::bad_cast for another class, before anything has been
    // changed, so CanConcatPredictive should be asked first.
    const auto& other = dynamic_cast<const PredictivePredictions&>(rOther);
    DoConcatBase(rOther);
    mYVar.ConcatRows(other.mYVar);
    mXVar.ConcatRows(other.mXVar);
    // Appending is right only when both parts are filled. If either is empty, the vector is
    // cleared and GetBatchYVarTreated rebuilds it from the joined mYVar; keeping one part would
    // leave it shorter than the observations.
    if (mBatchYVarTreated.Size() > 0 && other.mBatchYVarTreated.Size() > 0)
        mBatchYVarTreated.InsertValues(mBatchYVarTreated.Size() + 1, other.mBatchYVarTreated);
    else
        mBatchYVarTreated = NCDataVector<float>();
}
