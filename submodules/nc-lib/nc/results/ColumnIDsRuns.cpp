// Runs of equal identifiers: a galloping search for the end of each run;
// batches behind selected observation columns.
#include "nc/project/ProjectUtilities.h"

#include <set>
#include <string>

#include "nc/dataset/CompoundDataset.h"
#include "nc/dataset/DataContainerBase.h"
#include "nc/mat/STRVEC.h"
#include "nc/results/ColumnIDs.h"
#include "nc/results/ColumnIDsDetail.h"
#include "nc/project/TableProjectServices.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "utl/DvStdString.h"
#include "utl/Precondition.h"

using NCMissing::kMisInt;

namespace
{
// Compares each name after iPos, iEnd included, with v, the name at iPos. It does not need
// contiguous runs, which is why FindNextID can fall back on it. The result is -1 when every name
// up to iEnd equals v.
int LinearNextID(const ColumnIDs& ids, int iPos, int iAlias, int iEnd, const std::string& v)
{
    for (int i = iPos + 1; i <= iEnd; ++i)
        if (ids.GetName(i, iAlias) != v)
            return i;
    return -1;
}
} // namespace

// Returns the first position after iPos whose name differs from the one at iPos, or -1 when the
// run reaches the end. The step doubles while the names stay equal and is halved around the border
// afterwards, so a long run costs few name lookups. With a run 1..100 among 1000 names, a call
// from 1 probes 2, 66, 194, 130, 98, 114, 106, 102, 100 and 101, and returns 101.
int ProjectUtilities::FindNextID(const ColumnIDs* pIDs, int iPos, int iAlias, int /*iUnused*/, int iLast)
{
    DV_PRECONDITION(pIDs != nullptr);
    if (iPos < 1)
        return 1;
    const int n = pIDs->Size();
    if (n == 0)
        return -1;
    const int iEnd = iLast == -1 ? n : std::min(iLast, n);
    // A position on or past the end has no next run; its name is not read.
    if (iPos + 1 > iEnd)
        return -1;
    const std::string v = pIDs->GetName(iPos, iAlias);
    // One look at the end settles the last run without a search. This presumes contiguous runs:
    // for the names A, B, A a call from 1 yields -1 although B differs, so lists that may repeat a
    // name need the scan in GetIDBeginnings.
    if (pIDs->GetName(iEnd, iAlias) == v)
        return -1;
    int pos = iPos + 1;
    int step = 32;
    bool bGrowing = true;
    int dir = 1;
    // The search relies on contiguous runs; names that break that are found
    // by a scan once the steps stop making progress.
    for (int iGuard = 0; iGuard < 4 * 64 + 2 * n; ++iGuard) {
        int jump;
        if (pIDs->GetName(pos, iAlias) == v) {
            if (bGrowing) {
                step *= 2;
            } else {
                dir = 1;
                step = std::max(step / 2, 1);
            }
            jump = step;
        } else {
            // An equal name just before pos makes pos the border. Without this test the halving
            // would step back into the run.
            if (pIDs->GetName(pos - 1, iAlias) == v)
                return pos;
            dir = -1;
            step = std::max(step / 2, 1);
            jump = -step;
            bGrowing = false;
        }
        int next = pos + jump;
        if (next > iEnd) {
            // The jump would pass the end. It is cut to the largest power of two below the
            // remaining distance: from 2 with the end at 50 the distance is 48, the step becomes
            // 32 and the next probe is 34.
            if (iEnd - pos < 2) {
                step = 1;
                next = pos + dir;
            } else {
                step = 1;
                while (step * 2 < iEnd - pos)
                    step *= 2;
                next = pos + dir * step;
            }
            bGrowing = false;
        }
        // A probe at or before iPos, or past the end, can no longer narrow the search; the scan
        // below takes over.
        if (next <= iPos || next > iEnd)
            break;
        pos = next;
    }
    return LinearNextID(*pIDs, iPos, iAlias, iEnd, v);
}

