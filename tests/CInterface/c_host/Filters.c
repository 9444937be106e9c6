/* Filters in C11, through the exported functions only: a dataset of smooth
 * spectra is imported, a chain [SNV, derivative] over 30 variables and 8
 * observations with an 11-point window is started and finished, and the
 * dataset "SNV_Derivatives" equals numpy's SNV followed by scipy's
 * savgol_filter(11, 2, deriv=1), edges -99
 * (tests/fixtures/filterapi/make_snv_derivative.py). Every filter function
 * is called, with the codes of its refusals. Exits with the number of
 * failed checks. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <KRCommon.h>
#include <KRDataSet.h>
#include <KRErrorCodes.h>
#include <KRFloatMatrix.h>
#include <KRMFilter.h>
#include <KRMImport.h>
#include <KRProjectFunctions.h>
#include <KRStringMatrix.h>
#include <KRStringVector.h>
#include <KRVectorData.h>
#include <KRVectors.h>

#include "HostBlocks.h"
#include "HostChecks.h"
#include "HostImport.h"
#include "HostTables.h"

/* Two static arrays carry the reference: one is handed to the import through callbacks, the other
   is what the filtered dataset is compared with at the end. main imports the table as a project,
   builds and configures the chain, and passes its handle to Refusals before starting it. The final
   comparison therefore also shows that the calls made there did not disturb the chain. The result
   is read back as dataset 2 after the filter handle has been released. */
#define ROWS 8
#define COLS 30

/* Observations by variables, indexed from 0. ReadReference must fill both before the import, since
   TableValue reads s_input directly. */
static double s_input[ROWS][COLS];
static double s_filtered[ROWS][COLS];

/* The blocks are read in turn from one stream, and a failure in the first skips the second. The
   file is closed either way, and 0 means the reference cannot be used. */
static int ReadReference(void)
{
    char szPath[1024];
    int ok;
    FILE* f;
    snprintf(szPath, sizeof szPath, "%s/filterapi/snv_derivative.txt", KR_TEST_FIXTURE_DIR);
    f = fopen(szPath, "r");
    if (!f)
        return 0;
    ok = ReadBlock(f, "input", ROWS, COLS, &s_input[0][0]) && ReadBlock(f, "filtered", ROWS, COLS, &s_filtered[0][0]);
    fclose(f);
    return ok;
}

static float TableValue(const void* pContext, int r, int c)
{
    (void)pContext;
    /* The import counts from 1 and the array from 0: r = 1, c = 30 reads s_input[0][29]. The value
       is narrowed to float here. */
    return (float)s_input[r - 1][c - 1];
}

static void VariableName(const void* pContext, int c, char* sz, size_t size)
{
    (void)pContext;
    snprintf(sz, size, "w%d", c);
}

static void ObservationName(const void* pContext, int r, char* sz, size_t size)
{
    (void)pContext;
    snprintf(sz, size, "s%d", r);
}

static int Import(const char* szPath, KR_Project* pProject)
{
    /* No response column is given, hence the NULL and 0 before the name. The context is NULL too,
       because the callbacks ignore it. */
    const HostTable table = {ROWS, COLS, TableValue, VariableName, ObservationName, NULL, NULL, 0, "spectra"};
    return HostImport(szPath, &table, pProject);
}

/* The calls that refuse on a chain without OSC or wavelet members, or on
 * a time-series filter before start, and the out-pointer checks. */
