#include "Model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <optional>

#include <omp.h>

#include <KRCommon.h>
#include <KREnums.h>
#include <KRMModel.h>
#include <KRModel.h>
#include <KRModelParameters.h>
#include <KRModelResults.h>
#include <KRModelStatistics.h>
#include <KRStringVector.h>
#include <KRVariable.h>

#include "DemoError.h"
#include "Kaltra.h"
#include "PhaseTimes.h"
#include "ProjectFile.h"

namespace demo
{
namespace
{
// Texts from the library: names are at most a few hundred bytes.
const int kTextLength = 1024;

KR_ModelType ModelType(Method m)
{
    switch (m) {
    case Method::PCA:
        return KR_PCA_X;
    case Method::PLS:
        return KR_PLS;
    case Method::OPLS:
        return KR_OPLS;
    }
    return KR_ModelType_None;
}

// The name of a dataset made from a CSV file: the file name without folder
// and extension.
std::string DatasetName(const std::string& csvFile)
{
    const std::string stem = std::filesystem::path(csvFile).stem().string();
    return stem.empty() ? "data" : stem;
}

// ---- import ---------------------------------------------------------------------------------

// Hands the blocks to an import: X columns first, then Y, each named; the
// Y columns marked as responses.
void FillImport(KR_Import import, const Blocks& b, const std::string& datasetName)
{
    const int rows = static_cast<int>(b.observationNames.size());
    const int xCount = static_cast<int>(b.xNames.size());
    const int columns = xCount + static_cast<int>(b.yNames.size());

    FloatMatrix values;
    StringMatrix variableNames, observationNames;
    Check(KR_InitFloatMatrix(values.Slot(), rows, columns), "KR_InitFloatMatrix");
    Check(KR_InitStringMatrix(variableNames.Slot(), 1, columns), "KR_InitStringMatrix");
    Check(KR_InitStringMatrix(observationNames.Slot(), rows, 1), "KR_InitStringMatrix");
    std::vector<float> row(static_cast<std::size_t>(columns));
    for (int i = 0; i < rows; ++i) {
        // A missing cell goes in as NaN, which the import stores as missing.
        for (int k = 0; k < columns; ++k)
            row[k] = static_cast<float>(k < xCount ? b.X[i][k] : b.Y[i][k - xCount]);
        Check(KR_SetRowDataInFloatMatrix(values.Get(), i + 1, row.data()), "KR_SetRowDataInFloatMatrix");
        Check(KR_SetStringInMatrix(observationNames.Get(), i + 1, 1, b.observationNames[i].c_str()),
              "KR_SetStringInMatrix");
    }
    std::vector<int> yColumns;
    for (int k = 0; k < columns; ++k) {
        const std::string& name = k < xCount ? b.xNames[k] : b.yNames[k - xCount];
        Check(KR_SetStringInMatrix(variableNames.Get(), 1, k + 1, name.c_str()), "KR_SetStringInMatrix");
        if (k >= xCount)
            yColumns.push_back(k + 1);
    }
    KR_FloatMatrix valuesHandle = values.Get();
    KR_StringMatrix variableHandle = variableNames.Get();
    KR_StringMatrix observationHandle = observationNames.Get();
    Check(KR_AddQuantitativeVariables(import, &valuesHandle, &variableHandle, 1), "KR_AddQuantitativeVariables");
    Check(KR_SetObservationNames(import, &observationHandle, 1), "KR_SetObservationNames");
    if (!yColumns.empty()) {
        IntVector y = MakeIntVector(yColumns);
        KR_IntVector yHandle = y.Get();
        Check(KR_SetYColumns(import, &yHandle), "KR_SetYColumns");
    }
    Check(KR_SetDataSetName(import, datasetName.c_str()), "KR_SetDataSetName");
}

// The table as a dataset of a project: a new project file, a new dataset of
// an existing project file (through the work file of the update), or, with
// no update, a project in memory only. Gives the dataset's number.
int ImportTable(const Options& o, const Blocks& b, const ProjectFileUpdate* update, Project& project)
{
    const std::string name = DatasetName(o.csvFile);
    KR_Import import = nullptr;
    if (update && update->Existed()) {
        Check(KR_OpenProject(update->WorkPath().c_str(), nullptr, project.Slot()), "KR_OpenProject", o.saveProject);
        Check(KR_InitImportDataset(project.Get(), name.c_str(), &import), "KR_InitImportDataset");
        int dataset = 0;
        try {
            FillImport(import, b, name);
        } catch (...) {
            // Closing the project releases the import; a finishing call
            // here would create a dataset from what was filled so far.
            project.Reset();
            throw;
        }
        // A failed finish keeps the import until the project is closed.
        Check(KR_FinishImportDataset(&import, &dataset), "KR_FinishImportDataset");
        return dataset;
    }
    if (update)
        Check(KR_InitImport(update->WorkPath().c_str(), nullptr, &import), "KR_InitImport", o.saveProject);
    else
        Check(KR_InitImportNoDkp(&import), "KR_InitImportNoDkp");
    try {
        FillImport(import, b, name);
    } catch (...) {
        KR_FinishImport(&import, project.Slot());
        throw;
    }
    PhaseTimes::Mark("import-fill");
    // The finish releases the import whatever its outcome.
    Check(KR_FinishImport(&import, project.Slot()), "KR_FinishImport");
    int count = 0, dataset = 0;
    Check(KR_GetNumberOfDatasets(project.Get(), &count), "KR_GetNumberOfDatasets");
    Check(KR_GetDatasetNumberFromIndex(project.Get(), count, &dataset), "KR_GetDatasetNumberFromIndex");
    return dataset;
}

// ---- model ----------------------------------------------------------------------------------

std::vector<std::string> WorksetNames(KR_Workset workset, int block)
{
    int count = 0;
    Check(KR_GetVariableSize(workset, block, &count), "KR_GetVariableSize");
    std::vector<std::string> names;
    char text[kTextLength];
    for (int i = 1; i <= count; ++i) {
        Check(KR_GetVariableWorksetName(workset, block, i, 1, text, kTextLength), "KR_GetVariableWorksetName");
        names.emplace_back(text);
    }
    return names;
}

// Fits the model: autofit by cross-validation, or the given number of
// components (for opls one predictive component and the rest orthogonal).
void FitComponents(const Options& o, KR_Model model)
{
    if (o.components == 0) {
        Check(KR_AutofitModel(model), "KR_AutofitModel");
        return;
    }
    if (o.method == Method::OPLS) {
        ComponentVector counts;
        Check(KR_InitComponentVector(counts.Slot(), 1), "KR_InitComponentVector");
        Check(KR_SetDataInComponentVector(counts.Get(), 1, 1, o.components - 1, 0), "KR_SetDataInComponentVector");
        Check(KR_CalculateOPLSComponents(model, counts.Get()), "KR_CalculateOPLSComponents");
        return;
    }
    for (int a = 0; a < o.components; ++a)
        Check(KR_CalculateNextComponent(model), "KR_CalculateNextComponent");
}

// The kind, component counts and critical limits of a fitted model.
ModelSummary Summarise(KR_Project project, int number, KR_Model model)
{
    KR_ModelInfo info{};
    Check(KR_GetModelInfo(project, number, &info), "KR_GetModelInfo");
    ModelSummary s;
    s.number = number;
    switch (info.eModelType) {
    case KR_PCA_X:
        s.method = Method::PCA;
        break;
    case KR_PLS:
        s.method = Method::PLS;
        break;
    case KR_OPLS:
        s.method = Method::OPLS;
        break;
    default:
        throw DemoError("model " + std::to_string(number) + " is a " + info.szModelTypeName +
                        " model; this program works with PCA-X, PLS and OPLS models");
    }
    if (!info.bIsFitted)
        throw DemoError("model " + std::to_string(number) + " is not fitted");
    s.predictive = info.iNumPredictiveComponents;
    s.orthogonal = info.iNumXOrthogonalComponents;
    if (s.predictive < 1)
        throw DemoError("model " + std::to_string(number) +
                        " has no significant component; give --components N to fit a number of them");
    float limit = 0;
    Check(KR_GetDModXCrit(model, s.predictive, KR_Normalized_Default, -1.0f, &limit), "KR_GetDModXCrit");
    s.dmodxCrit = limit;
    Check(KR_GetT2RangeCrit(model, 1, -1, -1.0f, &limit), "KR_GetT2RangeCrit");
    s.t2Crit = limit;
    return s;
}

bool HasY(const ModelSummary& s)
{
    return s.method != Method::PCA;
}

// The coefficients of the scaled and centred data of every Y variable at
// the model's last component, without the constant.
Matrix ScaledCoefficients(KR_Model model, const ModelSummary& s)
{
    ResultTable table;
    // For opls the last predictive component, which holds the whole model.
    Check(KR_GetCoefficientsCS(model, s.predictive, nullptr, KR_Reconstruct_Default, KR_ResolveHierachical_Default,
                               table.Slot()),
          "KR_GetCoefficientsCS");
    Matrix B = ReadTable(table.Get());
    KR_StringVector names = nullptr; // owned by the table
    Check(KR_GetRowNames(table.Get(), &names), "KR_GetRowNames");
    char first[kTextLength] = "";
    if (!B.empty())
        Check(KR_GetStringFromVector(names, 1, first, kTextLength), "KR_GetStringFromVector");
    if (std::string(first) == "$constant")
        B.erase(B.begin());
    return B;
}

Parameters ModelParameters(KR_Model model, const ModelSummary& s)
{
    Parameters p;
    ResultTable table;
    Check(KR_GetP(model, nullptr, KR_Reconstruct_Default, table.Slot()), "KR_GetP");
    p.P = ReadTable(table.Get());
    if (!HasY(s))
        return p;
    Check(KR_GetW(model, nullptr, KR_Reconstruct_Default, table.Slot()), "KR_GetW");
    p.W = ReadTable(table.Get());
    Check(KR_GetWStar(model, nullptr, KR_Reconstruct_Default, table.Slot()), "KR_GetWStar");
    p.Wstar = ReadTable(table.Get());
    Check(KR_GetC(model, nullptr, table.Slot()), "KR_GetC");
    p.C = ReadTable(table.Get());
    p.B = ScaledCoefficients(model, s);
    if (s.orthogonal > 0) {
        Check(KR_GetPo(model, nullptr, KR_Reconstruct_Default, table.Slot()), "KR_GetPo");
        p.Po = ReadTable(table.Get());
    }
    return p;
}

// One value per component from a one-row statistics table.
using StatisticsFunction = KR_ErrorCode (*)(KR_Model, KR_VectorData*);
std::vector<double> PerComponent(KR_Model model, StatisticsFunction get, const char* name)
{
    ResultTable table;
    Check(get(model, table.Slot()), name);
    // The table's one result vector holds an item per component.
    std::vector<double> values;
    for (const auto& row : ReadTable(table.Get()))
        values.push_back(row.empty() ? std::numeric_limits<double>::quiet_NaN() : row.front());
    return values;
}

std::vector<ComponentStatistics> ComponentFits(KR_Model model, const ModelSummary& s)
{
    const auto r2x = PerComponent(model, KR_GetR2X, "KR_GetR2X");
    const auto r2xCum = PerComponent(model, KR_GetR2XCum, "KR_GetR2XCum");
    const auto q2 = PerComponent(model, KR_GetQ2, "KR_GetQ2");
    const auto q2Cum = PerComponent(model, KR_GetQ2Cum, "KR_GetQ2Cum");
    const auto iterations = PerComponent(model, KR_GetIterations, "KR_GetIterations");
    std::vector<double> r2y, r2yCum;
    if (HasY(s)) {
        r2y = PerComponent(model, KR_GetR2Y, "KR_GetR2Y");
        r2yCum = PerComponent(model, KR_GetR2YCum, "KR_GetR2YCum");
    }
    const auto at = [](const std::vector<double>& v, std::size_t a) {
        return a < v.size() ? v[a] : std::numeric_limits<double>::quiet_NaN();
    };
    std::vector<ComponentStatistics> fits(r2x.size());
    for (std::size_t a = 0; a < fits.size(); ++a)
        fits[a] = {at(r2x, a), at(r2xCum, a), at(r2y, a), at(r2yCum, a), at(q2, a), at(q2Cum, a), at(iterations, a)};
    return fits;
}

// Scores, distances and T2 of the model's own observations.
RowResults TrainingResults(KR_Model model, const ModelSummary& s, const std::vector<std::string>& observations)
{
    RowResults r;
    r.observations = observations;
    ResultTable table;
    Check(KR_GetT(model, nullptr, table.Slot()), "KR_GetT");
    r.T = ReadTable(table.Get());
    if (s.orthogonal > 0) {
        Check(KR_GetTo(model, nullptr, table.Slot()), "KR_GetTo");
        r.To = ReadTable(table.Get());
    }
    IntVector last = MakeIntVector({s.predictive});
    KR_IntVector lastHandle = last.Get();
    Check(KR_GetDModX(model, &lastHandle, KR_Normalized_Default, KR_ModelingPowerWeighted_No, table.Slot()),
          "KR_GetDModX");
    r.dmodx = ReadColumn(table.Get());
    Check(KR_GetT2Range(model, 1, -1, table.Slot()), "KR_GetT2Range");
    r.t2 = ReadColumn(table.Get());
    return r;
}

// ---- prediction -----------------------------------------------------------------------------

// The columns of the new rows in the order of the model's variables: an X
// variable must be there, a Y variable the rows lack stays missing.
std::vector<float> PredictionValues(KR_PreparePrediction request, const CsvTable& rows, const std::string& fileName)
{
    KR_VariableVector variables = nullptr; // owned by the model handle
    Check(KR_GetVariablesForPrediction(request, &variables), "KR_GetVariablesForPrediction");
    int count = 0;
    Check(KR_GetNumVariablesInVector(variables, &count), "KR_GetNumVariablesInVector");
    std::vector<int> columns;
    char name[kTextLength];
    for (int k = 1; k <= count; ++k) {
        KR_Variable variable = nullptr;
        int isX = 0;
        Check(KR_GetVariableFromVector(variables, k, &variable), "KR_GetVariableFromVector");
        Check(KR_GetVariableName(variable, 1, name, kTextLength), "KR_GetVariableName");
        Check(KR_IsXVariable(variable, &isX), "KR_IsXVariable");
        const int column = rows.FindVariable(name);
        if (column < 0 && isX)
            throw DemoError(fileName + " has no variable '" + name + "'");
        columns.push_back(column);
    }
    float missing = -99.0f;
    Check(KR_GetMissingValue(&missing), "KR_GetMissingValue");
    std::vector<float> values;
    for (const auto& row : rows.values)
        for (const int column : columns)
            values.push_back(column < 0 || IsMissing(row[column]) ? missing : static_cast<float>(row[column]));
    return values;
}

// Predicted scores, distances, T2 and (with Y) responses with their
// confidence limits of the rows of a table.
RowResults PredictRows(KR_Model model, const ModelSummary& s, const CsvTable& rows, const std::string& fileName)
{
    PreparePrediction request;
    Check(KR_GetPreparePrediction(model, request.Slot()), "KR_GetPreparePrediction");
    const std::vector<float> values = PredictionValues(request.Get(), rows, fileName);
    RowResults r;
    r.observations = rows.observationNames;
    if (rows.values.empty())
        return r;
    Check(KR_SetQuantitativeDataRaw(request.Get(), rows.ObservationCount(), values.data()),
          "KR_SetQuantitativeDataRaw");
    Prediction prediction;
    Check(KR_GetPrediction(request.Get(), prediction.Slot()), "KR_GetPrediction");

    ResultTable table;
    Check(KR_GetTPS(prediction.Get(), nullptr, table.Slot()), "KR_GetTPS");
    r.T = ReadTable(table.Get());
    if (s.orthogonal > 0) {
        Check(KR_GetToPS(prediction.Get(), nullptr, table.Slot()), "KR_GetToPS");
        r.To = ReadTable(table.Get());
    }
    IntVector last = MakeIntVector({s.predictive});
    KR_IntVector lastHandle = last.Get();
    Check(
        KR_GetDModXPS(prediction.Get(), &lastHandle, KR_Normalized_Default, KR_ModelingPowerWeighted_No, table.Slot()),
        "KR_GetDModXPS");
    r.dmodx = ReadColumn(table.Get());
    Check(KR_GetT2RangePS(prediction.Get(), 1, -1, table.Slot()), "KR_GetT2RangePS");
    r.t2 = ReadColumn(table.Get());
    if (!HasY(s))
        return r;
    // Responses in the units of the data, with the limits of their
    // confidence interval at the model's default level.
    Check(KR_GetYPredPS(prediction.Get(), s.predictive, KR_Unscaled_Yes, KR_Backtransformed_Yes, nullptr, table.Slot()),
          "KR_GetYPredPS");
    r.Y = ReadTable(table.Get());
    Check(KR_GetYPredPSConfIntMinus(prediction.Get(), s.predictive, KR_Unscaled_Yes, KR_Backtransformed_Yes, nullptr,
                                    table.Slot(), -1.0f),
          "KR_GetYPredPSConfIntMinus");
    r.Ylower = ReadTable(table.Get());
    Check(KR_GetYPredPSConfIntPlus(prediction.Get(), s.predictive, KR_Unscaled_Yes, KR_Backtransformed_Yes, nullptr,
                                   table.Slot(), -1.0f),
          "KR_GetYPredPSConfIntPlus");
    r.Yupper = ReadTable(table.Get());
    return r;
}

// The program reports every failure itself: the library's log file, which
// would otherwise appear in the working folder, stays closed.
void PrepareLibrary(const Options& o)
{
    Check(KR_SetLoggingStatus(KR_FALSE), "KR_SetLoggingStatus");
    if (o.threads > 0) {
        Check(KR_UseMultiThreading(o.threads > 1 ? 1 : 0, o.threads), "KR_UseMultiThreading");
        // The threads asked for, whatever the machine's load: the runtime
        // would otherwise give a busy machine's parallel regions fewer.
        omp_set_dynamic(0);
    }
}

// The scaling of --scaling on every term of the workset, X and Y: centred
// on the mean, divided by the standard deviation (uv), by its square root
// (par) or by nothing (ctr).
void ApplyScaling(KR_Workset workset, Scaling scaling, int block, int count)
{
    for (int i = 1; i <= count; ++i) {
        KR_Scaling s{};
        Check(KR_GetScaling(workset, block, i, &s), "KR_GetScaling");
        switch (scaling) {
        case Scaling::UnitVariance:
            s.eScalingType = KR_Scaling_UnitVariance;
            break;
        case Scaling::Pareto:
            s.eScalingType = KR_Scaling_Pareto;
            break;
        case Scaling::Centre:
            s.eScalingType = KR_Scaling_None;
            break;
        }
        s.eCenteringType = KR_Centering_Auto;
        Check(KR_SetScaling(workset, block, i, &s), "KR_SetScaling");
    }
}

// A fixed number of components, checked against the size of the data.
void CheckComponentCount(const Options& o, const Blocks& b)
{
    const int most = std::min(static_cast<int>(b.observationNames.size()) - 1, static_cast<int>(b.xNames.size()));
    if (o.components > most)
        throw DemoError("--components " + std::to_string(o.components) + " is more than the data can hold (" +
                        std::to_string(most) + ")");
}
} // namespace

const char* MethodName(Method m)
{
    switch (m) {
    case Method::PCA:
        return "pca";
    case Method::PLS:
        return "pls";
    case Method::OPLS:
        return "opls";
    }
    return "";
}

FitResult FitModel(const Options& o, CsvTable table, const CsvTable* newRows)
{
    if (table.ObservationCount() < 2)
        throw DemoError(o.csvFile + " has fewer than 2 observations");
    Blocks b = SplitBlocks(table, o.responses);
    // The blocks hold every value from here on.
    table = CsvTable();
    CheckSpread(b.X, b.xNames);
    CheckSpread(b.Y, b.yNames);
    CheckComponentCount(o, b);
    PrepareLibrary(o);
    PhaseTimes::Mark("split");

    // The update outlives the project handle: the library has closed the
    // work file before a failed run removes it.
    std::optional<ProjectFileUpdate> update;
    if (!o.saveProject.empty())
        update.emplace(o.saveProject);
    Project project;
    const int dataset = ImportTable(o, b, update ? &*update : nullptr, project);
    PhaseTimes::Mark("import");
    // The project holds the values now: the fit need not find room for a
    // second copy of them.
    Matrix().swap(b.X);
    Matrix().swap(b.Y);

    FitResult result;
    int number = 0;
    {
        Workset workset;
        IntVector datasets = MakeIntVector({dataset});
        Check(KR_GetNewWorkset(project.Get(), datasets.Get(), workset.Slot()), "KR_GetNewWorkset");
        Check(KR_CreateDefaultWorkset(workset.Get()), "KR_CreateDefaultWorkset");
        ApplyScaling(workset.Get(), o.scaling, 0, static_cast<int>(b.xNames.size()));
        ApplyScaling(workset.Get(), o.scaling, 1, static_cast<int>(b.yNames.size()));
        PhaseTimes::Mark("workset");
        IntVector numbers;
        Check(KR_CreateModel(workset.Get(), 0, ModelType(o.method), numbers.Slot()), "KR_CreateModel");
        Check(KR_GetDataFromIntVector(numbers.Get(), 1, &number), "KR_GetDataFromIntVector");
        result.model.xNames = WorksetNames(workset.Get(), 0);
        result.model.yNames = WorksetNames(workset.Get(), 1);
        PhaseTimes::Mark("create-model");
    } // every workset is released before the project is saved or closed

    KR_Model model = nullptr; // owned by the project handle
    Check(KR_GetModel(project.Get(), number, &model), "KR_GetModel");
    PhaseTimes::Mark("get-model");
    // Observation i in group i mod G, as in the default workset's seven.
    Check(KR_SetCVGroupAsEveryNthObservation(model, o.cvGroups), "KR_SetCVGroupAsEveryNthObservation");
    FitComponents(o, model);
    PhaseTimes::Mark("fit");
    ModelSummary summary = Summarise(project.Get(), number, model);
    summary.xNames = std::move(result.model.xNames);
    summary.yNames = std::move(result.model.yNames);
    result.model = std::move(summary);
    result.perComponent = ComponentFits(model, result.model);
    result.parameters = ModelParameters(model, result.model);
    result.training = TrainingResults(model, result.model, b.observationNames);
    PhaseTimes::Mark("results");
    if (newRows)
        result.prediction = PredictRows(model, result.model, *newRows, o.predictFile);
    PhaseTimes::Mark("predict");
    if (update)
        Check(KR_Save(project.Get()), "KR_Save", o.saveProject);
    PhaseTimes::Mark("save");
    Check(KR_CloseProject(project.Slot()), "KR_CloseProject");
    PhaseTimes::Mark("close");
    if (update)
        update->Commit();
    PhaseTimes::Mark("commit");
    return result;
}

PredictResult PredictWithStoredModel(const Options& o, const CsvTable& newRows)
{
    PrepareLibrary(o);
    Project project;
    Check(KR_OpenProject(o.project.c_str(), nullptr, project.Slot()), "KR_OpenProject", o.project);
    KR_ModelInfo info{};
    if (KR_GetModelInfo(project.Get(), o.model, &info) == KR_E_MODEL_NOT_FOUND)
        throw DemoError(o.project + " has no model " + std::to_string(o.model));
    KR_Model model = nullptr;
    Check(KR_GetModel(project.Get(), o.model, &model), "KR_GetModel");
    PredictResult result;
    result.model = Summarise(project.Get(), o.model, model);
    {
        Workset workset;
        Check(KR_GetWorksetCopy(model, workset.Slot()), "KR_GetWorksetCopy");
        result.model.xNames = WorksetNames(workset.Get(), 0);
        result.model.yNames = WorksetNames(workset.Get(), 1);
    }
    result.prediction = PredictRows(model, result.model, newRows, o.csvFile);
    return result;
}
} // namespace demo
