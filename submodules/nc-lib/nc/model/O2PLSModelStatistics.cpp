// NCO2PLSModel: residuals, sums of squares and R2 of both blocks, the
// pre-filled sums of squares of a fit, T2, weights and coefficients.
#include "nc/model/O2PLSModel.h"

#include <algorithm>
#include <cmath>

#include "nc/mat/O2PLS.h"
#include "nc/mat/pls.h"
#include "nc/model/ModelProject.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "utl/Precondition.h"

namespace
{
using NCMissing::kMis;
using NCMissing::kMisInt;
// Block numbers handed to BackPipeResiduals, so that GetXResiduals and GetYResiduals go back
// through the settings of their own block.
constexpr int kStatisticsXBlock = 0, kStatisticsYBlock = 1;

// Subtracts the outer product of a score vector (one value per row of E) and a loading vector (one
// value per column), in place. A cell of 5 with score 2 and loading 1.5 becomes 2. The residual
// methods are repeated calls of this.
void Deflate(NCDataMatrix<float>& E, const NCDataVector<float>& s, const NCDataVector<float>& l)
{
    E.AddVprimV(s, l, -1.0f);
}

// Sum over the columns of each column's sum of squares about its own mean.
double ColumnMeanSS(const NCDataMatrix<float>& E)
{
    double s = 0;
    for (int k = 1; k <= E.SizeColumns(); ++k) {
        const long double m = E.GetColumnMean(k);
        // A column without a mean is skipped. Without this test the missing code itself would
        // enter the total as a number.
        if (m == kMis)
            continue;
        const long double ss = E.GetColumnSS(k, m);
        if (ss != kMis)
            s += static_cast<double>(ss);
    }
    return s;
}

// Per column the sum of squares about zero; -99 for an all-missing column.
NCDataVector<float> ColumnSumSquares(const NCDataMatrix<float>& E)
{
    // Starts as missing and is then overwritten column by column. The sum is taken about 0 and not
    // about the mean, so for uncentred data it includes the level of the column.
    NCDataVector<float> v(E.SizeColumns(), kMis);
    for (int k = 1; k <= E.SizeColumns(); ++k)
        v(k, static_cast<float>(E.GetColumnSS(k, 0)));
    return v;
}

// Mean and sum of squares about the mean of one score row (present values).
void RowMeanSS(const NCDataVector<float>& t, float& rMean, float& rSS)
{
    long double sum = 0;
    int n = 0;
    for (int i = 1; i <= t.Size(); ++i)
        if (t[i] != kMis) {
            // Accumulates in long double so that long score rows lose little precision before the
            // result is narrowed to float. The row {1, missing, 3} gives mean 2 and sum of squares
            // 2.
            sum += t[i];
            ++n;
        }
    if (n == 0) {
        rMean = kMis;
        // An empty row has a sum of squares of 0, while a row with entries that are all missing
        // has an unknown one. The mean is missing in both cases.
        rSS = t.Size() == 0 ? 0.0f : kMis;
        return;
    }
    const long double m = sum / n;
    long double ss = 0;
    for (int i = 1; i <= t.Size(); ++i)
        if (t[i] != kMis)
            ss += (t[i] - m) * (t[i] - m);
    rMean = static_cast<float>(m);
    // A real mean that happens to equal the missing code would be read as missing by callers, so
    // it is moved by a tiny amount. The sum of squares needs no such step because it can't be
    // negative.
    if (rMean == kMis)
        rMean = -99.00001f;
    rSS = static_cast<float>(ss);
}

// Takes rows iFirst to iLast, 1-based and inclusive. An empty range such as 1 to 0 gives a matrix
// with no rows but the full column count, so it can still be concatenated with others of the same
// width.
NCDataMatrix<float> Rows(const NCDataMatrix<float>& M, int iFirst, int iLast)
{
    if (iLast < iFirst)
        return NCDataMatrix<float>(0, M.SizeColumns());
    return M.GetRowSubMatrix(iFirst, iLast);
}

// Divides each column in place by its residual standard deviation. bZeroSDMissing decides what
// happens to a column with zero deviation: missing when set, otherwise left as it is.
void StandardiseColumns(NCDataMatrix<float>& R, int iUsedDF, bool bZeroSDMissing)
{
    for (int k = 1; k <= R.SizeColumns(); ++k) {
        // Degrees of freedom are counted per column, since missing values differ between columns.
        // With 10 rows, 1 missing value and 3 used degrees of freedom, 6 remain.
        const int df = R.SizeRows() - R.GetNumColMisVal(k) - iUsedDF;
        const long double sd = df > 0 ? R.GetColumnStdDev(k, static_cast<float>(df)) : kMis;
        // Missing is tested before the division below, so the missing code can't be used as a
        // scale factor. Columns without remaining degrees of freedom end up here too.
        if (df <= 0 || sd == kMis || (bZeroSDMissing && sd == 0))
            R.SetColumn(k, kMis);
        else if (sd != 0)
            R.MultiplyColumn(k, 1.0L / sd, k);
    }
}
} // namespace

// ---- residuals --------------------------------------------------------------------------------------------

NCDataMatrix<float> NCO2PLSModel::GetRawXResiduals(int a, int ao, int ayo) const
{
    // Component 0 on every side means the untouched data, so neither the range checks nor the
    // deflation are needed.
    if (a == 0 && ao == 0 && ayo == 0)
        return mXData;
    if (a < 0 || a > GetComponents() || ao < 0 || ao > miXSideOrthogonalComponents || ayo < 0 ||
        ayo > miYSideOrthogonalComponents)
        throw NCError(ExceptionMessage("Component number out of range in NCO2PLSModel::GetRawXResiduals"));
    // Works on a copy, because Deflate changes its argument. The terms use stored scores and
    // loadings, not ones re-estimated along the way, so the order of the three loops matters only
    // for rounding.
    NCDataMatrix<float> E = mXData;
    for (int j = 1; j <= ao; ++j)
        Deflate(E, mTo[j], mPo[j]);
    for (int j = 1; j <= a; ++j)
        Deflate(E, mT[j], mP[j]);
    // The X block is deflated here with the Y-side orthogonal scores mUo and the loadings mR. The
    // overload that takes one component number passes 0 for ayo and so leaves this part in the
    // residuals.
    for (int j = 1; j <= ayo; ++j)
        Deflate(E, mUo[j], mR[j]);
    return E;
}

