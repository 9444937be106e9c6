/*
 * Checks that deselected batches and phases are cut from a dataset bundle and that renamed phases
 * reach its rows. The fixture fills matrix, observation identifiers, batch list and phase list so
 * that they describe the same nine rows. Tests clear used flags or change source names, run the
 * deleter on the bundle, and read the surviving row numbers, names and log text. The parts must
 * stay in step: a removed row leaves both the matrix and the identifiers, and the full update also
 * rebuilds the batch list when there is a batch series.
 */
#include <gtest/gtest.h>

#include "DatasetTestUtil.h"
#include "nc/dataset/BatchDeletion.h"
#include "nc/dataset/DatasetComponents.h"

namespace
{
// A bundle of three batches; identifiers are (name, batch, phase) and each
// row's single value is its original row number.
//   B1: P1 P1 P2 P2   B2: P1 P2 P2   B3: P1 P1
struct Deletion : ::testing::Test
{
    Deletion()
    {
        bundle.Allocate();
        // Series count from 1 within an identifier list, so 2 is the batch name and 3 the phase.
        bundle.mpBatchImportSettings->miBatchSeries = 2;
        bundle.mpBatchImportSettings->miPhaseSeries = 3;
        const std::vector<std::pair<std::string, std::string>> layout = {{"B1", "P1"}, {"B1", "P1"}, {"B1", "P2"},
                                                                         {"B1", "P2"}, {"B2", "P1"}, {"B2", "P2"},
                                                                         {"B2", "P2"}, {"B3", "P1"}, {"B3", "P1"}};
        *bundle.mpDataMatrix = NCDataMatrix<float>(static_cast<int>(layout.size()), 1, 0.0f);
        for (size_t r = 0; r < layout.size(); ++r) {
            bundle.mpObservationInfos->push_back(std::make_unique<ObservationInfo>(
                std::vector<std::string>{'o' + std::to_string(r + 1), layout[r].first, layout[r].second},
                static_cast<unsigned int>(r + 1)));
            (*bundle.mpDataMatrix)(static_cast<int>(r + 1), 1, static_cast<float>(r + 1));
        }
        bundle.mpBatchInfoVector = std::make_unique<BatchInfoVector>();
        // The row counts are stated a second time here and must match layout: 2 + 2 for B1, 1 + 2
        // for B2 and 2 for B3.
        AddBatch("B1", {{"P1", 2}, {"P2", 2}});
        AddBatch("B2", {{"P1", 1}, {"P2", 2}});
        AddBatch("B3", {{"P1", 2}});
        bundle.mpBatchInfoVector->SetBatchConditionIDs(NCIntegralVector<unsigned int, 0u>{77u});
        // These records are separate objects from the phases inside the batches, so flags and
        // source names set on one don't touch the other. A source name equal to the name means the
        // phase isn't renamed.
        bundle.mpPhaseInfoVector = std::make_unique<ClassInfoVector>();
        for (const char* name : {"P1", "P2"}) {
            auto p = std::make_shared<ClassInfo>(name);
            p->SetSourceName(name);
            bundle.mpPhaseInfoVector->push_back(p);
        }
    }
    void AddBatch(const std::string& name, std::vector<std::pair<std::string, int>> phases)
    {
        auto pBatch = std::make_shared<BatchInfo>(name);
        auto pList = std::make_unique<ClassInfoVector>();
        int n = 0;
        for (const auto& [phase, count] : phases) {
            auto p = std::make_shared<ClassInfo>(phase);
            p->SetSourceName(phase);
            p->SetNumObs(count);
            pList->push_back(p);
            n += count;
        }
        pBatch->SetNumObs(n);
        pBatch->SetClassVector(std::move(pList));
        bundle.mpBatchInfoVector->mvecBatches.push_back(pBatch);
    }
    BatchInfo& Batch(int k) { return *bundle.mpBatchInfoVector->mvecBatches[static_cast<size_t>(k - 1)]; }
    ClassInfo& PhaseOf(int batch, int phase)
    {
        return *(*Batch(batch).GetClassVectorPtr())[static_cast<size_t>(phase - 1)];
    }
    ClassInfo& Phase(int k) { return *(*bundle.mpPhaseInfoVector)[static_cast<size_t>(k - 1)]; }
    std::vector<float> Values() const { return ToStd(bundle.mpDataMatrix->GetColumn(1)); }
    std::vector<std::string> Series(int s) const
    {
        std::vector<std::string> out;
        for (const auto& p : *bundle.mpObservationInfos)
            out.push_back(p->GetUserID(s));
        return out;
    }
    std::vector<std::string> BatchNames() const
    {
        std::vector<std::string> out;
        for (const auto& p : bundle.mpBatchInfoVector->mvecBatches)
            out.push_back(p->GetName());
        return out;
    }

