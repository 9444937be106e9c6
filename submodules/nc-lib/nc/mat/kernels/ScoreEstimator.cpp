#include "nc/mat/kernels/ScoreEstimator.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <type_traits>
#include <vector>

#include <immintrin.h>

#include "nc/mat/kernels/ExactSum.h"
#include "nc/mat/MatNumericsDetail.h"
#include "nc/mat/pls.h"
#include "nc/util/MissingValue.h"
#include "utl/Exception.h"
#include "utl/Precondition.h"
#include "utl/ThreadKept.h"

namespace
{
using NCMatDetail::StoreSum;

using NCMissing::kMis;
using NCMissing::kMisDouble;

// Working storage of the flat regression, one per thread, kept between
// observations.
struct FlatWork
{
    std::vector<float> E;         // X residuals, K x A column by column
    std::vector<float> ft;        // -t (K)
    std::vector<float> f;         // Y residuals (K), -99 where missing
    std::vector<float> t;         // scores (K)
    std::vector<float> w, p;      // weights and loadings (A)
    std::vector<float> W, P, C;   // kept components
    std::vector<float> Wstar;     // their weights for X itself (components x A)
    std::vector<float> q;         // products of a block of rows (A x kBlockRows)
    std::vector<long double> acc; // column sums (A + 1)
    // For the exact fast sums: where y is present (~0u) or missing (0, K),
    // and the rows of a sum (A + 1).
    std::vector<unsigned> use;
    std::vector<const float*> rows;
};

// Kept past the thread's destructors: a prediction may run while the
// process exits.
FlatWork& ThreadWork()
{
    static ThreadKept<FlatWork> sWork;
    return sWork.Get();
}

// A divisor that gives a coefficient in the column step.
inline bool UsableScoreDivisor(long double div)
{
    return std::fabs(static_cast<double>(div)) > 1e-30;
}

// A computed value that comes out as -99 is stored as this, so that it
// does not read as missing.
const float kScoreNotMissing = NCMatDetail::NotMissing(kMis);

// The rows of the K x A block (held column by column) whose float products
// are formed together, a column at a time in vector registers, before the
// long double chains add them: the chains then only load.
constexpr int kBlockRows = 16;

// q[j * kBlockRows + b] = the float product w[j] E[j][i0 + b], or the square
// E[j][i0 + b]^2 without w, for the n <= kBlockRows rows from i0 and the A
// columns.
template <bool bSquares>
void BlockTerms(const float* E, int K, int A, int i0, int n, const float* w, float* q)
{
    for (int j = 0; j < A; ++j) {
        const float* e = E + static_cast<size_t>(j) * K + i0;
        float* qj = q + static_cast<size_t>(j) * kBlockRows;
        if constexpr (bSquares) {
#pragma omp simd
            for (int b = 0; b < n; ++b)
                qj[b] = e[b] * e[b];
        } else {
            const float wj = w[j];
#pragma omp simd
            for (int b = 0; b < n; ++b)
                qj[b] = wj * e[b];
        }
    }
}

// Each of the n rows' long double chain of its A terms from BlockTerms, in
// column order, four rows' chains side by side; fn(b, sum) receives row b's
// sum in row order.
template <typename Fn>
inline void BlockRowSums(const float* q, int A, int n, Fn&& fn)
{
    int b = 0;
    for (; b + 4 <= n; b += 4) {
        long double r0 = 0, r1 = 0, r2 = 0, r3 = 0;
        for (int j = 0; j < A; ++j) {
            const float* qj = q + static_cast<size_t>(j) * kBlockRows + b;
            r0 += qj[0];
            r1 += qj[1];
            r2 += qj[2];
            r3 += qj[3];
        }
        fn(b, r0);
        fn(b + 1, r1);
        fn(b + 2, r2);
        fn(b + 3, r3);
    }
    for (; b < n; ++b) {
        long double row = 0;
        for (int j = 0; j < A; ++j)
            row += q[static_cast<size_t>(j) * kBlockRows + b];
        fn(b, row);
    }
}

// Sum of squares of a K x A block held column by column: one chain per row,
// in column order; the rows' sums added in row order. q holds A x
// kBlockRows floats.
long double BlockSS(const float* E, int K, int A, float* q)
{
    long double total = 0;
    for (int i0 = 0; i0 < K; i0 += kBlockRows) {
        const int n = std::min(kBlockRows, K - i0);
        BlockTerms<true>(E, K, A, i0, n, nullptr, q);
        BlockRowSums(q, A, n, [&](int, long double row) { total += row; });
    }
    return total;
}

// The deflated block's sum of squares (BlockSS) as the regression uses it:
// only in comparisons (the correlation measure and the stop on the
// residual's size). The deflation adds the same float squares in double, in
// any order, which lies within n 2^-53 of their sum, relative, as does the
// chain within n 2^-64; [lo, hi] widens that eightfold. A comparison that
// comes out the same at both ends is the chain's; else the chain is formed
// (Exact) and the comparison made on it. lo == hi is the chain itself.
struct BlockSSRange
{
    long double lo = 0, hi = 0;

