// Aligned trajectories of batch evolution models and of their predictions:
// scores, orthogonal scores, DModX, maturity, variables and predicted Y,
// their averages and standard deviations, limits, T2 ranges and
// out-of-control sums. Each function checks its handle, the model's state,
// its components and the batch selection in that order, then asks the
// project's result accessor for one table.
#include "KRBatch.h"

#include <cmath>
#include <memory>

#include "handles/InternalHelpFunctions.h"
#include "handles/KRBatchModelClass.h"
#include "handles/KRConversions.h"
#include "handles/KRFittedModel.h"
#include "handles/KRFrame.h"
#include "handles/KRPredictionClass.h"
#include "handles/KRPredictionRules.h"
#include "handles/KRVectorDataClass.h"
#include "nc/project/GetProjectDataMatrix.h"
#include "nc/util/NCError.h"
#include "nc/workset/ColumnTerm.h"

namespace
{
using KRFrame::Require;

// The fitted batch evolution model of a handle (38, then 17).
FittedModel FittedBEM(KR_Model hModel)
{
    const KRBEModel& model = CheckBatchEvolutionModel(hModel);
    const int iModel = model.GetModelNumber();
    const KRXProject& project = model.GetProjectHandle().GetProject();
    Require(project.IsModelFitted(iModel), KR_E_MODEL_NOT_FITTED);
    return FittedModel{&model, iModel, project, model.GetNCModelInfo()};
}

// A prediction of a batch evolution model (15, then 42).
KRPredictionCall BEMPrediction(KR_Prediction hPrediction)
{
    KRPrediction* p = KRFrame::Check<KRPrediction>(hPrediction, KR_E_INVALID_HANDLE, "hPrediction");
    Require(dynamic_cast<KRBEModel*>(&p->GetModelHandle()) != nullptr, KR_E_NOT_BATCH_EVOLUTION_MODEL);
    return CheckPredictionCall(hPrediction);
}

bool IsOPLSModel(const ModelInfo& info)
{
    return IsOPLS(info);
}

// DModX: the OPLS family takes its last component whatever the argument,
// other models 0..A.
int DModXComponent(const ModelInfo& info, int iComponent)
{
    const int A = info.SizeComponents();
    if (IsOPLSModel(info))
        return A;
    CheckComponentCount(A, true, iComponent);
    return iComponent;
}

// The X-side orthogonal components of a model function: the OPLS family
// (21), with X-side orthogonal components (33), then 1..Ao (25, 26).
void CheckXSideOrthogonal(const FittedModel& m, int iComponent)
{
    m.OPLS21().XSide33();
    CheckComponentCount(m.XOrthogonal(), false, iComponent);
}

// The T2 range pair: -1 as the last component stands for n; the OPLS
// family takes 1..n only, other models two components 1..A.
int CheckT2Pair(const ModelInfo& info, int iFirst, int iLast)
{
    const int n = GetNumT2RangeComponents(info);
    if (iLast == -1)
        iLast = n;
    if (IsOPLSModel(info)) {
        if (iFirst != 1 || iLast != n)
            throw KRErrorException(KR_E_INVALID_COMPONENT,
                                   ExceptionMessage("T2Range for an OPLS model is only valid for component 1 to last "
                                                    "(Predictive + X Side orthogonal)."));
        return iLast;
    }
    CheckComponentCount(info.SizeComponents(), false, iFirst);
    CheckComponentCount(info.SizeComponents(), false, iLast);
    return iLast;
}

// Predicted Y exists for models that predict Y.
void RequirePLSOrOPLS(const ModelInfo& info, int iModel)
{
    if ((ModelTypeE::Kind(info.meModelType) & 0x1E) == 0)
        throw NCError(ExceptionMessage("Model {1} is not a PLS or OPLS model.") % iModel);
}

double Multiplier(float f)
{
    Require(std::isfinite(f), KR_E_INVALID_PARAMETER);
    return static_cast<double>(f);
}

TriState::State Tri(int iValue)
{
    return GetTriStateValue(iValue);
}

template <class E>
bool Yes(const E& e)
{
    return CallerEnumValue(e) != 0;
}

// The X term at a 1-based index (8 outside), or the model's first Y term.
ColumnTerm XTerm(const KRModel& model, int iIndex)
{
    const auto pTerms = GetColumnTerm(iIndex, model, 0);
    return (*pTerms)[1];
}

ColumnTerm FirstYTerm(const KRModel& model)
{
    const auto pTerms = GetColumnTerm(1, model, 1);
    return (*pTerms)[1];
}

void RequireSlot(const KR_VectorData* pResult)
{
    Require(pResult != nullptr, KR_E_INVALID_PARAMETER);
}

// A model function: the fitted model, its checks, the table into the slot.
template <class Body>
KR_ErrorCode ModelTable(const char* szName, KR_Model hModel, KR_VectorData* pResult, Body&& body)
{
    return KRFrame::Call(szName, [&] {
        const FittedModel m = FittedBEM(hModel);
        RequireSlot(pResult);
        StoreTable(body(m), pResult);
    });
}

// A prediction function: the prediction, its checks, the table.
template <class Body>
KR_ErrorCode PredictionTable(const char* szName, KR_Prediction hPrediction, KR_VectorData* pResult, Body&& body)
{
    return KRFrame::Call(szName, [&] {
        const KRPredictionCall call = BEMPrediction(hPrediction);
        RequireSlot(pResult);
        StoreTable(body(call), pResult);
    });
}
} // namespace

