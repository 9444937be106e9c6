#include "nc/dataset/BatchAligner.h"

#include <algorithm>
#include <cmath>
#include <immintrin.h>
#include <istream>
#include <ostream>
#include <vector>

#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamRecord.h"
#include "nc/dataset/BatchUtilities.h"
#include "nc/mat/kernels/BlockThreads.h"
#include "nc/mat/DataVectorUtilities.h"
#include "nc/mat/kernels/ExactSum.h"
#include "nc/mat/ThreadingControl.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "utl/Precondition.h"

DV_USTREAMABLE_DEFINE_RECORD(BatchAligner, 2, 3, "Aligner");

namespace
{
using NCMissing::kMis;

struct Run
{
    int first;
    int last;
};

// The runs of the beginnings over n values, checked.
std::vector<Run> Runs(const NCDataVector<float>* pValues, const NCIntVector* pBeginnings)
{
    DV_PRECONDITION(pValues && pBeginnings);
    const int n = pValues->Size();
    const int b = pBeginnings->Size();
    if (b < 1)
        throw NCInternalError("BatchAligner", ExceptionMessage("The batch estimates need at least one batch."));
    // No batch starts after the last value (nor does an empty last one).
    if (n < (*pBeginnings)[b])
        throw NCInternalError("BatchAligner", ExceptionMessage("nSize >= rBeginnings[rBeginnings.size()]"));
    std::vector<Run> runs;
    runs.reserve(static_cast<size_t>(b));
    for (int k = 1; k <= b; ++k) {
        const int first = (*pBeginnings)[k];
        const int last = k < b ? (*pBeginnings)[k + 1] - 1 : n;
        if (first < 1 || first > n + 1 || last < first - 1)
            throw NCInternalError("BatchAligner",
                                  ExceptionMessage("The batch beginning {1} does not lie within the {2} values.") %
                                      first % n);
        runs.push_back({first, last});
    }
    return runs;
}

float Median(const std::vector<float>& v)
{
    NCDataVector<float> d(static_cast<int>(v.size()));
    for (size_t k = 0; k < v.size(); ++k)
        d(static_cast<int>(k + 1), v[k]);
    return static_cast<float>(d.GetMedian());
}

// The last present value from a run's last row back to, not including, its first.
float LastPresentAfterFirst(const NCDataVector<float>& values, const Run& r)
{
    for (int i = r.last; i > r.first; --i)
        if (values[i] != kMis)
            return values[i];
    return kMis;
}

// Equal, or within NearlyEqual's tolerance 2^(e - 23), which never exceeds
// 2^-22 of the larger magnitude (that magnitude is at least 2^(e - 1)): a
// farther pair is told apart without the exponent arithmetic, which the
// resampling would otherwise pay at every grid point. The first refusal is
// in float: a float difference (within 2^-24 of the exact one, exact when
// scaled by 2^21 short of an overflow to infinity, which only a difference
// beyond 2^107 reaches) more than 2^-21 of the larger magnitude is exactly
// more than 2^-22 of it, so the double test below would refuse the pair too;
// infinities and NaN fall through to it.
[[gnu::always_inline]] inline bool Near(float a, float b)
{
    if (a == b)
        return true;
    if (std::fabs(a - b) * 0x1p21f > std::max(std::fabs(a), std::fabs(b)))
        return false;
    const double d = std::fabs(static_cast<double>(a) - static_cast<double>(b));
    const double m = std::max(std::fabs(static_cast<double>(a)), std::fabs(static_cast<double>(b)));
    if (d > m * 0x1p-22)
        return false;
    return DvMath::NearlyEqual(a, b);
}

void RequireSize(bool bHolds, const char* szWhat)
{
    if (!bHolds)
        throw NCInternalError("BatchAligner::Align", ExceptionMessage("{1}") % std::string(szWhat));
}

enum class Mode
{
    Plain,
    Between,
    OnPoint
};

// The straight line through (ml, vl) and (mu, vu) at x; the mean of the two
// values where the maturities are nearly equal.
[[gnu::always_inline]] inline float OnLine(float x, float ml, float mu, float vl, float vu)
{
    if (!Near(mu, ml))
        return vl + (x - ml) / (mu - ml) * (vu - vl);
    return (vl + vu) * 0.5f;
}

// Step f of the alignment: the value at x between (or beside) the neighbours.
[[gnu::always_inline]] inline float Interpolate(float x, float ml, float mu, float vl, float vu, Mode mode)
{
    const bool bAbove = x > ml && x > mu;
    const bool bBelow = x < ml && x < mu;
    if (mode == Mode::Between && (bAbove || bBelow)) {
        if (bAbove)
            return mu >= ml ? vu : vl;
        return mu <= ml ? vu : vl;
    }
    if (mode == Mode::Plain && (bAbove || bBelow))
        return kMis;
    return OnLine(x, ml, mu, vl, vu);
}

// A run after its missing maturities are dropped: p >= 2 points, monotone.
struct Points
{
    const float* m;
    const float* v;
    int p;
};

// What the open-ended resampling carries from one grid point to the next.
struct Carry
{
    float previousResult = kMis;
    float previousMu = kMis;
    bool bExtended = false;
};

// The value at grid point gi (1-based) from iFrom, the first maturity not
// before it, under every rule: flat ends, values missing around it, the
// extension past the last point of an open-ended run.
float PointValue(const float* grid, int gi, const Points& r, int iFrom, bool bFlatEnd, Carry& rCarry)
{
    const float* m = r.m;
    const float* v = r.v;
    const int p = r.p;
    const float x = grid[gi];
    int u = iFrom;
    if (u >= p)
        u = p - 1;
    if (u == 0)
        u = 1;
    int l = u - 1;
    Mode mode = Mode::Plain;
    if (bFlatEnd) {
        if (u >= 2 && Near(x, m[static_cast<size_t>(l)])) {
            u -= 1;
            l = u - 1;
            mode = Mode::OnPoint;
        } else {
            mode = Near(x, m[static_cast<size_t>(u)]) ? Mode::OnPoint : Mode::Between;
        }
    }
    while (l > 0 && v[static_cast<size_t>(l)] == kMis)
        --l;
    if (v[static_cast<size_t>(u)] == kMis) {
        int w = u + 1;
        while (w < p && v[static_cast<size_t>(w)] == kMis)
            ++w;
        u = w < p ? w : p - 1;
    }
    const float ml = m[static_cast<size_t>(l)];
    const float mu = m[static_cast<size_t>(u)];
    const float vl = v[static_cast<size_t>(l)];
    const float vu = v[static_cast<size_t>(u)];
    const bool bGaps = vl == kMis || vu == kMis || ml == kMis || mu == kMis;
    auto evaluate = [&](Mode eMode) {
        if (x == kMis)
            return kMis;
        if (bGaps) {
            if (Near(x, ml))
                return vl;
            if (Near(x, mu))
                return vu;
            return kMis;
        }
        return Interpolate(x, ml, mu, vl, vu, eMode);
    };
    float result = evaluate(mode);
    if (result == kMis && !bFlatEnd && gi > 1 && !rCarry.bExtended && rCarry.previousResult != kMis &&
        rCarry.previousMu != kMis && (rCarry.previousMu < mu || grid[gi - 1] < rCarry.previousMu)) {
        result = evaluate(Mode::Between);
        rCarry.bExtended = result != kMis;
    } else if (result != kMis) {
        rCarry.bExtended = false;
    }
    // The extension waits for a normally found value after it.
    rCarry.previousResult = result;
    rCarry.previousMu = mu;
    return result;
}

// Any run: for each grid point the first maturity not before it, searched
// onward from the last point's where the grid goes on in the maturities'
// direction (mostly a step or two on; the same answer as a search over all
// of them; maturities that are no numbers are searched from the start).
[[gnu::noinline]] int ResampleAny(const float* grid, int g, const Points& r, bool bIncreasing, bool bFlatEnd,
                                  float* pOut)
{
    const float* m = r.m;
    const int p = r.p;
    const bool bNumbers = std::none_of(m, m + p, [](float a) { return std::isnan(a); });
    Carry carry;
    int iMissing = 0;
    int iFound = 0;
    for (int gi = 1; gi <= g; ++gi) {
        const float x = grid[gi];
        const auto before = [bIncreasing, x](float a) { return bIncreasing ? a < x : a > x; };
        const float x0 = gi > 1 ? grid[gi - 1] : x;
        const bool bOnward = gi > 1 && bNumbers && (bIncreasing ? x0 <= x : x0 >= x);
        int iFrom = bOnward ? iFound : 0;
        // The first two steps without branches: a grid about as fine as the
        // maturities takes none, one or two, in no order a predictor learns.
        for (int k = 0; k < 2; ++k)
            iFrom += static_cast<int>(iFrom < p) & static_cast<int>(before(m[std::min(iFrom, p - 1)]));
        for (int k = 2; k < 8 && iFrom < p && before(m[iFrom]); ++k)
            ++iFrom;
        if (iFrom < p && before(m[iFrom]))
            iFrom = static_cast<int>(std::partition_point(m + iFrom, m + p, before) - m);
        iFound = iFrom;
        const float result = PointValue(grid, gi, r, iFrom, bFlatEnd, carry);
        pOut[gi] = result;
        iMissing += result == kMis ? 1 : 0;
    }
    return iMissing;
}

// The grid points of one group of the lanes below.
constexpr int kLanes = 8;
// The maturities a group's search looks at past the one before it.
constexpr int kWindow = 16;

// In each lane, whether Near's first refusal tells a from c (the lanes
// where it does not are equal or take Near's further tests).
[[gnu::target("avx2"), gnu::always_inline]] inline __m256 ClearlyApart(__m256 a, __m256 c)
{
    const __m256 abs = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    const __m256 d = _mm256_mul_ps(_mm256_and_ps(_mm256_sub_ps(a, c), abs), _mm256_set1_ps(0x1p21f));
    return _mm256_cmp_ps(d, _mm256_max_ps(_mm256_and_ps(a, abs), _mm256_and_ps(c, abs)), _CMP_GT_OQ);
}

// Lane i: p[at_i] for at_i in 0 .. 15, where high holds at_i > 7.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256 Pick16(const float* p, __m256i at, __m256 high)
{
    return _mm256_blendv_ps(_mm256_permutevar8x32_ps(_mm256_loadu_ps(p), at),
                            _mm256_permutevar8x32_ps(_mm256_loadu_ps(p + kLanes), at), high);
}

// Grid points gi .. gi + 7 of ResampleOnward's road in vector lanes, where
// each of them lies strictly between its neighbours and the line there is a
// number other than the missing code: the same roundings as the loop's
// (each lane the loop's operations in its order), so the same values, and
// the carry as the loop leaves it after such points. The first maturity not
// before a point is the number of maturities before it (the maturities are
// ordered): iFrom, the count for the point before gi, plus those of the
// next 16 that are before it. Gives false, with nothing written, where a
// point needs more than that: a maturity 16 or more on, a missing point, a
// point on an end or on a flat end's maturity, neighbours whose nearness
// takes the exact test, a result that is missing or no number (a NaN's
// payload may depend on the operands' order, which the loop leaves to the
// compiler), and a group with no maturity before its first point (b = 0,
// where the lower neighbours' window would start before the run).
template <bool kIncreasing, bool kFlatEnd>
[[gnu::target("avx2")]] bool LanesOnLine(const float* grid, int gi, const float* m, const float* v, int p, int& rFrom,
                                         Carry& rCarry, float* pOut)
{
    constexpr int kBefore = kIncreasing ? _CMP_LT_OQ : _CMP_GT_OQ;
    const int b = rFrom;
    const float xLast = grid[gi + kLanes - 1];
    if (b < 1 || b + kWindow > p || (kIncreasing ? m[b + kWindow - 1] < xLast : m[b + kWindow - 1] > xLast))
        return false;
    const __m256 x = _mm256_loadu_ps(grid + gi);
    __m256i from = _mm256_set1_epi32(b);
    // Each maturity before a point adds one (a true compare is all ones).
#pragma GCC unroll 16
    for (int j = b; j < b + kWindow; ++j)
        from = _mm256_sub_epi32(from, _mm256_castps_si256(_mm256_cmp_ps(_mm256_set1_ps(m[j]), x, kBefore)));
    // Every point lies after the first maturity (b >= 1) and before the
    // last (the 16th on is not before it); none may be missing.
    const __m256 mis = _mm256_set1_ps(kMis);
    if (_mm256_movemask_ps(_mm256_cmp_ps(x, mis, _CMP_NEQ_UQ)) != 0xff)
        return false;
    // Each point's neighbours from the 16 maturities and values at b and
    // after it (the upper ones) and at b - 1 and after it (the lower ones).
    const __m256i at = _mm256_sub_epi32(from, _mm256_set1_epi32(b));
    const __m256 high = _mm256_castsi256_ps(_mm256_cmpgt_epi32(at, _mm256_set1_epi32(kLanes - 1)));
    const __m256 ml = Pick16(m + b - 1, at, high);
    const __m256 mu = Pick16(m + b, at, high);
    const __m256 vl = Pick16(v + b - 1, at, high);
    const __m256 vu = Pick16(v + b, at, high);
    if constexpr (kFlatEnd) {
        // A point near the maturity before it (from the second on) is the
        // loop's.
        const __m256 second = _mm256_castsi256_ps(_mm256_cmpgt_epi32(from, _mm256_set1_epi32(1)));
        if (_mm256_movemask_ps(_mm256_andnot_ps(ClearlyApart(x, ml), second)) != 0)
            return false;
    }
    const __m256 equal = _mm256_cmp_ps(mu, ml, _CMP_EQ_OQ);
    if (_mm256_movemask_ps(_mm256_or_ps(equal, ClearlyApart(mu, ml))) != 0xff)
        return false;
    const __m256 line = _mm256_add_ps(
        vl, _mm256_mul_ps(_mm256_div_ps(_mm256_sub_ps(x, ml), _mm256_sub_ps(mu, ml)), _mm256_sub_ps(vu, vl)));
    const __m256 mean = _mm256_mul_ps(_mm256_add_ps(vl, vu), _mm256_set1_ps(0.5f));
    const __m256 result = _mm256_blendv_ps(line, mean, equal);
    // Neither missing nor NaN.
    if (_mm256_movemask_ps(_mm256_cmp_ps(result, mis, _CMP_NEQ_OQ)) != 0xff)
        return false;
    _mm256_storeu_ps(pOut + gi, result);
    alignas(32) int last[kLanes];
    _mm256_store_si256(reinterpret_cast<__m256i*>(last), from);
    rFrom = last[kLanes - 1];
    if constexpr (!kFlatEnd) {
        rCarry.bExtended = false;
        rCarry.previousResult = pOut[gi + kLanes - 1];
        rCarry.previousMu = m[rFrom];
    }
    return true;
}

// A run whose values are all present and whose maturities are all numbers,
// on a grid that goes on in their direction throughout: what ResampleAny
// gives, in fewer steps. The first maturity not before a point is the
// number of maturities before it, however it is found; from the last
// point's the two next maturities are looked at together (the second is
// before the point only if the first is), so that the chain from point to
// point is one load and compare. Between its neighbours (the first maturity
// not before it neither the first nor past the last one, no flat end on the
// maturity before it) a point lies after the lower and not after the upper
// maturity, where every mode of the rules gives the straight line and an
// extension would give it again; the points beyond the ends take the rules.
template <bool kIncreasing, bool kFlatEnd>
[[gnu::noinline]] int ResampleOnward(const float* grid, int g, const Points& r, float* pOut)
{
    const float* m = r.m;
    const float* v = r.v;
    const int p = r.p;
    const auto before = [](float a, float x) { return kIncreasing ? a < x : a > x; };
    Carry carry;
    int iMissing = 0;
    int iFrom = 0;
    // Groups of points in vector lanes where the processor has them; a
    // group the lanes leave, and the points after the last whole group,
    // take the loop.
    const bool bLanes = NCExactSum::ActivePath() != NCExactSum::Path::Baseline;
    for (int gi = 1; gi <= g; ++gi) {
        if (bLanes && (gi - 1) % kLanes == 0 && gi + kLanes - 1 <= g &&
            LanesOnLine<kIncreasing, kFlatEnd>(grid, gi, m, v, p, iFrom, carry, pOut)) {
            gi += kLanes - 1;
            continue;
        }
        const float x = grid[gi];
        const int b0 = static_cast<int>(iFrom < p) & static_cast<int>(before(m[std::min(iFrom, p - 1)], x));
        const int b1 = static_cast<int>(iFrom + 1 < p) & static_cast<int>(before(m[std::min(iFrom + 1, p - 1)], x));
        iFrom += b0 + b1;
        if (iFrom < p && before(m[iFrom], x)) [[unlikely]]
            iFrom = static_cast<int>(
                std::partition_point(m + iFrom, m + p, [x, before](float a) { return before(a, x); }) - m);
        float result;
        if (iFrom >= 1 && iFrom < p && x != kMis && (!kFlatEnd || iFrom < 2 || !Near(x, m[iFrom - 1]))) [[likely]] {
            const float mu = m[iFrom];
            result = OnLine(x, m[iFrom - 1], mu, v[iFrom - 1], v[iFrom]);
            if constexpr (!kFlatEnd) {
                // An extension here finds the same value: one that is missing
                // stays so and ends no extension.
                if (result != kMis ||
                    (gi > 1 && !carry.bExtended && carry.previousResult != kMis && carry.previousMu != kMis &&
                     (carry.previousMu < mu || grid[gi - 1] < carry.previousMu)))
                    carry.bExtended = false;
                carry.previousResult = result;
                carry.previousMu = mu;
            }
        } else {
            result = PointValue(grid, gi, r, iFrom, kFlatEnd, carry);
        }
        pOut[gi] = result;
        iMissing += result == kMis ? 1 : 0;
    }
    return iMissing;
}

// What one pass over a run finds: a missing maturity, neighbours out of the
// direction's order (a pair with a NaN is never out of order), a NaN
// maturity or a missing value.
struct RunScan
{
    bool bMissingMaturity;
    bool bOutOfOrder;
    bool bGaps;
};

// Without early exits, so that the compiler can take several values at once
// (the same flags in any order).
RunScan Scan(const float* m, const float* v, int n, bool bIncreasing)
{
    int iMissing = 0;
    int iOdd = 0;
    int iOut = 0;
#pragma omp simd reduction(| : iMissing, iOdd)
    for (int i = 0; i < n; ++i) {
        iMissing |= static_cast<int>(m[i] == kMis);
        iOdd |= static_cast<int>(m[i] != m[i]) | static_cast<int>(v[i] == kMis);
    }
    const int pairs = n - 1;
    if (bIncreasing) {
#pragma omp simd reduction(| : iOut)
        for (int i = 0; i < pairs; ++i)
            iOut |= static_cast<int>(m[i] > m[i + 1]);
    } else {
#pragma omp simd reduction(| : iOut)
        for (int i = 0; i < pairs; ++i)
            iOut |= static_cast<int>(m[i] < m[i + 1]);
    }
    return {iMissing != 0, iOut != 0, iOdd != 0};
}

// Whether every grid point lies at or after the one before it in the
// direction (a grid with a NaN does not).
bool GoesOn(const float* grid, int g, bool bIncreasing)
{
    for (int gi = 2; gi <= g; ++gi)
        if (!(bIncreasing ? grid[gi - 1] <= grid[gi] : grid[gi - 1] >= grid[gi]))
            return false;
    return true;
}
} // namespace