    // Declared before deleter, which is built from it, because members are initialised in this
    // order.
    DatasetComponents bundle;
    ConditionalDeleteBatchAndPhase deleter{bundle};
};
} // namespace

TEST_F(Deletion, DeselectedBatchGoesWholeAndTheNextSearchStartsWhereItBegan)
{
    Batch(2).SetUsed(false);
    PhaseOf(3, 1).SetUsed(false); // B3's only phase: no used observations left
    std::string log = "start\n";
    // B2 holds rows 5 to 7. Once they are gone B3 stands at rows 5 and 6, so a search going on
    // from row 5 still meets it. B3 is logged as a batch although only its phase was deselected.
    EXPECT_TRUE(deleter.DeleteSelectedPhasesAndBatches(&log));
    EXPECT_EQ(Values(), (std::vector<float>{1, 2, 3, 4}));
    EXPECT_EQ(bundle.mpObservationInfos->size(), 4u);
    EXPECT_EQ(log, "start\nBatch B2 was deleted.\nBatch B3 was deleted.\n");
}

TEST_F(Deletion, DeselectedPhaseOfAKeptBatchGoesOnlyInThatBatch)
{
    // Rows 3 and 4 go. B2 has a P2 too, in rows 6 and 7, which stays because the flag belongs to
    // B1's own record.
    PhaseOf(1, 2).SetUsed(false);
    PhaseOf(1, 2).SetSourceName("Cooling");
    std::string log;
    deleter.DeleteSelectedPhasesAndBatches(&log);
    EXPECT_EQ(Values(), (std::vector<float>{1, 2, 5, 6, 7, 8, 9}));
    // The phase is logged by its new name; its rows carry the name of the data.
    EXPECT_EQ(log, "Phase Cooling in batch B1 was deleted.\n");
}

