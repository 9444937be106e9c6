/* Generated variables in C11, through the exported functions only, on R
 * pls's gasoline data (41 NIR columns, then octane as Y): formulas of
 * variables, lags and row means equal numpy's (float32, -99 for missing);
 * vectors of a fitted PLS model equal the model's own results; default
 * names "v" and the column number with "1" appended while a name is taken;
 * the codes and messages of refused calls; a PLS model on the NIR columns
 * and two generated columns, saved and reopened, predicts samples 51-60
 * from their NIR values alone as scikit-learn does; a model on a generated
 * lag predicts new samples from the lag data given as it fitted them.
 * References: tests/fixtures/genvar/make_generated_gasoline.py. Exits with
 * the number of failed checks. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <KRCommon.h>
#include <KRDataSet.h>
#include <KRErrorCodes.h>
#include <KRFloatMatrix.h>
#include <KRMDataset.h>
#include <KRMImport.h>
#include <KRMModel.h>
#include <KRMWorkset.h>
#include <KRModel.h>
#include <KRModelResults.h>
#include <KRPrediction.h>
#include <KRPreparePrediction.h>
#include <KRProjectFunctions.h>
#include <KRStringMatrix.h>
#include <KRVariable.h>
#include <KRVectorData.h>
#include <KRVectors.h>

#include "HostBlocks.h"
#include "HostChecks.h"
#include "HostImport.h"
#include "HostGasoline.h"
#include "HostTables.h"

#define ROWS 60
#define NIR 41
#define TRAIN 50

typedef struct
{
    double values[ROWS][NIR + 1];
    double sum12[ROWS];
    double lag3[ROWS];
    double avg10[ROWS];
    double predicted[ROWS - TRAIN];
} Reference;

static int ReadReference(Reference* p)
{
    char szPath[1024];
    int ok;
    FILE* f;
    snprintf(szPath, sizeof szPath, "%s/genvar/generated_gasoline.txt", KR_TEST_FIXTURE_DIR);
    f = fopen(szPath, "r");
    if (!f)
        return 0;
    ok = ReadBlock(f, "values", ROWS, NIR + 1, &p->values[0][0]) && ReadBlock(f, "sum12", ROWS, 1, p->sum12) &&
         ReadBlock(f, "lag3", ROWS, 1, p->lag3) && ReadBlock(f, "avg10", ROWS, 1, p->avg10) &&
         ReadBlock(f, "predicted", ROWS - TRAIN, 1, p->predicted);
    fclose(f);
    return ok;
}

static float TableValue(const void* pContext, int r, int c)
{
    return (float)((const Reference*)pContext)->values[r - 1][c - 1];
}

static void VariableName(const void* pContext, int c, char* sz, size_t size)
{
    (void)pContext;
    if (c <= NIR)
        snprintf(sz, size, "nir%d", c);
    else
        snprintf(sz, size, "octane");
}

static void ObservationName(const void* pContext, int r, char* sz, size_t size)
{
    (void)pContext;
    snprintf(sz, size, "g%d", r);
}

static int Import(const char* szPath, const Reference* p, KR_Project* pProject)
{
    const int y = NIR + 1;
    const HostTable table = {ROWS, NIR + 1, TableValue, VariableName, ObservationName, p, &y, 1, "gasoline"};
    return HostImport(szPath, &table, pProject);
}

/* Column iColumn (1-based) of the dataset as ROWS floats; 0 when unread. */
static int DatasetColumn(KR_Dataset dataset, int iColumn, float* pOut)
{
    KR_IntVector selection = NULL;
    KR_VectorData table = NULL;
    float* pValues;
    int rows = 0, columns = 0, r, ok;
    ok = KR_InitIntVector(&selection, 1) == KR_OK && KR_SetDataInIntVector(selection, 1, iColumn) == KR_OK &&
         KR_GetDataSetVariables(dataset, &selection, &table) == KR_OK;
    pValues = ok ? TableValues(table, &rows, &columns) : NULL;
    ok = pValues != NULL && rows == ROWS && columns == 1;
    for (r = 0; ok && r < ROWS; ++r)
        pOut[r] = pValues[r];
    free(pValues);
    KR_ClearVectorData(&table);
    KR_ClearIntVector(&selection);
    return ok;
}

