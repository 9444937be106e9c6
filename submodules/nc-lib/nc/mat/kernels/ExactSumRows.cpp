// The row sums of the exact sums (see ExactSum.h): the passes over the
// pieces of a group of rows on each wide path, their merge into the rows'
// running sums and the chains of the rows that break; and the deflation of
// a row by a multiple of another.

#include "nc/mat/kernels/ExactSum.h"
#include "nc/mat/kernels/ExactSumDetail.h"
#include "nc/util/MissingValue.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#include <immintrin.h>

namespace NCExactSum
{
namespace
{

using NCMissing::kMis;

// ---------------------------------------------------------------------------
// Row sums
//
// A row is summed in pieces of kCols columns. A pass over a piece keeps, in
// vector lanes, the double sums of its products and their largest and
// smallest nonzero magnitudes, which the merge then takes across the lanes.
// The bound of a piece's magnitudes is its number of terms times the largest
// one (exact in double), so no sum of magnitudes is needed.

// What a pass gives of a piece.
struct Piece
{
    double sum;
    uint32_t low, high;
};

// The long double chains of R rows from column k0 to k1 - 1 side by side,
// row j's terms x[j][k] * a[j][k] added to *acc[j] in column order, so that
// the x87 adder takes a term of another chain while one is in flight.
template <int R>
void ChainRows(long double* const* acc, const float* const* x, const float* const* a, const uint32_t* use, int k0,
               int k1)
{
    long double s[R];
    for (int j = 0; j < R; ++j)
        s[j] = *acc[j];
    for (int k = k0; k < k1; ++k) {
        const uint32_t keep = use != nullptr ? use[k] : ~0u;
#pragma GCC unroll 8
        for (int j = 0; j < R; ++j) {
            const float p = x[j][k] * a[j][k];
            s[j] += std::bit_cast<float>(std::bit_cast<uint32_t>(p) & keep);
        }
    }
    for (int j = 0; j < R; ++j)
        *acc[j] = s[j];
}

// Sums up to kGroup rows side by side, piece by piece, each row as if alone
// (its pieces in column order, its own merge and chain), so that the rows'
// memory streams and vector chains overlap; row r's terms are x[r][k] *
// a[r][k]. The rows whose piece goes to the chain are chained together, and
// once every row is on the chain the rest of the rows is chained side by
// side. pass(k0, m, pieces) gives the pieces of the m columns from k0 on of
// every row of the group.
constexpr int kGroup = 6;

void ChainGroup(long double* const* acc, const float* const* x, const float* const* a, const uint32_t* use, int n,
                int k0, int k1)
{
    static_assert(kGroup == 6);
    switch (n) {
    case 0:
        break;
    case 1:
        ChainRows<1>(acc, x, a, use, k0, k1);
        break;
    case 2:
        ChainRows<2>(acc, x, a, use, k0, k1);
        break;
    case 3:
        ChainRows<3>(acc, x, a, use, k0, k1);
        break;
    case 4:
        ChainRows<4>(acc, x, a, use, k0, k1);
        break;
    case 5:
        ChainRows<5>(acc, x, a, use, k0, k1);
        break;
    default:
        ChainRows<6>(acc, x, a, use, k0, k1);
        break;
    }
}

template <typename PassFn>
void SumRows(const float* const* x, int nr, const float* const* a, const uint32_t* use, int len, long double* out,
             Counts& counts, PassFn pass)
{
    Running s[kGroup];
    // Rows on the chain to their end; their pieces are counted when they
    // break.
    bool toEnd[kGroup] = {};
    int merging = nr;
    for (int k0 = 0; k0 < len; k0 += kCols) {
        const int m = std::min(kCols, len - k0);
        long double* acc[kGroup];
        const float* cx[kGroup];
        const float* ca[kGroup];
        int nChain = 0;
        auto Chain = [&](int r) {
            acc[nChain] = &s[r].acc;
            cx[nChain] = x[r];
            ca[nChain++] = a[r];
        };
        if (merging == 0) {
            for (int r = 0; r < nr; ++r)
                Chain(r);
            ChainGroup(acc, cx, ca, use, nChain, k0, len);
            break;
        }
        Piece pieces[kGroup];
        pass(k0, m, pieces);
        for (int r = 0; r < nr; ++r) {
            if (toEnd[r]) {
                Chain(r);
                continue;
            }
            ++counts.pieces;
            const Piece& pc = pieces[r];
            const double magnitudes = static_cast<double>(m) * static_cast<double>(std::bit_cast<float>(pc.high));
            if (!MergePiece(s[r], pc.sum, magnitudes, pc.low, pc.high, kColsLog))
                continue;
            ++counts.chained;
            if (s[r].chain) {
                // Off the grid or beyond the bound: the chain from here to
                // the end.
                counts.chained += (len - k0 - m + kCols - 1) / kCols;
                counts.pieces += (len - k0 - m + kCols - 1) / kCols;
                toEnd[r] = true;
                --merging;
            }
            Chain(r);
        }
        ChainGroup(acc, cx, ca, use, nChain, k0, k0 + m);
    }
    for (int r = 0; r < nr; ++r)
        out[r] = toEnd[r] ? s[r].acc : Value(s[r]);
}

// Floats the row passes fetch ahead of the column they read.
constexpr int kAhead = 2 * kCols;

// R rows' sums of type Acc as a nest of structs, one row a level, taken by
// constant indices only (RowAt), so that the compiler can keep them in
// registers.
template <typename Acc, int R>
struct RowNest
{
    Acc first;
    RowNest<Acc, R - 1> rest;
};

template <typename Acc>
struct RowNest<Acc, 0>
{};

template <int J, typename Acc, int R>
[[gnu::always_inline]] inline Acc& RowAt(RowNest<Acc, R>& acc)
{
    if constexpr (J == 0)
        return acc.first;
    else
        return RowAt<J - 1>(acc.rest);
}

// One row's sums on the AVX2 path: the double sums of its products (the
// lower and upper four lanes of each eight added together first), and the
// largest magnitude (hi) and the smallest nonzero one less one (lo, zero
// wraps to all ones) as float bits. The rows' sums are members of a nest of
// structs taken by constant indices, so that the compiler can keep them in
// registers (as arrays of vectors indexed by the row, gcc kept them in
// memory: a store of each per eight products).
struct RowAccAvx2
{
    __m256d s;
    __m256i lo, hi;
};

// How a step of eight columns reads a row: all eight lanes; all eight with
// the lanes the regressor leaves out (mask 0) giving +0; or the short last
// step, whose lanes past the row read nothing and give +0 as well.
enum class StepAvx2
{
    Full,
    Masked,
    Tail,
};

// One row's eight values from xr on times av (or themselves, bSq) into its
// sums. The order of the double additions differs from a lane per product
// column, which does not matter: a piece's double sum is taken only where it
// is exact (MergePiece), so in any order, and whether it is NaN does not
// depend on the order (no sum of float products overflows a double).
//
// ahead (with bAhead) is a row read later at the same column, fetched into
// cache meanwhile: a short row is too short a stream for the processor's own
// fetching ahead, and its pass waited on memory half its time.
template <bool bSq, bool bAhead, StepAvx2 step>
[[gnu::target("avx2"), gnu::always_inline]] inline void AddRowAvx2(RowAccAvx2& acc, const float* xr, const float* ahead,
                                                                   __m256i mask, __m256 av)
{
    // (bAhead, not a test of the pointer: gcc kept a test and a branch of
    // each row's pointer at every step)
    if (bAhead)
        _mm_prefetch(reinterpret_cast<const char*>(ahead), _MM_HINT_T0);
    const __m256 xv = step == StepAvx2::Tail ? _mm256_maskload_ps(xr, mask) : _mm256_loadu_ps(xr);
    __m256 p = _mm256_mul_ps(xv, bSq ? xv : av);
    if (step != StepAvx2::Full)
        p = _mm256_and_ps(p, _mm256_castsi256_ps(mask));
    const __m256i ab = _mm256_and_si256(_mm256_castps_si256(p), _mm256_set1_epi32(0x7fffffff));
    acc.hi = _mm256_max_epu32(acc.hi, ab);
    acc.lo = _mm256_min_epu32(acc.lo, _mm256_sub_epi32(ab, _mm256_set1_epi32(1)));
    const __m256d d =
        _mm256_add_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(p)), _mm256_cvtps_pd(_mm256_extractf128_ps(p, 1)));
    acc.s = _mm256_add_pd(acc.s, d);
}

