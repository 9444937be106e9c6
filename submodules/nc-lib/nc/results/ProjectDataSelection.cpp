// ProjectData: column selection over a given column list, merging the rows
// of another table over the common columns, and the record of original
// columns.
#include <algorithm>
#include <numeric>

#include "nc/results/ProjectData.h"
#include "nc/util/NCError.h"
#include "utl/Precondition.h"

void ProjectData::AddOriginalColumnIDs(const ColumnIDs& original, const std::vector<std::set<int>>& sets)
{
    mOriginalColumnIDs = original;
    mpOriginalColumns = std::make_unique<std::vector<std::set<int>>>(sets);
}

void ProjectData::ReduceOriginalColumnIDs(const NCIntVector& kept)
{
    if (!HasOriginalColumns() || !mpOriginalColumns)
        return;
    const std::vector<std::set<int>>& sets = *mpOriginalColumns;
    auto pNew = std::make_unique<std::vector<std::set<int>>>(static_cast<size_t>(kept.Size()));
    std::vector<int> list;
    for (int k = 1; k <= kept.Size(); ++k) {
        DV_PRECONDITION(kept[k] > 0 && kept[k] <= static_cast<int>(sets.size()));
        for (int p : sets[static_cast<size_t>(kept[k] - 1)])
            list.insert(std::lower_bound(list.begin(), list.end(), p), p);
    }
    for (int k = 1; k <= kept.Size(); ++k)
        for (int p : sets[static_cast<size_t>(kept[k] - 1)])
            (*pNew)[static_cast<size_t>(k - 1)].insert(
                static_cast<int>(std::lower_bound(list.begin(), list.end(), p) - list.begin()) + 1);
    NCIntVector positions(static_cast<int>(list.size()));
    for (size_t i = 0; i < list.size(); ++i)
        positions(static_cast<int>(i) + 1) = list[i];
    mOriginalColumnIDs.Reduce(positions);
    mpOriginalColumns = std::move(pNew);
}

void ProjectData::GetOriginalSelectedIndexes(const IntegerList& selected, IntegerList& out) const
{
    if (!HasOriginalColumns() || !mpOriginalColumns)
        return;
    for (int c : selected) {
        DV_PRECONDITION(c > 0 && c <= static_cast<int>(mpOriginalColumns->size()));
        const std::set<int>& s = (*mpOriginalColumns)[static_cast<size_t>(c - 1)];
        out.insert(out.end(), s.begin(), s.end());
    }
}

void ProjectData::GetTransformedSelectedIndexes(const IntegerList& selected, IntegerList& out) const
{
    if (!HasOriginalColumns() || !mpOriginalColumns)
        return;
    const auto& sets = *mpOriginalColumns;
    std::vector<int> counters(sets.size(), 0);
    for (int p : selected)
        for (size_t c = 0; c < sets.size(); ++c)
            if (sets[c].count(p)) {
                ++counters[c];
                break;
            }
    for (size_t c = 0; c < sets.size(); ++c)
        if (counters[c] > 0)
            out.push_back(static_cast<int>(c) + 1);
}

void ProjectData::GetTransformedSelectedIndexes(const std::map<int, int>& selected, std::map<int, int>& out) const
{
    if (!HasOriginalColumns() || !mpOriginalColumns)
        return;
    const auto& sets = *mpOriginalColumns;
    std::vector<std::vector<int>> values(sets.size());
    for (const auto& [p, value] : selected)
        for (size_t c = 0; c < sets.size(); ++c)
            if (sets[c].count(p)) {
                values[c].push_back(value);
                break;
            }
    for (size_t c = 0; c < sets.size(); ++c)
        if (!values[c].empty())
            out[static_cast<int>(c) + 1] = values[c].front();
}

std::unique_ptr<ProjectData> ProjectData::UseOnly(const ColumnIDs& wanted) const
{
    NCIntVector wantedPos, thisPos;
    const int r = wanted.InterSection(mColumnIDs, wantedPos, thisPos, true);
    if (r == 0)
        return nullptr;
    auto pCopy = std::make_unique<ProjectData>(*this);
    if (r == 1) {
        pCopy->ReduceOriginalColumnIDs(thisPos);
        pCopy->mColumnIDs.Reduce(thisPos);
        pCopy->mData.ReduceColumns(thisPos);
    }
    return pCopy;
}

bool ProjectData::InterSection(const ProjectData& other)
{
    DV_PRECONDITION(&other != this);
    NCIntVector thisPos, otherPos;
    const int r = mColumnIDs.InterSection(other.mColumnIDs, thisPos, otherPos, false);
    if (r == 0)
        return false;
    // Batch names match the observations of their batches: rows over batch
    // names spread over those observations, while rows over observations
    // hold no one value per batch and are refused before anything changes.
    const bool bBatchesOverObservations =
        mColumnIDs.GetSource() == ColumnIDs::ObsDS && other.mColumnIDs.GetSource() == ColumnIDs::BatchStr;
    if (mColumnIDs.GetSource() == ColumnIDs::BatchStr && other.mColumnIDs.GetSource() == ColumnIDs::ObsDS)
        throw NCError(ExceptionMessage("Rows over observations cannot be merged into a table over batches."),
                      NCError::Level2);
    NCFloatMatrix rows = other.mData;
    if (r == 1) {
        NCIntVector take = otherPos;
        if (bBatchesOverObservations) {
            // One batch position per run of observations: each kept
            // observation takes the column of its batch.
            ColumnIDs batches(other.mColumnIDs);
            const auto pMap = batches.FindIndexMap(mColumnIDs, !batches.IsSelectionObject());
            take = NCIntVector(thisPos.Size());
            for (int k = 1; k <= thisPos.Size(); ++k) {
                const auto it = pMap->find(thisPos[k]);
                DV_PRECONDITION(it != pMap->end());
                take(k) = it->second;
            }
        }
        rows.ReduceColumns(take);
        ReduceOriginalColumnIDs(thisPos);
        mColumnIDs.Reduce(thisPos);
        mData.ReduceColumns(thisPos);
    } else {
        // Identical column sets may list the columns in another order (the
        // identifier and aligned kinds): the other's rows are put in this
        // table's column order first.
        // A selection object keeps its order, so its own positions are the
        // ones the other's rows follow; former positions exist only for a
        // list that the lookup sorts first.
        ColumnIDs otherColumns(other.mColumnIDs);
        const auto pMap = otherColumns.FindIndexMap(mColumnIDs, !otherColumns.IsSelectionObject());
        if (static_cast<int>(pMap->size()) == mColumnIDs.Size()) {
            NCIntVector order(mColumnIDs.Size());
            for (const auto& [thisCol, otherCol] : *pMap)
                order(thisCol) = otherCol;
            rows.ReduceColumns(order);
        }
    }
    mColumnIDs.MergeBatches(other.mColumnIDs);
    if (rows.SizeRows() > 1)
        mData.ReserveRows(mData.SizeRows() + rows.SizeRows());
    for (int i = 1; i <= rows.SizeRows(); ++i)
        mData.InsertRow(mData.SizeRows() + 1, rows[i]);
    if (muHierarchicalState != other.muHierarchicalState)
        muHierarchicalState = 0;
    mRowIDs.Append(other.mRowIDs);
    if (mColumnIDs.GetModel() != other.mColumnIDs.GetModel())
        mColumnIDs.SetModel(0);
    return true;
}
