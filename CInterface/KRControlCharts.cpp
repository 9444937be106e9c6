// The exported control-chart functions: each creator checks the project
// handle, the input vectors and its arguments before anything is built,
// builds the chart, then hands it out through its family's slot rule; the
// getters check the handle of their family and their out-pointers.
#include "KRControlCharts.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "handles/KRControlChartClass.h"
#include "handles/KRFrame.h"
#include "handles/KRInternalTypedefs.h"
#include "handles/KRProject.h"
#include "nc/mat/DataVector.h"
#include "nc/mat/charts/controlchart.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"

namespace
{
using KRFrame::Require;
using CT = ControlChartEnum::ControlType;
using ET = ControlChartEnum::EWMAType;

using NCMissing::kMissing;
// Upper bound for the fixed sample size only. The range variants never compare their subgroup
// sizes with it.
constexpr int kMaxSampleSize = 25;

// Decides whether an optional float argument was supplied. The comparison is exact, so -99 means
// not given while -98.5 is a value like any other.
bool Given(float f)
{
    return f != kMissing;
}

// Takes const void* so that slots of every handle type and float out-pointers go through the same
// test and fail with the same code.
void RequirePointer(const void* p)
{
    Require(p != nullptr, KR_E_INVALID_PARAMETER);
}

// The values of a live float vector, copied 1-based.
std::unique_ptr<NCDataVector<float>> CopyVector(KR_FloatVector hVector, const char* szArgument)
{
    // The handle is checked before its values are read, and the argument name goes along so that a
    // failure can be tied to the right vector.
    const KRFloatVector* p = KRFrame::Check<KRFloatVector>(hVector, KR_E_INVALID_HANDLE, szArgument);
    auto pCopy = std::make_unique<NCDataVector<float>>();
    // Element 0 of the caller's vector becomes element 1 of the copy. An empty vector gives a copy
    // of size 0, which Check then refuses for a fixed sample size.
    pCopy->CopyZeroBasedVector(p->mValues.data(), static_cast<int>(p->mValues.size()));
    return pCopy;
}

// The arguments every creator shares.
struct Request
{
    // Fixed and Ranged fill the leading fields by position, so the order of these first four
    // matters. Exchanging the two vector handles would still compile and swap values with
    // grouping.
    KR_Project hProject;
    KR_FloatVector hValues;
    KR_FloatVector hGrouping = nullptr; // range variants only
    // Selects the path in Check, CheckCommon and Build. When it is true hGrouping and fRangeSize
    // are read and iSampleSize is ignored; when false it is the other way round.
    bool bRange = false;
    int iSampleSize = 0;
    float fRangeSize = 0;
    // The missing marker stands for "not given", which makes ApplyTargetAndStdDev skip the setter.
    float fTarget = kMissing;
    float fStdDev = kMissing;
};

// The copied values (and grouping numbers of the range variants).
struct Inputs
{
    // Held by pointer so that HandOut can move ownership into the chart handle without moving the
    // vector itself; references to it stay valid across the move.
    std::unique_ptr<NCDataVector<float>> mpValues;
    // Null unless the request is a range variant, so it may be dereferenced only under bRange. It
    // is not handed over and is destroyed with Inputs when the creator's call ends.
    std::unique_ptr<NCDataVector<float>> mpGrouping;
};

// The project handle, the vectors and the sample size, in this order.
Inputs Check(const Request& r)
{
    // The returned object is not used. Being first, this check decides the error when both the
    // project and a vector are invalid.
    KRFrame::Check<KRProject>(r.hProject, KR_E_INVALID_PROJECT_HANDLE, "hProject");
    Inputs in;
    in.mpValues = CopyVector(r.hValues, "hValues");
    if (r.bRange) {
        in.mpGrouping = CopyVector(r.hGrouping, "hGrouping");
    } else {
        // Counts every entry, missing ones included, because it is the plain length of the copy.
        const int n = in.mpValues->Size();
        // With 10 values the sizes 1 to 10 pass, with 40 values 1 to 25. With no values the upper
        // bound is 0, so each size is refused.
        if (r.iSampleSize < 1 || r.iSampleSize > std::min(n, kMaxSampleSize))
            throw NCError(ExceptionMessage(
                "The SampleSize must be smaller than the number of observations and between 1 to 25."));
    }
    return in;
}

// The checks that follow the family's own (the EWMA kind). A given lambda,
// target or standard deviation (anything but -99, NaN and the infinities
// too) is applied as given: what the chart cannot form from it (the EWMA
// deviation of a lambda outside [0, 2) or NaN) is -99, and the rest follows
// the arithmetic (a NaN target gives a NaN centre).
void CheckCommon(const Request& r, const Inputs& in, const void* pSlot)
{
    // Runs after Check, which has filled mpGrouping exactly when bRange is set.
    if (r.bRange) {
        // Values and grouping numbers belong together by position, so unequal lengths cannot be
        // paired. This is settled before the step is examined.
        Require(in.mpGrouping->Size() == in.mpValues->Size(), KR_E_INVALID_PARAMETER);
        // The step is judged against the actual grouping numbers, not by itself, and before Build
        // cuts the values into intervals with it.
        Require(detail::IsUsableLabelStep(*in.mpGrouping, r.fRangeSize), KR_E_INVALID_PARAMETER);
    }
    // Tested before Build, so no chart is computed that could not be handed out.
    RequirePointer(pSlot);
}

// Turns a checked request into a chart. Callers must have run Check and CheckCommon first, as
// nothing is validated here.
std::unique_ptr<ControlChart> Build(const Request& r, const Inputs& in, CT eType, ET eEWMAType)
{
    // The range constructor takes the grouping vector and the step where the other one takes the
    // sample size; the EWMA kind goes to both, ET::None for the other families.
    if (r.bRange)
        return std::make_unique<ControlChart>(eType, *in.mpValues, *in.mpGrouping, r.fRangeSize, eEWMAType);
    return std::make_unique<ControlChart>(eType, *in.mpValues, r.iSampleSize, eEWMAType);
}

// Runs after construction and before HandOut, so the chart is complete when the caller first sees
// it. A value that is not given leaves the chart's own figure in force.
void ApplyTargetAndStdDev(const Request& r, ControlChart& chart)
{
    if (Given(r.fTarget))
        chart.SetTarget(r.fTarget);
    if (Given(r.fStdDev))
        chart.SetStdDevSubgroup(r.fStdDev);
}

// The handle takes over the values and the chart; the slot rule releases
// what the slot held only once the new handle exists.
template <class Chart, class Handle>
void HandOut(Inputs& in, std::unique_ptr<ControlChart> pChart, Handle* pSlot)
{
    // After this line in.mpValues is empty and the new handle object owns both the values and the
    // chart.
    auto pHandle = std::make_unique<Chart>(std::move(in.mpValues), std::move(pChart));
    // The local pointer still owns the object during this call, so a failure here frees it instead
    // of leaking it.
    Chart::ToHandle(pHandle.get(), pSlot);
    // Ownership is given up only once the slot refers to the object. Without the release the
    // handle would be destroyed on return and the slot would dangle.
    pHandle.release();
}

KR_ErrorCode Shewhart(const char* szName, const Request& r, int iChartType, KR_ShewhartControlChart* pChart)
{
    // The lambda captures by reference, including the Request temporary made by the exported
    // function, which lives until the whole call has returned.
    return KRFrame::Call(szName, [&] {
        Inputs in = Check(r);
        CheckCommon(r, in, pChart);
        // Only 1 selects the standard-deviation chart. Values such as 0, 2 or -5 are not refused
        // and give the range chart.
        auto pNew = Build(r, in, iChartType == 1 ? CT::MeanStdDev : CT::MeanRange, ET::None);
        ApplyTargetAndStdDev(r, *pNew);
        // The last step on purpose: whatever fails earlier leaves the caller's slot as it was.
        HandOut<KRShewhartControlChart>(in, std::move(pNew), pChart);
    });
}

KR_ErrorCode EWMA(const char* szName, const Request& r, float fLambda, KR_EWMAType eType, KR_EWMAControlChart* pChart)
{
    return KRFrame::Call(szName, [&] {
        Inputs in = Check(r);
        // Compared as an int because a C caller can pass a number that is no enumerator of
        // KR_EWMAType.
        const int iType = static_cast<int>(eType);
        // Guards the cast to ET below, which would otherwise carry any number into the chart.
        Require(iType == ET::Filter || iType == ET::Predictive, KR_E_INVALID_PARAMETER);
        CheckCommon(r, in, pChart);
        auto pNew = Build(r, in, CT::EWMA, static_cast<ET>(iType));
        // Without a given lambda the setter is not called and the chart is left to estimate one
        // when it is needed.
        if (Given(fLambda))
            pNew->SetEWMALambda(fLambda);
        ApplyTargetAndStdDev(r, *pNew);
        HandOut<KREWMAControlChart>(in, std::move(pNew), pChart);
    });
}

KR_ErrorCode Cusum(const char* szName, const Request& r, KR_CusumControlChart* pChart)
{
    return KRFrame::Call(szName, [&] {
        Inputs in = Check(r);
        CheckCommon(r, in, pChart);
        // Same sequence as the Shewhart creator, with a fixed chart type and no EWMA kind.
        auto pNew = Build(r, in, CT::CuSum, ET::None);
        ApplyTargetAndStdDev(r, *pNew);
        HandOut<KRCusumControlChart>(in, std::move(pNew), pChart);
    });
}

template <class Chart, class Handle>
KR_ErrorCode Clear(const char* szName, Handle* pSlot)
{
    return KRFrame::Call(szName, [&] {
        // A null slot address ends the call without an error, unlike in the creators and getters,
        // where a null pointer is refused.
        if (!pSlot)
            return;
        // The check is made for this family's class, so a chart of another family is refused and
        // the slot keeps its handle.
        Chart* p = KRFrame::Check<Chart>(*pSlot, KR_E_INVALID_CONTROL_CHART_HANDLE, "pChart");
        // The object goes first and the slot is nulled after it, so the caller is not left holding
        // a handle to a deleted chart.
        KRHandleBase::DeleteHandle(p);
        *pSlot = nullptr;
    });
}

// Gives the chart inside a live handle of the named family. The reference is good only as long as
// that handle, so the getters use it within one call and do not store it.
template <class Chart, class Handle>
const ControlChart& ChartOf(Handle hChart)
{
    return KRFrame::Check<Chart>(hChart, KR_E_INVALID_CONTROL_CHART_HANDLE, "hChart")->GetChart();
}

// Narrows the chart's figures for the float interface. The marker -99 is exactly representable in
// both types, so callers can still compare for equality.
float ToFloat(double d)
{
    return static_cast<float>(d);
}

// A new float vector with the series in the caller's slot.
void HandOutSeries(const NCDataVector<float>& series, KR_FloatVector* pSlot, bool bNegate = false)
{
    auto p = std::make_unique<KRFloatVector>(series.Size());
    // Shifts from 1-based to 0-based: series[1] goes to mValues[0], series[3] to mValues[2]. An
    // empty series skips the loop and yields a vector of length 0.
    for (int i = 1; i <= series.Size(); ++i) {
        const float v = series[i];
        // Missing entries are left out of the negation: 2.5 becomes -2.5, but -99 stays -99 rather
        // than turning into an ordinary 99.
        p->mValues[static_cast<std::size_t>(i - 1)] = bNegate && v != kMissing ? -v : v;
    }
    KRFloatVector::ToHandle(p.release(), pSlot);
}

// A series with its centre and limits: every pointer is checked before the
// series (computed on request) is handed out.
template <class Chart, class Handle, class Series, class Scalars>
KR_ErrorCode SeriesGetter(const char* szName, Handle hChart, KR_FloatVector* pSeries, float* pfCentre, float* pfUpper,
                          float* pfLower, Series series, Scalars scalars)
{
    return KRFrame::Call(szName, [&] {
        // The handle is checked before the pointers, so a bad handle decides the error when both
        // are wrong.
        const ControlChart& chart = ChartOf<Chart>(hChart);
        // The casts give the list one element type, which a braced list in a range-for needs.
        for (const void* p : {static_cast<const void*>(pSeries), static_cast<const void*>(pfCentre),
                              static_cast<const void*>(pfUpper), static_cast<const void*>(pfLower)})
            RequirePointer(p);
        const NCDataVector<float>& values = series(chart);
        // The figures are gathered in locals, and the caller's floats are written only after the
        // series has been handed out. If computing or copying fails, they stay untouched.
        double centre = 0, upper = 0, lower = 0;
        scalars(chart, centre, upper, lower);
        HandOutSeries(values, pSeries);
        *pfCentre = ToFloat(centre);
        *pfUpper = ToFloat(upper);
        *pfLower = ToFloat(lower);
    });
}

// Shared body of the one-number getters: the small function passed as value picks the figure, and
// the rest is the handle check, pointer check and narrowing.
template <class Chart, class Handle, class Value>
KR_ErrorCode ScalarGetter(const char* szName, Handle hChart, float* pfValue, Value value)
{
    return KRFrame::Call(szName, [&] {
        const ControlChart& chart = ChartOf<Chart>(hChart);
        RequirePointer(pfValue);
        *pfValue = ToFloat(value(chart));
    });
}

// For series without centre and limits. The series is chosen by a pointer to a const member
// function, and the handle is always checked as a CuSum chart.
template <class Handle>
KR_ErrorCode CusumSeries(const char* szName, Handle hChart, KR_FloatVector* pSeries,
                         const NCDataVector<float>& (ControlChart::*series)() const, bool bNegate = false)
{
    return KRFrame::Call(szName, [&] {
        const ControlChart& chart = ChartOf<KRCusumControlChart>(hChart);
        RequirePointer(pSeries);
        // The parentheses around chart.*series are required, because the call operator binds more
        // tightly than .* does.
        HandOutSeries((chart.*series)(), pSeries, bNegate);
    });
}

Request Fixed(KR_Project hProject, KR_FloatVector hValues, int iSampleSize, float fTarget, float fStdDev)
{
    // Leaves hGrouping null and bRange false, which is what sends the request down the sample-size
    // path.
    Request r{hProject, hValues};
    r.iSampleSize = iSampleSize;
    r.fTarget = fTarget;
    r.fStdDev = fStdDev;
    return r;
}

Request Ranged(KR_Project hProject, KR_FloatVector hValues, KR_FloatVector hGrouping, float fRangeSize, float fTarget,
               float fStdDev)
{
    // The true sets bRange. The sample size stays 0, which is harmless because the range path does
    // not read it.
    Request r{hProject, hValues, hGrouping, true};
    r.fRangeSize = fRangeSize;
    r.fTarget = fTarget;
    r.fStdDev = fStdDev;
    return r;
}
} // namespace

