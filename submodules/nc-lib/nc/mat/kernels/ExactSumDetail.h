// Internal to the exact sums (ExactSum.cpp, ExactSumPasses.cpp,
// ExactSumRows.cpp): the rows of a batch and the outputs of a column pass
// over them, the column passes of the wide paths, and the running sum with
// the merge of a piece into it, which the column sums and the row sums
// share.
#pragma once

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>

#include "nc/mat/kernels/ExactSum.h"

namespace NCExactSum
{

// One pass over the nb rows of a batch for columns [0, len): for each column
// k the double sum of its products (sum[k]), the float sum of their
// magnitudes (abs[k]), the largest magnitude as float bits (high[k]) and the
// smallest nonzero one (low[k]; 0 where every product is zero). Products of
// missing values are +0. The output arrays hold len rounded up to 16.

struct BatchOut
{
    double* sum;
    float* abs;
    uint32_t* low;
    uint32_t* high;
};

// The rows of a batch as the passes read them: a row pointer, the weight,
// its float square and a lane mask that is all ones where the row has no
// missing values to look for.
struct BatchRows
{
    const float* const* rows;
    const float* w;
    const float* ww;
    const uint32_t* all;
    int nb;
    // The update of the rows the pass makes first (ColumnSums' pUpdate),
    // f of the batch's rows, or none.
    const RowUpdate* pUpdate = nullptr;
    const float* f = nullptr;
    // Where each row's fetching goes on past its last column (nb entries):
    // the row of the next batch the pass reads in its place, or none (the
    // fetching then runs on past the row's end in memory).
    const float* const* ahead = nullptr;
};

// The column passes of a batch on the wide paths (ExactSumPasses.cpp). The
// AVX2 pass makes the update of the rows (b.pUpdate) in its read of them;
// UpdateRows makes it element by element, for the paths that do not.
void PassAvx2(const BatchRows& b, int len, const BatchOut& on, const BatchOut* pOd);
void PassAvx512(const BatchRows& b, int len, const BatchOut& on, const BatchOut* pOd);
void UpdateRows(const BatchRows& b, int len);

// A running sum: the long double value acc plus the double pending, and
// while the sum is exact, the finest grid (exponent g) of its terms, a bound
// of the sum of their magnitudes, and one of the magnitudes in pending.
struct Running
{
    long double acc = 0;
    double pending = 0;
    double pendBound = 0;
    double bound = 0;
    int grid = INT_MAX;
    bool chain = false;
};

// The sum so far: acc + pending, exact while the sum is, acc alone (pending
// 0) once it is on the chain.
inline long double Value(const Running& s)
{
    return s.acc + static_cast<long double>(s.pending);
}

// Batches and pieces hold 2^kRowsLog rows and 2^kColsLog columns.
constexpr int kRowsLog = std::bit_width(static_cast<unsigned>(kRows)) - 1;
constexpr int kColsLog = std::bit_width(static_cast<unsigned>(kCols)) - 1;
static_assert(kRows == 1 << kRowsLog && kCols == 1 << kColsLog);

// 2^e as a double, for -1022 <= e <= 1023.
inline double Pow2(int e)
{
    return std::bit_cast<double>(static_cast<uint64_t>(e + 1023) << 52);
}

// Adds a piece of at most 2^logTerms terms to the running sum by its double
// sum where that is exact; returns true where the piece's terms must instead
// be added one by one by the chain. high and low are the piece's largest
// magnitude and smallest nonzero one less one (float bits), magnitudes a
// bound of the sum of their magnitudes (NaN or infinite where they are).
//
// A NaN double sum (a NaN term, or infinite terms of both signs) breaks the
// sum as a largest magnitude of exponent 255 does: the row pieces of the
// widest path take high over the terms that are not NaN.
inline bool MergePiece(Running& s, double sum, double magnitudes, uint32_t low, uint32_t high, int logTerms)
{
    if (!s.chain) {
        const bool bNaN = sum != sum;
        if (high == 0 && !bNaN)
            return false; // every term is zero: the sum stays as it is
        const int emax = static_cast<int>(high >> 23);
        const int emin = std::max(static_cast<int>((low + 1u) >> 23), 1);
        if (emax < 255 && !bNaN) {
            // Every product is a multiple of 2^(emin - 150).
            const int grid = std::min(s.grid, emin - 150);
            const double bound = s.bound + magnitudes;
            if (bound < Pow2(grid + 63)) {
                s.grid = grid;
                s.bound = bound;
                // The double sum of at most 2^logTerms terms, each below
                // 2^(emax - 126), is exact within 53 bits of its grid.
                if (emax - emin <= 53 - 24 - logTerms) {
                    // So is the double sum of the pieces since pending was
                    // last emptied while their magnitudes stay below
                    // 2^(grid + 53); beyond, pending joins acc.
                    const double pend = s.pendBound + magnitudes;
                    if (pend < Pow2(grid + 53)) {
                        s.pending += sum;
                        s.pendBound = pend;
                    } else {
                        s.acc += s.pending;
                        s.pending = sum;
                        s.pendBound = magnitudes;
                    }
                    return false;
                }
                return true;
            }
        }
        // The chain goes on from the exact sum so far.
        s.acc = Value(s);
        s.pending = 0;
        s.pendBound = 0;
        s.chain = true;
    }
    return true;
}

} // namespace NCExactSum
