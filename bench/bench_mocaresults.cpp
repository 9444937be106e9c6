// Per-call time of the multiblock (MOCA) result tables of a fitted model.
//
// Model: a multiblock model of N = 10,000 observations in two blocks of
// K = 200 variables each, built from one shared and one unique factor per
// block, fitted by the library (AutoFit) in a project held in memory.
//
// BM_MOCAResult/<table>/<cold>: one call per iteration through
// GetProjectData on the project; cold 1 empties the model's matrix cache
// before each call (outside the timing) and builds a new accessor, cold 0
// calls again on a warm model.
//
// Tables: 0 GetTj (every joint component, block 0: observation columns),
// 1 GetPj (every joint component, block 1: the block's variables),
// 2 GetPjAll (every block joined), 3 GetR2Xj (block 0, one row); the
// statistics over the blocks: 4 GetTjSize (every joint component:
// observation columns), 5 GetR2VXCumMOCA (block 0, joint then unique rows),
// 6 GetMOCAScoreCorrelation (every score vector of both blocks).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "nc/dataset/FullCompoundDataset.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/dataset.h"
#include "nc/model/MOCAModel.h"
#include "nc/results/GetProjectData.h"
#include "nc/project/MemoryStreamSource.h"
#include "nc/project/Project.h"
#include "nc/results/ProjectData.h"
#include "nc/workset/BlockSpec.h"
#include "nc/workset/ModelTerm.h"
#include "nc/workset/ModelType.h"
#include "nc/workset/PSData.h"
#include "nc/workset/PSPipe.h"
#include "nc/workset/WSSpec.h"
#include "nc/results/FullProjectServices.h"

namespace
{
constexpr int kRows = 10000;
constexpr int kPerBlock = 200;
constexpr int kModel = 1;

struct Fitted
{
    Fitted()
    {
        mpSource = std::make_shared<MemoryStreamSource>("/bench/MOCA.kdp");
        mpProject = NCProject::Create(FullProjectServices());
        mpProject->Init(mpSource, true, {});
        const int nColumns = 2 * kPerBlock;
        NCIntegralVector<unsigned int, 0u> ids(nColumns);
        for (int c = 1; c <= nColumns; ++c) {
            ids(c) = mpProject->GenerateUniqueID();
            mpProject->GetVariables().AddVariable(
                std::make_unique<QuantitativeVariableInfo>('x' + std::to_string(c), ids[c], "", -1, -1,
                                                           VariableInfo::REGULAR_VARIABLE),
                nullptr);
        }
        std::mt19937_64 rng(20261219);
        std::normal_distribution<double> gauss(0.0, 1.0);
        std::vector<double> loadings(static_cast<std::size_t>(3 * nColumns));
        for (double& v : loadings)
            v = gauss(rng);
        ObservationInfoVector rows;
        NCDataMatrix<float> values(kRows, nColumns);
        for (int r = 1; r <= kRows; ++r) {
            rows.push_back(mpProject->GetObservations().Add(
                std::make_unique<ObservationInfo>(std::vector<std::string>{'o' + std::to_string(r)},
                                                  mpProject->GenerateUniqueID()),
                nullptr));
            const double shared = gauss(rng), unique1 = gauss(rng), unique2 = gauss(rng);
            for (int c = 1; c <= nColumns; ++c) {
                const auto k = static_cast<std::size_t>(c - 1);
                const double unique = c <= kPerBlock ? unique1 : unique2;
                values(r, c,
                       static_cast<float>(3.0 * shared * loadings[k] + 2.0 * unique * loadings[nColumns + k] +
                                          0.1 * gauss(rng)));
            }
        }
        mpProject->SaveDataSet(
            NCDataSet::Create(mpProject->GetSelf(), "data", 1, &values, std::move(rows), &ids, {1}, {1}, nullptr));
        auto pContainer =
            std::make_shared<const FullCompoundDataset>(mpProject->GetSelf(), std::vector<int>{1}, std::set<int>{});
        auto pWorkset = WorksetSpec::Create(std::move(pContainer), &mpProject->GetProjectOptions());
        pWorkset->MakeDefaultWorkset(true);
        pWorkset->SetClassNames({"First", "Second"});
        for (int k = 1; k <= nColumns; ++k) {
            auto* pTerm = new ModelTerm(*pWorkset->GetModelTerm(k));
            const std::set<std::int32_t> classes{k <= kPerBlock ? 1 : 2};
            pTerm->SetClasses(&classes);
            pWorkset->GetXBlock().AddModelTerm(pTerm);
        }
        pWorkset->SetModelNumber(kModel);
        std::shared_ptr<PSData> pData;
        const auto pPipe = pWorkset->GetPipe(&pData, 0, ModelTypeE::MOCA, true, true, false);
        mpProject->SaveWorkSet(pWorkset, pPipe, pData.get(), 0, nullptr, nullptr,
                               static_cast<unsigned int>(ModelTypeE::MOCA), false, 0);
        mpModel = std::dynamic_pointer_cast<MOCAModel>(mpProject->GetModel(kModel));
        if (mpModel) {
            mpModel->LoadWSData();
            mpModel->AutoFit(nullptr);
            mpProject->ComponentsChanged(kModel);
        }
    }
    std::shared_ptr<MemoryStreamSource> mpSource;
    std::shared_ptr<NCProject> mpProject;
    std::shared_ptr<MOCAModel> mpModel;
};

Fitted& Once()
{
    static Fitted s;
    return s;
}

std::unique_ptr<ProjectData> Call(int iTable, const GetProjectData& accessor)
{
    switch (iTable) {
    case 0:
        return accessor.GetTj(kModel, nullptr, 0);
    case 1:
        return accessor.GetPj(kModel, nullptr, 1);
    case 2:
        return accessor.GetPjAll(kModel, nullptr);
    case 3:
        return accessor.GetR2Xj(kModel, 0);
    case 4:
        return accessor.GetTjSize(kModel, nullptr);
    case 5:
        return accessor.GetR2VXCumMOCA(kModel, nullptr, 0, true);
    default:
        return accessor.GetMOCAScoreCorrelation(kModel);
    }
}

void BM_MOCAResult(benchmark::State& state)
{
    Fitted& f = Once();
    if (!f.mpModel || f.mpModel->SizeJointComponents() < 1) {
        state.SkipWithError("the multiblock model was not fitted");
        return;
    }
    const int iTable = static_cast<int>(state.range(0));
    const bool bCold = state.range(1) != 0;
    auto pAccessor = std::make_unique<GetProjectData>(*f.mpProject);
    for (auto _ : state) {
        if (bCold) {
            state.PauseTiming();
            f.mpModel->ClearCache();
            pAccessor = std::make_unique<GetProjectData>(*f.mpProject);
            state.ResumeTiming();
        }
        auto pTable = Call(iTable, *pAccessor);
        benchmark::DoNotOptimize(pTable.get());
    }
    state.counters["joint"] = f.mpModel->SizeJointComponents();
    state.counters["unique"] = f.mpModel->SizeUniqueComponents();
}

void Arguments(benchmark::internal::Benchmark* b)
{
    for (int iTable = 0; iTable <= 6; ++iTable)
        for (int iCold : {1, 0})
            b->Args({iTable, iCold});
}
BENCHMARK(BM_MOCAResult)->Apply(Arguments)->UseRealTime()->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
