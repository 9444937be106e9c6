// Per-call time of the data-block functions of a model handle, and of the
// selection of matrix rows by observation identifier.
//
// Model: PLS of one response on K = 1,000 variables, A = 5 components,
// fitted with cross-validation (seven rounds) on N rows (10,000 or 100,000)
// of a saved project that is opened through KR_OpenProject.
//
// BM_DataBlock/<function>/<N>/<threads>/<cold>: one call of the function per
// iteration; threads 1 (KR_UseMultiThreading(0, 1)) or 0 (every processor);
// cold 1 empties the model's matrix cache before each call (outside the
// timing), cold 0 calls again on a warm model. Counter `vs_write`: the time
// of a call over the time of writing the result table's bytes with
// std::fill, the best of three taken before the loop.
//
// Functions: 0 KR_GetXObsRes (component A, every observation, workset
// units), 1 KR_GetXVar (all 1,000 terms listed, workset units),
// 2 KR_GetYPredCV (component A), 3 KR_GetXVarRes (component A, every term,
// workset units, not standardised).
//
// BM_ReduceRows/<N>: ReduceRows keeping all N rows of an N x 1 matrix,
// listed in an order shuffled once, matched by unique identifier.
//
// bench/datablocks_numpy.py times X[:, cols].T.copy(), T @ P.T and
// numpy.searchsorted on the same sizes (bench/README-datablocks.md).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BenchFiles.h"
#include "CInterface/KRCommon.h"
#include "CInterface/KRModel.h"
#include "CInterface/KRProjectFunctions.h"
#include "CInterface/KRVectorData.h"
#include "CInterface/KRVectors.h"
#include "WidePLSProject.h"
#include "handles/KRModelClass.h"
#include "nc/dataset/VarObsInfo.h"
#include "nc/mat/DataMatrix.h"
#include "nc/model/ModelBase.h"
#include "nc/results/GetProjectData.h"

namespace
{
using WidePLS::kVariables;
constexpr int kComponents = 5;

// The project of N rows with a cross-validated model, and the list of all
// X terms.
struct Opened
{
    explicit Opened(int nRows)
    {
        const std::string strPath = WidePLS::MakeTempProject("datablocks", nRows, kComponents, miModel, true);
        KR_OpenProject(strPath.c_str(), nullptr, &mhProject);
        KR_GetModel(mhProject, miModel, &mhModel);
        std::vector<int> terms(kVariables);
        for (int k = 0; k < kVariables; ++k)
            terms[static_cast<std::size_t>(k)] = k + 1;
        KR_InitIntVector(&mhTerms, kVariables);
        KR_SetIntVector(mhTerms, terms.data());
    }
    int miModel = -1;
    KR_Project mhProject = nullptr;
    KR_Model mhModel = nullptr;
    KR_IntVector mhTerms = nullptr;
};

KR_ErrorCode Call(int iFunction, Opened& p, KR_VectorData& hTable)
{
    switch (iFunction) {
    case 0:
        return KR_GetXObsRes(p.mhModel, kComponents, KR_Unscaled_No, KR_Backtransformed_No, nullptr, KR_Reconstruct_No,
                             &hTable);
    case 1:
        return KR_GetXVar(p.mhModel, KR_Unscaled_No, KR_Backtransformed_No, &p.mhTerms, &hTable);
    case 2:
        return KR_GetYPredCV(p.mhModel, kComponents, nullptr, &hTable);
    default:
        return KR_GetXVarRes(p.mhModel, kComponents, nullptr, KR_Unscaled_No, KR_Backtransformed_No, KR_Standardized_No,
                             &hTable);
    }
}

void BM_DataBlock(benchmark::State& state)
{
    const int iFunction = static_cast<int>(state.range(0));
    const int nRows = static_cast<int>(state.range(1));
    Opened& p = BenchFiles::OnceFor<Opened>(nRows);
    BenchFiles::UseThreads(state.range(2));
    const ModelBase& model = *KRHandleBase::Find<KRModel>(p.mhModel)->GetModel();
    const std::size_t nVectors = iFunction == 2 ? 1u : static_cast<std::size_t>(kVariables);
    const double dWrite = BenchFiles::WriteSeconds(static_cast<std::size_t>(nRows) * nVectors);
    BenchFiles::TimeModelCalls(state, model, state.range(3) != 0, dWrite, "data-block function failed",
                               [&](KR_VectorData& hTable) { return Call(iFunction, p, hTable); });
}

void Arguments(benchmark::internal::Benchmark* b)
{
    for (int iFunction = 0; iFunction <= 3; ++iFunction)
        for (int nRows : {10000, 100000})
            for (int iThreads : {1, 0})
                for (int iCold : {1, 0})
                    b->Args({iFunction, nRows, iThreads, iCold});
}
BENCHMARK(BM_DataBlock)->Apply(Arguments)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ReduceRows(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    std::vector<std::unique_ptr<ObservationInfo>> owned;
    ObservationInfoVector rows;
    for (int i = 1; i <= n; ++i) {
        owned.push_back(std::make_unique<ObservationInfo>('o' + std::to_string(i), 7u * static_cast<unsigned>(i) + 3u));
        rows.push_back(owned.back().get());
    }
    std::vector<const ObservationInfo*> order(rows.Infos());
    std::shuffle(order.begin(), order.end(), std::mt19937(5));
    const ObservationInfoVector selected(order);
    NCDataMatrix<float> full(n, 1);
    for (int i = 1; i <= n; ++i)
        full(i, 1, static_cast<float>(i));
    for (auto _ : state) {
        state.PauseTiming();
        NCDataMatrix<float> m(full);
        state.ResumeTiming();
        ReduceRows(&selected, rows, m);
        benchmark::DoNotOptimize(m.SizeRows());
    }
}
BENCHMARK(BM_ReduceRows)->Arg(100000)->UseRealTime()->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