NCDataMatrix<float> NCO2PLSModel::GetRawXResiduals(int a) const
{
    const int A = GetComponents();
    // Tested before a == 0 on purpose or not, this order decides the case A = 0: the result then
    // has the X-side orthogonal components removed and is not the raw data.
    if (a == A)
        return GetRawXResiduals(A, miXSideOrthogonalComponents, 0);
    if (a == 0)
        return GetRawXResiduals(0, 0, 0);
    throw NCError(
        ExceptionMessage("X residuals for O2PLS models can only be obtained for the full model or component 0."));
}

NCDataMatrix<float> NCO2PLSModel::GetXResiduals(int a, int ao, int ayo, bool bUnscaled, bool bBackTransformed,
                                                TriState::State eStandardise, TriState::State eReconstruct) const
{
    // The order of steps matters. Residuals are formed in the model's own scale, then unscaled or
    // back-transformed, then standardised, and wavelet reconstruction comes last, so each step
    // sees the output of the one before.
    NCDataMatrix<float> R = GetRawXResiduals(a, ao, ayo);
    if (bUnscaled || bBackTransformed)
        BackPipeResiduals(R, ProjectionModel::GetProject(), kStatisticsXBlock, GetModelNumber(),
                          ProjectionModel::GetXTerms(), bUnscaled, bBackTransformed);
    // Each removed component costs one degree of freedom, and centring costs one more: a = 1, ao =
    // 2, ayo = 0 in a centred model uses 4. Constant columns are kept here, unlike on the Y side.
    if (NormaliseResiduals(eStandardise))
        StandardiseColumns(R, a + ao + ayo + (IsCentered() ? 1 : 0), false);
    if (ReconstructWavelets(eReconstruct))
        R = ReconstructMatrix(R, 1, false, false);
    return R;
}

// Predicts the Y-side scores from the X-side scores through the inner relation: U(k, i) is the sum
// over l of mT[l][i] * mBt[l][k]. With scores 1 and 2 and coefficients 0.5 and 0.25 the result is
// 1.
NCDataMatrix<float> NCO2PLSModel::PredictedUScores() const
{
    const int A = GetComponents(), N = mT.SizeColumns();
    NCDataMatrix<float> U(A, N, 0.0f);
    for (int k = 1; k <= A; ++k)
        for (int i = 1; i <= N; ++i) {
            long double s = 0;
            bool bMissing = false;
            for (int l = 1; l <= A; ++l) {
                // One missing score makes the whole prediction for this observation missing,
                // because a partial sum would look like a valid but different value.
                if (mT[l][i] == kMis) {
                    bMissing = true;
                    break;
                }
                s += static_cast<long double>(mT[l][i]) * mBt[l][k];
            }
            U(k, i, bMissing ? kMis : static_cast<float>(s));
        }
    return U;
}

NCDataMatrix<float> NCO2PLSModel::GetRawYResiduals(int a, int ao, int ayo) const
{
    if (a == 0 && ao == 0 && ayo == 0)
        return mYData;
    if (a < 0 || a > GetComponents() || ao < 0 || ao > miXSideOrthogonalComponents || ayo < 0 ||
        ayo > miYSideOrthogonalComponents)
        throw NCError(ExceptionMessage("Component index out of range in NCO2PLSModel::GetRawYResiduals"));
    // Same scheme as for X, on a copy of the Y data. Here mUo goes with mQo, the predicted U
    // scores with mQ, and mTo with mS.
    NCDataMatrix<float> F = mYData;
    for (int j = 1; j <= ayo; ++j)
        Deflate(F, mUo[j], mQo[j]);
    if (a > 0) {
        // The predicted scores are built from the full set of predictive components even if a is
        // smaller. The value of a limits just how many of the resulting rows are subtracted.
        const NCDataMatrix<float> Uhat = PredictedUScores();
        for (int j = 1; j <= a; ++j)
            Deflate(F, Uhat[j], mQ[j]);
    }
    for (int j = 1; j <= ao; ++j)
        Deflate(F, mTo[j], mS[j]);
    return F;
}

NCDataMatrix<float> NCO2PLSModel::GetRawYResiduals(int a) const
{
    // Intermediate values of a are accepted here, in contrast to the X version. Any a above 0 also
    // removes all X-side orthogonal components, so step 0 to 1 contains both effects.
    return a <= 0 ? GetRawYResiduals(0, 0, 0) : GetRawYResiduals(a, miXSideOrthogonalComponents, 0);
}

NCDataMatrix<float> NCO2PLSModel::GetYResiduals(int a, int ao, int ayo, bool bUnscaled, bool bBackTransformed,
                                                TriState::State eStandardise) const
{
    NCDataMatrix<float> R = GetRawYResiduals(a, ao, ayo);
    if (bUnscaled || bBackTransformed)
        BackPipeResiduals(R, ProjectionModel::GetProject(), kStatisticsYBlock, GetModelNumber(),
                          PredictiveModel::GetYTerms(), bUnscaled, bBackTransformed);
    // Passes true, so a Y column with zero residual deviation is returned as missing, where the X
    // version would leave it unchanged.
    if (NormaliseResiduals(eStandardise))
        StandardiseColumns(R, a + ao + ayo + (IsYCentered() ? 1 : 0), true);
    return R;
}

NCDataMatrix<float> NCO2PLSModel::GetYResiduals(int a, bool bUnscaled, bool bBackTransformed,
                                                TriState::State eStandardise) const
{
    return a < 1 ? GetYResiduals(0, 0, 0, bUnscaled, bBackTransformed, eStandardise)
                 : GetYResiduals(a, miXSideOrthogonalComponents, 0, bUnscaled, bBackTransformed, eStandardise);
}

// ---- sums of squares --------------------------------------------------------------------------------------

float NCO2PLSModel::GetSSX(int a, int ao, int ayo) const
{
    // The table is a memo keyed by (a, ao, ayo) and is filled from this const method.
    // SaveSSXandSSY puts common keys in beforehand; other keys are computed on first use. A stored
    // value is returned without looking at the data again.
    const Triple key(a, ao, ayo);
    if (const auto it = mSSXTable.find(key); it != mSSXTable.end())
        return it->second;
    const float ss = static_cast<float>(GetRawXResiduals(a, ao, ayo).GetSS());
    mSSXTable.emplace(key, ss);
    return ss;
}

