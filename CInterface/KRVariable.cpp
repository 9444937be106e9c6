// The variable functions of the C interface.
#include "KRVariable.h"

#include "handles/KRCallerText.h"
#include "handles/KRFrame.h"
#include "handles/KRInternalTypedefs.h"
#include "handles/KRProject.h"
#include "handles/KRVariable.h"
#include "handles/KRVariableTypes.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/util/MissingValue.h"

using NCMissing::kMisInt;

namespace
{
using KRFrame::Check;
using KRFrame::Require;

// A null result pointer is tested after this in the functions below, so a stale handle is what
// gets reported when both arguments are bad.
KRVariable* CheckVariable(KR_Variable hVariable)
{
    return Check<KRVariable>(hVariable, KR_E_INVALID_HANDLE, "hVariable");
}

KRVariableList* CheckList(KR_VariableVector pVariables)
{
    return Check<KRVariableList>(pVariables, KR_E_INVALID_HANDLE, "pVariables");
}

// One flag of a variable into the caller's int.
template <class Get>
KR_ErrorCode Flag(const char* szName, KR_Variable hVariable, int* piFlag, Get&& get)
{
    // The flag functions differ only in the test they pass as get. The test runs before the
    // assignment, so a test that throws leaves the caller's int as it was.
    return KRFrame::Call(szName, [&] {
        const KRVariable* p = CheckVariable(hVariable);
        Require(piFlag != nullptr, KR_E_INVALID_PARAMETER);
        *piFlag = get(*p) ? 1 : 0;
    });
}

// Copies the range into a new vector, so what the caller gets shares no storage with the variable.
// The raw pointer has no owner until ToHandle takes it, hence both callers pass it on at once.
KRIntVector* NewIntVector(const int* pBegin, const int* pEnd)
{
    auto* p = new KRIntVector(0);
    // An empty source may have a null begin pointer (data() of an empty std::vector may be null);
    // the vector then keeps its size of 0.
    if (pBegin)
        p->mValues.assign(pBegin, pEnd);
    return p;
}
} // namespace

extern "C" KR_ErrorCode KR_GetNumVariablesInVector(KR_VariableVector pVariables, int* piCount)
{
    return KRFrame::Call(KR_FN(KR_GetNumVariablesInVector), [&] {
        const KRVariableList* p = CheckList(pVariables);
        Require(piCount != nullptr, KR_E_INVALID_PARAMETER);
        *piCount = static_cast<int>(p->size());
    });
}

extern "C" KR_ErrorCode KR_GetVariableFromVector(KR_VariableVector pVariables, int iPosition, KR_Variable* pVariable)
{
    return KRFrame::Call(KR_FN(KR_GetVariableFromVector), [&] {
        const KRVariableList* p = CheckList(pVariables);
        // With three variables, positions 1 to 3 pass and 3 reads element 2; an empty list refuses
        // every position. The test must precede the subscript, which does no checking itself.
        Require(iPosition >= 1 && iPosition <= static_cast<int>(p->size()), KR_E_INVALID_PARAMETER);
        Require(pVariable != nullptr, KR_E_INVALID_PARAMETER);
        // get() only lends the pointer: the list's smart pointer goes on owning the variable
        // behind the handle.
        KRSlot::Store((*p)[static_cast<std::size_t>(iPosition - 1)].get(), pVariable);
    });
}

extern "C" KR_ErrorCode KR_GetVariableName(KR_Variable hVariable, int iSeries, char* szBuffer, int iLength)
{
    return KRFrame::Call(KR_FN(KR_GetVariableName), [&] {
        const KRVariable* p = CheckVariable(hVariable);
        // GetUserID gives the empty text for a series the variable lacks.
        KRCallerText::Copy(p->GetInfo().GetUserID(iSeries), szBuffer, iLength);
    });
}

extern "C" KR_ErrorCode KR_GetVariableIDs(KR_Variable hVariable, KR_IntVector* pSeries)
{
    return KRFrame::Call(KR_FN(KR_GetVariableIDs), [&] {
        KRVariable* p = CheckVariable(hVariable);
        Require(pSeries != nullptr, KR_E_INVALID_PARAMETER);
        const std::vector<int>& ids = p->GetVariableIDs();
        KRIntVector::ToHandle(NewIntVector(ids.data(), ids.data() + ids.size()), pSeries);
    });
}

extern "C" KR_ErrorCode KR_IsQualitative(KR_Variable hVariable, int* piQualitative)
{
    // The same test decides in KR_GetQualitativeSettings whether there are settings to hand out,
    // so the two functions agree.
    return Flag(KR_FN(KR_IsQualitative), hVariable, piQualitative,
                [](const KRVariable& v) { return v.GetInfo().AsQualitativeVariableInfo() != nullptr; });
}

