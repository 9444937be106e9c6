// Benchmarks of the PCA and PLS model classes on an in-memory project.
//
// Autofit: NCPCModel and NCPLSModel (three responses) fit by the significance
// rules with 7 cross-validation groups on 1,000 x 2,000 and 10,000 x 100, one
// thread and all threads; the model is stored after every component, as in a
// project. Counter A = the number of components the rules chose.
// bench/sklearn_fits.py --models <JSON> fits scikit-learn's PCA and
// PLSRegression with the same data and component counts.
//
// Prediction: 1 and 10,000 new rows of 1,000 and 10,000 variables through a
// five-component PCA and PLS model (scores, DModX and T2; the PLS model also
// predicts Y), beside one copy of the rows' bytes (the memory-bandwidth
// bound); counter vs_copy = time / copy time.
//
// Cross-validation results: the cross-validated predictions of a
// ten-component PLS model on 1,000 x 2,000 (every call recomputes every
// component); bench/pls_cv_r_timing.R times R pls's plsr(validation = "CV")
// on the same data.
//
// The data are those of bench_cores (CoresData.h). Figures were taken on a
// machine shared by several developers: compare ratios.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include <omp.h>

#include "CoresData.h"
#include "XYTestProject.h"
#include "nc/mat/ThreadingControl.h"
#include "nc/model/NCPredictions.h"
#include "nc/model/OnionModel.h"
#include "nc/model/PCAModel.h"
#include "nc/model/PLSModel.h"

namespace
{
using namespace CoresData;
using Clock = std::chrono::steady_clock;
constexpr int kPredComponents = 5, kCVComponents = 10;

const Data& Cached(int n, int K)
{
    static std::map<std::pair<int, int>, Data> cache;
    auto it = cache.find({n, K});
    if (it == cache.end())
        it = cache.emplace(std::make_pair(n, K), MakeData(n, K, 0.0)).first;
    return it->second;
}

// A fresh project holding the data as its workset, with model 1 of the kind.
std::shared_ptr<XYProject> NewProject(const Data& d, bool bPLS)
{
    return XYProject::Make(d.X, d.Y, bPLS ? 2u : 0x101u);
}

std::shared_ptr<OnionModel> NewModel(const std::shared_ptr<XYProject>& p, bool bPLS)
{
    std::shared_ptr<OnionModel> m;
    if (bPLS)
        m = NCPLSModel::Create(1, p, nullptr, false);
    else
        m = NCPCModel::Create(1, p, nullptr);
    m->LoadWSData();
    return m;
}

// args: rows, columns, all threads (0/1)
void AutoFit(benchmark::State& state, bool bPLS)
{
    const Data& d = Cached(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    SetThreads(state.range(2) != 0);
    int A = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto p = NewProject(d, bPLS);
        auto m = NewModel(p, bPLS);
        state.ResumeTiming();
        m->AutoFit(nullptr);
        A = m->GetComponents();
    }
    state.counters["A"] = A;
}

void BM_PCAAutoFit(benchmark::State& state)
{
    AutoFit(state, false);
}

void BM_PLSAutoFit(benchmark::State& state)
{
    AutoFit(state, true);
}

// The best time of copying the bytes of `rows` rows of K floats.
double CopySeconds(int rows, int K)
{
    std::vector<float> from(static_cast<size_t>(rows) * K, 1.0f), to(from.size());
    double best = 1e300;
    for (int r = 0; r < 5; ++r) {
        const auto t0 = Clock::now();
        std::memcpy(to.data(), from.data(), from.size() * sizeof(float));
        benchmark::DoNotOptimize(to.data());
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    return best;
}

// args: new rows, columns, PLS (0/1), all threads (0/1). The model is fitted
// on 100 workset rows with five components.
void BM_Prediction(benchmark::State& state)
{
    const int rows = static_cast<int>(state.range(0)), K = static_cast<int>(state.range(1));
    const bool bPLS = state.range(2) != 0;
    SetThreads(state.range(3) != 0);
    const Data& train = Cached(100, K);
    const Data& fresh = Cached(std::max(rows, 100), K);
    auto p = NewProject(train, bPLS);
    auto m = NewModel(p, bPLS);
    for (int a = 1; a <= kPredComponents; ++a)
        m->NextComponent(nullptr, true, true);
    const NCDataMatrix<float> Xn = fresh.X.GetRowSubMatrix(1, rows), Yn = fresh.Y.GetRowSubMatrix(1, rows);
    ObservationInfoVector obs;
    for (int i = 1; i <= rows; ++i)
        obs.push_back(p->AddObservation({"new" + std::to_string(i)}));
    const int A = m->GetComponents();
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto data = p->Data(Xn, Yn, obs);
        state.ResumeTiming();
        const auto t0 = Clock::now();
        const auto pred = m->Predict(data.get(), nullptr);
        benchmark::DoNotOptimize(pred->GetDModX(A, TriState::Default, TriState::Default).Size());
        benchmark::DoNotOptimize(pred->GetT2(A).Size());
        seconds += std::chrono::duration<double>(Clock::now() - t0).count();
    }
    state.counters["A"] = A;
    state.counters["vs_copy"] = seconds / static_cast<double>(state.iterations()) / CopySeconds(rows, K);
}

// args: all threads (0/1)
void BM_PLSCVPredictions(benchmark::State& state)
{
    SetThreads(state.range(0) != 0);
    const Data& d = Cached(1000, 2000);
    auto p = NewProject(d, true);
    auto pModel = NCPLSModel::Create(1, p, nullptr, false);
    pModel->LoadWSData();
    for (int a = 1; a <= kCVComponents; ++a)
        pModel->NextComponent(nullptr, true, true);
    const int A = pModel->GetComponents();
    for (auto _ : state)
        benchmark::DoNotOptimize(pModel->GetRawCVPredictions(A).SizeRows());
    state.counters["A"] = A;
}

void FitShapes(benchmark::internal::Benchmark* b)
{
    for (const auto& [n, K] : {std::pair{1000, 2000}, std::pair{10000, 100}})
        for (int all : {0, 1})
            b->Args({n, K, all});
    b->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
}
} // namespace

BENCHMARK(BM_PCAAutoFit)->Apply(FitShapes);
BENCHMARK(BM_PLSAutoFit)->Apply(FitShapes);
BENCHMARK(BM_Prediction)
    ->ArgsProduct({{1, 10000}, {1000, 10000}, {0, 1}, {0, 1}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PLSCVPredictions)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
