#include "nc/mat/Derivate.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <algorithm>
#include <vector>

#include "nc/mat/LUDecomposition.h"
#include "nc/util/MissingValue.h"
#include "utl/Precondition.h"

namespace
{
using NCMissing::kMis;
using NCMissing::kMisDouble;
} // namespace

namespace
{
// The coefficient of one fit-matrix row and a window, as the vector dot
// product forms it: float products of the present pairs summed in long double.
float Dot(const float* pFit, const float* pWindow, int n)
{
    long double sum = 0;
    int iPairs = 0;
    for (int k = 0; k < n; ++k) {
        if (pFit[k] == kMis || pWindow[k] == kMis)
            continue;
        const float p = pFit[k] * pWindow[k];
        sum += p;
        ++iPairs;
    }
    return static_cast<float>(iPairs == 0 ? kMisDouble : sum);
}

// D(x) of Derivate::D on plain coefficients a_0 .. a_p (a[0] is a_0).
float DerivativeAt(const float* a, int iDegree, int b, int x)
{
    for (int j = 0; j <= iDegree; ++j)
        if (a[j] == kMis)
            return kMis;
    if (x == 0) {
        std::uint64_t fact = 1;
        for (int k = 2; k <= b; ++k)
            fact *= static_cast<std::uint64_t>(k);
        return static_cast<float>(fact) * a[b];
    }
    float fSum = 0.0f;
    for (int j = b; j <= iDegree; ++j) {
        std::uint64_t falling = 1;
        for (int k = 0; k < b; ++k)
            falling *= static_cast<std::uint64_t>(j - k);
        const float fTerm = static_cast<float>(falling) * a[j];
        fSum += static_cast<float>(static_cast<double>(fTerm) * std::pow(static_cast<double>(x), j - b));
    }
    return fSum;
}
} // namespace

template <typename FloatType>
void Derivate<FloatType>::SetUp(PolynomialOrder eOrder, int iLength)
{
    meOrder = eOrder;
    miLength = iLength;
    mFitMatrix = CalcXMatrix(NCDataVector<FloatType>(iLength, static_cast<FloatType>(0)));
}

template <typename FloatType>
NCDataMatrix<FloatType> Derivate<FloatType>::CalcXMatrix(const NCDataVector<FloatType>& window) const
{
    const int p = static_cast<int>(meOrder);
    const int size = window.Size();
    const int n = size - window.GetNumMisVal();
    if (p >= n || p < 0)
        return NCDataMatrix<FloatType>(1, 1, kMis);
    const int m = p + 1;

    // Design matrix X (n by p + 1), in plain double arrays: a value of X'X
    // may well equal -99, which the library's matrices would count as missing.
    std::vector<double> X(static_cast<size_t>(n) * m);
    int r = 0;
    int x = -(size / 2);
    for (int k = 1; k <= size; ++k, ++x) {
        if (window[k] == kMis)
            continue;
        for (int j = 0; j < m; ++j)
            X[static_cast<size_t>(r) * m + j] = std::pow(static_cast<double>(x), j);
        ++r;
    }

    // X'X, 1-based rows for the LU decomposition.
    std::vector<double> storage(static_cast<size_t>(m + 1) * (m + 1), 0.0);
    std::vector<double*> rows(static_cast<size_t>(m) + 1);
    for (int i = 0; i <= m; ++i)
        rows[static_cast<size_t>(i)] = storage.data() + static_cast<size_t>(i) * (m + 1);
    for (int a = 0; a < m; ++a)
        for (int b = 0; b < m; ++b) {
            double s = 0.0;
            for (int i = 0; i < n; ++i)
                s += X[static_cast<size_t>(i) * m + a] * X[static_cast<size_t>(i) * m + b];
            rows[static_cast<size_t>(a) + 1][b + 1] = s;
        }
    std::vector<int> indx(static_cast<size_t>(m) + 1);
    double d = 1.0;
    bool bSingular = false;
    if (!NCDecomposition::NR_ludcmp(rows.data(), m, indx.data(), d, &bSingular) || bSingular)
        return NCDataMatrix<FloatType>(1, 1, kMis);
    std::vector<double> inverse(static_cast<size_t>(m) * m);
    std::vector<double> col(static_cast<size_t>(m) + 1);
    for (int c = 1; c <= m; ++c) {
        std::fill(col.begin(), col.end(), 0.0);
        col[static_cast<size_t>(c)] = 1.0;
        NCDecomposition::NR_lubksb(rows.data(), m, indx.data(), col.data());
        for (int i = 1; i <= m; ++i)
            inverse[static_cast<size_t>(i - 1) * m + (c - 1)] = col[static_cast<size_t>(i)];
    }

    // (X'X)^-1 X', p + 1 rows by n columns.
    NCDataMatrix<FloatType> result(m, n, static_cast<FloatType>(0));
    for (int a = 0; a < m; ++a)
        for (int i = 0; i < n; ++i) {
            double s = 0.0;
            for (int b = 0; b < m; ++b)
                s += inverse[static_cast<size_t>(a) * m + b] * X[static_cast<size_t>(i) * m + b];
            result(a + 1, i + 1, static_cast<FloatType>(s));
        }
    return result;
}

