// Singular value decomposition (Golub-Reinsch: Householder reduction to
// bidiagonal form, then implicitly shifted QR iterations) and the
// pseudo-inverse built on it.
//
// Stored values (a, w, v and the superdiagonal) are floats. Products of two
// stored elements are formed in float and summed in long double; scale
// factors, shifts and rotations are computed in double and rounded to float
// when stored.

#include "nc/mat/SVD.h"

#include <algorithm>
#include <atomic>
#include <type_traits>
#include <cmath>
#include <vector>

#include "nc/mat/MatNumericsDetail.h"
#include "nc/util/MissingValue.h"
#include "utl/Exception.h"
#include "utl/Precondition.h"

using NCMissing::kMis;

namespace
{
// sqrt(a^2 + b^2) without destructive underflow or overflow.
double Pythag(double a, double b)
{
    // The larger magnitude is factored out, so the squared ratio is at most 1 and cannot overflow.
    // Pythag(3, 4) gives 4 * sqrt(1 + 0.75 * 0.75) = 4 * 1.25 = 5; for two zeros the last line
    // returns 0 instead of dividing 0 by 0.
    const double absa = std::fabs(a), absb = std::fabs(b);
    if (absa > absb)
        return absa * std::sqrt(1.0 + (absb / absa) * (absb / absa));
    return absb == 0.0 ? 0.0 : absb * std::sqrt(1.0 + (absa / absb) * (absa / absb));
}

// b = 0 counts as positive. The reduction needs that: with f = 0 it still gets a non-zero g and so
// a usable reflection.
inline double Sign(double a, double b)
{
    return b >= 0.0 ? std::fabs(a) : -std::fabs(a);
}

// The flag may be set by another thread while the decomposition runs.
inline void CheckCancel(const bool* pbCancel)
{
    // atomic_ref needs a non-const object, hence the cast; the flag is only read. The thread that
    // sets it must use an atomic access as well, or the two accesses race.
    if (pbCancel != nullptr && std::atomic_ref<bool>(*const_cast<bool*>(pbCancel)).load(std::memory_order_relaxed))
        throw CancelException();
}

// Limit of QR iterations for one singular value.
constexpr int kMaxSvdIterations = 32000;
} // namespace

