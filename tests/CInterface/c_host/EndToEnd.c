/* The host's main road in C11, through the exported functions only: import
 * a table with variable and observation names and a Y column into a new
 * project file, make a workset over the dataset and reset it to its default
 * (Y from the import), create PCA, PLS and OPLS models, autofit them with
 * the default cross-validation, save, close and reopen: the same models,
 * component counts, scores and cross-validated scores; the parameter vectors
 * of the reopened models with the codes of their checks. Exits with the number of
 * failed checks. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "HostChecks.h"
#include "HostImport.h"
#include <KRCommon.h>
#include <KRErrorCodes.h>
#include <KRFloatMatrix.h>
#include <KRMImport.h>
#include <KRMModel.h>
#include <KRMProject.h>
#include <KRModel.h>
#include <KRModelStatistics.h>
#include <KRModelParameters.h>
#include <KRMWorkset.h>
#include <KRModelResults.h>
#include <KRObservationQueries.h>
#include <KRProjectFunctions.h>
#include <KRStringMatrix.h>
#include <KRStringVector.h>
#include <KRVectorData.h>
#include <KRVectors.h>

/* Columns 1 to 5 are X and column 6 is Y. MAXVALUES reserves 24 * 64 = 1536 floats per model, so
   the score tables of one model may have 64 columns together before Append refuses. */
#define ROWS 24
#define XVARS 5
#define MODELS 3
#define MAXVALUES (ROWS * 64)

/* What a fitted model shows the host. */
typedef struct Fitted
{
    /* The number the project gave the model. It must be the same after reopening, because
       Parameters and Information look the models up by 1, 2 and 3. */
    int iModel;
    int eType;
    int nComponents;
    /* Count of floats in use at the front of values and also the place where the next table is
       appended, so it has to be 0 before the first Append. */
    int nValues;
    float values[MAXVALUES];
} Fitted;

/* Cell of the test table, with r and c counted from 1. Every column mixes the same two patterns, a
   and b, so a few components describe the table, and a small sine term keeps the columns from
   being exact combinations. No random numbers are used, so each run fits the same data. */
static float Value(int r, int c)
{
    const double a = sin(0.41 * r), b = cos(0.17 * r * r);
    /* The Y column is built from the same a and b as X, which gives the PLS and OPLS models
       something to predict. */
    if (c > XVARS)
        return (float)(3.0 * a - b + 0.05 * sin(7.3 * r));
    /* The weights of a and b run in opposite directions across the columns: column 1 is a + 5b +
       10, column 5 is 5a + b + 50, each plus the small term. The 10 * c offset gives the columns
       different means. */
    return (float)(c * a + (XVARS + 1 - c) * b + 0.1 * sin(2.3 * r * c) + 10.0 * c);
}

/* Wraps Value in the callback signature that HostTable takes. Value itself stays callable, since
   Information also fills its second dataset from it. */
static float TableValue(const void* pContext, int r, int c)
{
    (void)pContext;
    return Value(r, c);
}

static void VariableName(const void* pContext, int c, char* sz, size_t size)
{
    (void)pContext;
    if (c <= XVARS)
        snprintf(sz, size, "x%d", c);
    else
        snprintf(sz, size, "quality");
}

static void ObservationName(const void* pContext, int r, char* sz, size_t size)
{
    (void)pContext;
    /* Two digits with a leading zero: observation 1 is batch-01 and observation 24 is batch-24,
       the names Information compares after reopening. */
    snprintf(sz, size, "batch-%02d", r);
}

static int Import(const char* szPath, KR_Project* pProject)
{
    /* Position of the Y column, 6, counted from 1. The table holds the address of this local, so
       it is good only until this function returns. */
    const int y = XVARS + 1;
    const HostTable table = {ROWS, XVARS + 1, TableValue, VariableName, ObservationName, NULL, &y, 1, "plant"};
    return HostImport(szPath, &table, pProject);
}

/* Appends the values of a result table, row by row. */
static int Append(KR_VectorData table, Fitted* pFitted)
{
    /* Starts at NULL and is cleared at the single exit, so the copied matrix is given back on
       success and on failure alike. */
    KR_FloatMatrix matrix = NULL;
    int rows = 0, columns = 0, r, ok = 1;
    ok &= KR_GetDataMatrixCopy(table, &matrix) == KR_OK;
    ok &=
        KR_GetNumRowsInFloatMatrix(matrix, &rows) == KR_OK && KR_GetNumColumnsInFloatMatrix(matrix, &columns) == KR_OK;
    /* Refuses an empty table and one that would run past the buffer before a single value is
       written. With 1500 values held, a 24 by 2 table would need 1548 places and is turned down. */
    if (!ok || rows * columns <= 0 || pFitted->nValues + rows * columns > MAXVALUES)
        ok = 0;
    /* Row r goes to nValues + (r - 1) * columns. With 48 values held and two columns, row 3 starts
       at index 52. The loop stops at the first row that fails. */
    for (r = 1; ok && r <= rows; ++r)
        ok &= KR_GetRowDataFromFloatMatrix(matrix, r, pFitted->values + pFitted->nValues + (r - 1) * columns) == KR_OK;
    /* The count moves only after every row has arrived, so a table that failed halfway does not
       count as stored. */
    if (ok)
        pFitted->nValues += rows * columns;
    KR_ClearFloatMatrix(&matrix);
    return ok;
}

/* The fitted scores of every predictive component, then the cross-validated
 * scores of the first component. */
static int Scores(KR_Model model, Fitted* pFitted)
{
    KR_VectorData table = NULL;
    /* The logical and keeps Append from running on a table that KR_GetT did not deliver. The NULL
       component list asks for no particular selection. */
    int ok = KR_GetT(model, NULL, &table) == KR_OK && Append(table, pFitted);
    KR_ClearVectorData(&table);
    /* Skipped when the first table failed. The order of the two tables matters, because main
       compares the buffers of the fitted and the reopened model position by position. */
    ok = ok && KR_GetTcvAll(model, 1, &table) == KR_OK && Append(table, pFitted);
    KR_ClearVectorData(&table);
    return ok;
}

static int Describe(KR_Project project, int iModel, Fitted* pFitted)
{
    /* Takes type and component counts from the project's model list, then fetches the handle by
       number and lets Scores fill the buffer. An unfitted model gives 0. The caller must pass a
       zeroed Fitted, as the scores are appended. */
    KR_ModelInfo info;
    KR_Model model = NULL;
    int ok = KR_GetModelInfo(project, iModel, &info) == KR_OK && info.bIsFitted == 1;
    pFitted->iModel = iModel;
    pFitted->eType = (int)info.eModelType;
    /* Both kinds are added, so an OPLS model with one predictive and one X-orthogonal component
       counts as 2. A change in either number shows up in the comparison after reopening unless the
       other makes up for it. */
    pFitted->nComponents = info.iNumPredictiveComponents + info.iNumXOrthogonalComponents;
    ok &= KR_GetModel(project, iModel, &model) == KR_OK;
    return ok && Scores(model, pFitted);
}

