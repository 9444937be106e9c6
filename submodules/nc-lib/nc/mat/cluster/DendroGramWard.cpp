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
// in that order, the same for any number of threads.
//
// Most new heights are never the lowest of anything: where no value is
// missing a join first stores a lower bound formed in doubles, and the
// height itself (in extended precision, a quotient a column) is computed
// only where that bound comes before the height it is compared with. The
// comparisons that decide give the same results as on the heights, so the
// joins and their heights are the same bits.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <utility>

#include <immintrin.h>

#include <boost/format.hpp>

#include "nc/mat/cluster/DendroGramBuilder.h"
#include "nc/mat/kernels/ExactSum.h"
#include "nc/mat/kernels/HelperTeam.h"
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
    mSums.clear();
    mCount.clear();
    mSlotSums.clear();
    if (miDistanceMode != 0 && miDistanceMode != 1)
        throw NCError(ExceptionMessage("Unknown distance mode {1} of Ward's method.") % miDistanceMode,
                      NCError::Level2);
    const auto K = static_cast<std::size_t>(std::max(rData.SizeColumns(), 0));
    miThreads = NCMultiThreading::ThreadingControl::GetNumberOfThreads();
    mbAvx2 = NCExactSum::ActivePath() != NCExactSum::Path::Baseline;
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
    mSums.assign(K * static_cast<std::size_t>(miRows), 0.0);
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

// The dot product of the column sums of two clusters (K doubles each) in
// doubles. SSE2, part of every x86-64 processor.
double SumsDot(const double* sX, const double* sY, std::size_t K)
{
    __m128d acc0 = _mm_setzero_pd(), acc1 = _mm_setzero_pd();
    std::size_t c = 0;
    for (; c + 4 <= K; c += 4) {
        acc0 = _mm_add_pd(acc0, _mm_mul_pd(_mm_loadu_pd(sX + c), _mm_loadu_pd(sY + c)));
        acc1 = _mm_add_pd(acc1, _mm_mul_pd(_mm_loadu_pd(sX + c + 2), _mm_loadu_pd(sY + c + 2)));
    }
    const __m128d acc = _mm_add_pd(acc0, acc1);
    double d = _mm_cvtsd_f64(acc) + _mm_cvtsd_f64(_mm_unpackhi_pd(acc, acc));
    for (; c < K; ++c)
        d += sX[c] * sY[c];
    return d;
}

// The products of columns m to m + 3 of SumsDot.
[[gnu::target("avx2")]] inline __m256d Product4(const double* sX, const double* sY, std::size_t m)
{
    return _mm256_mul_pd(_mm256_loadu_pd(sX + m), _mm256_loadu_pd(sY + m));
}

// SumsDot four columns a vector in four chains (the sums in another order:
// the bound below holds for any).
[[gnu::target("avx2")]] double SumsDotAvx2(const double* sX, const double* sY, std::size_t K)
{
    __m256d acc0 = _mm256_setzero_pd(), acc1 = _mm256_setzero_pd();
    __m256d acc2 = _mm256_setzero_pd(), acc3 = _mm256_setzero_pd();
    std::size_t c = 0;
    for (; c + 16 <= K; c += 16) {
        acc0 = _mm256_add_pd(acc0, Product4(sX, sY, c));
        acc1 = _mm256_add_pd(acc1, Product4(sX, sY, c + 4));
        acc2 = _mm256_add_pd(acc2, Product4(sX, sY, c + 8));
        acc3 = _mm256_add_pd(acc3, Product4(sX, sY, c + 12));
    }
    for (; c + 4 <= K; c += 4)
        acc0 = _mm256_add_pd(acc0, Product4(sX, sY, c));
    const __m256d acc = _mm256_add_pd(_mm256_add_pd(acc0, acc1), _mm256_add_pd(acc2, acc3));
    const __m128d half = _mm_add_pd(_mm256_castpd256_pd128(acc), _mm256_extractf128_pd(acc, 1));
    double d = _mm_cvtsd_f64(half) + _mm_cvtsd_f64(_mm_unpackhi_pd(half, half));
    for (; c < K; ++c)
        d += sX[c] * sY[c];
    return d;
}

