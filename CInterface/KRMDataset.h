/* Edits of a dataset of an open project.
 *
 * KR_DeleteDatasetObservations and KR_DeleteDatasetVariables remove rows or
 * columns of a dataset, given by their 1-based positions in any order. The
 * models that use the removed data go first, without a question to the
 * host: for observations every model that uses the dataset, for variables
 * every model whose workset uses one of them, each with the models built on
 * it. Positions outside 1 to the number of observations (variables), or a
 * position given twice, give KR_E_INVALID_PARAMETER before anything changes;
 * an empty list changes nothing. An invalid dataset or position handle gives
 * KR_E_INVALID_HANDLE. The dataset is written with the project's next save;
 * model handles of deleted models are released. */
#ifndef KALTRA_R_KRMDATASET_H
#define KALTRA_R_KRMDATASET_H

#include "KRErrorCodes.h"

#ifdef __cplusplus
extern "C" {
#endif

KR_API KR_ErrorCode KR_DeleteDatasetObservations(KR_Dataset hDataset, KR_IntVector hPositions);
KR_API KR_ErrorCode KR_DeleteDatasetVariables(KR_Dataset hDataset, KR_IntVector hPositions);

#ifdef __cplusplus
}
#endif

#endif
