/* A host in C11 that charts its own series through the control-chart
 * functions only: it creates, reads and clears a chart of every family,
 * replaces charts in their slots and checks the refusals. Exits with the
 * number of failed checks. */
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <KRCommon.h>
#include <KRControlCharts.h>
#include <KRErrorCodes.h>
#include <KRFloatMatrix.h>
#include <KRMImport.h>
#include <KRProjectFunctions.h>
#include <KRStringMatrix.h>
#include <KRVectors.h>

#include "HostChecks.h"

/* Checks control charts against values small enough to work out by hand. main opens one in-memory
   project and passes it to a routine per chart family, which builds charts from float vectors,
   reads their series and limits, and then provokes refusals. The value -99 plays two parts: as an
   argument it asks for an estimate from the data, and as a result it marks something missing. A
   creator call on a filled slot replaces the chart, so old handles are kept in first to show that
   they die on success and survive a refusal. NEAR allows a relative error of 1e-5 plus the same
   absolute amount. */
#define NEAR(a, b) (fabs((double)(a) - (double)(b)) <= 1e-5 * (1.0 + fabs((double)(b))))

/* Takes log lines from the library and drops them, so the output of the test holds nothing but its
   own messages. */
static void OnLine(const char* szLine, int iLevel)
{
    (void)szLine;
    (void)iLevel;
}

/* A project kept in memory: the charts only need a live project handle. */
static KR_Project MakeProject(void)
{
    KR_Import import = NULL;
    KR_Project project = NULL;
    KR_FloatMatrix values = NULL;
    KR_StringMatrix names = NULL;
    int r;
    /* This kind of import needs no project file, so there is nothing on disk to remove afterwards. */
    CHECK(KR_InitImportNoDkp(&import) == KR_OK);
    CHECK(KR_InitFloatMatrix(&values, 3, 1) == KR_OK);
    CHECK(KR_InitStringMatrix(&names, 1, 1) == KR_OK);
    CHECK(KR_SetStringInMatrix(names, 1, 1, "x") == KR_OK);
    /* Three rows of one variable, 1, 2 and 3. The charts get their numbers from separate vectors,
       so these values do not affect any expected result. */
    for (r = 1; r <= 3; ++r)
        CHECK(KR_SetDataInFloatMatrix(values, r, 1, (float)r) == KR_OK);
    CHECK(KR_AddQuantitativeVariables(import, &values, &names, 1) == KR_OK);
    /* Finishing turns the import into a project, so the variables have to be added before this
       call. */
    CHECK(KR_FinishImport(&import, &project) == KR_OK);
    KR_ClearFloatMatrix(&values);
    KR_ClearStringMatrix(&names);
    return project;
}

/* Copies n floats into a new library vector; pf must point to at least n of them. The caller
   clears the handle. */
static KR_FloatVector Vector(const float* pf, int n)
{
    KR_FloatVector v = NULL;
    CHECK(KR_InitFloatVector(&v, n) == KR_OK);
    CHECK(KR_SetFloatVector(v, pf) == KR_OK);
    return v;
}

static int Size(KR_FloatVector v)
{
    /* Starts at -1, which no expected size equals, so a failed call cannot pass for an empty
       series. */
    int n = -1;
    CHECK(KR_GetFloatVectorSize(v, &n) == KR_OK);
    return n;
}

/* Reads entry i, counted from 1. If the read fails the result is 0, but the CHECK here has already
   counted the failure. */
static float At(KR_FloatVector v, int i)
{
    float f = 0.0f;
    CHECK(KR_GetDataFromFloatVector(v, i, &f) == KR_OK);
    return f;
}

