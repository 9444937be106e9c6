/*
 * Supplies the filters with summary markup, x-axes, an exact sum and two parallel ways of applying
 * a row function to a matrix. In both row loops a worker writes only its own slots, and the rows
 * are joined in order once the threads are done, so scheduling cannot change the result.
 * TransformRows collects returned vectors and can be cancelled. TransformRowsInPlace hands out
 * pointers into block storage, so it has to see to the count of missing values itself.
 * ExactSumOfValues may decline, and its caller then needs another way to add.
 */
#include "nc/spectral/SpectralModelUtils.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <exception>
#include <memory>
#include <locale>
#include <ostream>
#include <vector>

#include <immintrin.h>

#include <boost/format.hpp>

#include "nc/mat/kernels/BlockThreads.h"
#include "nc/mat/kernels/ExactSum.h"
#include "nc/mat/ThreadingControl.h"
#include "nc/util/MissingValue.h"
#include "nc/util/ncprogr.h"
#include "utl/Exception.h"
#include "utl/HtmlUtil.h"

using NCMissing::kMis;

// Strings that a format does not set stay empty, so callers can join all the parts without asking
// for the format. Plain text has only line ends.
SummaryFormatter::SummaryFormatter(SummaryFormat eFormat)
{
    switch (eFormat) {
    case eHtml:
        mstrLineBreak = "<br>\n";
        mstrHeadingStart = "<h1>";
        mstrHeadingEnd = "</h1>\n";
        mstrParagraphStart = "<p>\n";
        mstrParagraphEnd = "</p>\n";
        mstrBoldStart = "<span style='font-style: bold;'>";
        mstrBoldEnd = "</span>\n";
        break;
    case eXaml:
        mstrLineBreak = "<LineBreak/>";
        // The style named here is defined in the page resources written by GetSummaryHeader; both
        // places have to use the same key.
        mstrHeadingStart = "<TextBlock Style='{StaticResource header}'>";
        mstrHeadingEnd = "</TextBlock>\n";
        mstrParagraphStart = "<TextBlock>\n";
        mstrParagraphEnd = "</TextBlock>\n";
        mstrBoldStart = "<Run FontWeight='Bold'>";
        mstrBoldEnd = "</Run>\n";
        break;
    default:
        mstrLineBreak = "\n";
        mstrHeadingEnd = "\n";
        mstrParagraphEnd = "\n";
        break;
    }
}

std::string SpectralModelUtils::AddTableEntry(bool bHtml, const std::string& strName, const std::string& strValue)
{
    // Both patterns use both arguments, because boost::format throws when it is fed more than the
    // pattern takes. Name and value are inserted unescaped.
    return (boost::format(bHtml ? "<tr><th>%1%<td>%2%</tr>\n" : "%1% %2%\n") % strName % strValue).str();
}

NCDataVector<float> SpectralModelUtils::XAxis(NCDataVector<float> numeric, bool bForcePositions, bool& rbPositions)
{
    // An empty series also counts as positions, since 0 missing equals size 0.
    rbPositions = bForcePositions || numeric.GetNumMisVal() == numeric.Size();
    if (rbPositions) {
        for (int i = 1; i <= numeric.Size(); ++i)
            numeric(i, static_cast<float>(i));
        return numeric;
    }
    if (numeric.GetNumMisVal() == 0)
        return numeric;
    // The result can be shorter than the input: 5, missing, 7 gives 5, 7, so an index into it no
    // longer matches the index in the series.
    NCDataVector<float> present;
    for (int i = 1; i <= numeric.Size(); ++i)
        if (numeric[i] != kMis)
            present.push_back(numeric[i]);
    return present;
}

const char* SpectralModelUtils::BeginSummary(std::ostream& os, SummaryFormat eFormat)
{
    // The classic locale stays on the stream after the call, so numbers written later also get a
    // point as decimal sign and no grouping.
    os.imbue(std::locale::classic());
    if (eFormat == eHtml)
        os << "<p>";
    // XAML gets a plain newline because GetTotalSummary escapes the settings text and only then
    // turns newlines into line breaks; a tag returned here would be escaped as well.
    return eFormat == eHtml ? "<br>" : "\n";
}

