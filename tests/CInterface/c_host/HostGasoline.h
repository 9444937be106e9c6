/* Predictions of R pls's gasoline samples in the C host tests: the samples
 * after the first nTrain are given to a model as their NIR values alone
 * (variables "nir<c>", octane missing) and its predicted octane after two
 * components is checked against the expected values. */
#ifndef KALTRA_R_TESTS_HOST_GASOLINE_H
#define KALTRA_R_TESTS_HOST_GASOLINE_H

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <KRFloatMatrix.h>
#include <KRModel.h>
#include <KRPrediction.h>
#include <KRPreparePrediction.h>
#include <KRProjectFunctions.h>
#include <KRVariable.h>
#include <KRVectorData.h>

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
