/* A hierarchical model in C11, through the exported functions only, on R pls's
 * gasoline data (60 samples, octane and 401 NIR wavelengths): a PCA model of
 * the NIR values at unit variance with four components becomes a
 * hierarchical base model; its dataset "$M1Hierarchical" holds scikit-learn's
 * PCA scores (up to sign), its X residuals alone, or both. A PLS model of
 * octane on the four exported scores of samples 1-50 equals scikit-learn's
 * PLSRegression(scale=True) (fitted octane, R2Y); after save, close and
 * reopen, samples 51-60 given as NIR values alone are predicted through the
 * base model first, as PCA.transform followed by the PLS model. Then the
 * codes: 9 for a null handle, 17 for an unfitted model, 1 for a bad setting.
 * References: tests/fixtures/capi/make_hierarchical_references.py. Exits with
 * the number of failed checks. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <KRCommon.h>
#include <KRDataSet.h>
#include <KRErrorCodes.h>
#include <KRFloatMatrix.h>
#include <KRMImport.h>
#include <KRMModel.h>
#include <KRMProject.h>
#include <KRMWorkset.h>
#include <KRModel.h>
#include <KRModelStatistics.h>
#include <KRModelResults.h>
#include <KRPrediction.h>
#include <KRPreparePrediction.h>
#include <KRProjectFunctions.h>
#include <KRStringMatrix.h>
#include <KRVariable.h>
#include <KRVectorData.h>
#include <KRVectors.h>

#include "HostChecks.h"
#include "HostImport.h"
#include "HostGasoline.h"
#include "HostTables.h"

#define ROWS 60
#define TRAIN 50
#define NIR 401
#define COMPONENTS 4
#define RESIDUAL_ROWS 20

typedef struct Reference
{
    double values[ROWS][NIR + 1]; /* octane, then the NIR values */
    double scores[ROWS][COMPONENTS];
    int residualRows[RESIDUAL_ROWS];
    double residuals[RESIDUAL_ROWS][NIR];
    double fitted[TRAIN];
    double r2y;
    double predicted[ROWS - TRAIN];
} Reference;

static int Section(FILE* f, const char* szName, int rows, int columns)
{
    char szWord[32];
    int r = 0, c = 0;
    if (columns > 0)
        return fscanf(f, "%31s %d %d", szWord, &r, &c) == 3 && strcmp(szWord, szName) == 0 && r == rows && c == columns;
    return fscanf(f, "%31s %d", szWord, &r) == 2 && strcmp(szWord, szName) == 0 && r == rows;
}

static int ReadReference(Reference* p)
{
    char szPath[1024];
    int r, c, ok = 1;
    FILE* f;
    snprintf(szPath, sizeof szPath, "%s/capi/hierarchical_gasoline.txt", KR_TEST_DATA_DIR);
    f = fopen(szPath, "r");
    if (!f)
        return 0;
    ok &= Section(f, "values", ROWS, NIR + 1);
    for (r = 0; ok && r < ROWS; ++r)
        for (c = 0; c <= NIR; ++c)
            ok &= fscanf(f, "%lf", &p->values[r][c]) == 1;
    ok &= ok && Section(f, "scores", ROWS, COMPONENTS);
    for (r = 0; ok && r < ROWS; ++r)
        for (c = 0; c < COMPONENTS; ++c)
            ok &= fscanf(f, "%lf", &p->scores[r][c]) == 1;
    ok &= ok && Section(f, "residuals", RESIDUAL_ROWS, NIR);
    for (r = 0; ok && r < RESIDUAL_ROWS; ++r) {
        ok &= fscanf(f, "%d", &p->residualRows[r]) == 1 && p->residualRows[r] >= 1 && p->residualRows[r] <= ROWS;
        for (c = 0; ok && c < NIR; ++c)
            ok &= fscanf(f, "%lf", &p->residuals[r][c]) == 1;
    }
    ok &= ok && Section(f, "fitted", TRAIN, 0);
    for (r = 0; ok && r < TRAIN; ++r)
        ok &= fscanf(f, "%lf", &p->fitted[r]) == 1;
    ok &= ok && Section(f, "r2y", 1, 0) && fscanf(f, "%lf", &p->r2y) == 1;
    ok &= ok && Section(f, "predicted", ROWS - TRAIN, 0);
    for (r = 0; ok && r < ROWS - TRAIN; ++r)
        ok &= fscanf(f, "%lf", &p->predicted[r]) == 1;
    fclose(f);
    return ok;
}