std::string SpectralModelUtils::Escaped(SummaryFormat eFormat, std::string strText)
{
    if (eFormat == eHtml || eFormat == eXaml)
        HtmlUtilities::EscapeToHtml(strText);
    return strText;
}

namespace
{
// The number of values from which TransformRowsInPlace spreads its rows over
// the threads (below, starting the threads would cost more than they gain).
constexpr long long kSpreadValues = 1LL << 18;

// Rows per block of TransformRowsInPlace (a block is one allocation): enough
// for a whole huge page of 2 MiB (a storage block that large is mapped on
// its own, in huge pages where the system offers them) where each thread
// still gets four blocks or more, 16 at least.
int InPlaceBlockRows(int nRows, int nColumns, int nThreads)
{
    // A row counts as its floats plus one more. With 1000 columns that is 4004 bytes, so llHuge is
    // 523 + 1 = 524 rows. For 10000 rows, 4 threads have a share of 625 and the block gets 524
    // rows; 8 threads have a share of 312, which then wins.
    const long long llRowBytes = 4LL * std::max(nColumns, 1) + 4;
    const long long llHuge = (1LL << 21) / llRowBytes + 1;
    const long long llShare = nRows / (4LL * std::max(nThreads, 1));
    return static_cast<int>(std::max<long long>(16, std::min(llHuge, llShare)));
}

// Whether one of the nColumns values of rows[1 .. count] may be missing:
// false only when the AVX2 lanes find none (the rows of a block are made
// without any, so their counts are right as they are).
[[gnu::target("avx2")]] bool AnyMissingInLanes(float* const* rows, int count, int nColumns)
{
    // Hits are gathered over a whole row and tested once. The scalar loop takes the columns left
    // over: of 19, the lanes cover 16 and it covers 3. Both comparisons are false for NaN, so they
    // agree.
    const __m256 mis = _mm256_set1_ps(kMis);
    for (int k = 1; k <= count; ++k) {
        const float* x = rows[k] + 1;
        __m256 found = _mm256_setzero_ps();
        int j = 0;
        for (; j + 8 <= nColumns; j += 8)
            found = _mm256_or_ps(found, _mm256_cmp_ps(_mm256_loadu_ps(x + j), mis, _CMP_EQ_OQ));
        if (_mm256_movemask_ps(found) != 0)
            return true;
        for (; j < nColumns; ++j)
            if (x[j] == kMis)
                return true;
    }
    return false;
}

bool MayHoldMissing(float* const* rows, int count, int nColumns)
{
    // The order of the tests matters: on the Baseline path the answer is true before the AVX2
    // function is reached. A needless true costs only a recount.
    return NCExactSum::ActivePath() == NCExactSum::Path::Baseline || AnyMissingInLanes(rows, count, nColumns);
}

// The rows (nColumns values each) joined into a matrix: shared, not copied,
// and without a matrix of placeholders filled first.
NCDataMatrix<float> MatrixOfRows(const std::vector<NCDataVector<float>>& rows, int nColumns)
{
    // Without rows there is nothing to take the width from, so the column count is passed on
    // explicitly.
    if (rows.empty())
        return NCDataMatrix<float>(0, nColumns);
    NCDataMatrix<float> result;
    for (size_t i = 0; i < rows.size(); ++i)
        result.InsertRow(static_cast<int>(i) + 1, rows[i]);
    return result;
}
} // namespace

