// Control charts of 1,000,000 values: an EWMA chart whose lambda is
// estimated (two pattern searches, one EWMA pass over the whole series per
// error evaluation) with its series and limits, and a Shewhart mean/range
// chart of subgroups of five. bench/controlchart_numpy.py times
// scipy.signal.lfilter once per error evaluation of the same searches, and
// numpy reshape/nanmean/ptp for the Shewhart statistics.
#include <benchmark/benchmark.h>

#include "nc/mat/DataVector.h"
#include "nc/mat/charts/controlchart.h"

namespace
{
constexpr int kValues = 1000000;

// The series of controlchart_numpy.py: x_k = 0.8 x_(k-1) + u_k, u_k uniform
// in [-0.5, 0.5) from a 32-bit linear congruential sequence, plus 100.
NCDataVector<float> MakeSeries()
{
    NCDataVector<float> v(kValues, 0.0f);
    unsigned int state = 2026u;
    double x = 0;
    for (int i = 1; i <= kValues; ++i) {
        state = state * 1664525u + 1013904223u;
        x = 0.8 * x + (static_cast<double>(state) / 4294967296.0 - 0.5);
        v(i, static_cast<float>(100.0 + x));
    }
    return v;
}

void BM_EWMAEstimatedLambda(benchmark::State& state)
{
    const NCDataVector<float> values = MakeSeries();
    double lambda = 0;
    for (auto _ : state) {
        const ControlChart chart(ControlChartEnum::EWMA, values, 1, ControlChartEnum::Filter);
        lambda = chart.GetEWMALambda();
        benchmark::DoNotOptimize(chart.GetEWMA());
        benchmark::DoNotOptimize(chart.GetEWMAUCL());
    }
    state.counters["lambda"] = lambda;
}
BENCHMARK(BM_EWMAEstimatedLambda)->Unit(benchmark::kMillisecond);

// One EWMA pass of the series: the unit of the search's work.
void BM_EWMAOnePass(benchmark::State& state)
{
    const NCDataVector<float> values = MakeSeries();
    const ControlChart chart(ControlChartEnum::EWMA, values, 1, ControlChartEnum::Filter);
    NCDataVector<float> out;
    for (auto _ : state) {
        chart.CalculateEWMA(out, 0.3, ControlChartEnum::Predictive);
        benchmark::DoNotOptimize(out.GetBuffer());
    }
}
BENCHMARK(BM_EWMAOnePass)->Unit(benchmark::kMillisecond);

void BM_ShewhartMeanRange(benchmark::State& state)
{
    const NCDataVector<float> values = MakeSeries();
    for (auto _ : state) {
        const ControlChart chart(ControlChartEnum::MeanRange, values, 5, ControlChartEnum::None);
        benchmark::DoNotOptimize(chart.GetSubgroupRanges().GetBuffer());
        benchmark::ClobberMemory();
    }
    const ControlChart chart(ControlChartEnum::MeanRange, values, 5, ControlChartEnum::None);
    state.counters["ucl"] = chart.GetUCL();
}
BENCHMARK(BM_ShewhartMeanRange)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
