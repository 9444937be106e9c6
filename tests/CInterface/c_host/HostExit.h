/* What the hosts that call the library while their process exits share:
 * each case runs in a process of its own (the program runs itself again
 * with the case's name and a project path), which builds a project of
 * EXIT_COLUMNS variables in place and adds a generated one more, V1 + V2,
 * that only the close at exit stores in the file; the parent then opens the
 * file and finds the session in it. (Sixteen columns: a model's fit takes
 * the kernels that keep storage for each thread.) Include once, after
 * HostChecks.h. */
#ifndef KALTRA_R_TESTS_HOST_EXIT_H
#define KALTRA_R_TESTS_HOST_EXIT_H

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <KRDataSet.h>
#include <KRErrorCodes.h>
#include <KRFileReader.h>
#include <KRMDataset.h>
#include <KRMModel.h>
#include <KRMWorkset.h>
#include <KRModel.h>
#include <KRProjectFunctions.h>
#include <KRStringVector.h>
#include <KRVariable.h>
#include <KRVectorData.h>
#include <KRVectors.h>

#include "HostImport.h"
#include "HostTables.h"

#define EXIT_ROWS 12
#define EXIT_COLUMNS 16

static float ExitValue(const void* pContext, int r, int c)
{
    (void)pContext;
    return (float)((r * 7 + c * 13 + r * c * 5) % 23) + 0.5f * (float)c;
}

static void ExitVariableName(const void* pContext, int c, char* sz, size_t size)
{
    (void)pContext;
    snprintf(sz, size, "x%d", c);
}

static void ExitObservationName(const void* pContext, int r, char* sz, size_t size)
{
    (void)pContext;
    snprintf(sz, size, "o%d", r);
}

/* The first dataset of the project; NULL when there is none. */
static inline KR_Dataset ExitDataset(KR_Project project)
{
    KR_Dataset dataset = NULL;
    int iNumber = 0;
    if (KR_GetDatasetNumberFromIndex(project, 1, &iNumber) != KR_OK ||
        KR_GetDataset(project, iNumber, &dataset) != KR_OK)
        return NULL;
    return dataset;
}

/* A new project at the path, of two variables, with the generated third
 * added in place (not saved: the project's own records hold it). 1 when
 * every call answered KR_OK. */
static inline int ExitSession(const char* szPath, KR_Project* pProject)
{
    const HostTable table = {EXIT_ROWS, EXIT_COLUMNS, ExitValue, ExitVariableName, ExitObservationName, NULL, NULL,
                             0,         NULL};
    int iDirty = 0;
    if (!HostImport(szPath, &table, pProject))
        return 0;
    return KR_AddGeneratedVariables(ExitDataset(*pProject), NULL, "V1 + V2") == KR_OK &&
           KR_IsProjectDirty(*pProject, &iDirty) == KR_OK && iDirty == 1;
}

/* A new model of the default workset of the first dataset with one
 * component: 1 when it has it. */
static inline int ExitFitModel(KR_Project project)
{
    KR_IntVector datasets = HostRange(1, 1), numbers = NULL;
    KR_Workset workset = NULL;
    KR_Model model = NULL;
    int ok, iModel = 0, nComponents = 0;
    ok = datasets && KR_GetNewWorkset(project, datasets, &workset) == KR_OK &&
         KR_CreateDefaultWorkset(workset) == KR_OK &&
         KR_CreateModel(workset, 0, KR_ModelType_None, &numbers) == KR_OK &&
         KR_GetDataFromIntVector(numbers, 1, &iModel) == KR_OK && KR_GetModel(project, iModel, &model) == KR_OK &&
         KR_CalculateNextComponent(model) == KR_OK && KR_GetNumberOfComponents(model, &nComponents) == KR_OK;
    if (workset)
        ok &= KR_ReleaseWorkset(workset) == KR_OK;
    if (numbers)
        KR_ClearIntVector(&numbers);
    if (datasets)
        KR_ClearIntVector(&datasets);
    return ok && nComponents > 0;
}

/* The number of variables of the file's first dataset when the one after
 * the imported ones is V1 + V2 on every row; -1 when the file does not
 * open, 0 when that variable holds other values. */
