// NIPALS regression kernels of NCDataMatrix<float>: the column step (every
// column regressed on a score vector), the start column and the sums of one
// row regression. The row step (every row regressed on a loading vector) and
// the steps that share its pass over the rows (NipalsBounds.h) are in
// NipalsRowStep.cpp; what both use is in NipalsKernelsDetail.h.
//
// Each product of two elements is formed in float and added to a long double
// sum starting at 0, in ascending index order; quotients are long double,
// stored as float. The multi-column kernels traverse the matrix row by row
// with one accumulator per column: each column still receives its terms in
// ascending row order, so the coefficients are exactly those of the
// one-column kernels. The row step computes every row alone. Threads take
// fixed blocks of columns (column step) or rows (row step), each coefficient
// wholly on one thread, so no result depends on the number of threads.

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
using NCMissing::kMisDouble;

using NCNipalsDetail::DecidedQuotients;
using NCNipalsDetail::FastColumnStep;
using NCNipalsDetail::FusedLease;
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

// out[k] = StoreSum<float>(num[k] / d) for k < K, four at a time: the
// numerator's 64-bit significand cut to 53 bits (within 2^-52 of it
// relative; where it is a normal double's value with its integer bit set,
// else the lane is not decided), d rounded to double (within 2^-53) and
// their double quotient (within 2^-53): q' within 1.6 2^-52 of the exact
// quotient relative, the long double quotient within 2^-64 of it, so
// within 4 units of q''s last place of each other (DecidedQuotients). The
// lanes not decided take the long double division. (The column step's
// 2,000 long double divisions, bound by the x87 divider, took about 6
// microseconds a step.) Where d's double has a normal reciprocal, q' is the
// product with that reciprocal (ReciprocalOf), within 2.6 2^-52 of the exact
// quotient, so within 6 units of the long double one.
[[gnu::target("avx2")]] void LongQuotientsAvx2(float* out, const long double* num, long double d, int K)
{
    static_assert(sizeof(long double) == 16 && std::numeric_limits<long double>::digits == 64);
    const double dr = static_cast<double>(d);
    const double r = ReciprocalOf(dr);
    const __m256d dd = _mm256_set1_pd(dr), rr = _mm256_set1_pd(r);
    const __m256i mask52 = _mm256_set1_epi64x((int64_t{1} << 52) - 1);
    const __m256i zero = _mm256_setzero_si256();
    int k = 0;
    for (; k + 4 <= K; k += 4) {
        // Two long doubles a 32-byte load: each a significand word then a
        // word of sign and exponent (bits 0 to 15; the rest is padding).
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(num + k));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(num + k + 2));
        const __m256i sig = _mm256_permute4x64_epi64(_mm256_unpacklo_epi64(a, b), 0xd8);
        const __m256i se =
            _mm256_and_si256(_mm256_permute4x64_epi64(_mm256_unpackhi_epi64(a, b), 0xd8), _mm256_set1_epi64x(0xffff));
        const __m256i de =
            _mm256_sub_epi64(_mm256_and_si256(se, _mm256_set1_epi64x(0x7fff)), _mm256_set1_epi64x(16383 - 1023));
        // The integer bit set (a normal value), 1 <= de <= 2046.
        const __m256i normal = _mm256_and_si256(
            _mm256_cmpgt_epi64(zero, sig),
            _mm256_and_si256(_mm256_cmpgt_epi64(de, zero), _mm256_cmpgt_epi64(_mm256_set1_epi64x(2047), de)));
        const __m256i n = _mm256_or_si256(
            _mm256_or_si256(_mm256_slli_epi64(_mm256_srli_epi64(se, 15), 63), _mm256_slli_epi64(de, 52)),
            _mm256_and_si256(_mm256_srli_epi64(sig, 11), mask52));
        __m128 f;
        const __m256d nd = _mm256_castsi256_pd(n);
        const int done = DecidedQuotients(r != 0 ? _mm256_mul_pd(nd, rr) : _mm256_div_pd(nd, dd), f) &
                         _mm256_movemask_pd(_mm256_castsi256_pd(normal));
        _mm_storeu_ps(out + k,
                      _mm_blendv_ps(f, _mm_set1_ps(NCMatDetail::NotMissing(kMis)), _mm_cmpeq_ps(f, _mm_set1_ps(kMis))));
        if (done != 0xf)
            for (int l = 0; l < 4; ++l)
                if ((done & (1 << l)) == 0)
                    out[k + l] = NCMatDetail::StoreSum<float>(num[k + l] / d);
    }
    for (; k < K; ++k)
        out[k] = NCMatDetail::StoreSum<float>(num[k] / d);
}

// Case code from the missing values of X and of the regressor.
inline int CaseCode(const NCDataMatrix<float>& X, const NCDataVector<float>& v)
{
    return (X.GetNumMisVal() > 0 ? 1 : 0) + (v.GetNumMisVal() > 0 ? 2 : 0);
}

