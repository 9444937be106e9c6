#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "nc/mat/IntPool.h"

// The pool is process-wide; this test assumes nothing else in the test
// program takes cells, so it starts from an empty free list.
TEST(IntPool, LifoCellsFromBuffers)
{
    int* a = IntPool::GetInt();
    int* b = IntPool::GetInt();
    EXPECT_EQ(a - b, 1); // a fresh buffer hands out its last cell first, then downwards
    IntPool::ReleaseInt(a);
    EXPECT_EQ(IntPool::GetInt(), a);
    *a = 7;
    *b = 8;
    EXPECT_EQ(*a, 7);

    // Take the rest of the first buffer, then one more: it comes from a new buffer.
    std::vector<int*> cells = {a, b};
    for (int i = 2; i < IntPool::iBufferCells; ++i)
        cells.push_back(IntPool::GetInt());
    const int* lowest = cells.back();
    EXPECT_EQ(a - lowest, IntPool::iBufferCells - 1);
    int* extra = IntPool::GetInt();
    EXPECT_TRUE(extra < lowest || extra > a);
    cells.push_back(extra);
    EXPECT_EQ(std::set<int*>(cells.begin(), cells.end()).size(), cells.size());
    for (int* p : cells)
        IntPool::ReleaseInt(p);
}

TEST(IntPool, ConcurrentUseHandsOutDistinctCells)
{
    constexpr int kThreads = 4, kPerThread = 5000;
    std::vector<std::vector<int*>> taken(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&taken, t] {
            for (int i = 0; i < kPerThread; ++i) {
                int* p = IntPool::GetInt();
                *p = t;
                taken[t].push_back(p);
            }
        });
    for (auto& th : threads)
        th.join();
    std::set<int*> all;
    for (int t = 0; t < kThreads; ++t)
        for (int* p : taken[t]) {
            EXPECT_EQ(*p, t);
            all.insert(p);
        }
    EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kPerThread));
    for (auto& v : taken)
        for (int* p : v)
            IntPool::ReleaseInt(p);
}
