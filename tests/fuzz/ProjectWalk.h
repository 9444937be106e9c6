// The walk of the fuzz targets that open projects through the exported
// functions: datasets, models, a few results of each fitted model and a
// two-row prediction. Every call must return a result or an error code.
// Also the folder of the process that holds the files its inputs are
// written to.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <KRCommon.h>
#include <KRDataSet.h>
#include <KRErrorCodes.h>
#include <KRFloatMatrix.h>
#include <KRModel.h>
#include <KRModelParameters.h>
#include <KRModelStatistics.h>
#include <KRPrediction.h>
#include <KRPreparePrediction.h>
#include <KRProjectFunctions.h>
#include <KRStringVector.h>
#include <KRVariable.h>
#include <KRVectorData.h>
#include <KRVectors.h>

namespace ProjectWalk
{
// At most this many datasets and models are walked, so that one input
// stays quick whatever counts it claims.
inline constexpr int kMostItems = 3;
inline constexpr int kMostPredictionVariables = 100000;

// The folder of this process (made on first use, removed when the process
// ends).
inline std::string& Folder()
{
    static std::string folder;
    return folder;
}

inline void RemoveFolder()
{
    std::error_code ec;
    std::filesystem::remove_all(Folder(), ec);
}

// The path of a file of that name in the process's folder.
inline std::string TempPath(const std::string& name)
{
    static const std::string folder = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kr_fuzz-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            std::abort();
        Folder() = pattern;
        std::atexit(RemoveFolder);
        return pattern;
    }();
    return folder + "/" + name;
}

// Writes the bytes as the file (aborts when it cannot).
inline void WriteFile(const std::string& path, const void* data, std::size_t size)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size)
        std::abort();
    if (std::fclose(f) != 0)
        std::abort();
}

// Reads every value of a result table and releases it.
inline void ReadAndClear(KR_ErrorCode code, KR_VectorData& table)
{
    if (code == KR_OK && table) {
        KR_FloatMatrix view = nullptr; // owned by the table
        int rows = 0, columns = 0;
        if (KR_GetDataMatrix(table, &view) == KR_OK && KR_GetNumRowsInFloatMatrix(view, &rows) == KR_OK &&
            KR_GetNumColumnsInFloatMatrix(view, &columns) == KR_OK && rows > 0 && columns > 0) {
            std::vector<float> all(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns));
            (void)KR_GetFloatMatrix(view, all.data());
        }
        KR_StringVector names = nullptr; // owned by the table
        int count = 0;
        if (KR_GetRowNames(table, &names) == KR_OK)
            (void)KR_GetNumStringsInVector(names, &count);
    }
    if (table)
        KR_ClearVectorData(&table);
}

inline void WalkDataset(KR_Project project, int index)
{
    int number = 0;
    KR_Dataset dataset = nullptr; // owned by the project handle
    if (KR_GetDatasetNumberFromIndex(project, index, &number) != KR_OK ||
        KR_GetDataset(project, number, &dataset) != KR_OK)
        return;
    char text[256];
    (void)KR_GetDataSetName(dataset, text, sizeof text);
    int ids = 0;
    (void)KR_GetNumberOfVariableIDs(dataset, &ids);
    (void)KR_GetNumberOfObservationIDs(dataset, &ids);
    KR_VariableVector variables = nullptr; // owned by the dataset
    int count = 0;
    if (KR_GetDataSetVariableNames(dataset, &variables) == KR_OK &&
        KR_GetNumVariablesInVector(variables, &count) == KR_OK && count > 0) {
        KR_Variable variable = nullptr;
        if (KR_GetVariableFromVector(variables, 1, &variable) == KR_OK)
            (void)KR_GetVariableName(variable, 1, text, sizeof text);
    }
    KR_StringVector names = nullptr;
    if (KR_GetDataSetObservationNames(dataset, 1, &names) == KR_OK)
        KR_ClearStringVector(&names);
    KR_VectorData table = nullptr;
    ReadAndClear(KR_GetDataSetObservations(dataset, nullptr, &table), table);
}

