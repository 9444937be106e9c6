/* A batch project in C11, through the exported functions only. The project
 * file (argument 1, written by capi_batch_writer) holds nlme's Milk (phase
 * Lactation) and a two-phase Theoph (Absorption, Elimination) with a PLS
 * class group of each. The host opens it in place and on a temporary folder
 * (argument 2, an empty folder), walks the batch models and their phase
 * models by index and number, reads batch counts, batch and phase names, and
 * the batch-level model, reads aligned tables (transposed: rows the grid
 * points), predicts subject S1 of Theoph as a new batch (each phase's
 * prediction equal to the phase model's own prediction of the same rows,
 * one batch-level row) and checks the codes of the refusals. Exits with the
 * number of failed checks. */
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <KRBatch.h>
#include <KRCommon.h>
#include <KRErrorCodes.h>
#include <KRFloatMatrix.h>
#include <KRMProject.h>
#include <KRModel.h>
#include <KRPrediction.h>
#include <KRPrepareBatchPrediction.h>
#include <KRPreparePrediction.h>
#include <KRProjectFunctions.h>
#include <KRVariable.h>
#include <KRVectorData.h>
#include <KRVectors.h>

#include "HostChecks.h"

/* The aligned scores of the Lactation model: rows the grid points, one
 * column per batch (79), or per selected batch in the selection's order;
 * the average is one column beside them; out-of-control sums one value per
 * batch. */
static void Aligned(KR_Project hProject)
{
    KR_Model hModel = NULL;
    KR_VectorData hTable = NULL;
    KR_FloatMatrix hMatrix = NULL;
    KR_IntVector hSelection = NULL;
    int nRows = 0, nCols = 0, nPoints = 0;
    float fAll = 0.0f, fPicked = 0.0f;
    CHECK(KR_GetModel(hProject, 1, &hModel) == KR_OK);
    CHECK(KR_GetAlignedT(hModel, 1, NULL, &hTable) == KR_OK);
    CHECK(KR_GetDataMatrix(hTable, &hMatrix) == KR_OK);
    CHECK(KR_GetNumRowsInFloatMatrix(hMatrix, &nPoints) == KR_OK && nPoints > 1);
    CHECK(KR_GetNumColumnsInFloatMatrix(hMatrix, &nCols) == KR_OK && nCols == 79);
    CHECK(KR_GetDataFromFloatMatrix(hMatrix, 1, 3, &fAll) == KR_OK);
    CHECK(KR_InitIntVector(&hSelection, 2) == KR_OK);
    CHECK(KR_SetDataInIntVector(hSelection, 1, 3) == KR_OK && KR_SetDataInIntVector(hSelection, 2, 1) == KR_OK);
    CHECK(KR_GetAlignedT(hModel, 1, &hSelection, &hTable) == KR_OK);
    CHECK(KR_GetDataMatrix(hTable, &hMatrix) == KR_OK);
    CHECK(KR_GetNumColumnsInFloatMatrix(hMatrix, &nCols) == KR_OK && nCols == 2);
    CHECK(KR_GetDataFromFloatMatrix(hMatrix, 1, 1, &fPicked) == KR_OK && fPicked == fAll);
    CHECK(KR_GetAlignedTAverageBatch(hModel, 1, &hTable) == KR_OK);
    CHECK(KR_GetDataMatrix(hTable, &hMatrix) == KR_OK);
    CHECK(KR_GetNumRowsInFloatMatrix(hMatrix, &nRows) == KR_OK && nRows == nPoints);
    CHECK(KR_GetNumColumnsInFloatMatrix(hMatrix, &nCols) == KR_OK && nCols == 1);
    CHECK(KR_GetAlignedT2Range(hModel, 1, -1, NULL, &hTable) == KR_OK);
    CHECK(KR_GetBEMLimits(hModel, KR_LimitDModX, 2, 0, &hTable) == KR_OK);
    CHECK(KR_GetAlignedTOOCSum(hModel, 1, 3.0f, -99.0f, &hTable) == KR_OK);
    CHECK(KR_GetDataMatrix(hTable, &hMatrix) == KR_OK);
    CHECK(KR_GetNumRowsInFloatMatrix(hMatrix, &nRows) == KR_OK && nRows == 79);
    CHECK(KR_GetAlignedT(hModel, 0, NULL, &hTable) == KR_E_COMPONENT_ZERO_INVALID);
    CHECK(LastErrorEndsWith("Component 0 is not valid for this vector.:In KR_GetAlignedT()"));
    CHECK(KR_GetAlignedTo(hModel, 1, NULL, &hTable) == KR_E_NOT_OPLS_MODEL);
    CHECK(KR_ClearIntVector(&hSelection) == KR_OK);
    CHECK(KR_ClearVectorData(&hTable) == KR_OK);
}