template <bool bSq, bool bAhead, StepAvx2 step, int R, int... J>
[[gnu::target("avx2"), gnu::always_inline]] inline void AddRowsAvx2(RowNest<RowAccAvx2, R>& acc, const float* const* x,
                                                                    const float* const* ahead, int at, __m256i mask,
                                                                    __m256 av, std::integer_sequence<int, J...>)
{
    (AddRowAvx2<bSq, bAhead, step>(RowAt<J>(acc), x[J] + at, bAhead ? ahead[J] + at : nullptr, mask, av), ...);
}

// The piece of one row from its sums, across the lanes.
[[gnu::target("avx2"), gnu::always_inline]] inline Piece TakeRowAvx2(const RowAccAvx2& acc)
{
    const __m128d s2 = _mm_add_pd(_mm256_castpd256_pd128(acc.s), _mm256_extractf128_pd(acc.s, 1));
    __m128i l = _mm_min_epu32(_mm256_castsi256_si128(acc.lo), _mm256_extracti128_si256(acc.lo, 1));
    __m128i h = _mm_max_epu32(_mm256_castsi256_si128(acc.hi), _mm256_extracti128_si256(acc.hi, 1));
    l = _mm_min_epu32(l, _mm_shuffle_epi32(l, 0x4e));
    h = _mm_max_epu32(h, _mm_shuffle_epi32(h, 0x4e));
    l = _mm_min_epu32(l, _mm_shuffle_epi32(l, 0xb1));
    h = _mm_max_epu32(h, _mm_shuffle_epi32(h, 0xb1));
    return Piece{_mm_cvtsd_f64(_mm_add_sd(s2, _mm_unpackhi_pd(s2, s2))), static_cast<uint32_t>(_mm_cvtsi128_si32(l)),
                 static_cast<uint32_t>(_mm_cvtsi128_si32(h))};
}

