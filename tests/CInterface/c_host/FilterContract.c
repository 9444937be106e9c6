/* What KRMFilter.h tells a host, checked in C11 through the exported
 * functions only: where KR_FinishFiltering leaves the new dataset and how
 * it is named, that it holds the filtered X variables only, that a filter
 * takes a filtered dataset too, the missing cells and edges each row filter
 * leaves, and the refusals of the creation functions. A table of 10 smooth
 * spectra of 20 variables and a response: row 3 misses variables 8 and 9,
 * row 4 variables 4 to 6, row 6 variable 1, row 10 is constant. Exits with the number of failed
 * checks. */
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
#include <KRVariable.h>
#include <KRVectorData.h>
#include <KRVectors.h>

#include "HostChecks.h"
#include "HostImport.h"
#include "HostTables.h"

#define ROWS 10
#define COLS 20
#define MISSING -99.0f

static float TableValue(const void* pContext, int r, int c)
{
    (void)pContext;
    if (c == COLS + 1)
        return (float)(r * r % 7) + 0.5f * (float)r;
    if ((r == 3 && (c == 8 || c == 9)) || (r == 4 && c >= 4 && c <= 6) || (r == 6 && c == 1))
        return NAN;
    if (r == 10)
        return 5.0f;
    return (float)(sin(0.3 * c + 0.5 * r) + 0.05 * r * c + 0.2 * r);
}

static void VariableName(const void* pContext, int c, char* sz, size_t size)
{
    (void)pContext;
    if (c == COLS + 1)
        snprintf(sz, size, "y");
    else
        snprintf(sz, size, "w%d", c);
}

static void ObservationName(const void* pContext, int r, char* sz, size_t size)
{
    (void)pContext;
    snprintf(sz, size, "s%d", r);
}

typedef struct Written
{
    int number;
    char szName[128];
    int rows;
    int columns;
    float* pValues; /* rows * columns, row after row; owned */
} Written;

static float At(const Written* w, int r, int c)
{
    return w->pValues[(size_t)(r - 1) * (size_t)w->columns + (size_t)(c - 1)];
}

/* The project's last dataset, as the header says to find the new one. */
static int ReadLast(KR_Project project, Written* w)
{
    KR_Dataset dataset = NULL;
    KR_IntVector all = NULL;
    KR_VectorData table = NULL;
    int n = 0, nVariables = 0, ok;
    memset(w, 0, sizeof *w);
    ok = KR_GetNumberOfDatasets(project, &n) == KR_OK && n > 0;
    ok = ok && KR_GetDatasetNumberFromIndex(project, n, &w->number) == KR_OK;
    ok = ok && KR_GetDataset(project, w->number, &dataset) == KR_OK;
    ok = ok && KR_GetDataSetName(dataset, w->szName, (int)sizeof w->szName) == KR_OK;
    if (ok) {
        /* The list belongs to the dataset handle. */
        KR_VariableVector names = NULL;
        ok = KR_GetDataSetVariableNames(dataset, &names) == KR_OK &&
             KR_GetNumVariablesInVector(names, &nVariables) == KR_OK && nVariables > 0;
    }
    all = ok ? HostRange(1, nVariables) : NULL;
    ok = ok && all && KR_GetDataSetVariables(dataset, &all, &table) == KR_OK;
    if (ok)
        w->pValues = TableValues(table, &w->rows, &w->columns);
    KR_ClearVectorData(&table);
    if (all)
        KR_ClearIntVector(&all);
    return ok && w->pValues != NULL;
}

/* A chain of one member on dataset iDataset over the variables x (Y the
 * response when bY), all rows, started and finished. */
static int Filter(KR_Project project, int iDataset, KR_FilterType eMember, KR_IntVector x, int bY, const char* szName,
                  int (*settings)(KR_Filter))
{
    KR_Filter filter = NULL;
    KR_IntVector y = HostRange(COLS + 1, COLS + 1), obs = HostRange(1, ROWS);
    int ok = KR_CreateSpectralFilter(project, iDataset, &filter) == KR_OK;
    ok = ok && KR_SetChainOrder(filter, eMember) == KR_OK;
    ok = ok && KR_SetData(filter, &x, bY ? &y : NULL, &obs) == KR_OK;
    ok = ok && (!settings || settings(filter));
    ok = ok && (!szName || KR_SetDatasetName(filter, szName) == KR_OK);
    ok = ok && KR_StartFiltering(filter) == KR_OK && KR_FinishFiltering(filter) == KR_OK;
    if (filter)
        KR_ReleaseFilterHandle(filter);
    KR_ClearIntVector(&y);
    KR_ClearIntVector(&obs);
    return ok;
}

