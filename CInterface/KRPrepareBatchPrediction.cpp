// The prepare-batch-prediction functions of the C interface: thin checks
// around the request object, whose setters check their own arguments and
// change nothing when they refuse.
#include "KRPrepareBatchPrediction.h"

#include <cmath>

#include "handles/KRBatchPredictionClass.h"
#include "handles/KRFrame.h"
#include "handles/KRInternalTypedefs.h"
#include "handles/KRPrepareBatchPredictionClass.h"
#include "handles/KRSlot.h"
#include "handles/KRVariable.h"

namespace
{
using KRFrame::Check;
using KRFrame::Require;

KRPrepareBatchPrediction& CheckBatchRequest(KR_PrepareBatchPrediction hPrepareBatchPrediction)
{
    // The result is dereferenced without a test because Check ends the call for a handle that is
    // not a live request. Callers get a reference and need no null check of their own.
    return *Check<KRPrepareBatchPrediction>(hPrepareBatchPrediction, KR_E_INVALID_HANDLE, "hPrepareBatchPrediction");
}

// A code other than 0 from the request object ends the call with that code.
void RaiseBatch(int iCode)
{
    // The request object reports by return code, the frame by exception. This joins the two: the
    // throw leaves the lambda at once, so statements after a failed step do not run, and KR_OK
    // simply returns.
    if (iCode != KR_OK)
        throw KRErrorException(iCode);
}

// The body of a setter: the request, then the setter's own work.
template <class Set>
KR_ErrorCode BatchSetter(const char* szName, KR_PrepareBatchPrediction hPrepareBatchPrediction, Set&& set)
{
    // The request is checked while the argument of set is made, so a bad request handle is
    // reported before the setter's body looks at its own arguments. The body has to return a code;
    // a dropped code would turn a refusal into success.
    return KRFrame::Call(szName, [&] { RaiseBatch(set(CheckBatchRequest(hPrepareBatchPrediction))); });
}

// Hands a list out through the caller's variable.
void HandOutList(KRVariableList* pList, KR_VariableVector* pVariables)
{
    // The variable is tested before the list is converted and written last, so a refused call
    // leaves the caller's variable as it was. The list itself has already been fetched by then, as
    // it is an argument of this function.
    Require(pVariables != nullptr, KR_E_INVALID_PARAMETER);
    *pVariables = ToVariableVector(pList);
}
} // namespace

extern "C" KR_ErrorCode KR_ClearPrepareBatchPrediction(KR_PrepareBatchPrediction* pPrepareBatchPrediction)
{
    // A null address counts as nothing to do and gives success. An address whose content is not a
    // live request is a different case and gives KR_E_INVALID_HANDLE.
    return KRFrame::Call(KR_FN(KR_ClearPrepareBatchPrediction), [&] {
        if (!pPrepareBatchPrediction)
            return;
        // The kind is checked before the deletion, so a handle of another kind is not deleted as a
        // request. The caller's variable is cleared afterwards so that it does not keep the handle
        // of a deleted object; other copies of the handle are not reached.
        KRHandleBase::DeleteHandle(&CheckBatchRequest(*pPrepareBatchPrediction));
        *pPrepareBatchPrediction = nullptr;
    });
}

extern "C" KR_ErrorCode KR_GetVariablesForBatchPrediction(KR_PrepareBatchPrediction hPrepareBatchPrediction, int iPhase,
                                                          KR_VariableVector* pVariables)
{
    return KRFrame::Call(KR_FN(KR_GetVariablesForBatchPrediction), [&] {
        // A const reference is enough, as asking for the variables does not change the request.
        const KRPrepareBatchPrediction& r = CheckBatchRequest(hPrepareBatchPrediction);
        // The phase is handed to the request object as given. It is used before pVariables is
        // tested, because the list is an argument of HandOutList.
        HandOutList(r.GetVariables(iPhase), pVariables);
    });
}

