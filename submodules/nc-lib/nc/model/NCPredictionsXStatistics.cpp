// The X-side statistics of a prediction object: DModX (plain, weighted by
// modelling power, combined with the score range), PModX, Hotelling's T2,
// X residuals, X data, predicted X and coded X. Absolute DModX vectors are
// cached per component; normalisation and probabilities are per call.
#include <cmath>

#include "nc/mat/statistics.h"
#include "nc/model/ModelProject.h"
#include "nc/model/NCPredictions.h"
#include "nc/model/ProjectionModel.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "utl/Precondition.h"

namespace
{
using NCMissing::kMis;
using NCMissing::kMisDouble;
// The block argument that residuals and X data both hand to the back-pipe routines, so the two are
// converted by the same block's settings.
constexpr int kXStatisticsBlock = 0;

// Every present value of d times f; everything -99 when f is missing.
void ScaleOrMissing(NCDataVector<float>& d, float f)
{
    d.ForceUnlink();
    if (f == kMis) {
        d.SetAllValues(kMis);
        return;
    }
    // Missing elements are skipped because scaling would disguise them: -99 times 0.5 is -49.5,
    // which later tests against kMis would take for a value.
    for (int k = 1; k <= d.Size(); ++k)
        if (d[k] != kMis)
            d(k, d[k] * f);
}

// The project a conversion through the pipe needs; NCError once it is gone.
std::shared_ptr<const ModelProject> ProjectForPipe(const std::shared_ptr<const ModelProject>& p, int iModel)
{
    if (!p)
        throw NCError(ExceptionMessage("Could not read data from model {1}.\nThe project file might be corrupt.") %
                      iModel);
    return p;
}
} // namespace

// An unresolved switch falls back on the model's options, where standardising is the default
// unless raw residuals are asked for.
bool NCPredictions::Standardise(TriState::State e) const
{
    return TriState::Resolve(e, !mpModel->GetModelOptions().mbRawResiduals);
}

// The returned reference points into a map node, so it survives later insertions for other
// components but not the emptying of the caches by Concat or RemoveObservations.
const NCDataVector<float>& NCPredictions::AbsoluteDModX(int a, bool bWeighted) const
{
    // The key is the component number alone, so weighted and plain vectors need separate maps.
    auto& cache = bWeighted ? mDModXWeightedCache : mDModXCache;
    if (const auto it = cache.find(a); it != cache.end())
        return it->second;
    // Both pipe flags are off, so DModX works even after the project is gone. The explicit No
    // matters: an unresolved switch could standardise the residuals and change the distances.
    const NCDataMatrix<float> E = GetXResiduals(a, false, false, TriState::No);
    const NCDataVector<float> w = bWeighted ? mpModel->GetModelingPower(a) : NCDataVector<float>();
    NCDataVector<float> d = CalculateDMod(E, DFDueToComp(a), mpModel->IsCentered(), mpModel->SizeObservations(),
                                          &mInWorkset, bWeighted ? &w : nullptr);
    return cache.emplace(a, std::move(d)).first->second;
}

void NCPredictions::NormaliseDModX(NCDataVector<float>& d, int a, bool bWeighted) const
{
    const float s2 = bWeighted ? mpModel->GetMpowWeightedXResidualVariance(a) : mpModel->GetXResidualVariance(a);
    // A missing, negative or NaN variance becomes s = 0, and the next line then turns the whole
    // vector into -99 instead of dividing by zero. With s2 = 4 the factor is 1/2, so a distance of
    // 3 becomes 1.5.
    const float s = s2 == kMis || !(s2 >= 0) ? 0.0f : std::sqrt(s2);
    ScaleOrMissing(d, s > 0 ? 1.0f / s : kMis);
}

NCDataVector<float> NCPredictions::GetDModX(int a, TriState::State eWeighted, TriState::State eNormalised) const
{
    const NCModelOptions& o = mpModel->GetModelOptions();
    const bool bWeighted = TriState::Resolve(eWeighted, o.mbDModXWeighted);
    const bool bNormalised = TriState::Resolve(eNormalised, o.mbNormalizedDModX);
    NCDataVector<float> d = AbsoluteDModX(a, bWeighted);
    // The vector came from the cache and is about to be changed; the cached entry must keep its
    // absolute values.
    d.ForceUnlink();
    if (bNormalised)
        NormaliseDModX(d, a, bWeighted);
    return d;
}

