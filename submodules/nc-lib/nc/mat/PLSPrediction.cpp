#include "nc/mat/PLSPrediction.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include <immintrin.h>

#include "nc/mat/CVParallel.h"
#include "nc/mat/ExactSum.h"
#include "nc/util/MissingValue.h"
#include "utl/Precondition.h"

using NCMissing::kMis;

namespace
{
constexpr int kScoreRows = NCPLSRowScores::kBatch;
constexpr int kProductPiece = 128;

// q[b][k] = w[k] x_b[j0 + k] for k < m, w in double: the exact products of
// floats; the same values on every instruction set.
[[gnu::always_inline]] inline void ProductsOf(const double* w, const float* const* rows, int j0, int m,
                                              double (*q)[kProductPiece])
{
    for (int b = 0; b < kScoreRows; ++b) {
        const float* x = rows[b] + j0;
        double* qb = q[b];
#pragma omp simd
        for (int k = 0; k < m; ++k)
            qb[k] = w[k] * static_cast<double>(x[k]);
    }
}

void Products(const double* w, const float* const* rows, int j0, int m, double (*q)[kProductPiece])
{
    ProductsOf(w, rows, j0, m, q);
}

[[gnu::target("avx2")]] void ProductsAvx2(const double* w, const float* const* rows, int j0, int m,
                                          double (*q)[kProductPiece])
{
    ProductsOf(w, rows, j0, m, q);
}

// Eight products a vector. (The conversion takes a mask of every lane: the
// plain form reads an undefined source that gcc 12 warns about.)
[[gnu::target("avx512f")]] void ProductsAvx512(const double* w, const float* const* rows, int j0, int m,
                                               double (*q)[kProductPiece])
{
    for (int b = 0; b < kScoreRows; ++b) {
        const float* x = rows[b] + j0;
        double* qb = q[b];
        int k = 0;
        for (; k + 8 <= m; k += 8)
            _mm512_storeu_pd(
                qb + k, _mm512_mul_pd(_mm512_loadu_pd(w + k), _mm512_maskz_cvtps_pd(0xFF, _mm256_loadu_ps(x + k))));
        for (; k < m; ++k)
            qb[k] = w[k] * static_cast<double>(x[k]);
    }
}

// One row's step of the matrix update X.AddVprimV(t, p, -1): out receives
// x (K values, 0-based; out may be x) less t p, a result of exactly -99
// stored as the float below it; a missing score makes the whole row missing,
// a missing loading the element. nMis is the row's missing count, kept up
// to date.
[[gnu::always_inline]] inline void DeflateRowOf(float* out, const float* x, int K, const float* p,
                                                bool bLoadingsComplete, float t, int& nMis)
{
    // The value stored for a result of exactly -99 (as the matrix update).
    const float below = std::nextafter(kMis, -std::numeric_limits<float>::infinity());
    if (t == kMis) {
        std::fill(out, out + K, kMis);
        nMis = K;
        return;
    }
    const float f = t * -1.0f;
    if (nMis == 0 && bLoadingsComplete) {
#pragma omp simd
        for (int j = 0; j < K; ++j) {
            const float v = x[j] + p[j] * f;
            out[j] = v == kMis ? below : v;
        }
        return;
    }
    for (int j = 0; j < K; ++j) {
        if (x[j] == kMis) {
            out[j] = kMis;
            continue;
        }
        if (p[j] == kMis) {
            out[j] = kMis;
            ++nMis;
            continue;
        }
        const float v = x[j] + p[j] * f;
        out[j] = v == kMis ? below : v;
    }
}

void DeflateRowBase(float* out, const float* x, int K, const float* p, bool bLoadingsComplete, float t, int& nMis)
{
    DeflateRowOf(out, x, K, p, bLoadingsComplete, t, nMis);
}

[[gnu::target("avx2")]] void DeflateRowAvx2(float* out, const float* x, int K, const float* p, bool bLoadingsComplete,
                                            float t, int& nMis)
{
    DeflateRowOf(out, x, K, p, bLoadingsComplete, t, nMis);
}

// The same operations in the widest lanes the processor has (the same bits).
void DeflateRow(float* out, const float* x, int K, const float* p, bool bLoadingsComplete, float t, int& nMis)
{
    static const bool sbWide = NCExactSum::CpuRuns(NCExactSum::Path::Avx2);
    (sbWide ? DeflateRowAvx2 : DeflateRowBase)(out, x, K, p, bLoadingsComplete, t, nMis);
}
} // namespace