template <int R, int... J>
[[gnu::target("avx2"), gnu::always_inline]] inline void ClearRowsAvx2(RowNest<RowAccAvx2, R>& acc,
                                                                      std::integer_sequence<int, J...>)
{
    ((RowAt<J>(acc) = RowAccAvx2{_mm256_setzero_pd(), _mm256_set1_epi32(-1), _mm256_setzero_si256()}), ...);
}

template <int R, int... J>
[[gnu::target("avx2"), gnu::always_inline]] inline void TakeRowsAvx2(RowNest<RowAccAvx2, R>& acc, Piece* out,
                                                                     std::integer_sequence<int, J...>)
{
    ((out[J] = TakeRowAvx2(RowAt<J>(acc))), ...);
}

// The pieces of columns [k0, k0 + m) of R rows (m at most kCols) in one
// pass; with bSq each row's products are its squares; bUse where use is
// given. The short last step comes first, so that the loop's sums go
// straight to the reductions (a little faster than after the loop). With
// bAhead, row ahead[j] is fetched as row x[j] is read.
template <int R, bool bSq, bool bUse, bool bAhead>
[[gnu::target("avx2")]] void RowPassAvx2(const float* const* x, const float* const* ahead, const float* a,
                                         const uint32_t* use, int k0, int m, Piece* out)
{
    constexpr auto kRowSeq = std::make_integer_sequence<int, R>{};
    RowNest<RowAccAvx2, R> acc;
    ClearRowsAvx2(acc, kRowSeq);
    if (!bSq)
        a += k0;
    if (bUse)
        use += k0;
    const int full = m & ~7;
    if (full < m) {
        __m256i mask = _mm256_cmpgt_epi32(_mm256_set1_epi32(m - full), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        const __m256 av = bSq ? _mm256_setzero_ps() : _mm256_maskload_ps(a + full, mask);
        if (bUse)
            mask = _mm256_and_si256(mask, _mm256_maskload_epi32(reinterpret_cast<const int*>(use + full), mask));
        AddRowsAvx2<bSq, bAhead, StepAvx2::Tail>(acc, x, ahead, k0 + full, mask, av, kRowSeq);
    }
    for (int k = 0; k < full; k += 8)
        AddRowsAvx2<bSq, bAhead, bUse ? StepAvx2::Masked : StepAvx2::Full>(
            acc, x, ahead, k0 + k,
            bUse ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(use + k)) : _mm256_set1_epi32(-1),
            bSq ? _mm256_setzero_ps() : _mm256_loadu_ps(a + k), kRowSeq);
    TakeRowsAvx2(acc, out, kRowSeq);
}

