// The row step of the NIPALS kernels of NCDataMatrix<float> (every row
// regressed on a loading vector), and the steps of NipalsBounds.h that share
// its pass over the rows: the row step with an interval of the sum of
// squares, a row step with the column step on its scores, a deflation with
// the column step or the sum of squares that follows it. The kernels' rules
// are those of NipalsKernels.cpp; what both use is in NipalsKernelsDetail.h.

#include "nc/mat/DataMatrix.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include <immintrin.h>
#include <omp.h>

#include "nc/mat/CVParallel.h"
#include "nc/mat/kernels/ExactSum.h"
#include "nc/mat/kernels/HelperTeam.h"
#include "nc/mat/MatNumericsDetail.h"
#include "nc/mat/kernels/NipalsBounds.h"
#include "nc/mat/kernels/NipalsKernelsDetail.h"
#include "nc/mat/ThreadingControl.h"
#include "nc/util/MissingValue.h"

namespace
{
using NCMatDetail::kLanes;
using NCMatDetail::SumLanes;

using NCMissing::kMis;

using NCNipalsDetail::DecidedQuotients;
using NCNipalsDetail::FastColumnStep;
using NCNipalsDetail::FusedLease;
using NCNipalsDetail::FusedStorage;
using NCNipalsDetail::IsNipalsMissing;
using NCNipalsDetail::kFastSumColumns;
using NCNipalsDetail::LongQuotients;
using NCNipalsDetail::Masked;
using NCNipalsDetail::PrepareColumnResult;
using NCNipalsDetail::PresentSS;
using NCNipalsDetail::ReciprocalOf;
using NCNipalsDetail::Sized;
using NCNipalsDetail::StepWork;
using NCNipalsDetail::UsableDivisor;

// x[k] = float(x[k] / norm) for k < n, as the long double division gives
// it (norm a double's value, as Normalise forms it), four at a time: the
// double quotient of x[k] and norm (each exact in double) is within half a
// unit of its last place of the exact quotient, its product with norm's
// reciprocal (ReciprocalOf, where that is normal) within two units, the
// long double quotient within 2^-11 of that unit (DecidedQuotients).
// Returns how many came out as -99.
[[gnu::target("avx2")]] int NormalisedAvx2(float* x, int n, double norm)
{
    const double r = ReciprocalOf(norm);
    const __m256d d = _mm256_set1_pd(norm), rr = _mm256_set1_pd(r);
    const long double ld = norm;
    __m128i missing = _mm_setzero_si128();
    int k = 0;
    for (; k + 4 <= n; k += 4) {
        __m128 f;
        const __m256d xd = _mm256_cvtps_pd(_mm_loadu_ps(x + k));
        const int done = DecidedQuotients(r != 0 ? _mm256_mul_pd(xd, rr) : _mm256_div_pd(xd, d), f);
        if (done != 0xf) {
            alignas(16) float v[4];
            _mm_store_ps(v, f);
            for (int l = 0; l < 4; ++l)
                if ((done & (1 << l)) == 0)
                    v[l] = static_cast<float>(x[k + l] / ld);
            f = _mm_load_ps(v);
        }
        _mm_storeu_ps(x + k, f);
        missing = _mm_sub_epi32(missing, _mm_castps_si128(_mm_cmpeq_ps(f, _mm_set1_ps(kMis))));
    }
    alignas(16) int32_t m[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(m), missing);
    int iMissing = m[0] + m[1] + m[2] + m[3];
    for (; k < n; ++k) {
        x[k] = static_cast<float>(x[k] / ld);
        iMissing += IsNipalsMissing(x[k]) ? 1 : 0;
    }
    return iMissing;
}
} // namespace

// ---------------------------------------------------------------------------
// Row step

namespace
{
// The regressor of the row step: its values where a column takes part (not
// in the left-out group, not missing), their float squares, and the sum of
// those squares in column order, which is the same for every row.
// Cells made without a fill: the regressor's are each written once (a fill
// of zeros first wrote its three vectors twice on the calling thread, each
// row step).
// Borrow: constant cells made elsewhere, read only (a complete regressor's
// squares and marks, which its step never reads).
template <typename T>
struct Cells
{
    void Make(int n)
    {
        p = std::make_unique_for_overwrite<T[]>(static_cast<size_t>(std::max(n, 1)));
        q = p.get();
    }
    void Borrow(const T* values) { q = const_cast<T*>(values); }
    T* data() const { return q; }
    T& operator[](size_t i) const { return q[i]; }
    std::unique_ptr<T[]> p;
    T* q = nullptr;
};

// The exact sum of the squares of K values a (RowSumsOfSquares, equal to
// RowSums of a with itself), formed once by the first member of a team's
// pass to start it (Start, at the start of its share) or to need it (Get):
// the others find it formed when their first rows' sums are, and wait for
// it only where they need it before (a row step's regressor's sum of
// squares, on the calling thread before the pass about 2 us of each inner
// PLS component of an OSC component; the scores' sum of squares, the
// divisor of the column step that the joins take).
class LazySquares
{
public:
    LazySquares(const float* a, int K) : mpA(a), mK(K) {}
    LazySquares(const LazySquares&) = delete;
    LazySquares& operator=(const LazySquares&) = delete;
    // Forms the sum, unless another thread does or did.
    void Start() noexcept
    {
        int expected = 0;
        if (mState.load(std::memory_order_acquire) == 0 &&
            mState.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
            // (the fast sum allocates nothing and throws nothing)
            NCExactSum::RowSumsOfSquares(&mpA, 1, mK, &mValue);
            mState.store(2, std::memory_order_release);
        }
    }
    long double Get() noexcept
    {
        Start();
        while (mState.load(std::memory_order_acquire) != 2)
            _mm_pause();
        return mValue;
    }

private:
    const float* mpA;
    int mK;
    long double mValue = 0;
    std::atomic<int> mState{0}; // 1: being formed, 2: formed
};

struct RowRegressor
{
    Cells<float> a;      // 0-based; 0 where the column takes no part
    Cells<float> aa;     // a * a in float; 0 where the column takes no part
    Cells<unsigned> use; // all bits set where the column takes part
    long double all = 0; // sum of aa in column order (unless pLazy forms it)
    LazySquares* pLazy = nullptr;
    int nUsed = 0;
    bool bMissing = false; // the regressor has missing values
    // The sum of aa in column order.
    long double All() const { return pLazy != nullptr ? pLazy->Get() : all; }
};

// MakeRowRegressor's values, squares and marks of x[0 .. K) without groups,
// eight at a time; returns how many columns take part. (The loop that also
// tests the groups ran one value at a time.)
[[gnu::target("avx2")]] int RegressorLanesAvx2(const float* x, int K, float* a, float* aa, unsigned* use)
{
    const __m256 miss = _mm256_set1_ps(kMis);
    __m256i count = _mm256_setzero_si256();
    int k = 0;
    for (; k + 8 <= K; k += 8) {
        const __m256 v = _mm256_loadu_ps(x + k);
        // (NaN is not missing: it takes part)
        const __m256 used = _mm256_cmp_ps(v, miss, _CMP_NEQ_UQ);
        _mm256_storeu_ps(a + k, _mm256_and_ps(v, used));
        _mm256_storeu_ps(aa + k, _mm256_and_ps(_mm256_mul_ps(v, v), used));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(use + k), _mm256_castps_si256(used));
        count = _mm256_sub_epi32(count, _mm256_castps_si256(used));
    }
    alignas(32) int32_t c[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(c), count);
    int nUsed = c[0] + c[1] + c[2] + c[3] + c[4] + c[5] + c[6] + c[7];
    for (; k < K; ++k) {
        const bool bUsed = !IsNipalsMissing(x[k]);
        a[k] = bUsed ? x[k] : 0.0f;
        aa[k] = bUsed ? x[k] * x[k] : 0.0f;
        use[k] = bUsed ? ~0u : 0u;
        nUsed += bUsed ? 1 : 0;
    }
    return nUsed;
}

