// Column statistics of NCDataMatrix<float>, skipping missing values: mean,
// sum of squares about a centre, standard deviation, skewness, kurtosis,
// median, correlation of every column with a vector, the mean and sum of
// squares of all elements and the average of a set of rows.
//
// Sums are long double from 0 in ascending row order; deviations and their
// powers are long double; square roots are taken in double.

#include "nc/mat/DataMatrix.h"

#include <algorithm>
#include <cmath>
#include <list>
#include <type_traits>
#include <vector>

#include "nc/mat/CVParallel.h"
#include "nc/mat/kernels/ExactSum.h"
#include "nc/mat/MatNumericsDetail.h"
#include "nc/util/MissingValue.h"

using NCMissing::kMisDouble;
using NCMissing::kMisInt;

namespace
{
// A genuine statistic of exactly -99 is reported as this.
constexpr long double kNotMissing = -99.00001L;

inline long double NotMissingStat(long double v)
{
    return v == kMisDouble ? kNotMissing : v;
}

// Ascending order of present values with NaN after every number, so that
// the order stays strict and weak.
inline bool PresentLess(float a, float b)
{
    return a < b || (!std::isnan(a) && std::isnan(b));
}
} // namespace

template <typename T>
long double NCDataMatrix<T>::GetColumnMean(int iCol) const
{
    KR_MATRIX_CHECK(iCol >= 1 && iCol <= SizeColumns());
    const int c = (*mpColMisVal)[iCol];
    long double sum = 0;
    long double mean;
    if (c == 0) {
        if (miNumRows == 0)
            return kMisDouble;
        for (int i = 1; i <= miNumRows; ++i)
            sum += mpRows[i].GetBuffer()[iCol];
        mean = sum / miNumRows;
    } else {
        if (c >= miNumRows)
            return kMisDouble;
        for (int i = 1; i <= miNumRows; ++i) {
            const T x = mpRows[i].GetBuffer()[iCol];
            if (!IsMissing(x))
                sum += x;
        }
        mean = sum / (miNumRows - c);
    }
    return NotMissingStat(mean);
}

namespace
{
// Sum of (x - centre)^k over the present values of column j.
template <typename T, int Power>
long double ColumnPowerSum(const NCDataVector<T>* pRows, int n, int j, long double centre, long double scale)
{
    long double sum = 0;
    for (int i = 1; i <= n; ++i) {
        const T x = pRows[i].GetBuffer()[j];
        if (x == static_cast<T>(kMisInt))
            continue;
        const long double z = (static_cast<long double>(x) - centre) / scale;
        long double p = z;
        for (int k = 1; k < Power; ++k)
            p *= z;
        sum += p;
    }
    return sum;
}
} // namespace

template <typename T>
long double NCDataMatrix<T>::GetColumnSS(int iColumn, long double centre) const
{
    KR_MATRIX_CHECK(iColumn >= 1 && iColumn <= SizeColumns());
    if ((*mpColMisVal)[iColumn] >= miNumRows)
        return kMisDouble;
    long double sum = 0;
    for (int i = 1; i <= miNumRows; ++i) {
        const T x = mpRows[i].GetBuffer()[iColumn];
        if (IsMissing(x))
            continue;
        const long double d = static_cast<long double>(x) - centre;
        sum += d * d;
    }
    return sum;
}

template <typename T>
long double NCDataMatrix<T>::GetColumnStdDev(int iColumn, float divisor) const
{
    KR_MATRIX_CHECK(iColumn >= 1 && iColumn <= SizeColumns());
    const long double m = GetColumnMean(iColumn);
    if (m == kMisDouble)
        return kMisDouble;
    const long double S = ColumnPowerSum<T, 2>(mpRows, miNumRows, iColumn, m, 1.0L);
    const int nj = miNumRows - (*mpColMisVal)[iColumn];
    const float used = divisor > 0 ? divisor : static_cast<float>(nj - 1);
    if (!(used > 0))
        return kMisDouble;
    return std::sqrt(static_cast<double>(S / used));
}

