/*
 * Checks factorials, the enumeration of the ways to split N into K ordered non-negative parts, and
 * the list of strictly decreasing digit sequences with its inverse index. Small cases pin the
 * exact order, while larger ones compare counts with closed formulas. The enumerator keeps its
 * position between calls: a loop calls Next before it reads a composition, and a true return ends
 * the round.
 */
#include <gtest/gtest.h>

#include <list>
#include <vector>

#include "nc/mat/Combinatorics.h"
#include "nc/util/NCError.h"

using namespace DvCombinatorics;

TEST(Factorial, TableRangeAndOverflow)
{
    EXPECT_EQ(Factorial(0), 1u);
    EXPECT_EQ(Factorial(1), 1u);
    EXPECT_EQ(Factorial(10), 3628800u);
    EXPECT_EQ(Factorial(20), 2432902008176640000ULL);
    // 21! is about 5.1e19, above the unsigned 64-bit limit of about 1.8e19, so it must throw
    // instead of wrapping.
    EXPECT_THROW(Factorial(21), NCError);
}

namespace
{
// Next returns false while there is a composition to read, hence the negated loop condition. The
// enumerator is taken by reference and stays where the round ended, so a caller can run a second
// round on it.
std::vector<std::vector<std::int64_t>> Enumerate(std::int64_t N, std::int64_t K, NIntoK& e)
{
    std::vector<std::vector<std::int64_t>> out;
    while (!e.Next())
        out.push_back(e.GetComposition());
    (void)N;
    (void)K;
    return out;
}
} // namespace

TEST(NIntoK, CompositionOrderAndRestart)
{
    struct Case
    {
        std::int64_t N, K;
        std::vector<std::vector<std::int64_t>> expected;
    };
    const std::vector<Case> cases = {
        {3, 2, {{3, 0}, {2, 1}, {1, 2}, {0, 3}}},
        {2, 3, {{2, 0, 0}, {1, 1, 0}, {0, 2, 0}, {1, 0, 1}, {0, 1, 1}, {0, 0, 2}}},
        {1, 3, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
        {4, 1, {{4}}},
    };
    for (const auto& c : cases) {
        NIntoK e(c.N, c.K);
        EXPECT_EQ(Enumerate(c.N, c.K, e), c.expected) << c.N << " into " << c.K;
        // The call that returned true has already gone back to the first composition.
        std::vector<std::int64_t> first(static_cast<std::size_t>(c.K), 0);
        first[0] = c.N;
        EXPECT_EQ(e.GetComposition(), first);
        // The call that returned true stands on the first composition, so a
        // second loop continues with the second one.
        EXPECT_EQ(Enumerate(c.N, c.K, e),
                  std::vector<std::vector<std::int64_t>>(c.expected.begin() + 1, c.expected.end()));
    }
}

TEST(NIntoK, CountIsBinomialForLargerCases)
{
    // Six units and three dividers fill nine places, which gives C(9, 3) splits.
    NIntoK e(6, 4);
    int count = 0;
    while (!e.Next()) {
        std::int64_t sum = 0;
        for (auto v : e.GetComposition()) {
            EXPECT_GE(v, 0);
            sum += v;
        }
        EXPECT_EQ(sum, 6);
        ++count;
    }
    EXPECT_EQ(count, 84); // C(9, 3)
}

TEST(NIntoK, RejectsNonPositiveArguments)
{
    EXPECT_THROW(NIntoK(0, 2), NCError);
    EXPECT_THROW(NIntoK(2, -1), NCError);
    try {
        NIntoK(0, 2);
    } catch (const NCError& e) {
        EXPECT_EQ(e.GetLevel(), NCError::Level2);
    }
}

TEST(Metadrome, SequenceOrder)
{
    std::vector<std::vector<int>> v;
    GenerateMetadromeSequence(std::uint64_t{4}, v);
    // Shorter sequences come first; among pairs the last digit varies slowest, so 3 1 precedes 3
    // 2.
    const std::vector<std::vector<int>> expected4 = {{1}, {2}, {3}, {2, 1}, {3, 1}, {3, 2}, {3, 2, 1}};
    EXPECT_EQ(v, expected4);

    // The entry already present must survive: the generator appends.
    std::vector<std::vector<int>> v3 = {{42}};
    GenerateMetadromeSequence(std::uint64_t{3}, v3);
    const std::vector<std::vector<int>> expected3 = {{42}, {1}, {2}, {2, 1}};
    EXPECT_EQ(v3, expected3);

    std::vector<std::vector<int>> v5;
    GenerateMetadromeSequence(std::uint64_t{5}, v5);
    const std::vector<std::vector<int>> pairs5 = {{2, 1}, {3, 1}, {4, 1}, {3, 2}, {4, 2}, {4, 3}};
    // Four single digits take indices 0 to 3, so the six pairs occupy 4 to 9.
    EXPECT_EQ(std::vector<std::vector<int>>(v5.begin() + 4, v5.begin() + 10), pairs5);

    std::vector<std::vector<int>> v6;
    GenerateMetadromeSequence(std::uint64_t{6}, v6);
    ASSERT_EQ(v6.size(), 31u);
    EXPECT_EQ(v6[5], (std::vector<int>{2, 1}));
    EXPECT_EQ(v6.back(), (std::vector<int>{5, 4, 3, 2, 1}));

    std::vector<std::vector<int>> v1, v2;
    GenerateMetadromeSequence(std::uint64_t{1}, v1);
    GenerateMetadromeSequence(std::uint64_t{2}, v2);
    EXPECT_TRUE(v1.empty());
    EXPECT_EQ(v2, (std::vector<std::vector<int>>{{1}}));
}

TEST(Metadrome, IndexByCounting)
{
    EXPECT_EQ(GetMetadromeIndex(std::list<int>{3}, 5), 2);
    EXPECT_EQ(GetMetadromeIndex(std::list<int>{2, 1}, 5), 4);
    // Four singles and five pairs come before this one: 4 + 5 = 9, counted from zero.
    EXPECT_EQ(GetMetadromeIndex(std::list<int>{4, 3}, 5), 9);
    EXPECT_EQ(GetMetadromeIndex(std::list<int>{3, 2, 1}, 5), 10);
    EXPECT_EQ(GetMetadromeIndex(std::list<int>{4, 3, 2, 1}, 5), 14);
    EXPECT_EQ(GetMetadromeIndex(std::list<int>{}, 5), -1);

    for (int n = 1; n <= 13; ++n) {
        std::vector<std::vector<int>> seq;
        GenerateMetadromeSequence(static_cast<std::uint64_t>(n), seq);
        // One sequence per nonempty subset of the digits 1 to n-1: n = 4 gives 2^3 - 1 = 7. For n
        // = 1 the list is empty.
        ASSERT_EQ(seq.size(), (std::size_t{1} << (n - 1)) - 1);
        for (std::size_t i = 0; i < seq.size(); ++i) {
            const std::list<int> l(seq[i].begin(), seq[i].end());
            ASSERT_EQ(GetMetadromeIndex(l, n), static_cast<int>(i)) << "n=" << n;
        }
    }
}