float NCO2PLSModel::GetSSY(int a, int ao, int ayo) const
{
    const Triple key(a, ao, ayo);
    if (const auto it = mSSYTable.find(key); it != mSSYTable.end())
        return it->second;
    // Out-of-range component numbers throw inside GetRawYResiduals, before anything is stored, so
    // a bad key doesn't enter the table.
    const float ss = static_cast<float>(GetRawYResiduals(a, ao, ayo).GetSS());
    mSSYTable.emplace(key, ss);
    return ss;
}

float NCO2PLSModel::GetSSY(int a) const
{
    // Uses the same mapping as GetRawYResiduals(a): from a = 1 on, the X-side orthogonal
    // components are counted as removed.
    return a <= 0 ? GetSSY(0, 0, 0) : GetSSY(a, miXSideOrthogonalComponents, 0);
}

NCDataVector<float> NCO2PLSModel::GetSSVarY(int a, int ao, int ayo) const
{
    const Triple key(a, ao, ayo);
    if (const auto it = mSSVarYTable.find(key); it != mSSVarYTable.end())
        return it->second;
    // Holds one value per Y column, so the table keeps whole vectors. They are not pre-filled by
    // SaveSSXandSSY, and the first request for a key pays for a full deflation.
    NCDataVector<float> v = ColumnSumSquares(GetRawYResiduals(a, ao, ayo));
    mSSVarYTable.emplace(key, v);
    return v;
}

NCDataVector<float> NCO2PLSModel::GetSSVarY(int a) const
{
    return a <= 0 ? GetSSVarY(0, 0, 0) : GetSSVarY(a, miXSideOrthogonalComponents, 0);
}

NCDataVector<float> NCO2PLSModel::GetSSXPredictiveOnly() const
{
    // Element j is the sum of squares left after predictive components 1 to j, with the orthogonal
    // part still in the data. It is a running remainder, not the share of component j.
    NCDataVector<float> v(GetComponents());
    for (int j = 1; j <= GetComponents(); ++j)
        v(j, GetSSX(j, 0, 0));
    return v;
}

NCDataVector<float> NCO2PLSModel::GetSSXXSideOrthogonalOnly() const
{
    NCDataVector<float> v(miXSideOrthogonalComponents);
    for (int j = 1; j <= miXSideOrthogonalComponents; ++j)
        v(j, GetSSX(0, j, 0));
    return v;
}

NCDataVector<float> NCO2PLSModel::GetSSYPredictiveOnly() const
{
    NCDataVector<float> v(GetComponents());
    for (int j = 1; j <= GetComponents(); ++j)
        v(j, GetSSY(j, 0, 0));
    return v;
}

NCDataVector<float> NCO2PLSModel::GetSSYXSideOrthogonalOnly() const
{
    // Shows how much of Y is left when just the X-side orthogonal components, through mS, are
    // taken out.
    NCDataVector<float> v(miXSideOrthogonalComponents);
    for (int j = 1; j <= miXSideOrthogonalComponents; ++j)
        v(j, GetSSY(0, j, 0));
    return v;
}

NCDataVector<float> NCO2PLSModel::GetSSYYSideOrthogonalOnly() const
{
    NCDataVector<float> v(miYSideOrthogonalComponents);
    for (int j = 1; j <= miYSideOrthogonalComponents; ++j)
        v(j, GetSSY(0, 0, j));
    return v;
}

// Fills the tables in a few running deflations, one component at a time, where separate GetSSX and
// GetSSY calls would start from the data for each key. Scores, loadings and mBt must be final
// before the call. emplace keeps a value that is already in the table.
void NCO2PLSModel::SaveSSXandSSY()
{
    const int A = GetComponents(), Ao = miXSideOrthogonalComponents, Ayo = miYSideOrthogonalComponents;
    // Takes the stored total about the column means if there is one, and otherwise computes it. It
    // is the denominator of the orthogonal eigenvalues below.
    const double T0 = mSSXCentered.Size() >= 1 ? mSSXCentered[1] : ColumnMeanSS(mXData);
    // Expresses the share of variation a component removes in units of the smaller matrix
    // dimension. With dimension 10, a drop from 80 to 60 and a total of 100, the value is 2. A
    // zero total gives missing instead of a division by zero.
    const auto eigen = [](const NCDataMatrix<float>& E, double prev, double now, double total) {
        if (total == 0)
            return kMis;
        return static_cast<float>(std::min(E.SizeColumns(), E.SizeRows()) * (prev - now) / total);
    };
    // X side.
    const float ss0 = static_cast<float>(mXData.GetSS());
    mSSXTable.emplace(Triple(0, 0, 0), ss0);
    NCDataMatrix<float> E = mXData;
    double p = T0;
    for (int j = 1; j <= Ao; ++j) {
        Deflate(E, mTo[j], mPo[j]);
        mSSXTable.emplace(Triple(0, j, 0), static_cast<float>(E.GetSS()));
        const double now = ColumnMeanSS(E);
        // Appended in component order without clearing the list first, so index j matches
        // component j when the list is empty at the start. The deflation uses sums about the mean
        // here, whereas the table holds sums about zero.
        mXOrthogonalEigenValues.push_back(eigen(E, p, now, T0));
        p = now;
    }
    // The amount taken out by the X-side orthogonal components. E stays deflated by them for the
    // next loop.
    const float D = ss0 - static_cast<float>(E.GetSS());
    for (int j = 1; j <= A; ++j) {
        Deflate(E, mT[j], mP[j]);
        const float ss = static_cast<float>(E.GetSS());
        // One pass serves two keys. The value without orthogonal removal is got by adding D back:
        // with 100 at the start, 70 after the orthogonal part and 40 after component 1, D is 30
        // and key (1, 0, 0) gets 70. This equals a direct deflation as long as the orthogonal and
        // predictive parts remove separate variation. With Ao = 0 both keys coincide and D is 0.
        mSSXTable.emplace(Triple(j, 0, 0), D + ss);
        mSSXTable.emplace(Triple(j, Ao, 0), ss);
    }
    // Y side.
    mSSYTable.emplace(Triple(0, 0, 0), static_cast<float>(mYData.GetSS()));
    // Computed once and shared by the two predictive loops below, since it doesn't depend on how
    // far the deflation has come.
    const NCDataMatrix<float> Uhat = PredictedUScores();
    NCDataMatrix<float> F = mYData;
    for (int j = 1; j <= Ao; ++j) {
        Deflate(F, mTo[j], mS[j]);
        mSSYTable.emplace(Triple(0, j, 0), static_cast<float>(F.GetSS()));
    }
    for (int j = 1; j <= A; ++j) {
        Deflate(F, Uhat[j], mQ[j]);
        mSSYTable.emplace(Triple(j, Ao, 0), static_cast<float>(F.GetSS()));
    }
    // Restarts from the data, because F still has the orthogonal components removed and the keys
    // (j, 0, 0) need them present.
    F = mYData;
    for (int j = 1; j <= A; ++j) {
        Deflate(F, Uhat[j], mQ[j]);
        mSSYTable.emplace(Triple(j, 0, 0), static_cast<float>(F.GetSS()));
    }
    // Third start from the data, for the Y-side orthogonal components alone. Their eigenvalues use
    // the Y total about the column means.
    F = mYData;
    const double T0y = ColumnMeanSS(F);
    p = T0y;
    for (int j = 1; j <= Ayo; ++j) {
        Deflate(F, mUo[j], mQo[j]);
        mSSYTable.emplace(Triple(0, 0, j), static_cast<float>(F.GetSS()));
        const double now = ColumnMeanSS(F);
        mYOrthogonalEigenValues.push_back(eigen(F, p, now, T0y));
        p = now;
    }
}

