// Multiblock per-block steps: the component counting rule and the
// missing-value prediction of the blocks.
#include <gtest/gtest.h>

#include <vector>

#include "ContainerTestUtil.h"
#include "nc/mat/MOCA.h"
#include "nc/mat/MOCANumerics.h"
#include "nc/util/ncprogr.h"

using ctest::Values;
using S = SignificanceE::Significance;

namespace
{
int Count(std::vector<S> verdicts, int iMax = -1, int* pCalls = nullptr)
{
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
    const Case cases[] = {
        {{E::R1, E::U, E::R2, E::NS}, 3},
        {{E::R1, E::U, E::NS}, 1},
        {{E::NS}, 0},
        {{E::U, E::U, E::RB1, E::N3}, 2},
        {{E::R5, E::RB2, E::NB1}, 2},
        {{E::R1, E::N4}, 1},
        {{E::NA}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Count(c.verdicts), c.expected) << "case with " << c.verdicts.size() << " verdicts";

    // The bound ends an accepting search at 20, also when a U-step jumps past it.
    int calls = 0;
    EXPECT_EQ(Count({}, 20, &calls), 20);
    EXPECT_EQ(calls, 20);
    std::vector<S> jump(19, SignificanceE::R1);
    jump.push_back(SignificanceE::U);
    EXPECT_EQ(Count(jump, 20, &calls), 20);
    EXPECT_EQ(calls, 21);
}

TEST(MOCAPredictMissing, FillsOnlyBlocksWithMissingValues)
{
    const int N = 12;
    const float p[] = {1.0F, 2.0F, -1.0F, 0.5F};
    NCDataMatrix<float> truth(N, 4, 0.0F);
    for (int i = 1; i <= N; ++i)
        for (int j = 1; j <= 4; ++j)
            truth(i, j, static_cast<float>(i - 6) * 0.75F * p[j - 1] + (i % 3 == 0 ? 0.25F * p[j - 1] : 0.0F));
    NCDataMatrix<float> withHoles = truth;
    withHoles(2, 1, -99.0F);
    withHoles(5, 3, -99.0F);
    withHoles(9, 4, -99.0F);

    // A second block, complete, must come back untouched.
    NCDataMatrix<float> complete(N, 3, 0.0F);
    for (int i = 1; i <= N; ++i)
        for (int j = 1; j <= 3; ++j)
            complete(i, j, static_cast<float>((i * 7 + j * 3) % 5) - 2.0F);

    std::vector<NCDataMatrix<float>> blocks{withHoles, complete};
    NCProgress progress("", 0.0F, 1.0F, false, false, false, "");
    MOCA::PredictMissingWithPCA(blocks, progress, Groups(N, 4), {Groups(4, 4), Groups(3, 3)}, 0.05);

    EXPECT_EQ(blocks[0].GetNumMisVal(), 0);
    EXPECT_TRUE(ctest::CountsExact(blocks[0]));
    for (int i = 1; i <= N; ++i)
        for (int j = 1; j <= 4; ++j) {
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
            s = s * 1103515245U + 12345U;
            X(i, j, static_cast<float>((s >> 9) % 1000U) / 100.0F - 5.0F);
        }
    X(1, 1, -99.0F);
    X(4, 5, -99.0F);
    std::vector<NCDataMatrix<float>> blocks{X};
    NCProgress progress("", 0.0F, 1.0F, false, false, false, "");
    MOCA::PredictMissingWithPCA(blocks, progress, Groups(N, 3), {Groups(5, 3)}, 0.05);
    EXPECT_EQ(blocks[0].GetNumMisVal(), 0);
    EXPECT_NE(blocks[0][1][1], -99.0F);
    EXPECT_NE(blocks[0][4][5], -99.0F);
}
