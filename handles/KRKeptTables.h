// The result tables a model keeps for the next call of the same request.
//
// 1. A model's result table is kept in the model's cache (MatrixCache's
//    objects) under its request: the function's family and row, then every
//    argument that shapes the table. A warm call hands out the kept table
//    itself (shared, never changed): no values, identifiers or names are
//    formed again.
// 2. The cache is emptied whenever the model changes (a refit, a component
//    added or removed, new options: ClearCache); a kept table also stands
//    only while the project holds the same model descriptor (replaced on
//    every change of the model, its terms or its workset) and the same data
//    container of the model (replaced when its datasets change). The
//    project's cache switch off keeps nothing.
// 3. Names are not kept: a table forms them from the project when they are
//    asked for, so a renamed variable or observation shows its new name.
// 4. Models without a matrix cache of their own (not projection models)
//    form the table on every call.
#pragma once

#include <functional>
#include <list>
#include <memory>

#include "CInterface/KRTypes.h"
#include "nc/model/MatrixCache.h"

class ProjectData;
struct FittedModel;

namespace KRKeptTables
{
using RequestKey = MatrixCache::ObjectKey;

// The first number of a request's key.
namespace Families
{
enum RequestFamily : int
{
    kVariable = 1,
    kRound,
    kObservation,
    kDistance,
    kTerm,
    kCoefficient,
    kVIP
};
} // namespace Families

// Appends a component list (null: -1; else its size and its values).
void AddList(RequestKey& key, const std::list<int>* pList);
// Appends the caller's term positions (null or empty: -1), checked before by
// the term selection.
void AddSelection(RequestKey& key, KR_IntVector* pSlot);

// The table of the request: the one the model keeps, else build()'s (kept
// for the next call); then the slot check (8) and the caller's slot.
void StoreKept(const FittedModel& m, RequestKey key, KR_VectorData* pResult,
               const std::function<std::unique_ptr<ProjectData>()>& build);
} // namespace KRKeptTables
