// Process-wide multithreading switch of the library's OpenMP parallel
// regions: a processor count and an on/off flag, set up when the library is
// loaded.
//
// The switch is process-wide state read by every parallel region: each
// region passes num_threads(NCMultiThreading::ThreadingControl::
// GetNumberOfThreads()) explicitly, so a setting made on one host thread
// holds for calculations started on any other. Reading and changing the
// switch from several threads at once is free of data races.
#pragma once

#include <cstdint>

namespace NCMultiThreading
{
class ThreadingControl
{
public:
    // Repeats the load-time set-up: the OpenMP runtime's dynamic adjustment
    // of team sizes on (on the calling thread), processor count from the
    // runtime, threading on when there is more than one processor.
    static void Reset();
    static int GetNumberOfProcessors();
    // Stores the count; it takes effect at the next SetThreadingIsOn(true).
    static void SetNumberOfProcessors(int n);
    static bool IsThreadingOn();
    static void SetThreadingIsOn(bool bOn);
    // Team size for parallel regions: the processor count in effect when
    // threading is on (at least 1), else 1.
    static int GetNumberOfThreads();
};
} // namespace NCMultiThreading

// The load-time set-up; one file-static instance runs it at program load.
class InitMultiThreading
{
public:
    InitMultiThreading();
};

// Atomic compare-and-exchange (sequentially consistent): returns the value
// *pTarget held; when it equalled iComparand, *pTarget now holds iExchange.
std::int32_t InterlockedCompareExchange(volatile std::int32_t* pTarget, std::int32_t iExchange,
                                        std::int32_t iComparand);

// Two-thread self-test of InterlockedCompareExchange (about 2 seconds).
class InterLockedCompareExchangeTest
{
public:
    static bool Test();

    struct thread1
    {
        volatile std::int32_t* mpLock;
        std::int32_t* mpCounter;
        void operator()() const;
    };
    struct thread2
    {
        volatile std::int32_t* mpLock;
        std::int32_t* mpCounter;
        void operator()() const;
    };
};