extern "C" KR_ErrorCode
KR_GetBatchConditionVariablesForBatchPrediction(KR_PrepareBatchPrediction hPrepareBatchPrediction,
                                                KR_VariableVector* pVariables)
{
    return KRFrame::Call(KR_FN(KR_GetBatchConditionVariablesForBatchPrediction), [&] {
        // No phase is taken: batch conditions describe the batch as a whole. The request is still
        // checked before pVariables.
        HandOutList(CheckBatchRequest(hPrepareBatchPrediction).GetBatchConditions(), pVariables);
    });
}

extern "C" KR_ErrorCode
KR_GetPhaseIterationConditionVariablesForBatchPrediction(KR_PrepareBatchPrediction hPrepareBatchPrediction,
                                                         KR_VariableVector* pVariables)
{
    return KRFrame::Call(KR_FN(KR_GetPhaseIterationConditionVariablesForBatchPrediction), [&] {
        // These conditions are asked for without a phase as well, although their values are later
        // set per phase name and iteration.
        HandOutList(CheckBatchRequest(hPrepareBatchPrediction).GetPhaseIterationConditions(), pVariables);
    });
}

extern "C" KR_ErrorCode KR_SetQuantitativeBatchData(KR_PrepareBatchPrediction hPrepareBatchPrediction, int iPhase,
                                                    int iRow, int iColumn, float fValue)
{
    return BatchSetter(KR_FN(KR_SetQuantitativeBatchData), hPrepareBatchPrediction, [&](KRPrepareBatchPrediction& r) {
        // Sets one cell. The request's code is returned and not ignored, since BatchSetter turns
        // it into the result of the call.
        return r.SetQuantitativeData(iPhase, iRow, iColumn, fValue);
    });
}

extern "C" KR_ErrorCode KR_SetQualitativeBatchData(KR_PrepareBatchPrediction hPrepareBatchPrediction, int iPhase,
                                                   int iRow, int iColumn, const char* szValue)
{
    return BatchSetter(KR_FN(KR_SetQualitativeBatchData), hPrepareBatchPrediction, [&](KRPrepareBatchPrediction& r) {
        // The text pointer is passed on without a test; judging it, null included, is left to the
        // request's setter.
        return r.SetQualitativeData(iPhase, iRow, iColumn, szValue);
    });
}

extern "C" KR_ErrorCode KR_SetQuantitativeBatchDataMatrix(KR_PrepareBatchPrediction hPrepareBatchPrediction, int iPhase,
                                                          KR_FloatMatrix hData)
{
    return BatchSetter(
        KR_FN(KR_SetQuantitativeBatchDataMatrix), hPrepareBatchPrediction, [&](KRPrepareBatchPrediction& r) {
            // Sets the data of a phase in one call through an overload of the single-cell setter.
            // Check runs while the arguments are made, so a bad matrix handle is reported before
            // the phase is examined, and the request is not touched.
            return r.SetQuantitativeData(iPhase, Check<KRFloatMatrix>(hData, KR_E_INVALID_HANDLE, "hData"));
        });
}

extern "C" KR_ErrorCode KR_SetQualitativeBatchDataMatrix(KR_PrepareBatchPrediction hPrepareBatchPrediction, int iPhase,
                                                         KR_StringMatrix hData)
{
    return BatchSetter(
        KR_FN(KR_SetQualitativeBatchDataMatrix), hPrepareBatchPrediction, [&](KRPrepareBatchPrediction& r) {
            // Same order as for the quantitative matrix. The handle has to be a string matrix; a
            // float matrix is a live handle of the wrong kind and is refused.
            return r.SetQualitativeData(iPhase, Check<KRStringMatrix>(hData, KR_E_INVALID_HANDLE, "hData"));
        });
}

