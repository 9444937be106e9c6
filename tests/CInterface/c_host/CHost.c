/* A host written in C11 against the public headers only. It calls every
 * exported function of the headers it includes and checks the results; it
 * exits with 0 when every check held, else with the number of failures. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <stddef.h>

#include <KRCommon.h>
#include <KRDataSet.h>
#include <KREnums.h>
#include <KRErrorCodes.h>
#include <KRFileReader.h>
#include <KRFloatMatrix.h>
#include <KRModel.h>
#include <KRModelStatistics.h>
#include <KRModelParameters.h>
#include <KRModelResults.h>
#include <KRMImport.h>
#include <KRMModel.h>
#include <KRMProject.h>
#include <KRMWorkset.h>
#include <KRObservationQueries.h>
#include <KRPrediction.h>
#include <KRPreparePrediction.h>
#include <KRProjectFunctions.h>
#include <KRStringMatrix.h>
#include <KRStringVector.h>
#include <KRVariable.h>
#include <KRVectorData.h>
#include <KRVectors.h>

#include "HostChecks.h"

/* Counts the log lines that OnLine has received. It is the only state the test groups share, and
   main reads it once at the end, where any value above zero proves the callback was reached. */
static int s_lines = 0;

/* Log callback that Runtime installs. It ignores the text and the level, so the wording of log
   messages can change without failing a check. No later call here replaces it, so it keeps
   counting through all the groups that follow. */
static void OnLine(const char* szLine, int iLevel)
{
    (void)szLine;
    (void)iLevel;
    /* Only the step away from zero matters, because main tests for more than zero and never for an
       exact number of lines. */
    ++s_lines;
}

/* Covers the library-wide settings. The state the library starts with is read first (logging
   status 1, the default log file name) and only then changed, so moving a setter above its getter
   would make the checks on the defaults fail. It also installs OnLine, which the last check in
   main depends on. */
static void Runtime(void)
{
    /* The starting value -1 differs from each value expected below (17, 0 and 1), so a call that
       returned KR_OK without writing its output would still fail its check. */
    int a = -1, b = -1, c = -1, d = -1, flag = -1, status = -1;
    float missing = 0.0f;
    char buffer[256];
    CHECK(KR_GetVersionNumber(&a, &b, &c, &d) == KR_OK && a == 17 && b == 0 && c == 0 && d == 0);
    /* An exact comparison is fine here because -99 is a whole number that a float holds without
       rounding. */
    CHECK(KR_GetMissingValue(&missing) == KR_OK && missing == -99.0f);
    CHECK(KR_GetLoggingStatus(&status) == KR_OK && status == 1);
    /* Only the file name is searched for, so the check does not depend on what text precedes it,
       such as a folder. */
    CHECK(KR_GetLogFile(buffer, (int)sizeof buffer) == KR_OK && strstr(buffer, "KALTRA-R.log") != NULL);
    CHECK(KR_SetLogFunction(OnLine) == KR_OK);
    CHECK(KR_SetLoggingStatus(KR_TRUE) == KR_OK);
    CHECK(KR_SetPluginPath("") == KR_OK);
    /* The flag goes from -1 to 0 although the call fails, so this function writes its answer on
       the error path as well. Many functions checked further down leave the output alone instead. */
    CHECK(KR_IsProjectValid("no-such-project.kpx", NULL, &flag) == KR_E_FILE_NOT_FOUND && flag == 0);
    CHECK(KR_UseMultiThreading(0, 1) == KR_OK);
    CHECK(KR_SetLogFile("c_host.log") == KR_OK);
    /* Unlike the default name above, a name set by the caller must come back exactly as given,
       with no folder put in front of it, so strcmp is used in place of strstr. */
    CHECK(KR_GetLogFile(buffer, (int)sizeof buffer) == KR_OK && strcmp(buffer, "c_host.log") == 0);
}

/* Checks how codes turn into text and how the last error names the function that failed. */
static void Errors(void)
{
    char buffer[256];
    KR_FloatVector none = NULL;
    /* The text needs 7 characters and a terminator, so a size of 10 is enough and nothing is cut. */
    CHECK(KR_GetErrorDescription(0, buffer, 10) == KR_OK && strcmp(buffer, "Success") == 0);
    /* A code with no text of its own is not an error for this function. It returns KR_OK and fills
       the buffer with a fixed sentence. */
    CHECK(KR_GetErrorDescription(30, buffer, (int)sizeof buffer) == KR_OK &&
          strcmp(buffer, "Unknown error code.") == 0);
    /* Both the vector and the output pointer are null here. The expected code is the one for the
       handle, so the handle problem is reported ahead of the missing output. */
    CHECK(KR_GetDataFromFloatVector(none, 1, NULL) == KR_E_INVALID_HANDLE);
    /* The last error ends with the name of the function that failed. This check has to stay right
       after the failing call, because another failure in between would leave a different name
       there. */
    CHECK(LastErrorEndsWith(":In KR_GetDataFromFloatVector()"));
}

/* Takes the float, int, bool and component vectors through the same life: create with a size,
   write, read, copy, ask for the size and clear. Element positions passed to the library start at
   1, while the plain C arrays start at 0, so position 2 of the vector is fout[1]. */
static void Vectors(void)
{
    KR_FloatVector fv = NULL, fv2 = NULL;
    KR_IntVector iv = NULL, iv2 = NULL;
    KR_BoolVector bv = NULL, bv2 = NULL;
    KR_ComponentVector cv = NULL;
    float fvalues[3] = {1.0f, 2.0f, 3.0f}, fout[3] = {0};
    int ivalues[2] = {4, 5}, iout[2] = {0}, n = -1, p = 0, x = 0, y = 0;
    float f = 0.0f;
    int i = 0;
    KR_BoolEnum e = KR_FALSE;

    CHECK(KR_InitFloatVector(&fv, 3) == KR_OK);
    /* No length is passed, so the array must hold at least as many values as the vector was
       created with, 3 in this case. */
    CHECK(KR_SetFloatVector(fv, fvalues) == KR_OK);
    /* Position 2 counts from 1 and overwrites the 2.0 in the middle. The copy read back below is
       therefore 1, 7.5, 3. */
    CHECK(KR_SetDataInFloatVector(fv, 2, 7.5f) == KR_OK);
    CHECK(KR_GetDataFromFloatVector(fv, 2, &f) == KR_OK && f == 7.5f);
    /* The copy is made after the edit, so finding 7.5 in fv2 shows that it carries the current
       contents and not the array first set. */
    CHECK(KR_CopyFloatVector(fv, &fv2) == KR_OK);
    CHECK(KR_GetFloatVector(fv2, fout) == KR_OK && fout[0] == 1.0f && fout[1] == 7.5f && fout[2] == 3.0f);
    CHECK(KR_GetFloatVectorSize(fv2, &n) == KR_OK && n == 3);
    /* With 3 elements the last valid position is 3, so 4 is the first one past the end. */
    CHECK(KR_GetDataFromFloatVector(fv, 4, &f) == KR_E_INVALID_ARRAY_INDEX);
    /* Clearing takes the address of the handle so that it can set the variable to NULL. The copy
       has its own handle and must be cleared separately. */
    CHECK(KR_ClearFloatVector(&fv) == KR_OK && fv == NULL);
    CHECK(KR_ClearFloatVector(&fv2) == KR_OK && fv2 == NULL);

    CHECK(KR_InitIntVector(&iv, 2) == KR_OK);
    CHECK(KR_SetIntVector(iv, ivalues) == KR_OK);
    /* Position 1 is the first element, so 4, 5 becomes 9, 5, and the copy must return the 9 at
       iout[0]. */
    CHECK(KR_SetDataInIntVector(iv, 1, 9) == KR_OK);
    CHECK(KR_GetDataFromIntVector(iv, 1, &i) == KR_OK && i == 9);
    CHECK(KR_CopyIntVector(iv, &iv2) == KR_OK);
    CHECK(KR_GetIntVector(iv2, iout) == KR_OK && iout[0] == 9 && iout[1] == 5);
    CHECK(KR_GetIntVectorSize(iv2, &n) == KR_OK && n == 2);
    CHECK(KR_ClearIntVector(&iv) == KR_OK && KR_ClearIntVector(&iv2) == KR_OK && iv == NULL);

    CHECK(KR_InitBoolVector(&bv, 2) == KR_OK);
    /* A value that is neither of the two named constants is stored on purpose. It must read back
       as KR_TRUE, and since e starts as KR_FALSE, an output that was never written would be
       noticed. */
    CHECK(KR_SetDataInBoolVector(bv, 2, (KR_BoolEnum)5) == KR_OK);
    CHECK(KR_CopyBoolVector(bv, &bv2) == KR_OK);
    CHECK(KR_GetDataFromBoolVector(bv2, 2, &e) == KR_OK && e == KR_TRUE);
    CHECK(KR_GetBoolVectorSize(bv2, &n) == KR_OK && n == 2);
    /* The code for a bad position depends on the vector kind: the float vector answers
       KR_E_INVALID_ARRAY_INDEX, the bool vector KR_E_INVALID_PARAMETER and the component vector
       KR_E_INVALID_INDEX. The checks pin each one, so the codes cannot be swapped for one another. */
    CHECK(KR_GetDataFromBoolVector(bv2, 3, &e) == KR_E_INVALID_PARAMETER);
    CHECK(KR_ClearBoolVector(&bv) == KR_OK && KR_ClearBoolVector(&bv2) == KR_OK && bv2 == NULL);

    CHECK(KR_InitComponentVector(&cv, 2) == KR_OK);
    /* One element of this vector is a group of three ints. They are written in one call and must
       come back in the same order through p, x and y. */
    CHECK(KR_SetDataInComponentVector(cv, 2, 1, 2, 3) == KR_OK);
    CHECK(KR_GetDataFromComponentVector(cv, 2, &p, &x, &y) == KR_OK && p == 1 && x == 2 && y == 3);
    CHECK(KR_GetComponentVectorSize(cv, &n) == KR_OK && n == 2);
    /* Position 0 tests the lower end of the range, where the float, and bool vectors above were
       tested past the upper end. */
    CHECK(KR_GetDataFromComponentVector(cv, 0, &p, &x, &y) == KR_E_INVALID_INDEX);
    CHECK(KR_ClearComponentVector(&cv) == KR_OK && cv == NULL);
}

/* Applies a chain of edits to one 2 by 3 matrix, so each expected value depends on the steps
   before it. After the row, column and cell writes it holds 7, 8, 10 in the first row and 0.5, 5,
   11 in the second. Changing the order of the writes changes these results. */
static void Matrices(void)
{
    KR_FloatMatrix m = NULL, m2 = NULL;
    /* The plain arrays are laid out row by row, so this one means 1, 2, 3 in the first row and 4,
       5, 6 in the second. */
    const float values[6] = {1, 2, 3, 4, 5, 6};
    const float row[3] = {7, 8, 9};
    const float column[2] = {10, 11};
    /* Six floats are enough for the largest read below, the whole matrix; the row and column reads
       fill only the front of the array. */
    float out[6] = {0}, f = 0.0f;
    int rows = 0, columns = 0;

    CHECK(KR_InitFloatMatrix(&m, 2, 3) == KR_OK);
    /* A matrix that was just created is filled with -99, the same number KR_GetMissingValue
       returns in Runtime, and not with zeros. */
    CHECK(KR_GetDataFromFloatMatrix(m, 1, 1, &f) == KR_OK && f == -99.0f);
    CHECK(KR_SetFloatMatrix(m, values) == KR_OK);
    /* A column is returned packed at the start of the array: column 2 gives 2 and 5 in out[0] and
       out[1]. */
    CHECK(KR_GetColumnDataFromFloatMatrix(m, 2, out) == KR_OK && out[0] == 2 && out[1] == 5);
    CHECK(KR_SetRowDataInFloatMatrix(m, 1, row) == KR_OK);
    /* This runs after the row write and so replaces the 9 that row 1 had just placed in column 3.
       The corner cell ends up as 10, which the check after the transpose looks for. */
    CHECK(KR_SetColumnDataInFloatMatrix(m, 3, column) == KR_OK);
    CHECK(KR_SetDataInFloatMatrix(m, 2, 1, 0.5f) == KR_OK);
    /* Row 2 combines three sources: 0.5 from the cell write, 5 from the first fill and 11 from the
       column write. */
    CHECK(KR_GetRowDataFromFloatMatrix(m, 2, out) == KR_OK && out[0] == 0.5f && out[2] == 11);
    CHECK(KR_CopyFloatMatrix(m, &m2) == KR_OK);
    /* The transpose changes the matrix it is given, which is why it is applied to the copy. The 2
       by 3 matrix becomes 3 by 2. */
    CHECK(KR_TransposeFloatMatrix(m2) == KR_OK);
    CHECK(KR_GetNumRowsInFloatMatrix(m2, &rows) == KR_OK && rows == 3);
    CHECK(KR_GetNumColumnsInFloatMatrix(m2, &columns) == KR_OK && columns == 2);
    /* Read row by row, the transposed matrix is 7, 0.5, 8, 5, 10, 11, which puts 10 at out[4]. */
    CHECK(KR_GetFloatMatrix(m2, out) == KR_OK && out[0] == 7 && out[1] == 0.5f && out[4] == 10);
    /* A bad position returns an error and also sets the output to NaN. NaN compares unequal to
       everything, itself included, so isnan is required and a test with == could never hold. */
    CHECK(KR_GetDataFromFloatMatrix(m2, 0, 1, &f) == KR_E_INVALID_ARRAY_INDEX && isnan(f));
    CHECK(KR_ClearFloatMatrix(&m) == KR_OK && KR_ClearFloatMatrix(&m2) == KR_OK && m == NULL);
}