// Rows a pass of the AVX2 path takes at most. Three rows' sums (nine
// registers) beside the regressor, the mask, two constants and the products
// in flight fill the sixteen registers (gcc still keeps two or three of the
// sums in memory); more rows a pass keep more of them there, fewer read the
// regressor and the mask more often: both were slower, in cache and out.
constexpr int kPassRowsAvx2 = 3;

// The pieces of columns [k0, k0 + m) of R rows (m at most kCols), in passes
// of at most kPassRowsAvx2 rows; with bSq each row's products are its
// squares; ahead, unless null, the rows fetched meanwhile (RowPassAvx2).
template <int R, bool bSq, bool bAhead>
void RowPiecesAvx2(const float* const* x, const float* const* ahead, const float* a, const uint32_t* use, int k0, int m,
                   Piece* out)
{
    constexpr int kFirst = R < kPassRowsAvx2 ? R : kPassRowsAvx2;
    if (use != nullptr)
        RowPassAvx2<kFirst, bSq, true, bAhead>(x, ahead, a, use, k0, m, out);
    else
        RowPassAvx2<kFirst, bSq, false, bAhead>(x, ahead, a, use, k0, m, out);
    if constexpr (R > kFirst)
        RowPiecesAvx2<R - kFirst, bSq, bAhead>(x + kFirst, bAhead ? ahead + kFirst : nullptr, a, use, k0, m,
                                               out + kFirst);
}

#if defined(__GNUC__) && !defined(__clang__)
// The same of GCC's reductions across the lanes.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
// Each row's sums are members of a nest of structs, one row a level, and
// are taken by constant indices only, so that the compiler keeps them in
// registers (as arrays of vectors indexed by the row, gcc kept them in
// memory: a store of each per sixteen products, and the arrays cleared with
// a string store each piece).
struct RowAcc512
{
    __m512d s0, s1;
    __m512 lo, hi;
};

// One row's sixteen values from xr on (lanes past the piece read nothing)
// times av (or themselves, bSq) into its sums.
template <bool bSq>
[[gnu::target("avx512f,avx512dq"), gnu::always_inline]] inline void AddRow512(RowAcc512& acc, const float* xr,
                                                                              __mmask16 lanes, __m512 av)
{
    // Rows lie apart in memory: each row's stream is fetched ahead (a
    // prefetch of a line past the row does not fault).
    __builtin_prefetch(xr + kAhead);
    const __m512 xv = _mm512_maskz_loadu_ps(lanes, xr);
    const __m512 p = _mm512_maskz_mul_ps(lanes, xv, bSq ? xv : av);
    // imm 0x0B: the larger magnitude, 0x0A: the smaller, sign cleared.
    acc.hi = _mm512_range_ps(acc.hi, p, 0x0B);
    const __mmask16 nonzero = _mm512_test_epi32_mask(_mm512_castps_si512(p), _mm512_set1_epi32(0x7fffffff));
    acc.lo = _mm512_mask_range_ps(acc.lo, nonzero, acc.lo, p, 0x0A);
    acc.s0 = _mm512_add_pd(acc.s0, _mm512_cvtps_pd(_mm512_castps512_ps256(p)));
    acc.s1 = _mm512_add_pd(acc.s1, _mm512_cvtps_pd(_mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(p), 1))));
}

template <int R, int... J>
[[gnu::target("avx512f,avx512dq"), gnu::always_inline]] inline void ClearRows512(RowNest<RowAcc512, R>& acc,
                                                                                 std::integer_sequence<int, J...>)
{
    ((RowAt<J>(acc) = RowAcc512{_mm512_setzero_pd(), _mm512_setzero_pd(), _mm512_castsi512_ps(_mm512_set1_epi32(-1)),
                                _mm512_setzero_ps()}),
     ...);
}

