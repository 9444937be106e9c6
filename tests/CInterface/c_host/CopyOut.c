/* Every text the interface copies into a host's buffer, through every
 * exported function that does so, byte by byte. A buffer of length n holds
 * as much of the text as fits before its last byte (cut back to the end of
 * a whole UTF-8 character), then zero bytes up to byte n - 1: the whole of
 * the n bytes is written and nothing after them. A length of 0 writes
 * nothing and answers 0 from the functions that take it as a request for
 * nothing, the argument error from the others; a negative length writes
 * nothing. Each function is called with every length from -1 to eight
 * beyond its text's length, into a buffer filled with a marker byte.
 *
 * The table is checked against the public headers: a function that takes a
 * char buffer, or a record that holds one, and has no row here fails the
 * program. Argument 1: the batch project that capi_batch_writer writes (it
 * is copied first, so that other hosts may open it meanwhile). Exits with
 * the number of failed checks. */
#define _XOPEN_SOURCE 700

#include <ctype.h>
#include <dirent.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <sys/stat.h>
#include <unistd.h>

#include <KRBatch.h>
#include <KRCommon.h>
#include <KRDataSet.h>
#include <KRErrorCodes.h>
#include <KRMFilter.h>
#include <KRMModel.h>
#include <KRMProject.h>
#include <KRMWorkset.h>
#include <KRModel.h>
#include <KRProjectFunctions.h>
#include <KRStringVector.h>
#include <KRVariable.h>
#include <KRVectors.h>

#include "HostChecks.h"
#include "HostImport.h"

#define MARK 0x5A
#define SIZE 512
#define ROWS 12

/* The texts the host gives the library, with characters of two, three and
 * four bytes, so that cuts fall inside them. */
static const char* const s_variables[4] = {"caf\xC3\xA9 temperature", "flow", "pressure", "yield \xE2\x82\xAC"};
static const char s_dataset[] = "donn\xC3\xA9\x65s \xE2\x82\xAC";
static const char s_description[] = "a workset \xE2\x82\xAC description";
static const char s_class[] = "classe \xC3\xA0";
static const char s_title[] = "titre \xF0\x9F\x98\x80 du mod\xC3\xA8le";
static const char s_plain[] = "abcdef";
static const char s_utf8[] = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";
static const char s_options[] = "factor=2 \xC3\xA9";
static const char s_logFile[] = "copy_out_host.log";
static const char s_projectFile[] = "copy_out_host.kdp";
static const char s_batchFile[] = "copy_out_batch.dkp";
/* The first observation's name: a two-byte character first. */
static const char s_observation[] = "\xC3\xA9\x63hantillon 1";

/* What the rows read from. */
static struct
{
    KR_Project project, batch;
    KR_Model model, phaseModel;
    KR_Dataset dataset;
    KR_Variable variable, phaseVariable;
    KR_Workset workset;
    KR_StringVector strings;
    KR_Scaling scaling;
    KR_Transform transform;
    char plugin[128];
} s;

