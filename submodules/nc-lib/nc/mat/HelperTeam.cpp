#include "nc/mat/HelperTeam.h"

#include <algorithm>
#include <system_error>

#include <immintrin.h>
#include <omp.h>

namespace NCBlockThreads
{
HelperTeam::HelperTeam(int nHelpers)
{
    mThreads.reserve(static_cast<std::size_t>(std::max(nHelpers, 0)));
    try {
        for (int t = 0; t < nHelpers; ++t)
            mThreads.emplace_back([this] { Serve(); });
    } catch (const std::system_error&) {
        // Fewer helpers: the ones started and the caller take every piece.
    }
}

HelperTeam::~HelperTeam()
{
    mbStop.store(true);
    mJob.fetch_add(std::uint64_t{1} << 32);
    mWake.fetch_add(1);
    mWake.notify_all();
    for (std::thread& t : mThreads)
        t.join();
}

void HelperTeam::Start(int nPieces)
{
    mErrors.assign(static_cast<std::size_t>(nPieces), nullptr);
    mDone.store(0, std::memory_order_relaxed);
    mbRunning = true;
    const std::uint64_t iJob = Job(mJob.load(std::memory_order_relaxed)) + 1;
    mJob.store(iJob << 32 | static_cast<std::uint64_t>(nPieces) << 16, std::memory_order_release);
    mWake.store(static_cast<std::uint32_t>(iJob));
    // One sleeper woken; each helper that wakes to pieces left wakes the
    // next, so the calling thread pays for one wake-up at most.
    if (mSleepers.load() > 0)
        mWake.notify_one();
    Take(iJob);
    for (int n = 0; mDone.load(std::memory_order_acquire) < nPieces; ++n) {
        if (n < kPauses)
            _mm_pause();
        else
            std::this_thread::yield();
    }
    mbRunning = false;
    for (const std::exception_ptr& e : mErrors)
        if (e)
            std::rethrow_exception(e);
}

void HelperTeam::Take(std::uint64_t iJob)
{
    std::uint64_t v = mJob.load(std::memory_order_acquire);
    while (Job(v) == iJob && Next(v) < Pieces(v)) {
        if (!mJob.compare_exchange_weak(v, v + 1, std::memory_order_acq_rel, std::memory_order_acquire))
            continue;
        const int p = Next(v);
        try {
            mpCall(mpBody, p);
        } catch (...) {
            mErrors[static_cast<std::size_t>(p)] = std::current_exception();
        }
        mDone.fetch_add(1, std::memory_order_release);
        v = mJob.load(std::memory_order_acquire);
    }
}

void HelperTeam::Serve()
{
    std::uint64_t iSeen = 0;
    while (true) {
        std::uint64_t v = mJob.load(std::memory_order_acquire);
        // Spinning, then giving the processor to any other thread for about
        // 100 microseconds (the gap between two jobs is often shorter, on a
        // loaded machine the wait for a sleeper to run again often longer),
        // then asleep until the next job.
        for (int n = 0; Job(v) == iSeen; v = mJob.load(std::memory_order_acquire), ++n) {
            if (n < kPauses) {
                _mm_pause();
            } else if (n < kPauses + kYields) {
                std::this_thread::yield();
            } else {
                mSleepers.fetch_add(1);
                mWake.wait(static_cast<std::uint32_t>(iSeen));
                mSleepers.fetch_sub(1);
                n = 0;
            }
        }
        if (mbStop.load())
            return;
        iSeen = Job(v);
        if (Next(v) + 1 < Pieces(v) && mSleepers.load() > 0)
            mWake.notify_one();
        Take(iSeen);
    }
}

namespace
{
thread_local HelperTeam* tlpTeam = nullptr;
} // namespace

HelperTeam* CurrentTeam()
{
    return tlpTeam;
}

TeamScope::TeamScope(int nThreads)
{
    // Inside an OpenMP region a nested region runs on its one thread: the
    // threads of the outer one are the team.
    if (nThreads <= 1 || tlpTeam != nullptr || omp_in_parallel())
        return;
    mpTeam = std::make_unique<HelperTeam>(nThreads - 1);
    tlpTeam = mpTeam.get();
}

TeamScope::~TeamScope()
{
    if (mpTeam)
        tlpTeam = nullptr;
}
} // namespace NCBlockThreads
