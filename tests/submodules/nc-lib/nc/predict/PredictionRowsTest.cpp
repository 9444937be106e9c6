// Batch-level rows of prediction sets: predicting the batches a batch-level
// dataset was made from gives the dataset's rows again.
#include <gtest/gtest.h>

#include <cmath>

#include "submodules/nc-lib/nc/batchlevel/MilkBatchProject.h"
#include "nc/batchlevel/CreateBatchLevel.h"
#include "nc/dataset/DatasetComponents.h"
#include "nc/dataset/dataset.h"
#include "nc/model/ModelInfo.h"
#include "nc/predict/PredictionDataSource.h"
#include "nc/util/NCError.h"

using namespace BatchLevelTest;

namespace
{
// Builds the recipe for one phase. The duration is put first in mvComponents, and a later test
// relies on this when it takes the dataset's first column as the duration. The protein variable is
// used twice, once for the raw data and once for the summary.
CreateBatchLevelInfo Record(unsigned int uProtein, bool bAverage)
{
    CreateBatchLevelInfo record;
    BatchLevelComponent duration, end, summary, scores, raw;
    duration.meType = BatchLevelComponent::DURATION;
    end.meType = BatchLevelComponent::END_POINT;
    summary.meType = BatchLevelComponent::SUMMARY;
    summary.mnVariableID = uProtein;
    summary.miSummaryType = 255;
    scores.meType = BatchLevelComponent::SCORES;
    scores.miComponent = 1;
    raw.meType = BatchLevelComponent::RAWDATA;
    raw.mnVariableID = uProtein;
    record.mvComponents = {duration, end, scores, raw, summary};
    record.mbUseAverageBatch = bAverage;
    return record;
}

// Makes a dataset with one record for each of the two phases, and returns null unless the builder
// delivers exactly one dataset. Callers have to check for that, as SetUp does.
std::shared_ptr<NCDataSet> MakeDataset(MilkProject& milk, const std::string& strName)
{
    CreateBatchLevelComponents recipe;
    // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void.
    EXPECT_TRUE(recipe.InitModels(milk.phaseModel.at("rise"), *milk.pProject));
    recipe.mCreateBatchLevelInfoVector = {Record(milk.uProtein, true), Record(milk.uProtein, true)};
    recipe.mstrName = strName;
    CreateBatchLevel builder(*milk.pProject, recipe);
    const auto datasets = builder.Execute(nullptr);
    return datasets.size() == 1 ? datasets.front() : nullptr;
}

// The batch evolution rows of the given batches as prediction data.
std::shared_ptr<PredictionDataSource> BatchRows(MilkProject& milk, const std::set<std::string>& batches)
{
    const auto pData = milk.pProject->GetDataSet(1);
    NCDataMatrix<float> all = pData->GetData(false, nullptr);
    const ObservationInfoVector& rows = pData->GetObservationInfoVector();
    ObservationInfoVector kept;
    NCIntVector keep;
    // Collects the infos and the row numbers in the same pass, so that after ReduceRows row i of
    // the matrix still belongs to kept[i]. The rows stay in dataset order, whatever the order of
    // the names, and a name that matches nothing is passed over silently.
    for (int r = 1; r <= rows.Size(); ++r)
        if (batches.count(rows[r]->GetUserID(2)) > 0) {
            kept.push_back(rows[r]);
            // Appends r, as positions count from 1. If rows 4 and 5 match, keep ends up as 4, 5.
            keep.InsertValues(keep.Size() + 1, 1, r);
        }
    all.ReduceRows(keep.begin(), keep.end());
    return std::make_shared<PredictionDataSource>("batches", milk.pProject->GetSelf(), all, pData->GetVarIDs(), kept,
                                                  std::vector<int>{1, 2, 3}, std::vector<int>{1});
}

// Prediction data holding only the rows of the batch-level observations given.
std::shared_ptr<PredictionDataSource> LevelRows(MilkProject& milk, const ObservationInfoVector& rows)
{
    // The matrix has a row for each observation but no columns, and the variable list is empty.
    // ExecutePredictionSet has to supply the columns, while the caller's choice and order of rows
    // stay fixed.
    return std::make_shared<PredictionDataSource>(
        "level", milk.pProject->GetSelf(), NCDataMatrix<float>(rows.Size(), 0), NCIntegralVector<unsigned int, 0u>(),
        rows, std::vector<int>{1}, std::vector<int>{1});
}
// A batch-level dataset of both phases, made from the project's phase models.
struct BatchLevelPredictions : ::testing::Test
{
    // A fatal failure here makes the framework skip the test body, so the tests can use pDataset
    // without checking it again.
    void SetUp() override
    {
        pDataset = MakeDataset(milk, "Milk BL");
        ASSERT_NE(pDataset, nullptr);
    }
    MilkProject milk;
    ProjectTest::ScriptedSink sink;
    // Declared last and therefore released first, before the project it was made from.
    std::shared_ptr<NCDataSet> pDataset;
};
} // namespace

