/* A discriminant (PLS-DA) model in C11, through the exported functions only:
 * 30 rows of four variables in three classes (ten rows each, classes set on
 * the workset) are fitted with two components; then 13 new rows are given
 * with their classes (KR_SetPredictClass; the last row without a class). The
 * prediction's observed Y is each row's class indicator (1 for its class, 0
 * for the others, missing without a class), and KR_GetMisClassification
 * gives the confusion table the test forms itself from the true classes and
 * the predicted dummies (the largest above 0 wins, the first of equals;
 * none above 0: no class). The classes are only numbered (the project names
 * none): they are matched by number. Exits with the number of failed
 * checks. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <KRCommon.h>
#include <KRErrorCodes.h>
#include <KRFloatMatrix.h>
#include <KRMImport.h>
#include <KRMModel.h>
#include <KRMProject.h>
#include <KRMWorkset.h>
#include <KRModel.h>
#include <KRPrediction.h>
#include <KRPreparePrediction.h>
#include <KRProjectFunctions.h>
#include <KRStringMatrix.h>
#include <KRVariable.h>
#include <KRVectorData.h>
#include <KRVectors.h>

#include "HostChecks.h"
#include "HostImport.h"
#include "HostTables.h"

#define CLASSES 3
#define VARIABLES 4
#define TRAIN 30
#define NEW 13

/* Class centres; rows spread around them by a fixed pattern. */
static const float s_centres[CLASSES][VARIABLES] = {{0, 0, 0, 0}, {3, 0, 1, 0}, {0, 3, 0, 1}};

/* Class of training row r (1-based): 1, 2, 3, 1, 2, 3, ... */
static int TrainClass(int r)
{
    return (r - 1) % CLASSES + 1;
}

/* The class of new row r, 0 for the last; rows 4 and 8 lie between two
 * classes, so that the table is not all on its diagonal. */
static int NewClass(int r)
{
    return r == NEW ? 0 : (r - 1) % CLASSES + 1;
}

static float Spread(int r, int c, int iSeed)
{
    return (float)(0.8 * sin(1.7 * r + 2.3 * c + iSeed));
}

static float TrainValue(const void* pContext, int r, int c)
{
    (void)pContext;
    return s_centres[TrainClass(r) - 1][c - 1] + Spread(r, c, 0);
}

static float NewValue(int r, int c)
{
    const int k = NewClass(r) == 0 ? 2 : NewClass(r);
    float v = s_centres[k - 1][c - 1] + Spread(r, c, 5);
    if (r == 4 || r == 8) /* halfway to class 2 (4) and to class 3 (8) */
        v = 0.5f * (v + s_centres[r == 4 ? 1 : 2][c - 1]);
    return v;
}

static void VariableName(const void* pContext, int c, char* sz, size_t size)
{
    (void)pContext;
    snprintf(sz, size, "x%d", c);
}

static void ObservationName(const void* pContext, int r, char* sz, size_t size)
{
    (void)pContext;
    snprintf(sz, size, "t%d", r);
}

/* Fits the model; its number, 0 on failure. */
static int FitDiscriminant(KR_Project project)
{
    KR_IntVector datasets = NULL, numbers = NULL;
    KR_Workset workset = NULL;
    KR_Model model = NULL;
    int r, iModel = 0;
    CHECK(KR_InitIntVector(&datasets, 1) == KR_OK && KR_SetDataInIntVector(datasets, 1, 1) == KR_OK);
    CHECK(KR_GetNewWorkset(project, datasets, &workset) == KR_OK && KR_CreateDefaultWorkset(workset) == KR_OK);
    for (r = 1; r <= TRAIN; ++r)
        CHECK(KR_SetObservationClass(workset, r, TrainClass(r)) == KR_OK);
    CHECK(KR_CreateModel(workset, 0, KR_PLS_DA, &numbers) == KR_OK);
    CHECK(KR_GetDataFromIntVector(numbers, 1, &iModel) == KR_OK);
    CHECK(KR_GetModel(project, iModel, &model) == KR_OK);
    CHECK(KR_CalculateNextComponent(model) == KR_OK && KR_CalculateNextComponent(model) == KR_OK);
    KR_ReleaseWorkset(workset);
    KR_ClearIntVector(&datasets);
    KR_ClearIntVector(&numbers);
    return iModel;
}

/* The values of a table of NEW observations by CLASSES Y terms, whichever
 * way round the table holds them, into out[NEW][CLASSES]; 1 on success. */
static int ObservationsByClasses(KR_VectorData table, float out[NEW][CLASSES])
{
    int rows = 0, columns = 0, r, k, ok;
    float* pValues = TableValues(table, &rows, &columns);
    ok = pValues != NULL && ((rows == NEW && columns == CLASSES) || (rows == CLASSES && columns == NEW));
    for (r = 0; ok && r < NEW; ++r)
        for (k = 0; k < CLASSES; ++k)
            out[r][k] = rows == NEW ? pValues[r * columns + k] : pValues[k * columns + r];
    free(pValues);
    return ok;
}

