/* Worksets: the data a model is fitted on, edited through a workset handle
 * before KR_CreateModel (KRMModel.h) stores it as a model.
 *
 * 1. A workset handle is the caller's from the call that stores it in the
 *    caller's slot until KR_ReleaseWorkset; a live workset found in the slot
 *    is released once the new one exists (by KR_GetWorksetCopy before the
 *    copy is made), a live handle of another kind is refused with
 *    KR_E_INVALID_HANDLE. A failed call leaves the slot as it was, except
 *    that a KR_GetWorksetCopy that fails after the model check leaves it
 *    null.
 * 2. A workset keeps its project's data alive but not the project handle:
 *    release every workset before closing its project.
 * 3. Terms are addressed by a block and an index; the workset index numbers
 *    the X terms first, then the Y terms. Each function states its mapping.
 * 4. Null out-pointers, null buffers and lengths below 1 give
 *    KR_E_INVALID_PARAMETER; a handle that is not a live workset gives
 *    KR_E_INVALID_HANDLE. An index outside the terms or the observations
 *    gives KR_E_INVALID_INDEX, any other argument out of its range (a type,
 *    a class number, a term's shape) KR_E_INVALID_PARAMETER. */
#ifndef KALTRA_R_KRMWORKSET_H
#define KALTRA_R_KRMWORKSET_H

#include "KRErrorCodes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A new, empty workset over the listed datasets in their order; numbers the
 * project has no dataset of are left out. It holds no observation until
 * KR_AddObservations or KR_CreateDefaultWorkset gives it some. */
KR_API KR_ErrorCode KR_GetNewWorkset(KR_Project hProject, KR_IntVector hDatasets, KR_Workset* pWorkset);
/* A copy of the model's workset without its model-specific datasets, with an
 * empty description. A live workset in the slot is released first and the
 * slot set to null, so that a copy that fails (1, the model's workset cannot
 * be read, say) leaves it null; 9 for a bad model handle leaves it alone. */
KR_API KR_ErrorCode KR_GetWorksetCopy(KR_Model hModel, KR_Workset* pWorkset);
/* Every observation of the workset's data, every variable a term, Y as the
 * data mark it, default scaling; data, options and model number stay. */
KR_API KR_ErrorCode KR_CreateDefaultWorkset(KR_Workset hWorkset);
/* Adds a dataset of the project to the workset's data without adding terms.
 * KR_E_INVALID_INDEX when the workset has it already or the project lacks it. */
KR_API KR_ErrorCode KR_AddDataset(KR_Workset hWorkset, int iDataset);
KR_API KR_ErrorCode KR_SetWorksetDescription(KR_Workset hWorkset, const char* szText);
KR_API KR_ErrorCode KR_GetWorksetDescription(KR_Workset hWorkset, char* szBuffer, int iLength);
/* KR_E_INVALID_HANDLE for a null or already released workset. */
KR_API KR_ErrorCode KR_ReleaseWorkset(KR_Workset hWorkset);

/* Terms. A term is described by a dataset of the workset, one to three
 * 1-based variable indexes of that dataset (two or three make a product
 * term), and optionally one lag per variable and, for dynamic lags, the
 * indexes of a time-distance and a speed variable per variable (below 1:
 * none). A null pointer, a null handle or an empty vector leaves the part
 * out; lags that are all 0 make a term without lags.
 *
 * Block 0 is X, any other value Y. *piIndex receives the workset index of
 * an X term, the Y position of a Y term; a value below 1 means the workset
 * refused the term (the reason goes to the message sink). Code 1, with the
 * reason in the last error, for a term of no or more than three variables,
 * lag lists of another length, and a variable or lag-variable index
 * outside the dataset.
 *
 * Scaling of an added term: the project's default scaling (unit variance
 * unless the project options say otherwise) reaches only the terms that
 * KR_CreateDefaultWorkset makes. A new plain term added here is neither
 * centred nor scaled (KR_Scaling_None, KR_Centering_None); a new lagged
 * term takes the lagged scaling (KR_Scaling_Lagged, centred), and a
 * product term none of its own (it reads as KR_Scaling_Expanded); a term
 * equal to one the workset holds replaces it and keeps that term's scaling
 * and transform. Give a new term the scaling the model needs with
 * KR_GetScaling and KR_SetScaling (for unit variance:
 * KR_Scaling_UnitVariance with KR_Centering_Auto) before KR_CreateModel. */
