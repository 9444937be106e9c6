// Statistics, pairwise measures, transforms, arithmetic and sorting of
// NCDataVector. Products of two elements are formed in the element type and
// added to long double sums; quotients and scalar operations are formed in
// long double and rounded when stored; square roots are taken in double.
//
// A value that an operation stores from present operands and that comes out
// as exactly -99 is stored as -99.00001 (NCMatDetail::NotMissing), so that
// a real result never reads as missing; missing operands still give -99,
// and every result's missing count equals the -99 values it holds.
#include "nc/mat/DataVector.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <type_traits>
#include <vector>

#include "nc/mat/kernels/ExactSum.h"
#include "nc/mat/MatNumericsDetail.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"

using NCMissing::kMisDouble;
using NCMissing::kMisInt;

using NCMatDetail::NotMissing;

namespace
{
// A genuine mean of exactly -99 is reported as this, so that it does not
// read as missing.
constexpr long double kMeanNotMissing = -99.00001;

// The test is exact equality with the marker, so a NaN counts as present and passes through the
// loops below as a value.
template <typename F>
bool Miss(F v)
{
    return v == static_cast<F>(kMisInt);
}

// Order for present values: NaN after every number, so that sorting stays a
// strict weak order.
template <typename F>
bool PresentLess(F a, F b)
{
    // The second clause puts a NaN after a number and leaves two NaNs equal. A plain a < b would
    // make NaN equivalent to all numbers at once, which std::sort does not allow.
    return a < b || (!std::isnan(a) && std::isnan(b));
}

// p is 0-based and sorted, and m must be at least 1. Five values give index (5 + 1) / 2 - 1 = 2;
// four values give the average of indexes 1 and 2.
template <typename F>
long double MedianOfSorted(const F* p, size_t m)
{
    if (m % 2 == 1)
        return p[(m + 1) / 2 - 1];
    // Both middle values are widened before the addition, so two large floats cannot overflow
    // their own type.
    return (static_cast<long double>(p[m / 2 - 1]) + static_cast<long double>(p[m / 2])) / 2;
}

// Complete float vectors of this many values or more have their sum of
// squares from the exact fast sum (below, its set-up costs more than the
// chain).
constexpr int kExactSquaresValues = 64;

// Extended-precision sum of f(x) over the present values of p[1..n]; the
// loop tests for missing values only when iMis says there are any.
template <typename F, typename Op>
long double SumPresent(const F* p, int n, int iMis, Op f)
{
    long double sum = 0;
    // The stored missing count is trusted here: a count of 0 on a vector that does hold -99 would
    // add the marker as if it were data. This is why the transforms below refresh the count after
    // writing.
    if (iMis == 0) {
        for (int i = 1; i <= n; ++i)
            sum += f(p[i]);
    } else {
        for (int i = 1; i <= n; ++i)
            if (!Miss(p[i]))
                sum += f(p[i]);
    }
    return sum;
}

// Calls f(a, b) for each position where both values are present (testing
// only when either vector has missing values); returns how many there were.
template <typename F, typename Op>
int ForEachPresentPair(const NCDataVector<F>& rA, const NCDataVector<F>& rB, Op f)
{
    const F* a = rA.GetBuffer();
    const F* b = rB.GetBuffer();
    // The loop runs over the size of rA and reads rB at the same positions, so callers check that
    // the sizes agree before they call.
    const bool bTest = rA.GetNumMisVal() > 0 || rB.GetNumMisVal() > 0;
    int iPairs = 0;
    for (int i = 1; i <= rA.Size(); ++i) {
        if (bTest && (Miss(a[i]) || Miss(b[i])))
            continue;
        f(a[i], b[i]);
        ++iPairs;
    }
    return iPairs;
}

// True for a sum that is not a usable finite number (NaN, infinite, or a
// non-zero value below the smallest normal double).
bool Unusable(long double s)
{
    // The narrowing matters: a long double sum beyond the range of double turns infinite here and
    // is rejected, since the square root is later taken in double. An exact zero is accepted.
    const double d = static_cast<double>(s);
    return std::isnan(d) || std::isinf(d) || (d != 0 && std::fabs(d) < DBL_MIN);
}

// Pairs a value with its 1-based position before sorting, so that the sorted records also give the
// permutation.
template <typename F>
struct SortStruct
{
    int miPos;
    F mValue;
};

// 0 number, 1 NaN, 2 missing.
template <typename F>
int SortRank(F v)
{
    return Miss(v) ? 2 : (std::isnan(v) ? 1 : 0);
}

// Missing values last in both directions, NaN just before them; equal
// numbers ordered by position (reversed when descending).
template <typename F, bool Descending>
struct SSComp
{
    // Ascending, the values 3, -99, 3, 1 come out as positions 4, 1, 3, 2; descending they come
    // out as 3, 1, 4, 2. The missing value stays last both times, while the two equal 3s swap.
    bool operator()(const SortStruct<F>& a, const SortStruct<F>& b) const
    {
        const int ra = SortRank(a.mValue), rb = SortRank(b.mValue);
        if (ra != rb)
            return ra < rb;
        // Two missing values compare as equal, so their relative order is the one thing that
        // depends on whether the sort is stable; other ties are settled by position.
        if (ra == 2)
            return false;
        if (ra == 0 && a.mValue != b.mValue)
            return Descending ? a.mValue > b.mValue : a.mValue < b.mValue;
        return Descending ? a.miPos > b.miPos : a.miPos < b.miPos;
    }
};
template <typename F>
using SSCompAscending = SSComp<F, false>;
template <typename F>
using SSCompDescending = SSComp<F, true>;

// rResult(i) = f(x(i)) or -99 where x(i) is missing; the inputs are read
// through shares taken before the result is split. Counts as it writes.
template <typename F, typename Op>
void UnaryInto(NCDataVector<F>& rResult, const NCDataVector<F>& rIn, Op f)
{
    const NCDataVector<F> src(rIn);
    rResult.ForceUnlink();
    const F* x = src.GetBuffer();
    // The result pointer is fetched after ForceUnlink, because the split can give the vector a
    // different buffer. The loop covers the size of the input, so the callers make sure the result
    // has that size.
    F* r = rResult.GetBuffer();
    int iMis = 0;
    for (int i = 1; i <= src.Size(); ++i) {
        r[i] = Miss(x[i]) ? static_cast<F>(kMisInt) : f(x[i]);
        // The stored value is tested, not the input, so a marker that f itself returns is counted
        // too.
        iMis += Miss(r[i]) ? 1 : 0;
    }
    rResult.SetNumMisVal(iMis);
}

// rResult(i) = f(x(i), y(i)) or -99 where either is missing.
template <typename F, typename Op>
void BinaryInto(NCDataVector<F>& rResult, const NCDataVector<F>& rX, const NCDataVector<F>& rY, Op f)
{
    // Both operands are held before the split, so the result may be either of them, or both.
    const NCDataVector<F> a(rX), b(rY);
    rResult.ForceUnlink();
    const F* x = a.GetBuffer();
    const F* y = b.GetBuffer();
    F* r = rResult.GetBuffer();
    int iMis = 0;
    for (int i = 1; i <= a.Size(); ++i) {
        r[i] = (Miss(x[i]) || Miss(y[i])) ? static_cast<F>(kMisInt) : f(x[i], y[i]);
        // DotDivideImpl depends on this test of the stored value: its function returns the marker
        // for a zero divisor although both operands are present.
        iMis += Miss(r[i]) ? 1 : 0;
    }
    rResult.SetNumMisVal(iMis);
}
} // namespace

