#include "utl/ThreadKept.h"

#include <dlfcn.h>

namespace
{
// Marks the object file of this code as one that is never unloaded.
void KeepLoaded()
{
    static const bool sbKept = [] {
        Dl_info info{};
        if (::dladdr(reinterpret_cast<void*>(&KeepLoaded), &info) != 0 && info.dli_fname)
            ::dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
        return true;
    }();
    static_cast<void>(sbKept);
}
} // namespace

ThreadKeyOwner::ThreadKeyOwner(void (*pEnd)(void*))
{
    KeepLoaded();
    if (pthread_key_create(&mKey, pEnd) != 0)
        throw std::bad_alloc();
}
