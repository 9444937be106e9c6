/* A C11 host whose environment names a locale the machine does not have
 * (LANG=xx_NOT.a-locale, no LC_* variable): the library's one-time
 * initialisation cannot make the user's locale, so the calls that start it
 * fail with KR_E_UNKNOWN_EXCEPTION and the reason in the last error, each
 * time, and the process goes on. Once the host names a locale the machine
 * has, the next such call initialises the library and goes on to its own
 * work. The checks run in a new process of this program started with that
 * environment, in a folder of its own (the library writes its log there
 * once it is initialised). Exits with the number of failed checks. */
#define _XOPEN_SOURCE 700

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <KRCommon.h>
#include <KRErrorCodes.h>
#include <KRProjectFunctions.h>

#include "HostChecks.h"

#define BAD_LANG "xx_NOT.a-locale"

/* The reason of the last error: the text before ":In " and the function's
 * name, which must be szFunction. Empty when the text does not end so. */
static void LastReason(const char* szFunction, char* szReason, size_t size)
{
    char szLast[512] = "", szEnd[128];
    size_t n, m;
    szReason[0] = '\0';
    snprintf(szEnd, sizeof szEnd, ":In %s()", szFunction);
    if (KR_GetLastError(szLast, (int)sizeof szLast) != KR_OK)
        return;
    n = strlen(szLast);
    m = strlen(szEnd);
    if (n <= m || strcmp(szLast + n - m, szEnd) != 0 || n - m >= size)
        return;
    memcpy(szReason, szLast, n - m);
    szReason[n - m] = '\0';
}

static void Checks(void)
{
    KR_Project project = NULL;
    char szFirst[512], szSecond[512];
    int iEncrypted = 7;

    CHECK(getenv("LC_ALL") == NULL && strcmp(getenv("LANG"), BAD_LANG) == 0);

    /* The first open starts the initialisation, which fails: no project,
     * and a reason that names the locale failure. */
    CHECK(KR_OpenProject("no-such-project.dkp", NULL, &project) == KR_E_UNKNOWN_EXCEPTION);
    CHECK(project == NULL);
    LastReason("KR_OpenProject", szFirst, sizeof szFirst);
    CHECK(szFirst[0] != '\0' && strstr(szFirst, "locale") != NULL && strstr(szFirst, "Unknown Exception") == NULL);

    /* Nothing was kept of the failed initialisation: the next call that
     * needs it tries again and fails for the same reason; the environment
     * is as the host set it. */
    CHECK(KR_IsProjectEncrypted("no-such-project.dkp", &iEncrypted) == KR_E_UNKNOWN_EXCEPTION);
    LastReason("KR_IsProjectEncrypted", szSecond, sizeof szSecond);
    CHECK(strcmp(szSecond, szFirst) == 0);
    CHECK(getenv("LC_ALL") == NULL && strcmp(getenv("LANG"), BAD_LANG) == 0);

    /* The host names a locale the machine has: the library initialises,
     * and the open fails for its own reason. */
    CHECK(setenv("LANG", "C", 1) == 0);
    CHECK(KR_OpenProject("no-such-project.dkp", NULL, &project) == KR_E_FILE_NOT_FOUND);
    CHECK(project == NULL);
    CHECK(KR_IsProjectEncrypted("no-such-project.dkp", &iEncrypted) != KR_E_UNKNOWN_EXCEPTION);
}

int main(int argc, char** argv)
{
    static const char* const kCleared[] = {"LC_ALL",      "LC_CTYPE",    "LC_NUMERIC", "LC_TIME", "LC_COLLATE",
                                           "LC_MONETARY", "LC_MESSAGES", "LANGUAGE",   "LOCPATH"};
    char szFolder[64] = "/tmp/kr_bad_lang_host_XXXXXX";
    int status = 0;
    size_t i;
    pid_t pid;
    if (argc == 2 && strcmp(argv[1], "child") == 0) {
        Checks();
        return Failures() > 100 ? 100 : Failures();
    }
    if (!mkdtemp(szFolder)) {
        perror("mkdtemp");
        return 1;
    }
    fflush(NULL);
    pid = fork();
    if (pid == 0) {
        for (i = 0; i < sizeof kCleared / sizeof kCleared[0]; ++i)
            unsetenv(kCleared[i]);
        if (setenv("LANG", BAD_LANG, 1) != 0 || chdir(szFolder) != 0)
            _exit(125);
        execl("/proc/self/exe", "bad-lang-host", "child", (char*)NULL);
        _exit(126);
    }
    if (pid < 0 || waitpid(pid, &status, 0) != pid) {
        fprintf(stderr, "the child could not be run\n");
        status = 1;
    } else if (!WIFEXITED(status)) {
        fprintf(stderr, "the child ended by signal %d\n", WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        status = 1;
    } else {
        status = WEXITSTATUS(status);
    }
    {
        char szLog[128];
        snprintf(szLog, sizeof szLog, "%s/KALTRA-R.log", szFolder);
        remove(szLog);
    }
    if (rmdir(szFolder) != 0)
        fprintf(stderr, "%s is not empty\n", szFolder);
    return status;
}
