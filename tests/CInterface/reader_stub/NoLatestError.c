/* A data-file reader library that lacks DVFR_GetLatestError: every other
 * entry point is there and refuses its work, so that a reader over it is
 * never loaded. */
#define STUB_EXPORT __attribute__((visibility("default")))

/* C symbols carry no parameter types, so a lookup by name would not notice if this signature
   drifted from the one in ZeroResults.c. */
STUB_EXPORT int DVFR_LoadFile(const char* szFiles, const char* szSettings, const char* szText, void** ppMatrix)
{
    (void)szFiles;
    (void)szSettings;
    (void)szText;
    (void)ppMatrix;
    /* A load answers 1 on success in ZeroResults.c; here *ppMatrix also keeps whatever the caller
       stored in it. */
    return 0;
}

STUB_EXPORT int DVFR_GetNumRowsInMatrix(void** ppMatrix, int* piRows)
{
    (void)ppMatrix;
    (void)piRows;
    /* The count stays unwritten: a caller that set it to -1 still reads -1. */
    return 0;
}

STUB_EXPORT int DVFR_GetNumColumnsInMatrix(void** ppMatrix, int* piColumns)
{
    (void)ppMatrix;
    (void)piColumns;
    return 0;
}

STUB_EXPORT int DVFR_GetDataFromMatrix(void** ppMatrix, int iRow, int iColumn, void** ppCell)
{
    (void)ppMatrix;
    (void)iRow;
    (void)iColumn;
    (void)ppCell;
    return 0;
}

STUB_EXPORT int DVFR_IsFloat(void** ppCell, int* piIsFloat)
{
    (void)ppCell;
    (void)piIsFloat;
    return 0;
}

STUB_EXPORT int DVFR_IsString(void** ppCell, int* piIsString)
{
    (void)ppCell;
    (void)piIsString;
    return 0;
}

STUB_EXPORT int DVFR_GetFloat(void** ppCell, float* pfValue)
{
    (void)ppCell;
    (void)pfValue;
    return 0;
}

STUB_EXPORT int DVFR_GetString(void** ppCell, char* szBuffer, int* piSize)
{
    (void)ppCell;
    (void)szBuffer;
    (void)piSize;
    /* Neither a terminator nor a needed size is stored. */
    return 0;
}

STUB_EXPORT int DVFR_DeleteMatrix(void** ppMatrix)
{
    (void)ppMatrix;
    /* The load allocated nothing, so nothing is freed here. */
    return 0;
}