// Collects the first position of each run from iFirst to iLast, where -1 stands for the end of the
// list. Contiguous lists are handled by calling FindNextID until it returns -1; lists whose names
// may recur are compared name by name, so A, B, A gives 1, 2, 3.
NCIntegralVector<int, kMisInt> ProjectUtilities::GetIDBeginnings(const ColumnIDs* pIDs, int iAlias, int iFirst,
                                                                 int iLast)
{
    DV_PRECONDITION(pIDs != nullptr);
    NCIntegralVector<int, kMisInt> result;
    const int n = pIDs->Size();
    if (iLast == -1)
        iLast = n;
    iLast = std::min(iLast, n);
    const auto append = [&result](int v) {
        result.Insert(result.Size() + 1, 1);
        result(result.Size()) = v;
    };
    // Variables of a batch-level or batch-condition model over two or more
    // datasets need not form contiguous runs: every change of name starts a run.
    bool bScan = false;
    // Each link may be absent: no project, or a container that is not a CompoundDataset, leaves
    // bScan false and the faster search in use.
    if (pIDs->GetSource() == ColumnIDs::VarDS && pIDs->GetModel() > 0)
        if (const auto pProject = pIDs->GetProject())
            if (const auto pContainer =
                    std::dynamic_pointer_cast<const CompoundDataset>(pProject->GetModelDataContainer(pIDs->GetModel())))
                bScan = (pContainer->GetDataType() &
                         (NCDataContainerBase::eBatchLevel | NCDataContainerBase::eBatchCondition)) != 0 &&
                        pContainer->GetDatasets().size() >= 2;
    if (bScan) {
        // A first position below 1 starts no run.
        if (iFirst < 1)
            return result;
        append(iFirst);
        if (iFirst > iLast)
            return result;
        std::string current = pIDs->GetName(iFirst, iAlias);
        for (int i = iFirst + 1; i <= iLast; ++i) {
            std::string name = pIDs->GetName(i, iAlias);
            if (name != current) {
                append(i);
                current.swap(name);
            }
        }
        return result;
    }
    if (n == 0)
        return result;
    // The first position starts a run whatever the last one is.
    for (int h = iFirst; h > 0; h = FindNextID(pIDs, h, iAlias, iFirst, iLast))
        append(h);
    return result;
}

namespace
{
// Throws on the first position outside 1..Size(). Callers run it before reading names or changing
// the selection, so a bad position leaves the caller's vector as it was.
void CheckPositions(const ColumnIDs& ids, const std::vector<int>& selection)
{
    for (const int pos : selection)
        if (pos < 1 || pos > ids.Size())
            throw NCError(ExceptionMessage("Column position out of range."));
}

// The batch runs of observation columns of batch data with a selection;
// none (no beginnings) for anything else.
ColumnIDsDetail::BatchRuns SelectionBatches(const TableProjectServices& project, const ColumnIDs& ids,
                                            const std::vector<int>& selection)
{
    // The default result has alias -1 and no beginnings, which is what both callers test before
    // they go on.
    if (!ids.IsBatchData() || ids.GetSource() != ColumnIDs::ObsDS || selection.empty())
        return {};
    CheckPositions(ids, selection);
    return ColumnIDsDetail::GetBatchRuns(project.GetObservations(), ids);
}

// Last position of the batch that begins at beginnings[b] (1-based b).
int BatchEnd(const NCIntVector& beginnings, int b, int n)
{
    // A batch ends just before the next one begins, the last one at n. Beginnings 1, 5, 9 with n =
    // 12 give 4 for b = 1 and 12 for b = 3.
    return b < beginnings.Size() ? beginnings[b + 1] - 1 : n;
}
} // namespace

// When all selected columns lie in one batch, widens the selection to that whole batch and returns
// its name. For a selection over several batches, or columns without batches, the text is empty
// and the selection stays unchanged.
std::string ProjectUtilities::SelectAllInOneBatch(const TableProjectServices& project, const ColumnIDs* pIDs,
                                                  std::vector<int>& rSelection)
{
    DV_PRECONDITION(pIDs != nullptr);
    const auto runs = SelectionBatches(project, *pIDs, rSelection);
    if (runs.iAlias < 1 || !runs.pBeginnings)
        return {};
    const std::string name = pIDs->GetName(rSelection.front(), runs.iAlias);
    for (const int pos : rSelection)
        if (pIDs->GetName(pos, runs.iAlias) != name)
            return {};
    const NCIntVector& beginnings = *runs.pBeginnings;
    for (int b = 1; b <= beginnings.Size(); ++b) {
        if (pIDs->GetName(beginnings[b], runs.iAlias) != name)
            continue;
        rSelection.clear();
        for (int pos = beginnings[b]; pos <= BatchEnd(beginnings, b, pIDs->Size()); ++pos)
            rSelection.push_back(pos);
        break;
    }
    return name;
}

