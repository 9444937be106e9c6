// Release-12 projects brought up to the current form: the batch conditions
// kept in a batch dataset's batch information move into a "BC_" dataset of
// one row per batch, every batch gets its batch-level observation, every
// dataset of a batch project the batch flag; recreating models is refused
// before anything changes.
#include <gtest/gtest.h>

#include <locale>
#include <map>
#include <string>

#include "MilkBatchProject.h"
#include "nc/batchlevel/Kaltra12DkpConverter.h"
#include "nc/dataset/BatchInfo.h"
#include "nc/dataset/dataset.h"
#include "nc/util/NCError.h"

using namespace BatchLevelTest;

namespace
{
// Milk in its release-12 form: the cows' Diet kept in the batch
// information (cow k gets the value k), a second dataset of the same rows
// without the batch flag. The Diet values by cow.
std::map<std::string, float> MakeRelease12Form(MilkProject& milk, int& rPlain)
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

int FindDataset(const NCProject& project, const std::string& strName)
{
    for (int k = 1; k <= project.GetNumDataSets(); ++k) {
        const int n = project.GetDataSetNumber(k);
        if (const auto p = project.GetDataSetInfo(n); p && p->GetName() == strName)
            return n;
    }
    return 0;
}
} // namespace

TEST(Kaltra12DkpConverter, BatchConditionsMoveIntoADatasetOfOneRowPerBatch)
{
    MilkProject milk;
    ProjectTest::ScriptedSink sink;
    int iPlain = 0;
    const auto expected = MakeRelease12Form(milk, iPlain);
    ASSERT_EQ(milk.pProject->GetDataSetInfo(iPlain)->GetDataType() & NCDataContainerBase::eBatch, 0);
    const int nDatasets = milk.pProject->GetNumDataSets();

    // The project has models: recreating them is refused, nothing changes.
    Kaltra12DkpConverter refused(*milk.pProject, {});
    try {
        refused.Execute(nullptr, true);
        FAIL() << "recreating the models was accepted";
    } catch (const NCError& e) {
        EXPECT_NE(e.Why(std::locale::classic()).find("not supported yet"), std::string::npos);
    }
    EXPECT_EQ(milk.pProject->GetNumDataSets(), nDatasets);
    EXPECT_EQ(FindDataset(*milk.pProject, "BC_Milk"), 0);

    Kaltra12DkpConverter converter(*milk.pProject, {});
    converter.Execute(nullptr, false);
    // Every dataset of the batch project is batch data now.
    EXPECT_NE(milk.pProject->GetDataSetInfo(iPlain)->GetDataType() & NCDataContainerBase::eBatch, 0);
    const int iConditions = FindDataset(*milk.pProject, "BC_Milk");
    ASSERT_GT(iConditions, 0);
    const auto pConditions = milk.pProject->GetDataSet(iConditions);
    ASSERT_EQ(pConditions->SizeVariables(), 1);
    EXPECT_EQ(pConditions->GetVariableID(1, 1), "Diet");
    ASSERT_EQ(pConditions->SizeObservations(), static_cast<int>(expected.size()));
    const NCDataMatrix<float> values = pConditions->GetData(false, nullptr);
    const auto pIndex = std::as_const(*milk.pProject).GetObservations().GetInfosByUserID(1);
    for (int r = 1; r <= pConditions->SizeObservations(); ++r) {
        const ObservationInfo* pRow = pConditions->GetObservationInfo(r);
        const std::string strBatch = pRow->GetUserID(milk.pProject->GetObservations().GetRawBatchID());
        SCOPED_TRACE(strBatch);
        EXPECT_EQ(pRow->GetUserID(1), "$" + strBatch);
        ASSERT_EQ(expected.count(strBatch), 1u);
        EXPECT_EQ(values[r][1], expected.at(strBatch));
        EXPECT_NE(pIndex->GetInfo(("$" + strBatch).c_str()), nullptr) << "the batch-level observation exists";
    }
    // The batch information keeps no batch conditions.
    const auto pBatches = milk.pProject->GetDataSet(1)->GetBatchInfoVector();
    EXPECT_EQ(pBatches->GetBatchConditionIDs().Size(), 0);
    for (const auto& pBatch : pBatches->mvecBatches)
        EXPECT_EQ(pBatch->GetBatchConditionValues().Size(), 0);

    // A second run finds nothing left to move.
    const int nAfter = milk.pProject->GetNumDataSets();
    Kaltra12DkpConverter again(*milk.pProject, {});
    again.Execute(nullptr, false);
    EXPECT_EQ(milk.pProject->GetNumDataSets(), nAfter);
}

TEST(Kaltra12DkpConverter, BatchConditionValuesThatDoNotMatchTheirVariablesAreRefused)
{
    MilkProject milk;
    ProjectTest::ScriptedSink sink;
    int iPlain = 0;
    MakeRelease12Form(milk, iPlain);
    // One batch holds two values for the one batch-condition variable.
    const auto pMilk = milk.pProject->GetChangeableDataSet(1);
    BatchInfoVector batches(*pMilk->GetBatchInfoVector());
    auto pFirst = std::make_shared<BatchInfo>(*batches.mvecBatches.front());
    const NCDataVector<float> two(2, 1.0f);
    pFirst->SetBatchConditionValues(&two);
    batches.mvecBatches.front() = pFirst;
    pMilk->SetBatchInfoVector(&batches);
    const int nDatasets = milk.pProject->GetNumDataSets();

    Kaltra12DkpConverter converter(*milk.pProject, {});
    try {
        converter.Execute(nullptr, false);
        FAIL() << "the damaged batch information was accepted";
    } catch (const NCError& e) {
        EXPECT_EQ(e.Why(std::locale::classic()),
                  "The batch " + pFirst->GetName() +
                      " of the dataset Milk holds 2 batch conditions instead of 1. The project file seems to be "
                      "corrupt.");
    }
    // Nothing changed: the plain dataset has no batch flag yet.
    EXPECT_EQ(milk.pProject->GetNumDataSets(), nDatasets);
    EXPECT_EQ(FindDataset(*milk.pProject, "BC_Milk"), 0);
    EXPECT_EQ(milk.pProject->GetDataSetInfo(iPlain)->GetDataType() & NCDataContainerBase::eBatch, 0);
}