// Starts from absolute DModX, adds the score penalties to its square and normalises last. The
// penalty is in absolute units, so adding it to normalised distances would mix scales.
NCDataVector<float> NCPredictions::GetDModXCombined(int a, TriState::State eWeighted, TriState::State eNormalised) const
{
    const NCModelOptions& o = mpModel->GetModelOptions();
    const bool bWeighted = TriState::Resolve(eWeighted, o.mbDModXWeighted);
    const bool bNormalised = TriState::Resolve(eNormalised, o.mbNormalizedDModX);
    NCDataVector<float> d = GetDModX(a, bWeighted ? TriState::Yes : TriState::No, TriState::No);
    d.ForceUnlink();

    NCDataVector<float> v;
    mpModel->GetTVariance(v, nullptr, nullptr);
    const NCDataVector<float>& tMax = mpModel->GetTMax();
    const NCDataVector<float>& tMin = mpModel->GetTMin();
    // Indexed by component number from 1; element 0 stays unused.
    std::vector<float> s2(static_cast<size_t>(a) + 1, kMis);
    for (int l = 1; l <= a; ++l)
        s2[static_cast<size_t>(l)] = mpModel->GetXResidualVariance(l);

    for (int k = 1; k <= d.Size(); ++k) {
        double sum = 0;
        for (int l = 1; l <= a && l <= mT.SizeRows(); ++l) {
            const float t = mT[l][k], s = s2[static_cast<size_t>(l)];
            // A component with a missing score or without a positive score variance adds no
            // penalty; the other components still count.
            if (t == kMis || s == kMis || l > v.Size() || v[l] == kMis || !(v[l] > 0))
                continue;
            // With v = 4 and tMax = 5 the limit is 5 + 1 = 6. A score of 8 exceeds it by e = 2,
            // and with s = 0.5 adds 0.5 * 4 / 4 = 0.5 to the sum. A distance of 1 then becomes
            // sqrt(1.5), about 1.22.
            const double h = 0.5 * std::sqrt(static_cast<double>(v[l]));
            if (t > tMax[l] + h) {
                const double e = t - tMax[l] - h;
                sum += s * e * e / v[l];
            } else if (t < tMin[l] - h) {
                const double e = tMin[l] - h - t;
                sum += s * e * e / v[l];
            }
        }
        // The penalty is applied only if the score of component a itself is present; otherwise the
        // row keeps its plain DModX, whatever the earlier components added.
        const bool bScorePresent = a < 1 || (a <= mT.SizeRows() && mT[a][k] != kMis);
        if (sum > 0 && bScorePresent && d[k] != kMis)
            d(k, static_cast<float>(std::sqrt(static_cast<double>(d[k]) * d[k] + sum)));
    }
    if (bNormalised)
        NormaliseDModX(d, a, bWeighted);
    return d;
}

// The distances must be absolute and unweighted, since their squares are tested against the
// unweighted residual variance s0.
void NCPredictions::GetPModX(int a, const NCDataVector<float>& rDModX, NCDataVector<float>& rResult) const
{
    const int n = SizeObservations();
    DV_PRECONDITION(rResult.Size() == n && rDModX.Size() == n);
    const int f = DFDueToComp(a);
    const float v = mpModel->GetDModModelDF(f);
    const float s0 = mpModel->GetXResidualVariance(a);
    // Returns before touching rResult, so the caller's initial values remain; the overloads below
    // fill it with -99 first.
    if (s0 == kMis || v == kMis || !(v > 0))
        return;
    const int N = mpModel->SizeObservations(), K = SizeXTerms();
    const bool bCentred = mpModel->IsCentered();
    rResult.ForceUnlink();
    for (int k = 1; k <= n; ++k) {
        const auto it = mMissingCounts.find(k);
        // The map lists only rows with gaps. With K = 10 and two values missing in row 3, that row
        // uses 8 and a complete row uses 10, so degrees of freedom differ by row.
        const int Kk = it == mMissingCounts.end() ? K : it->second;
        const float df = GetDModDF_F(f, Kk, mInWorkset[k], N, bCentred, v);
        const float d = rDModX[k];
        if (d == kMis || !(df > 0))
            continue;
        const double p = Sta::PFTest(static_cast<double>(d) * d, df, s0, v);
        rResult(k, p == kMisDouble ? kMis : static_cast<float>(p));
    }
}

NCDataVector<float> NCPredictions::GetPModX(int a) const
{
    NCDataVector<float> p(SizeObservations(), kMis);
    // Both switches are given explicitly, so the model's options cannot supply weighted or already
    // normalised distances.
    GetPModX(a, GetDModX(a, TriState::No, TriState::No), p);
    return p;
}

NCDataVector<float> NCPredictions::GetPModXCombined(int a) const
{
    NCDataVector<float> p(SizeObservations(), kMis);
    GetPModX(a, GetDModXCombined(a, TriState::No, TriState::No), p);
    return p;
}

