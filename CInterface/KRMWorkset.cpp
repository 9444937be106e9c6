// The workset functions of the C interface: workset handles and the X and Y
// terms of a workset.
#include "KRMWorkset.h"

#include <algorithm>
#include <climits>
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
#include "handles/KRTermSettings.h"
#include "handles/KRWorksetClass.h"
#include "handles/KRWorksetServices.h"
#include "nc/dataset/CompoundDataset.h"
#include "nc/dataset/FullCompoundDataset.h"
#include "nc/dataset/VariableInfo.h"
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
        const std::vector<int> datasets = KRWorksetServices::KnownDatasets(pProject->GetProject(), pNumbers->mValues);
        StoreWorkset(std::make_unique<KRWorksetClass>(pProject, datasets), pWorkset);
    });
}

extern "C" KR_ErrorCode KR_GetWorksetCopy(KR_Model hModel, KR_Workset* pWorkset)
{
    return KRFrame::Call(KR_FN(KR_GetWorksetCopy), [&] {
        const KRModel* pModel = Check<KRModel>(hModel, KR_E_INVALID_MODEL_HANDLE, "hModel");
        RequireOut(pWorkset);
        // The workset the slot holds goes first, and the slot is null until
        // the copy is complete: a copy that fails leaves it null.
        if (KRWorksetClass* pOld = KRHandleBase::Find<KRWorksetClass>(*pWorkset)) {
            KRHandleBase::DeleteHandle(pOld);
            *pWorkset = nullptr;
        }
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
    return KRFrame::Call(KR_FN(KR_AddDataset),
                         [&] { KRWorksetServices::AddDataset(*CheckWorkset(hWorkset), iDataset); });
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
        *piIndex = KRWorksetServices::AddTerm(
            p->GetWorkset(),
            KRWorksetServices::TermOf(*p, iDataset, hVariables, pLags, pTimeDistanceVariables, pSpeedVariables),
            iBlock);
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
            KRWorksetServices::TermOf(*p, iDataset, hVariables, pLags, pTimeDistanceVariables, pSpeedVariables);
        *piIndex = KRWorksetServices::TermIndex(p->GetWorkset(), *pProbe, iBlock);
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
        KRCallerText::Copy(KRWorksetServices::TermName(*p, iBlock, iIndex, iAlias), szBuffer, iLength);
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
        KRWorksetServices::RemoveTerms(*pWorkset, iBlock, iIndex);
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

namespace Kinds = KRTermSettings;
// The interface's enumerations and the kinds of the term settings are one
// set of values.
constexpr bool SameKindValue(int iCaller, int iKind)
{
    return iCaller == iKind;
}
static_assert(SameKindValue(KR_Scaling_None, Kinds::ScalingKind::None) &&
              SameKindValue(KR_Scaling_UnitVariance, Kinds::ScalingKind::UnitVariance) &&
              SameKindValue(KR_Scaling_Pareto, Kinds::ScalingKind::Pareto) &&
              SameKindValue(KR_Scaling_Frozen, Kinds::ScalingKind::Frozen) &&
              SameKindValue(KR_Scaling_Lagged, Kinds::ScalingKind::Lagged) &&
              SameKindValue(KR_Scaling_Expanded, Kinds::ScalingKind::Expanded) &&
              SameKindValue(KR_Scaling_PercentOfCenter, Kinds::ScalingKind::PercentOfCenter) &&
              SameKindValue(KR_Scaling_InvStdDev, Kinds::ScalingKind::InvStdDev) &&
              SameKindValue(KR_Scaling_StdDev, Kinds::ScalingKind::StdDev));
static_assert(SameKindValue(KR_Centering_None, Kinds::CenteringKind::None) &&
              SameKindValue(KR_Centering_Auto, Kinds::CenteringKind::Auto) &&
              SameKindValue(KR_Centering_Fixed, Kinds::CenteringKind::Fixed) &&
              SameKindValue(KR_Centering_Frozen, Kinds::CenteringKind::Frozen));
static_assert(SameKindValue(KR_BlockScaling_None, Kinds::BlockScalingKind::None) &&
              SameKindValue(KR_BlockScaling_SquareRoot, Kinds::BlockScalingKind::SquareRoot) &&
              SameKindValue(KR_BlockScaling_FourthRoot, Kinds::BlockScalingKind::FourthRoot));
static_assert(SameKindValue(KR_Transform_None, Kinds::TransformKind::None) &&
              SameKindValue(KR_Transform_Linear, Kinds::TransformKind::Linear) &&
              SameKindValue(KR_Transform_Log, Kinds::TransformKind::Log) &&
              SameKindValue(KR_Transform_NegLog, Kinds::TransformKind::NegLog) &&
              SameKindValue(KR_Transform_Logit, Kinds::TransformKind::Logit) &&
              SameKindValue(KR_Transform_Exponential, Kinds::TransformKind::Exponential) &&
              SameKindValue(KR_Transform_Power, Kinds::TransformKind::Power));

KRTermSettings::Scaling FromCaller(const KR_Scaling& in)
{
    KRTermSettings::Scaling s;
    s.iType = RawValue(in.eScalingType);
    s.fWeight = in.fWeight;
    s.iCentering = RawValue(in.eCenteringType);
    s.fCenter = in.fCenter;
    s.fPercentOfCenter = in.fPercentOfCenter;
    s.iBlockScaling = RawValue(in.eBlockScalingType);
    s.iScalingBlock = in.iScalingBlock;
    return s;
}

KR_Scaling ToCaller(const KRTermSettings::Scaling& s)
{
    KR_Scaling r;
    std::memset(&r, 0, sizeof r);
    r.eScalingType = static_cast<KR_ScalingTypeEnum>(s.iType);
    r.fWeight = s.fWeight;
    r.eCenteringType = static_cast<KR_CenteringTypeEnum>(s.iCentering);
    r.fCenter = s.fCenter;
    r.fPercentOfCenter = s.fPercentOfCenter;
    r.eBlockScalingType = static_cast<KR_BlockScalingTypeEnum>(s.iBlockScaling);
    r.iScalingBlock = s.iScalingBlock;
    return r;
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
        // Zeroed before the term is looked up: a failure for the index
        // leaves a defined setting (no scaling, no centring), never what
        // the struct held before. It holds values only, so nothing the
        // caller owns is lost.
        *pScaling = KR_Scaling{};
        *pScaling = ToCaller(KRTermSettings::ReadScaling(p->GetWorkset(), iBlock, iIndex));
    });
}

extern "C" KR_ErrorCode KR_SetScaling(KR_Workset hWorkset, int iBlock, int iIndex, const KR_Scaling* pScaling)
{
    return KRFrame::Call(KR_FN_BARE(KR_SetScaling), [&] {
        const KRWorksetClass* p = CheckWorkset(hWorkset);
        RequireOut(pScaling);
        KRTermSettings::SetScaling(*p, iBlock, iIndex, FromCaller(*pScaling));
    });
}

extern "C" KR_ErrorCode KR_GetLongScalingName(const KR_Scaling* pScaling, char* szBuffer, int iLength)
{
    return KRFrame::Call(KR_FN_BARE(KR_GetLongScalingName), [&] {
        RequireNameArguments(pScaling, szBuffer, iLength);
        KRCallerText::Copy(KRTermSettings::LongScalingName(FromCaller(*pScaling)), szBuffer, iLength);
    });
}

extern "C" KR_ErrorCode KR_GetShortScalingName(const KR_Scaling* pScaling, char* szBuffer, int iLength)
{
    return KRFrame::Call(KR_FN_BARE(KR_GetShortScalingName), [&] {
        RequireNameArguments(pScaling, szBuffer, iLength);
        KRCallerText::Copy(KRTermSettings::ShortScalingName(FromCaller(*pScaling)), szBuffer, iLength);
    });
}

// ---- observations ----

namespace
{
// The workset index of an observation, checked against the list.
int CheckedObservation(const WorksetSpec& workset, int iIndex)
{
    return KRWorksetServices::CheckedObservation(workset, iIndex);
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
        KRCallerText::Copy(KRWorksetServices::ObservationName(*pWorkset, iIndex, iAlias), szBuffer, iLength);
    });
}

