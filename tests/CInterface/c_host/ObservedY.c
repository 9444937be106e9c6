/* The observed Y of a fitted model in the units of the data, in C11 through
 * the exported functions only: 30 rows of three variables and a response y
 * with many significant digits; a PLS model with y at unit variance and one
 * with y log-transformed (log10), fitted, checked in the session that
 * imported the data and again after the project is saved and read again. In
 * data units (unscaled, back-transformed) KR_GetYVar gives the imported
 * values bit for bit, and KR_GetYVarRes gives the imported value less the
 * fitted value (KR_GetYPred), both in single precision, bit for bit. A
 * project that holds its dataset and the data of its models is not reduced,
 * just imported as well as reopened. Exits with the number of failed
 * checks. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <KRCommon.h>
#include <KRErrorCodes.h>
#include <KRFloatMatrix.h>
#include <KRMImport.h>
#include <KRMModel.h>
#include <KRMProject.h>
#include <KRMWorkset.h>
#include <KRModel.h>
#include <KRProjectFunctions.h>
#include <KRStringMatrix.h>
#include <KRVectorData.h>
#include <KRVectors.h>

#include "HostChecks.h"
#include "HostImport.h"
#include "HostTables.h"

#define ROWS 30
#define COLUMNS 4 /* x1, x2, x3, y */

static float Value(const void* pContext, int r, int c)
{
    (void)pContext;
    if (c == COLUMNS)
        return (float)(2.7320001 + 0.7 * sin(0.9 * r) + 0.013 * r + 0.3 * cos(2.1 * r) * 0.1);
    return (float)(sin(1.3 * r + c) + 0.1 * c * r);
}

static void VariableName(const void* pContext, int c, char* sz, size_t size)
{
    (void)pContext;
    if (c == COLUMNS)
        snprintf(sz, size, "y");
    else
        snprintf(sz, size, "x%d", c);
}

static void ObservationName(const void* pContext, int r, char* sz, size_t size)
{
    (void)pContext;
    snprintf(sz, size, "r%d", r);
}

/* The ROWS values of a one-term model table. */
static int Column(KR_VectorData table, float out[ROWS])
{
    int rows = 0, columns = 0, r, ok;
    float* pValues = TableValues(table, &rows, &columns);
    ok = pValues != NULL && rows * columns == ROWS;
    for (r = 0; ok && r < ROWS; ++r)
        out[r] = pValues[r];
    free(pValues);
    return ok;
}

/* A PLS model of y on x1..x3 with y at unit variance, log10-transformed when
 * asked, with one component; its number. */
static int FitModel(KR_Project project, int bLog)
{
    KR_IntVector datasets = NULL, numbers = NULL;
    KR_Workset workset = NULL;
    KR_Model model = NULL;
    KR_Scaling scaling;
    int iModel = 0;

    CHECK(KR_InitIntVector(&datasets, 1) == KR_OK && KR_SetDataInIntVector(datasets, 1, 1) == KR_OK);
    CHECK(KR_GetNewWorkset(project, datasets, &workset) == KR_OK && KR_CreateDefaultWorkset(workset) == KR_OK);
    CHECK(KR_GetScaling(workset, 1, 1, &scaling) == KR_OK);
    scaling.eScalingType = KR_Scaling_UnitVariance;
    scaling.eCenteringType = KR_Centering_Auto;
    CHECK(KR_SetScaling(workset, 1, 1, &scaling) == KR_OK);
    if (bLog) {
        const KR_Transform log10y = {KR_Transform_Log, 1.0f, 0.0f, 0};
        CHECK(KR_SetTransform(workset, 1, 1, &log10y) == KR_OK);
    }
    CHECK(KR_CreateModel(workset, 0, KR_PLS, &numbers) == KR_OK);
    CHECK(KR_GetDataFromIntVector(numbers, 1, &iModel) == KR_OK);
    CHECK(KR_GetModel(project, iModel, &model) == KR_OK);
    CHECK(KR_CalculateNextComponent(model) == KR_OK);
    KR_ReleaseWorkset(workset);
    KR_ClearIntVector(&datasets);
    KR_ClearIntVector(&numbers);
    return iModel;
}

/* The observed Y and the residuals of the model in data units. */
static void CheckModel(KR_Project project, int iModel, const char* szWhat)
{
    KR_Model model = NULL;
    KR_VectorData table = NULL;
    float observed[ROWS], fitted[ROWS], residuals[ROWS];
    int r, mismatches = 0;

    CHECK(KR_GetModel(project, iModel, &model) == KR_OK);
    CHECK(KR_GetYVar(model, NULL, KR_Unscaled_Yes, KR_Backtransformed_Yes, &table) == KR_OK);
    CHECK(Column(table, observed));
    for (r = 1; r <= ROWS; ++r)
        if (observed[r - 1] != Value(NULL, r, COLUMNS)) {
            fprintf(stderr, "%s: row %d observed %.9g, imported %.9g\n", szWhat, r, observed[r - 1],
                    Value(NULL, r, COLUMNS));
            ++mismatches;
        }
    CHECK(mismatches == 0);

    CHECK(KR_GetYPred(model, 1, KR_Unscaled_Yes, KR_Backtransformed_Yes, NULL, &table) == KR_OK);
    CHECK(Column(table, fitted));
    CHECK(KR_GetYVarRes(model, 1, NULL, KR_Unscaled_Yes, KR_Backtransformed_Yes, KR_Standardized_No, &table) == KR_OK);
    CHECK(Column(table, residuals));
    for (r = 0; r < ROWS; ++r)
        CHECK(residuals[r] == Value(NULL, r + 1, COLUMNS) - fitted[r]);
    KR_ClearVectorData(&table);
}

/* 0 from each reduction query: nothing was cut from the project. */
static void CheckNotReduced(KR_Project project, const char* szWhen)
{
    int iReduced = -1, iDatasets = -1, iResiduals = -1;

    CHECK(KR_IsProjectReduced(project, &iReduced) == KR_OK);
    CHECK(KR_AreDatasetsRemoved(project, &iDatasets) == KR_OK);
    CHECK(KR_AreResidualsRemoved(project, &iResiduals) == KR_OK);
    if (iReduced != 0 || iDatasets != 0 || iResiduals != 0)
        fprintf(stderr, "%s: reduced %d, datasets removed %d, residuals removed %d\n", szWhen, iReduced, iDatasets,
                iResiduals);
    CHECK(iReduced == 0 && iDatasets == 0 && iResiduals == 0);
}

int main(void)
{
    const char* szPath = "observed_y.dkp";
    const int y = COLUMNS;
    const HostTable table = {ROWS, COLUMNS, Value, VariableName, ObservationName, NULL, &y, 1, "values"};
    KR_Project project = NULL;

    int iUnitVariance, iLog;

    CHECK(HostImport(szPath, &table, &project));
    CheckNotReduced(project, "just imported");
    iUnitVariance = FitModel(project, 0);
    iLog = FitModel(project, 1);
    CheckModel(project, iUnitVariance, "imported, unit variance");
    CheckModel(project, iLog, "imported, log");
    CHECK(KR_Save(project) == KR_OK && KR_CloseProject(&project) == KR_OK);
    CHECK(KR_OpenProject(szPath, NULL, &project) == KR_OK);
    CheckNotReduced(project, "reopened");
    CheckModel(project, iUnitVariance, "reopened, unit variance");
    CheckModel(project, iLog, "reopened, log");
    CHECK(KR_CloseProject(&project) == KR_OK);
    remove(szPath);
    return Failures();
}
