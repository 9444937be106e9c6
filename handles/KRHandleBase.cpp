#include "handles/KRHandleBase.h"

#include <array>
#include <cstddef>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <unordered_set>

namespace
{
// Sharded so that threads working on their own handles rarely meet on one
// lock word; a lookup takes its shard shared.
constexpr std::size_t kShards = 64;

struct Shard
{
    std::shared_mutex mMutex;
    std::unordered_set<const void*> mLive;
};

struct Registry
{
    std::array<Shard, kShards> mShards;

    Shard& For(const void* p) noexcept
    {
        // Heap objects are at least 16-byte aligned: drop the low bits.
        const auto u = reinterpret_cast<std::uintptr_t>(p) >> 4;
        return mShards[(u ^ (u >> 6)) % kShards];
    }
};

// Never destroyed: handles that live until static destruction (or past it)
// can still leave the registry safely.
Registry& GetRegistry()
{
    static Registry* spRegistry = new Registry();
    return *spRegistry;
}
} // namespace

KRHandleBase::KRHandleBase() : mlValidityMarker(-1)
{
    Shard& s = GetRegistry().For(this);
    std::unique_lock lock(s.mMutex);
    s.mLive.insert(static_cast<const void*>(this));
}

KRHandleBase::~KRHandleBase()
{
    Shard& s = GetRegistry().For(this);
    std::unique_lock lock(s.mMutex);
    s.mLive.erase(static_cast<const void*>(this));
}

KRHandleBase* KRHandleBase::Lookup(const void* pHandle) noexcept
{
    if (!pHandle)
        return nullptr;
    Shard& s = GetRegistry().For(pHandle);
    std::shared_lock lock(s.mMutex);
    if (s.mLive.find(pHandle) == s.mLive.end())
        return nullptr;
    // Only a registered address is converted back; the caller serialises
    // its use of the handle, so it stays alive past the lock.
    auto* p = static_cast<KRHandleBase*>(const_cast<void*>(pHandle));
    return p->mlValidityMarker == -1 ? p : nullptr;
}

bool KRHandleBase::IsHandleValid(const void* pHandle) noexcept
{
    return Lookup(pHandle) != nullptr;
}

void KRHandleBase::DeleteHandle(KRHandleBase* pHandle) noexcept
{
    pHandle->mlValidityMarker = 0;
    delete pHandle;
}

std::size_t KRHandleBase::CountLive() noexcept
{
    std::size_t n = 0;
    for (Shard& s : GetRegistry().mShards) {
        std::shared_lock lock(s.mMutex);
        n += s.mLive.size();
    }
    return n;
}
