// Batch-level datasets made from the phase models of nlme::Milk, checked
// against pandas and numpy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "MilkBatchProject.h"
#include "nc/batchlevel/BatchLevelStatistics.h"
#include "nc/batchlevel/CreateBatchLevel.h"
#include "nc/dataset/DataSetInfo.h"
#include "nc/dataset/Variables.h"
#include "nc/dataset/dataset.h"
#include "nc/model/ModelInfo.h"

using namespace BatchLevelTest;

namespace
{
CreateBatchLevelInfo FullRecord(unsigned int uProtein)
{
    CreateBatchLevelInfo record;
    record.mvComponents = {Kind(BatchLevelComponent::SUMMARY, uProtein, -2, 255),
                           Kind(BatchLevelComponent::RAWDATA, uProtein),
                           Kind(BatchLevelComponent::SCORES, UNIQUEID_UNKNOWN, 1), Kind(BatchLevelComponent::END_POINT),
                           Kind(BatchLevelComponent::DURATION)};
    record.mbUseAverageBatch = false;
    return record;
}

// The column of a variable by primary name, -1 when absent.
int Column(const NCDataSet& rDataset, const std::string& strName)
{
    for (int c = 1; c <= rDataset.SizeVariables(); ++c)
        if (rDataset.GetVariableInfo(c)->GetUserID(1) == strName)
            return c;
    return -1;
}

// A column of the batch dataset at the model's observations.
NCDataVector<float> ModelColumn(const MilkProject& milk, const NCBatchModel& rModel, int iColumn)
{
    const auto pData = milk.pProject->GetDataSet(1);
    const NCDataMatrix<float> all = pData->GetData(false, nullptr);
    const ObservationInfoVector& rows = pData->GetObservationInfoVector();
    const ObservationInfoVector& wanted = rModel.GetObservationInfoVector();
    NCDataVector<float> out(wanted.Size());
    for (int i = 1, r = 1; i <= wanted.Size(); ++i) {
        while (r <= rows.Size() && rows[r]->GetUniqueID() != wanted[i]->GetUniqueID())
            ++r;
        out(i, r <= rows.Size() ? all[r][iColumn] : -99.0f);
    }
    return out;
}

int Row(const NCDataSet& rDataset, const std::string& strName)
{
    for (int r = 1; r <= rDataset.SizeObservations(); ++r)
        if (rDataset.GetObservationInfo(r)->GetUserID(1) == strName)
            return r;
    return -1;
}
} // namespace

