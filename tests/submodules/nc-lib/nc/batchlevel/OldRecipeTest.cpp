// Shorthand recipe records of older project files become one record per
// component or variable.
#include <gtest/gtest.h>

#include "MilkBatchProject.h"
#include "nc/batchlevel/CreateBatchLevel.h"
#include "nc/batchlevel/OldDKPUtilities.h"
#include "nc/model/ModelInfo.h"

using namespace BatchLevelTest;

TEST(BatchLevelOldRecipes, ShorthandRecordsAreExpanded)
{
    MilkProject milk;
    ProjectTest::ScriptedSink sink;
    const auto pInfo = milk.pProject->GetModelInfo(milk.phaseModel.at("rise"));
    ASSERT_EQ(pInfo->SizeComponents(), 1);
    std::vector<BatchLevelComponent> list = {
        Kind(BatchLevelComponent::DURATION), Kind(BatchLevelComponent::SCORES, UNIQUEID_UNKNOWN, -1),
        Kind(BatchLevelComponent::RAWDATA), Kind(BatchLevelComponent::EXTRA_VARIABLES),
        Kind(BatchLevelComponent::SUMMARY, UNIQUEID_UNKNOWN, -2, 16)};
    OldDKPUtilities::UpdateBatchLevelComponents(list, *pInfo, *milk.pProject);
    const std::vector<BatchLevelComponent> expected = {Kind(BatchLevelComponent::DURATION),
                                                       Kind(BatchLevelComponent::SCORES, UNIQUEID_UNKNOWN, 1),
                                                       Kind(BatchLevelComponent::RAWDATA, milk.uProtein),
                                                       // no extra variable: the record goes
                                                       Kind(BatchLevelComponent::SUMMARY, milk.uProtein, -2, 16)};
    EXPECT_EQ(list, expected);
}

TEST(BatchLevelOldRecipes, VariablesComeFromTheRawColumnsOfExistingDatasets)
{
    MilkProject milk;
    ProjectTest::ScriptedSink sink;
    CreateBatchLevelComponents recipe;
    ASSERT_TRUE(recipe.InitModels(milk.phaseModel.at("rise"), *milk.pProject));
    CreateBatchLevelInfo record;
    record.mvComponents = {Kind(BatchLevelComponent::RAWDATA, milk.uProtein)};
    recipe.mCreateBatchLevelInfoVector = {record, record};
    recipe.mstrName = "Raw";
    CreateBatchLevel builder(*milk.pProject, recipe);
    ASSERT_EQ(builder.Execute(nullptr).size(), 1u);

    const auto pInfo = milk.pProject->GetModelInfo(milk.phaseModel.at("rise"));
    std::vector<BatchLevelComponent> list = {Kind(BatchLevelComponent::EXTRA_VARIABLES),
                                             Kind(BatchLevelComponent::RAWDATA)};
    OldDKPUtilities::UpdateBatchLevelComponents(list, *pInfo, *milk.pProject);
    // One record for the run of protein columns; the later shorthand goes.
    EXPECT_EQ(list, std::vector<BatchLevelComponent>{Kind(BatchLevelComponent::RAWDATA, milk.uProtein)});
}

// A shorthand scores record stands for the components the descriptor says:
// three give three records in its place, none remove it (and the record
// after it is still upgraded); records that name their component or variable
// stay as they are.
TEST(BatchLevelOldRecipes, ScoresStandForTheDescriptorsComponents)
{
    MilkProject milk;
    ProjectTest::ScriptedSink sink;
    const auto pRise = milk.pProject->GetModelInfo(milk.phaseModel.at("rise"));
    ASSERT_NE(pRise, nullptr);
    const BatchLevelComponent oldScores = Kind(BatchLevelComponent::SCORES, UNIQUEID_UNKNOWN, -1);
    const BatchLevelComponent oldSummary = Kind(BatchLevelComponent::SUMMARY, UNIQUEID_UNKNOWN, -2, 16);
    const struct
    {
        int iComponents;
        std::vector<BatchLevelComponent> list;
        std::vector<BatchLevelComponent> expected;
    } cases[] = {
        {3,
         {Kind(BatchLevelComponent::DURATION), oldScores, Kind(BatchLevelComponent::END_POINT)},
         {Kind(BatchLevelComponent::DURATION), Kind(BatchLevelComponent::SCORES, UNIQUEID_UNKNOWN, 1),
          Kind(BatchLevelComponent::SCORES, UNIQUEID_UNKNOWN, 2),
          Kind(BatchLevelComponent::SCORES, UNIQUEID_UNKNOWN, 3), Kind(BatchLevelComponent::END_POINT)}},
        {0,
         {Kind(BatchLevelComponent::DURATION), oldScores, Kind(BatchLevelComponent::END_POINT)},
         {Kind(BatchLevelComponent::DURATION), Kind(BatchLevelComponent::END_POINT)}},
        {0, {oldScores, oldSummary}, {Kind(BatchLevelComponent::SUMMARY, milk.uProtein, -2, 16)}},
        {3,
         {Kind(BatchLevelComponent::SCORES, UNIQUEID_UNKNOWN, 2), Kind(BatchLevelComponent::RAWDATA, milk.uProtein)},
         {Kind(BatchLevelComponent::SCORES, UNIQUEID_UNKNOWN, 2), Kind(BatchLevelComponent::RAWDATA, milk.uProtein)}},
    };
    for (const auto& c : cases) {
        ModelInfo info(*pRise);
        info.miNumPredictiveComponents = c.iComponents;
        std::vector<BatchLevelComponent> list = c.list;
        OldDKPUtilities::UpdateBatchLevelComponents(list, info, *milk.pProject);
        EXPECT_EQ(list, c.expected) << c.iComponents << " components, " << c.list.size() << " records";
    }
}

