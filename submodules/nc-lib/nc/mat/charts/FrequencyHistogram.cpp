#include "nc/mat/charts/FrequencyHistogram.h"

#include <omp.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "nc/mat/ThreadingControl.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "utl/Precondition.h"

using NCMissing::kMis;
using NCMissing::kMisDouble;

namespace
{
// |a - b| <= ldexp(t, e), e the binary exponent of the larger magnitude.
bool NearlyEqual(double a, double b, double t)
{
    int e = 0;
    std::frexp(std::fabs(a) > std::fabs(b) ? a : b, &e);
    return std::fabs(a - b) <= std::ldexp(t, e);
}

constexpr double kWidthTolerance = 1.0 / 8388608.0; // 2^-23
constexpr double kIndexTolerance = 0.000005;

// Values binned by one thread at a time, and the fewest values for which the
// binning takes a team.
constexpr int kChunk = 1 << 15;
constexpr int kTeamValues = 1 << 17;

// A value has a class when it is neither missing nor infinite nor NaN; the
// others are passed over alike.
inline bool HasClass(double v)
{
    return v != kMisDouble && std::isfinite(v);
}

// The values that have a class among values[first .. last]: how many, and
// the smallest and largest of them, each the first of equal ones.
struct ValueRange
{
    int miPresent = 0;
    double mdMin = 0.0;
    double mdMax = 0.0;
};

ValueRange RangeOf(const double* values, int iFirst, int iLast)
{
    ValueRange r;
    for (int i = iFirst; i <= iLast; ++i) {
        const double v = values[i];
        if (!HasClass(v))
            continue;
        r.mdMin = r.miPresent > 0 ? std::min(r.mdMin, v) : v;
        r.mdMax = r.miPresent > 0 ? std::max(r.mdMax, v) : v;
        ++r.miPresent;
    }
    return r;
}

// A class number from a whole-numbered double: one beyond what an int holds
// (or NaN) is kept in range, so that the caller's bound decides.
int ClassNumber(double f)
{
    if (std::isnan(f))
        return 0;
    constexpr double kLargest = 2147483646.0;
    return static_cast<int>(std::clamp(f, -kLargest, kLargest));
}
} // namespace

double FrequencyHistogram::binwidth(double low, double high, int n)
{
    if (low == high)
        return 1.0;
    const double w = (high - low) / std::sqrt(static_cast<double>(n));
    const double e = std::floor(std::log10(w));
    const double p = std::pow(10.0, e);
    const double m = w * std::pow(10.0, -e);
    if (!NearlyEqual(std::floor(m + 0.5), std::floor(m), kWidthTolerance))
        return p * std::floor(m) + 0.5 * p;
    return p * std::floor(m);
}

int FrequencyHistogram::bindex(double x, double low, double width, int last)
{
    if (NearlyEqual(x, low, kIndexTolerance))
        return 0;
    const double o = (x - low) / width;
    const double c = std::ceil(o);
    const int k = ClassNumber(NearlyEqual(c, o, kIndexTolerance) ? c : std::floor(o));
    if (last >= 0)
        return std::min(k, last);
    return NearlyEqual(std::floor(o), o, kIndexTolerance) ? k - 1 : k;
}

[[gnu::always_inline]] inline int FrequencyHistogram::FastClass(double x, double low, double width, int last)
{
    // bindex's steps with frexp and ldexp by the exponent bits (the same
    // bounds for magnitudes of exponent field 1 to 2045) and floor and ceil
    // by the conversion to a whole number (the same for 0 <= o < 2^31);
    // anything else goes to bindex itself.
    const double o = (x - low) / width;
    const double m = std::max(std::fabs(x), std::fabs(low));
    const std::uint64_t uExp = std::bit_cast<std::uint64_t>(m) >> 52;
    if (!(o >= 0.0 && o < 2147483648.0) || uExp == 0 || uExp > 2045)
        return bindex(x, low, width, last);
    // t 2^e for a magnitude of exponent field u: frexp's e is u - 1022.
    const auto bound = [](std::uint64_t u) { return kIndexTolerance * std::bit_cast<double>((u + 1) << 52); };
    if (std::fabs(x - low) <= bound(uExp))
        return 0;
    const double f = static_cast<double>(static_cast<std::int64_t>(o));
    int k = static_cast<int>(f);
    if (f != o && f + 1.0 - o <= bound(std::bit_cast<std::uint64_t>(f + 1.0) >> 52))
        k += 1;
    return std::min(k, last);
}

int FrequencyHistogram::FastBindex(double x, double low, double width, int last)
{
    return FastClass(x, low, width, last);
}