/* One call of each function, with the buffer and its length. */
static KR_ErrorCode ErrorDescription(char* sz, int n)
{
    return KR_GetErrorDescription(KR_OK, sz, n);
}
static KR_ErrorCode LastError(char* sz, int n)
{
    /* Each call with a bad length sets the last error again. */
    KR_GetIntVectorSize(NULL, NULL);
    return KR_GetLastError(sz, n);
}
static KR_ErrorCode LogFile(char* sz, int n)
{
    return KR_GetLogFile(sz, n);
}
static KR_ErrorCode StringPlain(char* sz, int n)
{
    return KR_GetStringFromVector(s.strings, 1, sz, n);
}
static KR_ErrorCode StringUtf8(char* sz, int n)
{
    return KR_GetStringFromVector(s.strings, 2, sz, n);
}
static KR_ErrorCode ProjectName(char* sz, int n)
{
    return KR_GetProjectName(s.project, sz, n);
}
static KR_ErrorCode DataSetName(char* sz, int n)
{
    return KR_GetDataSetName(s.dataset, sz, n);
}
static KR_ErrorCode DataSetVariableIDName(char* sz, int n)
{
    return KR_GetDataSetVariableIDName(s.dataset, 1, sz, n);
}
static KR_ErrorCode DataSetObservationIDName(char* sz, int n)
{
    return KR_GetDataSetObservationIDName(s.dataset, 1, sz, n);
}
static KR_ErrorCode VariableName(char* sz, int n)
{
    return KR_GetVariableName(s.variable, 1, sz, n);
}
static KR_ErrorCode VariableOrigin(char* sz, int n)
{
    KR_VariableOrigin origin;
    memset(&origin, 0, sizeof origin);
    origin.PhaseName = sz;
    origin.PhaseNameLength = n;
    return KR_GetVariableOrigin(s.phaseVariable, &origin);
}
static KR_ErrorCode ModelName(char* sz, int n)
{
    return KR_GetModelName(s.model, sz, n);
}
static KR_ErrorCode ModelTitle(char* sz, int n)
{
    return KR_GetModelTitle(s.model, sz, n);
}
static KR_ErrorCode ModelTypeString(char* sz, int n)
{
    return KR_GetModelTypeString(s.model, sz, n);
}
static KR_ErrorCode ModelAlarmLimits(char* sz, int n)
{
    return KR_GetModelAlarmLimits(s.model, sz, n);
}
static KR_ErrorCode ColumnXName(char* sz, int n)
{
    return KR_GetColumnXNameByIndex(s.model, 1, 1, sz, n);
}
static KR_ErrorCode ColumnYName(char* sz, int n)
{
    return KR_GetColumnYNameByIndex(s.model, 1, 1, sz, n);
}
static KR_ErrorCode ObservationName(char* sz, int n)
{
    return KR_GetObservationName(s.model, 1, 1, sz, n);
}
static KR_ErrorCode WorksetDescription(char* sz, int n)
{
    return KR_GetWorksetDescription(s.workset, sz, n);
}
static KR_ErrorCode VariableWorksetName(char* sz, int n)
{
    return KR_GetVariableWorksetName(s.workset, 0, 1, 1, sz, n);
}
static KR_ErrorCode WorksetObservationName(char* sz, int n)
{
    return KR_GetWorksetObservationName(s.workset, 1, 1, sz, n);
}
static KR_ErrorCode WorksetClassName(char* sz, int n)
{
    return KR_GetWorksetClassName(s.workset, 1, sz, n);
}
static KR_ErrorCode LongScalingName(char* sz, int n)
{
    return KR_GetLongScalingName(&s.scaling, sz, n);
}
static KR_ErrorCode ShortScalingName(char* sz, int n)
{
    return KR_GetShortScalingName(&s.scaling, sz, n);
}
static KR_ErrorCode LongTransformName(char* sz, int n)
{
    return KR_GetLongTransformName(&s.transform, sz, n);
}
static KR_ErrorCode ShortTransformName(char* sz, int n)
{
    return KR_GetShortTransformName(&s.transform, sz, n);
}
static KR_ErrorCode ModelBatchName(char* sz, int n)
{
    return KR_GetModelBatchName(s.phaseModel, 1, sz, n);
}
static KR_ErrorCode PhaseName(char* sz, int n)
{
    return KR_GetPhaseName(s.phaseModel, sz, n);
}
static KR_ErrorCode PluginFilterOptions(char* sz, int n)
{
    return KR_GetPluginFilterOptions(NULL, s.plugin, sz, n);
}

typedef struct
{
    const char* szFunction;
    KR_ErrorCode (*fn)(char* sz, int n);
    /* The text it hands out; NULL where the host gives none of its own:
     * the text a large buffer receives. */
    const char* szText;
    KR_ErrorCode eZero;     /* the answer to a length of 0 */
    KR_ErrorCode eNegative; /* the answer to a length of -1 */
} Row;

