// The path choice of the exact sums (see ExactSum.h), and the vector passes
// of the column sums over a batch of rows, one per wide instruction set
// (the rows of a batch and the outputs of a pass: ExactSumDetail.h).

#include "nc/mat/kernels/ExactSum.h"
#include "nc/mat/kernels/ExactSumDetail.h"
#include "nc/util/MissingValue.h"

#include <atomic>
#include <cstdint>

#include <immintrin.h>

namespace NCExactSum
{
namespace
{

using NCMissing::kMis;

// ---------------------------------------------------------------------------
// Path choice

std::atomic<int> gForced{-1};

Path WidestPath()
{
    static const Path widest = [] {
        __builtin_cpu_init();
        // (the row pieces of the widest path take the range instruction of
        // AVX-512DQ as well)
        if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq"))
            return Path::Avx512;
        if (__builtin_cpu_supports("avx2"))
            return Path::Avx2;
        return Path::Baseline;
    }();
    return widest;
}

// ---------------------------------------------------------------------------
// Vector passes

// Floats the AVX2 column pass fetches ahead of the columns it reads: a
// batch's rows are as many streams, so that 32 rows fetched 64 floats ahead
// asked for 128 lines at once, more than a core keeps in flight, and the
// pass of rows from memory took half as long again as in the cache; at 48
// (three lines a row) it takes about a sixth longer.
constexpr int kAvx2Ahead = 48;

// Rows of at most kNarrowColumns columns whose next batch is known fetch
// that batch's rows all through their own batch, kNarrowLead floats ahead
// of the column read (a batch of such rows is read in a few thousand
// cycles: fetched only kAvx2Ahead floats ahead, the rows came late, and the
// pass over rows of 200 columns took half as long again).
constexpr int kNarrowColumns = 256;
constexpr int kNarrowLead = 32;

// A column pass's sums of eight columns: members of a struct the pass keeps
// in registers. Its steps are always inlined: called, they took the sums by
// reference in memory, a store and a load of each per row and eight
// columns (gcc did not inline them into every instance of the pass).
struct Stats256
{
    __m256d s0, s1;
    __m256 abs;
    __m256i lo, hi;
};

__attribute__((target("avx2"), always_inline)) inline void Clear(Stats256& st)
{
    st.s0 = st.s1 = _mm256_setzero_pd();
    st.abs = _mm256_setzero_ps();
    st.lo = _mm256_set1_epi32(-1);
    st.hi = _mm256_setzero_si256();
}

// lo: the smallest nonzero magnitude less one (a zero magnitude gives all
// ones). bNonzero: the smallest magnitude itself, zeros included, without
// the subtraction (on this processor each of the step's operations costs
// about a tenth of it: a 256-bit operation runs as two halves), which is the
// smallest nonzero one wherever the batch has no zero product beside
// nonzero ones (ZeroBesideNonzero).
template <bool bNonzero = false>
__attribute__((target("avx2"), always_inline)) inline void Add(__m256 p, Stats256& st)
{
    const __m256i ab = _mm256_and_si256(_mm256_castps_si256(p), _mm256_set1_epi32(0x7fffffff));
    st.abs = _mm256_add_ps(st.abs, _mm256_castsi256_ps(ab));
    st.hi = _mm256_max_epu32(st.hi, ab);
    st.lo = _mm256_min_epu32(st.lo, bNonzero ? ab : _mm256_sub_epi32(ab, _mm256_set1_epi32(1)));
    st.s0 = _mm256_add_pd(st.s0, _mm256_cvtps_pd(_mm256_castps256_ps128(p)));
    st.s1 = _mm256_add_pd(st.s1, _mm256_cvtps_pd(_mm256_extractf128_ps(p, 1)));
}

// Whether some lane of the sums of Add<true> stored by Store<true> has a
// zero product beside nonzero ones (the smallest magnitude 0, the largest
// not): its smallest nonzero magnitude is not known. (Read from the stored
// sums: taken from the registers, the check made gcc copy the smallest and
// largest magnitudes to other registers at every step.)
__attribute__((target("avx2"), always_inline)) inline bool ZeroBesideNonzero(const BatchOut& o, int k)
{
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(o.low + k));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(o.high + k));
    const __m256i bad = _mm256_andnot_si256(_mm256_cmpeq_epi32(high, _mm256_setzero_si256()),
                                            _mm256_cmpeq_epi32(low, _mm256_setzero_si256()));
    return !_mm256_testz_si256(bad, bad);
}

