#include "handles/KRStringCopies.h"

#include <cstdlib>
#include <cstring>
#include <new>

char* KRStringCopies::Duplicate(const std::string& str)
{
    char* p = static_cast<char*>(std::malloc(str.size() + 1));
    if (!p)
        throw std::bad_alloc();
    std::memcpy(p, str.c_str(), str.size() + 1);
    return p;
}

char** KRStringCopies::AllocateArray(std::size_t n)
{
    // At least one byte, so that an empty array is a distinct pointer the
    // caller can free like any other.
    auto** pp = static_cast<char**>(std::malloc(n ? n * sizeof(char*) : 1));
    if (!pp)
        throw std::bad_alloc();
    return pp;
}

void KRStringCopies::FreeArray(char** ppsz, std::size_t n) noexcept
{
    for (std::size_t k = 0; k < n; ++k)
        std::free(ppsz[k]);
    std::free(ppsz);
}
