// Cholesky factorisation A = L L' of symmetric positive definite matrices,
// dense and sparse. Pivots are not checked: a matrix that is not positive
// definite gives NaN or infinite entries, no exception.
#pragma once

#include <vector>

#include "nc/mat/SparseMatrix.h"

namespace Sta
{
// Dense (row by row); only the diagonal and lower triangle of A are read.
// Preconditions: the second row holds n values ("A[1].size() == n") and no
// row is too short to reach its diagonal ("A[k].size() > k").
std::vector<std::vector<double>> Cholesky(const std::vector<std::vector<double>>& A);

// Sparse: row k of L is built from the first stored column of row k of A up
// to the diagonal (entries of A right of the diagonal are not read). Inside
// that range the fill-in is computed, so L L' = A for any pattern.
NCSparseMatrix<double> Cholesky(const NCSparseMatrix<double>& A);
} // namespace Sta
