/* What the import and dataset-edit headers promise a C11 host, checked
 * through the exported functions only: date-time columns (a number outside
 * the observation identifier matrix passed over; the variable first, in seconds after
 * the first date read, a cell that is no date missing; a series without a
 * name refused with its number), argument codes and the texts that name a
 * repeated identifier or a variable past the last, the names of identifier
 * series, qualitative settings, a dataset emptied by deletions, the default
 * names of generated variables, unscaled indicator terms, and an import
 * whose finish failed released by closing its project. Exits with the
 * number of failed checks. */
#include <float.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <KRCommon.h>
#include <KRDataSet.h>
#include <KRErrorCodes.h>
#include <KRFloatMatrix.h>
#include <KRMDataset.h>
#include <KRMImport.h>
#include <KRMModel.h>
#include <KRMWorkset.h>
#include <KRModel.h>
#include <KRProjectFunctions.h>
#include <KRStringMatrix.h>
#include <KRStringVector.h>
#include <KRVariable.h>
#include <KRVectorData.h>
#include <KRVectors.h>

#include "HostChecks.h"
#include "HostImport.h"

/* ---- exchange objects made from arrays ---- */

static KR_StringMatrix Texts(int rows, int columns, const char* const* pszTexts)
{
    KR_StringMatrix m = HostTexts(rows, columns, pszTexts);
    CHECK(m != NULL);
    return m;
}

static KR_FloatMatrix Values(int rows, int columns, const float* pfValues)
{
    KR_FloatMatrix m = NULL;
    CHECK(KR_InitFloatMatrix(&m, rows, columns) == KR_OK);
    CHECK(KR_SetFloatMatrix(m, pfValues) == KR_OK);
    return m;
}

static KR_IntVector Ints(int n, const int* piValues)
{
    KR_IntVector v = NULL;
    CHECK(KR_InitIntVector(&v, n) == KR_OK);
    if (n > 0)
        CHECK(KR_SetIntVector(v, piValues) == KR_OK);
    return v;
}

static KR_StringVector Strings(int n, const char* const* pszTexts)
{
    KR_StringVector v = NULL;
    CHECK(KR_InitStringVector(&v, n) == KR_OK);
    CHECK(KR_SetStringVector(v, (const char**)pszTexts) == KR_OK);
    return v;
}

static int LastErrorHas(const char* szPart)
{
    char sz[1024];
    return KR_GetLastError(sz, (int)sizeof sz) == KR_OK && strstr(sz, szPart) != NULL;
}

static int LastErrorIs(const char* szText)
{
    char sz[1024];
    return KR_GetLastError(sz, (int)sizeof sz) == KR_OK && strcmp(sz, szText) == 0;
}

/* Hands over values and names; each exchange object is released again. */
static void AddValues(KR_Import import, int rows, int columns, const float* pfValues, const char* const* pszNames)
{
    KR_FloatMatrix values = Values(rows, columns, pfValues);
    KR_StringMatrix names = Texts(1, columns, pszNames);
    CHECK(KR_AddQuantitativeVariables(import, &values, &names, 1) == KR_OK);
    KR_ClearFloatMatrix(&values);
    KR_ClearStringMatrix(&names);
}

static void SetObservations(KR_Import import, int rows, int series, const char* const* pszNames, int iPrimary)
{
    KR_StringMatrix names = Texts(rows, series, pszNames);
    CHECK(KR_SetObservationNames(import, &names, iPrimary) == KR_OK);
    KR_ClearStringMatrix(&names);
}

static KR_ErrorCode SetDateTime(KR_Import import, int n, const int* piColumns)
{
    KR_IntVector columns = Ints(n, piColumns);
    const KR_ErrorCode e = KR_SetDateTimeColumns(import, &columns);
    KR_ClearIntVector(&columns);
    return e;
}

