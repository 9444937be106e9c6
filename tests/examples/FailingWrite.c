/* A write function put in front of the C library's (LD_PRELOAD) for the
 * tests of an interrupted save. It counts the writes to files whose path
 * starts with $KR_FAIL_WRITE_PREFIX and, at write number $KR_FAIL_WRITE_AT:
 *   KR_FAIL_WRITE_MODE=fail  that write and every later one fails with EIO
 *                            (a full or failing disk);
 *   KR_FAIL_WRITE_MODE=exit  the process ends at once with status 86 (a
 *                            crash or power loss half-way).
 * Without KR_FAIL_WRITE_AT every write goes straight through. With
 * $KR_FAIL_WRITE_REPORT the number of writes counted is written to that file
 * when the process ends normally. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

static long s_count = 0;
static int s_failing = 0;

/* 1 when this write is to be refused (or ends the process). */
static int Intercept(int fd)
{
    const char* prefix = getenv("KR_FAIL_WRITE_PREFIX");
    const char* at = getenv("KR_FAIL_WRITE_AT");
    char link[64], path[PATH_MAX];
    ssize_t n;
    if (!prefix || !*prefix)
        return 0;
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    n = readlink(link, path, sizeof path - 1);
    if (n < 0)
        return 0;
    path[n] = '\0';
    if (strncmp(path, prefix, strlen(prefix)) != 0)
        return 0;
    if (!s_failing && ++s_count == (at ? atol(at) : 0)) {
        const char* mode = getenv("KR_FAIL_WRITE_MODE");
        if (mode && strcmp(mode, "exit") == 0)
            _exit(86);
        s_failing = 1;
    }
    return s_failing;
}

ssize_t write(int fd, const void* buffer, size_t count)
{
    static ssize_t (*next)(int, const void*, size_t) = NULL;
    if (!next)
        next = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
    if (Intercept(fd)) {
        errno = EIO;
        return -1;
    }
    return next(fd, buffer, count);
}

ssize_t writev(int fd, const struct iovec* vectors, int count)
{
    static ssize_t (*next)(int, const struct iovec*, int) = NULL;
    if (!next)
        next = (ssize_t(*)(int, const struct iovec*, int))dlsym(RTLD_NEXT, "writev");
    if (Intercept(fd)) {
        errno = EIO;
        return -1;
    }
    return next(fd, vectors, count);
}

typedef ssize_t (*PwriteFunction)(int, const void*, size_t, off_t);

/* pwrite and pwrite64 alike: the C library's function of that name unless
 * the write is to be refused. */
static ssize_t Pwrite(PwriteFunction* next, const char* name, int fd, const void* buffer, size_t count, off_t offset)
{
    if (!*next)
        *next = (PwriteFunction)dlsym(RTLD_NEXT, name);
    if (Intercept(fd)) {
        errno = EIO;
        return -1;
    }
    return (*next)(fd, buffer, count, offset);
}

ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset)
{
    static PwriteFunction next = NULL;
    return Pwrite(&next, "pwrite", fd, buffer, count, offset);
}

ssize_t pwrite64(int fd, const void* buffer, size_t count, off_t offset)
{
    static PwriteFunction next = NULL;
    return Pwrite(&next, "pwrite64", fd, buffer, count, offset);
}

__attribute__((destructor)) static void Report(void)
{
    const char* path = getenv("KR_FAIL_WRITE_REPORT");
    FILE* f = path && *path ? fopen(path, "w") : NULL;
    if (f) {
        fprintf(f, "%ld\n", s_count);
        fclose(f);
    }
}
