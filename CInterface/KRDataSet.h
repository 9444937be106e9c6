/* Datasets of a project: name, kinds, identifier series, variables,
 * observation names and values.
 *
 * A KR_Dataset comes from KR_GetDataset and belongs to its project handle.
 * The kind list and the variable lists belong to the dataset handle: the
 * caller never frees them. Names are copied into the caller's buffer of
 * iLength bytes (at least 1), cut to iLength - 1 bytes and terminated.
 * Selections are 1-based item numbers, repeats kept; a null selection (or
 * a null handle in it) means all items. Null out-pointers, null buffers and
 * lengths below 1 give KR_E_INVALID_PARAMETER. */
#ifndef KALTRA_R_KRDATASET_H
#define KALTRA_R_KRDATASET_H

#include "KRErrorCodes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The kinds of a dataset; one value per data-type flag that is set. */
typedef enum KR_DatasetTypeEnum KR_ENUM_INT
{
    KR_DatasetType_Regular = 0,
    KR_DatasetType_Filtered = 1,
    KR_DatasetType_Hierarchical = 2,
    KR_DatasetType_PLSDA = 3,
    KR_DatasetType_BatchLevel = 4,
    KR_DatasetType_Batch = 5,
    KR_DatasetType_BatchCondition = 6,
    KR_DatasetType_DynamicLag = 7
} KR_DatasetTypeEnum;

KR_API KR_ErrorCode KR_GetDataSetName(KR_Dataset hDataset, char* szBuffer, int iLength);
/* Each call hands out a new kind list and destroys the one handed out
 * before, whose address is then refused (15). */
KR_API KR_ErrorCode KR_GetDataSetTypes(KR_Dataset hDataset, KR_DatasetTypeVector* pTypes);
KR_API KR_ErrorCode KR_GetSizeOfDatasetTypeVector(KR_DatasetTypeVector pTypes, int* piSize);
KR_API KR_ErrorCode KR_GetDataFromDatasetTypeVector(KR_DatasetTypeVector pTypes, int iIndex,
                                                    KR_DatasetTypeEnum* peType);
/* The numbers of identifier series the dataset shows for its variables and
 * observations, and the label of series 1..n (12 for another index).
 * Series 1 is the primary series, labelled "Primary ID" whatever name the
 * import gave it (KRMImport.h, KR_SetObservationIDSeriesNames). */
KR_API KR_ErrorCode KR_GetNumberOfVariableIDs(KR_Dataset hDataset, int* piCount);
KR_API KR_ErrorCode KR_GetNumberOfObservationIDs(KR_Dataset hDataset, int* piCount);
KR_API KR_ErrorCode KR_GetDataSetVariableIDName(KR_Dataset hDataset, int iIDIndex, char* szBuffer, int iLength);
KR_API KR_ErrorCode KR_GetDataSetObservationIDName(KR_Dataset hDataset, int iIDIndex, char* szBuffer, int iLength);
/* The dataset's variables in column order (read with the functions of
 * KRVariable.h). */
KR_API KR_ErrorCode KR_GetDataSetVariableNames(KR_Dataset hDataset, KR_VariableVector* pVariables);
/* The source variables of a filtered dataset (24 for another dataset). */
KR_API KR_ErrorCode KR_GetOriginalDataSetVariableNames(KR_Dataset hDataset, KR_VariableVector* pVariables);
/* A new caller-owned string vector: the identifier of every observation in
 * the series at iIDIndex (1..n, else 12), in row order. */
KR_API KR_ErrorCode KR_GetDataSetObservationNames(KR_Dataset hDataset, int iIDIndex, KR_StringVector* pNames);
/* A new result table: one row per variable, one column per selected
 * observation (an empty selection: all observations). For a dataset made by
 * a wavelet compression, while the project's default for models asks for
 * rebuilt wavelet variables, the rows are the spectral variables the
 * compression was fitted on and each observation is rebuilt over them. */
KR_API KR_ErrorCode KR_GetDataSetObservations(KR_Dataset hDataset, KR_IntVector* pSelection, KR_VectorData* pTable);
/* A new result table: one row per observation, one column per selected
 * variable (an empty selection: no column). */
KR_API KR_ErrorCode KR_GetDataSetVariables(KR_Dataset hDataset, KR_IntVector* pSelection, KR_VectorData* pTable);

#ifdef __cplusplus
}
#endif

#endif
