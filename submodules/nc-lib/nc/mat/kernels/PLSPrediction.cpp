#include "nc/mat/kernels/PLSPrediction.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include <immintrin.h>

#include "nc/mat/CVParallel.h"
#include "nc/mat/kernels/ExactSum.h"
#include "nc/util/MissingValue.h"
#include "utl/Precondition.h"

using NCMissing::kMis;

namespace
{
constexpr int kScoreRows = NCPLSRowScores::kBatch;
constexpr int kProductPiece = 128;
// Rows a thread takes at a time from the shared queue.
constexpr int kChunkRows = 16 * kScoreRows;
// The same where the rows of the residuals are written: about a huge page
// of rows of 1,000 floats, so that the threads seldom meet in the first
// touch of one page (the system zeroes it for the first while the others
// wait).
constexpr int kResidualChunkRows = 4 * kChunkRows;

// q[b][k] = w[k] x_b[j0 + k] for k < m, w in double: the exact products of
// floats (the plain road of CompleteScores).
void Products(const double* w, const float* const* rows, int j0, int m, double (*q)[kProductPiece])
{
    for (int b = 0; b < kScoreRows; ++b) {
        const float* x = rows[b] + j0;
        double* qb = q[b];
#pragma omp simd
        for (int k = 0; k < m; ++k)
            qb[k] = w[k] * static_cast<double>(x[k]);
    }
}

constexpr int kChainPiece = 16;

// The products of columns j .. j + m - 1 (m <= kChainPiece) of the rows
// src[b] into q[b][0 .. m - 1]: w[k] x_b[k], exact in double. With kDeflate,
// row b < n is first deflated there: x_b[k] + p[k] f[b] in float (a result
// of exactly -99 stored as the float below it), written to out[b] (which may
// be rows[b]), and the products are those of the deflated values. Lanes past
// m are neither read nor written. (The halves of a vector are taken with a
// mask of every lane: the plain forms read an undefined source that gcc 12
// warns about.)
template <bool kDeflate, bool kFetch, bool kWhole, bool kAll, bool kKeep>
[[gnu::target("avx512f"), gnu::always_inline]] inline void
PieceAvx512(const double* w, const float* const* src, int j, int m, const float* p, const float* f, float* const* out,
            int n, const float* const* next, double (*q)[kChainPiece])
{
    // kWhole: m == kChainPiece (no masks needed); kAll: n == kScoreRows
    // (every row is deflated); kKeep: the deflated values are stored to out
    // (else only scored).
    constexpr int kAhead = 256;
    const __mmask16 mask =
        kWhole || m >= kChainPiece ? static_cast<__mmask16>(0xFFFF) : static_cast<__mmask16>((1u << m) - 1);
    const __m512d w0 =
        kWhole ? _mm512_loadu_pd(w + j) : _mm512_maskz_loadu_pd(static_cast<__mmask8>(mask & 0xFF), w + j);
    const __m512d w1 =
        kWhole ? _mm512_loadu_pd(w + j + 8) : _mm512_maskz_loadu_pd(static_cast<__mmask8>(mask >> 8), w + j + 8);
    __m512 vp = _mm512_setzero_ps(), vMis = vp, vBelow = vp;
    if constexpr (kDeflate) {
        vp = kWhole ? _mm512_loadu_ps(p + j) : _mm512_maskz_loadu_ps(mask, p + j);
        vMis = _mm512_set1_ps(kMis);
        vBelow = _mm512_set1_ps(std::nextafter(kMis, -std::numeric_limits<float>::infinity()));
    }
#pragma GCC unroll 8
    for (int b = 0; b < kScoreRows; ++b) {
        __m512 x = kWhole ? _mm512_loadu_ps(src[b] + j) : _mm512_maskz_loadu_ps(mask, src[b] + j);
        if constexpr (kDeflate) {
            if (kAll || b < n) {
                const __m512 v = _mm512_add_ps(x, _mm512_mul_ps(vp, _mm512_set1_ps(f[b])));
                x = _mm512_mask_blend_ps(_mm512_cmp_ps_mask(v, vMis, _CMP_EQ_OQ), v, vBelow);
                if constexpr (kKeep && kWhole)
                    _mm512_storeu_ps(out[b] + j, x);
                else if constexpr (kKeep)
                    _mm512_mask_storeu_ps(out[b] + j, mask, x);
            }
        }
        const __m256 lo = _mm256_castpd_ps(_mm512_maskz_extractf64x4_pd(0xFF, _mm512_castps_pd(x), 0));
        const __m256 hi = _mm256_castpd_ps(_mm512_maskz_extractf64x4_pd(0xFF, _mm512_castps_pd(x), 1));
        _mm512_store_pd(q[b], _mm512_mul_pd(w0, _mm512_maskz_cvtps_pd(0xFF, lo)));
        _mm512_store_pd(q[b] + 8, _mm512_mul_pd(w1, _mm512_maskz_cvtps_pd(0xFF, hi)));
        if constexpr (kFetch)
            __builtin_prefetch(src[b] + j + kAhead);
        else if (next != nullptr)
            __builtin_prefetch(next[b] + j, 0, 2);
    }
}

// The chains of kScoreRows complete rows (0-based buffers of K values):
// sums[b] += w[k] x_b[k] for k = 0, 1, ..., K - 1 in turn, each product
// exact in double (the chains of CompleteScores). The products of a piece of
// kChainPiece columns are formed in vector lanes while the chains add those
// of the piece before (two buffers, so the chains read stores made a piece
// earlier), and the chains stay in the x87 registers. kDeflate: each row b <
// n is first deflated (PieceAvx512), the products are those of the deflated
// values. The chains b >= n repeat row 0 (their sums are not used). kFetch:
// the rows are read from memory for the first time, so they are fetched
// ahead; else next, when given, holds kScoreRows rows (0-based) that the
// next call reads: their same columns are fetched into the cache meanwhile.
// kAll: n == kScoreRows; kKeep: the deflated rows are written to out (else
// out is not used). Whole pieces take the unmasked form of the piece.
template <bool kDeflate, bool kFetch, bool kAll, bool kKeep>
[[gnu::target("avx512f")]] void ChainsAvx512(const double* w, const float* const* rows, int K, const float* p,
                                             const float* f, float* const* out, int n, const float* const* next,
                                             long double* sums)
{
    alignas(64) double q[2][kScoreRows][kChainPiece];
    // Where each chain reads its values; the chains past n read row 0 once
    // it is deflated.
    const float* src[kScoreRows];
    for (int b = 0; b < kScoreRows; ++b)
        src[b] = b < n ? rows[b] : (kDeflate && kKeep ? out[0] : rows[0]);
    if (K <= 0) {
        std::fill(sums, sums + kScoreRows, 0.0L);
        return;
    }
    static_assert(kScoreRows == 8);
    long double s0 = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0, s5 = 0, s6 = 0, s7 = 0;
    if (K >= kChainPiece)
        PieceAvx512<kDeflate, kFetch, true, kAll, kKeep>(w, src, 0, kChainPiece, p, f, out, n, next, q[0]);
    else
        PieceAvx512<kDeflate, kFetch, false, kAll, kKeep>(w, src, 0, K, p, f, out, n, next, q[0]);
    // One column of the eight chains a step (a loop: unrolled, the compiler
    // would group each chain's additions and wait on their latency).
    for (int j = 0, i = 0; j < K; j += kChainPiece, i ^= 1) {
        if (j + 2 * kChainPiece <= K)
            PieceAvx512<kDeflate, kFetch, true, kAll, kKeep>(w, src, j + kChainPiece, kChainPiece, p, f, out, n, next,
                                                             q[i ^ 1]);
        else if (j + kChainPiece < K)
            PieceAvx512<kDeflate, kFetch, false, kAll, kKeep>(w, src, j + kChainPiece, K - j - kChainPiece, p, f, out,
                                                              n, next, q[i ^ 1]);
        const double(*qi)[kChainPiece] = q[i];
        const int m = std::min(kChainPiece, K - j);
#pragma GCC unroll 1
        for (int k = 0; k < m; ++k) {
            s0 += qi[0][k];
            s1 += qi[1][k];
            s2 += qi[2][k];
            s3 += qi[3][k];
            s4 += qi[4][k];
            s5 += qi[5][k];
            s6 += qi[6][k];
            s7 += qi[7][k];
        }
    }
    sums[0] = s0;
    sums[1] = s1;
    sums[2] = s2;
    sums[3] = s3;
    sums[4] = s4;
    sums[5] = s5;
    sums[6] = s6;
    sums[7] = s7;
}

// The AVX2 form of the chains (ChainsAvx512's operations in 256-bit lanes,
// without the deflation), for the rows whose double sums do not decide
// their scores (SumScores). The float-to-double conversions take their four
// floats from memory (a conversion of a register's upper half would add an
// extraction to the vector pipes the x87 additions share); the products of
// a block of kChainPiece columns are formed one block before the chains add
// them, spread over the sixteen columns of the chains (half a row after
// each column), so that they are dispatched among the x87 additions instead
// of in a burst before them, and the column loop is unrolled without the
// exchanges that bring the chains back into place at the top of each pass.

// q[k] = w[k] x[k] for eight values, exact in double.
[[gnu::target("avx2"), gnu::always_inline]] inline void ProductsEightAvx2(const double* w, const float* x, double* q)
{
    _mm256_store_pd(q, _mm256_mul_pd(_mm256_loadu_pd(w), _mm256_cvtps_pd(_mm_loadu_ps(x))));
    _mm256_store_pd(q + 4, _mm256_mul_pd(_mm256_loadu_pd(w + 4), _mm256_cvtps_pd(_mm_loadu_ps(x + 4))));
}

// q[b][k] = w[j + k] x_b[j + k] for k < m (m <= kChainPiece), exact in
// double; lanes past m are not written.
[[gnu::target("avx2"), gnu::always_inline]] inline void ProductsAvx2(const double* w, const float* const* src, int j,
                                                                     int m, double (*q)[kChainPiece])
{
    for (int b = 0; b < kScoreRows; ++b) {
        if (m == kChainPiece) {
            ProductsEightAvx2(w + j, src[b] + j, q[b]);
            ProductsEightAvx2(w + j + 8, src[b] + j + 8, q[b] + 8);
            continue;
        }
        for (int k = 0; k < m; ++k)
            q[b][k] = w[j + k] * static_cast<double>(src[b][j + k]);
    }
}

// ChainsAvx512's chains of rows b < n (0-based buffers of K values) on AVX2
// (the same chains, the same bits); the chains b >= n repeat row 0, whose
// sums are not used.
[[gnu::target("avx2")]] void ChainsAvx2(const double* w, const float* const* rows, int K, int n, long double* sums)
{
    alignas(32) double q[2][kScoreRows][kChainPiece];
    const float* src[kScoreRows];
    for (int b = 0; b < kScoreRows; ++b)
        src[b] = rows[b < n ? b : 0];
    if (K <= 0) {
        std::fill(sums, sums + kScoreRows, 0.0L);
        return;
    }
    static_assert(kScoreRows == 8 && kChainPiece == 16);
    ProductsAvx2(w, src, 0, std::min(kChainPiece, K), q[0]);
    long double s0 = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0, s5 = 0, s6 = 0, s7 = 0;
    int j = 0, i = 0;
    // While the block ahead is whole: one column of the eight chains, then
    // half a row of the block ahead, without tests (a test in the loop makes
    // the compiler store the chains around it); the compiler barriers keep
    // the additions of a column together (grouped by chain they would wait
    // on their latency).
    for (; j <= K - 2 * kChainPiece; j += kChainPiece, i ^= 1) {
        const int jp = j + kChainPiece;
        const double(*qi)[kChainPiece] = q[i];
        double(*qn)[kChainPiece] = q[i ^ 1];
#pragma GCC unroll 16
        for (int k = 0; k < kChainPiece; ++k) {
            s0 += qi[0][k];
            s1 += qi[1][k];
            s2 += qi[2][k];
            s3 += qi[3][k];
            s4 += qi[4][k];
            s5 += qi[5][k];
            s6 += qi[6][k];
            s7 += qi[7][k];
            asm volatile("" ::: "memory");
            const int b = k / 2, h = k % 2 * 8;
            ProductsEightAvx2(w + jp + h, src[b] + jp + h, qn[b] + h);
            asm volatile("" ::: "memory");
        }
    }
    // The last blocks: the products of the block ahead before the chains of
    // each.
    for (; j < K; j += kChainPiece, i ^= 1) {
        const int jp = j + kChainPiece;
        if (jp < K)
            ProductsAvx2(w, src, jp, std::min(kChainPiece, K - jp), q[i ^ 1]);
        const double(*qi)[kChainPiece] = q[i];
        const int m = std::min(kChainPiece, K - j);
#pragma GCC unroll 1
        for (int k = 0; k < m; ++k) {
            s0 += qi[0][k];
            s1 += qi[1][k];
            s2 += qi[2][k];
            s3 += qi[3][k];
            s4 += qi[4][k];
            s5 += qi[5][k];
            s6 += qi[6][k];
            s7 += qi[7][k];
        }
    }
    sums[0] = s0;
    sums[1] = s1;
    sums[2] = s2;
    sums[3] = s3;
    sums[4] = s4;
    sums[5] = s5;
    sums[6] = s6;
    sums[7] = s7;
}

// The sums of complete rows in double lanes, which SumScores turns into the
// chains' floats where they decide them (the x87 chain of a row costs about
// a cycle a column on this processor's one x87 adder; these sums a third of
// that, in the vector pipes).
//
// Terms per lane of RowSumsAvx2 (column k goes to lane k mod kSumLanes): at
// most ceil(K / kSumLanes) additions on a term's path in its lane, and
// kSumJoins more where the lanes are joined.
constexpr int kSumLanes = 16;
constexpr int kSumJoins = 4;

// -1 (every bit set) for the first kSumLanes entries, then 0: the lanes
// below r of a tail of r < kSumLanes columns read from kSumLanes - r on.
struct TailMasks
{
    alignas(32) int floats[2 * kSumLanes] = {};
    alignas(32) long long doubles[2 * kSumLanes] = {};
    constexpr TailMasks()
    {
        for (int i = 0; i < kSumLanes; ++i) {
            floats[i] = -1;
            doubles[i] = -1;
        }
    }
};
constexpr TailMasks kTailMasks;

// x + p f in float for eight values (vf: f in every lane), a result of
// exactly -99 as the float below it.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256 DeflatedValuesAvx2(__m256 x, __m256 p, __m256 vf)
{
    const __m256 v = _mm256_add_ps(x, _mm256_mul_ps(p, vf));
    const __m256 vBelow = _mm256_set1_ps(std::nextafter(kMis, -std::numeric_limits<float>::infinity()));
    return _mm256_blendv_ps(v, vBelow, _mm256_cmp_ps(v, _mm256_set1_ps(kMis), _CMP_EQ_OQ));
}

// DeflatedValuesAvx2 of x[0 .. 8) and p[0 .. 8); returned and stored to out
// (out may be x).
[[gnu::target("avx2"), gnu::always_inline]] inline __m256 DeflatedEightAvx2(const float* x, const float* p, __m256 vf,
                                                                            float* out)
{
    const __m256 r = DeflatedValuesAvx2(_mm256_loadu_ps(x), _mm256_loadu_ps(p), vf);
    _mm256_storeu_ps(out, r);
    return r;
}

// s += t and a += |t| for the four exact products t = w[0..3] x (x the
// floats in double).
[[gnu::target("avx2"), gnu::always_inline]] inline void AddFourAvx2(const double* w, __m256d x, __m256d& s, __m256d& a)
{
    const __m256d t = _mm256_mul_pd(_mm256_loadu_pd(w), x);
    s = _mm256_add_pd(s, t);
    a = _mm256_add_pd(a, _mm256_andnot_pd(_mm256_set1_pd(-0.0), t));
}

// The double sum of the terms w[k] x[k] (exact products) of one complete
// row x (0-based, K values) and the double sum of their magnitudes, column
// k in lane k mod kSumLanes (four vectors of four doubles), the lanes then
// joined pairwise (kSumJoins additions). With kDeflate, x is first deflated
// as DeflatedEightAvx2 does it (f = -t before) and stored to out (which may
// be x); the terms are those of the deflated values. fetch: a row whose
// same columns are fetched meanwhile (kDeflate, into the second level), or
// the row itself, kAhead floats ahead.
template <bool kDeflate>
[[gnu::target("avx2"), gnu::always_inline]] inline void RowSumsAvx2(const double* w, const float* x, int K,
                                                                    const float* p, float f, float* out,
                                                                    const float* fetch, double& sum, double& abs)
{
    static_assert(kSumLanes == 16 && kSumJoins == 4);
    const __m256 vf = _mm256_set1_ps(f);
    __m256d s0 = _mm256_setzero_pd(), s1 = s0, s2 = s0, s3 = s0, a0 = s0, a1 = s0, a2 = s0, a3 = s0;
    int j = 0;
    for (; j + 16 <= K; j += 16) {
        if constexpr (kDeflate) {
            const __m256 v0 = DeflatedEightAvx2(x + j, p + j, vf, out + j);
            const __m256 v1 = DeflatedEightAvx2(x + j + 8, p + j + 8, vf, out + j + 8);
            AddFourAvx2(w + j, _mm256_cvtps_pd(_mm256_castps256_ps128(v0)), s0, a0);
            AddFourAvx2(w + j + 4, _mm256_cvtps_pd(_mm256_extractf128_ps(v0, 1)), s1, a1);
            AddFourAvx2(w + j + 8, _mm256_cvtps_pd(_mm256_castps256_ps128(v1)), s2, a2);
            AddFourAvx2(w + j + 12, _mm256_cvtps_pd(_mm256_extractf128_ps(v1, 1)), s3, a3);
            __builtin_prefetch(fetch + j, 0, 2);
        } else {
            AddFourAvx2(w + j, _mm256_cvtps_pd(_mm_loadu_ps(x + j)), s0, a0);
            AddFourAvx2(w + j + 4, _mm256_cvtps_pd(_mm_loadu_ps(x + j + 4)), s1, a1);
            AddFourAvx2(w + j + 8, _mm256_cvtps_pd(_mm_loadu_ps(x + j + 8)), s2, a2);
            AddFourAvx2(w + j + 12, _mm256_cvtps_pd(_mm_loadu_ps(x + j + 12)), s3, a3);
            __builtin_prefetch(fetch + j);
        }
    }
    if (j < K) {
        // The last r < 16 columns: the lanes past them read and write
        // nothing and add +0 (their values set to zero after the deflation,
        // whatever it made of them).
        const int r = K - j;
        const __m256i m0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kTailMasks.floats + 16 - r));
        const __m256i m1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kTailMasks.floats + 24 - r));
        __m256 v0 = _mm256_maskload_ps(x + j, m0), v1 = _mm256_maskload_ps(x + j + 8, m1);
        if constexpr (kDeflate) {
            v0 = _mm256_and_ps(DeflatedValuesAvx2(v0, _mm256_maskload_ps(p + j, m0), vf), _mm256_castsi256_ps(m0));
            v1 = _mm256_and_ps(DeflatedValuesAvx2(v1, _mm256_maskload_ps(p + j + 8, m1), vf), _mm256_castsi256_ps(m1));
            _mm256_maskstore_ps(out + j, m0, v0);
            _mm256_maskstore_ps(out + j + 8, m1, v1);
        }
        const long long* md = kTailMasks.doubles + 16 - r;
        const __m256d w0 = _mm256_maskload_pd(w + j, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(md)));
        const __m256d w1 = _mm256_maskload_pd(w + j + 4, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(md + 4)));
        const __m256d w2 = _mm256_maskload_pd(w + j + 8, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(md + 8)));
        const __m256d w3 =
            _mm256_maskload_pd(w + j + 12, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(md + 12)));
        const __m256d absMask = _mm256_set1_pd(-0.0);
        const __m256d t0 = _mm256_mul_pd(w0, _mm256_cvtps_pd(_mm256_castps256_ps128(v0)));
        const __m256d t1 = _mm256_mul_pd(w1, _mm256_cvtps_pd(_mm256_extractf128_ps(v0, 1)));
        const __m256d t2 = _mm256_mul_pd(w2, _mm256_cvtps_pd(_mm256_castps256_ps128(v1)));
        const __m256d t3 = _mm256_mul_pd(w3, _mm256_cvtps_pd(_mm256_extractf128_ps(v1, 1)));
        s0 = _mm256_add_pd(s0, t0);
        s1 = _mm256_add_pd(s1, t1);
        s2 = _mm256_add_pd(s2, t2);
        s3 = _mm256_add_pd(s3, t3);
        a0 = _mm256_add_pd(a0, _mm256_andnot_pd(absMask, t0));
        a1 = _mm256_add_pd(a1, _mm256_andnot_pd(absMask, t1));
        a2 = _mm256_add_pd(a2, _mm256_andnot_pd(absMask, t2));
        a3 = _mm256_add_pd(a3, _mm256_andnot_pd(absMask, t3));
    }
    const __m256d s = _mm256_add_pd(_mm256_add_pd(s0, s1), _mm256_add_pd(s2, s3));
    const __m256d a = _mm256_add_pd(_mm256_add_pd(a0, a1), _mm256_add_pd(a2, a3));
    const __m128d s2l = _mm_add_pd(_mm256_castpd256_pd128(s), _mm256_extractf128_pd(s, 1));
    const __m128d a2l = _mm_add_pd(_mm256_castpd256_pd128(a), _mm256_extractf128_pd(a, 1));
    sum = _mm_cvtsd_f64(_mm_add_sd(s2l, _mm_unpackhi_pd(s2l, s2l)));
    abs = _mm_cvtsd_f64(_mm_add_sd(a2l, _mm_unpackhi_pd(a2l, a2l)));
}

