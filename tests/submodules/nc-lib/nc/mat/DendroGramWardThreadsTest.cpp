// Ward's method under the library's thread setting: the joins give the same
// bits for 1, 2 and 8 threads, and an error in a join's cost reaches the
// caller whatever the setting.
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ClusterTestUtil.h"
#include "nc/mat/cluster/DendroGramBuilder.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"

using namespace DendroGram;
using ClusterTest::Threads;
using NCMissing::kMis;

namespace
{
// Every join: the two cluster numbers and the bits of the height.
std::vector<std::uint64_t> Joins(const NCDataMatrix<float>& rData, int iMode)
{
    WardDistanceCalculator ward(iMode);
    ward.Init(rData, nullptr);
    std::vector<std::uint64_t> joins;
    // Each call merges two clusters into one, so n rows take n - 1 calls: 400 rows give 399
    // entries.
    for (int k = 1; k < rData.SizeRows(); ++k) {
        int a = 0, b = 0;
        const float h = ward.FindNearestAndMerge(a, b);
        std::uint32_t bits = 0;
        // Copying the bits makes the later comparison exact: 0.0 and -0.0 count as different, and
        // a NaN equals a NaN of the same bits.
        std::memcpy(&bits, &h, sizeof bits);
        // a fills bits 48 to 63, b bits 32 to 47 and the height the low 32, so a = 3, b = 7 and h
        // = 1.0f give 0x000300073F800000. The fields stay apart only while a and b lie in 0 to
        // 65535.
        joins.push_back(static_cast<std::uint64_t>(a) << 48 | static_cast<std::uint64_t>(b) << 32 | bits);
    }
    return joins;
}

struct Data
{
    std::string mstrName;
    NCDataMatrix<float> mX;
};

std::vector<Data> Sets()
{
    // All three sets draw from this one generator, so an added or moved draw changes the data that
    // follow it.
    std::mt19937 gen(30122026);
    std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
    std::uniform_int_distribution<int> digit(0, 2);
    std::uniform_int_distribution<int> exponent(-40, 20);
    std::vector<Data> sets;
    NCDataMatrix<float> random(400, 120, 0.0f), ties(400, 100, 0.0f), wide(400, 100, 0.0f);
    for (int i = 1; i <= 400; ++i)
        for (int j = 1; j <= 120; ++j)
            random(i, j, uniform(gen) < 0.04f ? kMis : uniform(gen));
    for (int i = 1; i <= 400; ++i)
        for (int j = 1; j <= 100; ++j) {
            // With only the values 0, 1 and 2, equal costs are likely, so the choice among ties
            // must not depend on the threads.
            ties(i, j, static_cast<float>(digit(gen)));
            wide(i, j, std::ldexp(1.0f + uniform(gen), exponent(gen)));
        }
    sets.push_back({"random with missing values 400 x 120", random});
    sets.push_back({"integers 400 x 100", ties});
    sets.push_back({"magnitudes 2^-40 to 2^20, 400 x 100", wide});
    return sets;
}
} // namespace

TEST(DendroGramWardThreads, JoinsAreTheSameBitsForAnyThreadCount)
{
    for (const Data& d : Sets()) {
        for (int iMode : {0, 1}) {
            std::vector<std::uint64_t> expected;
            {
                // The braces end this object's life before the loop below constructs the next
                // setting.
                Threads one(1);
                expected = Joins(d.mX, iMode);
            }
            for (int P : {2, 8}) {
                Threads threads(P);
                const auto joins = Joins(d.mX, iMode);
                // Checked first because the loop indexes expected by the positions of joins.
                ASSERT_EQ(joins.size(), expected.size());
                for (std::size_t k = 0; k < joins.size(); ++k)
                    ASSERT_EQ(joins[k], expected[k])
                        << d.mstrName << ", mode " << iMode << ", " << P << " threads, join " << k;
            }
        }
    }
}

// A square that overflows makes the first join's cost to that row NaN; the
// calculator then serves a new clustering.
TEST(DendroGramWardThreads, CostErrorReachesTheCallerForAnyThreadCount)
{
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
    NCDataMatrix<float> X(300, 150, 0.0f);
    for (int i = 1; i <= 300; ++i)
        for (int j = 1; j <= 150; ++j)
            X(i, j, uniform(gen));
    // Copied before the next line spoils X.
    const NCDataMatrix<float> good = X;
    // The value itself is a finite float; its square, about 9e76, is beyond the largest float,
    // about 3.4e38.
    X(251, 3, 3.0e38f);
    for (int P : {1, 2, 8}) {
        Threads threads(P);
        WardDistanceCalculator ward(1);
        EXPECT_THROW(GetDendroGram(X, ward, nullptr, nullptr), NCError) << P << " threads";
        // The same ward object that has just thrown is used again, so state left by the failed run
        // would show here.
        DendroGramNode* p = GetDendroGram(good, ward, nullptr, nullptr);
        ASSERT_NE(p, nullptr) << P << " threads";
        EXPECT_GT(p->GetHeight(), 0.0f);
        p->Destroy();
    }
}
