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
 * Data. A filter takes any dataset of the project by its number, a
 * filtered dataset included (a filter of a filtered dataset filters its
 * filtered values). KR_SetData names the X variables that are filtered,
 * the Y variables and the observations. The Y variables are the responses
 * an OSC member orthogonalises against (a chain with OSC needs at least
 * one; a time-series filter refuses any); other members do not read them.
 * KR_SetData excludes, announcing each to the sink, the variables and
 * observations with too many missing values for the project's tolerances
 * or too few values, and the variables without variance. The new dataset
 * holds the filtered X variables only, for the selected observations.
 *
 * Finishing. KR_FinishFiltering writes the new dataset under the next
 * free dataset number, one above the largest the project has used, so it
 * is the project's last dataset: KR_GetNumberOfDatasets gives n, and
 * KR_GetDatasetNumberFromIndex(project, n, &number) its number. Its name
 * is the one given by KR_SetDatasetName, else the short names of the
 * chain's members joined by "_" (SNV then the derivative:
 * "SNV_Derivatives") or, for a time-series filter, "WDTS". A filter may be
 * finished again, into another dataset.
 *
 * The derivative member is the Savitzky-Golay derivative: at each point
 * the derivative of the polynomial of KR_SetPolynomialOrder (target 1)
 * fitted over KR_SetSubModelPoints (target 1) points centred on it,
 * divided by KR_SetDeltaX to the power of the order. Like the
 * Savitzky-Golay smoothing member, it keeps every selected variable but
 * leaves the (points - 1) / 2 first and last ones missing, and as many on
 * each side of a gap in the selected variables.
 *
 * Missing values (-99) in the rows of the row filters:
 * - SNV: each row less the mean of its present values, divided by their
 *   standard deviation; missing cells stay missing; a row without spread
 *   becomes all missing.
 * - Row centring: each row less the mean of its present values; missing
 *   cells stay missing.
 * - MSC: each row fitted against the mean row of the fitted observations
 *   on the cells present in both; missing cells stay missing; a row
 *   without a fit (no spread) becomes all missing.
 * - Derivative and Savitzky-Golay: each window's polynomial is fitted on
 *   its present points, so a missing cell with enough present neighbours
 *   gets a value; a window with no more present points than the degree
 *   gives a missing cell.
 * - EWMA: a missing cell adds nothing and the running value goes on over
 *   it (of the filter type, KR_SetEWMAType 0, the cell repeats the value
 *   before it).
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
/* iTarget 1: the derivative's setting; any other value Savitzky-Golay's.
 * Defaults: for both, polynomial order 2 over 5 points; the derivative of
 * order 1 (KR_SetDerivateOrder) and a distance of 1 (KR_SetDeltaX). */
KR_API KR_ErrorCode KR_SetPolynomialOrder(KR_Filter hFilter, KR_FilterPolynomialOrderEnum eOrder, int iTarget);
KR_API KR_ErrorCode KR_SetDerivateOrder(KR_Filter hFilter, KR_FilterDerivateOrderEnum eOrder);
KR_API KR_ErrorCode KR_SetSubModelPoints(KR_Filter hFilter, int iPoints, int iTarget);
KR_API KR_ErrorCode KR_SetDeltaX(KR_Filter hFilter, float fDistance);
/* The OSC member's last component (KR_StartFiltering fits the first):
 * the angle of its score vector t against Y, in degrees, 90 - acos(c) 90 / pi
 * with c the cosine between t and its part orthogonal to Y (90 for a t
 * orthogonal to Y); the X sum of squares the filter leaves, in percent of
 * X's before the first component (100 SS(last) / SS(0)); its eigenvalue.
 * The angle and the eigenvalue need a component (code 1 without). */
KR_API KR_ErrorCode KR_GetAngle(KR_Filter hFilter, float* pfAngle);
KR_API KR_ErrorCode KR_GetRemainingSS(KR_Filter hFilter, float* pfRemaining);
KR_API KR_ErrorCode KR_GetEigenvalue(KR_Filter hFilter, float* pfEigenvalue);
/* One more OSC component. Refused with 1, the filter as it was, past the
 * most components the data hold (the observations, less one when every X
 * variable is centred, less the Y PCA components; the message names the
 * limit) and where the component would remove nothing from X (less than
 * 1e-12 of its sum of squares). */
