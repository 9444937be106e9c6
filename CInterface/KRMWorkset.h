/* Worksets: the data a model is fitted on, edited through a workset handle
 * before KR_CreateModel (KRMModel.h) stores it as a model.
 *
 * 1. A workset handle is the caller's from the call that stores it in the
 *    caller's slot until KR_ReleaseWorkset; a live workset found in the slot
 *    is released once the new one exists. A failed call leaves the slot as
 *    it was.
 * 2. A workset keeps its project's data alive but not the project handle:
 *    release every workset before closing its project.
 * 3. Terms are addressed by a block and an index; the workset index numbers
 *    the X terms first, then the Y terms. Each function states its mapping.
 * 4. Null out-pointers, null buffers and lengths below 1 give
 *    KR_E_INVALID_PARAMETER; a handle that is not a live workset gives
 *    KR_E_INVALID_HANDLE. */
#ifndef KALTRA_R_KRMWORKSET_H
#define KALTRA_R_KRMWORKSET_H

#include "KRErrorCodes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A new, empty workset over the listed datasets in their order; numbers the
 * project has no dataset of are left out. */
KR_API KR_ErrorCode KR_GetNewWorkset(KR_Project hProject, KR_IntVector hDatasets, KR_Workset* pWorkset);
/* A copy of the model's workset without its model-specific datasets, with an
 * empty description. */
KR_API KR_ErrorCode KR_GetWorksetCopy(KR_Model hModel, KR_Workset* pWorkset);
/* Every observation of the workset's data, every variable a term, Y as the
 * data mark it, default scaling; data, options and model number stay. */
KR_API KR_ErrorCode KR_CreateDefaultWorkset(KR_Workset hWorkset);
/* Adds a dataset of the project to the workset's data without adding terms.
 * KR_E_INVALID_INDEX when the workset has it already or the project lacks it. */
KR_API KR_ErrorCode KR_AddDataset(KR_Workset hWorkset, int iDataset);
KR_API KR_ErrorCode KR_SetWorksetDescription(KR_Workset hWorkset, const char* szText);
KR_API KR_ErrorCode KR_GetWorksetDescription(KR_Workset hWorkset, char* szBuffer, int iLength);
/* KR_E_INVALID_HANDLE for a null or already released workset. */
KR_API KR_ErrorCode KR_ReleaseWorkset(KR_Workset hWorkset);

/* Terms. A term is described by a dataset of the workset, one to three
 * 1-based variable indexes of that dataset (two or three make a product
 * term), and optionally one lag per variable and, for dynamic lags, the
 * indexes of a time-distance and a speed variable per variable (below 1:
 * none). A null pointer, a null handle or an empty vector leaves the part
 * out; lags that are all 0 make a term without lags.
 *
 * Block 0 is X, any other value Y. *piIndex receives the workset index of
 * an X term, the Y position of a Y term; a value below 1 means the workset
 * refused the term (the reason goes to the message sink). */
KR_API KR_ErrorCode KR_AddVariable(KR_Workset hWorkset, int iDataset, KR_IntVector hVariables, KR_FloatVector* pLags,
                                   KR_IntVector* pTimeDistanceVariables, KR_IntVector* pSpeedVariables, int iBlock,
                                   int* piIndex);
/* The workset index of the equal term (negative when absent); block 1
 * answers its Y position, -1 for a term absent or in X. */
KR_API KR_ErrorCode KR_GetVariableWorksetIndex(KR_Workset hWorkset, int iDataset, KR_IntVector hVariables,
                                               KR_FloatVector* pLags, KR_IntVector* pTimeDistanceVariables,
                                               KR_IntVector* pSpeedVariables, int iBlock, int* piIndex);
/* The term in the same form: block 0 takes a workset index 1..SizeX, block 1
 * a Y position 1..SizeY, other blocks a Y position without upper check. The
 * dataset is the smallest that holds every variable of the term. */
KR_API KR_ErrorCode KR_GetVariable(KR_Workset hWorkset, int iBlock, int iIndex, int* piDataset,
                                   KR_IntVector* pVariables, KR_FloatVector* pLags,
                                   KR_IntVector* pTimeDistanceVariables, KR_IntVector* pSpeedVariables);
/* The term's name in the identifier series iAlias; block 1 takes a Y
 * position, other blocks a workset index. */
KR_API KR_ErrorCode KR_GetVariableWorksetName(KR_Workset hWorkset, int iBlock, int iIndex, int iAlias, char* szBuffer,
                                              int iLength);
KR_API KR_ErrorCode KR_GetVariableSize(KR_Workset hWorkset, int iBlock, int* piSize);
/* Block 1 removes the Y term at a Y position, other blocks the term at a
 * workset index; -1 removes every term of the block. An index that names no
 * term removes nothing. */
KR_API KR_ErrorCode KR_RemoveVariable(KR_Workset hWorkset, int iBlock, int iIndex);

#ifdef __cplusplus
}
#endif

#endif
