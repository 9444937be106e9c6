// Ward's method and single linkage against the earlier pair-list
// calculators (kept here as references): every join's two cluster numbers
// and the bits of its height, on data with ties (repeated rows, integer
// values, equal distances), with missing values and on random data, for
// 1, 2 and 8 threads; the stop requests and progress texts of both.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ClusterTestUtil.h"
#include "nc/mat/cluster/DendroGramBuilder.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/util/ncprogr.h"

namespace kr_test_DendroGramLinkageTest
{
using namespace DendroGram;
using NCMissing::kMis;

namespace
{
// ---- the references: the sorted pair-list calculators ---------------------------------------

// Single linkage from the whole pair list sorted by descending distance, ties
// by descending rows: the end holds the next join.
class ReferenceSingle : public ClusterDistanceCalculator
{
public:
    void Init(const NCDataMatrix<float>& rData, NCProgress* pProgress) override
    {
        mClusterOf.resize(static_cast<std::size_t>(rData.SizeRows()));
        for (int i = 0; i < rData.SizeRows(); ++i)
            mClusterOf[i] = i;
        InitDistances(rData, pProgress, mDistances, SingleLinkageSum, SqrtFunc);
    }
    float FindNearestAndMerge(int& rFirst, int& rSecond) override
    {
        while (true) {
            if (mDistances.empty())
                throw NCInternalError("ReferenceSingle");
            const DistanceAndIndex d = mDistances.back();
            mDistances.pop_back();
            const int c1 = mClusterOf[d.miFirst - 1];
            const int c2 = mClusterOf[d.miSecond - 1];
            if (c1 == c2)
                continue;
            rFirst = std::min(c1, c2);
            rSecond = std::max(c1, c2);
            for (int& c : mClusterOf) {
                if (c == rSecond)
                    c = rFirst;
                else if (c > rSecond)
                    --c;
            }
            return d.mfDistance;
        }
    }
    std::string GetId() override { return "ReferenceSingle"; }

protected:
    std::vector<DistanceAndIndex> mDistances;
    std::vector<int> mClusterOf;
};

// Single linkage from Prim's tree grown as the calculator grew it before
// the rows outside were kept side by side: a scan of the outside rows in
// their swapped order, each pair to the tree compared as a whole record.
// With NaN values (no total order) the tree depends on that scan.
class ReferenceScanTree : public ReferenceSingle
{
public:
    void Init(const NCDataMatrix<float>& rData, NCProgress* pProgress) override
    {
        const int N = rData.SizeRows();
        mClusterOf.resize(static_cast<std::size_t>(N));
        for (int i = 0; i < N; ++i)
            mClusterOf[i] = i;
        mDistances.clear();
        std::vector<float> values;
        InitPairValues(rData, pProgress, values, SingleLinkageSum, SqrtFunc);
        if (N < 2)
            return;
        const auto before = [](const DistanceAndIndex& a, const DistanceAndIndex& b) { return ComesBefore(b, a); };
        std::vector<int> outside(static_cast<std::size_t>(N - 1));
        std::vector<DistanceAndIndex> best(static_cast<std::size_t>(N));
        for (int u = 1; u < N; ++u)
            outside[u - 1] = u;
        int iNew = 0;
        for (int iStep = 0; iStep < N - 1; ++iStep) {
            std::size_t nChosen = 0;
            for (std::size_t p = 0; p < outside.size(); ++p) {
                const int u = outside[p];
                const int a = std::min(u, iNew);
                const int b = std::max(u, iNew);
                const DistanceAndIndex e{values[static_cast<std::size_t>(PairPosition(a, b, N))], a + 1, b + 1};
                DistanceAndIndex& rBest = best[u];
                if (iStep == 0 || before(e, rBest))
                    rBest = e;
                if (p > 0 && before(rBest, best[outside[nChosen]]))
                    nChosen = p;
            }
            mDistances.push_back(best[outside[nChosen]]);
            iNew = outside[nChosen];
            outside[nChosen] = outside.back();
            outside.pop_back();
        }
        std::sort(mDistances.begin(), mDistances.end(), ComesBefore);
    }
    std::string GetId() override { return "ReferenceScanTree"; }
};

// Ward's method from the sorted pair list: a stale entry (negative) holds a
// lower bound of its cost and is recomputed when it reaches the end; after
// every join the whole list is passed over to drop and renumber entries.
class ReferenceWard : public ClusterDistanceCalculator
{
public:
    explicit ReferenceWard(int iMode) : miMode(iMode) {}

