// Per-thread objects that outlive the thread's thread_local destructors:
// made on a thread's first use, one for each thread, found by the thread's
// last thread_local destructor and deleted when the thread has ended, also
// when that destructor made it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "utl/ThreadKept.h"

namespace kr_test_ThreadKeptTest
{
namespace
{
std::atomic<int> sLive{0};

struct Counted
{
    explicit Counted(int iValue = 0) : miValue(iValue) { ++sLive; }
    ~Counted() { --sLive; }
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;
    int miValue;
};

ThreadKept<Counted>& Kept()
{
    static ThreadKept<Counted> sKept;
    return sKept;
}
} // namespace

TEST(ThreadKept, OneObjectForEachThreadMadeOnFirstUse)
{
    const int nBefore = sLive;
    std::thread([&] {
        Counted& first = Kept().Get(7);
        EXPECT_EQ(sLive, nBefore + 1);
        // Later uses find it; their arguments are not used.
        EXPECT_EQ(&Kept().Get(8), &first);
        EXPECT_EQ(first.miValue, 7);
        std::thread([&] {
            EXPECT_NE(&Kept().Get(), &first);
            EXPECT_EQ(sLive, nBefore + 2);
        }).join();
        EXPECT_EQ(sLive, nBefore + 1);
    }).join();
    EXPECT_EQ(sLive, nBefore);
}

// The destructor of a thread_local object made before the thread's object
// runs after everything else of the thread is destroyed: it finds the
// object whole; and a thread whose first use is in such a destructor has
// its object deleted too.
TEST(ThreadKept, LivesThroughTheThreadsDestructors)
{
    static int siFound = -1;
    static int siLiveInDestructor = -1;
    struct LastUse
    {
        ~LastUse()
        {
            siFound = Kept().Get().miValue;
            siLiveInDestructor = sLive;
        }
    };
    const int nBefore = sLive;
    std::thread([] {
        thread_local LastUse tLast;
        static_cast<void>(&tLast);
        Kept().Get(5);
    }).join();
    EXPECT_EQ(siFound, 5);
    EXPECT_EQ(siLiveInDestructor, nBefore + 1);
    EXPECT_EQ(sLive, nBefore);

    std::thread([] {
        thread_local LastUse tLast;
        static_cast<void>(&tLast);
    }).join();
    EXPECT_EQ(siFound, 0);
    EXPECT_EQ(sLive, nBefore);
}
} // namespace kr_test_ThreadKeptTest