/* The name of result vector i of a table ("" when there is none). */
static void VectorName(KR_VectorData table, int i, char* sz, int n)
{
    KR_StringVector names = NULL;
    /* Emptied first because the caller uses one buffer for several tables: without this, a failed
       call could leave the name of an earlier table there and let a comparison pass. */
    sz[0] = 0;
    if (KR_GetColumnNames(table, &names) == KR_OK)
        KR_GetStringFromVector(names, i, sz, n);
}

/* The parameter vectors of the reopened PCA (1), PLS (2) and OPLS (3)
 * models: each family answers its own kind and refuses the others with its
 * code, leaving the result slot as it was. */
static void Parameters(KR_Project project)
{
    /* The numbers 1, 2 and 3 follow from the order of the types array in main; reordering that
       array would hand the wrong family to the checks below. */
    KR_Model pca = NULL, pls = NULL, opls = NULL;
    /* The handle that table held after the last successful call. It is only compared with table,
       never passed to the library, and has to be taken again after a success that is followed by
       checks for an untouched slot. */
    KR_VectorData table = NULL, kept = NULL;
    KR_IntVector comps = NULL;
    KR_ModelInfo info;
    char sz[64];
    float f = -1.0f;

    CHECK(KR_GetModel(project, 1, &pca) == KR_OK && KR_GetModel(project, 2, &pls) == KR_OK &&
          KR_GetModel(project, 3, &opls) == KR_OK);
    /* A list with the single component 1, used where a call is to be tried with an explicit
       selection; the other calls pass NULL. */
    CHECK(KR_InitIntVector(&comps, 1) == KR_OK && KR_SetDataInIntVector(comps, 1, 1) == KR_OK);

    /* PCA: loadings and their rounds; no weights, Y side or coefficients. */
    CHECK(KR_GetP(pca, &comps, KR_Reconstruct_Default, &table) == KR_OK);
    /* Result vectors are named by model number, kind and component: M1.p[1] is the first loading
       of model 1. */
    VectorName(table, 1, sz, (int)sizeof sz);
    CHECK(strcmp(sz, "M1.p[1]") == 0);
    kept = table;
    /* A successful call puts a new handle in the slot, which is why table must differ from kept
       here and kept is taken anew on the next line. */
    CHECK(KR_GetPCorrelation(pca, NULL, &table) == KR_OK && table != kept);
    kept = table;
    /* From here to KR_GetQ each call must be refused for a PCA model. Because table is compared
       with the same kept handle, the checks also show that an output slot keeps its old result on
       refusal. */
    CHECK(KR_GetW(pca, NULL, KR_Reconstruct_Default, &table) == KR_E_NOT_PREDICTIVE_MODEL && table == kept);
    CHECK(KR_GetPc(pca, NULL, KR_Reconstruct_Default, &table) == KR_E_NOT_PREDICTIVE_MODEL && table == kept);
    CHECK(KR_GetC(pca, NULL, &table) == KR_E_NOT_PREDICTIVE_MODEL && table == kept);
    CHECK(KR_GetVIP(pca, NULL, KR_Reconstruct_Default, &table) == KR_E_NOT_PREDICTIVE_MODEL && table == kept);
    CHECK(KR_GetCoefficientsCS(pca, 1, NULL, KR_Reconstruct_Default, KR_ResolveHierachical_Default, &table) ==
          KR_E_NOT_PREDICTIVE_MODEL);
    /* The code differs from the ones above: KR_GetQ asks for an OPLS model, not merely for a
       predictive one. */
    CHECK(KR_GetQ(pca, NULL, &table) == KR_E_NOT_OPLS_MODEL && table == kept);
    CHECK(KR_GetPcv(pca, 1, KR_Reconstruct_Default, &table) == KR_OK);
    /* f starts at -1, so a call that reports success without writing a value fails the check. */
    CHECK(KR_GetPcvSEDF(pca, 1, &f) == KR_OK && f >= 1.0f);

    /* PLS: weights, Y weights, VIP and every coefficient form. */
    CHECK(KR_GetW(pls, NULL, KR_Reconstruct_Default, &table) == KR_OK);
    CHECK(KR_GetWStar(pls, &comps, KR_Reconstruct_Default, &table) == KR_OK);
    CHECK(KR_GetWStarC(pls, NULL, KR_Reconstruct_Default, &table) == KR_OK);
    CHECK(KR_GetC(pls, NULL, &table) == KR_OK && KR_GetCCorrelation(pls, NULL, &table) == KR_OK);
    CHECK(KR_GetPc(pls, NULL, KR_Reconstruct_Default, &table) == KR_OK);
    CHECK(KR_GetPcCorr(pls, NULL, &table) == KR_OK);
    CHECK(KR_GetVIP(pls, NULL, KR_Reconstruct_Default, &table) == KR_OK);
    CHECK(KR_GetCoefficients(pls, 1, NULL, KR_Reconstruct_Default, &table) == KR_OK);
    VectorName(table, 1, sz, (int)sizeof sz);
    /* Coefficients carry the Y variable in their name besides the model and the component. */
    CHECK(strcmp(sz, "M2.Coeff[1](quality)") == 0);
    CHECK(KR_GetCoefficientsCenterd(pls, 1, NULL, KR_Reconstruct_Default, &table) == KR_OK);
    CHECK(KR_GetCoefficientsMLR(pls, 1, NULL, KR_Reconstruct_Default, &table) == KR_OK);
    CHECK(KR_GetCoefficientsCS(pls, 1, &comps, KR_Reconstruct_Default, KR_ResolveHierachical_Default, &table) == KR_OK);
    CHECK(KR_GetCoefficientsRotated(pls, 1, NULL, KR_Reconstruct_Default, KR_CoefficientsRotated_MLR, &table) == KR_OK);
    CHECK(KR_GetCoefficientsCSCI(pls, 1, NULL, KR_Reconstruct_Default, &table) == KR_OK);
    CHECK(KR_GetCoefficientsCScv(pls, 1, 1, KR_Reconstruct_Default, &table) == KR_OK);
    CHECK(KR_GetCoefficientsCScvSE(pls, 1, 1, KR_Reconstruct_Default, &table) == KR_OK);
    CHECK(KR_GetWcv(pls, 1, KR_Reconstruct_Default, &table) == KR_OK && KR_GetCcvSE(pls, 1, &table) == KR_OK);
    CHECK(KR_GetVIPCI(pls, 1, KR_Reconstruct_Default, &table) == KR_OK);
    /* Taken before two refusals. The call for column term 2 does not compare the slot itself, so
       the comparison at KR_GetPo covers both. */
    kept = table;
    /* The model has one Y column, so column term 2 lies outside it. The error text is read
       straight afterwards and has to name the term that was refused. */
    CHECK(KR_GetCoefficientsCScv(pls, 1, 2, KR_Reconstruct_Default, &table) == KR_E_INVALID_PARAMETER);
    CHECK(KR_GetLastError(sz, (int)sizeof sz) == KR_OK && strstr(sz, "column term 2") != NULL);
    CHECK(KR_GetPo(pls, NULL, KR_Reconstruct_Default, &table) == KR_E_NOT_OPLS_MODEL && table == kept);
    /* This refusal comes with the general exception code, unlike KR_GetPo on the same model, which
       answers KR_E_NOT_OPLS_MODEL. Hosts see the codes, so the difference is held fast here. */
    CHECK(KR_GetVIPPredictive(pls, KR_Reconstruct_Default, &table) == KR_E_UNKNOWN_EXCEPTION && table == kept);

    /* OPLS: the orthogonal X side when it has one, no Y-side orthogonal component, the last
     * predictive component alone for coefficients and VIP. */
    CHECK(KR_GetModelInfo(project, 3, &info) == KR_OK);
    /* How many orthogonal components there are is decided by the autofit, so both outcomes are
       accepted and each has its own expected answers. Without any, KR_GetPo and KR_GetPoSo give
       two different codes. */
    if (info.iNumXOrthogonalComponents > 0) {
        CHECK(KR_GetPo(opls, NULL, KR_Reconstruct_Default, &table) == KR_OK);
        VectorName(table, 1, sz, (int)sizeof sz);
        CHECK(strcmp(sz, "M3.po[1]") == 0);
        CHECK(KR_GetWo(opls, NULL, KR_Reconstruct_Default, &table) == KR_OK);
        CHECK(KR_GetPoSo(opls, NULL, KR_Reconstruct_Default, &table) == KR_OK);
    } else {
        CHECK(KR_GetPo(opls, NULL, KR_Reconstruct_Default, &table) == KR_E_NO_X_SIDE_COMPONENTS);
        CHECK(KR_GetPoSo(opls, NULL, KR_Reconstruct_Default, &table) == KR_E_NO_VALID_COMPONENTS);
    }
    CHECK(KR_GetQ(opls, NULL, &table) == KR_OK && KR_GetPq(opls, NULL, KR_Reconstruct_Default, &table) == KR_OK);
    CHECK(KR_GetVIP(opls, NULL, KR_Reconstruct_Default, &table) == KR_OK);
    CHECK(KR_GetVIPOrthogonal(opls, KR_Reconstruct_Default, &table) == KR_OK);
    CHECK(KR_GetCoefficientsCS(opls, 1, NULL, KR_Reconstruct_Default, KR_ResolveHierachical_Default, &table) == KR_OK);
    /* Serves the next three refusals: the middle one does not look at the slot, but the comparison
       in the last one would reveal a change made by it. */
    kept = table;
    CHECK(KR_GetCo(opls, NULL, &table) == KR_E_NO_Y_SIDE_COMPONENTS && table == kept);
    /* The OPLS model has one predictive component, so 2 is not the last one and is refused, while
       1 was accepted for the scaled coefficients above. */
    CHECK(KR_GetCoefficients(opls, 2, NULL, KR_Reconstruct_Default, &table) == KR_E_ONLY_LAST_COMPONENT);
    CHECK(KR_GetVIPcv(opls, 0, KR_Reconstruct_Default, &table) == KR_E_COMPONENT_ZERO_INVALID && table == kept);

    /* Gives back the result still in the slot after all the calls that shared it. */
    CHECK(KR_ClearVectorData(&table) == KR_OK);
    KR_ClearIntVector(&comps);
}

