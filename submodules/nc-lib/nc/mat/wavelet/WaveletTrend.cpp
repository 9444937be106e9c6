/*
 * Converts detrend modes to and from their names, and takes a mean or straight-line trend out of a
 * vector, puts it back, or lengthens the vector with a ramp. The name functions share one table
 * indexed by mode value. DetrendVector hands its intercept and slope to the caller, who must keep
 * them and pass them with the same mode to RetrendVector.
 */
#include "nc/mat/wavelet/WaveletTrend.h"

#include <cstring>
#include <locale>
#include <stdexcept>

#include "nc/util/MissingValue.h"
#include "utl/Locales.h"

using NCMissing::kMis;

namespace Wavelet
{
namespace
{
const char* const kDetrendNames[] = {"None", "Mean", "Linear"};
}

const char* DetrendStr(int eMode)
{
    return eMode >= 0 && eMode <= 2 ? kDetrendNames[eMode] : nullptr;
}

DetrendMode Detrend(const char* pName, DetrendMode eFallback)
{
    if (!pName)
        return eFallback;
    for (int m = 0; m <= 2; ++m) {
        if (std::strcmp(pName, kDetrendNames[m]) == 0)
            return static_cast<DetrendMode>(m);
    }
    return eFallback;
}

std::string DetrendStrLocal(int eMode)
{
    const char* pName = DetrendStr(eMode);
    if (!pName)
        throw std::logic_error("unknown wavelet detrend mode");
    return dv3::pgettext<char>("Wavelet detrend mode", pName, std::locale());
}

void RetrendVector(NCDataVector<float>* pVector, int eMode, double dIntercept, double dSlope)
{
    if (!pVector || (eMode != DetrendMeanMode && eMode != DetrendLinearMode))
        return;
    NCDataVector<float>& v = *pVector;
    // Each position gets its trend value back whole, intercept + slope *
    // position, as DetrendVector took it away.
    for (int i = 1; i <= v.Size(); ++i) {
        const double dTrend = eMode == DetrendLinearMode ? dIntercept + dSlope * i : dIntercept;
        v(i, static_cast<float>(static_cast<double>(v[i]) + dTrend));
    }
}

void DetrendVector(NCDataVector<float>* pVector, int eMode, long double& rIntercept, long double& rSlope)
{
    if (!pVector || (eMode != DetrendMeanMode && eMode != DetrendLinearMode))
        return;
    NCDataVector<float>& v = *pVector;
    // Count of present values; a line needs at least two, so smaller counts leave before the sums.
    const int k = v.Size() - v.GetNumMisVal();
    if (eMode == DetrendMeanMode) {
        v.DetrendMean(rIntercept);
        return;
    }
    if (k == 0) {
        rSlope = 0.0L;
        return;
    }
    if (k == 1) {
        v.DetrendMean(rIntercept);
        rSlope = 0.0L;
        return;
    }
    long double sx = 0.0L, sy = 0.0L, sxx = 0.0L, sxy = 0.0L;
    bool bConstant = true;
    float fFirst = kMis;
    for (int i = 1; i <= v.Size(); ++i) {
        const float y = v[i];
        if (y == kMis)
            continue;
        // Missing values were skipped above, so kMis here can only mean that no value has been
        // seen yet.
        if (fFirst == kMis)
            fFirst = y;
        else if (y != fFirst)
            bConstant = false;
        const long double x = i;
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    long double slope = 0.0L;
    // A constant signal keeps slope 0 and its own value as intercept, so its residuals are exactly
    // zero, free of rounding from the sums.
    long double intercept = fFirst;
    if (!bConstant) {
        // Two or more distinct positions keep the divisor above zero. Values 3, 5, 7 give sums 6,
        // 15, 14, 34, so slope (34 - 30) / (14 - 12) = 2 and intercept (15 - 12) / 3 = 1.
        slope = (sxy - sx * sy / k) / (sxx - sx * sx / k);
        intercept = (sy - sx * slope) / k;
    }
    for (int i = 1; i <= v.Size(); ++i) {
        const float y = v[i];
        if (y != kMis)
            v(i, static_cast<float>(y - (intercept + slope * i)));
    }
    rIntercept = intercept;
    rSlope = slope;
}

void PadVector(NCDataVector<float>* pVector, int iLength)
{
    if (!pVector)
        return;
    NCDataVector<float>& v = *pVector;
    const int n = v.Size();
    const int m = iLength - n;
    if (m <= 0)
        return;
    const float fFirst = v[1];
    const float fLast = v[n];
    v.Resize(iLength, 0.0f);
    // Handled apart because the ramp below divides by m - 1.
    if (m == 1) {
        v(n + 1, (fLast - fFirst) * 0.5f);
        return;
    }
    // With last 6, first 2 and m = 3 the step is 2, and the new values are 6, 4, 2.
    const float fStep = (fLast - fFirst) / static_cast<float>(m - 1);
    for (int p = n + 1; p <= iLength; ++p)
        v(p, fLast - fStep * static_cast<float>(p - n - 1));
}
} // namespace Wavelet
