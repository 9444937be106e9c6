/* Generated variables in the prediction of a phase model, in C11 through the
 * exported functions only. The host copies the batch project (argument 1,
 * written by capi_batch_writer) and, on the copy, adds two generated
 * variables to the two-phase Theoph dataset: "Phase(V1, 2, 0)" (conc in the
 * Absorption rows, phase number 2, else 0) and "V1 * 2". A new PLS class
 * group of Theoph takes both as X. Its Absorption model predicts four rows
 * given as conc, Wt, Dose and Time: the rows of a request for one phase
 * are in that phase, so the Phase recipe gives them conc, as the model's own
 * rows have it, V1 * 2 is twice the conc the host gave, and the rows get
 * their scores. Exits with the number of failed checks. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <KRBatch.h>
#include <KRCommon.h>
#include <KRDataSet.h>
#include <KRErrorCodes.h>
#include <KRMDataset.h>
#include <KRMModel.h>
#include <KRMWorkset.h>
#include <KRModel.h>
#include <KRPrediction.h>
#include <KRPreparePrediction.h>
#include <KRProjectFunctions.h>
#include <KRStringMatrix.h>
#include <KRStringVector.h>
#include <KRVariable.h>
#include <KRVectorData.h>
#include <KRVectors.h>

#include "HostChecks.h"
#include "HostTables.h"

#define ROWS 4

static int CopyFile(const char* szFrom, const char* szTo)
{
    char buffer[65536];
    size_t n;
    int ok = 1;
    FILE* pIn = fopen(szFrom, "rb");
    FILE* pOut = pIn ? fopen(szTo, "wb") : NULL;
    if (!pOut) {
        if (pIn)
            fclose(pIn);
        return 0;
    }
    while (ok && (n = fread(buffer, 1, sizeof buffer, pIn)) > 0)
        ok = fwrite(buffer, 1, n, pOut) == n;
    ok = ok && !ferror(pIn);
    fclose(pIn);
    return fclose(pOut) == 0 && ok;
}

/* The numbers of the new class group's models of Theoph (dataset 2), each
 * fitted with two components; the count, 0 on failure. */
static int NewGroup(KR_Project hProject, int* pModels, int nMax)
{
    KR_IntVector hDatasets = NULL, hNumbers = NULL;
    KR_Workset hWorkset = NULL;
    KR_Model hModel = NULL;
    int n = 0, i, a, ok;
    ok = KR_InitIntVector(&hDatasets, 1) == KR_OK && KR_SetDataInIntVector(hDatasets, 1, 2) == KR_OK &&
         KR_GetNewWorkset(hProject, hDatasets, &hWorkset) == KR_OK && KR_CreateDefaultWorkset(hWorkset) == KR_OK &&
         KR_CreateModel(hWorkset, 1, KR_PLS_Class, &hNumbers) == KR_OK && KR_GetIntVectorSize(hNumbers, &n) == KR_OK;
    CHECK(ok);
    CHECK(n <= nMax);
    for (i = 1; ok && i <= n && i <= nMax; ++i) {
        CHECK(KR_GetDataFromIntVector(hNumbers, i, &pModels[i - 1]) == KR_OK);
        CHECK(KR_GetModel(hProject, pModels[i - 1], &hModel) == KR_OK);
        for (a = 1; a <= 2; ++a)
            CHECK(KR_CalculateNextComponent(hModel) == KR_OK);
    }
    KR_ClearIntVector(&hNumbers);
    KR_ReleaseWorkset(hWorkset);
    KR_ClearIntVector(&hDatasets);
    return ok ? n : 0;
}

/* The position (0-based) of the column of a result table whose name ends
 * with the variable's name in brackets ("M6.XVarPS(twice)"), -1 when it has
 * none. */
static int ColumnOf(KR_VectorData hTable, const char* szVariable)
{
    KR_StringVector hNames = NULL;
    char sz[128], szEnd[64];
    int n = 0, k, found = -1;
    size_t m, e;
    snprintf(szEnd, sizeof szEnd, "(%s)", szVariable);
    e = strlen(szEnd);
    if (KR_GetColumnNames(hTable, &hNames) != KR_OK || KR_GetNumStringsInVector(hNames, &n) != KR_OK)
        return -1;
    for (k = 1; k <= n && found < 0; ++k) {
        if (KR_GetStringFromVector(hNames, k, sz, (int)sizeof sz) != KR_OK)
            continue;
        m = strlen(sz);
        if (m >= e && strcmp(sz + m - e, szEnd) == 0)
            found = k - 1;
    }
    KR_ClearStringVector(&hNames);
    return found;
}

/* The model's own X values of the first variable equal those of the
 * second in every row (and it has rows). */
static int ModelColumnsEqual(KR_Model hModel, const char* szFirst, const char* szSecond)
{
    KR_VectorData hTable = NULL;
    float* pValues = NULL;
    int rows = 0, columns = 0, a, b, r, ok;
    ok = KR_GetXVar(hModel, KR_Unscaled_Yes, KR_Backtransformed_Yes, NULL, &hTable) == KR_OK;
    a = ok ? ColumnOf(hTable, szFirst) : -1;
    b = ok ? ColumnOf(hTable, szSecond) : -1;
    pValues = a >= 0 && b >= 0 ? TableValues(hTable, &rows, &columns) : NULL;
    ok = pValues != NULL && rows > 0;
    for (r = 0; ok && r < rows; ++r)
        ok = pValues[r * columns + a] == pValues[r * columns + b];
    free(pValues);
    KR_ClearVectorData(&hTable);
    return ok;
}

