/*
 * Turns a series of single-precision values into the centre, limits and derived series of
 * Shewhart, CuSum and EWMA control charts. The constructors reduce the values to subgroup means,
 * plus ranges or standard deviations where the type needs them, and Finish derives the centre,
 * sigma and limits from these. Subgroups have either a fixed size or are cut by walking a label
 * per value, and such a walk is counted before it runs so that it is known to end. CuSum sums,
 * EWMA series, lambda and EWMA limits are computed on first request and cached by const getters,
 * with a missing number or an empty series meaning "not computed yet". Setters called after
 * construction replace the centre or sigma and adjust the stored limits that follow from them.
 */
#include "nc/mat/charts/controlchart.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "utl/Locales.h"
#include "utl/Precondition.h"

namespace
{
using NCMissing::kMisDouble;

bool Miss(double v)
{
    // An exact comparison: NaN is unequal to the marker, so it counts as a value here and runs on
    // through the arithmetic.
    return v == kMisDouble;
}

// The published factors for variables control charts, indexed by n - 2.
constexpr float kA2[] = {1.880f, 1.023f, 0.729f, 0.577f, 0.483f, 0.419f, 0.373f, 0.337f,
                         0.308f, 0.285f, 0.266f, 0.249f, 0.235f, 0.223f, 0.212f, 0.203f,
                         0.194f, 0.187f, 0.180f, 0.173f, 0.167f, 0.162f, 0.157f, 0.153f};
// Like the other tables of 24 entries this one covers n = 2 to 25; larger subgroups get missing
// limits.
constexpr float kA3[] = {2.659f, 1.954f, 1.628f, 1.427f, 1.287f, 1.182f, 1.099f, 1.032f,
                         0.975f, 0.927f, 0.886f, 0.850f, 0.817f, 0.789f, 0.763f, 0.739f,
                         0.718f, 0.698f, 0.680f, 0.663f, 0.647f, 0.633f, 0.619f, 0.606f};
// The zeros for n = 2 to 5 are real lower limits, not gaps: Times turns them into a limit of 0,
// which differs from a missing one.
constexpr float kB3[] = {0.0f,   0.0f,   0.0f,   0.0f,   0.030f, 0.118f, 0.185f, 0.239f,
                         0.284f, 0.321f, 0.354f, 0.382f, 0.406f, 0.428f, 0.448f, 0.466f,
                         0.482f, 0.497f, 0.510f, 0.523f, 0.534f, 0.545f, 0.555f, 0.565f};
constexpr float kB4[] = {3.267f, 2.568f, 2.266f, 2.089f, 1.970f, 1.882f, 1.815f, 1.761f,
                         1.716f, 1.679f, 1.646f, 1.618f, 1.594f, 1.572f, 1.552f, 1.534f,
                         1.518f, 1.503f, 1.490f, 1.477f, 1.466f, 1.455f, 1.445f, 1.435f};
constexpr float kD3[] = {0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.076f, 0.136f, 0.184f,
                         0.223f, 0.256f, 0.283f, 0.307f, 0.328f, 0.347f, 0.363f, 0.378f,
                         0.391f, 0.403f, 0.415f, 0.425f, 0.434f, 0.443f, 0.451f, 0.459f};
constexpr float kD4[] = {3.267f, 2.574f, 2.282f, 2.114f, 2.004f, 1.924f, 1.864f, 1.816f,
                         1.777f, 1.744f, 1.717f, 1.693f, 1.672f, 1.653f, 1.637f, 1.622f,
                         1.608f, 1.597f, 1.585f, 1.575f, 1.566f, 1.557f, 1.548f, 1.541f};
// With 49 entries this table reaches n = 50, the point from which GetD2 changes to a formula.
// Sigma can therefore be had from a mean range for subgroups too large for the limit tables.
constexpr float kd2[] = {1.128f, 1.693f, 2.059f, 2.326f, 2.534f, 2.704f, 2.847f, 2.970f, 3.078f, 3.173f,
                         3.258f, 3.336f, 3.407f, 3.472f, 3.532f, 3.588f, 3.640f, 3.689f, 3.735f, 3.778f,
                         3.819f, 3.858f, 3.895f, 3.931f, 3.964f, 3.997f, 4.027f, 4.057f, 4.086f, 4.113f,
                         4.139f, 4.165f, 4.189f, 4.213f, 4.236f, 4.259f, 4.280f, 4.301f, 4.322f, 4.341f,
                         4.361f, 4.379f, 4.398f, 4.415f, 4.433f, 4.450f, 4.466f, 4.482f, 4.498f};
// Four decimals up to n = 25, the exact value to six decimals beyond.
constexpr float kc4[] = {
    0.7979f,   0.8862f,   0.9213f,   0.9400f,   0.9515f,   0.9594f,   0.9650f,   0.9693f,   0.9727f,   0.9754f,
    0.9776f,   0.9794f,   0.9810f,   0.9823f,   0.9835f,   0.9845f,   0.9854f,   0.9862f,   0.9869f,   0.9876f,
    0.9882f,   0.9887f,   0.9892f,   0.9896f,   0.990052f, 0.990433f, 0.990786f, 0.991113f, 0.991418f, 0.991703f,
    0.991969f, 0.992219f, 0.992454f, 0.992675f, 0.992884f, 0.993080f, 0.993267f, 0.993443f, 0.993611f, 0.993770f,
    0.993922f, 0.994066f, 0.994203f, 0.994335f, 0.994460f, 0.994580f, 0.994695f, 0.994806f, 0.994911f, 0.995013f,
    0.995110f, 0.995204f, 0.995294f, 0.995381f, 0.995465f, 0.995546f, 0.995624f, 0.995699f, 0.995772f, 0.995842f,
    0.995910f, 0.995976f, 0.996040f, 0.996102f, 0.996161f, 0.996219f, 0.996276f, 0.996330f, 0.996383f, 0.996435f,
    0.996485f, 0.996534f, 0.996581f, 0.996627f, 0.996672f, 0.996716f, 0.996759f, 0.996800f, 0.996841f, 0.996880f,
    0.996918f, 0.996956f, 0.996993f, 0.997028f, 0.997063f, 0.997097f, 0.997131f, 0.997163f, 0.997195f, 0.997226f,
    0.997257f, 0.997286f, 0.997315f, 0.997344f, 0.997372f, 0.997399f, 0.997426f, 0.997452f, 0.997478f};

// The table entry for n, or -99 when n lies outside the table.
template <std::size_t N>
double Lookup(const float (&table)[N], unsigned long n)
{
    // Index 0 belongs to n = 2. With 24 entries, n = 25 reads index 23 and n = 26 is already
    // missing.
    if (n < 2 || n - 2 >= N)
        return kMisDouble;
    return table[n - 2];
}

unsigned long Size(int n)
{
    // A negative size becomes 0, which no table holds, instead of wrapping to a huge unsigned
    // number.
    return n < 0 ? 0ul : static_cast<unsigned long>(n);
}

// a * b, missing when either is.
double Times(double a, double b)
{
    return Miss(a) || Miss(b) ? kMisDouble : a * b;
}

// c + f * s (or c - f * s), missing when any of them is.
double Limit(double c, double f, double s, double sign)
{
    // The sign is 1 for the upper limit and -1 for the lower one; both use the same factor, so the
    // limits lie symmetrically about c.
    return Miss(c) || Miss(f) || Miss(s) ? kMisDouble : c + sign * f * s;
}

// 3 / (f sqrt(n)): the limit factor of means of n from the bias factor f.
double ThreeSigmaFactor(double f, unsigned long n)
{
    // With d2 as the bias factor and n = 5 this is 3 / (2.326 * 2.236) = 0.577, the tabled A2.
    return Miss(f) ? kMisDouble : 3 / (f * std::sqrt(static_cast<double>(n)));
}

double Ratio(double a, double b)
{
    // A zero divisor gives missing rather than infinity, so callers have one case to test for.
    return Miss(a) || Miss(b) || b == 0 ? kMisDouble : a / b;
}

// Nearly equal: within single-precision epsilon of the larger magnitude.
bool NearlyEqual(double a, double b)
{
    int e = 0;
    // frexp returns a mantissa in [0.5, 1), so 1.0 has e = 1 and the tolerance around it is 2^-22.
    // For two zeros e is 0 and the difference of 0 passes.
    std::frexp(std::fabs(a) > std::fabs(b) ? a : b, &e);
    return std::fabs(a - b) <= std::ldexp(1.0, e - 23);
}

// Sample standard deviation of a group in two passes (the one-pass form
// cancels when the values sit far from zero); missing below two values.
float GroupStdDev(const std::vector<float>& group)
{
    const std::size_t k = group.size();
    // The divisor k - 1 would be 0 for one value. GroupRange differs here: a single value has the
    // range 0, not a missing one.
    if (k < 2)
        return static_cast<float>(kMisDouble);
    double s1 = 0;
    for (float v : group)
        s1 += v;
    const double mean = s1 / static_cast<double>(k);
    double ss = 0;
    // The mean is a double, so the differences and squares are formed in double precision although
    // the values are floats.
    for (float v : group)
        ss += (v - mean) * (v - mean);
    return static_cast<float>(std::sqrt(ss / static_cast<double>(k - 1)));
}

float GroupMean(const std::vector<float>& group)
{
    // An empty subgroup still yields an entry, a missing one, so the position in the result stays
    // the number of the subgroup.
    if (group.empty())
        return static_cast<float>(kMisDouble);
    double s = 0;
    for (float v : group)
        s += v;
    return static_cast<float>(s / static_cast<double>(group.size()));
}

float GroupRange(const std::vector<float>& group)
{
    if (group.empty())
        return static_cast<float>(kMisDouble);
    // The group is known to hold a value here; on an empty one both iterators would be the end and
    // could not be read.
    const auto [lo, hi] = std::minmax_element(group.begin(), group.end());
    return *hi - *lo;
}

// The non-missing values of fixed-size subgroup g (1-based) of size n.
void FixedGroup(const NCDataVector<float>& rValues, int n, int g, std::vector<float>& group)
{
    group.clear();
    // Positions are 1-based: for n = 5, subgroup 2 covers positions 6 to 10. The group may end up
    // shorter than n, or empty, when values are missing.
    for (int i = (g - 1) * n + 1; i <= g * n; ++i)
        if (!NCDataVector<float>::IsMissing(rValues[i]))
            group.push_back(rValues[i]);
}

// Fills rOut (grown to G entries when shorter) with the statistic of each
// fixed-size subgroup.
template <class Statistic>
void FixedGroups(const NCDataVector<float>& rValues, int n, NCDataVector<float>& rOut, Statistic statistic)
{
    // Must come before the division below, which a size of 0 would break.
    if (n < 1)
        throw NCError(ExceptionMessage("The subgroup size must be at least 1."));
    // Integer division drops an incomplete subgroup at the end: 23 values of size 5 give 4
    // subgroups, and the last 3 values enter no statistic.
    const int G = rValues.Size() / n;
    if (rOut.Size() < G)
        rOut.Resize(G, static_cast<float>(kMisDouble));
    // One buffer serves all subgroups; FixedGroup clears it at the start of each.
    std::vector<float> group;
    group.reserve(static_cast<std::size_t>(n));
    for (int g = 1; g <= G; ++g) {
        FixedGroup(rValues, n, g, group);
        rOut(g, statistic(group));
    }
}

// One label per value: a caller's contract, checked in the chart's own
// source wherever a labelled walk starts.
const char* const kOneLabelPerValue = "rDataVector.Size() == rGroupingVector.size()";
const char* const kChartSource = "submodules/nc-lib/nc/mat/controlchart";

const char* const kUnusableStep =
    "The range size does not divide the grouping values into a usable number of subgroups.";

// The subgroups of a walk that cannot be had: more than a series holds, or
// more than memory holds.
[[noreturn]] void RefuseSubgroups(long long nSubgroups)
{
    // CountLabelSubgroups stops counting one past the limit, so in this case the true number is
    // unknown and the message names the limit instead.
    if (nSubgroups > detail::kMaxLabelSubgroups)
        throw NCError(ExceptionMessage("The range size divides the grouping values into more than {1} subgroups, "
                                       "more than a series holds.") %
                      std::to_string(detail::kMaxLabelSubgroups));
    throw NCError(ExceptionMessage("The range size divides the grouping values into {1} subgroups, more than memory "
                                   "holds.") %
                  std::to_string(nSubgroups));
}

// The labelled walk: positions with a missing value or label are skipped;
// a label past the current bound closes the subgroup (empty ones too) and
// moves the bound on by step until the label belongs. close(group) is
// called for every closed subgroup, the last one only when it holds a
// value. Before the walk its subgroups are counted and reserve(count) is
// called; NCError for a walk that cannot end, or subgroups that a series
// or memory cannot hold (an allocation that fails in reserve), and
// PreconditionViolation for a label vector of another length.
template <class Reserve, class Close>
void WalkLabelGroups(const NCDataVector<float>& rValues, const NCDataVector<float>& rLabels, double dStep,
                     Reserve reserve, Close close)
{
    // Comes first because the counting below reads the values at the positions of the labels.
    DV_PRECONDITION_AT(rValues.Size() == rLabels.Size(), kOneLabelPerValue, kChartSource);
    const long long nSubgroups = detail::CountLabelSubgroups(&rValues, rLabels, dStep);
    if (nSubgroups == detail::kEndlessLabelWalk)
        throw NCError(ExceptionMessage(kUnusableStep));
    if (nSubgroups > detail::kMaxLabelSubgroups)
        RefuseSubgroups(nSubgroups);
    // The try block covers the reservation alone. Exceptions thrown later by close are passed on
    // as they are.
    try {
        reserve(static_cast<int>(nSubgroups));
    } catch (const std::bad_alloc&) {
        RefuseSubgroups(nSubgroups);
    } catch (const std::length_error&) {
        // A standard vector reports a capacity beyond its maximum with length_error rather than
        // bad_alloc; both mean the same to the caller.
        RefuseSubgroups(nSubgroups);
    }
    // The same start as in CountLabelSubgroups. The two walks must move their bounds alike, or the
    // reserved count and the proof that the loop ends no longer hold.
    double bound = detail::GetAccRangeSum(rLabels, dStep);
    std::vector<float> group;
    for (int i = 1; i <= rValues.Size(); ++i) {
        const float v = rValues[i], l = rLabels[i];
        if (NCDataVector<float>::IsMissing(v) || NCDataVector<float>::IsMissing(l))
            continue;
        // A label equal to the bound opens the next subgroup. Labels 1, 1, 2, 5 with step 2 start
        // with bound 3: the 5 closes the first three, moves the bound to 5, closes an empty
        // subgroup and joins at bound 7. The bound never moves back, so a later smaller label
        // joins the current subgroup.
        while (dStep > 0 ? !(l < bound) : !(l > bound)) {
            close(group);
            group.clear();
            bound += dStep;
        }
        group.push_back(v);
    }
    // The group is empty here only if no position had both a value and a label, since a closed
    // subgroup is followed at once by the value that closed it.
    if (!group.empty())
        close(group);
}

template <class Statistic>
void LabelGroups(const NCDataVector<float>& rValues, const NCDataVector<float>& rLabels, double dStep,
                 NCDataVector<float>& rOut, Statistic statistic)
{
    // The results are collected apart and assigned at the end, so a walk that throws leaves rOut
    // as it was.
    NCDataVector<float> out;
    WalkLabelGroups(
        rValues, rLabels, dStep, [&](int n) { out.Reserve(n); },
        [&](const std::vector<float>& group) { out.push_back(statistic(group)); });
    rOut = out;
}
} // namespace

