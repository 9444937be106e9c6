// Deleting datasets, purging the variables and observations no dataset uses,
// following the datasets' own edits, and transposing a dataset.
//
// Invariants:
//  1. A deletion asks at most once, before anything is removed; a refusal
//     changes nothing.
//  2. Purging never removes the constant variable, the variables the
//     variable table keeps in its own list, or the two what-if observations;
//     everything that could stop it is checked before anything is removed.
//  3. A transpose that cannot be completed keeps the original dataset.
#include <algorithm>
#include <map>
#include <set>

#include "utl/UserComm.h"

#include "nc/dataset/AliasAccess.h"
#include "nc/dataset/CompoundDataset.h"
#include "nc/dataset/DataSetInfo.h"
#include "nc/dataset/DatasetComponents.h"
#include "nc/dataset/LocalCenteringData.h"
#include "nc/dataset/NCDataSetSignals.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/dataset.h"
#include "nc/mat/matutilities.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/ModelUtilities.h"
#include "nc/project/CompoundDatasetFactory.h"
#include "nc/project/NCProjectSignals.h"
#include "nc/project/Project.h"
#include "nc/project/ProjectDatasetsDetail.h"
#include "nc/util/NCError.h"
#include "nc/spectral/WCSModel.h"
#include "nc/util/MissingValue.h"

using NCMissing::kMisInt;

namespace
{
constexpr unsigned int kWhatIfObservationA = 0xC271D563u;
constexpr unsigned int kWhatIfObservationB = 0xC271D564u;

// Appends the ids, keeping the list sorted and free of duplicates.
void AddIds(std::vector<unsigned int>& rUsed, const NCIntegralVector<unsigned int, 0u>& ids)
{
    const size_t n = rUsed.size();
    rUsed.insert(rUsed.end(), ids.begin(), ids.end());
    std::sort(rUsed.begin() + static_cast<std::ptrdiff_t>(n), rUsed.end());
    std::inplace_merge(rUsed.begin(), rUsed.begin() + static_cast<std::ptrdiff_t>(n), rUsed.end());
    rUsed.erase(std::unique(rUsed.begin(), rUsed.end()), rUsed.end());
}

// Removes every info of the list that the sorted used ids lack; the removed ids.
NCIntegralVector<unsigned int, 0u> RemoveUnusedInfos(const std::vector<unsigned int>& used, VarObs& list)
{
    NCIntegralVector<unsigned int, 0u> removed;
    for (const auto& [id, pInfo] : list.GetInfos())
        if (!std::binary_search(used.begin(), used.end(), id))
            removed.resize(removed.Size() + 1, id);
    list.DeleteVarObsInfos(removed);
    return removed;
}

NCIntegralVector<unsigned int, 0u> ObsIDs(const ObservationInfoVector& rows)
{
    return rows.ToUniqueIDVector();
}

std::vector<unsigned int> Sorted(const NCIntegralVector<unsigned int, 0u>& ids)
{
    std::vector<unsigned int> v(ids.begin(), ids.end());
    std::sort(v.begin(), v.end());
    return v;
}

bool Intersect(const std::vector<unsigned int>& a, const std::vector<unsigned int>& b)
{
    return NCMatUtilities::HasCommonElementsSorted(a.begin(), a.end(), b.begin(), b.end());
}
} // namespace

// ---- deleting -------------------------------------------------------------------------------

bool NCProject::IsMadeFrom(const NCDataSetInfo& filtered, int iNumber) const
{
    auto pFilter = GetSpectralFilter(filtered.GetSourceID(), true);
    if (!pFilter)
        pFilter = GetTimeSeriesFilter(filtered.GetSourceID());
    if (!pFilter)
        return false;
    const std::vector<int>& sources = pFilter->GetDatasetNumbers();
    return std::find(sources.begin(), sources.end(), iNumber) != sources.end();
}

