#include "nc/mat/Derivate.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include <immintrin.h>

#include "nc/mat/kernels/ExactSum.h"
#include "nc/mat/LUDecomposition.h"
#include "nc/util/MissingValue.h"
#include "utl/Precondition.h"

namespace
{
using NCMissing::kMis;
using NCMissing::kMisDouble;
} // namespace

namespace
{
// The coefficient of one fit-matrix row and a window, as the vector dot
// product forms it: float products of the present pairs summed in long double.
float Dot(const float* pFit, const float* pWindow, int n)
{
    long double sum = 0;
    int iPairs = 0;
    for (int k = 0; k < n; ++k) {
        if (pFit[k] == kMis || pWindow[k] == kMis)
            continue;
        const float p = pFit[k] * pWindow[k];
        sum += p;
        ++iPairs;
    }
    return static_cast<float>(iPairs == 0 ? kMisDouble : sum);
}

// ---- window coefficients as exact double sums ------------------------------------
//
// A coefficient of a window without gaps is the long double chain of its L
// float products. Every float product t is a multiple of its unit in the
// last place, which is above |t| 2^-24 (for a normal t); if the products of a
// window are multiples of a common grid u (the smallest of their units) and
// the sum of their magnitudes stays below 2^53 u, every partial sum is exact
// in double as in long double, and the double sum in any order rounds to the
// chain's float. With fMax and fMin the largest and the smallest nonzero
// magnitude of a fit-matrix row and vMax and vMin those of the values under a
// block of windows, L fMax vMax <= 2^28 fMin vMin bounds that (with room for
// the rounding of the products), provided the products are normal and
// finite. Blocks that meet it are summed in vector lanes; the others, and
// every window where the processor has no vector path, keep the chain.

constexpr int kMaxFastRows = 6; // up to quintic
constexpr int kWindowBlock = 32;

struct RowBounds
{
    double fMax = 0.0;
    double fMin = 0.0;
};

// The largest magnitude of v[0 .. count) and the smallest nonzero one (vMin
// FLT_MAX when every value is 0); false when a value is not finite.
[[gnu::target("avx2")]] bool ValueBounds(const float* v, int count, float& rMax, float& rMin)
{
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    const __m256 big = _mm256_set1_ps(FLT_MAX);
    const __m256 zero = _mm256_setzero_ps();
    __m256 hi = zero, lo = big, finite = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
    int k = 0;
    for (; k + 8 <= count; k += 8) {
        const __m256 a = _mm256_and_ps(_mm256_loadu_ps(v + k), absMask);
        finite = _mm256_and_ps(finite, _mm256_cmp_ps(a, big, _CMP_LE_OQ));
        hi = _mm256_max_ps(hi, a);
        lo = _mm256_min_ps(lo, _mm256_blendv_ps(a, big, _mm256_cmp_ps(a, zero, _CMP_EQ_OQ)));
    }
    alignas(32) float h[8], l[8];
    _mm256_store_ps(h, hi);
    _mm256_store_ps(l, lo);
    bool bFinite = _mm256_movemask_ps(finite) == 0xff;
    float vMax = 0.0f, vMin = FLT_MAX;
    for (int i = 0; i < 8; ++i) {
        vMax = std::max(vMax, h[i]);
        vMin = std::min(vMin, l[i]);
    }
    for (; k < count; ++k) {
        const float a = std::fabs(v[k]);
        bFinite = bFinite && a <= FLT_MAX;
        vMax = a > vMax ? a : vMax;
        vMin = a != 0.0f && a < vMin ? a : vMin;
    }
    rMax = vMax;
    rMin = vMin;
    return bFinite;
}

bool BlockIsExact(const RowBounds* bounds, int m, int L, const float* v, int count)
{
    float vMax = 0.0f;
    float vMin = FLT_MAX;
    if (!ValueBounds(v, count, vMax, vMin))
        return false;
    if (vMax == 0.0f)
        return true;
    for (int j = 0; j < m; ++j) {
        if (bounds[j].fMax == 0.0)
            continue;
        const double lo = bounds[j].fMin * static_cast<double>(vMin);
        const double hi = bounds[j].fMax * static_cast<double>(vMax);
        if (!(lo >= 0x1p-120) || !(hi <= 0x1p100) || !(static_cast<double>(L) * hi <= 0x1p28 * lo))
            return false;
    }
    return true;
}

// The derivative of order b at the centre of each window at v + t, t < count,
// into r[t], as DerivativeAt gives it at x = 0 (fact * a_b, or -99 where a
// coefficient is -99), each coefficient a_j the exact sum of
// fl(fit[j][k] * v[t + k]) over k < L (see above).
template <int M>
[[gnu::target("avx2")]] void WindowSumsAvx2(const float* const* fit, int L, const float* v, int count, int b,
                                            float fact, float* r)
{
    const __m128 mis = _mm_set1_ps(kMis);
    const __m128 f = _mm_set1_ps(fact);
    int t = 0;
    for (; t + 8 <= count; t += 8) {
        __m256d lo[M], hi[M];
#pragma GCC unroll 6
        for (int j = 0; j < M; ++j) {
            lo[j] = _mm256_setzero_pd();
            hi[j] = _mm256_setzero_pd();
        }
        for (int k = 0; k < L; ++k) {
            const __m256 x = _mm256_loadu_ps(v + t + k);
#pragma GCC unroll 6
            for (int j = 0; j < M; ++j) {
                const __m256 p = _mm256_mul_ps(x, _mm256_set1_ps(fit[j][k]));
                lo[j] = _mm256_add_pd(lo[j], _mm256_cvtps_pd(_mm256_castps256_ps128(p)));
                hi[j] = _mm256_add_pd(hi[j], _mm256_cvtps_pd(_mm256_extractf128_ps(p, 1)));
            }
        }
        __m128 anyLo = _mm_setzero_ps(), anyHi = _mm_setzero_ps(), cLo = anyLo, cHi = anyHi;
#pragma GCC unroll 6
        for (int j = 0; j < M; ++j) {
            const __m128 a = _mm256_cvtpd_ps(lo[j]);
            const __m128 c = _mm256_cvtpd_ps(hi[j]);
            anyLo = _mm_or_ps(anyLo, _mm_cmpeq_ps(a, mis));
            anyHi = _mm_or_ps(anyHi, _mm_cmpeq_ps(c, mis));
            if (j == b) {
                cLo = a;
                cHi = c;
            }
        }
        _mm_storeu_ps(r + t, _mm_blendv_ps(_mm_mul_ps(f, cLo), mis, anyLo));
        _mm_storeu_ps(r + t + 4, _mm_blendv_ps(_mm_mul_ps(f, cHi), mis, anyHi));
    }
    for (; t < count; ++t) {
        bool bMis = false;
        float ab = 0.0f;
        for (int j = 0; j < M; ++j) {
            double sum = 0.0;
            for (int k = 0; k < L; ++k) {
                const float p = fit[j][k] * v[t + k];
                sum += static_cast<double>(p);
            }
            const float a = static_cast<float>(sum);
            bMis = bMis || a == kMis;
            if (j == b)
                ab = a;
        }
        r[t] = bMis ? kMis : fact * ab;
    }
}

void WindowSums(int m, const float* const* fit, int L, const float* v, int count, int b, float fact, float* r)
{
    switch (m) {
    case 3:
        WindowSumsAvx2<3>(fit, L, v, count, b, fact, r);
        break;
    case 4:
        WindowSumsAvx2<4>(fit, L, v, count, b, fact, r);
        break;
    case 5:
        WindowSumsAvx2<5>(fit, L, v, count, b, fact, r);
        break;
    default:
        WindowSumsAvx2<6>(fit, L, v, count, b, fact, r);
        break;
    }
}

// D(x) of Derivate::D on plain coefficients a_0 .. a_p (a[0] is a_0).
float DerivativeAt(const float* a, int iDegree, int b, int x)
{
    for (int j = 0; j <= iDegree; ++j)
        if (a[j] == kMis)
            return kMis;
    if (x == 0) {
        std::uint64_t fact = 1;
        for (int k = 2; k <= b; ++k)
            fact *= static_cast<std::uint64_t>(k);
        return static_cast<float>(fact) * a[b];
    }
    float fSum = 0.0f;
    for (int j = b; j <= iDegree; ++j) {
        std::uint64_t falling = 1;
        for (int k = 0; k < b; ++k)
            falling *= static_cast<std::uint64_t>(j - k);
        const float fTerm = static_cast<float>(falling) * a[j];
        fSum += static_cast<float>(static_cast<double>(fTerm) * std::pow(static_cast<double>(x), j - b));
    }
    return fSum;
}
} // namespace

