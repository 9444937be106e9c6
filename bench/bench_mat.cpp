// Benchmarks of the matrix products and the NIPALS column kernel.
//
// Every benchmark runs at 1 thread and at all threads (the argument). Besides
// its own time it reports two ratios as counters:
//   vs_blas - our time / OpenBLAS (cblas_dgemm or cblas_dgemv on double
//             copies of the same shapes, same thread count), when built with
//             OpenBLAS;
//   vs_copy - our time / a plain copy of the operand bytes on the same
//             number of threads (the memory-bandwidth bound).
// Reference times are the best of a few runs.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include <omp.h>

#include "nc/mat/DataMatrix.h"
#include "nc/mat/ThreadingControl.h"

#ifdef KR_BENCH_HAVE_OPENBLAS
#include <cblas.h>
#endif

namespace
{
using Clock = std::chrono::steady_clock;

NCDataMatrix<float> RandomMatrix(int rows, int cols, unsigned seed, double missFrac = 0.0)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    NCDataMatrix<float> m(rows, cols, 0.0f);
    m.ForceUnlink();
    std::unique_ptr<float*[]> p(NCDataMatrix<float>::GetMatrixAsPointerPointer(m, true));
    for (int i = 1; i <= rows; ++i)
        for (int j = 1; j <= cols; ++j)
            p[i][j] = u(gen) < missFrac ? -99.0f : value(gen);
    m.RecountMisVal();
    return m;
}

NCDataVector<float> RandomVector(int n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    NCDataVector<float> v(n, 0.0f);
    for (int i = 1; i <= n; ++i)
        v(i, value(gen));
    return v;
}

// Row-major double copy of a float matrix.
std::vector<double> ToDouble(const NCDataMatrix<float>& m)
{
    std::vector<double> d(static_cast<size_t>(m.SizeRows()) * static_cast<size_t>(m.SizeColumns()));
    for (int i = 1; i <= m.SizeRows(); ++i)
        for (int j = 1; j <= m.SizeColumns(); ++j)
            d[static_cast<size_t>(i - 1) * m.SizeColumns() + (j - 1)] = m[i][j];
    return d;
}

template <typename Fn>
double BestSeconds(Fn fn, int repeats = 3)
{
    double best = 1e300;
    for (int r = 0; r < repeats; ++r) {
        const auto t0 = Clock::now();
        fn();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    return best;
}

// Time of copying `bytes` bytes with `threads` threads.
double CopySeconds(size_t bytes, int threads)
{
    static std::vector<char> src, dst;
    if (src.size() < bytes) {
        src.assign(bytes, 1);
        dst.assign(bytes, 0);
    }
    return BestSeconds([&] {
#pragma omp parallel num_threads(threads)
        {
            const int t = omp_get_thread_num(), n = omp_get_num_threads();
            const size_t first = bytes * static_cast<size_t>(t) / static_cast<size_t>(n);
            const size_t last = bytes * static_cast<size_t>(t + 1) / static_cast<size_t>(n);
            std::memcpy(dst.data() + first, src.data() + first, last - first);
        }
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    });
}

int Threads(const benchmark::State& state)
{
    return state.range(0) == 0 ? omp_get_num_procs() : static_cast<int>(state.range(0));
}

void UseThreads(int n)
{
    NCMultiThreading::ThreadingControl::SetNumberOfProcessors(n);
    NCMultiThreading::ThreadingControl::SetThreadingIsOn(true);
    // The library lets the OpenMP runtime shrink teams by the system load;
    // the benchmark measures the full team.
    omp_set_dynamic(0);
#ifdef KR_BENCH_HAVE_OPENBLAS
    openblas_set_num_threads(n);
#endif
}

// Runs fn in the benchmark loop and sets the ratio counters.
template <typename Fn>
void Measure(benchmark::State& state, Fn fn, double blasSeconds, double copySeconds)
{
    double total = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        fn();
        total += std::chrono::duration<double>(Clock::now() - t0).count();
    }
    const double ours = total / static_cast<double>(state.iterations());
    if (blasSeconds > 0)
        state.counters["vs_blas"] = ours / blasSeconds;
    if (copySeconds > 0)
        state.counters["vs_copy"] = ours / copySeconds;
    state.counters["threads"] = Threads(state);
}

double GemmSeconds([[maybe_unused]] const std::vector<double>& a, [[maybe_unused]] const std::vector<double>& b,
                   [[maybe_unused]] int m, [[maybe_unused]] int n, [[maybe_unused]] int k,
                   [[maybe_unused]] bool bTransA)
{
#ifdef KR_BENCH_HAVE_OPENBLAS
    std::vector<double> c(static_cast<size_t>(m) * static_cast<size_t>(n));
    return BestSeconds([&] {
        cblas_dgemm(CblasRowMajor, bTransA ? CblasTrans : CblasNoTrans, CblasNoTrans, m, n, k, 1.0, a.data(),
                    bTransA ? m : k, b.data(), n, 0.0, c.data(), n);
        benchmark::DoNotOptimize(c.data());
    });
#else
    return 0;
#endif
}

