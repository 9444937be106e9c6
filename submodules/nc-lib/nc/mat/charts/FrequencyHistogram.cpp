#include "nc/mat/charts/FrequencyHistogram.h"

#include <algorithm>
#include <cmath>

#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"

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
    const int k = static_cast<int>(NearlyEqual(c, o, kIndexTolerance) ? c : std::floor(o));
    if (last >= 0)
        return std::min(k, last);
    return NearlyEqual(std::floor(o), o, kIndexTolerance) ? k - 1 : k;
}

FrequencyHistogram::Classes FrequencyHistogram::PrepareClasses(const NCDataVector<float>& rValues)
{
    Classes cl;
    float fMin = 0.0f;
    float fMax = 0.0f;
    int n = 0;
    for (int i = 1; i <= rValues.Size(); ++i) {
        const float v = rValues[i];
        if (v == kMis)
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
        if (rValues[i] == kMis)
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
        if (rValues[i] == kMis)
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
    if (!values || iNumHistograms < 1 || iCount % iNumHistograms != 0)
        throw NCError(ExceptionMessage("The number of values ({1}) is not a multiple of the number of histograms "
                                       "({2}).") %
                          iCount % iNumHistograms,
                      NCError::Level2);
    int iPresent = 0;
    double dMin = 0.0;
    double dMax = 0.0;
    for (int i = 1; i <= iCount; ++i) {
        const double v = values[i];
        if (v == kMisDouble)
            continue;
        dMin = iPresent == 0 ? v : std::min(dMin, v);
        dMax = iPresent == 0 ? v : std::max(dMax, v);
        ++iPresent;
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
    const int iBlock = iCount / iNumHistograms;
    result.assign(static_cast<std::size_t>(iNumHistograms), std::vector<double>(static_cast<std::size_t>(iClasses)));
    for (int j = 0; j < iNumHistograms; ++j) {
        for (int i = j * iBlock + 1; i <= (j + 1) * iBlock; ++i) {
            if (values[i] == kMisDouble)
                continue;
            const int b = bindex(values[i] * scale, low, width, iClasses - 1);
            result[static_cast<std::size_t>(j)][static_cast<std::size_t>(b)] += 1.0;
        }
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
