#include "handles/KRHandleBase.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <vector>

class KRProjectLock
{
public:
    std::mutex mMutex;
};

namespace
{
// Sharded so that threads working on their own handles rarely meet on one
// lock word. Every access holds its shard's mutex for a few instructions: a
// plain mutex costs a lookup about half of a shared one, and readers of
// one shard wait only for each other's hash lookup.
constexpr std::size_t kShards = 64;

// The first value handed out: far above the small numbers a careless caller
// may cast to a handle (1, 0x10), with room for more objects than a process
// can ever make.
constexpr std::uint64_t kFirstValue = std::uint64_t{1} << 32;

struct Shard
{
    std::mutex mMutex;
    std::unordered_map<std::uint64_t, KRHandleBase*> mLive;
};

struct Registry
{
    std::array<Shard, kShards> mShards;
    std::atomic<std::uint64_t> muNext{kFirstValue};

    Shard& For(std::uint64_t uValue) noexcept { return mShards[uValue % kShards]; }
};

// Never destroyed: handles that live until static destruction (or past it)
// can still leave the registry safely.
Registry& GetRegistry()
{
    static Registry* spRegistry = new Registry();
    return *spRegistry;
}

std::uint64_t NextValue()
{
    return GetRegistry().muNext.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

KRHandleBase::KRHandleBase() : mlValidityMarker(-1), muHandleValue(NextValue())
{
    Shard& s = GetRegistry().For(muHandleValue);
    std::lock_guard lock(s.mMutex);
    s.mLive.emplace(muHandleValue, this);
}

KRHandleBase::~KRHandleBase()
{
    Shard& s = GetRegistry().For(muHandleValue);
    std::lock_guard lock(s.mMutex);
    s.mLive.erase(muHandleValue);
}

std::uint64_t KRHandleBase::NextValueInShard(std::uint64_t uOld) noexcept
{
    Registry& registry = GetRegistry();
    // The next value of the old value's shard: the entry stays in its map
    // (one lock, no allocation). The values passed over are never handed out.
    std::uint64_t uNext = registry.muNext.load(std::memory_order_relaxed);
    std::uint64_t uNew = 0;
    do {
        uNew = uNext + (uOld - uNext) % kShards;
    } while (!registry.muNext.compare_exchange_weak(uNext, uNew + 1, std::memory_order_relaxed));
    return uNew;
}

namespace
{
// Moves the entry of uOld to uNew within one shard, whose mutex is held.
void MoveRegistryEntry(Shard& s, std::uint64_t uOld, std::uint64_t uNew)
{
    auto node = s.mLive.extract(uOld);
    node.key() = uNew;
    // The map takes back the node it gave up: no rehash, no allocation.
    s.mLive.insert(std::move(node));
}
} // namespace

void KRHandleBase::Renumber() noexcept
{
    const std::uint64_t uOld = muHandleValue;
    const std::uint64_t uNew = NextValueInShard(uOld);
    Shard& s = GetRegistry().For(uOld);
    std::lock_guard lock(s.mMutex);
    MoveRegistryEntry(s, uOld, uNew);
    muHandleValue = uNew;
}

namespace
{
// f(shard, value, object) for the live object of a caller's value, under
// its shard's mutex; null when there is none.
template <class F>
KRHandleBase* WithLiveEntry(const void* pHandle, F&& f) noexcept
{
    const auto uValue = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(pHandle));
    if (uValue < kFirstValue)
        return nullptr;
    Shard& s = GetRegistry().For(uValue);
    std::lock_guard lock(s.mMutex);
    const auto it = s.mLive.find(uValue);
    if (it == s.mLive.end() || it->second->mlValidityMarker != -1)
        return nullptr;
    return f(s, uValue, it->second);
}
} // namespace

KRHandleBase* KRHandleBase::LookupOwnedAndRenumber(const void* pHandle, bool (*bKind)(KRHandleBase*) noexcept) noexcept
{
    return WithLiveEntry(pHandle, [bKind](Shard& s, std::uint64_t uValue, KRHandleBase* p) -> KRHandleBase* {
        if (!bKind(p) || !p->IsOwnedByCaller())
            return nullptr;
        // The new value is in the same shard, whose mutex is held.
        const std::uint64_t uNew = NextValueInShard(uValue);
        MoveRegistryEntry(s, uValue, uNew);
        p->muHandleValue = uNew;
        return p;
    });
}

namespace
{
// The calling thread's calls: how deep they nest, and the project locks the
// outermost one holds, in the order they were taken.
struct ThreadCalls
{
    int miDepth = 0;
    bool mbBusy = false;
    std::vector<std::shared_ptr<KRProjectLock>> mHeld;

