/*
 * Checks how batch evolution results are labelled, measured by phase and judged reusable for a new
 * workset. Each test builds a small project, declares which secondary ID holds the batch (and the
 * phase, where needed), then adds observations whose ID lists follow that order. The two workset
 * tests put a dataset behind a FullCompoundDataset and choose rows through PhaseWorkset, so one
 * container serves many row selections. The last test also needs a second project, which holds the
 * model and its batch-level dataset, apart from the one that holds the data.
 */
#include <gtest/gtest.h>

#include "ModelTestProject.h"
#include "nc/dataset/FullCompoundDataset.h"
#include "nc/model/ModelUtilities.h"
#include "nc/util/NCError.h"
#include "nc/workset/BatchYVarTreatment.h"
#include "nc/workset/BlockSpec.h"
#include "nc/workset/ModelTerm.h"
#include "nc/workset/WSOptions.h"
#include "nc/workset/WSSpec.h"
#include "submodules/nc-lib/nc/dataset/MergeTestProject.h"

using namespace ModelUtilities;

namespace
{
// Converts to standard strings so that EXPECT_EQ can compare a whole list with a literal, order
// and length included.
std::vector<std::string> Texts(const NCStringVector& v)
{
    std::vector<std::string> out;
    NCStringVector::Convert(v, out);
    return out;
}

// Reaches the protected observation list of a workset.
struct PhaseWorkset : WorksetSpec
{
    using WorksetSpec::WorksetSpec;
    // Replaces the whole list, so a workset can be reused with other rows. The vector counts from
    // 1, hence the increment before each write: {2, 3, 5} fills positions 1, 2 and 3.
    void SetObs(const std::vector<int>& rows)
    {
        Observations() = NCIntVector(static_cast<int>(rows.size()));
        int i = 0;
        for (int r : rows)
            Observations()(++i) = r;
    }
};
} // namespace

TEST(BatchResults, RowNamesOfBatchesAveragesAndDeviations)
{
    auto p = ModelTestProject::Make();
    // The batch name is the second entry of each ID list, which is why 2 is passed as the raw
    // batch ID; all five observations share the first entry "o".
    p->GetObservations().AddSecondaryID("$Batch");
    p->GetObservations().SetRawBatchID(2);
    ObservationInfoVector obs;
    for (const char* batch : {"A", "A", "B 5%", "B 5%", "C"})
        obs.push_back(p->AddObservation({"o", batch}));

    NCStringVector names;
    // Positive entries count distinct batches, not observations: 2 is "B 5%", though observation 2
    // belongs to A. -1 asks for the average and -2 for the standard deviation. The percent sign
    // comes back doubled in the name.
    const IntegerList rows{-1, 2, -2};
    GetRowNames(*p, obs, &rows, "t1", &names);
    EXPECT_EQ(Texts(names), (std::vector<std::string>{"t1 (Avg)", "t1: B 5%%", "t1 (Std. Dev.)"}));
    // Without a row list each distinct batch gets one name, in order of appearance. The three
    // names replace those of the call before.
    GetRowNames(*p, obs, nullptr, "x", &names);
    EXPECT_EQ(Texts(names), (std::vector<std::string>{"x: A", "x: B 5%%", "x: C"}));
    GetRowNames(*p, obs, &rows, "t1", nullptr); // nothing to fill
    // The five observations form only three batches, so 4 is out of range and must throw.
    const IntegerList beyond{4};
    EXPECT_THROW(GetRowNames(*p, obs, &beyond, "t1", &names), NCInternalError);

    // Once an iteration ID is declared, the same row list yields the "Batch" wording for averages
    // and deviations. The names are read by positions that start at 1, so 3 is the -2 row.
    p->GetObservations().AddSecondaryID("$Iteration");
    p->GetObservations().SetRawPhaseIterationID(3);
    GetRowNames(*p, obs, &rows, "t1", &names);
    EXPECT_EQ(names[1], "t1 (Avg Batch)");
    EXPECT_EQ(names[3], "t1 (Std. Dev. Batch)");
}

