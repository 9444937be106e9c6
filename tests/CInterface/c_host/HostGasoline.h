/* PLS models of R pls's gasoline samples in the C host tests and their
 * predictions: HostFitPLS fits a model of octane on listed columns of a
 * dataset; PredictGasoline gives a model the samples after the first nTrain
 * as their NIR values alone (variables "nir<c>", octane missing) and checks
 * its predicted octane after two components against the expected values. */
#ifndef KALTRA_R_TESTS_HOST_GASOLINE_H
#define KALTRA_R_TESTS_HOST_GASOLINE_H

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <KRFloatMatrix.h>
#include <KRMModel.h>
#include <KRMWorkset.h>
#include <KRModel.h>
#include <KRPrediction.h>
#include <KRPreparePrediction.h>
#include <KRProjectFunctions.h>
#include <KRVariable.h>
#include <KRVectorData.h>
#include <KRVectors.h>

#include "HostChecks.h"
#include "HostTables.h"

/* The names of the gasoline table as the tests import it: octane in column
 * 1, then "nir1", "nir2", ...; the samples "g1", "g2", ... */
static inline void GasolineVariableName(const void* pContext, int c, char* sz, size_t size)
{
    (void)pContext;
    if (c == 1)
        snprintf(sz, size, "octane");
    else
        snprintf(sz, size, "nir%d", c - 1);
}

static inline void GasolineObservationName(const void* pContext, int r, char* sz, size_t size)
{
    (void)pContext;
    snprintf(sz, size, "g%d", r);
}

/* A PLS model of column iY of dataset iYDataset on the nColumns listed
 * columns of dataset iXDataset (the workset's data: the X dataset, then the
 * Y dataset when it is another), every term scaled to unit variance and
 * centred, samples 1..nTrain of the nRows, A components; its number. */
static inline int HostFitPLS(KR_Project project, int iXDataset, const int* pColumns, int nColumns, int iYDataset,
                             int iY, int nRows, int nTrain, int A)
{
    KR_IntVector datasets = NULL, variable = NULL, numbers = NULL;
    KR_Workset workset = NULL;
    KR_Model model = NULL;
    int k, r, n = 0, iIndex = 0, iModel = 0;
    CHECK(KR_InitIntVector(&datasets, iXDataset == iYDataset ? 1 : 2) == KR_OK);
    CHECK(KR_SetDataInIntVector(datasets, 1, iXDataset) == KR_OK);
    if (iXDataset != iYDataset)
        CHECK(KR_SetDataInIntVector(datasets, 2, iYDataset) == KR_OK);
    CHECK(KR_GetNewWorkset(project, datasets, &workset) == KR_OK);
    CHECK(KR_CreateDefaultWorkset(workset) == KR_OK);
    CHECK(KR_RemoveVariable(workset, 0, -1) == KR_OK && KR_RemoveVariable(workset, 1, -1) == KR_OK);
    CHECK(KR_InitIntVector(&variable, 1) == KR_OK);
    for (k = 0; k < nColumns; ++k) {
        CHECK(KR_SetDataInIntVector(variable, 1, pColumns[k]) == KR_OK);
        CHECK(KR_AddVariable(workset, iXDataset, variable, NULL, NULL, NULL, 0, &iIndex) == KR_OK && iIndex >= 1);
    }
    CHECK(KR_SetDataInIntVector(variable, 1, iY) == KR_OK);
    CHECK(KR_AddVariable(workset, iYDataset, variable, NULL, NULL, NULL, 1, &iIndex) == KR_OK && iIndex == 1);
    for (k = 1; k <= nColumns + 1; ++k) {
        KR_Scaling scaling;
        const int iBlock = k <= nColumns ? 0 : 1, iTerm = k <= nColumns ? k : 1;
        CHECK(KR_GetScaling(workset, iBlock, iTerm, &scaling) == KR_OK);
        scaling.eScalingType = KR_Scaling_UnitVariance;
        scaling.eCenteringType = KR_Centering_Auto;
        CHECK(KR_SetScaling(workset, iBlock, iTerm, &scaling) == KR_OK);
    }
    CHECK(KR_GetWorksetObservationSize(workset, &n) == KR_OK && n == nRows);
    for (r = nRows; r > nTrain; --r)
        CHECK(KR_RemoveObservation(workset, r) == KR_OK);
    CHECK(KR_CreateModel(workset, 0, KR_PLS, &numbers) == KR_OK);
    CHECK(KR_GetDataFromIntVector(numbers, 1, &iModel) == KR_OK);
    CHECK(KR_GetModel(project, iModel, &model) == KR_OK);
    for (k = 0; k < A; ++k)
        CHECK(KR_CalculateNextComponent(model) == KR_OK);
    KR_ReleaseWorkset(workset);
    KR_ClearIntVector(&datasets);
    KR_ClearIntVector(&variable);
    KR_ClearIntVector(&numbers);
    return iModel;
}

