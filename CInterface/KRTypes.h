/* Types shared by every function of the exported C interface.
 *
 * 1. Handles are pointers to opaque structs that are declared here and never
 *    defined: a host can store, compare and pass them, nothing more.
 * 2. Every function returns a KR_ErrorCode (KRErrorCodes.h), 0 for success.
 * 3. Positions (rows, columns, elements, components) are 1-based.
 * 4. The missing value of every exchanged number is -99 (KR_GetMissingValue). */
#ifndef KALTRA_R_KRTYPES_H
#define KALTRA_R_KRTYPES_H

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
/* Lists owned by the object that hands them out: not handles, never released
 * by the caller. */
typedef struct tagKR_VariableVector* KR_VariableVector;
typedef struct tagKR_DatasetTypeVector* KR_DatasetTypeVector;

/* The interface's boolean: 0 is false, any other value true. */
typedef enum KR_BoolEnum
{
    KR_FALSE = 0,
    KR_TRUE = 1
} KR_BoolEnum;

/* The host's message function: one line of UTF-8 text (valid only during
 * the call) and its level, 0 for information and questions, 1 for errors. */
typedef void (*KR_LogFunction)(const char* szLine, int iLevel);

#ifdef __cplusplus
}
#endif

#endif
