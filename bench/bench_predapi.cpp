// Predicted rows per second through the C interface, beside the cores
// alone on the same rows.
//
// Model: PLS of one response on 1,000 variables, 5 components, fitted on
// 200 rows of a saved project that is opened through KR_OpenProject.
//
// BM_PredictThroughC/<rows>/<threads>: KR_SetQuantitativeDataRaw of <rows>
// new rows, KR_GetPrediction, KR_GetYPredPS and KR_ClearPrediction per
// iteration (the whole road of a host), one row per call or 10,000 rows per
// call, on 1 thread or every processor (KR_UseMultiThreading).
//
// BM_PredictCores/<rows>/<threads>: the same rows, already entered as
// prediction data, through the project's prediction (preprocessing pipe and
// the model's projection) and the predicted Y of the result: what remains
// of the road without the interface's checks, copies, temporary
// observations and result tables.
//
// BM_BarePredict/<rows>/<threads>: the model's own projection of the same
// rows, preprocessed once by its pipe outside the timing; BM_PredictCores
// over it is what the project's prediction adds (digest, request cache,
// preparation, preprocessing).
//
// Counter `rows_per_s`: predicted rows per second of real time (the numerics
// run on several threads). The ratio of the two
// times on the same rows is the cost of the boundary (bench/README-predapi.md).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <unistd.h>
#include <vector>

#include "BenchTempFolder.h"
#include "CInterface/KRCommon.h"
#include "CInterface/KRModel.h"
#include "CInterface/KRPrediction.h"
#include "CInterface/KRPreparePrediction.h"
#include "CInterface/KRProjectFunctions.h"
#include "CInterface/KRVectorData.h"
#include "WidePLSProject.h"
#include "dvstream/StreamSourceInPlace.h"
#include "handles/KRDatasetComponents.h"
#include "handles/KRModelClass.h"
#include "handles/KRPredictionData.h"
#include "handles/KRPreparePredictionClass.h"
#include "handles/KRProject.h"
#include "nc/dataset/AliasAccess.h"
#include "nc/dataset/FullCompoundDataset.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/dataset.h"
#include "nc/model/ModelBase.h"
#include "nc/model/ModelOptions.h"
#include "nc/model/OnionModel.h"
#include "nc/model/PredictivePredictions.h"
#include "nc/model/ProjectionModel.h"
#include "nc/workset/ModelType.h"
#include "nc/workset/PSData.h"
#include "nc/workset/PSPipe.h"
#include "nc/workset/WSSpec.h"

namespace fs = std::filesystem;