template <bool bSq, int R, int... J>
[[gnu::target("avx512f,avx512dq"), gnu::always_inline]] inline void
AddRows512(RowNest<RowAcc512, R>& acc, const float* const* x, int at, __mmask16 lanes, __m512 av,
           std::integer_sequence<int, J...>)
{
    (AddRow512<bSq>(RowAt<J>(acc), x[J] + at, lanes, av), ...);
}

template <int R, int... J>
[[gnu::target("avx512f,avx512dq"), gnu::always_inline]] inline void TakeRows512(RowNest<RowAcc512, R>& acc, __m512d* s0,
                                                                                __m512d* s1, __m512* lo, __m512* hi,
                                                                                std::integer_sequence<int, J...>)
{
    ((s0[J] = RowAt<J>(acc).s0, s1[J] = RowAt<J>(acc).s1, lo[J] = RowAt<J>(acc).lo, hi[J] = RowAt<J>(acc).hi), ...);
}

// The largest magnitude of the products (hi) and the smallest nonzero one
// (lo) are kept as floats by the range instruction, which takes the larger
// or smaller magnitude with the sign cleared in one step (one instruction
// less per sixteen products than the integer and, max, sub and min). It
// passes over a NaN product (the other operand is taken): a NaN shows in
// the double sum instead, which MergePiece reads as a break. lo starts as
// all ones (no nonzero product yet), which the first nonzero product
// replaces; its lanes' minimum less one is the piece's low.
template <int R, bool bSq>
[[gnu::target("avx512f,avx512dq")]] void RowPiecesAvx512(const float* const* x, const float* a, const uint32_t* use,
                                                         int k0, int m, Piece* out)
{
    constexpr auto kRowSeq = std::make_integer_sequence<int, R>{};
    RowNest<RowAcc512, R> acc;
    ClearRows512(acc, kRowSeq);
    if (!bSq)
        a += k0;
    if (use != nullptr)
        use += k0;
    for (int k = 0; k < m; k += 16) {
        __mmask16 lanes = static_cast<__mmask16>(k + 16 <= m ? 0xffffu : (1u << (m - k)) - 1u);
        if (use != nullptr)
            lanes =
                _mm512_mask_cmpneq_epi32_mask(lanes, _mm512_maskz_loadu_epi32(lanes, use + k), _mm512_setzero_si512());
        const __m512 av = bSq ? _mm512_setzero_ps() : _mm512_maskz_loadu_ps(lanes, a + k);
        AddRows512<bSq>(acc, x, k0 + k, lanes, av, kRowSeq);
    }
    __m512d s0[R], s1[R];
    __m512 lo[R], hi[R];
    TakeRows512(acc, s0, s1, lo, hi, kRowSeq);
    const auto Low = [](uint32_t least) { return least == ~0u ? least : least - 1u; };
    if (R == 1) {
        out[0] = Piece{_mm512_reduce_add_pd(_mm512_add_pd(s0[0], s1[0])),
                       Low(static_cast<uint32_t>(_mm512_reduce_min_epu32(_mm512_castps_si512(lo[0])))),
                       static_cast<uint32_t>(_mm512_reduce_max_epu32(_mm512_castps_si512(hi[0])))};
        return;
    }
    // The rows' reductions across the lanes together, two rows a vector
    // after the first step and four after the second (fewer shuffles than a
    // row at a time). The order of the double additions differs from a row
    // alone, which does not matter: a piece's double sum is taken only where
    // it is exact (MergePiece), so in any order; min and max have none.
    // Rows past R repeat row 0 and are not read.
    __m512d d[8];
    __m512i l[8], h[8];
#pragma GCC unroll 8
    for (int r = 0; r < 8; ++r) {
        const int q = r < R ? r : 0;
        d[r] = _mm512_add_pd(s0[q], s1[q]);
        l[r] = _mm512_castps_si512(lo[q]);
        h[r] = _mm512_castps_si512(hi[q]);
    }
    constexpr int kQuads = (R + 3) / 4;
    for (int j = 0; j < kQuads; ++j) {
        __m512d d1[2];
        __m512i l1[2], h1[2];
        for (int i = 0; i < 2; ++i) {
            // 256-bit halves of rows a and b: [a's half sums, b's half sums].
            const int a = 4 * j + 2 * i, b = a + 1;
            d1[i] = _mm512_add_pd(_mm512_shuffle_f64x2(d[a], d[b], 0x44), _mm512_shuffle_f64x2(d[a], d[b], 0xEE));
            l1[i] = _mm512_min_epu32(_mm512_shuffle_i32x4(l[a], l[b], 0x44), _mm512_shuffle_i32x4(l[a], l[b], 0xEE));
            h1[i] = _mm512_max_epu32(_mm512_shuffle_i32x4(h[a], h[b], 0x44), _mm512_shuffle_i32x4(h[a], h[b], 0xEE));
        }
        // 128-bit block q of each vector: row 4 j + q.
        const __m512d d2 =
            _mm512_add_pd(_mm512_shuffle_f64x2(d1[0], d1[1], 0x88), _mm512_shuffle_f64x2(d1[0], d1[1], 0xDD));
        __m512i l2 =
            _mm512_min_epu32(_mm512_shuffle_i32x4(l1[0], l1[1], 0x88), _mm512_shuffle_i32x4(l1[0], l1[1], 0xDD));
        __m512i h2 =
            _mm512_max_epu32(_mm512_shuffle_i32x4(h1[0], h1[1], 0x88), _mm512_shuffle_i32x4(h1[0], h1[1], 0xDD));
        const __m512d d3 = _mm512_add_pd(d2, _mm512_permute_pd(d2, 0x55));
        l2 = _mm512_min_epu32(l2, _mm512_shuffle_epi32(l2, static_cast<_MM_PERM_ENUM>(0x4E)));
        l2 = _mm512_min_epu32(l2, _mm512_shuffle_epi32(l2, static_cast<_MM_PERM_ENUM>(0xB1)));
        h2 = _mm512_max_epu32(h2, _mm512_shuffle_epi32(h2, static_cast<_MM_PERM_ENUM>(0x4E)));
        h2 = _mm512_max_epu32(h2, _mm512_shuffle_epi32(h2, static_cast<_MM_PERM_ENUM>(0xB1)));
        alignas(64) double ds[8];
        alignas(64) uint32_t ls[16], hs[16];
        _mm512_store_pd(ds, d3);
        _mm512_store_si512(ls, l2);
        _mm512_store_si512(hs, h2);
        for (int q = 0; q < 4 && 4 * j + q < R; ++q)
            out[4 * j + q] = Piece{ds[2 * q], Low(ls[4 * q]), hs[4 * q]};
    }
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// The pieces of the nr rows (1 to kGroup) of a group on the path (a is
// not read with bSq); on the AVX2 path the rows ahead (unless null) are
// fetched meanwhile, row ahead[j] as row x[j] is read.
template <int R, bool bSq>
void RowPieces(Path path, const float* const* x, const float* const* ahead, const float* a, const uint32_t* use, int k0,
               int m, Piece* out)
{
    if (path == Path::Avx512)
        RowPiecesAvx512<R, bSq>(x, a, use, k0, m, out);
    else if (ahead != nullptr)
        RowPiecesAvx2<R, bSq, true>(x, ahead, a, use, k0, m, out);
    else
        RowPiecesAvx2<R, bSq, false>(x, nullptr, a, use, k0, m, out);
}

template <bool bSq>
void GroupPieces(Path path, const float* const* x, const float* const* ahead, int nr, const float* a,
                 const uint32_t* use, int k0, int m, Piece* out)
{
    static_assert(kGroup == 6);
    switch (nr) {
    case 1:
        RowPieces<1, bSq>(path, x, ahead, a, use, k0, m, out);
        break;
    case 2:
        RowPieces<2, bSq>(path, x, ahead, a, use, k0, m, out);
        break;
    case 3:
        RowPieces<3, bSq>(path, x, ahead, a, use, k0, m, out);
        break;
    case 4:
        RowPieces<4, bSq>(path, x, ahead, a, use, k0, m, out);
        break;
    case 5:
        RowPieces<5, bSq>(path, x, ahead, a, use, k0, m, out);
        break;
    default:
        RowPieces<6, bSq>(path, x, ahead, a, use, k0, m, out);
        break;
    }
}

} // namespace