TEST_F(BatchLevelPredictions, TheModelsOwnBatchesGiveTheDatasetsRowsAgain)
{
    const auto pIn = BatchRows(milk, {"B25", "BL07", "BL19", "L07", "L13", "BL18"});
    const auto pOut = LevelRows(milk, pDataset->GetObservationInfoVector());
    // The recipe comes from the info stored with the dataset, not from the one MakeDataset filled
    // in, so this also covers what the dataset remembers of it. The builder gets a new cache of
    // its own.
    CreateBatchLevel builder(*milk.pProject, *milk.pProject->GetDataSetInfo(pDataset->GetNumber()),
                             std::make_shared<PredictionCache>());
    ASSERT_TRUE(builder.ExecutePredictionSet(*pIn, *pOut, nullptr));
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(sink.mInformed.empty()) << sink.mInformed.front();
    const NCDataMatrix<float> expected = pDataset->GetData(false, nullptr);
    const NCDataMatrix<float> got = pOut->GetData(false, nullptr);
    ASSERT_EQ(pOut->GetVarIDs().Size(), pDataset->SizeVariables());
    const auto ids = pDataset->GetVarIDs();
    for (int c = 1; c <= ids.Size(); ++c) {
        // Columns are paired by variable identifier, since their order in the output may differ
        // from the dataset's. Rows need no such search because pOut was given the dataset's own
        // observations in order. The tolerance grows with the value: for 50 it is 0.0001 + 0.005 =
        // 0.0051.
        const int k = pOut->GetVarIDs().Find(ids[c]);
        ASSERT_GT(k, 0) << c;
        for (int r = 1; r <= expected.SizeRows(); ++r)
            EXPECT_NEAR(got[r][k], expected[r][c], 1e-4 + 1e-4 * std::fabs(expected[r][c]))
                << pDataset->GetVariableInfo(c)->GetUserID(1) << " row " << r;
    }
}

