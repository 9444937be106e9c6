/*
 * Tests the DatasetComponents bundle as it is filled in four ways: by default construction, by
 * Allocate, from a dataset and by copying. The fixture builds one project with four observation
 * series and two variable series, and its Make creates a one-cell dataset that shows a chosen
 * subset of them. Series numbers are 1-based and follow the order in which the series are added,
 * so the tests can pass them as plain numbers. Changes to the project, such as marking the batch
 * series, come before the bundle is constructed, because the constructor reads them. The copy test
 * works without a project and destroys its source before it examines the copy.
 */
#include <gtest/gtest.h>

#include "DatasetTestUtil.h"
#include "ListingProject.h"
#include "nc/dataset/DatasetComponents.h"
#include "nc/dataset/dataset.h"

namespace
{
// Observations with series Primary ID, Unit, Batch, Phase; variables with
// series Primary ID and Wave (the spectral series).
struct Components : ::testing::Test
{
    Components()
    {
        auto& obs = project->GetObservations();
        // The call order fixes the numbers: Primary ID is series 1, so Unit becomes 2, Batch 3 and
        // Phase 4. The texts of the observation below stand in the same order.
        obs.AddSecondaryID("Unit");
        obs.AddSecondaryID("Batch");
        obs.AddSecondaryID("Phase");
        rows.push_back(project->AddObservation({"o1", "u1", "b1", "p1"}));
        auto& vars = project->GetVariables();
        vars.AddSecondaryID("Wave");
        // Series 2 is Wave, since Primary ID takes 1.
        vars.SetRawSpectralID(2);
        vars.AddVariable(
            std::make_unique<QuantitativeVariableInfo>("x", 10u, "", -1, -1, VariableInfo::REGULAR_VARIABLE), nullptr);
    }
    // The two lists hold the 1-based series the dataset shows. The fixture's rows are copied first
    // because Create takes its observations by move, which leaves rows intact for another call.
    std::shared_ptr<NCDataSet> Make(std::vector<int> usedObs, std::vector<int> usedVars)
    {
        ObservationInfoVector obs = rows;
        NCDataMatrix<float> values(1, 1, 1.0f);
        // Must be the identifier given to variable x in the constructor.
        NCIntegralVector<unsigned int, 0u> ids{10u};
        return NCDataSet::Create(project, "DS", 2, &values, std::move(obs), &ids, usedObs, usedVars, nullptr);
    }

    std::shared_ptr<ListingProject> project = ListingProject::Make();
    ObservationInfoVector rows;
};

// Turns a missing list into a visible marker, so that a null pointer fails the comparison instead
// of being dereferenced, and an empty list stays distinguishable from an absent one.
std::vector<std::string> LabelsOf(const std::unique_ptr<DatasetComponents::LabelList>& p)
{
    return p ? *p : std::vector<std::string>{"<absent>"};
}
} // namespace

TEST(DatasetComponentsBundle, DefaultHasNoPartsAndAllocateCreatesTheMissingOnes)
{
    DatasetComponents bundle;
    EXPECT_EQ(bundle.mpDataMatrix, nullptr);
    EXPECT_EQ(bundle.mpVariableInfos, nullptr);
    EXPECT_EQ(bundle.mpObservationLabels, nullptr);
    EXPECT_EQ(bundle.mpBatchImportSettings, nullptr);
    // Series numbers start at 1, and -1 says that there is none.
    EXPECT_EQ(bundle.miSpectralSeries, -1);
    EXPECT_EQ(bundle.mnFlags, 0);

    bundle.Allocate();
    ASSERT_NE(bundle.mpDataMatrix, nullptr);
    EXPECT_EQ(bundle.mpDataMatrix->SizeRows(), 0);
    ASSERT_NE(bundle.mpObservationInfos, nullptr);
    EXPECT_TRUE(bundle.mpObservationInfos->empty());
    ASSERT_NE(bundle.mpVariableLabels, nullptr);
    ASSERT_NE(bundle.mpBatchImportSettings, nullptr);
    EXPECT_EQ(bundle.mpBatchImportSettings->miBatchSeries, -1);
    // Batch and phase vectors stay null even after Allocate, so code that fills them has to create
    // them first, as the copy test below does.
    EXPECT_EQ(bundle.mpBatchInfoVector, nullptr);
    EXPECT_EQ(bundle.mpPhaseInfoVector, nullptr);

    // The pushed label and the remembered address reveal a second Allocate that replaces existing
    // parts instead of adding the missing ones.
    bundle.mpObservationLabels->push_back("kept");
    const auto* pMatrix = bundle.mpDataMatrix.get();
    bundle.Allocate();
    EXPECT_EQ(bundle.mpDataMatrix.get(), pMatrix);
    EXPECT_EQ(*bundle.mpObservationLabels, (std::vector<std::string>{"kept"}));
}