KR_API KR_ErrorCode KR_AddVariable(KR_Workset hWorkset, int iDataset, KR_IntVector hVariables, KR_FloatVector* pLags,
                                   KR_IntVector* pTimeDistanceVariables, KR_IntVector* pSpeedVariables, int iBlock,
                                   int* piIndex);
/* The workset index of the equal term (negative when absent); block 1
 * answers its Y position, -1 for a term absent or in X. */
KR_API KR_ErrorCode KR_GetVariableWorksetIndex(KR_Workset hWorkset, int iDataset, KR_IntVector hVariables,
                                               KR_FloatVector* pLags, KR_IntVector* pTimeDistanceVariables,
                                               KR_IntVector* pSpeedVariables, int iBlock, int* piIndex);
/* The term in the same form: block 0 takes a workset index 1..SizeX, block 1
 * a Y position 1..SizeY, other blocks a Y position without upper check. The
 * dataset is the smallest that holds every variable of the term. */
KR_API KR_ErrorCode KR_GetVariable(KR_Workset hWorkset, int iBlock, int iIndex, int* piDataset,
                                   KR_IntVector* pVariables, KR_FloatVector* pLags,
                                   KR_IntVector* pTimeDistanceVariables, KR_IntVector* pSpeedVariables);
/* The term's name in the identifier series iAlias; block 1 takes a Y
 * position, other blocks a workset index. */
KR_API KR_ErrorCode KR_GetVariableWorksetName(KR_Workset hWorkset, int iBlock, int iIndex, int iAlias, char* szBuffer,
                                              int iLength);
KR_API KR_ErrorCode KR_GetVariableSize(KR_Workset hWorkset, int iBlock, int* piSize);
/* Block 1 removes the Y term at a Y position, other blocks the term at a
 * workset index; -1 removes every term of the block. An index that names no
 * term removes nothing. */
KR_API KR_ErrorCode KR_RemoveVariable(KR_Workset hWorkset, int iBlock, int iIndex);

/* Scaling of a workset term. Block 1 takes a Y position, any other block a
 * workset index (X terms first, so an index beyond X reaches into Y). */
typedef enum KR_ScalingTypeEnum KR_ENUM_INT
{
    KR_Scaling_None = 0,
    KR_Scaling_UnitVariance = 1,
    KR_Scaling_Pareto = 2,
    KR_Scaling_Frozen = 3,          /* weight and centre frozen (given or current) */
    KR_Scaling_Lagged = 4,          /* scaled as its lagged mother term */
    KR_Scaling_Expanded = 5,        /* read for product terms; set: no scaling, no centring */
    KR_Scaling_PercentOfCenter = 6, /* weight from a percentage of the centre */
    KR_Scaling_InvStdDev = 7,       /* set only: fWeight is the weight */
    KR_Scaling_StdDev = 8           /* set only: the weight is 1/fWeight */
} KR_ScalingTypeEnum;

typedef enum KR_CenteringTypeEnum KR_ENUM_INT
{
    KR_Centering_None = 0,
    KR_Centering_Auto = 1,  /* on the mean */
    KR_Centering_Fixed = 2, /* at fCenter */
    KR_Centering_Frozen = 3 /* frozen at fCenter */
} KR_CenteringTypeEnum;

typedef enum KR_BlockScalingTypeEnum KR_ENUM_INT
{
    KR_BlockScaling_None = 0,
    KR_BlockScaling_SquareRoot = 1,
    KR_BlockScaling_FourthRoot = 2
} KR_BlockScalingTypeEnum;

/* Seven 4-byte fields. A NaN in a float field read back means that the field
 * does not apply; for a frozen setting (type 3) any NaN in fWeight or
 * fCenter means "not given": the term's current value is frozen. */
typedef struct KR_Scaling
{
    KR_ScalingTypeEnum eScalingType;
    float fWeight;
    KR_CenteringTypeEnum eCenteringType;
    float fCenter;
    float fPercentOfCenter; /* type 6: the percentage; types 0-2, 4, 5: the modifier (1 none) */
    KR_BlockScalingTypeEnum eBlockScalingType;
    int iScalingBlock; /* 0 without block scaling */
} KR_Scaling;

/* The scaling of a term. Code 15 for a bad workset handle, 8 for a null
 * struct (both leave the struct as it was), 1 for an index outside the
 * terms (the last error says which; the struct is then all zero). */
