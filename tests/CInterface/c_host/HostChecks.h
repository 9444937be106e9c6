/* The checks of the C host tests: CHECK counts a failed condition in
 * s_failures and names it on stderr; LastErrorEndsWith reads the last-error
 * text. Each test program includes this once. */
#ifndef KALTRA_R_TESTS_HOST_CHECKS_H
#define KALTRA_R_TESTS_HOST_CHECKS_H

#include <stdio.h>
#include <string.h>

#include <KRErrorCodes.h>

static int s_failures = 0;

#define CHECK(cond)                                                                                                    \
    do {                                                                                                               \
        if (!(cond)) {                                                                                                 \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);                                   \
            ++s_failures;                                                                                              \
        }                                                                                                              \
    } while (0)

/* The last-error text ends with szEnd (a handle error begins with the
 * argument's name, so most checks look at the end). */
static int LastErrorEndsWith(const char* szEnd)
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