// pKept, when given: the regressor of a row step over complete rows, its
// values into pKept (K cells kept by the caller). On K >= kFastSumColumns
// columns the fast sum reads its values and their sum of squares alone
// (RowRangeInGroups): where v is complete too, its squares and marks are
// not made (their cells are one each, not read), and with pLazy (on pKept's
// K cells) their sum of squares is left to it.
RowRegressor MakeRowRegressor(const NCDataVector<float>& v, const NCIntVector* pGroups, int iGroup,
                              float* pKept = nullptr, LazySquares* pLazy = nullptr)
{
    const int K = v.Size();
    RowRegressor r;
    if (pKept != nullptr && pGroups == nullptr && K >= kFastSumColumns && v.GetNumMisVal() == 0 &&
        NCExactSum::ActivePath() != NCExactSum::Path::Baseline) {
        // (complete v: every value takes part, NaN as any other)
        static constexpr float kNoSquare = 0;
        static constexpr unsigned kNoMark = 0;
        r.a.Borrow(pKept);
        std::copy_n(v.GetBuffer() + 1, K, r.a.data());
        r.aa.Borrow(&kNoSquare);
        r.use.Borrow(&kNoMark);
        r.nUsed = K;
        if (pLazy != nullptr) {
            r.pLazy = pLazy;
            return r;
        }
        const float* a = r.a.data();
        NCExactSum::RowSumsOfSquares(&a, 1, K, &r.all);
        return r;
    }
    r.a.Make(K);
    r.aa.Make(K);
    r.use.Make(K);
    r.bMissing = v.GetNumMisVal() > 0;
    const float* pv = v.GetBuffer();
    const int* g = nullptr;
    if (pGroups != nullptr && K > 0) {
        KR_VECTOR_CHECK(pGroups->Size() >= K);
        g = pGroups->GetBuffer();
    }
    if (K <= 0 || NCExactSum::ActivePath() == NCExactSum::Path::Baseline) {
        std::fill_n(r.a.data(), K, 0.0f);
        std::fill_n(r.aa.data(), K, 0.0f);
        std::fill_n(r.use.data(), K, 0u);
        for (int k = 1; k <= K; ++k) {
            if ((g != nullptr && g[k] == iGroup) || IsNipalsMissing(pv[k]))
                continue;
            const float sq = pv[k] * pv[k];
            r.a[static_cast<size_t>(k - 1)] = pv[k];
            r.aa[static_cast<size_t>(k - 1)] = sq;
            r.use[static_cast<size_t>(k - 1)] = ~0u;
            r.all += sq;
            ++r.nUsed;
        }
        return r;
    }
    float* a = r.a.data();
    float* aa = r.aa.data();
    unsigned* use = r.use.data();
    int nUsed = 0;
    if (g == nullptr)
        nUsed = RegressorLanesAvx2(pv + 1, K, a, aa, use);
    else
        for (int k = 0; k < K; ++k) {
            const float x = pv[k + 1];
            const bool bUsed = !(g[k + 1] == iGroup || IsNipalsMissing(x));
            a[k] = bUsed ? x : 0.0f;
            aa[k] = bUsed ? x * x : 0.0f;
            use[k] = bUsed ? ~0u : 0u;
            nUsed += bUsed ? 1 : 0;
        }
    r.nUsed = nUsed;
    // The chain of the squares in column order, each left-out column's +0
    // included (it leaves a sum started at +0 as skipping it would), by the
    // exact fast sum of a's squares (equal to that chain bit for bit): the
    // chain of 2,000 squares took about 20 microseconds on the calling
    // thread before each row step.
    NCExactSum::RowSumsOfSquares(&a, 1, K, &r.all);
    return r;
}

// The sum of the squares of x[0 .. K) formed in double (each square exact),
// in any order: a bound, not a result.
[[gnu::target("avx2")]] double DoubleSquaresAvx2(const float* x, int K)
{
    __m256d a0 = _mm256_setzero_pd(), a1 = a0, a2 = a0, a3 = a0;
    int k = 0;
    for (; k + 16 <= K; k += 16) {
        const __m256d x0 = _mm256_cvtps_pd(_mm_loadu_ps(x + k));
        const __m256d x1 = _mm256_cvtps_pd(_mm_loadu_ps(x + k + 4));
        const __m256d x2 = _mm256_cvtps_pd(_mm_loadu_ps(x + k + 8));
        const __m256d x3 = _mm256_cvtps_pd(_mm_loadu_ps(x + k + 12));
        a0 = _mm256_add_pd(a0, _mm256_mul_pd(x0, x0));
        a1 = _mm256_add_pd(a1, _mm256_mul_pd(x1, x1));
        a2 = _mm256_add_pd(a2, _mm256_mul_pd(x2, x2));
        a3 = _mm256_add_pd(a3, _mm256_mul_pd(x3, x3));
    }
    alignas(32) double lanes[4];
    _mm256_store_pd(lanes, _mm256_add_pd(_mm256_add_pd(a0, a1), _mm256_add_pd(a2, a3)));
    double sq = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
    for (; k < K; ++k)
        sq += static_cast<double>(x[k]) * static_cast<double>(x[k]);
    return sq;
}

#if defined(__GNUC__) && !defined(__clang__)
// GCC takes the undefined upper parts inside its own AVX-512 intrinsics for
// uninitialised values.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
// lo += the squares of v's first eight values, hi of its last eight, in
// double (each square exact).
[[gnu::target("avx512f")]] inline void AddSquares(__m512d& lo, __m512d& hi, __m512 v)
{
    const __m512d a = _mm512_cvtps_pd(_mm512_castps512_ps256(v));
    const __m512d b = _mm512_cvtps_pd(_mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(v), 1)));
    lo = _mm512_add_pd(lo, _mm512_mul_pd(a, a));
    hi = _mm512_add_pd(hi, _mm512_mul_pd(b, b));
}

[[gnu::target("avx512f")]] double DoubleSquaresAvx512(const float* x, int K)
{
    // Sixteen floats a vector, squared in two halves of eight doubles, four
    // vectors a step (eight sums side by side); the last vector's lanes past
    // K load +0.
    __m512d acc[8];
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j)
        acc[j] = _mm512_setzero_pd();
    int k = 0;
    for (; k + 64 <= K; k += 64) {
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j)
            AddSquares(acc[2 * j], acc[2 * j + 1], _mm512_loadu_ps(x + k + 16 * j));
    }
    for (; k < K; k += 16)
        AddSquares(acc[0], acc[1],
                   _mm512_maskz_loadu_ps(static_cast<__mmask16>(K - k >= 16 ? 0xffffu : (1u << (K - k)) - 1u), x + k));
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j)
        acc[j] = _mm512_add_pd(acc[j], acc[j + 4]);
    return _mm512_reduce_add_pd(_mm512_add_pd(_mm512_add_pd(acc[0], acc[1]), _mm512_add_pd(acc[2], acc[3])));
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// The pieces a block of the column sums' blocks of rows takes in
// OnTeamBlocks: chunks of at most `chunk` rows, as many for every block.
int TeamBlockPieces(int n, int nBlocks, int chunk)
{
    int per = 1;
    for (int b = 0; b < nBlocks; ++b) {
        const int m = NCExactSum::BlockFirstRow(n, nBlocks, b + 1) - NCExactSum::BlockFirstRow(n, nBlocks, b);
        per = std::max(per, (m + chunk - 1) / chunk);
    }
    return per;
}

// Calls rows(begin, end, piece) on the caller's kept team for every chunk of
// at most `chunk` rows (0-based [begin, end)) of the nBlocks blocks of rows
// the column sums take (NCExactSum::BlockFirstRow), each block's chunks
// from its last back, piece < nBlocks TeamBlockPieces. Every block has as
// many pieces (some empty), so a job of as many blocks as members gives
// member m block m's pieces as its share, the block whose rows it sums in
// the column steps and its cache holds; the chunks of a member that comes
// late still go to the others one by one.
template <typename Rows>
void OnTeamBlocks(NCBlockThreads::HelperTeam& team, int n, int nBlocks, int chunk, const Rows& rows)
{
    const int per = TeamBlockPieces(n, nBlocks, chunk);
    team.Run(nBlocks * per, [&](int piece) {
        const int b = piece / per, j = piece % per;
        const int first = NCExactSum::BlockFirstRow(n, nBlocks, b);
        const int end = NCExactSum::BlockFirstRow(n, nBlocks, b + 1) - j * chunk;
        if (end > first)
            rows(std::max(first, end - chunk), end, piece);
    });
}