// ---- names ----------------------------------------------------------------------------------------

namespace ControlChartEnum
{
// The EWMA chart types have no name of their own: FromControlType writes "Individual" for them,
// and that name, like an unknown one, is read back as Individual.
ControlType ToControlType(const std::string& strName)
{
    if (strName == "Mean/Range")
        return MeanRange;
    if (strName == "Mean/StdDev")
        return MeanStdDev;
    if (strName == "CuSum")
        return CuSum;
    return Individual;
}

std::string FromControlType(ControlType eType)
{
    switch (eType) {
    case MeanRange:
        return "Mean/Range";
    case MeanStdDev:
        return "Mean/StdDev";
    case CuSum:
        return "CuSum";
    default:
        return "Individual";
    }
}

// Text for display, not for storage: "Mean/Std. dev." is not a name that ToControlType knows, and
// it would be read as Individual.
std::string FromControlTypeLocale(ControlType eType)
{
    const char* szText = "Individual";
    if (eType == MeanRange)
        szText = "Mean/Range";
    else if (eType == MeanStdDev)
        szText = "Mean/Std. dev.";
    else if (eType == CuSum)
        szText = "CuSum";
    return dv3::pgettext("Control chart type", szText);
}

// Names are matched exactly, case included; anything but the two known ones means None.
EWMAType ToEWMAType(const std::string& strName)
{
    if (strName == "Predictive")
        return Predictive;
    if (strName == "Filter")
        return Filter;
    return None;
}

std::string ToString(EWMAType eType)
{
    if (eType == Predictive)
        return "Predictive";
    if (eType == Filter)
        return "Filter";
    return "";
}
} // namespace ControlChartEnum