/* What the reopened PCA (1), PLS (2) and OPLS (3) models tell about
 * themselves: kinds, counts, option defaults, levels, columns, observations
 * and classes; then a PLS model of a second dataset with a qualitative
 * variable and a lagged column names both. */
static void Information(KR_Project project)
{
    /* Expected answers by model, in the order PCA, PLS, OPLS. The OPLS model answers yes to the
       PLS question too, and pls[k] further down selects the checks of the Y side. */
    static const int pca[MODELS] = {1, 0, 0}, pls[MODELS] = {0, 1, 1};
    int k;
    for (k = 0; k < MODELS; ++k) {
        KR_Model model = NULL;
        KR_ModelOptionsStruct options;
        KR_StringVector names = NULL;
        KR_IntVector classes = NULL;
        KR_VectorData table = NULL;
        char sz[32];
        float level = 0.0f;
        /* Counts start at -7, which none of the checks expects, so an output that was not written
           cannot pass for the expected 0 or -1. */
        int n = -7, total = -7, predictive = -7, i;
        CHECK(KR_GetModel(project, k + 1, &model) == KR_OK);
        CHECK(KR_IsModelPCA(model, &n) == KR_OK && n == pca[k]);
        CHECK(KR_IsModelPLS(model, &n) == KR_OK && n == pls[k]);
        CHECK(KR_IsModelClass(model, &n) == KR_OK && n == 0);
        CHECK(KR_GetModelClass(model, &n) == KR_OK && n == -1);
        CHECK(KR_IsModelCrossValidated(model, &n) == KR_OK && n == 1);
        /* The 3 comes from KR_SetCVGroupAsEveryNthObservation in main and has survived saving and
           reopening. Changing it there means changing it here. */
        CHECK(KR_GetCrossValidationRounds(model, &n) == KR_OK && n == 3);
        CHECK(KR_GetNumberOfComponents(model, &total) == KR_OK && total >= 1);
        /* The OPLS model keeps one predictive component and its others are orthogonal. For PCA and
           PLS all components are predictive, so the two counts agree. */
        CHECK(KR_GetNumberOfPredictiveComponents(model, &predictive) == KR_OK && predictive == (k == 2 ? 1 : total));
        CHECK(KR_GetNumberOfYOrthogonalComponents(model, &n) == KR_OK && n == 0);
        CHECK(KR_GetModelOptions(model, &options) == KR_OK && options.StandardizedResiduals == 1 &&
              options.AdjustedR2 == 0 && options.CoefficientType == 0 && options.AbsoluteDModX == 0 &&
              options.ModelingPowerWeightedDModX == 1);
        CHECK(KR_GetDefaultProbabilityLevel(model, &level) == KR_OK && level == 0.95f);
        CHECK(KR_GetConfidenceLevel(model, &level) == KR_OK && level == 0.95f);
        /* This is 1.0f - 0.95f in single precision. 0.95f is slightly below 0.95, so the
           difference is about 0.050000012 and not equal to 0.05f; the exact comparison needs this
           literal. */
        CHECK(KR_GetSignificanceLevel(model, &level) == KR_OK && level == 0.050000012f);
        CHECK(KR_GetColumnXSize(model, &n) == KR_OK && n == XVARS);
        for (i = 1; i <= XVARS; ++i) {
            char expected[8];
            snprintf(expected, sizeof expected, "x%d", i);
            CHECK(KR_GetColumnXNameByIndex(model, i, 1, sz, (int)sizeof sz) == KR_OK && strcmp(sz, expected) == 0);
            /* Name and index must lead back to each other for every column. */
            CHECK(KR_GetColumnXIndexByName(model, expected, 1, &n) == KR_OK && n == i);
        }
        /* Lookup by name respects case: X1 is not x1. An unknown name is no error; the call
           succeeds and the index is -1. */
        CHECK(KR_GetColumnXIndexByName(model, "X1", 1, &n) == KR_OK && n == -1);
        CHECK(KR_GetColumnXNameByIndex(model, XVARS + 1, 1, sz, (int)sizeof sz) == KR_E_INVALID_PARAMETER);
        if (pls[k]) {
            CHECK(KR_GetColumnYSize(model, &n) == KR_OK && n == 1);
            CHECK(KR_GetColumnYNameByIndex(model, 1, 1, sz, (int)sizeof sz) == KR_OK && strcmp(sz, "quality") == 0);
            CHECK(KR_GetR2Y(model, &table) == KR_OK);
        } else {
            /* n is already -1 from the lookup of X1, so this holds whether the refused call writes
               -1 or leaves n alone. */
            CHECK(KR_GetColumnYSize(model, &n) == KR_E_UNKNOWN_EXCEPTION && n == -1);
            /* For the PCA model nothing has filled table yet in this pass, so NULL shows that the
               refusal left the slot empty. */
            CHECK(KR_GetR2Y(model, &table) == KR_E_NOT_PREDICTIVE_MODEL && table == NULL);
        }
        CHECK(KR_GetR2X(model, &table) == KR_OK && KR_ClearVectorData(&table) == KR_OK);
        CHECK(KR_GetOPLSR2Q2Overview(model, &table) == (k == 2 ? KR_OK : KR_E_NOT_OPLS_MODEL));
        KR_ClearVectorData(&table);
        CHECK(KR_GetNumberOfObservations(model, &n) == KR_OK && n == ROWS);
        CHECK(KR_GetObservationNames(model, 1, &names) == KR_OK && KR_GetNumStringsInVector(names, &n) == KR_OK &&
              n == ROWS);
        /* The last name is checked as well as the count, which ties the list to the order of the
           imported rows. */
        CHECK(KR_GetStringFromVector(names, ROWS, sz, (int)sizeof sz) == KR_OK && strcmp(sz, "batch-24") == 0);
        CHECK(KR_GetObservationName(model, 1, 1, sz, (int)sizeof sz) == KR_OK && strcmp(sz, "batch-01") == 0);
        CHECK(KR_GetObservationName(model, ROWS + 1, 1, sz, (int)sizeof sz) == KR_E_INVALID_PARAMETER);
        CHECK(KR_ClearStringVector(&names) == KR_OK);
        /* No classes: the caller's vector is released and the slot cleared. */
        CHECK(KR_InitIntVector(&classes, 2) == KR_OK);
        CHECK(KR_GetObservationClasses(model, &classes) == KR_OK && classes == NULL);
    }
    {
        /* A second dataset: x1, quality and the qualitative "mode". */
        KR_Import import = NULL;
        KR_FloatMatrix values = NULL;
        KR_StringMatrix variableNames = NULL, modes = NULL, modeName = NULL, observationNames = NULL;
        /* y is used twice: first for the position of the Y column in the import, later for the
           variable that gets the lag. */
        KR_IntVector y = NULL, datasets = NULL, numbers = NULL;
        KR_FloatVector lags = NULL;
        KR_Workset workset = NULL;
        KR_Model model = NULL;
        int r, dataset = 0, n = 0, index = 0, i, found = 0;
        char sz[32];
        CHECK(KR_InitImportDataset(project, "shift", &import) == KR_OK);
        CHECK(KR_InitFloatMatrix(&values, ROWS, 2) == KR_OK && KR_InitStringMatrix(&variableNames, 1, 2) == KR_OK);
        CHECK(KR_InitStringMatrix(&modes, ROWS, 1) == KR_OK && KR_InitStringMatrix(&modeName, 1, 1) == KR_OK);
        CHECK(KR_InitStringMatrix(&observationNames, ROWS, 1) == KR_OK);
        CHECK(KR_SetStringInMatrix(variableNames, 1, 1, "x1") == KR_OK);
        CHECK(KR_SetStringInMatrix(variableNames, 1, 2, "quality") == KR_OK);
        CHECK(KR_SetStringInMatrix(modeName, 1, 1, "mode") == KR_OK);
        for (r = 1; r <= ROWS; ++r) {
            snprintf(sz, sizeof sz, "s-%02d", r);
            CHECK(KR_SetStringInMatrix(observationNames, r, 1, sz) == KR_OK);
            CHECK(KR_SetDataInFloatMatrix(values, r, 1, Value(r, 1)) == KR_OK);
            CHECK(KR_SetDataInFloatMatrix(values, r, 2, Value(r, XVARS + 1)) == KR_OK);
            /* Every third row is high, so 8 of the 24 rows are high and 16 low, and both levels
               occur. */
            CHECK(KR_SetStringInMatrix(modes, r, 1, r % 3 ? "low" : "high") == KR_OK);
        }
        CHECK(KR_AddQuantitativeVariables(import, &values, &variableNames, 1) == KR_OK);
        CHECK(KR_AddQualitativeVariables(import, &modes, &modeName, 1) == KR_OK);
        CHECK(KR_SetObservationNames(import, &observationNames, 1) == KR_OK);
        /* Column 2 is quality, counting in the order in which the variables were added: x1,
           quality, then mode. */
        CHECK(KR_InitIntVector(&y, 1) == KR_OK && KR_SetDataInIntVector(y, 1, 2) == KR_OK);
        CHECK(KR_SetYColumns(import, &y) == KR_OK);
        CHECK(KR_FinishImportDataset(&import, &dataset) == KR_OK && dataset > 0);
        CHECK(KR_InitIntVector(&datasets, 1) == KR_OK && KR_SetDataInIntVector(datasets, 1, dataset) == KR_OK);
        CHECK(KR_GetNewWorkset(project, datasets, &workset) == KR_OK);
        CHECK(KR_CreateDefaultWorkset(workset) == KR_OK);
        /* x1 lagged by 2 steps joins X. */
        CHECK(KR_InitFloatVector(&lags, 1) == KR_OK && KR_SetDataInFloatVector(lags, 1, 2.0f) == KR_OK);
        /* The same vector now names variable 1, x1, as the one to be lagged. */
        CHECK(KR_SetDataInIntVector(y, 1, 1) == KR_OK);
        CHECK(KR_AddVariable(workset, dataset, y, &lags, NULL, NULL, 0, &index) == KR_OK && index > 0);
        CHECK(KR_CreateModel(workset, 0, KR_PLS, &numbers) == KR_OK);
        CHECK(KR_GetDataFromIntVector(numbers, 1, &n) == KR_OK);
        CHECK(KR_GetModel(project, n, &model) == KR_OK);
        /* One component is enough here, as the checks that follow look at columns and
           observations, not at the quality of the fit. */
        CHECK(KR_CalculateNextComponent(model) == KR_OK);
        /* n held the model number until here and now becomes the column count, the bound of the
           next loop. x1, its lagged copy and the columns of mode make at least three. */
        CHECK(KR_GetColumnXSize(model, &n) == KR_OK && n >= 3);
        for (i = 1; i <= n; ++i) {
            CHECK(KR_GetColumnXNameByIndex(model, i, 1, sz, (int)sizeof sz) == KR_OK);
            /* The position of the expanded columns is left open: the two names are searched for
               among all columns, each must map back to its own index, and found has to reach 2. */
            if (strcmp(sz, "x1.L2") == 0 || strcmp(sz, "mode(high)") == 0) {
                int back = 0;
                CHECK(KR_GetColumnXIndexByName(model, sz, 1, &back) == KR_OK && back == i);
                ++found;
            }
        }
        CHECK(found == 2);
        /* The lag leaves the last ROWS - 2 observations. */
        CHECK(KR_GetNumberOfObservations(model, &n) == KR_OK && n == ROWS - 2);
        /* The first two rows have no value two steps earlier, so the model begins at s-03 and
           keeps 24 - 2 = 22 observations. */
        CHECK(KR_GetObservationName(model, 1, 1, sz, (int)sizeof sz) == KR_OK && strcmp(sz, "s-03") == 0);
        KR_ReleaseWorkset(workset);
        KR_ClearFloatVector(&lags);
        KR_ClearIntVector(&y);
        KR_ClearIntVector(&datasets);
        KR_ClearIntVector(&numbers);
        KR_ClearFloatMatrix(&values);
        KR_ClearStringMatrix(&variableNames);
        KR_ClearStringMatrix(&modes);
        KR_ClearStringMatrix(&modeName);
        KR_ClearStringMatrix(&observationNames);
    }
}

