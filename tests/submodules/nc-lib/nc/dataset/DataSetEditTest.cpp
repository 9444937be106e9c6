/*
 * Edits an NCDataSet in place and checks the resulting values, the signals raised and what reached
 * the project. The Edits fixture connects recorders to the dataset signals, so an edit that should
 * stay silent shows as an unchanged count. These recorder lists build up during a test and are not
 * cleared, which makes the order of the steps part of the expectations. The test project can also
 * refuse the deletion of models, and an edit that asks for it must then leave the dataset as it
 * was.
 */
#include <sstream>

#include <gtest/gtest.h>

#include "DatasetTestUtil.h"
#include "TestProject.h"
#include "nc/dataset/NCDataSetSignals.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/dataset.h"
#include "utl/Precondition.h"

namespace
{
// A project with six variables and ten observations, and a recorder of the
// dataset signals raised meanwhile.
struct Edits : ::testing::Test
{
    Edits()
    {
        // The variables get the identifiers 101 to 106. Expected texts such as v2 for variable 102
        // and o1 for row 1 come from these two helpers.
        NCIntegralVector<unsigned int, 0u> ids = project->AddNumberedVariables(6);
        ObservationInfoVector rows = project->AddNumberedObservations(10);
        NCDataMatrix<float> values(10, 6, 1.0f);
        ds = NCDataSet::Create(project, "D", 5, &values, std::move(rows), &ids, {1}, {1}, nullptr);
        connections.push_back(NCSignals::ConnectDataSetValueChanged(
            [this](NCDataSet&, const NCSignals::ChangedCells& c) { changed.push_back(c); }));
        connections.push_back(
            NCSignals::ConnectVarObsAdded([this](NCDataSet&, int v, int o) { added.emplace_back(v, o); }));
        // One deletion signal carries both lists, so deletedVars and deletedObs grow together and
        // an index means the same signal in both.
        connections.push_back(NCSignals::ConnectVarObsDeleted(
            [this](NCDataSet&, const NCSignals::DeletedItems& v, const NCSignals::DeletedItems& o) {
                deletedVars.push_back(v);
                deletedObs.push_back(o);
            },
            boost::signals2::at_back));
        connections.push_back(NCSignals::ConnectDataSetNameChanged(
            [this](NCDataSet& d, std::string previous) { names.emplace_back(previous, d.GetName()); }));
    }
    // The recorders capture this, so they are disconnected before the members they write to are
    // destroyed; a signal raised later would otherwise call into a dead fixture.
    ~Edits() override
    {
        for (auto& c : connections)
            c.disconnect();
    }
    std::shared_ptr<TestProject> project = TestProject::Make();
    std::shared_ptr<NCDataSet> ds;
    std::vector<boost::signals2::connection> connections;
    std::vector<NCSignals::ChangedCells> changed;
    std::vector<std::pair<int, int>> added;
    std::vector<NCSignals::DeletedItems> deletedVars, deletedObs;
    std::vector<std::pair<std::string, std::string>> names;
};
} // namespace

TEST_F(Edits, SetValueRecordsOriginalsAsksForModelsAndRaises)
{
    ASSERT_TRUE(ds->SetValue(2, 3, 5.0f, true, false, false));
    ASSERT_TRUE(ds->SetValue(2, 3, 7.0f, true, false, true));
    EXPECT_TRUE(ds->IsDirty());
    EXPECT_EQ(ds->GetData(false, nullptr)[2][3], 7.0f);
    ASSERT_EQ(changed.size(), 2u);
    // ChangedCells maps a cell (row, column) to the value it had before the edit: going from 1 to
    // 5 to 7 announces 1 first and then 5.
    EXPECT_EQ(changed[0], (NCSignals::ChangedCells{{{2, 3}, 1.0f}}));
    EXPECT_EQ(changed[1], (NCSignals::ChangedCells{{{2, 3}, 5.0f}}));
    // The original is the value before the first call.
    const unsigned int obsID = ds->GetObservationInfo(2)->GetUniqueID();
    EXPECT_EQ(ds->GetOriginalValues().at(0).at(obsID), 1.0f);
    // GetTrimIndex leads from a variable identifier to its place in the list of originals: column
    // 3 is variable 103, found at place 0, and the entry there is keyed by the unique identifier
    // of the observation.
    EXPECT_EQ(ds->GetTrimIndex().at(103u), 0);
    ASSERT_EQ(ds->GetTrimmedVars().size(), 1u);
    EXPECT_EQ(project->mDeleteCalls, (std::vector<std::pair<int, int>>{{5, 1}}));

    // From here on the project refuses. SetValue returns false, the cell keeps its 1 and no third
    // signal comes.
    project->mbAllowModelDeletion = false;
    EXPECT_FALSE(ds->SetValue(1, 1, 9.0f, false, true, false));
    EXPECT_EQ(ds->GetData(false, nullptr)[1][1], 1.0f);
    EXPECT_EQ(changed.size(), 2u);
}