// ---- labelled subgroups ---------------------------------------------------------------------------

namespace detail
{
double GetAccRangeSum(const NCDataVector<float>& rLabels, double dStep)
{
    // The first present label counts even when its value is missing. Walks of different series
    // over the same labels thus share their bounds, and a subgroup has the same number in each of
    // them.
    for (int i = 1; i <= rLabels.Size(); ++i)
        if (!NCDataVector<float>::IsMissing(rLabels[i]))
            return rLabels[i] + dStep;
    return dStep;
}

// A dry run of the walk in WalkLabelGroups that returns the number of subgroups it would close,
// kEndlessLabelWalk if it would not end, or one more than kMaxLabelSubgroups if there are too
// many. Cheap tests reject hopeless input first; the exact count follows.
long long CountLabelSubgroups(const NCDataVector<float>* pValues, const NCDataVector<float>& rLabels, double dStep)
{
    // Such a step either leaves the bound in place or takes it to no finite value.
    if (!std::isfinite(dStep) || dStep == 0)
        return kEndlessLabelWalk;
    // Must skip the same positions as the real walk. Without pValues the labels alone decide.
    const auto present = [&](int i) {
        return !NCDataVector<float>::IsMissing(rLabels[i]) &&
               !(pValues && NCDataVector<float>::IsMissing((*pValues)[i]));
    };
    // The strict comparison that WalkLabelGroups negates in its loop; change both or neither. A
    // negative step walks towards smaller labels.
    const auto joins = [&](double l, double bound) { return dStep > 0 ? l < bound : l > bound; };
    const double first = GetAccRangeSum(rLabels, dStep);
    // NaN, or an infinity on the side the bound moves to, is passed by no
    // bound. The furthest other label tells where the walk must go.
    double far = first - dStep;
    for (int i = 1; i <= rLabels.Size(); ++i) {
        if (!present(i))
            continue;
        const double l = rLabels[i];
        // Comparing with 0 gives the sign of the infinity: with a positive step +infinity can
        // never be passed, while -infinity lies below any finite bound and simply joins.
        if (std::isnan(l) || (std::isinf(l) && !joins(l, 0)))
            return kEndlessLabelWalk;
        // far moves only in the direction of the step: it ends as the largest finite label for a
        // positive step and the smallest for a negative one.
        if (std::isfinite(l) && !joins(l, far))
            far = l;
    }
    // The bound is coarsest where it is largest, on the way from the first
    // bound to the furthest label: a step that cannot move it there leaves
    // the walk stuck.
    const double largest = std::max(std::fabs(first), std::fabs(far));
    // For labels near 1e17 doubles are 16 apart, so adding a step of 1 changes nothing. The
    // finiteness test is needed because infinity plus a step always equals itself; that case is
    // left to the loop below.
    if (std::isfinite(largest) && largest + std::fabs(dStep) == largest)
        return kEndlessLabelWalk;
    // A step moves the bound by at most its size and the bound's precision
    // there: when even moves that long need more steps to pass the furthest
    // label than a series holds entries, the walk is refused without being
    // walked.
    if (std::isfinite(first) && std::isfinite(largest)) {
        // The gap to the next double above the largest magnitude is added to the step because
        // rounding can make a move longer than the step itself.
        const double move = std::fabs(dStep) + (std::nextafter(largest, HUGE_VAL) - largest);
        const double distance = dStep > 0 ? far - first : first - far;
        // The margin of 2 leaves cases near the limit to the exact count below, so this estimate
        // refuses nothing that would just fit.
        if (distance / move > static_cast<double>(kMaxLabelSubgroups) + 2)
            return kMaxLabelSubgroups + 1;
    }
    // The bound is moved by repeated addition and not by a division, so that rounding accumulates
    // exactly as in the real walk and the count agrees with it.
    double bound = first;
    long long nClosed = 0;
    bool bAny = false;
    for (int i = 1; i <= rLabels.Size(); ++i) {
        if (!present(i))
            continue;
        const double l = rLabels[i];
        bAny = true;
        while (!joins(l, bound)) {
            const double next = bound + dStep;
            // Catches what the tests above let through, such as a first bound that is already
            // infinite or one that overflows on the way.
            if (next == bound || !std::isfinite(next))
                return kEndlessLabelWalk;
            bound = next;
            // Also caps the work: the loop cannot take more than kMaxLabelSubgroups + 1 steps in
            // all.
            if (++nClosed > kMaxLabelSubgroups)
                return kMaxLabelSubgroups + 1;
        }
    }
    // The subgroup still open at the end is counted if there was a present position, matching the
    // final close of the walk.
    return nClosed + (bAny ? 1 : 0);
}

bool IsUsableLabelStep(const NCDataVector<float>& rLabels, double dStep)
{
    // Too many subgroups still count as usable here, so a walk with an accepted step can yet throw
    // NCError.
    return CountLabelSubgroups(nullptr, rLabels, dStep) != kEndlessLabelWalk;
}

// Returns the mean number of values in the subgroups that are not empty, 0 if there are none.
// Sizes of 3, 0 and 2 are all reported in pSizes, but the result is 5 / 2 = 2.5.
double SubgroupMean(const NCDataVector<float>& rValues, const NCDataVector<float>& rLabels, double dStep,
                    NCDataVector<float>& rMeans, std::vector<int>* pSizes)
{
    NCDataVector<float> means;
    std::vector<int> sizes;
    long long total = 0, groups = 0;
    WalkLabelGroups(
        rValues, rLabels, dStep,
        [&](int n) {
            means.Reserve(n);
            sizes.reserve(static_cast<std::size_t>(n));
        },
        [&](const std::vector<float>& group) {
            means.push_back(GroupMean(group));
            sizes.push_back(static_cast<int>(group.size()));
            total += static_cast<long long>(group.size());
            groups += group.empty() ? 0 : 1;
        });
    // Both outputs are written after the walk has succeeded; an exception leaves them unchanged.
    rMeans = means;
    if (pSizes)
        *pSizes = std::move(sizes);
    return groups == 0 ? 0.0 : static_cast<double>(total) / static_cast<double>(groups);
}

void SubgroupStdDev(const NCDataVector<float>& rValues, const NCDataVector<float>& rLabels, double dStep,
                    NCDataVector<float>& rStdDevs)
{
    LabelGroups(rValues, rLabels, dStep, rStdDevs, GroupStdDev);
}

void SubgroupRange(const NCDataVector<float>& rValues, const NCDataVector<float>& rLabels, double dStep,
                   NCDataVector<float>& rRanges)
{
    LabelGroups(rValues, rLabels, dStep, rRanges, GroupRange);
}
} // namespace detail

