/* Result tables of the C host tests as plain arrays: TableValues copies a
 * table's values into a caller-owned array, row after row. */
#ifndef KALTRA_R_TESTS_HOST_TABLES_H
#define KALTRA_R_TESTS_HOST_TABLES_H

#include <stdlib.h>

#include <KRErrorCodes.h>
#include <KRFloatMatrix.h>
#include <KRVectorData.h>

/* The values of a result table as a caller-owned array of rows * columns
 * floats (row after row); NULL when the table cannot be read. */
static inline float* TableValues(KR_VectorData table, int* pRows, int* pColumns)
{
    KR_FloatMatrix matrix = NULL;
    float* pValues = NULL;
    int r, ok = KR_GetDataMatrixCopy(table, &matrix) == KR_OK;
    ok = ok && KR_GetNumRowsInFloatMatrix(matrix, pRows) == KR_OK &&
         KR_GetNumColumnsInFloatMatrix(matrix, pColumns) == KR_OK && *pRows > 0 && *pColumns > 0;
    if (ok)
        pValues = (float*)malloc(sizeof(float) * (size_t)(*pRows) * (size_t)(*pColumns));
    for (r = 1; pValues && r <= *pRows; ++r)
        if (KR_GetRowDataFromFloatMatrix(matrix, r, pValues + (size_t)(r - 1) * (size_t)(*pColumns)) != KR_OK) {
            free(pValues);
            pValues = NULL;
        }
    KR_ClearFloatMatrix(&matrix);
    return pValues;
}

#endif
