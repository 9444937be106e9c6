// Variable-wise results of models.
//
// BM_R2VX/<threads>: the R2VX table (components 1..A by the K = 2,000 X
// terms) of an OPLS model with one predictive and two orthogonal components
// fitted on N = 1,000 rows, through GetProjectData::GetR2VX. The first
// component of the model starts after its orthogonal components, so the
// table rebuilds the X residual after them once. bench/vars_numpy.py times
// numpy computing the same table from the residuals.
//
// BM_R2VXSingleValues/<threads>: the model's R2VX (1, k) of 20 X terms one
// by one, each from its own residual: what a table asking for every cell
// would cost (times 100 for the 2,000 terms).
//
// BM_CoeffCSCI/<threads>: KR_GetCoefficientsCSCI of a PLS model of 10
// responses on K = 2,000 variables (N = 200, two components, seven
// cross-validation rounds): the jack-knife error of every coefficient over
// the rounds times the t value.
//
// BM_Warm/<function>/<threads>: KR_GetP (0), KR_GetCoefficientsCS (1),
// KR_GetVIP (2), KR_GetT (3) and KR_GetDModX (4) of a PLS model of one
// response on K = 10,000 variables (N = 200, three components, no
// cross-validation), called again on a warm model. Counter `vs_memcpy`: the
// time of a call over the best of three memcpy of the table's bytes taken
// just before (a memcpy of bytes already in the cache, as the table's are).
//
// BM_WarmTall/<function>: the same calls of a PLS model of one response on
// N = 10,000 observations of K = 200 variables (three components), where
// the observation-wise tables (3 and 4 x 10,000) are the large ones.
//
// BM_WarmAndMatrix/<function>: a warm call of BM_Warm and the first
// KR_GetDataMatrix of the table it hands out (the caller's view of the
// values, items as rows).
//
// BM_WarmNames/<function>: a warm call of BM_Warm and the first request of
// the item names of the table it hands out (KR_GetRowNames: 10,000 terms or
// 200 observations). Counter `vs_copy`: the time over the best of three
// copies of the same names as a std::vector<std::string> taken just before.
//
// BM_FirstCall/<function>: the calls of BM_Warm on the same model with its
// caches emptied before each call (outside the timing): a request's first
// call.
//
// BM_VIP/<function>/<cold>: one call of KR_GetVIP (0, components 1..A),
// KR_GetVIPcvSE (1, component A) or KR_GetVIPCI (2, component A) of a PLS
// model of one response on K = 10,000 variables (N = 200, three components,
// seven cross-validation rounds), one thread; cold 1 empties the model's
// matrix cache before each call (outside the timing), cold 0 calls again on
// a warm model. Counter `vs_write`: the time of a call over writing the
// table's floats with std::fill.
//
// threads: 1 (KR_UseMultiThreading(0, 1)) or 0 (every processor).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "BenchTempFolder.h"
#include "CInterface/KRCommon.h"
#include "CInterface/KRModel.h"
#include "CInterface/KRModelParameters.h"
#include "CInterface/KRProjectFunctions.h"
#include "CInterface/KRStringVector.h"
#include "CInterface/KRVectorData.h"
#include "BenchFiles.h"
#include "FittedProject.h"
#include "handles/KRModelClass.h"
#include "nc/model/ModelBase.h"
#include "nc/results/GetProjectData.h"
#include "nc/results/ProjectData.h"

namespace fs = std::filesystem;