// ---- Shewhart -------------------------------------------------------------------------------------

extern "C" KR_ErrorCode KR_GetShewhartControlChart(KR_Project hProject, KR_FloatVector hValues, int iChartType,
                                                   int iSampleSize, float fTarget, float fStdDev,
                                                   KR_ShewhartControlChart* pChart)
{
    return Shewhart(KR_FN(KR_GetShewhartControlChart), Fixed(hProject, hValues, iSampleSize, fTarget, fStdDev),
                    iChartType, pChart);
}

extern "C" KR_ErrorCode KR_GetShewhartRangeGroupControlChart(KR_Project hProject, KR_FloatVector hValues,
                                                             KR_FloatVector hGrouping, int iChartType, float fRangeSize,
                                                             float fTarget, float fStdDev,
                                                             KR_ShewhartControlChart* pChart)
{
    return Shewhart(KR_FN(KR_GetShewhartRangeGroupControlChart),
                    Ranged(hProject, hValues, hGrouping, fRangeSize, fTarget, fStdDev), iChartType, pChart);
}

extern "C" KR_ErrorCode KR_ClearShewhartControlChart(KR_ShewhartControlChart* pChart)
{
    return Clear<KRShewhartControlChart>(KR_FN(KR_ClearShewhartControlChart), pChart);
}