// RowSumsAvx2 of rows b < n (0-based buffers of K values); with kDeflate
// each is deflated by f[b] into out[b] first. next, when given, holds rows
// whose same columns are fetched meanwhile (kDeflate), else each row is
// fetched ahead of itself.
template <bool kDeflate>
[[gnu::target("avx2")]] void SumsAvx2(const double* w, const float* const* rows, int K, const float* p, const float* f,
                                      float* const* out, int n, const float* const* next, double* sums, double* abs)
{
    constexpr int kAhead = 256;
    for (int b = 0; b < n; ++b) {
        const float* fetch = next != nullptr ? next[b] : (kDeflate ? rows[b] : rows[b] + kAhead);
        RowSumsAvx2<kDeflate>(w, rows[b], K, p, kDeflate ? f[b] : 0.0f, kDeflate ? out[b] : nullptr, fetch, sums[b],
                              abs[b]);
    }
}

constexpr int kMissingRows = 4;

// kColumnsOf[m] lists the lanes l < 8 whose bit l is set in m, in order
// (the rest 0): the positions among eight columns that a mask keeps.
struct ColumnTable
{
    alignas(32) int lanes[256][8] = {};
    constexpr ColumnTable()
    {
        for (int m = 0; m < 256; ++m) {
            int o = 0;
            for (int l = 0; l < 8; ++l)
                if ((m >> l & 1) != 0)
                    lanes[m][o++] = l;
        }
    }
};
constexpr ColumnTable kColumnsOf;