// Widens the selection to every batch it touches. The result is in column order without repeats:
// beginnings 1, 5, 9 with n = 12 turn the selection 6, 2 into 1..8. Without batch runs it returns
// false and leaves the selection alone.
bool ProjectUtilities::SelectWholeBatch(const TableProjectServices& project, const ColumnIDs& ids,
                                        std::vector<int>& rSelection)
{
    const auto runs = SelectionBatches(project, ids, rSelection);
    if (runs.iAlias < 1 || !runs.pBeginnings)
        return false;
    // The names are gathered first because the selection they come from is cleared and refilled
    // below.
    std::set<std::string> names;
    for (const int pos : rSelection)
        names.insert(ids.GetName(pos, runs.iAlias));
    rSelection.clear();
    const NCIntVector& beginnings = *runs.pBeginnings;
    for (int b = 1; b <= beginnings.Size(); ++b)
        if (names.count(ids.GetName(beginnings[b], runs.iAlias)))
            for (int pos = beginnings[b]; pos <= BatchEnd(beginnings, b, ids.Size()); ++pos)
                rSelection.push_back(pos);
    return !rSelection.empty();
}

// Builds the sorted list of distinct batch names behind the selected columns, or behind all
// columns when pSelection is null. A list that already holds batches is copied whole, whatever the
// selection. Null is returned for an empty list, a missing project or another source.
std::unique_ptr<ColumnIDs> ProjectUtilities::CreateBatchStrColumnIDs(const ColumnIDs* pIDs,
                                                                     const std::vector<int>* pSelection)
{
    if (!pIDs || pIDs->Size() == 0)
        return nullptr;
    const auto pProject = pIDs->GetProject();
    if (!pProject)
        return nullptr;
    if (pIDs->GetSource() == ColumnIDs::BatchStr)
        return std::make_unique<ColumnIDs>(*pIDs);
    if (pIDs->GetSource() != ColumnIDs::ObsDS && pIDs->GetSource() != ColumnIDs::Aligned)
        return nullptr;
    // Declared out here because pSelection may point to it until the names are collected.
    std::vector<int> all;
    if (!pSelection) {
        for (int i = 1; i <= pIDs->Size(); ++i)
            all.push_back(i);
        pSelection = &all;
    } else {
        CheckPositions(*pIDs, *pSelection);
    }
    NCStringVector names;
    const auto add = [&names](const std::string& name) {
        // Position 0 is taken as behind the last name. Otherwise the name goes in before pos,
        // unless the one there differs at most in case; then the spelling added first stays.
        const int pos = names.SortedStringPos(name.c_str(), true, false);
        if (pos == 0) {
            names.InsertStrings(names.Size() + 1);
            names(names.Size(), name);
        } else if (DvStdString::CompareNoCase(names[pos], name) != 0) {
            names.InsertStrings(pos);
            names(pos, name);
        }
    };
    if (pIDs->GetSource() == ColumnIDs::ObsDS) {
        // Without a batch series no name is added, and the result is an empty batch list rather
        // than null.
        const int iBatch = pProject->GetObservations().GetBatchID(pIDs->GetUsedAliases());
        if (iBatch >= 1)
            for (const int pos : *pSelection)
                add(pIDs->GetName(pos, iBatch));
    } else {
        for (const int pos : *pSelection)
            for (const auto& batch : pIDs->GetBatches(pos))
                add(batch);
    }
    return std::make_unique<ColumnIDs>(names, "Batches", *pProject, ColumnIDs::BatchStr, pIDs->GetModel());
}
