// Benchmarks of the baseline tools on synthetic spectra of 1,000 to 16,000
// points: the asymmetric least squares baseline and one banded sparse LU
// solve of its penalised system. Both should grow linearly with the length.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "nc/mat/DataVector.h"
#include "nc/mat/SparseMatrix.h"
#include "nc/mat/SparseVector.h"
#include "nc/mat/matutilities.h"

namespace
{
// A smooth curved baseline with a few peaks and noise on top.
NCDataVector<float> Spectrum(int n)
{
    std::mt19937 gen(7);
    std::normal_distribution<double> noise(0.0, 0.01);
    NCDataVector<float> y(n, 0.0f);
    for (int k = 1; k <= n; ++k)
    {
        const double x = static_cast<double>(k) / n;
        double v = 1.0 + 0.5 * x + 0.3 * std::sin(3.0 * x);
        for (double c : {0.2, 0.45, 0.7, 0.9})
            v += 2.0 * std::exp(-(x - c) * (x - c) / 2e-5);
        y(k, static_cast<float>(v + noise(gen)));
    }
    return y;
}

void BM_AsLSBaseline(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const NCDataVector<float> y = Spectrum(n);
    for (auto _ : state)
    {
        NCSparseVector<double> z = NCMatUtilities::AsLS(y, 100000, 0.01);
        benchmark::DoNotOptimize(z);
    }
    state.SetComplexityN(n);
}

void BM_SparseLUSolve(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const NCDataVector<float> y = Spectrum(n);
    NCSparseMatrix<double> H = NCSparseMatrix<double>::GetHWMatrix(n);
    H *= 100000.0;
    NCSparseVector<double> w(n, 0.0), rhs(n, 0.0);
    for (int k = 1; k <= n; ++k)
    {
        w(k, k % 3 == 0 ? 0.99 : 0.01);
        rhs(k, w[k] * y[k]);
    }
    H.AddDiagVector(w);
    for (auto _ : state)
    {
        NCSparseVector<double> x = H / rhs;
        benchmark::DoNotOptimize(x);
    }
    state.SetComplexityN(n);
}

void Lengths(benchmark::internal::Benchmark* b)
{
    for (int n : {1000, 2000, 4000, 8000, 16000})
        b->Arg(n);
}
} // namespace

BENCHMARK(BM_AsLSBaseline)->Apply(Lengths)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_SparseLUSolve)->Apply(Lengths)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK_MAIN();