// Reads column j of row 1 and value n of v through the checked accessors, so
// that a bad column number or a short regressor fails its check before any
// raw read.
inline void CheckColumnReads(const NCDataMatrix<float>& X, int j, const NCDataVector<float>& v)
{
    if (X.SizeRows() > 0) {
        (void)X[1][j];
        (void)v[X.SizeRows()];
    }
}

// Column pieces and row batches of the column step (a batch's table of
// products and of squares stays in the first-level cache).
constexpr int kPiece = 128;
constexpr int kBatch = 32;

// sums[k] += table[r][k] for r = 0, 1, ..., rows - 1 in turn, k < len.
void AddBatch(long double* sums, const float* table, int rows, int len)
{
    for (int k = 0; k < len; k += kLanes)
        SumLanes(sums + k, table + k, 1, kPiece, rows, std::min(kLanes, len - k));
}

// The long double sums of columns [j0, j1] of the column step, by one pass
// over the rows: num[k] of the products with v, den[k] (iCase != 0) of the
// squares of v where the column has a value.
//
// Rows are taken in batches and each batch in pieces of columns: the float
// products of a batch piece are formed with vector instructions into a small
// table (+0 where a value is missing, which leaves a sum exactly as skipping
// the term would, since a sum that starts at +0 never becomes -0), then
// added to the long double column sums row after row, so that each column
// still sees its terms in ascending row order. The rows of a batch are read
// front to back, which keeps the memory traffic sequential.
void ChainColumnSums(long double* num, long double* den, int j0, int len, const NCDataMatrix<float>& X,
                     const NCDataVector<float>& v, int iCase)
{
    const int n = X.SizeRows();
    std::vector<float> prod(static_cast<size_t>(kBatch) * kPiece), sq(static_cast<size_t>(kBatch) * kPiece);
    const float* pv = v.GetBuffer();
    const bool bVecMissing = iCase >= 2;
    const bool bDen = iCase != 0;
    int batch[kBatch];
    int i = 1;
    while (i <= n) {
        int b = 0;
        for (; b < kBatch && i <= n; ++i)
            if (!(bVecMissing && IsNipalsMissing(pv[i])))
                batch[b++] = i;
        for (int a = 0; a < len; a += kPiece) {
            const int m = std::min(kPiece, len - a);
            for (int r = 0; r < b; ++r) {
                const float vi = pv[batch[r]];
                const float vsq = vi * vi;
                const NCDataVector<float>& rRow = X[batch[r]];
                const float* x = rRow.GetBuffer() + j0 + a;
                // The row's next piece, while this one is being summed.
                if (a + kPiece < len)
                    for (int l = 0; l < std::min(kPiece, len - a - kPiece); l += 16)
                        __builtin_prefetch(x + kPiece + l);
                float* p = prod.data() + static_cast<size_t>(r) * kPiece;
                float* q = sq.data() + static_cast<size_t>(r) * kPiece;
                if (rRow.GetNumMisVal() == 0) {
#pragma omp simd
                    for (int k = 0; k < m; ++k)
                        p[k] = x[k] * vi;
                    if (bDen)
                        std::fill(q, q + m, vsq);
                } else {
#pragma omp simd
                    for (int k = 0; k < m; ++k) {
                        p[k] = Masked<true>(vi, x[k], ~0u);
                        q[k] = Masked<false>(vsq, x[k], ~0u);
                    }
                }
            }
            AddBatch(num + a, prod.data(), b, m);
            if (bDen)
                AddBatch(den + a, sq.data(), b, m);
        }
    }
}

// The sums num of ChainColumnSums for L complete columns from j0 on (iCase
// 0: no den), each column's chain of the products in row order, the L chains
// side by side in registers and no table between the products and the
// sums: Y's column step in a PLS iteration (three columns) spent most of
// its time filling the table and reading it back.
template <int L>
void NarrowColumnChains(long double* num, int j0, const NCDataMatrix<float>& X, const float* pv)
{
    long double a[L];
#pragma GCC unroll 4
    for (int k = 0; k < L; ++k)
        a[k] = 0;
    const int n = X.SizeRows();
    for (int i = 1; i <= n; ++i) {
        const float* x = X[i].GetBuffer() + j0;
        const float vi = pv[i];
#pragma GCC unroll 4
        for (int k = 0; k < L; ++k)
            a[k] += x[k] * vi;
    }
#pragma GCC unroll 4
    for (int k = 0; k < L; ++k)
        num[k] = a[k];
}

