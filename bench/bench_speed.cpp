// Benchmarks of the thread scaling of the PLS fit and of the PLS
// cross-validation, on the data of bench_cores (bench/speed_sklearn.py times
// scikit-learn on the same numbers):
//   BM_PLSFit/rows/columns/threads            - five components, 3 responses;
//   BM_PLSFitStrict/rows/columns/threads      - the same with the correlation
//                                                check, as a model fits;
//   BM_PLSCrossValidation/rows/columns/threads - the 7 rounds of the first
//                                                component (7 groups, row i
//                                                in group i mod 7).
//   BM_PLSFitAndCV/rows/columns/threads/layout - five components, each
//                                                cross-validated (7 groups)
//                                                before the residuals, as a
//                                                model's fit runs them;
//                                                layout 1: X's rows in one
//                                                block, as an import stores
//                                                them.
//   BM_ReadRows/rows/columns/threads/private  - the yardstick of the fit's
//                                                passes: every value of X
//                                                read once at memory speed,
//                                                the caller's rows (0) or
//                                                the rows a first deflation
//                                                gives (1); ...KeptTeam on a
//                                                team kept as the fit's.
//   BM_PLSFitReadFloor/rows/columns/threads   - the reads and writes of X a
//                                                fit of BM_PLSFit cannot
//                                                avoid, at the pace of the
//                                                read above.
// Each runs on 1, 2, 4 and 8 threads of the threading switch (the runtime's
// dynamic team sizing off), three repetitions; the median is reported.
// Counters: threads - the team size the switch gave; iterations - the NIPALS
// iterations of the five components of a fit.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <sys/resource.h>

#include <omp.h>

#include "CoresData.h"
#include "nc/mat/DataMatrix.h"
#include "nc/mat/kernels/HelperTeam.h"
#include "nc/mat/PLSCrossValidation.h"
#include "nc/mat/ThreadingControl.h"
#include "nc/mat/pca.h"
#include "nc/mat/pls.h"
#include "nc/util/MissingValue.h"

