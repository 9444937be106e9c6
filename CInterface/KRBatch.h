/* Batch projects: their batch models, the batch evolution (phase) models
 * and batch-level models of each, and what a batch evolution model tells
 * about its batches and phase.
 *
 * A batch model handle belongs to its batch project handle and lives until
 * the project is closed; batch evolution and batch-level model handles are
 * model handles of the project (the same handle KR_GetModel gives for the
 * number). Every function checks its first handle: a project 2, a project
 * that is no batch project 36, a batch model 37, a batch evolution model 38
 * (also for a model handle of another kind), a batch-level model 39, a
 * model 9, a dataset 10. A null out-pointer gives 8. Texts are copied into
 * the caller's buffer of iLength bytes, cut at the end of a whole UTF-8
 * character to at most iLength - 1 bytes and terminated; a null buffer or a
 * length below 1 gives 8. A failed call writes nothing, except that the
 * model-handle getters set the caller's handle to null when the lookup
 * fails. */
#ifndef KALTRA_R_KRBATCH_H
#define KALTRA_R_KRBATCH_H

#include "KREnums.h"
#include "KRErrorCodes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- batch projects and batch models ---- */

/* 1 for a batch project, else 0. */
KR_API KR_ErrorCode KR_GetIsBatchProject(KR_Project hProject, int* piIsBatch);
/* The number of batch models: one per group of phase models (a negative
 * number) or per batch evolution model outside a group. */
KR_API KR_ErrorCode KR_GetNumberOfBatchModels(KR_Project hProject, int* piCount);
/* The batch model at a 1-based index (8 outside 1..count); the same handle
 * for the same index. */
KR_API KR_ErrorCode KR_GetBatchModel(KR_Project hProject, int iIndex, KR_BatchModel* pBatchModel);
KR_API KR_ErrorCode KR_GetNumberOfBLM(KR_BatchModel hBatchModel, int* piCount);
KR_API KR_ErrorCode KR_GetNumberOfBEM(KR_BatchModel hBatchModel, int* piCount);
/* The model number at a 1-based index; 8 outside 1..count. */
KR_API KR_ErrorCode KR_GetBatchLevelModelNumber(KR_BatchModel hBatchModel, int iIndex, int* piModel);
KR_API KR_ErrorCode KR_GetBatchEvolutionModelNumber(KR_BatchModel hBatchModel, int iIndex, int* piModel);
/* The batch-level model handle of a model number: 74 for a model that is
 * no batch-level model, 1 for a number the project does not list. */
KR_API KR_ErrorCode KR_GetBatchLevelModel(KR_BatchModel hBatchModel, int iModel, KR_Model* pModel);
/* The batch evolution model handle of a model number: 42 for a model that
 * is no batch evolution model, 1 for a number the project does not list. */
KR_API KR_ErrorCode KR_GetBatchEvolutionModel(KR_BatchModel hBatchModel, int iModel, KR_Model* pModel);

/* ---- batch datasets and batch evolution models ---- */

/* The 1-based position of the batch (phase) identifier among the dataset's
 * observation identifiers, or -1. */
KR_API KR_ErrorCode KR_GetBatchID(KR_Dataset hDataset, int* piIndex);
KR_API KR_ErrorCode KR_GetPhaseID(KR_Dataset hDataset, int* piIndex);
/* 1 when the handle is a batch evolution (batch-level) model handle, else 0:
 * any live handle is answered (a project or dataset handle, say, gives 0);
 * 9 for a null or stale one. */
KR_API KR_ErrorCode KR_IsBatchEvolutionModel(KR_Model hModel, int* piIsBEM);
KR_API KR_ErrorCode KR_IsBatchLevelModel(KR_Model hModel, int* piIsBLM);
/* The number of batches the batch evolution model was fitted on. */
KR_API KR_ErrorCode KR_GetModelNumberOfBatches(KR_Model hModel, int* piCount);
/* The name of the batch at a 1-based position (8 outside 1..count). */
KR_API KR_ErrorCode KR_GetModelBatchName(KR_Model hModel, int iBatch, char* szBuffer, int iLength);
/* The phase of the model: "-" for none, the phase name, else its number. */
KR_API KR_ErrorCode KR_GetPhaseName(KR_Model hModel, char* szBuffer, int iLength);

/* ---- batch-level models ---- */

/* A new caller-owned string vector with the phase names of the batch-level
 * model's phase models, in phase order (39 for a handle that is no
 * batch-level model, 17 unfitted); a live caller-owned string vector the
 * slot held is released, a handle of another kind refused. */
