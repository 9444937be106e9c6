// Per-call time of the fit-statistics functions of a model handle that
// grow with the data: leverages, the workset correlation matrix and the
// workset statistics record.
//
// Model: PLS of one response on K = 1,000 variables, A = 5 components,
// fitted without cross-validation on N rows of a saved project that is
// opened through KR_OpenProject (WidePLSProject.h).
//
// BM_OLevX/<N>/<threads>/<cold>: KR_GetOLevX of every component on N =
// 10,000 or 100,000 rows; threads 1 (KR_UseMultiThreading(0, 1)) or 0
// (every processor); cold 1 empties the model's matrix cache before each
// call (outside the timing). Counter `vs_write`: the call over writing the
// table's bytes (N x A floats) with std::fill, best of three.
// BM_CorrelationMatrix/<N>/<threads>: KR_GetCorrelationMatrix of the
// 1,001 terms (X and Y) over N = 2,000 rows.
// BM_Statistics/<N>: KR_GetStatistics of the 1,001 terms over N = 10,000
// rows and one getter.
// BM_ModelVector/<code>/<cold>: one model vector of a formula
// (GetFloatVectorFromModel, N = 10,000 rows of dataset 1 as the target) of
// component A: codes 4 DModX, 6 OLevX, 14 T, 15 T2, 19 SerrL and 21
// VarPred (of the response); cold as for BM_OLevX.
//
// BM_Summary/<function>/<cold>: one summary table of every component on N =
// 10,000 rows, one thread: function 0 KR_GetR2X, 1 KR_GetSSY, 2
// KR_GetIterations, 3 KR_GetEigenValues; cold as for BM_OLevX. Counter
// `vs_write`: the call over writing its A + 1 floats.
//
// bench/modelinfo_numpy.py times numpy.corrcoef and scipy.stats.describe on
// the same values (bench/README-modelinfo.md).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "CInterface/KRCommon.h"
#include "CInterface/KRModel.h"
#include "CInterface/KRModelStatistics.h"
#include "CInterface/KRProjectFunctions.h"
#include "CInterface/KRVectorData.h"
#include "CInterface/KRVectors.h"
#include "BenchFiles.h"
#include "WidePLSProject.h"
#include "handles/KRModelClass.h"
#include "handles/KRProject.h"
#include "nc/genvar/DatasetVariableSource.h"
#include "nc/genvar/GenVarModelVectors.h"
#include "nc/genvar/GenVarPhaseInfo.h"
#include "nc/genvar/parstr.h"
#include "nc/model/ModelBase.h"
#include "nc/project/Project.h"

