/* Variables: the lists handed out by the dataset and prediction functions,
 * and what a single variable tells: identifiers, identifier series,
 * qualitative settings, lags, role flags and origin.
 *
 * Lists and their variables belong to the object that handed them out; the
 * caller never frees them. Int and string vectors handed out are the
 * caller's. Flags are written as 1 or 0. Null out-pointers, null buffers and
 * lengths below 1 give KR_E_INVALID_PARAMETER. */
#ifndef KALTRA_R_KRVARIABLE_H
#define KALTRA_R_KRVARIABLE_H

#include "KRErrorCodes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The public variable types. */
typedef enum KR_VariableTypeEnum KR_ENUM_INT
{
    KR_VariableType_Regular = 0,
    KR_VariableType_BatchCondition = 1,
    KR_VariableType_BatchDuration = 2,
    KR_VariableType_BatchEndPoint = 3,
    KR_VariableType_ObservationLevelScore = 4,
    KR_VariableType_ObservationLevelRawData = 5,
    KR_VariableType_SummaryMin = 6,
    KR_VariableType_SummaryMax = 7,
    KR_VariableType_SummaryAverage = 8,
    KR_VariableType_SummaryMedian = 9,
    KR_VariableType_SummaryStdDev = 10,
    KR_VariableType_SummaryRSD = 11,
    KR_VariableType_SummaryIQR = 12,
    KR_VariableType_SummarySlope = 13,
    KR_VariableType_PhaseCondition = 14,
    KR_VariableType_PhaseIterationCondition = 15
} KR_VariableTypeEnum;

/* Where a variable comes from. PhaseName and PhaseNameLength are the
 * caller's buffer; the buffer is written only when the variable has a
 * phase name. */
typedef struct KR_VariableOrigin
{
    int VariableType; /* a KR_VariableTypeEnum value */
    int Context;      /* the score component, the base-model result, or -1 */
    char* PhaseName;
    int PhaseNameLength;
    float TimeMaturity; /* -99 when the variable has none */
} KR_VariableOrigin;

KR_API KR_ErrorCode KR_GetNumVariablesInVector(KR_VariableVector pVariables, int* piCount);
/* Position 1..n, else 8. */
KR_API KR_ErrorCode KR_GetVariableFromVector(KR_VariableVector pVariables, int iPosition, KR_Variable* pVariable);
/* The variable's identifier in series iSeries (1 = primary); the empty text
 * for a series it has no identifier in. */
KR_API KR_ErrorCode KR_GetVariableName(KR_Variable hVariable, int iSeries, char* szBuffer, int iLength);
/* The identifier series of the list the variable came from. */
KR_API KR_ErrorCode KR_GetVariableIDs(KR_Variable hVariable, KR_IntVector* pSeries);
KR_API KR_ErrorCode KR_IsQualitative(KR_Variable hVariable, int* piQualitative);
/* The setting names of a qualitative variable; a quantitative one hands out
 * nothing and leaves the slot as it was. An imported variable's settings
 * are its distinct texts in a natural order without regard to case ("b",
 * "B2", "b10", "NA"; texts equal but for case one setting): "NA" is a
 * setting unless the import made it the missing text. */
KR_API KR_ErrorCode KR_GetQualitativeSettings(KR_Variable hVariable, KR_StringVector* pSettings);
KR_API KR_ErrorCode KR_IsLagged(KR_Variable hVariable, int* piLagged);
KR_API KR_ErrorCode KR_HasDynamicLags(KR_Variable hVariable, int* piDynamic);
KR_API KR_ErrorCode KR_IsXVariable(KR_Variable hVariable, int* piX);
KR_API KR_ErrorCode KR_IsPhaseIterationVariable(KR_Variable hVariable, int* piPhaseIteration);
/* The lag steps, ascending (empty for a variable without lags). */
KR_API KR_ErrorCode KR_GetLagSteps(KR_Variable hVariable, KR_IntVector* pLags);
KR_API KR_ErrorCode KR_GetVariableOrigin(KR_Variable hVariable, KR_VariableOrigin* pOrigin);

#ifdef __cplusplus
}
#endif

#endif
