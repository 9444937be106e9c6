/* Contributions through the exported functions only, in C11: a project of
 * 24 rows (five X variables and one Y) with a PCA and a PLS model of two
 * components and a prediction of three new rows. Each of the sixteen
 * functions of KRContributions.h is called with good arguments (a table of
 * one row, named as the interface promises, one column per term) and with
 * the arguments each refuses, with their codes; a refused call leaves the
 * caller's result slot as it was. Exits with the number of failed checks. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "HostChecks.h"
#include "HostImport.h"
#include <KRCommon.h>
#include <KRContributions.h>
#include <KRErrorCodes.h>
#include <KRFloatMatrix.h>
#include <KRMImport.h>
#include <KRMModel.h>
#include <KRMProject.h>
#include <KRMWorkset.h>
#include <KRModel.h>
#include <KRPrediction.h>
#include <KRPreparePrediction.h>
#include <KRProjectFunctions.h>
#include <KRStringMatrix.h>
#include <KRStringVector.h>
#include <KRVectorData.h>
#include <KRVectors.h>

/* Builds a small project from formulas, fits two models to it and checks the names, sizes and
   return codes of the contribution tables that come back. main imports the rows, creates the PCA
   and then the PLS model, fits two components to both and hands them to the test routines. Value
   supplies the imported rows as well as the new rows in Predict. The routines reuse one result
   slot from call to call, so a refusal can be compared with what the slot held before. The
   expected names contain M1 and M2, which makes the creation order in main part of the test. */
#define ROWS 24
#define XVARS 5

/* Gives the value of row r and column c, both counted from 1, by formula alone, so each run sees
   the same data. Columns 1 to 5 are X and anything above is Y. */
static float Value(int r, int c)
{
    /* Two patterns over the rows drive the whole table. They give the two components fitted in
       main something real to describe. */
    const double a = sin(0.41 * r), b = cos(0.17 * r * r);
    if (c > XVARS)
        return (float)(3.0 * a - b + 0.05 * sin(7.3 * r));
    /* The mix of the patterns shifts with the column: x1 is a + 5b and x5 is 5a + b. The small
       sine keeps the columns from being exact combinations of two patterns, and 10c sets them at
       different levels, 10 for x1 and 50 for x5. */
    return (float)(c * a + (XVARS + 1 - c) * b + 0.1 * sin(2.3 * r * c) + 10.0 * c);
}

/* Adapts Value to the callback signature that the host table expects. The context is unused
   because the values depend on r and c alone. */
static float TableValue(const void* pContext, int r, int c)
{
    (void)pContext;
    return Value(r, c);
}

/* Names the columns x1 to x5 and y. The name y returns in the expected title of the CoeffCSRaw
   table, so changing it here breaks that check. */
static void VariableName(const void* pContext, int c, char* sz, size_t size)
{
    (void)pContext;
    if (c > XVARS)
        snprintf(sz, size, "y");
    else
        snprintf(sz, size, "x%d", c);
}

/* Row 5 becomes "o5". The expected titles in ModelContributions spell out these names. */
static void ObservationName(const void* pContext, int r, char* sz, size_t size)
{
    (void)pContext;
    snprintf(sz, size, "o%d", r);
}

static int Import(const char* szPath, KR_Project* pProject)
{
    /* Column 6, the one that Value and VariableName treat as Y. The table holds a pointer to this
       local, so the table must not be used after Import returns. */
    const int y = XVARS + 1;
    const HostTable table = {ROWS, XVARS + 1, TableValue, VariableName, ObservationName, NULL, &y, 1, "plant"};
    return HostImport(szPath, &table, pProject);
}

/* The table holds one result vector named szName with iTerms values (the
 * host sees the terms as rows), of which the first is present. */