void NCProject::AddFilterIds(const NCDataSetInfo& filtered, std::vector<unsigned int>& rVars,
                             std::vector<unsigned int>& rObs) const
{
    if (const auto pFilter = GetSpectralFilter(filtered.GetSourceID(), true)) {
        // The variables the filter reads and writes, and the hidden copies
        // that a wavelet compression keeps, stay while the dataset lives.
        for (const auto* pIDs : {pFilter->GetTransformedIDs(), pFilter->GetOriginalIDs()})
            if (pIDs)
                AddIds(rVars, *pIDs);
        if (const auto pCopies = pFilter->GetUniqieOriginalVars())
            AddIds(rVars, *pCopies);
        if (const auto pWCS = pFilter->GetWCSModel())
            if (const auto pCopies = pWCS->GetUniqieOriginalVars())
                AddIds(rVars, *pCopies);
        return;
    }
    const auto pSeries = GetTimeSeriesFilter(filtered.GetSourceID());
    if (!pSeries)
        throw NCInternalError("NCProject::PurgeVarObs",
                              ExceptionMessage("The filter {1} of the dataset {2} cannot be read.") %
                                  filtered.GetSourceID() % filtered.GetName());
    if (const auto pRows = pSeries->GetObservationInfoVector(*this))
        AddIds(rObs, ObsIDs(*pRows));
}

bool NCProject::DeleteDataSet(int iNumber, bool bWithDependents, bool bWithoutAsking)
{
    auto pInfo = GetDataSetSummary(iNumber);
    if (!pInfo)
        return false;
    const int type = pInfo->GetDataType();

    if (bWithDependents) {
        std::set<int> models;
        for (const int iModel : std::vector<int>(mModelNumbers))
            if (const auto pModel = GetModelInfo(iModel);
                pModel &&
                std::find(pModel->mDatasets.begin(), pModel->mDatasets.end(), iNumber) != pModel->mDatasets.end())
                models.insert(iModel);
        std::set<int> datasets;
        for (const int n : GetDataSets()) {
            if (n == iNumber)
                continue;
            const auto pOther = GetDataSetSummary(n);
            if (!pOther)
                continue;
            if ((pOther->GetDataType() & NCDataContainerBase::eSpectral) && IsMadeFrom(*pOther, iNumber))
                datasets.insert(n);
            if (pOther->GetDataType() == NCDataContainerBase::eBatchLevel && (type & NCDataContainerBase::eBatch))
                for (const int iModel : std::vector<int>(mModelNumbers))
                    if (const auto pModel = GetModelInfo(iModel);
                        pModel && pModel->muWorksetID == pOther->GetSourceID() && models.count(iModel))
                        datasets.insert(n);
        }
        std::set<int> all;
        for (const int iModel : models) {
            ModelUtilities::GetModelDependencies(*this, iModel, all, false);
            all.insert(iModel);
        }
        if (!all.empty() || !datasets.empty()) {
            if (!bWithoutAsking) {
                std::string strDetails =
                    all.empty() ? "The following datasets will be removed if you delete the dataset.\n"
                    : datasets.empty()
                        ? "The following models will be removed if you delete the dataset.\n"
                        : "The following models and datasets will be removed if you delete the dataset.\n";
                for (const int iModel : all)
                    strDetails += "Model " + std::to_string(iModel) + "\n";
                for (const int n : datasets)
                    if (const auto pOther = GetDataSetSummary(n))
                        strDetails += "Dataset " + pOther->GetName() + "\n";
                if (UserComm::GetUserComm()->AskUserYesNo(ExceptionMessage("Do you want to continue?"),
                                                          ExceptionMessage("{1}") % strDetails,
                                                          ExceptionMessage("Dialog caption", "Delete Dataset"), 1) != 1)
                    return false;
            }
            for (const int iModel : all) {
                NCSignals::RaiseModelDestroying(*this, iModel);
                UnconditionallyDeleteModel(iModel, true, true);
                NCSignals::RaiseModelDeleted(*this, iModel);
            }
        }
        if (!mpDataSource->StreamExists(GetStreamName(2, static_cast<unsigned int>(iNumber))))
            return true;
        for (const int n : datasets)
            if (mpDataSource->StreamExists(GetStreamName(2, static_cast<unsigned int>(n))))
                DeleteDataSet(n, true, true);
        if (type & NCDataContainerBase::eBatchLevel) {
            const auto sources =
                ModelUtilities::GetBatchLevelSourceModels(*this, static_cast<unsigned int>(iNumber), 0);
            for (int k = 1; k <= sources.Size(); ++k)
                if (auto pCopy = GetModelInfoCopy(sources[k])) {
                    pCopy->DeleteBatchLevel(static_cast<unsigned int>(iNumber));
                    SaveModelInfo(pCopy.get(), 32);
                }
        }
    }

    NCSignals::RaiseDatasetDestroying(*this, iNumber);
    mpDataSource->DeleteSource(GetStreamName(2, static_cast<unsigned int>(iNumber)));
    mpDataSource->DeleteSource(GetStreamName(3, static_cast<unsigned int>(iNumber)));
    ClearDatasetInfo(iNumber);
    {
        std::lock_guard lock(mDataSetMutex);
        mDataSetMap.erase(iNumber);
    }
    ProjectDatasetNames::Remove(mDataSetNames, iNumber);
    if (const auto it = std::find(mDefaultWorksetDataSets.begin(), mDefaultWorksetDataSets.end(), iNumber);
        it != mDefaultWorksetDataSets.end()) {
        mDefaultWorksetDataSets.erase(it);
        mbIsDirty = true;
    }
    pInfo.reset();
    UnCacheDS(iNumber);
    if (mpLastDataSet && mpLastDataSet->GetNumber() == iNumber)
        mpLastDataSet.reset();
    if (mpNewDataSet && mpNewDataSet->GetNumber() == iNumber)
        mpNewDataSet.reset();
    if (miNumDataSets >= 0)
        --miNumDataSets;
    {
        std::lock_guard lock(mDataSetMutex);
        mDataSetNumbers.erase(std::remove(mDataSetNumbers.begin(), mDataSetNumbers.end(), iNumber),
                              mDataSetNumbers.end());
    }
    ClearDerivedData();
    PurgeVarObs();
    NCSignals::RaiseDatasetDeleted(*this, iNumber);
    return true;
}

