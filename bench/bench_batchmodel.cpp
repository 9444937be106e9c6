// Batch evolution models of 200 batches x 500 observations, 100 X variables,
// five components: the aligned scores of a component computed (cold, the
// caches emptied each time) and served from the cache, the average batch of a
// score vector, and a PLS batch fit beside the plain PLS fit of the same data
// on one thread and on all threads. bench/batchmodel_numpy.py times
// numpy.interp per batch and nanmean over batches on the same shapes; compare
// as ratios (README-batchmodel.md).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include <omp.h>

#include "BatchBenchData.h"
#include "BatchTestSupport.h"
#include "BenchThreads.h"
#include "CoresData.h"
#include "nc/dataset/BatchAligner.h"
#include "nc/dataset/BatchUtilities.h"
#include "nc/model/BatchModel.h"
#include "nc/model/ModelUtilities.h"
#include "nc/model/OnionModel.h"
#include "nc/model/PLSModel.h"
#include "nc/workset/BlockPipe.h"
#include "nc/workset/PSPipe.h"

namespace
{
using BatchBench::kBatches;
using BatchBench::kComps;
using BatchBench::kObs;
using BatchBench::kVars;

// The batches as a project: X centred, Y the centred maturity, the dataset
// the X columns and the maturity; model 1 of the type.
std::shared_ptr<XYProject> MakeProject(unsigned int uType)
{
    const int N = kBatches * kObs;
    auto p = std::make_shared<XYProject>();
    auto& obs = p->GetObservations();
    obs.AddSecondaryID("$Batch");
    obs.SetRawBatchID(2);
    const auto ids = p->AddNumberedVariables(kVars + 1);
    p->mVarIDs = ids;
    const NCDataMatrix<float> values = BatchBench::Values();
    NCDataMatrix<float> X(N, kVars), Y(N, 1);
    for (int r = 1; r <= N; ++r)
        p->mObs.push_back(p->AddObservation({'o' + std::to_string(r), 'B' + std::to_string((r - 1) / kObs + 1)}));
    for (int j = 1; j <= kVars + 1; ++j) {
        const float mean = static_cast<float>(values.GetColumnMean(j));
        for (int i = 1; i <= N; ++i) {
            if (j <= kVars)
                X(i, j, values[i][j] - mean);
            else
                Y(i, 1, values[i][j] - mean);
        }
    }
    p->mX = X;
    p->mY = Y;
    BatchTest::AttachBatchData(*p, uType, values);
    return p;
}

void Fit(ProjectionModel& model)
{
    auto& onion = dynamic_cast<OnionModel&>(model);
    for (int a = 1; a <= kComps; ++a)
        onion.NextComponent(nullptr, true, true);
}

// The fitted PLS batch model (made once).
struct Fitted
{
    std::shared_ptr<XYProject> p = MakeProject(2);
    std::shared_ptr<ProjectionModel> pModel;
    Fitted()
    {
        CoresData::SetThreads(true);
        pModel = NCBatchModel::Create(1, 2, p, nullptr);
        pModel->LoadWSData();
        Fit(*pModel);
    }
    const NCBatchModel& Batch() const { return dynamic_cast<const NCBatchModel&>(*pModel); }
};

const Fitted& Model()
{
    static const Fitted fitted;
    return fitted;
}

void BM_AlignedTCold(benchmark::State& state)
{
    const Fitted& f = Model();
    const Threads threads(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        f.pModel->ClearCache();
        benchmark::DoNotOptimize(f.Batch().GetAlignedT(1));
    }
}

// The run beginnings of the model's observations found cold: the caches
// emptied of them first by a pass over a buffer larger than the last level,
// as the cold aligned scores find them after the maturity read.
void BM_RunBeginningsCold(benchmark::State& state)
{
    const Fitted& f = Model();
    std::vector<char> flush(std::size_t{96} << 20, 1);
    for (auto _ : state) {
        state.PauseTiming();
        for (std::size_t i = 0; i < flush.size(); i += 64)
            flush[i] = static_cast<char>(flush[i] + 1);
        benchmark::ClobberMemory();
        state.ResumeTiming();
        benchmark::DoNotOptimize(
            BatchUtilities::GetPhaseBeginnings(f.p->GetObservations(), f.pModel->GetObservationInfoVector()));
    }
}

void BM_AlignedTCached(benchmark::State& state)
{
    const Fitted& f = Model();
    f.Batch().GetAlignedT(1);
    for (auto _ : state)
        benchmark::DoNotOptimize(f.Batch().GetAlignedT(1));
}

// The average batch of the first score vector: every batch aligned, then
// the column means.
void BM_AverageBatch(benchmark::State& state)
{
    const Fitted& f = Model();
    const NCDataVector<float> t1 = f.pModel->GetT()[1];
    const ModelUtilities::IntegerList average = {-1};
    for (auto _ : state) {
        const auto row =
            ModelUtilities::GetAlignMatrix(*f.p, f.Batch(), t1, &average, nullptr, nullptr, nullptr, false);
        benchmark::DoNotOptimize(row.SizeColumns());
    }
}

// args: batch model (0/1), all threads (0/1)
void BM_PLSFit(benchmark::State& state)
{
    const bool bBatch = state.range(0) != 0;
    const auto p = MakeProject(2);
    CoresData::SetThreads(state.range(1) != 0);
    for (auto _ : state) {
        state.PauseTiming();
        std::shared_ptr<ProjectionModel> pModel =
            bBatch ? NCBatchModel::Create(1, 2, p, nullptr) : NCPLSModel::Create(1, p, nullptr, false);
        pModel->LoadWSData();
        state.ResumeTiming();
        Fit(*pModel);
        benchmark::DoNotOptimize(pModel->GetComponents());
    }
}

// The resampling of one score vector onto the grid alone, warm: the
// maturity and the values of the 200 runs at hand, one thread.
void BM_AlignRuns(benchmark::State& state)
{
    const NCDataMatrix<float> values = BatchBench::Values();
    const int N = kBatches * kObs;
    NCDataVector<float> maturity(N), x(N);
    NCIntVector beginnings(kBatches);
    for (int i = 1; i <= N; ++i) {
        maturity(i, values[i][kVars + 1]);
        x(i, values[i][1]);
    }
    for (int b = 1; b <= kBatches; ++b)
        beginnings(b) = (b - 1) * kObs + 1;
    BatchAligner aligner;
    aligner.Init(&maturity, &beginnings, true, false);
    const Threads threads(1);
    for (auto _ : state)
        benchmark::DoNotOptimize(aligner.AlignRuns(x.GetBuffer(), maturity.GetBuffer(), N, beginnings));
}
} // namespace

BENCHMARK(BM_AlignRuns)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AlignedTCold)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunBeginningsCold)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AlignedTCached)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_AverageBatch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PLSFit)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

BENCHMARK_MAIN();
