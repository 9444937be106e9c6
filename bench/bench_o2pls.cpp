// Benchmarks of the OPLS model's numerical road.
//
// Fit: what an OPLS model's automatic fit computes on 1,000 x 100,
// 1,000 x 2,000 and 10,000 x 2,000 with one response: the O2PLS
// cross-validation choosing the counts with 7 groups (i mod 7), then the
// final fit with the chosen counts; one thread and all threads. The model's
// own bookkeeping (sums of squares, storing) is small beside it.
// bench/o2pls_sklearn.py times scikit-learn's PLSRegression(1 + Ao) on the
// same data (counter "Ao" reports the chosen count); compare as ratios.
//
// Prediction: the O2PLS prediction of 1 and 10,000 new rows of 2,000
// variables (one predictive and two orthogonal components: scores, residuals
// and predicted Y) beside one read of the same bytes (the memory-bandwidth
// bound); counter vs_read = time / read time.
//
// Figures were taken on a machine shared by several developers at once:
// compare ratios, not absolute times.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include <omp.h>

#include "nc/mat/CrossValidation.h"
#include "nc/mat/DataMatrix.h"
#include "nc/mat/O2PLS.h"
#include "nc/mat/O2PLSCrossValidation.h"
#include "nc/mat/O2PLSPrediction.h"
#include "nc/mat/ThreadingControl.h"

namespace
{
using FMatrix = NCDataMatrix<float>;

// splitmix64 of an index, as a float in [-0.5, 0.5): bench/o2pls_sklearn.py
// makes the same values.
float Value(std::uint64_t i)
{
    std::uint64_t z = (i + 1) * 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<float>(static_cast<double>((z ^ (z >> 31)) >> 40) / 16777216.0 - 0.5);
}

constexpr int kLatent = 4;
constexpr std::uint64_t kScoreSeed = 1000000000ull, kBasisSeed = 2000000000ull, kNoiseSeed = 3000000000ull;

// X: kLatent latent scores times fixed directions plus noise, centred;
// y: the first two latent scores plus noise, centred.
void MakeData(int N, int K, FMatrix& X, FMatrix& Y)
{
    X = FMatrix(N, K, 0.0f);
    Y = FMatrix(N, 1, 0.0f);
    for (int i = 1; i <= N; ++i) {
        float t[kLatent];
        for (int a = 0; a < kLatent; ++a)
            t[a] = Value(kScoreSeed + static_cast<std::uint64_t>(i) * kLatent + a);
        for (int j = 1; j <= K; ++j) {
            double v = 0.3 * Value(kNoiseSeed + static_cast<std::uint64_t>(i) * K + j);
            for (int a = 0; a < kLatent; ++a)
                v += t[a] * Value(kBasisSeed + static_cast<std::uint64_t>(a) * K + j);
            X(i, j, static_cast<float>(v));
        }
        Y(i, 1, static_cast<float>(t[0] - 0.5 * t[1] + 0.1 * Value(kNoiseSeed - 1 - i)));
    }
    for (FMatrix* M : {&X, &Y})
        for (int j = 1; j <= M->SizeColumns(); ++j)
            M->SubtractFromColumn(j, M->GetColumnMean(j));
}

void SetThreads(bool bAll)
{
    using NCMultiThreading::ThreadingControl;
    ThreadingControl::Reset();
    omp_set_dynamic(0);
    if (!bAll)
        ThreadingControl::SetThreadingIsOn(false);
}

void BM_OPLSAutoFit(benchmark::State& state)
{
    const int N = static_cast<int>(state.range(0)), K = static_cast<int>(state.range(1));
    const bool bAll = state.range(2) != 0;
    FMatrix X, Y;
    MakeData(N, K, X, Y);
    const NCIntegralVector<int, -99> groups = GetDeafultCVGroupsVector(N, 7);
    SetThreads(bAll);
    int Ao = 0;
    for (auto _ : state) {
        O2PLSCrossValidation cv(&X, &Y, 7, nullptr, &groups, 200, -1, -1, -1);
        NCO2PLS core(X, Y, true, 200);
        core.Fit(cv.miNumPredComp, cv.miNumXOrthComp, 0);
        Ao = cv.miNumXOrthComp;
        benchmark::DoNotOptimize(core.mT.GetNumMisVal());
    }
    state.counters["Ao"] = Ao;
    state.SetLabel(bAll ? "all threads" : "1 thread");
}

const FMatrix& PredictionRows()
{
    static const FMatrix X = [] {
        FMatrix x, y;
        MakeData(10000, 2000, x, y);
        return x;
    }();
    return X;
}

// A fitted core on the first 1,000 rows (one predictive, two orthogonal).
const NCO2PLS& PredictionModel()
{
    static const NCO2PLS core = [] {
        FMatrix X, Y;
        MakeData(1000, 2000, X, Y);
        NCO2PLS c(X, Y, false, 200);
        c.Fit(1, 2, 0);
        return c;
    }();
    return core;
}

FMatrix FirstRows(int n)
{
    return PredictionRows().GetRowSubMatrix(1, n);
}

void BM_ReadRows(benchmark::State& state)
{
    const FMatrix X = FirstRows(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        double s = 0;
        for (int i = 1; i <= X.SizeRows(); ++i) {
            const float* r = X[i].GetBuffer() + 1;
            float acc[8] = {};
            for (int j = 0; j + 8 <= X.SizeColumns(); j += 8)
                for (int l = 0; l < 8; ++l)
                    acc[l] += r[j + l];
            for (float a : acc)
                s += a;
        }
        benchmark::DoNotOptimize(s);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(X.SizeRows()) * X.SizeColumns() * int64_t(sizeof(float)));
}

void BM_O2PLSPrediction(benchmark::State& state)
{
    const FMatrix X = FirstRows(static_cast<int>(state.range(0)));
    const NCO2PLS& core = PredictionModel();
    SetThreads(state.range(1) != 0);
    for (auto _ : state) {
        NCO2PLSYPred pred(&X, &core, 0);
        benchmark::DoNotOptimize(pred.GetPrediction().GetNumMisVal());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(X.SizeRows()) * X.SizeColumns() * int64_t(sizeof(float)));
    state.SetLabel(state.range(1) != 0 ? "all threads" : "1 thread");
}
} // namespace

BENCHMARK(BM_OPLSAutoFit)
    ->ArgsProduct({{1000}, {100, 2000}, {0, 1}})
    ->Args({10000, 2000, 0})
    ->Args({10000, 2000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(BM_ReadRows)->Arg(1)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_O2PLSPrediction)->ArgsProduct({{1, 10000}, {0, 1}})->Unit(benchmark::kMicrosecond)->UseRealTime();

BENCHMARK_MAIN();
