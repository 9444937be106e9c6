// The base of every object handed to a C host as an opaque handle, and the
// registry of live handles that the exported functions test handles against.
//
// Invariants:
// 1. A handle is the address of its KRHandleBase part. It is in the registry
//    from the end of KRHandleBase's constructor until the start of its
//    destructor; nothing else is ever in it.
// 2. A handle is valid when it is in the registry and its marker is -1. A
//    released, stale or foreign pointer is never read through: it is only
//    compared against the registry's addresses.
// 3. DeleteHandle clears the marker, then deletes; the destructor leaves the
//    registry, so a second release of the same handle finds nothing.
// 4. Lookups take a shared lock of one of several shards and allocate
//    nothing; only making and destroying a handle takes a shard exclusively.
//
// The caller serialises all calls that use one handle (and the objects it
// belongs to); the registry only guards its own sets.
#pragma once

#include <cstdint>

class KRHandleBase
{
public:
    KRHandleBase();
    virtual ~KRHandleBase();
    KRHandleBase(const KRHandleBase&) = delete;
    KRHandleBase& operator=(const KRHandleBase&) = delete;

    // True when pHandle is a live handle (any kind) with its marker -1.
    // Any pointer may be passed, null and dangling ones included.
    static bool IsHandleValid(const void* pHandle) noexcept;
    // Clears the marker and deletes the object. pHandle must be valid.
    static void DeleteHandle(KRHandleBase* pHandle) noexcept;

    // The live handle at pHandle when its dynamic type is T (or derives from
    // T), else null. Any pointer may be passed.
    template <class T>
    static T* Find(const void* pHandle) noexcept
    {
        KRHandleBase* p = Lookup(pHandle);
        return p ? dynamic_cast<T*>(p) : nullptr;
    }

    // Whether the slot rule and the Clear functions may delete this object:
    // false for views that another object owns (a result table's matrix and
    // name lists), true for everything the caller owns.
    virtual bool IsOwnedByCaller() const noexcept { return true; }

    // Number of live handles (for tests of leaks and double releases).
    static std::size_t CountLive() noexcept;

    std::int64_t mlValidityMarker;

private:
    static KRHandleBase* Lookup(const void* pHandle) noexcept;
};

// The address the caller holds for a handle object, as its opaque type.
template <class Handle>
inline Handle ToOpaque(KRHandleBase* p) noexcept
{
    return reinterpret_cast<Handle>(p);
}
