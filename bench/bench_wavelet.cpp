// Wavelet and OSC filters: the forward transform, its inverse and the best
// basis of 1,000 signals of 2,048 values (Daubechies with 6 taps, pywt db3, no
// detrend, padded), and the compression filter keeping the 64 coarsest
// coefficients of them; wavelet denoising (4 taps, pywt db2) of 10,000 spectra of 1,024 values keeping the
// 64 coarsest coefficients, beside one copy of the same matrix (a pass at
// memory bandwidth); one OSC component (NextComponent) on 500 x 2,000
// spectra (LcgSpectra) against the response y = x400 + 0.5 x1500, exactly
// 1 or 8 threads. bench/wavelet_pywt.py times pywt's
// wavedec/waverec and one numpy NIPALS component on the same shapes;
// bench/README-wavelet.md has the ratios.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include <omp.h>

#include "BenchThreads.h"
#include "LcgSpectra.h"
#include "nc/dataset/ProjectServices.h"
#include "nc/mat/kernels/ExactSum.h"
#include "nc/mat/kernels/HelperTeam.h"
#include "nc/mat/kernels/NipalsBounds.h"
#include "nc/mat/pca.h"
#include "nc/mat/scale.h"
#include "nc/mat/transform.h"
#include "nc/mat/wavelet/WaveletBestBasis.h"
#include "nc/mat/wavelet/WaveletTransform.h"
#include "nc/spectral/WCSModel.h"
#include "nc/spectral/WDSModel.h"
#include "nc/spectral/oscmodel.h"

