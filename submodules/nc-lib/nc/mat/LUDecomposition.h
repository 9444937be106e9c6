// LU decomposition and substitution on 1-based row-pointer arrays: Crout's
// method with implicit, scaled partial pivoting, and forward and back
// substitution. NCDataMatrix<T>::TransformToInverse and the regression
// coefficients are built on them.
#pragma once

namespace NCDecomposition
{

// Replaces the n x n matrix a (a[1..n][1..n]) by its LU decomposition, with
// the row interchanges in indx[1..n] and their parity (+1 or -1) in rd.
// Returns false, with a unchanged, when a row of a is entirely zero. A zero
// pivot is replaced by 1e-20 and the decomposition goes on; when pbSingular
// is given it is set to whether any pivot was zero or negligible against
// its row's scale (the matrix is singular to working precision), when
// pbZeroPivot is given to whether any pivot was exactly zero.
// Each product of two elements is formed in T and subtracted from a long
// double sum. n <= 0 returns true at once.
template <typename T>
bool NR_ludcmp(T** a, int n, int* indx, T& rd, bool* pbSingular = nullptr, bool* pbZeroPivot = nullptr);

// Solves a x = b with a and indx from NR_ludcmp; b[1..n] is replaced by x.
template <typename T>
void NR_lubksb(T** a, int n, const int* indx, T* b);

} // namespace NCDecomposition

using NCDecomposition::NR_lubksb;
using NCDecomposition::NR_ludcmp;
