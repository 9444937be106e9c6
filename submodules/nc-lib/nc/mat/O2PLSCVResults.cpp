/*
 * Holds the two Q2 limits of the cross-validation and reworks its per-round results. Flipping the
 * sign of a component has to reach the matrices of every round as well as the inner relations that
 * link X and Y scores, so the signs are first gathered in a table and then applied. GetYprimXHat
 * condenses the left-out scores and the weights of the rounds into one M x K matrix.
 */
#include "nc/mat/O2PLSCVResults.h"

#include <atomic>

#include "nc/util/MissingValue.h"
#include "utl/Precondition.h"

using NCMissing::kMis;

namespace
{
// Process-wide limits, read by the cross-validation while another thread may
// set them: atomics, so that a reader sees either the old or the new value.
std::atomic<float> sfInternalQ2Lim{kMis};
std::atomic<float> sfExternalQ2Lim{kMis};

// Accepts 0 up to but not including 1, or kMis, which makes the limit unset again. Other values
// are ignored without notice and the old limit stays.
void SetLimit(std::atomic<float>& rLimit, float q)
{
    if ((q >= 0.0f && q < 1.0f) || q == kMis)
        rLimit.store(q);
}

// An unset limit reads as 0.01 and keeps that value; a value stored by a
// setter in the meantime wins over the default.
float ReadLimit(std::atomic<float>& rLimit)
{
    // When the exchange fails, compare_exchange_strong loads the current content into value, so
    // the return below delivers what the other thread stored.
    float value = rLimit.load();
    if (value == kMis && rLimit.compare_exchange_strong(value, 0.01f))
        return 0.01f;
    return value;
}

// In a per-component matrix the rows are cross-validation rounds, so a flip concerns all of them.
void NegateAllRows(NCDataMatrix<float>& M)
{
    for (int r = 1; r <= M.SizeRows(); ++r)
        M.MultiplyRow(r, -1.0L, r);
}
} // namespace

void SetO2PLSInternalQ2Limit(float q)
{
    SetLimit(sfInternalQ2Lim, q);
}

void SetO2PLSExternalQ2Limit(float q)
{
    SetLimit(sfExternalQ2Lim, q);
}

float GetO2PLSInternalQ2Limit()
{
    return ReadLimit(sfInternalQ2Lim);
}

float GetO2PLSExternalQ2Limit()
{
    return ReadLimit(sfExternalQ2Lim);
}

void O2PLSCVResults::FlipPredictiveModel(const std::vector<bool>& vecXFlags, const std::vector<bool>& vecYFlags)
{
    const int n = static_cast<int>(vecXFlags.size());
    // D[r][l] is the sign for X component r paired with Y component l, with index 0 unused. For n
    // = 2, flipping X component 1 and Y component 2 gives D[1][1] = -1, D[1][2] = 1, D[2][1] = 1
    // and D[2][2] = -1: two flips cancel.
    std::vector<std::vector<int>> D(static_cast<size_t>(n) + 1, std::vector<int>(static_cast<size_t>(n) + 1, 1));
    bool bAny = false;
    const auto flip = [&bAny](MatrixList& a, MatrixList& b, MatrixList& c, int k) {
        const size_t ix = static_cast<size_t>(k - 1);
        if (ix >= a.size() || a[ix].SizeRows() == 0)
            return;
        for (MatrixList* p : {&a, &b, &c})
            if (ix < p->size())
                NegateAllRows((*p)[ix]);
        bAny = true;
    };
    for (int k = 1; k <= n; ++k) {
        if (vecXFlags[static_cast<size_t>(k - 1)]) {
            flip(mTcv, mPcv, mWcv, k);
            for (int l = 1; l <= n; ++l)
                D[static_cast<size_t>(k)][static_cast<size_t>(l)] *= -1;
        }
        // The Y flags may be fewer than the X flags; absent ones count as not set.
        if (static_cast<size_t>(k - 1) < vecYFlags.size() && vecYFlags[static_cast<size_t>(k - 1)]) {
            flip(mUcv, mCcv, mQcv, k);
            for (int r = 1; r <= n; ++r)
                D[static_cast<size_t>(r)][static_cast<size_t>(k)] *= -1;
        }
    }
    if (!bAny || mTcv.empty())
        return;
    const size_t rounds = static_cast<size_t>(mTcv.front().SizeRows());
    for (size_t i = 0; i < rounds && i < mInnerTUcv.size() && i < mInnerUTcv.size(); ++i) {
        NCDataMatrix<float>& TU = mInnerTUcv[i];
        NCDataMatrix<float>& UT = mInnerUTcv[i];
        for (int r = 1; r <= std::min(n, TU.SizeRows()); ++r)
            for (int l = 1; l <= std::min(n, TU.SizeColumns()); ++l) {
                // TU has X components in its rows and Y components in its columns, the same layout
                // as D.
                if (D[static_cast<size_t>(r)][static_cast<size_t>(l)] < 0)
                    TU(r, l, -TU[r][l]);
                // UT is laid out the other way round, so D is read with its indices exchanged. Its
                // own size is checked because the loops follow the size of TU.
                if (r <= UT.SizeRows() && l <= UT.SizeColumns() &&
                    D[static_cast<size_t>(l)][static_cast<size_t>(r)] < 0)
                    UT(r, l, -UT[r][l]);
            }
    }
}

NCDataMatrix<float> CVVectors::GetYprimXHat() const
{
    // The dimensions come from the first weight vectors; an empty list gives 0.
    const int M = (!mC.empty() && !mC.front().empty()) ? mC.front().front().Size() : 0;
    const int K = (!mW.empty() && !mW.front().empty()) ? mW.front().front().Size() : 0;
    NCDataMatrix<float> result(M, K, 0.0f);
    if (mC.empty() || mC.front().empty())
        return result;
    // The round count of the first component is used for all, so each of the miNumComp components
    // needs an entry for every round in all four lists.
    const size_t rounds = mC.front().size();
    std::vector<long double> acc(static_cast<size_t>(M) * static_cast<size_t>(K), 0.0L);
    for (size_t g = 0; g < rounds; ++g) {
        const int A = miNumComp;
        // S = U_g T_g' (A x A): dot products of the left-out scores.
        std::vector<long double> S(static_cast<size_t>(A) * static_cast<size_t>(A), 0.0L);
        for (int a = 0; a < A; ++a)
            for (int b = 0; b < A; ++b)
                S[static_cast<size_t>(a * A + b)] =
                    mUTest[static_cast<size_t>(a)][g] * mTTest[static_cast<size_t>(b)][g];
        for (int a = 0; a < A; ++a)
            for (int b = 0; b < A; ++b) {
                // Adds c_a s w_b' for each pair, including pairs with a different from b: s = 3,
                // c[m] = 0.6 and w[k] = 0.5 add 0.9. The 1-based m and k map to a row-major index,
                // so with K = 3, m = 2 and k = 1 give 3.
                const long double s = S[static_cast<size_t>(a * A + b)];
                const NCDataVector<float>& c = mC[static_cast<size_t>(a)][g];
                const NCDataVector<float>& w = mW[static_cast<size_t>(b)][g];
                for (int m = 1; m <= M; ++m)
                    for (int k = 1; k <= K; ++k)
                        acc[static_cast<size_t>((m - 1) * K + (k - 1))] += static_cast<long double>(c[m]) * s * w[k];
            }
    }
    // Rounded to float once, after all rounds have been summed.
    for (int m = 1; m <= M; ++m)
        for (int k = 1; k <= K; ++k)
            result(m, k, static_cast<float>(acc[static_cast<size_t>((m - 1) * K + (k - 1))]));
    return result;
}