/* The dataset of a project that holds one. */
static KR_Dataset OnlyDataset(KR_Project project)
{
    KR_Dataset dataset = NULL;
    int number = 0;
    CHECK(KR_GetDatasetNumberFromIndex(project, 1, &number) == KR_OK);
    CHECK(KR_GetDataset(project, number, &dataset) == KR_OK);
    return dataset;
}

/* The primary name of variable iPosition of the dataset, into sz. */
static void VariableName(KR_Dataset dataset, int iPosition, char* sz, int size)
{
    KR_VariableVector variables = NULL;
    KR_Variable variable = NULL;
    sz[0] = '\0';
    CHECK(KR_GetDataSetVariableNames(dataset, &variables) == KR_OK);
    CHECK(KR_GetVariableFromVector(variables, iPosition, &variable) == KR_OK);
    CHECK(KR_GetVariableName(variable, 1, sz, size) == KR_OK);
}

static int CountVariables(KR_Dataset dataset)
{
    KR_VariableVector variables = NULL;
    int n = -1;
    CHECK(KR_GetDataSetVariableNames(dataset, &variables) == KR_OK);
    CHECK(KR_GetNumVariablesInVector(variables, &n) == KR_OK);
    return n;
}

static int CountObservations(KR_Dataset dataset)
{
    KR_StringVector names = NULL;
    int n = -1;
    CHECK(KR_GetDataSetObservationNames(dataset, 1, &names) == KR_OK);
    CHECK(KR_GetNumStringsInVector(names, &n) == KR_OK);
    KR_ClearStringVector(&names);
    return n;
}

/* Value (row, variable) of the dataset. */
static float DatasetValue(KR_Dataset dataset, int iRow, int iVariable)
{
    KR_VectorData table = NULL;
    KR_FloatMatrix matrix = NULL;
    float f = 12345.0f;
    CHECK(KR_GetDataSetVariables(dataset, NULL, &table) == KR_OK);
    CHECK(KR_GetDataMatrix(table, &matrix) == KR_OK);
    CHECK(KR_GetDataFromFloatMatrix(matrix, iRow, iVariable, &f) == KR_OK);
    KR_ClearVectorData(&table);
    return f;
}

static int ObservationSeriesNameIs(KR_Dataset dataset, int iSeries, const char* szName)
{
    char sz[128];
    return KR_GetDataSetObservationIDName(dataset, iSeries, sz, (int)sizeof sz) == KR_OK && strcmp(sz, szName) == 0;
}

static int ObservationNameIs(KR_Dataset dataset, int iSeries, int iRow, const char* szName)
{
    KR_StringVector names = NULL;
    char sz[128] = "";
    CHECK(KR_GetDataSetObservationNames(dataset, iSeries, &names) == KR_OK);
    CHECK(KR_GetStringFromVector(names, iRow, sz, (int)sizeof sz) == KR_OK);
    KR_ClearStringVector(&names);
    return strcmp(sz, szName) == 0;
}

/* ---- date-time columns ---- */

static const float kTwo[8] = {1, 10, 2, 20, 3, 30, 4, 40};
static const char* const kAB[2] = {"a", "b"};
static const char* const kSeries[3] = {"Name", "When", "Shift"};
static const char* const kObservations[12] = {
    "o1", "not a date",          "s1", "o2", "2024-01-05 10:00:00", "s2",
    "o3", "2024-01-05 10:00:30", "s3", "o4", "2024-01-05 10:02:00", "s4",
};

/* An import of two variables and four observations with three identifier
 * series, the date-time series at iDateTime, the series named pszSeries. */
static KR_Import DateTimeImport(const char* const* pszSeries, int iPrimary, int iDateTime)
{
    KR_Import import = NULL;
    KR_StringVector series = Strings(3, pszSeries);
    CHECK(KR_InitImportNoDkp(&import) == KR_OK);
    AddValues(import, 4, 2, kTwo, kAB);
    SetObservations(import, 4, 3, kObservations, iPrimary);
    CHECK(KR_SetObservationIDSeriesNames(import, &series) == KR_OK);
    CHECK(SetDateTime(import, 1, &iDateTime) == KR_OK);
    KR_ClearStringVector(&series);
    return import;
}

