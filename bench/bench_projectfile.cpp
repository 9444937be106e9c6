// The project file and workset observations through the C interface.
//
// File: KR_Encrypt, KR_Decrypt and KR_SaveAs of a project file of
// KR_BENCH_PROJECT_MB megabytes (default 1024: one dataset of 1,000,000 x 10
// and a stream of filler bytes), opened in place. Each pass rewrites the
// whole file beside the old one, syncs it and renames it over. Counters
// `vs_cp` and `vs_cp_sync`: the time over the best of two `cp` of the same
// file (the second followed by `sync` of the copy) taken just before.
//
// Observations: a workset over one dataset of 1,000,000 observations.
// KR_SetObservationClass 100,000 times (spread over the list),
// KR_GetObservationWorksetIndex 1,000,000 times, and KR_AddObservations of
// the 10,000 observations a workset of the other 990,000 lacks.
// bench/projectfile_numpy.py times numpy's assignment, searchsorted and
// union1d on the same sizes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "BenchFiles.h"
#include "CInterface/KRMProject.h"
#include "CInterface/KRMWorkset.h"
#include "CInterface/KRProjectFunctions.h"
#include "CInterface/KRVectors.h"
#include "dvstream/StreamSourceInPlace.h"
#include "handles/KRProject.h"
#include "handles/KRWorksetClass.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/dataset.h"
#include "nc/workset/WSSpec.h"

namespace fs = std::filesystem;

