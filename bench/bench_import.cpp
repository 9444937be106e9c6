// An import of 20,000 observations x 2,000 quantitative variables (40 million
// floats, 160 MB) into a new project file: KR_InitImport, the values, names
// and Y column, KR_FinishImport (generation, dataset creation, save) and the
// close. Beside it, a copy of the same bytes (memcpy into a new buffer).
//
// Counters: `MB` the size of the values; `peak_MB` the growth of the
// process's peak resident size over the run (run each benchmark in its own
// process, see README-import.md, since the peak never goes down);
// `peak_per_data` = peak_MB / MB.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "BenchFiles.h"
#include "CInterface/KRFloatMatrix.h"
#include "CInterface/KRMImport.h"
#include "CInterface/KRProjectFunctions.h"
#include "CInterface/KRStringMatrix.h"
#include "CInterface/KRVectors.h"

namespace
{
constexpr int kRows = 20000;
constexpr int kCols = 2000;
constexpr double kMB = static_cast<double>(kRows) * kCols * sizeof(float) / (1024.0 * 1024.0);

std::vector<float> Values()
{
    std::vector<float> v(static_cast<std::size_t>(kRows) * kCols);
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<float>(i % 9973) * 0.25f;
    return v;
}

void Report(benchmark::State& state, double dBefore)
{
    state.counters["MB"] = kMB;
    state.counters["peak_MB"] = BenchFiles::PeakMB() - dBefore;
    state.counters["peak_per_data"] = (BenchFiles::PeakMB() - dBefore) / kMB;
}

void BM_CopySameBytes(benchmark::State& state)
{
    const std::vector<float> source = Values();
    const double dBefore = BenchFiles::PeakMB();
    for (auto _ : state) {
        std::vector<float> copy(source.size());
        std::memcpy(copy.data(), source.data(), source.size() * sizeof(float));
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    Report(state, dBefore);
}

void BM_ImportToFinish(benchmark::State& state)
{
    const std::vector<float> source = Values();
    const std::string strPath =
        (std::filesystem::temp_directory_path() / ("kr_bench_import_" + std::to_string(::getpid()) + ".kdp")).string();
    // The caller's handles are made once, outside the timing, like the
    // caller's own data.
    KR_FloatMatrix values = nullptr;
    KR_InitFloatMatrix(&values, kRows, kCols);
    KR_SetFloatMatrix(values, source.data());
    KR_StringMatrix names = nullptr;
    KR_InitStringMatrix(&names, 1, kCols);
    for (int j = 1; j <= kCols; ++j)
        KR_SetStringInMatrix(names, 1, j, ('v' + std::to_string(j)).c_str());
    KR_IntVector ys = nullptr;
    KR_InitIntVector(&ys, 1);
    KR_SetDataInIntVector(ys, 1, kCols);
    const double dBefore = BenchFiles::PeakMB();
    for (auto _ : state) {
        std::remove(strPath.c_str());
        KR_Import import = nullptr;
        KR_Project project = nullptr;
        if (KR_InitImport(strPath.c_str(), nullptr, &import) != KR_OK ||
            KR_AddQuantitativeVariables(import, &values, &names, 1) != KR_OK || KR_SetYColumns(import, &ys) != KR_OK ||
            KR_FinishImport(&import, &project) != KR_OK || KR_CloseProject(&project) != KR_OK) {
            state.SkipWithError("the import failed");
            break;
        }
    }
    Report(state, dBefore);
    std::remove(strPath.c_str());
    KR_ClearFloatMatrix(&values);
    KR_ClearStringMatrix(&names);
    KR_ClearIntVector(&ys);
}
} // namespace

BENCHMARK(BM_CopySameBytes)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ImportToFinish)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
