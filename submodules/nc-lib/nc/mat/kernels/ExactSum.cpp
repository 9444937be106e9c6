// Exact column sums of float products (see ExactSum.h): the merge of a
// batch into the running long double sums, the running sums of a block of
// rows, and the join of the blocks a team summed. (The path choice and the
// vector passes: ExactSumPasses.cpp; the row sums: ExactSumRows.cpp; what
// they share: ExactSumDetail.h.)

#include "nc/mat/kernels/ExactSum.h"
#include "nc/mat/kernels/ExactSumDetail.h"
#include "nc/mat/kernels/HelperTeam.h"
#include "nc/util/MissingValue.h"
#include "utl/ThreadKept.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <immintrin.h>

namespace NCExactSum
{
namespace
{

using NCMissing::kMis;

// ---------------------------------------------------------------------------
// Merge

// Running column sums, a column an entry of each array (the fields of
// Running side by side, for the vector merge).
//
// The long double sums (acc) are +0 in every column until a merge spills a
// column's double sum into its own or a column goes to the chain, which
// most passes never do: until then the array is not written or read (every
// column's acc is +0), so that a block's state written at each pass's start
// and read by the join on other cores is two thirds as large.
struct ColumnState
{
    explicit ColumnState(size_t n)
        : pending(n, 0.0), pendBound(n, 0.0), bound(n, 0.0), grid(n, INT_MAX), chain(n, 0), acc(n, 0.0L)
    {}
    // Room for n columns, in the storage the vectors have; their state is
    // set by Start.
    void Size(size_t n)
    {
        acc.resize(n);
        pending.resize(n);
        pendBound.resize(n);
        bound.resize(n);
        grid.resize(n);
        chain.resize(n);
    }
    // Columns [k0, k1) as new ones, as ColumnState(n) makes them (from
    // column 0: every column's acc +0 again).
    void Start(int k0, int k1)
    {
        const auto b = static_cast<std::ptrdiff_t>(k0), e = static_cast<std::ptrdiff_t>(k1);
        if (k0 == 0)
            bAccLive = false;
        else if (bAccLive)
            std::fill(acc.begin() + b, acc.begin() + e, 0.0L);
        std::fill(pending.begin() + b, pending.begin() + e, 0.0);
        std::fill(pendBound.begin() + b, pendBound.begin() + e, 0.0);
        std::fill(bound.begin() + b, bound.begin() + e, 0.0);
        std::fill(grid.begin() + b, grid.begin() + e, INT_MAX);
        std::fill(chain.begin() + b, chain.begin() + e, 0);
    }
    // Column k's acc (+0 while the array is not in use).
    long double Acc(size_t k) const { return bAccLive ? acc[k] : 0.0L; }
    // Whether some column's acc may differ from +0.
    bool AccLive() const { return bAccLive; }
    // The array of acc in use, every column's value in it: for a write.
    long double* LiveAcc()
    {
        if (!bAccLive) {
            std::fill(acc.begin(), acc.end(), 0.0L);
            bAccLive = true;
        }
        return acc.data();
    }
    Running Get(int k) const
    {
        const auto i = static_cast<size_t>(k);
        return Running{Acc(i), pending[i], pendBound[i], bound[i], grid[i], chain[i] != 0};
    }
    void Put(int k, const Running& s)
    {
        const auto i = static_cast<size_t>(k);
        // (+0 needs no array; a sum starting at +0 never becomes -0, but
        // its sign is kept all the same)
        if (bAccLive || s.acc != 0 || std::signbit(s.acc))
            LiveAcc()[i] = s.acc;
        pending[i] = s.pending;
        pendBound[i] = s.pendBound;
        bound[i] = s.bound;
        grid[i] = s.grid;
        chain[i] = s.chain ? -1 : 0;
    }
    std::vector<double> pending, pendBound, bound;
    std::vector<int32_t> grid;
    std::vector<int32_t> chain; // all ones where the column is on the chain

private:
    std::vector<long double> acc;
    bool bAccLive = true;
};

// Adds the batch's terms of the columns ks[0 .. L - 1] to their long double
// sums one by one in row order, the L chains side by side. A missing term is
// +0, which leaves a sum exactly as skipping it would (a sum starting at +0
// never becomes -0). The columns' loop is unrolled so that the L sums stay in
// the x87 registers (as a loop, gcc stored and reloaded each sum in memory at
// every term: the chains of the few columns whose bound breaks then took a
// tenth of the column pass over rows of 200 columns).
template <int L>
void ChainColumns(ColumnState& st, const int* ks, const BatchRows& b, bool bDen)
{
    long double a[L];
    long double* acc = st.LiveAcc();
    for (int j = 0; j < L; ++j)
        a[j] = acc[static_cast<size_t>(ks[j])];
    for (int r = 0; r < b.nb; ++r) {
        const float* x = b.rows[r];
        const uint32_t all = b.all[r];
        const float wr = b.w[r], ww = b.ww[r];
#pragma GCC unroll 4
        for (int j = 0; j < L; ++j) {
            const float xj = x[ks[j]];
            const uint32_t present = all | (xj != kMis ? ~0u : 0u);
            const float term = bDen ? ww : xj * wr;
            a[j] += std::bit_cast<float>(std::bit_cast<uint32_t>(term) & present);
        }
    }
    for (int j = 0; j < L; ++j)
        acc[static_cast<size_t>(ks[j])] = a[j];
}

// The chains of the columns ks[0 .. count - 1], four at a time.
void ChainPending(ColumnState& st, const int* ks, int count, const BatchRows& b, bool bDen)
{
    int i = 0;
    for (; i + 4 <= count; i += 4)
        ChainColumns<4>(st, ks + i, b, bDen);
    for (; i < count; ++i)
        ChainColumns<1>(st, ks + i, b, bDen);
}

// The bound of the magnitudes of column k's batch: the float sum of at most
// kRows magnitudes is within (kRows - 1) 2^-24 of its value.
inline double BatchMagnitudes(const BatchOut& o, int k)
{
    static_assert(kRows <= 256);
    return static_cast<double>(o.abs[k]) * (1 + 0x1p-16);
}

// Adds column k's batch sum (o's entries k) to the long double
// chain s.acc of a column on the chain in one addition, where the chain of
// its terms would add each of them exactly; returns false where they must be
// added one by one (ChainPending). The batch's double sum is exact where its
// products span at most 53 - 24 - kRowsLog orders (the merge's own test).
// With acc in [2^e, 2^(e + 1)) and every term a multiple of its last place
// 2^(e - 63), each partial sum of the chain is a multiple of it, and a long
// double while it stays below 2^(e + 1): where |acc| plus the terms'
// magnitudes does, the chain is exact, and so is acc plus the double sum
// (from acc = 0, the terms' grid and 2^64 of it). The tests take acc rounded
// to double (e from it, where that is not a power of two, which acc just
// below one rounds to) with margins. (A column that goes to the chain late
// in a long pass, its grid made fine by its smallest product, took the
// chain for every later batch: on 100,000 rows of 200 columns about a
// twentieth of the fit with its cross-validation.)
bool AddBatchToChain(Running& s, const BatchOut& o, int k)
{
    const uint32_t high = o.high[k];
    if (high == 0)
        return true; // every term is zero: the chain stays as it is
    const int emax = static_cast<int>(high >> 23);
    const int emin = std::max(static_cast<int>(o.low[k] >> 23), 1);
    if (emax >= 255 || emax - emin > 53 - 24 - kRowsLog)
        return false;
    const double magnitudes = BatchMagnitudes(o, k);
    const long double acc = s.acc;
    const double a = std::fabs(static_cast<double>(acc));
    const uint64_t bits = std::bit_cast<uint64_t>(a);
    const int e = static_cast<int>(bits >> 52) - 1023;
    if (a == 0) {
        if (acc != 0 || !(magnitudes < Pow2(emin - 150 + 64)))
            return false;
    } else {
        // (a not normal, infinite or NaN, or a power of two: the chain)
        if (e < -1022 || e > 1022 || (bits & ((uint64_t{1} << 52) - 1)) == 0 || emin - 150 < e - 63)
            return false;
        // |acc| is within 2^(e - 53) of a; the room below 2^(e + 1) is exact
        const double p = Pow2(e);
        if (!(magnitudes * (1 + 0x1p-40) + p * 0x1p-50 < 2 * p - a))
            return false;
    }
    s.acc = acc + static_cast<long double>(o.sum[k]);
    return true;
}

// Adds the batch's part of column k (o's entries k) to its running sum by
// the double sum where that is exact; returns true where the batch's terms
// must instead be added one by one by the chain (ChainPending). A column on
// the chain takes the batch in one addition where AddBatchToChain can
// (counted in onChain: the batch is on the chain all the same).
bool Merge(ColumnState& st, const BatchOut& o, int k, int& onChain)
{
    Running s = st.Get(k);
    // (MergePiece takes the smallest nonzero magnitude less one)
    bool bChain = MergePiece(s, o.sum[k], BatchMagnitudes(o, k), o.low[k] - 1u, o.high[k], kRowsLog);
    if (bChain && s.chain && AddBatchToChain(s, o, k)) {
        bChain = false;
        ++onChain;
    }
    st.Put(k, s);
    return bChain;
}

// The merge of four columns from k on at once, for the common case: a
// column not on the chain whose batch has a nonzero term, a narrow enough
// span of orders, and fits the grid, the bound and pending takes the batch's
// double sum into pending as MergePiece does. Returns the lanes done so
// (bits 0 to 3), and those with every term zero, which need nothing.
__attribute__((target("avx2"))) int MergeFour(ColumnState& st, const BatchOut& o, int k)
{
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(o.high + k));
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(o.low + k));
    const __m128i chain = _mm_loadu_si128(reinterpret_cast<const __m128i*>(st.chain.data() + k));
    const __m128i gridOld = _mm_loadu_si128(reinterpret_cast<const __m128i*>(st.grid.data() + k));
    const __m128i emax = _mm_srli_epi32(high, 23);
    const __m128i emin = _mm_max_epi32(_mm_srli_epi32(low, 23), _mm_set1_epi32(1));
    const __m128i grid = _mm_min_epi32(gridOld, _mm_sub_epi32(emin, _mm_set1_epi32(150)));
    const __m128i zero = _mm_cmpeq_epi32(high, _mm_setzero_si128());
    const __m128i intOk = _mm_andnot_si128(
        _mm_or_si128(chain, zero),
        _mm_and_si128(_mm_cmplt_epi32(emax, _mm_set1_epi32(255)),
                      _mm_cmplt_epi32(_mm_sub_epi32(emax, emin), _mm_set1_epi32(53 - 24 - kRowsLog + 1))));
    const __m256d mag = _mm256_mul_pd(_mm256_cvtps_pd(_mm_loadu_ps(o.abs + k)), _mm256_set1_pd(1 + 0x1p-16));
    const __m256d bound = _mm256_add_pd(_mm256_loadu_pd(st.bound.data() + k), mag);
    const __m256d pend = _mm256_add_pd(_mm256_loadu_pd(st.pendBound.data() + k), mag);
    // 2^(grid + 63) and 2^(grid + 53) (grid is at least -149 in the lanes
    // that count).
    const __m256i g64 = _mm256_cvtepi32_epi64(grid);
    const __m256d lim63 =
        _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_add_epi64(g64, _mm256_set1_epi64x(63 + 1023)), 52));
    const __m256d lim53 =
        _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_add_epi64(g64, _mm256_set1_epi64x(53 + 1023)), 52));
    const __m256d fast =
        _mm256_and_pd(_mm256_castsi256_pd(_mm256_cvtepi32_epi64(intOk)),
                      _mm256_and_pd(_mm256_cmp_pd(bound, lim63, _CMP_LT_OQ), _mm256_cmp_pd(pend, lim53, _CMP_LT_OQ)));
    const int fastBits = _mm256_movemask_pd(fast);
    if (fastBits != 0) {
        double* pPending = st.pending.data() + k;
        const __m256d sum = _mm256_loadu_pd(o.sum + k);
        const __m256d pending = _mm256_loadu_pd(pPending);
        _mm256_storeu_pd(pPending, _mm256_blendv_pd(pending, _mm256_add_pd(pending, sum), fast));
        _mm256_storeu_pd(st.pendBound.data() + k,
                         _mm256_blendv_pd(_mm256_loadu_pd(st.pendBound.data() + k), pend, fast));
        _mm256_storeu_pd(st.bound.data() + k, _mm256_blendv_pd(_mm256_loadu_pd(st.bound.data() + k), bound, fast));
        const __m128i fast32 = _mm256_castsi256_si128(
            _mm256_permutevar8x32_epi32(_mm256_castpd_si256(fast), _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(st.grid.data() + k), _mm_blendv_epi8(gridOld, grid, fast32));
    }
    return fastBits | _mm_movemask_ps(_mm_castsi128_ps(_mm_andnot_si128(chain, zero)));
}