static void DateTimeColumns(void)
{
    const int outside[2] = {4, 0};
    const int first = 1, second = 2;
    static const char* const noName[3] = {"Name", "", "Shift"};
    KR_StringVector series = NULL;
    KR_Import import = NULL;
    KR_Project project = NULL;
    KR_Dataset dataset = NULL;
    char sz[128];
    int n = 0;

    /* A list is kept as it is, in any order of the calls; a number that
     * names no series of the identifier matrix names no date-time column:
     * the finish makes the dataset of the two variables, every series an
     * observation identifier. */
    for (n = 0; n < 2; ++n) {
        CHECK(KR_InitImportNoDkp(&import) == KR_OK);
        CHECK(SetDateTime(import, 1, &first) == KR_OK);
        CHECK(SetDateTime(import, 2, outside) == KR_OK);
        AddValues(import, 4, 2, kTwo, kAB);
        SetObservations(import, 4, 3, kObservations, 1);
        CHECK(SetDateTime(import, 1, &outside[n]) == KR_OK);
        CHECK(KR_FinishImport(&import, &project) == KR_OK);
        CHECK(import == NULL && project != NULL);
        dataset = OnlyDataset(project);
        CHECK(CountVariables(dataset) == 2);
        CHECK(CountObservations(dataset) == 4);
        VariableName(dataset, 1, sz, (int)sizeof sz);
        CHECK(strcmp(sz, "a") == 0);
        CHECK(DatasetValue(dataset, 1, 1) == 1.0f);
        CHECK(DatasetValue(dataset, 4, 2) == 40.0f);
        CHECK(ObservationNameIs(dataset, 2, 2, "2024-01-05 10:00:00"));
        CHECK(ObservationNameIs(dataset, 3, 4, "s4"));
        KR_CloseProject(&project);
    }
    /* A list given before the identifiers holds at the finish. */
    CHECK(KR_InitImportNoDkp(&import) == KR_OK);
    CHECK(SetDateTime(import, 1, &second) == KR_OK);
    AddValues(import, 4, 2, kTwo, kAB);
    SetObservations(import, 4, 3, kObservations, 1);
    series = Strings(3, kSeries);
    CHECK(KR_SetObservationIDSeriesNames(import, &series) == KR_OK);
    KR_ClearStringVector(&series);
    CHECK(KR_FinishImport(&import, &project) == KR_OK);
    CHECK(import == NULL);
    CHECK(CountVariables(OnlyDataset(project)) == 3);
    KR_CloseProject(&project);

    /* The date-time variable comes first, named by its series, in seconds
     * after the first date read; a cell that is no date is missing; the
     * series is no observation identifier any more. */
    import = DateTimeImport(kSeries, 1, 2);
    CHECK(KR_FinishImport(&import, &project) == KR_OK);
    dataset = OnlyDataset(project);
    CHECK(CountVariables(dataset) == 3);
    VariableName(dataset, 1, sz, (int)sizeof sz);
    CHECK(strcmp(sz, "When") == 0);
    VariableName(dataset, 2, sz, (int)sizeof sz);
    CHECK(strcmp(sz, "a") == 0);
    CHECK(DatasetValue(dataset, 1, 1) == -99.0f);
    CHECK(DatasetValue(dataset, 2, 1) == 0.0f);
    CHECK(DatasetValue(dataset, 3, 1) == 30.0f);
    CHECK(DatasetValue(dataset, 4, 1) == 120.0f);
    CHECK(DatasetValue(dataset, 4, 2) == 4.0f);
    CHECK(KR_GetNumberOfObservationIDs(dataset, &n) == KR_OK && n == 2);
    CHECK(ObservationSeriesNameIs(dataset, 2, "Shift"));
    CHECK(ObservationNameIs(dataset, 2, 3, "s3"));
    KR_CloseProject(&project);

    /* A date-time series without a name leaves its variable without one. */
    import = DateTimeImport(noName, 1, 2);
    CHECK(KR_FinishImport(&import, &project) == KR_E_UNKNOWN_EXCEPTION);
    CHECK(LastErrorIs("At least one primary variable identifier is missing. The date-time series 2 has no name, and "
                      "its variable is named by it.:In FinishImport()"));
    CHECK(import == NULL && project == NULL);
    import = DateTimeImport(kSeries, 2, 1);
    CHECK(KR_FinishImport(&import, &project) == KR_E_UNKNOWN_EXCEPTION);
    CHECK(LastErrorHas("The date-time series 1 gives its variable no name"));
    CHECK(project == NULL);
}

