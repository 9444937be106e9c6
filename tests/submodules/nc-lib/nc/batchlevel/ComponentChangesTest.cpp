// A phase model whose components change drops the batch-level datasets made
// from its scores and keeps those made from raw data and summaries.
#include <gtest/gtest.h>

#include "MilkBatchProject.h"
#include "nc/batchlevel/CreateBatchLevel.h"
#include "nc/dataset/dataset.h"
#include "nc/model/ModelInfo.h"

using namespace BatchLevelTest;

namespace
{
// Builds one dataset from a single component kind for the phase models grouped with "rise" and
// returns its number, or -1 unless exactly one dataset came out, which the callers'
// greater-than-zero asserts catch.
int Make(MilkProject& milk, const std::string& strName, const BatchLevelComponent& c)
{
    CreateBatchLevelComponents recipe;
    EXPECT_TRUE(recipe.InitModels(milk.phaseModel.at("rise"), *milk.pProject));
    CreateBatchLevelInfo record;
    record.mvComponents = {c};
    // One record per phase model, rise and fall, both asking for the same component.
    recipe.mCreateBatchLevelInfoVector = {record, record};
    recipe.mstrName = strName;
    CreateBatchLevel builder(*milk.pProject, recipe);
    const auto datasets = builder.Execute(nullptr);
    return datasets.size() == 1 ? datasets.front()->GetNumber() : -1;
}
} // namespace

TEST(BatchLevelComponentChanges, ScoreDatasetsAreDroppedOthersKept)
{
    MilkProject milk;
    ProjectTest::ScriptedSink sink;
    const int iScores = Make(milk, "Scores", Kind(BatchLevelComponent::SCORES, UNIQUEID_UNKNOWN, 1));
    const int iMeans = Make(milk, "Means", Kind(BatchLevelComponent::SUMMARY, milk.uProtein, -2, 4));
    ASSERT_GT(iScores, 0);
    ASSERT_GT(iMeans, 0);
    const int iRise = milk.phaseModel.at("rise");
    // Both datasets must be linked first, or the single entry found later would not prove a
    // removal.
    ASSERT_EQ(milk.pProject->GetModelInfo(iRise)->mBatchLevelDatasets.Size(), 2);

    auto pModel = std::dynamic_pointer_cast<OnionModel>(milk.pProject->GetModel(iRise));
    ASSERT_NE(pModel, nullptr);
    // Only the rise model changes, yet the score dataset built from both phases has to go. The
    // call itself must trigger the clean-up, as nothing is saved or refreshed afterwards.
    pModel->SetNumberOfComponents(0);

    const auto pInfo = milk.pProject->GetModelInfo(iRise);
    ASSERT_EQ(pInfo->mBatchLevelDatasets.Size(), 1);
    // This list counts from 1, while the records below are indexed from 0.
    EXPECT_EQ(static_cast<int>(pInfo->mBatchLevelDatasets[1]), iMeans);
    ASSERT_EQ(pInfo->mBatchLevelInfos.size(), 1u);
    EXPECT_FALSE(pInfo->mBatchLevelInfos[0]->HasScores());
    EXPECT_EQ(pInfo->mBatchLevelNames.Size(), 1) << "the three lists stay parallel";
    EXPECT_EQ(milk.pProject->GetDataSetInfo(iScores), nullptr) << "the score dataset is deleted";
    EXPECT_NE(milk.pProject->GetDataSetInfo(iMeans), nullptr);
}
