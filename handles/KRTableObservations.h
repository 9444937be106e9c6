// What the observation queries of the C interface read for the items of a
// result table: the class and the phase-iteration run of each. The C
// functions check the table and its items and call one of these inside the
// frame.
#pragma once

#include <vector>

#include "nc/mat/IntegralVector.h"

class TableProjectServices;

namespace KRTableObservations
{
// The identifiers of a table's items.
using ItemIDs = NCIntegralVector<unsigned int, 0u>;

// The class number of each item's observation; 0 for an item that is not
// one of the project's own observations (the temporary observations of
// predictions are not among them).
std::vector<int> Classes(const TableProjectServices& project, const ItemIDs& ids);
// The run number of each item: it grows where the phase-iteration
// identifier of an item differs from the last one seen (items without one,
// and every item of a project without phase iterations, keep the number;
// the first item with one starts run 1).
std::vector<int> PhaseIterationRuns(const TableProjectServices& project, const ItemIDs& ids);
} // namespace KRTableObservations
