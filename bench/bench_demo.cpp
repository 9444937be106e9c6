// The example host program's whole road through the C interface on a
// 10,000 x 500 table: import into a new project file, default workset, PLS
// autofit with 7 cross-validation groups, save, reopen and prediction of
// 10,000 new rows (scores, DModX, T2, predicted Y with its confidence
// limits). bench/demo_sklearn.py times scikit-learn on the same data.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "CsvTable.h"
#include "Model.h"
#include "Options.h"

namespace
{
const int kRows = 10000;
const int kColumns = 500;

// Three hidden factors, each variable a mix of them plus a small
// deterministic disturbance; the response depends on two of them. The same
// formulas stand in bench/demo_sklearn.py. `offset` shifts the rows, so that
// the new rows differ from the training rows.
demo::CsvTable MakeTable(int offset)
{
    demo::CsvTable t;
    for (int j = 1; j <= kColumns; ++j)
        t.variableNames.push_back("x" + std::to_string(j));
    t.variableNames.push_back("y");
    for (int r = 1; r <= kRows; ++r) {
        const double i = r + offset;
        const double f1 = std::sin(0.37 * i), f2 = std::cos(0.011 * i * i), f3 = std::sin(0.0071 * i);
        std::vector<double> row;
        for (int j = 1; j <= kColumns; ++j)
            row.push_back(std::sin(0.3 * j) * f1 + std::cos(0.7 * j) * f2 + std::sin(1.3 * j + 0.5) * f3 +
                          0.1 * std::sin(1.7 * i + 2.3 * j * j));
        row.push_back(2.0 * f1 - f2 + 0.05 * std::sin(3.1 * i));
        t.values.push_back(std::move(row));
        t.observationNames.push_back("o" + std::to_string(r + offset));
    }
    return t;
}

void BM_DemoRoad(benchmark::State& state)
{
    const demo::CsvTable training = MakeTable(0);
    const demo::CsvTable newRows = MakeTable(kRows);
    const std::string project = "bench_demo_road.dkp";
    demo::Options fit;
    fit.csvFile = "bench.csv";
    fit.method = demo::Method::PLS;
    fit.responses = {"y"};
    fit.saveProject = project;
    fit.threads = static_cast<int>(state.range(0));
    demo::Options predict;
    predict.command = demo::Command::Predict;
    predict.project = project;
    predict.model = 1;
    predict.csvFile = "bench_new.csv";
    predict.threads = fit.threads;
    int components = 0;
    for (auto _ : state) {
        std::remove(project.c_str());
        const demo::FitResult fitted = demo::FitModel(fit, training, nullptr);
        const demo::PredictResult predicted = demo::PredictWithStoredModel(predict, newRows);
        benchmark::DoNotOptimize(predicted.prediction.Y.data());
        components = fitted.model.predictive;
    }
    std::remove(project.c_str());
    state.counters["components"] = components;
}
// Argument: threads (1: multithreading off; 8: on with 8 threads).
BENCHMARK(BM_DemoRoad)->Arg(1)->Arg(8)->Unit(benchmark::kSecond)->Iterations(2);
} // namespace

BENCHMARK_MAIN();
