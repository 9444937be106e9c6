// Ward's method: joins the two clusters whose union raises the error sum of
// squares least.
//
// The heights of all pairs of current clusters are kept in one triangle,
// and each cluster keeps the later cluster it is nearest to. A join takes
// the lowest height of all, ties to the lowest first and then the lowest
// second cluster number; it computes the new cluster's heights to every
// other cluster with GetErrorSS's arithmetic from column sums kept per
// cluster, and looks for new nearest clusters only where the nearest one
// was joined or the new cluster is nearer. Every join is the cheapest one
// in that order, the same for any number of threads; each pair costs one
// pass over the columns.
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <exception>

#include <boost/format.hpp>

#include "nc/mat/cluster/DendroGramBuilder.h"
#include "nc/mat/ThreadingControl.h"
#include "nc/util/MissingValue.h"

using NCMissing::kMis;

namespace DendroGram
{
namespace
{
// The least work of a join (clusters times columns) worth a team of threads.
constexpr std::int64_t kTeamWork = 262144;

// True when the height h of slot y comes before the height g of slot z.
bool Lower(float h, int y, float g, int z)
{
    if (h != g)
        return h < g;
    return y < z;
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
    mHeights.clear();
    mSlots.clear();
    mNearest.clear();
    mSums.clear();
    mRowTotals.clear();
    if (miDistanceMode == 0)
        InitPairValues(rData, pProgress, mHeights, WardSumFunc, NullFunc);
    else if (miDistanceMode == 1)
        InitPairValues(rData, pProgress, mHeights, WardSumFunc, SqrtFunc);
    else
        throw NCError(ExceptionMessage("Unknown distance mode {1} of Ward's method.") % miDistanceMode,
                      NCError::Level2);
    miRows = rData.SizeRows();
    mClusters.Init(miRows);
    mSlots.resize(static_cast<std::size_t>(miRows));
    for (int x = 0; x < miRows; ++x)
        mSlots[x] = x;
    mNearest.assign(static_cast<std::size_t>(miRows), -1);
    mSums.resize(static_cast<std::size_t>(miRows));
    mRowTotals.resize(static_cast<std::size_t>(miRows));
    for (int x = 0; x < miRows; ++x) {
        std::vector<int> row{x + 1};
        ColumnSums sums;
        CalcColumnSums(row, sums);
        mRowTotals[x] = sums.mTotal;
    }
    const int iThreads = NCMultiThreading::ThreadingControl::GetNumberOfThreads();
#pragma omp parallel for num_threads(iThreads) schedule(dynamic, 16)
    for (int x = 0; x < miRows; ++x)
        FindNearest(x);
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

void WardDistanceCalculator::CalcColumnSums(std::vector<int>& rRows, ColumnSums& rSums)
{
    const int K = mData.SizeColumns();
    rSums.mSum.resize(static_cast<std::size_t>(std::max(K, 0)));
    rSums.mSumOfSquares.resize(rSums.mSum.size());
    rSums.mCount.resize(rSums.mSum.size());
    rSums.mSize = static_cast<long double>(rRows.size());
    long double total = 0.0L;
    for (int c = 1; c <= K; ++c) {
        long double s = 0.0L, q = 0.0L;
        int n = 0;
        CalcColumnSS(c, rRows, s, q, n);
        rSums.mSum[c - 1] = s;
        rSums.mSumOfSquares[c - 1] = q;
        rSums.mCount[c - 1] = n;
        if (n > 0) {
            long double ss = q - s * s / n;
            if (n < rSums.mSize)
                ss *= rSums.mSize / n;
            total += ss;
        }
    }
    rSums.mTotal = total;
}

namespace
{
// The column sums of a cluster as GetErrorSS reads them.
struct KeptSums
{
    const WardDistanceCalculator::ColumnSums& mr;
    long double Sum(std::size_t c) const { return mr.mSum[c]; }
    long double Squares(std::size_t c) const { return mr.mSumOfSquares[c]; }
    int Count(std::size_t c) const { return mr.mCount[c]; }
    long double Size() const { return mr.mSize; }
    long double Total() const { return mr.mTotal; }
};

// The column sums of a single row, formed as CalcColumnSS forms them.
struct RowSums
{
    const float* mp; // the row's values, column c at mp[c + 1]
    long double mTotal;
    long double Sum(std::size_t c) const { return mp[c + 1] == kMis ? 0.0L : 0.0L + mp[c + 1]; }
    long double Squares(std::size_t c) const
    {
        const float v = mp[c + 1];
        if (v == kMis)
            return 0.0L;
        const float fSquare = v * v;
        return 0.0L + fSquare;
    }
    int Count(std::size_t c) const { return mp[c + 1] == kMis ? 0 : 1; }
    long double Size() const { return 1.0L; }
    long double Total() const { return mTotal; }
};

// GetErrorSS from the column sums of a and b.
template <class A, class B>
float ErrorSSOf(const A& a, const B& b, std::size_t K)
{
    long double totalU = 0.0L;
    const long double nSizeA = a.Size();
    const long double nSizeB = b.Size();
    for (std::size_t c = 0; c < K; ++c) {
        const int n = a.Count(c) + b.Count(c);
        if (n > 0) {
            const long double s = a.Sum(c) + b.Sum(c);
            long double ss = (a.Squares(c) + b.Squares(c)) - s * s / n;
            if (n < nSizeA + nSizeB)
                ss *= (nSizeA + nSizeB) / n;
            totalU += ss;
        }
    }
    const long double result = totalU - a.Total() - b.Total();
    if (!std::isfinite(result))
        throw NCError(ExceptionMessage("The merge cost of two clusters could not be computed."), NCError::Level2);
    // Separate missing-value scaling of the clusters and their union can
    // give a slightly negative increase; a cost is never below 0.
    return static_cast<float>(std::max(result, 0.0L));
}
} // namespace

float WardDistanceCalculator::GetErrorSS(const ColumnSums& a, const ColumnSums& b)
{
    return ErrorSSOf(KeptSums{a}, KeptSums{b}, a.mSum.size());
}

float WardDistanceCalculator::GetErrorSS(std::vector<int>& a, std::vector<int>& b)
{
    ColumnSums sumsA, sumsB;
    CalcColumnSums(a, sumsA);
    CalcColumnSums(b, sumsB);
    return GetErrorSS(sumsA, sumsB);
}

float& WardDistanceCalculator::Height(int x, int y)
{
    return mHeights[static_cast<std::size_t>(PairPosition(x, y, miRows))];
}

float WardDistanceCalculator::HeightOf(int x, int y) const
{
    const auto K = static_cast<std::size_t>(std::max(mData.SizeColumns(), 0));
    const bool bRowX = mSums[x].mSum.empty();
    const bool bRowY = mSums[y].mSum.empty();
    float fCost = 0.0f;
    if (bRowX)
        fCost = ErrorSSOf(RowSums{mData[x + 1].GetBuffer(), mRowTotals[x]}, KeptSums{mSums[y]}, K);
    else if (bRowY)
        fCost = ErrorSSOf(KeptSums{mSums[x]}, RowSums{mData[y + 1].GetBuffer(), mRowTotals[y]}, K);
    else
        fCost = ErrorSSOf(KeptSums{mSums[x]}, KeptSums{mSums[y]}, K);
    return miDistanceMode == 1 ? std::sqrt(fCost) : fCost;
}

void WardDistanceCalculator::FindNearest(int x)
{
    const auto p = std::lower_bound(mSlots.begin(), mSlots.end(), x);
    int iBest = -1;
    float fBest = 0.0f;
    if (p != mSlots.end() && p + 1 != mSlots.end()) {
        const float* pRow = mHeights.data() + PairPosition(x, x + 1, miRows) - (x + 1);
        for (auto q = p + 1; q != mSlots.end(); ++q) {
            const float h = pRow[*q];
            if (iBest < 0 || h < fBest) {
                iBest = *q;
                fBest = h;
            }
        }
    }
    mNearest[x] = iBest;
}

float WardDistanceCalculator::FindNearestAndMerge(int& rFirst, int& rSecond)
{
    // The lowest height of all; ties to the lowest first slot (the nearest
    // slot of each holds the ties of its own row to the lowest second).
    std::size_t nFirst = mSlots.size();
    float fHeight = 0.0f;
    for (std::size_t p = 0; p < mSlots.size(); ++p) {
        const int x = mSlots[p];
        if (mNearest[x] < 0)
            continue;
        const float h = Height(x, mNearest[x]);
        if (nFirst == mSlots.size() || h < fHeight) {
            nFirst = p;
            fHeight = h;
        }
    }
    if (nFirst == mSlots.size())
        throw NCInternalError("WardDistanceCalculator::FindNearestAndMerge");
    const int i = mSlots[nFirst];
    const int j = mNearest[i];
    const auto nSecond = static_cast<std::size_t>(std::lower_bound(mSlots.begin(), mSlots.end(), j) - mSlots.begin());

    std::vector<int>* pRows = mClusters.Merge(static_cast<int>(nFirst), static_cast<int>(nSecond));
    mSlots.erase(mSlots.begin() + static_cast<std::ptrdiff_t>(nSecond));
    CalcColumnSums(*pRows, mSums[i]);
    mSums[j] = ColumnSums();

    // The new cluster's heights to every other one.
    // Small joins stay on the calling thread: a team costs more than they do.
    const int iThreads = NCMultiThreading::ThreadingControl::GetNumberOfThreads();
    const auto nClusters = static_cast<std::int64_t>(mSlots.size());
    const std::int64_t nWork = nClusters * std::max(mData.SizeColumns(), 1);
    std::exception_ptr error;
#pragma omp parallel for num_threads(nWork >= kTeamWork ? iThreads : 1) schedule(static)
    for (std::int64_t p = 0; p < nClusters; ++p) {
        const int k = mSlots[static_cast<std::size_t>(p)];
        if (k == i)
            continue;
        try {
            if (k < i)
                Height(k, i) = HeightOf(k, i);
            else
                Height(i, k) = HeightOf(i, k);
        } catch (...) {
#pragma omp critical(DendroGramWardError)
            if (!error)
                error = std::current_exception();
        }
    }
    if (error)
        std::rethrow_exception(error);

    // New nearest clusters: for the new cluster; for an earlier one whose
    // nearest was joined, or to which the new cluster is nearer; for a
    // cluster between the two whose nearest was the second.
    std::vector<int> search{i};
    for (std::size_t p = 0; p < mSlots.size(); ++p) {
        const int x = mSlots[p];
        if (x < i) {
            if (mNearest[x] == i || mNearest[x] == j)
                search.push_back(x);
            else if (Lower(Height(x, i), i, Height(x, mNearest[x]), mNearest[x]))
                mNearest[x] = i;
        } else if (x > i && x < j) {
            if (mNearest[x] == j)
                search.push_back(x);
        } else if (x > j) {
            break;
        }
    }
    mNearest[j] = -1;
    for (int x : search)
        FindNearest(x);
    if (mSlots.size() == 1) {
        mHeights.clear();
        mHeights.shrink_to_fit();
    }
    rFirst = static_cast<int>(nFirst);
    rSecond = static_cast<int>(nSecond);
    return fHeight;
}
} // namespace DendroGram