static void Walk(KR_Project hProject)
{
    static const int s_nBEM[2] = {1, 2};
    static const int s_firstBEM[2] = {1, 2};
    static const int s_nBLM[2] = {1, 1};
    static const int s_BLM[2] = {5, 4};
    static const int s_batches[3] = {79, 12, 12};
    static const char* const s_phases[3] = {"Lactation", "Absorption", "Elimination"};
    static const char* const s_first[3] = {"B01", "S1", "S1"};
    int iIsBatch = -1, nBM = 0, i, k;
    KR_BatchModel hBM = NULL, hAgain = NULL;
    KR_Model hModel = NULL, hPlain = NULL;

    CHECK(KR_GetIsBatchProject(hProject, &iIsBatch) == KR_OK && iIsBatch == 1);
    CHECK(KR_GetNumberOfBatchModels(hProject, &nBM) == KR_OK && nBM == 2);
    for (i = 1; i <= nBM && i <= 2; ++i) {
        int nBEM = 0, nBLM = -1;
        char szWant[160];
        CHECK(KR_GetBatchModel(hProject, i, &hBM) == KR_OK);
        CHECK(KR_GetBatchModel(hProject, i, &hAgain) == KR_OK && hAgain == hBM);
        CHECK(KR_GetNumberOfBEM(hBM, &nBEM) == KR_OK && nBEM == s_nBEM[i - 1]);
        CHECK(KR_GetNumberOfBLM(hBM, &nBLM) == KR_OK && nBLM == s_nBLM[i - 1]);
        for (k = 1; k <= nBLM; ++k) {
            int iModel = 0, iFlag = -1;
            CHECK(KR_GetBatchLevelModelNumber(hBM, k, &iModel) == KR_OK && iModel == s_BLM[i - 1]);
            CHECK(KR_GetBatchLevelModel(hBM, iModel, &hModel) == KR_OK);
            CHECK(KR_GetModel(hProject, iModel, &hPlain) == KR_OK && hPlain == hModel);
            CHECK(KR_IsBatchLevelModel(hModel, &iFlag) == KR_OK && iFlag == 1);
            CHECK(KR_IsBatchEvolutionModel(hModel, &iFlag) == KR_OK && iFlag == 0);
            CHECK(KR_GetPhaseName(hModel, NULL, 0) == KR_E_INVALID_BATCH_EVOLUTION_MODEL_HANDLE);
        }
        for (k = 1; k <= nBEM; ++k) {
            int iModel = 0, iFlag = -1, nBatches = 0, iExpected;
            char szName[32];
            CHECK(KR_GetBatchEvolutionModelNumber(hBM, k, &iModel) == KR_OK);
            iExpected = s_firstBEM[i - 1] + k - 1;
            CHECK(iModel == iExpected);
            if (iModel != iExpected)
                continue;
            CHECK(KR_GetBatchEvolutionModel(hBM, iModel, &hModel) == KR_OK);
            CHECK(KR_GetModel(hProject, iModel, &hPlain) == KR_OK && hPlain == hModel);
            CHECK(KR_IsBatchEvolutionModel(hModel, &iFlag) == KR_OK && iFlag == 1);
            CHECK(KR_IsBatchLevelModel(hModel, &iFlag) == KR_OK && iFlag == 0);
            CHECK(KR_GetModelNumberOfBatches(hModel, &nBatches) == KR_OK && nBatches == s_batches[iModel - 1]);
            CHECK(KR_GetModelBatchName(hModel, 1, szName, (int)sizeof szName) == KR_OK &&
                  strcmp(szName, s_first[iModel - 1]) == 0);
            CHECK(KR_GetPhaseName(hModel, szName, (int)sizeof szName) == KR_OK &&
                  strcmp(szName, s_phases[iModel - 1]) == 0);
            CHECK(KR_GetModelBatchName(hModel, nBatches + 1, szName, (int)sizeof szName) == KR_E_INVALID_PARAMETER);
            CHECK(KR_GetModelBatchName(hModel, 1, szName, 0) == KR_E_INVALID_PARAMETER);
            CHECK(KR_GetModelNumberOfBatches(hModel, NULL) == KR_E_INVALID_PARAMETER);
        }
        /* Refusals: index 0, a phase model asked for as batch-level model,
         * a model the project does not list; the handle is nulled. */
        CHECK(KR_GetBatchEvolutionModelNumber(hBM, 0, &k) == KR_E_INVALID_PARAMETER);
        snprintf(szWant, sizeof szWant,
                 "The argument iIndex (0) is outside 1..%d.:In KR_GetBatchEvolutionModelNumber()", s_nBEM[i - 1]);
        CHECK(LastErrorEndsWith(szWant));
        hModel = (KR_Model)hBM;
        CHECK(KR_GetBatchLevelModel(hBM, s_firstBEM[i - 1], &hModel) == KR_E_NOT_BATCH_LEVEL_MODEL && hModel == NULL);
        CHECK(KR_GetBatchEvolutionModel(hBM, 99, &hModel) == KR_E_MODEL_NOT_FOUND && hModel == NULL);
        CHECK(LastErrorEndsWith("The model was not found, probably incorrect model number.:In "
                                "KR_GetBatchEvolutionModel()"));
        hModel = (KR_Model)hBM;
        CHECK(KR_GetBatchLevelModel(hBM, 99, &hModel) == KR_E_MODEL_NOT_FOUND && hModel == NULL);
        CHECK(LastErrorEndsWith("The model was not found, probably incorrect model number.:In "
                                "KR_GetBatchLevelModel()"));
    }
    CHECK(KR_GetBatchModel(hProject, 0, &hBM) == KR_E_INVALID_PARAMETER);
    CHECK(KR_GetBatchModel(hProject, nBM + 1, &hBM) == KR_E_INVALID_PARAMETER);
    /* Handles of another kind: a model handle is no batch model, a batch
     * model no project. */
    CHECK(KR_GetNumberOfBEM((KR_BatchModel)hPlain, &k) == KR_E_INVALID_BATCH_MODEL_HANDLE);
    CHECK(KR_GetNumberOfBatchModels((KR_Project)hBM, &k) == KR_E_INVALID_PROJECT_HANDLE);
    CHECK(KR_GetPhaseName((KR_Model)hBM, NULL, 0) == KR_E_INVALID_BATCH_EVOLUTION_MODEL_HANDLE);
}

