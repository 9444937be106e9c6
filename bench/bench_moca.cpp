// Multiblock fit of three blocks of 1000 observations x 200 variables built
// from shared and unique latent factors: the whole fit and the joint
// component search alone, each with the fast and the full search.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "nc/mat/MOCA.h"
#include "nc/util/ncprogr.h"

namespace
{
using FMatrix = NCDataMatrix<float>;

constexpr int kN = 1000;
constexpr int kK = 200;

// Block b = sum of its factors' scores times random loadings, plus noise.
// Factor 0 is shared by all blocks, factor 1 by blocks 0 and 1, factors 2..4
// are unique to blocks 0, 1 and 2.
std::vector<FMatrix> MakeBlocks()
{
    std::mt19937_64 rng(20240611);
    std::normal_distribution<double> gauss(0.0, 1.0);
    const int nF = 5;
    const std::vector<std::vector<int>> members{{0, 1, 2}, {0, 1}, {0}, {1}, {2}};
    const std::vector<double> strength{10.0, 6.0, 5.0, 5.0, 5.0};
    std::vector<std::vector<double>> scores(nF, std::vector<double>(kN));
    for (auto& s : scores)
        for (double& v : s)
            v = gauss(rng);
    std::vector<FMatrix> blocks;
    for (int b = 0; b < 3; ++b) {
        std::vector<std::vector<double>> X(kN, std::vector<double>(kK, 0.0));
        for (int f = 0; f < nF; ++f) {
            bool bMember = false;
            for (const int m : members[static_cast<std::size_t>(f)])
                bMember = bMember || m == b;
            if (!bMember)
                continue;
            std::vector<double> p(kK);
            for (double& v : p)
                v = gauss(rng) / std::sqrt(static_cast<double>(kK));
            for (int i = 0; i < kN; ++i)
                for (int j = 0; j < kK; ++j)
                    X[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] +=
                        strength[static_cast<std::size_t>(f)] *
                        scores[static_cast<std::size_t>(f)][static_cast<std::size_t>(i)] *
                        p[static_cast<std::size_t>(j)];
        }
        FMatrix M(kN, kK, 0.0F);
        for (int i = 0; i < kN; ++i)
            for (int j = 0; j < kK; ++j)
                M(i + 1, j + 1,
                  static_cast<float>(X[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] + 0.05 * gauss(rng)));
        blocks.push_back(M);
    }
    return blocks;
}

const std::vector<FMatrix>& Blocks()
{
    static const std::vector<FMatrix> blocks = MakeBlocks();
    return blocks;
}

MOCAOptions Options(bool bFast)
{
    MOCAOptions o;
    o.mbFastSearch = bFast;
    return o;
}

// The whole fit: missing values, joint counts, weights, unique variation,
// joint search and statistics.
void BM_MOCAFit(benchmark::State& state)
{
    const bool bFast = state.range(0) != 0;
    for (auto _ : state) {
        const MOCA m(Blocks(), nullptr, {}, 0.05, Options(bFast), {}, {}, nullptr);
        benchmark::DoNotOptimize(m.mvecBlockData.data());
    }
    state.SetLabel(bFast ? "fast search" : "full search");
}
BENCHMARK(BM_MOCAFit)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1);

// The joint component search alone, from the working matrices of a fit.
void BM_MOCAJointSearch(benchmark::State& state)
{
    const bool bFast = state.range(0) != 0;
    static const MOCA prepared(Blocks(), nullptr, {}, 0.05, Options(true), {}, {}, nullptr);
    NCProgress progress("", 0.0F, 1.0F, false, false, false, "");
    for (auto _ : state) {
        state.PauseTiming();
        MOCA m = prepared;
        m.mOptions = Options(bFast);
        for (auto& r : m.mvecBlockData) {
            r.mTj.clear();
            r.mWj.clear();
            r.mPj.clear();
            r.mvecExplainedJ.clear();
        }
        state.ResumeTiming();
        m.CalculateAllJointComponents(progress);
        benchmark::DoNotOptimize(m.mvecBlockData.front().mTj.size());
    }
    state.SetLabel(bFast ? "fast search" : "full search");
}
BENCHMARK(BM_MOCAJointSearch)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1);
} // namespace

BENCHMARK_MAIN();
