/*
 * Computes the lower triangular factor row by row, taking each entry of A less the dot product of
 * the parts of L already finished. The dense version indexes from 0 and the sparse one from 1.
 * Both need the rows in ascending order, since row k divides by the pivots of the rows above it.
 */
#include "nc/mat/Cholesky.h"

#include <cmath>

#include "utl/Precondition.h"

namespace Sta
{

std::vector<std::vector<double>> Cholesky(const std::vector<std::vector<double>>& A)
{
    const std::size_t n = A.size();
    if (n >= 2)
        DV_PRECONDITION_MSG(A[1].size() == n, "A[1].size() == n");
    // Row k is read up to its diagonal: a shorter row would be read past
    // its end.
    for (std::size_t k = 0; k < n; ++k)
        DV_PRECONDITION_MSG(A[k].size() > k, "A[k].size() > k");
    std::vector<std::vector<double>> L(n, std::vector<double>(n, 0.0));
    for (std::size_t k = 0; k < n; ++k) {
        // Columns go left to right, ending with the pivot. For A = {{4, 2}, {2, 5}}: L[0][0] = 2,
        // L[1][0] = 2 * (1 / 2) = 1, L[1][1] = sqrt(5 - 1) = 2.
        for (std::size_t l = 0; l <= k; ++l) {
            double s = 0.0;
            for (std::size_t j = 0; j < l; ++j)
                s += L[l][j] * L[k][j];
            if (l < k)
                L[k][l] = (A[k][l] - s) * (1.0 / L[l][l]);
            else
                L[k][k] = std::sqrt(A[k][k] - s);
        }
    }
    return L;
}

NCSparseMatrix<double> Cholesky(const NCSparseMatrix<double>& A)
{
    DV_PRECONDITION_MSG(A.SizeColumns() == A.SizeRows(), "A.SizeColumns() == A.SizeRows()");
    const int n = A.SizeRows();
    NCSparseMatrix<double> L(n, n);
    // Keeps the pivots for direct access as divisors; the extra element allows indexing from 1.
    std::vector<double> d(static_cast<std::size_t>(n) + 1, 0.0);
    for (int k = 1; k <= n; ++k) {
        const NCSparseVector<double>& Ak = A[k];
        if (Ak.begin() != Ak.end()) {
            // Left of the first stored column both A and the sums are zero, so L has no entries
            // there and the loop can start at it.
            for (int c = *Ak.begin(); c < k; ++c) {
                const double s = L[k].MulRange(L[c], c - 1);
                L(k, c, (Ak[c] - s) * (1.0 / d[static_cast<std::size_t>(c)]));
            }
        }
        const double s = L[k].MulRange(L[k], k - 1);
        const double t = std::sqrt(Ak[k] - s);
        d[static_cast<std::size_t>(k)] = t;
        L(k, k, t);
    }
    return L;
}

} // namespace Sta
