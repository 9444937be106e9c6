// Identifier lookups of the observation container at project scale: building
// the case-insensitive primary index over 1,000,000 observations and looking
// names up in it.
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "nc/dataset/Observations.h"

namespace
{
constexpr int kObservations = 1000000;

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
        obs.ClearInfosByUserID();
        benchmark::DoNotOptimize(obs.GetInfosByUserID(1));
    }
    state.SetItemsProcessed(state.iterations() * kObservations);
}
BENCHMARK(BM_BuildPrimaryIndex)->Unit(benchmark::kMillisecond);

void BM_LookupByName(benchmark::State& state)
{
    const auto index = Container().GetInfosByUserID(1);
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> pick(1, kObservations);
    std::vector<std::string> names;
    for (int k = 0; k < 4096; ++k)
        names.push_back("OBS_" + std::to_string(pick(rng))); // other letter case than stored
    size_t k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(index->GetInfo(names[k++ & 4095].c_str()));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LookupByName);
} // namespace

BENCHMARK_MAIN();