static void PredictAbsorption(KR_Project hProject, int iModel)
{
    /* conc, Wt, Dose, Time of four rows of subject S1's absorption. */
    static const char* const s_names[4] = {"conc", "Wt", "Dose", "Time"};
    static const float s_rows[ROWS][4] = {{0.74f, 79.6f, 4.02f, 0.00f},
                                          {2.84f, 79.6f, 4.02f, 0.25f},
                                          {6.57f, 79.6f, 4.02f, 0.57f},
                                          {10.50f, 79.6f, 4.02f, 1.12f}};
    KR_Model hModel = NULL;
    KR_PreparePrediction hPrepare = NULL;
    KR_VariableVector hVariables = NULL;
    KR_Prediction hPrediction = NULL;
    KR_VectorData hTable = NULL;
    char sz[128] = "";
    float* pValues;
    int n = 0, k, j, r, rows = 0, columns = 0, iPhased, iTwice, nSet = 0;
    CHECK(KR_GetModel(hProject, iModel, &hModel) == KR_OK);
    CHECK(KR_GetPhaseName(hModel, sz, (int)sizeof sz) == KR_OK && strcmp(sz, "Absorption") == 0);
    CHECK(KR_GetPreparePrediction(hModel, &hPrepare) == KR_OK);
    CHECK(KR_GetVariablesForPrediction(hPrepare, &hVariables) == KR_OK);
    CHECK(KR_GetNumVariablesInVector(hVariables, &n) == KR_OK);
    for (k = 1; k <= n; ++k) {
        KR_Variable hVariable = NULL;
        CHECK(KR_GetVariableFromVector(hVariables, k, &hVariable) == KR_OK);
        CHECK(KR_GetVariableName(hVariable, 1, sz, (int)sizeof sz) == KR_OK);
        for (j = 0; j < 4; ++j) {
            if (strcmp(sz, s_names[j]) != 0)
                continue;
            ++nSet;
            for (r = 0; r < ROWS; ++r)
                CHECK(KR_SetQuantitativeData(hPrepare, r + 1, k, s_rows[r][j]) == KR_OK);
        }
    }
    /* Every raw variable of the dataset is asked for. */
    CHECK(nSet == 4);
    CHECK(KR_GetPrediction(hPrepare, &hPrediction) == KR_OK);
    CHECK(KR_GetXVarPS(hPrediction, KR_Unscaled_Yes, KR_Backtransformed_Yes, NULL, &hTable) == KR_OK);
    /* The model's own rows (all in phase 2) have the Phase recipe's values,
     * conc itself; so have the prediction's rows, which are in the phase of
     * the request, and the other recipe gives twice the given conc. */
    CHECK(ModelColumnsEqual(hModel, "phased", "conc"));
    iPhased = ColumnOf(hTable, "phased");
    iTwice = ColumnOf(hTable, "twice");
    CHECK(iPhased >= 0 && iTwice >= 0);
    pValues = TableValues(hTable, &rows, &columns);
    CHECK(pValues != NULL && rows == ROWS);
    for (r = 0; pValues && rows == ROWS && iPhased >= 0 && iTwice >= 0 && r < ROWS; ++r) {
        const float fPhased = pValues[r * columns + iPhased], fTwice = pValues[r * columns + iTwice];
        if (fabs(fPhased - s_rows[r][0]) >= 1e-5 * (1.0 + fabs(fPhased)))
            fprintf(stderr, "row %d: phased %g\n", r + 1, fPhased);
        CHECK(fabs(fPhased - s_rows[r][0]) < 1e-5 * (1.0 + fabs(fPhased)));
        CHECK(fabs(fTwice - 2.0 * s_rows[r][0]) < 1e-5 * (1.0 + fabs(fTwice)));
    }
    free(pValues);
    /* The prediction itself goes on: scores of every row. */
    CHECK(KR_GetTPS(hPrediction, NULL, &hTable) == KR_OK);
    pValues = TableValues(hTable, &rows, &columns);
    CHECK(pValues != NULL && rows == ROWS && columns == 2);
    free(pValues);
    KR_ClearVectorData(&hTable);
    KR_ClearPrediction(&hPrediction);
    KR_ClearPreparePrediction(&hPrepare);
}

int main(int argc, char** argv)
{
    static const char* const s_names[2] = {"phased", "twice"};
    const char* szCopy = "batch_generated.dkp";
    KR_Project hProject = NULL;
    KR_Dataset hDataset = NULL;
    KR_StringMatrix hNames = NULL;
    int models[4] = {0, 0, 0, 0}, n, k;
    if (argc < 2) {
        fprintf(stderr, "usage: %s <batch project>\n", argv[0]);
        return 2;
    }
    if (!CopyFile(argv[1], szCopy)) {
        fprintf(stderr, "the batch project cannot be copied\n");
        return 1;
    }
    CHECK(KR_OpenProject(szCopy, NULL, &hProject) == KR_OK);
    CHECK(KR_GetDataset(hProject, 2, &hDataset) == KR_OK);
    for (k = 0; k < 2; ++k) {
        CHECK(KR_InitStringMatrix(&hNames, 1, 1) == KR_OK);
        CHECK(KR_SetStringInMatrix(hNames, 1, 1, s_names[k]) == KR_OK);
        CHECK(KR_AddGeneratedVariables(hDataset, &hNames, k == 0 ? "Phase(V1, 2, 0)" : "V1 * 2") == KR_OK);
        KR_ClearStringMatrix(&hNames);
    }
    n = NewGroup(hProject, models, 4);
    CHECK(n == 2);
    if (n == 2)
        PredictAbsorption(hProject, models[0]);
    CHECK(KR_CloseProject(&hProject) == KR_OK);
    remove(szCopy);
    return Failures();
}
