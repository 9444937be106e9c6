/* Queries around observations and cross-validation: the class number and
 * the phase-iteration run of each item of a result table, the identifiers
 * of the temporary observations of predictions, the cross-validated scores
 * of a model from every round, and the batch conditions of the active
 * prediction set.
 *
 * Integer vectors handed out are the caller's (KR_ClearIntVector); a valid
 * handle already in the slot is deleted once the new vector exists. On
 * failure the slot keeps what it held. */
#ifndef KALTRA_R_KROBSERVATIONQUERIES_H
#define KALTRA_R_KROBSERVATIONQUERIES_H

#include "KRErrorCodes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One entry per item of the table (observations or variables): the class
 * number of the project's observation with that identifier, 0 for an item
 * that is none. 15 for an invalid table; 8 for a null slot, a table whose
 * items carry no identifiers or that has no items. */
KR_API KR_ErrorCode KR_GetObsClasses(KR_VectorData hTable, KR_IntVector* pClasses);
/* One entry per item: the run of consecutive items that share a
 * phase-iteration identifier (1 for the first run, one more at every
 * change); items not found repeat the current run, 0 before the first. */
KR_API KR_ErrorCode KR_GetObsPhaseIterationsIx(KR_VectorData hTable, KR_IntVector* pRuns);

/* The counter of temporary observation identifiers of the project: the
 * next identifier handed out is iStart + 1 (taken as unsigned), and never
 * below 3262250000; identifiers still held by live predictions are
 * skipped. */
KR_API KR_ErrorCode KR_SetObservationIDStart(KR_Project hProject, int iStart);
/* The identifiers of a prediction's rows, each as the int of the same 32
 * bits (3262250000 reads -1032717296). 15 for an invalid prediction. */
KR_API KR_ErrorCode KR_GetObservationIDs(KR_Prediction hPrediction, KR_IntVector* pIDs);
/* A new result table: one column per cross-validation round ("M2.t[1]cv[3]"
 * for model 2, component 1, round 3), one row per observation of the model.
 * 9 invalid model, 17 not fitted, 25 component 0 or a model without
 * components, 26 a component beyond the model's. */
KR_API KR_ErrorCode KR_GetTcvAll(KR_Model hModel, int iComponent, KR_VectorData* pTable);
/* A new result table of the active prediction set: one column per variable
 * ("PS.<name>"), one row per observation of the set, those of the iBatch-th
 * batch of the set (from 1) and of phase iPhase only when they are not 0.
 * 2 invalid project, 8 null slot, 40 a batch index outside the set's
 * batches, 44 a project without an active prediction set (neither a stored
 * set nor a dataset). The slot is left as it was on every failure. */
KR_API KR_ErrorCode KR_GetVarPSFromActivePredictionset(KR_Project hProject, int iBatch, int iPhase,
                                                       KR_VectorData* pTable);
/* The batch conditions of the active prediction set as a new table in
 * *pTable: its batch-level summary for the batch-level model iModel, one row
 * per variable of the summary ("PS.<name>"), one column per batch. 2 invalid
 * project, 8 null slot, 22 when the set holds no batch data (or the project
 * has no active set), so that there is no summary. The slot is left as it
 * was on every failure. */
KR_API KR_ErrorCode KR_GetBatchConditionsActivePredictionset(KR_Project hProject, int iModel, KR_VectorData* pTable);

#ifdef __cplusplus
}
#endif

#endif