/* ---- codes and texts ---- */

static void CodesAndTexts(void)
{
    static const char* const kRepeated[3] = {"Temp", "p", "TEMP"};
    static const float kThree[6] = {1, 2, 3, 4, 5, 6};
    static const char* const kRows[4] = {"o1", "o2", "o3", "O2"};
    KR_Import import = NULL;
    KR_Project project = NULL;
    KR_Dataset dataset = NULL;
    KR_StringMatrix names = NULL, empty = NULL;
    KR_FloatMatrix values = NULL;
    char sz[128];

    /* The handles are checked before the expression. */
    CHECK(KR_AddGeneratedVariables(NULL, NULL, NULL) == KR_E_INVALID_HANDLE);

    /* A names matrix is 0 by 0 (no names) or at least 1 by 1. */
    CHECK(KR_InitStringMatrix(&names, 1, 0) == KR_E_INVALID_PARAMETER);
    CHECK(names == NULL);
    CHECK(KR_InitStringMatrix(&empty, 0, 0) == KR_OK);
    CHECK(KR_InitImportNoDkp(&import) == KR_OK);
    values = Values(2, 3, kThree);
    CHECK(KR_AddQuantitativeVariables(import, &values, &empty, 0) == KR_OK);
    CHECK(KR_FinishImport(&import, &project) == KR_OK);
    dataset = OnlyDataset(project);
    VariableName(dataset, 3, sz, (int)sizeof sz);
    CHECK(strcmp(sz, "Var_3") == 0);

    /* A null expression fails as a text that cannot be made, named. */
    CHECK(KR_AddGeneratedVariables(dataset, NULL, NULL) == KR_E_UNKNOWN_EXCEPTION);
    CHECK(LastErrorIs("The argument szExpression is null.:In KR_AddGeneratedVariables()"));

    /* A formula past the last variable says how many there are. */
    CHECK(KR_AddGeneratedVariables(dataset, NULL, "V99 + 1") == KR_E_UNKNOWN_EXCEPTION);
    CHECK(LastErrorHas("There is no variable 99: the dataset has 3 variables.:In KR_AddGeneratedVariables()"));
    KR_CloseProject(&project);

    /* A repeated primary identifier is named with its position. */
    CHECK(KR_InitImportNoDkp(&import) == KR_OK);
    AddValues(import, 2, 3, kThree, kRepeated);
    CHECK(KR_FinishImport(&import, &project) == KR_E_UNKNOWN_EXCEPTION);
    CHECK(LastErrorIs("Primary variable identifiers are not unique. The names 'Temp' (variable 1) and 'TEMP' "
                      "(variable 3) are equal without regard to case.:In FinishImport()"));
    CHECK(KR_InitImportNoDkp(&import) == KR_OK);
    AddValues(import, 4, 2, kTwo, kAB);
    SetObservations(import, 4, 1, kRows, 1);
    CHECK(KR_FinishImport(&import, &project) == KR_E_UNKNOWN_EXCEPTION);
    CHECK(LastErrorIs("Primary observation identifiers are not unique. The names 'o2' (observation 2) and 'O2' "
                      "(observation 4) are equal without regard to case.:In FinishImport()"));
    CHECK(project == NULL);
    KR_ClearFloatMatrix(&values);
    KR_ClearStringMatrix(&empty);
}

/* ---- what the headers say about names, settings and values ---- */

