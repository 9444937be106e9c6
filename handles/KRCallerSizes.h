// The largest exchange tables that a caller's counts may make. Every
// function that allocates by a caller's row, column or element count checks
// the total here first, in 64 bits, so that no product overflows and no
// oversized request allocates anything before it fails.
#pragma once

#include <cstdint>

#include "CInterface/KRErrorCodes.h"
#include "handles/KRErrorException.h"

namespace KRCallerSizes
{
// Numbers: 2^28 values (1 GiB of floats).
inline constexpr std::int64_t kMaxNumbers = std::int64_t{1} << 28;
// Texts: 2^24 strings (each an object of its own before it holds a byte).
inline constexpr std::int64_t kMaxTexts = std::int64_t{1} << 24;

// KRErrorException 8 naming the sizes when rows x columns exceeds the bound.
inline void Require(std::int64_t iRows, std::int64_t iColumns, std::int64_t nBound)
{
    // Each factor is an int, so the product fits in 64 bits.
    if (iRows * iColumns > nBound)
        throw KRErrorException(KR_E_INVALID_PARAMETER,
                               ExceptionMessage("{1} x {2} elements are more than the {3} allowed.") %
                                   std::to_string(iRows) % std::to_string(iColumns) % std::to_string(nBound));
}
} // namespace KRCallerSizes
