// Benchmarks of the baseline tools on synthetic spectra of 1,000 to 16,000
// points: the asymmetric least squares baseline and one banded sparse LU
// solve of its penalised system. Both should grow linearly with the length.
// Also the exact Fisher test of a few r x c tables, exact and hybrid
// (bench/README-fisher.md compares the times with R's fisher.test).
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "nc/mat/DataVector.h"
#include "nc/mat/SparseMatrix.h"
#include "nc/mat/SparseVector.h"
#include "nc/mat/matutilities.h"
#include "nc/mat/statistics.h"

namespace
{
// A smooth curved baseline with a few peaks and noise on top.
NCDataVector<float> Spectrum(int n)
{
    std::mt19937 gen(7);
    std::normal_distribution<double> noise(0.0, 0.01);
    NCDataVector<float> y(n, 0.0f);
    for (int k = 1; k <= n; ++k) {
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
    for (auto _ : state) {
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
    for (int k = 1; k <= n; ++k) {
        w(k, k % 3 == 0 ? 0.99 : 0.01);
        rhs(k, w[k] * y[k]);
    }
    H.AddDiagVector(w);
    for (auto _ : state) {
        NCSparseVector<double> x = H / rhs;
        benchmark::DoNotOptimize(x);
    }
    state.SetComplexityN(n);
}

// r x c tables, row after row: a 2 x 10, a 3 x 6, a 4 x 4 and a 3 x 3 with
// a p-value near 1e-9 (where the hybrid mode's chi-square tails are tiny).
struct FisherTable
{
    int nRows, nCols;
    std::vector<int> cells;
};

const std::vector<FisherTable>& FisherTables()
{
    static const std::vector<FisherTable> tables = {
        {2, 10, {6, 10, 4, 12, 8, 6, 10, 4, 8, 12, 10, 4, 8, 6, 10, 12, 4, 8, 6, 4}},
        {3, 6, {10, 6, 8, 12, 5, 9, 7, 11, 9, 6, 10, 8, 9, 8, 12, 7, 9, 10}},
        {4, 4, {14, 6, 9, 11, 8, 12, 10, 7, 9, 11, 13, 6, 7, 8, 10, 12}},
        {3, 3, {25, 10, 5, 8, 20, 12, 3, 9, 30}},
    };
    return tables;
}

void BM_FisherExactRxC(benchmark::State& state)
{
    const FisherTable& t = FisherTables()[static_cast<std::size_t>(state.range(0))];
    const bool bHybrid = state.range(1) != 0;
    state.SetLabel(std::to_string(t.nRows) + "x" + std::to_string(t.nCols) + (bHybrid ? " hybrid" : " exact"));
    for (auto _ : state) {
        const double p =
            Sta::GetFisherExactProbability(t.cells.data(), t.nRows, t.nCols, bHybrid, Sta::TwoSided, 20000000);
        benchmark::DoNotOptimize(p);
    }
}

void Lengths(benchmark::internal::Benchmark* b)
{
    for (int n : {1000, 2000, 4000, 8000, 16000})
        b->Arg(n);
}
} // namespace

BENCHMARK(BM_AsLSBaseline)->Apply(Lengths)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_SparseLUSolve)->Apply(Lengths)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_FisherExactRxC)->ArgsProduct({{0, 1, 2, 3}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