// ChainColumnSums of complete columns by NarrowColumnChains where there are
// at most four; returns false where it does not serve.
bool NarrowColumnSums(long double* num, int j0, int len, const NCDataMatrix<float>& X, const NCDataVector<float>& v,
                      int iCase)
{
    if (iCase != 0)
        return false;
    const float* pv = v.GetBuffer();
    switch (len) {
    case 1:
        NarrowColumnChains<1>(num, j0, X, pv);
        return true;
    case 2:
        NarrowColumnChains<2>(num, j0, X, pv);
        return true;
    case 3:
        NarrowColumnChains<3>(num, j0, X, pv);
        return true;
    case 4:
        NarrowColumnChains<4>(num, j0, X, pv);
        return true;
    default:
        return false;
    }
}

// The same sums by the exact fast sum (equal bit for bit), the rows split
// into blocks over a team of nThreads threads. With rowSS (complete data,
// every row taken; one entry a row), each row's sum of squares of columns
// [j0, j0 + len) as well, in the same pass over the rows.
void FastColumnSums(long double* num, long double* den, int j0, int len, const NCDataMatrix<float>& X,
                    const NCDataVector<float>& v, int iCase, int nThreads, long double* rowSS)
{
    const int n = X.SizeRows();
    const float* pv = v.GetBuffer();
    const FusedLease storage;
    const float** rows = Sized(storage->rows, static_cast<size_t>(n));
    float* w = Sized(storage->w, static_cast<size_t>(n));
    unsigned char* masked = Sized(storage->masked, static_cast<size_t>(n));
    int m = 0;
    for (int i = 1; i <= n; ++i) {
        if (iCase >= 2 && IsNipalsMissing(pv[i]))
            continue;
        const NCDataVector<float>& rRow = X[i];
        rows[m] = rRow.GetBuffer() + j0;
        w[m] = pv[i];
        masked[m] = rRow.GetNumMisVal() != 0 ? 1 : 0;
        ++m;
    }
    KR_MATRIX_CHECK(rowSS == nullptr || m == n);
    NCExactSum::ColumnSums(rows, w, masked, m, len, num, iCase != 0 ? den : nullptr, nullptr, nThreads,
                           NCExactSum::ColumnBlocks(m, nThreads), rowSS, nullptr, NCBlockThreads::CurrentTeam());
}

// Columns [j0, j1] of the stabilised (bFix) or plain column step. Writes
// each coefficient into pResult (1-based) and returns how many were written.
// The fast sum (bFast, complete data only: FastColumnStep) splits the rows
// over nThreads threads, and gives each row's sum of squares over the
// columns into rowSS when asked (only on that road).
int ColumnRange(float* pResult, int j0, int j1, const NCDataMatrix<float>& X, const NCDataVector<float>& v,
                long double vv, int iCase, bool bFix, bool bFast, int nThreads = 1, long double* rowSS = nullptr)
{
    const int n = X.SizeRows();
    const int len = j1 - j0 + 1;
    if (len <= 0)
        return 0;
    const NCIntVector& cols = X.GetColumnMisVal();
    // The fast sum (complete data, one sum a column) writes every column's
    // sum: its sums are made without a fill, and no second sums (two zeroed
    // vectors of 2,000 long doubles made on the calling thread before each
    // column step of an OSC component's start PCA).
    std::vector<long double> num, den;
    std::unique_ptr<long double[]> fastNum;
    long double* pNum = nullptr;
    if (bFast && n > 0) {
        fastNum = std::make_unique_for_overwrite<long double[]>(static_cast<size_t>(len));
        pNum = fastNum.get();
    } else {
        num.assign(static_cast<size_t>(len), 0.0L);
        den.assign(static_cast<size_t>(len), 0.0L);
        pNum = num.data();
    }
    // With missing values (two sums a column, a mask a term) the fast sum
    // measured no faster than the chain kernel: it serves complete data.
    if (!bFast) {
        KR_MATRIX_CHECK(rowSS == nullptr);
        if (!NarrowColumnSums(pNum, j0, len, X, v, iCase))
            ChainColumnSums(pNum, den.data(), j0, len, X, v, iCase);
    } else
        FastColumnSums(pNum, nullptr, j0, len, X, v, iCase, nThreads, rowSS);
    if (iCase == 0) {
        // Every column's divisor is vv.
        if (!UsableDivisor(vv))
            return 0;
        LongQuotients(pResult + j0, pNum, vv, len);
        return len;
    }
    const long double vv3 = vv / 3;
    int written = 0;
    for (int k = 0; k < len; ++k) {
        const int j = j0 + k;
        long double div;
        if (iCase == 1) {
            const int c = cols[j];
            if (c == n)
                continue;
            if (c == 0)
                div = vv;
            else {
                div = den[static_cast<size_t>(k)];
                if (bFix && vv3 > div)
                    div = vv3;
            }
        } else {
            div = den[static_cast<size_t>(k)];
            if (bFix && vv3 > div)
                div = vv3;
        }
        if (UsableDivisor(div)) {
            pResult[j] = NCMatDetail::StoreSum<float>(pNum[k] / div);
            ++written;
        }
    }
    return written;
}

