// Row filters on 10,000 x 2,000 float spectra (smooth curves with peaks and
// noise), on one thread, on exactly eight and on the library's default:
// Savitzky-Golay smoothing and the second derivative, the moving median of
// width 51, SNV, MSC and EWMA with a given lambda; EWMA with lambda
// estimated per row and AsLS on 1,000 of the rows (11 banded solves per
// row); and one prediction row through SNV, Savitzky-Golay and a first
// derivative beside the three filters called one after the other on it and
// joined in one chained filter; the floor of SNV and MSC (each row copied
// through the same row blocks and threads). bench/spectral_peers.py runs the
// Savitzky-Golay, SNV, MSC and AsLS rows beside scipy and numpy on the same
// values (bench/spectral_data.py) and prints the ratios
// (bench/README-speed-features.md); bench/spectral_scipy.py times the other
// peers on the same shapes (bench/README-spectral.md).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <omp.h>

#include "BenchThreads.h"
#include "LcgSpectra.h"
#include "nc/dataset/ProjectServices.h"
#include "nc/mat/ThreadingControl.h"
#include "nc/spectral/AsLSModel.h"
#include "nc/spectral/ChainedSModel.h"
#include "nc/spectral/DataShuffler.h"
#include "nc/spectral/DerivateModel.h"
#include "nc/spectral/EWMATransform.h"
#include "nc/spectral/MSCModel.h"
#include "nc/spectral/MovingAverageModel.h"
#include "nc/spectral/SNVModel.h"
#include "nc/spectral/SavitzkyGolayTransform.h"
#include "nc/spectral/SpectralModelUtils.h"