    void Init(const NCDataMatrix<float>& rData, NCProgress* pProgress) override
    {
        mData = rData;
        InitDistances(rData, pProgress, mDistances, WardSumFunc, miMode == 1 ? SqrtFunc : NullFunc);
        mClusters.Init(rData.SizeRows());
    }
    std::string GetId() override { return "ReferenceWard"; }

    float FindNearestAndMerge(int& rFirst, int& rSecond) override
    {
        if (mDistances.empty())
            throw NCInternalError("ReferenceWard");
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

private:
    static bool IsStale(const DistanceAndIndex& e) { return e.mfDistance < 0.0f; }
    static float Key(const DistanceAndIndex& e) { return IsStale(e) ? -e.mfDistance : e.mfDistance; }
    static bool KeyComesBefore(const DistanceAndIndex& a, const DistanceAndIndex& b)
    {
        const float ka = Key(a);
        const float kb = Key(b);
        if (ka != kb)
            return ka > kb;
        if (a.miFirst != b.miFirst)
            return a.miFirst > b.miFirst;
        return a.miSecond > b.miSecond;
    }
    static void MarkStale(DistanceAndIndex& e, float fKey) { e.mfDistance = fKey > 0.0f ? -fKey : -FLT_MIN; }

    void CalcColumnSS(int iColumn, std::vector<int>& rRows, long double& rSum, long double& rSumOfSquares, int& rCount)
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

    float GetErrorSS(std::vector<int>& a, std::vector<int>& b)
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
        return static_cast<float>(std::max(result, 0.0L));
    }

    void UpdateDistance(DistanceAndIndex& rEntry)
    {
        const float fCost = GetErrorSS(mClusters[rEntry.miFirst - 1], mClusters[rEntry.miSecond - 1]);
        rEntry.mfDistance = miMode == 1 ? std::sqrt(fCost) : fCost;
    }

    void RefreshTail()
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
        auto from = std::upper_bound(first, mid, *mid, KeyComesBefore);
        std::inplace_merge(from, mid, mDistances.end(), KeyComesBefore);
    }

