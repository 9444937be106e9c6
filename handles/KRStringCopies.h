// Strings and string arrays handed to a C host, which releases each string
// and then the array with free(). Either all copies exist or none does: a
// failed allocation frees what was made and throws std::bad_alloc.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace KRStringCopies
{
// A malloc'ed, zero-terminated copy.
char* Duplicate(const std::string& str);
// A malloc'ed array of n copies, element k from get(k).
template <class Get>
char** Array(std::size_t n, Get&& get);

void FreeArray(char** ppsz, std::size_t n) noexcept;
char** AllocateArray(std::size_t n);
} // namespace KRStringCopies

template <class Get>
char** KRStringCopies::Array(std::size_t n, Get&& get)
{
    char** ppsz = AllocateArray(n);
    for (std::size_t k = 0; k < n; ++k) {
        try {
            ppsz[k] = Duplicate(get(k));
        } catch (...) {
            FreeArray(ppsz, k);
            throw;
        }
    }
    return ppsz;
}