// MergeFour of eight columns from k on (the same lanes done, each as
// MergeFour does it), where the processor runs the wide path.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
__attribute__((target("avx512f"))) int MergeEight(ColumnState& st, const BatchOut& o, int k)
{
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(o.high + k));
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(o.low + k));
    const __m256i chain = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(st.chain.data() + k));
    const __m256i gridOld = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(st.grid.data() + k));
    const __m256i emax = _mm256_srli_epi32(high, 23);
    const __m256i emin = _mm256_max_epi32(_mm256_srli_epi32(low, 23), _mm256_set1_epi32(1));
    const __m256i grid = _mm256_min_epi32(gridOld, _mm256_sub_epi32(emin, _mm256_set1_epi32(150)));
    const __m256i zero = _mm256_cmpeq_epi32(high, _mm256_setzero_si256());
    const __m256i intOk = _mm256_andnot_si256(
        _mm256_or_si256(chain, zero),
        _mm256_and_si256(_mm256_cmpgt_epi32(_mm256_set1_epi32(255), emax),
                         _mm256_cmpgt_epi32(_mm256_set1_epi32(53 - 24 - kRowsLog + 1), _mm256_sub_epi32(emax, emin))));
    const __m512d mag = _mm512_mul_pd(_mm512_cvtps_pd(_mm256_loadu_ps(o.abs + k)), _mm512_set1_pd(1 + 0x1p-16));
    const __m512d bound = _mm512_add_pd(_mm512_loadu_pd(st.bound.data() + k), mag);
    const __m512d pend = _mm512_add_pd(_mm512_loadu_pd(st.pendBound.data() + k), mag);
    const __m512i g64 = _mm512_cvtepi32_epi64(grid);
    const __m512d lim63 =
        _mm512_castsi512_pd(_mm512_slli_epi64(_mm512_add_epi64(g64, _mm512_set1_epi64(63 + 1023)), 52));
    const __m512d lim53 =
        _mm512_castsi512_pd(_mm512_slli_epi64(_mm512_add_epi64(g64, _mm512_set1_epi64(53 + 1023)), 52));
    const __mmask8 fast = static_cast<__mmask8>(_mm256_movemask_ps(_mm256_castsi256_ps(intOk))) &
                          _mm512_cmp_pd_mask(bound, lim63, _CMP_LT_OQ) & _mm512_cmp_pd_mask(pend, lim53, _CMP_LT_OQ);
    if (fast != 0) {
        double* pPending = st.pending.data() + k;
        const __m512d pending = _mm512_loadu_pd(pPending);
        _mm512_storeu_pd(pPending, _mm512_mask_add_pd(pending, fast, pending, _mm512_loadu_pd(o.sum + k)));
        _mm512_storeu_pd(st.pendBound.data() + k,
                         _mm512_mask_mov_pd(_mm512_loadu_pd(st.pendBound.data() + k), fast, pend));
        _mm512_storeu_pd(st.bound.data() + k, _mm512_mask_mov_pd(_mm512_loadu_pd(st.bound.data() + k), fast, bound));
        const __m256i fast32 = _mm512_cvtepi64_epi32(_mm512_maskz_set1_epi64(fast, -1));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(st.grid.data() + k), _mm256_blendv_epi8(gridOld, grid, fast32));
    }
    return fast | _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_andnot_si256(chain, zero)));
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// Columns merged a step of MergeBatch (a multiple of eight, so that every
// step but the last merges whole vectors).
constexpr int kMergeColumns = 256;

