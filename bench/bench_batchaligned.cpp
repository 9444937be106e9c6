// Batch-aligned results of a project's batch evolution model: 200 batches x
// 500 observations, 100 X variables, the maturity as Y, a PLS model of five
// components in an in-memory project, with its prediction of the workset
// data. Measured through the result accessors as a host reaches them:
//   - the aligned X of every X term (100 tables of 200 trajectories);
//   - the prediction set's T2 range over components 1..5, each observation
//     placed on the grid against the model's aligned scores;
//   - the out-of-control sums of one aligned X variable, two-sided.
// bench/batchmodel_numpy.py times the numpy yardsticks of the same shapes
// (README-batchmodel.md).
#include <benchmark/benchmark.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "BatchBenchData.h"
#include "CoresData.h"
#include "ProjectTestSupport.h"
#include "nc/dataset/FullCompoundDataset.h"
#include "nc/dataset/dataset.h"
#include "nc/model/BatchModel.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/ModelUtilities.h"
#include "nc/model/NCPredictions.h"
#include "nc/model/OnionModel.h"
#include "nc/results/GetProjectData.h"
#include "nc/results/GetProjectDataMatrix.h"
#include "nc/results/ProjectData.h"
#include "nc/workset/ColumnTerm.h"
#include "nc/workset/ModelType.h"
#include "nc/workset/PSData.h"
#include "nc/workset/PSPipe.h"
#include "nc/workset/WSSpec.h"

namespace
{
using BatchBench::kBatches;
using BatchBench::kComps;
using BatchBench::kObs;
using BatchBench::kVars;
constexpr int kModel = 1;

// The project, its fitted batch evolution model and its predictions (made once).
struct Fitted
{
    std::shared_ptr<MemoryStreamSource> pSource;
    std::shared_ptr<NCProject> pProject;
    std::shared_ptr<OnionModel> pModel;
    std::shared_ptr<NCPredictions> pPredictions;

    Fitted()
    {
        CoresData::SetThreads(true);
        ProjectTest::RegisterBuiltInModelClasses({ModelTypeE::PLS});
        pProject = ProjectTest::NewMemoryProject(pSource);
        const int N = kBatches * kObs;
        std::vector<std::string> names;
        for (int k = 1; k <= kVars; ++k)
            names.push_back('x' + std::to_string(k));
        names.push_back("t");
        auto ids = ProjectTest::AddQuantitativeVariables(*pProject, names);
        ObservationInfoVector rows = ProjectTest::AddObservations(*pProject, N, [](int r) {
            return std::vector<std::string>{'o' + std::to_string(r), 'B' + std::to_string((r - 1) / kObs + 1)};
        });
        pProject->GetObservations().SetRawBatchID(2);
        NCDataMatrix<float> values = BatchBench::Values();
        auto pDataSet =
            NCDataSet::Create(pProject->GetSelf(), "batches", 1, &values, std::move(rows), &ids, {1}, {1}, nullptr);
        pProject->SaveDataSet(pDataSet);
        const auto pContainer = std::make_shared<FullCompoundDataset>(pProject, std::vector<int>{1}, std::set<int>{});
        auto pWorkset = WorksetSpec::Create(pContainer, &pProject->GetProjectOptions());
        pWorkset->MakeDefaultWorkset(true);
        pWorkset->SetBlock(kVars + 1, BlockE::Y);
        pWorkset->SetModelNumber(kModel);
        std::shared_ptr<PSData> pData;
        const auto pPipe = pWorkset->GetPipe(&pData, 0, ModelTypeE::PLS, true, true, false);
        pProject->SaveWorkSet(pWorkset, pPipe, pData.get(), 0, nullptr, nullptr,
                              static_cast<unsigned int>(ModelTypeE::PLS), false, 0);
        auto pInfo = pProject->GetModelInfoCopy(kModel);
        pInfo->mbIsBatchModel = true;
        pProject->SaveModelInfo(pInfo.get(), 0x20);
        pSource->DeleteSource(NCProject::StaticGetStreamName(9, static_cast<unsigned int>(kModel)));
        pModel = std::dynamic_pointer_cast<OnionModel>(pProject->GetModel(kModel));
        for (int a = 1; a <= kComps; ++a)
            pModel->NextComponent(nullptr, true, true);
        pProject->ComponentsChanged(kModel);
        pPredictions = pModel->Predict(pData.get(), "workset");
    }
    const ColumnTerm& XTerm(int k) const { return (*pModel->GetXTerms())[k]; }
};

const Fitted& Model()
{
    static const Fitted fitted;
    return fitted;
}

// The aligned X of every X term: each table the variable's values of every
// batch resampled on the grid.
void BM_AlignedXAllTerms(benchmark::State& state)
{
    const Fitted& f = Model();
    const GetProjectData accessor(*f.pProject, nullptr);
    // The model's X table is made by the first call and kept in its cache
    // (numpy's X array is made before its timing too).
    benchmark::DoNotOptimize(accessor.GetAlignedXVar(kModel, true, true, f.XTerm(1), nullptr));
    for (auto _ : state) {
        int nRows = 0;
        for (int k = 1; k <= kVars; ++k)
            nRows += accessor.GetAlignedXVar(kModel, true, true, f.XTerm(k), nullptr)->mData.SizeRows();
        benchmark::DoNotOptimize(nRows);
    }
}

// The prediction set's T2 range over components 1..5.
void BM_T2RangePS(benchmark::State& state)
{
    const Fitted& f = Model();
    for (auto _ : state) {
        const auto pRow = ModelUtilities::GetT2RangePSMatrix(*f.pProject, 1, kComps, *f.pPredictions);
        benchmark::DoNotOptimize(pRow->SizeColumns());
    }
}

// The out-of-control sums of the first X variable, limits 3 and -3.
void BM_XOOCSums(benchmark::State& state)
{
    const Fitted& f = Model();
    const GetProjectData accessor(*f.pProject, nullptr);
    for (auto _ : state) {
        const auto pSums = accessor.GetMatrix().GetXVarAlignedOOCBatchSumsMatrix(kModel, true, true, f.XTerm(1), 3, -3);
        benchmark::DoNotOptimize(pSums->SizeColumns());
    }
}
} // namespace

BENCHMARK(BM_AlignedXAllTerms)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_T2RangePS)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XOOCSums)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