TEST(BatchResults, PhaseLengthsOfTheBatchesOfAWorkset)
{
    auto project = MergeTestProject::Make();
    auto& observations = project->GetObservations();
    observations.AddSecondaryID("$Batch");
    observations.SetRawBatchID(2);
    observations.AddSecondaryID("$Phase");
    observations.SetRawPhaseID(3);
    const std::vector<std::vector<std::string>> ids = {{"o1", "A", "P1"}, {"o2", "A", "P1"}, {"o3", "A", "P2"},
                                                       {"o4", "B", "P1"}, {"o5", "B", "P2"}, {"o6", "B", "P2"},
                                                       {"o7", "A", "P1"}};
    ObservationInfoVector obs;
    for (const auto& row : ids)
        obs.push_back(project->AddObservation(row));
    const unsigned int var = project->AddVar("x");
    project->AddDataSet("D", 1, NCDataMatrix<float>(7, 1), obs, {var});
    const auto container = std::make_shared<FullCompoundDataset>(project, std::vector<int>{1}, std::set<int>{});
    NCWSOptions options;
    auto w = std::make_shared<PhaseWorkset>(container, &options);
    w->SetObs({1, 2, 3, 4, 5, 6, 7});

    std::map<std::string, std::vector<int>> lengths;
    // A leftover entry proves that the map is emptied before it is filled.
    lengths["stale"] = {1};
    GetPhaseLengths(*w, lengths);
    // Batch A is interrupted by B: only its first run counts.
    EXPECT_EQ(lengths, (std::map<std::string, std::vector<int>>{{"A", {2, 1}}, {"B", {1, 2}}}));

    // Lengths count the selected rows, not those of the dataset: A keeps o2 and o3, one per phase.
    // B keeps only o5 from P2, so its list has a single entry; a phase without rows leaves no
    // zero, and a position in the list is not a phase number.
    w->SetObs({2, 3, 5});
    GetPhaseLengths(*w, lengths);
    EXPECT_EQ(lengths, (std::map<std::string, std::vector<int>>{{"A", {1, 1}}, {"B", {1}}}));
}