// ---- purging --------------------------------------------------------------------------------

void NCProject::PurgeVarObs()
{
    if (mbPurgeVarObsBlocked)
        return;
    std::vector<unsigned int> usedVars{UNIQUEID_CONSTANT};
    std::vector<unsigned int> usedObs{kWhatIfObservationA, kWhatIfObservationB};
    std::sort(usedObs.begin(), usedObs.end());
    const bool bBatch = IsBatch();
    const auto pObsIndex = mpObservations->GetInfosByUserID(1);
    // The listed datasets and those loaded now: a dataset created without
    // saving has no summary yet, and what it holds is in use all the same.
    std::set<int> numbers;
    for (const int n : GetDataSets())
        numbers.insert(n);
    std::map<int, std::shared_ptr<NCDataSet>> loaded;
    {
        std::lock_guard lock(mDataSetMutex);
        for (const auto& [n, weak] : mDataSetMap)
            if (auto pDataSet = weak.lock()) {
                loaded.emplace(n, std::move(pDataSet));
                numbers.insert(n);
            }
    }
    for (const int n : numbers) {
        const auto pInfo = GetDataSetSummary(n);
        if (!pInfo) {
            if (const auto it = loaded.find(n); it != loaded.end()) {
                AddIds(usedVars, it->second->GetVarIDs());
                AddIds(usedObs, ObsIDs(it->second->GetObservationInfoVector()));
                continue;
            }
            // A stored dataset whose summary cannot be read: what it uses is
            // not known, so nothing is purged.
            if (mpDataSource && mpDataSource->StreamExists(GetStreamName(2, static_cast<unsigned int>(n))))
                return;
            continue;
        }
        if (pInfo->GetDataType() & NCDataContainerBase::eSpectral)
            AddFilterIds(*pInfo, usedVars, usedObs);
        AddIds(usedVars, pInfo->GetVarIDs());
        AddIds(usedObs, ObsIDs(pInfo->GetObservationInfoVector()));
        if (const auto pBatches = pInfo->GetBatchInfoVector(); bBatch && pBatches) {
            NCIntegralVector<unsigned int, 0u> levels;
            for (const auto& pBatch : pBatches->mvecBatches) {
                if (!pBatch)
                    continue;
                const std::string strName = ObservationInfo::FormatBatchLevelName(pBatch->GetName());
                const VarObsInfo* pLevel = pObsIndex->GetInfo(strName.c_str());
                if (!pLevel)
                    throw NCError(ExceptionMessage("The batch {1} has no batch-level observation {2}.") %
                                  pBatch->GetName() % strName);
                levels.resize(levels.Size() + 1, pLevel->GetUniqueID());
            }
            AddIds(usedObs, levels);
        }
    }
    AddIds(usedVars, mpVariables->GetPhaseIterationVariables());
    if (const auto pVars = RemoveUnusedInfos(usedVars, *mpVariables); pVars.Size() > 0) {
        NCSignals::RaiseVariablesPurged(*this, pVars);
        LocalCenteringData copy(*GetLocalCenteringData());
        copy.PurgeUnUsedVars(*mpVariables);
        mpLocalCenteringData = std::make_shared<LocalCenteringData>();
        AddLocalCenteringData(copy);
    }
    // Sets naming observations about to go are deleted while those still exist.
    PurgePredSets(usedObs);
    if (const auto pObs = RemoveUnusedInfos(usedObs, *mpObservations); pObs.Size() > 0)
        NCSignals::RaiseObservationsPurged(*this, pObs);
}

