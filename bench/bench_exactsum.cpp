// The exact fast sum of the NIPALS column step against the long double chain.
//
//   BM_ColumnStep/<path>/<missing>: the stabilised column step of 10,000 x 2,000
//       on one thread; path 0 the chain, 1 the AVX2 fast sum, 2 the AVX-512 fast
//       sum (skipped where the processor lacks it); missing 0 complete, 5 with
//       5 % missing values (two sums a column).
//   BM_FallBack/<rows>/<normal>: the fast column sums of <rows> x 2,000 (uniform
//       values in [-1, 1], or normal values with normal = 1); counter
//       fallback_pct, the share of (column, batch) pieces summed by the chain.
//
//   BM_RowStep/<path>/<missing>: the stabilised row step of 10,000 x 2,000 on
//       one thread (complete rows take one sum each, rows with missing values
//       keep the chain kernel).
//   BM_MatVec/<path>: the matrix times vector product of 10,000 x 2,000 on one
//       thread.
//   BM_RowFallBack/<columns>/<normal>: the fast row sums of 2,000 x <columns>;
//       counter fallback_pct, the share of (row, piece) pieces summed by the
//       chain.
//   BM_Blocks/<rows>/<blocks>: the fast column sums of <rows> x 2,000 on one
//       thread, the rows split into <blocks> blocks as a team splits them:
//       against one block, the cost of the blocks' resets and joins alone.
//   BM_Normalise/<lanes>: a vector of 2,000 values (written anew each time)
//       normalised: lanes 0 by NCDataVector::Normalise (a long double
//       division a value), 1 by NCNipalsBounds::Normalise (the quotients in
//       double lanes where they decide the float, the same bits).
//
// Every result is the chain's bit for bit (the tests check that); here only
// the time.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include <omp.h>

#include "nc/mat/DataMatrix.h"
#include "nc/mat/kernels/ExactSum.h"
#include "nc/mat/kernels/NipalsBounds.h"
#include "nc/mat/ThreadingControl.h"

namespace
{
NCDataMatrix<float> RandomMatrix(int rows, int cols, unsigned seed, double missFrac, bool bNormal)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    NCDataMatrix<float> m(rows, cols, 0.0f);
    m.ForceUnlink();
    std::unique_ptr<float*[]> p(NCDataMatrix<float>::GetMatrixAsPointerPointer(m, true));
    for (int i = 1; i <= rows; ++i)
        for (int j = 1; j <= cols; ++j)
            p[i][j] = missFrac > 0 && u(gen) < missFrac ? -99.0f : bNormal ? normal(gen) : uniform(gen);
    m.RecountMisVal();
    return m;
}

NCDataVector<float> RandomVector(int n, unsigned seed, bool bNormal)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    NCDataVector<float> v(n, 0.0f);
    for (int i = 1; i <= n; ++i)
        v(i, bNormal ? normal(gen) : uniform(gen));
    return v;
}

// The first values of X's rows and the values of t, as ColumnSums takes them.
void RowsAndWeights(const NCDataMatrix<float>& X, const NCDataVector<float>& t, std::vector<const float*>& rowPtrs,
                    std::vector<float>& w)
{
    for (int i = 1; i <= X.SizeRows(); ++i) {
        rowPtrs.push_back(X[i].GetBuffer() + 1);
        w.push_back(t[i]);
    }
}

void OneThread()
{
    NCMultiThreading::ThreadingControl::SetNumberOfProcessors(1);
    NCMultiThreading::ThreadingControl::SetThreadingIsOn(false);
    omp_set_dynamic(0);
}

void BM_ColumnStep(benchmark::State& state)
{
    const auto path = static_cast<NCExactSum::Path>(state.range(0));
    if (!NCExactSum::ForcePath(path)) {
        state.SkipWithError("this processor lacks the path");
        return;
    }
    OneThread();
    const int rows = 10000, cols = 2000;
    const auto X = RandomMatrix(rows, cols, 6, static_cast<double>(state.range(1)) / 100, false);
    const auto t = RandomVector(rows, 7, false);
    NCDataVector<float> p(cols);
    for (auto _ : state) {
        X.SpecialNipalsRegressColumnsFixImpl(t, p);
        benchmark::DoNotOptimize(p.GetBuffer());
    }
    NCExactSum::ResetPath();
}

// Chooses the path of range(0) for the benchmark; false (and an error) where
// the processor lacks it.
bool UsePath(benchmark::State& state)
{
    if (NCExactSum::ForcePath(static_cast<NCExactSum::Path>(state.range(0))))
        return true;
    state.SkipWithError("this processor lacks the path");
    return false;
}

void BM_RowStep(benchmark::State& state)
{
    if (!UsePath(state))
        return;
    OneThread();
    const int rows = 10000, cols = 2000;
    const auto X = RandomMatrix(rows, cols, 6, static_cast<double>(state.range(1)) / 100, false);
    const auto p = RandomVector(cols, 7, false);
    NCDataVector<float> t(rows);
    for (auto _ : state) {
        X.SpecialNipalsRegressRowsFixImpl(p, nullptr, 0, t);
        benchmark::DoNotOptimize(t.GetBuffer());
    }
    NCExactSum::ResetPath();
}

