// Identifier runs and class-model groups.
//
// BM_IDBeginnings: the starts of the runs of equal names among 1,000,000
// column identifiers (runs of 100, and every name distinct), beside
// BM_IDBeginningsPlainScan, one comparison of each name with the one before
// it over the same names; bench/groups_numpy.py times numpy's
// flatnonzero(a[1:] != a[:-1]) + 2 on the same names.
//
// BM_CreateRemainingGroupModels: the 20 class models of a group over
// 100,000 x 500 (5,000 rows per class), each with its pipe and preprocessed
// data, stored in a memory project; beside BM_CopyClassRows, a copy of each
// class's rows out of the same matrix (the least any class model must read
// and write). Counters: `MB` the values, `peak_MB` the growth of the peak
// resident size over the run (run each benchmark in its own process: the
// peak never goes down).
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "BenchFiles.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/dataset.h"
#include "nc/model/ModelInfo.h"
#include "nc/results/ColumnIDs.h"
#include "nc/project/MemoryStreamSource.h"
#include "nc/project/Project.h"
#include "nc/project/ProjectUtilities.h"
#include "nc/project/WorksetCreator.h"
#include "nc/workset/WSSpec.h"
#include "nc/results/FullProjectServices.h"

namespace
{
constexpr int kColumns = 1000000;
constexpr int kRows = 100000;
constexpr int kVariables = 500;
constexpr int kClasses = 20;
constexpr double kMB = static_cast<double>(kRows) * kVariables * sizeof(float) / (1024.0 * 1024.0);

std::shared_ptr<NCProject> NewProject()
{
    auto pSource = std::make_shared<MemoryStreamSource>("/bench/Groups.kdp");
    auto pProject = NCProject::Create(FullProjectServices());
    pProject->Init(pSource, true, {});
    return pProject;
}

// Column names in runs of iRun ("B1" iRun times, then "B2" ...).
NCStringVector RunNames(int iRun)
{
    std::vector<std::string> names(kColumns);
    for (int i = 0; i < kColumns; ++i)
        names[static_cast<std::size_t>(i)] = 'B' + std::to_string(i / iRun + 1);
    return NCStringVector(names);
}

void BM_IDBeginnings(benchmark::State& state)
{
    const auto pProject = NewProject();
    const ColumnIDs ids(RunNames(static_cast<int>(state.range(0))), "Batch", *pProject, ColumnIDs::String, 0);
    std::size_t n = 0;
    for (auto _ : state) {
        const auto starts = ProjectUtilities::GetIDBeginnings(&ids, 1, 1, -1);
        n = static_cast<std::size_t>(starts.Size());
        benchmark::DoNotOptimize(starts.Size());
    }
    state.counters["runs"] = static_cast<double>(n);
}
BENCHMARK(BM_IDBeginnings)->Arg(100)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_IDBeginningsPlainScan(benchmark::State& state)
{
    const NCStringVector names = RunNames(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::vector<int> starts{1};
        for (int i = 2; i <= names.Size(); ++i)
            if (names[i] != names[i - 1])
                starts.push_back(i);
        benchmark::DoNotOptimize(starts.data());
    }
}
BENCHMARK(BM_IDBeginningsPlainScan)->Arg(100)->Arg(1)->Unit(benchmark::kMillisecond);

// A project with one dataset of kRows x kVariables and a stored group mother
// over it with kClasses classes of consecutive rows.
struct GroupProject
{
    GroupProject()
    {
        pProject = NewProject();
        NCIntegralVector<unsigned int, 0u> ids(kVariables);
        for (int c = 1; c <= kVariables; ++c) {
            ids(c) = pProject->GenerateUniqueID();
            pProject->GetVariables().AddVariable(
                std::make_unique<QuantitativeVariableInfo>('v' + std::to_string(c), ids[c], "", -1, -1,
                                                           VariableInfo::REGULAR_VARIABLE),
                nullptr);
        }
        ObservationInfoVector rows;
        for (int r = 1; r <= kRows; ++r)
            rows.push_back(pProject->GetObservations().Add(
                std::make_unique<ObservationInfo>(std::vector<std::string>{'o' + std::to_string(r)},
                                                  pProject->GenerateUniqueID()),
                nullptr));
        NCDataMatrix<float> values(kRows, kVariables);
        for (int r = 1; r <= kRows; ++r)
            for (int c = 1; c <= kVariables; ++c)
                values(r, c, static_cast<float>(std::sin(0.37 * r + 1.3 * c) + 0.01 * c));
        auto pDataSet =
            NCDataSet::Create(pProject->GetSelf(), "D", 1, &values, std::move(rows), &ids, {1}, {1}, nullptr);
        pProject->SaveDataSet(pDataSet);

        std::shared_ptr<NCIntegralVector<int, -99>> pObservations;
        const auto pCreator = WorksetCreator::CreateNewWorkset(*pProject, pObservations, {1}, {});
        pMother = pCreator->GetNewSpec();
        NCIntVector classes(kRows);
        for (int r = 1; r <= kRows; ++r)
            classes(r) = (r - 1) / (kRows / kClasses) + 1;
        pMother->SetClasses(&classes);
        pMother->SetMotherWorkset(true);
        pMother->SetModelNumber(pProject->GetNextFreeMotherModelNumber());
        pProject->SaveWorkSet(pMother, nullptr, nullptr, 0, nullptr, nullptr, 0x401u, true, 0);
        pMotherInfo = pProject->GetModelInfo(pMother->GetModelNumber());
    }

    std::shared_ptr<NCProject> pProject;
    std::shared_ptr<WorksetSpec> pMother;
    std::shared_ptr<const ModelInfo> pMotherInfo;
};

void BM_CreateRemainingGroupModels(benchmark::State& state)
{
    GroupProject group;
    const double dBefore = BenchFiles::PeakMB();
    for (auto _ : state) {
        CheckMisValContext context{false, 4, 4, false};
        const bool bMade = ProjectUtilities::CreateRemainingGroupModels(group.pMother, group.pMotherInfo.get(),
                                                                        *group.pProject, 0x401u, nullptr, &context);
        state.PauseTiming();
        if (!bMade || group.pProject->GetNumModels() != kClasses)
            state.SkipWithError("the group was not made");
        // The next round makes the class models again.
        for (int m = 1; m <= kClasses; ++m) {
            bool bAsked = true;
            group.pProject->DeleteModel(m, bAsked, false);
        }
        state.ResumeTiming();
    }
    state.counters["MB"] = kMB;
    state.counters["peak_MB"] = BenchFiles::PeakMB() - dBefore;
}
BENCHMARK(BM_CreateRemainingGroupModels)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CopyClassRows(benchmark::State& state)
{
    std::vector<float> values(static_cast<std::size_t>(kRows) * kVariables);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<float>(i % 9973) * 0.25f;
    const std::size_t classBytes = values.size() * sizeof(float) / kClasses;
    const double dBefore = BenchFiles::PeakMB();
    for (auto _ : state) {
        for (int k = 0; k < kClasses; ++k) {
            std::vector<float> rows(values.size() / kClasses);
            std::memcpy(rows.data(), values.data() + static_cast<std::size_t>(k) * rows.size(), classBytes);
            benchmark::DoNotOptimize(rows.data());
        }
    }
    state.counters["MB"] = kMB;
    state.counters["peak_MB"] = BenchFiles::PeakMB() - dBefore;
}
BENCHMARK(BM_CopyClassRows)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
