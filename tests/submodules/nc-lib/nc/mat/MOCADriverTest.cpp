// The multiblock driver: input checks, processing order and its undoing,
// default groups, joint weights, initial joint parts, component sorting,
// progress weights and cancel.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <locale>
#include <random>
#include <string>
#include <vector>

#include "../spectral/QuietProgress.h"
#include "MOCATestUtil.h"
#include "nc/mat/MOCA.h"
#include "nc/mat/MOCANumerics.h"
#include "nc/util/NCError.h"
#include "nc/util/ncprogr.h"
#include "utl/Exception.h"
#include "utl/Precondition.h"
#include "utl/scope_exit.h"

namespace kr_test_MOCADriverTest
{

namespace
{
using moca_test::Factors;
using moca_test::Groups;
using moca_test::Scores;

NCDataMatrix<float> Block(const std::vector<std::vector<double>>& scores, int K, std::mt19937& rng, double noise = 0.02)
{
    return moca_test::Block(scores, K, rng, noise);
}

using FMatrix = NCDataMatrix<float>;
using FVector = NCDataVector<float>;

std::string What(const Exception& e)
{
    return e.Why(std::locale::classic());
}

// A progress implementation that records ranges and sub-range captions and
// answers cancel once asked often enough.
struct Recorder : QuietProgress
{
    static inline std::vector<std::pair<float, float>> ranges;
    static inline std::vector<std::string> captions;
    static inline int cancelAfter = -1; // number of cancel checks that pass
    static inline int checks = 0;