TEST(BatchLevelExecute, TwoPhaseModelsGiveOneRowPerBatchMatchingPandas)
{
    // nlme::Milk (a cow per batch) and Theoph (a subject per batch), split at each
    // peak, and ChickWeight (a chick per batch) in one phase.
    for (const std::string stem : {"milk", "theoph", "chickweight"}) {
        SCOPED_TRACE(stem);
        MilkProject milk(1, 0x402u, stem);
        ASSERT_EQ(milk.phaseModel.size(), stem == "chickweight" ? 1u : 2u);
        CreateBatchLevelComponents recipe;
        ASSERT_TRUE(recipe.InitModels(milk.phaseModel.at("rise"), *milk.pProject));
        ASSERT_EQ(recipe.mModelsVec.size(), milk.phaseModel.size());
        recipe.mCreateBatchLevelInfoVector.assign(milk.phaseModel.size(), FullRecord(milk.uProtein));
        recipe.mstrName = "Milk BL";
        ProjectTest::ScriptedSink sink;
        CreateBatchLevel builder(*milk.pProject, recipe);
        const auto datasets = builder.Execute(nullptr);
        ASSERT_EQ(datasets.size(), 1u);
        const NCDataSet& ds = *datasets.front();
        EXPECT_EQ(ds.GetName(), "Milk BL");
        EXPECT_EQ(ds.SizeObservations(), static_cast<int>(milk.ref.batches.size()));
        // Per model: duration, end point, 5 scores, 5 values, 8 summaries.
        const NCDataMatrix<float> values = ds.GetData(false, nullptr);
        int nExpected = 0;
        const std::vector<std::string> tags = {"MIN", "MAX", "AVG", "MEDIAN", "SD", "RSD", "IQR", "SLOPE"};
        for (const auto& [phase, iModel] : milk.phaseModel) {
            const std::string suffix = ".M" + std::to_string(iModel);
            const auto pModel = milk.Model(phase);
            const NCDataVector<float>& grid = *pModel->GetBatchAligner()->GetTimeMaturityVector();
            nExpected += 2 + 8 + 2 * grid.Size();
            for (const auto& batch : milk.ref.batches) {
                SCOPED_TRACE(batch + " " + phase);
                const int r = Row(ds, '$' + batch);
                ASSERT_GT(r, 0);
                const auto& expected = milk.ref.rows.at({batch, phase});
                const int cDuration = Column(ds, "Duration_" + phase + suffix);
                const int cEnd = Column(ds, "EndPoint_" + phase + suffix);
                ASSERT_GT(cDuration, 0);
                ASSERT_GT(cEnd, 0);
                EXPECT_EQ(values[r][cDuration], expected[0]);
                EXPECT_EQ(values[r][cEnd], static_cast<float>(expected[1]));
                for (size_t k = 0; k < tags.size(); ++k) {
                    const int c = Column(ds, milk.strValue + "_" + phase + "_" + tags[k] + suffix);
                    ASSERT_GT(c, 0) << tags[k];
                    EXPECT_NEAR(values[r][c], expected[k + 2], 2e-6 * std::max(1.0, std::abs(expected[k + 2])))
                        << tags[k];
                }
            }
            // Scores and values: the model's aligned tables at its grid points.
            const NCDataMatrix<float>* pScores = pModel->GetAlignedT(1);
            ASSERT_NE(pScores, nullptr);
            NCDataVector<float> average, deviation;
            const NCDataMatrix<float> protein = pModel->Align(ModelColumn(milk, *pModel, 1), average, deviation);
            ASSERT_EQ(pScores->SizeRows(), static_cast<int>(milk.ref.batches.size()));
            for (int b = 1; b <= pScores->SizeRows(); ++b) {
                const int r = Row(ds, '$' + pModel->GetBatchName(b));
                ASSERT_GT(r, 0);
                std::string previous;
                for (int p = 1; p <= grid.Size(); ++p) {
                    const std::string id = BatchLevelStatistics::GetUniqueMaturityID(previous, grid[p]);
                    previous = id;
                    const int cT = Column(ds, "t[1]_" + phase + "_" + id + suffix);
                    const int cV = Column(ds, milk.strValue + "_" + phase + "_" + id + suffix);
                    ASSERT_GT(cT, 0) << id;
                    ASSERT_GT(cV, 0) << id;
                    EXPECT_EQ(values[r][cT], (*pScores)[b][p]) << id;
                    // The model's interpolation of the values it read through its
                    // preprocessing (scaled and back: float rounding).
                    EXPECT_NEAR(values[r][cV], protein[b][p], 2e-6 * std::max(1.0f, std::abs(protein[b][p]))) << id;
                }
            }
        }
        EXPECT_EQ(ds.SizeVariables(), nExpected);
        // The dataset is batch level, made from the group, and each model links it.
        EXPECT_NE(ds.GetDataType() & NCDataContainerBase::eBatchLevel, 0);
        for (const auto& [phase, iModel] : milk.phaseModel) {
            const auto pInfo = milk.pProject->GetModelInfo(iModel);
            ASSERT_EQ(pInfo->mBatchLevelDatasets.Size(), 1);
            EXPECT_EQ(static_cast<int>(pInfo->mBatchLevelDatasets[1]), ds.GetNumber());
            ASSERT_EQ(pInfo->mBatchLevelInfos.size(), 1u);
            EXPECT_EQ(pInfo->mBatchLevelInfos[0]->mvComponents.front().meType, BatchLevelComponent::DURATION)
                << "the stored record is in column order";
        }
    }
}