/* Frees an array of strings that the library handed out. The caller owns both the strings and the
   array, and each string is its own allocation. The count must match what was requested: 3 for a
   row of a 2 by 3 matrix, 2 for a column and 6 for the whole matrix. Too small a count leaks
   strings, and too large a count reads past the array. */
static void FreeArray(char** pp, int n)
{
    int k;
    /* The strings go first, because the array holds the only pointers to them and cannot be read
       once it has been freed. */
    for (k = 0; k < n; ++k)
        free(pp[k]);
    free(pp);
}

/* Checks string vectors and matrices, including the two ways text comes back: cut into a buffer of
   the caller's, or as newly allocated memory the caller has to free. The edits to the matrix build
   on each other and end with x, y, z in the first row and an empty string, e, q in the second. */
static void Strings(void)
{
    KR_StringVector v = NULL, v2 = NULL;
    KR_StringMatrix m = NULL, m2 = NULL;
    const char* three[3] = {"x", "y", "z"};
    const char* six[6] = {"a", "b", "c", "d", "e", "f"};
    const char* two[2] = {"p", "q"};
    /* Deliberately too small for the six-letter text read into it, so that the cutting can be
       seen. */
    char buffer[4];
    char** pp = NULL;
    char* s = NULL;
    int n = 0;

    CHECK(KR_InitStringVector(&v, 3) == KR_OK);
    CHECK(KR_SetStringVector(v, three) == KR_OK);
    CHECK(KR_SetStringInVector(v, 2, "abcdef") == KR_OK);
    /* With room for 4 bytes, "abcdef" is cut to three letters plus the terminator. Cutting still
       counts as success, so a caller cannot tell from the return code that text was lost. */
    CHECK(KR_GetStringFromVector(v, 2, buffer, (int)sizeof buffer) == KR_OK && strcmp(buffer, "abc") == 0);
    CHECK(KR_CopyStringVector(v, &v2) == KR_OK);
    CHECK(KR_GetNumStringsInVector(v2, &n) == KR_OK && n == 3);
    /* The pointers arrive in a plain C array that starts at 0, so the third string is pp[2]. */
    CHECK(KR_GetStringVector(v2, &pp) == KR_OK && strcmp(pp[2], "z") == 0);
    FreeArray(pp, 3);
    CHECK(KR_ClearStringVector(&v) == KR_OK && KR_ClearStringVector(&v2) == KR_OK && v == NULL);

    CHECK(KR_InitStringMatrix(&m, 2, 3) == KR_OK);
    CHECK(KR_SetStringMatrix(m, six) == KR_OK);
    /* Column 3 becomes p, q. The row write that follows covers the p with z, so only the q is left
       to be found in row 2. */
    CHECK(KR_SetColumnStringsInMatrix(m, 3, two) == KR_OK);
    CHECK(KR_SetRowStringsInMatrix(m, 1, three) == KR_OK);
    /* A null string is accepted and is stored as empty text. The read of row 2 below finds "" in
       that cell and not a null pointer. */
    CHECK(KR_SetStringInMatrix(m, 2, 1, NULL) == KR_OK);
    /* This variant takes no buffer size. It allocates the string, and the caller releases it with
       free. */
    CHECK(KR_GetStringFromMatrix(m, 2, 2, &s) == KR_OK && strcmp(s, "e") == 0);
    free(s);
    CHECK(KR_CopyStringMatrix(m, &m2) == KR_OK);
    CHECK(KR_GetNumRowsInStringMatrix(m2, &n) == KR_OK && n == 2);
    CHECK(KR_GetNumColumnsInStringMatrix(m2, &n) == KR_OK && n == 3);
    CHECK(KR_GetRowStringsFromMatrix(m2, 2, &pp) == KR_OK && strcmp(pp[0], "") == 0 && strcmp(pp[2], "q") == 0);
    FreeArray(pp, 3);
    CHECK(KR_GetColumnStringsFromMatrix(m2, 1, &pp) == KR_OK && strcmp(pp[0], "x") == 0);
    FreeArray(pp, 2);
    /* The whole matrix comes back as one array, row by row: x, y, z, "", e, q. Cell (2, 2) is
       therefore at index 1 * 3 + 1 = 4. */
    CHECK(KR_GetStringMatrix(m2, &pp) == KR_OK && strcmp(pp[1], "y") == 0 && strcmp(pp[4], "e") == 0);
    FreeArray(pp, 6);
    /* Column 4 lies just past the three columns. The call is refused and hands out no strings, so
       no FreeArray follows it. */
    CHECK(KR_GetColumnStringsFromMatrix(m2, 4, &pp) == KR_E_INVALID_PARAMETER);
    CHECK(KR_ClearStringMatrix(&m) == KR_OK && KR_ClearStringMatrix(&m2) == KR_OK && m2 == NULL);
}

static void VectorData(void)
{
    /* Result tables come from the result functions; without one, every
     * function refuses the null table and leaves its slot alone. */
    KR_VectorData table = NULL;
    /* The slots start as NULL and are not reset between the calls, so a handle written by any call
       that ought to refuse would show up in the next check on the slot. */
    KR_FloatMatrix m = NULL;
    KR_StringVector names = NULL;
    CHECK(KR_GetDataMatrix(table, &m) == KR_E_INVALID_HANDLE && m == NULL);
    CHECK(KR_GetDataMatrixCopy(table, &m) == KR_E_INVALID_HANDLE);
    CHECK(KR_GetRowNames(table, &names) == KR_E_INVALID_HANDLE && names == NULL);
    CHECK(KR_GetRowAliases(table, &names) == KR_E_INVALID_HANDLE);
    CHECK(KR_GetRowNames2(table, 1, &names) == KR_E_INVALID_HANDLE);
    CHECK(KR_GetColumnNames(table, &names) == KR_E_INVALID_HANDLE);
    /* The address of a null handle is an error, while a null address, as in the next check, is
       accepted and does nothing. KR_ClearPreparePrediction and KR_ClearPrediction draw the same
       line. */
    CHECK(KR_ClearVectorData(&table) == KR_E_INVALID_HANDLE);
    CHECK(KR_ClearVectorData(NULL) == KR_OK);
}

static void Models(void)
{
    /* Without a project every model function refuses the null handle and
     * writes nothing. */
    KR_Model model = NULL;
    KR_PreparePrediction prepare = NULL;
    KR_IntVector datasets = NULL;
    /* The outputs are preset to recognisable values (KR_PLS, 7, "keep" and 5), so that a write on
       the error path can be told apart from an untouched output. */
    KR_ModelType type = KR_PLS;
    int64_t created = 7;
    char buffer[8] = "keep";
    int n = 5;
    CHECK(KR_CloseModel(model) == KR_E_INVALID_MODEL_HANDLE);
    CHECK(KR_GetPreparePrediction(model, &prepare) == KR_E_INVALID_MODEL_HANDLE && prepare == NULL);
    CHECK(KR_GetModelDatasets(model, &datasets) == KR_E_INVALID_MODEL_HANDLE && datasets == NULL);
    CHECK(KR_IsModelFitted(model, &n) == KR_E_INVALID_MODEL_HANDLE && n == 5);
    CHECK(KR_GetModelName(model, buffer, (int)sizeof buffer) == KR_E_INVALID_MODEL_HANDLE);
    CHECK(KR_GetModelNumber(model, &n) == KR_E_INVALID_MODEL_HANDLE && n == 5);
    CHECK(KR_GetModelTitle(model, buffer, (int)sizeof buffer) == KR_E_INVALID_MODEL_HANDLE);
    CHECK(KR_GetModelLastModified(model, &created) == KR_E_INVALID_MODEL_HANDLE && created == 7);
    CHECK(KR_GetModelTypeString(model, buffer, (int)sizeof buffer) == KR_E_INVALID_MODEL_HANDLE);
    CHECK(KR_GetModelType(model, &type) == KR_E_INVALID_MODEL_HANDLE && type == KR_PLS);
    CHECK(KR_SetModelAlarmLimits(model, "[]") == KR_E_INVALID_MODEL_HANDLE);
    CHECK(KR_GetModelAlarmLimits(model, buffer, (int)sizeof buffer) == KR_E_INVALID_MODEL_HANDLE);
    /* The text functions above share this buffer, so one comparison at the end covers them all. It
       must come before KR_GetLastError, which overwrites the buffer. */
    CHECK(strcmp(buffer, "keep") == 0);
    /* The buffer has 8 bytes, so the message left by the refused call is cut to its first 7
       characters and a terminator. As with the string vectors, a cut text still returns KR_OK. */
    CHECK(KR_GetLastError(buffer, (int)sizeof buffer) == KR_OK && strcmp(buffer, "The arg") == 0); /* cut */
}

static void PreparePredictions(void)
{
    /* Without a model every request function refuses the null request and
     * leaves its slots alone. */
    KR_PreparePrediction request = NULL;
    KR_VariableVector variables = NULL;
    KR_Variable variable = NULL;
    KR_FloatMatrix fm = NULL;
    KR_StringMatrix sm = NULL;
    KR_Prediction prediction = NULL;
    const float values[2] = {1.0f, 2.0f};
    /* A null address is accepted as nothing to clear, whereas the address of a null request in the
       next check is refused. */
    CHECK(KR_ClearPreparePrediction(NULL) == KR_OK);
    CHECK(KR_ClearPreparePrediction(&request) == KR_E_INVALID_HANDLE);
    CHECK(KR_GetVariablesForPrediction(request, &variables) == KR_E_INVALID_HANDLE && variables == NULL);
    CHECK(KR_SetQuantitativeData(request, 1, 1, 1.0f) == KR_E_INVALID_HANDLE);
    CHECK(KR_SetQualitativeData(request, 1, 1, "a") == KR_E_INVALID_HANDLE);
    CHECK(KR_SetQuantitativeDataRaw(request, 1, values) == KR_E_INVALID_HANDLE);
    CHECK(KR_SetQuantitativeDataMatrix(request, fm) == KR_E_INVALID_HANDLE);
    CHECK(KR_SetQualitativeDataMatrix(request, sm) == KR_E_INVALID_HANDLE);
    CHECK(KR_SetQuantitativeLagData(request, variable, 1, 1.0f) == KR_E_INVALID_HANDLE);
    CHECK(KR_SetQualitativeLagData(request, variable, 1, "a") == KR_E_INVALID_HANDLE);
    CHECK(KR_SetPredictClass(request, 1, 1) == KR_E_INVALID_HANDLE);
    /* The name in the error text is KR_SetClass(), which differs from the name of the exported
       function just called. The comparison is literal, so it follows the text and not the function
       name. */
    CHECK(LastErrorEndsWith(":In KR_SetClass()"));
    /* The slot is checked along with the code because a caller would take a non-null prediction
       for one it has to clear. */
    CHECK(KR_GetPrediction(request, &prediction) == KR_E_INVALID_HANDLE && prediction == NULL);
}

