// NCO2PLSModel: DModX, PModX, fitted X and Y, orthogonal loadings and their
// cross-validation sets, progressions, and the results of the
// cross-validation rounds (scores of left-out rows, predictions, W*, VIP).
#include "nc/model/O2PLSModel.h"

#include <algorithm>
#include <cmath>

#include "nc/mat/O2PLS.h"
#include "nc/mat/O2PLSPrediction.h"
#include "nc/mat/pls.h"
#include "nc/mat/statistics.h"
#include "nc/model/ModelProject.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/util/ncprogr.h"
#include "nc/workset/PSPipe.h"
#include "utl/UserComm.h"

namespace
{
using NCMissing::kMis;
using NCMissing::kMisDouble;
using NCMissing::kMisInt;
constexpr int kResultsXBlock = 0, kResultsYBlock = 1;

// Scales v in place. A missing factor turns the whole vector missing, which the DModX code relies
// on: it passes kMis when the residual variance is missing or not positive, so no division by zero
// reaches the result.
void Scale(NCDataVector<float>& v, float f)
{
    for (int i = 1; i <= v.Size(); ++i)
        v(i, f == kMis || v[i] == kMis ? kMis : v[i] * f);
}

// Rows iFirst to iLast, 1-based and inclusive. An empty range, such as 1 to 0 for a model without
// components, gives a matrix with no rows that still has the column count of M.
NCDataMatrix<float> RowRange(const NCDataMatrix<float>& M, int iFirst, int iLast)
{
    if (iLast < iFirst)
        return NCDataMatrix<float>(0, M.SizeColumns());
    return M.GetRowSubMatrix(iFirst, iLast);
}

// Maps the 1-based component number c to the 0-based vector. A null set, or a c outside 1 to size,
// gives nullptr, so callers need one null test for both a set that was not stored and a component
// that does not exist.
std::shared_ptr<const NCDataMatrix<float>> Element(const NCO2PLSModel::MatrixSet* p, int c)
{
    if (!p || c < 1 || c > static_cast<int>(p->size()))
        return nullptr;
    return (*p)[static_cast<size_t>(c - 1)];
}

// Standard deviation per column over the cross-validation rounds, one row per round. The factor
// handed on is n / (n - 1), for example 7 / 6 = 1.17 for seven rounds. A null matrix gives an
// empty vector, which lets callers pass the result of Element unchecked.
NCDataVector<float> JackKnife(const NCDataMatrix<float>* M)
{
    if (!M)
        return {};
    const float n = static_cast<float>(M->SizeRows());
    return PredictionModelCalculations::CalcColumnStdDev(M, n / (n - 1.0f));
}

// Row r of every matrix of a per-component set for components 1..k, each
// row divided by its Euclidean length when bNormalise.
NCDataMatrix<float> RoundRows(const NCO2PLSModel::MatrixSet* p, int r, int k, int iCols, bool bNormalise)
{
    NCDataMatrix<float> R(0, iCols);
    for (int c = 1; c <= k; ++c) {
        const auto m = Element(p, c);
        // A component with no matrix, or with too few rows for round r, still takes its place as a
        // row of missing values. Row c of the result therefore stays component c, which the
        // stacking in GetWStarCVSet depends on.
        NCDataVector<float> row = m && r <= m->SizeRows() ? (*m)[r] : NCDataVector<float>(iCols, kMis);
        // The row is unlinked before it is scaled in place, because the stored set serves later
        // calls and must keep its values.
        row.ForceUnlink();
        if (bNormalise) {
            // The sum runs in long double over the present elements only. A row (3, missing, 4)
            // has length 5 and becomes (0.6, missing, 0.8).
            long double s = 0;
            for (int j = 1; j <= row.Size(); ++j)
                if (row[j] != kMis)
                    s += static_cast<long double>(row[j]) * row[j];
            // A row that is all zero or all missing has no length to divide by and stays as it is.
            if (s > 0)
                for (int j = 1; j <= row.Size(); ++j)
                    if (row[j] != kMis)
                        row(j, static_cast<float>(row[j] / std::sqrt(s)));
        }
        R.InsertRow(c, row);
    }
    return R;
}

// The same unit-length scaling as in RoundRows, applied to the rows of a loading matrix of the
// full model. Missing elements are left out of the length, and rows with a zero sum of squares are
// not touched.
NCDataMatrix<float> NormalisedRows(const NCDataMatrix<float>& M)
{
    NCDataMatrix<float> R = M;
    for (int r = 1; r <= R.SizeRows(); ++r) {
        long double s = 0;
        for (int j = 1; j <= R.SizeColumns(); ++j)
            if (R[r][j] != kMis)
                s += static_cast<long double>(R[r][j]) * R[r][j];
        if (s > 0)
            R.MultiplyRow(r, 1.0L / std::sqrt(s), r);
    }
    return R;
}

// Copies elements iFirst to iLast into a new vector that starts at 1 again. Positions outside v
// become missing instead of being dropped, so the length is iLast - iFirst + 1 whenever the range
// is not empty.
NCDataVector<float> Progression(const NCDataVector<float>& v, int iFirst, int iLast)
{
    NCDataVector<float> r;
    for (int i = iFirst; i <= iLast; ++i)
        r.push_back(i >= 1 && i <= v.Size() ? v[i] : kMis);
    return r;
}

// Element-wise root. Missing and negative elements come out missing, so a slightly negative sum of
// squares cannot put a NaN into the result.
NCDataVector<float> SquareRoot(const NCDataVector<float>& v)
{
    NCDataVector<float> r(v.Size(), kMis);
    for (int k = 1; k <= v.Size(); ++k)
        if (v[k] != kMis && v[k] >= 0)
            r(k, std::sqrt(v[k]));
    return r;
}

NCDataVector<float> Combine(std::initializer_list<NCDataVector<float>> parts, float f, int K)
{
    NCDataVector<float> r(K, 0.0f);
    for (const auto& p : parts)
        for (int k = 1; k <= K && k <= p.Size(); ++k)
            r(k, r[k] == kMis || p[k] == kMis ? kMis : r[k] + p[k]);
    for (int k = 1; k <= K; ++k)
        r(k, r[k] == kMis || f == kMis ? kMis : r[k] * f);
    return SquareRoot(r);
}
} // namespace