// Merges columns [k0, k1) of a batch into the sums st, listing those the
// chain must take in pending from pending[count] on (and counting in
// onChain those the chain took in one addition).
void MergeColumns(ColumnState& st, const BatchOut& o, int k0, int k1, int* pending, int& count, int& onChain)
{
    int k = k0;
    if (ActivePath() == Path::Avx512)
        for (; k + 8 <= k1; k += 8) {
            const int done = MergeEight(st, o, k);
            if (done == 0xff)
                continue;
            for (int j = 0; j < 8; ++j)
                if ((done & (1 << j)) == 0 && Merge(st, o, k + j, onChain))
                    pending[count++] = k + j;
        }
    for (; k + 4 <= k1; k += 4) {
        const int done = MergeFour(st, o, k);
        if (done == 0xf)
            continue;
        for (int j = 0; j < 4; ++j)
            if ((done & (1 << j)) == 0 && Merge(st, o, k + j, onChain))
                pending[count++] = k + j;
    }
    for (; k < k1; ++k)
        if (Merge(st, o, k, onChain))
            pending[count++] = k;
}

// Merges every column of a batch into the sums st, then runs the chains of
// the columns that need them. Returns how many did. bFirst: the block's
// first batch, whose columns are started (ColumnState::Start) step by step
// just before they are merged, while their state is in cache (a pass over
// the whole state of its own, for each block of each pass, wrote as much
// again, to lines the join had last read on other cores).
int MergeBatch(ColumnState& st, const BatchOut& o, const BatchRows& b, int len, bool bDen, int* pending, bool bFirst)
{
    int count = 0, onChain = 0;
    for (int k0 = 0; k0 < len; k0 += kMergeColumns) {
        const int k1 = std::min(len, k0 + kMergeColumns);
        if (bFirst)
            st.Start(k0, k1);
        MergeColumns(st, o, k0, k1, pending, count, onChain);
    }
    ChainPending(st, pending, count, b, bDen);
    return count + onChain;
}

// Columns joined (and chained where they break) a task of the join.
constexpr int kJoinColumns = 64;

// What the join of a group of kJoinColumns columns reads first of each
// block: the largest bound and the largest pending bound of the group's
// columns, their finest grid, and in flags whether some column of the group
// is on the chain (kGroupChained) and whether some column of the group has a
// nonzero long double sum (kGroupAcc).
struct GroupSummary
{
    double bound;
    double pendBound;
    int32_t grid;
    int32_t flags;
};
constexpr int32_t kGroupChained = 1;
constexpr int32_t kGroupAcc = 2;

// The running column sums of a block of rows.
struct BlockSums
{
    BlockSums(int len, bool bDen) : sn(static_cast<size_t>(len)), sd(bDen ? static_cast<size_t>(len) : 0) {}
    // Room for len columns, in the storage it has, no counts; the sums are
    // started by SumBlock.
    void Reset(int len, bool bDen)
    {
        sn.Size(static_cast<size_t>(len));
        sd.Size(bDen ? static_cast<size_t>(len) : 0);
        counts = Counts{};
    }
    ColumnState sn, sd;
    Counts counts;
    // The summaries of the groups of columns of sn and sd, where the block
    // is one of several (SumBlock's bSummaries).
    std::vector<GroupSummary> gn, gd;
    // A copy of sn's and sd's pending sums for the join (SumBlock's
    // bSummaries), written past the cache.
    std::vector<double> pn, pd;
};

// Whether a long double is zero (either sign): its significand's 64 bits
// are all zero only for zero.
inline bool IsZero(const long double& x)
{
    uint64_t significand;
    std::memcpy(&significand, &x, sizeof significand);
    return significand == 0;
}

