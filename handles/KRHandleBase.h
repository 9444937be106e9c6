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
//
// The caller serialises all calls that use one handle (and the objects it
// belongs to); the registry only guards its own maps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <typeinfo>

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
};

static_assert(sizeof(void*) == sizeof(std::uint64_t), "handle values are 64-bit numbers held in pointer types");

// The value the caller holds for a handle object, as its opaque type; null
// for a null object.
template <class Handle>
inline Handle ToOpaque(const KRHandleBase* p) noexcept
{
    return p ? reinterpret_cast<Handle>(static_cast<std::uintptr_t>(p->GetHandleValue())) : nullptr;
}
