// The batch C interface on synthetic batch projects written with the
// library (tests/CInterface/BatchProjectBuilder.h):
// - KR_GetAlignedT of a PLS phase model of 200 batches x 500 observations
//   (5 variables and the maturity, A = 5) once its aligned scores are
//   cached, beside the accessor's table alone;
// - KR_GetAlignedTAverageBatch of the same model warm (repeated) and cold
//   (the first call after the project is opened);
// - KR_GetBatchPrediction of one batch of 3 phases x 200 rows x 50
//   variables (a batch-level PCA model over the three phase models' first
//   scores and durations, 20 batches), beside the predictions of its three
//   phase models made one by one.
// README-batchapi.md has the ratios.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "CInterface/KRBatch.h"
#include "CInterface/KRPrediction.h"
#include "CInterface/KRPrepareBatchPrediction.h"
#include "CInterface/KRPreparePrediction.h"
#include "CInterface/KRVectorData.h"
#include "handles/KRModelClass.h"
#include "handles/KRProject.h"
#include "nc/results/GetProjectData.h"
#include "nc/results/ProjectData.h"
#include "tests/CInterface/BatchProjectBuilder.h"

namespace
{
namespace fs = std::filesystem;

// One synthetic batch project: nPhases phases of nRows rows per batch, nVars
// variables and the maturity Time (the Y of the phase models).
struct SyntheticBatches
{
    // Writes the project to a folder of its own and opens it only if Write returned 0. After a
    // failure hProject stays null; the constructor reports nothing itself, and the benchmarks find
    // out when they ask for a model.
    SyntheticBatches(const std::string& strName, int nPhases, int nBatches, int nRows, int nVars, int nComponents,
                     bool bBatchLevel)
        : mnPhases(nPhases), mnRows(nRows), mnVars(nVars)
    {
        // The fixture name and process id keep fixtures, and runs going on at the same time, out
        // of each other's folders.
        folder = fs::temp_directory_path() / ("kr_bench_batchapi_" + strName + "_" + std::to_string(::getpid()));
        fs::create_directories(folder);
        path = (folder / "batch.dkp").string();
        if (Write(nBatches, nComponents, bBatchLevel) == 0)
            KR_OpenProject(path.c_str(), nullptr, &hProject);
    }
    ~SyntheticBatches()
    {
        // The project is closed before its file is removed. The error_code overload keeps a failed
        // removal from throwing out of the destructor.
        if (hProject)
            KR_CloseProject(&hProject);
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    // Row r of phase p of a batch: the variables, then Time.
    std::vector<float> Row(int iBatch, int p, int r) const
    {
        // Values depend only on the arguments, so PhaseRows can produce the rows of batch 1 again
        // exactly as Write stored them. The second term sets batches apart: for batch 1, v = 0, r
        // = 4 it is 0.01 * (11 % 11) = 0, and for r = 5 it is 0.01.
        std::vector<float> row;
        const float t = static_cast<float>(r) * 0.1f;
        for (int v = 0; v < mnVars; ++v)
            row.push_back(std::sin(t * (1.0f + 0.1f * static_cast<float>(v)) + static_cast<float>(p)) +
                          0.01f * static_cast<float>((iBatch * 7 + v * 3 + r) % 11));
        row.push_back(t);
        return row;
    }
    // Works in three stages: an empty file, the batch dataset written through the library, then
    // the models built through the C interface. Returns 0 on success and another value as soon as
    // a stage fails. The scopes release the objects of one stage before the next opens the same
    // path.
    int Write(int nBatches, int nComponents, bool bBatchLevel)
    {
        {
            // Saving an empty in-memory source creates the file that the next stage opens by path.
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
            // The order of these calls fixes the numbers: the name is series 1, the batch 2 and
            // the phase 3. The import settings below repeat 2 and 3 and must agree with them.
            observations.AddSecondaryID("$BatchID");
            observations.SetRawBatchID(2);
            observations.AddSecondaryID("$PhaseID");
            observations.SetRawPhaseID(3);
            BatchImportSettings settings;
            settings.meProjectType = BatchImportSettings::eBatchProject;
            settings.miBatchSeries = 2;
            settings.miPhaseSeries = 3;
            pProject->SetBatchImportSettings(&settings);
            std::vector<std::string> phases;
            for (int p = 1; p <= mnPhases; ++p)
                phases.push_back('P' + std::to_string(p));
            // The same strings serve as class names here and as the phase of each row below, so
            // the two match.
            pProject->SetClassNames(phases);
            std::vector<std::string> variables;
            for (int v = 1; v <= mnVars; ++v)
                variables.push_back('v' + std::to_string(v));
            // Time comes last, as in Row. Its position counted from 0 is therefore mnVars, the
            // index passed to AddBatchDataset.
            variables.push_back("Time");
            std::vector<std::vector<float>> values;
            std::vector<std::string> batches, phaseOf, names;
            for (int b = 1; b <= nBatches; ++b)
                for (int p = 1; p <= mnPhases; ++p)
                    for (int r = 1; r <= mnRows; ++r) {
                        // The four vectors run in parallel, one entry per row, ordered by batch,
                        // then phase, then row. The wide project gets 20 x 3 x 200 = 12,000
                        // entries.
                        values.push_back(Row(b, p, r));
                        batches.push_back('B' + std::to_string(b));
                        phaseOf.push_back(phases[static_cast<size_t>(p - 1)]);
                        names.push_back('B' + std::to_string(b) + "_" + std::to_string(p) + "_" + std::to_string(r));
                    }
            batch_project::AddBatchDataset(*pProject, 1, "Batches", variables, {mnVars}, values, batches, phaseOf,
                                           names);
            if (!pProject->Save())
                return -1;
            // The project shares ownership of the source, so it is let go before the source is
            // closed. The file must be closed before KR_OpenProject opens it below.
            pProject.reset();
            if (!pSource->Close())
                return -1;
        }
        // A local handle, separate from hProject: the models are built and saved through it, and
        // the constructor then opens the finished file afresh.
        KR_Project h = nullptr;
        int iCode = KR_OpenProject(path.c_str(), nullptr, &h);
        if (iCode == 0)
            iCode = batch_project::BuildGroup(h, 1, nComponents);
        // The batch-level dataset is derived from the phase models, so it needs BuildGroup to have
        // succeeded. A dataset number of 0 or less is turned into -1.
        if (iCode == 0 && bBatchLevel) {
            const int iBatchLevel =
                batch_project::BuildBatchLevelDataset(h, 1, static_cast<std::size_t>(mnPhases), "BL");
            iCode = iBatchLevel > 0 ? batch_project::BuildModel(h, {iBatchLevel}, KR_PCA_X) : -1;
        }
        if (iCode == 0)
            iCode = KR_Save(h);
        // Reached after success and failure alike, so an opened handle is closed either way.
        if (h)
            KR_CloseProject(&h);
        return iCode;
    }
    // The result code is dropped; a handle that was not set stays null, and callers check for that
    // or pass it on to a call whose code they check.
    KR_Model Model(int iModel) const
    {
        KR_Model h = nullptr;
        KR_GetModel(hProject, iModel, &h);
        return h;
    }
    // The rows of batch 1 for one phase, laid out row after row with mnVars + 1 values each, Time
    // last. In the wide project that is 200 x 51 = 10,200 floats.
    std::vector<float> PhaseRows(int p) const
    {
        std::vector<float> rows;
        for (int r = 1; r <= mnRows; ++r) {
            const std::vector<float> row = Row(1, p, r);
            rows.insert(rows.end(), row.begin(), row.end());
        }
        return rows;
    }

    int mnPhases, mnRows, mnVars;
    fs::path folder;
    std::string path;
    // Replaced by the cold benchmark at each iteration, which is why LongCold returns a reference
    // that is not const.
    KR_Project hProject = nullptr;
};

// Built on first use and shared by the benchmarks that run on cached results; the handle stays
// open between them.
const SyntheticBatches& Long()
{
    static const SyntheticBatches s("long", 1, 200, 500, 5, 5, false);
    return s;
}

// The same project, reopened before each cold call.
SyntheticBatches& LongCold()
{
    // The separate name gives a separate file, so closing and reopening it does not disturb the
    // handle or the caches behind Long.
    static SyntheticBatches s("longcold", 1, 200, 500, 5, 5, false);
    return s;
}

// Models 1 to 3 belong to the phases and model 4 to the batch level, as the callers' numbering
// relies on.
const SyntheticBatches& Wide()
{
    static const SyntheticBatches s("wide", 3, 20, 200, 50, 2, true);
    return s;
}

// The call before the loop both checks that the project works and fills the cache, so the first
// timed call is already a cached one. The loop reuses one handle slot, and a single clear at the
// end releases the last table.
void BM_KRGetAlignedTCached(benchmark::State& state)
{
    KR_Model hModel = Long().Model(1);
    KR_VectorData hTable = nullptr;
    if (!hModel || KR_GetAlignedT(hModel, 5, nullptr, &hTable) != KR_OK) {
        state.SkipWithError("no batch project");
        return;
    }
    for (auto _ : state) {
        KR_GetAlignedT(hModel, 5, nullptr, &hTable);
        benchmark::DoNotOptimize(hTable);
    }
    KR_ClearVectorData(&hTable);
}

// Asks for the same table as BM_KRGetAlignedTCached but without the exported function; the
// difference between the two is the cost of the C layer. The accessor is made once, outside the
// loop.
void BM_AccessorAlignedTCached(benchmark::State& state)
{
    const KRModel* p = KRHandleBase::Find<KRModel>(Long().Model(1));
    if (!p) {
        state.SkipWithError("no batch project");
        return;
    }
    const GetProjectData accessor(p->GetProjectHandle().GetProject());
    // As the caller's slot does, the previous table lives until the next
    // one exists.
    auto pTable = accessor.GetAlignedT(1, 5, nullptr);
    for (auto _ : state) {
        // The assignment frees the previous table only after the new one exists, so each iteration
        // also pays for one release.
        pTable = accessor.GetAlignedT(1, 5, nullptr);
        benchmark::DoNotOptimize(pTable);
    }
}

// The accessor made for each call, as every exported function makes it.
void BM_AccessorPerCallAlignedTCached(benchmark::State& state)
{
    const KRModel* p = KRHandleBase::Find<KRModel>(Long().Model(1));
    if (!p) {
        state.SkipWithError("no batch project");
        return;
    }
    const KRXProject& project = p->GetProjectHandle().GetProject();
    auto pTable = GetProjectData(project).GetAlignedT(1, 5, nullptr);
    for (auto _ : state) {
        // Apart from building the accessor this matches the loop of BM_AccessorAlignedTCached, so
        // the difference in time is the cost of that construction.
        pTable = GetProjectData(project).GetAlignedT(1, 5, nullptr);
        benchmark::DoNotOptimize(pTable);
    }
}

// The untimed first call leaves the model loaded and its results cached; the cold benchmark makes
// the same call without that preparation.
void BM_KRGetAlignedTAverageWarm(benchmark::State& state)
{
    KR_Model hModel = Long().Model(1);
    KR_VectorData hTable = nullptr;
    if (!hModel || KR_GetAlignedTAverageBatch(hModel, 5, &hTable) != KR_OK) {
        state.SkipWithError("no batch project");
        return;
    }
    for (auto _ : state) {
        KR_GetAlignedTAverageBatch(hModel, 5, &hTable);
        benchmark::DoNotOptimize(hTable);
    }
    KR_ClearVectorData(&hTable);
}

// The first call on a project just opened: the model and its stored
// trajectories are read from the file by the call.
void BM_KRGetAlignedTAverageCold(benchmark::State& state)
{
    SyntheticBatches& s = LongCold();
    KR_VectorData hTable = nullptr;
    for (auto _ : state) {
        state.PauseTiming();
        // Closing drops whatever the project had cached. This holds for the first iteration too,
        // since the constructor has already opened the project. Reopening and fetching the model
        // handle stay outside the timing.
        if (s.hProject)
            KR_CloseProject(&s.hProject);
        KR_OpenProject(s.path.c_str(), nullptr, &s.hProject);
        KR_Model hModel = s.Model(1);
        state.ResumeTiming();
        if (!hModel || KR_GetAlignedTAverageBatch(hModel, 5, &hTable) != KR_OK) {
            // The loop has to be left after SkipWithError, since the library does not stop it by
            // itself.
            state.SkipWithError("no batch project");
            break;
        }
        benchmark::DoNotOptimize(hTable);
        state.PauseTiming();
        // Cleared while the clock is stopped, so releasing the table does not count.
        KR_ClearVectorData(&hTable);
        state.ResumeTiming();
    }
}

// The request is filled once, before the loop; each iteration then times one whole batch
// prediction and the release of its result.
void BM_KRGetBatchPrediction(benchmark::State& state)
{
    const SyntheticBatches& wide = Wide();
    KR_PrepareBatchPrediction hRequest = nullptr;
    // The batch-level model was built after the phase models, so its number is mnPhases + 1, here
    // 4.
    if (KR_GetPrepareBatchPrediction(wide.Model(wide.mnPhases + 1), &hRequest) != KR_OK) {
        state.SkipWithError("no batch-level model");
        return;
    }
    // PhaseRows returns a temporary that dies at the end of the statement, so the pointer is good
    // only during the call.
    for (int p = 1; p <= wide.mnPhases; ++p)
        KR_SetQuantitativeBatchDataRaw(hRequest, p, wide.mnRows, wide.PhaseRows(p).data());
    KR_BatchPrediction hBatch = nullptr;
    for (auto _ : state) {
        if (KR_GetBatchPrediction(hRequest, &hBatch) != KR_OK) {
            state.SkipWithError("the batch prediction failed");
            break;
        }
        KR_ClearBatchPrediction(&hBatch);
    }
    KR_ClearPrepareBatchPrediction(&hRequest);
}

// The yardstick for BM_KRGetBatchPrediction: the same rows go to the three phase models
// separately, without the batch-level model. One iteration covers all three predictions.
void BM_PhasePredictionsOneByOne(benchmark::State& state)
{
    const SyntheticBatches& wide = Wide();
    std::vector<KR_PreparePrediction> requests(static_cast<size_t>(wide.mnPhases), nullptr);
    for (int p = 1; p <= wide.mnPhases; ++p) {
        // Requests count from 0 and models from 1, so model p uses slot p - 1.
        if (KR_GetPreparePrediction(wide.Model(p), &requests[static_cast<size_t>(p - 1)]) != KR_OK) {
            state.SkipWithError("no phase model");
            return;
        }
        KR_SetQuantitativeDataRaw(requests[static_cast<size_t>(p - 1)], wide.mnRows, wide.PhaseRows(p).data());
    }
    KR_Prediction hPrediction = nullptr;
    for (auto _ : state) {
        for (KR_PreparePrediction h : requests) {
            KR_GetPrediction(h, &hPrediction);
            benchmark::DoNotOptimize(hPrediction);
            KR_ClearPrediction(&hPrediction);
        }
    }
    // Taken by reference because the clearing function needs the address of the stored handle
    // itself.
    for (KR_PreparePrediction& h : requests)
        KR_ClearPreparePrediction(&h);
}

BENCHMARK(BM_KRGetAlignedTCached)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AccessorAlignedTCached)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AccessorPerCallAlignedTCached)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KRGetAlignedTAverageWarm)->Unit(benchmark::kMicrosecond);
// The count is fixed because the library does not count paused time; left to choose, it could add
// many iterations, each with an untimed but slow reopening of the project.
BENCHMARK(BM_KRGetAlignedTAverageCold)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_KRGetBatchPrediction)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhasePredictionsOneByOne)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