// Keeps the diagonal in w and the superdiagonal in rv1, builds V and U from the reflection vectors
// left behind in a, then rotates the superdiagonal away, one singular value at a time. A false
// return or a CancelException leaves a, w and v half changed, so a caller who still needs the
// input passes a copy.
bool NR_svdcmp(float** a, int m, int n, float* w, float** v, const bool* pbCancel)
{
    KR_MATRIX_CHECK_FROM(m >= n, "submodules/nc-lib/nc/mat/DataMatrix2");
    if (n <= 0)
        return true;
    std::vector<float> rv1(static_cast<size_t>(n) + 1, 0.0f);
    double g = 0.0, scale = 0.0;
    float anorm = 0.0f;
    int l = 0;

    // Householder reduction to bidiagonal form.
    for (int i = 1; i <= n; ++i) {
        CheckCancel(pbCancel);
        l = i + 1;
        // scale * g still comes from the row reflection of the previous pass, so each
        // superdiagonal element is stored one pass late. In the first pass both are 0, which makes
        // rv1[1] = 0.
        rv1[static_cast<size_t>(i)] = static_cast<float>(scale * g);
        g = scale = 0.0;
        if (i <= m) {
            long double sc = 0;
            for (int k = i; k <= m; ++k)
                sc += std::fabs(a[k][i]);
            scale = static_cast<double>(sc);
            // Dividing by the sum of magnitudes keeps the squares in range; an all-zero column
            // needs no reflection and gets w[i] = 0. The column (3, 4) has scale 7, s = 25/49, g =
            // -5/7 and h = -40/49, so w[i] becomes -5. The sign is settled at convergence.
            if (scale != 0.0) {
                long double s = 0;
                for (int k = i; k <= m; ++k) {
                    a[k][i] = static_cast<float>(a[k][i] / scale);
                    const float p = a[k][i] * a[k][i];
                    s += p;
                }
                double f = a[i][i];
                // g takes the sign opposite to f, so f - g adds magnitudes and loses no digits to
                // cancellation, and h is below 0 and can be divided by.
                g = -Sign(std::sqrt(static_cast<double>(s)), f);
                const double h = f * g - static_cast<double>(s);
                a[i][i] = static_cast<float>(f - g);
                for (int j = l; j <= n; ++j) {
                    long double sj = 0;
                    for (int k = i; k <= m; ++k) {
                        const float p = a[k][i] * a[k][j];
                        sj += p;
                    }
                    f = static_cast<double>(sj) / h;
                    for (int k = i; k <= m; ++k)
                        a[k][j] = static_cast<float>(a[k][j] + f * a[k][i]);
                }
                // Undoes the scaling. The column now holds the reflection vector, which the
                // accumulation of U reads from here.
                for (int k = i; k <= m; ++k)
                    a[k][i] = static_cast<float>(a[k][i] * scale);
            }
        }
        w[i] = static_cast<float>(scale * g);
        g = scale = 0.0;
        if (i <= m && i != n) {
            long double sc = 0;
            for (int k = l; k <= n; ++k)
                sc += std::fabs(a[i][k]);
            scale = static_cast<double>(sc);
            if (scale != 0.0) {
                long double s = 0;
                for (int k = l; k <= n; ++k) {
                    a[i][k] = static_cast<float>(a[i][k] / scale);
                    const float p = a[i][k] * a[i][k];
                    s += p;
                }
                const double f = a[i][l];
                g = -Sign(std::sqrt(static_cast<double>(s)), f);
                const double h = f * g - static_cast<double>(s);
                a[i][l] = static_cast<float>(f - g);
                // rv1[l..n] is scratch space for the row divided by h. This leaves rv1[i] alone,
                // and each later element is overwritten at the top of its own pass before it
                // counts as superdiagonal.
                for (int k = l; k <= n; ++k)
                    rv1[static_cast<size_t>(k)] = static_cast<float>(a[i][k] / h);
                for (int j = l; j <= m; ++j) {
                    long double sj = 0;
                    for (int k = l; k <= n; ++k) {
                        const float p = a[j][k] * a[i][k];
                        sj += p;
                    }
                    const double sd = static_cast<double>(sj);
                    for (int k = l; k <= n; ++k)
                        a[j][k] = static_cast<float>(a[j][k] + sd * rv1[static_cast<size_t>(k)]);
                }
                for (int k = l; k <= n; ++k)
                    a[i][k] = static_cast<float>(a[i][k] * scale);
            }
        }
        anorm = std::max(anorm, std::fabs(w[i]) + std::fabs(rv1[static_cast<size_t>(i)]));
    }

    // Accumulation of the right-hand transformations.
    for (int i = n; i >= 1; --i) {
        CheckCancel(pbCancel);
        // g and l carry over from the pass before, as rv1[i + 1] and i + 1, so the rows must be
        // taken from the last one up. At i = n neither is used.
        if (i < n) {
            if (g != 0.0) {
                // a[i][l] * g equals the h of the reduction with the scaling undone, so h did not
                // have to be kept.
                for (int j = l; j <= n; ++j)
                    v[j][i] = static_cast<float>((static_cast<double>(a[i][j]) / a[i][l]) / g);
                for (int j = l; j <= n; ++j) {
                    long double s = 0;
                    for (int k = l; k <= n; ++k) {
                        const float p = a[i][k] * v[k][j];
                        s += p;
                    }
                    const double sd = static_cast<double>(s);
                    for (int k = l; k <= n; ++k)
                        v[k][j] = static_cast<float>(v[k][j] + sd * v[k][i]);
                }
            }
            for (int j = l; j <= n; ++j)
                v[i][j] = v[j][i] = 0.0f;
        }
        v[i][i] = 1.0f;
        g = rv1[static_cast<size_t>(i)];
        l = i;
    }

    // Accumulation of the left-hand transformations.
    for (int i = std::min(m, n); i >= 1; --i) {
        CheckCancel(pbCancel);
        l = i + 1;
        g = w[i];
        // The elements right of the diagonal held the row reflections. Clearing them is possible
        // only because V is already finished; building U first would destroy its input.
        for (int j = l; j <= n; ++j)
            a[i][j] = 0.0f;
        if (g != 0.0) {
            g = 1.0 / g;
            for (int j = l; j <= n; ++j) {
                long double s = 0;
                for (int k = l; k <= m; ++k) {
                    const float p = a[k][i] * a[k][j];
                    s += p;
                }
                const double f = (static_cast<double>(s) / a[i][i]) * g;
                for (int k = i; k <= m; ++k)
                    a[k][j] = static_cast<float>(a[k][j] + f * a[k][i]);
            }
            // Dividing by w[i] and adding 1 on the diagonal turns the stored vector into column i
            // of U. The column (3, 4) left (8, 4) and w = -5, which gives (-1.6 + 1, -0.8) =
            // (-0.6, -0.8), of length 1. With w[i] = 0 the column becomes a unit vector.
            for (int j = i; j <= m; ++j)
                a[j][i] = static_cast<float>(a[j][i] * g);
        } else
            for (int j = i; j <= m; ++j)
                a[j][i] = 0.0f;
        a[i][i] += 1.0f;
    }

    // Diagonalisation of the bidiagonal form.
    auto negligible = [anorm](double x) { return static_cast<float>(std::fabs(x) + anorm) == anorm; };
    for (int k = n; k >= 1; --k) {
        CheckCancel(pbCancel);
        // The count starts anew for each singular value and reaches 0 on the 32000th pass without
        // convergence. The cancel flag is read between singular values, not between these passes.
        int remaining = kMaxSvdIterations;
        for (;;) {
            bool flag = true;
            int nm = 0;
            // Searches upwards from k for the place where the bidiagonal block splits. rv1[1] = 0
            // ends the scan at l = 1 at the latest, before w[0] would be read.
            for (l = k; l >= 1; --l) {
                nm = l - 1;
                if (negligible(rv1[static_cast<size_t>(l)])) {
                    flag = false;
                    break;
                }
                if (negligible(w[nm]))
                    break;
            }
            if (flag) {
                // w[l - 1] is negligible but rv1[l] is not. Rotating column nm of U against
                // columns l to k removes rv1[l]; the walk ends early once the remainder f is
                // negligible. Past that test f is not 0, so neither is h.
                double c = 0.0, s = 1.0;
                for (int i = l; i <= k; ++i) {
                    const double f = s * rv1[static_cast<size_t>(i)];
                    rv1[static_cast<size_t>(i)] = static_cast<float>(c * rv1[static_cast<size_t>(i)]);
                    if (negligible(f))
                        break;
                    const double gg = w[i];
                    double h = Pythag(f, gg);
                    w[i] = static_cast<float>(h);
                    h = 1.0 / h;
                    c = gg * h;
                    s = -f * h;
                    for (int j = 1; j <= m; ++j) {
                        const double y = a[j][nm], z = a[j][i];
                        a[j][nm] = static_cast<float>(y * c + z * s);
                        a[j][i] = static_cast<float>(z * c - y * s);
                    }
                }
            }
            double z = w[k];
            if (l == k) {
                // The block has shrunk to one element, so w[k] is final. A minus sign moves into
                // column k of V, which leaves U diag(w) V' unchanged.
                if (z < 0.0) {
                    w[k] = static_cast<float>(-z);
                    for (int j = 1; j <= n; ++j)
                        v[j][k] = -v[j][k];
                }
                break;
            }
            if (--remaining == 0)
                return false;
            double x = w[l];
            nm = k - 1;
            double y = w[nm];
            double gg = rv1[static_cast<size_t>(nm)];
            double h = rv1[static_cast<size_t>(k)];
            // The shift comes from the lower 2 x 2 corner of the block and speeds up convergence.
            // The divisors h and y cannot be 0, because the scan found rv1[k] and w[k - 1] not
            // negligible.
            double f = ((y - z) * (y + z) + (gg - h) * (gg + h)) / (2.0 * h * y);
            gg = Pythag(f, 1.0);
            f = ((x - z) * (x + z) + h * ((y / (f + Sign(gg, f))) - h)) / x;
            double c = 1.0, s = 1.0;
            // Each pass rotates columns j and j + 1 of V, which creates an element below the
            // diagonal, then the same columns of U, which moves that element beyond the
            // superdiagonal for the next pass to remove.
            for (int j = l; j <= nm; ++j) {
                const int i = j + 1;
                gg = rv1[static_cast<size_t>(i)];
                y = w[i];
                h = s * gg;
                gg = c * gg;
                z = Pythag(f, h);
                rv1[static_cast<size_t>(j)] = static_cast<float>(z);
                c = f / z;
                s = h / z;
                f = x * c + gg * s;
                gg = gg * c - x * s;
                h = y * s;
                y *= c;
                for (int jj = 1; jj <= n; ++jj) {
                    const double xv = v[jj][j], zv = v[jj][i];
                    v[jj][j] = static_cast<float>(xv * c + zv * s);
                    v[jj][i] = static_cast<float>(zv * c - xv * s);
                }
                z = Pythag(f, h);
                w[j] = static_cast<float>(z);
                // For z = 0 there is nothing to rotate to zero, so the previous c and s serve as
                // well as others.
                if (z != 0.0) {
                    z = 1.0 / z;
                    c = f * z;
                    s = h * z;
                }
                f = c * gg + s * y;
                x = c * y - s * gg;
                for (int jj = 1; jj <= m; ++jj) {
                    const double ya = a[jj][j], za = a[jj][i];
                    a[jj][j] = static_cast<float>(ya * c + za * s);
                    a[jj][i] = static_cast<float>(za * c - ya * s);
                }
            }
            // The first pass of the sweep wrote its z here, outside the block. Resetting it keeps
            // the split and, for l = 1, the stop that the scan relies on.
            rv1[static_cast<size_t>(l)] = 0.0f;
            rv1[static_cast<size_t>(k)] = static_cast<float>(f);
            w[k] = static_cast<float>(x);
        }
    }
    return true;
}

