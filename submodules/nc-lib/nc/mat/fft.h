// Spectral analysis of single signals: auto- and cross-correlation by FFT
// and power spectra from averaged windowed segments, on the classic radix-2
// routines with 1-based arrays (a complex sequence stored interleaved, the
// real part of element j at 2j - 1 and the imaginary part at 2j).
//
// Refused arguments of the analyses leave the output untouched; inputs that
// cannot give a result (a segment length of 1, a correlation over a single
// value, work arrays that cannot be had, a spectrum that is not finite) are
// NCError. The output is not resized: it must hold the entries written
// (below); one that is shorter receives its own entries and then fails the
// vector's index check (PreconditionViolation) at the first entry beyond.
// Single-threaded; every call has its own work arrays.
#pragma once

#include "nc/mat/DataVector.h"

// A float array usable at the indices iLow..iHigh (zero-filled), or null
// when memory is exhausted (or its size cannot be formed); freed by
// NR_free_vector with the same iLow.
float* NR_vector(long iLow, long iHigh);
void NR_free_vector(float* pArray, long iLow, long iHigh);
// In-place complex FFT of nn (a power of two) values in data[1..2nn]:
// isign 1 sums with exp(+2 pi i j k / nn), -1 with the opposite sign (nn
// times the inverse).
void NR_four1(float* data, unsigned long nn, int isign);
void NR_twofft(float* data1, float* data2, float* fft1, float* fft2, unsigned long n);
// In-place transform of 2n real values (n a power of two) and its inverse
// (times n).
void NR_realft(float* data, unsigned long n, int isign);
// Circular correlation of two sequences of n values (a power of two, at
// least 2) into ans[1..n] in wrap-around order; ans offers 1..2n. 0 when the
// work array cannot be had or n < 2.
int NR_correl(float* data1, float* data2, unsigned long n, float* ans);
float DataWindow(int j, float facm, float facp, int eWindow);
// The power spectrum p[1..m+1] of K pairs of windowed segments of 2m
// values; 1 when computed and finite.
int NR_spctrm(const float* data, float* p, int m, int K, bool bOverlap, int eScaling, int eWindow);

namespace FFT
{
enum DetrendMode
{
    DetrendNone = 0,
    DetrendMean = 1,
    DetrendLinear = 2
};
enum DataWindowMode
{
    WindowBartlett = 0,
    WindowHann = 1,
    WindowWelch = 2
};
enum ScalingMode
{
    ScalingDensity = 0,
    ScalingSpectrum = 1
};

// Wrap-around correlation order to lag order: count values around lag 0.
void ReorderFromVec(const float* source, float* destination, int n, int iCount);
void DetrendVector(NCDataVector<float>* pVector, int eMode, long double& rIntercept, long double& rSlope);
void PadVectorZeros(NCDataVector<float>* pVector, int iLength);
void PadVectorLinearly(NCDataVector<float>* pVector, int iLength);
// Centres on the mean of all values and scales to unit length.
void DetrendVecMeanStd(NCDataVector<float>* pVector);

// output[1..L+1]: the correlations at lags 0..L.
void AutoCorrelation(const NCDataVector<float>* pSignal, int eDetrend, int iMaxLag, NCDataVector<float>* pOutput);
// output[1..2L+1]: the lags -L..L, lag tau the sum over k of x[k + tau] y[k].
void CrossCorrelation(const NCDataVector<float>* pX, const NCDataVector<float>* pY, int eDetrend, int iMaxLag,
                      NCDataVector<float>* pOutput);
// output[1..S/2+1]: the power at 0, 1/S, ..., 1/2 cycles per sample.
void PowerSpectrum(const NCDataVector<float>* pSignal, int iSegmentLength, bool bOverlap, int eDetrend, int eScaling,
                   int eWindow, NCDataVector<float>* pOutput);
} // namespace FFT