// Columns 1 to K, on the calling thread or over the OpenMP team. The fast sum
// of complete data splits the rows into blocks, each thread reading whole
// rows; the chains split the columns into groups that the threads take as
// they come free, since each column's chain must see its rows in order.
// Returns the number of coefficients written. rowSS (fast sum only): each
// row's sum of squares, from the same pass.
int AllColumns(float* pResult, const NCDataMatrix<float>& X, int K, const NCDataVector<float>& v, long double vv,
               int iCase, bool bFix, bool bParallel, long double* rowSS = nullptr)
{
    bool bFast = FastColumnStep(iCase);
    // Enough elements and at least two columns (chains) or batches of rows
    // (fast sum) for a team.
    const long long llUnits = bFast ? (X.SizeRows() + NCExactSum::kRows - 1) / NCExactSum::kRows : K;
    const int nThreads = bParallel ? NCCVParallel::TeamSize(static_cast<long long>(X.SizeRows()) * K, llUnits) : 1;
    // (the rows' sums of squares come from the fast sum's pass alone)
    if (K < kFastSumColumns && nThreads <= 1 && rowSS == nullptr)
        bFast = false;
    if (nThreads <= 1 || bFast)
        return ColumnRange(pResult, 1, K, X, v, vv, iCase, bFix, bFast, nThreads, rowSS);
    // Groups of whole vector widths, about four a thread.
    const int width = std::max(16, (K / (4 * nThreads) + 15) / 16 * 16);
    const int nGroups = (K + width - 1) / width;
    const auto group = [&](int g) {
        const int first = 1 + g * width;
        return ColumnRange(pResult, first, std::min(K, first + width - 1), X, v, vv, iCase, bFix, false);
    };
    int total = 0;
    if (NCBlockThreads::HelperTeam* pTeam = NCBlockThreads::CurrentTeam()) {
        // The same groups on the caller's kept team (a component's passes),
        // whose helpers would otherwise spin beside a region's threads.
        std::vector<int> written(static_cast<size_t>(nGroups), 0);
        pTeam->Run(nGroups, [&](int g) { written[static_cast<size_t>(g)] = group(g); });
        for (const int w : written)
            total += w;
        return total;
    }
#pragma omp parallel for schedule(dynamic, 1) num_threads(nThreads) reduction(+ : total)
    for (int g = 0; g < nGroups; ++g)
        total += group(g);
    return total;
}
} // namespace

namespace NCNipalsDetail
{
void LongQuotients(float* out, const long double* num, long double d, int K)
{
    if (NCExactSum::ActivePath() != NCExactSum::Path::Baseline) {
        LongQuotientsAvx2(out, num, d, K);
        return;
    }
    for (int k = 0; k < K; ++k)
        out[k] = NCMatDetail::StoreSum<float>(num[k] / d);
}

// Whether the column step takes the exact fast sum (complete data).
bool FastColumnStep(int iCase)
{
    return iCase == 0 && NCExactSum::ActivePath() != NCExactSum::Path::Baseline;
}

// Sum of squares of v's present values, -99 when every value is missing.
// Out of line: inlined into the column step, gcc kept the sum in memory,
// storing and reloading it at every element (a quarter of the time of Y's
// column step in a PLS iteration).
[[gnu::noinline]] long double PresentSS(const NCDataVector<float>& v)
{
    if (v.Size() > 0 && v.GetNumMisVal() == v.Size())
        return kMisDouble;
    long double vv = 0;
    const float* pv = v.GetBuffer();
    if (v.GetNumMisVal() == 0 && v.Size() > 0 && NCExactSum::ActivePath() != NCExactSum::Path::Baseline) {
        // Every value present: the same chain by the exact fast sum (equal
        // bit for bit), where the chain waits on each addition of a long
        // vector (a score vector of 100,000 rows each column step).
        const float* rows[1] = {pv + 1};
        NCExactSum::RowSums(rows, pv + 1, nullptr, 1, v.Size(), &vv);
        return vv;
    }
    // A missing value adds +0 (Masked), which leaves the sum as skipping it
    // would, without a branch.
    for (int i = 1; i <= v.Size(); ++i)
        vv += Masked<true>(pv[i], pv[i], ~0u);
    return vv;
}

// The result of a column step: every element -99 unless it is already so,
// storage private.
void PrepareColumnResult(NCDataVector<float>& r)
{
    r.ForceUnlink();
    if (r.GetNumMisVal() != r.Size())
        r.SetAllValues(kMis);
    r.ForceUnlink();
}
} // namespace NCNipalsDetail

// ---------------------------------------------------------------------------
// One column

template <typename T>
void NCDataMatrix<T>::SpecialNipalsRegressOneColumnFix(T* pResult, int iColumn, const NCDataMatrix& X, const Vector& v,
                                                       long double vv, int iCase, int& rNumMisVal)
{
    if (iCase < 1 || iCase > 3)
        KR_MATRIX_CHECK(0);
    CheckColumnReads(X, iColumn, v);
    if (iCase == 1 && X.GetColumnMisVal()[iColumn] == X.miNumRows)
        return;
    rNumMisVal -= ColumnRange(pResult, iColumn, iColumn, X, v, vv, iCase, true, FastColumnStep(iCase));
}

