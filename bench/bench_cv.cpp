// Benchmarks of score prediction and cross-validation.
//
// Prediction: rows per second of the PCA and PLS predictions of 100,000 new
// rows of 1,000 variables with 5 components, complete and with 30 % missing
// values, on exactly the number of threads given as an argument (1 and 8);
// beside them the time of merely reading those rows once (the
// memory-bandwidth bound of any prediction, which has to read every value at
// least once).
//
// Cross-validation: PLS (one component) and O2PLS (one predictive and one
// X-side orthogonal component) with 7 groups on 10,000 x 2,000; a single
// iteration each.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <immintrin.h>
#include <omp.h>

#include "nc/mat/DataMatrix.h"
#include "nc/mat/kernels/ExactSum.h"
#include "nc/mat/O2PLSCrossValidation.h"
#include "nc/mat/PCAPrediction.h"
#include "nc/mat/PLSCrossValidation.h"
#include "nc/mat/kernels/PLSPrediction.h"
#include "nc/mat/kernels/ScoreEstimator.h"
#include "nc/mat/ThreadingControl.h"
#include "nc/mat/pls.h"
#include "utl/Exception.h"

namespace
{
using FMatrix = NCDataMatrix<float>;
using FVector = NCDataVector<float>;

constexpr int kPredRows = 100000, kPredCols = 1000, kComponents = 5;
constexpr int kCVRows = 10000, kCVCols = 2000, kCVY = 4, kGroups = 7;

// rows x cols with eight latent directions plus noise; a share of the
// values missing.
FMatrix MakeData(int rows, int cols, float missingShare, unsigned seed)
{
    std::mt19937 gen(seed);
    std::normal_distribution<float> nd;
    std::uniform_real_distribution<float> ud;
    std::vector<float> basis(static_cast<size_t>(cols) * 8);
    for (auto& b : basis)
        b = nd(gen);
    FMatrix m(rows, cols, 0.0f);
    for (int i = 1; i <= rows; ++i) {
        float t[8];
        for (float& v : t)
            v = nd(gen);
        FVector x(cols, 0.0f);
        for (int j = 1; j <= cols; ++j) {
            float v = 0.3f * nd(gen);
            for (int a = 0; a < 8; ++a)
                v += t[a] * basis[static_cast<size_t>(a) * cols + static_cast<size_t>(j - 1)] / float(a + 1);
            x(j, missingShare > 0 && ud(gen) < missingShare ? -99.0f : v);
        }
        m.SetRow(i, x);
    }
    return m;
}

// The new rows of the prediction benchmarks; one data set at a time is kept.
const FMatrix& PredictionData(bool bMissing)
{
    static std::unique_ptr<FMatrix> pData;
    static int kind = -1;
    if (kind != static_cast<int>(bMissing)) {
        pData.reset();
        pData = std::make_unique<FMatrix>(MakeData(kPredRows, kPredCols, bMissing ? 0.3f : 0.0f, 7));
        kind = static_cast<int>(bMissing);
    }
    return *pData;
}

// Orthonormal-ish model vectors: 5 x 1,000 loadings / weights, 5 x 3 Y weights.
FMatrix ModelRows(int rows, int cols, unsigned seed)
{
    std::mt19937 gen(seed);
    std::normal_distribution<float> nd;
    FMatrix m(rows, cols, 0.0f);
    for (int a = 1; a <= rows; ++a) {
        FVector v(cols, 0.0f);
        for (int j = 1; j <= cols; ++j)
            v(j, nd(gen));
        v.Normalise();
        m.SetRow(a, v);
    }
    return m;
}

// Exactly n threads of the threading switch, or every processor for n = 0.
// The runtime's dynamic team adjustment is switched off, so that the team has
// that many threads on a busy machine too.
void UseThreads(int n)
{
    using NCMultiThreading::ThreadingControl;
    ThreadingControl::Reset();
    omp_set_dynamic(0);
    if (n > 0) {
        ThreadingControl::SetNumberOfProcessors(n);
        ThreadingControl::SetThreadingIsOn(n > 1);
    }
}

std::string ThreadsLabel()
{
    const int n = NCMultiThreading::ThreadingControl::GetNumberOfThreads();
    return std::to_string(n) + (n == 1 ? " thread" : " threads");
}

void Label(benchmark::State& state, bool bMissing)
{
    state.SetLabel(std::string(bMissing ? "30% missing, " : "complete, ") + ThreadsLabel());
}

// Reading every value of the rows once (sum of the present values) at memory
// speed: sixteen independent float lanes per row, which the compiler turns
// into vector adds, so the pass is bound by the reads and not by the latency
// of one chain of float additions.
void BM_ReadRows(benchmark::State& state)
{
    const bool bMissing = state.range(0) != 0;
    const FMatrix& X = PredictionData(bMissing);
    UseThreads(static_cast<int>(state.range(1)));
    const int nThreads = NCMultiThreading::ThreadingControl::GetNumberOfThreads();
    constexpr int kLanes = 16;
    for (auto _ : state) {
        double total = 0;
#pragma omp parallel for schedule(static) reduction(+ : total) num_threads(nThreads)
        for (int i = 1; i <= kPredRows; ++i) {
            const float* p = X[i].GetBuffer() + 1;
            float acc[kLanes] = {};
            int j = 0;
            for (; j + kLanes <= kPredCols; j += kLanes)
                for (int l = 0; l < kLanes; ++l)
                    acc[l] += p[j + l] == -99.0f ? 0.0f : p[j + l];
            for (; j < kPredCols; ++j)
                acc[0] += p[j] == -99.0f ? 0.0f : p[j];
            double s = 0;
            for (const float a : acc)
                s += a;
            total += s;
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * kPredRows);
    state.SetBytesProcessed(state.iterations() * int64_t(kPredRows) * kPredCols * int64_t(sizeof(float)));
    Label(state, bMissing);
}

// The floors of the exact scores: the prediction of kPredRows rows with
// kComponents components adds kPredRows x kPredCols x kComponents products
// into long double chains, which only the x87 unit adds, one addition a
// cycle at best. BM_CycleFloor runs that many cycles: a chain of dependent
// integer additions (one cycle each), split over the threads. BM_X87Floor
// makes that many x87 additions in the prediction's own form (eight chains
// a column, from products in the cache), split likewise: the rate this
// processor reaches.
constexpr long long kScoreAdditions = static_cast<long long>(kPredRows) * kPredCols * kComponents;

long long CycleChain(long long n)
{
    long long x = 0;
    for (long long i = 0; i < n; i += 8)
        asm volatile("add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\t"
                     "add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0"
                     : "+r"(x));
    return x;
}

long double X87Chains(long long n)
{
    constexpr int kPiece = 16;
    alignas(64) double q[8][kPiece];
    for (int b = 0; b < 8; ++b)
        for (int k = 0; k < kPiece; ++k)
            q[b][k] = 1e-3 * (b + 1) + 1e-6 * k;
    benchmark::DoNotOptimize(q);
    long double s0 = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0, s5 = 0, s6 = 0, s7 = 0;
    // The columns unrolled, a compiler barrier after each (as the AVX2
    // kernel adds them): a rolled loop pays the exchanges that bring the
    // chains back into place at its top, about 10 % on this processor.
    for (long long r = 0; r < n / (8 * kPiece); ++r) {
#pragma GCC unroll 16
        for (int k = 0; k < kPiece; ++k) {
            s0 += q[0][k];
            s1 += q[1][k];
            s2 += q[2][k];
            s3 += q[3][k];
            s4 += q[4][k];
            s5 += q[5][k];
            s6 += q[6][k];
            s7 += q[7][k];
            asm volatile("" ::: "memory");
        }
    }
    return s0 + s1 + s2 + s3 + s4 + s5 + s6 + s7;
}

void BM_CycleFloor(benchmark::State& state)
{
    UseThreads(static_cast<int>(state.range(0)));
    const int nThreads = NCMultiThreading::ThreadingControl::GetNumberOfThreads();
    for (auto _ : state) {
        long long total = 0;
#pragma omp parallel num_threads(nThreads) reduction(+ : total)
        total += CycleChain(kScoreAdditions / omp_get_num_threads());
        benchmark::DoNotOptimize(total);
    }
    state.SetLabel(ThreadsLabel());
}

void BM_X87Floor(benchmark::State& state)
{
    UseThreads(static_cast<int>(state.range(0)));
    const int nThreads = NCMultiThreading::ThreadingControl::GetNumberOfThreads();
    for (auto _ : state) {
        double total = 0;
#pragma omp parallel num_threads(nThreads) reduction(+ : total)
        total += static_cast<double>(X87Chains(kScoreAdditions / omp_get_num_threads()));
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * kScoreAdditions);
    state.SetLabel(ThreadsLabel());
}

// The floor of the X residuals the full PLS prediction adds to its scores
// and predicted Y: a fresh matrix of kPredRows rows of kPredCols floats made
// as the prediction makes its residual rows (the rows' records and buffers
// in one block, the buffers left for their writers to touch first), each
// row written once with plain values by one thread of exactly that many, in
// chunks of kFreshChunkRows rows as the prediction hands them out, and the
// matrix freed. args: threads.
constexpr int kFreshChunkRows = 512;

void BM_FreshRowsFloor(benchmark::State& state)
{
    UseThreads(static_cast<int>(state.range(0)));
    const int nThreads = NCMultiThreading::ThreadingControl::GetNumberOfThreads();
    for (auto _ : state) {
        FMatrix E(kPredRows, kPredCols, FMatrix::OneBlockUnfilled{});
        const std::unique_ptr<float*[]> pRows(FMatrix::GetMatrixAsPointerPointer(E));
        float* const* ppRows = pRows.get();
#pragma omp parallel for num_threads(nThreads) schedule(dynamic, kFreshChunkRows)
        for (int i = 1; i <= kPredRows; ++i) {
            const float v = static_cast<float>(i) * 1e-3f;
            float* e = ppRows[i] + 1;
#pragma omp simd
            for (int j = 0; j < kPredCols; ++j)
                e[j] = v;
        }
        benchmark::DoNotOptimize(ppRows[kPredRows][kPredCols]);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kPredRows) * kPredCols * int64_t(sizeof(float)));
    state.SetLabel(ThreadsLabel());
}

// The floor of the PCA prediction's sums on complete rows: each of the
// kComponents scores of a row is one exact row sum of its 1,000 float
// products (NCExactSum::RowSums, ScoreEstimator::kBatchRows rows at a time),
// here formed as often as the prediction forms them but on rows that stay in
// the cache (each thread's own copy of the first rows), so without the loads
// of the rows and without the deflations between the components. With the
// argument deflations 1 the deflations of the prediction (kComponents - 1 a
// row) are made as well, in the cache: the arithmetic of the prediction
// without its reads. args: threads, deflations.
void BM_PCASumsFloor(benchmark::State& state)
{
    const FMatrix& X = PredictionData(false);
    const FMatrix P = ModelRows(kComponents, kPredCols, 11);
    const bool bDeflate = state.range(1) != 0;
    UseThreads(static_cast<int>(state.range(0)));
    const int nThreads = NCMultiThreading::ThreadingControl::GetNumberOfThreads();
    constexpr int R = ScoreEstimator::kBatchRows;
    std::vector<float> loadings(static_cast<size_t>(kComponents) * kPredCols);
    for (int a = 1; a <= kComponents; ++a)
        for (int j = 1; j <= kPredCols; ++j)
            loadings[static_cast<size_t>(a - 1) * kPredCols + static_cast<size_t>(j - 1)] = P[a][j];
    if (NCExactSum::ActivePath() == NCExactSum::Path::Baseline) {
        state.SkipWithError("the processor has no fast row sums");
        return;
    }
    for (auto _ : state) {
        double total = 0;
#pragma omp parallel num_threads(nThreads) reduction(+ : total)
        {
            std::vector<float> rows(static_cast<size_t>(R) * kPredCols);
            for (int b = 0; b < R; ++b)
                std::copy(X[b + 1].GetBuffer() + 1, X[b + 1].GetBuffer() + 1 + kPredCols,
                          rows.begin() + static_cast<std::ptrdiff_t>(b) * kPredCols);
            std::vector<float> work(rows);
            const float* r[R];
            float* e[R];
            for (int b = 0; b < R; ++b) {
                r[b] = rows.data() + static_cast<size_t>(b) * kPredCols;
                e[b] = work.data() + static_cast<size_t>(b) * kPredCols;
            }
            long double acc = 0;
#pragma omp for schedule(dynamic, 32)
            for (int batch = 0; batch < kPredRows / R; ++batch)
                for (int a = 0; a < kComponents; ++a) {
                    const float* p = loadings.data() + static_cast<size_t>(a) * kPredCols;
                    long double s[R];
                    NCExactSum::RowSums(bDeflate && a > 0 ? e : r, p, nullptr, R, kPredCols, s);
                    acc += s[0];
                    if (bDeflate && a + 1 < kComponents)
                        for (int b = 0; b < R; ++b)
                            NCExactSum::Deflate(e[b], a == 0 ? r[b] : e[b], p, static_cast<float>(s[b]), kPredCols);
                }
            total += static_cast<double>(acc);
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * kPredRows);
    state.SetLabel(std::string(bDeflate ? "sums and deflations, " : "sums, ") + ThreadsLabel());
}

// The floors of the rows with missing values: the long double additions
// that the calculation of each row needs on its present values, made as x87
// chains in the prediction's own form (eight chains, products in the cache,
// as BM_X87Floor), split over the team. kind 0, PCA: kComponents^2 products
// of each present value (the cross products of the present columns and the
// products with the row), the least a regression on the present values
// could add, not the regression the prediction makes (BM_PCARegressionFloor
// is that one); kind 1, PLS: each component's score, two sums of each
// present value (w x and w w), the chains alone, without the deflations and
// the exact products the scores are formed from (BM_PLSMissingFloor adds
// them). args: kind, threads.
void BM_MissingFloor(benchmark::State& state)
{
    const FMatrix& X = PredictionData(true);
    const bool bPLS = state.range(0) != 0;
    UseThreads(static_cast<int>(state.range(1)));
    const int nThreads = NCMultiThreading::ThreadingControl::GetNumberOfThreads();
    const long long present = static_cast<long long>(kPredRows) * kPredCols - X.GetNumMisVal();
    const long long additions = present * (bPLS ? 2 * kComponents : kComponents * kComponents);
    for (auto _ : state) {
        double total = 0;
#pragma omp parallel num_threads(nThreads) reduction(+ : total)
        total += static_cast<double>(X87Chains(additions / omp_get_num_threads()));
        benchmark::DoNotOptimize(total);
    }
    state.counters["additions"] = static_cast<double>(additions);
    state.SetItemsProcessed(state.iterations() * kPredRows);
    state.SetLabel(std::string(bPLS ? "PLS scores on the present values, " : "PCA regression on the present values, ") +
                   ThreadsLabel());
}

// The vector part of the PLS scores of a row with missing values (the
// arithmetic of each component's step that the x87 chains do not make):
// with bDeflate the K values of x are first deflated in float, x + p f, a
// result of exactly -99 moved to the float below it and a missing value left
// missing, and stored to out where bStore (a later component reads them);
// then the K exact double products w x (of the deflated values) go to q.
template <bool bDeflate, bool bStore>
[[gnu::target("avx2")]] void MissingRowStep(const float* x, const float* p, float f, const double* w, float* out,
                                            double* q, int K)
{
    const __m256 vMis = _mm256_set1_ps(-99.0f), vf = _mm256_set1_ps(f);
    const __m256 vBelow = _mm256_set1_ps(std::nextafter(-99.0f, -std::numeric_limits<float>::infinity()));
    for (int j = 0; j + 8 <= K; j += 8) {
        __m256 v = _mm256_loadu_ps(x + j);
        if constexpr (bDeflate) {
            const __m256 keep = _mm256_cmp_ps(v, vMis, _CMP_NEQ_UQ);
            const __m256 d = _mm256_add_ps(v, _mm256_mul_ps(_mm256_loadu_ps(p + j), vf));
            v = _mm256_blendv_ps(d, vBelow, _mm256_cmp_ps(d, vMis, _CMP_EQ_OQ));
            if constexpr (bStore) {
                v = _mm256_blendv_ps(vMis, v, keep);
                _mm256_storeu_ps(out + j, v);
            }
        }
        _mm256_storeu_pd(q + j, _mm256_mul_pd(_mm256_loadu_pd(w + j), _mm256_cvtps_pd(_mm256_castps256_ps128(v))));
        _mm256_storeu_pd(q + j + 4,
                         _mm256_mul_pd(_mm256_loadu_pd(w + j + 4), _mm256_cvtps_pd(_mm256_extractf128_ps(v, 1))));
    }
}

// The floor of the arithmetic the PLS scores of rows with missing values
// need, without the loads: for every component of each row (four rows a
// group, as the prediction takes them), the vector step above (the
// deflation from the second component on, stored where another follows,
// and the products), then the two long double chains of each present value
// (w x and w w) as BM_MissingFloor/1 makes them, eight chains side by side
// over the terms in column order (without the positions: as if the present
// terms came packed for free). The rows and their terms stay in each
// thread's cache (the first four rows of the data, their own present
// counts). BM_MissingFloor/1 is its chains alone. args: threads.
void BM_PLSMissingFloor(benchmark::State& state)
{
    const FMatrix& X = PredictionData(true);
    const FMatrix W = ModelRows(kComponents, kPredCols, 12);
    const FMatrix P = ModelRows(kComponents, kPredCols, 13);
    UseThreads(static_cast<int>(state.range(0)));
    const int nThreads = NCMultiThreading::ThreadingControl::GetNumberOfThreads();
    constexpr int R = 4, K = kPredCols;
    static_assert(K % 8 == 0);
    std::vector<double> w(static_cast<size_t>(kComponents) * K), w2(w.size());
    std::vector<float> p(w.size());
    for (int a = 0; a < kComponents; ++a)
        for (int j = 0; j < K; ++j) {
            const size_t at = static_cast<size_t>(a) * K + static_cast<size_t>(j);
            w[at] = W[a + 1][j + 1];
            w2[at] = w[at] * w[at];
            p[at] = P[a + 1][j + 1];
        }
    int present[R];
    for (int b = 0; b < R; ++b)
        present[b] = K - X[b + 1].GetNumMisVal();
    const int L = *std::max_element(present, present + R);
    for (auto _ : state) {
        double total = 0;
#pragma omp parallel num_threads(nThreads) reduction(+ : total)
        {
            std::vector<float> rows(static_cast<size_t>(R) * K), work(rows.size());
            std::vector<double> terms(static_cast<size_t>(R) * K);
            for (int b = 0; b < R; ++b)
                std::copy(X[b + 1].GetBuffer() + 1, X[b + 1].GetBuffer() + 1 + K,
                          rows.begin() + static_cast<std::ptrdiff_t>(b) * K);
            long double acc = 0;
#pragma omp for schedule(dynamic, 32)
            for (int group = 0; group < kPredRows / R; ++group)
                for (int a = 0; a < kComponents; ++a) {
                    const size_t wa = static_cast<size_t>(a) * K;
                    for (int b = 0; b < R; ++b) {
                        const size_t at = static_cast<size_t>(b) * K;
                        float* e = work.data() + at;
                        double* q = terms.data() + at;
                        const float f = -0.01f * static_cast<float>(b + 1);
                        if (a == 0)
                            MissingRowStep<false, false>(rows.data() + at, nullptr, 0, w.data() + wa, nullptr, q, K);
                        else if (a + 1 < kComponents)
                            MissingRowStep<true, true>(a == 1 ? rows.data() + at : e, p.data() + wa - K, f,
                                                       w.data() + wa, e, q, K);
                        else
                            MissingRowStep<true, false>(e, p.data() + wa - K, f, w.data() + wa, nullptr, q, K);
                    }
                    const double *q0 = terms.data(), *q1 = q0 + K, *q2 = q1 + K, *q3 = q2 + K;
                    // Each row's squares from another component's weights,
                    // so that no two of the eight chains are the same sum
                    // (which the compiler could form once).
                    const double* v[R];
                    for (int b = 0; b < R; ++b)
                        v[b] = w2.data() + static_cast<size_t>((a + b) % kComponents) * K;
                    const double *v0 = v[0], *v1 = v[1], *v2 = v[2], *v3 = v[3];
                    long double a0 = 0, a1 = 0, a2 = 0, a3 = 0, b0 = 0, b1 = 0, b2 = 0, b3 = 0;
#pragma GCC unroll 1
                    for (int k = 0; k < L; ++k) {
                        a0 += q0[k];
                        b0 += v0[k];
                        a1 += q1[k];
                        b1 += v1[k];
                        a2 += q2[k];
                        b2 += v2[k];
                        a3 += q3[k];
                        b3 += v3[k];
                    }
                    acc += a0 / b0 + a1 / b1 + a2 / b2 + a3 / b3;
                }
            total += static_cast<double>(acc);
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * kPredRows);
    state.SetLabel("PLS scores' arithmetic on the present values, " + ThreadsLabel());
}

// The components the PCA prediction's regression on the present values takes
// for the first n rows of X (with missing values) on the loadings P: those
// of the one-response PLS of the row on P' that the regression follows
// (components while fewer than the present values and the loadings, the Y
// weight below 2 and the X residual above 1e-5 of the row's sum of squares).
std::vector<int> RegressionComponents(const FMatrix& X, const FMatrix& P, int n)
{
    FMatrix PT(P);
    PT.Transpose();
    std::vector<int> counts;
    for (int i = 1; i <= n; ++i) {
        const FVector& x = X[i];
        const int iPresent = x.Size() - x.GetNumMisVal();
        const long double SSx = x.GetSS();
        NCPLS pls(&PT, &x, 200);
        while (true) {
            try {
                pls.NextComponent(nullptr, nullptr, true, true);
            } catch (const Exception&) {
                break;
            }
            pls.CalculateResiduals();
            const int a = pls.miNumComponents;
            if (a >= std::min(iPresent, P.SizeRows()) || !((*pls.mpYWeights)[a][1] < 2.0f) ||
                pls.mpXResiduals->GetSS() <= SSx * 0.00001L)
                break;
        }
        counts.push_back(pls.miNumComponents);
    }
    return counts;
}

// n long double quotients of the floats t by d, each stored as float into
// out (the scores' divisions of the regression), side by side.
long double X87Quotients(const float* t, int n, long double d, float* out)
{
    for (int i = 0; i < n; ++i)
        out[i] = static_cast<float>(static_cast<long double>(t[i]) / d);
    benchmark::DoNotOptimize(out);
    return out[0];
}

// The double sum of the n float squares of v, four SSE2 sums side by side
// (the deflated block's sum of squares as the prediction forms it).
double DoubleSquares(const float* v, int n)
{
    __m128d s0 = _mm_setzero_pd(), s1 = s0, s2 = s0, s3 = s0;
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128 a = _mm_loadu_ps(v + i), b = _mm_loadu_ps(v + i + 4);
        const __m128 qa = _mm_mul_ps(a, a), qb = _mm_mul_ps(b, b);
        s0 = _mm_add_pd(s0, _mm_cvtps_pd(qa));
        s1 = _mm_add_pd(s1, _mm_cvtps_pd(_mm_movehl_ps(qa, qa)));
        s2 = _mm_add_pd(s2, _mm_cvtps_pd(qb));
        s3 = _mm_add_pd(s3, _mm_cvtps_pd(_mm_movehl_ps(qb, qb)));
    }
    double ss = 0;
    for (; i < n; ++i)
        ss += static_cast<double>(v[i] * v[i]);
    const __m128d all = _mm_add_pd(_mm_add_pd(s0, s1), _mm_add_pd(s2, s3));
    return ss + _mm_cvtsd_f64(all) + _mm_cvtsd_f64(_mm_unpackhi_pd(all, all));
}

// The floor of the PCA prediction's regression on the present values of a
// row with missing values (ScoreEstimator's flat regression: the
// one-response PLS of the row's present values y on the kComponents = A
// columns of the K x A block of loadings, K = kPredCols): the sums it makes,
// in their own kind, on data that stays in each thread's cache, so without
// the load of the row, the copy of the block, the deflations and the
// coefficients. Each component makes, over all K rows of the block:
//  - the weights X'y and y'y over the rows where y is present: A + 1 exact
//    row sums of K products (NCExactSum::RowSums, masked);
//  - the scores X w / w'w: K long double chains of A float products and K
//    long double divisions stored as float (here the K A additions as the
//    eight chains of BM_X87Floor, the divisions side by side);
//  - the loadings X't and t't: A + 1 exact row sums of K products; y't and
//    t't over the rows where y is present: 2 more, masked;
//  - after each component but the last, the sum of squares of the deflated
//    block: K A float squares added in double, four SSE2 sums side by side,
//    as the prediction adds them (its long double chain is formed only where
//    the double sum's error range leaves a comparison open).
// That is 2 A + 4 = 14 exact sums of K products ((2 A + 4) K = 14,000
// terms), K A = 5,000 x87 additions, K A = 5,000 double squares and K =
// 1,000 divisions a component (the last one's block sum of squares left
// out). A row takes the components the
// regression takes on the benchmark's rows (counted on the first 256 and
// repeated), their mean given as the counter "components" (about 1.6 here:
// most rows stop on the Y weight). The floor leaves out the weights pass of
// a component that then fails its correlation measure and the block sum of
// squares that ends a row on the residual's size, so it is a lower bound.
// With the argument divisions 0 the divisions are left out (the sums
// alone). args: threads, divisions.
void BM_PCARegressionFloor(benchmark::State& state)
{
    const FMatrix& X = PredictionData(true);
    const FMatrix P = ModelRows(kComponents, kPredCols, 11);
    const bool bDivide = state.range(1) != 0;
    UseThreads(static_cast<int>(state.range(0)));
    const int nThreads = NCMultiThreading::ThreadingControl::GetNumberOfThreads();
    if (NCExactSum::ActivePath() == NCExactSum::Path::Baseline) {
        state.SkipWithError("the processor has no fast row sums");
        return;
    }
    const std::vector<int> components = RegressionComponents(X, P, 256);
    constexpr int K = kPredCols, A = kComponents;
    for (auto _ : state) {
        double total = 0;
#pragma omp parallel num_threads(nThreads) reduction(+ : total)
        {
            // The block, the row (the first row of X) and its scores, in the
            // thread's cache.
            std::vector<float> block(static_cast<size_t>(K) * A), y(K), t(K), q(K);
            std::vector<unsigned> use(K);
            for (int a = 1; a <= A; ++a)
                for (int j = 1; j <= K; ++j)
                    block[static_cast<size_t>(a - 1) * K + static_cast<size_t>(j - 1)] = P[a][j];
            for (int j = 1; j <= K; ++j) {
                const float v = X[1][j];
                use[static_cast<size_t>(j - 1)] = v == -99.0f ? 0u : ~0u;
                y[static_cast<size_t>(j - 1)] = v == -99.0f ? 0.0f : v;
                t[static_cast<size_t>(j - 1)] = 0.03f * v;
            }
            const float* rows[A + 1];
            for (int a = 0; a < A; ++a)
                rows[a] = block.data() + static_cast<size_t>(a) * K;
            long double acc = 0;
#pragma omp for schedule(static)
            for (int i = 0; i < kPredRows; ++i) {
                const int nComp = components[static_cast<size_t>(i) % components.size()];
                for (int c = 0; c < nComp; ++c) {
                    long double s[A + 1], e[2];
                    rows[A] = y.data();
                    NCExactSum::RowSums(rows, y.data(), use.data(), A + 1, K, s);
                    acc += X87Chains(static_cast<long long>(K) * A);
                    if (bDivide)
                        acc += X87Quotients(t.data(), K, s[A], q.data());
                    rows[A] = t.data();
                    NCExactSum::RowSums(rows, t.data(), nullptr, A + 1, K, s);
                    const float* yt[2] = {y.data(), t.data()};
                    NCExactSum::RowSums(yt, t.data(), use.data(), 2, K, e);
                    if (c + 1 < nComp)
                        acc += DoubleSquares(block.data(), K * A);
                    acc += s[0] + e[0];
                }
            }
            total += static_cast<double>(acc);
        }
        benchmark::DoNotOptimize(total);
    }
    double mean = 0;
    for (const int c : components)
        mean += c;
    state.counters["components"] = mean / static_cast<double>(components.size());
    state.SetItemsProcessed(state.iterations() * kPredRows);
    state.SetLabel(std::string(bDivide ? "sums and divisions, " : "sums, ") + ThreadsLabel());
}

// args: missing, threads, residuals. With residuals 1 the X residuals after
// the last component are formed as well, as the model forms them when a
// result asks for them (NCResidualsAfter).
void BM_PCAPrediction(benchmark::State& state)
{
    const bool bMissing = state.range(0) != 0, bResiduals = state.range(2) != 0;
    const FMatrix& X = PredictionData(bMissing);
    const FMatrix P = ModelRows(kComponents, kPredCols, 11);
    UseThreads(static_cast<int>(state.range(1)));
    for (auto _ : state) {
        NCPCAPred pred(&X, &P, 200, 0.99999f);
        benchmark::DoNotOptimize(pred.mScores.GetNumMisVal());
        if (bResiduals)
            benchmark::DoNotOptimize(NCResidualsAfter(X, pred.mScores, P, kComponents).GetNumMisVal());
    }
    state.SetItemsProcessed(state.iterations() * kPredRows);
    state.SetBytesProcessed(state.iterations() * int64_t(kPredRows) * kPredCols * int64_t(sizeof(float)));
    Label(state, bMissing);
}

// The roads of the PLS prediction of all five components (third argument):
enum PLSRoad
{
    // scores, X residuals and predicted Y, one component at a time
    // (CalcNextComponent five times);
    kSteps = 0,
    // the scores and predicted Y only, without the X residuals
    // (CalcScoresAndY);
    kScoresAndY = 1,
    // scores, X residuals and predicted Y in one pass over the rows
    // (CalcScoresYAndResiduals);
    kOnePass = 2,
    // the scores and predicted Y, then the X residuals from the scores, as
    // the model forms them when a result asks for them (NCResidualsAfter).
    kResidualsAfter = 3,
};

// args: missing, threads, road.
void BM_PLSPrediction(benchmark::State& state)
{
    const bool bMissing = state.range(0) != 0;
    const auto road = static_cast<PLSRoad>(state.range(2));
    const FMatrix& X = PredictionData(bMissing);
    const FMatrix W = ModelRows(kComponents, kPredCols, 12);
    const FMatrix P = ModelRows(kComponents, kPredCols, 13);
    const FMatrix C = ModelRows(kComponents, 3, 14);
    UseThreads(static_cast<int>(state.range(1)));
    for (auto _ : state) {
        NCPLSPred pred(&X, &W, &P, &C, 0.9999f);
        switch (road) {
        case kSteps:
            for (int a = 0; a < kComponents; ++a)
                pred.CalcNextComponent();
            benchmark::DoNotOptimize(pred.mpXResiduals->GetNumMisVal());
            break;
        case kScoresAndY:
            benchmark::DoNotOptimize(pred.CalcScoresAndY().size());
            break;
        case kOnePass:
            benchmark::DoNotOptimize(pred.CalcScoresYAndResiduals().size());
            benchmark::DoNotOptimize(pred.mpXResiduals->GetNumMisVal());
            break;
        case kResidualsAfter: {
            const std::vector<FVector> T = pred.CalcScoresAndY();
            FMatrix Tm(0, kPredRows);
            for (const FVector& t : T)
                Tm.InsertRow(Tm.SizeRows() + 1, t);
            benchmark::DoNotOptimize(NCResidualsAfter(X, Tm, P, kComponents).GetNumMisVal());
            break;
        }
        }
        benchmark::DoNotOptimize(pred.mpYPred->GetNumMisVal());
    }
    state.SetItemsProcessed(state.iterations() * kPredRows);
    state.SetBytesProcessed(state.iterations() * int64_t(kPredRows) * kPredCols * int64_t(sizeof(float)));
    Label(state, bMissing);
}

// The predicted Y of the prediction benchmarks alone: made (kPredRows x 3,
// every value 0) and freed on the calling thread, as the prediction's owner
// does it around the parallel work.
// Argument 1: in one allocation, as the prediction makes it.
void BM_PredictedYMatrix(benchmark::State& state)
{
    const bool bOneBlock = state.range(0) != 0;
    for (auto _ : state) {
        const FMatrix Y = bOneBlock ? FMatrix(kPredRows, 3, 0.0f, FMatrix::OneBlock{}) : FMatrix(kPredRows, 3, 0.0f);
        benchmark::DoNotOptimize(Y.GetNumMisVal());
    }
    state.SetItemsProcessed(state.iterations() * kPredRows);
    state.SetLabel(bOneBlock ? "one allocation" : "a buffer and a share record a row");
}

const FMatrix& CVX()
{
    static const FMatrix X = MakeData(kCVRows, kCVCols, 0.0f, 21);
    return X;
}

// Y from the first columns of X plus noise.
const FMatrix& CVY()
{
    static const FMatrix Y = [] {
        const FMatrix& X = CVX();
        std::mt19937 gen(22);
        std::normal_distribution<float> nd;
        FMatrix y(kCVRows, kCVY, 0.0f);
        for (int i = 1; i <= kCVRows; ++i)
            for (int m = 1; m <= kCVY; ++m)
                y(i, m, X[i][m] - 0.5f * X[i][m + kCVY] + 0.2f * nd(gen));
        return y;
    }();
    return Y;
}

FVector ColumnSS(const FMatrix& M)
{
    FVector v(M.SizeColumns(), 0.0f);
    for (int j = 1; j <= M.SizeColumns(); ++j)
        v(j, static_cast<float>(M.GetColumnSS(j, 0.0L)));
    return v;
}

void BM_PLSCrossValidation(benchmark::State& state)
{
    const bool bAll = state.range(0) != 0;
    const FMatrix& X = CVX();
    const FMatrix& Y = CVY();
    const FVector ref = ColumnSS(Y);
    UseThreads(bAll ? 0 : 1);
    for (auto _ : state) {
        state.PauseTiming();
        NCPLS pls(&X, &Y, 200);
        pls.NextComponent(nullptr, nullptr, true, true);
        const FVector w = (*pls.mpWeights)[1];
        state.ResumeTiming();
        PLSCrossValidation cv(&pls, kGroups, nullptr);
        cv.NextComponent(&w, 200, ref, nullptr, true);
        benchmark::DoNotOptimize(cv.mfQ2);
    }
    state.SetLabel(bAll ? "7 groups, all threads" : "7 groups, 1 thread");
}

void BM_O2PLSCrossValidation(benchmark::State& state)
{
    const bool bAll = state.range(0) != 0;
    const FMatrix& X = CVX();
    const FMatrix& Y = CVY();
    UseThreads(bAll ? 0 : 1);
    for (auto _ : state) {
        O2PLSCrossValidation cv(&X, &Y, kGroups, nullptr, nullptr, 200, 1, 1, 0);
        benchmark::DoNotOptimize(cv.mQ2.Size());
    }
    state.SetLabel(bAll ? "A=1, Ax=1, Ay=0, 7 groups, all threads" : "A=1, Ax=1, Ay=0, 7 groups, 1 thread");
}
} // namespace

// {missing, threads[, ...]}; grouped by data set so that each is built once.
// Rates are per wall-clock second: the work runs on the team, not only on the
// benchmark's own thread.
BENCHMARK(BM_ReadRows)->Args({0, 1})->Args({0, 8})->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CycleFloor)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_X87Floor)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreshRowsFloor)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PCASumsFloor)
    ->Args({1, 0})
    ->Args({8, 0})
    ->Args({1, 1})
    ->Args({8, 1})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PCAPrediction)->Args({0, 1, 0})->Args({0, 8, 0})->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PCAPrediction)
    ->Name("BM_PCAPredictionResiduals")
    ->Args({0, 1, 1})
    ->Args({0, 8, 1})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PLSPrediction)
    ->Args({0, 1, kOnePass})
    ->Args({0, 8, kOnePass})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PLSPrediction)
    ->Name("BM_PLSPredictionSteps")
    ->Args({0, 1, kSteps})
    ->Args({0, 8, kSteps})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PLSPrediction)
    ->Name("BM_PLSPredictionResidualsAfter")
    ->Args({0, 1, kResidualsAfter})
    ->Args({0, 8, kResidualsAfter})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PredictedYMatrix)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PLSPrediction)
    ->Name("BM_PLSPredictionScoresAndY")
    ->Args({0, 1, kScoresAndY})
    ->Args({0, 8, kScoresAndY})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadRows)
    ->Name("BM_ReadRows_Missing")
    ->Args({1, 1})
    ->Args({1, 8})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PCAPrediction)
    ->Name("BM_PCAPrediction_Missing")
    ->Args({1, 1, 0})
    ->Args({1, 8, 0})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PLSPrediction)
    ->Name("BM_PLSPrediction_Missing")
    ->Args({1, 1, kOnePass})
    ->Args({1, 8, kOnePass})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PLSPrediction)
    ->Name("BM_PLSPredictionScoresAndY_Missing")
    ->Args({1, 1, kScoresAndY})
    ->Args({1, 8, kScoresAndY})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MissingFloor)
    ->Args({0, 1})
    ->Args({0, 8})
    ->Args({1, 1})
    ->Args({1, 8})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PLSMissingFloor)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PCARegressionFloor)
    ->Args({1, 1})
    ->Args({8, 1})
    ->Args({1, 0})
    ->Args({8, 0})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PLSPrediction)
    ->Name("BM_PLSPredictionSteps_Missing")
    ->Args({1, 1, kSteps})
    ->Args({1, 8, kSteps})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PLSCrossValidation)->Arg(0)->Arg(1)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_O2PLSCrossValidation)->Arg(0)->Arg(1)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
