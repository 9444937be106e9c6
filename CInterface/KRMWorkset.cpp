// The workset functions of the C interface: workset handles and the X and Y
// terms of a workset.
#include "KRMWorkset.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <stdexcept>
#include <utility>

#include "handles/KRCallerText.h"
#include "handles/KRFrame.h"
#include "handles/KRInternalTypedefs.h"
#include "handles/KRModelClass.h"
#include "handles/KRProject.h"
#include "handles/KRWorksetClass.h"
#include "handles/KRWorksetServices.h"
#include "nc/dataset/CompoundDataset.h"
#include "nc/dataset/FullCompoundDataset.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/Variables.h"
#include "nc/mat/matutilities.h"
#include "nc/mat/transform.h"
#include "nc/model/ModelBase.h"
#include "nc/util/NCError.h"
#include "nc/workset/ColumnTerm.h"
#include "nc/workset/ModelTerm.h"
#include "nc/workset/ScaleStruct.h"
#include "nc/workset/VarAndPhaseToWeightAndCenterMap.h"
#include "nc/workset/WSSpec.h"
#include "nc/util/MissingValue.h"

using NCMissing::kMis;
using NCMissing::kMisDouble;

namespace
{
using KRFrame::Check;
using KRFrame::Require;
using KRFrame::RequireOut;

KRWorksetClass* CheckWorkset(KR_Workset hWorkset)
{
    return Check<KRWorksetClass>(hWorkset, KR_E_INVALID_HANDLE, "hWorkset");
}

// Stores a complete new workset in the caller's slot by the slot rule.
void StoreWorkset(std::unique_ptr<KRWorksetClass> pNew, KR_Workset* pSlot)
{
    KRSlot::Store(pNew.release(), pSlot);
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
    const Vector* p = Check<Vector>(*pSlot, KR_E_INVALID_HANDLE, "pSlot");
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

// The values as a new vector handle in the slot.
template <class Vector, class T, class Slot>
void HandOut(std::vector<T> values, Slot* pSlot)
{
    auto pNew = std::make_unique<Vector>(0);
    pNew->mValues = std::move(values);
    Vector::ToHandle(pNew.release(), pSlot);
}
} // namespace

// ---- workset handles ----

extern "C" KR_ErrorCode KR_GetNewWorkset(KR_Project hProject, KR_IntVector hDatasets, KR_Workset* pWorkset)
{
    return KRFrame::Call(KR_FN(KR_GetNewWorkset), [&] {
        KRProject* pProject = Check<KRProject>(hProject, KR_E_INVALID_HANDLE, "hProject");
        const KRIntVector* pNumbers = Check<KRIntVector>(hDatasets, KR_E_INVALID_HANDLE, "hDatasets");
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
        const KRModel* pModel = Check<KRModel>(hModel, KR_E_INVALID_MODEL_HANDLE, "hModel");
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
        auto pContainer =
            std::make_shared<const FullCompoundDataset>(p->GetCoreProject(), datasets, pOld->GetPhaseIterations());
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
    return KRFrame::Call(KR_FN_BARE(KR_GetWorksetDescription),
                         [&] { KRCallerText::Copy(CheckWorkset(hWorkset)->GetDescription(), szBuffer, iLength); });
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
        KRWorksetServices::TermVariables v =
            KRWorksetServices::VariablesOf(*p, *pWorkset, KRWorksetServices::TermAt(*pWorkset, iBlock, iIndex));
        *piDataset = v.iDataset;
        HandOut<KRIntVector>(std::move(v.variables), pVariables);
        HandOut<KRFloatVector>(std::move(v.lags), pLags);
        HandOut<KRIntVector>(std::move(v.timeDistance), pTimeDistanceVariables);
        HandOut<KRIntVector>(std::move(v.speed), pSpeedVariables);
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

// ---- scaling ----

namespace
{
// An enumeration field of a caller's struct as the int it holds: a C caller
// may put any 32-bit value there, which must not be loaded as the enum.
template <class Enum>
int RawValue(const Enum& rField)
{
    static_assert(sizeof(Enum) == sizeof(int));
    int iValue = 0;
    std::memcpy(&iValue, &rField, sizeof iValue);
    return iValue;
}

// The workset index a block and an index address: block 1 counts within Y,
// any other block takes the index as a workset index. Wide, so that no
// caller's index overflows.
long long ScalingWorksetIndex(const WorksetSpec& workset, int iBlock, int iIndex)
{
    return iBlock == 1 ? static_cast<long long>(workset.SizeX(-1)) + iIndex : iIndex;
}

// Checks the upper end of a workset index; the lower end is each caller's.
int CheckedScalingIndex(const WorksetSpec& workset, int iBlock, int iIndex)
{
    const long long w = ScalingWorksetIndex(workset, iBlock, iIndex);
    if (w > workset.SizeTerms())
        throw NCError(ExceptionMessage("Workset variable index out of range."));
    return w < 1 ? 0 : static_cast<int>(w);
}

// A term of two or three variables (a square or cross term).
bool IsExpandedTerm(const ModelTerm& term)
{
    return term.GetTermOrder() > 1;
}

KR_Scaling ReadScaling(const ModelTerm& term, const ScaleStruct& stored)
{
    const float fNaN = NCMatUtilities::NCGetQuietNaN();
    KR_Scaling r;
    std::memset(&r, 0, sizeof r);
    if (IsExpandedTerm(term)) {
        r.eScalingType = KR_Scaling_Expanded;
        r.fWeight = fNaN;
        r.eCenteringType = KR_Centering_None;
        r.fCenter = fNaN;
        r.fPercentOfCenter = stored.mfModifier;
    } else {
        switch (stored.meBaseScale) {
        case ScaleE::None:
        case ScaleE::UnitVariance:
        case ScaleE::Pareto:
        case ScaleE::Frozen:
        case ScaleE::Lagged:
            r.eScalingType = static_cast<KR_ScalingTypeEnum>(static_cast<int>(stored.meBaseScale));
            break;
        case ScaleE::PercentOfMean:
            r.eScalingType = KR_Scaling_PercentOfCenter;
            break;
        default:
            throw NCError(ExceptionMessage("Internal error: Unknown base scale"));
        }
        const bool bFrozen = stored.meBaseScale == ScaleE::Frozen;
        r.fWeight = bFrozen ? stored.mfModifier : fNaN;
        r.fPercentOfCenter = bFrozen ? fNaN : stored.mfModifier;
        switch (stored.meCenter) {
        case CenterTypeE::None:
            r.eCenteringType = KR_Centering_None;
            r.fCenter = fNaN;
            break;
        case CenterTypeE::Frozen:
            r.eCenteringType = KR_Centering_Frozen;
            r.fCenter = stored.mfOffset;
            break;
        default: // centred: automatic unless an offset is fixed
            if (stored.mfOffset == kMis) {
                r.eCenteringType = KR_Centering_Auto;
                r.fCenter = fNaN;
            } else {
                r.eCenteringType = KR_Centering_Fixed;
                r.fCenter = stored.mfOffset;
            }
            break;
        }
    }
    switch (stored.meBlockScale) {
    case BlockScaleTypeE::InvSqrt:
    case BlockScaleTypeE::InvFourthRoot:
        r.eBlockScalingType = static_cast<KR_BlockScalingTypeEnum>(static_cast<int>(stored.meBlockScale));
        r.iScalingBlock = stored.miBlockNo;
        break;
    case BlockScaleTypeE::None:
        r.eBlockScalingType = KR_BlockScaling_None;
        r.iScalingBlock = 0;
        break;
    default:
        throw NCError(ExceptionMessage("Internal error. Unknown block scaling type."));
    }
    return r;
}

// The block scaling of a setting that takes it from the caller's struct.
void TakeBlockScaling(const KR_Scaling& in, ScaleStruct& rScale)
{
    const int iType = RawValue(in.eBlockScalingType);
    if (iType == KR_BlockScaling_SquareRoot || iType == KR_BlockScaling_FourthRoot) {
        rScale.meBlockScale = static_cast<BlockScaleTypeE::ScaleType>(iType);
        rScale.miBlockNo = in.iScalingBlock;
    } else if (iType == KR_BlockScaling_None) {
        rScale.meBlockScale = BlockScaleTypeE::None;
        rScale.miBlockNo = 0;
    } else {
        throw NCError(ExceptionMessage("Unknown block scaling type."));
    }
}

// Types 0 to 5: the setting stored as it is given.
ScaleStruct DirectScaling(const KRWorksetClass& workset, int w, const KR_Scaling& in)
{
    ScaleStruct s(ScaleE::None, CenterTypeE::None, 1.0f, BlockScaleTypeE::None, 0, kMis);
    const int iType = RawValue(in.eScalingType);
    switch (iType) {
    case KR_Scaling_None:
    case KR_Scaling_UnitVariance:
    case KR_Scaling_Pareto: {
        s.meBaseScale = static_cast<ScaleE::Scale>(iType);
        s.mfModifier = in.fPercentOfCenter;
        switch (RawValue(in.eCenteringType)) {
        case KR_Centering_None:
            break;
        case KR_Centering_Auto:
            s.meCenter = CenterTypeE::Centered;
            break;
        case KR_Centering_Fixed:
            s.meCenter = CenterTypeE::Centered;
            s.mfOffset = in.fCenter;
            break;
        case KR_Centering_Frozen:
            s.meCenter = CenterTypeE::Frozen;
            s.mfOffset = in.fCenter;
            break;
        default:
            throw NCError(ExceptionMessage("Unknown centering type."));
        }
        TakeBlockScaling(in, s);
        break;
    }
    case KR_Scaling_Frozen: {
        if (w < 1)
            throw NCError(ExceptionMessage("Workset index out of range."));
        float fWeight = 1.0f;
        float fOffset = kMis;
        workset.CalcFreezeWeights(w, &fWeight, &fOffset);
        // Any NaN, whatever its sign, is a value not given.
        if (!std::isnan(in.fWeight))
            fWeight = in.fWeight;
        if (!std::isnan(in.fCenter))
            fOffset = in.fCenter;
        s.meBaseScale = ScaleE::Frozen;
        s.mfModifier = fWeight;
        s.meCenter = CenterTypeE::Frozen;
        s.mfOffset = fOffset;
        break;
    }
    case KR_Scaling_Lagged:
        s.meBaseScale = ScaleE::Lagged;
        s.mfModifier = in.fPercentOfCenter;
        s.meCenter = CenterTypeE::Centered;
        TakeBlockScaling(in, s);
        break;
    default: // expanded: no scaling, no centring
        s.mfModifier = in.fPercentOfCenter;
        TakeBlockScaling(in, s);
        break;
    }
    return s;
}

// Types 6 to 8: through the workset's frozen-weights operation, for a plain
// variable term only.
void FrozenWeightScaling(WorksetSpec& workset, int w, const KR_Scaling& in)
{
    const int iType = RawValue(in.eScalingType);
    double dWeight = kMisDouble;
    const double dCenter = in.fCenter;
    const bool bPercent = iType == KR_Scaling_PercentOfCenter;
    if (bPercent) {
        if (in.fCenter == 0.0f)
            throw NCError(ExceptionMessage("The center value can not be zero if a percentage of it is to be "
                                           "used as the scaling weight."));
        if (std::isnan(in.fPercentOfCenter) || in.fPercentOfCenter <= 0.0f)
            throw NCError(ExceptionMessage("Invalid value in fPercentOfCenter."));
        if (std::isnan(in.fCenter))
            throw NCError(ExceptionMessage("Invalid value in fCenter."));
        dWeight = in.fPercentOfCenter;
    } else {
        if (in.fWeight < 0.0f)
            throw NCError(ExceptionMessage("Invalid value in fWeight."));
        if (in.fWeight > 0.0f)
            dWeight = in.fWeight;
        else if (in.fWeight == 0.0f && in.fCenter == 0.0f)
            throw NCError(ExceptionMessage("fWeight and fCenter can not both be zero."));
    }
    const ModelTerm* pTerm = w >= 1 ? workset.GetModelTerm(w) : nullptr;
    if (!pTerm)
        throw NCError(ExceptionMessage("Workset index out of range."));
    if (IsExpandedTerm(*pTerm))
        throw NCError(ExceptionMessage("The scaling type cannot be set for expanded terms."));
    if (pTerm->HasLags())
        throw NCError(ExceptionMessage("The scaling type cannot be set for lagged terms."));
    VarAndPhaseToWeightAndCenterMap weights;
    weights[PhaseAndVarID(std::string(), pTerm->GetMotherVariables()[1])] = WeightAndCenter{dWeight, dCenter};
    workset.SetFrozenWeightsAndCenter(weights, bPercent, iType == KR_Scaling_StdDev);
}

std::string Format(const char* szFormat, double dValue)
{
    char sz[200];
    std::snprintf(sz, sizeof sz, szFormat, dValue);
    return sz;
}

std::string Format(const char* szFormat, double dFirst, double dSecond)
{
    char sz[200];
    std::snprintf(sz, sizeof sz, szFormat, dFirst, dSecond);
    return sz;
}

std::string LongScalingName(const KR_Scaling& in)
{
    const int iType = RawValue(in.eScalingType);
    std::string strText;
    switch (iType) {
    case 0:
        strText = "None";
        break;
    case 1:
        strText = "Unit variance";
        break;
    case 2:
        strText = "Pareto";
        break;
    case 3:
        strText = Format("Frozen (weight=%g, center=%g)", in.fWeight, in.fCenter);
        break;
    case 4:
        strText = "Lag";
        break;
    case 5:
        strText = "Expanded";
        break;
    case 6:
        strText = Format("Percent of center (weight=%g, %% of center=%g)", in.fWeight, in.fPercentOfCenter);
        break;
    case 7:
        strText = Format("Inverse Standard deviation (weight=%g, center=%g)", in.fWeight, in.fCenter);
        break;
    case 8:
        strText = Format("Standard deviation (weight=%g, center=%g)", in.fWeight, in.fCenter);
        break;
    default:
        throw NCError(ExceptionMessage("Unknown base scaling type"));
    }
    if (iType != KR_Scaling_Lagged && iType != KR_Scaling_Expanded) {
        switch (RawValue(in.eCenteringType)) {
        case 0:
            strText += ", no centering";
            break;
        case 1:
            strText += ", auto (mean) centering";
            break;
        case 2:
            strText += Format(", center fixed=%g", in.fCenter);
            break;
        case 3:
            strText += Format(", center frozen at=%g", in.fCenter);
            break;
        default:
            throw NCError(ExceptionMessage("Unknown centering type"));
        }
    }
    char sz[200];
    switch (RawValue(in.eBlockScalingType)) {
    case 0:
        break;
    case 1:
        std::snprintf(sz, sizeof sz, ", Square root block scaling (block=%i)", in.iScalingBlock);
        strText += sz;
        break;
    case 2:
        std::snprintf(sz, sizeof sz, ", Fourth root block scaling (block=%i)", in.iScalingBlock);
        strText += sz;
        break;
    default:
        throw NCError(ExceptionMessage("Unknown block scaling type."));
    }
    if (!(in.fPercentOfCenter == 1.0f) && iType != KR_Scaling_Frozen && iType != KR_Scaling_PercentOfCenter)
        strText += Format(", Modifier=%g", in.fPercentOfCenter);
    // The text was built in a buffer of 200 bytes.
    if (strText.size() > 199)
        strText.resize(199);
    return strText;
}

std::string ShortScalingName(const KR_Scaling& in)
{
    const bool bCentred = RawValue(in.eCenteringType) != 0;
    switch (RawValue(in.eScalingType)) {
    case 0:
        return bCentred ? "Centered" : "None";
    case 1:
        return bCentred ? "UV" : "UVN";
    case 2:
        return bCentred ? "Pareto" : "ParetoN";
    case 3:
        return "Frozen";
    case 4:
        return "Lag";
    case 5:
        return "Expanded";
    case 6:
        return "%OfCenter";
    case 7:
        return "InvStdDev";
    case 8:
        return "StdDev";
    default:
        throw NCError(ExceptionMessage("Unknown base scaling type."));
    }
}

void RequireNameArguments(const KR_Scaling* pScaling, const char* szBuffer, int iLength)
{
    Require(pScaling != nullptr && szBuffer != nullptr && iLength >= 1, KR_E_INVALID_PARAMETER);
}
} // namespace

extern "C" KR_ErrorCode KR_GetScaling(KR_Workset hWorkset, int iBlock, int iIndex, KR_Scaling* pScaling)
{
    return KRFrame::Call(KR_FN_BARE(KR_GetScaling), [&] {
        const KRWorksetClass* p = CheckWorkset(hWorkset);
        RequireOut(pScaling);
        const WorksetSpec& workset = p->GetWorkset();
        const int w = CheckedScalingIndex(workset, iBlock, iIndex);
        const ModelTerm* pTerm = w >= 1 ? workset.GetModelTerm(w) : nullptr;
        if (!pTerm)
            throw NCError(ExceptionMessage("Workset index out of range."));
        const ScaleStruct* pStored = workset.GetScale(w);
        const ScaleStruct none(ScaleE::None, CenterTypeE::None, 1.0f, BlockScaleTypeE::None, 0, kMis);
        *pScaling = ReadScaling(*pTerm, pStored ? *pStored : none);
    });
}

extern "C" KR_ErrorCode KR_SetScaling(KR_Workset hWorkset, int iBlock, int iIndex, const KR_Scaling* pScaling)
{
    return KRFrame::Call(KR_FN_BARE(KR_SetScaling), [&] {
        const KRWorksetClass* p = CheckWorkset(hWorkset);
        RequireOut(pScaling);
        const KR_Scaling in = *pScaling;
        WorksetSpec& workset = p->GetWorkset();
        const int w = CheckedScalingIndex(workset, iBlock, iIndex);
        const int iType = RawValue(in.eScalingType);
        if (iType < 0 || iType > KR_Scaling_StdDev)
            throw NCError(ExceptionMessage("Unknown scaling type."));
        if (iType >= KR_Scaling_PercentOfCenter) {
            FrozenWeightScaling(workset, w, in);
            return;
        }
        const ScaleStruct s = DirectScaling(*p, w, in);
        if (!workset.SetScale(w, &s))
            throw NCError(ExceptionMessage("Could not set scale."));
    });
}

extern "C" KR_ErrorCode KR_GetLongScalingName(const KR_Scaling* pScaling, char* szBuffer, int iLength)
{
    return KRFrame::Call(KR_FN_BARE(KR_GetLongScalingName), [&] {
        RequireNameArguments(pScaling, szBuffer, iLength);
        KRCallerText::Copy(LongScalingName(*pScaling), szBuffer, iLength);
    });
}

extern "C" KR_ErrorCode KR_GetShortScalingName(const KR_Scaling* pScaling, char* szBuffer, int iLength)
{
    return KRFrame::Call(KR_FN_BARE(KR_GetShortScalingName), [&] {
        RequireNameArguments(pScaling, szBuffer, iLength);
        KRCallerText::Copy(ShortScalingName(*pScaling), szBuffer, iLength);
    });
}

// ---- observations ----

namespace
{
// The workset index of an observation, checked against the list.
int CheckedObservation(const WorksetSpec& workset, int iIndex)
{
    if (iIndex < 1 || iIndex > workset.SizeObservations())
        throw KRErrorException(KR_E_INVALID_INDEX, ExceptionMessage("Workset observation index out of range."));
    return iIndex;
}
} // namespace

extern "C" KR_ErrorCode KR_GetWorksetObservationSize(KR_Workset hWorkset, int* piSize)
{
    return KRFrame::Call(KR_FN_BARE(KR_GetWorksetObservationSize), [&] {
        const KRWorksetClass* p = CheckWorkset(hWorkset);
        RequireOut(piSize);
        *piSize = p->GetWorkset().SizeObservations();
    });
}

extern "C" KR_ErrorCode KR_GetWorksetObservationName(KR_Workset hWorkset, int iIndex, int iAlias, char* szBuffer,
                                                     int iLength)
{
    return KRFrame::Call(KR_FN_BARE(KR_GetWorksetObservationName), [&] {
        const KRWorksetClass* p = CheckWorkset(hWorkset);
        Require(szBuffer != nullptr && iLength >= 1, KR_E_INVALID_PARAMETER);
        const std::shared_ptr<WorksetSpec> pWorkset = p->GetSharedWorkset();
        const int d = pWorkset->GetObservations()[CheckedObservation(*pWorkset, iIndex)];
        const auto pContainer = pWorkset->GetDataContainer();
        const auto& infos = pContainer->GetObservationInfoVector().Infos();
        const ObservationInfo* pInfo =
            d >= 1 && static_cast<std::size_t>(d) <= infos.size() ? infos[static_cast<std::size_t>(d - 1)] : nullptr;
        std::string strName;
        if (pInfo && iAlias >= 1 && iAlias <= pInfo->SizeUserIDs())
            strName = pInfo->GetUserID(iAlias);
        KRCallerText::Copy(strName, szBuffer, iLength);
    });
}

extern "C" KR_ErrorCode KR_RemoveObservation(KR_Workset hWorkset, int iIndex)
{
    return KRFrame::Call(KR_FN_BARE(KR_RemoveObservation), [&] {
        const std::shared_ptr<WorksetSpec> pWorkset = CheckWorkset(hWorkset)->GetSharedWorkset();
        if (iIndex == -1) {
            const NCIntVector none(0, 0);
            pWorkset->SetObservations(&none);
            return;
        }
        const NCIntVector& current = pWorkset->GetObservations();
        const int iRemoved = CheckedObservation(*pWorkset, iIndex);
        NCIntVector kept(current.Size() - 1, 0);
        for (int i = 1, k = 1; i <= current.Size(); ++i)
            if (i != iRemoved)
                kept(k++) = current[i];
        pWorkset->SetObservations(&kept);
    });
}

extern "C" KR_ErrorCode KR_GetObservationWorksetIndex(KR_Workset hWorkset, int iDatasetIndex, int* piIndex)
{
    return KRFrame::Call(KR_FN_BARE(KR_GetObservationWorksetIndex), [&] {
        const KRWorksetClass* p = CheckWorkset(hWorkset);
        RequireOut(piIndex);
        // The list is ascending without repeats: a binary search finds the
        // one position that holds the index.
        const NCIntVector& list = p->GetWorkset().GetObservations();
        const auto it = std::lower_bound(list.begin(), list.end(), iDatasetIndex);
        *piIndex = it != list.end() && *it == iDatasetIndex ? static_cast<int>(it - list.begin()) + 1 : 0;
    });
}

extern "C" KR_ErrorCode KR_GetObservationDatasetIndex(KR_Workset hWorkset, int iIndex, int* piDatasetIndex)
{
    return KRFrame::Call(KR_FN_BARE(KR_GetObservationDatasetIndex), [&] {
        const KRWorksetClass* p = CheckWorkset(hWorkset);
        RequireOut(piDatasetIndex);
        const WorksetSpec& workset = p->GetWorkset();
        *piDatasetIndex = iIndex >= 1 && iIndex <= workset.SizeObservations() ? workset.GetObservations()[iIndex] : 0;
    });
}

// ---- missing-value tolerances ----

extern "C" KR_ErrorCode KR_GetMissingValueToleranceObs(KR_Workset hWorkset, float* pfTolerance)
{
    return KRFrame::Call(KR_FN_BARE(KR_GetMissingValueToleranceObs), [&] {
        const KRWorksetClass* p = CheckWorkset(hWorkset);
        RequireOut(pfTolerance);
        *pfTolerance = p->GetWorkset().GetOptions().mfObsMissingTolerance;
    });
}

extern "C" KR_ErrorCode KR_GetMissingValueToleranceVar(KR_Workset hWorkset, float* pfTolerance)
{
    return KRFrame::Call(KR_FN_BARE(KR_GetMissingValueToleranceVar), [&] {
        const KRWorksetClass* p = CheckWorkset(hWorkset);
        RequireOut(pfTolerance);
        *pfTolerance = p->GetWorkset().GetOptions().mfVarMissingTolerance;
    });
}

extern "C" KR_ErrorCode KR_SetMissingValueToleranceObs(KR_Workset hWorkset, float fTolerance)
{
    return KRFrame::Call(KR_FN_BARE(KR_SetMissingValueToleranceObs),
                         [&] { CheckWorkset(hWorkset)->GetWorkset().GetOptions().mfObsMissingTolerance = fTolerance; });
}

extern "C" KR_ErrorCode KR_SetMissingValueToleranceVar(KR_Workset hWorkset, float fTolerance)
{
    return KRFrame::Call(KR_FN_BARE(KR_SetMissingValueToleranceVar),
                         [&] { CheckWorkset(hWorkset)->GetWorkset().GetOptions().mfVarMissingTolerance = fTolerance; });
}

extern "C" KR_ErrorCode KR_SetKeepLowVarianceVariables(KR_Workset hWorkset, int iKeep)
{
    return KRFrame::Call(KR_FN_BARE(KR_SetKeepLowVarianceVariables), [&] {
        CheckWorkset(hWorkset)->GetWorkset().GetOptions().mbKeepLowVarianceVariables = iKeep == 1;
    });
}

// ---- classes ----

namespace
{
// Class names beyond this number are refused before the list grows.
constexpr int kMaxClassNumber = 100000;

void StoreClasses(WorksetSpec& workset, const NCIntVector& classes)
{
    workset.SetClasses(&classes);
}

KRIntVector* NewIntVector(const std::vector<int>& values)
{
    auto p = std::make_unique<KRIntVector>(static_cast<int>(values.size()));
    p->mValues = values;
    return p.release();
}

// The term a block and an index address: block 1 counts within Y.
const ModelTerm* ClassTerm(const WorksetSpec& workset, int iBlock, int iIndex)
{
    const long long w = ScalingWorksetIndex(workset, iBlock, iIndex);
    return w >= 1 && w <= workset.SizeTerms() ? workset.GetModelTerm(static_cast<int>(w)) : nullptr;
}

void RequireClassNumber(int iClass)
{
    if (iClass < 0)
        throw NCError(ExceptionMessage("Class numbers must be larger than or equal to 0."));
}
} // namespace

extern "C" KR_ErrorCode KR_GetObservationClass(KR_Workset hWorkset, int iIndex, int* piClass)
{
    return KRFrame::Call(KR_FN_BARE(KR_GetObservationClass), [&] {
        const KRWorksetClass* p = CheckWorkset(hWorkset);
        RequireOut(piClass);
        const WorksetSpec& workset = p->GetWorkset();
        const int d = workset.GetObservations()[CheckedObservation(workset, iIndex)];
        const NCIntVector* pClasses = workset.GetObsClasses();
        *piClass = pClasses && d >= 1 && d <= pClasses->Size() ? (*pClasses)[d] : 0;
    });
}

extern "C" KR_ErrorCode KR_SetObservationClass(KR_Workset hWorkset, int iIndex, int iClass)
{
    return KRFrame::Call(KR_FN_BARE(KR_SetObservationClass), [&] {
        WorksetSpec& workset = CheckWorkset(hWorkset)->GetWorkset();
        const int d = workset.GetObservations()[CheckedObservation(workset, iIndex)];
        RequireClassNumber(iClass);
        workset.SetObservationClass(d, iClass);
    });
}

extern "C" KR_ErrorCode KR_SetObservationClasses(KR_Workset hWorkset, KR_IntVector* pClasses)
{
    return KRFrame::Call(KR_FN_BARE(KR_SetObservationClasses), [&] {
        WorksetSpec& workset = CheckWorkset(hWorkset)->GetWorkset();
        if (!pClasses || !*pClasses) {
            workset.SetClasses(nullptr);
            return;
        }
        const KRIntVector* pValues = Check<KRIntVector>(*pClasses, KR_E_INVALID_HANDLE, "pClasses");
        const int n = static_cast<int>(pValues->mValues.size());
        if (n != workset.GetDataContainer()->SizeObservations())
            throw NCError(ExceptionMessage("Number of classes must be equal to the number of rows in the dataset."));
        NCIntVector classes(n, 0);
        for (int k = 1; k <= n; ++k) {
            RequireClassNumber(pValues->mValues[static_cast<std::size_t>(k - 1)]);
            classes(k) = pValues->mValues[static_cast<std::size_t>(k - 1)];
        }
        StoreClasses(workset, classes);
    });
}

extern "C" KR_ErrorCode KR_GetWorksetClasses(KR_Workset hWorkset, KR_IntVector* pClasses)
{
    return KRFrame::Call(KR_FN_BARE(KR_GetWorksetClasses), [&] {
        const KRWorksetClass* p = CheckWorkset(hWorkset);
        RequireOut(pClasses);
        std::set<int> used;
        if (const NCIntVector* pVector = p->GetWorkset().GetObsClasses())
            for (const int c : *pVector)
                if (c != 0)
                    used.insert(c);
        KRIntVector::ToHandle(NewIntVector(std::vector<int>(used.begin(), used.end())), pClasses);
    });
}

extern "C" KR_ErrorCode KR_GetWorksetClassName(KR_Workset hWorkset, int iClass, char* szBuffer, int iLength)
{
    return KRFrame::Call(KR_FN_BARE(KR_GetWorksetClassName), [&] {
        const KRWorksetClass* p = CheckWorkset(hWorkset);
        Require(szBuffer != nullptr && iLength >= 1, KR_E_INVALID_PARAMETER);
        const std::vector<std::string>& names = p->GetWorkset().GetClasses();
        if (iClass < 1 || static_cast<std::size_t>(iClass) > names.size())
            throw NCError(ExceptionMessage("Not a valid class number."));
        KRCallerText::Copy(names[static_cast<std::size_t>(iClass - 1)], szBuffer, iLength);
    });
}

extern "C" KR_ErrorCode KR_SetWorksetClassName(KR_Workset hWorkset, int iClass, const char* szName)
{
    return KRFrame::Call(KR_FN_BARE(KR_SetWorksetClassName), [&] {
        WorksetSpec& workset = CheckWorkset(hWorkset)->GetWorkset();
        Require(szName != nullptr, KR_E_INVALID_PARAMETER);
        if (iClass < 1 || iClass > kMaxClassNumber)
            throw NCError(ExceptionMessage("Not a valid class number."));
        std::vector<std::string> names = workset.GetClasses();
        while (names.size() < static_cast<std::size_t>(iClass))
            names.push_back(workset.GetClassPhaseName(static_cast<int>(names.size()) + 1));
        names[static_cast<std::size_t>(iClass - 1)] = szName;
        workset.SetClassNames(std::move(names));
    });
}

extern "C" KR_ErrorCode KR_AutogenerateClasses(KR_Workset hWorkset, int iBlock, int iIndex)
{
    return KRFrame::Call(KR_FN_BARE(KR_AutogenerateClasses), [&] {
        const std::shared_ptr<WorksetSpec> pWorkset = CheckWorkset(hWorkset)->GetSharedWorkset();
        const ModelTerm* pTerm = ClassTerm(*pWorkset, iBlock, iIndex);
        if (!pTerm || pTerm->GetTermOrder() != 1)
            throw NCError(ExceptionMessage("Variable index out of range."));
        KRWorksetServices::AutogenerateClasses(*pWorkset, *pTerm);
    });
}

extern "C" KR_ErrorCode KR_GetVariableClass(KR_Workset hWorkset, int iBlock, int iIndex, KR_IntVector* pClasses)
{
    return KRFrame::Call(KR_FN_BARE(KR_GetVariableClass), [&] {
        const KRWorksetClass* p = CheckWorkset(hWorkset);
        RequireOut(pClasses);
        const ModelTerm* pTerm = ClassTerm(p->GetWorkset(), iBlock, iIndex);
        if (!pTerm)
            throw KRErrorException(KR_E_INVALID_INDEX, ExceptionMessage("Variable index out of range."));
        const std::set<std::int32_t>& classes = pTerm->GetClasses();
        KRIntVector::ToHandle(NewIntVector(std::vector<int>(classes.begin(), classes.end())), pClasses);
    });
}

extern "C" KR_ErrorCode KR_SetVariableClass(KR_Workset hWorkset, int iBlock, int iIndex, int iClass)
{
    return KRFrame::Call(KR_FN_BARE(KR_SetVariableClass), [&] {
        const std::shared_ptr<WorksetSpec> pWorkset = CheckWorkset(hWorkset)->GetSharedWorkset();
        const ModelTerm* pTerm = ClassTerm(*pWorkset, iBlock, iIndex);
        if (!pTerm)
            throw KRErrorException(KR_E_INVALID_INDEX, ExceptionMessage("Variable index out of range."));
        auto pCopy = std::make_unique<ModelTerm>(*pTerm);
        std::set<std::int32_t> classes;
        if (iClass != 0) {
            classes = pTerm->GetClasses();
            classes.insert(iClass);
        }
        pCopy->SetClasses(&classes);
        // A term the workset refuses leaves it as it was (the sink is told).
        pWorkset->AddTerm(pCopy.release(), iBlock == 0 ? BlockE::X : BlockE::Y);
    });
}

// ---- transforms ----

namespace
{
constexpr double kPowerExponents[8] = {-2.0, -1.0, -0.5, -0.25, 0.25, 0.5, 1.0, 2.0};
constexpr int kUnitExponentIndex = 6;

// The exponent index of a stored power exponent; NaN reads as the last.
int ExponentIndex(double e)
{
    const double limits[7] = {-1.01, -0.51, -0.26, 0.0, 0.26, 0.51, 1.01};
    for (int k = 0; k < 7; ++k)
        if (e < limits[k])
            return k;
    return 7;
}

std::string LongTransformName(const KR_Transform& in)
{
    const int iType = RawValue(in.eTransformType);
    const bool bPlus = in.fConstant2 >= 0.0f;
    const double c1 = in.fConstant1;
    const double c2 = in.fConstant2;
    switch (iType) {
    case 0:
        return "None";
    case 1:
        return Format(bPlus ? "%g*X+%g" : "%g*X%g", c1, c2);
    case 2:
        return Format(bPlus ? "Log10(%g*X+%g))" : "Log10(%g*X%g))", c1, c2);
    case 3:
        return Format(bPlus ? "-Log10(%g*X+%g))" : "-Log10(%g*X%g))", c1, c2);
    case 4:
        return in.fConstant1 >= 0.0f ? Format("Log10((X-%g)/(%g-X))", c1, c2)
                                     : Format("Log10((X+%g)/(%g-X))", std::fabs(c1), c2);
    case 5:
        return Format(bPlus ? "e^(%gX+%g)" : "e^(%gX%g)", c1, c2);
    case 6: {
        const int k = in.iExponentIndex;
        const double e = k >= 0 && k <= 7 ? kPowerExponents[k] : std::nan("");
        char sz[200];
        std::snprintf(sz, sizeof sz, bPlus ? "(%g*X+%g)^%g" : "(%g*X%g)^%g", c1, c2, e);
        return sz;
    }
    default:
        return "Unknown";
    }
}

std::string ShortTransformName(const KR_Transform& in)
{
    static const char* const names[7] = {"None", "Linear", "Log", "Neg Log", "LogIt", "Exponential", "Power"};
    const int iType = RawValue(in.eTransformType);
    return iType >= 0 && iType <= 6 ? names[iType] : "Unknown";
}
} // namespace

namespace
{
// The stored transform in the caller's form; without one (or with one of no
// caller's type) None, which keeps the caller's constants for a stored
// transform of no caller's type.
void ToCaller(const TransformStruct* pStored, KR_Transform& out)
{
    if (!pStored) {
        out.eTransformType = KR_Transform_None;
        out.fConstant1 = 0.0f;
        out.fConstant2 = 0.0f;
        out.iExponentIndex = kUnitExponentIndex;
        return;
    }
    const int iStored = static_cast<int>(pStored->meType);
    if (iStored <= TransformE::None || iStored > TransformE::Power) {
        out.eTransformType = KR_Transform_None;
        out.iExponentIndex = kUnitExponentIndex;
        return;
    }
    out.eTransformType = static_cast<KR_TransformTypeEnum>(iStored - 1);
    out.fConstant1 = pStored->mfConstants[1];
    out.fConstant2 = pStored->mfConstants[2];
    out.iExponentIndex = iStored == TransformE::Power ? ExponentIndex(pStored->mfConstants[3]) : kUnitExponentIndex;
}
} // namespace

extern "C" KR_ErrorCode KR_GetTransform(KR_Workset hWorkset, int iBlock, int iIndex, KR_Transform* pTransform)
{
    return KRFrame::Call(KR_FN_BARE(KR_GetTransform), [&] {
        const KRWorksetClass* p = CheckWorkset(hWorkset);
        RequireOut(pTransform);
        const WorksetSpec& workset = p->GetWorkset();
        const long long w = ScalingWorksetIndex(workset, iBlock, iIndex);
        ToCaller(w >= 1 && w <= workset.SizeTerms() ? workset.GetTransform(static_cast<int>(w)) : nullptr, *pTransform);
    });
}

namespace
{
// The caller's transform as stored (type None: false, nothing to store).
// NCError for an unknown type or a power exponent outside 0..7.
bool FromCaller(const KR_Transform& in, TransformStruct& t)
{
    const int iType = RawValue(in.eTransformType);
    if (iType < 0 || iType > 6)
        throw NCError(ExceptionMessage("Unknown transform type."));
    if (iType == KR_Transform_None)
        return false;
    t.meType = static_cast<TransformE::Transform>(iType + 1);
    t.mfConstants[1] = in.fConstant1;
    t.mfConstants[2] = in.fConstant2;
    t.mfConstants[3] = 0.0f;
    if (iType == KR_Transform_Power) {
        if (in.iExponentIndex < 0 || in.iExponentIndex > 7)
            throw NCError(ExceptionMessage("Invalid exponent for power transform."));
        t.mfConstants[3] = static_cast<float>(kPowerExponents[in.iExponentIndex]);
    }
    return true;
}
} // namespace

extern "C" KR_ErrorCode KR_SetTransform(KR_Workset hWorkset, int iBlock, int iIndex, const KR_Transform* pTransform)
{
    return KRFrame::Call(KR_FN_BARE(KR_SetTransform), [&] {
        WorksetSpec& workset = CheckWorkset(hWorkset)->GetWorkset();
        const long long w = ScalingWorksetIndex(workset, iBlock, iIndex);
        if (w < 1 || w > workset.SizeTerms())
            throw KRErrorException(KR_E_INVALID_INDEX, ExceptionMessage("Workset index out of range."));
        RequireOut(pTransform);
        TransformStruct t;
        const bool bStore = FromCaller(*pTransform, t);
        workset.SetTransform(static_cast<int>(w), bStore ? &t : nullptr);
    });
}

extern "C" KR_ErrorCode KR_SetAutoTransformAll(KR_Workset hWorkset, int iAllTerms)
{
    return KRFrame::Call(KR_FN_BARE(KR_SetAutoTransformAll),
                         [&] { CheckWorkset(hWorkset)->GetWorkset().SetAutoTransform(iAllTerms == 1, nullptr); });
}

extern "C" KR_ErrorCode KR_GetLongTransformName(const KR_Transform* pTransform, char* szBuffer, int iLength)
{
    return KRFrame::Call(KR_FN_BARE(KR_GetLongTransformName), [&] {
        Require(pTransform != nullptr && szBuffer != nullptr && iLength >= 1, KR_E_INVALID_PARAMETER);
        KRCallerText::Copy(LongTransformName(*pTransform), szBuffer, iLength);
    });
}

extern "C" KR_ErrorCode KR_GetShortTransformName(const KR_Transform* pTransform, char* szBuffer, int iLength)
{
    return KRFrame::Call(KR_FN_BARE(KR_GetShortTransformName), [&] {
        Require(pTransform != nullptr && szBuffer != nullptr && iLength >= 1, KR_E_INVALID_PARAMETER);
        KRCallerText::Copy(ShortTransformName(*pTransform), szBuffer, iLength);
    });
}

// ---- adding observations ----

extern "C" KR_ErrorCode KR_AddObservations(KR_Workset hWorkset, int iDataset, KR_IntVector hObservations,
                                           KR_IntVector* pIndexes)
{
    return KRFrame::Call(KR_FN(KR_AddObservations), [&] {
        const KRWorksetClass* p = CheckWorkset(hWorkset);
        const auto* pPositions = KRHandleBase::Find<KRIntVector>(hObservations);
        if (!pPositions)
            throw KRErrorException(KR_E_INVALID_HANDLE,
                                   ExceptionMessage("Observation indices vector has an invalid handle"));
        RequireOut(pIndexes);
        HandOut<KRIntVector>(KRWorksetServices::AddObservations(*p, iDataset, pPositions->mValues), pIndexes);
    });
}