static int Table(KR_VectorData table, const char* szName, int iTerms)
{
    KR_StringVector names = NULL;
    KR_FloatMatrix matrix = NULL;
    char sz[256] = "";
    /* Room for 16 values, though one is expected. The test columns == 1 stands before the row is
       read, so a wider table fails the check instead of overrunning the buffer. */
    float row[16];
    int rows = 0, columns = 0, ok;
    /* The title of the result vector is read as a column name, because terms run down the rows in
       this view. */
    ok = KR_GetColumnNames(table, &names) == KR_OK && KR_GetStringFromVector(names, 1, sz, (int)sizeof sz) == KR_OK;
    /* Reports the name only when it was read but differs. A failed read is left to the caller's
       CHECK. */
    if (ok && strcmp(sz, szName) != 0) {
        fprintf(stderr, "row name \"%s\", expected \"%s\"\n", sz, szName);
        ok = 0;
    }
    /* The chain stops at the first failure, so the matrix is not asked for after a wrong name and
       row[0] is not looked at before it is filled. A value of -99 means missing, and isfinite also
       turns away NaN and infinity. */
    ok = ok && KR_GetDataMatrixCopy(table, &matrix) == KR_OK && KR_GetNumRowsInFloatMatrix(matrix, &rows) == KR_OK &&
         KR_GetNumColumnsInFloatMatrix(matrix, &columns) == KR_OK && rows == iTerms && columns == 1 &&
         KR_GetRowDataFromFloatMatrix(matrix, 1, row) == KR_OK && row[0] != -99.0f && isfinite(row[0]);
    /* Reached on success and failure alike, so handles obtained before a failed step are still
       released. */
    KR_ClearFloatMatrix(&matrix);
    KR_ClearStringVector(&names);
    return ok;
}

/* Makes a library vector from a C array. The caller owns the handle and has to clear it. */
static KR_IntVector Ints(int n, const int* pValues)
{
    KR_IntVector v = NULL;
    int i;
    KR_InitIntVector(&v, n);
    /* The C array counts from 0 and the library vector from 1, hence i + 1. */
    for (i = 0; i < n; ++i)
        KR_SetDataInIntVector(v, i + 1, pValues[i]);
    return v;
}

/* Runs the model functions first with arguments they accept, comparing the full title, then with
   arguments they refuse. Both models must already have two components. */
