#include "nc/mat/kernels/HelperTeam.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <system_error>

#include <immintrin.h>
#include <omp.h>

namespace NCBlockThreads
{
HelperTeam::HelperTeam(int nHelpers, std::chrono::microseconds spin)
    : mSpin(spin),
      mShares(std::make_unique<Share[]>(static_cast<std::size_t>(std::max(nHelpers, 0)) + 1)),
      mDone(std::make_unique<Done[]>(static_cast<std::size_t>(std::max(nHelpers, 0)) + 1))
{
    mThreads.reserve(static_cast<std::size_t>(std::max(nHelpers, 0)));
    try {
        for (int t = 0; t < nHelpers; ++t)
            mThreads.emplace_back([this, t] { Serve(t + 1); });
    } catch (const std::system_error&) {
        // Fewer helpers: the ones started and the caller take every piece.
    }
    mnHelpers = static_cast<int>(mThreads.size());
}

HelperTeam::HelperTeam(int nHelpers, std::chrono::microseconds spin, HostedHelpers)
    : mSpin(spin),
      mShares(std::make_unique<Share[]>(static_cast<std::size_t>(std::max(nHelpers, 0)) + 1)),
      mDone(std::make_unique<Done[]>(static_cast<std::size_t>(std::max(nHelpers, 0)) + 1))
{
    mnHelpers = std::max(nHelpers, 0);
}

HelperTeam::~HelperTeam()
{
    Stop();
    for (std::thread& t : mThreads)
        t.join();
}

void HelperTeam::Stop()
{
    if (mbStop.exchange(true))
        return;
    mJob.fetch_add(std::uint64_t{1} << 32);
    mWake.fetch_add(1);
    mWake.notify_all();
}

void HelperTeam::Rest()
{
    mbResting.store(true, std::memory_order_relaxed);
}

void HelperTeam::Start(int nPieces)
{
    if (mbResting.load(std::memory_order_relaxed))
        mbResting.store(false, std::memory_order_relaxed);
    mErrors.assign(static_cast<std::size_t>(nPieces), nullptr);
    mbRunning = true;
    // (job numbers wrap at 2^32, as the job word holds them)
    const std::uint64_t iJob = (Job(mJob.load(std::memory_order_relaxed)) + 1) & 0xffffffffu;
    // Each share is set by the first member to come to it for this job, so
    // that a member's own share stays in its core's cache from one job to
    // the next; the job word gives the count of calls the shares follow
    // from. (The body is seen by a helper that sees the job.)
    mJob.store(Word(iJob, nPieces, 0), std::memory_order_release);
    mWake.store(static_cast<std::uint32_t>(iJob));
    // Every sleeper woken at once: a chain of wake-ups, each helper waking
    // the next, made the last helper come several scheduler delays late.
    if (mSleepers.load() > 0)
        mWake.notify_all();
    const int nOwn = Take(iJob, nPieces, 0);
    for (int n = 0; DoneCount(iJob, nOwn) < nPieces; ++n) {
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

int HelperTeam::Take(std::uint64_t iJob, int nCalls, int me)
{
    const int nTeam = Size();
    int nDone = 0;
    for (int k = 0; k < nTeam; ++k) {
        const int m = (me + k) % nTeam;
        const int first = static_cast<int>(static_cast<long long>(nCalls) * m / nTeam);
        const int end = static_cast<int>(static_cast<long long>(nCalls) * (m + 1) / nTeam);
        if (first < end)
            TakeShare(mShares[static_cast<std::size_t>(m)], iJob, first, end, me, nDone);
    }
    return nDone;
}

int HelperTeam::DoneCount(std::uint64_t iJob, int nOwn) const
{
    int n = nOwn;
    for (int m = 1; m < Size(); ++m) {
        const std::uint64_t v = mDone[static_cast<std::size_t>(m)].word.load(std::memory_order_acquire);
        if (Job(v) == iJob)
            n += static_cast<int>(v & 0xffffffffu);
    }
    return n;
}

void HelperTeam::TakeShare(Share& share, std::uint64_t iJob, int first, int end, int me, int& nDone)
{
    std::uint64_t v = share.word.load(std::memory_order_acquire);
    while (true) {
        std::uint64_t next = 0;
        if (Job(v) == iJob) {
            if (Next(v) >= End(v))
                return;
            next = v + 1;
        } else if (static_cast<std::int32_t>(static_cast<std::uint32_t>(iJob - Job(v))) > 0) {
            // Set last for an earlier job: this one is still out (until
            // every call of a job is made its caller starts no other, and a
            // share that holds calls is set by the member that takes its
            // first), and its first call is taken as the share is set.
            next = Word(iJob, end, first + 1);
        } else {
            // (a later job's: this one is over)
            return;
        }
        if (!share.word.compare_exchange_weak(v, next, std::memory_order_acq_rel, std::memory_order_acquire))
            continue;
        const int p = Next(next) - 1;
        try {
            mpCall(mpBody, p);
        } catch (...) {
            mErrors[static_cast<std::size_t>(p)] = std::current_exception();
        }
        ++nDone;
        if (me > 0)
            mDone[static_cast<std::size_t>(me)].word.store(iJob << 32 | static_cast<std::uint64_t>(nDone),
                                                           std::memory_order_release);
        v = share.word.load(std::memory_order_acquire);
    }
}

std::uint64_t HelperTeam::NextJob(std::uint64_t iSeen)
{
    while (true) {
        // Spinning (the clock read every 64 pauses; past the first kPauses
        // the processor offered to any other thread every 64 pauses, so
        // that on a loaded machine a spinning helper does not hold off the
        // caller's work between passes), then giving the processor to any
        // other thread for about 100 microseconds (the gap between two jobs
        // is often shorter, on a loaded machine the wait for a sleeper to
        // run again often longer), then asleep until the next job.
        const auto until = std::chrono::steady_clock::now() + mSpin;
        int nPauses = 0;
        for (std::uint64_t v = mJob.load(std::memory_order_acquire);; v = mJob.load(std::memory_order_acquire)) {
            if (Job(v) != iSeen)
                return v;
            if (mbResting.load(std::memory_order_relaxed))
                break;
            if (nPauses < kPauses || nPauses % 64 != 0 || std::chrono::steady_clock::now() < until) {
                ++nPauses;
                _mm_pause();
                if (nPauses > kPauses && nPauses % 64 == 0)
                    std::this_thread::yield();
                continue;
            }
            break;
        }
        for (int n = 0; n < kYields && !mbResting.load(std::memory_order_relaxed); ++n) {
            if (const std::uint64_t v = mJob.load(std::memory_order_acquire); Job(v) != iSeen)
                return v;
            std::this_thread::yield();
        }
        mSleepers.fetch_add(1);
        if (Job(mJob.load(std::memory_order_acquire)) == iSeen)
            mWake.wait(static_cast<std::uint32_t>(iSeen));
        mSleepers.fetch_sub(1);
    }
}

void HelperTeam::Serve(int me)
{
    std::uint64_t iSeen = 0;
    while (true) {
        const std::uint64_t v = NextJob(iSeen);
        if (mbStop.load())
            return;
        iSeen = Job(v);
        Take(iSeen, End(v), me);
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

void EndRuntimeIdleThreads()
{
    if (!omp_in_parallel())
        omp_pause_resource_all(omp_pause_soft);
}

void RunWithHostedTeam(int nThreads, const std::function<void()>& body)
{
    if (nThreads <= 1 || tlpTeam != nullptr || omp_in_parallel()) {
        body();
        return;
    }
    HelperTeam team(nThreads - 1, TeamScope::kScopeSpin, HelperTeam::HostedHelpers{});
    std::exception_ptr error;
#pragma omp parallel num_threads(nThreads)
    {
        if (omp_get_thread_num() == 0) {
            tlpTeam = &team;
            try {
                body();
            } catch (...) {
                error = std::current_exception();
            }
            tlpTeam = nullptr;
            team.Stop();
        } else if (omp_get_thread_num() < team.Size()) {
            team.Serve(omp_get_thread_num());
        }
    }
    if (error)
        std::rethrow_exception(error);
}

namespace
{
// Set when the kept team has been destroyed at exit: a call made after that
// (from a host's exit handler) takes a team of its own.
std::atomic<bool> sbKeptTeamGone{false};

// The team kept between calls of RunWithKeptTeam, and whether a call uses
// it. One team only: a call of another size replaces it (its helpers
// asleep, they end at once).
class KeptTeam
{
public:
    KeptTeam() = default;
    KeptTeam(const KeptTeam&) = delete;
    KeptTeam& operator=(const KeptTeam&) = delete;
    ~KeptTeam() { sbKeptTeamGone.store(true); }

    // The kept team of nThreads threads (made where there is none of that
    // size), or null where another call uses it.
    HelperTeam* Take(int nThreads)
    {
        const std::lock_guard<std::mutex> lock(mMutex);
        if (mbInUse)
            return nullptr;
        if (!mpTeam || mnThreads != nThreads) {
            mpTeam.reset();
            mpTeam = std::make_unique<HelperTeam>(nThreads - 1, TeamScope::kScopeSpin);
            mnThreads = nThreads;
        }
        mbInUse = true;
        return mpTeam.get();
    }
    // Gives the team back, its helpers resting.
    void Give()
    {
        const std::lock_guard<std::mutex> lock(mMutex);
        mpTeam->Rest();
        mbInUse = false;
    }

private:
    std::mutex mMutex;
    std::unique_ptr<HelperTeam> mpTeam;
    int mnThreads = 0;
    bool mbInUse = false;
};
} // namespace

void RunWithKeptTeam(int nThreads, const std::function<void()>& body)
{
    if (nThreads <= 1 || tlpTeam != nullptr || omp_in_parallel()) {
        body();
        return;
    }
    static KeptTeam kept;
    HelperTeam* pTeam = sbKeptTeamGone.load() ? nullptr : kept.Take(nThreads);
    if (pTeam == nullptr) {
        const TeamScope own(nThreads);
        body();
        return;
    }
    // (given back, resting, however body ends)
    struct Use
    {
        KeptTeam& kept;
        ~Use()
        {
            tlpTeam = nullptr;
            kept.Give();
        }
    } const use{kept};
    tlpTeam = pTeam;
    body();
}

TeamScope::TeamScope(int nThreads, std::chrono::microseconds spin)
{
    // Inside an OpenMP region a nested region runs on its one thread: the
    // threads of the outer one are the team.
    if (nThreads <= 1 || tlpTeam != nullptr || omp_in_parallel())
        return;
    mpTeam = std::make_unique<HelperTeam>(nThreads - 1, spin);
    tlpTeam = mpTeam.get();
}

TeamScope::~TeamScope()
{
    if (mpTeam)
        tlpTeam = nullptr;
}
} // namespace NCBlockThreads