static void SeriesNames(void)
{
    static const char* const kSeriesNames[2] = {"Code", "Primary ID"};
    static const char* const kRows[8] = {"o1", "p1", "o2", "p2", "o3", "p3", "o4", "p4"};
    static const char* const kLabel[4] = {"r1", "r2", "r3", "r4"};
    KR_Import import = NULL;
    KR_Project project = NULL;
    KR_Dataset dataset = NULL;
    KR_StringVector series = Strings(2, kSeriesNames);
    int n = 0;

    /* The primary series reads "Primary ID" whatever the host named it; a
     * host series called so is renamed. */
    CHECK(KR_InitImportNoDkp(&import) == KR_OK);
    AddValues(import, 4, 2, kTwo, kAB);
    SetObservations(import, 4, 2, kRows, 1);
    CHECK(KR_SetObservationIDSeriesNames(import, &series) == KR_OK);
    CHECK(KR_FinishImport(&import, &project) == KR_OK);
    dataset = OnlyDataset(project);
    CHECK(ObservationSeriesNameIs(dataset, 1, "Primary ID"));
    CHECK(ObservationSeriesNameIs(dataset, 2, "Primary ID Source"));
    CHECK(ObservationNameIs(dataset, 2, 4, "p4"));
    KR_CloseProject(&project);

    /* A generated primary series: the host's series 1 follows it, without
     * its label. */
    CHECK(KR_InitImportNoDkp(&import) == KR_OK);
    AddValues(import, 4, 2, kTwo, kAB);
    SetObservations(import, 4, 1, kLabel, 0);
    CHECK(KR_SetObservationIDSeriesNames(import, &series) == KR_E_INVALID_DIMENSIONS);
    KR_ClearStringVector(&series);
    series = Strings(1, kSeriesNames);
    CHECK(KR_SetObservationIDSeriesNames(import, &series) == KR_OK);
    CHECK(KR_FinishImport(&import, &project) == KR_OK);
    dataset = OnlyDataset(project);
    CHECK(KR_GetNumberOfObservationIDs(dataset, &n) == KR_OK && n == 2);
    CHECK(ObservationSeriesNameIs(dataset, 1, "Primary ID"));
    CHECK(ObservationNameIs(dataset, 1, 3, "3"));
    CHECK(ObservationSeriesNameIs(dataset, 2, "Obs. Sec. ID: 1"));
    CHECK(ObservationNameIs(dataset, 2, 3, "r3"));
    KR_CloseProject(&project);
    KR_ClearStringVector(&series);
}

/* The settings of a qualitative import of the texts, "NA" missing when
 * bNAMissing, into sz joined by commas. */
static void Settings(int bNAMissing, char* sz, size_t size)
{
    static const char* const kTexts[6] = {"b10", "NA", "B2", "b", "b2", ""};
    static const float kSix[6] = {1, 2, 3, 4, 5, 6};
    static const char* const kQ[1] = {"q"};
    static const char* const kX[1] = {"x"};
    KR_Import import = NULL;
    KR_Project project = NULL;
    KR_StringMatrix texts = Texts(6, 1, kTexts), name = Texts(1, 1, kQ);
    KR_VariableVector variables = NULL;
    KR_Variable variable = NULL;
    KR_StringVector settings = NULL;
    int i, n = 0;
    char szSetting[32];

    sz[0] = '\0';
    CHECK(KR_InitImportNoDkp(&import) == KR_OK);
    AddValues(import, 6, 1, kSix, kX);
    CHECK(KR_AddQualitativeVariables(import, &texts, &name, 1) == KR_OK);
    if (bNAMissing)
        CHECK(KR_SetMissingValueStringRepresentation(import, "NA") == KR_OK);
    CHECK(KR_FinishImport(&import, &project) == KR_OK);
    CHECK(KR_GetDataSetVariableNames(OnlyDataset(project), &variables) == KR_OK);
    CHECK(KR_GetVariableFromVector(variables, 2, &variable) == KR_OK);
    CHECK(KR_GetQualitativeSettings(variable, &settings) == KR_OK);
    CHECK(KR_GetNumStringsInVector(settings, &n) == KR_OK);
    for (i = 1; i <= n; ++i) {
        CHECK(KR_GetStringFromVector(settings, i, szSetting, (int)sizeof szSetting) == KR_OK);
        if (i > 1)
            strncat(sz, ",", size - strlen(sz) - 1);
        strncat(sz, szSetting, size - strlen(sz) - 1);
    }
    KR_ClearStringVector(&settings);
    KR_ClearStringMatrix(&texts);
    KR_ClearStringMatrix(&name);
    KR_CloseProject(&project);
}

