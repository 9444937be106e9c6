/* A model's online alarm limits through the exported functions only, in
 * C11: import scikit-learn's linnerud data (tests/data/capi/linnerud.csv),
 * fit a two-component PLS model of Weight, Waist and Pulse on Chins, Situps
 * and Jumps, set limits on X and Y variables, a score, DModX, a T2 range
 * and a predicted response, and read them back in the host view of
 * tests/fixtures/online/make_alarm_references.py (Python's json.dumps with
 * sorted keys and reals as %.16g), every variable named as it was set and
 * the predicted Y by its term; save, reopen and read again; small buffers and the codes 9
 * and 1, limits on what the model lacks refused with their reasons; an edit
 * of the model's workset on the same data keeps them. Exits with the number
 * of failed checks. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "HostChecks.h"
#include <KRCommon.h>
#include <KRErrorCodes.h>
#include <KRFloatMatrix.h>
#include <KRMImport.h>
#include <KRMModel.h>
#include <KRMProject.h>
#include <KRMWorkset.h>
#include <KRModel.h>
#include <KRProjectFunctions.h>
#include <KRStringMatrix.h>
#include <KRVectors.h>

#define ROWS 20
#define COLUMNS 6
#define TEXT 4096

/* The line of the references that starts with the key and a blank. */
static int Reference(const char* szKey, char* szOut, size_t n)
{
    FILE* f = fopen(KR_TEST_DATA_DIR "/online/alarm_references.txt", "r");
    static char line[TEXT];
    const size_t k = strlen(szKey);
    int found = 0;
    if (!f)
        return 0;
    while (!found && fgets(line, (int)sizeof line, f)) {
        if (strncmp(line, szKey, k) == 0 && line[k] == ' ') {
            line[strcspn(line, "\n")] = 0;
            snprintf(szOut, n, "%s", line + k + 1);
            found = 1;
        }
    }
    fclose(f);
    return found;
}

static int Import(const char* szPath, KR_Project* pProject)
{
    KR_Import import = NULL;
    KR_FloatMatrix values = NULL;
    KR_StringMatrix variableNames = NULL, observationNames = NULL;
    KR_IntVector y = NULL;
    char line[256], name[32];
    int r, c, ok = 1;
    FILE* f = fopen(KR_TEST_DATA_DIR "/capi/linnerud.csv", "r");
    if (!f || !fgets(line, (int)sizeof line, f))
        return 0;
    remove(szPath);
    ok &= KR_InitImport(szPath, NULL, &import) == KR_OK;
    ok &= KR_InitFloatMatrix(&values, ROWS, COLUMNS) == KR_OK;
    ok &= KR_InitStringMatrix(&variableNames, 1, COLUMNS) == KR_OK;
    ok &= KR_InitStringMatrix(&observationNames, ROWS, 1) == KR_OK;
    {
        char* p = strtok(line, ",\r\n"); /* "id" */
        for (c = 1; c <= COLUMNS && p; ++c) {
            p = strtok(NULL, ",\r\n");
            ok &= p && KR_SetStringInMatrix(variableNames, 1, c, p) == KR_OK;
        }
    }
    for (r = 1; r <= ROWS; ++r) {
        char* p;
        ok &= fgets(line, (int)sizeof line, f) != NULL;
        p = strtok(line, ",\r\n");
        snprintf(name, sizeof name, "%s", p ? p : "");
        ok &= KR_SetStringInMatrix(observationNames, r, 1, name) == KR_OK;
        for (c = 1; c <= COLUMNS; ++c) {
            p = strtok(NULL, ",\r\n");
            ok &= p && KR_SetDataInFloatMatrix(values, r, c, (float)atof(p)) == KR_OK;
        }
    }
    fclose(f);
    ok &= KR_InitIntVector(&y, 3) == KR_OK;
    for (c = 1; c <= 3; ++c)
        ok &= KR_SetDataInIntVector(y, c, 3 + c) == KR_OK;
    ok &= KR_AddQuantitativeVariables(import, &values, &variableNames, 1) == KR_OK;
    ok &= KR_SetObservationNames(import, &observationNames, 1) == KR_OK;
    ok &= KR_SetYColumns(import, &y) == KR_OK;
    ok &= KR_SetDataSetName(import, "linnerud") == KR_OK;
    ok &= KR_FinishImport(&import, pProject) == KR_OK;
    KR_ClearFloatMatrix(&values);
    KR_ClearStringMatrix(&variableNames);
    KR_ClearStringMatrix(&observationNames);
    KR_ClearIntVector(&y);
    return ok;
}

