// Per-call time of the contribution functions of a model handle: score
// contributions of a comparison group against the model's average with one
// weight (p of component 1) and with one weight per component (p for
// components 1..A), for groups of 1 and 1,000 observations.
//
// Model: PCA of N x K (N = 20,000, K = 1,000), A = 10 components, fitted
// without cross-validation on a saved project opened through
// KR_OpenProject. Exactly 1, 2 or 8 threads (bench/BenchThreads.h).
//
// BM_Contribution/<kind>/<group>/<threads>: kind 0 single weight
// (KR_GetContributionsScoresSingleWeightGroup), 1 multi-weight
// (KR_GetContributionsScoresMultiWeightGroup, weights {10}); the first call
// (which fills the model's caches) is made before the timing; <threads> is
// the exact team size. Counter
// `per_row_us`: microseconds per group row beyond the group of one is read
// off the two group sizes in the README.
//
// bench/contrib_numpy.py times numpy on the same shapes (bench/README-contrib.md).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <numeric>
#include <unistd.h>
#include <vector>

#include "BenchFiles.h"
#include "BenchThreads.h"
#include "CInterface/KRCommon.h"
#include "CInterface/KRContributions.h"
#include "CInterface/KRModel.h"
#include "CInterface/KRProjectFunctions.h"
#include "CInterface/KRVectorData.h"
#include "CInterface/KRVectors.h"
#include "FittedProject.h"

namespace
{
constexpr int kRows = 20000, kVariables = 1000, kComponents = 10;

struct Opened
{
    Opened()
    {
        const std::filesystem::path folder =
            std::filesystem::temp_directory_path() / ("kr_bench_contrib_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        mPath = (folder / "pca.dkp").string();
        FittedProject::Make(mPath, {kRows, kVariables, 0, ModelTypeE::PCA_X, kComponents, false}, "x", miModel);
        KR_OpenProject(mPath.c_str(), nullptr, &mhProject);
        KR_GetModel(mhProject, miModel, &mhModel);
    }
    ~Opened()
    {
        KR_CloseProject(&mhProject);
        std::filesystem::remove_all(std::filesystem::path(mPath).parent_path());
    }
    std::string mPath;
    int miModel = 0;
    KR_Project mhProject = nullptr;
    KR_Model mhModel = nullptr;
};

Opened& Project()
{
    static Opened opened;
    return opened;
}

KR_IntVector Ints(const std::vector<int>& values)
{
    KR_IntVector v = nullptr;
    KR_InitIntVector(&v, static_cast<int>(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i)
        KR_SetDataInIntVector(v, static_cast<int>(i) + 1, values[i]);
    return v;
}

void BM_Contribution(benchmark::State& state)
{
    const int iKind = static_cast<int>(state.range(0)), nGroup = static_cast<int>(state.range(1));
    const Threads threads(static_cast<int>(state.range(2)));
    Opened& p = Project();
    std::vector<int> rows(static_cast<std::size_t>(nGroup));
    std::iota(rows.begin(), rows.end(), 7);
    KR_IntVector hGroup = Ints(rows), hWeights = Ints({10});
    KR_VectorData hTable = nullptr;
    auto call = [&] {
        return iKind == 0 ? KR_GetContributionsScoresSingleWeightGroup(p.mhModel, nullptr, &hGroup, KR_Weight_P, 1, 0,
                                                                       KR_Reconstruct_No, &hTable)
                          : KR_GetContributionsScoresMultiWeightGroup(p.mhModel, nullptr, &hGroup, &hWeights, nullptr,
                                                                      KR_Reconstruct_No, &hTable);
    };
    if (call() != KR_OK)
        state.SkipWithError("contribution call failed");
    for (auto _ : state)
        benchmark::DoNotOptimize(call());
    KR_ClearVectorData(&hTable);
    KR_ClearIntVector(&hGroup);
    KR_ClearIntVector(&hWeights);
}
} // namespace

BENCHMARK(BM_Contribution)->ArgsProduct({{0, 1}, {1, 1000}, {1, 2, 8}})->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
