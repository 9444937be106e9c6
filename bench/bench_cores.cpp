// Benchmarks of the projection cores: PCA and PLS fits of five components on
// 1000 x 2000 and 10000 x 50, complete and with 5 % missing values, on one
// thread and on all threads.
//
// Counters:
//   ms_per_comp - fit time per component;
//   iters       - mean iterations per component;
//   ms_per_iter - fit time per iteration;
//   vs_2pass    - ms_per_iter / the time of two read passes over the matrix
//                 (the memory-bandwidth bound of one NIPALS iteration).
//
// The data come from a counter-based generator that bench/sklearn_fits.py
// reproduces value for value, so that scikit-learn fits the same numbers.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include <omp.h>

#include "nc/mat/DataMatrix.h"
#include "nc/mat/ThreadingControl.h"
#include "nc/mat/pca.h"
#include "nc/mat/pls.h"

namespace
{
constexpr int kComponents = 5, kMaxIterations = 500, kLatent = 8, kResponses = 3;
using Clock = std::chrono::steady_clock;

// splitmix64 finaliser of x times the golden-ratio constant.
std::uint64_t Hash(std::uint64_t x)
{
    std::uint64_t z = x * 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Uniform on [0, 1) with 24 bits: value i of stream s.
double Uniform(std::uint64_t s, std::uint64_t i)
{
    return static_cast<double>(Hash((s << 40) + i + 1) >> 40) / 16777216.0;
}

// Roughly normal: a centred, scaled sum of four uniforms.
double Gauss(std::uint64_t s, std::uint64_t i)
{
    const double sum = Uniform(s, 4 * i) + Uniform(s, 4 * i + 1) + Uniform(s, 4 * i + 2) + Uniform(s, 4 * i + 3);
    return (sum - 2.0) * 1.7320508075688772;
}

struct Data
{
    NCDataMatrix<float> X, Y;
};

// X = sum over a of T(:, a) B(a, :) / (a + 1) + 0.3 noise, Y = T C + 0.3 noise;
// with missFrac > 0 each X value is missing when its uniform is below it.
// Both are centred column by column over their present values.
Data MakeData(int n, int K, double missFrac)
{
    Data d{NCDataMatrix<float>(n, K, 0.0f), NCDataMatrix<float>(n, kResponses, 0.0f)};
    std::vector<double> T(static_cast<size_t>(n) * kLatent), B(static_cast<size_t>(kLatent) * K),
        C(static_cast<size_t>(kLatent) * kResponses);
    for (size_t i = 0; i < T.size(); ++i)
        T[i] = Gauss(1, i);
    for (size_t i = 0; i < B.size(); ++i)
        B[i] = Gauss(2, i);
    for (size_t i = 0; i < C.size(); ++i)
        C[i] = Gauss(6, i);
    std::vector<float> x(static_cast<size_t>(n) * K), y(static_cast<size_t>(n) * kResponses);
    for (int i = 0; i < n; ++i)
    {
        for (int j = 0; j < K; ++j)
        {
            const size_t ij = static_cast<size_t>(i) * K + j;
            double v = 0.3 * Gauss(3, ij);
            for (int a = 0; a < kLatent; ++a)
                v = v + T[static_cast<size_t>(i) * kLatent + a] * B[static_cast<size_t>(a) * K + j] / (a + 1);
            x[ij] = missFrac > 0 && Uniform(4, ij) < missFrac ? -99.0f : static_cast<float>(v);
        }
        for (int m = 0; m < kResponses; ++m)
        {
            const size_t im = static_cast<size_t>(i) * kResponses + m;
            double v = 0.3 * Gauss(5, im);
            for (int a = 0; a < kLatent; ++a)
                v = v + T[static_cast<size_t>(i) * kLatent + a] * C[static_cast<size_t>(a) * kResponses + m];
            y[im] = static_cast<float>(v);
        }
    }
    auto centre = [n](std::vector<float>& m, int cols, NCDataMatrix<float>& out) {
        for (int j = 0; j < cols; ++j)
        {
            double s = 0;
            int c = 0;
            for (int i = 0; i < n; ++i)
                if (m[static_cast<size_t>(i) * cols + j] != -99.0f)
                {
                    s += m[static_cast<size_t>(i) * cols + j];
                    ++c;
                }
            const double mean = c > 0 ? s / c : 0.0;
            for (int i = 0; i < n; ++i)
            {
                const float v = m[static_cast<size_t>(i) * cols + j];
                out(i + 1, j + 1, v == -99.0f ? v : static_cast<float>(v - mean));
            }
        }
    };
    centre(x, K, d.X);
    centre(y, kResponses, d.Y);
    return d;
}

const Data& Cached(int n, int K, bool bMissing)
{
    static std::map<std::pair<std::pair<int, int>, bool>, Data> cache;
    auto key = std::make_pair(std::make_pair(n, K), bMissing);
    auto it = cache.find(key);
    if (it == cache.end())
        it = cache.emplace(key, MakeData(n, K, bMissing ? 0.05 : 0.0)).first;
    return it->second;
}

void SetThreads(bool bAll)
{
    using NCMultiThreading::ThreadingControl;
    ThreadingControl::Reset();
    ThreadingControl::SetNumberOfProcessors(bAll ? omp_get_num_procs() : 1);
    ThreadingControl::SetThreadingIsOn(bAll);
    // The library lets the OpenMP runtime shrink teams by the system load;
    // the benchmark measures the full team.
    omp_set_dynamic(0);
}

// Best time of two read passes over X on `threads` threads.
double TwoPassSeconds(const NCDataMatrix<float>& X, int threads)
{
    double best = 1e300;
    for (int r = 0; r < 5; ++r)
    {
        const auto t0 = Clock::now();
        for (int pass = 0; pass < 2; ++pass)
        {
            float total = 0;
#pragma omp parallel for num_threads(threads) reduction(+ : total) schedule(static)
            for (int i = 1; i <= X.SizeRows(); ++i)
            {
                const float* p = X[i].GetBuffer() + 1;
                float s[8] = {};
                int j = 0;
                for (; j + 8 <= X.SizeColumns(); j += 8)
                    for (int k = 0; k < 8; ++k)
                        s[k] += p[j + k];
                for (; j < X.SizeColumns(); ++j)
                    s[0] += p[j];
                for (float v : s)
                    total += v;
            }
            benchmark::DoNotOptimize(total);
        }
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    return best;
}

// args: rows, columns, missing (0/1), all threads (0/1)
template <typename Fit>
void Run(benchmark::State& state, Fit fit)
{
    const int n = static_cast<int>(state.range(0)), K = static_cast<int>(state.range(1));
    const bool bMissing = state.range(2) != 0, bAll = state.range(3) != 0;
    const Data& d = Cached(n, K, bMissing);
    SetThreads(bAll);
    const int threads = bAll ? omp_get_num_procs() : 1;
    const double twoPass = TwoPassSeconds(d.X, threads);
    double seconds = 0;
    long long iterations = 0;
    for (auto _ : state)
    {
        const auto t0 = Clock::now();
        iterations += fit(d);
        seconds += std::chrono::duration<double>(Clock::now() - t0).count();
    }
    const double fits = static_cast<double>(state.iterations());
    const double perIter = seconds / static_cast<double>(std::max(1LL, iterations));
    state.counters["ms_per_comp"] = 1e3 * seconds / fits / kComponents;
    state.counters["iters"] = static_cast<double>(iterations) / fits / kComponents;
    state.counters["ms_per_iter"] = 1e3 * perIter;
    state.counters["vs_2pass"] = perIter / twoPass;
    state.counters["threads"] = NCMultiThreading::ThreadingControl::GetNumberOfThreads();
}

void BM_PCAFit(benchmark::State& state)
{
    Run(state, [](const Data& d) {
        long long iterations = 0;
        NCPCA pca(&d.X, kMaxIterations);
        for (int a = 0; a < kComponents; ++a)
        {
            pca.NextComponent(nullptr);
            iterations += pca.GetIterations();
            pca.CalculateResiduals();
        }
        benchmark::DoNotOptimize(pca.mpScores->SizeRows());
        return iterations;
    });
}

void BM_PLSFit(benchmark::State& state)
{
    Run(state, [](const Data& d) {
        long long iterations = 0;
        NCPLS pls(&d.X, &d.Y, kMaxIterations);
        for (int a = 0; a < kComponents; ++a)
        {
            pls.NextComponent(nullptr, nullptr, true, false);
            iterations += pls.miIterations;
            pls.CalculateResiduals();
        }
        benchmark::DoNotOptimize(pls.mpScores->SizeRows());
        return iterations;
    });
}

void Shapes(benchmark::internal::Benchmark* b)
{
    for (const auto& [n, K] : {std::pair{1000, 2000}, std::pair{10000, 50}})
        for (int missing : {0, 1})
            for (int all : {0, 1})
                b->Args({n, K, missing, all});
}
} // namespace

BENCHMARK(BM_PCAFit)->Apply(Shapes)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_PLSFit)->Apply(Shapes)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK_MAIN();
