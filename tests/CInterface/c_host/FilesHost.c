/* A C11 host that checks what the project file functions leave on the disk:
 * a failed import leaves no file, a read-only file is never replaced by a
 * save under a new name, the files that killed saves left are removed by the
 * next open or save, a project in a folder that cannot be written opens
 * read-only, and exchange tables that cannot be formed or held are refused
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
#include <KRErrorCodes.h>
#include <KRFloatMatrix.h>
#include <KRMImport.h>
#include <KRMProject.h>
#include <KRProjectFunctions.h>
#include <KRStringMatrix.h>
#include <KRStringVector.h>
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

/* Imports a table of 4 observations and two variables (named alike when
 * bDuplicate) into a new project at the path; the finish's code. */
static KR_ErrorCode ImportTable(const char* szPath, int bDuplicate, KR_Project* pProject)
{
    const float values[] = {1.0f, 2.0f, 3.0f, 5.0f, 4.0f, 1.0f, 2.0f, 8.0f};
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

static void ReadOnlyFolderOpensReadOnly(void)
{
    char folder[128], path[160];
    KR_Project project = NULL;
    PathOf(folder, sizeof folder, "locked");
    snprintf(path, sizeof path, "%s/p.dkp", folder);
    CHECK(mkdir(folder, 0755) == 0);
    CHECK(ImportTable(path, 0, &project) == KR_OK && KR_CloseProject(&project) == KR_OK);
    CHECK(chmod(path, 0666) == 0 && chmod(folder, 0555) == 0);
    if (geteuid() != 0) {
        OpenInReadOnlyFolder(path);
    } else {
        /* Root writes any folder: the open runs as an unprivileged user
         * that owns the file (writable) but cannot write the folder. */
        int status = -1;
        pid_t pid;
        CHECK(chmod(s_folder, 0755) == 0 && chown(folder, 65534, 65534) == 0 && chown(path, 65534, 65534) == 0);
        fflush(stderr);
        pid = fork();
        if (pid == 0) {
            if (setgid(65534) != 0 || setuid(65534) != 0)
                _exit(100);
            _exit(OpenInReadOnlyFolder(path));
        }
        CHECK(pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    CHECK(chmod(folder, 0755) == 0);
    remove(path);
    rmdir(folder);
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
    ReadOnlyFolderOpensReadOnly();
    OversizedTablesAreRefused();
    rmdir(s_folder);
    return Failures();
}