// The summaries of the groups of columns [0, len) of st into out.
__attribute__((target("avx2"))) void Summarise(const ColumnState& st, int len, std::vector<GroupSummary>& out)
{
    const int nGroups = (len + kJoinColumns - 1) / kJoinColumns;
    out.resize(static_cast<size_t>(nGroups));
    const bool bAccLive = st.AccLive();
    const double* bound = st.bound.data();
    const double* pendBound = st.pendBound.data();
    const int32_t* grid = st.grid.data();
    const int32_t* chain = st.chain.data();
    for (int g = 0; g < nGroups; ++g) {
        const int k0 = g * kJoinColumns, k1 = std::min(len, k0 + kJoinColumns);
        __m256d b = _mm256_setzero_pd(), pb = _mm256_setzero_pd();
        __m128i gr = _mm_set1_epi32(INT_MAX), ch = _mm_setzero_si128();
        int k = k0;
        for (; k + 4 <= k1; k += 4) {
            // (a bound is never NaN where its column is not on the chain)
            b = _mm256_max_pd(b, _mm256_loadu_pd(bound + k));
            pb = _mm256_max_pd(pb, _mm256_loadu_pd(pendBound + k));
            gr = _mm_min_epi32(gr, _mm_loadu_si128(reinterpret_cast<const __m128i*>(grid + k)));
            ch = _mm_or_si128(ch, _mm_loadu_si128(reinterpret_cast<const __m128i*>(chain + k)));
        }
        alignas(32) double bs[4], ps[4];
        alignas(16) int32_t gs[4], cs[4];
        _mm256_store_pd(bs, b);
        _mm256_store_pd(ps, pb);
        _mm_store_si128(reinterpret_cast<__m128i*>(gs), gr);
        _mm_store_si128(reinterpret_cast<__m128i*>(cs), ch);
        double bMax = std::max(std::max(bs[0], bs[1]), std::max(bs[2], bs[3]));
        double pMax = std::max(std::max(ps[0], ps[1]), std::max(ps[2], ps[3]));
        int32_t gMin = std::min(std::min(gs[0], gs[1]), std::min(gs[2], gs[3]));
        int32_t chained = cs[0] | cs[1] | cs[2] | cs[3];
        for (; k < k1; ++k) {
            bMax = std::max(bMax, bound[k]);
            pMax = std::max(pMax, pendBound[k]);
            gMin = std::min(gMin, grid[k]);
            chained |= chain[k];
        }
        bool bAcc = false;
        if (bAccLive)
            for (int j = k0; j < k1 && !bAcc; ++j)
                bAcc = !IsZero(st.Acc(static_cast<size_t>(j)));
        out[static_cast<size_t>(g)] =
            GroupSummary{bMax, pMax, gMin, (chained != 0 ? kGroupChained : 0) | (bAcc ? kGroupAcc : 0)};
    }
}

// The pending sums of columns [0, len) of st into out, written past the
// cache (the join reads them on other cores; the block's own state stays
// in its core's cache, no other core's copy to give up at the next pass).
void StreamPending(const ColumnState& st, int len, std::vector<double>& out)
{
    out.resize(static_cast<size_t>(len));
    const double* src = st.pending.data();
    long long* dst = reinterpret_cast<long long*>(out.data());
    for (int k = 0; k < len; ++k)
        _mm_stream_si64(dst + k, std::bit_cast<long long>(src[k]));
}

// A thread's work storage for its batches: the pass's outputs and the
// columns a merge sends to the chain.
struct BatchWork
{
    explicit BatchWork(int len) { Reset(len); }
    // Room for len columns, in the storage it has where that is enough. Its
    // values are not cleared: a batch's pass stores every output a merge
    // reads (whole vectors of columns, from the first on), and a merge
    // fills the list of pending columns before it reads it. (Clearing them
    // wrote as much again as a block's column state, for each block of each
    // pass.)
    void Reset(int len)
    {
        const size_t padded = static_cast<size_t>(len) + 16;
        if (sums.size() < 2 * padded) {
            sums.resize(2 * padded);
            abs.resize(2 * padded);
            bits.resize(4 * padded);
        }
        if (pending.size() < static_cast<size_t>(len))
            pending.resize(static_cast<size_t>(len));
    }
    std::vector<double> sums;
    std::vector<float> abs;
    std::vector<uint32_t> bits;
    std::vector<int> pending;
};

// The running sums of rows [0, nRows) of a block into part (sized by
// Reset; started here, with its first batch), batch by batch; with
// rowSquares, each row's sum of squares into rowSquares[r], formed
// right after the pass has read the batch (its rows are still in cache).
//
// With pPrepare, (*pPrepare)(base + r0, nb) runs before each batch of rows
// [r0, r0 + nb) is read (base: the block's first row in the whole pass);
// with pUpdate, the batch's rows are updated after it (ColumnSums), by the
// pass on the Avx2 path.
void SumBlock(BlockSums& part, BatchWork& work, Path path, const float* const* rows, const float* w,
              const unsigned char* masked, int nRows, int len, bool bDen, long double* rowSquares,
              const std::function<void(int, int)>* pPrepare = nullptr, int base = 0, const RowUpdate* pUpdate = nullptr,
              bool bSummaries = false)
{
    const size_t padded = static_cast<size_t>(len) + 16;
    const BatchOut on{work.sums.data(), work.abs.data(), work.bits.data(), work.bits.data() + padded};
    const BatchOut od{work.sums.data() + padded, work.abs.data() + padded, work.bits.data() + 2 * padded,
                      work.bits.data() + 3 * padded};
    float ww[kRows];
    uint32_t all[kRows];
    const float* ahead[kRows];
    // Without rows, the sums are the empty ones.
    if (nRows <= 0) {
        part.sn.Start(0, len);
        if (bDen)
            part.sd.Start(0, len);
    }
    for (int r0 = 0; r0 < nRows; r0 += kRows) {
        const int nb = std::min(kRows, nRows - r0);
        if (pPrepare != nullptr)
            (*pPrepare)(base + r0, nb);
        for (int r = 0; r < nb; ++r) {
            ww[r] = w[r0 + r] * w[r0 + r];
            all[r] = masked[r0 + r] != 0 ? 0u : ~0u;
        }
        // The next batch's rows, where they are known before it is
        // prepared; a row without one in the next batch goes on in memory.
        const int nAhead = pPrepare == nullptr ? std::min(nb, nRows - r0 - kRows) : 0;
        for (int r = 0; r < nb; ++r)
            ahead[r] = r < nAhead ? rows[r0 + kRows + r] : rows[r0 + r] + len;
        const BatchRows b{
            rows + r0, w + r0, ww, all, nb, pUpdate, pUpdate != nullptr ? pUpdate->f + base + r0 : nullptr, ahead};
        if (path == Path::Avx512) {
            if (pUpdate != nullptr)
                UpdateRows(b, len);
            PassAvx512(b, len, on, bDen ? &od : nullptr);
        } else
            PassAvx2(b, len, on, bDen ? &od : nullptr);
        if (rowSquares != nullptr)
            RowSumsOfSquares(rows + r0, nb, len, rowSquares + r0);
        part.counts.chained += MergeBatch(part.sn, on, b, len, false, work.pending.data(), r0 == 0);
        if (bDen)
            part.counts.chained += MergeBatch(part.sd, od, b, len, true, work.pending.data(), r0 == 0);
        part.counts.pieces += bDen ? 2 * len : len;
    }
    if (bSummaries) {
        Summarise(part.sn, len, part.gn);
        StreamPending(part.sn, len, part.pn);
        if (bDen) {
            Summarise(part.sd, len, part.gd);
            StreamPending(part.sd, len, part.pd);
        }
        _mm_sfence();
    }
}