BatchAligner::BatchAligner(const BatchAligner& other)
    : UStreamBase(other),
      mpTimeMaturityVector(
          other.mpTimeMaturityVector ? std::make_unique<NCDataVector<float>>(*other.mpTimeMaturityVector) : nullptr),
      mbIncreasing(other.mbIncreasing),
      mbFlatEnd(other.mbFlatEnd)
{}

BatchAligner& BatchAligner::operator=(const BatchAligner& other)
{
    if (this != &other) {
        mpTimeMaturityVector =
            other.mpTimeMaturityVector ? std::make_unique<NCDataVector<float>>(*other.mpTimeMaturityVector) : nullptr;
        mbIncreasing = other.mbIncreasing;
        mbFlatEnd = other.mbFlatEnd;
    }
    return *this;
}

BatchAligner::~BatchAligner() = default;

void BatchAligner::Init(const NCDataVector<float>& grid, bool bFlatEnd)
{
    mpTimeMaturityVector = std::make_unique<NCDataVector<float>>(grid);
    mbFlatEnd = bFlatEnd;
    if (grid.Size() > 0)
        mbIncreasing = grid[grid.Size()] >= grid[1];
}

void BatchAligner::Init(const NCDataVector<float>* pMaturity, const NCIntVector* pBeginnings, bool bMedianStartEnd,
                        bool bFlatEnd)
{
    mbFlatEnd = bFlatEnd;
    bool bIncreasing = true;
    const int g = EstimateTimeMaturityVectorSize(pMaturity, pBeginnings, &bIncreasing);
    mbIncreasing = bIncreasing;
    const int n = pMaturity->Size();
    auto pGrid = std::make_unique<NCDataVector<float>>();
    if (g > 0 && n > 0) {
        std::vector<float> sorted(pMaturity->GetBuffer() + 1, pMaturity->GetBuffer() + 1 + n);
        if (bIncreasing)
            std::sort(sorted.begin(), sorted.end());
        else
            std::sort(sorted.begin(), sorted.end(), [](float a, float b) { return a > b; });
        const int o = (n / g) / 2;
        const float s = static_cast<float>(n) / static_cast<float>(g);
        std::vector<float> points;
        points.reserve(static_cast<size_t>(g));
        float previous = kMis;
        for (int k = 0; k < g; ++k) {
            const float fIndex = static_cast<float>(k) * s + static_cast<float>(o);
            const int i = static_cast<int>(fIndex);
            if (i >= n)
                break;
            const float v = sorted[static_cast<size_t>(i)];
            // Missing values sort first when rising (the start value -99
            // skips them) and last when falling, where the first pick among
            // them is a missing grid point: Align gives it no value.
            if (v != previous)
                points.push_back(v);
            previous = v;
        }
        pGrid->SetSize(static_cast<int>(points.size()));
        if (!points.empty())
            pGrid->SetRange(1, points.data(), static_cast<int>(points.size()));
    }
    NCDataVector<float>& grid = *pGrid;
    const int size = grid.Size();
    if (bMedianStartEnd && size >= 2) {
        const float start = GetMedianStartPoint(pMaturity, pBeginnings);
        if (start != kMis && (bIncreasing ? start < grid[2] : start > grid[2]))
            grid(1, start);
        const float end = GetLastMaturity(pMaturity, pBeginnings, mbFlatEnd, bIncreasing);
        if (end != kMis && (bIncreasing ? end > grid[size - 1] : end < grid[size - 1]))
            grid(size, end);
    } else if (!bMedianStartEnd && !mbFlatEnd && size >= 2) {
        const float end = GetLastMaturity(pMaturity, pBeginnings, false, bIncreasing);
        if (end != kMis && (bIncreasing ? end > grid[size] : end < grid[size]))
            grid.push_back(end);
    }
    mpTimeMaturityVector = std::move(pGrid);
}

