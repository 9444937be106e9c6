// Aligned trajectories of batch evolution models and of their predictions:
// scores, orthogonal scores, DModX, maturity, variables and predicted Y,
// their averages and standard deviations, limits, T2 ranges and
// out-of-control sums. Each function is one call into the aligned results
// of the handles (handles/KRAlignedResults.h), which check the handle, the
// model's state, the slot, the components and the batch selection in that
// order, then ask the project's result accessor for one table.
#include "KRBatch.h"

#include "handles/InternalHelpFunctions.h"
#include "handles/KRAlignedResults.h"
#include "handles/KRFrame.h"
#include "nc/results/GetProjectDataMatrix.h"
#include "nc/results/ResultCatalogue.h"

// KR_GetBEMLimits hands the caller's limit kind on without a mapping table, so both enumerations
// must use the same numbers. If either one is renumbered, these assertions stop the build; without
// them a request for DModX limits could silently select another trajectory.
static_assert(static_cast<int>(KR_LimitScore) == static_cast<int>(GetProjectDataMatrix::eLimitScore),
              "the limit kinds are the accessor's");
static_assert(static_cast<int>(KR_LimitDModX) == static_cast<int>(GetProjectDataMatrix::eLimitDModX),
              "the limit kinds are the accessor's");
static_assert(static_cast<int>(KR_LimitT2Range) == static_cast<int>(GetProjectDataMatrix::eLimitT2Range),
              "the limit kinds are the accessor's");

using namespace KRAlignedResults;
using ResultCatalogue::AlignedDistance;
using ResultCatalogue::AlignedScore;
using ResultCatalogue::AlignedTerm;

// The selection holds 1-based positions, not batch names, and the rows follow it as given: a
// vector of 3, 1, 3 yields three rows, batch 3, batch 1 and batch 3 again. A caller must map rows
// back through its own vector, since row 2 here is not batch 2.
extern "C" KR_ErrorCode KR_GetAlignedT(KR_Model hModel, int iComponent, KR_IntVector* pBatches, KR_VectorData* pResult)
{
    // The enumerator has to suit the handle: T and To go with a model, TPS and ToPS with a
    // prediction. Each wrapper also gives KR_FN its own name, so a copied body needs both
    // arguments changed.
    return Score(KR_FN(KR_GetAlignedT), AlignedScore::T, hModel, iComponent, pBatches, pResult);
}

// The component counts orthogonal components, a range separate from that of t. With A = 2 and Ao =
// 3, component 3 is accepted here but gives 26 in KR_GetAlignedT.
extern "C" KR_ErrorCode KR_GetAlignedTo(KR_Model hModel, int iComponent, KR_IntVector* pBatches, KR_VectorData* pResult)
{
    return Score(KR_FN(KR_GetAlignedTo), AlignedScore::To, hModel, iComponent, pBatches, pResult);
}

// Component 0 is a valid request here, unlike for scores: with A = 3 the accepted values are 0, 1,
// 2 and 3. A range check shared with the score functions would wrongly refuse the 0.
extern "C" KR_ErrorCode KR_GetAlignedDModX(KR_Model hModel, int iComponent, KR_TriStateNormalizedState eNormalized,
                                           KR_TriStateModelingPowerWeightedState eWeighted, KR_IntVector* pBatches,
                                           KR_VectorData* pResult)
{
    return Distance(KR_FN(KR_GetAlignedDModX), AlignedDistance::DModX, hModel, iComponent, eNormalized, eWeighted,
                    pBatches, pResult);
}

// There is no batch selection because one grid serves all the batches of the model. Column j of
// this single row is the maturity at which column j of the model's other aligned tables was read,
// so it supplies the axis for plotting them.
extern "C" KR_ErrorCode KR_GetAlignedTimeMaturity(KR_Model hModel, KR_VectorData* pResult)
{
    return Maturity(KR_FN(KR_GetAlignedTimeMaturity), hModel, pResult);
}

extern "C" KR_ErrorCode KR_GetAlignedTPS(KR_Prediction hPrediction, int iComponent, KR_VectorData* pResult)
{
    // The null stands where the model form passes its batch selection, and it means all batches.
    // The prediction functions have no selection parameter, so a caller who wants some of the
    // batches picks rows from the full table.
    return Score(KR_FN(KR_GetAlignedTPS), AlignedScore::TPS, hPrediction, iComponent, nullptr, pResult);
}