extern "C" KR_ErrorCode KR_SetQuantitativeBatchDataRaw(KR_PrepareBatchPrediction hPrepareBatchPrediction, int iPhase,
                                                       int iRows, const float* pValues)
{
    return BatchSetter(KR_FN(KR_SetQuantitativeBatchDataRaw), hPrepareBatchPrediction,
                       [&](KRPrepareBatchPrediction& r) {
                           // The count and the buffer come before the phase.
                           if (iRows < 1)
                               return static_cast<int>(KR_E_INVALID_ARRAY_SIZE);
                           // With 0 rows and a null buffer the size code is returned, as the count
                           // is tested first. The casts to int are needed because a lambda without
                           // a stated return type must return one and the same type everywhere,
                           // and the setter's code is an int.
                           if (!pValues)
                               return static_cast<int>(KR_E_INVALID_PARAMETER);
                           // The buffer carries no length and the column count is not an argument.
                           // The caller therefore has to supply enough values for iRows full rows
                           // of the phase, as this function cannot check it.
                           return r.SetQuantitativeData(iPhase, iRows, pValues);
                       });
}

extern "C" KR_ErrorCode KR_SetQuantitativeBatchConditionData(KR_PrepareBatchPrediction hPrepareBatchPrediction,
                                                             int iCondition, float fValue)
{
    // Addresses one condition by its index. There is no row, because a batch has one value per
    // condition.
    return BatchSetter(
        KR_FN(KR_SetQuantitativeBatchConditionData), hPrepareBatchPrediction,
        [&](KRPrepareBatchPrediction& r) { return r.SetQuantitativeBatchConditionData(iCondition, fValue); });
}

extern "C" KR_ErrorCode KR_SetQualitativeBatchConditionData(KR_PrepareBatchPrediction hPrepareBatchPrediction,
                                                            int iCondition, const char* szValue)
{
    return BatchSetter(
        KR_FN(KR_SetQualitativeBatchConditionData), hPrepareBatchPrediction,
        [&](KRPrepareBatchPrediction& r) { return r.SetQualitativeBatchConditionData(iCondition, szValue); });
}

extern "C" KR_ErrorCode KR_SetQuantitativeBatchConditionDataVector(KR_PrepareBatchPrediction hPrepareBatchPrediction,
                                                                   KR_FloatVector hValues)
{
    return BatchSetter(
        KR_FN(KR_SetQuantitativeBatchConditionDataVector), hPrepareBatchPrediction, [&](KRPrepareBatchPrediction& r) {
            // The argument type picks the overload: a checked float vector sets the conditions
            // together, while an index and a value set one. A bad vector handle ends the call
            // before the setter is entered.
            return r.SetQuantitativeBatchConditionData(Check<KRFloatVector>(hValues, KR_E_INVALID_HANDLE, "hValues"));
        });
}

extern "C" KR_ErrorCode KR_SetQualitativeBatchConditionDataVector(KR_PrepareBatchPrediction hPrepareBatchPrediction,
                                                                  KR_StringVector hValues)
{
    return BatchSetter(
        KR_FN(KR_SetQualitativeBatchConditionDataVector), hPrepareBatchPrediction, [&](KRPrepareBatchPrediction& r) {
            // The string counterpart, which accepts a string vector handle and refuses other kinds
            // with KR_E_INVALID_HANDLE.
            return r.SetQualitativeBatchConditionData(Check<KRStringVector>(hValues, KR_E_INVALID_HANDLE, "hValues"));
        });
}

extern "C" KR_ErrorCode KR_SetPhaseIterations(KR_PrepareBatchPrediction hPrepareBatchPrediction, int iPhase,
                                              KR_IntVector hIterations)
{
    return BatchSetter(KR_FN(KR_SetPhaseIterations), hPrepareBatchPrediction, [&](KRPrepareBatchPrediction& r) {
        // The iterations come as an integer vector handle, which is checked before the phase index
        // reaches the request.
        return r.SetPhaseIterations(iPhase, Check<KRIntVector>(hIterations, KR_E_INVALID_HANDLE, "hIterations"));
    });
}