static void PredictionResults(void)
{
    /* Without a prediction every result function refuses the null handle
     * and leaves the result slot alone. */
    KR_Prediction prediction = NULL;
    /* The selection vector is null as well and is passed by address. The calls are refused because
       of the prediction handle before a selection could matter. */
    KR_IntVector ints = NULL;
    KR_VectorData table = NULL;
    /* Short names for the option values that the long run of calls below repeats. */
    const KR_TriStateUnscaledState u = KR_Unscaled_Default;
    const KR_TriStateBacktransformedState b = KR_Backtransformed_Default;
    const KR_TriStateStandardizedState st = KR_Standardized_No;
    const KR_TriStateReconstructState r = KR_Reconstruct_No;
    CHECK(KR_ClearPrediction(NULL) == KR_OK);
    CHECK(KR_ClearPrediction(&prediction) == KR_E_INVALID_HANDLE);
    CHECK(KR_GetROC(prediction, 1, &table) == KR_E_INVALID_HANDLE);
    CHECK(KR_GetXVarPS(prediction, u, b, &ints, &table) == KR_E_INVALID_HANDLE);
    CHECK(KR_GetYPredPScv(prediction, 1, u, b, 1, &table) == KR_E_INVALID_HANDLE);
    CHECK(KR_GetYPredPScvSE(prediction, 1, &ints, &table) == KR_E_INVALID_HANDLE);
    CHECK(KR_GetYVarPS(prediction, u, b, &ints, &table) == KR_E_INVALID_HANDLE);
    CHECK(KR_GetYVarResPS(prediction, 1, u, b, st, &ints, &table) == KR_E_INVALID_HANDLE);
    CHECK(KR_GetYObsResPS(prediction, 1, &ints, u, b, &table) == KR_E_INVALID_HANDLE);
    CHECK(KR_GetXObsPredPS(prediction, 1, u, b, &ints, r, &table) == KR_E_INVALID_HANDLE);
    CHECK(KR_GetXObsResPS(prediction, 1, u, b, &ints, r, &table) == KR_E_INVALID_HANDLE);
    CHECK(KR_GetXVarPredPS(prediction, 1, &ints, u, b, &table) == KR_E_INVALID_HANDLE);
    CHECK(KR_GetXVarResPS(prediction, 1, &ints, u, b, st, &table) == KR_E_INVALID_HANDLE);
    CHECK(KR_GetTPS(prediction, &ints, &table) == KR_E_INVALID_HANDLE);
    CHECK(KR_GetToPS(prediction, &ints, &table) == KR_E_INVALID_HANDLE);
    CHECK(KR_GetTPScv(prediction, 1, &table) == KR_E_INVALID_HANDLE);
    CHECK(KR_GetTPScvSE(prediction, 1, &table) == KR_E_INVALID_HANDLE);
    CHECK(KR_GetT2RangePS(prediction, 1, -1, &table) == KR_E_INVALID_HANDLE);
    CHECK(KR_GetDModXPS(prediction, &ints, KR_Normalized_Yes, KR_ModelingPowerWeighted_No, &table) ==
          KR_E_INVALID_HANDLE);
    CHECK(KR_GetDModXPSCombined(prediction, &ints, KR_Normalized_No, KR_ModelingPowerWeighted_Yes, &table) ==
          KR_E_INVALID_HANDLE);
    CHECK(KR_GetPModXPS(prediction, &ints, &table) == KR_E_INVALID_HANDLE);
    CHECK(KR_GetPModXPSCombined(prediction, &ints, &table) == KR_E_INVALID_HANDLE);
    CHECK(KR_GetDModYPS(prediction, &ints, KR_Normalized_Default, &table) == KR_E_INVALID_HANDLE);
    CHECK(KR_GetPModYPS(prediction, &ints, &table) == KR_E_INVALID_HANDLE);
    CHECK(KR_GetYPredPS(prediction, 1, u, b, &ints, &table) == KR_E_INVALID_HANDLE);
    /* The level comes after the table slot here, so the slot is not the last argument as it is in
       the other result calls of this group. */
    CHECK(KR_GetYPredPSConfIntPlus(prediction, 1, u, b, &ints, &table, 0.95f) == KR_E_INVALID_HANDLE);
    CHECK(KR_GetYPredPSConfIntMinus(prediction, 1, u, b, &ints, &table, 0.95f) == KR_E_INVALID_HANDLE);
    CHECK(KR_GetSerrLPS(prediction, 1, u, b, &ints, &table) == KR_E_INVALID_HANDLE);
    CHECK(KR_GetRMSEP(prediction, &ints, &table) == KR_E_INVALID_HANDLE);
    CHECK(KR_GetMBEP(prediction, &ints, &table) == KR_E_INVALID_HANDLE);
    CHECK(KR_GetMisClassification(prediction, KR_FALSE, &table) == KR_E_INVALID_HANDLE);
    CHECK(KR_GetSerrUPS(prediction, 1, u, b, &ints, &table) == KR_E_INVALID_HANDLE);
    /* One check is enough for all the calls above: they share the slot, it starts as NULL and
       nothing in between resets it, so a table written by any of them would still be here. */
    CHECK(table == NULL);
    /* Names the last failing call of the group. A new call added after KR_GetSerrUPS has to come
       with a change to the expected name. */
    CHECK(LastErrorEndsWith(":In KR_GetSerrUPS()"));
}

/* Follows the chain from project to dataset to variable with null handles. Because each call is
   refused, the handles stay null and serve as the null input of the next group. The error code
   tells which kind of handle was refused: project, dataset and model handles have their own codes,
   vectors and variables share KR_E_INVALID_HANDLE. */
static void Projects(void)
{
    KR_Project project = NULL;
    KR_Model model = NULL;
    KR_Prediction prediction = NULL;
    KR_Dataset dataset = NULL;
    KR_DatasetTypeVector types = NULL;
    KR_VariableVector variables = NULL;
    KR_Variable variable = NULL;
    KR_VectorData table = NULL;
    KR_IntVector ints = NULL;
    KR_StringVector names = NULL;
    KR_FileReader reader = NULL;
    /* Left without a value, which is fine because the refused KR_GetModelInfo is its only user and
       nothing reads the record afterwards. */
    KR_ModelInfo info;
    KR_VariableOrigin origin;
    KR_DatasetTypeEnum type = KR_DatasetType_Regular;
    char buffer[64];
    int n = -1;

    /* Host and library exchange this record as raw memory, so both must agree on its layout. The
       creation time starts at byte 416 and the whole takes 440, which leaves 24 bytes from that
       field to the end. A field that is added, resized or moved shows up here. */
    CHECK(offsetof(KR_ModelInfo, tCreationTime) == 416 && sizeof(KR_ModelInfo) == 440);
    CHECK(offsetof(KR_FileReader_Specification, pExcludedRows) == 16);
    CHECK(KR_OpenProject("no-such-project.kdp", NULL, &project) == KR_E_FILE_NOT_FOUND && project == NULL);
    /* Like KR_IsProjectValid, this call sets its answer to 0 even when the file is not found; n
       was -1 before it. */
    CHECK(KR_IsProjectEncrypted("no-such-project.kdp", &n) == KR_E_FILE_NOT_FOUND && n == 0);
    /* Closing takes the address of the handle. The address is valid here but the handle in it is
       null, and that is what gets refused. */
    CHECK(KR_CloseProject(&project) == KR_E_INVALID_PROJECT_HANDLE);
    CHECK(KR_GetProjectName(project, buffer, (int)sizeof buffer) == KR_E_INVALID_PROJECT_HANDLE);
    CHECK(KR_IsReadOnly(project, &n) == KR_E_INVALID_PROJECT_HANDLE);
    CHECK(KR_Save(project) == KR_E_INVALID_PROJECT_HANDLE);
    CHECK(KR_IsProjectDirty(project, &n) == KR_E_INVALID_PROJECT_HANDLE);
    CHECK(KR_ProjectHasPythonScripts(project, &n) == KR_E_INVALID_PROJECT_HANDLE);
    CHECK(KR_IsProjectReduced(project, &n) == KR_E_INVALID_PROJECT_HANDLE);
    CHECK(KR_AreDatasetsRemoved(project, &n) == KR_E_INVALID_PROJECT_HANDLE);
    CHECK(KR_AreResidualsRemoved(project, &n) == KR_E_INVALID_PROJECT_HANDLE);
    CHECK(KR_EnableEmbeddedScripts(project) == KR_E_INVALID_PROJECT_HANDLE);
    CHECK(KR_GetNumberOfModels(project, &n) == KR_E_INVALID_PROJECT_HANDLE);
    CHECK(KR_GetModelNumberFromIndex(project, 1, &n) == KR_E_INVALID_PROJECT_HANDLE);
    CHECK(KR_GetModelInfo(project, 1, &info) == KR_E_INVALID_PROJECT_HANDLE);
    CHECK(KR_GetNumberOfDatasets(project, &n) == KR_E_INVALID_PROJECT_HANDLE);
    CHECK(KR_GetDatasetNumberFromIndex(project, 1, &n) == KR_E_INVALID_PROJECT_HANDLE);
    CHECK(KR_GetDataset(project, 1, &dataset) == KR_E_INVALID_PROJECT_HANDLE);

    /* The dataset is still null because KR_GetDataset was refused above. From here on the expected
       code changes to the one for datasets. */
    CHECK(KR_GetDataSetName(dataset, buffer, (int)sizeof buffer) == KR_E_INVALID_DATASET_HANDLE);
    CHECK(KR_GetDataSetTypes(dataset, &types) == KR_E_INVALID_DATASET_HANDLE);
    /* The type vector was never filled by the refused call before it, and a null vector is
       reported with the general handle code and not with the dataset code. */
    CHECK(KR_GetSizeOfDatasetTypeVector(types, &n) == KR_E_INVALID_HANDLE);
    CHECK(KR_GetDataFromDatasetTypeVector(types, 1, &type) == KR_E_INVALID_HANDLE);
    CHECK(KR_GetNumberOfVariableIDs(dataset, &n) == KR_E_INVALID_DATASET_HANDLE);
    CHECK(KR_GetNumberOfObservationIDs(dataset, &n) == KR_E_INVALID_DATASET_HANDLE);
    CHECK(KR_GetDataSetVariableIDName(dataset, 1, buffer, (int)sizeof buffer) == KR_E_INVALID_DATASET_HANDLE);
    CHECK(KR_GetDataSetObservationIDName(dataset, 1, buffer, (int)sizeof buffer) == KR_E_INVALID_DATASET_HANDLE);
    CHECK(KR_GetDataSetVariableNames(dataset, &variables) == KR_E_INVALID_DATASET_HANDLE);
    CHECK(KR_GetOriginalDataSetVariableNames(dataset, &variables) == KR_E_INVALID_DATASET_HANDLE);
    CHECK(KR_GetDataSetObservationNames(dataset, 1, &names) == KR_E_INVALID_DATASET_HANDLE);
    CHECK(KR_GetDataSetObservations(dataset, &ints, &table) == KR_E_INVALID_DATASET_HANDLE);
    CHECK(KR_GetDataSetVariables(dataset, &ints, &table) == KR_E_INVALID_DATASET_HANDLE);

    /* Starts the calls on variables. Both the vector and the single variable are still null, and
       both are answered with KR_E_INVALID_HANDLE. */
    CHECK(KR_GetNumVariablesInVector(variables, &n) == KR_E_INVALID_HANDLE);
    CHECK(KR_GetVariableFromVector(variables, 1, &variable) == KR_E_INVALID_HANDLE);
    CHECK(KR_GetVariableName(variable, 1, buffer, (int)sizeof buffer) == KR_E_INVALID_HANDLE);
    CHECK(KR_GetVariableIDs(variable, &ints) == KR_E_INVALID_HANDLE);
    CHECK(KR_IsQualitative(variable, &n) == KR_E_INVALID_HANDLE);
    CHECK(KR_GetQualitativeSettings(variable, &names) == KR_E_INVALID_HANDLE);
    CHECK(KR_IsLagged(variable, &n) == KR_E_INVALID_HANDLE);
    CHECK(KR_HasDynamicLags(variable, &n) == KR_E_INVALID_HANDLE);
    CHECK(KR_IsXVariable(variable, &n) == KR_E_INVALID_HANDLE);
    CHECK(KR_IsPhaseIterationVariable(variable, &n) == KR_E_INVALID_HANDLE);
    CHECK(KR_GetLagSteps(variable, &ints) == KR_E_INVALID_HANDLE);
    /* The caller supplies the memory for the phase name and states its size in the record before
       the call. Otherwise the record would reach the library with an undefined pointer and length
       in it. */
    origin.PhaseName = buffer;
    origin.PhaseNameLength = (int)sizeof buffer;
    CHECK(KR_GetVariableOrigin(variable, &origin) == KR_E_INVALID_HANDLE);

    CHECK(KR_GetModel(project, 1, &model) == KR_E_INVALID_PROJECT_HANDLE);
    CHECK(KR_GetTcvAll(model, 1, &table) == KR_E_INVALID_MODEL_HANDLE);
    CHECK(KR_SetObservationIDStart(project, -1) == KR_E_INVALID_PROJECT_HANDLE);
    /* A null prediction is reported with the general handle code, unlike the project handles in
       the checks around it. */
    CHECK(KR_GetObservationIDs(prediction, &ints) == KR_E_INVALID_HANDLE);
    CHECK(KR_GetBatchConditionsActivePredictionset(project, 1, &table) == KR_E_INVALID_PROJECT_HANDLE);
    CHECK(KR_GetVarPSFromActivePredictionset(project, 0, 0, &table) == KR_E_INVALID_PROJECT_HANDLE);
    CHECK(KR_GetObsClasses(table, &ints) == KR_E_INVALID_HANDLE);
    CHECK(KR_GetObsPhaseIterationsIx(table, &ints) == KR_E_INVALID_HANDLE);

    /* The names of the files to read are passed as a string vector. That vector is null, so the
       call is refused and the reader slot stays NULL for the two checks below. */
    CHECK(KR_OpenFileReader(names, NULL, NULL, &reader) == KR_E_INVALID_HANDLE && reader == NULL);
    /* Both the model and the reader are null. The code for the model is the one expected, so the
       model handle takes precedence over the reader. */
    CHECK(KR_FileReader_PredictFromFile(model, reader, NULL, &prediction) == KR_E_INVALID_MODEL_HANDLE);
    CHECK(KR_CloseFileReader(&reader) == KR_E_INVALID_FILEREADER_HANDLE);
    /* This error text names the function without the KR_ prefix, and the comparison expects
       exactly that. */
    CHECK(LastErrorEndsWith(":In CloseFileReader()"));
}