// ---- statistics of one vector ---------------------------------------------------------------

template <typename FloatType>
long double NCDataVector<FloatType>::GetSum() const
{
    if (miNumValues == 0)
        return 0;
    // An empty vector sums to 0, but a vector with nothing except missing values gives -99.
    // Callers that divide by a count have to deal with both cases first.
    if (miNumMisVal == miNumValues)
        return kMisDouble;
    return SumPresent(mpValues, miNumValues, miNumMisVal, [](FloatType x) { return x; });
}

// The two routes below give the same result, so the size limit and the path test affect speed
// alone. Missing values force the plain loop, because the fast kernel is handed no missing count
// and would square the markers.
template <typename FloatType>
long double NCDataVector<FloatType>::GetSS() const
{
    if (miNumValues == 0)
        return 0;
    if (miNumMisVal == miNumValues)
        return kMisDouble;
    if constexpr (std::is_same_v<FloatType, float>)
        if (miNumMisVal == 0 && miNumValues >= kExactSquaresValues &&
            NCExactSum::ActivePath() != NCExactSum::Path::Baseline) {
            // The same chain by the exact fast sum (equal bit for bit), where
            // the chain waits on each addition (a PLS weight vector of 2,000
            // values: twice a component, before and in its normalisation).
            const float* rows[1] = {mpValues + 1};
            // The row pointer above starts at mpValues + 1 because element 1 is the first value of
            // the vector, while the kernel takes a row from its first element.
            long double ss = 0;
            NCExactSum::RowSumsOfSquares(rows, 1, miNumValues, &ss);
            return ss;
        }
    // Each square is formed in the element type.
    return SumPresent(mpValues, miNumValues, miNumMisVal, [](FloatType x) { return static_cast<FloatType>(x * x); });
}

