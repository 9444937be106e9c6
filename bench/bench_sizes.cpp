// Tables past the size bounds the C interface once had, made and filled
// through it, at the sizes a plant's data reach (each takes real memory, so
// they are measured here and not in the tests; bench/README-sizes.md).
//
// BM_FloatMatrix: KR_InitFloatMatrix and KR_SetFloatMatrix of 100,000
// spectra of 3,000 points (3 x 10^8 values, 1.2 GB; once refused beyond
// 2^28 values).
//
// BM_PredictionRows/<predict>: KR_SetQuantitativeDataRaw of 300,000 rows of
// a 1,000-variable PLS model (3 x 10^8 cells, once refused beyond 2^28),
// then (predict 1) KR_GetPrediction and KR_GetYPredPS of all of them.
//
// BM_PredictionCellBeyondRowBound: one KR_SetQuantitativeData at row
// 2^24 + 1 of a fresh request of a two-variable model (once refused beyond
// 2^24 rows): the request grows to that many rows.
//
// BM_ChartIntervals: a Shewhart mean/range chart over grouping values 0 and
// 10^8 with a range size of 1: 100,000,001 intervals, all but two empty,
// each a -99 entry (once refused beyond 16 intervals a value), and its
// subgroup means through KR_GetSCCMean.
//
// Counters: `values` (cells or entries made), `GB` (bytes of the values
// alone), `rows_per_s` where rows are predicted.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "BenchTempFolder.h"
#include "CInterface/KRCommon.h"
#include "CInterface/KRControlCharts.h"
#include "CInterface/KRFloatMatrix.h"
#include "CInterface/KRModel.h"
#include "CInterface/KRPrediction.h"
#include "CInterface/KRPreparePrediction.h"
#include "CInterface/KRProjectFunctions.h"
#include "CInterface/KRVectorData.h"
#include "CInterface/KRVectors.h"
#include "FittedProject.h"
#include "WidePLSProject.h"

