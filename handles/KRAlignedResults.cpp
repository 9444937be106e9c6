#include "handles/KRAlignedResults.h"

#include <cmath>
#include <memory>

#include "handles/InternalHelpFunctions.h"
#include "handles/KRBatchModelClass.h"
#include "handles/KRFrame.h"
#include "handles/KRPredictionClass.h"
#include "handles/KRVectorDataClass.h"
#include "nc/results/GetProjectDataMatrix.h"
#include "nc/util/NCError.h"
#include "nc/workset/ColumnTerm.h"

namespace
{
using KRFrame::Require;
using ResultCatalogue::AlignedDistance;
using ResultCatalogue::AlignedScore;
using ResultCatalogue::AlignedTerm;

// The X-side orthogonal components of a model function: the OPLS family
// (21), with X-side orthogonal components (33), then 1..Ao (25, 26).
void CheckXSideOrthogonal(const FittedModel& m, int iComponent)
{
    m.OPLS21().XSide33();
    CheckComponentCount(m.XOrthogonal(), false, iComponent);
}

// A score row of the O2PLS family reads the orthogonal scores.
bool IsOrthogonal(AlignedScore e)
{
    return ResultCatalogue::Row(ResultCatalogue::Row(e).eObservation).eFamily == ResultCatalogue::Family::O2PLS;
}

// The component of a score function of the model.
void CheckScoreComponent(AlignedScore e, const FittedModel& m, int iComponent)
{
    if (IsOrthogonal(e))
        CheckXSideOrthogonal(m, iComponent);
    else
        CheckComponentCount(m.Components(), false, iComponent);
}

// The component of a score function of a prediction: a model outside the
// OPLS family has no orthogonal scores at all.
void CheckScoreComponent(AlignedScore e, const KRPredictionCall& call, int iComponent)
{
    if (!IsOrthogonal(e)) {
        CheckComponentCount(call.mpInfo->SizeComponents(), false, iComponent);
        return;
    }
    RequireOPLSModel(*call.mpInfo);
    CheckComponentCount(call.mpInfo->SizeXSideOrthogonalComponents(), false, iComponent);
}

// The T2 range pair: -1 as the last component stands for n; the OPLS
// family takes 1..n only, other models two components 1..A.
int CheckT2Pair(const ModelInfo& info, int iFirst, int iLast)
{
    const int n = GetNumT2RangeComponents(info);
    if (iLast == -1)
        iLast = n;
    if (IsOPLS(info)) {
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
        const FittedModel m = KRAlignedResults::FittedBEM(hModel);
        RequireSlot(pResult);
        StoreTable(body(m), pResult);
    });
}

// A prediction function: the prediction, its checks, the table.
template <class Body>
KR_ErrorCode PredictionTable(const char* szName, KR_Prediction hPrediction, KR_VectorData* pResult, Body&& body)
{
    return KRFrame::Call(szName, [&] {
        const KRPredictionCall call = KRAlignedResults::BEMPrediction(hPrediction);
        RequireSlot(pResult);
        StoreTable(body(call), pResult);
    });
}
} // namespace

