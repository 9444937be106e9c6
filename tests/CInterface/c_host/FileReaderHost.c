/* A C11 host that predicts the rows of data files through the file reader:
 * a PLS model of R pls's gasoline (octane on 41 NIR columns, rows 1..50,
 * three components) predicts rows 51..60 from a file written as R's
 * write.csv writes it (quoted names and texts, row names first, NA for the
 * unknown octane), with the columns in another order and columns the model
 * does not know (a doubled quote and a delimiter inside quotes), and gives
 * scikit-learn's predictions and the confidence limits of scipy's Student's t
 * (tests/fixtures/capi/make_prediction_references.py); a level of 1 gives
 * missing limits.
 * Files that match no variable, are empty, hold only their names row or are
 * not text fail with their reason, and the prediction in the slot stays.
 * Exits with the number of failed checks. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "HostChecks.h"
#include "HostGasoline.h"
#include "HostImport.h"
#include "HostTables.h"
#include <KRErrorCodes.h>
#include <KRFileReader.h>
#include <KRMModel.h>
#include <KRMWorkset.h>
#include <KRModel.h>
#include <KRPrediction.h>
#include <KRProjectFunctions.h>
#include <KRStringVector.h>
#include <KRVectorData.h>
#include <KRVectors.h>

#define ROWS 60
#define TRAIN 50
#define NIR 41
#define COMPONENTS 3

/* gasoline.csv as read: the cell texts of rows 1..60 (id, octane, nir1..41)
 * and their values. */
typedef struct Gasoline
{
    char cells[ROWS][NIR + 2][24];
    double values[ROWS][NIR + 1];
    double expected[ROWS - TRAIN];
    /* The first component's 95 % confidence limits (plus, minus). */
    double limits[2][ROWS - TRAIN];
} Gasoline;

static Gasoline s_data;

static int ReadGasoline(void)
{
    char szPath[1024], szLine[4096];
    FILE* f;
    int r, c, ok = 1;
    snprintf(szPath, sizeof szPath, "%s/capi/gasoline.csv", KR_TEST_DATA_DIR);
    f = fopen(szPath, "r");
    if (!f)
        return 0;
    ok &= fgets(szLine, sizeof szLine, f) != NULL && strncmp(szLine, "id,octane,nir1,", 15) == 0;
    for (r = 0; ok && r < ROWS; ++r) {
        char* p = fgets(szLine, sizeof szLine, f);
        ok &= p != NULL;
        for (c = 0; ok && c < NIR + 2; ++c) {
            const size_t n = strcspn(p, ",\r\n");
            ok &= n > 0 && n < sizeof s_data.cells[r][c];
            if (!ok)
                break;
            memcpy(s_data.cells[r][c], p, n);
            s_data.cells[r][c][n] = '\0';
            if (c > 0)
                s_data.values[r][c - 1] = strtod(s_data.cells[r][c], NULL);
            p += n + (p[n] == ',' ? 1 : 0);
        }
    }
    fclose(f);
    snprintf(szPath, sizeof szPath, "%s/capi/prediction_references.txt", KR_TEST_DATA_DIR);
    f = fopen(szPath, "r");
    if (!f)
        return 0;
    {
        static const char* const keys[3] = {"gasoline YPred 3 ", "gasoline ConfIntPlus95 1 ",
                                            "gasoline ConfIntMinus95 1 "};
        double* const targets[3] = {s_data.expected, s_data.limits[0], s_data.limits[1]};
        int found = 0, k;
        while (fgets(szLine, sizeof szLine, f))
            for (k = 0; k < 3; ++k)
                if (strncmp(szLine, keys[k], strlen(keys[k])) == 0) {
                    const char* p = szLine + strlen(keys[k]);
                    int complete = 1;
                    for (r = 0; r < ROWS - TRAIN; ++r) {
                        char* pEnd = NULL;
                        targets[k][r] = strtod(p, &pEnd);
                        complete &= pEnd != p;
                        p = pEnd;
                    }
                    found += complete;
                }
        ok &= found == 3;
    }
    fclose(f);
    return ok;
}

/* Checks the single-column table against the expected values of rows
 * TRAIN + 1 .. ROWS, within the tolerance. */
static void ExpectRows(KR_VectorData table, const double* pExpected, double tolerance, const char* szWhat)
{
    int rows = 0, columns = 0, r;
    float* pValues = TableValues(table, &rows, &columns);
    CHECK(pValues != NULL && rows == ROWS - TRAIN && columns == 1);
    for (r = 0; pValues && rows == ROWS - TRAIN && columns == 1 && r < rows; ++r) {
        if (!(fabs(pValues[r] - pExpected[r]) < tolerance))
            fprintf(stderr, "%s of row %d: %g, expected %g\n", szWhat, TRAIN + r + 1, pValues[r], pExpected[r]);
        CHECK(fabs(pValues[r] - pExpected[r]) < tolerance);
    }
    free(pValues);
}

static float TableValue(const void* pContext, int r, int c)
{
    (void)pContext;
    return (float)s_data.values[r - 1][c - 1];
}

