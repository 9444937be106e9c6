// Statistical process control charts of one series of values: Shewhart
// mean charts with range or standard-deviation companions, EWMA charts and
// tabular CuSum charts.
//
// Invariants:
// 1. -99 in a double member means "not computed" or "not given"; -99 in a
//    vector is a missing value. Inputs are float, sums are in double.
// 2. The constructors compute the subgroup statistics, the centre and the
//    Shewhart limits at once; EWMA and CuSum results are computed on their
//    first request and cached (the const getters fill caches, so one chart
//    is used by one thread at a time).
// 3. A factor is only ever read inside its table: a subgroup size outside
//    a table gives -99 for everything derived from that factor.
// 4. The labelled walk forms one subgroup per interval, the empty ones
//    included (a -99 entry each), however many there are. It is refused
//    with NCError before any subgroup is formed only when it cannot be had:
//    a walk that cannot end (a step that is zero, not finite or too small
//    to move the bound, a label no bound passes), or more subgroups than a
//    series (an int count) or memory holds.
//
// Errors: NCError for refused input (subgroup size below 1, a labelled walk
// that cannot be had); a label vector of another length than the values
// breaks the caller's contract (PreconditionViolation, condition
// "rDataVector.Size() == rGroupingVector.size()"). Missing values never
// fail.
#pragma once

#include <string>
#include <vector>

#include "nc/mat/DataVector.h"
#include "nc/util/MissingValue.h"

namespace ControlChartEnum
{
enum ControlType : int
{
    Individual = 0,
    MeanRange = 1,
    MeanStdDev = 2,
    CuSum = 3,
    EWMA = 4,
    EWMAShewhart = 5
};

enum EWMAType : int
{
    Filter = 0,
    Predictive = 1,
    None = 2
};

// Exact, case-sensitive names: "Mean/Range" 1, "Mean/StdDev" 2, "CuSum" 3,
// anything else 0.
ControlType ToControlType(const std::string& strName);
// 1 "Mean/Range", 2 "Mean/StdDev", 3 "CuSum", anything else "Individual".
std::string FromControlType(ControlType eType);
// The translated display name (context "Control chart type").
std::string FromControlTypeLocale(ControlType eType);
// "Predictive" 1, "Filter" 0, anything else 2.
EWMAType ToEWMAType(const std::string& strName);
// 1 "Predictive", 0 "Filter", anything else "".
std::string ToString(EWMAType eType);
} // namespace ControlChartEnum

namespace detail
{
// The upper bound of the first labelled subgroup: the first non-missing
// label plus step (step alone when every label is missing).
double GetAccRangeSum(const NCDataVector<float>& rLabels, double dStep);

// The most subgroups a labelled walk may form: one entry each in a series,
// whose size is an int.
inline constexpr long long kMaxLabelSubgroups = 2147483647;
inline constexpr long long kEndlessLabelWalk = -1;

// The number of subgroups the labelled walk over the present labels forms
// (over the positions whose value in *pValues is present too, when pValues
// is given): one per interval up to the last label, the empty ones
// included. kEndlessLabelWalk when the walk cannot end (a step that is not
// a finite non-zero number, a bound that the step no longer moves, a label
// no bound passes); kMaxLabelSubgroups + 1 when there are more than
// kMaxLabelSubgroups, found without walking them where the labels alone
// say so.
long long CountLabelSubgroups(const NCDataVector<float>* pValues, const NCDataVector<float>& rLabels, double dStep);

// Whether the labelled walk over rLabels with dStep ends (however many
// subgroups it forms).
bool IsUsableLabelStep(const NCDataVector<float>& rLabels, double dStep);

// Means of the labelled subgroups into rMeans (cleared first), the size of
// each subgroup into pSizes when given; returns the number of values in all
// subgroups over the number of non-empty subgroups (0 without values).
// Throws NCError for a walk that cannot be had (invariant 4) and
// PreconditionViolation for vectors of unequal length.
double SubgroupMean(const NCDataVector<float>& rValues, const NCDataVector<float>& rLabels, double dStep,
                    NCDataVector<float>& rMeans, std::vector<int>* pSizes);
// Standard deviations (divisor k - 1, -99 below two values) of the labelled
// subgroups into rStdDevs (cleared first).
void SubgroupStdDev(const NCDataVector<float>& rValues, const NCDataVector<float>& rLabels, double dStep,
                    NCDataVector<float>& rStdDevs);
// Ranges (max - min, 0 for one value) of the labelled subgroups.
void SubgroupRange(const NCDataVector<float>& rValues, const NCDataVector<float>& rLabels, double dStep,
                   NCDataVector<float>& rRanges);
} // namespace detail