namespace KRAlignedResults
{
FittedModel FittedBEM(KR_Model hModel)
{
    const KRBEModel& model = CheckBatchEvolutionModel(hModel);
    const int iModel = model.GetModelNumber();
    const KRXProject& project = model.GetProjectHandle().GetProject();
    Require(project.IsModelFitted(iModel), KR_E_MODEL_NOT_FITTED);
    return FittedModel{&model, iModel, project, model.GetNCModelInfo()};
}

KRPredictionCall BEMPrediction(KR_Prediction hPrediction)
{
    KRPrediction* p = KRFrame::Check<KRPrediction>(hPrediction, KR_E_INVALID_HANDLE, "hPrediction");
    Require(dynamic_cast<KRBEModel*>(&p->GetModelHandle()) != nullptr, KR_E_NOT_BATCH_EVOLUTION_MODEL);
    return CheckPredictionCall(hPrediction);
}

int DModXComponent(const ModelInfo& info, int iComponent)
{
    const int A = info.SizeComponents();
    if (IsOPLS(info))
        return A;
    CheckComponentCount(A, true, iComponent);
    return iComponent;
}

// ---- scores, DModX and predicted Y of the catalogue --------------------------------------------------

KR_ErrorCode Score(const char* szName, AlignedScore e, KR_Model hModel, int iComponent, KR_IntVector* pBatches,
                   KR_VectorData* pResult)
{
    return ModelTable(szName, hModel, pResult, [&](const FittedModel& m) {
        CheckScoreComponent(e, m, iComponent);
        const auto pList = GetBatchIndexes(*m.mpHandle, pBatches);
        return m.Accessor().GetAlignedScoreQuantity(e, m.miModel, iComponent, pList.get());
    });
}

KR_ErrorCode ScoreStatistic(const char* szName, AlignedScore e, KR_Model hModel, int iComponent, bool bAverage,
                            KR_VectorData* pResult)
{
    return ModelTable(szName, hModel, pResult, [&](const FittedModel& m) {
        CheckScoreComponent(e, m, iComponent);
        return m.Accessor().GetAlignedScoreStatistics(e, m.miModel, iComponent, bAverage, !bAverage);
    });
}

KR_ErrorCode ScoreOOCSum(const char* szName, AlignedScore e, KR_Model hModel, int iComponent, float fK1, float fK2,
                         KR_VectorData* pResult)
{
    return ModelTable(szName, hModel, pResult, [&](const FittedModel& m) {
        CheckScoreComponent(e, m, iComponent);
        return m.Accessor().GetAlignedScoreOOCBatchSums(e, m.miModel, iComponent, Multiplier(fK1), Multiplier(fK2));
    });
}

KR_ErrorCode PredictionScore(const char* szName, AlignedScore e, KR_Prediction hPrediction, int iComponent,
                             KR_VectorData* pResult)
{
    return PredictionTable(szName, hPrediction, pResult, [&](const KRPredictionCall& call) {
        CheckScoreComponent(e, call, iComponent);
        return PredictionAccessor(call, pResult).GetAlignedScoreQuantity(e, call.Model(), iComponent, nullptr);
    });
}

KR_ErrorCode PredictionScoreOOCSum(const char* szName, AlignedScore e, KR_Prediction hPrediction, int iComponent,
                                   float fK1, float fK2, KR_VectorData* pResult)
{
    return PredictionTable(szName, hPrediction, pResult, [&](const KRPredictionCall& call) {
        CheckScoreComponent(e, call, iComponent);
        const double k1 = Multiplier(fK1), k2 = Multiplier(fK2);
        return PredictionAccessor(call, pResult).GetAlignedScoreOOCBatchSums(e, call.Model(), iComponent, k1, k2);
    });
}

KR_ErrorCode Distance(const char* szName, AlignedDistance e, KR_Model hModel, int iComponent,
                      KR_TriStateNormalizedState eNormalized, KR_TriStateModelingPowerWeightedState eWeighted,
                      KR_IntVector* pBatches, KR_VectorData* pResult)
{
    return ModelTable(szName, hModel, pResult, [&](const FittedModel& m) {
        const int c = DModXComponent(*m.mpInfo, iComponent);
        const auto pList = GetBatchIndexes(*m.mpHandle, pBatches);
        return m.Accessor().GetAlignedDistanceQuantity(e, m.miModel, c, Tri(CallerEnumValue(eNormalized)),
                                                       Tri(CallerEnumValue(eWeighted)), pList.get());
    });
}

KR_ErrorCode DistanceStatistic(const char* szName, AlignedDistance e, KR_Model hModel, int iComponent,
                               KR_TriStateNormalizedState eNormalized, KR_TriStateModelingPowerWeightedState eWeighted,
                               bool bAverage, KR_VectorData* pResult)
{
    const int iNormalized = CallerEnumValue(eNormalized), iWeighted = CallerEnumValue(eWeighted);
    return ModelTable(szName, hModel, pResult, [&](const FittedModel& m) {
        CheckComponentCount(m.Components(), true, iComponent);
        return m.Accessor().GetAlignedDistanceStatistics(e, m.miModel, iComponent, Tri(iNormalized), Tri(iWeighted),
                                                         bAverage, !bAverage);
    });
}

KR_ErrorCode DModXOOCSum(const char* szName, KR_Model hModel, int iComponent, float fK1, KR_VectorData* pResult)
{
    return ModelTable(szName, hModel, pResult, [&](const FittedModel& m) {
        CheckComponentCount(m.Components(), true, iComponent);
        return m.Accessor().GetDModXAlignedOOCBatchSums(m.miModel, iComponent, Multiplier(fK1));
    });
}

KR_ErrorCode PredictionDistance(const char* szName, AlignedDistance e, KR_Prediction hPrediction, int iComponent,
                                KR_TriStateNormalizedState eNormalized, KR_TriStateModelingPowerWeightedState eWeighted,
                                KR_VectorData* pResult)
{
    return PredictionTable(szName, hPrediction, pResult, [&](const KRPredictionCall& call) {
        const int c = DModXComponent(*call.mpInfo, iComponent);
        return PredictionAccessor(call, pResult)
            .GetAlignedDistanceQuantity(e, call.Model(), c, Tri(CallerEnumValue(eNormalized)),
                                        Tri(CallerEnumValue(eWeighted)), nullptr);
    });
}

KR_ErrorCode PredictionDModXOOCSum(const char* szName, KR_Prediction hPrediction, int iComponent, float fK1,
                                   KR_VectorData* pResult)
{
    return PredictionTable(szName, hPrediction, pResult, [&](const KRPredictionCall& call) {
        CheckComponentCount(call.mpInfo->SizeComponents(), true, iComponent);
        const double k1 = Multiplier(fK1);
        return PredictionAccessor(call, pResult).GetDModXPSAlignedOOCBatchSums(call.Model(), iComponent, k1);
    });
}

KR_ErrorCode Term(const char* szName, AlignedTerm e, KR_Model hModel, int iComponent,
                  KR_TriStateUnscaledState eUnscaled, KR_TriStateBacktransformedState eBackTransformed,
                  KR_IntVector* pBatches, KR_VectorData* pResult)
{
    return ModelTable(szName, hModel, pResult, [&](const FittedModel& m) {
        CheckComponentCount(m.Components(), false, iComponent);
        const auto pList = GetBatchIndexes(*m.mpHandle, pBatches);
        RequirePLSOrOPLS(*m.mpInfo, m.miModel);
        return m.Accessor().GetAlignedTermQuantity(e, m.miModel, iComponent, Yes(eUnscaled), Yes(eBackTransformed),
                                                   FirstYTerm(*m.mpHandle), pList.get());
    });
}

KR_ErrorCode TermStatistic(const char* szName, AlignedTerm e, KR_Model hModel, int iComponent,
                           KR_TriStateUnscaledState eUnscaled, KR_TriStateBacktransformedState eBackTransformed,
                           bool bAverage, KR_VectorData* pResult)
{
    const bool bUnscaled = Yes(eUnscaled), bBack = Yes(eBackTransformed);
    return ModelTable(szName, hModel, pResult, [&](const FittedModel& m) {
        CheckComponentCount(m.Components(), false, iComponent);
        RequirePLSOrOPLS(*m.mpInfo, m.miModel);
        return m.Accessor().GetAlignedTermStatistics(e, m.miModel, iComponent, bUnscaled, bBack,
                                                     FirstYTerm(*m.mpHandle), bAverage, !bAverage);
    });
}

KR_ErrorCode TermOOCSum(const char* szName, AlignedTerm e, KR_Model hModel, int iComponent,
                        KR_TriStateUnscaledState eUnscaled, KR_TriStateBacktransformedState eBackTransformed, float fK1,
                        float fK2, KR_VectorData* pResult)
{
    return ModelTable(szName, hModel, pResult, [&](const FittedModel& m) {
        CheckComponentCount(m.Components(), false, iComponent);
        RequirePLSOrOPLS(*m.mpInfo, m.miModel);
        return m.Accessor().GetAlignedTermOOCBatchSums(e, m.miModel, iComponent, Yes(eUnscaled), Yes(eBackTransformed),
                                                       FirstYTerm(*m.mpHandle), Multiplier(fK1), Multiplier(fK2));
    });
}

KR_ErrorCode PredictionTerm(const char* szName, AlignedTerm e, KR_Prediction hPrediction, int iComponent,
                            KR_TriStateUnscaledState eUnscaled, KR_TriStateBacktransformedState eBackTransformed,
                            KR_VectorData* pResult)
{
    return PredictionTable(szName, hPrediction, pResult, [&](const KRPredictionCall& call) {
        CheckComponentCount(call.mpInfo->SizeComponents(), false, iComponent);
        RequirePLSOrOPLS(*call.mpInfo, call.Model());
        const ColumnTerm term = FirstYTerm(*call.mpModel);
        return PredictionAccessor(call, pResult)
            .GetAlignedTermQuantity(e, call.Model(), iComponent, Yes(eUnscaled), Yes(eBackTransformed), term, nullptr);
    });
}

KR_ErrorCode PredictionTermOOCSum(const char* szName, AlignedTerm e, KR_Prediction hPrediction, int iComponent,
                                  KR_TriStateUnscaledState eUnscaled, KR_TriStateBacktransformedState eBackTransformed,
                                  float fK1, float fK2, KR_VectorData* pResult)
{
    return PredictionTable(szName, hPrediction, pResult, [&](const KRPredictionCall& call) {
        CheckComponentCount(call.mpInfo->SizeComponents(), false, iComponent);
        RequirePLSOrOPLS(*call.mpInfo, call.Model());
        const ColumnTerm term = FirstYTerm(*call.mpModel);
        const double k1 = Multiplier(fK1), k2 = Multiplier(fK2);
        return PredictionAccessor(call, pResult)
            .GetAlignedTermOOCBatchSums(e, call.Model(), iComponent, Yes(eUnscaled), Yes(eBackTransformed), term, k1,
                                        k2);
    });
}

// ---- maturity and variables ----------------------------------------------------------------------

KR_ErrorCode Maturity(const char* szName, KR_Model hModel, KR_VectorData* pResult)
{
    return ModelTable(szName, hModel, pResult,
                      [&](const FittedModel& m) { return m.Accessor().GetAlignedTimeMaturity(m.miModel); });
}

KR_ErrorCode PredictionMaturity(const char* szName, KR_Prediction hPrediction, KR_VectorData* pResult)
{
    return PredictionTable(szName, hPrediction, pResult, [&](const KRPredictionCall& call) {
        return PredictionAccessor(call, pResult).GetAlignedTimeMaturityPS(call.Model());
    });
}

KR_ErrorCode XVariable(const char* szName, KR_Model hModel, KR_TriStateUnscaledState eUnscaled,
                       KR_TriStateBacktransformedState eBackTransformed, int iXVariable, KR_IntVector* pBatches,
                       KR_VectorData* pResult)
{
    return ModelTable(szName, hModel, pResult, [&](const FittedModel& m) {
        const auto pList = GetBatchIndexes(*m.mpHandle, pBatches);
        return m.Accessor().GetAlignedXVar(m.miModel, Yes(eUnscaled), Yes(eBackTransformed),
                                           XTerm(*m.mpHandle, iXVariable), pList.get());
    });
}

KR_ErrorCode YVariable(const char* szName, KR_Model hModel, KR_TriStateUnscaledState eUnscaled,
                       KR_TriStateBacktransformedState eBackTransformed, KR_IntVector* pBatches, KR_VectorData* pResult)
{
    return ModelTable(szName, hModel, pResult, [&](const FittedModel& m) {
        const auto pList = GetBatchIndexes(*m.mpHandle, pBatches);
        return m.Accessor().GetAlignedYVar(m.miModel, Yes(eUnscaled), Yes(eBackTransformed), FirstYTerm(*m.mpHandle),
                                           pList.get());
    });
}

KR_ErrorCode XVariableStatistic(const char* szName, KR_Model hModel, KR_TriStateUnscaledState eUnscaled,
                                KR_TriStateBacktransformedState eBackTransformed, int iXVariable, bool bAverage,
                                KR_VectorData* pResult)
{
    const bool bUnscaled = Yes(eUnscaled), bBack = Yes(eBackTransformed);
    return ModelTable(szName, hModel, pResult, [&](const FittedModel& m) {
        return m.Accessor().GetAlignedXVarStdDevAndAverage(m.miModel, bUnscaled, bBack, XTerm(*m.mpHandle, iXVariable),
                                                           bAverage, !bAverage);
    });
}

KR_ErrorCode YVariableStatistic(const char* szName, KR_Model hModel, KR_TriStateUnscaledState eUnscaled,
                                KR_TriStateBacktransformedState eBackTransformed, bool bAverage, KR_VectorData* pResult)
{
    const bool bUnscaled = Yes(eUnscaled), bBack = Yes(eBackTransformed);
    return ModelTable(szName, hModel, pResult, [&](const FittedModel& m) {
        return m.Accessor().GetAlignedYVarStdDevAndAverage(m.miModel, bUnscaled, bBack, FirstYTerm(*m.mpHandle),
                                                           bAverage, !bAverage);
    });
}

KR_ErrorCode XVariableOOCSum(const char* szName, KR_Model hModel, KR_TriStateUnscaledState eUnscaled,
                             KR_TriStateBacktransformedState eBackTransformed, int iXVariable, float fK1, float fK2,
                             KR_VectorData* pResult)
{
    return ModelTable(szName, hModel, pResult, [&](const FittedModel& m) {
        const ColumnTerm term = XTerm(*m.mpHandle, iXVariable);
        return m.Accessor().GetXVarAlignedOOCBatchSums(m.miModel, Yes(eUnscaled), Yes(eBackTransformed), term,
                                                       Multiplier(fK1), Multiplier(fK2));
    });
}

KR_ErrorCode PredictionXVariable(const char* szName, KR_Prediction hPrediction, KR_TriStateUnscaledState eUnscaled,
                                 KR_TriStateBacktransformedState eBackTransformed, int iXVariable,
                                 KR_VectorData* pResult)
{
    return PredictionTable(szName, hPrediction, pResult, [&](const KRPredictionCall& call) {
        const ColumnTerm term = XTerm(*call.mpModel, iXVariable);
        return PredictionAccessor(call, pResult)
            .GetAlignedXVarPS(call.Model(), Yes(eUnscaled), Yes(eBackTransformed), term, nullptr);
    });
}

KR_ErrorCode PredictionYVariable(const char* szName, KR_Prediction hPrediction, KR_TriStateUnscaledState eUnscaled,
                                 KR_TriStateBacktransformedState eBackTransformed, KR_VectorData* pResult)
{
    return PredictionTable(szName, hPrediction, pResult, [&](const KRPredictionCall& call) {
        const ColumnTerm term = FirstYTerm(*call.mpModel);
        return PredictionAccessor(call, pResult)
            .GetAlignedYVarPS(call.Model(), Yes(eUnscaled), Yes(eBackTransformed), term, nullptr);
    });
}

KR_ErrorCode PredictionXVariableOOCSum(const char* szName, KR_Prediction hPrediction,
                                       KR_TriStateUnscaledState eUnscaled,
                                       KR_TriStateBacktransformedState eBackTransformed, int iXVariable, float fK1,
                                       float fK2, KR_VectorData* pResult)
{
    return PredictionTable(szName, hPrediction, pResult, [&](const KRPredictionCall& call) {
        const ColumnTerm term = XTerm(*call.mpModel, iXVariable);
        const double k1 = Multiplier(fK1), k2 = Multiplier(fK2);
        return PredictionAccessor(call, pResult)
            .GetXVarPSAlignedOOCBatchSums(call.Model(), Yes(eUnscaled), Yes(eBackTransformed), term, k1, k2);
    });
}

// ---- limits and T2 ranges ------------------------------------------------------------------------

KR_ErrorCode Limits(const char* szName, KR_Model hModel, int iType, int iComponent, int iLastComponent,
                    KR_VectorData* pResult)
{
    return ModelTable(szName, hModel, pResult, [&](const FittedModel& m) {
        int iLast = iLastComponent;
        if (iType == GetProjectDataMatrix::eLimitScore)
            CheckComponentCount(m.Components(), false, iComponent);
        else if (iType == GetProjectDataMatrix::eLimitDModX)
            CheckComponentCount(m.Components(), true, iComponent);
        else if (iType == GetProjectDataMatrix::eLimitT2Range)
            iLast = CheckT2Pair(*m.mpInfo, iComponent, iLastComponent);
        else
            throw KRErrorException(KR_E_INVALID_PARAMETER);
        return m.Accessor().GetLLLimits(static_cast<GetProjectDataMatrix::ELimitType>(iType), m.miModel, iComponent,
                                        iLast);
    });
}

KR_ErrorCode T2Range(const char* szName, KR_Model hModel, int iFirst, int iLast, KR_IntVector* pBatches,
                     KR_VectorData* pResult)
{
    return ModelTable(szName, hModel, pResult, [&](const FittedModel& m) {
        const int iTo = CheckT2Pair(*m.mpInfo, iFirst, iLast);
        const auto pList = GetBatchIndexes(*m.mpHandle, pBatches);
        return m.Accessor().GetAlignedT2Range(m.miModel, iFirst, iTo, pList.get());
    });
}

KR_ErrorCode T2RangeStatistic(const char* szName, KR_Model hModel, int iFirst, int iLast, bool bAverage,
                              KR_VectorData* pResult)
{
    return ModelTable(szName, hModel, pResult, [&](const FittedModel& m) {
        const int iTo = CheckT2Pair(*m.mpInfo, iFirst, iLast);
        return m.Accessor().GetAlignedT2RangeStdDevAndAverage(m.miModel, iFirst, iTo, bAverage, !bAverage);
    });
}

KR_ErrorCode T2RangeOOCSum(const char* szName, KR_Model hModel, int iFirst, int iLast, KR_VectorData* pResult)
{
    return ModelTable(szName, hModel, pResult, [&](const FittedModel& m) {
        const int iTo = CheckT2Pair(*m.mpInfo, iFirst, iLast);
        return m.Accessor().GetT2RangeAlignedOOCBatchSums(m.miModel, iFirst, iTo);
    });
}

KR_ErrorCode PredictionT2Range(const char* szName, KR_Prediction hPrediction, int iFirst, int iLast,
                               KR_VectorData* pResult)
{
    return PredictionTable(szName, hPrediction, pResult, [&](const KRPredictionCall& call) {
        const int iTo = CheckT2Pair(*call.mpInfo, iFirst, iLast);
        return PredictionAccessor(call, pResult).GetAlignedT2RangePS(call.Model(), iFirst, iTo, nullptr);
    });
}

KR_ErrorCode PredictionT2RangeOOCSum(const char* szName, KR_Prediction hPrediction, int iFirst, int iLast,
                                     KR_VectorData* pResult)
{
    return PredictionTable(szName, hPrediction, pResult, [&](const KRPredictionCall& call) {
        const int iTo = CheckT2Pair(*call.mpInfo, iFirst, iLast);
        return PredictionAccessor(call, pResult).GetT2RangePSAlignedOOCBatchSums(call.Model(), iFirst, iTo);
    });
}
} // namespace KRAlignedResults