namespace
{
constexpr int kComponents = 5;

struct Opened
{
    explicit Opened(int nRows)
    {
        const std::string strPath = WidePLS::MakeTempProject("modelinfo", nRows, kComponents, miModel);
        KR_OpenProject(strPath.c_str(), nullptr, &mhProject);
        KR_GetModel(mhProject, miModel, &mhModel);
    }
    int miModel = -1;
    KR_Project mhProject = nullptr;
    KR_Model mhModel = nullptr;
};

void BM_OLevX(benchmark::State& state)
{
    const int nRows = static_cast<int>(state.range(0));
    Opened& p = BenchFiles::OnceFor<Opened>(nRows);
    BenchFiles::UseThreads(state.range(1));
    const ModelBase& model = *KRHandleBase::Find<KRModel>(p.mhModel)->GetModel();
    const double dWrite = BenchFiles::WriteSeconds(static_cast<std::size_t>(nRows) * kComponents);
    BenchFiles::TimeModelCalls(state, model, state.range(2) != 0, dWrite, "KR_GetOLevX failed",
                               [&](KR_VectorData& hTable) { return KR_GetOLevX(p.mhModel, nullptr, &hTable); });
}
BENCHMARK(BM_OLevX)->ArgsProduct({{10000, 100000}, {1, 0}, {1, 0}})->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_CorrelationMatrix(benchmark::State& state)
{
    Opened& p = BenchFiles::OnceFor<Opened>(static_cast<int>(state.range(0)));
    BenchFiles::UseThreads(state.range(1));
    KR_VectorData hTable = nullptr;
    for (auto _ : state)
        if (KR_GetCorrelationMatrix(p.mhModel, &hTable) != KR_OK) {
            state.SkipWithError("KR_GetCorrelationMatrix failed");
            break;
        }
    KR_ClearVectorData(&hTable);
}
BENCHMARK(BM_CorrelationMatrix)->ArgsProduct({{2000}, {1, 0}})->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Statistics(benchmark::State& state)
{
    Opened& p = BenchFiles::OnceFor<Opened>(static_cast<int>(state.range(0)));
    KR_ModelStatistics hStatistics = nullptr;
    KR_FloatVector hValues = nullptr;
    for (auto _ : state) {
        if (KR_GetStatistics(p.mhModel, nullptr, nullptr, &hStatistics) != KR_OK ||
            KR_GetKurtosisFromStatistics(hStatistics, &hValues) != KR_OK) {
            state.SkipWithError("KR_GetStatistics failed");
            break;
        }
    }
    KR_ClearFloatVector(&hValues);
    KR_ClearModelStatistics(&hStatistics);
}
BENCHMARK(BM_Statistics)->Arg(10000)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ModelVector(benchmark::State& state)
{
    constexpr int kRows = 10000;
    Opened& p = BenchFiles::OnceFor<Opened>(kRows);
    BenchFiles::UseThreads(1);
    NCProject& project = KRHandleBase::Find<KRProject>(p.mhProject)->GetProject();
    const ModelBase& model = *KRHandleBase::Find<KRModel>(p.mhModel)->GetModel();
    DatasetVariableSource source(project.GetDataSet(1));
    GenVarPhaseInfo info;
    info.Update(&source);
    GenVarParseContext context;
    context.mpCursor = context.mpFormula = "";
    context.mpSource = &source;
    context.mpPhaseInfo = &info;
    context.mbErrorReported = 1;
    void* scanner = nullptr;
    if (yylex_init_extra(&context, &scanner) != 0) {
        state.SkipWithError("no scanner");
        return;
    }
    const auto eCode = static_cast<CEVecType>(state.range(0));
    const bool bTerm = eCode == ceSerrL || eCode == ceVarPred;
    const int iIndex = bTerm ? model.SizeXTerms() + 1 : 0;
    std::vector<float> column(static_cast<std::size_t>(source.SizeTargetValues()) + 1);
    for (auto _ : state) {
        if (state.range(1) != 0) {
            state.PauseTiming();
            model.ClearCache();
            state.ResumeTiming();
        }
        VecSpecStruct spec{p.miModel, eCode, iIndex, kComponents, 0, ceUnscaled};
        if (!GetFloatVectorFromModel(&spec, column.data(), "X", scanner)) {
            state.SkipWithError("GetFloatVectorFromModel failed");
            break;
        }
        benchmark::DoNotOptimize(column.data());
    }
    yylex_destroy(scanner);
}
BENCHMARK(BM_ModelVector)
    ->ArgsProduct({{ceDModX, ceOLevX, ceT, ceT2, ceSerrL, ceVarPred}, {0, 1}})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

void BM_Summary(benchmark::State& state)
{
    using TableFn = KR_ErrorCode (*)(KR_Model, KR_VectorData*);
    static constexpr TableFn kFunctions[] = {&KR_GetR2X, &KR_GetSSY, &KR_GetIterations, &KR_GetEigenValues};
    Opened& p = BenchFiles::OnceFor<Opened>(10000);
    BenchFiles::UseThreads(1);
    const ModelBase& model = *KRHandleBase::Find<KRModel>(p.mhModel)->GetModel();
    const TableFn fn = kFunctions[state.range(0)];
    const double dWrite = BenchFiles::WriteSeconds(kComponents + 1);
    BenchFiles::TimeModelCalls(state, model, state.range(1) != 0, dWrite, "summary table failed",
                               [&](KR_VectorData& hTable) { return fn(p.mhModel, &hTable); });
}
BENCHMARK(BM_Summary)->ArgsProduct({{0, 1, 2, 3}, {0, 1}})->UseRealTime()->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