TEST_F(BatchLevelPredictions, RowsAreMatchedByNameAlsoWhenTheCountsAgree)
{
    // Two new rows, cow X99 that the predictions do not hold and cow L07,
    // against the two batches L07 and B25: equal counts, other names.
    const ObservationInfoVector& stored = pDataset->GetObservationInfoVector();
    ObservationInfoVector rows;
    const ObservationInfo* pL07 = nullptr;
    for (int r = 1; r <= stored.Size(); ++r)
        if (stored[r]->GetUserID(1) == "$L07")
            pL07 = stored[r];
    ASSERT_NE(pL07, nullptr);
    auto& obs = milk.pProject->GetObservations();
    // The project takes ownership of the new observation, and the pointer it returns is what goes
    // into the rows. The identifier comes from the project so that it does not clash with an
    // existing one.
    const ObservationInfo* pOther =
        obs.Add(std::make_unique<ObservationInfo>(std::vector<std::string>{"$X99", "X99", ""},
                                                  milk.pProject->GenerateUniqueID()),
                nullptr)
            ->AsObservationInfo();
    // The unknown cow goes first, so matching by position would give her the values of a real
    // batch and shift L07.
    rows.push_back(pOther);
    rows.push_back(pL07);
    const auto pIn = BatchRows(milk, {"L07", "B25"});
    const auto pOut = LevelRows(milk, rows);
    CreateBatchLevel builder(*milk.pProject, *milk.pProject->GetDataSetInfo(pDataset->GetNumber()),
                             std::make_shared<PredictionCache>());
    ASSERT_TRUE(builder.ExecutePredictionSet(*pIn, *pOut, nullptr));
    const NCDataMatrix<float> got = pOut->GetData(false, nullptr);
    const NCDataMatrix<float> expected = pDataset->GetData(false, nullptr);
    int rL07 = 0;
    // Finds the dataset row by comparing pointers, which works because the very same info was put
    // into rows.
    for (int r = 1; r <= stored.Size(); ++r)
        if (stored[r] == pL07)
            rL07 = r;
    const auto ids = pDataset->GetVarIDs();
    const int cDuration = pOut->GetVarIDs().Find(ids[1]);
    ASSERT_GT(cDuration, 0);
    // L07 is the second output row, and its duration must agree exactly, without a tolerance.
    EXPECT_EQ(got[2][cDuration], expected[rL07][1]);
    EXPECT_EQ(got[1][cDuration], -99.0f) << "a row no batch matches stays missing";
}

TEST_F(BatchLevelPredictions, NewDataOfTheFirstPhaseOnlyStillGetTheColumnsOfTheSecond)
{
    // Cow L07 up to its peak: no row of the phase "fall".
    auto pIn = BatchRows(milk, {"L07"});
    {
        // This reference points into the current pIn. It is used up before pIn is replaced at the
        // end of the block, and the block keeps it from being used afterwards.
        const ObservationInfoVector& rows = pIn->GetObservationInfoVector();
        NCDataMatrix<float> values = pIn->GetData(false, nullptr);
        ObservationInfoVector rise;
        NCIntVector keep;
        for (int r = 1; r <= rows.Size(); ++r)
            if (rows[r]->GetUserID(3) == "rise") {
                rise.push_back(rows[r]);
                keep.InsertValues(keep.Size() + 1, 1, r);
            }
        // Together with the next check this proves that the filter kept some rows and dropped
        // others; otherwise the test would not be about a missing phase.
        ASSERT_GT(keep.Size(), 0);
        ASSERT_LT(keep.Size(), rows.Size());
        values.ReduceRows(keep.begin(), keep.end());
        pIn = std::make_shared<PredictionDataSource>("rise", milk.pProject->GetSelf(), values, pIn->GetVarIDs(), rise,
                                                     std::vector<int>{1, 2, 3}, std::vector<int>{1});
    }
    const ObservationInfoVector& stored = pDataset->GetObservationInfoVector();
    int rL07 = 0;
    for (int r = 1; r <= stored.Size(); ++r)
        if (stored[r]->GetUserID(1) == "$L07")
            rL07 = r;
    ASSERT_GT(rL07, 0);
    ObservationInfoVector level;
    level.push_back(stored[rL07]);
    const auto pOut = LevelRows(milk, level);
    CreateBatchLevel builder(*milk.pProject, *milk.pProject->GetDataSetInfo(pDataset->GetNumber()),
                             std::make_shared<PredictionCache>());
    ASSERT_TRUE(builder.ExecutePredictionSet(*pIn, *pOut, nullptr));
    EXPECT_TRUE(sink.mInformed.empty()) << sink.mInformed.front();
    // Every column of the dataset, those of the phase without data included.
    ASSERT_EQ(pOut->GetVarIDs().Size(), pDataset->SizeVariables());
    const NCDataMatrix<float> expected = pDataset->GetData(false, nullptr);
    const NCDataMatrix<float> got = pOut->GetData(false, nullptr);
    const auto ids = pDataset->GetVarIDs();
    const int iRise = milk.phaseModel.at("rise");
    int nRise = 0;
    for (int c = 1; c <= ids.Size(); ++c) {
        const VariableInfo* pInfo = pDataset->GetVariableInfo(c);
        // Values are compared for the columns of the phase "rise" alone. For the others the test
        // asks that they exist, through the column count above, but not what they contain.
        if (pInfo->GetOriginModel() != iRise)
            continue;
        ++nRise;
        const int k = pOut->GetVarIDs().Find(ids[c]);
        ASSERT_GT(k, 0) << c;
        EXPECT_NEAR(got[1][k], expected[rL07][c], 1e-4 + 1e-4 * std::fabs(expected[rL07][c])) << pInfo->GetUserID(1);
    }
    // At least one column must come from "rise" and at least one from elsewhere, so the loop has
    // compared something and the second phase really has columns.
    EXPECT_GT(nRise, 0);
    EXPECT_LT(nRise, ids.Size());
}

