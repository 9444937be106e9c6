#include "nc/model/MatrixCache.h"

#include <gtest/gtest.h>

#include <atomic>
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