/* The name of variable iColumn of the dataset. */
static int VariableNameIs(KR_Dataset dataset, int iColumn, const char* szName)
{
    KR_VariableVector variables = NULL;
    KR_Variable variable = NULL;
    char sz[64] = "";
    int n = 0;
    if (KR_GetDataSetVariableNames(dataset, &variables) != KR_OK ||
        KR_GetNumVariablesInVector(variables, &n) != KR_OK || n < iColumn ||
        KR_GetVariableFromVector(variables, iColumn, &variable) != KR_OK ||
        KR_GetVariableName(variable, 1, sz, (int)sizeof sz) != KR_OK)
        return 0;
    if (strcmp(sz, szName) != 0)
        fprintf(stderr, "variable %d is called %s, expected %s\n", iColumn, sz, szName);
    return strcmp(sz, szName) == 0;
}

static int NumVariables(KR_Dataset dataset)
{
    KR_VariableVector variables = NULL;
    int n = -1;
    if (KR_GetDataSetVariableNames(dataset, &variables) != KR_OK || KR_GetNumVariablesInVector(variables, &n) != KR_OK)
        return -1;
    return n;
}

/* The largest difference between the column and the reference (-99 must
 * meet -99). */
static double Difference(const float* pColumn, const double* pReference)
{
    double worst = 0.0;
    int r;
    for (r = 0; r < ROWS; ++r) {
        const double d = (pReference[r] == -99.0) != (pColumn[r] == -99.0f) ? 1e9 : fabs(pColumn[r] - pReference[r]);
        if (d > worst)
            worst = d;
    }
    return worst;
}

static KR_StringMatrix Names(int rows, int columns, const char* const* pTexts)
{
    KR_StringMatrix names = HostTexts(rows, columns, pTexts);
    CHECK(names != NULL);
    return names;
}

/* The formulas of variables, with and without names, against numpy. */
static void AddFormulas(KR_Dataset dataset, const Reference* p)
{
    static const char* const lagName[] = {"lag3", "the third two rows back"};
    static const char* const avgName[] = {"avg10"};
    KR_StringMatrix names = NULL;
    float column[ROWS];
    CHECK(KR_AddGeneratedVariables(dataset, NULL, "V1 + V2") == KR_OK);
    CHECK(NumVariables(dataset) == NIR + 2 && VariableNameIs(dataset, NIR + 2, "v43"));
    CHECK(DatasetColumn(dataset, NIR + 2, column) && Difference(column, p->sum12) < 1e-6);

    names = Names(2, 1, lagName);
    CHECK(KR_AddGeneratedVariables(dataset, &names, "Lag(V3,2)") == KR_OK);
    CHECK(VariableNameIs(dataset, NIR + 3, "lag3"));
    CHECK(DatasetColumn(dataset, NIR + 3, column) && Difference(column, p->lag3) < 1e-7);
    KR_ClearStringMatrix(&names);

    /* Blanks around brackets, colons and separators are taken away. */
    names = Names(1, 1, avgName);
    CHECK(KR_AddGeneratedVariables(dataset, &names, "  Avg( V[ 1 : 10 ] )  ") == KR_OK);
    CHECK(VariableNameIs(dataset, NIR + 4, "avg10"));
    CHECK(DatasetColumn(dataset, NIR + 4, column) && Difference(column, p->avg10) < 1e-6);
    KR_ClearStringMatrix(&names);
}

/* The last error is the message of KR_AddGeneratedVariables. */
static int LastErrorIs(const char* szMessage)
{
    char sz[512];
    snprintf(sz, sizeof sz, "%s:In KR_AddGeneratedVariables()", szMessage);
    return LastErrorEndsWith(sz);
}

