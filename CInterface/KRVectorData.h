/* Result tables: the values and names of a result, one row per item
 * (observation, variable, component ...) and one column per result vector.
 * The matrix and the two name lists handed out by KR_GetDataMatrix,
 * KR_GetRowNames and KR_GetColumnNames are views the table owns: they die
 * with it. Copies (KR_GetDataMatrixCopy, KR_GetRowAliases, KR_GetRowNames2)
 * are the caller's and outlive the table. A null out-slot pointer gives 8
 * and leaves the table as it is. */
#ifndef KALTRA_R_KRVECTORDATA_H
#define KALTRA_R_KRVECTORDATA_H

#include "KRErrorCodes.h"

#ifdef __cplusplus
extern "C" {
#endif

KR_API KR_ErrorCode KR_GetDataMatrix(KR_VectorData hTable, KR_FloatMatrix* pSlot);
KR_API KR_ErrorCode KR_GetDataMatrixCopy(KR_VectorData hTable, KR_FloatMatrix* pSlot);
KR_API KR_ErrorCode KR_GetRowNames(KR_VectorData hTable, KR_StringVector* pSlot);
KR_API KR_ErrorCode KR_GetRowAliases(KR_VectorData hTable, KR_StringVector* pSlot);
/* Alias position 1..n of the table's items; another position gives 12. */
KR_API KR_ErrorCode KR_GetRowNames2(KR_VectorData hTable, int iAlias, KR_StringVector* pSlot);
KR_API KR_ErrorCode KR_GetColumnNames(KR_VectorData hTable, KR_StringVector* pSlot);
KR_API KR_ErrorCode KR_ClearVectorData(KR_VectorData* pSlot);

#ifdef __cplusplus
}
#endif

#endif
