/* A C11 host that checks what the project file functions leave on the disk:
 * a failed import leaves no file, a read-only file is never replaced by a
 * save under a new name, the files that killed saves left are removed by the
 * next open or save, a project in a folder that cannot be written opens
 * read-only, a file that cannot be written opens read-only more than once in
 * one process, and exchange tables that cannot be formed or held are refused
 * with the reason, before anything reaches the caller's slot. Exits with the
 * number of failed checks. */
#define _XOPEN_SOURCE 700

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <KRCommon.h>
#include <KRDataSet.h>
#include <KRErrorCodes.h>
#include <KRFloatMatrix.h>
#include <KRMImport.h>
#include <KRMProject.h>
#include <KRProjectFunctions.h>
#include <KRStringMatrix.h>
#include <KRStringVector.h>
#include <KRVectorData.h>
#include <KRVectors.h>

#include "HostChecks.h"

static char s_folder[64] = "/tmp/kr_files_host_XXXXXX";

static void PathOf(char* szPath, size_t n, const char* szName)
{
    snprintf(szPath, n, "%s/%s", s_folder, szName);
}

static int Exists(const char* szPath)
{
    struct stat st;
    return stat(szPath, &st) == 0;
}

static void WriteText(const char* szPath, const char* szText)
{
    FILE* f = fopen(szPath, "wb");
    CHECK(f != NULL);
    if (f) {
        fputs(szText, f);
        fclose(f);
    }
}

static int HasText(const char* szPath, const char* szText)
{
    char buffer[64] = {0};
    FILE* f = fopen(szPath, "rb");
    size_t n = 0;
    if (!f)
        return 0;
    n = fread(buffer, 1, sizeof buffer - 1, f);
    fclose(f);
    return n == strlen(szText) && memcmp(buffer, szText, n) == 0;
}

static const float s_table[] = {1.0f, 2.0f, 3.0f, 5.0f, 4.0f, 1.0f, 2.0f, 8.0f};

/* Imports a table of 4 observations and two variables (named alike when
 * bDuplicate) into a new project at the path; the finish's code. */
static KR_ErrorCode ImportTable(const char* szPath, int bDuplicate, KR_Project* pProject)
{
    const float* values = s_table;
    KR_Import import = NULL;
    KR_FloatMatrix m = NULL;
    KR_StringMatrix names = NULL;
    KR_ErrorCode e;
    CHECK(KR_InitImport(szPath, NULL, &import) == KR_OK);
    CHECK(KR_InitFloatMatrix(&m, 4, 2) == KR_OK && KR_SetFloatMatrix(m, values) == KR_OK);
    CHECK(KR_InitStringMatrix(&names, 1, 2) == KR_OK && KR_SetStringInMatrix(names, 1, 1, "a") == KR_OK &&
          KR_SetStringInMatrix(names, 1, 2, bDuplicate ? "a" : "b") == KR_OK);
    /* Duplicate names are refused when they are added or when the dataset
     * is made: either way the finish fails. */
    KR_AddQuantitativeVariables(import, &m, &names, 1);
    e = KR_FinishImport(&import, pProject);
    CHECK(import == NULL);
    KR_ClearFloatMatrix(&m);
    KR_ClearStringMatrix(&names);
    return e;
}

static void FailedImportLeavesNoFile(void)
{
    char path[128];
    KR_Import import = NULL;
    KR_Project project = NULL;
    PathOf(path, sizeof path, "import.dkp");

    /* Nothing to import. */
    CHECK(KR_InitImport(path, NULL, &import) == KR_OK && Exists(path));
    CHECK(KR_FinishImport(&import, &project) != KR_OK && import == NULL && project == NULL);
    CHECK(!Exists(path));
    /* Duplicate variable names; the same path again works. */
    CHECK(ImportTable(path, 1, &project) != KR_OK && project == NULL);
    CHECK(!Exists(path));
    CHECK(ImportTable(path, 0, &project) == KR_OK && project != NULL);
    CHECK(Exists(path));
    CHECK(KR_CloseProject(&project) == KR_OK);
    remove(path);
}

static void SaveAsKeepsAReadOnlyFile(void)
{
    char path[128], target[128], other[128];
    KR_Project project = NULL;
    struct stat st;
    PathOf(path, sizeof path, "source.dkp");
    PathOf(target, sizeof target, "readonly.dkp");
    PathOf(other, sizeof other, "other.dkp");
    CHECK(ImportTable(path, 0, &project) == KR_OK);
    WriteText(target, "keep");
    CHECK(chmod(target, 0444) == 0);

    /* Root could write it; the mode bits decide. */
    CHECK(KR_SaveAs(project, target) == KR_E_UNKNOWN_EXCEPTION);
    CHECK(HasText(target, "keep"));
    CHECK(stat(target, &st) == 0 && (st.st_mode & 0777) == 0444);
    /* The project goes on working on its own file. */
    CHECK(KR_Save(project) == KR_OK);
    CHECK(KR_SaveAs(project, other) == KR_OK && Exists(other));
    CHECK(KR_CloseProject(&project) == KR_OK);
    remove(path);
    remove(target);
    remove(other);
}

