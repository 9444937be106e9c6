// A batch project in memory over six cows of nlme::Milk, each split into the
// phases "rise" and "fall" at its protein peak, with a PLS batch evolution
// model per phase (X protein, Y the week) fitted with one component. The
// references come from pandas and numpy
// (tests/fixtures/batchlevel/gen_batchlevel_reference.py).
#pragma once

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nc/batchlevel/CreateBatchLevel.h"
#include "nc/dataset/BatchAligner.h"
#include "nc/dataset/BatchImportSettings.h"
#include "nc/dataset/CreateBatchLevelInfo.h"
#include "nc/model/BatchModel.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/OnionModel.h"
#include "nc/project/WorksetCreator.h"
#include "nc/workset/BatchYVarTreatment.h"
#include "submodules/nc-lib/nc/project/ProjectTestSupport.h"

namespace BatchLevelTest
{
inline std::string DataPath(const std::string& strName)
{
    return std::string(KR_TEST_DATA_DIR) + "/batchlevel/" + strName;
}

// A recipe component.
inline BatchLevelComponent Kind(BatchLevelComponent::EType eType, unsigned int uVar = UNIQUEID_UNKNOWN,
                                int iComponent = -2, int iMask = -2)
{
    BatchLevelComponent c;
    c.meType = eType;
    c.mnVariableID = uVar;
    c.miComponent = iComponent;
    c.miSummaryType = iMask;
    return c;
}

struct Reference
{
    std::map<std::pair<std::string, std::string>, std::vector<double>>
        rows;                         // count last min max mean median std rsd iqr slope
    std::vector<std::string> batches; // in file order
};

inline double ParseNumber(const std::string& s)
{
    return s == "nan" ? -99.0 : std::stod(s);
}

inline Reference ReadReference(const std::string& strStem = "milk")
{
    Reference ref;
    std::ifstream in(DataPath(strStem + "_reference.txt"));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream is(line);
        std::string kind, a, b, v;
        is >> kind >> a >> b;
        std::vector<double> values;
        while (is >> v)
            values.push_back(ParseNumber(v));
        ref.rows[{a, b}] = values;
        if (ref.batches.empty() || ref.batches.back() != a)
            ref.batches.push_back(a);
    }
    return ref;
}

struct MilkProject
{
    std::shared_ptr<MemoryStreamSource> pSource;
    std::shared_ptr<NCProject> pProject;
    Reference ref;
    unsigned int uProtein = 0, uTime = 0;
    unsigned int uSquare = UNIQUEID_UNKNOWN; // the square of the measured variable, when asked for
    std::string strValue = "protein";        // the name of the measured variable
    std::map<std::string, int> phaseModel;   // phase name -> model number
    NCIntVector phaseClasses;                // the phase of each row of dataset 1 (1 rise, 2 fall)

