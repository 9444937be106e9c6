/* String vectors (UTF-8) exchanged with the library. Strings and arrays
 * handed out are the caller's, released with free(). The name lists of a
 * result table are views the table owns: clearing one only nulls the slot. */
#ifndef KALTRA_R_KRSTRINGVECTOR_H
#define KALTRA_R_KRSTRINGVECTOR_H

#include "KRErrorCodes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* iCount empty strings: 0 or more (else 8). A count memory cannot hold fails
 * with 1, the last error saying so, and the slot is left as it was. */
KR_API KR_ErrorCode KR_InitStringVector(KR_StringVector* pSlot, int iCount);
KR_API KR_ErrorCode KR_CopyStringVector(KR_StringVector hSource, KR_StringVector* pSlot);
KR_API KR_ErrorCode KR_ClearStringVector(KR_StringVector* pSlot);
/* A null text stores the empty string. */
KR_API KR_ErrorCode KR_SetStringInVector(KR_StringVector hVector, int iPosition, const char* szText);
KR_API KR_ErrorCode KR_SetStringVector(KR_StringVector hVector, const char** pszTexts);
KR_API KR_ErrorCode KR_GetStringVector(KR_StringVector hVector, char*** ppszTexts);
/* A position outside 1..count gives 8; a null buffer or a negative length
 * gives 48 and writes nothing; a length of 0 writes nothing and gives 0. */
KR_API KR_ErrorCode KR_GetStringFromVector(KR_StringVector hVector, int iPosition, char* szBuffer, int iLength);
KR_API KR_ErrorCode KR_GetNumStringsInVector(KR_StringVector hVector, int* piCount);

#ifdef __cplusplus
}
#endif

#endif
