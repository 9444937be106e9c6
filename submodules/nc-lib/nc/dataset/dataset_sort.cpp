// Sorting of datasets and the upkeep of their batch, phase and local-centring
// information.
#include <algorithm>
#include <deque>
#include <functional>
#include <unordered_map>

#include "nc/dataset/AliasAccess.h"
#include "nc/dataset/BatchUtilities.h"
#include "nc/dataset/NCDataSetSignals.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/dataset.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "utl/DvStdString.h"
#include "utl/Exception.h"
#include "utl/Precondition.h"
#include "utl/UserComm.h"

using NCMissing::kMis;
using NCMissing::kMisInt;

namespace
{
using SortIntVector = NCIntegralVector<int, kMisInt>;

std::shared_ptr<DatasetProjectServices> LockProject(const NCDataContainerBase& container)
{
    auto pProject = container.GetProject();
    if (!pProject)
        throw NCError(ExceptionMessage("The dataset {1} no longer belongs to a project.") % container.GetName(),
                      NCError::Level4);
    return pProject;
}

// The permutation that sorts the values, missing values last; a single
// value gives the order 1. Equal values keep their former order ascending
// and come in reverse former order descending, the missing ones included.
SortIntVector OrderOfValues(NCDataVector<float> values, bool bDescending)
{
    const int n = values.Size();
    if (n < 2)
        return SortIntVector(n, 1);
    const NCDataVector<float> former(values);
    SortIntVector order = values.Sort(nullptr, bDescending, false);
    int firstMissing = n + 1;
    while (firstMissing > 1 && former[order[firstMissing - 1]] == kMis)
        --firstMissing;
    if (firstMissing <= n) {
        auto* pFirst = order.begin() + (firstMissing - 1);
        if (bDescending)
            std::sort(pFirst, order.end(), std::greater<int>());
        else
            std::sort(pFirst, order.end());
    }
    return order;
}

// The stable order of the texts: sorted numeric-aware and case-sensitive,
// texts that compare equal in their former order. Each sorted text is mapped
// back to the first former position of the same text not taken yet.
SortIntVector OrderOfTexts(const NCStringVector& texts, bool bDescending)
{
    NCStringVector sorted(texts);
    sorted.ForceUnlink();
    sorted.Sort(!bDescending, true, true);
    std::unordered_map<std::string, std::deque<int>> positions;
    positions.reserve(static_cast<size_t>(texts.Size()));
    for (int k = 1; k <= texts.Size(); ++k)
        positions[texts[k]].push_back(k);
    SortIntVector order(texts.Size());
    for (int k = 1; k <= sorted.Size(); ++k) {
        const auto it = positions.find(sorted[k]);
        if (it == positions.end() || it->second.empty())
            throw Exception();
        order(k) = it->second.front();
        it->second.pop_front();
    }
    return order;
}

// True when the order holds each of 1..n exactly once.
bool IsPermutation(const SortIntVector& order, int n)
{
    if (order.Size() != n)
        return false;
    std::vector<char> seen(static_cast<size_t>(n) + 1, 0);
    for (const int k : order) {
        if (k < 1 || k > n || seen[static_cast<size_t>(k)])
            return false;
        seen[static_cast<size_t>(k)] = 1;
    }
    return true;
}

const std::string& TextOf(const ObservationInfo* pInfo, int iSeries)
{
    return pInfo && iSeries >= 1 ? pInfo->GetUserID(iSeries) : DvStdString::Empty();
}
} // namespace

// ---- sort orders -------------------------------------------------------------------------------