KR_API KR_ErrorCode KR_GetScaling(KR_Workset hWorkset, int iBlock, int iIndex, KR_Scaling* pScaling);
/* Sets the scaling of a term; every check runs before anything changes.
 * Code 8 for a null struct; 1, with the reason in the last error, for an
 * index outside the terms, a type, centring or block scaling outside its
 * enumeration, types 6 to 8 on product and lagged terms (they apply to
 * plain variable terms only), a type 6 with a zero or NaN centre or a
 * percentage not above 0, and a setting the workset refuses. */
KR_API KR_ErrorCode KR_SetScaling(KR_Workset hWorkset, int iBlock, int iIndex, const KR_Scaling* pScaling);
/* A readable description and a short name of a setting (no handle needed);
 * copied as the other texts, code 8 for a null struct or buffer or a length
 * below 1, 1 for a type, centring or block scaling outside its enumeration. */
KR_API KR_ErrorCode KR_GetLongScalingName(const KR_Scaling* pScaling, char* szBuffer, int iLength);
KR_API KR_ErrorCode KR_GetShortScalingName(const KR_Scaling* pScaling, char* szBuffer, int iLength);

/* Observations. The workset index is the 1-based position in the workset's
 * observation list (ascending data-container indexes); the data-container
 * index the 1-based position among the observations of the workset's data.
 * Out-pointers, buffers and lengths below 1 give code 8. */
KR_API KR_ErrorCode KR_GetWorksetObservationSize(KR_Workset hWorkset, int* piSize);
/* The identifier of series iAlias (empty for a series the observation lacks);
 * code 29 for a workset index outside the list. */
KR_API KR_ErrorCode KR_GetWorksetObservationName(KR_Workset hWorkset, int iIndex, int iAlias, char* szBuffer,
                                                 int iLength);
/* Removes the observation at a workset index, or every one for -1 (their
 * classes become 0); code 29 for another index outside the list. */
KR_API KR_ErrorCode KR_RemoveObservation(KR_Workset hWorkset, int iIndex);
/* The workset index of a data-container observation; 0 when the workset
 * lacks it. */
KR_API KR_ErrorCode KR_GetObservationWorksetIndex(KR_Workset hWorkset, int iDatasetIndex, int* piIndex);
/* The data-container index at a workset index; 0 outside the list. */
KR_API KR_ErrorCode KR_GetObservationDatasetIndex(KR_Workset hWorkset, int iIndex, int* piDatasetIndex);

/* Missing-value tolerances (fractions of missing values an observation or a
 * term may have in a block), stored as given; and whether terms of low
 * variance stay in the workset (on for exactly 1). */
KR_API KR_ErrorCode KR_GetMissingValueToleranceObs(KR_Workset hWorkset, float* pfTolerance);
KR_API KR_ErrorCode KR_GetMissingValueToleranceVar(KR_Workset hWorkset, float* pfTolerance);
KR_API KR_ErrorCode KR_SetMissingValueToleranceObs(KR_Workset hWorkset, float fTolerance);
KR_API KR_ErrorCode KR_SetMissingValueToleranceVar(KR_Workset hWorkset, float fTolerance);
KR_API KR_ErrorCode KR_SetKeepLowVarianceVariables(KR_Workset hWorkset, int iKeep);

/* Classes. An observation's class is 0 without a class; observation
 * functions take a workset index, KR_SetObservationClasses one value per
 * observation of the workset's data. KR_SetObservationClass refuses a class
 * number below 0 (1); KR_SetObservationClasses stores its values as given,
 * negative ones included, and refuses only a list whose length is not that
 * of the data (1); code 29 for a workset index outside the list. */
KR_API KR_ErrorCode KR_GetObservationClass(KR_Workset hWorkset, int iIndex, int* piClass);
KR_API KR_ErrorCode KR_SetObservationClass(KR_Workset hWorkset, int iIndex, int iClass);
/* Null (or a null handle) removes every class; code 15 for a handle that is
 * not a live integer vector. */
KR_API KR_ErrorCode KR_SetObservationClasses(KR_Workset hWorkset, KR_IntVector* pClasses);
/* The distinct classes other than 0 (negative ones included), ascending, in
 * a new vector. */
KR_API KR_ErrorCode KR_GetWorksetClasses(KR_Workset hWorkset, KR_IntVector* pClasses);
/* Class names: class 1 up to the number of stored names; setting a name
 * beyond the list fills the gap with the classes' numbers. 1 for a class
 * outside those. */
