/* Shewhart, EWMA and CuSum control charts of a series the caller holds.
 *
 * A creator copies the values of a KR_FloatVector (-99 marks a missing
 * value) and builds a chart of subgroups: consecutive subgroups of the
 * sample size (a last, incomplete one is left out), or, in the range
 * variants, subgroups of the values whose grouping numbers fall into
 * consecutive intervals of the range size, starting at the first present
 * grouping number (an interval without values gives one -99 entry). The
 * project handle is only checked. Optional float arguments (target,
 * standard deviation, lambda) count as not given when they equal -99; any
 * other finite value is applied as given, without a range check (a lambda
 * outside [0, 2) has no EWMA standard deviation: it and the EWMA limits are
 * -99); NaN or an infinity is refused with 8, "The argument fLambda is not
 * a finite number." (fTarget, fStdDev likewise).
 *
 * The chart handle belongs to the caller until its clear function; a
 * creator called again with the same slot releases the chart it held. On
 * failure the slot keeps what it held. Codes: 2 an invalid project handle;
 * 15 an invalid value or grouping vector; 1 with the message "The
 * SampleSize must be smaller than the number of observations and between 1
 * to 25." for a sample size outside 1 to min(number of values, 25); 8 for
 * an EWMA kind other than 0 and 1, grouping and value vectors of unequal
 * length, a range size of 0, not finite or too small to move on from one
 * interval to the next, a grouping value no interval reaches (NaN, or an
 * infinity on the side the intervals move to), and a null slot or
 * out-pointer; 1 with the reason for grouping values that make more
 * intervals than a series holds (2,147,483,647) or memory holds (any other
 * number of intervals is made, an empty one as a -99 entry); 11 for a
 * chart handle that is not live (or of another family).
 *
 * Results: vectors are new KR_FloatVector handles that replace a valid
 * handle in the slot (the caller clears them with KR_ClearFloatVector);
 * scalars are floats; -99 marks what the chart cannot give (for instance
 * the limits of single-value subgroups, or of subgroup sizes past the
 * factor tables: 2 to 25). */
#ifndef KALTRA_R_KRCONTROLCHARTS_H
#define KALTRA_R_KRCONTROLCHARTS_H

#include "KREnums.h"
#include "KRErrorCodes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Shewhart charts: iChartType 1 a mean and standard-deviation chart,
 * any other value a mean and range chart ---- */
KR_API KR_ErrorCode KR_GetShewhartControlChart(KR_Project hProject, KR_FloatVector hValues, int iChartType,
                                               int iSampleSize, float fTarget, float fStdDev,
                                               KR_ShewhartControlChart* pChart);
KR_API KR_ErrorCode KR_GetShewhartRangeGroupControlChart(KR_Project hProject, KR_FloatVector hValues,
                                                         KR_FloatVector hGrouping, int iChartType, float fRangeSize,
                                                         float fTarget, float fStdDev, KR_ShewhartControlChart* pChart);
/* Releases the chart and nulls the slot; a null slot address does nothing. */
KR_API KR_ErrorCode KR_ClearShewhartControlChart(KR_ShewhartControlChart* pChart);
/* The sample standard deviation of all values, and the estimate of the
 * process standard deviation (mean range / d2, mean standard deviation /
 * c4, or the given one). */
KR_API KR_ErrorCode KR_GetSCCEstimatedStdDev(KR_ShewhartControlChart hChart, float* pfStdDevIndividual,
                                             float* pfStdDevEstimated);
KR_API KR_ErrorCode KR_GetSCCMean(KR_ShewhartControlChart hChart, KR_FloatVector* pMeans, float* pfCentre,
                                  float* pfUpper, float* pfLower);
/* Empty with -99 scalars for a mean and standard-deviation chart. */
KR_API KR_ErrorCode KR_GetSCCRange(KR_ShewhartControlChart hChart, KR_FloatVector* pRanges, float* pfMeanRange,
                                   float* pfUpper, float* pfLower);
/* Empty with -99 scalars for a mean and range chart. */
KR_API KR_ErrorCode KR_GetSCCStdDev(KR_ShewhartControlChart hChart, KR_FloatVector* pStdDevs, float* pfMeanStdDev,
                                    float* pfUpper, float* pfLower);

/* ---- EWMA charts: lambda -99 asks for an estimate ----
 *
 * The estimate is made on the first request of the lambda, the EWMA
 * standard deviation or the series, and then kept. It is the lambda that
 * minimises SSE(lambda), the sum over the present subgroup means m_k of
 * (m_k - z_k)^2, z the predictive EWMA series of that lambda (z_1 the
 * centre line: the target when one is given, else the mean of the present
 * subgroup means; z_k = z_(k-1) + lambda (m_(k-1) - z_(k-1)), a missing mean
 * leaving z as it was), whatever kind the chart itself plots. Two searches
 * look for it: from 0.1 upwards and from 1 downwards, each with a step of
 * 0.1 that walks on while SSE falls and is halved where it rises, until the
 * step is below 0.0005; the better of the two (the first on a tie) is
 * taken, 0.2 in its place when it is below 0.00001 and 1 when it is 1 or
 * more. The searches are local: an SSE with several minima may give one
 * that is not the lowest. KR_GetEWMALambda answers 0.2 for the fallback as
 * for an estimate, and the chart keeps no mark of it. The fallback comes
 * where SSE keeps falling as lambda falls towards 0, that is where the
 * centre line itself predicts the means best (means that do not follow
 * one another): a host that must tell the two apart compares SSE(0), the
 * sum of (m_k - z_1)^2, with SSE(0.2), formed from the series of a chart
 * of kind 1 with lambda 0.2 given. SSE(0) below it: the fallback. */