template <typename T>
long double NCDataMatrix<T>::GetColumnSkewness(int iColumn, int iDivisor) const
{
    KR_MATRIX_CHECK(iColumn >= 1 && iColumn <= SizeColumns());
    const long double s = GetColumnStdDev(iColumn, static_cast<float>(iDivisor));
    const long double m = GetColumnMean(iColumn);
    const int nj = miNumRows - (*mpColMisVal)[iColumn];
    if (s == kMisDouble || s == 0 || nj <= 2)
        return kMisDouble;
    const long double sum = ColumnPowerSum<T, 3>(mpRows, miNumRows, iColumn, m, s);
    const float n = static_cast<float>(nj);
    const float factor = n / ((n - 1) * (n - 2));
    return NotMissingStat(sum * factor);
}

template <typename T>
long double NCDataMatrix<T>::GetColumnKurtosis(int iColumn) const
{
    KR_MATRIX_CHECK(iColumn >= 1 && iColumn <= SizeColumns());
    const long double s = GetColumnStdDev(iColumn, -1.0f);
    const long double m = GetColumnMean(iColumn);
    const int nj = miNumRows - (*mpColMisVal)[iColumn];
    if (s == kMisDouble || s == 0 || nj <= 3)
        return kMisDouble;
    const long double sum = ColumnPowerSum<T, 4>(mpRows, miNumRows, iColumn, m, s);
    const float n = static_cast<float>(nj);
    const float f1 = n * (n + 1) / ((n - 1) * (n - 2) * (n - 3));
    const float f2 = 3 * (n - 1) * (n - 1) / ((n - 2) * (n - 3));
    return NotMissingStat(sum * f1 - static_cast<long double>(f2));
}

template <typename T>
long double NCDataMatrix<T>::GetColumnMedian(int iCol) const
{
    KR_MATRIX_CHECK(iCol >= 1 && iCol <= SizeColumns());
    if (miNumRows == 0)
        return kMisDouble;
    std::vector<float> values;
    values.reserve(static_cast<size_t>(miNumRows));
    for (int i = 1; i <= miNumRows; ++i) {
        const T x = mpRows[i].GetBuffer()[iCol];
        if (!IsMissing(x))
            values.push_back(static_cast<float>(x));
    }
    if (values.empty())
        return kMisDouble;
    std::sort(values.begin(), values.end(), PresentLess);
    const size_t m = values.size();
    long double median;
    if (m % 2 == 1)
        median = values[m / 2];
    else {
        const float sum = values[m / 2 - 1] + values[m / 2];
        median = static_cast<double>(sum) * 0.5;
    }
    return NotMissingStat(median);
}

template <typename T>
void NCDataMatrix<T>::GetColumnCorrelationImpl(const Vector& rVector, Vector& rResult, bool bCentre) const
{
    const long double b = bCentre ? rVector.GetMean() : 0.0L;
    rResult.ForceUnlink();
    rResult.SetAllValues(MisVal);
    KR_MATRIX_CHECK(rVector.Size() == SizeRows());
    const int K = miNumColumns, n = miNumRows;
    const T* y = rVector.GetBuffer();
    std::vector<long double> centre(static_cast<size_t>(K) + 1, 0.0L);
    if (bCentre)
        for (int j = 1; j <= K; ++j)
            centre[static_cast<size_t>(j)] = GetColumnMean(j);
    std::vector<long double> sxy(static_cast<size_t>(K) + 1, 0.0L), sxx(static_cast<size_t>(K) + 1, 0.0L);
    auto store = [&](int j, long double syy) {
        const double v = static_cast<double>(syy * sxx[static_cast<size_t>(j)]);
        if (std::fabs(v) > 1e-30)
            rResult(j, static_cast<T>(sxy[static_cast<size_t>(j)] / std::sqrt(v)));
    };
    if (rVector.GetNumMisVal() == 0 && miNumMisVal == 0) {
        long double syy = 0;
        for (int i = 1; i <= n; ++i) {
            const long double d = static_cast<long double>(y[i]) - b;
            syy += d * d;
        }
        // One pass over the rows in storage order; each column's sums take
        // their terms in ascending row order.
        for (int i = 1; i <= n; ++i) {
            const T* x = mpRows[i].GetBuffer();
            const long double yi = y[i];
            for (int j = 1; j <= K; ++j) {
                const long double d = static_cast<long double>(x[j]) - centre[static_cast<size_t>(j)];
                sxy[static_cast<size_t>(j)] += yi * d;
                sxx[static_cast<size_t>(j)] += d * d;
            }
        }
        for (int j = 1; j <= K; ++j)
            store(j, syy);
        return;
    }
    std::vector<long double> syy(static_cast<size_t>(K) + 1, 0.0L);
    for (int i = 1; i <= n; ++i) {
        if (IsMissing(y[i]))
            continue;
        const long double dy = static_cast<long double>(y[i]) - b;
        const T* x = mpRows[i].GetBuffer();
        for (int j = 1; j <= K; ++j) {
            if (IsMissing(x[j]))
                continue;
            const long double dx = static_cast<long double>(x[j]) - centre[static_cast<size_t>(j)];
            syy[static_cast<size_t>(j)] += dy * dy;
            sxx[static_cast<size_t>(j)] += dx * dx;
            sxy[static_cast<size_t>(j)] += dx * dy;
        }
    }
    for (int j = 1; j <= K; ++j)
        store(j, syy[static_cast<size_t>(j)]);
}