namespace
{
using WidePLS::kVariables;
using WidePLS::Value;
constexpr int kFitRows = 200, kComponents = 5;

std::string MakeProject(int& rModel)
{
    const fs::path folder = BenchTemp::Folder("predapi");
    const std::string strPath = (folder / "pls.dkp").string();
    WidePLS::MakeProject(strPath, kFitRows, kComponents, true, rModel);
    return strPath;
}

// The project, opened once for every benchmark.
struct Opened
{
    Opened()
    {
        const std::string strPath = MakeProject(miModel);
        KR_OpenProject(strPath.c_str(), nullptr, &mhProject);
        KR_GetModel(mhProject, miModel, &mhModel);
        KR_GetPreparePrediction(mhModel, &mhRequest);
    }
    int miModel = -1;
    KR_Project mhProject = nullptr;
    KR_Model mhModel = nullptr;
    KR_PreparePrediction mhRequest = nullptr;
};

Opened& Project()
{
    static Opened s;
    return s;
}

// nRows new rows in the request's column order (the response first).
std::vector<float> NewRows(int nRows)
{
    std::vector<float> values;
    values.reserve(static_cast<std::size_t>(nRows) * (kVariables + 1));
    for (int r = 1; r <= nRows; ++r) {
        values.push_back(-99.0f);
        for (int c = 1; c <= kVariables; ++c)
            values.push_back(Value(kFitRows + r, c) + 0.001f);
    }
    return values;
}

using BenchFiles::UseThreads;

// The arguments of every benchmark here: 1 and 10,000 rows a call, each on
// one thread and on every processor; wall-clock time in milliseconds.
void RowsAndThreads(benchmark::internal::Benchmark* b)
{
    b->ArgsProduct({{1, 10000}, {1, 0}})->UseRealTime()->Unit(benchmark::kMillisecond);
}

void BM_PredictThroughC(benchmark::State& state)
{
    Opened& p = Project();
    const int nRows = static_cast<int>(state.range(0));
    UseThreads(state.range(1));
    const std::vector<float> values = NewRows(nRows);
    KR_Prediction hPrediction = nullptr;
    KR_VectorData hTable = nullptr;
    for (auto _ : state) {
        if (KR_SetQuantitativeDataRaw(p.mhRequest, nRows, values.data()) != KR_OK ||
            KR_GetPrediction(p.mhRequest, &hPrediction) != KR_OK ||
            KR_GetYPredPS(hPrediction, kComponents, KR_Unscaled_Default, KR_Backtransformed_Default, nullptr,
                          &hTable) != KR_OK) {
            state.SkipWithError("prediction failed");
            break;
        }
        KR_ClearPrediction(&hPrediction);
    }
    KR_ClearVectorData(&hTable);
    state.counters["rows_per_s"] =
        benchmark::Counter(static_cast<double>(nRows), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_PredictThroughC)->Apply(RowsAndThreads);

// Reads the predicted Y of a result as a host would; false after reporting
// a prediction that failed.
bool UseYPred(benchmark::State& state, const std::shared_ptr<const NCPredictions>& pResult)
{
    const auto pPredictions = std::dynamic_pointer_cast<const PredictivePredictions>(pResult);
    if (!pPredictions) {
        state.SkipWithError("prediction failed");
        return false;
    }
    benchmark::DoNotOptimize(pPredictions->GetYPred(kComponents, TriState::Default, TriState::Default));
    return true;
}

void SetRowRate(benchmark::State& state, int nRows)
{
    state.counters["rows_per_s"] =
        benchmark::Counter(static_cast<double>(nRows), benchmark::Counter::kIsIterationInvariantRate);
}

// nRows new rows entered once as prediction data of the opened project,
// outside the timing; their temporary observations leave with the object.
struct EnteredRows
{
    EnteredRows(Opened& p, int nRows)
        : handle(*KRHandleBase::Find<KRProject>(p.mhProject)),
          project(handle.GetProject()),
          observations(project.GetXObservations())
    {
        const auto* pRequest = KRHandleBase::Find<KRPreparePrediction>(p.mhRequest);
        const std::vector<float> values = NewRows(nRows);
        KRDatasetComponents components(pRequest->GetEncodedData().mVarIDs);
        const int iSeries = AliasAccess(observations).SizeAliases();
        ObservationInfoFactory factory;
        NCDataVector<float> row(kVariables + 1);
        for (int r = 1; r <= nRows; ++r) {
            std::shared_ptr<ObservationInfo> pInfo = factory.CreateObservationInfo(handle, r, iSeries);
            observations.AddTemporary(pInfo);
            ids.push_back(pInfo->GetUniqueID());
            for (int c = 1; c <= kVariables + 1; ++c)
                row(c, values[static_cast<std::size_t>(r - 1) * (kVariables + 1) + static_cast<std::size_t>(c - 1)]);
            components.AppendObservation(pInfo.get(), row);
        }
        pData = std::make_shared<KRPredictionData>(handle.GetSharedProject(), components);
    }
    ~EnteredRows() { observations.ClearTemporaryInfos(ids); }
    EnteredRows(const EnteredRows&) = delete;
    EnteredRows& operator=(const EnteredRows&) = delete;

    KRProject& handle;
    KRXProject& project;
    KRXObservations& observations;
    std::vector<std::uint32_t> ids;
    std::shared_ptr<KRPredictionData> pData;
};

void BM_PredictCores(benchmark::State& state)
{
    Opened& p = Project();
    const int nRows = static_cast<int>(state.range(0));
    UseThreads(state.range(1));
    EnteredRows rows(p, nRows);
    const NCModelOptions& options = KRHandleBase::Find<KRModel>(p.mhModel)->GetModel()->GetModelOptions();
    for (auto _ : state)
        if (!UseYPred(state, rows.project.GetPredictions(p.miModel, *rows.pData, options.mfObsMissingTolerance,
                                                         TriState::No, nullptr)))
            break;
    SetRowRate(state, nRows);
}
BENCHMARK(BM_PredictCores)->Apply(RowsAndThreads);

// The model's bare projection of the same rows, preprocessed once by the
// model's pipe outside the timing: what the project's prediction adds on top
// of it (the digest, the request cache, preparation and preprocessing) is the
// ratio of BM_PredictCores to this.
void BM_BarePredict(benchmark::State& state)
{
    Opened& p = Project();
    const int nRows = static_cast<int>(state.range(0));
    UseThreads(state.range(1));
    EnteredRows rows(p, nRows);
    const auto pModel = std::dynamic_pointer_cast<const ProjectionModel>(rows.project.GetModel(p.miModel));
    const auto pPipe = rows.project.GetPSPipe(p.miModel);
    const auto pPreprocessed =
        pModel && pPipe
            ? pPipe->Load(*rows.pData, pModel->GetModelOptions().mfObsMissingTolerance, false, true, p.miModel)
            : nullptr;
    if (!pPreprocessed) {
        state.SkipWithError("the rows could not be preprocessed");
        return;
    }
    for (auto _ : state)
        if (!UseYPred(state, pModel->Predict(pPreprocessed.get(), "bench")))
            break;
    SetRowRate(state, nRows);
}
BENCHMARK(BM_BarePredict)->Apply(RowsAndThreads);
} // namespace

BENCHMARK_MAIN();