// ---- R2 ------------------------------------------------------------------------------------------------------

float NCO2PLSModel::GetR2X(int a) const
{
    // Just component 1 needs special treatment. The step from mSSX[1] to mSSX[2] also contains the
    // orthogonal components, which must not be credited to the first predictive one.
    if (a != 1)
        return ProjectionModel::GetR2X(a);
    const float S1 = mSSX.Size() >= 1 ? mSSX[1] : kMis;
    if (S1 == 0 || S1 == kMis || mSSX.Size() < 2)
        return 0.0f;
    // The baseline is the sum of squares after orthogonal removal. With 100 in total, 70 after the
    // orthogonal part and 40 after component 1, the result is 0.3 and not 0.6.
    return (GetSSX(0, miXSideOrthogonalComponents, 0) - mSSX[2]) / S1;
}

float NCO2PLSModel::GetR2VX(int a, int k) const
{
    if (a != 1)
        return ProjectionModel::GetR2VX(a, k);
    // k is a 1-based column number and is checked in this branch before it indexes the vector.
    if (k < 1 || k > SizeXTerms())
        throw NCInternalError("NCO2PLSModel::GetR2VX");
    return GetR2VXOfFirstComponent()[k];
}

NCDataVector<float> NCO2PLSModel::GetR2VXOfFirstComponent() const
{
    const int K = SizeXTerms();
    NCDataVector<float> r(K, kMis);
    // Needs the rows for component 0 and component 1. Without both, the whole vector stays
    // missing.
    if (mSSVarX.SizeRows() < 2)
        return r;
    const NCDataMatrix<float> E = GetRawXResiduals(0, miXSideOrthogonalComponents, 0);
    for (int k = 1; k <= K; ++k) {
        const float SSo = static_cast<float>(E.GetColumnSS(k, 0));
        const float s1 = mSSVarX[1][k], s2 = mSSVarX[2][k];
        // A column with no variation at the start gets 0, as nothing can be explained. If one of
        // the three sums is missing, the entry keeps its initial missing value.
        if (s1 == 0)
            r(k, 0.0f);
        else if (SSo != kMis && s1 != kMis && s2 != kMis)
            r(k, (SSo - s2) / s1);
    }
    return r;
}

float NCO2PLSModel::GetR2XAdj(int a) const
{
    if (a != 1)
        return ProjectionModel::GetR2XAdj(a);
    const int N = SizeObservations(), K = SizeXTerms(), Ao = miXSideOrthogonalComponents;
    // Degrees of freedom left after the orthogonal components, widened to 64 bits before
    // multiplying so that large tables don't overflow. With N = 20, K = 10, Ao = 2 and centring
    // this is 8 * 17 = 136.
    const long long L = static_cast<long long>(K - Ao) * (N - (IsCentered() ? 1 : 0) - Ao);
    if (L <= 0)
        return kMis;
    const long long Mx = static_cast<long long>(N) * K - GetNumPresentValues();
    // Missing cells lower the count further: 6 of them turn 136 into 130. The lower limit of 1
    // keeps the division below valid when much of the table is missing.
    const double df = std::max<long long>(1, L - Mx);
    const float V0 = GetXResidualVariance(0), V1 = GetXResidualVariance(1);
    if (V0 == kMis || V1 == kMis || V0 == 0)
        return kMis;
    // Same idea as GetR2X(1), but with variances: the variance after the orthogonal part minus
    // that after component 1, relative to the variance at the start.
    return static_cast<float>((GetSSX(0, Ao, 0) / df - V1) / V0);
}

NCDataVector<float> NCO2PLSModel::GetR2VXAdj(int a) const
{
    if (a != 1)
        return ProjectionModel::GetR2VXAdj(a);
    const int N = SizeObservations(), K = SizeXTerms(), c = IsCentered() ? 1 : 0;
    const NCDataMatrix<float> E = GetRawXResiduals(0, miXSideOrthogonalComponents, 0);
    const NCDataVector<float> s0 = GetS2VarX(0), s1 = GetS2VarX(1);
    NCDataVector<float> r(K, kMis);
    for (int k = 1; k <= K; ++k) {
        const float SSo = static_cast<float>(E.GetColumnSS(k, 0));
        // Counted per column: 20 observations with 2 missing, centring and 2 orthogonal components
        // leave 15. When nothing is left, the column stays missing.
        const int d = N - E.GetNumColMisVal(k) - c - miXSideOrthogonalComponents;
        if (d <= 0 || SSo == kMis || s0[k] == kMis || s1[k] == kMis || s0[k] == 0)
            continue;
        r(k, (SSo / d - s1[k]) / s0[k]);
    }
    return r;
}