    void UpdateAfterJoin(int i, int j)
    {
        const int iClusters = static_cast<int>(mClusters.size()) + 1;
        std::vector<std::int64_t> posI(static_cast<std::size_t>(iClusters) + 1, -1);
        std::vector<std::int64_t> posJ(static_cast<std::size_t>(iClusters) + 1, -1);
        std::vector<float> keyI(static_cast<std::size_t>(iClusters) + 1, 0.0f);
        std::vector<float> keyJ(static_cast<std::size_t>(iClusters) + 1, 0.0f);
        for (std::size_t p = 0; p < mDistances.size(); ++p) {
            const DistanceAndIndex& e = mDistances[p];
            if (e.miFirst == i || e.miSecond == i) {
                const int k = e.miFirst == i ? e.miSecond : e.miFirst;
                posI[k] = static_cast<std::int64_t>(p);
                keyI[k] = Key(e);
            } else if (e.miFirst == j || e.miSecond == j) {
                const int k = e.miFirst == j ? e.miSecond : e.miFirst;
                posJ[k] = static_cast<std::int64_t>(p);
                keyJ[k] = Key(e);
            }
        }
        std::size_t nOut = 0;
        for (std::size_t p = 0; p < mDistances.size(); ++p) {
            DistanceAndIndex e = mDistances[p];
            const bool bI = e.miFirst == i || e.miSecond == i;
            const bool bJ = e.miFirst == j || e.miSecond == j;
            if (bI || bJ) {
                const int k =
                    bI ? (e.miFirst == i ? e.miSecond : e.miFirst) : (e.miFirst == j ? e.miSecond : e.miFirst);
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
            mDistances[nOut++] = e;
        }
        mDistances.resize(nOut);
    }

    int miMode;
    NCDataMatrix<float> mData;
    std::vector<DistanceAndIndex> mDistances;
    WardDistanceCalculator::ClusterVector mClusters;
};

// Ward's method by its definition: every join the lowest height over all
// pairs of current clusters, ties to the lowest first and then the lowest
// second cluster number; a pair of single rows has its pair value, any
// other pair GetErrorSS of its rows.
class DefinitionWard : public ClusterDistanceCalculator
{
public:
    explicit DefinitionWard(int iMode) : mCost(iMode), miMode(iMode) {}
    void Init(const NCDataMatrix<float>& rData, NCProgress*) override
    {
        mData = rData;
        mCost.mData = rData;
        mClusters.Init(rData.SizeRows());
    }
    std::string GetId() override { return "DefinitionWard"; }
    float FindNearestAndMerge(int& rFirst, int& rSecond) override
    {
        const int m = static_cast<int>(mClusters.size());
        float fBest = 0.0f;
        int a = -1, b = -1;
        for (int x = 0; x < m; ++x) {
            for (int y = x + 1; y < m; ++y) {
                float h = 0.0f;
                if (mClusters[x].size() == 1 && mClusters[y].size() == 1) {
                    h = PairValue(mData, mClusters[x][0], mClusters[y][0], WardSumFunc,
                                  miMode == 1 ? SqrtFunc : NullFunc);
                } else {
                    const float fCost = mCost.GetErrorSS(mClusters[x], mClusters[y]);
                    h = miMode == 1 ? std::sqrt(fCost) : fCost;
                }
                if (a < 0 || h < fBest) {
                    fBest = h;
                    a = x;
                    b = y;
                }
            }
        }
        mClusters.Merge(a, b);
        rFirst = a;
        rSecond = b;
        return fBest;
    }

private:
    WardDistanceCalculator mCost;
    int miMode;
    NCDataMatrix<float> mData;
    WardDistanceCalculator::ClusterVector mClusters;
};

// ---- helpers -------------------------------------------------------------------------------------

using ClusterTest::Join;
using ClusterTest::Joins;
using ClusterTest::Threads;

struct Case
{
    std::string mstrName;
    NCDataMatrix<float> mData;
    bool mbMissing = false;
    // The definition is the reference (as with missing values).
    bool mbDefinition = false;
};

NCDataMatrix<float> Matrix(int n, int k, const std::function<float(int, int)>& f)
{
    NCDataMatrix<float> X(n, k, 0.0f);
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= k; ++j)
            X(i, j, f(i, j));
    return X;
}

// The data sets of the comparison: ties of every kind, missing values and
// plain random values.
std::vector<Case> Cases()
{
    std::vector<Case> cases;
    std::mt19937 gen(20261228);
    std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
    std::uniform_int_distribution<int> digit(0, 3);
    cases.push_back({"random 300 x 6", Matrix(300, 6, [&](int, int) { return uniform(gen); })});
    // Small integers in few columns: many equal costs at every level.
    cases.push_back({"integers 200 x 3", Matrix(200, 3, [&](int, int) { return static_cast<float>(digit(gen)); })});
    cases.push_back({"binary 120 x 4", Matrix(120, 4, [&](int, int) { return static_cast<float>(digit(gen) % 2); })});
    // Every row three times over, in shuffled order: costs of 0.
    {
        std::vector<std::vector<float>> base(40, std::vector<float>(5));
        for (auto& r : base)
            for (auto& v : r)
                v = std::round(uniform(gen) * 4.0f);
        std::vector<int> order(120);
        for (int i = 0; i < 120; ++i)
            order[i] = i % 40;
        std::shuffle(order.begin(), order.end(), gen);
        cases.push_back(
            {"repeated rows 120 x 5", Matrix(120, 5, [&](int i, int j) { return base[order[i - 1]][j - 1]; })});
    }
    // A regular grid: equal distances between neighbours everywhere.
    cases.push_back({"grid 12 x 12", Matrix(144, 2, [](int i, int j) {
                         return static_cast<float>(j == 1 ? (i - 1) % 12 : (i - 1) / 12);
                     })});
    cases.push_back({"one value 30 x 3", Matrix(30, 3, [](int, int) { return 2.0f; })});
    // Missing values: about 10 % of the values, at most one per row of 6.
    {
        auto X = Matrix(250, 6, [&](int, int) { return std::round(uniform(gen) * 6.0f); });
        for (int i = 1; i <= 250; ++i)
            if (uniform(gen) < 0.6f)
                X(i, 1 + static_cast<int>(uniform(gen) * 5.999f), kMis);
        cases.push_back({"integers with missing values 250 x 6", X, true});
    }
    {
        auto X = Matrix(200, 8, [&](int, int) { return uniform(gen) * 10.0f - 5.0f; });
        for (int i = 1; i <= 200; ++i)
            for (int j = 1; j <= 8; ++j)
                if (uniform(gen) < 0.08f)
                    X(i, j, kMis);
        cases.push_back({"random with missing values 200 x 8", X, true});
    }
    cases.push_back({"two rows", Matrix(2, 3, [](int i, int j) { return static_cast<float>(i * j); })});
    // Magnitudes from 2^-40 to 2^20 in one column: sums of a few rows that
    // need more than a double's 53 bits (a long double holds them).
    {
        std::uniform_int_distribution<int> exponent(-40, 20);
        auto X = Matrix(90, 4, [&](int, int) { return std::ldexp(1.0f + uniform(gen), exponent(gen)); });
        cases.push_back({"magnitudes 2^-40 to 2^20, 90 x 4", X, false, true});
    }
    return cases;
}

// Stops at the n-th stop test and keeps the texts it was shown.
class StopAfter : public NCProgressImpl
{
public:
    bool IsBreakPressed() override { return ++sn > snStopAt; }
    void SetText(const std::string& s) override { sTexts.push_back(s); }
    void SetRange(float, float) override {}
    bool SetValue(float) override { return true; }
    bool NextSpin() override { return true; }
    void SpinDone() override {}
    void Hide() override {}
    void Show() override {}
    bool PushSubRange(float, float, const std::string&) override { return true; }
    bool PopSubRange() override { return true; }

