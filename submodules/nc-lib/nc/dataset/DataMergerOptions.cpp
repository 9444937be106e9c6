/*
 * Turns the chosen key columns and join settings into a checked, described and executed pairing of
 * two datasets' rows. Key columns share one unsigned number space: values up to kMaxUniqueID are
 * items, and kPositionKey and above are the row position and the identifier series. The
 * side-by-side flag decides throughout whether observations or variables play the part of rows.
 * Validate tests a pair of datasets, GetDataAccess builds the two sorted key views, and
 * BuildMatchVector takes those views and hands the pairing itself to DataMerger.
 */
#include "nc/dataset/DataMergerOptions.h"

#include <algorithm>
#include <iterator>

#include "nc/dataset/DataContainerBase.h"
#include "nc/dataset/DatasetText.h"
#include "nc/dataset/SortedDataAccess.h"
#include "nc/dataset/VariableInfo.h"
#include "utl/Exception.h"
#include "utl/Locales.h"
#include "utl/Precondition.h"

namespace
{
// True if either bit is set; both kinds need the extra test on phase iterations below.
bool IsBatchLevelKind(int iType)
{
    return (iType & (NCDataContainerBase::eBatchLevel | NCDataContainerBase::eBatchCondition)) != 0;
}

// The identifier series of the rows: the observations' side by side, the
// variables' top/bottom.
const std::vector<int>& RowSeries(const NCDataContainerBase& dataset, bool bSideBySide)
{
    return bSideBySide ? dataset.GetUsedObsAliases() : dataset.GetUsedVarAliases();
}

// Every selectable column ID of the dataset, ascending.
std::vector<unsigned int> SortedColumnIDs(const DataMergerOptions& options, const NCDataContainerBase& dataset)
{
    std::vector<unsigned int> ids;
    const int n = options.GetNumColumns(dataset);
    ids.reserve(static_cast<size_t>(n));
    for (int i = 1; i <= n; ++i)
        ids.push_back(options.GetColID(i, dataset));
    // Sorted by plain value because set_intersection needs both lists in the same order as its
    // default comparison.
    std::sort(ids.begin(), ids.end());
    return ids;
}
} // namespace

int DataMergerOptions::GetNumColumns(const NCDataContainerBase& dataset) const
{
    const int nItems = mbSideBySide ? dataset.SizeVariables() : dataset.SizeObservations();
    // The extra 1 is the row position. Ten variables and two used series side by side give 13
    // selectable columns.
    return nItems + static_cast<int>(RowSeries(dataset, mbSideBySide).size()) + 1;
}

unsigned int DataMergerOptions::GetColID(int i, const NCDataContainerBase& dataset) const
{
    DV_PRECONDITION(i >= 1 && i <= GetNumColumns(dataset));
    if (i == 1)
        return kPositionKey;
    const std::vector<int>& series = RowSeries(dataset, mbSideBySide);
    const int nSeries = static_cast<int>(series.size());
    // Series follow the position, so with two series, i = 2 and 3 read series[0] and series[1].
    if (i <= nSeries + 1)
        return kPositionKey + static_cast<unsigned int>(series[static_cast<size_t>(i - 2)]);
    // Makes the data column 1-based again: with two series, i = 4 gives k = 1, the first item.
    const int k = i - nSeries - 1;
    if (mbSideBySide)
        return dataset.GetVarID(k);
    const ObservationInfo* pInfo = dataset.GetObservationInfo(k);
    return pInfo ? pInfo->GetUniqueID() : kNoColumn;
}

std::unique_ptr<DataMergerOptions::ColumnIDSet>
DataMergerOptions::GetCommonColIDs(const NCDataContainerBase& target, const NCDataContainerBase& source) const
{
    const std::vector<unsigned int> a = SortedColumnIDs(*this, target);
    const std::vector<unsigned int> b = SortedColumnIDs(*this, source);
    auto pCommon = std::make_unique<ColumnIDSet>();
    // The inputs have position and series keys last, but the set orders by less_abs and so lists
    // them first. The end iterator is only an insertion hint and need not be the right place.
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::inserter(*pCommon, pCommon->end()));
    return pCommon;
}

