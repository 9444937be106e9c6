/* A batch project in C11, through the exported functions only. The project
 * file (argument 1, written by capi_batch_writer) holds nlme's Milk (phase
 * Lactation) and a two-phase Theoph (Absorption, Elimination) with a PLS
 * class group of each. The host opens it in place and on a temporary folder
 * (argument 2, an empty folder), walks the batch models and their phase
 * models by index and number, reads batch counts, batch and phase names, and
 * checks the codes of the refusals. Exits with the number of failed checks. */
#include <stdio.h>
#include <string.h>

#include <KRBatch.h>
#include <KRCommon.h>
#include <KRErrorCodes.h>
#include <KRMProject.h>
#include <KRModel.h>
#include <KRProjectFunctions.h>

#include "HostChecks.h"

static void Walk(KR_Project hProject)
{
    static const int s_nBEM[2] = {1, 2};
    static const int s_firstBEM[2] = {1, 2};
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
        CHECK(KR_GetNumberOfBLM(hBM, &nBLM) == KR_OK && nBLM == 0);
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
        CHECK(KR_CloseProject(&hProject) == KR_OK);
    }
    CHECK(KR_OpenProjectTempDir(argv[1], 0, argv[2], NULL, &hProject) == KR_OK);
    if (hProject) {
        Walk(hProject);
        CHECK(KR_CloseProject(&hProject) == KR_OK);
    }
    return Failures();
}