NCDataMatrix<float>
SpectralModelUtils::TransformRows(const NCDataMatrix<float>& X, int nColumns,
                                  const std::function<NCDataVector<float>(int, const NCDataVector<float>&)>& row,
                                  NCProgress* pProgress)
{
    const int nRows = X.SizeRows();
    // Both vectors get their full size before the threads start; each row then has a slot of its
    // own and needs no lock.
    std::vector<NCDataVector<float>> out(static_cast<size_t>(nRows));
    std::vector<std::exception_ptr> errors(static_cast<size_t>(nRows));
    std::atomic<bool> bCancel(false);
    int nDone = 0;
    const int nThreads = NCMultiThreading::ThreadingControl::GetNumberOfThreads();
#pragma omp parallel for schedule(dynamic, 16) num_threads(nThreads)
    for (int i = 1; i <= nRows; ++i) {
        // An OpenMP loop cannot be left early, so after a cancellation the remaining rows are
        // passed over one by one.
        if (bCancel.load())
            continue;
        // An exception must not leave a parallel region, so it is kept in the row's slot. The
        // other rows still run.
        try {
            out[static_cast<size_t>(i - 1)] = row(i, X[i]);
        } catch (...) {
            errors[static_cast<size_t>(i - 1)] = std::current_exception();
        }
        if (pProgress) {
            if (pProgress->IsBreakPressed())
                bCancel.store(true);
#pragma omp critical
            {
                // The counter and the push and pop pair are shared by the workers and have to stay
                // inside the critical section. At 100 of 1000 rows the sub-range runs from 0.1 to
                // 0.101.
                ++nDone;
                if (nDone % 100 == 0) {
                    pProgress->PushSubRangeInternal(static_cast<float>(nDone) / static_cast<float>(nRows),
                                                    static_cast<float>(nDone + 1) / static_cast<float>(nRows), "");
                    pProgress->PopSubRange();
                }
            }
        }
    }
    // Tested before the stored exceptions, so a cancellation wins over a row that failed.
    if (bCancel.load())
        throw CancelException(ExceptionMessage("Filter transform cancelled."));
    for (const auto& e : errors)
        if (e)
            std::rethrow_exception(e);
    return MatrixOfRows(out, nColumns);
}

NCDataMatrix<float>
SpectralModelUtils::TransformRowsInPlace(const NCDataMatrix<float>& X, int nColumns,
                                         const std::function<void(const NCDataVector<float>&, float*)>& row)
{
    const int nRows = X.SizeRows();
    if (nRows == 0)
        return NCDataMatrix<float>(0, nColumns);
    // Each block of rows is written into a matrix of its own, made (and its
    // pages first touched) by the thread that takes the block; the result
    // shares their rows.
    const bool bSpread = static_cast<long long>(nRows) * std::max(nColumns, 1) >= kSpreadValues;
    // 512 rows of 512 columns reach the limit of 262144 values and are spread; 500 by 500 gives
    // 250000 and stays on one thread.
    const int nThreads = bSpread ? NCMultiThreading::ThreadingControl::GetNumberOfThreads() : 1;
    const int iBlockRows = InPlaceBlockRows(nRows, nColumns, nThreads);
    // Rounds up, so the last block may be short: 50 rows in blocks of 16 make 4 blocks starting at
    // rows 1, 17, 33 and 49, the last with 2 rows.
    const int nBlocks = (nRows + iBlockRows - 1) / iBlockRows;
    std::vector<NCDataMatrix<float>> blocks(static_cast<size_t>(nBlocks));
    NCBlockThreads::ForEachBlock(nThreads, nBlocks, [&](int b) {
        const int first = 1 + b * iBlockRows;
        const int count = std::min(iBlockRows, nRows - first + 1);
        NCDataMatrix<float> part(count, nColumns, 0.0f, NCDataMatrix<float>::OneBlock{});
        // Owns only the array of row pointers; the floats belong to part. Rows count from 1 and
        // their values start one past the pointer.
        const std::unique_ptr<float*[]> rows(NCDataMatrix<float>::GetMatrixAsPointerPointer(part));
        for (int k = 1; k <= count; ++k)
            row(X[first + k - 1], rows[static_cast<size_t>(k)] + 1);
        // The row function writes through raw pointers, past the matrix's own bookkeeping, so the
        // count still describes the zeros it was made with. It has to be redone before the block
        // is handed over.
        if (MayHoldMissing(rows.get(), count, nColumns))
            part.RecountMisVal();
        blocks[static_cast<size_t>(b)] = part;
    });
    NCDataMatrix<float> result;
    result.ReserveRows(nRows);
    for (int b = 0; b < nBlocks; ++b) {
        const NCDataMatrix<float>& part = blocks[static_cast<size_t>(b)];
        for (int k = 1; k <= part.SizeRows(); ++k)
            result.InsertRow(result.SizeRows() + 1, part[k]);
    }
    return result;
}

