// Ward's method: joins the two clusters whose union raises the error sum of
// squares least.
//
// The pending pairs are sorted by descending key. A valid entry's key is its
// cost; an entry whose cluster has grown is stale (a negative value) and
// holds, as the absolute value, a lower bound of its new cost: after the
// join of i and j the pair (ij, k) keeps whichever of the entries (i, k) and
// (j, k) lies later in the list, whose key is the smaller, since the union's
// cost is at least the smaller of the two. Stale entries are recomputed only
// when they reach the end, so the last entry, once valid, is the cheapest
// join: the result is exact Ward, the same for any number of threads.
#include <omp.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <boost/format.hpp>

#include "nc/mat/cluster/DendroGramBuilder.h"
#include "nc/mat/ThreadingControl.h"
#include "nc/util/MissingValue.h"

using NCMissing::kMis;

namespace DendroGram
{
namespace
{
bool IsStale(const DistanceAndIndex& e)
{
    return e.mfDistance < 0.0f;
}

// The ordering key: the cost, or the lower bound held by a stale entry.
float Key(const DistanceAndIndex& e)
{
    return IsStale(e) ? -e.mfDistance : e.mfDistance;
}

bool KeyComesBefore(const DistanceAndIndex& a, const DistanceAndIndex& b)
{
    const float ka = Key(a);
    const float kb = Key(b);
    if (ka != kb)
        return ka > kb;
    if (a.miFirst != b.miFirst)
        return a.miFirst > b.miFirst;
    return a.miSecond > b.miSecond;
}

// A stale entry with the lower bound fKey (a bound of 0 is held as -FLT_MIN).
void MarkStale(DistanceAndIndex& e, float fKey)
{
    e.mfDistance = fKey > 0.0f ? -fKey : -FLT_MIN;
}
} // namespace

void WardDistanceCalculator::ClusterVector::Init(int n)
{
    Destroy();
    mClusters.reserve(static_cast<std::size_t>(std::max(n, 0)));
    for (int k = 0; k < n; ++k)
        mClusters.push_back(new std::vector<int>{k + 1});
}

std::vector<int>* WardDistanceCalculator::ClusterVector::Merge(int a, int b)
{
    std::vector<int>* pA = mClusters[a];
    std::vector<int>* pB = mClusters[b];
    pA->insert(pA->end(), pB->begin(), pB->end());
    std::sort(pA->begin(), pA->end());
    delete pB;
    mClusters.erase(mClusters.begin() + b);
    return pA;
}

void WardDistanceCalculator::ClusterVector::Destroy()
{
    for (auto* p : mClusters)
        delete p;
    mClusters.clear();
}

std::string WardDistanceCalculator::GetId()
{
    return (boost::format("WardDistanceCalculator%1%") % miDistanceMode).str();
}

void WardDistanceCalculator::Init(const NCDataMatrix<float>& rData, NCProgress* pProgress)
{
    mData = rData;
    mDistances.clear();
    if (miDistanceMode == 0)
        InitDistances(rData, pProgress, mDistances, WardSumFunc, NullFunc);
    else if (miDistanceMode == 1)
        InitDistances(rData, pProgress, mDistances, WardSumFunc, SqrtFunc);
    else
        throw NCError(ExceptionMessage("Unknown distance mode {1} of Ward's method.") % miDistanceMode,
                      NCError::Level2);
    mClusters.Init(rData.SizeRows());
}

void WardDistanceCalculator::CalcColumnSS(int iColumn, std::vector<int>& rRows, long double& rSum,
                                          long double& rSumOfSquares, int& rCount)
{
    rSum = 0.0L;
    rSumOfSquares = 0.0L;
    rCount = 0;
    for (int r : rRows) {
        const float v = mData[r][iColumn];
        if (v == kMis)
            continue;
        rSum += v;
        const float fSquare = v * v;
        rSumOfSquares += fSquare;
        ++rCount;
    }
}

float WardDistanceCalculator::GetErrorSS(std::vector<int>& a, std::vector<int>& b)
{
    const int K = mData.SizeColumns();
    long double totalA = 0.0L;
    long double totalB = 0.0L;
    long double totalU = 0.0L;
    const auto nSizeA = static_cast<long double>(a.size());
    const auto nSizeB = static_cast<long double>(b.size());
    for (int c = 1; c <= K; ++c) {
        long double sA = 0.0L, qA = 0.0L, sB = 0.0L, qB = 0.0L;
        int nA = 0, nB = 0;
        CalcColumnSS(c, a, sA, qA, nA);
        CalcColumnSS(c, b, sB, qB, nB);
        if (nA > 0) {
            long double ss = qA - sA * sA / nA;
            if (nA < nSizeA)
                ss *= nSizeA / nA;
            totalA += ss;
        }
        if (nB > 0) {
            long double ss = qB - sB * sB / nB;
            if (nB < nSizeB)
                ss *= nSizeB / nB;
            totalB += ss;
        }
        const int n = nA + nB;
        if (n > 0) {
            const long double s = sA + sB;
            long double ss = (qA + qB) - s * s / n;
            if (n < nSizeA + nSizeB)
                ss *= (nSizeA + nSizeB) / n;
            totalU += ss;
        }
    }
    const long double result = totalU - totalA - totalB;
    if (!std::isfinite(result))
        throw NCError(ExceptionMessage("The merge cost of two clusters could not be computed."), NCError::Level2);
    // Separate missing-value scaling of the clusters and their union can
    // give a slightly negative increase; a cost is never below 0.
    return static_cast<float>(std::max(result, 0.0L));
}

void WardDistanceCalculator::UpdateDistance(DistanceAndIndex& rEntry)
{
    const float fCost = GetErrorSS(mClusters[rEntry.miFirst - 1], mClusters[rEntry.miSecond - 1]);
    rEntry.mfDistance = miDistanceMode == 1 ? std::sqrt(fCost) : fCost;
}

void WardDistanceCalculator::RefreshTail()
{
    std::size_t nPos = mDistances.size();
    while (nPos > 0 && IsStale(mDistances[nPos - 1])) {
        UpdateDistance(mDistances[nPos - 1]);
        --nPos;
    }
    auto first = mDistances.begin();
    auto mid = first + static_cast<std::ptrdiff_t>(nPos);
    std::sort(mid, mDistances.end(), KeyComesBefore);
    if (mid == mDistances.end() || mid == first)
        return;
    // Only the recomputed entries that belong above the last valid entry
    // move: the merge starts where the largest of them belongs.
    auto from = std::upper_bound(first, mid, *mid, KeyComesBefore);
    std::inplace_merge(from, mid, mDistances.end(), KeyComesBefore);
}

void WardDistanceCalculator::UpdateAfterJoin(int i, int j)
{
    const auto nSize = static_cast<std::int64_t>(mDistances.size());
    const int iClusters = static_cast<int>(mClusters.size()) + 1; // before the join
    // Per other cluster k: the positions and keys of the entries (i, k) and (j, k).
    std::vector<std::int64_t> posI(static_cast<std::size_t>(iClusters) + 1, -1);
    std::vector<std::int64_t> posJ(static_cast<std::size_t>(iClusters) + 1, -1);
    std::vector<float> keyI(static_cast<std::size_t>(iClusters) + 1, 0.0f);
    std::vector<float> keyJ(static_cast<std::size_t>(iClusters) + 1, 0.0f);
    const int iThreads = NCMultiThreading::ThreadingControl::GetNumberOfThreads();
    DistanceAndIndex* pData = mDistances.data();
#pragma omp parallel for num_threads(iThreads) schedule(static)
    for (std::int64_t p = 0; p < nSize; ++p) {
        const DistanceAndIndex& e = pData[p];
        if (e.miFirst == i || e.miSecond == i) {
            const int k = e.miFirst == i ? e.miSecond : e.miFirst;
            posI[k] = p;
            keyI[k] = Key(e);
        } else if (e.miFirst == j || e.miSecond == j) {
            const int k = e.miFirst == j ? e.miSecond : e.miFirst;
            posJ[k] = p;
            keyJ[k] = Key(e);
        }
    }

    // Each thread compacts the kept entries of its chunk to the chunk's front;
    // the chunks are then moved together in order.
    std::vector<std::int64_t> chunkStart(static_cast<std::size_t>(iThreads) + 1, 0);
    std::vector<std::int64_t> chunkEnd(static_cast<std::size_t>(iThreads), 0);
    int iTeam = 1;
#pragma omp parallel num_threads(iThreads)
    {
        const int t = omp_get_thread_num();
        const int T = omp_get_num_threads();
#pragma omp single
        iTeam = T;
        const std::int64_t q = nSize / T;
        const std::int64_t r = nSize % T;
        const std::int64_t nBegin = t * q + std::min<std::int64_t>(t, r);
        const std::int64_t nEnd = nBegin + q + (t < r ? 1 : 0);
        std::int64_t nOut = nBegin;
        for (std::int64_t p = nBegin; p < nEnd; ++p) {
            DistanceAndIndex e = pData[p];
            const bool bI = e.miFirst == i || e.miSecond == i;
            const bool bJ = e.miFirst == j || e.miSecond == j;
            if (bI || bJ) {
                const int k =
                    bI ? (e.miFirst == i ? e.miSecond : e.miFirst) : (e.miFirst == j ? e.miSecond : e.miFirst);
                // Keep the later of the two entries of k, as the pair (i, k).
                const bool bKeep = bI ? posI[k] > posJ[k] : posJ[k] > posI[k];
                if (!bKeep)
                    continue;
                const int k2 = k > j ? k - 1 : k;
                e.miFirst = std::min(i, k2);
                e.miSecond = std::max(i, k2);
                MarkStale(e, std::min(posI[k] >= 0 ? keyI[k] : FLT_MAX, posJ[k] >= 0 ? keyJ[k] : FLT_MAX));
            } else {
                if (e.miFirst > j)
                    --e.miFirst;
                if (e.miSecond > j)
                    --e.miSecond;
            }
            pData[nOut++] = e;
        }
        chunkStart[t] = nBegin;
        chunkEnd[t] = nOut;
    }
    std::int64_t nOut = 0;
    for (int t = 0; t < iTeam; ++t) {
        if (chunkStart[t] != nOut)
            std::move(pData + chunkStart[t], pData + chunkEnd[t], pData + nOut);
        nOut += chunkEnd[t] - chunkStart[t];
    }
    mDistances.resize(static_cast<std::size_t>(nOut));
}

float WardDistanceCalculator::FindNearestAndMerge(int& rFirst, int& rSecond)
{
    if (mDistances.empty())
        throw NCInternalError("WardDistanceCalculator::FindNearestAndMerge");
    if (IsStale(mDistances.back()))
        RefreshTail();
    const DistanceAndIndex d = mDistances.back();
    mDistances.pop_back();
    const int i = d.miFirst;
    const int j = d.miSecond;
    mClusters.Merge(i - 1, j - 1);
    UpdateAfterJoin(i, j);
    rFirst = i - 1;
    rSecond = j - 1;
    return d.mfDistance;
}
} // namespace DendroGram