// ---- scores, orthogonal scores, DModX, maturity -------------------------------------------------

extern "C" KR_ErrorCode KR_GetAlignedT(KR_Model hModel, int iComponent, KR_IntVector* pBatches, KR_VectorData* pResult)
{
    return ModelTable(KR_FN(KR_GetAlignedT), hModel, pResult, [&](const FittedModel& m) {
        CheckComponentCount(m.Components(), false, iComponent);
        const auto pList = GetBatchIndexes(*m.mpHandle, pBatches);
        return m.Accessor().GetAlignedT(m.miModel, iComponent, pList.get());
    });
}

extern "C" KR_ErrorCode KR_GetAlignedTo(KR_Model hModel, int iComponent, KR_IntVector* pBatches, KR_VectorData* pResult)
{
    return ModelTable(KR_FN(KR_GetAlignedTo), hModel, pResult, [&](const FittedModel& m) {
        CheckXSideOrthogonal(m, iComponent);
        const auto pList = GetBatchIndexes(*m.mpHandle, pBatches);
        return m.Accessor().GetAlignedTO(m.miModel, iComponent, pList.get());
    });
}

extern "C" KR_ErrorCode KR_GetAlignedDModX(KR_Model hModel, int iComponent, KR_TriStateNormalizedState eNormalized,
                                           KR_TriStateModelingPowerWeightedState eWeighted, KR_IntVector* pBatches,
                                           KR_VectorData* pResult)
{
    return ModelTable(KR_FN(KR_GetAlignedDModX), hModel, pResult, [&](const FittedModel& m) {
        const int c = DModXComponent(*m.mpInfo, iComponent);
        const auto pList = GetBatchIndexes(*m.mpHandle, pBatches);
        return m.Accessor().GetAlignedDModX(m.miModel, c, Tri(CallerEnumValue(eNormalized)),
                                            Tri(CallerEnumValue(eWeighted)), pList.get());
    });
}

extern "C" KR_ErrorCode KR_GetAlignedTimeMaturity(KR_Model hModel, KR_VectorData* pResult)
{
    return ModelTable(KR_FN(KR_GetAlignedTimeMaturity), hModel, pResult,
                      [&](const FittedModel& m) { return m.Accessor().GetAlignedTimeMaturity(m.miModel); });
}

extern "C" KR_ErrorCode KR_GetAlignedTPS(KR_Prediction hPrediction, int iComponent, KR_VectorData* pResult)
{
    return PredictionTable(KR_FN(KR_GetAlignedTPS), hPrediction, pResult, [&](const KRPredictionCall& call) {
        CheckComponentCount(call.mpInfo->SizeComponents(), false, iComponent);
        return PredictionAccessor(call, pResult).GetAlignedTPS(call.Model(), iComponent, nullptr);
    });
}