TEST_F(Edits, SetValueFromText)
{
    EXPECT_TRUE(ds->SetValue(1, 1, "1.5", false, false, false));
    EXPECT_EQ(ds->GetData(false, nullptr)[1][1], 1.5f);
    // A text that cannot be read leaves the cell alone; a blank text clears it.
    EXPECT_FALSE(ds->SetValue(1, 1, "abc", false, false, false));
    EXPECT_EQ(ds->GetData(false, nullptr)[1][1], 1.5f);
    EXPECT_TRUE(ds->SetValue(1, 1, "-99", false, false, false));
    EXPECT_TRUE(ds->SetValue(1, 2, " ", false, false, false));
    EXPECT_EQ(ds->GetData(false, nullptr)[1][2], -99.0f);
    EXPECT_EQ(changed.size(), 3u);
}

TEST_F(Edits, BulkSettersRaiseOnceAndMarkTheDatasetChanged)
{
    // The array is indexed by row number, so ten rows need eleven elements and element 0 is
    // padding.
    std::vector<float> column(11, 4.0f);
    column[0] = 123.0f; // never read
    ds->Save();
    EXPECT_EQ(project->miSavedDataSets, 1);
    // The setters below start from a clean dataset, or the dirty flag left by the previous one
    // would hide a setter that forgets to set it. A failing ASSERT inside leaves the lambda, not
    // the test.
    const auto clean = [this] {
        std::stringstream sink;
        sink << *ds; // clears the dirty flag
        ASSERT_FALSE(ds->IsDirty());
    };
    clean();
    ds->SetColValues(column.data(), column.size(), 2);
    EXPECT_TRUE(ds->IsDirty()) << "a save must keep the new column";
    EXPECT_EQ(ds->GetData(false, nullptr)[10][2], 4.0f);
    clean();
    ds->SetColValues(NCIntegralVector<int, -99>(10, -99), 3);
    EXPECT_TRUE(ds->IsDirty());
    EXPECT_EQ(ds->GetData(false, nullptr).GetNumColMisVal(3), 10);
    clean();
    NCDataMatrix<float> all(10, 6, 2.0f);
    ds->SetValues(&all);
    EXPECT_TRUE(ds->IsDirty());
    // Three setters gave three signals. The cell map of the first is empty, so a listener cannot
    // count on a list of the changed cells after a bulk edit.
    EXPECT_EQ(changed.size(), 3u);
    EXPECT_TRUE(changed[0].empty());

    NCDataMatrix<float> wrong(9, 6, 2.0f);
    EXPECT_THROW(ds->SetValues(&wrong), PreconditionViolation);
    // An array too short for the rows is refused before anything is written.
    EXPECT_THROW(ds->SetColValues(column.data(), 10, 1), PreconditionViolation);
    EXPECT_THROW(ds->SetColValues(nullptr, 11, 1), PreconditionViolation);
    // Row 10 of column 1 still holds the 2 from SetValues and not a 4 of the refused array; the
    // refusals raised no signal either.
    EXPECT_EQ(ds->GetData(false, nullptr)[10][1], 2.0f);
    EXPECT_EQ(changed.size(), 3u);
}