/* Class models of iris: the species as observation classes, a mother
 * workset stored with KR_CreateModel, and one PCA-Class model per species
 * fitted with two components by KR_AutofitClassModels. Each model's scores
 * equal scikit-learn's PCA of that species' rows at unit variance, up to the
 * sign of each component, also after the project was saved and reopened. */
#define IRIS_ROWS 150
/* These sizes have to agree with the data file: ReadIris rejects a file whose row counts differ,
   and ScoresMatch rejects a model with another number of rows. */
#define IRIS_VARS 4
#define IRIS_CLASSES 3
#define IRIS_CLASS_ROWS 50

typedef struct Iris
{
    float values[IRIS_ROWS][IRIS_VARS];
    /* Classes count from 1, while the first index of scores counts from 0: the reference for class
       1 is scores[0]. */
    int classes[IRIS_ROWS];
    double scores[IRIS_CLASSES][IRIS_CLASS_ROWS][2];
} Iris;

/* Reads a word and the row count, then 150 rows of four values and a class, then for each class a
   word, its number, its row count and 50 pairs of scores. Gives 0 when the file does not open, a
   number cannot be read or a count is not the expected one. */
static int ReadIris(Iris* pIris)
{
    /* 16 characters fit the 15 that %15s may store and the terminating zero. */
    char szPath[1024], szWord[16];
    int r, c, k, n = 0, ok = 1;
    FILE* f;
    snprintf(szPath, sizeof szPath, "%s/capi/iris_class.txt", KR_TEST_DATA_DIR);
    f = fopen(szPath, "r");
    if (!f)
        return 0;
    ok &= fscanf(f, "%15s %d", szWord, &n) == 2 && n == IRIS_ROWS;
    for (r = 0; ok && r < IRIS_ROWS; ++r) {
        for (c = 0; c < IRIS_VARS; ++c)
            ok &= fscanf(f, "%f", &pIris->values[r][c]) == 1;
        ok &= fscanf(f, "%d", &pIris->classes[r]) == 1;
    }
    for (k = 0; ok && k < IRIS_CLASSES; ++k) {
        int iClass = 0;
        /* The blocks must come in the order 1, 2, 3, because k decides where the scores are
           stored. The words themselves are read but not compared. */
        ok &= fscanf(f, "%15s %d %d", szWord, &iClass, &n) == 3 && iClass == k + 1 && n == IRIS_CLASS_ROWS;
        for (r = 0; ok && r < IRIS_CLASS_ROWS; ++r)
            ok &= fscanf(f, "%lf %lf", &pIris->scores[k][r][0], &pIris->scores[k][r][1]) == 2;
    }
    fclose(f);
    return ok;
}