    // Milk ("milk": the protein of each cow) or, the same way, Theoph
    // ("theoph": the concentration of each subject, variable "conc") or
    // ChickWeight ("chickweight": the weight of each chick, one phase).
    // bSquare adds the square of the measured variable ("<name>_sq") to X,
    // which gives the phase models room for a second component. A given
    // source (a ProjectTest::FailingSource, say) takes the project's streams.
    // bSquareNumberedFirst gives the square a lower variable identifier than
    // the measured variable (the columns stay in the same order).
    explicit MilkProject(int nComponents = 1, unsigned int uType = 0x402u, const std::string& strStem = "milk",
                         bool bSquare = false, std::shared_ptr<MemoryStreamSource> pGivenSource = nullptr,
                         bool bSquareNumberedFirst = false)
        : ref(ReadReference(strStem)),
          strValue(strStem == "milk"     ? "protein"
                   : strStem == "theoph" ? "conc"
                                         : "weight")
    {
        ProjectTest::RegisterBuiltInModelClasses({0x101, 0x401, 2, 0x402});
        if (pGivenSource) {
            pSource = std::move(pGivenSource);
            pProject = NCProject::Create(FullProjectServices());
            EXPECT_TRUE(pProject->Init(pSource, true, {}));
        } else {
            pProject = ProjectTest::NewMemoryProject(pSource);
        }
        auto& obs = pProject->GetObservations();
        obs.AddSecondaryID("$BatchID");
        obs.SetRawBatchID(2);
        obs.AddSecondaryID("$PhaseID");
        obs.SetRawPhaseID(3);
        pProject->SetClassNames({"rise", "fall"});
        BatchImportSettings settings;
        settings.meProjectType = BatchImportSettings::eBatchProject;
        settings.miBatchSeries = 2;
        settings.miPhaseSeries = 3;
        pProject->SetBatchImportSettings(&settings);
        if (bSquare && bSquareNumberedFirst)
            uSquare = ProjectTest::AddQuantitativeVariables(*pProject, {strValue + "_sq"})[1];
        auto ids = ProjectTest::AddQuantitativeVariables(*pProject, {strValue, "Time"});
        uProtein = ids[1];
        uTime = ids[2];
        if (bSquare) {
            if (uSquare == UNIQUEID_UNKNOWN)
                uSquare = ProjectTest::AddQuantitativeVariables(*pProject, {strValue + "_sq"})[1];
            ids.resize(3, uSquare);
        }

        std::ifstream in(DataPath(strStem + "_rows.csv"));
        std::string line;
        std::getline(in, line);
        std::vector<std::vector<std::string>> cells;
        while (std::getline(in, line)) {
            std::vector<std::string> row;
            std::stringstream ss(line);
            std::string cell;
            while (std::getline(ss, cell, ','))
                row.push_back(cell);
            if (row.size() == 4)
                row.emplace_back();
            cells.push_back(row);
        }
        ObservationInfoVector rows;
        NCDataMatrix<float> values(static_cast<int>(cells.size()), bSquare ? 3 : 2);
        int r = 0;
        for (const auto& row : cells) {
            ++r;
            const ObservationInfo* p = obs.Add(std::make_unique<ObservationInfo>(
                                                   std::vector<std::string>{row[0] + "_" + row[2], row[0], row[1]},
                                                   pProject->GenerateUniqueID()),
                                               nullptr)
                                           ->AsObservationInfo();
            const_cast<ObservationInfo*>(p)->SetObsInteger(row[1] == "rise" ? 1 : 2);
            rows.push_back(p);
            values(r, 1, row[3].empty() ? -99.0f : std::stof(row[3]));
            values(r, 2, std::stof(row[2]));
            if (bSquare)
                values(r, 3, row[3].empty() ? -99.0f : std::stof(row[3]) * std::stof(row[3]));
        }
        auto pDataSet =
            NCDataSet::Create(pProject->GetSelf(), "Milk", 1, &values, std::move(rows), &ids, {1, 2, 3}, {1}, nullptr);
        pDataSet->SetSource(NCDataContainerBase::eBatch, 0);
        pProject->SaveDataSet(pDataSet);

        phaseClasses = NCIntVector(static_cast<int>(cells.size()));
        for (size_t i = 0; i < cells.size(); ++i)
            phaseClasses(static_cast<int>(i) + 1) = cells[i][1] == "rise" ? 1 : 2;
        phaseModel = AddBatchModel(uType, nComponents, true, true);
    }

    // A batch evolution model of dataset 1 (X the measured variable and, when
    // the project has it and bSquareInX, its square; Y the week), its phase
    // models fitted with nComponents components each when bFit (else left
    // unfitted); its phase models by phase.
    std::map<std::string, int> AddBatchModel(unsigned int uType, int nComponents, bool bSquareInX, bool bFit)
    {
        std::set<int> before;
        for (int i = 1; i <= pProject->GetNumModels(); ++i)
            before.insert(pProject->GetModelNumber(i));
        std::shared_ptr<NCIntVector> pObservations;
        const auto pCreator = WorksetCreator::CreateNewWorkset(*pProject, pObservations, {1}, {});
        WorksetSpec& ws = *pCreator->GetNewSpec();
        // The terms in column order: the measured variable, the week, the square.
        if (uSquare != UNIQUEID_UNKNOWN && !bSquareInX) {
            EXPECT_TRUE(ws.RemoveTerm(3));
        }
        EXPECT_GT(ws.SetBlock(2, BlockE::Y), 0);
        const BatchYVarTreatment treatment(0);
        ws.SetBatchYVarTreatment(uTime, &treatment);
        ws.SetClasses(&phaseClasses);
        pCreator->meModelType = uType;
        ProjectTest::ScriptedSink sink;
        EXPECT_TRUE(pCreator->Execute(true, false, nullptr));
        std::map<std::string, int> phases;
        for (int i = 1; i <= pProject->GetNumModels(); ++i) {
            const int n = pProject->GetModelNumber(i);
            const auto pInfo = pProject->GetModelInfo(n);
            if (n <= 0 || !pInfo || before.count(n) != 0)
                continue;
            phases[pInfo->miClassNumber == 1 ? "rise" : "fall"] = n;
            if (!bFit)
                continue;
            const auto pBase = pProject->GetModel(n);
            auto pModel = std::dynamic_pointer_cast<OnionModel>(pBase);
            EXPECT_NE(pModel, nullptr) << n << (sink.mErrors.empty() ? std::string() : sink.mErrors.back());
            for (int a = 0; pModel && a < nComponents; ++a)
                pModel->NextComponent(nullptr, true, false);
            if (pModel)
                pModel->PostFitSave(false);
            EXPECT_TRUE(pProject->IsModelFitted(n)) << n;
        }
        return phases;
    }

