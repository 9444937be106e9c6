// The aligner's resampling of one run as it was written before the
// one-pass form (kept verbatim, only the names local to this file): the
// reference that the tests compare the aligner with, bit for bit.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "nc/mat/DataVector.h"
#include "nc/mat/DataVectorUtilities.h"
#include "nc/util/NCError.h"

namespace BatchAlignerReference
{
// Resamples one run onto a grid by finding, for each grid point, the two maturities around it and
// drawing a line between their values. AlignRun first drops missing maturities and checks the
// order, then walks the grid, carrying the search position and the previous point's outcome from
// one point to the next. RefInterpolate turns a bracket into a value, with RefMode deciding what
// happens outside it, and RefNear decides when two maturities count as one.
constexpr float kRefMis = -99.0f;

inline bool RefNear(float a, float b)
{
    // Also settles equal infinities, whose difference below would be NaN.
    if (a == b)
        return true;
    const double d = std::fabs(static_cast<double>(a) - static_cast<double>(b));
    const double m = std::max(std::fabs(static_cast<double>(a)), std::fabs(static_cast<double>(b)));
    if (d > m * 0x1p-22)
        return false;
    return DvMath::NearlyEqual(a, b);
}

// Outside the bracket, Plain gives the missing code and Between the value of the nearer end;
// OnPoint applies the line or mean even there.
enum class RefMode
{
    Plain,
    Between,
    OnPoint
};

inline float RefInterpolate(float x, float ml, float mu, float vl, float vu, RefMode mode)
{
    const bool bAbove = x > ml && x > mu;
    const bool bBelow = x < ml && x < mu;
    if (mode == RefMode::Between && (bAbove || bBelow)) {
        // The bracket may fall, so the end nearer to x depends on the order of ml and mu.
        if (bAbove)
            return mu >= ml ? vu : vl;
        return mu <= ml ? vu : vl;
    }
    if (mode == RefMode::Plain && (bAbove || bBelow))
        return kRefMis;
    // Maturities 0 and 2 with values -98 and -100 give -98.5 at 0.5. Nearly equal maturities take
    // the mean, as the quotient would be unstable.
    if (!RefNear(mu, ml))
        return vl + (x - ml) / (mu - ml) * (vu - vl);
    return (vl + vu) * 0.5f;
}

// One run of n values at n maturities (zero-based) onto the grid (1-based,
// g points) into pOut[1..g]; the number of missing results. Throws NCError
// for maturity that is not monotone in the direction.
inline int AlignRun(const float* grid, int g, bool bIncreasing, bool bFlatEnd, const float* pValues,
                    const float* pMaturity, int n, float* pOut)
{
    auto allMissing = [pOut, g] {
        std::fill(pOut + 1, pOut + 1 + g, kRefMis);
        return g;
    };
    std::vector<float> mKept;
    std::vector<float> vKept;
    const float* m = pMaturity;
    const float* v = pValues;
    int p = n;
    if (std::find(pMaturity, pMaturity + n, kRefMis) != pMaturity + n) {
        for (int i = 0; i < n; ++i)
            if (pMaturity[i] != kRefMis) {
                mKept.push_back(pMaturity[i]);
                vKept.push_back(pValues[i]);
            }
        m = mKept.data();
        v = vKept.data();
        p = static_cast<int>(mKept.size());
    }
    if (p < 2)
        return allMissing();
    // Repeated maturities pass, and so does NaN, since its comparisons are false. The throw comes
    // before pOut is written.
    for (int i = 0; i + 1 < p; ++i)
        if (bIncreasing ? m[i] > m[i + 1] : m[i] < m[i + 1])
            throw NCError(ExceptionMessage("Data can not be aligned since the maturity isn't monotone."));

    float previousResult = kRefMis;
    float previousMu = kRefMis;
    bool bExtended = false;
    // A NaN breaks the ordering the carried position relies on, so each search then starts at 0.
    const bool bNumbers = std::none_of(m, m + p, [](float a) { return std::isnan(a); });
    int iMissing = 0;
    int iFound = 0;
    for (int gi = 1; gi <= g; ++gi) {
        const float x = grid[gi];
        const auto before = [bIncreasing, x](float a) { return bIncreasing ? a < x : a > x; };
        const float x0 = gi > 1 ? grid[gi - 1] : x;
        const bool bOnward = gi > 1 && bNumbers && (bIncreasing ? x0 <= x : x0 >= x);
        int iFrom = bOnward ? iFound : 0;
        // The index is clamped because & evaluates both sides, even when iFrom has reached p.
        for (int k = 0; k < 2; ++k)
            iFrom += static_cast<int>(iFrom < p) & static_cast<int>(before(m[std::min(iFrom, p - 1)]));
        for (int k = 2; k < 8 && iFrom < p && before(m[iFrom]); ++k)
            ++iFrom;
        if (iFrom < p && before(m[iFrom]))
            iFrom = static_cast<int>(std::partition_point(m + iFrom, m + p, before) - m);
        iFound = iFrom;
        int u = iFrom;
        if (u >= p)
            u = p - 1;
        // Keeps l at 0 or above for points at or before the first maturity.
        if (u == 0)
            u = 1;
        int l = u - 1;
        RefMode mode = RefMode::Plain;
        if (bFlatEnd) {
            // A point a hair past m[l] is moved to the bracket ending there; u >= 2 leaves room
            // for it.
            if (u >= 2 && RefNear(x, m[static_cast<size_t>(l)])) {
                u -= 1;
                l = u - 1;
                mode = RefMode::OnPoint;
            } else {
                mode = RefNear(x, m[static_cast<size_t>(u)]) ? RefMode::OnPoint : RefMode::Between;
            }
        }
        // Widens the bracket over missing values: maturities 0, 1, 2, 3 with values 5, -99, -99, 8
        // give 6.5 at 1.5.
        while (l > 0 && v[static_cast<size_t>(l)] == kRefMis)
            --l;
        if (v[static_cast<size_t>(u)] == kRefMis) {
            int w = u + 1;
            while (w < p && v[static_cast<size_t>(w)] == kRefMis)
                ++w;
            u = w < p ? w : p - 1;
        }
        const float ml = m[static_cast<size_t>(l)];
        const float mu = m[static_cast<size_t>(u)];
        const float vl = v[static_cast<size_t>(l)];
        const float vu = v[static_cast<size_t>(u)];
        const bool bGaps = vl == kRefMis || vu == kRefMis || ml == kRefMis || mu == kRefMis;
        auto evaluate = [&](RefMode eMode) {
            if (x == kRefMis)
                return kRefMis;
            // No usable value on one side: only a point on a bracket end takes that end's value,
            // which may itself be missing.
            if (bGaps) {
                if (RefNear(x, ml))
                    return vl;
                if (RefNear(x, mu))
                    return vu;
                return kRefMis;
            }
            return RefInterpolate(x, ml, mu, vl, vu, eMode);
        };
        float result = evaluate(mode);
        // Without flat ends, a found value may be carried one point further: maturities 0 and 2 on
        // grid 0, 0.5, 3 give the last value at 3, but a following point at 4 stays missing
        // because bExtended is set.
        if (result == kRefMis && !bFlatEnd && gi > 1 && !bExtended && previousResult != kRefMis &&
            previousMu != kRefMis && (previousMu < mu || grid[gi - 1] < previousMu)) {
            result = evaluate(RefMode::Between);
            bExtended = result != kRefMis;
        } else if (result != kRefMis) {
            bExtended = false;
        }
        pOut[gi] = result;
        iMissing += result == kRefMis ? 1 : 0;
        previousResult = result;
        previousMu = mu;
    }
    return iMissing;
}
} // namespace BatchAlignerReference
