// Batch data: aligning 500 batches of 1,000 observations onto one maturity
// grid, smoothing 2,000 maturity segments at one thread and all threads, the
// batch beginnings of 10^6 observations, and an import of 100,000 rows x 200
// variables in 1,000 batches of 3 phases beside the same grid without the
// batch and phase columns. The yardsticks are in batch_numpy.py
// (numpy.interp per batch, scipy.signal.savgol_filter per segment, pandas run
// ids); README-batch.md has the ratios.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BenchProject.h"
#include "BenchThreads.h"
#include "nc/dataset/BatchAligner.h"
#include "nc/dataset/BatchUtilities.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/smooth.h"
#include "nc/mat/ThreadingControl.h"
#include "nc/ncimport/GenerateDatasetComponents.h"
#include "nc/ncimport/ImportData.h"
#include "nc/ncimport/ImportSpec.h"

namespace
{
// All 500 x 1,000 observations lie end to end in one vector. With b counted from 0, batch b holds
// elements b * kObs + 1 to (b + 1) * kObs.
constexpr int kBatches = 500;
constexpr int kObs = 1000;

// Random but repeatable batches, with the aligner set up on them. The aligner is declared last, so
// it is destroyed before the vectors whose addresses Init was given.
struct Trajectories
{
    Trajectories()
    {
        // The fixed seed gives the same trajectories on each run of a build, so timings can be
        // compared.
        std::mt19937 rng(34102);
        std::uniform_real_distribution<float> step(0.5f, 1.5f);
        beginnings = NCIntVector(kBatches, 0);
        maturity = NCDataVector<float>(kBatches * kObs);
        values = NCDataVector<float>(kBatches * kObs);
        for (int b = 0; b < kBatches; ++b) {
            // Positions and indexes count from 1: for b = 2, beginnings(3) is 2001.
            beginnings(b + 1) = b * kObs + 1;
            float t = 0.0f;
            for (int i = 0; i < kObs; ++i) {
                // Each step is at least 0.5, so the maturity rises strictly within a batch. It
                // restarts from 0 for each batch and ends near 1,000, at a different value per
                // batch, so the batches do not share a grid beforehand.
                t += step(rng);
                maturity(b * kObs + i + 1, t);
                // The cast makes this a float division; in integers, b / kBatches would be 0 for
                // every batch and the batches would lose their separate levels.
                values(b * kObs + i + 1, std::sin(t / 50.0f) + static_cast<float>(b) / kBatches);
            }
        }
        // Init comes after the loops because it needs the finished maturity and beginnings.
        aligner.Init(&maturity, &beginnings, true, true);
    }
    NCIntVector beginnings;
    NCDataVector<float> maturity;
    NCDataVector<float> values;
    BatchAligner aligner;
};

// The data is built on the first call and then shared by both alignment benchmarks, outside their
// timed loops.
const Trajectories& Data()
{
    static const Trajectories data;
    return data;
}

// One iteration aligns all 500 batches, one call each. The output vector is allocated before the
// loop, so its allocation is not timed.
void BM_AlignBatches(benchmark::State& state)
{
    const Trajectories& d = Data();
    const int g = d.aligner.GetTimeMaturityVector()->Size();
    NCDataVector<float> out(g, 0.0f);
    for (auto _ : state) {
        // Element 1 lies one place past GetBuffer(), hence the + 1. For b = 2 the offset is 2001,
        // the same element that beginnings(3) names.
        for (int b = 0; b < kBatches; ++b)
            d.aligner.Align(d.values.GetBuffer() + 1 + b * kObs, d.maturity.GetBuffer() + 1 + b * kObs, kObs, out);
        benchmark::DoNotOptimize(out.GetBuffer());
    }
    state.counters["grid"] = g;
}
BENCHMARK(BM_AlignBatches)->Unit(benchmark::kMillisecond);

// The same batches in one AlignRuns call (a matrix of one row per batch) on
// exactly the argument's number of threads.
void BM_AlignRuns(benchmark::State& state)
{
    const Trajectories& d = Data();
    const Threads threads(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // AlignRuns gets the buffers without the + 1 and finds the batches through the beginnings.
        // The matrix is created and freed in each iteration, so that cost is part of the time,
        // unlike in BM_AlignBatches.
        NCDataMatrix<float> aligned =
            d.aligner.AlignRuns(d.values.GetBuffer(), d.maturity.GetBuffer(), kBatches * kObs, d.beginnings);
        benchmark::DoNotOptimize(aligned.GetNumMisVal());
    }
    state.counters["threads"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_AlignRuns)->Arg(1)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond);

// Smooths 400,000 values, a noisy ramp from about 0 to 99.5 in each segment. The threading switch
// is global, so it is saved before the loop and put back at the end; otherwise later benchmarks
// would run with this one's setting.
void BM_SmoothVector(benchmark::State& state)
{
    constexpr int kSegments = 2000;
    constexpr int kLength = 200;
    std::mt19937 rng(34105);
    std::uniform_real_distribution<float> noise(-0.8f, 0.8f);
    NCDataVector<float> v(kSegments * kLength);
    NCIntVector beginnings(kSegments, 0);
    for (int s = 0; s < kSegments; ++s) {
        beginnings(s + 1) = s * kLength + 1;
        for (int i = 0; i < kLength; ++i)
            v(s * kLength + i + 1, static_cast<float>(i) * 0.5f + noise(rng));
    }
    // All segments have the same length, so one hat matrix serves them all. It is made here to
    // keep its cost out of the timed loop.
    const auto pHat = Smooth::GetHatMatrix(kLength);
    const bool bWasOn = NCMultiThreading::ThreadingControl::IsThreadingOn();
    // Argument 1: one thread; 0: all threads.
    NCMultiThreading::ThreadingControl::SetThreadingIsOn(state.range(0) == 0);
    for (auto _ : state) {
        auto p = Smooth::SmoothVector(&v, &beginnings, 0.0f, 100.0f, pHat.get(), false);
        benchmark::DoNotOptimize(p->GetBuffer());
    }
    // Read before the old setting is restored, so that the counter belongs to the timed run.
    state.counters["threads"] = NCMultiThreading::ThreadingControl::GetNumberOfThreads();
    NCMultiThreading::ThreadingControl::SetThreadingIsOn(bWasOn);
}
BENCHMARK(BM_SmoothVector)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// 10^6 observations in 10,000 batches whose lengths are drawn from 50 to 150
// (the last batch takes the rest); the batch is secondary series 2.
struct BatchRows
{
    static constexpr int kRows = 1000000;
    BatchRows() : project(0)
    {
        // The observation name is series 1, so the series added here becomes number 2, the number
        // given to SetRawBatchID. The name strings below follow the same order.
        NCObservations& obs = project.GetObservations();
        obs.AddSecondaryID("$BatchID");
        obs.SetRawBatchID(2);
        std::mt19937 rng(32108);
        std::uniform_int_distribution<int> length(50, 150);
        int left = 0;
        int batch = 0;
        for (int r = 1; r <= kRows; ++r) {
            // left counts the rows still to come in the current batch; its start at 0 makes row 1
            // open batch 1. If 50 is drawn, rows 1 to 50 are B1 and row 51 draws again.
            if (left == 0) {
                left = length(rng);
                ++batch;
            }
            --left;
            infos.push_back(obs.Add(std::make_unique<ObservationInfo>(
                                        std::vector<std::string>{'o' + std::to_string(r), 'B' + std::to_string(batch)},
                                        project.GenerateUniqueID()),
                                    nullptr));
        }
        // Kept as the expected result, against which BM_BatchBeginnings checks its count.
        batches = batch;
    }
    BenchProject project;
    ObservationInfoVector infos;
    int batches = 0;
};

void BM_BatchBeginnings(benchmark::State& state)
{
    // Static because the library may call this function several times to settle the iteration
    // count, and building a million observations each time would be slow.
    static const BatchRows rows;
    int n = 0;
    for (auto _ : state) {
        auto p = BatchUtilities::GetBatchBeginnings(rows.project.GetObservations(), rows.infos);
        n = p->Size();
        benchmark::DoNotOptimize(p.get());
    }
    state.counters["batches"] = n;
    // Neighbouring batches have different names, so each batch must give exactly one beginning.
    if (n != rows.batches)
        state.SkipWithError("the beginnings do not count the batches");
}
BENCHMARK(BM_BatchBeginnings)->Unit(benchmark::kMillisecond);

class CountingIDs : public UniqueIDFactory
{
public:
    // The method is const in the interface, so the counter is mutable. The first id handed out is
    // 101.
    unsigned int GenerateUniqueID() const override { return ++muLast; }
    mutable unsigned int muLast = 100;
};

// 100,000 observations x 200 quantitative variables; with batch columns the
// grid's columns 2 and 3 hold 1,000 batches of 100 rows, each in 3 phases of
// 33, 33 and 34 rows, and the values start at column 4.
struct ImportGrid
{
    static constexpr int kRows = 100000;
    static constexpr int kVars = 200;
    explicit ImportGrid(bool bBatch)
    {
        // Column 1 holds the observation names. With batch columns the grid has 203 columns,
        // without them 201; row 1 holds the variable names, hence kRows + 1 rows.
        const int first = bBatch ? 4 : 2;
        grid.SetDataSize(first + kVars - 1, kRows + 1);
        for (int c = first; c < first + kVars; ++c)
            grid.SetText(c, 1, 'v' + std::to_string(c - first + 1));
        unsigned int state = 12345u;
        for (int r = 2; r <= kRows + 1; ++r) {
            const int i = r - 2;
            grid.SetText(1, r, 'o' + std::to_string(i + 1));
            if (bBatch) {
                // Example: i = 133 is row 33 of its batch, counted from 0, so it gets B2 and P2.
                const int inBatch = i % 100;
                grid.SetText(2, r, 'B' + std::to_string(i / 100 + 1));
                grid.SetText(3, r, inBatch < 33 ? "P1" : (inBatch < 66 ? "P2" : "P3"));
            }
            for (int c = first; c < first + kVars; ++c) {
                // Unsigned arithmetic wraps, which is well defined. Both grids start from the same
                // state and draw in the same order, so their variables hold identical values.
                state = state * 1664525u + 1013904223u;
                // The shift leaves 24 bits, which a float holds exactly; the result runs from -64
                // to just under 192.
                grid.Set(c, r, static_cast<float>(state >> 8) / 65536.0f - 64.0f);
            }
        }
        first_ = first;
    }
    ImportSpec Spec() const
    {
        ImportSpec spec(grid.GetNumberOfRows(), grid.GetNumberOfColumns());
        spec.SetRow(1, ImportSpecEnum::PrimaryVarID, false);
        spec.SetCol(1, ImportSpecEnum::PrimaryObsID, false, false);
        // first_ doubles as the sign that batch and phase columns exist.
        if (first_ == 4) {
            spec.SetCol(2, ImportSpecEnum::BatchID, false, false);
            spec.SetCol(3, ImportSpecEnum::PhaseID, false, false);
        }
        for (int c = first_; c <= grid.GetNumberOfColumns(); ++c)
            spec.SetCol(c, ImportSpecEnum::Quantitative, false, false);
        return spec;
    }
    NCImportData grid;
    int first_ = 2;
};

// Argument 1: with the batch and phase columns; 0: the same values without.
void BM_ImportComponents(benchmark::State& state)
{
    const bool bBatch = state.range(0) == 1;
    // Both grids are built on the first call, whichever argument comes first, and kept for the
    // later runs.
    static ImportGrid withBatches(true);
    static ImportGrid plain(false);
    ImportGrid& g = bBatch ? withBatches : plain;
    std::size_t n = 0;
    for (auto _ : state) {
        // Each iteration starts from a new spec and a new id counter, so no import depends on the
        // one before. Making them is timed too.
        ImportSpec spec = g.Spec();
        CountingIDs ids;
        auto list = GenerateDatasetComponents().GetDatasetComponents(spec, g.grid, bBatch, false, nullptr, ids, nullptr,
                                                                     nullptr, false, nullptr, nullptr);
        n = list.size();
        benchmark::DoNotOptimize(list.data());
    }
    if (n == 0)
        state.SkipWithError("the import made no dataset");
    state.counters["datasets"] = static_cast<double>(n);
}
// The iteration count is fixed at 3 because a single import of this size is already long.
BENCHMARK(BM_ImportComponents)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);
} // namespace

BENCHMARK_MAIN();
