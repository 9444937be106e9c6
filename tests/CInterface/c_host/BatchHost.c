/* A batch project in C11, through the exported functions only. The project
 * file (argument 1, written by capi_batch_writer) holds nlme's Milk (phase
 * Lactation) and a two-phase Theoph (Absorption, Elimination) with a PLS
 * class group of each. The host opens it in place and on a temporary folder
 * (argument 2, an empty folder), walks the batch models and their phase
 * models by index and number, reads batch counts, batch and phase names, and
 * the batch-level model, reads aligned tables (transposed: rows the grid
 * points) and checks the codes of the refusals. Exits with the number of failed checks. */
#include <stdio.h>
#include <string.h>

#include <KRBatch.h>
#include <KRCommon.h>
#include <KRErrorCodes.h>
#include <KRFloatMatrix.h>
#include <KRMProject.h>
#include <KRModel.h>
#include <KRProjectFunctions.h>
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
    static const int s_nBLM[2] = {0, 1};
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
        CHECK(KR_GetBatchModel(hProject, i, &hBM) == KR_OK);
        CHECK(KR_GetBatchModel(hProject, i, &hAgain) == KR_OK && hAgain == hBM);
        CHECK(KR_GetNumberOfBEM(hBM, &nBEM) == KR_OK && nBEM == s_nBEM[i - 1]);
        CHECK(KR_GetNumberOfBLM(hBM, &nBLM) == KR_OK && nBLM == s_nBLM[i - 1]);
        for (k = 1; k <= nBLM; ++k) {
            int iModel = 0, iFlag = -1;
            CHECK(KR_GetBatchLevelModelNumber(hBM, k, &iModel) == KR_OK && iModel == 4);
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
        hModel = (KR_Model)hBM;
        CHECK(KR_GetBatchLevelModel(hBM, s_firstBEM[i - 1], &hModel) == KR_E_NOT_BATCH_LEVEL_MODEL && hModel == NULL);
        CHECK(KR_GetBatchEvolutionModel(hBM, 99, &hModel) == KR_E_MODEL_NOT_FOUND && hModel == NULL);
        CHECK(LastErrorEndsWith(":In KR_GetBatchEvolutionModel()"));
    }
    CHECK(KR_GetBatchModel(hProject, 0, &hBM) == KR_E_INVALID_PARAMETER);
    CHECK(KR_GetBatchModel(hProject, nBM + 1, &hBM) == KR_E_INVALID_PARAMETER);
    /* Handles of another kind: a model handle is no batch model, a batch
     * model no project. */
    CHECK(KR_GetNumberOfBEM((KR_BatchModel)hPlain, &k) == KR_E_INVALID_BATCH_MODEL_HANDLE);
    CHECK(KR_GetNumberOfBatchModels((KR_Project)hBM, &k) == KR_E_INVALID_PROJECT_HANDLE);
    CHECK(KR_GetPhaseName((KR_Model)hBM, NULL, 0) == KR_E_INVALID_BATCH_EVOLUTION_MODEL_HANDLE);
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
        CHECK(KR_CloseProject(&hProject) == KR_OK);
    }
    CHECK(KR_OpenProjectTempDir(argv[1], 0, argv[2], NULL, &hProject) == KR_OK);
    if (hProject) {
        Walk(hProject);
        CHECK(KR_CloseProject(&hProject) == KR_OK);
    }
    return Failures();
}