// With no orthogonal components the range 1..Ao is empty, so even component 1 gives 25. That code
// alone does not tell a caller whether the argument was too low or the model has nothing to offer;
// KR_GetAlignedTo separates these cases.
extern "C" KR_ErrorCode KR_GetAlignedToPS(KR_Prediction hPrediction, int iComponent, KR_VectorData* pResult)
{
    return Score(KR_FN(KR_GetAlignedToPS), AlignedScore::ToPS, hPrediction, iComponent, nullptr, pResult);
}

extern "C" KR_ErrorCode KR_GetAlignedDModXPS(KR_Prediction hPrediction, int iComponent,
                                             KR_TriStateNormalizedState eNormalized,
                                             KR_TriStateModelingPowerWeightedState eWeighted, KR_VectorData* pResult)
{
    return Distance(KR_FN(KR_GetAlignedDModXPS), AlignedDistance::DModXPS, hPrediction, iComponent, eNormalized,
                    eWeighted, nullptr, pResult);
}

extern "C" KR_ErrorCode KR_GetAlignedTimeMaturityPS(KR_Prediction hPrediction, KR_VectorData* pResult)
{
    // Maturity takes no enumerator, unlike Score and Distance. The handle and the function name
    // are all that set this call apart from the one for a model.
    return Maturity(KR_FN(KR_GetAlignedTimeMaturityPS), hPrediction, pResult);
}

// The index counts X terms from 1, so 0 gives 8. Because any non-zero switch counts as yes, a
// value such as -1 or 2 acts like 1 and is not refused.
extern "C" KR_ErrorCode KR_GetAlignedXVar(KR_Model hModel, KR_TriStateUnscaledState eUnscaled,
                                          KR_TriStateBacktransformedState eBackTransformed, int iXVariable,
                                          KR_IntVector* pBatches, KR_VectorData* pResult)
{
    return XVariable(KR_FN(KR_GetAlignedXVar), hModel, eUnscaled, eBackTransformed, iXVariable, pBatches, pResult);
}

// Unlike the X form, this one has no variable index, so a caller cannot name a Y variable.
extern "C" KR_ErrorCode KR_GetAlignedYVar(KR_Model hModel, KR_TriStateUnscaledState eUnscaled,
                                          KR_TriStateBacktransformedState eBackTransformed, KR_IntVector* pBatches,
                                          KR_VectorData* pResult)
{
    return YVariable(KR_FN(KR_GetAlignedYVar), hModel, eUnscaled, eBackTransformed, pBatches, pResult);
}

// A component is needed here, though not for the observed Y, because the predicted value depends
// on how many components the prediction uses.
extern "C" KR_ErrorCode KR_GetAlignedYPred(KR_Model hModel, int iComponent, KR_TriStateUnscaledState eUnscaled,
                                           KR_TriStateBacktransformedState eBackTransformed, KR_IntVector* pBatches,
                                           KR_VectorData* pResult)
{
    return Term(KR_FN(KR_GetAlignedYPred), AlignedTerm::YPred, hModel, iComponent, eUnscaled, eBackTransformed,
                pBatches, pResult);
}

extern "C" KR_ErrorCode KR_GetAlignedXVarPS(KR_Prediction hPrediction, KR_TriStateUnscaledState eUnscaled,
                                            KR_TriStateBacktransformedState eBackTransformed, int iXVariable,
                                            KR_VectorData* pResult)
{
    return XVariable(KR_FN(KR_GetAlignedXVarPS), hPrediction, eUnscaled, eBackTransformed, iXVariable, nullptr,
                     pResult);
}

extern "C" KR_ErrorCode KR_GetAlignedYVarPS(KR_Prediction hPrediction, KR_TriStateUnscaledState eUnscaled,
                                            KR_TriStateBacktransformedState eBackTransformed, KR_VectorData* pResult)
{
    return YVariable(KR_FN(KR_GetAlignedYVarPS), hPrediction, eUnscaled, eBackTransformed, nullptr, pResult);
}

extern "C" KR_ErrorCode KR_GetAlignedYPredPS(KR_Prediction hPrediction, int iComponent,
                                             KR_TriStateUnscaledState eUnscaled,
                                             KR_TriStateBacktransformedState eBackTransformed, KR_VectorData* pResult)
{
    return Term(KR_FN(KR_GetAlignedYPredPS), AlignedTerm::YPredPS, hPrediction, iComponent, eUnscaled, eBackTransformed,
                nullptr, pResult);
}