// ---- distances --------------------------------------------------------------------------------------------

NCDataVector<float> NCO2PLSModel::GetDModX(int a, TriState::State eWeighted, TriState::State eNormalised) const
{
    // Distances exist for two states only, no components and the full model, since mDModX holds
    // one row for each. Any a between them is refused.
    const int A = GetComponents();
    if (a != 0 && a != A)
        throw NCError(ExceptionMessage(
            "DModX for OPLS models can only be calculated for 0 components or the full model (all components)."));
    const bool bNormalised = TriState::Resolve(eNormalised, GetModelOptions().mbNormalizedDModX);
    const bool bWeighted = TriState::Resolve(eWeighted, GetModelOptions().mbDModXWeighted);
    // Weighted distances are not stored. They are computed here from the residuals, with the
    // modeling power of each variable as its weight.
    if (bWeighted) {
        const NCDataVector<float> w = GetModelingPower(a);
        const NCDataMatrix<float> E = ProjectionModel::GetXResiduals(a, false, false, TriState::No, TriState::No);
        NCDataVector<float> d = CalculateDMod(E, GetDFDueToComp(a), IsCentered(), SizeObservations(), nullptr, &w);
        // The variance takes the same weights and residuals as the distances, so the ratio
        // compares like with like. A variance that is missing or not above zero makes all
        // distances missing.
        if (bNormalised) {
            const float v = GetMpowWeightedXResidualVariance(a, &w, &E);
            Scale(d, v == kMis || !(v > 0) ? kMis : 1.0f / std::sqrt(v));
        }
        return d;
    }
    // Row 1 of mDModX belongs to zero components and row 2 to the full model. For a model with A =
    // 0 the two cases coincide and row 1 is used.
    const int row = a == 0 ? 1 : 2;
    if (row > mDModX.SizeRows())
        throw NCInternalError("NCO2PLSModel::GetDModX");
    // The vector is unlinked from the member matrix before Scale writes to it. Without that, a
    // normalised request could change the stored absolute distances that GetPModX also reads.
    NCDataVector<float> d = mDModX[row];
    d.ForceUnlink();
    if (bNormalised) {
        const float v = GetXResidualVariance(a);
        Scale(d, v == kMis || !(v > 0) ? kMis : 1.0f / std::sqrt(v));
    }
    return d;
}

// Turns the stored distance of each observation into a probability through an F test of its
// squared distance against the residual variance of the model. Observations that cannot be tested
// stay missing, and a missing variance or a model without degrees of freedom leaves the whole
// vector missing.
NCDataVector<float> NCO2PLSModel::GetPModX(int a) const
{
    const int A = GetComponents(), Ao = miXSideOrthogonalComponents, N = SizeObservations();
    if (a != 0 && a != A)
        throw NCError(ExceptionMessage(
            "PModX for OPLS models can only be calculated for 0 components or the full model (all components)."));
    const NCDataMatrix<float> E = ProjectionModel::GetXResiduals(a, false, false, TriState::No, TriState::No);
    NCDataVector<float> p(N, kMis);
    // The degrees of freedom count the X-orthogonal components as well as the a predictive ones: a
    // = 1 with two orthogonal components is passed as 3. The variance lookup takes a alone.
    const float dModel = GetDModModelDF(a + Ao), v = GetXResidualVariance(a);
    if (v == kMis || !(dModel > 0))
        return p;
    const int row = a == 0 ? 1 : 2;
    if (row > mDModX.SizeRows())
        return p;
    for (int k = 1; k <= N && k <= E.SizeRows(); ++k) {
        const float D = mDModX[row][k];
        // The degrees of freedom are found per observation, because each missing X value leaves
        // one variable less to measure the distance with. A row of 10 variables with 2 missing
        // residuals enters with 8.
        const float dObs = GetDModDF_F(a + Ao, E.SizeColumns() - E[k].GetNumMisVal(), true, N, IsCentered(), dModel);
        if (D == kMis || !(dObs > 0))
            continue;
        // The test takes variances, so the distance is squared first. D is the absolute distance
        // here, and the normalised one from GetDModX would count v twice.
        const double pf = Sta::PFTest(static_cast<double>(D) * D, dObs, v, dModel);
        p(k, pf == kMisDouble ? kMis : static_cast<float>(pf));
    }
    return p;
}

// ---- fitted values -------------------------------------------------------------------------------------