template <bool bNonzero = false>
__attribute__((target("avx2"), always_inline)) inline void Store(const BatchOut& o, int k, const Stats256& st)
{
    _mm256_storeu_pd(o.sum + k, st.s0);
    _mm256_storeu_pd(o.sum + k + 4, st.s1);
    _mm256_storeu_ps(o.abs + k, st.abs);
    // (without bNonzero, all ones of a lane of zero products gives 0; stored
    // as it is, lo kept gcc from copying it to another register each step)
    const __m256i low = bNonzero ? st.lo : _mm256_add_epi32(st.lo, _mm256_set1_epi32(1));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o.low + k), low);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o.high + k), st.hi);
}

// Eight columns from k on (lanes past len read nothing). bMasks: some row
// of the batch looks for missing values; where none does, every lane of
// every row is present and the products are taken as they are (the same
// values as masked by all ones).
//
// bUpdate: each row's eight values updated first (b.pUpdate), each lane as
// the float expression x + p * f, stored, then summed.
//
// bFull: all eight columns lie in the rows (k + 8 <= len), chosen by the
// caller (as a test of each row's step, gcc kept a compare and a branch in
// the loop).
//
// bOwnRow: each row fetches its own values ahead (OwnRowFetch), at an
// address formed from the one it reads (as a pointer of its own, the row's
// fetch took another load and addition each step, some 3% of the block).
//
// bNonzero: the products' sums by Add<true> (rows without missing values);
// returns whether some lane has a zero product beside nonzero ones, whose
// stored outputs are then not valid (the caller sums the block again
// without it).
template <bool bDen, bool bMasks, bool bUpdate, bool bFull, bool bOwnRow, bool bNonzero = false>
__attribute__((target("avx2"))) bool PassAvx2Block(const BatchRows& b, int k, int len, const BatchOut& on,
                                                   const BatchOut& od)
{
    static_assert(!bNonzero || !bMasks);
    const int m = bFull ? 8 : len - k;
    const __m256i lanes = _mm256_cmpgt_epi32(_mm256_set1_epi32(m), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    const __m256 miss = _mm256_set1_ps(kMis);
    __m256 pv = _mm256_setzero_ps(), missResult = pv;
    if (bUpdate) {
        pv = bFull ? _mm256_loadu_ps(b.pUpdate->p + k) : _mm256_maskload_ps(b.pUpdate->p + k, lanes);
        missResult = _mm256_set1_ps(b.pUpdate->missResult);
    }
    Stats256 sn, sd;
    Clear(sn);
    Clear(sd);
    // Each row is a stream of its own, fetched kAvx2Ahead floats ahead; near
    // its end, the stream goes on in the row the next batch reads in its
    // place (short rows are too short for the processor to fetch them by
    // itself, and the next batch's first columns would wait on memory).
    // Narrow rows fetch the next batch's row throughout (kNarrowColumns).
    const int fetchAt = len <= kNarrowColumns ? k + kNarrowLead : k + kAvx2Ahead - len;
    const int nb = b.nb;
    for (int r = 0; r < nb; ++r) {
        const float* x = b.rows[r] + k;
        _mm_prefetch(reinterpret_cast<const char*>(bOwnRow ? x + kAvx2Ahead : b.ahead[r] + fetchAt), _MM_HINT_T0);
        __m256 xv = bFull ? _mm256_loadu_ps(x) : _mm256_maskload_ps(x, lanes);
        if (bUpdate) {
            const __m256 v = _mm256_add_ps(xv, _mm256_mul_ps(pv, _mm256_set1_ps(b.f[r])));
            xv = _mm256_blendv_ps(v, missResult, _mm256_cmp_ps(v, miss, _CMP_EQ_OQ));
            float* out = const_cast<float*>(x);
            if (bFull)
                _mm256_storeu_ps(out, xv);
            else
                _mm256_maskstore_ps(out, lanes, xv);
        }
        const __m256 product = _mm256_mul_ps(xv, _mm256_set1_ps(b.w[r]));
        if (!bMasks) {
            Add<bNonzero>(product, sn);
            if (bDen)
                Add(_mm256_set1_ps(b.ww[r]), sd);
            continue;
        }
        const __m256 present = _mm256_or_ps(_mm256_cmp_ps(xv, miss, _CMP_NEQ_UQ),
                                            _mm256_castsi256_ps(_mm256_set1_epi32(static_cast<int>(b.all[r]))));
        Add(_mm256_and_ps(product, present), sn);
        if (bDen)
            Add(_mm256_and_ps(_mm256_set1_ps(b.ww[r]), present), sd);
    }
    if (bDen)
        Store(od, k, sd);
    Store<bNonzero>(on, k, sn);
    return bNonzero && ZeroBesideNonzero(on, k);
}

// The block from k on of a batch. Where no row looks for missing values and
// no block before it in the batch had a zero product beside nonzero ones
// (bZeros), its products' sums by Add<true>; a block that has one is summed
// again by Add, reading the rows as the first sum left them (updated), and
// so is the rest of the batch (zero products come in numbers where they come
// at all; one block again costs a batch of many blocks little).
template <bool bMasks, bool bUpdate, bool bFull, bool bOwnRow>
__attribute__((always_inline)) inline void PassAvx2Step(const BatchRows& b, int k, int len, const BatchOut& on,
                                                        const BatchOut* pOd, bool& bZeros)
{
    const BatchOut& od = pOd != nullptr ? *pOd : on;
    if constexpr (!bMasks)
        if (!bZeros) {
            const bool bAgain = pOd != nullptr
                                    ? PassAvx2Block<true, false, bUpdate, bFull, bOwnRow, true>(b, k, len, on, od)
                                    : PassAvx2Block<false, false, bUpdate, bFull, bOwnRow, true>(b, k, len, on, od);
            if (!bAgain)
                return;
            bZeros = true;
            PassAvx2Block<false, false, false, bFull, bOwnRow>(b, k, len, on, od);
            return;
        }
    if (pOd != nullptr)
        PassAvx2Block<true, bMasks, bUpdate, bFull, bOwnRow>(b, k, len, on, od);
    else
        PassAvx2Block<false, bMasks, bUpdate, bFull, bOwnRow>(b, k, len, on, od);
}

// Whether each row of the block from k on fetches its own values ahead:
// where no next batch is known, and within a row that is not narrow;
// else the row of the next batch that the pass reads in its place.
inline bool OwnRowFetch(const BatchRows& b, int k, int len)
{
    return b.ahead == nullptr || (len > kNarrowColumns && k + kAvx2Ahead < len);
}

template <bool bMasks, bool bUpdate>
void PassAvx2Columns(const BatchRows& b, int len, const BatchOut& on, const BatchOut* pOd)
{
    bool bZeros = false;
    int k = 0;
    for (; k + 8 <= len; k += 8) {
        if (OwnRowFetch(b, k, len))
            PassAvx2Step<bMasks, bUpdate, true, true>(b, k, len, on, pOd, bZeros);
        else
            PassAvx2Step<bMasks, bUpdate, true, false>(b, k, len, on, pOd, bZeros);
    }
    if (k < len) {
        if (OwnRowFetch(b, k, len))
            PassAvx2Step<bMasks, bUpdate, false, true>(b, k, len, on, pOd, bZeros);
        else
            PassAvx2Step<bMasks, bUpdate, false, false>(b, k, len, on, pOd, bZeros);
    }
}

} // namespace

