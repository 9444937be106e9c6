// A chain [SNV, derivative (11 points), MSC] over 1,000 observations x 2,000
// variables of an imported dataset.
//
// BM_FilterThroughApi: create, members, KR_SetData (with its data checks),
// start, finish (the filtered dataset written and the project saved) and
// release, one run per iteration.
// BM_StartThroughApi: the same up to start (the chain fitted through the
// handle's adapter), then release.
// BM_FrameworkChainSetup: the framework's own chain set-up on the same
// selection (ChainedSModel::SetupChainedFilter), the fitted chain only.
// BM_FrameworkChainAndDataset: that set-up and the framework's dataset
// creation from it, as the handle's finish calls them.
// BM_SetDataChecks: KR_SetData alone on a time-series filter (value counts
// and variance of 2,000 variables over 1,000 and 10,000 rows, the dataset
// already read by the filter), beside bench/filterapi_numpy.py's column
// counts.
// The ratio of the first to the second shows what the handle adds to the
// framework's fit (dataset creation and save included).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "CInterface/KRFloatMatrix.h"
#include "CInterface/KRMFilter.h"
#include "CInterface/KRMImport.h"
#include "CInterface/KRProjectFunctions.h"
#include "CInterface/KRStringMatrix.h"
#include "CInterface/KRVectors.h"
#include "handles/KRHandleBase.h"
#include "handles/KRProject.h"
#include "nc/dataset/FullCompoundDataset.h"
#include "nc/spectral/ChainedFilterSettings.h"
#include "nc/spectral/ChainedSModel.h"
#include "nc/spectral/FilterDataSourceAdapter.h"
#include "nc/spectral/SpectralProjectCreator.h"