// ---------------------------------------------------------------------------

template <typename FloatType>
NCSVD<FloatType>::~NCSVD()
{
    // After a successful decomposition mpU is the very matrix the caller handed to SVD, so that
    // matrix must come from new and the caller must not delete it.
    delete mpU;
    delete mpV;
    delete mpW;
}

// Bubble sort: the first outer pass sorts, the next finds nothing to swap and ends the loop. Equal
// values are not swapped. 1, 3, 2 becomes 3, 1, 2 and then 3, 2, 1.
template <typename FloatType>
void NCSVD<FloatType>::DoSort()
{
    if (mpW == nullptr)
        return;
    NCDataVector<FloatType>& w = *mpW;
    const int n = w.Size();
    bool bSwapped = true;
    while (bSwapped) {
        bSwapped = false;
        for (int len = n; len >= 2; --len)
            for (int i = 1; i < len; ++i)
                if (w[i + 1] > w[i]) {
                    const FloatType t = w[i];
                    w(i, w[i + 1]);
                    w(i + 1, t);
                    // Column k of U and of V belongs to w[k], so both must move with the value.
                    if (mpU != nullptr)
                        mpU->SwapColumns(i, i + 1);
                    if (mpV != nullptr)
                        mpV->SwapColumns(i, i + 1);
                    bSwapped = true;
                }
    }
    if (n == 0)
        return;
    // After sorting, w[1] is the largest value: w[1] = 1000 gives t = 1e-13. Smaller values become
    // exactly 0, which is what GetInverse tests for.
    const double t = std::max(static_cast<double>(w[1]) * 1e-16, 1.1754943508222875e-38);
    for (int i = 1; i <= n; ++i)
        if (w[i] < t)
            w(i, FloatType(0));
}

