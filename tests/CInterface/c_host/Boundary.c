/* The rules at the edge of the interface as a C host meets them: handle
 * values that are never handed out twice, slots that only release a handle of
 * their own kind, a last-error text for every failure that names the
 * function (and the argument of a handle error), the codes of argument errors
 * and a signed result type (texts copied into the host's buffers:
 * CopyOut.c). Exits with the number of failed checks. */
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <KRCommon.h>
#include <KRDataSet.h>
#include <KRErrorCodes.h>
#include <KRFloatMatrix.h>
#include <KRMFilter.h>
#include <KRMImport.h>
#include <KRMModel.h>
#include <KRMProject.h>
#include <KRMWorkset.h>
#include <KRModel.h>
#include <KRModelResults.h>
#include <KRModelStatistics.h>
#include <KRProjectFunctions.h>
#include <KRStringMatrix.h>
#include <KRStringVector.h>
#include <KRVectorData.h>
#include <KRVariable.h>
#include <KRVectors.h>

#include "HostChecks.h"

#define ROWS 12
#define COLUMNS 4

static void SignedResult(void)
{
    CHECK(sizeof(KR_ErrorCode) == 4);
    CHECK((KR_ErrorCode)-1 < 0);
    CHECK(KR_E_ERROR_LAST == 76 && KR_E_INVALID_HANDLE == 15 && KR_E_NOT_BATCH_LEVEL_MODEL == 74);
}

/* A cleared, released or stale handle is refused with the handle error, however
 * many objects are made after it. */
static void StaleHandles(void)
{
    KR_IntVector v = NULL, stale = NULL;
    KR_FloatMatrix m = NULL;
    int i, n = -1, refused = 1;

    CHECK(KR_InitIntVector(&v, 3) == KR_OK);
    stale = v;
    CHECK(KR_ClearIntVector(&v) == KR_OK && v == NULL);
    for (i = 0; i < 5000; ++i) {
        CHECK(KR_InitIntVector(&v, 3) == KR_OK);
        CHECK(v != stale);
        refused &= KR_GetIntVectorSize(stale, &n) == KR_E_INVALID_HANDLE;
        refused &= KR_InitFloatMatrix(&m, 2, 2) == KR_OK && KR_ClearFloatMatrix(&m) == KR_OK;
        KR_ClearIntVector(&v);
    }
    CHECK(refused && n == -1);
    CHECK(LastErrorEndsWith("The argument hVector is not a live handle of its kind.:In KR_GetIntVectorSize()"));
    /* Clearing a stale value twice is no double release. */
    v = stale;
    CHECK(KR_ClearIntVector(&v) == KR_OK && v == NULL);
}

static int Import(const char* szPath, KR_Project* pProject)
{
    KR_Import import = NULL;
    KR_FloatMatrix values = NULL;
    KR_StringMatrix names = NULL;
    KR_IntVector y = NULL;
    const char* columnNames[COLUMNS] = {"x1", "x2", "x3", "y"};
    int r, c, ok = 1;

    remove(szPath);
    ok &= KR_InitImport(szPath, NULL, &import) == KR_OK;
    ok &= KR_InitFloatMatrix(&values, ROWS, COLUMNS) == KR_OK;
    ok &= KR_InitStringMatrix(&names, 1, COLUMNS) == KR_OK;
    ok &= KR_SetRowStringsInMatrix(names, 1, columnNames) == KR_OK;
    for (r = 1; r <= ROWS; ++r)
        for (c = 1; c <= COLUMNS; ++c) {
            const double t = sin(0.7 * r + c) + 0.1 * c * r;
            ok &= KR_SetDataInFloatMatrix(values, r, c, (float)(c < COLUMNS ? t : 2.0 * sin(0.7 * r + 1) + t)) == KR_OK;
        }
    ok &= KR_InitIntVector(&y, 1) == KR_OK && KR_SetDataInIntVector(y, 1, COLUMNS) == KR_OK;
    ok &= KR_AddQuantitativeVariables(import, &values, &names, 1) == KR_OK;
    ok &= KR_SetYColumns(import, &y) == KR_OK;
    ok &= KR_FinishImport(&import, pProject) == KR_OK;
    KR_ClearFloatMatrix(&values);
    KR_ClearStringMatrix(&names);
    KR_ClearIntVector(&y);
    return ok;
}