// One step of the deflation of a row with missing values, where the
// loadings p are complete and the score before is present: the row's values
// x (0-based) become x + p f in float (f = -t), a result of exactly -99
// stored as the float below it, a missing value kept (DeflateRow's
// operations), written to out (which may be x).
struct MissingDeflation
{
    const float* p;
    float f;
    float* out;
};

// q[k] = w[k] x[k] for the K values of a row x (0-based), exact in double
// (a missing value's product is never read), and q[K] = +0, the term of the
// padding position. With kColumns, the positions of the present values (not
// -99; a NaN is a value) go to columns, in order, and their count is
// returned (columns has room for K + 8). The masks of 64 columns are taken
// in registers before their positions are stored: a store whose address
// waits on a load of the same pass holds up the loads after it. With
// kDeflate, x is first deflated by *pStep (the products are those of the
// deflated values; the missing values stay where they were); without
// kStore (and kColumns) the deflated values are only scored, not stored.
// Columns c .. c + 7 of TermsAvx2: their terms (and deflated values);
// returns the mask of the present ones. Without kStore the deflated values
// are not stored, and the missing ones are not put back (their products are
// never read), a blend less.
template <bool kDeflate, bool kStore>
[[gnu::target("avx2"), gnu::always_inline]] inline unsigned
EightTermsAvx2(const double* w, const float* x, int c, double* q, const float* p, __m256 vf, float* out)
{
    const __m256 vMis = _mm256_set1_ps(kMis);
    __m256 xv = _mm256_loadu_ps(x + c);
    const __m256 keep = _mm256_cmp_ps(xv, vMis, _CMP_NEQ_UQ);
    if constexpr (kDeflate) {
        const __m256 vBelow = _mm256_set1_ps(std::nextafter(kMis, -std::numeric_limits<float>::infinity()));
        const __m256 d = _mm256_add_ps(xv, _mm256_mul_ps(_mm256_loadu_ps(p + c), vf));
        const __m256 r = _mm256_blendv_ps(d, vBelow, _mm256_cmp_ps(d, vMis, _CMP_EQ_OQ));
        if constexpr (kStore) {
            xv = _mm256_blendv_ps(vMis, r, keep);
            _mm256_storeu_ps(out + c, xv);
        } else {
            xv = r;
        }
    }
    _mm256_storeu_pd(q + c, _mm256_mul_pd(_mm256_loadu_pd(w + c), _mm256_cvtps_pd(_mm256_castps256_ps128(xv))));
    _mm256_storeu_pd(q + c + 4,
                     _mm256_mul_pd(_mm256_loadu_pd(w + c + 4), _mm256_cvtps_pd(_mm256_extractf128_ps(xv, 1))));
    return static_cast<unsigned>(_mm256_movemask_ps(keep));
}

// The positions of the present ones (mask m) among columns c .. c + 7 to
// columns + n (room for eight); n grows by their count.
[[gnu::target("avx2"), gnu::always_inline]] inline void StoreColumnsAvx2(int c, unsigned m, int* columns, int& n)
{
    const __m256i lanes = _mm256_load_si256(reinterpret_cast<const __m256i*>(kColumnsOf.lanes[m]));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(columns + n), _mm256_add_epi32(lanes, _mm256_set1_epi32(c)));
    n += __builtin_popcount(m);
}