KR_API KR_ErrorCode KR_GetEWMAControlChart(KR_Project hProject, KR_FloatVector hValues, int iSampleSize, float fLambda,
                                           float fTarget, float fStdDev, KR_EWMAType eType,
                                           KR_EWMAControlChart* pChart);
KR_API KR_ErrorCode KR_GetEWMARangeControlChart(KR_Project hProject, KR_FloatVector hValues, KR_FloatVector hGrouping,
                                                float fRangeSize, float fLambda, float fTarget, float fStdDev,
                                                KR_EWMAType eType, KR_EWMAControlChart* pChart);
KR_API KR_ErrorCode KR_ClearEWMAControlChart(KR_EWMAControlChart* pChart);
KR_API KR_ErrorCode KR_GetEWMALambda(KR_EWMAControlChart hChart, float* pfLambda);
KR_API KR_ErrorCode KR_GetEWMAStdDevIndividual(KR_EWMAControlChart hChart, float* pfValue);
/* The standard deviation of the EWMA: s * sqrt(lambda / (2 - lambda)),
 * s the standard deviation of the plotted means. With a given standard
 * deviation sigma, s = sigma / sqrt(n) (n the sample size). Otherwise s is
 * the mean square successive difference estimate over the M present
 * subgroup means m_1 .. m_N:
 *
 *     s = sqrt( sum_{k=2..N} (m_k - m_(k-1))^2 / (2 (M - 1)) )
 *
 * (a pair with a missing mean adds nothing; -99 for M below 2), and for a
 * sample size of 1 the sample standard deviation of the values. The limits
 * of KR_GetEWMAVector are the centre plus and minus 3 times this value. */
KR_API KR_ErrorCode KR_GetEWMAStdDev(KR_EWMAControlChart hChart, float* pfValue);
/* The given standard deviation sigma; without one, s above. */
KR_API KR_ErrorCode KR_GetEWMAStdDevProcess(KR_EWMAControlChart hChart, float* pfValue);
/* The series starts at the centre line; the filter kind never uses the
 * first mean. */
KR_API KR_ErrorCode KR_GetEWMAVector(KR_EWMAControlChart hChart, KR_FloatVector* pSeries, float* pfCentre,
                                     float* pfUpper, float* pfLower);

/* ---- CuSum charts: dead band K = s / 2, action limit H = 4.5 s ----
 *
 * s is the standard deviation of the plotted means, the s of
 * KR_GetEWMAStdDev: with a given standard deviation sigma, sigma / sqrt(n)
 * (n the sample size; of a range chart, the mean size of its subgroups,
 * rounded, missing values counted); otherwise the mean square successive difference
 * estimate over the present subgroup means, and for a sample size of 1 the
 * sample standard deviation of the values. KR_GetCusumStdDevProcess answers
 * sigma itself when it is given, s otherwise. */
KR_API KR_ErrorCode KR_GetCusumControlChart(KR_Project hProject, KR_FloatVector hValues, int iSampleSize, float fTarget,
                                            float fStdDev, KR_CusumControlChart* pChart);
KR_API KR_ErrorCode KR_GetCusumRangeControlChart(KR_Project hProject, KR_FloatVector hValues, KR_FloatVector hGrouping,
                                                 float fRangeSize, float fTarget, float fStdDev,
                                                 KR_CusumControlChart* pChart);
KR_API KR_ErrorCode KR_ClearCusumControlChart(KR_CusumControlChart* pChart);
KR_API KR_ErrorCode KR_GetCusumActionLimit(KR_CusumControlChart hChart, float* pfValue);
KR_API KR_ErrorCode KR_GetCusumDeadBand(KR_CusumControlChart hChart, float* pfValue);
KR_API KR_ErrorCode KR_GetCusumTarget(KR_CusumControlChart hChart, float* pfValue);
KR_API KR_ErrorCode KR_GetCusumStdDevIndividual(KR_CusumControlChart hChart, float* pfValue);
KR_API KR_ErrorCode KR_GetCusumStdDevProcess(KR_CusumControlChart hChart, float* pfValue);
KR_API KR_ErrorCode KR_GetCusumDevFromTarget(KR_CusumControlChart hChart, KR_FloatVector* pSeries);
KR_API KR_ErrorCode KR_GetCusumHigh(KR_CusumControlChart hChart, KR_FloatVector* pSeries);
/* The low sums negated: zero or below (-0 for a zero sum); -99 stays. */
KR_API KR_ErrorCode KR_GetCusumLow(KR_CusumControlChart hChart, KR_FloatVector* pSeries);

#ifdef __cplusplus
}
#endif

#endif