std::vector<unsigned int> DataMergerOptions::GetRequiredMatches(const NCDataContainerBase& target,
                                                                std::vector<unsigned int>& suggested) const
{
    // The caller's list is replaced, not extended.
    suggested.clear();
    std::vector<unsigned int> required;
    const auto pProject = target.GetProject();
    if (mbSideBySide && pProject && pProject->IsBatch()) {
        const NCObservations& obs = pProject->GetObservations();
        const unsigned int uBatch = kPositionKey + static_cast<unsigned int>(obs.GetRawBatchID());
        // The batch key is both required and suggested; the phase keys below are only suggested,
        // so Validate does not insist on them.
        required.push_back(uBatch);
        suggested.push_back(uBatch);
        bool bSuggestPhases = true;
        // In batch-level data the first observation stands for all rows: if it is a phase
        // iteration row, phase keys are not proposed.
        if (IsBatchLevelKind(target.GetDataType()) && target.SizeObservations() > 0) {
            const ObservationInfo* pFirst = target.GetObservationInfo(1);
            if (pFirst && ObservationInfo::IsBLPhaseIteration(obs, *pFirst))
                bSuggestPhases = false;
        }
        if (bSuggestPhases) {
            // A raw ID of 0 or less adds no key; otherwise kPositionKey + 0 would mean the row
            // position.
            if (obs.GetRawPhaseID() > 0)
                suggested.push_back(kPositionKey + static_cast<unsigned int>(obs.GetRawPhaseID()));
            if (obs.GetRawPhaseIterationID() > 0)
                suggested.push_back(kPositionKey + static_cast<unsigned int>(obs.GetRawPhaseIterationID()));
        }
    }
    // With no batch keys to propose, the first identifier series is suggested, so the list never
    // comes back empty.
    if (suggested.empty())
        suggested.push_back(kPositionKey + 1);
    return required;
}

void DataMergerOptions::Validate(const NCDataContainerBase& target, const NCDataContainerBase& source) const
{
    // Datasets are told apart by number, not by address, so two container objects with the same
    // number count as one dataset.
    if (target.GetNumber() == source.GetNumber())
        throw Exception(ExceptionMessage("Select two different datasets."));

    // Only these bits must agree. Regular (0x1) and spectral (0x2) both mask to 0 and may be
    // merged; batch (0x20) and batch level (0x10) may not.
    constexpr int kKindBits =
        NCDataContainerBase::eBatchLevel | NCDataContainerBase::eBatch | NCDataContainerBase::eBatchCondition;
    const int tType = target.GetDataType();
    const int sType = source.GetDataType();
    bool bDifferent = (tType & kKindBits) != (sType & kKindBits);
    // Equal bits are not enough for batch-level data: rows per phase iteration must not meet rows
    // of another kind. The first rows decide, and an empty dataset or a missing info skips this
    // test.
    if (!bDifferent && IsBatchLevelKind(tType) && IsBatchLevelKind(sType) && target.SizeObservations() > 0 &&
        source.SizeObservations() > 0) {
        const auto pProject = target.GetProject();
        const ObservationInfo* pT = target.GetObservationInfo(1);
        const ObservationInfo* pS = source.GetObservationInfo(1);
        if (pProject && pT && pS) {
            const NCObservations& obs = pProject->GetObservations();
            bDifferent = ObservationInfo::IsBLPhaseIteration(obs, *pT) != ObservationInfo::IsBLPhaseIteration(obs, *pS);
        }
    }
    if (bDifferent)
        throw Exception(ExceptionMessage("The selected datasets are of different type and cannot be merged."));

    // The two lists are paired by index, so equal length is needed before the lookup below may use
    // a target index in the source list.
    if (mvecTargetColIDs.empty() || mvecTargetColIDs.size() != mvecSourceColIDs.size())
        throw Exception(ExceptionMessage("Incorrect match."));

    const auto pProject = target.GetProject();
    if (mbSideBySide && pProject && pProject->IsBatch()) {
        std::vector<unsigned int> suggested;
        for (const unsigned int id : GetRequiredMatches(target, suggested)) {
            const auto it = std::find(mvecTargetColIDs.begin(), mvecTargetColIDs.end(), id);
            const size_t p = static_cast<size_t>(it - mvecTargetColIDs.begin());
            // The required key must face itself: target {batch, 7} with source {7, batch} fails,
            // although both lists hold it. The end test comes first so that p is a valid index in
            // the second.
            if (it == mvecTargetColIDs.end() || mvecSourceColIDs[p] != id)
                throw Exception(ExceptionMessage("Batch dataset requires matching on batch IDs."));
        }
    }
}

