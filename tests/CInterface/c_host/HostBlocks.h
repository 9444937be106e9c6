/* Reference files of the C host tests: blocks of a name, a row count and a
 * column count followed by the values row after row, as the fixture
 * scripts write them. */
#ifndef KALTRA_R_TESTS_HOST_BLOCKS_H
#define KALTRA_R_TESTS_HOST_BLOCKS_H

#include <stdio.h>
#include <string.h>

/* 1 when the next block of f is named szName with rows x columns values,
 * read into pOut; 0 otherwise. */
static inline int ReadBlock(FILE* f, const char* szName, int rows, int columns, double* pOut)
{
    char szWord[32];
    int r = 0, c = 0, i;
    if (fscanf(f, "%31s %d %d", szWord, &r, &c) != 3 || strcmp(szWord, szName) != 0 || r != rows || c != columns)
        return 0;
    for (i = 0; i < rows * columns; ++i)
        if (fscanf(f, "%lf", &pOut[i]) != 1)
            return 0;
    return 1;
}

#endif