float NCO2PLSModel::CalculateEigenValue(int a)
{
    if (a != 1)
        return ProjectionModel::CalculateEigenValue(a);
    const double T0 = mSSXCentered.Size() >= 1 ? mSSXCentered[1] : 0.0;
    if (T0 == 0 || T0 == kMis)
        return kMis;
    // Removes predictive component 1 alone, with the orthogonal ones left in, so their variation
    // isn't counted in this eigenvalue. With a smaller dimension of 10, a total of 100 and 70
    // left, the result is 3.
    const double SSE = ColumnMeanSS(GetRawXResiduals(1, 0, 0));
    return static_cast<float>(std::min(SizeObservations(), SizeXTerms()) * (T0 - SSE) / T0);
}

NCDataVector<float> NCO2PLSModel::GetYPredEigenValues() const
{
    const int A = GetComponents();
    NCDataMatrix<float> F = mYData;
    const double T0 = ColumnMeanSS(F);
    NCDataVector<float> v(A, kMis);
    double prev = T0;
    const int n = std::min(F.SizeRows(), F.SizeColumns());
    for (int j = 1; j <= A; ++j) {
        // Deflates with the Y block's own scores mU, not the ones predicted from X, so this
        // measures how well the components describe Y itself. GetSSYPredModel does the same.
        Deflate(F, mU[j], mQ[j]);
        const double now = ColumnMeanSS(F);
        // Each eigenvalue uses the drop since the previous component. If Y has no variation about
        // its means, the entries stay missing.
        if (T0 != 0)
            v(j, static_cast<float>(n * (prev - now) / T0));
        prev = now;
    }
    return v;
}

NCDataVector<float> NCO2PLSModel::GetSSYPredModel() const
{
    const int A = GetComponents();
    NCDataMatrix<float> F = mYData;
    NCDataVector<float> v(A, kMis);
    for (int j = 1; j <= A; ++j) {
        Deflate(F, mU[j], mQ[j]);
        v(j, static_cast<float>(F.GetSS()));
    }
    return v;
}

float NCO2PLSModel::GetR2Y(int a) const
{
    const float S0 = GetSSY(0);
    if (S0 == 0)
        return 0.0f;
    // Component 1 is measured from the state after orthogonal removal. With 100 at the start, 90
    // after the orthogonal part and 50 after component 1, R2 is 0.4. For later components GetSSY(a
    // - 1) already has that part removed.
    if (a == 1)
        return (GetSSY(0, miXSideOrthogonalComponents, 0) - GetSSY(1)) / S0;
    return (GetSSY(a - 1) - GetSSY(a)) / S0;
}

float NCO2PLSModel::GetR2VYCum(int a, int m) const
{
    if (a == 0)
        return 0.0f;
    const float V0 = GetSSVarY(0)[m], Va = GetSSVarY(a)[m];
    if (V0 == 0)
        return 0.0f;
    if (Va == kMis || V0 == kMis)
        return kMis;
    // Measured from the start, so it includes what the orthogonal components explain. With V0 =
    // 10, 9 after the orthogonal part and 4 after component 1, this gives 0.6 while GetR2VY gives
    // 0.5; the single values need not add up to the cumulative one.
    return (V0 - Va) / V0;
}

float NCO2PLSModel::GetR2VY(int a, int m) const
{
    if (a == 0)
        return 0.0f;
    const float V0 = GetSSVarY(0)[m], Va = GetSSVarY(a)[m];
    if (V0 == 0)
        return 0.0f;
    const float P = a == 1 ? GetSSVarY(0, miXSideOrthogonalComponents, 0)[m] : GetSSVarY(a - 1)[m];
    if (Va == kMis || V0 == kMis || P == kMis)
        return kMis;
    return (P - Va) / V0;
}

// ---- orthogonal scores, T2 ------------------------------------------------------------------------------

void NCO2PLSModel::GetToVarianceAndMean(NCDataVector<float>& rVariances, NCDataVector<float>& rMeans) const
{
    // The cached matrix has two rows, variances first and means second. The reading order here and
    // the SetRow calls below must stay the same.
    const MatrixID id(0, 0, MatrixID::ToVarianceAndMean);
    if (const auto p = Cache().GetCachedMatrix(id); p && p->SizeRows() == 2) {
        rVariances = (*p)[1];
        rMeans = (*p)[2];
        return;
    }
    const int Ao = miXSideOrthogonalComponents, df = SizeObservations() - (IsCentered() ? 1 : 0);
    rVariances = NCDataVector<float>(Ao, kMis);
    rMeans = NCDataVector<float>(Ao, kMis);
    for (int j = 1; j <= Ao; ++j) {
        float mean = kMis, ss = kMis;
        RowMeanSS(mTo[j], mean, ss);
        rMeans(j, mean);
        // The divisor is the same for each component and isn't lowered for missing scores.
        // GetToVariance reports that same number as the degrees of freedom.
        if (ss != kMis && df > 0)
            rVariances(j, ss / static_cast<float>(df));
    }
    NCDataMatrix<float> M(2, Ao);
    M.SetRow(1, rVariances);
    M.SetRow(2, rMeans);
    ProjectionModel::mMatrixCache.CacheMatrix(id, M);
}

void NCO2PLSModel::GetToVariance(NCDataVector<float>& rVariances, NCDataVector<float>* pDF,
                                 NCDataVector<float>* pMeans) const
{
    NCDataVector<float> means;
    GetToVarianceAndMean(rVariances, means);
    // Both pointers are optional outputs and may be null.
    if (pDF)
        *pDF = NCDataVector<float>(miXSideOrthogonalComponents,
                                   static_cast<float>(SizeObservations() - (IsCentered() ? 1 : 0)));
    if (pMeans)
        *pMeans = means;
}

NCDataVector<float> NCO2PLSModel::GetToMean() const
{
    NCDataVector<float> v, m;
    GetToVarianceAndMean(v, m);
    return m;
}

// Lists centres and sums of squares with the predictive components first and the orthogonal ones
// after them. GetT2 stacks its score rows in the same order, and the two must match row by row.
void NCO2PLSModel::GetT2Reference(NCDataVector<float>& rCentres, NCDataVector<float>& rSS) const
{
    rCentres = NCDataVector<float>();
    rSS = NCDataVector<float>();
    for (int l = 1; l <= GetComponents(); ++l) {
        rCentres.push_back(mTMean[l]);
        rSS.push_back(mTSS[l]);
    }
    for (int j = 1; j <= miXSideOrthogonalComponents; ++j) {
        float mean = kMis, s = kMis;
        RowMeanSS(mTo[j], mean, s);
        rCentres.push_back(mean);
        rSS.push_back(s);
    }
}