template <typename FloatType>
long double NCDataVector<FloatType>::GetMean() const
{
    const int n = miNumValues - miNumMisVal;
    if (n == 0)
        return kMisDouble;
    // n cannot be 0 here, so a quotient of -99 is a real mean: {-100, -98} sums to -198, gives -99
    // and is returned as -99.00001.
    const long double mean = GetSum() / n;
    return mean == kMisDouble ? kMeanNotMissing : mean;
}

namespace
{
// Sum of (x - mean)^2 over the present values, in extended precision.
template <typename F>
long double SumSqDev(const F* p, int n, int iMis, long double mean)
{
    return SumPresent(p, n, iMis, [mean](F x) {
        // The mean is long double, so the deviation and its square stay in extended precision,
        // unlike the squares in GetSS, which are rounded to the element type first.
        const long double d = x - mean;
        return d * d;
    });
}
} // namespace

// Sample variance with divisor n - 1 over the present values. For {2, 4, -99}, n is 2, the mean 3
// and the squared deviations add to 2, so the result is 2. A single present value gives 0, where
// GetStdDev gives -99.
template <typename FloatType>
long double NCDataVector<FloatType>::GetVariance() const
{
    const int n = miNumValues - miNumMisVal;
    if (n == 0)
        return kMisDouble;
    if (n == 1)
        return 0;
    return SumSqDev(mpValues, miNumValues, miNumMisVal, GetMean()) / (n - 1);
}

template <typename FloatType>
long double NCDataVector<FloatType>::GetStdDev() const
{
    const int n = miNumValues - miNumMisVal;
    // Fewer than two present values give missing, which also keeps the divisor n - 1 above zero.
    if (n < 2)
        return kMisDouble;
    return std::sqrt(static_cast<double>(SumSqDev(mpValues, miNumValues, miNumMisVal, GetMean()) / (n - 1)));
}

// Adds the cubes of the standardised deviations and scales by n / ((n - 1)(n - 2)). For {0, 0, 3}
// the mean is 1 and s is sqrt(3), the cubes add to 6 / 5.196 = 1.155, and the factor 3 / 2 gives
// about 1.732.
template <typename FloatType>
long double NCDataVector<FloatType>::GetSkewness() const
{
    const int n = miNumValues - miNumMisVal;
    if (n <= 1)
        return kMisDouble;
    const long double mean = GetMean();
    const long double s = std::sqrt(static_cast<double>(SumSqDev(mpValues, miNumValues, miNumMisVal, mean) / (n - 1)));
    // A zero s would divide by zero in z, and n = 2 would make the factor's divisor zero.
    if (s == 0 || n <= 2)
        return kMisDouble;
    long double sum = 0;
    for (int i = 1; i <= miNumValues; ++i) {
        if (miNumMisVal == 0 || !Miss(mpValues[i])) {
            const long double z = (mpValues[i] - mean) / s;
            sum += z * z * z;
        }
    }
    // The factor is formed in float, so the result carries float rounding even for double vectors;
    // widening it would change the low digits of results.
    const float fn = static_cast<float>(n);
    const float factor = fn / ((fn - 1.0f) * (fn - 2.0f));
    return sum * factor;
}