extern "C" KR_ErrorCode KR_RemoveObservation(KR_Workset hWorkset, int iIndex)
{
    return KRFrame::Call(KR_FN_BARE(KR_RemoveObservation), [&] {
        const std::shared_ptr<WorksetSpec> pWorkset = CheckWorkset(hWorkset)->GetSharedWorkset();
        KRWorksetServices::RemoveObservation(*pWorkset, iIndex);
    });
}

extern "C" KR_ErrorCode KR_GetObservationWorksetIndex(KR_Workset hWorkset, int iDatasetIndex, int* piIndex)
{
    return KRFrame::Call(KR_FN_BARE(KR_GetObservationWorksetIndex), [&] {
        const KRWorksetClass* p = CheckWorkset(hWorkset);
        RequireOut(piIndex);
        *piIndex = KRWorksetServices::ObservationIndex(p->GetWorkset(), iDatasetIndex);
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
        // The values are stored as given, negative ones included.
        NCIntVector classes(n, 0);
        for (int k = 1; k <= n; ++k)
            classes(k) = pValues->mValues[static_cast<std::size_t>(k - 1)];
        StoreClasses(workset, classes);
    });
}

extern "C" KR_ErrorCode KR_GetWorksetClasses(KR_Workset hWorkset, KR_IntVector* pClasses)
{
    return KRFrame::Call(KR_FN_BARE(KR_GetWorksetClasses), [&] {
        const KRWorksetClass* p = CheckWorkset(hWorkset);
        RequireOut(pClasses);
        KRIntVector::ToHandle(NewIntVector(KRWorksetServices::UsedClasses(p->GetWorkset())), pClasses);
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
        KRWorksetServices::SetClassName(workset, iClass, szName);
    });
}

