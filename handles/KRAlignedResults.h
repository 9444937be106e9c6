// The aligned results of batch evolution models and of their predictions
// (scores, orthogonal scores, DModX, maturity, variables, predicted Y, their
// averages and standard deviations, limits, T2 ranges and out-of-control
// sums): each C function is one call here, inside the frame.
//
// 1. A function opens its source (handles/KRResultSource.h): a batch
//    evolution model (38), its fit (17); or a prediction (15) of a batch
//    evolution model (42) and the prediction's descriptor (14). Then the
//    slot (8), then its arguments: the component by the row's rule, the
//    batch selection, the terms and the multipliers (8 where not finite),
//    then it asks the source's result accessor for one table (a prediction
//    without results: NCError).
// 2. One function serves a model and its prediction set where both have
//    the result; a prediction set takes all its batches (pBatches null).
// 3. A failed call leaves the slot as it was.
#pragma once

#include "CInterface/KREnums.h"
#include "CInterface/KRErrorCodes.h"
#include "CInterface/KRTypes.h"
#include "handles/KRConversions.h"
#include "handles/KRFittedModel.h"
#include "handles/KRPredictionRules.h"
#include "handles/KRResultHandle.h"
#include "nc/results/ResultCatalogue.h"

class ModelInfo;

namespace KRAlignedResults
{
// ---- the checks every aligned function shares ----------------------------------------------------

// The component of an aligned DModX: a model of the OPLS or O2PLS kind
// bits takes its last component whatever the argument, other models (an
// OPLS model of the earliest releases too) 0..A (25, 26).
int DModXComponent(const ModelInfo& info, int iComponent);

// ---- scores, DModX and predicted Y of the catalogue --------------------------------------------------

// An aligned score (the listed batches, null: all): the component against
// 1..A, or, for a row of the O2PLS family, the OPLS family (21), on the
// model's road X-side orthogonal components (33), and 1..Ao.
KR_ErrorCode Score(const char* szName, ResultCatalogue::AlignedScore e, KRResultHandle hSource, int iComponent,
                   KR_IntVector* pBatches, KR_VectorData* pResult);
// Its average (bAverage) or standard-deviation row, by the same rules.
KR_ErrorCode ScoreStatistic(const char* szName, ResultCatalogue::AlignedScore e, KR_Model hModel, int iComponent,
                            bool bAverage, KR_VectorData* pResult);
// Its out-of-control sums against average + k1 and k2 times the deviation.
KR_ErrorCode ScoreOOCSum(const char* szName, ResultCatalogue::AlignedScore e, KRResultHandle hSource, int iComponent,
                         float fK1, float fK2, KR_VectorData* pResult);

// An aligned distance: the component by DModXComponent, then the batches;
// its statistics and out-of-control sums take 0..A.
KR_ErrorCode Distance(const char* szName, ResultCatalogue::AlignedDistance e, KRResultHandle hSource, int iComponent,
                      KR_TriStateNormalizedState eNormalized, KR_TriStateModelingPowerWeightedState eWeighted,
                      KR_IntVector* pBatches, KR_VectorData* pResult);
KR_ErrorCode DistanceStatistic(const char* szName, ResultCatalogue::AlignedDistance e, KR_Model hModel, int iComponent,
                               KR_TriStateNormalizedState eNormalized, KR_TriStateModelingPowerWeightedState eWeighted,
                               bool bAverage, KR_VectorData* pResult);
KR_ErrorCode DModXOOCSum(const char* szName, KRResultHandle hSource, int iComponent, float fK1, KR_VectorData* pResult);

// Aligned predicted Y of the first Y term: the component 1..A, (the model's
// form: the batches,) a model that predicts Y (NCError "Model {1} is not a
// PLS or OPLS model."), the term.
KR_ErrorCode Term(const char* szName, ResultCatalogue::AlignedTerm e, KRResultHandle hSource, int iComponent,
                  KR_TriStateUnscaledState eUnscaled, KR_TriStateBacktransformedState eBackTransformed,
                  KR_IntVector* pBatches, KR_VectorData* pResult);
KR_ErrorCode TermStatistic(const char* szName, ResultCatalogue::AlignedTerm e, KR_Model hModel, int iComponent,
                           KR_TriStateUnscaledState eUnscaled, KR_TriStateBacktransformedState eBackTransformed,
                           bool bAverage, KR_VectorData* pResult);
KR_ErrorCode TermOOCSum(const char* szName, ResultCatalogue::AlignedTerm e, KRResultHandle hSource, int iComponent,
                        KR_TriStateUnscaledState eUnscaled, KR_TriStateBacktransformedState eBackTransformed, float fK1,
                        float fK2, KR_VectorData* pResult);

// ---- maturity and variables ----------------------------------------------------------------------

KR_ErrorCode Maturity(const char* szName, KRResultHandle hSource, KR_VectorData* pResult);
// An X variable (its 1-based index among the model's X terms, 8 outside)
// or the maturity (the first Y term); the term after the batches.
KR_ErrorCode XVariable(const char* szName, KRResultHandle hSource, KR_TriStateUnscaledState eUnscaled,
                       KR_TriStateBacktransformedState eBackTransformed, int iXVariable, KR_IntVector* pBatches,
                       KR_VectorData* pResult);
KR_ErrorCode YVariable(const char* szName, KRResultHandle hSource, KR_TriStateUnscaledState eUnscaled,
                       KR_TriStateBacktransformedState eBackTransformed, KR_IntVector* pBatches,
                       KR_VectorData* pResult);
KR_ErrorCode XVariableStatistic(const char* szName, KR_Model hModel, KR_TriStateUnscaledState eUnscaled,
                                KR_TriStateBacktransformedState eBackTransformed, int iXVariable, bool bAverage,
                                KR_VectorData* pResult);
KR_ErrorCode YVariableStatistic(const char* szName, KR_Model hModel, KR_TriStateUnscaledState eUnscaled,
                                KR_TriStateBacktransformedState eBackTransformed, bool bAverage,
                                KR_VectorData* pResult);
KR_ErrorCode XVariableOOCSum(const char* szName, KRResultHandle hSource, KR_TriStateUnscaledState eUnscaled,
                             KR_TriStateBacktransformedState eBackTransformed, int iXVariable, float fK1, float fK2,
                             KR_VectorData* pResult);

// ---- limits and T2 ranges ------------------------------------------------------------------------

// The limits of a kind (the caller's value of the limit kind: scores 1..A,
// DModX 0..A, a T2 range pair with its last component checked before its
// first; others 8).
KR_ErrorCode Limits(const char* szName, KR_Model hModel, int iType, int iComponent, int iLastComponent,
                    KR_VectorData* pResult);
// A T2 range pair: -1 as the last component stands for n; the OPLS family
// takes 1..n only (26 with its text), other models two components 1..A.
KR_ErrorCode T2Range(const char* szName, KRResultHandle hSource, int iFirst, int iLast, KR_IntVector* pBatches,
                     KR_VectorData* pResult);
KR_ErrorCode T2RangeStatistic(const char* szName, KR_Model hModel, int iFirst, int iLast, bool bAverage,
                              KR_VectorData* pResult);
KR_ErrorCode T2RangeOOCSum(const char* szName, KRResultHandle hSource, int iFirst, int iLast, KR_VectorData* pResult);
} // namespace KRAlignedResults
