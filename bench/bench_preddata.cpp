// Prediction data of 100,000 observations x 1,000 variables:
// - BM_PredictionDataDigest: the digest of the values (CalculateMD5); counter
//   vs_md5_block: our time / one MD5 over the same 400 MB in one block (the
//   bytes hashlib.md5 hashes in bench/project_md5_hashlib.py; its rate on the
//   same machine is the reference for the table in README-preddata.md).
// - BM_SetupAndFetch: set-up from two datasets of 500 columns each over the
//   same rows and the fetch of all values; counter vs_copy: our time / a
//   memcpy of the 400 MB of the result.
// - BM_MergeColumns: 100 columns merged into the fetched data (50 replace
//   columns, 50 are new); counter vs_copy: our time / a memcpy of the 40 MB
//   merged.
#include <chrono>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "submodules/nc-lib/nc/predict/PredictionTestProject.h"

namespace
{
constexpr int kRows = 100000;
constexpr int kCols = 1000;

double CopySeconds(std::size_t nBytes)
{
    std::vector<char> a(nBytes, 1), b(nBytes);
    double best = 1e9;
    for (int k = 0; k < 3; ++k) {
        const auto t0 = std::chrono::steady_clock::now();
        std::memcpy(b.data(), a.data(), nBytes);
        benchmark::DoNotOptimize(b.data());
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

NCDataMatrix<float> Values(int rows, int cols, int offset)
{
    NCDataMatrix<float> m(rows, cols, 0.0f);
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= cols; ++c)
            m(r, c, static_cast<float>(((r - 1) * cols + c + offset) % 977) * 0.25f);
    return m;
}

struct Setup
{
    std::shared_ptr<PredictionTestProject> project = PredictionTestProject::Make();
    ObservationInfoVector rows;
    NCIntegralVector<unsigned int, 0u> vars;

    Setup()
    {
        vars = project->AddNumberedVariables(kCols);
        rows = project->AddNumberedObservations(kRows);
        NCIntegralVector<unsigned int, 0u> first(kCols / 2), second(kCols / 2);
        for (int c = 1; c <= kCols / 2; ++c) {
            first(c) = vars[c];
            second(c) = vars[kCols / 2 + c];
        }
        for (int d = 1; d <= 2; ++d) {
            NCDataMatrix<float> m = Values(kRows, kCols / 2, d);
            ObservationInfoVector copy = rows;
            auto pSet =
                NCDataSet::Create(project, "ds", d, &m, std::move(copy), d == 1 ? &first : &second, {1}, {1}, "");
            project->mDataSets[d] = pSet;
            project->AddDataSetInfo(d, pSet);
        }
    }
    std::shared_ptr<PredictionDataSource> Data() const
    {
        return std::make_shared<PredictionDataSource>("bench", project->Self(), rows,
                                                      PredictionDataSource::OwnedInfos());
    }
};

const Setup& Shared()
{
    static const Setup s;
    return s;
}

void BM_PredictionDataDigest(benchmark::State& state)
{
    const Setup& s = Shared();
    auto data = s.project->Given(s.rows, s.vars, Values(kRows, kCols, 0));
    std::vector<float> flat(static_cast<std::size_t>(kRows) * kCols);
    const NCDataMatrix<float> values = data->GetData(false, nullptr);
    for (int r = 1; r <= kRows; ++r)
        for (int c = 1; c <= kCols; ++c)
            flat[static_cast<std::size_t>(r - 1) * kCols + static_cast<std::size_t>(c - 1)] = values[r][c];
    double block = 1e9;
    for (int k = 0; k < 2; ++k) {
        const auto t0 = std::chrono::steady_clock::now();
        MD5 md5(flat.data(), static_cast<std::uint32_t>(flat.size() * sizeof(float)));
        benchmark::DoNotOptimize(md5.GetRawDigest());
        block = std::min(block, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    for (auto _ : state)
        data->CalculateMD5();
    state.counters["vs_md5_block"] =
        benchmark::Counter(block, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_SetupAndFetch(benchmark::State& state)
{
    const Setup& s = Shared();
    const double copy = CopySeconds(static_cast<std::size_t>(kRows) * kCols * sizeof(float));
    for (auto _ : state) {
        auto data = s.Data();
        benchmark::DoNotOptimize(data->GetData(false, nullptr).SizeRows());
    }
    state.counters["vs_copy"] =
        benchmark::Counter(copy, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_MergeColumns(benchmark::State& state)
{
    const Setup& s = Shared();
    const double copy = CopySeconds(static_cast<std::size_t>(kRows) * 100 * sizeof(float));
    NCIntegralVector<unsigned int, 0u> ids(100);
    for (int c = 1; c <= 100; ++c)
        ids(c) = c <= 50 ? s.vars[c] : static_cast<unsigned int>(50000 + c);
    const NCDataMatrix<float> merged = Values(kRows, 100, 7);
    for (auto _ : state) {
        state.PauseTiming();
        auto data = s.Data();
        data->GetData(false, nullptr);
        state.ResumeTiming();
        data->MergeColumns(merged, ids);
    }
    state.counters["vs_copy"] =
        benchmark::Counter(copy, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK(BM_PredictionDataDigest)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_SetupAndFetch)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_MergeColumns)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_MAIN();
