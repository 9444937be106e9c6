// The C interface's exchange types against the containers underneath.
//
// Element access: 1,000,000 calls of KR_GetDataFromFloatMatrix and of
// KR_SetDataInFloatVector, on 1 thread and on every thread (each thread has
// its own handles), beside the same access to NCDataMatrix / std::vector
// directly. The counter `ns_per_call` gives the cost of one call; the ratio
// of the KR_ and the direct rows is the price of the frame and the handle
// registry (a shared lock of one shard, no allocation).
//
// Whole matrices: KR_SetFloatMatrix and KR_GetFloatMatrix of 10,000 x 2,000
// beside a memcpy of the same 80 MB (counter `vs_memcpy`).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "CInterface/KRFloatMatrix.h"
#include "CInterface/KRVectors.h"
#include "nc/mat/DataMatrix.h"

namespace
{
// Each KR_ function is timed against the same work done without the interface: element access
// beside a twin loop on the plain container, whole matrices beside a memcpy measured just before
// the timed loop. The element benchmarks make kCalls calls in an iteration and turn the time into
// nanoseconds for one call. Handles are local to the benchmark function, so each thread that runs
// it creates and clears its own.
constexpr int kCalls = 1000000;
// A matrix of this side holds 10,000 floats, 40 kB, so the cost of the call is not hidden behind
// slow memory.
constexpr int kSide = 100;

void BM_KRGetDataFromFloatMatrix(benchmark::State& state)
{
    KR_FloatMatrix m = nullptr;
    KR_InitFloatMatrix(&m, kSide, kSide);
    float f = 0;
    for (auto _ : state) {
        // Indices start at 1. The row changes with every call and the column after every 100: k =
        // 250 reads row 51, column 3. One iteration covers the whole matrix 100 times.
        for (int k = 0; k < kCalls; ++k)
            KR_GetDataFromFloatMatrix(m, 1 + k % kSide, 1 + (k / kSide) % kSide, &f);
        benchmark::DoNotOptimize(f);
    }
    // The rate is 0.001 times the iterations over the seconds, then inverted. On one thread, 20 ms
    // for an iteration gives 0.001 / 0.02 = 0.05, inverted 20 ns a call.
    state.counters["ns_per_call"] =
        benchmark::Counter(static_cast<double>(kCalls) * 1e-9,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    KR_ClearFloatMatrix(&m);
}

void BM_NCDataMatrixGet(benchmark::State& state)
{
    NCDataMatrix<float> m(kSide, kSide);
    float f = 0;
    for (auto _ : state) {
        for (int k = 0; k < kCalls; ++k) {
            // Walks the same cells in the same order as the KR_ loop; the sum gives every read a
            // use.
            f += m[1 + k % kSide][1 + (k / kSide) % kSide];
            benchmark::ClobberMemory();
        }
        benchmark::DoNotOptimize(f);
    }
    state.counters["ns_per_call"] =
        benchmark::Counter(static_cast<double>(kCalls) * 1e-9,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_KRSetDataInFloatVector(benchmark::State& state)
{
    KR_FloatVector v = nullptr;
    KR_InitFloatVector(&v, kSide);
    for (auto _ : state)
        for (int k = 0; k < kCalls; ++k)
            KR_SetDataInFloatVector(v, 1 + k % kSide, static_cast<float>(k));
    state.counters["ns_per_call"] =
        benchmark::Counter(static_cast<double>(kCalls) * 1e-9,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    KR_ClearFloatVector(&v);
}

void BM_VectorSet(benchmark::State& state)
{
    std::vector<float> v(kSide);
    for (auto _ : state)
        for (int k = 0; k < kCalls; ++k) {
            // The index starts at 0 here and at 1 in the KR_ call, but both visit the same
            // elements in the same order.
            v[static_cast<std::size_t>(k % kSide)] = static_cast<float>(k);
            benchmark::ClobberMemory();
        }
    state.counters["ns_per_call"] =
        benchmark::Counter(static_cast<double>(kCalls) * 1e-9,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

constexpr int kRows = 10000;
constexpr int kColumns = 2000;

// Times one copy of src; dst must be at least as long. The result is marked as used before the
// clock is read again, so the copy cannot be dropped.
double MemcpySeconds(const std::vector<float>& src, std::vector<float>& dst)
{
    const auto t0 = std::chrono::steady_clock::now();
    std::memcpy(dst.data(), src.data(), src.size() * sizeof(float));
    benchmark::DoNotOptimize(dst.data());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_KRSetFloatMatrix(benchmark::State& state)
{
    // The second buffer is filled with zeros on creation, so its memory has been touched before
    // the first memcpy is timed.
    std::vector<float> values(static_cast<std::size_t>(kRows) * kColumns, 1.5f), copy(values.size());
    KR_FloatMatrix m = nullptr;
    KR_InitFloatMatrix(&m, kRows, kColumns);
    // The best of three copies is kept, to lessen the effect of disturbances; the start value is
    // far above any real time.
    double dCopy = 1e9;
    for (int r = 0; r < 3; ++r)
        dCopy = std::min(dCopy, MemcpySeconds(values, copy));
    for (auto _ : state)
        KR_SetFloatMatrix(m, values.data());
    // Inverting the rate gives the time of one iteration over dCopy: 15 ms against a copy of 10 ms
    // shows as 1.5.
    state.counters["vs_memcpy"] =
        benchmark::Counter(dCopy, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    KR_ClearFloatMatrix(&m);
}

void BM_KRGetFloatMatrix(benchmark::State& state)
{
    std::vector<float> values(static_cast<std::size_t>(kRows) * kColumns, 1.5f), copy(values.size());
    KR_FloatMatrix m = nullptr;
    KR_InitFloatMatrix(&m, kRows, kColumns);
    // Filled before the timing, so that the loop reads values that were really written.
    KR_SetFloatMatrix(m, values.data());
    double dCopy = 1e9;
    for (int r = 0; r < 3; ++r)
        dCopy = std::min(dCopy, MemcpySeconds(values, copy));
    for (auto _ : state)
        KR_GetFloatMatrix(m, copy.data());
    state.counters["vs_memcpy"] =
        benchmark::Counter(dCopy, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    KR_ClearFloatMatrix(&m);
}

// hardware_concurrency may return 0 when the number is not known, hence the lower bound of 1. It
// must stay above the registrations, which read it during static initialisation in the order of
// the file.
const int kAllThreads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
} // namespace

BENCHMARK(BM_KRGetDataFromFloatMatrix)->Threads(1)->Threads(kAllThreads)->UseRealTime();
BENCHMARK(BM_NCDataMatrixGet)->Threads(1)->Threads(kAllThreads)->UseRealTime();
BENCHMARK(BM_KRSetDataInFloatVector)->Threads(1)->Threads(kAllThreads)->UseRealTime();
BENCHMARK(BM_VectorSet)->Threads(1)->Threads(kAllThreads)->UseRealTime();
// Three iterations are fixed, as each one moves 80 MB.
BENCHMARK(BM_KRSetFloatMatrix)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_KRGetFloatMatrix)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