NCDataMatrix<float> NCResidualsAfter(const NCDataMatrix<float>& X, const NCDataMatrix<float>& T,
                                     const NCDataMatrix<float>& P, int a)
{
    DV_PRECONDITION(a >= 0 && a <= T.SizeRows() && a <= P.SizeRows());
    DV_PRECONDITION(a == 0 || (T.SizeColumns() == X.SizeRows() && P.SizeColumns() == X.SizeColumns()));
    NCDataMatrix<float> E = X;
    if (a == 0 || X.SizeRows() == 0)
        return E;
    E.ForceUnlink();
    const int K = X.SizeColumns();
    const std::unique_ptr<float*[]> pRows(NCDataMatrix<float>::GetMatrixAsPointerPointer(E));
    float* const* ppRows = pRows.get();
    std::vector<char> loadingsComplete;
    for (int b = 1; b <= a; ++b)
        loadingsComplete.push_back(P[b].GetNumMisVal() == 0 ? 1 : 0);
    // Each row takes every component while it is in the cache; a row is
    // formed by one thread, so the bits do not depend on the thread count.
    NCCVParallel::ForEachBlock(X.SizeRows(), [&](int first, int count) {
        for (int i = first; i < first + count; ++i) {
            int nMis = X[i].GetNumMisVal();
            for (int b = 1; b <= a; ++b)
                DeflateRow(ppRows[i] + 1, ppRows[i] + 1, K, P[b].GetBuffer() + 1,
                           loadingsComplete[static_cast<size_t>(b - 1)] != 0, T[b][i], nMis);
        }
    });
    E.RecountMisVal();
    return E;
}

NCPLSResiduals::NCPLSResiduals(std::unique_ptr<NCDataMatrix<float>> pOwnX, NCDataMatrix<float>* pXResiduals,
                               const NCDataMatrix<float>& W, const NCDataMatrix<float>& P, float fTolerance)
    : mW(W), mP(P), mpXResiduals(pOwnX ? pOwnX.get() : pXResiduals), mfTolerance(fTolerance), mpOwnX(std::move(pOwnX))
{
    mT = NCDataVector<float>(mpXResiduals->SizeRows(), kMis);
    DV_PRECONDITION(W.SizeRows() == P.SizeRows());
    DV_PRECONDITION(P.SizeRows() == 0 ||
                    (W.SizeColumns() == mpXResiduals->SizeColumns() && P.SizeColumns() == mpXResiduals->SizeColumns()));
}

int NCPLSResiduals::MaxMissing(int K, int a, float fTolerance)
{
    if (static_cast<float>(K - a) > static_cast<float>(K) * fTolerance)
        return static_cast<int>(static_cast<float>(K) * fTolerance);
    return K - a;
}

NCPLSRowScores::NCPLSRowScores(const NCDataVector<float>& w, int iMaxMissing)
    : mW(w), mpW(mW.GetBuffer()), miK(w.Size()), miMaxMissing(iMaxMissing)
{
    // A complete row takes every present weight, so the sums of the squared
    // weights (the same chain for every complete row) are formed once; its
    // two sums of squares are then equal, and the divisor is that sum.
    mPresent.reserve(static_cast<size_t>(miK));
    mWd.reserve(static_cast<size_t>(miK));
    for (int j = 1; j <= miK; ++j)
        mWd.push_back(static_cast<double>(mpW[j]));
    long double s3 = 0;
    for (int j = 1; j <= miK; ++j) {
        const float wj = mpW[j];
        if (wj == kMis)
            continue;
        s3 += static_cast<long double>(wj) * wj;
        mPresent.push_back(j);
    }
    mdComplete = s3;
}