NCIntegralVector<int, kMisInt> NCDataSet::GetSortOrder(int number, bool bByID, bool bObservations,
                                                       bool bDescending) const
{
    const int n = bObservations ? SizeObservations() : SizeVariables();
    if (!bByID) {
        if (bObservations) {
            if (number < 1 || number > SizeVariables())
                throw Exception(ExceptionMessage("Invalid variable number"));
            return OrderOfValues(mpDataMatrix->GetColumn(number), bDescending);
        }
        if (number < 1 || number > SizeObservations())
            throw Exception(ExceptionMessage("Invalid observation number"));
        NCDataVector<float> row((*mpDataMatrix)[number]);
        return OrderOfValues(row, bDescending);
    }
    const auto pProject = LockProject(*this);
    std::vector<const VarObsInfo*> infos(static_cast<size_t>(n));
    const VarObs* pContainer = nullptr;
    std::vector<int> shown;
    if (bObservations) {
        pContainer = &pProject->GetObservations();
        shown = mvecUsedObsAliases;
        for (int i = 1; i <= n; ++i)
            infos[static_cast<size_t>(i - 1)] = (*mpObservationInfoVector)[i];
    } else {
        pContainer = &pProject->GetVariables();
        shown = mvecUsedVarAliases;
        for (int i = 1; i <= n; ++i)
            infos[static_cast<size_t>(i - 1)] = pProject->GetVariables().GetVariableInfo((*mpVarIDs)[i]);
    }
    const AliasAccess access(*pContainer, shown);
    if (number < 1 || number > access.SizeAliases())
        throw Exception(ExceptionMessage(bObservations ? "Invalid observation ID" : "Invalid variable ID"));
    for (const VarObsInfo* p : infos)
        if (!p)
            throw NCError(ExceptionMessage("An item of the dataset {1} is not known to the project.") % mstrName,
                          NCError::Level4);
    if (access.IsAliasNumeral(number)) {
        NCDataVector<float> values(n);
        for (int i = 1; i <= n; ++i)
            values(i, access.GetAliasAsFloat(number, *infos[static_cast<size_t>(i - 1)]));
        return OrderOfValues(values, bDescending);
    }
    NCStringVector texts(n);
    for (int i = 1; i <= n; ++i)
        texts(i, access.GetAlias(number, *infos[static_cast<size_t>(i - 1)]));
    return OrderOfTexts(texts, bDescending);
}

// ---- sorting -----------------------------------------------------------------------------------

bool NCDataSet::SortDataset(int number, bool bByID, bool bObservations, bool bDescending,
                            const NCIntegralVector<int, kMisInt>* pOrder)
{
    const auto pProject = LockProject(*this);
    mbBatchInfoStale = true;
    if (pProject->GetObservations().GetRawBatchID() > 0) {
        if (UserComm* pSink = UserComm::GetUserComm())
            pSink->InformUser(ExceptionMessage("Sorting of batch datasets are not allowed"),
                              ExceptionMessage("Dialog caption", "Sort Dataset"), 0);
        return false;
    }
    // The order is taken and checked before any model is deleted, so that a
    // refused sort changes nothing.
    const int n = bObservations ? SizeObservations() : SizeVariables();
    const SortIntVector order = pOrder ? *pOrder : GetSortOrder(number, bByID, bObservations, bDescending);
    if (!IsPermutation(order, n))
        return false;
    if (pProject->GetNumModels() > 0 && !pProject->DeleteAllModels(miNumber, nullptr))
        return false;
    if (bObservations) {
        mpObservationInfoVector->Reduce(order.begin(), order.end());
        mpDataMatrix->ReduceRows(order.begin(), order.end());
    } else {
        NCIntegralVector<unsigned int, 0u> ids(n);
        for (int k = 1; k <= n; ++k)
            ids(k) = (*mpVarIDs)[order[k]];
        *mpVarIDs = ids;
        mpDataMatrix->ReduceColumns(order);
    }
    mbSortStateKnown = false;
    mbIsDirty = true;
    NCSignals::RaiseDataSetValueChanged(*this, {});
    return true;
}

bool NCDataSet::SortDataset(const NCIntegralVector<unsigned int, 0u>& uniqueIDs, bool bObservations)
{
    const int n = bObservations ? SizeObservations() : SizeVariables();
    if (uniqueIDs.Size() != n)
        return false;
    SortIntVector order(n);
    if (bObservations) {
        std::vector<std::pair<unsigned int, int>> index;
        index.reserve(static_cast<size_t>(n));
        for (int i = 1; i <= n; ++i) {
            const ObservationInfo* p = (*mpObservationInfoVector)[i];
            index.emplace_back(p ? p->GetUniqueID() : UNIQUEID_UNKNOWN, i);
        }
        std::sort(index.begin(), index.end());
        for (int k = 1; k <= n; ++k) {
            const auto it = std::lower_bound(index.begin(), index.end(), std::make_pair(uniqueIDs[k], 0));
            if (it == index.end() || it->first != uniqueIDs[k])
                return false;
            order(k) = it->second;
        }
    } else {
        const bool bAscending = mpVarIDs->IsSorted(true);
        for (int k = 1; k <= n; ++k) {
            int pos = 0;
            if (bAscending) {
                const auto it = std::lower_bound(mpVarIDs->begin(), mpVarIDs->end(), uniqueIDs[k]);
                pos = (it != mpVarIDs->end() && *it == uniqueIDs[k]) ? static_cast<int>(it - mpVarIDs->begin()) + 1 : 0;
            } else {
                pos = mpVarIDs->Find(uniqueIDs[k]);
            }
            if (pos < 1)
                return false;
            order(k) = pos;
        }
    }
    // A list that repeats an identifier lacks another: refused before anything changes.
    if (!IsPermutation(order, n))
        return false;
    return SortDataset(1, true, bObservations, true, &order);
}

// ---- batch and phase information ---------------------------------------------------------------

