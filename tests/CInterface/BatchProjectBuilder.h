// The batch project of the batch interface's tests: nlme's Milk (one batch
// per cow, phase "Lactation") and a two-phase Theoph (one batch per subject,
// phase "Absorption" up to the peak concentration, "Elimination" after it),
// from tests/fixtures/batchapi (gen_batch_data.R).
//
// Datasets are made through the library's classes (the interface imports no
// batch data); the models through the exported functions as a host makes
// them: a PLS class group of each dataset with its maturity (Time) as Y, so
// that every class model is a batch evolution (phase) model. Models:
//   -1 Milk group,   1 Lactation (protein, Diet; 2 components)
//   -2 Theoph group, 2 Absorption, 3 Elimination (conc, Wt, Dose; 2 components)
//    4 batch-level PCA model of Theoph (dataset 3 "Theoph BL": the duration
//      and the first scores of both phases per subject; 2 components)
//    5 batch-level PCA model of Milk (dataset 4 "Milk BL": the duration and
//      the first scores per cow, and dataset 5 "Milk BC" of batch
//      conditions: the cow's diet; 2 components)
#pragma once

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CInterface/KRMModel.h"
#include "CInterface/KRMProject.h"
#include "CInterface/KRMWorkset.h"
#include "CInterface/KRModel.h"
#include "CInterface/KRProjectFunctions.h"
#include "CInterface/KRVectors.h"
#include "dvstream/StreamSourceInPlace.h"
#include "handles/KRProject.h"
#include "nc/batchlevel/CreateBatchLevel.h"
#include "nc/dataset/CreateBatchLevelInfo.h"
#include "nc/dataset/BatchImportSettings.h"
#include "nc/dataset/BatchUtilities.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/dataset.h"
#include "nc/model/OnionModel.h"