/* The model's two score columns against the reference, each up to sign. */
static int ScoresMatch(KR_Model model, double reference[IRIS_CLASS_ROWS][2])
{
    KR_VectorData table = NULL;
    KR_FloatMatrix matrix = NULL;
    /* Room for exactly two columns, so the shape check below has to come before the first row is
       read into it; the loops do not run when ok is 0. */
    float row[2];
    int rows = 0, columns = 0, r, a, ok = 1;
    /* dot collects the product of model and reference per component. Its sign tells whether a
       component came out mirrored, and worst keeps the largest remaining difference. */
    double dot[2] = {0.0, 0.0}, worst = 0.0;
    ok &= KR_GetT(model, NULL, &table) == KR_OK && KR_GetDataMatrixCopy(table, &matrix) == KR_OK;
    ok &=
        KR_GetNumRowsInFloatMatrix(matrix, &rows) == KR_OK && KR_GetNumColumnsInFloatMatrix(matrix, &columns) == KR_OK;
    ok &= rows == IRIS_CLASS_ROWS && columns == 2;
    /* The whole first pass must finish before anything is compared, since the sign belongs to the
       component and not to a single row. Scores 1, -2 against -1, 2 give -1 - 4 = -5, so that
       component is turned around. */
    for (r = 1; ok && r <= rows; ++r) {
        ok &= KR_GetRowDataFromFloatMatrix(matrix, r, row) == KR_OK;
        for (a = 0; a < 2; ++a)
            dot[a] += row[a] * reference[r - 1][a];
    }
    for (r = 1; ok && r <= rows; ++r) {
        ok &= KR_GetRowDataFromFloatMatrix(matrix, r, row) == KR_OK;
        for (a = 0; a < 2; ++a) {
            /* With the negative sum of the example, 1 becomes -1 and the difference to the
               reference is 0. Each component has its own sign, so one may be flipped and the other
               not. */
            const double d = fabs((dot[a] < 0.0 ? -row[a] : row[a]) - reference[r - 1][a]);
            if (d > worst)
                worst = d;
        }
    }
    if (ok && worst > 1e-3)
        fprintf(stderr, "iris scores differ by %g\n", worst);
    KR_ClearFloatMatrix(&matrix);
    KR_ClearVectorData(&table);
    /* The limit is an absolute difference of 0.001 for the worst single score, not an average. */
    return ok && worst <= 1e-3;
}