NCDataMatrix<float> NCO2PLSModel::GetXPred(TriState::State eUnscaled, TriState::State eBackTransformed,
                                           TriState::State eReconstruct) const
{
    // The fit is built up from zero as the sum of score times loading over the predictive and then
    // the X-orthogonal components. Those of the residual PCA are included, since the second loop
    // runs to miXSideOrthogonalComponents.
    NCDataMatrix<float> X(mXData.SizeRows(), mXData.SizeColumns(), 0.0f);
    for (int c = 1; c <= GetComponents(); ++c)
        X.AddVprimV(mT[c], mP[c], 1.0f);
    for (int j = 1; j <= miXSideOrthogonalComponents; ++j)
        X.AddVprimV(mTo[j], mPo[j], 1.0f);
    const bool bUnscaled = TriState::Resolve(eUnscaled, !GetModelOptions().mbKeepScaled);
    const bool bBack = TriState::Resolve(eBackTransformed, GetModelOptions().mbBackTransform);
    // The sum is in the scaled units of the model, so unscaling and back-transformation come after
    // it. Wavelet reconstruction is last and works on the result of that step.
    if (bUnscaled || bBack)
        BackPipeVariables(X, ProjectionModel::GetProject(), kResultsXBlock, GetModelNumber(),
                          ProjectionModel::GetXTerms(), bUnscaled, bBack);
    if (ReconstructWavelets(eReconstruct))
        X = ReconstructMatrix(X, 1, false, false);
    return X;
}

// The component argument exists for the common interface. Only the full model can be asked for,
// because the fit above always sums all components.
NCDataMatrix<float> NCO2PLSModel::GetXPred(int a, TriState::State eUnscaled, TriState::State eBackTransformed,
                                           TriState::State eReconstruct) const
{
    if (a != GetComponents())
        throw NCError(ExceptionMessage("OPLS models can only calculate predictions after the last component."));
    return GetXPred(eUnscaled, eBackTransformed, eReconstruct);
}

NCDataMatrix<float> NCO2PLSModel::GetYPred(TriState::State eUnscale, TriState::State eBackTransform) const
{
    // The cache key holds neither unscaling nor back-transformation, so what is cached must be the
    // prediction in model units. Caching after BackPipeVariables would hand one caller's units to
    // the next.
    const MatrixID id(0, 0, MatrixID::O2PLSYPred);
    NCDataMatrix<float> Y;
    if (const auto p = Cache().GetCachedMatrix(id)) {
        Y = *p;
    } else {
        const int A = GetComponents();
        // Without predictive components nothing predicts Y, and the fit in model units is zero for
        // every cell.
        if (A == 0) {
            Y = NCDataMatrix<float>(mYData.SizeRows(), mYData.SizeColumns(), 0.0f);
        } else {
            // The orthogonal matrices go in whole, so the number of residual PCA components is
            // passed along with them. GetRawCVPredictionsObject does it the other way: it cuts
            // those components off first and passes 0.
            const NCO2PLSYPred pred(mXData, RowRange(mP, 1, A), RowRange(mW, 1, A), RowRange(mQ, 1, A), mWo, mPo, mS,
                                    mBt, SizeYTerms(), miNumXResidualPCAComponents);
            Y = pred.GetPrediction();
        }
        ProjectionModel::mMatrixCache.CacheMatrix(id, Y);
    }
    // From here on only the local Y changes, and the cached matrix stays in model units for the
    // next call.
    const bool bUnscaled = TriState::Resolve(eUnscale, !GetModelOptions().mbKeepScaled);
    const bool bBack = TriState::Resolve(eBackTransform, GetModelOptions().mbBackTransform);
    if (bUnscaled || bBack)
        BackPipeVariables(Y, ProjectionModel::GetProject(), kResultsYBlock, GetModelNumber(),
                          PredictiveModel::GetYTerms(), bUnscaled, bBack);
    return Y;
}

NCDataMatrix<float> NCO2PLSModel::GetYPred(int a, TriState::State eUnscale, TriState::State eBackTransform) const
{
    if (a != GetComponents())
        throw NCError(ExceptionMessage("OPLS models can only calculate predictions after the last component."));
    return GetYPred(eUnscale, eBackTransform);
}

NCDataMatrix<float> NCO2PLSModel::GetPo(TriState::State eReconstruct) const
{
    // The range limits the result to the X-orthogonal components in use, and a model without any
    // gives a matrix with no rows.
    NCDataMatrix<float> R = RowRange(mPo, 1, miXSideOrthogonalComponents);
    return ReconstructWavelets(eReconstruct) ? ReconstructMatrix(R, 0, false, false) : R;
}

NCDataMatrix<float> NCO2PLSModel::GetWo(TriState::State eReconstruct) const
{
    NCDataMatrix<float> R = RowRange(mWo, 1, miXSideOrthogonalComponents);
    return ReconstructWavelets(eReconstruct) ? ReconstructMatrix(R, 0, false, false) : R;
}

// ---- cross-validation sets ------------------------------------------------------------------------------

std::shared_ptr<const NCDataMatrix<float>> NCO2PLSModel::GetToCVSet(int c) const
{
    // The sets are held per component, with one row per cross-validation round in each matrix. The
    // result is null when the set or the component is absent, so callers must test it.
    return Element(mpToCVSet.get(), c);
}
std::shared_ptr<const NCDataMatrix<float>> NCO2PLSModel::GetUoCVSet(int c) const
{
    return Element(mpUoCVSet.get(), c);
}
std::shared_ptr<const NCDataMatrix<float>> NCO2PLSModel::GetCoCVSet(int c) const
{
    return Element(mpCoCVSet.get(), c);
}
std::shared_ptr<const NCDataMatrix<float>> NCO2PLSModel::GetQoCVSet(int c) const
{
    return Element(mpQoCVSet.get(), c);
}
std::shared_ptr<const NCDataMatrix<float>> NCO2PLSModel::GetUCVSet(int c) const
{
    return Element(mpUCVSet.get(), c);
}

