// Generated variables at prediction and over large data.
//
// One-row prediction: KR_GetPreparePrediction, KR_SetQuantitativeDataRaw and
// KR_GetPrediction of one row with a PLS model on 20 variables (200 rows,
// two components; arg 0), and the same model's workset with the generated
// variable "Lag(V2,3)" added to X (arg 1): the request computes the
// generated column for its row before the model predicts.
//
// Lag window: the generated variables of that dataset computed for one
// prediction row that carries the caller's earlier rows (external lags):
// one recipe on a window of 4 rows, the work a lagged prediction row adds to
// the one-row prediction (ratio of the two in README-genvar.md).
//
// Ten columns: ten generated variables (sums, lags, differences, row
// statistics, logarithms) computed for 100,000 rows x 100 variables, as a
// prediction request without lags computes them, on exactly 1, 2 or 8
// threads (arg); bench/genvar_numpy.py times numpy on the same values.
//
// Bins columns: "Bins(V1, n)" for n = 1,000, 4,000 and 16,000 added to a
// 200-row dataset through KR_AddGeneratedVariables, n new variables in one
// step.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "CInterface/KRDataSet.h"
#include "CInterface/KRMDataset.h"
#include "CInterface/KRMModel.h"
#include "CInterface/KRMWorkset.h"
#include "CInterface/KRModel.h"
#include "CInterface/KRPrediction.h"
#include "CInterface/KRPreparePrediction.h"
#include "CInterface/KRProjectFunctions.h"
#include "CInterface/KRVariable.h"
#include "CInterface/KRVectors.h"
#include "BenchTempFolder.h"
#include "FittedProject.h"
#include "bench/BenchProject.h"
#include "bench/BenchThreads.h"
#include "handles/KRProject.h"
#include "nc/genvar/GenVarAsDS.h"
#include "nc/genvar/GenVarAsDSPrediction.h"
#include "nc/predict/PredictionDataSource.h"
#include "nc/workset/ColumnTerm.h"

namespace
{
constexpr int kRows = 200;
constexpr int kX = 20;

std::filesystem::path Folder()
{
    return BenchTemp::Folder("genvar");
}

// The project: model 1 of the response on v1..v20 (fitted by the file
// maker), dataset 1 with the generated variable Lag(V2,3) as its last
// column and model 2 on the same X plus that column.
struct Models
{
    KR_Project mhProject = nullptr;
    KR_Model mhPlain = nullptr;
    KR_Model mhGenerated = nullptr;