TEST_F(Edits, AddAndRemoveVariablesAndObservations)
{
    // New columns go in before the given position: with 2, variables 201 and 202 take columns 2
    // and 3, and 102 moves from column 2 to 4. The cells checked below start as missing.
    ds->AddVariables(NCIntegralVector<unsigned int, 0u>{201u, 202u}, 2, true);
    EXPECT_EQ(ToStd(ds->GetVarIDs()), (std::vector<unsigned int>{101u, 201u, 202u, 102u, 103u, 104u, 105u, 106u}));
    EXPECT_EQ(ds->GetData(false, nullptr)[1][2], -99.0f);
    // Position -1 appends, while 0 is refused below because positions start at 1.
    ds->AddObservationInfos(ObservationInfoVector({project->AddObservation({"late"})}), -1, true);
    EXPECT_EQ(ds->SizeObservations(), 11);
    EXPECT_EQ(ds->GetObservationID(11, 1), "late");
    EXPECT_EQ(added, (std::vector<std::pair<int, int>>{{2, 0}, {0, 1}}));
    EXPECT_THROW(ds->AddVariables(NCIntegralVector<unsigned int, 0u>{1u}, 0, false), PreconditionViolation);

    // Columns 4 and 7 are now variables 102 and 105. The signal reports positions from before the
    // removal, so column 7 is not renumbered to 6 when column 4 goes.
    NCIntegralVector<int, -99> columns{4, 7};
    ASSERT_TRUE(ds->RemoveVariable(&columns, false, false));
    EXPECT_EQ(ToStd(ds->GetVarIDs()), (std::vector<unsigned int>{101u, 201u, 202u, 103u, 104u, 106u}));
    ASSERT_EQ(deletedVars.size(), 1u);
    EXPECT_EQ(deletedVars[0], (NCSignals::DeletedItems{{4, "v2"}, {7, "v5"}}));

    project->mbAllowModelDeletion = false;
    NCIntegralVector<int, -99> rows{1, 2};
    EXPECT_FALSE(ds->RemoveObservation(&rows, true, false));
    // A refused removal also empties the caller's list, so the row numbers must be set up again
    // before another attempt.
    EXPECT_EQ(rows.Size(), 0);
    EXPECT_EQ(ds->SizeObservations(), 11);
    NCIntegralVector<int, -99> skip{1, 11};
    // The project still forbids deleting models; with the last argument true this removal goes
    // through all the same and leaves 9 of 11 rows.
    ASSERT_TRUE(ds->RemoveObservation(&skip, false, true));
    EXPECT_EQ(deletedObs.back(), (NCSignals::DeletedItems{{1, "o1"}, {11, "late"}}));
    EXPECT_EQ(ds->SizeObservations(), 9);
    EXPECT_EQ(ds->GetData(false, nullptr).SizeRows(), 9);
}

TEST_F(Edits, ClearNameSourceAndIdentifiers)
{
    ds->SetName("Renamed");
    EXPECT_EQ(names, (std::vector<std::pair<std::string, std::string>>{{"D", "Renamed"}}));
    EXPECT_EQ(project->miSavedSummaries, 1);

    // Data types combine as bits, 0x1 and 0x10 giving 0x11. The source identifier 77 is dropped
    // while the type is 0x1 alone and kept once 0x10 is set too, so the order of these calls
    // matters.
    ds->SetSource(0x1, 77);
    EXPECT_EQ(ds->GetDataType(), 0x1);
    EXPECT_EQ(ds->GetSourceID(), UNIQUEID_UNKNOWN);
    ds->SetSource(0x10, 5);
    ds->SetSource(0x1, 77);
    EXPECT_EQ(ds->GetDataType(), 0x11);
    EXPECT_EQ(ds->GetSourceID(), 77u);

    ds->ChangeVarID(999u, 1);
    EXPECT_EQ(ds->GetVarID(1), 999u);
    EXPECT_TRUE(ds->IsDirty());
    EXPECT_FALSE(ds->IsSortStateKnown());
    // Stored projects key on the first dataset's identifiers: it is left alone.
    auto first = NCDataSet::Create(project, 1);
    first->AddVariables(NCIntegralVector<unsigned int, 0u>{101u}, -1, false);
    first->ChangeVarID(999u, 1);
    EXPECT_EQ(first->GetVarID(1), 101u);
    // This dataset has one column. The position is checked even where the change itself would be
    // ignored.
    EXPECT_THROW(first->ChangeVarID(5u, 2), PreconditionViolation);

    ds->clear();
    EXPECT_EQ(ds->SizeVariables(), 0);
    EXPECT_EQ(ds->SizeObservations(), 0);
    ASSERT_GE(deletedVars.size(), 2u);
    // Variables and observations are announced by separate signals: the next to last carries the
    // six variables, the last one the ten observations.
    EXPECT_EQ(deletedVars[deletedVars.size() - 2].size(), 6u);
    EXPECT_EQ(deletedObs.back().size(), 10u);
    EXPECT_FALSE(ds->IsSortStateKnown());
}