extern "C" KR_ErrorCode KR_SetQuantitativePhaseIterationConditionData(KR_PrepareBatchPrediction hPrepareBatchPrediction,
                                                                      int iCondition, const char* szPhaseName,
                                                                      int iIteration, float fValue)
{
    return BatchSetter(KR_FN(KR_SetQuantitativePhaseIterationConditionData), hPrepareBatchPrediction,
                       [&](KRPrepareBatchPrediction& r) {
                           // The phase is given by name here, unlike the index used for phase
                           // data. Condition, phase name and iteration together address one value.
                           return r.SetQuantitativePhaseIterationConditionData(iCondition, szPhaseName, iIteration,
                                                                               fValue);
                       });
}

extern "C" KR_ErrorCode KR_SetQualitativePhaseIterationConditionData(KR_PrepareBatchPrediction hPrepareBatchPrediction,
                                                                     int iCondition, const char* szPhaseName,
                                                                     int iIteration, const char* szValue)
{
    return BatchSetter(
        KR_FN(KR_SetQualitativePhaseIterationConditionData), hPrepareBatchPrediction, [&](KRPrepareBatchPrediction& r) {
            // Takes the same address as the quantitative setter, with a text as the value. Neither
            // string is tested before the request sees it.
            return r.SetQualitativePhaseIterationConditionData(iCondition, szPhaseName, iIteration, szValue);
        });
}

extern "C" KR_ErrorCode
KR_SetQuantitativePhaseIterationConditionDataMatrix(KR_PrepareBatchPrediction hPrepareBatchPrediction,
                                                    const char* szPhaseName, KR_FloatMatrix hData)
{
    return BatchSetter(KR_FN(KR_SetQuantitativePhaseIterationConditionDataMatrix), hPrepareBatchPrediction,
                       [&](KRPrepareBatchPrediction& r) {
                           // The matrix overload takes the data first and the phase name second,
                           // the reverse of the C signature. Condition and iteration are not
                           // passed, since the matrix covers them.
                           return r.SetQuantitativePhaseIterationConditionData(
                               Check<KRFloatMatrix>(hData, KR_E_INVALID_HANDLE, "hData"), szPhaseName);
                       });
}

extern "C" KR_ErrorCode
KR_SetQualitativePhaseIterationConditionDataMatrix(KR_PrepareBatchPrediction hPrepareBatchPrediction,
                                                   const char* szPhaseName, KR_StringMatrix hData)
{
    return BatchSetter(KR_FN(KR_SetQualitativePhaseIterationConditionDataMatrix), hPrepareBatchPrediction,
                       [&](KRPrepareBatchPrediction& r) {
                           // Same reversed order as the quantitative matrix. The handle check runs
                           // before the phase name is looked at by the setter.
                           return r.SetQualitativePhaseIterationConditionData(
                               Check<KRStringMatrix>(hData, KR_E_INVALID_HANDLE, "hData"), szPhaseName);
                       });
}

extern "C" KR_ErrorCode KR_GetBatchPrediction(KR_PrepareBatchPrediction hPrepareBatchPrediction,
                                              KR_BatchPrediction* pBatchPrediction)
{
    return KRFrame::Call(KR_FN(KR_GetBatchPrediction), [&] {
        KRPrepareBatchPrediction& r = CheckBatchRequest(hPrepareBatchPrediction);
        // Has to precede the steps below, which read and write through the pointer.
        Require(pBatchPrediction != nullptr, KR_E_INVALID_PARAMETER);
        // A live handle of another kind in the slot is refused before the
        // batch is predicted. A failed prediction, reported under the
        // request's own name, empties the slot (a batch prediction it held
        // stays alive until its model handle ends it) and is reported again
        // under this function's name, its last error keeping the run's own
        // detail.
        KRSlot::RequireOwnKind<KRBatchPrediction>(*pBatchPrediction, KR_E_INVALID_HANDLE);
        // Receives the new batch prediction so that the caller's slot is not written by the run
        // itself.
        KRBatchPrediction* pNew = nullptr;
        if (const int iCode = r.GetBatchPrediction(&pNew); iCode != KR_OK) {
            *pBatchPrediction = nullptr;
            // Throws, so the slot has to be emptied before this line. The release and the
            // assignment below are skipped.
            RaiseBatch(iCode);
        }
        // The old batch prediction is let go after the new one exists, and its handle is still
        // read from the slot here. Assigning the slot first would lose that handle.
        KRSlot::Release<KRBatchPrediction>(*pBatchPrediction, pNew, KR_E_INVALID_HANDLE);
        *pBatchPrediction = ToOpaque<KR_BatchPrediction>(pNew);
    });
}

