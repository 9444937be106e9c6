/* Models of an open project: what a model handle stands for, closing it,
 * and the entry to prediction.
 *
 * A KR_Model comes from KR_GetModel and belongs to its project handle; the
 * host ends it with KR_CloseModel or by closing the project, never by a
 * clear function. Every function checks the model handle first: a null,
 * released or stale handle gives KR_E_INVALID_MODEL_HANDLE and writes
 * nothing. Texts are copied into the caller's buffer of iLength bytes, cut
 * to iLength - 1 bytes (by bytes) and always terminated; a null buffer or a
 * length below 1 gives KR_E_INVALID_PARAMETER, as does a null out-pointer or
 * slot address. A failed call leaves the caller's slot as it was. */
#ifndef KALTRA_R_KRMODEL_H
#define KALTRA_R_KRMODEL_H

#include <stdint.h>

#include "KREnums.h"
#include "KRErrorCodes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- model handle and identity ---- */

/* Closes the model handle: it, and every prediction and prepare-prediction
 * handle made from it, become invalid. Saves nothing. A later KR_GetModel
 * for the same number gives a new handle; integer vectors handed out by
 * KR_GetModelDatasets stay valid. */
KR_API KR_ErrorCode KR_CloseModel(KR_Model hModel);
/* A new prepare-prediction handle for the model (one row of missing values)
 * in the slot; a valid prepare-prediction handle the slot held is released
 * first. 17 when the model is not fitted, 73 for a spectral project of an
 * earlier release; the slot is then as it was. */
KR_API KR_ErrorCode KR_GetPreparePrediction(KR_Model hModel, KR_PreparePrediction* pPreparePrediction);
/* A new caller-owned integer vector with the numbers of the datasets the
 * model's workset uses, in order (free it with KR_ClearIntVector). */
KR_API KR_ErrorCode KR_GetModelDatasets(KR_Model hModel, KR_IntVector* pDatasets);
/* 1 when the model is fitted, else 0. */
KR_API KR_ErrorCode KR_IsModelFitted(KR_Model hModel, int* piFitted);
KR_API KR_ErrorCode KR_GetModelName(KR_Model hModel, char* szBuffer, int iLength);
KR_API KR_ErrorCode KR_GetModelNumber(KR_Model hModel, int* piNumber);
/* The model's description, or "Untitled" when it has none. */
KR_API KR_ErrorCode KR_GetModelTitle(KR_Model hModel, char* szBuffer, int iLength);
/* The time the model was created, in seconds since 1970-01-01 00:00 UTC. */
KR_API KR_ErrorCode KR_GetModelLastModified(KR_Model hModel, int64_t* pTime);
/* The type text ("PCA-X", "PLS", "PLS-DA", "OPLS", "PCA-Class(Good)" ...);
 * empty for a class or batch mother model. */
KR_API KR_ErrorCode KR_GetModelTypeString(KR_Model hModel, char* szBuffer, int iLength);
/* The interface number of the model's type; KR_ModelType_None for a type
 * without one. */
KR_API KR_ErrorCode KR_GetModelType(KR_Model hModel, KR_ModelType* peType);

#ifdef __cplusplus
}
#endif

#endif