#define PARAMETER KR_E_INVALID_PARAMETER
static const Row s_rows[] = {
    {"KR_GetErrorDescription", ErrorDescription, "Success", KR_OK, PARAMETER},
    {"KR_GetLastError", LastError, "The argument hVector is null.:In KR_GetIntVectorSize()", KR_OK, PARAMETER},
    {"KR_GetLogFile", LogFile, s_logFile, PARAMETER, PARAMETER},
    {"KR_GetStringFromVector", StringPlain, s_plain, KR_OK, KR_E_INVALID_ARRAY_INDEX},
    {"KR_GetStringFromVector", StringUtf8, s_utf8, KR_OK, KR_E_INVALID_ARRAY_INDEX},
    {"KR_GetProjectName", ProjectName, "copy_out_host", KR_OK, PARAMETER},
    {"KR_GetDataSetName", DataSetName, s_dataset, PARAMETER, PARAMETER},
    {"KR_GetDataSetVariableIDName", DataSetVariableIDName, "Primary ID", PARAMETER, PARAMETER},
    {"KR_GetDataSetObservationIDName", DataSetObservationIDName, "Primary ID", PARAMETER, PARAMETER},
    {"KR_GetVariableName", VariableName, "caf\xC3\xA9 temperature", PARAMETER, PARAMETER},
    {"KR_GetVariableOrigin", VariableOrigin, NULL, PARAMETER, PARAMETER},
    {"KR_GetModelName", ModelName, NULL, PARAMETER, PARAMETER},
    {"KR_GetModelTitle", ModelTitle, s_title, PARAMETER, PARAMETER},
    {"KR_GetModelTypeString", ModelTypeString, NULL, PARAMETER, PARAMETER},
    {"KR_GetModelAlarmLimits", ModelAlarmLimits, "[]", PARAMETER, PARAMETER},
    {"KR_GetColumnXNameByIndex", ColumnXName, "caf\xC3\xA9 temperature", PARAMETER, PARAMETER},
    {"KR_GetColumnYNameByIndex", ColumnYName, "yield \xE2\x82\xAC", PARAMETER, PARAMETER},
    {"KR_GetObservationName", ObservationName, s_observation, PARAMETER, PARAMETER},
    {"KR_GetWorksetDescription", WorksetDescription, s_description, PARAMETER, PARAMETER},
    {"KR_GetVariableWorksetName", VariableWorksetName, "caf\xC3\xA9 temperature", PARAMETER, PARAMETER},
    {"KR_GetWorksetObservationName", WorksetObservationName, s_observation, PARAMETER, PARAMETER},
    {"KR_GetWorksetClassName", WorksetClassName, s_class, PARAMETER, PARAMETER},
    {"KR_GetLongScalingName", LongScalingName, "Pareto, auto (mean) centering", PARAMETER, PARAMETER},
    {"KR_GetShortScalingName", ShortScalingName, "Pareto", PARAMETER, PARAMETER},
    {"KR_GetLongTransformName", LongTransformName, "-Log10(2*X+3))", PARAMETER, PARAMETER},
    {"KR_GetShortTransformName", ShortTransformName, "Neg Log", PARAMETER, PARAMETER},
    {"KR_GetModelBatchName", ModelBatchName, "S1", PARAMETER, PARAMETER},
    {"KR_GetPhaseName", PhaseName, "Absorption", PARAMETER, PARAMETER},
    {"KR_GetPluginFilterOptions", PluginFilterOptions, s_options, PARAMETER, PARAMETER},
};
#define NROWS (sizeof s_rows / sizeof s_rows[0])

/* The functions that fill a record's fixed text fields, checked apart. */
static const char* const s_records[] = {"KR_GetModelInfo"};
#define NRECORDS (sizeof s_records / sizeof s_records[0])

/* The bytes of a text of uLength bytes that a buffer of n >= 1 holds. */
static size_t Held(const char* szText, size_t uLength, int n)
{
    size_t k = (size_t)n - 1 < uLength ? (size_t)n - 1 : uLength;
    while (k > 0 && k < uLength && ((unsigned char)szText[k] & 0xC0) == 0x80)
        --k;
    return k;
}