// ---- construction ---------------------------------------------------------------------------------

ControlChart::ControlChart(ControlType eType, const NCDataVector<float>& rValues, int iSubgroupSize, EWMAType eEWMAType)
    : meControlType(eType), miSubgroupSize(iSubgroupSize), meEWMAType(eEWMAType)
{
    // The means come first: Finish reads them for each chart type, and a size below 1 is refused
    // here before anything else is computed.
    SubgroupMean(rValues, iSubgroupSize);
    if (eType == ControlChartEnum::MeanRange)
        SubgroupRange(rValues, iSubgroupSize);
    else if (eType == ControlChartEnum::MeanStdDev || eType == ControlChartEnum::CuSum)
        SubgroupStdDev(rValues, iSubgroupSize);
    Finish(rValues);
}

ControlChart::ControlChart(ControlType eType, const NCDataVector<float>& rValues, const NCDataVector<float>& rLabels,
                           float fStep, EWMAType eEWMAType)
    : meControlType(eType), miSubgroupSize(0), meEWMAType(eEWMAType)
{
    // Checked here because the first walk below compares the labels with themselves and could not
    // notice a wrong length.
    DV_PRECONDITION_AT(rValues.Size() == rLabels.Size(), kOneLabelPerValue, kChartSource);
    // Widened once, so that all the walks below add the identical step. The mean subgroup size
    // that follows is rounded, 2.5 to 3, and the limits use that one n even for subgroups of
    // uneven size.
    const double dStep = fStep;
    // The size counts the present labels of each subgroup, missing values
    // included.
    miSubgroupSize =
        static_cast<int>(std::lround(detail::SubgroupMean(rLabels, rLabels, dStep, mLabelMeans, &mvecSubgroupSizes)));
    // The sizes were taken from the labels above, so none are asked for. If the values of the last
    // subgroups are all missing, these means have fewer entries than mLabelMeans.
    detail::SubgroupMean(rValues, rLabels, dStep, mSubgroupMeans, nullptr);
    if (eType == ControlChartEnum::MeanRange)
        detail::SubgroupRange(rValues, rLabels, dStep, mSubgroupRanges);
    else if (eType == ControlChartEnum::MeanStdDev || eType == ControlChartEnum::CuSum)
        detail::SubgroupStdDev(rValues, rLabels, dStep, mSubgroupStdDevs);
    Finish(rValues);
}

