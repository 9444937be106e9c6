// Contributions at batch points through the C interface on a fitted batch
// evolution model (the model road): a synthetic batch project written with
// the library (tests/CInterface/BatchProjectBuilder.h), one phase of B
// batches x 200 observations, 50 variables and the maturity Time (the Y of
// the PLS class model, 2 components), saved and opened through
// KR_OpenProject.
//
// BM_ModelBatchPoint/<kind>/<B>: kind 0 one point against the average batch
// at its maturity (KR_GetAlignedContributionsScoreSingleWeightGroup, p1),
// kind 1 100 points combined (KR_GetAlignedContributionsScoreSingleWeightGroupCombined),
// kind 2 one multi-weight point (p1, p2; KR_GetAlignedContributionsScoreMultiWeightGroup),
// whose score scale reads every batch at the maturity, kind 3 one DModX
// point after both components. B = 500, and 50 for kind 2. The first call is
// made before the timing (a host asks more than once).
//
// bench/contrib_batch_numpy.py --model does the same with numpy on the
// model's preprocessed X in memory; figures in bench/README-contrib.md.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "CInterface/KRContributions.h"
#include "CInterface/KRModel.h"
#include "CInterface/KRProjectFunctions.h"
#include "CInterface/KRVectorData.h"
#include "CInterface/KRVectors.h"
#include "tests/CInterface/BatchProjectBuilder.h"

