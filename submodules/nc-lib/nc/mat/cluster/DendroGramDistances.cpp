#include "nc/mat/cluster/DendroGramDistances.h"

#include <algorithm>
#include <cmath>
#include <boost/format.hpp>
#include <exception>
#include <fstream>
#include <functional>
#include <limits>
#include <new>
#include <sstream>
#include <string>
#include <thread>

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

void RowPairValues(const NCDataMatrix<float>& rData, int k, int lFirst, int nCount, TermFunction fTerm,
                   FinishFunction fFinish, float* pOut)
{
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

std::uint64_t AvailableMemoryBytes()
{
    std::ifstream meminfo("/proc/meminfo");
    std::string strLine;
    while (std::getline(meminfo, strLine)) {
        if (strLine.rfind("MemAvailable:", 0) == 0) {
            std::istringstream line(strLine.substr(13));
            std::uint64_t nKiB = 0;
            if (line >> nKiB)
                return nKiB * 1024;
        }
    }
    return std::numeric_limits<std::uint64_t>::max();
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
    return !((nMemoryLimit != 0 && nBytes > nMemoryLimit) || nBytes > AvailableMemoryBytes());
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

std::vector<PairRun> PairRuns(int iRows)
{
    const std::int64_t N = iRows;
    std::vector<PairRun> runs;
    for (const auto& [iFirst, iLast] : DivideRows(iRows, NCMultiThreading::ThreadingControl::GetNumberOfProcessors())) {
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

void InitPairValues(const NCDataMatrix<float>& rData, NCProgress* pProgress, std::vector<float>& rValues,
                    TermFunction fTerm, FinishFunction fFinish, std::uint64_t nMemoryLimit)
{
    AllocatePairs(rData.SizeRows(), pProgress, rValues, nMemoryLimit);
    float* pData = rValues.data();
    std::vector<std::function<void()>> tasks;
    for (const PairRun& run : PairRuns(rData.SizeRows())) {
        tasks.emplace_back([=, &rData] {
            InitDistancesThreadClass<ValueOutputIterator>(ValueOutputIterator(pData + run.mnBegin), rData, run.miFirst,
                                                          run.miLast, fTerm, fFinish)();
        });
    }
    RunOnThreads(tasks);
    if (pProgress) {
        pProgress->SetValueInternal(3.0f);
        if (pProgress->IsBreakPressed())
            throw CancelException(ClusterAbortedMessage());
    }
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