template <typename FloatType>
NCDataVector<FloatType> Derivate<FloatType>::Coefficients(const NCDataVector<FloatType>& window) const
{
    const int m = static_cast<int>(meOrder) + 1;
    if (window.GetNumMisVal() == 0) {
        if (mFitMatrix.GetNumMisVal() > 0 || mFitMatrix.SizeRows() != m || mFitMatrix.SizeColumns() != window.Size())
            return NCDataVector<FloatType>(1, kMis);
        NCDataVector<FloatType> a(m, static_cast<FloatType>(0));
        for (int j = 1; j <= m; ++j)
            a(j, static_cast<FloatType>(mFitMatrix[j] * window));
        return a;
    }
    NCDataVector<FloatType> v;
    v.Reserve(window.Size() - window.GetNumMisVal());
    for (int k = 1; k <= window.Size(); ++k)
        if (window[k] != kMis)
            v.push_back(window[k]);
    const NCDataMatrix<FloatType> M = CalcXMatrix(window);
    if (M.GetNumMisVal() > 0 || M.SizeColumns() != v.Size() || M.SizeRows() != m)
        return NCDataVector<FloatType>(1, kMis);
    NCDataVector<FloatType> a(m, static_cast<FloatType>(0));
    for (int j = 1; j <= m; ++j)
        a(j, static_cast<FloatType>(M[j] * v));
    return a;
}

template <typename FloatType>
FloatType Derivate<FloatType>::D(const NCDataVector<FloatType>& a, int iDegree, int b, int x)
{
    if (a.GetNumMisVal() > 0 || a.Size() < iDegree + 1)
        return kMis;
    return DerivativeAt(a.GetBuffer() + 1, iDegree, b, x);
}

template <typename FloatType>
NCDataVector<FloatType> Derivate<FloatType>::DoDerivate(const NCDataVector<FloatType>& values, int b, float fDistance,
                                                        bool bIncludeEdges) const
{
    const int N = values.Size();
    const int L = miLength;
    const int p = static_cast<int>(meOrder);
    const int m = p + 1;
    const int S = N - L + 1;
    if (S < 1 || L < 1)
        return NCDataVector<FloatType>(N, kMis);
    if (p < b)
        return NCDataVector<FloatType>(N, static_cast<FloatType>(0));
    const int h = L / 2;
    const float* v = values.GetBuffer() + 1; // v[0] is the first value
    // Missing values before each position, to tell windows with gaps.
    std::vector<int> missingBefore(static_cast<size_t>(N) + 1, 0);
    for (int i = 0; i < N; ++i)
        missingBefore[static_cast<size_t>(i) + 1] = missingBefore[static_cast<size_t>(i)] + (v[i] == kMis ? 1 : 0);
    const bool bFit = mFitMatrix.GetNumMisVal() == 0 && mFitMatrix.SizeRows() == m && mFitMatrix.SizeColumns() == L;
    std::vector<float> r(static_cast<size_t>(N), kMis);
    std::vector<float> a(static_cast<size_t>(m));
    NCDataVector<FloatType> window(L, static_cast<FloatType>(0));
    for (int s = S; s >= 1; --s) {
        const float* w = v + (s - 1);
        const bool bGaps = missingBefore[static_cast<size_t>(s - 1 + L)] > missingBefore[static_cast<size_t>(s - 1)];
        if (!bGaps) {
            if (bFit) {
                for (int j = 0; j < m; ++j)
                    a[static_cast<size_t>(j)] = Dot(mFitMatrix[j + 1].GetBuffer() + 1, w, L);
            } else {
                std::fill(a.begin(), a.end(), kMis);
            }
        } else {
            window.SetRange(1, values, s, L);
            const NCDataVector<FloatType> c = Coefficients(window);
            for (int j = 0; j < m; ++j)
                a[static_cast<size_t>(j)] = c.Size() == m ? c[j + 1] : kMis;
        }
        if (bIncludeEdges && L > 1) {
            if (s == S)
                for (int n = h; n >= 1; --n)
                    r[static_cast<size_t>(N - n)] = DerivativeAt(a.data(), p, b, h - n + 1);
            if (s == 1)
                for (int n = h; n >= 1; --n)
                    r[static_cast<size_t>(n - 1)] = DerivativeAt(a.data(), p, b, n - h - 1);
        }
        r[static_cast<size_t>(s + h - 1)] = DerivativeAt(a.data(), p, b, 0);
    }
    if (fDistance != 1.0f) {
        const float f = static_cast<float>(1.0 / std::pow(static_cast<double>(fDistance), b));
        for (float& x : r)
            if (x != kMis)
                x = f == kMis ? kMis : x * f;
    }
    NCDataVector<FloatType> out;
    out.CopyZeroBasedVector(r.data(), N);
    return out;
}

template <typename FloatType>
FloatType Derivate<FloatType>::GetOptima(const NCDataVector<FloatType>& rInData, float fStep, bool, bool,
                                         FloatType& rValue) const
{
    DV_PRECONDITION(meOrder == Quadratic);
    DV_PRECONDITION(miLength == rInData.Size());
    const NCDataVector<FloatType> a = Coefficients(rInData);
    rValue = kMis;
    if (a.GetNumMisVal() > 0 || !(a[3] > 0))
        return kMis;
    const float o = -a[2] / (2.0f * a[3]);
    const int half = miLength / 2;
    if (!(std::fabs(o) <= static_cast<float>(half)))
        return kMis;
    const int t = static_cast<int>(o);
    if (t == 0) {
        rValue = a[1];
    } else {
        float fSum = 0.0f;
        for (int j = 0; j <= static_cast<int>(meOrder); ++j)
            fSum += static_cast<float>(std::pow(static_cast<double>(t), j) * a[j + 1]);
        rValue = fSum;
    }
    return (static_cast<float>(half) + 1.0f + o) * fStep;
}

template class Derivate<float>;