TEST(BatchLevelPredictionsOnePhase, AOnePhaseRecipeWithoutNewRowsIsToldNotAnsweredWithData)
{
    MilkProject milk;
    ProjectTest::ScriptedSink sink;
    CreateBatchLevelComponents recipe;
    ASSERT_TRUE(recipe.InitModels(milk.phaseModel.at("rise"), *milk.pProject));
    // Cuts the model list to its first entry. The record list below is given a single record to
    // match.
    recipe.mModelsVec.resize(1);
    recipe.mCreateBatchLevelInfoVector = {Record(milk.uProtein, false)};
    recipe.mstrName = "Rise only";
    CreateBatchLevel creator(*milk.pProject, recipe);
    const auto datasets = creator.Execute(nullptr);
    ASSERT_EQ(datasets.size(), 1u);
    // One phase model: one row per phase run.
    EXPECT_EQ(datasets.front()->SizeObservations(), 6);

    // New data holding the fall phase only.
    auto pIn = BatchRows(milk, {"B25"});
    const auto pAll = pIn->GetData(false, nullptr);
    const ObservationInfoVector& rows = pIn->GetObservationInfoVector();
    ObservationInfoVector fall;
    NCIntVector keep;
    for (int r = 1; r <= rows.Size(); ++r)
        if (rows[r]->GetUserID(3) == "fall") {
            fall.push_back(rows[r]);
            keep.InsertValues(keep.Size() + 1, 1, r);
        }
    NCDataMatrix<float> values = pAll;
    // Reduces the copy, because pAll is const and ReduceRows changes the matrix it is called on.
    values.ReduceRows(keep.begin(), keep.end());
    PredictionDataSource in("fall", milk.pProject->GetSelf(), values, pIn->GetVarIDs(), fall, {1, 2, 3}, {1});
    const auto pOut = LevelRows(milk, ObservationInfoVector());
    CreateBatchLevel builder(*milk.pProject, *milk.pProject->GetDataSetInfo(datasets.front()->GetNumber()),
                             std::make_shared<PredictionCache>());
    // The call returns true although nothing could be computed. The failure shows only in the
    // message and in the output that stays without columns, so a caller cannot rely on the return
    // value alone.
    ASSERT_TRUE(builder.ExecutePredictionSet(in, *pOut, nullptr));
    // Both texts have to be in one message. The ASSERT on the count comes first so that indexing
    // the list is valid.
    ASSERT_EQ(sink.mInformed.size(), 1u);
    EXPECT_NE(sink.mInformed[0].find("Batch level predictions could not be calculated for all phases."),
              std::string::npos);
    EXPECT_NE(sink.mInformed[0].find("Predictions could not be computed."), std::string::npos);
    EXPECT_EQ(pOut->GetVarIDs().Size(), 0) << "the output is unchanged";
}
