// Batch-level models without some batches: reduced copies of the batch
// evolution models, their batch-level datasets and a new workset.
#include "nc/ncimport/UpdateBatchLevel.h"

#include <algorithm>
#include <set>

#include "nc/batchlevel/CreateBatchLevel.h"
#include "nc/dataset/DataSetInfo.h"
#include "nc/dataset/DatasetText.h"
#include "nc/dataset/FullCompoundDataset.h"
#include "nc/dataset/Observations.h"
#include "nc/dataset/dataset.h"
#include "nc/model/BatchModel.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/ModelUtilities.h"
#include "nc/project/Project.h"
#include "nc/project/WorksetCreator.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/workset/PSData.h"
#include "nc/workset/PSPipe.h"
#include "nc/workset/WSSpec.h"
#include "nc/workset/WSSpecDiff.h"
#include "utl/DvStdString.h"
#include "utl/Locales.h"

using NCMissing::kMisInt;

namespace
{
bool IsBatchModelType(unsigned int uType)
{
    // Ignores the low byte, so 0x400 to 0x4FF pass, while 0x500 or 0x10400 fail because a higher
    // bit differs.
    return (uType & ~0xFFu) == 0x400u;
}

// Excludes the named batches (case ignored) from the workset.
void ExcludeNamed(WorksetSpec& rWorkset, const std::list<std::string>& batches)
{
    // The names are fetched once, before the first exclusion, so the positions found below all
    // refer to the same list.
    const NCStringVector names = rWorkset.GetDataContainer()->GetBatchNames();
    for (const auto& name : batches) {
        const int iBatch = names.FindString(name.c_str(), false, 1);
        // A name that the workset's data does not have is passed over without an error.
        if (iBatch > 0)
            rWorkset.ExcludeBatch(iBatch, 0, -1, -1);
    }
}

// Saves the workset as model n with a pipe of its own; false when no pipe
// could be built or the save failed.
bool SaveWithPipe(NCProject& rProject, const std::shared_ptr<WorksetSpec>& pWorkset, int iClass, unsigned int uType,
                  bool bBatchModel)
{
    // GetPipe fills this through its address. It has to outlive the save, which gets only the raw
    // pointer.
    std::shared_ptr<PSData> pData;
    const auto pPipe = pWorkset->GetPipe(&pData, iClass, static_cast<int>(uType), true, true, false);
    if (!pPipe)
        return false;
    return rProject.SaveWorkSet(pWorkset, pPipe, pData.get(), 0, nullptr, "", uType, bBatchModel, 0);
}

bool SameNameNoCase(const std::string& a, const std::string& b)
{
    return DvStdString::CompareNoCase(a, b) == 0;
}

// The positions of the container's rows whose batch is none of the named
// ones (case ignored).
NCIntegralVector<int, kMisInt> KeptRows(const NCDataContainerBase& rContainer, const NCProject& rProject,
                                        const std::list<std::string>& batches)
{
    // A batch series below 1 means that no row has a batch name to compare.
    const int iSeries = rProject.GetObservations().GetRawBatchID();
    const ObservationInfoVector& rows = rContainer.GetObservationInfoVector();
    NCIntegralVector<int, kMisInt> kept;
    for (int k = 1; k <= rows.Size(); ++k) {
        // A null row, or a project without a batch series, gets the empty name and so is kept
        // unless the list itself holds an empty name.
        const std::string batch = rows[k] && iSeries >= 1 ? rows[k]->GetUserID(iSeries) : std::string();
        const bool bLeftOut =
            std::any_of(batches.begin(), batches.end(), [&](const std::string& b) { return SameNameNoCase(b, batch); });
        // Positions count from 1 and are appended in ascending order. Rows of batches A, B, b and
        // C with "b" excluded give 1 and 4.
        if (!bLeftOut)
            kept.InsertValues(kept.Size() + 1, 1, k);
    }
    return kept;
}

// Shared by the check made before any model is created and the one on the finished container.
void ThrowTooFewObservations()
{
    throw NCError(ExceptionMessage("Too few observations are left when the batches are excluded."));
}
} // namespace

