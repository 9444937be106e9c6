// Tables of batch-level data: a batch picked out of a batch-level dataset,
// and the batch conditions of a prediction set of batch data, on the
// batch-level dataset of nlme::Milk's phase models.
#include <gtest/gtest.h>

#include <functional>
#include <locale>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "MilkBatchProject.h"
#include "nc/batchlevel/CreateBatchLevel.h"
#include "nc/dataset/BatchInfo.h"
#include "nc/dataset/DataSetInfo.h"
#include "nc/dataset/dataset.h"
#include "nc/results/ColumnIDs.h"
#include "nc/results/GetProjectData.h"
#include "nc/predict/PredictionDataSource.h"
#include "nc/results/ProjectData.h"
#include "nc/results/RowIDs.h"
#include "nc/util/NCError.h"

using namespace BatchLevelTest;

namespace
{
// The batch-level dataset of the phase models' first scores and mean
// protein; its number.
int MakeLevelDataset(MilkProject& milk)
{
    CreateBatchLevelInfo record;
    record.mvComponents = {Kind(BatchLevelComponent::SCORES, UNIQUEID_UNKNOWN, 1),
                           Kind(BatchLevelComponent::SUMMARY, milk.uProtein, -2, 4)};
    const auto pDataSet = milk.BuildLevel("Level", record);
    // 0 stands for a failed build, so callers assert a number above 0.
    return pDataSet ? pDataSet->GetNumber() : 0;
}

// The message of the NCError that f throws, or an empty string if it returns normally. Comparing
// the result with a message therefore also fails when nothing was thrown. Other exception types
// pass through.
std::string Why(const std::function<void()>& f)
{
    try {
        f();
    } catch (const NCError& e) {
        // The classic locale keeps the message independent of the machine's settings.
        return e.Why(std::locale::classic());
    }
    return {};
}
} // namespace

// Compares the table of each single batch with that batch's row in the whole data matrix, then
// tries batch numbers just outside the valid range.
TEST(BatchLevelTables, EachBatchOfABatchLevelDatasetIsItsOwnRow)
{
    MilkProject milk;
    ProjectTest::ScriptedSink sink;
    const int d = MakeLevelDataset(milk);
    ASSERT_GT(d, 0);
    const auto pDataSet = milk.pProject->GetDataSet(d);
    const auto pBatches = pDataSet->GetBatchInfoVector();
    ASSERT_NE(pBatches, nullptr);
    ASSERT_EQ(pBatches->mvecBatches.size(), milk.ref.batches.size());
    // The reference for all batches, read once: one row per observation, one column per variable.
    const NCDataMatrix<float> all = pDataSet->GetData(false, nullptr);
    const GetProjectData accessor(*milk.pProject);
    // The accessor counts batches from 1, the vector from 0, hence the b - 1.
    for (int b = 1; b <= static_cast<int>(pBatches->mvecBatches.size()); ++b) {
        const std::string strBatch = pBatches->mvecBatches[static_cast<std::size_t>(b - 1)]->GetName();
        SCOPED_TRACE(strBatch);
        const auto pTable = accessor.GetVarDS(d, nullptr, b, 0);
        ASSERT_EQ(pTable->mColumnIDs.Size(), 1);
        EXPECT_EQ(pTable->mColumnIDs.GetName(1, 1), '$' + strBatch);
        // The observation is found by its name and not by b, so the test does not rely on batches
        // and rows having the same order.
        int r = 0;
        for (int i = 1; i <= pDataSet->SizeObservations(); ++i)
            if (pDataSet->GetObservationInfo(i)->GetUserID(1) == '$' + strBatch)
                r = i;
        ASSERT_GT(r, 0);
        // The table lies the other way round than the dataset: variables are its rows and the
        // batch is its single column, so value c of the batch is mData[c][1] against all[r][c].
        ASSERT_EQ(pTable->mData.SizeRows(), all.SizeColumns());
        for (int c = 1; c <= all.SizeColumns(); ++c)
            EXPECT_EQ(pTable->mData[c][1], all[r][c]) << c;
        EXPECT_EQ(accessor.GetVarDSColumnIDs(d, b, 0).Size(), 1);
    }
    const int nBatches = static_cast<int>(pBatches->mvecBatches.size());
    // One past the last batch and -1 are both refused. Batch 0 is accepted, as the call with phase
    // 7 below shows by returning an empty table instead of throwing.
    EXPECT_EQ(Why([&] { accessor.GetVarDS(d, nullptr, nBatches + 1, 0); }), "Illegal batch index.");
    EXPECT_EQ(Why([&] { accessor.GetVarDS(d, nullptr, -1, 0); }), "Illegal batch index.");
    // A phase that none of the rows has selects nothing.
    EXPECT_EQ(accessor.GetVarDS(d, nullptr, 0, 7)->mColumnIDs.Size(), 0);
}

