// Helpers the benchmarks of the C interface share: a new project file
// opened in place, and the time of writing a table's bytes (the
// memory-bandwidth floor of handing a result table out).
#pragma once

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "dvstream/StreamSourceInPlace.h"
#include "handles/KRProject.h"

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
} // namespace BenchFiles
