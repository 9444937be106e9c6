/* Float matrices exchanged with the library: rows by columns, 1-based,
 * row-major in arrays (element (i, j) of C columns at (i - 1) * C + j - 1),
 * missing values -99. A matrix the caller made or received as a copy is its
 * own; the matrix of a result table (KR_GetDataMatrix) is a view that the
 * table owns: clearing it only nulls the slot, and it cannot be transposed. */
#ifndef KALTRA_R_KRFLOATMATRIX_H
#define KALTRA_R_KRFLOATMATRIX_H

#include "KRErrorCodes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Rows and columns both 0, or both 1 or more (else 8). The matrix is made
 * before anything is written to the slot; one that cannot be made fails
 * with 1 and leaves the slot as it was, the last error saying why: its
 * bytes beyond what one object can span, more values than a matrix counts
 * (2,147,483,647: its missing-value counts are ints), or memory that cannot
 * hold it. Any other shape is made (300,000 x 1,000 is 1.2 GB of floats). */
KR_API KR_ErrorCode KR_InitFloatMatrix(KR_FloatMatrix* pSlot, int iRows, int iColumns);
KR_API KR_ErrorCode KR_CopyFloatMatrix(KR_FloatMatrix hSource, KR_FloatMatrix* pSlot);
KR_API KR_ErrorCode KR_ClearFloatMatrix(KR_FloatMatrix* pSlot);
KR_API KR_ErrorCode KR_SetDataInFloatMatrix(KR_FloatMatrix hMatrix, int iRow, int iColumn, float fValue);
/* The output is NaN after a failure. */
KR_API KR_ErrorCode KR_GetDataFromFloatMatrix(KR_FloatMatrix hMatrix, int iRow, int iColumn, float* pfValue);
KR_API KR_ErrorCode KR_SetRowDataInFloatMatrix(KR_FloatMatrix hMatrix, int iRow, const float* pfValues);
KR_API KR_ErrorCode KR_SetColumnDataInFloatMatrix(KR_FloatMatrix hMatrix, int iColumn, const float* pfValues);
KR_API KR_ErrorCode KR_SetFloatMatrix(KR_FloatMatrix hMatrix, const float* pfValues);
KR_API KR_ErrorCode KR_GetRowDataFromFloatMatrix(KR_FloatMatrix hMatrix, int iRow, float* pfValues);
KR_API KR_ErrorCode KR_GetColumnDataFromFloatMatrix(KR_FloatMatrix hMatrix, int iColumn, float* pfValues);
KR_API KR_ErrorCode KR_GetFloatMatrix(KR_FloatMatrix hMatrix, float* pfValues);
KR_API KR_ErrorCode KR_GetNumRowsInFloatMatrix(KR_FloatMatrix hMatrix, int* piRows);
KR_API KR_ErrorCode KR_GetNumColumnsInFloatMatrix(KR_FloatMatrix hMatrix, int* piColumns);
KR_API KR_ErrorCode KR_TransposeFloatMatrix(KR_FloatMatrix hMatrix);

#ifdef __cplusplus
}
#endif

#endif
