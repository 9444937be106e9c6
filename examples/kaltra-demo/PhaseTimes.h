// Wall time of the host's steps, written to standard error when the
// environment variable KALTRA_DEMO_TIMES is set (to anything): one line per
// step, "time <step> <seconds>". Standard output is the same either way.
#pragma once

#include <chrono>

namespace demo
{
class PhaseTimes
{
public:
    // Ends the step begun at the previous call and writes its time under
    // the name; a null name only starts the next step.
    static void Mark(const char* step);

private:
    static bool Enabled();
    static std::chrono::steady_clock::time_point& Last();
};
} // namespace demo
