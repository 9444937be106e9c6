#include "nc/mat/wavelet/WaveletTransform.h"

#include "nc/mat/kernels/BlockThreads.h"
#include "nc/mat/kernels/ExactSum.h"
#include "nc/mat/ThreadingControl.h"
#include "nc/mat/wavelet/WaveletMatrixDetail.h"
#include "nc/util/MissingValue.h"

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <vector>

using NCMissing::kMisInt;

namespace Wavelet
{
namespace
{
int Mod(long long a, int n)
{
    // The taps reach at most one signal length past either end: no division.
    if (a >= 0 && a < n)
        return static_cast<int>(a);
    if (a < 0 && a >= -static_cast<long long>(n))
        return static_cast<int>(a + n);
    if (a >= n && a < 2LL * n)
        return static_cast<int>(a - n);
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

// Whether cells iFrom..iFrom+iCount-1 of a vector of iSize values exist.
bool Within(int iFrom, int iCount, int iSize)
{
    return iCount <= 0 || (iFrom >= 1 && static_cast<long long>(iFrom) + iCount - 1 <= iSize);
}

// Writes v into rCell, returning the change of the missing count, as the
// vector's own setter counts it.
int Store(float& rCell, float v)
{
    const int iDelta = (v == NCDataVector<float>::MisVal ? 1 : 0) - (rCell == NCDataVector<float>::MisVal ? 1 : 0);
    rCell = v;
    return iDelta;
}
// Whether [a, a + na) and [b, b + nb) share a value.
bool Overlap(const float* a, long long na, const float* b, long long nb)
{
    return a < b + nb && b < a + na;
}

// Four sums of an analysis step in vector lanes, lane j the sum over the
// taps k of F[k] * S[iTop + 2j - k]: each lane the scalar loop's float
// products, widened and added in double in tap order, so the bits are the
// loop's. The caller makes sure every value read lies within the signal (8
// are loaded a tap, from S + iTop - k).
[[gnu::target("avx2")]] void EvenTapLanes(const float* S, const float* F, int nTaps, long long iTop, float* pOut)
{
    const __m256i even = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    __m256d a = _mm256_setzero_pd();
    for (int k = 0; k < nTaps; ++k) {
        const __m256 v = _mm256_permutevar8x32_ps(_mm256_loadu_ps(S + (iTop - k)), even);
        a = _mm256_add_pd(a, _mm256_cvtps_pd(_mm_mul_ps(_mm_set1_ps(F[k]), _mm256_castps256_ps128(v))));
    }
    _mm_storeu_ps(pOut, _mm256_cvtpd_ps(a));
}

// Four approximations and four details i0 .. i0 + 3 of an analysis step in
// vector lanes (EvenTapLanes).
void AnalysisLanes(const float* S, const float* L, int n, const float* H, int b, int i0, float* pA, float* pC)
{
    EvenTapLanes(S, L, n, n - 1 + 2LL * i0, pA);
    EvenTapLanes(S, H, b, 2LL * i0 + 1, pC);
}

// One sum of an analysis step over the N values at S, one by one: the taps
// k of F against S[iTop - k] (a tap that would wrap round the signal takes
// the modulus). Approximation i has iTop = n - 1 + 2i, detail i 2i + 1.
double TapSum(const float* S, int N, const float* F, int nTaps, long long iTop)
{
    double a = 0.0;
    if (iTop < N && iTop - (nTaps - 1) >= 0) {
        for (int k = 0; k < nTaps; ++k)
            a += static_cast<double>(F[k] * S[iTop - k]);
    } else {
        for (int k = 0; k < nTaps; ++k)
            a += static_cast<double>(F[k] * S[Mod(iTop - k, N)]);
    }
    return a;
}

// Eight values p0 .. p0 + 7 (p0 even) of a synthesis step in vector lanes,
// the even and the odd ones apart, each lane as the scalar loop sums it.
// The caller makes sure every p is an inner one (no tap wraps round) and
// that the filter has two taps at least, so that consecutive p of one parity
// read consecutive approximations and details.
[[gnu::target("avx2")]] void SynthesisLanes(const float* A, const float* C, const float* Lo, const float* Hi, int L,
                                            int p0, float* pOut)
{
    __m128 half[2];
    for (int parity = 0; parity < 2; ++parity) {
        const int p = p0 + parity;
        __m256d y = _mm256_setzero_pd();
        for (int s = parity; s < L; s += 2) {
            const __m128 va = _mm_loadu_ps(A + (p - s) / 2);
            const __m128 vc = _mm_loadu_ps(C + (L + p - s - 2) / 2);
            y = _mm256_add_pd(y, _mm256_cvtps_pd(_mm_mul_ps(_mm_set1_ps(Lo[s]), va)));
            y = _mm256_add_pd(y, _mm256_cvtps_pd(_mm_mul_ps(_mm_set1_ps(Hi[s]), vc)));
        }
        half[parity] = _mm256_cvtpd_ps(y);
    }
    _mm_storeu_ps(pOut, _mm_unpacklo_ps(half[0], half[1]));
    _mm_storeu_ps(pOut + 4, _mm_unpackhi_ps(half[0], half[1]));
}

bool VectorLanes()
{
    return NCExactSum::ActivePath() != NCExactSum::Path::Baseline;
}

// One analysis step (SubForwardTransform) from the N values at S into the
// private vector rDest, within its bounds: the same products and sums in the
// same order as the checked loop, through the buffers; a tap that would wrap
// round the signal takes the modulus. S may point into rDest itself: it is
// read as the checked loop reads it, after the writes before.
void AnalysisStep(const float* S, NCDataVector<float>& rDest, int N, int iStart, int iFirst,
                  const WaveletFilters& rPair)
{
    const NCDataVector<float>& lo = *rPair.mpLowPass;
    const NCDataVector<float>& hi = *rPair.mpHighPass;
    const int n = lo.Size(), b = hi.Size();
    const float* L = lo.GetBuffer() + 1;
    const float* H = hi.GetBuffer() + 1;
    float* D = rDest.GetBuffer();
    int iDelta = 0;
    // Groups of four in vector lanes where no tap wraps round, 8 values a
    // tap stay within the signal and the signal is not written meanwhile.
    const bool bLanes = VectorLanes() && !Overlap(S, N, D + iStart, N / 2) && !Overlap(S, N, D + iFirst, N / 2);
    for (int i = 0; i < N / 2; ++i) {
        if (bLanes && i + 3 < N / 2 && 2 * i + 2 - b >= 0 && n + 2LL * i + 7 <= N && 2LL * i + 9 <= N) {
            float a[4], c[4];
            AnalysisLanes(S, L, n, H, b, i, a, c);
            for (int j = 0; j < 4; ++j) {
                iDelta += Store(D[iStart + i + j], a[j]);
                iDelta += Store(D[iFirst + i + j], c[j]);
            }
            i += 3;
            continue;
        }
        // Both read before either is stored: S may be rDest's buffer.
        const double a = TapSum(S, N, L, n, n - 1 + 2LL * i);
        const double c = TapSum(S, N, H, b, 2LL * i + 1);
        iDelta += Store(D[iStart + i], static_cast<float>(a));
        iDelta += Store(D[iFirst + i], static_cast<float>(c));
    }
    rDest.SetNumMisVal(rDest.GetNumMisVal() + iDelta);
}

// One synthesis step (SubBackwardTransform) from the approximations at A and
// the details at C into the private vector rDest, within its bounds, as
// AnalysisStep does it.
void SynthesisStep(const float* A, const float* C, NCDataVector<float>& rDest, int N, int iStart, int iFirst,
                   const WaveletFilters& rPair)
{
    const int L = rPair.mpHighPass->Size(), s0 = std::min(iStart, iFirst);
    const float* Lo = rPair.mpLowPass->GetBuffer() + 1;
    const float* Hi = rPair.mpHighPass->GetBuffer() + 1;
    float* D = rDest.GetBuffer() + s0;
    int iDelta = 0;
    const long long nRead = (N + 1) / 2;
    const bool bLanes = VectorLanes() && L >= 2 && !Overlap(A, nRead, D, N) && !Overlap(C, nRead, D, N);
    for (int p = 0; p < N; ++p) {
        if (bLanes && p % 2 == 0 && p + 7 < N && p - (L - 1) >= 0 && static_cast<long long>(L) + p + 5 < N) {
            float y[8];
            SynthesisLanes(A, C, Lo, Hi, L, p, y);
            for (int j = 0; j < 8; ++j)
                iDelta += Store(D[p + j], y[j]);
            p += 7;
            continue;
        }
        double y = 0.0;
        const int sLow = p % 2;
        if (p - (L - 1) >= 0 && static_cast<long long>(L) + p - sLow - 1 < N) {
            for (int s = sLow; s < L; s += 2) {
                const int ia = (p - s) / 2;
                const int ic = (L + p - s - 1 - 1) / 2;
                y += static_cast<double>(Lo[s] * A[ia]);
                y += static_cast<double>(Hi[s] * C[ic]);
            }
        } else {
            for (int s = sLow; s < L; s += 2) {
                const int ia = Mod(p - s, N) / 2;
                const int ic = (Mod(static_cast<long long>(L) + p - s - 1, N) - 1) / 2;
                y += static_cast<double>(Lo[s] * A[ia]);
                y += static_cast<double>(Hi[s] * C[ic]);
            }
        }
        iDelta += Store(D[p], static_cast<float>(y));
    }
    rDest.SetNumMisVal(rDest.GetNumMisVal() + iDelta);
}

// The levels of the analysis in place in rOut (a private vector): each
// level reads a copy of the values it transforms, no more.
void RunAnalysisLevels(NCDataVector<float>& rOut, const std::vector<int>& rLengths, const WaveletFilters& rPair)
{
    if (!rPair.IsComplete())
        return;
    std::vector<float> work;
    for (int l : rLengths) {
        if (l < 2)
            continue;
        if (!Within(1, l, rOut.Size())) {
            NCDataVector<float> copy(rOut);
            SubForwardTransform(copy, rOut, l, 1, l / 2 + 1, rPair);
            continue;
        }
        if (rOut.IsShared())
            rOut.ForceUnlink();
        work.assign(rOut.GetBuffer() + 1, rOut.GetBuffer() + 1 + l);
        AnalysisStep(work.data(), rOut, l, 1, l / 2 + 1, rPair);
    }
}

// One level of the synthesis in place in rResult (a private vector), from a
// copy of the N values it reads.
void RunSynthesisLevel(NCDataVector<float>& rResult, int N, const WaveletFilters& rPair, std::vector<float>& rWork)
{
    if (N < 2 || !rPair.IsComplete())
        return;
    if (!Within(1, N, rResult.Size()) || rPair.mpHighPass->Size() > rPair.mpLowPass->Size()) {
        const NCDataVector<float> copy(rResult);
        SubBackwardTransform(copy, rResult, N, 1, N / 2 + 1, rPair);
        return;
    }
    if (rResult.IsShared())
        rResult.ForceUnlink();
    rWork.assign(rResult.GetBuffer() + 1, rResult.GetBuffer() + 1 + N);
    SynthesisStep(rWork.data(), rWork.data() + N / 2, rResult, N, 1, N / 2 + 1, rPair);
}

// The signal the levels transform: a copy of rSignal (shared until
// changed) with its missing values interpolated, detrended, padded to a
// power of two when bPad.
NCDataVector<float> PreparedSignal(const NCDataVector<float>& rSignal, int eMode, long double& rIntercept,
                                   long double& rSlope, bool bPad)
{
    NCDataVector<float> copy(rSignal);
    if (copy.GetNumMisVal() > 0)
        copy.InterpolateMisVals();
    DetrendVector(&copy, eMode, rIntercept, rSlope);
    if (bPad)
        PadVector(&copy, NextPowerOfTwo(rSignal.Size()));
    return copy;
}

// The lengths the levels transform, for a prepared signal of iSize values
// from one of iLength: halving a power of two down to 2, else the
// odd-length layout. Each is at most half the one before.
std::vector<int> LevelLengths(int iSize, int iLength)
{
    const int P = NextPowerOfTwo(iLength);
    if (iSize != P)
        return OddLayoutLengths(iLength);
    std::vector<int> lens;
    for (int i = 0; i < Log2(P); ++i)
        lens.push_back(P >> i);
    return lens;
}

// The first M coefficients of the levels run in place on the iSize values
// at S (RunAnalysisLevels) into pOut, the same bits, each level computing
// its approximations (the next level's input) and only the details among
// the first M; what a level leaves untouched, or no later level reads, is
// taken as it stands. False for lengths of another kind.
bool FirstCoefficients(const float* S, int iSize, const std::vector<int>& rLengths, int M, const WaveletFilters& rPair,
                       float* pOut)
{
    if (!rPair.IsComplete() || M < 0 || M > iSize)
        return false;
    const NCDataVector<float>& lo = *rPair.mpLowPass;
    const NCDataVector<float>& hi = *rPair.mpHighPass;
    const int n = lo.Size(), b = hi.Size();
    const float* L = lo.GetBuffer() + 1;
    const float* H = hi.GetBuffer() + 1;
    const bool bLanes = VectorLanes();
    // The approximations of the levels in turn, in the halves of one buffer.
    std::vector<float> work(static_cast<size_t>(iSize / 2) * 2);
    float* pNext = work.data();
    const float* pCur = S;
    int iCur = iSize; // the values the levels still transform; those past are final
    const auto take = [&](const float* pFrom, int iFrom, int iTo) {
        for (int p = iFrom; p < std::min(iTo, M); ++p)
            pOut[p] = pFrom[p];
    };
    for (const int N : rLengths) {
        if (N < 2)
            continue;
        // Both layouts' lengths are even, each at most the values left.
        if (N > iCur || N % 2 != 0)
            return false;
        take(pCur, N, iCur);
        const int h = N / 2;
        for (int i = 0; i < h; ++i) {
            if (bLanes && i + 3 < h && n + 2LL * i + 7 <= N) {
                EvenTapLanes(pCur, L, n, n - 1 + 2LL * i, pNext + i);
                i += 3;
                continue;
            }
            pNext[i] = static_cast<float>(TapSum(pCur, N, L, n, n - 1 + 2LL * i));
        }
        const int nDetails = std::clamp(M - h, 0, h);
        for (int i = 0; i < nDetails; ++i) {
            if (bLanes && i + 3 < nDetails && 2 * i + 2 - b >= 0 && 2LL * i + 9 <= N) {
                EvenTapLanes(pCur, H, b, 2LL * i + 1, pOut + h + i);
                i += 3;
                continue;
            }
            pOut[h + i] = static_cast<float>(TapSum(pCur, N, H, b, 2LL * i + 1));
        }
        pCur = pNext;
        iCur = h;
        pNext = (pNext == work.data()) ? work.data() + iSize / 2 : work.data();
    }
    take(pCur, 0, iCur);
    return true;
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
    if (!Within(s, N, rSource.Size()) || !Within(iStart, N / 2, rDest.Size()) || !Within(iFirst, N / 2, rDest.Size())) {
        // Cells outside the vectors: the checked accessors say so.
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
        return;
    }
    if (rDest.IsShared())
        rDest.ForceUnlink();
    AnalysisStep(rSource.GetBuffer() + s, rDest, N, iStart, iFirst, rPair);
}

void SubBackwardTransform(const NCDataVector<float>& rSource, NCDataVector<float>& rDest, int iCount, int iStart,
                          int iFirst, const WaveletFilters& rPair)
{
    if (iCount < 2 || !rPair.IsComplete())
        return;
    const int N = iCount, L = rPair.mpHighPass->Size(), s0 = std::min(iStart, iFirst);
    const NCDataVector<float>& lo = *rPair.mpLowPass;
    const NCDataVector<float>& hi = *rPair.mpHighPass;
    const int nLow = lo.Size();
    if (L > nLow || !Within(s0, N, rDest.Size()) || !Within(iStart, (N + 1) / 2, rSource.Size()) ||
        !Within(iFirst, (N + 1) / 2, rSource.Size())) {
        // Cells outside the vectors: the checked accessors say so.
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
        return;
    }
    if (rDest.IsShared())
        rDest.ForceUnlink();
    SynthesisStep(rSource.GetBuffer() + iStart, rSource.GetBuffer() + iFirst, rDest, N, iStart, iFirst, rPair);
}

NCDataVector<float>* ForwardTransform(const NCDataVector<float>* pSignal, const WaveletFilters& rPair, int eMode,
                                      long double& rIntercept, long double& rSlope, NCDataVector<float>* pOutput,
                                      bool bPad)
{
    if (!pSignal || !rPair.IsComplete() || pSignal->Size() == 0 || pSignal->GetNumMisVal() == pSignal->Size())
        return nullptr;
    const NCDataVector<float> copy = PreparedSignal(*pSignal, eMode, rIntercept, rSlope, bPad);
    NCDataVector<float>* pOut = pOutput ? pOutput : new NCDataVector<float>();
    *pOut = copy;
    pOut->ForceUnlink();
    RunAnalysisLevels(*pOut, LevelLengths(copy.Size(), pSignal->Size()), rPair);
    return pOut;
}

NCDataVector<float>* BackwardTransform(const NCDataVector<float>* pCoefficients, const WaveletFilters& rPair, int eMode,
                                       int iOrigLength, double dIntercept, double dSlope, NCDataVector<float>* pOutput)
{
    if (!pCoefficients || !rPair.IsComplete())
        return nullptr;
    const int K = pCoefficients->Size();
    const bool bPow2 = K > 0 && NextPowerOfTwo(K) == K;
    if (!bPow2 && K != iOrigLength)
        return nullptr;
    if (pOutput && pOutput->Size() != iOrigLength)
        return nullptr;
    NCDataVector<float> result(*pCoefficients);
    result.ForceUnlink();
    for (int i = 1; i <= K; ++i) {
        if (result[i] == NCDataVector<float>::MisVal)
            result(i, 0.0f);
    }
    std::vector<float> work;
    if (bPow2) {
        for (int N = 2; N <= K; N *= 2)
            RunSynthesisLevel(result, N, rPair, work);
    } else {
        const int J = Log2(NextPowerOfTwo(K));
        NCIntegralVector<int, kMisInt> moved = GetMovedIndexses(K, J - 1);
        std::vector<int> odd(moved.begin(), moved.end());
        int N = 2;
        for (int step = 0; step < J - 1; ++step) {
            RunSynthesisLevel(result, N, rPair, work);
            if (!odd.empty() && odd.back() == N + 1) {
                odd.pop_back();
                N = N + 1;
            }
            N *= 2;
        }
    }
    // An original length past K (a power of two) reads beyond the
    // coefficients and meets the vector's index check.
    if (iOrigLength > K)
        (void)result[K + 1];
    std::unique_ptr<NCDataVector<float>> made(pOutput ? nullptr : new NCDataVector<float>(iOrigLength));
    NCDataVector<float>* pOut = pOutput ? pOutput : made.get();
    if (pOut->IsShared())
        pOut->ForceUnlink();
    float* out = pOut->GetBuffer();
    const float* in = result.GetBuffer();
    int iDelta = 0;
    for (int i = 1; i <= iOrigLength; ++i)
        iDelta += Store(out[i], in[i]);
    pOut->SetNumMisVal(pOut->GetNumMisVal() + iDelta);
    RetrendVector(pOut, eMode, dIntercept, dSlope);
    return pOutput ? pOutput : made.release();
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
namespace
{
constexpr std::size_t kSignalBlock = 4;
constexpr long long kSpreadValues = 1LL << 16;
} // namespace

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
    // A matrix made here for row signals takes the coefficient rows as they
    // come (shared, not copied into rows of placeholders).
    const bool bAppendRows = bRows && !pOut && nSignals > 0;
    if (bOk && !pOut) {
        made = bAppendRows ? std::make_unique<NCDataMatrix<float>>()
                           : std::make_unique<NCDataMatrix<float>>(nOutRows, nOutCols);
        pOut = made.get();
    } else if (bOk && (pOut->SizeRows() != nOutRows || pOut->SizeColumns() != nOutCols)) {
        if (rHow.mbResizeOutput)
            pOut->SetSize(nOutRows, nOutCols);
        else
            bOk = false;
    }
    // The signals are transformed side by side, each on its own (the same
    // bits for any thread count); the results are then taken in signal
    // order, a signal passed over after another one failed is transformed
    // then, and the first failure in signal order decides, as one by one.
    enum : char
    {
        kUntried,
        kDone,
        kRefused,
        kThrew
    };
    const std::size_t nTaken = bOk ? static_cast<std::size_t>(nSignals) : 0u;
    std::vector<NCDataVector<float>> coefficients(nTaken);
    std::vector<long double> intercepts(nTaken, 0.0L), slopes(nTaken, 0.0L);
    std::vector<char> state(nTaken, kUntried);
    std::vector<std::exception_ptr> errors(nTaken);
    const auto transform = [&](std::size_t at) {
        const int i = static_cast<int>(at) + 1;
        try {
            const NCDataVector<float> signal = bRows ? (*pMatrix)[i] : pMatrix->GetColumn(i);
            NCDataVector<float>& rOut = coefficients[at];
            state[at] = fTransform(signal, intercepts[at], slopes[at], rOut) && rOut.Size() == nOut ? kDone : kRefused;
        } catch (...) {
            errors[at] = std::current_exception();
            state[at] = kThrew;
        }
    };
    // Blocks of kSignalBlock signals on threads of the call (BlockThreads.h:
    // a signal is some 25 us of work, too little for a team whose idle
    // members spin), from kSpreadValues values of the matrix on.
    std::atomic<bool> bFailed(false);
    const long long llValues = static_cast<long long>(pMatrix->SizeRows()) * pMatrix->SizeColumns();
    const int nThreads = llValues >= kSpreadValues ? NCMultiThreading::ThreadingControl::GetNumberOfThreads() : 1;
    const int nBlocks = static_cast<int>((nTaken + kSignalBlock - 1) / kSignalBlock);
    NCBlockThreads::ForEachBlock(nThreads, nBlocks, [&](int b) {
        const std::size_t end = std::min(nTaken, static_cast<std::size_t>(b + 1) * kSignalBlock);
        for (std::size_t at = static_cast<std::size_t>(b) * kSignalBlock; at < end; ++at) {
            if (bFailed.load(std::memory_order_relaxed))
                return;
            transform(at);
            if (state[at] != kDone)
                bFailed.store(true, std::memory_order_relaxed);
        }
    });
    for (std::size_t at = 0; bOk && at < nTaken; ++at) {
        if (state[at] == kUntried)
            transform(at);
        if (state[at] == kThrew) {
            DropMade(rpIntercepts, bMadeI);
            DropMade(rpSlopes, bMadeS);
            std::rethrow_exception(errors[at]);
        }
        bOk = state[at] == kDone;
        if (!bOk)
            break;
        const int i = static_cast<int>(at) + 1;
        if (rHow.mbIntercept)
            (*rpIntercepts)(i, static_cast<float>(intercepts[at]));
        if (rHow.mbSlope)
            (*rpSlopes)(i, static_cast<float>(slopes[at]));
        if (bAppendRows) {
            pOut->InsertRow(i, coefficients[at]);
        } else if (bRows) {
            pOut->SetRow(i, coefficients[at]);
        } else {
            for (int k = 1; k <= nOut; ++k)
                (*pOut)(k, i, coefficients[at][k]);
        }
        coefficients[at] = NCDataVector<float>();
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

NCDataMatrix<float>* ForwardTransformObswiseAt(const NCDataMatrix<float>* pMatrix, const WaveletFilters& rPair,
                                               int eMode, const NCIntegralVector<int, kMisInt>& rPositions, bool bPad)
{
    if (!pMatrix || !rPair.IsComplete())
        return nullptr;
    const int d = pMatrix->SizeColumns();
    const int iSize = bPad ? NextPowerOfTwo(d) : d;
    int M = 0;
    for (int p : rPositions) {
        if (p < 1 || p > iSize)
            return nullptr;
        M = std::max(M, p);
    }
    const std::vector<int> lens = LevelLengths(iSize, d);
    Detail::MatrixSignals how;
    how.miOutLength = rPositions.Size();
    NCDataVector<float>* pNoIntercepts = nullptr;
    NCDataVector<float>* pNoSlopes = nullptr;
    return Detail::TransformMatrixSignals(
        how, pMatrix, pNoIntercepts, pNoSlopes, nullptr,
        [&](const NCDataVector<float>& rSignal, long double& rI, long double& rS, NCDataVector<float>& rOut) {
            if (rSignal.Size() == 0 || rSignal.GetNumMisVal() == rSignal.Size())
                return false;
            const NCDataVector<float> prepared = PreparedSignal(rSignal, eMode, rI, rS, bPad);
            std::vector<float> first(static_cast<size_t>(M));
            if (prepared.Size() != iSize ||
                !FirstCoefficients(prepared.GetBuffer() + 1, iSize, lens, M, rPair, first.data()))
                return false;
            rOut = NCDataVector<float>(rPositions.Size());
            for (int j = 1; j <= rPositions.Size(); ++j)
                rOut(j, first[static_cast<size_t>(rPositions[j] - 1)]);
            return true;
        });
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
