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
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <utility>

#include <boost/format.hpp>

#include "nc/mat/cluster/DendroGramBuilder.h"
#include "nc/mat/HelperTeam.h"
#include "nc/mat/ThreadingControl.h"
#include "nc/util/MissingValue.h"

using NCMissing::kMis;

namespace DendroGram
{
namespace
{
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

WardDistanceCalculator::WardDistanceCalculator(int iMode) : miDistanceMode(iMode) {}

WardDistanceCalculator::~WardDistanceCalculator() = default;

namespace
{
// A join's heights go to the team from this many column steps (the other
// clusters times the columns, about 30 microseconds of work on one
// thread), in pieces of about kPieceSteps each.
constexpr std::size_t kTeamSteps = 16384;
constexpr std::size_t kPieceSteps = 3200;
} // namespace

template <class Body>
void WardDistanceCalculator::ForEachPiece(int nPieces, const Body& body)
{
    if (mpTeam && nPieces > 1) {
        mpTeam->Run(nPieces, body);
        return;
    }
    for (int p = 0; p < nPieces; ++p)
        body(p);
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
    mNearestHeight.clear();
    mHi.clear();
    mLo.clear();
    mCount.clear();
    mSlotSums.clear();
    if (miDistanceMode != 0 && miDistanceMode != 1)
        throw NCError(ExceptionMessage("Unknown distance mode {1} of Ward's method.") % miDistanceMode,
                      NCError::Level2);
    const auto K = static_cast<std::size_t>(std::max(rData.SizeColumns(), 0));
    miThreads = NCMultiThreading::ThreadingControl::GetNumberOfThreads();
    mpTeam.reset();
    if (miThreads > 1 && static_cast<std::size_t>(std::max(rData.SizeRows(), 0)) * K >= kTeamSteps)
        mpTeam = std::make_unique<NCBlockThreads::HelperTeam>(miThreads - 1);
    const FinishFunction fFinish = miDistanceMode == 1 ? SqrtFunc : NullFunc;
    if (mpTeam) {
        // Eight runs of rows a thread, taken as the threads come free.
        InitPairValues(rData, pProgress, mHeights, WardSumFunc, fFinish, 8 * mpTeam->Size(),
                       [this](int nTasks, const std::function<void(int)>& task) { mpTeam->Run(nTasks, task); });
    } else {
        InitPairValues(rData, pProgress, mHeights, WardSumFunc, fFinish);
    }
    miRows = rData.SizeRows();
    mClusters.Init(miRows);
    mSlots.resize(static_cast<std::size_t>(miRows));
    for (int x = 0; x < miRows; ++x)
        mSlots[x] = x;
    mNearest.assign(static_cast<std::size_t>(miRows), -1);
    mNearestHeight.assign(static_cast<std::size_t>(miRows), 0.0f);
    mHi.assign(2 * K * static_cast<std::size_t>(miRows), 0.0);
    mLo.assign(mHi.size(), 0.0);
    mCount.assign(K * static_cast<std::size_t>(miRows), 0);
    mSlotSums.resize(static_cast<std::size_t>(miRows));
    {
        std::vector<int> row{0};
        ColumnSums sums;
        for (int x = 0; x < miRows; ++x) {
            row[0] = x + 1;
            CalcColumnSums(row, sums);
            Keep(x, sums);
        }
    }
    // Rows in pieces of 16: the first ones have the longest rows of the
    // triangle, so the pieces are taken largest first.
    constexpr int kRowsPerPiece = 16;
    ForEachPiece((miRows + kRowsPerPiece - 1) / kRowsPerPiece, [this](int p) {
        for (int x = p * kRowsPerPiece; x < std::min(miRows, (p + 1) * kRowsPerPiece); ++x)
            FindNearest(x);
    });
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

namespace
{
// CalcColumnSS of kCols neighbouring columns from c (1-based buffers) in
// one pass over the rows: each column's sums take its values in the rows'
// order as there, and the 2 kCols sums stay in registers while a row's
// values come from one cache line instead of kCols of them.
template <int kCols>
void ColumnGroupSums(const NCDataMatrix<float>& rData, const std::vector<int>& rRows, int c,
                     WardDistanceCalculator::ColumnSums& rSums)
{
    long double s[kCols] = {}, q[kCols] = {};
    int n[kCols] = {};
    for (const int r : rRows) {
        const float* pRow = rData[r].GetBuffer() + c;
#pragma GCC unroll 4
        for (int m = 0; m < kCols; ++m) {
            const float v = pRow[m];
            if (v == kMis)
                continue;
            s[m] += v;
            const float fSquare = v * v;
            q[m] += fSquare;
            ++n[m];
        }
    }
#pragma GCC unroll 4
    for (int m = 0; m < kCols; ++m) {
        rSums.mSum[static_cast<std::size_t>(c - 1 + m)] = s[m];
        rSums.mSumOfSquares[static_cast<std::size_t>(c - 1 + m)] = q[m];
        rSums.mCount[static_cast<std::size_t>(c - 1 + m)] = n[m];
    }
}
} // namespace

void WardDistanceCalculator::CalcColumnSums(std::vector<int>& rRows, ColumnSums& rSums)
{
    const int K = mData.SizeColumns();
    rSums.mSum.resize(static_cast<std::size_t>(std::max(K, 0)));
    rSums.mSumOfSquares.resize(rSums.mSum.size());
    rSums.mCount.resize(rSums.mSum.size());
    rSums.mSize = static_cast<long double>(rRows.size());
    // Three columns a pass: six sums, within the eight x87 registers.
    int c = 1;
    for (; c + 2 <= K; c += 3)
        ColumnGroupSums<3>(mData, rRows, c, rSums);
    for (; c <= K; ++c)
        ColumnGroupSums<1>(mData, rRows, c, rSums);
    long double total = 0.0L;
    for (std::size_t m = 0; m < rSums.mSum.size(); ++m) {
        const int n = rSums.mCount[m];
        if (n > 0) {
            const long double s = rSums.mSum[m];
            long double ss = rSums.mSumOfSquares[m] - s * s / n;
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

// The cost from the long double result of GetErrorSS.
float CostOf(long double result)
{
    if (!std::isfinite(result))
        throw NCError(ExceptionMessage("The merge cost of two clusters could not be computed."), NCError::Level2);
    // Separate missing-value scaling of the clusters and their union can
    // give a slightly negative increase; a cost is never below 0.
    return static_cast<float>(std::max(result, 0.0L));
}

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
    return CostOf(totalU - a.Total() - b.Total());
}

// The error sum of squares of the union of the clusters x and y from their
// packed sums (h: the doubles, l: what they leave, n: the counts): the same
// operations in the same order as ErrorSSOf, on the same long double values
// (h + l is the kept sum exactly). bLoX, bLoY: l is read; bFull: no value
// is missing in either cluster, so every column counts all rows.
template <bool bLoX, bool bLoY, bool bFull>
long double UnionSS(const double* hX, const double* lX, const int* nX, const double* hY, const double* lY,
                    const int* nY, std::size_t K, long double nSize)
{
    long double totalU = 0.0L;
    for (std::size_t c = 0; c < K; ++c) {
        int n = 0;
        if constexpr (!bFull) {
            n = nX[c] + nY[c];
            if (n <= 0)
                continue;
        }
        long double sX = hX[2 * c];
        long double qX = hX[2 * c + 1];
        if constexpr (bLoX) {
            sX += lX[2 * c];
            qX += lX[2 * c + 1];
        }
        long double sY = hY[2 * c];
        long double qY = hY[2 * c + 1];
        if constexpr (bLoY) {
            sY += lY[2 * c];
            qY += lY[2 * c + 1];
        }
        const long double s = sX + sY;
        if constexpr (bFull) {
            totalU += (qX + qY) - s * s / nSize;
        } else {
            long double ss = (qX + qY) - s * s / n;
            if (n < nSize)
                ss *= nSize / n;
            totalU += ss;
        }
    }
    return totalU;
}

// UnionSS of two pairs (x, y1) and (x, y2) of clusters with no value
// missing and no remainder, side by side: each total takes the operations
// of UnionSS<false, false, true> in its order, in a sum of its own (the
// sizes are whole numbers, exact in a double).
void PlainUnionSSOfTwo(const double* hX, const double* hY1, const double* hY2, std::size_t K, double nSize1,
                       double nSize2, long double& rTotal1, long double& rTotal2)
{
    long double totalU1 = 0.0L, totalU2 = 0.0L;
    for (std::size_t c = 0; c < K; ++c) {
        const long double sX = hX[2 * c];
        const long double qX = hX[2 * c + 1];
        const long double s1 = sX + hY1[2 * c];
        totalU1 += (qX + hY1[2 * c + 1]) - s1 * s1 / nSize1;
        const long double s2 = sX + hY2[2 * c];
        totalU2 += (qX + hY2[2 * c + 1]) - s2 * s2 / nSize2;
    }
    rTotal1 = totalU1;
    rTotal2 = totalU2;
}

using UnionSSFunction = long double (*)(const double*, const double*, const int*, const double*, const double*,
                                        const int*, std::size_t, long double);

// The variant of UnionSS for the flags, lo of x, lo of y and no missing
// values as bits 0 to 2.
constexpr UnionSSFunction kUnionSS[8] = {&UnionSS<false, false, false>, &UnionSS<true, false, false>,
                                         &UnionSS<false, true, false>,  &UnionSS<true, true, false>,
                                         &UnionSS<false, false, true>,  &UnionSS<true, false, true>,
                                         &UnionSS<false, true, true>,   &UnionSS<true, true, true>};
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

void WardDistanceCalculator::Keep(int x, const ColumnSums& rSums)
{
    const std::size_t K = rSums.mSum.size();
    double* pHi = mHi.data() + 2 * K * static_cast<std::size_t>(x);
    double* pLo = mLo.data() + 2 * K * static_cast<std::size_t>(x);
    int* pCount = mCount.data() + K * static_cast<std::size_t>(x);
    SlotSums& rSlot = mSlotSums[static_cast<std::size_t>(x)];
    rSlot.mSize = rSums.mSize;
    rSlot.mTotal = rSums.mTotal;
    rSlot.mbLo = false;
    rSlot.mbFull = true;
    // v - (double)v is exact: both are multiples of v's last place and
    // their difference is at most half a place of the double. Infinite and
    // NaN sums keep all of themselves in the double.
    const auto split = [&](long double v, double& rHi, double& rLo) {
        rHi = static_cast<double>(v);
        rLo = std::isfinite(rHi) ? static_cast<double>(v - rHi) : 0.0;
        rSlot.mbLo = rSlot.mbLo || rLo != 0.0;
    };
    for (std::size_t c = 0; c < K; ++c) {
        split(rSums.mSum[c], pHi[2 * c], pLo[2 * c]);
        split(rSums.mSumOfSquares[c], pHi[2 * c + 1], pLo[2 * c + 1]);
        pCount[c] = rSums.mCount[c];
        rSlot.mbFull = rSlot.mbFull && rSums.mCount[c] == rSums.mSize;
    }
}

float WardDistanceCalculator::HeightOf(int x, int y) const
{
    const auto K = static_cast<std::size_t>(std::max(mData.SizeColumns(), 0));
    const SlotSums& rX = mSlotSums[static_cast<std::size_t>(x)];
    const SlotSums& rY = mSlotSums[static_cast<std::size_t>(y)];
    const std::size_t nX = K * static_cast<std::size_t>(x);
    const std::size_t nY = K * static_cast<std::size_t>(y);
    const unsigned uVariant = (rX.mbLo ? 1u : 0u) | (rY.mbLo ? 2u : 0u) | (rX.mbFull && rY.mbFull ? 4u : 0u);
    const long double totalU =
        kUnionSS[uVariant](mHi.data() + 2 * nX, mLo.data() + 2 * nX, mCount.data() + nX, mHi.data() + 2 * nY,
                           mLo.data() + 2 * nY, mCount.data() + nY, K, rX.mSize + rY.mSize);
    return HeightFrom(x, y, totalU);
}

float WardDistanceCalculator::HeightFrom(int x, int y, long double totalU) const
{
    const float fCost =
        CostOf(totalU - mSlotSums[static_cast<std::size_t>(x)].mTotal - mSlotSums[static_cast<std::size_t>(y)].mTotal);
    return miDistanceMode == 1 ? std::sqrt(fCost) : fCost;
}

void WardDistanceCalculator::SetHeight(int i, int k)
{
    if (k < i)
        Height(k, i) = HeightOf(k, i);
    else
        Height(i, k) = HeightOf(i, k);
}

void WardDistanceCalculator::SetPlainHeightsOfTwo(int i, int k1, int k2)
{
    const auto K = static_cast<std::size_t>(std::max(mData.SizeColumns(), 0));
    const auto size = [this](int x) { return mSlotSums[static_cast<std::size_t>(x)].mSize; };
    long double total1 = 0.0L, total2 = 0.0L;
    PlainUnionSSOfTwo(mHi.data() + 2 * K * static_cast<std::size_t>(i),
                      mHi.data() + 2 * K * static_cast<std::size_t>(k1),
                      mHi.data() + 2 * K * static_cast<std::size_t>(k2), K, static_cast<double>(size(i) + size(k1)),
                      static_cast<double>(size(i) + size(k2)), total1, total2);
    for (const auto& [k, total] : {std::pair{k1, total1}, std::pair{k2, total2}}) {
        if (k < i)
            Height(k, i) = HeightFrom(k, i, total);
        else
            Height(i, k) = HeightFrom(i, k, total);
    }
}

bool WardDistanceCalculator::IsPlain(int x) const
{
    const SlotSums& r = mSlotSums[static_cast<std::size_t>(x)];
    return r.mbFull && !r.mbLo;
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
    mNearestHeight[x] = fBest;
}

int WardDistanceCalculator::UpdatePiece(int i, int j, std::size_t nBegin, std::size_t nEnd, int* pSearch)
{
    // Clusters without missing values or remainders go two at a time.
    const bool bPlain = IsPlain(i);
    int iWaiting = -1;
    for (std::size_t p = nBegin; p < nEnd; ++p) {
        const int k = mSlots[p];
        if (k == i)
            continue;
        if (!bPlain || !IsPlain(k)) {
            SetHeight(i, k);
        } else if (iWaiting < 0) {
            iWaiting = k;
        } else {
            SetPlainHeightsOfTwo(i, iWaiting, k);
            iWaiting = -1;
        }
    }
    if (iWaiting >= 0)
        SetHeight(i, iWaiting);
    // New nearest slots: for one before i whose nearest was joined, or to
    // which i is nearer; for one between the two whose nearest was j.
    int nSearch = 0;
    for (std::size_t p = nBegin; p < nEnd; ++p) {
        const int x = mSlots[p];
        if (x < i) {
            if (mNearest[x] == i || mNearest[x] == j) {
                pSearch[nSearch++] = x;
            } else {
                const float h = Height(x, i);
                if (Lower(h, i, mNearestHeight[x], mNearest[x])) {
                    mNearest[x] = i;
                    mNearestHeight[x] = h;
                }
            }
        } else if (x > i && x < j) {
            if (mNearest[x] == j)
                pSearch[nSearch++] = x;
        } else if (x > j) {
            break;
        }
    }
    return nSearch;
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
        const float h = mNearestHeight[x];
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
    {
        ColumnSums sums;
        CalcColumnSums(*pRows, sums);
        Keep(i, sums);
    }

    // The new cluster's heights to every other one and the nearest slots
    // that follow from them, in pieces of the slots (on the team while the
    // join is large enough); then the slots whose nearest one was joined.
    const auto K = static_cast<std::size_t>(std::max(mData.SizeColumns(), 0));
    const std::size_t nOthers = mSlots.size() - 1;
    if (mpTeam && nOthers * K < kTeamSteps)
        mpTeam.reset(); // every later join is smaller
    const std::size_t nPerPiece =
        mpTeam ? std::max<std::size_t>(16, kPieceSteps / std::max<std::size_t>(K, 1)) : mSlots.size();
    const auto nPieces = static_cast<int>((mSlots.size() + nPerPiece - 1) / nPerPiece);
    mSearch.resize(mSlots.size() + 1);
    mSearchCount.assign(static_cast<std::size_t>(nPieces), 0);
    ForEachPiece(nPieces, [&](int p) {
        const std::size_t nBegin = static_cast<std::size_t>(p) * nPerPiece;
        mSearchCount[static_cast<std::size_t>(p)] =
            UpdatePiece(i, j, nBegin, std::min(mSlots.size(), nBegin + nPerPiece), mSearch.data() + nBegin);
    });
    mNearest[j] = -1;
    FindNearest(i);
    for (int p = 0; p < nPieces; ++p)
        for (int n = 0; n < mSearchCount[static_cast<std::size_t>(p)]; ++n)
            FindNearest(mSearch[static_cast<std::size_t>(p) * nPerPiece + static_cast<std::size_t>(n)]);
    if (mSlots.size() == 1) {
        mHeights.clear();
        mHeights.shrink_to_fit();
        mpTeam.reset();
    }
    rFirst = static_cast<int>(nFirst);
    rSecond = static_cast<int>(nSecond);
    return fHeight;
}
} // namespace DendroGram
