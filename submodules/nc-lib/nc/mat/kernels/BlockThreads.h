// Blocks of independent work spread over threads started for the call, for
// work of a few milliseconds and more that an OpenMP team would run poorly
// on a machine loaded past its cores: the members of a team that have no
// block left spin at the region's barrier, and afterwards in the runtime's
// pool until the next region, taking the processor time the members still
// working and the caller need (the runtime's wait policy is the process's
// and stays as its owner set it). Here a thread without a block left ends
// at once and the caller, which takes blocks as well, joins the threads.
#pragma once

#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

#include "nc/mat/kernels/HelperTeam.h"

namespace NCBlockThreads
{
// Calls body(b) once for each block b = 0 .. nBlocks - 1 on at most
// nThreads threads (the calling thread one of them), each taking the next
// block not yet taken as it comes free, so a thread held up by other work
// on its core holds up the rest by one block only. A thread that cannot be
// started leaves its share to the others. An exception of body is caught
// where it is raised; after every thread has ended, the one of the lowest
// block is thrown again (the same whatever the thread count).
template <typename Body>
void ForEachBlock(int nThreads, int nBlocks, const Body& body)
{
    if (nBlocks <= 0)
        return;
    std::vector<std::exception_ptr> errors(static_cast<size_t>(nBlocks));
    std::atomic<int> next(0);
    const auto work = [&] {
        for (int b = next.fetch_add(1); b < nBlocks; b = next.fetch_add(1)) {
            try {
                body(b);
            } catch (...) {
                errors[static_cast<size_t>(b)] = std::current_exception();
            }
        }
    };
    std::vector<std::thread> threads;
    const int nStart = std::min(nThreads, nBlocks) - 1;
    if (nStart > 0) {
        threads.reserve(static_cast<size_t>(nStart));
        try {
            for (int t = 0; t < nStart; ++t)
                threads.emplace_back(work);
        } catch (const std::system_error&) {
            // Fewer threads: the ones started and the caller take every block.
        }
    }
    work();
    for (std::thread& t : threads)
        t.join();
    for (const std::exception_ptr& e : errors)
        if (e)
            std::rethrow_exception(e);
}

// ForEachBlock on the calling thread's team for passes where it has one and
// the work is worth threads (nThreads > 1): a call of several such steps
// then starts its threads once, not once a step. The blocks, what each
// computes and the exception thrown are the same either way.
template <typename Body>
void ForEachBlockOnTeam(int nThreads, int nBlocks, const Body& body)
{
    if (nThreads > 1 && nBlocks > 1)
        if (HelperTeam* pTeam = CurrentTeam()) {
            pTeam->Run(nBlocks, body);
            return;
        }
    ForEachBlock(nThreads, nBlocks, body);
}
} // namespace NCBlockThreads