    static BlockSSRange Exact(long double ss) { return {ss, ss}; }
    bool IsExact() const { return lo == hi; }
};

// The range about the double sum d of n float squares, or none (false)
// where d is not a positive finite number.
bool RangeOfSquares(double d, long long n, BlockSSRange& range)
{
    if (!(d > 0) || !std::isfinite(d))
        return false;
    const long double m = std::ldexp(static_cast<long double>(n), -50);
    range = {static_cast<long double>(d) * (1 - m), static_cast<long double>(d) * (1 + m)};
    return true;
}

// Which sums a pass over the columns forms beside the column sums.
enum class Extras
{
    None,
    // Weights pass (v = y): extra[0] = y's sum of squares over the rows
    // where it is present.
    Weights,
    // Loadings pass (v = t): extra[0] = t's sum of squares, extra[1] and
    // extra[2] = the sums of t y and of t t over the rows where y is present.
    Loadings,
};

// out[l] = sum over the rows i = 0..K-1 of the float products
// E[i][j0 + l] * v[i] (+0 where y = f[i] is missing, when bMask), for
// l < N, with the extra sums of X: each one long double chain in row
// order, the chains formed side by side in registers. Adding +0 to a long
// double sum that starts at +0 leaves it exactly as skipping the term would
// (such a sum is never -0), so the masked terms stand for skipped ones.
template <int N, bool bMask, Extras X>
void ColumnSums(const float* E, int K, int j0, const float* v, const float* f, long double* out, long double* extra)
{
    long double s[N] = {};
    long double e0 = 0, e1 = 0, e2 = 0;
    const float* e = E + static_cast<size_t>(j0) * K;
    for (int i = 0; i < K; ++i) {
        const float vi = v[i];
        const unsigned present = f[i] == kMis ? 0u : ~0u;
        const unsigned mask = bMask ? present : ~0u;
#pragma GCC unroll 4
        for (int l = 0; l < N; ++l) {
            const float prod = e[static_cast<size_t>(l) * K + i] * vi;
            s[l] += std::bit_cast<float>(std::bit_cast<unsigned>(prod) & mask);
        }
        if constexpr (X == Extras::Weights) {
            const float sq = vi * vi;
            e0 += std::bit_cast<float>(std::bit_cast<unsigned>(sq) & present);
        } else if constexpr (X == Extras::Loadings) {
            const float sq = vi * vi;
            const float prod = vi * f[i];
            e0 += sq;
            e1 += std::bit_cast<float>(std::bit_cast<unsigned>(prod) & present);
            e2 += std::bit_cast<float>(std::bit_cast<unsigned>(sq) & present);
        }
    }
#pragma GCC unroll 4
    for (int l = 0; l < N; ++l)
        out[l] = s[l];
    if constexpr (X != Extras::None) {
        extra[0] = e0;
        extra[1] = e1;
        extra[2] = e2;
    }
}

// The same for all A columns, four at a time; the first group also forms
// the extra sums.
template <bool bMask, Extras X>
void AllColumnSums(const float* E, int K, int A, const float* v, const float* f, long double* out, long double* extra)
{
    auto group = [&](int j, int n, auto extras) {
        constexpr Extras Y = decltype(extras)::value;
        switch (n) {
        case 4:
            ColumnSums<4, bMask, Y>(E, K, j, v, f, out + j, extra);
            break;
        case 3:
            ColumnSums<3, bMask, Y>(E, K, j, v, f, out + j, extra);
            break;
        case 2:
            ColumnSums<2, bMask, Y>(E, K, j, v, f, out + j, extra);
            break;
        default:
            ColumnSums<1, bMask, Y>(E, K, j, v, f, out + j, extra);
            break;
        }
    };
    group(0, std::min(4, A), std::integral_constant<Extras, X>());
    for (int j = 4; j < A; j += 4)
        group(j, std::min(4, A - j), std::integral_constant<Extras, Extras::None>());
}

// The correlation measure of a component fails when it is not a normal
// number or lies below 1e-6 / sqrt(A). Between two measures that both pass,
// or both fail as finite numbers, every measure does the same: the measure
// falls as the block's sum of squares grows.
enum class CorrelationClass
{
    Passes,
    FailsFinite, // below the bound (zero and subnormal numbers too)
    Other,       // infinite or not a number: fails
};

CorrelationClass ClassOfCorrelation(long double r, int A)
{
    const double d = static_cast<double>(r);
    if (!std::isfinite(d))
        return CorrelationClass::Other;
    return !std::isnormal(d) || d < 1e-6 / std::sqrt(static_cast<double>(A)) ? CorrelationClass::FailsFinite
                                                                             : CorrelationClass::Passes;
}

// The working storage of the flat regression of one observation, no
// component kept yet: E and f receive X and y once they are deflated (the
// first component reads the loadings and the observation where they are).
FlatWork& StartFlatWork(int K, int A)
{
    FlatWork& work = ThreadWork();
    work.E.resize(static_cast<size_t>(K) * A);
    work.f.resize(static_cast<size_t>(K));
    work.t.resize(static_cast<size_t>(K));
    work.ft.resize(static_cast<size_t>(K));
    work.w.resize(static_cast<size_t>(A));
    work.p.resize(static_cast<size_t>(A));
    work.acc.resize(static_cast<size_t>(A) + 1);
    work.q.resize(static_cast<size_t>(A) * kBlockRows);
    work.rows.resize(static_cast<size_t>(A) + 1);
    work.W.clear();
    work.P.clear();
    work.C.clear();
    return work;
}

// How a component's weights step ends.
enum class WeightsStep
{
    Failed, // the general calculation takes the observation
    NoMore, // the component fails its correlation measure: no further one
    Normalised,
};

// Weights: X on y over the rows where y is present; the divisor is y's sum
// of squares over those rows (the same for every column), returned in yy.
// A w of nonzero length is then scaled to unit length. SSX is the block's
// sum of squares, made exact by exact() where its range does not decide the
// correlation measure.
template <typename MakeExact>
WeightsStep FlatWeights(const float* E, int K, int A, const float* f, BlockSSRange& SSX, MakeExact&& exact,
                        long double* acc, float* w, long double& yy, FlatWork* pFast)
{
    if (pFast != nullptr) {
        // The same chains, each of them the exact fast sum: the columns of
        // X and y itself on y, the rows where y is missing masked.
        const float** rows = pFast->rows.data();
        for (int j = 0; j < A; ++j)
            rows[j] = E + static_cast<size_t>(j) * K;
        rows[A] = f;
        NCExactSum::RowSums(rows, f, pFast->use.data(), A + 1, K, acc);
        yy = acc[A];
    } else {
        long double extra[3];
        AllColumnSums<true, Extras::Weights>(E, K, A, f, f, acc, extra);
        yy = extra[0];
    }
    // (The stabilised divisor, at least a third of y's sum of squares,
    // is y's sum of squares itself: X has no missing value.)
    if (!UsableScoreDivisor(yy))
        return WeightsStep::Failed;
    for (int j = 0; j < A; ++j)
        w[j] = StoreSum<float>(acc[j] / yy);
    long double ww = 0;
    for (int j = 0; j < A; ++j) {
        const float sq = w[j] * w[j];
        ww += sq;
    }
    const auto correlation = [&](long double ss) { return std::sqrt(ww) * std::sqrt(yy) / std::sqrt(ss); };
    CorrelationClass measure = ClassOfCorrelation(correlation(SSX.lo), A);
    if (!SSX.IsExact() &&
        (SSX.lo <= 0 || measure == CorrelationClass::Other || measure != ClassOfCorrelation(correlation(SSX.hi), A))) {
        exact();
        measure = ClassOfCorrelation(correlation(SSX.lo), A);
    }
    if (measure != CorrelationClass::Passes)
        return WeightsStep::NoMore;
    const long double norm = std::sqrt(static_cast<double>(ww));
    if (norm != 0)
        for (int j = 0; j < A; ++j) {
            w[j] = static_cast<float>(w[j] / norm);
            if (w[j] == kMis)
                return WeightsStep::Failed;
        }
    return WeightsStep::Normalised;
}

// Scores: each row of X on w, a block of rows' products formed first (q, A x
// kBlockRows floats), four rows' chains side by side. The divisor
// is w's sum of squares (X has no missing value), about 1 after the
// normalisation, so neither the floor for tiny sums nor the stabilisation
// to a third of it changes it; anything else returns false (the general
// calculation).
bool FlatScores(const float* E, int K, int A, const float* w, float* t, float* q)
{
    long double all = 0;
    for (int j = 0; j < A; ++j) {
        const float sq = w[j] * w[j];
        all += sq;
    }
    if (!(all >= 0.5L))
        return false;
    for (int i0 = 0; i0 < K; i0 += kBlockRows) {
        const int n = std::min(kBlockRows, K - i0);
        BlockTerms<false>(E, K, A, i0, n, w, q);
        BlockRowSums(q, A, n, [&](int b, long double s) { t[i0 + b] = StoreSum<float>(s / all); });
    }
    return true;
}

// Y weight c: y on t over the rows where y is present, the divisor at least
// a third of t's whole sum of squares; loadings p: X on t. Returns false
// where a divisor gives no coefficient.
bool FlatYWeightAndLoadings(const float* E, int K, int A, const float* t, const float* f, long double* acc, float* p,
                            float& c, FlatWork* pFast)
{
    long double extra[3];
    if (pFast != nullptr) {
        // The same chains as exact fast sums: the columns of X and t on t,
        // then y and t on t over the rows where y is present.
        const float** rows = pFast->rows.data();
        for (int j = 0; j < A; ++j)
            rows[j] = E + static_cast<size_t>(j) * K;
        rows[A] = t;
        NCExactSum::RowSums(rows, t, nullptr, A + 1, K, acc);
        extra[0] = acc[A];
        const float* yt[2] = {f, t};
        NCExactSum::RowSums(yt, t, pFast->use.data(), 2, K, extra + 1);
    } else {
        AllColumnSums<false, Extras::Loadings>(E, K, A, t, f, acc, extra);
    }
    const long double tt = extra[0], num = extra[1], den = extra[2];
    long double div = den;
    const long double tt3 = tt / 3;
    if (tt3 > div)
        div = tt3;
    if (!UsableScoreDivisor(div) || !UsableScoreDivisor(tt))
        return false;
    c = StoreSum<float>(num / div);
    for (int j = 0; j < A; ++j)
        p[j] = StoreSum<float>(acc[j] / tt);
    return true;
}

// Deflation of X (E) by t p' and of y (f) by t c (y stays missing where it
// is), written to dE and df (which may be E and f); ft receives -t. Returns
// the sum in double of the deflated block's float squares (in any order:
// BlockSSRange).
double DeflateFlat(const float* E, float* dE, int K, int A, const float* t, const float* p, float c, float* ft,
                   const float* f, float* df)
{
#pragma omp simd
    for (int i = 0; i < K; ++i)
        ft[i] = t[i] * -1.0f;
    // Four double sums side by side, so that their additions overlap.
    __m128d s0 = _mm_setzero_pd(), s1 = s0, s2 = s0, s3 = s0;
    const __m128 mis = _mm_set1_ps(kMis), notMis = _mm_set1_ps(kScoreNotMissing);
    double ss = 0;
    for (int j = 0; j < A; ++j) {
        const float pj = p[j];
        const __m128 vp = _mm_set1_ps(pj);
        const float* e = E + static_cast<size_t>(j) * K;
        float* de = dE + static_cast<size_t>(j) * K;
        int i = 0;
        // Four values deflated, stored and their squares added to lo, hi.
        const auto four = [&](int at, __m128d& lo, __m128d& hi) {
            const __m128 v = _mm_add_ps(_mm_loadu_ps(e + at), _mm_mul_ps(vp, _mm_loadu_ps(ft + at)));
            const __m128 m = _mm_cmpeq_ps(v, mis);
            const __m128 kept = _mm_or_ps(_mm_and_ps(m, notMis), _mm_andnot_ps(m, v));
            _mm_storeu_ps(de + at, kept);
            const __m128 sq = _mm_mul_ps(kept, kept);
            lo = _mm_add_pd(lo, _mm_cvtps_pd(sq));
            hi = _mm_add_pd(hi, _mm_cvtps_pd(_mm_movehl_ps(sq, sq)));
        };
        for (; i + 8 <= K; i += 8) {
            four(i, s0, s1);
            four(i + 4, s2, s3);
        }
        for (; i < K; ++i) {
            const float prod = pj * ft[i];
            const float v = e[i] + prod;
            const float kept = v == kMis ? kScoreNotMissing : v;
            de[i] = kept;
            const float sq = kept * kept;
            ss += static_cast<double>(sq);
        }
    }
    const __m128d all = _mm_add_pd(_mm_add_pd(s0, s1), _mm_add_pd(s2, s3));
    ss += _mm_cvtsd_f64(all) + _mm_cvtsd_f64(_mm_unpackhi_pd(all, all));
#pragma omp simd
    for (int i = 0; i < K; ++i) {
        const float prod = c * ft[i];
        const float v = f[i] + prod;
        const float kept = v == kMis ? kScoreNotMissing : v;
        df[i] = f[i] == kMis ? kMis : kept;
    }
    return ss;
}

// The regression coefficients b (A) of the n kept components, W*' c, as
// NCPLS::GetRegressionCoefficients forms them from the matrices (the same
// operations in the same order), where no element of W* comes out missing;
// else false (the matrices then take the missing values). W* is W with the
// earlier components taken out of each row: row a less (p_e' w_a) W*_e for
// e = 1 .. a - 1, each in long double stored as float; b_k the double sum of
// the float products W*_ak c_a in component order.
bool FlatCoefficients(FlatWork& work, int n, int A, float* b)
{
    std::vector<float>& Wstar = work.Wstar;
    Wstar.assign(work.W.begin(), work.W.begin() + static_cast<std::ptrdiff_t>(n) * A);
    for (int a = 1; a < n; ++a) {
        const float* wa = work.W.data() + static_cast<size_t>(a) * A;
        float* row = Wstar.data() + static_cast<size_t>(a) * A;
        for (int e = 0; e < a; ++e) {
            const float* pe = work.P.data() + static_cast<size_t>(e) * A;
            long double d = 0;
            for (int j = 0; j < A; ++j) {
                const float prod = pe[j] * wa[j];
                d += prod;
            }
            const float* v = Wstar.data() + static_cast<size_t>(e) * A;
            for (int j = 0; j < A; ++j) {
                if (row[j] == kMis)
                    continue;
                row[j] = v[j] == kMis ? kMis : static_cast<float>(row[j] - d * v[j]);
            }
        }
    }
    if (std::find(Wstar.begin(), Wstar.end(), kMis) != Wstar.end())
        return false;
    for (int k = 0; k < A; ++k) {
        double sum = 0;
        for (int a = 0; a < n; ++a) {
            const float prod =
                Wstar[static_cast<size_t>(a) * A + static_cast<size_t>(k)] * work.C[static_cast<size_t>(a)];
            sum += prod;
        }
        b[k] = StoreSum<float>(sum);
    }
    return true;
}

// The scores from the kept components: the regression coefficients of the
// one-response PLS model, or 0 for every score where none is kept or all
// come out missing.
void StoreFlatCoefficients(FlatWork& work, int nComponents, int A, NCDataVector<float>& rT)
{
    if (nComponents == 0) {
        for (int k = 1; k <= A; ++k)
            rT(k, 0.0f);
        return;
    }
    float* b = work.w.data();
    if (FlatCoefficients(work, nComponents, A, b)) {
        const bool bAllMissing = std::all_of(b, b + A, [](float x) { return x == kMis; });
        for (int k = 1; k <= A; ++k)
            rT(k, bAllMissing ? 0.0f : b[k - 1]);
        return;
    }
    NCDataMatrix<float> W(nComponents, A, 0.0f), P(nComponents, A, 0.0f), C(nComponents, 1, 0.0f);
    for (int a = 1; a <= nComponents; ++a) {
        for (int j = 1; j <= A; ++j) {
            const size_t at = static_cast<size_t>(a - 1) * A + static_cast<size_t>(j - 1);
            W(a, j, work.W[at]);
            P(a, j, work.P[at]);
        }
        C(a, 1, work.C[static_cast<size_t>(a - 1)]);
    }
    const NCDataMatrix<float> B = NCPLS::GetRegressionCoefficients(P, W, C);
    bool bAllMissing = true;
    for (int k = 1; k <= A && bAllMissing; ++k)
        bAllMissing = B[k][1] == kMis;
    for (int k = 1; k <= A; ++k)
        rT(k, bAllMissing ? 0.0f : B[k][1]);
}
} // namespace

