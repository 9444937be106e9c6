// libFuzzer entry point for the project reader as a host reaches it: the
// bytes are written as a project file, opened with KR_OpenProject and walked
// through the exported functions (datasets, models, a few results of each
// fitted model and a two-row prediction). Any file must either open or be
// refused with an error code, and every call on an opened project must
// return a result or an error code: never crash, hang or leak.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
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

namespace
{
// At most this many datasets and models are walked, so that one input
// stays quick whatever counts it claims.
const int kMostItems = 3;
const int kMostPredictionVariables = 100000;

// The folder of this process that holds the file every input is written
// to; removed when the process ends.
std::string& Folder()
{
    static std::string folder;
    return folder;
}

void RemoveFolder()
{
    std::error_code ec;
    std::filesystem::remove_all(Folder(), ec);
}

const std::string& ProjectPath()
{
    static const std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/project_fuzz-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            std::abort();
        Folder() = pattern;
        std::atexit(RemoveFolder);
        return pattern + "/input.kdp";
    }();
    return path;
}

// Reads every value of a result table and releases it.
void ReadAndClear(KR_ErrorCode code, KR_VectorData& table)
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

void WalkDataset(KR_Project project, int index)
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

// Two rows: the first with a value for every variable, the second with
// every other value missing.
void PredictTwoRows(KR_Model model, int components)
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
            KR_VectorData table = nullptr;
            ReadAndClear(KR_GetTPS(prediction, nullptr, &table), table);
            ReadAndClear(KR_GetDModXPS(prediction, nullptr, KR_Normalized_Default, KR_ModelingPowerWeighted_No, &table),
                         table);
            ReadAndClear(KR_GetT2RangePS(prediction, 1, -1, &table), table);
            ReadAndClear(
                KR_GetYPredPS(prediction, components, KR_Unscaled_Yes, KR_Backtransformed_Yes, nullptr, &table), table);
            KR_ClearPrediction(&prediction);
        }
    }
    KR_ClearPreparePrediction(&request);
}

void WalkModel(KR_Project project, int index)
{
    int number = 0;
    if (KR_GetModelNumberFromIndex(project, index, &number) != KR_OK)
        return;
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
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The library's log file would grow in the working folder.
    KR_SetLoggingStatus(KR_FALSE);
    KR_UseMultiThreading(0, 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string& path = ProjectPath();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size)
        std::abort();
    if (std::fclose(f) != 0)
        std::abort();

    KR_Project project = nullptr;
    if (KR_OpenProject(path.c_str(), nullptr, &project) != KR_OK)
        return 0;
    int count = 0;
    if (KR_GetNumberOfDatasets(project, &count) == KR_OK)
        for (int i = 1; i <= count && i <= kMostItems; ++i)
            WalkDataset(project, i);
    if (KR_GetNumberOfModels(project, &count) == KR_OK)
        for (int i = 1; i <= count && i <= kMostItems; ++i)
            WalkModel(project, i);
    KR_CloseProject(&project);
    return 0;
}
