// Per-call time of the observation-wise result functions of a model handle
// and of a prediction: scores, DModX of every component, the T2 range,
// predicted Y and the prediction set's DModX.
//
// Model: PLS of one response on K = 1,000 variables, A = 5 components,
// fitted without cross-validation on N rows (10,000 or 100,000) of a saved
// project that is opened through KR_OpenProject; the prediction holds the
// same N rows again as new observations.
//
// BM_ModelResult/<function>/<N>/<threads>/<cold>: one call of the function
// per iteration; threads 1 (KR_UseMultiThreading(0, 1)) or 0 (every
// processor); cold 1 empties the model's matrix cache before each call
// (outside the timing), cold 0 calls again on a warm model. Counter
// `vs_write`: the time of a call over the time of writing the result
// table's bytes (N rows, one float per row and result vector) with
// std::fill, the best of three taken before the loop.
//
// Functions: 0 KR_GetT (all components), 1 KR_GetDModX (components 0..A),
// 2 KR_GetT2Range (1..A), 3 KR_GetYPred (A), 4 KR_GetDModXPS (0..A).
//
// bench/obsres_numpy.py times numpy computing DModX of components 0..A from
// the X residuals of the same sizes (bench/README-obsres.md).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "CInterface/KRCommon.h"
#include "CInterface/KRModel.h"
#include "CInterface/KRPrediction.h"
#include "CInterface/KRPreparePrediction.h"
#include "CInterface/KRProjectFunctions.h"
#include "CInterface/KRVectorData.h"
#include "BenchFiles.h"
#include "WidePLSProject.h"
#include "handles/KRModelClass.h"
#include "nc/model/ModelBase.h"

namespace
{
using WidePLS::kVariables;
using WidePLS::Value;
constexpr int kComponents = 5;

// The project of N rows, its model and a prediction of the same rows.
struct Opened
{
    explicit Opened(int nRows)
    {
        const std::string strPath = WidePLS::MakeTempProject("obsres", nRows, kComponents, miModel);
        KR_OpenProject(strPath.c_str(), nullptr, &mhProject);
        KR_GetModel(mhProject, miModel, &mhModel);
        KR_PreparePrediction hRequest = nullptr;
        KR_GetPreparePrediction(mhModel, &hRequest);
        std::vector<float> values;
        values.reserve(static_cast<std::size_t>(nRows) * (kVariables + 1));
        for (int r = 1; r <= nRows; ++r) {
            values.push_back(-99.0f);
            for (int c = 1; c <= kVariables; ++c)
                values.push_back(Value(r, c) + 0.001f);
        }
        KR_SetQuantitativeDataRaw(hRequest, nRows, values.data());
        KR_GetPrediction(hRequest, &mhPrediction);
        KR_ClearPreparePrediction(&hRequest);
    }
    int miModel = -1;
    KR_Project mhProject = nullptr;
    KR_Model mhModel = nullptr;
    KR_Prediction mhPrediction = nullptr;
};

// One call of the function; its result table in hTable.
KR_ErrorCode Call(int iFunction, Opened& p, KR_VectorData& hTable)
{
    switch (iFunction) {
    case 0:
        return KR_GetT(p.mhModel, nullptr, &hTable);
    case 1:
        return KR_GetDModX(p.mhModel, nullptr, KR_Normalized_Default, KR_ModelingPowerWeighted_Default, &hTable);
    case 2:
        return KR_GetT2Range(p.mhModel, 1, kComponents, &hTable);
    case 3:
        return KR_GetYPred(p.mhModel, kComponents, KR_Unscaled_Default, KR_Backtransformed_Default, nullptr, &hTable);
    default:
        return KR_GetDModXPS(p.mhPrediction, nullptr, KR_Normalized_Default, KR_ModelingPowerWeighted_Default, &hTable);
    }
}

// Result vectors of the function's table.
int Vectors(int iFunction)
{
    switch (iFunction) {
    case 0:
        return kComponents;
    case 2:
    case 3:
        return 1;
    default:
        return kComponents + 1;
    }
}

void BM_ModelResult(benchmark::State& state)
{
    const int iFunction = static_cast<int>(state.range(0));
    const int nRows = static_cast<int>(state.range(1));
    Opened& p = BenchFiles::OnceFor<Opened>(nRows);
    BenchFiles::UseThreads(state.range(2));
    const ModelBase& model = *KRHandleBase::Find<KRModel>(p.mhModel)->GetModel();
    const double dWrite =
        BenchFiles::WriteSeconds(static_cast<std::size_t>(nRows) * static_cast<std::size_t>(Vectors(iFunction)));
    BenchFiles::TimeModelCalls(state, model, state.range(3) != 0, dWrite, "result function failed",
                               [&](KR_VectorData& hTable) { return Call(iFunction, p, hTable); });
}

void Arguments(benchmark::internal::Benchmark* b)
{
    for (int iFunction = 0; iFunction <= 4; ++iFunction)
        for (int nRows : {10000, 100000})
            for (int iThreads : {1, 0})
                for (int iCold : {1, 0})
                    b->Args({iFunction, nRows, iThreads, iCold});
}
BENCHMARK(BM_ModelResult)->Apply(Arguments)->UseRealTime()->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