template <typename FloatType>
void Derivate<FloatType>::SetUp(PolynomialOrder eOrder, int iLength)
{
    meOrder = eOrder;
    miLength = iLength;
    mFitMatrix = CalcXMatrix(NCDataVector<FloatType>(iLength, static_cast<FloatType>(0)));
}

template <typename FloatType>
NCDataMatrix<FloatType> Derivate<FloatType>::CalcXMatrix(const NCDataVector<FloatType>& window) const
{
    const int p = static_cast<int>(meOrder);
    const int size = window.Size();
    const int n = size - window.GetNumMisVal();
    if (p >= n || p < 0)
        return NCDataMatrix<FloatType>(1, 1, kMis);
    const int m = p + 1;

    // Design matrix X (n by p + 1), in plain double arrays: a value of X'X
    // may well equal -99, which the library's matrices would count as missing.
    std::vector<double> X(static_cast<size_t>(n) * m);
    int r = 0;
    int x = -(size / 2);
    for (int k = 1; k <= size; ++k, ++x) {
        if (window[k] == kMis)
            continue;
        for (int j = 0; j < m; ++j)
            X[static_cast<size_t>(r) * m + j] = std::pow(static_cast<double>(x), j);
        ++r;
    }

    // X'X, 1-based rows for the LU decomposition.
    std::vector<double> storage(static_cast<size_t>(m + 1) * (m + 1), 0.0);
    std::vector<double*> rows(static_cast<size_t>(m) + 1);
    for (int i = 0; i <= m; ++i)
        rows[static_cast<size_t>(i)] = storage.data() + static_cast<size_t>(i) * (m + 1);
    for (int a = 0; a < m; ++a)
        for (int b = 0; b < m; ++b) {
            double s = 0.0;
            for (int i = 0; i < n; ++i)
                s += X[static_cast<size_t>(i) * m + a] * X[static_cast<size_t>(i) * m + b];
            rows[static_cast<size_t>(a) + 1][b + 1] = s;
        }
    std::vector<int> indx(static_cast<size_t>(m) + 1);
    double d = 1.0;
    bool bSingular = false;
    if (!NCDecomposition::NR_ludcmp(rows.data(), m, indx.data(), d, &bSingular) || bSingular)
        return NCDataMatrix<FloatType>(1, 1, kMis);
    std::vector<double> inverse(static_cast<size_t>(m) * m);
    std::vector<double> col(static_cast<size_t>(m) + 1);
    for (int c = 1; c <= m; ++c) {
        std::fill(col.begin(), col.end(), 0.0);
        col[static_cast<size_t>(c)] = 1.0;
        NCDecomposition::NR_lubksb(rows.data(), m, indx.data(), col.data());
        for (int i = 1; i <= m; ++i)
            inverse[static_cast<size_t>(i - 1) * m + (c - 1)] = col[static_cast<size_t>(i)];
    }

    // (X'X)^-1 X', p + 1 rows by n columns.
    NCDataMatrix<FloatType> result(m, n, static_cast<FloatType>(0));
    for (int a = 0; a < m; ++a)
        for (int i = 0; i < n; ++i) {
            double s = 0.0;
            for (int b = 0; b < m; ++b)
                s += inverse[static_cast<size_t>(a) * m + b] * X[static_cast<size_t>(i) * m + b];
            result(a + 1, i + 1, static_cast<FloatType>(s));
        }
    return result;
}