FrequencyHistogram::Classes FrequencyHistogram::PrepareClasses(const NCDataVector<float>& rValues)
{
    Classes cl;
    float fMin = 0.0f;
    float fMax = 0.0f;
    int n = 0;
    for (int i = 1; i <= rValues.Size(); ++i) {
        const float v = rValues[i];
        if (v == kMis || !std::isfinite(v))
            continue;
        fMin = n == 0 ? v : std::min(fMin, v);
        fMax = n == 0 ? v : std::max(fMax, v);
        ++n;
    }
    if (n > 0) {
        const float fRange = fMax - fMin;
        if (fMin < fMax && std::log10(fRange) < 0.0f)
            cl.mdScale = std::pow(10.0, std::ceil(std::fabs(std::log10(static_cast<double>(fRange)))));
        cl.mdLow = std::floor(fMin * cl.mdScale);
        cl.mdHigh = fMax * cl.mdScale;
    }
    cl.mdWidth = binwidth(cl.mdLow, cl.mdHigh, n);
    cl.miLast = bindex(cl.mdHigh, cl.mdLow, cl.mdWidth, -1);
    return cl;
}

void FrequencyHistogram::CreateHistogram(const NCDataVector<float>& rValues, HistogramInfo& rInfo) const
{
    const Classes cl = PrepareClasses(rValues);
    const int m = cl.miLast + 1;
    rInfo.mCounts = NCDataVector<float>(m, 0.0f);
    rInfo.mMidPoints = NCDataVector<float>(m, 0.0f);
    rInfo.mvecObservations.assign(static_cast<std::size_t>(m), {});
    for (int k = 1; k <= m; ++k)
        rInfo.mMidPoints(k, static_cast<float>((k - 0.5) * (cl.mdWidth / cl.mdScale) + cl.mdLow / cl.mdScale));
    for (int i = 1; i <= rValues.Size(); ++i) {
        if (rValues[i] == kMis || !std::isfinite(rValues[i]))
            continue;
        const int b = bindex(rValues[i] * cl.mdScale, cl.mdLow, cl.mdWidth, cl.miLast);
        rInfo.mvecObservations[static_cast<std::size_t>(b)].insert(i);
        rInfo.mCounts(b + 1, rInfo.mCounts[b + 1] + 1.0f);
    }
}

void FrequencyHistogram::CreateDotPlotHistogram(const NCDataVector<float>& rValues, NCDataVector<float>& rXPos,
                                                NCDataVector<float>& rHeight, float& rStart, float& rEnd) const
{
    const Classes cl = PrepareClasses(rValues);
    const int m = cl.miLast + 1;
    std::vector<int> counts(static_cast<std::size_t>(m) + 1, 0);
    rXPos.Resize(rValues.Size(), kMis);
    rHeight.Resize(rValues.Size(), kMis);
    for (int i = 1; i <= rValues.Size(); ++i) {
        if (rValues[i] == kMis || !std::isfinite(rValues[i]))
            continue;
        const int k = bindex(rValues[i] * cl.mdScale, cl.mdLow, cl.mdWidth, cl.miLast) + 1;
        ++counts[static_cast<std::size_t>(k)];
        rHeight(i, static_cast<float>(counts[static_cast<std::size_t>(k)]));
        rXPos(i, static_cast<float>((k - 0.5) * (cl.mdWidth / cl.mdScale) + cl.mdLow / cl.mdScale));
    }
    rStart = static_cast<float>(cl.mdLow / cl.mdScale);
    rEnd = static_cast<float>(cl.mdHigh / cl.mdScale);
}