// The row step for rows [i0, i1]: each row's coefficient into pOut[i],
// returns the number of rows left missing.
//
// Rows are taken a few at a time. Complete rows need one sum each (the
// products; the sum of squares is the regressor's own), rows with missing
// values two (products and squares over the columns present). The terms of a
// chunk of columns are formed with vector instructions into a table whose
// lanes are then summed side by side.
constexpr int kRowChunk = 256;

//
// With rowSquares (complete rows only), each row's double sum of the squares
// of its values into rowSquares[i] as well, while the row is in cache.
//
// A row whose length is not X's column count stops the range before any of
// its values is read: kRowOfOtherLength is returned in place of the count
// (each row's length is checked where its record is first read: a pass of
// its own over the rows' records before the step took a fifth of the time
// of Y's row step on 100,000 rows).
constexpr int kRowOfOtherLength = -1;

// A row's divisor from s11, the squares of the regressor over the row's
// present values: 0 where s11 is below 1e-30, else s11, stabilised (bFix)
// at least a third of the regressor's whole sum of squares.
inline long double RowDivisor(long double s11, long double third, bool bFix)
{
    long double d = s11 < 1e-30 ? 0 : s11;
    if (bFix && third > d)
        d = third;
    return d;
}

// The row's coefficient from its sum of products s12 and RowDivisor's d (the
// sum taken as 0 where s11 is below 1e-30); a zero divisor (every used
// value of the regressor is 0) leaves the row without a value.
inline float RowCoefficient(long double s12, long double s11, long double d)
{
    if (s11 < 1e-30)
        s12 = 0;
    return d != 0 ? NCMatDetail::StoreSum<float>(s12 / d) : kMis;
}

int RowRangeInGroups(const NCDataMatrix<float>& X, const RowRegressor& R, int i0, int i1, float* pOut, bool bFix,
                     double* rowSquares)
{
    const int K = X.SizeColumns();
    // (made where a group first takes the table: the fast sum's groups do
    // not, and a table made and zeroed for each batch of a fused pass's
    // prepare was an allocation past the thread cache on every member)
    std::vector<float> table;
    const float* a = R.a.data();
    const float* aa = R.aa.data();
    const unsigned* use = R.use.data();
    // (R's sum of squares taken where the first row's coefficient needs it:
    // a pass's members find it formed then, LazySquares)
    long double all = 0, third = 0;
    bool bAll = false;
    const bool bFast = NCExactSum::ActivePath() != NCExactSum::Path::Baseline;
    int iMissing = 0;
    int i = i0;
    while (i <= i1) {
        // kLanes complete rows (fewer at the end of the range), or kLanes / 2
        // rows of any kind.
        int rows = 0;
        bool bComplete = true;
        while (rows < kLanes && i + rows <= i1 && X[i + rows].GetNumMisVal() == 0)
            ++rows;
        if (rows < kLanes && !(rows > 0 && i + rows > i1)) {
            bComplete = false;
            rows = std::min(kLanes / 2, i1 - i + 1);
        }
        const int lanes = bComplete ? rows : 2 * rows;
        long double s[kLanes] = {};
        const float* x[kLanes];
        for (int r = 0; r < rows; ++r) {
            if (X[i + r].Size() != K)
                return kRowOfOtherLength;
            x[r] = X[i + r].GetBuffer() + 1;
        }
        // Complete rows of kFastSumColumns columns or more by the exact fast sum (equal
        // bit for bit); narrower ones by the chain, whose set-up costs less.
        // (Where every column takes part the mask of the used columns is
        // all ones and is left out.)
        if (bComplete && bFast && K >= kFastSumColumns) {
            // The rows a group after the next, fetched while these are summed
            // (the next ones were fetched by the group before: one group
            // ahead was some 5% slower on rows of 200 columns).
            const float* next[kLanes];
            int nNext = 0;
            for (; nNext < kLanes && i + rows + kLanes + nNext <= i1; ++nNext)
                next[nNext] = X[i + rows + kLanes + nNext].GetBuffer() + 1;
            NCExactSum::RowSums(x, a, R.nUsed == K ? nullptr : use, rows, K, s, nullptr, next, nNext);
        } else
            for (int k0 = 0; k0 < K; k0 += kRowChunk) {
                if (table.empty())
                    table.resize(static_cast<size_t>(kLanes) * kRowChunk);
                const int len = std::min(kRowChunk, K - k0);
                for (int r = 0; r < rows; ++r) {
                    const float* xr = x[r] + k0;
                    // The row's next chunk, while this one is being summed.
                    for (int l = 0; l < std::min(kRowChunk, K - k0 - kRowChunk); l += 16)
                        __builtin_prefetch(xr + kRowChunk + l);
                    float* p = table.data() + static_cast<size_t>(r) * kRowChunk;
#pragma omp simd
                    for (int k = 0; k < len; ++k)
                        p[k] = Masked<true>(a[k0 + k], xr[k], use[k0 + k]);
                    if (!bComplete) {
                        float* q = table.data() + static_cast<size_t>(rows + r) * kRowChunk;
#pragma omp simd
                        for (int k = 0; k < len; ++k)
                            q[k] = Masked<false>(aa[k0 + k], xr[k], use[k0 + k]);
                    }
                }
                SumLanes(s, table.data(), kRowChunk, 1, len, lanes);
            }
        for (int r = 0; r < rows; ++r) {
            const NCDataVector<float>& rRow = X[i + r];
            const bool bMissing = R.bMissing || rRow.GetNumMisVal() > 0;
            int used = R.nUsed;
            if (rRow.GetNumMisVal() > 0) {
                const float* xr = x[r];
                int lost = 0;
#pragma omp simd reduction(+ : lost)
                for (int k = 0; k < K; ++k)
                    lost += static_cast<int>(use[k] & (xr[k] == kMis ? 1u : 0u));
                used -= lost;
            }
            if (!bAll) {
                all = R.All();
                third = all * 0.3333333333333333;
                bAll = true;
            }
            const long double s11 = bComplete ? all : s[rows + r];
            const float value =
                bMissing && (K == 0 || used == 0) ? kMis : RowCoefficient(s[r], s11, RowDivisor(s11, third, bFix));
            pOut[i + r] = value;
            if (IsNipalsMissing(value))
                ++iMissing;
            if (rowSquares != nullptr) {
                // A row whose sum reaches half the float range could hold a
                // square that overflows as a float: marked NaN.
                const double sq = NCNipalsBounds::DoubleSquares(x[r], K);
                rowSquares[i + r] =
                    sq < 0.5 * std::numeric_limits<float>::max() ? sq : std::numeric_limits<double>::quiet_NaN();
            }
        }
        i += rows;
    }
    return iMissing;
}

// Rows of at most this many columns (Y's, in a PLS fit) are each summed on
// their own where they are complete: the table and the lanes of
// RowRangeInGroups cost such a row several times its few additions (Y's
// row step of 100,000 rows of 3 columns took about 2 ms, a quarter of it
// the groups' set-up and the table).
constexpr int kDirectColumns = 4;

// The coefficient of a complete row x of K <= kDirectColumns columns on R,
// d being its divisor: the long double chain of its terms (the products in
// float, added from +0 in column order) over d.
inline float DirectCoefficient(const float* x, const RowRegressor& R, int K, long double d)
{
    const float* a = R.a.data();
    const unsigned* use = R.use.data();
    long double s12 = 0;
    for (int k = 0; k < K; ++k)
        s12 += Masked<true>(a[k], x[k], use[k]);
    return RowCoefficient(s12, R.All(), d);
}

