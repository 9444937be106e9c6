// Segment summaries and column-name pieces of batch-level datasets.
#include "nc/batchlevel/BatchLevelStatistics.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <type_traits>

#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "utl/Precondition.h"

namespace BatchLevelStatistics
{
namespace
{
using NCMissing::kMis;
using NCMissing::kMisDouble;
// The robust deviation divides the interquartile range by this constant.
constexpr double kRobustDivisor = 1.075;

// The precision results of sums in R are rounded to: double for the extended
// sums of a segment's double copy, else R itself.
template <typename R>
using RoundedOf = std::conditional_t<std::is_same_v<R, long double>, double, R>;

// The present (non-missing) values of a segment, in the precision R.
template <typename R, typename In>
std::vector<R> Present(const std::vector<In>& segment)
{
    // The marker is tested in double, where a float -99 and a double -99 compare alike, and before
    // the cast to R.
    std::vector<R> v;
    v.reserve(segment.size());
    for (In d : segment)
        if (static_cast<double>(d) != kMisDouble)
            v.push_back(static_cast<R>(d));
    return v;
}

// Needs count of at least 1 and a range sorted beforehand; an even count of 0 would read before
// the range. With first 0 and count 4, mid is 2 and v[1] and v[2] are averaged.
template <typename R>
R MedianOfSorted(const std::vector<R>& v, size_t first, size_t count)
{
    const size_t mid = first + count / 2;
    return count % 2 == 1 ? v[mid] : (v[mid - 1] + v[mid]) / static_cast<R>(2);
}

// Lower and upper quartiles as medians of the halves; false below 2 values.
template <typename R>
bool Quartiles(std::vector<R> v, R& rLower, R& rUpper)
{
    if (v.size() < 2)
        return false;
    std::sort(v.begin(), v.end());
    // Five sorted values give half = 2: the lower quartile averages indices 0 and 1, the upper one
    // indices 3 and 4, and index 2 enters neither.
    const size_t half = v.size() / 2;
    rLower = MedianOfSorted(v, 0, half);
    rUpper = MedianOfSorted(v, v.size() - half, half);
    return true;
}

// The mean of the present values, summed in R and rounded; a mean of exactly
// -99 is moved off the missing value.
template <typename R>
R Mean(const std::vector<R>& v)
{
    using Rounded = RoundedOf<R>;
    if (v.empty())
        return static_cast<R>(kMisDouble);
    R sum = 0;
    for (R d : v)
        sum += d;
    // The quotient is narrowed before the comparison, so a mean that becomes -99 through rounding
    // is caught too.
    const auto mean = static_cast<Rounded>(sum / static_cast<R>(v.size()));
    return static_cast<R>(static_cast<double>(mean) == kMisDouble ? static_cast<Rounded>(-99.00001) : mean);
}

// n is the number of present values, counted by the caller; the raw segment is passed because
// Present drops the positions that the slope needs.
template <typename R, typename In>
R Slope(const std::vector<In>& segment, size_t n)
{
    if (n <= 1)
        return static_cast<R>(kMisDouble);
    const In first = segment.front();
    bool bConstant = true;
    R sx = 0, sy = 0, sxy = 0, sxx = 0;
    for (size_t i = 0; i < segment.size(); ++i) {
        const In y = segment[i];
        if (static_cast<double>(y) == kMisDouble)
            continue;
        bConstant = bConstant && y == first;
        // x comes from the raw index, so gaps widen the distance. Values 2, -99, 6 use x = 1 and
        // 3: sxxCentred is 10 - 16/2 = 2, the numerator is 20 - 32/2 = 4, and the slope is 2.
        const R x = static_cast<R>(i + 1);
        sx += x;
        sy += static_cast<R>(y);
        sxy += x * static_cast<R>(y);
        sxx += x * x;
    }
    // Equal values return an exact 0 instead of a rounding residue.
    if (bConstant)
        return 0;
    const R dn = static_cast<R>(n);
    const R sxxCentred = sxx - sx * sx / dn;
    if (sxxCentred == 0)
        return static_cast<R>(kMisDouble);
    return (sxy - sx * sy / dn) / sxxCentred;
}

// One summary of the values, every sum and quotient taken in the precision R.
template <typename R, typename In>
R SummaryIn(const std::vector<In>& segment, int iSummaryBit)
{
    const R kMissingR = static_cast<R>(kMisDouble);
    const std::vector<R> v = Present<R>(segment);
    const size_t n = v.size();
    // Takes a single bit; a combined mask such as 3 falls through to the throw.
    switch (iSummaryBit) {
    case 1:
        return n == 0 ? kMissingR : *std::min_element(v.begin(), v.end());
    case 2:
        return n == 0 ? kMissingR : *std::max_element(v.begin(), v.end());
    case 4:
        return Mean(v);
    case 8: {
        if (n == 0)
            return kMissingR;
        std::vector<R> sorted = v;
        std::sort(sorted.begin(), sorted.end());
        return MedianOfSorted(sorted, 0, n);
    }
    case 16: {
        if (n <= 1)
            return kMissingR;
        // Deviations are taken from the mean as Mean returns it, so in extended precision from the
        // double-rounded mean.
        const R mean = Mean(v);
        R ss = 0;
        for (R d : v)
            ss += (d - mean) * (d - mean);
        return std::sqrt(ss / static_cast<R>(n - 1));
    }
    case 32:
    case 64: {
        R q1 = 0, q3 = 0;
        if (n <= 1 || !Quartiles(v, q1, q3))
            return kMissingR;
        // The range is rounded first, so the extended road divides in double, not in long double.
        const auto iqr = static_cast<RoundedOf<R>>(q3 - q1);
        return iSummaryBit == 64 ? iqr : iqr / static_cast<RoundedOf<R>>(kRobustDivisor);
    }
    case 128:
        return Slope<R>(segment, n);
    default:
        throw NCInternalError("BatchLevelStatistics::Summary");
    }
}
} // namespace

int GetSummaryTypeByIndex(int iMask, int k)
{
    int seen = 0;
    // seen advances on set bits alone, because && skips the increment otherwise. Mask 13 (1, 4, 8)
    // with k = 1 passes bit 1 and returns 4.
    for (int bit = 1; bit <= 128; bit <<= 1)
        if ((iMask & bit) != 0 && seen++ == k)
            return bit;
    DvPreconditionFailed("!\"Invalid summary type.\"", __FILE__, __func__);
}

int VariableTypeOfSummary(int iSummaryBit)
{
    // Counts the doublings below the bit: 8 passes 1, 2 and 4 and gives 9. Values above 128 stop
    // at 13, values of 1 or less stay at 6.
    int type = 6;
    for (int bit = 1; bit < iSummaryBit && bit < 128; bit <<= 1)
        ++type;
    return type;
}

const char* SummaryTag(int iSummaryBit)
{
    switch (iSummaryBit) {
    case 1:
        return "MIN";
    case 2:
        return "MAX";
    case 4:
        return "AVG";
    case 8:
        return "MEDIAN";
    case 16:
        return "SD";
    case 32:
        return "RSD";
    case 64:
        return "IQR";
    case 128:
        return "SLOPE";
    default:
        throw NCInternalError("BatchLevelStatistics::SummaryTag");
    }
}

double Summary(const std::vector<double>& segment, int iSummaryBit)
{
    return static_cast<double>(SummaryIn<long double>(segment, iSummaryBit));
}

float AverageBatchSummary(const std::vector<float>& points, int iSummaryBit)
{
    return SummaryIn<float>(points, iSummaryBit);
}

std::string FormatG(float fValue)
{
    // NaN is treated like a missing value and gives an empty string.
    if (fValue == kMis || std::isnan(fValue))
        return {};
    char buffer[64];
    // to_chars ignores the locale and writes no terminator, so the string is cut at result.ptr.
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(fValue), std::chars_format::general, 6);
    return std::string(buffer, result.ptr);
}

std::string GetUniqueMaturityID(const std::string& strPrevious, float fValue)
{
    // Repeats are judged on the formatted text, so values that differ beyond six significant
    // digits, such as 12.5 and 12.50001, count as equal.
    std::string t = FormatG(fValue);
    if (strPrevious.empty())
        return t;
    const size_t k = strPrevious.find('_');
    if (k == std::string::npos)
        return t == strPrevious ? t + "_2" : t;
    // Only the part before the "_" is compared, stopping at the end of t.
    for (size_t i = 0; i < k && i < t.size(); ++i)
        if (strPrevious[i] != t[i])
            return t;
    const std::string rest = strPrevious.substr(k + 1);
    // From "12.5_2" and 12.5, rest is "2" and the result "12.5_3". A suffix that does not parse to
    // a positive number restarts at "_2".
    const long n = std::strtol(rest.c_str(), nullptr, 10);
    return n > 0 ? t + "_" + std::to_string(n + 1) : t + "_2";
}
} // namespace BatchLevelStatistics
