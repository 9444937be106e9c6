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
// 3. Names are formed when they are asked for, once for every table sharing
//    the kept one (KRSharedNames), and formed again after any change of the
//    project's names (their stamps), so a renamed variable or observation
//    shows its new name.
// 4. Models without a matrix cache of their own (not projection models)
//    form the table on every call.
// 5. The key of a warm call is held in place and the table handle the
//    caller's slot holds is taken for the new table: a warm call allocates
//    nothing.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <list>
#include <memory>
#include <span>
#include <type_traits>
#include <vector>

#include "CInterface/KRTypes.h"

class ProjectData;
struct FittedModel;

namespace KRKeptTables
{
// The key of a request: a few integers, held in place (no allocation) up to
// kInline of them, else on the heap.
class RequestKey
{
public:
    static constexpr std::size_t kInline = 24;

    RequestKey(std::initializer_list<int> values) { Append(values.begin(), values.end()); }
    void push_back(int iValue)
    {
        if (muSize < kInline) {
            mInline[muSize++] = iValue;
            return;
        }
        Spill(iValue);
    }
    template <class It>
    void Append(It first, It last)
    {
        for (; first != last; ++first)
            push_back(*first);
    }
    std::span<const int> View() const noexcept;

private:
    // Moves the values to the heap (first time) and appends iValue there.
    void Spill(int iValue);

    std::array<int, kInline> mInline{};
    // The values in place; kInline + 1 once they are in mSpilled.
    std::size_t muSize = 0;
    std::vector<int> mSpilled;
};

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

// What forms a request's table on a miss: a reference to the caller's
// callable (which outlives the call), without a copy or an allocation.
class TableBuilder
{
public:
    template <class F>
    TableBuilder(F&& f) noexcept // NOLINT(google-explicit-constructor): any callable
        : mpCallable(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
          mfCall(
              [](void* p) -> std::unique_ptr<ProjectData> { return (*static_cast<std::remove_reference_t<F>*>(p))(); })
    {}
    std::unique_ptr<ProjectData> operator()() const { return mfCall(mpCallable); }

private:
    void* mpCallable;
    std::unique_ptr<ProjectData> (*mfCall)(void*);
};

// The table of the request: the one the model keeps, else build()'s (kept
// for the next call); then the slot check (8) and the caller's slot. A build
// that gives no table is refused as the slot refuses it (NCError "Could not
// create data.", the slot as it was) and keeps nothing.
void StoreKept(const FittedModel& m, const RequestKey& key, KR_VectorData* pResult, TableBuilder build);
} // namespace KRKeptTables