float NCPLSRowScores::Score(const NCDataVector<float>& x) const
{
    return Score(x.GetBuffer(), x.GetNumMisVal());
}

float NCPLSRowScores::Score(const float* x, int nMissing) const
{
    if (nMissing > miMaxMissing)
        return kMis;
    long double s1 = 0, s2 = 0, s3 = 0;
    bool bAny = false;
    for (int j = 1; j <= miK; ++j) {
        const float wj = mpW[j];
        if (wj == kMis)
            continue;
        const long double w2 = static_cast<long double>(wj) * wj;
        s3 += w2;
        const float e = x[j];
        if (e == kMis)
            continue;
        bAny = true;
        s1 += static_cast<long double>(wj) * e;
        s2 += w2;
    }
    const long double d = std::max(s2, s3 * static_cast<long double>(1.0 / 3.0));
    return bAny && d > 0 ? static_cast<float>(s1 / d) : kMis;
}

void NCPLSRowScores::CompleteScores(const float* const* ppRows, int n, float* pT) const
{
    // The numerators of n <= kBatch complete rows side by side; each is the
    // chain of Score, in column order.
    long double s[kBatch] = {};
    const int nPresent = static_cast<int>(mPresent.size());
    if (n > 0 && nPresent == miK) {
        // The product of two floats is exact in double: the products are
        // formed in vector lanes a piece at a time, the chains take them,
        // kBatch side by side to keep the x87 adder busy (a short batch
        // repeats its first row in the unused chains).
        const float* rows[kBatch];
        for (int b = 0; b < kBatch; ++b)
            rows[b] = ppRows[b < n ? b : 0];
        const NCExactSum::Path path = NCExactSum::ActivePath();
        double q[kBatch][kProductPiece];
        for (int j0 = 1; j0 <= miK; j0 += kProductPiece) {
            const int m = std::min(kProductPiece, miK - j0 + 1);
            const double* w = mWd.data() + j0 - 1;
            if (path == NCExactSum::Path::Avx512)
                ProductsAvx512(w, rows, j0, m, q);
            else if (path == NCExactSum::Path::Avx2)
                ProductsAvx2(w, rows, j0, m, q);
            else
                Products(w, rows, j0, m, q);
            // The next piece of each row is fetched while the chains run
            // (rows read from memory for the first time).
            if (j0 + kProductPiece <= miK)
                for (int b = 0; b < kBatch; ++b)
                    for (int k = 0; k < kProductPiece; k += 16)
                        __builtin_prefetch(rows[b] + j0 + kProductPiece + k);
            for (int k = 0; k < m; ++k) {
#pragma GCC unroll 8
                for (int b = 0; b < kBatch; ++b)
                    s[b] += q[b][k];
            }
        }
    } else {
        for (int b = 0; b < n; ++b)
            for (int i = 0; i < nPresent; ++i) {
                const int j = mPresent[static_cast<size_t>(i)];
                s[b] += static_cast<long double>(mpW[j]) * ppRows[b][j];
            }
    }
    const bool bScores = nPresent > 0 && mdComplete > 0 && miMaxMissing >= 0;
    for (int b = 0; b < n; ++b)
        pT[b] = bScores ? static_cast<float>(s[b] / mdComplete) : kMis;
}