extern "C" KR_ErrorCode KR_GetQualitativeSettings(KR_Variable hVariable, KR_StringVector* pSettings)
{
    return KRFrame::Call(KR_FN(KR_GetQualitativeSettings), [&] {
        const KRVariable* p = CheckVariable(hVariable);
        Require(pSettings != nullptr, KR_E_INVALID_PARAMETER);
        const QualitativeVariableInfo* pQualitative = p->GetInfo().AsQualitativeVariableInfo();
        // This early return is a success, so code 0 alone does not prove that a vector was handed
        // out: a handle the slot held before is still there. KR_IsQualitative tells the two cases
        // apart.
        if (!pQualitative)
            return;
        std::vector<std::string> names;
        NCStringVector::Convert(pQualitative->GetSettingNames(), names);
        KRStringVector::ToHandle(new KRStringVector(std::move(names), true), pSettings);
    });
}

extern "C" KR_ErrorCode KR_IsLagged(KR_Variable hVariable, int* piLagged)
{
    // Lagged means at least one step in the list that KR_GetLagSteps copies.
    return Flag(KR_FN(KR_IsLagged), hVariable, piLagged, [](const KRVariable& v) { return v.GetLags().Size() > 0; });
}

extern "C" KR_ErrorCode KR_HasDynamicLags(KR_Variable hVariable, int* piDynamic)
{
    return Flag(KR_FN(KR_HasDynamicLags), hVariable, piDynamic, [](const KRVariable& v) { return v.HasDynamicLags(); });
}

extern "C" KR_ErrorCode KR_IsXVariable(KR_Variable hVariable, int* piX)
{
    return Flag(KR_FN(KR_IsXVariable), hVariable, piX, [](const KRVariable& v) { return v.IsX(); });
}

extern "C" KR_ErrorCode KR_IsPhaseIterationVariable(KR_Variable hVariable, int* piPhaseIteration)
{
    return Flag(KR_FN(KR_IsPhaseIterationVariable), hVariable, piPhaseIteration,
                [](const KRVariable& v) { return v.IsPhaseIterationCondition(); });
}

extern "C" KR_ErrorCode KR_GetLagSteps(KR_Variable hVariable, KR_IntVector* pLags)
{
    return KRFrame::Call(KR_FN(KR_GetLagSteps), [&] {
        const KRVariable* p = CheckVariable(hVariable);
        Require(pLags != nullptr, KR_E_INVALID_PARAMETER);
        const NCIntegralVector<int, kMisInt>& lags = p->GetLags();
        // Without lags the caller still gets a vector, of length 0, where
        // KR_GetQualitativeSettings would leave the slot alone.
        KRIntVector::ToHandle(NewIntVector(lags.begin(), lags.end()), pLags);
    });
}

// The struct is input as well as output: PhaseName and PhaseNameLength are read as the caller's
// buffer, while the other three fields are only written.
extern "C" KR_ErrorCode KR_GetVariableOrigin(KR_Variable hVariable, KR_VariableOrigin* pOrigin)
{
    return KRFrame::Call(KR_FN(KR_GetVariableOrigin), [&] {
        const KRVariable* p = CheckVariable(hVariable);
        Require(pOrigin != nullptr, KR_E_INVALID_PARAMETER);
        const VariableInfo& info = p->GetInfo();
        // The number of the phase series is kept by the project, so a variable without one cannot
        // be answered and gives the handle error.
        Require(p->GetProject() != nullptr, KR_E_INVALID_HANDLE);
        const int iPhaseSeries = p->GetProject()->GetProject().GetVariables().GetRawPhaseID();
        // The phase name is the variable's identifier in the phase series. If that series is 3,
        // identifier 3 is read; a number below 1 means no such series and leaves the name empty.
        const std::string strPhase = iPhaseSeries >= 1 ? info.GetUserID(iPhaseSeries) : std::string();
        const int iType = info.GetVariableType();
        // The buffer is checked before anything is written.
        if (!strPhase.empty())
            Require(pOrigin->PhaseName != nullptr && pOrigin->PhaseNameLength >= 1, KR_E_INVALID_PARAMETER);
        // The public type and the context are both derived from the internal iType, so
        // VariableContext must get iType and not the converted value.
        pOrigin->VariableType = GetKRVariableType(iType);
        pOrigin->Context = VariableContext(iType, info.GetContext());
        // Without a phase name the buffer keeps its old contents and may even be null. A caller
        // who reuses a buffer has to empty it first to notice this.
        if (!strPhase.empty())
            KRCallerText::Copy(strPhase, pOrigin->PhaseName, pOrigin->PhaseNameLength);
        pOrigin->TimeMaturity = info.GetValueParameter();
    });
}