namespace
{
void SetSize(benchmark::State& state, double nValues, double nBytesEach)
{
    state.counters["values"] = nValues;
    state.counters["GB"] = nValues * nBytesEach * 1e-9;
}

void BM_FloatMatrix(benchmark::State& state)
{
    constexpr int kRows = 100000, kColumns = 3000;
    std::vector<float> values(static_cast<std::size_t>(kRows) * kColumns);
    for (std::size_t k = 0; k < values.size(); ++k)
        values[k] = static_cast<float>(k % 4093) * 0.25f;
    for (auto _ : state) {
        KR_FloatMatrix m = nullptr;
        if (KR_InitFloatMatrix(&m, kRows, kColumns) != KR_OK || KR_SetFloatMatrix(m, values.data()) != KR_OK) {
            state.SkipWithError("the matrix was refused");
            break;
        }
        float f = 0;
        KR_GetDataFromFloatMatrix(m, kRows, kColumns, &f);
        benchmark::DoNotOptimize(f);
        KR_ClearFloatMatrix(&m);
    }
    SetSize(state, static_cast<double>(kRows) * kColumns, sizeof(float));
}
BENCHMARK(BM_FloatMatrix)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

// A project opened through the interface, with its model's request.
struct Opened
{
    explicit Opened(const std::string& strPath, int iModel)
    {
        if (KR_OpenProject(strPath.c_str(), nullptr, &mhProject) != KR_OK ||
            KR_GetModel(mhProject, iModel, &mhModel) != KR_OK)
            mhModel = nullptr;
    }
    ~Opened() { KR_CloseProject(&mhProject); }
    Opened(const Opened&) = delete;
    Opened& operator=(const Opened&) = delete;
    KR_Project mhProject = nullptr;
    KR_Model mhModel = nullptr;
};

void BM_PredictionRows(benchmark::State& state)
{
    using WidePLS::kVariables;
    constexpr int kRows = 300000, kFitRows = 200, kComponents = 3;
    int iModel = -1;
    const std::string strPath = WidePLS::MakeTempProject("sizes", kFitRows, kComponents, iModel);
    Opened p(strPath, iModel);
    const bool bPredict = state.range(0) != 0;
    // The request's columns: the response first, then the variables.
    std::vector<float> values;
    values.reserve(static_cast<std::size_t>(kRows) * (kVariables + 1));
    for (int r = 1; r <= kRows; ++r) {
        values.push_back(-99.0f);
        for (int c = 1; c <= kVariables; ++c)
            values.push_back(WidePLS::Value(kFitRows + r, c));
    }
    KR_PreparePrediction hRequest = nullptr;
    if (!p.mhModel || KR_GetPreparePrediction(p.mhModel, &hRequest) != KR_OK) {
        state.SkipWithError("no model");
        return;
    }
    KR_Prediction hPrediction = nullptr;
    KR_VectorData hTable = nullptr;
    for (auto _ : state) {
        if (KR_SetQuantitativeDataRaw(hRequest, kRows, values.data()) != KR_OK) {
            state.SkipWithError("the rows were refused");
            break;
        }
        if (bPredict && (KR_GetPrediction(hRequest, &hPrediction) != KR_OK ||
                         KR_GetYPredPS(hPrediction, kComponents, KR_Unscaled_Default, KR_Backtransformed_Default,
                                       nullptr, &hTable) != KR_OK)) {
            state.SkipWithError("the prediction failed");
            break;
        }
        KR_ClearVectorData(&hTable);
        KR_ClearPrediction(&hPrediction);
    }
    KR_ClearPreparePrediction(&hRequest);
    SetSize(state, static_cast<double>(kRows) * (kVariables + 1), sizeof(float));
    if (bPredict)
        state.counters["rows_per_s"] =
            benchmark::Counter(static_cast<double>(kRows), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_PredictionRows)->Arg(0)->Arg(1)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_PredictionCellBeyondRowBound(benchmark::State& state)
{
    constexpr int kRow = (1 << 24) + 1;
    int iModel = -1;
    const std::string strPath = (BenchTemp::Folder("sizes") / "narrow.dkp").string();
    FittedProject::Make(strPath, {100, 2, 1, ModelTypeE::PLS, 1, false}, "x", iModel);
    Opened p(strPath, iModel);
    if (!p.mhModel) {
        state.SkipWithError("no model");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        KR_PreparePrediction hRequest = nullptr;
        KR_GetPreparePrediction(p.mhModel, &hRequest);
        state.ResumeTiming();
        if (KR_SetQuantitativeData(hRequest, kRow, 2, 1.5f) != KR_OK) {
            state.SkipWithError("the row was refused");
            break;
        }
        state.PauseTiming();
        KR_ClearPreparePrediction(&hRequest);
        state.ResumeTiming();
    }
    SetSize(state, static_cast<double>(kRow) * 3, sizeof(float));
}
BENCHMARK(BM_PredictionCellBeyondRowBound)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ChartIntervals(benchmark::State& state)
{
    constexpr float kLast = 1e8f;
    KR_Project hProject = nullptr;
    const std::string strPath = (BenchTemp::Folder("sizes") / "chart.dkp").string();
    int iModel = -1;
    FittedProject::Make(strPath, {20, 2, 1, ModelTypeE::PLS, 1, false}, "x", iModel);
    if (KR_OpenProject(strPath.c_str(), nullptr, &hProject) != KR_OK) {
        state.SkipWithError("no project");
        return;
    }
    KR_FloatVector hValues = nullptr, hGrouping = nullptr, hMeans = nullptr;
    KR_InitFloatVector(&hValues, 2);
    KR_InitFloatVector(&hGrouping, 2);
    KR_SetDataInFloatVector(hValues, 1, 1.0f);
    KR_SetDataInFloatVector(hValues, 2, 2.0f);
    KR_SetDataInFloatVector(hGrouping, 2, kLast);
    int iEntries = 0;
    for (auto _ : state) {
        KR_ShewhartControlChart hChart = nullptr;
        float centre = 0, upper = 0, lower = 0;
        if (KR_GetShewhartRangeGroupControlChart(hProject, hValues, hGrouping, 0, 1.0f, -99, -99, &hChart) != KR_OK ||
            KR_GetSCCMean(hChart, &hMeans, &centre, &upper, &lower) != KR_OK) {
            state.SkipWithError("the chart was refused");
            break;
        }
        KR_GetFloatVectorSize(hMeans, &iEntries);
        benchmark::DoNotOptimize(centre);
        KR_ClearShewhartControlChart(&hChart);
    }
    if (iEntries != static_cast<int>(kLast) + 1)
        state.SkipWithError("not one entry per interval");
    KR_ClearFloatVector(&hMeans);
    KR_ClearFloatVector(&hValues);
    KR_ClearFloatVector(&hGrouping);
    KR_CloseProject(&hProject);
    SetSize(state, static_cast<double>(iEntries), sizeof(float));
}
BENCHMARK(BM_ChartIntervals)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
