/* Result codes of the exported C interface: 0 for success, otherwise a code
 * below KR_E_ERROR_LAST with a fixed English text (KR_GetErrorDescription).
 * KR_ErrorCode is a signed 32-bit type.
 * Codes 30, 31, 32, 35, 60 and 75 are reserved: never returned, no text.
 * Code 1 (KR_E_UNKNOWN_EXCEPTION) reports a general failure with its own
 * text in the last error: exhausted memory, and the argument checks whose
 * function names no other code. Each function's header gives its codes. */
#ifndef KALTRA_R_KRERRORCODES_H
#define KALTRA_R_KRERRORCODES_H

#include "KRTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum KR_ErrorCodeEnum KR_ENUM_INT
{
    KR_OK = 0,                        /* Success */
    KR_E_UNKNOWN_EXCEPTION = 1,       /* An unknown exception occurred. Look in the log file for more information. */
    KR_E_INVALID_PROJECT_HANDLE = 2,  /* The project handle supplied is invalid. */
    KR_E_OPEN_PROJECT = 3,            /* Could not open the project. */
    KR_E_CLOSE_PROJECT = 4,           /* Could not close the project. */
    KR_E_FILE_NOT_FOUND = 5,          /* The given file does not exist on disk. */
    KR_E_INVALID_PASSWORD = 6,        /* The password for the encrypted project is invalid. */
    KR_E_INVALID_PROJECT_VERSION = 7, /* Invalid project version. */
    KR_E_INVALID_PARAMETER = 8,       /* A parameter passed to the function is not valid. */
    KR_E_INVALID_MODEL_HANDLE = 9,    /* The model handle supplied is invalid. */
    KR_E_INVALID_DATASET_HANDLE = 10, /* The dataset handle supplied is invalid. */
    KR_E_INVALID_CONTROL_CHART_HANDLE = 11, /* The control chart handle supplied is invalid. */
    KR_E_INVALID_ID_INDEX = 12,             /* The ID index supplied is invalid. */
    KR_E_RDKP_NOT_SUPPORTED = 13,           /* RDKP files are not supported. */
    KR_E_MODEL_NOT_FOUND = 14,              /* The model was not found, probably incorrect model number. */
    KR_E_INVALID_HANDLE = 15,               /* The handle supplied is invalid. */
    KR_E_OUT_OF_MEMORY = 16,                /* Could not allocated any more memory. */
    KR_E_MODEL_NOT_FITTED = 17,             /* The model is not fitted and can not be used as an argument */
    KR_E_NOT_PREDICTIVE_MODEL = 18,         /* The model must be a predictive model, like PLS, OPLS etc. */
    KR_E_NOT_PCA_MODEL = 19,                /* The model must be a PCA model. */
    KR_E_NOT_CLASS_OR_DA_MODEL = 20,        /* The model must be a class or DA model. */
    KR_E_NOT_OPLS_MODEL = 21,               /* The model must be any OPLS model (OPLS, O2PLS, OPLS-Class etc.) */
    KR_E_DATASET_NOT_FOUND = 22,            /* The dataset was not found, probably incorrect dataset number. */
    KR_E_NOT_QUALITATIVE_VARIABLE = 23,     /* The variable is not a qualitative variable. */
    KR_E_NOT_SPECTRA_DATASET = 24,          /* The dataset is not a spectra dataset. */
    KR_E_COMPONENT_ZERO_INVALID = 25,       /* Component 0 is not valid for this vector. */
    KR_E_INVALID_COMPONENT = 26,            /* Invalid component number. */
    KR_E_ONLY_LAST_OR_ZERO_COMPONENT =
        27, /* This vector is only available for component 0 and the last component for O2PLS models. */
    KR_E_ONLY_LAST_COMPONENT = 28,  /* This vector is only available for the last component for OPLS/O2PLS models. */
    KR_E_INVALID_INDEX = 29,        /* The given index in invalid. */
    KR_E_NO_X_SIDE_COMPONENTS = 33, /* The model must have X side components. */
    KR_E_NO_Y_SIDE_COMPONENTS = 34, /* The model must have Y side components. */
    KR_E_INVALID_BATCH_PROJECT_HANDLE = 36,         /* The batch project handle is invalid. */
    KR_E_INVALID_BATCH_MODEL_HANDLE = 37,           /* The batch model handle is invalid. */
    KR_E_INVALID_BATCH_EVOLUTION_MODEL_HANDLE = 38, /* The batch evolution model handle is invalid. */
    KR_E_INVALID_BATCH_LEVEL_MODEL_HANDLE = 39,     /* The batch level model handle is invalid. */
    KR_E_INVALID_BATCH_INDEX = 40,                  /* The batch index is invalid. */
    KR_E_INVALID_PHASE_INDEX = 41,                  /* The phase index is invalid. */
    KR_E_NOT_BATCH_EVOLUTION_MODEL = 42,            /* The function is only available for a Batch Evolution Model. */
    KR_E_NO_VALID_COMPONENTS = 43,                  /* The model doesn't have any valid components. */
    KR_E_EMPTY_DATASET = 44,                        /* The dataset or predictionset is empty. */
    KR_E_INVALID_DIMENSIONS = 45,                   /* Invalid number of dimensions in the array/matrix. */
    KR_E_INVALID_ARRAY_SIZE = 46,                   /* The array size is not valid. */
    KR_E_INVALID_ARRAY_TYPE = 47,                   /* The array is of invalid type. */
    KR_E_INVALID_ARRAY_INDEX = 48,                  /* Invalid array index. */
    KR_E_INVALID_FILEREADER_HANDLE = 49,            /* The filereader handle supplied is invalid. */
    KR_E_FILEREADER_FUNCTIONS = 50,  /* Could not obtain the address of exported functions in the DvFileReader.dll. */
    KR_E_LOAD_FILE = 51,             /* Could not load file. */
    KR_E_PROJECT_NOT_ENCRYPTED = 52, /* The project file is not encrypted. */
    KR_E_PROJECT_ALREADY_ENCRYPTED = 53, /* The project has already been encrypted. */
    KR_E_ENCRYPT_PROJECT = 54,           /* Could not encrypt the project file. */
    KR_E_INVALID_DATASET_NUMBER = 55,    /* The dataset number is not valid */
    KR_E_VARIABLE_NAMES_NOT_UNIQUE = 56, /* Variable names are not unique. */
    KR_E_INVALID_IMPORT_HANDLE = 57,     /* The import handle supplied is invalid. */
    KR_E_SAVE_PROJECT = 58,              /* Could not save the project. */
    KR_E_CREATE_DATASET = 59,            /* Could not create the dataset. */
    KR_E_NOT_CLASS_MODEL = 61,           /* The function requires that the model is a class model. */
    KR_E_NO_CLASSES = 62,                /* No classes has been defined. */
    KR_E_NO_MORE_COMPONENTS = 63,        /* Could not calculate any more components. */
    KR_E_NOT_VALID_FOR_OPLS = 64,        /* The function is not valid for OPLS models. */
    KR_E_ONLY_VALID_FOR_OPLS = 65,       /* The function is only valid for OPLS models. */
    KR_E_NO_COMPONENTS = 66,             /* There are no components. */
    KR_E_MODEL_IS_FITTED = 67,         /* Trying to use a function on a fitted model that requires an unfitted model. */
    KR_E_MODEL_TYPE_NOT_SETTABLE = 68, /* The model type can not be set for this model. */
    KR_E_FILTER_TYPE = 69,             /* A filter with of the given type can not be created. */
    KR_E_FILTER_X_VARIABLES = 70,      /* The filter does not have enough X variables to perform the filtering. */
    KR_E_FILTER_Y_VARIABLES = 71,      /* The filter does not have enough Y variables to perform the filtering. */
    KR_E_FILTER_OBSERVATIONS = 72,     /* The filter does not have enough observations to perform the filtering. */
    KR_E_OLD_SPECTRAL_PROJECT =
        73, /* Spectral projects created in previous versions of KALTRA are not supported for prediction. */
    KR_E_NOT_BATCH_LEVEL_MODEL = 74, /* The function is only available for a Batch Level Model. */
    KR_E_ERROR_LAST = 76,
    /* Never returned: makes the type a signed 32-bit integer, as a C host
     * expects of a result code ((KR_ErrorCode)-1 is negative). */
    KR_E_SIGNED_RANGE = -2147483647 - 1
} KR_ErrorCodeEnum;

