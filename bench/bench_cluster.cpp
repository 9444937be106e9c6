// Hierarchical clustering, spectra and histograms: single linkage of
// 5,000 x 50 and Ward of 2,000 x 50 on exactly 1, 2 and 8 threads (the
// argument; 0: every processor for single linkage, the library's setting
// for Ward), the floors of Ward's join heights and of their bounds, the pair
// distances of 5,000 x 50 alone, the disk road of single linkage against the
// memory road (2,000 x 50), a power spectrum of 1,000,000 values and a
// histogram of 10,000,000 values (class counts). bench/cluster_scipy.py times scipy's
// linkage and pdist, scipy.signal.welch and numpy.histogram on the same data.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <cstdint>
#include <thread>

#include <immintrin.h>

#include "BenchThreads.h"
#include "nc/mat/cluster/DendroGramBuilder.h"
#include "nc/mat/charts/FrequencyHistogram.h"
#include "nc/mat/ThreadingControl.h"
#include "nc/mat/fft.h"

using namespace DendroGram;
using NCMultiThreading::ThreadingControl;

namespace
{
// The same values as cluster_scipy.py: a linear congruential sequence
// mapped to [0, 1).
struct Lcg
{
    unsigned long long x = 12345;
    double Next()
    {
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(x >> 11) / 9007199254740992.0;
    }
};

NCDataMatrix<float> Data(int n, int k)
{
    Lcg g;
    NCDataMatrix<float> m(n, k, 0.0f);
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= k; ++j)
            m(i, j, static_cast<float>(g.Next()));
    return m;
}

NCDataVector<float> Signal(int n)
{
    Lcg g;
    NCDataVector<float> v(n, 0.0f);
    for (int i = 1; i <= n; ++i)
        v(i, static_cast<float>(std::sin(i * 0.01) + g.Next()));
    return v;
}

