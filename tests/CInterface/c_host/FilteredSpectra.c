/* Predictions of a model of filtered spectra in C11, through the exported
 * functions only. The project file (argument 1, written by
 * capi_filtered_writer) holds R pls's gasoline spectra, the chain [SNV,
 * Savitzky-Golay quadratic 11, first derivative quadratic 11] fitted on
 * samples 1-50 with the dataset it made, and a PLS model of octane on that
 * dataset. Reopened, the model asks for the raw spectra; samples 51-60 given
 * as raw spectra are filtered by the stored chain and predicted as
 * scikit-learn's PLSRegression(n_components=3, scale=True) does on the
 * filtered columns (tests/fixtures/spectral/gen_filtered_pls_reference.py).
 * The filtered dataset names the raw variable behind each of its columns
 * that keeps its values. Exits with the number of failed checks. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <KRCommon.h>
#include <KRDataSet.h>
#include <KRErrorCodes.h>
#include <KRFloatMatrix.h>
#include <KRModel.h>
#include <KRPrediction.h>
#include <KRPreparePrediction.h>
#include <KRProjectFunctions.h>
#include <KRVariable.h>
#include <KRVectorData.h>

#include "HostChecks.h"
#include "HostTables.h"

#define ROWS 60
#define TRAIN 50
#define NIR 401
#define NEW (ROWS - TRAIN)

static double s_spectra[ROWS][NIR];
static double s_expected[NEW];

static int ReadReferences(void)
{
    char szPath[1024], szWord[32];
    int r, c, n = 0, m = 0, ok = 1;
    FILE* f;
    snprintf(szPath, sizeof szPath, "%s/spectral/gasoline_nir.txt", KR_TEST_DATA_DIR);
    f = fopen(szPath, "r");
    if (!f)
        return 0;
    for (r = 0; ok && r < ROWS; ++r)
        for (c = 0; ok && c < NIR; ++c)
            ok = fscanf(f, "%lf", &s_spectra[r][c]) == 1;
    fclose(f);
    snprintf(szPath, sizeof szPath, "%s/spectral/filtered_pls.txt", KR_TEST_DATA_DIR);
    f = fopen(szPath, "r");
    if (!f)
        return 0;
    /* Skip the filtered block, then read the predictions. */
    ok = ok && fscanf(f, "%31s %d %d", szWord, &n, &m) == 3 && strcmp(szWord, "filtered_new") == 0;
    for (r = 0; ok && r < n * m; ++r) {
        double v;
        ok = fscanf(f, "%lf", &v) == 1;
    }
    ok = ok && fscanf(f, "%31s %d %d", szWord, &n, &m) == 3 && strcmp(szWord, "octane_predicted") == 0 && n == NEW;
    for (r = 0; ok && r < NEW; ++r)
        ok = fscanf(f, "%lf", &s_expected[r]) == 1;
    fclose(f);
    return ok;
}

/* Dataset 2 holds the 401 filtered columns; the 381 that keep values
 * continue nm920 .. nm1680 in order. */
static void OriginalVariables(KR_Project project)
{
    KR_Dataset dataset = NULL;
    KR_VariableVector original = NULL;
    char sz[64], szExpected[64];
    int n = 0, k;
    CHECK(KR_GetDataset(project, 2, &dataset) == KR_OK);
    CHECK(KR_GetOriginalDataSetVariableNames(dataset, &original) == KR_OK);
    CHECK(KR_GetNumVariablesInVector(original, &n) == KR_OK && n == NIR - 20);
    for (k = 1; k <= n && n == NIR - 20; ++k) {
        KR_Variable variable = NULL;
        CHECK(KR_GetVariableFromVector(original, k, &variable) == KR_OK);
        CHECK(KR_GetVariableName(variable, 1, sz, (int)sizeof sz) == KR_OK);
        snprintf(szExpected, sizeof szExpected, "nm%d", 918 + 2 * k);
        CHECK(strcmp(sz, szExpected) == 0);
    }
}

int main(int argc, char** argv)
{
    KR_Project project = NULL;
    KR_Model model = NULL;
    KR_PreparePrediction prepare = NULL;
    KR_VariableVector variables = NULL;
    KR_FloatMatrix matrix = NULL;
    KR_Prediction prediction = NULL;
    KR_VectorData table = NULL;
    float* pValues;
    char sz[64];
    int n = 0, k, r, rows = 0, columns = 0, spectra = 0;

    if (argc != 2 || !ReadReferences()) {
        fprintf(stderr, "usage: capi_c_filtered <project file>; the references must be readable\n");
        return 1;
    }
    CHECK(KR_OpenProject(argv[1], NULL, &project) == KR_OK);
    CHECK(KR_GetModel(project, 1, &model) == KR_OK);
    CHECK(KR_GetPreparePrediction(model, &prepare) == KR_OK);
    CHECK(KR_GetVariablesForPrediction(prepare, &variables) == KR_OK);
    /* The raw spectra the chain reads (and octane, left missing): no
     * filtered variable is asked for. */
    CHECK(KR_GetNumVariablesInVector(variables, &n) == KR_OK && (n == NIR || n == NIR + 1));
    CHECK(KR_InitFloatMatrix(&matrix, NEW, n > 0 ? n : 1) == KR_OK);
    for (k = 1; k <= n; ++k) {
        KR_Variable variable = NULL;
        int nm = 0;
        CHECK(KR_GetVariableFromVector(variables, k, &variable) == KR_OK);
        CHECK(KR_GetVariableName(variable, 1, sz, (int)sizeof sz) == KR_OK);
        if (sscanf(sz, "nm%d", &nm) == 1 && nm >= 900 && nm <= 1700 && nm % 2 == 0) {
            ++spectra;
            for (r = 0; r < NEW; ++r)
                CHECK(KR_SetDataInFloatMatrix(matrix, r + 1, k, (float)s_spectra[TRAIN + r][(nm - 900) / 2]) == KR_OK);
        } else {
            CHECK(strcmp(sz, "octane") == 0);
            for (r = 0; r < NEW; ++r)
                CHECK(KR_SetDataInFloatMatrix(matrix, r + 1, k, -99.0f) == KR_OK);
        }
    }
    CHECK(spectra == NIR);
    CHECK(KR_SetQuantitativeDataMatrix(prepare, matrix) == KR_OK);
    CHECK(KR_GetPrediction(prepare, &prediction) == KR_OK);
    CHECK(KR_GetYPredPS(prediction, 3, KR_Unscaled_Yes, KR_Backtransformed_Yes, NULL, &table) == KR_OK);
    pValues = TableValues(table, &rows, &columns);
    CHECK(pValues != NULL && rows == NEW && columns == 1);
    for (r = 0; pValues && rows == NEW && columns == 1 && r < NEW; ++r) {
        if (fabs(pValues[r] - s_expected[r]) >= 1e-4 * fabs(s_expected[r]))
            fprintf(stderr, "sample %d predicted %.7g, expected %.7g\n", TRAIN + r + 1, pValues[r], s_expected[r]);
        CHECK(fabs(pValues[r] - s_expected[r]) < 1e-4 * fabs(s_expected[r]));
    }
    free(pValues);
    KR_ClearVectorData(&table);
    KR_ClearPrediction(&prediction);
    KR_ClearPreparePrediction(&prepare);
    KR_ClearFloatMatrix(&matrix);
    OriginalVariables(project);
    CHECK(KR_CloseProject(&project) == KR_OK);
    return Failures();
}