/* One call: the answer and every byte of the buffer. */
static void OneLength(const Row* pRow, const char* szText, int n)
{
    unsigned char buffer[SIZE];
    const size_t uLength = strlen(szText);
    size_t k, held = 0, bad = SIZE;
    KR_ErrorCode eExpected = KR_OK, eGot;

    memset(buffer, MARK, sizeof buffer);
    eGot = pRow->fn((char*)buffer, n);
    if (n == 0)
        eExpected = pRow->eZero;
    else if (n < 0)
        eExpected = pRow->eNegative;
    else
        held = Held(szText, uLength, n);
    for (k = 0; k < SIZE && bad == SIZE; ++k) {
        int iWant = MARK;
        if (n > 0 && k < held)
            iWant = (unsigned char)szText[k];
        else if (n > 0 && k < (size_t)n)
            iWant = 0;
        if (buffer[k] != iWant)
            bad = k;
    }
    if (eGot != eExpected || bad != SIZE) {
        fprintf(stderr, "%s, length %d: code %d (expected %d)", pRow->szFunction, n, (int)eGot, (int)eExpected);
        if (bad != SIZE)
            fprintf(stderr, ", byte %u is 0x%02X", (unsigned)bad, buffer[bad]);
        fprintf(stderr, " (text \"%s\")\n", szText);
        ++s_failures;
    }
}

static void Row_(const Row* pRow)
{
    char szRead[SIZE];
    const char* szText = pRow->szText;
    int n, nMax;
    if (!szText) {
        memset(szRead, MARK, sizeof szRead);
        if (pRow->fn(szRead, (int)sizeof szRead) != KR_OK || memchr(szRead, 0, sizeof szRead) == NULL) {
            fprintf(stderr, "%s: no text to compare with\n", pRow->szFunction);
            ++s_failures;
            return;
        }
        szText = szRead;
    }
    nMax = (int)strlen(szText) + 8;
    CHECK(nMax < SIZE);
    for (n = -1; n <= nMax && n < SIZE; ++n)
        OneLength(pRow, szText, n);
}

/* The model's record: each text field is followed by zero bytes to its end. */
static void ModelInfoFields(void)
{
    KR_ModelInfo info;
    const char* fields[3];
    int number = 0, f;
    size_t k;
    memset(&info, MARK, sizeof info);
    CHECK(KR_GetModelNumber(s.model, &number) == KR_OK);
    CHECK(KR_GetModelInfo(s.project, number, &info) == KR_OK);
    fields[0] = info.szModelName;
    fields[1] = info.szDescription;
    fields[2] = info.szModelTypeName;
    for (f = 0; f < 3; ++f) {
        const char* pEnd = memchr(fields[f], 0, 128);
        int iZero = pEnd != NULL;
        for (k = pEnd ? (size_t)(pEnd - fields[f]) : 128; k < 128; ++k)
            iZero &= fields[f][k] == 0;
        if (!iZero) {
            fprintf(stderr, "KR_GetModelInfo: text field %d is not followed by zero bytes to its end\n", f + 1);
            ++s_failures;
        }
    }
    CHECK(strcmp(info.szDescription, s_title) == 0);
}

/* ---- the table against the headers ---- */

#define MAX_WORDS 200000
static char* s_words[MAX_WORDS];
static int s_nWords = 0;

/* The words of a header without its comments: names, numbers and every
 * other character on its own. */
static void ReadWords(const char* szPath)
{
    FILE* pFile = fopen(szPath, "rb");
    char* text;
    long nSize, i = 0;
    if (!pFile)
        return;
    fseek(pFile, 0, SEEK_END);
    nSize = ftell(pFile);
    fseek(pFile, 0, SEEK_SET);
    text = malloc((size_t)nSize + 1);
    if (!text || fread(text, 1, (size_t)nSize, pFile) != (size_t)nSize) {
        free(text);
        fclose(pFile);
        return;
    }
    text[nSize] = 0;
    fclose(pFile);
    while (i < nSize && s_nWords < MAX_WORDS) {
        const unsigned char c = (unsigned char)text[i];
        if (c == '/' && text[i + 1] == '*') {
            const char* pEnd = strstr(text + i + 2, "*/");
            i = pEnd ? (long)(pEnd - text) + 2 : nSize;
        } else if (isalnum(c) || c == '_') {
            long e = i;
            while (e < nSize && (isalnum((unsigned char)text[e]) || text[e] == '_'))
                ++e;
            s_words[s_nWords] = malloc((size_t)(e - i) + 1);
            memcpy(s_words[s_nWords], text + i, (size_t)(e - i));
            s_words[s_nWords++][e - i] = 0;
            i = e;
        } else {
            if (!isspace(c)) {
                s_words[s_nWords] = malloc(2);
                s_words[s_nWords][0] = (char)c;
                s_words[s_nWords++][1] = 0;
            }
            ++i;
        }
    }
    free(text);
}

