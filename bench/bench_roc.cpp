// ROC of a classifier score: Sta::GetROC of 1,000,000 scores with ties
// (values on a grid of 1,000 steps, so every threshold is shared by about
// 1,000 observations) and about 1 % missing scores, descending, and the area
// under the curve. bench/roc_sklearn.py times sklearn.metrics.roc_curve
// (drop_intermediate=False) and roc_auc_score on the same scores.
#include <benchmark/benchmark.h>

#include "nc/mat/BoolVector.h"
#include "nc/mat/DataVector.h"
#include "nc/mat/ROC.h"

namespace
{
constexpr int kScores = 1000000;

// The same scores and classes as roc_sklearn.py: a linear congruential
// sequence, classes from its high bits, scores shifted up for the class.
void MakeScores(NCDataVector<float>& scores, BoolVector& member)
{
    scores = NCDataVector<float>(kScores, 0.0f);
    member = BoolVector(kScores, false);
    unsigned long long x = 12345;
    for (int i = 1; i <= kScores; ++i) {
        x = (x * 6364136223846793005ULL + 1442695040888963407ULL) & 0xFFFFFFFFFFFFFFFFULL;
        const unsigned u = static_cast<unsigned>(x >> 33);
        const bool bIn = (u & 1u) != 0;
        const int grid = static_cast<int>((u >> 1) % 1000u) + (bIn ? 150 : 0);
        member(i) = bIn;
        scores(i, (u >> 12) % 100u == 0 ? -99.0f : static_cast<float>(grid) / 1000.0f);
    }
}

void BM_ROC(benchmark::State& state)
{
    NCDataVector<float> scores;
    BoolVector member;
    MakeScores(scores, member);
    float area = 0;
    for (auto _ : state) {
        NCDataVector<float> tpr, fpr, thresholds;
        Sta::GetROC(scores, member, true, tpr, fpr, thresholds);
        area = Sta::GetROCAreaUnderCurve(tpr, fpr);
        benchmark::DoNotOptimize(area);
    }
    state.counters["auc"] = area;
}
BENCHMARK(BM_ROC)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