template <typename FloatType>
NCDataVector<FloatType> Derivate<FloatType>::Coefficients(const NCDataVector<FloatType>& window) const
{
    const int m = static_cast<int>(meOrder) + 1;
    if (window.GetNumMisVal() == 0) {
        // The fit matrix of the set-up belongs to windows of its width only.
        DV_PRECONDITION_MSG(mFitMatrix.SizeColumns() == window.Size(), "miNumColumns == Vec.Size()");
        // One coefficient per row of the fit matrix: the 1-by-1 matrix of
        // -99 of a window that cannot be fitted gives [-99].
        const int rows = mFitMatrix.SizeRows();
        NCDataVector<FloatType> a(rows, static_cast<FloatType>(0));
        for (int j = 1; j <= rows; ++j)
            a(j, static_cast<FloatType>(mFitMatrix[j] * window));
        return a;
    }
    NCDataVector<FloatType> v;
    v.Reserve(window.Size() - window.GetNumMisVal());
    for (int k = 1; k <= window.Size(); ++k)
        if (window[k] != kMis)
            v.push_back(window[k]);
    const NCDataMatrix<FloatType> M = CalcXMatrix(window);
    if (M.GetNumMisVal() > 0 || M.SizeColumns() != v.Size() || M.SizeRows() != m)
        return NCDataVector<FloatType>(1, kMis);
    NCDataVector<FloatType> a(m, static_cast<FloatType>(0));
    for (int j = 1; j <= m; ++j)
        a(j, static_cast<FloatType>(M[j] * v));
    return a;
}