// A column whose chain goes on from a block's first row: the sum of the
// rows before it (exact) and that row.
struct ChainFrom
{
    int k;
    bool bDen;
    int row;
    long double value;
};

// The join of columns [k0, k1) so far, a column an entry: the finest grid
// and the bound of its blocks' terms, the bound of those in pend, the exact
// sum split into a double pend and a long double acc (as Running holds a
// block's), and -1 in open while no block broke the join.
struct JoinState
{
    int grid[kJoinColumns];
    double bound[kJoinColumns], pendBound[kJoinColumns], pend[kJoinColumns];
    long double acc[kJoinColumns];
    int64_t open[kJoinColumns];
};

// Joins columns k0 + i .. k0 + i + 3 of the block st (first row firstRow)
// to s, as JoinColumns describes it, four columns in double lanes. A block's
// sum is acc + pending, exact; the joined pend takes the blocks' pending
// while the magnitudes in it stay below 2^(grid + 53) (exact in double, as
// MergePiece's pending), beyond that it joins acc, which also takes the
// blocks' nonzero acc. Every partial sum is a multiple of the grid within
// the bound, so all of them are exact and their total is the exact sum in
// any order. Returns the lanes the block broke.
__attribute__((target("avx2"), always_inline)) inline int JoinFour(JoinState& s, const ColumnState& st, size_t k0,
                                                                   int i, int firstRow, int* breakRow)
{
    const size_t j = k0 + static_cast<size_t>(i);
    const __m128i chain = _mm_loadu_si128(reinterpret_cast<const __m128i*>(st.chain.data() + j));
    const __m128i gridOld = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.grid + i));
    const __m128i grid = _mm_min_epi32(gridOld, _mm_loadu_si128(reinterpret_cast<const __m128i*>(st.grid.data() + j)));
    const __m256d blockBound = _mm256_loadu_pd(st.bound.data() + j);
    const __m256d boundOld = _mm256_loadu_pd(s.bound + i);
    const __m256d bound = _mm256_add_pd(boundOld, blockBound);
    const __m256d pendBound = _mm256_add_pd(_mm256_loadu_pd(s.pendBound + i), blockBound);
    // 2^(grid + 63) and 2^(grid + 53) where grid is not INT_MAX (at least
    // -149 there).
    const __m256i known =
        _mm256_cvtepi32_epi64(_mm_xor_si128(_mm_cmpeq_epi32(grid, _mm_set1_epi32(INT_MAX)), _mm_set1_epi32(-1)));
    const __m256i g64 = _mm256_cvtepi32_epi64(grid);
    const __m256d lim63 =
        _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_add_epi64(g64, _mm256_set1_epi64x(63 + 1023)), 52));
    const __m256d lim53 =
        _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_add_epi64(g64, _mm256_set1_epi64x(53 + 1023)), 52));
    const __m256d open = _mm256_castsi256_pd(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s.open + i)));
    const __m256d broke =
        _mm256_or_pd(_mm256_castsi256_pd(_mm256_cvtepi32_epi64(chain)),
                     _mm256_andnot_pd(_mm256_cmp_pd(bound, lim63, _CMP_LT_OQ), _mm256_castsi256_pd(known)));
    const __m256d add = _mm256_andnot_pd(broke, open);
    const __m256d spill =
        _mm256_and_pd(add, _mm256_andnot_pd(_mm256_cmp_pd(pendBound, lim53, _CMP_LT_OQ), _mm256_castsi256_pd(known)));
    const int addBits = _mm256_movemask_pd(add);
    const int brokeBits = _mm256_movemask_pd(_mm256_and_pd(broke, open));
    const int spillBits = _mm256_movemask_pd(spill);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(s.open + i), _mm256_castpd_si256(add));
    const __m128i add32 = _mm256_castsi256_si128(
        _mm256_permutevar8x32_epi32(_mm256_castpd_si256(add), _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(s.grid + i), _mm_blendv_epi8(gridOld, grid, add32));
    _mm256_storeu_pd(s.bound + i, _mm256_blendv_pd(boundOld, bound, add));
    const __m256d pending = _mm256_loadu_pd(st.pending.data() + j);
    if (spillBits == 0) {
        const __m256d pend = _mm256_loadu_pd(s.pend + i);
        _mm256_storeu_pd(s.pend + i, _mm256_blendv_pd(pend, _mm256_add_pd(pend, pending), add));
        _mm256_storeu_pd(s.pendBound + i, _mm256_blendv_pd(_mm256_loadu_pd(s.pendBound + i), pendBound, add));
    } else {
        alignas(32) double pb[4], pn[4];
        _mm256_store_pd(pb, pendBound);
        _mm256_store_pd(pn, pending);
        for (int l = 0; l < 4; ++l) {
            if ((addBits & (1 << l)) == 0)
                continue;
            if ((spillBits & (1 << l)) != 0) {
                s.acc[i + l] += static_cast<long double>(s.pend[i + l]);
                s.pend[i + l] = pn[l];
                s.pendBound[i + l] = st.bound[j + static_cast<size_t>(l)];
            } else {
                s.pend[i + l] += pn[l];
                s.pendBound[i + l] = pb[l];
            }
        }
    }
    const bool bAcc = st.AccLive();
    for (int l = 0; l < 4; ++l) {
        const size_t jl = j + static_cast<size_t>(l);
        if (bAcc && (addBits & (1 << l)) != 0 && !IsZero(st.Acc(jl)))
            s.acc[i + l] += st.Acc(jl);
        if ((brokeBits & (1 << l)) != 0)
            breakRow[i + l] = firstRow;
    }
    return brokeBits;
}

// JoinFour of the one column k0 + i, open so far, in long double alone (acc
// takes the block's sum). Returns false where the block broke it.
bool JoinOne(JoinState& s, const ColumnState& st, size_t k0, int i, int firstRow, int* breakRow)
{
    const size_t j = k0 + static_cast<size_t>(i);
    const int g = std::min(s.grid[i], static_cast<int>(st.grid[j]));
    const double b = s.bound[i] + st.bound[j];
    if (st.chain[j] != 0 || (g != INT_MAX && !(b < Pow2(g + 63)))) {
        breakRow[i] = firstRow;
        return false;
    }
    s.grid[i] = g;
    s.bound[i] = b;
    s.acc[i] += st.Acc(j) + static_cast<long double>(st.pending[j]);
    return true;
}