// Returns by value, unlike the plain set getters, because wavelet reconstruction yields a new
// matrix. An absent set gives an empty matrix rather than null.
NCDataMatrix<float> NCO2PLSModel::GetPoCVSet(int c, TriState::State eReconstruct) const
{
    const auto p = Element(mpPoCVSet.get(), c);
    if (!p)
        return {};
    return ReconstructWavelets(eReconstruct) ? ReconstructMatrix(*p, 0, false, false) : *p;
}

NCDataMatrix<float> NCO2PLSModel::GetWoCVSet(int c, TriState::State eReconstruct) const
{
    const auto p = Element(mpWoCVSet.get(), c);
    if (!p)
        return {};
    return ReconstructWavelets(eReconstruct) ? ReconstructMatrix(*p, 0, false, false) : *p;
}

NCDataVector<float> NCO2PLSModel::GetToCVStdDev(int c) const
{
    // The temporary shared pointer lives until the end of this statement, so the raw pointer is
    // valid for the whole of the JackKnife call. An absent set arrives as null and gives an empty
    // vector.
    return JackKnife(GetToCVSet(c).get());
}

NCDataVector<float> NCO2PLSModel::GetPoCVStdDev(int c, TriState::State eReconstruct) const
{
    // The set is tested here because GetPoCVSet returns an empty matrix for an absent one.
    // JackKnife checks only for null and would go on to compute with zero rows.
    if (!Element(mpPoCVSet.get(), c))
        return {};
    // The deviation is taken after reconstruction, so it describes the spread of the reconstructed
    // loadings over the rounds and not that of the wavelet coefficients.
    const NCDataMatrix<float> M = GetPoCVSet(c, eReconstruct);
    return JackKnife(&M);
}

NCDataVector<float> NCO2PLSModel::GetWoCVStdDev(int c, TriState::State eReconstruct) const
{
    if (!Element(mpWoCVSet.get(), c))
        return {};
    const NCDataMatrix<float> M = GetWoCVSet(c, eReconstruct);
    return JackKnife(&M);
}

NCDataVector<float> NCO2PLSModel::GetCoCVStdDev(int c) const
{
    // The Co deviations depend on the C sets being present too. Without those the result is empty,
    // even if a Co set exists.
    if (!mpCCVSets)
        return {};
    return JackKnife(GetCoCVSet(c).get());
}

NCDataVector<float> NCO2PLSModel::GetQoCVStdDev(int c) const
{
    if (!mpCCVSets)
        return {};
    return JackKnife(GetQoCVSet(c).get());
}

// ---- progressions --------------------------------------------------------------------------------------------

namespace
{
// Common gate of the three progression getters. The shape of the model is tested first, so a model
// with two predictive components gets the message about its shape even when its progression is
// also empty.
void CheckProgression(int A, int Ayo, bool bEmpty, const char* szOnly, const char* szNotAvailable)
{
    if (Ayo != 0 || A != 1)
        throw NCError(ExceptionMessage(szOnly));
    if (bEmpty)
        throw NCError(ExceptionMessage(szNotAvailable));
}
} // namespace

NCDataVector<float> NCO2PLSModel::GetQ2CumProgression() const
{
    CheckProgression(GetComponents(), miYSideOrthogonalComponents, mQ2CumProgression.Size() == 0,
                     "Q2(cum) progression is only available for OPLS models with one predictive component and zero "
                     "orthogonal Y components.",
                     "Q2Cum progression is not available for models created with KALTRA 12 or earlier.\nRefit the "
                     "model to plot or list Q2Cum progression.");
    return mQ2CumProgression;
}

NCDataVector<float> NCO2PLSModel::GetR2CumProgression() const
{
    CheckProgression(GetComponents(), miYSideOrthogonalComponents, mR2CumProgression.Size() == 0,
                     "R2(cum) progression is only available for OPLS models with one predictive component and zero "
                     "orthogonal Y components.",
                     "R2Cum progression is not available for models created with KALTRA 12 or earlier.\nRefit the "
                     "model to plot or list R2Cum progression.");
    return mR2CumProgression;
}

NCDataMatrix<float> NCO2PLSModel::GetRMSEcvProgression() const
{
    // This progression is a matrix, and having no columns is what marks it as not stored. The two
    // vector progressions are tested by their size.
    CheckProgression(GetComponents(), miYSideOrthogonalComponents, mRMSEcvProgression.SizeColumns() == 0,
                     "RMSEcv progression is only available for OPLS models with one predictive component and zero "
                     "orthogonal Y components.",
                     "RMSEcv progression is not available for models created with KALTRA 12 or earlier.\nRefit the "
                     "model to plot or list RMSEcv progression.");
    return mRMSEcvProgression;
}

// ---- the model of one round ---------------------------------------------------------------------------

NCDataMatrix<float> NCO2PLSModel::RoundMatrix(int g, int k, const MatrixSet* pSet) const
{
    return GetCVMatrixPerCVGroup(g, k, pSet);
}

