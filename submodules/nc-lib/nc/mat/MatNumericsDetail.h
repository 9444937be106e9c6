// Helpers shared by the numeric kernels of the matrix (products, statistics,
// NIPALS kernels, elementwise updates). Internal to nc/mat.
#pragma once

#include <cmath>
#include <cstddef>
#include <limits>

#include "nc/util/MissingValue.h"
#include "utl/Precondition.h"

// The matrix and vector members are one class each, spread over several
// source files; their checks name the class's source file.
#define KR_MATRIX_CHECK(cond)                                                                                          \
    do {                                                                                                               \
        if (!(cond))                                                                                                   \
            ::DvPreconditionFailed(#cond, "submodules/nc-lib/nc/mat/DataMatrix", __func__);                            \
    } while (false)

// The same with the reported condition given as text (for checks made in
// helpers on behalf of a member).
#define KR_MATRIX_CHECK_TEXT(cond, text)                                                                               \
    do {                                                                                                               \
        if (!(cond))                                                                                                   \
            ::DvPreconditionFailed(text, "submodules/nc-lib/nc/mat/DataMatrix", __func__);                             \
    } while (false)

// A check reported from a named source: the inverse reports
// "submodules/nc-lib/nc/mat/DataMatrix3", the singular value decomposition
// "submodules/nc-lib/nc/mat/DataMatrix2", the sources their checks have
// always named.
#define KR_MATRIX_CHECK_FROM(cond, source)                                                                             \
    do {                                                                                                               \
        if (!(cond))                                                                                                   \
            ::DvPreconditionFailed(#cond, source, __func__);                                                           \
    } while (false)

#define KR_VECTOR_CHECK(cond)                                                                                          \
    do {                                                                                                               \
        if (!(cond))                                                                                                   \
            ::DvPreconditionFailed(#cond, "submodules/nc-lib/nc/mat/DataVector", __func__);                            \
    } while (false)

namespace NCMatDetail
{

// The value stored in place of a computed result that is exactly -99, so
// that it does not read as missing: -99 moved one unit in the last place
// away from zero (-99.00001 as a float).
template <typename T>
inline T NotMissing(T value) noexcept
{
    if (value == static_cast<T>(NCMissing::kMisInt))
        return std::nextafter(static_cast<T>(NCMissing::kMisInt), -std::numeric_limits<T>::infinity());
    return value;
}

// Rounds an accumulated sum to the element type, never to -99.
template <typename T, typename Acc>
inline T StoreSum(Acc sum) noexcept
{
    return NotMissing(static_cast<T>(sum));
}

// Lane sums: s[l] += base[l * laneStride + i * stepStride] for i = 0, 1, ...,
// steps - 1 in turn, for lanes l = 0 .. lanes - 1 (at most kLanes). The
// lanes are independent long double chains summed side by side, so that
// their additions overlap in the floating-point unit; each lane still takes
// its terms in order.
constexpr int kLanes = 6;

// Rows of fewer values than this are summed by their own chains where a
// matrix's rows are summed (products with a vector, sums of squares): the
// set-up of the fast sums and of their tables for a group of such rows
// costs many times its few additions.
constexpr int kShortRow = 8;

template <typename T>
inline void SumLanes(long double* s, const T* base, std::ptrdiff_t laneStride, std::ptrdiff_t stepStride, int steps,
                     int lanes)
{
    if (lanes == kLanes) {
        long double a0 = s[0], a1 = s[1], a2 = s[2], a3 = s[3], a4 = s[4], a5 = s[5];
        const T* p = base;
        for (int i = 0; i < steps; ++i, p += stepStride) {
            a0 += p[0];
            a1 += p[laneStride];
            a2 += p[2 * laneStride];
            a3 += p[3 * laneStride];
            a4 += p[4 * laneStride];
            a5 += p[5 * laneStride];
        }
        s[0] = a0;
        s[1] = a1;
        s[2] = a2;
        s[3] = a3;
        s[4] = a4;
        s[5] = a5;
        return;
    }
    int l = 0;
    for (; l + 2 <= lanes; l += 2) {
        long double a0 = s[l], a1 = s[l + 1];
        const T* p = base + l * laneStride;
        for (int i = 0; i < steps; ++i, p += stepStride) {
            a0 += p[0];
            a1 += p[laneStride];
        }
        s[l] = a0;
        s[l + 1] = a1;
    }
    if (l < lanes) {
        long double a0 = s[l];
        const T* p = base + l * laneStride;
        for (int i = 0; i < steps; ++i, p += stepStride)
            a0 += p[0];
        s[l] = a0;
    }
}

} // namespace NCMatDetail
