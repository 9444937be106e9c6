// The workset functions of the C interface: workset handles and the X and Y
// terms of a workset.
#include "KRMWorkset.h"

#include <algorithm>
#include <set>
#include <stdexcept>
#include <utility>

#include "handles/KRCallerText.h"
#include "handles/KRFrame.h"
#include "handles/KRInternalTypedefs.h"
#include "handles/KRModelClass.h"
#include "handles/KRProject.h"
#include "handles/KRWorksetClass.h"
#include "nc/dataset/CompoundDataset.h"
#include "nc/dataset/FullCompoundDataset.h"
#include "nc/dataset/Variables.h"
#include "nc/model/ModelBase.h"
#include "nc/util/NCError.h"
#include "nc/workset/ColumnTerm.h"
#include "nc/workset/ModelTerm.h"
#include "nc/workset/WSSpec.h"

namespace
{
using KRFrame::Check;
using KRFrame::Require;

KRWorksetClass* CheckWorkset(KR_Workset hWorkset)
{
    return Check<KRWorksetClass>(hWorkset, KR_E_INVALID_HANDLE);
}

void RequireOut(const void* p)
{
    Require(p != nullptr, KR_E_INVALID_PARAMETER);
}

// Stores a complete new workset in the caller's slot; a live workset
// found there goes first.
void StoreWorkset(std::unique_ptr<KRWorksetClass> pNew, KR_Workset* pSlot)
{
    auto* pPrevious = KRHandleBase::Find<KRWorksetClass>(*pSlot);
    KRWorksetClass* pOld = pPrevious;
    KRWorksetClass::ToHandle(pNew.get(), &pOld);
    *pSlot = ToOpaque<KR_Workset>(pNew.release());
}

// The dataset numbers of the workset's data, in their order.
std::vector<int> ContainerDatasets(const WorksetSpec& workset)
{
    return workset.GetDataContainer()->GetCompoundDataset()->GetDatasets();
}

// An optional vector of a term description: present when the pointer and
// the handle are not null and the vector has entries. A handle that is not
// a live vector of the type is refused rather than read.
template <class Vector, class Handle>
const Vector* Optional(Handle* pSlot)
{
    if (!pSlot || !*pSlot)
        return nullptr;
    const Vector* p = Check<Vector>(*pSlot, KR_E_INVALID_HANDLE);
    return p->mValues.empty() ? nullptr : p;
}

// The identifier of the dataset variable at a 1-based index of a lag-variable
// vector entry; UNIQUEID_UNKNOWN for none (an entry below 1).
unsigned LagVariable(const KRIntVector* pVector, std::size_t k, const NCDataContainerBase& dataset)
{
    if (!pVector)
        return UNIQUEID_UNKNOWN;
    const int iIndex = pVector->mValues[k];
    if (iIndex < 1)
        return UNIQUEID_UNKNOWN;
    if (iIndex > dataset.SizeVariables())
        throw NCError(ExceptionMessage("Illegal lag variable index."));
    return dataset.GetVarID(iIndex);
}

// The term a caller's description stands for, owned by the caller.
std::unique_ptr<ModelTerm> GetModelTerm(const KRWorksetClass& workset, int iDataset, KR_IntVector hVariables,
                                        KR_FloatVector* pLags, KR_IntVector* pTimeDistance, KR_IntVector* pSpeed)
{
    const auto* pIndexes = KRHandleBase::Find<KRIntVector>(hVariables);
    if (!pIndexes)
        throw KRErrorException(KR_E_INVALID_HANDLE, ExceptionMessage("Indices vector has an invalid handle"));
    const std::size_t n = pIndexes->mValues.size();
    if (n > 3)
        throw NCError(ExceptionMessage("Interaction terms can only be the product of a maximum of three variables."));
    if (n < 1)
        throw NCError(ExceptionMessage("The number of variables in a modelterm must be 1, 2 or 3."));
    const auto* pLagValues = Optional<KRFloatVector>(pLags);
    const auto* pTimes = Optional<KRIntVector>(pTimeDistance);
    const auto* pSpeeds = Optional<KRIntVector>(pSpeed);
    if (pLagValues && pLagValues->mValues.size() != n)
        throw NCError(ExceptionMessage("The number of lags must be the same as number of variables"));
    if ((pTimes && pTimes->mValues.size() != n) || (pSpeeds && pSpeeds->mValues.size() != n))
        throw NCError(ExceptionMessage("The number of lag vars must be the same as number of variables"));

    const std::vector<int> datasets = ContainerDatasets(workset.GetWorkset());
    Require(std::find(datasets.begin(), datasets.end(), iDataset) != datasets.end(), KR_E_INVALID_DATASET_NUMBER);
    const KRXProject& project = *workset.GetCoreProject();
    const auto pDataset = project.GetDataSetInfo(iDataset);
    Require(pDataset != nullptr, KR_E_INVALID_DATASET_NUMBER);

    TermLagInfoVector lags;
    if (pLagValues) {
        bool bAnyLag = false;
        for (std::size_t k = 0; k < n; ++k) {
            const unsigned uTime = LagVariable(pTimes, k, *pDataset);
            const unsigned uSpeed = LagVariable(pSpeeds, k, *pDataset);
            lags.emplace_back(uTime, uSpeed, static_cast<double>(pLagValues->mValues[k]));
            bAnyLag = bAnyLag || pLagValues->mValues[k] != 0.0f;
        }
        if (!bAnyLag)
            lags.clear();
    }
    NCUIntVector ids(static_cast<int>(n));
    for (std::size_t k = 0; k < n; ++k) {
        const int iIndex = pIndexes->mValues[k];
        if (iIndex < 1 || iIndex > pDataset->SizeVariables())
            throw NCError(ExceptionMessage("Illegal variable index."));
        ids(static_cast<int>(k + 1)) = pDataset->GetVarID(iIndex);
    }
    return std::make_unique<ModelTerm>(&ids, lags, &project.GetVariables());
}

// The 1-based position of the identifier in the list; -1 when absent (as
// for UNIQUEID_UNKNOWN).
int PositionOf(const NCUIntVector& ids, unsigned uID)
{
    for (int i = 1; i <= ids.Size(); ++i)
        if (ids[i] == uID)
            return i;
    return -1;
}
} // namespace