// Centre, overall standard deviation and the type's limits from the
// subgroup statistics already computed.
void ControlChart::Finish(const NCDataVector<float>& rValues)
{
    // The centre must be set before the limits, since SetMeanRangeValues and SetStdDevValues place
    // them around it.
    mdCentre = static_cast<double>(mSubgroupMeans.GetMean());
    mdStdDev = static_cast<double>(rValues.GetStdDev());
    switch (meControlType) {
    case ControlChartEnum::MeanRange:
        SetMeanRangeValues(static_cast<double>(mSubgroupRanges.GetMean()));
        break;
    case ControlChartEnum::MeanStdDev:
        SetStdDevValues(static_cast<double>(mSubgroupStdDevs.GetMean()));
        break;
    case ControlChartEnum::CuSum:
        mdMeanStdDev = static_cast<double>(mSubgroupStdDevs.GetMean());
        // GetMSSD returns mdPointSigma when it is present; clearing it makes the next line
        // estimate it from the subgroup means.
        mdPointSigma = kMisDouble;
        // Subgroups of one value must take the overall standard deviation here: for size 1 GetMSSD
        // hands back mdSigma, the very field being set.
        mdSigma = miSubgroupSize == 1 ? mdStdDev : GetMSSD();
        break;
    case ControlChartEnum::EWMA:
        mdSigma = miSubgroupSize == 1 ? mdStdDev : GetMSSD();
        break;
    case ControlChartEnum::EWMAShewhart:
        // Sigma is the overall standard deviation whatever the subgroup size. The EWMA limits
        // still ask GetMSSD, which for larger subgroups works from the means.
        mdSigma = mdStdDev;
        break;
    default:
        break;
    }
}

// ---- subgroup statistics --------------------------------------------------------------------------

void ControlChart::SubgroupMean(const NCDataVector<float>& rValues, int n)
{
    FixedGroups(rValues, n, mSubgroupMeans, GroupMean);
}

void ControlChart::SubgroupStdDev(const NCDataVector<float>& rValues, int n)
{
    FixedGroups(rValues, n, mSubgroupStdDevs, GroupStdDev);
}

void ControlChart::SubgroupRange(const NCDataVector<float>& rValues, int n)
{
    FixedGroups(rValues, n, mSubgroupRanges, GroupRange);
}

double ControlChart::SubGroupRangeSize(const NCDataVector<float>& rLabels, float fStep, double& rMaxSize)
{
    // Set before the step is tested, so that both results are 0 for an unusable step.
    rMaxSize = 0;
    if (!detail::IsUsableLabelStep(rLabels, fStep))
        return 0;
    long long total = 0, groups = 0;
    // Only counts: nothing to reserve.
    WalkLabelGroups(
        rLabels, rLabels, fStep, [](int) {},
        [&](const std::vector<float>& group) {
            total += static_cast<long long>(group.size());
            groups += group.empty() ? 0 : 1;
            rMaxSize = std::max(rMaxSize, static_cast<double>(group.size()));
        });
    return groups == 0 ? 0.0 : static_cast<double>(total) / static_cast<double>(groups);
}

// ---- settings -------------------------------------------------------------------------------------

void ControlChart::SetMeanRangeValues(double dMeanRange)
{
    const unsigned long n = Size(miSubgroupSize);
    const double a2 = Lookup(kA2, n);
    mdMeanRange = dMeanRange;
    // For n = 5, centre 10 and mean range 2 the limits are 10 +/- 0.577 * 2 = 11.154 and 8.846,
    // those of the range 4.228 and 0, and sigma is 2 / 2.326 = 0.860.
    mdUCL = Limit(mdCentre, a2, dMeanRange, 1);
    mdLCL = Limit(mdCentre, a2, dMeanRange, -1);
    mdRangeUCL = Times(Lookup(kD4, n), dMeanRange);
    mdRangeLCL = Times(Lookup(kD3, n), dMeanRange);
    // Uses the longer table, so for n = 26 to 50 sigma is known although the limits above are
    // missing.
    mdSigma = Ratio(dMeanRange, Lookup(kd2, n));
}

void ControlChart::SetStdDevValues(double dMeanStdDev)
{
    const unsigned long n = Size(miSubgroupSize);
    const double a3 = Lookup(kA3, n);
    mdMeanStdDev = dMeanStdDev;
    mdStdDevUCL = Times(Lookup(kB4, n), dMeanStdDev);
    mdStdDevLCL = Times(Lookup(kB3, n), dMeanStdDev);
    mdUCL = Limit(mdCentre, a3, dMeanStdDev, 1);
    mdLCL = Limit(mdCentre, a3, dMeanStdDev, -1);
    // Dividing by c4 removes the bias of the mean standard deviation: 2 at n = 5 gives 2 / 0.94 =
    // 2.128. Sigma is available up to n = 100, the limits above up to 25.
    mdSigma = Ratio(dMeanStdDev, Lookup(kc4, n));
}

void ControlChart::ResetEWMALimits() const
{
    // The missing marker makes the getters compute the limits anew; as a const method this can
    // also run from within CalculateEWMALimits.
    mdEWMAUCL = mdEWMALCL = mdEWMAStdDev = kMisDouble;
}