/* A PLS model of the imported table, fitted; its workset handle in pWorkset. */
static int FittedModel(KR_Project project, KR_Workset* pWorkset, KR_Model* pModel)
{
    KR_IntVector datasets = NULL, numbers = NULL;
    int dataset = 0, number = 0, ok = 1;
    ok &= KR_GetDatasetNumberFromIndex(project, 1, &dataset) == KR_OK;
    ok &= KR_InitIntVector(&datasets, 1) == KR_OK && KR_SetDataInIntVector(datasets, 1, dataset) == KR_OK;
    ok &= KR_GetNewWorkset(project, datasets, pWorkset) == KR_OK && KR_CreateDefaultWorkset(*pWorkset) == KR_OK;
    ok &= KR_CreateModel(*pWorkset, 0, KR_PLS, &numbers) == KR_OK;
    ok &= KR_GetDataFromIntVector(numbers, 1, &number) == KR_OK;
    ok &= KR_GetModel(project, number, pModel) == KR_OK && KR_AutofitModel(*pModel) == KR_OK;
    KR_ClearIntVector(&datasets);
    KR_ClearIntVector(&numbers);
    return ok;
}

/* Out-slots given a live handle of another kind leave it, and the slot, as
 * they were and fail with the handle error; a view of a cleared table is a
 * stale handle. */
static void Slots(KR_Project project, KR_Model model)
{
    KR_IntVector ints = NULL;
    KR_VectorData table = NULL;
    KR_FloatMatrix view = NULL, matrixSlot;
    KR_StringVector namesSlot;
    KR_VectorData tableSlot;
    int i, n = -1, stale = 1;

    CHECK(KR_InitIntVector(&ints, 2) == KR_OK);
    CHECK(KR_GetT(model, NULL, &table) == KR_OK);

    matrixSlot = (KR_FloatMatrix)ints;
    CHECK(KR_InitFloatMatrix(&matrixSlot, 2, 2) == KR_E_INVALID_HANDLE && matrixSlot == (KR_FloatMatrix)ints);
    CHECK(LastErrorEndsWith(":In KR_InitFloatMatrix()"));
    CHECK(KR_GetDataMatrix(table, &matrixSlot) == KR_E_INVALID_HANDLE && matrixSlot == (KR_FloatMatrix)ints);
    CHECK(KR_GetDataMatrixCopy(table, &matrixSlot) == KR_E_INVALID_HANDLE && matrixSlot == (KR_FloatMatrix)ints);
    CHECK(KR_ClearFloatMatrix(&matrixSlot) == KR_E_INVALID_HANDLE && matrixSlot == (KR_FloatMatrix)ints);
    namesSlot = (KR_StringVector)ints;
    CHECK(KR_GetRowNames(table, &namesSlot) == KR_E_INVALID_HANDLE && namesSlot == (KR_StringVector)ints);
    tableSlot = (KR_VectorData)ints;
    CHECK(KR_GetT(model, NULL, &tableSlot) == KR_E_INVALID_HANDLE && tableSlot == (KR_VectorData)ints);
    CHECK(LastErrorEndsWith(":In KR_GetT()"));
    {
        /* Project and model slots refuse it with their own codes; the
         * project slot before anything is opened. */
        KR_Project projectSlot = (KR_Project)ints;
        KR_Model modelSlot = (KR_Model)ints;
        int number = 0;
        KR_Import import = NULL;
        FILE* pLeft;
        CHECK(KR_OpenProject("no-such-project.kdp", NULL, &projectSlot) == KR_E_INVALID_PROJECT_HANDLE &&
              projectSlot == (KR_Project)ints);
        CHECK(KR_OpenProjectTempDir("no-such-project.kdp", 0, ".", NULL, &projectSlot) == KR_E_INVALID_PROJECT_HANDLE &&
              projectSlot == (KR_Project)ints);
        /* The finish fails, releases the import and leaves no file. */
        remove("slot-import.dkp");
        CHECK(KR_InitImport("slot-import.dkp", NULL, &import) == KR_OK);
        CHECK(KR_FinishImport(&import, &projectSlot) == KR_E_INVALID_PROJECT_HANDLE && import == NULL &&
              projectSlot == (KR_Project)ints);
        CHECK(LastErrorEndsWith(":In FinishImport()"));
        pLeft = fopen("slot-import.dkp", "rb");
        CHECK(pLeft == NULL);
        if (pLeft)
            fclose(pLeft);
        CHECK(KR_GetModelNumber(model, &number) == KR_OK);
        CHECK(KR_GetModel(project, number, &modelSlot) == KR_E_INVALID_MODEL_HANDLE && modelSlot == (KR_Model)ints);
    }
    /* The vector lived through all of it. */
    CHECK(KR_GetIntVectorSize(ints, &n) == KR_OK && n == 2);

    /* A view kept by the host becomes stale with its table and stays so. */
    CHECK(KR_GetDataMatrix(table, &view) == KR_OK && KR_GetNumRowsInFloatMatrix(view, &n) == KR_OK && n > 0);
    CHECK(KR_ClearVectorData(&table) == KR_OK);
    for (i = 0; i < 200; ++i) {
        KR_FloatMatrix m = NULL;
        CHECK(KR_GetT(model, NULL, &table) == KR_OK && KR_GetDataMatrixCopy(table, &m) == KR_OK);
        stale &= KR_GetNumRowsInFloatMatrix(view, &n) == KR_E_INVALID_HANDLE;
        KR_ClearFloatMatrix(&m);
        KR_ClearVectorData(&table);
    }
    CHECK(stale);
    KR_ClearIntVector(&ints);
}