// ---- workset handles ----

extern "C" KR_ErrorCode KR_GetNewWorkset(KR_Project hProject, KR_IntVector hDatasets, KR_Workset* pWorkset)
{
    return KRFrame::Call(KR_FN(KR_GetNewWorkset), [&] {
        KRProject* pProject = Check<KRProject>(hProject, KR_E_INVALID_HANDLE);
        const KRIntVector* pNumbers = Check<KRIntVector>(hDatasets, KR_E_INVALID_HANDLE);
        RequireOut(pWorkset);
        // Numbers the project has no dataset of are left out.
        const KRXProject& project = pProject->GetProject();
        std::vector<int> datasets;
        for (const int iNumber : pNumbers->mValues)
            if (project.GetDataSetInfo(iNumber))
                datasets.push_back(iNumber);
        StoreWorkset(std::make_unique<KRWorksetClass>(pProject, datasets), pWorkset);
    });
}

extern "C" KR_ErrorCode KR_GetWorksetCopy(KR_Model hModel, KR_Workset* pWorkset)
{
    return KRFrame::Call(KR_FN(KR_GetWorksetCopy), [&] {
        const KRModel* pModel = Check<KRModel>(hModel, KR_E_INVALID_MODEL_HANDLE);
        RequireOut(pWorkset);
        auto pNew = std::make_unique<KRWorksetClass>(&pModel->GetProjectHandle(), *pModel->GetModel());
        pNew->GetWorkset().RemoveModelSpecificDatasets();
        StoreWorkset(std::move(pNew), pWorkset);
    });
}

extern "C" KR_ErrorCode KR_CreateDefaultWorkset(KR_Workset hWorkset)
{
    return KRFrame::Call(KR_FN_BARE(KR_CreateDefaultWorkset), [&] {
        const std::shared_ptr<WorksetSpec> pWorkset = CheckWorkset(hWorkset)->GetSharedWorkset();
        pWorkset->MakeDefaultWorkset(true);
    });
}

extern "C" KR_ErrorCode KR_AddDataset(KR_Workset hWorkset, int iDataset)
{
    return KRFrame::Call(KR_FN(KR_AddDataset), [&] {
        const KRWorksetClass* p = CheckWorkset(hWorkset);
        const std::shared_ptr<WorksetSpec> pWorkset = p->GetSharedWorkset();
        const auto pOld = pWorkset->GetDataContainer();
        std::vector<int> datasets = ContainerDatasets(*pWorkset);
        const bool bPresent = std::find(datasets.begin(), datasets.end(), iDataset) != datasets.end();
        Require(!bPresent && p->GetCoreProject()->GetDataSetInfo(iDataset) != nullptr, KR_E_INVALID_INDEX);
        datasets.push_back(iDataset);
        auto pContainer = std::make_shared<const FullCompoundDataset>(p->GetCoreProject(), datasets,
                                                                      pOld->GetPhaseIterations());
        pWorkset->UpdateDataConteinerWithoutReset(std::move(pContainer));
    });
}

extern "C" KR_ErrorCode KR_SetWorksetDescription(KR_Workset hWorkset, const char* szText)
{
    return KRFrame::Call(KR_FN_BARE(KR_SetWorksetDescription), [&] {
        KRWorksetClass* p = CheckWorkset(hWorkset);
        // A null text is no text: refused as the string construction would be.
        if (!szText)
            throw std::logic_error("A null text cannot become the description.");
        p->SetDescription(szText);
    });
}