namespace
{
namespace fs = std::filesystem;
constexpr int kPerBatch = 200, kVariables = 50;

// Row r of batch b: the variables, then Time (0..199).
std::vector<float> Row(int b, int r)
{
    std::vector<float> row;
    const float t = static_cast<float>(r);
    for (int v = 0; v < kVariables; ++v)
        row.push_back(std::sin(0.03f * t * (1.0f + 0.1f * static_cast<float>(v))) +
                      0.01f * static_cast<float>((b * 7 + v * 3 + r) % 11));
    row.push_back(t);
    return row;
}

struct Batches
{
    explicit Batches(int nBatches)
    {
        folder = fs::temp_directory_path() /
                 ("kr_bench_contrib_model_" + std::to_string(nBatches) + "_" + std::to_string(::getpid()));
        fs::create_directories(folder);
        path = (folder / "batch.dkp").string();
        if (Write(nBatches) == 0 && KR_OpenProject(path.c_str(), nullptr, &hProject) == KR_OK)
            KR_GetModel(hProject, 1, &hModel);
    }
    ~Batches()
    {
        if (hProject)
            KR_CloseProject(&hProject);
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    int Write(int nBatches) const
    {
        {
            MemCompoundFileStreamSource empty;
            empty.Open();
            if (!empty.Save(path))
                return -1;
        }
        {
            auto pSource = std::make_shared<PureCompoundFileStreamSource>();
            if (!pSource->Open(path, false))
                return -1;
            auto pProject = KRXProject::Create();
            if (!pProject->Init(pSource, true, {}))
                return -1;
            auto& observations = pProject->GetObservations();
            observations.AddSecondaryID("$BatchID");
            observations.SetRawBatchID(2);
            observations.AddSecondaryID("$PhaseID");
            observations.SetRawPhaseID(3);
            BatchImportSettings settings;
            settings.meProjectType = BatchImportSettings::eBatchProject;
            settings.miBatchSeries = 2;
            settings.miPhaseSeries = 3;
            pProject->SetBatchImportSettings(&settings);
            pProject->SetClassNames({"P1"});
            std::vector<std::string> variables;
            for (int v = 1; v <= kVariables; ++v)
                variables.push_back('v' + std::to_string(v));
            variables.push_back("Time");
            std::vector<std::vector<float>> values;
            std::vector<std::string> batches, phases, names;
            for (int b = 1; b <= nBatches; ++b)
                for (int r = 0; r < kPerBatch; ++r) {
                    values.push_back(Row(b, r));
                    batches.push_back('B' + std::to_string(b));
                    phases.push_back("P1");
                    names.push_back('B' + std::to_string(b) + "_" + std::to_string(r));
                }
            batch_project::AddBatchDataset(*pProject, 1, "Batches", variables, {kVariables}, values, batches, phases,
                                           names);
            if (!pProject->Save())
                return -1;
            pProject.reset();
            if (!pSource->Close())
                return -1;
        }
        KR_Project h = nullptr;
        int iCode = KR_OpenProject(path.c_str(), nullptr, &h);
        if (iCode == 0)
            iCode = batch_project::BuildGroup(h, 1, 2);
        if (iCode == 0)
            iCode = KR_Save(h);
        if (h)
            KR_CloseProject(&h);
        return iCode;
    }

    fs::path folder;
    std::string path;
    KR_Project hProject = nullptr;
    KR_Model hModel = nullptr;
};

const Batches& Project(int nBatches)
{
    static const Batches many(500), few(50);
    return nBatches == 50 ? few : many;
}

KR_FloatVector Floats(const std::vector<float>& values)
{
    KR_FloatVector v = nullptr;
    KR_InitFloatVector(&v, static_cast<int>(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i)
        KR_SetDataInFloatVector(v, static_cast<int>(i) + 1, values[i]);
    return v;
}

KR_IntVector Ints(const std::vector<int>& values)
{
    KR_IntVector v = nullptr;
    KR_InitIntVector(&v, static_cast<int>(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i)
        KR_SetDataInIntVector(v, static_cast<int>(i) + 1, values[i]);
    return v;
}

void BM_ModelBatchPoint(benchmark::State& state)
{
    const int iKind = static_cast<int>(state.range(0)), nBatches = static_cast<int>(state.range(1));
    KR_Model hModel = Project(nBatches).hModel;
    if (!hModel) {
        state.SkipWithError("no batch project");
        return;
    }
    // Points at maturities between the observations, in batches spread
    // over the model.
    const int nPoints = iKind == 1 ? 100 : 1;
    std::vector<float> maturities;
    std::vector<int> batches;
    for (int i = 0; i < nPoints; ++i) {
        maturities.push_back(10.5f + static_cast<float>((i * 37) % 180));
        batches.push_back(1 + (i * 13) % nBatches);
    }
    KR_FloatVector hMaturity = Floats(maturities), hReference = Floats(maturities);
    KR_IntVector hBatches = Ints(batches), hWeights = Ints({2, 2}), hComponents = Ints({1, 2});
    KR_VectorData hTable = nullptr;
    auto call = [&] {
        switch (iKind) {
        case 0:
            return KR_GetAlignedContributionsScoreSingleWeightGroup(hModel, &hReference, nullptr, nullptr, &hMaturity,
                                                                    &hBatches, nullptr, KR_Weight_P, 1,
                                                                    KR_Reconstruct_No, &hTable);
        case 1:
            return KR_GetAlignedContributionsScoreSingleWeightGroupCombined(hModel, &hMaturity, &hBatches, nullptr,
                                                                            KR_Weight_P, 1, KR_Reconstruct_No, &hTable);
        case 2:
            return KR_GetAlignedContributionsScoreMultiWeightGroup(hModel, &hReference, nullptr, nullptr, &hMaturity,
                                                                   &hBatches, nullptr, &hWeights, &hComponents,
                                                                   KR_Reconstruct_No, &hTable);
        default:
            return KR_GetAlignedContributionsDModXGroup(hModel, &hMaturity, &hBatches, nullptr, KR_Weight_Normalized, 2,
                                                        KR_Reconstruct_No, &hTable);
        }
    };
    if (call() != KR_OK)
        state.SkipWithError("contribution call failed");
    for (auto _ : state)
        benchmark::DoNotOptimize(call());
    KR_ClearVectorData(&hTable);
    KR_ClearFloatVector(&hMaturity);
    KR_ClearFloatVector(&hReference);
    KR_ClearIntVector(&hBatches);
    KR_ClearIntVector(&hWeights);
    KR_ClearIntVector(&hComponents);
}
} // namespace

BENCHMARK(BM_ModelBatchPoint)
    ->Args({0, 500})
    ->Args({1, 500})
    ->Args({2, 50})
    ->Args({3, 500})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
