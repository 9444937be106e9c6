/* Enumerations that the interface's functions take as arguments. */
#ifndef KALTRA_R_KRENUMS_H
#define KALTRA_R_KRENUMS_H

#ifdef __cplusplus
extern "C" {
#endif

/* Model types: the kind of model and the type of workset it is fitted on. */
typedef enum KR_ModelTypeEnum
{
    KR_ModelType_None = 0,
    KR_PCA_X = 1,
    KR_PCA_Y = 2,
    KR_PCA_XY = 3,
    KR_PCA_Class = 4,
    KR_PLS_Class = 5,
    KR_PLS = 6,
    KR_PLS_DA = 7,
    KR_OPLS = 8,
    KR_OPLS_DA = 9,
    KR_OPLS_Class = 10,
    KR_O2PLS = 11,
    KR_O2PLS_DA = 12,
    KR_O2PLS_Class = 13,
    KR_MOCA = 14
} KR_ModelTypeEnum;
typedef KR_ModelTypeEnum KR_ModelType;

/* Yes/no/default switches of the result getters: 0 no, 1 yes, any other
 * value the model's or the project's default. */
typedef enum KR_TriStateReconstructState
{
    KR_Reconstruct_No = 0,
    KR_Reconstruct_Yes = 1,
    KR_Reconstruct_Default = 2
} KR_TriStateReconstructState;
typedef enum KR_TriStateBacktransformedState
{
    KR_Backtransformed_No = 0,
    KR_Backtransformed_Yes = 1,
    KR_Backtransformed_Default = 2
} KR_TriStateBacktransformedState;
typedef enum KR_TriStateUnscaledState
{
    KR_Unscaled_No = 0,
    KR_Unscaled_Yes = 1,
    KR_Unscaled_Default = 2
} KR_TriStateUnscaledState;
typedef enum KR_TriStateStandardizedState
{
    KR_Standardized_No = 0,
    KR_Standardized_Yes = 1,
    KR_Standardized_Default = 2
} KR_TriStateStandardizedState;
typedef enum KR_TriStateResolveHierachicalState
{
    KR_ResolveHierachical_No = 0,
    KR_ResolveHierachical_Yes = 1,
    KR_ResolveHierachical_Default = 2
} KR_TriStateResolveHierachicalState;
typedef enum KR_TriStateNormalizedState
{
    KR_Normalized_No = 0,
    KR_Normalized_Yes = 1,
    KR_Normalized_Default = 2
} KR_TriStateNormalizedState;
typedef enum KR_TriStateModelingPowerWeightedState
{
    KR_ModelingPowerWeighted_No = 0,
    KR_ModelingPowerWeighted_Yes = 1,
    KR_ModelingPowerWeighted_Default = 2
} KR_TriStateModelingPowerWeightedState;

/* Scaling of the project options. */
typedef enum KR_POScaleTypesEnum
{
    KR_POScale_None = 0,
    KR_POScale_UV = 1,
    KR_POScale_UVN = 2,
    KR_POScale_Par = 3,
    KR_POScale_ParN = 4,
    KR_POScale_Ctr = 5
} KR_POScaleTypesEnum;
typedef KR_POScaleTypesEnum KR_POScaleTypes;

/* The EWMA chart's recursion: the filter kind smooths each subgroup mean
 * into its own point, the predictive kind forecasts each mean from the ones
 * before it. */
typedef enum KR_EWMATypeEnum
{
    KR_EWMA_Filter = 0,
    KR_EWMA_Predictive = 1,
    /* Not a kind: keeps every int value a caller may pass representable. */
    KR_EWMA_IntRange = -2147483647 - 1
} KR_EWMATypeEnum;
typedef KR_EWMATypeEnum KR_EWMAType;

#ifdef __cplusplus
}
#endif

#endif
