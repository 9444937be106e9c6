/*
 * Computes MD5 digests in one call, as raw bytes or as text, with a fresh MD5 object each time.
 */
#include "dvstream/BlockDigest.h"

#include "dvstream/MD5.h"

#include <algorithm>
#include <cstring>

namespace BlockDigest
{
void Raw(const void* p, std::size_t n, std::uint8_t aDigest[16])
{
    MD5 md5;
    const auto* bytes = static_cast<const std::uint8_t*>(p);
    for (std::size_t done = 0; done < n;) {
        // Update takes a 32-bit length, so 2.5 GiB goes in as 1, 1 and 0.5; zero bytes skip the
        // loop.
        const std::size_t chunk = std::min<std::size_t>(n - done, 0x40000000U);
        md5.Update(bytes + done, static_cast<std::uint32_t>(chunk));
        done += chunk;
    }
    md5.Finalize();
    std::memcpy(aDigest, md5.GetRawDigest()->data(), 16);
}

std::string Hex(const std::string& strBytes)
{
    MD5 md5(strBytes.data(), static_cast<std::uint32_t>(std::min<std::size_t>(strBytes.size(), 0xFFFFFFFFU)));
    return md5.GetDigest();
}
} // namespace BlockDigest