extern "C" KR_ErrorCode KR_GetAlignedToPS(KR_Prediction hPrediction, int iComponent, KR_VectorData* pResult)
{
    return PredictionTable(KR_FN(KR_GetAlignedToPS), hPrediction, pResult, [&](const KRPredictionCall& call) {
        // A model outside the OPLS family has no orthogonal scores at all.
        RequireOPLSModel(*call.mpInfo);
        CheckComponentCount(call.mpInfo->SizeXSideOrthogonalComponents(), false, iComponent);
        return PredictionAccessor(call, pResult).GetAlignedTOPS(call.Model(), iComponent, nullptr);
    });
}

extern "C" KR_ErrorCode KR_GetAlignedDModXPS(KR_Prediction hPrediction, int iComponent,
                                             KR_TriStateNormalizedState eNormalized,
                                             KR_TriStateModelingPowerWeightedState eWeighted, KR_VectorData* pResult)
{
    return PredictionTable(KR_FN(KR_GetAlignedDModXPS), hPrediction, pResult, [&](const KRPredictionCall& call) {
        const int c = DModXComponent(*call.mpInfo, iComponent);
        return PredictionAccessor(call, pResult)
            .GetAlignedDModXPS(call.Model(), c, Tri(CallerEnumValue(eNormalized)), Tri(CallerEnumValue(eWeighted)),
                               nullptr);
    });
}

extern "C" KR_ErrorCode KR_GetAlignedTimeMaturityPS(KR_Prediction hPrediction, KR_VectorData* pResult)
{
    return PredictionTable(KR_FN(KR_GetAlignedTimeMaturityPS), hPrediction, pResult, [&](const KRPredictionCall& call) {
        return PredictionAccessor(call, pResult).GetAlignedTimeMaturityPS(call.Model());
    });
}

// ---- variables and predicted Y ------------------------------------------------------------------

extern "C" KR_ErrorCode KR_GetAlignedXVar(KR_Model hModel, KR_TriStateUnscaledState eUnscaled,
                                          KR_TriStateBacktransformedState eBackTransformed, int iXVariable,
                                          KR_IntVector* pBatches, KR_VectorData* pResult)
{
    return ModelTable(KR_FN(KR_GetAlignedXVar), hModel, pResult, [&](const FittedModel& m) {
        const auto pList = GetBatchIndexes(*m.mpHandle, pBatches);
        return m.Accessor().GetAlignedXVar(m.miModel, Yes(eUnscaled), Yes(eBackTransformed),
                                           XTerm(*m.mpHandle, iXVariable), pList.get());
    });
}

extern "C" KR_ErrorCode KR_GetAlignedYVar(KR_Model hModel, KR_TriStateUnscaledState eUnscaled,
                                          KR_TriStateBacktransformedState eBackTransformed, KR_IntVector* pBatches,
                                          KR_VectorData* pResult)
{
    return ModelTable(KR_FN(KR_GetAlignedYVar), hModel, pResult, [&](const FittedModel& m) {
        const auto pList = GetBatchIndexes(*m.mpHandle, pBatches);
        return m.Accessor().GetAlignedYVar(m.miModel, Yes(eUnscaled), Yes(eBackTransformed), FirstYTerm(*m.mpHandle),
                                           pList.get());
    });
}

extern "C" KR_ErrorCode KR_GetAlignedYPred(KR_Model hModel, int iComponent, KR_TriStateUnscaledState eUnscaled,
                                           KR_TriStateBacktransformedState eBackTransformed, KR_IntVector* pBatches,
                                           KR_VectorData* pResult)
{
    return ModelTable(KR_FN(KR_GetAlignedYPred), hModel, pResult, [&](const FittedModel& m) {
        CheckComponentCount(m.Components(), false, iComponent);
        const auto pList = GetBatchIndexes(*m.mpHandle, pBatches);
        RequirePLSOrOPLS(*m.mpInfo, m.miModel);
        return m.Accessor().GetAlignedYPred(m.miModel, iComponent, Yes(eUnscaled), Yes(eBackTransformed),
                                            FirstYTerm(*m.mpHandle), pList.get());
    });
}

