/* A filter session on R pls's gasoline spectra in C11, through the exported
 * functions only. The 60 spectra of 401 variables ("nir1" .. "nir401") and
 * octane (Y) are imported and the project file is opened again; a chained
 * filter [SNV, derivative] over the 401 variables and the 60 observations
 * with an 11-point quadratic window is started, finished and released. The dataset "SNV_Derivatives" equals
 * numpy's SNV followed by scipy's savgol_filter(11, 2, deriv=1) in its kept
 * columns, the five columns at each edge -99. A PLS model of octane on the
 * kept columns of samples 1-50 (unit variance, two components) is saved;
 * the reopened project predicts samples 51-60 given as raw spectra as
 * scikit-learn's PLSRegression(2, scale=True) does on the filtered columns
 * (tests/fixtures/filterapi/make_gasoline_snv_derivative.py). Exits with
 * the number of failed checks. */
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
#include <KRMModel.h>
#include <KRMWorkset.h>
#include <KRModel.h>
#include <KRProjectFunctions.h>
#include <KRVectorData.h>
#include <KRVectors.h>

#include "HostBlocks.h"
#include "HostChecks.h"
#include "HostGasoline.h"
#include "HostImport.h"
#include "HostTables.h"

#define ROWS 60
#define NIR 401
#define TRAIN 50
#define HALF 5

static double s_values[ROWS][NIR + 1];
static double s_filtered[ROWS][NIR];
static double s_predicted[ROWS - TRAIN];

/* Whitespace-separated numbers of a file into pOut, n of them. */
static int ReadNumbers(const char* szPath, double* pOut, int n, int stride, int columns)
{
    FILE* f = fopen(szPath, "r");
    int i, ok = f != NULL;
    for (i = 0; ok && i < n; ++i)
        ok = fscanf(f, "%lf", &pOut[(i / columns) * stride + i % columns]) == 1;
    if (f)
        fclose(f);
    return ok;
}

static int ReadData(void)
{
    char szPath[1024];
    FILE* f;
    int ok;
    snprintf(szPath, sizeof szPath, "%s/spectral/gasoline_nir.txt", KR_TEST_DATA_DIR);
    if (!ReadNumbers(szPath, &s_values[0][0], ROWS * NIR, NIR + 1, NIR))
        return 0;
    snprintf(szPath, sizeof szPath, "%s/spectral/gasoline_octane.txt", KR_TEST_DATA_DIR);
    if (!ReadNumbers(szPath, &s_values[0][NIR], ROWS, NIR + 1, 1))
        return 0;
    snprintf(szPath, sizeof szPath, "%s/filterapi/gasoline_snv_derivative.txt", KR_TEST_FIXTURE_DIR);
    f = fopen(szPath, "r");
    if (!f)
        return 0;
    ok = ReadBlock(f, "filtered", ROWS, NIR, &s_filtered[0][0]) &&
         ReadBlock(f, "predicted", ROWS - TRAIN, 1, s_predicted);
    fclose(f);
    return ok;
}

static float TableValue(const void* pContext, int r, int c)
{
    (void)pContext;
    return (float)s_values[r - 1][c - 1];
}

static void VariableName(const void* pContext, int c, char* sz, size_t size)
{
    (void)pContext;
    if (c <= NIR)
        snprintf(sz, size, "nir%d", c);
    else
        snprintf(sz, size, "octane");
}

static void ObservationName(const void* pContext, int r, char* sz, size_t size)
{
    (void)pContext;
    snprintf(sz, size, "g%d", r);
}