KR_API KR_ErrorCode KR_GetWorksetClassName(KR_Workset hWorkset, int iClass, char* szBuffer, int iLength);
KR_API KR_ErrorCode KR_SetWorksetClassName(KR_Workset hWorkset, int iClass, const char* szName);
/* Classes and class names from a qualitative variable term: the class of an
 * observation is the setting number of its value; observations without a
 * value leave the workset. Code 1 for an index outside the terms, a product
 * term and a term that is not a qualitative variable. */
KR_API KR_ErrorCode KR_AutogenerateClasses(KR_Workset hWorkset, int iBlock, int iIndex);
/* The classes a term belongs to (empty: every class); block 1 takes a Y
 * position, other blocks a workset index. Class 0 makes the term belong to
 * every class, another class joins the term's classes. Code 29 for an index
 * outside the terms. */
KR_API KR_ErrorCode KR_GetVariableClass(KR_Workset hWorkset, int iBlock, int iIndex, KR_IntVector* pClasses);
KR_API KR_ErrorCode KR_SetVariableClass(KR_Workset hWorkset, int iBlock, int iIndex, int iClass);

/* Transforms of a term, applied before scaling. */
typedef enum KR_TransformTypeEnum KR_ENUM_INT
{
    KR_Transform_None = 0,
    KR_Transform_Linear = 1,      /* c1*X + c2 */
    KR_Transform_Log = 2,         /* log10(c1*X + c2) */
    KR_Transform_NegLog = 3,      /* -log10(c1*X + c2) */
    KR_Transform_Logit = 4,       /* log10((X - c1) / (c2 - X)) */
    KR_Transform_Exponential = 5, /* e^(c1*X + c2) */
    KR_Transform_Power = 6        /* (c1*X + c2)^p */
} KR_TransformTypeEnum;

/* Four 4-byte fields. The power exponent by iExponentIndex 0..7:
 * -2, -1, -0.5, -0.25, 0.25, 0.5, 1, 2 (6 for every other type). */
typedef struct KR_Transform
{
    KR_TransformTypeEnum eTransformType;
    float fConstant1;
    float fConstant2;
    int iExponentIndex;
} KR_Transform;

/* The transform of a term (block 1 takes a Y position, other blocks a
 * workset index); a term without one, or no term, reads as type 0 with
 * constants 0. Code 8 for a null struct. */
KR_API KR_ErrorCode KR_GetTransform(KR_Workset hWorkset, int iBlock, int iIndex, KR_Transform* pTransform);
/* Sets the transform of a term and of its lagged terms (type 0 removes it);
 * code 29 for an index outside the terms, 1 for an unknown type or
 * exponent and for a transform of a product or lagged term. */
KR_API KR_ErrorCode KR_SetTransform(KR_Workset hWorkset, int iBlock, int iIndex, const KR_Transform* pTransform);
/* Lets the workset log-transform its skewed simple terms now; with 1, a
 * block with one such term has its other simple terms log-transformed too. */
KR_API KR_ErrorCode KR_SetAutoTransformAll(KR_Workset hWorkset, int iAllTerms);
/* The formula and the short name of a setting ("Unknown" for an unknown
 * type); code 8 for a null struct or buffer or a length below 1. */
KR_API KR_ErrorCode KR_GetLongTransformName(const KR_Transform* pTransform, char* szBuffer, int iLength);
KR_API KR_ErrorCode KR_GetShortTransformName(const KR_Transform* pTransform, char* szBuffer, int iLength);

/* Adds observations of a dataset of the project (1-based positions in the
 * dataset, any order) to the workset, first widening the workset's data
 * when the dataset is new to it. The answer, a new vector in the slot,
 * holds each observation's workset index at the time it was found or
 * inserted (a vector the slot held is released). Code 29, with nothing
 * changed, for a dataset the project does not have; a position outside the
 * dataset (or not found in the widened data) gives code 29 when its turn
 * comes: the workset keeps its widened data and its observations, and the
 * slot holds the new vector with the answers for the positions before. */
KR_API KR_ErrorCode KR_AddObservations(KR_Workset hWorkset, int iDataset, KR_IntVector hObservations,
                                       KR_IntVector* pIndexes);

#ifdef __cplusplus
}
#endif

#endif
