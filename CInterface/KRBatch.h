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
/* 1 when the model handle is a batch evolution (batch-level) model, else 0. */
KR_API KR_ErrorCode KR_IsBatchEvolutionModel(KR_Model hModel, int* piIsBEM);
KR_API KR_ErrorCode KR_IsBatchLevelModel(KR_Model hModel, int* piIsBLM);
/* The number of batches the batch evolution model was fitted on. */
KR_API KR_ErrorCode KR_GetModelNumberOfBatches(KR_Model hModel, int* piCount);
/* The name of the batch at a 1-based position (8 outside 1..count). */
KR_API KR_ErrorCode KR_GetModelBatchName(KR_Model hModel, int iBatch, char* szBuffer, int iLength);
/* The phase of the model: "-" for none, the phase name, else its number. */
KR_API KR_ErrorCode KR_GetPhaseName(KR_Model hModel, char* szBuffer, int iLength);

#ifdef __cplusplus
}
#endif

#endif
