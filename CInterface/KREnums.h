/* Enumerations that the interface's functions take as arguments. */
#ifndef KALTRA_R_KRENUMS_H
#define KALTRA_R_KRENUMS_H

/* Any int a C caller passes as an enumeration is a value of its type (C
 * reads enumerations as integers); a C++ compiler is told the same through
 * an underlying type of int, so that the library reads such a value as it
 * is and refuses it by name. */
#ifndef KR_ENUM_INT
#ifdef __cplusplus
#define KR_ENUM_INT : int
#else
#define KR_ENUM_INT
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Model types: the kind of model and the type of workset it is fitted on. */
typedef enum KR_ModelTypeEnum KR_ENUM_INT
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
typedef enum KR_TriStateReconstructState KR_ENUM_INT
{
    KR_Reconstruct_No = 0,
    KR_Reconstruct_Yes = 1,
    KR_Reconstruct_Default = 2
} KR_TriStateReconstructState;
typedef enum KR_TriStateBacktransformedState KR_ENUM_INT
{
    KR_Backtransformed_No = 0,
    KR_Backtransformed_Yes = 1,
    KR_Backtransformed_Default = 2
} KR_TriStateBacktransformedState;
typedef enum KR_TriStateUnscaledState KR_ENUM_INT
{
    KR_Unscaled_No = 0,
    KR_Unscaled_Yes = 1,
    KR_Unscaled_Default = 2
} KR_TriStateUnscaledState;
typedef enum KR_TriStateStandardizedState KR_ENUM_INT
{
    KR_Standardized_No = 0,
    KR_Standardized_Yes = 1,
    KR_Standardized_Default = 2
} KR_TriStateStandardizedState;
typedef enum KR_TriStateResolveHierachicalState KR_ENUM_INT
{
    KR_ResolveHierachical_No = 0,
    KR_ResolveHierachical_Yes = 1,
    KR_ResolveHierachical_Default = 2
} KR_TriStateResolveHierachicalState;
typedef enum KR_TriStateNormalizedState KR_ENUM_INT
{
    KR_Normalized_No = 0,
    KR_Normalized_Yes = 1,
    KR_Normalized_Default = 2
} KR_TriStateNormalizedState;
typedef enum KR_TriStateModelingPowerWeightedState KR_ENUM_INT
{
    KR_ModelingPowerWeighted_No = 0,
    KR_ModelingPowerWeighted_Yes = 1,
    KR_ModelingPowerWeighted_Default = 2
} KR_TriStateModelingPowerWeightedState;

/* Scaling of the project options. */
typedef enum KR_POScaleTypesEnum KR_ENUM_INT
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
typedef enum KR_EWMATypeEnum KR_ENUM_INT
{
    KR_EWMA_Filter = 0,
    KR_EWMA_Predictive = 1,
    /* Not a kind: keeps every int value a caller may pass representable. */
    KR_EWMA_IntRange = -2147483647 - 1
} KR_EWMATypeEnum;
typedef KR_EWMATypeEnum KR_EWMAType;

/* Chain members of KR_SetChainOrder. */
typedef enum KR_FilterType KR_ENUM_INT
{
    KR_FilterMSC = 0,
    KR_FilterOSC = 1,
    KR_FilterSNV = 2,
    KR_FilterWCS = 3,
    KR_FilterDerivative = 4,
    KR_FilterSavitzkyGolay = 5,
    KR_FilterEWMA = 6,
    KR_FilterRowCenter = 7,
    /* Not a kind: keeps every int value a caller may pass representable. */
    KR_Filter_IntRange = -2147483647 - 1
} KR_FilterType;

/* Kinds of KR_CreateTimeSeriesFilter: only KR_TSFilterWDTS can be made
 * (KR_TSFilterWDS gives KR_E_FILTER_TYPE). */
