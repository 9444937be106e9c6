// Strings and string arrays handed to a C host, which releases each string
// and then the array with free(). Either all copies exist or none does: a
// failed allocation frees what was made and throws std::bad_alloc.
//
// Texts copied into a buffer the caller owns (ToBuffer) write the text and
// one terminator and nothing else: the length the caller gives is only an
// upper bound, never a size to fill.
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

// Copies strText into the caller's buffer of uLength bytes (uLength >= 1):
// at most uLength - 1 bytes of the text, cut back to the end of a whole UTF-8
// character, then one zero byte. The bytes after the terminator are not
// touched. Returns the number of text bytes copied.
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