std::unique_ptr<NCO2PLSYPred> NCO2PLSModel::GetRawCVPredictionsObject(int g, const NCDataMatrix<float>& x) const
{
    // Aon counts the X-orthogonal components without those of the residual PCA. All orthogonal
    // sets of the round are cut to it, which is why the last constructor argument below is 0.
    const int A = GetComponents(), Aon = miXSideOrthogonalComponents - miNumXResidualPCAComponents;
    // The inner relation Bt is stored per round, not per component, so g indexes the vector
    // directly. A model with predictive components needs it, and a missing set, a round out of
    // range or an empty slot all end in the same error.
    if (A >= 1 &&
        (!mpBtCVSet || g < 1 || g > static_cast<int>(mpBtCVSet->size()) || !(*mpBtCVSet)[static_cast<size_t>(g - 1)]))
        throw NCError(ExceptionMessage("The model {1} holds no cross-validation results of round {2}.") %
                      GetModelNumber() % g);
    // With no predictive component there is no Bt to look up, and an empty matrix takes its place.
    const NCDataMatrix<float> Bt = A < 1 ? NCDataMatrix<float>() : *(*mpBtCVSet)[static_cast<size_t>(g - 1)];
    return std::make_unique<NCO2PLSYPred>(x, RoundMatrix(g, A, mpPCVSets.get()), RoundMatrix(g, A, mpWCVSets.get()),
                                          RoundMatrix(g, A, mpQCVSet.get()), RoundMatrix(g, Aon, mpWoCVSet.get()),
                                          RoundMatrix(g, Aon, mpPoCVSet.get()), RoundMatrix(g, Aon, mpSCVSet.get()), Bt,
                                          SizeYTerms(), 0);
}

// The round's coefficients leave out the components of PCA on the X residuals:
// they come after the predictive ones and carry nothing into the prediction,
// so the coefficients give what the round's prediction object gives.
NCDataMatrix<float> NCO2PLSModel::GetRawCVCoefficients(int g, int a) const
{
    const int A = GetComponents(), Aon = miXSideOrthogonalComponents - miNumXResidualPCAComponents;
    if (a != A)
        throw NCError(ExceptionMessage("OPLS models can only calculate coefficients for the full model."));
    // Unlike GetRawCVPredictionsObject, this also refuses a model without predictive components,
    // since there is then no Bt to form coefficients from.
    if (A < 1 || !mpBtCVSet || g < 1 || g > static_cast<int>(mpBtCVSet->size()) ||
        !(*mpBtCVSet)[static_cast<size_t>(g - 1)])
        throw NCError(ExceptionMessage("The model {1} holds no cross-validation results of round {2}.") %
                      GetModelNumber() % g);
    // W comes before P here, while the NCO2PLSYPred constructor takes P before W. All of these
    // arguments are matrices of one type, so the compiler does not notice a swap.
    return NCO2PLS::GetCoefficients(RoundMatrix(g, A, mpWCVSets.get()), RoundMatrix(g, A, mpPCVSets.get()),
                                    RoundMatrix(g, Aon, mpWoCVSet.get()), RoundMatrix(g, Aon, mpPoCVSet.get()),
                                    *(*mpBtCVSet)[static_cast<size_t>(g - 1)], RoundMatrix(g, Aon, mpSCVSet.get()),
                                    RoundMatrix(g, A, mpQCVSet.get()));
}

// ---- cross-validated scores and predictions ----------------------------------------------------------

NCIntegralVector<int, kMisInt> NCO2PLSModel::GroupsFor(int) const
{
    // The groups of the fit itself (stored, or i mod min(N, rounds)).
    return GetObservationCVGroupsVector();
}

// Gathers, for each component, the score every observation got in the round that left it out. The
// result has one row per component and one column per observation. Having no rounds or a component
// without a set throws the caller's message.
NCDataMatrix<float> NCO2PLSModel::ExcludedScores(const MatrixSet* pSet, int iCount, const char* szUnavailable) const
{
    const int N = SizeObservations();
    if (GetCVRounds() == 0)
        throw NCError(ExceptionMessage(szUnavailable));
    NCDataMatrix<float> R(iCount, N, kMis);
    const NCIntegralVector<int, kMisInt> groups = GroupsFor(GetCVRounds());
    for (int j = 1; j <= iCount; ++j) {
        const auto S = Element(pSet, j);
        if (!S)
            throw NCError(ExceptionMessage(szUnavailable));
        for (int i = 1; i <= N && i <= groups.Size(); ++i) {
            // Group numbers start at 0 and the rows of a set at 1. An observation in group 3 is
            // read from row 4 of the set, in its own column i.
            const int g = groups[i];
            // An observation whose group or column lies outside the set keeps its missing value,
            // and the others are still filled.
            if (g >= 0 && g + 1 <= S->SizeRows() && i <= S->SizeColumns())
                R(j, i, (*S)[g + 1][i]);
        }
    }
    // The cells were written one by one, so the missing value counts are brought up to date before
    // the matrix is handed out.
    R.RecountMisVal();
    return R;
}

NCDataMatrix<float> NCO2PLSModel::GetTocvExcluded() const
{
    // Every X-orthogonal component, those of the residual PCA included: the
    // PCA adds its rounds' scores to the set as the fit proper does.
    return ExcludedScores(mpToCVSet.get(), miXSideOrthogonalComponents, "Tocv is not available.");
}

NCDataMatrix<float> NCO2PLSModel::GetUocvExcluded() const
{
    return ExcludedScores(mpUoCVSet.get(), miYSideOrthogonalComponents, "Uocv is not available.");
}

NCDataMatrix<float> NCO2PLSModel::GetUcvExcluded() const
{
    // Tested before ExcludedScores, which would otherwise report a model without cross-validation
    // with the message meant for sets that were not stored.
    if (GetCVRounds() == 0)
        throw NCError(ExceptionMessage("Ucv is not available."));
    // Older releases did not store the u sets: a component without one
    // names that.
    return ExcludedScores(mpUCVSet.get(), GetComponents(), kUcvNotStored);
}