// The statistics take no batch selection: they run over the model's batches. For the average of a
// few batches, a caller has to fetch their rows with KR_GetAlignedT and average them, skipping the
// missing value -99.
extern "C" KR_ErrorCode KR_GetAlignedTAverageBatch(KR_Model hModel, int iComponent, KR_VectorData* pResult)
{
    // The flag before the result slot chooses the statistic: true for the average, false for the
    // standard deviation. The two wrappers of each pair otherwise differ just in name, so a wrong
    // flag compiles and returns a plausible table.
    return ScoreStatistic(KR_FN(KR_GetAlignedTAverageBatch), AlignedScore::T, hModel, iComponent, true, pResult);
}

extern "C" KR_ErrorCode KR_GetAlignedTStdDevBatch(KR_Model hModel, int iComponent, KR_VectorData* pResult)
{
    return ScoreStatistic(KR_FN(KR_GetAlignedTStdDevBatch), AlignedScore::T, hModel, iComponent, false, pResult);
}

extern "C" KR_ErrorCode KR_GetAlignedToAverageBatch(KR_Model hModel, int iComponent, KR_VectorData* pResult)
{
    return ScoreStatistic(KR_FN(KR_GetAlignedToAverageBatch), AlignedScore::To, hModel, iComponent, true, pResult);
}

extern "C" KR_ErrorCode KR_GetAlignedToStdDevBatch(KR_Model hModel, int iComponent, KR_VectorData* pResult)
{
    return ScoreStatistic(KR_FN(KR_GetAlignedToStdDevBatch), AlignedScore::To, hModel, iComponent, false, pResult);
}

extern "C" KR_ErrorCode KR_GetAlignedDModXAverageBatch(KR_Model hModel, int iComponent,
                                                       KR_TriStateNormalizedState eNormalized,
                                                       KR_TriStateModelingPowerWeightedState eWeighted,
                                                       KR_VectorData* pResult)
{
    return DistanceStatistic(KR_FN(KR_GetAlignedDModXAverageBatch), AlignedDistance::DModX, hModel, iComponent,
                             eNormalized, eWeighted, true, pResult);
}

extern "C" KR_ErrorCode KR_GetAlignedDModXStdDevBatch(KR_Model hModel, int iComponent,
                                                      KR_TriStateNormalizedState eNormalized,
                                                      KR_TriStateModelingPowerWeightedState eWeighted,
                                                      KR_VectorData* pResult)
{
    return DistanceStatistic(KR_FN(KR_GetAlignedDModXStdDevBatch), AlignedDistance::DModX, hModel, iComponent,
                             eNormalized, eWeighted, false, pResult);
}

extern "C" KR_ErrorCode KR_GetAlignedXVarAverageBatch(KR_Model hModel, KR_TriStateUnscaledState eUnscaled,
                                                      KR_TriStateBacktransformedState eBackTransformed, int iXVariable,
                                                      KR_VectorData* pResult)
{
    return XVariableStatistic(KR_FN(KR_GetAlignedXVarAverageBatch), hModel, eUnscaled, eBackTransformed, iXVariable,
                              true, pResult);
}

extern "C" KR_ErrorCode KR_GetAlignedXVarStdDevBatch(KR_Model hModel, KR_TriStateUnscaledState eUnscaled,
                                                     KR_TriStateBacktransformedState eBackTransformed, int iXVariable,
                                                     KR_VectorData* pResult)
{
    return XVariableStatistic(KR_FN(KR_GetAlignedXVarStdDevBatch), hModel, eUnscaled, eBackTransformed, iXVariable,
                              false, pResult);
}

extern "C" KR_ErrorCode KR_GetAlignedYVarAverageBatch(KR_Model hModel, KR_TriStateUnscaledState eUnscaled,
                                                      KR_TriStateBacktransformedState eBackTransformed,
                                                      KR_VectorData* pResult)
{
    return YVariableStatistic(KR_FN(KR_GetAlignedYVarAverageBatch), hModel, eUnscaled, eBackTransformed, true, pResult);
}

