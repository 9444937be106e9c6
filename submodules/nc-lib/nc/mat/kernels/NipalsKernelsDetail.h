// Internal to the NIPALS kernels (NipalsKernels.cpp, NipalsRowStep.cpp):
// the helpers of both the column step and the row step, and the storage
// of the passes over complete rows that the column step and the steps
// sharing a pass (NipalsBounds.h) keep on the calling thread.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <immintrin.h>

#include "nc/mat/DataVector.h"
#include "nc/util/MissingValue.h"
#include "utl/ThreadKept.h"

namespace NCNipalsDetail
{
using NCMissing::kMis;

inline bool IsNipalsMissing(float x)
{
    return x == kMis;
}

// a * x in float (bProduct) or a, where mask is all ones and x is not
// missing, else +0 (adding +0 to a sum that starts at +0 leaves it exactly
// as skipping the term would).
template <bool bProduct>
inline float Masked(float a, float x, unsigned mask)
{
    const unsigned present = x == kMis ? 0u : ~0u;
    const float value = bProduct ? a * x : a;
    return std::bit_cast<float>(std::bit_cast<unsigned>(value) & mask & present);
}

// A divisor that gives a coefficient: larger than 1e-30 in absolute value as
// a double (NaN is not).
inline bool UsableDivisor(long double div)
{
    return std::fabs(static_cast<double>(div)) > 1e-30;
}

// 1 / d rounded to double (within 2^-53 of it, relative) where d and that
// are normal doubles, else 0 (the quotients then take the divider). A
// quotient's product with it lies within 2^-52 of the quotient, relative,
// the product rounded: a few units of its last place, inside
// DecidedQuotients' margin of 16. (The multiplier takes four lanes each
// cycle, the divider four every few.)
inline double ReciprocalOf(double d)
{
    const double a = std::fabs(d);
    return a > 0x1p-1000 && a < 0x1p1000 ? 1.0 / d : 0.0;
}

// The quotients of the column steps and of the normalisation in double
// lanes, where these decide the float the long double quotient rounds to.
//
// A double q' within 8 units of its last place of the long double quotient
// q: where q' is a normal float's value (2^-126 to below 2^128) and more
// than 16 units of its last place away from every midpoint between two
// floats (its 29 bits below a float's last place more than 16 away from
// 2^28), no midpoint lies between q' and q, and since rounding is monotone
// both round to the same float. Returns the lanes where that holds (bits 0
// to 3) and the floats of all four in f.
[[gnu::target("avx2")]] inline int DecidedQuotients(__m256d q, __m128& f)
{
    const __m256i bits = _mm256_castpd_si256(q);
    const __m256i e = _mm256_and_si256(_mm256_srli_epi64(bits, 52), _mm256_set1_epi64x(0x7ff));
    const __m256i below = _mm256_and_si256(bits, _mm256_set1_epi64x((int64_t{1} << 29) - 1));
    // 1023 - 126 <= e < 1023 + 128, below more than 16 away from 2^28.
    const __m256i inRange = _mm256_andnot_si256(_mm256_cmpgt_epi64(_mm256_set1_epi64x(1023 - 126), e),
                                                _mm256_cmpgt_epi64(_mm256_set1_epi64x(1023 + 128), e));
    const __m256i apart = _mm256_or_si256(_mm256_cmpgt_epi64(_mm256_set1_epi64x((int64_t{1} << 28) - 16), below),
                                          _mm256_cmpgt_epi64(below, _mm256_set1_epi64x((int64_t{1} << 28) + 16)));
    f = _mm256_cvtpd_ps(q);
    return _mm256_movemask_pd(_mm256_castsi256_pd(_mm256_and_si256(inRange, apart)));
}

// The work of a step over n rows of K columns in elements: each row costs
// about as much again as kRowElements elements (its pointers, counts and
// sums), which makes the row step of a long narrow matrix (Y) worth a team.
constexpr long long kRowElements = 32;
inline long long StepWork(int n, int K)
{
    return static_cast<long long>(n) * (K + kRowElements);
}

// Rows narrower than this are summed by the chain on one thread, whose set-up
// costs less than the fast sum's (the same sums bit for bit): on ten thousand
// rows of three columns (Y in a PLS iteration) the fast sum's column step
// took about eight times the chain's additions.
constexpr int kFastSumColumns = 16;

// The storage of the column sums' passes of complete rows (their row
// pointers, weights, masks and factors, the row step's regressor, the sums, the rows' double squares
// and the no-mask of complete rows), kept on the calling thread from one
// pass to the next: an OSC component's hundred passes each made and freed
// buffers past the allocator's thread cache between the team's jobs, with
// the helpers waiting. Sized up only; what is kept past kKeptFusedBytes is
// given back after the pass.
struct FusedStorage
{
    std::vector<const float*> rows;
    std::vector<float> w, f, regressor;
    std::vector<long double> num;
    std::vector<double> rowSquares;
    std::vector<unsigned char> unmasked; // zeros only
    std::vector<unsigned char> masked;
    bool bBusy = false;

    size_t Bytes() const
    {
        return rows.capacity() * sizeof(const float*) +
               (w.capacity() + f.capacity() + regressor.capacity()) * sizeof(float) +
               num.capacity() * sizeof(long double) + rowSquares.capacity() * sizeof(double) + unmasked.capacity() +
               masked.capacity();
    }
};

constexpr size_t kKeptFusedBytes = size_t{4} << 20;

template <typename T>
T* Sized(std::vector<T>& v, size_t n)
{
    if (v.size() < n)
        v.resize(n);
    return v.data();
}

// The calling thread's kept FusedStorage for one pass (a pass inside another
// on the same thread takes storage of its own). Kept past the thread's
// destructors: a fit may run while the process exits.
class FusedLease
{
public:
    FusedLease()
    {
        static ThreadKept<FusedStorage> sKept;
        FusedStorage& kept = sKept.Get();
        if (kept.bBusy) {
            mpLocal = std::make_unique<FusedStorage>();
            mp = mpLocal.get();
        } else {
            mp = &kept;
            kept.bBusy = true;
        }
    }
    ~FusedLease()
    {
        if (mpLocal)
            return;
        if (mp->Bytes() > kKeptFusedBytes)
            *mp = FusedStorage();
        mp->bBusy = false;
    }
    FusedLease(const FusedLease&) = delete;
    FusedLease& operator=(const FusedLease&) = delete;
    FusedStorage* operator->() const { return mp; }
    FusedStorage& operator*() const { return *mp; }

private:
    FusedStorage* mp = nullptr;
    std::unique_ptr<FusedStorage> mpLocal;
};

// Defined in NipalsKernels.cpp (see there):
// out[k] = StoreSum<float>(num[k] / d) for k < K, as the long double
// division gives it;
void LongQuotients(float* out, const long double* num, long double d, int K);
// whether the column step takes the exact fast sum (complete data);
bool FastColumnStep(int iCase);
// the sum of squares of v's present values, -99 when every value is missing;
long double PresentSS(const NCDataVector<float>& v);
// the result of a column step: every element -99, storage private.
void PrepareColumnResult(NCDataVector<float>& r);
} // namespace NCNipalsDetail