// Adds in 16 lanes while tracking the largest and the smallest nonzero magnitude, and decides only
// at the end whether the sum counts. The lanes add in another order than a simple loop, which is
// harmless just because a sum that passes the bound has no rounding.
[[gnu::target("avx2")]] bool SpectralModelUtils::ExactSumOfValues(const float* x, int n, double& rSum)
{
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    const __m256 big = _mm256_set1_ps(FLT_MAX);
    const __m256 zero = _mm256_setzero_ps();
    __m256 hi = zero, lo = big, finite = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
    __m256d s0 = _mm256_setzero_pd(), s1 = s0, s2 = s0, s3 = s0;
    int k = 0;
    for (; k + 16 <= n; k += 16) {
        const __m256 v = _mm256_loadu_ps(x + k);
        const __m256 w = _mm256_loadu_ps(x + k + 8);
        const __m256 a = _mm256_and_ps(v, absMask);
        const __m256 b = _mm256_and_ps(w, absMask);
        // NaN and infinity both fail this comparison. They need a mask of their own, since a NaN
        // can get lost in the max and min steps.
        finite =
            _mm256_and_ps(finite, _mm256_and_ps(_mm256_cmp_ps(a, big, _CMP_LE_OQ), _mm256_cmp_ps(b, big, _CMP_LE_OQ)));
        hi = _mm256_max_ps(hi, _mm256_max_ps(a, b));
        // Zeros are replaced by FLT_MAX, otherwise one zero would pull the minimum to 0 and the
        // bound would fail.
        lo = _mm256_min_ps(lo, _mm256_blendv_ps(a, big, _mm256_cmp_ps(a, zero, _CMP_EQ_OQ)));
        lo = _mm256_min_ps(lo, _mm256_blendv_ps(b, big, _mm256_cmp_ps(b, zero, _CMP_EQ_OQ)));
        s0 = _mm256_add_pd(s0, _mm256_cvtps_pd(_mm256_castps256_ps128(v)));
        s1 = _mm256_add_pd(s1, _mm256_cvtps_pd(_mm256_extractf128_ps(v, 1)));
        s2 = _mm256_add_pd(s2, _mm256_cvtps_pd(_mm256_castps256_ps128(w)));
        s3 = _mm256_add_pd(s3, _mm256_cvtps_pd(_mm256_extractf128_ps(w, 1)));
    }
    alignas(32) float h[8], l[8];
    alignas(32) double sums[4];
    _mm256_store_ps(h, hi);
    _mm256_store_ps(l, lo);
    _mm256_store_pd(sums, _mm256_add_pd(_mm256_add_pd(s0, s1), _mm256_add_pd(s2, s3)));
    bool bFinite = _mm256_movemask_ps(finite) == 0xff;
    float vMax = 0.0f, vMin = FLT_MAX;
    for (int i = 0; i < 8; ++i) {
        vMax = std::max(vMax, h[i]);
        vMin = std::min(vMin, l[i]);
    }
    double sum = (sums[0] + sums[1]) + (sums[2] + sums[3]);
    // Takes the last n % 16 values under the same rules as the lanes.
    for (; k < n; ++k) {
        const float a = std::fabs(x[k]);
        bFinite = bFinite && a <= FLT_MAX;
        vMax = a > vMax ? a : vMax;
        vMin = a != 0.0f && a < vMin ? a : vMin;
        sum += static_cast<double>(x[k]);
    }
    // With n = 1000 and vMax = 100 the left side is 100000. A vMin of 0.001 gives about 268435 on
    // the right and passes; 0.0001 gives about 26844 and fails. If all values are zero, or n is 0,
    // the sum 0 is accepted.
    if (!bFinite || !(vMax == 0.0f || static_cast<double>(n) * vMax <= 0x1p28 * static_cast<double>(vMin)))
        return false;
    rSum = sum;
    return true;
}
