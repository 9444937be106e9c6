// The identifiers of the filters alive in the process: a new filter draws
// one from the near-unique counter that is neither 0, nor the unknown
// identifier, nor held by a live filter (copies of a filter share its
// identifier, so one identifier may be held several times). Thread-safe.
#pragma once

#include <cstdint>

namespace FilterIdentifiers
{
// A new identifier, already registered as held.
std::uint32_t Draw();
void Register(std::uint32_t uID);
// Drops one holding of the identifier.
void Unregister(std::uint32_t uID);
} // namespace FilterIdentifiers