int BatchAligner::AlignInto(const float* pValues, const float* pMaturity, int n, float* pOut, bool bGridGoesOn) const
{
    const int g = mpTimeMaturityVector->Size();
    const float* grid = mpTimeMaturityVector->GetBuffer();
    const bool bIncreasing = mbIncreasing;
    const bool bFlatEnd = mbFlatEnd;
    RunScan scan = Scan(pMaturity, pValues, n, bIncreasing);
    // Points with a missing maturity are dropped; the input is copied only
    // when there is one.
    std::vector<float> mKept;
    std::vector<float> vKept;
    Points r{pMaturity, pValues, n};
    if (scan.bMissingMaturity) {
        mKept.reserve(static_cast<size_t>(n));
        vKept.reserve(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            if (pMaturity[i] != kMis) {
                mKept.push_back(pMaturity[i]);
                vKept.push_back(pValues[i]);
            }
        r = {mKept.data(), vKept.data(), static_cast<int>(mKept.size())};
        if (r.p >= 2)
            scan = Scan(r.m, r.v, r.p, bIncreasing);
    }
    if (r.p < 2) {
        std::fill(pOut + 1, pOut + 1 + g, kMis);
        return g;
    }
    // Refused before anything is written.
    if (scan.bOutOfOrder)
        throw NCError(ExceptionMessage("Data can not be aligned since the maturity isn't monotone."));
    if (scan.bGaps || !bGridGoesOn)
        return ResampleAny(grid, g, r, bIncreasing, bFlatEnd, pOut);
    if (bIncreasing)
        return bFlatEnd ? ResampleOnward<true, true>(grid, g, r, pOut) : ResampleOnward<true, false>(grid, g, r, pOut);
    return bFlatEnd ? ResampleOnward<false, true>(grid, g, r, pOut) : ResampleOnward<false, false>(grid, g, r, pOut);
}

void BatchAligner::Align(const float* pValues, const float* pMaturity, int n, NCDataVector<float>& rAligned) const
{
    const int g = mpTimeMaturityVector ? mpTimeMaturityVector->Size() : 0;
    if (g > 0 && n > 0)
        RequireSize(rAligned.Size() == g, "rAlignedDataVector.Size() == mpTimeMaturityVector->Size()");
    if (g == 0 || n < 1) {
        for (int i = 1; i <= rAligned.Size(); ++i)
            rAligned(i, kMis);
        return;
    }
    // Written straight into a private buffer (its values unchanged when the
    // maturity is refused: that is found before the first write), the
    // missing values counted.
    rAligned.ForceUnlink();
    rAligned.SetNumMisVal(AlignInto(pValues, pMaturity, n, rAligned.GetBuffer(),
                                    GoesOn(mpTimeMaturityVector->GetBuffer(), g, mbIncreasing)));
}

std::unique_ptr<NCDataVector<float>> BatchAligner::Align(const NCDataVector<float>& data,
                                                         const NCDataVector<float>& maturity) const
{
    RequireSize(data.Size() == maturity.Size(), "rDataVector.Size() == rMaturityVector.Size()");
    RequireSize(mpTimeMaturityVector != nullptr, "The aligner has no grid.");
    auto pAligned = std::make_unique<NCDataVector<float>>(mpTimeMaturityVector->Size(), kMis);
    Align(data.GetBuffer() + 1, maturity.GetBuffer() + 1, data.Size(), *pAligned);
    return pAligned;
}

void BatchAligner::Align(const NCDataMatrix<float>& data, const NCDataVector<float>& maturity,
                         NCDataMatrix<float>& rAligned) const
{
    RequireSize(mpTimeMaturityVector != nullptr, "The aligner has no grid.");
    RequireSize(data.SizeRows() == maturity.Size(), "rDataMatrix.SizeRows() == rMaturityVector.Size()");
    RequireSize(data.SizeColumns() == rAligned.SizeColumns(),
                "rDataMatrix.SizeColumns() == rAlignedDataMatrix.SizeColumns()");
    RequireSize(rAligned.SizeRows() == mpTimeMaturityVector->Size(),
                "rAlignedDataMatrix.SizeRows() == mpTimeMaturityVector->Size()");
    NCDataVector<float> aligned(rAligned.SizeRows(), kMis);
    for (int c = 1; c <= data.SizeColumns(); ++c) {
        const NCDataVector<float> column = data.GetColumn(c);
        Align(column.GetBuffer() + 1, maturity.GetBuffer() + 1, column.Size(), aligned);
        for (int r = 1; r <= aligned.Size(); ++r)
            rAligned(r, c, aligned[r]);
    }
}

std::unique_ptr<NCDataMatrix<float>> BatchAligner::Align(const NCDataMatrix<float>& data,
                                                         const NCDataVector<float>& maturity) const
{
    RequireSize(mpTimeMaturityVector != nullptr, "The aligner has no grid.");
    auto pAligned = std::make_unique<NCDataMatrix<float>>(mpTimeMaturityVector->Size(), data.SizeColumns(), kMis);
    Align(data, maturity, *pAligned);
    return pAligned;
}

NCDataMatrix<float> BatchAligner::AlignRuns(const float* pValues, const float* pMaturity, int n,
                                            const NCIntVector& beginnings) const
{
    // Without a grid there is no point to resample onto, as for an empty one.
    const int R = beginnings.Size();
    const int g = mpTimeMaturityVector ? mpTimeMaturityVector->Size() : 0;
    std::vector<Run> runs(static_cast<size_t>(R));
    for (int r = 1; r <= R; ++r) {
        const int first = beginnings[r];
        const int last = r < R ? beginnings[r + 1] - 1 : n;
        if (first < 1 || first > n + 1 || last > n)
            throw NCInternalError("BatchAligner::AlignRuns",
                                  ExceptionMessage("The batch beginning {1} does not lie within the {2} values.") %
                                      first % n);
        runs[static_cast<size_t>(r - 1)] = {first, last};
    }
    // One block for all rows, each written through its buffer by the block
    // of runs that holds it (its first touch) and counted once.
    NCDataMatrix<float> aligned(R, g, NCDataMatrix<float>::OneBlockUnfilled{});
    if (R == 0 || g == 0)
        return aligned;
    const std::unique_ptr<float*[]> pRows(NCDataMatrix<float>::GetMatrixAsPointerPointer(aligned));
    const bool bGridGoesOn = GoesOn(mpTimeMaturityVector->GetBuffer(), g, mbIncreasing);
    // Blocks of four runs on the caller's team, else on threads started
    // for the call (no team spins on a loaded machine), from 4,096 grid
    // points on; a block stops at its first refused run, and the lowest
    // block's refusal, the first in run order, is thrown. Each block counts
    // the missing values of its rows while they are in its cache: a row's
    // count is what the resampling wrote, its columns' counts are read only
    // from a row with missing values, and the blocks' column counts are
    // summed in any order (integers).
    constexpr int kBlock = 4;
    const int nBlocks = (R + kBlock - 1) / kBlock;
    const long long work = static_cast<long long>(R) * g;
    const int nThreads = R > 1 && work >= 4096 ? NCMultiThreading::ThreadingControl::GetNumberOfThreads() : 1;
    // A run without values stays missing, as Align leaves it.
    std::vector<int> rowMissing(static_cast<size_t>(R), g);
    std::vector<std::vector<int>> blockColumns(static_cast<size_t>(nBlocks));
    NCBlockThreads::ForEachBlockOnTeam(nThreads, nBlocks, [&](int b) {
        std::vector<int>& rColumns = blockColumns[static_cast<size_t>(b)];
        for (int r = b * kBlock; r < std::min(R, (b + 1) * kBlock); ++r) {
            const Run& run = runs[static_cast<size_t>(r)];
            float* pRow = pRows[static_cast<size_t>(r) + 1];
            if (run.last >= run.first)
                rowMissing[static_cast<size_t>(r)] =
                    AlignInto(pValues + run.first, pMaturity + run.first, run.last - run.first + 1, pRow, bGridGoesOn);
            else
                std::fill(pRow + 1, pRow + 1 + g, kMis);
            if (rowMissing[static_cast<size_t>(r)] == 0)
                continue;
            if (rColumns.empty())
                rColumns.assign(static_cast<size_t>(g), 0);
            for (int j = 1; j <= g; ++j)
                rColumns[static_cast<size_t>(j) - 1] += pRow[j] == kMis ? 1 : 0;
        }
    });
    std::vector<int> columnMissing(static_cast<size_t>(g), 0);
    for (const std::vector<int>& rColumns : blockColumns)
        for (size_t j = 0; j < rColumns.size(); ++j)
            columnMissing[j] += rColumns[j];
    aligned.SetMisValCounts(rowMissing.data(), columnMissing.data());
    return aligned;
}

int BatchAligner::EstimateTimeMaturityVectorSize(const NCDataVector<float>* pValues, const NCIntVector* pBeginnings,
                                                 bool* pbIncreasing)
{
    const std::vector<Run> runs = Runs(pValues, pBeginnings);
    const int b = static_cast<int>(runs.size());
    std::vector<int> lengths;
    lengths.reserve(runs.size());
    for (const Run& r : runs)
        lengths.push_back(r.last - r.first + 1);
    if (pbIncreasing) {
        BatchUtilities::IntVector l(b, 0);
        for (int k = 1; k <= b; ++k)
            l(k) = lengths[static_cast<size_t>(k - 1)];
        *pbIncreasing = BatchUtilities::IsAscending(*pValues, l);
    }
    std::sort(lengths.begin(), lengths.end());
    const int median = lengths[static_cast<size_t>((b + 1) / 2 - 1)];
    const int average = pValues->Size() / b;
    return std::min(median, average);
}

float BatchAligner::GetMedianStartPoint(const NCDataVector<float>* pValues, const NCIntVector* pBeginnings)
{
    std::vector<float> starts;
    for (const Run& r : Runs(pValues, pBeginnings)) {
        if (r.last - r.first + 1 <= 1)
            continue;
        for (int i = r.first; i < r.last; ++i)
            if ((*pValues)[i] != kMis) {
                starts.push_back((*pValues)[i]);
                break;
            }
    }
    return Median(starts);
}

float BatchAligner::GetMedianEndPoint(const NCDataVector<float>* pValues, const NCIntVector* pBeginnings)
{
    const std::vector<Run> runs = Runs(pValues, pBeginnings);
    std::vector<float> ends;
    int missing = 0;
    for (const Run& r : runs) {
        const float e = r.last - r.first + 1 > 1 ? (*pValues)[r.last] : kMis;
        missing += e == kMis ? 1 : 0;
        ends.push_back(e);
    }
    if (missing > static_cast<int>(runs.size()) / 2) {
        ends.clear();
        for (const Run& r : runs)
            ends.push_back(LastPresentAfterFirst(*pValues, r));
    }
    return Median(ends);
}

float BatchAligner::GetLastMaturity(const NCDataVector<float>* pValues, const NCIntVector* pBeginnings, bool bUseMedian,
                                    bool bIncreasing)
{
    if (bUseMedian)
        return GetMedianEndPoint(pValues, pBeginnings);
    float result = kMis;
    for (const Run& r : Runs(pValues, pBeginnings)) {
        if (r.last - r.first + 1 <= 1)
            continue;
        const float e = LastPresentAfterFirst(*pValues, r);
        if (e == kMis)
            continue;
        if (result == kMis || (bIncreasing ? e > result : e < result))
            result = e;
    }
    return result;
}

int BatchAligner::HasLongBatches(const NCDataVector<float>* pValues, const NCIntVector* pBeginnings, bool bSkip)
{
    if (bSkip)
        return 0;
    const std::vector<Run> runs = Runs(pValues, pBeginnings);
    std::vector<float> durations;
    for (const Run& r : runs) {
        if (r.last < r.first)
            continue;
        const float a = (*pValues)[r.first];
        const float z = (*pValues)[r.last];
        if (a != kMis && z != kMis)
            durations.push_back(std::fabs(z - a));
    }
    if (durations.empty())
        return 0;
    const float longest = *std::max_element(durations.begin(), durations.end());
    const float threshold = 1.5f * Median(durations);
    if (!(longest > threshold))
        return 0;
    std::sort(durations.begin(), durations.end(), [](float a, float b) { return a > b; });
    const int cap = static_cast<int>(runs.size()) / 2;
    int count = 0;
    for (float d : durations) {
        if (count >= cap || !(d > threshold))
            break;
        ++count;
    }
    return count;
}

bool BatchAligner::UStreamableWrite(std::ostream& os)
{
    return StreamRecord::WriteDirectory(os, 3, [&](OutputStreamDirectory& dir) {
        if (mpTimeMaturityVector)
            WriteToStreamDir(*mpTimeMaturityVector, dir, 0);
        WriteToStreamDir(mbIncreasing, dir, 3);
        WriteToStreamDir(mbFlatEnd, dir, 4);
    });
}

bool BatchAligner::UStreamableRead(std::istream& is, unsigned short)
{
    return StreamRecord::ReadDirectory(is, [&](InputStreamDirectory& dir) {
        std::unique_ptr<NCDataVector<float>> pGrid;
        if (dir.GetInput(0)) {
            pGrid = std::make_unique<NCDataVector<float>>();
            ReadFromStreamDir(*pGrid, dir, 0, true);
        }
        bool bIncreasing = true;
        ReadFromStreamDir(bIncreasing, dir, 3, true);
        // Records without the flag (version 2) had flat ends.
        bool bFlatEnd = true;
        ReadFromStreamDir(bFlatEnd, dir, 4, false);
        mpTimeMaturityVector = std::move(pGrid);
        mbIncreasing = bIncreasing;
        mbFlatEnd = bFlatEnd;
        return true;
    });
}