static int DerivativeSettings(KR_Filter filter)
{
    return KR_SetSubModelPoints(filter, 5, 1) == KR_OK &&
           KR_SetPolynomialOrder(filter, KR_FilterPolynomialQuadratic, 1) == KR_OK;
}

static int EWMASettings(KR_Filter filter)
{
    return KR_SetLambdaValue(filter, 0.3f) == KR_OK && KR_SetEWMAType(filter, KR_EWMA_Filter) == KR_OK;
}

/* The mean and sample standard deviation of the present cells of row r. */
static void RowStats(const Written* w, int r, double* pMean, double* pStd)
{
    double sum = 0.0, ss = 0.0;
    int c, n = 0;
    for (c = 1; c <= w->columns; ++c)
        if (At(w, r, c) != MISSING) {
            sum += At(w, r, c);
            ++n;
        }
    *pMean = n ? sum / n : 0.0;
    for (c = 1; c <= w->columns; ++c)
        if (At(w, r, c) != MISSING)
            ss += (At(w, r, c) - *pMean) * (At(w, r, c) - *pMean);
    *pStd = n > 1 ? sqrt(ss / (n - 1)) : 0.0;
}

static int RowAllMissing(const Written* w, int r)
{
    int c;
    for (c = 1; c <= w->columns; ++c)
        if (At(w, r, c) != MISSING)
            return 0;
    return 1;
}

static void Release(Written* w)
{
    free(w->pValues);
    w->pValues = NULL;
}

static void Creation(KR_Project project)
{
    KR_Filter filter = NULL;
    char szLast[256];
    /* A null slot is a bad parameter, named; a null project with a slot 15. */
    CHECK(KR_CreateSpectralFilter(project, 1, NULL) == KR_E_INVALID_PARAMETER);
    CHECK(KR_GetLastError(szLast, (int)sizeof szLast) == KR_OK &&
          strcmp(szLast, "The argument pFilter is null.:In KR_CreateSpectralFilter()") == 0);
    CHECK(KR_CreateTimeSeriesFilter(project, KR_TSFilterWDTS, 1, NULL) == KR_E_INVALID_PARAMETER);
    CHECK(KR_CreateSpectralFilter(NULL, 1, &filter) == KR_E_INVALID_HANDLE && filter == NULL);
    /* A derivative setting refused names the filter member it sets. */
    CHECK(KR_CreateSpectralFilter(project, 1, &filter) == KR_OK);
    CHECK(KR_SetChainOrder(filter, KR_FilterDerivative) == KR_OK);
    CHECK(KR_SetDerivateOrder(filter, (KR_FilterDerivateOrderEnum)7) == KR_E_UNKNOWN_EXCEPTION);
    CHECK(KR_GetLastError(szLast, (int)sizeof szLast) == KR_OK &&
          strcmp(szLast, "Unknown derivate order:In KRMFDER_SetDerivateOrder") == 0);
    CHECK(KR_ReleaseFilterHandle(filter) == KR_OK);
}