// Rows of at most this many columns fetch the rows summed after them.
constexpr int kAheadCols = 2 * kCols;

void RowSums(const float* const* rows, const float* a, const unsigned* use, int nRows, int len, long double* out,
             Counts* pCounts, const float* const* next, int nNext)
{
    const Path path = ActivePath();
    Counts counts;
    for (int r0 = 0; r0 < nRows; r0 += kGroup) {
        const float* const* x = rows + r0;
        const int nr = std::min(kGroup, nRows - r0);
        const float* const ar[kGroup] = {a, a, a, a, a, a};
        // A narrow row's group fetches the rows summed after it, the next
        // group's or the caller's next ones (a group's own row where there
        // are too few). A wide row is a long enough stream for the processor
        // to fetch ahead by itself.
        const float* ahead[kGroup];
        const bool bAhead = len <= kAheadCols && (r0 + kGroup < nRows || nNext > 0);
        for (int j = 0; bAhead && j < nr; ++j) {
            const int i = r0 + kGroup + j;
            ahead[j] = i < nRows ? rows[i] : i - nRows < nNext ? next[i - nRows] : x[j];
        }
        const float* const* pAhead = bAhead ? ahead : nullptr;
        SumRows(x, nr, ar, use, len, out + r0, counts,
                [&](int k0, int m, Piece* pieces) { GroupPieces<false>(path, x, pAhead, nr, a, use, k0, m, pieces); });
    }
    if (pCounts != nullptr)
        *pCounts = counts;
}