namespace
{
// Copies the present values into a 0-based vector and sorts the copy, so the caller's order is
// untouched. Each value is tested, whatever the stored missing count says.
template <typename F>
std::vector<F> SortedPresent(const F* p, int n)
{
    std::vector<F> v;
    v.reserve(static_cast<size_t>(n));
    for (int i = 1; i <= n; ++i)
        if (!Miss(p[i]))
            v.push_back(p[i]);
    std::sort(v.begin(), v.end(), PresentLess<F>);
    return v;
}
} // namespace

template <typename FloatType>
long double NCDataVector<FloatType>::GetMedian() const
{
    const std::vector<FloatType> v = SortedPresent(mpValues, miNumValues);
    if (v.empty())
        return kMisDouble;
    return MedianOfSorted(v.data(), v.size());
}

// The quartiles are the medians of the lower and upper halves, and with an odd count the middle
// value belongs to neither. Sorted values 1 to 5 give halves {1, 2} and {4, 5}, so the results are
// 1.5, 3 and 4.5.
template <typename FloatType>
bool NCDataVector<FloatType>::GetInterquartiles(long double& rLower, long double& rMedian, long double& rUpper) const
{
    const std::vector<FloatType> v = SortedPresent(mpValues, miNumValues);
    const size_t m = v.size();
    // One value would leave halves of size 0, which MedianOfSorted cannot take.
    if (m < 2) {
        rLower = rMedian = rUpper = kMisDouble;
        return false;
    }
    rMedian = MedianOfSorted(v.data(), m);
    rLower = MedianOfSorted(v.data(), m / 2);
    rUpper = MedianOfSorted(v.data() + (m - m / 2), m / 2);
    return true;
}

template <typename FloatType>
void NCDataVector<FloatType>::GetMinMax(FloatType& rMin, FloatType& rMax) const
{
    // Both outputs keep the marker if no value is present, so callers must test for it before
    // using them as a range.
    rMin = rMax = MisVal;
    bool bFirst = true;
    for (int i = 1; i <= miNumValues; ++i) {
        const FloatType x = mpValues[i];
        if (Miss(x))
            continue;
        if (bFirst) {
            rMin = rMax = x;
            bFirst = false;
        } else if (x < rMin) {
            rMin = x;
        } else if (x > rMax) {
            rMax = x;
        }
    }
}

// ---- measures of two vectors ----------------------------------------------------------------

template <typename FloatType>
int NCDataVector<FloatType>::DotOverPresentPairs(const NCDataVector& Vec, long double& rSum) const
{
    DV_PRECONDITION(Vec.miNumValues == miNumValues);
    long double sum = 0;
    const int iPairs = ForEachPresentPair(*this, Vec, [&sum](FloatType a, FloatType b) {
        // Storing the product in a FloatType rounds it before it reaches the long double sum.
        // Adding a * b in wider precision would change results.
        const FloatType p = a * b;
        sum += p;
    });
    // With no common pair rSum is 0, which looks like a real sum of zero; the returned pair count
    // tells the two apart.
    rSum = sum;
    return iPairs;
}

template <typename FloatType>
long double NCDataVector<FloatType>::operator*(const NCDataVector& Vec) const
{
    long double sum = 0;
    const int iPairs = DotOverPresentPairs(Vec, sum);
    // Two empty vectors give 0; vectors with values but no position present in both give missing.
    return miNumValues > 0 && iPairs == 0 ? kMisDouble : sum;
}

// Euclidean distance over the positions present in both vectors, with no scaling for skipped ones.
// {1, -99, 4} and {4, 2, 8} use two pairs, 9 + 16 = 25, and give 5.
template <typename FloatType>
long double NCDataVector<FloatType>::Distance(const NCDataVector& rOther) const
{
    if (rOther.miNumValues != miNumValues)
        throw NCInternalError("NCDataVector<FloatType>::Distance", ExceptionMessage("Vectors are of different size."));
    if (miNumValues == 0)
        return 0;
    long double sum = 0;
    const int iPairs = ForEachPresentPair(*this, rOther, [&sum](FloatType a, FloatType b) {
        const FloatType d = a - b;
        const FloatType sq = d * d;
        sum += sq;
    });
    if (iPairs == 0 || Unusable(sum))
        return kMisDouble;
    return std::sqrt(static_cast<double>(sum));
}

