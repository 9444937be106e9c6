// Trimming records of a dataset: finding the cells that still hold a trimming
// limit and undoing the trimming of one variable or of all variables.
#include <algorithm>

#include "nc/dataset/NCDataSetSignals.h"
#include "nc/dataset/dataset.h"
#include "nc/util/MissingValue.h"
#include "nc/util/ncprogr.h"
#include "utl/Locales.h"
#include "utl/Precondition.h"
#include "utl/scope_exit.h"

using NCMissing::kMisInt;

// Tests once whether the column ids and the observation ids stand in ascending order and keeps the
// answers until mbSortStateKnown is cleared. FindTrimmedColumn and FindTrimmedRow choose their
// search by these flags, so this has to run before them.
void NCDataSet::UpdateSortState()
{
    if (mbSortStateKnown)
        return;
    mbVarIDsSorted = mpVarIDs->IsSorted(true);
    const auto& infos = mpObservationInfoVector->Infos();
    // A null info counts as UNIQUEID_UNKNOWN, the same substitute FindTrimmedRow uses; the two
    // must agree, or the binary search there would run over a differently ordered list.
    mbObsSorted = std::is_sorted(infos.begin(), infos.end(), [](const ObservationInfo* a, const ObservationInfo* b) {
        const unsigned int ua = a ? a->GetUniqueID() : UNIQUEID_UNKNOWN;
        const unsigned int ub = b ? b->GetUniqueID() : UNIQUEID_UNKNOWN;
        return ua < ub;
    });
    mbSortStateKnown = true;
}

// Gives the 1-based column of the variable, or a value below 1 when the dataset no longer has it.
// A stale mbVarIDsSorted would send the search down the wrong path.
int NCDataSet::FindTrimmedColumn(unsigned int uVarID) const
{
    return mpVarIDs->Find(uVarID, mbVarIDsSorted ? NCIntegralVector<unsigned int, 0u>::SortedAscending
                                                 : NCIntegralVector<unsigned int, 0u>::Unsorted);
}

// Gives the 1-based row or -1. With sorted ids 4, 7, 9 a search for 7 stops at offset 1 and gives
// row 2; a search for 8 stops at 9, fails the equality test and gives -1.
int NCDataSet::FindTrimmedRow(unsigned int uObsID) const
{
    const auto& infos = mpObservationInfoVector->Infos();
    const auto id = [](const ObservationInfo* p) { return p ? p->GetUniqueID() : UNIQUEID_UNKNOWN; };
    if (mbObsSorted) {
        const auto it = std::lower_bound(infos.begin(), infos.end(), uObsID,
                                         [&id](const ObservationInfo* p, unsigned int u) { return id(p) < u; });
        return it != infos.end() && id(*it) == uObsID ? static_cast<int>(it - infos.begin()) + 1 : -1;
    }
    const auto it = std::find_if(infos.begin(), infos.end(), [&](const ObservationInfo* p) { return id(p) == uObsID; });
    return it == infos.end() ? -1 : static_cast<int>(it - infos.begin()) + 1;
}

// Adds a limit to the trimming record of the column's variable. The map leads from variable id to
// a slot number, and a variable without a record is left alone.
void NCDataSet::SetTrimValues(int column, float fLimit)
{
    DV_PRECONDITION(column >= 1 && column <= SizeVariables());
    const auto it = mmapTrimIndex.find((*mpVarIDs)[column]);
    if (it == mmapTrimIndex.end())
        return;
    if (const auto& pRecord = mvecTrimdVars[static_cast<size_t>(it->second)])
        pRecord->msetTrimValues.insert(fLimit);
}