// ---- following the datasets' edits ------------------------------------------------------------

void NCProject::ConnectDatasetSignals()
{
    const auto mine = [this](NCDataSet& ds) {
        const auto pProject = ds.GetProject();
        return pProject.get() == static_cast<const DatasetProjectServices*>(this);
    };
    mDatasetConnections.emplace_back(NCSignals::ConnectVarObsAdded([this, mine](NCDataSet& ds, int, int) {
        if (mine(ds))
            VarObsChanged(ds);
    }));
    mDatasetConnections.emplace_back(
        NCSignals::ConnectDatasetMerged([this, mine](NCDataSet& ds, NCSignals::DatasetMergeInfo&) {
            if (mine(ds))
                VarObsChanged(ds);
        }));
    // At the front: a listener connected before the project, too, finds the
    // dataset's summary rewritten and the derived data cleared.
    mDatasetConnections.emplace_back(NCSignals::ConnectVarObsDeleted(
        [this, mine](NCDataSet& ds, const NCSignals::DeletedItems&, const NCSignals::DeletedItems&) {
            if (mine(ds))
                VarObsDeleted(ds);
        },
        boost::signals2::at_front));
    mDatasetConnections.emplace_back(
        NCSignals::ConnectDatasetSplitVertically([this, mine](NCDataSet& original, NCDataSet& created) {
            if (mine(original))
                OnDatasetSplitVertically(original, created);
        }));
}

void NCProject::ClearDerivedData() const
{
    {
        std::lock_guard lock(mWorksetMutex);
        mWorksetMap.clear();
    }
    std::lock_guard lock(mContainerMutex);
    mpCompoundDatasetFactory->clear();
    mpActiveFullDataContainer.reset();
    mCompoundDataSetMap.clear();
}

