#include "nc/mat/ThreadingControl.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <omp.h>

namespace
{
// Constant-initialised, so they hold their defaults before any dynamic
// initialisation runs. mnThreadsInEffect is the count that SetThreadingIsOn
// last put into effect (the stored count changes nothing until then).
std::atomic<int> snNumProcessors{1};
std::atomic<bool> sbThreadingIsOn{false};
std::atomic<int> snThreadsInEffect{1};

void LoadTimeSetUp()
{
    // The runtime's dynamic adjustment on: a region may get fewer threads
    // than it asks for when the machine is busy (the GNU runtime takes the
    // load average off the team). A host that wants every region to get its
    // whole team turns it off itself (omp_set_dynamic(0)). No result depends
    // on the team a region gets.
    omp_set_dynamic(1);
    const int n = omp_get_num_procs();
    snNumProcessors.store(n);
    sbThreadingIsOn.store(n > 1);
    snThreadsInEffect.store(n);
    // Also the calling thread's own OpenMP setting, for regions that do not
    // pass a team size.
    omp_set_num_threads(n > 0 ? n : 1);
}

InitMultiThreading sInitMultiThreading;
} // namespace

InitMultiThreading::InitMultiThreading()
{
    LoadTimeSetUp();
}

namespace NCMultiThreading
{
void ThreadingControl::Reset()
{
    LoadTimeSetUp();
}

int ThreadingControl::GetNumberOfProcessors()
{
    return snNumProcessors.load();
}

void ThreadingControl::SetNumberOfProcessors(int n)
{
    snNumProcessors.store(n);
}

bool ThreadingControl::IsThreadingOn()
{
    return sbThreadingIsOn.load();
}

void ThreadingControl::SetThreadingIsOn(bool bOn)
{
    sbThreadingIsOn.store(bOn);
    const int n = bOn ? snNumProcessors.load() : 1;
    snThreadsInEffect.store(n);
    omp_set_num_threads(n > 0 ? n : 1);
}

int ThreadingControl::GetNumberOfThreads()
{
    if (!sbThreadingIsOn.load())
        return 1;
    const int n = snThreadsInEffect.load();
    return n > 0 ? n : 1;
}
} // namespace NCMultiThreading

std::int32_t InterlockedCompareExchange(volatile std::int32_t* pTarget, std::int32_t iExchange, std::int32_t iComparand)
{
    std::int32_t expected = iComparand;
    __atomic_compare_exchange_n(pTarget, &expected, iExchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return expected;
}

void InterLockedCompareExchangeTest::thread1::operator()() const
{
    while (InterlockedCompareExchange(mpLock, 1, 0) != 0) {
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ++*mpCounter;
    __atomic_store_n(mpLock, 0, __ATOMIC_SEQ_CST);
}

void InterLockedCompareExchangeTest::thread2::operator()() const
{
    while (InterlockedCompareExchange(mpLock, 1, 0) != 0) {
    }
    ++*mpCounter;
    __atomic_store_n(mpLock, 0, __ATOMIC_SEQ_CST);
}

bool InterLockedCompareExchangeTest::Test()
{
    volatile std::int32_t lock = 0;
    std::int32_t counter = 0;
    std::thread t1(thread1{&lock, &counter});
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::thread t2(thread2{&lock, &counter});
    t1.join();
    t2.join();
    return counter == 2;
}
