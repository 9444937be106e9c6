// Near-unique 32-bit identifiers for new projects and filter models.
#pragma once

#include <cstdint>

constexpr std::uint32_t UNIQUEID_MAXVAL = 0xC271D500u;
constexpr std::uint32_t UNIQUEID_UNKNOWN = 0xC271D501u;

// Consecutive numbers from a start drawn once per process, running up to
// UNIQUEID_MAXVAL and then on from 0. Thread-safe. The start comes from a
// generator of the library's own: the C library's random() sequence of the
// host is left alone.
std::uint32_t GetNearUniqueID();

namespace DvIdDetail
{
// Makes the next GetNearUniqueID return value (for tests).
void SetNextNearUniqueID(std::uint32_t value);
// Makes the next GetNearUniqueID draw its start again, as the first call of a
// process does (for tests).
void RedrawNearUniqueIDStart();
} // namespace DvIdDetail