// Batch-level data of a batch evolution model can follow a new workset only
// while the model stays what it was for the old batches.
TEST(BatchResults, BatchLevelDataFollowOnlyAWorksetThatKeepsTheOldBatches)
{
    // Batches A (phases 2, 1 long), B (1, 1) and, new, C (1, 1).
    auto data = MergeTestProject::Make();
    auto& observations = data->GetObservations();
    observations.AddSecondaryID("$Batch");
    observations.SetRawBatchID(2);
    observations.AddSecondaryID("$Phase");
    observations.SetRawPhaseID(3);
    const std::vector<std::vector<std::string>> ids = {{"o1", "A", "P1"}, {"o2", "A", "P1"}, {"o3", "A", "P2"},
                                                       {"o4", "B", "P1"}, {"o5", "B", "P2"}, {"o6", "C", "P1"},
                                                       {"o7", "C", "P2"}};
    ObservationInfoVector obs;
    for (const auto& row : ids)
        obs.push_back(data->AddObservation(row));
    const unsigned int x1 = data->AddVar("x1"), x2 = data->AddVar("x2"), x3 = data->AddVar("x3"), y = data->AddVar("y"),
                       y2 = data->AddVar("y2");
    // The source is marked as batch data before the container is built; the assertion below
    // confirms that the container sees it so.
    data->AddDataSet("D", 1, NCDataMatrix<float>(7, 5, 1.0f), obs, {x1, x2, x3, y, y2})
        ->SetSource(NCDataContainerBase::eBatch, 0);
    const auto container = std::make_shared<FullCompoundDataset>(data, std::vector<int>{1}, std::set<int>{});
    ASSERT_TRUE(container->IsObservationLevelBatch());
    NCWSOptions options;
    const NCVariables* pVars = &std::as_const(*data).GetVariables();
    // Builds one workset per call over the shared container, with a single-variable term for each
    // ID. The model number is 4 throughout, matching the model added to the other project below,
    // so the cases differ only in variables, rows and the mother flag.
    const auto workset = [&](std::vector<unsigned int> xs, std::vector<unsigned int> ys, std::vector<int> rows,
                             bool bMother = true) {
        auto w = std::make_shared<PhaseWorkset>(container, &options);
        for (unsigned int v : xs) {
            const NCUIntVector m{v};
            w->GetXBlock().AddModelTerm(new ModelTerm(&m, TermLagInfoVector{}, pVars));
        }
        for (unsigned int v : ys) {
            const NCUIntVector m{v};
            w->GetYBlock().AddModelTerm(new ModelTerm(&m, TermLagInfoVector{}, pVars));
        }
        w->SetObs(rows);
        w->SetModelNumber(4);
        w->SetMotherWorkset(bMother);
        return w;
    };
    // Model 4 of group 50 made batch-level dataset 10.
    auto p = ModelTestProject::Make();
    p->GetObservations().AddSecondaryID("$Batch");
    p->GetObservations().SetRawBatchID(2);
    p->GetObservations().AddSecondaryID("$Phase");
    p->GetObservations().SetRawPhaseID(3);
    // Held by reference: the later edits of info change the project's own model and so the outcome
    // of the calls after them.
    ModelInfo& info = p->AddModel(4, 0x402);
    info.mbIsBatchModel = true;
    // Must equal the last argument of AddSummary, which ties the batch-level dataset to this
    // group.
    info.muWorksetID = 50;
    AddSummary(p, 10, "Batch level", NCDataContainerBase::eBatchLevel, 50);

    const auto old = workset({x1, x2}, {y}, {1, 2, 3, 4, 5});
    // Adding o6 and o7 brings in batch C but leaves A at lengths 2, 1 and B at 1, 1, so the update
    // is allowed.
    EXPECT_TRUE(CanBatchLevelBeUpdated(*p, *old, *workset({x1, x2}, {y}, {1, 2, 3, 4, 5, 6, 7})));
    EXPECT_FALSE(CanBatchLevelBeUpdated(*p, *old, *workset({x1, x2}, {y}, {1, 2, 3, 4, 5, 6, 7}, false)));
    EXPECT_FALSE(CanBatchLevelBeUpdated(*p, *workset({x1, x2}, {y}, {1, 2, 3, 4, 5}, false),
                                        *workset({x1, x2}, {y}, {1, 2, 3, 4, 5, 6, 7})))
        << "a phase model's old workset must be a mother workset";
    // The next four cases keep the rows and change only the variables: a y added, x2 swapped for
    // x3, x2 dropped, y swapped for y2. Each alone is enough to refuse.
    EXPECT_FALSE(CanBatchLevelBeUpdated(*p, *old, *workset({x1, x2}, {y, y2}, {1, 2, 3, 4, 5, 6, 7})));
    EXPECT_FALSE(CanBatchLevelBeUpdated(*p, *old, *workset({x1, x3}, {y}, {1, 2, 3, 4, 5, 6, 7})));
    EXPECT_FALSE(CanBatchLevelBeUpdated(*p, *old, *workset({x1}, {y}, {1, 2, 3, 4, 5, 6, 7})));
    EXPECT_FALSE(CanBatchLevelBeUpdated(*p, *old, *workset({x1, x2}, {y2}, {1, 2, 3, 4, 5, 6, 7})));
    // Batch A lost an observation of its first phase.
    EXPECT_FALSE(CanBatchLevelBeUpdated(*p, *old, *workset({x1, x2}, {y}, {1, 3, 4, 5, 6, 7})));
    const auto aligned = workset({x1, x2}, {y}, {1, 2, 3, 4, 5, 6, 7});
    const BatchYVarTreatment treatment(0);
    aligned->SetBatchYVarTreatment(y, &treatment);
    EXPECT_TRUE(CanBatchLevelBeUpdated(*p, *old, *aligned)) << "a treatment that aligns by no batch";
    // Batch B is in both worksets, yet naming it for the alignment of y turns the answer to false.
    aligned->SetAlignByBatch("B", y);
    EXPECT_FALSE(CanBatchLevelBeUpdated(*p, *old, *aligned));

    // Without phases the worksets need not be mother worksets; a model whose
    // group made no batch-level data, or no batch evolution model, has none
    // to update.
    p->GetObservations().SetRawPhaseID(-1);
    info.meModelType = 2;
    EXPECT_TRUE(CanBatchLevelBeUpdated(*p, *workset({x1, x2}, {y}, {1, 2, 3, 4, 5}, false),
                                       *workset({x1, x2}, {y}, {1, 2, 3, 4, 5, 6, 7}, false)));
    // No batch-level dataset was made by group 51.
    info.muWorksetID = 51;
    EXPECT_FALSE(CanBatchLevelBeUpdated(*p, *old, *workset({x1, x2}, {y}, {1, 2, 3, 4, 5, 6, 7})));
    // The group is restored first, so that the refusal below comes from the batch model flag
    // alone.
    info.muWorksetID = 50;
    info.mbIsBatchModel = false;
    EXPECT_FALSE(CanBatchLevelBeUpdated(*p, *old, *workset({x1, x2}, {y}, {1, 2, 3, 4, 5, 6, 7})));
}
