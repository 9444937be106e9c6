/* Spectral and time-series filters of an open project.
 *
 * A host creates a filter for a dataset (KR_CreateSpectralFilter: a chain
 * of spectral filters; KR_CreateTimeSeriesFilter: wavelet denoising of time
 * series), appends the chain's members in the order they apply, selects
 * the data (1-based indexes of the dataset's variables and observations),
 * adjusts the settings, starts, steps the interactive parts (OSC
 * components, wavelet detail levels) and finishes: a new dataset holding
 * the filtered data, and the fitted filter with it, are written into the
 * project. The handle is released with KR_ReleaseFilterHandle.
 *
 * Codes: a null out-pointer gives KR_E_INVALID_PARAMETER before the handle
 * is checked; a null, stale or released filter (or project, in the
 * creation functions) gives KR_E_INVALID_HANDLE; a refused request gives
 * KR_E_UNKNOWN_EXCEPTION with its reason in the last error
 * ("<reason>:In <function>"). A creation whose slot holds a live filter
 * releases it only once the new filter is made. */
#ifndef KALTRA_R_KRMFILTER_H
#define KALTRA_R_KRMFILTER_H

#include <stdint.h>

#include "KREnums.h"
#include "KRErrorCodes.h"
#include "KRTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Chain members of KR_SetChainOrder. */
typedef enum KR_FilterType
{
    KR_FilterMSC = 0,
    KR_FilterOSC = 1,
    KR_FilterSNV = 2,
    KR_FilterWCS = 3,
    KR_FilterDerivative = 4,
    KR_FilterSavitzkyGolay = 5,
    KR_FilterEWMA = 6,
    KR_FilterRowCenter = 7
} KR_FilterType;

/* Kinds of KR_CreateTimeSeriesFilter: only KR_TSFilterWDTS can be made
 * (KR_TSFilterWDS gives KR_E_FILTER_TYPE). */
typedef enum KR_TSFilterType
{
    KR_TSFilterWDS = 0,
    KR_TSFilterWDTS = 1
} KR_TSFilterType;

typedef enum KR_FilterScalingTypeEnum
{
    KR_FilterScaleNone = 1,
    KR_FilterScaleCenter = 2,
    KR_FilterScalePareto = 3,
    KR_FilterScaleUnitVariance = 4
} KR_FilterScalingTypeEnum,
    KR_FilterScalingType;

typedef enum KR_FilterDetrendModeEnum
{
    KR_FilterDetrendNone = 0,
    KR_FilterDetrendMean = 1,
    KR_FilterDetrendLinear = 2
} KR_FilterDetrendModeEnum;

typedef enum KR_FilterCompressionMethodEnum
{
    KR_FilterCompressionVariance = 0,
    KR_FilterCompressionBestBasis = 1
} KR_FilterCompressionMethodEnum;

typedef enum KR_FilterDerivateOrderEnum
{
    KR_FilterDerivateFirst = 1,
    KR_FilterDerivateSecond = 2,
    KR_FilterDerivateThird = 3
} KR_FilterDerivateOrderEnum;

typedef enum KR_FilterPolynomialOrderEnum
{
    KR_FilterPolynomialQuadratic = 2,
    KR_FilterPolynomialCubic = 3
} KR_FilterPolynomialOrderEnum;

typedef enum KR_FilterWaveletFunctionEnum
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
    KR_WaveletBiorthogonal6 = 9
} KR_FilterWaveletFunctionEnum;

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

KR_API KR_ErrorCode KR_CreateSpectralFilter(KR_Project hProject, int iDataset, KR_Filter* pFilter);
KR_API KR_ErrorCode KR_CreateTimeSeriesFilter(KR_Project hProject, KR_TSFilterType eType, int iDataset,
                                              KR_Filter* pFilter);
/* Each pointer may be null (no list) or point to a list handle. */
KR_API KR_ErrorCode KR_SetData(KR_Filter hFilter, KR_IntVector* pXVariables, KR_IntVector* pYVariables,
                               KR_IntVector* pObservations);
KR_API KR_ErrorCode KR_SetTransformation(KR_Filter hFilter, KR_IntVector hVariables, int iCount,
                                         KR_WSTransformInfo transform);
KR_API KR_ErrorCode KR_SetScale(KR_Filter hFilter, KR_IntVector hVariables, int iCount,
                                KR_FilterScalingTypeEnum eScaling);