void NCProject::VarObsChanged(NCDataSet& dataset)
{
    SaveDataSetInfo(NCDataSetInfo(dataset.shared_from_this()));
    ClearDerivedData();
    ReleaseHeldPredSetSharingRows(dataset);
}

void NCProject::VarObsDeleted(NCDataSet& dataset)
{
    SaveDataSetInfo(NCDataSetInfo(dataset.shared_from_this()));
    PurgeVarObs();
    ClearDerivedData();
}

void NCProject::OnDatasetSplitVertically(NCDataSet& original, NCDataSet& created)
{
    ClearDerivedData();
    for (const int iModel : std::vector<int>(mModelNumbers)) {
        auto pCopy = GetModelInfoCopy(iModel);
        if (!pCopy)
            continue;
        auto& list = pCopy->mDatasets;
        const auto it = std::find(list.begin(), list.end(), original.GetNumber());
        if (it == list.end())
            continue;
        list.insert(it + 1, created.GetNumber());
        SaveModelInfo(pCopy.get(), 32);
        // The model's stored table follows the split.
        const auto pInfo = GetModelInfo(iModel);
        std::shared_ptr<CompoundDataset> pView;
        {
            std::lock_guard lock(mContainerMutex);
            try {
                pView = mpCompoundDatasetFactory->GetDataSet(pInfo->mDataContainerID);
            } catch (const NCError&) {
                pView = nullptr; // a model without a stored table reads its datasets whole
            }
        }
        if (pView && pView->SplitDataSet(original.GetNumber(), created.GetNumber()))
            SaveCompoundDataSet(*pView);
    }
}

// ---- transposing ----------------------------------------------------------------------------

namespace
{
bool HasDuplicateVarAndObs(const NCProject& project, const NCIntegralVector<unsigned int, 0u>& varIDs,
                           const NCIntegralVector<unsigned int, 0u>& obsIDs, int iExcluded)
{
    const auto vars = Sorted(varIDs);
    const auto obs = Sorted(obsIDs);
    for (const int n : project.GetDataSets()) {
        if (n == iExcluded)
            continue;
        const auto pInfo = project.GetDataSetSummary(n);
        if (pInfo && Intersect(Sorted(pInfo->GetVarIDs()), vars) &&
            Intersect(Sorted(ObsIDs(pInfo->GetObservationInfoVector())), obs))
            return true;
    }
    return false;
}
} // namespace