/* The PLS model of the default workset with two components (the limits
 * of the references watch both); its handle. The workset handle goes to
 * the caller, who releases it. */
static KR_Model FitPLS(KR_Project project, int* piModel, KR_Workset* pWorkset)
{
    KR_IntVector datasets = NULL, numbers = NULL;
    KR_Workset workset = NULL;
    KR_Model model = NULL;
    int dataset = 0;
    CHECK(KR_GetDatasetNumberFromIndex(project, 1, &dataset) == KR_OK);
    CHECK(KR_InitIntVector(&datasets, 1) == KR_OK && KR_SetDataInIntVector(datasets, 1, dataset) == KR_OK);
    CHECK(KR_GetNewWorkset(project, datasets, &workset) == KR_OK);
    CHECK(KR_CreateDefaultWorkset(workset) == KR_OK);
    CHECK(KR_CreateModel(workset, 0, KR_PLS, &numbers) == KR_OK);
    CHECK(KR_GetDataFromIntVector(numbers, 1, piModel) == KR_OK);
    CHECK(KR_GetModel(project, *piModel, &model) == KR_OK);
    CHECK(KR_CalculateNextComponent(model) == KR_OK);
    CHECK(KR_CalculateNextComponent(model) == KR_OK);
    *pWorkset = workset;
    KR_ClearIntVector(&datasets);
    KR_ClearIntVector(&numbers);
    return model;
}

/* The host view expected: the reference, every watched variable named as
 * it was set, the predicted Y with the term its name became (@Pulse@ in
 * the reference): the one term of the text read, "M" and a number. */
static void Expected(const char* szRead, char* szExpected)
{
    static char reference[TEXT];
    const char* pTerm = strstr(szRead, "\"term\":\"");
    const char* pMark = NULL;
    size_t n = 0;
    szExpected[0] = 0;
    CHECK(Reference("host", reference, sizeof reference));
    pMark = strstr(reference, "@Pulse@");
    CHECK(pTerm != NULL && pMark != NULL);
    if (!pTerm || !pMark)
        return;
    pTerm += strlen("\"term\":\"");
    CHECK(strstr(pTerm, "\"term\"") == NULL);
    n = strcspn(pTerm, "\"");
    CHECK(n >= 2 && pTerm[0] == 'M' && strspn(pTerm + 1, "0123456789") == n - 1);
    snprintf(szExpected, TEXT, "%.*s%.*s%s", (int)(pMark - reference), reference, (int)n, pTerm,
             pMark + strlen("@Pulse@"));
}