/* The observation-wise results of a model handle: a null handle is 9 for
 * every function, the scalar outputs keep their value or become NaN. */
/* Every model-information and statistics function refuses a null model
 * handle with 9: counts and positions then hold -1, levels NaN, and slots,
 * buffers and records keep what they held. */
static void ModelInformation(void)
{
    /* One pointer type for each signature lets a loop call many functions with the same check. The
       compiler also compares each listed function with the type, so a changed declaration in a
       header is reported when the host is built. */
    typedef KR_ErrorCode (*TableFn)(KR_Model, KR_VectorData*);
    typedef KR_ErrorCode (*ListFn)(KR_Model, KR_IntVector*, KR_VectorData*);
    typedef KR_ErrorCode (*IntFn)(KR_Model, int*);
    typedef KR_ErrorCode (*LevelFn)(KR_Model, float*);
    static const TableFn tables[] = {KR_GetR2X,
                                     KR_GetR2XCum,
                                     KR_GetR2XAdj,
                                     KR_GetR2XAdjCum,
                                     KR_GetQ2,
                                     KR_GetQ2Cum,
                                     KR_GetS2X,
                                     KR_GetSDT,
                                     KR_GetSSX,
                                     KR_GetR2Y,
                                     KR_GetR2YCum,
                                     KR_GetR2YAdj,
                                     KR_GetR2YAdjCum,
                                     KR_GetS2Y,
                                     KR_GetSDU,
                                     KR_GetSSY,
                                     KR_GetQ2CumProgression,
                                     KR_GetR2CumProgression,
                                     KR_GetCVAnovaTable,
                                     KR_GetCorrelationMatrix,
                                     KR_GetOPLSR2Q2Overview,
                                     KR_GetIterations,
                                     KR_GetEigenValues,
                                     KR_GetCVGroups};
    /* These functions take a selection vector in addition to the table slot. The loop passes NULL
       for the selection, so only the model handle can lead to the model error. */
    static const ListFn lists[] = {
        KR_GetRMSEE,      KR_GetRMSEcv,     KR_GetMBEE,        KR_GetMBEcv,   KR_GetRMSEcvProgression,
        KR_GetOLevX,      KR_GetOLevY,      KR_GetORiskPooled, KR_GetR2VX,    KR_GetR2VXCum,
        KR_GetR2VXAdj,    KR_GetR2VXAdjCum, KR_GetR2VY,        KR_GetR2VYCum, KR_GetR2VYAdj,
        KR_GetR2VYAdjCum, KR_GetQ2VX,       KR_GetQ2VXCum,     KR_GetQ2VY,    KR_GetQ2VYCum,
        KR_GetS2VX,       KR_GetS2VY,       KR_GetR,           KR_GetS,       KR_GetMPowX};
    /* The functions here and in the next array have the same signature but behave differently on a
       null model: these leave the int alone, those below set it to -1. A new function has to go
       into the array that matches its behaviour, or its check fails. */
    static const IntFn ints[] = {KR_IsModelPCA,
                                 KR_IsModelPLS,
                                 KR_IsModelClass,
                                 KR_GetModelClass,
                                 KR_IsModelCrossValidated,
                                 KR_GetCrossValidationRounds,
                                 KR_IsImpulseResponseModel};
    static const IntFn counts[] = {KR_GetNumberOfComponents,
                                   KR_GetNumberOfPredictiveComponents,
                                   KR_GetNumberOfXOrthogonalComponents,
                                   KR_GetNumberOfYOrthogonalComponents,
                                   KR_GetColumnXSize,
                                   KR_GetColumnYSize,
                                   KR_GetNumberOfObservations};
    /* These set their float to NaN when refused, so their loop tests with isnan and not against
       the old value. */
    static const LevelFn levels[] = {KR_GetDefaultProbabilityLevel, KR_GetConfidenceLevel, KR_GetSignificanceLevel};
    KR_Model model = NULL;
    KR_VectorData table = NULL;
    KR_FloatMatrix matrix = NULL;
    KR_IntVector classes = NULL;
    KR_StringVector names = NULL;
    /* All five fields start at 7, so a record that was cleared or filled on the error path would
       no longer match. */
    KR_ModelOptionsStruct options = {7, 7, 7, 7, 7};
    char buffer[8] = "keep";
    float f = 5.0f;
    int n = 5;
    size_t i;
    /* The bound is worked out from the array itself, so a function added to the list is checked
       without touching the loop. This works only while the array is in scope as an array; for a
       pointer the division would give a wrong count. */
    for (i = 0; i < sizeof tables / sizeof tables[0]; ++i)
        CHECK(tables[i](model, &table) == KR_E_INVALID_MODEL_HANDLE && table == NULL);
    for (i = 0; i < sizeof lists / sizeof lists[0]; ++i)
        CHECK(lists[i](model, NULL, &table) == KR_E_INVALID_MODEL_HANDLE && table == NULL);
    CHECK(KR_GetORisk(model, 1, NULL, &table) == KR_E_INVALID_MODEL_HANDLE && table == NULL);
    CHECK(KR_GetImpulseResponse(model, 1, 1, 0, 2, &table) == KR_E_INVALID_MODEL_HANDLE && table == NULL);
    /* The value is not reset between passes. It has to stay 5 throughout, so a single function
       that writes to it makes this check fail. */
    for (i = 0; i < sizeof ints / sizeof ints[0]; ++i)
        CHECK(ints[i](model, &n) == KR_E_INVALID_MODEL_HANDLE && n == 5);
    for (i = 0; i < sizeof counts / sizeof counts[0]; ++i) {
        /* Reset on each pass, because the -1 left by the previous function would otherwise satisfy
           the check for one that wrote nothing. */
        n = 5;
        CHECK(counts[i](model, &n) == KR_E_INVALID_MODEL_HANDLE && n == -1);
    }
    for (i = 0; i < sizeof levels / sizeof levels[0]; ++i) {
        /* Reset for the same reason as the counts: a NaN from the pass before would hide a
           function that leaves its output untouched. */
        f = 5.0f;
        CHECK(levels[i](model, &f) == KR_E_INVALID_MODEL_HANDLE && isnan(f));
    }
    /* The loop over the counts leaves -1 behind, which is also the position expected from a failed
       lookup, so the value must be changed before each of the two lookups. */
    n = 5;
    CHECK(KR_GetColumnXIndexByName(model, "x1", 1, &n) == KR_E_INVALID_MODEL_HANDLE && n == -1);
    n = 5;
    CHECK(KR_GetColumnYIndexByName(model, "y", 1, &n) == KR_E_INVALID_MODEL_HANDLE && n == -1);
    CHECK(KR_GetColumnXNameByIndex(model, 1, 1, buffer, (int)sizeof buffer) == KR_E_INVALID_MODEL_HANDLE);
    CHECK(KR_GetColumnYNameByIndex(model, 1, 1, buffer, (int)sizeof buffer) == KR_E_INVALID_MODEL_HANDLE);
    CHECK(KR_GetObservationName(model, 1, 1, buffer, (int)sizeof buffer) == KR_E_INVALID_MODEL_HANDLE);
    /* Three functions were given the buffer and none may write to it, so one comparison after them
       is enough. */
    CHECK(strcmp(buffer, "keep") == 0);
    CHECK(KR_GetObservationNames(model, 1, &names) == KR_E_INVALID_MODEL_HANDLE && names == NULL);
    CHECK(KR_GetObservationClasses(model, &classes) == KR_E_INVALID_MODEL_HANDLE && classes == NULL);
    CHECK(KR_GetModelOptions(model, &options) == KR_E_INVALID_MODEL_HANDLE && options.StandardizedResiduals == 7 &&
          options.CoefficientType == 7 && options.ModelingPowerWeightedDModX == 7);
    /* The level loop leaves f as NaN. KR_GetcvSEPercentile has to keep its float unchanged, and
       that can only be seen if the float starts with an ordinary number. */
    f = 5.0f;
    CHECK(KR_GetcvSEPercentile(model, &f, 0.95f) == KR_E_INVALID_MODEL_HANDLE && f == 5.0f);
    CHECK(KR_GetPermutationTest(model, 1, 1, &matrix) == KR_E_INVALID_MODEL_HANDLE && matrix == NULL);
    CHECK(LastErrorEndsWith(":In KR_GetPermutationTest()"));
}

/* Calls the score, distance, prediction and cross-validation results with a null model. The scalar
   functions fall into two kinds, those that keep the old value and those that write NaN, and f is
   set back to 5 wherever a NaN from one call could mislead the check of the next. */