static void QualitativeSettings(void)
{
    char sz[128];
    /* Natural order without regard to case; texts equal but for case are
     * one setting (the first in byte order); "NA" is a setting. */
    Settings(0, sz, sizeof sz);
    CHECK(strcmp(sz, "b,B2,b10,NA") == 0);
    Settings(1, sz, sizeof sz);
    CHECK(strcmp(sz, "b,B2,b10") == 0);
}

static void Deletions(void)
{
    static const char* const kNames[2] = {"a", "v3"};
    const int all[4] = {4, 2, 3, 1};
    KR_Import import = NULL;
    KR_Project project = NULL;
    KR_Dataset dataset = NULL;
    KR_IntVector positions = NULL;
    char sz[64];

    CHECK(KR_InitImportNoDkp(&import) == KR_OK);
    AddValues(import, 4, 2, kTwo, kNames);
    CHECK(KR_FinishImport(&import, &project) == KR_OK);
    dataset = OnlyDataset(project);

    /* A generated variable without a name is "v" and its column number,
     * "1" appended while the name is taken. */
    CHECK(KR_AddGeneratedVariables(dataset, NULL, "V1 + 1") == KR_OK);
    VariableName(dataset, 3, sz, (int)sizeof sz);
    CHECK(strcmp(sz, "v31") == 0);
    CHECK(KR_AddGeneratedVariables(dataset, NULL, "V1 * 2") == KR_OK);
    VariableName(dataset, 4, sz, (int)sizeof sz);
    CHECK(strcmp(sz, "v4") == 0);
    CHECK(DatasetValue(dataset, 3, 4) == 6.0f);

    /* Deleting every observation, then every variable, is accepted. */
    positions = Ints(4, all);
    CHECK(KR_DeleteDatasetObservations(dataset, positions) == KR_OK);
    CHECK(CountObservations(dataset) == 0);
    CHECK(KR_DeleteDatasetVariables(dataset, positions) == KR_OK);
    CHECK(CountVariables(dataset) == 0);
    KR_ClearIntVector(&positions);
    KR_CloseProject(&project);
}

/* Unscaled, the indicator terms of a qualitative variable are 0 and 1 to
 * within a float's last bit. */
