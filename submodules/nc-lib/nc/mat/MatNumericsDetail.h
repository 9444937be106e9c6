// Helpers shared by the numeric kernels of the matrix (products, statistics,
// NIPALS kernels, elementwise updates). Internal to nc/mat.
#pragma once

#include <cmath>
#include <limits>

#include "utl/Precondition.h"

// The matrix and vector members are one class each, spread over several
// source files; their checks name the class's source file.
#define KR_MATRIX_CHECK(cond)                                                                      \
    do {                                                                                           \
        if (!(cond))                                                                               \
            ::DvPreconditionFailed(#cond, "submodules/nc-lib/nc/mat/DataMatrix", __func__);        \
    } while (false)

// The same with the reported condition given as text (for checks made in
// helpers on behalf of a member).
#define KR_MATRIX_CHECK_TEXT(cond, text)                                                           \
    do {                                                                                           \
        if (!(cond))                                                                               \
            ::DvPreconditionFailed(text, "submodules/nc-lib/nc/mat/DataMatrix", __func__);         \
    } while (false)

#define KR_VECTOR_CHECK(cond)                                                                      \
    do {                                                                                           \
        if (!(cond))                                                                               \
            ::DvPreconditionFailed(#cond, "submodules/nc-lib/nc/mat/DataVector", __func__);        \
    } while (false)

namespace NCMatDetail
{

// The value stored in place of a computed result that is exactly -99, so
// that it does not read as missing: -99 moved one unit in the last place
// away from zero (-99.00001 as a float).
template <typename T>
inline T NotMissing(T value) noexcept
{
    if (value == static_cast<T>(-99))
        return std::nextafter(static_cast<T>(-99), -std::numeric_limits<T>::infinity());
    return value;
}

// Rounds an accumulated sum to the element type, never to -99.
template <typename T, typename Acc>
inline T StoreSum(Acc sum) noexcept
{
    return NotMissing(static_cast<T>(sum));
}

} // namespace NCMatDetail
