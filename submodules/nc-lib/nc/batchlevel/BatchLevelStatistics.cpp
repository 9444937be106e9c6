// Segment summaries and column-name pieces of batch-level datasets.
#include "nc/batchlevel/BatchLevelStatistics.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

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

std::vector<long double> Present(const std::vector<double>& segment)
{
    std::vector<long double> v;
    v.reserve(segment.size());
    for (double d : segment)
        if (d != kMisDouble)
            v.push_back(d);
    return v;
}

long double MedianOfSorted(const std::vector<long double>& v, size_t first, size_t count)
{
    const size_t mid = first + count / 2;
    return count % 2 == 1 ? v[mid] : (v[mid - 1] + v[mid]) / 2.0L;
}

// Lower and upper quartiles as medians of the halves; false below 2 values.
bool Quartiles(std::vector<long double> v, long double& rLower, long double& rUpper)
{
    if (v.size() < 2)
        return false;
    std::sort(v.begin(), v.end());
    const size_t half = v.size() / 2;
    rLower = MedianOfSorted(v, 0, half);
    rUpper = MedianOfSorted(v, v.size() - half, half);
    return true;
}

double Mean(const std::vector<long double>& v)
{
    if (v.empty())
        return kMisDouble;
    long double sum = 0.0L;
    for (long double d : v)
        sum += d;
    const double mean = static_cast<double>(sum / static_cast<long double>(v.size()));
    return mean == kMisDouble ? -99.00001 : mean;
}

double Slope(const std::vector<double>& segment, size_t n)
{
    if (n <= 1)
        return kMisDouble;
    const double first = segment.front();
    bool bConstant = true;
    long double sx = 0.0L, sy = 0.0L, sxy = 0.0L, sxx = 0.0L;
    for (size_t i = 0; i < segment.size(); ++i) {
        const double y = segment[i];
        if (y == kMisDouble)
            continue;
        bConstant = bConstant && y == first;
        const long double x = static_cast<long double>(i + 1);
        sx += x;
        sy += y;
        sxy += x * y;
        sxx += x * x;
    }
    if (bConstant)
        return 0.0;
    const long double dn = static_cast<long double>(n);
    const long double sxxCentred = sxx - sx * sx / dn;
    if (sxxCentred == 0.0L)
        return kMisDouble;
    return static_cast<double>((sxy - sx * sy / dn) / sxxCentred);
}
} // namespace

int GetSummaryTypeByIndex(int iMask, int k)
{
    int seen = 0;
    for (int bit = 1; bit <= 128; bit <<= 1)
        if ((iMask & bit) != 0 && seen++ == k)
            return bit;
    DvPreconditionFailed("!\"Invalid summary type.\"", __FILE__, __func__);
}

int VariableTypeOfSummary(int iSummaryBit)
{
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
    const std::vector<long double> v = Present(segment);
    const size_t n = v.size();
    switch (iSummaryBit) {
    case 1:
        return n == 0 ? kMisDouble : static_cast<double>(*std::min_element(v.begin(), v.end()));
    case 2:
        return n == 0 ? kMisDouble : static_cast<double>(*std::max_element(v.begin(), v.end()));
    case 4:
        return Mean(v);
    case 8: {
        if (n == 0)
            return kMisDouble;
        std::vector<long double> sorted = v;
        std::sort(sorted.begin(), sorted.end());
        return static_cast<double>(MedianOfSorted(sorted, 0, n));
    }
    case 16: {
        if (n <= 1)
            return kMisDouble;
        const long double mean = Mean(v);
        long double ss = 0.0L;
        for (long double d : v)
            ss += (d - mean) * (d - mean);
        return static_cast<double>(std::sqrt(ss / static_cast<long double>(n - 1)));
    }
    case 32:
    case 64: {
        long double q1 = 0.0L, q3 = 0.0L;
        if (n <= 1 || !Quartiles(v, q1, q3))
            return kMisDouble;
        const double iqr = static_cast<double>(q3 - q1);
        return iSummaryBit == 64 ? iqr : iqr / kRobustDivisor;
    }
    case 128:
        return Slope(segment, n);
    default:
        throw NCInternalError("BatchLevelStatistics::Summary");
    }
}

std::string FormatG(float fValue)
{
    if (fValue == kMis || std::isnan(fValue))
        return {};
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(fValue), std::chars_format::general, 6);
    return std::string(buffer, result.ptr);
}

std::string GetUniqueMaturityID(const std::string& strPrevious, float fValue)
{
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
    const long n = std::strtol(rest.c_str(), nullptr, 10);
    return n > 0 ? t + "_" + std::to_string(n + 1) : t + "_2";
}
} // namespace BatchLevelStatistics