extern "C" KR_ErrorCode KR_GetAlignedXVarPS(KR_Prediction hPrediction, KR_TriStateUnscaledState eUnscaled,
                                            KR_TriStateBacktransformedState eBackTransformed, int iXVariable,
                                            KR_VectorData* pResult)
{
    return PredictionTable(KR_FN(KR_GetAlignedXVarPS), hPrediction, pResult, [&](const KRPredictionCall& call) {
        const ColumnTerm term = XTerm(*call.mpModel, iXVariable);
        return PredictionAccessor(call, pResult)
            .GetAlignedXVarPS(call.Model(), Yes(eUnscaled), Yes(eBackTransformed), term, nullptr);
    });
}

extern "C" KR_ErrorCode KR_GetAlignedYVarPS(KR_Prediction hPrediction, KR_TriStateUnscaledState eUnscaled,
                                            KR_TriStateBacktransformedState eBackTransformed, KR_VectorData* pResult)
{
    return PredictionTable(KR_FN(KR_GetAlignedYVarPS), hPrediction, pResult, [&](const KRPredictionCall& call) {
        const ColumnTerm term = FirstYTerm(*call.mpModel);
        return PredictionAccessor(call, pResult)
            .GetAlignedYVarPS(call.Model(), Yes(eUnscaled), Yes(eBackTransformed), term, nullptr);
    });
}

extern "C" KR_ErrorCode KR_GetAlignedYPredPS(KR_Prediction hPrediction, int iComponent,
                                             KR_TriStateUnscaledState eUnscaled,
                                             KR_TriStateBacktransformedState eBackTransformed, KR_VectorData* pResult)
{
    return PredictionTable(KR_FN(KR_GetAlignedYPredPS), hPrediction, pResult, [&](const KRPredictionCall& call) {
        CheckComponentCount(call.mpInfo->SizeComponents(), false, iComponent);
        RequirePLSOrOPLS(*call.mpInfo, call.Model());
        const ColumnTerm term = FirstYTerm(*call.mpModel);
        return PredictionAccessor(call, pResult)
            .GetAlignedYPredPS(call.Model(), iComponent, Yes(eUnscaled), Yes(eBackTransformed), term, nullptr);
    });
}

// ---- averages and standard deviations -----------------------------------------------------------

namespace
{
KR_ErrorCode TStatistic(const char* szName, KR_Model hModel, int iComponent, bool bAverage, KR_VectorData* pResult)
{
    return ModelTable(szName, hModel, pResult, [&](const FittedModel& m) {
        CheckComponentCount(m.Components(), false, iComponent);
        return m.Accessor().GetAlignedTStdDevAndAverage(m.miModel, iComponent, bAverage, !bAverage);
    });
}

KR_ErrorCode ToStatistic(const char* szName, KR_Model hModel, int iComponent, bool bAverage, KR_VectorData* pResult)
{
    return ModelTable(szName, hModel, pResult, [&](const FittedModel& m) {
        CheckXSideOrthogonal(m, iComponent);
        return m.Accessor().GetAlignedTOStdDevAndAverage(m.miModel, iComponent, bAverage, !bAverage);
    });
}

KR_ErrorCode DModXStatistic(const char* szName, KR_Model hModel, int iComponent, int iNormalized, int iWeighted,
                            bool bAverage, KR_VectorData* pResult)
{
    return ModelTable(szName, hModel, pResult, [&](const FittedModel& m) {
        CheckComponentCount(m.Components(), true, iComponent);
        return m.Accessor().GetAlignedDModXStdDevAndAverage(m.miModel, iComponent, Tri(iNormalized), Tri(iWeighted),
                                                            bAverage, !bAverage);
    });
}

KR_ErrorCode XVarStatistic(const char* szName, KR_Model hModel, bool bUnscaled, bool bBack, int iX, bool bAverage,
                           KR_VectorData* pResult)
{
    return ModelTable(szName, hModel, pResult, [&](const FittedModel& m) {
        return m.Accessor().GetAlignedXVarStdDevAndAverage(m.miModel, bUnscaled, bBack, XTerm(*m.mpHandle, iX),
                                                           bAverage, !bAverage);
    });
}

KR_ErrorCode YVarStatistic(const char* szName, KR_Model hModel, bool bUnscaled, bool bBack, bool bAverage,
                           KR_VectorData* pResult)
{
    return ModelTable(szName, hModel, pResult, [&](const FittedModel& m) {
        return m.Accessor().GetAlignedYVarStdDevAndAverage(m.miModel, bUnscaled, bBack, FirstYTerm(*m.mpHandle),
                                                           bAverage, !bAverage);
    });
}

KR_ErrorCode YPredStatistic(const char* szName, KR_Model hModel, int iComponent, bool bUnscaled, bool bBack,
                            bool bAverage, KR_VectorData* pResult)
{
    return ModelTable(szName, hModel, pResult, [&](const FittedModel& m) {
        CheckComponentCount(m.Components(), false, iComponent);
        RequirePLSOrOPLS(*m.mpInfo, m.miModel);
        return m.Accessor().GetAlignedYPredStdDevAndAverage(m.miModel, iComponent, bUnscaled, bBack,
                                                            FirstYTerm(*m.mpHandle), bAverage, !bAverage);
    });
}
} // namespace

