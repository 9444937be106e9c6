/*
 * Provides factorials from a table, a stepwise enumeration of the ways to split N into K ordered
 * parts, and binomial coefficients by a product. The enumeration keeps its position between calls,
 * while the other two are stateless.
 */
#include "nc/mat/Combinatorics.h"

#include <algorithm>

#include "nc/util/NCError.h"

namespace DvCombinatorics
{

std::uint64_t Factorial(std::uint64_t n)
{
    static constexpr std::uint64_t sTable[21] = {1ULL,
                                                 1ULL,
                                                 2ULL,
                                                 6ULL,
                                                 24ULL,
                                                 120ULL,
                                                 720ULL,
                                                 5040ULL,
                                                 40320ULL,
                                                 362880ULL,
                                                 3628800ULL,
                                                 39916800ULL,
                                                 479001600ULL,
                                                 6227020800ULL,
                                                 87178291200ULL,
                                                 1307674368000ULL,
                                                 20922789888000ULL,
                                                 355687428096000ULL,
                                                 6402373705728000ULL,
                                                 121645100408832000ULL,
                                                 2432902008176640000ULL};
    // 20! is the largest factorial that fits in 64 bits; the test also keeps the index within the
    // 21 entries.
    if (n > 20)
        throw NCError(ExceptionMessage("Overflow in factorial calculation."), NCError::Level2);
    return sTable[n];
}

NIntoK::NIntoK(std::int64_t N, std::int64_t K) : mN(N), mK(K)
{
    // Next relies on this: it writes the first part and reads the last one, so at least one part
    // must exist.
    if (N <= 0 || K <= 0)
        throw NCError(ExceptionMessage("NintoK: N and K must be greater than 0"), NCError::Level2);
}

// Stores the next split in mParts and returns true when it has wrapped round to the first one. For
// N = 2, K = 2 the calls store (2,0), (1,1), (0,2) with false, then (2,0) again with true.
bool NIntoK::Next()
{
    if (mbRestart) {
        mParts.assign(static_cast<std::size_t>(mK), 0);
        mParts[0] = mN;
        mTaken = mN;
        mEmptied = -1;
    } else {
        // mEmptied becomes the first nonzero part. If more than 1 was taken last time, the rest
        // went to part 0, so it is there; otherwise part 0 is empty and the search moves one
        // further.
        mEmptied = mTaken > 1 ? 0 : mEmptied + 1;
        mTaken = mParts[static_cast<std::size_t>(mEmptied)];
        // Clearing comes before writing part 0, since both may be the same element. One unit moves
        // to the next part and the rest returns to part 0: (0,2,0) becomes (1,0,1), so the sum
        // stays N.
        mParts[static_cast<std::size_t>(mEmptied)] = 0;
        mParts[0] = mTaken - 1;
        mParts[static_cast<std::size_t>(mEmptied + 1)] += 1;
    }
    const bool bWasLast = mbLast;
    // The sequence ends when the last part holds all of N. Stopping there also keeps mEmptied + 1
    // within the parts.
    mbLast = mParts[static_cast<std::size_t>(mK - 1)] == mN;
    mbRestart = mbLast;
    return bWasLast;
}

namespace detail
{
std::int64_t Binomial(std::int64_t n, std::int64_t k)
{
    if (k < 0 || n < 0 || k > n)
        return 0;
    // By symmetry C(n, k) equals C(n, n - k), so the loop takes the shorter side.
    const std::int64_t smaller = std::min(k, n - k);
    const std::int64_t larger = n - smaller;
    std::int64_t result = 1;
    // After step i the value is C(larger + i, i), an integer: each division is exact.
    for (std::int64_t i = 1; i <= smaller; ++i)
        result = result * (larger + i) / i;
    return result;
}
} // namespace detail

} // namespace DvCombinatorics