static void ModelResults(void)
{
    KR_Model model = NULL;
    KR_VectorData table = NULL;
    KR_IntVector comps = NULL;
    float f = 5.0f, df = 5.0f;
    CHECK(KR_GetT(model, &comps, &table) == KR_E_INVALID_MODEL_HANDLE && table == NULL);
    CHECK(KR_GetTo(model, NULL, &table) == KR_E_INVALID_MODEL_HANDLE);
    CHECK(KR_GetU(model, NULL, &table) == KR_E_INVALID_MODEL_HANDLE);
    CHECK(KR_GetUo(model, NULL, &table) == KR_E_INVALID_MODEL_HANDLE);
    /* The two critical values for the scores keep the old number when refused, while KR_GetTMean
       right after them writes NaN. */
    CHECK(KR_GetTCrit(model, 1, 0.95f, &f) == KR_E_INVALID_MODEL_HANDLE && f == 5.0f);
    CHECK(KR_GetToCrit(model, 1, 0.95f, &f) == KR_E_INVALID_MODEL_HANDLE && f == 5.0f);
    CHECK(KR_GetTMean(model, 1, &f) == KR_E_INVALID_MODEL_HANDLE && isnan(f));
    /* Needed because KR_GetTMean has just set f to NaN, and the next check expects NaN again.
       Without the reset it would pass even if the function wrote nothing. */
    f = 5.0f;
    /* Both outputs must become NaN, not just one. df still has its starting value of 5, so a write
       that was left out is visible for either of them. */
    CHECK(KR_GetTStandardDeviation(model, 1, &df, &f) == KR_E_INVALID_MODEL_HANDLE && isnan(f) && isnan(df));
    f = 5.0f;
    CHECK(KR_GetT2Crit(model, 1, 0.95f, &f) == KR_E_INVALID_MODEL_HANDLE && isnan(f));
    CHECK(KR_GetT2Range(model, 1, -1, &table) == KR_E_INVALID_MODEL_HANDLE);
    f = 5.0f;
    CHECK(KR_GetT2RangeCrit(model, 1, -1, 0.95f, &f) == KR_E_INVALID_MODEL_HANDLE && isnan(f));
    CHECK(KR_GetDModX(model, NULL, KR_Normalized_Default, KR_ModelingPowerWeighted_Default, &table) ==
          KR_E_INVALID_MODEL_HANDLE);
    CHECK(KR_GetPModX(model, NULL, &table) == KR_E_INVALID_MODEL_HANDLE);
    CHECK(KR_GetDModY(model, NULL, KR_Normalized_Yes, &table) == KR_E_INVALID_MODEL_HANDLE);
    CHECK(KR_GetPModY(model, NULL, &table) == KR_E_INVALID_MODEL_HANDLE);
    /* KR_GetT2RangeCrit left NaN in f, and the next function must keep its value, so f needs an
       ordinary number again. */
    f = 5.0f;
    CHECK(KR_GetDModXCrit(model, 0, KR_Normalized_No, -1.0f, &f) == KR_E_INVALID_MODEL_HANDLE && f == 5.0f);
    CHECK(KR_GetYPred(model, 1, KR_Unscaled_Default, KR_Backtransformed_Default, NULL, &table) ==
          KR_E_INVALID_MODEL_HANDLE);
    CHECK(KR_GetSerrL(model, 1, NULL, &table) == KR_E_INVALID_MODEL_HANDLE);
    CHECK(KR_GetSerrU(model, 1, NULL, &table) == KR_E_INVALID_MODEL_HANDLE);
    CHECK(KR_GetYPredCV(model, 1, NULL, &table) == KR_E_INVALID_MODEL_HANDLE);
    CHECK(KR_GetYPredCVErr(model, 1, NULL, &table) == KR_E_INVALID_MODEL_HANDLE);
    /* The slot has been shared since the start of the group and is never reset, so the NULL test
       here also covers the calls above that check only the code. */
    CHECK(KR_GetYPredCVErrSE(model, NULL, &table) == KR_E_INVALID_MODEL_HANDLE && table == NULL);
    CHECK(KR_GetXObs(model, KR_Unscaled_Default, KR_Backtransformed_Default, NULL, KR_Reconstruct_Default, &table) ==
          KR_E_INVALID_MODEL_HANDLE);
    CHECK(KR_GetXObsPred(model, 1, KR_Unscaled_Default, KR_Backtransformed_Default, NULL, KR_Reconstruct_Default,
                         &table) == KR_E_INVALID_MODEL_HANDLE);
    CHECK(KR_GetXObsRes(model, 1, KR_Unscaled_Default, KR_Backtransformed_Default, NULL, KR_Reconstruct_Default,
                        &table) == KR_E_INVALID_MODEL_HANDLE);
    CHECK(KR_GetXVar(model, KR_Unscaled_Default, KR_Backtransformed_Default, NULL, &table) ==
          KR_E_INVALID_MODEL_HANDLE);
    CHECK(KR_GetXVarPred(model, 1, NULL, KR_Unscaled_Default, KR_Backtransformed_Default, &table) ==
          KR_E_INVALID_MODEL_HANDLE);
    CHECK(KR_GetXVarRes(model, 1, NULL, KR_Unscaled_Default, KR_Backtransformed_Default, KR_Standardized_Default,
                        &table) == KR_E_INVALID_MODEL_HANDLE);
    CHECK(KR_GetXVarResYRelated(model, KR_Unscaled_Default, KR_Backtransformed_Default, KR_Standardized_Default, NULL,
                                &table) == KR_E_INVALID_MODEL_HANDLE);
    CHECK(KR_GetXVarResO2PLS(model, 1, 0, 0, KR_Unscaled_Default, KR_Backtransformed_Default, KR_Standardized_Default,
                             NULL, &table) == KR_E_INVALID_MODEL_HANDLE &&
          table == NULL);
    CHECK(KR_GetYObs(model, KR_Unscaled_Default, KR_Backtransformed_Default, NULL, &table) ==
          KR_E_INVALID_MODEL_HANDLE);
    CHECK(KR_GetYObsRes(model, 1, KR_Unscaled_Default, KR_Backtransformed_Default, NULL, &table) ==
          KR_E_INVALID_MODEL_HANDLE);
    CHECK(KR_GetYVar(model, NULL, KR_Unscaled_Default, KR_Backtransformed_Default, &table) ==
          KR_E_INVALID_MODEL_HANDLE);
    CHECK(KR_GetYVarRes(model, 1, NULL, KR_Unscaled_Default, KR_Backtransformed_Default, KR_Standardized_Default,
                        &table) == KR_E_INVALID_MODEL_HANDLE &&
          table == NULL);
    CHECK(KR_GetTcv(model, 1, &table) == KR_E_INVALID_MODEL_HANDLE);
    CHECK(KR_GetTcvSE(model, 1, &table) == KR_E_INVALID_MODEL_HANDLE);
    /* Sets the start value again, so this check stands by itself and does not rely on the earlier
       calls having kept the 5. */
    f = 5.0f;
    CHECK(KR_GetTcvSEDF(model, 1, &f) == KR_E_INVALID_MODEL_HANDLE && f == 5.0f);
    CHECK(KR_GetTocv(model, NULL, &table) == KR_E_INVALID_MODEL_HANDLE);
    CHECK(KR_GetTocvSE(model, 1, &table) == KR_E_INVALID_MODEL_HANDLE);
    CHECK(KR_GetUocv(model, NULL, &table) == KR_E_INVALID_MODEL_HANDLE);
    CHECK(KR_GetUcv(model, NULL, &table) == KR_E_INVALID_MODEL_HANDLE);
    CHECK(KR_GetTCorrelation(model, NULL, NULL, &table) == KR_E_INVALID_MODEL_HANDLE);
    /* Final look at the shared slot, which covers the cross-validation calls that test only their
       return code. */
    CHECK(KR_GetToCorr(model, NULL, NULL, &table) == KR_E_INVALID_MODEL_HANDLE && table == NULL);
}

/* A table of 4 observations by 3 variables (the last one Y) with names,
 * imported into a new project file, saved and read back. */
static void Import(void)
{
    /* A relative name, so the file is created in the directory the host is run from. */
    const char* path = "c_host_import.kdp";
    const char* varNames[] = {"Temp", "Press", "Yield"};
    const char* obsNames[] = {"o1", "o2", "o3", "o4"};
    /* Row by row, 4 observations of 3 values. The third row is 7, 8, -99, which puts the -99 at
       row 3, column 3, and 12 is at row 4, column 3. Both cells are read back at the end. */
    const float values[] = {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f, -99.0f, 10.0f, 11.0f, 12.0f};
    KR_Import import = NULL;
    KR_Project project = NULL;
    KR_Dataset dataset = NULL;
    KR_FloatMatrix m = NULL;
    KR_StringMatrix vn = NULL, on = NULL, qual = NULL;
    KR_StringVector series = NULL, names = NULL;
    KR_IntVector ys = NULL;
    KR_VectorData table = NULL;
    KR_FloatMatrix data = NULL;
    char buffer[64];
    float f = 0.0f;
    int n = -1, i;

    /* KR_InitImport refuses a path that already exists, so a file left by an interrupted run would
       make the first import fail. If there is no such file, remove fails and its result is
       ignored. */
    remove(path);
    /* The calls up to the first real KR_InitImport run while the import handle is still null. The
       helper vectors and matrices are null too, and still the import handle is the one reported. */
    CHECK(KR_FinishImport(&import, &project) == KR_E_INVALID_IMPORT_HANDLE);
    /* Here a null address gets the same code as a null handle, unlike the clear functions for
       tables and predictions, which accept a null address. */
    CHECK(KR_FinishImport(NULL, &project) == KR_E_INVALID_IMPORT_HANDLE);
    CHECK(KR_FinishImportDataset(&import, &n) == KR_E_INVALID_IMPORT_HANDLE);
    CHECK(KR_FinishImportMerge(&import, 1) == KR_E_INVALID_IMPORT_HANDLE);
    CHECK(KR_Reserve(import, 4, 3, 0) == KR_E_INVALID_IMPORT_HANDLE);
    CHECK(KR_SetMissingValueRepresentation(import, -1.0f) == KR_E_INVALID_IMPORT_HANDLE);
    CHECK(KR_SetMissingValueStringRepresentation(import, "?") == KR_E_INVALID_IMPORT_HANDLE);
    CHECK(KR_AddQualitativeVariables(import, &qual, &vn, 1) == KR_E_INVALID_IMPORT_HANDLE);
    CHECK(KR_SetVariableIDSeriesNames(import, &series) == KR_E_INVALID_IMPORT_HANDLE);
    CHECK(KR_SetObservationIDSeriesNames(import, &series) == KR_E_INVALID_IMPORT_HANDLE);
    CHECK(KR_SetDateTimeColumns(import, &ys) == KR_E_INVALID_IMPORT_HANDLE);
    CHECK(KR_SetDataSetName(import, NULL) == KR_E_INVALID_IMPORT_HANDLE);
    CHECK(KR_AddLocalCenteringData(import, 1, &names, 0.5f) == KR_E_INVALID_IMPORT_HANDLE);
    /* Adding a dataset depends on a project, so a null project is reported with the project code
       and the import slot is left NULL. */
    CHECK(KR_InitImportDataset(project, "d", &import) == KR_E_INVALID_PROJECT_HANDLE && import == NULL);
    CHECK(KR_InitImportNoDkp(NULL) == KR_E_INVALID_PARAMETER);

    /* From this point on there is a real import. Starting it already creates the file at the path,
       as the next check shows. */
    CHECK(KR_InitImport(path, NULL, &import) == KR_OK && import != NULL);
    CHECK(KR_InitImport(path, NULL, &import) == KR_E_UNKNOWN_EXCEPTION); /* the file exists now */
    /* The rows are the observations and the columns the variables, so the matrix is 4 by 3 for the
       table above. */
    CHECK(KR_InitFloatMatrix(&m, 4, 3) == KR_OK && KR_SetFloatMatrix(m, values) == KR_OK);
    /* Variable names form a matrix with one column for each variable, here a single row of 3.
       Observation names are the other way round: one row for each observation, here 4 rows and one
       column. */
    CHECK(KR_InitStringMatrix(&vn, 1, 3) == KR_OK && KR_SetRowStringsInMatrix(vn, 1, varNames) == KR_OK);
    CHECK(KR_InitStringMatrix(&on, 4, 1) == KR_OK && KR_SetColumnStringsInMatrix(on, 1, obsNames) == KR_OK);
    CHECK(KR_Reserve(import, 4, 3, 0) == KR_OK);
    /* The import is valid now but the vector is still null. The code changes to the general one,
       which tells a bad argument apart from a bad import handle. */
    CHECK(KR_SetYColumns(import, &ys) == KR_E_INVALID_HANDLE);
    /* The matrices are passed by address but remain the caller's: vn and m are still valid
       afterwards and are cleared at the end of the function. */
    CHECK(KR_AddQuantitativeVariables(import, &m, &vn, 1) == KR_OK);
    CHECK(KR_SetObservationNames(import, &on, 1) == KR_OK);
    /* Column numbers start at 1, so 3 selects "Yield", the last of the three variables. */
    CHECK(KR_InitIntVector(&ys, 1) == KR_OK && KR_SetDataInIntVector(ys, 1, 3) == KR_OK);
    CHECK(KR_SetYColumns(import, &ys) == KR_OK);
    /* The vector is still usable after the successful call, so it is changed and passed again.
       There are only 3 columns, so column 4 is refused, and the import can still be finished
       afterwards. */
    CHECK(KR_SetDataInIntVector(ys, 1, 4) == KR_OK && KR_SetYColumns(import, &ys) == KR_E_INVALID_DIMENSIONS);
    CHECK(KR_SetDataSetName(import, "Plant") == KR_OK);
    /* Finishing ends the life of the import: its handle becomes NULL and an open project takes its
       place, which the caller then has to close. */
    CHECK(KR_FinishImport(&import, &project) == KR_OK && import == NULL && project != NULL);
    /* Closed before it is read back, so the checks below see what was written to the file and not
       what was still in memory. */
    CHECK(KR_CloseProject(&project) == KR_OK);

    CHECK(KR_OpenProject(path, NULL, &project) == KR_OK);
    CHECK(KR_GetNumberOfDatasets(project, &n) == KR_OK && n == 1);
    /* An index from 1 is turned into the dataset's own number, and that number is what
       KR_GetDataset takes. n holds the number for the next call and is reused for the count of
       names after that. */
    CHECK(KR_GetDatasetNumberFromIndex(project, 1, &n) == KR_OK);
    CHECK(KR_GetDataset(project, n, &dataset) == KR_OK);
    CHECK(KR_GetDataSetName(dataset, buffer, (int)sizeof buffer) == KR_OK && strcmp(buffer, "Plant") == 0);
    CHECK(KR_GetDataSetObservationNames(dataset, 1, &names) == KR_OK);
    CHECK(KR_GetNumStringsInVector(names, &n) == KR_OK && n == 4);
    CHECK(KR_GetStringFromVector(names, 4, buffer, (int)sizeof buffer) == KR_OK && strcmp(buffer, "o4") == 0);
    /* NULL in place of a selection vector is accepted here and still yields a table. The table
       belongs to the caller, so it is cleared before the slot is filled again. */
    CHECK(KR_GetDataSetVariables(dataset, NULL, &table) == KR_OK);
    CHECK(KR_ClearVectorData(&table) == KR_OK);
    CHECK(KR_InitIntVector(&ys, 3) == KR_OK);
    /* Fills the selection with 1, 2, 3, so all three variables are asked for by number. */
    for (i = 1; i <= 3; ++i)
        CHECK(KR_SetDataInIntVector(ys, i, i) == KR_OK);
    CHECK(KR_GetDataSetVariables(dataset, &ys, &table) == KR_OK);
    CHECK(KR_GetDataMatrix(table, &data) == KR_OK);
    /* Values as given; a supplied -99 is kept as -99.0001, not missing. */
    CHECK(KR_GetDataFromFloatMatrix(data, 1, 1, &f) == KR_OK && f == 1.0f);
    /* Row 4, column 3 is the last value supplied, so finding 12 confirms that neither rows and
       columns nor their order were mixed up on the way through the file. */
    CHECK(KR_GetDataFromFloatMatrix(data, 4, 3, &f) == KR_OK && f == 12.0f);
    /* The f suffix matters: -99.0001 has no exact binary form, so the same number written as a
       double would not equal the stored float. */
    CHECK(KR_GetDataFromFloatMatrix(data, 3, 3, &f) == KR_OK && f == -99.0001f);
    /* The table is cleared only after the three cells have been read from its matrix. */
    CHECK(KR_ClearVectorData(&table) == KR_OK);
    CHECK(KR_CloseProject(&project) == KR_OK);

    CHECK(KR_ClearFloatMatrix(&m) == KR_OK);
    CHECK(KR_ClearStringMatrix(&vn) == KR_OK);
    CHECK(KR_ClearStringMatrix(&on) == KR_OK);
    CHECK(KR_ClearStringVector(&names) == KR_OK);
    CHECK(KR_ClearIntVector(&ys) == KR_OK);
    /* Deletes the project once it is closed, so the next run starts without the file. */
    remove(path);
}