// Makes reduced models and returns their numbers. A batch model with a class mother has its whole
// group copied under a new mother; any other model gives a single new one. A missing model or a
// failed save throws.
std::list<int> ExcludeBatches(int iModel, const std::list<std::string>& batches,
                              const std::shared_ptr<NCProject>& pProject)
{
    NCProject& rProject = *pProject;
    std::list<int> result;
    const auto pInfo = rProject.GetModelInfo(iModel);
    if (!pInfo)
        throw NCError(ExceptionMessage("Model {1} does not exist.") % std::to_string(iModel));
    // A model with a class mother starts from the mother's workset, even where only a single model
    // is made from it further down.
    const bool bGroup = IsBatchModelType(pInfo->meModelType) && pInfo->HasClassMother();
    const auto pBase = bGroup ? rProject.GetMotherWSSpec(*pInfo) : rProject.GetWSSpec(iModel);
    if (!pBase)
        throw NCError(ExceptionMessage("Unable to create models."));
    auto pNew = WorksetSpec::Create(*pBase);
    ExcludeNamed(*pNew, batches);

    if (bGroup && pInfo->mbIsBatchModel) {
        // The new mother needs its own ID and number and must be stored first, because
        // CopyModelGroup is told source and target by their unique IDs.
        pNew->NewUniqueID();
        pNew->SetMotherWorkset(true);
        pNew->SetModelNumber(rProject.GetNextFreeMotherModelNumber());
        if (!rProject.SaveWorkSet(pNew, nullptr, nullptr, 0, nullptr, nullptr, 0, true, 0))
            throw NCError(ExceptionMessage("Unable to create models."));
        const WSSpecDiff diff(pBase, pNew);
        if (!rProject.CopyModelGroup(pBase->GetUniqueID(), pNew->GetUniqueID(), &result, &diff, 0, nullptr, nullptr))
            throw NCError(ExceptionMessage("Unable to create models."));
        // Walks a copy of the list, since the body removes entries from the result and would
        // otherwise invalidate its own iterator.
        for (const int n : std::list<int>(result)) {
            const auto pMember = rProject.GetModelInfo(n);
            const int iOld =
                pMember ? ModelUtilities::FindMatchingBatchModel(rProject, pMember->miClassNumber, iModel) : -1;
            // A copied member without model info, or whose class has no matching batch model for
            // iModel, is deleted and also dropped from the returned numbers.
            if (iOld < 1) {
                bool bAsked = true;
                rProject.DeleteModel(n, bAsked, true);
                result.remove(n);
                continue;
            }
            auto pCopy = WorksetSpec::Create(*rProject.GetWSSpec(n));
            const int nBefore = rProject.GetWSSpec(n)->SizeObservations();
            ExcludeNamed(*pCopy, batches);
            // The member is saved again only if excluding the batches took observations away; with
            // 40 before and 40 after, the copied model stays as it is.
            if (pCopy->SizeObservations() < nBefore &&
                !SaveWithPipe(rProject, pCopy, pMember->miClassNumber, pMember->meModelType, pMember->mbIsBatchModel))
                throw NCError(ExceptionMessage("Unable to create models."));
        }
        // Every member may have been deleted above, and front() on an empty list is undefined.
        if (!result.empty())
            rProject.SetActiveModel(result.front(), false);
        return result;
    }
    pNew->NewUniqueID();
    // The same number is set on the workset and reported to the caller, so it is fetched once.
    const int n = rProject.GetNextFreeModelNumber();
    pNew->SetModelNumber(n);
    // A model whose workset could not be stored is not reported as made.
    if (!SaveWithPipe(rProject, pNew, pInfo->miClassNumber, pInfo->meModelType, pInfo->mbIsBatchModel))
        throw NCError(ExceptionMessage("Unable to create models."));
    result.push_back(n);
    return result;
}