// Squared differences relative to the squares of this vector, so the order of the operands
// matters. {1, 2} against {1, 1} gives 1 / 5 = 0.2, and the other way round 1 / 2 = 0.5.
template <typename FloatType>
long double NCDataVector<FloatType>::Difference(const NCDataVector& rOther) const
{
    if (rOther.miNumValues != miNumValues)
        throw NCInternalError("NCDataVector<FloatType>::Difference",
                              ExceptionMessage("Vectors are of different size."));
    if (miNumValues == 0)
        return 1e30;
    long double D = 0, T = 0;
    const int iPairs = ForEachPresentPair(*this, rOther, [&D, &T](FloatType a, FloatType b) {
        const FloatType d = a - b;
        const FloatType dd = d * d;
        const FloatType aa = a * a;
        D += dd;
        T += aa;
    });
    if (iPairs == 0)
        return kMisDouble;
    // This comes before the Unusable tests so that a tiny or zero T reports the large value 1e30
    // instead of missing. A NaN fails the comparison and is caught below.
    if (T < 1e-30)
        return 1e30;
    if (Unusable(D) || Unusable(T))
        return kMisDouble;
    return D / T;
}

// Correlation about zero: the sum of products over the root of the two sums of squares, all taken
// over the same pairs. Nothing is centred here; Correlation_Mean does that before it calls this.
template <typename FloatType>
long double NCDataVector<FloatType>::Correlation_Zero(const NCDataVector& rOther) const
{
    DV_PRECONDITION(rOther.Size() == Size());
    long double S = 0, A = 0, B = 0;
    const int iPairs = ForEachPresentPair(*this, rOther, [&S, &A, &B](FloatType a, FloatType b) {
        const FloatType ab = a * b, aa = a * a, bb = b * b;
        S += ab;
        A += aa;
        B += bb;
    });
    if (miNumValues > 0 && iPairs == 0)
        return kMisDouble;
    if (S == kMisDouble || A == kMisDouble || B == kMisDouble)
        return kMisDouble;
    long double r = S;
    // Below this limit the division is skipped. S is then at most about 1e-15 in size, so the
    // result is practically zero and no division by zero can occur.
    if (A * B > 1e-30)
        r = S / std::sqrt(static_cast<double>(A * B));
    // Rounding can push a perfect correlation slightly past 1, so the result is held to the valid
    // range.
    return std::clamp(r, -1.0L, 1.0L);
}

// Centres copies of both vectors and correlates them about zero. {1, 2, 3} and {2, 4, 6} become
// {-1, 0, 1} and {-2, 0, 2}, with S = 4, A = 2, B = 8 and a result of 1. Each mean uses all
// present values of its own vector, including those whose partner is missing.
template <typename FloatType>
long double NCDataVector<FloatType>::Correlation_Mean(const NCDataVector& rOther) const
{
    NCDataVector V1(*this);
    NCDataVector V2(rOther);
    // Input and result are the same vector, which UnaryInto allows. If a mean is missing, Subtract
    // fills the copy with missing values and the correlation comes out missing as well.
    Subtract(V1, V1, GetMean());
    Subtract(V2, V2, rOther.GetMean());
    DV_PRECONDITION(V1.size() == V2.size());
    return V1.Correlation_Zero(V2);
}

// ---- in-place transforms ----------------------------------------------------------------------

template <typename FloatType>
long double NCDataVector<FloatType>::Normalise()
{
    // The buffer may be shared with other vectors, so it is split off before the values are
    // changed in place.
    ForceUnlink();
    if (miNumValues == 0)
        return 0;
    if (miNumMisVal == miNumValues)
        return kMisDouble;
    const long double norm = std::sqrt(static_cast<double>(GetSS()));
    // A zero vector is left as it is and returns 0. Otherwise the returned value is the length
    // before scaling: {3, 4} becomes {0.6, 0.8} and returns 5. The quotients stay around 1 or less
    // in size, so none can land on the marker.
    if (norm != 0) {
        for (int i = 1; i <= miNumValues; ++i)
            if (miNumMisVal == 0 || !Miss(mpValues[i]))
                mpValues[i] = static_cast<FloatType>(mpValues[i] / norm);
        RecountMisVal();
    }
    return norm;
}