/* Failures that return their code name the function in the last error. */
static void LastErrors(void)
{
    int valid = -1;
    CHECK(KR_GetT(NULL, NULL, NULL) == KR_E_INVALID_MODEL_HANDLE);
    CHECK(LastErrorEndsWith("The argument hModel is null.:In KR_GetT()"));
    CHECK(KR_InitIntVector(NULL, 1) == KR_E_INVALID_HANDLE);
    CHECK(LastErrorEndsWith("The argument pSlot is null.:In KR_InitIntVector()"));
    CHECK(KR_ClearModelStatistics(NULL) == KR_E_INVALID_HANDLE);
    CHECK(LastErrorEndsWith("The argument pStatistics is null.:In KR_ClearModelStatistics()"));
    CHECK(KR_AddQuantitativeVariables(NULL, NULL, NULL, 1) == KR_E_INVALID_IMPORT_HANDLE);
    CHECK(LastErrorEndsWith("The argument hImport is null.:In AddQuantitativeVariables()"));
    CHECK(KR_IsProjectValid(".", NULL, &valid) != KR_OK && valid == 0);
    CHECK(LastErrorEndsWith(":In KR_IsProjectValid()"));
    CHECK(KR_GetMissingValue(NULL) == KR_E_INVALID_PARAMETER);
    CHECK(LastErrorEndsWith(":In KR_GetMissingValue()"));
    /* Refusals that tell the sink nothing still set the last error. */
    CHECK(KR_SetPluginFilterOptions(NULL, "no such plug-in", "x") == KR_E_UNKNOWN_EXCEPTION);
    CHECK(LastErrorEndsWith("No plug-in filter of that name is registered.:In KR_SetPluginFilterOptions"));
    CHECK(KR_GetTCrit(NULL, 1, 0.95f, NULL) == KR_E_INVALID_MODEL_HANDLE);
    CHECK(KR_CanRecover(NULL, ".", &valid) == KR_E_INVALID_PARAMETER);
    CHECK(LastErrorEndsWith(":In KR_CanRecover()"));
    CHECK(KR_CanRecover("p.dkp", "no-such-root/x", &valid) == KR_E_FILE_NOT_FOUND);
    CHECK(LastErrorEndsWith("The temporary directory does not exist.:In KR_CanRecover()"));
}

/* Argument errors: the codes their functions name, and code 1 with the
 * reason in the last error where a function names no code of its own. */
#define ARGUMENT_CASE(call, code, text)                                                                                \
    do {                                                                                                               \
        const KR_ErrorCode eGot = (call);                                                                              \
        if (eGot != (code) || !LastErrorEndsWith(text)) {                                                              \
            fprintf(stderr, "%s:%d: %s gave %d, not %d with \"%s\"\n", __FILE__, __LINE__, #call, (int)eGot,           \
                    (int)(code), text);                                                                                \
            ++s_failures;                                                                                              \
        }                                                                                                              \
    } while (0)