// Predicts each observation with the model of the round that left it out and returns either those
// predictions or observed minus predicted, both in the scaled units of mYData. Observations that
// belong to none of the rounds stay missing.
NCDataMatrix<float> NCO2PLSModel::GetRawCVPredictionErrorsOrPredictions(int a, bool bPredictions) const
{
    const int A = GetComponents();
    if (a != A)
        throw NCError(
            ExceptionMessage("OPLS models can only calculate cross validated prediction errors for the full model."));
    const int N = mYData.SizeRows(), M = mYData.SizeColumns();
    if (A == 0)
        return NCDataMatrix<float>(N, M, 0.0f);
    if (!mpQCVSet || mpQCVSet->empty() || !(*mpQCVSet)[0])
        throw NCError(ExceptionMessage("The model {1} was not cross-validated.") % GetModelNumber());
    // The number of rounds is read from the stored Q set of the first component, not from the
    // options, so it matches the data that is really there.
    const int G = (*mpQCVSet)[0]->SizeRows();
    NCProgress progress(ExceptionMessage("Calculating CV prediction errors").ToString(std::locale()), 1.0f,
                        static_cast<float>(std::max(G, 1)), false, false, true, "");
    NCDataMatrix<float> R(N, M, kMis);
    const NCIntegralVector<int, kMisInt> groups = GroupsFor(G);
    for (int r = 1; r <= G; ++r) {
        std::vector<int> rows;
        // Rounds count from 1 and groups from 0, so round 1 predicts the observations of group 0.
        for (int i = 1; i <= groups.Size() && i <= N; ++i)
            if (groups[i] == r - 1)
                rows.push_back(i);
        if (rows.empty())
            continue;
        NCDataMatrix<float> Xl(static_cast<int>(rows.size()), mXData.SizeColumns());
        // The left-out rows are packed into a small matrix of their own. Row s + 1 there is
        // observation rows[s], and the loop after the prediction uses the same mapping to write
        // back.
        for (size_t s = 0; s < rows.size(); ++s)
            Xl.SetRow(static_cast<int>(s) + 1, mXData[rows[s]]);
        Xl.RecountMisVal();
        const NCDataMatrix<float> P = GetRawCVPredictionsObject(r, Xl)->GetPrediction();
        for (size_t s = 0; s < rows.size(); ++s) {
            const int i = rows[s];
            for (int j = 1; j <= M; ++j) {
                const float p = P[static_cast<int>(s) + 1][j], y = mYData[i][j];
                // A missing Y value only blocks the error. The prediction for that cell is still
                // returned, as it depends on X alone.
                R(i, j, bPredictions ? p : (p == kMis || y == kMis ? kMis : y - p));
            }
        }
        progress.SetValueInternal(static_cast<float>(r));
    }
    return R;
}

NCDataMatrix<float> NCO2PLSModel::GetCVPredictionErrorStdDev() const
{
    const int A = GetComponents(), M = SizeYTerms();
    // Only column A is ever filled. The columns of earlier components stay missing because
    // cross-validated errors exist for the full model alone.
    NCDataMatrix<float> R(M, A, kMis);
    if (A == 0)
        return R;
    const NCDataMatrix<float> E = GetCVPredictionErrors(A, TriState::Default, TriState::Default);
    for (int j = 1; j <= M && j <= E.SizeColumns(); ++j) {
        const long double mean = E.GetColumnMean(j);
        if (mean == kMis)
            continue;
        const long double ss = E.GetColumnSS(j, mean);
        // One degree of freedom goes to the mean: 20 rows with 2 missing errors leave 17. A column
        // with a single error has none left and stays missing.
        const int df = E.SizeRows() - E.GetNumColMisVal(j) - 1;
        if (df > 0 && ss != kMis)
            R(j, A, static_cast<float>(std::sqrt(ss / df)));
    }
    return R;
}

// Root mean square error of each Y variable for each step of the progression, one row per entry of
// rPredictions. Predictions and observations go through the same back-transformation first, so the
// errors are in the units of the original Y when a pipe and Y terms exist, and in model units
// otherwise.
NCDataMatrix<float> NCO2PLSModel::CalculateRMSEcvProgression(const std::vector<NCDataMatrix<float>>& rPredictions) const
{
    const int M = mYData.SizeColumns();
    NCDataMatrix<float> R(static_cast<int>(rPredictions.size()), M, kMis);
    if (rPredictions.empty())
        return R;
    const auto pProject = ProjectionModel::GetProject();
    const auto pPipe = pProject->GetPSPipe(GetModelNumber());
    // The matrix is taken by value because Back works in place, and neither mYData nor the
    // caller's predictions may change.
    const auto back = [&](NCDataMatrix<float> Y) {
        if (pPipe && PredictiveModel::GetYTerms())
            pPipe->Back(&Y, PredictiveModel::GetYTerms(), true, kResultsYBlock, nullptr);
        return Y;
    };
    const NCDataMatrix<float> O = back(mYData);
    for (size_t e = 0; e < rPredictions.size(); ++e) {
        const NCDataMatrix<float>& Pm = rPredictions[e];
        // A step whose matrix does not match Y in shape keeps a row of missing values, so row e +
        // 1 still belongs to step e.
        if (Pm.SizeRows() != O.SizeRows() || Pm.SizeColumns() != M)
            continue;
        const NCDataMatrix<float> P = back(Pm);
        for (int j = 1; j <= M; ++j) {
            long double ss = 0;
            int n = 0;
            for (int i = 1; i <= O.SizeRows(); ++i) {
                if (P[i][j] == kMis || O[i][j] == kMis)
                    continue;
                const long double d = static_cast<long double>(P[i][j]) - O[i][j];
                ss += d * d;
                ++n;
            }
            // The sum is divided by the number of pairs with both values present, not by that
            // number less one as in GetCVPredictionErrorStdDev. Errors 1, 2 and -2 give sqrt(9 /
            // 3) = 1.73.
            if (n > 0)
                R(static_cast<int>(e) + 1, j, static_cast<float>(std::sqrt(ss / n)));
        }
    }
    return R;
}

