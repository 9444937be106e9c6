#include "utl/id.h"

#include <ctime>
#include <mutex>
#include <stdlib.h>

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

// The start value, 0 .. 2^31 - 1: the C library's generator seeded with the
// current time in seconds.
std::uint32_t DrawStart()
{
    ::srandom(static_cast<unsigned>(std::time(nullptr)));
    return static_cast<std::uint32_t>(::random());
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
