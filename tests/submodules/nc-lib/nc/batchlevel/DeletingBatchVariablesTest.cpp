// Removing a measured variable from the batch dataset of nlme::Milk: the
// phase models that use it go after one question, and with them the
// batch-level dataset made from them and the model fitted on it; the
// batch-level dataset is not asked about again, since it goes with the
// models that made it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MilkBatchProject.h"
#include "nc/dataset/dataset.h"
#include "nc/model/ModelInfo.h"

namespace kr_test_DeletingBatchVariablesTest
{

using namespace BatchLevelTest;

TEST(DeletingBatchVariables, TheBatchLevelDatasetGoesWithThePhaseModelsWithoutASecondQuestion)
{
    MilkProject milk(1);
    ProjectTest::ScriptedSink sink;
    const auto pLevel = milk.BuildScoresAndMeans("Level");
    ASSERT_NE(pLevel, nullptr);
    const int iLevel = pLevel->GetNumber();
    const int iLevelModel = milk.FitLevelModel(iLevel, 1);
    ASSERT_GT(iLevelModel, 0);
    NCProject& project = *milk.pProject;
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
} // namespace kr_test_DeletingBatchVariablesTest