extern "C" KR_ErrorCode KR_GetSCCEstimatedStdDev(KR_ShewhartControlChart hChart, float* pfStdDevIndividual,
                                                 float* pfStdDevEstimated)
{
    return KRFrame::Call(KR_FN(KR_GetSCCEstimatedStdDev), [&] {
        const ControlChart& chart = ChartOf<KRShewhartControlChart>(hChart);
        // Both pointers are tested before either is written, so a null second pointer does not
        // leave the first result half delivered.
        RequirePointer(pfStdDevIndividual);
        RequirePointer(pfStdDevEstimated);
        *pfStdDevIndividual = ToFloat(chart.GetStdDev());
        *pfStdDevEstimated = ToFloat(chart.GetSigma());
    });
}

extern "C" KR_ErrorCode KR_GetSCCMean(KR_ShewhartControlChart hChart, KR_FloatVector* pMeans, float* pfCentre,
                                      float* pfUpper, float* pfLower)
{
    // The first lambda spells out its reference return type; with a deduced type it would return a
    // copy of the whole vector.
    return SeriesGetter<KRShewhartControlChart>(
        KR_FN(KR_GetSCCMean), hChart, pMeans, pfCentre, pfUpper, pfLower,
        [](const ControlChart& c) -> const NCDataVector<float>& { return c.GetSubgroupMeans(); },
        [](const ControlChart& c, double& m, double& u, double& l) {
            // The order centre, upper, lower must match the scalars call in SeriesGetter, since
            // three double references can be exchanged unnoticed.
            m = c.GetCentre();
            u = c.GetUCL();
            l = c.GetLCL();
        });
}

