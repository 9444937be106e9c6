// Wavelet and OSC filters: the forward transform, its inverse and the best
// basis of 1,000 signals of 2,048 values (Daubechies with 6 taps, pywt db3, no
// detrend, padded); wavelet denoising (4 taps, pywt db2) of 10,000 spectra of 1,024 values keeping the
// 64 coarsest coefficients, beside one copy of the same matrix (a pass at
// memory bandwidth); one OSC component (NextComponent) on 500 x 2,000
// spectra (LcgSpectra) against the response y = x400 + 0.5 x1500, exactly
// 1 or 8 threads. bench/wavelet_pywt.py times pywt's
// wavedec/waverec and one numpy NIPALS component on the same shapes;
// bench/README-wavelet.md has the ratios.
#include <benchmark/benchmark.h>

#include <memory>

#include "BenchThreads.h"
#include "LcgSpectra.h"
#include "nc/dataset/ProjectServices.h"
#include "nc/mat/scale.h"
#include "nc/mat/transform.h"
#include "nc/mat/wavelet/WaveletBestBasis.h"
#include "nc/mat/wavelet/WaveletTransform.h"
#include "nc/spectral/WDSModel.h"
#include "nc/spectral/oscmodel.h"

namespace
{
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
    NCIntVector kept(64);
    for (int k = 1; k <= 64; ++k)
        kept(k) = k;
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
    for (auto _ : state) {
        state.PauseTiming();
        auto f = OSCModel::Create(SpectralProjectPtr(), X, Y, NCStringVector(2000), NCStringVector(1),
                                  NCStringVector(500), NCTransform(), NCTransform(), sx, sy, -1);
        state.ResumeTiming();
        f->NextComponent();
        benchmark::DoNotOptimize(f->GetEigenValue(1));
    }
}
BENCHMARK(BM_OSCNextComponent)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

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