// DirectCoefficient of four complete rows x[0 .. 3] of KC columns side by
// side in vector lanes, where R's sum of squares is at least 1e-30 and the
// divisor d is not 0 (dd: d rounded to double), by a double sum and a
// double quotient where these give the same float; into out before
// NotMissing. Returns the lanes whose value is in out (bits 0 to 3); the
// others need DirectCoefficient. (One row's chain and long double quotient
// took about 30 cycles, most of it waiting on the x87 unit and on the
// stores between it and the vector registers.)
//
// - The sum: each term is a multiple of 2^(emin - 150) below 2^(emax - 126)
//   (emin and emax the smallest and largest biased exponents of its
//   nonzero terms, a subnormal's taken as 1), so that the sum of at most
//   four and every partial sum lie within 53 bits of that grid where emax -
//   emin <= 27: the double sum is then exact, as the chain is (terms all
//   zero, infinite or NaN go to DirectCoefficient).
// - The quotient: of the exact sum and dd, within 2 units of its last
//   place of the exact quotient, the long double quotient within a 2^-11
//   unit of it. Where the double quotient is a normal float's value (2^-126
//   to below 2^128) more than 16 units away from a midpoint between two
//   floats (its 29 bits below a float's last place more than 16 away from
//   2^28), both lie strictly on the same side of every midpoint and round
//   to the same float.
template <int KC>
[[gnu::target("avx2")]] int FourDirectCoefficients(const float* const* x, const RowRegressor& R, double dd, float* out)
{
    const float* a = R.a.data();
    const unsigned* use = R.use.data();
    __m256d sum = _mm256_setzero_pd();
    __m128i high = _mm_setzero_si128(), low = _mm_set1_epi32(-1);
    const __m128 miss = _mm_set1_ps(kMis);
    const __m128i magnitude = _mm_set1_epi32(0x7fffffff);
#pragma GCC unroll 4
    for (int k = 0; k < KC; ++k) {
        const __m128 xv = _mm_setr_ps(x[0][k], x[1][k], x[2][k], x[3][k]);
        const __m128 present = _mm_cmpneq_ps(xv, miss);
        const __m128 t = _mm_and_ps(_mm_and_ps(_mm_mul_ps(_mm_set1_ps(a[k]), xv), present),
                                    _mm_castsi128_ps(_mm_set1_epi32(static_cast<int>(use[k]))));
        const __m128i m = _mm_and_si128(_mm_castps_si128(t), magnitude);
        high = _mm_max_epu32(high, m);
        // (a zero magnitude less one is all ones: the smallest nonzero one
        // less one is the minimum)
        low = _mm_min_epu32(low, _mm_sub_epi32(m, _mm_set1_epi32(1)));
        sum = _mm256_add_pd(sum, _mm256_cvtps_pd(t));
    }
    low = _mm_add_epi32(low, _mm_set1_epi32(1));
    const __m128i emax = _mm_srli_epi32(high, 23);
    const __m128i emin = _mm_max_epi32(_mm_srli_epi32(low, 23), _mm_set1_epi32(1));
    const __m128i exact =
        _mm_andnot_si128(_mm_cmpeq_epi32(high, _mm_setzero_si128()),
                         _mm_and_si128(_mm_cmplt_epi32(emax, _mm_set1_epi32(255)),
                                       _mm_cmplt_epi32(_mm_sub_epi32(emax, emin), _mm_set1_epi32(28))));
    __m128 f;
    const int decided = DecidedQuotients(_mm256_div_pd(sum, _mm256_set1_pd(dd)), f);
    _mm_storeu_ps(out, f);
    return decided & _mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cvtepi32_epi64(exact)));
}

// FourDirectCoefficients of some column count.
using FourCoefficients = int (*)(const float* const*, const RowRegressor&, double, float*);

// The coefficients of four complete rows x[0 .. 3] of K columns into out[0
// .. 3], d being their divisor (dd: d in double): by four where it decides
// them, else each by DirectCoefficient. Returns how many are missing.
// (Inlined: where four is known, its call is direct.)
[[gnu::always_inline]] inline int StoreFourCoefficients(FourCoefficients four, const float* const* x,
                                                        const RowRegressor& R, int K, long double d, double dd,
                                                        float* out)
{
    float values[4];
    const int done = four(x, R, dd, values);
    int iMissing = 0;
    for (int r = 0; r < 4; ++r) {
        out[r] = (done & (1 << r)) != 0 ? NCMatDetail::NotMissing(values[r]) : DirectCoefficient(x[r], R, K, d);
        iMissing += IsNipalsMissing(out[r]) ? 1 : 0;
    }
    return iMissing;
}

// RowRangeInGroups, each complete row of a narrow X summed directly: the same
// chain of the same terms (the products in float, added from 0 in column
// order) and the same coefficient; runs of rows with missing values go
// through RowRangeInGroups.
int RowRange(const NCDataMatrix<float>& X, const RowRegressor& R, int i0, int i1, float* pOut, bool bFix,
             double* rowSquares = nullptr)
{
    const int K = X.SizeColumns();
    if (K > kDirectColumns || rowSquares != nullptr)
        return RowRangeInGroups(X, R, i0, i1, pOut, bFix, rowSquares);
    const long double all = R.All();
    const long double third = all * 0.3333333333333333;
    const bool bNone = R.bMissing && (K == 0 || R.nUsed == 0);
    // The divisor of every complete row.
    const long double d = RowDivisor(all, third, bFix);
    const double dd = static_cast<double>(d);
    // FourDirectCoefficients for K columns where it serves (and the
    // processor runs AVX2).
    FourCoefficients four = nullptr;
    if (!(all < 1e-30) && d != 0 && !bNone && NCExactSum::ActivePath() != NCExactSum::Path::Baseline) {
        constexpr FourCoefficients fours[kDirectColumns + 1] = {nullptr, FourDirectCoefficients<1>,
                                                                FourDirectCoefficients<2>, FourDirectCoefficients<3>,
                                                                FourDirectCoefficients<4>};
        four = fours[K];
    }
    const bool bFour = four != nullptr;
    int iMissing = 0;
    for (int i = i0; i <= i1;) {
        int j = i;
        while (j <= i1 && X[j].GetNumMisVal() > 0)
            ++j;
        if (j > i) {
            const int m = RowRangeInGroups(X, R, i, j - 1, pOut, bFix, nullptr);
            if (m == kRowOfOtherLength)
                return m;
            iMissing += m;
            i = j;
            continue;
        }
        if (bFour && i + 3 <= i1) {
            // Four complete rows side by side, where the next four are.
            const float* x[4];
            int r = 0;
            for (; r < 4 && X[i + r].GetNumMisVal() == 0; ++r) {
                if (X[i + r].Size() != K)
                    return kRowOfOtherLength;
                x[r] = X[i + r].GetBuffer() + 1;
            }
            if (r == 4) {
                iMissing += StoreFourCoefficients(four, x, R, K, d, dd, pOut + i);
                i += 4;
                continue;
            }
        }
        const NCDataVector<float>& rRow = X[i];
        if (rRow.Size() != K)
            return kRowOfOtherLength;
        const float value = bNone ? kMis : DirectCoefficient(rRow.GetBuffer() + 1, R, K, d);
        pOut[i] = value;
        if (IsNipalsMissing(value))
            ++iMissing;
        ++i;
    }
    return iMissing;
}

} // namespace