    bool Holds(const KRProjectLock* pLock) const noexcept
    {
        for (const auto& p : mHeld)
            if (p.get() == pLock)
                return true;
        return false;
    }
};

ThreadCalls& Calls() noexcept
{
    thread_local ThreadCalls sCalls;
    return sCalls;
}

// Records a lock the calling thread's call took, to be released when its
// outermost call ends.
// The room for it is reserved before the lock is taken (see Lookup).
void Keep(ThreadCalls& calls, const std::shared_ptr<KRProjectLock>& pLock) noexcept
{
    calls.mHeld.push_back(pLock);
}

// Takes the lock for the calling thread's call. Locks are taken in the
// order of their addresses where a call needs several (a slot holding a
// handle of another project): a lock that orders before one already held is
// only tried, so two calls never wait for each other. False when it is busy.
bool Take(ThreadCalls& calls, const std::shared_ptr<KRProjectLock>& pLock)
{
    bool bMayWait = true;
    for (const auto& p : calls.mHeld)
        bMayWait = bMayWait && std::less<const KRProjectLock*>()(p.get(), pLock.get());
    if (bMayWait)
        pLock->mMutex.lock();
    else if (!pLock->mMutex.try_lock())
        return false;
    Keep(calls, pLock);
    return true;
}
} // namespace

KRHandleBase::CallScope::CallScope() noexcept
{
    ++Calls().miDepth;
}

KRHandleBase::CallScope::~CallScope()
{
    ThreadCalls& calls = Calls();
    if (--calls.miDepth > 0)
        return;
    while (!calls.mHeld.empty()) {
        calls.mHeld.back()->mMutex.unlock();
        calls.mHeld.pop_back();
    }
}

bool KRHandleBase::LastLookupWasBusy() noexcept
{
    return Calls().mbBusy;
}

std::shared_ptr<KRProjectLock> KRHandleBase::NewProjectLock()
{
    return std::make_shared<KRProjectLock>();
}

void KRHandleBase::BindProjectLock(std::shared_ptr<KRProjectLock> pLock) noexcept
{
    Shard& s = GetRegistry().For(muHandleValue);
    std::lock_guard lock(s.mMutex);
    mpProjectLock = std::move(pLock);
}

KRHandleBase* KRHandleBase::Lookup(const void* pHandle) noexcept
{
    ThreadCalls& calls = Calls();
    calls.mbBusy = false;
    if (calls.miDepth > 0) {
        // Room for one more lock, before any is taken: once the list has
        // grown to what the thread's calls need, nothing is allocated.
        try {
            calls.mHeld.reserve(std::max<std::size_t>(4, calls.mHeld.size() + 1));
        } catch (...) {
            return nullptr;
        }
    }
    for (;;) {
        std::shared_ptr<KRProjectLock> pLock;
        bool bTaken = false;
        KRHandleBase* p = WithLiveEntry(pHandle, [&](Shard&, std::uint64_t, KRHandleBase* q) {
            if (calls.miDepth > 0 && q->mpProjectLock && !calls.Holds(q->mpProjectLock.get())) {
                pLock = q->mpProjectLock;
                // Taken at once while the handle is known to be live (the
                // common case, one lookup): only tried, so the shard's
                // lock never waits for a project's.
                bTaken = pLock->mMutex.try_lock();
            }
            return q;
        });
        // Without a project lock to take the caller serialises its use of
        // the handle; with the lock held, the handle is deleted by no other
        // thread. Either way it stays alive past the shard's lock.
        if (!p || !pLock)
            return p;
        if (bTaken) {
            Keep(calls, pLock);
            return p;
        }
        try {
            if (!Take(calls, pLock)) {
                calls.mbBusy = true;
                return nullptr;
            }
        } catch (...) {
            // The mutex's own failure: not found.
            return nullptr;
        }
        // Taken after a wait: looked up again under the project's lock, as
        // the handle may have gone (or changed projects) meanwhile.
    }
}

bool KRHandleBase::IsHandleValid(const void* pHandle) noexcept
{
    return Lookup(pHandle) != nullptr;
}

void KRHandleBase::DeleteHandle(KRHandleBase* pHandle) noexcept
{
    {
        // Under its shard's lock: a lookup on another thread reads the marker.
        Shard& s = GetRegistry().For(pHandle->muHandleValue);
        std::lock_guard lock(s.mMutex);
        pHandle->mlValidityMarker = 0;
    }
    delete pHandle;
}

std::size_t KRHandleBase::CountLive() noexcept
{
    std::size_t n = 0;
    for (Shard& s : GetRegistry().mShards) {
        std::lock_guard lock(s.mMutex);
        n += s.mLive.size();
    }
    return n;
}