namespace
{
using FittedProject::Shape;

fs::path Folder()
{
    static const fs::path sPath = BenchTemp::Folder("vars");
    return sPath;
}

struct Opened
{
    Opened(const Shape& s, const std::string& strName)
    {
        int iModel = 0;
        const std::string strPath = (Folder() / (strName + ".dkp")).string();
        FittedProject::Make(strPath, s, "x", iModel);
        KR_OpenProject(strPath.c_str(), nullptr, &mhProject);
        KR_GetModel(mhProject, iModel, &mhModel);
        miModel = iModel;
    }
    KR_Project mhProject = nullptr;
    KR_Model mhModel = nullptr;
    int miModel = 0;
};

Opened& Project(const std::string& strName, const Shape& s)
{
    static std::map<std::string, std::unique_ptr<Opened>> sOpened;
    auto& p = sOpened[strName];
    if (!p)
        p = std::make_unique<Opened>(s, strName);
    return *p;
}

using BenchFiles::UseThreads;

// Best of three memcpy of n floats, in seconds.
double CopySeconds(std::size_t n)
{
    std::vector<float> a(n, 1.0f), b(n);
    double best = 1e30;
    for (int i = 0; i < 3; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        std::memcpy(b.data(), a.data(), n * sizeof(float));
        benchmark::DoNotOptimize(b.data());
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

void BM_R2VX(benchmark::State& state)
{
    UseThreads(state.range(0));
    Opened& p = Project("opls", {1000, 2000, 1, ModelTypeE::OPLS, 2, false});
    const KRXProject& project = KRHandleBase::Find<KRModel>(p.mhModel)->GetProjectHandle().GetProject();
    for (auto _ : state) {
        const auto pTable = GetProjectData(project).GetR2VX(p.miModel, nullptr);
        benchmark::DoNotOptimize(pTable->mData.SizeColumns());
    }
}
BENCHMARK(BM_R2VX)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The cost the table avoids: the model's single value R2VX (1, k) of the
// first 20 X terms, each rebuilding the residual after the orthogonal
// components (the table takes all 2,000 terms from one residual).
void BM_R2VXSingleValues(benchmark::State& state)
{
    UseThreads(state.range(0));
    Opened& p = Project("opls", {1000, 2000, 1, ModelTypeE::OPLS, 2, false});
    const auto& model = dynamic_cast<const NCO2PLSModel&>(*KRHandleBase::Find<KRModel>(p.mhModel)->GetModel());
    for (auto _ : state)
        for (int k = 1; k <= 20; ++k)
            benchmark::DoNotOptimize(model.GetR2VX(1, k));
}
BENCHMARK(BM_R2VXSingleValues)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_CoeffCSCI(benchmark::State& state)
{
    UseThreads(state.range(0));
    Opened& p = Project("pls10", {200, 2000, 10, ModelTypeE::PLS, 2, true});
    KR_VectorData hTable = nullptr;
    for (auto _ : state) {
        if (KR_GetCoefficientsCSCI(p.mhModel, 2, nullptr, KR_Reconstruct_No, &hTable) != KR_OK) {
            state.SkipWithError("KR_GetCoefficientsCSCI failed");
            break;
        }
    }
    KR_ClearVectorData(&hTable);
}
BENCHMARK(BM_CoeffCSCI)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

KR_ErrorCode WarmCall(int iFunction, KR_Model hModel, KR_VectorData& rTable)
{
    switch (iFunction) {
    case 0:
        return KR_GetP(hModel, nullptr, KR_Reconstruct_No, &rTable);
    case 1:
        return KR_GetCoefficientsCS(hModel, 3, nullptr, KR_Reconstruct_No, KR_ResolveHierachical_No, &rTable);
    case 2:
        return KR_GetVIP(hModel, nullptr, KR_Reconstruct_No, &rTable);
    case 3:
        return KR_GetT(hModel, nullptr, &rTable);
    default:
        return KR_GetDModX(hModel, nullptr, KR_Normalized_No, KR_ModelingPowerWeighted_No, &rTable);
    }
}

// The floats of a warm call's table: three components of the X terms, the
// constant and the X terms of the one response, three components of the
// observations, or components 0 to 3 of the observations.
std::size_t TableFloats(int iFunction, int nRows, int nX)
{
    switch (iFunction) {
    case 1:
        return static_cast<std::size_t>(nX) + 1u;
    case 3:
        return 3u * static_cast<std::size_t>(nRows);
    case 4:
        return 4u * static_cast<std::size_t>(nRows);
    default:
        return 3u * static_cast<std::size_t>(nX);
    }
}

// bView: each call also takes the first KR_GetDataMatrix of its table.
void WarmCalls(benchmark::State& state, Opened& p, std::size_t nFloats, bool bView = false)
{
    const int iFunction = static_cast<int>(state.range(0));
    KR_VectorData hTable = nullptr;
    KR_FloatMatrix hView = nullptr;
    // Warm-up: the model's caches.
    if (WarmCall(iFunction, p.mhModel, hTable) != KR_OK) {
        state.SkipWithError("call failed");
        return;
    }
    const double dCopy = CopySeconds(nFloats);
    double dCalls = 0.0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (WarmCall(iFunction, p.mhModel, hTable) != KR_OK || (bView && KR_GetDataMatrix(hTable, &hView) != KR_OK)) {
            state.SkipWithError("call failed");
            break;
        }
        dCalls += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    KR_ClearVectorData(&hTable);
    if (state.iterations() > 0)
        state.counters["vs_memcpy"] = dCalls / static_cast<double>(state.iterations()) / dCopy;
}

void BM_Warm(benchmark::State& state)
{
    UseThreads(state.range(1));
    Opened& p = Project("wide", {200, 10000, 1, ModelTypeE::PLS, 3, false});
    WarmCalls(state, p, TableFloats(static_cast<int>(state.range(0)), 200, 10000));
}
BENCHMARK(BM_Warm)->ArgsProduct({{0, 1, 2, 3, 4}, {1, 0}})->Unit(benchmark::kMicrosecond);

void BM_WarmTall(benchmark::State& state)
{
    UseThreads(1);
    Opened& p = Project("tall", {10000, 200, 1, ModelTypeE::PLS, 3, false});
    WarmCalls(state, p, TableFloats(static_cast<int>(state.range(0)), 10000, 200));
}
BENCHMARK(BM_WarmTall)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

// A warm call and the first KR_GetDataMatrix of its table (the caller's
// view, items as rows), on the model of BM_Warm; counter `vs_memcpy` as
// there.
void BM_WarmAndMatrix(benchmark::State& state)
{
    UseThreads(1);
    Opened& p = Project("wide", {200, 10000, 1, ModelTypeE::PLS, 3, false});
    WarmCalls(state, p, TableFloats(static_cast<int>(state.range(0)), 200, 10000), true);
}
BENCHMARK(BM_WarmAndMatrix)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

// A warm call and its first names request; against a copy of the names.
void BM_WarmNames(benchmark::State& state)
{
    const int iFunction = static_cast<int>(state.range(0));
    UseThreads(1);
    Opened& p = Project("wide", {200, 10000, 1, ModelTypeE::PLS, 3, false});
    KR_VectorData hTable = nullptr;
    KR_StringVector hNames = nullptr;
    if (WarmCall(iFunction, p.mhModel, hTable) != KR_OK || KR_GetRowNames(hTable, &hNames) != KR_OK) {
        state.SkipWithError("call failed");
        return;
    }
    int nNames = 0;
    KR_GetNumStringsInVector(hNames, &nNames);
    std::vector<std::string> names;
    for (int i = 1; i <= nNames; ++i) {
        char sz[256];
        KR_GetStringFromVector(hNames, i, sz, sizeof sz);
        names.emplace_back(sz);
    }
    double dCopy = 1e30;
    for (int i = 0; i < 3; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        std::vector<std::string> copy(names);
        benchmark::DoNotOptimize(copy.data());
        dCopy = std::min(dCopy, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    double dCalls = 0.0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (WarmCall(iFunction, p.mhModel, hTable) != KR_OK || KR_GetRowNames(hTable, &hNames) != KR_OK) {
            state.SkipWithError("call failed");
            break;
        }
        dCalls += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    KR_ClearVectorData(&hTable);
    if (state.iterations() > 0)
        state.counters["vs_copy"] = dCalls / static_cast<double>(state.iterations()) / dCopy;
}
BENCHMARK(BM_WarmNames)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

// The first call of a request: the model's caches emptied (outside the
// timing) before each call of BM_Warm's functions.
void BM_FirstCall(benchmark::State& state)
{
    const int iFunction = static_cast<int>(state.range(0));
    UseThreads(1);
    Opened& p = Project("wide", {200, 10000, 1, ModelTypeE::PLS, 3, false});
    const ModelBase& model = *KRHandleBase::Find<KRModel>(p.mhModel)->GetModel();
    KR_VectorData hTable = nullptr;
    for (auto _ : state) {
        state.PauseTiming();
        model.ClearCache();
        state.ResumeTiming();
        if (WarmCall(iFunction, p.mhModel, hTable) != KR_OK) {
            state.SkipWithError("call failed");
            break;
        }
    }
    KR_ClearVectorData(&hTable);
}
BENCHMARK(BM_FirstCall)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

KR_ErrorCode VIPCall(int iFunction, KR_Model hModel, KR_VectorData& rTable)
{
    switch (iFunction) {
    case 0:
        return KR_GetVIP(hModel, nullptr, KR_Reconstruct_No, &rTable);
    case 1:
        return KR_GetVIPcvSE(hModel, 3, KR_Reconstruct_No, &rTable);
    default:
        return KR_GetVIPCI(hModel, 3, KR_Reconstruct_No, &rTable);
    }
}

void BM_VIP(benchmark::State& state)
{
    const int iFunction = static_cast<int>(state.range(0));
    UseThreads(1);
    Opened& p = Project("widecv", {200, 10000, 1, ModelTypeE::PLS, 3, true});
    const ModelBase& model = *KRHandleBase::Find<KRModel>(p.mhModel)->GetModel();
    const double dWrite = BenchFiles::WriteSeconds(iFunction == 0 ? 3u * 10000u : 10000u);
    BenchFiles::TimeModelCalls(state, model, state.range(1) != 0, dWrite, "VIP call failed",
                               [&](KR_VectorData& hTable) { return VIPCall(iFunction, p.mhModel, hTable); });
}
BENCHMARK(BM_VIP)->ArgsProduct({{0, 1, 2}, {1, 0}})->UseRealTime()->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
