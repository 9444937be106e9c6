#include <gtest/gtest.h>

#include <omp.h>

#include <atomic>
#include <thread>
#include <vector>

#include "nc/mat/ThreadingControl.h"

using NCMultiThreading::ThreadingControl;

namespace
{
// Team size of a region started on a fresh host thread, the way the
// library's parallel regions start theirs.
int TeamSizeOnOtherThread()
{
    int iTeam = 0;
    std::thread t([&iTeam]() {
#pragma omp parallel num_threads(ThreadingControl::GetNumberOfThreads())
        {
#pragma omp single
            iTeam = omp_get_num_threads();
        }
    });
    t.join();
    return iTeam;
}

struct ResetAfter
{
    ~ResetAfter() { ThreadingControl::Reset(); }
};
} // namespace

TEST(ThreadingControl, LoadTimeState)
{
    ResetAfter reset;
    ThreadingControl::Reset();
    const int n = omp_get_num_procs();
    EXPECT_EQ(ThreadingControl::GetNumberOfProcessors(), n);
    EXPECT_EQ(ThreadingControl::IsThreadingOn(), n > 1);
    EXPECT_EQ(ThreadingControl::GetNumberOfThreads(), n > 1 ? n : 1);
}

// The set-up turns the runtime's dynamic adjustment on; with it off (a
// host's choice) a region gets the team the switch gives, also the next
// regions, and so do regions on another thread.
TEST(ThreadingControl, RegionsGetTheWholeTeam)
{
    ResetAfter reset;
    omp_set_dynamic(0);
    ThreadingControl::Reset();
    EXPECT_EQ(omp_get_dynamic(), 1);
    omp_set_dynamic(0);
    ThreadingControl::SetNumberOfProcessors(4);
    ThreadingControl::SetThreadingIsOn(true);
    for (int k = 0; k < 3; ++k) {
        int iTeam = 0;
#pragma omp parallel num_threads(ThreadingControl::GetNumberOfThreads())
        {
#pragma omp single
            iTeam = omp_get_num_threads();
        }
        EXPECT_EQ(iTeam, 4);
    }
    EXPECT_EQ(TeamSizeOnOtherThread(), 4);
}

TEST(ThreadingControl, SwitchAndCount)
{
    ResetAfter reset;
    ThreadingControl::SetNumberOfProcessors(3);
    ThreadingControl::SetThreadingIsOn(true);
    EXPECT_EQ(ThreadingControl::GetNumberOfThreads(), 3);
    // A new count is stored at once but takes effect with the next switch-on.
    ThreadingControl::SetNumberOfProcessors(2);
    EXPECT_EQ(ThreadingControl::GetNumberOfProcessors(), 2);
    EXPECT_EQ(ThreadingControl::GetNumberOfThreads(), 3);
    ThreadingControl::SetThreadingIsOn(false);
    EXPECT_FALSE(ThreadingControl::IsThreadingOn());
    EXPECT_EQ(ThreadingControl::GetNumberOfThreads(), 1);
    EXPECT_EQ(ThreadingControl::GetNumberOfProcessors(), 2);
    ThreadingControl::SetThreadingIsOn(true);
    EXPECT_EQ(ThreadingControl::GetNumberOfThreads(), 2);
    // A count below 1 never reaches a parallel region.
    ThreadingControl::SetNumberOfProcessors(0);
    ThreadingControl::SetThreadingIsOn(true);
    EXPECT_EQ(ThreadingControl::GetNumberOfThreads(), 1);
}

// The switch set on this thread holds for regions started on other threads.
TEST(ThreadingControl, ProcessWideForOtherHostThreads)
{
    ResetAfter reset;
    ThreadingControl::SetThreadingIsOn(false);
    EXPECT_EQ(TeamSizeOnOtherThread(), 1);
    ThreadingControl::SetNumberOfProcessors(3);
    ThreadingControl::SetThreadingIsOn(true);
    EXPECT_EQ(TeamSizeOnOtherThread(), 3);
}

TEST(ThreadingControl, ConcurrentReadersAndWriters)
{
    ResetAfter reset;
    ThreadingControl::SetNumberOfProcessors(2);
    ThreadingControl::SetThreadingIsOn(true);
    std::atomic<bool> bad{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &bad]() {
            for (int k = 0; k < 5000; ++k) {
                if (t % 2 == 0) {
                    ThreadingControl::SetNumberOfProcessors(1 + k % 4);
                    ThreadingControl::SetThreadingIsOn(k % 3 != 0);
                } else {
                    const int n = ThreadingControl::GetNumberOfThreads();
                    if (n < 1 || n > 4)
                        bad = true;
                }
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_FALSE(bad);
}

TEST(InterlockedCompareExchange, SwapsOnlyOnMatch)
{
    volatile std::int32_t target = 0;
    EXPECT_EQ(InterlockedCompareExchange(&target, 1, 0), 0);
    EXPECT_EQ(target, 1);
    EXPECT_EQ(InterlockedCompareExchange(&target, 1, 0), 1);
    EXPECT_EQ(target, 1);
    EXPECT_TRUE(InterLockedCompareExchangeTest::Test());
}