void NCDataSet::SetBatchInfoVector(const BatchInfoVector* pBatches)
{
    const auto pProject = LockProject(*this);
    mbBatchInfoStale = false;
    if (pBatches) {
        if ((miDataType & (eBatchLevel | eBatchCondition)) == 0)
            miDataType |= eBatch;
        if (!mpBatchInfoVector)
            mpBatchInfoVector = std::make_shared<BatchInfoVector>();
        if (mpBatchInfoVector.get() != pBatches)
            *mpBatchInfoVector = *pBatches;
        if (const BatchImportSettings* pSettings = pProject->GetBatchImportSettings())
            pProject->SetBatchImportSettings(pSettings);
    } else {
        miDataType &= ~eBatch;
        mpBatchInfoVector.reset();
    }
    mbIsDirty = true;
}

void NCDataSet::SetPhaseInfoVector(const ClassInfoVector* pPhases)
{
    mpPhaseInfoVector = pPhases ? std::make_shared<ClassInfoVector>(*pPhases) : nullptr;
    mbIsDirty = true;
}

void NCDataSet::SetLocalCenteringInfo(const LocalCenteringInfo* pInfo)
{
    mpLocalCenteringInfo = pInfo ? std::make_shared<LocalCenteringInfo>(*pInfo) : nullptr;
    mbIsDirty = true;
}

void NCDataSet::UpdateBatchInfoVec() const
{
    const auto pProject = LockProject(*this);
    const NCObservations& observations = pProject->GetObservations();
    auto& self = const_cast<NCDataSet&>(*this);
    if (!mpBatchInfoVector) {
        if ((miDataType & (eBatchLevel | eBatch | eBatchCondition)) == 0)
            return;
        auto pCreated = BatchUtilities::CreateBatchInfoVector(observations, *mpObservationInfoVector);
        if (pCreated)
            mpBatchInfoVector = std::shared_ptr<BatchInfoVector>(std::move(pCreated));
        return;
    }
    const auto pBeginnings = BatchUtilities::GetBatchBeginnings(observations, *mpObservationInfoVector);
    if (!pBeginnings) {
        // The project has no batch series: there is nothing to rebuild from,
        // and the information held (condition values among it) is kept.
        mbBatchInfoStale = false;
        return;
    }
    const int nObs = SizeObservations();
    std::unique_ptr<SortIntVector> pPhaseBeginnings;
    if (observations.GetRawPhaseID() > 0 && (miDataType & (eBatchLevel | eBatchCondition)) == 0)
        pPhaseBeginnings = BatchUtilities::GetPhaseBeginnings(observations, *mpObservationInfoVector);
    BatchInfoVector fresh;
    fresh.SetBatchConditionIDs(mpBatchInfoVector->GetBatchConditionIDs());
    const NCDataVector<float> defaults(fresh.GetBatchConditionIDs().Size(), kMis);
    // Names are read from the observations' own series, so that they do not
    // depend on which series the dataset shows.
    const int batchSeries = observations.GetRawBatchID();
    const int phaseSeries = observations.GetRawPhaseID();
    const int nBatches = pBeginnings->Size();
    for (int i = 1; i <= nBatches; ++i) {
        const int begin = (*pBeginnings)[i];
        const int end = i < nBatches ? (*pBeginnings)[i + 1] : nObs + 1;
        auto pBatch = std::make_shared<BatchInfo>(TextOf((*mpObservationInfoVector)[begin], batchSeries));
        pBatch->SetNumObs(end - begin);
        const auto pOld = BatchUtilities::FindBatch(mpBatchInfoVector.get(), pBatch->GetName().c_str());
        if (pOld) {
            pBatch->SetBatchConditionValues(&pOld->GetBatchConditionValues());
            pBatch->SetUsed(pOld->IsUsed());
        } else {
            pBatch->SetBatchConditionValues(&defaults);
        }
        if (pPhaseBeginnings) {
            auto pPhases = std::make_unique<ClassInfoVector>();
            const int nSegments = pPhaseBeginnings->Size();
            const int first = pPhaseBeginnings->Find(begin);
            const int last = i < nBatches ? pPhaseBeginnings->Find(end) - 1 : nSegments;
            DV_PRECONDITION_MSG(last > 0 && first > 0, "iLastPhase > 0 && iFirstPhase > 0");
            for (int j = first; j <= last; ++j) {
                const int segBegin = (*pPhaseBeginnings)[j];
                const int segEnd = j < nSegments ? (*pPhaseBeginnings)[j + 1] : nObs + 1;
                auto pPhase = std::make_shared<ClassInfo>(TextOf((*mpObservationInfoVector)[segBegin], phaseSeries));
                pPhase->SetNumObs(segEnd - segBegin);
                const auto pOldPhase =
                    pOld ? BatchUtilities::FindPhase(pOld->GetClassVectorPtr(), pPhase->GetSourceName().c_str(), false)
                         : nullptr;
                if (pOldPhase) {
                    pPhase->SetName(pOldPhase->GetName());
                    if (mpVarIDs->Find(pOldPhase->GetMaturityID()) > 0)
                        pPhase->SetMaturityID(pOldPhase->GetMaturityID());
                    for (const unsigned int id : pOldPhase->GetExcludedVariables())
                        if (mpVarIDs->Find(id) > 0)
                            pPhase->SetIncluded(id, false);
                }
                pPhases->push_back(std::move(pPhase));
            }
            pBatch->SetClassVector(std::move(pPhases));
        }
        fresh.mvecBatches.push_back(std::move(pBatch));
    }
    self.SetBatchInfoVector(&fresh);
}

