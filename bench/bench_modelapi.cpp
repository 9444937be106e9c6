// Creating and autofitting a PLS model through the C interface.
//
// BM_CreateAndAutofitPLS/<threads>: KR_GetNewWorkset, KR_CreateDefaultWorkset,
// KR_CreateModel (PLS: the pipe and the preprocessed data built and stored)
// and KR_AutofitModel with the default 7 cross-validation groups, on a
// project file whose one dataset has 1,000 rows of 5,000 X variables and one
// Y variable. /1 runs the numerics on one thread, /0 on every processor.
// Counter `components`: the number autofit chose; bench/modelapi_sklearn.py
// times scikit-learn's PLSRegression with 7-fold cross-validation over the
// same numbers of components on the same values.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <system_error>
#include <vector>

#include "CInterface/KRCommon.h"
#include "CInterface/KRMModel.h"
#include "CInterface/KRMWorkset.h"
#include "CInterface/KRProjectFunctions.h"
#include "CInterface/KRVectors.h"
#include "BenchFiles.h"
#include "dvstream/StreamSourceInPlace.h"
#include "handles/KRModelClass.h"
#include "handles/KRProject.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/dataset.h"
#include "nc/model/ModelBase.h"

namespace fs = std::filesystem;

namespace
{
constexpr int kRows = 1000;
constexpr int kX = 5000;

std::string Numbered(const char* szPrefix, int i)
{
    char sz[32];
    std::snprintf(sz, sizeof sz, "%s%d", szPrefix, i);
    return sz;
}

// Three latent directions and noise, deterministic: value (r, c) of X and
// the response of row r.
float XValue(int r, int c)
{
    const double t1 = std::sin(0.013 * r), t2 = std::cos(0.029 * r + 1.0), t3 = std::sin(0.007 * r * r);
    return static_cast<float>(t1 * std::sin(0.002 * c) + t2 * std::cos(0.0031 * c) + 0.5 * t3 * std::sin(0.05 * c) +
                              0.2 * std::sin(12.9898 * r + 78.233 * c));
}
float YValue(int r)
{
    return static_cast<float>(2.0 * std::sin(0.013 * r) - std::cos(0.029 * r + 1.0) + 0.3 * std::sin(3.7 * r));
}

// The folder of the project file, removed when the benchmarks end.
fs::path Folder()
{
    static const fs::path sFolder =
        fs::temp_directory_path() / Numbered("kr_bench_modelapi_", static_cast<int>(::getpid()));
    return sFolder;
}

// The project file, made once; also the values as CSV for the comparison.
std::string MakeProject()
{
    static const std::string sPath = [] {
        const fs::path folder = Folder();
        fs::create_directories(folder);
        const std::string strPath = (folder / "pls.dkp").string();
        std::shared_ptr<PureCompoundFileStreamSource> pSource;
        auto pProject = BenchFiles::NewProjectFile(strPath, pSource);
        NCIntegralVector<unsigned int, 0u> ids(kX + 1);
        for (int c = 1; c <= kX + 1; ++c) {
            ids(c) = pProject->GenerateUniqueID();
            auto pInfo = std::make_unique<QuantitativeVariableInfo>(c <= kX ? Numbered("x", c) : std::string("y"),
                                                                    ids[c], "", -1, -1, VariableInfo::REGULAR_VARIABLE);
            if (c > kX)
                pInfo->SetBlock(VariableInfo::Y_BLOCK);
            pProject->GetVariables().AddVariable(std::move(pInfo), nullptr);
        }
        ObservationInfoVector rows;
        for (int r = 1; r <= kRows; ++r)
            rows.push_back(pProject->GetObservations().Add(
                std::make_unique<ObservationInfo>(std::vector<std::string>{Numbered("o", r)},
                                                  pProject->GenerateUniqueID()),
                nullptr));
        NCDataMatrix<float> values(kRows, kX + 1);
        for (int r = 1; r <= kRows; ++r) {
            for (int c = 1; c <= kX; ++c)
                values(r, c, XValue(r, c));
            values(r, kX + 1, YValue(r));
        }
        pProject->SaveDataSet(
            NCDataSet::Create(pProject->GetSelf(), "data", 1, &values, std::move(rows), &ids, {1}, {1}, nullptr));
        pProject->Save();
        pProject.reset();
        pSource->Close();
        if (const char* szCsv = std::getenv("KR_BENCH_MODELAPI_CSV")) {
            std::ofstream out(szCsv);
            for (int r = 1; r <= kRows; ++r) {
                for (int c = 1; c <= kX + 1; ++c)
                    out << values[r][c] << (c <= kX ? ',' : '\n');
            }
        }
        return strPath;
    }();
    return sPath;
}

void BM_CreateAndAutofitPLS(benchmark::State& state)
{
    const std::string strPath = MakeProject();
    KR_UseMultiThreading(state.range(0) == 1 ? 0 : 1, state.range(0) == 1 ? 1 : 0);
    KR_Project hProject = nullptr;
    if (KR_OpenProject(strPath.c_str(), nullptr, &hProject) != KR_OK) {
        state.SkipWithError("open failed");
        return;
    }
    KR_IntVector hDatasets = nullptr, hNumbers = nullptr;
    KR_InitIntVector(&hDatasets, 1);
    KR_SetDataInIntVector(hDatasets, 1, 1);
    int nComponents = 0;
    for (auto _ : state) {
        KR_Workset hWorkset = nullptr;
        KR_Model hModel = nullptr;
        int iModel = 0;
        if (KR_GetNewWorkset(hProject, hDatasets, &hWorkset) != KR_OK || KR_CreateDefaultWorkset(hWorkset) != KR_OK ||
            KR_CreateModel(hWorkset, 0, KR_PLS, &hNumbers) != KR_OK ||
            KR_GetDataFromIntVector(hNumbers, 1, &iModel) != KR_OK || KR_GetModel(hProject, iModel, &hModel) != KR_OK ||
            KR_AutofitModel(hModel) != KR_OK) {
            state.SkipWithError("create or autofit failed");
            break;
        }
        nComponents = KRHandleBase::Find<KRModel>(hModel)->GetModel()->GetComponents();
        KR_ReleaseWorkset(hWorkset);
    }
    state.counters["components"] = nComponents;
    KR_ClearIntVector(&hNumbers);
    KR_ClearIntVector(&hDatasets);
    KR_CloseProject(&hProject);
    KR_UseMultiThreading(0, 1);
}
BENCHMARK(BM_CreateAndAutofitPLS)->Arg(1)->Arg(0)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    fs::remove_all(Folder(), ignored);
    return 0;
}