    // A PCA-X model over the dataset with the given components fitted (none:
    // left unfitted); its number.
    int FitLevelModel(int iDataset, int nComponents)
    {
        std::shared_ptr<NCIntVector> pObservations;
        const auto pCreator = WorksetCreator::CreateNewWorkset(*pProject, pObservations, {iDataset}, {});
        pCreator->meModelType = 0x101;
        EXPECT_TRUE(pCreator->Execute(true, false, nullptr));
        const int iModel = pCreator->GetNewSpec()->GetModelNumber();
        if (nComponents == 0)
            return iModel;
        auto pModel = std::dynamic_pointer_cast<OnionModel>(pProject->GetModel(iModel));
        EXPECT_NE(pModel, nullptr);
        for (int a = 0; pModel && a < nComponents; ++a)
            EXPECT_TRUE(pModel->NextComponent(nullptr, true, false));
        if (pModel)
            pModel->PostFitSave(false);
        return iModel;
    }

    // The batch-level dataset of the record for both phase models; null
    // when none was made.
    std::shared_ptr<NCDataSet> BuildLevel(const std::string& strName, const CreateBatchLevelInfo& record)
    {
        CreateBatchLevelComponents recipe;
        EXPECT_TRUE(recipe.InitModels(phaseModel.at("rise"), *pProject));
        recipe.mCreateBatchLevelInfoVector = {record, record};
        recipe.mstrName = strName;
        CreateBatchLevel builder(*pProject, recipe);
        const auto datasets = builder.Execute(nullptr);
        EXPECT_EQ(datasets.size(), 1u);
        return datasets.empty() ? nullptr : datasets.front();
    }

    // The batch-level dataset "Scores" of the first component's scores of
    // every phase.
    std::shared_ptr<NCDataSet> BuildFirstScores()
    {
        CreateBatchLevelInfo record;
        record.mvComponents = {Kind(BatchLevelComponent::SCORES, UNIQUEID_UNKNOWN, 1)};
        return BuildLevel("Scores", record);
    }

    // The batch-level dataset of the first component's scores and the
    // measured variable's mean of every phase.
    std::shared_ptr<NCDataSet> BuildScoresAndMeans(const std::string& strName)
    {
        CreateBatchLevelInfo record;
        record.mvComponents = {Kind(BatchLevelComponent::SCORES, UNIQUEID_UNKNOWN, 1),
                               Kind(BatchLevelComponent::SUMMARY, uProtein, -2, 4)};
        return BuildLevel(strName, record);
    }

    // Two more cows, copies of the first two under the names N1 and N2, in a
    // batch dataset "New cows" of their own that no phase model used.
    void AddUnusedCows()
    {
        const auto pMilk = pProject->GetDataSet(1);
        const std::string strFirst = ref.batches.at(0), strSecond = ref.batches.at(1);
        ObservationInfoVector rows;
        std::vector<int> positions;
        for (int r = 1; r <= pMilk->SizeObservations(); ++r) {
            const ObservationInfo* p = pMilk->GetObservationInfo(r);
            const std::string strCow = p->GetUserID(2);
            if (strCow != strFirst && strCow != strSecond)
                continue;
            const std::string strNew = strCow == strFirst ? "N1" : "N2";
            auto pRow = std::make_unique<ObservationInfo>(
                std::vector<std::string>{strNew + "_" + p->GetUserID(1), strNew, p->GetUserID(3)},
                pProject->GenerateUniqueID());
            pRow->SetObsInteger(p->GetObsInteger());
            rows.push_back(pProject->GetObservations().Add(std::move(pRow), nullptr)->AsObservationInfo());
            positions.push_back(r);
        }
        const NCDataMatrix<float> all = pMilk->GetData(false, nullptr);
        NCDataMatrix<float> values(static_cast<int>(positions.size()), all.SizeColumns());
        for (size_t i = 0; i < positions.size(); ++i)
            for (int c = 1; c <= all.SizeColumns(); ++c)
                values(static_cast<int>(i) + 1, c, all[positions[i]][c]);
        const auto ids = pMilk->GetVarIDs();
        const int iNewCows = pProject->GetDataSetNumber(pProject->GetNumDataSets()) + 1;
        auto pNewCows = NCDataSet::Create(pProject->GetSelf(), "New cows", iNewCows, &values, std::move(rows), &ids,
                                          {1, 2, 3}, {1}, nullptr);
        pNewCows->SetSource(NCDataContainerBase::eBatch, 0);
        pProject->SaveDataSet(pNewCows);
    }

    std::shared_ptr<const NCBatchModel> Model(const std::string& phase) const
    {
        return std::dynamic_pointer_cast<const NCBatchModel>(pProject->GetModel(phaseModel.at(phase)));
    }
};
} // namespace BatchLevelTest