static void ModelContributions(KR_Model pca, KR_Model pls)
{
    KR_VectorData table = NULL, kept = NULL;
    const int refValues[] = {1, 2}, cmpValues[] = {5, 6, 7}, weights[] = {2, 2}, comps[] = {1, 2};
    /* 25 is one past the last of the 24 rows. A group that starts with 0 stands for the average,
       and the 3 after it does not appear in the expected title. */
    const int bad[] = {25}, zeroFirst[] = {0, 3};
    KR_IntVector ref = Ints(2, refValues), cmp = Ints(3, cmpValues), w = Ints(2, weights), c = Ints(2, comps);
    KR_IntVector outOfRange = Ints(1, bad), noReference = Ints(2, zeroFirst), released = Ints(1, bad);
    /* Keeps the handle value after its vector is released. The refusal checks below use it to show
       that a dead handle is recognised even though it is not null. */
    KR_IntVector stale = released;
    KR_ClearIntVector(&released);

    /* Reference 0 is the average and 5 is row o5. The title puts the compared row first and the
       reference second, and joins weight and component as p2. */
    CHECK(KR_GetContributionsScoresSingleWeight(pca, 0, 5, KR_Weight_P, 2, 0, KR_Reconstruct_No, &table) == KR_OK &&
          Table(table, "M1.Score Contrib(Obs o5 - Average), Weight=p2", XVARS));
    /* Remembers the handle so that the next call can be seen to put a different one in the slot. */
    kept = table;
    /* Groups are listed in braces in the title. Normalized takes component 0 here and adds no
       number to the weight's name. */
    CHECK(KR_GetContributionsScoresSingleWeightGroup(pca, &ref, &cmp, KR_Weight_Normalized, 0, 0, KR_Reconstruct_No,
                                                     &table) == KR_OK &&
          table != kept && Table(table, "M1.Score Contrib(Obs {o5, o6, o7} - Obs {o1, o2}), Weight=Normalized", XVARS));
    /* The last two numbers are component 2 and Y variable 1, which show up in the title as
       CoeffCSRaw2 and y. The leading 0 of the reference group yields Average. */
    CHECK(KR_GetContributionsScoresSingleWeightGroup(pls, &noReference, &cmp, KR_Weight_CoeffCSRaw, 2, 1,
                                                     KR_Reconstruct_Default, &table) == KR_OK &&
          Table(table, "M2.YPred Contrib[2](Obs {o5, o6, o7} - Average), Weight=CoeffCSRaw2, y", XVARS));
    /* Weights and components are paired by position: weight 2 with component 1 and weight 2 with
       component 2 give p1p2. */
    CHECK(KR_GetContributionsScoresMultiWeight(pls, 1, 9, &w, &c, KR_Reconstruct_No, &table) == KR_OK &&
          Table(table, "M2.Score Contrib(Obs o9 - Obs o1), Weight=p1p2", XVARS));
    /* A null reference group means the average, the same result as a group that begins with 0. */
    CHECK(KR_GetContributionsScoresMultiWeightGroup(pca, NULL, &cmp, &w, &c, KR_Reconstruct_No, &table) == KR_OK &&
          Table(table, "M1.Score Contrib(Obs {o5, o6, o7} - Average), Weight=p1p2", XVARS));
    /* DModX looks at rows on their own, so there is no reference argument and the title has no
       minus sign. */
    CHECK(KR_GetContributionsDModX(pls, 3, KR_Weight_VIP, 2, 0, KR_Reconstruct_No, &table) == KR_OK &&
          Table(table, "M2.DModX Contrib[2](o3), Weight=VIP[2]", XVARS));
    /* The title shows RX as RXCum, with the component in brackets. */
    CHECK(KR_GetContributionsDModXGroup(pca, &cmp, KR_Weight_RX, 1, 0, KR_Reconstruct_No, &table) == KR_OK &&
          Table(table, "M1.DModX Contrib[1](o5, o6, o7), Weight=RXCum[1]", XVARS));
    /* DModY contributions have one term per Y variable. The project has a single Y, so one row is
       expected instead of XVARS. */
    CHECK(KR_GetContributionsDModY(pls, 4, KR_Weight_RY, 2, &table) == KR_OK &&
          Table(table, "M2.DModY Contrib[2](o4), Weight=RYCum[2]", 1));
    /* Component 0 is accepted here for a fitted PLS model with normalized weight. The same request
       on a prediction set is refused in PredictionContributions. */
    CHECK(KR_GetContributionsDModYGroup(pls, &cmp, KR_Weight_Normalized, 0, &table) == KR_OK &&
          Table(table, "M2.DModY Contrib[0](o5, o6, o7), Weight=Normalized", 1));
    /* The last good table becomes the reference for the refusals below, which must leave this
       handle in the slot. */
    kept = table;

    /* Refusals leave the slot as it was. */
    CHECK(KR_GetContributionsDModY(pls, 4, KR_Weight_RY, 2, NULL) == KR_E_INVALID_PARAMETER);
    /* A released vector gives an invalid parameter, not an invalid handle, when it is passed as a
       group. */
    CHECK(KR_GetContributionsDModXGroup(pls, &stale, KR_Weight_RX, 1, 0, KR_Reconstruct_No, &table) ==
              KR_E_INVALID_PARAMETER &&
          table == kept);
    /* The same holds for a released vector in the place of the weights, with a good comparison
       group beside it. */
    CHECK(KR_GetContributionsScoresMultiWeightGroup(pls, NULL, &cmp, &stale, &c, KR_Reconstruct_No, &table) ==
              KR_E_INVALID_PARAMETER &&
          table == kept);
    CHECK(KR_GetContributionsScoresSingleWeight(NULL, 0, 5, KR_Weight_P, 1, 0, KR_Reconstruct_No, &table) ==
              KR_E_INVALID_MODEL_HANDLE &&
          table == kept);
    /* 12 lies outside the accepted weight types and is turned down as a parameter. Compare the
       next refusal but one, where the type exists but does not suit the model. */
    CHECK(KR_GetContributionsScoresSingleWeight(pca, 0, 5, (KR_WeightTypeEnum)12, 1, 0, KR_Reconstruct_No, &table) ==
              KR_E_INVALID_PARAMETER &&
          table == kept);
    /* The message names the group function although the single-row one was called, so a host sees
       the group name in errors from both. */
    CHECK(LastErrorEndsWith("Invalid value in eWeightType.:In KR_GetContributionsScoresSingleWeightGroup()"));
    /* WStar is a known weight type that belongs to PLS. On a PCA model it ends in the general
       exception code, not in the parameter code. */
    CHECK(KR_GetContributionsScoresSingleWeight(pca, 0, 5, KR_Weight_WStar, 1, 0, KR_Reconstruct_No, &table) ==
              KR_E_UNKNOWN_EXCEPTION &&
          table == kept);
    /* The P weight needs a real component, so 0 is refused, unlike with Normalized above. Zero and
       too high have different codes. */
    CHECK(KR_GetContributionsScoresSingleWeight(pca, 0, 5, KR_Weight_P, 0, 0, KR_Reconstruct_No, &table) ==
          KR_E_COMPONENT_ZERO_INVALID);
    /* Component 3 is one more than the two fitted in main. Fitting a further component there would
       make this call succeed. */
    CHECK(KR_GetContributionsScoresSingleWeight(pca, 0, 5, KR_Weight_P, 3, 0, KR_Reconstruct_No, &table) ==
          KR_E_INVALID_COMPONENT);
    /* Row 25 does not exist. The message calls the compared row Obs2Ix, while the reference is the
       other index. */
    CHECK(KR_GetContributionsScoresSingleWeight(pca, 0, 25, KR_Weight_P, 1, 0, KR_Reconstruct_No, &table) ==
          KR_E_INVALID_PARAMETER);
    CHECK(LastErrorEndsWith("Invalid value in Obs2Ix.:In KR_GetContributionsScoresSingleWeightGroup()"));
    CHECK(KR_GetContributionsScoresSingleWeightGroup(pca, &outOfRange, &cmp, KR_Weight_P, 1, 0, KR_Reconstruct_No,
                                                     &table) == KR_E_INVALID_PARAMETER);
    /* 0 cannot mean the average here, since DModX needs actual rows. It leaves the comparison
       group empty, which the message states. */
    CHECK(KR_GetContributionsDModX(pca, 0, KR_Weight_Normalized, 1, 0, KR_Reconstruct_No, &table) ==
              KR_E_UNKNOWN_EXCEPTION &&
          table == kept);
    CHECK(LastErrorEndsWith("Comparison group of observations expected to have at least one observation.:In "
                            "KR_GetContributionsDModXGroup()"));
    /* For the PCA model component 0 is refused even with normalized weight. */
    CHECK(KR_GetContributionsDModX(pca, 1, KR_Weight_Normalized, 0, 0, KR_Reconstruct_No, &table) ==
          KR_E_COMPONENT_ZERO_INVALID);
    /* The weight type -1 is invalid too, yet the code is about the model. This fixes the order:
       the kind of model is tested before the weight. */
    CHECK(KR_GetContributionsDModY(pca, 1, (KR_WeightTypeEnum)-1, 1, &table) == KR_E_NOT_PREDICTIVE_MODEL);
    /* P exists as a weight type but is not accepted for DModY, hence the general code. */
    CHECK(KR_GetContributionsDModY(pls, 1, KR_Weight_P, 1, &table) == KR_E_UNKNOWN_EXCEPTION);
    CHECK(KR_GetContributionsDModY(pls, 1, KR_Weight_RY, 3, &table) == KR_E_INVALID_COMPONENT && table == kept);
    {
        /* 0 and 7 name no component in a multi-weight list: taken alone, they
         * leave more weights than components, which the table refuses; 11
         * needs OPLS. */
        const int normalized[] = {0}, po[] = {11};
        /* Both lists have one entry while c has two. */
        KR_IntVector w0 = Ints(1, normalized), w11 = Ints(1, po);
        CHECK(KR_GetContributionsScoresMultiWeight(pls, 0, 5, &w0, &c, KR_Reconstruct_No, &table) ==
              KR_E_UNKNOWN_EXCEPTION);
        CHECK(LastErrorEndsWith("The number of weights and components must be the same.:In "
                                "KR_GetContributionsScoresMultiWeightGroup()"));
        /* The counts differ here as well, 1 against 2, but the Po message is the one expected. The
           test for OPLS therefore comes before the comparison of counts. */
        CHECK(KR_GetContributionsScoresMultiWeight(pls, 0, 5, &w11, &c, KR_Reconstruct_No, &table) ==
              KR_E_UNKNOWN_EXCEPTION);
        CHECK(LastErrorEndsWith("Po weights are only allowed on OPLS models.:In "
                                "KR_GetContributionsScoresMultiWeightGroup()"));
        KR_ClearIntVector(&w0);
        KR_ClearIntVector(&w11);
    }
    /* The slot has survived the refusals since kept was set. Clearing then releases the table and
       sets the caller's handle to null. */
    CHECK(table == kept && KR_ClearVectorData(&table) == KR_OK && table == NULL);
    /* stale is left out on purpose: it is a copy of a handle that was cleared at the start. */
    KR_ClearIntVector(&ref);
    KR_ClearIntVector(&cmp);
    KR_ClearIntVector(&w);
    KR_ClearIntVector(&c);
    KR_ClearIntVector(&outOfRange);
    KR_ClearIntVector(&noReference);
}