static void WriteBytes(const char* szPath, const char* pBytes, size_t n)
{
    FILE* f = fopen(szPath, "wb");
    CHECK(f != NULL);
    if (f) {
        CHECK(fwrite(pBytes, 1, n, f) == n);
        fclose(f);
    }
}

/* Rows 51..60 as R's write.csv writes a data frame of the id, a text column
 * with a doubled quote and a comma, the NIR columns from the last to the
 * first and octane, unknown (NA): names quoted, row names first under "". */
static void WriteRStyleFile(const char* szPath)
{
    FILE* f = fopen(szPath, "wb");
    int r, c;
    CHECK(f != NULL);
    if (!f)
        return;
    fputs("\"\",\"id\",\"say \"\"hi\"\", then, go\"", f);
    for (c = NIR; c >= 1; --c)
        fprintf(f, ",\"nir%d\"", c);
    fputs(",\"octane\"\n", f);
    for (r = TRAIN; r < ROWS; ++r) {
        fprintf(f, "\"%d\",\"%s\",\"a \"\"b\"\",\nc\"", r + 1, s_data.cells[r][0]);
        for (c = NIR; c >= 1; --c)
            fprintf(f, ",%s", s_data.cells[r][c + 1]);
        fputs(",NA\n", f);
    }
    fclose(f);
}

/* A reader of the one file, or NULL with the code in *pCode. */
static KR_FileReader OpenReader(const char* szPath, KR_ErrorCode* pCode)
{
    KR_StringVector files = NULL;
    KR_FileReader reader = NULL;
    CHECK(KR_InitStringVector(&files, 1) == KR_OK && KR_SetStringInVector(files, 1, szPath) == KR_OK);
    *pCode = KR_OpenFileReader(files, NULL, NULL, &reader);
    KR_ClearStringVector(&files);
    return reader;
}

static KR_Model FitModel(KR_Project project)
{
    KR_IntVector datasets = NULL, numbers = NULL;
    KR_Workset workset = NULL;
    KR_Model model = NULL;
    int dataset = 0, number = 0, a;
    CHECK(KR_GetDatasetNumberFromIndex(project, 1, &dataset) == KR_OK);
    CHECK(KR_InitIntVector(&datasets, 1) == KR_OK && KR_SetDataInIntVector(datasets, 1, dataset) == KR_OK);
    CHECK(KR_GetNewWorkset(project, datasets, &workset) == KR_OK && KR_CreateDefaultWorkset(workset) == KR_OK);
    CHECK(KR_CreateModel(workset, 0, KR_PLS, &numbers) == KR_OK);
    CHECK(KR_GetDataFromIntVector(numbers, 1, &number) == KR_OK);
    CHECK(KR_GetModel(project, number, &model) == KR_OK);
    for (a = 0; a < COMPONENTS; ++a)
        CHECK(KR_CalculateNextComponent(model) == KR_OK);
    KR_ReleaseWorkset(workset);
    KR_ClearIntVector(&datasets);
    KR_ClearIntVector(&numbers);
    return model;
}

/* The file's rows predict as scikit-learn predicts them. */
static void PredictsTheQuotedFile(KR_Model model, const char* szPath, KR_Prediction* pPrediction)
{
    KR_ErrorCode e = KR_OK;
    KR_FileReader reader;
    KR_VectorData table = NULL;
    WriteRStyleFile(szPath);
    reader = OpenReader(szPath, &e);
    CHECK(e == KR_OK && reader != NULL);
    CHECK(KR_FileReader_PredictFromFile(model, reader, NULL, pPrediction) == KR_OK && *pPrediction != NULL);
    CHECK(KR_GetYPredPS(*pPrediction, COMPONENTS, KR_Unscaled_Yes, KR_Backtransformed_Yes, NULL, &table) == KR_OK);
    ExpectRows(table, s_data.expected, 1e-3, "predicted octane");
    CHECK(KR_GetYPredPSConfIntPlus(*pPrediction, 1, KR_Unscaled_Yes, KR_Backtransformed_Yes, NULL, &table, 0.95f) ==
          KR_OK);
    ExpectRows(table, s_data.limits[0], 1e-3, "upper 95 % limit");
    CHECK(KR_GetYPredPSConfIntMinus(*pPrediction, 1, KR_Unscaled_Yes, KR_Backtransformed_Yes, NULL, &table, 0.95f) ==
          KR_OK);
    ExpectRows(table, s_data.limits[1], 1e-3, "lower 95 % limit");
    KR_ClearVectorData(&table);
    CHECK(KR_CloseFileReader(&reader) == KR_OK && reader == NULL);
}

/* A level of 1 has no Student's t: both limits are missing, never infinite
 * or below the prediction. */