template <typename FloatType>
void NCDataVector<FloatType>::DetrendMean(long double& rMean)
{
    ForceUnlink();
    // With nothing present rMean is set to 0, not to the -99 that GetMean would return, so adding
    // it back later changes nothing.
    if (miNumValues - miNumMisVal == 0) {
        rMean = 0;
        return;
    }
    rMean = GetMean();
    // A centred value can hit the marker by chance: {1, 199} has mean 100, and 1 - 100 = -99 is
    // stored as -99.00001.
    for (int i = 1; i <= miNumValues; ++i)
        if (miNumMisVal == 0 || !Miss(mpValues[i]))
            mpValues[i] = NotMissing(static_cast<FloatType>(mpValues[i] - rMean));
    RecountMisVal();
}

// Fills gaps in place: leading and trailing ones with the nearest present value, inner ones
// linearly between their present neighbours, by index or by the positions in pXVector. Returns
// false if no value is present or if pXVector has a missing value where an inner gap needs it.
template <typename FloatType>
bool NCDataVector<FloatType>::InterpolateMisVals(const NCDataVector* pXVector)
{
    if (pXVector)
        DV_PRECONDITION(miNumValues == pXVector->Size());
    if (miNumMisVal == 0)
        return true;
    if (miNumMisVal == miNumValues)
        return false;
    ForceUnlink();
    FloatType* x = mpValues;
    const int n = miNumValues;
    int iFirst = 1;
    // Neither scan needs a bounds test, because the returns above guarantee at least one present
    // value.
    while (Miss(x[iFirst]))
        ++iFirst;
    int iLast = n;
    while (Miss(x[iLast]))
        --iLast;
    for (int i = 1; i < iFirst; ++i)
        x[i] = x[iFirst];
    for (int i = iLast + 1; i <= n; ++i)
        x[i] = x[iLast];
    const FloatType* r = pXVector ? pXVector->mpValues : nullptr;
    int a = iFirst;
    // a is a present position on each pass and b becomes the next one. The search for b stops at
    // iLast at the latest, since that value is present.
    while (a < iLast) {
        int b = a + 1;
        while (Miss(x[b]))
            ++b;
        if (b > a + 1) {
            if (r) {
                for (int k = a; k <= b; ++k) {
                    // The check covers both ends of the gap as well as its inside. On this return
                    // the ends and the earlier gaps are already filled, so the missing count is
                    // refreshed before leaving.
                    if (Miss(r[k])) {
                        RecountMisVal();
                        return false;
                    }
                }
                // With x = {0, -99, 10} and r = {0, 1, 4}, dr is 4 and dx is 10, so the gap gets 0
                // + 0.25 * 10 = 2.5, where spacing by index would give 5.
                const FloatType dr = r[b] - r[a];
                const FloatType dx = x[b] - x[a];
                for (int j = a + 1; j < b; ++j) {
                    const FloatType dj = r[j] - r[a];
                    const long double q = static_cast<long double>(dj) / dr;
                    x[j] = NotMissing(static_cast<FloatType>(x[a] + q * dx));
                }
            } else {
                // {2, -99, -99, 8} has a = 1, b = 4, dx = 6 and db = 3, so the gap is filled with
                // 4 and 6.
                const FloatType dx = x[b] - x[a];
                const FloatType db = static_cast<FloatType>(b - a);
                for (int j = a + 1; j < b; ++j) {
                    const FloatType dj = static_cast<FloatType>(j - a);
                    const long double q = static_cast<long double>(dj) / db;
                    x[j] = NotMissing(static_cast<FloatType>(x[a] + q * dx));
                }
            }
        }
        a = b;
    }
    RecountMisVal();
    return true;
}

template <typename FloatType>
NCDataVector<FloatType>& NCDataVector<FloatType>::TransformTo_Sub_d_x_Vt(long double d, const NCDataVector& rVec)
{
    DV_PRECONDITION(Size() == rVec.Size());
    // Holding rVec first lets it be this same vector, or share its buffer, without being
    // overwritten during the loop.
    const NCDataVector src(rVec);
    ForceUnlink();
    for (int i = 1; i <= miNumValues; ++i) {
        FloatType& x = mpValues[i];
        if (Miss(x))
            continue;
        const FloatType v = src.mpValues[i];
        // A value missing in rVec makes the result missing here too. The product and the
        // difference are formed in long double and rounded once: x = 5, d = 2, v = 1.5 stores 2.
        x = Miss(v) ? MisVal : NotMissing(static_cast<FloatType>(x - d * v));
    }
    RecountMisVal();
    return *this;
}