extern "C" KR_ErrorCode KR_GetAlignedYVarStdDevBatch(KR_Model hModel, KR_TriStateUnscaledState eUnscaled,
                                                     KR_TriStateBacktransformedState eBackTransformed,
                                                     KR_VectorData* pResult)
{
    return YVariableStatistic(KR_FN(KR_GetAlignedYVarStdDevBatch), hModel, eUnscaled, eBackTransformed, false, pResult);
}

extern "C" KR_ErrorCode KR_GetAlignedYPredAverageBatch(KR_Model hModel, int iComponent,
                                                       KR_TriStateUnscaledState eUnscaled,
                                                       KR_TriStateBacktransformedState eBackTransformed,
                                                       KR_VectorData* pResult)
{
    return TermStatistic(KR_FN(KR_GetAlignedYPredAverageBatch), AlignedTerm::YPred, hModel, iComponent, eUnscaled,
                         eBackTransformed, true, pResult);
}

extern "C" KR_ErrorCode KR_GetAlignedYPredStdDevBatch(KR_Model hModel, int iComponent,
                                                      KR_TriStateUnscaledState eUnscaled,
                                                      KR_TriStateBacktransformedState eBackTransformed,
                                                      KR_VectorData* pResult)
{
    return TermStatistic(KR_FN(KR_GetAlignedYPredStdDevBatch), AlignedTerm::YPred, hModel, iComponent, eUnscaled,
                         eBackTransformed, false, pResult);
}

extern "C" KR_ErrorCode KR_GetBEMLimits(KR_Model hModel, KR_LimitType eType, int iComponent, int iLastComponent,
                                        KR_VectorData* pResult)
{
    // A C caller can pass any integer as the kind, and nothing is tested here; the refusal with 8
    // comes from Limits.
    return Limits(KR_FN(KR_GetBEMLimits), hModel, CallerEnumValue(eType), iComponent, iLastComponent, pResult);
}

// For a model outside the OPLS family with A = 4, the pairs 2, 4 and 4, 2 are both accepted, while
// a 0 gives 25 and a 5 gives 26. For an OPLS model with n = 5, only 1, 5 or its short form 1, -1
// passes; 2, 5 gives 26.
extern "C" KR_ErrorCode KR_GetAlignedT2Range(KR_Model hModel, int iFirst, int iLast, KR_IntVector* pBatches,
                                             KR_VectorData* pResult)
{
    return T2Range(KR_FN(KR_GetAlignedT2Range), hModel, iFirst, iLast, pBatches, pResult);
}

extern "C" KR_ErrorCode KR_GetAlignedT2RangeAverageBatch(KR_Model hModel, int iFirst, int iLast, KR_VectorData* pResult)
{
    return T2RangeStatistic(KR_FN(KR_GetAlignedT2RangeAverageBatch), hModel, iFirst, iLast, true, pResult);
}

extern "C" KR_ErrorCode KR_GetAlignedT2RangeStdDevBatch(KR_Model hModel, int iFirst, int iLast, KR_VectorData* pResult)
{
    return T2RangeStatistic(KR_FN(KR_GetAlignedT2RangeStdDevBatch), hModel, iFirst, iLast, false, pResult);
}

// No multiplier is taken, so the caller cannot move the limit as in the sums for t.
extern "C" KR_ErrorCode KR_GetAlignedT2RangeOOCSum(KR_Model hModel, int iFirst, int iLast, KR_VectorData* pResult)
{
    return T2RangeOOCSum(KR_FN(KR_GetAlignedT2RangeOOCSum), hModel, iFirst, iLast, pResult);
}

extern "C" KR_ErrorCode KR_GetAlignedT2RangePS(KR_Prediction hPrediction, int iFirst, int iLast, KR_VectorData* pResult)
{
    return T2Range(KR_FN(KR_GetAlignedT2RangePS), hPrediction, iFirst, iLast, nullptr, pResult);
}

extern "C" KR_ErrorCode KR_GetAlignedT2RangePSOOCSum(KR_Prediction hPrediction, int iFirst, int iLast,
                                                     KR_VectorData* pResult)
{
    return T2RangeOOCSum(KR_FN(KR_GetAlignedT2RangePSOOCSum), hPrediction, iFirst, iLast, pResult);
}

