/*
 * Computes auto- and cross-correlations and averaged power spectra of a signal through a radix-2
 * FFT. The FFT entry points copy the caller's signal, fill its missing values and detrend it,
 * lengthen the copy to the size the transform needs, and pass its buffer to the NR_ routines.
 * Those work on float arrays indexed from 1, with complex values stored as real and imaginary
 * neighbours, and need power-of-two lengths, which the entry points establish beforehand. Unusable
 * arguments mostly make an entry point return with the output untouched, while a failed allocation
 * or calculation ends in a Level2 NCError.
 */
#include "nc/mat/fft.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "nc/mat/wavelet/WaveletTrend.h"
#include "nc/util/NCError.h"

namespace
{
// A work array freed on every path.
struct WorkArray
{
    // The allocation can fail without throwing, so users test mpData before touching it. Copying
    // is disabled because two owners would free the same block twice.
    WorkArray(long iLow, long iHigh) : mpData(NR_vector(iLow, iHigh)), miLow(iLow), miHigh(iHigh) {}
    ~WorkArray() { NR_free_vector(mpData, miLow, miHigh); }
    WorkArray(const WorkArray&) = delete;
    WorkArray& operator=(const WorkArray&) = delete;
    float* mpData;
    long miLow;
    long miHigh;
};

bool IsPowerOfTwo(long n)
{
    // Clearing the lowest set bit leaves zero for a power of two: 8 & 7 is 0, but 6 & 5 is 4. The
    // value 1 passes as well, so PowerSpectrum has to reject a one-value segment separately.
    return n > 0 && (n & (n - 1)) == 0;
}

long NextPowerOfTwo(long n)
{
    // Rounds up, keeping exact powers: 120 gives 128, 128 stays 128, and anything below 2 gives 1.
    long p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

// The copy every correlation works on: interpolated, detrended, padded with
// zeros to n and scaled to unit length.
NCDataVector<float> PrepareForCorrelation(const NCDataVector<float>& rSignal, int eDetrend, int n)
{
    NCDataVector<float> v(rSignal);
    v.ForceUnlink();
    // Gaps are filled before the trend is fitted, so the fit and the sums that follow see a
    // complete series.
    if (v.GetNumMisVal() > 0)
        v.InterpolateMisVals(nullptr);
    long double intercept = 0.0L;
    long double slope = 0.0L;
    FFT::DetrendVector(&v, eDetrend, intercept, slope);
    // Padding comes after detrending, so the added zeros do not influence the fitted trend. The
    // centring below does include them: its mean and its unit length are taken over all n values,
    // which is what makes lag 0 of an autocorrelation come out as 1.
    FFT::PadVectorZeros(&v, n);
    FFT::DetrendVecMeanStd(&v);
    return v;
}

NCError CorrelationError()
{
    return NCError(ExceptionMessage("The correlation could not be computed."), NCError::Level2);
}
} // namespace

// An NR_vector block spans the indices min(low, 0) .. max(high, 0), so that
// the array handed out (the block's index 0) always points into it.
float* NR_vector(long iLow, long iHigh)
{
    const long iFirst = std::min(iLow, 0L);
    const long iLast = std::max(iHigh, 0L);
    long iSpan = 0;
    // A span that overflows long, or whose byte size would not fit size_t, is reported as null,
    // just like a failed allocation.
    if (__builtin_sub_overflow(iLast, iFirst, &iSpan) ||
        static_cast<unsigned long>(iSpan) >= std::numeric_limits<std::size_t>::max() / sizeof(float))
        return nullptr;
    // The extra element covers both end indices, so a 1-based request (1, 8) gets nine zeroed
    // floats, with index 0 present but unused.
    float* pBlock = new (std::nothrow) float[static_cast<std::size_t>(iSpan) + 1]();
    return pBlock ? pBlock - iFirst : nullptr;
}

void NR_free_vector(float* pArray, long iLow, long)
{
    // Steps back to the start of the block, so iLow must be the value given to NR_vector; the
    // upper bound plays no part.
    if (pArray)
        delete[](pArray + std::min(iLow, 0L));
}

// In-place complex FFT of nn values in data[1..2 nn]; nn must be a power of two. Nothing is
// scaled, so a forward pass (isign 1) followed by an inverse one (-1) returns nn times the input.
void NR_four1(float* data, unsigned long nn, int isign)
{
    const unsigned long n = nn << 1;
    unsigned long j = 1;
    // Bit-reversal reordering: j runs through the reversed positions by adding 1 from the top bit
    // downwards. The test j > i swaps each pair once; swapping again would undo it. With nn = 4,
    // only the second and third complex values trade places.
    for (unsigned long i = 1; i < n; i += 2) {
        if (j > i) {
            std::swap(data[j], data[i]);
            std::swap(data[j + 1], data[i + 1]);
        }
        unsigned long m = n >> 1;
        while (m >= 2 && j > m) {
            j -= m;
            m >>= 1;
        }
        j += m;
    }
    unsigned long mmax = 2;
    // Each pass joins transforms of mmax / 2 complex values into ones twice as long.
    while (n > mmax) {
        const unsigned long istep = mmax << 1;
        const double theta = 6.28318530717959 / (isign * static_cast<double>(mmax));
        double wtemp = std::sin(0.5 * theta);
        // wpr is cos(theta) - 1 written through the half angle, which avoids the cancellation of
        // subtracting nearly equal numbers. The recurrence for wr and wi runs in double because
        // its rounding errors build up over the pass.
        const double wpr = -2.0 * wtemp * wtemp;
        const double wpi = std::sin(theta);
        double wr = 1.0;
        double wi = 0.0;
        for (unsigned long m = 1; m < mmax; m += 2) {
            for (unsigned long i = m; i <= n; i += istep) {
                j = i + mmax;
                const auto tempr = static_cast<float>(wr * data[j] - wi * data[j + 1]);
                const auto tempi = static_cast<float>(wr * data[j + 1] + wi * data[j]);
                data[j] = data[i] - tempr;
                data[j + 1] = data[i + 1] - tempi;
                data[i] += tempr;
                data[i + 1] += tempi;
            }
            wtemp = wr;
            wr = wtemp * wpr - wi * wpi + wr;
            wi = wi * wpr + wtemp * wpi + wi;
        }
        mmax = istep;
    }
}

// Transforms two real series of n values with one complex FFT, data1 as the real part and data2 as
// the imaginary part. fft1 and fft2 each need 2n elements and receive full complex spectra. The
// inputs are only read, so both may be the same array, as in AutoCorrelation.
void NR_twofft(float* data1, float* data2, float* fft1, float* fft2, unsigned long n)
{
    const unsigned long nn2 = 2 + n + n;
    const unsigned long nn3 = nn2 + 1;
    for (unsigned long j = 1, jj = 2; j <= n; ++j, jj += 2) {
        fft1[jj - 1] = data1[j];
        fft1[jj] = data2[j];
    }
    NR_four1(fft1, n, 1);
    fft2[1] = fft1[2];
    fft1[2] = fft2[2] = 0.0f;
    // The spectrum of a real series is conjugate-symmetric, so sums and differences of the
    // mirrored bins j and nn2 - j separate the two series. All four values are read before any is
    // overwritten, since fft1 is both source and result.
    for (unsigned long j = 3; j <= n + 1; j += 2) {
        const float rep = 0.5f * (fft1[j] + fft1[nn2 - j]);
        const float rem = 0.5f * (fft1[j] - fft1[nn2 - j]);
        const float aip = 0.5f * (fft1[j + 1] + fft1[nn3 - j]);
        const float aim = 0.5f * (fft1[j + 1] - fft1[nn3 - j]);
        fft1[j] = rep;
        fft1[j + 1] = aim;
        fft1[nn2 - j] = rep;
        fft1[nn3 - j] = -aim;
        fft2[j] = aip;
        fft2[j + 1] = -rem;
        fft2[nn2 - j] = aip;
        fft2[nn3 - j] = rem;
    }
}

// Transform of 2n real values held as n complex ones. The half spectrum is packed: data[1] holds
// the zero-frequency term and data[2] the highest-frequency term, both purely real. The inverse
// (isign -1) takes that packing and leaves its result n times too large.
void NR_realft(float* data, unsigned long n, int isign)
{
    const float c1 = 0.5f;
    float c2 = 0.0f;
    double theta = 3.141592653589793 / static_cast<double>(n);
    if (isign == 1) {
        c2 = -0.5f;
        NR_four1(data, n, 1);
    } else {
        c2 = 0.5f;
        theta = -theta;
    }
    double wtemp = std::sin(0.5 * theta);
    const double wpr = -2.0 * wtemp * wtemp;
    const double wpi = std::sin(theta);
    double wr = 1.0 + wpr;
    double wi = wpi;
    const unsigned long n2p3 = 2 * n + 3;
    // Each step handles bin i with its mirror; for n = 4 only i = 2 runs, pairing elements 3, 4
    // with 7, 8. The middle bin, elements 5 and 6 here, is its own mirror and would come out
    // unchanged.
    for (unsigned long i = 2; i <= n / 2; ++i) {
        const unsigned long i1 = i + i - 1;
        const unsigned long i2 = 1 + i1;
        const unsigned long i3 = n2p3 - i2;
        const unsigned long i4 = 1 + i3;
        const float h1r = c1 * (data[i1] + data[i3]);
        const float h1i = c1 * (data[i2] - data[i4]);
        const float h2r = -c2 * (data[i2] + data[i4]);
        const float h2i = c2 * (data[i1] - data[i3]);
        data[i1] = static_cast<float>(h1r + wr * h2r - wi * h2i);
        data[i2] = static_cast<float>(h1i + wr * h2i + wi * h2r);
        data[i3] = static_cast<float>(h1r - wr * h2r + wi * h2i);
        data[i4] = static_cast<float>(-h1i + wr * h2i + wi * h2r);
        wtemp = wr;
        wr = wtemp * wpr - wi * wpi + wr;
        wi = wi * wpr + wtemp * wpi + wi;
    }
    const float h1r = data[1];
    if (isign == 1) {
        data[1] = h1r + data[2];
        data[2] = h1r - data[2];
    } else {
        data[1] = c1 * (h1r + data[2]);
        data[2] = c1 * (h1r - data[2]);
        NR_four1(data, n, -1);
    }
}

// Writes the circular correlation of two series of n values to ans[1..n], lag 0 first and negative
// lags wrapped to the end. A positive lag k pairs data1 at t + k with data2 at t. n must be a
// power of two and ans needs 2n elements, because it first holds the whole spectrum of data2.
// Returns 0 on failure.
int NR_correl(float* data1, float* data2, unsigned long n, float* ans)
{
    // n / 2 divides the products: a single value has no correlation here.
    if (n < 2)
        return 0;
    WorkArray fft(0, static_cast<long>(2 * n));
    if (!fft.mpData)
        return 0;
    NR_twofft(data1, data2, fft.mpData, ans, n);
    const unsigned long no2 = n >> 1;
    const auto fNo2 = static_cast<float>(no2);
    for (unsigned long i = 2; i <= n + 2; i += 2) {
        // The real part of ans is saved because the next line overwrites it while the imaginary
        // product still needs it. The product is the first spectrum times the conjugate of the
        // second; dividing by n / 2 cancels the scale of the inverse NR_realft.
        const float dum = ans[i - 1];
        ans[i - 1] = (fft.mpData[i - 1] * dum + fft.mpData[i] * ans[i]) / fNo2;
        ans[i] = (fft.mpData[i] * dum - fft.mpData[i - 1] * ans[i]) / fNo2;
    }
    // Moves the real highest-frequency term into the slot where NR_realft expects it.
    ans[2] = ans[n + 1];
    NR_realft(ans, no2, -1);
    return 1;
}

float DataWindow(int j, float facm, float facp, int eWindow)
{
    // Maps j = 1 .. 2m symmetrically about 0 and strictly inside -1 .. 1, so the end weights stay
    // above zero. For m = 2, d is -0.6, -0.2, 0.2, 0.6 and the Bartlett weights are 0.4, 0.8, 0.8,
    // 0.4.
    const float d = (static_cast<float>(j - 1) - facm) * facp;
    switch (eWindow) {
    case FFT::WindowBartlett:
        return 1.0f - std::fabs(d);
    case FFT::WindowHann:
        return static_cast<float>(0.5 * (1.0 - std::cos(2.0 * 3.141592653589793 * j * facp / 2.0)));
    case FFT::WindowWelch:
        return 1.0f - d * d;
    default:
        // An unknown window weighs everything with 0; the divisor in NR_spctrm then makes the
        // results NaN, and the call reports failure.
        return 0.0f;
    }
}

// Averages the spectra of 2K windowed segments of 2m values into p[1..m + 1], from zero to the
// highest frequency. Reads m(2K + 1) values of data with overlap and 4mK without, so the caller
// must supply that many. 2m must be a power of two.
int NR_spctrm(const float* data, float* p, int m, int K, bool bOverlap, int eScaling, int eWindow)
{
    if (m < 1 || K < 1)
        return 0;
    const int mm = m + m;
    const int m4 = mm + mm;
    const int m44 = m4 + 4;
    const int m43 = m4 + 3;
    WorkArray w1(1, m4);
    WorkArray w2(1, m);
    if (!w1.mpData || !w2.mpData)
        return 0;
    const float facm = static_cast<float>(m) - 0.5f;
    const float facp = 1.0f / (static_cast<float>(m) + 0.5f);
    float sumw = 0.0f;
    float sumwin = 0.0f;
    for (int j = 1; j <= mm; ++j) {
        const float w = DataWindow(j, facm, facp, eWindow);
        sumw += w * w;
        sumwin += w;
    }
    for (int j = 1; j <= m + 1; ++j)
        p[j] = 0.0f;
    long next = 1;
    float* a = w1.mpData;
    float* b = w2.mpData;
    if (bOverlap) {
        for (int j = 1; j <= m; ++j)
            b[j] = data[next++];
    }
    float den = 0.0f;
    for (int kk = 1; kk <= K; ++kk) {
        // Two segments share one complex transform: joff -1 fills the real slots, joff 0 the
        // imaginary ones.
        for (int joff = -1; joff <= 0; ++joff) {
            if (bOverlap) {
                // The stored half opens this segment, then the newly read half closes it and is
                // kept in b for the next, so neighbouring segments share m values.
                for (int j = 1; j <= m; ++j)
                    a[joff + j + j] = b[j];
                for (int j = 1; j <= m; ++j)
                    b[j] = data[next++];
                for (int j = 1; j <= m; ++j)
                    a[joff + j + j + mm] = b[j];
            } else {
                for (int j = joff + 2; j <= m4; j += 2)
                    a[j] = data[next++];
            }
        }
        for (int j = 1; j <= mm; ++j) {
            const int j2 = j + j;
            const float w = DataWindow(j, facm, facp, eWindow);
            a[j2] *= w;
            a[j2 - 1] *= w;
        }
        NR_four1(a, static_cast<unsigned long>(mm), 1);
        p[1] += a[1] * a[1] + a[2] * a[2];
        for (int j = 2; j <= m; ++j) {
            const int j2 = j + j;
            // Adding the power at a bin and at its mirror cancels the cross terms of the two
            // packed segments and folds negative frequencies onto positive ones. The first and
            // last bins have no separate mirror and are added once.
            p[j] += a[j2] * a[j2] + a[j2 - 1] * a[j2 - 1] + a[m44 - j2] * a[m44 - j2] + a[m43 - j2] * a[m43 - j2];
        }
        p[m + 1] += a[mm + 1] * a[mm + 1] + a[mm + 2] * a[mm + 2];
        den += sumw;
    }
    // den is K times the sum of squared weights, so the default divides by 2K times that sum.
    // Spectrum scaling reduces to 2K times the squared sum of the weights.
    const float fDivisor = eScaling == FFT::ScalingSpectrum ? 2.0f * den * sumwin * sumwin / sumw : 2.0f * den;
    bool bFinite = true;
    for (int j = 1; j <= m + 1; ++j) {
        p[j] /= fDivisor;
        bFinite = bFinite && std::isfinite(p[j]);
    }
    return bFinite ? 1 : 0;
}

namespace FFT
{
void ReorderFromVec(const float* source, float* destination, int n, int iCount)
{
    // Unwraps circular order so that lags ascend and lag 0 lands at f + 1. With n = 8 and iCount =
    // 5, source elements 7, 8, 1, 2, 3 become lags -2 .. 2.
    const int f = iCount / 2;
    const int h = iCount - f;
    for (int k = 1; k <= f; ++k)
        destination[k] = source[n - f + k];
    for (int k = 1; k <= h; ++k)
        destination[f + k] = source[k];
}

void DetrendVector(NCDataVector<float>* pVector, int eMode, long double& rIntercept, long double& rSlope)
{
    Wavelet::DetrendVector(pVector, eMode, rIntercept, rSlope);
}

void PadVectorZeros(NCDataVector<float>* pVector, int iLength)
{
    if (pVector && iLength > pVector->Size())
        pVector->Resize(iLength, 0.0f);
}

void PadVectorLinearly(NCDataVector<float>* pVector, int iLength)
{
    Wavelet::PadVector(pVector, iLength);
}

void DetrendVecMeanStd(NCDataVector<float>* pVector)
{
    NCDataVector<float>& v = *pVector;
    const int n = v.Size();
    if (n < 1)
        return;
    double sum = 0.0;
    for (int i = 1; i <= n; ++i)
        sum += v[i];
    const double mean = sum / n;
    double ss = 0.0;
    for (int i = 1; i <= n; ++i) {
        const auto c = static_cast<float>(v[i] - mean);
        v(i, c);
        ss += static_cast<double>(c) * c;
    }
    const double root = std::sqrt(ss);
    // Dividing by the root of the sum of squares, not of their mean, makes the squares add up to
    // 1: 1, 2, 3 becomes about -0.707, 0, 0.707. A vector that is all zero after centring stays
    // zero instead of being divided by zero.
    if (root > 0.0) {
        for (int i = 1; i <= n; ++i)
            v(i, static_cast<float>(v[i] / root));
    }
}

void AutoCorrelation(const NCDataVector<float>* pSignal, int eDetrend, int iMaxLag, NCDataVector<float>* pOutput)
{
    if (!pSignal || !pOutput)
        return;
    const int d = pSignal->Size();
    const int L = iMaxLag;
    if (d == 0 || L < 0 || L > d)
        return;
    // With at least d + L points, no lag up to L multiplies signal values from opposite ends
    // through wrap-around. For d = 100 and L = 20, N is 128.
    const long N = NextPowerOfTwo(d + L);
    if (N < 2)
        throw CorrelationError();
    NCDataVector<float> x = PrepareForCorrelation(*pSignal, eDetrend, static_cast<int>(N));
    WorkArray ans(1, 2 * N);
    if (!ans.mpData || !NR_correl(x.GetBuffer(), x.GetBuffer(), static_cast<unsigned long>(N), ans.mpData))
        throw CorrelationError();
    // Output element k holds lag k - 1.
    for (int k = 1; k <= L + 1; ++k)
        (*pOutput)(k, ans.mpData[k]);
}

void CrossCorrelation(const NCDataVector<float>* pX, const NCDataVector<float>* pY, int eDetrend, int iMaxLag,
                      NCDataVector<float>* pOutput)
{
    if (!pX || !pY || !pOutput)
        return;
    const int d = pX->Size();
    const int L = iMaxLag;
    if (pY->Size() != d || d == 0 || L < 0 || L > d)
        return;
    const long N = NextPowerOfTwo(d + L);
    if (N < 2)
        throw CorrelationError();
    NCDataVector<float> x = PrepareForCorrelation(*pX, eDetrend, static_cast<int>(N));
    NCDataVector<float> y = PrepareForCorrelation(*pY, eDetrend, static_cast<int>(N));
    WorkArray ans(1, 2 * N);
    if (!ans.mpData || !NR_correl(x.GetBuffer(), y.GetBuffer(), static_cast<unsigned long>(N), ans.mpData))
        throw CorrelationError();
    // One element more than the 2L + 1 lags, because ReorderFromVec writes from index 1.
    std::vector<float> ordered(static_cast<std::size_t>(2 * L + 2));
    ReorderFromVec(ans.mpData, ordered.data(), static_cast<int>(N), 2 * L + 1);
    for (int k = 1; k <= 2 * L + 1; ++k)
        (*pOutput)(k, ordered[static_cast<std::size_t>(k)]);
}

void PowerSpectrum(const NCDataVector<float>* pSignal, int iSegmentLength, bool bOverlap, int eDetrend, int eScaling,
                   int eWindow, NCDataVector<float>* pOutput)
{
    if (!pSignal || !pOutput || !IsPowerOfTwo(iSegmentLength))
        return;
    const int m = iSegmentLength / 2;
    const NCError failed(ExceptionMessage("Power spectrum could not be computed."), NCError::Level2);
    // A segment of one value has no pair of halves.
    if (m < 1)
        throw failed;
    const int d = pSignal->Size();
    int K = 0;
    long T = 0;
    if (bOverlap) {
        // The integer halving rounds down, but the extra half segment in T still covers the
        // signal: d = 100 and m = 8 give 13 halves, K = 6 and T = 104. A signal no longer than m
        // gives K = 0 and is refused below.
        K = static_cast<int>(std::ceil(static_cast<float>(d) / static_cast<float>(m))) / 2;
        T = static_cast<long>(m) * (2 * K + 1);
    } else {
        // Segments are consumed in pairs, so their number is rounded up to even: d = 100 with
        // segments of 16 gives 7, hence K = 4 and T = 128.
        K = static_cast<int>(std::ceil(std::ceil(static_cast<float>(d) / static_cast<float>(iSegmentLength)) / 2.0f));
        T = 2L * iSegmentLength * K;
    }
    if (K < 1 || d < 1)
        throw failed;
    NCDataVector<float> v(*pSignal);
    v.ForceUnlink();
    if (v.GetNumMisVal() > 0)
        v.InterpolateMisVals(nullptr);
    long double intercept = 0.0L;
    long double slope = 0.0L;
    DetrendVector(&v, eDetrend, intercept, slope);
    // T is exactly the number of values NR_spctrm reads for this K and overlap mode; a shorter
    // vector would be read past its end.
    PadVectorLinearly(&v, static_cast<int>(T));
    WorkArray p(1, m + 1);
    if (!p.mpData || !NR_spctrm(v.GetBuffer(), p.mpData, m, K, bOverlap, eScaling, eWindow))
        throw failed;
    for (int k = 1; k <= m + 1; ++k)
        (*pOutput)(k, p.mpData[k]);
}
} // namespace FFT