// The lanes set in a mask of four.
constexpr int kJoinLanes[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};

// The join of JoinColumns of the group of columns [k0, k1) from the blocks'
// summaries where they show that no block breaks it: no column of the group
// on the chain, and the blocks' largest bounds, added in block order from 0
// in double, below 2^(G + 63) for G the finest grid of the group's columns
// in every block (or no nonzero term at all). Each column's bounds are at
// most the largest ones and the additions are monotone, so no block breaks
// JoinFour's join of the column (its partial bounds stay below
// 2^(grid + 63) for its own grid so far), whose result is then the column's
// exact sum. So is this: the blocks' nonzero long double sums (kGroupAcc)
// added in long double (every partial sum a multiple of 2^G below the
// bound), plus the blocks' pending, each a multiple of 2^G within its
// pending bound, added in double where the blocks' largest pending bounds,
// added so, stay below 2^(G + 53) (every partial sum a multiple of 2^G
// below that), else in long double with the rest; all exact, and their sum
// too. Reads the copies of the blocks' pending alone (BlockSums' pn, pd)
// and the long double sums of the blocks that have some in the group.
// Returns false (nothing written) where the summaries do not show it.
__attribute__((target("avx2"))) bool JoinGroupAtOnce(BlockSums* const* blocks, size_t nBlocks, bool bDen, int k0,
                                                     int k1, long double* out, int* breakRow)
{
    const size_t g = static_cast<size_t>(k0 / kJoinColumns);
    double bound = 0, pendBound = 0;
    int grid = INT_MAX;
    bool bAcc = false;
    for (size_t p = 0; p < nBlocks; ++p) {
        const GroupSummary& sum = (bDen ? blocks[p]->gd : blocks[p]->gn)[g];
        if ((sum.flags & kGroupChained) != 0)
            return false;
        bound += sum.bound;
        pendBound += sum.pendBound;
        grid = std::min(grid, static_cast<int>(sum.grid));
        bAcc = bAcc || (sum.flags & kGroupAcc) != 0;
    }
    if (grid != INT_MAX && !(bound < Pow2(grid + 63)))
        return false;
    const bool bPendDouble = grid == INT_MAX || pendBound < Pow2(grid + 53);
    const int m = k1 - k0;
    for (int i = 0; i < m; ++i)
        breakRow[i] = -1;
    const auto state = [&](size_t p) -> const ColumnState& { return bDen ? blocks[p]->sd : blocks[p]->sn; };
    int i = 0;
    if (!bAcc && bPendDouble) {
        // The double sums of sixteen columns in four vectors, added block
        // after block.
        for (; i + 16 <= m; i += 16) {
            __m256d s0 = _mm256_setzero_pd(), s1 = s0, s2 = s0, s3 = s0;
            for (size_t p = 0; p < nBlocks; ++p) {
                const double* q = (bDen ? blocks[p]->pd : blocks[p]->pn).data() + k0 + i;
                s0 = _mm256_add_pd(s0, _mm256_loadu_pd(q));
                s1 = _mm256_add_pd(s1, _mm256_loadu_pd(q + 4));
                s2 = _mm256_add_pd(s2, _mm256_loadu_pd(q + 8));
                s3 = _mm256_add_pd(s3, _mm256_loadu_pd(q + 12));
            }
            alignas(32) double t[16];
            _mm256_store_pd(t, s0);
            _mm256_store_pd(t + 4, s1);
            _mm256_store_pd(t + 8, s2);
            _mm256_store_pd(t + 12, s3);
            for (int l = 0; l < 16; ++l) {
                const long double acc = 0;
                out[k0 + i + l] = acc + static_cast<long double>(t[l]);
            }
        }
    }
    // Four columns at a time, their long double sums in registers.
    for (; i < m; i += 4) {
        const int n = std::min(4, m - i);
        long double a[4] = {0, 0, 0, 0};
        double d[4] = {0, 0, 0, 0};
        for (size_t p = 0; p < nBlocks; ++p) {
            const ColumnState& st = state(p);
            const double* q = (bDen ? blocks[p]->pd : blocks[p]->pn).data() + k0 + i;
            const bool bBlockAcc = bAcc && ((bDen ? blocks[p]->gd : blocks[p]->gn)[g].flags & kGroupAcc) != 0;
#pragma GCC unroll 4
            for (int l = 0; l < 4; ++l) {
                if (l >= n)
                    break;
                if (bPendDouble)
                    d[l] += q[l];
                else
                    a[l] += static_cast<long double>(q[l]);
                if (bBlockAcc)
                    a[l] += st.Acc(static_cast<size_t>(k0 + i + l));
            }
        }
        for (int l = 0; l < n; ++l)
            out[k0 + i + l] = a[l] + static_cast<long double>(d[l]);
    }
    return true;
}

// Fetches into cache what the join of the group of columns [k0, k1) reads
// first of each block: its summary and the copy of its pending sums.
void FetchGroup(BlockSums* const* blocks, size_t nBlocks, bool bDen, int k0, int k1)
{
    const size_t g = static_cast<size_t>(k0 / kJoinColumns);
    for (size_t p = 0; p < nBlocks; ++p) {
        __builtin_prefetch((bDen ? blocks[p]->gd : blocks[p]->gn).data() + g);
        const double* pending = (bDen ? blocks[p]->pd : blocks[p]->pn).data();
        for (int k = k0; k < k1; k += 8)
            __builtin_prefetch(pending + k);
        __builtin_prefetch(pending + k1 - 1);
    }
}

// Columns [k0, k1) (at most kJoinColumns) of consecutive blocks of rows
// joined in row order, each column alone. While no block went to the chain
// and the finest grid and the bound of the blocks' terms so far keep the
// chain exact, the chain's partial sum is the exact sum, which the sum of the
// blocks' exact sums is (each partial sum of it is a multiple of the grid
// within the bound). out[k] is the joined sum, or where a block breaks this,
// the exact sum before it, with breakRow[k - k0] that block's first row (else
// -1): the chain must go on from there. The blocks are taken one after
// another, each over all the columns (every block's state read front to
// back, the columns' sums side by side in double lanes, JoinFour); each
// column still joins its blocks in row order (the last columns short of
// four, JoinOne).
__attribute__((target("avx2"))) void JoinColumns(BlockSums* const* blocks, size_t nBlocks, const int* firstRows,
                                                 bool bDen, int k0, int k1, long double* out, int* breakRow)
{
    const int m = k1 - k0;
    if (JoinGroupAtOnce(blocks, nBlocks, bDen, k0, k1, out, breakRow))
        return;
    JoinState s;
    for (int i = 0; i < kJoinColumns; ++i) {
        s.grid[i] = INT_MAX;
        s.bound[i] = 0;
        s.pendBound[i] = 0;
        s.pend[i] = 0;
        s.acc[i] = 0;
        s.open[i] = i < m ? -1 : 0;
        breakRow[i] = -1;
    }
    int open = m;
    for (size_t p = 0; p < nBlocks && open > 0; ++p) {
        const ColumnState& st = bDen ? blocks[p]->sd : blocks[p]->sn;
        const size_t base = static_cast<size_t>(k0);
        int i = 0;
        for (; i + 4 <= m; i += 4)
            open -= kJoinLanes[JoinFour(s, st, base, i, firstRows[p], breakRow)];
        for (; i < m; ++i)
            if (s.open[i] != 0 && !JoinOne(s, st, base, i, firstRows[p], breakRow)) {
                s.open[i] = 0;
                --open;
            }
    }
    for (int i = 0; i < m; ++i)
        out[k0 + i] = s.acc[i] + static_cast<long double>(s.pend[i]);
}