    bool IsBreakPressed() override { return cancelAfter >= 0 && checks++ >= cancelAfter; }
    void SetRange(float a, float b) override { ranges.emplace_back(a, b); }
    bool PushSubRange(float, float, const std::string& text) override
    {
        // The driver's own steps; the steps below it caption their own work.
        for (const char* step : {"Predict missing", "Crossvalidate joint components", "Combine loadings",
                                 "Filter joint variation", "Calculate joint components"})
            if (text == step)
                captions.push_back(text);
        return true;
    }
};

NCProgressFactory::ProgressPtr MakeRecorder(const std::string&, float, float, bool, bool, bool, const std::string&)
{
    return std::make_unique<Recorder>();
}
} // namespace

TEST(MOCADriver, InputThatCannotBeFittedIsRefused)
{
    std::mt19937 rng(5);
    const auto s = Scores(12, rng, 3.0);
    const FMatrix a = Block({s}, 4, rng), b = Block({s}, 3, rng), c = Block({s}, 5, rng);
    FMatrix shortBlock = a;
    shortBlock.RemoveRows(12, 1);
    const FMatrix zeros(12, 3, 0.0F);
    FMatrix withInf = b, withNaN = c;
    withInf(4, 2, std::numeric_limits<float>::infinity());
    withNaN(7, 1, std::numeric_limits<float>::quiet_NaN());
    NCIntVector negative(12, 0);
    negative(3) = -1;
    const NCIntVector tooFew(11, 0);

    struct Case
    {
        const char* label;
        std::vector<FMatrix> blocks;
        std::vector<std::vector<int>> joint;
        std::vector<int> unique;
        const NCIntVector* groups;
        const char* message;
    };
    const std::vector<Case> cases{
        {"one block", {a}, {}, {}, nullptr, "At least 2 blocks are needed"},
        {"no blocks", {}, {}, {}, nullptr, "At least 2 blocks are needed"},
        {"empty block", {a, FMatrix()}, {}, {}, nullptr, "at least one observation and one variable"},
        {"block without columns",
         {a, FMatrix(12, 0, 0.0F)},
         {},
         {},
         nullptr,
         "at least one observation and one variable"},
        {"rows differ", {a, shortBlock}, {}, {}, nullptr, "The block should have equal number of rows"},
        {"zero block", {a, zeros}, {}, {}, nullptr, "Block 2 has no variation: its sum of squares is 0."},
        {"infinite value", {a, withInf}, {}, {}, nullptr, "Block 2 holds a value that is not a finite number."},
        {"NaN value", {a, b, withNaN}, {}, {}, nullptr, "Block 3 holds a value that is not a finite number."},
        {"joint table shape",
         {a, b, c},
         {{0, 1}, {1, 0}},
         {},
         nullptr,
         "Incorrect number of components, should be 3x3"},
        {"unique counts", {a, b}, {}, {1, 1, 1}, nullptr, "Length of UniqueComponents must match number of blocks!"},
        {"negative group", {a, b}, {}, {}, &negative, "A cross-validation group number is negative."},
        {"group per observation", {a, b}, {}, {}, &tooFew, "one cross-validation group per observation"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        std::vector<NCIntVector> varGroups;
        for (const FMatrix& X : k.blocks)
            varGroups.emplace_back(X.SizeColumns(), 0);
        try {
            MOCA m(k.blocks, nullptr, varGroups, 0.05, MOCAOptions(), k.joint, k.unique, k.groups);
            ADD_FAILURE() << "fit ran";
        } catch (const Exception& e) {
            EXPECT_NE(What(e).find(k.message), std::string::npos) << What(e);
        }
    }

    // Observation groups given: one list of variable groups per block is the
    // caller's contract.
    const NCIntVector groups(12, 0);
    try {
        MOCA m({a, b}, nullptr, {NCIntVector(4, 0)}, 0.05, MOCAOptions(), {}, {}, &groups);
        ADD_FAILURE() << "fit ran";
    } catch (const PreconditionViolation& e) {
        EXPECT_EQ(e.Condition(), "mrVarCVGroups.size() == mrData.size()");
    }
}

// Blocks of 10 and 3 variables run with the 3-variable block first; the
// caller's per-block inputs follow that order and the results return in the
// caller's order. No groups given: G = min(7, 20, 3, 10) = 3.
TEST(MOCADriver, BlockOrderDefaultGroupsAndPerBlockInputs)
{
    std::mt19937 rng(11);
    const int N = 20;
    const auto f = Factors(N, {4.0, 2.0, 2.0}, rng);
    const auto &shared = f[0], &own1 = f[1], &own2 = f[2];
    const std::vector<FMatrix> blocks{Block({shared, own1}, 10, rng), Block({shared, own2}, 3, rng)};
    // Caller's variable groups: replaced because no observation groups are given.
    const std::vector<NCIntVector> varGroups{NCIntVector(10, 5), NCIntVector(3, 5)};
    const MOCA m(blocks, nullptr, varGroups, 0.05, MOCAOptions(), {}, {2, 0}, nullptr);

    ASSERT_EQ(m.mObsCVGroups.Size(), N);
    for (int i = 1; i <= N; ++i)
        EXPECT_EQ(m.mObsCVGroups[i], i % 3);
    ASSERT_EQ(m.mrVarCVGroups.size(), 2U);
    ASSERT_EQ(m.mrVarCVGroups[0].Size(), 10);
    ASSERT_EQ(m.mrVarCVGroups[1].Size(), 3);
    for (int j = 1; j <= 10; ++j)
        EXPECT_EQ(m.mrVarCVGroups[0][j], j % 3);

    // Record 0 describes the caller's 10-variable block, with its two unique components.
    const auto& r0 = m.mvecBlockData[0];
    const auto& r1 = m.mvecBlockData[1];
    EXPECT_EQ(r0.mWu.SizeRows(), 10);
    EXPECT_EQ(r0.mTu.SizeColumns(), 2);
    EXPECT_EQ(r1.mTu.SizeColumns(), 0);
    EXPECT_EQ(m.mvecInterimData[0].mX.SizeColumns(), 10);
    EXPECT_EQ(m.mrData[0].SizeColumns(), 10);
    EXPECT_EQ(r0.mdTotalSS, static_cast<double>(blocks[0].GetSS()));
    ASSERT_FALSE(r0.mTj.empty());
    ASSERT_TRUE(r0.mPj.front() && r1.mPj.front());
    EXPECT_EQ(r0.mPj.front()->Size(), 10);
    EXPECT_EQ(r1.mPj.front()->Size(), 3);
}

// Two blocks with the same number of variables go in ascending order of the
// deviation of their first row; the joint counts table follows the
// processing order, so a pair set to 0 by the caller gets no directions.
TEST(MOCADriver, JointCountsFollowTheCallersBlocks)
{
    std::mt19937 rng(17);
    const int N = 24;
    const auto f = Factors(N, {4.0, 3.0}, rng);
    const auto &s1 = f[0], &s2 = f[1];
    // Processing order: 4 variables, then 5, then 6 - caller's blocks 1, 2, 0.
    const std::vector<FMatrix> blocks{Block({s1, s2}, 6, rng), Block({s1, s2}, 4, rng), Block({s1}, 5, rng)};
    // Blocks 0 and 1 share two components; block 2 none with anybody.
    const std::vector<std::vector<int>> joint{{0, 2, 0}, {0, 0, 0}, {0, 0, 0}};
    const MOCA m(blocks, nullptr, {}, 0.05, MOCAOptions(), joint, {0, 0, 0}, nullptr);

    EXPECT_EQ(m.mvecInterimData[0].mW.SizeColumns(), 2);
    EXPECT_EQ(m.mvecInterimData[1].mW.SizeColumns(), 2);
    EXPECT_EQ(m.mvecInterimData[2].mW.SizeColumns(), 0);
    EXPECT_EQ(m.mvecInterimData[2].mW.SizeRows(), 5);
    EXPECT_EQ(m.mvecInterimData[2].mT.SizeRows(), N);
    ASSERT_EQ(m.mvecBlockData[2].mTj.size(), 2U);
    for (std::size_t k = 0; k < 2; ++k) {
        EXPECT_FALSE(m.mvecBlockData[2].mTj[k]);
        EXPECT_TRUE(m.mvecBlockData[0].mTj[k]);
        EXPECT_TRUE(m.mvecBlockData[1].mTj[k]);
    }
}

TEST(MOCADriver, CombineLoadingsGivesUnitJointWeights)
{
    std::mt19937 rng(23);
    const int N = 30;
    const auto f = Factors(N, {5.0, 2.0}, rng);
    const auto& s = f[0];
    const std::vector<FMatrix> blocks{Block({s, f[1]}, 5, rng), Block({s}, 4, rng)};
    NCProgress progress("", 0.0F, 1.0F, false, false, false, "");
    MOCA m;
    const auto W = m.CombineLoadings(blocks, progress, {{0, 1}, {1, 0}});
    ASSERT_EQ(W.size(), 2U);
    for (std::size_t b = 0; b < 2; ++b) {
        ASSERT_EQ(W[b].SizeRows(), blocks[b].SizeColumns());
        ASSERT_EQ(W[b].SizeColumns(), 1);
        double len = 0;
        for (int j = 1; j <= W[b].SizeRows(); ++j)
            len += static_cast<double>(W[b][j][1]) * W[b][j][1];
        EXPECT_NEAR(len, 1.0, 1e-5);
    }
    // The weights are the directions of largest covariance with the other
    // block: along each block's loading of the shared factor, X' s / s's.
    for (std::size_t b = 0; b < 2; ++b) {
        double ss = 0, dot = 0, len = 0;
        for (const double v : s)
            ss += v * v;
        for (int j = 1; j <= W[b].SizeRows(); ++j) {
            double l = 0;
            for (int i = 1; i <= N; ++i)
                l += static_cast<double>(blocks[b][i][j]) * s[static_cast<std::size_t>(i - 1)];
            l /= ss;
            dot += l * W[b][j][1];
            len += l * l;
        }
        EXPECT_GT(std::fabs(dot) / std::sqrt(len), 0.999) << b;
    }
    // A pair count below 1 gives no directions.
    const auto none = m.CombineLoadings(blocks, progress, {{0, 0}, {0, 0}});
    EXPECT_EQ(none[0].SizeColumns(), 0);
    EXPECT_EQ(none[1].SizeColumns(), 0);
    try {
        m.CombineLoadings({blocks[0]}, progress, {});
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_NE(What(e).find("At least 2 blocks are needed"), std::string::npos);
    }
}

// Joint loadings of dependent joint scores cannot be formed: an error
// instead of loadings from a failed inverse.
TEST(MOCADriver, SingularJointScoresAreAnError)
{
    std::mt19937 rng(29);
    const auto s = Scores(10, rng, 2.0);
    FMatrix X = Block({s, Scores(10, rng, 1.0)}, 3, rng);
    MOCA m;
    m.mrData = {X};
    m.mvecBlockData.resize(1);
    m.mvecInterimData.resize(1);
    m.mvecInterimData[0].mX = X;
    FMatrix W(3, 2, 0.0F);
    W(1, 1, 1.0F);
    W(1, 2, 1.0F); // the same direction twice
    EXPECT_THROW(m.SetupInitialJoint({W}), NCError);

    // The same direction twice in the rows of W: the scores' cross-product
    // is singular. Its column here has a sum of squares of 8, so the
    // elimination meets an exact zero pivot whatever the rounding.
    FMatrix T, P;
    FMatrix X8 = X;
    for (int i = 1; i <= X8.SizeRows(); ++i)
        X8(i, 2, i <= 8 ? (i % 2 == 0 ? 1.0F : -1.0F) : 0.0F);
    FMatrix Wrows(2, 3, 0.0F);
    Wrows(1, 2, 1.0F);
    Wrows(2, 2, 1.0F);
    EXPECT_THROW(GetTP(X8, Wrows, T, P), NCError);

    // A block without joint directions gets empty joint matrices of the right height.
    m.SetupInitialJoint({FMatrix()});
    EXPECT_EQ(m.mvecInterimData[0].mT.SizeRows(), 10);
    EXPECT_EQ(m.mvecInterimData[0].mT.SizeColumns(), 0);
    EXPECT_EQ(m.mvecInterimData[0].mP.SizeRows(), 3);
    EXPECT_EQ(m.mvecInterimData[0].mW.SizeRows(), 3);
    EXPECT_EQ(m.mvecBlockData[0].mdTotalSS, static_cast<double>(X.GetSS()));
}

// Components shared by blocks {1, 2}, {1, 2, 3}, {2, 3} sort to 2, 1, 3, and
// every per-component field moves with them.
TEST(MOCADriver, SortComponentsByNumberOfBlocks)
{
    MOCA m;
    m.mvecBlockData.resize(3);
    const std::vector<std::vector<bool>> takesPart{{true, true, false}, {true, true, true}, {false, true, true}};
    for (std::size_t b = 0; b < 3; ++b) {
        auto& r = m.mvecBlockData[b];
        r.mR2Xj = FVector(3, 0.0F);
        r.mR2VXj = FMatrix(3, 2, 0.0F);
        for (std::size_t k = 0; k < 3; ++k) {
            const float tag = static_cast<float>(10 * (k + 1) + b);
            if (takesPart[k][b]) {
                r.mTj.push_back(std::make_shared<FVector>(1, tag));
                r.mWj.push_back(std::make_shared<FVector>(1, tag + 0.5F));
                r.mPj.push_back(std::make_shared<FVector>(1, tag + 0.25F));
            } else {
                r.mTj.emplace_back();
                r.mWj.emplace_back();
                r.mPj.emplace_back();
            }
            r.mvecExplainedJ.push_back(tag);
            r.mR2Xj(static_cast<int>(k) + 1, tag);
            r.mR2VXj(static_cast<int>(k) + 1, 2, tag);
        }
    }
    m.SortComponents();
    EXPECT_EQ(m.mvecComponentOrder, (std::vector<std::int32_t>{2, 1, 3}));
    const std::vector<int> oldOf{2, 1, 3};
    for (std::size_t b = 0; b < 3; ++b) {
        const auto& r = m.mvecBlockData[b];
        for (std::size_t k = 0; k < 3; ++k) {
            const std::size_t old = static_cast<std::size_t>(oldOf[k] - 1);
            const float tag = static_cast<float>(10 * (old + 1) + b);
            EXPECT_EQ(static_cast<bool>(r.mTj[k]), static_cast<bool>(takesPart[old][b]));
            if (r.mTj[k]) {
                EXPECT_EQ((*r.mTj[k])[1], tag);
                EXPECT_EQ((*r.mWj[k])[1], tag + 0.5F);
                EXPECT_EQ((*r.mPj[k])[1], tag + 0.25F);
            }
            EXPECT_EQ(r.mvecExplainedJ[k], tag);
            EXPECT_EQ(r.mR2Xj[static_cast<int>(k) + 1], tag);
            EXPECT_EQ(r.mR2VXj[static_cast<int>(k) + 1][2], tag);
        }
    }
}

// The progress budget of four blocks with the full search is 27 + 10 x 11;
// a cancel at any of the driver's checks ends the fit with CancelException.
TEST(MOCADriver, ProgressWeightsAndCancel)
{
    const auto previous = NCProgressFactory::SetFactory(&MakeRecorder);
    auto restore = scope_exit([previous] {
        NCProgressFactory::SetFactory(previous);
        Recorder::cancelAfter = -1;
    });
    std::mt19937 rng(31);
    const int N = 16;
    const auto s = Scores(N, rng, 3.0);
    const std::vector<FMatrix> blocks{Block({s}, 3, rng), Block({s}, 4, rng), Block({s}, 5, rng), Block({s}, 6, rng)};
    MOCAOptions full;
    full.mbFastSearch = false;
    for (const int passing : {0, 2, 5}) {
        SCOPED_TRACE(passing);
        Recorder::ranges.clear();
        Recorder::captions.clear();
        Recorder::checks = 0;
        Recorder::cancelAfter = passing;
        EXPECT_THROW(MOCA(blocks, nullptr, {}, 0.05, full, {}, {}, nullptr), CancelException);
        ASSERT_FALSE(Recorder::ranges.empty());
        EXPECT_EQ(Recorder::ranges.front(), std::make_pair(0.0F, 137.0F));
        EXPECT_EQ(Recorder::captions.size(), static_cast<std::size_t>(passing));
    }
    // Without cancel every step runs, captioned in order.
    Recorder::captions.clear();
    Recorder::cancelAfter = -1;
    MOCAOptions fast;
    const MOCA m(blocks, nullptr, {}, 0.05, fast, {}, {}, nullptr);
    EXPECT_EQ(Recorder::captions,
              (std::vector<std::string>{"Predict missing", "Crossvalidate joint components", "Combine loadings",
                                        "Filter joint variation", "Calculate joint components"}));
}

// Awkward but valid blocks run to the end: a constant block, a block with a
// column missing throughout, a single observation column each.
TEST(MOCADriver, AwkwardBlocksRunThrough)
{
    std::mt19937 rng(67);
    const int N = 15;
    const auto f = Factors(N, {3.0, 2.0}, rng);
    const FMatrix a = Block(f, 4, rng);
    const FMatrix constant(N, 3, 2.5F);
    FMatrix holey = Block({f[0]}, 3, rng);
    for (int i = 1; i <= N; ++i)
        holey(i, 2, -99.0F);
    const std::vector<std::vector<FMatrix>> cases{
        {a, constant}, {a, holey}, {Block({f[0]}, 1, rng), Block({f[0]}, 1, rng)}};
    for (std::size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(k);
        for (const bool bFast : {true, false}) {
            MOCAOptions o;
            o.mbFastSearch = bFast;
            try {
                const MOCA m(cases[k], nullptr, {}, 0.05, o, {}, {}, nullptr);
                ASSERT_EQ(m.mvecBlockData.size(), 2U);
                EXPECT_EQ(m.mvecBlockData[0].mTj.size(), m.mvecBlockData[1].mTj.size());
                for (const auto& r : m.mvecBlockData)
                    for (int l = 1; l <= r.mR2Xu.Size(); ++l)
                        EXPECT_TRUE(std::isfinite(r.mR2Xu[l]));
            } catch (const Exception& e) {
                ADD_FAILURE() << What(e);
            }
        }
    }
}
} // namespace kr_test_MOCADriverTest