NCIntegralVector<int, kMisInt> NCDataSet::GetXVariables(const char* szPhase) const
{
    const auto pProject = LockProject(*this);
    const auto pPhases = GetPhaseInfoVector();
    return *BatchUtilities::GetBlockVariables(pProject->GetVariables(), *mpVarIDs, pPhases.get(), false, szPhase);
}

NCIntegralVector<int, kMisInt> NCDataSet::GetYVariables(const char* szPhase) const
{
    const auto pProject = LockProject(*this);
    const auto pPhases = GetPhaseInfoVector();
    return *BatchUtilities::GetBlockVariables(pProject->GetVariables(), *mpVarIDs, pPhases.get(), true, szPhase);
}

// ---- batch order of observations ---------------------------------------------------------------

bool BatchSorter::operator()(int a, int b) const
{
    DV_PRECONDITION_MSG(mpInfos != nullptr, "the row form compares rows");
    const auto rank = [this](int row) {
        const auto it = mpRanks->find(TextOf((*mpInfos)[row], miSeries));
        DV_PRECONDITION_MSG(it != mpRanks->end(), "every text of the range is ranked");
        return it->second;
    };
    return rank(a) < rank(b);
}

bool BatchSorter::operator()(const ObservationInfo* pFirst, const ObservationInfo* pSecond) const
{
    DV_PRECONDITION_MSG(mpObservations != nullptr, "the observation form compares observations");
    DV_PRECONDITION_MSG(pFirst && pSecond, "pFirst && pSecond");
    const int series = mpObservations->GetRawBatchID();
    const auto itFirst = mpRanks->find(TextOf(pFirst, series));
    const auto itSecond = mpRanks->find(TextOf(pSecond, series));
    DV_PRECONDITION_MSG(itFirst != mpRanks->end() && itSecond != mpRanks->end(),
                        "itFirst != mrBatchOrder.end() && itSecond != mrBatchOrder.end()");
    return itFirst->second < itSecond->second;
}

std::vector<int> GetBatchSortOrder(const DatasetProjectServices& project, const ObservationInfoVector& infos)
{
    std::vector<int> order(static_cast<size_t>(infos.Size()));
    for (size_t k = 0; k < order.size(); ++k)
        order[k] = static_cast<int>(k + 1);
    if (!project.IsBatch())
        return order;
    const NCObservations& observations = project.GetObservations();
    std::vector<int> series;
    for (const int s :
         {observations.GetRawBatchID(), observations.GetRawPhaseID(), observations.GetRawPhaseIterationID()})
        if (s > 0)
            series.push_back(s);
    SortConsecutive(infos, observations, order.begin(), order.end(), series, 0);
    return order;
}

void SortConsecutive(const ObservationInfoVector& infos, const NCObservations& observations,
                     std::vector<int>::iterator first, std::vector<int>::iterator last, std::vector<int> seriesList,
                     int level)
{
    if (first == last || level < 0 || level >= static_cast<int>(seriesList.size()))
        return;
    const int s = seriesList[static_cast<size_t>(level)];
    std::map<std::string, int> ranks;
    for (auto it = first; it != last; ++it)
        ranks.emplace(TextOf(infos[*it], s), static_cast<int>(ranks.size()) + 1);
    const BatchSorter sorter(ranks, infos, s);
    std::stable_sort(first, last, sorter);
    if (level >= static_cast<int>(seriesList.size()) - 1)
        return;
    for (auto groupStart = first; groupStart != last;) {
        const int rank = ranks.at(TextOf(infos[*groupStart], s));
        const auto groupEnd =
            std::partition_point(groupStart, last, [&](int row) { return ranks.at(TextOf(infos[row], s)) == rank; });
        SortConsecutive(infos, observations, groupStart, groupEnd, seriesList, level + 1);
        groupStart = groupEnd;
    }
}
