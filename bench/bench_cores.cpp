// Benchmarks of the projection cores: PCA and PLS fits of 10000 x 1000 with
// 5 % missing values, 5 components, on one thread and on all threads.
#include <benchmark/benchmark.h>

#include <random>

#include "nc/mat/DataMatrix.h"
#include "nc/mat/ThreadingControl.h"
#include "nc/mat/pca.h"
#include "nc/mat/pls.h"

namespace
{
constexpr int kRows = 10000, kCols = 1000, kComponents = 5, kMaxIterations = 200;

const NCDataMatrix<float>& Data()
{
    static const NCDataMatrix<float> X = [] {
        std::mt19937 gen(42);
        std::normal_distribution<float> nd;
        std::uniform_real_distribution<float> ud;
        NCDataMatrix<float> m(kRows, kCols, 0.0f);
        std::vector<float> basis(static_cast<size_t>(kCols) * 8);
        for (auto& b : basis)
            b = nd(gen);
        for (int i = 1; i <= kRows; ++i) {
            float t[8];
            for (float& v : t)
                v = nd(gen);
            for (int j = 1; j <= kCols; ++j) {
                float v = 0.3f * nd(gen);
                for (int a = 0; a < 8; ++a)
                    v += t[a] * basis[static_cast<size_t>(a) * kCols + static_cast<size_t>(j - 1)] / float(a + 1);
                m(i, j, ud(gen) < 0.05f ? -99.0f : v);
            }
        }
        return m;
    }();
    return X;
}

void SetThreads(bool bAll)
{
    using NCMultiThreading::ThreadingControl;
    ThreadingControl::Reset();
    if (!bAll)
        ThreadingControl::SetThreadingIsOn(false);
}

void BM_PCAFit(benchmark::State& state)
{
    const NCDataMatrix<float>& X = Data();
    SetThreads(state.range(0) != 0);
    for (auto _ : state) {
        NCPCA pca(&X, kMaxIterations);
        for (int a = 0; a < kComponents; ++a) {
            pca.NextComponent(nullptr);
            pca.CalculateResiduals();
        }
        benchmark::DoNotOptimize(pca.mpScores->SizeRows());
    }
}

void BM_PLSFit(benchmark::State& state)
{
    const NCDataMatrix<float>& X = Data();
    // Y: three columns of X's latent structure with noise, no missing values
    static const NCDataMatrix<float> Y = [&] {
        NCDataMatrix<float> y(kRows, 3, 0.0f);
        for (int i = 1; i <= kRows; ++i)
            for (int m = 1; m <= 3; ++m) {
                const float v = X[i][m * 7];
                y(i, m, v == -99.0f ? 0.0f : v);
            }
        return y;
    }();
    SetThreads(state.range(0) != 0);
    for (auto _ : state) {
        NCPLS pls(&X, &Y, kMaxIterations);
        for (int a = 0; a < kComponents; ++a) {
            pls.NextComponent(nullptr, nullptr, true, false);
            pls.CalculateResiduals();
        }
        benchmark::DoNotOptimize(pls.mpScores->SizeRows());
    }
}
} // namespace

// range(0): 0 = one thread, 1 = all threads
BENCHMARK(BM_PCAFit)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PLSFit)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_MAIN();
