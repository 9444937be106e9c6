// Helper threads kept for a run of short jobs (the joins of a clustering,
// the passes of an OSC component), so that each job hands out its pieces
// without starting a thread or an OpenMP region. Between jobs a helper
// spins a while and then sleeps. Each member (the caller and each helper)
// takes the pieces of its own share of a job first, then what is left of
// the others' shares: a piece of the same rows goes to the same thread pass
// after pass, where its rows are in that core's cache. The calling thread
// waits only for pieces a helper has taken, never for a helper to arrive:
// a helper held off its core by other work holds up a job by one piece at
// most, where an OpenMP team's barrier waits for every member. Which thread
// runs a piece does not change what it computes.
//
// A team is used from one thread at a time (the one that made it, or, for
// the kept team of RunWithKeptTeam, the one given it). TeamScope makes a
// team the calling thread's team for passes (CurrentTeam) while it lives.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace NCBlockThreads
{
class HelperTeam
{
public:
    // Starts nHelpers threads (fewer where the system refuses one: the ones
    // started and the caller take every piece). Between jobs a helper spins
    // for kPauses pauses or for spin, whichever is longer, before it yields
    // and then sleeps.
    explicit HelperTeam(int nHelpers, std::chrono::microseconds spin = std::chrono::microseconds{0});
    // A team whose nHelpers helpers are threads of the caller's: each calls
    // Serve(me), me = 1 .. nHelpers, and returns from it once Stop is
    // called (a helper that never comes holds up no job).
    struct HostedHelpers
    {};
    HelperTeam(int nHelpers, std::chrono::microseconds spin, HostedHelpers);
    ~HelperTeam();
    HelperTeam(const HelperTeam&) = delete;
    HelperTeam& operator=(const HelperTeam&) = delete;

    int Size() const { return mnHelpers + 1; }

    // Helper me's service of the jobs until Stop (hosted helpers).
    void Serve(int me);
    // Ends the helpers' service (called by the thread that made the team;
    // no job may follow).
    void Stop();
    // Sends the helpers waiting for a job to sleep at once, without their
    // spin, until the next job (a team kept idle between calls).
    void Rest();

    // Calls body(p) once for each p = 0 .. nPieces - 1 and returns when all
    // are done; the exception of the lowest piece that raised one is thrown
    // again (every piece runs all the same). More than kMaxPieces pieces run
    // as several jobs in turn. Called again from inside a piece on the
    // calling thread, the inner job's pieces run there, in order.
    template <class Body>
    void Run(int nPieces, const Body& body)
    {
        if (nPieces <= 0)
            return;
        if (mbRunning) {
            RunHere(nPieces, body);
            return;
        }
        std::exception_ptr first;
        for (int p0 = 0; p0 < nPieces; p0 += kMaxPieces) {
            const auto part = [&body, p0](int p) { body(p0 + p); };
            mpCall = [](const void* pPart, int p) { (*static_cast<const decltype(part)*>(pPart))(p); };
            mpBody = &part;
            try {
                Start(std::min(kMaxPieces, nPieces - p0));
            } catch (...) {
                if (!first)
                    first = std::current_exception();
            }
        }
        if (first)
            std::rethrow_exception(first);
    }

private:
    template <class Body>
    static void RunHere(int nPieces, const Body& body)
    {
        std::exception_ptr first;
        for (int p = 0; p < nPieces; ++p) {
            try {
                body(p);
            } catch (...) {
                if (!first)
                    first = std::current_exception();
            }
        }
        if (first)
            std::rethrow_exception(first);
    }

    // A share's word: the job's number (bits 32 to 63), the end of the
    // share (16 to 31) and its next piece not yet taken (0 to 15), so that
    // a helper late for a job can never take a piece of the next one; a job
    // holds at most kMaxPieces pieces.
    static constexpr int kMaxPieces = 0xffff;
    static std::uint64_t Job(std::uint64_t v) { return v >> 32; }
    static int End(std::uint64_t v) { return static_cast<int>((v >> 16) & 0xffffu); }
    static int Next(std::uint64_t v) { return static_cast<int>(v & 0xffffu); }
    static std::uint64_t Word(std::uint64_t iJob, int end, int next)
    {
        return iJob << 32 | static_cast<std::uint64_t>(end) << 16 | static_cast<std::uint64_t>(next);
    }
    // A member's share of the current job, a cache line each.
    struct alignas(64) Share
    {
        std::atomic<std::uint64_t> word{0};
    };
    // The calls of a job a member has made: the job's number (bits 32 to
    // 63) and their count, a cache line each, written by that member alone
    // (one counter for the team, each member's addition waiting for the
    // line to come from the one before, cost a job of eight empty calls
    // about half a microsecond where the members spread over the
    // machine's cores).
    struct alignas(64) Done
    {
        std::atomic<std::uint64_t> word{0};
    };

    // Waiting for a job or for the pieces of others: this many spins, then
    // this many yields of the processor.
    static constexpr int kPauses = 256;
    static constexpr int kYields = 200;

    void Start(int nPieces);
    // Takes and makes calls of job iJob (of nCalls) while any is left,
    // member me's share first; returns how many it made.
    int Take(std::uint64_t iJob, int nCalls, int me);
    // Makes the calls of one share of job iJob, first .. end - 1, while any
    // is left (setting the share where it was last set for an earlier job),
    // counting them into nDone and member me's Done.
    void TakeShare(Share& share, std::uint64_t iJob, int first, int end, int me, int& nDone);
    // The calls of job iJob made so far: nOwn by the caller, the helpers'
    // from their Done words.
    int DoneCount(std::uint64_t iJob, int nOwn) const;
    // The job word once its number differs from iSeen (spinning, yielding,
    // then asleep).
    std::uint64_t NextJob(std::uint64_t iSeen);

    std::vector<std::thread> mThreads;
    int mnHelpers = 0;
    const std::chrono::microseconds mSpin;
    std::unique_ptr<Share[]> mShares;
    std::unique_ptr<Done[]> mDone;
    // What the waiting helpers read, in a cache line of its own that the
    // caller writes once a job (where the caller's other writes of a job
    // shared the line, each took it back from the spinning helpers, a
    // transfer of a few hundred nanoseconds between two cores of the
    // machine): the current job's number (bits 32 to 63) and count of calls
    // (16 to 31), its body, and the team's stop and rest.
    alignas(64) std::atomic<std::uint64_t> mJob{0};
    void (*mpCall)(const void*, int) = nullptr;
    const void* mpBody = nullptr;
    std::atomic<bool> mbStop{false};
    std::atomic<bool> mbResting{false};
    // The low half of the job number, where sleeping helpers wait (a
    // futex word), and the number of helpers asleep or falling asleep.
    alignas(64) std::atomic<std::uint32_t> mWake{0};
    std::atomic<int> mSleepers{0};
    // A job is out (read and written by the calling thread alone).
    alignas(64) bool mbRunning = false;
    std::vector<std::exception_ptr> mErrors;
};

// The calling thread's team for passes, or null.
HelperTeam* CurrentTeam();

// Ends the threads the OpenMP runtime keeps for the calling thread's regions
// (its next region starts them again); inside a region it does nothing. A
// team of helpers taking over the passes after a region calls it: the
// region's threads spin for several milliseconds on the cores the helpers
// need, and the first passes wait for the members they hold off.
void EndRuntimeIdleThreads();

// Runs body on the calling thread with a team of nThreads threads as its
// team for passes (as a TeamScope would give it), the helpers being the
// threads of an OpenMP region of the caller's, which the runtime keeps from
// the caller's earlier regions: those would otherwise spin beside a team of
// helpers of their own. Where nThreads is 1 or less or inside an OpenMP
// region, body runs alone; where the thread has a team already, with that
// one. Body's exception reaches the caller. (Inside body an OpenMP region
// runs on its one thread: for work that opens none.)
void RunWithHostedTeam(int nThreads, const std::function<void()>& body);

// Runs body on the calling thread with a team of nThreads threads as its
// team for passes, whose nThreads - 1 helpers the process keeps from one
// call to the next (started by the first call, or by one of another size,
// which replaces them; resting between calls: asleep without their spin;
// stopped at exit, after which a call made while the process exits takes a
// team of its own): a call waits for no helper to start, to reach its
// first job or to leave after its last, where a team of its own, or the
// threads of an OpenMP region, each waited for the slowest helper on a
// loaded machine. Where nThreads is 1 or less or inside an OpenMP region,
// body runs alone; where the thread has a team already, with that one;
// where another thread uses the kept team, with a team of its own (as a
// TeamScope gives it). Body's exception reaches the caller.
void RunWithKeptTeam(int nThreads, const std::function<void()>& body);

// While it lives, a team of nThreads threads (the caller and nThreads - 1
// helpers) is the calling thread's team for passes; none where nThreads is
// 1 or less, inside an OpenMP region, or where the thread has one already
// (that one stays). Its helpers spin for kScopeSpin between jobs (the gap
// between two passes is mostly tens of microseconds, and a helper woken
// from sleep comes a scheduler's delay late) before they sleep; the
// scope's end ends them.
class TeamScope
{
public:
    static constexpr std::chrono::microseconds kScopeSpin{2000};

    explicit TeamScope(int nThreads) : TeamScope(nThreads, kScopeSpin) {}
    // The same with helpers that spin for spin between jobs (a call whose
    // jobs come between long serial steps spins less).
    TeamScope(int nThreads, std::chrono::microseconds spin);
    ~TeamScope();
    TeamScope(const TeamScope&) = delete;
    TeamScope& operator=(const TeamScope&) = delete;

private:
    std::unique_ptr<HelperTeam> mpTeam;
};
} // namespace NCBlockThreads