template <bool kColumns, bool kDeflate, bool kStore = true>
[[gnu::target("avx2")]] int TermsAvx2(const double* w, const float* x, int K, double* q, int* columns,
                                      const MissingDeflation* pStep)
{
    static_assert(kStore || (kDeflate && !kColumns));
    const float* p = kDeflate ? pStep->p : nullptr;
    float* out = kDeflate ? pStep->out : nullptr;
    const float f = kDeflate ? pStep->f : 0.0f;
    const __m256 vf = _mm256_set1_ps(f);
    int n = 0, j = 0;
    for (; j + 64 <= K; j += 64) {
        std::uint64_t masks = 0;
#pragma GCC unroll 8
        for (int v = 0; v < 8; ++v)
            masks |= static_cast<std::uint64_t>(EightTermsAvx2<kDeflate, kStore>(w, x, j + 8 * v, q, p, vf, out))
                     << (8 * v);
        if constexpr (kColumns) {
#pragma GCC unroll 8
            for (int v = 0; v < 8; ++v)
                StoreColumnsAvx2(j + 8 * v, static_cast<unsigned>(masks >> (8 * v)) & 0xFFu, columns, n);
        }
    }
    for (; j + 8 <= K; j += 8) {
        const unsigned m = EightTermsAvx2<kDeflate, kStore>(w, x, j, q, p, vf, out);
        if constexpr (kColumns)
            StoreColumnsAvx2(j, m, columns, n);
    }
    const float below = std::nextafter(kMis, -std::numeric_limits<float>::infinity());
    for (; j < K; ++j) {
        float xj = x[j];
        const bool bPresent = xj != kMis;
        if constexpr (kDeflate) {
            const float v = xj + p[j] * f;
            const float r = v == kMis ? below : v;
            xj = bPresent ? r : kMis;
            if constexpr (kStore)
                out[j] = xj;
        }
        q[j] = w[j] * static_cast<double>(xj);
        if constexpr (kColumns)
            if (bPresent)
                columns[n++] = j;
    }
    q[K] = 0.0;
    return n;
}

// The two chains of Score for kMissingRows rows with missing values side by
// side: s1[b] += q_b[c] and s2[b] += w2[c] for the present positions c of
// row b (columns[b], count[b] of them) in turn, q_b the row's terms
// (TermsAvx2), w2 the squared weights. The shorter lists are padded with
// the position K to the longest (q_b[K] = w2[K] = +0): adding +0 to a long
// double chain that starts at +0 leaves it as skipping the term does (such
// a chain is never -0). Only the present values are added, eight chains a
// step in the x87 registers.
void PresentChains(const double* w2, const double* const* q, int* const* columns, const int* count, int K,
                   long double* s1, long double* s2)
{
    static_assert(kMissingRows == 4);
    const int L = std::max(std::max(count[0], count[1]), std::max(count[2], count[3]));
    for (int b = 0; b < kMissingRows; ++b)
        std::fill(columns[b] + count[b], columns[b] + L, K);
    const int *c0 = columns[0], *c1 = columns[1], *c2 = columns[2], *c3 = columns[3];
    const double *q0 = q[0], *q1 = q[1], *q2 = q[2], *q3 = q[3];
    long double a0 = 0, a1 = 0, a2 = 0, a3 = 0, b0 = 0, b1 = 0, b2 = 0, b3 = 0;
#pragma GCC unroll 1
    for (int k = 0; k < L; ++k) {
        const int i0 = c0[k], i1 = c1[k], i2 = c2[k], i3 = c3[k];
        a0 += q0[i0];
        b0 += w2[i0];
        a1 += q1[i1];
        b1 += w2[i1];
        a2 += q2[i2];
        b2 += w2[i2];
        a3 += q3[i3];
        b3 += w2[i3];
    }
    s1[0] = a0;
    s1[1] = a1;
    s1[2] = a2;
    s1[3] = a3;
    s2[0] = b0;
    s2[1] = b1;
    s2[2] = b2;
    s2[3] = b3;
}

// One row's step of the matrix update X.AddVprimV(t, p, -1): out receives
// x (K values, 0-based; out may be x) less t p, a result of exactly -99
// stored as the float below it; a missing score makes the whole row missing,
// a missing loading the element. nMis is the row's missing count, kept up
// to date.
[[gnu::always_inline]] inline void DeflateRowOf(float* out, const float* x, int K, const float* p,
                                                bool bLoadingsComplete, float t, int& nMis)
{
    // The value stored for a result of exactly -99 (as the matrix update).
    const float below = std::nextafter(kMis, -std::numeric_limits<float>::infinity());
    if (t == kMis) {
        std::fill(out, out + K, kMis);
        nMis = K;
        return;
    }
    const float f = t * -1.0f;
    if (nMis == 0 && bLoadingsComplete) {
#pragma omp simd
        for (int j = 0; j < K; ++j) {
            const float v = x[j] + p[j] * f;
            out[j] = v == kMis ? below : v;
        }
        return;
    }
    if (bLoadingsComplete) {
        // A missing value stays missing, every other one is deflated: the
        // count does not change.
#pragma omp simd
        for (int j = 0; j < K; ++j) {
            const float xj = x[j];
            const float v = xj + p[j] * f;
            const float r = v == kMis ? below : v;
            out[j] = xj == kMis ? kMis : r;
        }
        return;
    }
    for (int j = 0; j < K; ++j) {
        if (x[j] == kMis) {
            out[j] = kMis;
            continue;
        }
        if (p[j] == kMis) {
            out[j] = kMis;
            ++nMis;
            continue;
        }
        const float v = x[j] + p[j] * f;
        out[j] = v == kMis ? below : v;
    }
}

void DeflateRowBase(float* out, const float* x, int K, const float* p, bool bLoadingsComplete, float t, int& nMis)
{
    DeflateRowOf(out, x, K, p, bLoadingsComplete, t, nMis);
}

[[gnu::target("avx2")]] void DeflateRowAvx2(float* out, const float* x, int K, const float* p, bool bLoadingsComplete,
                                            float t, int& nMis)
{
    DeflateRowOf(out, x, K, p, bLoadingsComplete, t, nMis);
}

// The same operations in the widest lanes the processor has (the same bits).
void DeflateRow(float* out, const float* x, int K, const float* p, bool bLoadingsComplete, float t, int& nMis)
{
    static const bool sbWide = NCExactSum::CpuRuns(NCExactSum::Path::Avx2);
    (sbWide ? DeflateRowAvx2 : DeflateRowBase)(out, x, K, p, bLoadingsComplete, t, nMis);
}

// A matrix to receive the residuals of S (S's size, S keeps its values
// while the rows are written): the rows' records and buffers in one fresh
// block, whose cells 1..K the threads that form the rows touch first and
// write once (each row's buffer taken from an array of them, not through
// the row's record: the calling thread, which frees the rows, then finds
// their records in no other thread's cache), freed with the block rather
// than row by row. The caller sets the counts (SetResidualCounts).
NCDataMatrix<float> ResidualRows(const NCDataMatrix<float>& S)
{
    return NCDataMatrix<float>(S.SizeRows(), S.SizeColumns(), NCDataMatrix<float>::OneBlockUnfilled{});
}

// The missing counts of residual rows E of S once every row is written:
// recounted where a step changed a row's count (bChanged), else S's (row i
// at rowCounts[i - 1] where S has missing values; none: every count 0, as
// ResidualRows leaves them).
void SetResidualCounts(NCDataMatrix<float>& E, const NCDataMatrix<float>& S, const std::vector<int>& rowCounts,
                       bool bChanged)
{
    if (bChanged)
        E.RecountMisVal();
    else if (S.GetNumMisVal() > 0)
        E.SetMisValCounts(rowCounts.data(), S.GetColumnMisVal().begin());
}
} // namespace

NCDataMatrix<float> NCResidualsAfter(const NCDataMatrix<float>& X, const NCDataMatrix<float>& T,
                                     const NCDataMatrix<float>& P, int a)
{
    DV_PRECONDITION(a >= 0 && a <= T.SizeRows() && a <= P.SizeRows());
    DV_PRECONDITION(a == 0 || (T.SizeColumns() == X.SizeRows() && P.SizeColumns() == X.SizeColumns()));
    if (a == 0 || X.SizeRows() == 0)
        return X;
    NCDataMatrix<float> E = ResidualRows(X);
    const std::unique_ptr<float*[]> pERows(NCDataMatrix<float>::GetMatrixAsPointerPointer(E));
    std::vector<int> rowCounts(X.GetNumMisVal() > 0 ? static_cast<size_t>(X.SizeRows()) : 0);
    const int K = X.SizeColumns();
    std::vector<char> loadingsComplete;
    for (int b = 1; b <= a; ++b)
        loadingsComplete.push_back(P[b].GetNumMisVal() == 0 ? 1 : 0);
    // Each row is read from X once and takes every component while it is in
    // the cache, the first step writing it into its own buffer; a row is
    // formed by one thread, so the bits do not depend on the thread count.
    std::atomic<bool> bCountsChanged{false};
    NCCVParallel::ForEachChunk(X.SizeRows(), kResidualChunkRows, [&](auto&& next) {
        int first = 0, count = 0;
        bool bChanged = false;
        while (next(first, count))
            for (int i = first; i < first + count; ++i) {
                const NCDataVector<float>& x = X[i];
                float* e = pERows[i] + 1;
                int nMis = x.GetNumMisVal();
                for (int b = 1; b <= a; ++b)
                    DeflateRow(e, b == 1 ? x.GetBuffer() + 1 : e, K, P[b].GetBuffer() + 1,
                               loadingsComplete[static_cast<size_t>(b - 1)] != 0, T[b][i], nMis);
                if (!rowCounts.empty())
                    rowCounts[static_cast<size_t>(i - 1)] = nMis;
                bChanged |= nMis != x.GetNumMisVal();
            }
        if (bChanged)
            bCountsChanged.store(true);
    });
    // A step adds missing values to a row (and never takes one away) only
    // where a score or a loading is missing; without any, the counts are X's.
    SetResidualCounts(E, X, rowCounts, bCountsChanged.load());
    return E;
}

