// Threads from a benchmark's argument: exactly that many whatever the load
// (the library lets the OpenMP runtime shrink its teams by the system load;
// the benchmarks measure the whole team), or 0 for the library's default
// setting.
#pragma once

#include <omp.h>

#include "nc/mat/ThreadingControl.h"

struct Threads
{
    explicit Threads(int n)
    {
        NCMultiThreading::ThreadingControl::Reset();
        if (n == 1) {
            NCMultiThreading::ThreadingControl::SetThreadingIsOn(false);
        } else if (n > 1) {
            NCMultiThreading::ThreadingControl::SetNumberOfProcessors(n);
            NCMultiThreading::ThreadingControl::SetThreadingIsOn(true);
            omp_set_dynamic(0);
        }
    }
    Threads(const Threads&) = delete;
    Threads& operator=(const Threads&) = delete;
    ~Threads() { NCMultiThreading::ThreadingControl::Reset(); }
};
