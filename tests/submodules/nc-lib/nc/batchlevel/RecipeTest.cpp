// The batch-level recipe: its models, offers and errors; the column order of
// a model's components; variables that already exist are not made again.
#include <gtest/gtest.h>

#include <functional>

#include "MilkBatchProject.h"
#include "nc/batchlevel/CreateBatchLevel.h"
#include "nc/dataset/dataset.h"
#include "nc/model/ModelInfo.h"
#include "nc/util/NCError.h"

namespace kr_test_RecipeTest
{

using namespace BatchLevelTest;

namespace
{
std::string Why(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Exception& e) {
        return e.Why(std::locale::classic());
    }
    return "no error";
}
} // namespace

TEST(BatchLevelRecipe, ModelsOffersAndErrors)
{
    MilkProject milk;
    CreateBatchLevelComponents recipe;
    EXPECT_FALSE(recipe.IsAlreadyCreated(*milk.pProject, BatchLevelComponent::DURATION));
    EXPECT_EQ(Why([&] { recipe.GetExtraVariables(*milk.pProject); }),
              "The requested operation cannot be performed in CreateBatchLevelComponents::InitAvaliableVars.");
    EXPECT_EQ(Why([&] { recipe.InitModels(99, *milk.pProject); }), "Model 99 does not exist.");
    // The group's mother stands for its phase models.
    ASSERT_TRUE(recipe.InitModels(-1, *milk.pProject));
    ASSERT_EQ(recipe.mModelsVec.size(), 2u);
    EXPECT_EQ(recipe.mModelsVec[0]->GetModelNumber(), milk.phaseModel.at("rise"));
    const auto defaults = recipe.GetDefaultVariables(*milk.pProject);
    ASSERT_EQ(defaults.size(), 2u);
    EXPECT_EQ(defaults[0], std::set<unsigned int>{milk.uProtein});
    EXPECT_TRUE(recipe.GetExtraVariables(*milk.pProject).empty()) << "protein is X and the week is Y";
    EXPECT_TRUE(recipe.GetUnusedBatches(*milk.pProject).empty());

    recipe.mCreateBatchLevelInfoVector.resize(2);
    recipe.mCreateBatchLevelInfoVector[1].mvComponents = {Kind(BatchLevelComponent::DURATION)};
    recipe.mstrName = "BL";
    const CreateBatchLevelComponents sub(recipe, 1, "fall");
    EXPECT_EQ(sub.mstrName, "BL:fall");
    ASSERT_EQ(sub.mModelsVec.size(), 1u);
    EXPECT_EQ(sub.mModelsVec[0], recipe.mModelsVec[1]);
    EXPECT_EQ(sub.mCreateBatchLevelInfoVector[0], recipe.mCreateBatchLevelInfoVector[1]);
}

TEST(BatchLevelRecipe, ComponentsComeInColumnOrder)
{
    std::vector<BatchLevelComponent> list = {Kind(BatchLevelComponent::SUMMARY, 7, -2, 16),
                                             Kind(BatchLevelComponent::SUMMARY, 3, -2, 16),
                                             Kind(BatchLevelComponent::SUMMARY, 9, -2, 4),
                                             Kind(BatchLevelComponent::RAWDATA, 5),
                                             Kind(BatchLevelComponent::RAWDATA, 2),
                                             Kind(BatchLevelComponent::RAWDATA, 8),
                                             Kind(BatchLevelComponent::SCORES, UNIQUEID_UNKNOWN, 2),
                                             Kind(BatchLevelComponent::SCORES, UNIQUEID_UNKNOWN, 1),
                                             Kind(BatchLevelComponent::END_POINT),
                                             Kind(BatchLevelComponent::DURATION)};
    CreateBatchLevel::ReOrderInKALTRA14CompatibelOrder(list, {2});
    const std::vector<BatchLevelComponent> expected = {
        Kind(BatchLevelComponent::DURATION),
        Kind(BatchLevelComponent::END_POINT),
        Kind(BatchLevelComponent::SCORES, UNIQUEID_UNKNOWN, 1),
        Kind(BatchLevelComponent::SCORES, UNIQUEID_UNKNOWN, 2),
        Kind(BatchLevelComponent::RAWDATA, 5),
        Kind(BatchLevelComponent::RAWDATA, 8),
        Kind(BatchLevelComponent::RAWDATA, 2), // an extra variable comes last
        Kind(BatchLevelComponent::SUMMARY, 9, -2, 4),
        Kind(BatchLevelComponent::SUMMARY, 3, -2, 16),
        Kind(BatchLevelComponent::SUMMARY, 7, -2, 16)};
    EXPECT_EQ(list, expected);

    std::vector<BatchLevelComponent> bad = {Kind(BatchLevelComponent::EXTRA_VARIABLES)};
    EXPECT_THROW(CreateBatchLevel::ReOrderInKALTRA14CompatibelOrder(bad, {}), InvalidOperationException);
    std::vector<BatchLevelComponent> twice = {Kind(BatchLevelComponent::DURATION), Kind(BatchLevelComponent::DURATION)};
    EXPECT_THROW(CreateBatchLevel::ReOrderInKALTRA14CompatibelOrder(twice, {}), NCInternalError);
}