/* Refused calls: codes and messages, nothing added. */
static void Refusals(KR_Dataset dataset)
{
    static const char* const same[] = {"Abc", "abc"};
    static const char* const taken[] = {"NIR7"};
    static const char* const one[] = {"only"};
    KR_StringMatrix names = NULL, stale = NULL;
    const int n = NumVariables(dataset);
    CHECK(KR_AddGeneratedVariables(NULL, NULL, "V1") == KR_E_INVALID_HANDLE);
    stale = Names(1, 1, one);
    names = stale;
    CHECK(KR_ClearStringMatrix(&stale) == KR_OK);
    CHECK(KR_AddGeneratedVariables(dataset, &names, "V1") == KR_E_INVALID_HANDLE);
    names = Names(1, 2, same);
    CHECK(KR_AddGeneratedVariables(dataset, &names, "V[1:2]") == KR_E_VARIABLE_NAMES_NOT_UNIQUE);
    CHECK(LastErrorIs("At least two of the supplied variable names are equal. They need to be unique."));
    KR_ClearStringMatrix(&names);
    names = Names(1, 1, taken);
    CHECK(KR_AddGeneratedVariables(dataset, &names, "V1") == KR_E_VARIABLE_NAMES_NOT_UNIQUE);
    CHECK(LastErrorIs("A variable is already called 'NIR7' in the dataset. You will need to change the name."));
    KR_ClearStringMatrix(&names);
    CHECK(KR_AddGeneratedVariables(dataset, NULL, "   ") == KR_E_UNKNOWN_EXCEPTION);
    CHECK(LastErrorIs("Variable expression is empty."));
    CHECK(KR_AddGeneratedVariables(dataset, NULL, "V1 +") == KR_E_UNKNOWN_EXCEPTION);
    /* The position and the token the parser stood on, and what the sink
     * was told. */
    CHECK(LastErrorIs("Error parsing generating variables expression. At character 5 (the end of the formula): "
                      "Invalid expression, unexpected end of line"));
    CHECK(KR_AddGeneratedVariables(dataset, NULL, "V1)+V2") == KR_E_UNKNOWN_EXCEPTION);
    CHECK(LastErrorIs("Error parsing generating variables expression. At character 3 (\")\"): "
                      "Invalid expression, unexpected ), expecting end of line"));
    names = Names(1, 1, one);
    CHECK(KR_AddGeneratedVariables(dataset, &names, "V[1:2]") == KR_E_UNKNOWN_EXCEPTION);
    CHECK(LastErrorIs(
        "The number of variable names is less than the number of new variables generated by the expression."));
    KR_ClearStringMatrix(&names);
    CHECK(NumVariables(dataset) == n);
}

/* The columns of a model result table equal the dataset columns from first. */
static void SameAsTable(KR_Dataset dataset, int first, KR_VectorData table, int expectedColumns)
{
    float column[ROWS];
    float* pValues;
    int rows = 0, columns = 0, c, r;
    pValues = TableValues(table, &rows, &columns);
    CHECK(pValues != NULL && rows == ROWS && columns == expectedColumns);
    for (c = 0; pValues && rows == ROWS && c < columns && c < expectedColumns; ++c) {
        CHECK(DatasetColumn(dataset, first + c, column));
        for (r = 0; r < ROWS; ++r)
            CHECK(column[r] == pValues[r * columns + c]);
    }
    free(pValues);
}

/* Scores, distances and T2 of a fitted model as formulas, and default names. */
static void ModelVectors(KR_Project project, KR_Dataset dataset)
{
    static const char* const upper[] = {"V52"};
    int nir[NIR], k, iModel;
    KR_Model model = NULL;
    KR_IntVector components = NULL;
    KR_VectorData table = NULL;
    for (k = 0; k < NIR; ++k)
        nir[k] = k + 1;
    iModel = HostFitPLS(project, 1, nir, NIR, 1, NIR + 1, ROWS, ROWS, 2);
    CHECK(iModel == 1);
    CHECK(KR_GetModel(project, iModel, &model) == KR_OK);

    CHECK(KR_AddGeneratedVariables(dataset, NULL, "M1:T[1,2]") == KR_OK);
    CHECK(VariableNameIs(dataset, NIR + 5, "v46") && VariableNameIs(dataset, NIR + 6, "v47"));
    CHECK(KR_InitIntVector(&components, 2) == KR_OK && KR_SetDataInIntVector(components, 1, 1) == KR_OK &&
          KR_SetDataInIntVector(components, 2, 2) == KR_OK);
    CHECK(KR_GetT(model, &components, &table) == KR_OK);
    SameAsTable(dataset, NIR + 5, table, 2);

    CHECK(KR_AddGeneratedVariables(dataset, NULL, "M1:DModX[0,2]") == KR_OK);
    CHECK(KR_SetDataInIntVector(components, 1, 0) == KR_OK);
    CHECK(KR_GetDModX(model, &components, KR_Normalized_Default, KR_ModelingPowerWeighted_Default, &table) == KR_OK);
    SameAsTable(dataset, NIR + 7, table, 2);

    CHECK(KR_AddGeneratedVariables(dataset, NULL, "M1:T2Range(2,1)") == KR_OK);
    CHECK(KR_GetT2Range(model, 1, 2, &table) == KR_OK);
    SameAsTable(dataset, NIR + 9, table, 1);

    /* A taken default name (in any case) gets "1" appended. */
    {
        KR_StringMatrix names = Names(1, 1, upper);
        CHECK(KR_AddGeneratedVariables(dataset, &names, "V1 * 2") == KR_OK);
        KR_ClearStringMatrix(&names);
    }
    CHECK(KR_AddGeneratedVariables(dataset, NULL, "V2 * 2") == KR_OK);
    CHECK(VariableNameIs(dataset, NIR + 11, "v521"));
    KR_ClearVectorData(&table);
    KR_ClearIntVector(&components);
}

