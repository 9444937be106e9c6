// Calibration transfer and plug-in filters: PDS training on 60 x 401 spectra
// (R pls's gasoline as parent, a child with an offset, a slope and noise),
// window 5, 2 components; and a compiled plug-in's transform of 10,000 x
// 2,000 values (the tests' doubling plug-in) beside copying the same
// values into and out of a DvMatrix record alone. bench/transfer_sklearn.py
// times scikit-learn's per-window PLS fits; bench/README-transfer.md has the
// ratios.
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <random>

#include "FilterFixtures.h"
#include "nc/dataset/DataContainerBase.h"
#include "nc/dataset/Observations.h"
#include "nc/project/Project.h"
#include "nc/spectral/CalibrationTransfer.h"
#include "nc/spectral/PluginTransform.h"
#include "nc/spectral/SpectralFilterLoader.h"
#include "nc/results/FullProjectServices.h"

namespace
{
// The spectra and both collections are built once before the loop, so an iteration times creating
// the transfer, setting its options and training it in Setup. A new transfer is created each time,
// so no iteration starts from an already trained object.
void BM_PDSTraining(benchmark::State& state)
{
    const auto pProject = NCProject::Create(FullProjectServices());
    const NCDataMatrix<float> parent = FilterFixtures::ReadMatrix("gasoline_nir.txt");
    NCDataMatrix<float> child = parent;
    // The fixed seed gives the child the same noise in every run, which keeps timings comparable.
    std::mt19937 gen(65);
    std::normal_distribution<double> noise(0.0, 0.002);
    // For example, a parent value of 0.5 at column 100 becomes 0.515 + 0.02 + 0.04 = 0.575 before
    // noise. The slope term grows with the column number, reaching about 0.16 at column 401.
    for (int r = 1; r <= child.SizeRows(); ++r)
        for (int c = 1; c <= child.SizeColumns(); ++c)
            child(r, c, static_cast<float>(1.03 * parent[r][c] + 0.02 + 0.0004 * c + noise(gen)));
    // One ID per column, 1001 upwards, shared by parent and child so that their variables match.
    NCIntegralVector<unsigned int, 0u> vars(parent.SizeColumns());
    for (int c = 1; c <= vars.Size(); ++c)
        vars(c) = 1000u + static_cast<unsigned int>(c);
    // The row list must be as long as the matrix, but its entries may stay null here.
    ObservationInfoVector rows;
    for (int r = 1; r <= parent.SizeRows(); ++r)
        rows.push_back(nullptr);
    const auto pParent = std::make_shared<NCDataCollection>(parent, rows, vars, *pProject, 1, 1, "parent");
    const auto pChild = std::make_shared<NCDataCollection>(child, rows, vars, *pProject, 1, 2, "child");
    for (auto _ : state) {
        auto pTransfer = CalibrationTransfer::Create("Piecewise direct standardization");
        pTransfer->SetOptions({{"Window size", "5"}, {"Components", "2"}});
        pTransfer->Setup(pParent, pChild, {}, {}, {}, {});
        benchmark::DoNotOptimize(pTransfer);
    }
}
BENCHMARK(BM_PDSTraining)->Unit(benchmark::kMillisecond);

constexpr int kRows = 10000;
constexpr int kColumns = 2000;

// The matrix is filled on the first call and then shared by reference. Both callers fetch it
// before their timed loop, so the 20 million random draws are not measured.
const NCDataMatrix<float>& Values()
{
    static const NCDataMatrix<float> X = [] {
        std::mt19937 gen(65);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        NCDataMatrix<float> m(kRows, kColumns, 0.0f);
        for (int r = 1; r <= kRows; ++r)
            for (int c = 1; c <= kColumns; ++c)
                m(r, c, u(gen));
        return m;
    }();
    return X;
}

void BM_DvMatrixCopyInAndOut(benchmark::State& state)
{
    const NCDataMatrix<float>& X = Values();
    for (auto _ : state) {
        // Allocation and release of the record are part of each timed pass.
        DvMatrix* pRecord = AllocateMatrix(&X);
        NCDataMatrix<float> out(pRecord->nRows, pRecord->nCols);
        // The record is zero-based and indexed column first, the matrix one-based and row first:
        // data[1][0] goes to out(1, 2).
        for (int r = 0; r < pRecord->nRows; ++r)
            for (int c = 0; c < pRecord->nCols; ++c)
                out(r + 1, c + 1, pRecord->data[c][r]);
        out.RecountMisVal();
        DeleteMatrix(pRecord);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_DvMatrixCopyInAndOut)->Unit(benchmark::kMillisecond);

void BM_CompiledPluginTransform(benchmark::State& state)
{
    // The plug-in folder must be one only this user can change.
    char szFolder[] = "/tmp/kr_bench_plugins_XXXXXX";
    // mkdtemp writes the generated name into szFolder, which therefore has to be a writable array.
    const std::string folder = ::mkdtemp(szFolder);
    ::chmod(folder.c_str(), 0755);
    const std::string path = folder + "/doubler.so";
    std::filesystem::copy_file(KR_BENCH_PLUGIN, path);
    ::chmod(path.c_str(), 0755);
    SpectralFilterLoader::Instance().SetCPluginPath(folder.c_str());
    const auto pProject = NCProject::Create(FullProjectServices());
    std::shared_ptr<PluginTransform> pFilter;
    // If several plug-in prototypes are listed, the last one wins; with none, pFilter stays null
    // and the check below skips the timing.
    for (const auto& pPrototype : SpectralFilterLoader::Instance().mFilters)
        if (const auto* p = dynamic_cast<const PluginTransform*>(pPrototype.get()))
            pFilter = PluginTransform::Create(pProject, *p);
    const NCDataMatrix<float>& X = Values();
    // Transform gets one registered observation per row, named "1" to "10000"; this setup is not
    // timed.
    ObservationInfoVector rows;
    for (int r = 1; r <= X.SizeRows(); ++r)
        rows.push_back(pProject->GetObservations().Add(
            std::make_unique<ObservationInfo>(std::vector<std::string>{std::to_string(r)},
                                              pProject->GenerateUniqueID()),
            nullptr));
    // Skipping does not return early, so the cleanup below runs in both cases.
    if (!pFilter || !pFilter->IsInitialized()) {
        state.SkipWithError("the plug-in was not loaded");
    } else {
        for (auto _ : state)
            benchmark::DoNotOptimize(pFilter->Transform(&X, rows, false, nullptr));
    }
    // The order matters: the filter is released before the loader is cleared, and the folder
    // holding the library is deleted last.
    pFilter.reset();
    SpectralFilterLoader::Instance().SetCPluginPath("");
    SpectralFilterLoader::Instance().Clear();
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_CompiledPluginTransform)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
