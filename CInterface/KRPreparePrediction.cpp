// The prepare-prediction functions of the C interface: thin checks around
// the request object, whose setters check their own arguments and change
// nothing when they refuse.
#include "KRPreparePrediction.h"

#include "handles/KRFrame.h"
#include "handles/KRInternalTypedefs.h"
#include "handles/KRPredictionClass.h"
#include "handles/KRPreparePredictionClass.h"
#include "handles/KRVariable.h"
#include "handles/KRVariablesForPredict.h"

namespace
{
using KRFrame::Check;
using KRFrame::Require;

KRPreparePrediction* CheckRequest(KR_PreparePrediction hPreparePrediction)
{
    return Check<KRPreparePrediction>(hPreparePrediction, KR_E_INVALID_HANDLE, "hPreparePrediction");
}

// A code other than 0 from the request object ends the call with that code.
void Raise(int iCode)
{
    if (iCode != KR_OK)
        throw KRErrorException(iCode);
}

// The body of a setter: the request, then the setter's own work.
template <class Set>
KR_ErrorCode Setter(const char* szName, KR_PreparePrediction hPreparePrediction, Set&& set)
{
    return KRFrame::Call(szName, [&] { Raise(set(*CheckRequest(hPreparePrediction))); });
}
} // namespace

extern "C" KR_ErrorCode KR_ClearPreparePrediction(KR_PreparePrediction* pPreparePrediction)
{
    return KRFrame::Call(KR_FN(KR_ClearPreparePrediction), [&] {
        if (!pPreparePrediction)
            return;
        KRHandleBase::DeleteHandle(CheckRequest(*pPreparePrediction));
        *pPreparePrediction = nullptr;
    });
}

extern "C" KR_ErrorCode KR_GetVariablesForPrediction(KR_PreparePrediction hPreparePrediction,
                                                     KR_VariableVector* pVariables)
{
    return KRFrame::Call(KR_FN(KR_GetVariablesForPrediction), [&] {
        const KRPreparePrediction* p = CheckRequest(hPreparePrediction);
        Require(pVariables != nullptr, KR_E_INVALID_PARAMETER);
        *pVariables = ToVariableVector(p->GetVariables()->GetSharedVariables().get());
    });
}

extern "C" KR_ErrorCode KR_SetQuantitativeData(KR_PreparePrediction hPreparePrediction, int iRow, int iColumn,
                                               float fValue)
{
    return Setter(KR_FN(KR_SetQuantitativeData), hPreparePrediction,
                  [&](KRPreparePrediction& r) { return r.SetQuantitativeData(iRow, iColumn, fValue); });
}

extern "C" KR_ErrorCode KR_SetQualitativeData(KR_PreparePrediction hPreparePrediction, int iRow, int iColumn,
                                              const char* szValue)
{
    return Setter(KR_FN(KR_SetQualitativeData), hPreparePrediction,
                  [&](KRPreparePrediction& r) { return r.SetQualitativeData(iRow, iColumn, szValue); });
}

extern "C" KR_ErrorCode KR_SetQuantitativeDataRaw(KR_PreparePrediction hPreparePrediction, int iRows,
                                                  const float* pValues)
{
    return Setter(KR_FN(KR_SetQuantitativeDataRaw), hPreparePrediction,
                  [&](KRPreparePrediction& r) { return r.SetQuantitativeData(pValues, iRows); });
}

extern "C" KR_ErrorCode KR_SetQuantitativeDataMatrix(KR_PreparePrediction hPreparePrediction, KR_FloatMatrix hMatrix)
{
    return Setter(KR_FN(KR_SetQuantitativeDataMatrix), hPreparePrediction, [&](KRPreparePrediction& r) {
        return r.SetQuantitativeData(Check<KRFloatMatrix>(hMatrix, KR_E_INVALID_HANDLE, "hMatrix"));
    });
}

extern "C" KR_ErrorCode KR_SetQualitativeDataMatrix(KR_PreparePrediction hPreparePrediction, KR_StringMatrix hMatrix)
{
    return Setter(KR_FN(KR_SetQualitativeDataMatrix), hPreparePrediction, [&](KRPreparePrediction& r) {
        return r.SetQualitativeData(Check<KRStringMatrix>(hMatrix, KR_E_INVALID_HANDLE, "hMatrix"));
    });
}

extern "C" KR_ErrorCode KR_SetQuantitativeLagData(KR_PreparePrediction hPreparePrediction, KR_Variable hVariable,
                                                  int iLag, float fValue)
{
    return Setter(KR_FN(KR_SetQuantitativeLagData), hPreparePrediction, [&](KRPreparePrediction& r) {
        return r.SetQuantitativeLagData(Check<KRVariable>(hVariable, KR_E_INVALID_HANDLE, "hVariable"), iLag, fValue);
    });
}

extern "C" KR_ErrorCode KR_SetQualitativeLagData(KR_PreparePrediction hPreparePrediction, KR_Variable hVariable,
                                                 int iLag, const char* szValue)
{
    return Setter(KR_FN(KR_SetQualitativeLagData), hPreparePrediction, [&](KRPreparePrediction& r) {
        return r.SetQualitativeLagData(Check<KRVariable>(hVariable, KR_E_INVALID_HANDLE, "hVariable"), iLag, szValue);
    });
}

extern "C" KR_ErrorCode KR_SetPredictClass(KR_PreparePrediction hPreparePrediction, int iRow, int iClass)
{
    // Reported under the name hosts know this function by.
    return Setter(KR_FN(KR_SetClass), hPreparePrediction,
                  [&](KRPreparePrediction& r) { return r.SetClass(iRow, iClass); });
}

extern "C" KR_ErrorCode KR_GetPrediction(KR_PreparePrediction hPreparePrediction, KR_Prediction* pPrediction)
{
    return KRFrame::Call(KR_FN(KR_GetPrediction), [&] {
        KRPreparePrediction* p = CheckRequest(hPreparePrediction);
        Require(pPrediction != nullptr, KR_E_INVALID_PARAMETER);
        KRPrediction* pNew = nullptr;
        // A failed prediction was reported under the request's own name. The
        // slot is emptied; a prediction it held stays alive, registered with
        // the model handle, which releases it when it goes.
        if (const int iCode = p->GetPrediction(&pNew); iCode != KR_OK) {
            *pPrediction = nullptr;
            Raise(iCode);
        }
        *pPrediction =
            ToOpaque<KR_Prediction>(KRPrediction::ToHandle(pNew, reinterpret_cast<KRPrediction**>(pPrediction)));
    });
}