/* A process id that no longer runs: a child that has ended and been reaped. */
static long DeadProcess(void)
{
    int status = 0;
    const pid_t pid = fork();
    if (pid == 0)
        _exit(0);
    CHECK(pid > 0 && waitpid(pid, &status, 0) == pid);
    return (long)pid;
}

static void SavingFile(char* szPath, size_t n, const char* szProject, long pid, const char* szTail)
{
    snprintf(szPath, n, "%s.saving-%ld-%s", szProject, pid, szTail);
    WriteText(szPath, "partial");
}

static void KilledSavesLeaveNothingForLong(void)
{
    char path[128], copy[128], stale[192], own[192], init[192], odd[192], foreign[192], copyStale[192];
    const char* tail = "0123456789abcdef";
    KR_Project project = NULL;
    const long dead = DeadProcess();
    PathOf(path, sizeof path, "plant.dkp");
    PathOf(copy, sizeof copy, "copy.dkp");
    CHECK(ImportTable(path, 0, &project) == KR_OK);
    CHECK(KR_CloseProject(&project) == KR_OK);

    SavingFile(stale, sizeof stale, path, dead, tail);
    SavingFile(own, sizeof own, path, (long)getpid(), tail);
    SavingFile(init, sizeof init, path, 1L, tail);
    SavingFile(odd, sizeof odd, path, dead, "not-hex-digits!!");
    SavingFile(foreign, sizeof foreign, copy, dead, tail);
    /* The open removes only the file of the ended process of this project. */
    CHECK(KR_OpenProject(path, NULL, &project) == KR_OK);
    CHECK(!Exists(stale));
    CHECK(Exists(own) && Exists(init) && Exists(odd) && Exists(foreign));
    /* So do a save and a save under a new name (of the new file). */
    SavingFile(stale, sizeof stale, path, dead, tail);
    CHECK(KR_Save(project) == KR_OK && !Exists(stale));
    SavingFile(copyStale, sizeof copyStale, copy, dead, "fedcba9876543210");
    CHECK(KR_SaveAs(project, copy) == KR_OK && !Exists(copyStale) && !Exists(foreign));
    CHECK(Exists(own) && Exists(init) && Exists(odd));
    CHECK(KR_CloseProject(&project) == KR_OK);
    remove(own);
    remove(init);
    remove(odd);
    remove(path);
    remove(copy);
}

/* Opens the project in a folder that cannot be written; the number of
 * failed checks. */
static int OpenInReadOnlyFolder(const char* szPath)
{
    const int before = s_failures;
    KR_Project project = NULL;
    int readOnly = -1;
    struct stat st0, st1;
    CHECK(stat(szPath, &st0) == 0);
    CHECK(KR_OpenProject(szPath, NULL, &project) == KR_OK);
    CHECK(KR_IsReadOnly(project, &readOnly) == KR_OK && readOnly == 1);
    CHECK(KR_Save(project) != KR_OK);
    CHECK(KR_CloseProject(&project) == KR_OK);
    CHECK(stat(szPath, &st1) == 0 && st1.st_size == st0.st_size && st1.st_mtime == st0.st_mtime);
    return s_failures - before;
}

/* Runs the checks on the project in the folder as the user that owns both:
 * root writes any file and folder, so under root they run in a child as an
 * unprivileged user that owns the folder and the file. */