void ControlChart::SetTarget(double dTarget)
{
    // A missing target keeps the centre and limits as they are.
    if (Miss(dTarget))
        return;
    mdCentre = dTarget;
    const unsigned long n = Size(miSubgroupSize);
    switch (meControlType) {
    case ControlChartEnum::MeanRange:
        // Only the centre moves: the mean range stays, and with it the width of the limits and the
        // limits of the range chart.
        mdUCL = Limit(dTarget, Lookup(kA2, n), mdMeanRange, 1);
        mdLCL = Limit(dTarget, Lookup(kA2, n), mdMeanRange, -1);
        break;
    case ControlChartEnum::MeanStdDev:
        mdUCL = Limit(dTarget, Lookup(kA3, n), mdMeanStdDev, 1);
        mdLCL = Limit(dTarget, Lookup(kA3, n), mdMeanStdDev, -1);
        break;
    case ControlChartEnum::CuSum:
        // The stored deviations and sums were taken around the old centre.
        mCuSum.Clear();
        break;
    case ControlChartEnum::EWMA:
    case ControlChartEnum::EWMAShewhart:
        // The series can start from the centre, so it is dropped and GetEWMA recomputes it on
        // demand.
        mEWMA = NCDataVector<float>();
        ResetEWMALimits();
        break;
    default:
        break;
    }
}

void ControlChart::SetStdDevSubgroup(double dSigma)
{
    if (Miss(dSigma))
        return;
    const unsigned long n = Size(miSubgroupSize);
    const double c4Sigma = Times(Lookup(kc4, n), dSigma);
    // The plotted points are means of n values: their standard deviation is
    // sigma / sqrt(n), the quantity the data road estimates from successive
    // differences of the means.
    const double pointSigma = n >= 1 ? dSigma / std::sqrt(static_cast<double>(n)) : kMisDouble;
    switch (meControlType) {
    case ControlChartEnum::MeanRange:
        // The inverse of the estimate from data: the mean range that this sigma would give. Sigma
        // 2 with n = 5 gives 2.326 * 2 = 4.652, from which the limits follow as usual.
        SetMeanRangeValues(Times(Lookup(kd2, n), dSigma));
        break;
    case ControlChartEnum::MeanStdDev:
        SetStdDevValues(c4Sigma);
        break;
    case ControlChartEnum::CuSum:
        SetStdDevValues(c4Sigma);
        // For sigma 2 and n = 4 the means have standard deviation 1, so the action limit is 4.5
        // and the dead band 0.5. Storing it here makes GetMSSD return this value instead of an
        // estimate.
        mdPointSigma = pointSigma;
        mdActionLimit = Times(4.5, pointSigma);
        mdDeadBand = Times(0.5, pointSigma);
        break;
    case ControlChartEnum::EWMA:
    case ControlChartEnum::EWMAShewhart:
        SetStdDevValues(c4Sigma);
        mdPointSigma = pointSigma;
        ResetEWMALimits();
        break;
    default:
        break;
    }
    // Comes last because the helpers above also set mdSigma, by multiplying and dividing by a
    // factor: that may be off by rounding, or missing when n is outside the table.
    mdSigma = dSigma;
}

void ControlChart::SetPrevious(double dPrevious)
{
    if (meControlType != ControlChartEnum::EWMA && meControlType != ControlChartEnum::EWMAShewhart)
        throw NCInternalError("ControlChart::SetPrevious", ExceptionMessage("false"));
    // CalculateEWMA starts from this value in place of the centre, unless the first value serves
    // as target; a missing one means the centre.
    mdPreviousEWMA = dPrevious;
}

void ControlChart::SetPrevious(double dLow, double dHigh)
{
    // The two sums belong to CuSum charts alone; the overload with one argument serves the EWMA
    // types.
    if (meControlType != ControlChartEnum::CuSum)
        throw NCInternalError("ControlChart::SetPrevious", ExceptionMessage("false"));
    mdPreviousLowCuSum = dLow;
    mdPreviousHighCuSum = dHigh;
}

// Standard deviation of the subgroup means, estimated from the differences of neighbouring means,
// which a slow drift affects little. Means 1, 3, 2 give (4 + 1) / 4 = 1.25 and so 1.118.
double ControlChart::GetMSSD() const
{
    if (miSubgroupSize == 1)
        return mdSigma;
    // Either a value given through SetStdDevSubgroup or the cached result of an earlier call.
    if (!Miss(mdPointSigma))
        return mdPointSigma;
    const int N = mSubgroupMeans.Size();
    double sum = 0;
    for (int k = 2; k <= N; ++k) {
        const float a = mSubgroupMeans[k - 1], b = mSubgroupMeans[k];
        if (NCDataVector<float>::IsMissing(a) || NCDataVector<float>::IsMissing(b))
            continue;
        const float d = b - a;
        sum += static_cast<double>(d) * d;
    }
    // Twice the number of present means less one. With fewer than two present means it is not
    // positive, and the result is missing and not cached.
    const int divisor = 2 * (N - mSubgroupMeans.GetNumMisVal()) - 2;
    if (divisor <= 0)
        return kMisDouble;
    mdPointSigma = std::sqrt(sum / divisor);
    return mdPointSigma;
}

// ---- EWMA -----------------------------------------------------------------------------------------

void ControlChart::CalculateEWMA(NCDataVector<float>& rOut, double dLambda, EWMAType eType) const
{
    const NCDataVector<float>& x = mSubgroupMeans;
    const int N = x.Size();
    if (rOut.Size() < N)
        rOut.Resize(N, static_cast<float>(kMisDouble));
    // Leaves the output without a computed entry. Past this point a present mean exists, which the
    // search for the start position relies on to end.
    if (N == 0 || x.GetNumMisVal() == N || eType == ControlChartEnum::None)
        return;
    // Predictive entries use means up to k - 1, filtered ones include mean k. Means 10, 12, 11
    // with lambda 0.5, starting from the first value, give 10, 10, 11 when predictive and 10, 11,
    // 11 when filtered.
    const int s = eType == ControlChartEnum::Predictive ? 1 : 0;
    auto present = [&](int k) { return k >= 1 && k <= N && !NCDataVector<float>::IsMissing(x[k]); };

    // Start value and position.
    int k0 = 1;
    double start = kMisDouble;
    if (!mbFirstValueAsTarget)
        start = !Miss(mdPreviousEWMA) ? mdPreviousEWMA : mdCentre;
    // Reached if the first value is the target or if neither a previous value nor a centre is
    // known. Positions before the first present mean are not written.
    if (Miss(start)) {
        while (!present(k0))
            ++k0;
        start = x[k0];
    }
    rOut(k0, static_cast<float>(start));

    int L = N;
    // The backward pass needs a present mean to start from, so the forward pass already ends at
    // the last one and later positions are not written.
    if (mbSymmetric) {
        L = 1;
        for (int k = N; k >= 2; --k)
            if (present(k)) {
                L = k;
                break;
            }
    }

    // The recursion starts from the stored (single-precision) start value.
    double f = rOut[k0];
    for (int k = k0 + 1; k <= L; ++k) {
        // A missing mean leaves f unchanged, so the previous value is carried across the gap.
        if (present(k - s)) {
            const float d = x[k - s] - static_cast<float>(f);
            f = f + dLambda * d;
        }
        rOut(k, static_cast<float>(f));
    }
    if (!mbSymmetric || L < k0 || !present(L))
        return;

    double b = x[L];
    // The backward pass starts from the mean itself and is averaged with the forward one. Means
    // 10, 12, 11 filtered with lambda 0.5 run forward as 10, 11, 11 and backward as 10.75, 11.5,
    // 11, giving 10.375, 11.25, 11.
    rOut(L, static_cast<float>((static_cast<double>(rOut[L]) + x[L]) / 2));
    for (int j = L - 1; j >= k0; --j) {
        if (present(j + s)) {
            const float d = x[j + s] - static_cast<float>(b);
            b = b + dLambda * d;
        }
        // rOut[j] still holds the forward value when it is read; it is overwritten with the
        // average in the same step.
        rOut(j, static_cast<float>((static_cast<double>(rOut[j]) + b) / 2));
    }
}