// X (rows x inner) times Y (inner x cols), no missing values.
void MatMat(benchmark::State& state, int rows, int inner, int cols)
{
    const int threads = Threads(state);
    UseThreads(threads);
    const auto X = RandomMatrix(rows, inner, 1);
    const auto Y = RandomMatrix(inner, cols, 2);
    NCDataMatrix<float> R(rows, cols, 0.0f);
    const double blas = GemmSeconds(ToDouble(X), ToDouble(Y), rows, cols, inner, false);
    const size_t bytes = sizeof(float) * (static_cast<size_t>(rows) * inner + static_cast<size_t>(inner) * cols +
                                          static_cast<size_t>(rows) * cols);
    Measure(
        state, [&] { X.MulMat(Y, R, false); }, blas, CopySeconds(bytes, threads));
}

void BM_MatMat_1000x500_500x500(benchmark::State& state)
{
    MatMat(state, 1000, 500, 500);
}
void BM_MatMat_100000x200_200x10(benchmark::State& state)
{
    MatMat(state, 100000, 200, 10);
}

// X'X of a 10000 x 1000 matrix (MultiplyTransposeThis with itself).
void BM_XtX_10000x1000(benchmark::State& state)
{
    const int threads = Threads(state);
    UseThreads(threads);
    const auto X = RandomMatrix(10000, 1000, 3);
    NCDataMatrix<float> R(1000, 1000, 0.0f);
    const std::vector<double> xd = ToDouble(X);
    const double blas = GemmSeconds(xd, xd, 1000, 1000, 10000, true);
    const size_t bytes = sizeof(float) * (10000u * 1000u + 1000u * 1000u);
    Measure(
        state, [&] { X.MultiplyTransposeThis(X, R, false); }, blas, CopySeconds(bytes, threads));
}

// Matrix times vector, 20000 x 2000.
void BM_MatVec_20000x2000(benchmark::State& state)
{
    const int threads = Threads(state);
    UseThreads(threads);
    const int rows = 20000, cols = 2000;
    const auto X = RandomMatrix(rows, cols, 4);
    const auto v = RandomVector(cols, 5);
    NCDataVector<float> r(rows, 0.0f);
    double blas = 0;
#ifdef KR_BENCH_HAVE_OPENBLAS
    {
        const std::vector<double> xd = ToDouble(X);
        std::vector<double> vd(static_cast<size_t>(cols)), rd(static_cast<size_t>(rows));
        for (int j = 1; j <= cols; ++j)
            vd[static_cast<size_t>(j - 1)] = v[j];
        blas = BestSeconds([&] {
            cblas_dgemv(CblasRowMajor, CblasNoTrans, rows, cols, 1.0, xd.data(), cols, vd.data(), 1, 0.0, rd.data(), 1);
            benchmark::DoNotOptimize(rd.data());
        });
    }
#endif
    const size_t bytes = sizeof(float) * static_cast<size_t>(rows) * cols;
    Measure(
        state, [&] { X.MulMat(v, r); }, blas, CopySeconds(bytes, threads));
}

// One NIPALS column-kernel iteration on 10000 x 2000, with the given fraction
// of missing values.
void NipalsColumn(benchmark::State& state, double missFrac)
{
    const int threads = Threads(state);
    UseThreads(threads);
    const int rows = 10000, cols = 2000;
    const auto X = RandomMatrix(rows, cols, 6, missFrac);
    const auto t = RandomVector(rows, 7);
    NCDataVector<float> p(cols);
    double blas = 0;
#ifdef KR_BENCH_HAVE_OPENBLAS
    {
        // The same work as X' t.
        const std::vector<double> xd = ToDouble(X);
        std::vector<double> td(static_cast<size_t>(rows)), pd(static_cast<size_t>(cols));
        for (int i = 1; i <= rows; ++i)
            td[static_cast<size_t>(i - 1)] = t[i];
        blas = BestSeconds([&] {
            cblas_dgemv(CblasRowMajor, CblasTrans, rows, cols, 1.0, xd.data(), cols, td.data(), 1, 0.0, pd.data(), 1);
            benchmark::DoNotOptimize(pd.data());
        });
    }
#endif
    const size_t bytes = sizeof(float) * static_cast<size_t>(rows) * cols;
    Measure(
        state, [&] { X.SpecialNipalsRegressColumnsFixImpl(t, p); }, blas, CopySeconds(bytes, threads));
}

void BM_NipalsColumn_10000x2000(benchmark::State& state)
{
    NipalsColumn(state, 0.0);
}
void BM_NipalsColumn_10000x2000_5pctMissing(benchmark::State& state)
{
    NipalsColumn(state, 0.05);
}

// Argument: thread count, 0 for all processors.
#define KR_THREAD_ARGS ->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()

BENCHMARK(BM_MatMat_1000x500_500x500) KR_THREAD_ARGS;
BENCHMARK(BM_MatMat_100000x200_200x10) KR_THREAD_ARGS;
BENCHMARK(BM_XtX_10000x1000) KR_THREAD_ARGS;
BENCHMARK(BM_MatVec_20000x2000) KR_THREAD_ARGS;
BENCHMARK(BM_NipalsColumn_10000x2000) KR_THREAD_ARGS;
BENCHMARK(BM_NipalsColumn_10000x2000_5pctMissing) KR_THREAD_ARGS;
} // namespace

BENCHMARK_MAIN();
