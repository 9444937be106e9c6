#include "utl/id.h"

#include <ctime>
#include <mutex>
#include <random>

namespace
{
struct IdSource
{
    std::mutex oMutex;
    bool bIsInitiated = false;
    std::uint32_t ulOldValue = 0;
};

IdSource& Source()
{
    // Never destroyed: calls made while the process exits use it.
    static IdSource& s = *new IdSource();
    return s;
}

// The start value, 0 .. 2^31 - 1, from a generator of our own seeded with
// the time and the system's entropy. Seeding the C library's process-wide
// random() instead would reset the host's own sequence (a host that seeded
// it for a reproducible run would get another), and two processes started
// in the same second would draw the same start.
std::uint32_t DrawStart()
{
    std::uint64_t seed = static_cast<std::uint64_t>(std::time(nullptr));
    try {
        std::random_device rd;
        seed = (seed << 32) ^ rd() ^ (static_cast<std::uint64_t>(rd()) << 16);
    } catch (...) {
        // No entropy source: the time alone.
    }
    std::mt19937_64 gen(seed);
    return static_cast<std::uint32_t>(gen() & 0x7FFFFFFFu);
}
} // namespace

std::uint32_t GetNearUniqueID()
{
    IdSource& s = Source();
    std::lock_guard<std::mutex> lock(s.oMutex);
    if (!s.bIsInitiated) {
        s.ulOldValue = DrawStart();
        s.bIsInitiated = true;
    }
    const std::uint32_t current = s.ulOldValue;
    if (current > UNIQUEID_MAXVAL - 1) {
        s.ulOldValue = 0;
        return UNIQUEID_MAXVAL;
    }
    s.ulOldValue = current + 1;
    return current;
}

namespace DvIdDetail
{
void SetNextNearUniqueID(std::uint32_t value)
{
    IdSource& s = Source();
    std::lock_guard<std::mutex> lock(s.oMutex);
    s.bIsInitiated = true;
    s.ulOldValue = value;
}

void RedrawNearUniqueIDStart()
{
    IdSource& s = Source();
    std::lock_guard<std::mutex> lock(s.oMutex);
    s.bIsInitiated = false;
}
} // namespace DvIdDetail