ScoreEstimator::ScoreEstimator(const NCDataMatrix<float>& P, int iMaxIterations)
    : mTransposedLoadings(P), mLoadings(P), miMaxIterations(iMaxIterations)
{
    mTransposedLoadings.Transpose();
    const int A = P.SizeRows(), K = P.SizeColumns();
    if (A > 0 && K > 0 && P.GetNumMisVal() == 0) {
        mFlatLoadings.resize(static_cast<size_t>(K) * A);
        for (int a = 1; a <= A; ++a)
            for (int j = 1; j <= K; ++j)
                mFlatLoadings[static_cast<size_t>(a - 1) * K + static_cast<size_t>(j - 1)] = P[a][j];
        // The sum of squares that every incomplete observation's regression
        // starts from.
        std::vector<float> q(static_cast<size_t>(A) * kBlockRows);
        mdFlatSS = BlockSS(mFlatLoadings.data(), K, A, q.data());
    }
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
    if (EstimateWithoutMisValFlat(rT, rX))
        return;
    const int A = mLoadings.SizeRows();
    NCDataVector<float> r = rX;
    r.ForceUnlink();
    for (int k = 1; k <= A; ++k) {
        const NCDataVector<float>& p = mLoadings[k];
        bool bAnyPair = false;
        for (int j = 1; j <= p.Size() && !bAnyPair; ++j)
            bAnyPair = p[j] != kMis && r[j] != kMis;
        const float t = bAnyPair ? static_cast<float>(p * r) : kMis;
        rT(k, t);
        if (k < A) {
            if (t == kMis)
                r.SetAllValues(kMis);
            else
                r.TransformTo_Sub_d_x_Vt(t, p);
        }
    }
}