KR_API KR_ErrorCode KR_GetPhasesForBatchPrediction(KR_Model hModel, KR_StringVector* pPhases);
/* A new prepare-batch-prediction request for the batch-level model
 * (KRPrepareBatchPrediction.h): 39, 17, 73 for a spectral project of an
 * older release; a live request the slot held is released, a handle of
 * another kind refused (15). The model handle also ends it when it ends. */
KR_API KR_ErrorCode KR_GetPrepareBatchPrediction(KR_Model hModel, KR_PrepareBatchPrediction* pPrepareBatchPrediction);
/* The importance of one phase's variables to the batch-level model: one
 * row (component 1..A, 25 and 26), one column per X variable of the phase
 * model. iYVariable names the Y variable of a PLS-kind model (8 outside its
 * Y variables) and is not read for other models. A phase outside the
 * phases of the model's batch-level dataset, or a model without one, gives
 * 1. */
KR_API KR_ErrorCode KR_GetBatchVIP(KR_Model hModel, int iComponent, int iYVariable, int iPhase, KR_VectorData* pResult);

/* ---- batch predictions ----
 *
 * The prediction handles a batch prediction hands out belong to it: they
 * stay valid while it lives, a slot holding one never deletes it, and they
 * end with it. */

/* Deletes the batch prediction in the slot and nulls the slot: 15 for a
 * slot that holds no live batch prediction (a handle of another kind is
 * left alone), 8 for a null slot address. */
KR_API KR_ErrorCode KR_ClearBatchPrediction(KR_BatchPrediction* pBatchPrediction);
/* The prediction of the batch-level model, or null. A caller-owned
 * prediction the slot held is released; one of a batch prediction is left
 * alone. */
KR_API KR_ErrorCode KR_GetBatchLevelPrediction(KR_BatchPrediction hBatchPrediction, KR_Prediction* pPrediction);
/* The prediction of the phase model of that number, or null (0 all the
 * same). */
KR_API KR_ErrorCode KR_GetBatchEvolutionPrediction(KR_BatchPrediction hBatchPrediction, int iModel,
                                                   KR_Prediction* pPrediction);

/* ---- aligned trajectories of batch evolution models ----
 *
 * Each gives a new result table in the caller's slot (a table the slot held
 * is released once the new one exists): one row per batch (the batch
 * selection's positions 1..batches in its order, duplicates kept; a null
 * address, null handle or empty vector for all batches), one column per
 * aligned maturity point; KR_GetDataMatrix presents it transposed.
 *
 * The maturity grid. A batch evolution model keeps one grid of maturity
 * points for all its batches. By default (the maturity variable's default
 * treatment; not for a variable whose name starts with '$' or one given
 * another treatment) each batch's maturity is first shifted by its own
 * first value, so that every batch starts at 0 and the grid starts at 0.
 * Which points: when the batches average at most 20 observations (and
 * carry no phase iterations), a batch whose phases all have the median
 * length is chosen, and its own distinct maturity values, sorted and
 * shifted, are the grid: 79 cows of 1337 weekly rows (weeks 1 to 19), one
 * of the median 18 weeks, give the 18 points 0 to 17. Otherwise the grid
 * size is the smaller of the median batch length (the lower middle of the
 * B batch lengths in observations, sorted) and the average length N / B
 * (integer division; N observations): batches of 8 to 12 observations, 100
 * in all, give min(median, 10); lengths 10, 10, 10 and 50 give 10. The
 * points are then that many values picked at even steps from all batches'
 * (shifted) maturities pooled and sorted, equal picks kept once (so the
 * grid may be shorter); the furthest batch end is added as a last point
 * when it lies beyond (a normalised maturity instead moves the two ends to
 * the batches' median start and end). Each batch is read onto the grid by
 * linear interpolation between its two observations around each point;
 * outside a batch's own maturity range its values are missing (-99),
 * except the first point after its end. KR_GetAlignedTimeMaturity gives the
 * grid itself (one row).
 *
 * The model functions need a fitted batch evolution model (38, 17); the PS
 * functions a prediction of one (15, 42). Components: t and predicted Y 1..A (25 for
 * 0, 26 outside), DModX 0..A (OPLS models: the last component whatever the
 * argument), to 1..Ao (KR_GetAlignedTo: 21 for a model that is not of the
 * OPLS family, 33 without X-side orthogonal components; KR_GetAlignedToPS
 * checks the range alone, so a model without them gives 25, whatever its
 * kind). Batch selection: 8 "Invalid values in Batch index vector." for a
 * position outside 1..batches. */