// A few tables of a prediction of a model of that many components.
inline void ReadPrediction(KR_Prediction prediction, int components)
{
    KR_VectorData table = nullptr;
    ReadAndClear(KR_GetTPS(prediction, nullptr, &table), table);
    ReadAndClear(KR_GetDModXPS(prediction, nullptr, KR_Normalized_Default, KR_ModelingPowerWeighted_No, &table), table);
    ReadAndClear(KR_GetT2RangePS(prediction, 1, -1, &table), table);
    ReadAndClear(KR_GetYPredPS(prediction, components, KR_Unscaled_Yes, KR_Backtransformed_Yes, nullptr, &table),
                 table);
}

// Two rows: the first with a value for every variable, the second with
// every other value missing.
inline void PredictTwoRows(KR_Model model, int components)
{
    KR_PreparePrediction request = nullptr;
    if (KR_GetPreparePrediction(model, &request) != KR_OK)
        return;
    KR_VariableVector variables = nullptr; // owned by the request
    int count = 0;
    float missing = -99.0f;
    (void)KR_GetMissingValue(&missing);
    if (KR_GetVariablesForPrediction(request, &variables) == KR_OK &&
        KR_GetNumVariablesInVector(variables, &count) == KR_OK && count > 0 && count <= kMostPredictionVariables) {
        std::vector<float> values(2 * static_cast<std::size_t>(count));
        for (int k = 0; k < count; ++k) {
            values[k] = 0.25f * static_cast<float>(k % 7) - 0.5f;
            values[count + k] = k % 2 ? missing : 1.5f;
        }
        KR_Prediction prediction = nullptr;
        if (KR_SetQuantitativeDataRaw(request, 2, values.data()) == KR_OK &&
            KR_GetPrediction(request, &prediction) == KR_OK) {
            ReadPrediction(prediction, components);
            KR_ClearPrediction(&prediction);
        }
    }
    KR_ClearPreparePrediction(&request);
}

// The model of that number: its descriptor, a few results when it is
// fitted and a two-row prediction.
inline void WalkModelNumber(KR_Project project, int number)
{
    KR_ModelInfo info{};
    (void)KR_GetModelInfo(project, number, &info);
    KR_Model model = nullptr; // owned by the project handle
    if (KR_GetModel(project, number, &model) != KR_OK)
        return;
    char text[256];
    (void)KR_GetModelName(model, text, sizeof text);
    int fitted = 0, components = 0, observations = 0;
    (void)KR_GetNumberOfObservations(model, &observations);
    if (KR_IsModelFitted(model, &fitted) != KR_OK || !fitted || KR_GetNumberOfComponents(model, &components) != KR_OK ||
        components < 1)
        return;
    KR_VectorData table = nullptr;
    ReadAndClear(KR_GetT(model, nullptr, &table), table);
    ReadAndClear(KR_GetP(model, nullptr, KR_Reconstruct_Default, &table), table);
    ReadAndClear(KR_GetR2X(model, &table), table);
    ReadAndClear(KR_GetQ2(model, &table), table);
    ReadAndClear(KR_GetDModX(model, nullptr, KR_Normalized_Default, KR_ModelingPowerWeighted_No, &table), table);
    ReadAndClear(KR_GetT2Range(model, 1, -1, &table), table);
    ReadAndClear(
        KR_GetCoefficientsCS(model, components, nullptr, KR_Reconstruct_Default, KR_ResolveHierachical_Default, &table),
        table);
    PredictTwoRows(model, components);
}

inline void WalkModel(KR_Project project, int index)
{
    int number = 0;
    if (KR_GetModelNumberFromIndex(project, index, &number) == KR_OK)
        WalkModelNumber(project, number);
}

// The project's first datasets and models (at most nMost of each).
inline void WalkProject(KR_Project project, int nMost = kMostItems)
{
    int count = 0;
    if (KR_GetNumberOfDatasets(project, &count) == KR_OK)
        for (int i = 1; i <= count && i <= nMost; ++i)
            WalkDataset(project, i);
    if (KR_GetNumberOfModels(project, &count) == KR_OK)
        for (int i = 1; i <= count && i <= nMost; ++i)
            WalkModel(project, i);
}
} // namespace ProjectWalk