template <typename T>
long double NCDataMatrix<T>::GetMean() const
{
    const long long llCount = static_cast<long long>(miNumRows) * miNumColumns;
    if (llCount == 0 || miNumMisVal >= llCount)
        return kMisDouble;
    long double sum = 0;
    for (int i = 1; i <= miNumRows; ++i) {
        const T* x = mpRows[i].GetBuffer();
        if (mpRows[i].GetNumMisVal() == 0)
            for (int j = 1; j <= miNumColumns; ++j)
                sum += x[j];
        else
            for (int j = 1; j <= miNumColumns; ++j)
                if (!IsMissing(x[j]))
                    sum += x[j];
    }
    return NotMissingStat(sum / (llCount - miNumMisVal));
}

namespace
{
// Columns per step of the rows' sums of squares: the squares of kLanes rows
// over this many columns go into a small table whose lanes are then added to
// the rows' sums side by side.
constexpr int kSSChunk = 256;
// Complete rows handed to the exact sums of squares at a time.
constexpr int kSSRun = 48;

// Sum of the squares (formed in T) of the present values of each of rows
// [i0, i1] into pRowSS[i]: one long double chain per row from 0, in column
// order. A missing value adds +0, which leaves a chain starting at +0
// exactly as skipping it would.
template <typename T>
void ChainRowSumsOfSquares(const NCDataVector<T>* pRows, int K, int i0, int i1, long double* pRowSS)
{
    using NCMatDetail::kLanes;
    if (K < NCMatDetail::kShortRow) {
        // Short rows: each row's chain on its own, without the table.
        for (int i = i0; i <= i1; ++i) {
            const T* x = pRows[i].GetBuffer() + 1;
            long double s = 0;
            for (int k = 0; k < K; ++k) {
                const T sq = x[k] * x[k];
                s += x[k] == static_cast<T>(kMisInt) ? static_cast<T>(0) : sq;
            }
            pRowSS[i] = s;
        }
        return;
    }
    std::vector<T> table(static_cast<size_t>(kLanes) * kSSChunk);
    for (int i = i0; i <= i1; i += kLanes) {
        const int rows = std::min(kLanes, i1 - i + 1);
        long double s[kLanes] = {};
        for (int k0 = 1; k0 <= K; k0 += kSSChunk) {
            const int len = std::min(kSSChunk, K - k0 + 1);
            for (int r = 0; r < rows; ++r) {
                const T* x = pRows[i + r].GetBuffer() + k0;
                T* q = table.data() + static_cast<size_t>(r) * kSSChunk;
#pragma omp simd
                for (int k = 0; k < len; ++k) {
                    const T sq = x[k] * x[k];
                    q[k] = x[k] == static_cast<T>(kMisInt) ? static_cast<T>(0) : sq;
                }
            }
            NCMatDetail::SumLanes(s, table.data(), kSSChunk, 1, len, rows);
        }
        for (int r = 0; r < rows; ++r)
            pRowSS[i + r] = s[r];
    }
}

template <typename T>
void RowSumsOfSquares(const NCDataVector<T>* pRows, int K, int i0, int i1, long double* pRowSS)
{
    using NCMatDetail::kLanes;
    // (short rows: their chains, whose set-up costs less than the fast sum's)
    if (K < NCMatDetail::kShortRow) {
        ChainRowSumsOfSquares(pRows, K, i0, i1, pRowSS);
        return;
    }
    if constexpr (std::is_same_v<T, float>)
        if (NCExactSum::ActivePath() != NCExactSum::Path::Baseline) {
            // Complete rows by the exact fast sum (equal bit for bit), runs
            // of rows with missing values by the chain.
            int i = i0;
            while (i <= i1) {
                int j = i;
                while (j <= i1 && pRows[j].GetNumMisVal() > 0)
                    ++j;
                if (j > i) {
                    ChainRowSumsOfSquares(pRows, K, i, j - 1, pRowSS);
                    i = j;
                    continue;
                }
                // The run of complete rows from i, summed side by side.
                const float* x[kSSRun];
                int n = 0;
                while (n < kSSRun && i + n <= i1 && pRows[i + n].GetNumMisVal() == 0) {
                    x[n] = pRows[i + n].GetBuffer() + 1;
                    ++n;
                }
                NCExactSum::RowSumsOfSquares(x, n, K, pRowSS + i);
                i += n;
            }
            return;
        }
    ChainRowSumsOfSquares(pRows, K, i0, i1, pRowSS);
}
} // namespace