extern "C" KR_ErrorCode KR_GetSCCRange(KR_ShewhartControlChart hChart, KR_FloatVector* pRanges, float* pfMeanRange,
                                       float* pfUpper, float* pfLower)
{
    return SeriesGetter<KRShewhartControlChart>(
        KR_FN(KR_GetSCCRange), hChart, pRanges, pfMeanRange, pfUpper, pfLower,
        [](const ControlChart& c) -> const NCDataVector<float>& { return c.GetSubgroupRanges(); },
        [](const ControlChart& c, double& m, double& u, double& l) {
            // Centre and limits here belong to the subgroup ranges, not to the means that
            // KR_GetSCCMean reports.
            m = c.GetMeanRange();
            u = c.GetRangeUCL();
            l = c.GetRangeLCL();
        });
}

extern "C" KR_ErrorCode KR_GetSCCStdDev(KR_ShewhartControlChart hChart, KR_FloatVector* pStdDevs, float* pfMeanStdDev,
                                        float* pfUpper, float* pfLower)
{
    return SeriesGetter<KRShewhartControlChart>(
        KR_FN(KR_GetSCCStdDev), hChart, pStdDevs, pfMeanStdDev, pfUpper, pfLower,
        [](const ControlChart& c) -> const NCDataVector<float>& { return c.GetSubgroupStdDevs(); },
        [](const ControlChart& c, double& m, double& u, double& l) {
            m = c.GetMeanStdDev();
            u = c.GetStdDevUCL();
            l = c.GetStdDevLCL();
        });
}

