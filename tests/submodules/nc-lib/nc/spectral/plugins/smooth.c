/* A filter plug-in for the tests that exports only the transform: it
 * returns a copy of its input and never takes its results back; with the
 * settings "null" it returns no matrix (and has no error text to give). */
#include <stdlib.h>
#include <string.h>

#include "nc/spectral/DvFilterPlugin.h"

DvMatrix* DvFilterTransform(DvMatrix* pInput, const char* szSettings, float fMissing)
{
    (void)fMissing;
    if (szSettings != NULL && strcmp(szSettings, "null") == 0)
        return NULL;
    DvMatrix* pOut = malloc(sizeof(DvMatrix));
    pOut->nRows = pInput->nRows;
    pOut->nCols = pInput->nCols;
    pOut->data = calloc((size_t)pInput->nCols + 1, sizeof(float*));
    for (int c = 0; c < pInput->nCols; ++c) {
        pOut->data[c] = malloc(sizeof(float) * ((size_t)pInput->nRows + 1));
        for (int r = 0; r < pInput->nRows; ++r)
            pOut->data[c][r] = pInput->data[c][r];
    }
    return pOut;
}