namespace
{
// The row step of X on v into rResult, stabilised (bFix: the divisor is at
// least a third of the regressor's sum of squares) or plain, on the calling
// thread or split into row blocks over the team.
//
// With rowSquares (n + 1 entries, complete X), each row's double sum of
// squares into rowSquares[i], from the same pass.
void RowStep(const NCDataMatrix<float>& X, const NCDataVector<float>& v, const NCIntVector* pGroups, int iGroup,
             NCDataVector<float>& rResult, bool bFix, double* rowSquares = nullptr)
{
    const int n = X.SizeRows(), K = X.SizeColumns();
    KR_MATRIX_CHECK_TEXT(v.Size() == K, "rVector.Size() == miNumColumns");
    rResult.ForceUnlink();
    KR_MATRIX_CHECK_TEXT(rResult.Size() >= n, "rResult.Size() >= miNumRows");
    const RowRegressor R = MakeRowRegressor(v, pGroups, iGroup);
    float* pOut = rResult.GetBuffer();
    const int nThreads = NCCVParallel::TeamSize(StepWork(n, K), n);
    // Chunks of whole groups of kLanes rows, about eight a thread, which the
    // threads take as they come free, from the last chunk back (the column
    // step that follows in a NIPALS iteration reads the rows from the first
    // on, which this step read last and the cache still holds). Every row is
    // computed alone, so neither the split of the rows, nor their order, nor
    // the thread that takes them can change a result.
    const int chunk = std::max(kLanes, (n / (8 * nThreads) + kLanes - 1) / kLanes * kLanes);
    const int nChunks = (n + chunk - 1) / chunk;
    const auto range = [&](int c) {
        const int first = 1 + (nChunks - 1 - c) * chunk;
        return RowRange(X, R, first, std::min(n, first + chunk - 1), pOut, bFix, rowSquares);
    };
    // Each piece's count of rows left missing (or kRowOfOtherLength).
    std::vector<int> missing;
    if (NCBlockThreads::HelperTeam* pTeam = NCBlockThreads::CurrentTeam(); pTeam != nullptr && nThreads > 1) {
        // On the caller's kept team (the row steps of an OSC component), the
        // chunks of each block of rows its column sums take to the member
        // whose cache holds the block's rows from the column step before
        // (OnTeamBlocks).
        const int nBlocks = NCExactSum::ColumnBlocks(n, nThreads);
        missing.assign(static_cast<size_t>(nBlocks * TeamBlockPieces(n, nBlocks, chunk)), 0);
        OnTeamBlocks(*pTeam, n, nBlocks, chunk, [&](int begin, int end, int piece) {
            missing[static_cast<size_t>(piece)] = RowRange(X, R, begin + 1, end, pOut, bFix, rowSquares);
        });
    } else if (nThreads > 1) {
        missing.assign(static_cast<size_t>(nChunks), 0);
#pragma omp parallel for schedule(dynamic, 1) num_threads(nThreads)
        for (int c = 0; c < nChunks; ++c)
            missing[static_cast<size_t>(c)] = range(c);
    } else {
        // (no region: even one of one thread costs a step of a narrow
        // matrix, Y's, as much as its sums)
        missing.assign(static_cast<size_t>(nChunks), 0);
        for (int c = 0; c < nChunks; ++c)
            missing[static_cast<size_t>(c)] = range(c);
    }
    int iMissing = 0;
    bool bOtherLength = false;
    for (const int m : missing) {
        bOtherLength = bOtherLength || m == kRowOfOtherLength;
        iMissing += m == kRowOfOtherLength ? 0 : m;
    }
    KR_MATRIX_CHECK_TEXT(!bOtherLength, "rV2.miNumValues == miNumValues");
    // Places past the rows keep their values and their count.
    for (int i = n + 1; i <= rResult.Size(); ++i)
        if (IsNipalsMissing(pOut[i]))
            ++iMissing;
    rResult.SetNumMisVal(iMissing);
}
} // namespace

template <typename T>
void NCDataMatrix<T>::SpecialNipalsRegressRowsFixImpl(const Vector& rVector, const NCIntVector* pGroups, int iGroup,
                                                      Vector& rResult) const
{
    RowStep(*this, rVector, pGroups, iGroup, rResult, true);
}

template <typename T>
void NCDataMatrix<T>::RegressRowsImpl(const Vector& rVector, Vector& rResult) const
{
    RowStep(*this, rVector, nullptr, 0, rResult, false);
}

template <typename T>
NCDataVector<T> NCDataMatrix<T>::RegressRows(const Vector& rVector) const
{
    Vector result(miNumRows);
    RegressRowsImpl(rVector, result);
    return result;
}

namespace
{
// The interval from the rows' double sums of squares (see NipalsBounds.h).
NCNipalsBounds::SSBounds BoundsFromRowSquares(const double* rowSquares, int n, int K)
{
    NCNipalsBounds::SSBounds bounds;
    double total = 0;
    for (int i = 1; i <= n; ++i)
        total += rowSquares[i];
    // GetSS is the long double chain of the float squares (each within 2^-24
    // of the exact square, or within 2^-150 of it where it underflows), row
    // by row, and the chain of the rows' sums; the double sums here are
    // within (K + n) 2^-53 of the exact sum of squares. Twice the sum of
    // these relative errors, and an absolute one for the underflows, bound
    // both from the exact sum and so from each other.
    const long double terms = static_cast<long double>(K) + n;
    const long double delta = 2 * (std::ldexp(1.0L, -24) + terms * std::ldexp(1.0L, -51));
    const long double slack = static_cast<long double>(K) * n * std::ldexp(1.0L, -148);
    // A float square that may overflow (or a value that is not finite)
    // marks its row NaN: no interval then.
    if (!std::isfinite(total) || terms * std::ldexp(1.0L, -51) > 0.25L)
        return bounds;
    bounds.lo = std::max(0.0L, total * (1 - delta) - slack);
    bounds.hi = total * (1 + delta) + slack;
    bounds.bKnown = true;
    return bounds;
}

// The coefficients of the column step of complete data from its sums, as
// ColumnStep stores them (every place -99 first, then num / vv where vv is
// a usable divisor; no quotient is stored as -99), each place written once:
// each group's quotients by the member of the team that joins the group's
// sums (Store, in the job of the joins, where the sums were just written:
// on the calling thread after the pass, the quotients waited on the sums
// coming from the other members' caches), then the places past the
// columns and the count (Finish).
class CompleteColumnStore
{
public:
    CompleteColumnStore(NCDataVector<float>& r, const long double* num, int K) : mr(r), mpNum(num), mK(K)
    {
        r.ForceUnlink();
        mpOut = r.GetBuffer() + 1;
    }
    // Columns [k0, k1) (0-based), their divisor vv.
    void Store(int k0, int k1, long double vv) const
    {
        if (UsableDivisor(vv))
            LongQuotients(mpOut + k0, mpNum + k0, vv, k1 - k0);
    }
    // After every column's Store with the same vv.
    void Finish(long double vv) const
    {
        if (!UsableDivisor(vv)) {
            PrepareColumnResult(mr);
            return;
        }
        std::fill(mpOut + mK, mpOut + mr.Size(), kMis);
        mr.SetNumMisVal(mr.Size() - mK);
    }

private:
    NCDataVector<float>& mr;
    const long double* mpNum;
    int mK;
    float* mpOut;
};

// The exact column sums of the complete rows of X weighted by w, on the team
// the column step takes, with prepare run on each batch of rows first (it
// fills rows[] and w[] of the batch), and the update pUpdate, when given,
// made to each row before it is summed (NCExactSum::ColumnSums).
// (prepare and joined are called through one pointer each: a function of
// the callers' lambdas, which refer to a dozen of their locals, was made on
// the heap for each pass)
template <typename Prepare, typename Joined>
void PreparedColumnSums(FusedStorage& storage, int n, int K, const float** rows, float* w, long double* num,
                        const Prepare& prepare, const NCExactSum::RowUpdate* pUpdate, const Joined& joined)
{
    const bool bParallel = NCMultiThreading::ThreadingControl::IsThreadingOn();
    const long long llUnits = (n + NCExactSum::kRows - 1) / NCExactSum::kRows;
    const int nThreads = bParallel ? NCCVParallel::TeamSize(static_cast<long long>(n) * K, llUnits) : 1;
    const unsigned char* masked = Sized(storage.unmasked, static_cast<size_t>(n));
    const std::function<void(int, int)> onPrepare = [pPrepare = &prepare](int first, int count) {
        (*pPrepare)(first, count);
    };
    const std::function<void(int, int)> onJoined = [pJoined = &joined](int k0, int k1) { (*pJoined)(k0, k1); };
    NCExactSum::ColumnSums(rows, w, masked, n, K, num, nullptr, nullptr, nThreads,
                           NCExactSum::ColumnBlocks(n, nThreads), nullptr, &onPrepare, NCBlockThreads::CurrentTeam(),
                           pUpdate, &onJoined);
}
} // namespace