// Take a = 0, s = 1, multipliers 3 and -3, and a batch with t = 1, 4, -5, 0. The excesses are 1
// above and 2 below, the band is 6 wide at four points, so the sum is 100 * 3 / 24 = 12.5. With
// fK2 = -99 it becomes 100 * 1 / 12, about 8.3.
extern "C" KR_ErrorCode KR_GetAlignedTOOCSum(KR_Model hModel, int iComponent, float fK1, float fK2,
                                             KR_VectorData* pResult)
{
    return ScoreOOCSum(KR_FN(KR_GetAlignedTOOCSum), AlignedScore::T, hModel, iComponent, fK1, fK2, pResult);
}

extern "C" KR_ErrorCode KR_GetAlignedDModXOOCSum(KR_Model hModel, int iComponent, float fK1, KR_VectorData* pResult)
{
    return DModXOOCSum(KR_FN(KR_GetAlignedDModXOOCSum), hModel, iComponent, fK1, pResult);
}

// A one-sided sum divides by the level of the limit, so it depends on where zero lies: an excess
// of 1 over a limit of 3 is 33.3, but with everything shifted up by 10 it is 7.7. The two-sided
// sum divides by the band's width, which a shift leaves alone.
extern "C" KR_ErrorCode KR_GetAlignedXVarOOCSum(KR_Model hModel, KR_TriStateUnscaledState eUnscaled,
                                                KR_TriStateBacktransformedState eBackTransformed, int iXVariable,
                                                float fK1, float fK2, KR_VectorData* pResult)
{
    return XVariableOOCSum(KR_FN(KR_GetAlignedXVarOOCSum), hModel, eUnscaled, eBackTransformed, iXVariable, fK1, fK2,
                           pResult);
}

// The sign of each multiplier decides its side, so exchanging two finite multipliers leaves a
// two-sided sum unchanged. The order matters once -99 is used, since it switches off the second
// limit only.
extern "C" KR_ErrorCode KR_GetAlignedYPredOOCSum(KR_Model hModel, int iComponent, KR_TriStateUnscaledState eUnscaled,
                                                 KR_TriStateBacktransformedState eBackTransformed, float fK1, float fK2,
                                                 KR_VectorData* pResult)
{
    return TermOOCSum(KR_FN(KR_GetAlignedYPredOOCSum), AlignedTerm::YPred, hModel, iComponent, eUnscaled,
                      eBackTransformed, fK1, fK2, pResult);
}

// The predicted batches are measured against limits from the model's batches, not from their own
// spread. A prediction with a single batch therefore still has a band, and an odd batch cannot
// widen the limits that judge it.
extern "C" KR_ErrorCode KR_GetAlignedTPSOOCSum(KR_Prediction hPrediction, int iComponent, float fK1, float fK2,
                                               KR_VectorData* pResult)
{
    return ScoreOOCSum(KR_FN(KR_GetAlignedTPSOOCSum), AlignedScore::TPS, hPrediction, iComponent, fK1, fK2, pResult);
}

extern "C" KR_ErrorCode KR_GetAlignedDModXPSOOCSum(KR_Prediction hPrediction, int iComponent, float fK1,
                                                   KR_VectorData* pResult)
{
    return DModXOOCSum(KR_FN(KR_GetAlignedDModXPSOOCSum), hPrediction, iComponent, fK1, pResult);
}

extern "C" KR_ErrorCode KR_GetAlignedXVarPSOOCSum(KR_Prediction hPrediction, KR_TriStateUnscaledState eUnscaled,
                                                  KR_TriStateBacktransformedState eBackTransformed, int iXVariable,
                                                  float fK1, float fK2, KR_VectorData* pResult)
{
    return XVariableOOCSum(KR_FN(KR_GetAlignedXVarPSOOCSum), hPrediction, eUnscaled, eBackTransformed, iXVariable, fK1,
                           fK2, pResult);
}

// Grid points where the predicted batch has no value drop out of both the excess and the band. A
// batch that covers 6 of 10 points is measured against those 6 alone, so a short batch is not
// diluted by the part it never reached.
extern "C" KR_ErrorCode KR_GetAlignedYPredPSOOCSum(KR_Prediction hPrediction, int iComponent,
                                                   KR_TriStateUnscaledState eUnscaled,
                                                   KR_TriStateBacktransformedState eBackTransformed, float fK1,
                                                   float fK2, KR_VectorData* pResult)
{
    return TermOOCSum(KR_FN(KR_GetAlignedYPredPSOOCSum), AlignedTerm::YPredPS, hPrediction, iComponent, eUnscaled,
                      eBackTransformed, fK1, fK2, pResult);
}
