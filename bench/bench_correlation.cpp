// The workset correlation matrix of a PCA model over 2,000 variables and
// 10,000 observations (GetProjectDataMatrix::GetWSCorrelationMatrix: the
// preprocessed workset data, every pair's correlation over its common
// observations).
//
// BM_WSCorrelation/<vars>/<missing>/<threads>: the first vars variables
// (2,000, or 400 for a quick comparison); missing 0 complete data, 1 about
// 10 % of the cells missing (each pair then centred on its own common
// observations); threads 1 (threading off) or 0 (every processor).
// Counter `pairs_per_s`: variable pairs per second.
//
// The values are those of bench/correlation_numpy.py, which times
// numpy.corrcoef (complete) and a masked numpy pairwise version, and writes
// the data for bench/correlation_r_timing.R (R's cor, complete and
// use = "pairwise.complete.obs"); README-correlation.md has the ratios.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include <omp.h>

#include "nc/mat/ThreadingControl.h"
#include "nc/results/GetProjectData.h"
#include "nc/results/GetProjectDataMatrix.h"
#include "submodules/nc-lib/nc/project/ModelTablesProject.h"

namespace
{
constexpr int kMaxVars = 2000;
constexpr int kObs = 10000;

// The generator shared with correlation_numpy.py: a 64-bit hash of the
// cell's position.
std::uint64_t CellBits(int r, int c)
{
    std::uint64_t u = static_cast<std::uint64_t>(r) * 1000003ULL + static_cast<std::uint64_t>(c);
    u = u * 6364136223846793005ULL + 1442695040888963407ULL;
    return u ^ (u >> 29);
}

// Observation r (0-based), variable c (0-based): noise plus a common factor
// of the observation that the variables load in five steps; -99 where the
// hash's low bits say so and bMissing is set (about 10 %).
float CellValue(int r, int c, bool bMissing)
{
    const std::uint64_t u = CellBits(r, c);
    if (bMissing && ((u >> 20) & 1023u) < 102u)
        return -99.0f;
    const double noise = static_cast<double>(u >> 40) / 16777216.0;
    const double factor = static_cast<double>((r * 7919) % 1000) / 1000.0;
    return static_cast<float>(noise + factor * static_cast<double>(c % 5) / 4.0);
}

struct CorrelationProject : ProjectTest::ModelTablesProject
{
    static constexpr int kModel = 1;

    CorrelationProject(int nVars, bool bMissing) : ModelTablesProject(false)
    {
        ProjectTest::CsvTable table;
        for (int c = 0; c < nVars; ++c)
            table.mNames.push_back('v' + std::to_string(c + 1));
        table.mRows.assign(kObs, std::vector<float>(static_cast<std::size_t>(nVars)));
        for (int r = 0; r < kObs; ++r) {
            table.mRowNames.push_back('o' + std::to_string(r + 1));
            for (int c = 0; c < nVars; ++c)
                table.mRows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = CellValue(r, c, bMissing);
        }
        AddDataSet(kModel, "data", table, kObs);
        Fit(kModel, kModel, ModelTypeE::PCA_X, {}, 1);
    }
};

CorrelationProject& Project(int nVars, bool bMissing)
{
    static std::map<std::pair<int, bool>, std::unique_ptr<CorrelationProject>> projects;
    auto& p = projects[{nVars, bMissing}];
    if (!p)
        p = std::make_unique<CorrelationProject>(nVars, bMissing);
    return *p;
}

void BM_WSCorrelation(benchmark::State& state)
{
    using NCMultiThreading::ThreadingControl;
    const int nVars = static_cast<int>(std::min<std::int64_t>(state.range(0), kMaxVars));
    const bool bMissing = state.range(1) != 0;
    const int nThreads = state.range(2) == 1 ? 1 : static_cast<int>(std::thread::hardware_concurrency());
    CorrelationProject& p = Project(nVars, bMissing);
    ThreadingControl::SetNumberOfProcessors(nThreads);
    ThreadingControl::SetThreadingIsOn(nThreads > 1);
    // Teams of the size asked for, not shrunk by the runtime on a busy machine.
    omp_set_dynamic(0);
    const GetProjectData get(*p.mpProject);
    float corner = 0.0f;
    for (auto _ : state) {
        const auto pMatrix = get.GetMatrix().GetWSCorrelationMatrix(CorrelationProject::kModel, nullptr);
        if (pMatrix->SizeRows() != nVars) {
            state.SkipWithError("unexpected size");
            break;
        }
        // Read, not passed through DoNotOptimize: its register constraint
        // does not keep a float intact.
        corner = (*pMatrix)[1][nVars];
    }
    state.counters["threads"] = nThreads;
    state.counters["pairs_per_s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * nVars * (nVars - 1) / 2.0, benchmark::Counter::kIsRate);
    state.counters["r_1_" + std::to_string(nVars)] = corner;
}
BENCHMARK(BM_WSCorrelation)
    ->ArgNames({"vars", "missing", "threads"})
    ->Args({kMaxVars, 0, 1})
    ->Args({kMaxVars, 0, 0})
    ->Args({kMaxVars, 1, 1})
    ->Args({kMaxVars, 1, 0})
    ->Args({400, 0, 1})
    ->Args({400, 1, 1})
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
} // namespace

BENCHMARK_MAIN();