// ---- W* per round and VIP -------------------------------------------------------------------------------

NCDataMatrix<float> NCO2PLSModel::GetWStarCVSet(int a, TriState::State eReconstruct) const
{
    const int G = GetModelOptions().miCVRounds, K = SizeXTerms();
    const int Aon = miXSideOrthogonalComponents - miNumXResidualPCAComponents;
    if (!mpWCVSets || static_cast<int>(mpWCVSets->size()) < a || a < 1)
        return {};
    // The rounds asked for in the options are capped by the rows stored for the first component. A
    // missing first matrix gives 0 rounds and so a result without rows.
    const int rounds = std::min(G, (*mpWCVSets)[0] ? (*mpWCVSets)[0]->SizeRows() : 0);
    NCDataMatrix<float> R(0, K);
    for (int r = 1; r <= rounds; ++r) {
        // W and P are stacked with the orthogonal components first and the first a predictive ones
        // after them. Both need the same order, since W* is computed from the two together.
        NCDataMatrix<float> Ws = RoundRows(mpWoCVSet.get(), r, Aon, K, false);
        NCDataMatrix<float> Ps = RoundRows(mpPoCVSet.get(), r, Aon, K, false);
        Ws.ConcatRows(RoundRows(mpWCVSets.get(), r, a, K, false));
        Ps.ConcatRows(RoundRows(mpPCVSets.get(), r, a, K, false));
        const NCDataMatrix<float> WS = NCPLS::GetWStarPrim(Ws, Ps);
        // Row Aon + a is predictive component a because of that stacking: with two orthogonal
        // components, the first predictive one is row 3.
        R.InsertRow(r, WS[Aon + a]);
    }
    return ReconstructWavelets(eReconstruct) ? ReconstructMatrix(R, 0, false, false) : R;
}

// VIP of the predictive components. Each one is weighted by the sum of squares it explains in X
// and in Y, counted after all orthogonal components are in the model, and the result is rescaled
// by the predictive share of the explained variation.
NCDataVector<float> NCO2PLSModel::GetVIPPred(TriState::State eReconstruct) const
{
    const int A = GetComponents(), K = SizeXTerms();
    const int Aon = miXSideOrthogonalComponents - miNumXResidualPCAComponents;
    // EX and EY are the sums of squares explained by the whole model without the residual PCA. The
    // VIP functions share them as the common denominator.
    const float EX = GetSSX(0, 0, 0) - GetSSX(A, Aon, 0), EY = GetSSY(0, 0, 0) - GetSSY(A, Aon, 0);
    NCDataVector<float> xp, yp;
    // A components need A + 1 values, as each component is the difference of two neighbours.
    // Element 1 is the state before the first predictive component.
    for (int j = 1; j <= A + 1; ++j) {
        xp.push_back(GetSSX(j - 1, Aon, 0));
        yp.push_back(GetSSY(j - 1, Aon, 0));
    }
    const NCDataMatrix<float> Ln = NormalisedRows(RowRange(mP, 1, A));
    // If the predictive part holds 0.6 of the explained Y and 0.2 of the explained X, f is 1 / 0.8
    // = 1.25. With nothing explained the quotient is not finite, and the missing factor passed on
    // makes the whole VIP missing.
    const float f = 1.0f / ((yp[1] - yp[A + 1]) / EY + (xp[1] - xp[A + 1]) / EX);
    NCDataVector<float> v =
        Combine({CalculateVIPSums(Ln, xp, A, EX), CalculateVIPSums(Ln, yp, A, EY)}, std::isfinite(f) ? f : kMis, K);
    WaveletReconstructVIP(v, eReconstruct);
    return v;
}

NCDataVector<float> NCO2PLSModel::GetVIPOrth(TriState::State eReconstruct) const
{
    const int A = GetComponents(), K = SizeXTerms();
    const int Aon = miXSideOrthogonalComponents - miNumXResidualPCAComponents;
    // A model without orthogonal components has zero orthogonal VIP for each variable. Leaving
    // early also avoids the factor below, which would not be finite and would give missing values
    // instead.
    if (Aon == 0)
        return NCDataVector<float>(K, 0.0f);
    const float EX = GetSSX(0, 0, 0) - GetSSX(A, Aon, 0), EY = GetSSY(0, 0, 0) - GetSSY(A, Aon, 0);
    NCDataVector<float> xo, yo;
    // The orthogonal steps are counted with no predictive component in the model, whereas
    // GetVIPPred starts from all orthogonal ones. The two paths meet at GetSSX(0, Aon, 0), so no
    // variation is counted twice.
    for (int j = 1; j <= Aon + 1; ++j) {
        xo.push_back(GetSSX(0, j - 1, 0));
        yo.push_back(GetSSY(0, j - 1, 0));
    }
    const NCDataMatrix<float> Lo = NormalisedRows(RowRange(mPo, 1, Aon));
    const float f = 1.0f / ((yo[1] - yo[Aon + 1]) / EY + (xo[1] - xo[Aon + 1]) / EX);
    NCDataVector<float> v =
        Combine({CalculateVIPSums(Lo, xo, Aon, EX), CalculateVIPSums(Lo, yo, Aon, EY)}, std::isfinite(f) ? f : kMis, K);
    WaveletReconstructVIP(v, eReconstruct);
    return v;
}