NCPLSResiduals::NCPLSResiduals(std::unique_ptr<NCDataMatrix<float>> pOwnX, NCDataMatrix<float>* pXResiduals,
                               const NCDataMatrix<float>& W, const NCDataMatrix<float>& P, float fTolerance)
    : mW(W), mP(P), mpXResiduals(pOwnX ? pOwnX.get() : pXResiduals), mfTolerance(fTolerance), mpOwnX(std::move(pOwnX))
{
    mT = NCDataVector<float>(mpXResiduals->SizeRows(), kMis);
    DV_PRECONDITION(W.SizeRows() == P.SizeRows());
    DV_PRECONDITION(P.SizeRows() == 0 ||
                    (W.SizeColumns() == mpXResiduals->SizeColumns() && P.SizeColumns() == mpXResiduals->SizeColumns()));
}

int NCPLSResiduals::MaxMissing(int K, int a, float fTolerance)
{
    if (static_cast<float>(K - a) > static_cast<float>(K) * fTolerance)
        return static_cast<int>(static_cast<float>(K) * fTolerance);
    return K - a;
}

NCPLSRowScores::NCPLSRowScores(const NCDataVector<float>& w, int iMaxMissing)
    : mW(w), mpW(mW.GetBuffer()), miK(w.Size()), miMaxMissing(iMaxMissing)
{
    // A complete row takes every present weight, so the sums of the squared
    // weights (the same chain for every complete row) are formed once; its
    // two sums of squares are then equal, and the divisor is that sum.
    mPresent.reserve(static_cast<size_t>(miK));
    mWd.reserve(static_cast<size_t>(miK));
    mWd2.reserve(static_cast<size_t>(miK) + 1);
    for (int j = 1; j <= miK; ++j) {
        mWd.push_back(static_cast<double>(mpW[j]));
        mWd2.push_back(static_cast<double>(mpW[j]) * static_cast<double>(mpW[j]));
    }
    mWd2.push_back(0.0);
    long double s3 = 0;
    for (int j = 1; j <= miK; ++j) {
        const float wj = mpW[j];
        if (wj == kMis)
            continue;
        s3 += static_cast<long double>(wj) * wj;
        mPresent.push_back(j);
    }
    mdComplete = s3;
    // SumScores's bound, for a row of every weight present.
    const double dd = static_cast<double>(mdComplete);
    if (static_cast<int>(mPresent.size()) == miK && miK <= (1 << 30) && dd > 0 && dd <= DBL_MAX) {
        constexpr double u = 0x1p-53, uChain = 0x1p-64;
        const double h = static_cast<double>((miK + kSumLanes - 1) / kSumLanes + kSumJoins);
        const double gammaSum = h * u / (1 - h * u);
        const double gammaChain = miK * uChain / (1 - miK * uChain);
        const double bound = 2 * (gammaSum + gammaChain + 3 * u) / dd;
        if (bound <= DBL_MAX) {
            mdDivisor = dd;
            mdBound = bound;
        }
    }
}

float NCPLSRowScores::Score(const NCDataVector<float>& x) const
{
    return Score(x.GetBuffer(), x.GetNumMisVal());
}

float NCPLSRowScores::Score(const float* x, int nMissing) const
{
    if (nMissing > miMaxMissing)
        return kMis;
    long double s1 = 0, s2 = 0, s3 = 0;
    bool bAny = false;
    for (int j = 1; j <= miK; ++j) {
        const float wj = mpW[j];
        if (wj == kMis)
            continue;
        const long double w2 = static_cast<long double>(wj) * wj;
        s3 += w2;
        const float e = x[j];
        if (e == kMis)
            continue;
        bAny = true;
        s1 += static_cast<long double>(wj) * e;
        s2 += w2;
    }
    const long double d = std::max(s2, s3 * static_cast<long double>(1.0 / 3.0));
    return bAny && d > 0 ? static_cast<float>(s1 / d) : kMis;
}

NCPLSRowScores::MissingWork::MissingWork(int K)
    : miK(K),
      mTerms(static_cast<size_t>(kMissingRows) * static_cast<size_t>(K + 1)),
      mColumns(static_cast<size_t>(kBatch) * static_cast<size_t>(K + 8))
{
    Reset();
}

void NCPLSRowScores::MissingWork::Reset()
{
    std::fill(mMissingAt, mMissingAt + kBatch, -1);
}

void NCPLSRowScores::MissingScores(const float* const* ppRows, const int* pMissing, int n, float* pT,
                                   MissingWork* pWork, const int* pSlots) const
{
    ScoreMissingRows(ppRows, pMissing, n, pT, pWork, pSlots, nullptr, nullptr, nullptr, true);
}

void NCPLSRowScores::DeflatedMissingScores(const float* const* ppRows, const float* p, const float* pTBefore,
                                           float* const* ppOut, const int* pMissing, int n, float* pT,
                                           MissingWork* pWork, const int* pSlots, bool bKeep) const
{
    ScoreMissingRows(ppRows, pMissing, n, pT, pWork, pSlots, p, pTBefore, ppOut, bKeep);
}

void NCPLSRowScores::ScoreMissingRows(const float* const* ppRows, const int* pMissing, int n, float* pT,
                                      MissingWork* pWork, const int* pSlots, const float* p, const float* pTBefore,
                                      float* const* ppOut, bool bKeep) const
{
    const NCExactSum::Path path = NCExactSum::ActivePath();
    if (static_cast<int>(mPresent.size()) != miK || path == NCExactSum::Path::Baseline) {
        for (int b = 0; b < n; ++b) {
            const float* x = ppRows[b];
            if (pTBefore != nullptr) {
                int nMis = pMissing[b];
                DeflateRow(ppOut[b] + 1, x + 1, miK, p + 1, true, pTBefore[b], nMis);
                x = ppOut[b];
            }
            pT[b] = Score(x, pMissing[b]);
        }
        return;
    }
    // Without the caller's storage the positions are taken afresh.
    std::optional<MissingWork> own;
    if (pWork == nullptr || pSlots == nullptr || pWork->miK != miK) {
        own.emplace(miK);
        pWork = &*own;
        pSlots = nullptr;
    }
    MissingWork& work = *pWork;
    // The rows to score, kMissingRows side by side (a short group repeats
    // its first row in the unused chains). Every weight is present, so the
    // sum of the squared weights over them is the divisor of a complete row.
    const long double d3 = mdComplete * static_cast<long double>(1.0 / 3.0);
    const size_t K1 = static_cast<size_t>(miK) + 1, K8 = static_cast<size_t>(miK) + 8;
    const double* terms[kMissingRows];
    int* columns[kMissingRows];
    int count[kMissingRows];
    int at[kMissingRows];
    int m = 0;
    auto Flush = [&] {
        for (int b = m; b < kMissingRows; ++b) {
            terms[b] = terms[0];
            columns[b] = columns[0];
            count[b] = count[0];
        }
        long double s1[kMissingRows], s2[kMissingRows];
        PresentChains(mWd2.data(), terms, columns, count, miK, s1, s2);
        for (int b = 0; b < m; ++b) {
            const long double d = std::max(s2[b], d3);
            pT[at[b]] = count[b] > 0 && d > 0 ? static_cast<float>(s1[b] / d) : kMis;
        }
        m = 0;
    };
    for (int b = 0; b < n; ++b) {
        if (pMissing[b] > miMaxMissing) {
            // Without a score, but deflated all the same.
            if (pTBefore != nullptr) {
                int nMis = pMissing[b];
                DeflateRow(ppOut[b] + 1, ppRows[b] + 1, miK, p + 1, true, pTBefore[b], nMis);
            }
            pT[b] = kMis;
            continue;
        }
        const int slot = pSlots != nullptr ? pSlots[b] : b;
        double* q = work.mTerms.data() + static_cast<size_t>(m) * K1;
        int* c = work.mColumns.data() + static_cast<size_t>(slot) * K8;
        const float* x = ppRows[b] + 1;
        const bool bKnown = work.mMissingAt[slot] == pMissing[b];
        if (pTBefore != nullptr) {
            const MissingDeflation step{p + 1, pTBefore[b] * -1.0f, ppOut[b] + 1};
            // Rows not kept are only scored where their positions are
            // known (else the positions come from the same pass).
            if (bKnown && bKeep)
                TermsAvx2<false, true>(mWd.data(), x, miK, q, nullptr, &step);
            else if (bKnown)
                TermsAvx2<false, true, false>(mWd.data(), x, miK, q, nullptr, &step);
            else
                work.mCount[slot] = TermsAvx2<true, true>(mWd.data(), x, miK, q, c, &step);
        } else if (bKnown) {
            TermsAvx2<false, false>(mWd.data(), x, miK, q, nullptr, nullptr);
        } else {
            work.mCount[slot] = TermsAvx2<true, false>(mWd.data(), x, miK, q, c, nullptr);
        }
        work.mMissingAt[slot] = pMissing[b];
        terms[m] = q;
        columns[m] = c;
        count[m] = work.mCount[slot];
        at[m++] = b;
        if (m == kMissingRows)
            Flush();
    }
    if (m > 0)
        Flush();
}

