// Runs of equal identifiers among the columns of a result table.
#pragma once

#include "nc/mat/IntegralVector.h"

class ColumnIDs;

class ProjectUtilities
{
public:
    // The first position after iPos whose name (in the alias) differs from
    // that of iPos, assuming equal names form contiguous runs; 1 for iPos
    // below 1; -1 when the run of iPos reaches iLast (-1: the last column).
    static int FindNextID(const ColumnIDs* pIDs, int iPos, int iAlias, int iUnused, int iLast);
    // The positions within iFirst..iLast (-1: the last column) where a run of
    // equal names begins, ascending; empty for iFirst below 1.
    static NCIntegralVector<int, -99> GetIDBeginnings(const ColumnIDs* pIDs, int iAlias, int iFirst, int iLast);
};