void RowSumsOfSquares(const float* const* rows, int nRows, int len, long double* out, Counts* pCounts)
{
    const Path path = ActivePath();
    Counts counts;
    for (int r0 = 0; r0 < nRows; r0 += kGroup) {
        const float* const* x = rows + r0;
        const int nr = std::min(kGroup, nRows - r0);
        SumRows(x, nr, x, nullptr, len, out + r0, counts, [&](int k0, int m, Piece* pieces) {
            GroupPieces<true>(path, x, nullptr, nr, nullptr, nullptr, k0, m, pieces);
        });
    }
    if (pCounts != nullptr)
        *pCounts = counts;
}

namespace
{
inline float DeflateOne(float x, float p, float t)
{
    return static_cast<float>(static_cast<long double>(x) - static_cast<long double>(t) * p);
}

bool DeflateChain(float* out, const float* x, const float* p, float t, int k0, int len)
{
    bool bMissing = false;
    for (int k = k0; k < len; ++k) {
        out[k] = DeflateOne(x[k], p[k], t);
        bMissing |= out[k] == kMis;
    }
    return bMissing;
}

// Eight elements at a time in double lanes. The difference d of x and the
// exact product, rounded to double, rounds to float as the exact difference
// (and its long double rounding) does, unless d lies half-way between two
// neighbours of the float grid, normal or subnormal. Such a d has at least
// 28 trailing zero bits, as have zero, the infinities and NaN converted from
// float: those elements are formed in long double.
__attribute__((target("avx2"))) inline __m256i Halfway(__m256d d)
{
    const __m256i low = _mm256_set1_epi64x(0x0fffffff);
    return _mm256_cmpeq_epi64(_mm256_and_si256(_mm256_castpd_si256(d), low), _mm256_setzero_si256());
}

__attribute__((target("avx2"))) bool DeflateAvx2(float* out, const float* x, const float* p, float t, int len)
{
    const __m256 miss = _mm256_set1_ps(kMis);
    __m256 missing = _mm256_setzero_ps();
    const __m256d tt = _mm256_set1_pd(static_cast<double>(t));
    int k = 0;
    for (; k + 8 <= len; k += 8) {
        const __m256d d0 = _mm256_sub_pd(_mm256_cvtps_pd(_mm_loadu_ps(x + k)),
                                         _mm256_mul_pd(tt, _mm256_cvtps_pd(_mm_loadu_ps(p + k))));
        const __m256d d1 = _mm256_sub_pd(_mm256_cvtps_pd(_mm_loadu_ps(x + k + 4)),
                                         _mm256_mul_pd(tt, _mm256_cvtps_pd(_mm_loadu_ps(p + k + 4))));
        if (_mm256_movemask_pd(_mm256_castsi256_pd(_mm256_or_si256(Halfway(d0), Halfway(d1)))) == 0) {
            const __m256 r = _mm256_set_m128(_mm256_cvtpd_ps(d1), _mm256_cvtpd_ps(d0));
            missing = _mm256_or_ps(missing, _mm256_cmp_ps(r, miss, _CMP_EQ_OQ));
            _mm256_storeu_ps(out + k, r);
            continue;
        }
        for (int l = 0; l < 8; ++l)
            out[k + l] = DeflateOne(x[k + l], p[k + l], t);
        missing = _mm256_or_ps(missing, _mm256_cmp_ps(_mm256_loadu_ps(out + k), miss, _CMP_EQ_OQ));
    }
    const bool bTail = DeflateChain(out, x, p, t, k, len);
    return _mm256_movemask_ps(missing) != 0 || bTail;
}

// Sixteen elements at a time, as DeflateAvx2. The product of two floats is
// exact in double, so the fused x - t p rounds the same exact difference
// once, as the product and the subtraction do. (The conversions take a mask
// of every lane: the plain forms read an undefined source that gcc 12 warns
// about.)
__attribute__((target("avx512f"))) bool DeflateAvx512(float* out, const float* x, const float* p, float t, int len)
{
    const __m256 miss = _mm256_set1_ps(kMis);
    const __m512i low = _mm512_set1_epi64(0x0fffffff);
    __m256 missing = _mm256_setzero_ps();
    const __m512d tt = _mm512_set1_pd(static_cast<double>(t));
    int k = 0;
    for (; k + 16 <= len; k += 16) {
        const __m512d d0 = _mm512_fnmadd_pd(tt, _mm512_maskz_cvtps_pd(0xFF, _mm256_loadu_ps(p + k)),
                                            _mm512_maskz_cvtps_pd(0xFF, _mm256_loadu_ps(x + k)));
        const __m512d d1 = _mm512_fnmadd_pd(tt, _mm512_maskz_cvtps_pd(0xFF, _mm256_loadu_ps(p + k + 8)),
                                            _mm512_maskz_cvtps_pd(0xFF, _mm256_loadu_ps(x + k + 8)));
        const __mmask8 h0 = _mm512_testn_epi64_mask(_mm512_castpd_si512(d0), low);
        const __mmask8 h1 = _mm512_testn_epi64_mask(_mm512_castpd_si512(d1), low);
        if ((h0 | h1) == 0) {
            const __m256 r0 = _mm512_maskz_cvtpd_ps(0xFF, d0), r1 = _mm512_maskz_cvtpd_ps(0xFF, d1);
            missing = _mm256_or_ps(
                missing, _mm256_or_ps(_mm256_cmp_ps(r0, miss, _CMP_EQ_OQ), _mm256_cmp_ps(r1, miss, _CMP_EQ_OQ)));
            _mm256_storeu_ps(out + k, r0);
            _mm256_storeu_ps(out + k + 8, r1);
            continue;
        }
        for (int l = 0; l < 16; ++l)
            out[k + l] = DeflateOne(x[k + l], p[k + l], t);
        missing = _mm256_or_ps(missing, _mm256_or_ps(_mm256_cmp_ps(_mm256_loadu_ps(out + k), miss, _CMP_EQ_OQ),
                                                     _mm256_cmp_ps(_mm256_loadu_ps(out + k + 8), miss, _CMP_EQ_OQ)));
    }
    const bool bTail = DeflateAvx2(out + k, x + k, p + k, t, len - k);
    return _mm256_movemask_ps(missing) != 0 || bTail;
}
} // namespace

bool Deflate(float* x, const float* p, float t, int len)
{
    return Deflate(x, x, p, t, len);
}

bool Deflate(float* out, const float* x, const float* p, float t, int len)
{
    switch (ActivePath()) {
    case Path::Baseline:
        return DeflateChain(out, x, p, t, 0, len);
    case Path::Avx2:
        return DeflateAvx2(out, x, p, t, len);
    case Path::Avx512:
        return DeflateAvx512(out, x, p, t, len);
    }
    return DeflateChain(out, x, p, t, 0, len);
}

} // namespace NCExactSum