TEST_F(Edits, EmptyDatasetGrowsByColumnsThenRows)
{
    auto empty = NCDataSet::Create(project, 8);
    empty->AddVariables(NCIntegralVector<unsigned int, 0u>{101u, 102u}, -1, false);
    empty->AddObservationInfos(ObservationInfoVector({project->AddObservation({"a"}), project->AddObservation({"b"})}),
                               -1, false);
    const auto data = empty->GetData(false, nullptr);
    EXPECT_EQ(data.SizeRows(), 2);
    EXPECT_EQ(data.SizeColumns(), 2);
    EXPECT_EQ(data[2][2], -99.0f);
}

TEST_F(Edits, CopiesShareTrimmingRecordsAndOneModelDatasetsTellTheProject)
{
    ASSERT_TRUE(ds->SetValue(1, 1, 3.0f, true, false, false));
    NCDataSet copy(*ds);
    ASSERT_EQ(copy.GetTrimmedVars().size(), 1u);
    EXPECT_EQ(copy.GetTrimmedVars()[0], ds->GetTrimmedVars()[0]);
    EXPECT_EQ(copy.GetOriginalValues(), ds->GetOriginalValues());

    {
        // Both datasets are released at the end of the block; the expected entry is for number 12,
        // the one with a model type, and there is none for 13.
        auto plsda = NCDataSet::Create(project, 12);
        plsda->SetSource(NCDataContainerBase::ePLSDA, 4);
        auto plain = NCDataSet::Create(project, 13);
    }
    EXPECT_EQ(project->mRemovedModelDatasets, (std::vector<std::pair<int, int>>{{12, -1}}));
}

TEST_F(Edits, RemovalsAnnounceTheIdentifierOfTheFirstShownSeries)
{
    const int varSeries = project->GetVariables().AddSecondaryID("Tag");
    const int obsSeries = project->GetObservations().AddSecondaryID("Code");
    for (unsigned int id : {101u, 102u, 103u})
        project->GetVariables().GetInfo(id)->SetUserID('T' + std::to_string(id), varSeries, &project->GetVariables());
    ObservationInfoVector rows({project->AddObservation({"a", "A2"}), project->AddObservation({"b", "B2"})});
    const NCIntegralVector<unsigned int, 0u> ids{101u, 102u, 103u};
    NCDataMatrix<float> values(2, 3, 1.0f);
    // The dataset shows the second series first.
    auto shown =
        NCDataSet::Create(project, "S", 6, &values, std::move(rows), &ids, {obsSeries, 1}, {varSeries, 1}, nullptr);
    NCIntegralVector<int, -99> columns{1, 3};
    ASSERT_TRUE(shown->RemoveVariable(&columns, false, true));
    // The signal carries the text of the first series in the shown list, not of the primary
    // identifier, and the positions 1 and 3 are those before the removal.
    EXPECT_EQ(deletedVars.back(), (NCSignals::DeletedItems{{1, "T101"}, {3, "T103"}}));
    NCIntegralVector<int, -99> obs{2};
    ASSERT_TRUE(shown->RemoveObservation(&obs, false, true));
    EXPECT_EQ(deletedObs.back(), (NCSignals::DeletedItems{{2, "B2"}}));
}

TEST_F(Edits, SavesReachTheOverridesOfTheProjectCore)
{
    struct Counting : NCDataSet
    {
        using NCDataSet::NCDataSet;
        // The saves are const, so the counters are mutable. Neither override forwards to
        // NCDataSet, which is why the project's own counters must stay at 0 below.
        void Save() const override { ++mnSaves; }
        void SaveDataSetInfo() const override { ++mnInfoSaves; }
        mutable int mnSaves = 0;
        mutable int mnInfoSaves = 0;
    };
    auto counting = std::make_shared<Counting>(project, 7);
    counting->SetName("Renamed"); // stores the summary through the override
    EXPECT_EQ(counting->mnInfoSaves, 1);
    EXPECT_EQ(project->miSavedSummaries, 0);
    const NCDataSet& base = *counting;
    base.Save();
    EXPECT_EQ(counting->mnSaves, 1);
    EXPECT_EQ(project->miSavedDataSets, 0);
}

