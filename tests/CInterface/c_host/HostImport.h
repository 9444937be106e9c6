/* The import of one table as a new project file, shared by the C host
 * tests: HostImport removes the file at the path, starts an import, hands
 * over the values with their variable and observation names, the Y columns
 * and the dataset's name, and finishes into *pProject. */
#ifndef KALTRA_R_TESTS_HOST_IMPORT_H
#define KALTRA_R_TESTS_HOST_IMPORT_H

#include <stddef.h>
#include <stdio.h>

#include <KRErrorCodes.h>
#include <KRFloatMatrix.h>
#include <KRMImport.h>
#include <KRStringMatrix.h>
#include <KRVectors.h>

typedef struct HostTable
{
    int rows;
    int columns;
    /* The value at row r and column c, both from 1. */
    float (*Value)(const void* pContext, int r, int c);
    /* The name of column c and of row r, written into sz. */
    void (*VariableName)(const void* pContext, int c, char* sz, size_t size);
    void (*ObservationName)(const void* pContext, int r, char* sz, size_t size);
    const void* pContext;
    /* The Y columns (from 1), nY of them; none when nY is 0. */
    const int* pYColumns;
    int nY;
    /* The dataset's name; the import's default when NULL. */
    const char* szDataset;
} HostTable;

/* 1 when every call answered KR_OK and the finished import left its slot
 * empty; 0 otherwise. */
static inline int HostImport(const char* szPath, const HostTable* pTable, KR_Project* pProject)
{
    KR_Import import = NULL;
    KR_FloatMatrix values = NULL;
    KR_StringMatrix variableNames = NULL, observationNames = NULL;
    KR_IntVector y = NULL;
    char sz[64];
    int r, c, ok = 1;

    remove(szPath);
    ok &= KR_InitImport(szPath, NULL, &import) == KR_OK;
    ok &= KR_InitFloatMatrix(&values, pTable->rows, pTable->columns) == KR_OK;
    ok &= KR_InitStringMatrix(&variableNames, 1, pTable->columns) == KR_OK;
    ok &= KR_InitStringMatrix(&observationNames, pTable->rows, 1) == KR_OK;
    for (c = 1; ok && c <= pTable->columns; ++c) {
        pTable->VariableName(pTable->pContext, c, sz, sizeof sz);
        ok &= KR_SetStringInMatrix(variableNames, 1, c, sz) == KR_OK;
        for (r = 1; r <= pTable->rows; ++r)
            ok &= KR_SetDataInFloatMatrix(values, r, c, pTable->Value(pTable->pContext, r, c)) == KR_OK;
    }
    for (r = 1; ok && r <= pTable->rows; ++r) {
        pTable->ObservationName(pTable->pContext, r, sz, sizeof sz);
        ok &= KR_SetStringInMatrix(observationNames, r, 1, sz) == KR_OK;
    }
    ok &= KR_AddQuantitativeVariables(import, &values, &variableNames, 1) == KR_OK;
    ok &= KR_SetObservationNames(import, &observationNames, 1) == KR_OK;
    if (pTable->nY > 0) {
        ok &= KR_InitIntVector(&y, pTable->nY) == KR_OK;
        for (c = 1; ok && c <= pTable->nY; ++c)
            ok &= KR_SetDataInIntVector(y, c, pTable->pYColumns[c - 1]) == KR_OK;
        ok &= KR_SetYColumns(import, &y) == KR_OK;
    }
    if (pTable->szDataset)
        ok &= KR_SetDataSetName(import, pTable->szDataset) == KR_OK;
    ok &= KR_FinishImport(&import, pProject) == KR_OK && import == NULL;
    KR_ClearFloatMatrix(&values);
    KR_ClearStringMatrix(&variableNames);
    KR_ClearStringMatrix(&observationNames);
    if (y)
        KR_ClearIntVector(&y);
    return ok;
}

/* A new string matrix of rows by columns holding the texts row after row;
 * NULL when it cannot be made. */
static inline KR_StringMatrix HostTexts(int rows, int columns, const char* const* pszTexts)
{
    KR_StringMatrix m = NULL;
    int r, c;
    if (KR_InitStringMatrix(&m, rows, columns) != KR_OK)
        return NULL;
    for (r = 1; r <= rows; ++r)
        for (c = 1; c <= columns; ++c)
            if (KR_SetStringInMatrix(m, r, c, pszTexts[(r - 1) * columns + c - 1]) != KR_OK) {
                KR_ClearStringMatrix(&m);
                return NULL;
            }
    return m;
}

/* A new int vector of iFirst, iFirst + 1, ..., iLast; NULL when it cannot
 * be made. */
static inline KR_IntVector HostRange(int iFirst, int iLast)
{
    KR_IntVector v = NULL;
    int i;
    if (KR_InitIntVector(&v, iLast - iFirst + 1) != KR_OK)
        return NULL;
    for (i = iFirst; i <= iLast; ++i)
        if (KR_SetDataInIntVector(v, i - iFirst + 1, i) != KR_OK) {
            KR_ClearIntVector(&v);
            return NULL;
        }
    return v;
}

#endif
