/*
 * Chooses which wavelet packet nodes of a signal to split and transforms signals forward and back
 * with that choice. A signal is prepared and padded to a power of two N, then the entropy of each
 * node is stored in a tree vector and compared from the bottom up to set N - 1 split flags. The
 * forward transform follows the flags down from the root and the backward transform rebuilds from
 * the deepest split up. Both need the same flags and filters, and the way back also needs the
 * intercept and slope from the way forward.
 */
#include "nc/mat/wavelet/WaveletBestBasis.h"

#include <cmath>
#include <memory>

#include "nc/mat/wavelet/WaveletMatrixDetail.h"
#include "nc/mat/wavelet/WaveletTransform.h"

namespace Wavelet
{
namespace
{
// Interpolated, detrended, padded copy of a signal with a present value.
NCDataVector<float> PreparedCopy(const NCDataVector<float>& rSignal, int eMode, long double& rIntercept,
                                 long double& rSlope)
{
    NCDataVector<float> copy(rSignal);
    // Gaps are filled first, so detrending works on a complete signal. Interpolation needs at
    // least one present value, which callers check with HasValue.
    if (copy.GetNumMisVal() > 0)
        copy.InterpolateMisVals();
    // Done at the original length, so the padding has no influence on the intercept and slope.
    DetrendVector(&copy, eMode, rIntercept, rSlope);
    PadVector(&copy, NextPowerOfTwo(copy.Size()));
    return copy;
}

bool HasValue(const NCDataVector<float>* pSignal)
{
    return pSignal && pSignal->Size() > 0 && pSignal->GetNumMisVal() < pSignal->Size();
}

// Low-pass and high-pass destinations of node p's segment at G with E values.
void Destinations(int iPosition, int G, int E, bool bOrdered, int& rLow, int& rHigh)
{
    // Filtering reverses the frequency order below a high-pass node, so swapping the halves at
    // even positions keeps a level sorted by frequency. Position 2 with G = 5 and E = 4 puts
    // low-pass at 7 and high-pass at 5.
    const bool bSwap = bOrdered && iPosition % 2 == 0;
    rLow = bSwap ? G + E / 2 : G;
    rHigh = bSwap ? G : G + E / 2;
}

bool Flag(const BoolVector& rBasis, int iNode)
{
    // A node beyond the flags reads as not split, which suits the deepest level, as it has no
    // flags.
    return iNode >= 1 && iNode <= rBasis.Size() && rBasis[iNode];
}
} // namespace

int Node(int iLevel, int iPosition)
{
    // Numbers nodes level by level from 1: level 3, position 2 is 4 + 2 - 1 = 5. The children of
    // node n are 2n and 2n + 1.
    return (1 << (iLevel - 1)) + iPosition - 1;
}

// Sums -p ln p over the shares p of the squared norm, so a low value means the energy sits in few
// coefficients. Values 3 and 4 with norm 5 have shares 0.36 and 0.64 and give about 0.653; a lone
// nonzero value gives 0.
double CalcEntropy(const NCDataVector<float>& rVector, int iStart, int iLength, double dNorm)
{
    double e = 0.0;
    for (int k = iStart; k < iStart + iLength; ++k) {
        const double q = static_cast<double>(rVector[k]) / dNorm;
        const double p = q * q;
        // Skips zeros, whose logarithm is infinite, and the NaN that a zero norm produces, so a
        // signal of zeros has entropy 0.
        if (p > 0.0 && std::isfinite(p))
            e -= p * std::log(p);
    }
    return e;
}

// Returns a new vector of 2N - 1 entropies indexed by Node, which the caller must delete. The
// length of the input has to be a power of two for the halving to work out.
NCDataVector<float>* MakeEntropyTree(const NCDataVector<float>& rPadded, WaveletFilters pair)
{
    const int N = rPadded.Size();
    long double ss = 0.0L;
    for (int k = 1; k <= N; ++k) {
        const float v = rPadded[k];
        if (v != NCDataVector<float>::MisVal)
            ss += v * v;
    }
    // One norm serves the whole tree, so the entropies of two children can be added and compared
    // with their parent.
    const double norm = std::sqrt(static_cast<double>(ss));
    auto* pTree = new NCDataVector<float>(2 * N - 1, 0.0f);
    (*pTree)(1, static_cast<float>(CalcEntropy(rPadded, 1, N, norm)));
    NCDataVector<float> A(rPadded);
    NCDataVector<float> B(rPadded);
    // Each pass splits the segments of one level and fills the next. For N = 8 the segment lengths
    // are 8, 4 and 2, and levels 2 to 4 receive nodes 2 to 15.
    for (int i = 0; (N >> i) >= 2; ++i) {
        const int E = N >> i;
        for (int l = 1; l <= (1 << i); ++l) {
            const int G = (l - 1) * E + 1;
            int lo = 0, hi = 0;
            Destinations(l, G, E, true, lo, hi);
            SubForwardTransform(A, B, E, lo, hi, pair);
            (*pTree)(Node(i + 2, 2 * l - 1), static_cast<float>(CalcEntropy(B, G, E / 2, norm)));
            (*pTree)(Node(i + 2, 2 * l), static_cast<float>(CalcEntropy(B, G + E / 2, E / 2, norm)));
        }
        // The halves just written to B become the input of the next pass.
        std::swap(A, B);
    }
    return pTree;
}

// Sets the flag of a node when its children together cost less than the node itself. The tree is
// used as working space, so its entropies are overwritten.
void GetBestBasisTree(NCDataVector<float>& rTree, BoolVector& rBasis)
{
    const int T = rTree.Size();
    int J = 0;
    // Finds the number of levels that can be split: T = 15 gives J = 3, so nodes 1 to 7 get a
    // flag.
    while ((2 << J) <= T)
        ++J;
    if (T == 0)
        return;
    // Must run from the bottom up, so that a child already holds the lowest cost of its own
    // subtree when its parent is judged.
    for (int d = J; d >= 1; --d) {
        for (int h = 1; h <= (1 << (d - 1)); ++h) {
            const float s = rTree[Node(d + 1, 2 * h - 1)] + rTree[Node(d + 1, 2 * h)];
            const int node = Node(d, h);
            // A tie keeps the node whole. A parent of 1.2 with children 0.5 and 0.6 is split and
            // takes the value 1.1.
            const bool bSplit = s < rTree[node];
            if (bSplit)
                rTree(node, s);
            // A flag may be set below a node that is not split; the transforms descend from the
            // root and do not reach it.
            rBasis(node) = bSplit;
        }
    }
}

BoolVector* FindBestBasis(const NCDataVector<float>* pSignal, const WaveletFilters& rPair, int eMode,
                          BoolVector* pBasis)
{
    if (!HasValue(pSignal) || !rPair.IsComplete())
        return nullptr;
    const int N = NextPowerOfTwo(pSignal->Size());
    // A given basis must have one flag for each node that can be split, N - 1 in total.
    if (pBasis && pBasis->Size() != N - 1)
        return nullptr;
    // A basis passed in is filled and returned; otherwise the caller owns the new one.
    BoolVector* pOut = pBasis ? pBasis : new BoolVector(N - 1, false);
    long double intercept = 0.0L, slope = 0.0L;
    const NCDataVector<float> copy = PreparedCopy(*pSignal, eMode, intercept, slope);
    std::unique_ptr<NCDataVector<float>> tree(MakeEntropyTree(copy, rPair));
    GetBestBasisTree(*tree, *pOut);
    return pOut;
}

BoolVector* FindBestBasisObswise(const NCDataMatrix<float>* pMatrix, int iRow, WaveletFilters pair, int eMode,
                                 BoolVector* pBasis)
{
    if (!pMatrix || iRow < 0 || iRow > pMatrix->SizeRows())
        return nullptr;
    if (iRow > 0) {
        const NCDataVector<float> row = (*pMatrix)[iRow];
        return FindBestBasis(&row, pair, eMode, pBasis);
    }
    // Row 0 asks for one basis for the whole matrix, found from the mean of each column.
    NCDataVector<float> mean(pMatrix->SizeColumns());
    for (int j = 1; j <= pMatrix->SizeColumns(); ++j) {
        const NCDataVector<float> column = pMatrix->GetColumn(j);
        // A column without values gets a missing mean, which is interpolated later with the other
        // gaps.
        float m = NCDataVector<float>::MisVal;
        if (column.GetNumMisVal() < column.Size()) {
            m = static_cast<float>(column.GetMean());
            // A real mean that happens to equal the missing marker is changed, or it would be
            // interpolated away.
            if (m == NCDataVector<float>::MisVal)
                m = -99.00001f;
        }
        mean(j, m);
    }
    return FindBestBasis(&mean, pair, eMode, pBasis);
}

// Splits a node the caller has found to be flagged and descends into its flagged children. Level
// 2, position 2 of N = 8 covers 5 to 8, and its children start at 5 and 7.
void SubForwardTransFormBestBasis(NCDataVector<float>& rWork, NCDataVector<float>& rResult, const BoolVector& rBasis,
                                  const WaveletFilters& rPair, int iLevel, int iPosition, bool bOrdered)
{
    const int E = rWork.Size() >> (iLevel - 1);
    const int G = (iPosition - 1) * E + 1;
    int lo = 0, hi = 0;
    Destinations(iPosition, G, E, bOrdered, lo, hi);
    SubForwardTransform(rWork, rResult, E, lo, hi, rPair);
    // The halves now have length 1 and cannot be split further.
    if (E <= 2)
        return;
    for (int c = 0; c < 2; ++c) {
        const int child = 2 * iPosition - 1 + c;
        if (!Flag(rBasis, Node(iLevel + 1, child)))
            continue;
        const int from = G + c * (E / 2);
        // The half just produced becomes the input of its own split. Halves that are not flagged
        // stay in the result as final coefficients.
        rWork.SetRange(from, rResult, from, E / 2);
        SubForwardTransFormBestBasis(rWork, rResult, rBasis, rPair, iLevel + 1, child, bOrdered);
    }
}

void SubBackwardTransFormBestBasis(NCDataVector<float>& rWork, NCDataVector<float>& rResult, const BoolVector& rBasis,
                                   const WaveletFilters& rPair, int iLevel, int iPosition, bool bOrdered)
{
    const int E = rWork.Size() >> (iLevel - 1);
    const int G = (iPosition - 1) * E + 1;
    int lo = 0, hi = 0;
    Destinations(iPosition, G, E, bOrdered, lo, hi);
    if (E > 2) {
        // Children are rebuilt before their parent, and each result is copied back to the work
        // vector, where the parent step reads it. An unflagged child already has its coefficients
        // there.
        for (int c = 0; c < 2; ++c) {
            const int child = 2 * iPosition - 1 + c;
            if (!Flag(rBasis, Node(iLevel + 1, child)))
                continue;
            SubBackwardTransFormBestBasis(rWork, rResult, rBasis, rPair, iLevel + 1, child, bOrdered);
            const int from = G + c * (E / 2);
            rWork.SetRange(from, rResult, from, E / 2);
        }
    }
    SubBackwardTransform(rWork, rResult, E, lo, hi, rPair);
}

NCDataVector<float>* ForwardTransformBestBasis(const NCDataVector<float>* pSignal, const BoolVector* pBasis,
                                               WaveletFilters pair, int eMode, long double& rIntercept,
                                               long double& rSlope, NCDataVector<float>* pOutput)
{
    if (!HasValue(pSignal) || !pBasis || !pair.IsComplete())
        return nullptr;
    const int N = NextPowerOfTwo(pSignal->Size());
    // Sizes are checked before the signal is prepared, so a refused call leaves the intercept and
    // slope unset.
    if (pBasis->Size() != N - 1 || (pOutput && pOutput->Size() != N))
        return nullptr;
    NCDataVector<float> copy = PreparedCopy(*pSignal, eMode, rIntercept, rSlope);
    NCDataVector<float>* pOut = pOutput ? pOutput : new NCDataVector<float>(N);
    if (Flag(*pBasis, 1)) {
        copy.ForceUnlink();
        SubForwardTransFormBestBasis(copy, *pOut, *pBasis, pair, 1, 1, true);
    } else {
        // With an unsplit root, the coefficients are the prepared signal itself.
        for (int k = 1; k <= N; ++k)
            (*pOut)(k, copy[k]);
    }
    return pOut;
}

NCDataVector<float>* BackwardTransformBestBasis(const NCDataVector<float>* pCoefficients, const BoolVector* pBasis,
                                                WaveletFilters pair, int eMode, int iOrigLength, double dIntercept,
                                                double dSlope, NCDataVector<float>* pOutput)
{
    if (!pCoefficients || !pBasis || !pair.IsComplete())
        return nullptr;
    const int K = pCoefficients->Size();
    // Coefficients must have a power of two as length and no gaps, since they are not
    // interpolated.
    if (K < 1 || NextPowerOfTwo(K) != K || pCoefficients->GetNumMisVal() > 0 || pBasis->Size() != K - 1 ||
        (pOutput && pOutput->Size() != iOrigLength))
        return nullptr;
    NCDataVector<float> W(*pCoefficients);
    // Starts as a copy of the coefficients, so it already holds the answer when the root is not
    // split.
    NCDataVector<float> V(*pCoefficients);
    W.ForceUnlink();
    V.ForceUnlink();
    if (Flag(*pBasis, 1))
        SubBackwardTransFormBestBasis(W, V, *pBasis, pair, 1, 1, true);
    // An original length past K reads beyond the coefficients and meets the
    // vector's index check.
    std::unique_ptr<NCDataVector<float>> made(pOutput ? nullptr : new NCDataVector<float>(iOrigLength));
    NCDataVector<float>* pOut = pOutput ? pOutput : made.get();
    // Copies only the original length, which drops the padding before the trend is added back.
    for (int k = 1; k <= iOrigLength; ++k)
        (*pOut)(k, V[k]);
    RetrendVector(pOut, eMode, dIntercept, dSlope);
    // Ownership of a new vector passes to the caller only here; until then an exception frees it.
    return pOutput ? pOutput : made.release();
}

namespace
{
NCDataMatrix<float>* BestBasisMatrixTransform(bool bRows, const NCDataMatrix<float>* pMatrix, const BoolVector* pBasis,
                                              const WaveletFilters& rPair, int eMode,
                                              NCDataVector<float>*& rpIntercepts, NCDataVector<float>*& rpSlopes,
                                              NCDataMatrix<float>* pOutput)
{
    if (!pMatrix)
        return nullptr;
    Detail::MatrixSignals how;
    how.mbRows = bRows;
    // The signal length is the number of columns for rows and the number of rows for columns: rows
    // of 100 values give 128 coefficients.
    how.miOutLength = NextPowerOfTwo(bRows ? pMatrix->SizeColumns() : pMatrix->SizeRows());
    how.mbIntercept = true;
    how.mbSlope = true;
    how.mbResizeOutput = false;
    return Detail::TransformMatrixSignals(
        how, pMatrix, rpIntercepts, rpSlopes, pOutput,
        [&](const NCDataVector<float>& rSignal, long double& rI, long double& rS, NCDataVector<float>& rOut) {
            // The transform refuses an output of another length, so the size is set first. As the
            // output is supplied, the returned pointer only signals success.
            if (rOut.Size() != how.miOutLength)
                rOut.SetSize(how.miOutLength);
            return ForwardTransformBestBasis(&rSignal, pBasis, rPair, eMode, rI, rS, &rOut) != nullptr;
        });
}
} // namespace

NCDataMatrix<float>* ForwardTransformBestBasisObswise(const NCDataMatrix<float>* pMatrix, const BoolVector* pBasis,
                                                      WaveletFilters pair, int eMode,
                                                      NCDataVector<float>*& rpIntercepts,
                                                      NCDataVector<float>*& rpSlopes, NCDataMatrix<float>* pOutput)
{
    return BestBasisMatrixTransform(true, pMatrix, pBasis, pair, eMode, rpIntercepts, rpSlopes, pOutput);
}

NCDataMatrix<float>* ForwardTransformBestBasisVarwise(const NCDataMatrix<float>* pMatrix, const BoolVector* pBasis,
                                                      WaveletFilters pair, int eMode,
                                                      NCDataVector<float>*& rpIntercepts,
                                                      NCDataVector<float>*& rpSlopes, NCDataMatrix<float>* pOutput)
{
    return BestBasisMatrixTransform(false, pMatrix, pBasis, pair, eMode, rpIntercepts, rpSlopes, pOutput);
}
} // namespace Wavelet