// Rows a chain reads ahead.
constexpr int kChainAhead = 16;

// The chains of the L columns cs from their rows on, row after row (each
// column still receives its terms in row order), side by side.
template <int L>
void ChainGroupFrom(ChainFrom* cs, const float* const* rows, const float* w, const unsigned char* masked, int nRows)
{
    long double a[L];
    int first = nRows;
    for (int j = 0; j < L; ++j) {
        a[j] = cs[j].value;
        first = std::min(first, cs[j].row);
    }
    for (int r = first; r < nRows; ++r) {
        const float* x = rows[r];
        const float wr = w[r], ww = wr * wr;
        const uint32_t all = masked[r] != 0 ? 0u : ~0u;
        // The values of rows ahead, which lie in other blocks of memory.
        if (r + kChainAhead < nRows)
            for (int j = 0; j < L; ++j)
                __builtin_prefetch(rows[r + kChainAhead] + cs[j].k);
        for (int j = 0; j < L; ++j) {
            const float xk = x[cs[j].k];
            const uint32_t present = (r >= cs[j].row ? ~0u : 0u) & (all | (xk != kMis ? ~0u : 0u));
            const float term = cs[j].bDen ? ww : xk * wr;
            a[j] += std::bit_cast<float>(std::bit_cast<uint32_t>(term) & present);
        }
    }
    for (int j = 0; j < L; ++j)
        cs[j].value = a[j];
}

// The chains of the columns cs, four at a time.
void ChainColumnsFrom(ChainFrom* cs, int count, const float* const* rows, const float* w, const unsigned char* masked,
                      int nRows)
{
    int i = 0;
    for (; i + 4 <= count; i += 4)
        ChainGroupFrom<4>(cs + i, rows, w, masked, nRows);
    for (; i < count; ++i)
        ChainGroupFrom<1>(cs + i, rows, w, masked, nRows);
}

// Runs f(i) for i = 0 .. n - 1 on the threads of the current team as they
// come free (each i once), keeping the first exception (by i) in errors.
template <typename F>
void DynamicTasks(int n, std::vector<std::exception_ptr>& errors, F&& f)
{
#pragma omp for schedule(dynamic, 1)
    for (int i = 0; i < n; ++i) {
        try {
            f(i);
        } catch (...) {
            errors[static_cast<size_t>(i)] = std::current_exception();
        }
    }
}

void RethrowFirst(const std::vector<std::exception_ptr>& errors)
{
    for (const std::exception_ptr& e : errors)
        if (e)
            std::rethrow_exception(e);
}
} // namespace

// The storage of a pass kept from one pass to the next on each thread, so
// that a pass neither allocates nor first touches it again (with several
// threads, each pass made and freed four blocks of column state a thread,
// which the allocator handed back to the system and the next pass faulted in
// again). What a pass of more than kKeptBytes would keep is made for the pass
// alone.
constexpr size_t kKeptBytes = size_t{8} << 20;

size_t BlockBytes(int len, bool bDen)
{
    return static_cast<size_t>(len) * (bDen ? 2 : 1) * (sizeof(long double) + 4 * sizeof(double) + 8);
}

// A thread's BatchWork for len columns: the kept one where it is small enough,
// else local. (Kept past the thread's destructors: a fit may run while the
// process exits.)
BatchWork& ThreadBatchWork(int len, std::optional<BatchWork>& local)
{
    static ThreadKept<BatchWork> sKept;
    if (static_cast<size_t>(len) * 48 > kKeptBytes) {
        local.emplace(len);
        return *local;
    }
    BatchWork& kept = sKept.Get(0);
    kept.Reset(len);
    return kept;
}

// n values of T, value-initialised, on the stack where at most kInline
// (the blocks' list, first rows and the groups' counts of a pass, between
// the team's jobs), else on the heap.
template <typename T, size_t kInline>
class SmallArray
{
public:
    explicit SmallArray(size_t n)
    {
        if (n > kInline) {
            mHeap = std::make_unique<T[]>(n);
            mp = mHeap.get();
        } else {
            std::fill_n(mLocal, n, T{});
            mp = mLocal;
        }
    }
    SmallArray(const SmallArray&) = delete;
    SmallArray& operator=(const SmallArray&) = delete;
    T* data() const { return mp; }
    T& operator[](size_t i) const { return mp[i]; }

private:
    T mLocal[kInline];
    std::unique_ptr<T[]> mHeap;
    T* mp = nullptr;
};

// The calling thread's blocks of a pass: nParts of them, each reset to len
// columns by the thread that takes it.
// (their list on the stack: a list made for each pass was one more
// allocation on the calling thread between the team's jobs)
class PassBlocks
{
public:
    PassBlocks(int nParts, int len, bool bDen) : mSize(static_cast<size_t>(nParts)), mBlocks(mSize)
    {
        static ThreadKept<std::vector<std::unique_ptr<BlockSums>>> sKept;
        const bool bKeep = BlockBytes(len, bDen) * static_cast<size_t>(nParts) <= kKeptBytes;
        std::vector<std::unique_ptr<BlockSums>>& pool = bKeep ? sKept.Get() : mLocal;
        while (pool.size() < mSize)
            pool.push_back(std::make_unique<BlockSums>(0, false));
        for (size_t p = 0; p < mSize; ++p)
            mBlocks[p] = pool[p].get();
    }
    BlockSums* const* Get() const { return mBlocks.data(); }
    size_t Size() const { return mSize; }
    BlockSums& operator[](size_t p) const { return *mBlocks[p]; }

private:
    size_t mSize;
    std::vector<std::unique_ptr<BlockSums>> mLocal;
    SmallArray<BlockSums*, 64> mBlocks;
};