NCDataVector<float> NCO2PLSModel::GetT2(int a) const
{
    const int A = GetComponents(), Ao = miXSideOrthogonalComponents, N = SizeObservations();
    // a counts through the stacked list, so with A = 2 and Ao = 3 the value 4 means both
    // predictive components and the first two orthogonal ones.
    if (a < 0 || a > A + Ao)
        throw NCError(ExceptionMessage("T2 of model {1} can not be calculated for {2} components.") % GetModelNumber() %
                      a);
    NCDataMatrix<float> S = GetT();
    // If the predictive scores don't have one column per observation, they are replaced by an
    // empty matrix of the right width, so the orthogonal rows can be added below.
    if (S.SizeColumns() != N)
        S = NCDataMatrix<float>(0, N);
    for (int j = 1; j <= Ao; ++j)
        S.InsertRow(S.SizeRows() + 1, mTo[j]);
    NCDataVector<float> centres, ss;
    GetT2Reference(centres, ss);
    NCDataVector<float> r(N);
    CalculateT2(r, a, S, centres, ss, N - 1, GetModelOptions().mfT2ScoreCentre);
    return r;
}

// ---- weights, correlations, coefficients -------------------------------------------------------------

NCDataMatrix<float> NCO2PLSModel::GetWWoStar() const
{
    // Aon is the number of orthogonal components without the trailing ones that come from a PCA of
    // the X residuals. Those are placed last in the stacked result.
    const int A = GetComponents(), Ao = miXSideOrthogonalComponents, Aon = Ao - miNumXResidualPCAComponents;
    const MatrixID id(0, 0, MatrixID::WStar);
    // The row count is checked as well, so a cached matrix of another size is not used.
    if (const auto p = PredictiveModel::mMatrixCache.GetCachedMatrix(id); p && p->SizeRows() == A + Ao)
        return *p;
    const NCDataMatrix<float> Wo = GetWo(TriState::No), Po = GetPo(TriState::No);
    const NCDataMatrix<float> W = GetW(TriState::No), P = GetP(TriState::No);
    // Weights and loadings are stacked in the same order: orthogonal, predictive, then residual
    // PCA. With A = 2, Ao = 3 and one PCA component, rows 1-2 are orthogonal, 3-4 predictive and 5
    // is PCA. GetWStar and GetWoStar cut their rows by this layout.
    NCDataMatrix<float> Ws = Rows(Wo, 1, Aon), Ps = Rows(Po, 1, Aon);
    Ws.ConcatRows(Rows(W, 1, A));
    Ps.ConcatRows(Rows(P, 1, A));
    Ws.ConcatRows(Rows(Wo, Aon + 1, Ao));
    Ps.ConcatRows(Rows(Po, Aon + 1, Ao));
    const NCDataMatrix<float> R = Ws.SizeRows() > 0 ? NCPLS::GetWStarPrim(Ws, Ps) : Ws;
    PredictiveModel::mMatrixCache.CacheMatrix(id, R);
    return R;
}

NCDataMatrix<float> NCO2PLSModel::GetWStar(TriState::State eReconstruct) const
{
    const int A = GetComponents(), Aon = miXSideOrthogonalComponents - miNumXResidualPCAComponents;
    // Cuts the predictive block out of the middle. Reconstruction works on this copy, so the
    // cached matrix keeps its unreconstructed values.
    NCDataMatrix<float> R = Rows(GetWWoStar(), Aon + 1, Aon + A);
    if (ReconstructWavelets(eReconstruct))
        R = ReconstructMatrix(R, 0, false, false);
    return R;
}

NCDataMatrix<float> NCO2PLSModel::GetWoStar(TriState::State eReconstruct) const
{
    const int A = GetComponents(), Ao = miXSideOrthogonalComponents, Aon = Ao - miNumXResidualPCAComponents;
    const NCDataMatrix<float> WW = GetWWoStar();
    NCDataMatrix<float> R = Rows(WW, 1, Aon);
    // Joins the two orthogonal parts around the predictive block, which restores the component
    // numbering of mTo: in the example with five rows, rows 1, 2 and 5.
    R.ConcatRows(Rows(WW, Aon + A + 1, A + Ao));
    if (ReconstructWavelets(eReconstruct))
        R = ReconstructMatrix(R, 0, false, false);
    return R;
}

NCDataMatrix<float> NCO2PLSModel::GetSCorr() const
{
    NCDataMatrix<float> R(0, mYData.SizeColumns());
    for (int j = 1; j <= mS.SizeRows(); ++j) {
        NCDataVector<float> row(mYData.SizeColumns(), kMis);
        // Correlates the Y columns with orthogonal score j. The loop runs over the rows of mS, so
        // mTo must have at least as many.
        mYData.GetColumnCorrelationImpl(mTo[j], row, false);
        R.InsertRow(j, row);
    }
    return R;
}

NCDataMatrix<float> NCO2PLSModel::GetPoCorr() const
{
    const MatrixID id(GetModelNumber(), 0, MatrixID::PoCorr);
    if (const auto p = Cache().GetCachedMatrix(id))
        return *p;
    // Uses the residuals at component 0 in model scale, without back-transformation, standardising
    // or wavelet reconstruction.
    const NCDataMatrix<float> X = ProjectionModel::GetXResiduals(0, false, false, TriState::No, TriState::No);
    NCDataMatrix<float> R(0, X.SizeColumns());
    for (int j = 1; j <= miXSideOrthogonalComponents; ++j) {
        NCDataVector<float> row(X.SizeColumns(), kMis);
        X.GetColumnCorrelationImpl(mTo[j], row, false);
        R.InsertRow(j, row);
    }
    ProjectionModel::mMatrixCache.CacheMatrix(id, R);
    return R;
}

