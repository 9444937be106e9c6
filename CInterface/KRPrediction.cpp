// The release of a prediction, and the prediction-set results whose
// computation comes with the data blocks of the result accessors (X data,
// residuals, cross-validated Y): each runs every check of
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

extern "C" KR_ErrorCode KR_GetXVarPS(KR_Prediction hPrediction, KR_TriStateUnscaledState /*eUnscaled*/,
                                     KR_TriStateBacktransformedState /*eBacktransformed*/, KR_IntVector* pXTerms,
                                     KR_VectorData* pTable)
{
    return Result(KR_FN(KR_GetXVarPS), hPrediction, [&](const KRPredictionCall& call) {
        GetColumnTerms(pXTerms, *call.mpModel, 0);
        NotYet("The X data of a prediction set", pTable);
    });
}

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

extern "C" KR_ErrorCode KR_GetXObsPredPS(KR_Prediction hPrediction, int iComponent,
                                         KR_TriStateUnscaledState /*eUnscaled*/,
                                         KR_TriStateBacktransformedState /*eBacktransformed*/,
                                         KR_IntVector* pObservations, KR_TriStateReconstructState /*eReconstruct*/,
                                         KR_VectorData* pTable)
{
    return Result(KR_FN(KR_GetXObsPredPS), hPrediction, [&](const KRPredictionCall& call) {
        CheckComponentRule(call, iComponent, false, false);
        GetObservationPSList(call, pObservations);
        NotYet("The predicted X of a prediction set", pTable);
    });
}

extern "C" KR_ErrorCode KR_GetXObsResPS(KR_Prediction hPrediction, int iComponent,
                                        KR_TriStateUnscaledState /*eUnscaled*/,
                                        KR_TriStateBacktransformedState /*eBacktransformed*/,
                                        KR_IntVector* pObservations, KR_TriStateReconstructState /*eReconstruct*/,
                                        KR_VectorData* pTable)
{
    return Result(KR_FN(KR_GetXObsResPS), hPrediction, [&](const KRPredictionCall& call) {
        CheckComponentRule(call, iComponent, false, false);
        GetObservationPSList(call, pObservations);
        NotYet("The X residuals of a prediction set", pTable);
    });
}

extern "C" KR_ErrorCode KR_GetXVarPredPS(KR_Prediction hPrediction, int iComponent, KR_IntVector* pXTerms,
                                         KR_TriStateUnscaledState /*eUnscaled*/,
                                         KR_TriStateBacktransformedState /*eBacktransformed*/, KR_VectorData* pTable)
{
    return Result(KR_FN(KR_GetXVarPredPS), hPrediction, [&](const KRPredictionCall& call) {
        CheckComponentRule(call, iComponent, false, false);
        GetColumnTerms(pXTerms, *call.mpModel, 0);
        NotYet("The predicted X of a prediction set", pTable);
    });
}

extern "C" KR_ErrorCode KR_GetXVarResPS(KR_Prediction hPrediction, int iComponent, KR_IntVector* pXTerms,
                                        KR_TriStateUnscaledState /*eUnscaled*/,
                                        KR_TriStateBacktransformedState /*eBacktransformed*/,
                                        KR_TriStateStandardizedState /*eStandardized*/, KR_VectorData* pTable)
{
    return Result(KR_FN(KR_GetXVarResPS), hPrediction, [&](const KRPredictionCall& call) {
        CheckComponentRule(call, iComponent, true, true);
        GetColumnTerms(pXTerms, *call.mpModel, 0);
        NotYet("The X residuals of a prediction set", pTable);
    });
}