int NCPLSRowScores::Scores(const NCDataMatrix<float>& X, const int* pRows, int n, float* pT, int iFirstRow) const
{
    int iMissing = 0;
    const float* batch[kBatch];
    int at[kBatch];
    int nBatch = 0;
    auto Flush = [&] {
        float t[kBatch];
        CompleteScores(batch, nBatch, t);
        for (int b = 0; b < nBatch; ++b) {
            pT[at[b]] = t[b];
            iMissing += t[b] == kMis ? 1 : 0;
        }
        nBatch = 0;
    };
    for (int i = 0; i < n; ++i) {
        const NCDataVector<float>& x = X[pRows != nullptr ? pRows[i] : iFirstRow + i];
        if (x.GetNumMisVal() > 0) {
            pT[i] = Score(x);
            iMissing += pT[i] == kMis ? 1 : 0;
            continue;
        }
        batch[nBatch] = x.GetBuffer();
        at[nBatch++] = i;
        if (nBatch == kBatch)
            Flush();
    }
    if (nBatch > 0)
        Flush();
    return iMissing;
}

void NCPLSResiduals::CalcNextComponent()
{
    DV_PRECONDITION_MSG(miCompComputed < mP.SizeRows(), "miCompComputed < mP.SizeRows()");
    NCDataMatrix<float>& E = *mpXResiduals;
    const int K = E.SizeColumns();
    const int N = E.SizeRows();
    const int a = ++miCompComputed;
    const NCPLSRowScores scorer(mW[a], MaxMissing(K, a, mfTolerance));
    mT.ForceUnlink();
    float* pT = mT.GetBuffer();
    std::atomic<int> nMissing{0};
    NCCVParallel::ForEachBlock(
        N, [&](int first, int count) { nMissing += scorer.Scores(E, nullptr, count, pT + first, first); });
    mT.SetNumMisVal(nMissing.load());
    E.AddVprimV(mT, mP[a], -1.0f);
}

NCPLSPred::NCPLSPred(const NCDataMatrix<float>* pX, const NCDataMatrix<float>* pW, const NCDataMatrix<float>* pP,
                     const NCDataMatrix<float>* pC, float fTolerance)
    : NCPLSPred(*pX, *pW, *pP, *pC, fTolerance)
{}

NCPLSPred::NCPLSPred(const NCDataMatrix<float>& X, const NCDataMatrix<float>& W, const NCDataMatrix<float>& P,
                     const NCDataMatrix<float>& C, float fTolerance)
    : NCPLSResiduals(std::make_unique<NCDataMatrix<float>>(X), nullptr, W, P, fTolerance), mC(C)
{
    mpOwnY = std::make_unique<NCDataMatrix<float>>(X.SizeRows(), C.SizeColumns(), 0.0f);
    mpYPred = mpOwnY.get();
    DV_PRECONDITION(C.SizeRows() == P.SizeRows());
}

NCPLSPred::NCPLSPred(NCDataMatrix<float>& rX, NCDataMatrix<float>& rYPred, const NCDataMatrix<float>& W,
                     const NCDataMatrix<float>& P, const NCDataMatrix<float>& C, float fTolerance)
    : NCPLSResiduals(nullptr, &rX, W, P, fTolerance), mpYPred(&rYPred), mC(C), mbOwner(false)
{
    DV_PRECONDITION(C.SizeRows() == P.SizeRows());
    DV_PRECONDITION(rYPred.SizeRows() == rX.SizeRows() && rYPred.SizeColumns() == C.SizeColumns());
    rYPred.SetAllValues(0.0f);
}

void NCPLSPred::CalcNextComponent()
{
    NCPLSResiduals::CalcNextComponent();
    mpYPred->AddVprimV(mT, mC[miCompComputed], 1.0f);
}

