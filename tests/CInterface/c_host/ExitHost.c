/* A C11 host that closes its project from an atexit handler: the handler
 * registered before the library's first call or after the session's work,
 * run on the main thread or on a thread that calls exit itself, after a
 * thread that opened the project has ended, after calls at exit that fail
 * their argument checks, and after a model fitted at exit, before the file
 * is read again there. Each close keeps the session: the file holds
 * the generated variable that only the close stores. Each case runs in a
 * process of its own (HostExit.h). Exits with the number of failed checks. */
#define _XOPEN_SOURCE 700

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <KRCommon.h>
#include <KRErrorCodes.h>
#include <KRProjectFunctions.h>

#include "HostChecks.h"
#include "HostExit.h"

static KR_Project s_project = NULL;
static const char* s_szPath = NULL;

static void CloseAtExit(void)
{
    ExitRequire(KR_CloseProject(&s_project) == KR_OK && s_project == NULL, "the close at exit");
}

static void FailThenCloseAtExit(void)
{
    ExitFailingCallsThenClose(&s_project);
}

/* A model fitted, the project closed, and the file opened and read again,
 * all at exit. */
static void FitCloseAndReadAtExit(void)
{
    ExitRequire(ExitFitModel(s_project), "a model fitted at exit");
    CloseAtExit();
    ExitRequire(ExitVariablesInFile(s_szPath) == EXIT_COLUMNS + 1, "the file read at exit");
}

static void Session(void)
{
    ExitRequire(ExitSession(s_szPath, &s_project), "the session");
}

/* The project is opened and changed on a thread that then ends; the main
 * thread's handler closes it. */
static void* OpenOnThread(void* pUnused)
{
    (void)pUnused;
    Session();
    return NULL;
}

/* A thread that opens the project, registers the close and ends the
 * process itself: the handler runs on that thread. */
static void* ExitOnThread(void* pUnused)
{
    (void)pUnused;
    Session();
    atexit(CloseAtExit);
    exit(0);
}

static int RunChild(const char* szCase)
{
    pthread_t thread;
    if (strcmp(szCase, "before") == 0) {
        atexit(CloseAtExit);
        Session();
    } else if (strcmp(szCase, "after") == 0) {
        Session();
        atexit(CloseAtExit);
    } else if (strcmp(szCase, "thread-opens") == 0) {
        atexit(CloseAtExit);
        if (pthread_create(&thread, NULL, OpenOnThread, NULL) != 0 || pthread_join(thread, NULL) != 0)
            return 4;
    } else if (strcmp(szCase, "thread-exits") == 0) {
        if (pthread_create(&thread, NULL, ExitOnThread, NULL) != 0)
            return 4;
        pthread_join(thread, NULL);
        return 5; /* the thread ends the process first */
    } else if (strcmp(szCase, "fails") == 0) {
        atexit(FailThenCloseAtExit);
        Session();
        ExitRequire(ExitReaderOfNoFile(), "a file reader of no file in main");
    } else if (strcmp(szCase, "fits") == 0) {
        /* A model fitted first, so that the fit at exit finds what the
         * thread kept of it. */
        atexit(FitCloseAndReadAtExit);
        Session();
        ExitRequire(ExitFitModel(s_project), "a model fitted in main");
    } else {
        return 6;
    }
    return 0;
}

int main(int argc, char** argv)
{
    char szFolder[64] = "/tmp/kr_exit_host_XXXXXX";
    if (argc == 3) {
        s_szPath = argv[2];
        return RunChild(argv[1]);
    }
    if (!mkdtemp(szFolder))
        return 1;
    ExitCheckCase("before", szFolder);
    ExitCheckCase("after", szFolder);
    ExitCheckCase("thread-opens", szFolder);
    ExitCheckCase("thread-exits", szFolder);
    ExitCheckCase("fails", szFolder);
    ExitCheckCase("fits", szFolder);
    rmdir(szFolder);
    return Failures();
}