namespace
{
constexpr int kRows = 10000;
constexpr int kColumns = 2000;

// The spectra of 10,000 x 2,000 (LcgSpectra.h).
const NCDataMatrix<float>& Spectra()
{
    static const NCDataMatrix<float> X = LcgSpectra(kRows, kColumns);
    return X;
}

NCDataMatrix<float> Rows(int n)
{
    NCDataMatrix<float> out(n, kColumns);
    for (int r = 1; r <= n; ++r)
        out.SetRow(r, Spectra()[r]);
    return out;
}

void Run(benchmark::State& state, const SpectralModel& filter, const NCDataMatrix<float>& X)
{
    Threads threads(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        NCDataMatrix<float> Y = filter.Transform(&X, ObservationInfoVector(), false, nullptr);
        benchmark::DoNotOptimize(Y);
    }
    state.SetItemsProcessed(state.iterations() * X.SizeRows());
}

void BM_SavitzkyGolay15(benchmark::State& state)
{
    Run(state, *SavitzkyGolayTransform::Create(nullptr, Derivate<float>::Quadratic, 15, true, NCIntVector()),
        Spectra());
}

void BM_SecondDerivative15(benchmark::State& state)
{
    Run(state, *DerivateModel::Create(nullptr, Derivate<float>::Cubic, 15, 2, 1.0f, true, NCIntVector()), Spectra());
}

void BM_MovingMedian51(benchmark::State& state)
{
    Run(state, *MovingAverageModel::Create(nullptr, true, 51), Spectra());
}

void BM_SNV(benchmark::State& state)
{
    Run(state, *SNVModel::Create(nullptr), Spectra());
}

// The floor of the filters that write their rows in place: each row of the
// 10,000 x 2,000 spectra copied into the output row, with the same blocks,
// threads and result matrix (one read and one write pass of the data).
void BM_RowCopyFloor(benchmark::State& state)
{
    Threads threads(static_cast<int>(state.range(0)));
    const NCDataMatrix<float>& X = Spectra();
    for (auto _ : state) {
        NCDataMatrix<float> Y =
            SpectralModelUtils::TransformRowsInPlace(X, kColumns, [](const NCDataVector<float>& row, float* out) {
                std::memcpy(out, row.GetBuffer() + 1, sizeof(float) * static_cast<size_t>(kColumns));
            });
        benchmark::DoNotOptimize(Y);
    }
    state.SetItemsProcessed(state.iterations() * X.SizeRows());
}

void BM_MSC(benchmark::State& state)
{
    Run(state, *MSCModel::Create(nullptr, nullptr, nullptr, Spectra()), Spectra());
}

void BM_AsLS1000Rows(benchmark::State& state)
{
    static const NCDataMatrix<float> X = Rows(1000);
    Run(state, *AsLSModel::Create(nullptr, AsLSModel::AsLSCorrection, 100000, 0.01f), X);
}

void BM_EWMAFixedLambda(benchmark::State& state)
{
    Run(state, *EWMATransform::Create(nullptr, 0.3f, ControlChartEnum::Filter), Spectra());
}

// Lambda estimated row by row (the chart's two step searches), 1,000 rows.
void BM_EWMAEstimated1000Rows(benchmark::State& state)
{
    static const NCDataMatrix<float> X = Rows(1000);
    Run(state, *EWMATransform::Create(nullptr, -99.0f, ControlChartEnum::Filter), X);
}

// One prediction row through SNV, Savitzky-Golay 11 and a first derivative 11.
void BM_PredictionRowThreeFilters(benchmark::State& state)
{
    Threads threads(1);
    const NCDataMatrix<float> row = Rows(1);
    const auto snv = SNVModel::Create(nullptr);
    const auto sg = SavitzkyGolayTransform::Create(nullptr, Derivate<float>::Quadratic, 11, false, NCIntVector());
    const auto d1 = DerivateModel::Create(nullptr, Derivate<float>::Quadratic, 11, 1, 1.0f, false, NCIntVector());
    const ObservationInfoVector none;
    for (auto _ : state) {
        const NCDataMatrix<float> a = snv->Transform(&row, none, true, nullptr);
        const NCDataMatrix<float> b = sg->Transform(&a, none, true, nullptr);
        NCDataMatrix<float> c = d1->Transform(&b, none, true, nullptr);
        benchmark::DoNotOptimize(c);
    }
}

// The same row through the three filters joined in one chained filter.
void BM_PredictionRowChain(benchmark::State& state)
{
    Threads threads(1);
    const NCDataMatrix<float> row = Rows(1);
    const auto chain = ChainedSModel::Create(
        nullptr,
        ChainedSModel::Members{
            SNVModel::Create(nullptr),
            SavitzkyGolayTransform::Create(nullptr, Derivate<float>::Quadratic, 11, false, NCIntVector()),
            DerivateModel::Create(nullptr, Derivate<float>::Quadratic, 11, 1, 1.0f, false, NCIntVector())},
        {1});
    const ObservationInfoVector none;
    for (auto _ : state) {
        NCDataMatrix<float> c = chain->Transform(&row, none, true, nullptr);
        benchmark::DoNotOptimize(c);
    }
}
// Matching 100,000 rows identified in reverse order against the same
// identifiers ascending (the circular search of the data shuffler).
void BM_MatchReversedIdentifiers(benchmark::State& state)
{
    const int n = 100000;
    NCIntVector ascending(n);
    NCIntVector reversed(n);
    for (int i = 1; i <= n; ++i) {
        ascending(i) = i;
        reversed(i) = n + 1 - i;
    }
    NCDataMatrix<float> a(n, 1);
    NCDataMatrix<float> b(n, 1);
    const NCIntVector one(1, 1);
    const NCMatrixDataSource left(&a, &reversed, &one);
    const NCMatrixDataSource right(&b, &ascending, &one);
    for (auto _ : state) {
        std::unique_ptr<NCIntVector> pMatch;
        benchmark::DoNotOptimize(DataShuffler::BuildObsVector(left, right, pMatch));
        benchmark::DoNotOptimize(pMatch);
    }
}
} // namespace

BENCHMARK(BM_SavitzkyGolay15)->Arg(1)->Arg(8)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SecondDerivative15)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MovingMedian51)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SNV)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RowCopyFloor)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MSC)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AsLS1000Rows)->Arg(1)->Arg(8)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EWMAFixedLambda)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EWMAEstimated1000Rows)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PredictionRowThreeFilters)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PredictionRowChain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MatchReversedIdentifiers)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