template <typename FloatType>
std::unique_ptr<NCDataMatrix<FloatType>> NCSVD<FloatType>::GetInverse(float fMaxCondition) const
{
    if (miStatus != Success || mpU == nullptr || mpV == nullptr || mpW == nullptr)
        return nullptr;
    const NCDataMatrix<FloatType>& U = *mpU;
    const NCDataMatrix<FloatType>& V = *mpV;
    const NCDataVector<FloatType>& w = *mpW;
    const int n = w.Size(), m = U.SizeRows();
    if (fMaxCondition != kMis) {
        if (V.SizeRows() != V.SizeColumns())
            return nullptr;
        // This relies on the descending order set by DoSort: w[1] / w[n] is the condition number,
        // so 10 / 0.01 = 1000 is refused under a limit of 100. Testing w[n] for 0 first keeps it
        // out of the division.
        if (n > 0 && (w[n] == 0 || static_cast<float>(w[1] / w[n]) > fMaxCondition))
            return nullptr;
    }
    auto result = std::make_unique<NCDataMatrix<FloatType>>(n, m, FloatType(0));
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= m; ++j) {
            long double sum = 0;
            for (int k = 1; k <= n; ++k) {
                // A zero singular value carries no part of the inverse.
                if (w[k] == 0)
                    continue;
                const double term = static_cast<double>(V[i][k]) / w[k] * U[j][k];
                sum += term;
            }
            (*result)(i, j, NCMatDetail::NotMissing(static_cast<FloatType>(sum)));
        }
    return result;
}