// ---- EWMA -----------------------------------------------------------------------------------------

extern "C" KR_ErrorCode KR_GetEWMAControlChart(KR_Project hProject, KR_FloatVector hValues, int iSampleSize,
                                               float fLambda, float fTarget, float fStdDev, KR_EWMAType eType,
                                               KR_EWMAControlChart* pChart)
{
    // Lambda travels beside the Request rather than in it, because only this family has one.
    return EWMA(KR_FN(KR_GetEWMAControlChart), Fixed(hProject, hValues, iSampleSize, fTarget, fStdDev), fLambda, eType,
                pChart);
}

extern "C" KR_ErrorCode KR_GetEWMARangeControlChart(KR_Project hProject, KR_FloatVector hValues,
                                                    KR_FloatVector hGrouping, float fRangeSize, float fLambda,
                                                    float fTarget, float fStdDev, KR_EWMAType eType,
                                                    KR_EWMAControlChart* pChart)
{
    // Range size, lambda, target and standard deviation are all floats, so their order here has to
    // be kept by hand.
    return EWMA(KR_FN(KR_GetEWMARangeControlChart), Ranged(hProject, hValues, hGrouping, fRangeSize, fTarget, fStdDev),
                fLambda, eType, pChart);
}

extern "C" KR_ErrorCode KR_ClearEWMAControlChart(KR_EWMAControlChart* pChart)
{
    return Clear<KREWMAControlChart>(KR_FN(KR_ClearEWMAControlChart), pChart);
}

