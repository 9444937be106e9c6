// Standard deviations of all columns by pieces of columns on the team.
#include "nc/mat/ColumnSpreads.h"

#include <cmath>

#include "nc/mat/CVParallel.h"
#include "nc/mat/DataMatrix.h"
#include "nc/util/MissingValue.h"

using NCMissing::kMisDouble;

namespace
{
// Columns one thread walks down the rows together.
constexpr int kSpreadColumnsAPiece = 8;

// Columns first..first+count-1 (at most kSpreadColumnsAPiece): their means
// as GetColumnMean forms them, then their standard deviations about them.
void SpreadsOfPiece(const NCDataMatrix<float>& m, float fDivisor, int first, int count, long double* pOut)
{
    const int n = m.SizeRows();
    const auto missing = [](float x) { return NCDataMatrix<float>::IsMissing(x); };
    long double sum[kSpreadColumnsAPiece] = {};
    int mis[kSpreadColumnsAPiece] = {};
    for (int k = 0; k < count; ++k)
        mis[k] = m.GetNumColMisVal(first + k);
    for (int i = 1; i <= n; ++i) {
        const float* x = m[i].GetBuffer() + first;
        for (int k = 0; k < count; ++k)
            // A column without missing values adds every value.
            if (mis[k] == 0 || !missing(x[k]))
                sum[k] += x[k];
    }
    long double mean[kSpreadColumnsAPiece];
    for (int k = 0; k < count; ++k) {
        if (n == 0 || mis[k] >= n) {
            mean[k] = kMisDouble;
            continue;
        }
        const long double v = sum[k] / (n - mis[k]);
        // A genuine mean of exactly -99 is not missing.
        mean[k] = v == kMisDouble ? -99.00001L : v;
        sum[k] = 0;
    }
    for (int i = 1; i <= n; ++i) {
        const float* x = m[i].GetBuffer() + first;
        for (int k = 0; k < count; ++k) {
            if (mean[k] == kMisDouble || missing(x[k]))
                continue;
            const long double z = static_cast<long double>(x[k]) - mean[k];
            sum[k] += z * z;
        }
    }
    for (int k = 0; k < count; ++k) {
        if (mean[k] == kMisDouble) {
            pOut[k] = kMisDouble;
            continue;
        }
        const int nj = n - mis[k];
        const float used = fDivisor > 0 ? fDivisor : static_cast<float>(nj - 1);
        pOut[k] = used > 0 ? static_cast<long double>(std::sqrt(static_cast<double>(sum[k] / used))) : kMisDouble;
    }
}
} // namespace

namespace NCColumnSpreads
{
std::vector<long double> StandardDeviations(const NCDataMatrix<float>& m, float fDivisor)
{
    const int K = m.SizeColumns();
    std::vector<long double> result(static_cast<size_t>(K) + 1, kMisDouble);
    const int nThreads = NCCVParallel::TeamSize(static_cast<long long>(m.SizeRows()) * K, K);
    NCCVParallel::ForEachChunkOn(nThreads, K, kSpreadColumnsAPiece, [&](auto next) {
        int first = 0, count = 0;
        while (next(first, count))
            SpreadsOfPiece(m, fDivisor, first, count, result.data() + first);
    });
    return result;
}
} // namespace NCColumnSpreads