template <typename T>
void NCDataMatrix<T>::RegressOneColumn(T* pResult, int iColumn, const NCDataMatrix& X, const Vector& v, long double vv,
                                       int iCase, int& rNumMisVal)
{
    if (iCase < 0 || iCase > 3)
        KR_MATRIX_CHECK(0);
    CheckColumnReads(X, iColumn, v);
    if (iCase == 1 && X.GetColumnMisVal()[iColumn] == X.miNumRows)
        return;
    rNumMisVal -= ColumnRange(pResult, iColumn, iColumn, X, v, vv, iCase, false, FastColumnStep(iCase));
}

// ---------------------------------------------------------------------------
// Column step

namespace
{
// The column step over columns 1 to nColumns into r, plain or stabilised, on
// the calling thread or (threading switch on) split over the OpenMP team. With
// pSS, X.GetSS() into *pSS as well: where the step takes the exact fast sum
// (complete data) the rows' sums of squares come from the step's own pass
// over the rows, each as GetSS forms it (every row's exact chain), added in
// row order as GetSS adds them; elsewhere from GetSS.
void ColumnStep(const NCDataMatrix<float>& X, int nColumns, const NCDataVector<float>& v, NCDataVector<float>& r,
                bool bFix, long double* pSS = nullptr)
{
    const long double vv = PresentSS(v);
    PrepareColumnResult(r);
    KR_MATRIX_CHECK_TEXT(v.Size() == X.SizeRows(), "rVector.Size() == SizeRows()");
    KR_MATRIX_CHECK_TEXT(r.Size() >= X.SizeColumns(), "rResult.Size() >= miNumColumns");
    const bool bParallel = NCMultiThreading::ThreadingControl::IsThreadingOn();
    const int iCase = CaseCode(X, v);
    std::vector<long double> rowSS;
    if (pSS != nullptr) {
        if (FastColumnStep(iCase))
            rowSS.assign(static_cast<size_t>(X.SizeRows()), 0.0L);
        else
            *pSS = X.GetSS();
    }
    const int written =
        AllColumns(r.GetBuffer(), X, nColumns, v, vv, iCase, bFix, bParallel, rowSS.empty() ? nullptr : rowSS.data());
    r.SetNumMisVal(r.GetNumMisVal() - written);
    if (pSS != nullptr && FastColumnStep(iCase)) {
        long double total = 0;
        for (const long double s : rowSS)
            total += s;
        *pSS = total;
    }
}
} // namespace

template <typename T>
void NCDataMatrix<T>::RegressColumnsImpl(const Vector& rVector, Vector& rResult) const
{
    ColumnStep(*this, miNumColumns, rVector, rResult, false);
}

template <typename T>
void NCDataMatrix<T>::SpecialNipalsRegressColumnsFixImpl(const Vector& rVector, Vector& rResult, long double* pSS) const
{
    KR_MATRIX_CHECK(rVector.Size() == miNumRows);
    ColumnStep(*this, miNumColumns, rVector, rResult, !(miNumMisVal == 0 && rVector.GetNumMisVal() == 0), pSS);
}

template <typename T>
void NCDataMatrix<T>::SpecialNipalsRegressColumnsFixImpl(const Vector& rVector, const NCIntVector* pGroups, int iGroup,
                                                         Vector& rResult) const
{
    KR_MATRIX_CHECK(rVector.Size() == miNumRows);
    // The stabilised step (without missing values the stabilisation changes
    // nothing) over the columns that have a label, then the left-out group's
    // columns back to missing. Labels for fewer columns than X has fail their
    // own index check at the first column without one, which is not computed;
    // complete data with a regressor of no usable size reads no label.
    const int nLabelled = pGroups == nullptr ? miNumColumns : std::min(miNumColumns, pGroups->Size());
    ColumnStep(*this, nLabelled, rVector, rResult, true);
    if (pGroups == nullptr)
        return;
    for (int j = 1; j <= nLabelled; ++j)
        if ((*pGroups)[j] == iGroup && rResult[j] != kMis)
            rResult(j, kMis);
    if (nLabelled < miNumColumns && !(CaseCode(*this, rVector) == 0 && !UsableDivisor(PresentSS(rVector))))
        static_cast<void>((*pGroups)[nLabelled + 1]);
}

// ---------------------------------------------------------------------------
// Sums of one row regression