/* Whether two score tables hold the same values within float rounding. */
static int SameScores(KR_VectorData hA, KR_VectorData hB)
{
    KR_FloatMatrix hMA = NULL, hMB = NULL;
    int nRA = 0, nCA = 0, nRB = 0, nCB = 0, r, c, iSame = 1;
    if (KR_GetDataMatrix(hA, &hMA) != KR_OK || KR_GetDataMatrix(hB, &hMB) != KR_OK)
        return 0;
    if (KR_GetNumRowsInFloatMatrix(hMA, &nRA) != KR_OK || KR_GetNumColumnsInFloatMatrix(hMA, &nCA) != KR_OK ||
        KR_GetNumRowsInFloatMatrix(hMB, &nRB) != KR_OK || KR_GetNumColumnsInFloatMatrix(hMB, &nCB) != KR_OK)
        return 0;
    if (nRA != nRB || nCA != nCB || nRA < 1)
        return 0;
    for (r = 1; r <= nRA; ++r)
        for (c = 1; c <= nCA; ++c) {
            float a = 0.0f, b = 0.0f;
            KR_GetDataFromFloatMatrix(hMA, r, c, &a);
            KR_GetDataFromFloatMatrix(hMB, r, c, &b);
            if (fabsf(a - b) > 1e-4f * (1.0f + fabsf(b)))
                iSame = 0;
        }
    return iSame;
}