    static NCProgressFactory::ProgressPtr Make(const std::string&, float, float, bool, bool, bool, const std::string&)
    {
        return std::make_unique<StopAfter>();
    }
    static inline int sn = 0;
    static inline int snStopAt = 0;
    static inline std::vector<std::string> sTexts;
};

// Installs StopAfter for one test.
struct StopFactory
{
    NCProgressFactory::FactoryFunction mOld;
    explicit StopFactory(int iStopAt) : mOld(NCProgressFactory::SetFactory(&StopAfter::Make))
    {
        StopAfter::sn = 0;
        StopAfter::snStopAt = iStopAt;
        StopAfter::sTexts.clear();
    }
    ~StopFactory() { NCProgressFactory::SetFactory(mOld); }
};

bool Shown(const std::string& strStart)
{
    return std::any_of(StopAfter::sTexts.begin(), StopAfter::sTexts.end(),
                       [&](const std::string& s) { return s.rfind(strStart, 0) == 0; });
}
} // namespace

// ---- the comparisons ----------------------------------------------------------------------------

// Without missing values the pair list's lower bounds hold and it joins by
// the definition; with missing values the scaling can make a union cheaper
// than both of its parts' pairs, and the pair list then passed over a
// cheaper (or equally cheap, lower-numbered) pair: there the definition is
// the reference, on fewer rows.
TEST(DendroGramLinkage, WardJoinsAndHeightsBitForBitLikeThePairListOnAnyThreadCount)
{
    for (const Case& c : Cases()) {
        NCDataMatrix<float> X = c.mData;
        if (c.mbMissing)
            X = X.GetRowSubMatrix(1, 90);
        for (int iMode : {0, 1}) {
            std::vector<Join> expected;
            {
                Threads one(1);
                std::unique_ptr<ClusterDistanceCalculator> pReference;
                if (c.mbMissing || c.mbDefinition)
                    pReference = std::make_unique<DefinitionWard>(iMode);
                else
                    pReference = std::make_unique<ReferenceWard>(iMode);
                expected = Joins(X, *pReference);
            }
            for (int P : {1, 2, 8}) {
                Threads threads(P);
                WardDistanceCalculator ward(iMode);
                const auto joins = Joins(X, ward);
                ASSERT_EQ(joins.size(), expected.size());
                for (std::size_t k = 0; k < joins.size(); ++k)
                    ASSERT_EQ(joins[k], expected[k])
                        << c.mstrName << ", mode " << iMode << ", " << P << " threads, join " << k << ": ("
                        << joins[k].miFirst << ", " << joins[k].miSecond << ") instead of (" << expected[k].miFirst
                        << ", " << expected[k].miSecond << ")";
                EXPECT_TRUE(ward.mHeights.empty()) << c.mstrName;
            }
        }
    }
}