static float TableValue(const void* pContext, int r, int c)
{
    return (float)((const Reference*)pContext)->values[r - 1][c - 1];
}

static int Import(const char* szPath, const Reference* p, KR_Project* pProject)
{
    const int y = 1;
    const HostTable table = {ROWS, NIR + 1, TableValue, GasolineVariableName, GasolineObservationName, p,
                             &y,   1,       "gasoline"};
    return HostImport(szPath, &table, pProject);
}

/* The number of the dataset called szName; 0 when there is none. */
static int FindDataset(KR_Project project, const char* szName)
{
    int n = 0, i, iFound = 0;
    CHECK(KR_GetNumberOfDatasets(project, &n) == KR_OK);
    for (i = 1; i <= n; ++i) {
        KR_Dataset dataset = NULL;
        char sz[64];
        int iNumber = 0;
        if (KR_GetDatasetNumberFromIndex(project, i, &iNumber) == KR_OK &&
            KR_GetDataset(project, iNumber, &dataset) == KR_OK &&
            KR_GetDataSetName(dataset, sz, (int)sizeof sz) == KR_OK && strcmp(sz, szName) == 0)
            iFound = iNumber;
    }
    return iFound;
}

/* The values of every variable of the dataset, one row per observation. */
static float* DatasetValues(KR_Project project, int iDataset, int* pRows, int* pColumns)
{
    KR_Dataset dataset = NULL;
    KR_IntVector selection = NULL;
    KR_VectorData table = NULL;
    float* pValues = NULL;
    int n = 0, k;
    if (KR_GetDataset(project, iDataset, &dataset) != KR_OK)
        return NULL;
    {
        KR_VariableVector variables = NULL;
        if (KR_GetDataSetVariableNames(dataset, &variables) != KR_OK ||
            KR_GetNumVariablesInVector(variables, &n) != KR_OK || n < 1)
            return NULL;
    }
    CHECK(KR_InitIntVector(&selection, n) == KR_OK);
    for (k = 1; k <= n; ++k)
        CHECK(KR_SetDataInIntVector(selection, k, k) == KR_OK);
    if (KR_GetDataSetVariables(dataset, &selection, &table) == KR_OK)
        pValues = TableValues(table, pRows, pColumns);
    KR_ClearVectorData(&table);
    KR_ClearIntVector(&selection);
    return pValues;
}

/* The largest difference between the columns first..first+count-1 of the
 * values and the reference scores, each column up to sign. */
static double ScoreDifference(const float* pValues, int columns, int first, const Reference* p)
{
    double worst = 0.0;
    int r, a;
    for (a = 0; a < COMPONENTS; ++a) {
        double dot = 0.0;
        for (r = 0; r < ROWS; ++r)
            dot += pValues[r * columns + first + a] * p->scores[r][a];
        for (r = 0; r < ROWS; ++r) {
            const double v = dot < 0.0 ? -pValues[r * columns + first + a] : pValues[r * columns + first + a];
            if (fabs(v - p->scores[r][a]) > worst)
                worst = fabs(v - p->scores[r][a]);
        }
    }
    return worst;
}

/* The largest difference between the residual columns from first on and
 * the reference residuals of the listed rows. */
static double ResidualDifference(const float* pValues, int columns, int first, const Reference* p)
{
    double worst = 0.0;
    int r, k;
    for (r = 0; r < RESIDUAL_ROWS; ++r)
        for (k = 0; k < NIR; ++k) {
            const double d = fabs(pValues[(p->residualRows[r] - 1) * columns + first + k] - p->residuals[r][k]);
            if (d > worst)
                worst = d;
        }
    return worst;
}

