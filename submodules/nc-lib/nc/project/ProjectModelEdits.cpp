// Edits of models through their project: storing a fitted model, refreshing
// its descriptor after its components changed, its type, and the dataset a
// hierarchical base model exports.
//  1. A hierarchical base model owns at most one hierarchical dataset (source
//     kind 4, or 20 for batch-level data); every change of what it exports
//     replaces or removes that dataset, after the models that use it are gone.
//  2. A refused or declined change leaves the model, its dataset and its
//     dependants as they were.
#include <locale>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "utl/UserComm.h"

#include "nc/dataset/CompoundDataset.h"
#include "nc/dataset/CreateBatchLevelInfo.h"
#include "nc/dataset/DatasetComponents.h"
#include "nc/dataset/dataset.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/ModelUtilities.h"
#include "nc/model/NCModelSignals.h"
#include "nc/model/ProjectionModel.h"
#include "nc/project/NCProjectSignals.h"
#include "nc/project/Project.h"
#include "nc/util/NCError.h"

namespace
{
constexpr int kModelStream = 9;
}

std::shared_ptr<ProjectionModel> NCProject::GetProjectionModel(int iModel) const
{
    return std::dynamic_pointer_cast<ProjectionModel>(const_cast<NCProject*>(this)->GetModel(iModel));
}

void NCProject::ComponentsChanged(int iModel)
{
    auto pCopy = GetModelInfoCopy(iModel);
    std::shared_ptr<ModelBase> pModel;
    {
        std::lock_guard lock(mModelMutex);
        if (const auto it = mModelMap.find(iModel); it != mModelMap.end())
            pModel = it->second.lock();
    }
    if (!pCopy)
        throw NCError(ExceptionMessage("Error while reading project data. The project file seems to be corrupt."));
    if (!pModel)
        throw NCInternalError("NCProject::ComponentsChanged");
    RemovedCachedPredictions(iModel);
    // Batch-level datasets made from the model's scores are no longer valid.
    std::vector<unsigned int> scoreDatasets;
    for (size_t i = 0; i < pCopy->mBatchLevelInfos.size(); ++i)
        if (pCopy->mBatchLevelInfos[i] && pCopy->mBatchLevelInfos[i]->HasScores() &&
            static_cast<int>(i) < pCopy->mBatchLevelDatasets.Size())
            scoreDatasets.push_back(pCopy->mBatchLevelDatasets[static_cast<int>(i) + 1]);
    for (const unsigned int uDataset : scoreDatasets) {
        const auto pDataset = GetDataSetInfo(static_cast<int>(uDataset));
        if (!pDataset || (pDataset->GetDataType() & NCDataContainerBase::eBatchLevel) == 0)
            continue;
        DeleteDataSet(static_cast<int>(uDataset), true, true);
        pCopy->DeleteBatchLevel(uDataset);
    }
    // A hierarchical base model rebuilds its exported dataset, which saves a
    // fresh descriptor. When the rebuild is refused or declined the export
    // stays as it was, but the descriptor still follows the new components.
    if (const auto pProjection = std::dynamic_pointer_cast<const ProjectionModel>(pModel);
        pProjection && pProjection->GetHierarchicalParts() != 0) {
        HierarchicalRefusal eRefusal = HierarchicalRefusal::None;
        SetHierarchicalBaseModel(iModel, pProjection->GetHierarchicalParts(), ModelChangeInfo::Components, &eRefusal);
        if (eRefusal == HierarchicalRefusal::None)
            return;
        pCopy = GetModelInfoCopy(iModel);
        if (!pCopy)
            throw NCError(ExceptionMessage("Error while reading project data. The project file seems to be corrupt."));
    }
    pCopy->UpdateModelInfo(pModel);
    SaveModelInfo(pCopy.get(), ModelChangeInfo::Components);
}

int NCProject::GetHierarchicalParts(int iModel) const
{
    // Only a fitted model exports; others are not loaded for the answer.
    if (!GetModelInfo(iModel) || !IsModelFitted(iModel))
        return 0;
    const auto pModel = GetProjectionModel(iModel);
    return pModel ? pModel->GetHierarchicalParts() : 0;
}

namespace
{
// The question before the models that use a base model's exported data are
// deleted: who depends on it and what happens to them.
std::string DependantsText(int iModel, const std::set<int>& dependants)
{
    const int n = static_cast<int>(dependants.size());
    std::string strList;
    for (const int iDependant : dependants)
        strList += (strList.empty() ? "" : ", ") + std::to_string(iDependant);
    const ExceptionMessage who(
        ExceptionMessage("Model {2} directly or indirectly depends on hierarchical data exported by model {1}.\n",
                         "The following models directly or indirectly depends on hierarchical data exported by model "
                         "{1}.\n{2}\n",
                         n) %
        iModel % strList);
    const ExceptionMessage what(
        ExceptionMessage("It will be deleted if you change the hierarchical data exported by model {1}.",
                         "These models will be deleted if you change the hierarchical data exported by model {1}.", n) %
        iModel);
    const std::locale loc;
    return who.ToString(loc) + what.ToString(loc);
}
} // namespace

