// Leaving batches out of a batch-level model: reduced copies of the phase
// models, "[reduced]" batch-level datasets and a new workset without them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <list>
#include <locale>
#include <string>

#include "MilkBatchProject.h"
#include "nc/batchlevel/CreateBatchLevel.h"
#include "nc/dataset/dataset.h"
#include "nc/dataset/FullCompoundDataset.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/ModelUtilities.h"
#include "nc/ncimport/UpdateBatchLevel.h"
#include "nc/util/NCError.h"

using namespace BatchLevelTest;

namespace
{
// ExcludeBatches must refuse with the message strWhy, reporting no model.
void ExpectExcludeRefused(int iModel, const std::list<std::string>& batches, const std::shared_ptr<NCProject>& pProject,
                          const std::string& strWhy)
{
    try {
        const auto made = ExcludeBatches(iModel, batches, pProject);
        ADD_FAILURE() << "models were reported although the copy failed: " << made.size();
    } catch (const NCError& e) {
        EXPECT_EQ(e.Why(std::locale::classic()), strWhy);
    }
}
} // namespace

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

TEST(BatchLevelUpdate, WithBatchConditionsTwoOrFewerBatchesLeftAreAnErrorBeforeAnythingIsMade)
{
    // Leaving out four of the six cows leaves two: refused, nothing made;
    // three (named in lower case) leave three rows in the new workset.
    for (const int nLeftOut : {4, 3}) {
        SCOPED_TRACE(nLeftOut);
        MilkProject milk;
        ProjectTest::ScriptedSink sink;
        CreateBatchLevelInfo record;
        record.mvComponents = {Kind(BatchLevelComponent::DURATION),
                               Kind(BatchLevelComponent::SUMMARY, milk.uProtein, -2, 4)};
        const auto pLevel = milk.BuildLevel("Milk BL", record);
        ASSERT_NE(pLevel, nullptr);

        // A batch-condition dataset over the same batch-level rows, and a
        // PCA over both.
        const auto diet = ProjectTest::AddQuantitativeVariables(*milk.pProject, {"Diet"});
        ObservationInfoVector rows = pLevel->GetObservationInfoVector();
        NCDataMatrix<float> values(pLevel->SizeObservations(), 1);
        for (int r = 1; r <= values.SizeRows(); ++r)
            values(r, 1, static_cast<float>(r));
        const int iConditions = milk.pProject->GetDataSetNumber(milk.pProject->GetNumDataSets()) + 1;
        auto pConditions = NCDataSet::Create(milk.pProject->GetSelf(), "BC_Milk", iConditions, &values, std::move(rows),
                                             &diet, {1}, {1}, nullptr);
        pConditions->SetSource(NCDataContainerBase::eBatchCondition, 0);
        milk.pProject->SaveDataSet(pConditions);
        std::shared_ptr<NCIntVector> pObservations;
        const auto pCreator =
            WorksetCreator::CreateNewWorkset(*milk.pProject, pObservations, {pLevel->GetNumber(), iConditions}, {});
        pCreator->meModelType = 0x101;
        ASSERT_TRUE(pCreator->Execute(true, false, nullptr));
        const int iLevelModel = pCreator->GetNewSpec()->GetModelNumber();
        ASSERT_EQ(milk.pProject->GetFullModelDataContainer(iLevelModel)->SizeObservations(), 6);

        std::list<std::string> leaveOut;
        for (int k = 0; k < nLeftOut; ++k) {
            std::string strName = milk.ref.batches.at(static_cast<size_t>(k));
            std::transform(strName.begin(), strName.end(), strName.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            leaveOut.push_back(strName);
        }
        const int nModels = milk.pProject->GetNumModels(), nDatasets = milk.pProject->GetNumDataSets();
        if (nLeftOut == 4) {
            try {
                UpdateBatchLevel::Update(leaveOut, milk.pProject, iLevelModel);
                ADD_FAILURE() << "two batches left were accepted";
            } catch (const NCError& e) {
                EXPECT_EQ(e.Why(std::locale::classic()),
                          "Too few observations are left when the batches are excluded.");
            }
            EXPECT_EQ(milk.pProject->GetNumModels(), nModels);
            EXPECT_EQ(milk.pProject->GetNumDataSets(), nDatasets);
            continue;
        }
        ASSERT_TRUE(UpdateBatchLevel::Update(leaveOut, milk.pProject, iLevelModel));
        const int iNew = milk.pProject->GetModelNumber(milk.pProject->GetNumModels());
        ASSERT_NE(iNew, iLevelModel);
        const auto pSpec = milk.pProject->GetWSSpec(iNew);
        ASSERT_NE(pSpec, nullptr);
        EXPECT_EQ(pSpec->SizeObservations(), 3);
    }
}

TEST(BatchLevelUpdate, ACopyWhoseWorksetCannotBeSavedIsAnErrorAndNoNumber)
{
    auto pSource = std::make_shared<ProjectTest::FailingSource>("/a/b/Test.kdp");
    MilkProject milk(1, 0x402u, "milk", false, pSource);
    ProjectTest::ScriptedSink sink;
    const int iPCA = milk.FitLevelModel(1, 1);
    ASSERT_GT(iPCA, 0);
    const int iNext = milk.pProject->GetNextFreeModelNumber();
    pSource->mFailing.insert(NCProject::StaticGetStreamName(6, static_cast<unsigned int>(iNext)));
    const int nModels = milk.pProject->GetNumModels();
    ExpectExcludeRefused(iPCA, {milk.ref.batches.front()}, milk.pProject, "Unable to create models.");
    EXPECT_EQ(milk.pProject->GetNumModels(), nModels);
    EXPECT_LT(milk.pProject->GetModelIndex(iNext), 1);
}

// A source in memory whose stream strName can be written once only: every
// later write of it fails.
class WrittenOnceSource : public MemoryStreamSource
{
public:
    using MemoryStreamSource::MemoryStreamSource;
    std::unique_ptr<std::ostream> GetOStream(const std::string& strName) override
    {
        if (strName == mstrOnce && mnWrites++ >= 1)
            return nullptr;
        return MemoryStreamSource::GetOStream(strName);
    }
    std::string mstrOnce;
    int mnWrites = 0;
};

TEST(BatchLevelUpdate, AClassModelWhoseReducedWorksetCannotBeSavedIsAnError)
{
    auto pSource = std::make_shared<WrittenOnceSource>("/a/b/Test.kdp");
    MilkProject milk(1, 0x402u, "milk", false, pSource);
    ProjectTest::ScriptedSink sink;
    // The group's own workset leaves the first cow out already, its phase
    // models keep her rows: the copies of the phase models lose them after
    // the group is copied, and the first of them is to be saved again.
    const auto pInfo = milk.pProject->GetModelInfo(milk.phaseModel.at("rise"));
    ASSERT_NE(pInfo, nullptr);
    auto pMother = WorksetSpec::Create(*milk.pProject->GetMotherWSSpec(*pInfo));
    const int iBatch =
        pMother->GetDataContainer()->GetBatchNames().FindString(milk.ref.batches.front().c_str(), false, 1);
    ASSERT_GT(iBatch, 0);
    ASSERT_TRUE(pMother->ExcludeBatch(iBatch, 0, -1, -1));
    ASSERT_TRUE(milk.pProject->SaveWorkSet(pMother, nullptr, nullptr, 0, nullptr, nullptr, 0, true, 0));

    const int iNext = milk.pProject->GetNextFreeModelNumber();
    pSource->mstrOnce = NCProject::StaticGetStreamName(6, static_cast<unsigned int>(iNext));
    ExpectExcludeRefused(milk.phaseModel.at("rise"), {milk.ref.batches.front()}, milk.pProject,
                         "Unable to create models.");
    EXPECT_EQ(pSource->mnWrites, 2);
}

TEST(BatchLevelUpdate, AModelTheProjectDoesNotKnowIsRefusedAndNothingIsMade)
{
    MilkProject milk;
    ProjectTest::ScriptedSink sink;
    const int iUnknown = milk.pProject->GetNextFreeModelNumber() + 50;
    ASSERT_EQ(milk.pProject->GetModelInfo(iUnknown), nullptr);
    const int nModels = milk.pProject->GetNumModels(), nDatasets = milk.pProject->GetNumDataSets();
    ExpectExcludeRefused(iUnknown, {milk.ref.batches.front()}, milk.pProject,
                         "Model " + std::to_string(iUnknown) + " does not exist.");
    EXPECT_FALSE(UpdateBatchLevel::Update({milk.ref.batches.front()}, milk.pProject, iUnknown));
    EXPECT_EQ(milk.pProject->GetNumModels(), nModels);
    EXPECT_EQ(milk.pProject->GetNumDataSets(), nDatasets);
}

TEST(BatchLevelUpdate, ACopyWithNoWorksetToStoreIsAnErrorAndNoNumber)
{
    // A model whose stored workset is gone has nothing to copy; a copy
    // without any batch left has no preprocessing to be saved with.
    for (const bool bWorksetGone : {true, false}) {
        SCOPED_TRACE(bWorksetGone ? "stored workset gone" : "every batch left out");
        MilkProject milk(1, 0x402u);
        ProjectTest::ScriptedSink sink;
        const int iPCA = milk.FitLevelModel(1, 1);
        ASSERT_GT(iPCA, 0);
        std::list<std::string> leaveOut{milk.ref.batches.front()};
        if (bWorksetGone) {
            milk.pSource->DeleteSource(NCProject::StaticGetStreamName(6, static_cast<unsigned int>(iPCA)));
            ASSERT_NE(milk.pProject->GetModelInfo(iPCA), nullptr);
            ASSERT_EQ(milk.pProject->GetWSSpec(iPCA), nullptr);
        } else {
            leaveOut.assign(milk.ref.batches.begin(), milk.ref.batches.end());
        }
        const int iNext = milk.pProject->GetNextFreeModelNumber();
        const int nModels = milk.pProject->GetNumModels();
        ExpectExcludeRefused(iPCA, leaveOut, milk.pProject, "Unable to create models.");
        EXPECT_EQ(milk.pProject->GetNumModels(), nModels);
        EXPECT_LT(milk.pProject->GetModelIndex(iNext), 1);
    }
}