/* Calls the functions that build worksets and fit models with null project, workset and model
   handles. Worksets are answered with the general handle code and models with their own code. The
   int and component vectors are real where a call needs one, so that the null handle in front of
   them is what gets refused. */
static void Modelling(void)
{
    KR_Project project = NULL;
    KR_Model model = NULL;
    KR_Workset workset = NULL;
    KR_IntVector ints = NULL, numbers = NULL, speeds = NULL, times = NULL;
    KR_FloatVector lags = NULL;
    KR_ComponentVector components = NULL;
    char buffer[16];
    /* -7 is an unlikely result, so an output that still holds it has not been written. */
    int n = -7, dataset = -7;

    CHECK(KR_InitIntVector(&ints, 1) == KR_OK);
    /* A null project is answered here with KR_E_INVALID_HANDLE, while KR_GetWorksetCopy in the
       next check uses the model code for its null model. The workset slot stays NULL and serves as
       the null workset for the calls that follow. */
    CHECK(KR_GetNewWorkset(project, ints, &workset) == KR_E_INVALID_HANDLE && workset == NULL);
    CHECK(KR_GetWorksetCopy(model, &workset) == KR_E_INVALID_MODEL_HANDLE && workset == NULL);
    CHECK(KR_CreateDefaultWorkset(workset) == KR_E_INVALID_HANDLE);
    CHECK(KR_AddDataset(workset, 1) == KR_E_INVALID_HANDLE);
    CHECK(KR_SetWorksetDescription(workset, "text") == KR_E_INVALID_HANDLE);
    CHECK(KR_GetWorksetDescription(workset, buffer, (int)sizeof buffer) == KR_E_INVALID_HANDLE);
    CHECK(KR_ReleaseWorkset(workset) == KR_E_INVALID_HANDLE);
    CHECK(LastErrorEndsWith(":In KR_ReleaseWorkset()"));
    CHECK(KR_AddVariable(workset, 1, ints, &lags, &times, &speeds, 0, &n) == KR_E_INVALID_HANDLE && n == -7);
    CHECK(KR_GetVariableWorksetIndex(workset, 1, ints, NULL, NULL, NULL, 1, &n) == KR_E_INVALID_HANDLE);
    /* Five outputs are passed. ints is a real vector going in as one of them, and the calls below
       use it again and clear it at the end, so the refused call must leave it as it is. */
    CHECK(KR_GetVariable(workset, 0, 1, &dataset, &ints, &lags, &times, &speeds) == KR_E_INVALID_HANDLE &&
          dataset == -7 && lags == NULL);
    CHECK(KR_GetVariableWorksetName(workset, 0, 1, 1, buffer, (int)sizeof buffer) == KR_E_INVALID_HANDLE);
    CHECK(KR_GetVariableSize(workset, 0, &n) == KR_E_INVALID_HANDLE && n == -7);
    CHECK(KR_RemoveVariable(workset, 0, -1) == KR_E_INVALID_HANDLE);
    {
        /* Observations and tolerances of a workset: the handle first. */
        float f = -1.0f;
        CHECK(KR_GetWorksetObservationSize(workset, &n) == KR_E_INVALID_HANDLE && n == -7);
        CHECK(KR_GetWorksetObservationName(workset, 1, 1, buffer, (int)sizeof buffer) == KR_E_INVALID_HANDLE);
        CHECK(KR_RemoveObservation(workset, -1) == KR_E_INVALID_HANDLE);
        CHECK(KR_GetObservationWorksetIndex(workset, 1, &n) == KR_E_INVALID_HANDLE && n == -7);
        CHECK(KR_GetObservationDatasetIndex(workset, 1, &n) == KR_E_INVALID_HANDLE && n == -7);
        /* The tolerance keeps its old value of -1 here, in contrast to the model levels, which
           turn into NaN when refused. */
        CHECK(KR_GetMissingValueToleranceObs(workset, &f) == KR_E_INVALID_HANDLE && f == -1.0f);
        CHECK(KR_GetMissingValueToleranceVar(workset, &f) == KR_E_INVALID_HANDLE && f == -1.0f);
        CHECK(KR_SetMissingValueToleranceObs(workset, 0.25f) == KR_E_INVALID_HANDLE);
        CHECK(KR_SetMissingValueToleranceVar(workset, 0.25f) == KR_E_INVALID_HANDLE);
        CHECK(KR_SetKeepLowVarianceVariables(workset, 1) == KR_E_INVALID_HANDLE);
        /* This text ends without the pair of brackets that most of the other function names carry.
           The comparison covers the very end of the text, so the difference counts. */
        CHECK(LastErrorEndsWith(":In KR_SetKeepLowVarianceVariables"));
    }
    {
        /* Classes of a workset: the handle first, the slots untouched. */
        KR_IntVector classes = NULL;
        /* Set again so that this block does not depend on the earlier calls having left n alone. */
        n = -7;
        CHECK(KR_GetObservationClass(workset, 1, &n) == KR_E_INVALID_HANDLE && n == -7);
        CHECK(KR_SetObservationClass(workset, 1, 3) == KR_E_INVALID_HANDLE);
        CHECK(KR_SetObservationClasses(workset, NULL) == KR_E_INVALID_HANDLE);
        CHECK(KR_GetWorksetClasses(workset, &classes) == KR_E_INVALID_HANDLE && classes == NULL);
        CHECK(KR_GetWorksetClassName(workset, 1, buffer, (int)sizeof buffer) == KR_E_INVALID_HANDLE);
        CHECK(KR_SetWorksetClassName(workset, 4, "D") == KR_E_INVALID_HANDLE);
        CHECK(KR_AutogenerateClasses(workset, 0, 1) == KR_E_INVALID_HANDLE);
        CHECK(KR_GetVariableClass(workset, 0, 1, &classes) == KR_E_INVALID_HANDLE && classes == NULL);
        CHECK(KR_SetVariableClass(workset, 0, 1, 2) == KR_E_INVALID_HANDLE);
        CHECK(KR_AddObservations(workset, 1, ints, &classes) == KR_E_INVALID_HANDLE && classes == NULL);
    }

    /* On success this hands back a vector of model numbers, so the slot has to stay NULL when the
       workset is refused. */
    CHECK(KR_CreateModel(workset, 0, KR_ModelType_None, &numbers) == KR_E_INVALID_HANDLE && numbers == NULL);
    CHECK(KR_UpdateModel(workset) == KR_E_INVALID_HANDLE);
    CHECK(KR_AutofitModel(model) == KR_E_INVALID_MODEL_HANDLE);
    CHECK(KR_CalculateNextComponent(model) == KR_E_INVALID_MODEL_HANDLE);
    CHECK(KR_RemoveComponent(model) == KR_E_INVALID_MODEL_HANDLE);
    /* A real vector with one element, so that the two calls below can be refused only because of
       the model. */
    CHECK(KR_InitComponentVector(&components, 1) == KR_OK);
    CHECK(KR_CalculateOPLSComponents(model, components) == KR_E_INVALID_MODEL_HANDLE);
    CHECK(KR_AutofitClassModels(model, ints, components) == KR_E_INVALID_MODEL_HANDLE);
    CHECK(LastErrorEndsWith(":In KR_AutofitClassModels()"));
    {
        /* Project options: 36 bytes with the fields at their offsets. */
        KR_ProjectOptions options;
        /* Checked when the host is compiled, so a changed layout stops the build before anything
           runs. Nine fields of 4 bytes make 36. */
        _Static_assert(sizeof(KR_ProjectOptions) == 36, "nine 4-byte fields");
        /* Four fields of 4 bytes come before it, so the fifth begins at byte 16. */
        _Static_assert(offsetof(KR_ProjectOptions, fConfidenceLevel) == 16, "the confidence level fifth");
        /* The ninth field begins after eight others, 8 * 4 = 32, and ends at 36, so there is no
           padding behind it. */
        _Static_assert(offsetof(KR_ProjectOptions, eDefaultYScaling) == 32, "the Y scaling last");
        /* Gives the record known contents. The checks below rely on the zero count of groups and
           the zero confidence level to show that the refused calls wrote nothing. */
        memset(&options, 0, sizeof options);
        CHECK(KR_GetProjectOptions(project, &options) == KR_E_INVALID_PROJECT_HANDLE && options.iNumCVGroups == 0);
        CHECK(KR_SetProjectOptions(project, &options) == KR_E_INVALID_PROJECT_HANDLE);
        CHECK(KR_DeleteModel(model) == KR_E_INVALID_MODEL_HANDLE);
        CHECK(LastErrorEndsWith(":In KR_DeleteModel()"));
        CHECK(KR_SetModelTitle(model, "title") == KR_E_INVALID_MODEL_HANDLE);
        CHECK(KR_SetModelConfidenceLevel(model, 0.9f) == KR_E_INVALID_MODEL_HANDLE);
        CHECK(KR_SetModelSignificanceLevel(model, 0.05f) == KR_E_INVALID_MODEL_HANDLE);
        CHECK(KR_SetCenterOfScores(model, 1.0f) == KR_E_INVALID_MODEL_HANDLE);
        /* A field of the record serves as the float output. It is still 0 from the memset, so any
           write, NaN included, would be noticed. */
        CHECK(KR_GetCenterOfScores(model, &options.fConfidenceLevel) == KR_E_INVALID_MODEL_HANDLE &&
              options.fConfidenceLevel == 0.0f);
    }
    CHECK(KR_ChangeModelType(model, KR_PLS, 0) == KR_E_INVALID_MODEL_HANDLE);
    CHECK(KR_SetHierarchicalBaseModel(model, 0) == KR_E_INVALID_MODEL_HANDLE);
    CHECK(KR_SetNonHierarchicalBaseModel(model) == KR_E_INVALID_MODEL_HANDLE);
    /* Cross-validation groups: the model handle is checked first. */
    CHECK(KR_SetCVGroupAsEveryNthObservation(model, 3) == KR_E_INVALID_MODEL_HANDLE);
    /* The grouping mode is a named constant, and the next call uses the opposite one, so both
       names are compiled and passed at least once. */
    CHECK(KR_SetCVGroupObservationBasedOnScores(model, 3, 1, KR_CVGroupBy_Similar) == KR_E_INVALID_MODEL_HANDLE);
    CHECK(KR_SetCVGroupObservationBasedOnVariable(model, 3, 0, 0, KR_CVGroupBy_Dissimilar) ==
          KR_E_INVALID_MODEL_HANDLE);
    CHECK(KR_SetCVGroupObservationBasedOnObservationID(model, 3, 1, 7) == KR_E_INVALID_MODEL_HANDLE);
    CHECK(LastErrorEndsWith(":In KR_SetCVGroupObservationBasedOnObservationID()"));
    /* These vectors were really created, unlike the other handles in this function, so they have
       to be released. */
    CHECK(KR_ClearComponentVector(&components) == KR_OK);
    CHECK(KR_ClearIntVector(&ints) == KR_OK);
}

