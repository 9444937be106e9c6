// Parallel loops of the predictions and cross-validations, on the
// process-wide thread count. No exception leaves a parallel region (that
// would end the process): each one is caught where it is raised and, after
// the region, the one of the lowest block or index is thrown again as it was
// raised, so the caller sees the same exception whatever the thread count.
#pragma once

#include <algorithm>
#include <atomic>
#include <exception>
#include <utility>
#include <vector>

#include <omp.h>

#include "nc/mat/kernels/HelperTeam.h"
#include "nc/mat/ThreadingControl.h"

namespace NCCVParallel
{
// A step over fewer than 2 kTeamElements elements, or of fewer than two
// independent parts, runs on the calling thread.
constexpr long long kTeamElements = 1LL << 16;

// Team size of a step over llElements elements in llParts independent parts:
// 1 as above or when threading is off, else the threading switch's whole
// count, also where the parts are fewer (a member without a part waits at
// the end of the region). A team is never of a size in between: the OpenMP
// runtime ends the threads of its pool that a smaller team leaves out and
// starts them anew for the next larger one (a fraction of a millisecond
// each time, for every such thread), which costs more than idle members do.
inline int TeamSize(long long llElements, long long llParts)
{
    if (!NCMultiThreading::ThreadingControl::IsThreadingOn() || llElements < 2 * kTeamElements || llParts < 2)
        return 1;
    return NCMultiThreading::ThreadingControl::GetNumberOfThreads();
}

// Calls body(first, count) once per thread of one parallel region of
// nThreads threads, for a contiguous block of the indices 1..n: the blocks
// are as even as possible, the first n mod T threads taking one index more.
// A thread whose block is empty does not call body. One thread runs body on
// the calling thread, without a parallel region; inside the calling thread's
// kept team (HelperTeam.h) the blocks are that team's pieces, without a
// region either (whose threads would spin beside the team's helpers).
template <typename Body>
void ForEachBlockOn(int nThreads, int n, Body&& body)
{
    if (n <= 0)
        return;
    if (nThreads <= 1) {
        body(1, n);
        return;
    }
    std::vector<std::exception_ptr> errors(static_cast<size_t>(nThreads));
    const auto block = [&](int me, int T) {
        const int base = n / T, extra = n % T;
        const int first = 1 + me * base + (me < extra ? me : extra);
        const int count = base + (me < extra ? 1 : 0);
        if (count > 0) {
            try {
                body(first, count);
            } catch (...) {
                errors[static_cast<size_t>(me)] = std::current_exception();
            }
        }
    };
    if (NCBlockThreads::HelperTeam* pTeam = NCBlockThreads::CurrentTeam())
        pTeam->Run(nThreads, [&](int me) { block(me, nThreads); });
    else {
#pragma omp parallel num_threads(nThreads)
        block(omp_get_thread_num(), omp_get_num_threads());
    }
    for (const std::exception_ptr& e : errors)
        if (e)
            std::rethrow_exception(e);
}

// The same on the switch's thread count.
template <typename Body>
void ForEachBlock(int n, Body&& body)
{
    ForEachBlockOn(NCMultiThreading::ThreadingControl::GetNumberOfThreads(), n, std::forward<Body>(body));
}

// Hands out the indices 1..n in consecutive chunks of iChunk (the last one
// shorter), in increasing order, to whichever thread asks first.
class ChunkQueue
{
public:
    ChunkQueue(int n, int iChunk) : miN(n), miChunk(std::max(1, iChunk)) {}
    // The next chunk, or false when every chunk has been handed out (or
    // Stop was called).
    bool Next(int& rFirst, int& rCount)
    {
        if (mbStop.load(std::memory_order_relaxed))
            return false;
        const long long llFirst = 1 + mllNext.fetch_add(miChunk, std::memory_order_relaxed);
        if (llFirst > miN)
            return false;
        rFirst = static_cast<int>(llFirst);
        rCount = static_cast<int>(std::min<long long>(miChunk, miN - llFirst + 1));
        return true;
    }
    void Stop() { mbStop.store(true, std::memory_order_relaxed); }

private:
    const int miN;
    const int miChunk;
    std::atomic<long long> mllNext{0};
    std::atomic<bool> mbStop{false};
};

// Calls perThread(next) once on each thread of one parallel region of
// nThreads threads (on the calling thread alone, without a region, for one
// thread), where next(first, count) -> bool hands out the next chunk of
// iChunk indices of 1..n as ChunkQueue does: each thread sets up its own
// work storage once and takes chunks until none is left, so threads that
// run slower (cores shared with other work) take fewer chunks and the team
// finishes together. Which thread takes which chunk varies, so each index's
// result must not depend on it. An exception stops the handing out; the
// one raised in the lowest chunk is thrown again after the region: every
// lower chunk was handed out before it, so that is the exception one thread
// meets first, whatever the thread count.
template <typename PerThread>
void ForEachChunkOn(int nThreads, int n, int iChunk, PerThread&& perThread)
{
    if (n <= 0)
        return;
    ChunkQueue queue(n, iChunk);
    if (nThreads <= 1 || n <= iChunk) {
        perThread([&queue](int& rFirst, int& rCount) { return queue.Next(rFirst, rCount); });
        return;
    }
    std::vector<std::exception_ptr> errors(static_cast<size_t>(nThreads));
    std::vector<int> errorChunk(static_cast<size_t>(nThreads), 0);
    const auto member = [&](size_t me) {
        int iLast = 0;
        try {
            perThread([&queue, &iLast](int& rFirst, int& rCount) {
                if (!queue.Next(rFirst, rCount))
                    return false;
                iLast = rFirst;
                return true;
            });
        } catch (...) {
            errors[me] = std::current_exception();
            errorChunk[me] = iLast;
            queue.Stop();
        }
    };
    if (NCBlockThreads::HelperTeam* pTeam = NCBlockThreads::CurrentTeam()) {
        // The members on the caller's kept team: a member whose thread comes
        // late finds the chunks taken.
        pTeam->Run(nThreads, [&](int me) { member(static_cast<size_t>(me)); });
    } else {
#pragma omp parallel num_threads(nThreads)
        member(static_cast<size_t>(omp_get_thread_num()));
    }
    size_t iFirstError = errors.size();
    for (size_t t = 0; t < errors.size(); ++t)
        if (errors[t] && (iFirstError == errors.size() || errorChunk[t] < errorChunk[iFirstError]))
            iFirstError = t;
    if (iFirstError < errors.size())
        std::rethrow_exception(errors[iFirstError]);
}

// The same on the switch's thread count.
template <typename PerThread>
void ForEachChunk(int n, int iChunk, PerThread&& perThread)
{
    ForEachChunkOn(NCMultiThreading::ThreadingControl::GetNumberOfThreads(), n, iChunk,
                   std::forward<PerThread>(perThread));
}

// Calls f(i) for i = 0..n-1, spread over the threads by a static schedule.
template <typename F>
void ForEachIndex(int n, F&& f)
{
    if (n <= 0)
        return;
    std::vector<std::exception_ptr> errors(static_cast<size_t>(n));
#pragma omp parallel for schedule(static) num_threads(NCMultiThreading::ThreadingControl::GetNumberOfThreads())
    for (int i = 0; i < n; ++i) {
        try {
            f(i);
        } catch (...) {
            errors[static_cast<size_t>(i)] = std::current_exception();
        }
    }
    for (const std::exception_ptr& e : errors)
        if (e)
            std::rethrow_exception(e);
}
} // namespace NCCVParallel