TEST_F(Deletion, RemovalsBeyondTheLastRowAreCut)
{
    // After the names come the first row to search and the number of rows to cut; the result is
    // the row of the cut, or the start row if nothing matched. B3 begins at row 8, so only 2 of
    // the 5 rows asked for exist.
    EXPECT_EQ(deleter.RemoveBatch("B3", 1, 5), 8);
    EXPECT_EQ(Values(), (std::vector<float>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(deleter.RemoveBatch("B9", 3, 1), 3); // not found: nothing removed
    EXPECT_EQ(deleter.RemovePhase("B2", "P2", 6, 2), 6);
    EXPECT_EQ(Values(), (std::vector<float>{1, 2, 3, 4, 5}));
    // The count alone sets how much goes: row 4 matches and two rows are cut, so row 5 of B2
    // leaves with it. Start and count have to fit together.
    EXPECT_EQ(deleter.RemovePhase("B1", "P2", 4, 2), 4); // found from row 4 on only
    EXPECT_EQ(Values(), (std::vector<float>{1, 2, 3}));
}

TEST_F(Deletion, WithoutBatchesDeselectedPhasesGoWhereverTheyStand)
{
    bundle.mpBatchImportSettings->miBatchSeries = -1;
    // Without a batch series the dataset's own phase list decides, so rows 3, 4, 6 and 7 go from
    // both batches.
    Phase(2).SetUsed(false);
    std::string log;
    deleter.UpdateDataAccordingToBatchAndPhaseInfo(&log);
    EXPECT_EQ(Values(), (std::vector<float>{1, 2, 5, 8, 9}));
    EXPECT_EQ(Series(3), (std::vector<std::string>{"P1", "P1", "P1", "P1", "P1"}));
    EXPECT_EQ(log, "Class P2 was deleted.\n");
    EXPECT_EQ(bundle.mpBatchInfoVector->mvecBatches.size(), 3u); // left alone without a batch series
}

TEST_F(Deletion, RenamedPhasesMergeAndDuplicatesLoseTheirUsedFlag)
{
    Phase(1).SetSourceName("Heat");
    Phase(2).SetSourceName("heat");
    std::string log;
    deleter.UpdateDataAccordingToBatchAndPhaseInfo(&log);
    EXPECT_EQ(log, "Phase P1 was renamed Heat.\nPhase P2 was renamed heat.\n");
    EXPECT_EQ(Series(3),
              (std::vector<std::string>{"Heat", "Heat", "heat", "heat", "Heat", "heat", "heat", "Heat", "Heat"}));
    EXPECT_TRUE(Phase(1).IsUsed());
    // The new names differ only in case, so the second record is the duplicate. Its rows stay, as
    // the nine values show; losing the flag here deletes nothing.
    EXPECT_FALSE(Phase(2).IsUsed());
    EXPECT_EQ(Values().size(), 9u);
}

TEST_F(Deletion, ACaseOnlyChangeIsNoNewName)
{
    Phase(1).SetSourceName("p1");
    std::string log;
    // Renames are detected without regard to case. Once another phase is truly renamed, the names
    // of all rows are written anew, which is how p1 reaches row 1 below without a log line.
    deleter.MergeAndRenamePhases(&log);
    EXPECT_EQ(log, "");
    EXPECT_EQ(Series(3)[0], "P1");
    // With another phase renamed, every row takes its record's name.
    Phase(2).SetSourceName("Cool");
    deleter.MergeAndRenamePhases(&log);
    EXPECT_EQ(log, "Phase P2 was renamed Cool.\n");
    EXPECT_EQ(Series(3)[0], "p1");
    EXPECT_EQ(Series(3)[2], "Cool");
}

TEST_F(Deletion, ANullLogMakesTheSameEdits)
{
    Batch(1).SetUsed(false);
    PhaseOf(2, 1).SetUsed(false);
    Phase(1).SetSourceName("Heat");
    // Taken after the flags are set and before the first update, so both bundles start equal; a
    // copy sharing its data would be edited twice.
    DatasetComponents copy(bundle);
    std::string log;
    deleter.UpdateDataAccordingToBatchAndPhaseInfo(&log);
    ConditionalDeleteBatchAndPhase(copy).UpdateDataAccordingToBatchAndPhaseInfo(nullptr);
    EXPECT_FALSE(log.empty());
    EXPECT_EQ(ToStd(copy.mpDataMatrix->GetColumn(1)), Values());
    EXPECT_EQ(Values(), (std::vector<float>{6, 7, 8, 9}));
    EXPECT_EQ(Series(3), (std::vector<std::string>{"P2", "P2", "Heat", "Heat"}));
}

TEST_F(Deletion, BatchInformationIsRebuiltWithoutTheRemovedParts)
{
    Batch(2).SetUsed(false);
    PhaseOf(1, 2).SetUsed(false);
    // Kept for its address only and not dereferenced after the update, which replaces the batch
    // records.
    const BatchInfo* pOldB3 = &Batch(3);
    deleter.UpdateDataAccordingToBatchAndPhaseInfo(nullptr);
    EXPECT_EQ(BatchNames(), (std::vector<std::string>{"B1", "B3"}));
    EXPECT_NE(&Batch(2), pOldB3); // clones
    ASSERT_EQ(Batch(1).GetClassVectorPtr()->size(), 1u);
    EXPECT_EQ(PhaseOf(1, 1).GetName(), "P1");
    EXPECT_EQ(Batch(1).GetNumObs(nullptr, false), 2);
    EXPECT_EQ(ToStd(bundle.mpBatchInfoVector->GetBatchConditionIDs()), (std::vector<unsigned int>{77u}));
    EXPECT_EQ(Values(), (std::vector<float>{1, 2, 8, 9}));
}

TEST(DeletionSettings, TheProcedureNeedsBatchSettings)
{
    // The fixture isn't used because its constructor allocates the settings that have to be absent
    // here.
    DatasetComponents bundle;
    ConditionalDeleteBatchAndPhase deleter(bundle);
    EXPECT_THROW(deleter.UpdateDataAccordingToBatchAndPhaseInfo(nullptr), PreconditionViolation);
}

TEST(DeletionSettings, ThePhaseStepsNeedSettingsOnlyWhenTheyHavePhasesToHandle)
{
    // No phase list and no settings: both steps do nothing.
    DatasetComponents bare;
    ConditionalDeleteBatchAndPhase bareDeleter(bare);
    std::string log;
    EXPECT_NO_THROW(bareDeleter.DeleteSelectedPhases(&log));
    EXPECT_NO_THROW(bareDeleter.MergeAndRenamePhases(&log));
    EXPECT_EQ(log, "");
    // A phase list with every phase used and none renamed needs no settings either.
    DatasetComponents kept;
    // The phase is used and its source name equals its name, so neither step finds work that would
    // need the settings.
    kept.mpPhaseInfoVector = std::make_unique<ClassInfoVector>();
    auto pPhase = std::make_shared<ClassInfo>("P1");
    pPhase->SetSourceName("P1");
    kept.mpPhaseInfoVector->push_back(pPhase);
    ConditionalDeleteBatchAndPhase keptDeleter(kept);
    EXPECT_NO_THROW(keptDeleter.DeleteSelectedPhases(&log));
    EXPECT_NO_THROW(keptDeleter.MergeAndRenamePhases(&log));
    EXPECT_EQ(log, "");
}