TEST_F(Edits, RemoveObservationIdStaysInsideTheList)
{
    auto shown = NCDataSet::Create(project, "S", 6, nullptr, ObservationInfoVector(), nullptr, {1, 2, 3}, {1}, nullptr);
    // Positions count from 0 here, unlike rows and columns: 1 takes series 2 out of {1, 2, 3}.
    // After that, 2 equals the remaining size and changes nothing, while 3 lies beyond it and is
    // refused.
    shown->RemoveObservationID(1);
    EXPECT_EQ(shown->GetUsedObsAliases(), (std::vector<int>{1, 3}));
    shown->RemoveObservationID(2);
    EXPECT_EQ(shown->GetUsedObsAliases(), (std::vector<int>{1, 3}));
    EXPECT_THROW(shown->RemoveObservationID(3), PreconditionViolation);
    EXPECT_EQ(deletedObs.back(), (NCSignals::DeletedItems{{2, ""}}));
}

TEST_F(Edits, NameChangedWhileValuesAreBlockedIsNotAnnounced)
{
    // The block names no dataset, so it must be lifted again or later edits could stay silent. The
    // rename made under it is not announced afterwards, yet it takes effect: the next rename
    // reports Blocked as the previous name.
    NCSignals::BlockDataSetValueChanged();
    ds->SetName("Blocked");
    EXPECT_TRUE(names.empty());
    NCSignals::UnblockDataSetValueChanged(ds.get());
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(ds->GetName(), "Blocked");
    ds->SetName("Free");
    EXPECT_EQ(names, (std::vector<std::pair<std::string, std::string>>{{"Blocked", "Free"}}));
}

TEST_F(Edits, ShownSeriesAreTakenAndMarkTheDatasetChangedOnlyWhenTheyDiffer)
{
    const int varSeries = project->GetVariables().AddSecondaryID("Tag");
    const int obsSeries = project->GetObservations().AddSecondaryID("Code");
    project->GetVariables().GetInfo(ds->GetVarIDs()[2])->SetUserID("T2", varSeries, &project->GetVariables());
    const auto clean = [this] {
        std::stringstream sink;
        sink << *ds; // clears the dirty flag
        ASSERT_FALSE(ds->IsDirty());
    };
    struct Case
    {
        std::vector<int> obs, vars;
        bool bChanged;
    };
    // The cases run in order on one dataset, so a flag is relative to the lists that the case
    // before it left; moving a row changes the expected values.
    const std::vector<Case> cases = {
        {{1}, {1}, false},                       // the lists it has
        {{obsSeries, 1}, {1}, true},             // observations differ
        {{obsSeries, 1}, {varSeries, 1}, true},  // variables differ
        {{obsSeries, 1}, {varSeries, 1}, false}, // the same again
        {{1}, {1}, true},                        // back to the first lists
    };
    for (const Case& c : cases) {
        clean();
        ds->SetUsedAliases(c.obs, c.vars);
        EXPECT_EQ(ds->IsDirty(), c.bChanged) << c.obs.size() << " / " << c.vars.size();
        EXPECT_EQ(ds->GetUsedObsAliases(), c.obs);
        EXPECT_EQ(ds->GetUsedVarAliases(), c.vars);
    }
    // The shown identifiers follow the lists, and a stored copy keeps them.
    ds->SetUsedAliases({obsSeries, 1}, {varSeries, 1});
    EXPECT_EQ(ds->GetVariableID(2, 1), "T2");
    std::stringstream stored;
    stored << *ds;
    // Reading into a new dataset shows that both series lists are part of the stored form. Column
    // 2 gives T2 again because the project still holds that text for variable 102.
    auto back = NCDataSet::Create(project, 5);
    stored >> *back;
    EXPECT_EQ(back->GetUsedObsAliases(), (std::vector<int>{obsSeries, 1}));
    EXPECT_EQ(back->GetUsedVarAliases(), (std::vector<int>{varSeries, 1}));
    EXPECT_EQ(back->GetVariableID(2, 1), "T2");
}