/* pNir[r * stride + c - 1] is NIR column c of sample r + 1 (0-based r);
 * pExpected holds nRows - nTrain predictions. The model must ask for the
 * nNir NIR columns and octane, nothing else. */
static inline void PredictGasoline(KR_Project project, int iModel, int nRows, int nTrain, int nNir, const double* pNir,
                                   int stride, const double* pExpected)
{
    KR_Model model = NULL;
    KR_PreparePrediction prepare = NULL;
    KR_VariableVector variables = NULL;
    KR_FloatMatrix matrix = NULL;
    KR_Prediction prediction = NULL;
    KR_VectorData table = NULL;
    float* pValues;
    char sz[64];
    const int nNew = nRows - nTrain;
    int n = 0, k, r, rows = 0, columns = 0, matched = 0;
    CHECK(KR_GetModel(project, iModel, &model) == KR_OK);
    CHECK(KR_GetPreparePrediction(model, &prepare) == KR_OK);
    CHECK(KR_GetVariablesForPrediction(prepare, &variables) == KR_OK);
    CHECK(KR_GetNumVariablesInVector(variables, &n) == KR_OK && n == nNir + 1);
    CHECK(KR_InitFloatMatrix(&matrix, nNew, n > 0 ? n : 1) == KR_OK);
    for (k = 1; k <= n; ++k) {
        KR_Variable variable = NULL;
        int iColumn = 0;
        CHECK(KR_GetVariableFromVector(variables, k, &variable) == KR_OK);
        CHECK(KR_GetVariableName(variable, 1, sz, (int)sizeof sz) == KR_OK);
        if (sscanf(sz, "nir%d", &iColumn) == 1 && iColumn >= 1 && iColumn <= nNir) {
            ++matched;
            for (r = 0; r < nNew; ++r)
                CHECK(KR_SetDataInFloatMatrix(matrix, r + 1, k, (float)pNir[(nTrain + r) * stride + iColumn - 1]) ==
                      KR_OK);
        } else {
            CHECK(strcmp(sz, "octane") == 0);
            for (r = 0; r < nNew; ++r)
                CHECK(KR_SetDataInFloatMatrix(matrix, r + 1, k, -99.0f) == KR_OK);
        }
    }
    CHECK(matched == nNir);
    CHECK(KR_SetQuantitativeDataMatrix(prepare, matrix) == KR_OK);
    CHECK(KR_GetPrediction(prepare, &prediction) == KR_OK);
    CHECK(KR_GetYPredPS(prediction, 2, KR_Unscaled_Yes, KR_Backtransformed_Yes, NULL, &table) == KR_OK);
    pValues = TableValues(table, &rows, &columns);
    CHECK(pValues != NULL && rows == nNew && columns == 1);
    for (r = 0; pValues && rows == nNew && columns == 1 && r < nNew; ++r) {
        if (fabs(pValues[r] - pExpected[r]) >= 1e-3)
            fprintf(stderr, "sample %d predicted %g, expected %g\n", nTrain + r + 1, pValues[r], pExpected[r]);
        CHECK(fabs(pValues[r] - pExpected[r]) < 1e-3);
    }
    free(pValues);
    KR_ClearVectorData(&table);
    KR_ClearPrediction(&prediction);
    KR_ClearPreparePrediction(&prepare);
    KR_ClearFloatMatrix(&matrix);
}

#endif
