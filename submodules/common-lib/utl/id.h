// Near-unique 32-bit identifiers for new projects and filter models.
#pragma once

#include <cstdint>

constexpr std::uint32_t UNIQUEID_MAXVAL = 0xC271D500u;
constexpr std::uint32_t UNIQUEID_UNKNOWN = 0xC271D501u;

// Consecutive numbers from a start drawn once per process, running up to
// UNIQUEID_MAXVAL and then on from 0. Thread-safe. The start is the first
// random() after srandom(time(nullptr)): the first call reseeds the C
// library's process-wide generator, which every other user of random() in
// the process shares.
std::uint32_t GetNearUniqueID();

namespace DvIdDetail
{
// Makes the next GetNearUniqueID return value (for tests).
void SetNextNearUniqueID(std::uint32_t value);
// Makes the next GetNearUniqueID draw its start again, as the first call of a
// process does (for tests).
void RedrawNearUniqueIDStart();
} // namespace DvIdDetail
