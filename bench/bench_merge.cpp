// Merging two datasets of up to 100,000 rows side by side by a time key,
// with nearest and with interpolated matching: the pairing of the rows
// alone (sorted key views and match vector) and the whole merge.
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "BenchProject.h"

#include "nc/dataset/DataMergerOptions.h"
#include "nc/dataset/ProjectServices.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/dataset.h"

namespace
{
// Every dataset gets one more column than this: the time key in column 1 and the random values in
// columns 2 to 6.
constexpr int kValueColumns = 5;

// A project with a target and a source dataset of n rows each: the target's
// times step by about 1, the source's lie between them; rows are shuffled.
struct MergeInput
{
    explicit MergeInput(int n)
    {
        // The fixed seed makes the input for a given n the same in every run, so timings of both
        // match options refer to identical rows.
        std::mt19937 rng(4711);
        // Targets lie at least 0.8 apart, while a source key follows its target by 0.4 * step,
        // that is 0.32 to 0.48. After a target at 10.0 the source falls in 10.32 to 10.48 and the
        // next target at 10.8 or later, so no key repeats and none is equal across the datasets.
        std::uniform_real_distribution<float> step(0.8f, 1.2f), value(-10.0f, 10.0f);
        std::vector<float> t(static_cast<size_t>(n)), s(static_cast<size_t>(n));
        float time = 0.0f;
        for (int i = 0; i < n; ++i) {
            time += step(rng);
            t[static_cast<size_t>(i)] = time;
            s[static_cast<size_t>(i)] = time + 0.4f * step(rng);
        }
        // Two separate shuffles leave row i of one dataset unrelated to row i of the other, so
        // rows can be paired only through their key values.
        std::shuffle(t.begin(), t.end(), rng);
        std::shuffle(s.begin(), s.end(), rng);
        target = Make("T", 1, t, value, rng, tKey);
        source = Make("S", 2, s, value, rng, sKey);
    }

    // Returns the dataset and hands back the ID of its key column through key. The generator is
    // passed by reference, so the second dataset continues the random sequence instead of
    // repeating the first one's values.
    std::shared_ptr<NCDataSet> Make(const std::string& name, int number, const std::vector<float>& keys,
                                    std::uniform_real_distribution<float>& value, std::mt19937& rng, unsigned int& key)
    {
        const int n = static_cast<int>(keys.size());
        NCIntegralVector<unsigned int, 0u> ids(kValueColumns + 1);
        for (int c = 1; c <= kValueColumns + 1; ++c) {
            ids(c) = project->GenerateUniqueID();
            project->mVariables.AddVariable(std::make_unique<QuantitativeVariableInfo>(name + std::to_string(c), ids[c],
                                                                                       "", -1, -1,
                                                                                       VariableInfo::REGULAR_VARIABLE),
                                            nullptr);
        }
        key = ids[1];
        NCDataMatrix<float> values(n, kValueColumns + 1);
        ObservationInfoVector rows;
        for (int r = 1; r <= n; ++r) {
            // Matrix rows count from 1 and the key vector from 0: row 1 takes keys[0].
            values(r, 1, keys[static_cast<size_t>(r - 1)]);
            for (int c = 2; c <= kValueColumns + 1; ++c)
                values(r, c, value(rng));
            // Appended in row order, so entry r - 1 of rows describes matrix row r.
            rows.push_back(project->mObservations.Add(
                std::make_unique<ObservationInfo>(name + std::to_string(r), project->GenerateUniqueID()), nullptr));
        }
        return NCDataSet::Create(project, name, number, &values, std::move(rows), &ids, {1}, {1}, nullptr);
    }

    DataMergerOptions Options(int match) const
    {
        DataMergerOptions o;
        o.miMatchOption = match;
        o.mvecTargetColIDs = {tKey};
        o.mvecSourceColIDs = {sKey};
        o.mbCreateUnmatchedDatasets = false;
        return o;
    }

    // Initialised before the constructor body runs, which Make relies on. Both datasets draw their
    // IDs from this one project.
    std::shared_ptr<BenchProject> project = std::make_shared<BenchProject>(1000u);
    std::shared_ptr<NCDataSet> target, source;
    unsigned int tKey = 0, sKey = 0;
};

void BM_MatchVector(benchmark::State& state, int match)
{
    const MergeInput input(static_cast<int>(state.range(0)));
    const DataMergerOptions options = input.Options(match);
    for (auto _ : state) {
        bool bCancel = false;
        // Inside the loop on purpose: building the sorted views is part of the measured pairing.
        const auto views = options.GetDataAccess(*input.target, *input.source, bCancel);
        benchmark::DoNotOptimize(options.BuildMatchVector(*views.first, *views.second, true, bCancel));
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_MergeEx(benchmark::State& state, int match)
{
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        // MergeEx changes the target, so each iteration needs a fresh input, built while the clock
        // is stopped.
        MergeInput input(n);
        const DataMergerOptions options = input.Options(match);
        state.ResumeTiming();
        input.target->MergeEx(*input.source, options);
        benchmark::DoNotOptimize(input.target->SizeVariables());
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
} // namespace

// Runs 1000, 10000 and 100000 rows, the sizes from which the N log N coefficient is fitted.
BENCHMARK_CAPTURE(BM_MatchVector, Nearest, DataMergerOptions::Nearest)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Complexity(benchmark::oNLogN)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MatchVector, Interpolated, DataMergerOptions::Interpolated)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Complexity(benchmark::oNLogN)
    ->Unit(benchmark::kMillisecond);
// The iteration count is fixed because every iteration also pays for an untimed setup of 100,000
// rows per dataset.
BENCHMARK_CAPTURE(BM_MergeEx, Nearest, DataMergerOptions::Nearest)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_MergeEx, Interpolated, DataMergerOptions::Interpolated)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

BENCHMARK_MAIN();