void ScoreEstimator::EstimateWithMisVal(NCDataVector<float>& rT, const NCDataVector<float>& rX) const
{
    if (!EstimateWithMisValFlat(rT, rX))
        EstimateWithMisValGeneral(rT, rX);
}

// The projection with deflation of a complete observation on complete
// loadings, on a flat copy of the row: t_a = the long double sum of the
// float products p_a x in column order, stored as float; then x - t_a p_a in
// long double, stored as float. A score or a residual that comes out as -99
// (which the general calculation takes as missing) sends the observation to
// the general calculation.
bool ScoreEstimator::EstimateWithoutMisValFlat(NCDataVector<float>& rT, const NCDataVector<float>& rX) const
{
    const int A = mLoadings.SizeRows();
    const int K = rX.Size();
    if (mFlatLoadings.empty() || K != mLoadings.SizeColumns() || rX.GetNumMisVal() != 0)
        return false;
    FlatWork& work = ThreadWork();
    work.f.assign(rX.GetBuffer() + 1, rX.GetBuffer() + 1 + K);
    work.w.resize(static_cast<size_t>(A));
    float* r = work.f.data();
    float* scores = work.w.data();
    for (int a = 0; a < A; ++a) {
        const float* p = mFlatLoadings.data() + static_cast<size_t>(a) * K;
        // One chain in column order, as the vector product forms it.
        long double sum = 0;
        for (int j = 0; j < K; ++j) {
            const float prod = p[j] * r[j];
            sum += prod;
        }
        const float t = static_cast<float>(sum);
        if (t == kMis)
            return false;
        scores[a] = t;
        if (a + 1 == A)
            break;
        const long double d = t;
        bool bMissing = false;
        for (int j = 0; j < K; ++j) {
            r[j] = static_cast<float>(r[j] - d * p[j]);
            bMissing = bMissing || r[j] == kMis;
        }
        if (bMissing)
            return false;
    }
    for (int a = 1; a <= A; ++a)
        rT(a, scores[a - 1]);
    return true;
}