extern "C" KR_ErrorCode KR_GetAlignedTAverageBatch(KR_Model hModel, int iComponent, KR_VectorData* pResult)
{
    return TStatistic(KR_FN(KR_GetAlignedTAverageBatch), hModel, iComponent, true, pResult);
}

extern "C" KR_ErrorCode KR_GetAlignedTStdDevBatch(KR_Model hModel, int iComponent, KR_VectorData* pResult)
{
    return TStatistic(KR_FN(KR_GetAlignedTStdDevBatch), hModel, iComponent, false, pResult);
}

extern "C" KR_ErrorCode KR_GetAlignedToAverageBatch(KR_Model hModel, int iComponent, KR_VectorData* pResult)
{
    return ToStatistic(KR_FN(KR_GetAlignedToAverageBatch), hModel, iComponent, true, pResult);
}

extern "C" KR_ErrorCode KR_GetAlignedToStdDevBatch(KR_Model hModel, int iComponent, KR_VectorData* pResult)
{
    return ToStatistic(KR_FN(KR_GetAlignedToStdDevBatch), hModel, iComponent, false, pResult);
}

extern "C" KR_ErrorCode KR_GetAlignedDModXAverageBatch(KR_Model hModel, int iComponent,
                                                       KR_TriStateNormalizedState eNormalized,
                                                       KR_TriStateModelingPowerWeightedState eWeighted,
                                                       KR_VectorData* pResult)
{
    return DModXStatistic(KR_FN(KR_GetAlignedDModXAverageBatch), hModel, iComponent, CallerEnumValue(eNormalized),
                          CallerEnumValue(eWeighted), true, pResult);
}

extern "C" KR_ErrorCode KR_GetAlignedDModXStdDevBatch(KR_Model hModel, int iComponent,
                                                      KR_TriStateNormalizedState eNormalized,
                                                      KR_TriStateModelingPowerWeightedState eWeighted,
                                                      KR_VectorData* pResult)
{
    return DModXStatistic(KR_FN(KR_GetAlignedDModXStdDevBatch), hModel, iComponent, CallerEnumValue(eNormalized),
                          CallerEnumValue(eWeighted), false, pResult);
}

extern "C" KR_ErrorCode KR_GetAlignedXVarAverageBatch(KR_Model hModel, KR_TriStateUnscaledState eUnscaled,
                                                      KR_TriStateBacktransformedState eBackTransformed, int iXVariable,
                                                      KR_VectorData* pResult)
{
    return XVarStatistic(KR_FN(KR_GetAlignedXVarAverageBatch), hModel, Yes(eUnscaled), Yes(eBackTransformed),
                         iXVariable, true, pResult);
}

extern "C" KR_ErrorCode KR_GetAlignedXVarStdDevBatch(KR_Model hModel, KR_TriStateUnscaledState eUnscaled,
                                                     KR_TriStateBacktransformedState eBackTransformed, int iXVariable,
                                                     KR_VectorData* pResult)
{
    return XVarStatistic(KR_FN(KR_GetAlignedXVarStdDevBatch), hModel, Yes(eUnscaled), Yes(eBackTransformed), iXVariable,
                         false, pResult);
}

