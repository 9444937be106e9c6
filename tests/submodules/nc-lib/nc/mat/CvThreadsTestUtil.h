// Running a calculation under several settings of the threading switch, for
// the tests that compare predictions and cross-validations bit for bit.
#pragma once

#include <algorithm>
#include <thread>
#include <vector>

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

// Calls f(n) with the switch set to n threads, for every count of
// ThreadCounts(); the switch is restored afterwards, also on failure.
template <typename F>
void ForEachThreadCount(F&& f)
{
    using NCMultiThreading::ThreadingControl;
    const int procs = ThreadingControl::GetNumberOfProcessors();
    const bool on = ThreadingControl::IsThreadingOn();
    auto restore = scope_exit([procs, on] {
        ThreadingControl::SetNumberOfProcessors(procs);
        ThreadingControl::SetThreadingIsOn(on);
    });
    for (int n : ThreadCounts()) {
        ThreadingControl::SetNumberOfProcessors(n);
        ThreadingControl::SetThreadingIsOn(true);
        f(n);
    }
}
} // namespace cv_test