static void RunAsOwner(const char* szFolder, const char* szPath, int (*checks)(const char*))
{
    int status = -1;
    pid_t pid;
    if (geteuid() != 0) {
        checks(szPath);
        return;
    }
    CHECK(chmod(s_folder, 0755) == 0 && chown(szFolder, 65534, 65534) == 0 && chown(szPath, 65534, 65534) == 0);
    fflush(stderr);
    pid = fork();
    if (pid == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(100);
        _exit(checks(szPath));
    }
    CHECK(pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

/* A new project in its own folder, the file and the folder then given the
 * modes, and the checks run on it by their owner. */
static void CheckWithModes(const char* szName, mode_t fileMode, mode_t folderMode, int (*checks)(const char*))
{
    char folder[128], path[160];
    KR_Project project = NULL;
    PathOf(folder, sizeof folder, szName);
    snprintf(path, sizeof path, "%s/p.dkp", folder);
    CHECK(mkdir(folder, 0755) == 0);
    CHECK(ImportTable(path, 0, &project) == KR_OK && KR_CloseProject(&project) == KR_OK);
    CHECK(chmod(path, fileMode) == 0 && chmod(folder, folderMode) == 0);
    RunAsOwner(folder, path, checks);
    CHECK(chmod(folder, 0755) == 0);
    remove(path);
    rmdir(folder);
}

/* 1 when the project's dataset holds the imported table, value for value. */
static int HoldsTheTable(KR_Project project)
{
    float read[8] = {0};
    int n = 0, same = 1;
    size_t i;
    KR_Dataset dataset = NULL;
    KR_IntVector columns = NULL;
    KR_VectorData table = NULL;
    KR_FloatMatrix data = NULL;
    if (KR_GetDatasetNumberFromIndex(project, 1, &n) != KR_OK || KR_GetDataset(project, n, &dataset) != KR_OK ||
        KR_InitIntVector(&columns, 2) != KR_OK)
        return 0;
    if (KR_SetDataInIntVector(columns, 1, 1) != KR_OK || KR_SetDataInIntVector(columns, 2, 2) != KR_OK ||
        KR_GetDataSetVariables(dataset, &columns, &table) != KR_OK || KR_GetDataMatrix(table, &data) != KR_OK ||
        KR_GetFloatMatrix(data, read) != KR_OK)
        same = 0;
    for (i = 0; same && i < sizeof read / sizeof read[0]; ++i)
        same = read[i] == s_table[i];
    KR_ClearFloatMatrix(&data);
    KR_ClearVectorData(&table);
    KR_ClearIntVector(&columns);
    return same;
}

/* Two opens of a file that cannot be written; the number of failed checks. */
static int OpenReadOnlyFileTwice(const char* szPath)
{
    const int before = s_failures;
    KR_Project first = NULL, second = NULL, third = NULL;
    int readOnly = -1;
    CHECK(KR_OpenProject(szPath, NULL, &first) == KR_OK);
    CHECK(KR_OpenProject(szPath, NULL, &second) == KR_OK);
    CHECK(first != NULL && second != NULL && first != second);
    CHECK(KR_IsReadOnly(first, &readOnly) == KR_OK && readOnly == 1);
    readOnly = -1;
    CHECK(KR_IsReadOnly(second, &readOnly) == KR_OK && readOnly == 1);
    CHECK(HoldsTheTable(first) && HoldsTheTable(second));
    CHECK(KR_Save(second) == KR_E_SAVE_PROJECT);
    /* Closing one open leaves the file to the other. */
    CHECK(KR_CloseProject(&first) == KR_OK && first == NULL);
    CHECK(HoldsTheTable(second));
    /* An open that could write the file is refused while a reader has it,
     * and it leaves the reader working. */
    CHECK(chmod(szPath, 0644) == 0);
    CHECK(KR_OpenProject(szPath, NULL, &third) == KR_E_OPEN_PROJECT && third == NULL);
    CHECK(HoldsTheTable(second));
    CHECK(KR_CloseProject(&second) == KR_OK);
    /* Nothing holds the file now: it opens for writing. */
    CHECK(KR_OpenProject(szPath, NULL, &third) == KR_OK);
    readOnly = -1;
    CHECK(KR_IsReadOnly(third, &readOnly) == KR_OK && readOnly == 0);
    CHECK(HoldsTheTable(third));
    CHECK(KR_CloseProject(&third) == KR_OK);
    return s_failures - before;
}

/* The address-space limit cannot be tried under a sanitizer: it maps its
 * shadow memory and fails an allocation itself. */
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KR_LIMIT_WORKS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KR_LIMIT_WORKS 0
#endif
#endif
#ifndef KR_LIMIT_WORKS
#define KR_LIMIT_WORKS 1
#endif

/* The last-error text begins with szStart and ends with szEnd. */
static int LastErrorIs(const char* szStart, const char* szEnd)
{
    char sz[512];
    return KR_GetLastError(sz, (int)sizeof sz) == KR_OK && strncmp(sz, szStart, strlen(szStart)) == 0 &&
           LastErrorEndsWith(szEnd);
}

/* Tables memory cannot hold, in this process once its address space may
 * grow by no more than 128 MiB: each Init fails with 1 and the reason, and
 * the slot stays null. Returns the number of failed checks. */
static int AllocationsThatFail(void)
{
    const int before = s_failures;
    KR_StringMatrix s = NULL;
    KR_StringVector v = NULL;
    KR_IntVector iv = NULL;
    KR_FloatVector fv = NULL;
    KR_FloatMatrix m = NULL;
    struct rlimit limit;
    long pages = 0;
    FILE* f = fopen("/proc/self/statm", "r");
    CHECK(f != NULL && fscanf(f, "%ld", &pages) == 1 && pages > 0);
    if (f)
        fclose(f);
    CHECK(getrlimit(RLIMIT_AS, &limit) == 0);
    limit.rlim_cur = (rlim_t)pages * (rlim_t)sysconf(_SC_PAGESIZE) + ((rlim_t)128 << 20);
    CHECK(setrlimit(RLIMIT_AS, &limit) == 0);
    if (s_failures != before)
        return s_failures - before;
    CHECK(KR_InitFloatVector(&fv, INT_MAX) == KR_E_UNKNOWN_EXCEPTION && fv == NULL);
    CHECK(LastErrorIs("A float vector of 2147483647 elements (8589934588 bytes) could not be allocated: ",
                      ":In KR_InitFloatVector()"));
    CHECK(KR_InitIntVector(&iv, INT_MAX) == KR_E_UNKNOWN_EXCEPTION && iv == NULL);
    CHECK(LastErrorIs("An integer vector of 2147483647 elements (8589934588 bytes) could not be allocated: ",
                      ":In KR_InitIntVector()"));
    CHECK(KR_InitStringVector(&v, INT_MAX) == KR_E_UNKNOWN_EXCEPTION && v == NULL);
    CHECK(LastErrorIs("A string vector of 2147483647 elements (", ":In KR_InitStringVector()"));
    CHECK(KR_InitStringMatrix(&s, 46341, 46341) == KR_E_UNKNOWN_EXCEPTION && s == NULL);
    CHECK(LastErrorIs("A string matrix of 46341 x 46341 elements (", ":In KR_InitStringMatrix()"));
    /* 2^14 x (2^14 + 1) floats: past the 2^28 values a matrix was once
     * bounded by, a size machines hold; here memory cannot. */
    CHECK(KR_InitFloatMatrix(&m, 16384, 16385) == KR_E_UNKNOWN_EXCEPTION && m == NULL);
    CHECK(LastErrorIs("A float matrix of 16384 x 16385 elements (", ":In KR_InitFloatMatrix()"));
    return s_failures - before;
}

static void OversizedTablesAreRefused(void)
{
    KR_FloatMatrix m = NULL, kept = NULL;
    KR_StringMatrix s = NULL;
    int rows = 0;
    /* No fixed bound: only a table that cannot be formed or held is refused,
     * with 1 and the reason. 46341 x 46341 and 65536 x 65537 are more values
     * than a float matrix counts (its missing-value counts are ints); the
     * bytes of 2147483647 x 2147483647 are beyond any object. */
    CHECK(KR_InitFloatMatrix(&m, 46341, 46341) == KR_E_UNKNOWN_EXCEPTION && m == NULL);
    CHECK(LastErrorIs("A matrix of 46341 x 46341 values is larger than the largest matrix (2147483647 values).",
                      ":In KR_InitFloatMatrix()"));
    CHECK(KR_InitFloatMatrix(&m, 65536, 65537) == KR_E_UNKNOWN_EXCEPTION && m == NULL);
    CHECK(KR_InitFloatMatrix(&m, INT_MAX, INT_MAX) == KR_E_UNKNOWN_EXCEPTION && m == NULL);
    CHECK(LastErrorIs("A float matrix of 2147483647 x 2147483647 elements cannot be formed: it needs more than "
                      "9223372036854775807 bytes.",
                      ":In KR_InitFloatMatrix()"));
    CHECK(KR_InitFloatMatrix(&m, 2, 3) == KR_OK && m != NULL);
    kept = m;
    CHECK(KR_InitFloatMatrix(&m, 65536, 65537) == KR_E_UNKNOWN_EXCEPTION && m == kept);
    CHECK(KR_GetNumRowsInFloatMatrix(m, &rows) == KR_OK && rows == 2);
    CHECK(KR_ClearFloatMatrix(&m) == KR_OK);
    CHECK(KR_InitStringMatrix(&s, INT_MAX, INT_MAX) == KR_E_UNKNOWN_EXCEPTION && s == NULL);
    CHECK(LastErrorIs("A string matrix of 2147483647 x 2147483647 elements cannot be formed: ",
                      ":In KR_InitStringMatrix()"));
    if (KR_LIMIT_WORKS) {
        int status = -1;
        pid_t pid;
        fflush(stderr);
        pid = fork();
        if (pid == 0)
            _exit(AllocationsThatFail());
        CHECK(pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
}

int main(void)
{
    if (!mkdtemp(s_folder)) {
        perror("mkdtemp");
        return 1;
    }
    CHECK(KR_SetLoggingStatus(KR_FALSE) == KR_OK);
    FailedImportLeavesNoFile();
    SaveAsKeepsAReadOnlyFile();
    KilledSavesLeaveNothingForLong();
    /* The owner may write the file but not the folder. */
    CheckWithModes("locked", 0666, 0555, OpenInReadOnlyFolder);
    /* The owner may write the folder but not the file. */
    CheckWithModes("shared", 0444, 0755, OpenReadOnlyFileTwice);
    OversizedTablesAreRefused();
    rmdir(s_folder);
    return Failures();
}
