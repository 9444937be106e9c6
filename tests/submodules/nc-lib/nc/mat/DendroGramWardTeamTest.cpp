// Ward's method against the triangle calculator it replaced (kept here as
// the reference: one thread, the heights of every new cluster computed one
// at a time from its column sums with GetErrorSS): every join's two cluster
// numbers and the bits of its height, on data with exact ties (small
// integers, repeated rows, one value everywhere), missing values, heights
// close to the precision of their bounds and on random data large enough
// for the joins to use a team of threads, for 1, 2 and 8 threads.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ClusterTestUtil.h"
#include "nc/mat/kernels/ExactSum.h"
#include "nc/mat/cluster/DendroGramBuilder.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"

namespace kr_test_DendroGramWardTeamTest
{
using namespace DendroGram;
using ClusterTest::Join;
using ClusterTest::Joins;
using ClusterTest::Threads;
using NCMissing::kMis;

namespace
{
// The triangle calculator as it was: the pair values of the rows, each
// slot's nearest later slot (ties to the lowest), the lowest of those
// (ties to the lowest slot) joined, the new cluster's heights to all others
// from the column sums, new nearest slots where the nearest was joined or
// the new cluster is nearer.
class TriangleWard : public ClusterDistanceCalculator
{
public:
    explicit TriangleWard(int iMode) : mCost(iMode), miMode(iMode) {}

    void Init(const NCDataMatrix<float>& rData, NCProgress* pProgress) override
    {
        mCost.mData = rData;
        InitPairValues(rData, pProgress, mHeights, WardSumFunc, miMode == 1 ? SqrtFunc : NullFunc);
        miRows = rData.SizeRows();
        mClusters.Init(miRows);
        mSlots.resize(static_cast<std::size_t>(miRows));
        mSums.assign(static_cast<std::size_t>(miRows), {});
        for (int x = 0; x < miRows; ++x) {
            mSlots[x] = x;
            std::vector<int> row{x + 1};
            mCost.CalcColumnSums(row, mSums[x]);
        }
        mNearest.assign(static_cast<std::size_t>(miRows), -1);
        mNearestHeight.assign(static_cast<std::size_t>(miRows), 0.0f);
        for (int x = 0; x < miRows; ++x)
            FindNearest(x);
    }
    std::string GetId() override { return "TriangleWard"; }

    float FindNearestAndMerge(int& rFirst, int& rSecond) override
    {
        std::size_t nFirst = mSlots.size();
        float fHeight = 0.0f;
        for (std::size_t p = 0; p < mSlots.size(); ++p) {
            const int x = mSlots[p];
            if (mNearest[x] < 0)
                continue;
            if (nFirst == mSlots.size() || mNearestHeight[x] < fHeight) {
                nFirst = p;
                fHeight = mNearestHeight[x];
            }
        }
        const int i = mSlots[nFirst];
        const int j = mNearest[i];
        const auto nSecond =
            static_cast<std::size_t>(std::lower_bound(mSlots.begin(), mSlots.end(), j) - mSlots.begin());
        std::vector<int>* pRows = mClusters.Merge(static_cast<int>(nFirst), static_cast<int>(nSecond));
        mSlots.erase(mSlots.begin() + static_cast<std::ptrdiff_t>(nSecond));
        mCost.CalcColumnSums(*pRows, mSums[i]);
        for (const int k : mSlots) {
            if (k == i)
                continue;
            const int x = std::min(i, k);
            const int y = std::max(i, k);
            const float fCost = WardDistanceCalculator::GetErrorSS(mSums[x], mSums[y]);
            Height(x, y) = miMode == 1 ? std::sqrt(fCost) : fCost;
        }
        std::vector<int> search{i};
        for (const int x : mSlots) {
            if (x < i) {
                if (mNearest[x] == i || mNearest[x] == j)
                    search.push_back(x);
                else if (Height(x, i) < mNearestHeight[x] || (Height(x, i) == mNearestHeight[x] && i < mNearest[x])) {
                    mNearest[x] = i;
                    mNearestHeight[x] = Height(x, i);
                }
            } else if (x > i && x < j && mNearest[x] == j) {
                search.push_back(x);
            }
        }
        mNearest[j] = -1;
        for (const int x : search)
            FindNearest(x);
        rFirst = static_cast<int>(nFirst);
        rSecond = static_cast<int>(nSecond);
        return fHeight;
    }

private:
    float& Height(int x, int y) { return mHeights[static_cast<std::size_t>(PairPosition(x, y, miRows))]; }