// When the project allows it and the source data show a second variable
// identifier series, new batch-level variables of measured values carry
// their source's identifier in it; scores alone, or the option off, keep
// the four series of batch-level variables. The carried series are labelled
// as the project's series 2, 3, ...: each carried identifier is the source's
// identifier in the series of that label, also when the data show another
// series than the project's second.
TEST(BatchLevelExecute, SourceIdentifierSeriesAreCarriedWhenTheProjectAllowsIt)
{
    struct Case
    {
        bool bAllowed;
        bool bValues;
        bool bCarried;
        bool bThirdSeriesShown; // the data show series 1 and 3, not 2
    };
    for (const Case& c : {Case{true, true, true, false}, Case{false, true, false, false},
                          Case{true, false, false, false}, Case{true, true, true, true}}) {
        SCOPED_TRACE(std::to_string(c.bAllowed) + " " + std::to_string(c.bValues) + " " +
                     std::to_string(c.bThirdSeriesShown));
        MilkProject milk;
        NCVariables& vars = milk.pProject->GetVariables();
        const int iUnit = vars.AddSecondaryID("Unit");
        const int iLab = vars.AddSecondaryID("Lab");
        ASSERT_EQ(iLab, iUnit + 1);
        vars.GetInfo(milk.uProtein)->SetUserID("g/l", iUnit, nullptr);
        vars.GetInfo(milk.uProtein)->SetUserID("L7", iLab, nullptr);
        auto pData = milk.pProject->GetDataSet(1);
        ASSERT_NE(pData, nullptr);
        std::const_pointer_cast<NCDataSet>(pData)->SetUsedAliases(pData->GetUsedObsAliases(),
                                                                  {1, c.bThirdSeriesShown ? iLab : iUnit});
        milk.pProject->SaveDataSet(std::const_pointer_cast<NCDataSet>(pData));
        NCProjectOptions options = milk.pProject->GetProjectOptions();
        options.mu12 = c.bAllowed ? 1 : 0;
        milk.pProject->SetProjectOptions(options);
        // Phase models fitted on the data as they show their series now.
        const auto phases = milk.AddBatchModel(0x402u, 1, true, true);
        ASSERT_EQ(phases.count("rise"), 1u);

        CreateBatchLevelComponents recipe;
        ASSERT_TRUE(recipe.InitModels(phases.at("rise"), *milk.pProject));
        CreateBatchLevelInfo record;
        record.mvComponents = {Kind(BatchLevelComponent::SCORES, UNIQUEID_UNKNOWN, 1)};
        if (c.bValues)
            record.mvComponents.push_back(Kind(BatchLevelComponent::RAWDATA, milk.uProtein));
        record.mbUseAverageBatch = false;
        recipe.mCreateBatchLevelInfoVector.assign(recipe.mModelsVec.size(), record);
        recipe.mstrName = "Milk BL";
        ProjectTest::ScriptedSink sink;
        CreateBatchLevel builder(*milk.pProject, recipe);
        const auto datasets = builder.Execute(nullptr);
        ASSERT_EQ(datasets.size(), 1u);
        const NCDataSet& ds = *datasets.front();
        bool bFoundValue = false;
        for (int k = 1; k <= ds.SizeVariables(); ++k) {
            const VariableInfo* pInfo = ds.GetVariableInfo(k);
            if (pInfo->GetVariableType() != VariableInfo::OBSERVATION_LEVEL_RAWDATA)
                continue;
            bFoundValue = true;
            EXPECT_EQ(pInfo->GetUserID(iUnit), c.bCarried ? "g/l" : "") << pInfo->GetUserID(1);
            EXPECT_EQ(pInfo->GetUserID(iLab), "") << pInfo->GetUserID(1);
        }
        EXPECT_EQ(bFoundValue, c.bValues);
    }
}

// The import log names the models once, then one phase line per group of
// models with equal records; a record with measured values is always a
// group of its own.
TEST(BatchLevelExecute, TheLogGroupsPhasesWithEqualRecordsWithoutValues)
{
    MilkProject milk(1, 0x402u);
    ASSERT_EQ(milk.phaseModel.size(), 2u);
    const int iRise = milk.phaseModel.at("rise"), iFall = milk.phaseModel.at("fall");
    const std::string rise = "rise (model " + std::to_string(iRise) + ")";
    const std::string fall = "fall (model " + std::to_string(iFall) + ")";
    const auto countOf = [](const std::string& text, const std::string& part) {
        size_t n = 0;
        for (size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + 1))
            ++n;
        return n;
    };
    ProjectTest::ScriptedSink sink;

    CreateBatchLevelInfo summaries;
    summaries.mvComponents = {Kind(BatchLevelComponent::DURATION),
                              Kind(BatchLevelComponent::SUMMARY, milk.uProtein, -2, 4)};
    const auto pGrouped = milk.BuildLevel("Grouped", summaries);
    ASSERT_NE(pGrouped, nullptr);
    const std::string grouped = pGrouped->GetImportLog();
    EXPECT_NE(grouped.find("Batch level dataset created using model " + std::to_string(std::min(iRise, iFall)) +
                           " and " + std::to_string(std::max(iRise, iFall)) + ".\n\n"),
              std::string::npos)
        << grouped;
    EXPECT_NE(grouped.find("The dataset was created using:\n"), std::string::npos) << grouped;
    EXPECT_EQ(countOf(grouped, "\nPhase: "), 1u) << grouped;
    const std::string both = iRise < iFall ? rise + " and " + fall : fall + " and " + rise;
    EXPECT_NE(grouped.find("\nPhase: " + both + "\n"), std::string::npos) << grouped;

    CreateBatchLevelInfo values;
    values.mvComponents = {Kind(BatchLevelComponent::RAWDATA, milk.uProtein)};
    const auto pSeparate = milk.BuildLevel("Separate", values);
    ASSERT_NE(pSeparate, nullptr);
    const std::string separate = pSeparate->GetImportLog();
    EXPECT_EQ(countOf(separate, "\nPhase: "), 2u) << separate;
    EXPECT_NE(separate.find("\nPhase: " + rise + "\n"), std::string::npos) << separate;
    EXPECT_NE(separate.find("\nPhase: " + fall + "\n"), std::string::npos) << separate;
    EXPECT_EQ(separate.back(), '\n');
}