TEST_F(Components, LabelsFollowTheShownOrAllSeries)
{
    // Shows Primary ID and Batch of the observations, and of the variables just the primary
    // series, which leaves the spectral series Wave hidden.
    const auto ds = Make({1, 3}, {1});
    DatasetComponents shown(*ds, false, "bundle");
    EXPECT_EQ(shown.mstrName, "bundle");
    EXPECT_EQ(LabelsOf(shown.mpObservationLabels), (std::vector<std::string>{"Primary ID", "Batch"}));
    EXPECT_EQ(LabelsOf(shown.mpVariableLabels), (std::vector<std::string>{"Primary ID"}));
    // Wave is not among the shown series, so its number is not reported either; with all series
    // below it is 2.
    EXPECT_EQ(shown.miSpectralSeries, -1);
    EXPECT_EQ(shown.mpDataMatrix, nullptr);
    EXPECT_EQ(shown.mpObservationInfos, nullptr);
    EXPECT_EQ(shown.mpBatchImportSettings, nullptr); // no batch series in the project

    DatasetComponents all(*ds, true, "all");
    EXPECT_EQ(LabelsOf(all.mpObservationLabels), (std::vector<std::string>{"Primary ID", "Unit", "Batch", "Phase"}));
    EXPECT_EQ(LabelsOf(all.mpVariableLabels), (std::vector<std::string>{"Primary ID", "Wave"}));
    EXPECT_EQ(all.miSpectralSeries, 2);
}

TEST_F(Components, ABatchProjectGivesBatchSettings)
{
    // Set before the bundle is built. The dataset shows series 1 alone, yet the settings report 3
    // and 4: they come from the project and not from the shown series.
    project->GetObservations().SetRawBatchID(3);
    project->GetObservations().SetRawPhaseID(4);
    const auto ds = Make({1}, {1});
    DatasetComponents bundle(*ds, false, "b");
    ASSERT_NE(bundle.mpBatchImportSettings, nullptr);
    EXPECT_EQ(bundle.mpBatchImportSettings->meProjectType, BatchImportSettings::eBatchProject);
    EXPECT_EQ(bundle.mpBatchImportSettings->miBatchSeries, 3);
    EXPECT_EQ(bundle.mpBatchImportSettings->miPhaseSeries, 4);
    EXPECT_EQ(bundle.mpBatchImportSettings->miUnitSeries, -1);
    EXPECT_EQ(bundle.mpBatchImportSettings->miPhaseIterationSeries, -1);
    EXPECT_EQ(bundle.mpBatchInfoVector, nullptr);
}

// Takes the address of a phase and of a batch while the source is alive and compares them with the
// copy's. The copy is made before the source is released, so a cloned batch cannot happen to reuse
// the old address.
TEST(DatasetComponentsBundle, ACopyOwnsItsPartsAndSharesThePhaseRecords)
{
    auto source = std::make_unique<DatasetComponents>();
    // Needed first: the following lines write through pointers that are null until Allocate has
    // run.
    source->Allocate();
    *source->mpDataMatrix = NCDataMatrix<float>(2, 1, 3.0f);
    source->mpObservationInfos->push_back(std::make_unique<ObservationInfo>(std::vector<std::string>{"a", "b"}, 7u));
    source->mpVariableInfos->push_back(
        std::make_unique<QualitativeVariableInfo>("q", 8u, NCStringVector(std::vector<std::string>{"lo", "hi"}), ""));
    source->mpVariableLabels->push_back("Name");
    source->mstrName = "n";
    source->mnFlags = 0x0102;
    source->miSpectralSeries = 1;
    source->mpBatchImportSettings->miBatchSeries = 2;
    source->mpBatchInfoVector = std::make_unique<BatchInfoVector>();
    source->mpBatchInfoVector->mvecBatches.push_back(std::make_shared<BatchInfo>("B1"));
    source->mpPhaseInfoVector = std::make_unique<ClassInfoVector>();
    source->mpPhaseInfoVector->push_back(std::make_shared<ClassInfo>("P1"));
    // Kept for address comparison; pBatch must not be dereferenced once the source is gone.
    const ClassInfo* pPhase = (*source->mpPhaseInfoVector)[0].get();
    const BatchInfo* pBatch = source->mpBatchInfoVector->mvecBatches[0].get();

    DatasetComponents copy(*source);
    source.reset();
    EXPECT_EQ(ToStd(copy.mpDataMatrix->GetColumn(1)), (std::vector<float>{3.0f, 3.0f}));
    ASSERT_EQ(copy.mpObservationInfos->size(), 1u);
    EXPECT_EQ((*copy.mpObservationInfos)[0]->GetUserID(2), "b");
    EXPECT_EQ((*copy.mpObservationInfos)[0]->GetUniqueID(), 7u);
    ASSERT_EQ(copy.mpVariableInfos->size(), 1u);
    // Setting numbers are 1-based, so 2 decodes to the second name.
    EXPECT_EQ((*copy.mpVariableInfos)[0]->Decode(2.0f), "hi");
    EXPECT_EQ(*copy.mpVariableLabels, (std::vector<std::string>{"Name"}));
    // A list that is present but empty is copied as such and does not become null.
    EXPECT_TRUE(copy.mpObservationLabels->empty());
    EXPECT_EQ(copy.mstrName, "n");
    EXPECT_EQ(copy.mnFlags, 0x0102);
    EXPECT_EQ(copy.miSpectralSeries, 1);
    EXPECT_EQ(copy.mpBatchImportSettings->miBatchSeries, 2);
    ASSERT_EQ(copy.mpBatchInfoVector->mvecBatches.size(), 1u);
    EXPECT_EQ(copy.mpBatchInfoVector->mvecBatches[0]->GetName(), "B1");
    EXPECT_NE(copy.mpBatchInfoVector->mvecBatches[0].get(), pBatch); // batches are cloned
    ASSERT_EQ(copy.mpPhaseInfoVector->size(), 1u);
    EXPECT_EQ((*copy.mpPhaseInfoVector)[0].get(), pPhase); // phase records are shared
    EXPECT_EQ((*copy.mpPhaseInfoVector)[0]->GetName(), "P1");
}