bool ScoreEstimator::ProjectCompleteRows(const float* const* ppRows, float* const* ppScores) const
{
    constexpr int R = kBatchRows;
    const int A = mLoadings.SizeRows();
    const int K = mLoadings.SizeColumns();
    if (mFlatLoadings.empty())
        return false;
    FlatWork& work = ThreadWork();
    work.E.resize(static_cast<size_t>(R) * K);
    work.W.resize(static_cast<size_t>(R) * A);
    // The first component reads the observations where they are; its
    // deflation writes the residuals into the work rows, which the later
    // components read and deflate in place.
    const float* r[R];
    float* e[R];
    for (int b = 0; b < R; ++b) {
        r[b] = ppRows[b] + 1;
        e[b] = work.E.data() + static_cast<size_t>(b) * K;
    }
    float* scores = work.W.data();
    // Each score is the one chain of EstimateWithoutMisValFlat: the exact
    // fast row sums where the processor has them, else the observations'
    // chains side by side; the deflation is that of the long double
    // expression, bit for bit, on every path.
    const bool bFast = NCExactSum::ActivePath() != NCExactSum::Path::Baseline;
    for (int a = 0; a < A; ++a) {
        const float* p = mFlatLoadings.data() + static_cast<size_t>(a) * K;
        long double s[R] = {};
        if (bFast) {
            NCExactSum::RowSums(r, p, nullptr, R, K, s);
        } else {
            for (int j = 0; j < K; ++j) {
                const float q0 = p[j] * r[0][j], q1 = p[j] * r[1][j], q2 = p[j] * r[2][j], q3 = p[j] * r[3][j];
                s[0] += q0;
                s[1] += q1;
                s[2] += q2;
                s[3] += q3;
            }
        }
        float t[R];
        for (int b = 0; b < R; ++b) {
            t[b] = static_cast<float>(s[b]);
            if (t[b] == kMis)
                return false;
            scores[static_cast<size_t>(b) * A + a] = t[b];
        }
        if (a + 1 == A)
            break;
        bool bMissing = false;
        for (int b = 0; b < R; ++b) {
            bMissing |= NCExactSum::Deflate(e[b], r[b], p, t[b], K);
            r[b] = e[b];
        }
        if (bMissing)
            return false;
    }
    for (int b = 0; b < R; ++b)
        std::copy(scores + static_cast<size_t>(b) * A, scores + static_cast<size_t>(b + 1) * A, ppScores[b]);
    return true;
}

