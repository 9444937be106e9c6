#include "nc/mat/cluster/DendroGramDistances.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <boost/format.hpp>
#include <exception>
#include <functional>
#include <limits>
#include <new>
#include <string>
#include <thread>

#include <immintrin.h>

#include "nc/mat/kernels/ExactSum.h"
#include "nc/mat/SystemMemory.h"
#include "nc/mat/ThreadingControl.h"
#include "nc/util/MissingValue.h"
#include "nc/util/ncprogr.h"
#include "utl/Locales.h"

using NCMissing::kMis;

namespace DendroGram
{
namespace
{
// The two terms, always inlined: a call inside a pair's loop would move its
// extended-precision sums out of the registers at every column.
[[gnu::always_inline]] inline float SquaredDifference(float a, float b)
{
    const float d = a - b;
    return d * d;
}

[[gnu::always_inline]] inline float HalfSquaredDifference(float a, float b)
{
    const float d = a - b;
    return 0.5f * (d * d);
}
} // namespace

float SingleLinkageSum(float a, float b)
{
    return SquaredDifference(a, b);
}

float WardSumFunc(float a, float b)
{
    return HalfSquaredDifference(a, b);
}

float NullFunc(float s)
{
    return s;
}

float SqrtFunc(float s)
{
    return std::sqrt(s);
}

namespace
{
// The pair value with the term inlined: the same arithmetic as through the
// function pointer, so the same bits.
template <class Term>
float PairValueOf(const float* pK, const float* pL, int iCols, Term fTerm, FinishFunction fFinish)
{
    long double s = 0.0L;
    int n = 0;
    for (int c = 1; c <= iCols; ++c) {
        const float a = pK[c];
        const float b = pL[c];
        if (a == kMis || b == kMis)
            continue;
        s += fTerm(a, b);
        ++n;
    }
    const float fScale = static_cast<float>(iCols) / static_cast<float>(n);
    return fFinish(static_cast<float>(s * fScale));
}

// The values of the pairs (k, l) for four rows l at once: each pair's sum
// takes the same terms in the same order as PairValueOf, in a sum of its
// own; the four sums only overlap in time.
template <class Term>
void FourPairValuesOf(const float* pK, const float* const* pL, int iCols, Term fTerm, FinishFunction fFinish,
                      float* pOut)
{
    long double s0 = 0.0L, s1 = 0.0L, s2 = 0.0L, s3 = 0.0L;
    int n0 = 0, n1 = 0, n2 = 0, n3 = 0;
    const float* p0 = pL[0];
    const float* p1 = pL[1];
    const float* p2 = pL[2];
    const float* p3 = pL[3];
    for (int c = 1; c <= iCols; ++c) {
        const float a = pK[c];
        if (a == kMis)
            continue;
        const float b0 = p0[c];
        const float b1 = p1[c];
        const float b2 = p2[c];
        const float b3 = p3[c];
        if (b0 != kMis) {
            s0 += fTerm(a, b0);
            ++n0;
        }
        if (b1 != kMis) {
            s1 += fTerm(a, b1);
            ++n1;
        }
        if (b2 != kMis) {
            s2 += fTerm(a, b2);
            ++n2;
        }
        if (b3 != kMis) {
            s3 += fTerm(a, b3);
            ++n3;
        }
    }
    const float fCols = static_cast<float>(iCols);
    pOut[0] = fFinish(static_cast<float>(s0 * (fCols / static_cast<float>(n0))));
    pOut[1] = fFinish(static_cast<float>(s1 * (fCols / static_cast<float>(n1))));
    pOut[2] = fFinish(static_cast<float>(s2 * (fCols / static_cast<float>(n2))));
    pOut[3] = fFinish(static_cast<float>(s3 * (fCols / static_cast<float>(n3))));
}

// Exact pair sums. A term of a pair is a float t >= 0 with exponent field e, a
// multiple of 2^(max(e, 1) - 150); all terms of a pair are multiples of the
// grid 2^g of its smallest nonzero one. When their double sum S stays below
// 2^(g + 52), the exact sum is below 2^(g + 53) (S loses less than half of it
// to rounding), so every partial sum of any order is a multiple of 2^g below
// 2^53 of them, which a double holds: the double sum in vector lanes and the
// long double chain are both exact, and equal. The pair's value is then
// formed from S as from the chain's sum (S times the float scale in long
// double where values were missing; without missing values the scale is 1
// and S rounds to float directly). A pair whose sum is not below the bound
// (a term too small for the others, NaN or infinite) is left to the chain.
struct ExactPairLanes
{
    __m256d s0;
    __m256d s1;
    __m256i lo;
    __m256i miss;
};

// The terms of one pair over eight columns into its lanes: a is the row k's
// values, aMiss its missing mask.
template <bool bHalf>
[[gnu::target("avx2")]] inline void AddPairTerms(__m256 a, __m256 aMiss, __m256 b, ExactPairLanes& rL)
{
    const __m256 miss = _mm256_or_ps(aMiss, _mm256_cmp_ps(b, _mm256_set1_ps(kMis), _CMP_EQ_OQ));
    const __m256 d = _mm256_sub_ps(a, b);
    __m256 t = _mm256_mul_ps(d, d);
    if constexpr (bHalf)
        t = _mm256_mul_ps(_mm256_set1_ps(0.5f), t);
    t = _mm256_andnot_ps(miss, t);
    rL.miss = _mm256_sub_epi32(rL.miss, _mm256_castps_si256(miss));
    rL.lo = _mm256_min_epu32(rL.lo, _mm256_sub_epi32(_mm256_castps_si256(t), _mm256_set1_epi32(1)));
    rL.s0 = _mm256_add_pd(rL.s0, _mm256_cvtps_pd(_mm256_castps256_ps128(t)));
    rL.s1 = _mm256_add_pd(rL.s1, _mm256_cvtps_pd(_mm256_extractf128_ps(t, 1)));
}

// The value of a pair from its lanes into rOut; false when its sum is not
// exact.
[[gnu::target("avx2")]] inline bool FinishExactPair(const ExactPairLanes& rL, int iCols, FinishFunction fFinish,
                                                    float& rOut)
{
    const __m256d s = _mm256_add_pd(rL.s0, rL.s1);
    const __m128d h = _mm_add_pd(_mm256_castpd256_pd128(s), _mm256_extractf128_pd(s, 1));
    const double S = _mm_cvtsd_f64(_mm_add_sd(h, _mm_unpackhi_pd(h, h)));
    __m128i m = _mm_min_epu32(_mm256_castsi256_si128(rL.lo), _mm256_extracti128_si256(rL.lo, 1));
    m = _mm_min_epu32(m, _mm_shuffle_epi32(m, 0x4E));
    m = _mm_min_epu32(m, _mm_shuffle_epi32(m, 0xB1));
    // The smallest nonzero term's bits (0 when every term is 0).
    const std::uint32_t uSmallest = static_cast<std::uint32_t>(_mm_cvtsi128_si32(m)) + 1u;
    const int g = std::max(static_cast<int>((uSmallest >> 23) & 0xffu), 1) - 150;
    const double dBound = std::bit_cast<double>(static_cast<std::uint64_t>(g + 52 + 1023) << 52);
    if (!(S < dBound))
        return false;
    __m128i c = _mm_add_epi32(_mm256_castsi256_si128(rL.miss), _mm256_extracti128_si256(rL.miss, 1));
    c = _mm_add_epi32(c, _mm_shuffle_epi32(c, 0x4E));
    c = _mm_add_epi32(c, _mm_shuffle_epi32(c, 0xB1));
    const int iMissing = _mm_cvtsi128_si32(c);
    if (iMissing == 0) {
        rOut = fFinish(static_cast<float>(S));
    } else {
        const float fScale = static_cast<float>(iCols) / static_cast<float>(iCols - iMissing);
        rOut = fFinish(static_cast<float>(static_cast<long double>(S) * fScale));
    }
    return true;
}

// The values of the pairs (k, l) of the kPairs rows pL (1-based buffers) into
// pOut[0 .. kPairs - 1]; returns the mask of the pairs whose sums were not
// exact (their pOut left as they were).
template <bool bHalf, int kPairs>
[[gnu::target("avx2")]] unsigned ExactPairs(const float* pK, const float* const* pL, int iCols, FinishFunction fFinish,
                                            float* pOut)
{
    ExactPairLanes lanes[kPairs];
#pragma GCC unroll 4
    for (int j = 0; j < kPairs; ++j) {
        lanes[j].s0 = lanes[j].s1 = _mm256_setzero_pd();
        lanes[j].lo = _mm256_set1_epi32(-1);
        lanes[j].miss = _mm256_setzero_si256();
    }
    const __m256 mis = _mm256_set1_ps(kMis);
    int c = 1;
    for (; c + 7 <= iCols; c += 8) {
        const __m256 a = _mm256_loadu_ps(pK + c);
        const __m256 aMiss = _mm256_cmp_ps(a, mis, _CMP_EQ_OQ);
#pragma GCC unroll 4
        for (int j = 0; j < kPairs; ++j)
            AddPairTerms<bHalf>(a, aMiss, _mm256_loadu_ps(pL[j] + c), lanes[j]);
    }
    if (c <= iCols) {
        // The last columns; the lanes past them read 0 in both rows, a term
        // of +0 that is not missing.
        const __m256i use =
            _mm256_cmpgt_epi32(_mm256_set1_epi32(iCols - c + 1), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        const __m256 a = _mm256_maskload_ps(pK + c, use);
        const __m256 aMiss = _mm256_cmp_ps(a, mis, _CMP_EQ_OQ);
#pragma GCC unroll 4
        for (int j = 0; j < kPairs; ++j)
            AddPairTerms<bHalf>(a, aMiss, _mm256_maskload_ps(pL[j] + c, use), lanes[j]);
    }
    unsigned uChained = 0;
#pragma GCC unroll 4
    for (int j = 0; j < kPairs; ++j) {
        if (!FinishExactPair(lanes[j], iCols, fFinish, pOut[j]))
            uChained |= 1u << j;
    }
    return uChained;
}

template <class Term>
void RowPairValuesOf(const NCDataMatrix<float>& rData, int k, int lFirst, int nCount, Term fTerm,
                     FinishFunction fFinish, float* pOut)
{
    const int iCols = rData.SizeColumns();
    const float* pK = rData[k].GetBuffer();
    int m = 0;
    for (; m + 4 <= nCount; m += 4) {
        const float* pL[4] = {rData[lFirst + m].GetBuffer(), rData[lFirst + m + 1].GetBuffer(),
                              rData[lFirst + m + 2].GetBuffer(), rData[lFirst + m + 3].GetBuffer()};
        FourPairValuesOf(pK, pL, iCols, fTerm, fFinish, pOut + m);
    }
    for (; m < nCount; ++m)
        pOut[m] = PairValueOf(pK, rData[lFirst + m].GetBuffer(), iCols, fTerm, fFinish);
}

// Runs the tasks on threads of their own, joins them all and passes on the
// first exception one of them raised.
void RunOnThreads(std::vector<std::function<void()>>& rTasks)
{
    std::vector<std::exception_ptr> errors(rTasks.size());
    std::vector<std::thread> threads;
    threads.reserve(rTasks.size());
    try {
        for (std::size_t t = 0; t < rTasks.size(); ++t) {
            threads.emplace_back([&rTasks, &errors, t] {
                try {
                    rTasks[t]();
                } catch (...) {
                    errors[t] = std::current_exception();
                }
            });
        }
    } catch (...) {
        for (auto& th : threads)
            th.join();
        throw;
    }
    for (auto& th : threads)
        th.join();
    for (auto& e : errors) {
        if (e)
            std::rethrow_exception(e);
    }
}
} // namespace

float PairValue(const NCDataMatrix<float>& rData, int k, int l, TermFunction fTerm, FinishFunction fFinish)
{
    const int iCols = rData.SizeColumns();
    const float* pK = rData[k].GetBuffer();
    const float* pL = rData[l].GetBuffer();
    if (fTerm == &SingleLinkageSum)
        return PairValueOf(
            pK, pL, iCols, [](float a, float b) { return SquaredDifference(a, b); }, fFinish);
    if (fTerm == &WardSumFunc)
        return PairValueOf(
            pK, pL, iCols, [](float a, float b) { return HalfSquaredDifference(a, b); }, fFinish);
    return PairValueOf(pK, pL, iCols, fTerm, fFinish);
}

namespace
{
// The exact pair sums of RowPairValues kPairGroup rows l at a time (the last
// group repeats its last row); the pairs they cannot take are chained.
constexpr int kPairGroup = 4;
template <bool bHalf, class Term>
void ExactRowPairValues(const NCDataMatrix<float>& rData, int k, int lFirst, int nCount, Term fTerm,
                        FinishFunction fFinish, float* pOut)
{
    const int iCols = rData.SizeColumns();
    const float* pK = rData[k].GetBuffer();
    for (int m = 0; m < nCount; m += kPairGroup) {
        const float* pL[kPairGroup];
        for (int j = 0; j < kPairGroup; ++j)
            pL[j] = rData[lFirst + std::min(m + j, nCount - 1)].GetBuffer();
        float values[kPairGroup];
        const unsigned uChained = ExactPairs<bHalf, kPairGroup>(pK, pL, iCols, fFinish, values);
        const int nTake = std::min(kPairGroup, nCount - m);
        for (int j = 0; j < nTake; ++j)
            pOut[m + j] = (uChained >> j) & 1u ? PairValueOf(pK, pL[j], iCols, fTerm, fFinish) : values[j];
    }
}
} // namespace

void RowPairValues(const NCDataMatrix<float>& rData, int k, int lFirst, int nCount, TermFunction fTerm,
                   FinishFunction fFinish, float* pOut)
{
    // Without columns the chain's scale is 0 / 0 (NaN): the chain keeps them.
    if (NCExactSum::ActivePath() != NCExactSum::Path::Baseline && rData.SizeColumns() > 0) {
        if (fTerm == &SingleLinkageSum)
            return ExactRowPairValues<false>(
                rData, k, lFirst, nCount, [](float a, float b) { return SquaredDifference(a, b); }, fFinish, pOut);
        if (fTerm == &WardSumFunc)
            return ExactRowPairValues<true>(
                rData, k, lFirst, nCount, [](float a, float b) { return HalfSquaredDifference(a, b); }, fFinish, pOut);
    }
    if (fTerm == &SingleLinkageSum)
        RowPairValuesOf(
            rData, k, lFirst, nCount, [](float a, float b) { return SquaredDifference(a, b); }, fFinish, pOut);
    else if (fTerm == &WardSumFunc)
        RowPairValuesOf(
            rData, k, lFirst, nCount, [](float a, float b) { return HalfSquaredDifference(a, b); }, fFinish, pOut);
    else
        RowPairValuesOf(rData, k, lFirst, nCount, fTerm, fFinish, pOut);
}

bool SortByFloat::operator()(const DistanceAndIndex& a, const DistanceAndIndex& b) const
{
    if (mpProgress && mpProgress->IsBreakPressed())
        throw CancelException(ClusterAbortedMessage());
    return ComesBefore(a, b);
}

ExceptionMessage ClusterMemoryMessage(int iRows)
{
    return ExceptionMessage("Memory allocation error.\nWhen doing cluster analysis, a total of N*(N-1)/2 initial "
                            "distances are calculated. In this case, enough RAM to hold these distances could not be "
                            "allocated (N={1}).") %
           iRows;
}

ExceptionMessage ClusterAbortedMessage()
{
    return ExceptionMessage("Cluster analysis aborted.");
}

ClusterAllocationError::ClusterAllocationError(int iRows) : NCError(ClusterMemoryMessage(iRows), Level2) {}

ClusterAllocationError* ClusterAllocationError::Clone() const
{
    return new ClusterAllocationError(*this);
}

std::vector<std::pair<int, int>> DivideRows(int iRows, int iWorkers)
{
    const std::int64_t N = iRows;
    const std::int64_t T = N * (N - 1) / 2;
    std::int64_t nAssigned = 0;
    std::int64_t nRemaining = iWorkers;
    std::int64_t nPrevious = 0;
    std::vector<std::int64_t> bounds;
    if (nRemaining >= 1) {
        const double dHalf = static_cast<double>(N) - 0.5;
        while (true) {
            const std::int64_t C = nAssigned + (T - nAssigned) / nRemaining;
            std::int64_t k =
                static_cast<std::int64_t>(dHalf - std::sqrt(dHalf * dHalf - 2.0 * static_cast<double>(C)) + 0.5);
            if (k == nPrevious)
                k = nPrevious + 1;
            if (k + 1 >= N)
                break;
            bounds.push_back(k + 1);
            nAssigned = k * N - (k * k + k) / 2;
            --nRemaining;
            nPrevious = k;
            if (nRemaining == 0)
                break;
        }
    }
    bounds.push_back(N);
    std::vector<std::pair<int, int>> ranges;
    std::int64_t nStart = 1;
    for (std::int64_t b : bounds) {
        ranges.emplace_back(static_cast<int>(nStart), static_cast<int>(b - 1));
        nStart = b;
    }
    return ranges;
}

bool PairRecordsFit(std::uint64_t T, std::uint64_t nRecordBytes, std::uint64_t nMemoryLimit)
{
    const std::uint64_t nBytes = T * nRecordBytes;
    return !((nMemoryLimit != 0 && nBytes > nMemoryLimit) || nBytes > NCSystemMemory::AvailableBytes());
}

namespace
{
// The common start of the pair computations: the row limit, the progress
// texts and the allocation of T values of type Value.
template <class Value>
void AllocatePairs(int iRows, NCProgress* pProgress, std::vector<Value>& rValues, std::uint64_t nMemoryLimit)
{
    if (iRows > 65535)
        throw NCError(ClusterMemoryMessage(iRows), NCError::Level2);
    const std::int64_t N = iRows;
    const std::uint64_t T = static_cast<std::uint64_t>(N * (N - 1) / 2);
    if (pProgress) {
        pProgress->SetRangeInternal(0.0f, 3.0f);
        pProgress->SetText(dv3::gettext("Allocating memory"));
    }
    rValues.clear();
    // With overcommitted memory an allocation may succeed and fail only when
    // it is written, ending the process: a vector that the system cannot
    // give is refused before it is asked for.
    if (!PairRecordsFit(T, sizeof(Value), nMemoryLimit))
        throw ClusterAllocationError(iRows);
    try {
        rValues.resize(T);
    } catch (...) {
        throw ClusterAllocationError(iRows);
    }
    if (pProgress) {
        pProgress->SetText((boost::format(dv3::gettext("Calculating %1% distances")) % T).str());
        pProgress->SetValueInternal(1.0f);
    }
}

// The pair ranges of the workers: per worker its rows and the positions of
// its pairs [begin, end).
struct PairRun
{
    std::int64_t mnBegin;
    std::int64_t mnEnd;
    int miFirst;
    int miLast;
};

std::vector<PairRun> PairRuns(int iRows, int nWorkers = NCMultiThreading::ThreadingControl::GetNumberOfProcessors())
{
    const std::int64_t N = iRows;
    std::vector<PairRun> runs;
    for (const auto& [iFirst, iLast] : DivideRows(iRows, nWorkers)) {
        if (iLast < iFirst)
            continue;
        const std::int64_t r = iFirst;
        const std::int64_t s = iLast + 1;
        runs.push_back({(r - 1) * N - (r - 1) * r / 2, (s - 1) * N - (s - 1) * s / 2, iFirst, iLast});
    }
    return runs;
}

// Writes only the value of each pair entry.
class ValueOutputIterator
{
public:
    explicit ValueOutputIterator(float* p) : mp(p) {}
    ValueOutputIterator& operator*() { return *this; }
    ValueOutputIterator& operator=(const DistanceAndIndex& e)
    {
        *mp = e.mfDistance;
        return *this;
    }
    ValueOutputIterator& operator++()
    {
        ++mp;
        return *this;
    }

private:
    float* mp;
};
} // namespace

namespace
{
// The pair values of the runs, each run one task of the runner.
void FillPairValues(const NCDataMatrix<float>& rData, NCProgress* pProgress, std::vector<float>& rValues,
                    TermFunction fTerm, FinishFunction fFinish, std::uint64_t nMemoryLimit, int nRuns,
                    const TaskRunner& rRunner)
{
    AllocatePairs(rData.SizeRows(), pProgress, rValues, nMemoryLimit);
    float* pData = rValues.data();
    const std::vector<PairRun> runs = PairRuns(rData.SizeRows(), nRuns);
    rRunner(static_cast<int>(runs.size()), [&](int t) {
        const PairRun& run = runs[static_cast<std::size_t>(t)];
        InitDistancesThreadClass<ValueOutputIterator>(ValueOutputIterator(pData + run.mnBegin), rData, run.miFirst,
                                                      run.miLast, fTerm, fFinish)();
    });
    if (pProgress) {
        pProgress->SetValueInternal(3.0f);
        if (pProgress->IsBreakPressed())
            throw CancelException(ClusterAbortedMessage());
    }
}
} // namespace

void InitPairValues(const NCDataMatrix<float>& rData, NCProgress* pProgress, std::vector<float>& rValues,
                    TermFunction fTerm, FinishFunction fFinish, std::uint64_t nMemoryLimit)
{
    FillPairValues(rData, pProgress, rValues, fTerm, fFinish, nMemoryLimit,
                   NCMultiThreading::ThreadingControl::GetNumberOfProcessors(),
                   [](int nTasks, const std::function<void(int)>& task) {
                       std::vector<std::function<void()>> tasks;
                       for (int t = 0; t < nTasks; ++t)
                           tasks.emplace_back([&task, t] { task(t); });
                       RunOnThreads(tasks);
                   });
}

void InitPairValues(const NCDataMatrix<float>& rData, NCProgress* pProgress, std::vector<float>& rValues,
                    TermFunction fTerm, FinishFunction fFinish, int nRuns, const TaskRunner& rRunner)
{
    FillPairValues(rData, pProgress, rValues, fTerm, fFinish, 0, nRuns, rRunner);
}

namespace
{
// The copy of the later rows lFirst .. lLast - 1: a block of rows at a time,
// so that the reads of a row of the values and the writes down the block's
// rows both stay in the cache.
void CopyLaterRows(const float* pValues, std::int64_t N, std::int64_t lFirst, std::int64_t lLast, float* pLower)
{
    constexpr std::int64_t kBlock = 256;
    for (std::int64_t b = lFirst; b < lLast; b += kBlock) {
        const std::int64_t e = std::min(lLast, b + kBlock);
        for (std::int64_t k = 0; k + 1 < e; ++k) {
            for (std::int64_t l = std::max(b, k + 1); l < e; ++l)
                pLower[LaterRowPosition(k, l)] = pValues[PairPosition(k, l, N)];
        }
    }
}
} // namespace

void CopyPairsByLaterRow(const std::vector<float>& rValues, int iRows, float* pLower)
{
    // Row l holds l pairs: the rows up to L hold about L^2 / 2, so equal
    // shares end at N sqrt(t / W).
    const std::int64_t N = iRows;
    const int nWorkers = std::max(1, NCMultiThreading::ThreadingControl::GetNumberOfProcessors());
    std::vector<std::function<void()>> tasks;
    std::int64_t lFirst = 1;
    for (int t = 1; t <= nWorkers; ++t) {
        const std::int64_t lLast =
            t == nWorkers
                ? N
                : std::clamp<std::int64_t>(
                      static_cast<std::int64_t>(static_cast<double>(N) * std::sqrt(static_cast<double>(t) / nWorkers)),
                      lFirst, N);
        if (lLast > lFirst)
            tasks.emplace_back(
                [&rValues, N, lFirst, lLast, pLower] { CopyLaterRows(rValues.data(), N, lFirst, lLast, pLower); });
        lFirst = lLast;
    }
    RunOnThreads(tasks);
}

void InitDistances(const NCDataMatrix<float>& rData, NCProgress* pProgress, std::vector<DistanceAndIndex>& rDistances,
                   TermFunction fTerm, FinishFunction fFinish, std::uint64_t nMemoryLimit)
{
    AllocatePairs(rData.SizeRows(), pProgress, rDistances, nMemoryLimit);
    // Each worker computes the pairs of its rows (a contiguous stretch of the
    // vector); once all are done, each sorts its stretch and the sorted
    // stretches are merged pairwise. The order is a total one (no two entries
    // are equal), so the result is the same for any number of workers.
    std::vector<std::pair<std::int64_t, std::int64_t>> runs;
    DistanceAndIndex* pData = rDistances.data();
    const SortByFloat order(pProgress);
    std::vector<std::function<void()>> tasks;
    for (const PairRun& run : PairRuns(rData.SizeRows())) {
        runs.emplace_back(run.mnBegin, run.mnEnd);
        tasks.emplace_back([=, &rData] {
            InitDistancesThreadClass<DistanceAndIndex*>(pData + run.mnBegin, rData, run.miFirst, run.miLast, fTerm,
                                                        fFinish)();
        });
    }
    RunOnThreads(tasks);
    if (pProgress) {
        pProgress->SetValueInternal(2.0f);
        pProgress->SetText(dv3::gettext("Sorting"));
    }
    tasks.clear();
    for (const auto& [nBegin, nEnd] : runs)
        tasks.emplace_back(
            [pData, nBegin = nBegin, nEnd = nEnd, &order] { std::sort(pData + nBegin, pData + nEnd, order); });
    RunOnThreads(tasks);
    while (runs.size() > 1) {
        std::vector<std::pair<std::int64_t, std::int64_t>> merged;
        tasks.clear();
        for (std::size_t t = 0; t + 1 < runs.size(); t += 2) {
            const std::int64_t a = runs[t].first;
            const std::int64_t b = runs[t].second;
            const std::int64_t c = runs[t + 1].second;
            tasks.emplace_back([=] { std::inplace_merge(pData + a, pData + b, pData + c, order); });
            merged.emplace_back(a, c);
        }
        if (runs.size() % 2 == 1)
            merged.push_back(runs.back());
        RunOnThreads(tasks);
        runs = std::move(merged);
    }
    if (pProgress)
        pProgress->SetValueInternal(3.0f);
}
} // namespace DendroGram