int main(void)
{
    const char* szPath = "alarms.dkp";
    static char set[TEXT], read[TEXT], expected[TEXT], kept[TEXT];
    char small[10], last[512], name[64];
    KR_Project project = NULL;
    KR_Model model = NULL;
    KR_Workset workset = NULL;
    int iModel = 0, nX = 0;

    CHECK(Reference("set", set, sizeof set));
    CHECK(Import(szPath, &project));
    model = FitPLS(project, &iModel, &workset);

    CHECK(KR_GetModelAlarmLimits(model, read, (int)sizeof read) == KR_OK && strcmp(read, "[]") == 0);
    CHECK(KR_SetModelAlarmLimits(model, set) == KR_OK);
    CHECK(KR_GetModelAlarmLimits(model, read, (int)sizeof read) == KR_OK);
    Expected(read, expected);
    CHECK(strcmp(read, expected) == 0);
    if (strcmp(read, expected) != 0)
        fprintf(stderr, "read     %s\nexpected %s\n", read, expected);

    /* A small buffer gets the first length - 1 bytes. */
    memset(small, 'x', sizeof small);
    CHECK(KR_GetModelAlarmLimits(model, small, (int)sizeof small) == KR_OK);
    CHECK(strlen(small) == sizeof small - 1 && strncmp(small, read, sizeof small - 1) == 0);
    CHECK(KR_GetModelAlarmLimits(model, small, 1) == KR_OK && small[0] == 0);

    /* Codes 9 and 1 with their messages; the limits stay. */
    CHECK(KR_SetModelAlarmLimits(NULL, set) == KR_E_INVALID_MODEL_HANDLE);
    CHECK(KR_GetModelAlarmLimits(NULL, read, (int)sizeof read) == KR_E_INVALID_MODEL_HANDLE);
    CHECK(KR_SetModelAlarmLimits(model, "[{\"type\":\"var\",\"name\":\"Pulses\"}]") == KR_E_UNKNOWN_EXCEPTION);
    KR_GetLastError(last, (int)sizeof last);
    CHECK(strstr(last, "Variable name Pulses not found") == last);
    CHECK(KR_SetModelAlarmLimits(model, "[{\"type\":\"t\",\"comp\":1,\"limits\":{\"lo\":2,\"hi\":1}}]") ==
          KR_E_UNKNOWN_EXCEPTION);
    KR_GetLastError(last, (int)sizeof last);
    CHECK(strstr(last, "lo = 2 limit must be less than hi = 1.") == last);
    CHECK(KR_GetModelAlarmLimits(model, kept, (int)sizeof kept) == KR_OK && strcmp(kept, expected) == 0);
    /* A value that is not an array stores an empty list in their place. */
    CHECK(KR_SetModelAlarmLimits(model, "{}") == KR_OK);
    CHECK(KR_GetModelAlarmLimits(model, kept, (int)sizeof kept) == KR_OK && strcmp(kept, "[]") == 0);
    CHECK(KR_SetModelAlarmLimits(model, set) == KR_OK);
    /* What a limit watches is not held against the two-component model: a
     * component beyond its own and a range past its components are stored
     * as given and read back; the full limits are then set again. */
    CHECK(KR_SetModelAlarmLimits(model, "[{\"type\":\"t\",\"comp\":7,\"limits\":{\"hi\":1}},"
                                        "{\"type\":\"T2Range\",\"comp\":{\"from\":1,\"to\":3},"
                                        "\"limits\":{\"hi\":1}}]") == KR_OK);
    CHECK(KR_GetModelAlarmLimits(model, read, (int)sizeof read) == KR_OK &&
          strcmp(read, "[{\"comp\":7,\"limits\":{\"hi\":1},\"type\":\"t\"},"
                       "{\"comp\":{\"from\":1,\"to\":3},\"limits\":{\"hi\":1},\"type\":\"T2Range\"}]") == 0);
    CHECK(KR_SetModelAlarmLimits(model, set) == KR_OK);
    CHECK(KR_GetModelAlarmLimits(model, kept, (int)sizeof kept) == KR_OK && strcmp(kept, expected) == 0);

    /* The workset edited on the same data (Situps, which no limit names,
     * left out) and stored again under the model's number: the limits stay. */
    CHECK(KR_GetVariableWorksetName(workset, 0, 2, 1, name, (int)sizeof name) == KR_OK && strcmp(name, "Situps") == 0);
    CHECK(KR_RemoveVariable(workset, 0, 2) == KR_OK);
    CHECK(KR_UpdateModel(workset) == KR_OK);
    CHECK(KR_ReleaseWorkset(workset) == KR_OK);
    CHECK(KR_GetModel(project, iModel, &model) == KR_OK);
    CHECK(KR_GetColumnXSize(model, &nX) == KR_OK && nX == 2);
    CHECK(KR_GetModelAlarmLimits(model, kept, (int)sizeof kept) == KR_OK && strcmp(kept, expected) == 0);
    CHECK(KR_AutofitModel(model) == KR_OK);
    CHECK(KR_GetModelAlarmLimits(model, kept, (int)sizeof kept) == KR_OK && strcmp(kept, expected) == 0);

    /* Save, reopen and read again. */
    CHECK(KR_Save(project) == KR_OK);
    CHECK(KR_CloseProject(&project) == KR_OK);
    CHECK(KR_OpenProject(szPath, NULL, &project) == KR_OK);
    CHECK(KR_GetModel(project, iModel, &model) == KR_OK);
    CHECK(KR_GetModelAlarmLimits(model, read, (int)sizeof read) == KR_OK && strcmp(read, expected) == 0);
    /* "[]" clears them. */
    CHECK(KR_SetModelAlarmLimits(model, "[]") == KR_OK);
    CHECK(KR_GetModelAlarmLimits(model, read, (int)sizeof read) == KR_OK && strcmp(read, "[]") == 0);
    CHECK(KR_CloseProject(&project) == KR_OK);
    remove(szPath);
    return Failures();
}
