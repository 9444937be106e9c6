/*
 * Checks that GetIndexLookupVector gives each identifier's 1-based position in the reference, or
 * -1 if absent.
 */
#include <gtest/gtest.h>

#include "nc/mat/LookupMap.h"

namespace
{
// Copies the 1-based vector so that one EXPECT_EQ compares length and elements.
std::vector<int> Values(const NCIntegralVector<int, -99>& v)
{
    std::vector<int> out;
    for (int i = 1; i <= v.Size(); ++i)
        out.push_back(v[i]);
    return out;
}
} // namespace

TEST(GetIndexLookupVector, FirstPositionAndMissingIdentifiers)
{
    const NCIntegralVector<unsigned int, 0u> lookFor{5u, 7u, 9u};
    const NCIntegralVector<unsigned int, 0u> reference{9u, 5u, 5u};
    // 5 is at positions 2 and 3, and the first wins; 7 is absent.
    EXPECT_EQ(Values(GetIndexLookupVector(lookFor, reference)), (std::vector<int>{2, -1, 1}));

    // The result's length follows lookFor, even when the reference is empty.
    const NCIntegralVector<unsigned int, 0u> empty;
    EXPECT_EQ(GetIndexLookupVector(empty, reference).Size(), 0);
    EXPECT_EQ(Values(GetIndexLookupVector(lookFor, empty)), (std::vector<int>{-1, -1, -1}));

    // Large identifiers compare unsigned.
    const NCIntegralVector<unsigned int, 0u> big{4000000000u, 1u};
    const NCIntegralVector<unsigned int, 0u> bigRef{1u, 4000000000u};
    EXPECT_EQ(Values(GetIndexLookupVector(big, bigRef)), (std::vector<int>{2, 1}));
}