static void Refusals(KR_Project project, KR_Filter chain)
{
    /* A second filter takes the time-series calls, so they leave the chain's own settings alone. */
    KR_Filter ts = NULL, none = NULL;
    KR_IntVector one = HostRange(1, 1);
    KR_WSTransformInfo transform = {1, 1.0f, 0.0f, 0};
    KR_StringVector names = NULL;
    float v = 0.0f;
    int n = 0;
    char sz[8] = "abc";
    char szLast[256];

    CHECK(KR_CreateTimeSeriesFilter(project, KR_TSFilterWDS, 1, &none) == KR_E_FILTER_TYPE && none == NULL);
    CHECK(KR_CreateTimeSeriesFilter(project, KR_TSFilterWDTS, 1, &ts) == KR_OK);
    CHECK(KR_SetDataset(ts, 1) == KR_OK);
    CHECK(KR_SetDetrendMode(ts, KR_FilterDetrendMean) == KR_OK);
    CHECK(KR_SetDetrendMode(chain, KR_FilterDetrendMean) == KR_E_UNKNOWN_EXCEPTION);
    /* The message is read straight after the refusal it describes, before another failing call
       could replace it. */
    CHECK(KR_GetLastError(szLast, (int)sizeof szLast) == KR_OK &&
          strcmp(szLast, "SetDetrendMode is only applicable on some kind of Wavelet or a combination of that "
                         "filter.:In KR_SetDetrendMode") == 0);
    CHECK(KR_SetWaveletFunction(ts, KR_WaveletDaubechies, 8) == KR_OK);
    CHECK(KR_SetEnergyRetainedByDetailLevel(ts) == KR_OK);
    CHECK(KR_SetEnergyRetainedByVariance(ts, KR_FilterCompressionVariance) == KR_OK);
    CHECK(KR_SetVarianceUsePadding(ts, 1) == KR_OK);
    CHECK(KR_SetTargetVariable(ts, 1) == KR_OK);
    CHECK(KR_SetDetailLevelDecimation(ts, 3) == KR_E_UNKNOWN_EXCEPTION);
    CHECK(KR_GetDetailLevelNumOfIndexes(ts, &n) == KR_E_UNKNOWN_EXCEPTION);
    CHECK(KR_GetDetailLevelNumOfIndexes(ts, NULL) == KR_E_INVALID_PARAMETER);
    CHECK(KR_SetDetailLevelIndexes(ts, one) == KR_E_UNKNOWN_EXCEPTION);
    CHECK(KR_GetDetailLevelData(ts, 1, &n, &v) == KR_E_UNKNOWN_EXCEPTION);
    /* With both the handle and an out-pointer NULL the code is the parameter error, not the handle
       error. */
    CHECK(KR_GetDetailLevelData(NULL, 1, NULL, &v) == KR_E_INVALID_PARAMETER);
    CHECK(KR_GetDetailLevelTotalRetained(ts, &v) == KR_E_UNKNOWN_EXCEPTION);
    CHECK(KR_SetVarianceCoeffs(ts, 1, &v) == KR_E_UNKNOWN_EXCEPTION);
    CHECK(KR_SetVarianceCoeffs(ts, 1, NULL) == KR_E_INVALID_PARAMETER);
    CHECK(KR_GetAngle(chain, NULL) == KR_E_INVALID_PARAMETER);
    CHECK(KR_GetAngle(ts, &v) == KR_E_UNKNOWN_EXCEPTION);
    CHECK(KR_GetRemainingSS(ts, &v) == KR_E_UNKNOWN_EXCEPTION);
    CHECK(KR_GetEigenvalue(ts, &v) == KR_E_UNKNOWN_EXCEPTION);
    CHECK(KR_NextFilterComponent(ts) == KR_E_UNKNOWN_EXCEPTION);
    CHECK(KR_RemoveFilterComponent(ts) == KR_E_UNKNOWN_EXCEPTION);
    CHECK(KR_SetScale(chain, one, 1, KR_FilterScaleNone) == KR_E_UNKNOWN_EXCEPTION);
    /* Only the third argument differs from the call above: 1 gets as far as the refusal by the
       filter, 2 is rejected as a parameter. */
    CHECK(KR_SetScale(chain, one, 2, KR_FilterScaleNone) == KR_E_INVALID_PARAMETER);
    CHECK(KR_SetTransformation(chain, one, 1, transform) == KR_E_UNKNOWN_EXCEPTION);
    /* Accepted although the chain holds only SNV and a derivative; the comparison in main still
       has to match afterwards. */
    CHECK(KR_SetLambdaValue(chain, 0.3f) == KR_OK);
    CHECK(KR_SetEWMAType(chain, KR_EWMA_Filter) == KR_OK);
    CHECK(KR_SetEWMAType(chain, (KR_EWMAType)2) == KR_E_INVALID_PARAMETER);
    CHECK(KR_SetChainOrder(chain, (KR_FilterType)9) == KR_E_INVALID_PARAMETER);
    CHECK(KR_SetChainOrder(ts, KR_FilterSNV) == KR_E_UNKNOWN_EXCEPTION);
    CHECK(KR_SetChainOrderPlugin(chain, "no such plug-in") == KR_E_UNKNOWN_EXCEPTION);
    /* Success with names still NULL, so there is no vector to release. */
    CHECK(KR_GetPluginFilterNames(&names) == KR_OK && names == NULL);
    CHECK(KR_GetPluginFilterOptions(NULL, "no such plug-in", NULL, 8) == KR_E_INVALID_PARAMETER);
    CHECK(KR_GetPluginFilterOptions(NULL, "no such plug-in", sz, (int)sizeof sz) == KR_E_UNKNOWN_EXCEPTION);
    CHECK(KR_SetPluginFilterOptions(NULL, "no such plug-in", "x") == KR_E_UNKNOWN_EXCEPTION);
    CHECK(KR_FinishFiltering(ts) == KR_E_UNKNOWN_EXCEPTION);
    CHECK(KR_StartFiltering(ts) == KR_E_UNKNOWN_EXCEPTION);
    CHECK(KR_ReleaseFilterHandle(ts) == KR_OK);
    /* The handle is passed by value, so ts keeps its old value after the release; using it again
       must give the handle error. */
    CHECK(KR_ReleaseFilterHandle(ts) == KR_E_INVALID_HANDLE);
    CHECK(KR_SetDatasetName(ts, "x") == KR_E_INVALID_HANDLE);
    KR_ClearIntVector(&one);
}

