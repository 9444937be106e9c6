// Benchmarks of the prediction statistics: DModX (plain and weighted by
// modelling power), the PModX row step and T2 of 100,000 rows x 1,000
// variables with 5 components, on one thread and on all threads, beside one
// read of the residuals (the memory-bandwidth bound of a row statistic); and
// the leverages of N = 100,000 observations with A = 10 components.
// bench/model_numpy.py times numpy on the same shapes; compare as ratios.
//
// Counters: vs_read - time / the time of one read pass over the residuals.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>

#include "nc/mat/DataMatrix.h"
#include "nc/mat/ThreadingControl.h"
#include "nc/mat/statistics.h"
#include "nc/model/PredictionModelCalculations.h"

namespace
{
constexpr int kRows = 100000, kCols = 1000, kComps = 5, kLevComps = 10;
using PMC = PredictionModelCalculations;

float Value(std::uint64_t i)
{
    std::uint64_t z = (i + 1) * 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<float>(static_cast<double>((z ^ (z >> 31)) >> 40) / 16777216.0 - 0.5);
}

NCDataMatrix<float> Make(int rows, int cols, std::uint64_t seed)
{
    NCDataMatrix<float> M(rows, cols, 0.0f);
    M.ForceUnlink();
    float** p = NCDataMatrix<float>::GetMatrixAsPointerPointer(M, false);
    for (int i = 1; i <= rows; ++i)
        for (int j = 1; j <= cols; ++j)
            p[i][j] = Value(seed + static_cast<std::uint64_t>(i) * cols + j);
    delete[] p;
    M.RecountMisVal();
    return M;
}

const NCDataMatrix<float>& Residuals()
{
    static const NCDataMatrix<float> E = Make(kRows, kCols, 1);
    return E;
}

const NCDataMatrix<float>& Scores(int A)
{
    static const NCDataMatrix<float> T5 = Make(kComps, kRows, 7);
    static const NCDataMatrix<float> T10 = Make(kLevComps, kRows, 11);
    return A == kComps ? T5 : T10;
}

void SetThreads(int n)
{
    NCMultiThreading::ThreadingControl::Reset();
    if (n == 1)
        NCMultiThreading::ThreadingControl::SetThreadingIsOn(false);
}

double ReadSeconds()
{
    const NCDataMatrix<float>& E = Residuals(); // made before the clock starts
    const auto t0 = std::chrono::steady_clock::now();
    double s = 0;
    for (int i = 1; i <= E.SizeRows(); ++i) {
        // Eight independent sums, so that the read and not the add latency
        // limits the loop.
        const float* r = E[i].GetBuffer() + 1;
        float acc[8] = {};
        for (int j = 0; j + 8 <= kCols; j += 8)
            for (int l = 0; l < 8; ++l)
                acc[l] += r[j + l];
        for (float a : acc)
            s += a;
    }
    benchmark::DoNotOptimize(s);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void Report(benchmark::State& state, double seconds)
{
    static const double read = ReadSeconds();
    state.counters["vs_read"] = seconds / read;
}

template <typename Body>
void Timed(benchmark::State& state, Body&& body)
{
    SetThreads(static_cast<int>(state.range(0)));
    double total = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        body();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    Report(state, total / static_cast<double>(state.iterations()));
    NCMultiThreading::ThreadingControl::Reset();
}

void BM_ReadResiduals(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadSeconds());
}

void BM_DModX(benchmark::State& state)
{
    Timed(state,
          [] { benchmark::DoNotOptimize(PMC::CalculateDMod(Residuals(), kComps, true, kRows, nullptr, nullptr)); });
}

void BM_DModXWeighted(benchmark::State& state)
{
    NCDataVector<float> w(kCols);
    for (int j = 1; j <= kCols; ++j)
        w(j, 0.2f + 0.8f * static_cast<float>(j) / kCols);
    Timed(state, [&] { benchmark::DoNotOptimize(PMC::CalculateDMod(Residuals(), kComps, true, kRows, nullptr, &w)); });
}

// PModX: DModX, then the F probability of every row against the model.
void BM_PModX(benchmark::State& state)
{
    Timed(state, [] {
        const NCDataVector<float> d = PMC::CalculateDMod(Residuals(), kComps, true, kRows, nullptr, nullptr);
        NCDataVector<float> p(kRows);
        const float v = 500.0f, f = PMC::GetDModDF_F(kComps, kCols, true, kRows, true, v);
        for (int i = 1; i <= kRows; ++i)
            p(i, static_cast<float>(Sta::PFTest(static_cast<double>(d[i]) * d[i], f, 0.08, v)));
        benchmark::DoNotOptimize(p);
    });
}

void BM_T2(benchmark::State& state)
{
    const NCDataMatrix<float>& T = Scores(kComps);
    NCDataVector<float> means(kComps, 0.0f), ss(kComps, 1000.0f), r(kRows);
    Timed(state, [&] {
        PMC::CalculateT2(r, kComps, T, means, ss, kRows - 1, -99.0f);
        benchmark::DoNotOptimize(r);
    });
}

void BM_Leverages(benchmark::State& state)
{
    const NCDataMatrix<float>& T = Scores(kLevComps);
    Timed(state, [&] { benchmark::DoNotOptimize(PMC::GetOLev(T)); });
}
} // namespace

BENCHMARK(BM_ReadResiduals)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DModX)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DModXWeighted)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PModX)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_T2)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Leverages)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
