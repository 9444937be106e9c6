#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <ctime>
#include <set>
#include <thread>
#include <vector>

#include "utl/id.h"

TEST(NearUniqueID, ConsecutiveAndWrapping)
{
    const std::uint32_t first = GetNearUniqueID();
    const std::uint32_t second = GetNearUniqueID();
    EXPECT_LE(first, UNIQUEID_MAXVAL);
    EXPECT_EQ(second, first == UNIQUEID_MAXVAL ? 0u : first + 1);

    DvIdDetail::SetNextNearUniqueID(0xC271D4FFu);
    EXPECT_EQ(GetNearUniqueID(), 0xC271D4FFu);
    EXPECT_EQ(GetNearUniqueID(), 0xC271D500u);
    EXPECT_EQ(GetNearUniqueID(), 0u);
    EXPECT_EQ(GetNearUniqueID(), 1u);

    // Values above the range are never handed out.
    DvIdDetail::SetNextNearUniqueID(0xFFFFFFF0u);
    EXPECT_EQ(GetNearUniqueID(), UNIQUEID_MAXVAL);
    EXPECT_EQ(GetNearUniqueID(), 0u);
}

TEST(NearUniqueID, NoDuplicatesAcrossThreads)
{
    DvIdDetail::SetNextNearUniqueID(1000);
    std::vector<std::vector<std::uint32_t>> got(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&got, t] {
            for (int i = 0; i < 5000; ++i)
                got[t].push_back(GetNearUniqueID());
        });
    for (auto& th : threads)
        th.join();
    std::set<std::uint32_t> all;
    for (const auto& v : got)
        all.insert(v.begin(), v.end());
    ASSERT_EQ(all.size(), 20000u);
    EXPECT_EQ(*all.begin(), 1000u);
    EXPECT_EQ(*all.rbegin(), 20999u);
}

// Drawing the start leaves the host's random() sequence where the host put
// it, and two draws in the same second differ.
TEST(NearUniqueID, DrawingTheStartLeavesTheHostsRandomSequenceAlone)
{
    ::srandom(7u);
    const long first = ::random();
    const long second = ::random();
    ::srandom(7u);
    EXPECT_EQ(::random(), first);
    DvIdDetail::RedrawNearUniqueIDStart();
    const std::uint32_t start = GetNearUniqueID();
    EXPECT_LE(start, 0x7FFFFFFFu);
    EXPECT_EQ(::random(), second);
    std::set<std::uint32_t> starts{start};
    for (int i = 0; i < 8; ++i) {
        DvIdDetail::RedrawNearUniqueIDStart();
        starts.insert(GetNearUniqueID());
    }
    EXPECT_GT(starts.size(), 1u);
}
