// Removing a measured variable, or the whole batch dataset, of nlme::Milk:
// the phase models that use it go after one question, and with them the
// batch-level dataset made from them and the model fitted on it. Deleting
// the batch-level dataset alone unlinks it from the phase models.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "MilkBatchProject.h"
#include "nc/dataset/dataset.h"
#include "nc/model/ModelInfo.h"

namespace kr_test_DeletingBatchVariablesTest
{

using namespace BatchLevelTest;

namespace
{
// Milk with the batch-level dataset "Level" of the phase models' scores and
// means.
struct MilkWithLevel : ::testing::Test
{
    MilkProject milk{1};
    ProjectTest::ScriptedSink sink;
    std::shared_ptr<NCDataSet> pLevel = milk.BuildScoresAndMeans("Level");
    int iLevel = pLevel ? pLevel->GetNumber() : 0;
    NCProject& project = *milk.pProject;
};
} // namespace

TEST_F(MilkWithLevel, TheBatchLevelDatasetGoesWithThePhaseModelsWithoutASecondQuestion)
{
    ASSERT_NE(pLevel, nullptr);
    const int iLevelModel = milk.FitLevelModel(iLevel, 1);
    ASSERT_GT(iLevelModel, 0);
    ASSERT_EQ(project.GetNumDataSets(), 2);
    const int nModels = project.GetNumModels();
    ASSERT_GE(nModels, 3);

    NCIntegralVector<unsigned int, 0u> removed(1);
    removed(1) = milk.uProtein;
    // Declined: nothing changes.
    sink.mAnswers = {0};
    EXPECT_FALSE(project.DeleteAllModels(1, &removed));
    EXPECT_EQ(sink.mQuestions.size(), 1u);
    EXPECT_EQ(project.GetNumModels(), nModels);
    EXPECT_NE(project.GetDataSetInfo(iLevel), nullptr);

    sink.mQuestions.clear();
    sink.mDetails.clear();
    EXPECT_TRUE(project.DeleteAllModels(1, &removed));
    ASSERT_EQ(sink.mDetails.size(), 1u);
    EXPECT_EQ(sink.mDetails[0].rfind("Delete Model: The following models will be deleted:", 0), 0u) << sink.mDetails[0];
    for (const auto& [strPhase, iModel] : milk.phaseModel)
        EXPECT_EQ(project.GetModelInfo(iModel), nullptr) << strPhase;
    EXPECT_EQ(project.GetModelInfo(iLevelModel), nullptr);
    EXPECT_EQ(project.GetDataSetInfo(iLevel), nullptr);
    EXPECT_EQ(project.GetNumDataSets(), 1);
}
// Deleting the batch dataset names its phase models and the batch-level
// dataset in one question; a yes takes the model on that dataset too.
TEST_F(MilkWithLevel, DeletingTheBatchDatasetAsksAboutTheBatchLevelDatasetAndItsModels)
{
    ASSERT_NE(pLevel, nullptr);
    const int iLevelModel = milk.FitLevelModel(iLevel, 1);
    std::set<int> models;
    for (int k = 1; k <= project.GetNumModels(); ++k)
        if (const int m = project.GetModelNumber(k); m > 0)
            models.insert(m);
    ASSERT_TRUE(models.count(iLevelModel));
    // The models of the batch dataset are named; the model on the
    // batch-level dataset goes with that dataset.
    std::set<int> phaseModels;
    for (const auto& [strPhase, iModel] : milk.phaseModel)
        phaseModels.insert(iModel);
    std::string strExpected =
        "Delete Dataset: The following models and datasets will be removed if you delete the dataset.\n";
    for (const int m : phaseModels)
        strExpected += "Model " + std::to_string(m) + "\n";
    strExpected += "Dataset Level\n";

    sink.mAnswers = {0};
    EXPECT_FALSE(project.DeleteDataSet(1, true, false));
    ASSERT_EQ(sink.mDetails.size(), 1u);
    EXPECT_EQ(sink.mDetails[0], strExpected);
    EXPECT_EQ(project.GetNumDataSets(), 2);
    EXPECT_NE(project.GetModelInfo(iLevelModel), nullptr);

    EXPECT_TRUE(project.DeleteDataSet(1, true, false));
    EXPECT_EQ(project.GetNumDataSets(), 0);
    for (const int m : models)
        EXPECT_EQ(project.GetModelInfo(m), nullptr) << m;
}

namespace
{
// Answers as scripted, noting the models the project has when asked.
struct CountingSink : ProjectTest::ScriptedSink
{
    explicit CountingSink(const NCProject& project) : mrProject(project) {}
    int AskUserYesNo(const UserCommMessage& message, const UserCommMessage& information, const UserCommMessage& caption,
                     int iDefault) override
    {
        mModelsWhenAsked.push_back(mrProject.GetNumModels());
        return ProjectTest::ScriptedSink::AskUserYesNo(message, information, caption, iDefault);
    }
    const NCProject& mrProject;
    std::vector<int> mModelsWhenAsked;
};
} // namespace

// Milk with the square of protein: the phase models of one batch model use
// it in X, those of a second do not; a batch-level dataset made from the
// second holds the square's mean. Removing the square asks about the first
// model's phase models and deletes them, then asks about that dataset: a no
// to that second question keeps the dataset and the second model's phase
// models (the first's are gone), and a later yes takes the dataset.
TEST(DeletingBatchVariables, TheDatasetQuestionComesAfterTheModelsAreDeletedAndANoKeepsTheDataset)
{
    MilkProject milk(1, 0x402u, "milk", true);
    NCProject& project = *milk.pProject;
    const std::map<std::string, int> withSquare = milk.phaseModel;
    const std::map<std::string, int> without = milk.AddBatchModel(0x402u, 1, false, true);
    ASSERT_EQ(without.size(), 2u);
    milk.phaseModel = without;
    CreateBatchLevelInfo record;
    record.mvComponents = {Kind(BatchLevelComponent::SUMMARY, milk.uSquare, -2, 4)};
    const auto pLevel = milk.BuildLevel("SquareMeans", record);
    ASSERT_NE(pLevel, nullptr);
    const int iLevel = pLevel->GetNumber();
    const int nModels = project.GetNumModels();

    std::string strModels = "Delete Model: The following models will be deleted:\n\n";
    std::set<int> squared;
    for (const auto& [strPhase, iModel] : withSquare)
        squared.insert(iModel);
    for (const int iModel : squared)
        strModels +=
            "Model " + std::to_string(iModel) + " - '" + project.GetModelInfo(iModel)->GetDescription() + "'\n";
    const std::string strDataset =
        "Delete Dataset: The following datasets and their dependent models will be removed: " + std::to_string(iLevel) +
        ".";
    NCIntegralVector<unsigned int, 0u> removed(1);
    removed(1) = milk.uSquare;
    {
        CountingSink sink(project);
        sink.mAnswers = {1, 0};
        EXPECT_FALSE(project.DeleteAllModels(1, &removed));
        ASSERT_EQ(sink.mDetails.size(), 2u);
        EXPECT_EQ(sink.mDetails[0], strModels);
        EXPECT_EQ(sink.mDetails[1], strDataset);
        // The second question is asked with the models already gone.
        EXPECT_EQ(sink.mModelsWhenAsked, (std::vector<int>{nModels, nModels - static_cast<int>(squared.size())}));
    }
    for (const auto& [strPhase, iModel] : withSquare)
        EXPECT_EQ(project.GetModelInfo(iModel), nullptr) << strPhase;
    for (const auto& [strPhase, iModel] : without)
        EXPECT_NE(project.GetModelInfo(iModel), nullptr) << strPhase;
    EXPECT_NE(project.GetDataSetInfo(iLevel), nullptr);

    // Asked again, only the dataset is left to ask about; a yes takes it and
    // the other phase models stay.
    CountingSink sink(project);
    sink.mAnswers = {1};
    EXPECT_TRUE(project.DeleteAllModels(1, &removed));
    EXPECT_EQ(sink.mDetails, std::vector<std::string>{strDataset});
    for (const auto& [strPhase, iModel] : without)
        EXPECT_NE(project.GetModelInfo(iModel), nullptr) << strPhase;
    EXPECT_EQ(project.GetDataSetInfo(iLevel), nullptr);
}

// The batch-level dataset deleted alone: the phase models that made it no
// longer list it.
TEST_F(MilkWithLevel, ABatchLevelDatasetDeletedAloneLeavesThePhaseModelsWithoutIt)
{
    ASSERT_NE(pLevel, nullptr);
    const auto listed = [&](int iModel) {
        const auto& list = project.GetModelInfo(iModel)->mBatchLevelDatasets;
        return std::find(list.begin(), list.end(), static_cast<unsigned int>(iLevel)) != list.end();
    };
    for (const auto& [strPhase, iModel] : milk.phaseModel)
        ASSERT_TRUE(listed(iModel)) << strPhase;
    EXPECT_TRUE(project.DeleteDataSet(iLevel, true, false));
    for (const auto& [strPhase, iModel] : milk.phaseModel) {
        ASSERT_NE(project.GetModelInfo(iModel), nullptr) << strPhase;
        EXPECT_FALSE(listed(iModel)) << strPhase;
    }
    EXPECT_EQ(project.GetNumDataSets(), 1);
}

} // namespace kr_test_DeletingBatchVariablesTest