// Checks the model's data, makes the reduced models, rebuilds each batch-level dataset from them
// and finally creates a workset over the result. It gives false where there is nothing to work on,
// such as no batch-level dataset or no source model; failures on the way throw.
bool UpdateBatchLevel::Update(const std::list<std::string>& batches, const std::shared_ptr<NCProject>& pProject,
                              int iModel)
{
    NCProject& rProject = *pProject;
    // Gives null when the model's data is not a full compound dataset, which ends the update with
    // false.
    const auto pContainer = std::dynamic_pointer_cast<const FullCompoundDataset>(
        std::shared_ptr<const NCDataContainerBase>(rProject.GetFullModelDataContainer(iModel)));
    if (!pContainer || pContainer->GetDatasets().empty())
        return false;
    const std::vector<int> datasets = pContainer->GetDatasets();
    int iReference = -1;
    for (const int d : datasets)
        if (const auto pInfo = rProject.GetDataSetInfo(d);
            pInfo && pInfo->GetDataType() == NCDataContainerBase::eBatchLevel) {
            // The first batch-level dataset is enough to find the source models; the others are
            // handled in the loop further down.
            iReference = d;
            break;
        }
    if (iReference < 0)
        return false;
    const auto sources = ModelUtilities::GetBatchLevelSourceModels(rProject, static_cast<unsigned int>(iReference), -1);
    if (sources.Size() == 0)
        return false;
    // With batch conditions the new workset keeps the rows of the batches
    // left; two or fewer is an error, found here before anything is made (the
    // model's rows are those batches' rows of the new data too).
    const bool bHasConditions = std::any_of(datasets.begin(), datasets.end(), [&](int d) {
        const auto pInfo = rProject.GetDataSetInfo(d);
        // The batch condition type is tested as a bit, so combined types count as well, whereas
        // batch level is compared for equality.
        return pInfo && (pInfo->GetDataType() & NCDataContainerBase::eBatchCondition) != 0;
    });
    if (bHasConditions && KeptRows(*pContainer, rProject, batches).Size() <= 2)
        ThrowTooFewObservations();
    // The vector counts from 1, so this is the first source. When it belongs to a group, the call
    // also returns models of the other classes.
    const std::list<int> newModels = ExcludeBatches(sources[1], batches, pProject);

    std::vector<int> used;
    bool bConditions = false;
    for (const int d : datasets) {
        const auto pInfo = rProject.GetDataSetInfo(d);
        if (!pInfo)
            continue;
        if (pInfo->GetDataType() == NCDataContainerBase::eBatchLevel) {
            // Each batch-level dataset gets its own recipe, filled with the new models that feed
            // it.
            CreateBatchLevelComponents recipe;
            for (const int n : newModels) {
                auto pModel = std::dynamic_pointer_cast<NCBatchModel>(rProject.GetModel(n));
                const auto pNewInfo = rProject.GetModelInfo(n);
                if (!pModel || !pNewInfo)
                    continue;
                // A new model that has no batch-level infos yet is fitted before it goes into the
                // recipe.
                if (pNewInfo->mBatchLevelInfos.empty())
                    if (auto pBase = std::dynamic_pointer_cast<ModelBase>(pModel))
                        pBase->AutoFit(nullptr);
                int iSource = -1;
                // The new models have new numbers, so the class number is what ties each one to
                // its source; the first match wins.
                for (int k = 1; k <= sources.Size() && iSource < 0; ++k)
                    if (const auto pSourceInfo = rProject.GetModelInfo(sources[k]);
                        pSourceInfo && pSourceInfo->miClassNumber == pNewInfo->miClassNumber)
                        iSource = sources[k];
                if (iSource < 0)
                    throw NCError(ExceptionMessage("Missing model."));
                const auto pSourceInfo = rProject.GetModelInfo(iSource);
                // Find counts from 1 while the info vector counts from 0: a dataset found at
                // position 2 uses element 1. A source that does not feed this dataset, or has no
                // info for it, is skipped, unlike a missing source, which throws.
                const int p = pSourceInfo->mBatchLevelDatasets.Find(static_cast<unsigned int>(d));
                if (p < 1 || p > static_cast<int>(pSourceInfo->mBatchLevelInfos.size()) ||
                    !pSourceInfo->mBatchLevelInfos[static_cast<size_t>(p - 1)])
                    continue;
                // Both vectors grow together, so a model and its creation info share the same
                // index.
                recipe.mModelsVec.push_back(pModel);
                recipe.mCreateBatchLevelInfoVector.push_back(
                    *pSourceInfo->mBatchLevelInfos[static_cast<size_t>(p - 1)]);
            }
            // No new model feeds this dataset: it is not made again.
            if (recipe.mModelsVec.empty())
                continue;
            // The old name goes in for the placeholder: without a translation, "BL" becomes
            // "BL[reduced]".
            recipe.mstrName = DatasetText::Fill(dv3::pgettext("dataset name", "%1%[reduced]"), {pInfo->GetName()});
            CreateBatchLevel builder(rProject, recipe);
            // One recipe can yield several datasets, and all of them go into the new container.
            for (const auto& pDataset : builder.Execute(nullptr))
                used.push_back(pDataset->GetNumber());
        } else if ((pInfo->GetDataType() & NCDataContainerBase::eBatchCondition) != 0) {
            // Condition datasets are reused under their old number and still hold the rows of the
            // excluded batches, so the flag asks for the row selection below.
            used.push_back(d);
            bConditions = true;
        }
    }
    if (used.empty())
        return false;

    auto pNewContainer = std::make_shared<FullCompoundDataset>(rProject.GetSelf(), used, std::set<int>{-1});
    auto pWorkset = WorksetSpec::Create(pNewContainer, &rProject.GetProjectOptions());
    pWorkset->MakeDefaultWorkset(true);
    if (bConditions) {
        // Row positions belong to one container, so they are worked out again for the new one
        // instead of reusing those of the first check.
        const NCIntegralVector<int, kMisInt> kept = KeptRows(*pNewContainer, rProject, batches);
        if (kept.Size() <= 2)
            ThrowTooFewObservations();
        pWorkset->SetObservations(&kept);
    }
    const auto pInfo = rProject.GetModelInfo(iModel);
    // The new workset takes over the model type of the original model, or 0 if that has no info.
    WorksetCreator creator(pWorkset, nullptr, rProject, WorksetCreator::NewWorkset, 0, pInfo ? pInfo->meModelType : 0);
    creator.Execute(false, false, nullptr);
    return true;
}
