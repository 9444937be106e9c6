/* A host program built against the installed library. */
#include <stdio.h>
#include <KRErrorCodes.h>

int main(void)
{
    KR_ErrorCode last = KR_E_ERROR_LAST;
    printf("linked against kaltra-r; error codes below %d\n", (int)last);
    return last == 76 ? 0 : 1;
}