NCDataMatrix<float> NCO2PLSModel::GetToTCorr(const std::list<int>* pComps, const std::vector<bool>* pPredictive) const
{
    if (!pComps || !pPredictive || pComps->size() != pPredictive->size() || pComps->empty())
        throw NCInternalError("NCO2PLSModel::GetToTCorr");
    // Scores and loadings are collected side by side: row r of both belongs to the r-th requested
    // component, whichever kind it is.
    NCDataMatrix<float> scores(0, SizeObservations()), loadings(0, SizeXTerms());
    NCDataMatrix<float> PCorr, PoCorr;
    auto flag = pPredictive->begin();
    for (const int c : *pComps) {
        if (c < 1)
            throw NCInternalError("NCO2PLSModel::GetToTCorr", ExceptionMessage("Component out of range."));
        // The flag is read and advanced exactly once per component, which keeps the two parallel
        // lists in step. The number c is then checked against the range of its own kind.
        if (*flag++) {
            if (c > GetComponents())
                throw NCInternalError("NCO2PLSModel::GetToTCorr",
                                      ExceptionMessage("Predictive component out of range."));
            // Fetched at the first predictive component and reused for later ones, so a request
            // with orthogonal components alone doesn't compute it.
            if (PCorr.SizeRows() == 0)
                PCorr = GetPCorr();
            loadings.InsertRow(loadings.SizeRows() + 1, PCorr[c]);
            scores.InsertRow(scores.SizeRows() + 1, mT[c]);
        } else {
            if (c > mPo.SizeRows() || c > miXSideOrthogonalComponents)
                throw NCInternalError("NCO2PLSModel::GetToTCorr",
                                      ExceptionMessage("Orthogonal component out of range."));
            if (PoCorr.SizeRows() == 0)
                PoCorr = GetPoCorr();
            loadings.InsertRow(loadings.SizeRows() + 1, PoCorr[c]);
            scores.InsertRow(scores.SizeRows() + 1, mTo[c]);
        }
    }
    // The selection refers to rows of the collected matrices, not to component numbers. A request
    // for orthogonal 1 and predictive 1 becomes rows 1 and 2.
    std::list<int> all;
    for (int r = 1; r <= scores.SizeRows(); ++r)
        all.push_back(r);
    return GetScoresCorr(&all, scores, loadings);
}

NCDataMatrix<float> NCO2PLSModel::GetToCorr(const std::list<int>* pComps, const std::vector<bool>* pPredictive) const
{
    // Checks the kind of the first entry; the remaining checks on the lists happen in GetToTCorr.
    if (!pPredictive || pPredictive->empty() || pPredictive->front())
        throw NCInternalError("NCO2PLSModel::GetToCorr", ExceptionMessage("The first component must be orthogonal."));
    return GetToTCorr(pComps, pPredictive);
}

NCDataMatrix<float> NCO2PLSModel::GetTCorr(const std::list<int>* pComps, const std::vector<bool>* pPredictive) const
{
    if (!pPredictive || pPredictive->empty() || !pPredictive->front())
        throw NCInternalError("NCO2PLSModel::GetTCorr");
    return GetToTCorr(pComps, pPredictive);
}

NCDataMatrix<float> NCO2PLSModel::GetRawCoefficients(int a) const
{
    const int A = GetComponents();
    // The orthogonal part belongs to the complete model, so a subset is refused. This test comes
    // before the one for an empty model.
    if (a != A)
        throw NCError(ExceptionMessage("OPLS models can only calculate coefficients for the full model."));
    if (A == 0)
        throw NCError(
            ExceptionMessage("Coefficients can not be calculated because the model doesn't have any components."));
    // Residual PCA components are left out of the coefficients, so the orthogonal weights,
    // loadings and mS are cut to the first Aon rows.
    const int Aon = miXSideOrthogonalComponents - miNumXResidualPCAComponents;
    return NCO2PLS::GetCoefficients(Rows(mW, 1, A), Rows(mP, 1, A), Rows(mWo, 1, Aon), Rows(mPo, 1, Aon), mBt,
                                    Rows(mS, 1, Aon), Rows(mQ, 1, A));
}

NCDataMatrix<float> NCO2PLSModel::ShuffleY(const int* pOrder)
{
    const NCDataMatrix<float> Y = mYData;
    NCDataMatrix<float> Z(Y.SizeRows(), Y.SizeColumns());
    // pOrder is read from index 1 to the number of rows and holds 1-based row numbers. With 3, 1,
    // 2 the new first row is the old third one. Rows move as a whole, so the relations between Y
    // columns are kept.
    for (int i = 1; i <= Y.SizeRows(); ++i)
        Z.SetRow(i, Y[pOrder[i]]);
    // The rows were written one at a time into a fresh matrix, so its missing-value counts are
    // renewed before it replaces the model's Y data.
    Z.RecountMisVal();
    mYData = Z;
    return mYData;
}

// ---- rotated Y side ----------------------------------------------------------------------------------------

NCDataMatrix<float> NCO2PLSModel::GetCRotated() const
{
    // Multiplies the transpose of mBu by C, which gives one row per rotated component. GetURotated
    // applies the same rotation to the scores.
    return mBu.MatrixMultiply(GetC(), true, false, true);
}

NCDataMatrix<float> NCO2PLSModel::GetURotated() const
{
    return mBu.MatrixMultiply(GetU(), true, false, true);
}

// Solves R * X = Q in the least-squares sense: the inverse of R'R times R'Q. If the columns of R
// are orthonormal, R'R is the identity and this reduces to R'Q.
NCDataMatrix<float> NCO2PLSModel::CalculateQRotated(const NCDataMatrix<float>& Q, const NCDataMatrix<float>& R)
{
    NCDataMatrix<float> RtR = R.MatrixMultiply(R, true, false, false);
    // The inversion is done in place and reports failure, for instance for a singular matrix.
    // Stopping here prevents the product below from using a bad inverse.
    if (!RtR.TransformToInverse())
        throw NCError(ExceptionMessage("The rotation matrix of the model could not be inverted."));
    return RtR.MatrixMultiply(R.MatrixMultiply(Q, true, false, false), false, false, false);
}

NCDataMatrix<float> NCO2PLSModel::GetQRotated() const
{
    return CalculateQRotated(Rows(mQ, 1, GetComponents()), mBu);
}

NCDataMatrix<float> NCO2PLSModel::GetYRelatedProfiles() const
{
    const int A = GetComponents();
    if (A == 0)
        throw NCError(ExceptionMessage(
            "Y-related profiles can not be calculated because the model doesn't have any components."));
    // Built from the predictive weights and loadings alone, so no orthogonal component enters, in
    // contrast to GetRawCoefficients.
    const NCDataMatrix<float> Ws = NCPLS::GetWStarPrim(Rows(mW, 1, A), Rows(mP, 1, A));
    // First mBt times Q, then the transpose of W* times that product, which gives one row per X
    // variable and one column per Y variable.
    NCDataMatrix<float> B =
        Ws.MatrixMultiply(mBt.MatrixMultiply(Rows(mQ, 1, A), false, false, false), true, false, false);
    RotateCoefficients(B);
    return B;
}