static void LimitsAtLevelOneAreMissing(KR_Prediction prediction)
{
    int k;
    for (k = 0; k < 2; ++k) {
        KR_VectorData table = NULL;
        float* pValues;
        int rows = 0, columns = 0, r, missing = 1;
        const KR_ErrorCode e =
            k == 0
                ? KR_GetYPredPSConfIntPlus(prediction, 1, KR_Unscaled_Yes, KR_Backtransformed_Yes, NULL, &table, 1.0f)
                : KR_GetYPredPSConfIntMinus(prediction, 1, KR_Unscaled_Yes, KR_Backtransformed_Yes, NULL, &table, 1.0f);
        CHECK(e == KR_OK);
        pValues = TableValues(table, &rows, &columns);
        CHECK(pValues != NULL && rows == ROWS - TRAIN && columns == 1);
        for (r = 0; pValues && r < rows * columns; ++r)
            missing &= pValues[r] == -99.0f;
        CHECK(missing);
        free(pValues);
        KR_ClearVectorData(&table);
    }
}

/* Files that give no prediction: the code, the reason, and the prediction
 * already in the slot kept. */
static void RefusesFilesWithoutData(KR_Model model, const char* szFolder, KR_Prediction* pPrediction)
{
    static const struct
    {
        const char* szName;
        const char* pBytes;
        size_t n;
        /* The code of the open, then of the prediction when it opens. */
        KR_ErrorCode eOpen, ePredict;
        const char* szReason;
    } cases[] = {
        /* Quoted names that are none of the model's. */
        {"other.csv", "\"\",\"a\",\"b\"\n\"1\",1,2\n", 19, KR_OK, KR_E_INVALID_PARAMETER,
         "No column of the file is named as a variable of the model (names in row 1).:In PredictFromFile()"},
        /* Unquoted names with the quotes of the wrong kind around them. */
        {"single.csv", "'nir1','nir2'\n1,2\n", 18, KR_OK, KR_E_INVALID_PARAMETER,
         "No column of the file is named as a variable of the model (names in row 1).:In PredictFromFile()"},
        {"empty.csv", "", 0, KR_E_LOAD_FILE, KR_OK, ":In OpenFileReader()"},
        {"header.csv", "\"nir1\",\"nir2\"\r\n", 15, KR_OK, KR_E_EMPTY_DATASET,
         "The file holds no observation rows from row 2 on.:In PredictFromFile()"},
        {"binary.csv", "nir1,nir2\n\x01\x00\x7f,2\n", 16, KR_E_LOAD_FILE, KR_OK, ":In OpenFileReader()"},
    };
    const KR_Prediction kept = *pPrediction;
    size_t k;
    for (k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
        char szPath[512], szLast[512];
        KR_ErrorCode e = KR_OK;
        KR_FileReader reader;
        snprintf(szPath, sizeof szPath, "%s/%s", szFolder, cases[k].szName);
        WriteBytes(szPath, cases[k].pBytes, cases[k].n);
        reader = OpenReader(szPath, &e);
        if (e != cases[k].eOpen)
            fprintf(stderr, "%s: open gave %d\n", cases[k].szName, (int)e);
        CHECK(e == cases[k].eOpen && (reader != NULL) == (e == KR_OK));
        if (reader) {
            e = KR_FileReader_PredictFromFile(model, reader, NULL, pPrediction);
            if (e != cases[k].ePredict)
                fprintf(stderr, "%s: prediction gave %d\n", cases[k].szName, (int)e);
            CHECK(e == cases[k].ePredict);
            CHECK(KR_CloseFileReader(&reader) == KR_OK);
        }
        CHECK(LastErrorEndsWith(cases[k].szReason));
        KR_GetLastError(szLast, (int)sizeof szLast);
        /* The reader library says why it cannot load the file. */
        if (cases[k].eOpen == KR_E_LOAD_FILE)
            CHECK(strstr(szLast, strcmp(cases[k].szName, "empty.csv") == 0 ? "No data in the file"
                                                                           : "Not a text file") != NULL);
        CHECK(*pPrediction == kept);
        remove(szPath);
    }
    /* The prediction lived through all of it. */
    {
        KR_VectorData table = NULL;
        CHECK(KR_GetYPredPS(*pPrediction, COMPONENTS, KR_Unscaled_Yes, KR_Backtransformed_Yes, NULL, &table) == KR_OK);
        KR_ClearVectorData(&table);
    }
}

int main(void)
{
    const char* szProject = "c_file_reader.kdp";
    const char* szFile = "c_file_reader_rows.csv";
    const int y = 1;
    const HostTable table = {TRAIN, NIR + 1, TableValue, GasolineVariableName, GasolineObservationName, NULL,
                             &y,    1,       "gasoline"};
    KR_Project project = NULL;
    KR_Prediction prediction = NULL;
    KR_Model model;

    CHECK(KR_SetLoggingStatus(KR_FALSE) == KR_OK);
    if (!ReadGasoline()) {
        fprintf(stderr, "cannot read the gasoline data of %s\n", KR_TEST_DATA_DIR);
        return 1;
    }
    CHECK(HostImport(szProject, &table, &project));
    model = FitModel(project);
    PredictsTheQuotedFile(model, szFile, &prediction);
    LimitsAtLevelOneAreMissing(prediction);
    RefusesFilesWithoutData(model, ".", &prediction);
    CHECK(KR_ClearPrediction(&prediction) == KR_OK);
    CHECK(KR_CloseProject(&project) == KR_OK);
    remove(szFile);
    remove(szProject);
    return Failures();
}
