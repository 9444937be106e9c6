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

std::size_t KRStringCopies::ToBuffer(std::string_view strText, char* szBuffer, std::size_t uLength) noexcept
{
    if (uLength == 0)
        return 0;
    std::size_t n = strText.size() < uLength ? strText.size() : uLength - 1;
    if (n < strText.size()) {
        // The first byte left out continues a character that began before
        // it: leave that character out too (at most three bytes back, so a
        // text that is not UTF-8 is still cut near the limit).
        const auto IsContinuation = [&](std::size_t i) {
            return (static_cast<unsigned char>(strText[i]) & 0xC0) == 0x80;
        };
        for (int iBack = 0; iBack < 3 && n > 0 && IsContinuation(n); ++iBack)
            --n;
    }
    std::memcpy(szBuffer, strText.data(), n);
    // The terminator and the rest of the buffer, as strncpy leaves it.
    std::memset(szBuffer + n, 0, uLength - n);
    return n;
}

void KRStringCopies::FreeArray(char** ppsz, std::size_t n) noexcept
{
    for (std::size_t k = 0; k < n; ++k)
        std::free(ppsz[k]);
    std::free(ppsz);
}
