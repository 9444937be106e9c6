/* The checks of the C host tests: CHECK counts a failed condition in
 * s_failures and names it on stderr with the library's last error;
 * Failures() is the program's exit code (the number of failed checks);
 * LastErrorEndsWith reads the last-error text. Each test program includes
 * this once. */
#ifndef KALTRA_R_TESTS_HOST_CHECKS_H
#define KALTRA_R_TESTS_HOST_CHECKS_H

#include <stdio.h>
#include <string.h>

#include <KRCommon.h>
#include <KRErrorCodes.h>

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
static inline int Failures(void)
{
    if (s_failures)
        fprintf(stderr, "%d checks failed\n", s_failures);
    return s_failures;
}

/* The last-error text ends with szEnd (a handle error begins with the
 * argument's name, so most checks look at the end). */
static inline int LastErrorEndsWith(const char* szEnd)
{
    char sz[512];
    size_t n, m;
    if (KR_GetLastError(sz, (int)sizeof sz) != KR_OK)
        return 0;
    n = strlen(sz);
    m = strlen(szEnd);
    return n >= m && strcmp(sz + n - m, szEnd) == 0;
}

#endif
