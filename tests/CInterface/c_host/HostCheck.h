/* The check of the C host programs: a failed condition is reported with
 * the library's last error and counted; the program exits with the count. */
#ifndef KALTRA_R_TESTS_HOST_CHECK_H
#define KALTRA_R_TESTS_HOST_CHECK_H

#include <stdio.h>

#include <KRCommon.h>

static int s_failures = 0;

#define CHECK(cond)                                                                                                    \
    do {                                                                                                               \
        if (!(cond)) {                                                                                                 \
            char szLast[512];                                                                                          \
            KR_GetLastError(szLast, (int)sizeof szLast);                                                               \
            fprintf(stderr, "%s:%d: check failed: %s (%s)\n", __FILE__, __LINE__, #cond, szLast);                      \
            ++s_failures;                                                                                              \
        }                                                                                                              \
    } while (0)

/* The program's exit code: the number of failed checks. */
static int Failures(void)
{
    if (s_failures)
        fprintf(stderr, "%d checks failed\n", s_failures);
    return s_failures;
}

#endif