void NCPLSRowScores::CompleteScores(const float* const* ppRows, int n, float* pT) const
{
    // The numerators of n <= kBatch complete rows side by side; each is the
    // chain of Score, in column order.
    long double s[kBatch] = {};
    const int nPresent = static_cast<int>(mPresent.size());
    if (n > 0 && nPresent == miK) {
        // The product of two floats is exact in double: the products are
        // formed in vector lanes a piece at a time, the chains take them,
        // kBatch side by side to keep the x87 adder busy (a short batch
        // repeats its first row in the unused chains).
        const float* rows[kBatch];
        for (int b = 0; b < kBatch; ++b)
            rows[b] = ppRows[b < n ? b : 0];
        const NCExactSum::Path path = NCExactSum::ActivePath();
        if (path == NCExactSum::Path::Avx512) {
            const float* rows0[kBatch];
            for (int b = 0; b < kBatch; ++b)
                rows0[b] = rows[b] + 1;
            ChainsAvx512<false, true, false, true>(mWd.data(), rows0, miK, nullptr, nullptr, nullptr, n, nullptr, s);
            FinishScores(s, n, pT);
            return;
        }
        if (path == NCExactSum::Path::Avx2) {
            // Double sums, the chain only where they do not decide.
            const float* rows0[kBatch];
            for (int b = 0; b < kBatch; ++b)
                rows0[b] = rows[b] + 1;
            double sums[kBatch], abs[kBatch];
            SumsAvx2<false>(mWd.data(), rows0, miK, nullptr, nullptr, nullptr, n, nullptr, sums, abs);
            SumScores(sums, abs, rows0, n, pT);
            return;
        }
        double q[kBatch][kProductPiece];
        for (int j0 = 1; j0 <= miK; j0 += kProductPiece) {
            const int m = std::min(kProductPiece, miK - j0 + 1);
            const double* w = mWd.data() + j0 - 1;
            Products(w, rows, j0, m, q);
            // The next piece of each row is fetched while the chains run
            // (rows read from memory for the first time).
            if (j0 + kProductPiece <= miK)
                for (int b = 0; b < kBatch; ++b)
                    for (int k = 0; k < kProductPiece; k += 16)
                        __builtin_prefetch(rows[b] + j0 + kProductPiece + k);
            for (int k = 0; k < m; ++k) {
#pragma GCC unroll 8
                for (int b = 0; b < kBatch; ++b)
                    s[b] += q[b][k];
            }
        }
    } else {
        for (int b = 0; b < n; ++b)
            for (int i = 0; i < nPresent; ++i) {
                const int j = mPresent[static_cast<size_t>(i)];
                s[b] += static_cast<long double>(mpW[j]) * ppRows[b][j];
            }
    }
    FinishScores(s, n, pT);
}

void NCPLSRowScores::FinishScores(const long double* s, int n, float* pT) const
{
    const bool bScores = !mPresent.empty() && mdComplete > 0 && miMaxMissing >= 0;
    for (int b = 0; b < n; ++b)
        pT[b] = bScores ? static_cast<float>(s[b] / mdComplete) : kMis;
}

// The score of a complete row is static_cast<float>(s / md), md =
// mdComplete, s the long double chain of its exact terms t_k = w_k x_k from
// +0 in column order. With S the exact sum and A = sum |t_k|, u = 2^-53
// and u' = 2^-64:
// - the double sum S' of RowSumsAvx2 passes each term through at most h =
//   ceil(K / kSumLanes) + kSumJoins additions: |S' - S| <= gamma_h A
//   (gamma_h = h u / (1 - h u)), and its sum of magnitudes A' >= (1 -
//   gamma_h) A; the chain s: |s - S| <= gamma'_K A (with u'); the terms are
//   multiples of 2^-298 below 2^256, so no sum underflows or overflows;
// - r, the chain's quotient rounded to 64 bits: r = (s / md)(1 + d1),
//   |d1| <= u'; q' = S' / dd in double (dd = md in double): q' = (S' /
//   md)(1 + d2) with |d2| <= 2u / (1 - u). Then |q' - r| <= (A / md)(gamma_h
//   + gamma'_K + 3u) (|S'| and |s| at most (1 + gamma_h) A), and with A <=
//   A' / (1 - gamma_h), 1 / md <= (1 + u) / dd this is at most B = 1.02
//   (gamma_h + gamma'_K + 3u) A' / dd: mdBound A' is at least 1.9 B, rounded
//   as it is (h u < 2^-20 for K <= 2^30);
// - e = mdBound A' + 2^-51 |q'| (|q'| is 0 or above 2^-600, so 2^-51 |q'|
//   is exact): fl(q' - e) <= q' - e (1 - u) + u |q'| <= q' - B, and
//   likewise fl(q' + e) >= q' + B, so the two enclose r.
// Rounding to float is monotone: where both ends round to the same normal
// float (not zero, subnormal, infinite or NaN), so does r, and that is the
// chain's score. A row of terms all zero has A' = 0 and the chain +0: score
// +0. Every other row (an end across a midpoint between two floats, values
// infinite or NaN, a result of zero, subnormal or out of range) takes the
// chain over its row.
void NCPLSRowScores::SumScores(const double* pSum, const double* pAbs, const float* const* ppRows, int n,
                               float* pT) const
{
    const bool bScores = !mPresent.empty() && mdComplete > 0 && miMaxMissing >= 0;
    const float* chain[kBatch];
    int at[kBatch];
    int nChain = 0;
    for (int b = 0; b < n; ++b) {
        if (!bScores) {
            pT[b] = kMis;
            continue;
        }
        if (pAbs[b] == 0) {
            pT[b] = 0.0f;
            continue;
        }
        if (mdBound > 0) {
            const double q = pSum[b] / mdDivisor;
            const double e = mdBound * pAbs[b] + 0x1p-51 * std::fabs(q);
            const float lo = static_cast<float>(q - e), hi = static_cast<float>(q + e);
            if (lo == hi && std::fabs(lo) >= FLT_MIN && std::fabs(lo) <= FLT_MAX) {
                pT[b] = lo;
                continue;
            }
        }
        chain[nChain] = ppRows[b];
        at[nChain++] = b;
    }
    if (nChain == 0)
        return;
    long double s[kBatch];
    ChainsAvx2(mWd.data(), chain, miK, nChain, s);
    for (int k = 0; k < nChain; ++k)
        pT[at[k]] = static_cast<float>(s[k] / mdComplete);
}

void NCPLSRowScores::DeflatedCompleteScores(const float* const* ppRows, const float* p, const float* pTBefore,
                                            float* const* ppOut, int n, float* pT, const float* const* ppFetch,
                                            bool bKeep) const
{
    if (n <= 0)
        return;
    const NCExactSum::Path path = NCExactSum::ActivePath();
    if (static_cast<int>(mPresent.size()) == miK && path == NCExactSum::Path::Avx2) {
        // The deflation fused with the double sums: each block of columns
        // of a row is deflated, stored and summed while it is in the
        // registers.
        const float* rows0[kBatch];
        float* out0[kBatch];
        float f[kBatch];
        for (int b = 0; b < kBatch; ++b) {
            rows0[b] = ppRows[b < n ? b : 0] + 1;
            out0[b] = ppOut[b < n ? b : 0] + 1;
            f[b] = pTBefore[b < n ? b : 0] * -1.0f;
        }
        const float* next[kBatch];
        const float* const* pNext = nullptr;
        if (ppFetch != nullptr) {
            for (int b = 0; b < kBatch; ++b)
                next[b] = ppFetch[b] + 1;
            pNext = next;
        }
        // Double sums, the chain over the deflated row only where they do
        // not decide.
        double sums[kBatch], abs[kBatch];
        SumsAvx2<true>(mWd.data(), rows0, miK, p + 1, f, out0, n, pNext, sums, abs);
        SumScores(sums, abs, out0, n, pT);
        return;
    }
    if (static_cast<int>(mPresent.size()) == miK && path == NCExactSum::Path::Avx512) {
        // The deflation fused with the products: each piece of a row is
        // deflated, stored and scored while it is in the registers.
        const float* rows0[kBatch];
        float* out0[kBatch];
        float f[kBatch];
        for (int b = 0; b < kBatch; ++b) {
            rows0[b] = ppRows[b < n ? b : 0] + 1;
            out0[b] = ppOut[b < n ? b : 0] + 1;
            f[b] = pTBefore[b < n ? b : 0] * -1.0f;
        }
        const float* next[kBatch];
        const float* const* pNext = nullptr;
        if (ppFetch != nullptr) {
            for (int b = 0; b < kBatch; ++b)
                next[b] = ppFetch[b] + 1;
            pNext = next;
        }
        long double s[kBatch];
        // A whole batch takes the form without the tests of each row; rows
        // not kept are scored without being stored.
        if (n == kBatch && bKeep)
            ChainsAvx512<true, false, true, true>(mWd.data(), rows0, miK, p + 1, f, out0, n, pNext, s);
        else if (n == kBatch)
            ChainsAvx512<true, false, true, false>(mWd.data(), rows0, miK, p + 1, f, out0, n, pNext, s);
        else if (bKeep)
            ChainsAvx512<true, false, false, true>(mWd.data(), rows0, miK, p + 1, f, out0, n, pNext, s);
        else
            ChainsAvx512<true, false, false, false>(mWd.data(), rows0, miK, p + 1, f, out0, n, pNext, s);
        FinishScores(s, n, pT);
        return;
    }
    for (int b = 0; b < n; ++b) {
        int nMis = 0;
        DeflateRow(ppOut[b] + 1, ppRows[b] + 1, miK, p + 1, true, pTBefore[b], nMis);
    }
    CompleteScores(ppOut, n, pT);
}

