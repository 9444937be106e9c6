// The batch C interface on the batch project of the interface's tests
// (tests/CInterface/BatchProjectBuilder.h: nlme's Milk, 79 batches, and a
// two-phase Theoph, 12 batches, with a batch-level model of Theoph):
// KR_GetAlignedT of the Milk phase model once its aligned scores are cached
// beside the accessor's table alone, and KR_GetBatchPrediction of one
// Theoph subject (both phases and the batch-level row at once) beside the
// predictions of its two phase models made one by one. README-batchapi.md
// has the ratios.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "CInterface/KRBatch.h"
#include "CInterface/KRPrepareBatchPrediction.h"
#include "CInterface/KRPrediction.h"
#include "CInterface/KRPreparePrediction.h"
#include "CInterface/KRVectorData.h"
#include "handles/KRModelClass.h"
#include "handles/KRProject.h"
#include "nc/project/GetProjectData.h"
#include "nc/project/ProjectData.h"
#include "tests/CInterface/BatchProjectBuilder.h"

namespace
{
namespace fs = std::filesystem;

struct BatchFile
{
    BatchFile()
    {
        folder = fs::temp_directory_path() / ("kr_bench_batchapi_" + std::to_string(::getpid()));
        fs::create_directories(folder);
        path = (folder / "batch.dkp").string();
        written = batch_project::WriteBatchProject(path, std::string(KR_TEST_FIXTURE_DIR) + "/batchapi") == 0;
        if (written)
            KR_OpenProject(path.c_str(), nullptr, &hProject);
    }
    ~BatchFile()
    {
        if (hProject)
            KR_CloseProject(&hProject);
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    fs::path folder;
    std::string path;
    bool written = false;
    KR_Project hProject = nullptr;
};

BatchFile& File()
{
    static BatchFile file;
    return file;
}

KR_Model Model(int iModel)
{
    KR_Model h = nullptr;
    KR_GetModel(File().hProject, iModel, &h);
    return h;
}

// S1's rows of Theoph per phase: conc, Wt, Dose, Time.
const std::vector<float> kAbsorption = {0.74f, 79.6f, 4.02f, 0.00f, 2.84f,  79.6f, 4.02f, 0.25f,
                                        6.57f, 79.6f, 4.02f, 0.57f, 10.50f, 79.6f, 4.02f, 1.12f};
const std::vector<float> kElimination = {9.66f, 79.6f, 4.02f, 2.02f,  8.58f, 79.6f, 4.02f, 3.82f, 8.36f, 79.6f,
                                         4.02f, 5.10f, 7.47f, 79.6f,  4.02f, 7.03f, 6.89f, 79.6f, 4.02f, 9.05f,
                                         5.94f, 79.6f, 4.02f, 12.12f, 3.28f, 79.6f, 4.02f, 24.37f};

void BM_KRGetAlignedTCached(benchmark::State& state)
{
    KR_Model hModel = Model(1);
    KR_VectorData hTable = nullptr;
    if (!hModel || KR_GetAlignedT(hModel, 1, nullptr, &hTable) != KR_OK) {
        state.SkipWithError("no batch project");
        return;
    }
    for (auto _ : state) {
        KR_GetAlignedT(hModel, 1, nullptr, &hTable);
        benchmark::DoNotOptimize(hTable);
    }
    KR_ClearVectorData(&hTable);
}

void BM_AccessorAlignedTCached(benchmark::State& state)
{
    KR_Model hModel = Model(1);
    const KRModel* p = KRHandleBase::Find<KRModel>(hModel);
    if (!p) {
        state.SkipWithError("no batch project");
        return;
    }
    const GetProjectData accessor(p->GetProjectHandle().GetProject());
    (void)accessor.GetAlignedT(1, 1, nullptr);
    for (auto _ : state) {
        auto pTable = accessor.GetAlignedT(1, 1, nullptr);
        benchmark::DoNotOptimize(pTable);
    }
}

void BM_KRGetBatchPrediction(benchmark::State& state)
{
    KR_PrepareBatchPrediction hRequest = nullptr;
    if (KR_GetPrepareBatchPrediction(Model(4), &hRequest) != KR_OK) {
        state.SkipWithError("no batch-level model");
        return;
    }
    KR_SetQuantitativeBatchDataRaw(hRequest, 1, 4, kAbsorption.data());
    KR_SetQuantitativeBatchDataRaw(hRequest, 2, 7, kElimination.data());
    KR_BatchPrediction hBatch = nullptr;
    for (auto _ : state) {
        KR_GetBatchPrediction(hRequest, &hBatch);
        benchmark::DoNotOptimize(hBatch);
        KR_ClearBatchPrediction(&hBatch);
    }
    KR_ClearPrepareBatchPrediction(&hRequest);
}

void BM_PhasePredictionsOneByOne(benchmark::State& state)
{
    KR_PreparePrediction hPhase[2] = {nullptr, nullptr};
    for (int p = 0; p < 2; ++p)
        if (KR_GetPreparePrediction(Model(p + 2), &hPhase[p]) != KR_OK) {
            state.SkipWithError("no phase model");
            return;
        }
    KR_SetQuantitativeDataRaw(hPhase[0], 4, kAbsorption.data());
    KR_SetQuantitativeDataRaw(hPhase[1], 7, kElimination.data());
    KR_Prediction hPrediction = nullptr;
    for (auto _ : state) {
        for (KR_PreparePrediction h : hPhase) {
            KR_GetPrediction(h, &hPrediction);
            benchmark::DoNotOptimize(hPrediction);
            KR_ClearPrediction(&hPrediction);
        }
    }
    for (KR_PreparePrediction& h : hPhase)
        KR_ClearPreparePrediction(&h);
}

BENCHMARK(BM_KRGetAlignedTCached)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AccessorAlignedTCached)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KRGetBatchPrediction)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PhasePredictionsOneByOne)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
