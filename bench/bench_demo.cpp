// The example host program's whole road through the C interface on a
// 10,000 x 500 table: import into a new project file, default workset, PLS
// autofit with 7 cross-validation groups, save, reopen and prediction of
// 10,000 new rows (scores, DModX, T2, predicted Y with its confidence
// limits). bench/demo_sklearn.py times scikit-learn on the same data.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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
        t.variableNames.push_back('x' + std::to_string(j));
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
        t.observationNames.push_back('o' + std::to_string(r + offset));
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

// The example host's CSV reading of a 20,000 x 201 file (a name column and
// 200 numbers, "%.9g"), and beside it the plainest parse of the same file:
// the whole file read at once and every cell converted with
// std::from_chars into one array (counter `vs_plain` on the first).
const int kCsvRows = 20000;
const int kCsvColumns = 200;

const std::string& CsvFile()
{
    static const std::string path = [] {
        const std::string name = "bench_demo_read.csv";
        std::FILE* f = std::fopen(name.c_str(), "wb");
        std::fprintf(f, "run");
        for (int j = 1; j <= kCsvColumns; ++j)
            std::fprintf(f, ",x%d", j);
        std::fprintf(f, "\n");
        for (int i = 1; i <= kCsvRows; ++i) {
            std::fprintf(f, "o%d", i);
            for (int j = 1; j <= kCsvColumns; ++j)
                std::fprintf(f, ",%.9g", std::sin(0.37 * i + 1.3 * j) * 100.0 / j);
            std::fprintf(f, "\n");
        }
        std::fclose(f);
        return name;
    }();
    return path;
}

double PlainParseSeconds(std::vector<double>& out)
{
    const auto t0 = std::chrono::steady_clock::now();
    std::ifstream in(CsvFile(), std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    out.clear();
    const char* p = text.data();
    const char* end = p + text.size();
    p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p))) + 1;
    while (p < end) {
        p = static_cast<const char*>(std::memchr(p, ',', static_cast<std::size_t>(end - p))) + 1;
        for (;;) {
            double v = 0;
            const auto r = std::from_chars(p, end, v);
            out.push_back(v);
            p = r.ptr + 1;
            if (*r.ptr == '\n')
                break;
        }
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_DemoReadCsv(benchmark::State& state)
{
    std::vector<double> plain;
    double best = 1e9;
    for (int k = 0; k < 3; ++k)
        best = std::min(best, PlainParseSeconds(plain));
    double seconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const demo::CsvTable t = demo::ReadCsvFile(CsvFile());
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        benchmark::DoNotOptimize(t.values.data());
        if (t.ObservationCount() != kCsvRows || t.values[0].size() != plain.size() / kCsvRows)
            state.SkipWithError("the table and the plain parse differ in shape");
    }
    state.counters["plain_ms"] = best * 1e3;
    state.counters["vs_plain"] = seconds / static_cast<double>(state.iterations()) / best;
}
BENCHMARK(BM_DemoReadCsv)->Iterations(3)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