// No recount is needed: markers are skipped and an absolute value cannot be -99, so the missing
// count stays right.
template <typename FloatType>
void NCDataVector<FloatType>::Abs()
{
    ForceUnlink();
    for (int i = 1; i <= miNumValues; ++i)
        if (!Miss(mpValues[i]))
            mpValues[i] = std::fabs(mpValues[i]);
}

template <typename FloatType>
void NCDataVector<FloatType>::Sqrt()
{
    ForceUnlink();
    // A negative value becomes NaN, which is still present and not missing.
    for (int i = 1; i <= miNumValues; ++i)
        if (!Miss(mpValues[i]))
            mpValues[i] = std::sqrt(mpValues[i]);
    RecountMisVal();
}

// ---- arithmetic into a result vector ---------------------------------------------------------
//
// The result is made private first; an input that is the result itself, or
// shares its buffer, is read through a share taken before that split.

template <typename FloatType>
void NCDataVector<FloatType>::Subtract(NCDataVector& rResult, const NCDataVector& rVec1, long double c)
{
    DV_PRECONDITION(rResult.miNumValues == rVec1.miNumValues);
    // A missing scalar makes the whole result missing. Without this branch -99 would be subtracted
    // as an ordinary number.
    if (c == kMisDouble) {
        rResult.ForceUnlink();
        rResult.SetAllValues(MisVal);
        return;
    }
    UnaryInto(rResult, rVec1, [c](FloatType v) { return NotMissing(static_cast<FloatType>(v - c)); });
}

// {5, -99, 1} minus {2, 3, 100} gives {3, -99, -99.00001}: the second is missing because an
// operand is, the third is a real -99 moved off the marker.
template <typename FloatType>
void NCDataVector<FloatType>::Subtract(NCDataVector& rResult, const NCDataVector& rVec1, const NCDataVector& rVec2)
{
    DV_PRECONDITION(rVec1.Size() == rVec2.Size());
    DV_PRECONDITION(rVec1.Size() == rResult.Size());
    BinaryInto(rResult, rVec1, rVec2,
               [](FloatType x, FloatType y) { return NotMissing(static_cast<FloatType>(x - y)); });
}

template <typename FloatType>
void NCDataVector<FloatType>::Add(NCDataVector& RetVal, const NCDataVector& rVec1, const NCDataVector& rVec2)
{
    DV_PRECONDITION(rVec1.Size() == rVec2.Size() && rVec2.Size() == RetVal.Size());
    BinaryInto(RetVal, rVec1, rVec2,
               [](FloatType x, FloatType y) { return NotMissing(static_cast<FloatType>(x + y)); });
}

template <typename FloatType>
void NCDataVector<FloatType>::Multiply(NCDataVector& rResult, const NCDataVector& rVec, long double c)
{
    DV_PRECONDITION(rResult.Size() == rVec.Size());
    // A missing factor is handled before UnaryInto, as in Subtract. A factor of 0 does not clear
    // missing values; they stay missing.
    if (c == kMisDouble) {
        rResult.ForceUnlink();
        rResult.SetAllValues(MisVal);
        return;
    }
    UnaryInto(rResult, rVec, [c](FloatType v) { return NotMissing(static_cast<FloatType>(c * v)); });
}

template <typename FloatType>
NCDataVector<FloatType> NCDataVector<FloatType>::operator*(long double c) const
{
    // The result is created at this vector's size because Multiply requires equal sizes.
    NCDataVector result(miNumValues);
    Multiply(result, *this, c);
    return result;
}

template <typename FloatType>
NCDataVector<FloatType> NCDataVector<FloatType>::operator+(long double c) const
{
    NCDataVector result(miNumValues);
    // For a missing scalar the result is returned just as its constructor left it, so this branch
    // depends on what that constructor fills in.
    if (c == kMisDouble)
        return result;
    UnaryInto(result, *this, [c](FloatType v) { return NotMissing(static_cast<FloatType>(v + c)); });
    return result;
}

template <typename FloatType>
void NCDataVector<FloatType>::DotMultiplicationImpl(const NCDataVector& rVec, NCDataVector& rResult) const
{
    DV_PRECONDITION(Size() == rVec.Size());
    DV_PRECONDITION(rResult.Size() == Size());
    BinaryInto(rResult, *this, rVec,
               [](FloatType x, FloatType y) { return NotMissing(static_cast<FloatType>(x * y)); });
}