extern "C" KR_ErrorCode KR_GetAlignedYVarAverageBatch(KR_Model hModel, KR_TriStateUnscaledState eUnscaled,
                                                      KR_TriStateBacktransformedState eBackTransformed,
                                                      KR_VectorData* pResult)
{
    return YVarStatistic(KR_FN(KR_GetAlignedYVarAverageBatch), hModel, Yes(eUnscaled), Yes(eBackTransformed), true,
                         pResult);
}

extern "C" KR_ErrorCode KR_GetAlignedYVarStdDevBatch(KR_Model hModel, KR_TriStateUnscaledState eUnscaled,
                                                     KR_TriStateBacktransformedState eBackTransformed,
                                                     KR_VectorData* pResult)
{
    return YVarStatistic(KR_FN(KR_GetAlignedYVarStdDevBatch), hModel, Yes(eUnscaled), Yes(eBackTransformed), false,
                         pResult);
}

extern "C" KR_ErrorCode KR_GetAlignedYPredAverageBatch(KR_Model hModel, int iComponent,
                                                       KR_TriStateUnscaledState eUnscaled,
                                                       KR_TriStateBacktransformedState eBackTransformed,
                                                       KR_VectorData* pResult)
{
    return YPredStatistic(KR_FN(KR_GetAlignedYPredAverageBatch), hModel, iComponent, Yes(eUnscaled),
                          Yes(eBackTransformed), true, pResult);
}

extern "C" KR_ErrorCode KR_GetAlignedYPredStdDevBatch(KR_Model hModel, int iComponent,
                                                      KR_TriStateUnscaledState eUnscaled,
                                                      KR_TriStateBacktransformedState eBackTransformed,
                                                      KR_VectorData* pResult)
{
    return YPredStatistic(KR_FN(KR_GetAlignedYPredStdDevBatch), hModel, iComponent, Yes(eUnscaled),
                          Yes(eBackTransformed), false, pResult);
}

// ---- limits and T2 ranges -----------------------------------------------------------------------

extern "C" KR_ErrorCode KR_GetBEMLimits(KR_Model hModel, KR_LimitType eType, int iComponent, int iLastComponent,
                                        KR_VectorData* pResult)
{
    return ModelTable(KR_FN(KR_GetBEMLimits), hModel, pResult, [&](const FittedModel& m) {
        const int iType = CallerEnumValue(eType);
        int iLast = iLastComponent;
        if (iType == KR_LimitScore)
            CheckComponentCount(m.Components(), false, iComponent);
        else if (iType == KR_LimitDModX)
            CheckComponentCount(m.Components(), true, iComponent);
        else if (iType == KR_LimitT2Range)
            iLast = CheckT2Pair(*m.mpInfo, iComponent, iLastComponent);
        else
            throw KRErrorException(KR_E_INVALID_PARAMETER);
        return m.Accessor().GetLLLimits(static_cast<GetProjectDataMatrix::ELimitType>(iType), m.miModel, iComponent,
                                        iLast);
    });
}

extern "C" KR_ErrorCode KR_GetAlignedT2Range(KR_Model hModel, int iFirst, int iLast, KR_IntVector* pBatches,
                                             KR_VectorData* pResult)
{
    return ModelTable(KR_FN(KR_GetAlignedT2Range), hModel, pResult, [&](const FittedModel& m) {
        const int iTo = CheckT2Pair(*m.mpInfo, iFirst, iLast);
        const auto pList = GetBatchIndexes(*m.mpHandle, pBatches);
        return m.Accessor().GetAlignedT2Range(m.miModel, iFirst, iTo, pList.get());
    });
}

namespace
{
KR_ErrorCode T2RangeStatistic(const char* szName, KR_Model hModel, int iFirst, int iLast, bool bAverage,
                              KR_VectorData* pResult)
{
    return ModelTable(szName, hModel, pResult, [&](const FittedModel& m) {
        const int iTo = CheckT2Pair(*m.mpInfo, iFirst, iLast);
        return m.Accessor().GetAlignedT2RangeStdDevAndAverage(m.miModel, iFirst, iTo, bAverage, !bAverage);
    });
}
} // namespace