class ControlChart
{
public:
    using ControlType = ControlChartEnum::ControlType;
    using EWMAType = ControlChartEnum::EWMAType;

    // Fixed-size subgroups of consecutive values; the last N mod n values
    // belong to no subgroup. Throws NCError for n < 1.
    ControlChart(ControlType eType, const NCDataVector<float>& rValues, int iSubgroupSize, EWMAType eEWMAType);
    // Subgroups by label intervals of width fStep; one label per value.
    // The subgroup size is the rounded average number of labels per
    // non-empty subgroup. PreconditionViolation for unequal lengths, NCError
    // for a walk that cannot be had (see invariant 4).
    ControlChart(ControlType eType, const NCDataVector<float>& rValues, const NCDataVector<float>& rLabels, float fStep,
                 EWMAType eEWMAType);
    // Copies carry no CuSum series; they are recomputed on request.
    ControlChart(const ControlChart&) = default;
    ControlChart& operator=(const ControlChart&) = default;
    ~ControlChart() = default;

    // ---- settings (-99 is ignored) ----
    void SetTarget(double dTarget);
    // A known standard deviation of individual values.
    void SetStdDevSubgroup(double dSigma);
    void SetMeanRangeValues(double dMeanRange);
    void SetStdDevValues(double dMeanStdDev);
    void SetEWMALambda(double dLambda) { mdEWMALambda = dLambda; }
    void SetSymmetric(bool b) { mbSymmetric = b; }
    void SetFirstValueAsTarget(bool b) { mbFirstValueAsTarget = b; }
    // The EWMA value before the series (EWMA types only).
    void SetPrevious(double dPrevious);
    // The CuSum sums before the series (CuSum type only).
    void SetPrevious(double dLow, double dHigh);

    // ---- Shewhart results ----
    ControlType GetControlType() const { return meControlType; }
    EWMAType GetEWMAType() const { return meEWMAType; }
    int GetSubgroupSize() const { return miSubgroupSize; }
    const NCDataVector<float>& GetSubgroupMeans() const { return mSubgroupMeans; }
    const NCDataVector<float>& GetSubgroupRanges() const { return mSubgroupRanges; }
    const NCDataVector<float>& GetSubgroupStdDevs() const { return mSubgroupStdDevs; }
    const NCDataVector<float>& GetLabelMeans() const { return mLabelMeans; }
    const std::vector<int>& GetSubgroupSizes() const { return mvecSubgroupSizes; }
    double GetCentre() const { return mdCentre; }
    double GetUCL() const { return mdUCL; }
    double GetLCL() const { return mdLCL; }
    double GetMeanRange() const { return mdMeanRange; }
    double GetRangeUCL() const { return mdRangeUCL; }
    double GetRangeLCL() const { return mdRangeLCL; }
    // Estimate of the standard deviation of individual values (or the
    // known one).
    double GetSigma() const { return mdSigma; }
    // Sample standard deviation of all non-missing values.
    double GetStdDev() const { return mdStdDev; }
    double GetMeanStdDev() const { return mdMeanStdDev; }
    double GetStdDevUCL() const { return mdStdDevUCL; }
    double GetStdDevLCL() const { return mdStdDevLCL; }
    // Standard deviation of the plotted points: mdSigma for subgroup size
    // 1, else from successive differences of the means (cached); -99 with
    // fewer than two present means.
    double GetMSSD() const;

    // ---- EWMA ----
    // The EWMA series of the plotted points into rOut (grown to N missing
    // values when shorter, never shrunk).
    void CalculateEWMA(NCDataVector<float>& rOut, double dLambda, EWMAType eType) const;
    const NCDataVector<float>& GetEWMA() const;
    // The given lambda, else the estimate (computed once).
    double GetEWMALambda() const;
    double EstimateLambda(double dStart, double dStep) const;
    double CalculateSumErrForEstimatedLambda(NCDataVector<float>& rWork, double dLambda) const;
    // The limits are -99 when lambda lies outside [0, 2) or is not a
    // number, and when the centre or the point sigma is missing.
    void CalculateEWMALimits() const;
    double GetEWMAUCL() const;
    double GetEWMALCL() const;
    double GetEWMAStdDev() const;

