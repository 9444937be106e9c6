/*
 * Hands out and tracks 32-bit ids in one process-wide multiset, guarded by a mutex that Draw,
 * Register and Unregister each hold for the whole call.
 */
#include "nc/spectral/FilterIdentifiers.h"

#include <mutex>
#include <set>

#include "utl/id.h"

namespace
{
std::mutex& Mutex()
{
    static std::mutex m;
    return m;
}
std::multiset<std::uint32_t>& Held()
{
    // Never destroyed: calls made while the process exits use it.
    static std::multiset<std::uint32_t>& ids = *new std::multiset<std::uint32_t>();
    return ids;
}
} // namespace

std::uint32_t FilterIdentifiers::Draw()
{
    std::lock_guard<std::mutex> lock(Mutex());
    for (;;) {
        // Zero, UNIQUEID_UNKNOWN and ids already held are drawn again.
        const std::uint32_t id = GetNearUniqueID();
        if (id != 0 && id != UNIQUEID_UNKNOWN && Held().count(id) == 0) {
            Held().insert(id);
            return id;
        }
    }
}

void FilterIdentifiers::Register(std::uint32_t uID)
{
    std::lock_guard<std::mutex> lock(Mutex());
    Held().insert(uID);
}

// Drops one hold: an id registered twice stays held until a second call, and an unknown id is
// ignored.
void FilterIdentifiers::Unregister(std::uint32_t uID)
{
    std::lock_guard<std::mutex> lock(Mutex());
    const auto it = Held().find(uID);
    if (it != Held().end())
        Held().erase(it);
}
