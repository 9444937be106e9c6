// Cross-validated number of joint components of block pairs.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "../spectral/QuietProgress.h"
#include "MOCATestUtil.h"
#include "nc/mat/MOCACrossValidation.h"
#include "nc/util/ncprogr.h"
#include "utl/scope_exit.h"

namespace
{
using moca_test::Factors;
using moca_test::Groups;
using moca_test::Scores;

NCDataMatrix<float> Block(const std::vector<std::vector<double>>& scores, int K, std::mt19937& rng, double noise = 0.05)
{
    return moca_test::Block(scores, K, rng, noise);
}

using FMatrix = NCDataMatrix<float>;

struct Progress : NCProgress
{
    Progress() : NCProgress("", 0.0F, 1.0F, false, false, false, "") {}
};

// Records the ranges and the sub-ranges opened and closed.
struct RoundRecorder : QuietProgress
{
    static inline std::vector<std::pair<float, float>> ranges;
    static inline int pushes = 0, pops = 0;

    void SetRange(float a, float b) override { ranges.emplace_back(a, b); }
    bool PushSubRange(float, float, const std::string&) override { return ++pushes, true; }
    bool PopSubRange() override { return ++pops, true; }
};

NCProgressFactory::ProgressPtr MakeRoundRecorder(const std::string&, float, float, bool, bool, bool, const std::string&)
{
    return std::make_unique<RoundRecorder>();
}
} // namespace

// Three blocks (0 and 1 share two factors, 0 and 2 one, 1 and 2 none): the
// table matches an independent numpy version of the cross-validation, is
// symmetric and has a zero diagonal.
TEST(MOCAJointCV, CountsMatchNumpy)
{
    std::ifstream in(std::filesystem::path(KR_TEST_DATA_DIR) / "moca" / "jointcv_reference.txt");
    ASSERT_TRUE(in.good());
    int N = 0, nB = 0;
    in >> N >> nB;
    std::vector<FMatrix> blocks;
    for (int b = 0; b < nB; ++b) {
        blocks.push_back(moca_test::ReadBlock(in, N));
    }
    NCIntVector groups(N, 0);
    for (int i = 1; i <= N; ++i)
        in >> groups(i);
    std::vector<std::vector<int>> expected(static_cast<std::size_t>(nB),
                                           std::vector<int>(static_cast<std::size_t>(nB)));
    for (auto& row : expected)
        for (int& v : row)
            in >> v;
    ASSERT_FALSE(in.fail());

    Progress progress;
    const auto table = CrossValidateJointComponents(blocks, progress, groups);
    ASSERT_EQ(table.size(), static_cast<std::size_t>(nB));
    for (std::size_t i = 0; i < table.size(); ++i) {
        ASSERT_EQ(table[i].size(), static_cast<std::size_t>(nB));
        EXPECT_EQ(table[i][i], 0);
        for (std::size_t k = 0; k < table.size(); ++k) {
            EXPECT_EQ(table[i][k], expected[i][k]) << i << "," << k;
            EXPECT_EQ(table[i][k], table[k][i]);
        }
    }
}

TEST(MOCAJointCV, PairEdges)
{
    std::mt19937 rng(41);
    const int N = 30;
    const auto f = Factors(N, {4.0, 2.0, 3.0}, rng);
    const auto &a = f[0], &b = f[2];
    const FMatrix X1 = Block({a, f[1]}, 6, rng), X2 = Block({a}, 5, rng);
    Progress progress;
    const int withSevenGroups = CrossValidationJointTwoBlocks(X1, X2, 9, 0.01, progress, Groups(N, 7));
    EXPECT_EQ(withSevenGroups, 1);
    // Group codes need not be consecutive: codes 0, 3, 6, ... give the same rounds.
    EXPECT_EQ(CrossValidationJointTwoBlocks(X1, X2, 9, 0.01, progress, Groups(N, 7, 3)), withSevenGroups);
    // A single group leaves no training rows.
    EXPECT_EQ(CrossValidationJointTwoBlocks(X1, X2, 9, 0.01, progress, NCIntVector(N, 4)), 0);
    // The largest count asked for bounds the answer.
    const FMatrix Y1 = Block({a, b}, 6, rng), Y2 = Block({a, b}, 5, rng);
    EXPECT_EQ(CrossValidationJointTwoBlocks(Y1, Y2, 9, 0.01, progress, Groups(N, 5)), 2);
    EXPECT_EQ(CrossValidationJointTwoBlocks(Y1, Y2, 1, 0.01, progress, Groups(N, 5)), 1);
    // Single-variable blocks: at most one component.
    const FMatrix c1 = Block({a}, 1, rng), c2 = Block({a}, 1, rng);
    EXPECT_EQ(CrossValidationJointTwoBlocks(c1, c2, 9, 0.01, progress, Groups(N, 5)), 1);
}

