// Parallel loops of the predictions and cross-validations, on the
// process-wide thread count. No exception leaves a parallel region (that
// would end the process): each one is caught where it is raised and, after
// the region, the one of the lowest block or index is thrown again as it was
// raised, so the caller sees the same exception whatever the thread count.
#pragma once

#include <exception>
#include <vector>

#include <omp.h>

#include "nc/mat/ThreadingControl.h"

namespace NCCVParallel
{
// Calls body(first, count) once per thread of one parallel region, for a
// contiguous block of the indices 1..n: the blocks are as even as possible,
// the first n mod T threads taking one index more. A thread whose block is
// empty does not call body.
template <typename Body>
void ForEachBlock(int n, Body&& body)
{
    if (n <= 0)
        return;
    const int nThreads = NCMultiThreading::ThreadingControl::GetNumberOfThreads();
    std::vector<std::exception_ptr> errors(static_cast<size_t>(nThreads));
#pragma omp parallel num_threads(nThreads)
    {
        const int T = omp_get_num_threads();
        const int me = omp_get_thread_num();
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
    }
    for (const std::exception_ptr& e : errors)
        if (e)
            std::rethrow_exception(e);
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