int ThreadArg(const benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    return n > 0 ? n : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// Exactly n threads whatever the load: the library lets the OpenMP runtime
// shrink teams by the system load, the benchmark measures the whole team.
void SetThreads(int n)
{
    ThreadingControl::SetNumberOfProcessors(n);
    ThreadingControl::SetThreadingIsOn(true);
    omp_set_dynamic(0);
}

void BM_SingleLinkage(benchmark::State& state)
{
    const auto X = Data(5000, 50);
    SetThreads(ThreadArg(state));
    for (auto _ : state) {
        SingleLinkageDistanceCalculator calc;
        DendroGramNode* p = GetDendroGram(X, calc, nullptr, nullptr);
        benchmark::DoNotOptimize(p->GetHeight());
        p->Destroy();
    }
    state.counters["threads"] = ThreadArg(state);
}
BENCHMARK(BM_SingleLinkage)
    ->Arg(1)
    ->Arg(2)
    ->Arg(8)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

void BM_Ward(benchmark::State& state)
{
    const auto X = Data(2000, 50);
    const Threads threads(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        WardDistanceCalculator calc(1);
        DendroGramNode* p = GetDendroGram(X, calc, nullptr, nullptr);
        benchmark::DoNotOptimize(p->GetHeight());
        p->Destroy();
    }
    state.counters["threads"] = ThreadArg(state);
}
BENCHMARK(BM_Ward)->Arg(1)->Arg(2)->Arg(8)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The floor of Ward's join heights of 2,000 x 50 on one thread: the
// 1,997,001 heights of the joins (the new cluster's to every other; a join
// now computes them only where their bounds decide nothing, about 34,000),
// each 50 columns of the arithmetic that defines it (two additions, a
// product, a quotient by the union's size, a difference and the sum, in
// extended precision), one height at a time, with the operands in registers
// instead of loaded from the kept sums.
void BM_WardHeightFloor(benchmark::State& state)
{
    const std::int64_t nHeights = 1999LL * 1998 / 2;
    double a = 0.25, b = 0.5, q = 0.125, r = 0.375, n = 7.0;
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    benchmark::DoNotOptimize(q);
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(n);
    const long double sX = a, qX = q, sY = b, qY = r;
    for (auto _ : state) {
        for (std::int64_t h = 0; h < nHeights; ++h) {
            long double t = 0.0L;
            for (int c = 0; c < 50; ++c) {
                // Empty statements that may change the operands: every
                // column computes the sums and all that follows again.
                long double y = sY, z = qY;
                asm volatile("" : "+t"(y));
                asm volatile("" : "+t"(z));
                const long double s = sX + y;
                t += (qX + z) - s * s / n;
            }
            benchmark::DoNotOptimize(t);
        }
    }
}
BENCHMARK(BM_WardHeightFloor)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The floor of the bounds of the same heights (what a join forms for each
// where no value is missing; the heights themselves are computed only
// where a bound decides nothing), AVX2: per height the dot product of the
// two clusters' 50 column sums in doubles, four columns a vector in four
// chains, its reduction, the reciprocal of the union's size, the cost and
// its square root, with the operands in registers instead of loaded from
// the kept sums.
[[gnu::target("avx2")]] void WardBoundFloor(benchmark::State& state)
{
    const std::int64_t nHeights = 1999LL * 1998 / 2;
    double a = 0.25, b = 0.5, n = 7.0;
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    benchmark::DoNotOptimize(n);
    const __m256d x = _mm256_set1_pd(a);
    for (auto _ : state) {
        for (std::int64_t h = 0; h < nHeights; ++h) {
            double dN = n;
            asm volatile("" : "+x"(dN));
            __m256d acc[4] = {_mm256_setzero_pd(), _mm256_setzero_pd(), _mm256_setzero_pd(), _mm256_setzero_pd()};
            for (int t = 0; t < 12; ++t) {
                // An empty statement that may change the operand: every
                // vector computes its products again.
                __m256d y = _mm256_set1_pd(b);
                asm volatile("" : "+x"(y));
                acc[t % 4] = _mm256_add_pd(acc[t % 4], _mm256_mul_pd(x, y));
            }
            const __m256d s = _mm256_add_pd(_mm256_add_pd(acc[0], acc[1]), _mm256_add_pd(acc[2], acc[3]));
            const __m128d r = _mm_add_pd(_mm256_castpd256_pd128(s), _mm256_extractf128_pd(s, 1));
            // The last two columns one at a time, as the sums' tail.
            const double dDot = _mm_cvtsd_f64(r) + _mm_cvtsd_f64(_mm_unpackhi_pd(r, r)) + a * b + a * b;
            const double dCost = (a + b - dN) - (a + b + 2.0 * dDot) * (1.0 / dN);
            const float fLow = dCost > 0.0 ? static_cast<float>(dCost) : 0.0f;
            benchmark::DoNotOptimize(std::sqrt(fLow));
        }
    }
}

void BM_WardBoundFloor(benchmark::State& state)
{
    WardBoundFloor(state);
}
BENCHMARK(BM_WardBoundFloor)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_Distances(benchmark::State& state)
{
    const auto X = Data(5000, 50);
    SetThreads(ThreadArg(state));
    for (auto _ : state) {
        std::vector<DistanceAndIndex> d;
        InitDistances(X, nullptr, d, SingleLinkageSum, SqrtFunc);
        benchmark::DoNotOptimize(d.back().mfDistance);
    }
}
BENCHMARK(BM_Distances)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The 12,497,500 pair values of 5,000 x 50 in the order of the pair list,
// unsorted (what scipy's pdist returns), on exactly T threads.
void BM_PairValues(benchmark::State& state)
{
    const auto X = Data(5000, 50);
    SetThreads(ThreadArg(state));
    for (auto _ : state) {
        std::vector<float> v;
        InitPairValues(X, nullptr, v, SingleLinkageSum, SqrtFunc);
        benchmark::DoNotOptimize(v.back());
    }
    state.counters["threads"] = ThreadArg(state);
}
BENCHMARK(BM_PairValues)->Arg(1)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The floor of the pair values of 5,000 x 50 on one thread: their
// 12,497,500 x 50 extended-precision additions, four sums side by side as
// the pair values run them, without the loads of the rows.
void BM_PairSumFloor(benchmark::State& state)
{
    const std::int64_t nPairs = 5000LL * 4999 / 2;
    float t = 0.25f;
    benchmark::DoNotOptimize(t);
    for (auto _ : state) {
        long double s0 = 0.0L, s1 = 0.0L, s2 = 0.0L, s3 = 0.0L;
        for (std::int64_t p = 0; p < nPairs; p += 4) {
            for (int c = 0; c < 50; ++c) {
                s0 += t;
                s1 += t;
                s2 += t;
                s3 += t;
            }
            benchmark::DoNotOptimize(s0);
            benchmark::DoNotOptimize(s1);
            benchmark::DoNotOptimize(s2);
            benchmark::DoNotOptimize(s3);
        }
    }
}
BENCHMARK(BM_PairSumFloor)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Single linkage of 2,000 x 50 in memory (limit 0) and through temporary
// files with a buffer of 100,000 records (1,999,000 pairs).
void BM_DiskRoad(benchmark::State& state)
{
    const auto X = Data(2000, 50);
    SetThreads(1);
    for (auto _ : state) {
        SingleLinkageDistanceCalculator calc;
        calc.SetMemoryLimit(static_cast<std::uint64_t>(state.range(0)));
        DendroGramNode* p = GetDendroGram(X, calc, nullptr, nullptr);
        benchmark::DoNotOptimize(p->GetHeight());
        p->Destroy();
    }
}
BENCHMARK(BM_DiskRoad)->Arg(0)->Arg(1200000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_PowerSpectrum(benchmark::State& state)
{
    const auto s = Signal(1000000);
    NCDataVector<float> p(129, 0.0f);
    for (auto _ : state) {
        FFT::PowerSpectrum(&s, 256, true, FFT::DetrendMean, FFT::ScalingDensity, FFT::WindowHann, &p);
        benchmark::DoNotOptimize(p[2]);
    }
}
BENCHMARK(BM_PowerSpectrum)->Unit(benchmark::kMillisecond);

// The class counts of 10,000,000 values (the array form: counts only) on
// exactly T threads.
void BM_Histogram(benchmark::State& state)
{
    Lcg g;
    std::vector<double> v(10000001, 0.0);
    for (std::size_t i = 1; i < v.size(); ++i)
        v[i] = static_cast<double>(static_cast<float>(100.0 * g.Next()));
    SetThreads(ThreadArg(state));
    for (auto _ : state) {
        std::vector<double> counts, centres;
        double start = 0, width = 0;
        FrequencyHistogram::MakeHistogram(v.data(), 10000000, counts, centres, start, width);
        benchmark::DoNotOptimize(counts.data());
        state.counters["classes"] = static_cast<double>(counts.size());
        state.counters["threads"] = ThreadArg(state);
    }
}
BENCHMARK(BM_Histogram)->Arg(1)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
