/* A data-file reader library that loads one fixed matrix and stores every
 * count, cell, flag, number and text it is asked for, but answers 0 from
 * every call except loading. A text longer than the room it is given is not
 * written: the room it needs is stored in the size instead.
 *
 *   row 1: "a", "b", "c"
 *   row 2: 1.5, "low", long text (LONG_TEXT characters 'w')
 *   row 3: -99, "high", 2.25
 *   row 4: 4, "", "c4"
 */
#include <string.h>

#define STUB_EXPORT __attribute__((visibility("default")))
#define ROWS 4
#define COLUMNS 3
#define LONG_TEXT 3000

typedef struct
{
    int bNumber;
    float fValue;
    const char* szText;
} Cell;

static char sLong[LONG_TEXT + 1];
static Cell sCells[ROWS][COLUMNS];
static int sMatrix;

static void Fill(void)
{
    static const Cell cells[ROWS][COLUMNS] = {
        {{0, 0.0f, "a"}, {0, 0.0f, "b"}, {0, 0.0f, "c"}},
        {{1, 1.5f, 0}, {0, 0.0f, "low"}, {0, 0.0f, sLong}},
        {{1, -99.0f, 0}, {0, 0.0f, "high"}, {1, 2.25f, 0}},
        {{1, 4.0f, 0}, {0, 0.0f, ""}, {0, 0.0f, "c4"}},
    };
    memset(sLong, 'w', LONG_TEXT);
    sLong[LONG_TEXT] = '\0';
    memcpy(sCells, cells, sizeof cells);
}

STUB_EXPORT int DVFR_LoadFile(const char* szFiles, const char* szSettings, const char* szText, void** ppMatrix)
{
    (void)szFiles;
    (void)szSettings;
    (void)szText;
    Fill();
    *ppMatrix = &sMatrix;
    return 1;
}

STUB_EXPORT int DVFR_GetLatestError(char* szBuffer, int* piSize)
{
    if (*piSize > 0)
        szBuffer[0] = '\0';
    return 0;
}

STUB_EXPORT int DVFR_GetNumRowsInMatrix(void** ppMatrix, int* piRows)
{
    (void)ppMatrix;
    *piRows = ROWS;
    return 0;
}

STUB_EXPORT int DVFR_GetNumColumnsInMatrix(void** ppMatrix, int* piColumns)
{
    (void)ppMatrix;
    *piColumns = COLUMNS;
    return 0;
}

STUB_EXPORT int DVFR_GetDataFromMatrix(void** ppMatrix, int iRow, int iColumn, void** ppCell)
{
    (void)ppMatrix;
    if (iRow >= 1 && iRow <= ROWS && iColumn >= 1 && iColumn <= COLUMNS)
        *ppCell = &sCells[iRow - 1][iColumn - 1];
    return 0;
}

STUB_EXPORT int DVFR_IsFloat(void** ppCell, int* piIsFloat)
{
    *piIsFloat = ((const Cell*)*ppCell)->bNumber;
    return 0;
}

STUB_EXPORT int DVFR_IsString(void** ppCell, int* piIsString)
{
    *piIsString = !((const Cell*)*ppCell)->bNumber;
    return 0;
}

STUB_EXPORT int DVFR_GetFloat(void** ppCell, float* pfValue)
{
    *pfValue = ((const Cell*)*ppCell)->fValue;
    return 0;
}

STUB_EXPORT int DVFR_GetString(void** ppCell, char* szBuffer, int* piSize)
{
    const char* szText = ((const Cell*)*ppCell)->szText;
    const int nLength = szText ? (int)strlen(szText) : 0;
    if (nLength >= *piSize) {
        *piSize = nLength + 1;
        return 0;
    }
    memcpy(szBuffer, szText ? szText : "", (size_t)nLength + 1);
    return 0;
}

STUB_EXPORT int DVFR_DeleteMatrix(void** ppMatrix)
{
    *ppMatrix = 0;
    return 0;
}