static int Is(int i, const char* szWord)
{
    return i < s_nWords && strcmp(s_words[i], szWord) == 0;
}

#define MAX_NAMES 64
static const char* s_recordTypes[MAX_NAMES]; /* record types with a char buffer */
static int s_nRecords = 0;

static int IsRecord(const char* szType)
{
    int r;
    for (r = 0; r < s_nRecords; ++r)
        if (strcmp(s_recordTypes[r], szType) == 0)
            return 1;
    return 0;
}

/* "typedef struct X { ... char ... } Name ;" with a char that is not const:
 * a record the library writes text into. */
static void FindRecords(void)
{
    int i, k;
    for (i = 0; i + 2 < s_nWords; ++i) {
        int iDepth = 0, iText = 0;
        if (!Is(i, "typedef") || !Is(i + 1, "struct"))
            continue;
        k = i + 2;
        while (k < s_nWords && !Is(k, "{") && !Is(k, ";"))
            ++k;
        if (!Is(k, "{"))
            continue;
        for (; k < s_nWords; ++k) {
            if (Is(k, "{"))
                ++iDepth;
            else if (Is(k, "}") && --iDepth == 0)
                break;
            else if (Is(k, "char") && !Is(k - 1, "const") && !(Is(k + 1, "*") && Is(k + 2, "*")))
                iText = 1;
        }
        if (iText && k + 1 < s_nWords && s_nRecords < MAX_NAMES)
            s_recordTypes[s_nRecords++] = s_words[k + 1];
    }
}

static int Listed(const char* szName)
{
    size_t r;
    for (r = 0; r < NROWS; ++r)
        if (strcmp(s_rows[r].szFunction, szName) == 0)
            return 1;
    for (r = 0; r < NRECORDS; ++r)
        if (strcmp(s_records[r], szName) == 0)
            return 1;
    return 0;
}

/* Every "KR_API KR_ErrorCode Name ( ... )" with a parameter "char * x" or
 * "Record * x" (not const, one pointer) has a row; every row names such a
 * function. */
static void TableHoldsEveryCopyOut(const char* szHeaders)
{
    DIR* pDir = opendir(szHeaders);
    struct dirent* pEntry;
    const char* found[MAX_NAMES * 4];
    int nFound = 0, nHeaders = 0, i, k;
    size_t r;
    if (!pDir) {
        fprintf(stderr, "no headers in %s\n", szHeaders);
        ++s_failures;
        return;
    }
    while ((pEntry = readdir(pDir)) != NULL) {
        const size_t n = strlen(pEntry->d_name);
        char szPath[1024];
        if (n < 3 || strcmp(pEntry->d_name + n - 2, ".h") != 0)
            continue;
        snprintf(szPath, sizeof szPath, "%s/%s", szHeaders, pEntry->d_name);
        ReadWords(szPath);
        ++nHeaders;
    }
    closedir(pDir);
    CHECK(nHeaders > 20);
    FindRecords();
    CHECK(s_nRecords >= 2);
    for (i = 0; i + 3 < s_nWords; ++i) {
        int iFirst, iCopyOut = 0;
        if (!Is(i, "KR_API") || !Is(i + 1, "KR_ErrorCode") || !Is(i + 3, "("))
            continue;
        for (iFirst = k = i + 4; k < s_nWords && !Is(k, ";"); ++k) {
            if (!Is(k, ",") && !Is(k, ")"))
                continue;
            /* The parameter's words are iFirst .. k - 1. */
            if (k - iFirst == 3 && Is(k - 2, "*") && (Is(iFirst, "char") || IsRecord(s_words[iFirst])))
                iCopyOut = 1;
            iFirst = k + 1;
            if (Is(k, ")"))
                break;
        }
        if (iCopyOut && nFound < MAX_NAMES * 4)
            found[nFound++] = s_words[i + 2];
    }
    CHECK(nFound > 20);
    for (k = 0; k < nFound; ++k)
        if (!Listed(found[k])) {
            fprintf(stderr, "%s hands out text into the host's memory and has no row in the table\n", found[k]);
            ++s_failures;
        }
    for (r = 0; r < NROWS + NRECORDS; ++r) {
        const char* szName = r < NROWS ? s_rows[r].szFunction : s_records[r - NROWS];
        int iSeen = 0;
        for (k = 0; k < nFound; ++k)
            iSeen |= strcmp(found[k], szName) == 0;
        if (!iSeen) {
            fprintf(stderr, "%s has a row but the headers declare no such function with a text buffer\n", szName);
            ++s_failures;
        }
    }
}