// A single group leaves no training rows and no component, yet its round is
// still reported: the range over the one group and its closed sub-range.
TEST(MOCAJointCV, ASingleGroupIsStillReportedAsItsRound)
{
    const auto previous = NCProgressFactory::SetFactory(&MakeRoundRecorder);
    auto restore = scope_exit([previous] { NCProgressFactory::SetFactory(previous); });
    std::mt19937 rng(43);
    const int N = 12;
    const auto s = Scores(N, rng, 3.0);
    const FMatrix X1 = Block({s}, 4, rng), X2 = Block({s}, 3, rng);
    Progress progress;
    RoundRecorder::ranges.clear();
    RoundRecorder::pushes = RoundRecorder::pops = 0;
    EXPECT_EQ(CrossValidationJointTwoBlocks(X1, X2, 9, 0.01, progress, NCIntVector(N, 2)), 0);
    ASSERT_FALSE(RoundRecorder::ranges.empty());
    EXPECT_EQ(RoundRecorder::ranges.back(), std::make_pair(0.0F, 1.0F));
    EXPECT_EQ(RoundRecorder::pushes, 1);
    EXPECT_EQ(RoundRecorder::pops, 1);
}

// Blocks whose cross-product is exactly zero share nothing: 0, not a
// division by zero.
TEST(MOCAJointCV, ZeroCrossProductGivesNoComponent)
{
    const int N = 8;
    FMatrix X1(N, 2, 0.0F), X2(N, 2, 0.0F);
    // X1 lives on rows 1-4, X2 on rows 5-8: X1' X2 = 0.
    for (int i = 1; i <= 4; ++i) {
        X1(i, 1, static_cast<float>(i));
        X1(i, 2, static_cast<float>(5 - i * i));
        X2(i + 4, 1, static_cast<float>(2 * i - 3));
        X2(i + 4, 2, static_cast<float>(i % 2));
    }
    Progress progress;
    EXPECT_EQ(CrossValidationJointTwoBlocks(X1, X2, 9, 0.01, progress, Groups(N, 4)), 0);
}

TEST(MOCAJointCV, TwoBlockModelWeightsAndScores)
{
    std::mt19937 rng(43);
    const int N = 25;
    const auto f = Factors(N, {4.0, 2.0}, rng);
    const FMatrix X1 = Block(f, 5, rng), X2 = Block(f, 4, rng);
    TPWData first, second;
    Progress progress;
    GetTWP(X1, X2, 2, first, second, progress);
    ASSERT_EQ(first.mW.SizeRows(), 2);
    ASSERT_EQ(first.mW.SizeColumns(), 5);
    ASSERT_EQ(second.mW.SizeColumns(), 4);
    for (const TPWData* d : {&first, &second})
        for (int r = 1; r <= 2; ++r)
            EXPECT_NEAR(static_cast<double>(d->mW[r].GetSS()), 1.0, 1e-5);
    ASSERT_EQ(first.mT.SizeRows(), N);
    ASSERT_EQ(first.mT.SizeColumns(), 2);
    // T = X W' and P = X' T (T' T)^-1, so T P' reproduces X on the span of T.
    for (int i = 1; i <= N; ++i)
        for (int r = 1; r <= 2; ++r) {
            double t = 0;
            for (int j = 1; j <= 5; ++j)
                t += static_cast<double>(X1[i][j]) * first.mW[r][j];
            EXPECT_NEAR(first.mT[i][r], t, 1e-3 * (1 + std::fabs(t)));
        }
    // The first component's scores covary most: their covariance exceeds the second's.
    double c1 = 0, c2 = 0;
    for (int i = 1; i <= N; ++i) {
        c1 += static_cast<double>(first.mT[i][1]) * second.mT[i][1];
        c2 += static_cast<double>(first.mT[i][2]) * second.mT[i][2];
    }
    EXPECT_GT(std::fabs(c1), std::fabs(c2));
}