/* Subject S1 of Theoph as a new batch of the batch-level model 4: conc, Wt,
 * Dose and the maturity Time of each phase's rows. A fresh request (one
 * row of missing values per phase) is refused with 44 and predicts
 * nothing. */
static void Predict(KR_Project hProject)
{
    static const float s_absorption[4 * 4] = {0.74f, 79.6f, 4.02f, 0.00f, 2.84f,  79.6f, 4.02f, 0.25f,
                                              6.57f, 79.6f, 4.02f, 0.57f, 10.50f, 79.6f, 4.02f, 1.12f};
    static const float s_elimination[7 * 4] = {9.66f, 79.6f, 4.02f, 2.02f,  8.58f, 79.6f, 4.02f, 3.82f, 8.36f, 79.6f,
                                               4.02f, 5.10f, 7.47f, 79.6f,  4.02f, 7.03f, 6.89f, 79.6f, 4.02f, 9.05f,
                                               5.94f, 79.6f, 4.02f, 12.12f, 3.28f, 79.6f, 4.02f, 24.37f};
    const float* const rows[2] = {s_absorption, s_elimination};
    const int nRows[2] = {4, 7};
    KR_Model hBLM = NULL, hPhase = NULL;
    KR_PrepareBatchPrediction hRequest = NULL;
    KR_BatchPrediction hBatch = NULL;
    KR_Prediction hInBatch = NULL, hAlone = NULL, hLevel = NULL;
    KR_PreparePrediction hSingle = NULL;
    KR_VariableVector hList = NULL;
    KR_VectorData hA = NULL, hB = NULL;
    KR_FloatMatrix hMatrix = NULL;
    int p, n = 0;

    CHECK(KR_GetModel(hProject, 4, &hBLM) == KR_OK);
    CHECK(KR_GetPrepareBatchPrediction(hBLM, &hRequest) == KR_OK);
    CHECK(KR_GetBatchPrediction(hRequest, &hBatch) == KR_OK && hBatch != NULL);
    CHECK(KR_ClearBatchPrediction(&hBatch) == KR_OK && hBatch == NULL);
    for (p = 1; p <= 2; ++p) {
        CHECK(KR_GetVariablesForBatchPrediction(hRequest, p, &hList) == KR_OK);
        CHECK(KR_GetNumVariablesInVector(hList, &n) == KR_OK && n == 4);
        CHECK(KR_SetQuantitativeBatchDataRaw(hRequest, p, nRows[p - 1], rows[p - 1]) == KR_OK);
    }
    CHECK(KR_SetQuantitativeBatchData(hRequest, 3, 1, 1, 1.0f) == KR_E_INVALID_PHASE_INDEX);
    CHECK(LastErrorEndsWith(":In KR_SetQuantitativeBatchData()"));
    CHECK(KR_SetQuantitativeBatchData(hRequest, 1, 1, 5, 1.0f) == KR_E_INVALID_ID_INDEX);
    CHECK(KR_SetQuantitativeBatchConditionData(hRequest, 1, 1.0f) == KR_E_INVALID_PARAMETER);
    CHECK(KR_SetQuantitativeBatchDataRaw(hRequest, 1, 0, s_absorption) == KR_E_INVALID_ARRAY_SIZE);
    CHECK(KR_GetBatchPrediction(hRequest, &hBatch) == KR_OK);
    for (p = 1; p <= 2; ++p) {
        CHECK(KR_GetModel(hProject, p + 1, &hPhase) == KR_OK);
        CHECK(KR_GetPreparePrediction(hPhase, &hSingle) == KR_OK);
        CHECK(KR_SetQuantitativeDataRaw(hSingle, nRows[p - 1], rows[p - 1]) == KR_OK);
        CHECK(KR_GetPrediction(hSingle, &hAlone) == KR_OK);
        CHECK(KR_GetBatchEvolutionPrediction(hBatch, p + 1, &hInBatch) == KR_OK && hInBatch != NULL);
        CHECK(KR_GetTPS(hAlone, NULL, &hA) == KR_OK);
        CHECK(KR_GetTPS(hInBatch, NULL, &hB) == KR_OK);
        CHECK(SameScores(hB, hA));
        CHECK(KR_GetAlignedTPS(hInBatch, 1, &hB) == KR_OK);
        CHECK(KR_ClearPrediction(&hAlone) == KR_OK);
        CHECK(KR_ClearPreparePrediction(&hSingle) == KR_OK);
    }
    CHECK(KR_GetBatchEvolutionPrediction(hBatch, 1, &hInBatch) == KR_OK && hInBatch == NULL);
    CHECK(KR_GetBatchLevelPrediction(hBatch, &hLevel) == KR_OK && hLevel != NULL);
    CHECK(KR_GetTPS(hLevel, NULL, &hA) == KR_OK);
    CHECK(KR_GetDataMatrix(hA, &hMatrix) == KR_OK);
    CHECK(KR_GetNumRowsInFloatMatrix(hMatrix, &n) == KR_OK && n == 1);
    CHECK(KR_ClearVectorData(&hA) == KR_OK);
    CHECK(KR_ClearVectorData(&hB) == KR_OK);
    /* The release ends the predictions it handed out; a second gives 15. */
    CHECK(KR_ClearBatchPrediction(&hBatch) == KR_OK && hBatch == NULL);
    CHECK(KR_GetTPS(hLevel, NULL, &hA) == KR_E_INVALID_HANDLE);
    CHECK(KR_ClearBatchPrediction(&hBatch) == KR_E_INVALID_HANDLE);
    CHECK(KR_GetBatchVIP(hBLM, 1, 0, 1, &hA) == KR_OK);
    CHECK(KR_GetBatchVIP(hBLM, 1, 0, 3, &hA) == KR_E_UNKNOWN_EXCEPTION);
    CHECK(KR_ClearVectorData(&hA) == KR_OK);
    CHECK(KR_GetPrepareBatchPrediction(hPhase, &hRequest) == KR_E_INVALID_BATCH_LEVEL_MODEL_HANDLE);
    CHECK(KR_ClearPrepareBatchPrediction(&hRequest) == KR_OK && hRequest == NULL);
    CHECK(KR_ClearPrepareBatchPrediction(&hRequest) == KR_E_INVALID_HANDLE);
}

int main(int argc, char** argv)
{
    KR_Project hProject = NULL;
    if (argc < 3) {
        fprintf(stderr, "usage: %s <batch project> <temporary root>\n", argv[0]);
        return 2;
    }
    CHECK(KR_OpenProject(argv[1], NULL, &hProject) == KR_OK);
    if (hProject) {
        Walk(hProject);
        Aligned(hProject);
        Predict(hProject);
        CHECK(KR_CloseProject(&hProject) == KR_OK);
    }
    CHECK(KR_OpenProjectTempDir(argv[1], 0, argv[2], NULL, &hProject) == KR_OK);
    if (hProject) {
        Walk(hProject);
        Predict(hProject);
        CHECK(KR_CloseProject(&hProject) == KR_OK);
    }
    return Failures();
}