typedef enum KR_TSFilterType KR_ENUM_INT
{
    KR_TSFilterWDS = 0,
    KR_TSFilterWDTS = 1,
    /* Not a kind: keeps every int value a caller may pass representable. */
    KR_TSFilter_IntRange = -2147483647 - 1
} KR_TSFilterType;

typedef enum KR_FilterScalingTypeEnum KR_ENUM_INT
{
    KR_FilterScaleNone = 1,
    KR_FilterScaleCenter = 2,
    KR_FilterScalePareto = 3,
    KR_FilterScaleUnitVariance = 4,
    /* Not a kind: keeps every int value a caller may pass representable. */
    KR_FilterScale_IntRange = -2147483647 - 1
} KR_FilterScalingTypeEnum,
    KR_FilterScalingType;

typedef enum KR_FilterDetrendModeEnum KR_ENUM_INT
{
    KR_FilterDetrendNone = 0,
    KR_FilterDetrendMean = 1,
    KR_FilterDetrendLinear = 2,
    /* Not a kind: keeps every int value a caller may pass representable. */
    KR_FilterDetrend_IntRange = -2147483647 - 1
} KR_FilterDetrendModeEnum;

typedef enum KR_FilterCompressionMethodEnum KR_ENUM_INT
{
    KR_FilterCompressionVariance = 0,
    KR_FilterCompressionBestBasis = 1,
    /* Not a kind: keeps every int value a caller may pass representable. */
    KR_FilterCompression_IntRange = -2147483647 - 1
} KR_FilterCompressionMethodEnum;

typedef enum KR_FilterDerivateOrderEnum KR_ENUM_INT
{
    KR_FilterDerivateFirst = 1,
    KR_FilterDerivateSecond = 2,
    KR_FilterDerivateThird = 3,
    /* Not a kind: keeps every int value a caller may pass representable. */
    KR_FilterDerivate_IntRange = -2147483647 - 1
} KR_FilterDerivateOrderEnum;

typedef enum KR_FilterPolynomialOrderEnum KR_ENUM_INT
{
    KR_FilterPolynomialQuadratic = 2,
    KR_FilterPolynomialCubic = 3,
    /* Not a kind: keeps every int value a caller may pass representable. */
    KR_FilterPolynomial_IntRange = -2147483647 - 1
} KR_FilterPolynomialOrderEnum;

typedef enum KR_FilterWaveletFunctionEnum KR_ENUM_INT
{
    KR_WaveletBeylkin = 0,
    KR_WaveletCoiflet = 1,
    KR_WaveletDaubechies = 2,
    KR_WaveletSymmlet = 3,
    KR_WaveletBiorthogonal1 = 4,
    KR_WaveletBiorthogonal2 = 5,
    KR_WaveletBiorthogonal3 = 6,
    KR_WaveletBiorthogonal4 = 7,
    KR_WaveletBiorthogonal5 = 8,
    KR_WaveletBiorthogonal6 = 9,
    /* Not a kind: keeps every int value a caller may pass representable. */
    KR_Wavelet_IntRange = -2147483647 - 1
} KR_FilterWaveletFunctionEnum;

/* The contribution weights: RX is RXCum, RY RYCum; 9 and 10 are w* and p
 * again (in the multi-weight functions: for every remaining component). */
typedef enum KR_WeightTypeEnum KR_ENUM_INT
{
    KR_Weight_Normalized = 0,
    KR_Weight_Raw = 1,
    KR_Weight_P = 2,
    KR_Weight_WStar = 3,
    KR_Weight_RX = 4,
    KR_Weight_RY = 5,
    KR_Weight_CoeffCS = 6,
    KR_Weight_CoeffCSRaw = 7,
    KR_Weight_VIP = 8,
    KR_Weight_WStarAll = 9,
    KR_Weight_PAll = 10,
    KR_Weight_Po = 11,
    /* Not a weight: keeps every int value a caller may pass representable. */
    KR_Weight_IntRange = -2147483647 - 1
} KR_WeightTypeEnum;

#ifdef __cplusplus
}
#endif

#endif