// A lower bound of the cost of joining two clusters x and y with no value
// missing: the formula of UnionSS<., ., true> and HeightFrom,
//   sum over c of (qX + qY) - (sX + sY)^2 / n, less the two totals,
// in doubles from the doubles of the kept sums (what they leave unread),
// rearranged as (QX + QY - TX - TY) - (SX + SY + 2 D) / n with the sums of
// squares Q and the squared column sums S of each cluster over all its
// columns and D the dot product of the two clusters' column sums. That
// (its sums in any order) and the extended computation are both within
// (K + 20) 2^-53 M of the real value of the formula, M = QX + QY +
// 2 (SX + SY) / n + |TX| + |TY| (at least the magnitudes of all the terms
// of either, as |2 D| <= SX + SY; the remainders not read move a term by
// less than 2^-52 M, as |s| <= sqrt(n q) in each cluster), the extended one
// far closer; so the cost less (2 K + 32) 2^-52 M (and a margin for gradual
// underflow) is at most the long double result. False when it is not
// finite (the extended result may then be too, and must be computed where
// it raises its error).
bool CostLowerBound(double dSquaresX, double dSquaresY, double dSumSquaresX, double dSumSquaresY, double dDot,
                    double dInv, long double totalX, long double totalY, std::size_t K, double& rLow)
{
    const auto tX = static_cast<double>(totalX);
    const auto tY = static_cast<double>(totalY);
    const double dCost = (dSquaresX + dSquaresY - tX - tY) - (dSumSquaresX + dSumSquaresY + 2.0 * dDot) * dInv;
    const double dMagnitude =
        dSquaresX + dSquaresY + 2.0 * (dSumSquaresX + dSumSquaresY) * dInv + std::fabs(tX) + std::fabs(tY);
    if (!std::isfinite(dCost) || !std::isfinite(dMagnitude))
        return false;
    rLow = dCost - (static_cast<double>(2 * K + 32) * 0x1p-52 * dMagnitude + 0x1p-1000);
    return true;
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
    double* pSum = mSums.data() + K * static_cast<std::size_t>(x);
    rSlot.mdSquares = 0.0;
    rSlot.mdSumSquares = 0.0;
    for (std::size_t c = 0; c < K; ++c) {
        split(rSums.mSum[c], pHi[2 * c], pLo[2 * c]);
        split(rSums.mSumOfSquares[c], pHi[2 * c + 1], pLo[2 * c + 1]);
        pCount[c] = rSums.mCount[c];
        rSlot.mbFull = rSlot.mbFull && rSums.mCount[c] == rSums.mSize;
        pSum[c] = pHi[2 * c];
        rSlot.mdSquares += pHi[2 * c + 1];
        rSlot.mdSumSquares += pHi[2 * c] * pHi[2 * c];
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

float WardDistanceCalculator::SetHeight(int i, int k)
{
    const int x = std::min(i, k);
    const int y = std::max(i, k);
    const SlotSums& rX = mSlotSums[static_cast<std::size_t>(x)];
    const SlotSums& rY = mSlotSums[static_cast<std::size_t>(y)];
    float& rHeight = Height(x, y);
    if (rX.mbFull && rY.mbFull) {
        const auto K = static_cast<std::size_t>(std::max(mData.SizeColumns(), 0));
        const double* sX = mSums.data() + K * static_cast<std::size_t>(x);
        const double* sY = mSums.data() + K * static_cast<std::size_t>(y);
        const double dDot = mbAvx2 ? SumsDotAvx2(sX, sY, K) : SumsDot(sX, sY, K);
        double dLow = 0.0;
        if (CostLowerBound(rX.mdSquares, rY.mdSquares, rX.mdSumSquares, rY.mdSumSquares, dDot,
                           1.0 / static_cast<double>(rX.mSize + rY.mSize), rX.mTotal, rY.mTotal, K, dLow)) {
            // As HeightFrom forms the height from the cost (both steps keep
            // the order), so at most the height.
            const float fLow = dLow > 0.0 ? static_cast<float>(dLow) : 0.0f;
            return rHeight = -(miDistanceMode == 1 ? std::sqrt(fLow) : fLow);
        }
    }
    return rHeight = HeightOf(x, y);
}

bool WardDistanceCalculator::IsBound(float h)
{
    return std::signbit(h) && !std::isnan(h);
}

float WardDistanceCalculator::Resolve(int x, int y)
{
    return Height(x, y) = HeightOf(x, y);
}

void WardDistanceCalculator::FindNearest(int x)
{
    const auto p = std::lower_bound(mSlots.begin(), mSlots.end(), x);
    int iBest = -1;
    float fBest = 0.0f;
    if (p != mSlots.end() && p + 1 != mSlots.end()) {
        const float* pRow = mHeights.data() + PairPosition(x, x + 1, miRows) - (x + 1);
        for (auto q = p + 1; q != mSlots.end(); ++q) {
            float h = pRow[*q];
            // A bound at or above the best so far (a later slot) cannot win.
            if (iBest < 0 || std::fabs(h) < fBest) {
                if (IsBound(h)) {
                    h = Resolve(x, *q);
                    if (iBest >= 0 && !(h < fBest))
                        continue;
                }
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
    // Each slot's new height and what follows from it for its nearest slot,
    // while the height is at hand: for one before i whose nearest was
    // joined, a search; for one to which i is nearer, i; for one between the
    // two whose nearest was j, a search. The heights of the slots before i
    // are one a row of the triangle, each on a cache line of its own: asked
    // for some slots ahead.
    constexpr std::size_t kAhead = 8;
    int nSearch = 0;
    for (std::size_t p = nBegin; p < nEnd; ++p) {
        if (p + kAhead < nEnd && mSlots[p + kAhead] < i)
            __builtin_prefetch(&Height(mSlots[p + kAhead], i), 1);
        const int x = mSlots[p];
        if (x == i)
            continue;
        float h = SetHeight(i, x);
        if (x < i) {
            if (mNearest[x] == i || mNearest[x] == j) {
                pSearch[nSearch++] = x;
                continue;
            }
            // A bound that does not come before the nearest one cannot.
            if (IsBound(h))
                h = Lower(-h, i, mNearestHeight[x], mNearest[x]) ? Resolve(x, i) : -h;
            if (Lower(h, i, mNearestHeight[x], mNearest[x])) {
                mNearest[x] = i;
                mNearestHeight[x] = h;
            }
        } else if (x < j && mNearest[x] == j) {
            pSearch[nSearch++] = x;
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
