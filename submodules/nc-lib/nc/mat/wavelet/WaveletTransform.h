// The periodic discrete wavelet transform: one-level analysis and synthesis
// steps, the multi-level forward and inverse transforms of a vector, the
// forward transform of every row or column of a matrix, and the sizes of
// the detail levels. Single-threaded, no shared state; refused input gives
// a null result.
#pragma once

#include "nc/mat/DataMatrix.h"
#include "nc/mat/DataVector.h"
#include "nc/mat/IntegralVector.h"
#include "nc/mat/wavelet/WaveletFilters.h"
#include "nc/mat/wavelet/WaveletTrend.h"
#include "nc/util/MissingValue.h"

namespace Wavelet
{
// One analysis step over the iCount values starting at min(iStart, iFirst)
// of rSource (extended periodically): approximations to iStart..,
// details to iFirst.. of rDest.
void SubForwardTransform(const NCDataVector<float>& rSource, NCDataVector<float>& rDest, int iCount, int iStart,
                         int iFirst, const WaveletFilters& rPair);
// The transpose of SubForwardTransform: approximations at iStart.. and
// details at iFirst.. of rSource rebuild iCount values at min(iStart, iFirst).
void SubBackwardTransform(const NCDataVector<float>& rSource, NCDataVector<float>& rDest, int iCount, int iStart,
                          int iFirst, const WaveletFilters& rPair);

// Multi-level forward transform of a copy of pSignal (missing values
// interpolated, detrended, padded to a power of two when bPad). The result
// is pOutput (resized) or a new vector; null for refused input.
NCDataVector<float>* ForwardTransform(const NCDataVector<float>* pSignal, const WaveletFilters& rPair, int eMode,
                                      long double& rIntercept, long double& rSlope, NCDataVector<float>* pOutput,
                                      bool bPad);
// Inverse of ForwardTransform back to iOrigLength values, retrended. An
// original length past a power of two of coefficients meets their index
// check (PreconditionViolation).
NCDataVector<float>* BackwardTransform(const NCDataVector<float>* pCoefficients, const WaveletFilters& rPair, int eMode,
                                       int iOrigLength, double dIntercept, double dSlope, NCDataVector<float>* pOutput);

// ForwardTransform of every row (Obswise) or column (Varwise).
NCDataMatrix<float>* ForwardTransformObswise(const NCDataMatrix<float>* pMatrix, const WaveletFilters& rPair, int eMode,
                                             NCDataVector<float>*& rpIntercepts, NCDataVector<float>*& rpSlopes,
                                             NCDataMatrix<float>* pOutput, bool bPad);
// ForwardTransformObswise's coefficients at rPositions (1-based, within the
// coefficient count), a row of them for each row, the same bits on any
// thread count: each level computes its approximations and only the
// details among the positions, nothing past the last. No trend vectors.
// Null for a refused row (all missing) or a position outside the count.
NCDataMatrix<float>* ForwardTransformObswiseAt(const NCDataMatrix<float>* pMatrix, const WaveletFilters& rPair,
                                               int eMode, const NCIntegralVector<int, NCMissing::kMisInt>& rPositions,
                                               bool bPad);
NCDataMatrix<float>* ForwardTransformVarwise(const NCDataMatrix<float>* pMatrix, const WaveletFilters& rPair, int eMode,
                                             NCDataVector<float>*& rpIntercepts, NCDataVector<float>*& rpSlopes,
                                             NCDataMatrix<float>* pOutput, bool bPad);

// Number of positions of each of iLevels detail levels of a length.
NCIntegralVector<int, NCMissing::kMisInt> GetNumInDetails(int iLength, int iLevels);
// The odd lengths met while halving a length iCount times.
NCIntegralVector<int, NCMissing::kMisInt> GetMovedIndexses(int iLength, int iCount);
// Smallest power of two at least iLength (1 for iLength <= 1).
int NextPowerOfTwo(int iLength);
} // namespace Wavelet