    // ---- CuSum ----
    void CalculateCuSum() const;
    double GetActionLimit() const;
    double GetDeadBand() const;
    const NCDataVector<float>& GetHighCuSum() const;
    // The low sums as non-negative numbers.
    const NCDataVector<float>& GetLowCuSum() const;
    const NCDataVector<float>& GetDevFromTarget() const;

    void ImportLimits(const ControlChart& rOther);

    // ---- subgroup statistics and factors ----
    void SubgroupMean(const NCDataVector<float>& rValues, int n);
    void SubgroupStdDev(const NCDataVector<float>& rValues, int n);
    void SubgroupRange(const NCDataVector<float>& rValues, int n);
    // Average number of labels per non-empty subgroup (0 without any, and
    // for a walk that cannot end; NCError for more subgroups than a series
    // holds); rMaxSize receives the largest subgroup.
    static double SubGroupRangeSize(const NCDataVector<float>& rLabels, float fStep, double& rMaxSize);

    // Factor lookups; -99 outside their tables (d2: 2..50, then the
    // quadratic approximation above 50; D3, D4: 2..25; A2 2..50; A3 2..100).
    static double GetD2(unsigned long n);
    static double GetD3(unsigned long n);
    static double GetD4(unsigned long n);
    static double GetA2(unsigned long n);
    static double GetA3(unsigned long n);
    // The tables themselves: A2, A3, B3, B4 (2..25) and c4 (2..100); -99
    // outside.
    static double GetTabledA2(unsigned long n);
    static double GetTabledA3(unsigned long n);
    static double GetC4(unsigned long n);
    static double GetB3(unsigned long n);
    static double GetB4(unsigned long n);

private:
    void Finish(const NCDataVector<float>& rValues);
    void ResetEWMALimits() const;

    ControlType meControlType;
    int miSubgroupSize;
    NCDataVector<float> mSubgroupMeans;
    NCDataVector<float> mSubgroupRanges;
    NCDataVector<float> mSubgroupStdDevs;
    NCDataVector<float> mLabelMeans;
    std::vector<int> mvecSubgroupSizes;
    double mdCentre = NCMissing::kMisDouble;
    double mdUCL = NCMissing::kMisDouble;
    double mdLCL = NCMissing::kMisDouble;
    double mdMeanRange = NCMissing::kMisDouble;
    double mdRangeUCL = NCMissing::kMisDouble;
    double mdRangeLCL = NCMissing::kMisDouble;
    double mdSigma = NCMissing::kMisDouble;
    double mdStdDev = NCMissing::kMisDouble;
    double mdMeanStdDev = NCMissing::kMisDouble;
    double mdStdDevUCL = NCMissing::kMisDouble;
    double mdStdDevLCL = NCMissing::kMisDouble;
    mutable double mdActionLimit = NCMissing::kMisDouble;
    mutable double mdDeadBand = NCMissing::kMisDouble;
    // The CuSum series; a copy of a chart starts without them.
    struct CuSumSeries
    {
        CuSumSeries() = default;
        CuSumSeries(const CuSumSeries&) {}
        CuSumSeries& operator=(const CuSumSeries&)
        {
            Clear();
            return *this;
        }
        void Clear()
        {
            mDevFromTarget = NCDataVector<float>();
            mHighCuSum = NCDataVector<float>();
            mLowCuSum = NCDataVector<float>();
        }
        NCDataVector<float> mDevFromTarget;
        NCDataVector<float> mHighCuSum;
        NCDataVector<float> mLowCuSum;
    };
    mutable CuSumSeries mCuSum;
    mutable double mdEWMALambda = NCMissing::kMisDouble;
    mutable NCDataVector<float> mEWMA;
    mutable double mdEWMAUCL = NCMissing::kMisDouble;
    mutable double mdEWMALCL = NCMissing::kMisDouble;
    mutable double mdEWMAStdDev = NCMissing::kMisDouble;
    mutable double mdPointSigma = NCMissing::kMisDouble;
    double mdPreviousEWMA = NCMissing::kMisDouble;
    double mdPreviousLowCuSum = NCMissing::kMisDouble;
    double mdPreviousHighCuSum = NCMissing::kMisDouble;
    bool mbFirstValueAsTarget = false;
    bool mbSymmetric = false;
    EWMAType meEWMAType;
};