std::string DataMergerOptions::GetName(unsigned int uColID, const NCDataContainerBase& container) const
{
    // The fixed labels are settled before the project is needed, so they work even when it is
    // gone. They must also precede the item lookup, as these values are not unique IDs.
    if (uColID == kPositionKey)
        return dv3::gettext(mbSideBySide ? "Row numbers" : "Column numbers");
    if (uColID == kNoColumn)
        return dv3::gettext(mbSideBySide ? "Select column..." : "Select row...");
    if (uColID == kMoreColumns)
        return dv3::gettext("More...");
    const auto pProject = container.GetProject();
    if (!pProject)
        return {};
    if (uColID > kPositionKey) {
        // Undoes the offset added in GetColID: kPositionKey + 2 gives series 2. A series belongs
        // to the rows, hence observations side by side and variables top/bottom.
        const int iSeries = static_cast<int>(uColID - kPositionKey);
        const VarObs& items = mbSideBySide ? static_cast<const VarObs&>(pProject->GetObservations())
                                           : static_cast<const VarObs&>(pProject->GetVariables());
        return iSeries <= items.GetNumIDs() ? items.GetIDLabelRaw(iSeries) : std::string();
    }
    // The reverse choice from the series case: a data column is a variable side by side and an
    // observation top/bottom. An unknown identifier gives an empty name.
    const VarObs& items = mbSideBySide ? static_cast<const VarObs&>(pProject->GetVariables())
                                       : static_cast<const VarObs&>(pProject->GetObservations());
    const VarObsInfo* pInfo = items.GetInfo(uColID);
    return pInfo ? pInfo->GetUserID(1) : std::string();
}

std::string DataMergerOptions::GetSummary(const NCDataContainerBase& target, const NCDataContainerBase& source) const
{
    std::string s =
        DatasetText::Fill("Merged dataset %1% and %2%, aligning %3% and merging ",
                          {target.GetName(), source.GetName(), mbSideBySide ? "side by side" : "top/bottom"});
    // The match option is written only for a left join; the other joins report whether the result
    // is sorted.
    if (miJoinType == LeftJoin) {
        s += mbSideBySide ? "left. \n" : "top. \n";
        switch (miMatchOption) {
        case Exact:
            s += "Matching exact\n";
            break;
        case Nearest:
            s += "Matching nearest\n";
            break;
        case Forward:
            s += "Matching forward\n";
            break;
        case Interpolated:
            s += "Matching interpolated\n";
            break;
        default:
            DV_PRECONDITION_MSG(false, "unexpected match option");
        }
    } else {
        s += mbSortedFullJoin ? "full and sorted. \n" : "full and unsorted. \n";
    }
    if (miJoinType == Intersection)
        s += mbSideBySide ? "Non matching rows are deleted (intersection) \n"
                          : "Non matching columns are deleted (intersection) \n";
    // The phase wording depends on this setting: mbCrossPhases alone adds nothing to the text.
    if (miLastGoodValues == 2)
        s += mbCrossPhases ? "Using last good values crossing phases \n" : "Using last good values \n";
    s += "Matching ";
    // The shorter list sets the limit, so a summary can be made from lists that Validate would
    // refuse.
    const size_t n = std::min(mvecTargetColIDs.size(), mvecSourceColIDs.size());
    for (size_t k = 0; k < n; ++k) {
        s += GetName(mvecTargetColIDs[k], target);
        s += " with ";
        s += GetName(mvecSourceColIDs[k], source);
        // For three pairs, a comma follows the first and "and" the second. Writing k + 2 rather
        // than n - 2 avoids unsigned wrap-around when n is 1.
        if (k + 2 == n)
            s += " and ";
        else if (k + 2 < n)
            s += ",";
    }
    s += ". \n";
    return s;
}

DataMergerOptions::SortedDataPair DataMergerOptions::GetDataAccess(const NCDataContainerBase& target,
                                                                   const NCDataContainerBase& source,
                                                                   const bool& bCancel) const
{
    auto pSource = std::make_shared<SortedDataAccess>(source, mbSideBySide, mvecSourceColIDs, bCancel);
    auto pTarget = std::make_shared<SortedDataAccess>(target, mbSideBySide, mvecTargetColIDs, bCancel);
    // The pair is target first, although the source view is built first; BuildMatchVector expects
    // the same order.
    return {std::move(pTarget), std::move(pSource)};
}

DataMergerOptions::MatchVector DataMergerOptions::BuildMatchVector(const SortedData& target, const SortedData& source,
                                                                   bool bFinish, const bool& bCancel) const
{
    // SortedData exposes only the key columns, while DataMerger needs the full views, so pass the
    // ones made by GetDataAccess.
    const auto* pTarget = dynamic_cast<const SortedDataAccess*>(&target);
    const auto* pSource = dynamic_cast<const SortedDataAccess*>(&source);
    DV_PRECONDITION_MSG(pTarget && pSource, "the key views must be sorted data access views");
    // Interpolation has its own builder because a target row may need two source neighbours; the
    // other options share one.
    MatchVector v = miMatchOption == Interpolated
                        ? DataMerger::BuildInterpolateVector(*pTarget, *pSource, *this, bCancel)
                        : DataMerger::BuildMatchVector(*pTarget, *pSource, *this, bCancel);
    // Reworks v in place for the join type; without bFinish the caller gets the pairing as built.
    if (bFinish)
        DataMerger::SortMergeVector(*this, v, mbSortedFullJoin, *pTarget, *pSource);
    return v;
}
