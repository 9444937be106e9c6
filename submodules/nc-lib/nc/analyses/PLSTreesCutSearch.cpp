// The cut of a PLS tree: observations ordered by their first score (the
// columns of Y and T), a cut c putting columns 1 .. c-1 in one group and
// c .. N in the other.
#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <limits>
#include <vector>

#include "nc/mat/statistics.h"
#include "nc/analyses/PLSTrees.h"
#include "nc/util/MissingValue.h"
#include "utl/Exception.h"

namespace
{
using NCMissing::kMisDouble;
using NCMissing::kMissing;

// Both branches of the polynomial search and its closing F test end here, so a caller meets the
// same message whichever step rejected the split.
[[noreturn]] void ThrowNoMinimum()
{
    throw Exception(ExceptionMessage("There was no significant minimum where the model could be split."));
}

// Least-squares quadratic c0 + c1 x + c2 x^2 over t equally spaced samples
// at the centred positions x = k - (h + 1), k = 1 .. t, h = t / 2; missing
// samples take no part. The optimum is the vertex when the parabola opens
// upwards and its vertex lies within h positions of the middle: it is given
// as (h + 1 + o) * spacing, o the vertex offset, with rValue the fitted
// value at the offset truncated toward zero; -99 otherwise.
float QuadraticOptimum(const std::vector<float>& rSamples, int iSpacing, float& rValue)
{
    const int t = static_cast<int>(rSamples.size());
    const int h = t / 2;
    // Sums of x^0 to x^4 fill the matrix, and sums of x^i * y the right side. The positions are
    // centred, so for an odd t without gaps the odd sums vanish: t = 5 gives 5, 0, 10, 0, 34.
    std::array<double, 5> moments{};
    std::array<double, 3> rhs{};
    int n = 0;
    for (int k = 1; k <= t; ++k) {
        const float y = rSamples[static_cast<std::size_t>(k - 1)];
        if (y == kMissing)
            continue;
        const double x = k - (h + 1);
        double p = 1.0;
        for (int e = 0; e < 5; ++e) {
            moments[static_cast<std::size_t>(e)] += p;
            if (e < 3)
                rhs[static_cast<std::size_t>(e)] += p * y;
            p *= x;
        }
        ++n;
    }
    // Three coefficients need at least three present samples; with fewer the fit reports no
    // optimum.
    if (n < 3)
        return kMissing;
    // Normal equations A c = rhs, A(i, j) = sum x^(i + j), by Cramer's rule.
    auto det3 = [](const std::array<std::array<double, 3>, 3>& a) {
        return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
               a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    };
    std::array<std::array<double, 3>, 3> A{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            A[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = moments[static_cast<std::size_t>(i + j)];
    const double d = det3(A);
    if (d == 0.0 || !std::isfinite(d))
        return kMissing;
    std::array<double, 3> c{};
    // One column of a copy is replaced by the right side for each coefficient; A itself must stay
    // intact for the next one.
    for (int col = 0; col < 3; ++col) {
        auto B = A;
        for (int i = 0; i < 3; ++i)
            B[static_cast<std::size_t>(i)][static_cast<std::size_t>(col)] = rhs[static_cast<std::size_t>(i)];
        c[static_cast<std::size_t>(col)] = det3(B) / d;
    }
    // A flat parabola, or one that opens downwards, has no minimum to offer. The negated
    // comparison also turns away a NaN in c[2].
    if (!(c[2] > 0.0) || !std::isfinite(c[0]) || !std::isfinite(c[1]))
        return kMissing;
    // Samples 9, 4, 1, 0, 1 lie on (x - 1)^2 for x = -2 .. 2: c is 1, -2, 1, the offset 1 and the
    // fitted value 0. At spacing 1 the result is 4, the position of the sample 0.
    const double o = -c[1] / (2.0 * c[2]);
    if (std::fabs(o) > h)
        return kMissing;
    const double tr = std::trunc(o);
    rValue = static_cast<float>(c[0] + c[1] * tr + c[2] * tr * tr);
    return static_cast<float>((h + 1 + o) * iSpacing);
}
} // namespace

// Pools the present cells of all rows in columns iFirst .. iLast, cut to the columns the matrix
// has. rCount counts cells, not columns; with none present the result is kMisDouble, which
// GetVariance hands on.
long double PLSTrees::GetMean(const NCDataMatrix<float>& rMatrix, int iFirst, int iLast, int& rCount)
{
    long double sum = 0.0L;
    rCount = 0;
    // Asked once, so that a matrix without missing values skips the comparison in each cell.
    const bool bMissing = rMatrix.GetNumMisVal() > 0;
    for (int r = 1; r <= rMatrix.SizeRows(); ++r) {
        const float* p = rMatrix[r].GetBuffer();
        for (int c = std::max(iFirst, 1); c <= iLast && c <= rMatrix.SizeColumns(); ++c) {
            if (bMissing && p[c] == kMissing)
                continue;
            sum += p[c];
            ++rCount;
        }
    }
    return rCount < 1 ? kMisDouble : sum / rCount;
}

// The squared deviations from the pooled mean, divided as iType says. For the cells 1, 2, 3 in
// columns 1 .. 3 of a complete 1 x 5 matrix the sum is 2: type 1 gives 2 / 4 = 0.5, type 2 gives 2
// / 2 = 1, any other type the plain 2.
long double PLSTrees::GetVariance(const NCDataMatrix<float>& rMatrix, int iFirst, int iLast, int iType)
{
    int n = 0;
    const long double mean = GetMean(rMatrix, iFirst, iLast, n);
    if (mean == kMisDouble)
        return kMisDouble;
    // A single value has no spread; returning here also keeps n - 1 from becoming a zero divisor
    // in type 2.
    if (n < 2)
        return 0.0L;
    const bool bMissing = rMatrix.GetNumMisVal() > 0;
    long double ss = 0.0L;
    for (int r = 1; r <= rMatrix.SizeRows(); ++r) {
        const float* p = rMatrix[r].GetBuffer();
        for (int c = std::max(iFirst, 1); c <= iLast && c <= rMatrix.SizeColumns(); ++c) {
            if (bMissing && p[c] == kMissing)
                continue;
            const long double d = p[c] - mean;
            ss += d * d;
        }
    }
    // Type 1 divides by the present cells of the whole matrix less one, whatever the range, so the
    // values of two groups share one divisor and can be added.
    if (iType == 1) {
        const long double all =
            static_cast<long double>(rMatrix.SizeRows()) * rMatrix.SizeColumns() - rMatrix.GetNumMisVal() - 1;
        return ss / all;
    }
    if (iType == 2)
        return ss / (n - 1);
    return ss;
}

// Smaller is better. dVY and dVT must be the variances of all N columns taken with the same iType,
// because they put the Y part and the T part on a common scale before alpha mixes them.
double PLSTrees::CalculateCutVeight(int c, const NCDataMatrix<float>& rY, const NCDataMatrix<float>& rT, double dVY,
                                    double dVT, int iType) const
{
    const int N = rT.SizeColumns();
    const int nL = c - 1;
    const int nR = N - nL;
    // This limits usable cuts to 3 .. N - 1. Positions past the end of the data also land here, so
    // callers may sample beyond N and get a missing weight.
    if (nL <= 1 || nR <= 1)
        return kMisDouble;
    // In this order, stopping at the first missing variance: T left, T
    // right, Y left, Y right.
    std::array<long double, 4> v{};
    const std::array<const NCDataMatrix<float>*, 4> blocks{&rT, &rT, &rY, &rY};
    for (std::size_t k = 0; k < 4; ++k) {
        v[k] = k % 2 == 0 ? GetVariance(*blocks[k], 1, c - 1, iType) : GetVariance(*blocks[k], c, N, iType);
        if (v[k] == kMisDouble)
            return kMisDouble;
    }
    const long double tL = v[0], tR = v[1], yL = v[2], yR = v[3];
    const float alpha = mProperties.mfAlpha;
    const float beta = mProperties.mfBeta;
    // The balance term is 0 for equal groups and grows with their difference: N = 10 and c = 4
    // give groups of 3 and 7, hence 16 / 100 = 0.16.
    const float fBalance = static_cast<float>((nL - nR) * (nL - nR)) / static_cast<float>(N * N);
    const float fOneMinusAlpha = 1.0f - alpha;
    const float fOneMinusBeta = 1.0f - beta;
    const double dWithin = static_cast<double>(alpha) * static_cast<double>(yL + yR) / dVY +
                           static_cast<double>(fOneMinusAlpha) * static_cast<double>(tL + tR) / dVT;
    return static_cast<double>(beta) * fBalance + static_cast<double>(fOneMinusBeta) * dWithin;
}

// Three probes at distance s slide towards the smallest weight, then close in by halving s. The
// weights of probes that stay are reused, so a slide costs one new evaluation and a halving two.
int PLSTrees::FindOptimalCut(const NCDataMatrix<float>& rY, const NCDataMatrix<float>& rT) const
{
    const int N = rT.SizeColumns();
    if (N <= 5)
        return -1;
    const double dVT = static_cast<double>(GetVariance(rT, 1, N, meVarianceType));
    const double dVY = static_cast<double>(GetVariance(rY, 1, N, meVarianceType));
    auto weight = [&](int c) { return CalculateCutVeight(c, rY, rT, dVY, dVT, meVarianceType); };
    // A probe without a weight (-99) ranks after every real weight.
    auto rank = [](double w) { return w == kMisDouble ? std::numeric_limits<double>::infinity() : w; };
    // The probes start at the lower limit, the middle and the end: N = 20 gives s = 8 and probes
    // 3, 11, 19. With N = 5 the step would be 0, hence the check above.
    int s = (N - 4) / 2;
    std::array<int, 3> p{3, 3 + s, 3 + 2 * s};
    std::array<double, 3> w{weight(p[0]), weight(p[1]), weight(p[2])};
    while (true) {
        int b = 0;
        for (int k = 1; k < 3; ++k) {
            const auto bk = static_cast<std::size_t>(b);
            const auto kk = static_cast<std::size_t>(k);
            if (rank(w[kk]) < rank(w[bk]) || (rank(w[kk]) == rank(w[bk]) && p[kk] < p[bk]))
                b = k;
        }
        // The best probe is at the left end and there is room beyond it, so the window slides left
        // by its own width, stopping at 3. The next branch does the same to the right, up to N -
        // 1.
        if (b == 0 && p[0] != 3) {
            const int iNew = std::max(3, p[0] - 2 * s);
            p = {iNew, p[0], p[1]};
            w = {weight(iNew), w[0], w[1]};
        } else if (b == 2 && p[2] != N - 1) {
            const int iNew = std::min(N - 1, p[2] + 2 * s);
            p = {p[1], p[2], iNew};
            w = {w[1], w[2], weight(iNew)};
        } else {
            if (s == 1)
                return p[static_cast<std::size_t>(b)];
            // The narrower window centres on the middle probe even when the best one sits at a
            // limit; sliding then leads back. With N = 20 and the best at 3, the probes become 7,
            // 11, 15 and, if 7 leads, 3, 7, 11.
            s /= 2;
            const int iLow = std::max(3, p[1] - s);
            const int iHigh = std::min(N - 1, p[1] + s);
            p = {iLow, p[1], iHigh};
            w = {weight(iLow), w[1], weight(iHigh)};
        }
        if (s <= 0)
            return -1;
    }
}

NCDataVector<float> PLSTrees::GetAllCutWeights(const NCDataMatrix<float>& rY, const NCDataMatrix<float>& rT,
                                               int iType) const
{
    const int N = rT.SizeColumns();
    // Positions outside the loop below keep the missing value, so an index into the result is the
    // cut itself.
    NCDataVector<float> weights(rY.SizeColumns(), kMissing);
    const double dVT = static_cast<double>(GetVariance(rT, 1, N, iType));
    const double dVY = static_cast<double>(GetVariance(rY, 1, N, iType));
    const int m = mProperties.miMinNumObservations;
    for (int c = std::max(m, 1); c <= N - m + 1 && c <= weights.Size(); ++c)
        weights(c, static_cast<float>(CalculateCutVeight(c, rY, rT, dVY, dVT, iType)));
    return weights;
}

// Up to 35 candidate positions are all weighed. Beyond that, parabolas fitted to overlapping
// windows find a coarse minimum, which is then refined with ever smaller spacing. An F test on Y
// has the last word on the cut found.
int PLSTrees::FindOptimalCutByPolynom(const NCDataMatrix<float>& rY, const NCDataMatrix<float>& rT) const
{
    const int N = rT.SizeColumns();
    const int m = mProperties.miMinNumObservations;
    // The number of cuts that leave m observations on both sides: N = 12 and m = 5 give 3, N = 11
    // gives 2 and is refused.
    const int P = N - 2 * m + 1;
    if (P <= 2)
        throw Exception(ExceptionMessage("The model contains too few observations."));
    const double dVT = static_cast<double>(GetVariance(rT, 1, N, meVarianceType));
    const double dVY = static_cast<double>(GetVariance(rY, 1, N, meVarianceType));
    auto weight = [&](int c) { return static_cast<float>(CalculateCutVeight(c, rY, rT, dVY, dVT, meVarianceType)); };
    auto samples = [&](int iStart, int iSpacing, int t) {
        std::vector<float> v(static_cast<std::size_t>(t));
        for (int k = 0; k < t; ++k)
            v[static_cast<std::size_t>(k)] = weight(iStart + k * iSpacing);
        return v;
    };
    // The first position holding the smallest present value (1-based), 0 when none.
    auto firstSmallest = [](const std::vector<float>& v) {
        int iBest = 0;
        for (int k = 1; k <= static_cast<int>(v.size()); ++k) {
            const float f = v[static_cast<std::size_t>(k - 1)];
            if (f != kMissing && (iBest == 0 || f < v[static_cast<std::size_t>(iBest - 1)]))
                iBest = k;
        }
        return iBest;
    };
    // Refined positions are kept where both groups hold at least m observations.
    auto clampCut = [&](int c) { return std::clamp(c, m + 1, N - m + 1); };

    int iResult = -1;
    if (P <= 35) {
        const NCDataVector<float> all = GetAllCutWeights(rY, rT, meVarianceType);
        // The buffer's element 0 is skipped because positions count from 1; firstSmallest then
        // returns the cut directly.
        std::vector<float> v(all.GetBuffer() + 1, all.GetBuffer() + 1 + all.Size());
        const int iBest = firstSmallest(v);
        // A smallest weight at either end of the weighed range is no minimum inside it. With N =
        // 20 and m = 5 the weights cover 5 .. 16 and cuts 6 .. 15 are accepted.
        if (iBest == 0 || iBest <= m || iBest > N - m)
            ThrowNoMinimum();
        iResult = iBest;
    } else {
        // The samples per window follow the square root of P, made odd so that the window has a
        // middle sample: P = 36 gives 5, P = 100 gives 9, and 11 is the most.
        const float fRoot = std::sqrt(static_cast<float>(P));
        int t = 11;
        if (fRoot < 11.1f) {
            t = static_cast<int>(fRoot);
            if (t % 2 == 0)
                --t;
        }
        const int q = P / t;
        int R = 2 * q - 1;
        int d = q;
        if (2 * q - 1 > 6) {
            R = 7;
            d = 4;
        }
        // Windows start half a stride apart, so a minimum near the edge of one lies further inside
        // a neighbour. P = 100 gives stride 25, spacing 2 and starts at m + 1, m + 13, m + 26 up
        // to m + 76.
        const int iStride = P / d;
        int s = iStride / t;
        float fBest = FLT_MAX;
        for (int r = 0; r < R; ++r) {
            const int iStart = (r * iStride) / 2 + m + 1;
            float fValue = 0.0f;
            const float fOpt = QuadraticOptimum(samples(iStart, s, t), s, fValue);
            // Windows compete by their fitted value, and the strict comparison keeps the earlier
            // one on a tie. If none has an optimum, iResult stays -1 and the search ends in the
            // exception below.
            if (fOpt != kMissing && fValue < fBest) {
                iResult = iStart + static_cast<int>(std::trunc(fOpt + 0.5f)) - 1;
                fBest = fValue;
            }
        }
        // With s = 1 the windows have already sampled neighbouring cuts, so there is nothing finer
        // to look at.
        if (iResult > 1 && s > 1) {
            const int h = (t - 1) / 2;
            while (true) {
                const int iRaw = s / 4;
                const int s2 = std::max(1, iRaw);
                // Centres the samples on the current result without starting below the first
                // allowed cut; samples running past the end come back missing.
                const int iStart = std::max(m + 1, iResult - h * s2);
                const std::vector<float> v = samples(iStart, s2, t);
                // The spacing has reached 1, so the actual weights decide instead of a fit. If all
                // are missing, the earlier position stands.
                if (iRaw <= 1) {
                    const int k = firstSmallest(v);
                    if (k > 0)
                        iResult = iStart + k - 1;
                    break;
                }
                float fValue = 0.0f;
                const float fOpt = QuadraticOptimum(v, s2, fValue);
                // The finer samples show no minimum, so the position from the coarser level is
                // returned at once.
                if (fOpt == kMissing)
                    return clampCut(iResult);
                iResult = iStart + static_cast<int>(std::trunc(fOpt + 0.5f)) - 1;
                s = s2;
            }
        }
        if (iResult >= 1)
            iResult = clampCut(iResult);
    }

    const int c = iResult;
    if (c < 1)
        ThrowNoMinimum();
    if (c == 1)
        return 1;
    // Only Y is tested, each group against the variance of all observations. The split is refused
    // when both probabilities exceed 0.85; one group at or below that is enough to keep it.
    const long double yL = GetVariance(rY, 1, c - 1, meVarianceType);
    const long double yR = GetVariance(rY, c, N, meVarianceType);
    if (yL == kMisDouble || yR == kMisDouble)
        ThrowNoMinimum();
    const auto pR = static_cast<float>(Sta::PFTest(dVY, N, static_cast<double>(yR), N - c + 1));
    const auto pL = static_cast<float>(Sta::PFTest(dVY, N, static_cast<double>(yL), c - 1));
    if (pL > 0.85f && pR > 0.85f)
        ThrowNoMinimum();
    return c;
}
