// The tables that a caller's counts size: exchange vectors and matrices,
// string vectors and matrices, the rows of a prediction request and of the
// phases of a batch prediction request. No fixed bound: a table is refused only when it cannot be had.
//
// 1. Cannot be formed: its byte count, formed without overflow, is beyond
//    what one object can span (PTRDIFF_MAX bytes). Checked before anything
//    is allocated.
// 2. Cannot be allocated: std::bad_alloc or std::length_error while it is
//    made (memory exhausted, or a size the standard library cannot reserve).
//
// Either ends the call as a failed call does, with code 1, and the reason
// (what was asked for, its size and bytes) as the detail of the last error.
// The table is made before any slot rule or assignment runs, so nothing the
// caller holds changes. A table type with limits of its own (a float
// matrix counts its missing values in an int) refuses beyond them with its
// own error, which the frame reports with the same code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include "CInterface/KRErrorCodes.h"
#include "handles/KRErrorException.h"
#include "nc/mat/DataVector.h"

namespace KRCallerSizes
{
// What one object can span.
inline constexpr std::uint64_t kMaxBytes = static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max());

// The bytes of iRows x iColumns elements of uElementBytes each and
// uRowBytes for every row, or kMaxBytes + 1 when they are more than
// kMaxBytes (negative counts are taken as 0).
inline std::uint64_t Bytes(std::int64_t iRows, std::int64_t iColumns, std::size_t uElementBytes,
                           std::size_t uRowBytes = 0) noexcept
{
    const auto rows = static_cast<std::uint64_t>(iRows < 0 ? 0 : iRows);
    const auto columns = static_cast<std::uint64_t>(iColumns < 0 ? 0 : iColumns);
    std::uint64_t cells = 0, cellBytes = 0, rowBytes = 0, total = 0;
    if (__builtin_mul_overflow(rows, columns, &cells) || __builtin_mul_overflow(cells, uElementBytes, &cellBytes) ||
        __builtin_mul_overflow(rows, uRowBytes, &rowBytes) || __builtin_add_overflow(cellBytes, rowBytes, &total) ||
        total > kMaxBytes)
        return kMaxBytes + 1;
    return total;
}

// "2147483647 x 3" for a matrix, "2147483647" for a vector (iColumns < 0).
inline std::string Shape(std::int64_t iRows, std::int64_t iColumns)
{
    return iColumns < 0 ? std::to_string(iRows) : std::to_string(iRows) + " x " + std::to_string(iColumns);
}

// Makes szWhat (the table with its article: "A float matrix") whose size is
// iRows x iColumns (iColumns < 0 for a vector of iRows elements) and whose
// bytes uBytes gives (from Bytes): make() runs once the bytes are known to
// be formed; a failed allocation inside it becomes code 1 with the reason.
// Returns what make returns.
template <class Make>
decltype(auto) Allocate(const char* szWhat, std::int64_t iRows, std::int64_t iColumns, std::uint64_t uBytes,
                        Make&& make)
{
    if (uBytes > kMaxBytes)
        throw KRErrorException(KR_E_UNKNOWN_EXCEPTION,
                               ExceptionMessage("{1} of {2} elements cannot be formed: it needs more than {3} bytes.") %
                                   std::string(szWhat) % Shape(iRows, iColumns) % std::to_string(kMaxBytes));
    const auto failed = [&](const std::exception& e) {
        return KRErrorException(KR_E_UNKNOWN_EXCEPTION,
                                ExceptionMessage("{1} of {2} elements ({3} bytes) could not be allocated: {4}.") %
                                    std::string(szWhat) % Shape(iRows, iColumns) % std::to_string(uBytes) %
                                    std::string(e.what()));
    };
    try {
        return make();
    } catch (const std::bad_alloc& e) {
        throw failed(e);
    } catch (const std::length_error& e) {
        throw failed(e);
    }
}

// The bytes of a float table of iRows x iColumns as a matrix holds it:
// every row a vector of its own (its object, cell 0 and the cells).
inline std::uint64_t FloatTableBytes(std::int64_t iRows, std::int64_t iColumns) noexcept
{
    return Bytes(iRows, iColumns, sizeof(float), sizeof(NCDataVector<float>) + sizeof(float));
}

// Allocate for a float table of iRows x iColumns (FloatTableBytes).
template <class Make>
decltype(auto) AllocateFloatTable(const char* szWhat, std::int64_t iRows, std::int64_t iColumns, Make&& make)
{
    return Allocate(szWhat, iRows, iColumns, FloatTableBytes(iRows, iColumns), std::forward<Make>(make));
}
} // namespace KRCallerSizes