extern "C" KR_ErrorCode KR_GetEWMALambda(KR_EWMAControlChart hChart, float* pfLambda)
{
    // Reading lambda can cause work: when none was given, the first request makes the estimate
    // that later calls reuse.
    return ScalarGetter<KREWMAControlChart>(KR_FN(KR_GetEWMALambda), hChart, pfLambda,
                                            [](const ControlChart& c) { return c.GetEWMALambda(); });
}

extern "C" KR_ErrorCode KR_GetEWMAStdDevIndividual(KR_EWMAControlChart hChart, float* pfValue)
{
    return ScalarGetter<KREWMAControlChart>(KR_FN(KR_GetEWMAStdDevIndividual), hChart, pfValue,
                                            [](const ControlChart& c) { return c.GetStdDev(); });
}

extern "C" KR_ErrorCode KR_GetEWMAStdDev(KR_EWMAControlChart hChart, float* pfValue)
{
    return ScalarGetter<KREWMAControlChart>(KR_FN(KR_GetEWMAStdDev), hChart, pfValue,
                                            [](const ControlChart& c) { return c.GetEWMAStdDev(); });
}

extern "C" KR_ErrorCode KR_GetEWMAStdDevProcess(KR_EWMAControlChart hChart, float* pfValue)
{
    return ScalarGetter<KREWMAControlChart>(KR_FN(KR_GetEWMAStdDevProcess), hChart, pfValue,
                                            [](const ControlChart& c) { return c.GetSigma(); });
}

extern "C" KR_ErrorCode KR_GetEWMAVector(KR_EWMAControlChart hChart, KR_FloatVector* pSeries, float* pfCentre,
                                         float* pfUpper, float* pfLower)
{
    return SeriesGetter<KREWMAControlChart>(
        KR_FN(KR_GetEWMAVector), hChart, pSeries, pfCentre, pfUpper, pfLower,
        [](const ControlChart& c) -> const NCDataVector<float>& { return c.GetEWMA(); },
        [](const ControlChart& c, double& m, double& u, double& l) {
            m = c.GetCentre();
            // The EWMA has limits of its own; GetUCL and GetLCL serve the Shewhart mean series.
            u = c.GetEWMAUCL();
            l = c.GetEWMALCL();
        });
}

// ---- CuSum ----------------------------------------------------------------------------------------