template <typename T>
void NCDataVector<T>::Calculate_V1txV2_and_V1txV1(long double& rV1tV2, long double& rV1tV1, long double& rV1tV1All,
                                                  const NCDataVector& rV2, const NCIntVector* pGroups, int iGroup) const
{
    KR_VECTOR_CHECK(rV2.miNumValues == miNumValues);
    const int N = miNumValues;
    const bool bMissing = miNumMisVal > 0 || rV2.miNumMisVal > 0;
    const int* g = nullptr;
    if (pGroups != nullptr && N > 0) {
        KR_VECTOR_CHECK(pGroups->Size() >= miNumValues);
        g = pGroups->GetBuffer();
    }
    const float* a = mpValues;
    const float* b = rV2.mpValues;
    long double s12 = 0, s11 = 0, s11all = 0;
    int used = 0;
    if (!bMissing && g == nullptr && N > 0 && NCExactSum::ActivePath() != NCExactSum::Path::Baseline) {
        // Both sums of complete vectors by the exact fast sum (equal bit
        // for bit).
        const float* rows[2] = {b + 1, a + 1};
        long double sums[2];
        NCExactSum::RowSums(rows, a + 1, nullptr, 2, N, sums);
        s12 = sums[0];
        s11 = s11all = sums[1];
    } else
        for (int k = 1; k <= N; ++k) {
            if (g != nullptr && g[k] == iGroup)
                continue;
            if (bMissing) {
                if (IsNipalsMissing(a[k]))
                    continue;
                const float sq = a[k] * a[k];
                s11all += sq;
                if (IsNipalsMissing(b[k]))
                    continue;
                const float p = a[k] * b[k];
                s12 += p;
                s11 += sq;
                ++used;
            } else {
                const float sq = a[k] * a[k];
                const float p = a[k] * b[k];
                s12 += p;
                s11 += sq;
                s11all += sq;
            }
        }
    rV1tV1All = s11all;
    if (bMissing && (N == 0 || used == 0)) {
        rV1tV2 = rV1tV1 = kMisDouble;
        return;
    }
    if (s11 < 1e-30) {
        rV1tV2 = rV1tV1 = 0;
        return;
    }
    rV1tV2 = s12;
    rV1tV1 = s11;
}

// ---------------------------------------------------------------------------
// Start column