KR_API KR_ErrorCode KR_NextFilterComponent(KR_Filter hFilter);
KR_API KR_ErrorCode KR_RemoveFilterComponent(KR_Filter hFilter);
KR_API KR_ErrorCode KR_SetDetrendMode(KR_Filter hFilter, KR_FilterDetrendModeEnum eMode);
/* The wavelet family and its order, which names one filter of the family:
 * Coiflet 2, 3, 4, 5; Daubechies 4, 6, 8, 10, 12, 20, 50; Symmlet 4, 6, 8,
 * 10; Biorthogonal1 1, 3, 5; Biorthogonal2 2, 4, 6, 8; Biorthogonal3 1, 3,
 * 5, 7, 9; Beylkin and Biorthogonal4 to 6 have one filter each and ignore
 * iOrder. Another order is code 1 ("Not a correct order specified for
 * function '<family>'"). Defaults: Daubechies 4, no detrending
 * (KR_SetDetrendMode), padding on (KR_SetVarianceUsePadding), compression
 * by variance (KR_SetEnergyRetainedByVariance) without best basis. */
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
/* Keeps the iCoefficients largest-variance coefficients of a started
 * wavelet compression by variance (the count is not checked: more than are
 * available keeps them all; 0 or fewer keeps none, retains 0 and makes the
 * next KR_FinishFiltering fail with "No wavelet coefficient is kept.");
 * pfRetained is an output: the variance they retain, in percent, less
 * 0.005. */
KR_API KR_ErrorCode KR_SetVarianceCoeffs(KR_Filter hFilter, int iCoefficients, float* pfRetained);

KR_API KR_ErrorCode KR_SetDataset(KR_Filter hFilter, int iDataset);
KR_API KR_ErrorCode KR_SetChainOrder(KR_Filter hFilter, KR_FilterType eType);
/* Plug-in names match without regard to case; an unknown name gives
 * KR_E_UNKNOWN_EXCEPTION without a message to the sink, the last error
 * "No plug-in filter of that name is registered.:In <function>". A plug-in
 * member may not come before an OSC, MSC or wavelet compression member
 * unless an OSC or wavelet compression member lies between them: KR_StartFiltering (OSC, wavelet
 * compression) or KR_FinishFiltering (MSC, OSC after a wavelet compression)
 * then gives KR_E_UNKNOWN_EXCEPTION, "Illegal filter in chained filters". */
KR_API KR_ErrorCode KR_SetChainOrderPlugin(KR_Filter hFilter, const char* szPluginName);
/* A new list for the caller (KR_ClearStringVector), or null when no
 * plug-in filter is registered. */
KR_API KR_ErrorCode KR_GetPluginFilterNames(KR_StringVector* pNames);
/* Writes at most iSize - 1 bytes of the settings text, then zero bytes to
 * the end of the iSize bytes; a null buffer or a size below 1 gives 8. */
KR_API KR_ErrorCode KR_GetPluginFilterOptions(void* pUnused, const char* szPluginName, char* szOptions, int iSize);
/* A null text (settings, or the dataset name) gives KR_E_UNKNOWN_EXCEPTION,
 * "The argument <name> is null." in the last error, and changes nothing. */
KR_API KR_ErrorCode KR_SetPluginFilterOptions(void* pUnused, const char* szPluginName, const char* szSettings);
KR_API KR_ErrorCode KR_SetDatasetName(KR_Filter hFilter, const char* szName);
/* Starts the filter on the selected data. An OSC member (other than one
 * after a wavelet compression member, fitted at the finish) is fitted now
 * with its first component: KR_GetAngle and the others answer for it at
 * once, and KR_NextFilterComponent adds the second. */
KR_API KR_ErrorCode KR_StartFiltering(KR_Filter hFilter);
KR_API KR_ErrorCode KR_FinishFiltering(KR_Filter hFilter);
KR_API KR_ErrorCode KR_ReleaseFilterHandle(KR_Filter hFilter);

#ifdef __cplusplus
}
#endif

#endif
