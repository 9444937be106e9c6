// Near-unique 32-bit identifiers for new projects and filter models.
#pragma once

#include <cstdint>

constexpr std::uint32_t UNIQUEID_MAXVAL = 0xC271D500u;
constexpr std::uint32_t UNIQUEID_UNKNOWN = 0xC271D501u;

// Consecutive numbers from a start drawn once per process, running up to
// UNIQUEID_MAXVAL and then on from 0. Thread-safe.
std::uint32_t GetNearUniqueID();

namespace DvIdDetail
{
// Makes the next GetNearUniqueID return value (for tests).
void SetNextNearUniqueID(std::uint32_t value);
} // namespace DvIdDetail