// Fills two parallel lists: entry k of pColumns and entry k of pRows name one cell. They have to
// be different objects, and what they held before is dropped.
void NCDataSet::GetTrimmedIndex(NCIntegralVector<int, kMisInt>* pColumns, NCIntegralVector<int, kMisInt>* pRows)
{
    DV_PRECONDITION(pColumns != nullptr && pRows != nullptr);
    UpdateSortState();
    *pColumns = NCIntegralVector<int, kMisInt>();
    *pRows = NCIntegralVector<int, kMisInt>();
    const int n = static_cast<int>(mmapTrimIndex.size());
    pColumns->reserve(n);
    pRows->reserve(n);
    NCProgress progress(dv3::gettext<char>("Finding trimmed observations..."), 0.0f, static_cast<float>(n), false,
                        false, true, std::string());
    // The added 1 keeps the modulo below from dividing by zero with fewer than 100 variables; 250
    // variables give a spin at every third.
    const int spinEvery = n / 100 + 1;
    int k = 0;
    for (const auto& [u, index] : mmapTrimIndex) {
        ++k;
        // A false return ends the search early; the cells found so far stay in both lists.
        if (!progress.SetValueInternal(static_cast<float>(k)))
            break;
        if (k % spinEvery == 0)
            progress.NextSpin();
        const int c = FindTrimmedColumn(u);
        const auto& pRecord = mvecTrimdVars[static_cast<size_t>(index)];
        if (c < 1 || !pRecord)
            continue;
        for (const auto& [o, original] : mvecOriginalValues[static_cast<size_t>(index)]) {
            (void)original;
            const int r = FindTrimmedRow(o);
            // A cell counts only while its present value still matches the record, so one that was
            // edited after the trimming is not reported.
            if (r < 1 || !(*pRecord == (*mpDataMatrix)[r][c]))
                continue;
            pColumns->resize(pColumns->Size() + 1, c);
            pRows->resize(pRows->Size() + 1, r);
        }
    }
}

// Writes the stored originals back into one variable. The index selects the same slot in
// mvecTrimdVars and mvecOriginalValues, and cells that no longer match the record keep their
// present value. With bSignal the write goes through SetValue, otherwise straight into the matrix.
void NCDataSet::RestoreTrimmedVariable(unsigned int uVarID, std::int32_t index, bool bSignal)
{
    const int c = FindTrimmedColumn(uVarID);
    const auto& pRecord = mvecTrimdVars[static_cast<size_t>(index)];
    if (c < 1 || !pRecord)
        return;
    for (const auto& [o, original] : mvecOriginalValues[static_cast<size_t>(index)]) {
        const int r = FindTrimmedRow(o);
        if (r < 1 || !(*pRecord == (*mpDataMatrix)[r][c]))
            continue;
        if (bSignal)
            SetValue(r, c, original, false, false, false);
        else
            (*mpDataMatrix)(r, c, original);
    }
}

// Undoes the trimming of one variable or of all, and drops the records afterwards. Returns false,
// with values and records untouched, when the project is gone, the variable has no record or the
// models could not be deleted.
bool NCDataSet::ResetDatasetFromTrimming(bool bAll, int column)
{
    NCSignals::BlockDataSetValueChanged();
    // Runs on each way out, so the early returns below also lift the block.
    scope_exit unblock([this] { NCSignals::UnblockDataSetValueChanged(this); });
    DV_PRECONDITION(bAll || (column >= 1 && column <= SizeVariables()));

    // Without its project the dataset cannot learn which models depend on
    // the trimmed values: nothing is restored.
    const auto pProject = GetProject();
    if (!pProject)
        return false;
    const unsigned int u = bAll ? UNIQUEID_UNKNOWN : (*mpVarIDs)[column];
    // Tested before the models are touched: a variable without a trimming record must not cost the
    // project its models.
    if (!bAll && mmapTrimIndex.count(u) == 0)
        return false;
    // Models go first, while the data are still trimmed; a refusal here leaves the dataset as it
    // was. The null pointer stands for no restriction to single variables.
    if (pProject->GetNumModels() > 0) {
        const NCIntegralVector<unsigned int, 0u> ids{u};
        if (!pProject->DeleteAllModels(miNumber, bAll ? nullptr : &ids))
            return false;
    }
    UpdateSortState();

    if (bAll) {
        for (const auto& [id, index] : mmapTrimIndex)
            RestoreTrimmedVariable(id, index, false);
        mvecOriginalValues.clear();
        mmapTrimIndex.clear();
        mvecTrimdVars.clear();
        // The values were written past SetValue: mark the change so that a
        // save keeps it.
        mbIsDirty = true;
        return true;
    }

    // Copied out before the erasures, because the slot number is still needed once the map entry
    // is gone.
    const std::int32_t i = mmapTrimIndex.at(u);
    RestoreTrimmedVariable(u, i, true);
    mvecOriginalValues.erase(mvecOriginalValues.begin() + i);
    mvecTrimdVars.erase(mvecTrimdVars.begin() + i);
    mmapTrimIndex.erase(u);
    // Both vectors closed up by one, so later slots move down: after slot 1 of 0 to 3 is erased,
    // the entries 2 and 3 become 1 and 2. Without this the remaining variables would be restored
    // from a neighbour's record.
    for (auto& entry : mmapTrimIndex)
        if (entry.second > i)
            --entry.second;
    mbIsDirty = true; // the trimming record itself is gone
    return true;
}
