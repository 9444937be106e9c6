// The memory the system can still give: computations that size dense work
// space by their input ask it first and refuse, with an error, what would
// not fit, instead of failing (or being stopped) half-way.
#pragma once

#include <cstdint>

namespace NCSystemMemory
{
// Bytes of memory the system can still give (an estimate; the largest
// 64-bit value when it cannot tell).
std::uint64_t AvailableBytes();
} // namespace NCSystemMemory
