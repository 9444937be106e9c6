// Strings and string arrays handed to a C host, which releases each string
// and then the array with free(). Either all copies exist or none does: a
// failed allocation frees what was made and throws std::bad_alloc.
//
// Texts copied into a buffer the caller owns (ToBuffer) fill it as strncpy
// does with the caller's length, its last byte then set to zero: the text,
// then zero bytes to the end of the buffer. Every text handed out into a
// caller's buffer goes through it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace KRStringCopies
{
// A malloc'ed, zero-terminated copy.
char* Duplicate(const std::string& str);
// A malloc'ed array of n copies, element k from get(k).
template <class Get>
char** Array(std::size_t n, Get&& get);

void FreeArray(char** ppsz, std::size_t n) noexcept;

// Copies strText into the caller's buffer of uLength bytes: at most
// uLength - 1 bytes of the text, cut back to the end of a whole UTF-8
// character (a cut inside one would hand out a broken character), then zero
// bytes up to and including byte uLength - 1, so all uLength bytes are
// written. A length of 0 writes nothing. Returns the number of text bytes
// copied.
std::size_t ToBuffer(std::string_view strText, char* szBuffer, std::size_t uLength) noexcept;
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
