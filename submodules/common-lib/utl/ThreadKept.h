// Per-thread objects that outlive the thread's destructors.
//
// The C library destroys a thread's thread_local objects when the thread
// ends, and those of the thread that calls exit before the atexit handlers
// and the static destructors run. A host that calls the library from one of
// those, or from a thread_local destructor of its own, would meet destroyed
// objects. A ThreadKept<T> keeps the calling thread's T in a POSIX thread
// key instead: made on the thread's first use and deleted when the thread
// ends, after its thread_local destructors (a T that a call from one of them
// makes is deleted too); nothing deletes it at exit, so the exiting
// thread's T lives as long as the process.
//
// ThreadKeyOwner is the part that does the deleting: it runs a function on
// every thread that it was armed on, when that thread ends. The library that
// holds the function then stays loaded for the rest of the process (as a
// thread_local destructor keeps it loaded until its thread ends): a host
// that unloads it would leave such a thread to call code that is gone.
//
// Both are trivially destructible (a key is never deleted): a static one is
// never destroyed.
#pragma once

#include <memory>
#include <new>
#include <utility>

#include <pthread.h>

class ThreadKeyOwner
{
public:
    // pEnd runs with the armed value on each armed thread when it ends.
    explicit ThreadKeyOwner(void (*pEnd)(void*));

    // The calling thread's value; null when the thread is not armed.
    void* Get() const noexcept { return pthread_getspecific(mKey); }
    // Arms the calling thread with p (not null). False when the thread's
    // key storage could not grow: the thread is not armed then.
    bool Arm(void* p) const noexcept { return pthread_setspecific(mKey, p) == 0; }

private:
    pthread_key_t mKey;
};

template <class T>
class ThreadKept
{
public:
    ThreadKept() : mOwner([](void* p) { delete static_cast<T*>(p); }) {}

    // The calling thread's object, made of args on its first use (may
    // throw).
    template <class... Args>
    T& Get(Args&&... args)
    {
        if (void* p = mOwner.Get())
            return *static_cast<T*>(p);
        auto pNew = std::make_unique<T>(std::forward<Args>(args)...);
        if (!mOwner.Arm(pNew.get()))
            throw std::bad_alloc();
        return *pNew.release();
    }

private:
    ThreadKeyOwner mOwner;
};
