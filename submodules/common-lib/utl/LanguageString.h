// Process-wide table from numeric identifiers to texts that a host can fill.
#pragma once

#include <cstdint>
#include <mutex>

namespace RegisterStrings
{
// One table entry; a table ends with an entry whose text is null.
struct StringTable
{
    uint32_t id;
    const char* text;
};
} // namespace RegisterStrings

namespace LanguageString
{
std::mutex& GetMutex();

// The text stored for id, or "" when none is stored. Never null.
const char* Get(unsigned id);

// Stores every text of table up to the terminating entry, replacing texts
// already stored for the same ids. The texts are not copied: they must stay
// valid as long as the table may hand them out.
void SetAllStrings(const RegisterStrings::StringTable* table);
} // namespace LanguageString