static void ArgumentCodes(KR_Project project, KR_Workset workset, KR_Model model)
{
    KR_Scaling scaling;
    KR_IntVector numbers = NULL;
    float f = 0.0f;
    const float nan = (float)NAN;

    memset(&scaling, 0, sizeof scaling);
    scaling.eScalingType = KR_Scaling_UnitVariance;
    scaling.eCenteringType = KR_Centering_Auto;
    scaling.fPercentOfCenter = 1.0f;
    ARGUMENT_CASE(KR_GetTCrit(model, 1, 2.0f, &f), KR_E_UNKNOWN_EXCEPTION, "Invalid value in fpLevel:In KR_GetTCrit()");
    ARGUMENT_CASE(KR_GetTCrit(model, 1, nan, &f), KR_E_UNKNOWN_EXCEPTION, "Invalid value in fpLevel:In KR_GetTCrit()");
    ARGUMENT_CASE(KR_GetDModXCrit(model, 1, KR_Normalized_Default, 2.0f, &f), KR_E_UNKNOWN_EXCEPTION,
                  "Invalid value in fpLevel:In KR_GetDModXCrit()");
    ARGUMENT_CASE(KR_SetScaling(workset, 0, 99, &scaling), KR_E_UNKNOWN_EXCEPTION,
                  "Workset variable index out of range.:In KR_SetScaling");
    ARGUMENT_CASE(KR_GetScaling(workset, 1, 99, &scaling), KR_E_UNKNOWN_EXCEPTION,
                  "Workset variable index out of range.:In KR_GetScaling");
    scaling.eScalingType = (KR_ScalingTypeEnum)99;
    ARGUMENT_CASE(KR_SetScaling(workset, 0, 1, &scaling), KR_E_UNKNOWN_EXCEPTION,
                  "Unknown scaling type.:In KR_SetScaling");
    ARGUMENT_CASE(KR_CreateModel(workset, 0, (KR_ModelType)99, &numbers), KR_E_UNKNOWN_EXCEPTION,
                  "Unknown model type:In KR_CreateModel");
    /* A mother workset without classes is stored alone, and its number is
     * the only result. */
    {
        KR_Workset mother = NULL;
        int n = 0, iNumber = 0;
        CHECK(KR_GetWorksetCopy(model, &mother) == KR_OK);
        CHECK(KR_CreateModel(mother, 1, KR_PLS_Class, &numbers) == KR_OK);
        CHECK(KR_GetIntVectorSize(numbers, &n) == KR_OK && n == 1);
        CHECK(KR_GetDataFromIntVector(numbers, 1, &iNumber) == KR_OK && iNumber >= 1);
        CHECK(KR_ClearIntVector(&numbers) == KR_OK && numbers == NULL);
        CHECK(KR_ReleaseWorkset(mother) == KR_OK);
    }
    /* A request that would store another model than asked: a Y-side type
     * without Y terms. */
    {
        KR_Workset withoutY = NULL;
        CHECK(KR_GetWorksetCopy(model, &withoutY) == KR_OK && KR_RemoveVariable(withoutY, 1, -1) == KR_OK);
        ARGUMENT_CASE(KR_CreateModel(withoutY, 0, KR_PLS, &numbers), KR_E_MODEL_TYPE_NOT_SETTABLE,
                      "The model type needs Y terms, and the workset has none.:In KR_CreateModel");
        CHECK(numbers == NULL);
        CHECK(KR_ReleaseWorkset(withoutY) == KR_OK);
    }
    ARGUMENT_CASE(KR_ChangeModelType(model, (KR_ModelType)99, 0), KR_E_UNKNOWN_EXCEPTION,
                  "Unknown model type:In KR_ChangeModelType()");
    ARGUMENT_CASE(KR_SetHierarchicalBaseModel(model, 3), KR_E_UNKNOWN_EXCEPTION,
                  "Not a valid setting in eIncludeVar.:In KR_SetHierarchicalBaseModel()");
    ARGUMENT_CASE(KR_SetObservationClass(workset, 1, -1), KR_E_UNKNOWN_EXCEPTION,
                  "Class numbers must be larger than or equal to 0.:In KR_SetObservationClass");
    ARGUMENT_CASE(KR_SetObservationClass(workset, 0, 1), KR_E_INVALID_INDEX,
                  "Workset observation index out of range.:In KR_SetObservationClass");
    ARGUMENT_CASE(KR_InitIntVector(&numbers, -1), KR_E_INVALID_PARAMETER, ":In KR_InitIntVector()");
    CHECK(numbers == NULL);
    (void)project;
}

/* The struct KR_GetScaling fills: all zero after a failure for the term's
 * index (a defined setting: no scaling, no centring, no block), as it was
 * after a failure for the handle or a null struct. */
