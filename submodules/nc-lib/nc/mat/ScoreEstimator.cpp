/*
 * Computes the scores of an observation, choosing the method by whether it holds missing values.
 * The loadings are kept twice: one component per row for the direct projection, and transposed as
 * the predictor matrix of the regression. With no components GetT returns at once and leaves rT
 * untouched.
 */
#include "nc/mat/ScoreEstimator.h"

#include <algorithm>

#include "nc/mat/pls.h"
#include "utl/Exception.h"
#include "utl/Precondition.h"

ScoreEstimator::ScoreEstimator(const NCDataMatrix<float>& P, int iMaxIterations)
    : mTransposedLoadings(P), mLoadings(P), miMaxIterations(iMaxIterations)
{
    mTransposedLoadings.Transpose();
}

void ScoreEstimator::GetT(NCDataVector<float>& rT, const NCDataVector<float>& rX) const
{
    const int A = mLoadings.SizeRows();
    if (A == 0)
        return;
    DV_PRECONDITION(rT.Size() == A);
    DV_PRECONDITION(rX.Size() == mLoadings.SizeColumns());
    if (rX.GetNumMisVal() == 0)
        EstimateWithoutMisVal(rT, rX);
    else
        EstimateWithMisVal(rT, rX);
}

void ScoreEstimator::EstimateWithoutMisVal(NCDataVector<float>& rT, const NCDataVector<float>& rX) const
{
    const int A = mLoadings.SizeRows();
    // Deflation changes r, so it works on a copy of rX. It matters when loadings are not
    // orthogonal: for (1, 0) and (0.6, 0.8), x = (2, 1) gives t1 = 2, r = (0, 1) and t2 = 0.8
    // instead of 2.
    NCDataVector<float> r = rX;
    r.ForceUnlink();
    for (int k = 1; k <= A; ++k) {
        const NCDataVector<float>& p = mLoadings[k];
        bool bAnyPair = false;
        for (int j = 1; j <= p.Size() && !bAnyPair; ++j)
            bAnyPair = p[j] != -99.0f && r[j] != -99.0f;
        const float t = bAnyPair ? static_cast<float>(p * r) : -99.0f;
        rT(k, t);
        if (k < A) {
            // Without a score there is nothing to subtract; a fully missing residual makes the
            // later scores missing too.
            if (t == -99.0f)
                r.SetAllValues(-99.0f);
            else
                r.TransformTo_Sub_d_x_Vt(t, p);
        }
    }
}

void ScoreEstimator::EstimateWithMisVal(NCDataVector<float>& rT, const NCDataVector<float>& rX) const
{
    const int A = mLoadings.SizeRows();
    const int iPresent = rX.Size() - rX.GetNumMisVal();
    const long double SSx = iPresent > 0 ? rX.GetSS() : -99.0L;
    const int L = std::min(iPresent, A);

    NCPLS pls(&mTransposedLoadings, &rX, miMaxIterations);
    while (true) {
        try {
            pls.NextComponent(nullptr, nullptr, true, true);
        } catch (const Exception&) {
            break;
        }
        pls.CalculateResiduals();
        const int n = pls.miNumComponents;
        if (n >= L)
            break;
        // The negated comparison also stops on NaN.
        if (!((*pls.mpYWeights)[n][1] < 2.0f))
            break;
        if (pls.mpXResiduals->GetSS() <= SSx * 0.00001L)
            break;
    }

    // If no component could be extracted or no coefficient is present, the scores are 0; otherwise
    // a single missing coefficient is passed on as -99.
    bool bAllMissing = true;
    NCDataMatrix<float> B;
    if (pls.miNumComponents > 0) {
        B = pls.GetRegressionCoefficients(-1);
        for (int k = 1; k <= A && bAllMissing; ++k)
            bAllMissing = B[k][1] == -99.0f;
    }
    for (int k = 1; k <= A; ++k)
        rT(k, bAllMissing ? 0.0f : B[k][1]);
}
