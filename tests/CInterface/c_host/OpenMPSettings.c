/* What loading the library does to the OpenMP settings of a C11 host, and
 * how the host keeps its own, in a process started with OMP_DYNAMIC=false
 * and OMP_NUM_THREADS=3 (the test's environment). Before main runs, the
 * library's load turns the loading thread's dynamic adjustment on and sets
 * its thread count to the processors; a thread the host starts later keeps
 * the environment's settings. KR_UseMultiThreading sets the calling
 * thread's count again, and with fewer than 2 processors named also turns
 * its dynamic adjustment on again; the host's own omp_set_dynamic and
 * omp_set_num_threads after the load, and after each KR_UseMultiThreading,
 * hold. Exits with the number of failed checks. */
#include <omp.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <KRCommon.h>

#include "HostChecks.h"

static int s_dynamic = -1, s_threads = -1;

static void* ReadSettings(void* pUnused)
{
    (void)pUnused;
    s_dynamic = omp_get_dynamic();
    s_threads = omp_get_max_threads();
    return NULL;
}

int main(void)
{
    const int nProcessors = omp_get_num_procs();
    pthread_t thread;
    const char* szDynamic = getenv("OMP_DYNAMIC");
    const char* szThreads = getenv("OMP_NUM_THREADS");
    CHECK(szDynamic && strcmp(szDynamic, "false") == 0 && szThreads && strcmp(szThreads, "3") == 0);
    KR_SetLoggingStatus(KR_FALSE);

    /* The load has set the main thread up already. */
    CHECK(omp_get_dynamic() == 1);
    CHECK(omp_get_max_threads() == nProcessors);
    /* A thread of the host's own keeps the environment's settings. */
    CHECK(pthread_create(&thread, NULL, ReadSettings, NULL) == 0 && pthread_join(thread, NULL) == 0);
    CHECK(s_dynamic == 0 && s_threads == 3);

    /* The host's settings after the load hold ... */
    omp_set_dynamic(0);
    omp_set_num_threads(3);
    CHECK(omp_get_dynamic() == 0 && omp_get_max_threads() == 3);
    /* ... until KR_UseMultiThreading sets the count again: 2 processors
     * named keep the dynamic adjustment as the host left it, ... */
    CHECK(KR_UseMultiThreading(1, 2) == KR_OK);
    CHECK(omp_get_dynamic() == 0 && omp_get_max_threads() == 2);
    CHECK(KR_UseMultiThreading(0, 2) == KR_OK);
    CHECK(omp_get_dynamic() == 0 && omp_get_max_threads() == 1);
    /* ... fewer than 2 (every processor) turn it on again. */
    CHECK(KR_UseMultiThreading(1, 0) == KR_OK);
    CHECK(omp_get_dynamic() == 1 && omp_get_max_threads() == nProcessors);
    /* Set again after the call, the host's settings hold. */
    omp_set_dynamic(0);
    omp_set_num_threads(3);
    CHECK(omp_get_dynamic() == 0 && omp_get_max_threads() == 3);
    return Failures();
}