/* Predicts nRows new rows and returns a handle that the caller clears. Only X values are supplied,
   which matters for the DModY checks later. */
static KR_Prediction Predict(KR_Model model, int nRows)
{
    KR_PreparePrediction prepare = NULL;
    KR_Prediction prediction = NULL;
    /* Holds four rows at most, so nRows must not go above 4. The callers pass 1 and 3. */
    float values[4 * XVARS];
    int r, c;
    /* Row r is taken from Value at 24 + 3r, so three rows use 27, 30 and 33, beyond the fitted 1
       to 24. The array is filled row by row: row 2, column 3 lands at index 1 * 5 + 3 - 1 = 7. */
    for (r = 1; r <= nRows; ++r)
        for (c = 1; c <= XVARS; ++c)
            values[(r - 1) * XVARS + c - 1] = Value(ROWS + 3 * r, c);
    CHECK(KR_GetPreparePrediction(model, &prepare) == KR_OK);
    CHECK(KR_SetQuantitativeDataRaw(prepare, nRows, values) == KR_OK);
    CHECK(KR_GetPrediction(prepare, &prediction) == KR_OK);
    /* The preparation can go as soon as the prediction exists; the callers go on using the
       prediction without it. */
    KR_ClearPreparePrediction(&prepare);
    return prediction;
}