namespace
{
using namespace CoresData;
constexpr int kComponents = 5, kMaxIterations = 500, kGroups = 7;

const Data& Cached(int n, int K)
{
    static std::map<std::pair<int, int>, std::unique_ptr<Data>> cache;
    auto& p = cache[{n, K}];
    if (!p)
        p = std::make_unique<Data>(MakeData(n, K, 0.0));
    return *p;
}

// The same data with X's rows in one block, as an imported dataset stores
// them (Cached's rows are heap blocks of their own, one after another).
const Data& CachedOneBlock(int n, int K)
{
    static std::map<std::pair<int, int>, std::unique_ptr<Data>> cache;
    auto& p = cache[{n, K}];
    if (!p) {
        const Data& d = Cached(n, K);
        p = std::make_unique<Data>(Data{NCDataMatrix<float>(n, K, 0.0f, NCDataMatrix<float>::OneBlock{}), d.Y});
        for (int i = 1; i <= n; ++i)
            for (int j = 1; j <= K; ++j)
                p->X(i, j, d.X[i][j]);
    }
    return *p;
}

// The data of a benchmark: layout 0 as made, 1 X's rows in one block.
const Data& CachedLayout(int n, int K, int layout)
{
    return layout == 0 ? Cached(n, K) : CachedOneBlock(n, K);
}

void UseThreads(int n)
{
    using NCMultiThreading::ThreadingControl;
    ThreadingControl::Reset();
    ThreadingControl::SetNumberOfProcessors(n);
    ThreadingControl::SetThreadingIsOn(n > 1);
    omp_set_dynamic(0);
}

// The CPU time of the whole process so far (every thread), in ms.
double ProcessCpuMs()
{
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    const auto ms = [](const timeval& t) {
        return 1e3 * static_cast<double>(t.tv_sec) + 1e-3 * static_cast<double>(t.tv_usec);
    };
    return ms(use.ru_utime) + ms(use.ru_stime);
}

// Counter process_cpu_ms: the CPU time of every thread an iteration, from
// cpu0 (ProcessCpuMs before the loop). With OMP_WAIT_POLICY=passive (threads
// that wait sleep) it is the work the team did, which other work on the
// cores does not change as it changes the wall time.
void CountProcessCpu(benchmark::State& state, double cpu0)
{
    state.counters["process_cpu_ms"] =
        state.iterations() > 0 ? (ProcessCpuMs() - cpu0) / static_cast<double>(state.iterations()) : 0.0;
}

NCDataVector<float> ColumnSS(const NCDataMatrix<float>& Y)
{
    NCDataVector<float> ss(Y.SizeColumns(), 0.0f);
    for (int m = 1; m <= Y.SizeColumns(); ++m)
        ss(m, static_cast<float>(Y.GetColumnSS(m, 0.0L)));
    return ss;
}

// The fit of five components; bStrict as the model fits (the correlation
// check, with X's sum of squares each component) or without the check.
void PLSFit(benchmark::State& state, bool bStrict)
{
    const Data& d = Cached(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    UseThreads(static_cast<int>(state.range(2)));
    int iterations = 0;
    const double cpu0 = ProcessCpuMs();
    for (auto _ : state) {
        NCPLS pls(&d.X, &d.Y, kMaxIterations);
        // As a model's fit starts (NCPLSModel): the residuals in one block.
        pls.mpXResiduals->UnlinkRowsIntoBlock();
        iterations = 0;
        for (int a = 0; a < kComponents; ++a) {
            pls.NextComponent(nullptr, nullptr, true, bStrict);
            iterations += pls.miIterations;
            pls.CalculateResiduals();
        }
        benchmark::DoNotOptimize(pls.mpScores->SizeRows());
    }
    CountProcessCpu(state, cpu0);
    state.counters["threads"] = NCMultiThreading::ThreadingControl::GetNumberOfThreads();
    state.counters["iterations"] = iterations;
}

// args: rows, columns, threads
void BM_PLSFit(benchmark::State& state)
{
    PLSFit(state, false);
}

// The same with the correlation check, as a model fits (args as BM_PLSFit).
void BM_PLSFitStrict(benchmark::State& state)
{
    PLSFit(state, true);
}

// One pass of the fit's first NIPALS iteration, on its own: 0 the column
// pass of X (X'u), 1 the row pass of X (Xw), 2 the column pass of Y, 3 the
// row pass of Y, 4 the deflation of X by t p' (undone by the next call with
// the opposite sign, so the data stay near the fit's), 5 the sum of squares
// of X (once a component), 6 the column pass of X with X's sum of squares
// from the same pass (the strict fit's first column pass, in place of 0
// and 5).
// args: rows, columns, threads, pass, layout (0 X as made, its rows heap
// blocks of their own; 1 X's rows in one block, as an import stores them)
//
// With distinct > 0 (layout 0 only, passes 0, 1 and 6, which do not write
// X), row i of X shares the storage of row (i - 1) mod distinct + 1: every
// sum, merge and chain of the pass runs as on rows of its own, on values
// that stay in cache.
void PLSPass(benchmark::State& state, bool bKeptTeam, int distinct = 0)
{
    const Data& d = CachedLayout(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                                 distinct > 0 || state.range(4) == 0 ? 0 : 1);
    UseThreads(static_cast<int>(state.range(2)));
    const int pass = static_cast<int>(state.range(3));
    // As a fit's component runs its passes: on one team of helper threads
    // kept for all of them.
    std::optional<NCBlockThreads::TeamScope> team;
    if (bKeptTeam)
        team.emplace(static_cast<int>(state.range(2)));
    NCDataMatrix<float> X = d.X;
    for (int i = 1; distinct > 0 && i <= X.SizeRows(); ++i)
        X.SetRow(i, d.X[(i - 1) % distinct + 1]);
    const NCDataMatrix<float>& Y = d.Y;
    NCDataVector<float> u(X.SizeRows()), w(X.SizeColumns()), t(X.SizeRows()), c(Y.SizeColumns());
    Y.GetNIPALSStartColumnImpl(u);
    NCPCADetail::RegressColumns(X, u, nullptr, NCMissing::kMisInt, w);
    w.Normalise();
    X.SpecialNipalsRegressRowsFixImpl(w, nullptr, NCMissing::kMisInt, t);
    NCPCADetail::RegressColumns(Y, t, nullptr, NCMissing::kMisInt, c);
    float sign = -1.0f;
    const double cpu0 = ProcessCpuMs();
    for (auto _ : state) {
        switch (pass) {
        case 0:
            NCPCADetail::RegressColumns(X, u, nullptr, NCMissing::kMisInt, w);
            break;
        case 1:
            X.SpecialNipalsRegressRowsFixImpl(w, nullptr, NCMissing::kMisInt, t);
            break;
        case 2:
            NCPCADetail::RegressColumns(Y, t, nullptr, NCMissing::kMisInt, c);
            break;
        case 3:
            Y.SpecialNipalsRegressRowsFixImpl(c, nullptr, NCMissing::kMisInt, u);
            break;
        case 4:
            X.AddVprimV(t, w, sign);
            sign = -sign;
            break;
        case 5:
            benchmark::DoNotOptimize(X.GetSS());
            break;
        default: {
            long double ss = 0;
            NCPCADetail::RegressColumns(X, u, nullptr, NCMissing::kMisInt, w, &ss);
            benchmark::DoNotOptimize(ss);
            break;
        }
        }
        benchmark::ClobberMemory();
    }
    CountProcessCpu(state, cpu0);
    state.counters["threads"] = NCMultiThreading::ThreadingControl::GetNumberOfThreads();
}

void BM_PLSPass(benchmark::State& state)
{
    PLSPass(state, false);
}

// The same passes on a team kept for all of them, as the fit runs them
// (args as BM_PLSPass).
void BM_PLSPassKeptTeam(benchmark::State& state)
{
    PLSPass(state, true);
}

// The arithmetic of a pass without its loads from memory: the pass of
// BM_PLSPass on an X whose rows repeat its first ones (args: rows, columns,
// threads, pass, distinct rows; 32 rows of 2,000 columns, a batch of the
// column sums, stay in the second-level cache).
void BM_PLSPassInCache(benchmark::State& state)
{
    PLSPass(state, false, static_cast<int>(state.range(4)));
}

// The sum of row i's values in sixteen independent float lanes, which the
// compiler turns into vector adds, so that a read of the rows is bound by
// memory and not by the latency of one chain of additions.
double RowLanesSum(const float* p, int K)
{
    constexpr int kLanes = 16;
    float acc[kLanes] = {};
    int j = 0;
    for (; j + kLanes <= K; j += kLanes)
        for (int l = 0; l < kLanes; ++l)
            acc[l] += p[j + l];
    for (; j < K; ++j)
        acc[0] += p[j];
    double s = 0;
    for (const float a : acc)
        s += a;
    return s;
}

// Reading every value of X once at memory speed: what a pass of the fit
// cannot beat, and how far that scales with the threads on this machine.
// With private = 1 the rows are those of X after a deflation by zero scores
// (the values the same, the storage the one block the fit's later components
// read). On the threads of the switch in one static split (bKeptTeam false),
// or on a team kept for every pass, in 64 pieces of rows taken as the members
// come free, as the fit's passes run (a member held off its core holds up a
// piece, not the pass).
// Runs rows(first, last, piece) for each of kRowPieces pieces of X's rows
// (1-based), on the calling thread's team where it has one.
constexpr int kRowPieces = 64;
template <class F>
void OnRowPieces(int n, const F& rows)
{
    const auto piece = [&](int p) { rows(1 + n * p / kRowPieces, n * (p + 1) / kRowPieces, p); };
    if (NCBlockThreads::HelperTeam* pTeam = NCBlockThreads::CurrentTeam())
        pTeam->Run(kRowPieces, piece);
    else
        for (int p = 0; p < kRowPieces; ++p)
            piece(p);
}

// The sum of X's rows by pieces (OnRowPieces), the pieces' sums added in order.
double RowPiecesSum(const NCDataMatrix<float>& X)
{
    const int K = X.SizeColumns();
    std::vector<double> pieces(kRowPieces);
    OnRowPieces(X.SizeRows(), [&](int first, int last, int p) {
        double s = 0;
        for (int i = first; i <= last; ++i)
            s += RowLanesSum(X[i].GetBuffer() + 1, K);
        pieces[static_cast<size_t>(p)] = s;
    });
    double total = 0;
    for (const double s : pieces)
        total += s;
    return total;
}

void ReadRows(benchmark::State& state, bool bKeptTeam)
{
    const Data& d = Cached(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    UseThreads(static_cast<int>(state.range(2)));
    const int nThreads = NCMultiThreading::ThreadingControl::GetNumberOfThreads();
    std::optional<NCBlockThreads::TeamScope> team;
    if (bKeptTeam)
        team.emplace(nThreads);
    NCDataMatrix<float> X = d.X;
    if (state.range(3) != 0)
        X.AddVprimV(NCDataVector<float>(X.SizeRows(), 0.0f), NCDataVector<float>(X.SizeColumns(), 0.0f), -1.0f);
    const int n = X.SizeRows(), K = X.SizeColumns();
    for (auto _ : state) {
        double total = 0;
        if (NCBlockThreads::CurrentTeam() != nullptr) {
            total = RowPiecesSum(X);
        } else {
#pragma omp parallel for schedule(static) reduction(+ : total) num_threads(nThreads)
            for (int i = 1; i <= n; ++i)
                total += RowLanesSum(X[i].GetBuffer() + 1, K);
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(n) * K * static_cast<int64_t>(sizeof(float)));
    state.counters["threads"] = nThreads;
}

// args: rows, columns, threads, private
void BM_ReadRows(benchmark::State& state)
{
    ReadRows(state, false);
}

// The same on a kept team (args as BM_ReadRows).
void BM_ReadRowsKeptTeam(benchmark::State& state)
{
    ReadRows(state, true);
}

// The NIPALS iterations of each component of the fit of BM_PLSFit on these
// data (fixed by the stopping rule, the same on any thread count), from one
// fit made the first time they are asked for.
const std::vector<int>& FitIterations(int n, int K)
{
    static std::map<std::pair<int, int>, std::vector<int>> cache;
    std::vector<int>& counts = cache[{n, K}];
    if (counts.empty()) {
        const Data& d = Cached(n, K);
        NCPLS pls(&d.X, &d.Y, kMaxIterations);
        pls.mpXResiduals->UnlinkRowsIntoBlock();
        for (int a = 0; a < kComponents; ++a) {
            pls.NextComponent(nullptr, nullptr, true, false);
            counts.push_back(pls.miIterations);
            pls.CalculateResiduals();
        }
    }
    return counts;
}

// The memory traffic a fit of BM_PLSFit cannot avoid, at the pace of
// BM_ReadRowsKeptTeam on the same rows in one block: each component's two
// reads of X an iteration (its column and its row pass), then the update's
// read and write of every value of X (by zero, so that the values stay the
// fit's), on a team kept for all of them and in the pieces of
// ReadRowsKeptTeam. None of the sums, merges, joins or serial steps: the
// fit's wall time as a multiple of this is what its passes and steps add to
// the reads. (args: rows, columns, threads)
void BM_PLSFitReadFloor(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0)), K = static_cast<int>(state.range(1));
    const Data& d = Cached(n, K);
    UseThreads(static_cast<int>(state.range(2)));
    const std::vector<int>& iterations = FitIterations(n, K);
    const int nThreads = NCMultiThreading::ThreadingControl::GetNumberOfThreads();
    std::optional<NCBlockThreads::TeamScope> team;
    if (nThreads > 1)
        team.emplace(nThreads);
    NCDataMatrix<float> X = d.X;
    X.UnlinkRowsIntoBlock();
    const std::vector<float> zero(static_cast<size_t>(K), 0.0f);
    const auto read = [&] { benchmark::DoNotOptimize(RowPiecesSum(X)); };
    const auto update = [&] {
        OnRowPieces(n, [&](int first, int last, int) {
            for (int i = first; i <= last; ++i) {
                // (the rows are X's own since the unlink: written in place
                // as the fit's update writes them)
                float* x = const_cast<float*>(X[i].GetBuffer()) + 1;
                for (int j = 0; j < K; ++j)
                    x[j] += zero[static_cast<size_t>(j)];
            }
        });
        benchmark::ClobberMemory();
    };
    int passes = 0;
    for (auto _ : state) {
        passes = 0;
        for (const int iters : iterations) {
            for (int it = 0; it < 2 * iters; ++it)
                read();
            update();
            passes += 2 * iters;
        }
    }
    state.counters["threads"] = nThreads;
    state.counters["passes"] = passes;
}

// args: rows, columns, threads
void BM_PLSCrossValidation(benchmark::State& state)
{
    const Data& d = Cached(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    UseThreads(static_cast<int>(state.range(2)));
    NCPLS pls(&d.X, &d.Y, kMaxIterations);
    pls.NextComponent(nullptr, nullptr, true, false);
    const NCDataVector<float> w = (*pls.mpWeights)[1];
    const NCDataVector<float> ss = ColumnSS(d.Y);
    for (auto _ : state) {
        PLSCrossValidation cv(&pls, kGroups, nullptr);
        cv.NextComponent(&w, kMaxIterations, ss, nullptr, true);
        benchmark::DoNotOptimize(cv.mfQ2);
    }
    state.counters["threads"] = NCMultiThreading::ThreadingControl::GetNumberOfThreads();
}

// args: rows, columns, threads, layout (as BM_PLSPass)
void BM_PLSFitAndCV(benchmark::State& state)
{
    const Data& d =
        CachedLayout(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), state.range(3) == 0 ? 0 : 1);
    UseThreads(static_cast<int>(state.range(2)));
    const NCDataVector<float> ss = ColumnSS(d.Y);
    const double cpu0 = ProcessCpuMs();
    for (auto _ : state) {
        NCPLS pls(&d.X, &d.Y, kMaxIterations);
        float q2Cum = 0;
        NCDataVector<float> q2VYCum;
        for (int a = 1; a <= kComponents; ++a) {
            pls.NextComponent(nullptr, nullptr, true, false);
            const NCDataVector<float> w = (*pls.mpWeights)[a];
            std::unique_ptr<PLSCrossValidation> cv =
                a == 1 ? std::make_unique<PLSCrossValidation>(&pls, kGroups, nullptr)
                       : std::make_unique<PLSCrossValidation>(&pls, q2Cum, q2VYCum, kGroups, nullptr);
            cv->NextComponent(&w, kMaxIterations, ss, nullptr, true);
            q2Cum = cv->mfQ2Cum;
            q2VYCum = cv->mQ2VYCum;
            pls.CalculateResiduals();
        }
        benchmark::DoNotOptimize(q2Cum);
    }
    CountProcessCpu(state, cpu0);
    state.counters["threads"] = NCMultiThreading::ThreadingControl::GetNumberOfThreads();
}

void Threads(benchmark::internal::Benchmark* b, int n, int K)
{
    for (int threads : {1, 2, 4, 8})
        b->Args({n, K, threads});
}
} // namespace

BENCHMARK(BM_PLSFit)
    ->Apply([](benchmark::internal::Benchmark* b) {
        Threads(b, 1000, 2000);
        Threads(b, 10000, 2000);
    })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_PLSFitStrict)
    ->Apply([](benchmark::internal::Benchmark* b) { Threads(b, 10000, 2000); })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_PLSPass)
    ->Apply([](benchmark::internal::Benchmark* b) {
        for (int pass = 0; pass <= 6; ++pass)
            for (int threads : {1, 2, 4, 8})
                b->Args({10000, 2000, threads, pass, 0});
        // X's passes on rows in one block, as the fit reads them.
        for (int pass : {0, 1})
            b->Args({10000, 2000, 1, pass, 1});
        // The narrow X of the fit with cross-validation, whose rows are
        // short enough for their per-row costs to show, in both layouts,
        // and its Y's steps of as many rows.
        for (int layout : {0, 1})
            for (int pass : {0, 1, 2, 3})
                b->Args({100000, 200, 1, pass, layout});
    })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_PLSPassInCache)
    ->Apply([](benchmark::internal::Benchmark* b) {
        for (int pass : {0, 1})
            for (int distinct : {6, 32})
                b->Args({10000, 2000, 1, pass, distinct});
    })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_PLSPassKeptTeam)
    ->Apply([](benchmark::internal::Benchmark* b) {
        for (int pass = 0; pass <= 6; ++pass)
            for (int threads : {2, 4, 8})
                b->Args({10000, 2000, threads, pass, 0});
        // X's passes on rows in one block, as the fit reads them.
        for (int pass : {0, 1})
            b->Args({10000, 2000, 8, pass, 1});
    })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ReadRows)
    ->Apply([](benchmark::internal::Benchmark* b) {
        for (int bPrivate : {0, 1})
            for (int threads : {1, 2, 4, 8})
                b->Args({10000, 2000, threads, bPrivate});
    })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ReadRowsKeptTeam)
    ->Apply([](benchmark::internal::Benchmark* b) {
        for (int bPrivate : {0, 1})
            for (int threads : {2, 4, 8})
                b->Args({10000, 2000, threads, bPrivate});
    })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_PLSFitReadFloor)
    ->Apply([](benchmark::internal::Benchmark* b) {
        for (int threads : {1, 8})
            b->Args({10000, 2000, threads});
    })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_PLSCrossValidation)
    ->Apply([](benchmark::internal::Benchmark* b) { Threads(b, 100000, 200); })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

BENCHMARK(BM_PLSFitAndCV)
    ->Apply([](benchmark::internal::Benchmark* b) {
        for (int layout : {0, 1})
            for (int threads : {1, 2, 4, 8})
                b->Args({100000, 200, threads, layout});
    })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

BENCHMARK_MAIN();