// ---- rotated cross-validation sets ----------------------------------------------------------------------

namespace
{
// Rotates the per-component set round by round: per round the A x M matrix
// of the set's round rows becomes rotate(rows, R_g); its rows are appended
// to the result's component matrices.
template <class Rotate>
std::unique_ptr<NCO2PLSModel::MatrixSet> RotateSet(const NCO2PLSModel::MatrixSet& set,
                                                   const NCO2PLSModel::MatrixSet* pBu, int A, Rotate rotate)
{
    // The result keeps the layout of the input: one matrix per component, with one row per
    // cross-validation round. A missing rotation set gives an empty set, not a null pointer.
    auto p = std::make_unique<NCO2PLSModel::MatrixSet>();
    if (set.empty() || !set[0] || !pBu)
        return p;
    const int G = set[0]->SizeRows(), M = set[0]->SizeColumns();
    for (size_t k = 0; k < set.size(); ++k)
        p->push_back(std::make_shared<NCDataMatrix<float>>(0, M));
    for (int g = 1; g <= G && g <= static_cast<int>(pBu->size()); ++g) {
        // Regroups the data for round g, since a rotation mixes components and therefore needs all
        // A rows of the same round together.
        const NCDataMatrix<float> Cg = PredictiveModel::GetCVMatrixPerCVGroup(g, A, &set);
        const auto& Rg = (*pBu)[static_cast<size_t>(g - 1)];
        // Rounds without a rotation matrix, or without the full A rows, contribute no row.
        if (!Rg || Cg.SizeRows() != A)
            continue;
        const NCDataMatrix<float> rotated = rotate(Cg, *Rg);
        for (int k = 1; k <= A && k <= static_cast<int>(p->size()); ++k)
            (*p)[static_cast<size_t>(k - 1)]->InsertRow(g, rotated[k]);
    }
    return p;
}
} // namespace

std::shared_ptr<const NCDataMatrix<float>> NCO2PLSModel::GetCRotatedCVSet(int a) const
{
    if (!mpCCVSets)
        return nullptr;
    // Built on the first request for any component and kept, so later calls just pick their
    // matrix. An empty result is kept as well and makes the range test below return null.
    if (!mpCRotatedCVSet)
        mpCRotatedCVSet = RotateSet(*mpCCVSets, mpBuCVSet.get(), GetComponents(),
                                    [](const NCDataMatrix<float>& C, const NCDataMatrix<float>& R) {
                                        return R.MatrixMultiply(C, true, false, true);
                                    });
    if (a < 1 || a > static_cast<int>(mpCRotatedCVSet->size()))
        return nullptr;
    return (*mpCRotatedCVSet)[static_cast<size_t>(a - 1)];
}

std::shared_ptr<const NCDataMatrix<float>> NCO2PLSModel::GetQRotatedCVSet(int a) const
{
    if (!mpQCVSet)
        return nullptr;
    // Q goes through the least-squares rotation of CalculateQRotated, whereas C is just multiplied
    // by the transposed rotation. An inversion that fails in one round throws out of this call.
    if (!mpQRotatedCVSet)
        mpQRotatedCVSet = RotateSet(*mpQCVSet, mpBuCVSet.get(), GetComponents(), &NCO2PLSModel::CalculateQRotated);
    if (a < 1 || a > static_cast<int>(mpQRotatedCVSet->size()))
        return nullptr;
    return (*mpQRotatedCVSet)[static_cast<size_t>(a - 1)];
}

NCDataVector<float> NCO2PLSModel::GetCRotatedCVStdDev(int a) const
{
    const auto p = GetCRotatedCVSet(a);
    if (!p)
        return {};
    // The number of rounds is taken from the cross-validated P set. With 7 rounds the factor
    // passed on is 7 / 6, or about 1.17.
    const float G = static_cast<float>(GetPCVSet(a, TriState::No).SizeRows());
    return CalcColumnStdDev(p.get(), G / (G - 1.0f));
}

NCDataVector<float> NCO2PLSModel::GetQRotatedCVStdDev(int a) const
{
    // Requires the C sets too, although the values come from the Q sets. The Q sets are checked
    // inside GetQRotatedCVSet.
    if (!mpCCVSets)
        return {};
    const auto p = GetQRotatedCVSet(a);
    if (!p)
        return {};
    const float G = static_cast<float>(GetPCVSet(a, TriState::No).SizeRows());
    return CalcColumnStdDev(p.get(), G / (G - 1.0f));
}

NCDataMatrix<float> NCO2PLSModel::GetUcvRotatedExcluded() const
{
    const int G = GetCVRounds(), A = GetComponents(), N = SizeObservations();
    if (G == 0)
        throw NCError(ExceptionMessage("Ucv is not available."));
    if (!mpUCVSet)
        throw NCError(ExceptionMessage(kUcvNotStored));
    const NCIntegralVector<int, kMisInt> groups = GetObservationCVGroupsVector();
    // Starts as missing, so observations whose round is skipped or absent stay missing in the
    // result.
    NCDataMatrix<float> R(A, N, kMis);
    // Testing A > 0 first avoids indexing the set when the model has no components.
    const int rounds = A > 0 && (*mpUCVSet)[0] ? (*mpUCVSet)[0]->SizeRows() : 0;
    for (int g = 1; g <= rounds; ++g) {
        if (!mpBuCVSet || g > static_cast<int>(mpBuCVSet->size()) || !(*mpBuCVSet)[static_cast<size_t>(g - 1)])
            continue;
        // Rotates the scores of this round with the rotation matrix of the same round, as
        // rotations can differ between rounds.
        const NCDataMatrix<float> Ug = (*mpBuCVSet)[static_cast<size_t>(g - 1)]->MatrixMultiply(
            GetCVMatrixPerCVGroup(g, A, mpUCVSet.get()), true, false, true);
        for (int i = 1; i <= N && i <= groups.Size(); ++i)
            if (groups[i] == g - 1)
                for (int k = 1; k <= A; ++k)
                    R(k, i, Ug[k][i]);
    }
    // Cells were filled one by one over a matrix that began as missing, so the missing counts are
    // brought up to date before it is returned.
    R.RecountMisVal();
    return R;
}