template class NCSVD<float>;
template class SVDBuilder<float>;

// pMatrix changes owner only on success. With status MissingValues or NoConvergence, or after a
// CancelException, it still belongs to the caller.
template <typename T>
std::unique_ptr<NCSVD<T>> NCDataMatrix<T>::SVD(NCDataMatrix* pMatrix, bool* pbCancel)
{
    static_assert(std::is_same_v<T, float>, "the decomposition exists for float matrices");
    DV_PRECONDITION(pMatrix != nullptr);
    NCDataMatrix<float>& A = *pMatrix;
    if (A.GetNumMisVal() > 0)
        return std::make_unique<SVDBuilder<float>>(NCSVD<float>::MissingValues);
    const int m = A.SizeRows(), n = A.SizeColumns();
    KR_MATRIX_CHECK_FROM(m >= n, "submodules/nc-lib/nc/mat/DataMatrix2");
    // The decomposition works on a private copy: when it fails or is
    // cancelled, the caller's matrix keeps its values.
    auto pU = std::make_unique<NCDataMatrix<float>>(A);
    pU->ForceUnlink();
    auto pW = std::make_unique<NCDataVector<float>>(n, 0.0f);
    auto pV = std::make_unique<NCDataMatrix<float>>(n, n, 0.0f);
    pW->ForceUnlink();
    pV->ForceUnlink();
    {
        std::unique_ptr<float*[]> a(GetMatrixAsPointerPointer(*pU, true));
        std::unique_ptr<float*[]> v(GetMatrixAsPointerPointer(*pV, true));
        if (!NR_svdcmp(a.get(), m, n, pW->GetBuffer(), v.get(), pbCancel))
            return std::make_unique<SVDBuilder<float>>(NCSVD<float>::NoConvergence);
    }
    // The decomposition wrote through raw pointers, past the setters, so the missing-value counts
    // are taken anew.
    pV->RecountMisVal();
    pW->RecountMisVal();
    pU->RecountMisVal();
    float wmax = 0.0f;
    for (int i = 1; i <= n; ++i)
        wmax = std::max(wmax, (*pW)[i]);
    const float t = std::max(wmax * 1e-16f, 1.1754944e-38f);
    for (int i = 1; i <= n; ++i)
        if ((*pW)[i] < t)
            (*pW)(i, 0.0f);
    // The caller's matrix now holds U and belongs to the result.
    A = *pU;
    pU.reset();
    auto result = std::make_unique<SVDBuilder<float>>(pMatrix, pW.release(), pV.release());
    result->DoSort();
    return result;
}

template std::unique_ptr<NCSVD<float>> NCDataMatrix<float>::SVD(NCDataMatrix<float>*, bool*);
