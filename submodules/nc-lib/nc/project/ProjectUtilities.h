// Runs of equal identifiers among the columns of a result table, and the
// batches behind a selection of observation columns.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "nc/mat/IntegralVector.h"

class ColumnIDs;
class NCProject;
class TableProjectServices;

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

    // Selections are 1-based column positions; a position outside the
    // columns is an NCError. Both answer empty / false, leaving the
    // selection, for columns that are not observations of batch data and
    // for observations without a batch series.
    //
    // When every selected observation lies in one batch, the selection
    // becomes that whole batch (ascending) and the batch's name is returned;
    // otherwise an empty text and the selection stays.
    static std::string SelectAllInOneBatch(const TableProjectServices& project, const ColumnIDs* pIDs,
                                           std::vector<int>& rSelection);
    // The selection becomes every observation of the batches it touches,
    // batch after batch; false when nothing was selected in the end.
    static bool SelectWholeBatch(const TableProjectServices& project, const ColumnIDs& ids, std::vector<int>& rSelection);
    // The batch names behind columns (all, or the selected ones) as columns
    // of batch names under "Batches", ascending, names differing only in
    // letter case kept once (the first met). Observation columns give their
    // batch, batch-aligned columns every batch of each point; batch-name
    // columns come back as a copy. Null for no or empty columns and any
    // other kind.
    static std::unique_ptr<ColumnIDs> CreateBatchStrColumnIDs(const ColumnIDs* pIDs,
                                                              const std::vector<int>* pSelection);

    // Moves the chosen variables (1-based positions, in the order given) of
    // a dataset into a new dataset of the same observations, named szName.
    // The models and datasets that depend on the dataset are deleted first,
    // once the user has said Yes to the question; No changes nothing. False
    // when nothing was split (no columns, or No). A position outside the
    // dataset or chosen twice is an NCError before anything is asked or
    // changed.
    static bool SplitDatasetVertically(NCProject& project, int iDataset, NCIntegralVector<int, -99>& rColumns,
                                       const char* szName);
    // Moves the Y variables of a dataset into a new dataset named after it
    // with "_Y" (then "_Y2", "_Y3" ... while the name is taken).
    static bool SplitXYDatasetVertically(NCProject& project, int iDataset);
    // Puts the variables iFirst..iLast (iLast below 1: the last; swapped
    // when reversed) of a dataset into the Y block and saves the dataset.
    static void SetDatasetToYData(NCProject& project, int iDataset, int iFirst, int iLast);
};
