// Leaving batches out of a batch-level model: reduced copies of the phase
// models, "[reduced]" batch-level datasets and a new workset without them.
#include <gtest/gtest.h>

#include "MilkBatchProject.h"
#include "nc/batchlevel/CreateBatchLevel.h"
#include "nc/dataset/dataset.h"
#include "nc/dataset/FullCompoundDataset.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/ModelUtilities.h"
#include "nc/ncimport/UpdateBatchLevel.h"

using namespace BatchLevelTest;

TEST(BatchLevelUpdate, ExcludedBatchesLeaveReducedDatasetsAndAWorkset)
{
    MilkProject milk;
    ProjectTest::ScriptedSink sink;
    CreateBatchLevelComponents recipe;
    ASSERT_TRUE(recipe.InitModels(milk.phaseModel.at("rise"), *milk.pProject));
    CreateBatchLevelInfo record;
    record.mvComponents = {Kind(BatchLevelComponent::DURATION), Kind(BatchLevelComponent::END_POINT),
                           Kind(BatchLevelComponent::SUMMARY, milk.uProtein, -2, 4 | 16)};
    recipe.mCreateBatchLevelInfoVector = {record, record};
    recipe.mstrName = "Milk BL";
    CreateBatchLevel builder(*milk.pProject, recipe);
    const auto datasets = builder.Execute(nullptr);
    ASSERT_EQ(datasets.size(), 1u);

    const int iLevelModel = milk.FitLevelModel(datasets.front()->GetNumber(), 0);

    // The name is matched whatever its letter case.
    ASSERT_TRUE(UpdateBatchLevel::Update({"l07", "NoSuchCow"}, milk.pProject, iLevelModel));

    std::shared_ptr<const NCDataSet> pReduced;
    for (const int d : milk.pProject->GetDataSets())
        if (const auto p = milk.pProject->GetDataSet(d); p && p->GetName() == "Milk BL[reduced]")
            pReduced = p;
    ASSERT_NE(pReduced, nullptr);
    EXPECT_EQ(pReduced->SizeObservations(), 5);
    for (int r = 1; r <= pReduced->SizeObservations(); ++r)
        EXPECT_NE(pReduced->GetObservationInfo(r)->GetUserID(1), "$L07");
    EXPECT_EQ(pReduced->SizeVariables(), datasets.front()->SizeVariables());
    // A new model over the reduced dataset, and new phase models that made it.
    int nOverReduced = 0;
    for (int i = 1; i <= milk.pProject->GetNumModels(); ++i)
        if (const auto pData = milk.pProject->GetFullModelDataContainer(milk.pProject->GetModelNumber(i));
            pData && pData->GetDatasets() == std::vector<int>{pReduced->GetNumber()})
            ++nOverReduced;
    EXPECT_EQ(nOverReduced, 1);
    const auto sources =
        ModelUtilities::GetBatchLevelSourceModels(*milk.pProject, static_cast<unsigned int>(pReduced->GetNumber()), -1);
    ASSERT_EQ(sources.Size(), 2);
    for (int k = 1; k <= sources.Size(); ++k)
        EXPECT_GT(sources[k], milk.phaseModel.at("fall")) << "made from the new phase models";
    const auto pOld = milk.pProject->GetModelInfo(milk.phaseModel.at("rise"));
    EXPECT_EQ(pOld->mBatchLevelDatasets.Size(), 1) << "the old models are untouched";
}

TEST(BatchLevelUpdate, NothingToUpdateIsFalse)
{
    MilkProject milk;
    ProjectTest::ScriptedSink sink;
    // A phase model's data hold no batch-level dataset.
    EXPECT_FALSE(UpdateBatchLevel::Update({"L07"}, milk.pProject, milk.phaseModel.at("rise")));
}