namespace
{
constexpr int kRows = 1000000;
constexpr int kCols = 10;
constexpr const char* kPassword = "bench-password";

std::string Numbered(const char* szPrefix, long i)
{
    char sz[64];
    std::snprintf(sz, sizeof sz, "%s%ld", szPrefix, i);
    return sz;
}

// Never destroyed, so that the cleanup below can still name it at exit.
const fs::path& Folder()
{
    static const fs::path* const spPath = [] {
        auto* p =
            new fs::path(fs::temp_directory_path() / Numbered("kr_bench_projectfile_", static_cast<long>(::getpid())));
        fs::create_directories(*p);
        return p;
    }();
    return *spPath;
}

// Removes the folder and the large files in it when the program ends.
struct FolderCleanup
{
    ~FolderCleanup()
    {
        std::error_code ec;
        fs::remove_all(Folder(), ec);
    }
} gCleanup;

long ProjectMegabytes()
{
    const char* sz = std::getenv("KR_BENCH_PROJECT_MB");
    const long n = sz ? std::atol(sz) : 1024;
    return std::clamp(n, 1L, 1024L);
}

// The project file: one dataset of kRows x kCols and filler up to the size.
std::string MakeProject(const std::string& strName, long nMegabytes)
{
    const std::string strPath = (Folder() / strName).string();
    if (fs::exists(strPath))
        return strPath;
    std::shared_ptr<PureCompoundFileStreamSource> pSource;
    auto pProject = BenchFiles::NewProjectFile(strPath, pSource);
    NCIntegralVector<unsigned int, 0u> ids(kCols);
    for (int c = 1; c <= kCols; ++c) {
        ids(c) = pProject->GenerateUniqueID();
        pProject->GetVariables().AddVariable(std::make_unique<QuantitativeVariableInfo>(
                                                 Numbered("v", c), ids[c], "", -1, -1, VariableInfo::REGULAR_VARIABLE),
                                             nullptr);
    }
    ObservationInfoVector rows;
    for (int r = 1; r <= kRows; ++r)
        rows.push_back(pProject->GetObservations().Add(
            std::make_unique<ObservationInfo>(std::vector<std::string>{Numbered("o", r)}, pProject->GenerateUniqueID()),
            nullptr));
    NCDataMatrix<float> values(kRows, kCols, 1.5f);
    for (int r = 1; r <= kRows; ++r)
        for (int c = 1; c <= kCols; ++c)
            values(r, c, static_cast<float>((r * 7 + c * 13) % 1000) * 0.01f);
    pProject->SaveDataSet(
        NCDataSet::Create(pProject->GetSelf(), "data", 1, &values, std::move(rows), &ids, {1}, {1}, nullptr));
    pProject->Save();
    if (nMegabytes > 0) {
        const std::size_t nWanted = static_cast<std::size_t>(nMegabytes) << 20;
        const std::size_t nHave = static_cast<std::size_t>(fs::file_size(strPath));
        if (nWanted > nHave) {
            auto out = pSource->GetOStream("bench_filler");
            std::vector<char> chunk(1 << 20);
            for (std::size_t k = 0; k < chunk.size(); ++k)
                chunk[k] = static_cast<char>((k * 2654435761u) >> 13);
            // Block overhead: about 1,000 payload bytes in each 1 KB block.
            for (std::size_t done = 0; done < (nWanted - nHave) / 1024 * 1000; done += chunk.size())
                out->write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        }
    }
    pProject->Save();
    pProject.reset();
    pSource->Close();
    return strPath;
}

double Seconds(const std::chrono::steady_clock::time_point& t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The best of two `cp` of the file, plain and followed by a sync of the copy.
std::pair<double, double> CopySeconds(const std::string& strPath)
{
    const std::string strCopy = strPath + ".cp";
    double plain = 1e30, synced = 1e30;
    for (int k = 0; k < 2; ++k) {
        for (const bool bSync : {false, true}) {
            fs::remove(strCopy);
            const std::string cmd =
                "cp '" + strPath + "' '" + strCopy + "'" + (bSync ? " && sync '" + strCopy + "'" : "");
            const auto t0 = std::chrono::steady_clock::now();
            if (std::system(cmd.c_str()) != 0)
                return {0, 0};
            (bSync ? synced : plain) = std::min(bSync ? synced : plain, Seconds(t0));
        }
    }
    fs::remove(strCopy);
    return {plain, synced};
}

void SetCopyCounters(benchmark::State& state, double seconds, const std::pair<double, double>& cp)
{
    state.counters["MB"] = static_cast<double>(ProjectMegabytes());
    state.counters["vs_cp"] = cp.first > 0 ? seconds / cp.first : 0;
    state.counters["vs_cp_sync"] = cp.second > 0 ? seconds / cp.second : 0;
}

// Encrypt (range 0) or Decrypt (range 1); the other pass runs untimed.
void BM_CipherPass(benchmark::State& state)
{
    const bool bDecrypt = state.range(0) == 1;
    const std::string strPath = MakeProject("large.dkp", ProjectMegabytes());
    const auto cp = CopySeconds(strPath);
    KR_Project h = nullptr;
    if (KR_OpenProject(strPath.c_str(), nullptr, &h) != KR_OK) {
        state.SkipWithError("open failed");
        return;
    }
    double total = 0;
    for (auto _ : state) {
        if (bDecrypt) {
            state.PauseTiming();
            KR_Encrypt(h, kPassword);
            state.ResumeTiming();
        }
        const auto t0 = std::chrono::steady_clock::now();
        if ((bDecrypt ? KR_Decrypt(h) : KR_Encrypt(h, kPassword)) != KR_OK)
            state.SkipWithError("pass failed");
        total += Seconds(t0);
        if (!bDecrypt) {
            state.PauseTiming();
            KR_Decrypt(h);
            state.ResumeTiming();
        }
    }
    KR_CloseProject(&h);
    SetCopyCounters(state, total / static_cast<double>(state.iterations()), cp);
}
BENCHMARK(BM_CipherPass)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// Save-as to the other of two paths, back and forth.
void BM_SaveAs(benchmark::State& state)
{
    const std::string strPath = MakeProject("large.dkp", ProjectMegabytes());
    const auto cp = CopySeconds(strPath);
    const std::string strOther = (Folder() / "large-saved.dkp").string();
    KR_Project h = nullptr;
    if (KR_OpenProject(strPath.c_str(), nullptr, &h) != KR_OK) {
        state.SkipWithError("open failed");
        return;
    }
    double total = 0;
    bool bToOther = true;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (KR_SaveAs(h, (bToOther ? strOther : strPath).c_str()) != KR_OK)
            state.SkipWithError("save-as failed");
        total += Seconds(t0);
        bToOther = !bToOther;
    }
    KR_CloseProject(&h);
    fs::remove(strOther);
    SetCopyCounters(state, total / static_cast<double>(state.iterations()), cp);
}
BENCHMARK(BM_SaveAs)->Iterations(2)->Unit(benchmark::kMillisecond);

// A workset over the dataset of 1,000,000 observations, with every
// observation (or, for nMissingEvery > 0, without every nMissingEvery-th).
struct Workset
{
    KR_Project hProject = nullptr;
    KR_Workset hWorkset = nullptr;