/* ---- the objects the rows read ---- */

/* A project of four variables (the last one Y) and twelve named
 * observations, in a dataset of a given name. */
static float Value(const void* pContext, int r, int c)
{
    const double t = sin(0.7 * r + c) + 0.1 * c * r;
    (void)pContext;
    return (float)(c < 4 ? t : 2.0 * sin(0.7 * r + 1) + t);
}
static void VariableText(const void* pContext, int c, char* sz, size_t size)
{
    (void)pContext;
    snprintf(sz, size, "%s", s_variables[c - 1]);
}
static void ObservationText(const void* pContext, int r, char* sz, size_t size)
{
    (void)pContext;
    snprintf(sz, size, "\xC3\xA9\x63hantillon %d", r);
}
static int Import(KR_Project* pProject)
{
    static const int y[1] = {4};
    const HostTable table = {ROWS, 4, Value, VariableText, ObservationText, NULL, y, 1, s_dataset};
    return HostImport(s_projectFile, &table, pProject);
}

/* The dataset and its first variable, a workset of it with a description
 * and a class name, and a fitted PLS model of it with a title. */
static int Objects(void)
{
    KR_IntVector datasets = NULL, numbers = NULL;
    KR_VariableVector variables = NULL;
    int dataset = 0, number = 0, ok = 1;
    ok &= KR_GetDatasetNumberFromIndex(s.project, 1, &dataset) == KR_OK;
    ok &= KR_GetDataset(s.project, dataset, &s.dataset) == KR_OK;
    ok &= KR_GetDataSetVariableNames(s.dataset, &variables) == KR_OK;
    ok &= KR_GetVariableFromVector(variables, 1, &s.variable) == KR_OK;
    ok &= KR_InitIntVector(&datasets, 1) == KR_OK && KR_SetDataInIntVector(datasets, 1, dataset) == KR_OK;
    ok &= KR_GetNewWorkset(s.project, datasets, &s.workset) == KR_OK && KR_CreateDefaultWorkset(s.workset) == KR_OK;
    ok &= KR_CreateModel(s.workset, 0, KR_PLS, &numbers) == KR_OK;
    ok &= KR_GetDataFromIntVector(numbers, 1, &number) == KR_OK;
    ok &= KR_GetModel(s.project, number, &s.model) == KR_OK && KR_AutofitModel(s.model) == KR_OK;
    ok &= KR_SetModelTitle(s.model, s_title) == KR_OK;
    ok &= KR_SetWorksetDescription(s.workset, s_description) == KR_OK;
    ok &= KR_SetWorksetClassName(s.workset, 1, s_class) == KR_OK;
    KR_ClearIntVector(&datasets);
    KR_ClearIntVector(&numbers);
    s.scaling.eScalingType = KR_Scaling_Pareto;
    s.scaling.fWeight = 1.0f;
    s.scaling.eCenteringType = KR_Centering_Auto;
    s.scaling.fPercentOfCenter = 1.0f;
    s.transform.eTransformType = KR_Transform_NegLog;
    s.transform.fConstant1 = 2.0f;
    s.transform.fConstant2 = 3.0f;
    s.transform.iExponentIndex = 6;
    ok &= KR_InitStringVector(&s.strings, 2) == KR_OK;
    ok &= KR_SetStringInVector(s.strings, 1, s_plain) == KR_OK && KR_SetStringInVector(s.strings, 2, s_utf8) == KR_OK;
    ok &= KR_SetLogFile(s_logFile) == KR_OK;
    return ok;
}