int main(void)
{
    const char* szPath = "filters_host.dkp";
    KR_Project project = NULL;
    KR_Filter filter = NULL;
    KR_Dataset dataset = NULL;
    KR_IntVector x = NULL, obs = NULL, selection = NULL;
    KR_VectorData table = NULL;
    float* pValues = NULL;
    int rows = 0, columns = 0, r, c;
    double worst = 0.0;
    if (!ReadReference()) {
        fprintf(stderr, "cannot read the reference file\n");
        return 1;
    }
    CHECK(KR_SetPluginPath("") == KR_OK);
    CHECK(Import(szPath, &project));
    CHECK(KR_CreateSpectralFilter(NULL, 1, &filter) == KR_E_INVALID_HANDLE && filter == NULL);
    CHECK(KR_CreateSpectralFilter(project, 1, &filter) == KR_OK);
    /* The calls set the order of the steps: SNV first, then the derivative, as in the reference. A
       second SNV is refused. */
    CHECK(KR_SetChainOrder(filter, KR_FilterSNV) == KR_OK);
    CHECK(KR_SetChainOrder(filter, KR_FilterDerivative) == KR_OK);
    CHECK(KR_SetChainOrder(filter, KR_FilterSNV) == KR_E_UNKNOWN_EXCEPTION);
    x = HostRange(1, COLS);
    obs = HostRange(1, ROWS);
    CHECK(KR_SetData(filter, &x, NULL, &obs) == KR_OK);
    /* Eleven points reach five columns to each side, so of 30 columns 6 to 25 get values, and 1 to
       5 and 26 to 30 hold -99. */
    CHECK(KR_SetSubModelPoints(filter, 11, 1) == KR_OK);
    CHECK(KR_SetPolynomialOrder(filter, KR_FilterPolynomialQuadratic, 1) == KR_OK);
    CHECK(KR_SetDerivateOrder(filter, KR_FilterDerivateFirst) == KR_OK);
    CHECK(KR_SetDeltaX(filter, 1.0f) == KR_OK);
    CHECK(KR_SetDatasetName(filter, "SNV_Derivatives") == KR_OK);
    Refusals(project, filter);
    CHECK(KR_StartFiltering(filter) == KR_OK);
    CHECK(KR_FinishFiltering(filter) == KR_OK);
    CHECK(KR_ReleaseFilterHandle(filter) == KR_OK);

    CHECK(KR_GetDataset(project, 2, &dataset) == KR_OK);
    selection = HostRange(1, COLS);
    CHECK(KR_GetDataSetVariables(dataset, &selection, &table) == KR_OK);
    /* The values come back row by row in a buffer that main must free. */
    pValues = TableValues(table, &rows, &columns);
    CHECK(pValues != NULL && rows == ROWS && columns == COLS);
    for (r = 0; pValues && r < ROWS; ++r)
        for (c = 0; c < COLS; ++c) {
            const double ref = s_filtered[r][c];
            const double got = pValues[r * COLS + c];
            /* -99 marks a column without a value and is exact in float, so equality works. If only
               one side has it, say ref = -99 and got = 0.02, the difference becomes 1e9 and the
               check fails; if both have it, the difference is 0. */
            const double d = (ref == -99.0) != (got == -99.0) ? 1e9 : fabs(got - ref);
            if (d > worst)
                worst = d;
        }
    CHECK(worst <= 1e-5);
    free(pValues);
    KR_ClearVectorData(&table);
    KR_ClearIntVector(&selection);
    KR_ClearIntVector(&x);
    KR_ClearIntVector(&obs);
    CHECK(KR_CloseProject(&project) == KR_OK);
    /* The file is deleted only once the project that uses it is closed. */
    remove(szPath);
    return Failures();
}
