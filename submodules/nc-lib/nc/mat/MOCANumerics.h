// Small numeric helpers of the multiblock fit: a principal component fit with a
// stop rule on the explained sum of squares, row and column normalisation,
// side-by-side concatenation, outer/inner products of vectors and the
// score/loading pair of a block for given weights.
#pragma once

#include <cmath>
#include <functional>
#include <vector>

#include "nc/mat/DataMatrix.h"
#include "nc/mat/DataVector.h"

#include "nc/mat/pca.h"
#include "nc/util/MissingValue.h"

class NCProgress;

// The component count of a cross-validated search. next() fits one more
// component and answers its verdict. R1, R2, R5, RB1 and RB2 accept (one
// more when the previous verdict was U), U is remembered without counting,
// anything else ends the search. With iMaxCount >= 0 the search ends once the
// count reaches it, and the count is capped there.
int CountAcceptedComponents(const std::function<SignificanceE::Significance()>& next, int iMaxCount = -1);

// Fits principal components of X: nComp >= 1 asks for exactly that many,
// a negative nComp for as many as pass the limit (at most 20). Component a is
// kept while v_a = (SS_(a-1) - SS_a) * min(N, K) / SS_0 >= limit, SS being
// column-centred sums of squares of the residuals; the component that fails
// the limit is dropped. T receives A x N scores and P A x K loadings. The
// values v are appended to *pExplained when given. An NCError of the core
// ends the fit at once and leaves T and P as they were.
void PCA(const NCDataMatrix<float>& X, NCDataMatrix<float>& T, NCDataMatrix<float>& P, NCProgress* pProgress, int nComp,
         double dLimit, std::vector<double>* pExplained, int iMaxIterations);

// Scales every row to unit length over its present values. Missing elements
// stay missing; a row of zero length (or without present values) is left as it is.
template <class Matrix>
void NormalizeRows(Matrix& M)
{
    using F = typename Matrix::value_type;
    for (int i = 1; i <= M.SizeRows(); ++i) {
        long double ss = 0.0L;
        for (int j = 1; j <= M.SizeColumns(); ++j) {
            const F x = M[i][j];
            if (x != F(NCMissing::kMisInt))
                ss += static_cast<long double>(x) * x;
        }
        const double norm = std::sqrt(static_cast<double>(ss));
        if (!(norm > 0.0) || !std::isfinite(norm))
            continue;
        for (int j = 1; j <= M.SizeColumns(); ++j) {
            const F x = M[i][j];
            if (x != F(NCMissing::kMisInt))
                M(i, j, static_cast<F>(static_cast<double>(x) / norm));
        }
    }
}

// Scales every column to unit length (uncentred) over its present values,
// with the same rules for missing elements and zero lengths as NormalizeRows.
void NormalizeColumns(NCDataMatrix<float>& M);

// The matrices side by side in list order; the row count is that of the first
// matrix with rows, and every matrix with columns must have it.
NCDataMatrix<float> horzcat(std::vector<NCDataMatrix<float>> list);

// op(A) * op(B) for the one-row matrices A = a' and B = b': (true, false) is
// the outer product a b', (false, true) the inner product a' b (1 x 1).
NCDataMatrix<float> MulVecs(const NCDataVector<float>& a, const NCDataVector<float>& b, bool bTransposeA,
                            bool bTransposeB);

// Gives the block weights of a consensus the sign under which at least as
// many are positive as are zero or negative.
void OrientBlockWeights(NCDataVector<float>& weights);

// Number of leading directions kept from explained values e: direction l
// stays while sqrt(e_l) / sum_m sqrt(e_m) > 0.01; the first that fails (or
// is not a number) ends the count.
int CountKeptDirections(const std::vector<double>& explained);

// v as an N x 1 matrix.
NCDataMatrix<float> ColumnMatrix(const NCDataVector<float>& v);

// The regression loadings X' T (T' T)^-1 (K x a) of the scores T (N x a).
// Throws NCError when T' T cannot be inverted (dependent or missing scores).
NCDataMatrix<float> RegressionLoadings(const NCDataMatrix<float>& X, const NCDataMatrix<float>& T);

// W holds one weight row per component (a x K): T = X W' (N x a) and the
// regression loadings P = X' T (T' T)^-1 (K x a). Throws NCError when T' T
// cannot be inverted.
void GetTP(const NCDataMatrix<float>& X, const NCDataMatrix<float>& W, NCDataMatrix<float>& T, NCDataMatrix<float>& P);