static void Shewhart(KR_Project project)
{
    /* Eleven values in samples of five make {9, 10, 11, 10, 10} twice, and the 7 at the end fills
       no sample. If it were used, the means below would not both be 10. */
    static const float values[] = {9, 10, 11, 10, 10, 9, 10, 11, 10, 10, 7};
    static const float grouping[] = {0, 0.5f, 3.2f};
    static const float three[] = {1, 2, 3};
    KR_FloatVector hValues = Vector(values, 11), hGrouping = Vector(grouping, 3), hThree = Vector(three, 3);
    KR_FloatVector series = NULL, dead = NULL;
    KR_ShewhartControlChart chart = NULL, first = NULL, grouped = NULL;
    /* An odd starting value for keep, so that any write to it by a refused call would show. */
    float centre = 0, upper = 0, lower = 0, sd = 0, est = 0, keep = 12345.0f;
    char text[256];

    /* 0 selects the chart with ranges, 5 is the sample size, and the two -99 leave the target and
       the standard deviation to be estimated. */
    CHECK(KR_GetShewhartControlChart(project, hValues, 0, 5, -99, -99, &chart) == KR_OK && chart != NULL);
    CHECK(KR_GetSCCMean(chart, &series, &centre, &upper, &lower) == KR_OK);
    CHECK(Size(series) == 2 && At(series, 1) == 10 && At(series, 2) == 10);
    /* Both samples have range 2, so sigma is 2 / 2.326 = 0.860. The limits are 10 plus and minus 3
       * 0.860 / sqrt(5) = 1.154. */
    CHECK(centre == 10 && NEAR(upper, 11.154) && NEAR(lower, 8.846));
    CHECK(KR_GetSCCRange(chart, &series, &centre, &upper, &lower) == KR_OK);
    /* The upper limit is 2.114 times the mean range of 2. The lower one is 0 for samples of this
       size. */
    CHECK(Size(series) == 2 && centre == 2 && NEAR(upper, 4.228) && lower == 0);
    /* A chart with ranges has no standard deviation series. Asking for it is no error: the series
       is empty and the three numbers are missing. */
    CHECK(KR_GetSCCStdDev(chart, &series, &centre, &upper, &lower) == KR_OK);
    CHECK(Size(series) == 0 && centre == -99 && upper == -99 && lower == -99);
    CHECK(KR_GetSCCEstimatedStdDev(chart, &sd, &est) == KR_OK && NEAR(est, 2 / 2.326) && sd > 0);

    /* A second creator call on the slot frees the first chart. */
    first = chart;
    /* The target 0 and the deviation 2 are given this time. Zero counts as a real target, which
       the centre of 0 confirms further down. */
    CHECK(KR_GetShewhartControlChart(project, hValues, 1, 5, 0, 2, &chart) == KR_OK && chart != first);
    /* The replaced chart's handle is recognised as dead, not read as freed memory. */
    CHECK(KR_GetSCCEstimatedStdDev(first, &sd, &est) == KR_E_INVALID_CONTROL_CHART_HANDLE);
    CHECK(KR_GetSCCEstimatedStdDev(chart, &sd, &est) == KR_OK && est == 2);
    CHECK(KR_GetSCCMean(chart, &series, &centre, &upper, &lower) == KR_OK && centre == 0);
    /* With 1 as the chart kind the roles turn round, and now the range series is the empty one. */
    CHECK(KR_GetSCCRange(chart, &series, &centre, &upper, &lower) == KR_OK && Size(series) == 0);

    /* Grouping values 0, 0.5, 3.2 with width 1: {0, 0.5}, -99, -99, {3.2}. */
    CHECK(KR_GetShewhartRangeGroupControlChart(project, hThree, hGrouping, 0, 1.0f, -99, -99, &grouped) == KR_OK);
    CHECK(KR_GetSCCMean(grouped, &series, &centre, &upper, &lower) == KR_OK);
    /* The first interval holds the values 1 and 2, mean 1.5. The two intervals without values
       still get entries, so a position in the series tells the interval. */
    CHECK(Size(series) == 4 && At(series, 1) == 1.5f && At(series, 2) == -99 && At(series, 3) == -99 &&
          At(series, 4) == 3);

    /* Refusals leave the slot as it was. */
    first = chart;
    CHECK(KR_GetShewhartControlChart(NULL, hValues, 0, 5, -99, -99, &chart) == KR_E_INVALID_PROJECT_HANDLE);
    /* Twelve is more than the eleven values supplied. */
    CHECK(KR_GetShewhartControlChart(project, hValues, 0, 12, -99, -99, &chart) == KR_E_UNKNOWN_EXCEPTION);
    /* The message must be read before another call can replace it. It ends with the name of the
       function that refused. */
    CHECK(KR_GetLastError(text, (int)sizeof text) == KR_OK &&
          strcmp(text, "The SampleSize must be smaller than the number of observations and between 1 to 25.:In "
                       "KR_GetShewhartControlChart()") == 0);
    CHECK(KR_GetShewhartControlChart(project, hValues, 0, 0, -99, -99, &chart) == KR_E_UNKNOWN_EXCEPTION);
    /* dead has been null since its declaration, and a null input vector has a code of its own,
       apart from that of a null result slot. */
    CHECK(KR_GetShewhartControlChart(project, dead, 0, 5, -99, -99, &chart) == KR_E_INVALID_HANDLE);
    CHECK(KR_GetShewhartControlChart(project, hValues, 0, 5, -99, -99, NULL) == KR_E_INVALID_PARAMETER);
    /* Eleven values cannot be matched with three grouping values; the two vectors must have the
       same length. */
    CHECK(KR_GetShewhartRangeGroupControlChart(project, hValues, hGrouping, 0, 1.0f, -99, -99, &chart) ==
          KR_E_INVALID_PARAMETER);
    CHECK(KR_GetShewhartRangeGroupControlChart(project, hThree, hGrouping, 0, 0.0f, -99, -99, &chart) ==
          KR_E_INVALID_PARAMETER);
    /* NaN is tested separately because it is neither above nor below zero, so a simple comparison
       could let it through. */
    CHECK(KR_GetShewhartRangeGroupControlChart(project, hThree, hGrouping, 0, (float)NAN, -99, -99, &chart) ==
          KR_E_INVALID_PARAMETER);
    /* Grouping values 0 to 3.2 in intervals of 1e-10: more intervals than a
     * series holds, refused with the reason. */
    CHECK(KR_GetShewhartRangeGroupControlChart(project, hThree, hGrouping, 0, 1e-10f, -99, -99, &chart) ==
          KR_E_UNKNOWN_EXCEPTION);
    /* 3.2 / 1e-10 is 32 thousand million intervals, far above 2147483647. */
    CHECK(KR_GetLastError(text, (int)sizeof text) == KR_OK &&
          strcmp(text, "The range size divides the grouping values into more than 2147483647 subgroups, more than a "
                       "series holds.:In KR_GetShewhartRangeGroupControlChart()") == 0);
    CHECK(KR_GetShewhartRangeGroupControlChart(project, hThree, dead, 0, 1.0f, -99, -99, &chart) ==
          KR_E_INVALID_HANDLE);
    /* None of the refusals since first was set has touched the slot, and the chart in it can still
       be read. */
    CHECK(chart == first);
    CHECK(KR_GetSCCMean(chart, &series, &centre, &upper, &lower) == KR_OK);
    CHECK(KR_GetSCCMean(chart, NULL, &centre, &upper, &lower) == KR_E_INVALID_PARAMETER);
    /* One null output is enough to refuse the call, and the other output, though valid, is not
       written. */
    CHECK(KR_GetSCCEstimatedStdDev(chart, &keep, NULL) == KR_E_INVALID_PARAMETER && keep == 12345.0f);

    CHECK(KR_ClearShewhartControlChart(&chart) == KR_OK && chart == NULL);
    /* A slot already emptied is an error, while a null address in the next call is accepted as
       nothing to do. */
    CHECK(KR_ClearShewhartControlChart(&chart) == KR_E_INVALID_CONTROL_CHART_HANDLE);
    CHECK(KR_ClearShewhartControlChart(NULL) == KR_OK);
    CHECK(KR_ClearShewhartControlChart(&grouped) == KR_OK);
    CHECK(KR_GetSCCMean(grouped, &series, &centre, &upper, &lower) == KR_E_INVALID_CONTROL_CHART_HANDLE);
    KR_ClearFloatVector(&series);
    KR_ClearFloatVector(&hValues);
    KR_ClearFloatVector(&hGrouping);
    KR_ClearFloatVector(&hThree);
}

