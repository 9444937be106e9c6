// Batch data: aligning 500 batches of 1,000 observations onto one maturity
// grid, and smoothing 2,000 maturity segments at one thread and all threads.
// The yardsticks are in batch_numpy.py (numpy.interp per batch and
// scipy.signal.savgol_filter per segment); README-batch.md has the ratios.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "nc/dataset/BatchAligner.h"
#include "nc/dataset/smooth.h"
#include "nc/mat/ThreadingControl.h"

namespace
{
constexpr int kBatches = 500;
constexpr int kObs = 1000;

struct Trajectories
{
    Trajectories()
    {
        std::mt19937 rng(34102);
        std::uniform_real_distribution<float> step(0.5f, 1.5f);
        beginnings = NCIntVector(kBatches, 0);
        maturity = NCDataVector<float>(kBatches * kObs);
        values = NCDataVector<float>(kBatches * kObs);
        for (int b = 0; b < kBatches; ++b) {
            beginnings(b + 1) = b * kObs + 1;
            float t = 0.0f;
            for (int i = 0; i < kObs; ++i) {
                t += step(rng);
                maturity(b * kObs + i + 1, t);
                values(b * kObs + i + 1, std::sin(t / 50.0f) + static_cast<float>(b) / kBatches);
            }
        }
        aligner.Init(&maturity, &beginnings, true, true);
    }
    NCIntVector beginnings;
    NCDataVector<float> maturity;
    NCDataVector<float> values;
    BatchAligner aligner;
};

const Trajectories& Data()
{
    static const Trajectories data;
    return data;
}

void BM_AlignBatches(benchmark::State& state)
{
    const Trajectories& d = Data();
    const int g = d.aligner.GetTimeMaturityVector()->Size();
    NCDataVector<float> out(g, 0.0f);
    for (auto _ : state) {
        for (int b = 0; b < kBatches; ++b)
            d.aligner.Align(d.values.GetBuffer() + 1 + b * kObs, d.maturity.GetBuffer() + 1 + b * kObs, kObs, out);
        benchmark::DoNotOptimize(out.GetBuffer());
    }
    state.counters["grid"] = g;
}
BENCHMARK(BM_AlignBatches)->Unit(benchmark::kMillisecond);

void BM_SmoothVector(benchmark::State& state)
{
    constexpr int kSegments = 2000;
    constexpr int kLength = 200;
    std::mt19937 rng(34105);
    std::uniform_real_distribution<float> noise(-0.8f, 0.8f);
    NCDataVector<float> v(kSegments * kLength);
    NCIntVector beginnings(kSegments, 0);
    for (int s = 0; s < kSegments; ++s) {
        beginnings(s + 1) = s * kLength + 1;
        for (int i = 0; i < kLength; ++i)
            v(s * kLength + i + 1, static_cast<float>(i) * 0.5f + noise(rng));
    }
    const auto pHat = Smooth::GetHatMatrix(kLength);
    const bool bWasOn = NCMultiThreading::ThreadingControl::IsThreadingOn();
    // Argument 1: one thread; 0: all threads.
    NCMultiThreading::ThreadingControl::SetThreadingIsOn(state.range(0) == 0);
    for (auto _ : state) {
        auto p = Smooth::SmoothVector(&v, &beginnings, 0.0f, 100.0f, pHat.get(), false);
        benchmark::DoNotOptimize(p->GetBuffer());
    }
    state.counters["threads"] = NCMultiThreading::ThreadingControl::GetNumberOfThreads();
    NCMultiThreading::ThreadingControl::SetThreadingIsOn(bWasOn);
}
BENCHMARK(BM_SmoothVector)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
