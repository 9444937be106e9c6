// Multiblock per-block steps: the component counting rule and the
// missing-value prediction of the blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <locale>
#include <string>
#include <vector>

#include "ThrownError.h"
#include "ContainerTestUtil.h"
#include "nc/mat/MOCA.h"
#include "nc/mat/MOCANumerics.h"
#include "nc/util/ncprogr.h"
#include "utl/Exception.h"

namespace kr_test_MOCAUniqueTest
{

using ctest::Values;
using S = SignificanceE::Significance;

namespace
{
// Runs the counting rule on a fixed list of verdicts, handed out one per call. With the default
// bound of -1 a list has to hold a verdict that ends the search, because past its end the callback
// accepts without limit.
int Count(std::vector<S> verdicts, int iMax = -1, int* pCalls = nullptr)
{
    // Serves as the read position and as the number of calls. It is also raised past the end of
    // the list, so pCalls can report more calls than there are verdicts.
    std::size_t i = 0;
    const int n = CountAcceptedComponents(
        [&] {
            // Past the script every further component would be accepted.
            return i < verdicts.size() ? verdicts[i++] : (++i, SignificanceE::R1);
        },
        iMax);
    if (pCalls)
        *pCalls = static_cast<int>(i);
    return n;
}

// Assigns codes 0 to g - 1 in turn to the 1-based positions: Groups(5, 4) is 1, 2, 3, 0, 1. No
// code is negative, which the group checks at the end of these tests would refuse.
NCIntVector Groups(int n, int g)
{
    NCIntVector v(n, 0);
    for (int i = 1; i <= n; ++i)
        v(i) = i % g;
    return v;
}
} // namespace

TEST(MOCACounting, VerdictSequences)
{
    using E = SignificanceE;
    struct Case
    {
        std::vector<S> verdicts;
        int expected;
    };
    // A U counts only through what follows it: R1, U, R2, NS gives 3 because R2 carries the U
    // along, while R1, U, NS falls back to 1.
    const Case cases[] = {
        {{E::R1, E::U, E::R2, E::NS}, 3}, {{E::R1, E::U, E::NS}, 1}, {{E::NS}, 0}, {{E::U, E::U, E::RB1, E::N3}, 2},
        {{E::R5, E::RB2, E::NB1}, 2},     {{E::R1, E::N4}, 1},       {{E::NA}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Count(c.verdicts), c.expected) << "case with " << c.verdicts.size() << " verdicts";

    // The bound ends an accepting search at 20, also when a U-step jumps past it.
    int calls = 0;
    // With an empty list each verdict is R1, so nothing but the bound can stop the search; one
    // call per component makes 20 calls.
    EXPECT_EQ(Count({}, 20, &calls), 20);
    EXPECT_EQ(calls, 20);
    std::vector<S> jump(19, SignificanceE::R1);
    jump.push_back(SignificanceE::U);
    // Component 20 is the U, so a 21st verdict is asked for and accepted. That would make 21
    // components, yet the result has to stay at 20; the 21 calls show that the step past the bound
    // was taken.
    EXPECT_EQ(Count(jump, 20, &calls), 20);
    EXPECT_EQ(calls, 21);
}

TEST(MOCAPredictMissing, FillsOnlyBlocksWithMissingValues)
{
    const int N = 12;
    const float p[] = {1.0F, 2.0F, -1.0F, 0.5F};
    NCDataMatrix<float> truth(N, 4, 0.0F);
    // Every row is a multiple of p, so the matrix has rank one and a hole follows from the rest of
    // its row. Row 9 has the factor 3 * 0.75 + 0.25 = 2.5, so its column 4 holds 2.5 * 0.5 = 1.25.
    for (int i = 1; i <= N; ++i)
        for (int j = 1; j <= 4; ++j)
            truth(i, j, static_cast<float>(i - 6) * 0.75F * p[j - 1] + (i % 3 == 0 ? 0.25F * p[j - 1] : 0.0F));
    NCDataMatrix<float> withHoles = truth;
    // The three holes lie in different rows and columns, so each affected row keeps three present
    // values to fix its score.
    withHoles(2, 1, -99.0F);
    withHoles(5, 3, -99.0F);
    withHoles(9, 4, -99.0F);

    // A second block, complete, must come back untouched.
    NCDataMatrix<float> complete(N, 3, 0.0F);
    // The remainder of 5 less 2 gives whole numbers from -2 to 2, so no value can coincide with
    // the missing marker -99.
    for (int i = 1; i <= N; ++i)
        for (int j = 1; j <= 3; ++j)
            complete(i, j, static_cast<float>((i * 7 + j * 3) % 5) - 2.0F);

    std::vector<NCDataMatrix<float>> blocks{withHoles, complete};
    NCProgress progress("", 0.0F, 1.0F, false, false, false, "");
    // The observation groups are shared by the blocks, while the variable groups come one vector
    // per block, as long as that block has columns (4 and 3). The blocks are filled in place.
    MOCA::PredictMissingWithPCA(blocks, progress, Groups(N, 4), {Groups(4, 4), Groups(3, 3)}, 0.05);

    EXPECT_EQ(blocks[0].GetNumMisVal(), 0);
    EXPECT_TRUE(ctest::CountsExact(blocks[0]));
    for (int i = 1; i <= N; ++i)
        for (int j = 1; j <= 4; ++j) {
            // The input with holes decides which rule applies, since the filled block no longer
            // shows where they were.
            if (withHoles[i][j] != -99.0F)
                EXPECT_EQ(blocks[0][i][j], truth[i][j]) << i << "," << j; // present values untouched
            else
                EXPECT_NEAR(blocks[0][i][j], truth[i][j], 1e-3) << i << "," << j; // rank one: exact fill
        }
    EXPECT_EQ(Values(blocks[1]), Values(complete));
}

TEST(MOCAPredictMissing, NoiseBlockStillFilledFromOneComponent)
{
    // Values without structure: the first component is not significant, yet
    // the holes are filled from it.
    const int N = 10;
    NCDataMatrix<float> X(N, 5, 0.0F);
    unsigned s = 99U;
    for (int i = 1; i <= N; ++i)
        for (int j = 1; j <= 5; ++j) {
            // Unsigned arithmetic wraps, so the fixed seed gives the same noise on every run. The
            // next line maps it to -5.00 up to 4.99, well away from -99.
            s = s * 1103515245U + 12345U;
            X(i, j, static_cast<float>((s >> 9) % 1000U) / 100.0F - 5.0F);
        }
    X(1, 1, -99.0F);
    X(4, 5, -99.0F);
    std::vector<NCDataMatrix<float>> blocks{X};
    NCProgress progress("", 0.0F, 1.0F, false, false, false, "");
    MOCA::PredictMissingWithPCA(blocks, progress, Groups(N, 3), {Groups(5, 3)}, 0.05);
    EXPECT_EQ(blocks[0].GetNumMisVal(), 0);
    // Noise has no true value to compare with, so the test asks only that the marker is gone.
    EXPECT_NE(blocks[0][1][1], -99.0F);
    EXPECT_NE(blocks[0][4][5], -99.0F);
}

namespace
{
// Builds a block of two directions, with scores up to 3 and 1.5 in size, plus noise of at most
// 0.01. The same seed gives the same block.
NCDataMatrix<float> Structured(int N, int K, unsigned seed)
{
    NCDataMatrix<float> X(N, K, 0.0F);
    unsigned s = seed;
    // Returns values from -1 to 0.998 and advances s through the reference. Reordering any draws
    // below therefore changes the whole block that a seed yields.
    auto next = [&s] {
        s = s * 1103515245U + 12345U;
        return static_cast<float>((s >> 9) % 1000U) / 500.0F - 1.0F;
    };
    std::vector<float> p1(K), p2(K);
    for (int j = 0; j < K; ++j) {
        p1[j] = next();
        p2[j] = next();
    }
    for (int i = 1; i <= N; ++i) {
        const float t1 = 3.0F * next(), t2 = 1.5F * next();
        for (int j = 1; j <= K; ++j)
            X(i, j, t1 * p1[j - 1] + t2 * p2[j - 1] + 0.01F * next());
    }
    return X;
}

// Sets only the cross-validation groups, which have to be there before a filter call. The variable
// groups fit blocks of 4 and 5 columns, in that order.
MOCA TwoBlockFit(int N)
{
    MOCA m;
    m.mObsCVGroups = Groups(N, 4);
    m.mrVarCVGroups = {Groups(4, 4), Groups(5, 4)};
    return m;
}
} // namespace

TEST(MOCAUniqueVariation, FixedCountsPerBlock)
{
    const int N = 16;
    const std::vector<NCDataMatrix<float>> blocks{Structured(N, 4, 1U), Structured(N, 5, 2U)};
    // Joint weights: block 1 none, block 2 one unit column along variable 1.
    NCDataMatrix<float> W2(5, 1, 0.0F);
    W2(1, 1, 1.0F);
    // An empty matrix stands for a block without joint weights; it still needs its place, because
    // the length of W is checked against the number of blocks.
    const std::vector<NCDataMatrix<float>> W{NCDataMatrix<float>(), W2};
    NCProgress progress("", 0.0F, 1.0F, false, false, false, "");

    MOCA m = TwoBlockFit(N);
    m.FilterJointVariation(blocks, W, progress, {0, 2});
    ASSERT_EQ(m.mvecBlockData.size(), 2U);
    const auto& r1 = m.mvecBlockData[0];
    EXPECT_EQ(r1.mTu.SizeColumns(), 0);
    // With a count of 0 nothing is taken out, so the remaining block has to equal the input
    // exactly.
    EXPECT_EQ(Values(m.mvecInterimData[0].mX), Values(blocks[0]));

    const auto& r2 = m.mvecBlockData[1];
    ASSERT_EQ(r2.mTu.SizeRows(), N);
    ASSERT_EQ(r2.mTu.SizeColumns(), 2);
    ASSERT_EQ(r2.mWu.SizeRows(), 5);
    ASSERT_EQ(r2.mWu.SizeColumns(), 2);
    ASSERT_EQ(r2.mPu.SizeRows(), 5);
    ASSERT_EQ(r2.mPu.SizeColumns(), 2);
    // Checks that each loading has unit length, so the scale of a component sits in its score. The
    // joint weight is the first unit vector, so orthogonality to it means a first weight element
    // of 0.
    for (int a = 1; a <= 2; ++a) {
        double pp = 0.0;
        for (int j = 1; j <= 5; ++j)
            pp += static_cast<double>(r2.mPu[j][a]) * r2.mPu[j][a];
        EXPECT_NEAR(pp, 1.0, 1e-5);
        // The unique weights are orthogonal to the joint weight.
        EXPECT_NEAR(r2.mWu[1][a], 0.0F, 1e-4);
    }
    // The block equals what remains plus the unique parts t p'.
    const auto& Y = m.mvecInterimData[1].mX;
    for (int i = 1; i <= N; ++i)
        for (int j = 1; j <= 5; ++j) {
            const double tp =
                static_cast<double>(r2.mTu[i][1]) * r2.mPu[j][1] + static_cast<double>(r2.mTu[i][2]) * r2.mPu[j][2];
            EXPECT_NEAR(Y[i][j] + tp, blocks[1][i][j], 1e-4) << i << "," << j;
        }
}

TEST(MOCAUniqueVariation, AutomaticCountAndArgumentChecks)
{
    const int N = 16;
    const std::vector<NCDataMatrix<float>> blocks{Structured(N, 4, 3U), Structured(N, 5, 4U)};
    const std::vector<NCDataMatrix<float>> W{NCDataMatrix<float>(), NCDataMatrix<float>()};
    NCProgress progress("", 0.0F, 1.0F, false, false, false, "");

    MOCA m = TwoBlockFit(N);
    // An empty list of counts leaves the number of unique components to the search, which may
    // differ between the blocks.
    m.FilterJointVariation(blocks, W, progress, {});
    for (const auto& r : m.mvecBlockData) {
        // Two strong directions in each block.
        EXPECT_GE(r.mTu.SizeColumns(), 2);
        EXPECT_LE(r.mTu.SizeColumns(), 20);
        EXPECT_EQ(r.mWu.SizeColumns(), r.mTu.SizeColumns());
    }

    MOCA bad = TwoBlockFit(N);
    try {
        bad.FilterJointVariation(blocks, W, progress, {1, 1, 1});
        ADD_FAILURE() << "three counts for two blocks";
    } catch (const Exception& e) {
        EXPECT_NE(e.Why(std::locale::classic()).find("Length of UniqueComponents must match number of blocks!"),
                  std::string::npos);
    }
    EXPECT_EQ(ThrownText<Exception>([&] { bad.FilterJointVariation(blocks, {W[0]}, progress, {}); }),
              "Length of W must match the number of blocks!");
    // Both refused calls must leave the object without results, so the length checks have to come
    // before any block is stored.
    EXPECT_TRUE(bad.mvecBlockData.empty());
}

// A direction whose score has no length is not recorded, and the block keeps
// all its values. Block u v' with v = (1, 2) and five joint weight columns
// e1: the weight direction from F'D is (-4, 2) up to scale, orthogonal to v,
// so its score X w is exactly zero.
TEST(MOCAUniqueVariation, UnrecordedDirectionLeavesTheBlockAlone)
{
    const int N = 4;
    NCDataMatrix<float> X(N, 2, 0.0F);
    for (int i = 1; i <= N; ++i) {
        X(i, 1, static_cast<float>(i));
        X(i, 2, static_cast<float>(2 * i));
    }
    // The number of columns matters. W W' has 5 as its first diagonal element, so v' - v'W W' is
    // (1 - 5, 2) = (-4, 2), and row i scores i * (-4 + 4) = 0. A single column would give (0, 2)
    // and a score of 4i.
    NCDataMatrix<float> W(2, 5, 0.0F);
    for (int c = 1; c <= 5; ++c)
        W(1, c, 1.0F);
    NCProgress progress("", 0.0F, 1.0F, false, false, false, "");
    MOCA m;
    m.mObsCVGroups = Groups(N, 2);
    m.mrVarCVGroups = {Groups(2, 2)};
    MOCA::BlockData record;
    MOCA::InterimData interim;
    // Two components are asked for, so an empty record shows that the zero score stopped them, not
    // the count.
    m.ExtractUniqueVariation(0, X, W, 2, record, interim, progress);
    EXPECT_EQ(record.mTu.SizeColumns(), 0);
    EXPECT_EQ(Values(interim.mX), Values(X));
}

// Without observation groups, or with a negative code, there is no round to
// run: a clear error instead of a group count of 0.
TEST(MOCAUniqueVariation, GroupsThatGiveNoRoundAreRefused)
{
    std::vector<NCDataMatrix<float>> blocks{Structured(8, 3, 5U)};
    // A complete block comes back untouched, so the hole gives the prediction a reason to need the
    // groups.
    blocks[0](2, 2, -99.0F);
    NCProgress progress("", 0.0F, 1.0F, false, false, false, "");
    // The length matches the 8 rows, so the sign of the codes is the only thing to refuse.
    NCIntVector negative(8, -1);
    const std::pair<NCIntVector, const char*> cases[] = {
        {NCIntVector(), "There are no observation cross-validation groups."},
        {negative, "A cross-validation group number is negative."}};
    for (const auto& c : cases) {
        const NCIntVector& groups = c.first;
        // The prediction writes into its blocks, so each case starts from a fresh copy.
        auto copy = blocks;
        EXPECT_EQ(
            ThrownText<Exception>([&] { MOCA::PredictMissingWithPCA(copy, progress, groups, {Groups(3, 2)}, 0.05); }),
            c.second);
        MOCA m;
        m.mObsCVGroups = groups;
        m.mrVarCVGroups = {Groups(3, 2)};
        MOCA::BlockData record;
        MOCA::InterimData interim;
        // The extraction has to refuse the same groups with the same text as the prediction,
        // although it is called directly here and not through FilterJointVariation.
        EXPECT_EQ(ThrownText<Exception>([&] {
                      m.ExtractUniqueVariation(0, blocks[0], NCDataMatrix<float>(), -1, record, interim, progress);
                  }),
                  c.second);
    }
}
} // namespace kr_test_MOCAUniqueTest
