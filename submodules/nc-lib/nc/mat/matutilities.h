// Free numeric helpers: the asymmetric least squares baseline, Kennard-Stone
// sample selection, running integrals, straight-line baselines, subsets,
// identifier intersections and a few small utilities.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "nc/mat/DataMatrix.h"
#include "nc/mat/DataVector.h"
#include "nc/mat/IntegralVector.h"
#include "nc/mat/SparseMatrix.h"
#include "nc/mat/SparseVector.h"

namespace NCMatUtilities
{

// ---- asymmetric least squares baseline ------------------------------------------

// Baseline z under y minimising sum w (y - z)^2 + lambda sum (second
// differences of z)^2, the weights p above the curve and 1 - p below it
// (0 where y is missing or equals the curve); eleven banded sparse solves.
// A signal without any usable value gives a curve of missing values; a
// singular system (too few usable values for the penalty) throws NCError.
NCSparseVector<double> AsLS(const NCDataVector<float>& y, unsigned long lambda, double p);

// The same baseline as AsLS(y, lambda, p).GetNCFloatVector(), bit for bit,
// formed on the band of the system (see AsLSBanded) where it can be, by AsLS
// itself otherwise (which throws as AsLS does).
NCDataVector<float> AsLSValues(const NCDataVector<float>& y, unsigned long lambda, double p);

// AsLS's baseline in rZ (n values) by the very operations of its sparse
// solves, in their order, on the five bands of the system: the row
// exchanges of the partial pivoting, the eliminations and the substitutions
// give the same bits without the sparse rows. False, with rZ undefined, where
// AsLS would take another road than this one follows: fewer than five
// values, lambda 0, weights of -99 or not finite, a value of exactly -99 in
// the system or the right-hand side (which the sparse vectors keep as a
// missing mark), a pivot below the solver's tolerance, a zero pivot, a value
// that is not finite, or no usable value at all or just one.
bool AsLSBanded(const NCDataVector<float>& y, unsigned long lambda, double p, std::vector<double>& rZ);

// The same model with dense matrices and a convergence test on the weights
// (at most ten solves); meant for short vectors (memory of order n^2, work of
// order n^3): a vector whose n x n matrices would not fit in the memory
// available is refused with NCError before anything is allocated.
NCDataVector<float> AsLSDataVector(const NCDataVector<float>& y, unsigned long lambda, double p);

// Weights of y against z into w (sparse form) and into w and the diagonal of
// W (dense form).
void CalcW(const NCSparseVector<double>& y, const NCSparseVector<double>& z, NCSparseVector<double>& w, double p);
void CalcW(const NCDataVector<double>& y, const NCDataVector<double>& z, NCDataMatrix<double>& W,
           NCDataVector<double>& w, double p);

// ---- sample selection and curves ----------------------------------------------------

// n rows of X covering its space evenly (Kennard-Stone), ascending. Throws
// Exception for n < 2 or n above the row count.
NCIntVector KennardStone(const NCDataMatrix<float>& X, unsigned long n);

// Running integral of rate over an increasing abscissa by the left-point
// rule; positions whose abscissa goes backwards are missing (-99).
NCDataVector<float> CalculateDistance(const std::function<float(int)>& rate, const std::function<float(int)>& abscissa,
                                      int n);

// Straight line through points i and j of y (gaps of y filled first),
// evaluated at every x (or at every position when x has a missing value).
NCDataVector<float> Linear(const NCDataVector<float>& y, const NCDataVector<float>& x, int i, int j);

// Whether consecutive values are evenly spaced (spread of the absolute
// differences below about 1 % of their mean).
bool HasVectorConstantSlope(const std::vector<float>& v);

// (scale, offset) mapping the range of v's present values onto [min(a, b),
// max(a, b)]; (0, 0) when that cannot be done.
std::pair<float, float> ScaleVectorBetweenValues(const NCDataVector<float>& v, float a, float b);

// All k-element subsets of {0, ..., n - 1}, ascending, in lexicographic order.
std::vector<std::vector<unsigned long>> combnk(unsigned long n, unsigned long k);

// ---- identifier sets ---------------------------------------------------------------

template <typename T>
struct IndexData
{
    int miThisIndex;
    int miOtherIndex;
    const T* mpData;
};
template <typename T>
struct SortByData
{
    bool operator()(const IndexData<T>& a, const IndexData<T>& b) const { return *a.mpData < *b.mpData; }
};
template <typename T>
struct SortByOtherIndex
{
    bool operator()(const IndexData<T>& a, const IndexData<T>& b) const { return a.miOtherIndex < b.miOtherIndex; }
};
template <typename T>
struct SortByThisIndex
{
    bool operator()(const IndexData<T>& a, const IndexData<T>& b) const { return a.miThisIndex < b.miThisIndex; }
};

enum InterSectionResult
{
    NoIntersection = 0,
    Intersection = 1,
    SameValues = 2
};

// Positions of the values common to A and B (posA(r), posB(r) in the order of
// A). Without force, vectors holding the same values give SameValues and
// leave posA and posB untouched.
template <typename T, T Default>
InterSectionResult NumberIntersection(const NCIntegralVector<T, Default>& A, const NCIntegralVector<T, Default>& B,
                                      NCIntVector& posA, NCIntVector& posB, bool force)
{
    const int nA = A.Size();
    const int nB = B.Size();
    if (!force) {
        if (nA == nB && (A.GetBuffer() == B.GetBuffer() || std::equal(A.begin(), A.end(), B.begin())))
            return SameValues;
    }
    std::vector<IndexData<T>> records;
    records.reserve(static_cast<std::size_t>(nA));
    const T* pA = A.begin();
    for (int i = 1; i <= nA; ++i)
        records.push_back(IndexData<T>{i, -1, pA + (i - 1)});
    std::sort(records.begin(), records.end(), SortByData<T>());

    int matches = 0;
    for (int l = 1; l <= nB; ++l) {
        const T value = B[l];
        auto it = std::lower_bound(records.begin(), records.end(), value,
                                   [](const IndexData<T>& r, const T& v) { return *r.mpData < v; });
        if (it != records.end() && *it->mpData == value) {
            it->miOtherIndex = l;
            ++matches;
        }
    }
    if (matches == 0)
        return NoIntersection;
    if (!force && matches == nA && matches == nB)
        return SameValues;

    std::sort(records.begin(), records.end(), SortByOtherIndex<T>());
    auto firstMatched =
        std::find_if(records.begin(), records.end(), [](const IndexData<T>& r) { return r.miOtherIndex >= 1; });
    std::sort(firstMatched, records.end(), SortByThisIndex<T>());
    const int count = static_cast<int>(records.end() - firstMatched);
    posA.SetNumValues(count, 0);
    posB.SetNumValues(count, 0);
    int r = 1;
    for (auto it = firstMatched; it != records.end(); ++it, ++r) {
        posA(r) = it->miThisIndex;
        posB(r) = it->miOtherIndex;
    }
    return Intersection;
}

// Whether two ascending ranges share a value.
template <typename It1, typename It2>
bool HasCommonElementsSorted(It1 first1, It1 last1, It2 first2, It2 last2)
{
    if (first1 == last1 || first2 == last2)
        return false;
    if (*first1 == *first2)
        return true;
    if (*first1 > *(last2 - 1) || *first2 > *(last1 - 1))
        return false;
    // Narrow both ranges to the common value window, then merge.
    It1 b1 = std::lower_bound(first1, last1, *first2);
    It1 e1 = std::upper_bound(b1, last1, *(last2 - 1));
    It2 b2 = std::lower_bound(first2, last2, *first1);
    It2 e2 = std::upper_bound(b2, last2, *(last1 - 1));
    while (b1 != e1 && b2 != e2) {
        if (*b1 == *b2)
            return true;
        if (*b1 < *b2)
            ++b1;
        else
            ++b2;
    }
    return false;
}

// The integers lower ... upper that the ascending range [first, last) does not hold.
template <typename It>
std::shared_ptr<NCIntVector> ComplementVector(It first, It last, int upper, int lower)
{
    std::vector<int> values;
    for (long long v = lower; v <= upper; ++v) {
        while (first != last && *first < v)
            ++first;
        if (first == last || *first != v)
            values.push_back(static_cast<int>(v));
    }
    auto result = std::make_shared<NCIntVector>(static_cast<int>(values.size()), 0);
    for (std::size_t k = 0; k < values.size(); ++k)
        (*result)(static_cast<int>(k) + 1) = values[k];
    return result;
}

// The quiet float NaN with bit pattern 0x7FC00000.
float NCGetQuietNaN();

// MD5 fingerprint of text bound to the application version, the user and the computer.
std::string GenerateChecksum(const std::string& text);

} // namespace NCMatUtilities