extern "C" KR_ErrorCode KR_GetAlignedT2RangeAverageBatch(KR_Model hModel, int iFirst, int iLast, KR_VectorData* pResult)
{
    return T2RangeStatistic(KR_FN(KR_GetAlignedT2RangeAverageBatch), hModel, iFirst, iLast, true, pResult);
}

extern "C" KR_ErrorCode KR_GetAlignedT2RangeStdDevBatch(KR_Model hModel, int iFirst, int iLast, KR_VectorData* pResult)
{
    return T2RangeStatistic(KR_FN(KR_GetAlignedT2RangeStdDevBatch), hModel, iFirst, iLast, false, pResult);
}

extern "C" KR_ErrorCode KR_GetAlignedT2RangeOOCSum(KR_Model hModel, int iFirst, int iLast, KR_VectorData* pResult)
{
    return ModelTable(KR_FN(KR_GetAlignedT2RangeOOCSum), hModel, pResult, [&](const FittedModel& m) {
        const int iTo = CheckT2Pair(*m.mpInfo, iFirst, iLast);
        return m.Accessor().GetT2RangeAlignedOOCBatchSums(m.miModel, iFirst, iTo);
    });
}

extern "C" KR_ErrorCode KR_GetAlignedT2RangePS(KR_Prediction hPrediction, int iFirst, int iLast, KR_VectorData* pResult)
{
    return PredictionTable(KR_FN(KR_GetAlignedT2RangePS), hPrediction, pResult, [&](const KRPredictionCall& call) {
        const int iTo = CheckT2Pair(*call.mpInfo, iFirst, iLast);
        return PredictionAccessor(call, pResult).GetAlignedT2RangePS(call.Model(), iFirst, iTo, nullptr);
    });
}

extern "C" KR_ErrorCode KR_GetAlignedT2RangePSOOCSum(KR_Prediction hPrediction, int iFirst, int iLast,
                                                     KR_VectorData* pResult)
{
    return PredictionTable(
        KR_FN(KR_GetAlignedT2RangePSOOCSum), hPrediction, pResult, [&](const KRPredictionCall& call) {
            const int iTo = CheckT2Pair(*call.mpInfo, iFirst, iLast);
            return PredictionAccessor(call, pResult).GetT2RangePSAlignedOOCBatchSums(call.Model(), iFirst, iTo);
        });
}

// ---- out-of-control sums ------------------------------------------------------------------------

extern "C" KR_ErrorCode KR_GetAlignedTOOCSum(KR_Model hModel, int iComponent, float fK1, float fK2,
                                             KR_VectorData* pResult)
{
    return ModelTable(KR_FN(KR_GetAlignedTOOCSum), hModel, pResult, [&](const FittedModel& m) {
        CheckComponentCount(m.Components(), false, iComponent);
        return m.Accessor().GetTAlignedOOCBatchSums(m.miModel, iComponent, Multiplier(fK1), Multiplier(fK2));
    });
}

extern "C" KR_ErrorCode KR_GetAlignedDModXOOCSum(KR_Model hModel, int iComponent, float fK1, KR_VectorData* pResult)
{
    return ModelTable(KR_FN(KR_GetAlignedDModXOOCSum), hModel, pResult, [&](const FittedModel& m) {
        CheckComponentCount(m.Components(), true, iComponent);
        return m.Accessor().GetDModXAlignedOOCBatchSums(m.miModel, iComponent, Multiplier(fK1));
    });
}

extern "C" KR_ErrorCode KR_GetAlignedXVarOOCSum(KR_Model hModel, KR_TriStateUnscaledState eUnscaled,
                                                KR_TriStateBacktransformedState eBackTransformed, int iXVariable,
                                                float fK1, float fK2, KR_VectorData* pResult)
{
    return ModelTable(KR_FN(KR_GetAlignedXVarOOCSum), hModel, pResult, [&](const FittedModel& m) {
        const ColumnTerm term = XTerm(*m.mpHandle, iXVariable);
        return m.Accessor().GetXVarAlignedOOCBatchSums(m.miModel, Yes(eUnscaled), Yes(eBackTransformed), term,
                                                       Multiplier(fK1), Multiplier(fK2));
    });
}