namespace
{
// The positions of the 64 coarsest coefficients.
NCIntVector Coarsest64()
{
    NCIntVector kept(64);
    for (int k = 1; k <= 64; ++k)
        kept(k) = k;
    return kept;
}

const NCDataMatrix<float>& Transforms()
{
    static const NCDataMatrix<float> X = LcgSpectra(1000, 2048);
    return X;
}

void BM_ForwardTransform(benchmark::State& state)
{
    const Threads threads(static_cast<int>(state.range(0)));
    const auto& X = Transforms();
    Wavelet::WaveletFilters pair = Wavelet::GetDecompositionFilter(Wavelet::Daubechies, 2);
    for (auto _ : state) {
        NCDataVector<float>* pI = nullptr;
        NCDataVector<float>* pS = nullptr;
        std::unique_ptr<NCDataMatrix<float>> wc(
            Wavelet::ForwardTransformObswise(&X, pair, Wavelet::DetrendNone, pI, pS, nullptr, true));
        delete pI;
        delete pS;
        benchmark::DoNotOptimize(wc.get());
    }
    pair.CleanUp();
}
BENCHMARK(BM_ForwardTransform)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// The compression filter as a host's chain applies it to the same signals:
// the 64 coarsest coefficients kept (pywt: the first 64 of wavedec's
// concatenation).
void BM_WCSTransform(benchmark::State& state)
{
    const Threads threads(static_cast<int>(state.range(0)));
    const auto& X = Transforms();
    const NCIntVector kept = Coarsest64();
    WaveletOptions o;
    o.SetDetrend(Wavelet::DetrendNone);
    o.SetWaveletOrder(2);
    auto f = WCSModel::Create(SpectralProjectPtr(), X.SizeColumns(), &kept, nullptr, &o, nullptr, nullptr, -99.0);
    for (auto _ : state)
        benchmark::DoNotOptimize(f->Transform(&X, {}, false, nullptr));
}
BENCHMARK(BM_WCSTransform)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_InverseTransform(benchmark::State& state)
{
    const auto& X = Transforms();
    Wavelet::WaveletFilters dec = Wavelet::GetDecompositionFilter(Wavelet::Daubechies, 2);
    Wavelet::WaveletFilters rec = Wavelet::GetReconstructionFilter(Wavelet::Daubechies, 2);
    NCDataVector<float>* pI = nullptr;
    NCDataVector<float>* pS = nullptr;
    std::unique_ptr<NCDataMatrix<float>> wc(
        Wavelet::ForwardTransformObswise(&X, dec, Wavelet::DetrendNone, pI, pS, nullptr, true));
    delete pI;
    delete pS;
    NCDataVector<float> out(2048);
    for (auto _ : state) {
        for (int r = 1; r <= wc->SizeRows(); ++r) {
            const NCDataVector<float> row = (*wc)[r];
            benchmark::DoNotOptimize(Wavelet::BackwardTransform(&row, rec, Wavelet::DetrendNone, 2048, 0, 0, &out));
        }
    }
    dec.CleanUp();
    rec.CleanUp();
}
BENCHMARK(BM_InverseTransform)->Unit(benchmark::kMillisecond);

void BM_BestBasis(benchmark::State& state)
{
    const auto& X = Transforms();
    Wavelet::WaveletFilters pair = Wavelet::GetDecompositionFilter(Wavelet::Daubechies, 2);
    for (auto _ : state) {
        std::unique_ptr<BoolVector> basis(Wavelet::FindBestBasisObswise(&X, 0, pair, Wavelet::DetrendNone, nullptr));
        benchmark::DoNotOptimize(basis.get());
    }
    pair.CleanUp();
}
BENCHMARK(BM_BestBasis)->Unit(benchmark::kMillisecond);

const NCDataMatrix<float>& Denoised()
{
    static const NCDataMatrix<float> X = LcgSpectra(10000, 1024);
    return X;
}

void BM_WDS(benchmark::State& state)
{
    const Threads threads(static_cast<int>(state.range(0)));
    const auto& X = Denoised();
    const NCIntVector kept = Coarsest64();
    WaveletOptions o;
    o.SetDetrend(Wavelet::DetrendNone);
    auto f = WDSModel::Create(SpectralProjectPtr(), &kept, nullptr, &o, -99.0f, nullptr, {});
    for (auto _ : state)
        benchmark::DoNotOptimize(f->Transform(&X, {}, false, nullptr));
}
BENCHMARK(BM_WDS)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WDSMatrixCopy(benchmark::State& state)
{
    const auto& X = Denoised();
    for (auto _ : state) {
        NCDataMatrix<float> copy(X);
        copy.ForceUnlink();
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_WDSMatrixCopy)->Unit(benchmark::kMillisecond);

void BM_OSCNextComponent(benchmark::State& state)
{
    const Threads threads(static_cast<int>(state.range(0)));
    static const NCDataMatrix<float> X = LcgSpectra(500, 2000);
    NCDataMatrix<float> Y(500, 1);
    for (int r = 1; r <= 500; ++r)
        Y(r, 1, X[r][400] + 0.5f * X[r][1500]);
    NCScale sx(2000), sy(1);
    for (int k = 1; k <= 2000; ++k)
        sx.SetType(k, NCScale::Center);
    sy.SetType(1, NCScale::Center);
    // (the model of the run before is let go outside the timed part: its
    // storage freed is no part of a component)
    std::shared_ptr<OSCModel> f;
    for (auto _ : state) {
        state.PauseTiming();
        f.reset();
        f = OSCModel::Create(SpectralProjectPtr(), X, Y, NCStringVector(2000), NCStringVector(1), NCStringVector(500),
                             NCTransform(), NCTransform(), sx, sy, -1);
        state.ResumeTiming();
        f->NextComponent();
        benchmark::DoNotOptimize(f->GetEigenValue(1));
    }
}
BENCHMARK(BM_OSCNextComponent)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor of one OSC component's sums (BM_OSCNextComponent's data): the
// same exact-sum calls a component makes on complete data, over rows that
// stay in cache (the 500 row pointers cycle through 16 rows of the centred
// spectra, 128 KB), on one team of exactly that many threads kept for the
// whole component, each thread summing its block of whole batches of rows,
// a barrier after each pass (every pass needs the one before). Per
// component: the start column's double squares; each iteration of the
// start PCA (counted on the data: NCPCA's iterations) a column and a row
// step; the residual's sum of squares; per weight round (two on these
// spectra) the row step of the weights and 25 inner PLS components, the
// first a column step, each a column step (the deflation's pass) and the
// row step with the loading's column step and the rows' double squares in
// one pass, then the inner W*'s row sums (row a against the a - 1 loadings
// before it); the final row step, column step and sum of squares. Left out:
// every load from memory, the deflations' float updates, the joins of the
// column blocks and the small vector work (Y, the Y space, W* times C).
struct OSCFloorData
{
    static constexpr int kCached = 16;
    static constexpr int kRounds = 2;
    int cached = kCached;
    static constexpr int kInner = 25;
    int n = 500, K = 2000, nPCA = 0;
    std::vector<float> block;
    std::vector<const float*> rows;
    std::vector<float> u, w;
    std::vector<unsigned char> masked;
};

OSCFloorData MakeFloorData(int cached)
{
    {
        OSCFloorData f;
        f.cached = cached;
        NCDataMatrix<float> X = LcgSpectra(f.n, f.K);
        for (int k = 1; k <= f.K; ++k) {
            double mean = 0;
            for (int r = 1; r <= f.n; ++r)
                mean += X[r][k];
            mean /= f.n;
            for (int r = 1; r <= f.n; ++r)
                X(r, k, static_cast<float>(X[r][k] - mean));
        }
        NCPCA pca(&X, 20);
        pca.NextComponent(nullptr);
        f.nPCA = pca.miIterations;
        f.block.resize(static_cast<size_t>(f.cached) * f.K);
        for (int r = 0; r < f.cached; ++r)
            std::copy(X[r + 1].GetBuffer() + 1, X[r + 1].GetBuffer() + 1 + f.K, f.block.data() + r * f.K);
        for (int r = 0; r < f.n; ++r) {
            f.rows.push_back(f.block.data() + (r % f.cached) * f.K);
            f.u.push_back(X[r + 1][400]);
        }
        const NCDataVector<float> p = (*pca.mpLoadings)[1];
        f.w.assign(p.GetBuffer() + 1, p.GetBuffer() + 1 + f.K);
        f.masked.assign(static_cast<size_t>(f.n), 0);
        return f;
    }
}

const OSCFloorData& FloorData(bool bAllRows = false)
{
    static const OSCFloorData cachedRows = MakeFloorData(OSCFloorData::kCached);
    static const OSCFloorData allRows = MakeFloorData(500);
    return bAllRows ? allRows : cachedRows;
}

// The sum of the squares of x[0 .. K) in double, as the row step's bound
// forms it (its own function: a loop of one double sum, in two lanes, took
// about three times as long, and the floor of the component's sums was then
// about 1 ms high at eight threads).
double FloorDoubleSquares(const float* x, int K)
{
    return NCNipalsBounds::DoubleSquares(x, K);
}

// One component's sums on the calling thread's rows [r0, r1) of the team.
// With pBlocks (nTeam x K sums) and pJoined (K), each column pass's sums of
// the members' blocks are then added up, each member adding the blocks'
// sums of its share of the columns in row order after a barrier: the
// additions of the joins as well (the plain sums, without the checks that
// keep them exact). With bInnerOnly, the two weight rounds' inner
// components alone (each its two column passes).
void FloorComponent(const OSCFloorData& d, int r0, int r1, int me, int nTeam, long double* pBlocks = nullptr,
                    long double* pJoined = nullptr, bool bInnerOnly = false)
{
    const int m = r1 - r0, K = d.K;
    const float* const* rows = d.rows.data() + r0;
    const float* u = d.u.data() + r0;
    const unsigned char* masked = d.masked.data() + r0;
    std::vector<long double> own(static_cast<size_t>(K)), out(static_cast<size_t>(std::max(m, OSCFloorData::kInner)));
    long double* num = pBlocks != nullptr ? pBlocks + static_cast<size_t>(me) * static_cast<size_t>(K) : own.data();
    std::vector<double> squares(static_cast<size_t>(std::max(m, 1)));
    double sink = 0;
    const int k0 = K * me / nTeam, k1 = K * (me + 1) / nTeam;
    const auto column = [&](const std::function<void(int, int)>* pPrepare) {
        if (m > 0)
            NCExactSum::ColumnSums(rows, u, masked, m, K, num, nullptr, nullptr, 1, 1, nullptr, pPrepare);
        sink += static_cast<double>(num[0]);
#pragma omp barrier
        if (pJoined == nullptr)
            return;
        for (int k = k0; k < k1; ++k) {
            long double s = 0;
            for (int b = 0; b < nTeam; ++b)
                s += pBlocks[static_cast<size_t>(b) * static_cast<size_t>(K) + static_cast<size_t>(k)];
            pJoined[k] = s;
        }
#pragma omp barrier
    };
    const auto row = [&] {
        if (m > 0)
            NCExactSum::RowSums(rows, d.w.data(), nullptr, m, K, out.data());
#pragma omp barrier
    };
    // The row step of each batch with its rows' double squares, before the
    // batch's column sums (RegressRowsThenColumns).
    const std::function<void(int, int)> rowThenColumn = [&](int first, int count) {
        NCExactSum::RowSums(rows + first, d.w.data(), nullptr, count, K, out.data() + first);
        for (int r = first; r < first + count; ++r)
            squares[static_cast<size_t>(r)] = FloorDoubleSquares(rows[r], K);
    };
    const auto sumOfSquares = [&] {
        if (m > 0)
            NCExactSum::RowSumsOfSquares(rows, m, K, out.data());
#pragma omp barrier
    };
    // A weight round's inner components.
    const auto inner = [&] {
        for (int a = 1; a <= OSCFloorData::kInner; ++a) {
            column(nullptr);
            column(&rowThenColumn);
        }
    };
    if (bInnerOnly) {
        for (int round = 0; round < OSCFloorData::kRounds; ++round)
            inner();
    } else {
        for (int r = 0; r < m; ++r)
            squares[static_cast<size_t>(r)] = FloorDoubleSquares(rows[r], K);
#pragma omp barrier
        for (int i = 0; i < d.nPCA; ++i) {
            column(nullptr);
            row();
        }
        sumOfSquares();
        for (int round = 0; round < OSCFloorData::kRounds; ++round) {
            row();
            inner();
            // W*: row a of the weights against the loadings before it, the
            // rows a shared out over the team.
            for (int a = 2 + me; a <= OSCFloorData::kInner; a += nTeam)
                NCExactSum::RowSums(d.rows.data(), d.w.data(), nullptr, a - 1, K, out.data());
#pragma omp barrier
        }
        row();
        column(nullptr);
        sumOfSquares();
    }
    benchmark::DoNotOptimize(sink);
    benchmark::DoNotOptimize(out.data());
    benchmark::DoNotOptimize(squares.data());
}

// FloorComponent on one OpenMP team of nTeam threads, each on its share of
// whole batches of rows.
void FloorOnTeam(const OSCFloorData& d, int nTeam, long double* pBlocks = nullptr, long double* pJoined = nullptr,
                 bool bInnerOnly = false)
{
    const int nBatches = (d.n + NCExactSum::kRows - 1) / NCExactSum::kRows;
#pragma omp parallel num_threads(nTeam)
    {
        const int me = omp_get_thread_num(), T = omp_get_num_threads();
        const int r0 = std::min(d.n, nBatches * me / T * NCExactSum::kRows);
        const int r1 = std::min(d.n, nBatches * (me + 1) / T * NCExactSum::kRows);
        FloorComponent(d, r0, r1, me, T, pBlocks, pJoined, bInnerOnly);
    }
}

void BM_OSCFloor(benchmark::State& state)
{
    const int nTeam = static_cast<int>(state.range(0));
    const Threads threads(nTeam);
    const OSCFloorData& d = FloorData(state.range(1) != 0);
    for (auto _ : state)
        FloorOnTeam(d, nTeam);
    state.counters["pca_iterations"] = d.nPCA;
}
BENCHMARK(BM_OSCFloor)
    ->Args({1, 0})
    ->Args({8, 0})
    ->Args({1, 1})
    ->Args({8, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// BM_OSCFloor's sums (the 16 cached rows) with the joins' additions: after
// each column pass the team's block sums of each column added up, the
// columns shared out over the team (a barrier before and after).
void BM_OSCJoinedFloor(benchmark::State& state)
{
    const int nTeam = static_cast<int>(state.range(0));
    const Threads threads(nTeam);
    const OSCFloorData& d = FloorData();
    std::vector<long double> blocks(static_cast<size_t>(nTeam) * static_cast<size_t>(d.K)),
        joined(static_cast<size_t>(d.K));
    for (auto _ : state) {
        FloorOnTeam(d, nTeam, blocks.data(), joined.data());
        benchmark::DoNotOptimize(joined.data());
    }
}
BENCHMARK(BM_OSCJoinedFloor)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// The sums of BM_OSCFloor as the component's kept team makes them: each pass
// one job (or two) from the calling thread, nothing between the jobs. The
// second argument 1 gives every row its own storage (the loads from memory),
// 0 the 16 cached rows. The third: 0 the column sums of all the rows split
// into the team's blocks and joined (the component's road), 1 each block's
// column sums alone, not joined (the team's floor without the joins). The
// row sums are a job of the same blocks.
//
// With bDeflated (every row its own, joined), the first column pass of each
// inner component after the first also deflates the rows it sums, as the
// component's deflation does (ColumnSums' update, in the same read), on a
// copy of the rows: factors of 0, which store each value as it was.
void TeamFloor(benchmark::State& state, bool bAllRows, bool bJoined, bool bDeflated)
{
    const int nTeam = static_cast<int>(state.range(0));
    const Threads threads(nTeam);
    const OSCFloorData& d = FloorData(bAllRows);
    const int n = d.n, K = d.K;
    std::vector<float> copy(bDeflated ? d.block : std::vector<float>());
    std::vector<const float*> rowsCopy(d.rows);
    if (bDeflated)
        for (int r = 0; r < n; ++r)
            rowsCopy[static_cast<size_t>(r)] = copy.data() + static_cast<size_t>(r) * static_cast<size_t>(K);
    const std::vector<float> zeros(static_cast<size_t>(std::max(n, K)), 0.0f);
    const NCExactSum::RowUpdate update{zeros.data(), zeros.data(), -99.0f};
    const int nBlocks = NCExactSum::ColumnBlocks(n, nTeam);
    std::vector<long double> num(static_cast<size_t>(K)), out(static_cast<size_t>(std::max(n, OSCFloorData::kInner)));
    std::vector<std::vector<long double>> blockNum(static_cast<size_t>(nBlocks),
                                                   std::vector<long double>(static_cast<size_t>(K)));
    std::vector<long double> squaresL(static_cast<size_t>(n));
    std::vector<double> squares(static_cast<size_t>(n));
    const auto body = [&] {
        NCBlockThreads::HelperTeam* pTeam = NCBlockThreads::CurrentTeam();
        const auto job = [&](int nPieces, const std::function<void(int)>& piece) {
            if (pTeam != nullptr)
                pTeam->Run(nPieces, piece);
            else
                for (int b = 0; b < nPieces; ++b)
                    piece(b);
        };
        // f(first, count) on each block of rows.
        const auto blocks = [&](const std::function<void(int, int)>& f) {
            job(nBlocks, [&](int b) {
                const int r0 = NCExactSum::BlockFirstRow(n, nBlocks, b);
                f(r0, NCExactSum::BlockFirstRow(n, nBlocks, b + 1) - r0);
            });
        };
        const auto column = [&](const std::function<void(int, int)>* pPrepare, bool bDeflate = false) {
            if (bJoined) {
                NCExactSum::ColumnSums(rowsCopy.data(), d.u.data(), d.masked.data(), n, K, num.data(), nullptr, nullptr,
                                       nTeam, nBlocks, nullptr, pPrepare, pTeam,
                                       bDeflated && bDeflate ? &update : nullptr);
                return;
            }
            job(nBlocks, [&](int b) {
                const int r0 = NCExactSum::BlockFirstRow(n, nBlocks, b);
                const int m = NCExactSum::BlockFirstRow(n, nBlocks, b + 1) - r0;
                const std::function<void(int, int)> shifted = [&](int first, int count) {
                    (*pPrepare)(first + r0, count);
                };
                NCExactSum::ColumnSums(rowsCopy.data() + r0, d.u.data() + r0, d.masked.data() + r0, m, K,
                                       blockNum[static_cast<size_t>(b)].data(), nullptr, nullptr, 1, 1, nullptr,
                                       pPrepare != nullptr ? &shifted : nullptr);
            });
        };
        const std::function<void(int, int)> rowSums = [&](int first, int count) {
            NCExactSum::RowSums(rowsCopy.data() + first, d.w.data(), nullptr, count, K, out.data() + first);
        };
        const std::function<void(int, int)> doubleSquares = [&](int first, int count) {
            for (int r = first; r < first + count; ++r)
                squares[static_cast<size_t>(r)] = FloorDoubleSquares(rowsCopy[static_cast<size_t>(r)], K);
        };
        const std::function<void(int, int)> rowThenColumn = [&](int first, int count) {
            rowSums(first, count);
            doubleSquares(first, count);
        };
        const std::function<void(int, int)> sumsOfSquares = [&](int first, int count) {
            NCExactSum::RowSumsOfSquares(rowsCopy.data() + first, count, K, squaresL.data() + first);
        };
        blocks(doubleSquares);
        for (int i = 0; i < d.nPCA; ++i) {
            column(nullptr);
            blocks(rowSums);
        }
        blocks(sumsOfSquares);
        for (int round = 0; round < OSCFloorData::kRounds; ++round) {
            blocks(rowSums);
            for (int a = 1; a <= OSCFloorData::kInner; ++a) {
                column(nullptr, a > 1);
                column(&rowThenColumn);
            }
            job(nTeam, [&](int b) {
                for (int a = 2 + b; a <= OSCFloorData::kInner; a += nTeam)
                    NCExactSum::RowSums(rowsCopy.data(), d.w.data(), nullptr, a - 1, K, out.data());
            });
        }
        blocks(rowSums);
        column(nullptr);
        blocks(sumsOfSquares);
    };
    for (auto _ : state)
        NCBlockThreads::RunWithKeptTeam(nTeam, body);
    benchmark::DoNotOptimize(num.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::DoNotOptimize(squares.data());
}
void BM_OSCTeamFloor(benchmark::State& state)
{
    TeamFloor(state, state.range(1) != 0, state.range(2) == 0, false);
}
BENCHMARK(BM_OSCTeamFloor)->ArgsProduct({{1, 8}, {0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();

// BM_OSCTeamFloor/T/1/0 with the deflations' updates of the rows.
void BM_OSCDeflatedTeamFloor(benchmark::State& state)
{
    TeamFloor(state, true, true, true);
}
BENCHMARK(BM_OSCDeflatedTeamFloor)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// BM_OSCFloor's two weight rounds of 25 inner components alone, each inner
// component's two column passes over the team's blocks of rows (the second
// with the row step and the rows' double squares), a barrier after each;
// the second argument as BM_OSCFloor's. The comparison for
// BM_OSCColumnSlicesFloor.
void BM_OSCInnerFloor(benchmark::State& state)
{
    const int nTeam = static_cast<int>(state.range(0));
    const Threads threads(nTeam);
    const OSCFloorData& d = FloorData(state.range(1) != 0);
    for (auto _ : state)
        FloorOnTeam(d, nTeam, nullptr, nullptr, true);
}
BENCHMARK(BM_OSCInnerFloor)->ArgsProduct({{1, 8}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();

namespace
{
// What the members of BM_OSCColumnSlicesFloor share: each member's part of
// every row's sum (nTeam x n) and of w's sum of squares (a cache line a
// member), and the scores.
struct SliceParts
{
    SliceParts(int nTeam, int n)
        : rows(static_cast<size_t>(nTeam) * static_cast<size_t>(n)),
          ss(static_cast<size_t>(nTeam) * 8),
          t(static_cast<size_t>(n))
    {}
    std::vector<long double> rows, ss;
    std::vector<float> t;
};

// One member's inner rounds on its slice of the columns [k0, k1) (k0 a
// multiple of 16 floats), all the rows, its slice stored on its own.
void SliceRounds(const OSCFloorData& d, int me, int T, SliceParts& parts)
{
    const int n = d.n, K = d.K;
    const int k0 = K * me / T / 16 * 16, k1 = me + 1 == T ? K : K * (me + 1) / T / 16 * 16, len = k1 - k0;
    const int r0 = n * me / T, r1 = n * (me + 1) / T;
    std::vector<float> slice(static_cast<size_t>(n) * static_cast<size_t>(len));
    std::vector<const float*> rows(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        rows[static_cast<size_t>(i)] = slice.data() + static_cast<size_t>(i) * static_cast<size_t>(len);
    std::vector<long double> num(static_cast<size_t>(std::max(len, 1))), rowSums(static_cast<size_t>(n));
    std::vector<float> w(static_cast<size_t>(std::max(len, 1))), p(w.size()), u(d.u), y(d.u), f(static_cast<size_t>(n)),
        t(static_cast<size_t>(n));
    std::vector<double> squares(static_cast<size_t>(n));
    const std::vector<unsigned char> masked(static_cast<size_t>(n), 0);
    const auto chain = [](const float* a, const float* b, int m) {
        long double s = 0;
        NCExactSum::RowSums(&a, b, nullptr, 1, m, &s);
        return s;
    };
    for (int round = 0; round < OSCFloorData::kRounds; ++round) {
        for (int i = 0; i < n; ++i)
            std::copy_n(d.rows[static_cast<size_t>(i)] + k0, len, slice.data() + static_cast<size_t>(i) * len);
        y = d.u;
        u = y;
        for (int a = 1; a <= OSCFloorData::kInner; ++a) {
            // The deflation by the last component (none before the first)
            // with the column sums on u: w's columns of the slice.
            const NCExactSum::RowUpdate update{p.data(), f.data(), -99.0f};
            NCExactSum::ColumnSums(rows.data(), u.data(), masked.data(), n, len, num.data(), nullptr, nullptr, 1, 1,
                                   nullptr, nullptr, nullptr, a > 1 ? &update : nullptr);
            const long double uu = chain(u.data(), u.data(), n);
            for (int k = 0; k < len; ++k)
                w[static_cast<size_t>(k)] = static_cast<float>(num[static_cast<size_t>(k)] / uu);
            parts.ss[static_cast<size_t>(me) * 8] = chain(w.data(), w.data(), len);
#pragma omp barrier
            long double wSS = 0;
            for (int m = 0; m < T; ++m)
                wSS += parts.ss[static_cast<size_t>(m) * 8];
            const long double norm = std::sqrt(wSS);
            for (int k = 0; k < len; ++k)
                w[static_cast<size_t>(k)] = static_cast<float>(w[static_cast<size_t>(k)] / norm);
            // The rows' sums on the slice and their double squares.
            NCExactSum::RowSums(rows.data(), w.data(), nullptr, n, len, rowSums.data());
            for (int i = 0; i < n; ++i)
                squares[static_cast<size_t>(i)] = FloorDoubleSquares(rows[static_cast<size_t>(i)], len);
            std::copy(rowSums.begin(), rowSums.end(), parts.rows.begin() + static_cast<std::ptrdiff_t>(me) * n);
#pragma omp barrier
            for (int i = r0; i < r1; ++i) {
                long double s = 0;
                for (int m = 0; m < T; ++m)
                    s += parts.rows[static_cast<size_t>(m) * static_cast<size_t>(n) + static_cast<size_t>(i)];
                parts.t[static_cast<size_t>(i)] = static_cast<float>(s);
            }
#pragma omp barrier
            std::copy(parts.t.begin(), parts.t.end(), t.begin());
            // The loading's columns of the slice, then c, u and Y's update.
            NCExactSum::ColumnSums(rows.data(), t.data(), masked.data(), n, len, num.data(), nullptr);
            const long double tt = chain(t.data(), t.data(), n);
            for (int k = 0; k < len; ++k)
                p[static_cast<size_t>(k)] = static_cast<float>(num[static_cast<size_t>(k)] / tt);
            const float c = static_cast<float>(chain(t.data(), y.data(), n) / tt);
            for (int i = 0; i < n; ++i) {
                y[static_cast<size_t>(i)] -= t[static_cast<size_t>(i)] * c;
                f[static_cast<size_t>(i)] = -t[static_cast<size_t>(i)];
            }
            u = y;
        }
#pragma omp barrier
    }
    benchmark::DoNotOptimize(p.data());
    benchmark::DoNotOptimize(squares.data());
}
} // namespace

// BM_OSCInnerFloor's inner rounds with the columns shared out in place of
// the rows, so that no column sum is joined: each member keeps its slice of
// the columns (all 500 rows of the centred spectra, the slice a multiple of
// 16 floats wide, stored on its own, refilled at each round's start) and
// makes per inner component the deflation of its slice with the column sums
// on u, its part of w's sum of squares (a barrier), its columns of w
// normalised, the rows' sums over its columns with their double squares (a
// barrier), the scores of its share of the rows from the members' parts (a
// barrier), the loading's column sums on its columns, and c, u and Y's
// update on every member. Plain long double additions take the members'
// parts, without the checks that keep them exact: the floor of that road.
// (Each slice read in place within the rows, 1,000 bytes of every 8,000,
// took twice as long.)
void BM_OSCColumnSlicesFloor(benchmark::State& state)
{
    const int nTeam = static_cast<int>(state.range(0));
    const Threads threads(nTeam);
    const OSCFloorData& d = FloorData(true);
    SliceParts parts(nTeam, d.n);
    for (auto _ : state) {
#pragma omp parallel num_threads(nTeam)
        SliceRounds(d, omp_get_thread_num(), omp_get_num_threads(), parts);
    }
}
BENCHMARK(BM_OSCColumnSlicesFloor)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// One pass of a component over the same centred 500 x 2,000 matrix on one
// thread: 0 a plain read (the float sum of every value), 1 the column step
// (every column's exact sum of its products with a score vector), 2 the row
// step (every row's exact sum of its products with a weight vector), 3 the
// long double chain of the same million terms without their loads (one row's
// products in the first-level cache, six chains side by side, as the chain
// road adds them): the floor of a pass that had to chain every term.
void BM_OSCPass(benchmark::State& state)
{
    const Threads threads(1);
    static const NCDataMatrix<float> X = [] {
        NCDataMatrix<float> M = LcgSpectra(500, 2000);
        for (int k = 1; k <= M.SizeColumns(); ++k) {
            double mean = 0;
            for (int r = 1; r <= M.SizeRows(); ++r)
                mean += M[r][k];
            mean /= M.SizeRows();
            for (int r = 1; r <= M.SizeRows(); ++r)
                M(r, k, static_cast<float>(M[r][k] - mean));
        }
        return M;
    }();
    const int n = X.SizeRows(), K = X.SizeColumns();
    NCDataVector<float> u(n), w(K), t(n), c(K);
    for (int r = 1; r <= n; ++r)
        u(r, X[r][400]);
    X.SpecialNipalsRegressColumnsFixImpl(u, w, nullptr);
    w.Normalise();
    const int kind = static_cast<int>(state.range(0));
    for (auto _ : state) {
        if (kind == 0) {
            float sum = 0;
            for (int r = 1; r <= n; ++r) {
                const float* x = X[r].GetBuffer() + 1;
                float part = 0;
#pragma omp simd reduction(+ : part)
                for (int k = 0; k < K; ++k)
                    part += x[k];
                sum += part;
            }
            benchmark::DoNotOptimize(sum);
        } else if (kind == 1) {
            X.SpecialNipalsRegressColumnsFixImpl(u, c, nullptr);
            benchmark::DoNotOptimize(c.GetBuffer());
        } else if (kind == 2) {
            t = X.RegressRows(w);
            benchmark::DoNotOptimize(t.GetBuffer());
        } else {
            const float* x = X[1].GetBuffer() + 1;
            const float* a = w.GetBuffer() + 1;
            long double s[6] = {};
            for (int r = 0; r < n; r += 6)
                for (int k = 0; k < K; ++k)
                    for (int j = 0; j < 6; ++j) {
                        const float p = x[k] * a[k];
                        s[j] += p;
                    }
            benchmark::DoNotOptimize(s);
        }
    }
}
BENCHMARK(BM_OSCPass)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
