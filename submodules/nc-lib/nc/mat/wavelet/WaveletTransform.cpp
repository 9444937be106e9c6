#include "nc/mat/wavelet/WaveletTransform.h"

#include "nc/mat/wavelet/WaveletMatrixDetail.h"
#include "nc/util/MissingValue.h"

#include <algorithm>
#include <memory>
#include <vector>

using NCMissing::kMisInt;

namespace Wavelet
{
namespace
{
int Mod(long long a, int n)
{
    const long long r = a % n;
    return static_cast<int>(r < 0 ? r + n : r);
}

int Log2(int p)
{
    int j = 0;
    while ((1 << j) < p)
        ++j;
    return j;
}

// Even lengths of the levels of the odd-length layout (J - 1 levels).
std::vector<int> OddLayoutLengths(int d)
{
    std::vector<int> lens;
    const int J = Log2(NextPowerOfTwo(d));
    int l = d - (d % 2);
    for (int i = 0; i < J - 1; ++i) {
        lens.push_back(l);
        l /= 2;
        l -= l % 2;
    }
    return lens;
}

void RunAnalysisLevels(NCDataVector<float>& rOut, const std::vector<int>& rLengths, const WaveletFilters& rPair)
{
    NCDataVector<float> work;
    for (int l : rLengths) {
        work = rOut;
        SubForwardTransform(work, rOut, l, 1, l / 2 + 1, rPair);
    }
}
} // namespace

int NextPowerOfTwo(int iLength)
{
    // Stops at 2^30: doubling further would overflow (a length read from a
    // damaged file must not loop for ever); callers bound their lengths.
    int p = 1;
    while (p < iLength && p < (1 << 30))
        p *= 2;
    return p;
}

void SubForwardTransform(const NCDataVector<float>& rSource, NCDataVector<float>& rDest, int iCount, int iStart,
                         int iFirst, const WaveletFilters& rPair)
{
    const int N = iCount;
    if (N < 2 || !rPair.IsComplete())
        return;
    const NCDataVector<float>& lo = *rPair.mpLowPass;
    const NCDataVector<float>& hi = *rPair.mpHighPass;
    const int n = lo.Size(), b = hi.Size(), s = std::min(iStart, iFirst);
    for (int i = 0; i < N / 2; ++i) {
        double a = 0.0;
        for (int k = 0; k < n; ++k)
            a += static_cast<double>(lo[k + 1] * rSource[s + Mod(n - 1 + 2LL * i - k, N)]);
        double c = 0.0;
        for (int k = 0; k < b; ++k)
            c += static_cast<double>(hi[k + 1] * rSource[s + Mod(2LL * i + 1 - k, N)]);
        rDest(iStart + i, static_cast<float>(a));
        rDest(iFirst + i, static_cast<float>(c));
    }
}

void SubBackwardTransform(const NCDataVector<float>& rSource, NCDataVector<float>& rDest, int iCount, int iStart,
                          int iFirst, const WaveletFilters& rPair)
{
    if (iCount < 2 || !rPair.IsComplete())
        return;
    const int N = iCount, L = rPair.mpHighPass->Size(), s0 = std::min(iStart, iFirst);
    const NCDataVector<float>& lo = *rPair.mpLowPass;
    const NCDataVector<float>& hi = *rPair.mpHighPass;
    for (int p = 0; p < N; ++p) {
        double y = 0.0;
        for (int s = p % 2; s < L; s += 2) {
            const int ia = Mod(p - s, N) / 2;
            const int ic = (Mod(static_cast<long long>(L) + p - s - 1, N) - 1) / 2;
            y += static_cast<double>(lo[s + 1] * rSource[iStart + ia]);
            y += static_cast<double>(hi[s + 1] * rSource[iFirst + ic]);
        }
        rDest(s0 + p, static_cast<float>(y));
    }
}

NCDataVector<float>* ForwardTransform(const NCDataVector<float>* pSignal, const WaveletFilters& rPair, int eMode,
                                      long double& rIntercept, long double& rSlope, NCDataVector<float>* pOutput,
                                      bool bPad)
{
    if (!pSignal || !rPair.IsComplete() || pSignal->Size() == 0 || pSignal->GetNumMisVal() == pSignal->Size())
        return nullptr;
    const int d = pSignal->Size();
    const int P = NextPowerOfTwo(d);
    const int J = Log2(P);
    NCDataVector<float> copy(*pSignal);
    if (copy.GetNumMisVal() > 0)
        copy.InterpolateMisVals();
    DetrendVector(&copy, eMode, rIntercept, rSlope);
    if (bPad)
        PadVector(&copy, P);
    NCDataVector<float>* pOut = pOutput ? pOutput : new NCDataVector<float>();
    *pOut = copy;
    pOut->ForceUnlink();
    if (pOut->Size() == P) {
        std::vector<int> lens;
        for (int i = 0; i < J; ++i)
            lens.push_back(P >> i);
        RunAnalysisLevels(*pOut, lens, rPair);
    } else {
        RunAnalysisLevels(*pOut, OddLayoutLengths(d), rPair);
    }
    return pOut;
}

NCDataVector<float>* BackwardTransform(const NCDataVector<float>* pCoefficients, const WaveletFilters& rPair, int eMode,
                                       int iOrigLength, double dIntercept, double dSlope, NCDataVector<float>* pOutput)
{
    if (!pCoefficients || !rPair.IsComplete() || iOrigLength < 0)
        return nullptr;
    const int K = pCoefficients->Size();
    const bool bPow2 = K > 0 && NextPowerOfTwo(K) == K;
    if (!bPow2 && K != iOrigLength)
        return nullptr;
    if (K < iOrigLength || (pOutput && pOutput->Size() != iOrigLength))
        return nullptr;
    NCDataVector<float> result(*pCoefficients);
    result.ForceUnlink();
    for (int i = 1; i <= K; ++i) {
        if (result[i] == NCDataVector<float>::MisVal)
            result(i, 0.0f);
    }
    NCDataVector<float> work;
    if (bPow2) {
        for (int N = 2; N <= K; N *= 2) {
            work = result;
            SubBackwardTransform(work, result, N, 1, N / 2 + 1, rPair);
        }
    } else {
        const int J = Log2(NextPowerOfTwo(K));
        NCIntegralVector<int, kMisInt> moved = GetMovedIndexses(K, J - 1);
        std::vector<int> odd(moved.begin(), moved.end());
        int N = 2;
        for (int step = 0; step < J - 1; ++step) {
            work = result;
            SubBackwardTransform(work, result, N, 1, N / 2 + 1, rPair);
            if (!odd.empty() && odd.back() == N + 1) {
                odd.pop_back();
                N = N + 1;
            }
            N *= 2;
        }
    }
    NCDataVector<float>* pOut = pOutput ? pOutput : new NCDataVector<float>(iOrigLength);
    for (int i = 1; i <= iOrigLength; ++i)
        (*pOut)(i, result[i]);
    RetrendVector(pOut, eMode, dIntercept, dSlope);
    return pOut;
}

namespace
{
// Makes or checks a trend vector of iCount elements; false when a given one
// has another length. rbMade tells whether it was made here.
bool PrepareTrend(NCDataVector<float>*& rpVector, int iCount, bool& rbMade)
{
    rbMade = false;
    if (rpVector)
        return rpVector->Size() == iCount;
    rpVector = new NCDataVector<float>(iCount, 0.0f);
    rbMade = true;
    return true;
}

void DropMade(NCDataVector<float>*& rpVector, bool bMade)
{
    if (bMade) {
        delete rpVector;
        rpVector = nullptr;
    }
}
} // namespace

namespace Detail
{
NCDataMatrix<float>* TransformMatrixSignals(const MatrixSignals& rHow, const NCDataMatrix<float>* pMatrix,
                                            NCDataVector<float>*& rpIntercepts, NCDataVector<float>*& rpSlopes,
                                            NCDataMatrix<float>* pOutput, const SignalTransform& fTransform)
{
    if (!pMatrix)
        return nullptr;
    const bool bRows = rHow.mbRows;
    const int nSignals = bRows ? pMatrix->SizeRows() : pMatrix->SizeColumns();
    const int nOut = rHow.miOutLength;
    const int nOutRows = bRows ? nSignals : nOut;
    const int nOutCols = bRows ? nOut : nSignals;
    bool bMadeI = false, bMadeS = false;
    bool bOk = !rHow.mbIntercept || PrepareTrend(rpIntercepts, nSignals, bMadeI);
    bOk = bOk && (!rHow.mbSlope || PrepareTrend(rpSlopes, nSignals, bMadeS));
    std::unique_ptr<NCDataMatrix<float>> made;
    NCDataMatrix<float>* pOut = pOutput;
    if (bOk && !pOut) {
        made = std::make_unique<NCDataMatrix<float>>(nOutRows, nOutCols);
        pOut = made.get();
    } else if (bOk && (pOut->SizeRows() != nOutRows || pOut->SizeColumns() != nOutCols)) {
        if (rHow.mbResizeOutput)
            pOut->SetSize(nOutRows, nOutCols);
        else
            bOk = false;
    }
    NCDataVector<float> signal;
    NCDataVector<float> coefficients;
    for (int i = 1; bOk && i <= nSignals; ++i) {
        signal = bRows ? (*pMatrix)[i] : pMatrix->GetColumn(i);
        long double intercept = 0.0L, slope = 0.0L;
        bOk = fTransform(signal, intercept, slope, coefficients) && coefficients.Size() == nOut;
        if (!bOk)
            break;
        if (rHow.mbIntercept)
            (*rpIntercepts)(i, static_cast<float>(intercept));
        if (rHow.mbSlope)
            (*rpSlopes)(i, static_cast<float>(slope));
        for (int k = 1; k <= nOut; ++k) {
            if (bRows)
                (*pOut)(i, k, coefficients[k]);
            else
                (*pOut)(k, i, coefficients[k]);
        }
    }
    if (!bOk) {
        DropMade(rpIntercepts, bMadeI);
        DropMade(rpSlopes, bMadeS);
        return nullptr;
    }
    made.release();
    return pOut;
}
} // namespace Detail

namespace
{
NCDataMatrix<float>* PlainMatrixTransform(bool bRows, const NCDataMatrix<float>* pMatrix, const WaveletFilters& rPair,
                                          int eMode, NCDataVector<float>*& rpIntercepts, NCDataVector<float>*& rpSlopes,
                                          NCDataMatrix<float>* pOutput, bool bPad)
{
    if (!pMatrix)
        return nullptr;
    const int nValues = bRows ? pMatrix->SizeColumns() : pMatrix->SizeRows();
    // Row-wise the mode decides which trend vectors are used; column-wise both always are.
    Detail::MatrixSignals how;
    how.mbRows = bRows;
    how.miOutLength = bPad ? NextPowerOfTwo(nValues) : nValues;
    how.mbIntercept = !bRows || eMode == DetrendMeanMode || eMode == DetrendLinearMode;
    how.mbSlope = !bRows || eMode == DetrendLinearMode;
    how.mbResizeOutput = true;
    return Detail::TransformMatrixSignals(
        how, pMatrix, rpIntercepts, rpSlopes, pOutput,
        [&](const NCDataVector<float>& rSignal, long double& rI, long double& rS, NCDataVector<float>& rOut) {
            return ForwardTransform(&rSignal, rPair, eMode, rI, rS, &rOut, bPad) != nullptr;
        });
}
} // namespace

NCDataMatrix<float>* ForwardTransformObswise(const NCDataMatrix<float>* pMatrix, const WaveletFilters& rPair, int eMode,
                                             NCDataVector<float>*& rpIntercepts, NCDataVector<float>*& rpSlopes,
                                             NCDataMatrix<float>* pOutput, bool bPad)
{
    return PlainMatrixTransform(true, pMatrix, rPair, eMode, rpIntercepts, rpSlopes, pOutput, bPad);
}

NCDataMatrix<float>* ForwardTransformVarwise(const NCDataMatrix<float>* pMatrix, const WaveletFilters& rPair, int eMode,
                                             NCDataVector<float>*& rpIntercepts, NCDataVector<float>*& rpSlopes,
                                             NCDataMatrix<float>* pOutput, bool bPad)
{
    return PlainMatrixTransform(false, pMatrix, rPair, eMode, rpIntercepts, rpSlopes, pOutput, bPad);
}

NCIntegralVector<int, kMisInt> GetNumInDetails(int iLength, int iLevels)
{
    NCIntegralVector<int, kMisInt> out(std::max(iLevels, 0));
    int m = iLength - (iLength % 2);
    for (int l = 1; l <= iLevels; ++l) {
        m /= 2;
        int size = m;
        if (m % 2 == 1 && m != 1) {
            size = m + 1;
            m -= 1;
        }
        out(l) = size;
    }
    return out;
}

NCIntegralVector<int, kMisInt> GetMovedIndexses(int iLength, int iCount)
{
    NCIntegralVector<int, kMisInt> out;
    int n = iLength;
    for (int k = 0; k < iCount; ++k) {
        if (n % 2 == 1) {
            out.resize(out.Size() + 1, n);
            n -= 1;
        }
        n /= 2;
    }
    return out;
}
} // namespace Wavelet