    void FindNearest(int x)
    {
        int iBest = -1;
        float fBest = 0.0f;
        for (const int y : mSlots) {
            if (y > x && (iBest < 0 || Height(x, y) < fBest)) {
                iBest = y;
                fBest = Height(x, y);
            }
        }
        mNearest[x] = iBest;
        mNearestHeight[x] = fBest;
    }

    WardDistanceCalculator mCost;
    int miMode;
    int miRows = 0;
    std::vector<float> mHeights;
    WardDistanceCalculator::ClusterVector mClusters;
    std::vector<int> mSlots;
    std::vector<WardDistanceCalculator::ColumnSums> mSums;
    std::vector<int> mNearest;
    std::vector<float> mNearestHeight;
};

NCDataMatrix<float> Matrix(int n, int k, const std::function<float(int, int)>& f)
{
    NCDataMatrix<float> X(n, k, 0.0f);
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= k; ++j)
            X(i, j, f(i, j));
    return X;
}

struct Case
{
    std::string mstrName;
    NCDataMatrix<float> mData;
    bool mbTeam = true; // rows times columns reach kTeamSteps
};

// The column steps (the other clusters times the columns) from which the
// pair values and a join's heights are pieces of work for a team.
constexpr long kTeamSteps = 16384;

// Sizes where the first pair values and the first joins' heights are
// pieces of work for a team and the last joins are not, each at most a few
// dozen rows above the threshold; as the reference and the calculator take time
// as the rows squared times the columns, data whose column count does not
// matter has few rows of many columns (300 x 60), the others keep theirs
// (few values in few columns, odd counts). 600 x 4, 400 x 7 and 500 x 21
// stay on the calling thread throughout.
std::vector<Case> Cases()
{
    std::mt19937 gen(30122026);
    std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
    std::uniform_int_distribution<int> digit(0, 2);
    std::vector<Case> cases;
    cases.push_back({"random 300 x 60", Matrix(300, 60, [&](int, int) { return uniform(gen); })});
    // Few values in few columns: many exactly equal heights at every level.
    cases.push_back({"integers 0 to 2, 600 x 4", Matrix(600, 4, [&](int, int) { return float(digit(gen)); }), false});
    cases.push_back({"integers 0 to 2, 440 x 40", Matrix(440, 40, [&](int, int) { return float(digit(gen)); })});
    cases.push_back({"integers 0 to 2, 1060 x 16", Matrix(1060, 16, [&](int, int) { return float(digit(gen)); })});
    // 75 rows each four times over, shuffled: heights of 0 and equal
    // heights between the copies of two rows.
    {
        std::vector<std::vector<float>> base(75, std::vector<float>(60));
        for (auto& r : base)
            for (auto& v : r)
                v = std::round(uniform(gen) * 3.0f) * 0.5f;
        std::vector<int> order(300);
        for (int i = 0; i < 300; ++i)
            order[i] = i % 75;
        std::shuffle(order.begin(), order.end(), gen);
        cases.push_back(
            {"repeated rows 300 x 60", Matrix(300, 60, [&](int i, int j) { return base[order[i - 1]][j - 1]; })});
    }
    cases.push_back({"one value 300 x 60", Matrix(300, 60, [](int, int) { return 1.5f; })});
    // Missing values (the scaled sums) and magnitudes that leave remainders
    // beside the doubles of the kept sums.
    {
        auto X = Matrix(440, 40, [&](int, int) { return std::round(uniform(gen) * 8.0f); });
        for (int i = 1; i <= 440; ++i)
            for (int j = 1; j <= 40; ++j)
                if (uniform(gen) < 0.05f)
                    X(i, j, kMis);
        cases.push_back({"integers with missing values 440 x 40", X});
    }
    {
        std::uniform_int_distribution<int> exponent(-40, 20);
        cases.push_back({"magnitudes 2^-40 to 2^20, 300 x 60",
                         Matrix(300, 60, [&](int, int) { return std::ldexp(1.0f + uniform(gen), exponent(gen)); })});
        // Both signs: column sums that cancel beside sums of squares that
        // do not.
        cases.push_back({"signed magnitudes 2^-40 to 2^20, 500 x 33",
                         Matrix(500, 33, [&](int, int) { return std::ldexp(uniform(gen) - 0.5f, exponent(gen)); })});
    }
    // Small differences on a large offset: the costs are a small part of
    // the sums of squares they are formed from, so the bounds of the
    // heights in doubles come within a few float steps of the heights (2^10)
    // or are of no use (2^20).
    cases.push_back(
        {"2^10 plus noise, 520 x 33", Matrix(520, 33, [&](int, int) { return 1024.0f + uniform(gen) * 0.25f; })});
    cases.push_back({"2^20 plus noise, 400 x 7",
                     Matrix(400, 7, [&](int, int) { return 1048576.0f + std::round(uniform(gen) * 4.0f) * 0.125f; }),
                     false});
    // Rows with missing values among complete ones: heights between clusters
    // with and without them.
    {
        auto X = Matrix(500, 21, [&](int, int) { return uniform(gen); });
        for (int i = 1; i <= 500; i += 7)
            X(i, 1 + i % 21, kMis);
        cases.push_back({"a missing value in every seventh row, 500 x 21", X, false});
    }
    return cases;
}
} // namespace

