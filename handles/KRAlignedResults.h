// The aligned results of batch evolution models and of their predictions
// (scores, orthogonal scores, DModX, maturity, variables, predicted Y, their
// averages and standard deviations, limits, T2 ranges and out-of-control
// sums): each C function is one call here, inside the frame.
//
// 1. A model function checks the batch evolution model (38), its fit (17),
//    the slot (8), then its arguments: the component by the row's rule, the
//    batch selection, the terms and the multipliers (8 where not finite),
//    then asks the project's result accessor for one table.
// 2. A prediction function checks the prediction (15), that its model is a
//    batch evolution model (42), the prediction's descriptor (14), the slot
//    (8), then its arguments in the same order.
// 3. A failed call leaves the slot as it was.
#pragma once

#include "CInterface/KREnums.h"
#include "CInterface/KRErrorCodes.h"
#include "CInterface/KRTypes.h"
#include "handles/KRConversions.h"
#include "handles/KRFittedModel.h"
#include "handles/KRPredictionRules.h"
#include "nc/results/ResultCatalogue.h"

class ModelInfo;

namespace KRAlignedResults
{
// ---- the checks every aligned function shares ----------------------------------------------------

// The fitted batch evolution model of a handle (38, then 17).
FittedModel FittedBEM(KR_Model hModel);
// A prediction of a batch evolution model (15, then 42, then 14).
KRPredictionCall BEMPrediction(KR_Prediction hPrediction);
// The component of an aligned DModX: the OPLS family takes its last
// component whatever the argument, other models 0..A (25, 26).
int DModXComponent(const ModelInfo& info, int iComponent);

// ---- scores, DModX and predicted Y of the catalogue --------------------------------------------------

// An aligned score of the model (the listed batches, null: all): the
// component against 1..A, or, for a row of the O2PLS family, the OPLS family
// (21), X-side orthogonal components (33) and 1..Ao.
KR_ErrorCode Score(const char* szName, ResultCatalogue::AlignedScore e, KR_Model hModel, int iComponent,
                   KR_IntVector* pBatches, KR_VectorData* pResult);
// Its average (bAverage) or standard-deviation row, by the same rules.
KR_ErrorCode ScoreStatistic(const char* szName, ResultCatalogue::AlignedScore e, KR_Model hModel, int iComponent,
                            bool bAverage, KR_VectorData* pResult);
// Its out-of-control sums against average + k1 and k2 times the deviation.
KR_ErrorCode ScoreOOCSum(const char* szName, ResultCatalogue::AlignedScore e, KR_Model hModel, int iComponent,
                         float fK1, float fK2, KR_VectorData* pResult);
// An aligned score of a prediction: the component against the descriptor's
// 1..A, or, for a row of the O2PLS family, the OPLS family (21) and 1..Ao.
KR_ErrorCode PredictionScore(const char* szName, ResultCatalogue::AlignedScore e, KR_Prediction hPrediction,
                             int iComponent, KR_VectorData* pResult);
KR_ErrorCode PredictionScoreOOCSum(const char* szName, ResultCatalogue::AlignedScore e, KR_Prediction hPrediction,
                                   int iComponent, float fK1, float fK2, KR_VectorData* pResult);

// An aligned distance of the model: the component by DModXComponent, then
// the batches; its statistics and out-of-control sums take 0..A.
KR_ErrorCode Distance(const char* szName, ResultCatalogue::AlignedDistance e, KR_Model hModel, int iComponent,
                      KR_TriStateNormalizedState eNormalized, KR_TriStateModelingPowerWeightedState eWeighted,
                      KR_IntVector* pBatches, KR_VectorData* pResult);
KR_ErrorCode DistanceStatistic(const char* szName, ResultCatalogue::AlignedDistance e, KR_Model hModel, int iComponent,
                               KR_TriStateNormalizedState eNormalized, KR_TriStateModelingPowerWeightedState eWeighted,
                               bool bAverage, KR_VectorData* pResult);
KR_ErrorCode DModXOOCSum(const char* szName, KR_Model hModel, int iComponent, float fK1, KR_VectorData* pResult);
KR_ErrorCode PredictionDistance(const char* szName, ResultCatalogue::AlignedDistance e, KR_Prediction hPrediction,
                                int iComponent, KR_TriStateNormalizedState eNormalized,
                                KR_TriStateModelingPowerWeightedState eWeighted, KR_VectorData* pResult);
KR_ErrorCode PredictionDModXOOCSum(const char* szName, KR_Prediction hPrediction, int iComponent, float fK1,
                                   KR_VectorData* pResult);

// Aligned predicted Y of the first Y term: the component 1..A, (the model's
// form: the batches,) a model that predicts Y (NCError "Model {1} is not a
// PLS or OPLS model."), the term.
KR_ErrorCode Term(const char* szName, ResultCatalogue::AlignedTerm e, KR_Model hModel, int iComponent,
                  KR_TriStateUnscaledState eUnscaled, KR_TriStateBacktransformedState eBackTransformed,
                  KR_IntVector* pBatches, KR_VectorData* pResult);
KR_ErrorCode TermStatistic(const char* szName, ResultCatalogue::AlignedTerm e, KR_Model hModel, int iComponent,
                           KR_TriStateUnscaledState eUnscaled, KR_TriStateBacktransformedState eBackTransformed,
                           bool bAverage, KR_VectorData* pResult);
KR_ErrorCode TermOOCSum(const char* szName, ResultCatalogue::AlignedTerm e, KR_Model hModel, int iComponent,
                        KR_TriStateUnscaledState eUnscaled, KR_TriStateBacktransformedState eBackTransformed, float fK1,
                        float fK2, KR_VectorData* pResult);
KR_ErrorCode PredictionTerm(const char* szName, ResultCatalogue::AlignedTerm e, KR_Prediction hPrediction,
                            int iComponent, KR_TriStateUnscaledState eUnscaled,
                            KR_TriStateBacktransformedState eBackTransformed, KR_VectorData* pResult);
KR_ErrorCode PredictionTermOOCSum(const char* szName, ResultCatalogue::AlignedTerm e, KR_Prediction hPrediction,
                                  int iComponent, KR_TriStateUnscaledState eUnscaled,
                                  KR_TriStateBacktransformedState eBackTransformed, float fK1, float fK2,
                                  KR_VectorData* pResult);

// ---- maturity and variables ----------------------------------------------------------------------

KR_ErrorCode Maturity(const char* szName, KR_Model hModel, KR_VectorData* pResult);
KR_ErrorCode PredictionMaturity(const char* szName, KR_Prediction hPrediction, KR_VectorData* pResult);
// An X variable (its 1-based index among the model's X terms, 8 outside)
// or the maturity (the first Y term); the model's form after the batches.
KR_ErrorCode XVariable(const char* szName, KR_Model hModel, KR_TriStateUnscaledState eUnscaled,
                       KR_TriStateBacktransformedState eBackTransformed, int iXVariable, KR_IntVector* pBatches,
                       KR_VectorData* pResult);
KR_ErrorCode YVariable(const char* szName, KR_Model hModel, KR_TriStateUnscaledState eUnscaled,
                       KR_TriStateBacktransformedState eBackTransformed, KR_IntVector* pBatches,
                       KR_VectorData* pResult);
KR_ErrorCode XVariableStatistic(const char* szName, KR_Model hModel, KR_TriStateUnscaledState eUnscaled,
                                KR_TriStateBacktransformedState eBackTransformed, int iXVariable, bool bAverage,
                                KR_VectorData* pResult);
KR_ErrorCode YVariableStatistic(const char* szName, KR_Model hModel, KR_TriStateUnscaledState eUnscaled,
                                KR_TriStateBacktransformedState eBackTransformed, bool bAverage,
                                KR_VectorData* pResult);
KR_ErrorCode XVariableOOCSum(const char* szName, KR_Model hModel, KR_TriStateUnscaledState eUnscaled,
                             KR_TriStateBacktransformedState eBackTransformed, int iXVariable, float fK1, float fK2,
                             KR_VectorData* pResult);
KR_ErrorCode PredictionXVariable(const char* szName, KR_Prediction hPrediction, KR_TriStateUnscaledState eUnscaled,
                                 KR_TriStateBacktransformedState eBackTransformed, int iXVariable,
                                 KR_VectorData* pResult);
KR_ErrorCode PredictionYVariable(const char* szName, KR_Prediction hPrediction, KR_TriStateUnscaledState eUnscaled,
                                 KR_TriStateBacktransformedState eBackTransformed, KR_VectorData* pResult);
KR_ErrorCode PredictionXVariableOOCSum(const char* szName, KR_Prediction hPrediction,
                                       KR_TriStateUnscaledState eUnscaled,
                                       KR_TriStateBacktransformedState eBackTransformed, int iXVariable, float fK1,
                                       float fK2, KR_VectorData* pResult);

// ---- limits and T2 ranges ------------------------------------------------------------------------

// The limits of a kind (the caller's value of the limit kind: scores 1..A,
// DModX 0..A, a T2 range pair; others 8).
KR_ErrorCode Limits(const char* szName, KR_Model hModel, int iType, int iComponent, int iLastComponent,
                    KR_VectorData* pResult);
// A T2 range pair: -1 as the last component stands for n; the OPLS family
// takes 1..n only (26 with its text), other models two components 1..A.
KR_ErrorCode T2Range(const char* szName, KR_Model hModel, int iFirst, int iLast, KR_IntVector* pBatches,
                     KR_VectorData* pResult);
KR_ErrorCode T2RangeStatistic(const char* szName, KR_Model hModel, int iFirst, int iLast, bool bAverage,
                              KR_VectorData* pResult);
KR_ErrorCode T2RangeOOCSum(const char* szName, KR_Model hModel, int iFirst, int iLast, KR_VectorData* pResult);
KR_ErrorCode PredictionT2Range(const char* szName, KR_Prediction hPrediction, int iFirst, int iLast,
                               KR_VectorData* pResult);
KR_ErrorCode PredictionT2RangeOOCSum(const char* szName, KR_Prediction hPrediction, int iFirst, int iLast,
                                     KR_VectorData* pResult);
} // namespace KRAlignedResults
