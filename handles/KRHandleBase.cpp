#include "handles/KRHandleBase.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <type_traits>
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
// The calling thread's calls: how deep they nest, where the outermost one
// keeps what it holds, and whether the last lookup found a lock it could
// not take. Plain values, so the thread's record is never destroyed: a call
// made after the C library has run the thread's destructors (at exit, or in
// a thread_local destructor) finds it as it was.
struct ThreadCalls
{
    int miDepth;
    bool mbBusy;
    KRHandleBase::CallScope* mpOutermost;
};
static_assert(std::is_trivially_destructible_v<ThreadCalls>);

thread_local ThreadCalls tCalls{};

// Takes the lock, waiting for it when bMayWait, else only trying it. False
// when it is busy.
bool Take(bool bMayWait, KRProjectLock& lock)
{
    if (bMayWait) {
        lock.mMutex.lock();
        return true;
    }
    return lock.mMutex.try_lock();
}
} // namespace

KRHandleBase::CallScope::CallScope() noexcept
{
    if (tCalls.miDepth++ == 0)
        tCalls.mpOutermost = this;
}

KRHandleBase::CallScope::~CallScope()
{
    if (--tCalls.miDepth > 0)
        return;
    tCalls.mpOutermost = nullptr;
    Release();
}

KRHandleBase::CallScope* KRHandleBase::CallScope::Outermost() noexcept
{
    return tCalls.mpOutermost;
}

void KRHandleBase::CallScope::Reserve()
{
    // Once the list has grown to what the call needs, nothing is allocated.
    if (mnHeld == kInPlace)
        mMoreHeld.reserve(std::max<std::size_t>(4, mMoreHeld.size() + 1));
}

void KRHandleBase::CallScope::Keep(const std::shared_ptr<KRProjectLock>& pLock) noexcept
{
    if (mnHeld < kInPlace)
        mHeld[mnHeld++] = pLock;
    else
        mMoreHeld.push_back(pLock);
}

template <class F>
bool KRHandleBase::CallScope::AnyHeld(F&& f) const noexcept
{
    const auto held = [&f](const std::shared_ptr<KRProjectLock>& p) { return f(p.get()); };
    return std::any_of(mHeld.begin(), mHeld.begin() + mnHeld, held) ||
           std::any_of(mMoreHeld.begin(), mMoreHeld.end(), held);
}

bool KRHandleBase::CallScope::Holds(const KRProjectLock* pLock) const noexcept
{
    return AnyHeld([pLock](const KRProjectLock* p) { return p == pLock; });
}

bool KRHandleBase::CallScope::AllBefore(const KRProjectLock* pLock) const noexcept
{
    return !AnyHeld([pLock](const KRProjectLock* p) { return !std::less<const KRProjectLock*>()(p, pLock); });
}

void KRHandleBase::CallScope::Release() noexcept
{
    while (!mMoreHeld.empty()) {
        mMoreHeld.back()->mMutex.unlock();
        mMoreHeld.pop_back();
    }
    while (mnHeld > 0) {
        mHeld[--mnHeld]->mMutex.unlock();
        mHeld[mnHeld].reset();
    }
}

bool KRHandleBase::LastLookupWasBusy() noexcept
{
    return tCalls.mbBusy;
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
    tCalls.mbBusy = false;
    CallScope* const pCall = tCalls.mpOutermost;
    if (pCall) {
        // Room for one more lock, before any is taken.
        try {
            pCall->Reserve();
        } catch (...) {
            return nullptr;
        }
    }
    for (;;) {
        std::shared_ptr<KRProjectLock> pLock;
        bool bTaken = false;
        KRHandleBase* p = WithLiveEntry(pHandle, [&](Shard&, std::uint64_t, KRHandleBase* q) {
            if (pCall && q->mpProjectLock && !pCall->Holds(q->mpProjectLock.get())) {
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
            pCall->Keep(pLock);
            return p;
        }
        // Locks are taken in the order of their addresses where a call needs
        // several (a slot holding a handle of another project): a lock that
        // orders before one already held is only tried, so two calls never
        // wait for each other.
        try {
            if (!Take(pCall->AllBefore(pLock.get()), *pLock)) {
                tCalls.mbBusy = true;
                return nullptr;
            }
        } catch (...) {
            // The mutex's own failure: not found.
            return nullptr;
        }
        pCall->Keep(pLock);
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