// Wide data: the first joins compute the new heights on helper threads.
// 400 columns give pieces of the fewest rows, as wider data do, and a team
// for the joins while 41 or more other clusters remain (the team works
// from 16,384 column steps, the other clusters times the columns); the
// time goes as the columns.
TEST(DendroGramLinkage, WardJoinsOnWideDataBitForBitOnATeamOfThreads)
{
    std::mt19937 gen(85);
    std::uniform_int_distribution<int> digit(0, 3);
    const auto X = Matrix(200, 400, [&](int, int) { return static_cast<float>(digit(gen)); });
    ASSERT_GE(static_cast<long>(X.SizeRows()) * X.SizeColumns(), 4L * 16384);
    std::vector<Join> expected;
    {
        Threads one(1);
        ReferenceWard reference(1);
        expected = Joins(X, reference);
    }
    for (int P : {1, 8}) {
        Threads threads(P);
        WardDistanceCalculator ward(1);
        EXPECT_EQ(Joins(X, ward), expected) << P << " threads";
    }
}

TEST(DendroGramLinkage, SingleLinkageJoinsAndHeightsBitForBitLikeThePairListOnAnyThreadCount)
{
    for (const Case& c : Cases()) {
        std::vector<Join> expected;
        {
            Threads one(1);
            ReferenceSingle reference;
            expected = Joins(c.mData, reference);
        }
        for (int P : {1, 2, 8}) {
            Threads threads(P);
            SingleLinkageDistanceCalculator single;
            const auto joins = Joins(c.mData, single);
            ASSERT_EQ(joins.size(), expected.size());
            for (std::size_t k = 0; k < joins.size(); ++k)
                ASSERT_EQ(joins[k], expected[k]) << c.mstrName << ", " << P << " threads, join " << k;
            EXPECT_FALSE(single.UsesDisk());
        }
    }
}

// Values where the pair order is not total (NaN) or that test the ends of
// the order (infinite values, values of 0 of both signs), beside the cases
// above: the tree of every road (pairs copied to rows, or read down the
// columns where the copy does not fit in the memory limit) against the tree
// grown in the old scan order, on 1, 2 and 8 threads (the copy is cut among
// the threads).
TEST(DendroGramLinkage, SingleLinkageTreeOfEveryRoadLikeTheScanOrderTreeOnAnyThreadCount)
{
    std::vector<Case> cases = Cases();
    std::mt19937 gen(20261230);
    std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
    std::uniform_int_distribution<int> digit(0, 3);
    const float fNaN = std::numeric_limits<float>::quiet_NaN();
    const float fInf = std::numeric_limits<float>::infinity();
    {
        auto X = Matrix(150, 4, [&](int, int) { return static_cast<float>(digit(gen)); });
        for (int i = 1; i <= 150; ++i)
            if (uniform(gen) < 0.1f)
                X(i, 1 + static_cast<int>(uniform(gen) * 3.999f), fNaN);
        cases.push_back({"integers with NaN values 150 x 4", X});
    }
    {
        auto X = Matrix(100, 3, [&](int, int) { return uniform(gen); });
        for (int i : {1, 17, 18, 60, 100})
            for (int j = 1; j <= 3; ++j)
                X(i, j, fNaN);
        cases.push_back({"rows of NaN among random rows 100 x 3", X});
    }
    {
        auto X = Matrix(120, 3, [&](int, int) { return static_cast<float>(digit(gen)); });
        for (int i = 1; i <= 120; ++i)
            if (uniform(gen) < 0.15f)
                X(i, 2, kMis);
        for (int i : {5, 50, 95})
            X(i, 1, fNaN);
        cases.push_back({"NaN and missing values 120 x 3", X});
    }
    // Infinite distances (values near the float limit) beside finite ones,
    // many of them equal; and infinite values, whose differences are NaN.
    cases.push_back({"infinite distances 80 x 2", Matrix(80, 2, [&](int i, int) {
                         const int d = digit(gen);
                         return i % 3 == 0 ? 3.0e38f * static_cast<float>(d % 2) : static_cast<float>(d);
                     })});
    cases.push_back({"infinite values 60 x 2", Matrix(60, 2, [&](int i, int) {
                         const int d = digit(gen);
                         return i % 4 == 0 && d < 2 ? fInf : static_cast<float>(d);
                     })});
    cases.push_back(
        {"values of 0 of both signs 60 x 3", Matrix(60, 3, [&](int, int) { return digit(gen) < 2 ? -0.0f : 0.0f; })});
    // Enough rows for a copy cut into several blocks of rows on each thread.
    cases.push_back({"integers 700 x 2", Matrix(700, 2, [&](int, int) { return static_cast<float>(digit(gen)); })});
    for (const Case& c : cases) {
        std::vector<Join> expected;
        {
            Threads one(1);
            ReferenceScanTree reference;
            expected = Joins(c.mData, reference);
        }
        const std::uint64_t T =
            static_cast<std::uint64_t>(c.mData.SizeRows()) * static_cast<std::uint64_t>(c.mData.SizeRows() - 1) / 2;
        // No limit: the copy; room for one set of values: down the columns.
        for (std::uint64_t nLimit : {std::uint64_t{0}, 4 * T + 4}) {
            for (int P : {1, 2, 8}) {
                Threads threads(P);
                SingleLinkageDistanceCalculator single;
                single.SetMemoryLimit(nLimit);
                const auto joins = Joins(c.mData, single);
                ASSERT_EQ(joins.size(), expected.size()) << c.mstrName;
                for (std::size_t k = 0; k < joins.size(); ++k)
                    ASSERT_EQ(joins[k], expected[k])
                        << c.mstrName << ", limit " << nLimit << ", " << P << " threads, join " << k;
                EXPECT_FALSE(single.UsesDisk()) << c.mstrName;
            }
        }
    }
}

