// Edits of models through their project: storing a fitted model, refreshing
// its descriptor after its components changed, and its type.
#include "nc/model/ModelInfo.h"
#include "nc/model/NCModelSignals.h"
#include "nc/model/ProjectionModel.h"
#include "nc/project/Project.h"
#include "nc/util/NCError.h"
#include "nc/util/NotSupportedYet.h"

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
    // Batch-level datasets made from the model's scores would go here; no
    // descriptor can hold their creation records yet.
    if (!pCopy->mBatchLevelInfos.empty())
        ThrowNotSupportedYet("Batch-level datasets of models");
    // A hierarchical base model rebuilds its exported dataset, which needs
    // the creation of datasets from model results.
    if (const auto pProjection = std::dynamic_pointer_cast<const ProjectionModel>(pModel);
        pProjection && pProjection->GetHierarchicalParts() != 0)
        ThrowNotSupportedYet("Hierarchical base models");
    pCopy->UpdateModelInfo(pModel);
    SaveModelInfo(pCopy.get(), ModelChangeInfo::Components);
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