// Total VIP from four sums, orthogonal and predictive for both X and Y. Together the two paths
// cover everything explained in each block, so the X and Y shares are 1 each and the fixed factor
// 0.5 takes the place of the computed one in the partial VIPs.
NCDataVector<float> NCO2PLSModel::GetVIPTot(TriState::State eReconstruct) const
{
    const int A = GetComponents(), K = SizeXTerms();
    const int Aon = miXSideOrthogonalComponents - miNumXResidualPCAComponents;
    const float EX = GetSSX(0, 0, 0) - GetSSX(A, Aon, 0), EY = GetSSY(0, 0, 0) - GetSSY(A, Aon, 0);
    NCDataVector<float> xo, yo, xp, yp;
    for (int j = 1; j <= Aon + 1; ++j) {
        xo.push_back(GetSSX(0, j - 1, 0));
        yo.push_back(GetSSY(0, j - 1, 0));
    }
    for (int j = 1; j <= A + 1; ++j) {
        xp.push_back(GetSSX(j - 1, Aon, 0));
        yp.push_back(GetSSY(j - 1, Aon, 0));
    }
    const NCDataMatrix<float> Ln = NormalisedRows(RowRange(mP, 1, A)), Lo = NormalisedRows(RowRange(mPo, 1, Aon));
    NCDataVector<float> v = Combine({CalculateVIPSums(Lo, xo, Aon, EX), CalculateVIPSums(Lo, yo, Aon, EY),
                                     CalculateVIPSums(Ln, xp, A, EX), CalculateVIPSums(Ln, yp, A, EY)},
                                    0.5f, K);
    WaveletReconstructVIP(v, eReconstruct);
    return v;
}

NCDataVector<float> NCO2PLSModel::GetVIP(int, TriState::State eReconstruct) const
{
    // The component argument is ignored, as the total VIP describes the whole model.
    return GetVIPTot(eReconstruct);
}

// Repeats the calculation of GetVIPTot with the loadings and sums of squares of each
// cross-validation round. The result has one row per round in the options, and rounds without data
// stay missing.
NCDataMatrix<float> NCO2PLSModel::GetVIPTotCVSet(TriState::State eReconstruct) const
{
    const int G = GetModelOptions().miCVRounds, K = SizeXTerms(), A = GetComponents();
    const int Aon = miXSideOrthogonalComponents - miNumXResidualPCAComponents;
    if (G <= 0 || !GetModelOptions().mbCrossValidate)
        throw NCError(ExceptionMessage("Can not calculate VIP (cross-validation) for model {1}.\nNo cross-validation "
                                       "parameters are available.") %
                      GetModelNumber());
    // Without stored progressions the user is informed, if there is someone to inform, and the
    // result keeps its full shape with missing values, so callers need no special case.
    if (mCVSSXProgression.empty()) {
        if (UserComm* pSink = UserComm::GetUserComm())
            pSink->InformUser(
                UserCommMessage(ExceptionMessage("For OPLS and O2PLS models, error bars in the VIP plot and the "
                                                 "vector VIPcv are only calculated for models fitted in KALTRA 14 or "
                                                 "later.")),
                UserCommMessage(ExceptionMessage("Does not need translation", "VIP")), 0x95AFD42Du);
        return NCDataMatrix<float>(G, K, kMis);
    }
    // A round needs both its X and its Y progression, so the shorter of the two lists sets the
    // limit.
    const int rounds = std::min(G, static_cast<int>(std::min(mCVSSXProgression.size(), mCVSSYProgression.size())));
    NCDataMatrix<float> R(G, K, kMis);
    for (int r = 1; r <= rounds; ++r) {
        const NCDataMatrix<float> Ln = RoundRows(mpPCVSets.get(), r, A, K, true);
        const NCDataMatrix<float> Lo = RoundRows(mpPoCVSet.get(), r, Aon, K, true);
        const NCDataVector<float>& X = mCVSSXProgression[static_cast<size_t>(r - 1)];
        const NCDataVector<float>& Y = mCVSSYProgression[static_cast<size_t>(r - 1)];
        if (X.Size() < 1 || Y.Size() < 1)
            continue;
        // The first element is the state before any component and the last that of the full round,
        // so their difference is all that the round explains.
        const float EX = X[1] - X[X.Size()], EY = Y[1] - Y[Y.Size()];
        NCDataVector<float> row = Combine({CalculateVIPSums(Lo, Progression(X, 1, Aon + 1), Aon, EX),
                                           CalculateVIPSums(Lo, Progression(Y, 1, Aon + 1), Aon, EY),
                                           CalculateVIPSums(Ln, Progression(X, Aon + 1, X.Size()), A, EX),
                                           CalculateVIPSums(Ln, Progression(Y, Aon + 1, Y.Size()), A, EY)},
                                          0.5f, K);
        WaveletReconstructVIP(row, eReconstruct);
        // Reconstruction may change the length of the row. One that no longer fits the K columns
        // is not stored, and the round stays missing.
        if (row.Size() == K)
            R.SetRow(r, row);
    }
    R.RecountMisVal();
    return R;
}

// The total VIP of every round does not depend on the component.
NCDataMatrix<float> NCO2PLSModel::GetVIPCVSet(int, TriState::State eReconstruct) const
{
    return GetVIPTotCVSet(eReconstruct);
}
