// Batch-level datasets and models rebuilt after the batch evolution model of
// nlme::Milk changed: the recreated dataset equals one built afresh from the
// changed phase models, the model on it is fitted like the old one, and what
// cannot be rebuilt is reported with the verb of the change.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MilkBatchProject.h"
#include "nc/batchlevel/CreateBatchLevel.h"
#include "nc/batchlevel/RecreateBatchLevel.h"
#include "nc/dataset/dataset.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/OnionModel.h"
#include "nc/workset/ColumnTerm.h"
#include "nc/workset/ExcludeValuesContainer.h"
#include "utl/UserComm.h"

namespace kr_test_RecreateBatchLevelTest
{

using namespace BatchLevelTest;

namespace
{
CreateBatchLevelInfo ScoresAndMeans(unsigned int uProtein)
{
    CreateBatchLevelInfo record;
    record.mvComponents = {Kind(BatchLevelComponent::SCORES, UNIQUEID_UNKNOWN, 1),
                           Kind(BatchLevelComponent::SUMMARY, uProtein, -2, 4)};
    return record;
}

std::shared_ptr<NCDataSet> Build(MilkProject& milk, const std::string& strName)
{
    return milk.BuildLevel(strName, ScoresAndMeans(milk.uProtein));
}

std::vector<std::string> VariableNames(const NCDataContainerBase& rData)
{
    std::vector<std::string> names;
    for (int c = 1; c <= rData.SizeVariables(); ++c)
        names.push_back(rData.GetVariableID(c, 1));
    return names;
}

// The change of the batch evolution model: the phase model refitted with n
// components, and what was built on the old one removed with it.
void Change(MilkProject& milk, const std::string& strPhase, int n, int iOldDataset)
{
    auto pModel = std::dynamic_pointer_cast<OnionModel>(milk.pProject->GetModel(milk.phaseModel.at(strPhase)));
    ASSERT_NE(pModel, nullptr);
    pModel->SetNumberOfComponents(n);
    if (milk.pProject->GetDataSetInfo(iOldDataset)) {
        ASSERT_TRUE(milk.pProject->DeleteDataSet(iOldDataset, true, true));
    }
}
} // namespace

TEST(RecreateBatchLevel, ARefitWithOneComponentFewerRebuildsTheDatasetAndItsModel)
{
    MilkProject milk(2);
    ProjectTest::ScriptedSink sink;
    const auto pOld = Build(milk, "Level");
    ASSERT_NE(pOld, nullptr);
    const int iOldDataset = pOld->GetNumber();
    const int iLevel = milk.FitLevelModel(iOldDataset, 1);
    const std::vector<std::string> oldNames = VariableNames(*pOld);

    const int iRise = milk.phaseModel.at("rise");
    RecreateBatchLevel recreate(*milk.pProject, iRise, true);
    Change(milk, "rise", 1, iOldDataset);
    EXPECT_LT(milk.pProject->GetModelIndex(iLevel), 1) << "the model went with its dataset";

    UserComm* pBefore = UserComm::GetUserComm();
    ProjectTest::ScriptedSink host;
    UserComm::SetUserComm(pBefore);
    ASSERT_TRUE(recreate.Execute(iRise, &host));
    EXPECT_EQ(UserComm::GetUserComm(), pBefore) << "the thread's own sink is back";
    EXPECT_EQ(recreate.mstrReport, "");

    // The phase models, then the recreated batch-level model.
    ASSERT_EQ(recreate.mvecNewDatasets.size(), 1u);
    const int iNewDataset = recreate.mvecNewDatasets.front();
    ASSERT_EQ(recreate.mvecNewModels.size(), 3u);
    EXPECT_EQ(recreate.mvecNewModels[0], std::min(iRise, milk.phaseModel.at("fall")));
    EXPECT_EQ(recreate.mvecNewModels[1], std::max(iRise, milk.phaseModel.at("fall")));
    const int iNewLevel = recreate.mvecNewModels[2];

    // The dataset equals one built afresh from phase models changed alike
    // (in a project of its own: one project builds a recipe once).
    const auto pNew = milk.pProject->GetDataSet(iNewDataset);
    ASSERT_NE(pNew, nullptr);
    EXPECT_EQ(pNew->GetName(), "Level");
    EXPECT_EQ(VariableNames(*pNew), oldNames);
    MilkProject fresh(2);
    Change(fresh, "rise", 1, -1);
    const auto pFresh = Build(fresh, "Level");
    ASSERT_NE(pFresh, nullptr);
    EXPECT_EQ(VariableNames(*pFresh), oldNames);
    const NCDataMatrix<float> a = pNew->GetData(false, nullptr);
    const NCDataMatrix<float> b = pFresh->GetData(false, nullptr);
    ASSERT_EQ(a.SizeRows(), b.SizeRows());
    ASSERT_EQ(a.SizeColumns(), b.SizeColumns());
    for (int r = 1; r <= a.SizeRows(); ++r)
        for (int c = 1; c <= a.SizeColumns(); ++c)
            EXPECT_EQ(a[r][c], b[r][c]) << r << " " << c;

    // The model works on the new dataset and is fitted as before.
    const auto pInfo = milk.pProject->GetModelInfo(iNewLevel);
    ASSERT_NE(pInfo, nullptr);
    EXPECT_EQ(pInfo->mDatasets, (std::vector<int>{iNewDataset}));
    EXPECT_TRUE(milk.pProject->IsModelFitted(iNewLevel));
    EXPECT_EQ(pInfo->SizeComponents(), 1);
    EXPECT_EQ(iNewLevel, iLevel) << "a number that is free again is taken back";
}

TEST(RecreateBatchLevel, WithoutRefitNoDependentModelIsTouched)
{
    MilkProject milk(2);
    ProjectTest::ScriptedSink sink;
    const auto pOld = Build(milk, "Level");
    ASSERT_NE(pOld, nullptr);
    milk.FitLevelModel(pOld->GetNumber(), 1);
    const int iRise = milk.phaseModel.at("rise");
    const int nModels = milk.pProject->GetNumModels();
    RecreateBatchLevel recreate(*milk.pProject, iRise, false);
    Change(milk, "rise", 1, pOld->GetNumber());
    const int nAfterChange = milk.pProject->GetNumModels();
    ASSERT_TRUE(recreate.Execute(iRise, nullptr));
    EXPECT_EQ(recreate.mvecNewModels.size(), 2u) << "the phase models only";
    EXPECT_EQ(recreate.mvecNewDatasets.size(), 1u);
    EXPECT_EQ(milk.pProject->GetNumModels(), nAfterChange);
    EXPECT_LE(nAfterChange, nModels);
}

TEST(RecreateBatchLevel, AnUnfittedModelIsRecreatedUnfitted)
{
    MilkProject milk(2);
    ProjectTest::ScriptedSink sink;
    const auto pOld = Build(milk, "Level");
    ASSERT_NE(pOld, nullptr);
    const int iUnfitted = milk.FitLevelModel(pOld->GetNumber(), 0);
    ASSERT_FALSE(milk.pProject->IsModelFitted(iUnfitted));
    RecreateBatchLevel recreate(*milk.pProject, milk.phaseModel.at("rise"), true);
    Change(milk, "rise", 1, pOld->GetNumber());
    // A thread without a sink of its own does not keep the host's.
    ProjectTest::ScriptedSink host;
    UserComm* pSaved = UserComm::SetUserComm(nullptr);
    ASSERT_TRUE(recreate.Execute(milk.phaseModel.at("rise"), &host));
    UserComm* pNow = UserComm::SetUserComm(pSaved);
    EXPECT_NE(pNow, &host);
    // A sink made on demand since then belongs to whoever replaces it.
    if (pNow != &host)
        delete pNow;
    EXPECT_EQ(recreate.mstrReport, "");
    ASSERT_EQ(recreate.mvecNewModels.size(), 3u);
    EXPECT_EQ(recreate.mvecNewModels.back(), iUnfitted);
    EXPECT_FALSE(milk.pProject->IsModelFitted(iUnfitted));
    EXPECT_EQ(milk.pProject->GetModelInfo(iUnfitted)->mDatasets, (std::vector<int>{recreate.mvecNewDatasets.at(0)}));
}

TEST(RecreateBatchLevel, OneUnfittedModelAtMostAndTheReportSaysSoWithTheVerbOfTheChange)
{
    // The constructor's number: "recreated"; the other phase model of the
    // same batch model stands for it: "copied".
    for (const std::string phase : {"rise", "fall"}) {
        SCOPED_TRACE(phase);
        MilkProject milk(2);
        ProjectTest::ScriptedSink sink;
        const auto pOld = Build(milk, "Level");
        ASSERT_NE(pOld, nullptr);
        const int iFirst = milk.FitLevelModel(pOld->GetNumber(), 1);
        const int iSecond = milk.FitLevelModel(pOld->GetNumber(), 1);
        ASSERT_LT(iFirst, iSecond);
        const std::string strFirst = milk.pProject->GetModelInfo(iFirst)->FormatName();
        const std::string strSecond = milk.pProject->GetModelInfo(iSecond)->FormatName();
        RecreateBatchLevel recreate(*milk.pProject, milk.phaseModel.at("rise"), true);
        // Both phase models lose their components: the dataset is rebuilt
        // with the means alone, the scores the models used are gone.
        Change(milk, "rise", 0, pOld->GetNumber());
        Change(milk, "fall", 0, pOld->GetNumber());
        ASSERT_TRUE(recreate.Execute(milk.phaseModel.at(phase), nullptr));
        const std::string verb = phase == "rise" ? "recreated" : "copied";
        EXPECT_EQ(recreate.mstrReport, "Model " + strFirst +
                                           "\nThe variables in the new model are different from the original one.\n"
                                           "Settings has been copied as far as possible.\n\n"
                                           "Model " +
                                           strSecond + " could not be " + verb +
                                           ", we only allow one unfitted model.\n");
        ASSERT_EQ(recreate.mvecNewDatasets.size(), 1u);
        EXPECT_EQ(VariableNames(*milk.pProject->GetDataSet(recreate.mvecNewDatasets[0])),
                  (std::vector<std::string>{"protein_rise_AVG.M" + std::to_string(milk.phaseModel.at("rise")),
                                            "protein_fall_AVG.M" + std::to_string(milk.phaseModel.at("fall"))}));
        // The first model is there again, on the new dataset, unfitted.
        ASSERT_EQ(recreate.mvecNewModels.size(), 3u);
        EXPECT_EQ(recreate.mvecNewModels.back(), iFirst);
        EXPECT_FALSE(milk.pProject->IsModelFitted(iFirst));
        EXPECT_LT(milk.pProject->GetModelIndex(iSecond), 1);
    }
}

TEST(RecreateBatchLevel, CroppingIsCarriedOverToTheVariableOfTheSameName)
{
    MilkProject milk(2);
    ProjectTest::ScriptedSink sink;
    const auto pOld = Build(milk, "Level");
    ASSERT_NE(pOld, nullptr);
    const std::string strMean = "protein_rise_AVG.M" + std::to_string(milk.phaseModel.at("rise"));
    unsigned int uMean = 0;
    for (int c = 1; c <= pOld->SizeVariables(); ++c)
        if (pOld->GetVariableID(c, 1) == strMean)
            uMean = pOld->GetVarID(c);
    ASSERT_NE(uMean, 0u);
    // A PCA of the level data that crops the rise means at 3.3.
    std::shared_ptr<NCIntVector> pObservations;
    const auto pCreator = WorksetCreator::CreateNewWorkset(*milk.pProject, pObservations, {pOld->GetNumber()}, {});
    pCreator->meModelType = 0x101;
    ExcludeValuesContainer rules;
    const ColumnTerm mean(NCUIntVector({uMean}), TermLagInfoVector(), nullptr);
    rules.AppendExcludedValues(ExcludeStruct(&mean, 3.3f, -1e6f, -99.0f, -99.0f, 3.3f, -1e6f, ExcludeStruct::Value,
                                             ExcludeStruct::Value, ExcludeStruct::Value, ExcludeStruct::Value, nullptr,
                                             0, -1, -1, {}));
    pCreator->SetExcludeValuesContainer(&rules);
    ASSERT_TRUE(pCreator->Execute(true, false, nullptr));
    const int iLevel = pCreator->GetNewSpec()->GetModelNumber();
    ASSERT_EQ(milk.pProject->GetWSSpec(iLevel)->GetExcludeValues().Size(), 1);

    RecreateBatchLevel recreate(*milk.pProject, milk.phaseModel.at("rise"), true);
    Change(milk, "rise", 1, pOld->GetNumber());
    ASSERT_TRUE(recreate.Execute(milk.phaseModel.at("rise"), nullptr));
    EXPECT_EQ(recreate.mstrReport, "");
    const auto pNewSpec = milk.pProject->GetWSSpec(recreate.mvecNewModels.back());
    ASSERT_NE(pNewSpec, nullptr);
    ASSERT_EQ(pNewSpec->GetExcludeValues().Size(), 1);
    const unsigned int uNew = (*pNewSpec->GetExcludeValues()[1].mColumnTerm.GetMotherVariables())[1];
    EXPECT_EQ(std::as_const(*milk.pProject).GetVariables().GetVariableInfo(uNew)->GetUserID(1), strMean);
}

// The alarm limits of a rebuilt batch-level model come along with it; limits
// whose stored text does not read whole are not copied as an empty list.
TEST(RecreateBatchLevel, TheModelKeepsItsAlarmLimitsAndDamagedOnesAreNotCopied)
{
    const std::string strLimits = R"([{"limits":{"hi":2},"type":"DModX"}])";
    for (const bool bDamaged : {false, true}) {
        MilkProject milk(2);
        ProjectTest::ScriptedSink sink;
        const auto pOld = Build(milk, "Level");
        ASSERT_NE(pOld, nullptr);
        const int iOldDataset = pOld->GetNumber();
        const int iLevel = milk.FitLevelModel(iOldDataset, 1);
        const std::string strStream = "ncAlarmsAndLimits" + std::to_string(iLevel);
        milk.pSource->SetBytes(strStream, bDamaged ? std::string("[{") : strLimits);

        const int iRise = milk.phaseModel.at("rise");
        RecreateBatchLevel recreate(*milk.pProject, iRise, true);
        Change(milk, "rise", 1, iOldDataset);
        ProjectTest::ScriptedSink host;
        ASSERT_TRUE(recreate.Execute(iRise, &host)) << bDamaged;
        ASSERT_EQ(recreate.mvecNewModels.size(), 3u);
        const int iNewLevel = recreate.mvecNewModels[2];
        const std::string strNew = "ncAlarmsAndLimits" + std::to_string(iNewLevel);
        if (bDamaged)
            EXPECT_FALSE(milk.pSource->StreamExists(strNew)) << "nothing copied over the rebuilt model";
        else
            EXPECT_EQ(milk.pSource->GetBytes(strNew), strLimits);
    }
}
} // namespace kr_test_RecreateBatchLevelTest
