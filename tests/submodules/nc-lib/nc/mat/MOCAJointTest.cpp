// One joint component of a block combination, the per-block OPLS model it is
// built from, and the joint component search over the blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "MOCATestUtil.h"
#include "nc/mat/MOCA.h"
#include "nc/mat/MOCANumerics.h"
#include "nc/mat/MOCAOPLSCalc.h"
#include "nc/util/NCError.h"
#include "nc/util/ncprogr.h"

namespace kr_test_MOCAJointTest
{

namespace
{
using moca_test::Factors;
using moca_test::Groups;
using moca_test::Scores;

NCDataMatrix<float> Block(const std::vector<std::vector<double>>& scores, int K, std::mt19937& rng, double noise = 0.01)
{
    return moca_test::Block(scores, K, rng, noise);
}

using FMatrix = NCDataMatrix<float>;
using FVector = NCDataVector<float>;

FVector Vec(const std::vector<double>& v)
{
    FVector r(static_cast<int>(v.size()), 0.0F);
    for (std::size_t i = 0; i < v.size(); ++i)
        r(static_cast<int>(i) + 1, static_cast<float>(v[i]));
    return r;
}

double AbsCorr(const FVector& a, const std::vector<double>& s)
{
    return std::fabs(static_cast<double>(a.Correlation_Mean(Vec(s))));
}

// A fit object whose joint working matrices are the given blocks themselves
// (T = X, P = I), so that the joint parts equal the blocks.
MOCA WithJointParts(const std::vector<FMatrix>& blocks, MOCAOptions options)
{
    MOCA m;
    m.mOptions = options;
    m.mObsCVGroups = Groups(blocks.front().SizeRows(), 4);
    for (const FMatrix& X : blocks) {
        MOCA::InterimData d;
        d.mX = X;
        d.mT = X;
        d.mP = FMatrix(X.SizeColumns(), X.SizeColumns(), 0.0F);
        for (int j = 1; j <= X.SizeColumns(); ++j)
            d.mP(j, j, 1.0F);
        d.mW = d.mP;
        m.mvecInterimData.push_back(d);
        MOCA::BlockData r;
        r.mdTotalSS = static_cast<double>(X.GetSS());
        m.mvecBlockData.push_back(r);
    }
    return m;
}
} // namespace

TEST(MOCAOPLSCalc, OrthogonalCountMatchesNumpy)
{
    std::ifstream in(std::filesystem::path(KR_TEST_DATA_DIR) / "moca" / "orthogonal_counts.txt");
    ASSERT_TRUE(in.good());
    int N = 0, K = 0;
    in >> N >> K;
    FMatrix X(N, K, 0.0F), y(N, 1, 0.0F);
    for (int i = 1; i <= N; ++i)
        for (int j = 1; j <= K; ++j) {
            double v = 0;
            in >> v;
            X(i, j, static_cast<float>(v));
        }
    for (int i = 1; i <= N; ++i) {
        double v = 0;
        in >> v;
        y(i, 1, static_cast<float>(v));
    }
    int cases = 0;
    in >> cases;
    ASSERT_GT(cases, 0);
    for (int c = 0; c < cases; ++c) {
        double d = 0;
        int expected = -1;
        in >> d >> expected;
        ASSERT_FALSE(in.fail());
        EXPECT_EQ(OPLSCalc::EstimateNumOrtogonalComponents(X, y, d), expected) << "d = " << d;
    }
}

TEST(MOCAOPLSCalc, OrthogonalCountEdges)
{
    std::mt19937 rng(3);
    const int N = 12;
    const auto s = Scores(N, rng, 2.0);
    FMatrix y(N, 1, 0.0F);
    for (int i = 1; i <= N; ++i)
        y(i, 1, static_cast<float>(s[static_cast<std::size_t>(i - 1)]));
    // X = y a': no variation orthogonal to y, the first orthogonal weight vanishes.
    const FMatrix onlyY = Block({s}, 4, rng, 0.0);
    EXPECT_EQ(OPLSCalc::EstimateNumOrtogonalComponents(onlyY, y, onlyY.GetSS()), 0);
    // Pure noise of 4 rows: never more than min(N, K) - 1 components.
    FMatrix small(4, 6, 0.0F), ySmall(4, 1, 0.0F);
    std::normal_distribution<double> g;
    for (int i = 1; i <= 4; ++i) {
        ySmall(i, 1, static_cast<float>(g(rng)));
        for (int j = 1; j <= 6; ++j)
            small(i, j, static_cast<float>(g(rng)));
    }
    EXPECT_LE(OPLSCalc::EstimateNumOrtogonalComponents(small, ySmall, 1e-9), 3);
    // No reference sum of squares: nothing to measure the 0.1 % rule against.
    EXPECT_EQ(OPLSCalc::EstimateNumOrtogonalComponents(small, ySmall, 0.0), 0);
    // Values near the float range with a row of zeros: the first orthogonal
    // deflation leaves NaN in the residual, so its sum-of-squares change
    // cannot be judged and the count ends there instead of running on.
    FMatrix huge(6, 4, 0.0F), yHuge(6, 1, 0.0F);
    const float v[6][4] = {{1, 2, 3, 0}, {2, 1, 4, 1}, {4, 4, 5, 2}, {0, 1, 1, 7}, {3, 0, 2, 2}, {0, 0, 0, 0}};
    for (int i = 1; i <= 6; ++i) {
        yHuge(i, 1, static_cast<float>(i % 3) - 1.0F + (i == 6 ? 0.0F : 0.5F));
        for (int j = 1; j <= 4; ++j)
            huge(i, j, v[i - 1][j - 1] * 1e30F);
    }
    EXPECT_EQ(OPLSCalc::EstimateNumOrtogonalComponents(huge, yHuge, 1.0), 0);
}

// Three blocks sharing one factor, a fourth without it: the consensus score
// follows the factor, the blocks weigh about equally with a positive sign,
// and the cross-validated fits are high inside the combination and missing
// outside.
TEST(MOCAJointCalculation, ConsensusOfBlocksSharingAFactor)
{
    std::mt19937 rng(7);
    const int N = 28;
    const auto f = Factors(N, {3.0, 1.0, 1.5, 2.0}, rng);
    const auto& shared = f[0];
    const std::vector<FMatrix> D{Block({shared, f[1]}, 5, rng), Block({shared}, 4, rng), Block({shared, f[2]}, 6, rng),
                                 Block({f[3]}, 3, rng)};
    const MOCA m = WithJointParts(D, MOCAOptions());
    std::vector<double> refSS;
    for (const FMatrix& X : D)
        refSS.push_back(static_cast<double>(X.GetSS()));
    NCProgress progress("", 0.0F, 1.0F, false, false, false, "");
    FVector stats;
    std::vector<FMatrix> predictions;
    const auto result = m.MOCACalculation(D, {0, 1, 2}, refSS, &stats, &predictions, progress);
    ASSERT_EQ(result->size(), 4U);
    ASSERT_EQ(stats.Size(), 4);
    ASSERT_EQ(predictions.size(), 4U);
    for (std::size_t b = 0; b < 3; ++b) {
        const auto& r = (*result)[b];
        ASSERT_EQ(r.mTj.size(), 1U);
        EXPECT_EQ(r.mTj[0]->Size(), N);
        EXPECT_EQ(r.mPj[0]->Size(), D[b].SizeColumns());
        EXPECT_EQ(r.mWj[0]->Size(), D[b].SizeColumns());
        EXPECT_GT(AbsCorr(*r.mTj[0], shared), 0.99) << b;
        EXPECT_NEAR(r.mfBlockWeight, 1.0 / std::sqrt(3.0), 0.05) << b;
        EXPECT_GT(stats[static_cast<int>(b) + 1], 0.9F) << b;
        ASSERT_EQ(predictions[b].SizeRows(), 1);
        ASSERT_EQ(predictions[b].SizeColumns(), N);
        EXPECT_GT(AbsCorr(predictions[b][1], shared), 0.95) << b;
    }
    EXPECT_TRUE((*result)[3].mTj.empty());
    EXPECT_EQ(stats[4], -99.0F);
    EXPECT_EQ(predictions[3].SizeRows(), 0);
}

TEST(MOCAJointCalculation, ZeroBlocksGiveADegenerateComponent)
{
    const std::vector<FMatrix> D{FMatrix(10, 3, 0.0F), FMatrix(10, 2, 0.0F)};
    MOCA m = WithJointParts(D, MOCAOptions());
    NCProgress progress("", 0.0F, 1.0F, false, false, false, "");
    FVector stats;
    std::vector<FMatrix> predictions;
    const auto result = m.MOCACalculation(D, {0, 1}, {0.0, 0.0}, &stats, &predictions, progress);
    for (std::size_t b = 0; b < 2; ++b) {
        const auto& r = (*result)[b];
        ASSERT_EQ(r.mTj.size(), 1U);
        EXPECT_EQ(r.mTj[0]->Size(), 10);
        EXPECT_EQ(r.mTj[0]->GetSS(), 0.0L);
        EXPECT_EQ(r.mPj[0]->Size(), D[b].SizeColumns());
        EXPECT_EQ(r.mPj[0]->GetSS(), 0.0L);
        EXPECT_EQ(r.mWj[0]->GetSS(), 0.0L);
        EXPECT_EQ(r.mfBlockWeight, -99.0F);
        EXPECT_EQ(stats[static_cast<int>(b) + 1], -99.0F);
    }
    EXPECT_TRUE(predictions.empty());
}

// Two blocks whose joint parts share nothing: the fast search makes no joint
// component (their scores do not correlate by 0.5), the full search always
// takes the single candidate.
TEST(MOCAJointSearch, UnrelatedPairFastAndFull)
{
    std::mt19937 rng(13);
    const int N = 30;
    const auto f = Factors(N, {3.0, 3.0}, rng);
    const std::vector<FMatrix> D{Block({f[0]}, 4, rng), Block({f[1]}, 5, rng)};
    NCProgress progress("", 0.0F, 1.0F, false, false, false, "");

    MOCA fast = WithJointParts(D, MOCAOptions());
    fast.CalculateAllJointComponents(progress);
    EXPECT_TRUE(fast.mvecBlockData[0].mTj.empty());
    EXPECT_TRUE(fast.mvecBlockData[1].mTj.empty());

    MOCAOptions o;
    o.mbFastSearch = false;
    MOCA full = WithJointParts(D, o);
    full.CalculateAllJointComponents(progress);
    EXPECT_FALSE(full.mvecBlockData[0].mTj.empty());
    EXPECT_EQ(full.mvecBlockData[0].mTj.size(), full.mvecBlockData[1].mTj.size());
}

// Blocks 0, 1, 2 share factor a; blocks 0 and 1 also share factor b. Both
// searches find the three-block component and the two-block one; block 2
// gets an empty entry and no explained part for the second, and the joint
// parts lose what was recorded.
TEST(MOCAJointSearch, FindsCombinationsOfSharedFactors)
{
    std::mt19937 rng(19);
    const int N = 36;
    const auto f = Factors(N, {4.0, 2.5}, rng);
    const auto &a = f[0], &b = f[1];
    const std::vector<FMatrix> D{Block({a, b}, 2, rng), Block({a, b}, 2, rng), Block({a}, 1, rng)};
    NCProgress progress("", 0.0F, 1.0F, false, false, false, "");
    for (const bool bFast : {true, false}) {
        SCOPED_TRACE(bFast ? "fast" : "full");
        MOCAOptions o;
        o.mbFastSearch = bFast;
        MOCA m = WithJointParts(D, o);
        m.CalculateAllJointComponents(progress);
        const auto& r0 = m.mvecBlockData[0];
        const auto& r2 = m.mvecBlockData[2];
        // total = 2 + 2 + 1 directions: at most two components.
        ASSERT_EQ(r0.mTj.size(), 2U);
        for (const auto& r : m.mvecBlockData) {
            ASSERT_EQ(r.mTj.size(), 2U);
            ASSERT_EQ(r.mvecExplainedJ.size(), 2U);
        }
        ASSERT_TRUE(r2.mTj[0]);
        EXPECT_GT(AbsCorr(*r0.mTj[0], a), 0.99);
        EXPECT_GT(AbsCorr(*r2.mTj[0], a), 0.99);
        EXPECT_FALSE(r2.mTj[1]);
        EXPECT_FALSE(r2.mPj[1]);
        EXPECT_EQ(r2.mvecExplainedJ[1], 0.0);
        ASSERT_TRUE(r0.mTj[1]);
        EXPECT_GT(AbsCorr(*r0.mTj[1], b), 0.99);
        // The explained fractions of block 0 account for (nearly) all of it.
        EXPECT_NEAR(r0.mvecExplainedJ[0] + r0.mvecExplainedJ[1], 1.0, 0.01);
    }
}

TEST(MOCAJointSearch, TooFewDirectionsMakeNoComponent)
{
    std::mt19937 rng(21);
    const int N = 20;
    const auto a = Scores(N, rng, 3.0);
    std::vector<FMatrix> D{Block({a}, 3, rng), Block({a}, 3, rng)};
    MOCA m = WithJointParts(D, MOCAOptions());
    // One joint direction in all: total = 1.
    m.mvecInterimData[1].mT = FMatrix(N, 0, -99.0F);
    m.mvecInterimData[1].mP = FMatrix(3, 0, -99.0F);
    m.mvecInterimData[0].mT = m.mvecInterimData[0].mT.MatrixMultiply(FMatrix(3, 1, 1.0F), false, false, true);
    m.mvecInterimData[0].mP = FMatrix(3, 1, 1.0F);
    NCProgress progress("", 0.0F, 1.0F, false, false, false, "");
    m.CalculateAllJointComponents(progress);
    EXPECT_TRUE(m.mvecBlockData[0].mTj.empty());
    EXPECT_TRUE(m.mvecBlockData[1].mTj.empty());
}

// The explained fractions are relative to the blocks' total sums of
// squares: a block recorded without one is an error, not a division by zero.
TEST(MOCAJointSearch, BlockWithoutTotalSumOfSquaresIsAnError)
{
    std::mt19937 rng(47);
    const auto f = Factors(20, {3.0}, rng);
    const std::vector<FMatrix> D{Block(f, 3, rng), Block(f, 4, rng)};
    MOCA m = WithJointParts(D, MOCAOptions());
    m.mvecBlockData[1].mdTotalSS = 0.0;
    NCProgress progress("", 0.0F, 1.0F, false, false, false, "");
    EXPECT_THROW(m.CalculateAllJointComponents(progress), NCError);
    EXPECT_TRUE(m.mvecBlockData[0].mTj.empty());
}

// Blocks 0 and 1 share a factor, block 2 only has its own: the fast search
// drops block 2 for its low consensus weight, the full search prefers the
// pair because block 2 predicts nothing of it. Either way block 2 takes no
// part in the first component.
TEST(MOCAJointSearch, BlockWithoutTheSharedFactorIsLeftOut)
{
    std::mt19937 rng(59);
    const int N = 30;
    const auto f = Factors(N, {4.0, 3.0}, rng);
    const std::vector<FMatrix> D{Block({f[0]}, 3, rng), Block({f[0]}, 4, rng), Block({f[1]}, 3, rng)};
    NCProgress progress("", 0.0F, 1.0F, false, false, false, "");
    for (const bool bFast : {true, false}) {
        SCOPED_TRACE(bFast ? "fast" : "full");
        MOCAOptions o;
        o.mbFastSearch = bFast;
        MOCA m = WithJointParts(D, o);
        m.CalculateAllJointComponents(progress);
        ASSERT_FALSE(m.mvecBlockData[0].mTj.empty());
        EXPECT_TRUE(m.mvecBlockData[0].mTj[0]);
        EXPECT_TRUE(m.mvecBlockData[1].mTj[0]);
        EXPECT_FALSE(m.mvecBlockData[2].mTj[0]);
        EXPECT_GT(AbsCorr(*m.mvecBlockData[1].mTj[0], f[0]), 0.99);
    }
}

// A joint part without any sum of squares has nothing to share: the search
// leaves the block out instead of dividing by its zero reference.
TEST(MOCAJointSearch, JointPartWithoutVariationLeavesTheSearch)
{
    std::mt19937 rng(71);
    const auto f = Factors(20, {3.0}, rng);
    const std::vector<FMatrix> D{FMatrix(20, 3, 0.0F), Block(f, 4, rng)};
    for (const bool bFast : {true, false}) {
        MOCAOptions o;
        o.mbFastSearch = bFast;
        MOCA m = WithJointParts(D, o);
        m.mvecBlockData[0].mdTotalSS = 1.0;
        NCProgress progress("", 0.0F, 1.0F, false, false, false, "");
        m.CalculateAllJointComponents(progress);
        EXPECT_TRUE(m.mvecBlockData[0].mTj.empty());
        EXPECT_TRUE(m.mvecBlockData[1].mTj.empty());
    }
}
} // namespace kr_test_MOCAJointTest
