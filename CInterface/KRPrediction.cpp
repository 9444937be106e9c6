// The release of a prediction, and the prediction-set results whose
// computation comes with the Y data blocks of the result accessors
// (observed Y, Y residuals, cross-validated Y): each runs every check of
// KRPrediction.h in its order, then refuses clearly instead of handing out
// a table.
#include "KRPrediction.h"

#include "handles/InternalHelpFunctions.h"
#include "handles/KRFrame.h"
#include "handles/KRPredictionClass.h"
#include "handles/KRPredictionRules.h"
#include "nc/model/ModelInfo.h"
#include "nc/util/NotSupportedYet.h"
#include "nc/workset/ColumnTerm.h"

namespace
{
using KRFrame::Require;

// After every check of the member: the refusal.
[[noreturn]] void NotYet(const char* szWhat, const KR_VectorData* pTable)
{
    Require(pTable != nullptr, KR_E_INVALID_PARAMETER);
    ThrowNotSupportedYet(szWhat);
}

template <class Body>
KR_ErrorCode Result(const char* szName, KR_Prediction hPrediction, Body&& body)
{
    return KRFrame::Call(szName, [&] { body(CheckPredictionCall(hPrediction)); });
}
} // namespace

extern "C" KR_ErrorCode KR_ClearPrediction(KR_Prediction* pPrediction)
{
    return KRFrame::Call(KR_FN(KR_ClearPrediction), [&] {
        if (!pPrediction)
            return;
        KRPrediction* p = KRFrame::Check<KRPrediction>(*pPrediction, KR_E_INVALID_HANDLE);
        // A prediction that a batch prediction owns goes with its owner.
        Require(p->ReleasesTempObs(), KR_E_INVALID_HANDLE);
        KRHandleBase::DeleteHandle(p);
        *pPrediction = nullptr;
    });
}

// ---- scores and X data ----

// ---- predicted values and residuals ----

extern "C" KR_ErrorCode KR_GetYPredPScv(KR_Prediction hPrediction, int iComponent,
                                        KR_TriStateUnscaledState /*eUnscaled*/,
                                        KR_TriStateBacktransformedState /*eBacktransformed*/, int iYTerm,
                                        KR_VectorData* pTable)
{
    return Result(KR_FN(KR_GetYPredPScv), hPrediction, [&](const KRPredictionCall& call) {
        RequirePredictiveModel(*call.mpInfo);
        CheckComponentRule(call, iComponent, false, false);
        GetColumnTerm(iYTerm, *call.mpModel, 1);
        NotYet("The cross-validated predicted Y of a prediction set", pTable);
    });
}

extern "C" KR_ErrorCode KR_GetYPredPScvSE(KR_Prediction hPrediction, int iComponent, KR_IntVector* pYTerms,
                                          KR_VectorData* pTable)
{
    return Result(KR_FN(KR_GetYPredPScvSE), hPrediction, [&](const KRPredictionCall& call) {
        RequirePredictiveModel(*call.mpInfo);
        CheckComponentRule(call, iComponent, false, false);
        GetColumnTerms(pYTerms, *call.mpModel, 1);
        NotYet("The standard error of the cross-validated predicted Y of a prediction set", pTable);
    });
}

extern "C" KR_ErrorCode KR_GetYVarPS(KR_Prediction hPrediction, KR_TriStateUnscaledState /*eUnscaled*/,
                                     KR_TriStateBacktransformedState /*eBacktransformed*/, KR_IntVector* pYTerms,
                                     KR_VectorData* pTable)
{
    return Result(KR_FN(KR_GetYVarPS), hPrediction, [&](const KRPredictionCall& call) {
        RequirePredictiveModel(*call.mpInfo);
        GetColumnTerms(pYTerms, *call.mpModel, 1);
        NotYet("The observed Y of a prediction set", pTable);
    });
}

extern "C" KR_ErrorCode KR_GetYVarResPS(KR_Prediction hPrediction, int iComponent,
                                        KR_TriStateUnscaledState /*eUnscaled*/,
                                        KR_TriStateBacktransformedState /*eBacktransformed*/,
                                        KR_TriStateStandardizedState /*eStandardized*/, KR_IntVector* pYTerms,
                                        KR_VectorData* pTable)
{
    return Result(KR_FN(KR_GetYVarResPS), hPrediction, [&](const KRPredictionCall& call) {
        RequirePredictiveModel(*call.mpInfo);
        CheckComponentRule(call, iComponent, true, true);
        GetColumnTerms(pYTerms, *call.mpModel, 1);
        NotYet("The Y residuals of a prediction set", pTable);
    });
}

extern "C" KR_ErrorCode KR_GetYObsResPS(KR_Prediction hPrediction, int iComponent, KR_IntVector* pObservations,
                                        KR_TriStateUnscaledState /*eUnscaled*/,
                                        KR_TriStateBacktransformedState /*eBacktransformed*/, KR_VectorData* pTable)
{
    return Result(KR_FN(KR_GetYObsResPS), hPrediction, [&](const KRPredictionCall& call) {
        RequirePredictiveModel(*call.mpInfo);
        // Every component from 0 to A, also for the OPLS family.
        CheckComponentCount(call.Components(), true, iComponent);
        GetObservationPSList(call, pObservations);
        NotYet("The Y residuals of a prediction set", pTable);
    });
}

