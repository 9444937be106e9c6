/* Predicting a new batch with a batch-level model: the prepare-batch-
 * prediction request.
 *
 * Calling order: KR_GetPrepareBatchPrediction (KRBatch.h) for a batch-level
 * model; the variable lists; any setters in any order; KR_GetBatchPrediction
 * (as often as wanted: the request keeps its data, and each prediction is a
 * new batch "KRBatch<n>", n counting from 1 over the whole process and
 * never restarting while the library is loaded);
 * KR_ClearPrepareBatchPrediction. The batch-level model handle also ends
 * its requests when it ends.
 *
 * Phases are numbered 1..P in the order of the batch-level model's phase
 * models (the names of KR_GetPhasesForBatchPrediction); the phase-iteration
 * condition functions name the phase (with one phase any name will do).
 * Column k of a phase is the k-th variable of its list; index k of a batch
 * condition or phase-iteration condition the k-th of those lists. A fresh
 * request holds one row of missing values (-99) per phase, no phase
 * iterations (every row in iteration 1), missing batch conditions and no
 * phase-iteration conditions: KR_GetBatchPrediction predicts it as such a
 * batch.
 *
 * Every function checks the request handle first (15), then every other
 * handle it takes (15). Codes: 41 a phase outside 1..P; 12 a row or column
 * of a single value, or phase iterations that go down; 8 a condition index,
 * a phase name that names no phase, a null text, array or out-pointer; 46 a
 * matrix or vector of the wrong shape, or a row count below 1. A refused
 * call changes nothing. Texts are encoded by the variable they are stored
 * for, as in KRPreparePrediction.h. NaN, +Inf and -Inf are missing values
 * (-99) in every setter of phase data and of batch and phase-iteration
 * conditions, as in KRPreparePrediction.h. */
#ifndef KALTRA_R_KRPREPAREBATCHPREDICTION_H
#define KALTRA_R_KRPREPAREBATCHPREDICTION_H

#include "KRErrorCodes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Releases the request in the slot and nulls the slot. A null slot pointer
 * does nothing (0); a slot without a live request gives 15. */
KR_API KR_ErrorCode KR_ClearPrepareBatchPrediction(KR_PrepareBatchPrediction* pPrepareBatchPrediction);
/* The variables of a phase (null for a phase outside 1..P, code 0); the
 * batch conditions; the phase-iteration conditions (empty lists, never
 * null). The lists belong to the request or its models: never free them. */
KR_API KR_ErrorCode KR_GetVariablesForBatchPrediction(KR_PrepareBatchPrediction hPrepareBatchPrediction, int iPhase,
                                                      KR_VariableVector* pVariables);
KR_API KR_ErrorCode KR_GetBatchConditionVariablesForBatchPrediction(KR_PrepareBatchPrediction hPrepareBatchPrediction,
                                                                    KR_VariableVector* pVariables);
KR_API KR_ErrorCode KR_GetPhaseIterationConditionVariablesForBatchPrediction(
    KR_PrepareBatchPrediction hPrepareBatchPrediction, KR_VariableVector* pVariables);

/* ---- the rows of a phase ---- */

/* One cell; a row beyond the last grows the phase (new cells missing). A
 * value for a qualitative variable must name a setting (trunc(value +
 * 0.0001) in 1..settings), else it is stored as missing. */
KR_API KR_ErrorCode KR_SetQuantitativeBatchData(KR_PrepareBatchPrediction hPrepareBatchPrediction, int iPhase, int iRow,
                                                int iColumn, float fValue);
KR_API KR_ErrorCode KR_SetQualitativeBatchData(KR_PrepareBatchPrediction hPrepareBatchPrediction, int iPhase, int iRow,
                                               int iColumn, const char* szValue);
/* The phase's rows become the matrix's (one column per phase variable). */
KR_API KR_ErrorCode KR_SetQuantitativeBatchDataMatrix(KR_PrepareBatchPrediction hPrepareBatchPrediction, int iPhase,
                                                      KR_FloatMatrix hData);
KR_API KR_ErrorCode KR_SetQualitativeBatchDataMatrix(KR_PrepareBatchPrediction hPrepareBatchPrediction, int iPhase,
                                                     KR_StringMatrix hData);
/* iRows rows of the phase's variables, row after row (the buffer must hold
 * iRows times the phase's variable count). */
