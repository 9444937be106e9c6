// Predictions of a hierarchical top model through the C interface, beside
// the two predictions a host would otherwise make one after the other.
//
// Project (made through KR_ functions, outside the timing): 300 rows of 200
// process variables and one response. Base model: PCA of the 200 variables,
// 3 components, exporting its scores as the hierarchical dataset. Top model:
// PLS of the response on those scores, 2 components. A plain model: the same
// PLS fitted on an ordinary dataset holding the base model's scores.
//
// BM_HierarchicalChain/<rows>: KR_SetQuantitativeDataRaw of the raw rows on
// the top model's request, KR_GetPrediction, KR_GetYPredPS: the library
// predicts the base model and feeds its scores to the top model.
//
// BM_OneAfterTheOther/<rows>: the base model's prediction of the raw rows,
// KR_GetTPS, its scores copied into the plain model's request, its
// prediction and KR_GetYPredPS. The chain should cost about this sum.
//
// Before timing, both roads are checked to give the same predicted Y.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "CInterface/KRCommon.h"
#include "CInterface/KRDataSet.h"
#include "CInterface/KRFloatMatrix.h"
#include "CInterface/KRMImport.h"
#include "CInterface/KRMModel.h"
#include "CInterface/KRMProject.h"
#include "CInterface/KRMWorkset.h"
#include "CInterface/KRModel.h"
#include "CInterface/KRModelResults.h"
#include "CInterface/KRPrediction.h"
#include "CInterface/KRPreparePrediction.h"
#include "CInterface/KRProjectFunctions.h"
#include "CInterface/KRStringMatrix.h"
#include "CInterface/KRVariable.h"
#include "CInterface/KRVectorData.h"
#include "CInterface/KRVectors.h"

namespace fs = std::filesystem;

