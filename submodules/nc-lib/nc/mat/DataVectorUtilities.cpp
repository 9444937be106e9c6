/*
 * Interpolates, smooths, gap-fills and searches float vectors with 1-based positions, in which a
 * value equal to kMissing counts as absent. Both interpolation functions end in Line, so they
 * share its rule for coinciding positions. Average and Median differ only in the callbacks they
 * hand to Slide, which moves the window and skips gaps. PeakNormal runs FillGaps on its own copy
 * before reading it, and GetClosestIndex strips gaps and calls itself on the rest. State such as a
 * running sum lives in locals of one call.
 */
#include "nc/mat/DataVectorUtilities.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "utl/Exception.h"
#include "utl/Precondition.h"

namespace
{
using NCMissing::kMissing;

bool Miss(float v)
{
    return v == kMissing;
}

// The two-point line of InterPolate's Linear rule, in single precision.
float Line(float xa, float xb, float ya, float yb, float x)
{
    // Positions that nearly coincide would divide by almost nothing, so they give the mean of the
    // two values instead of a slope.
    if (xa != xb && !DvMath::NearlyEqual(xa, xb))
        return (yb - ya) * ((x - xa) / (xb - xa)) + ya;
    return (ya + yb) / 2.0f;
}

// The window of output position j: first and last position, cut to 1..n.
void Window(int j, int iWidth, int n, int& rFirst, int& rLast)
{
    // An even width reaches one position further right than left: width 4 at j = 5 gives 4..7,
    // width 5 gives 3..7.
    const int h = iWidth / 2;
    rFirst = std::max(1, j + h - iWidth + 1);
    rLast = std::min(n, j + h);
}

// The sliding window of Average and Median: every present value enters once
// when the window reaches it and leaves once when the window passes it; the
// output at j is what value() says then (-99 for an empty window).
template <class Enter, class Leave, class Value>
NCDataVector<float> Slide(const NCDataVector<float>& v, int iWidth, Enter enter, Leave leave, Value value)
{
    const int n = v.Size();
    NCDataVector<float> result(n, kMissing);
    if (iWidth < 1 || iWidth > n)
        return result;
    int iIn = 0;  // last position entered
    int iOut = 0; // last position left
    for (int j = 1; j <= n; ++j) {
        int iFirst = 0;
        int iLast = 0;
        Window(j, iWidth, n, iFirst, iLast);
        // Neither window edge moves back as j grows, so both loops resume where they stopped and
        // the whole pass costs one enter and at most one leave per value.
        while (iIn < iLast) {
            const float f = v[++iIn];
            if (!Miss(f))
                enter(f);
        }
        while (iOut < iFirst - 1) {
            const float f = v[++iOut];
            if (!Miss(f))
                leave(f);
        }
        result(j, value());
    }
    return result;
}
} // namespace

bool DvMath::NearlyEqual(double a, double b)
{
    int e = 0;
    // frexp yields a mantissa in [0.5, 1), so for 1.0 e is 1 and the tolerance 2^-22, two float
    // steps just above 1. It scales with the operands: 0 and 1e-10 are not nearly equal.
    std::frexp(std::fabs(a) >= std::fabs(b) ? a : b, &e);
    return std::fabs(a - b) <= std::ldexp(1.0, e - 23);
}

NCDataVector<float> NCDataVectorUtilities::InterPolate(float x1, float x2, const NCDataVector<float>& rY1,
                                                       const NCDataVector<float>& rY2, float x,
                                                       DvMath::EExtrapolate eMode)
{
    DV_PRECONDITION(rY1.Size() == rY2.Size());
    const int n = rY1.Size();
    NCDataVector<float> result(n, kMissing);
    if (Miss(x))
        return result;
    // Comparing with both ends lets x1 and x2 come in either order; an x exactly on an end counts
    // as inside.
    const bool bAbove = x > x1 && x > x2;
    const bool bBelow = x < x1 && x < x2;
    for (int i = 1; i <= n; ++i) {
        const float a = rY1[i];
        const float b = rY2[i];
        float value = kMissing;
        // With an end or value missing there is no line, but an x that meets one end can still
        // take that end's value.
        if (Miss(x1) || Miss(x2) || Miss(a) || Miss(b)) {
            if (DvMath::NearlyEqual(x, x1))
                value = a;
            else if (DvMath::NearlyEqual(x, x2))
                value = b;
        } else if (eMode == DvMath::Constant && (bAbove || bBelow)) {
            // Picks the nearer end for either order: x1 = 1, x2 = 3, x = 5 compares false with
            // true and takes b; x = 0 takes a.
            value = (x1 > x2) == bAbove ? a : b;
        } else if (eMode == DvMath::None && (bAbove || bBelow)) {
            value = kMissing;
        } else {
            value = Line(x1, x2, a, b, x);
        }
        result(i, value);
    }
    return result;
}

