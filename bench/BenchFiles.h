// Helpers the benchmarks of the C interface share: a new project file
// opened in place, the time of writing a table's bytes (the
// memory-bandwidth floor of handing a result table out), the thread switch
// of a benchmark argument, the peak resident size, objects made once per
// size, and the timed loop of a model's result function, cold or warm.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

#include <benchmark/benchmark.h>

#include "CInterface/KRCommon.h"
#include "CInterface/KRVectorData.h"
#include "dvstream/StreamSourceInPlace.h"
#include "handles/KRProject.h"
#include "nc/model/ModelBase.h"

namespace BenchFiles
{
// An empty project file written at strPath and a project opened on it in
// place; close rSource once the project has been saved and let go.
inline std::shared_ptr<KRXProject> NewProjectFile(const std::string& strPath,
                                                  std::shared_ptr<PureCompoundFileStreamSource>& rSource)
{
    {
        MemCompoundFileStreamSource empty;
        empty.Open();
        empty.Save(strPath);
    }
    rSource = std::make_shared<PureCompoundFileStreamSource>();
    rSource->Open(strPath, false);
    auto pProject = KRXProject::Create();
    pProject->Init(rSource, true, {});
    return pProject;
}

// The best of three std::fill of nFloats floats, in seconds.
inline double WriteSeconds(std::size_t nFloats)
{
    std::vector<float> table(nFloats);
    double best = 1e30;
    for (int k = 0; k < 3; ++k) {
        const auto t0 = std::chrono::steady_clock::now();
        std::fill(table.begin(), table.end(), static_cast<float>(k) + 0.5f);
        benchmark::DoNotOptimize(table.data());
        benchmark::ClobberMemory();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

// The library's threads for a benchmark argument: 1 one thread (threading
// off), any other value every processor.
inline void UseThreads(std::int64_t iThreads)
{
    if (iThreads == 1)
        KR_UseMultiThreading(0, 1);
    else
        KR_UseMultiThreading(1, static_cast<int>(std::thread::hardware_concurrency()));
}

// The process's peak resident size so far, in MB (1024 x 1024 bytes). The
// peak never goes down: a benchmark that reports its growth runs in its own
// process.
inline double PeakMB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The T made from nRows on the first request, kept for the whole run.
template <typename T>
T& OnceFor(int nRows)
{
    static std::map<int, std::unique_ptr<T>> made;
    auto& p = made[nRows];
    if (!p)
        p = std::make_unique<T>(nRows);
    return *p;
}

// The benchmark's loop over call(hTable), a result function of the model
// writing its table into hTable: with bCold the model's matrix cache is
// emptied before each call (outside the timing). Counter `vs_write`: the
// mean time of a call over dWrite seconds. A call that does not return
// KR_OK ends the run with szError.
template <typename Call>
void TimeModelCalls(benchmark::State& state, const ModelBase& model, bool bCold, double dWrite, const char* szError,
                    Call call)
{
    KR_VectorData hTable = nullptr;
    double dCalls = 0.0;
    for (auto _ : state) {
        if (bCold) {
            state.PauseTiming();
            model.ClearCache();
            state.ResumeTiming();
        }
        const auto t0 = std::chrono::steady_clock::now();
        if (call(hTable) != KR_OK) {
            state.SkipWithError(szError);
            break;
        }
        dCalls += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    KR_ClearVectorData(&hTable);
    if (state.iterations() > 0)
        state.counters["vs_write"] = dCalls / static_cast<double>(state.iterations()) / dWrite;
}
} // namespace BenchFiles