namespace NCNipalsBounds
{
void RegressRowsBoundingSS(const NCDataMatrix<float>& X, const NCDataVector<float>& v, NCDataVector<float>& rResult,
                           SSBounds& rBounds)
{
    rBounds = SSBounds();
    if (X.GetNumMisVal() > 0) {
        RowStep(X, v, nullptr, 0, rResult, true);
        return;
    }
    const int n = X.SizeRows(), K = X.SizeColumns();
    std::vector<double> rowSquares(static_cast<size_t>(n) + 1, 0.0);
    RowStep(X, v, nullptr, 0, rResult, true, rowSquares.data());
    rBounds = BoundsFromRowSquares(rowSquares.data(), n, K);
}

namespace
{
// The row step of complete X on v into rResult (stabilised or plain), and
// the column step of X on those scores into rColumns from the same pass;
// with rowSquares, each row's double sum of squares as well. Returns
// whether rColumns was formed (not where the scores have missing values).
bool RowsThenColumns(FusedStorage& storage, const NCDataMatrix<float>& X, const NCDataVector<float>& v, bool bFix,
                     NCDataVector<float>& rResult, double* rowSquares, NCDataVector<float>& rColumns)
{
    const int n = X.SizeRows(), K = X.SizeColumns();
    KR_MATRIX_CHECK_TEXT(v.Size() == K, "rVector.Size() == miNumColumns");
    rResult.ForceUnlink();
    KR_MATRIX_CHECK_TEXT(rResult.Size() >= n, "rResult.Size() >= miNumRows");
    for (int i = 1; i <= n; ++i)
        KR_MATRIX_CHECK_TEXT(X[i].Size() == K, "rV2.miNumValues == miNumValues");
    // (X complete: FusedStepsServe; the regressor's sum of squares formed
    // by the first member to start its share of the pass)
    float* pKept = Sized(storage.regressor, static_cast<size_t>(K));
    LazySquares lazy(pKept, K);
    const RowRegressor R = MakeRowRegressor(v, nullptr, 0, pKept, &lazy);
    float* pOut = rResult.GetBuffer();
    // (each place written before it is read: the rows and weights by
    // prepare, the sums by the column sums)
    const float** rows = Sized(storage.rows, static_cast<size_t>(n));
    float* w = Sized(storage.w, static_cast<size_t>(n));
    long double* num = Sized(storage.num, static_cast<size_t>(K));
    std::atomic<int> missing{0};
    // Each batch: its rows' coefficients of the row step (each row alone, as
    // the row step forms it), which weight the same rows in the column sums.
    const auto prepare = [&](int first, int count) {
        lazy.Start();
        missing += RowRange(X, R, first + 1, first + count, pOut, bFix, rowSquares);
        for (int r = first; r < first + count; ++r) {
            rows[static_cast<size_t>(r)] = X[r + 1].GetBuffer() + 1;
            w[static_cast<size_t>(r)] = pOut[r + 1];
        }
    };
    // The coefficients, where the scores are complete, from the joins: the
    // divisor is the scores' sum of squares (PresentSS of complete scores),
    // formed once by the first join to need it (every batch's scores are
    // formed before any join).
    // (the others spin meanwhile: a wait that sleeps cost the team a wake-up
    // of each member)
    const CompleteColumnStore store(rColumns, num, K);
    LazySquares divisor(pOut + 1, n);
    const bool bSized = rResult.Size() == n;
    const auto joined = [&](int k0, int k1) {
        if (bSized && missing.load() == 0)
            store.Store(k0, k1, divisor.Get());
    };
    PreparedColumnSums(storage, n, K, rows, w, num, prepare, nullptr, joined);
    int iMissing = missing.load();
    for (int i = n + 1; i <= rResult.Size(); ++i)
        if (IsNipalsMissing(pOut[i]))
            ++iMissing;
    rResult.SetNumMisVal(iMissing);
    // Scores with missing values make another column step (iCase 2).
    if (rResult.GetNumMisVal() > 0 || !bSized)
        return false;
    store.Finish(divisor.Get());
    return true;
}

// Whether the fused steps of complete X serve (X complete, the fast sum,
// room for the columns).
bool FusedStepsServe(const NCDataMatrix<float>& X, const NCDataVector<float>& rColumns)
{
    return X.GetNumMisVal() == 0 && FastColumnStep(0) && X.SizeRows() > 0 && X.SizeColumns() > 0 &&
           rColumns.Size() >= X.SizeColumns();
}
} // namespace

bool RegressRowsThenColumns(const NCDataMatrix<float>& X, const NCDataVector<float>& v, NCDataVector<float>& rResult,
                            SSBounds& rBounds, NCDataVector<float>& rColumns)
{
    if (!FusedStepsServe(X, rColumns)) {
        RegressRowsBoundingSS(X, v, rResult, rBounds);
        return false;
    }
    rBounds = SSBounds();
    const int n = X.SizeRows(), K = X.SizeColumns();
    const FusedLease storage;
    // (each row's place written by the pass, X being complete)
    double* rowSquares = Sized(storage->rowSquares, static_cast<size_t>(n) + 1);
    const bool bColumns = RowsThenColumns(*storage, X, v, true, rResult, rowSquares, rColumns);
    rBounds = BoundsFromRowSquares(rowSquares, n, K);
    return bColumns;
}

namespace
{
// The row step (stabilised or plain) and, where the pass serves, the column
// step on its scores from the same pass, without the rows' sums of squares.
bool StepsWithoutSquares(const NCDataMatrix<float>& X, const NCDataVector<float>& v, bool bFix,
                         NCDataVector<float>& rResult, NCDataVector<float>& rColumns)
{
    if (!FusedStepsServe(X, rColumns)) {
        RowStep(X, v, nullptr, 0, rResult, bFix);
        return false;
    }
    const FusedLease storage;
    return RowsThenColumns(*storage, X, v, bFix, rResult, nullptr, rColumns);
}
} // namespace

bool PlainRowsThenColumns(const NCDataMatrix<float>& X, const NCDataVector<float>& v, NCDataVector<float>& rResult,
                          NCDataVector<float>& rColumns)
{
    return StepsWithoutSquares(X, v, false, rResult, rColumns);
}

bool StabilisedRowsThenColumns(const NCDataMatrix<float>& X, const NCDataVector<float>& v, NCDataVector<float>& rResult,
                               NCDataVector<float>& rColumns)
{
    return StepsWithoutSquares(X, v, true, rResult, rColumns);
}

namespace
{
// x[k] += p[k] * f for k < K, each term and each sum in float, a sum of
// exactly -99 stored as NotMissing gives it: AddFV's step of a complete row
// (mode 0) in sixteen lanes.
#if defined(__GNUC__) && !defined(__clang__)
// The same of GCC's AVX-512 intrinsics as above.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
[[gnu::target("avx512f")]] void AddScaledAvx512(float* x, const float* p, float f, int K)
{
    const __m512 fv = _mm512_set1_ps(f);
    const __m512 miss = _mm512_set1_ps(kMis);
    const __m512 below = _mm512_set1_ps(NCMatDetail::NotMissing(kMis));
    for (int k = 0; k < K; k += 16) {
        const __mmask16 lanes = static_cast<__mmask16>(k + 16 <= K ? 0xffffu : (1u << (K - k)) - 1u);
        const __m512 v =
            _mm512_add_ps(_mm512_maskz_loadu_ps(lanes, x + k), _mm512_mul_ps(_mm512_maskz_loadu_ps(lanes, p + k), fv));
        _mm512_mask_storeu_ps(x + k, lanes, _mm512_mask_mov_ps(v, _mm512_cmp_ps_mask(v, miss, _CMP_EQ_OQ), below));
    }
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// The same in eight lanes, the next row's values (next, when given) fetched
// into the cache alongside: the deflation is the first read of a row in its
// pass.
[[gnu::target("avx2")]] void AddScaledAvx2(float* x, const float* p, float f, int K, const float* next)
{
    const __m256 fv = _mm256_set1_ps(f);
    const __m256 miss = _mm256_set1_ps(kMis);
    const __m256 below = _mm256_set1_ps(NCMatDetail::NotMissing(kMis));
    int k = 0;
    for (; k + 8 <= K; k += 8) {
        if (next != nullptr && (k & 15) == 0)
            __builtin_prefetch(next + k);
        const __m256 v = _mm256_add_ps(_mm256_loadu_ps(x + k), _mm256_mul_ps(_mm256_loadu_ps(p + k), fv));
        _mm256_storeu_ps(x + k, _mm256_blendv_ps(v, below, _mm256_cmp_ps(v, miss, _CMP_EQ_OQ)));
    }
    const float b = NCMatDetail::NotMissing(kMis);
    for (; k < K; ++k) {
        const float q = p[k] * f;
        const float v = x[k] + q;
        x[k] = v == kMis ? b : v;
    }
}
} // namespace

namespace
{
// The record of X's first row (X has rows), X's row array made private
// first: row i's record is then the (i - 1)-th after it, X(i).GetRowVector()
// without a call a row (each its own test of the array's share, the whole
// of them on the calling thread before a pass).
NCDataVector<float>* FirstRowRecord(NCDataMatrix<float>& X)
{
    NCDataVector<float>& rFirst = X(1).GetRowVector();
    return &rFirst;
}

// The rows of X with their deflation by t p' (AddVprimV(t, p, -1) of
// complete rows by complete vectors, in which no missing value can arise):
// the row array made private here, each row's storage by the thread that
// deflates it.
class RowDeflation
{
public:
    RowDeflation(NCDataMatrix<float>& X, const NCDataVector<float>& t, const NCDataVector<float>& p)
        : mX(X),
          mpT(t.GetBuffer()),
          mpP(p.GetBuffer() + 1),
          mK(X.SizeColumns()),
          mbWide(NCExactSum::ActivePath() == NCExactSum::Path::Avx512),
          mbAvx2(NCExactSum::ActivePath() == NCExactSum::Path::Avx2)
    {
        mRows = FirstRowRecord(X);
    }
    // Whether the column sums' pass deflates the rows (Avx2: ColumnSums'
    // pUpdate of Update, in the read that sums them).
    bool InPass() const { return mbAvx2; }
    // That update: the factor of row r is Factor(r).
    NCExactSum::RowUpdate Update(const float* f) const
    {
        return NCExactSum::RowUpdate{mpP, f, NCMatDetail::NotMissing(kMis)};
    }
    float Factor(int r) const { return static_cast<float>(mpT[r + 1]) * -1.0f; }
    // Row r (0-based) with its storage private, not yet deflated.
    float* Unlinked(int r) const
    {
        NCDataVector<float>& rRow = mRows[r];
        rRow.ForceUnlink();
        return rRow.GetBuffer() + 1;
    }
    // Row r (0-based) deflated; returns its values. bNext: the same thread
    // deflates row r + 1 next (its values are fetched alongside).
    const float* Deflate(int r, bool bNext) const
    {
        const float f = Factor(r);
        NCDataVector<float>& rRow = mRows[r];
        if (mbWide) {
            rRow.ForceUnlink();
            AddScaledAvx512(rRow.GetBuffer() + 1, mpP, f, mK);
        } else if (mbAvx2) {
            rRow.ForceUnlink();
            const NCDataVector<float>* pNext = bNext ? &mRows[r + 1] : nullptr;
            AddScaledAvx2(rRow.GetBuffer() + 1, mpP, f, mK, pNext != nullptr ? pNext->GetBuffer() + 1 : nullptr);
        } else {
            int unused = 0;
            NCDataMatrix<float>::AddFV(mX, f, mpP, 0, r + 1, unused, nullptr);
        }
        return rRow.GetBuffer() + 1;
    }

private:
    NCDataMatrix<float>& mX;
    const float* mpT;
    const float* mpP;
    int mK;
    bool mbWide;
    bool mbAvx2;
    NCDataVector<float>* mRows;
};

// Whether t p' can deflate X on the road of RowDeflation.
bool DeflationServes(const NCDataMatrix<float>& X, const NCDataVector<float>& t, const NCDataVector<float>& p)
{
    return X.GetNumMisVal() == 0 && t.GetNumMisVal() == 0 && p.GetNumMisVal() == 0 && FastColumnStep(0) &&
           X.SizeRows() > 0 && X.SizeColumns() > 0 && t.Size() == X.SizeRows() && p.Size() == X.SizeColumns();
}
} // namespace

bool DeflateThenRegressColumns(NCDataMatrix<float>& X, const NCDataVector<float>& t, const NCDataVector<float>& p,
                               const NCDataVector<float>& v, NCDataVector<float>& rResult, long double* pVSS)
{
    const int n = X.SizeRows(), K = X.SizeColumns();
    if (!DeflationServes(X, t, p) || v.GetNumMisVal() > 0 || v.Size() != n || rResult.Size() < K)
        return false;
    const FusedLease storage;
    const RowDeflation deflation(X, t, p);
    const float* pv = v.GetBuffer();
    // (each place written before it is read, as in RowsThenColumns)
    const float** rows = Sized(storage->rows, static_cast<size_t>(n));
    float* w = Sized(storage->w, static_cast<size_t>(n));
    float* f = Sized(storage->f, static_cast<size_t>(n));
    long double* num = Sized(storage->num, static_cast<size_t>(K));
    // v's sum of squares, the coefficients' divisor (PresentSS of complete
    // v: the chain of its float squares), formed by the first member to
    // start its share of the pass, taken by the joins.
    LazySquares vv(pv + 1, n);
    // Each batch: its rows deflated, then summed; where the pass deflates
    // them, its rows made private and their factors set.
    const bool bInPass = deflation.InPass();
    const auto prepare = [&](int first, int count) {
        vv.Start();
        for (int r = first; r < first + count; ++r) {
            if (bInPass) {
                rows[static_cast<size_t>(r)] = deflation.Unlinked(r);
                f[static_cast<size_t>(r)] = deflation.Factor(r);
            } else
                rows[static_cast<size_t>(r)] = deflation.Deflate(r, r + 1 < first + count);
            w[static_cast<size_t>(r)] = pv[r + 1];
        }
    };
    const NCExactSum::RowUpdate update = deflation.Update(f);
    // The coefficients from the joins (CompleteColumnStore).
    const CompleteColumnStore store(rResult, num, K);
    const auto joined = [&](int k0, int k1) { store.Store(k0, k1, vv.Get()); };
    PreparedColumnSums(*storage, n, K, rows, w, num, prepare, bInPass ? &update : nullptr, joined);
    store.Finish(vv.Get());
    // (v.GetSS() as well: the chain of its float squares)
    if (pVSS != nullptr)
        *pVSS = vv.Get();
    return true;
}

bool ColumnStepOfColumn(const float* y, int n, const NCDataVector<float>& v, NCDataVector<float>& rResult)
{
    if (n <= 0 || v.Size() != n || v.GetNumMisVal() > 0 || rResult.Size() < 1 ||
        NCExactSum::ActivePath() == NCExactSum::Path::Baseline)
        return false;
    // ColumnStep of complete data (iCase 0): the one column's chain of the
    // float products in row order (the exact fast sum, equal to it bit for
    // bit) over PresentSS(v).
    const long double vv = PresentSS(v);
    PrepareColumnResult(rResult);
    long double num = 0;
    const float* rows[1] = {y};
    NCExactSum::RowSums(rows, v.GetBuffer() + 1, nullptr, 1, n, &num);
    if (UsableDivisor(vv)) {
        rResult.GetBuffer()[1] = NCMatDetail::StoreSum<float>(num / vv);
        rResult.SetNumMisVal(rResult.GetNumMisVal() - 1);
    }
    return true;
}

bool UpdateColumnOfOne(NCDataMatrix<float>& Y, const NCDataVector<float>& t, const NCDataVector<float>& c, float* y)
{
    const int n = Y.SizeRows();
    if (n <= 0 || Y.SizeColumns() != 1 || Y.GetNumMisVal() > 0 || t.Size() != n || t.GetNumMisVal() > 0 ||
        c.Size() != 1 || c.GetNumMisVal() > 0)
        return false;
    // AddFV's step of a complete row (mode 0) by a factor of present t: the
    // product and the sum in float, a sum of exactly -99 stored as
    // NotMissing gives it; no missing value arises, so no count changes.
    const float below = NCMatDetail::NotMissing(kMis);
    const float p = c.GetBuffer()[1];
    const float* pt = t.GetBuffer();
    NCDataVector<float>* pRows = FirstRowRecord(Y);
    for (int i = 1; i <= n; ++i) {
        NCDataVector<float>& rRow = pRows[i - 1];
        rRow.ForceUnlink();
        float* x = rRow.GetBuffer() + 1;
        const float f = pt[i] * -1.0f;
        const float q = p * f;
        const float v = x[0] + q;
        x[0] = v == kMis ? below : v;
        y[i - 1] = x[0];
    }
    return true;
}

namespace
{
// The direct coefficients of the rows y[0 .. n) of one column into pOut:
// where bFour, four rows side by side, FourDirectCoefficients<1> of rows
// that lie next to each other (one load of the four values, the float
// results and their count in vector registers: the four loads into lanes,
// the stores and the count of each value took most of the step), the rows
// it leaves and the rest each by DirectCoefficient; returns how many are
// missing. On a vector path.
[[gnu::target("avx2")]] int CoefficientsOfColumnAvx2(const float* y, int n, const RowRegressor& R, long double d,
                                                     bool bFour, float* pOut)
{
    int iMissing = 0;
    int i = 0;
    if (bFour) {
        // One column: the term's magnitude bounds the sum's, and its grid is
        // its own (emax - emin of one term is 0): the sum is exact where the
        // term is nonzero and finite.
        const __m256d dd = _mm256_set1_pd(static_cast<double>(d));
        const __m128 av = _mm_set1_ps(R.a[0]);
        const __m128 use = _mm_castsi128_ps(_mm_set1_epi32(static_cast<int>(R.use[0])));
        const __m128 miss = _mm_set1_ps(kMis);
        const __m128 below = _mm_set1_ps(NCMatDetail::NotMissing(kMis));
        const __m128i magnitude = _mm_set1_epi32(0x7fffffff);
        for (; i + 4 <= n; i += 4) {
            const __m128 xv = _mm_loadu_ps(y + i);
            const __m128 t = _mm_and_ps(_mm_and_ps(_mm_mul_ps(av, xv), _mm_cmpneq_ps(xv, miss)), use);
            const __m128i m = _mm_and_si128(_mm_castps_si128(t), magnitude);
            const __m128i exact = _mm_andnot_si128(_mm_cmpeq_epi32(m, _mm_setzero_si128()),
                                                   _mm_cmplt_epi32(_mm_srli_epi32(m, 23), _mm_set1_epi32(255)));
            __m128 f;
            const int done =
                DecidedQuotients(_mm256_div_pd(_mm256_cvtps_pd(t), dd), f) & _mm_movemask_ps(_mm_castsi128_ps(exact));
            const __m128 out = _mm_blendv_ps(f, below, _mm_cmpeq_ps(f, miss));
            _mm_storeu_ps(pOut + i, out);
            if (done == 0xf)
                // (a decided quotient stored as NotMissing gives it is never -99)
                continue;
            for (int r = 0; r < 4; ++r)
                if ((done & (1 << r)) == 0) {
                    pOut[i + r] = DirectCoefficient(y + i + r, R, 1, d);
                    iMissing += IsNipalsMissing(pOut[i + r]) ? 1 : 0;
                }
        }
    }
    for (; i < n; ++i) {
        pOut[i] = DirectCoefficient(y + i, R, 1, d);
        iMissing += IsNipalsMissing(pOut[i]) ? 1 : 0;
    }
    return iMissing;
}
} // namespace

bool RowStepOfColumn(const float* y, int n, const NCDataVector<float>& c, NCDataVector<float>& rResult)
{
    if (n <= 0 || c.Size() != 1 || c.GetNumMisVal() > 0 || rResult.Size() < n ||
        NCExactSum::ActivePath() == NCExactSum::Path::Baseline)
        return false;
    // RowStep's stabilised step of complete one-column rows (RowRange's
    // direct coefficients, four rows side by side where they decide them).
    rResult.ForceUnlink();
    const RowRegressor R = MakeRowRegressor(c, nullptr, 0);
    const long double third = R.all * 0.3333333333333333;
    const long double d = RowDivisor(R.all, third, true);
    const bool bFour = !(R.all < 1e-30) && d != 0;
    float* pOut = rResult.GetBuffer() + 1;
    int iMissing = CoefficientsOfColumnAvx2(y, n, R, d, bFour, pOut);
    // Places past the rows keep their values and their count.
    for (int k = n; k < rResult.Size(); ++k)
        iMissing += IsNipalsMissing(pOut[k]) ? 1 : 0;
    rResult.SetNumMisVal(iMissing);
    return true;
}

void StoreQuotients(float* out, const long double* num, long double d, int K)
{
    LongQuotients(out, num, d, K);
}

double DoubleSquares(const float* x, int K)
{
    if (NCExactSum::ActivePath() == NCExactSum::Path::Avx512)
        return DoubleSquaresAvx512(x, K);
    if (NCExactSum::CpuRuns(NCExactSum::Path::Avx2))
        return DoubleSquaresAvx2(x, K);
    double sq = 0;
#pragma omp simd reduction(+ : sq)
    for (int k = 0; k < K; ++k)
        sq += static_cast<double>(x[k]) * static_cast<double>(x[k]);
    return sq;
}

long double Normalise(NCDataVector<float>& v, const long double* pSS)
{
    const int n = v.Size();
    if (n == 0 || v.GetNumMisVal() != 0 || NCExactSum::ActivePath() == NCExactSum::Path::Baseline)
        return v.Normalise();
    v.ForceUnlink();
    const long double norm = std::sqrt(static_cast<double>(pSS != nullptr ? *pSS : v.GetSS()));
    if (norm != 0)
        v.SetNumMisVal(NormalisedAvx2(v.GetBuffer() + 1, n, static_cast<double>(norm)));
    return norm;
}

bool DeflateSumOfSquares(NCDataMatrix<float>& X, const NCDataVector<float>& t, const NCDataVector<float>& p,
                         long double& rSS)
{
    if (!DeflationServes(X, t, p))
        return false;
    const int n = X.SizeRows(), K = X.SizeColumns();
    const RowDeflation deflation(X, t, p);
    std::vector<long double> rowSS(static_cast<size_t>(n), 0.0L);
    // Chunks of rows as GetSS takes them; each row deflated, then its sum of
    // squares (the exact fast sum, equal to its chain) while it is in cache.
    const int nThreads = NCCVParallel::TeamSize(StepWork(n, K), n);
    const int chunk = std::max(kLanes, (n / (8 * nThreads) + kLanes - 1) / kLanes * kLanes);
    // Rows [begin, end) (0-based).
    const auto rows = [&](int begin, int end) {
        const float* x[kLanes];
        for (int r0 = begin; r0 < end; r0 += kLanes) {
            const int m = std::min(kLanes, end - r0);
            for (int r = 0; r < m; ++r)
                x[r] = deflation.Deflate(r0 + r, r0 + r + 1 < end);
            NCExactSum::RowSumsOfSquares(x, m, K, rowSS.data() + r0);
        }
    };
    if (NCBlockThreads::HelperTeam* pTeam = NCBlockThreads::CurrentTeam(); pTeam != nullptr && nThreads > 1)
        // On the caller's kept team, each block's chunks to the member whose
        // cache holds the block's rows (OnTeamBlocks).
        OnTeamBlocks(*pTeam, n, NCExactSum::ColumnBlocks(n, nThreads), chunk,
                     [&](int begin, int end, int) { rows(begin, end); });
    else
        NCCVParallel::ForEachChunkOn(nThreads, n, chunk, [&](auto&& next) {
            int first = 0, count = 0;
            while (next(first, count))
                rows(first - 1, first - 1 + count);
        });
    // The rows' sums added in row order, as GetSS adds them.
    long double total = 0;
    for (const long double s : rowSS)
        total += s;
    rSS = total;
    return true;
}
} // namespace NCNipalsBounds

// The kernels exist for float matrices only.
template void NCDataMatrix<float>::SpecialNipalsRegressRowsFixImpl(const NCDataVector<float>&, const NCIntVector*, int,
                                                                   NCDataVector<float>&) const;
template void NCDataMatrix<float>::RegressRowsImpl(const NCDataVector<float>&, NCDataVector<float>&) const;
template NCDataVector<float> NCDataMatrix<float>::RegressRows(const NCDataVector<float>&) const;