static void PredictWithClasses(KR_Project project, int iModel)
{
    KR_Model model = NULL;
    KR_PreparePrediction prepare = NULL;
    KR_VariableVector variables = NULL;
    KR_FloatMatrix matrix = NULL;
    KR_Prediction prediction = NULL;
    KR_VectorData table = NULL;
    float predicted[NEW][CLASSES], observed[NEW][CLASSES];
    int expected[CLASSES + 1][CLASSES + 2];
    float* pValues;
    char sz[64];
    int n = 0, k, r, c, rows = 0, columns = 0, matched = 0;

    CHECK(KR_GetModel(project, iModel, &model) == KR_OK);
    CHECK(KR_GetPreparePrediction(model, &prepare) == KR_OK);
    CHECK(KR_GetVariablesForPrediction(prepare, &variables) == KR_OK);
    CHECK(KR_GetNumVariablesInVector(variables, &n) == KR_OK && n >= VARIABLES);
    CHECK(KR_InitFloatMatrix(&matrix, NEW, n > 0 ? n : 1) == KR_OK);
    for (k = 1; k <= n; ++k) {
        KR_Variable variable = NULL;
        int iColumn = 0;
        CHECK(KR_GetVariableFromVector(variables, k, &variable) == KR_OK);
        CHECK(KR_GetVariableName(variable, 1, sz, (int)sizeof sz) == KR_OK);
        if (sscanf(sz, "x%d", &iColumn) == 1 && iColumn >= 1 && iColumn <= VARIABLES)
            ++matched;
        else
            iColumn = 0;
        for (r = 1; r <= NEW; ++r)
            CHECK(KR_SetDataInFloatMatrix(matrix, r, k, iColumn ? NewValue(r, iColumn) : -99.0f) == KR_OK);
    }
    CHECK(matched == VARIABLES);
    CHECK(KR_SetQuantitativeDataMatrix(prepare, matrix) == KR_OK);
    for (r = 1; r <= NEW; ++r)
        if (NewClass(r) != 0)
            CHECK(KR_SetPredictClass(prepare, r, NewClass(r)) == KR_OK);
    CHECK(KR_GetPrediction(prepare, &prediction) == KR_OK);

    /* The observed Y of the new rows: their class indicators. */
    CHECK(KR_GetYVarPS(prediction, KR_Unscaled_Yes, KR_Backtransformed_Yes, NULL, &table) == KR_OK);
    CHECK(ObservationsByClasses(table, observed));
    for (r = 1; r <= NEW; ++r)
        for (k = 1; k <= CLASSES; ++k) {
            const float fWanted = NewClass(r) == 0 ? -99.0f : NewClass(r) == k ? 1.0f : 0.0f;
            if (observed[r - 1][k - 1] != fWanted)
                fprintf(stderr, "row %d, class %d: observed %g, wanted %g\n", r, k, observed[r - 1][k - 1], fWanted);
            CHECK(observed[r - 1][k - 1] == fWanted);
        }

    /* The confusion table formed here: the row of the true class (no class
     * last), the members first, then the predicted class's column. */
    CHECK(KR_GetYPredPS(prediction, 2, KR_Unscaled_Yes, KR_Backtransformed_Yes, NULL, &table) == KR_OK);
    CHECK(ObservationsByClasses(table, predicted));
    memset(expected, 0, sizeof expected);
    for (r = 1; r <= NEW; ++r) {
        const int iRow = NewClass(r) == 0 ? CLASSES : NewClass(r) - 1;
        int iBest = CLASSES; /* no class */
        float fBest = 0.0f;
        for (k = 0; k < CLASSES; ++k)
            if (predicted[r - 1][k] > fBest) {
                fBest = predicted[r - 1][k];
                iBest = k;
            }
        ++expected[iRow][0];
        ++expected[iRow][1 + iBest];
    }
    CHECK(expected[0][1] + expected[1][2] + expected[2][3] < NEW - 1); /* some off the diagonal */

    /* The library's table holds one column per observed class (no class
     * last) and the rows "Members", the predicted classes and no class. */
    CHECK(KR_GetMisClassification(prediction, KR_FALSE, &table) == KR_OK);
    pValues = TableValues(table, &rows, &columns);
    CHECK(pValues != NULL && rows == CLASSES + 2 && columns == CLASSES + 1);
    for (r = 0; pValues && rows == CLASSES + 2 && columns == CLASSES + 1 && r <= CLASSES; ++r)
        for (c = 0; c < CLASSES + 2; ++c) {
            if (pValues[c * columns + r] != (float)expected[r][c])
                fprintf(stderr, "observed class %d, column %d: %g, formed %d\n", r + 1, c + 1, pValues[c * columns + r],
                        expected[r][c]);
            CHECK(pValues[c * columns + r] == (float)expected[r][c]);
        }
    free(pValues);

    KR_ClearVectorData(&table);
    KR_ClearPrediction(&prediction);
    KR_ClearPreparePrediction(&prepare);
    KR_ClearFloatMatrix(&matrix);
}

int main(void)
{
    const char* szPath = "discriminant_classes.dkp";
    const HostTable table = {TRAIN, VARIABLES, TrainValue, VariableName, ObservationName, NULL, NULL, 0, "classes"};
    KR_Project project = NULL;
    int iModel;

    CHECK(HostImport(szPath, &table, &project));
    iModel = FitDiscriminant(project);
    CHECK(iModel >= 1);
    if (iModel >= 1)
        PredictWithClasses(project, iModel);
    CHECK(KR_CloseProject(&project) == KR_OK);
    remove(szPath);
    return Failures();
}