void BM_MatVec(benchmark::State& state)
{
    if (!UsePath(state))
        return;
    OneThread();
    const int rows = 10000, cols = 2000;
    const auto X = RandomMatrix(rows, cols, 6, 0.0, false);
    const auto p = RandomVector(cols, 7, false);
    NCDataVector<float> t(rows);
    for (auto _ : state) {
        X.MulMat(p, t);
        benchmark::DoNotOptimize(t.GetBuffer());
    }
    NCExactSum::ResetPath();
}

void BM_RowFallBack(benchmark::State& state)
{
    if (!NCExactSum::CpuRuns(NCExactSum::Path::Avx2)) {
        state.SkipWithError("this processor has no fast path");
        return;
    }
    const int rows = 2000, cols = static_cast<int>(state.range(0));
    const bool bNormal = state.range(1) != 0;
    const auto X = RandomMatrix(rows, cols, 8, 0.0, bNormal);
    const auto p = RandomVector(cols, 9, bNormal);
    std::vector<const float*> rowPtrs;
    for (int i = 1; i <= rows; ++i)
        rowPtrs.push_back(X[i].GetBuffer() + 1);
    std::vector<long double> sums(static_cast<size_t>(rows));
    NCExactSum::Counts counts;
    for (auto _ : state) {
        NCExactSum::RowSums(rowPtrs.data(), p.GetBuffer() + 1, nullptr, rows, cols, sums.data(), &counts);
        benchmark::DoNotOptimize(sums.data());
    }
    state.counters["fallback_pct"] = 100.0 * static_cast<double>(counts.chained) / static_cast<double>(counts.pieces);
}

void BM_FallBack(benchmark::State& state)
{
    if (!NCExactSum::CpuRuns(NCExactSum::Path::Avx2)) {
        state.SkipWithError("this processor has no fast path");
        return;
    }
    const int rows = static_cast<int>(state.range(0)), cols = 2000;
    const bool bNormal = state.range(1) != 0;
    const auto X = RandomMatrix(rows, cols, 8, 0.0, bNormal);
    const auto t = RandomVector(rows, 9, bNormal);
    std::vector<const float*> rowPtrs;
    std::vector<float> w;
    RowsAndWeights(X, t, rowPtrs, w);
    const std::vector<unsigned char> masked(static_cast<size_t>(rows), 0);
    std::vector<long double> num(static_cast<size_t>(cols));
    NCExactSum::Counts counts;
    for (auto _ : state) {
        NCExactSum::ColumnSums(rowPtrs.data(), w.data(), masked.data(), rows, cols, num.data(), nullptr, &counts);
        benchmark::DoNotOptimize(num.data());
    }
    state.counters["fallback_pct"] = 100.0 * static_cast<double>(counts.chained) / static_cast<double>(counts.pieces);
}
void BM_Blocks(benchmark::State& state)
{
    if (!NCExactSum::CpuRuns(NCExactSum::Path::Avx2)) {
        state.SkipWithError("this processor has no fast path");
        return;
    }
    const int rows = static_cast<int>(state.range(0)), cols = 2000, blocks = static_cast<int>(state.range(1));
    const auto X = RandomMatrix(rows, cols, 10, 0.0, false);
    const auto t = RandomVector(rows, 11, false);
    std::vector<const float*> rowPtrs;
    std::vector<float> w;
    RowsAndWeights(X, t, rowPtrs, w);
    const std::vector<unsigned char> masked(static_cast<size_t>(rows), 0);
    std::vector<long double> num(static_cast<size_t>(cols));
    for (auto _ : state) {
        NCExactSum::ColumnSums(rowPtrs.data(), w.data(), masked.data(), rows, cols, num.data(), nullptr, nullptr, 1,
                               blocks);
        benchmark::DoNotOptimize(num.data());
    }
}
void BM_Normalise(benchmark::State& state)
{
    OneThread();
    const auto v = RandomVector(2000, 9, false);
    NCDataVector<float> w(v);
    w.ForceUnlink();
    const bool bLanes = state.range(0) != 0;
    for (auto _ : state) {
        std::copy_n(v.GetBuffer() + 1, v.Size(), w.GetBuffer() + 1);
        w.SetNumMisVal(0);
        benchmark::DoNotOptimize(bLanes ? NCNipalsBounds::Normalise(w) : w.Normalise());
        benchmark::DoNotOptimize(w.GetBuffer());
    }
}
} // namespace

BENCHMARK(BM_ColumnStep)
    ->ArgsProduct({{0, 1, 2}, {0, 5}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_RowStep)
    ->ArgsProduct({{0, 1, 2}, {0, 5}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_MatVec)
    ->ArgsProduct({{0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_RowFallBack)
    ->ArgsProduct({{2000, 100000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_FallBack)
    ->ArgsProduct({{10000, 100000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

BENCHMARK(BM_Blocks)
    ->ArgsProduct({{2048}, {1, 8, 16, 32}})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

BENCHMARK(BM_Normalise)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