/* Checks the texts that describe a scaling. They are built from the record alone, with no project
   or workset. Each row of the table gives the fields and the two names expected from them; after
   the loop come a NaN weight, a short buffer, an unknown type and null arguments. */
static void ScalingNames(void)
{
    /* NaN as the library writes it: bit pattern 0x7FC00000. */
    const unsigned int nanBits = 0x7FC00000u;
    float nan32;
    /* Types are plain ints so that the rows stay short, and the loop casts them to the enums. The
       rows show which fields reach the text: type 2 with a percent of 1 gives no modifier, with 2
       it adds "Modifier=2", and block type 1 with block 2 adds "Square root block scaling
       (block=2)". */
    struct
    {
        int type, centering;
        float weight, center, percent;
        int blockType, block;
        const char* longName;
        /* The short name drops the numbers but can still show the centering: type 2 gives "Pareto"
           with centering 1 and "ParetoN" with centering 0, while type 5 with centering 0 stays
           "Expanded". */
        const char* shortName;
    } cases[] = {
        {2, 1, 0.0f, 0.0f, 1.0f, 0, 0, "Pareto, auto (mean) centering", "Pareto"},
        {2, 0, 0.0f, 0.0f, 2.0f, 0, 0, "Pareto, no centering, Modifier=2", "ParetoN"},
        {3, 3, 0.5f, 5.0f, 1.0f, 0, 0, "Frozen (weight=0.5, center=5), center frozen at=5", "Frozen"},
        {1, 1, 0.0f, 0.0f, 1.0f, 1, 2, "Unit variance, auto (mean) centering, Square root block scaling (block=2)",
         "UV"},
        {5, 0, 0.0f, 0.0f, 1.0f, 0, 0, "Expanded", "Expanded"},
    };
    KR_Scaling s;
    char buffer[128];
    size_t k;
    /* Seven fields of 4 bytes make 28. The record is passed by address, so its size has to match
       what the library expects. */
    _Static_assert(sizeof(KR_Scaling) == 28, "seven 4-byte fields");
    /* Six fields come before it, 6 * 4 = 24. */
    _Static_assert(offsetof(KR_Scaling, iScalingBlock) == 24, "the block number last");
    /* Copies the bits instead of converting the number. An assignment would turn the integer into
       a large ordinary float, and reading it through a float pointer would break the aliasing
       rules of C. */
    memcpy(&nan32, &nanBits, sizeof nan32);
    CHECK(isnan(nan32));
    for (k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
        /* All seven fields are set on each pass, so nothing is carried over from the row before. */
        s.eScalingType = (KR_ScalingTypeEnum)cases[k].type;
        s.eCenteringType = (KR_CenteringTypeEnum)cases[k].centering;
        s.fWeight = cases[k].weight;
        s.fCenter = cases[k].center;
        s.fPercentOfCenter = cases[k].percent;
        s.eBlockScalingType = (KR_BlockScalingTypeEnum)cases[k].blockType;
        s.iScalingBlock = cases[k].block;
        CHECK(KR_GetLongScalingName(&s, buffer, (int)sizeof buffer) == KR_OK && strcmp(buffer, cases[k].longName) == 0);
        CHECK(KR_GetShortScalingName(&s, buffer, (int)sizeof buffer) == KR_OK &&
              strcmp(buffer, cases[k].shortName) == 0);
    }
    /* A weight that does not apply reads as NaN; a short buffer cuts. */
    s.eScalingType = KR_Scaling_PercentOfCenter;
    /* Fields not set here keep the values of the last row in the table: the center is 0 and the
       block number 0. Neither appears in the expected text. */
    s.eCenteringType = KR_Centering_Auto;
    /* The weight is printed even though it is NaN, so the expected text contains "weight=nan" in
       lower case. */
    s.fWeight = nan32;
    s.fPercentOfCenter = 10.0f;
    s.eBlockScalingType = KR_BlockScaling_None;
    CHECK(KR_GetLongScalingName(&s, buffer, (int)sizeof buffer) == KR_OK &&
          strcmp(buffer, "Percent of center (weight=nan, % of center=10), auto (mean) centering") == 0);
    s.eScalingType = KR_Scaling_Pareto;
    s.eCenteringType = KR_Centering_None;
    /* A size of 5 leaves room for four characters and the terminator, so "ParetoN" becomes "Pare"
       and the call still succeeds. */
    CHECK(KR_GetShortScalingName(&s, buffer, 5) == KR_OK && strcmp(buffer, "Pare") == 0);
    /* 9 is used as a type the library does not know. In contrast to the transform names, where an
       unknown type gives the text "Unknown", this is an error. */
    s.eScalingType = (KR_ScalingTypeEnum)9;
    CHECK(KR_GetShortScalingName(&s, buffer, (int)sizeof buffer) == KR_E_UNKNOWN_EXCEPTION);
    /* The last error holds the message followed by the function name, and here the name has no
       brackets after it. */
    CHECK(LastErrorEndsWith("Unknown base scaling type.:In KR_GetShortScalingName"));
    CHECK(KR_GetLongScalingName(NULL, buffer, (int)sizeof buffer) == KR_E_INVALID_PARAMETER);
    /* The record still has the unknown type 9, yet the code is the one for a bad parameter, so the
       buffer size is tested before the type. */
    CHECK(KR_GetShortScalingName(&s, buffer, 0) == KR_E_INVALID_PARAMETER);
    /* Reading or setting a scaling needs a workset, and a null one is refused with the general
       handle code even though the record itself is valid. */
    CHECK(KR_GetScaling(NULL, 0, 1, &s) == KR_E_INVALID_HANDLE);
    CHECK(KR_SetScaling(NULL, 0, 1, &s) == KR_E_INVALID_HANDLE);
}

/* Does for transforms what ScalingNames does for scalings: the long name is a formula made from
   the constants, the short name only the kind. The texts are compared whole, so spacing, signs and
   brackets all count. */
static void TransformNames(void)
{
    /* The constants are worked into the formula with their signs resolved. For type 2, c2 = -2
       prints as "X-2" and c2 = 2 as "X+2". For type 4 the first constant is subtracted, so c1 = -1
       and c2 = 5 give "(X+1)/(5-X)". */
    struct
    {
        int type;
        float c1, c2;
        /* An index and not the exponent itself: for type 6, index 0 prints as "^-2". The rows of
           the other types carry index 6, and no exponent shows up in their names. */
        int exponent;
        const char* longName;
        const char* shortName;
    } cases[] = {
        {2, 1.0f, -2.0f, 6, "Log10(1*X-2))", "Log"},        {2, 1.0f, 2.0f, 6, "Log10(1*X+2))", "Log"},
        {4, -1.0f, 5.0f, 6, "Log10((X+1)/(5-X))", "LogIt"}, {6, 2.0f, 0.5f, 0, "(2*X+0.5)^-2", "Power"},
        {7, 0.0f, 0.0f, 6, "Unknown", "Unknown"},
    };
    KR_Transform t;
    char buffer[64];
    size_t k;
    /* Four fields of 4 bytes, with no padding between or after them. */
    _Static_assert(sizeof(KR_Transform) == 16, "four 4-byte fields");
    for (k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
        t.eTransformType = (KR_TransformTypeEnum)cases[k].type;
        t.fConstant1 = cases[k].c1;
        t.fConstant2 = cases[k].c2;
        t.iExponentIndex = cases[k].exponent;
        CHECK(KR_GetLongTransformName(&t, buffer, (int)sizeof buffer) == KR_OK &&
              strcmp(buffer, cases[k].longName) == 0);
        /* An unknown type, such as 7 in the last row, still returns KR_OK here, and both names
           read "Unknown". */
        CHECK(KR_GetShortTransformName(&t, buffer, (int)sizeof buffer) == KR_OK &&
              strcmp(buffer, cases[k].shortName) == 0);
    }
    CHECK(KR_GetTransform(NULL, 0, 1, &t) == KR_E_INVALID_HANDLE);
    CHECK(KR_SetTransform(NULL, 0, 1, &t) == KR_E_INVALID_HANDLE);
    CHECK(KR_SetAutoTransformAll(NULL, 1) == KR_E_INVALID_HANDLE);
    /* The record is null while the buffer and its size are valid, so the parameter error can come
       only from the record. */
    CHECK(KR_GetLongTransformName(NULL, buffer, 8) == KR_E_INVALID_PARAMETER);
}

/* The parameter vectors of a model handle: a null handle is 9 for every
 * function; the result slot and the degrees of freedom keep their values. */
