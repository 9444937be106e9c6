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

#include "CoresData.h"
#include "nc/mat/DataMatrix.h"
#include "nc/mat/ThreadingControl.h"
#include "nc/mat/pca.h"
#include "nc/mat/pls.h"

namespace
{
using namespace CoresData;
constexpr int kComponents = 5, kMaxIterations = 500;
using Clock = std::chrono::steady_clock;

const Data& Cached(int n, int K, bool bMissing)
{
    static std::map<std::pair<std::pair<int, int>, bool>, Data> cache;
    auto key = std::make_pair(std::make_pair(n, K), bMissing);
    auto it = cache.find(key);
    if (it == cache.end())
        it = cache.emplace(key, MakeData(n, K, bMissing ? 0.05 : 0.0)).first;
    return it->second;
}

// Best time of two read passes over X on `threads` threads.
double TwoPassSeconds(const NCDataMatrix<float>& X, int threads)
{
    double best = 1e300;
    for (int r = 0; r < 5; ++r) {
        const auto t0 = Clock::now();
        for (int pass = 0; pass < 2; ++pass) {
            float total = 0;
#pragma omp parallel for num_threads(threads) reduction(+ : total) schedule(static)
            for (int i = 1; i <= X.SizeRows(); ++i) {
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
    for (auto _ : state) {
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
        for (int a = 0; a < kComponents; ++a) {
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
        for (int a = 0; a < kComponents; ++a) {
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