/* The chain written as dataset 2. */
static void Filter(KR_Project project)
{
    KR_Filter filter = NULL;
    KR_IntVector x = HostRange(1, NIR), obs = HostRange(1, ROWS);
    CHECK(KR_CreateSpectralFilter(project, 1, &filter) == KR_OK);
    CHECK(KR_SetChainOrder(filter, KR_FilterSNV) == KR_OK);
    CHECK(KR_SetChainOrder(filter, KR_FilterDerivative) == KR_OK);
    CHECK(KR_SetData(filter, &x, NULL, &obs) == KR_OK);
    CHECK(KR_SetSubModelPoints(filter, 11, 1) == KR_OK);
    CHECK(KR_SetPolynomialOrder(filter, KR_FilterPolynomialQuadratic, 1) == KR_OK);
    CHECK(KR_SetDerivateOrder(filter, KR_FilterDerivateFirst) == KR_OK);
    CHECK(KR_SetDeltaX(filter, 1.0f) == KR_OK);
    CHECK(KR_SetDatasetName(filter, "SNV_Derivatives") == KR_OK);
    CHECK(KR_StartFiltering(filter) == KR_OK);
    CHECK(KR_FinishFiltering(filter) == KR_OK);
    CHECK(KR_ReleaseFilterHandle(filter) == KR_OK);
    KR_ClearIntVector(&x);
    KR_ClearIntVector(&obs);
}

/* Dataset 2 against numpy and scipy: kept columns within 1e-5, edges -99. */
static void CheckFiltered(KR_Project project)
{
    KR_Dataset dataset = NULL;
    KR_IntVector selection = HostRange(1, NIR);
    KR_VectorData table = NULL;
    float* pValues = NULL;
    char sz[64];
    int rows = 0, columns = 0, r, c, edges = 0;
    double worst = 0.0;
    CHECK(KR_GetDataset(project, 2, &dataset) == KR_OK);
    CHECK(KR_GetDataSetName(dataset, sz, (int)sizeof sz) == KR_OK && strcmp(sz, "SNV_Derivatives") == 0);
    CHECK(KR_GetDataSetVariables(dataset, &selection, &table) == KR_OK);
    pValues = TableValues(table, &rows, &columns);
    CHECK(pValues != NULL && rows == ROWS && columns == NIR);
    for (r = 0; pValues && rows == ROWS && columns == NIR && r < ROWS; ++r)
        for (c = 0; c < NIR; ++c) {
            const double ref = s_filtered[r][c];
            const double got = pValues[r * NIR + c];
            const int bEdge = c < HALF || c >= NIR - HALF;
            if (bEdge) {
                edges += got == -99.0 && ref == -99.0;
                continue;
            }
            if (fabs(got - ref) > worst)
                worst = fabs(got - ref);
        }
    CHECK(edges == 2 * HALF * ROWS);
    if (worst > 1e-5)
        fprintf(stderr, "the filtered spectra differ from numpy's by %g\n", worst);
    CHECK(worst <= 1e-5);
    free(pValues);
    KR_ClearVectorData(&table);
    KR_ClearIntVector(&selection);
}

int main(void)
{
    const char* szPath = "filter_gasoline.dkp";
    const int y = NIR + 1;
    const HostTable table = {ROWS, NIR + 1, TableValue, VariableName, ObservationName, NULL, &y, 1, "gasoline"};
    KR_Project project = NULL;
    int columns[NIR - 2 * HALF], k, iModel = 0;
    if (!ReadData()) {
        fprintf(stderr, "cannot read the data or the reference file\n");
        return 1;
    }
    CHECK(KR_SetPluginPath("") == KR_OK);
    CHECK(HostImport(szPath, &table, &project));
    /* The filter session runs on the project file opened again. */
    CHECK(KR_CloseProject(&project) == KR_OK);
    CHECK(KR_OpenProject(szPath, NULL, &project) == KR_OK);
    Filter(project);
    CheckFiltered(project);
    for (k = 0; k < NIR - 2 * HALF; ++k)
        columns[k] = HALF + 1 + k;
    iModel = HostFitPLS(project, 2, columns, NIR - 2 * HALF, 1, NIR + 1, ROWS, TRAIN, 2);
    CHECK(KR_Save(project) == KR_OK);
    CHECK(KR_CloseProject(&project) == KR_OK);
    CHECK(KR_OpenProject(szPath, NULL, &project) == KR_OK);
    PredictGasoline(project, iModel, ROWS, TRAIN, NIR, &s_values[0][0], NIR + 1, s_predicted);
    CHECK(KR_CloseProject(&project) == KR_OK);
    remove(szPath);
    return Failures();
}