/* Does for predicted rows what ModelContributions does for fitted ones. Row numbers now count
   within the prediction set, 1 to 3, not within the project. */
static void PredictionContributions(KR_Model pca, KR_Model pls)
{
    /* The set with a single row is there for the case where the row number passed is ignored. */
    KR_Prediction pcaSet = Predict(pca, 3), plsSet = Predict(pls, 3), single = Predict(pls, 1);
    KR_VectorData table = NULL;
    /* 4 is one past the three predicted rows. */
    const int groupValues[] = {1, 3}, weights[] = {3, 3}, comps[] = {1, 2}, bad[] = {4};
    KR_IntVector group = Ints(2, groupValues), w = Ints(2, weights), c = Ints(2, comps), outside = Ints(1, bad);
    char sz[256];
    int n = 0;

    /* Row 2 is the reference and row 3 the compared one, so the title below reads row 3 minus row
       2. */
    CHECK(KR_GetContributionsScorePSSingleWeight(pcaSet, 2, 3, KR_Weight_P, 1, 0, KR_Reconstruct_No, &table) == KR_OK);
    {
        KR_StringVector names = NULL;
        CHECK(KR_GetColumnNames(table, &names) == KR_OK &&
              KR_GetStringFromVector(names, 1, sz, (int)sizeof sz) == KR_OK);
        /* The new rows carry the names the prediction gives them. */
        CHECK(strcmp(sz, "M1.Score ContribPS(Obs From R_3_Obs3 - Obs From R_2_Obs2), Weight=p1") == 0);
        KR_ClearStringVector(&names);
    }
    CHECK(KR_GetContributionsScorePSSingleWeightGroup(plsSet, NULL, &group, KR_Weight_CoeffCS, 2, 1, KR_Reconstruct_No,
                                                      &table) == KR_OK);
    CHECK(KR_GetContributionsScorePSMultiWeight(plsSet, 0, 2, &w, &c, KR_Reconstruct_No, &table) == KR_OK);
    /* The same group on both sides is allowed, and null weights and components are accepted
       together. */
    CHECK(KR_GetContributionsScorePSMultiWeightGroup(pcaSet, &group, &group, NULL, NULL, KR_Reconstruct_No, &table) ==
          KR_OK);
    CHECK(KR_GetContributionsDModXPS(pcaSet, 2, KR_Weight_Normalized, 2, 0, KR_Reconstruct_No, &table) == KR_OK);
    CHECK(KR_GetContributionsDModXPSGroup(plsSet, &group, KR_Weight_CoeffCS, 2, 1, KR_Reconstruct_No, &table) == KR_OK);
    /* New rows have no observed Y: their Y residuals are missing. */
    CHECK(KR_GetContributionsDModYPS(plsSet, 1, KR_Weight_RY, 2, &table) == KR_OK);
    /* Success is the only thing checked for these two Y tables, because missing residuals leave no
       value to compare. */
    CHECK(KR_GetContributionsDModYPSGroup(plsSet, &group, KR_Weight_Normalized, 1, &table) == KR_OK);
    /* One row: the comparison is that row whatever is passed. */
    CHECK(KR_GetContributionsDModXPS(single, 7, KR_Weight_RX, 1, 0, KR_Reconstruct_No, &table) == KR_OK);

    /* A null prediction gives the general invalid handle code, where a null model gave the model
       handle code. */
    CHECK(KR_GetContributionsDModXPSGroup(NULL, &group, KR_Weight_RX, 1, 0, KR_Reconstruct_No, &table) ==
          KR_E_INVALID_HANDLE);
    /* With no reference group, the compared rows are the first index, so the message says Obs1Ix,
       unlike Obs2Ix for scores. */
    CHECK(KR_GetContributionsDModXPSGroup(pcaSet, &outside, KR_Weight_RX, 1, 0, KR_Reconstruct_No, &table) ==
          KR_E_INVALID_PARAMETER);
    CHECK(LastErrorEndsWith("Invalid value in Obs1Ix.:In KR_GetContributionsDModXPSGroup()"));
    /* Row 0 is refused here because the set has three rows. With the one-row set above, the number
       passed made no difference. */
    CHECK(KR_GetContributionsDModXPS(pcaSet, 0, KR_Weight_RX, 1, 0, KR_Reconstruct_No, &table) ==
          KR_E_UNKNOWN_EXCEPTION);
    /* CoeffCS was accepted for the PLS set above. A PCA model has no Y to give coefficients for. */
    CHECK(KR_GetContributionsDModXPSGroup(pcaSet, &group, KR_Weight_CoeffCS, 1, 0, KR_Reconstruct_No, &table) ==
          KR_E_UNKNOWN_EXCEPTION);
    /* The model function answered a PCA model with its own code; the prediction function uses the
       general one and explains itself in the message. */
    CHECK(KR_GetContributionsDModYPS(pcaSet, 1, KR_Weight_Normalized, 1, &table) == KR_E_UNKNOWN_EXCEPTION);
    CHECK(LastErrorEndsWith("The model is not PLS.:In KR_GetContributionsDModYPSGroup()"));
    /* The weight is tested before the kind of model here, the reverse of the order in
       KR_GetContributionsDModY. */
    CHECK(KR_GetContributionsDModYPS(pcaSet, 1, (KR_WeightTypeEnum)12, 1, &table) == KR_E_INVALID_PARAMETER);
    CHECK(KR_GetContributionsDModYPS(plsSet, 1, KR_Weight_Normalized, 0, &table) == KR_E_COMPONENT_ZERO_INVALID);
    CHECK(KR_GetContributionsScorePSSingleWeight(pcaSet, 0, 1, KR_Weight_VIP, 1, 0, KR_Reconstruct_No, &table) ==
          KR_E_UNKNOWN_EXCEPTION);
    CHECK(KR_GetContributionsScorePSMultiWeight(plsSet, 0, 1, &w, &c, KR_Reconstruct_No, NULL) ==
          KR_E_INVALID_PARAMETER);
    {
        /* The last success was the DModX table of the one-row set, with five terms. Finding five
           rows now shows that the refusals in between did not replace it. */
        KR_StringVector names = NULL;
        CHECK(KR_GetRowNames(table, &names) == KR_OK && KR_GetNumStringsInVector(names, &n) == KR_OK && n == XVARS);
        KR_ClearStringVector(&names);
    }
    KR_ClearVectorData(&table);
    KR_ClearIntVector(&group);
    KR_ClearIntVector(&w);
    KR_ClearIntVector(&c);
    KR_ClearIntVector(&outside);
    KR_ClearPrediction(&pcaSet);
    KR_ClearPrediction(&plsSet);
    KR_ClearPrediction(&single);
}

