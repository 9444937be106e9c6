// The preprocessing pipe at prediction scale: PSPipe::Load of 100,000 rows x
// 1,000 variables through the pipe front, a log transform and a scale
// segment, and PSPipe::Back of the same block, on one thread and on all
// threads, beside a plain copy of the same bytes (the memory-bandwidth floor).
// bench/pipe_numpy.py times numpy's (x - offset) * w and log10 on the same
// shape for the ratios in README-pipe.md.
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include <benchmark/benchmark.h>
#include <omp.h>

#include "BenchProject.h"
#include "submodules/nc-lib/nc/workset/PipeTestUtil.h"

#include "nc/dataset/PredictionData.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/mat/ThreadingControl.h"
#include "nc/workset/BlockData.h"
#include "nc/workset/PSData.h"
#include "nc/workset/PSPipe.h"
#include "nc/workset/ScaleSegment.h"
#include "nc/workset/TransformSegment.h"

namespace
{
// Measures the pipe in both directions on one shared fixture. Shared builds a Setup once, and both
// pipe benchmarks take their pipe and data from it before their timed loops start. BM_PipeLoad
// loads the block anew in each iteration, while BM_PipeBack loads it once and undoes the
// preprocessing on a new copy each time. Both call SetThreads first, because a thread setting
// outlives the benchmark that made it. BM_CopySameBytes uses neither the fixture nor SetThreads.
constexpr int kRows = 100000;
constexpr int kColumns = 1000;

struct Setup
{
    // Declared first and so destroyed last: the pipe and the data are built from references to
    // this project.
    std::shared_ptr<BenchProject> project = std::make_shared<BenchProject>(10000000);
    std::shared_ptr<PSPipe> pipe;
    std::unique_ptr<PipeTest::MatrixPrediction> data;
    ColumnTerms terms;

    Setup()
    {
        NCUIntVector ids(kColumns);
        for (int c = 1; c <= kColumns; ++c) {
            // Variable IDs equal column numbers, so variable c, term c and matrix column c belong
            // together.
            ids(c) = static_cast<unsigned int>(c);
            project->mVariables.AddVariable(std::make_unique<QuantitativeVariableInfo>('x' + std::to_string(c), ids[c],
                                                                                       "", -1, -1,
                                                                                       VariableInfo::REGULAR_VARIABLE),
                                            nullptr);
            NCUIntVector mothers(1);
            mothers(1) = ids[c];
            terms.AppendTerm(ColumnTerm(mothers, TermLagInfoVector{}, nullptr));
        }
        ObservationInfoVector infos;
        for (int r = 1; r <= kRows; ++r)
            infos.push_back(project->mObservations.Add(
                std::make_unique<ObservationInfo>('o' + std::to_string(r), project->GenerateUniqueID()), nullptr));
        // The fixed seed repeats the data from run to run, and the lower bound of 1 keeps the raw
        // values positive for the logarithm.
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> u(1.0f, 100.0f);
        NCDataMatrix<float> m(kRows, kColumns);
        for (int r = 1; r <= kRows; ++r)
            for (int c = 1; c <= kColumns; ++c)
                m(r, c, u(rng));
        data = std::make_unique<PipeTest::MatrixPrediction>(*project, m, ids, infos);

        auto x = std::make_unique<BlockPipe>(*project);
        x->SetPipeFront(std::make_unique<PipeFront>(terms));
        auto log = std::make_unique<TransformSegment>(project);
        auto scale = std::make_unique<ScaleSegment>(project, ScaleSegment::SingleTermScaler);
        for (int c = 1; c <= kColumns; ++c) {
            auto t = std::make_unique<TransformStruct>();
            t->meType = TransformE::Log;
            t->mfConstants[1] = 1.0f;
            t->mfConstants[2] = 0.0f;
            log->AddTransform(std::move(t), terms[c]);
            // The weights differ by column, from 1 / 0.101 = 9.9 for column 1 down to 1 / 1.1 =
            // 0.91 for column 1000; the last argument is 1.5 throughout.
            scale->AddScale(std::make_unique<ColumnTerm>(terms[c]), 1.0f / (0.1f + 0.001f * c), 1.5f);
        }
        // The order matters, since scaling before taking logs would be a different calculation.
        x->AddPipeSegment(std::move(log));
        x->AddPipeSegment(std::move(scale));
        pipe = PSPipe::Create(*project, std::move(x), nullptr, 1, 0, nullptr);
    }
};

Setup& Shared()
{
    // Held by a pointer that is not deleted, so no destructor of the large fixture runs at exit.
    static Setup* p = new Setup;
    return *p;
}

void SetThreads(bool bAll)
{
    using NCMultiThreading::ThreadingControl;
    ThreadingControl::Reset();
    ThreadingControl::SetNumberOfProcessors(bAll ? omp_get_num_procs() : 1);
    ThreadingControl::SetThreadingIsOn(bAll);
    // Stops the OpenMP runtime from choosing fewer threads than requested by itself.
    omp_set_dynamic(0);
}

void BM_PipeLoad(benchmark::State& state)
{
    Setup& s = Shared();
    SetThreads(state.range(0) != 0);
    for (auto _ : state) {
        auto pData = s.pipe->Load(*s.data, 0.5f, false, false, 1);
        benchmark::DoNotOptimize(pData.get());
    }
    // Each iteration counts 100,000 x 1,000 x 4 = 400,000,000 bytes. The 64-bit iteration count
    // leads the product, as six iterations would already overflow a 32-bit int.
    state.SetBytesProcessed(state.iterations() * int64_t(kRows) * kColumns * 4);
}
BENCHMARK(BM_PipeLoad)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PipeBack(benchmark::State& state)
{
    Setup& s = Shared();
    SetThreads(state.range(0) != 0);
    // The framework may call this function several times while it settles the iteration count;
    // static keeps the load to the first call.
    static const auto pData = s.pipe->Load(*s.data, 0.5f, false, false, 1);
    for (auto _ : state) {
        state.PauseTiming();
        // Back works on m in place, so each iteration needs a fresh copy, or the second pass would
        // undo a block already undone. The copying stays outside the timing.
        NCDataMatrix<float> m = pData->GetXBlock()->mMatrix;
        m.ForceUnlink();
        state.ResumeTiming();
        s.pipe->Back(&m, &pData->GetXBlock()->mColumnTerms, true, 0, nullptr);
        benchmark::DoNotOptimize(m.SizeRows());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kRows) * kColumns * 4);
}
BENCHMARK(BM_PipeBack)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CopySameBytes(benchmark::State& state)
{
    // Both vectors are written on construction, so the first touch of their memory is not timed.
    std::vector<float> a(size_t(kRows) * kColumns, 1.0f), b(a.size());
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size() * sizeof(float));
        benchmark::DoNotOptimize(b.data());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(a.size()) * 4);
}
BENCHMARK(BM_CopySameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