extern "C" KR_ErrorCode KR_GetWorksetDescription(KR_Workset hWorkset, char* szBuffer, int iLength)
{
    return KRFrame::Call(KR_FN_BARE(KR_GetWorksetDescription), [&] {
        KRCallerText::Copy(CheckWorkset(hWorkset)->GetDescription(), szBuffer, iLength);
    });
}

extern "C" KR_ErrorCode KR_ReleaseWorkset(KR_Workset hWorkset)
{
    return KRFrame::Call(KR_FN(KR_ReleaseWorkset), [&] { KRHandleBase::DeleteHandle(CheckWorkset(hWorkset)); });
}

// ---- terms ----

extern "C" KR_ErrorCode KR_AddVariable(KR_Workset hWorkset, int iDataset, KR_IntVector hVariables,
                                       KR_FloatVector* pLags, KR_IntVector* pTimeDistanceVariables,
                                       KR_IntVector* pSpeedVariables, int iBlock, int* piIndex)
{
    return KRFrame::Call(KR_FN_BARE(KR_AddVariable), [&] {
        const KRWorksetClass* p = CheckWorkset(hWorkset);
        RequireOut(piIndex);
        std::unique_ptr<ModelTerm> pTerm =
            GetModelTerm(*p, iDataset, hVariables, pLags, pTimeDistanceVariables, pSpeedVariables);
        const std::shared_ptr<WorksetSpec> pWorkset = p->GetSharedWorkset();
        const BlockE::Block eBlock = iBlock == 0 ? BlockE::X : BlockE::Y;
        const int iIndex = pWorkset->AddTerm(pTerm.release(), eBlock);
        *piIndex = eBlock == BlockE::X ? iIndex : iIndex - pWorkset->SizeX(-1);
    });
}

extern "C" KR_ErrorCode KR_GetVariableWorksetIndex(KR_Workset hWorkset, int iDataset, KR_IntVector hVariables,
                                                   KR_FloatVector* pLags, KR_IntVector* pTimeDistanceVariables,
                                                   KR_IntVector* pSpeedVariables, int iBlock, int* piIndex)
{
    return KRFrame::Call(KR_FN_BARE(KR_GetVariableWorksetIndex), [&] {
        const KRWorksetClass* p = CheckWorkset(hWorkset);
        RequireOut(piIndex);
        const std::unique_ptr<ModelTerm> pProbe =
            GetModelTerm(*p, iDataset, hVariables, pLags, pTimeDistanceVariables, pSpeedVariables);
        const WorksetSpec& workset = p->GetWorkset();
        const int w = workset.GetIndex(pProbe.get());
        const int nX = workset.SizeX(-1);
        if (iBlock == 1)
            *piIndex = w > nX ? w - nX : -1;
        else
            *piIndex = w;
    });
}

