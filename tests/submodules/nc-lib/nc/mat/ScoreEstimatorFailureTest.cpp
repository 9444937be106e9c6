// The score estimator's regression of an incomplete observation ends its
// repetition of PLS components when the core raises one of the library's
// errors (Exception), keeping the components found; any other failure, an
// allocation that fails above all, leaves the estimate: a partial estimate
// would be given as the observation's scores. Every allocation the estimate
// makes on the calling thread outside a parallel region fails in turn,
// through this program's replacement of the global allocation functions:
// the estimate then either fails with std::bad_alloc or, where the code
// has another way without the allocation, gives the same scores.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include <omp.h>

#include "nc/mat/DataMatrix.h"
#include "nc/mat/DataVector.h"
#include "nc/mat/ThreadingControl.h"
#include "nc/mat/kernels/ScoreEstimator.h"

// The address sanitizer brings its own allocation functions, which the
// library's allocations may reach instead of the replacement below: the
// replacement, and the test that needs it, are left out of that build.
#if defined(__SANITIZE_ADDRESS__)
#define KR_TEST_REPLACES_ALLOCATION 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KR_TEST_REPLACES_ALLOCATION 0
#endif
#endif
#ifndef KR_TEST_REPLACES_ALLOCATION
#define KR_TEST_REPLACES_ALLOCATION 1
#endif

namespace kr_test_ScoreEstimatorFailureTest
{
// The allocation number (counted on this thread from the arming, outside
// parallel regions, which no exception may leave) that fails, 0 for none;
// whether it was reached.
thread_local long tlFailAt = 0;
thread_local long tlCount = 0;
thread_local bool tlReached = false;

void* Allocate(std::size_t n)
{
    if (tlFailAt > 0 && omp_get_level() == 0 && ++tlCount == tlFailAt) {
        tlFailAt = 0;
        tlReached = true;
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(n > 0 ? n : 1))
        return p;
    throw std::bad_alloc();
}
} // namespace kr_test_ScoreEstimatorFailureTest

#if KR_TEST_REPLACES_ALLOCATION
void* operator new(std::size_t n)
{
    return kr_test_ScoreEstimatorFailureTest::Allocate(n);
}
void* operator new[](std::size_t n)
{
    return kr_test_ScoreEstimatorFailureTest::Allocate(n);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
#endif

namespace kr_test_ScoreEstimatorFailureTest
{
namespace
{
// Runs f with the k-th allocation on this thread failing; whether the k-th
// allocation was reached.
template <typename F>
bool WithFailingAllocation(long k, F&& f)
{
    tlCount = 0;
    tlReached = false;
    tlFailAt = k;
    f();
    tlFailAt = 0;
    return tlReached;
}
} // namespace

TEST(ScoreEstimatorFailure, AFailedAllocationInTheRegressionIsPassedOn)
{
    if (!KR_TEST_REPLACES_ALLOCATION)
        GTEST_SKIP() << "the address sanitizer owns the allocation functions";
    // On one thread, so that every allocation of the estimate is made, and
    // can fail, on the calling thread.
    const bool bThreading = NCMultiThreading::ThreadingControl::IsThreadingOn();
    NCMultiThreading::ThreadingControl::SetThreadingIsOn(false);
    // Three loadings over six variables, one loading value missing: the
    // incomplete observation takes the general regression through the PLS
    // core.
    NCDataMatrix<float> P(3, 6, 0.0f);
    const float values[3][6] = {{0.5f, 0.5f, 0.5f, 0.5f, 0.0f, 0.0f},
                                {0.5f, -0.5f, 0.5f, -0.5f, 0.0f, 0.0f},
                                {0.0f, 0.0f, 0.0f, 0.0f, 0.6f, 0.8f}};
    for (int a = 1; a <= 3; ++a)
        for (int j = 1; j <= 6; ++j)
            P(a, j, values[a - 1][j - 1]);
    P(3, 6, -99.0f);
    const ScoreEstimator estimator(P, 100);
    NCDataVector<float> x(6, 0.0f);
    const float xs[6] = {2.0f, 1.0f, -99.0f, 0.5f, 3.0f, 1.5f};
    for (int j = 1; j <= 6; ++j)
        x(j, xs[j - 1]);
    NCDataVector<float> expected(3, 0.0f);
    estimator.GetT(expected, x);

    long k = 1;
    for (;; ++k) {
        NCDataVector<float> t(3, 0.0f);
        bool bThrew = false;
        const bool bReached = WithFailingAllocation(k, [&] {
            try {
                estimator.GetT(t, x);
            } catch (const std::bad_alloc&) {
                bThrew = true;
            }
        });
        if (bThrew)
            continue;
        // Past the estimate's last allocation, or one it can do without:
        // the scores as before.
        for (int a = 1; a <= 3; ++a)
            EXPECT_EQ(t[a], expected[a]) << "allocation " << k << " failed, score " << a;
        if (!bReached)
            break;
    }
    // The estimate allocates: the loop failed at least one allocation.
    EXPECT_GT(k, 1);
    // and it reached the regression: the estimate is no zero vector.
    EXPECT_NE(expected[1], 0.0f);
    NCMultiThreading::ThreadingControl::SetThreadingIsOn(bThreading);
}
} // namespace kr_test_ScoreEstimatorFailureTest

#undef KR_TEST_REPLACES_ALLOCATION