int NCPLSRowScores::Scores(const NCDataMatrix<float>& X, const int* pRows, int n, float* pT, int iFirstRow) const
{
    int iMissing = 0;
    const float* batch[kBatch];
    int at[kBatch];
    int nBatch = 0;
    auto Flush = [&] {
        float t[kBatch];
        CompleteScores(batch, nBatch, t);
        for (int b = 0; b < nBatch; ++b) {
            pT[at[b]] = t[b];
            iMissing += t[b] == kMis ? 1 : 0;
        }
        nBatch = 0;
    };
    // Rows with missing values are scored kBatch at a time as well.
    const float* missingBatch[kBatch];
    int missingAt[kBatch], missingCounts[kBatch];
    int nMissingBatch = 0;
    // Work storage made once for the rows given (each batch takes other
    // rows: the positions are taken afresh).
    std::optional<MissingWork> work;
    const int slots[kBatch] = {0, 1, 2, 3, 4, 5, 6, 7};
    static_assert(kBatch == 8);
    auto FlushMissing = [&] {
        float t[kBatch];
        if (!work)
            work.emplace(miK);
        work->Reset();
        MissingScores(missingBatch, missingCounts, nMissingBatch, t, &*work, slots);
        for (int b = 0; b < nMissingBatch; ++b) {
            pT[missingAt[b]] = t[b];
            iMissing += t[b] == kMis ? 1 : 0;
        }
        nMissingBatch = 0;
    };
    for (int i = 0; i < n; ++i) {
        const NCDataVector<float>& x = X[pRows != nullptr ? pRows[i] : iFirstRow + i];
        if (x.GetNumMisVal() > 0) {
            missingBatch[nMissingBatch] = x.GetBuffer();
            missingCounts[nMissingBatch] = x.GetNumMisVal();
            missingAt[nMissingBatch++] = i;
            if (nMissingBatch == kBatch)
                FlushMissing();
            continue;
        }
        batch[nBatch] = x.GetBuffer();
        at[nBatch++] = i;
        if (nBatch == kBatch)
            Flush();
    }
    if (nBatch > 0)
        Flush();
    if (nMissingBatch > 0)
        FlushMissing();
    return iMissing;
}

void NCPLSResiduals::CalcNextComponent()
{
    DV_PRECONDITION_MSG(miCompComputed < mP.SizeRows(), "miCompComputed < mP.SizeRows()");
    NCDataMatrix<float>& E = *mpXResiduals;
    const int K = E.SizeColumns();
    const int N = E.SizeRows();
    const int a = ++miCompComputed;
    const NCPLSRowScores scorer(mW[a], MaxMissing(K, a, mfTolerance));
    mT.ForceUnlink();
    float* pT = mT.GetBuffer();
    std::atomic<int> nMissing{0};
    NCCVParallel::ForEachBlock(
        N, [&](int first, int count) { nMissing += scorer.Scores(E, nullptr, count, pT + first, first); });
    mT.SetNumMisVal(nMissing.load());
    E.AddVprimV(mT, mP[a], -1.0f);
}

NCPLSPred::NCPLSPred(const NCDataMatrix<float>* pX, const NCDataMatrix<float>* pW, const NCDataMatrix<float>* pP,
                     const NCDataMatrix<float>* pC, float fTolerance)
    : NCPLSPred(*pX, *pW, *pP, *pC, fTolerance)
{}

NCPLSPred::NCPLSPred(const NCDataMatrix<float>& X, const NCDataMatrix<float>& W, const NCDataMatrix<float>& P,
                     const NCDataMatrix<float>& C, float fTolerance)
    : NCPLSResiduals(std::make_unique<NCDataMatrix<float>>(X), nullptr, W, P, fTolerance), mC(C)
{
    // Many short rows: made and freed in one allocation, their records and
    // cells set by the threads of the switch (those that update the rows).
    mpOwnY = std::make_unique<NCDataMatrix<float>>(X.SizeRows(), C.SizeColumns(), 0.0f,
                                                   NCDataMatrix<float>::OneBlockOnTeam{});
    mpYPred = mpOwnY.get();
    DV_PRECONDITION(C.SizeRows() == P.SizeRows());
}

NCPLSPred::~NCPLSPred()
{
    if (!mpOwnY)
        return;
    // The rows of Y no other vector shares give their storage back on the
    // team; a row shared elsewhere stays valid. Should the team not be had,
    // the destructor below frees what is left.
    try {
        mpOwnY->ClearOnTeam();
    } catch (...) {
    }
}

NCPLSPred::NCPLSPred(NCDataMatrix<float>& rX, NCDataMatrix<float>& rYPred, const NCDataMatrix<float>& W,
                     const NCDataMatrix<float>& P, const NCDataMatrix<float>& C, float fTolerance)
    : NCPLSResiduals(nullptr, &rX, W, P, fTolerance), mpYPred(&rYPred), mC(C), mbOwner(false)
{
    DV_PRECONDITION(C.SizeRows() == P.SizeRows());
    DV_PRECONDITION(rYPred.SizeRows() == rX.SizeRows() && rYPred.SizeColumns() == C.SizeColumns());
    rYPred.SetAllValues(0.0f);
}

void NCPLSPred::CalcNextComponent()
{
    NCPLSResiduals::CalcNextComponent();
    mpYPred->AddVprimV(mT, mC[miCompComputed], 1.0f);
}

std::vector<NCDataVector<float>> NCPLSPred::CalcScoresAndY()
{
    DV_PRECONDITION(mpXResiduals != nullptr);
    std::vector<NCDataVector<float>> T = ScoresAndY(nullptr);
    mpXResiduals = nullptr;
    mpOwnX.reset();
    return T;
}

std::vector<NCDataVector<float>> NCPLSPred::CalcScoresYAndResiduals()
{
    DV_PRECONDITION(mpXResiduals != nullptr);
    if (miCompComputed >= mP.SizeRows())
        return {};
    // The residuals go to rows of their own and replace the X residuals
    // once every row is done; until then the rows before are read.
    NCDataMatrix<float> E = ResidualRows(*mpXResiduals);
    std::vector<NCDataVector<float>> T = ScoresAndY(&E);
    *mpXResiduals = E;
    return T;
}