namespace
{
// The sums of squares of ColumnSumsOfSquares of columns [c0, c1) (c0 a
// multiple of kPiece) into ss[c0 + 1 .. c1], in one pass over the rows: the
// square of a float is exact in double, so the squares of a batch of rows
// are formed into a double table, a piece of columns at a time, and added to
// the column sums side by side.
void ColumnRangeSumsOfSquares(const NCDataMatrix<float>& X, int c0, int c1, long double* ss)
{
    const int n = X.SizeRows();
    std::vector<double> table(static_cast<size_t>(kBatch) * kPiece);
    for (int i0 = 1; i0 <= n; i0 += kBatch) {
        const int rows = std::min(kBatch, n - i0 + 1);
        for (int a = c0; a < c1; a += kPiece) {
            const int m = std::min(kPiece, c1 - a);
            for (int r = 0; r < rows; ++r) {
                const float* x = X[i0 + r].GetBuffer() + 1 + a;
                double* q = table.data() + static_cast<size_t>(r) * kPiece;
#pragma omp simd
                for (int k = 0; k < m; ++k) {
                    const double d = static_cast<double>(x[k]);
                    q[k] = x[k] == kMis ? 0.0 : d * d;
                }
            }
            for (int k = 0; k < m; k += kLanes)
                SumLanes(ss + 1 + a + k, table.data() + k, 1, kPiece, rows, std::min(kLanes, m - k));
        }
    }
}

// Sum of squares of every column's present values (1-based; -99 for a column
// with none), each the long double sum of the exact squares in row order, as
// GetColumnSS(j, 0) forms it. Each column's sum is formed alone, so the
// columns can be shared out: on the caller's kept team (the start column of
// an OSC component's first PCA, a pass over the whole matrix that held up
// the team), a range of whole pieces a member.
std::vector<long double> ColumnSumsOfSquares(const NCDataMatrix<float>& X)
{
    const int n = X.SizeRows(), K = X.SizeColumns();
    std::vector<long double> ss(static_cast<size_t>(K) + 1, 0.0L);
    const int nPieces = (K + kPiece - 1) / kPiece;
    NCBlockThreads::HelperTeam* pTeam = NCBlockThreads::CurrentTeam();
    const int nThreads = pTeam != nullptr ? NCCVParallel::TeamSize(StepWork(n, K), nPieces) : 1;
    if (nThreads > 1) {
        const int nRanges = std::min(nPieces, pTeam->Size());
        pTeam->Run(nRanges, [&](int c) {
            const int c0 = nPieces * c / nRanges * kPiece, c1 = std::min(K, nPieces * (c + 1) / nRanges * kPiece);
            ColumnRangeSumsOfSquares(X, c0, c1, ss.data());
        });
    } else
        ColumnRangeSumsOfSquares(X, 0, K, ss.data());
    const NCIntVector& cols = X.GetColumnMisVal();
    for (int j = 1; j <= K; ++j)
        if (cols[j] >= n)
            ss[static_cast<size_t>(j)] = kMisDouble;
    return ss;
}

// The sum of squares of column j (1-based) of ColumnSumsOfSquares alone:
// the long double chain of the exact double squares in row order (+0 where
// a value is missing, which leaves the chain as skipping the term would).
long double ColumnSumOfSquares(const NCDataMatrix<float>& X, int j)
{
    long double s = 0;
    for (int i = 1; i <= X.SizeRows(); ++i) {
        const float x = X[i].GetBuffer()[j];
        const double d = static_cast<double>(x);
        s += x == kMis ? 0.0 : d * d;
    }
    return s;
}

// The squares of x[0 .. 4) in double (exact; +0 where a value is missing).
[[gnu::target("avx2"), gnu::always_inline]] inline __m256d PresentSquares(const float* x, __m128 mis)
{
    const __m128 v = _mm_loadu_ps(x);
    const __m256d d = _mm256_cvtps_pd(_mm_and_ps(v, _mm_cmpneq_ps(v, mis)));
    return _mm256_mul_pd(d, d);
}

// sums[k] += the squares of column k of rows[0 .. nRows) in double, for
// k < K (+0 where a value is missing, each square exact, the terms added in
// any order: a bound, not a result).
[[gnu::target("avx2")]] void AddDoubleSquaresAvx2(const float* const* rows, int nRows, int K, double* sums)
{
    const __m128 mis = _mm_set1_ps(kMis);
    int r = 0;
    for (; r + 4 <= nRows; r += 4) {
        const float *x0 = rows[r], *x1 = rows[r + 1], *x2 = rows[r + 2], *x3 = rows[r + 3];
        int k = 0;
        for (; k + 4 <= K; k += 4) {
            const __m256d q = _mm256_add_pd(_mm256_add_pd(PresentSquares(x0 + k, mis), PresentSquares(x1 + k, mis)),
                                            _mm256_add_pd(PresentSquares(x2 + k, mis), PresentSquares(x3 + k, mis)));
            _mm256_storeu_pd(sums + k, _mm256_add_pd(_mm256_loadu_pd(sums + k), q));
        }
        for (; k < K; ++k)
            for (const float* x : {x0, x1, x2, x3})
                if (x[k] != kMis)
                    sums[k] += static_cast<double>(x[k]) * static_cast<double>(x[k]);
    }
    for (; r < nRows; ++r) {
        const float* x = rows[r];
        int k = 0;
        for (; k + 4 <= K; k += 4)
            _mm256_storeu_pd(sums + k, _mm256_add_pd(_mm256_loadu_pd(sums + k), PresentSquares(x + k, mis)));
        for (; k < K; ++k)
            if (x[k] != kMis)
                sums[k] += static_cast<double>(x[k]) * static_cast<double>(x[k]);
    }
}

void AddDoubleSquares(const float* const* rows, int nRows, int K, double* sums)
{
    if (NCExactSum::CpuRuns(NCExactSum::Path::Avx2)) {
        AddDoubleSquaresAvx2(rows, nRows, K, sums);
        return;
    }
    for (int r = 0; r < nRows; ++r) {
        const float* x = rows[r];
#pragma omp simd
        for (int k = 0; k < K; ++k) {
            const double d = static_cast<double>(x[k]);
            sums[k] += x[k] == kMis ? 0.0 : d * d;
        }
    }
}

// The start column of GetNIPALSStartColumnImpl: the first column whose sum
// of squares (ColumnSumsOfSquares's) exceeds the best before it by the
// factor 1.000001, decided from bounds of the sums where they settle it.
//
// The sums of a column's exact squares in double, d (on a team, each block
// of rows of the passes summed by the member whose cache holds it, then the
// blocks added), and the long double chain s of the same squares both lie
// within (n - 1) units of their last place (2^-53, 2^-64) of the exact sum
// S of the n nonnegative terms, relatively: s lies in [d (1 - e), d (1 + e)]
// for e = 8 (n + 2) 2^-53 (with room for the rounding of the bounds). Where
// the bounds of a column leave its comparison open (about 1e-12 of the
// factor), the chains of it and of the best so far are formed: each column's
// verdict, and so the column, is the one of the chains of every column (a
// column that holds an infinity or a NaN is taken by its chain).
int StartColumn(const NCDataMatrix<float>& X)
{
    const int n = X.SizeRows(), K = X.SizeColumns();
    std::vector<const float*> rows(static_cast<size_t>(n));
    for (int i = 1; i <= n; ++i)
        rows[static_cast<size_t>(i) - 1] = X[i].GetBuffer() + 1;
    NCBlockThreads::HelperTeam* pTeam = NCBlockThreads::CurrentTeam();
    const int nThreads =
        pTeam != nullptr ? NCCVParallel::TeamSize(StepWork(n, K), (n + NCExactSum::kRows - 1) / NCExactSum::kRows) : 1;
    const int nBlocks = nThreads > 1 ? NCExactSum::ColumnBlocks(n, nThreads) : 1;
    const size_t k = static_cast<size_t>(K);
    std::vector<double> sums(static_cast<size_t>(nBlocks) * k, 0.0);
    const auto block = [&](int b) {
        const int r0 = NCExactSum::BlockFirstRow(n, nBlocks, b), r1 = NCExactSum::BlockFirstRow(n, nBlocks, b + 1);
        AddDoubleSquares(rows.data() + r0, r1 - r0, K, sums.data() + static_cast<size_t>(b) * k);
    };
    if (nBlocks > 1)
        pTeam->Run(nBlocks, block);
    else
        block(0);
    for (int b = 1; b < nBlocks; ++b) {
        const double* s = sums.data() + static_cast<size_t>(b) * k;
#pragma omp simd
        for (size_t j = 0; j < k; ++j)
            sums[j] += s[j];
    }
    const long double e = (static_cast<long double>(n) + 2) * 0x1p-50L;
    const NCIntVector& cols = X.GetColumnMisVal();
    // The best column so far, its sum within [bestLo, bestHi] (its chain
    // where bExact).
    int best = 1;
    long double bestLo = 0, bestHi = 0;
    bool bExact = true;
    for (int j = 1; j <= K; ++j) {
        if (cols[j] >= n)
            continue; // (kMisDouble: never above a bound of zero or more)
        const double d = sums[static_cast<size_t>(j) - 1];
        const bool bFinite = std::isfinite(d);
        const long double lo = bFinite ? d * (1 - e) : -std::numeric_limits<long double>::infinity();
        const long double hi = bFinite ? d * (1 + e) : std::numeric_limits<long double>::infinity();
        if (hi <= bestLo * 1.000001)
            continue;
        if (lo > bestHi * 1.000001) {
            best = j;
            bestLo = lo;
            bestHi = hi;
            bExact = false;
            continue;
        }
        if (!bExact) {
            bestLo = bestHi = ColumnSumOfSquares(X, best);
            bExact = true;
        }
        const long double ss = ColumnSumOfSquares(X, j);
        if (ss > bestLo * 1.000001) {
            best = j;
            bestLo = bestHi = ss;
        }
    }
    return best;
}
} // namespace

