// The base of every object handed to a C host as an opaque handle, and the
// registry of live handles that the exported functions test handles against.
//
// Invariants:
// 1. A handle is a number, never an address: each object takes the next value
//    of a process-wide 64-bit counter when it is made, and the caller holds
//    that value converted to the opaque handle type. No value is handed out
//    twice in the life of the process, so a released, cleared or stale handle
//    can never name a later object.
// 2. The registry maps each live object's value to the object, from the end
//    of KRHandleBase's constructor until the start of its destructor; nothing
//    else is ever in it. A value from a caller is only looked up, never
//    converted to a pointer.
// 3. A handle is valid when its value is in the registry and its marker is -1.
//    DeleteHandle clears the marker, then deletes; the destructor leaves the
//    registry, so a second release of the same handle finds nothing.
// 4. Every lookup, making, renumbering and destroying of a handle holds the
//    mutex of one of several shards around its map operation; lookups
//    allocate nothing.
// 5. A handle made from an open project (the project handle itself, its
//    models, datasets, worksets, filters, imports, variables, predictions
//    and prepare-predictions) shares the project's lock. Inside a call (a
//    CallScope) a lookup of such a handle takes that lock and keeps it until
//    the outermost call on the thread returns, so calls that reach one
//    project run one at a time while other projects go on in parallel.
//    Nested calls take no lock the outermost one holds. A call that holds
//    one project's lock and would wait for another that orders before it
//    only tries that one: the handle is refused (LastLookupWasBusy). A
//    handle of a project is only ever deleted under the project's lock, so
//    a handle found under it stays alive for the rest of the call.
//
// Handles of no project (vectors, matrices, result tables, charts, file
// readers) are not locked: the caller serialises the calls that use one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

// The lock of one open project (see invariant 5).
class KRProjectLock;

class KRHandleBase
{
public:
    KRHandleBase();
    virtual ~KRHandleBase();
    KRHandleBase(const KRHandleBase&) = delete;
    KRHandleBase& operator=(const KRHandleBase&) = delete;

    // True when pHandle is the value of a live handle (any kind) with its
    // marker -1. Any value may be passed, null and stale ones included.
    static bool IsHandleValid(const void* pHandle) noexcept;
    // Clears the marker and deletes the object. pHandle must be valid.
    static void DeleteHandle(KRHandleBase* pHandle) noexcept;

    // The live object whose handle value is pHandle when its dynamic type is
    // T (or derives from T), else null. Any value may be passed.
    template <class T>
    static T* Find(const void* pHandle) noexcept
    {
        KRHandleBase* p = Lookup(pHandle);
        if (!p)
            return nullptr;
        // An object of exactly the kind asked for (the common case) needs
        // no search of its class hierarchy.
        if (typeid(*p) == typeid(T))
            return static_cast<T*>(p);
        return dynamic_cast<T*>(p);
    }

    // The value the caller holds for this object.
    std::uint64_t GetHandleValue() const noexcept { return muHandleValue; }

    // Whether the slot rule and the Clear functions may delete this object:
    // false for views that another object owns (a result table's matrix and
    // name lists), true for everything the caller owns.
    virtual bool IsOwnedByCaller() const noexcept { return true; }

    // Number of live handles (for tests of leaks and double releases).
    static std::size_t CountLive() noexcept;

    // A new lock for a project.
    static std::shared_ptr<KRProjectLock> NewProjectLock();
    // The project lock this handle shares, or null.
    const std::shared_ptr<KRProjectLock>& GetProjectLock() const noexcept { return mpProjectLock; }

    // The extent of one exported call on the calling thread: the project
    // locks that lookups take inside it are released when the outermost
    // scope of the thread ends. Outside every scope a lookup takes no lock.
    //
    // What the call holds lives in its outermost scope, on the caller's
    // stack; the thread keeps only plain values (how deep its calls nest,
    // where the outermost scope is), which need no destructor. So a call
    // works wherever the host makes it: in an atexit handler or a static
    // or thread_local destructor, after the C library has destroyed the
    // thread's objects.
    class CallScope
    {
    public:
        CallScope() noexcept;
        ~CallScope();
        CallScope(const CallScope&) = delete;
        CallScope& operator=(const CallScope&) = delete;

        // The outermost scope of the calling thread; null outside every
        // scope.
        static CallScope* Outermost() noexcept;

        // The detail of the last failure that a frame of the call reported,
        // for a frame further out that only returns a code (KRFrame).
        std::string mstrFailureDetail;

    private:
        friend class KRHandleBase;

        // Makes room for one more lock (may throw), so that Keep then
        // allocates nothing.
        void Reserve();
        void Keep(const std::shared_ptr<KRProjectLock>& pLock) noexcept;
        bool Holds(const KRProjectLock* pLock) const noexcept;
        // True when every lock held orders before pLock.
        bool AllBefore(const KRProjectLock* pLock) const noexcept;
        // Unlocks and lets go of the locks, the last taken first.
        void Release() noexcept;
        // Whether f(lock) holds for a lock held.
        template <class F>
        bool AnyHeld(F&& f) const noexcept;

        // The locks the call holds, in the order they were taken: the first
        // ones in place (a call rarely reaches more projects, and keeps
        // them without allocating), the rest after them.
        static constexpr std::size_t kInPlace = 4;
        std::array<std::shared_ptr<KRProjectLock>, kInPlace> mHeld;
        std::size_t mnHeld = 0;
        std::vector<std::shared_ptr<KRProjectLock>> mMoreHeld;
    };

    // True when the last lookup on this thread found a live handle whose
    // project lock it could not take without risking a deadlock: the call
    // already holds another project's lock, and a call on another thread
    // holds this one.
    static bool LastLookupWasBusy() noexcept;

    // Shares the project lock (null: none) from now on: called by the
    // constructor of a handle made from a project, or by the owner of a
    // handle it makes.
    void BindProjectLock(std::shared_ptr<KRProjectLock> pLock) noexcept;
    void ShareProjectLock(const KRHandleBase& owner) noexcept { BindProjectLock(owner.mpProjectLock); }

    std::int64_t mlValidityMarker;

protected:
    // Gives the object a new value, as if it were made anew: the old value
    // names nothing from now on, and invariant 1 holds.
    void Renumber() noexcept;

    // Find<T> and, when the object is found and the caller owns it, its
    // Renumber, under one lock of its shard; else null and no change.
    template <class T>
    static T* FindOwnedAndRenumber(const void* pHandle) noexcept
    {
        return static_cast<T*>(LookupOwnedAndRenumber(pHandle, [](KRHandleBase* p) noexcept {
            return typeid(*p) == typeid(T) || dynamic_cast<T*>(p) != nullptr;
        }));
    }

private:
    static KRHandleBase* Lookup(const void* pHandle) noexcept;
    // bKind tells whether an object is of the kind asked for.
    static KRHandleBase* LookupOwnedAndRenumber(const void* pHandle, bool (*bKind)(KRHandleBase*) noexcept) noexcept;
    // The next value of uOld's shard, taken from the counter.
    static std::uint64_t NextValueInShard(std::uint64_t uOld) noexcept;

    std::uint64_t muHandleValue;
    std::shared_ptr<KRProjectLock> mpProjectLock;
};

static_assert(sizeof(void*) == sizeof(std::uint64_t), "handle values are 64-bit numbers held in pointer types");

// The value the caller holds for a handle object, as its opaque type; null
// for a null object.
template <class Handle>
inline Handle ToOpaque(const KRHandleBase* p) noexcept
{
    return p ? reinterpret_cast<Handle>(static_cast<std::uintptr_t>(p->GetHandleValue())) : nullptr;
}