void NCProject::TransposeDataSet(int iNumber)
{
    if (IsBatch())
        throw NCError(ExceptionMessage("Transpose is not allowed for batch projects."), NCError::Level2);
    std::shared_ptr<NCDataSet> pDataSet;
    try {
        pDataSet = GetDataSet(iNumber);
    } catch (const NCError&) {
        pDataSet = nullptr;
    }
    if (!pDataSet)
        throw NCError(ExceptionMessage("The primary dataset could not be loaded."), NCError::Level2);

    DatasetComponents bundle;
    bundle.Allocate();
    const AliasAccess varAliases(*mpVariables, pDataSet->GetUsedVarAliases());
    const AliasAccess obsAliases(*mpObservations, pDataSet->GetUsedObsAliases());
    for (int a = 1; a <= varAliases.SizeAliases(); ++a)
        bundle.mpObservationLabels->push_back(varAliases.GetRawAliasName(a));
    for (int a = 1; a <= obsAliases.SizeAliases(); ++a)
        bundle.mpVariableLabels->push_back(obsAliases.GetRawAliasName(a));

    const auto obsIndex = mpObservations->GetInfosByUserID(1);
    const auto varIndex = mpVariables->GetInfosByUserID(1);
    NCIntegralVector<int, kMisInt> removed;
    NCIntegralVector<unsigned int, 0u> reusedObs, reusedVars;
    for (int c = 1; c <= pDataSet->SizeVariables(); ++c) {
        const VariableInfo* pVar = pDataSet->GetVariableInfo(c);
        if (!pVar || pVar->AsQualitativeVariableInfo() || pVar->AsDateTimeVariableInfo()) {
            removed.resize(removed.Size() + 1, c);
            continue;
        }
        const std::string& strName = pVar->GetUserID(1);
        unsigned int uID = obsIndex->GetUniqueID(strName.c_str());
        if (uID == UNIQUEID_UNKNOWN)
            uID = GenerateUniqueID();
        else
            reusedObs.resize(reusedObs.Size() + 1, uID);
        std::vector<std::string> ids{strName};
        for (int a = 2; a <= varAliases.SizeAliases(); ++a)
            ids.push_back(varAliases.GetAlias(a, *pVar));
        bundle.mpObservationInfos->push_back(std::make_unique<ObservationInfo>(std::move(ids), uID));
    }
    for (int r = 1; r <= pDataSet->SizeObservations(); ++r) {
        const ObservationInfo* pObs = pDataSet->GetObservationInfo(r);
        const std::string strName = pObs ? pObs->GetUserID(1) : std::string();
        unsigned int uID = varIndex->GetUniqueID(strName.c_str());
        if (uID == UNIQUEID_UNKNOWN)
            uID = GenerateUniqueID();
        else
            reusedVars.resize(reusedVars.Size() + 1, uID);
        auto pVar =
            std::make_unique<QuantitativeVariableInfo>(strName, uID, "", -1, -1, VariableInfo::REGULAR_VARIABLE);
        for (int a = 2; a <= obsAliases.SizeAliases() && pObs; ++a)
            pVar->SetUserID(obsAliases.GetAlias(a, *pObs), a, nullptr);
        bundle.mpVariableInfos->push_back(std::move(pVar));
    }
    if (HasDuplicateVarAndObs(*this, reusedVars, reusedObs, iNumber)) {
        UserComm::GetUserComm()->InformUser(
            ExceptionMessage("In order to prevent datasets from having both common variables and observations, the "
                             "primary observation IDs were automatically changed by adding a number."),
            ExceptionMessage("Dialog caption", "Transpose"), 0);
        std::set<std::string> taken;
        for (auto& pObs : *bundle.mpObservationInfos) {
            const std::string strName = VarObs::GetUniquePrimaryID(pObs->GetUserID(1).c_str(), *obsIndex, &taken);
            taken.insert(strName);
            pObs->SetUserID(strName, 1, nullptr);
            pObs->SetUniqueID(GenerateUniqueID());
        }
    }
    NCDataMatrix<float> values = pDataSet->GetData(false, nullptr);
    for (int k = removed.Size(); k >= 1; --k)
        values.RemoveColumns(removed[k], 1);
    values.Transpose();
    *bundle.mpDataMatrix = std::move(values);
    bundle.mstrName = pDataSet->GetName();
    // The new observations and variables are made from the old ones: the
    // creation below must not take them for the project's.
    bundle.mnFlags = 0;

    // Kept until the transposed dataset exists: a failure restores it.
    const auto pKept = std::make_shared<NCDataSet>(*pDataSet);
    const auto pKeptInfo = GetDataSetSummary(iNumber);
    pDataSet.reset();
    std::shared_ptr<NCDataSet> pNew;
    {
        const auto blocker = GetPurgeVarObsBlocker();
        if (!DeleteDataSet(iNumber, true, true))
            return;
        try {
            pNew = CreateDataset(&bundle, true, iNumber);
        } catch (...) {
            pNew = nullptr;
        }
        if (!pNew) {
            // Put the original back under its number.
            SaveDataSet(pKept);
            throw NCError(ExceptionMessage("The dataset {1} could not be transposed; it was kept.") % iNumber);
        }
    }
    PurgeVarObs();
    NCSignals::RaiseDatasetTransposed(*this, *pNew);
}