typedef KR_ErrorCodeEnum KR_ErrorCode;

/* Copies the fixed text of a code into the buffer of length bytes: at most
 * length - 1 bytes, cut at the end of a whole UTF-8 character, then zero
 * bytes to the end of the buffer; an unknown code gives "Unknown error
 * code.". A length of 0 returns 0 at once and writes nothing; a negative
 * length or a null buffer gives KR_E_INVALID_PARAMETER and writes nothing.
 * KR_GetLastError does the same. */
KR_API KR_ErrorCode KR_GetErrorDescription(int iCode, char* szBuffer, int iLength);
/* Copies the text of the last failure at the interface, on any thread, in the
 * same way; empty until the first failure. Every failing call sets it:
 * "<detail>:In <function>", where a handle error's detail names the
 * argument ("The argument hModel is null.") and a plain code carries the
 * reason of the failure behind it (what the message sink was told: "Model
 * 99 does not exist.", a formula's position and token), or else the code's
 * own text ("The model must be a PCA model."); the detail is never empty.
 * A successful call leaves it.
 *
 * <function> is the function's own name followed by "()" ("KR_GetP()"),
 * except in these families, each always in its own form:
 * - the functions that take a filter handle (KRMFilter.h, KR_SetData to
 *   KR_ReleaseFilterHandle): the bare name ("KR_SetData"); three of them
 *   name the filter member they set: KR_SetLambdaValue
 *   "KRMFEWMA_SetLambdaValue", KR_SetDerivateOrder
 *   "KRMFDER_SetDerivateOrder", KR_SetDeltaX "KRMFDER_SetDeltaX";
 * - the functions of KRMWorkset.h that take a workset handle, but
 *   KR_AddDataset, KR_AddObservations and KR_ReleaseWorkset, and
 *   KR_CreateModel and KR_UpdateModel of KRMModel.h: the bare name
 *   ("KR_CreateModel");
 * - the file-reader functions (KRFileReader.h), the import functions of
 *   KRMImport.h from KR_InitImportDataset on, KR_Encrypt and KR_Decrypt:
 *   the name without "KR_" (without "KR_FileReader_" for
 *   KR_FileReader_PredictFromFile) and "()" ("OpenFileReader()",
 *   "PredictFromFile()", "Encrypt()");
 * - KR_SetPredictClass reports as "KR_SetClass()", and the contribution
 *   functions without "Group" as their Group forms
 *   ("KR_GetContributionsDModXGroup()", KRContributions.h).
 * KR_CreateSpectralFilter, KR_CreateTimeSeriesFilter, KR_GetNewWorkset,
 * KR_InitImport and KR_InitImportNoDkp follow the general rule. */
KR_API KR_ErrorCode KR_GetLastError(char* szBuffer, int iLength);

#ifdef __cplusplus
}
#endif

#endif