NCDataVector<float> NCDataVectorUtilities::InterPolateVec(const NCDataVector<float>& newX, const NCDataVector<float>& x,
                                                          const NCDataVector<float>& y)
{
    if (x.Size() != y.Size() || x.GetNumMisVal() > 0 || newX.GetNumMisVal() > 0)
        throw InvalidArgument("InterPolate");
    const int n = x.Size();
    const int m = newX.Size();
    NCDataVector<float> result(m, kMissing);
    if (n == 0)
        return result;
    // A single point holds for every new position. Handling it here also keeps the clamp to 2..n
    // below valid, which needs n of at least 2.
    if (n == 1) {
        for (int p = 1; p <= m; ++p)
            result(p, y[1]);
        return result;
    }
    const bool bAscending = x[1] <= x[n];
    auto after = [&](float xv, float v) { return bAscending ? xv > v : xv < v; };
    // Yields n + 1 when no present value follows; previousPresent yields 0 when none precedes. The
    // range tests below rely on these marks.
    auto nextPresent = [&](int k) {
        while (k <= n && Miss(y[k]))
            ++k;
        return k;
    };
    auto previousPresent = [&](int k) {
        while (k >= 1 && Miss(y[k]))
            --k;
        return k;
    };
    for (int p = 1; p <= m; ++p) {
        const float v = newX[p];
        int h = 1;
        while (h <= n && !after(x[h], v))
            ++h;
        // Beyond either end the outermost segment is used and extended: for x = 1, 2, 3 and v = 5
        // the search stops at 4, which becomes 3, paired with 2.
        h = std::clamp(h, 2, n);
        const int l = previousPresent(h - 1);
        h = nextPresent(h);
        const bool bLow = l >= 1;
        const bool bHigh = h <= n;
        float value = kMissing;
        if (bLow && bHigh) {
            value = Line(x[l], x[h], y[l], y[h], v);
        } else if (bHigh) {
            // Nothing present on the low side, so the next two present points are extended back to
            // v. A lone point counts only where v meets it.
            const int h2 = nextPresent(h + 1);
            if (h2 <= n)
                value = Line(x[h], x[h2], y[h], y[h2], v);
            else if (DvMath::NearlyEqual(v, x[h]))
                value = y[h];
        } else if (bLow) {
            const int l2 = l > 1 ? previousPresent(l - 1) : 0;
            if (l2 >= 1)
                value = Line(x[l2], x[l], y[l2], y[l], v);
            else if (DvMath::NearlyEqual(v, x[l]))
                value = y[l];
        }
        result(p, value);
    }
    return result;
}

NCDataVector<float> NCDataVectorUtilities::Average(const NCDataVector<float>& v, int iWidth)
{
    float fSum = 0.0f;
    // Dividing by the present count, not the width, handles gaps and cut edges: width 3 over 2,
    // -99, 4 gives 6 / 2 = 3 in the middle.
    int iCount = 0;
    return Slide(
        v, iWidth,
        [&](float f) {
            fSum += f;
            ++iCount;
        },
        [&](float f) {
            fSum -= f;
            --iCount;
        },
        [&] { return iCount > 0 ? fSum / static_cast<float>(iCount) : kMissing; });
}

NCDataVector<float> NCDataVectorUtilities::Median(const NCDataVector<float>& v, int iWidth)
{
    // Leaving erases through find so that one copy goes; erasing by value would drop all equal
    // values still in the window.
    std::multiset<float> window;
    return Slide(
        v, iWidth, [&](float f) { window.insert(f); }, [&](float f) { window.erase(window.find(f)); },
        [&] { return GetMedian(window); });
}

