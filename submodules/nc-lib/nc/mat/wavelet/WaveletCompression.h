// Selection and re-expansion of wavelet coefficients by position, the
// energy share of each detail level, a time-scale power map (scalogram) and
// the names of coefficient variables. Single-threaded, no shared state.
#pragma once

#include <string>

#include "nc/mat/BoolVector.h"
#include "nc/mat/DataMatrix.h"
#include "nc/mat/DataVector.h"
#include "nc/mat/IntegralVector.h"
#include "nc/mat/STRVEC.h"
#include "nc/util/MissingValue.h"

namespace Wavelet
{
using IndexVector = NCIntegralVector<int, NCMissing::kMisInt>;

// The values at the listed positions; null for more positions than values
// or an output of another length. A position outside the vector meets its
// index check (PreconditionViolation).
NCDataVector<float>* CompressVector(const NCDataVector<float>* pVector, const IndexVector* pIndex,
                                    NCDataVector<float>* pOutput);
// Zeros of length iLength (rounded up to a power of two when bRoundUp) with
// value k at position index[k]; null for refused input. A position outside
// that length meets the output's index check (PreconditionViolation).
NCDataVector<float>* UncompressVector(const NCDataVector<float>* pCompressed, const IndexVector* pIndex, int iLength,
                                      NCDataVector<float>* pOutput, bool bRoundUp);
// Energy share of each detail level over the coefficient columns, finest
// first; NCError for fewer than two columns or an overflow.
NCDataVector<float>* CalcWCEnergy(const NCDataMatrix<float>& rCoefficients);
// Scalogram of a power-of-two coefficient vector: 2J + 1 rows, n columns
// (256 when bLimitColumns and n > 255); null otherwise.
NCDataMatrix<float>* PowerSpectrum(const NCDataVector<float>* pCoefficients, bool bLimitColumns,
                                   NCDataMatrix<float>* pOutput);
// "<prefix>_<k>" for k = 1..iCount.
NCStringVector* MakeVarNames(const std::string& rPrefix, int iCount);
// "<prefix>_<index>" for every index.
NCStringVector* MakeVarNames(const std::string& rPrefix, const IndexVector& rIndex);
// "<prefix>_<depth>_<index>", the depth of the basis node holding the
// index; null for a null or empty basis.
NCStringVector* MakeVarNames(const std::string& rPrefix, const IndexVector& rIndex, const BoolVector* pBasis);
} // namespace Wavelet
