/* Deleting observations and variables of a saved project's dataset, in C11
 * through the exported functions only: positions refused before anything
 * changes, a variable no model uses leaving the models in place, a variable
 * one model uses taking that model, observations given in any order taking
 * every model of the dataset, an empty list changing nothing; the project
 * saves and reopens with the remaining names and values. Exits with the
 * number of failed checks. */
#include <stdio.h>
#include <string.h>

#include <KRCommon.h>
#include <KRDataSet.h>
#include <KRErrorCodes.h>
#include <KRFloatMatrix.h>
#include <KRMDataset.h>
#include <KRMImport.h>
#include <KRMModel.h>
#include <KRMWorkset.h>
#include <KRProjectFunctions.h>
#include <KRStringMatrix.h>
#include <KRStringVector.h>
#include <KRVariable.h>
#include <KRVectorData.h>
#include <KRVectors.h>

#include "HostChecks.h"
#include "HostImport.h"

#define ROWS 12
#define VARS 5

static float Value(int r, int c)
{
    return (float)(r * 10 + c) + (float)((r * c) % 7) * 0.25f;
}

static float TableValue(const void* pContext, int r, int c)
{
    (void)pContext;
    return Value(r, c);
}

static void VariableName(const void* pContext, int c, char* sz, size_t size)
{
    (void)pContext;
    if (c < VARS)
        snprintf(sz, size, "x%d", c);
    else
        snprintf(sz, size, "y");
}

static void ObservationName(const void* pContext, int r, char* sz, size_t size)
{
    (void)pContext;
    snprintf(sz, size, "obs-%02d", r);
}

static int Import(const char* szPath, KR_Project* pProject)
{
    const int y = VARS;
    const HostTable table = {ROWS, VARS, TableValue, VariableName, ObservationName, NULL, &y, 1, NULL};
    return HostImport(szPath, &table, pProject);
}

/* A PLS model over the default workset, without the X term at iDropX when
 * it is above 0. */
static int Model(KR_Project project, int iDropX)
{
    KR_Workset workset = NULL;
    KR_IntVector datasets = NULL, numbers = NULL;
    int ok = KR_InitIntVector(&datasets, 1) == KR_OK && KR_SetDataInIntVector(datasets, 1, 1) == KR_OK;
    ok &= KR_GetNewWorkset(project, datasets, &workset) == KR_OK;
    ok &= KR_CreateDefaultWorkset(workset) == KR_OK;
    if (iDropX > 0)
        ok &= KR_RemoveVariable(workset, 0, iDropX) == KR_OK;
    ok &= KR_CreateModel(workset, 0, KR_PLS, &numbers) == KR_OK;
    KR_ReleaseWorkset(workset);
    KR_ClearIntVector(&numbers);
    KR_ClearIntVector(&datasets);
    return ok;
}

static KR_IntVector Positions(int n, const int* p)
{
    KR_IntVector v = NULL;
    int k;
    CHECK(KR_InitIntVector(&v, n) == KR_OK);
    for (k = 0; k < n; ++k)
        CHECK(KR_SetDataInIntVector(v, k + 1, p[k]) == KR_OK);
    return v;
}

static int CountModels(KR_Project project)
{
    int n = -1;
    CHECK(KR_GetNumberOfModels(project, &n) == KR_OK);
    return n;
}

/* The number of observations and the name of observation iRow. */
static int Observations(KR_Dataset dataset, int iRow, char* sz, int n)
{
    KR_StringVector names = NULL;
    int count = -1;
    sz[0] = 0;
    CHECK(KR_GetDataSetObservationNames(dataset, 1, &names) == KR_OK);
    CHECK(KR_GetNumStringsInVector(names, &count) == KR_OK);
    if (iRow <= count)
        CHECK(KR_GetStringFromVector(names, iRow, sz, n) == KR_OK);
    KR_ClearStringVector(&names);
    return count;
}

static int Variables(KR_Dataset dataset, int iColumn, char* sz, int n)
{
    KR_VariableVector variables = NULL;
    KR_Variable variable = NULL;
    int count = -1;
    sz[0] = 0;
    CHECK(KR_GetDataSetVariableNames(dataset, &variables) == KR_OK);
    CHECK(KR_GetNumVariablesInVector(variables, &count) == KR_OK);
    if (iColumn <= count) {
        CHECK(KR_GetVariableFromVector(variables, iColumn, &variable) == KR_OK);
        CHECK(KR_GetVariableName(variable, 1, sz, n) == KR_OK);
    }
    return count;
}

/* Value (row, column) of the dataset as a host reads it. */
static float DataValue(KR_Dataset dataset, int iRow, int iColumn)
{
    KR_IntVector selection = Positions(1, &iColumn);
    KR_VectorData table = NULL;
    KR_FloatMatrix matrix = NULL;
    float v = -1.0f;
    CHECK(KR_GetDataSetVariables(dataset, &selection, &table) == KR_OK);
    CHECK(KR_GetDataMatrixCopy(table, &matrix) == KR_OK);
    CHECK(KR_GetDataFromFloatMatrix(matrix, iRow, 1, &v) == KR_OK);
    KR_ClearFloatMatrix(&matrix);
    KR_ClearVectorData(&table);
    KR_ClearIntVector(&selection);
    return v;
}

