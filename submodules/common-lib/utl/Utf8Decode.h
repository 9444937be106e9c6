// Strict UTF-8 decoding of one code point (RFC 3629: no overlong forms, no
// surrogates, nothing above U+10FFFF), shared by the text functions.
#pragma once

#include <cstdint>

namespace DvStdString::detail
{
// Decodes the code point at p (p < end) into cp and advances p past it.
// Returns false, leaving p unchanged, when the sequence is not well formed.
inline bool DecodeUtf8(const unsigned char*& p, const unsigned char* end, uint32_t& cp)
{
    const unsigned c = *p;
    if (c < 0x80) {
        cp = c;
        ++p;
        return true;
    }
    int len;
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        cp = c & 0x07;
    } else {
        return false;
    }
    if (end - p < len)
        return false;
    for (int i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return false;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    const uint32_t minimum = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return false;
    p += len;
    return true;
}
} // namespace DvStdString::detail
