// What-if analysis of a batch evolution model (the airquality batch project
// of BatchAlignedProject.h: the months are the batches, Day the maturity):
// the maturity information of the variable source, maturity steps applied at
// each row's treated maturity (the model's own treated maturity is the
// reference), and batch-level observations standing for their batch's rows.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "submodules/nc-lib/nc/project/BatchAlignedProject.h"
#include "nc/dataset/BatchAligner.h"
#include "nc/dataset/BatchInfo.h"
#include "nc/dataset/BatchUtilities.h"
#include "nc/dataset/FullCompoundDataset.h"
#include "nc/dataset/NCDataSetSignals.h"
#include "nc/dataset/Observations.h"
#include "nc/model/BatchModel.h"
#include "nc/predict/PredictionDataSource.h"
#include "nc/analyses/WhatIfDataSource.h"
#include "nc/analyses/WhatIfPredsetManipulator.h"
#include "nc/analyses/WhatIfSettings.h"

namespace
{
using WS = WhatIfSettings;

class BatchWhatIf : public ::testing::Test
{
protected:
    void SetUp() override { mP.mpProject->SetDatasetAsPredSet(1, ProjectTest::BatchAlignedProject::kPLS); }

    ProjectTest::BatchAlignedProject mP;
};

TEST_F(BatchWhatIf, VariableSourceCarriesTheMaturityOfTheBatchModel)
{
    const VariableDataSource source(mP.mpProject, ProjectTest::BatchAlignedProject::kPLS, nullptr);
    const MaturityInfo* pInfo = source.GetMaturityInfo();
    ASSERT_NE(pInfo, nullptr);
    EXPECT_EQ(pInfo->miAcceptedModel, ProjectTest::BatchAlignedProject::kPLS);
    EXPECT_EQ(pInfo->muMaturityVarID, mP.VarID(5)); // Day, the model's one Y variable
    EXPECT_TRUE(pInfo->mbIncreasing);
    EXPECT_EQ(pInfo->miPhase, 0);
    ASSERT_NE(pInfo->mpMaturityGrid, nullptr);
    ASSERT_GT(pInfo->mpMaturityGrid->Size(), 1);
    for (int i = 2; i <= pInfo->mpMaturityGrid->Size(); ++i)
        EXPECT_LE((*pInfo->mpMaturityGrid)[i - 1], (*pInfo->mpMaturityGrid)[i]);
    // The grid is the model aligner's.
    EXPECT_EQ(source.GetMaturityInfo()->mpMaturityGrid->Size(),
              dynamic_cast<const NCBatchModel&>(*mP.mModels.at(ProjectTest::BatchAlignedProject::kPLS))
                  .GetBatchAligner()
                  ->GetTimeMaturityVector()
                  ->Size());
}

// Changes {first grid value, 5} and {10, 7}: rows whose treated maturity is
// below 10 get 5, the others 7; the sources keep their values.
TEST_F(BatchWhatIf, MaturityStepsFollowEachRowsTreatedMaturity)
{
    auto pSource = std::make_shared<VariableDataSource>(mP.mpProject, ProjectTest::BatchAlignedProject::kPLS, nullptr);
    WhatIfRegularManipulator m(mP.mpProject, nullptr);
    auto pSetting = m.GenerateSettings(mP.VarID(1), WS::Value, false, pSource);
    ASSERT_NE(pSetting, nullptr);
    ASSERT_EQ(pSetting->SizeChanges(), 1);
    EXPECT_EQ(pSetting->GetFromMaturity(1), (*pSource->GetMaturityInfo()->mpMaturityGrid)[1]);
    pSetting->SetOffset(1, 5.0f);
    pSetting->SetFromMaturity(2, 10.0f);
    pSetting->SetOffset(2, 7.0f);
    std::vector<std::shared_ptr<WS>> settings{pSetting};
    ASSERT_TRUE(m.UpdatePredSet(nullptr, settings, *pSource, {mP.VarID(1)}, false, nullptr));

    // The model's own treated maturity, by observation.
    const auto& model = dynamic_cast<const NCBatchModel&>(*mP.mModels.at(ProjectTest::BatchAlignedProject::kPLS));
    const NCDataVector<float> treated = model.GetBatchYVarTreated();
    const ObservationInfoVector& modelRows =
        mP.mModels.at(ProjectTest::BatchAlignedProject::kPLS)->GetObservationInfoVector();
    std::map<unsigned int, float> maturityOf;
    for (int i = 1; i <= modelRows.Size(); ++i)
        maturityOf[modelRows[i]->GetUniqueID()] = treated[i];

    const auto pSet = mP.mpProject->GetPredSet(-1);
    const ObservationInfoVector& setRows = pSet->GetObservationInfoVector();
    const NCDataMatrix<float> whatIf = m.GetWhatIfDataset()->GetData(false, nullptr);
    int nChecked = 0, nLow = 0, nHigh = 0;
    for (int r = 1; r <= mP.N; ++r) {
        const auto it = maturityOf.find(setRows[r]->GetUniqueID());
        if (it == maturityOf.end())
            continue;
        const int w = m.GetWhatIfObservationIndex(setRows[r]->GetUniqueID());
        ASSERT_GT(w, 0);
        const float expected = it->second < 10.0f ? 5.0f : 7.0f;
        EXPECT_EQ(whatIf[w][1], expected) << "row " << r << " maturity " << it->second;
        ++nChecked;
        (expected == 5.0f ? nLow : nHigh)++;
    }
    EXPECT_GT(nChecked, 100);
    EXPECT_GT(nLow, 0);
    EXPECT_GT(nHigh, 0);
    // The sources keep their values.
    const NCDataMatrix<float> source = mP.mpDataSet->GetData(false, nullptr);
    for (int r = 1; r <= mP.N; ++r)
        EXPECT_EQ(source[r][1], static_cast<float>(mP.RefRow("data", r)[0])) << r;
}

// "$M5", a batch-level observation of batch M5, stands for every source row
// of that batch; other identifiers pass unchanged.
TEST_F(BatchWhatIf, BatchLevelObservationsStandForTheirBatchesRows)
{
    WhatIfRegularManipulator m(mP.mpProject, nullptr);
    m.CreateTemporaryDataset(WS::Value, ProjectTest::BatchAlignedProject::kPLS);
    const unsigned int uLevel = mP.mpProject->GenerateUniqueID();
    mP.mpProject->GetObservations().Add(
        std::make_unique<ObservationInfo>(std::vector<std::string>{"$M5", "M5"}, uLevel), nullptr);
    const ObservationInfoVector& rows = mP.mpDataSet->GetObservationInfoVector();
    NCIntegralVector<unsigned int, 0u> in(2);
    in(1) = uLevel;
    in(2) = rows[mP.N]->GetUniqueID();
    NCIntegralVector<unsigned int, 0u> out;
    m.TransformBLMObservationsToBEMObservations(&in, out);
    std::vector<unsigned int> expected;
    for (int r = 1; r <= mP.N; ++r)
        if (mP.Month(r) == 5)
            expected.push_back(rows[r]->GetUniqueID());
    expected.push_back(rows[mP.N]->GetUniqueID());
    ASSERT_EQ(out.Size(), static_cast<int>(expected.size()));
    for (int k = 1; k <= out.Size(); ++k)
        EXPECT_EQ(out[k], expected[static_cast<std::size_t>(k - 1)]) << k;
    m.TransformBLMObservationsToBEMObservations(nullptr, out);
    EXPECT_EQ(out.Size(), 0);
}
// A batch-condition dataset with rows for M9 and M5 (in that order): a
// value-type analysis of the batch prediction data makes "What-If_BC" with
// one observation per batch of the data in the data's order, "$M5*" and
// "M5*" by name, the rows of the batches found and -99 elsewhere; a value
// setting of the condition changes every batch, the source keeps its rows.
TEST(BatchWhatIfConditions, ValueAnalysesCopyTheBatchConditionsOfTheDataBatches)
{
    ProjectTest::BatchAlignedProject p;
    NCProject& project = *p.mpProject;
    NCObservations& observations = project.GetObservations();
    p.mpDataSet->SetBatchInfoVector(
        BatchUtilities::CreateBatchInfoVector(observations, p.mpDataSet->GetObservationInfoVector()).get());
    p.mpDataSet->SetSource(NCDataContainerBase::eBatch, 0);
    project.SaveDataSet(p.mpDataSet);
    const NCIntegralVector<unsigned int, 0u> ids = ProjectTest::AddQuantitativeVariables(project, {"Altitude"});
    ObservationInfoVector rows;
    for (const char* szBatch : {"M9", "M5"})
        rows.push_back(observations.Add(
            std::make_unique<ObservationInfo>(std::vector<std::string>{std::string("$") + szBatch, szBatch},
                                              project.GenerateUniqueID()),
            nullptr));
    NCDataMatrix<float> values(2, 1);
    values(1, 1, 900.0f);
    values(2, 1, 500.0f);
    const auto pBatches = BatchUtilities::CreateBatchInfoVector(observations, rows);
    auto pConditions = NCDataSet::Create(project.GetSelf(), "conditions", 3, &values, std::move(rows), &ids, {1}, {1},
                                         nullptr, pBatches.get());
    pConditions->SetSource(NCDataContainerBase::eBatchCondition, 0);
    project.SaveDataSet(pConditions);
    // Every batch of a batch project has its batch-level observation (the
    // project checks them when a dataset is deleted).
    for (const char* szLevel : {"$M%7", "$M8"})
        observations.Add(std::make_unique<ObservationInfo>(std::vector<std::string>{szLevel, szLevel + 1},
                                                           project.GenerateUniqueID()),
                         nullptr);
    // A second batch-condition dataset (M6 only) merges into the same copy.
    const NCIntegralVector<unsigned int, 0u> rain = ProjectTest::AddQuantitativeVariables(project, {"Rain"});
    ObservationInfoVector rainRows;
    rainRows.push_back(observations.Add(
        std::make_unique<ObservationInfo>(std::vector<std::string>{"$M6", "M6"}, project.GenerateUniqueID()), nullptr));
    NCDataMatrix<float> rainValues(1, 1);
    rainValues(1, 1, 3.5f);
    const auto pRainBatches = BatchUtilities::CreateBatchInfoVector(observations, rainRows);
    auto pRain = NCDataSet::Create(project.GetSelf(), "rain", 4, &rainValues, std::move(rainRows), &rain, {1}, {1},
                                   nullptr, pRainBatches.get());
    pRain->SetSource(NCDataContainerBase::eBatchCondition, 0);
    project.SaveDataSet(pRain);
    project.SetDatasetAsPredSet(1, ProjectTest::BatchAlignedProject::kPLS);

    WhatIfRegularManipulator m(p.mpProject, nullptr);
    const int nBefore = project.GetNumDataSets();
    m.CreateTemporaryDataset(WS::Value, ProjectTest::BatchAlignedProject::kPLS);
    std::shared_ptr<NCDataSet> pCopy;
    for (int k = 1; k <= project.GetNumDataSets(); ++k)
        if (const auto pData = project.GetDataSet(project.GetDataSetNumber(k));
            pData && pData->GetName() == "What-If_BC")
            pCopy = pData;
    ASSERT_NE(pCopy, nullptr);
    EXPECT_EQ(pCopy->GetDataType() & 0xC0, 0xC0);
    // One copy for both: the what-if dataset and the merged copy are new.
    EXPECT_EQ(project.GetNumDataSets(), nBefore + 2);
    const NCIntegralVector<unsigned int, 0u> copiedIDs = pCopy->GetVarIDs();
    ASSERT_EQ(copiedIDs.Size(), 2);
    EXPECT_EQ(copiedIDs[1], ids[1]);
    EXPECT_EQ(copiedIDs[2], rain[1]);
    const ObservationInfoVector& copied = pCopy->GetObservationInfoVector();
    const std::vector<std::string> batches{"M5", "M6", "M%7", "M8", "M9"};
    ASSERT_EQ(copied.Size(), 5);
    const NCDataMatrix<float> before = pCopy->GetData(false, nullptr);
    for (int i = 1; i <= 5; ++i) {
        const std::string& b = batches[static_cast<std::size_t>(i - 1)];
        EXPECT_EQ(copied[i]->GetUserID(1), '$' + b + "*");
        EXPECT_EQ(copied[i]->GetUserID(2), b + "*");
        EXPECT_EQ(before[i][1], b == "M5" ? 500.0f : b == "M9" ? 900.0f : -99.0f) << b;
        EXPECT_EQ(before[i][2], b == "M6" ? 3.5f : -99.0f) << b;
    }

    auto pSource = std::make_shared<VariableDataSource>(p.mpProject, ProjectTest::BatchAlignedProject::kPLS, nullptr);
    auto pSetting = m.GenerateSettings(ids[1], WS::Value, false, pSource);
    ASSERT_NE(pSetting, nullptr);
    // Batch conditions take no maturity steps: a change from a maturity
    // leaves them; one without a maturity applies to every batch.
    pSetting->SetOffset(1, 123.0f);
    std::vector<std::shared_ptr<WS>> settings{pSetting};
    ASSERT_TRUE(m.UpdatePredSet(nullptr, settings, *pSource, {ids[1]}, false, nullptr));
    const NCDataMatrix<float> stepped = pCopy->GetData(false, nullptr);
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(stepped[i][1], before[i][1]) << i;
    pSetting->SetFromMaturity(1, -99.0f);
    ASSERT_TRUE(m.UpdatePredSet(nullptr, settings, *pSource, {ids[1]}, false, nullptr));
    const NCDataMatrix<float> after = pCopy->GetData(false, nullptr);
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(after[i][1], 123.0f) << i;
    // Not active: every condition back to its copied value.
    ASSERT_TRUE(m.UpdatePredSet(nullptr, settings, *pSource, {}, false, nullptr));
    const NCDataMatrix<float> back = pCopy->GetData(false, nullptr);
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(back[i][1], before[i][1]) << i;
    EXPECT_EQ(pConditions->GetData(false, nullptr)[1][1], 900.0f);

    // Deleting the batch-condition copy lets only it go: the what-if dataset
    // stays, stale, and is made again (with a new copy) when next needed.
    const auto pWhatIf = m.GetWhatIfDataset();
    project.DeleteDataSet(pCopy->GetNumber(), false, true);
    EXPECT_EQ(m.GetWhatIfDataset(), pWhatIf);
    EXPECT_FALSE(m.IsDatasetValid());
    // Data that are no batch data change nothing: the condition keeps its
    // copy. Batch data without a batch that a condition dataset holds leave
    // no copy, and the earlier copy is let go: the condition then has no
    // setting.
    m.CreateBatchConditionDatasets(project, NCDataContainerBase::eRegular, nullptr,
                                   ProjectTest::BatchAlignedProject::kPLS);
    EXPECT_NE(m.GenerateSettings(ids[1], WS::Value, false, pSource), nullptr);
    const int nSets = project.GetNumDataSets();
    const BatchInfoVector none;
    m.CreateBatchConditionDatasets(project, NCDataContainerBase::eBatch, &none, ProjectTest::BatchAlignedProject::kPLS);
    EXPECT_EQ(project.GetNumDataSets(), nSets);
    EXPECT_EQ(m.GenerateSettings(ids[1], WS::Value, false, pSource), nullptr);
    // Every what-if dataset of the project goes at once: the what-if dataset
    // and the batch-condition copy made with it.
    m.DeleteOldWhatifDatasets(p.mpProject);
    EXPECT_EQ(project.GetNumDataSets(), nSets - 2);
    for (int k = 1; k <= project.GetNumDataSets(); ++k)
        if (const auto pData = project.GetDataSetInfo(project.GetDataSetNumber(k))) {
            EXPECT_EQ(pData->GetDataType() & 0x80, 0) << k;
        }
    EXPECT_EQ(m.GetWhatIfDataset(), nullptr);
}

// Phase 2 is the months 6 and 8, phase 1 the others, and the PLS model is a
// model of phase 2, made the prediction set's model; visit sees each row of
// phase 2 first.
template <class Visit>
void MakePhaseTwoModel(ProjectTest::BatchAlignedProject& p, Visit visit)
{
    NCProject& project = *p.mpProject;
    NCObservations& observations = project.GetObservations();
    observations.AddSecondaryID("$PhaseID");
    observations.SetRawPhaseID(3);
    const ObservationInfoVector& rows = p.mpDataSet->GetObservationInfoVector();
    for (int r = 1; r <= p.N; ++r) {
        const bool bPhase2 = p.Month(r) == 6 || p.Month(r) == 8;
        auto* pInfo = dynamic_cast<ObservationInfo*>(observations.GetInfo(rows[r]->GetUniqueID()));
        ASSERT_NE(pInfo, nullptr);
        pInfo->SetObsInteger(bPhase2 ? 2 : 1);
        if (bPhase2)
            visit(r);
    }
    auto pInfo = project.GetModelInfoCopy(ProjectTest::BatchAlignedProject::kPLS);
    pInfo->miClassNumber = 2;
    project.SaveModelInfo(pInfo.get(), 0x20);
    project.SetDatasetAsPredSet(1, ProjectTest::BatchAlignedProject::kPLS);
}

// A phase model: the base value of a value setting is the mean over the rows
// of its phase, and a score analysis places its synthetic observation in
// that phase.
TEST(BatchWhatIfPhases, PhaseModelsTakeTheMeansOfTheirPhaseAndPlaceTheScoreRowInIt)
{
    ProjectTest::BatchAlignedProject p;
    NCObservations& observations = p.mpProject->GetObservations();
    double sum = 0;
    int n = 0;
    ASSERT_NO_FATAL_FAILURE(MakePhaseTwoModel(p, [&](int r) {
        if (const double v = p.RefRow("data", r)[0]; v != -99.0) {
            sum += v;
            ++n;
        }
    }));
    ASSERT_GT(n, 0);
    const auto pInfo = p.mpProject->GetModelInfo(ProjectTest::BatchAlignedProject::kPLS);
    ASSERT_NE(pInfo, nullptr);

    WhatIfRegularManipulator m(p.mpProject, nullptr);
    m.SetupOriginalPredset(p.mpProject);
    EXPECT_NEAR(m.GetPredsetMean(1, ProjectTest::BatchAlignedProject::kPLS), sum / n, 1e-4 * std::fabs(sum / n));
    // A model of no phase takes the whole column.
    double all = 0;
    int nAll = 0;
    for (int r = 1; r <= p.N; ++r)
        if (const double v = p.RefRow("data", r)[0]; v != -99.0) {
            all += v;
            ++nAll;
        }
    EXPECT_NEAR(m.GetPredsetMean(1, ProjectTest::BatchAlignedProject::kPCA), all / nAll, 1e-4 * (all / nAll));

    auto pSource = std::make_shared<VariableDataSource>(p.mpProject, ProjectTest::BatchAlignedProject::kPLS, nullptr);
    auto pScore = m.GenerateSettings(1, WS::Score, false, nullptr);
    ASSERT_NE(pScore, nullptr);
    std::vector<std::shared_ptr<WS>> settings{pScore};
    ASSERT_TRUE(m.UpdatePredSet(nullptr, settings, *pSource, {}, false, nullptr));
    const auto* pRecord = dynamic_cast<const ObservationInfo*>(observations.GetInfo(kWhatIfScoreObservationID));
    ASSERT_NE(pRecord, nullptr);
    EXPECT_EQ(pRecord->GetObsInteger(), 2);
    EXPECT_EQ(pRecord->GetUserID(3), pInfo->GetClassPhaseName(2));
}

// The phase mean is summed in double precision: 2^60 + 1 rounds to 2^60, so
// the values 2^60, 1 and -2^60 of phase 2 have the mean 0.
TEST(BatchWhatIfPhases, PhaseMeansAreSummedInDoublePrecision)
{
    ProjectTest::BatchAlignedProject p;
    const float big = std::ldexp(1.0f, 60);
    const float values[] = {big, 1.0f, -big};
    int n = 0;
    ASSERT_NO_FATAL_FAILURE(MakePhaseTwoModel(p, [&](int r) {
        ASSERT_TRUE(p.mpDataSet->SetValue(r, 1, n < 3 ? values[n++] : -99.0f, false, false, false));
    }));
    ASSERT_EQ(n, 3);

    WhatIfRegularManipulator m(p.mpProject, nullptr);
    m.SetupOriginalPredset(p.mpProject);
    EXPECT_EQ(m.GetPredsetMean(1, ProjectTest::BatchAlignedProject::kPLS), 0.0f);
}

// A score analysis of a model that reads batch conditions: its synthetic
// observation's values go to a batch-condition copy ("What-If_BC", flags
// 0xC0, source number 0), named by the observation's batch-level name; the
// what-if dataset keeps one placeholder value.
TEST(BatchWhatIfConditions, ScoreAnalysesOfConditionModelsKeepTheirValuesInABatchConditionCopy)
{
    ProjectTest::BatchAlignedProject p;
    NCProject& project = *p.mpProject;
    NCObservations& observations = project.GetObservations();
    const NCIntegralVector<unsigned int, 0u> ids =
        ProjectTest::AddQuantitativeVariables(project, {"Altitude", "Humidity", "Sun"});
    ObservationInfoVector rows;
    const char* batches[] = {"M5", "M6", "M%7", "M8", "M9"};
    NCDataMatrix<float> values(5, 3);
    for (int b = 1; b <= 5; ++b) {
        rows.push_back(observations.Add(std::make_unique<ObservationInfo>(
                                            std::vector<std::string>{std::string("$") + batches[b - 1], batches[b - 1]},
                                            project.GenerateUniqueID()),
                                        nullptr));
        values(b, 1, 100.0f + 7.0f * static_cast<float>(b * b % 5));
        values(b, 2, 40.0f + 3.0f * static_cast<float>(b));
        values(b, 3, static_cast<float>((b * 3) % 5));
    }
    const auto pBatches = BatchUtilities::CreateBatchInfoVector(observations, rows);
    auto pConditions = NCDataSet::Create(project.GetSelf(), "conditions", 3, &values, std::move(rows), &ids, {1}, {1},
                                         nullptr, pBatches.get());
    pConditions->SetSource(NCDataContainerBase::eBatchCondition, 0);
    project.SaveDataSet(pConditions);
    // Model 3: a PCA of the three conditions.
    constexpr int kModel = 3;
    auto pTable = std::make_shared<FullCompoundDataset>(p.mpProject, std::vector<int>{3}, std::set<int>{});
    auto pWorkset = WorksetSpec::Create(pTable, &project.GetProjectOptions());
    pWorkset->MakeDefaultWorkset(true);
    pWorkset->SetModelNumber(kModel);
    std::shared_ptr<PSData> pData;
    const auto pPipe = pWorkset->GetPipe(&pData, 0, ModelTypeE::PCA_X, true, true, false);
    ASSERT_NE(pPipe, nullptr);
    ASSERT_TRUE(project.SaveWorkSet(pWorkset, pPipe, pData.get(), 0, nullptr, nullptr,
                                    static_cast<unsigned int>(ModelTypeE::PCA_X), false, 0));
    auto pModel = std::dynamic_pointer_cast<OnionModel>(project.GetModel(kModel));
    ASSERT_NE(pModel, nullptr);
    ASSERT_TRUE(pModel->NextComponent(nullptr, true, true));
    project.ComponentsChanged(kModel);
    ASSERT_NE(project.GetModelDataContainer(kModel)->GetDataType() & NCDataContainerBase::eBatchCondition, 0);
    project.SetDatasetAsPredSet(1, ProjectTest::BatchAlignedProject::kPLS);

    WhatIfRegularManipulator m(p.mpProject, nullptr);
    m.CreateTemporaryDataset(WS::Score, kModel);
    ASSERT_NE(m.GetWhatIfDataset(), nullptr);
    const NCDataMatrix<float> placeholder = m.GetWhatIfDataset()->GetData(false, nullptr);
    EXPECT_EQ(placeholder.SizeRows(), 1);
    EXPECT_EQ(placeholder.SizeColumns(), 1);
    EXPECT_EQ(placeholder[1][1], -99.0f);
    std::shared_ptr<NCDataSet> pCopy;
    for (int k = 1; k <= project.GetNumDataSets(); ++k)
        if (const auto pSet = project.GetDataSet(project.GetDataSetNumber(k)); pSet && pSet->GetName() == "What-If_BC")
            pCopy = pSet;
    ASSERT_NE(pCopy, nullptr);
    EXPECT_EQ(pCopy->GetDataType() & 0xC0, 0xC0);
    EXPECT_EQ(pCopy->GetSourceID(), 0u);
    EXPECT_EQ(pCopy->GetVarIDs().Size(), 3);
    ASSERT_EQ(pCopy->GetObservationInfoVector().Size(), 1);
    const ObservationInfo& obs = *pCopy->GetObservationInfoVector()[1];
    EXPECT_EQ(obs.GetUserID(1), ObservationInfo::FormatBatchLevelName(true, observations, obs));

    // A score update writes the copy; the value-changed listeners hear one
    // notification at the end, for the what-if dataset.
    std::vector<const NCDataSet*> heard;
    auto c = NCSignals::ConnectDataSetValueChanged(
        [&heard](NCDataSet& rSet, const NCSignals::ChangedCells&) { heard.push_back(&rSet); });
    VariableDataSource source(p.mpProject, kModel, nullptr);
    auto pScore = m.GenerateSettings(1, WS::Score, false, nullptr);
    ASSERT_NE(pScore, nullptr);
    pScore->SetOffset(1, 0.5f);
    std::vector<std::shared_ptr<WS>> settings{pScore};
    const bool bUpdated = m.UpdatePredSet(nullptr, settings, source, {}, false, nullptr);
    c.disconnect();
    ASSERT_TRUE(bUpdated);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard.front(), m.GetWhatIfDataset().get());
    EXPECT_NE(pCopy->GetData(false, nullptr)[1][1], -99.0f);
}
} // namespace