int main(void)
{
    const char* szPath = "filter_contract_host.dkp";
    const int yColumn[] = {COLS + 1};
    const HostTable table = {ROWS, COLS + 1, TableValue, VariableName, ObservationName, NULL, yColumn, 1, "spectra"};
    KR_Project project = NULL;
    KR_IntVector x = NULL, gapped = NULL;
    Written w;
    double mean = 0.0, sd = 0.0;
    int r, c, n = 0, iSNV = 0;

    CHECK(KR_SetPluginPath("") == KR_OK);
    CHECK(HostImport(szPath, &table, &project));
    Creation(project);
    x = HostRange(1, COLS);

    /* SNV with the response selected: the next number, the given name, the
     * X variables only; missing cells stay, a row without spread is all
     * missing, the others have mean 0 and deviation 1 over their present
     * cells. */
    CHECK(Filter(project, 1, KR_FilterSNV, x, 1, "snv", NULL));
    CHECK(ReadLast(project, &w));
    CHECK(w.number == 2 && strcmp(w.szName, "snv") == 0);
    CHECK(w.rows == ROWS && w.columns == COLS);
    CHECK(w.pValues && At(&w, 3, 8) == MISSING && At(&w, 3, 9) == MISSING && At(&w, 6, 1) == MISSING);
    CHECK(w.pValues && At(&w, 3, 7) != MISSING);
    CHECK(w.pValues && RowAllMissing(&w, 10));
    for (r = 1; w.pValues && r <= 9; ++r) {
        RowStats(&w, r, &mean, &sd);
        CHECK(fabs(mean) < 1e-5 && fabs(sd - 1.0) < 1e-5);
    }
    iSNV = w.number;
    Release(&w);

    /* Without a name: the member's short name. */
    CHECK(Filter(project, 1, KR_FilterRowCenter, x, 0, NULL, NULL));
    CHECK(ReadLast(project, &w));
    CHECK(w.number == 3 && strcmp(w.szName, "Row-center") == 0);
    CHECK(w.pValues && At(&w, 3, 8) == MISSING && At(&w, 6, 1) == MISSING);
    for (r = 1; w.pValues && r <= ROWS; ++r) {
        RowStats(&w, r, &mean, &sd);
        CHECK(fabs(mean) < 1e-5);
    }
    Release(&w);

    /* MSC: missing cells stay; the constant row has no fit. */
    CHECK(Filter(project, 1, KR_FilterMSC, x, 0, "msc", NULL));
    CHECK(ReadLast(project, &w));
    CHECK(w.number == 4 && w.columns == COLS);
    CHECK(w.pValues && At(&w, 3, 8) == MISSING && At(&w, 3, 7) != MISSING);
    CHECK(w.pValues && RowAllMissing(&w, 10));
    Release(&w);

    /* The derivative over variables 1-12 and 15-20 with 5 points: every
     * selected variable kept; the 2 first and last, and 2 on each side of
     * the gap, missing; a missing cell with enough present neighbours gets
     * a value. */
    CHECK(KR_InitIntVector(&gapped, 18) == KR_OK);
    for (c = 1; c <= 18; ++c)
        CHECK(KR_SetDataInIntVector(gapped, c, c <= 12 ? c : c + 2) == KR_OK);
    CHECK(Filter(project, 1, KR_FilterDerivative, gapped, 0, "derivative", DerivativeSettings));
    CHECK(ReadLast(project, &w));
    CHECK(w.columns == 18);
    for (c = 1; w.pValues && c <= 18; ++c) {
        const int bEdge = c <= 2 || c >= 17 || (c >= 11 && c <= 14);
        CHECK((At(&w, 1, c) == MISSING) == bEdge);
    }
    CHECK(w.pValues && At(&w, 3, 8) != MISSING);
    /* A window of two present points: a quadratic cannot be fitted. */
    CHECK(w.pValues && At(&w, 4, 5) == MISSING && At(&w, 4, 8) != MISSING);
    Release(&w);

    /* EWMA of the filter type: a missing cell repeats the running value
     * before it. */
    CHECK(Filter(project, 1, KR_FilterEWMA, x, 0, "ewma", EWMASettings));
    CHECK(ReadLast(project, &w));
    CHECK(w.pValues && At(&w, 3, 7) != MISSING && At(&w, 3, 8) == At(&w, 3, 7) && At(&w, 3, 9) == At(&w, 3, 7));
    Release(&w);

    /* Members' short names joined by "_". */
    {
        KR_Filter chain = NULL;
        KR_IntVector obs = HostRange(1, ROWS);
        CHECK(KR_CreateSpectralFilter(project, 1, &chain) == KR_OK);
        CHECK(KR_SetChainOrder(chain, KR_FilterSNV) == KR_OK && KR_SetChainOrder(chain, KR_FilterDerivative) == KR_OK);
        CHECK(KR_SetData(chain, &x, NULL, &obs) == KR_OK && DerivativeSettings(chain));
        CHECK(KR_StartFiltering(chain) == KR_OK && KR_FinishFiltering(chain) == KR_OK);
        CHECK(ReadLast(project, &w));
        CHECK(w.number == 7 && strcmp(w.szName, "SNV_Derivatives") == 0);
        Release(&w);
        /* Finished again: another dataset. */
        CHECK(KR_FinishFiltering(chain) == KR_OK);
        CHECK(ReadLast(project, &w));
        CHECK(w.number == 8 && w.rows == ROWS && w.columns == COLS);
        Release(&w);
        CHECK(KR_ReleaseFilterHandle(chain) == KR_OK);
        KR_ClearIntVector(&obs);
    }

    /* A filter of a filtered dataset: row centring of the SNV dataset. */
    CHECK(Filter(project, iSNV, KR_FilterRowCenter, x, 0, "snv_rc", NULL));
    CHECK(ReadLast(project, &w));
    CHECK(w.number == 9 && strcmp(w.szName, "snv_rc") == 0 && w.rows == ROWS - 1 && w.columns == COLS);
    Release(&w);
    CHECK(KR_GetNumberOfDatasets(project, &n) == KR_OK && n == 9);

    KR_ClearIntVector(&x);
    KR_ClearIntVector(&gapped);
    CHECK(KR_CloseProject(&project) == KR_OK);
    remove(szPath);
    return Failures();
}