static void EWMA(KR_Project project)
{
    static const float means[] = {10, 12, 11};
    static const float grouping[] = {1, 2, 3};
    KR_FloatVector hMeans = Vector(means, 3), hGrouping = Vector(grouping, 3), series = NULL;
    KR_EWMAControlChart chart = NULL, predictive = NULL, first = NULL;
    KR_ShewhartControlChart shewhart = NULL;
    float lambda = 0, centre = 0, upper = 0, lower = 0, value = 0, process = 0, individual = 0;

    /* Sample size 1, lambda 0.5, centre and deviation estimated from the three values. */
    CHECK(KR_GetEWMAControlChart(project, hMeans, 1, 0.5f, -99, -99, KR_EWMA_Filter, &chart) == KR_OK);
    CHECK(KR_GetEWMAVector(chart, &series, &centre, &upper, &lower) == KR_OK);
    /* The series starts at the mean 11, then moves half the way to each value: 0.5 * 12 + 0.5 * 11
       = 11.5 and 0.5 * 11 + 0.5 * 11.5 = 11.25. */
    CHECK(Size(series) == 3 && At(series, 1) == 11 && At(series, 2) == 11.5f && At(series, 3) == 11.25f);
    CHECK(KR_GetEWMAStdDevProcess(chart, &process) == KR_OK && KR_GetEWMAStdDevIndividual(chart, &individual) == 0);
    /* The values lie -1, 1 and 0 from their mean, so the deviation is sqrt(2 / 2) = 1. With
       samples of one, process and individual deviation coincide. */
    CHECK(process == individual && process == 1);
    /* The deviation is multiplied by sqrt(lambda / (2 - lambda)), here about 0.577, which puts the
       limits at 11 plus and minus 1.732. */
    CHECK(KR_GetEWMAStdDev(chart, &value) == KR_OK && NEAR(value, sqrt(0.5 / 1.5)));
    CHECK(centre == 11 && NEAR(upper, 11 + 3 * value) && NEAR(lower, 11 - 3 * value));
    CHECK(KR_GetEWMALambda(chart, &lambda) == KR_OK && lambda == 0.5f);

    /* With width 1 the grouping values 1, 2 and 3 fall into separate intervals, so the means are
       the same as in the first chart. */
    CHECK(KR_GetEWMARangeControlChart(project, hMeans, hGrouping, 1.0f, 0.5f, -99, -99, KR_EWMA_Predictive,
                                      &predictive) == KR_OK);
    CHECK(KR_GetEWMAVector(predictive, &series, &centre, &upper, &lower) == KR_OK);
    /* The predictive form lags by one value: entry 2 uses the first value, 0.5 * 10 + 0.5 * 11 =
       10.5, and entry 3 the second, 0.5 * 12 + 0.5 * 10.5 = 11.25. */
    CHECK(Size(series) == 3 && At(series, 1) == 11 && At(series, 2) == 10.5f && At(series, 3) == 11.25f);

    /* Estimated lambda, computed once. */
    first = chart;
    CHECK(KR_GetEWMAControlChart(project, hMeans, 1, -99, -99, -99, KR_EWMA_Filter, &chart) == KR_OK);
    CHECK(KR_GetEWMALambda(first, &lambda) == KR_E_INVALID_CONTROL_CHART_HANDLE);
    /* The estimate itself is not pinned to a number, just to the range in which a lambda is
       meaningful. */
    CHECK(KR_GetEWMALambda(chart, &lambda) == KR_OK && lambda > 0 && lambda <= 1);
    CHECK(KR_GetEWMALambda(chart, &value) == KR_OK && value == lambda);

    first = chart;
    CHECK(KR_GetEWMAControlChart(project, hMeans, 1, 0.5f, -99, -99, (KR_EWMAType)2, &chart) == KR_E_INVALID_PARAMETER);
    /* Both the sample size 4 and the type are wrong here. The code differs from the call before,
       so the sample size is tested first. */
    CHECK(KR_GetEWMAControlChart(project, hMeans, 4, 0.5f, -99, -99, (KR_EWMAType)2, &chart) == KR_E_UNKNOWN_EXCEPTION);
    CHECK(chart == first);
    /* A lambda without an EWMA deviation is kept as given; the deviation and
     * the limits are missing. */
    CHECK(KR_GetEWMAControlChart(project, hMeans, 1, 2.0f, -99, -99, KR_EWMA_Filter, &chart) == KR_OK);
    /* At lambda 2 the divisor 2 - lambda is 0, which is why no deviation can be formed. */
    CHECK(KR_GetEWMALambda(chart, &lambda) == KR_OK && lambda == 2.0f);
    CHECK(KR_GetEWMAVector(chart, &series, &centre, &upper, &lower) == KR_OK && upper == -99 && lower == -99);
    /* The recursion still runs: 2 * 12 - 11 = 13, then 2 * 11 - 13 = 9. */
    CHECK(Size(series) == 3 && At(series, 1) == 11 && At(series, 2) == 13 && At(series, 3) == 9);
    /* A handle of another family is not an EWMA chart. */
    CHECK(KR_GetEWMALambda((KR_EWMAControlChart)shewhart, &lambda) == KR_E_INVALID_CONTROL_CHART_HANDLE);
    CHECK(KR_GetShewhartControlChart(project, hMeans, 0, 1, -99, -99, &shewhart) == KR_OK);
    CHECK(KR_GetEWMALambda((KR_EWMAControlChart)shewhart, &lambda) == KR_E_INVALID_CONTROL_CHART_HANDLE);
    /* Clearing through the wrong family must not free the chart, and the proper clear that follows
       succeeds because of that. */
    CHECK(KR_ClearEWMAControlChart((KR_EWMAControlChart*)&shewhart) == KR_E_INVALID_CONTROL_CHART_HANDLE);
    CHECK(KR_ClearShewhartControlChart(&shewhart) == KR_OK);

    CHECK(KR_ClearEWMAControlChart(&chart) == KR_OK && chart == NULL);
    CHECK(KR_ClearEWMAControlChart(&predictive) == KR_OK);
    CHECK(KR_ClearEWMAControlChart(&predictive) == KR_E_INVALID_CONTROL_CHART_HANDLE);
    CHECK(KR_ClearEWMAControlChart(NULL) == KR_OK);
    KR_ClearFloatVector(&series);
    KR_ClearFloatVector(&hMeans);
    KR_ClearFloatVector(&hGrouping);
}

