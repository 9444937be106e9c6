// Benchmark of permutation validation: 20 permutations of a fitted PLS model
// of 2,000 observations x 500 variables and one response with 3 components
// (each permutation refits a copy of the model on shuffled Y), beside one
// fit of the model itself. bench/permutation_sklearn.py times 20 fits of
// scikit-learn's PLSRegression on the same shapes; compare as ratios.
//
// Counters: per_fit - time of one permutation / the time of one model fit.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include "nc/mat/ThreadingControl.h"
#include "nc/model/PLSModel.h"
#include "submodules/nc-lib/nc/model/XYTestProject.h"

namespace
{
constexpr int kRows = 2000, kCols = 500, kComps = 3, kPermutations = 20;

float Value(std::uint64_t i)
{
    std::uint64_t z = (i + 1) * 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<float>(static_cast<double>((z ^ (z >> 31)) >> 40) / 16777216.0 - 0.5);
}

// Centred X with a few latent directions, and y built from them plus noise.
std::shared_ptr<XYProject> MakeProject()
{
    NCDataMatrix<float> X(kRows, kCols, 0.0f), Y(kRows, 1, 0.0f);
    for (int i = 1; i <= kRows; ++i) {
        const float l1 = Value(7u * i), l2 = Value(7u * i + 1), l3 = Value(7u * i + 2);
        for (int k = 1; k <= kCols; ++k) {
            const std::uint64_t s = static_cast<std::uint64_t>(i) * kCols + k;
            X(i, k, l1 * Value(3u * k) + l2 * Value(3u * k + 1) + l3 * Value(3u * k + 2) + 0.1f * Value(s + 99991u));
        }
        Y(i, 1, 2.0f * l1 - l2 + 0.5f * l3 + 0.05f * Value(i + 12345u));
    }
    for (NCDataMatrix<float>* M : {&X, &Y})
        for (int k = 1; k <= M->SizeColumns(); ++k) {
            double m = 0;
            for (int i = 1; i <= kRows; ++i)
                m += (*M)[i][k];
            m /= kRows;
            for (int i = 1; i <= kRows; ++i)
                (*M)(i, k, static_cast<float>((*M)[i][k] - m));
        }
    return XYProject::Make(X, Y);
}

std::shared_ptr<NCPLSModel> Fit(const std::shared_ptr<XYProject>& p)
{
    auto m = NCPLSModel::Create(1, p, nullptr, false);
    m->LoadWSData();
    for (int a = 1; a <= kComps; ++a)
        m->NextComponent(nullptr, true, true);
    return m;
}

void SetThreads(int n)
{
    NCMultiThreading::ThreadingControl::Reset();
    if (n == 1)
        NCMultiThreading::ThreadingControl::SetThreadingIsOn(false);
}

void BM_Fit(benchmark::State& state)
{
    SetThreads(static_cast<int>(state.range(0)));
    const auto p = MakeProject();
    for (auto _ : state)
        benchmark::DoNotOptimize(Fit(p)->GetComponents());
    NCMultiThreading::ThreadingControl::Reset();
}

void BM_Permutations(benchmark::State& state)
{
    SetThreads(static_cast<int>(state.range(0)));
    const auto p = MakeProject();
    const auto model = Fit(p);
    const auto t0 = std::chrono::steady_clock::now();
    Fit(p);
    const double fit = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    PredictiveModel::SetLockValidateModelRandomGenerator(true);
    NCDataMatrix<float> corr, r2, q2;
    NCDataVector<float> r2i, q2i;
    double total = 0;
    for (auto _ : state) {
        const auto s = std::chrono::steady_clock::now();
        const bool ok = model->ValidateModel(corr, r2, q2, r2i, q2i, kPermutations, nullptr, true);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - s).count();
        if (!ok)
            state.SkipWithError("a refit failed");
    }
    state.counters["per_fit"] = total / static_cast<double>(state.iterations()) / kPermutations / fit;
    PredictiveModel::SetLockValidateModelRandomGenerator(false);
    NCMultiThreading::ThreadingControl::Reset();
}
} // namespace

BENCHMARK(BM_Fit)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Permutations)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