NCDataVector<float> NCPredictions::GetT2(int a) const
{
    NCDataVector<float> r(SizeObservations(), kMis);
    const int A = mpModel->GetComponents();
    NCDataVector<float> mean = mpModel->GetTMean(), ss = mpModel->GetTSS();
    // The model's statistics may cover more components than it reports; the surplus is cut off.
    // Five means with A = 3 lose elements 4 and 5.
    if (mean.Size() > A)
        mean.RemoveValues(A + 1, mean.Size() - A);
    if (ss.Size() > A)
        ss.RemoveValues(A + 1, ss.Size() - A);
    DV_PRECONDITION(a <= A && a <= mT.SizeRows());
    CalculateT2(r, a, mT, mean, ss, mpModel->SizeObservations() - 1, mpModel->GetModelOptions().mfT2ScoreCentre);
    return r;
}

NCDataVector<float> NCPredictions::GetT2Range(int a1, int a2) const
{
    NCDataVector<float> r = GetT2(a2);
    if (a1 <= 1)
        return r;
    // For a1 = 2 and a2 = 4 this takes T2(1) from T2(4), leaving the share of components 2 to 4.
    const NCDataVector<float> before = GetT2(a1 - 1);
    NCDataVector<float> diff(r.Size());
    NCDataVector<float>::Subtract(diff, r, before);
    return diff;
}

NCDataMatrix<float> NCPredictions::GetXResiduals(int a, bool bUnscaled, bool bBackTransformed,
                                                 TriState::State eStandardise) const
{
    NCDataMatrix<float> E = GetRawXResiduals(a);
    if (bUnscaled || bBackTransformed)
        BackPipeResiduals(E, ProjectForPipe(ConstProject(), miModelNumber), kXStatisticsBlock, miModelNumber,
                          mpXTerms.get(), bUnscaled, bBackTransformed);
    // Standardising comes after the back-pipe, so it works on residuals in the units asked for.
    // Centring costs one more degree of freedom.
    if (Standardise(eStandardise))
        StandardiseDegenerateAsMissing(E, DFDueToComp(a) + (mpModel->IsCentered() ? 1 : 0));
    return E;
}

NCDataMatrix<float> NCPredictions::GetXVariables(bool bUnscaled, bool bBackTransformed,
                                                 TriState::State eStandardise) const
{
    const bool bStandardise = Standardise(eStandardise);
    // Only two variants are cached: fully converted (id 1) and fully preprocessed (id 2). A mixed
    // request would get the same id as one of them, so it must bypass the cache, as must
    // standardised data.
    const bool bCacheable = !bStandardise && bUnscaled == bBackTransformed;
    const MatrixID id(bUnscaled ? 1 : 2, 0, MatrixID::XVariables);
    if (bCacheable)
        if (const auto p = mMatrixCache.GetCachedMatrix(id))
            return *p;
    // Residuals after zero components are the X data themselves.
    NCDataMatrix<float> X = GetRawXResiduals(0);
    if (bUnscaled || bBackTransformed)
        BackPipeVariables(X, ProjectForPipe(ConstProject(), miModelNumber), kXStatisticsBlock, miModelNumber,
                          mpXTerms.get(), bUnscaled, bBackTransformed);
    if (bStandardise)
        StandardiseDegenerateAsMissing(X, 1);
    if (bCacheable)
        mMatrixCache.CacheMatrix(id, X);
    return X;
}

NCDataMatrix<float> NCPredictions::GetXPred(int a, TriState::State eUnscaled, TriState::State eBackTransformed) const
{
    const bool bUnscaled = TriState::Resolve(eUnscaled, !mOptions.mbKeepScaled);
    const bool bBack = TriState::Resolve(eBackTransformed, mOptions.mbBackTransform);
    // A vanished project is an error only when the pipe is needed; a fully scaled prediction
    // passes on whatever pointer is left, possibly null.
    const auto pProject = bUnscaled || bBack ? ProjectForPipe(ConstProject(), miModelNumber) : ConstProject();
    return CalcXPred(a, bUnscaled, bBack, mT, GetP(TriState::No), pProject, miModelNumber, mpXTerms.get());
}

NCDataMatrix<float> NCPredictions::GetCodedXMatrix() const
{
    // Coding starts from original units, so the project is required here even when the X matrix
    // comes from the cache.
    NCDataMatrix<float> X = GetXVariables(true, true, TriState::No);
    CreateCodedMatrix(X, *mpXTerms, ProjectForPipe(ConstProject(), miModelNumber));
    return X;
}
