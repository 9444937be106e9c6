/* Result codes of the exported C interface: 0 for success, a code of the
 * error table otherwise. */
#ifndef KALTRA_R_KRERRORCODES_H
#define KALTRA_R_KRERRORCODES_H

typedef enum KR_ErrorCodeEnum
{
    KR_E_ERROR_LAST = 76
} KR_ErrorCodeEnum;

typedef KR_ErrorCodeEnum KR_ErrorCode;

#endif