// The baseline path of the sums for one scope, or the widest one.
struct PathChoice
{
    explicit PathChoice(bool bBaseline)
    {
        if (bBaseline) {
            EXPECT_TRUE(NCExactSum::ForcePath(NCExactSum::Path::Baseline));
        }
    }
    ~PathChoice() { NCExactSum::ResetPath(); }
    PathChoice(const PathChoice&) = delete;
    PathChoice& operator=(const PathChoice&) = delete;
};

// On the baseline path too, where the bounds of the heights are formed one
// column a vector.
TEST(DendroGramWardTeam, JoinsAndHeightsBitForBitLikeTheTriangleOnAnyThreadCount)
{
    for (const Case& c : Cases()) {
        ASSERT_EQ(static_cast<long>(c.mData.SizeRows()) * c.mData.SizeColumns() >= kTeamSteps, c.mbTeam) << c.mstrName;
        for (int iMode : {0, 1}) {
            std::vector<Join> expected;
            {
                Threads one(1);
                TriangleWard reference(iMode);
                expected = Joins(c.mData, reference);
            }
            for (const bool bBaseline : {false, true}) {
                const PathChoice path(bBaseline);
                for (int P : {1, 2, 8}) {
                    Threads threads(P);
                    WardDistanceCalculator ward(iMode);
                    const auto joins = Joins(c.mData, ward);
                    ASSERT_EQ(joins.size(), expected.size());
                    for (std::size_t k = 0; k < joins.size(); ++k)
                        ASSERT_EQ(joins[k], expected[k])
                            << c.mstrName << ", mode " << iMode << ", " << P << " threads"
                            << (bBaseline ? ", baseline path" : "") << ", join " << k << ": (" << joins[k].miFirst
                            << ", " << joins[k].miSecond << ") instead of (" << expected[k].miFirst << ", "
                            << expected[k].miSecond << ")";
                }
            }
        }
    }
}

// The same calculator serves clusterings one after the other with another
// thread setting each time (its team follows the setting).
TEST(DendroGramWardTeam, OneCalculatorForClusteringsOnChangingThreadCounts)
{
    std::mt19937 gen(11);
    std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
    const auto X = Matrix(800, 50, [&](int, int) { return uniform(gen); });
    std::vector<Join> expected;
    {
        Threads one(1);
        TriangleWard reference(1);
        expected = Joins(X, reference);
    }
    WardDistanceCalculator ward(1);
    for (int P : {8, 1, 2, 8}) {
        Threads threads(P);
        EXPECT_EQ(Joins(X, ward), expected) << P << " threads";
    }
}

// A height that is not finite in a piece of a team's work reaches the
// caller, and the calculator then serves a new clustering.
TEST(DendroGramWardTeam, CostErrorOfATeamPieceReachesTheCaller)
{
    std::mt19937 gen(5);
    std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
    auto X = Matrix(900, 50, [&](int, int) { return uniform(gen); });
    const NCDataMatrix<float> good = X;
    // Row 801's square overflows once it is in a cluster of several rows:
    // the pair values of single rows stay finite (half the squared
    // difference in extended precision), the join heights do not.
    X(801, 7, 3.0e38f);
    for (int P : {1, 2, 8}) {
        Threads threads(P);
        WardDistanceCalculator ward(1);
        EXPECT_THROW(Joins(X, ward), NCError) << P << " threads";
        EXPECT_EQ(Joins(good, ward).size(), 899u) << P << " threads";
    }
}
} // namespace kr_test_DendroGramWardTeamTest