std::shared_ptr<NCDataSet> NCProject::SetHierarchicalBaseModel(int iModel, int iParts, int iChanged,
                                                               HierarchicalRefusal* pRefusal)
{
    HierarchicalRefusal eIgnored = HierarchicalRefusal::None;
    HierarchicalRefusal& rRefusal = pRefusal ? *pRefusal : eIgnored;
    rRefusal = HierarchicalRefusal::NoModel;
    if (!GetModelInfo(iModel))
        return nullptr;
    // The model and its data first: nothing is deleted for a model that
    // cannot be loaded or whose data cannot be read.
    const auto pModel = GetProjectionModel(iModel);
    if (!pModel)
        return nullptr;
    const auto pContainer = std::dynamic_pointer_cast<const CompoundDataset>(GetModelDataContainer(iModel));
    if ((iParts & 0xFF) != 0 && !pContainer)
        throw NCError(ExceptionMessage("The data of model {1} could not be read.") % iModel);

    std::set<int> dependants;
    ModelUtilities::GetModelDependencies(*this, iModel, dependants, false);
    dependants.erase(iModel);
    if (!dependants.empty()) {
        bool bAsked = false;
        if (!CheckDeleteModel(std::vector<int>(dependants.begin(), dependants.end()), bAsked)) {
            rRefusal = HierarchicalRefusal::DependantsKept;
            return nullptr;
        }
        if (UserComm::GetUserComm()->AskUserYesNo(
                ExceptionMessage("Do you want to continue?"),
                ExceptionMessage("{1}") % DependantsText(iModel, dependants),
                ExceptionMessage("Dialog caption", "Change Hierarchical Base Model Type"), 1) != 1) {
            rRefusal = HierarchicalRefusal::Declined;
            return nullptr;
        }
        for (const int iDependant : dependants) {
            NCSignals::RaiseModelDestroying(*this, iDependant);
            UnconditionallyDeleteModel(iDependant, true, true);
            NCSignals::RaiseModelDeleted(*this, iDependant);
        }
    }
    rRefusal = HierarchicalRefusal::None;

    // The model reads its data and stores the setting; the source is only
    // read.
    std::unique_ptr<DatasetComponents> pContents(
        pModel->SetHierarchicalBaseModel(std::const_pointer_cast<CompoundDataset>(pContainer), iParts));
    if (const int iOld = GetDatasetNum(NCDataContainerBase::eHierarchical, static_cast<unsigned int>(iModel)); iOld > 0)
        DeleteDataSet(iOld, false, false);

    std::shared_ptr<NCDataSet> pDataSet;
    if (pContents && pContents->mpDataMatrix && pContents->mpDataMatrix->SizeRows() > 0) {
        pDataSet = CreateDataset(pContents.get(), false, -1);
        if (!pDataSet)
            throw NCError(ExceptionMessage("The dataset {1} could not be created.") % pContents->mstrName);
        const int iType = pContainer ? pContainer->GetDataType() : 0;
        const bool bBatchLevel =
            (iType & (NCDataContainerBase::eBatchLevel | NCDataContainerBase::eBatchCondition)) != 0;
        pDataSet->SetSource(bBatchLevel ? NCDataContainerBase::eBatchLevel | NCDataContainerBase::eHierarchical
                                        : NCDataContainerBase::eHierarchical,
                            static_cast<unsigned int>(iModel));
        if (pContainer && pContainer->GetBatchInfoVector()) {
            pDataSet->SetBatchInfoVector(pContainer->GetBatchInfoVector().get());
            pDataSet->SetPhaseInfoVector(pContainer->GetPhaseInfoVector().get());
            pDataSet->UpdateBatchInfoVec();
        }
        SaveDataSet(pDataSet);
    }

    auto pCopy = GetModelInfoCopy(iModel);
    if (!pCopy)
        throw NCError(ExceptionMessage("Could not read the model description for model {1}.") % iModel);
    pCopy->UpdateModelInfo(pModel);
    SaveModelInfo(pCopy.get(), (iChanged & ModelChangeInfo::Silent) ? ModelChangeInfo::HierarchicalBase
                                                                    : iChanged | ModelChangeInfo::HierarchicalBase);
    if (!WriteObject(pModel->GetUstream(), GetStreamName(kModelStream, static_cast<unsigned int>(iModel))))
        throw NCError(ExceptionMessage("Could not save the model."));
    return pDataSet;
}

void NCProject::SaveModel(const std::shared_ptr<ProjectionModel>& pModel, int iChanged)
{
    if (!pModel)
        throw NCInternalError("NCProject::SaveModel");
    const int iModel = pModel->GetModelNumber();
    auto pCopy = GetModelInfoCopy(iModel);
    if (!pCopy)
        throw NCError(ExceptionMessage("Could not read the model description for model {1}.") % iModel);
    pCopy->UpdateModelInfo(pModel);
    SaveModelInfo(pCopy.get(), iChanged);
    if (!WriteObject(pModel->GetUstream(), GetStreamName(kModelStream, static_cast<unsigned int>(iModel))))
        throw NCError(ExceptionMessage("Could not save the model."));
}

bool NCProject::CanSetModelType(int iModel, unsigned int uType, int iClass) const
{
    auto pInfo = GetModelInfo(iModel);
    if (pInfo && iModel == miActiveModel && mbActiveModelFlag)
        pInfo = GetMotherModelInfo(pInfo.get());
    if (!pInfo)
        return false;
    const int Y = pInfo->miNumYVariables;
    const int C = pInfo->mClassNumbers.Size();
    const bool bIsClass = pInfo->mClassNumbers.Find(iClass) > 0;
    switch (uType) {
    case 257:
        return true;
    case 513:
    case 769:
    case 2:
    case 4:
    case 8:
    case 16:
        return Y > 0;
    case 32:
        return pInfo->HasClassSpecificVariables(*this) && C > 1;
    case 1025:
        return (iClass < 0 && C > 1) || bIsClass;
    case 1026:
    case 1028:
    case 1032:
    case 1040:
        if (Y <= 0 && pInfo->meModelType != 513)
            return false;
        return (iClass < 0 && C > 0) || bIsClass;
    case 1282:
    case 1288:
    case 1296:
        return C > 0;
    default:
        return false;
    }
}