/* Scores of a model fitted on samples 1-50: -99 for the others. */
static void SharedObservations(KR_Project project, KR_Dataset dataset, int iModel)
{
    KR_Model model = NULL;
    KR_IntVector components = NULL;
    KR_VectorData table = NULL;
    float column[ROWS];
    float* pValues;
    char szFormula[32];
    int rows = 0, columns = 0, r;
    snprintf(szFormula, sizeof szFormula, "M%d:T1", iModel);
    CHECK(KR_AddGeneratedVariables(dataset, NULL, szFormula) == KR_OK);
    CHECK(KR_GetModel(project, iModel, &model) == KR_OK);
    CHECK(KR_InitIntVector(&components, 1) == KR_OK && KR_SetDataInIntVector(components, 1, 1) == KR_OK);
    CHECK(KR_GetT(model, &components, &table) == KR_OK);
    pValues = TableValues(table, &rows, &columns);
    CHECK(pValues != NULL && rows == TRAIN && columns == 1);
    CHECK(DatasetColumn(dataset, NumVariables(dataset), column));
    for (r = 0; pValues && rows == TRAIN && columns == 1 && r < ROWS; ++r)
        CHECK(column[r] == (r < TRAIN ? pValues[r] : -99.0f));
    free(pValues);
    KR_ClearVectorData(&table);
    KR_ClearIntVector(&components);
}

/* A model of octane on nir3 and its generated lag Lag(V3,2) (column
 * NIR + 3) predicts samples 10 and 11 given as nir3 alone, with the two
 * samples before them as lag data, as it fitted them: the generated lag of
 * each new row reads the history the host gave (step 1 the sample just
 * before the first new row), or the new row before it. */
static void LaggedPrediction(KR_Project project, const Reference* p)
{
    const int columns[2] = {3, NIR + 3};
    KR_Model model = NULL;
    KR_PreparePrediction prepare = NULL;
    KR_VariableVector variables = NULL;
    KR_Variable nir3 = NULL;
    KR_Prediction prediction = NULL;
    KR_VectorData table = NULL;
    float *pFitted, *pPredicted;
    int iModel, n = 0, k, r, rows = 0, cols = 0, newRows = 0, newCols = 0;
    iModel = HostFitPLS(project, 1, columns, 2, 1, NIR + 1, ROWS, TRAIN, 1);
    CHECK(KR_GetModel(project, iModel, &model) == KR_OK);
    CHECK(KR_GetYPred(model, 1, KR_Unscaled_Yes, KR_Backtransformed_Yes, NULL, &table) == KR_OK);
    pFitted = TableValues(table, &rows, &cols);
    CHECK(pFitted != NULL && rows == TRAIN && cols == 1);
    CHECK(KR_GetPreparePrediction(model, &prepare) == KR_OK);
    CHECK(KR_GetVariablesForPrediction(prepare, &variables) == KR_OK);
    CHECK(KR_GetNumVariablesInVector(variables, &n) == KR_OK);
    for (k = 1; k <= n; ++k) {
        KR_Variable variable = NULL;
        char sz[64] = "";
        CHECK(KR_GetVariableFromVector(variables, k, &variable) == KR_OK);
        CHECK(KR_GetVariableName(variable, 1, sz, (int)sizeof sz) == KR_OK);
        if (strcmp(sz, "nir3") != 0)
            continue;
        nir3 = variable;
        for (r = 1; r <= 2; ++r)
            CHECK(KR_SetQuantitativeData(prepare, r, k, (float)p->values[8 + r][2]) == KR_OK);
    }
    CHECK(nir3 != NULL);
    CHECK(KR_SetQuantitativeLagData(prepare, nir3, 1, (float)p->values[8][2]) == KR_OK);
    CHECK(KR_SetQuantitativeLagData(prepare, nir3, 2, (float)p->values[7][2]) == KR_OK);
    CHECK(KR_GetPrediction(prepare, &prediction) == KR_OK);
    CHECK(KR_GetYPredPS(prediction, 1, KR_Unscaled_Yes, KR_Backtransformed_Yes, NULL, &table) == KR_OK);
    pPredicted = TableValues(table, &newRows, &newCols);
    CHECK(pPredicted != NULL && newRows == 2 && newCols == 1);
    for (r = 0; pFitted && pPredicted && rows == TRAIN && newRows == 2 && newCols == 1 && r < 2; ++r) {
        const double fitted = pFitted[9 + r];
        if (fabs(pPredicted[r] - fitted) >= 1e-4 * (1.0 + fabs(fitted)))
            fprintf(stderr, "sample %d predicted %g, fitted %g\n", 10 + r, pPredicted[r], fitted);
        CHECK(fabs(pPredicted[r] - fitted) < 1e-4 * (1.0 + fabs(fitted)));
    }
    free(pFitted);
    free(pPredicted);
    KR_ClearVectorData(&table);
    KR_ClearPrediction(&prediction);
    KR_ClearPreparePrediction(&prepare);
}

