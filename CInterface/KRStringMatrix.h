/* String matrices (UTF-8) exchanged with the library, rows by columns,
 * 1-based, row-major in arrays. Strings and arrays handed out are the
 * caller's, released with free(). */
#ifndef KALTRA_R_KRSTRINGMATRIX_H
#define KALTRA_R_KRSTRINGMATRIX_H

#include "KRErrorCodes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Empty strings, rows and columns both 0 or both 1 or more (else 8). A
 * matrix that cannot be formed (its bytes beyond what one object can span)
 * or that memory cannot hold fails with 1, the last error saying why, and
 * the slot is left as it was. */
KR_API KR_ErrorCode KR_InitStringMatrix(KR_StringMatrix* pSlot, int iRows, int iColumns);
KR_API KR_ErrorCode KR_CopyStringMatrix(KR_StringMatrix hSource, KR_StringMatrix* pSlot);
KR_API KR_ErrorCode KR_ClearStringMatrix(KR_StringMatrix* pSlot);
KR_API KR_ErrorCode KR_SetStringInMatrix(KR_StringMatrix hMatrix, int iRow, int iColumn, const char* szText);
KR_API KR_ErrorCode KR_GetStringFromMatrix(KR_StringMatrix hMatrix, int iRow, int iColumn, char** pszText);
KR_API KR_ErrorCode KR_SetRowStringsInMatrix(KR_StringMatrix hMatrix, int iRow, const char** pszTexts);
KR_API KR_ErrorCode KR_SetColumnStringsInMatrix(KR_StringMatrix hMatrix, int iColumn, const char** pszTexts);
KR_API KR_ErrorCode KR_SetStringMatrix(KR_StringMatrix hMatrix, const char** pszTexts);
KR_API KR_ErrorCode KR_GetRowStringsFromMatrix(KR_StringMatrix hMatrix, int iRow, char*** ppszTexts);
KR_API KR_ErrorCode KR_GetColumnStringsFromMatrix(KR_StringMatrix hMatrix, int iColumn, char*** ppszTexts);
/* The whole matrix, row-major, in a new array. An empty matrix (0 x 0)
 * answers 0, allocates nothing and leaves *ppszTexts as it was. */
KR_API KR_ErrorCode KR_GetStringMatrix(KR_StringMatrix hMatrix, char*** ppszTexts);
KR_API KR_ErrorCode KR_GetNumRowsInStringMatrix(KR_StringMatrix hMatrix, int* piRows);
KR_API KR_ErrorCode KR_GetNumColumnsInStringMatrix(KR_StringMatrix hMatrix, int* piColumns);

#ifdef __cplusplus
}
#endif

#endif
