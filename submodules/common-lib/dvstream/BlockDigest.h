// The MD5 digests the compound file stores: of its directory blocks, of a
// password, and of a project path for the temporary folder's name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace BlockDigest
{
// The 16 raw digest bytes of n bytes.
void Raw(const void* p, std::size_t n, std::uint8_t aDigest[16]);
// The digest as 32 lower-case hexadecimal digits.
std::string Hex(const std::string& strBytes);
} // namespace BlockDigest