std::vector<NCDataVector<float>> NCPLSPred::ScoresAndY(NCDataMatrix<float>* pResiduals)
{
    const NCDataMatrix<float>& X = *mpXResiduals;
    const int K = X.SizeColumns();
    const int N = X.SizeRows();
    const int a0 = miCompComputed;
    const int nA = mP.SizeRows() - a0;
    std::vector<NCPLSRowScores> scorers;
    std::vector<char> loadingsComplete;
    // Every score is written in the region (by the thread of its row, which
    // touches its pages first); the counts are set afterwards.
    std::vector<NCDataVector<float>> T;
    T.reserve(static_cast<size_t>(nA));
    std::vector<float*> pT;
    bool bYCounts = mpYPred->GetNumMisVal() > 0;
    for (int c = 0; c < nA; ++c) {
        const int a = a0 + c + 1;
        scorers.emplace_back(mW[a], MaxMissing(K, a, mfTolerance));
        loadingsComplete.push_back(mP[a].GetNumMisVal() == 0 ? 1 : 0);
        bYCounts |= mC[a].GetNumMisVal() > 0;
        T.emplace_back(N, NCDataVector<float>::Unfilled{});
        pT.push_back(T.back().GetBuffer());
    }
    // Each row of the predicted Y takes its components in the region, with
    // the operations of mpYPred->AddVprimV(T[c], mC[a], 1) for each in turn
    // (those of NCDataMatrix::AddFV), through the rows' buffers alone: the
    // members neither read nor write the rows' records and counts (where they
    // did, the calling thread took those cache lines back from the members'
    // caches when the matrix was freed). The missing counts are taken
    // afterwards.
    NCDataMatrix<float>& Y = *mpYPred;
    const int M = Y.SizeColumns();
    const bool bYComplete = Y.GetNumMisVal() == 0;
    Y.ForceUnlink();
    const std::unique_ptr<float*[]> pYRows(NCDataMatrix<float>::GetMatrixAsPointerPointer(Y));
    float* const* ppY = pYRows.get();
    std::vector<std::atomic<int>> nMissingT(static_cast<size_t>(nA));
    std::atomic<bool> bMissingScores{false};
    const bool bResiduals = pResiduals != nullptr;
    std::atomic<bool> bResidualCounts{false};
    const std::unique_ptr<float*[]> pERows(bResiduals ? NCDataMatrix<float>::GetMatrixAsPointerPointer(*pResiduals)
                                                      : nullptr);
    std::vector<int> residualCounts(bResiduals && X.GetNumMisVal() > 0 ? static_cast<size_t>(N) : 0);
    // Chunks of rows go to whichever thread is free; each row's results are
    // formed by one thread in the same operations whichever it is.
    NCCVParallel::ForEachChunk(N, bResiduals ? kResidualChunkRows : kChunkRows, [&](auto&& next) {
        // Work storage of kScoreRows rows, allocated once for the thread
        // (the residual rows serve as such when they are formed).
        std::vector<float> work(bResiduals ? 0 : static_cast<size_t>(kScoreRows) * static_cast<size_t>(K + 1));
        // The positions of the present values of the batch's rows, taken
        // once for the components (slot b: row i0 + b).
        NCPLSRowScores::MissingWork missingWork(K);
        bool bCountsChanged = false;
        std::vector<int> missing(static_cast<size_t>(nA), 0);
        int first = 0, count = 0;
        while (next(first, count)) {
            for (int i0 = first; i0 < first + count; i0 += kScoreRows) {
                const int n = std::min(kScoreRows, first + count - i0);
                // The first component reads the rows where they are; each
                // later one deflates them into the work rows, or the rows of
                // the residuals (in place from the second on), as the matrix
                // update does it.
                const float* rows[kScoreRows];
                float* own[kScoreRows];
                int nMis[kScoreRows];
                // Each row of Y: whether every value is missing (the row
                // then stays as it is), whether any is.
                bool bYMissing[kScoreRows], bYAny[kScoreRows];
                for (int b = 0; b < n; ++b) {
                    const NCDataVector<float>& x = X[i0 + b];
                    rows[b] = x.GetBuffer();
                    own[b] =
                        bResiduals ? pERows[i0 + b] : work.data() + static_cast<size_t>(b) * static_cast<size_t>(K + 1);
                    nMis[b] = x.GetNumMisVal();
                    const int nYMis = bYComplete ? 0 : Y[i0 + b].GetNumMisVal();
                    bYMissing[b] = nYMis == M && M > 0;
                    bYAny[b] = nYMis > 0;
                }
                // The start of the next batch's rows is fetched meanwhile.
                const float* next[kScoreRows];
                const int nNext = std::max(0, std::min(kScoreRows, first + count - i0 - kScoreRows));
                for (int b = 0; b < kScoreRows; ++b)
                    next[b] = nNext > 0 ? X[i0 + kScoreRows + std::min(b, nNext - 1)].GetBuffer() : nullptr;
                for (int b = 0; b < nNext; ++b)
                    for (int k = 0; k < std::min(K, 128); k += 16)
                        __builtin_prefetch(next[b] + 1 + k);
                float t[kScoreRows];
                missingWork.Reset();
                for (int c = 0; c < nA; ++c) {
                    const NCPLSRowScores& scorer = scorers[static_cast<size_t>(c)];
                    // The deflation by the component before: fused with the
                    // scores where every row is complete, else apart.
                    bool bDone = false;
                    // Rows with missing values whose step keeps them where
                    // they are (complete loadings, a score before) are
                    // deflated as they are scored: their rows before the
                    // step and the scores of that step.
                    bool bDeferred[kScoreRows] = {};
                    const float* before[kScoreRows];
                    float tBefore[kScoreRows];
                    if (c > 0) {
                        const float* p = mP[a0 + c].GetBuffer();
                        const bool bComplete = loadingsComplete[static_cast<size_t>(c - 1)] != 0;
                        bool bFuse = bComplete;
                        for (int b = 0; b < n; ++b)
                            bFuse = bFuse && nMis[b] == 0 && t[b] != kMis;
                        if (bFuse) {
                            // The second component fetches the next batch's
                            // rows into the cache for the first.
                            const float* const* ppFetch = c == 1 && nNext > 0 ? next : nullptr;
                            // The last component's deflated rows are kept
                            // only for the residuals.
                            scorer.DeflatedCompleteScores(rows, p, t, own, n, t, ppFetch, c + 1 < nA || bResiduals);
                            bDone = true;
                        } else {
                            for (int b = 0; b < n; ++b) {
                                bDeferred[b] = bComplete && nMis[b] > 0 && t[b] != kMis;
                                if (!bDeferred[b])
                                    DeflateRow(own[b] + 1, rows[b] + 1, K, p + 1, bComplete, t[b], nMis[b]);
                            }
                        }
                        for (int b = 0; b < n; ++b) {
                            before[b] = rows[b];
                            tBefore[b] = t[b];
                            rows[b] = own[b];
                        }
                    }
                    if (!bDone) {
                        // Scores: the complete rows side by side, the others
                        // one by one.
                        const float* batch[kScoreRows];
                        int at[kScoreRows];
                        int nBatch = 0;
                        const float* missingBatch[kScoreRows];
                        int missingAt[kScoreRows], missingCounts[kScoreRows];
                        int nMissingBatch = 0;
                        const float* deferredBatch[kScoreRows];
                        float* deferredOut[kScoreRows];
                        float deferredT[kScoreRows];
                        int deferredAt[kScoreRows], deferredCounts[kScoreRows];
                        int nDeferred = 0;
                        for (int b = 0; b < n; ++b) {
                            if (bDeferred[b]) {
                                deferredBatch[nDeferred] = before[b];
                                deferredOut[nDeferred] = own[b];
                                deferredT[nDeferred] = tBefore[b];
                                deferredCounts[nDeferred] = nMis[b];
                                deferredAt[nDeferred++] = b;
                                continue;
                            }
                            if (nMis[b] > 0) {
                                missingBatch[nMissingBatch] = rows[b];
                                missingCounts[nMissingBatch] = nMis[b];
                                missingAt[nMissingBatch++] = b;
                                continue;
                            }
                            batch[nBatch] = rows[b];
                            at[nBatch++] = b;
                        }
                        float tb[kScoreRows];
                        if (nBatch > 0) {
                            scorer.CompleteScores(batch, nBatch, tb);
                            for (int k = 0; k < nBatch; ++k)
                                t[at[k]] = tb[k];
                        }
                        if (nMissingBatch > 0) {
                            scorer.MissingScores(missingBatch, missingCounts, nMissingBatch, tb, &missingWork,
                                                 missingAt);
                            for (int k = 0; k < nMissingBatch; ++k)
                                t[missingAt[k]] = tb[k];
                        }
                        if (nDeferred > 0) {
                            const float* p = mP[a0 + c].GetBuffer();
                            // The last component's deflated rows are kept
                            // only for the residuals.
                            scorer.DeflatedMissingScores(deferredBatch, p, deferredT, deferredOut, deferredCounts,
                                                         nDeferred, tb, &missingWork, deferredAt,
                                                         c + 1 < nA || bResiduals);
                            for (int k = 0; k < nDeferred; ++k)
                                t[deferredAt[k]] = tb[k];
                        }
                    }
                    const NCDataVector<float>& C = mC[a0 + c + 1];
                    const float* pC = C.GetBuffer() + 1;
                    const bool bCComplete = C.GetNumMisVal() == 0;
                    for (int b = 0; b < n; ++b) {
                        const int i = i0 + b;
                        pT[static_cast<size_t>(c)][i] = t[b];
                        missing[static_cast<size_t>(c)] += t[b] == kMis ? 1 : 0;
                        if (bYMissing[b])
                            continue;
                        if (t[b] == kMis) {
                            // The row of Y missing, as the matrix update makes it.
                            std::fill(ppY[i] + 1, ppY[i] + 1 + M, kMis);
                            bYMissing[b] = M > 0;
                            bYAny[b] = M > 0;
                            continue;
                        }
                        bYAny[b] |= NCDataMatrix<float>::AddFVValues(ppY[i] + 1, pC, M, t[b] * 1.0f,
                                                                     bCComplete && !bYAny[b], nullptr) > 0;
                    }
                }
                // The residuals after the last component: its deflation,
                // while the rows are in the cache.
                if (bResiduals) {
                    const float* p = mP[a0 + nA].GetBuffer();
                    const bool bComplete = loadingsComplete[static_cast<size_t>(nA - 1)] != 0;
                    for (int b = 0; b < n; ++b) {
                        DeflateRow(own[b] + 1, rows[b] + 1, K, p + 1, bComplete, t[b], nMis[b]);
                        if (!residualCounts.empty())
                            residualCounts[static_cast<size_t>(i0 + b - 1)] = nMis[b];
                        bCountsChanged |= nMis[b] != X[i0 + b].GetNumMisVal();
                    }
                }
            }
        }
        if (bCountsChanged)
            bResidualCounts.store(true);
        bool bAny = false;
        for (int c = 0; c < nA; ++c) {
            nMissingT[static_cast<size_t>(c)] += missing[static_cast<size_t>(c)];
            bAny |= missing[static_cast<size_t>(c)] > 0;
        }
        if (bAny)
            bMissingScores.store(true);
    });
    if (bYCounts || bMissingScores.load())
        Y.RecountMisVal();
    // A step adds missing values to a row of the residuals only where a
    // score or a loading is missing; without any, the column counts and the
    // total are those of the rows before.
    if (bResiduals)
        SetResidualCounts(*pResiduals, X, residualCounts, bResidualCounts.load());
    for (int c = 0; c < nA; ++c) {
        NCDataVector<float>& t = T[static_cast<size_t>(c)];
        t.SetNumMisVal(nMissingT[static_cast<size_t>(c)].load());
        mT = t;
        ++miCompComputed;
    }
    return T;
}
