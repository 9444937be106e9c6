// Pairwise distances (or merge costs) of the rows of a matrix, the starting
// list of hierarchical clustering.
//
// 1. Every pair (k, l), k < l, gets g(s * K / n): s sums f over the n columns
//    where both rows hold a value, in extended precision; K / n is formed in
//    single precision, and the product is rounded to float before g.
// 2. The list is sorted by descending value, ties by descending (first,
//    second): the last entry is the smallest value of the smallest pair, so
//    the order is the same for any number of worker threads.
// 3. Workers write disjoint ranges of a vector sized before they start.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "nc/mat/DataMatrix.h"
#include "nc/util/NCError.h"

class NCProgress;

namespace DendroGram
{
// One pair entry; the same 12 bytes are the record of the temporary files.
struct DistanceAndIndex
{
    float mfDistance = 0.0f;
    std::int32_t miFirst = 0;
    std::int32_t miSecond = 0;
};
static_assert(sizeof(DistanceAndIndex) == 12, "the pair record is 12 bytes");

// Per-column terms and finishing functions.
float SingleLinkageSum(float a, float b);
float WardSumFunc(float a, float b);
float NullFunc(float s);
float SqrtFunc(float s);

using TermFunction = float (*)(float, float);
using FinishFunction = float (*)(float);

// Value of the pair of rows (k, l) of data, 1-based.
float PairValue(const NCDataMatrix<float>& rData, int k, int l, TermFunction fTerm, FinishFunction fFinish);

// The values of the pairs (k, l) for l = lFirst .. lFirst + nCount - 1, the
// same bits as PairValue, into pOut[0 .. nCount - 1].
void RowPairValues(const NCDataMatrix<float>& rData, int k, int lFirst, int nCount, TermFunction fTerm,
                   FinishFunction fFinish, float* pOut);

// The task of one worker: rows first .. last (inclusive), each paired with
// every later row, written through the output iterator in that order.
template <class OutputIterator>
class InitDistancesThreadClass
{
public:
    InitDistancesThreadClass(OutputIterator out, const NCDataMatrix<float>& rData, int iFirst, int iLast,
                             TermFunction fTerm, FinishFunction fFinish)
        : mOut(out), mrData(rData), miFirst(iFirst), miLast(iLast), mfTerm(fTerm), mfFinish(fFinish)
    {}
    void operator()()
    {
        const int iRows = mrData.SizeRows();
        float values[64];
        for (int k = miFirst; k <= miLast; ++k) {
            for (int l = k + 1; l <= iRows; l += 64) {
                const int nCount = std::min(64, iRows - l + 1);
                RowPairValues(mrData, k, l, nCount, mfTerm, mfFinish, values);
                for (int m = 0; m < nCount; ++m) {
                    *mOut = DistanceAndIndex{values[m], k, l + m};
                    ++mOut;
                }
            }
        }
    }

private:
    OutputIterator mOut;
    const NCDataMatrix<float>& mrData;
    int miFirst;
    int miLast;
    TermFunction mfTerm;
    FinishFunction mfFinish;
};

// Descending distance; ties by descending first, then descending second.
// With a progress object every comparison first tests for a stop request
// (CancelException "Cluster analysis aborted.").
class SortByFloat
{
public:
    explicit SortByFloat(NCProgress* pProgress = nullptr) : mpProgress(pProgress) {}
    bool operator()(const DistanceAndIndex& a, const DistanceAndIndex& b) const;

private:
    NCProgress* mpProgress;
};

// The order of SortByFloat without the stop test.
inline bool ComesBefore(const DistanceAndIndex& a, const DistanceAndIndex& b)
{
    if (a.mfDistance != b.mfDistance)
        return a.mfDistance > b.mfDistance;
    if (a.miFirst != b.miFirst)
        return a.miFirst > b.miFirst;
    return a.miSecond > b.miSecond;
}

// The vector of all pairs could not be allocated.
class ClusterAllocationError : public NCError
{
public:
    explicit ClusterAllocationError(int iRows);
    ClusterAllocationError* Clone() const override;
};

// The memory message with N filled in.
ExceptionMessage ClusterMemoryMessage(int iRows);
// "Cluster analysis aborted."
ExceptionMessage ClusterAbortedMessage();

// The row ranges of the workers: boundaries as described by the pair
// balance (each range first .. last, 1-based, inclusive).
std::vector<std::pair<int, int>> DivideRows(int iRows, int iWorkers);

// Fills rDistances with every pair of rows of data and sorts it. NCError for
// more than 65535 rows; ClusterAllocationError when the vector cannot be
// allocated (or would not fit in the memory available, or exceeds
// nMemoryLimit bytes when that is not 0); CancelException when stopped while
// sorting. The number of workers is the processor count of the threading
// switch, whether threading is on or off.
void InitDistances(const NCDataMatrix<float>& rData, NCProgress* pProgress, std::vector<DistanceAndIndex>& rDistances,
                   TermFunction fTerm, FinishFunction fFinish, std::uint64_t nMemoryLimit = 0);

// Fills rValues with the value of every pair of rows of data in the order of
// the pair list before it is sorted: pair (k, l), k < l, 1-based, at
// (k - 1) * N - (k - 1) * k / 2 + (l - k - 1). The same values, errors and
// workers as InitDistances (ClusterAllocationError when the 4-byte values do
// not fit), without the sort; CancelException when stopped by the time the
// values are computed.
void InitPairValues(const NCDataMatrix<float>& rData, NCProgress* pProgress, std::vector<float>& rValues,
                    TermFunction fTerm, FinishFunction fFinish, std::uint64_t nMemoryLimit = 0);

// Runs task(t) for t = 0 .. nTasks - 1 and returns when all are done,
// passing on an exception of one.
using TaskRunner = std::function<void(int nTasks, const std::function<void(int)>& task)>;

// InitPairValues with the rows cut into nRuns runs of about equal pair
// counts, each a task of rRunner (the same values whatever the runs and
// whichever thread computes a run).
void InitPairValues(const NCDataMatrix<float>& rData, NCProgress* pProgress, std::vector<float>& rValues,
                    TermFunction fTerm, FinishFunction fFinish, int nRuns, const TaskRunner& rRunner);

// Position of the pair (k, l), k < l, 0-based, in the values of N rows.
inline std::int64_t PairPosition(std::int64_t k, std::int64_t l, std::int64_t N)
{
    return k * N - k * (k + 1) / 2 + (l - k - 1);
}

// Position of the pair (k, l), k < l, 0-based, among the pairs ordered by
// their later row: the pairs of row l to the earlier rows side by side.
inline std::int64_t LaterRowPosition(std::int64_t k, std::int64_t l)
{
    return l * (l - 1) / 2 + k;
}

// Copies the pair values of N rows (at PairPosition) to pLower, T values, at
// LaterRowPosition: there a row's pairs to the earlier rows, a column of the
// values, are side by side. The workers of InitPairValues copy disjoint
// ranges of rows, each writing its own first.
void CopyPairsByLaterRow(const std::vector<float>& rValues, int iRows, float* pLower);

// True when T pair records of nRecordBytes bytes each may be held in memory
// (not above nMemoryLimit when that is not 0, nor above the memory
// available).
bool PairRecordsFit(std::uint64_t T, std::uint64_t nRecordBytes, std::uint64_t nMemoryLimit);
} // namespace DendroGram