TEST(BatchLevelRecipe, ExistingVariablesAreNotMadeAgain)
{
    MilkProject milk;
    ProjectTest::ScriptedSink sink;
    const auto run = [&](const std::vector<BatchLevelComponent>& list, const std::string& strName) {
        CreateBatchLevelComponents recipe;
        EXPECT_TRUE(recipe.InitModels(milk.phaseModel.at("rise"), *milk.pProject));
        recipe.mCreateBatchLevelInfoVector.resize(2);
        recipe.mCreateBatchLevelInfoVector[0].mvComponents = list;
        recipe.mstrName = strName;
        CreateBatchLevel builder(*milk.pProject, recipe);
        const auto datasets = builder.Execute(nullptr);
        return std::make_pair(datasets, recipe.mCreateBatchLevelInfoVector[0].mvComponents);
    };
    const auto first = run({Kind(BatchLevelComponent::DURATION)}, "first");
    ASSERT_EQ(first.first.size(), 1u);
    EXPECT_EQ(Why([&] { run({Kind(BatchLevelComponent::DURATION)}, "second"); }),
              "The batch level dataset was not created. All selected variables already exist in another batch level "
              "dataset.");
    const auto third = run({Kind(BatchLevelComponent::DURATION), Kind(BatchLevelComponent::END_POINT)}, "third");
    ASSERT_EQ(third.first.size(), 1u);
    EXPECT_EQ(third.first.front()->SizeVariables(), 1);
    EXPECT_EQ(third.second, std::vector<BatchLevelComponent>{Kind(BatchLevelComponent::END_POINT)})
        << "the recipe no longer lists the existing variable";
    ASSERT_FALSE(sink.mInformed.empty());
    EXPECT_EQ(sink.mInformed.back(), "Create Batch Level: 1 variable already exists in another batch level dataset "
                                     "and was not recreated.");
    // The empty record of the second model still links it to the dataset.
    EXPECT_EQ(milk.pProject->GetModelInfo(milk.phaseModel.at("fall"))->mBatchLevelDatasets.Size(), 2);
}
// A model that is no batch model is refused by its name; a group with no
// fitted phase model gives no models; a recipe tells whether a dataset with
// a component of a kind was already made from its models.
TEST(BatchLevelRecipe, NonBatchModelsUnfittedGroupsAndMadeKinds)
{
    MilkProject milk;
    ProjectTest::ScriptedSink sink;
    CreateBatchLevelComponents recipe;
    ASSERT_TRUE(recipe.InitModels(milk.phaseModel.at("rise"), *milk.pProject));
    const size_t nModels = recipe.mModelsVec.size();

    const int iLevel = milk.FitLevelModel(1, 1);
    const auto pLevelInfo = milk.pProject->GetModelInfo(iLevel);
    ASSERT_NE(pLevelInfo, nullptr);
    ASSERT_FALSE(pLevelInfo->mbIsBatchModel);
    ASSERT_FALSE(pLevelInfo->mstrName.empty());
    EXPECT_EQ(Why([&] { recipe.InitModels(iLevel, *milk.pProject); }),
              "Model " + pLevelInfo->mstrName + " is not a batch model.");
    EXPECT_EQ(recipe.mModelsVec.size(), nModels) << "the models stay as they were";

    const auto unfitted = milk.AddBatchModel(0x402u, 1, true, false);
    ASSERT_EQ(unfitted.count("rise"), 1u);
    CreateBatchLevelComponents none;
    EXPECT_FALSE(none.InitModels(unfitted.at("rise"), *milk.pProject));
    EXPECT_TRUE(none.mModelsVec.empty());

    EXPECT_FALSE(recipe.IsAlreadyCreated(*milk.pProject, BatchLevelComponent::DURATION));
    CreateBatchLevelInfo record;
    record.mvComponents = {Kind(BatchLevelComponent::DURATION)};
    ASSERT_NE(milk.BuildLevel("Durations", record), nullptr);
    EXPECT_TRUE(recipe.IsAlreadyCreated(*milk.pProject, BatchLevelComponent::DURATION));
    EXPECT_FALSE(recipe.IsAlreadyCreated(*milk.pProject, BatchLevelComponent::SCORES));
}

} // namespace kr_test_RecipeTest