template <typename T>
void NCDataMatrix<T>::GetNIPALSStartColumnImpl(Vector& rResult) const
{
    if (miNumColumns == 1) {
        rResult.ForceUnlink();
        GetColumnImpl(1, rResult);
        return;
    }
    const int best = StartColumn(*this);
    rResult.ForceUnlink();
    GetColumnImpl(best, rResult);
    if (rResult.GetNumMisVal() == 0 || rResult.GetNumMisVal() == rResult.Size())
        return;
    float largest = 0;
    for (int i = 1; i <= rResult.Size(); ++i)
        if (!IsNipalsMissing(rResult[i]))
            largest = std::max(largest, std::fabs(rResult[i]));
    long double h = static_cast<long double>(largest) / 100;
    for (int i = 1; i <= rResult.Size(); ++i)
        if (IsNipalsMissing(rResult[i])) {
            rResult(i, static_cast<float>(h));
            h = -h;
        }
}

template <typename T>
void NCDataMatrix<T>::GetColumnSSAboutZero(long double* pResult) const
{
    const std::vector<long double> ss = ColumnSumsOfSquares(*this);
    for (int j = 1; j <= miNumColumns; ++j)
        pResult[j] = ss[static_cast<size_t>(j)];
}

// The kernels exist for float matrices only.
template void NCDataMatrix<float>::SpecialNipalsRegressOneColumnFix(float*, int, const NCDataMatrix<float>&,
                                                                    const NCDataVector<float>&, long double, int, int&);
template void NCDataMatrix<float>::RegressOneColumn(float*, int, const NCDataMatrix<float>&, const NCDataVector<float>&,
                                                    long double, int, int&);
template void NCDataMatrix<float>::RegressColumnsImpl(const NCDataVector<float>&, NCDataVector<float>&) const;
template void NCDataMatrix<float>::SpecialNipalsRegressColumnsFixImpl(const NCDataVector<float>&, NCDataVector<float>&,
                                                                      long double*) const;
template void NCDataMatrix<float>::SpecialNipalsRegressColumnsFixImpl(const NCDataVector<float>&, const NCIntVector*,
                                                                      int, NCDataVector<float>&) const;
template void NCDataVector<float>::Calculate_V1txV2_and_V1txV1(long double&, long double&, long double&,
                                                               const NCDataVector<float>&, const NCIntVector*,
                                                               int) const;
template void NCDataMatrix<float>::GetNIPALSStartColumnImpl(NCDataVector<float>&) const;
template void NCDataMatrix<float>::GetColumnSSAboutZero(long double*) const;