    explicit Workset(int nMissingEvery)
    {
        const std::string strPath = MakeProject("rows.dkp", 0);
        KR_OpenProject(strPath.c_str(), nullptr, &hProject);
        KR_IntVector hDatasets = nullptr;
        KR_InitIntVector(&hDatasets, 1);
        const int one = 1;
        KR_SetIntVector(hDatasets, &one);
        KR_GetNewWorkset(hProject, hDatasets, &hWorkset);
        KR_ClearIntVector(&hDatasets);
        KR_CreateDefaultWorkset(hWorkset);
        if (nMissingEvery > 0) {
            WorksetSpec& spec = KRHandleBase::Find<KRWorksetClass>(hWorkset)->GetWorkset();
            std::vector<int> kept;
            for (int r = 1; r <= kRows; ++r)
                if (r % nMissingEvery != 0)
                    kept.push_back(r);
            NCIntVector list(static_cast<int>(kept.size()), 0);
            for (std::size_t i = 0; i < kept.size(); ++i)
                list(static_cast<int>(i + 1)) = kept[i];
            spec.SetObservations(&list);
        }
    }
    ~Workset()
    {
        KR_ReleaseWorkset(hWorkset);
        KR_CloseProject(&hProject);
    }
    int Size() const
    {
        int n = 0;
        KR_GetWorksetObservationSize(hWorkset, &n);
        return n;
    }
};

void BM_SetObservationClass(benchmark::State& state)
{
    Workset w(0);
    const int nCalls = static_cast<int>(state.range(0));
    if (w.Size() != kRows) {
        state.SkipWithError("workset not made");
        return;
    }
    for (auto _ : state)
        for (int k = 0; k < nCalls; ++k)
            if (KR_SetObservationClass(w.hWorkset, 1 + static_cast<int>((k * 7919L) % kRows), 1 + k % 5) != KR_OK)
                state.SkipWithError("set failed");
    state.counters["ns_per_call"] =
        benchmark::Counter(static_cast<double>(nCalls) * 1e-9,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SetObservationClass)->Arg(100)->Arg(1000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_GetObservationWorksetIndex(benchmark::State& state)
{
    Workset w(100);
    long sum = 0;
    for (auto _ : state)
        for (int k = 0; k < kRows; ++k) {
            int i = 0;
            KR_GetObservationWorksetIndex(w.hWorkset, 1 + static_cast<int>((k * 7919L) % kRows), &i);
            sum += i;
        }
    benchmark::DoNotOptimize(sum);
    state.counters["ns_per_call"] =
        benchmark::Counter(kRows * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_GetObservationWorksetIndex)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_AddObservations(benchmark::State& state)
{
    std::vector<int> missing;
    for (int r = 100; r <= kRows; r += 100)
        missing.push_back(r);
    std::reverse(missing.begin(), missing.end());
    for (auto _ : state) {
        state.PauseTiming();
        auto pWorkset = std::make_unique<Workset>(100);
        KR_IntVector hRows = nullptr, hAnswer = nullptr;
        KR_InitIntVector(&hRows, static_cast<int>(missing.size()));
        KR_SetIntVector(hRows, missing.data());
        state.ResumeTiming();
        if (KR_AddObservations(pWorkset->hWorkset, 1, hRows, &hAnswer) != KR_OK)
            state.SkipWithError("add failed");
        state.PauseTiming();
        if (pWorkset->Size() != kRows)
            state.SkipWithError("not every observation added");
        KR_ClearIntVector(&hRows);
        KR_ClearIntVector(&hAnswer);
        pWorkset.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AddObservations)->Iterations(2)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
