// Datasets of a project at scale, beside a memory-bandwidth copy of the same
// bytes:
//  - the values of a compound dataset of 100,000 observations x 1,000
//    variables assembled from two or three member datasets that split the
//    variables between them, with the first member's rows leading the table
//    or not (the first member then lacks the table's first observation);
//  - a new 100,000 x 1,000 dataset made from components whose variables and
//    observations the project already holds (matched by primary identifier).
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "nc/dataset/DatasetComponents.h"
#include "nc/dataset/FullCompoundDataset.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/dataset.h"
#include "nc/project/MemoryStreamSource.h"
#include "nc/project/Project.h"
#include "nc/results/FullProjectServices.h"

namespace
{
constexpr int kRows = 100000;
constexpr int kColumns = 1000;

std::string ObsName(int r)
{
    return 'o' + std::to_string(r);
}

std::string VarName(int c)
{
    return 'v' + std::to_string(c);
}

// A project in memory holding kRows observations and kColumns variables.
struct Holdings
{
    Holdings()
    {
        auto pSource = std::make_shared<MemoryStreamSource>("/bench/Compound.kdp");
        project = NCProject::Create(FullProjectServices());
        project->Init(pSource, true, {});
        for (int c = 1; c <= kColumns; ++c) {
            const unsigned int id = project->GenerateUniqueID();
            project->GetVariables().AddVariable(
                std::make_unique<QuantitativeVariableInfo>(VarName(c), id, "", -1, -1, VariableInfo::REGULAR_VARIABLE),
                nullptr);
            varIDs.push_back(id);
        }
        for (int r = 1; r <= kRows; ++r)
            rows.push_back(project->GetObservations().Add(
                std::make_unique<ObservationInfo>(std::vector<std::string>{ObsName(r)}, project->GenerateUniqueID()),
                nullptr));
    }

    // Dataset n of the observations from row `first` on and the variables
    // [c0, c1); value (r, c) = r + c / 1000.
    std::shared_ptr<NCDataSet> Member(int n, int first, int c0, int c1)
    {
        ObservationInfoVector memberRows;
        for (int r = first; r <= kRows; ++r)
            memberRows.push_back(rows[static_cast<size_t>(r - 1)]);
        NCIntegralVector<unsigned int, 0u> ids(c1 - c0);
        NCDataMatrix<float> values(memberRows.Size(), c1 - c0);
        for (int c = c0; c < c1; ++c) {
            ids(c - c0 + 1) = varIDs[static_cast<size_t>(c - 1)];
            for (int r = 1; r <= memberRows.Size(); ++r)
                values(r, c - c0 + 1, static_cast<float>(r + first - 1) + static_cast<float>(c) / 1000.0f);
        }
        auto pDataSet = NCDataSet::Create(project->GetSelf(), 'M' + std::to_string(n), n, &values,
                                          std::move(memberRows), &ids, {1}, {1}, nullptr);
        project->SaveDataSet(pDataSet);
        return pDataSet;
    }

    std::shared_ptr<NCProject> project;
    std::vector<unsigned int> varIDs;
    std::vector<const ObservationInfo*> rows;
};

// Assembly of the whole table from range(0) members; range(1) 1 when the
// first member's rows lead the table.
void BM_AssembleCompound(benchmark::State& state)
{
    const int nMembers = static_cast<int>(state.range(0));
    const bool bLeading = state.range(1) != 0;
    Holdings h;
    std::vector<std::shared_ptr<NCDataSet>> held; // the project caches datasets weakly
    std::vector<int> numbers;
    for (int m = 0; m < nMembers; ++m) {
        const int c0 = 1 + m * kColumns / nMembers;
        const int c1 = 1 + (m + 1) * kColumns / nMembers;
        // Not leading: the first member lacks the first observation, which a
        // later member adds before the first member's first row.
        held.push_back(h.Member(m + 1, m == 0 && !bLeading ? 2 : 1, c0, c1));
        numbers.push_back(m + 1);
    }
    for (auto _ : state) {
        const FullCompoundDataset table(h.project, numbers, {});
        const NCDataMatrix<float> values = table.GetData(false, nullptr);
        if (values.SizeRows() != kRows || values.SizeColumns() != kColumns)
            state.SkipWithError("wrong table shape");
        benchmark::DoNotOptimize(values[kRows][kColumns]);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kRows) * kColumns * 4);
}
BENCHMARK(BM_AssembleCompound)
    ->Args({2, 1})
    ->Args({2, 0})
    ->Args({3, 1})
    ->Args({3, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// A new dataset from components naming the project's variables and
// observations (no new variable or observation is made).
void BM_CreateDatasetOfHeldVariablesAndObservations(benchmark::State& state)
{
    Holdings h;
    // A saved dataset first: the new project's first dataset would also
    // become its first prediction set, which needs the dataset saved.
    h.Member(1, 1, 1, 2);
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto pComponents = std::make_unique<DatasetComponents>();
        pComponents->Allocate();
        pComponents->mstrName = "Import";
        for (int c = 1; c <= kColumns; ++c)
            pComponents->mpVariableInfos->push_back(std::make_unique<QuantitativeVariableInfo>(
                VarName(c), UNIQUEID_UNKNOWN, "", -1, -1, VariableInfo::REGULAR_VARIABLE));
        for (int r = 1; r <= kRows; ++r)
            pComponents->mpObservationInfos->push_back(
                std::make_unique<ObservationInfo>(std::vector<std::string>{ObsName(r)}, UNIQUEID_UNKNOWN));
        *pComponents->mpDataMatrix = NCDataMatrix<float>(kRows, kColumns, 1.5f);
        state.ResumeTiming();
        auto pDataSet = h.project->CreateDataset(pComponents.get(), false, -1);
        if (!pDataSet || pDataSet->SizeVariables() != kColumns || pDataSet->SizeObservations() != kRows)
            state.SkipWithError("the dataset was not made over the held variables and observations");
        state.PauseTiming();
        ++n;
        pDataSet.reset();
        pComponents.reset();
        state.ResumeTiming();
    }
    if (h.project->GetVariables().GetInfos().size() > static_cast<size_t>(kColumns) + 1)
        state.SkipWithError("new variables were made");
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kRows) * kColumns * 4);
    state.counters["datasets"] = n;
}
BENCHMARK(BM_CreateDatasetOfHeldVariablesAndObservations)->Unit(benchmark::kMillisecond)->Iterations(3);

// The yardstick: one copy of the table's bytes.
void BM_CopyTableBytes(benchmark::State& state)
{
    const size_t n = static_cast<size_t>(kRows) * kColumns;
    std::vector<float> from(n, 1.5f), to(n);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), n * sizeof(float));
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(n * sizeof(float)));
}
BENCHMARK(BM_CopyTableBytes)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
