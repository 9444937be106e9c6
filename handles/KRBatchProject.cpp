// The batch project handle: its batch models and the model handles of
// batch evolution and batch-level models.
#include <algorithm>

#include "CInterface/KRErrorCodes.h"
#include "handles/KRBatchModelClass.h"
#include "handles/KRFrame.h"
#include "handles/KRProject.h"
#include "nc/model/ModelBase.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/ModelUtilities.h"
#include "utl/Exception.h"

// Collects the numbers of the batch models once, in the order in which their first member appears
// in the project; GetBMModelNumberFromIndex depends on that order. With a null project the list
// stays empty.
KRBatchProject::KRBatchProject(std::shared_ptr<KRXProject> pProject) : KRProject(std::move(pProject))
{
    const std::shared_ptr<KRXProject>& p = GetSharedProject();
    if (!p)
        return;
    for (int i = 1; i <= p->GetNumModels(); ++i) {
        const int iModel = p->GetModelNumber(i);
        if (iModel <= 0)
            continue;
        const auto pInfo = p->GetModelInfo(iModel);
        if (!pInfo || !pInfo->mbIsBatchModel)
            continue;
        // A batch model without a mother stands for itself. Models 2 and 3 with mother 1 add a
        // single entry, 1, thanks to the search below.
        const auto pMother = p->GetMotherModelInfo(pInfo.get());
        const int iMother = pMother ? pMother->miModelNumber : iModel;
        if (iMother != 0 && std::find(mvecBatchModelNumbers.begin(), mvecBatchModelNumbers.end(), iMother) ==
                                mvecBatchModelNumbers.end())
            mvecBatchModelNumbers.push_back(iMother);
    }
}

KRBatchProject::~KRBatchProject()
{
    // The batch model handles were made with a pointer to this project, so they are destroyed
    // while it is still whole, before the base class part ends.
    mBatchModels.clear();
}

int KRBatchProject::GetBMModelNumberFromIndex(int iIndex) const noexcept
{
    // The index is 1-based: for the list {4, 9}, index 2 gives 9, and indexes 0 and 3 give 0.
    if (iIndex < 1 || iIndex > GetNumBM())
        return 0;
    return mvecBatchModelNumbers[static_cast<std::size_t>(iIndex - 1)];
}

int KRBatchProject::GetBMModelNumberFromBLModel(int iModel) const
{
    const KRXProject& project = GetProject();
    // Asks each batch model for its batch-level models and returns the first that lists iModel; 0
    // means that none does.
    for (const int iBM : mvecBatchModelNumbers) {
        const auto blms = ModelUtilities::GetBatchLevelModels(project, iBM);
        if (std::find(blms.begin(), blms.end(), iModel) != blms.end())
            return iBM;
    }
    return 0;
}

int KRBatchProject::GetBM(int iNumber, KRBatchModel** ppModel)
{
    return KRFrame::Run("GetBM()", [&]() -> int {
        if (!ppModel)
            return KR_E_INVALID_PARAMETER;
        // One handle per number: repeated calls return the same pointer, which the project owns.
        if (const auto it = mBatchModels.find(iNumber); it != mBatchModels.end()) {
            *ppModel = it->second.get();
            return KR_OK;
        }
        auto pNew = std::make_unique<KRBatchModel>(iNumber, this);
        *ppModel = pNew.get();
        // Moving the unique_ptr does not move the handle, so the pointer already given to the
        // caller stays valid.
        mBatchModels[iNumber] = std::move(pNew);
        return KR_OK;
    });
}

// Shared path of both GetModel overloads: check the kind, look for a cached handle, fetch the core
// model, then let make build the handle. *ppModel is written only on success.
template <class Handle, class IsKind, class Make>
int KRBatchProject::GetModelOfKind(int iModel, int eNotKind, Handle** ppModel, const IsKind& isKind, const Make& make)
{
    return KRFrame::Run("GetModel()", [&]() -> int {
        if (!ppModel)
            return KR_E_INVALID_PARAMETER;
        KRXProject& project = GetProject();
        // A number without a descriptor is of no kind: the model lookup
        // below answers for it (14 without a core model).
        const auto pInfo = project.GetModelInfo(iModel);
        if (pInfo && !isKind(*pInfo, project))
            return eNotKind;
        auto& handles = ModelHandles();
        if (const auto it = handles.find(iModel); it != handles.end()) {
            // Handles of all kinds share one map keyed by model number, so a cached handle may be
            // of another class; the cast turns that into the "not this kind" code.
            auto* pCached = dynamic_cast<Handle*>(it->second.get());
            if (!pCached)
                return eNotKind;
            *ppModel = pCached;
            return KR_OK;
        }
        std::shared_ptr<ModelBase> pModel = project.GetModel(iModel);
        if (!pModel)
            return KR_E_MODEL_NOT_FOUND;
        std::unique_ptr<Handle> pNew;
        // Nothing is stored when make fails, so a later call tries again. The new handle goes into
        // the map only after make returns, as make may itself add phase handles to the same map.
        if (const int iCode = make(std::move(pModel), pNew); iCode != KR_OK)
            return iCode;
        *ppModel = pNew.get();
        handles[iModel] = std::move(pNew);
        return KR_OK;
    });
}

// The phase list is used only when the handle is first made; a later call for the same model
// returns the cached handle, whatever list it passes.
int KRBatchProject::GetModel(int iModel, const std::vector<int>& bems, KRBLModel** ppModel)
{
    const auto isKind = [](const ModelInfo& info, KRXProject& project) {
        return !info.mbIsBatchModel && info.IsBatchLevelModel(project);
    };
    return GetModelOfKind(iModel, KR_E_NOT_BATCH_LEVEL_MODEL, ppModel, isKind,
                          [&](std::shared_ptr<ModelBase> pModel, std::unique_ptr<KRBLModel>& pNew) {
                              // Every phase handle first: a batch-level handle never holds a hole.
                              std::vector<KRBEModel*> phases;
                              phases.reserve(bems.size());
                              // The pointer type selects the batch evolution overload, which
                              // reuses cached phase handles. The first failing phase ends the call
                              // with its own code, and phase handles made before it stay cached.
                              for (const int iBEM : bems) {
                                  KRBEModel* pBEM = nullptr;
                                  if (const int iCode = GetModel(iBEM, &pBEM); iCode != KR_OK)
                                      return iCode;
                                  phases.push_back(pBEM);
                              }
                              pNew = std::make_unique<KRBLModel>(std::move(pModel), this, std::move(phases));
                              return static_cast<int>(KR_OK);
                          });
}

int KRBatchProject::GetModel(int iModel, KRBEModel** ppModel)
{
    const auto isKind = [](const ModelInfo& info, KRXProject&) { return info.mbIsBatchModel; };
    return GetModelOfKind(iModel, KR_E_NOT_BATCH_EVOLUTION_MODEL, ppModel, isKind,
                          [&](std::shared_ptr<ModelBase> pModel, std::unique_ptr<KRBEModel>& pNew) {
                              pNew = std::make_unique<KRBEModel>(std::move(pModel), this);
                              return static_cast<int>(KR_OK);
                          });
}
