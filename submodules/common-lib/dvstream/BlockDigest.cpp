#include "dvstream/BlockDigest.h"

#include <boost/uuid/detail/md5.hpp>

#include <cstdio>

namespace BlockDigest
{
void Raw(const void* p, std::size_t n, std::uint8_t aDigest[16])
{
    boost::uuids::detail::md5 md5;
    md5.process_bytes(p, n);
    boost::uuids::detail::md5::digest_type words;
    md5.get_digest(words);
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k)
            aDigest[4 * i + k] = std::uint8_t(words[i] >> (8 * (3 - k)));
}

std::string Hex(const std::string& strBytes)
{
    std::uint8_t digest[16];
    Raw(strBytes.data(), strBytes.size(), digest);
    std::string out;
    char hex[3];
    for (std::uint8_t b : digest) {
        std::snprintf(hex, sizeof hex, "%02x", b);
        out += hex;
    }
    return out;
}
} // namespace BlockDigest
