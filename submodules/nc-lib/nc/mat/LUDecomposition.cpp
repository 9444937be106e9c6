// Matrix inverse by LU decomposition, and the least-squares regression
// coefficients built on it.

#include "nc/mat/LUDecomposition.h"

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "nc/mat/DataMatrix.h"
#include "nc/mat/MatNumericsDetail.h"
#include "nc/util/NCError.h"

namespace NCDecomposition
{

template <typename T>
bool NR_ludcmp(T** a, int n, int* indx, T& rd, bool* pbSingular, bool* pbZeroPivot)
{
    if (pbSingular != nullptr)
        *pbSingular = false;
    if (pbZeroPivot != nullptr)
        *pbZeroPivot = false;
    if (n <= 0)
        return true;
    constexpr T TINY = static_cast<T>(1e-20);
    // Relative size below which a pivot counts as negligible.
    const T negligible = static_cast<T>(4 * n) * std::numeric_limits<T>::epsilon();
    std::vector<T> vv(static_cast<size_t>(n) + 1);
    // Scaling of every row first, so that a zero row leaves a unchanged.
    for (int i = 1; i <= n; ++i) {
        T big = 0;
        for (int j = 1; j <= n; ++j)
            big = std::max(big, static_cast<T>(std::fabs(a[i][j])));
        if (big == 0)
            return false;
        vv[static_cast<size_t>(i)] = static_cast<T>(1) / big;
    }
    rd = 1;
    for (int j = 1; j <= n; ++j) {
        for (int i = 1; i < j; ++i) {
            long double sum = a[i][j];
            for (int k = 1; k < i; ++k) {
                const T p = a[i][k] * a[k][j];
                sum -= p;
            }
            a[i][j] = static_cast<T>(sum);
        }
        T big = 0;
        int imax = j;
        for (int i = j; i <= n; ++i) {
            long double sum = a[i][j];
            for (int k = 1; k < j; ++k) {
                const T p = a[i][k] * a[k][j];
                sum -= p;
            }
            a[i][j] = static_cast<T>(sum);
            const T dum = vv[static_cast<size_t>(i)] * static_cast<T>(std::fabs(a[i][j]));
            if (dum >= big) {
                big = dum;
                imax = i;
            }
        }
        if (j != imax) {
            for (int k = 1; k <= n; ++k)
                std::swap(a[imax][k], a[j][k]);
            rd = -rd;
            vv[static_cast<size_t>(imax)] = vv[static_cast<size_t>(j)];
        }
        indx[j] = imax;
        // big is the pivot measured against its row's largest original element.
        if (pbSingular != nullptr && !(big > negligible))
            *pbSingular = true;
        if (a[j][j] == 0) {
            if (pbZeroPivot != nullptr)
                *pbZeroPivot = true;
            a[j][j] = TINY;
        }
        if (j != n) {
            const T dum = static_cast<T>(1) / a[j][j];
            for (int i = j + 1; i <= n; ++i)
                a[i][j] *= dum;
        }
    }
    return true;
}

template <typename T>
void NR_lubksb(T** a, int n, const int* indx, T* b)
{
    int ii = 0;
    for (int i = 1; i <= n; ++i) {
        const int ip = indx[i];
        T sum = b[ip];
        b[ip] = b[i];
        if (ii != 0)
            for (int j = ii; j <= i - 1; ++j)
                sum -= a[i][j] * b[j];
        else if (sum != 0)
            ii = i;
        b[i] = sum;
    }
    for (int i = n; i >= 1; --i) {
        T sum = b[i];
        for (int j = i + 1; j <= n; ++j)
            sum -= a[i][j] * b[j];
        b[i] = sum / a[i][i];
    }
}

template bool NR_ludcmp<float>(float**, int, int*, float&, bool*, bool*);
template bool NR_ludcmp<double>(double**, int, int*, double&, bool*, bool*);
template void NR_lubksb<float>(float**, int, const int*, float*);
template void NR_lubksb<double>(double**, int, const int*, double*);

} // namespace NCDecomposition

template <typename T>
bool NCDataMatrix<T>::TransformToInverse()
{
    KR_MATRIX_CHECK_FROM(GetNumMisVal() == 0, "submodules/nc-lib/nc/mat/DataMatrix3");
    KR_MATRIX_CHECK_FROM(SizeRows() == SizeColumns(), "submodules/nc-lib/nc/mat/DataMatrix3");
    const int n = miNumRows;
    if (n == 0)
        return true;
    // The decomposition runs on a private copy: a matrix that cannot be
    // inverted keeps its values.
    NCDataMatrix work = *this;
    work.ForceUnlink();
    std::unique_ptr<T*[]> a(GetMatrixAsPointerPointer(work, true));
    std::vector<int> indx(static_cast<size_t>(n) + 1);
    T d = 1;
    // A pivot that comes out exactly zero makes the matrix singular: the
    // decomposition would go on through a 1e-20 pivot and give entries of
    // about 1e20 that are no inverse, so the matrix is refused instead. Any
    // other pivot, however small, is divided by: a small pivot may belong to
    // a regular matrix (((1, 1), (1, 1 + 2^-20)) has an exact inverse), and
    // no bound on its size tells such a matrix from a singular one whose
    // elimination rounded a zero pivot away.
    bool bZeroPivot = false;
    if (!NR_ludcmp(a.get(), n, indx.data(), d, nullptr, &bZeroPivot) || bZeroPivot)
        return false;
    NCDataMatrix result(n, n, T(0));
    result.ForceUnlink();
    std::unique_ptr<T*[]> r(GetMatrixAsPointerPointer(result, true));
    std::vector<T> col(static_cast<size_t>(n) + 1);
    for (int k = 1; k <= n; ++k) {
        std::fill(col.begin(), col.end(), T(0));
        col[static_cast<size_t>(k)] = 1;
        NR_lubksb(a.get(), n, indx.data(), col.data());
        for (int i = 1; i <= n; ++i)
            r[static_cast<size_t>(i)][k] = NCMatDetail::NotMissing(col[static_cast<size_t>(i)]);
    }
    *this = result;
    return true;
}

template <typename T>
NCDataMatrix<T> NCDataMatrix<T>::GetRegressionCoefficients(const NCDataMatrix& Y) const
{
    if (GetNumMisVal() > 0 || Y.GetNumMisVal() > 0)
        throw NCInternalError("NCDataMatrix<FloatType>::GetRegressionCoefficients");
    NCDataMatrix M = *this;
    M.Transpose();
    M.TransformToMprim_mul_M();
    if (!M.TransformToInverse())
        throw NCError(ExceptionMessage("The regression coefficients cannot be computed: the cross-product "
                                       "matrix of the regressors is singular."));
    M = M.MatrixMultiply(*this, false, false, false);
    return M.MatrixMultiply(Y, false, true, false);
}

template bool NCDataMatrix<float>::TransformToInverse();
template bool NCDataMatrix<double>::TransformToInverse();
template NCDataMatrix<float> NCDataMatrix<float>::GetRegressionCoefficients(const NCDataMatrix<float>&) const;