/* Exports the setting and checks the dataset it makes. */
static int Export(KR_Project project, KR_Model base, int iInclude, const Reference* p)
{
    static const int expectedColumns[3] = {COMPONENTS, NIR, COMPONENTS + NIR};
    float* pValues;
    int rows = 0, columns = 0, iDataset;
    CHECK(KR_SetHierarchicalBaseModel(base, iInclude) == KR_OK);
    iDataset = FindDataset(project, "$M1Hierarchical");
    CHECK(iDataset > 0);
    pValues = DatasetValues(project, iDataset, &rows, &columns);
    CHECK(pValues != NULL && rows == ROWS && columns == expectedColumns[iInclude]);
    if (pValues && rows == ROWS && columns == expectedColumns[iInclude]) {
        if (iInclude != 1) {
            const double d = ScoreDifference(pValues, columns, 0, p);
            if (d > 2e-3)
                fprintf(stderr, "exported scores differ by %g\n", d);
            CHECK(d <= 2e-3);
        }
        if (iInclude != 0) {
            const double d = ResidualDifference(pValues, columns, iInclude == 2 ? COMPONENTS : 0, p);
            if (d > 1e-3)
                fprintf(stderr, "exported residuals differ by %g\n", d);
            CHECK(d <= 1e-3);
        }
    }
    free(pValues);
    return iDataset;
}

/* The PLS model of octane on the exported scores of samples 1-50. */
static int TopModel(KR_Project project, int iScores, const Reference* p)
{
    KR_IntVector datasets = NULL, variable = NULL, numbers = NULL;
    KR_Workset workset = NULL;
    KR_Model top = NULL;
    KR_VectorData table = NULL;
    float* pValues;
    int a, r, rows = 0, columns = 0, iIndex = 0, iTop = 0, n = 0;
    CHECK(KR_InitIntVector(&datasets, 2) == KR_OK && KR_SetDataInIntVector(datasets, 1, 1) == KR_OK &&
          KR_SetDataInIntVector(datasets, 2, iScores) == KR_OK);
    CHECK(KR_GetNewWorkset(project, datasets, &workset) == KR_OK);
    /* Every sample of both datasets, then only the terms of the top model. */
    CHECK(KR_CreateDefaultWorkset(workset) == KR_OK);
    CHECK(KR_RemoveVariable(workset, 0, -1) == KR_OK && KR_RemoveVariable(workset, 1, -1) == KR_OK);
    CHECK(KR_InitIntVector(&variable, 1) == KR_OK);
    for (a = 1; a <= COMPONENTS; ++a) {
        CHECK(KR_SetDataInIntVector(variable, 1, a) == KR_OK);
        CHECK(KR_AddVariable(workset, iScores, variable, NULL, NULL, NULL, 0, &iIndex) == KR_OK && iIndex == a);
    }
    CHECK(KR_SetDataInIntVector(variable, 1, 1) == KR_OK);
    CHECK(KR_AddVariable(workset, 1, variable, NULL, NULL, NULL, 1, &iIndex) == KR_OK && iIndex == 1);
    /* Unit variance and centring on the mean, as scikit-learn scales. */
    for (a = 1; a <= COMPONENTS + 1; ++a) {
        KR_Scaling scaling;
        const int iBlock = a <= COMPONENTS ? 0 : 1, iTerm = a <= COMPONENTS ? a : 1;
        CHECK(KR_GetScaling(workset, iBlock, iTerm, &scaling) == KR_OK);
        scaling.eScalingType = KR_Scaling_UnitVariance;
        scaling.eCenteringType = KR_Centering_Auto;
        CHECK(KR_SetScaling(workset, iBlock, iTerm, &scaling) == KR_OK);
    }
    CHECK(KR_GetWorksetObservationSize(workset, &n) == KR_OK && n == ROWS);
    for (r = ROWS; r > TRAIN; --r)
        CHECK(KR_RemoveObservation(workset, r) == KR_OK);
    CHECK(KR_CreateModel(workset, 0, KR_PLS, &numbers) == KR_OK);
    CHECK(KR_GetDataFromIntVector(numbers, 1, &iTop) == KR_OK && iTop == 2);
    CHECK(KR_GetModel(project, iTop, &top) == KR_OK);
    CHECK(KR_CalculateNextComponent(top) == KR_OK && KR_CalculateNextComponent(top) == KR_OK);

    CHECK(KR_GetYPred(top, 2, KR_Unscaled_Yes, KR_Backtransformed_Yes, NULL, &table) == KR_OK);
    pValues = TableValues(table, &rows, &columns);
    CHECK(pValues != NULL && rows == TRAIN && columns == 1);
    for (r = 0; pValues && rows == TRAIN && columns == 1 && r < TRAIN; ++r) {
        CHECK(fabs(pValues[r] - p->fitted[r]) < 1e-3);
    }
    free(pValues);
    CHECK(KR_GetR2YCum(top, &table) == KR_OK);
    pValues = TableValues(table, &rows, &columns);
    CHECK(pValues != NULL && rows * columns >= 2);

    if (pValues && rows * columns >= 2)
        CHECK(fabs(pValues[rows * columns - 1] - p->r2y) < 1e-4);
    free(pValues);
    KR_ClearVectorData(&table);
    KR_ReleaseWorkset(workset);
    KR_ClearIntVector(&datasets);
    KR_ClearIntVector(&variable);
    KR_ClearIntVector(&numbers);
    return iTop;
}