int main(void)
{
    const char* szPath = "delete_rows.dkp";
    static const int outside[] = {0}, beyond[] = {ROWS + 1}, twice[] = {2, 7, 2}, x4[] = {4}, rows[] = {5, 2, 9};
    KR_Project project = NULL;
    KR_Dataset dataset = NULL;
    KR_IntVector positions = NULL;
    char sz[64];
    int k;

    CHECK(Import(szPath, &project));
    CHECK(Model(project, 0)); /* model 1 uses x4 */
    CHECK(Model(project, 4)); /* model 2 does not */
    CHECK(KR_Save(project) == KR_OK);
    CHECK(KR_GetDataset(project, 1, &dataset) == KR_OK);
    CHECK(CountModels(project) == 2);

    /* Refused before anything changes. */
    CHECK(KR_DeleteDatasetObservations(NULL, NULL) == KR_E_INVALID_HANDLE);
    CHECK(KR_DeleteDatasetVariables(dataset, NULL) == KR_E_INVALID_HANDLE);
    positions = Positions(1, outside);
    CHECK(KR_DeleteDatasetObservations(dataset, positions) == KR_E_INVALID_PARAMETER);
    CHECK(KR_DeleteDatasetVariables(dataset, positions) == KR_E_INVALID_PARAMETER);
    KR_ClearIntVector(&positions);
    positions = Positions(1, beyond);
    CHECK(KR_DeleteDatasetObservations(dataset, positions) == KR_E_INVALID_PARAMETER);
    KR_ClearIntVector(&positions);
    positions = Positions(3, twice);
    CHECK(KR_DeleteDatasetObservations(dataset, positions) == KR_E_INVALID_PARAMETER);
    CHECK(KR_DeleteDatasetVariables(dataset, positions) == KR_E_INVALID_PARAMETER);
    KR_ClearIntVector(&positions);
    CHECK(KR_DeleteDatasetObservations(dataset, (KR_IntVector)dataset) == KR_E_INVALID_HANDLE);
    CHECK(CountModels(project) == 2);
    CHECK(Observations(dataset, 1, sz, (int)sizeof sz) == ROWS);
    CHECK(Variables(dataset, 1, sz, (int)sizeof sz) == VARS);

    /* An empty list of variables removes nothing and deletes no model. */
    positions = Positions(0, NULL);
    CHECK(KR_DeleteDatasetVariables(dataset, positions) == KR_OK);
    KR_ClearIntVector(&positions);
    CHECK(CountModels(project) == 2);
    CHECK(Variables(dataset, 1, sz, (int)sizeof sz) == VARS);

    /* x4: model 1 uses it and goes; model 2 stays. */
    positions = Positions(1, x4);
    CHECK(KR_DeleteDatasetVariables(dataset, positions) == KR_OK);
    KR_ClearIntVector(&positions);
    CHECK(CountModels(project) == 1);
    CHECK(KR_GetModelNumberFromIndex(project, 1, &k) == KR_OK && k == 2);
    CHECK(Variables(dataset, 4, sz, (int)sizeof sz) == VARS - 1 && strcmp(sz, "y") == 0);

    /* An empty list of observations removes nothing, but every model of
       the dataset goes. */
    positions = Positions(0, NULL);
    CHECK(KR_DeleteDatasetObservations(dataset, positions) == KR_OK);
    KR_ClearIntVector(&positions);
    CHECK(CountModels(project) == 0);
    CHECK(Observations(dataset, 1, sz, (int)sizeof sz) == ROWS);

    /* Observations 5, 2, 9: every model of the dataset goes. */
    CHECK(Model(project, 0));
    CHECK(CountModels(project) == 1);
    positions = Positions(3, rows);
    CHECK(KR_DeleteDatasetObservations(dataset, positions) == KR_OK);
    KR_ClearIntVector(&positions);
    CHECK(CountModels(project) == 0);
    CHECK(Observations(dataset, 2, sz, (int)sizeof sz) == ROWS - 3 && strcmp(sz, "obs-03") == 0);

    CHECK(KR_Save(project) == KR_OK);
    CHECK(KR_CloseProject(&project) == KR_OK);

    /* Reopened: 9 observations by 4 variables, the rest intact. */
    CHECK(KR_OpenProject(szPath, NULL, &project) == KR_OK);
    CHECK(CountModels(project) == 0);
    CHECK(KR_GetDataset(project, 1, &dataset) == KR_OK);
    {
        static const int kept[] = {1, 3, 4, 6, 7, 8, 10, 11, 12};
        char want[16];
        int r;
        CHECK(Observations(dataset, 1, sz, (int)sizeof sz) == ROWS - 3);
        for (r = 1; r <= ROWS - 3; ++r) {
            snprintf(want, sizeof want, "obs-%02d", kept[r - 1]);
            CHECK(Observations(dataset, r, sz, (int)sizeof sz) == ROWS - 3 && strcmp(sz, want) == 0);
            CHECK(DataValue(dataset, r, 3) == Value(kept[r - 1], 3));
            CHECK(DataValue(dataset, r, 4) == Value(kept[r - 1], 5));
        }
        CHECK(Variables(dataset, 3, sz, (int)sizeof sz) == VARS - 1 && strcmp(sz, "x3") == 0);
    }
    CHECK(KR_CloseProject(&project) == KR_OK);
    remove(szPath);
    return Failures();
}