static void IrisClassModels(void)
{
    /* Static, so the tables of several thousand bytes stay off the stack and start as zeros. */
    static Iris iris;
    const char* szPath = "iris_classes.dkp";
    KR_Import import = NULL;
    KR_Project project = NULL;
    KR_Workset workset = NULL;
    KR_FloatMatrix values = NULL;
    KR_StringMatrix variableNames = NULL, observationNames = NULL;
    KR_IntVector datasets = NULL, classes = NULL, numbers = NULL, fitClasses = NULL;
    KR_ComponentVector components = NULL;
    KR_Model model = NULL;
    int models[IRIS_CLASSES] = {0, 0, 0};
    int r, c, k, n = 0, dataset = 0;
    char sz[32];

    CHECK(ReadIris(&iris));
    /* Removes what an earlier run may have left, so that the import starts without an old project
       file. */
    remove(szPath);
    CHECK(KR_InitImport(szPath, NULL, &import) == KR_OK);
    CHECK(KR_InitFloatMatrix(&values, IRIS_ROWS, IRIS_VARS) == KR_OK);
    CHECK(KR_InitStringMatrix(&variableNames, 1, IRIS_VARS) == KR_OK);
    CHECK(KR_InitStringMatrix(&observationNames, IRIS_ROWS, 1) == KR_OK);
    for (c = 1; c <= IRIS_VARS; ++c) {
        snprintf(sz, sizeof sz, "v%d", c);
        CHECK(KR_SetStringInMatrix(variableNames, 1, c, sz) == KR_OK);
        for (r = 1; r <= IRIS_ROWS; ++r)
            CHECK(KR_SetDataInFloatMatrix(values, r, c, iris.values[r - 1][c - 1]) == KR_OK);
    }
    for (r = 1; r <= IRIS_ROWS; ++r) {
        snprintf(sz, sizeof sz, "flower-%03d", r);
        CHECK(KR_SetStringInMatrix(observationNames, r, 1, sz) == KR_OK);
    }
    CHECK(KR_AddQuantitativeVariables(import, &values, &variableNames, 1) == KR_OK);
    CHECK(KR_SetObservationNames(import, &observationNames, 1) == KR_OK);
    CHECK(KR_SetDataSetName(import, "iris") == KR_OK);
    CHECK(KR_FinishImport(&import, &project) == KR_OK);

    /* The dataset number is asked for by index and then used for the workset, instead of taking it
       to be 1. */
    CHECK(KR_GetDatasetNumberFromIndex(project, 1, &dataset) == KR_OK);
    CHECK(KR_InitIntVector(&datasets, 1) == KR_OK && KR_SetDataInIntVector(datasets, 1, dataset) == KR_OK);
    CHECK(KR_GetNewWorkset(project, datasets, &workset) == KR_OK && KR_CreateDefaultWorkset(workset) == KR_OK);
    CHECK(KR_InitIntVector(&classes, IRIS_ROWS) == KR_OK);
    /* The class of observation r stands at position r, so the vector must have as many entries as
       the dataset has rows. */
    for (r = 1; r <= IRIS_ROWS; ++r)
        CHECK(KR_SetDataInIntVector(classes, r, iris.classes[r - 1]) == KR_OK);
    CHECK(KR_SetObservationClasses(workset, &classes) == KR_OK);

    /* The mother and one class model per species, in class order. */
    CHECK(KR_CreateModel(workset, 1, KR_PCA_Class, &numbers) == KR_OK);
    CHECK(KR_GetIntVectorSize(numbers, &n) == KR_OK && n == IRIS_CLASSES);
    for (k = 0; k < IRIS_CLASSES && n == IRIS_CLASSES; ++k) {
        CHECK(KR_GetDataFromIntVector(numbers, k + 1, &models[k]) == KR_OK);
        /* Ascending numbers are what allows models[k] to be compared with the reference of class k
           + 1. */
        CHECK(k == 0 || models[k] > models[k - 1]);
    }
    /* One member is enough to reach the group: the autofit gets the handle of the first class
       model, and the loop after it finds all three fitted. */
    CHECK(KR_GetModel(project, models[0], &model) == KR_OK);
    CHECK(KR_InitIntVector(&fitClasses, IRIS_CLASSES) == KR_OK);
    CHECK(KR_InitComponentVector(&components, IRIS_CLASSES) == KR_OK);
    for (k = 1; k <= IRIS_CLASSES; ++k) {
        CHECK(KR_SetDataInIntVector(fitClasses, k, k) == KR_OK);
        /* Entry k belongs to entry k of fitClasses. Two components are asked for, and
           iNumPredictiveComponents must then be 2. */
        CHECK(KR_SetDataInComponentVector(components, k, 2, 0, 0) == KR_OK);
    }
    CHECK(KR_AutofitClassModels(model, fitClasses, components) == KR_OK);
    for (k = 0; k < IRIS_CLASSES; ++k) {
        KR_ModelInfo info;
        KR_Model classModel = NULL;
        CHECK(KR_GetModelInfo(project, models[k], &info) == KR_OK && info.bIsFitted == 1 &&
              info.eModelType == (int)KR_PCA_Class && info.iNumPredictiveComponents == 2 &&
              info.iNumObservations == IRIS_CLASS_ROWS);
        CHECK(KR_GetModel(project, models[k], &classModel) == KR_OK);
        /* Scores are compared row by row, so the class model has to keep its observations in the
           order of the dataset. */
        CHECK(ScoresMatch(classModel, iris.scores[k]));
    }
    CHECK(KR_ReleaseWorkset(workset) == KR_OK);
    CHECK(KR_Save(project) == KR_OK);
    CHECK(KR_CloseProject(&project) == KR_OK);

    /* The reopened project keeps the fitted class models. */
    CHECK(KR_OpenProject(szPath, NULL, &project) == KR_OK);
    /* The numbers noted before saving are used again, so this also checks that the models keep
       them. The scores are held against the reference file once more, not against the earlier fit. */
    for (k = 0; k < IRIS_CLASSES; ++k) {
        KR_ModelInfo info;
        KR_Model classModel = NULL;
        CHECK(KR_GetModelInfo(project, models[k], &info) == KR_OK && info.bIsFitted == 1 &&
              info.eModelType == (int)KR_PCA_Class && info.iNumPredictiveComponents == 2);
        CHECK(KR_GetModel(project, models[k], &classModel) == KR_OK);
        CHECK(ScoresMatch(classModel, iris.scores[k]));
    }
    CHECK(KR_CloseProject(&project) == KR_OK);
    KR_ClearFloatMatrix(&values);
    KR_ClearStringMatrix(&variableNames);
    KR_ClearStringMatrix(&observationNames);
    KR_ClearIntVector(&datasets);
    KR_ClearIntVector(&classes);
    KR_ClearIntVector(&numbers);
    KR_ClearIntVector(&fitClasses);
    KR_ClearComponentVector(&components);
    /* Comes after the project has been closed, when the file is no longer in use by it. */
    remove(szPath);
}