/* The aligned batch functions from C: an ordinary model is no batch
 * evolution model (38), a prediction of one no batch prediction (42), a
 * null result slot 8 first; the slot stays as it was. */
static void AlignedContributions(KR_Model pls)
{
    KR_VectorData table = NULL;
    /* The vectors are well formed, so the refusals below come from the kind of model or prediction
       and not from bad arguments. */
    KR_FloatVector maturity = NULL;
    KR_IntVector w = NULL, c = NULL;
    const int two = 2, one = 1;
    KR_Prediction set = Predict(pls, 3);
    CHECK(KR_InitFloatVector(&maturity, 1) == KR_OK && KR_SetDataInFloatVector(maturity, 1, 2.5f) == KR_OK);
    /* One weight and one component, so their counts agree in the multi-weight calls. */
    w = Ints(1, &two);
    c = Ints(1, &one);
    CHECK(KR_GetAlignedContributionsDModXGroup(pls, &maturity, NULL, NULL, KR_Weight_Normalized, 1, KR_Reconstruct_No,
                                               &table) == KR_E_INVALID_BATCH_EVOLUTION_MODEL_HANDLE);
    CHECK(KR_GetAlignedContributionsDModX(pls, 2.5f, 1, "1", KR_Weight_Normalized, 1, KR_Reconstruct_No, &table) ==
          KR_E_INVALID_BATCH_EVOLUTION_MODEL_HANDLE);
    CHECK(KR_GetAlignedContributionsDModYGroup(pls, &maturity, NULL, NULL, KR_Weight_Normalized, 1, &table) ==
          KR_E_INVALID_BATCH_EVOLUTION_MODEL_HANDLE);
    /* A null model gets the same code as an ordinary one, not the plain model handle code seen in
       ModelContributions. */
    CHECK(KR_GetAlignedContributionsDModY(NULL, 2.5f, 1, NULL, KR_Weight_Normalized, 1, &table) ==
          KR_E_INVALID_BATCH_EVOLUTION_MODEL_HANDLE);
    CHECK(KR_GetAlignedContributionsScoreSingleWeightGroup(pls, &maturity, NULL, NULL, &maturity, NULL, NULL,
                                                           KR_Weight_P, 1, KR_Reconstruct_No,
                                                           &table) == KR_E_INVALID_BATCH_EVOLUTION_MODEL_HANDLE);
    CHECK(KR_GetAlignedContributionsScoreSingleWeight(pls, 2.5f, 0, NULL, 2.5f, 1, NULL, KR_Weight_P, 1,
                                                      KR_Reconstruct_No,
                                                      &table) == KR_E_INVALID_BATCH_EVOLUTION_MODEL_HANDLE);
    CHECK(KR_GetAlignedContributionsScoreSingleWeightGroupCombined(pls, &maturity, NULL, NULL, KR_Weight_P, 1,
                                                                   KR_Reconstruct_No, &table) ==
          KR_E_INVALID_BATCH_EVOLUTION_MODEL_HANDLE);
    CHECK(KR_GetAlignedContributionsScoreMultiWeightGroup(pls, &maturity, NULL, NULL, &maturity, NULL, NULL, &w, &c,
                                                          KR_Reconstruct_No,
                                                          &table) == KR_E_INVALID_BATCH_EVOLUTION_MODEL_HANDLE);
    CHECK(KR_GetAlignedContributionsScoreMultiWeight(pls, 2.5f, 0, NULL, 2.5f, 1, NULL, &w, &c, KR_Reconstruct_No,
                                                     &table) == KR_E_INVALID_BATCH_EVOLUTION_MODEL_HANDLE);
    CHECK(KR_GetAlignedContributionsDModXGroupPS(set, &maturity, NULL, KR_Weight_Normalized, 1, KR_Reconstruct_No,
                                                 &table) == KR_E_NOT_BATCH_EVOLUTION_MODEL);
    CHECK(KR_GetAlignedContributionsDModXPS(set, 2.5f, KR_Weight_Normalized, 1, KR_Reconstruct_No, &table) ==
          KR_E_NOT_BATCH_EVOLUTION_MODEL);
    CHECK(KR_GetAlignedContributionsDModYGroupPS(set, &maturity, NULL, KR_Weight_Normalized, 1, &table) ==
          KR_E_NOT_BATCH_EVOLUTION_MODEL);
    /* Weight 12 on an ordinary prediction has two faults, and the parameter code wins: the weight
       is tested before the batch check. */
    CHECK(KR_GetAlignedContributionsDModYPS(set, 2.5f, (KR_WeightTypeEnum)12, 1, &table) == KR_E_INVALID_PARAMETER);
    CHECK(KR_GetAlignedContributionsDModYPS(NULL, 2.5f, KR_Weight_Normalized, 1, &table) == KR_E_INVALID_HANDLE);
    CHECK(KR_GetAlignedContributionsScorePSSingleWeightGroup(set, &maturity, NULL, KR_TRUE, &maturity, NULL,
                                                             KR_Weight_P, 1, KR_Reconstruct_No,
                                                             &table) == KR_E_NOT_BATCH_EVOLUTION_MODEL);
    CHECK(KR_GetAlignedContributionsScorePSSingleWeight(set, 2.5f, KR_TRUE, 2.5f, KR_Weight_P, 1, KR_Reconstruct_No,
                                                        &table) == KR_E_NOT_BATCH_EVOLUTION_MODEL);
    CHECK(KR_GetAlignedContributionsScorePSMultiWeightGroup(set, &maturity, NULL, KR_FALSE, &maturity, NULL, &w, &c,
                                                            KR_Reconstruct_No,
                                                            &table) == KR_E_NOT_BATCH_EVOLUTION_MODEL);
    CHECK(KR_GetAlignedContributionsScorePSMultiWeight(set, 2.5f, KR_FALSE, 2.5f, &w, &c, KR_Reconstruct_No, &table) ==
          KR_E_NOT_BATCH_EVOLUTION_MODEL);
    /* A null result slot is refused before anything else. */
    CHECK(KR_GetAlignedContributionsDModX(pls, 2.5f, 1, NULL, KR_Weight_Normalized, 1, KR_Reconstruct_No, NULL) ==
          KR_E_INVALID_PARAMETER);
    /* None of the calls above may have written to the slot, which started as null. */
    CHECK(table == NULL);
    KR_ClearIntVector(&w);
    KR_ClearIntVector(&c);
    KR_ClearFloatVector(&maturity);
    KR_ClearPrediction(&set);
}

