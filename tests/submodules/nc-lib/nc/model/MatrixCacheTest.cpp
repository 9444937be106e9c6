#include "nc/model/MatrixCache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

TEST(MatrixCache, StoresReplacesAndClears)
{
    bool bOn = true;
    MatrixCache cache([&] { return bOn; });
    const MatrixID id(2, 0, MatrixID::RegressionCoefficients);
    EXPECT_FALSE(cache.GetCachedMatrix(id));

    cache.CacheMatrix(id, NCDataMatrix<float>(2, 2, 1.0f));
    const MatrixCache::MatrixPtr first = cache.GetCachedMatrix(id);
    ASSERT_TRUE(first);
    cache.CacheMatrix(id, NCDataMatrix<float>(3, 1, 5.0f));
    const MatrixCache::MatrixPtr second = cache.GetCachedMatrix(id);
    ASSERT_TRUE(second);
    EXPECT_EQ(3, second->SizeRows());
    // The holder of the replaced matrix keeps it unchanged.
    EXPECT_EQ(2, first->SizeRows());
    EXPECT_EQ(1.0f, (*first)[2][2]);

    // Keys differing only in kind, or only in the second value, are apart.
    EXPECT_FALSE(cache.GetCachedMatrix(MatrixID(2, 0, MatrixID::PCorr)));
    EXPECT_FALSE(cache.GetCachedMatrix(MatrixID(2, 1, MatrixID::RegressionCoefficients)));
    cache.CacheMatrix(MatrixID(2, 1, MatrixID::RegressionCoefficients), NCDataMatrix<float>(1, 1, 7.0f));
    EXPECT_EQ(3, cache.GetCachedMatrix(id)->SizeRows());

    cache.ClearCache();
    EXPECT_FALSE(cache.GetCachedMatrix(id));
    EXPECT_EQ(3, second->SizeRows());
}

TEST(MatrixCache, ProjectCacheSwitchOff)
{
    bool bOn = false;
    MatrixCache cache([&] { return bOn; });
    const MatrixID id(0, 0, MatrixID::OLevX);
    const auto p = cache.CacheMatrix(id, NCDataMatrix<float>(1, 1, 2.0f));
    ASSERT_TRUE(p); // the caller still gets its matrix
    EXPECT_FALSE(cache.GetCachedMatrix(id));

    // Stored while on, hidden while off, and cleared even while off.
    bOn = true;
    cache.CacheMatrix(id, NCDataMatrix<float>(1, 1, 2.0f));
    bOn = false;
    EXPECT_FALSE(cache.GetCachedMatrix(id));
    cache.ClearCache();
    bOn = true;
    EXPECT_FALSE(cache.GetCachedMatrix(id));
}

TEST(MatrixCache, ConcurrentGettersSeeWholeMatrices)
{
    MatrixCache cache(nullptr);
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                const MatrixID id(i % 5, 0, MatrixID::XVariables);
                auto p = cache.GetCachedMatrix(id);
                if (!p)
                    p = cache.CacheMatrix(id, NCDataMatrix<float>(4, 4, static_cast<float>(i % 5)));
                if (p->SizeRows() != 4 || (*p)[4][4] != static_cast<float>(i % 5))
                    ++bad;
                if (t == 0 && i % 50 == 0)
                    cache.ClearCache();
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(0, bad.load());
}

// Kept objects: apart by their whole key, replaced under the same key,
// hidden while the switch is off, emptied with the matrices, and bounded in
// number and in bytes (a store past a bound drops the others; one larger
// than the byte bound alone is not kept).
TEST(MatrixCache, KeepsObjectsByKeyWithinItsBounds)
{
    bool bOn = true;
    MatrixCache cache([&] { return bOn; });
    const MatrixCache::ObjectKey a{1, 2, -1}, b{1, 2, 1, 3}, c{1, 2};
    cache.CacheObject(a, std::make_shared<const int>(7), 100);
    cache.CacheObject(b, std::make_shared<const int>(8), 100);
    ASSERT_TRUE(cache.GetCachedObject(a));
    EXPECT_EQ(7, *std::static_pointer_cast<const int>(cache.GetCachedObject(a)));
    EXPECT_EQ(8, *std::static_pointer_cast<const int>(cache.GetCachedObject(b)));
    EXPECT_FALSE(cache.GetCachedObject(c)); // a prefix of a key is another key

    const auto held = cache.GetCachedObject(a);
    cache.CacheObject(a, std::make_shared<const int>(9), 100);
    EXPECT_EQ(9, *std::static_pointer_cast<const int>(cache.GetCachedObject(a)));
    EXPECT_EQ(7, *std::static_pointer_cast<const int>(held)); // the holder keeps the replaced one

    bOn = false;
    EXPECT_FALSE(cache.GetCachedObject(a));
    cache.CacheObject(c, std::make_shared<const int>(1), 100);
    bOn = true;
    EXPECT_FALSE(cache.GetCachedObject(c));

    // Matrices and objects go together.
    cache.CacheMatrix(MatrixID(1, 0, MatrixID::PCorr), NCDataMatrix<float>(1, 1, 1.0f));
    cache.ClearCache();
    EXPECT_FALSE(cache.GetCachedObject(a));
    EXPECT_FALSE(cache.GetCachedObject(b));
    EXPECT_FALSE(cache.GetCachedMatrix(MatrixID(1, 0, MatrixID::PCorr)));

    // The count bound: the store after the last place drops the others.
    for (int k = 0; k < static_cast<int>(MatrixCache::kMaxObjects); ++k)
        cache.CacheObject({k}, std::make_shared<const int>(k), 1);
    EXPECT_TRUE(cache.GetCachedObject({0}));
    EXPECT_TRUE(cache.GetCachedObject({static_cast<int>(MatrixCache::kMaxObjects) - 1}));
    cache.CacheObject({0}, std::make_shared<const int>(-1), 1); // a replacement takes no new place
    EXPECT_TRUE(cache.GetCachedObject({1}));
    cache.CacheObject({-5}, std::make_shared<const int>(-5), 1);
    EXPECT_TRUE(cache.GetCachedObject({-5}));
    EXPECT_FALSE(cache.GetCachedObject({0}));
    EXPECT_FALSE(cache.GetCachedObject({1}));

    // The byte bound.
    cache.ClearCache();
    const std::size_t uHalf = MatrixCache::kMaxObjectBytes / 2;
    cache.CacheObject({1}, std::make_shared<const int>(1), uHalf);
    cache.CacheObject({2}, std::make_shared<const int>(2), uHalf);
    EXPECT_TRUE(cache.GetCachedObject({1}));
    EXPECT_TRUE(cache.GetCachedObject({2}));
    cache.CacheObject({3}, std::make_shared<const int>(3), 1);
    EXPECT_TRUE(cache.GetCachedObject({3}));
    EXPECT_FALSE(cache.GetCachedObject({1}));
    EXPECT_FALSE(cache.GetCachedObject({2}));
    // Replacing an object frees its bytes first.
    cache.CacheObject({3}, std::make_shared<const int>(4), MatrixCache::kMaxObjectBytes);
    EXPECT_EQ(4, *std::static_pointer_cast<const int>(cache.GetCachedObject({3})));
    cache.CacheObject({5}, std::make_shared<const int>(5), MatrixCache::kMaxObjectBytes + 1);
    EXPECT_FALSE(cache.GetCachedObject({5}));
    EXPECT_TRUE(cache.GetCachedObject({3}));
}