extern "C" KR_ErrorCode KR_GetCusumControlChart(KR_Project hProject, KR_FloatVector hValues, int iSampleSize,
                                                float fTarget, float fStdDev, KR_CusumControlChart* pChart)
{
    return Cusum(KR_FN(KR_GetCusumControlChart), Fixed(hProject, hValues, iSampleSize, fTarget, fStdDev), pChart);
}

extern "C" KR_ErrorCode KR_GetCusumRangeControlChart(KR_Project hProject, KR_FloatVector hValues,
                                                     KR_FloatVector hGrouping, float fRangeSize, float fTarget,
                                                     float fStdDev, KR_CusumControlChart* pChart)
{
    return Cusum(KR_FN(KR_GetCusumRangeControlChart),
                 Ranged(hProject, hValues, hGrouping, fRangeSize, fTarget, fStdDev), pChart);
}

extern "C" KR_ErrorCode KR_ClearCusumControlChart(KR_CusumControlChart* pChart)
{
    return Clear<KRCusumControlChart>(KR_FN(KR_ClearCusumControlChart), pChart);
}

extern "C" KR_ErrorCode KR_GetCusumActionLimit(KR_CusumControlChart hChart, float* pfValue)
{
    // By the header's rule the limit is 4.5 s and the dead band s / 2, so s = 2 gives 9 and 1.
    return ScalarGetter<KRCusumControlChart>(KR_FN(KR_GetCusumActionLimit), hChart, pfValue,
                                             [](const ControlChart& c) { return c.GetActionLimit(); });
}

extern "C" KR_ErrorCode KR_GetCusumDeadBand(KR_CusumControlChart hChart, float* pfValue)
{
    return ScalarGetter<KRCusumControlChart>(KR_FN(KR_GetCusumDeadBand), hChart, pfValue,
                                             [](const ControlChart& c) { return c.GetDeadBand(); });
}

extern "C" KR_ErrorCode KR_GetCusumTarget(KR_CusumControlChart hChart, float* pfValue)
{
    // The target is read as the chart's centre, so this getter also answers when no target was
    // given.
    return ScalarGetter<KRCusumControlChart>(KR_FN(KR_GetCusumTarget), hChart, pfValue,
                                             [](const ControlChart& c) { return c.GetCentre(); });
}

extern "C" KR_ErrorCode KR_GetCusumStdDevIndividual(KR_CusumControlChart hChart, float* pfValue)
{
    return ScalarGetter<KRCusumControlChart>(KR_FN(KR_GetCusumStdDevIndividual), hChart, pfValue,
                                             [](const ControlChart& c) { return c.GetStdDev(); });
}

extern "C" KR_ErrorCode KR_GetCusumStdDevProcess(KR_CusumControlChart hChart, float* pfValue)
{
    return ScalarGetter<KRCusumControlChart>(KR_FN(KR_GetCusumStdDevProcess), hChart, pfValue,
                                             [](const ControlChart& c) { return c.GetSigma(); });
}

extern "C" KR_ErrorCode KR_GetCusumDevFromTarget(KR_CusumControlChart hChart, KR_FloatVector* pSeries)
{
    // Handed out with its signs unchanged, as bNegate keeps its default of false.
    return CusumSeries(KR_FN(KR_GetCusumDevFromTarget), hChart, pSeries, &ControlChart::GetDevFromTarget);
}

extern "C" KR_ErrorCode KR_GetCusumHigh(KR_CusumControlChart hChart, KR_FloatVector* pSeries)
{
    return CusumSeries(KR_FN(KR_GetCusumHigh), hChart, pSeries, &ControlChart::GetHighCuSum);
}

extern "C" KR_ErrorCode KR_GetCusumLow(KR_CusumControlChart hChart, KR_FloatVector* pSeries)
{
    // The final true asks for negation: a stored low sum of 3 is delivered as -3, which puts it
    // below zero opposite the high sums.
    return CusumSeries(KR_FN(KR_GetCusumLow), hChart, pSeries, &ControlChart::GetLowCuSum, true);
}