static void IndicatorTerms(void)
{
    enum
    {
        kRows = 9
    };
    static const char* const kTexts[kRows] = {"lo", "mid", "hi", "hi", "hi", "mid", "hi", "lo", "hi"};
    static const char* const kQ[1] = {"q"};
    KR_Import import = NULL;
    KR_Project project = NULL;
    KR_StringMatrix texts = Texts(kRows, 1, kTexts), name = Texts(1, 1, kQ);
    KR_IntVector datasets = NULL, numbers = NULL;
    KR_Workset workset = NULL;
    KR_Model model = NULL;
    KR_VectorData table = NULL;
    KR_FloatMatrix matrix = NULL;
    float values[kRows * 2];
    int i, j, rows = 0, columns = 0, number = 0, inexact = 0;

    for (i = 0; i < kRows; ++i) {
        values[2 * i] = (float)i * 1.3f + 0.1f * (float)(i % 4);
        values[2 * i + 1] = 3.0f - (float)i * 0.7f + 0.3f * (float)(i % 3);
    }
    CHECK(KR_InitImportNoDkp(&import) == KR_OK);
    AddValues(import, kRows, 2, values, kAB);
    CHECK(KR_AddQualitativeVariables(import, &texts, &name, 1) == KR_OK);
    CHECK(KR_FinishImport(&import, &project) == KR_OK);
    CHECK(KR_InitIntVector(&datasets, 1) == KR_OK && KR_SetDataInIntVector(datasets, 1, 1) == KR_OK);
    CHECK(KR_GetNewWorkset(project, datasets, &workset) == KR_OK);
    CHECK(KR_CreateDefaultWorkset(workset) == KR_OK);
    CHECK(KR_CreateModel(workset, 0, KR_PCA_X, &numbers) == KR_OK);
    CHECK(KR_GetDataFromIntVector(numbers, 1, &number) == KR_OK);
    CHECK(KR_GetModel(project, number, &model) == KR_OK);
    CHECK(KR_CalculateNextComponent(model) == KR_OK);
    CHECK(KR_GetXVar(model, KR_Unscaled_Yes, KR_Backtransformed_Yes, NULL, &table) == KR_OK);
    CHECK(KR_GetDataMatrix(table, &matrix) == KR_OK);
    CHECK(KR_GetNumRowsInFloatMatrix(matrix, &rows) == KR_OK && rows == kRows);
    CHECK(KR_GetNumColumnsInFloatMatrix(matrix, &columns) == KR_OK && columns == 5);
    for (i = 1; i <= rows; ++i) {
        for (j = 3; j <= columns; ++j) {
            float f = -1.0f;
            const float fExpected = strcmp(kTexts[i - 1], j == 3 ? "hi" : j == 4 ? "lo" : "mid") == 0 ? 1.0f : 0.0f;
            CHECK(KR_GetDataFromFloatMatrix(matrix, i, j, &f) == KR_OK);
            CHECK(fabsf(f - fExpected) <= FLT_EPSILON);
            inexact += f != fExpected;
        }
    }
    /* Not a claim that is true by chance: some come back a bit off. */
    CHECK(inexact > 0);
    KR_ClearVectorData(&table);
    KR_ReleaseWorkset(workset);
    KR_ClearIntVector(&datasets);
    KR_ClearIntVector(&numbers);
    KR_ClearStringMatrix(&texts);
    KR_ClearStringMatrix(&name);
    KR_CloseProject(&project);
}

/* ---- an import whose finish failed ---- */

static void ImportsOutliveTheirProject(void)
{
    KR_Import import = NULL, kept = NULL;
    KR_Project project = NULL, none = NULL;
    int number = -5;

    CHECK(KR_InitImportNoDkp(&import) == KR_OK);
    AddValues(import, 4, 2, kTwo, kAB);
    CHECK(KR_FinishImport(&import, &project) == KR_OK);
    CHECK(KR_InitImportDataset(project, "second", &import) == KR_OK);
    /* Nothing to import: the finish fails and keeps the import. */
    CHECK(KR_FinishImportDataset(&import, &number) != KR_OK);
    CHECK(import != NULL);
    kept = import;
    CHECK(KR_CloseProject(&project) == KR_OK);
    /* The import outlives the project it was started on: still live, its
       dataset finish fails on the closed project and keeps it, and only a
       finish releases it. */
    CHECK(KR_SetDataSetName(kept, "again") == KR_OK);
    CHECK(KR_FinishImportDataset(&import, &number) != KR_OK);
    CHECK(KR_FinishImportDataset(&import, &number) != KR_E_INVALID_IMPORT_HANDLE);
    CHECK(import == kept && number == -5);
    KR_FinishImport(&import, &none);
    CHECK(import == NULL);
    if (none)
        KR_CloseProject(&none);
    CHECK(KR_SetDataSetName(kept, "again") == KR_E_INVALID_IMPORT_HANDLE);
}

int main(void)
{
    DateTimeColumns();
    CodesAndTexts();
    SeriesNames();
    QualitativeSettings();
    Deletions();
    IndicatorTerms();
    ImportsOutliveTheirProject();
    return Failures();
}