template <typename FloatType>
FloatType Derivate<FloatType>::D(const NCDataVector<FloatType>& a, int iDegree, int b, int x)
{
    if (a.GetNumMisVal() > 0 || a.Size() < iDegree + 1)
        return kMis;
    return DerivativeAt(a.GetBuffer() + 1, iDegree, b, x);
}

template <typename FloatType>
NCDataVector<FloatType> Derivate<FloatType>::DoDerivate(const NCDataVector<FloatType>& values, int b, float fDistance,
                                                        bool bIncludeEdges) const
{
    const int N = values.Size();
    const int L = miLength;
    const int p = static_cast<int>(meOrder);
    const int m = p + 1;
    const int S = N - L + 1;
    if (S < 1 || L < 1)
        return NCDataVector<FloatType>(N, kMis);
    if (p < b)
        return NCDataVector<FloatType>(N, static_cast<FloatType>(0));
    const int h = L / 2;
    const float* v = values.GetBuffer() + 1; // v[0] is the first value
    // Missing values before each position, to tell windows with gaps.
    const bool bAnyMissing = values.GetNumMisVal() > 0;
    std::vector<int> missingBefore;
    if (bAnyMissing) {
        missingBefore.assign(static_cast<size_t>(N) + 1, 0);
        for (int i = 0; i < N; ++i)
            missingBefore[static_cast<size_t>(i) + 1] = missingBefore[static_cast<size_t>(i)] + (v[i] == kMis ? 1 : 0);
    }
    const bool bFit = mFitMatrix.GetNumMisVal() == 0 && mFitMatrix.SizeRows() == m && mFitMatrix.SizeColumns() == L;
    auto hasGaps = [&](int s) {
        return bAnyMissing && missingBefore[static_cast<size_t>(s - 1 + L)] > missingBefore[static_cast<size_t>(s - 1)];
    };

    NCDataVector<FloatType> out(N, kMis);
    float* r = out.GetBuffer() + 1; // r[0] is the first result

    // The centre values of the windows without gaps, block by block, where
    // their coefficients' exact double sums are the chain's; the windows left
    // (in chain, descending) are formed one by one below. The first and the
    // last window, which give the edges as well, keep the chain.
    std::vector<int> chain;
    if (bFit && m >= 3 && m <= kMaxFastRows && S > 2 && NCExactSum::ActivePath() != NCExactSum::Path::Baseline) {
        const float* fit[kMaxFastRows];
        RowBounds bounds[kMaxFastRows];
        for (int j = 0; j < m; ++j) {
            fit[j] = mFitMatrix[j + 1].GetBuffer() + 1;
            float fMax = 0.0f, fMin = FLT_MAX;
            for (int k = 0; k < L; ++k) {
                const float f = std::fabs(fit[j][k]);
                fMax = std::max(fMax, f);
                if (f != 0.0f)
                    fMin = std::min(fMin, f);
            }
            bounds[j].fMax = fMax;
            bounds[j].fMin = fMin;
        }
        std::uint64_t factorial = 1;
        for (int k = 2; k <= b; ++k)
            factorial *= static_cast<std::uint64_t>(k);
        const float fact = static_cast<float>(factorial);
        chain.push_back(1);
        int s = 2;
        while (s < S) {
            if (hasGaps(s)) {
                chain.push_back(s++);
                continue;
            }
            int e = std::min(s + kWindowBlock - 1, S - 1);
            if (bAnyMissing)
                for (int k = s + 1; k <= e; ++k)
                    if (hasGaps(k)) {
                        e = k - 1;
                        break;
                    }
            const int count = e - s + 1;
            if (BlockIsExact(bounds, m, L, v + (s - 1), count + L - 1))
                WindowSums(m, fit, L, v + (s - 1), count, b, fact, r + (s + h - 1));
            else
                for (int k = s; k <= e; ++k)
                    chain.push_back(k);
            s = e + 1;
        }
        chain.push_back(S);
        std::reverse(chain.begin(), chain.end());
    } else {
        chain.resize(static_cast<size_t>(S));
        for (int s = S; s >= 1; --s)
            chain[static_cast<size_t>(S - s)] = s;
    }

    std::vector<float> a(static_cast<size_t>(m));
    NCDataVector<FloatType> window(L, static_cast<FloatType>(0));
    for (const int s : chain) {
        const float* w = v + (s - 1);
        const bool bGaps = hasGaps(s);
        if (!bGaps && bFit) {
            for (int j = 0; j < m; ++j)
                a[static_cast<size_t>(j)] = Dot(mFitMatrix[j + 1].GetBuffer() + 1, w, L);
        } else {
            // A window with gaps, or a fit matrix that is not the full one of
            // the set-up (its width checked in Coefficients).
            window.SetRange(1, values, s, L);
            const NCDataVector<FloatType> c = Coefficients(window);
            for (int j = 0; j < m; ++j)
                a[static_cast<size_t>(j)] = c.Size() == m ? c[j + 1] : kMis;
        }
        if (bIncludeEdges && L > 1) {
            if (s == S)
                for (int n = h; n >= 1; --n)
                    r[static_cast<size_t>(N - n)] = DerivativeAt(a.data(), p, b, h - n + 1);
            if (s == 1)
                for (int n = h; n >= 1; --n)
                    r[static_cast<size_t>(n - 1)] = DerivativeAt(a.data(), p, b, n - h - 1);
        }
        r[static_cast<size_t>(s + h - 1)] = DerivativeAt(a.data(), p, b, 0);
    }
    if (fDistance != 1.0f) {
        const float f = static_cast<float>(1.0 / std::pow(static_cast<double>(fDistance), b));
        for (int i = 0; i < N; ++i)
            if (r[i] != kMis)
                r[i] = f == kMis ? kMis : r[i] * f;
    }
    out.RecountMisVal();
    return out;
}

template <typename FloatType>
FloatType Derivate<FloatType>::GetOptima(const NCDataVector<FloatType>& rInData, float fStep, bool, bool,
                                         FloatType& rValue) const
{
    // The fit comes first (it checks the fit matrix's width against a window
    // without gaps); the degree and the length after it.
    const NCDataVector<FloatType> a = Coefficients(rInData);
    DV_PRECONDITION(meOrder == Quadratic);
    DV_PRECONDITION_MSG(miLength == rInData.Size(), "miLength == rInData.size()");
    rValue = kMis;
    if (a.GetNumMisVal() > 0 || !(a[3] > 0))
        return kMis;
    const float o = -a[2] / (2.0f * a[3]);
    const int half = miLength / 2;
    if (!(std::fabs(o) <= static_cast<float>(half)))
        return kMis;
    const int t = static_cast<int>(o);
    if (t == 0) {
        rValue = a[1];
    } else {
        float fSum = 0.0f;
        for (int j = 0; j <= static_cast<int>(meOrder); ++j)
            fSum += static_cast<float>(std::pow(static_cast<double>(t), j) * a[j + 1]);
        rValue = fSum;
    }
    return (static_cast<float>(half) + 1.0f + o) * fStep;
}

template class Derivate<float>;