/* Sets up the project and both models, runs the checks and returns the failure count as the exit
   code, so 0 means success. */
int main(void)
{
    const char* szPath = "contributions.dkp";
    KR_Project project = NULL;
    KR_Workset workset = NULL;
    KR_IntVector datasets = NULL, numbers = NULL;
    KR_Model pca = NULL, pls = NULL;
    int dataset = 0;

    /* A file left by an interrupted run is deleted first, so the import starts from nothing. */
    remove(szPath);
    CHECK(Import(szPath, &project));
    /* Worksets are built from dataset numbers, so the number is looked up from index 1 and not
       assumed to be equal to it. */
    CHECK(KR_GetDatasetNumberFromIndex(project, 1, &dataset) == KR_OK);
    CHECK(KR_InitIntVector(&datasets, 1) == KR_OK && KR_SetDataInIntVector(datasets, 1, dataset) == KR_OK);
    CHECK(KR_GetNewWorkset(project, datasets, &workset) == KR_OK && KR_CreateDefaultWorkset(workset) == KR_OK);
    /* Both creation calls share the numbers slot, whose content is not read. The models are
       fetched by their position in the project instead. */
    CHECK(KR_CreateModel(workset, 0, KR_PCA_X, &numbers) == KR_OK);
    CHECK(KR_CreateModel(workset, 0, KR_PLS, &numbers) == KR_OK);
    /* PCA was created first and is therefore model 1, PLS is model 2. The M1 and M2 in the
       expected titles depend on it. */
    CHECK(KR_GetModel(project, 1, &pca) == KR_OK && KR_GetModel(project, 2, &pls) == KR_OK);
    /* An unfitted model has no contributions. */
    {
        /* This check has to stand before the components are calculated, as afterwards the model
           would count as fitted. */
        KR_VectorData table = NULL;
        CHECK(KR_GetContributionsDModX(pca, 1, KR_Weight_Normalized, 1, 0, KR_Reconstruct_No, &table) ==
                  KR_E_MODEL_NOT_FITTED &&
              table == NULL);
    }
    /* Each call adds one component. Two per model make 2 the highest valid component and 3 the
       first invalid one in the checks. */
    CHECK(KR_CalculateNextComponent(pca) == KR_OK && KR_CalculateNextComponent(pca) == KR_OK);
    CHECK(KR_CalculateNextComponent(pls) == KR_OK && KR_CalculateNextComponent(pls) == KR_OK);
    ModelContributions(pca, pls);
    PredictionContributions(pca, pls);
    AlignedContributions(pls);
    CHECK(KR_ReleaseWorkset(workset) == KR_OK);
    CHECK(KR_CloseProject(&project) == KR_OK);
    KR_ClearIntVector(&numbers);
    KR_ClearIntVector(&datasets);
    /* The file is deleted after the project that used it is closed. */
    remove(szPath);
    return Failures();
}
