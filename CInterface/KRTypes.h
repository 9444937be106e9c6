/* Types shared by every function of the exported C interface.
 *
 * 1. Handles have the types of pointers to opaque structs that are declared
 *    here and never defined: a host can store, compare and pass them,
 *    nothing more. A handle's value is a number, not an address, and no
 *    value is handed out twice while the process runs: a handle that was
 *    released, cleared or closed (or that died with its owner) stays
 *    invalid and gives the handle error, however many handles are made
 *    after it.
 * 2. Slots: a function that hands out a handle takes the address of the
 *    host's variable. It releases a live handle of the same kind that the
 *    variable holds (a view that a result table owns is only replaced), and
 *    overwrites null and values that name no live handle; a live handle of
 *    another kind is refused with the handle error of the slot's kind and,
 *    like the variable, left as it was. A failed call leaves the variable
 *    as it was.
 * 3. Every function returns a KR_ErrorCode (KRErrorCodes.h), 0 for success.
 *    A failure also sets the last-error text (KR_GetLastError).
 * 4. Texts copied into a host's buffer of a given length n fill it as strncpy
 *    does with n, its byte n - 1 then set to zero: at most n - 1 bytes of
 *    the text, cut at the end of a whole UTF-8 character, then zero bytes to
 *    the end of the n bytes. All n bytes are written, so n must be the
 *    buffer's true size. A length of 0 writes nothing; what it answers, and
 *    what a negative length or a null buffer answers, each header says
 *    (mostly KR_E_INVALID_PARAMETER). A failed call leaves the buffer as it
 *    was.
 * 5. Positions (rows, columns, elements, components) are 1-based.
 * 6. The missing value of the numbers exchanged is -99 (KR_GetMissingValue),
 *    in what the interface hands out and in what a host passes to it. In
 *    the values of a prediction (KRPreparePrediction.h,
 *    KRPrepareBatchPrediction.h) NaN, +Inf and -Inf are missing values too,
 *    as an import reads them. In the values of an import (KRMImport.h) NaN
 *    and the infinities mark a missing value, and a supplied -99 is kept as
 *    the value -99.0001 unless KR_SetMissingValueRepresentation(hImport,
 *    -99) makes -99 the import's missing value. */
#ifndef KALTRA_R_KRTYPES_H
#define KALTRA_R_KRTYPES_H

#include <stdint.h>

#include "KREnums.h" /* KR_ENUM_INT */

#if defined(__GNUC__)
#define KR_API __attribute__((visibility("default")))
#else
#define KR_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct tagKR_ProjectHandle* KR_Project;
typedef struct tagKR_ModelHandle* KR_Model;
typedef struct tagKR_FloatVector* KR_FloatVector;
typedef struct tagKR_IntVector* KR_IntVector;
typedef struct tagKR_BoolVector* KR_BoolVector;
typedef struct tagKR_ComponentVector* KR_ComponentVector;
typedef struct tagKR_FloatMatrix* KR_FloatMatrix;
typedef struct tagKR_StringVector* KR_StringVector;
typedef struct tagKR_StringMatrix* KR_StringMatrix;
typedef struct tagKR_VectorData* KR_VectorData;
typedef struct tagKR_Dataset* KR_Dataset;
typedef struct tagKR_Variable* KR_Variable;
typedef struct tagKR_FileReaderHandle* KR_FileReader;
typedef struct tagKR_Prediction* KR_Prediction;
typedef struct tagKR_PreparePrediction* KR_PreparePrediction;
typedef struct tagKR_WorksetHandle* KR_Workset;
typedef struct tagKR_ShewhartControlChart* KR_ShewhartControlChart;
typedef struct tagKR_EWMAControlChart* KR_EWMAControlChart;
typedef struct tagKR_CusumControlChart* KR_CusumControlChart;
typedef struct tagKR_FilterHandle* KR_Filter;
/* Batch projects: a batch model (owned by its batch project handle), a
 * batch prediction and a prepare-batch-prediction (owned by the caller). */
typedef struct tagKR_BatchModel* KR_BatchModel;
typedef struct tagKR_BatchPrediction* KR_BatchPrediction;
typedef struct tagKR_PrepareBatchPrediction* KR_PrepareBatchPrediction;
/* Lists owned by the object that hands them out, never released by the
 * caller; a list whose owner has gone is refused like a stale handle. */
typedef struct tagKR_VariableVector* KR_VariableVector;
typedef struct tagKR_DatasetTypeVector* KR_DatasetTypeVector;

/* The interface's boolean: 0 is false, any other value true. */
typedef enum KR_BoolEnum KR_ENUM_INT
{
    KR_FALSE = 0,
    KR_TRUE = 1
} KR_BoolEnum;

/* The host's message function: one line of UTF-8 text (valid only during
 * the call) and its level, 0 for information and questions, 1 for errors. */
typedef void (*KR_LogFunction)(const char* szLine, int iLevel);

/* A transformation: kind 0 none, 1 linear, 2 log, 3 negative log, 4 logit,
 * 5 exponential, 6 power (exponent code 0..7: -2, -1, -0.5, -0.25, 0.25,
 * 0.5, 1, 2). */
typedef struct KR_WSTransformInfoStruct
{
    int32_t iTransformType;
    float fC1;
    float fC2;
    int32_t iExponent;
} KR_WSTransformInfoStruct, KR_WSTransformInfo;

#ifdef __cplusplus
}
#endif

#endif
