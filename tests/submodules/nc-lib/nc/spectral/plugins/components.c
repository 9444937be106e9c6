/* A filter plug-in for the tests that makes new variables: for each row the
 * sum and the largest of its values (two columns whatever the input has).
 * Its variables are named "comp" and the index the library gives. */
#include <stdio.h>
#include <stdlib.h>

#include "nc/spectral/DvFilterPlugin.h"

DvMatrix* DvFilterTransform(DvMatrix* pInput, const char* szSettings, float fMissing)
{
    (void)szSettings;
    DvMatrix* pOut = malloc(sizeof(DvMatrix));
    pOut->nRows = pInput->nRows;
    pOut->nCols = 2;
    pOut->data = calloc(3, sizeof(float*));
    for (int c = 0; c < 2; ++c)
        pOut->data[c] = malloc(sizeof(float) * ((size_t)pInput->nRows + 1));
    for (int r = 0; r < pInput->nRows; ++r) {
        float sum = 0.0f;
        float largest = fMissing;
        for (int c = 0; c < pInput->nCols; ++c) {
            const float v = pInput->data[c][r];
            if (v == fMissing)
                continue;
            sum += v;
            if (largest == fMissing || v > largest)
                largest = v;
        }
        pOut->data[0][r] = sum;
        pOut->data[1][r] = largest;
    }
    return pOut;
}

void DvFilterDealloc(DvMatrix* pMatrix)
{
    for (int c = 0; c < pMatrix->nCols; ++c)
        free(pMatrix->data[c]);
    free(pMatrix->data);
    free(pMatrix);
}

const char* DvGetFilterObjectName(int iIndex)
{
    static char sz[32];
    snprintf(sz, sizeof sz, "comp%d", iIndex);
    return sz;
}