static void ScalingAfterFailures(KR_Workset workset)
{
    KR_Scaling scaling, zero;
    memset(&zero, 0, sizeof zero);
    memset(&scaling, 0x5A, sizeof scaling);
    CHECK(KR_GetScaling(workset, 0, 99, &scaling) == KR_E_UNKNOWN_EXCEPTION);
    CHECK(memcmp(&scaling, &zero, sizeof scaling) == 0);
    memset(&scaling, 0x5A, sizeof scaling);
    CHECK(KR_GetScaling(workset, 0, 0, &scaling) == KR_E_UNKNOWN_EXCEPTION);
    CHECK(LastErrorEndsWith("Workset index out of range.:In KR_GetScaling"));
    CHECK(scaling.eScalingType == KR_Scaling_None && scaling.eCenteringType == KR_Centering_None &&
          scaling.fWeight == 0.0f && scaling.fCenter == 0.0f && scaling.fPercentOfCenter == 0.0f &&
          scaling.eBlockScalingType == KR_BlockScaling_None && scaling.iScalingBlock == 0);
    {
        unsigned char pattern[sizeof(KR_Scaling)];
        memset(pattern, 0x5A, sizeof pattern);
        memset(&scaling, 0x5A, sizeof scaling);
        CHECK(KR_GetScaling(NULL, 0, 1, &scaling) == KR_E_INVALID_HANDLE);
        CHECK(memcmp(&scaling, pattern, sizeof scaling) == 0);
    }
    CHECK(KR_GetScaling(workset, 0, 1, &scaling) == KR_OK && scaling.fPercentOfCenter == 1.0f);
}

/* Rows and columns of a result table as the host reads them. */
static void Shape(KR_VectorData table, int* piRows, int* piColumns)
{
    KR_FloatMatrix m = NULL;
    *piRows = *piColumns = -1;
    if (KR_GetDataMatrix(table, &m) == KR_OK) {
        KR_GetNumRowsInFloatMatrix(m, piRows);
        KR_GetNumColumnsInFloatMatrix(m, piColumns);
    }
}

/* The per-component tables are shaped as the headers say: A x 1, or
 * (A + 1) x 1 for the forms that start at component 0. */
static void Shapes(KR_Model model)
{
    typedef KR_ErrorCode (*TableFn)(KR_Model, KR_VectorData*);
    static const struct
    {
        TableFn fn;
        int iExtraRows;
    } cases[] = {{KR_GetR2X, 0}, {KR_GetQ2Cum, 0},      {KR_GetS2X, 1},        {KR_GetSSY, 1},
                 {KR_GetSDT, 0}, {KR_GetIterations, 0}, {KR_GetEigenValues, 0}};
    int k, a = 0;
    CHECK(KR_GetNumberOfPredictiveComponents(model, &a) == KR_OK && a >= 2);
    for (k = 0; k < (int)(sizeof cases / sizeof cases[0]); ++k) {
        KR_VectorData table = NULL;
        int rows = 0, columns = 0;
        CHECK(cases[k].fn(model, &table) == KR_OK);
        Shape(table, &rows, &columns);
        if (rows != a + cases[k].iExtraRows || columns != 1) {
            fprintf(stderr, "table %d: %d x %d, not %d x 1\n", k, rows, columns, a + cases[k].iExtraRows);
            ++s_failures;
        }
        KR_ClearVectorData(&table);
    }
}

int main(void)
{
    const char* szPath = "c_boundary.kdp";
    KR_Project project = NULL;
    KR_Workset workset = NULL;
    KR_Model model = NULL;

    SignedResult();
    StaleHandles();
    LastErrors();
    CHECK(Import(szPath, &project));
    CHECK(FittedModel(project, &workset, &model));
    if (model) {
        Slots(project, model);
        Shapes(model);
        ArgumentCodes(project, workset, model);
        ScalingAfterFailures(workset);
    }
    KR_ReleaseWorkset(workset);
    {
        /* The lists a dataset hands out die with it: afterwards they are
         * refused like stale handles, never read. */
        KR_Dataset dataset = NULL;
        KR_VariableVector variables = NULL;
        KR_DatasetTypeVector types = NULL;
        int dataNumber = 0, n = -1;
        CHECK(KR_GetDatasetNumberFromIndex(project, 1, &dataNumber) == KR_OK);
        CHECK(KR_GetDataset(project, dataNumber, &dataset) == KR_OK);
        CHECK(KR_GetDataSetVariableNames(dataset, &variables) == KR_OK);
        CHECK(KR_GetNumVariablesInVector(variables, &n) == KR_OK && n == COLUMNS);
        CHECK(KR_GetDataSetTypes(dataset, &types) == KR_OK && KR_GetSizeOfDatasetTypeVector(types, &n) == KR_OK);
        CHECK(KR_CloseProject(&project) == KR_OK);
        n = -1;
        CHECK(KR_GetNumVariablesInVector(variables, &n) == KR_E_INVALID_HANDLE && n == -1);
        CHECK(KR_GetSizeOfDatasetTypeVector(types, &n) == KR_E_INVALID_HANDLE && n == -1);
        CHECK(LastErrorEndsWith(
            "The argument pTypes is not a live handle of its kind.:In KR_GetSizeOfDatasetTypeVector()"));
    }
    remove(szPath);
    return Failures();
}