template <typename T>
long double NCDataMatrix<T>::GetSS() const
{
    // Each row's sum is its own chain, and the rows' sums are added in row
    // order: neither the rows summed side by side nor their split over the
    // threads changes a bit of the result. Chunks of rows go to whichever
    // thread is free, so a thread slowed by other work on its core holds up
    // the team by a chunk only.
    const int n = miNumRows;
    std::vector<long double> rowSS(static_cast<size_t>(n) + 1, 0.0L);
    const int nThreads = NCCVParallel::TeamSize(static_cast<long long>(n) * miNumColumns, n);
    const int iChunk = std::max(kSSRun, (n / (8 * nThreads) + kSSRun - 1) / kSSRun * kSSRun);
    NCCVParallel::ForEachChunkOn(nThreads, n, iChunk, [&](auto&& next) {
        int first = 0, count = 0;
        while (next(first, count))
            RowSumsOfSquares(mpRows, miNumColumns, first, first + count - 1, rowSS.data());
    });
    long double total = 0;
    for (int i = 1; i <= n; ++i)
        total += rowSS[static_cast<size_t>(i)];
    return total;
}

template <typename T>
template <typename List>
NCDataVector<T> NCDataMatrix<T>::CalculateAverage(const List* pRows) const
{
    Vector result(miNumColumns);
    const bool bAll = pRows == nullptr || static_cast<long long>(pRows->size()) == miNumRows;
    for (int j = 1; j <= miNumColumns; ++j) {
        T value = MisVal;
        if (bAll) {
            const long double mean = GetColumnMean(j);
            if (mean != kMisDouble)
                value = NCMatDetail::NotMissing(static_cast<T>(mean));
        } else if (pRows->size() == 1)
            value = (*this)[pRows->front()][j];
        else if (!pRows->empty()) {
            long double sum = 0;
            int used = 0;
            for (const int r : *pRows) {
                const T x = (*this)[r][j];
                if (IsMissing(x))
                    continue;
                sum += x;
                ++used;
            }
            if (used > 0)
                value = NCMatDetail::NotMissing(static_cast<T>(sum / used));
        }
        result(j, value);
    }
    return result;
}

template long double NCDataMatrix<float>::GetColumnMean(int) const;
template long double NCDataMatrix<float>::GetColumnSS(int, long double) const;
template long double NCDataMatrix<float>::GetColumnStdDev(int, float) const;
template long double NCDataMatrix<float>::GetColumnSkewness(int, int) const;
template long double NCDataMatrix<float>::GetColumnKurtosis(int) const;
template long double NCDataMatrix<float>::GetColumnMedian(int) const;
template void NCDataMatrix<float>::GetColumnCorrelationImpl(const NCDataVector<float>&, NCDataVector<float>&,
                                                            bool) const;
template long double NCDataMatrix<float>::GetMean() const;
template long double NCDataMatrix<float>::GetSS() const;
template NCDataVector<float> NCDataMatrix<float>::CalculateAverage(const std::list<int>*) const;