KR_API KR_ErrorCode KR_SetQuantitativeBatchDataRaw(KR_PrepareBatchPrediction hPrepareBatchPrediction, int iPhase,
                                                   int iRows, const float* pValues);

/* ---- batch conditions ---- */

KR_API KR_ErrorCode KR_SetQuantitativeBatchConditionData(KR_PrepareBatchPrediction hPrepareBatchPrediction,
                                                         int iCondition, float fValue);
KR_API KR_ErrorCode KR_SetQualitativeBatchConditionData(KR_PrepareBatchPrediction hPrepareBatchPrediction,
                                                        int iCondition, const char* szValue);
KR_API KR_ErrorCode KR_SetQuantitativeBatchConditionDataVector(KR_PrepareBatchPrediction hPrepareBatchPrediction,
                                                               KR_FloatVector hValues);
KR_API KR_ErrorCode KR_SetQualitativeBatchConditionDataVector(KR_PrepareBatchPrediction hPrepareBatchPrediction,
                                                              KR_StringVector hValues);

/* ---- phase iterations and their conditions ---- */

/* The phase iteration of each row of the phase, never decreasing; rows
 * beyond the vector (or a missing value) take its last value, a phase
 * without a vector is iteration 1. */
KR_API KR_ErrorCode KR_SetPhaseIterations(KR_PrepareBatchPrediction hPrepareBatchPrediction, int iPhase,
                                          KR_IntVector hIterations);
/* Row r of a phase's conditions belongs to its r-th iteration. A single
 * value grows the conditions to that iteration (new rows missing). A string
 * matrix without rows gives 1. */
KR_API KR_ErrorCode KR_SetQuantitativePhaseIterationConditionData(KR_PrepareBatchPrediction hPrepareBatchPrediction,
                                                                  int iCondition, const char* szPhaseName,
                                                                  int iIteration, float fValue);
KR_API KR_ErrorCode KR_SetQualitativePhaseIterationConditionData(KR_PrepareBatchPrediction hPrepareBatchPrediction,
                                                                 int iCondition, const char* szPhaseName,
                                                                 int iIteration, const char* szValue);
KR_API KR_ErrorCode KR_SetQuantitativePhaseIterationConditionDataMatrix(
    KR_PrepareBatchPrediction hPrepareBatchPrediction, const char* szPhaseName, KR_FloatMatrix hData);
KR_API KR_ErrorCode KR_SetQualitativePhaseIterationConditionDataMatrix(
    KR_PrepareBatchPrediction hPrepareBatchPrediction, const char* szPhaseName, KR_StringMatrix hData);

/* ---- the prediction and local centering ---- */

/* A new batch prediction of the batch in the slot (a live batch prediction
 * the slot held is released once the new one exists). A refused handle or
 * slot leaves the slot as it was; a failed prediction sets it to null, and a
 * batch prediction it held is not released: it stays valid until the
 * batch-level model handle ends it. A batch whose rows hold missing values
 * only (a fresh request holds one such row per phase) is predicted as it
 * is; a batch without any row in any phase fails with 1. Read it with
 * KR_GetBatchLevelPrediction and KR_GetBatchEvolutionPrediction
 * (KRBatch.h), release it with KR_ClearBatchPrediction. */
KR_API KR_ErrorCode KR_GetBatchPrediction(KR_PrepareBatchPrediction hPrepareBatchPrediction,
                                          KR_BatchPrediction* pBatchPrediction);
/* The variables of a phase model that have default centre values, and a new
 * float vector with those values (a live float vector the slot held is
 * released). The list belongs to the phase model handle. 41 for a phase
 * outside 1..P (both slots untouched). */
KR_API KR_ErrorCode KR_GetLocalCenteringInfo(KR_PrepareBatchPrediction hPrepareBatchPrediction, int iPhase,
                                             KR_VariableVector* pVariables, KR_FloatVector* pDefaults);
/* Centre values for variables of a phase, one value per variable (8 for a
 * null list or a count that differs). Each phase's values apply to that
 * phase's rows of the next predictions; a variable given twice keeps the
 * later value. */
KR_API KR_ErrorCode KR_SpecifyLocalCentering(KR_PrepareBatchPrediction hPrepareBatchPrediction, int iPhase,
                                             KR_VariableVector hVariables, KR_FloatVector hValues);

#ifdef __cplusplus
}
#endif

#endif