float NCDataVectorUtilities::GetMedian(const std::multiset<float>& values)
{
    if (values.empty())
        return kMissing;
    auto it = values.begin();
    // Steps to the lower middle: the third of 5 values, the second of 4, where the next one is the
    // upper middle.
    std::advance(it, (values.size() - 1) / 2);
    if (values.size() % 2 == 1)
        return *it;
    const float lower = *it;
    const float upper = *std::next(it);
    return (lower + upper) * 0.5f;
}

void NCDataVectorUtilities::FillGaps(NCDataVector<float>& v)
{
    const int n = v.Size();
    // Past this check at least one value is present, which the two unbounded scans below need to
    // stop.
    if (v.GetNumMisVal() == 0 || v.GetNumMisVal() == n)
        return;
    // Gap tests read this unchanged copy, so a filled value is not taken for a present one.
    const NCDataVector<float> y(v);
    int first = 1;
    while (Miss(y[first]))
        ++first;
    int last = n;
    while (Miss(y[last]))
        --last;
    for (int k = 1; k < first; ++k)
        v(k, y[first]);
    for (int k = last + 1; k <= n; ++k)
        v(k, y[last]);
    int a = first;
    for (int k = first + 1; k <= last; ++k) {
        if (Miss(y[k]))
            continue;
        // Between neighbours 2 at position 1 and 8 at position 4, positions 2 and 3 become 4 and
        // 6. Adjacent present values leave this loop empty.
        for (int m = a + 1; m < k; ++m)
            v(m, static_cast<float>(y[a] + (y[k] - y[a]) * static_cast<float>(m - a) / static_cast<float>(k - a)));
        a = k;
    }
}

double NCDataVectorUtilities::PeakNormal(const NCDataVector<float>& v, int iFrom, int iTo, bool bSumOfAbsolutes)
{
    // A peak height (iTo < 0) reads the one position iFrom, which the
    // caller keeps inside the vector (its index check). A range that ends
    // before it starts sums nothing; a range that would be read outside the
    // vector is refused with a reason.
    const int n = v.Size();
    if (iTo >= 0 && iTo >= iFrom && (iFrom < 1 || iTo > n))
        throw NCError(ExceptionMessage("The peak range {1} to {2} lies outside the {3} values of the spectrum.") %
                      iFrom % iTo % n);
    NCDataVector<float> w(v);
    // Filling the whole copy, not just the range, lets a gap at the range's edge use neighbours
    // outside it.
    FillGaps(w);
    if (iTo < 0)
        return std::fabs(static_cast<double>(w[iFrom]));
    double dSum = 0.0;
    for (int k = iFrom; k <= iTo; ++k)
        dSum += bSumOfAbsolutes ? std::fabs(static_cast<double>(w[k])) : static_cast<double>(w[k]);
    // Values 3 and -5 give 8 as a sum of absolutes, but 2 otherwise, since opposite signs cancel
    // before the final absolute value.
    return bSumOfAbsolutes ? dSum : std::fabs(dSum);
}

int NCDataVectorUtilities::GetClosestIndex(const NCDataVector<float>& v, float x)
{
    const int n = v.Size();
    if (n == 0)
        return -1;
    // A -99 would break the sorted order the search depends on, so only present values are
    // searched, with their original positions kept alongside.
    if (v.GetNumMisVal() > 0) {
        NCDataVector<float> compact;
        std::vector<int> positions;
        for (int i = 1; i <= n; ++i) {
            if (!Miss(v[i])) {
                compact.push_back(v[i]);
                positions.push_back(i);
            }
        }
        if (positions.empty())
            return 0;
        // For 1, -99, 5 and x = 5 the compact index is 2, and positions[1] maps it back to 3.
        return positions[static_cast<size_t>(GetClosestIndex(compact, x) - 1)];
    }
    const bool bAscending = v[n] > v[1];
    int p = 1;
    while (p <= n && (bAscending ? v[p] < x : v[p] > x))
        ++p;
    if (p == 1)
        return 1;
    if (p > n)
        return n;
    // The strict comparison sends ties to p: for 2, 4 and x = 3 the result is 2.
    return std::fabs(v[p] - x) > std::fabs(v[p - 1] - x) ? p - 1 : p;
}