KR_API KR_ErrorCode KR_SetLambdaValue(KR_Filter hFilter, float fLambda);
KR_API KR_ErrorCode KR_SetEWMAType(KR_Filter hFilter, KR_EWMAType eType);
/* iTarget 1: the derivative's setting; any other value Savitzky-Golay's. */
KR_API KR_ErrorCode KR_SetPolynomialOrder(KR_Filter hFilter, KR_FilterPolynomialOrderEnum eOrder, int iTarget);
KR_API KR_ErrorCode KR_SetDerivateOrder(KR_Filter hFilter, KR_FilterDerivateOrderEnum eOrder);
KR_API KR_ErrorCode KR_SetSubModelPoints(KR_Filter hFilter, int iPoints, int iTarget);
KR_API KR_ErrorCode KR_SetDeltaX(KR_Filter hFilter, float fDistance);
KR_API KR_ErrorCode KR_GetAngle(KR_Filter hFilter, float* pfAngle);
KR_API KR_ErrorCode KR_GetRemainingSS(KR_Filter hFilter, float* pfRemaining);
KR_API KR_ErrorCode KR_GetEigenvalue(KR_Filter hFilter, float* pfEigenvalue);
KR_API KR_ErrorCode KR_NextFilterComponent(KR_Filter hFilter);
KR_API KR_ErrorCode KR_RemoveFilterComponent(KR_Filter hFilter);
KR_API KR_ErrorCode KR_SetDetrendMode(KR_Filter hFilter, KR_FilterDetrendModeEnum eMode);
KR_API KR_ErrorCode KR_SetWaveletFunction(KR_Filter hFilter, KR_FilterWaveletFunctionEnum eFunction, int iOrder);
KR_API KR_ErrorCode KR_SetEnergyRetainedByVariance(KR_Filter hFilter, KR_FilterCompressionMethodEnum eMethod);
KR_API KR_ErrorCode KR_SetVarianceUsePadding(KR_Filter hFilter, int iPadding);
KR_API KR_ErrorCode KR_SetEnergyRetainedByDetailLevel(KR_Filter hFilter);
KR_API KR_ErrorCode KR_GetDetailLevelNumOfIndexes(KR_Filter hFilter, int* piCount);
KR_API KR_ErrorCode KR_SetDetailLevelIndexes(KR_Filter hFilter, KR_IntVector hLevels);
KR_API KR_ErrorCode KR_GetDetailLevelData(KR_Filter hFilter, int iLevel, int* piCoefficients, float* pfPercent);
KR_API KR_ErrorCode KR_GetDetailLevelTotalRetained(KR_Filter hFilter, float* pfRetained);
KR_API KR_ErrorCode KR_SetDetailLevelDecimation(KR_Filter hFilter, int iDecimation);
KR_API KR_ErrorCode KR_SetTargetVariable(KR_Filter hFilter, int iVariable);
KR_API KR_ErrorCode KR_SetVarianceCoeffs(KR_Filter hFilter, int iCoefficients, float* pfRetained);

KR_API KR_ErrorCode KR_SetDataset(KR_Filter hFilter, int iDataset);
KR_API KR_ErrorCode KR_SetChainOrder(KR_Filter hFilter, KR_FilterType eType);
/* Plug-in names match without regard to case; an unknown name gives
 * KR_E_UNKNOWN_EXCEPTION and leaves the last error as it was. */
KR_API KR_ErrorCode KR_SetChainOrderPlugin(KR_Filter hFilter, const char* szPluginName);
/* A new list for the caller (KR_ClearStringVector), or null when no
 * plug-in filter is registered. */
KR_API KR_ErrorCode KR_GetPluginFilterNames(KR_StringVector* pNames);
/* Writes at most iSize - 1 bytes of the settings text and a zero. */
KR_API KR_ErrorCode KR_GetPluginFilterOptions(void* pUnused, const char* szPluginName, char* szOptions, int iSize);
KR_API KR_ErrorCode KR_SetPluginFilterOptions(void* pUnused, const char* szPluginName, const char* szSettings);
KR_API KR_ErrorCode KR_SetDatasetName(KR_Filter hFilter, const char* szName);
KR_API KR_ErrorCode KR_StartFiltering(KR_Filter hFilter);
KR_API KR_ErrorCode KR_FinishFiltering(KR_Filter hFilter);
KR_API KR_ErrorCode KR_ReleaseFilterHandle(KR_Filter hFilter);

#ifdef __cplusplus
}
#endif

#endif
