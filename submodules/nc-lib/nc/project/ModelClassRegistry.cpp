/*
 * Maps type codes to factories in one process-wide table, filled by AddBuiltInModelClasses on
 * first use; Register changes it and Find hands out copies, both under its mutex.
 */
#include "nc/project/ModelClassRegistry.h"

#include "nc/project/BuiltInModelClasses.h"

#include <map>
#include <mutex>

namespace ModelClassRegistry
{
namespace
{
struct Table
{
    std::mutex mMutex;
    std::map<std::uint16_t, Factory> mFactories;
};

Table& TheTable()
{
    // The built-ins go in before any Register call reaches the table, so Register can replace or
    // remove them.
    static Table* pTable = [] {
        auto* p = new Table;
        AddBuiltInModelClasses(p->mFactories);
        return p;
    }();
    return *pTable;
}
} // namespace

void Register(std::uint16_t uTypeCode, Factory factory)
{
    Table& t = TheTable();
    std::lock_guard lock(t.mMutex);
    if (factory)
        t.mFactories[uTypeCode] = std::move(factory);
    else
        t.mFactories.erase(uTypeCode);
}

Factory Find(std::uint16_t uTypeCode)
{
    Table& t = TheTable();
    std::lock_guard lock(t.mMutex);
    const auto it = t.mFactories.find(uTypeCode);
    return it == t.mFactories.end() ? Factory() : it->second;
}
} // namespace ModelClassRegistry
