// Contribution weights: the model parameter of a type for one component,
// normalised to a sum of squares equal to its full length, divided by each
// term's standard deviation in the model data.
#include <algorithm>
#include <cmath>
#include <immintrin.h>
#include <string>

#include "nc/model/Contributions.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"

namespace Contributions::Detail
{
namespace
{
using NCMissing::kMis;

const char* Name(WeightTypeE::WeightType e)
{
    return WeightTypeE::GetWeightName(e);
}

// A value that is not finite carries no weight.
float Finite(float x)
{
    return std::isfinite(x) ? x : 0.0f;
}

// In place: every present value that is not finite becomes 0.
void FinitePresent(FloatVector& v)
{
    RewriteValues(v, [](float x, int) {
        const bool bPresent = !IsMissingBits(x);
        const bool bNotFinite = !IsFiniteBits(x);
        return Choose(bPresent & bNotFinite, 0.0f, x);
    });
}

// In place: |x| for each present value (the sign bit cleared, as fabs).
void AbsPresent(FloatVector& v)
{
    RewriteValues(
        v, [](float x, int) { return Choose(IsMissingBits(x), x, std::bit_cast<float>(FloatBits(x) & 0x7fffffffu)); });
}

FloatVector Ones(int n)
{
    return FloatVector(n, 1.0f);
}

// In place: the present values scaled so that their squares sum to the full
// length; all missing when they are all zero or missing.
void NormaliseWeightVector(FloatVector& v)
{
    const int n = v.Size();
    if (n == 0)
        return;
    long double S = 0;
    for (int k = 1; k <= n; ++k)
        if (v[k] != kMis) {
            const float sq = v[k] * v[k];
            S += sq;
        }
    if (S != 0 && std::isfinite(static_cast<double>(S))) {
        const double f = std::sqrt(static_cast<double>(n) / static_cast<double>(S));
        RewriteValues(v, [f](float x, int) {
            const float y = static_cast<float>(x * f);
            return Choose(IsMissingBits(x), x, y);
        });
    } else {
        v = FloatVector(n, kMis);
    }
}

FloatVector Row(const FloatMatrix& M, int a, const char* szWhat)
{
    if (a < 1 || a > M.SizeRows())
        throw NCError(ExceptionMessage("The model has no {1} for component {2}.") % szWhat % std::to_string(a));
    FloatVector v = M[a];
    FinitePresent(v);
    return v;
}

// w / s by element; a missing operand gives missing. A quotient that is not
// finite (zero scale) is 0.
void DivideByScale(FloatVector& w, const FloatVector& s)
{
    if (w.Size() != s.Size())
        throw NCError(ExceptionMessage("The contribution weight and the scale differ in length."));
    const float* pScale = s.GetBuffer();
    // Every lane divides; a missing operand then gives missing.
    RewriteValues(w, [pScale](float x, int k) {
        const float s = pScale[k];
        const float q = x / s;
        return Choose(AnyMissingBits(x, s), kMis, Choose(IsFiniteBits(q), q, 0.0f));
    });
}

void CheckComponent(const DataSource& rSource, WeightTypeE::WeightType eType, int a)
{
    if (a == 0)
        throw NCError(ExceptionMessage("Weight type {1} is not available for component 0.") % Name(eType));
    if (rSource.GetT().SizeRows() == 0)
        throw NCError(ExceptionMessage(
            "The contribution weight can not be calculated because the model doesn't have any components."));
}
} // namespace

const FloatMatrix& DataSource::GetModelXMatrix() const
{
    mModelXRead = GetModelXResiduals(0);
    return mModelXRead;
}

const FloatVector& DataSource::GetScale() const
{
    mScaleRead = GetScaleVector(*this);
    return mScaleRead;
}

const DataSource::Segments& DataSource::GetModelSegments() const
{
    mSegmentsRead = FindSegments(*this, GetModelObservationInfoVector());
    return mSegmentsRead;
}

FloatVector GetScaleVector(const DataSource& rSource)
{
    const FloatMatrix& R = rSource.GetModelXMatrix();
    FloatVector s = rSource.GetModelSSVarX(0);
    const int N = rSource.SizeModelObservations();
    const int K = std::min(R.SizeColumns(), s.Size());
    if (K < 1)
        return s;
    // The sum of squares over the present values less one (at least one) of
    // each of the first K terms, a term without a present value included;
    // the terms after them as read.
    const int* pMissing = R.GetColumnMisVal().GetBuffer();
    RewriteValues(s, [pMissing, N, K](float ss, int k) {
        const int d = N - 1 - pMissing[std::min(k, K)];
        const float f = ss / static_cast<float>(d < 1 ? 1 : d);
        // A sum of squares is never negative; rounding may leave -0.
        const float v = Choose(IsBelowZeroBits(f), 0.0f, f);
        const bool bMissing = IsMissingBits(ss);
        return Choose((k > K) | bMissing, ss, v);
    });
    SqrtPresent(s.GetBuffer() + 1, K);
    return s;
}

void SqrtPresent(float* p, int n)
{
    const __m128i missing = _mm_set1_epi32(static_cast<int>(FloatBits(kMis)));
    int k = 0;
    for (; k + 4 <= n; k += 4) {
        const __m128 x = _mm_loadu_ps(p + k);
        const __m128 m = _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_castps_si128(x), missing));
        _mm_storeu_ps(p + k, _mm_or_ps(_mm_and_ps(m, x), _mm_andnot_ps(m, _mm_sqrt_ps(x))));
    }
    for (; k < n; ++k)
        if (!IsMissingBits(p[k]))
            p[k] = _mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(p[k])));
}

