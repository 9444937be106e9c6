// Per-call time of the cross-validation result functions of a model handle:
// those that take a Y term (the cross-validated predicted Y of every Y term,
// the centred and scaled coefficients of one Y term in every round) and the
// cross-validated scores of one component.
//
// Model: PLS of 10 responses on K = 2,000 variables, N = 1,000 rows, two
// components, seven cross-validation rounds, in a saved project opened
// through KR_OpenProject.
//
// BM_RoundTerm/<function>/<cold>: one call of the function per iteration on
// one thread (KR_UseMultiThreading(0, 1)); cold 1 empties the model's matrix
// cache before each call (outside the timing), cold 0 calls again on a warm
// model. Counter `vs_write`: the time of a call over the time of writing the
// result table's floats with std::fill, the best of three taken before the
// loop.
//
// Functions: 0 KR_GetYPredCV (component 2, every Y term: 10 x 1,000),
// 1 KR_GetCoefficientsCScv (component 2, the first Y term: 7 x 2,001),
// 2 KR_GetCoefficientsCScvSE (component 2, the first Y term: 1 x 2,001),
// 3 KR_GetTcv (component 2, each row's score from the round that left it
// out: 1 x 1,000), 4 KR_GetTcvAll (component 2, every round: 7 x 1,000).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "BenchTempFolder.h"
#include "CInterface/KRCommon.h"
#include "CInterface/KRModel.h"
#include "CInterface/KRModelParameters.h"
#include "CInterface/KRModelResults.h"
#include "CInterface/KRObservationQueries.h"
#include "CInterface/KRProjectFunctions.h"
#include "CInterface/KRVectorData.h"
#include "BenchFiles.h"
#include "FittedProject.h"
#include "handles/KRModelClass.h"
#include "nc/model/ModelBase.h"

namespace fs = std::filesystem;

namespace
{
constexpr int kRows = 1000;
constexpr int kX = 2000;
constexpr int kY = 10;
constexpr int kComponents = 2;
constexpr int kRounds = 7;

struct Opened
{
    explicit Opened(int)
    {
        const fs::path folder = BenchTemp::Folder("rounds");
        const std::string strPath = (folder / "pls.dkp").string();
        FittedProject::Make(strPath, {kRows, kX, kY, ModelTypeE::PLS, kComponents, true}, "x", miModel);
        KR_OpenProject(strPath.c_str(), nullptr, &mhProject);
        KR_GetModel(mhProject, miModel, &mhModel);
    }
    int miModel = 0;
    KR_Project mhProject = nullptr;
    KR_Model mhModel = nullptr;
};

KR_ErrorCode Call(int iFunction, const Opened& p, KR_VectorData& hTable)
{
    switch (iFunction) {
    case 0:
        return KR_GetYPredCV(p.mhModel, kComponents, nullptr, &hTable);
    case 1:
        return KR_GetCoefficientsCScv(p.mhModel, kComponents, 1, KR_Reconstruct_No, &hTable);
    case 2:
        return KR_GetCoefficientsCScvSE(p.mhModel, kComponents, 1, KR_Reconstruct_No, &hTable);
    case 3:
        return KR_GetTcv(p.mhModel, kComponents, &hTable);
    default:
        return KR_GetTcvAll(p.mhModel, kComponents, &hTable);
    }
}

std::size_t Floats(int iFunction)
{
    switch (iFunction) {
    case 0:
        return static_cast<std::size_t>(kY) * kRows;
    case 1:
        return static_cast<std::size_t>(kRounds) * (kX + 1);
    case 2:
        return static_cast<std::size_t>(kX + 1);
    case 3:
        return static_cast<std::size_t>(kRows);
    default:
        return static_cast<std::size_t>(kRounds) * kRows;
    }
}

void BM_RoundTerm(benchmark::State& state)
{
    const int iFunction = static_cast<int>(state.range(0));
    Opened& p = BenchFiles::OnceFor<Opened>(kRows);
    BenchFiles::UseThreads(1);
    const ModelBase& model = *KRHandleBase::Find<KRModel>(p.mhModel)->GetModel();
    BenchFiles::TimeModelCalls(state, model, state.range(1) != 0, BenchFiles::WriteSeconds(Floats(iFunction)),
                               "result function failed",
                               [&](KR_VectorData& hTable) { return Call(iFunction, p, hTable); });
}
BENCHMARK(BM_RoundTerm)->ArgsProduct({{0, 1, 2, 3, 4}, {1, 0}})->UseRealTime()->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
