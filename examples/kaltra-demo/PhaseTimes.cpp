/*
 * Each call to Mark reads the steady clock once, prints the time since the stored point and then
 * stores that reading, so consecutive steps meet without a gap.
 */
#include "PhaseTimes.h"

#include <cstdio>
#include <cstdlib>

namespace demo
{
bool PhaseTimes::Enabled()
{
    static const bool enabled = std::getenv("KALTRA_DEMO_TIMES") != nullptr;
    return enabled;
}

std::chrono::steady_clock::time_point& PhaseTimes::Last()
{
    static std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
    return last;
}

void PhaseTimes::Mark(const char* step)
{
    if (!Enabled())
        return;
    const auto now = std::chrono::steady_clock::now();
    if (step)
        std::fprintf(stderr, "time %s %.3f\n", step, std::chrono::duration<double>(now - Last()).count());
    // The reading predates the print, so printing counts towards the next step.
    Last() = now;
}
} // namespace demo
