/*
 * Turns plain counts from a projection model into its residual variance, degrees of freedom and
 * critical limits. The functions share no state; both critical values build on an F quantile from
 * Sta::FFTest and give kMis when that quantile is negative, NaN or infinite.
 */
#include "nc/model/ProjectionLimits.h"

#include <algorithm>
#include <cmath>

#include "nc/mat/statistics.h"
#include "nc/util/MissingValue.h"

namespace
{
using NCMissing::kMis;
}

float ProjectionLimits::XResidualVariance(float ss, int N, int K, int c, int f, long long nMissing, float* pDF)
{
    long long d = static_cast<long long>(N - c - f) * (K - f);
    if (d <= 0 || ss == kMis)
        return kMis;
    // With N = 10, K = 5, c = 1, f = 2 and 4 missing values, d is 7 * 3 - 4 = 17. The floor of 1
    // keeps the division below defined when missing values use up the degrees of freedom.
    d = std::max(1LL, d - nMissing);
    if (pDF)
        *pDF = static_cast<float>(d);
    return ss / static_cast<float>(d);
}

float ProjectionLimits::DModModelDF(long long nPresent, int N, int K, int c, int a)
{
    const long long prod = static_cast<long long>(N - c - a) * (std::min(K, 100) - a);
    const long long NK = static_cast<long long>(N) * K;
    if (prod < 0 || NK == 0)
        return kMis;
    const double root = std::max(1.0, std::sqrt(static_cast<double>(prod)));
    return static_cast<float>(std::max(1.0, static_cast<double>(nPresent) * root / static_cast<double>(NK)));
}

float ProjectionLimits::T2Crit(int a, int N, float p)
{
    if (a < 1 || N <= a)
        return kMis;
    const double F = Sta::FFTest(a, N - a, p);
    if (!(F >= 0) || !std::isfinite(F))
        return kMis;
    const float q = static_cast<float>(a * (N - 1)) / static_cast<float>(N - a);
    return static_cast<float>(static_cast<double>(q) * F);
}

float ProjectionLimits::DModXCrit(int N, int K, int c, int f, float v, float level, bool bNormalised, float s0)
{
    if (v == kMis || !(v > 0) || N <= 0)
        return kMis;
    const float fK = static_cast<float>(K);
    // For N = 20, K = 10, c = 1, f = 2 and v = 6, s starts at 6, grows by sqrt(10 - 6) to 8 and
    // drops by f to 6; df1 is then 6 / (20 / 17) = 5.1.
    float s = std::min(static_cast<float>(std::min(K, 100)), v);
    if (fK > v)
        s += static_cast<float>(std::sqrt(static_cast<double>(fK - v)));
    s -= static_cast<float>(std::max(f, 0));
    const float df1 = std::max(1.0f, s) / (static_cast<float>(N) / static_cast<float>(std::max(1, N - c - f)));
    const double F = Sta::FFTest(df1, v, 1.0 - static_cast<double>(level));
    if (!(F >= 0) || !std::isfinite(F))
        return kMis;
    if (bNormalised)
        return static_cast<float>(std::sqrt(F));
    if (s0 == kMis || s0 < 0)
        return kMis;
    return static_cast<float>(std::sqrt(F * s0));
}
