// Milk in the form release 12 left it: the cows' batch conditions inside the
// batch information, a dataset without the batch flag, and the separate
// batch-level project release 12 made from the phase models. Used by the
// converter's tests and by the generator of the project files of older
// releases (tests/fixtures/batchlevel/make_old_batch_projects.cpp).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MilkBatchProject.h"
#include "nc/dataset/AuxiliaryData.h"
#include "nc/dataset/BatchInfo.h"
#include "nc/workset/ColumnTerm.h"
#include "nc/workset/ExcludeValuesContainer.h"

namespace BatchLevelTest
{
// The number of the project's dataset of that name; 0 when there is none.
inline int FindDataset(const NCProject& project, const std::string& strName)
{
    for (int k = 1; k <= project.GetNumDataSets(); ++k) {
        const int n = project.GetDataSetNumber(k);
        if (const auto p = project.GetDataSetInfo(n); p && p->GetName() == strName)
            return n;
    }
    return 0;
}

// The cows' Diet kept in the batch information (the k-th batch gets the
// value k), a second dataset "Plain" of the same rows without the batch
// flag (its number in rPlain). The Diet values by cow.
inline std::map<std::string, float> MakeRelease12Form(MilkProject& milk, int& rPlain)
{
    const auto diet = ProjectTest::AddQuantitativeVariables(*milk.pProject, {"Diet"});
    const auto pMilk = milk.pProject->GetChangeableDataSet(1);
    BatchInfoVector batches(*pMilk->GetBatchInfoVector());
    batches.SetBatchConditionIDs(diet);
    std::map<std::string, float> expected;
    float value = 0.0f;
    for (auto& pBatch : batches.mvecBatches) {
        pBatch = std::make_shared<BatchInfo>(*pBatch);
        const NCDataVector<float> one(1, ++value);
        pBatch->SetBatchConditionValues(&one);
        expected[pBatch->GetName()] = value;
    }
    pMilk->SetBatchInfoVector(&batches);
    milk.pProject->SaveDataSet(pMilk);

    rPlain = milk.pProject->GetDataSetNumber(milk.pProject->GetNumDataSets()) + 1;
    ObservationInfoVector rows = pMilk->GetObservationInfoVector();
    const NCDataMatrix<float> values = pMilk->GetData(false, nullptr);
    const auto ids = pMilk->GetVarIDs();
    milk.pProject->SaveDataSet(NCDataSet::Create(milk.pProject->GetSelf(), "Plain", rPlain, &values, std::move(rows),
                                                 &ids, {1, 2, 3}, {1}, nullptr));
    return expected;
}

// A one-component PCA of the dataset: its number (0 when none was made) and
// its scores.
inline int FitPCA(NCProject& rProject, int iDataset, NCDataMatrix<float>& rT,
                  const ExcludeValuesContainer* pRules = nullptr)
{
    std::shared_ptr<NCIntVector> pObservations;
    const auto pCreator = WorksetCreator::CreateNewWorkset(rProject, pObservations, {iDataset}, {});
    pCreator->meModelType = 0x101;
    if (pRules)
        pCreator->SetExcludeValuesContainer(pRules);
    if (!pCreator->Execute(true, false, nullptr))
        return 0;
    const int n = pCreator->GetNewSpec()->GetModelNumber();
    auto pModel = std::dynamic_pointer_cast<OnionModel>(rProject.GetModel(n));
    if (!pModel || !pModel->NextComponent(nullptr, true, false))
        return 0;
    pModel->PostFitSave(false);
    rT = pModel->GetT();
    return n;
}

// The release-12 batch-level project of Milk, in memory under the file name
// strFile: one row per cow (named by the cow), the mean protein of each phase
// and a count of the rise phase that the recipe does not make (named without
// the model; the phase, a maturity and the source variable in the identifier
// series 2 to 4), a
// PCA of one component that crops the rise means at 3.3 and exports its
// scores, the auxiliary data saying which variables came from it, and a top
// model on that export. The phase models of the project list it with the
// record of one mean per phase.
struct OldBatchLevelProject
{
    std::shared_ptr<MemoryStreamSource> pSource;
    std::shared_ptr<NCProject> pProject;
    NCIntegralVector<unsigned int, 0u> ids; // the two variables
    NCDataMatrix<float> table;              // the values of its dataset
    NCDataMatrix<float> T, topT;            // the scores of the PCA and of the top model
    int iModel = 0, iTop = 0;
    std::shared_ptr<const NCDataSet> pExport;