extern "C" KR_ErrorCode KR_GetLocalCenteringInfo(KR_PrepareBatchPrediction hPrepareBatchPrediction, int iPhase,
                                                 KR_VariableVector* pVariables, KR_FloatVector* pDefaults)
{
    return KRFrame::Call(KR_FN(KR_GetLocalCenteringInfo), [&] {
        const KRPrepareBatchPrediction& r = CheckBatchRequest(hPrepareBatchPrediction);
        // Phases count from 1: with three phases, 0 and 4 are refused. This comes before the
        // pointer test, so a bad phase together with null pointers gives the phase code.
        Require(iPhase >= 1 && iPhase <= r.SizePhases(), KR_E_INVALID_PHASE_INDEX);
        Require(pVariables != nullptr && pDefaults != nullptr, KR_E_INVALID_PARAMETER);
        // Tested before any work because the vector in this slot is replaced at the end; a live
        // handle of another kind must not be overwritten.
        KRSlot::RequireOwnKind<KRFloatVector>(*pDefaults, KR_E_INVALID_HANDLE);
        KRVariableList* pList = nullptr;
        RaiseBatch(r.GetLocalCenteringVariables(iPhase, &pList));
        std::vector<float> values;
        // Both lists are fetched before either output is written, so a failure in this second step
        // does not leave the caller with variables but no defaults.
        RaiseBatch(r.GetLocalCenteringDefaultValues(iPhase, values));
        // The vector starts empty and takes over the values by move. The unique_ptr frees it if
        // something throws before it is handed over.
        auto pNew = std::make_unique<KRFloatVector>(0);
        pNew->mValues = std::move(values);
        // Ownership leaves the unique_ptr here. The variables are written after it, so they stay
        // unchanged if this step fails.
        KRFloatVector::ToHandle(pNew.release(), pDefaults);
        *pVariables = ToVariableVector(pList);
    });
}

extern "C" KR_ErrorCode KR_SpecifyLocalCentering(KR_PrepareBatchPrediction hPrepareBatchPrediction, int iPhase,
                                                 KR_VariableVector hVariables, KR_FloatVector hValues)
{
    return KRFrame::Call(KR_FN(KR_SpecifyLocalCentering), [&] {
        KRPrepareBatchPrediction& r = CheckBatchRequest(hPrepareBatchPrediction);
        Require(iPhase >= 1 && iPhase <= r.SizePhases(), KR_E_INVALID_PHASE_INDEX);
        // An unusable variable list shows up as null and gives KR_E_INVALID_PARAMETER, whereas a
        // bad value vector below gives KR_E_INVALID_HANDLE.
        const KRVariableList* pList = FromVariableVector(hVariables);
        Require(pList != nullptr, KR_E_INVALID_PARAMETER);
        const KRFloatVector* pValues = Check<KRFloatVector>(hValues, KR_E_INVALID_HANDLE, "hValues");
        // Values and variables are paired by position, so three variables need exactly three
        // centres. The checks finish before the recording starts: if the third of three values is
        // infinite, the first two are not recorded either.
        Require(pValues->mValues.size() == pList->size(), KR_E_INVALID_PARAMETER);
        // A centre that is not a number would make every centred value one.
        for (const float f : pValues->mValues)
            Require(std::isfinite(f), KR_E_INVALID_PARAMETER);
        // A failure of the recording is reported under its own name, then
        // again under this function's.
        RaiseBatch(KRFrame::Run("SpecifyLocalCentering",
                                [&]() -> int { return r.SpecifyLocalCentering(iPhase, pList, pValues->mValues); }));
    });
}