// Gives the project a dataset of batch conditions whose rows are the batch-level observations,
// then checks that the table for the prediction set finds the right condition for each batch by
// name. At the end a set built from bare observations must give no table.
TEST(BatchLevelTables, BatchConditionsOfThePredictionSetOnePerBatch)
{
    MilkProject milk;
    ProjectTest::ScriptedSink sink;
    const int d = MakeLevelDataset(milk);
    ASSERT_GT(d, 0);
    const int iModel = milk.FitLevelModel(d, 1);
    // Batch conditions of the cows: Diet coded 1, 2, 3 on the batch-level rows.
    const auto pLevel = milk.pProject->GetDataSet(d);
    // A copy of the observations, because it is moved into the new dataset further down.
    // Everything that needs the names, such as the map of expected values, has to be filled before
    // that.
    ObservationInfoVector rows = pLevel->GetObservationInfoVector();
    const auto ids = ProjectTest::AddQuantitativeVariables(*milk.pProject, {"Diet"});
    NCDataMatrix<float> diet(rows.Size(), 1);
    std::map<std::string, float> expected;
    for (int r = 1; r <= rows.Size(); ++r) {
        // Repeats with period three: rows 1 to 4 get 1, 2, 3, 1. Neighbouring rows thus differ,
        // and a value taken from the row next to the right one is noticed.
        diet(r, 1, static_cast<float>(1 + (r - 1) % 3));
        expected[rows[r]->GetUserID(1)] = diet[r][1];
    }
    // One above the number of the last dataset in the project.
    const int iNumber = milk.pProject->GetDataSetNumber(milk.pProject->GetNumDataSets()) + 1;
    auto pConditions = NCDataSet::Create(milk.pProject->GetSelf(), "Conditions", iNumber, &diet, std::move(rows), &ids,
                                         {1, 2, 3}, {1}, nullptr);
    // Marks the data as batch conditions before they are saved to the project.
    pConditions->SetSource(NCDataContainerBase::eBatchCondition, 0);
    milk.pProject->SaveDataSet(pConditions);

    const GetProjectData accessor(*milk.pProject);
    const auto pSet = milk.pProject->GetPredSet(-1);
    ASSERT_NE(pSet, nullptr);
    const auto pTable = accessor.GetBCVarPS(iModel);
    ASSERT_NE(pTable, nullptr);
    ASSERT_EQ(pTable->mRowIDs.Size(), 1);
    EXPECT_EQ(pTable->mRowIDs.GetName(1, 1), "PS.Diet");
    // One item per batch of the set: its batch-level observation.
    ASSERT_EQ(pTable->mColumnIDs.Size(), static_cast<int>(milk.ref.batches.size()));
    // Together with the column count above, comparing the sets of names rules out duplicates: a
    // batch listed twice would leave the set one name short.
    std::set<std::string> names;
    for (int j = 1; j <= pTable->mColumnIDs.Size(); ++j) {
        const std::string strName = pTable->mColumnIDs.GetName(j, 1);
        names.insert(strName);
        // Checked before the lookup, since at() would throw for an unknown name and end the test
        // without naming it.
        ASSERT_EQ(expected.count(strName), 1u) << strName;
        EXPECT_EQ(pTable->mData[1][j], expected.at(strName)) << strName;
    }
    // The batch names as the observations carry them, with the '$' in front.
    std::set<std::string> batches;
    for (const auto& b : milk.ref.batches)
        batches.insert('$' + b);
    EXPECT_EQ(names, batches);

    // Data without batches have no summary.
    const auto pRows = std::make_shared<PredictionDataSource>("rows", milk.pProject, pLevel->GetObservationInfoVector(),
                                                              PredictionDataSource::OwnedInfos());
    // The data type is still batch level, so what sets this prediction set apart is that it was
    // made from observations alone.
    pRows->SetDataType(NCDataContainerBase::eBatchLevel);
    milk.pProject->SavePredSet(pRows, milk.pProject->GetNextFreePredsetNumber(), false, false);
    // Number -1 must now give the set just saved. Otherwise the null table expected next would say
    // nothing about it.
    ASSERT_EQ(milk.pProject->GetPredSet(-1), pRows);
    EXPECT_EQ(accessor.GetBCVarPS(iModel), nullptr);
}