namespace batch_project
{
inline constexpr int kComponents = 2;

struct Table
{
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
};

inline bool ReadTable(const std::string& strPath, Table& rTable)
{
    std::ifstream in(strPath);
    std::string strLine;
    while (std::getline(in, strLine)) {
        std::vector<std::string> cells;
        std::stringstream line(strLine);
        std::string strCell;
        while (std::getline(line, strCell, ','))
            cells.push_back(strCell);
        if (rTable.header.empty())
            rTable.header = cells;
        else
            rTable.rows.push_back(cells);
    }
    return !rTable.rows.empty();
}

// One dataset of batch data: observation name, batch and phase identifiers,
// the phase number as the observation's class; Y columns marked.
inline void AddBatchDataset(KRXProject& project, int iNumber, const std::string& strName,
                            const std::vector<std::string>& variables, const std::vector<int>& yColumns,
                            const std::vector<std::vector<float>>& values, const std::vector<std::string>& batches,
                            const std::vector<std::string>& phases, const std::vector<std::string>& names)
{
    const int nCols = static_cast<int>(variables.size());
    const int nRows = static_cast<int>(values.size());
    NCIntegralVector<unsigned int, 0u> ids(nCols);
    for (int c = 1; c <= nCols; ++c) {
        ids(c) = project.GenerateUniqueID();
        auto pInfo = std::make_unique<QuantitativeVariableInfo>(variables[static_cast<size_t>(c - 1)], ids[c], "", -1,
                                                                -1, VariableInfo::REGULAR_VARIABLE);
        for (const int y : yColumns)
            if (y == c - 1)
                pInfo->SetBlock(VariableInfo::Y_BLOCK);
        project.GetVariables().AddVariable(std::move(pInfo), nullptr);
    }
    const std::vector<std::string>& classes = project.GetClassNames();
    ObservationInfoVector rows;
    for (int r = 0; r < nRows; ++r) {
        const auto ur = static_cast<size_t>(r);
        auto pInfo = std::make_unique<ObservationInfo>(std::vector<std::string>{names[ur], batches[ur], phases[ur]},
                                                       project.GenerateUniqueID());
        for (size_t k = 0; k < classes.size(); ++k)
            if (classes[k] == phases[ur])
                pInfo->SetObsInteger(static_cast<int>(k) + 1);
        rows.push_back(project.GetObservations().Add(std::move(pInfo), nullptr));
    }
    NCDataMatrix<float> matrix(nRows, nCols);
    for (int r = 1; r <= nRows; ++r)
        for (int c = 1; c <= nCols; ++c)
            matrix(r, c, values[static_cast<size_t>(r - 1)][static_cast<size_t>(c - 1)]);
    const auto pBatches = BatchUtilities::CreateBatchInfoVector(project.GetObservations(), rows);
    auto pDataSet = NCDataSet::Create(project.GetSelf(), strName, iNumber, &matrix, std::move(rows), &ids, {1, 2, 3},
                                      {1}, nullptr, pBatches.get());
    pDataSet->SetSource(NCDataContainerBase::eBatch, 0);
    project.SaveDataSet(pDataSet);
}

// The datasets of the file (Milk 1, Theoph 2); false when a fixture cannot
// be read.
inline bool BuildDatasets(KRXProject& project, const std::string& strFixtures)
{
    Table milk, theoph;
    if (!ReadTable(strFixtures + "/milk.csv", milk) || !ReadTable(strFixtures + "/theoph.csv", theoph))
        return false;
    auto& observations = project.GetObservations();
    observations.AddSecondaryID("$BatchID");
    observations.SetRawBatchID(2);
    observations.AddSecondaryID("$PhaseID");
    observations.SetRawPhaseID(3);
    BatchImportSettings settings;
    settings.meProjectType = BatchImportSettings::eBatchProject;
    settings.miBatchSeries = 2;
    settings.miPhaseSeries = 3;
    project.SetBatchImportSettings(&settings);
    project.SetClassNames({"Lactation", "Absorption", "Elimination"});

    std::vector<std::vector<float>> values;
    std::vector<std::string> batches, phases, names;
    for (const auto& row : milk.rows) { // Cow, Time, protein, Diet
        values.push_back({std::stof(row[2]), std::stof(row[3]), std::stof(row[1])});
        batches.push_back(row[0]);
        phases.push_back("Lactation");
        names.push_back(row[0] + "_" + row[1]);
    }
    AddBatchDataset(project, 1, "Milk", {"protein", "Diet", "Time"}, {2}, values, batches, phases, names);
    values.clear();
    batches.clear();
    phases.clear();
    names.clear();
    for (const auto& row : theoph.rows) { // Subject, Phase, Time, conc, Wt, Dose
        values.push_back({std::stof(row[3]), std::stof(row[4]), std::stof(row[5]), std::stof(row[2])});
        batches.push_back(row[0]);
        phases.push_back(row[1] == "1" ? "Absorption" : "Elimination");
        names.push_back(row[0] + "_" + row[2]);
    }
    AddBatchDataset(project, 2, "Theoph", {"conc", "Wt", "Dose", "Time"}, {3}, values, batches, phases, names);
    return true;
}

// The class group of one dataset (PLS unless eType says otherwise), each
// class model fitted with nComponents components; 0 or the first failing
// code. The class models' numbers are appended to pModels when given.
inline int BuildGroup(KR_Project hProject, int iDataset, int nComponents = kComponents,
                      std::vector<int>* pModels = nullptr, KR_ModelType eType = KR_PLS_Class)
{
    KR_IntVector hDatasets = nullptr;
    KR_Workset hWorkset = nullptr;
    KR_IntVector hNumbers = nullptr;
    int iCode = KR_InitIntVector(&hDatasets, 1);
    if (iCode == 0)
        iCode = KR_SetDataInIntVector(hDatasets, 1, iDataset);
    if (iCode == 0)
        iCode = KR_GetNewWorkset(hProject, hDatasets, &hWorkset);
    if (iCode == 0)
        iCode = KR_CreateDefaultWorkset(hWorkset);
    if (iCode == 0)
        iCode = KR_CreateModel(hWorkset, 1, eType, &hNumbers);
    int nModels = 0;
    if (iCode == 0)
        iCode = KR_GetIntVectorSize(hNumbers, &nModels);
    for (int i = 1; iCode == 0 && i <= nModels; ++i) {
        int iModel = 0;
        iCode = KR_GetDataFromIntVector(hNumbers, i, &iModel);
        if (iCode != 0 || iModel <= 0)
            continue;
        if (pModels)
            pModels->push_back(iModel);
        KR_Model hModel = nullptr;
        iCode = KR_GetModel(hProject, iModel, &hModel);
        for (int a = 1; iCode == 0 && a <= nComponents; ++a)
            iCode = KR_CalculateNextComponent(hModel);
    }
    KR_ClearIntVector(&hNumbers);
    KR_ReleaseWorkset(hWorkset);
    KR_ClearIntVector(&hDatasets);
    return iCode;
}

// The batch-level dataset of the group of a phase model with nPhases
// phases (its number, or -1).
inline int BuildBatchLevelDataset(KR_Project hProject, int iPhaseModel, std::size_t nPhases, const char* szName)
{
    KRProject* pHandle = KRHandleBase::Find<KRProject>(hProject);
    if (!pHandle)
        return -1;
    KRXProject& project = pHandle->GetProject();
    CreateBatchLevelComponents recipe;
    if (!recipe.InitModels(iPhaseModel, project) || recipe.mModelsVec.size() != nPhases)
        return -1;
    CreateBatchLevelInfo record;
    BatchLevelComponent duration, scores;
    duration.meType = BatchLevelComponent::DURATION;
    scores.meType = BatchLevelComponent::SCORES;
    scores.miComponent = 1;
    record.mvComponents = {scores, duration};
    record.mbUseAverageBatch = false;
    recipe.mCreateBatchLevelInfoVector.assign(nPhases, record);
    recipe.mstrName = szName;
    CreateBatchLevel builder(project, recipe);
    const auto datasets = builder.Execute(nullptr);
    return datasets.size() == 1 ? datasets.front()->GetNumber() : -1;
}

// The batch conditions of Milk as a dataset of kind 0x40 (number iNumber):
// one row per batch-level observation of the Milk batch-level dataset, the
// cow's diet (an ordinary variable "Diet BC"); false when it cannot be made.
inline bool BuildBatchConditionDataset(KR_Project hProject, int iBatchLevel, int iNumber)
{
    KRProject* pHandle = KRHandleBase::Find<KRProject>(hProject);
    if (!pHandle)
        return false;
    KRXProject& project = pHandle->GetProject();
    const auto pMilk = project.GetDataSet(1);
    const auto pLevel = project.GetDataSet(iBatchLevel);
    if (!pMilk || !pLevel)
        return false;
    const NCDataMatrix<float> milk = pMilk->GetData(false, nullptr);
    std::map<std::string, float> diet;
    const ObservationInfoVector& milkRows = pMilk->GetObservationInfoVector();
    for (int r = milkRows.Size(); r >= 1; --r)
        diet[milkRows[r]->GetUserID(2)] = milk[r][2];
    const ObservationInfoVector& rows = pLevel->GetObservationInfoVector();
    NCDataMatrix<float> values(rows.Size(), 1);
    for (int r = 1; r <= rows.Size(); ++r) {
        const auto it = diet.find(rows[r]->GetUserID(1).substr(1));
        if (it == diet.end())
            return false;
        values(r, 1, it->second);
    }
    NCIntegralVector<unsigned int, 0u> ids(1);
    ids(1) = project.GenerateUniqueID();
    project.GetVariables().AddVariable(
        std::make_unique<QuantitativeVariableInfo>("Diet BC", ids[1], "", -1, -1, VariableInfo::REGULAR_VARIABLE),
        nullptr);
    auto pDataSet = NCDataSet::Create(project.GetSelf(), "Milk BC", iNumber, &values, ObservationInfoVector(rows), &ids,
                                      {1}, {1}, nullptr, nullptr);
    pDataSet->SetSource(NCDataContainerBase::eBatchCondition, 0);
    project.SaveDataSet(pDataSet);
    return true;
}

// A model of iType on the default workset of datasets, fitted with
// kComponents components: 0 or the first failing code. Its number goes to
// pModel when given.
inline int BuildModel(KR_Project hProject, const std::vector<int>& datasets, KR_ModelType eType, int* pModel = nullptr)
{
    KR_IntVector hDatasets = nullptr;
    KR_Workset hWorkset = nullptr;
    KR_IntVector hNumbers = nullptr;
    int iCode = KR_InitIntVector(&hDatasets, static_cast<int>(datasets.size()));
    for (size_t d = 0; iCode == 0 && d < datasets.size(); ++d)
        iCode = KR_SetDataInIntVector(hDatasets, static_cast<int>(d) + 1, datasets[d]);
    if (iCode == 0)
        iCode = KR_GetNewWorkset(hProject, hDatasets, &hWorkset);
    if (iCode == 0)
        iCode = KR_CreateDefaultWorkset(hWorkset);
    if (iCode == 0)
        iCode = KR_CreateModel(hWorkset, 0, eType, &hNumbers);
    int iModel = 0;
    if (iCode == 0)
        iCode = KR_GetDataFromIntVector(hNumbers, 1, &iModel);
    KR_Model hModel = nullptr;
    if (iCode == 0)
        iCode = KR_GetModel(hProject, iModel, &hModel);
    if (iCode == 0 && pModel)
        *pModel = iModel;
    for (int a = 1; iCode == 0 && a <= kComponents; ++a)
        iCode = KR_CalculateNextComponent(hModel);
    KR_ClearIntVector(&hNumbers);
    KR_ReleaseWorkset(hWorkset);
    KR_ClearIntVector(&hDatasets);
    return iCode;
}

// Writes the batch project to strPath: 0, or the code (or -1) of the first
// failure.
inline int WriteBatchProject(const std::string& strPath, const std::string& strFixtures)
{
    {
        MemCompoundFileStreamSource empty;
        empty.Open();
        if (!empty.Save(strPath))
            return -1;
    }
    {
        auto pSource = std::make_shared<PureCompoundFileStreamSource>();
        if (!pSource->Open(strPath, false))
            return -1;
        auto pProject = KRXProject::Create();
        if (!pProject->Init(pSource, true, {}) || !BuildDatasets(*pProject, strFixtures) || !pProject->Save())
            return -1;
        pProject.reset();
        if (!pSource->Close())
            return -1;
    }
    KR_Project hProject = nullptr;
    int iCode = KR_OpenProject(strPath.c_str(), nullptr, &hProject);
    if (iCode == 0)
        iCode = BuildGroup(hProject, 1);
    if (iCode == 0)
        iCode = BuildGroup(hProject, 2);
    int iTheophBL = -1, iMilkBL = -1;
    if (iCode == 0) {
        iTheophBL = BuildBatchLevelDataset(hProject, 2, 2, "Theoph BL");
        iCode = iTheophBL > 0 ? 0 : -1;
    }
    if (iCode == 0)
        iCode = BuildModel(hProject, {iTheophBL}, KR_PCA_X);
    if (iCode == 0) {
        iMilkBL = BuildBatchLevelDataset(hProject, 1, 1, "Milk BL");
        iCode = iMilkBL > 0 && BuildBatchConditionDataset(hProject, iMilkBL, iMilkBL + 1) ? 0 : -1;
    }
    if (iCode == 0)
        iCode = BuildModel(hProject, {iMilkBL, iMilkBL + 1}, KR_PCA_X);
    if (iCode == 0)
        iCode = KR_Save(hProject);
    if (hProject)
        KR_CloseProject(&hProject);
    return iCode;
}
} // namespace batch_project
