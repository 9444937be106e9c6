// Running a calculation under several settings of the threading switch, for
// the tests that compare predictions and cross-validations bit for bit.
#pragma once

#include <algorithm>
#include <thread>
#include <utility>
#include <vector>

#include <omp.h>

#include "nc/mat/ThreadingControl.h"
#include "utl/scope_exit.h"

namespace cv_test
{
// The thread counts compared: one, and every processor of the machine (at
// least two, so that the parallel path runs even on one core).
inline std::vector<int> ThreadCounts()
{
    const int all = std::max(2, static_cast<int>(std::thread::hardware_concurrency()));
    return {1, all};
}

// Calls f(n) with the switch set to n threads, for every count of counts;
// the switch is restored afterwards, also on failure. The
// runtime's dynamic adjustment is off meanwhile, so that a busy machine does
// not shrink the teams to one thread and hide a difference.
template <typename F>
void ForEachThreadCount(const std::vector<int>& counts, F&& f)
{
    using NCMultiThreading::ThreadingControl;
    const int procs = ThreadingControl::GetNumberOfProcessors();
    const bool on = ThreadingControl::IsThreadingOn();
    const int dynamic = omp_get_dynamic();
    omp_set_dynamic(0);
    auto restore = scope_exit([procs, on, dynamic] {
        ThreadingControl::SetNumberOfProcessors(procs);
        ThreadingControl::SetThreadingIsOn(on);
        omp_set_dynamic(dynamic);
    });
    for (int n : counts) {
        ThreadingControl::SetNumberOfProcessors(n);
        ThreadingControl::SetThreadingIsOn(true);
        f(n);
    }
}

// The same for the counts of ThreadCounts().
template <typename F>
void ForEachThreadCount(F&& f)
{
    ForEachThreadCount(ThreadCounts(), std::forward<F>(f));
}
// How many threads of an OpenMP region of n threads ran it as a team of n
// (each counts itself once): n where the region got every thread it asked
// for.
inline int ThreadsThatRanARegion(int n)
{
    std::vector<int> ran(static_cast<size_t>(n), 0);
#pragma omp parallel num_threads(n)
    ran[static_cast<size_t>(omp_get_thread_num())] += omp_get_num_threads() == n ? 1 : 0;
    return static_cast<int>(std::count(ran.begin(), ran.end(), 1));
}

} // namespace cv_test