std::vector<std::vector<double>> FrequencyHistogram::MakeMultiHistogram(const double* values, int iCount,
                                                                        int iNumHistograms,
                                                                        std::vector<double>& rCentres, double& rStart,
                                                                        double& rWidth)
{
    std::vector<std::vector<double>> result;
    if (iCount <= 0)
        return result;
    // A null array has no values to read, and fewer than one block would
    // divide by zero: both are refused before anything is read. A count that
    // does not split into equal blocks breaks the caller's contract, checked
    // once the classes are known (below).
    if (!values)
        throw NCError(ExceptionMessage("The array of values is null, so its {1} values cannot be read.") % iCount,
                      NCError::Level2);
    if (iNumHistograms < 1)
        throw NCError(ExceptionMessage("The number of histograms ({1}) must be at least 1.") % iNumHistograms,
                      NCError::Level2);
    // The smallest and largest value that has a class, as std::min and
    // std::max give them from the first one on (the first of equal ones: 0 or
    // -0). Each chunk finds its own; the chunks are joined in order by the
    // same rule.
    const int iChunks = (iCount + kChunk - 1) / kChunk;
    const int iThreads =
        iCount >= kTeamValues ? std::min(NCMultiThreading::ThreadingControl::GetNumberOfThreads(), iChunks) : 1;
    std::vector<ValueRange> ranges(static_cast<std::size_t>(iChunks));
#pragma omp parallel for num_threads(iThreads) schedule(static)
    for (int t = 0; t < iChunks; ++t)
        ranges[static_cast<std::size_t>(t)] = RangeOf(values, t * kChunk + 1, std::min(iCount, (t + 1) * kChunk));
    int iPresent = 0;
    double dMin = 0.0;
    double dMax = 0.0;
    for (const ValueRange& r : ranges) {
        if (r.miPresent == 0)
            continue;
        dMin = iPresent == 0 ? r.mdMin : std::min(dMin, r.mdMin);
        dMax = iPresent == 0 ? r.mdMax : std::max(dMax, r.mdMax);
        iPresent += r.miPresent;
    }
    const int n = iPresent / iNumHistograms;
    if (n == 0)
        return result;
    double scale = 1.0;
    double width = 1.0;
    double low = dMin;
    int iClasses = 0;
    if (dMin == dMax) {
        iClasses = n < 3 ? 1 : 3;
    } else if (n < 3) {
        iClasses = n;
    } else {
        if (std::log10(dMax - dMin) < 0.0) {
            scale = std::pow(10.0, std::ceil(std::fabs(std::log10(dMax - dMin))));
            dMin *= scale;
            dMax *= scale;
        }
        const double r = dMax - dMin;
        if (r > 1.0 && r <= 20.0)
            low = std::floor(10.0 * dMin) / 10.0;
        else if (r <= 1.0)
            low = dMin;
        else
            low = std::floor(dMin);
        width = binwidth(low, dMax, n - 1);
        iClasses = bindex(dMax, low, width, -1) + 1;
    }
    rCentres.resize(static_cast<std::size_t>(iClasses));
    for (int k = 1; k <= iClasses; ++k)
        rCentres[static_cast<std::size_t>(k - 1)] = (k - 0.5) * (width / scale) + low / scale;
    DV_PRECONDITION_AT(iCount % iNumHistograms == 0, "iNumValues % iNumHistograms == 0",
                       "submodules/nc-lib/nc/mat/FrequencyHistogram");
    // The values in chunks of kChunk, each counted by one thread into its
    // own whole counts; the counts of the threads are added up after. Whole
    // counts, so the same for any number of threads.
    const int iBlock = iCount / iNumHistograms;
    const std::size_t nCells = static_cast<std::size_t>(iNumHistograms) * static_cast<std::size_t>(iClasses);
    std::vector<std::int64_t> counts(nCells * static_cast<std::size_t>(iThreads), 0);
#pragma omp parallel num_threads(iThreads)
    {
        std::int64_t* pCounts = counts.data() + nCells * static_cast<std::size_t>(omp_get_thread_num());
#pragma omp for schedule(static)
        for (int t = 0; t < iChunks; ++t) {
            const int iFirst = t * kChunk + 1;
            const int iLast = std::min(iCount, iFirst + kChunk - 1);
            for (int i = iFirst; i <= iLast;) {
                // The values of one block from i on.
                const int j = (i - 1) / iBlock;
                const int iEnd = std::min(iLast, (j + 1) * iBlock);
                std::int64_t* pBlock = pCounts + static_cast<std::size_t>(j) * static_cast<std::size_t>(iClasses);
                for (; i <= iEnd; ++i) {
                    if (!HasClass(values[i]))
                        continue;
                    ++pBlock[FastClass(values[i] * scale, low, width, iClasses - 1)];
                }
            }
        }
    }
    result.assign(static_cast<std::size_t>(iNumHistograms), std::vector<double>(static_cast<std::size_t>(iClasses)));
    for (std::size_t c = 0; c < nCells; ++c) {
        std::int64_t n = 0;
        for (int t = 0; t < iThreads; ++t)
            n += counts[nCells * static_cast<std::size_t>(t) + c];
        result[c / static_cast<std::size_t>(iClasses)][c % static_cast<std::size_t>(iClasses)] = static_cast<double>(n);
    }
    rStart = low / scale;
    rWidth = width / scale;
    return result;
}

void FrequencyHistogram::MakeHistogram(const double* values, int iCount, std::vector<double>& rCounts,
                                       std::vector<double>& rCentres, double& rStart, double& rWidth)
{
    std::vector<std::vector<double>> all = MakeMultiHistogram(values, iCount, 1, rCentres, rStart, rWidth);
    if (all.empty())
        rCounts.clear();
    else
        rCounts = std::move(all.front());
}
