/* A host program built against the installed library: it reads the version,
 * exchanges a matrix and reads an error text through the public headers. */
#include <stdio.h>
#include <string.h>

#include <KRCommon.h>
#include <KRErrorCodes.h>
#include <KRFloatMatrix.h>

/* Each step that fails returns its own number from 1 to 7, so the exit status alone tells where
   the program stopped. */
int main(void)
{
    int major = 0, minor = 0, revision = 0, build = 0, rows = 0;
    float value = 0.0f, missing = 0.0f;
    char text[256];
    KR_FloatMatrix m = NULL;

    if (KR_GetVersionNumber(&major, &minor, &revision, &build) != KR_OK || major != 17)
        return 1;
    if (KR_GetMissingValue(&missing) != KR_OK || missing != -99.0f)
        return 2;
    /* The || chain stops at the first failure, so the value is set only when the matrix was made. */
    if (KR_InitFloatMatrix(&m, 2, 2) != KR_OK || KR_SetDataInFloatMatrix(m, 2, 1, 4.5f) != KR_OK)
        return 3;
    if (KR_GetDataFromFloatMatrix(m, 2, 1, &value) != KR_OK || value != 4.5f)
        return 4;
    if (KR_GetNumRowsInFloatMatrix(m, &rows) != KR_OK || rows != 2 || KR_ClearFloatMatrix(&m) != KR_OK)
        return 5;
    /* The matrix was cleared in the step above, so using m again must give an error code, not a
       value. */
    if (KR_GetDataFromFloatMatrix(m, 1, 1, &value) != KR_E_INVALID_HANDLE)
        return 6;
    /* The buffer's size goes along as an int, as sizeof gives a size_t. */
    if (KR_GetErrorDescription(KR_E_INVALID_HANDLE, text, (int)sizeof text) != KR_OK ||
        strcmp(text, "The handle supplied is invalid.") != 0)
        return 7;
    printf("linked against kaltra-r %d.%d.%d.%d; error codes below %d\n", major, minor, revision, build,
           (int)KR_E_ERROR_LAST);
    return 0;
}