std::vector<NCDataVector<float>> NCPLSPred::CalcScoresAndY()
{
    DV_PRECONDITION(mpXResiduals != nullptr);
    const NCDataMatrix<float>& X = *mpXResiduals;
    const int K = X.SizeColumns();
    const int N = X.SizeRows();
    const int a0 = miCompComputed;
    const int nA = mP.SizeRows() - a0;
    std::vector<NCPLSRowScores> scorers;
    std::vector<char> loadingsComplete;
    std::vector<NCDataVector<float>> T(static_cast<size_t>(nA), NCDataVector<float>(N, kMis));
    std::vector<float*> pT;
    for (int c = 0; c < nA; ++c) {
        const int a = a0 + c + 1;
        scorers.emplace_back(mW[a], MaxMissing(K, a, mfTolerance));
        loadingsComplete.push_back(mP[a].GetNumMisVal() == 0 ? 1 : 0);
        T[static_cast<size_t>(c)].ForceUnlink();
        pT.push_back(T[static_cast<size_t>(c)].GetBuffer());
    }
    std::vector<std::atomic<int>> nMissingT(static_cast<size_t>(nA));
    NCCVParallel::ForEachBlock(N, [&](int first, int count) {
        // Work storage of kScoreRows rows, allocated once for the block.
        std::vector<float> work(static_cast<size_t>(kScoreRows) * static_cast<size_t>(K + 1));
        std::vector<int> missing(static_cast<size_t>(nA), 0);
        for (int i0 = first; i0 < first + count; i0 += kScoreRows) {
            const int n = std::min(kScoreRows, first + count - i0);
            // The first component reads the rows where they are; its
            // deflation writes into the work rows, which the later components
            // read and deflate in place.
            const float* rows[kScoreRows];
            float* own[kScoreRows];
            int nMis[kScoreRows];
            for (int b = 0; b < n; ++b) {
                const NCDataVector<float>& x = X[i0 + b];
                rows[b] = x.GetBuffer();
                own[b] = work.data() + static_cast<size_t>(b) * static_cast<size_t>(K + 1);
                nMis[b] = x.GetNumMisVal();
            }
            // The start of the next batch's rows is fetched meanwhile.
            for (int i = i0 + kScoreRows; i < std::min(i0 + 2 * kScoreRows, first + count); ++i)
                for (int k = 0; k < std::min(K, 128); k += 16)
                    __builtin_prefetch(X[i].GetBuffer() + 1 + k);
            for (int c = 0; c < nA; ++c) {
                const NCPLSRowScores& scorer = scorers[static_cast<size_t>(c)];
                // Scores: the complete rows side by side, the others one by one.
                float t[kScoreRows];
                const float* batch[kScoreRows];
                int at[kScoreRows];
                int nBatch = 0;
                for (int b = 0; b < n; ++b) {
                    if (nMis[b] > 0) {
                        t[b] = scorer.Score(rows[b], nMis[b]);
                        continue;
                    }
                    batch[nBatch] = rows[b];
                    at[nBatch++] = b;
                }
                if (nBatch > 0) {
                    float tb[kScoreRows];
                    scorer.CompleteScores(batch, nBatch, tb);
                    for (int k = 0; k < nBatch; ++k)
                        t[at[k]] = tb[k];
                }
                for (int b = 0; b < n; ++b) {
                    pT[static_cast<size_t>(c)][i0 + b] = t[b];
                    missing[static_cast<size_t>(c)] += t[b] == kMis ? 1 : 0;
                }
                if (c + 1 == nA)
                    break;
                // The deflation of each row, as the matrix update does it
                // (none after the last component).
                const float* p = mP[a0 + c + 1].GetBuffer() + 1;
                const bool bLoadingsComplete = loadingsComplete[static_cast<size_t>(c)] != 0;
                for (int b = 0; b < n; ++b) {
                    DeflateRow(own[b] + 1, rows[b] + 1, K, p, bLoadingsComplete, t[b], nMis[b]);
                    rows[b] = own[b];
                }
            }
        }
        for (int c = 0; c < nA; ++c)
            nMissingT[static_cast<size_t>(c)] += missing[static_cast<size_t>(c)];
    });
    for (int c = 0; c < nA; ++c) {
        NCDataVector<float>& t = T[static_cast<size_t>(c)];
        t.SetNumMisVal(nMissingT[static_cast<size_t>(c)].load());
        mpYPred->AddVprimV(t, mC[a0 + c + 1], 1.0f);
        mT = t;
        ++miCompComputed;
    }
    mpXResiduals = nullptr;
    mpOwnX.reset();
    return T;
}