void PassAvx2(const BatchRows& b, int len, const BatchOut& on, const BatchOut* pOd)
{
    bool bMasks = false;
    for (int r = 0; r < b.nb; ++r)
        bMasks = bMasks || b.all[r] != ~0u;
    const bool bUpdate = b.pUpdate != nullptr;
    if (bMasks)
        bUpdate ? PassAvx2Columns<true, true>(b, len, on, pOd) : PassAvx2Columns<true, false>(b, len, on, pOd);
    else
        bUpdate ? PassAvx2Columns<false, true>(b, len, on, pOd) : PassAvx2Columns<false, false>(b, len, on, pOd);
}

// The update of a batch's rows as ColumnSums' pUpdate makes it, element by
// element (the paths that do not make it in their pass).
void UpdateRows(const BatchRows& b, int len)
{
    const float* p = b.pUpdate->p;
    for (int r = 0; r < b.nb; ++r) {
        float* x = const_cast<float*>(b.rows[r]);
        const float f = b.f[r];
        for (int k = 0; k < len; ++k) {
            const float q = p[k] * f;
            const float v = x[k] + q;
            x[k] = v == kMis ? b.pUpdate->missResult : v;
        }
    }
}

namespace
{
// The same with sixteen columns a vector (compiled everywhere, chosen only
// where the processor has the instructions).
#if defined(__GNUC__) && !defined(__clang__)
// GCC takes the undefined upper parts inside its own AVX-512 intrinsics for
// uninitialised values.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
struct Stats512
{
    __m512d s0, s1;
    __m512 abs;
    __m512i lo, hi;
};

__attribute__((target("avx512f"), always_inline)) inline void Clear(Stats512& st)
{
    st.s0 = st.s1 = _mm512_setzero_pd();
    st.abs = _mm512_setzero_ps();
    st.lo = _mm512_set1_epi32(-1);
    st.hi = _mm512_setzero_si512();
}

__attribute__((target("avx512f"), always_inline)) inline void Add(__m512 p, Stats512& st)
{
    const __m512i ab = _mm512_and_si512(_mm512_castps_si512(p), _mm512_set1_epi32(0x7fffffff));
    st.abs = _mm512_add_ps(st.abs, _mm512_castsi512_ps(ab));
    st.hi = _mm512_max_epu32(st.hi, ab);
    st.lo = _mm512_min_epu32(st.lo, _mm512_sub_epi32(ab, _mm512_set1_epi32(1)));
    st.s0 = _mm512_add_pd(st.s0, _mm512_cvtps_pd(_mm512_castps512_ps256(p)));
    st.s1 = _mm512_add_pd(st.s1, _mm512_cvtps_pd(_mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(p), 1))));
}