// The regression of the present values y of the observation (K values, some
// missing) on the A columns of X = P' (K x A), one component at a time, as
// the general calculation's one-response PLS forms it: each component takes
// one iteration, the weights w from the stabilised column step of X on y,
// the scores t from the stabilised row step of X on w, the Y weight c from
// the column step of y on t and the loadings p from the plain column step
// of X on t; then X and y are deflated. Every product is formed in float and
// added to a long double sum in index order, as in the matrix kernels.
bool ScoreEstimator::EstimateWithMisValFlat(NCDataVector<float>& rT, const NCDataVector<float>& rX) const
{
    const int A = mLoadings.SizeRows();
    const int K = rX.Size();
    if (mFlatLoadings.empty() || K != mLoadings.SizeColumns() || rX.GetNumMisVal() == 0 || rX.GetNumMisVal() == K)
        return false;
    const int iPresent = K - rX.GetNumMisVal();
    // The observation's sum of squares: the first weights pass forms it.
    long double SSx = 0;
    const int L = std::min(iPresent, A);

    FlatWork& work = StartFlatWork(K, A);
    // X and y: the loadings and the observation until the first deflation,
    // then their deflated copies in the work storage.
    const float* E = mFlatLoadings.data();
    const float* f = rX.GetBuffer() + 1;
    float* t = work.t.data();
    float* w = work.w.data();
    float* p = work.p.data();
    long double* acc = work.acc.data();

    // The exact fast sums where the processor has them (each equal to its
    // chain bit for bit), else the chains.
    FlatWork* pFast = nullptr;
    if (NCExactSum::ActivePath() != NCExactSum::Path::Baseline) {
        work.use.resize(static_cast<size_t>(K));
        unsigned* use = work.use.data();
#pragma omp simd
        for (int i = 0; i < K; ++i)
            use[i] = f[i] == kMis ? 0u : ~0u;
        pFast = &work;
    }

    int nComponents = 0;
    BlockSSRange SSX = BlockSSRange::Exact(mdFlatSS);
    const auto exactSS = [&] { SSX = BlockSSRange::Exact(BlockSS(E, K, A, work.q.data())); };
    while (true) {
        long double yy;
        const WeightsStep weights = FlatWeights(E, K, A, f, SSX, exactSS, acc, w, yy, pFast);
        if (weights == WeightsStep::Failed)
            return false;
        if (nComponents == 0)
            SSx = yy;
        if (weights == WeightsStep::NoMore)
            break;
        if (!FlatScores(E, K, A, w, t, work.q.data()))
            return false;
        float c;
        if (!FlatYWeightAndLoadings(E, K, A, t, f, acc, p, c, pFast))
            return false;
        work.W.insert(work.W.end(), w, w + A);
        work.P.insert(work.P.end(), p, p + A);
        work.C.push_back(c);
        ++nComponents;
        // The last component's deflation is not needed.
        if (nComponents >= L)
            break;
        if (!(c < 2.0f))
            break;
        const double squares = DeflateFlat(E, work.E.data(), K, A, t, p, c, work.ft.data(), f, work.f.data());
        E = work.E.data();
        f = work.f.data();
        // The chain of the block's squares only where the double sum's
        // range leaves the stop on the residual's size open.
        const long double stop = SSx * 0.00001L;
        if (!RangeOfSquares(squares, static_cast<long long>(K) * A, SSX) || (SSX.lo <= stop && SSX.hi > stop))
            exactSS();
        if (SSX.hi <= stop)
            break;
    }
    StoreFlatCoefficients(work, nComponents, A, rT);
    return true;
}

void ScoreEstimator::EstimateWithMisValGeneral(NCDataVector<float>& rT, const NCDataVector<float>& rX) const
{
    const int A = mLoadings.SizeRows();
    const int iPresent = rX.Size() - rX.GetNumMisVal();
    const long double SSx = iPresent > 0 ? rX.GetSS() : kMisDouble;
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
        if (!((*pls.mpYWeights)[n][1] < 2.0f))
            break;
        if (pls.mpXResiduals->GetSS() <= SSx * 0.00001L)
            break;
    }

    bool bAllMissing = true;
    NCDataMatrix<float> B;
    if (pls.miNumComponents > 0) {
        B = pls.GetRegressionCoefficients(-1);
        for (int k = 1; k <= A && bAllMissing; ++k)
            bAllMissing = B[k][1] == kMis;
    }
    for (int k = 1; k <= A; ++k)
        rT(k, bAllMissing ? 0.0f : B[k][1]);
}