const NCDataVector<float>& ControlChart::GetEWMA() const
{
    if (mEWMA.Size() == 0) {
        // For None the series is never computed, so the costly estimate of lambda is skipped.
        const double lambda = meEWMAType == ControlChartEnum::None ? 0.0 : GetEWMALambda();
        CalculateEWMA(mEWMA, lambda, meEWMAType);
    }
    return mEWMA;
}

double ControlChart::CalculateSumErrForEstimatedLambda(NCDataVector<float>& rWork, double dLambda) const
{
    const NCDataVector<float>& x = mSubgroupMeans;
    if (rWork.Size() < x.Size())
        rWork.Resize(x.Size(), static_cast<float>(kMisDouble));
    // Predictive whatever the chart's own type is: a filtered entry contains the mean it is
    // compared with, so lambda = 1 would fit perfectly and always win.
    CalculateEWMA(rWork, dLambda, ControlChartEnum::Predictive);
    double sum = 0;
    for (int k = 1; k <= x.Size(); ++k) {
        if (NCDataVector<float>::IsMissing(x[k]))
            continue;
        const float d = x[k] - rWork[k];
        sum += static_cast<double>(d) * d;
    }
    return sum;
}

// Searches for the lambda with the smallest error by walking in steps of h and halving h when the
// error stops falling. a trails the best point c by one step, so the next, finer trial falls
// between them. With the minimum near 0.32 the walk goes 0.1, 0.2, 0.3, finds 0.4 worse and goes
// on from a = 0.2 with 0.25.
double ControlChart::EstimateLambda(double dStart, double dStep) const
{
    NCDataVector<float> work;
    double a = dStart, h = dStep;
    double Ea = CalculateSumErrForEstimatedLambda(work, a);
    double c = a, Ec = Ea;
    // One pass halves h exactly once, whichever way it runs, so a step of 0.1 ends after eight
    // passes.
    while (std::fabs(h) >= 0.0005) {
        c = a + h;
        Ec = CalculateSumErrForEstimatedLambda(work, c);
        // Negated so that an error of NaN counts as no improvement and the search still ends.
        if (!(Ec < Ea)) {
            h /= 2;
            continue;
        }
        bool bHalved = false;
        // Stops walking once c has left the range between 0 and 1. The tolerance is for sums of
        // 0.1 that land just beside 1.
        while (c > 0 && c < 1 && !NearlyEqual(c, 1)) {
            const double d = c + h;
            const double Ed = CalculateSumErrForEstimatedLambda(work, d);
            if (Ed < Ec) {
                a = c;
                Ea = Ec;
                c = d;
                Ec = Ed;
                continue;
            }
            h /= 2;
            bHalved = true;
            break;
        }
        // The walk ended at the edge of the range without halving; without this the outer loop
        // would repeat the same steps forever.
        if (!bHalved)
            h /= 2;
    }
    // c is merely the last trial and may be worse than a.
    return Ec < Ea ? c : a;
}

// A lambda that is already known is returned unchanged. Otherwise the search runs from both ends,
// as the error may have more than one minimum, and the better result is cached; a tie goes to the
// search from 0.1.
double ControlChart::GetEWMALambda() const
{
    if (!Miss(mdEWMALambda))
        return mdEWMALambda;
    NCDataVector<float> work;
    const double l1 = EstimateLambda(0.1, 0.1);
    const double e1 = CalculateSumErrForEstimatedLambda(work, l1);
    const double l2 = EstimateLambda(1, -0.1);
    const double e2 = CalculateSumErrForEstimatedLambda(work, l2);
    double lambda = e2 < e1 ? l2 : l1;
    // A lambda of practically 0 would never follow the data, so 0.2 is used instead. The search
    // can also step slightly past 1, which is cut back.
    if (lambda < 0.00001)
        lambda = 0.2;
    else if (lambda >= 1)
        lambda = 1;
    mdEWMALambda = lambda;
    return lambda;
}

void ControlChart::CalculateEWMALimits() const
{
    const double lambda = GetEWMALambda();
    const double sigma = GetMSSD();
    ResetEWMALimits();
    // Keeps 2 - lambda positive and the root real; a NaN lambda fails the test as well. The limits
    // then stay missing.
    if (!(lambda >= 0 && lambda < 2) || Miss(sigma))
        return;
    // The long-run standard deviation of the smoothed means. For lambda 0.2 and sigma 3 it is 3 *
    // sqrt(0.2 / 1.8) = 1, so a centre of 10 has the limits 13 and 7.
    mdEWMAStdDev = sigma * std::sqrt(lambda / (2 - lambda));
    // The standard deviation does not depend on the centre and stays available without one.
    if (Miss(mdCentre))
        return;
    mdEWMAUCL = mdCentre + 3 * mdEWMAStdDev;
    mdEWMALCL = mdCentre - 3 * mdEWMAStdDev;
}

double ControlChart::GetEWMAUCL() const
{
    // Limits that cannot be computed stay missing, so the calculation is tried again at the next
    // call.
    if (Miss(mdEWMAUCL))
        CalculateEWMALimits();
    return mdEWMAUCL;
}

double ControlChart::GetEWMALCL() const
{
    if (Miss(mdEWMALCL))
        CalculateEWMALimits();
    return mdEWMALCL;
}

double ControlChart::GetEWMAStdDev() const
{
    if (Miss(mdEWMAStdDev))
        CalculateEWMALimits();
    return mdEWMAStdDev;
}