FloatVector GetYScaleVector(const DataSource& rSource, const PredictiveSource& rPredictive)
{
    FloatVector s = rPredictive.GetModelSSVarY(0);
    const int N = rSource.SizeModelObservations();
    const double f = N - 1 < 1 ? 1.0 : 1.0 / static_cast<double>(N - 1);
    for (int m = 1; m <= s.Size(); ++m)
        if (s[m] != kMis) {
            const double v = s[m] * f;
            s(m, static_cast<float>(std::sqrt(v < 0 ? 0.0 : v)));
        }
    return s;
}

FloatVector GetWeightVector(const DataSource& rSource, WeightTypeE::WeightType eType, int a)
{
    const int K = rSource.SizeXTerms();
    switch (eType) {
    case WeightTypeE::Raw:
        return Ones(K);
    case WeightTypeE::Normalized: {
        FloatVector w = Ones(K);
        DivideByScale(w, rSource.GetScale());
        return w;
    }
    case WeightTypeE::P:
    case WeightTypeE::Po:
    case WeightTypeE::RXCum: {
        CheckComponent(rSource, eType, a);
        FloatVector w;
        if (eType == WeightTypeE::RXCum) {
            w = FloatVector(K, kMis);
            for (int k = 1; k <= K; ++k) {
                const float r2 = rSource.GetR2VXCum(a, k);
                // R2 of a term may fall a little below 0 by rounding: no weight.
                if (r2 != kMis)
                    w(k, r2 > 0.0f ? Finite(std::sqrt(r2)) : 0.0f);
            }
            NormaliseWeightVector(w);
        } else {
            w = eType == WeightTypeE::P ? Row(rSource.GetP(), a, "loadings")
                                        : Row(rSource.GetPo(), a, "orthogonal loadings");
            NormaliseWeightVector(w);
            AbsPresent(w);
        }
        DivideByScale(w, rSource.GetScale());
        return w;
    }
    default:
        throw NCError(ExceptionMessage("{1} can not be used as a contribution weight for non-predictive models.") %
                      Name(eType));
    }
}

FloatVector GetWeightVector(const DataSource& rSource, const PredictiveSource* pPredictive,
                            WeightTypeE::WeightType eType, int a, int yIndex)
{
    if (!WeightTypeE::NeedsPredictive(eType))
        return GetWeightVector(rSource, eType, a);
    if (!pPredictive)
        throw NCError(ExceptionMessage("{1} can not be used as a contribution weight for non-predictive models.") %
                      Name(eType));
    CheckComponent(rSource, eType, a);
    const int K = rSource.SizeXTerms();
    FloatVector w;
    switch (eType) {
    case WeightTypeE::WStar:
        w = Row(pPredictive->GetWStar(), a, "weights w*");
        NormaliseWeightVector(w);
        AbsPresent(w);
        break;
    case WeightTypeE::CoeffCS:
    case WeightTypeE::CoeffCSRaw: {
        const FloatMatrix B = pPredictive->GetRegressionCoefficients(a);
        if (yIndex < 1 || yIndex > B.SizeColumns())
            throw NCError(ExceptionMessage("Y-variable index {1} out of range for the coefficient weight.") %
                          std::to_string(yIndex));
        // A leading constant row, when the matrix has one, is skipped.
        const int iFirst = B.SizeRows() == K + 1 ? 2 : 1;
        if (B.SizeRows() < K)
            throw NCError(ExceptionMessage("The model has no coefficients for component {1}.") % std::to_string(a));
        w = FloatVector(K, kMis);
        for (int k = 1; k <= K; ++k) {
            const float b = B[k + iFirst - 1][yIndex];
            if (b != kMis)
                w(k, Finite(b));
        }
        NormaliseWeightVector(w);
        if (eType == WeightTypeE::CoeffCS)
            AbsPresent(w);
        break;
    }
    case WeightTypeE::VIP: {
        w = pPredictive->GetVIP(a);
        FinitePresent(w);
        NormaliseWeightVector(w);
        break;
    }
    case WeightTypeE::RYCum: {
        const int M = pPredictive->SizeYTerms();
        w = FloatVector(M, kMis);
        for (int m = 1; m <= M; ++m) {
            const float r2 = pPredictive->GetModelR2VYCum(a, m);
            if (r2 != kMis)
                w(m, r2 > 0.0f ? Finite(std::sqrt(r2)) : 0.0f);
        }
        NormaliseWeightVector(w);
        DivideByScale(w, GetYScaleVector(rSource, *pPredictive));
        return w;
    }
    default:
        break;
    }
    DivideByScale(w, rSource.GetScale());
    return w;
}
} // namespace Contributions::Detail
