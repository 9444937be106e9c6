// Formulas of generated variables: "Avg(V[1:100]) + Lag(V1,3)*2" evaluated
// on 100,000 rows x 100 variables (read, parsed and computed each time, as a
// recipe is rerun), and a 4-row window of "Lag(V1,3)" parsed and evaluated,
// the work done once per lagged prediction row; the large one on exactly 1
// or 8 threads (arg). bench/formula_numpy.py times
// numpy nanmean and a shift on the same values.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/BenchProject.h"
#include "bench/BenchThreads.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/Variables.h"
#include "nc/genvar/DatasetVariableSource.h"
#include "nc/genvar/makevar.h"

namespace
{
// The source over a dataset of a project that keeps no dataset summaries:
// positions are read from the dataset itself.
class Source : public DatasetVariableSource
{
public:
    explicit Source(std::shared_ptr<const NCDataSet> p) : DatasetVariableSource(p), mpData(std::move(p)) {}
    unsigned int GetVariableID(int position, int) const override
    {
        return position >= 1 && position <= mpData->SizeVariables() ? mpData->GetVarIDs()[position] : kNoVariable;
    }

private:
    std::shared_ptr<const NCDataSet> mpData;
};

// rows x cols values of formula_numpy.py: ((r * 37 + c * 11) % 101) / 10,
// every 17th cell missing.
struct Data
{
    Data(int rows, int cols) : mpProject(std::make_shared<BenchProject>(1000))
    {
        NCIntegralVector<unsigned int, 0u> ids(cols);
        for (int c = 1; c <= cols; ++c) {
            ids(c) = mpProject->GenerateUniqueID();
            mpProject->mVariables.AddVariable(
                std::make_unique<QuantitativeVariableInfo>('v' + std::to_string(c), ids[c], "", -1, -1,
                                                           VariableInfo::REGULAR_VARIABLE),
                nullptr);
        }
        ObservationInfoVector infos;
        for (int r = 1; r <= rows; ++r)
            infos.push_back(mpProject->mObservations.Add(
                std::make_unique<ObservationInfo>(std::vector<std::string>{'o' + std::to_string(r)},
                                                  mpProject->GenerateUniqueID()),
                nullptr));
        NCDataMatrix<float> values(rows, cols);
        for (int r = 1; r <= rows; ++r)
            for (int c = 1; c <= cols; ++c)
                values(r, c,
                       ((r - 1) * cols + c - 1) % 17 == 0 ? -99.0f
                                                          : static_cast<float>((r * 37 + c * 11) % 101) / 10.0f);
        mpDataSet = NCDataSet::Create(mpProject, "bench", 1, &values, std::move(infos), &ids, {1}, {1}, nullptr);
        mpSource = std::make_unique<Source>(mpDataSet);
    }
    std::shared_ptr<BenchProject> mpProject;
    std::shared_ptr<NCDataSet> mpDataSet;
    std::unique_ptr<Source> mpSource;
};

void Evaluate(benchmark::State& state, int rows, int cols, const char* formula)
{
    Data data(rows, cols);
    for (auto _ : state) {
        GenVarMatrix* m = GenerateVariable(formula, *data.mpSource, true);
        if (!m)
            state.SkipWithError("the formula failed");
        benchmark::DoNotOptimize(m);
        DeleteGenVarMatrix(m);
    }
}

void BM_AvgPlusLag_100000x100(benchmark::State& state)
{
    const Threads threads(static_cast<int>(state.range(0)));
    Evaluate(state, 100000, 100, "Avg(V[1:100]) + Lag(V1,3)*2");
}
BENCHMARK(BM_AvgPlusLag_100000x100)->ArgName("threads")->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_LagWindow_4Rows(benchmark::State& state)
{
    Evaluate(state, 4, 100, "Lag(V1,3)");
}
BENCHMARK(BM_LagWindow_4Rows)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
