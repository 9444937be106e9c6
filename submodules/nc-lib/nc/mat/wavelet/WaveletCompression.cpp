/*
 * Picks wavelet coefficients by 1-based position, puts them back, and measures or names them by
 * level. CompressVector and UncompressVector undo each other for the listed positions when given
 * the same index; the rest come back as 0. The energy and power functions derive level boundaries
 * from the length alone, so they rely on the forward transform's order, coarse values first and
 * finest details last. An output made here belongs to the caller.
 */
#include "nc/mat/wavelet/WaveletCompression.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "nc/mat/wavelet/WaveletBestBasis.h"
#include "nc/mat/wavelet/WaveletTransform.h"
#include "nc/util/NCError.h"

namespace Wavelet
{
namespace
{
int CompressionLog2(int p)
{
    int j = 0;
    while ((1 << j) < p)
        ++j;
    return j;
}

NCStringVector* NamesOf(int iCount, const std::function<std::string(int)>& fName)
{
    auto* pNames = new NCStringVector(std::max(iCount, 0));
    for (int k = 1; k <= iCount; ++k)
        (*pNames)(k, fName(k));
    return pNames;
}
} // namespace

NCDataVector<float>* CompressVector(const NCDataVector<float>* pVector, const IndexVector* pIndex,
                                    NCDataVector<float>* pOutput)
{
    if (!pVector || !pIndex || pIndex->Size() > pVector->Size() || (pOutput && pOutput->Size() != pIndex->Size()))
        return nullptr;
    // An index outside the vector meets the vector's index check.
    std::unique_ptr<NCDataVector<float>> made(pOutput ? nullptr : new NCDataVector<float>(pIndex->Size()));
    // A vector made here stays owned until the end, so a failing index check frees it.
    NCDataVector<float>* pOut = pOutput ? pOutput : made.get();
    for (int k = 1; k <= pIndex->Size(); ++k)
        (*pOut)(k, (*pVector)[(*pIndex)[k]]);
    return pOutput ? pOutput : made.release();
}

NCDataVector<float>* UncompressVector(const NCDataVector<float>* pCompressed, const IndexVector* pIndex, int iLength,
                                      NCDataVector<float>* pOutput, bool bRoundUp)
{
    if (!pCompressed || !pIndex)
        return nullptr;
    const int L = bRoundUp ? NextPowerOfTwo(iLength) : iLength;
    if (pIndex->Size() > L || pIndex->Size() != pCompressed->Size() || (pOutput && pOutput->Size() != L))
        return nullptr;
    // An index outside 1..L meets the output's index check.
    std::unique_ptr<NCDataVector<float>> made(pOutput ? nullptr : new NCDataVector<float>(L));
    NCDataVector<float>* pOut = pOutput ? pOutput : made.get();
    // Clearing comes first because the loop writes only listed cells and a given output may hold
    // old values. A position listed twice keeps the later value.
    pOut->SetAllValues(0.0f);
    for (int k = 1; k <= pIndex->Size(); ++k)
        (*pOut)((*pIndex)[k], (*pCompressed)[k]);
    return pOutput ? pOutput : made.release();
}

NCDataVector<float>* CalcWCEnergy(const NCDataMatrix<float>& rCoefficients)
{
    const int c = rCoefficients.SizeColumns();
    if (c < 2)
        throw NCError(
            ExceptionMessage("Wavelet energy can not be calculated because the vector only contains one element."));
    const int P = NextPowerOfTwo(c);
    const bool bPow2 = P == c;
    // A length that is not a power of two has one level fewer and, when odd, leaves out its last
    // column: 13 columns give J = 3 and w = 12.
    const int J = bPow2 ? CompressionLog2(c) : CompressionLog2(P) - 1;
    int w = bPow2 ? c : c - (c % 2);
    std::vector<double> energies(static_cast<size_t>(J), 0.0);
    auto* pOut = new NCDataVector<float>(J, 0.0f);
    std::unique_ptr<NCDataVector<float>> own(pOut);
    double total = 0.0;
    for (int l = 1; l <= J; ++l) {
        const int half = w / 2;
        // Columns u..w belong to this level. An odd half takes one more column so that the next
        // width stays even: w = 12 gives 7..12, then w = 6 has half = 3 and gives 3..6, leaving 2.
        // A power of two splits exactly: 8 columns give 5..8, 3..4 and 2, without column 1.
        const int u = (bPow2 || half % 2 == 0) ? half + 1 : half;
        double level = 0.0;
        for (int j = u; j <= w; ++j) {
            long double column = 0.0L;
            for (int i = 1; i <= rCoefficients.SizeRows(); ++i) {
                const float v = rCoefficients[i][j];
                if (v != NCDataMatrix<float>::MisVal)
                    column += v * v;
            }
            level += static_cast<double>(column);
        }
        const float stored = static_cast<float>(level);
        // Squares are formed in float, so a sum past the float range arrives here as infinity; a
        // NaN coefficient is caught as well.
        if (!std::isfinite(stored))
            throw NCError(ExceptionMessage("Wavelet energy calculations overflowed."));
        (*pOut)(l, stored);
        energies[static_cast<size_t>(l - 1)] = level;
        total += level;
        w = u - 1;
    }
    if (total > 0.0) {
        for (int l = 1; l <= J; ++l)
            (*pOut)(l, static_cast<float>((*pOut)[l] / total));
    }
    return own.release();
}

NCDataMatrix<float>* PowerSpectrum(const NCDataVector<float>* pCoefficients, bool bLimitColumns,
                                   NCDataMatrix<float>* pOutput)
{
    if (!pCoefficients || pCoefficients->Size() < 1 || NextPowerOfTwo(pCoefficients->Size()) != pCoefficients->Size())
        return nullptr;
    const int n = pCoefficients->Size();
    const int J = CompressionLog2(n);
    const int C = (bLimitColumns && n > 255) ? 256 : n;
    NCDataMatrix<float>* pOut = pOutput ? pOutput : new NCDataMatrix<float>(2 * J + 1, C);
    if (pOut->SizeRows() != 2 * J + 1 || pOut->SizeColumns() != C)
        pOut->SetSize(2 * J + 1, C);
    pOut->SetAllValues(0.0f);
    std::vector<double> c(static_cast<size_t>(n) + 1, 0.0);
    double ss = 0.0;
    for (int k = 1; k <= J; ++k) {
        // Block k holds positions 2^(k-1) + 1 to 2^k. Dividing by sqrt(2)^level halves the squared
        // weight for each coarser level: with n = 8 the square at position 2 is divided by 8,
        // those at 5..8 by 2. Position 1 stays 0 in c.
        const int level = J - k + 1;
        for (int t = (1 << (k - 1)) + 1; t <= (1 << k); ++t) {
            c[static_cast<size_t>(t)] = (*pCoefficients)[t] / std::pow(std::sqrt(2.0), level);
            ss += c[static_cast<size_t>(t)] * c[static_cast<size_t>(t)];
        }
    }
    // Without any detail energy (only the approximation, or nothing, is not
    // zero) there is nothing to share out: scaling to unit length would
    // divide 0 by 0 and fill the map with NaN, so every cell stays 0.
    const double norm = std::sqrt(ss);
    if (norm == 0.0)
        return pOut;
    for (double& v : c)
        v /= norm;
    const int u = n / C;
    for (int k = 1; k <= J; ++k) {
        // Scales use the even rows only, finest in row 2 and coarsest in row 2J; odd rows keep
        // their 0.
        const int row = 2 * J - 2 * (k - 1);
        // One coefficient of block k covers stretch positions: with n = 8 and k = 2, positions
        // 1..4 read c[3] and 5..8 read c[4].
        const int stretch = n >> (k - 1);
        for (int l = 1; l <= C; ++l) {
            double best = 0.0;
            // The largest share, in percent of the detail energy, stands for the column's u
            // positions, so a narrow peak survives the reduction to 256 columns.
            for (int q = (l - 1) * u + 1; q <= l * u; ++q) {
                const double v = c[static_cast<size_t>((1 << (k - 1)) + (q - 1) / stretch + 1)];
                best = std::max(best, 100.0 * v * v);
            }
            (*pOut)(row, l, static_cast<float>(best));
        }
    }
    return pOut;
}

NCStringVector* MakeVarNames(const std::string& rPrefix, int iCount)
{
    return NamesOf(iCount, [&](int k) { return rPrefix + "_" + std::to_string(k); });
}

NCStringVector* MakeVarNames(const std::string& rPrefix, const IndexVector& rIndex)
{
    return NamesOf(rIndex.Size(), [&](int k) { return rPrefix + "_" + std::to_string(rIndex[k]); });
}

NCStringVector* MakeVarNames(const std::string& rPrefix, const IndexVector& rIndex, const BoolVector* pBasis)
{
    if (!pBasis || pBasis->Size() == 0)
        return nullptr;
    const int N = pBasis->Size() + 1;
    const int J = CompressionLog2(N);
    return NamesOf(rIndex.Size(), [&](int k) {
        const int v = rIndex[k];
        int g = 0;
        int node = 1;
        // Walks from the root to the unsplit node covering v; at depth g a node spans N >> g
        // positions. With 7 flags, nodes 1 and 3 set and v = 6, the path is 1, 3, 6 and the name
        // ends in _2_6. The node test keeps an index beyond N from reading past the flags.
        while (g < J && node >= 1 && node <= pBasis->Size() && (*pBasis)[node]) {
            ++g;
            node = Node(g + 1, (v - 1) / (N >> g) + 1);
        }
        return rPrefix + "_" + std::to_string(g) + "_" + std::to_string(v);
    });
}
} // namespace Wavelet