// The pairs copied by their later row: every value once, bit for bit, for
// thread counts that cut the rows unevenly.
TEST(DendroGramLinkage, PairsCopiedByLaterRowOnAnyThreadCount)
{
    for (int N : {2, 3, 33, 97, 301}) {
        const std::int64_t T = static_cast<std::int64_t>(N) * (N - 1) / 2;
        std::vector<float> values(static_cast<std::size_t>(T));
        for (std::int64_t p = 0; p < T; ++p)
            values[static_cast<std::size_t>(p)] = static_cast<float>(p) + 0.5f;
        for (int P : {1, 2, 3, 8}) {
            Threads threads(P);
            std::vector<float> lower(static_cast<std::size_t>(T), -1.0f);
            CopyPairsByLaterRow(values, N, lower.data());
            for (int l = 1; l < N; ++l)
                for (int k = 0; k < l; ++k)
                    ASSERT_EQ(lower[static_cast<std::size_t>(l * (l - 1) / 2 + k)],
                              values[static_cast<std::size_t>(PairPosition(k, l, N))])
                        << N << " rows, " << P << " threads, pair (" << k << ", " << l << ")";
        }
    }
}

// The cluster numbers against the pass over every row that kept them
// before: after every join of random pairs of rows, the number of each row.
TEST(DendroGramLinkage, ClusterNumbersLikeThePassOverEveryRow)
{
    std::mt19937 gen(1230);
    for (int N : {1, 2, 3, 17, 64, 200}) {
        ClusterNumbers numbers;
        numbers.Init(N);
        std::vector<int> clusterOf(static_cast<std::size_t>(N));
        for (int i = 0; i < N; ++i)
            clusterOf[i] = i;
        std::uniform_int_distribution<int> row(0, N - 1);
        for (int iJoins = 0; iJoins < N - 1;) {
            const int r = row(gen);
            const int s = row(gen);
            const int c1 = clusterOf[r];
            const int c2 = clusterOf[s];
            ASSERT_EQ(numbers.Same(r, s), c1 == c2) << N << " rows, rows " << r << ", " << s;
            if (c1 == c2)
                continue;
            const int a = std::min(c1, c2);
            const int b = std::max(c1, c2);
            for (int& c : clusterOf) {
                if (c == b)
                    c = a;
                else if (c > b)
                    --c;
            }
            numbers.Join(r, s);
            ++iJoins;
            for (int u = 0; u < N; ++u)
                ASSERT_EQ(numbers.Of(u), clusterOf[u]) << N << " rows, after join " << iJoins << ", row " << u;
        }
    }
}