static void ModelParameters(void)
{
    KR_Model model = NULL;
    KR_VectorData table = NULL;
    /* Stays null and is passed by address where a function takes a selection of components. The
       cross-validated variants take a single number instead. */
    KR_IntVector comps = NULL;
    float f = 5.0f;
    CHECK(KR_GetP(model, &comps, KR_Reconstruct_Default, &table) == KR_E_INVALID_MODEL_HANDLE && table == NULL);
    CHECK(KR_GetPCorrelation(model, &comps, &table) == KR_E_INVALID_MODEL_HANDLE && table == NULL);
    CHECK(KR_GetPc(model, &comps, KR_Reconstruct_Default, &table) == KR_E_INVALID_MODEL_HANDLE && table == NULL);
    CHECK(KR_GetPcCorr(model, &comps, &table) == KR_E_INVALID_MODEL_HANDLE && table == NULL);
    /* The functions returning degrees of freedom keep the float at 5 when refused, so f needs no
       reset between them and a write by any one would also fail the later checks. */
    CHECK(KR_GetPcvSEDF(model, 1, &f) == KR_E_INVALID_MODEL_HANDLE && f == 5.0f);
    CHECK(KR_GetCoefficients(model, 1, &comps, KR_Reconstruct_Default, &table) == KR_E_INVALID_MODEL_HANDLE &&
          table == NULL);
    CHECK(KR_GetCoefficientsCenterd(model, 1, &comps, KR_Reconstruct_Default, &table) == KR_E_INVALID_MODEL_HANDLE &&
          table == NULL);
    CHECK(KR_GetCoefficientsMLR(model, 1, &comps, KR_Reconstruct_Default, &table) == KR_E_INVALID_MODEL_HANDLE &&
          table == NULL);
    CHECK(KR_GetCoefficientsCS(model, 1, &comps, KR_Reconstruct_Default, KR_ResolveHierachical_Default, &table) ==
              KR_E_INVALID_MODEL_HANDLE &&
          table == NULL);
    CHECK(KR_GetCoefficientsCSCI(model, 1, &comps, KR_Reconstruct_Default, &table) == KR_E_INVALID_MODEL_HANDLE &&
          table == NULL);
    CHECK(KR_GetCoefficientsRotated(model, 1, &comps, KR_Reconstruct_Default, KR_CoefficientsRotated_CenteredScaled,
                                    &table) == KR_E_INVALID_MODEL_HANDLE &&
          table == NULL);
    CHECK(KR_GetCoefficientsCScv(model, 1, 1, KR_Reconstruct_Default, &table) == KR_E_INVALID_MODEL_HANDLE &&
          table == NULL);
    CHECK(KR_GetCoefficientsCScvSE(model, 1, 1, KR_Reconstruct_Default, &table) == KR_E_INVALID_MODEL_HANDLE &&
          table == NULL);
    CHECK(KR_GetCoefficientsCScvSEDF(model, 1, &f) == KR_E_INVALID_MODEL_HANDLE && f == 5.0f);
    CHECK(KR_GetC(model, &comps, &table) == KR_E_INVALID_MODEL_HANDLE && table == NULL);
    CHECK(KR_GetCCorrelation(model, &comps, &table) == KR_E_INVALID_MODEL_HANDLE && table == NULL);
    CHECK(KR_GetCcvStdDevDF(model, 1, &f) == KR_E_INVALID_MODEL_HANDLE && f == 5.0f);
    CHECK(KR_GetCo(model, &comps, &table) == KR_E_INVALID_MODEL_HANDLE && table == NULL);
    CHECK(KR_GetPo(model, &comps, KR_Reconstruct_Default, &table) == KR_E_INVALID_MODEL_HANDLE && table == NULL);
    CHECK(KR_GetPoCorrelation(model, &comps, &table) == KR_E_INVALID_MODEL_HANDLE && table == NULL);
    CHECK(KR_GetPoSo(model, &comps, KR_Reconstruct_Default, &table) == KR_E_INVALID_MODEL_HANDLE && table == NULL);
    CHECK(KR_GetPoSoCorr(model, &comps, &table) == KR_E_INVALID_MODEL_HANDLE && table == NULL);
    CHECK(KR_GetPq(model, &comps, KR_Reconstruct_Default, &table) == KR_E_INVALID_MODEL_HANDLE && table == NULL);
    CHECK(KR_GetPqCorr(model, &comps, &table) == KR_E_INVALID_MODEL_HANDLE && table == NULL);
    CHECK(KR_GetQ(model, &comps, &table) == KR_E_INVALID_MODEL_HANDLE && table == NULL);
    CHECK(KR_GetQCorrelation(model, &comps, &table) == KR_E_INVALID_MODEL_HANDLE && table == NULL);
    CHECK(KR_GetQo(model, &comps, &table) == KR_E_INVALID_MODEL_HANDLE && table == NULL);
    CHECK(KR_GetW(model, &comps, KR_Reconstruct_Default, &table) == KR_E_INVALID_MODEL_HANDLE && table == NULL);
    CHECK(KR_GetWcvSEDF(model, 1, &f) == KR_E_INVALID_MODEL_HANDLE && f == 5.0f);
    CHECK(KR_GetWo(model, &comps, KR_Reconstruct_Default, &table) == KR_E_INVALID_MODEL_HANDLE && table == NULL);
    CHECK(KR_GetWStar(model, &comps, KR_Reconstruct_Default, &table) == KR_E_INVALID_MODEL_HANDLE && table == NULL);
    CHECK(KR_GetWStarC(model, &comps, KR_Reconstruct_Default, &table) == KR_E_INVALID_MODEL_HANDLE && table == NULL);
    CHECK(KR_GetWStarcvSEDF(model, 1, &f) == KR_E_INVALID_MODEL_HANDLE && f == 5.0f);
    CHECK(KR_GetPcv(model, 1, KR_Reconstruct_Default, &table) == KR_E_INVALID_MODEL_HANDLE && table == NULL);
    CHECK(KR_GetPcvSE(model, 1, KR_Reconstruct_Default, &table) == KR_E_INVALID_MODEL_HANDLE && table == NULL);
    CHECK(KR_GetPccvSE(model, 1, KR_Reconstruct_Default, &table) == KR_E_INVALID_MODEL_HANDLE && table == NULL);
    CHECK(KR_GetPocv(model, 1, KR_Reconstruct_Default, &table) == KR_E_INVALID_MODEL_HANDLE && table == NULL);
    CHECK(KR_GetPocvSE(model, 1, KR_Reconstruct_Default, &table) == KR_E_INVALID_MODEL_HANDLE && table == NULL);
    CHECK(KR_GetPqcvSE(model, 1, KR_Reconstruct_Default, &table) == KR_E_INVALID_MODEL_HANDLE && table == NULL);
    CHECK(KR_GetCcv(model, 1, &table) == KR_E_INVALID_MODEL_HANDLE && table == NULL);
    CHECK(KR_GetCcvSE(model, 1, &table) == KR_E_INVALID_MODEL_HANDLE && table == NULL);
    CHECK(KR_GetCocv(model, 1, &table) == KR_E_INVALID_MODEL_HANDLE && table == NULL);
    CHECK(KR_GetCocvSE(model, 1, &table) == KR_E_INVALID_MODEL_HANDLE && table == NULL);
    CHECK(KR_GetQcv(model, 1, &table) == KR_E_INVALID_MODEL_HANDLE && table == NULL);
    CHECK(KR_GetQcvSE(model, 1, &table) == KR_E_INVALID_MODEL_HANDLE && table == NULL);
    CHECK(KR_GetQocv(model, 1, &table) == KR_E_INVALID_MODEL_HANDLE && table == NULL);
    CHECK(KR_GetQocvSE(model, 1, &table) == KR_E_INVALID_MODEL_HANDLE && table == NULL);
    CHECK(KR_GetWcv(model, 1, KR_Reconstruct_Default, &table) == KR_E_INVALID_MODEL_HANDLE && table == NULL);
    CHECK(KR_GetWcvSE(model, 1, KR_Reconstruct_Default, &table) == KR_E_INVALID_MODEL_HANDLE && table == NULL);
    CHECK(KR_GetWocv(model, 1, KR_Reconstruct_Default, &table) == KR_E_INVALID_MODEL_HANDLE && table == NULL);
    CHECK(KR_GetWocvSE(model, 1, KR_Reconstruct_Default, &table) == KR_E_INVALID_MODEL_HANDLE && table == NULL);
    CHECK(KR_GetWStarcv(model, 1, KR_Reconstruct_Default, &table) == KR_E_INVALID_MODEL_HANDLE && table == NULL);
    CHECK(KR_GetWStarcvSE(model, 1, KR_Reconstruct_Default, &table) == KR_E_INVALID_MODEL_HANDLE && table == NULL);
    CHECK(KR_GetWStarCcvSE(model, 1, KR_Reconstruct_Default, &table) == KR_E_INVALID_MODEL_HANDLE && table == NULL);
    CHECK(KR_GetVIP(model, &comps, KR_Reconstruct_Default, &table) == KR_E_INVALID_MODEL_HANDLE && table == NULL);
    CHECK(KR_GetVIPCI(model, 1, KR_Reconstruct_Default, &table) == KR_E_INVALID_MODEL_HANDLE && table == NULL);
    CHECK(KR_GetVIPcv(model, 1, KR_Reconstruct_Default, &table) == KR_E_INVALID_MODEL_HANDLE && table == NULL);
    CHECK(KR_GetVIPcvSE(model, 1, KR_Reconstruct_Default, &table) == KR_E_INVALID_MODEL_HANDLE && table == NULL);
    CHECK(KR_GetVIPPredictive(model, KR_Reconstruct_Default, &table) == KR_E_INVALID_MODEL_HANDLE && table == NULL);
    CHECK(KR_GetVIPOrthogonal(model, KR_Reconstruct_Default, &table) == KR_E_INVALID_MODEL_HANDLE && table == NULL);
    CHECK(KR_GetPLag(model, 1, 1, &table) == KR_E_INVALID_MODEL_HANDLE && table == NULL);
    CHECK(KR_GetWLag(model, 1, 1, &table) == KR_E_INVALID_MODEL_HANDLE && table == NULL);
    CHECK(KR_GetWStarLag(model, 1, 1, &table) == KR_E_INVALID_MODEL_HANDLE && table == NULL);
    CHECK(KR_GetVIPLag(model, 1, 1, &table) == KR_E_INVALID_MODEL_HANDLE && table == NULL);
    CHECK(KR_GetVIPPredictiveLag(model, 1, &table) == KR_E_INVALID_MODEL_HANDLE && table == NULL);
    CHECK(KR_GetVIPOrthogonalLag(model, 1, &table) == KR_E_INVALID_MODEL_HANDLE && table == NULL);
    CHECK(KR_GetCoefficientsCSLag(model, 1, 1, 1, &table) == KR_E_INVALID_MODEL_HANDLE && table == NULL);
    /* Only the code is tested here; the slot is shared, so the NULL test in the next check covers
       this call too. */
    CHECK(KR_GetCoefficientsCScvSELag(model, 1, 1, 1, KR_Reconstruct_Default, &table) == KR_E_INVALID_MODEL_HANDLE);
    CHECK(KR_GetXWeights(model, KR_Reconstruct_Default, &table) == KR_E_INVALID_MODEL_HANDLE && table == NULL);
    CHECK(KR_GetXOffsets(model, KR_Reconstruct_No, &table) == KR_E_INVALID_MODEL_HANDLE && table == NULL);
    CHECK(KR_GetYWeights(model, &table) == KR_E_INVALID_MODEL_HANDLE && table == NULL);
    CHECK(KR_GetYOffsets(model, &table) == KR_E_INVALID_MODEL_HANDLE && table == NULL);
    CHECK(KR_GetYRelatedProfile(model, &comps, &table) == KR_E_INVALID_MODEL_HANDLE && table == NULL);
    /* Expects the name of the call just before it, so a function added at the end of the group has
       to bring its own name along. */
    CHECK(LastErrorEndsWith(":In KR_GetYRelatedProfile()"));
}

/* Checks recovery, opening from a temporary folder, saving under another name and encryption,
   without any real project. The first half tells bad arguments apart from missing files, the
   second half uses the project handle that is still null. */
static void ProjectFiles(void)
{
    KR_Project project = NULL;
    int n = -7;

    /* Recovery folders: null arguments 8, a missing root 5, out untouched. */
    CHECK(KR_CanRecover("p.dkp", ".", NULL) == KR_E_INVALID_PARAMETER);
    /* n keeps its -7 on a bad argument and on a missing root. It changes only when the search
       could be carried out. */
    CHECK(KR_CanRecover(NULL, ".", &n) == KR_E_INVALID_PARAMETER && n == -7);
    CHECK(KR_CanRecover("p.dkp", "no-such-root/x", &n) == KR_E_FILE_NOT_FOUND && n == -7);
    /* The root exists but has nothing for this project. That is a valid answer and not an error,
       so the code is KR_OK and n becomes 0. */
    CHECK(KR_CanRecover("no-such-project.dkp", ".", &n) == KR_OK && n == 0);
    /* The missing result slot is reported as a bad parameter, whereas the next call has a slot and
       fails because the project cannot be found. */
    CHECK(KR_OpenProjectTempDir("p.dkp", 1, ".", NULL, NULL) == KR_E_INVALID_PARAMETER);
    CHECK(KR_OpenProjectTempDir("no-such-project.dkp", 1, ".", NULL, &project) == KR_E_FILE_NOT_FOUND &&
          project == NULL);
    CHECK(KR_OpenProjectTempDir("p.dkp", 0, "no-such-root/x", "secret", &project) == KR_E_FILE_NOT_FOUND &&
          project == NULL);
    /* Save-as and the cipher: the project handle first. */
    CHECK(KR_SaveAs(project, "q.dkp") == KR_E_INVALID_PROJECT_HANDLE);
    CHECK(KR_Encrypt(project, "secret") == KR_E_INVALID_PROJECT_HANDLE);
    CHECK(KR_Decrypt(project) == KR_E_INVALID_PROJECT_HANDLE);
    /* Like the text for closing a file reader, this one names the function without the KR_ prefix. */
    CHECK(LastErrorEndsWith(":In Decrypt()"));
}

/* Runs the groups one after another; each makes its own handles, so they share only the library
   settings and s_lines. Runtime has to be first, because it expects the default log settings and
   installs the callback that counts the lines of all later groups. */
int main(void)
{
    Runtime();
    Errors();
    Vectors();
    Matrices();
    Strings();
    VectorData();
    Projects();
    ModelResults();
    ModelInformation();
    ModelParameters();
    Models();
    PreparePredictions();
    PredictionResults();
    Import();
    Modelling();
    ProjectFiles();
    ScalingNames();
    TransformNames();
    /* Placed after the last group, so a log line from any of them is enough. A value of zero would
       mean that the callback was accepted but never called. */
    CHECK(s_lines > 0);
    /* The number of failed checks becomes the exit status, so a script that runs the host needs
       only to test for zero. */
    return Failures();
}