extern "C" KR_ErrorCode KR_AutogenerateClasses(KR_Workset hWorkset, int iBlock, int iIndex)
{
    return KRFrame::Call(KR_FN_BARE(KR_AutogenerateClasses), [&] {
        const std::shared_ptr<WorksetSpec> pWorkset = CheckWorkset(hWorkset)->GetSharedWorkset();
        const ModelTerm* pTerm = KRWorksetServices::ClassTerm(*pWorkset, iBlock, iIndex);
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
        const ModelTerm* pTerm = KRWorksetServices::ClassTerm(p->GetWorkset(), iBlock, iIndex);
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
        KRWorksetServices::AddVariableClass(*pWorkset, iBlock, iIndex, iClass);
    });
}

// ---- transforms ----

namespace
{
KRTermSettings::Transform FromCaller(const KR_Transform& in)
{
    KRTermSettings::Transform t;
    t.iType = RawValue(in.eTransformType);
    t.fConstant1 = in.fConstant1;
    t.fConstant2 = in.fConstant2;
    t.iExponentIndex = in.iExponentIndex;
    return t;
}

// The caller's constants stay where the transform read has none of its own.
void ToCaller(const KRTermSettings::Transform& t, KR_Transform& out)
{
    out.eTransformType = static_cast<KR_TransformTypeEnum>(t.iType);
    if (t.bConstants) {
        out.fConstant1 = t.fConstant1;
        out.fConstant2 = t.fConstant2;
    }
    out.iExponentIndex = t.iExponentIndex;
}
} // namespace

extern "C" KR_ErrorCode KR_GetTransform(KR_Workset hWorkset, int iBlock, int iIndex, KR_Transform* pTransform)
{
    return KRFrame::Call(KR_FN_BARE(KR_GetTransform), [&] {
        const KRWorksetClass* p = CheckWorkset(hWorkset);
        RequireOut(pTransform);
        ToCaller(KRTermSettings::ReadTransform(p->GetWorkset(), iBlock, iIndex), *pTransform);
    });
}

extern "C" KR_ErrorCode KR_SetTransform(KR_Workset hWorkset, int iBlock, int iIndex, const KR_Transform* pTransform)
{
    return KRFrame::Call(KR_FN_BARE(KR_SetTransform), [&] {
        WorksetSpec& workset = CheckWorkset(hWorkset)->GetWorkset();
        const int w = KRTermSettings::TransformIndex(workset, iBlock, iIndex);
        RequireOut(pTransform);
        KRTermSettings::SetTransform(workset, w, FromCaller(*pTransform));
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
        KRCallerText::Copy(KRTermSettings::LongTransformName(FromCaller(*pTransform)), szBuffer, iLength);
    });
}

extern "C" KR_ErrorCode KR_GetShortTransformName(const KR_Transform* pTransform, char* szBuffer, int iLength)
{
    return KRFrame::Call(KR_FN_BARE(KR_GetShortTransformName), [&] {
        Require(pTransform != nullptr && szBuffer != nullptr && iLength >= 1, KR_E_INVALID_PARAMETER);
        KRCallerText::Copy(KRTermSettings::ShortTransformName(FromCaller(*pTransform)), szBuffer, iLength);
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
        KRWorksetServices::AddObservations(*p, iDataset, pPositions->mValues, pIndexes);
    });
}