TEST(DendroGramLinkage, TreesBitForBitLikeThePairList)
{
    const auto cases = Cases();
    for (const Case& c : {cases[1], cases[3], cases[6]}) {
        ReferenceWard referenceWard(1);
        WardDistanceCalculator ward(1);
        ClusterTest::Tree expectedWard(GetDendroGram(c.mData, referenceWard, nullptr, nullptr));
        ClusterTest::Tree ourWard(GetDendroGram(c.mData, ward, nullptr, nullptr));
        EXPECT_EQ(ClusterTest::StreamBytes(*ourWard), ClusterTest::StreamBytes(*expectedWard)) << c.mstrName;
        ReferenceSingle referenceSingle;
        SingleLinkageDistanceCalculator single;
        ClusterTest::Tree expectedSingle(GetDendroGram(c.mData, referenceSingle, nullptr, nullptr));
        ClusterTest::Tree ourSingle(GetDendroGram(c.mData, single, nullptr, nullptr));
        EXPECT_EQ(ClusterTest::StreamBytes(*ourSingle), ClusterTest::StreamBytes(*expectedSingle)) << c.mstrName;
    }
}

// The cost from kept column sums is GetErrorSS's of the rows, bit for bit.
TEST(DendroGramLinkage, ColumnSumsGiveGetErrorSSBits)
{
    const auto cases = Cases();
    for (const Case& c : {cases[0], cases[6], cases[7]}) {
        WardDistanceCalculator ward(0);
        ward.mData = c.mData;
        std::vector<int> a{1, 4, 9, 30, 31, 77};
        std::vector<int> b{2, 3, 5, 8, 13, 21, 34, 55};
        std::vector<int> d{100};
        WardDistanceCalculator::ColumnSums sa, sb, sd;
        ward.CalcColumnSums(a, sa);
        ward.CalcColumnSums(b, sb);
        ward.CalcColumnSums(d, sd);
        EXPECT_EQ(WardDistanceCalculator::GetErrorSS(sa, sb), ward.GetErrorSS(a, b)) << c.mstrName;
        EXPECT_EQ(WardDistanceCalculator::GetErrorSS(sd, sa), ward.GetErrorSS(d, a)) << c.mstrName;
    }
}

// The pair values four at a time are PairValue's, bit for bit, for both
// terms, with missing values and for any count of later rows.
TEST(DendroGramLinkage, RowPairValuesArePairValueBits)
{
    const auto cases = Cases();
    for (const Case& c : {cases[0], cases[6], cases[7], cases[8]}) {
        const int N = c.mData.SizeRows();
        for (TermFunction fTerm : {&SingleLinkageSum, &WardSumFunc}) {
            for (int k = 1; k < N; k += 7) {
                std::vector<float> row(static_cast<std::size_t>(N - k));
                RowPairValues(c.mData, k, k + 1, N - k, fTerm, SqrtFunc, row.data());
                for (int l = k + 1; l <= N; ++l) {
                    const float expected = PairValue(c.mData, k, l, fTerm, SqrtFunc);
                    ASSERT_EQ(std::memcmp(&row[l - k - 1], &expected, sizeof expected), 0)
                        << c.mstrName << " pair " << k << ", " << l;
                }
            }
        }
    }
}

// ---- stop requests and progress -----------------------------------------------------------------

TEST(DendroGramLinkage, StopWhileTheDistancesAreComputed)
{
    const auto X = Cases()[0].mData; // 300 rows
    {
        StopFactory stop(0);
        NCProgress progress("", 0, 1, false, false, false, "");
        WardDistanceCalculator ward(0);
        EXPECT_THROW(GetDendroGram(X, ward, &progress, nullptr), CancelException);
        EXPECT_TRUE(Shown("Calculating 44850 distances"));
        EXPECT_FALSE(Shown("Merging clusters"));
    }
    {
        StopFactory stop(0);
        NCProgress progress("", 0, 1, false, false, false, "");
        SingleLinkageDistanceCalculator single;
        EXPECT_THROW(GetDendroGram(X, single, &progress, nullptr), CancelException);
        EXPECT_TRUE(Shown("Calculating 44850 distances"));
        EXPECT_FALSE(Shown("Merging clusters"));
    }
    // Without a stop request both run through and report the joins.
    for (int iWard : {0, 1}) {
        StopFactory stop(1 << 30);
        NCProgress progress("", 0, 1, false, false, false, "");
        WardDistanceCalculator ward(0);
        SingleLinkageDistanceCalculator single;
        ClusterDistanceCalculator& calc = iWard ? static_cast<ClusterDistanceCalculator&>(ward) : single;
        ClusterTest::Tree tree(GetDendroGram(X, calc, &progress, nullptr));
        EXPECT_TRUE(tree);
        EXPECT_TRUE(Shown("Merging clusters"));
    }
}
} // namespace kr_test_DendroGramLinkageTest
