// Identifier lookups of the observation container at project scale: building
// the case-insensitive primary index over 1,000,000 observations and looking
// names up in it. Sorting a dataset by text identifiers, up to 50,000 rows,
// with the fitted complexity (no quadratic step).
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "BenchProject.h"

#include "nc/dataset/Observations.h"
#include "nc/dataset/ProjectServices.h"
#include "nc/dataset/dataset.h"

namespace
{
constexpr int kObservations = 1000000;

// The container is built on the first call and then shared by both lookup benchmarks. Each calls
// this before its timing loop, so filling it is not measured. It is never deleted.
NCObservations& Container()
{
    static NCObservations* obs = [] {
        auto* p = new NCObservations;
        for (int i = 1; i <= kObservations; ++i)
            p->Add(std::make_unique<ObservationInfo>("Obs_" + std::to_string(i), static_cast<unsigned int>(i)),
                   nullptr);
        return p;
    }();
    return *obs;
}

void BM_BuildPrimaryIndex(benchmark::State& state)
{
    NCObservations& obs = Container();
    for (auto _ : state) {
        // The clear runs inside the timed loop, so its cost is part of the figure.
        obs.ClearInfosByUserID();
        benchmark::DoNotOptimize(obs.GetInfosByUserID(1));
    }
    state.SetItemsProcessed(state.iterations() * kObservations);
}
BENCHMARK(BM_BuildPrimaryIndex)->Unit(benchmark::kMillisecond);

void BM_LookupByName(benchmark::State& state)
{
    // Fetched before the loop, so that the time of building the index stays out of the lookup
    // time.
    const auto index = Container().GetInfosByUserID(1);
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> pick(1, kObservations);
    std::vector<std::string> names;
    // Numbers are drawn from 1 to kObservations, so every name matches a stored one apart from its
    // letter case, and only successful lookups are timed.
    for (int k = 0; k < 4096; ++k)
        names.push_back("OBS_" + std::to_string(pick(rng))); // other letter case than stored
    size_t k = 0;
    for (auto _ : state) {
        // The mask works as a cheap modulo because 4096 is a power of two: k = 4096 gives index 0
        // again.
        benchmark::DoNotOptimize(index->GetInfo(names[k++ & 4095].c_str()));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LookupByName);

// A dataset of n rows whose primary identifiers are random texts with many repeats.
std::shared_ptr<NCDataSet> TextDataset(const std::shared_ptr<BenchProject>& project, int n)
{
    std::mt19937 rng(11);
    // With n = 6250 the numbers run from 0 to 1562, and two suffixes make at most 3126 different
    // names, so at least half the rows repeat a name.
    std::uniform_int_distribution<int> pick(0, n / 4);
    ObservationInfoVector rows;
    for (int i = 1; i <= n; ++i) {
        const std::string name = "Sample-" + std::to_string(pick(rng)) + (i % 3 == 0 ? "b" : "a");
        rows.push_back(project->GetObservations().Add(
            std::make_unique<ObservationInfo>(name, project->GenerateUniqueID()), nullptr));
    }
    const NCIntegralVector<unsigned int, 0u> varIDs{UNIQUEID_CONSTANT};
    const NCDataMatrix<float> values(n, 1, 0.0f);
    return NCDataSet::Create(project, "bench", 2, &values, std::move(rows), &varIDs, {1}, {1}, nullptr);
}

void BM_SortByTextIdentifier(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const auto project = std::make_shared<BenchProject>(100u);
    const auto dataset = TextDataset(project, n);
    for (auto _ : state)
        benchmark::DoNotOptimize(dataset->GetSortOrder(1, true, true, false));
    state.SetComplexityN(n);
    state.SetItemsProcessed(state.iterations() * n);
}
// Between its two ends Range inserts powers of the multiplier, not doublings of 6250: the sizes
// are 6250, 8192, 16384, 32768 and 50000.
BENCHMARK(BM_SortByTextIdentifier)
    ->RangeMultiplier(2)
    ->Range(6250, 50000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNLogN);

void BM_SortDatasetByTextIdentifier(benchmark::State& state)
{
    const auto project = std::make_shared<BenchProject>(100u);
    const auto dataset = TextDataset(project, 50000);
    bool bDescending = false;
    for (auto _ : state) {
        // Flipping the direction keeps a pass from asking for the order the previous pass has just
        // produced; the first pass sorts descending.
        bDescending = !bDescending;
        benchmark::DoNotOptimize(dataset->SortDataset(1, true, true, bDescending, nullptr));
    }
    state.SetItemsProcessed(state.iterations() * 50000);
}
BENCHMARK(BM_SortDatasetByTextIdentifier)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