// ---- CuSum ----------------------------------------------------------------------------------------

void ControlChart::CalculateCuSum() const
{
    // Without sums from an earlier chart both sides start at 0.
    const double pL = Miss(mdPreviousLowCuSum) ? 0.0 : mdPreviousLowCuSum;
    const double pH = Miss(mdPreviousHighCuSum) ? 0.0 : mdPreviousHighCuSum;
    const double sigma = GetMSSD();
    // Computed before the sums, which need the dead band; both are missing when sigma is.
    mdDeadBand = Times(0.5, sigma);
    mdActionLimit = Times(4.5, sigma);
    const NCDataVector<float>& x = mSubgroupMeans;
    const int N = x.Size();
    NCDataVector<float>& dev = mCuSum.mDevFromTarget;
    NCDataVector<float>& lowSums = mCuSum.mLowCuSum;
    NCDataVector<float>& highSums = mCuSum.mHighCuSum;
    for (NCDataVector<float>* p : {&dev, &lowSums, &highSums})
        if (p->Size() < N)
            p->Resize(N, static_cast<float>(kMisDouble));
    const double K = mdDeadBand;
    double low = pL, high = pH;
    for (int k = 1; k <= N; ++k) {
        const bool bPresent = !NCDataVector<float>::IsMissing(x[k]) && !Miss(mdCentre);
        dev(k, bPresent ? static_cast<float>(x[k] - mdCentre) : static_cast<float>(kMisDouble));
        // Without a standard deviation there is no dead band: no sums.
        if (Miss(K)) {
            lowSums(k, static_cast<float>(kMisDouble));
            highSums(k, static_cast<float>(kMisDouble));
            continue;
        }
        if (bPresent) {
            // A sum grows by what the deviation exceeds the dead band and is held at 0. With
            // centre 10 and dead band 1 the means 12, 13, 9 give high sums of 1, 3, 1 and low sums
            // of 0, 0, 0.
            low = std::max(0.0, (mdCentre - x[k]) - K + low);
            high = std::max(0.0, (x[k] - mdCentre) - K + high);
        }
        // At a missing mean both sums repeat their last values, while the deviation itself is
        // missing.
        lowSums(k, static_cast<float>(low));
        highSums(k, static_cast<float>(high));
    }
}

double ControlChart::GetActionLimit() const
{
    if (Miss(mdActionLimit))
        CalculateCuSum();
    return mdActionLimit;
}

double ControlChart::GetDeadBand() const
{
    if (Miss(mdDeadBand))
        CalculateCuSum();
    return mdDeadBand;
}

const NCDataVector<float>& ControlChart::GetHighCuSum() const
{
    // An empty series means not computed yet; one calculation fills all three.
    if (mCuSum.mHighCuSum.Size() == 0)
        CalculateCuSum();
    return mCuSum.mHighCuSum;
}

const NCDataVector<float>& ControlChart::GetLowCuSum() const
{
    if (mCuSum.mLowCuSum.Size() == 0)
        CalculateCuSum();
    return mCuSum.mLowCuSum;
}

const NCDataVector<float>& ControlChart::GetDevFromTarget() const
{
    if (mCuSum.mDevFromTarget.Size() == 0)
        CalculateCuSum();
    return mCuSum.mDevFromTarget;
}

// Takes over centre, limits and sigmas so that this chart is judged by those of rOther. The
// subgroup size, the statistics and the values remain its own.
void ControlChart::ImportLimits(const ControlChart& rOther)
{
    mdCentre = rOther.mdCentre;
    mdUCL = rOther.mdUCL;
    mdLCL = rOther.mdLCL;
    mdMeanRange = rOther.mdMeanRange;
    mdRangeUCL = rOther.mdRangeUCL;
    mdRangeLCL = rOther.mdRangeLCL;
    mdSigma = rOther.mdSigma;
    mdStdDev = rOther.mdStdDev;
    mdMeanStdDev = rOther.mdMeanStdDev;
    mdStdDevUCL = rOther.mdStdDevUCL;
    mdStdDevLCL = rOther.mdStdDevLCL;
    mdActionLimit = rOther.mdActionLimit;
    mdDeadBand = rOther.mdDeadBand;
    // Asks the getter and not the field, so that a lambda not yet known is estimated from the data
    // of rOther; otherwise this chart would later estimate one from its own.
    mdEWMALambda = rOther.GetEWMALambda();
    // These may still be missing in rOther; they are then computed here on request from the
    // imported centre and lambda.
    mdEWMAUCL = rOther.mdEWMAUCL;
    mdEWMALCL = rOther.mdEWMALCL;
    mdEWMAStdDev = rOther.mdEWMAStdDev;
    mdPointSigma = rOther.mdPointSigma;
}

// ---- factors --------------------------------------------------------------------------------------

double ControlChart::GetD2(unsigned long n)
{
    // A quadratic continues where the table ends: n = 50 reads 4.498 and n = 51 gives about 4.508.
    if (n > 50) {
        const double x = static_cast<double>(n);
        return 3.4873 + 0.0250141 * x - 0.00009823 * x * x;
    }
    return Lookup(kd2, n);
}

double ControlChart::GetD3(unsigned long n)
{
    return Lookup(kD3, n);
}

double ControlChart::GetD4(unsigned long n)
{
    return Lookup(kD4, n);
}

double ControlChart::GetA2(unsigned long n)
{
    // Computed from d2, so it reaches n = 50, where GetTabledA2 ends at 25. It reads the table and
    // not GetD2, so from n = 51 on it is missing.
    return ThreeSigmaFactor(Lookup(kd2, n), n);
}

double ControlChart::GetA3(unsigned long n)
{
    // Reaches n = 100, the end of the c4 table. For n = 2 it is 3 / (0.7979 * 1.4142) = 2.659, as
    // tabled.
    return ThreeSigmaFactor(Lookup(kc4, n), n);
}

double ControlChart::GetTabledA2(unsigned long n)
{
    // The rounded factor that the chart's own limits are built with; GetA2 can differ from it in
    // the last digits.
    return Lookup(kA2, n);
}

double ControlChart::GetTabledA3(unsigned long n)
{
    return Lookup(kA3, n);
}

double ControlChart::GetC4(unsigned long n)
{
    return Lookup(kc4, n);
}

double ControlChart::GetB3(unsigned long n)
{
    return Lookup(kB3, n);
}

double ControlChart::GetB4(unsigned long n)
{
    return Lookup(kB4, n);
}
