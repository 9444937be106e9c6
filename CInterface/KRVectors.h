/* Float, integer, boolean and component vectors exchanged with the library.
 * Elements are 1-based. Init and Copy store a new vector into the caller's
 * slot and delete the caller's vector of the same type found there only
 * once the new one exists; Clear deletes and nulls. A live handle of another
 * kind in the slot is refused with 15 and left as it was (KRTypes.h). A
 * vector keeps its size. */
#ifndef KALTRA_R_KRVECTORS_H
#define KALTRA_R_KRVECTORS_H

#include "KRErrorCodes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Init of every vector type: a size of 0 or more (else 8); 0 gives an empty
 * vector. Any size memory holds is made: one it cannot hold fails with 1,
 * the last error naming the vector, its size and bytes ("A float vector of
 * 2147483647 elements (8589934588 bytes) could not be allocated: ..."), and
 * the slot is left as it was. Copy fails the same way. */
KR_API KR_ErrorCode KR_InitFloatVector(KR_FloatVector* pSlot, int iSize);
KR_API KR_ErrorCode KR_CopyFloatVector(KR_FloatVector hSource, KR_FloatVector* pSlot);
KR_API KR_ErrorCode KR_ClearFloatVector(KR_FloatVector* pSlot);
KR_API KR_ErrorCode KR_SetDataInFloatVector(KR_FloatVector hVector, int iIndex, float fValue);
KR_API KR_ErrorCode KR_GetDataFromFloatVector(KR_FloatVector hVector, int iIndex, float* pfValue);
/* The array must hold at least the vector's size values. */
KR_API KR_ErrorCode KR_SetFloatVector(KR_FloatVector hVector, const float* pfValues);
KR_API KR_ErrorCode KR_GetFloatVector(KR_FloatVector hVector, float* pfValues);
KR_API KR_ErrorCode KR_GetFloatVectorSize(KR_FloatVector hVector, int* piSize);

KR_API KR_ErrorCode KR_InitIntVector(KR_IntVector* pSlot, int iSize);
KR_API KR_ErrorCode KR_CopyIntVector(KR_IntVector hSource, KR_IntVector* pSlot);
KR_API KR_ErrorCode KR_ClearIntVector(KR_IntVector* pSlot);
KR_API KR_ErrorCode KR_SetDataInIntVector(KR_IntVector hVector, int iIndex, int iValue);
KR_API KR_ErrorCode KR_GetDataFromIntVector(KR_IntVector hVector, int iIndex, int* piValue);
KR_API KR_ErrorCode KR_SetIntVector(KR_IntVector hVector, const int* piValues);
KR_API KR_ErrorCode KR_GetIntVector(KR_IntVector hVector, int* piValues);
KR_API KR_ErrorCode KR_GetIntVectorSize(KR_IntVector hVector, int* piSize);

KR_API KR_ErrorCode KR_InitBoolVector(KR_BoolVector* pSlot, int iSize);
KR_API KR_ErrorCode KR_CopyBoolVector(KR_BoolVector hSource, KR_BoolVector* pSlot);
KR_API KR_ErrorCode KR_ClearBoolVector(KR_BoolVector* pSlot);
KR_API KR_ErrorCode KR_SetDataInBoolVector(KR_BoolVector hVector, int iIndex, KR_BoolEnum eValue);
KR_API KR_ErrorCode KR_GetDataFromBoolVector(KR_BoolVector hVector, int iIndex, KR_BoolEnum* peValue);
KR_API KR_ErrorCode KR_GetBoolVectorSize(KR_BoolVector hVector, int* piSize);

/* Each entry: predictive, X-side orthogonal and Y-side orthogonal counts. */
KR_API KR_ErrorCode KR_InitComponentVector(KR_ComponentVector* pSlot, int iSize);
KR_API KR_ErrorCode KR_ClearComponentVector(KR_ComponentVector* pSlot);
KR_API KR_ErrorCode KR_SetDataInComponentVector(KR_ComponentVector hVector, int iIndex, int iPredictive,
                                                int iXOrthogonal, int iYOrthogonal);
KR_API KR_ErrorCode KR_GetDataFromComponentVector(KR_ComponentVector hVector, int iIndex, int* piPredictive,
                                                  int* piXOrthogonal, int* piYOrthogonal);
KR_API KR_ErrorCode KR_GetComponentVectorSize(KR_ComponentVector hVector, int* piSize);

#ifdef __cplusplus
}
#endif

#endif