extern "C" KR_ErrorCode KR_GetVariable(KR_Workset hWorkset, int iBlock, int iIndex, int* piDataset,
                                       KR_IntVector* pVariables, KR_FloatVector* pLags,
                                       KR_IntVector* pTimeDistanceVariables, KR_IntVector* pSpeedVariables)
{
    return KRFrame::Call(KR_FN_BARE(KR_GetVariable), [&] {
        const KRWorksetClass* p = CheckWorkset(hWorkset);
        for (const void* pOut : {static_cast<const void*>(piDataset), static_cast<const void*>(pVariables),
                                 static_cast<const void*>(pLags), static_cast<const void*>(pTimeDistanceVariables),
                                 static_cast<const void*>(pSpeedVariables)})
            RequireOut(pOut);
        const std::shared_ptr<WorksetSpec> pWorkset = p->GetSharedWorkset();
        const int nX = pWorkset->SizeX(-1);
        int ix = iIndex;
        if (iBlock == 0)
            Require(iIndex >= 1 && iIndex <= nX, KR_E_INVALID_INDEX);
        else {
            Require(iIndex >= 1 && (iBlock != 1 || iIndex <= pWorkset->SizeY(-1)), KR_E_INVALID_INDEX);
            ix = nX + iIndex;
        }
        const ModelTerm* pTerm = pWorkset->GetModelTerm(ix);
        if (!pTerm)
            throw KRErrorException(KR_E_INVALID_INDEX, ExceptionMessage("Could not get a valid model term"));

        // The smallest dataset that holds every variable of the term.
        const NCUIntVector& ids = pTerm->GetMotherVariables();
        const auto& varToDatasets = pWorkset->GetDataContainer()->GetVarToDSMap();
        std::set<int> candidates;
        for (int k = 1; k <= ids.Size(); ++k) {
            const auto it = varToDatasets.find(ids[k]);
            if (it == varToDatasets.end())
                throw NCError(ExceptionMessage("Inconsistency in workset"));
            if (k == 1) {
                candidates = it->second;
                continue;
            }
            std::set<int> both;
            std::set_intersection(candidates.begin(), candidates.end(), it->second.begin(), it->second.end(),
                                  std::inserter(both, both.end()));
            candidates = std::move(both);
        }
        if (candidates.empty())
            throw KRErrorException(KR_E_INVALID_INDEX, ExceptionMessage("Could not get a valid variable"));
        const int iDataset = *candidates.begin();
        const auto pDataset = p->GetCoreProject()->GetDataSetInfo(iDataset);
        if (!pDataset)
            throw NCError(ExceptionMessage("Inconsistency in workset"));
        const NCUIntVector datasetIDs = pDataset->GetVarIDs();

        const auto n = static_cast<int>(ids.Size());
        auto pIndexes = std::make_unique<KRIntVector>(n);
        auto pLagValues = std::make_unique<KRFloatVector>(n);
        auto pTimes = std::make_unique<KRIntVector>(n);
        auto pSpeeds = std::make_unique<KRIntVector>(n);
        for (int k = 1; k <= n; ++k) {
            const auto i = static_cast<std::size_t>(k - 1);
            const TermLagInfo lag = pTerm->GetLag(k);
            pIndexes->mValues[i] = PositionOf(datasetIDs, ids[k]);
            pLagValues->mValues[i] = static_cast<float>(lag.mdLag);
            pTimes->mValues[i] = PositionOf(datasetIDs, lag.muiTimeDistanceVariable);
            pSpeeds->mValues[i] = PositionOf(datasetIDs, lag.muiSpeedVariable);
        }
        *piDataset = iDataset;
        KRIntVector::ToHandle(pIndexes.release(), pVariables);
        KRFloatVector::ToHandle(pLagValues.release(), pLags);
        KRIntVector::ToHandle(pTimes.release(), pTimeDistanceVariables);
        KRIntVector::ToHandle(pSpeeds.release(), pSpeedVariables);
    });
}

extern "C" KR_ErrorCode KR_GetVariableWorksetName(KR_Workset hWorkset, int iBlock, int iIndex, int iAlias,
                                                  char* szBuffer, int iLength)
{
    return KRFrame::Call(KR_FN_BARE(KR_GetVariableWorksetName), [&] {
        const KRWorksetClass* p = CheckWorkset(hWorkset);
        Require(szBuffer != nullptr && iLength >= 1, KR_E_INVALID_PARAMETER);
        const std::shared_ptr<WorksetSpec> pWorkset = p->GetSharedWorkset();
        const int ix = iBlock == 1 ? pWorkset->SizeX(-1) + iIndex : iIndex;
        const ModelTerm* pTerm = ix >= 1 && ix <= pWorkset->SizeTerms() ? pWorkset->GetModelTerm(ix) : nullptr;
        Require(pTerm != nullptr, KR_E_INVALID_INDEX);
        const std::string strName = pTerm->GetUserID(&std::as_const(*p->GetCoreProject()).GetVariables(),
                                                     pWorkset->GetDataContainer()->GetUsedVarAliases(), iAlias);
        KRCallerText::Copy(strName, szBuffer, iLength);
    });
}

extern "C" KR_ErrorCode KR_GetVariableSize(KR_Workset hWorkset, int iBlock, int* piSize)
{
    return KRFrame::Call(KR_FN_BARE(KR_GetVariableSize), [&] {
        const KRWorksetClass* p = CheckWorkset(hWorkset);
        RequireOut(piSize);
        *piSize = iBlock == 0 ? p->GetWorkset().SizeX(-1) : p->GetWorkset().SizeY(-1);
    });
}

extern "C" KR_ErrorCode KR_RemoveVariable(KR_Workset hWorkset, int iBlock, int iIndex)
{
    return KRFrame::Call(KR_FN_BARE(KR_RemoveVariable), [&] {
        const std::shared_ptr<WorksetSpec> pWorkset = CheckWorkset(hWorkset)->GetSharedWorkset();
        const int nX = pWorkset->SizeX(-1);
        const int nY = pWorkset->SizeY(-1);
        if (iIndex == -1) {
            // The last term first, so that the indexes still to go stay valid.
            const int iFirst = iBlock == 1 ? nX + 1 : 1;
            for (int ix = iBlock == 1 ? nX + nY : nX; ix >= iFirst; --ix)
                pWorkset->RemoveTerm(ix);
        } else if (iBlock == 1) {
            if (iIndex >= 1 && iIndex <= nY)
                pWorkset->RemoveTerm(nX + iIndex);
        } else if (iIndex >= 1 && iIndex <= nX + nY) {
            pWorkset->RemoveTerm(iIndex);
        }
    });
}