    Models()
    {
        int iModel = 0;
        const std::string strPath = (Folder() / "genvar.dkp").string();
        FittedProject::Make(strPath, {kRows, kX, 1, ModelTypeE::PLS, 2, false}, "v", iModel);
        KR_OpenProject(strPath.c_str(), nullptr, &mhProject);
        KR_GetModel(mhProject, iModel, &mhPlain);
        KR_Dataset hDataset = nullptr;
        KR_GetDataset(mhProject, 1, &hDataset);
        KR_AddGeneratedVariables(hDataset, nullptr, "Lag(V2,3)");
        KR_IntVector hDatasets = nullptr, hNumbers = nullptr;
        KR_Workset hWorkset = nullptr;
        KR_InitIntVector(&hDatasets, 1);
        KR_SetDataInIntVector(hDatasets, 1, 1);
        KR_GetNewWorkset(mhProject, hDatasets, &hWorkset);
        KR_CreateDefaultWorkset(hWorkset);
        int iModel2 = 0;
        KR_CreateModel(hWorkset, 0, KR_PLS, &hNumbers);
        KR_GetDataFromIntVector(hNumbers, 1, &iModel2);
        KR_GetModel(mhProject, iModel2, &mhGenerated);
        KR_CalculateNextComponent(mhGenerated);
        KR_CalculateNextComponent(mhGenerated);
        KR_ReleaseWorkset(hWorkset);
        KR_ClearIntVector(&hDatasets);
        KR_ClearIntVector(&hNumbers);
    }
};

Models& TheModels()
{
    static Models models;
    return models;
}

void BM_PredictOneRow(benchmark::State& state)
{
    const KR_Model hModel = state.range(0) == 0 ? TheModels().mhPlain : TheModels().mhGenerated;
    int nX = 0;
    if (KR_GetColumnXSize(hModel, &nX) != KR_OK || nX != kX + static_cast<int>(state.range(0))) {
        state.SkipWithError("the model does not have the X columns it should");
        return;
    }
    state.counters["x_columns"] = nX;
    std::vector<float> row(static_cast<std::size_t>(kX + 1));
    row[0] = -99.0f;
    for (int c = 1; c <= kX; ++c)
        row[static_cast<std::size_t>(c)] = FittedProject::Value(kRows + 1, c);
    for (auto _ : state) {
        KR_PreparePrediction hRequest = nullptr;
        KR_Prediction hPrediction = nullptr;
        if (KR_GetPreparePrediction(hModel, &hRequest) != KR_OK ||
            KR_SetQuantitativeDataRaw(hRequest, 1, row.data()) != KR_OK ||
            KR_GetPrediction(hRequest, &hPrediction) != KR_OK) {
            state.SkipWithError("the prediction failed");
            break;
        }
        KR_ClearPrediction(&hPrediction);
        KR_ClearPreparePrediction(&hRequest);
    }
}
BENCHMARK(BM_PredictOneRow)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// One prediction row whose caller supplied the rows before it.
class LaggedRow : public PredictionDataSource
{
public:
    LaggedRow(const std::shared_ptr<ModelProject>& pProject, const NCDataMatrix<float>& values,
              const NCIntegralVector<unsigned int, 0u>& ids, ObservationInfoVector rows)
        : PredictionDataSource("lagged", pProject, values, ids, std::move(rows), {1}, {1}), mValues(values)
    {}
    bool HasExternalLags() const override { return true; }
    float GetLaggedValue(int iCol, const TermLagInfo& lag, int, int* pSteps) const override
    {
        if (pSteps)
            *pSteps = lag.GetSteps();
        return mValues[1][iCol] - static_cast<float>(lag.GetSteps());
    }

private:
    NCDataMatrix<float> mValues;
};

void BM_LagWindowRow(benchmark::State& state)
{
    KRXProject& project = KRHandleBase::Find<KRProject>(TheModels().mhProject)->GetProject();
    const auto pDataSet = project.GetDataSet(1);
    const NCIntegralVector<unsigned int, 0u> all = pDataSet->GetVarIDs();
    NCIntegralVector<unsigned int, 0u> raw(all.Size() - 1);
    NCDataMatrix<float> values(1, raw.Size());
    for (int c = 1; c <= raw.Size(); ++c) {
        raw(c) = all[c];
        values(1, c, static_cast<float>(c));
    }
    ObservationInfoVector one;
    one.push_back(pDataSet->GetObservationInfoVector()[1]);
    const auto pProject = std::dynamic_pointer_cast<ModelProject>(project.GetSelf());
    for (auto _ : state) {
        state.PauseTiming();
        LaggedRow data(pProject, values, raw, one);
        state.ResumeTiming();
        GenVarAsDSPrediction::GenerateVariablesAsDS(all, data, 0, false);
        benchmark::DoNotOptimize(data.GetVarIDs().Size());
    }
}
BENCHMARK(BM_LagWindowRow)->Unit(benchmark::kMicrosecond);

// genvar_numpy.py's values: ((r * 37 + c * 11) % 101) / 10, every 17th
// cell missing.
const char* const kTenRecipes[] = {"v1 + v2",        "v3 * 2 - v4",         "Lag(v5,3)",     "Delta(v6,1)",
                                   "Avg(v[1:10])",   "Sum(v[11:20])",       "Max(v[21:30])", "Min(v[31:40])",
                                   "Log10(v41 + 1)", "Sqrt(Abs(v42 - v43))"};

void BM_TenColumns(benchmark::State& state)
{
    const Threads threads(static_cast<int>(state.range(0)));
    constexpr int nRows = 100000, nCols = 100;
    auto pProject = std::make_shared<BenchProject>(1000);
    NCIntegralVector<unsigned int, 0u> ids(nCols + 10);
    for (int c = 1; c <= nCols + 10; ++c) {
        ids(c) = pProject->GenerateUniqueID();
        const std::string strRecipe = c > nCols ? kTenRecipes[c - nCols - 1] : "";
        pProject->mVariables.AddVariable(std::make_unique<QuantitativeVariableInfo>('v' + std::to_string(c), ids[c],
                                                                                    strRecipe, -1, -1,
                                                                                    VariableInfo::REGULAR_VARIABLE),
                                         nullptr);
    }
    ObservationInfoVector infos;
    for (int r = 1; r <= nRows; ++r)
        infos.push_back(pProject->mObservations.Add(
            std::make_unique<ObservationInfo>(std::vector<std::string>{'o' + std::to_string(r)},
                                              pProject->GenerateUniqueID()),
            nullptr));
    NCDataMatrix<float> values(nRows, nCols);
    for (int r = 1; r <= nRows; ++r)
        for (int c = 1; c <= nCols; ++c)
            values(r, c,
                   ((r - 1) * nCols + c - 1) % 17 == 0 ? -99.0f : static_cast<float>((r * 37 + c * 11) % 101) / 10.0f);
    NCIntegralVector<unsigned int, 0u> columns(nCols);
    for (int c = 1; c <= nCols; ++c)
        columns(c) = ids[c];
    KRPGenVarAsDSToMatrix runner(*pProject, ids);
    for (auto _ : state) {
        state.PauseTiming();
        NCDataMatrix<float> target = values;
        NCIntegralVector<unsigned int, 0u> targetIDs = columns;
        state.ResumeTiming();
        runner.SetTargetMatrix(&target, &targetIDs, 0, 0, infos, false);
        runner.Execute(true);
        if (target.SizeColumns() != nCols + 10)
            state.SkipWithError("a recipe failed");
    }
}
BENCHMARK(BM_TenColumns)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Arg(8)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The project file of BM_BinsColumns: 200 rows x 20 variables, made once.
const std::string& BinsProject()
{
    static const std::string path = [] {
        const std::string strPath = (Folder() / "bins.dkp").string();
        int iModel = 0;
        FittedProject::Make(strPath, {kRows, kX, 1, ModelTypeE::PLS, 1, false}, "v", iModel);
        return strPath;
    }();
    return path;
}

// "Bins(V1, n)" added to the dataset of a freshly opened project through
// KR_AddGeneratedVariables: n result columns, each a new variable.
void BM_BinsColumns(benchmark::State& state)
{
    const int nBins = static_cast<int>(state.range(0));
    const std::string strFormula = "Bins(V1, " + std::to_string(nBins) + ")";
    const std::string strCopy = (Folder() / "bins_copy.dkp").string();
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::copy_file(BinsProject(), strCopy, std::filesystem::copy_options::overwrite_existing);
        KR_Project hProject = nullptr;
        KR_Dataset hDataset = nullptr;
        if (KR_OpenProject(strCopy.c_str(), nullptr, &hProject) != KR_OK ||
            KR_GetDataset(hProject, 1, &hDataset) != KR_OK) {
            state.SkipWithError("the project did not open");
            break;
        }
        state.ResumeTiming();
        const KR_ErrorCode eCode = KR_AddGeneratedVariables(hDataset, nullptr, strFormula.c_str());
        state.PauseTiming();
        KR_VariableVector hVariables = nullptr; // owned by the dataset
        int nVariables = 0;
        if (eCode != KR_OK || KR_GetDataSetVariableNames(hDataset, &hVariables) != KR_OK ||
            KR_GetNumVariablesInVector(hVariables, &nVariables) != KR_OK || nVariables != kX + 1 + nBins) {
            state.SkipWithError("the columns were not added");
            KR_CloseProject(&hProject);
            break;
        }
        state.counters["variables"] = nVariables;
        KR_CloseProject(&hProject);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BinsColumns)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond)->Iterations(1);
} // namespace

BENCHMARK_MAIN();