__attribute__((target("avx512f"), always_inline)) inline void Store(const BatchOut& o, int k, const Stats512& st)
{
    _mm512_storeu_pd(o.sum + k, st.s0);
    _mm512_storeu_pd(o.sum + k + 8, st.s1);
    _mm512_storeu_ps(o.abs + k, st.abs);
    _mm512_storeu_si512(o.low + k, _mm512_add_epi32(st.lo, _mm512_set1_epi32(1)));
    _mm512_storeu_si512(o.high + k, st.hi);
}

// Floats the column pass fetches ahead in each row.
constexpr int kColumnAhead = 128;

// bAllPresent: no row of the batch looks for missing values (every
// b.all[r] is all ones), so every lane within the row is present.
template <bool bAllPresent>
__attribute__((target("avx512f"))) void PassAvx512Rows(const BatchRows& b, int len, const BatchOut& on,
                                                       const BatchOut* pOd)
{
    const __m512 miss = _mm512_set1_ps(kMis);
    int k = 0;
    if (bAllPresent && pOd == nullptr)
        // Four strips of 16 columns side by side, each row's four products
        // into four sets of sums (each column's terms still added in row
        // order), so that the adders of one strip need not wait for the last
        // row's sum.
        for (; k + 64 <= len; k += 64) {
            Stats512 s[4];
#pragma GCC unroll 4
            for (int j = 0; j < 4; ++j)
                Clear(s[j]);
            for (int r = 0; r < b.nb; ++r) {
                const float* x = b.rows[r] + k;
                const __m512 wv = _mm512_set1_ps(b.w[r]);
#pragma GCC unroll 4
                for (int j = 0; j < 4; ++j)
                    _mm_prefetch(reinterpret_cast<const char*>(x + kColumnAhead + 16 * j), _MM_HINT_T0);
#pragma GCC unroll 4
                for (int j = 0; j < 4; ++j)
                    Add(_mm512_mul_ps(_mm512_loadu_ps(x + 16 * j), wv), s[j]);
            }
#pragma GCC unroll 4
            for (int j = 0; j < 4; ++j)
                Store(on, k + 16 * j, s[j]);
        }
    for (; k < len; k += 16) {
        const int m = std::min(16, len - k);
        const __mmask16 lanes = static_cast<__mmask16>((1u << m) - 1u);
        Stats512 sn, sd;
        Clear(sn);
        Clear(sd);
        for (int r = 0; r < b.nb; ++r) {
            // The batch's rows are as many streams: each is fetched ahead.
            _mm_prefetch(reinterpret_cast<const char*>(b.rows[r] + k + kColumnAhead), _MM_HINT_T0);
            const __m512 xv = _mm512_maskz_loadu_ps(lanes, b.rows[r] + k);
            const __mmask16 present =
                bAllPresent
                    ? lanes
                    : static_cast<__mmask16>(
                          (_mm512_cmp_ps_mask(xv, miss, _CMP_NEQ_UQ) | static_cast<__mmask16>(b.all[r])) & lanes);
            Add(_mm512_maskz_mul_ps(present, xv, _mm512_set1_ps(b.w[r])), sn);
            if (pOd != nullptr)
                Add(_mm512_maskz_mov_ps(present, _mm512_set1_ps(b.ww[r])), sd);
        }
        Store(on, k, sn);
        if (pOd != nullptr)
            Store(*pOd, k, sd);
    }
}

} // namespace

void PassAvx512(const BatchRows& b, int len, const BatchOut& on, const BatchOut* pOd)
{
    bool bAllPresent = true;
    for (int r = 0; r < b.nb; ++r)
        bAllPresent = bAllPresent && b.all[r] == ~0u;
    if (bAllPresent)
        PassAvx512Rows<true>(b, len, on, pOd);
    else
        PassAvx512Rows<false>(b, len, on, pOd);
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

bool CpuRuns(Path path)
{
    return static_cast<int>(path) <= static_cast<int>(WidestPath());
}

Path ActivePath()
{
    const int forced = gForced.load(std::memory_order_relaxed);
    return forced >= 0 ? static_cast<Path>(forced) : WidestPath();
}

bool ForcePath(Path path)
{
    if (!CpuRuns(path))
        return false;
    gForced.store(static_cast<int>(path), std::memory_order_relaxed);
    return true;
}

void ResetPath()
{
    gForced.store(-1, std::memory_order_relaxed);
}

} // namespace NCExactSum