// Divides element by element. A missing divisor is handled by BinaryInto before the zero test, so
// both cases end as -99 and are counted.
template <typename FloatType>
void NCDataVector<FloatType>::DotDivideImpl(const NCDataVector& rVec, NCDataVector& rResult) const
{
    DV_PRECONDITION(Size() == rVec.Size());
    DV_PRECONDITION(rResult.Size() == Size());
    // A zero divisor gives a missing value.
    BinaryInto(rResult, *this, rVec,
               [](FloatType x, FloatType y) { return y == 0 ? MisVal : NotMissing(static_cast<FloatType>(x / y)); });
}

// ---- sorting ---------------------------------------------------------------------------------

template <typename FloatType>
NCIntVector NCDataVector<FloatType>::Sort(NCDataVector* pDest, bool bDescending, bool bStable)
{
    const int n = miNumValues;
    // Too few values, or a destination of another size, returns an empty permutation and leaves
    // the destination unwritten, so callers must check the size of the returned vector.
    if (n < 2)
        return NCIntVector();
    if (pDest && pDest->miNumValues != n)
        return NCIntVector();
    NCDataVector& rDest = pDest ? *pDest : *this;
    // Records are taken before the destination is written (it may share
    // this vector's buffer).
    std::vector<SortStruct<FloatType>> records(static_cast<size_t>(n) + 1);
    // Record 0 stays unused so that records, values and permutation share 1-based positions; the
    // sorts therefore start at begin() + 1.
    for (int k = 1; k <= n; ++k)
        records[static_cast<size_t>(k)] = {k, mpValues[k]};
    rDest.ForceUnlink();
    auto b = records.begin() + 1;
    if (bDescending) {
        if (bStable)
            std::stable_sort(b, records.end(), SSCompDescending<FloatType>());
        else
            std::sort(b, records.end(), SSCompDescending<FloatType>());
    } else {
        if (bStable)
            std::stable_sort(b, records.end(), SSCompAscending<FloatType>());
        else
            std::sort(b, records.end(), SSCompAscending<FloatType>());
    }
    NCIntVector perm(n);
    for (int k = 1; k <= n; ++k) {
        // perm(k) is the original position of the value now at k. Sorting {30, 10, 20} ascending
        // writes 10, 20, 30 and returns 2, 3, 1.
        perm(k) = records[static_cast<size_t>(k)].miPos;
        rDest(k, records[static_cast<size_t>(k)].mValue);
    }
    return perm;
}

// ---- result binder ----------------------------------------------------------------------------

template <typename FloatType>
NCVecOpResultProxy<FloatType>::NCVecOpResultProxy(const NCDataVector<FloatType>& rOperand,
                                                  NCDataVector<FloatType>* pResult)
    : mrOperand(rOperand), mpResult(pResult)
{
    // The pointer is checked before its first use on the next statement; the operators below then
    // dereference it without testing.
    if (!mpResult)
        throw NCError(ExceptionMessage("Internal error in NCMatOpResultProxy:\npResult can not be NULL"),
                      NCError::Level2);
    mpResult->ForceUnlink();
}

// This is the element-by-element product, written to the bound result and also returned. The
// operator* of NCDataVector with another vector gives the scalar product instead.
template <typename FloatType>
NCDataVector<FloatType> NCVecOpResultProxy<FloatType>::operator*(const NCDataVector<FloatType>& rVec) const
{
    mrOperand.DotMultiplicationImpl(rVec, *mpResult);
    return *mpResult;
}

template <typename FloatType>
NCDataVector<FloatType> NCVecOpResultProxy<FloatType>::operator/(const NCDataVector<FloatType>& rVec) const
{
    // A zero divisor leaves -99 at that position in the bound result, as DotDivideImpl defines.
    mrOperand.DotDivideImpl(rVec, *mpResult);
    return *mpResult;
}

// The member definitions are in this source file, so these instantiations are what other sources
// link against. Another element type would need its own line here.
template class NCDataVector<float>;
template class NCDataVector<double>;
template class NCVecOpResultProxy<float>;
template class NCVecOpResultProxy<double>;