// A batch-level column whose variable the project no longer has gives no
// record (the shorthand goes); a shorthand for the extra variables of a model
// whose batch model has no fitted phase model goes too.
TEST(BatchLevelOldRecipes, GoneVariablesAndUnfittedPhaseModelsGiveNoRecords)
{
    MilkProject milk;
    ProjectTest::ScriptedSink sink;
    const auto pRise = milk.pProject->GetModelInfo(milk.phaseModel.at("rise"));
    const NCIntegralVector<unsigned int, 0u> gone{987654u};
    const NCDataMatrix<float> noRows(0, 1);
    auto pLevel = NCDataSet::Create(milk.pProject->GetSelf(), "Level", 50, &noRows, ObservationInfoVector(), &gone, {1},
                                    {1}, nullptr);
    pLevel->SetSource(NCDataContainerBase::eBatchLevel, pRise->muWorksetID);
    milk.pProject->SaveDataSet(pLevel);
    std::vector<BatchLevelComponent> list = {Kind(BatchLevelComponent::DURATION), Kind(BatchLevelComponent::RAWDATA)};
    OldDKPUtilities::UpdateBatchLevelComponents(list, *pRise, *milk.pProject);
    EXPECT_EQ(list, std::vector<BatchLevelComponent>{Kind(BatchLevelComponent::DURATION)});

    const auto pUnfitted = milk.pProject->GetModelInfo(milk.AddBatchModel(0x402u, 1, true, false).at("rise"));
    ASSERT_FALSE(milk.pProject->IsModelFitted(pUnfitted->miModelNumber));
    list = {Kind(BatchLevelComponent::EXTRA_VARIABLES), Kind(BatchLevelComponent::END_POINT)};
    OldDKPUtilities::UpdateBatchLevelComponents(list, *pUnfitted, *milk.pProject);
    EXPECT_EQ(list, std::vector<BatchLevelComponent>{Kind(BatchLevelComponent::END_POINT)});
}

// An error while the list is upgraded reaches the caller with the records
// before the failing one upgraded and that record and the rest as they were.
TEST(BatchLevelOldRecipes, AnErrorLeavesTheRecordsBeforeItUpgraded)
{
    MilkProject milk;
    ProjectTest::ScriptedSink sink;
    const auto pRise = milk.pProject->GetModelInfo(milk.phaseModel.at("rise"));
    ASSERT_EQ(pRise->SizeComponents(), 1);
    // A descriptor whose model the project does not hold: looking for the
    // extra variables of its batch model fails.
    ModelInfo gone(*pRise);
    gone.miModelNumber = 999;
    const BatchLevelComponent oldExtras = Kind(BatchLevelComponent::EXTRA_VARIABLES);
    const BatchLevelComponent oldSummary = Kind(BatchLevelComponent::SUMMARY, UNIQUEID_UNKNOWN, -2, 16);
    std::vector<BatchLevelComponent> list = {Kind(BatchLevelComponent::DURATION),
                                             Kind(BatchLevelComponent::SCORES, UNIQUEID_UNKNOWN, -1), oldExtras,
                                             oldSummary};
    EXPECT_THROW(OldDKPUtilities::UpdateBatchLevelComponents(list, gone, *milk.pProject), Exception);
    const std::vector<BatchLevelComponent> expected = {Kind(BatchLevelComponent::DURATION),
                                                       Kind(BatchLevelComponent::SCORES, UNIQUEID_UNKNOWN, 1),
                                                       oldExtras, oldSummary};
    EXPECT_EQ(list, expected);
}
