#include "utl/LanguageString.h"

#include <map>
#include <memory>

namespace LanguageString
{
namespace
{
using StringMap = std::map<unsigned, const char*>;

// Only called with GetMutex() held.
std::shared_ptr<StringMap> GetStringMap()
{
    // Never destroyed: calls made while the process exits use it.
    static std::shared_ptr<StringMap>& spStringMap = *new std::shared_ptr<StringMap>(std::make_shared<StringMap>());
    return spStringMap;
}
} // namespace

std::mutex& GetMutex()
{
    static std::mutex oMutex;
    return oMutex;
}

const char* Get(unsigned id)
{
    std::lock_guard<std::mutex> lock(GetMutex());
    const auto map = GetStringMap();
    const auto it = map->find(id);
    return it == map->end() || it->second == nullptr ? "" : it->second;
}

void SetAllStrings(const RegisterStrings::StringTable* table)
{
    if (table == nullptr)
        return;
    std::lock_guard<std::mutex> lock(GetMutex());
    const auto map = GetStringMap();
    for (const RegisterStrings::StringTable* p = table; p->text != nullptr; ++p)
        (*map)[p->id] = p->text;
}
} // namespace LanguageString
