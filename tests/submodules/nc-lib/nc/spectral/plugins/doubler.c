/* A filter plug-in for the tests: doubles every present value. It records
 * the layout of the last input it was given and how many results it took
 * back, which the tests read through DoublerLastInput and DoublerFreed.
 * Settings "fail" make the transform fail with a last-error text; settings
 * "damaged" return a record whose column pointers are missing. */
#include <stdlib.h>
#include <string.h>

#include "nc/spectral/DvFilterPlugin.h"

static float sLastInput[64];
static int sLastRows = -1;
static int sLastCols = -1;
static int sFreed = 0;
static int sCalls = 0;
static char sSettings[64] = "factor=2";

const float* DoublerLastInput(int* piRows, int* piCols, int* piCalls)
{
    *piRows = sLastRows;
    *piCols = sLastCols;
    *piCalls = sCalls;
    return sLastInput;
}

int DoublerFreed(void)
{
    return sFreed;
}

DvMatrix* DvFilterTransform(DvMatrix* pInput, const char* szSettings, float fMissing)
{
    ++sCalls;
    sLastRows = pInput->nRows;
    sLastCols = pInput->nCols;
    for (int c = 0; c < pInput->nCols; ++c)
        for (int r = 0; r < pInput->nRows; ++r)
            if (c * pInput->nRows + r < 64)
                sLastInput[c * pInput->nRows + r] = pInput->data[c][r];
    if (strcmp(szSettings, "fail") == 0)
        return NULL;
    DvMatrix* pOut = malloc(sizeof(DvMatrix));
    pOut->nRows = pInput->nRows;
    pOut->nCols = pInput->nCols;
    pOut->data = calloc((size_t)pInput->nCols + 1, sizeof(float*));
    if (strcmp(szSettings, "damaged") == 0)
        return pOut;
    for (int c = 0; c < pInput->nCols; ++c) {
        pOut->data[c] = malloc(sizeof(float) * ((size_t)pInput->nRows + 1));
        for (int r = 0; r < pInput->nRows; ++r) {
            const float v = pInput->data[c][r];
            pOut->data[c][r] = v == fMissing ? fMissing : 2.0f * v;
        }
    }
    strcpy(sSettings, "factor=2;used");
    return pOut;
}

void DvFilterDealloc(DvMatrix* pMatrix)
{
    ++sFreed;
    for (int c = 0; c < pMatrix->nCols; ++c)
        free(pMatrix->data[c]);
    free(pMatrix->data);
    free(pMatrix);
}

const char* DvFilterGetLastError(void)
{
    return "The doubler refuses these settings.";
}

const char* DvGetFilterSettings(void)
{
    return sSettings;
}

const char* DvGetFilterName(void)
{
    return "Doubler";
}

const char* DvGetFilterPreFix(void)
{
    return "x2:";
}

int DvGetFilterCategory(void)
{
    return 3;
}

const char* DvGetFilterSummary(const char* szSettings)
{
    return strcmp(szSettings, "fail") == 0 ? NULL : "Doubles every value.";
}

const char* DvGetFilterXAML(void)
{
    return "<Bold>Doubler</Bold>";
}