int ColumnBlocks(int nRows, int nThreads)
{
    const int nBatches = (nRows + kRows - 1) / kRows;
    if (nThreads <= 1 || nBatches <= 1)
        return 1;
    // Two blocks a thread, each of at least two batches, and a block a
    // thread where the rows are fewer. (Each block costs a reset and a join
    // of its column state, read by other threads; four a thread made those
    // a tenth of an eight-thread pass.)
    return std::min(nBatches, std::max(nThreads, std::min(2 * nThreads, nBatches / 2)));
}

int BlockFirstRow(int nRows, int nBlocks, int p)
{
    const int nBatches = (nRows + kRows - 1) / kRows;
    if (p >= nBlocks)
        return nRows;
    return static_cast<int>(static_cast<long long>(nBatches) * p / nBlocks) * kRows;
}

void ColumnSums(const float* const* rows, const float* w, const unsigned char* masked, int nRows, int len,
                long double* num, long double* den, Counts* pCounts, int nThreads, int nBlocks, long double* rowSquares,
                const std::function<void(int, int)>* pPrepare, NCBlockThreads::HelperTeam* pTeam,
                const RowUpdate* pUpdate, const std::function<void(int, int)>* pJoined)
{
    const Path path = ActivePath();
    if (len <= 0) {
        // Every row's sum of squares is the empty sum.
        if (rowSquares != nullptr)
            std::fill(rowSquares, rowSquares + std::max(nRows, 0), 0.0L);
        return;
    }
    const bool bDen = den != nullptr;
    const int nBatches = (nRows + kRows - 1) / kRows;
    const int nTeam = std::max(1, nThreads);
    // Blocks of whole batches, at least one.
    const int nParts = std::max(1, std::min(nBlocks > 0 ? nBlocks : nTeam, nBatches));
    const SmallArray<int, 64> firstRows(static_cast<size_t>(nParts) + 1);
    for (int p = 0; p <= nParts; ++p)
        firstRows[static_cast<size_t>(p)] = BlockFirstRow(nRows, nParts, p);
    const PassBlocks blocks(nParts, len, bDen);
    if (nParts == 1) {
        BlockSums& part = blocks[0];
        part.Reset(len, bDen);
        std::optional<BatchWork> local;
        BatchWork& work = ThreadBatchWork(len, local);
        SumBlock(part, work, path, rows, w, masked, nRows, len, bDen, rowSquares, pPrepare, 0, pUpdate);
        for (int k = 0; k < len; ++k) {
            num[k] = Value(part.sn.Get(k));
            if (bDen)
                den[k] = Value(part.sd.Get(k));
        }
        if (pCounts != nullptr)
            *pCounts = part.counts;
        if (pJoined != nullptr)
            (*pJoined)(0, len);
        return;
    }
    const int nChunks = (len + kJoinColumns - 1) / kJoinColumns;
    const SmallArray<long long, 64> chunkChained(static_cast<size_t>(nChunks));
    // A block's sums depend on its rows alone, so neither the order of the
    // blocks nor the thread that takes one changes them.
    const auto sumBlock = [&](int p, BatchWork& work) {
        const int r0 = firstRows[static_cast<size_t>(p)];
        const int r1 = firstRows[static_cast<size_t>(p) + 1];
        BlockSums& part = blocks[static_cast<size_t>(p)];
        part.Reset(len, bDen);
        SumBlock(part, work, path, rows + r0, w + r0, masked + r0, r1 - r0, len, bDen,
                 rowSquares != nullptr ? rowSquares + r0 : nullptr, pPrepare, r0, pUpdate, true);
    };
    // The joins and chains of a group of columns (each chain wholly on the
    // thread that takes the group).
    const auto joinGroup = [&](int c, std::vector<ChainFrom>& chains) {
        const int k0 = c * kJoinColumns, k1 = std::min(len, k0 + kJoinColumns);
        int breakNum[kJoinColumns], breakDen[kJoinColumns];
        FetchGroup(blocks.Get(), blocks.Size(), false, k0, k1);
        if (bDen)
            FetchGroup(blocks.Get(), blocks.Size(), true, k0, k1);
        JoinColumns(blocks.Get(), blocks.Size(), firstRows.data(), false, k0, k1, num, breakNum);
        if (bDen)
            JoinColumns(blocks.Get(), blocks.Size(), firstRows.data(), true, k0, k1, den, breakDen);
        chains.clear();
        for (int k = k0; k < k1; ++k)
            for (bool bSecond : {false, true}) {
                if (bSecond && !bDen)
                    break;
                const int row = (bSecond ? breakDen : breakNum)[k - k0];
                if (row >= 0) {
                    chains.push_back(ChainFrom{k, bSecond, row, (bSecond ? den : num)[k]});
                    chunkChained[static_cast<size_t>(c)] += nBatches - row / kRows;
                }
            }
        ChainColumnsFrom(chains.data(), static_cast<int>(chains.size()), rows, w, masked, nRows);
        for (const ChainFrom& f : chains)
            (f.bDen ? den : num)[f.k] = f.value;
        if (pJoined != nullptr)
            (*pJoined)(k0, k1);
    };
    if (pTeam != nullptr && nTeam > 1) {
        // The same blocks and groups on the given team, a job each; the first
        // failing block's exception leaves the first job and the groups are
        // not joined, as below.
        pTeam->Run(nParts, [&](int p) {
            std::optional<BatchWork> local;
            sumBlock(p, ThreadBatchWork(len, local));
        });
        pTeam->Run(nChunks, [&](int c) {
            std::vector<ChainFrom> chains;
            joinGroup(c, chains);
        });
    } else {
        // One region: the blocks, taken by the threads as they come free,
        // then the columns' joins and chains, a task a group of columns.
        std::vector<std::exception_ptr> blockErrors(static_cast<size_t>(nParts)),
            chunkErrors(static_cast<size_t>(nChunks));
#pragma omp parallel num_threads(nTeam) if (nTeam > 1)
        {
            std::optional<BatchWork> local;
            BatchWork* work = nullptr;
            DynamicTasks(nParts, blockErrors, [&](int p) {
                if (work == nullptr)
                    work = &ThreadBatchWork(len, local);
                sumBlock(p, *work);
            });
            // (the loop's barrier: every block is summed, or failed)
            bool bFailed = false;
            for (const std::exception_ptr& e : blockErrors)
                bFailed = bFailed || e != nullptr;
            std::vector<ChainFrom> chains;
            if (!bFailed)
                DynamicTasks(nChunks, chunkErrors, [&](int c) { joinGroup(c, chains); });
        }
        RethrowFirst(blockErrors);
        RethrowFirst(chunkErrors);
    }
    if (pCounts != nullptr) {
        Counts counts;
        for (size_t p = 0; p < blocks.Size(); ++p) {
            counts.pieces += blocks[p].counts.pieces;
            counts.chained += blocks[p].counts.chained;
        }
        for (int c = 0; c < nChunks; ++c)
            counts.chained += chunkChained[static_cast<size_t>(c)];
        *pCounts = counts;
    }
}

} // namespace NCExactSum