static void Cusum(KR_Project project)
{
    static const float values[] = {10, 13, 9, 10, 7, 9};
    static const float grouping[] = {0, 1, 2, 3, 4, 5};
    KR_FloatVector hValues = Vector(values, 6), hGrouping = Vector(grouping, 6), series = NULL;
    KR_CusumControlChart chart = NULL, first = NULL, ranged = NULL;
    float value = 0, action = 0;

    /* sigma 2 with single values: K = 1, H = 9. */
    CHECK(KR_GetCusumControlChart(project, hValues, 1, 10, 2, &chart) == KR_OK);
    /* The action limit is 4.5 times sigma and the dead band half of it. */
    CHECK(KR_GetCusumActionLimit(chart, &action) == KR_OK && action == 9);
    CHECK(KR_GetCusumDeadBand(chart, &value) == KR_OK && value == 1);
    CHECK(KR_GetCusumTarget(chart, &value) == KR_OK && value == 10);
    CHECK(KR_GetCusumStdDevProcess(chart, &value) == KR_OK && value == 2);
    CHECK(KR_GetCusumStdDevIndividual(chart, &value) == KR_OK && value > 0);
    /* Deviations are value minus target, so 13 gives 3 and 7 gives -3. */
    CHECK(KR_GetCusumDevFromTarget(chart, &series) == KR_OK && Size(series) == 6 && At(series, 2) == 3 &&
          At(series, 5) == -3);
    /* The high sum adds deviation minus K and stops at 0: 13 gives 0 + 3 - 1 = 2, then 9 gives 2 -
       1 - 1 = 0. */
    CHECK(KR_GetCusumHigh(chart, &series) == KR_OK && At(series, 1) == 0 && At(series, 2) == 2 && At(series, 3) == 0 &&
          At(series, 6) == 0);
    CHECK(KR_GetCusumLow(chart, &series) == KR_OK);
    /* The low sum adds deviation plus K and is held at or below 0: 7 gives -3 + 1 = -2, then 9
       gives -2 - 1 + 1 = -2. An untouched low sum is negative zero, which == cannot tell from 0,
       so signbit is needed. */
    CHECK(At(series, 1) == 0 && signbit(At(series, 1)) && At(series, 5) == -2 && At(series, 6) == -2);
    CHECK(KR_GetCusumActionLimit(chart, &value) == KR_OK && value == action);

    first = chart;
    CHECK(KR_GetCusumRangeControlChart(project, hValues, hGrouping, 2.0f, -99, -99, &ranged) == KR_OK);
    /* Width 2 pairs the grouping values as {0, 1}, {2, 3} and {4, 5}, one entry per pair. */
    CHECK(KR_GetCusumHigh(ranged, &series) == KR_OK && Size(series) == 3);
    /* 26 is above the permitted 25 and also above the number of values; the 7 in the next call
       breaks just the second rule. */
    CHECK(KR_GetCusumControlChart(project, hValues, 26, -99, -99, &chart) == KR_E_UNKNOWN_EXCEPTION);
    CHECK(KR_GetCusumControlChart(project, hValues, 7, -99, -99, &chart) == KR_E_UNKNOWN_EXCEPTION);
    /* Intervals of 1/64 over grouping values 0 to 5: every interval makes an
     * entry, 315 of them empty; one too small to leave the first interval is
     * refused and the slot keeps its chart. */
    CHECK(KR_GetCusumRangeControlChart(project, hValues, hGrouping, 0.015625f, -99, -99, &ranged) == KR_OK);
    /* 5 * 64 + 1 = 321 intervals, of which six hold a value. */
    CHECK(KR_GetCusumHigh(ranged, &series) == KR_OK && Size(series) == 321);
    CHECK(KR_GetCusumRangeControlChart(project, hValues, hGrouping, 1e-30f, -99, -99, &chart) ==
          KR_E_INVALID_PARAMETER);
    /* first still sits in the slot after three refused creator calls. */
    CHECK(chart == first);
    CHECK(KR_GetCusumLow(chart, NULL) == KR_E_INVALID_PARAMETER);
    /* A target is applied as given, an infinite one too. */
    CHECK(KR_GetCusumControlChart(project, hValues, 2, (float)INFINITY, -99, &chart) == KR_OK);
    CHECK(KR_GetCusumTarget(chart, &value) == KR_OK && isinf(value) && value > 0);
    /* A very large finite target also comes back unchanged, without being cut down or taken as
       missing. */
    CHECK(KR_GetCusumControlChart(project, hValues, 2, 1e30f, -99, &chart) == KR_OK);
    CHECK(KR_GetCusumTarget(chart, &value) == KR_OK && value == 1e30f);
    /* A sample size equal to the number of values is the largest one accepted and makes a single
       sample. */
    CHECK(KR_GetCusumControlChart(project, hValues, 6, -99, -99, &chart) == KR_OK);
    /* first was replaced by the chart with the infinite target, so its handle has been dead since
       then. */
    CHECK(KR_GetCusumTarget(first, &value) == KR_E_INVALID_CONTROL_CHART_HANDLE);

    CHECK(KR_ClearCusumControlChart(&chart) == KR_OK && chart == NULL);
    CHECK(KR_ClearCusumControlChart(&ranged) == KR_OK);
    CHECK(KR_ClearCusumControlChart(&ranged) == KR_E_INVALID_CONTROL_CHART_HANDLE);
    CHECK(KR_ClearCusumControlChart(NULL) == KR_OK);
    KR_ClearFloatVector(&series);
    KR_ClearFloatVector(&hValues);
    KR_ClearFloatVector(&hGrouping);
}

int main(void)
{
    KR_Project project = NULL;
    /* Set before the project is made, so log lines from the import are dropped as well. */
    CHECK(KR_SetLogFunction(OnLine) == KR_OK);
    project = MakeProject();
    CHECK(project != NULL);
    Shewhart(project);
    EWMA(project);
    Cusum(project);
    /* The routines have cleared their charts by now, so the project is closed last. */
    CHECK(KR_CloseProject(&project) == KR_OK);
    return Failures();
}