static inline int ExitVariablesInFile(const char* szPath)
{
    KR_Project project = NULL;
    KR_Dataset dataset;
    KR_VariableVector variables = NULL;
    KR_IntVector all = NULL;
    KR_VectorData data = NULL;
    float* pValues = NULL;
    const int k = EXIT_COLUMNS + 1;
    int n = -1, rows = 0, columns = 0, r;
    if (KR_OpenProject(szPath, NULL, &project) != KR_OK)
        return -1;
    dataset = ExitDataset(project);
    if (!dataset || KR_GetDataSetVariableNames(dataset, &variables) != KR_OK ||
        KR_GetNumVariablesInVector(variables, &n) != KR_OK)
        n = -1;
    if (n == k) {
        all = HostRange(1, k);
        if (KR_GetDataSetVariables(dataset, &all, &data) == KR_OK)
            pValues = TableValues(data, &rows, &columns);
        if (!pValues || rows != EXIT_ROWS || columns != k)
            n = 0;
        for (r = 0; n == k && r < EXIT_ROWS; ++r)
            if (pValues[r * k + k - 1] != pValues[r * k] + pValues[r * k + 1])
                n = 0;
        free(pValues);
        KR_ClearVectorData(&data);
        KR_ClearIntVector(&all);
    }
    if (KR_CloseProject(&project) != KR_OK)
        n = -1;
    return n;
}

/* Runs the program again with the arguments szCase and szPath in a new
 * process; its exit code, or 128 + the signal that ended it. */
static inline int ExitRunCase(const char* szCase, const char* szPath)
{
    int status = 0;
    pid_t pid;
    fflush(NULL);
    pid = fork();
    if (pid == 0) {
        execl("/proc/self/exe", "exit-case", szCase, szPath, (char*)NULL);
        _exit(126);
    }
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return 127;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

/* Runs the case; it must end with 0 and leave the file with the session's
 * generated variable. Counts failed checks. */
static inline void ExitCheckCase(const char* szCase, const char* szFolder)
{
    char szPath[512];
    int code, n;
    snprintf(szPath, sizeof szPath, "%s/%s.dkp", szFolder, szCase);
    code = ExitRunCase(szCase, szPath);
    if (code != 0)
        fprintf(stderr, "case %s: the process ended with %d\n", szCase, code);
    CHECK(code == 0);
    n = ExitVariablesInFile(szPath);
    if (n != EXIT_COLUMNS + 1)
        fprintf(stderr, "case %s: the file holds %d variables\n", szCase, n);
    CHECK(n == EXIT_COLUMNS + 1);
    remove(szPath);
}

/* A failed check while the process exits: named on stderr, then the process
 * ends at once with code 3 (exit may not be called again from there). */
static inline void ExitRequire(int bOk, const char* szWhat)
{
    char szLast[512] = "";
    if (bOk)
        return;
    KR_GetLastError(szLast, (int)sizeof szLast);
    fprintf(stderr, "at exit: %s failed (%s)\n", szWhat, szLast);
    fflush(stderr);
    _exit(3);
}

/* 1 when a file reader of a file that is not there is refused with
 * KR_E_LOAD_FILE and the slot stays empty (the reader library's failure
 * is kept by the calling thread). */
static inline int ExitReaderOfNoFile(void)
{
    KR_StringVector files = NULL;
    KR_FileReader reader = NULL;
    int ok = KR_InitStringVector(&files, 1) == KR_OK && KR_SetStringInVector(files, 1, "no-such-data.csv") == KR_OK &&
             KR_OpenFileReader(files, NULL, NULL, &reader) == KR_E_LOAD_FILE && reader == NULL;
    KR_ClearStringVector(&files);
    return ok;
}

/* The calls at exit that fail (closes that fail their argument checks,
 * each with its code and the text that names the argument, a count into a
 * null output, an open of no file, a file reader of no file), then the
 * close of the session. */
static inline void ExitFailingCallsThenClose(KR_Project* pProject)
{
    KR_Project none = NULL;
    int n = 0;
    ExitRequire(KR_CloseProject(NULL) == KR_E_INVALID_PROJECT_HANDLE, "a close of a null slot");
    ExitRequire(LastErrorEndsWith("The argument pProject is null.:In KR_CloseProject()"), "its last error");
    ExitRequire(KR_CloseProject(&none) == KR_E_INVALID_PROJECT_HANDLE, "a close of an empty slot");
    ExitRequire(LastErrorEndsWith("The argument hProject is null.:In KR_CloseProject()"), "its last error");
    ExitRequire(KR_GetNumberOfModels(*pProject, NULL) == KR_E_INVALID_PARAMETER, "a count into a null output");
    ExitRequire(KR_OpenProject("no-such-project.dkp", NULL, &none) == KR_E_FILE_NOT_FOUND && none == NULL,
                "an open of no file");
    ExitRequire(ExitReaderOfNoFile(), "a file reader of no file");
    ExitRequire(KR_GetNumberOfModels(*pProject, &n) == KR_OK && n == 0, "a count of the models");
    ExitRequire(KR_CloseProject(pProject) == KR_OK && *pProject == NULL, "the close of the session");
}

#endif