/* A close without a save after a generated variable: the project reopens
 * with the variable, its values and every other variable readable. */
static void CloseWithoutSave(const char* szPath)
{
    static const char* const kName[] = {"closed"};
    static float first[ROWS], second[ROWS], made[ROWS];
    KR_Project project = NULL;
    KR_Dataset dataset = NULL;
    KR_StringMatrix names = Names(1, 1, kName);
    int before = 0, r;
    CHECK(KR_OpenProject(szPath, NULL, &project) == KR_OK);
    CHECK(KR_GetDataset(project, 1, &dataset) == KR_OK);
    before = NumVariables(dataset);
    CHECK(KR_AddGeneratedVariables(dataset, &names, "V1 - V2") == KR_OK);
    KR_ClearStringMatrix(&names);
    CHECK(KR_CloseProject(&project) == KR_OK);
    CHECK(KR_OpenProject(szPath, NULL, &project) == KR_OK);
    CHECK(KR_GetDataset(project, 1, &dataset) == KR_OK);
    CHECK(NumVariables(dataset) == before + 1);
    CHECK(VariableNameIs(dataset, before + 1, "closed"));
    CHECK(DatasetColumn(dataset, 1, first) && DatasetColumn(dataset, 2, second) &&
          DatasetColumn(dataset, before + 1, made));
    for (r = 0; r < ROWS; ++r)
        CHECK(made[r] == (first[r] == -99.0f || second[r] == -99.0f ? -99.0f : first[r] - second[r]));
    CHECK(KR_CloseProject(&project) == KR_OK);
}

int main(void)
{
    static Reference reference;
    const char* szPath = "generated_gasoline.dkp";
    KR_Project project = NULL;
    KR_Dataset dataset = NULL;
    int columns[NIR + 2], k, iModel = 0;
    if (!ReadReference(&reference)) {
        fprintf(stderr, "cannot read the reference file\n");
        return 1;
    }
    CHECK(Import(szPath, &reference, &project));
    CHECK(KR_GetDataset(project, 1, &dataset) == KR_OK);
    AddFormulas(dataset, &reference);
    Refusals(dataset);
    ModelVectors(project, dataset);
    LaggedPrediction(project, &reference);

    /* The NIR columns, V1 + V2 and the row means of V1..V10. */
    for (k = 0; k < NIR; ++k)
        columns[k] = k + 1;
    columns[NIR] = NIR + 2;
    columns[NIR + 1] = NIR + 4;
    iModel = HostFitPLS(project, 1, columns, NIR + 2, 1, NIR + 1, ROWS, TRAIN, 2);
    SharedObservations(project, dataset, iModel);
    CHECK(KR_Save(project) == KR_OK);
    CHECK(KR_CloseProject(&project) == KR_OK);
    CHECK(KR_OpenProject(szPath, NULL, &project) == KR_OK);
    PredictGasoline(project, iModel, ROWS, TRAIN, NIR, &reference.values[0][0], NIR + 1, reference.predicted);
    CHECK(KR_CloseProject(&project) == KR_OK);
    CloseWithoutSave(szPath);
    remove(szPath);
    return Failures();
}
