// Pipe building benchmarks; bench/pipebuild_numpy.py times numpy on the same
// shapes and density of missing values:
//  - GetPipeAndCheckMisVal of a default workset of 1,000 rows x 5,000
//    variables with 5 % missing values (centred unit variance, the data
//    checks with their default answers), beside numpy's nanmean / nanstd
//    scaling of the same matrix;
//  - 1 and 100 rows loaded through the resulting 5,000-term block pipe,
//    beside numpy scaling those rows;
//  - 100,000 rows of one dynamic lag (a time column and a lag of 2.5) made by
//    the pipe front, beside np.interp.
// Figures depend on the machine's load; compare the ratios.
#include <benchmark/benchmark.h>

#include <random>

#include "BenchProject.h"
#include "nc/dataset/FullCompoundDataset.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/workset/BlockData.h"
#include "nc/workset/BlockPipe.h"
#include "nc/workset/BlockSpec.h"
#include "nc/workset/ModelType.h"
#include "nc/workset/PSData.h"
#include "nc/workset/PSPipe.h"
#include "nc/workset/PipeFront.h"
#include "nc/workset/WSSpec.h"
#include "utl/UserComm.h"

namespace
{
class PipeBenchProject : public BenchProject
{
public:
    PipeBenchProject() : BenchProject(100u) {}
    std::shared_ptr<const NCDataContainerBase> GetDataSetInfo(int n) const override
    {
        return n == 1 ? mpDataSet : nullptr;
    }
    std::shared_ptr<const NCDataSet> GetDataSet(int n) const override { return n == 1 ? mpDataSet : nullptr; }
    std::shared_ptr<NCDataSet> mpDataSet;
};

// Uniform values on [0, 100) from the MT19937 seed 5; the cells with
// (7 r + 13 c) a multiple of 20 missing (5 %, spread over rows and columns).
NCDataMatrix<float> Values(int rows, int cols)
{
    std::mt19937 gen(5);
    NCDataMatrix<float> m(rows, cols);
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= cols; ++c) {
            const float v = static_cast<float>(gen() % 10000u) / 100.0f;
            m(r, c, (7 * r + 13 * c) % 20 == 0 ? -99.0f : v);
        }
    return m;
}

std::string Name(char prefix, int i)
{
    std::string s(1, prefix);
    s += std::to_string(i);
    return s;
}

struct Workset
{
    Workset(int rows, int cols)
    {
        NCIntegralVector<unsigned int, 0u> ids(cols);
        for (int c = 1; c <= cols; ++c) {
            ids(c) = project->GenerateUniqueID();
            project->mVariables.AddVariable(std::make_unique<QuantitativeVariableInfo>(Name('v', c), ids[c], "", -1, -1,
                                                                                       VariableInfo::REGULAR_VARIABLE),
                                            nullptr);
        }
        ObservationInfoVector obs;
        for (int r = 1; r <= rows; ++r)
            obs.push_back(project->mObservations.Add(
                std::make_unique<ObservationInfo>(Name('o', r), project->GenerateUniqueID()), nullptr));
        const NCDataMatrix<float> values = Values(rows, cols);
        project->mpDataSet = NCDataSet::Create(project, "bench", 1, &values, std::move(obs), &ids, {1}, {1}, nullptr);
        container = std::make_shared<FullCompoundDataset>(project, std::vector<int>{1}, std::set<int>{});
        workset = WorksetSpec::Create(container, &options);
        workset->MakeDefaultWorkset(true);
        varIDs = ids;
    }
    std::shared_ptr<PipeBenchProject> project = std::make_shared<PipeBenchProject>();
    std::shared_ptr<const FullCompoundDataset> container;
    NCWSOptions options;
    std::shared_ptr<WorksetSpec> workset;
    NCUIntVector varIDs;
};

void BM_GetPipeAndCheckMisVal(benchmark::State& state)
{
    Workset w(1000, 5000);
    UserCommSwitcher<MuteUserComm> mute;
    for (auto _ : state) {
        std::shared_ptr<PSData> pData;
        CheckMisValContext context;
        auto pPipe =
            w.workset->GetPipeAndCheckMisVal(&pData, &context, 0, ModelTypeE::PCA_X, true, true, false, false, nullptr);
        benchmark::DoNotOptimize(pPipe);
        if (!pPipe)
            state.SkipWithError("no pipe");
    }
}
BENCHMARK(BM_GetPipeAndCheckMisVal)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LoadRows(benchmark::State& state)
{
    Workset w(1000, 5000);
    UserCommSwitcher<MuteUserComm> mute;
    const auto pPipe = w.workset->GetPipe(nullptr, 0, ModelTypeE::PCA_X, true, true, false);
    const BlockPipe* pX = pPipe ? pPipe->GetBlockPipe(0) : nullptr;
    const int rows = static_cast<int>(state.range(0));
    const NCDataMatrix<float> values = Values(rows, 5000);
    for (auto _ : state) {
        auto pData = pX->Load(&values, w.project, &w.varIDs, nullptr, &w.project->mVariables, nullptr, false, nullptr,
                              nullptr, -1);
        benchmark::DoNotOptimize(pData);
    }
}
BENCHMARK(BM_LoadRows)->Arg(1)->Arg(100)->Unit(benchmark::kMicrosecond);

void BM_DynamicLagRows(benchmark::State& state)
{
    const int rows = 100000;
    auto project = std::make_shared<PipeBenchProject>();
    const unsigned int x = 101, t = 102;
    for (const auto& [id, name] : {std::pair{x, "X"}, std::pair{t, "T"}})
        project->mVariables.AddVariable(
            std::make_unique<QuantitativeVariableInfo>(name, id, "", -1, -1, VariableInfo::REGULAR_VARIABLE), nullptr);
    NCDataMatrix<float> m(rows, 2);
    for (int r = 1; r <= rows; ++r) {
        m(r, 1, static_cast<float>(r % 997));
        m(r, 2, 0.5f * static_cast<float>(r));
    }
    const NCLookupMap lookup{{x, 1}, {t, 2}};
    const NCUIntVector mothers{x};
    for (auto _ : state) {
        // A fresh term list each time: the fit settles the normal increment.
        ColumnTerms terms;
        terms.AppendTerm(ColumnTerm(mothers, TermLagInfoVector{TermLagInfo(t, UNIQUEID_UNKNOWN, 2.5)}, nullptr));
        const PipeFront front(terms);
        auto pData = front.Load(nullptr, &m, &lookup, &project->mVariables, nullptr, nullptr, project, nullptr, nullptr,
                                true, nullptr);
        benchmark::DoNotOptimize(pData);
    }
}
BENCHMARK(BM_DynamicLagRows)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