namespace
{
constexpr int kRows = 300, kVariables = 200, kBaseComponents = 3, kTopComponents = 2;

// Three latent series, each variable a mixture of them plus a small wave.
float Latent(int r, int a)
{
    return static_cast<float>(std::sin(0.37 * r * (a + 1) + a) * (3.0 - a));
}
float Value(int r, int c)
{
    float v = 0.01f * static_cast<float>(std::cos(0.11 * r * c));
    for (int a = 0; a < kBaseComponents; ++a)
        v += Latent(r, a) * static_cast<float>(std::cos(0.05 * c * (a + 2)));
    return v;
}
float Response(int r)
{
    return 2.0f * Latent(r, 0) - Latent(r, 1) + 0.5f * Latent(r, 2);
}

void Require(bool b, const char* szWhat)
{
    if (!b) {
        char sz[512] = "";
        KR_GetLastError(sz, static_cast<int>(sizeof sz));
        std::fprintf(stderr, "bench_hierarchical: %s failed: %s\n", szWhat, sz);
        std::exit(1);
    }
}
#define REQUIRE(call) Require((call) == KR_OK, #call)

// Imports the columns (the response last), named by the prefix and their
// position, as are the observations.
void AddColumns(KR_Import import, const std::vector<std::vector<float>>& columns, const std::string& strPrefix)
{
    const int nColumns = static_cast<int>(columns.size());
    const int nRows = static_cast<int>(columns[0].size());
    KR_FloatMatrix values = nullptr;
    KR_StringMatrix names = nullptr, observations = nullptr;
    KR_IntVector y = nullptr;
    REQUIRE(KR_InitFloatMatrix(&values, nRows, nColumns));
    REQUIRE(KR_InitStringMatrix(&names, 1, nColumns));
    REQUIRE(KR_InitStringMatrix(&observations, nRows, 1));
    for (int c = 1; c <= nColumns; ++c) {
        const std::string strName = (c == nColumns ? "y" : strPrefix) + std::to_string(c);
        REQUIRE(KR_SetStringInMatrix(names, 1, c, strName.c_str()));
        for (int r = 1; r <= nRows; ++r)
            REQUIRE(KR_SetDataInFloatMatrix(values, r, c, columns[c - 1][r - 1]));
    }
    for (int r = 1; r <= nRows; ++r)
        REQUIRE(KR_SetStringInMatrix(observations, r, 1, (strPrefix + "o" + std::to_string(r)).c_str()));
    REQUIRE(KR_InitIntVector(&y, 1));
    REQUIRE(KR_SetDataInIntVector(y, 1, nColumns));
    REQUIRE(KR_AddQuantitativeVariables(import, &values, &names, 1));
    REQUIRE(KR_SetObservationNames(import, &observations, 1));
    REQUIRE(KR_SetYColumns(import, &y));
    KR_ClearFloatMatrix(&values);
    KR_ClearStringMatrix(&names);
    KR_ClearStringMatrix(&observations);
    KR_ClearIntVector(&y);
}

int DatasetNamed(KR_Project project, const char* szName)
{
    int n = 0;
    REQUIRE(KR_GetNumberOfDatasets(project, &n));
    for (int i = 1; i <= n; ++i) {
        KR_Dataset dataset = nullptr;
        int iNumber = 0;
        char sz[128] = "";
        REQUIRE(KR_GetDatasetNumberFromIndex(project, i, &iNumber));
        REQUIRE(KR_GetDataset(project, iNumber, &dataset));
        REQUIRE(KR_GetDataSetName(dataset, sz, static_cast<int>(sizeof sz)));
        if (std::string(sz) == szName)
            return iNumber;
    }
    Require(false, szName);
    return 0;
}

std::vector<float> TableValues(KR_VectorData table, int& rRows, int& rColumns)
{
    KR_FloatMatrix matrix = nullptr;
    REQUIRE(KR_GetDataMatrixCopy(table, &matrix));
    REQUIRE(KR_GetNumRowsInFloatMatrix(matrix, &rRows));
    REQUIRE(KR_GetNumColumnsInFloatMatrix(matrix, &rColumns));
    std::vector<float> values(static_cast<std::size_t>(rRows) * static_cast<std::size_t>(rColumns));
    for (int r = 1; r <= rRows; ++r)
        REQUIRE(KR_GetRowDataFromFloatMatrix(
            matrix, r, values.data() + static_cast<std::size_t>(r - 1) * static_cast<std::size_t>(rColumns)));
    KR_ClearFloatMatrix(&matrix);
    return values;
}

// Unit variance and centring on the mean for the nX terms of X and, with
// bY, the response, so that both roads scale alike.
void UnitVariance(KR_Workset workset, int nX, bool bY)
{
    for (int k = 1; k <= nX + (bY ? 1 : 0); ++k) {
        KR_Scaling scaling;
        const int iBlock = k <= nX ? 0 : 1, iTerm = k <= nX ? k : 1;
        REQUIRE(KR_GetScaling(workset, iBlock, iTerm, &scaling));
        scaling.eScalingType = KR_Scaling_UnitVariance;
        scaling.eCenteringType = KR_Centering_Auto;
        REQUIRE(KR_SetScaling(workset, iBlock, iTerm, &scaling));
    }
}

// Fits nComponents of a new model on the workset and returns its number.
int Fit(KR_Project project, KR_Workset workset, KR_ModelType eType, int nComponents)
{
    KR_IntVector numbers = nullptr;
    KR_Model model = nullptr;
    REQUIRE(KR_CreateModel(workset, 0, eType, &numbers));
    int iModel = 0;
    REQUIRE(KR_GetDataFromIntVector(numbers, 1, &iModel));
    REQUIRE(KR_GetModel(project, iModel, &model));
    for (int a = 0; a < nComponents; ++a)
        REQUIRE(KR_CalculateNextComponent(model));
    REQUIRE(KR_ReleaseWorkset(workset));
    KR_ClearIntVector(&numbers);
    return iModel;
}

// A model on the default workset of one dataset (its last column the
// response).
int FitDefault(KR_Project project, int iDataset, KR_ModelType eType, int nComponents)
{
    KR_IntVector datasets = nullptr;
    KR_Workset workset = nullptr;
    REQUIRE(KR_InitIntVector(&datasets, 1));
    REQUIRE(KR_SetDataInIntVector(datasets, 1, iDataset));
    REQUIRE(KR_GetNewWorkset(project, datasets, &workset));
    REQUIRE(KR_CreateDefaultWorkset(workset));
    KR_ClearIntVector(&datasets);
    UnitVariance(workset, eType == KR_PCA_X ? kVariables : kBaseComponents, eType != KR_PCA_X);
    return Fit(project, workset, eType, nComponents);
}

// The top model: PLS of the response of dataset 1 on the exported scores.
int FitTop(KR_Project project, int iScores)
{
    KR_IntVector datasets = nullptr, variable = nullptr;
    KR_Workset workset = nullptr;
    REQUIRE(KR_InitIntVector(&datasets, 2));
    REQUIRE(KR_SetDataInIntVector(datasets, 1, 1));
    REQUIRE(KR_SetDataInIntVector(datasets, 2, iScores));
    REQUIRE(KR_GetNewWorkset(project, datasets, &workset));
    REQUIRE(KR_CreateDefaultWorkset(workset));
    REQUIRE(KR_RemoveVariable(workset, 0, -1));
    REQUIRE(KR_RemoveVariable(workset, 1, -1));
    REQUIRE(KR_InitIntVector(&variable, 1));
    int iIndex = 0;
    for (int a = 1; a <= kBaseComponents; ++a) {
        REQUIRE(KR_SetDataInIntVector(variable, 1, a));
        REQUIRE(KR_AddVariable(workset, iScores, variable, nullptr, nullptr, nullptr, 0, &iIndex));
    }
    REQUIRE(KR_SetDataInIntVector(variable, 1, kVariables + 1));
    REQUIRE(KR_AddVariable(workset, 1, variable, nullptr, nullptr, nullptr, 1, &iIndex));
    KR_ClearIntVector(&datasets);
    KR_ClearIntVector(&variable);
    UnitVariance(workset, kBaseComponents, true);
    return Fit(project, workset, KR_PLS, kTopComponents);
}

struct Fixture
{
    Fixture()
    {
        folder = fs::temp_directory_path() / ("kr_bench_hierarchical_" + std::to_string(::getpid()));
        fs::create_directories(folder);
        const std::string strPath = (folder / "hierarchical.dkp").string();
        std::vector<std::vector<float>> columns(kVariables + 1, std::vector<float>(kRows));
        for (int r = 1; r <= kRows; ++r) {
            for (int c = 1; c <= kVariables; ++c)
                columns[c - 1][r - 1] = Value(r, c);
            columns[kVariables][r - 1] = Response(r);
        }
        KR_Import import = nullptr;
        REQUIRE(KR_InitImport(strPath.c_str(), nullptr, &import));
        AddColumns(import, columns, "x");
        REQUIRE(KR_SetDataSetName(import, "process"));
        REQUIRE(KR_FinishImport(&import, &project));

        // The base model exports its scores; the top model uses them.
        const int iBase = FitDefault(project, 1, KR_PCA_X, kBaseComponents);
        KR_Model base = nullptr;
        REQUIRE(KR_GetModel(project, iBase, &base));
        REQUIRE(KR_SetHierarchicalBaseModel(base, 0));
        const int iScores = DatasetNamed(project, "$M1Hierarchical");
        const int iTop = FitTop(project, iScores);

        // The same scores as an ordinary dataset, and the plain model on it.
        int rows = 0, nColumns = 0;
        KR_VectorData table = nullptr;
        REQUIRE(KR_GetT(base, nullptr, &table));
        const std::vector<float> scores = TableValues(table, rows, nColumns);
        Require(rows == kRows && nColumns == kBaseComponents, "the base model's scores");
        KR_ClearVectorData(&table);
        std::vector<std::vector<float>> plain(kBaseComponents + 1, std::vector<float>(kRows));
        for (int r = 0; r < kRows; ++r) {
            for (int a = 0; a < kBaseComponents; ++a)
                plain[a][r] = scores[static_cast<std::size_t>(r) * kBaseComponents + static_cast<std::size_t>(a)];
            plain[kBaseComponents][r] = Response(r + 1);
        }
        REQUIRE(KR_InitImportDataset(project, "scores", &import));
        AddColumns(import, plain, "t");
        int iPlainData = 0;
        REQUIRE(KR_FinishImportDataset(&import, &iPlainData));
        const int iPlain = FitDefault(project, iPlainData, KR_PLS, kTopComponents);

        KR_Model top = nullptr, plainModel = nullptr;
        REQUIRE(KR_GetModel(project, iTop, &top));
        REQUIRE(KR_GetModel(project, iPlain, &plainModel));
        REQUIRE(KR_GetPreparePrediction(top, &topRequest));
        REQUIRE(KR_GetPreparePrediction(base, &baseRequest));
        REQUIRE(KR_GetPreparePrediction(plainModel, &plainRequest));
        topOrder = ColumnOrder(topRequest, "x");
        baseOrder = ColumnOrder(baseRequest, "x");
        plainOrder = ColumnOrder(plainRequest, "t");
    }
    ~Fixture()
    {
        KR_ClearPreparePrediction(&topRequest);
        KR_ClearPreparePrediction(&baseRequest);
        KR_ClearPreparePrediction(&plainRequest);
        KR_CloseProject(&project);
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    Fixture(const Fixture&) = delete;
    Fixture& operator=(const Fixture&) = delete;

    // For each column of the request, the 0-based column of the source
    // ("x3" -> 2, "t1" -> 0), or -1 for the response, which stays missing.
    static std::vector<int> ColumnOrder(KR_PreparePrediction request, const char* szPrefix)
    {
        KR_VariableVector variables = nullptr;
        int n = 0;
        REQUIRE(KR_GetVariablesForPrediction(request, &variables));
        REQUIRE(KR_GetNumVariablesInVector(variables, &n));
        std::vector<int> order;
        for (int k = 1; k <= n; ++k) {
            KR_Variable variable = nullptr;
            char sz[64] = "";
            REQUIRE(KR_GetVariableFromVector(variables, k, &variable));
            REQUIRE(KR_GetVariableName(variable, 1, sz, static_cast<int>(sizeof sz)));
            const std::string strName = sz;
            order.push_back(strName.rfind(szPrefix, 0) == 0 ? std::stoi(strName.substr(1)) - 1 : -1);
        }
        return order;
    }

    // Rows laid out in a request's column order from rows of nSource values.
    static std::vector<float> Arrange(const std::vector<float>& source, int nRows, int nSource,
                                      const std::vector<int>& order)
    {
        std::vector<float> values;
        values.reserve(static_cast<std::size_t>(nRows) * order.size());
        for (int r = 0; r < nRows; ++r)
            for (int c : order)
                values.push_back(c < 0 ? -99.0f
                                       : source[static_cast<std::size_t>(r) * static_cast<std::size_t>(nSource) +
                                                static_cast<std::size_t>(c)]);
        return values;
    }

    fs::path folder;
    KR_Project project = nullptr;
    KR_PreparePrediction topRequest = nullptr, baseRequest = nullptr, plainRequest = nullptr;
    std::vector<int> topOrder, baseOrder, plainOrder;
};

Fixture& Project()
{
    static Fixture s;
    return s;
}

// nRows new raw rows of the process variables, row after row.
std::vector<float> NewRows(int nRows)
{
    std::vector<float> values;
    values.reserve(static_cast<std::size_t>(nRows) * kVariables);
    for (int r = 1; r <= nRows; ++r)
        for (int c = 1; c <= kVariables; ++c)
            values.push_back(Value(kRows + r, c));
    return values;
}

std::vector<float> Chain(Fixture& p, int nRows, const std::vector<float>& raw)
{
    KR_Prediction prediction = nullptr;
    KR_VectorData table = nullptr;
    const std::vector<float> values = Fixture::Arrange(raw, nRows, kVariables, p.topOrder);
    REQUIRE(KR_SetQuantitativeDataRaw(p.topRequest, nRows, values.data()));
    REQUIRE(KR_GetPrediction(p.topRequest, &prediction));
    REQUIRE(KR_GetYPredPS(prediction, kTopComponents, KR_Unscaled_Yes, KR_Backtransformed_Yes, nullptr, &table));
    int rows = 0, columns = 0;
    std::vector<float> y = TableValues(table, rows, columns);
    KR_ClearVectorData(&table);
    KR_ClearPrediction(&prediction);
    return y;
}

std::vector<float> OneAfterTheOther(Fixture& p, int nRows, const std::vector<float>& raw)
{
    KR_Prediction prediction = nullptr;
    KR_VectorData table = nullptr;
    const std::vector<float> values = Fixture::Arrange(raw, nRows, kVariables, p.baseOrder);
    REQUIRE(KR_SetQuantitativeDataRaw(p.baseRequest, nRows, values.data()));
    REQUIRE(KR_GetPrediction(p.baseRequest, &prediction));
    REQUIRE(KR_GetTPS(prediction, nullptr, &table));
    int rows = 0, columns = 0;
    const std::vector<float> scores = TableValues(table, rows, columns);
    KR_ClearVectorData(&table);
    KR_ClearPrediction(&prediction);
    const std::vector<float> plain = Fixture::Arrange(scores, nRows, columns, p.plainOrder);
    REQUIRE(KR_SetQuantitativeDataRaw(p.plainRequest, nRows, plain.data()));
    REQUIRE(KR_GetPrediction(p.plainRequest, &prediction));
    REQUIRE(KR_GetYPredPS(prediction, kTopComponents, KR_Unscaled_Yes, KR_Backtransformed_Yes, nullptr, &table));
    std::vector<float> y = TableValues(table, rows, columns);
    KR_ClearVectorData(&table);
    KR_ClearPrediction(&prediction);
    return y;
}

// Both roads give the same predicted Y on these rows (the plain model is
// fitted on the float scores the top model reads).
void CheckSameY(Fixture& p, int nRows, const std::vector<float>& raw)
{
    const std::vector<float> a = Chain(p, nRows, raw), b = OneAfterTheOther(p, nRows, raw);
    Require(a.size() == b.size() && a.size() == static_cast<std::size_t>(nRows), "the predicted row counts");
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::fabs(a[i] - b[i]) > 1e-3f * (1.0f + std::fabs(a[i])))
            std::fprintf(stderr, "row %zu: %g through the chain, %g one after the other\n", i + 1, a[i], b[i]);
    for (std::size_t i = 0; i < a.size(); ++i)
        Require(std::fabs(a[i] - b[i]) <= 1e-3f * (1.0f + std::fabs(a[i])), "the same predicted Y on both roads");
}

void Rows(benchmark::internal::Benchmark* b)
{
    b->Arg(1)->Arg(10000)->UseRealTime()->Unit(benchmark::kMillisecond);
}

void BM_HierarchicalChain(benchmark::State& state)
{
    Fixture& p = Project();
    const int nRows = static_cast<int>(state.range(0));
    const std::vector<float> raw = NewRows(nRows);
    CheckSameY(p, nRows, raw);
    for (auto _ : state)
        benchmark::DoNotOptimize(Chain(p, nRows, raw));
    state.counters["rows_per_s"] =
        benchmark::Counter(static_cast<double>(nRows), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_HierarchicalChain)->Apply(Rows);

void BM_OneAfterTheOther(benchmark::State& state)
{
    Fixture& p = Project();
    const int nRows = static_cast<int>(state.range(0));
    const std::vector<float> raw = NewRows(nRows);
    for (auto _ : state)
        benchmark::DoNotOptimize(OneAfterTheOther(p, nRows, raw));
    state.counters["rows_per_s"] =
        benchmark::Counter(static_cast<double>(nRows), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_OneAfterTheOther)->Apply(Rows);
} // namespace

BENCHMARK_MAIN();