int main(void)
{
    const char* szPath = "end_to_end.dkp";
    /* Models are created in this order and must get the numbers 1, 2 and 3, on which Parameters
       and Information depend. */
    const KR_ModelType types[MODELS] = {KR_PCA_X, KR_PLS, KR_OPLS};
    Fitted before[MODELS], after;
    KR_Project project = NULL;
    KR_Workset workset = NULL;
    KR_IntVector datasets = NULL, numbers = NULL;
    int k, n = 0, dataset = 0;

    CHECK(Import(szPath, &project));
    CHECK(KR_GetNumberOfDatasets(project, &n) == KR_OK && n == 1);
    CHECK(KR_GetDatasetNumberFromIndex(project, 1, &dataset) == KR_OK);
    CHECK(KR_InitIntVector(&datasets, 1) == KR_OK && KR_SetDataInIntVector(datasets, 1, dataset) == KR_OK);
    {
        /* A new project's options; setting them back changes nothing. */
        KR_ProjectOptions options;
        /* Formed by the same single-precision subtraction as the expected option; 0.05f is a
           different float and would fail the exact comparison. */
        const float significance = 1.0f - 0.95f;
        CHECK(KR_GetProjectOptions(project, &options) == KR_OK && options.iNumCVGroups == 7 &&
              options.iMaxIterations == 200 && options.fMissingValueToleranceObs == 0.5f &&
              options.fMissingValueToleranceVar == 0.5f && options.fConfidenceLevel == 0.95f &&
              options.fSignificanceLevel == significance && options.iLowVariationCount == 3 &&
              options.eDefaultXScaling == KR_POScale_UV && options.eDefaultYScaling == KR_POScale_UV);
        CHECK(KR_SetProjectOptions(project, &options) == KR_OK);
        /* Two scaling values are unacceptable while the group count of 4 between them is set as
           well. Reading back 7 afterwards shows that a refused structure is not applied in part. */
        options.eDefaultXScaling = (KR_POScaleTypes)5;
        options.iNumCVGroups = 4;
        options.eDefaultYScaling = (KR_POScaleTypes)6;
        CHECK(KR_SetProjectOptions(project, &options) == KR_E_INVALID_PARAMETER);
        CHECK(KR_GetProjectOptions(project, &options) == KR_OK && options.iNumCVGroups == 7);
    }
    CHECK(KR_GetNewWorkset(project, datasets, &workset) == KR_OK);
    /* A new workset holds no variables until KR_CreateDefaultWorkset fills it with 5 X terms and 1
       Y term. Side 0 is X and side 1 is Y. */
    CHECK(KR_GetVariableSize(workset, 0, &n) == KR_OK && n == 0);
    CHECK(KR_CreateDefaultWorkset(workset) == KR_OK);
    CHECK(KR_GetVariableSize(workset, 0, &n) == KR_OK && n == XVARS);
    CHECK(KR_GetVariableSize(workset, 1, &n) == KR_OK && n == 1);
    {
        /* The first X term Pareto-scaled; read back with NaN where a field
         * does not apply. */
        KR_Scaling scaling, read;
        /* Clears the fields that are not set below, so the library does not get leftover stack
           contents. The Pareto scaling is not undone, so it stays in the workset from which the
           three models are made. */
        memset(&scaling, 0, sizeof scaling);
        scaling.eScalingType = KR_Scaling_Pareto;
        scaling.eCenteringType = KR_Centering_Auto;
        scaling.fPercentOfCenter = 1.0f;
        CHECK(KR_SetScaling(workset, 0, 1, &scaling) == KR_OK);
        CHECK(KR_GetScaling(workset, 0, 1, &read) == KR_OK && read.eScalingType == KR_Scaling_Pareto &&
              read.eCenteringType == KR_Centering_Auto && isnan(read.fWeight) && isnan(read.fCenter) &&
              read.fPercentOfCenter == 1.0f && read.eBlockScalingType == KR_BlockScaling_None);
        /* The Y side has a single term, so position 2 is refused. */
        CHECK(KR_GetScaling(workset, 1, 2, &read) == KR_E_UNKNOWN_EXCEPTION);
    }
    {
        /* Power with exponent index 5 reads back as 5; none removes it. */
        KR_Transform transform, read;
        transform.eTransformType = KR_Transform_Power;
        transform.fConstant1 = 1.0f;
        transform.fConstant2 = 1.0f;
        transform.iExponentIndex = 5;
        CHECK(KR_SetTransform(workset, 0, 2, &transform) == KR_OK);
        CHECK(KR_GetTransform(workset, 0, 2, &read) == KR_OK && read.eTransformType == KR_Transform_Power &&
              read.iExponentIndex == 5 && read.fConstant2 == 1.0f);
        /* Only the type changes; the constants and the exponent index 5 are still in the
           structure. Reading back 0 and 6 shows that they are not kept for a term without a
           transform. */
        transform.eTransformType = KR_Transform_None;
        CHECK(KR_SetTransform(workset, 0, 2, &transform) == KR_OK);
        CHECK(KR_GetTransform(workset, 0, 2, &read) == KR_OK && read.eTransformType == KR_Transform_None &&
              read.fConstant1 == 0.0f && read.iExponentIndex == 6);
        /* Terms count from 1, so 0 is no valid position. */
        CHECK(KR_SetTransform(workset, 0, 0, NULL) == KR_E_INVALID_INDEX);
    }
    {
        /* Observation lookups: the default workset lists every observation. */
        int size = 0, index = -1;
        float tolerance = 0.0f;
        CHECK(KR_GetWorksetObservationSize(workset, &size) == KR_OK && size > 2);
        CHECK(KR_GetObservationWorksetIndex(workset, size, &index) == KR_OK && index == size);
        /* An observation that does not exist is no error: the call succeeds and answers 0. */
        CHECK(KR_GetObservationDatasetIndex(workset, size + 1, &index) == KR_OK && index == 0);
        CHECK(KR_GetMissingValueToleranceObs(workset, &tolerance) == KR_OK && tolerance == 0.5f);
        {
            /* Observations 1, 4, 6 plus 6, 2 answer 3, 2; then all are back. */
            KR_IntVector positions = NULL, places = NULL;
            int answer[2] = {0, 0};
            /* Runs from the end, so that a removal does not shift the positions still to be
               visited. Going upwards, removing 2 would move 3 into its place and it would be
               passed over. */
            for (index = size; index >= 1; --index)
                if (index != 1 && index != 4 && index != 6)
                    CHECK(KR_RemoveObservation(workset, index) == KR_OK);
            CHECK(KR_GetWorksetObservationSize(workset, &index) == KR_OK && index == 3);
            CHECK(KR_InitIntVector(&positions, 2) == KR_OK && KR_SetDataInIntVector(positions, 1, 6) == KR_OK &&
                  KR_SetDataInIntVector(positions, 2, 2) == KR_OK);
            /* Answers follow the order asked. 6 is already third among 1, 4, 6; 2 then goes
               between 1 and 4, at place 2. The 3 given for 6 is not raised by that later
               insertion. */
            CHECK(KR_AddObservations(workset, dataset, positions, &places) == KR_OK &&
                  KR_GetIntVector(places, answer) == KR_OK && answer[0] == 3 && answer[1] == 2);
            CHECK(KR_ClearIntVector(&positions) == KR_OK && KR_InitIntVector(&positions, size) == KR_OK);
            /* Lists every observation, including the four already present. The size afterwards
               equals the original one, so none is entered twice, and the models get the full 24
               rows that Information expects. */
            for (index = 1; index <= size; ++index)
                CHECK(KR_SetDataInIntVector(positions, index, index) == KR_OK);
            CHECK(KR_AddObservations(workset, dataset, positions, &places) == KR_OK);
            CHECK(KR_GetWorksetObservationSize(workset, &index) == KR_OK && index == size);
            KR_ClearIntVector(&positions);
            KR_ClearIntVector(&places);
        }
    }
    {
        /* Classes 3, 0, 1, 3 list 1, 3; names A, 2, 3, D; then no classes again. */
        static const int given[4] = {3, 0, 1, 3};
        KR_IntVector classes = NULL;
        int i, c = 0, values[2] = {0, 0};
        char name[8];
        for (i = 0; i < 4; ++i)
            CHECK(KR_SetObservationClass(workset, i + 1, given[i]) == KR_OK);
        CHECK(KR_GetObservationClass(workset, 4, &c) == KR_OK && c == 3);
        /* Class 3 is given twice but listed once, 0 does not count as a class, and the list is
           sorted: 3, 0, 1, 3 becomes 1, 3. */
        CHECK(KR_GetWorksetClasses(workset, &classes) == KR_OK && KR_GetIntVectorSize(classes, &c) == KR_OK && c == 2 &&
              KR_GetIntVector(classes, values) == KR_OK && values[0] == 1 && values[1] == 3);
        CHECK(KR_SetObservationClass(workset, 1, -1) == KR_E_UNKNOWN_EXCEPTION);
        CHECK(KR_SetWorksetClassName(workset, 1, "A") == KR_OK && KR_SetWorksetClassName(workset, 4, "D") == KR_OK);
        /* Naming class 4 extends the names beyond the classes in use. The classes in between that
           were given no name answer with their number as text. */
        CHECK(KR_GetWorksetClassName(workset, 2, name, (int)sizeof name) == KR_OK && strcmp(name, "2") == 0);
        CHECK(KR_GetWorksetClassName(workset, 4, name, (int)sizeof name) == KR_OK && strcmp(name, "D") == 0);
        /* NULL takes all classes away again. Without this step the models would be made from a
           workset with classes, and Information expects them to have none. */
        CHECK(KR_SetObservationClasses(workset, NULL) == KR_OK);
        CHECK(KR_GetWorksetClasses(workset, &classes) == KR_OK && KR_GetIntVectorSize(classes, &c) == KR_OK && c == 0);
        CHECK(KR_ClearIntVector(&classes) == KR_OK);
    }

    for (k = 0; k < MODELS; ++k) {
        KR_Model model = NULL;
        int iModel = 0;
        /* Append continues at nValues, so the record has to start at zero for every model. */
        memset(&before[k], 0, sizeof before[k]);
        CHECK(KR_CreateModel(workset, 0, types[k], &numbers) == KR_OK);
        CHECK(KR_GetIntVectorSize(numbers, &n) == KR_OK && n == 1);
        CHECK(KR_GetDataFromIntVector(numbers, 1, &iModel) == KR_OK && iModel == k + 1);
        CHECK(KR_GetModel(project, iModel, &model) == KR_OK);
        /* A step of 1 is refused, 3 is accepted, and once the model is fitted even the same 3 is
           refused. The groups must therefore be set between KR_CreateModel and the autofit. */
        CHECK(KR_SetCVGroupAsEveryNthObservation(model, 1) == KR_E_UNKNOWN_EXCEPTION);
        CHECK(KR_SetCVGroupAsEveryNthObservation(model, 3) == KR_OK);
        CHECK(KR_AutofitModel(model) == KR_OK);
        CHECK(KR_SetCVGroupAsEveryNthObservation(model, 3) == KR_E_MODEL_IS_FITTED);
        CHECK(Describe(project, iModel, &before[k]));
        CHECK(before[k].eType == (int)types[k]);
        CHECK(before[k].nComponents >= 1);
    }
    /* The workset has served all three models and is given back before the project is saved and
       closed. */
    CHECK(KR_ReleaseWorkset(workset) == KR_OK);
    CHECK(KR_Save(project) == KR_OK);
    CHECK(KR_CloseProject(&project) == KR_OK && project == NULL);

    /* The project handle was NULL after closing, so everything below is read through a newly
       opened project and not from the one that did the fitting. */
    CHECK(KR_OpenProject(szPath, NULL, &project) == KR_OK);
    CHECK(KR_GetNumberOfModels(project, &n) == KR_OK && n == MODELS);
    for (k = 0; k < MODELS; ++k) {
        int iModel = 0;
        memset(&after, 0, sizeof after);
        CHECK(KR_GetModelNumberFromIndex(project, k + 1, &iModel) == KR_OK && iModel == before[k].iModel);
        CHECK(Describe(project, iModel, &after));
        CHECK(after.eType == before[k].eType);
        CHECK(after.nComponents == before[k].nComponents);
        CHECK(after.nValues == before[k].nValues);
        /* Compares the bytes, so the scores must come back identical to the last bit and not
           merely close. The count comes from the first record; the line before checks that the
           second has as many. */
        CHECK(memcmp(after.values, before[k].values, sizeof(float) * (size_t)before[k].nValues) == 0);
    }
    /* Runs on the reopened models, before Information adds a second dataset and a fourth model to
       the project. */
    Parameters(project);
    Information(project);
    CHECK(KR_CloseProject(&project) == KR_OK);
    /* Works on a project file of its own, after the first project has been closed. */
    IrisClassModels();
    KR_ClearIntVector(&numbers);
    KR_ClearIntVector(&datasets);
    remove(szPath);
    return Failures();
}