namespace
{
constexpr int kRows = 1000;
constexpr int kColumns = 2000;

float Value(int r, int c)
{
    return static_cast<float>(std::sin(0.01 * c + 0.3 * r) + 0.001 * r * std::cos(0.002 * c) + 0.0005 * c);
}

// The project of one imported dataset of nRows x kColumns, made once.
KR_Project ImportedProject(int nRows = kRows)
{
    static std::map<int, KR_Project> projects;
    KR_Project& hProject = projects[nRows];
    if (hProject)
        return hProject;
    const std::string strPath = "/tmp/bench_filterapi_" + std::to_string(nRows) + ".dkp";
    std::remove(strPath.c_str());
    KR_Import import = nullptr;
    KR_FloatMatrix values = nullptr;
    KR_StringMatrix names = nullptr;
    KR_InitImport(strPath.c_str(), nullptr, &import);
    KR_InitFloatMatrix(&values, nRows, kColumns);
    KR_InitStringMatrix(&names, 1, kColumns);
    for (int c = 1; c <= kColumns; ++c) {
        KR_SetStringInMatrix(names, 1, c, ('w' + std::to_string(c)).c_str());
        for (int r = 1; r <= nRows; ++r)
            KR_SetDataInFloatMatrix(values, r, c, Value(r, c));
    }
    KR_AddQuantitativeVariables(import, &values, &names, 1);
    KR_FinishImport(&import, &hProject);
    KR_ClearFloatMatrix(&values);
    KR_ClearStringMatrix(&names);
    return hProject;
}

KR_IntVector Range(int n)
{
    KR_IntVector h = nullptr;
    KR_InitIntVector(&h, n);
    for (int i = 1; i <= n; ++i)
        KR_SetDataInIntVector(h, i, i);
    return h;
}

// The chain through the filter functions, one run per iteration: create,
// members, KR_SetData, start, finish when bFinish, release.
void ChainThroughApi(benchmark::State& state, bool bFinish)
{
    const KR_Project hProject = ImportedProject();
    KR_IntVector x = Range(kColumns), obs = Range(kRows);
    for (auto _ : state) {
        KR_Filter h = nullptr;
        int iCode = KR_CreateSpectralFilter(hProject, 1, &h);
        iCode |= KR_SetChainOrder(h, KR_FilterSNV) | KR_SetChainOrder(h, KR_FilterDerivative) |
                 KR_SetChainOrder(h, KR_FilterMSC);
        iCode |= KR_SetData(h, &x, nullptr, &obs) | KR_SetSubModelPoints(h, 11, 1) | KR_StartFiltering(h);
        if (bFinish)
            iCode |= KR_FinishFiltering(h);
        iCode |= KR_ReleaseFilterHandle(h);
        if (iCode != KR_OK)
            state.SkipWithError("a filter call failed");
    }
    KR_ClearIntVector(&x);
    KR_ClearIntVector(&obs);
}

void BM_FilterThroughApi(benchmark::State& state)
{
    ChainThroughApi(state, true);
}

void BM_StartThroughApi(benchmark::State& state)
{
    ChainThroughApi(state, false);
}

// The filter list of the chain over the whole imported dataset.
std::shared_ptr<SpectralFilterList> ChainList()
{
    using D = SpectralFilterDefines;
    auto pList = std::make_shared<SpectralFilterList>();
    pList->mDataSelection.Allocate(kColumns, 0, kRows);
    for (int c = 1; c <= kColumns; ++c)
        pList->mDataSelection.mX(c) = c;
    for (int r = 1; r <= kRows; ++r)
        pList->mDataSelection.mObs(r) = r;
    pList->mvecXDatasets = {1};
    D derivative(D::Derivative);
    derivative.SetSubModelPoints(11);
    pList->mlstFilters = {{D(D::SNV), derivative, D(D::MSC)}};
    return pList;
}

void BM_FrameworkChainSetup(benchmark::State& state)
{
    KRXProject& project = KRHandleBase::Find<KRProject>(ImportedProject())->GetProject();
    auto pData = std::make_shared<FullCompoundDataset>(project.GetSelf(), std::vector<int>{1}, std::set<int>{-5});
    for (auto _ : state) {
        auto pFilter = ChainedSModel::SetupChainedFilter(ChainList(), pData, 0, "chain", project.GetSelf(), nullptr);
        benchmark::DoNotOptimize(pFilter);
    }
}

// The framework's set-up and dataset creation, as the handle's finish
// calls them, without the handle.
void BM_FrameworkChainAndDataset(benchmark::State& state)
{
    KRXProject& project = KRHandleBase::Find<KRProject>(ImportedProject())->GetProject();
    auto pData = std::make_shared<FullCompoundDataset>(project.GetSelf(), std::vector<int>{1}, std::set<int>{-5});
    for (auto _ : state) {
        const auto pList = ChainList();
        auto pFilter = ChainedSModel::SetupChainedFilter(pList, pData, 0, "framework", project.GetSelf(), nullptr);
        FilterDataSourceAdapter adapter(pData, pList, 0, "framework", project.GetSelf());
        SpectralProject creator(pData);
        if (creator.CreateSpectralDataset("framework", project.GetSelf(), &adapter, pFilter, {1}, nullptr) < 1)
            state.SkipWithError("the dataset was not created");
    }
}

void BM_SetDataChecks(benchmark::State& state)
{
    const int nRows = static_cast<int>(state.range(0));
    const KR_Project hProject = ImportedProject(nRows);
    KR_IntVector x = Range(kColumns), obs = Range(nRows);
    KR_Filter h = nullptr;
    KR_CreateTimeSeriesFilter(hProject, KR_TSFilterWDTS, 1, &h);
    // The first call reads the dataset into the filter; the loop times the
    // checks alone.
    if (KR_SetData(h, &x, nullptr, &obs) != KR_OK)
        state.SkipWithError("KR_SetData failed");
    for (auto _ : state)
        if (KR_SetData(h, &x, nullptr, &obs) != KR_OK)
            state.SkipWithError("KR_SetData failed");
    KR_ReleaseFilterHandle(h);
    KR_ClearIntVector(&x);
    KR_ClearIntVector(&obs);
}

BENCHMARK(BM_FrameworkChainSetup)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FrameworkChainAndDataset)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StartThroughApi)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FilterThroughApi)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SetDataChecks)->Arg(kRows)->Arg(10 * kRows)->Unit(benchmark::kMillisecond)->Iterations(20);
} // namespace

BENCHMARK_MAIN();