    // The maturity series of the c-th variable.
    static std::string Maturity(int c) { return c == 1 ? "7.5" : c == 2 ? "19" : "12"; }

    OldBatchLevelProject(MilkProject& milk, const std::string& strFile = "/old/Milk BL.dkp")
        : pProject(ProjectTest::NewMemoryProject(pSource, strFile)), table(static_cast<int>(milk.ref.batches.size()), 3)
    {
        ids = NCIntegralVector<unsigned int, 0u>(3);
        NCVariables& vars = pProject->GetVariables();
        vars.AddSecondaryID("$PhaseID");
        vars.AddSecondaryID("$MaturityID");
        vars.AddSecondaryID("$SourceID");
        for (int c = 1; c <= 3; ++c) {
            ids(c) = pProject->GenerateUniqueID();
            const std::string strPhase = c == 2 ? "fall" : "rise";
            auto pVar = std::make_unique<QuantitativeVariableInfo>("protein_" + strPhase + (c == 3 ? "_N" : "_AVG"),
                                                                   ids[c], "", -1, -1, VariableInfo::REGULAR_VARIABLE);
            pVar->SetUserID(strPhase, 2, nullptr);
            pVar->SetUserID(Maturity(c), 3, nullptr);
            pVar->SetUserID("protein", 4, nullptr);
            vars.AddVariable(std::move(pVar), nullptr);
        }
        ObservationInfoVector cows;
        int row = 0;
        for (const auto& cow : milk.ref.batches) {
            cows.push_back(pProject->GetObservations().Add(
                std::make_unique<ObservationInfo>(std::vector<std::string>{cow}, pProject->GenerateUniqueID()),
                nullptr));
            ++row;
            table(row, 1, 3.0f + 0.1f * static_cast<float>(row * row % 5));
            table(row, 2, 3.5f - 0.2f * static_cast<float>(row % 3));
            table(row, 3, 2.0f + static_cast<float>(row));
        }
        pProject->SaveDataSet(
            NCDataSet::Create(pProject->GetSelf(), "Milk BL", 1, &table, std::move(cows), &ids, {1}, {1, 2}, nullptr));
        ExcludeValuesContainer rules;
        const ColumnTerm rise(NCUIntVector({ids[1]}), TermLagInfoVector(), nullptr);
        rules.AppendExcludedValues(ExcludeStruct(&rise, 3.3f, -1e6f, -99.0f, -99.0f, 3.3f, -1e6f, ExcludeStruct::Value,
                                                 ExcludeStruct::Value, ExcludeStruct::Value, ExcludeStruct::Value,
                                                 nullptr, 0, -1, -1, {}));
        iModel = FitPCA(*pProject, 1, T, &rules);
        EXPECT_GT(iModel, 0);
        EXPECT_EQ(pProject->GetWSSpec(iModel)->GetExcludeValues().Size(), 1);
        pExport = pProject->SetHierarchicalBaseModel(iModel, 1, 32);
        EXPECT_NE(pExport, nullptr);
        if (!pExport)
            return;
        AuxiliaryData auxiliary;
        for (const unsigned int id : pExport->GetVarIDs()) {
            VectorAndID record;
            record.muVarID = id;
            record.miSourceModel = iModel;
            record.mValues = NCDataVector<float>(static_cast<int>(milk.ref.batches.size()), 0.0f);
            auxiliary.Add(0, record);
        }
        {
            auto pOut = pSource->GetOStream("ncauxiliarydata");
            *pOut << auxiliary;
        }
        iTop = FitPCA(*pProject, pExport->GetNumber(), topT);
        EXPECT_GT(iTop, 0);

        CreateBatchLevelInfo record;
        record.mvComponents = {Kind(BatchLevelComponent::SUMMARY, milk.uProtein, -2, 4)};
        for (const int n : {milk.phaseModel.at("rise"), milk.phaseModel.at("fall")}) {
            auto pInfo = milk.pProject->GetModelInfoCopy(n);
            pInfo->mBatchLevelDatasets = NCIntegralVector<unsigned int, 0u>(1, pProject->GetProjectID());
            pInfo->mBatchLevelNames = NCStringVector(std::vector<std::string>{strFile});
            pInfo->mBatchLevelInfos = {std::make_shared<const CreateBatchLevelInfo>(record)};
            milk.pProject->SaveModelInfo(pInfo.get(), 32);
        }
    }
};
} // namespace BatchLevelTest
