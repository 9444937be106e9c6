// Helper threads kept for a run of short jobs (the joins of a clustering,
// the passes of an OSC component), so that each job hands out its pieces
// without starting a thread or an OpenMP region. Between jobs a helper
// spins a while and then sleeps; the calling thread takes pieces too and
// waits only for pieces a helper has taken, never for a helper to arrive:
// a helper held off its core by other work holds up a job by one piece at
// most, where an OpenMP team's barrier waits for every member. Which thread
// runs a piece does not change what it computes.
//
// A team is used from the thread that made it. TeamScope makes a team the
// calling thread's team for passes (CurrentTeam) while it lives.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <thread>
#include <vector>

namespace NCBlockThreads
{
class HelperTeam
{
public:
    // Starts nHelpers threads (fewer where the system refuses one: the ones
    // started and the caller take every piece).
    explicit HelperTeam(int nHelpers);
    ~HelperTeam();
    HelperTeam(const HelperTeam&) = delete;
    HelperTeam& operator=(const HelperTeam&) = delete;

    int Size() const { return static_cast<int>(mThreads.size()) + 1; }

    // Calls body(p) once for each p = 0 .. nPieces - 1 (nPieces < 65,536)
    // and returns when all are done; the exception of the lowest piece that
    // raised one is thrown again (every piece runs all the same). Called
    // again from inside a piece on the calling thread, the inner job's
    // pieces run there, in order.
    template <class Body>
    void Run(int nPieces, const Body& body)
    {
        if (nPieces <= 0)
            return;
        if (mbRunning) {
            RunHere(nPieces, body);
            return;
        }
        mpCall = [](const void* pBody, int p) { (*static_cast<const Body*>(pBody))(p); };
        mpBody = &body;
        Start(nPieces);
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

    // The job word: the job's number (bits 32 to 63), its pieces (16 to
    // 31) and the next piece not yet taken (0 to 15), so that a helper
    // late for a job can never take a piece of the next one.
    static std::uint64_t Job(std::uint64_t v) { return v >> 32; }
    static int Pieces(std::uint64_t v) { return static_cast<int>((v >> 16) & 0xffffu); }
    static int Next(std::uint64_t v) { return static_cast<int>(v & 0xffffu); }

    // Waiting for a job or for the pieces of others: this many spins, then
    // this many yields of the processor.
    static constexpr int kPauses = 256;
    static constexpr int kYields = 200;

    void Start(int nPieces);
    // Takes and runs pieces of job iJob while any is left.
    void Take(std::uint64_t iJob);
    void Serve();

    std::vector<std::thread> mThreads;
    std::atomic<std::uint64_t> mJob{0};
    // The low half of the job number, where sleeping helpers wait (a
    // futex word), and the number of helpers asleep or falling asleep.
    std::atomic<std::uint32_t> mWake{0};
    std::atomic<int> mSleepers{0};
    std::atomic<int> mDone{0};
    std::atomic<bool> mbStop{false};
    // A job is out (read and written by the calling thread alone).
    bool mbRunning = false;
    void (*mpCall)(const void*, int) = nullptr;
    const void* mpBody = nullptr;
    std::vector<std::exception_ptr> mErrors;
};

// The calling thread's team for passes, or null.
HelperTeam* CurrentTeam();

// While it lives, a team of nThreads threads (the caller and nThreads - 1
// helpers) is the calling thread's team for passes; none where nThreads is
// 1 or less, inside an OpenMP region, or where the thread has one already
// (that one stays).
class TeamScope
{
public:
    explicit TeamScope(int nThreads);
    ~TeamScope();
    TeamScope(const TeamScope&) = delete;
    TeamScope& operator=(const TeamScope&) = delete;

private:
    std::unique_ptr<HelperTeam> mpTeam;
};
} // namespace NCBlockThreads
