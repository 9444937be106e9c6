/* A C11 host that checks where the library writes its log: from the first
 * project open on, the file KALTRA-R.log in the working folder, unless the
 * host turned logging off before. Each case runs in a child process of its
 * own, so that it meets the library's one-time initialisation afresh, in a
 * folder of its own. Exits with the number of failed checks. */
#define _XOPEN_SOURCE 700

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <KRCommon.h>
#include <KRErrorCodes.h>
#include <KRProjectFunctions.h>

#include "HostChecks.h"

static char s_folder[64] = "/tmp/kr_log_host_XXXXXX";

static int Exists(const char* szPath)
{
    struct stat st;
    return stat(szPath, &st) == 0;
}

/* Logging on, as the library starts: no file until the first open, then
 * KALTRA-R.log in the working folder, also when that open fails. */
static void FirstOpenWritesTheLog(void)
{
    KR_Project project = NULL;
    char path[512] = {0};
    int status = 0;
    CHECK(KR_GetLoggingStatus(&status) == KR_OK && status == 1);
    CHECK(!Exists("KALTRA-R.log"));
    CHECK(KR_OpenProject("no-such-project.dkp", NULL, &project) == KR_E_FILE_NOT_FOUND);
    CHECK(Exists("KALTRA-R.log"));
    CHECK(KR_GetLogFile(path, (int)sizeof path) == KR_OK);
    CHECK(strlen(path) > 13 && strcmp(path + strlen(path) - 13, "/KALTRA-R.log") == 0);
    remove("KALTRA-R.log");
}

/* Logging turned off before the first open: no file. */
static void LoggingOffWritesNoLog(void)
{
    KR_Project project = NULL;
    CHECK(KR_SetLoggingStatus(KR_FALSE) == KR_OK);
    CHECK(KR_OpenProject("no-such-project.dkp", NULL, &project) == KR_E_FILE_NOT_FOUND);
    CHECK(!Exists("KALTRA-R.log"));
    remove("KALTRA-R.log");
}

/* Runs the case in a child working in folder/szName; the child's failures. */
static int InChild(const char* szName, void (*run)(void))
{
    char folder[128];
    int status = 0;
    pid_t pid;
    snprintf(folder, sizeof folder, "%s/%s", s_folder, szName);
    if (mkdir(folder, 0700) != 0)
        return 1;
    pid = fork();
    if (pid == 0) {
        if (chdir(folder) != 0)
            _exit(1);
        run();
        _exit(Failures() > 100 ? 100 : Failures());
    }
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        status = 1;
    else
        status = WEXITSTATUS(status);
    if (status)
        fprintf(stderr, "%s: %d checks failed\n", szName, status);
    rmdir(folder);
    return status;
}

int main(void)
{
    int failures = 0;
    if (!mkdtemp(s_folder)) {
        perror("mkdtemp");
        return 1;
    }
    failures += InChild("on", FirstOpenWritesTheLog);
    failures += InChild("off", LoggingOffWritesNoLog);
    rmdir(s_folder);
    return failures;
}