extern "C" KR_ErrorCode KR_GetAlignedYPredOOCSum(KR_Model hModel, int iComponent, KR_TriStateUnscaledState eUnscaled,
                                                 KR_TriStateBacktransformedState eBackTransformed, float fK1, float fK2,
                                                 KR_VectorData* pResult)
{
    return ModelTable(KR_FN(KR_GetAlignedYPredOOCSum), hModel, pResult, [&](const FittedModel& m) {
        CheckComponentCount(m.Components(), false, iComponent);
        RequirePLSOrOPLS(*m.mpInfo, m.miModel);
        return m.Accessor().GetYPredAlignedOOCBatchSums(m.miModel, iComponent, Yes(eUnscaled), Yes(eBackTransformed),
                                                        FirstYTerm(*m.mpHandle), Multiplier(fK1), Multiplier(fK2));
    });
}

extern "C" KR_ErrorCode KR_GetAlignedTPSOOCSum(KR_Prediction hPrediction, int iComponent, float fK1, float fK2,
                                               KR_VectorData* pResult)
{
    return PredictionTable(KR_FN(KR_GetAlignedTPSOOCSum), hPrediction, pResult, [&](const KRPredictionCall& call) {
        CheckComponentCount(call.mpInfo->SizeComponents(), false, iComponent);
        const double k1 = Multiplier(fK1), k2 = Multiplier(fK2);
        return PredictionAccessor(call, pResult).GetTPSAlignedOOCBatchSums(call.Model(), iComponent, k1, k2);
    });
}

extern "C" KR_ErrorCode KR_GetAlignedDModXPSOOCSum(KR_Prediction hPrediction, int iComponent, float fK1,
                                                   KR_VectorData* pResult)
{
    return PredictionTable(KR_FN(KR_GetAlignedDModXPSOOCSum), hPrediction, pResult, [&](const KRPredictionCall& call) {
        CheckComponentCount(call.mpInfo->SizeComponents(), true, iComponent);
        const double k1 = Multiplier(fK1);
        return PredictionAccessor(call, pResult).GetDModXPSAlignedOOCBatchSums(call.Model(), iComponent, k1);
    });
}

extern "C" KR_ErrorCode KR_GetAlignedXVarPSOOCSum(KR_Prediction hPrediction, KR_TriStateUnscaledState eUnscaled,
                                                  KR_TriStateBacktransformedState eBackTransformed, int iXVariable,
                                                  float fK1, float fK2, KR_VectorData* pResult)
{
    return PredictionTable(KR_FN(KR_GetAlignedXVarPSOOCSum), hPrediction, pResult, [&](const KRPredictionCall& call) {
        const ColumnTerm term = XTerm(*call.mpModel, iXVariable);
        const double k1 = Multiplier(fK1), k2 = Multiplier(fK2);
        return PredictionAccessor(call, pResult)
            .GetXVarPSAlignedOOCBatchSums(call.Model(), Yes(eUnscaled), Yes(eBackTransformed), term, k1, k2);
    });
}

extern "C" KR_ErrorCode KR_GetAlignedYPredPSOOCSum(KR_Prediction hPrediction, int iComponent,
                                                   KR_TriStateUnscaledState eUnscaled,
                                                   KR_TriStateBacktransformedState eBackTransformed, float fK1,
                                                   float fK2, KR_VectorData* pResult)
{
    return PredictionTable(KR_FN(KR_GetAlignedYPredPSOOCSum), hPrediction, pResult, [&](const KRPredictionCall& call) {
        CheckComponentCount(call.mpInfo->SizeComponents(), false, iComponent);
        RequirePLSOrOPLS(*call.mpInfo, call.Model());
        const ColumnTerm term = FirstYTerm(*call.mpModel);
        const double k1 = Multiplier(fK1), k2 = Multiplier(fK2);
        return PredictionAccessor(call, pResult)
            .GetYPredPSAlignedOOCBatchSums(call.Model(), iComponent, Yes(eUnscaled), Yes(eBackTransformed), term, k1,
                                           k2);
    });
}