int main(void)
{
    static Reference reference;
    const char* szPath = "hierarchical_gasoline.dkp";
    KR_Project project = NULL;
    KR_Workset workset = NULL;
    KR_IntVector datasets = NULL, numbers = NULL;
    KR_Model base = NULL;
    int a, iBase = 0, iScores, iTop;
    char sz[256];

    if (!ReadReference(&reference)) {
        fprintf(stderr, "the reference file cannot be read\n");
        return 1;
    }
    CHECK(Import(szPath, &reference, &project));
    CHECK(KR_InitIntVector(&datasets, 1) == KR_OK && KR_SetDataInIntVector(datasets, 1, 1) == KR_OK);
    CHECK(KR_GetNewWorkset(project, datasets, &workset) == KR_OK && KR_CreateDefaultWorkset(workset) == KR_OK);
    CHECK(KR_CreateModel(workset, 0, KR_PCA_X, &numbers) == KR_OK);
    CHECK(KR_GetDataFromIntVector(numbers, 1, &iBase) == KR_OK && iBase == 1);
    CHECK(KR_GetModel(project, iBase, &base) == KR_OK);

    /* The codes before the model is fitted, and of a null handle. */
    CHECK(KR_SetHierarchicalBaseModel(base, 0) == KR_E_MODEL_NOT_FITTED);
    CHECK(KR_SetNonHierarchicalBaseModel(base) == KR_E_MODEL_NOT_FITTED);
    CHECK(KR_SetHierarchicalBaseModel(NULL, 0) == KR_E_INVALID_MODEL_HANDLE);
    CHECK(KR_SetNonHierarchicalBaseModel(NULL) == KR_E_INVALID_MODEL_HANDLE);
    for (a = 0; a < COMPONENTS; ++a)
        CHECK(KR_CalculateNextComponent(base) == KR_OK);
    CHECK(KR_SetHierarchicalBaseModel(base, 3) == KR_E_UNKNOWN_EXCEPTION);
    CHECK(KR_GetLastError(sz, (int)sizeof sz) == KR_OK &&
          strcmp(sz, "Not a valid setting in eIncludeVar.:In KR_SetHierarchicalBaseModel()") == 0);

    /* Residuals, both, then the scores the top model uses. */
    Export(project, base, 1, &reference);
    Export(project, base, 2, &reference);
    iScores = Export(project, base, 0, &reference);
    iTop = TopModel(project, iScores, &reference);

    CHECK(KR_ReleaseWorkset(workset) == KR_OK);
    CHECK(KR_Save(project) == KR_OK);
    CHECK(KR_CloseProject(&project) == KR_OK);
    CHECK(KR_OpenProject(szPath, NULL, &project) == KR_OK);
    CHECK(FindDataset(project, "$M1Hierarchical") == iScores);
    PredictGasoline(project, iTop, ROWS, TRAIN, NIR, &reference.values[0][1], NIR + 1, reference.predicted);
    CHECK(KR_CloseProject(&project) == KR_OK);
    KR_ClearIntVector(&datasets);
    KR_ClearIntVector(&numbers);
    remove(szPath);
    return Failures();
}