KR_API KR_ErrorCode KR_GetAlignedT(KR_Model hModel, int iComponent, KR_IntVector* pBatches, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetAlignedTo(KR_Model hModel, int iComponent, KR_IntVector* pBatches, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetAlignedDModX(KR_Model hModel, int iComponent, KR_TriStateNormalizedState eNormalized,
                                       KR_TriStateModelingPowerWeightedState eWeighted, KR_IntVector* pBatches,
                                       KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetAlignedTimeMaturity(KR_Model hModel, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetAlignedTPS(KR_Prediction hPrediction, int iComponent, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetAlignedToPS(KR_Prediction hPrediction, int iComponent, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetAlignedDModXPS(KR_Prediction hPrediction, int iComponent,
                                         KR_TriStateNormalizedState eNormalized,
                                         KR_TriStateModelingPowerWeightedState eWeighted, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetAlignedTimeMaturityPS(KR_Prediction hPrediction, KR_VectorData* pResult);

/* Variables and predicted Y: a non-zero switch is yes; iXVariable 1..X terms
 * (8 outside). Predicted Y of a PCA model: 1. */
KR_API KR_ErrorCode KR_GetAlignedXVar(KR_Model hModel, KR_TriStateUnscaledState eUnscaled,
                                      KR_TriStateBacktransformedState eBackTransformed, int iXVariable,
                                      KR_IntVector* pBatches, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetAlignedYVar(KR_Model hModel, KR_TriStateUnscaledState eUnscaled,
                                      KR_TriStateBacktransformedState eBackTransformed, KR_IntVector* pBatches,
                                      KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetAlignedYPred(KR_Model hModel, int iComponent, KR_TriStateUnscaledState eUnscaled,
                                       KR_TriStateBacktransformedState eBackTransformed, KR_IntVector* pBatches,
                                       KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetAlignedXVarPS(KR_Prediction hPrediction, KR_TriStateUnscaledState eUnscaled,
                                        KR_TriStateBacktransformedState eBackTransformed, int iXVariable,
                                        KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetAlignedYVarPS(KR_Prediction hPrediction, KR_TriStateUnscaledState eUnscaled,
                                        KR_TriStateBacktransformedState eBackTransformed, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetAlignedYPredPS(KR_Prediction hPrediction, int iComponent, KR_TriStateUnscaledState eUnscaled,
                                         KR_TriStateBacktransformedState eBackTransformed, KR_VectorData* pResult);

/* Average (first form) and standard-deviation (second form) trajectories
 * over the model's batches: one row. */
KR_API KR_ErrorCode KR_GetAlignedTAverageBatch(KR_Model hModel, int iComponent, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetAlignedTStdDevBatch(KR_Model hModel, int iComponent, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetAlignedToAverageBatch(KR_Model hModel, int iComponent, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetAlignedToStdDevBatch(KR_Model hModel, int iComponent, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetAlignedDModXAverageBatch(KR_Model hModel, int iComponent,
                                                   KR_TriStateNormalizedState eNormalized,
                                                   KR_TriStateModelingPowerWeightedState eWeighted,
                                                   KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetAlignedDModXStdDevBatch(KR_Model hModel, int iComponent,
                                                  KR_TriStateNormalizedState eNormalized,
                                                  KR_TriStateModelingPowerWeightedState eWeighted,
                                                  KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetAlignedXVarAverageBatch(KR_Model hModel, KR_TriStateUnscaledState eUnscaled,
                                                  KR_TriStateBacktransformedState eBackTransformed, int iXVariable,
                                                  KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetAlignedXVarStdDevBatch(KR_Model hModel, KR_TriStateUnscaledState eUnscaled,
                                                 KR_TriStateBacktransformedState eBackTransformed, int iXVariable,
                                                 KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetAlignedYVarAverageBatch(KR_Model hModel, KR_TriStateUnscaledState eUnscaled,
                                                  KR_TriStateBacktransformedState eBackTransformed,
                                                  KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetAlignedYVarStdDevBatch(KR_Model hModel, KR_TriStateUnscaledState eUnscaled,
                                                 KR_TriStateBacktransformedState eBackTransformed,
                                                 KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetAlignedYPredAverageBatch(KR_Model hModel, int iComponent, KR_TriStateUnscaledState eUnscaled,
                                                   KR_TriStateBacktransformedState eBackTransformed,
                                                   KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetAlignedYPredStdDevBatch(KR_Model hModel, int iComponent, KR_TriStateUnscaledState eUnscaled,
                                                  KR_TriStateBacktransformedState eBackTransformed,
                                                  KR_VectorData* pResult);

/* ---- limits, T2 ranges and out-of-control sums ----
 *
 * T2 range pairs: a last component of -1 stands for n, the model's T2 range
 * components; OPLS models take only 1..n (26 otherwise), other models two
 * components 1..A in either order (25, 26). Out-of-control sums: one
 * column, one row per batch; an infinite multiplier puts its limit at
 * infinity (no point lies beyond it), one that is no number (NaN) gives 8. */
typedef enum KR_LimitTypeEnum KR_ENUM_INT
{
    KR_LimitScore = 0,
    KR_LimitDModX = 1,
    KR_LimitT2Range = 2
} KR_LimitType;

/* The two trajectories a host draws its limits from, as they are: the
 * average over the model's batches at each grid point ("M<n>(T(Mean))";
 * DModX, T2 for the other kinds) and their sample standard deviation
 * ("M<n>(T(StdDev))"); KR_GetDataMatrix gives them as two columns, one row
 * per grid point. No multiplier or probability is applied: a limit of k
 * standard deviations is average + k * deviation. Kinds: a score (type 0,
 * component 1..A), DModX (type 1, component 0..A) or a T2 range (type 2,
 * the pair rule above); 8 for another type. */
KR_API KR_ErrorCode KR_GetBEMLimits(KR_Model hModel, KR_LimitType eType, int iComponent, int iLastComponent,
                                    KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetAlignedT2Range(KR_Model hModel, int iFirst, int iLast, KR_IntVector* pBatches,
                                         KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetAlignedT2RangeAverageBatch(KR_Model hModel, int iFirst, int iLast, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetAlignedT2RangeStdDevBatch(KR_Model hModel, int iFirst, int iLast, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetAlignedT2RangeOOCSum(KR_Model hModel, int iFirst, int iLast, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetAlignedT2RangePS(KR_Prediction hPrediction, int iFirst, int iLast, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetAlignedT2RangePSOOCSum(KR_Prediction hPrediction, int iFirst, int iLast,
                                                 KR_VectorData* pResult);
/* Out-of-control sums: for each batch, the area by which its aligned
 * trajectory x lies outside the limits L1 = a + k1 * s (and L2 = a + k2 * s),
 * a and s the average and standard-deviation trajectories of the model's
 * batches (for t those of KR_GetBEMLimits), as a percentage of the area of
 * the band, not of the number of points outside:
 *
 *     sum = 100 * sum_j (e1_j + e2_j) / sum_j |L1_j - L2_j|
 *
 * over the grid points j where x, a and s all have values, with e the excess
 * beyond a limit (x - L for k > 0, an upper limit; L - x for k <= 0, a lower
 * one) where it is positive, else 0. A k2 of -99 judges one side only:
 * sum = 100 * sum_j e1_j / sum_j L1_j, the area beyond L1 as a percentage of
 * the area under it. DModX is always one-sided (k1 only). A batch never
 * outside gives 0; one outside with no area to measure against, -99. */
KR_API KR_ErrorCode KR_GetAlignedTOOCSum(KR_Model hModel, int iComponent, float fK1, float fK2, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetAlignedDModXOOCSum(KR_Model hModel, int iComponent, float fK1, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetAlignedXVarOOCSum(KR_Model hModel, KR_TriStateUnscaledState eUnscaled,
                                            KR_TriStateBacktransformedState eBackTransformed, int iXVariable, float fK1,
                                            float fK2, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetAlignedYPredOOCSum(KR_Model hModel, int iComponent, KR_TriStateUnscaledState eUnscaled,
                                             KR_TriStateBacktransformedState eBackTransformed, float fK1, float fK2,
                                             KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetAlignedTPSOOCSum(KR_Prediction hPrediction, int iComponent, float fK1, float fK2,
                                           KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetAlignedDModXPSOOCSum(KR_Prediction hPrediction, int iComponent, float fK1,
                                               KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetAlignedXVarPSOOCSum(KR_Prediction hPrediction, KR_TriStateUnscaledState eUnscaled,
                                              KR_TriStateBacktransformedState eBackTransformed, int iXVariable,
                                              float fK1, float fK2, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetAlignedYPredPSOOCSum(KR_Prediction hPrediction, int iComponent,
                                               KR_TriStateUnscaledState eUnscaled,
                                               KR_TriStateBacktransformedState eBackTransformed, float fK1, float fK2,
                                               KR_VectorData* pResult);

#ifdef __cplusplus
}
#endif

#endif