static int CopyFile(const char* szFrom, const char* szTo)
{
    FILE* pIn = fopen(szFrom, "rb");
    FILE* pOut = pIn ? fopen(szTo, "wb") : NULL;
    char chunk[65536];
    size_t n;
    int ok = pOut != NULL;
    while (ok && (n = fread(chunk, 1, sizeof chunk, pIn)) > 0)
        ok = fwrite(chunk, 1, n, pOut) == n;
    if (pIn)
        fclose(pIn);
    if (pOut && fclose(pOut) != 0)
        ok = 0;
    return ok;
}

/* The phase model of Absorption (model 2) and the first variable of the
 * batch-level dataset "Theoph BL", which names its phase. */
static int BatchObjects(const char* szBatchProject)
{
    KR_VariableVector variables = NULL;
    int nDatasets = 0, i, ok = 1;
    ok &= CopyFile(szBatchProject, s_batchFile);
    ok &= KR_OpenProject(s_batchFile, NULL, &s.batch) == KR_OK;
    ok &= KR_GetModel(s.batch, 2, &s.phaseModel) == KR_OK;
    ok &= KR_GetNumberOfDatasets(s.batch, &nDatasets) == KR_OK;
    for (i = 1; i <= nDatasets; ++i) {
        KR_Dataset dataset = NULL;
        char szName[64];
        int number = 0;
        if (KR_GetDatasetNumberFromIndex(s.batch, i, &number) != KR_OK ||
            KR_GetDataset(s.batch, number, &dataset) != KR_OK ||
            KR_GetDataSetName(dataset, szName, (int)sizeof szName) != KR_OK || strcmp(szName, "Theoph BL") != 0)
            continue;
        ok &= KR_GetDataSetVariableNames(dataset, &variables) == KR_OK;
        ok &= KR_GetVariableFromVector(variables, 1, &s.phaseVariable) == KR_OK;
    }
    return ok && s.phaseVariable != NULL;
}

/* The test plug-in alone in a new folder; its name, and its settings text. */
static char s_pluginFolder[64] = "/tmp/kr_copy_out_XXXXXX";
static int Plugin(void)
{
    char szPath[128];
    KR_StringVector names = NULL;
    int ok = 1;
    if (!mkdtemp(s_pluginFolder))
        return 0;
    snprintf(szPath, sizeof szPath, "%s/doubler.so", s_pluginFolder);
    ok &= chmod(s_pluginFolder, 0755) == 0;
    ok &= CopyFile(KR_TEST_PLUGIN, szPath) && chmod(szPath, 0755) == 0;
    ok &= KR_SetPluginPath(s_pluginFolder) == KR_OK;
    ok &= KR_GetPluginFilterNames(&names) == KR_OK && names != NULL;
    ok &= KR_GetStringFromVector(names, 1, s.plugin, (int)sizeof s.plugin) == KR_OK;
    ok &= KR_SetPluginFilterOptions(NULL, s.plugin, s_options) == KR_OK;
    KR_ClearStringVector(&names);
    return ok;
}

int main(int argc, char** argv)
{
    size_t r;
    char szPath[128];
    if (argc < 2) {
        fprintf(stderr, "usage: %s <batch project>\n", argv[0]);
        return 2;
    }
    TableHoldsEveryCopyOut(KR_HEADER_DIR);
    CHECK(Import(&s.project));
    CHECK(s.project && Objects());
    CHECK(BatchObjects(argv[1]));
    CHECK(Plugin());
    if (s.model && s.phaseVariable && s.plugin[0]) {
        for (r = 0; r < NROWS; ++r)
            Row_(&s_rows[r]);
        ModelInfoFields();
    }
    KR_ReleaseWorkset(s.workset);
    KR_ClearStringVector(&s.strings);
    KR_CloseProject(&s.project);
    KR_CloseProject(&s.batch);
    remove(s_projectFile);
    remove(s_batchFile);
    remove(s_logFile);
    snprintf(szPath, sizeof szPath, "%s/doubler.so", s_pluginFolder);
    remove(szPath);
    rmdir(s_pluginFolder);
    return Failures();
}
