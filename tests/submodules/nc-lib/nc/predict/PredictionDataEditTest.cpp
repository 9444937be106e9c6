// Set-up from the project's datasets, row and column edits, batches, phases
// and lags of prediction data sources.
#include <gtest/gtest.h>

#include <stdexcept>

#include "PredictionTestProject.h"
#include "nc/dataset/CompoundDataset.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/util/NCError.h"
#include "nc/workset/ColumnTerm.h"
#include "submodules/nc-lib/nc/dataset/DatasetTestUtil.h"
#include "utl/Precondition.h"

using namespace PredictionTest;

namespace
{
// Observations o1..o5, variables v1..v4; dataset 1 holds o1..o3 over v1, v2;
// dataset 2 holds o2..o4 over v2, v3, v4.
struct TwoDatasets
{
    // Declared first because the variables and observations below are initialised from it, and
    // members are initialised in the order of their declaration.
    std::shared_ptr<PredictionTestProject> project = PredictionTestProject::Make();
    NCIntegralVector<unsigned int, 0u> vars = project->AddNumberedVariables(4);
    ObservationInfoVector obs = project->AddNumberedObservations(5);

    TwoDatasets()
    {
        // Values go row by row, so o1 has v1 = 1 and v2 = 2, and o3 has 5 and 6.
        project->AddValues(1, Rows({1, 2, 3}), NCIntegralVector<unsigned int, 0u>{101, 102}, {1, 2, 3, 4, 5, 6});
        // The columns are deliberately not in the order of their identifiers: o2 has v3 = 30, v2 =
        // 40 and v4 = 50. A set-up that went by position instead of identifier would show up in
        // the values.
        project->AddValues(2, Rows({2, 3, 4}), NCIntegralVector<unsigned int, 0u>{103, 102, 104},
                           {30, 40, 50, 31, 41, 51, 32, 42, 52});
    }
    // Positions count from 1. Order and repeats are kept, so Rows({2, 5, 5}) holds o5 twice.
    ObservationInfoVector Rows(std::initializer_list<int> positions) const
    {
        ObservationInfoVector rows;
        for (int p : positions)
            rows.push_back(obs[p]);
        return rows;
    }
    // The source gets rows but no values, so its columns have to come from the project's datasets
    // when they are first asked for.
    std::shared_ptr<PredictionDataSource> Data(std::initializer_list<int> positions)
    {
        return std::make_shared<PredictionDataSource>("p", project->Self(), Rows(positions),
                                                      PredictionDataSource::OwnedInfos());
    }
};

// A batch project: rows named r1.. with batch, phase and iteration
// identifiers in series 2, 3 and 4 and the phase number as the class number.
struct BatchProject
{
    std::shared_ptr<PredictionTestProject> project = PredictionTestProject::Make();
    NCIntegralVector<unsigned int, 0u> vars = project->AddNumberedVariables(1);
    ObservationInfoVector rows;

    // Each spec gives batch and phase, and the iteration as a third entry that is read only with
    // bIterations. Rows without it may therefore have two entries.
    explicit BatchProject(const std::vector<std::vector<std::string>>& specs, bool bIterations = false)
    {
        NCObservations& o = project->GetObservations();
        int k = 0;
        for (const auto& s : specs) {
            // The place in this list is the series number, counted from 1, which is what the
            // SetRaw calls below refer to.
            std::vector<std::string> ids{'r' + std::to_string(++k), s[0], s[1]};
            if (bIterations)
                ids.push_back(s[2]);
            auto p = std::make_unique<ObservationInfo>(ids, project->GenerateUniqueID());
            // Takes the number after the first letter, so "P2" gives 2. A phase name without
            // digits there would make std::stoi throw.
            p->SetObsInteger(std::stoi(s[1].substr(1)));
            // The project takes ownership of the observation; rows only keeps the pointer that Add
            // returns.
            rows.push_back(o.Add(std::move(p), nullptr));
        }
        o.SetRawBatchID(2);
        o.SetRawPhaseID(3);
        if (bIterations)
            o.SetRawPhaseIterationID(4);
        std::vector<float> values;
        // Row r has the value 10 * r, so a value read back tells which row it came from: 40 is row
        // 4.
        for (int r = 1; r <= rows.Size(); ++r)
            values.push_back(static_cast<float>(r * 10));
        const std::vector<int> series = bIterations ? std::vector<int>{1, 2, 3, 4} : std::vector<int>{1, 2, 3};
        project->AddValues(1, rows, vars, values, NCDataContainerBase::eRegular, series);
    }
    std::shared_ptr<PredictionDataSource> Data()
    {
        return std::make_shared<PredictionDataSource>("b", project->Self(), rows, PredictionDataSource::OwnedInfos());
    }
};
} // namespace

// ---- set-up -------------------------------------------------------------------------------------

TEST(PredictionDataSetup, ColumnsAreTheFirstDatasetsThenTheNewOnesOfLaterDatasets)
{
    TwoDatasets f;
    auto data = f.Data({1, 3, 4, 5});
    // Creating the source does not look at the datasets yet; the requests below do.
    EXPECT_TRUE(data->NeedsSetup());
    EXPECT_EQ(data->GetUsedDatasets(), (std::vector<int>{1, 2}));
    // Dataset 1 gives 101 and 102. Dataset 2 then adds 103 and 104 in its own order, and its 102
    // is skipped because that column exists already.
    EXPECT_EQ(ToStd(data->GetVarIDs()), (std::vector<unsigned int>{101, 102, 103, 104}));
    EXPECT_EQ(data->GetDataType(), NCDataContainerBase::eRegular);
    // o1 only in 1, o3 in both (the later dataset overwrites v2), o4 only in 2, o5 in none.
    EXPECT_EQ(Values(data->GetData(false, nullptr)),
              (std::vector<float>{1, 2, -99, -99, 5, 41, 31, 51, -99, 42, 32, 52, -99, -99, -99, -99}));

    // Rows that no dataset holds keep the (empty) columns.
    auto none = f.Data({5});
    EXPECT_TRUE(none->GetUsedDatasets().empty());
    EXPECT_EQ(none->SizeVariables(), 0);
    EXPECT_TRUE(none->GetUsedObsAliases().empty());
    EXPECT_EQ(none->GetDataType(), NCDataContainerBase::eRegular);
}

TEST(PredictionDataSetup, ALaterDatasetsMissingCellOverwritesAnEarlierValue)
{
    // Dataset 2 holds o3 and v2, but its value there is missing: the cell
    // takes that missing value, and the cells dataset 2 lacks keep dataset 1's.
    TwoDatasets f;
    // Replaces the fixture's dataset 2. For o2 the former v2 of 4 gives way to the missing value,
    // v1 stays 3 from dataset 1, and v3 is 7.
    f.project->AddValues(2, f.Rows({2, 3}), NCIntegralVector<unsigned int, 0u>{102, 103}, {-99, 7, -99, 8});
    auto data = f.Data({2, 3});
    EXPECT_EQ(data->GetUsedDatasets(), (std::vector<int>{1, 2}));
    EXPECT_EQ(ToStd(data->GetVarIDs()), (std::vector<unsigned int>{101, 102, 103}));
    EXPECT_EQ(Values(data->GetData(false, nullptr)), (std::vector<float>{3, -99, 7, 5, -99, 8}));
}

TEST(PredictionDataSetup, ADatasetNumberWithoutDescriptionIsAnAssertion)
{
    TwoDatasets f;
    // Registers the number 9 with a null description. Creating the source still works, and the
    // assertion comes with the first request that needs the columns.
    f.project->AddDataSetInfo(9, nullptr);
    auto data = f.Data({1});
    try {
        data->GetVarIDs();
        ADD_FAILURE() << "no error";
    } catch (const PreconditionViolation& e) {
        EXPECT_EQ(e.Condition(), "false");
    }
}

TEST(PredictionDataSetup, AUsedDatasetTheProjectCannotGiveFailsAndTheNextRequestStartsOver)
{
    // Dataset 2 keeps its description (so the rows use it) but the project
    // no longer gives its values.
    TwoDatasets f;
    // Holds on to the dataset so that the very same one can be put back later.
    const auto pSecond = f.project->mDataSets.at(2);
    f.project->mDataSets.erase(2);
    auto data = f.Data({1, 3});
    // Which datasets are used is decided from the descriptions alone, so this still succeeds; only
    // fetching the values fails.
    EXPECT_EQ(data->GetUsedDatasets(), (std::vector<int>{1, 2}));
    EXPECT_EQ(ErrorText([&] { data->GetData(false, nullptr); }), "Dataset 2 does not exist.");
    EXPECT_FALSE(data->HasCachedValues());
    // Nothing half-filled was kept: once the values are back they all arrive.
    f.project->mDataSets[2] = pSecond;
    EXPECT_EQ(Values(data->GetData(false, nullptr)), (std::vector<float>{1, 2, -99, -99, 5, 41, 31, 51}));
}

TEST(PredictionDataSetup, DerivedAndWhatIfDatasetsByKind)
{
    TwoDatasets f;
    // Kinds that never contribute to ordinary prediction data.
    for (const int t : {0x4, 0x8, 0x10, 0x40, 0x100}) {
        // A new project for each kind leaves dataset 7 as the only candidate, so an empty list can
        // only be due to its kind.
        auto p = PredictionTestProject::Make();
        auto vars = p->AddNumberedVariables(2);
        auto rows = p->AddNumberedObservations(2);
        p->AddValues(7, rows, vars, {1, 2, 3, 4}, t);
        auto data = std::make_shared<PredictionDataSource>("k", p->Self(), rows, PredictionDataSource::OwnedInfos());
        EXPECT_TRUE(data->GetUsedDatasets().empty()) << t;
    }
    // A what-if dataset whose first observation is the 3rd row.
    f.project->AddValues(3, f.Rows({4, 5}), NCIntegralVector<unsigned int, 0u>{101}, {7, 8},
                         NCDataContainerBase::eWhatIf);
    auto data = f.Data({1, 2, 4, 5});
    // Unlike the kinds above, a what-if dataset does contribute. Its first observation o4 is the
    // third of the rows o1, o2, o4, o5, which gives the start row 3.
    EXPECT_EQ(data->GetUsedDatasets(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(data->GetWhatIfStartRow(), 3);
    // The start of the what-if rows counts as a boundary: rows 2 and 3 lie on different sides of
    // it, rows 3 and 4 on the same side.
    EXPECT_TRUE(data->CrossesPhaseBoundary(2, 3));
    EXPECT_FALSE(data->CrossesPhaseBoundary(3, 4));
    EXPECT_FALSE(data->CrossesPhaseBoundary(3, 3));
    auto notAmong = f.Data({1, 2});
    // Asks for the columns only to have the set-up done, as the start row is read right after it.
    notAmong->GetVarIDs();
    EXPECT_EQ(notAmong->GetWhatIfStartRow(), -1);
}

TEST(PredictionDataSetup, ColumnsTheProjectDoesNotKnowAreClearErrors)
{
    TwoDatasets f;
    auto data = f.project->Given(f.Rows({1}), NCIntegralVector<unsigned int, 0u>{101, 999}, Matrix(1, 2, {1, 2}));
    // Looking up the description of an unknown column gives null, while asking for its name or a
    // text value is an error that names the identifier.
    EXPECT_EQ(data->GetVariableInfo(2), nullptr);
    const std::string unknown = "The variable 999 of the prediction data is not known to the project.";
    EXPECT_EQ(ErrorText([&] { data->GetVariableID(2, 1); }), unknown);
    EXPECT_EQ(ErrorText([&] { data->GetStrValue(1, 2); }), unknown);
    EXPECT_EQ(data->GetVariableID(1, 1), "v1");
    // For a known variable, a series it does not have gives an empty text and no error.
    EXPECT_EQ(data->GetVariableID(1, 5), "");
}

// ---- row edits ----------------------------------------------------------------------------------

TEST(PredictionDataEdits, RowEditsDropDerivedStateAndMarkModified)
{
    TwoDatasets f;
    struct Case
    {
        const char* name;
        std::function<void(PredictionDataSource&)> edit;
        std::vector<std::string> rows;
    };
    // Three rows are loaded, so position 4 is just past the end and appends like position 0. The
    // row inserted is o4 in each case.
    const std::vector<Case> cases = {
        {"insert at 0 appends", [&](auto& d) { d.InsertObservation(f.obs[4], 0); }, {"o1", "o2", "o3", "o4"}},
        {"insert past the end appends", [&](auto& d) { d.InsertObservation(f.obs[4], 4); }, {"o1", "o2", "o3", "o4"}},
        {"insert before row 2", [&](auto& d) { d.InsertObservation(f.obs[4], 2); }, {"o1", "o4", "o2", "o3"}},
        {"remove row 1", [&](auto& d) { d.RemoveObservation(1); }, {"o2", "o3"}},
        {"remove rows not present",
         [&](auto& d) {
             // Neither row is present, so the rows stay as they are, yet the checks below still
             // expect the values to be dropped and the data to be marked as modified.
             d.RemoveObservations(f.Rows({4, 5}));
         },
         {"o1", "o2", "o3"}},
        {"remove rows by identity",
         [&](auto& d) {
             d.RemoveObservations(f.Rows({3, 1}));
         },
         {"o2"}},
        {"append new and repeated",
         [&](auto& d) {
             // o2 is among the rows already and is left out. o5 is new and is added twice: repeats
             // within the added list are kept.
             d.AppendObservationInfos(f.Rows({2, 5, 5}), nullptr);
         },
         {"o1", "o2", "o3", "o5", "o5"}},
        {"set rows", [&](auto& d) { d.SetObservationInfos(f.Rows({4}), nullptr); }, {"o4"}},
    };
    for (const auto& c : cases) {
        auto data = f.Data({1, 2, 3});
        // The values have to be loaded before the edit, or the check that they are dropped would
        // prove nothing.
        data->GetData(false, nullptr);
        ASSERT_TRUE(data->HasCachedValues());
        c.edit(*data);
        EXPECT_EQ(Names(data->GetObservationInfoVector()), c.rows) << c.name;
        EXPECT_TRUE(data->NeedsSetup()) << c.name;
        EXPECT_FALSE(data->HasCachedValues()) << c.name;
        EXPECT_TRUE(data->IsModified()) << c.name;
        // The next request sets the data up again, now for the edited rows.
        EXPECT_EQ(data->GetData(false, nullptr).SizeRows(), static_cast<int>(c.rows.size())) << c.name;
    }
}

TEST(PredictionDataEdits, PositionsOutsideTheRowsAreClearErrors)
{
    TwoDatasets f;
    auto data = f.Data({1, 2, 3});
    const auto before = Values(data->GetData(false, nullptr));
    for (const int p : {0, 4, -1}) {
        EXPECT_EQ(ErrorText([&] { data->RemoveObservation(p); }),
                  "The row " + std::to_string(p) + " is outside the 3 rows of the prediction data.");
        EXPECT_EQ(ErrorText([&] {
                      // The first position is valid and only the second is wrong, so a row change
                      // made before all positions are checked would show in the comparison at the
                      // end.
                      data->Reduce(NCIntegralVector<int, -99>{1, p});
                  }),
                  "The row " + std::to_string(p) + " is outside the 3 rows of the prediction data.");
    }
    EXPECT_EQ(ErrorText([&] { data->InsertObservation(nullptr, 1); }),
              "An observation of the prediction data is missing.");
    // A replacing list with a missing description is refused before the rows go.
    ObservationInfoVector withGap = f.Rows({4});
    withGap.push_back(nullptr);
    // Each refusal is tried without a source and with the data as their own source, since the list
    // has to be checked on both paths.
    for (const NCDataContainerBase* pSource :
         {static_cast<const NCDataContainerBase*>(nullptr), static_cast<const NCDataContainerBase*>(data.get())}) {
        EXPECT_EQ(ErrorText([&] { data->SetObservationInfos(withGap, pSource); }),
                  "An observation of the prediction data is missing.");
        EXPECT_EQ(ErrorText([&] { data->AppendObservationInfos(withGap, pSource); }),
                  "An observation of the prediction data is missing.");
    }
    EXPECT_EQ(Names(data->GetObservationInfoVector()), (std::vector<std::string>{"o1", "o2", "o3"}));
    EXPECT_EQ(Values(data->GetData(false, nullptr)), before);
    // Refused edits do not count as changes.
    EXPECT_FALSE(data->IsModified());
}

TEST(PredictionDataEdits, ReduceRepeatsRowsWithTheirValues)
{
    TwoDatasets f;
    auto data = f.Data({1, 2, 3});
    data->GetData(false, nullptr);
    // The list gives the new rows in order by their old positions, so a row can be repeated or
    // left out. Here o2 comes twice, then o1, and o3 is gone.
    data->Reduce(NCIntegralVector<int, -99>{2, 2, 1});
    EXPECT_EQ(Names(data->GetObservationInfoVector()), (std::vector<std::string>{"o2", "o2", "o1"}));
    // Unlike the row edits above, the values move along with the rows, so no new set-up is needed.
    EXPECT_FALSE(data->NeedsSetup());
    EXPECT_EQ(Values(data->GetData(false, nullptr)),
              (std::vector<float>{3, 40, 30, 50, 3, 40, 30, 50, 1, 2, -99, -99}));
    EXPECT_TRUE(data->IsModified());
}

TEST(PredictionDataEdits, SortByIdentifierIsNaturalCaseInsensitiveAndStable)
{
    auto project = PredictionTestProject::Make();
    auto vars = project->AddNumberedVariables(1);
    ObservationInfoVector rows;
    for (const char* name : {"a10", "A2", "a1", "b", "B"})
        rows.push_back(project->AddObservation({name}));
    auto data = project->Given(rows, vars, Matrix(5, 1, {10, 2, 1, 3, 4}));
    // The result lists the old position of each new row: a1 was third, so it starts with 3. Digits
    // compare as numbers, which puts A2 before a10, and b and B are equal, so they keep their
    // order.
    EXPECT_EQ(ToStd(data->Sort(1, true, false)), (std::vector<int>{3, 2, 1, 4, 5}));
    EXPECT_EQ(Names(data->GetObservationInfoVector()), (std::vector<std::string>{"a1", "A2", "a10", "b", "B"}));
    EXPECT_EQ(Values(data->GetData(false, nullptr)), (std::vector<float>{1, 2, 10, 3, 4}));
    // Descending order turns the groups around but not the equal names: b still comes before B.
    data->Sort(1, true, true);
    EXPECT_EQ(Names(data->GetObservationInfoVector()), (std::vector<std::string>{"b", "B", "a10", "A2", "a1"}));
    // A series beyond the shown ones: empty result, rows unchanged.
    EXPECT_TRUE(ToStd(data->Sort(2, true, false)).empty());
    EXPECT_EQ(Names(data->GetObservationInfoVector()), (std::vector<std::string>{"b", "B", "a10", "A2", "a1"}));
}

TEST(PredictionDataEdits, SortByValueReordersRowsAndValues)
{
    TwoDatasets f;
    auto data = f.project->Given(f.Rows({1, 2, 3}), f.vars, Matrix(3, 4, {3, 0, 0, 0, 5, 0, 0, 1, 1, 0, 0, 2}));
    // Column 1 holds 3, 5 and 1, so the rows come out as 3, 1, 2. The second argument picks values
    // instead of identifiers.
    EXPECT_EQ(ToStd(data->Sort(1, false, false)), (std::vector<int>{3, 1, 2}));
    EXPECT_EQ(Names(data->GetObservationInfoVector()), (std::vector<std::string>{"o3", "o1", "o2"}));
    EXPECT_EQ(ToStd(data->GetData(false, nullptr).GetColumn(1)), (std::vector<float>{1, 3, 5}));
    // There are four columns, so sorting by a fifth gives an empty result and leaves the rows
    // alone, as with a series that is not shown.
    EXPECT_TRUE(ToStd(data->Sort(5, false, false)).empty());
    EXPECT_EQ(Names(data->GetObservationInfoVector()), (std::vector<std::string>{"o3", "o1", "o2"}));
}

// ---- column edits -------------------------------------------------------------------------------

TEST(PredictionDataEdits, ColumnWritesMergesAndTheirErrors)
{
    TwoDatasets f;
    auto data = f.Data({1, 2});
    // SetColumn fetches the values first.
    NCDataVector<float> column(2);
    column(1, 7.0f);
    column(2, 8.0f);
    // Called before any values were requested. The other columns therefore have to be loaded
    // first, or v1, v3 and v4 would be lost.
    data->SetColumn(2, column);
    EXPECT_EQ(Values(data->GetData(false, nullptr)), (std::vector<float>{1, 7, -99, -99, 3, 8, 30, 50}));
    for (const int c : {0, 5})
        EXPECT_EQ(ErrorText([&] { data->SetColumn(c, column); }), "SetColumn out of range");
    EXPECT_EQ(ErrorText([&] { data->SetColumn(1, NCDataVector<float>(3)); }), "SetColumn out of range");

    // Merge: 104 overwrites, 200 and 201 are appended in their order.
    data->MergeColumns(Matrix(2, 3, {9, 1, 2, 10, 3, 4}), NCIntegralVector<unsigned int, 0u>{201, 104, 200});
    EXPECT_EQ(ToStd(data->GetVarIDs()), (std::vector<unsigned int>{101, 102, 103, 104, 201, 200}));
    EXPECT_EQ(Values(data->GetData(false, nullptr)), (std::vector<float>{1, 7, -99, 1, 9, 2, 3, 8, 30, 3, 10, 4}));
    // A new set-up would go back to the datasets and lose the written columns, so column edits
    // must not ask for one.
    EXPECT_FALSE(data->NeedsSetup());
    // An append refuses an identifier that is already a column, where a merge would overwrite it.
    EXPECT_THROW(data->AppendColumns(Matrix(2, 1, {0, 0}), NCIntegralVector<unsigned int, 0u>{101}),
                 PreconditionViolation);
    EXPECT_THROW(data->AppendColumns(Matrix(3, 1, {0, 0, 0}), NCIntegralVector<unsigned int, 0u>{300}),
                 PreconditionViolation);
}

// An append whose identifiers do not name its columns one to one, or that
// breaks another of its conditions, is refused before anything changes: the
// identifiers and the values keep matching.
TEST(PredictionDataEdits, RefusedColumnAppendsLeaveTheColumnsAsTheyWere)
{
    struct Case
    {
        const char* szWhat;
        NCDataMatrix<float> columns;
        NCIntegralVector<unsigned int, 0u> ids;
        // Compared with the text of the violated condition, so rewording that condition or
        // renaming a variable in it breaks this test even if the behaviour stays the same.
        std::string condition;
    };
    const std::vector<Case> cases = {
        {"more columns than identifiers", Matrix(2, 2, {1, 2, 3, 4}), NCIntegralVector<unsigned int, 0u>{300},
         "rColumns.SizeColumns() == rVarIDs.size()"},
        {"fewer columns than identifiers", Matrix(2, 1, {1, 2}), NCIntegralVector<unsigned int, 0u>{300, 301},
         "rColumns.SizeColumns() == rVarIDs.size()"},
        {"identifiers without columns", NCDataMatrix<float>(2, 0), NCIntegralVector<unsigned int, 0u>{300},
         "rColumns.SizeColumns() == rVarIDs.size()"},
        {"another number of rows", Matrix(3, 1, {1, 2, 3}), NCIntegralVector<unsigned int, 0u>{300},
         "SizeRows() == rMatrix.SizeRows()"},
        {"an identifier that is a column", Matrix(2, 2, {1, 2, 3, 4}), NCIntegralVector<unsigned int, 0u>{300, 102},
         "!HasDuplicates(mVarIDs, rNewVarIDs)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        // New data for each case, so a column left behind by one refusal could not hide in the
        // next.
        TwoDatasets f;
        auto data = f.Data({1, 2});
        const auto ids = ToStd(data->GetVarIDs());
        const auto values = Values(data->GetData(false, nullptr));
        try {
            data->AppendColumns(c.columns, c.ids);
            ADD_FAILURE() << "appended";
        } catch (const PreconditionViolation& e) {
            EXPECT_EQ(e.Condition(), c.condition);
        }
        EXPECT_EQ(ToStd(data->GetVarIDs()), ids);
        // Identifiers and values are held separately, so the number of columns is checked against
        // the identifiers as well.
        EXPECT_EQ(data->GetData(false, nullptr).SizeColumns(), static_cast<int>(ids.size()));
        EXPECT_EQ(Values(data->GetData(false, nullptr)), values);
    }
}

// ---- batches, phases and lags ---------------------------------------------------------------------

TEST(PredictionDataLags, StepsAreFloorOfLagPlusATenthAndStayInsideTheRows)
{
    TwoDatasets f;
    auto data = f.project->Given(f.Rows({1, 2, 3, 4, 5}), NCIntegralVector<unsigned int, 0u>{101},
                                 Matrix(5, 1, {1, 2, 3, 4, 5}));
    struct Case
    {
        double lag;
        int current;
        int steps;
        float value;
    };
    // The steps are floor(lag + 0.1): 1.95 gives 2, 0.85 gives 0 and -1.5 gives -2. The row read
    // is the current row minus the steps, so row 3 with a lag of -1.5 reads row 5. Rows before the
    // first or after the last give the missing value, but the steps are still reported.
    for (const Case& c : std::vector<Case>{{1.95, 3, 2, 1},
                                           {0.85, 3, 0, 3},
                                           {-1.5, 3, -2, 5},
                                           {2, 3, 2, 1},
                                           {2, 2, 2, -99},
                                           {-1.5, 4, -2, -99},
                                           {1, 1, 1, -99}}) {
        int steps = 0;
        EXPECT_EQ(data->GetLaggedValue(1, TermLagInfo(c.lag), c.current, &steps), c.value) << c.lag << " " << c.current;
        EXPECT_EQ(steps, c.steps) << c.lag;
    }
    EXPECT_THROW(data->GetLaggedValue(1, TermLagInfo(105, UNIQUEID_UNKNOWN, 1.0), 3), PreconditionViolation);
}

TEST(PredictionDataLags, LagsNeverCrossABatchOrPhase)
{
    BatchProject b({{"B1", "P1"}, {"B1", "P1"}, {"B1", "P2"}, {"B2", "P1"}, {"B2", "P1"}});
    auto data = b.Data();
    ASSERT_EQ(data->GetDataType() & NCDataContainerBase::eBatch, NCDataContainerBase::eBatch);
    // In this overload the second argument is the row to read and the third the current row, not a
    // lag: row 1 seen from row 2 gives 10.
    EXPECT_EQ(data->GetLaggedValue(1, 1, 2), 10.0f);  // same batch and phase
    EXPECT_EQ(data->GetLaggedValue(1, 2, 3), -99.0f); // phase 2 reads phase 1
    EXPECT_EQ(data->GetLaggedValue(1, 4, 5), 40.0f);
    EXPECT_TRUE(data->CrossesPhaseBoundary(3, 4)); // another batch, back to phase 1
    EXPECT_FALSE(data->CrossesPhaseBoundary(4, 5));

    // Batch data whose shown series leave out the batch series behave as ordinary data.
    auto plain = b.project->Given(b.rows, b.vars, Matrix(5, 1, {1, 2, 3, 4, 5}));
    // The type still says batch data; it is the missing batch series among the shown ones that
    // takes the boundaries away.
    ASSERT_EQ(plain->GetDataType(), NCDataContainerBase::eBatch);
    EXPECT_FALSE(plain->CrossesPhaseBoundary(2, 3));
    EXPECT_EQ(plain->GetLaggedValue(1, 2, 3), 2.0f);
}

TEST(PredictionDataBatches, BatchesAreKeptTogether)
{
    BatchProject b({{"B", "P1"}, {"A", "P1"}, {"B", "P1"}, {"C", "P1"}, {"A", "P1"}});
    ObservationInfoVector rows = b.rows;
    // With no phase series the rows are grouped by batch alone. The series is set back to 3 below,
    // before the project is used again.
    b.project->GetObservations().SetRawPhaseID(-1);
    PredictionDataSource::EnsureConsecutiveBatches(rows, b.project->GetObservations());
    // Batches come in the order of their first row, B, A, C, and rows keep their order within a
    // batch.
    EXPECT_EQ(Names(rows), (std::vector<std::string>{"r1", "r3", "r2", "r5", "r4"}));
    b.project->GetObservations().SetRawPhaseID(3);

    // Adding batches: every observation once, batches by their smallest identifier.
    auto data = b.project->Given(ObservationInfoVector(std::vector<const ObservationInfo*>{b.rows[3], b.rows[2]}),
                                 b.vars, Matrix(2, 1, {1, 2}));
    // The data start with r3 and r2 only. Both batches are completed with r1 and r5, and B comes
    // first because its smallest identifier r1 is before A's r2.
    data->AddBatches({"A", "B"});
    EXPECT_EQ(Names(data->GetObservationInfoVector()), (std::vector<std::string>{"r1", "r3", "r2", "r5"}));
    data->AddBatches({"A"});
    EXPECT_EQ(data->SizeObservations(), 4);

    // Removing batches 0 and 2 of three keeps the middle one.
    auto three = b.Data();
    // Adding no batches leaves the set of rows as it is but still brings each batch together,
    // which the positions used below depend on.
    three->AddBatches({});
    ASSERT_EQ(Names(three->GetObservationInfoVector()), (std::vector<std::string>{"r1", "r3", "r2", "r5", "r4"}));
    // Positions count from 0 in the order of the batches in the data: B is 0, A is 1 and C is 2.
    three->RemoveBatches({0, 2});
    EXPECT_EQ(Names(three->GetObservationInfoVector()), (std::vector<std::string>{"r2", "r5"}));
    EXPECT_EQ(ErrorText([&] { three->RemoveBatches({1}); }),
              "The batch position 1 is not one of the 1 batches of the prediction data.");
    EXPECT_EQ(ErrorText([&] {
                  // A position may be given once. The repeated 0 is refused with the same message,
                  // although 0 by itself is valid here.
                  three->RemoveBatches({0, 0});
              }),
              "The batch position 0 is not one of the 1 batches of the prediction data.");
}

TEST(PredictionDataBatches, BatchInfoOnlyForBatchData)
{
    TwoDatasets f;
    // Ordinary data answer with a null pointer, not with an empty list, so callers have to test
    // for it.
    EXPECT_EQ(f.Data({1, 2})->GetBatchInfoVector(), nullptr);
    BatchProject b({{"B1", "P1"}, {"B2", "P1"}});
    const auto pBatches = b.Data()->GetBatchInfoVector();
    ASSERT_NE(pBatches, nullptr);
    EXPECT_EQ(pBatches->mvecBatches.size(), 2u);
}

TEST(PredictionDataBatches, CalibrationTransfersTheProjectLacksAreRefused)
{
    TwoDatasets f;
    auto data = f.Data({1});
    data->AddCalibrationTransfer({});
    // The project has no transfer 7. The failed call must not leave the data marked as
    // transferred.
    EXPECT_THROW(data->AddCalibrationTransfer({7}), std::out_of_range);
    EXPECT_FALSE(data->IsCalibrationTransferred());
    data->GetData(false, nullptr);
    data->ClearCalibrationTransfer();
    // Clearing when no transfer is set changes nothing, so the loaded values are kept.
    EXPECT_TRUE(data->HasCachedValues());
}

TEST(PredictionDataBatches, SummaryRowsAreNamedPerBatchOrPhaseIterationAndReused)
{
    // The second and third rows share batch, phase and iteration, so they have to end up in one
    // summary row: four rows make three.
    BatchProject b({{"B1", "P1", "1"}, {"B1", "P2", "3"}, {"B1", "P2", "3"}, {"B2", "P1", "1"}}, true);
    // An observation of that name exists already (other letter case).
    const ObservationInfo* pExisting = b.project->AddObservation({"$b2"});
    auto data = b.Data();
    const int before = b.project->GetObservations().SizeInfos();

    // With -1 there is one row per batch, phase and iteration, named from the three with a "$"
    // before each.
    auto perIteration = data->CreateBatchSummaryPredictionData(3, {-1});
    ASSERT_NE(perIteration, nullptr);
    EXPECT_EQ(Names(perIteration->GetObservationInfoVector()),
              (std::vector<std::string>{"$B1$P1$1", "$B1$P2$3", "$B2$P1$1"}));
    EXPECT_EQ(perIteration->GetDataType() & NCDataContainerBase::eBatchLevel, NCDataContainerBase::eBatchLevel);
    EXPECT_EQ(perIteration->GetPhaseIterations(), (std::set<int>{-1}));

    // With the iterations 0 and 1 there is one row per batch instead; the chosen iterations make
    // columns, not rows.
    auto perBatch = data->CreateBatchSummaryPredictionData(3, {0, 1});
    ASSERT_NE(perBatch, nullptr);
    EXPECT_EQ(Names(perBatch->GetObservationInfoVector()), (std::vector<std::string>{"$B1", "$b2"}));
    // The names are compared without regard to case, so "$B2" finds the existing "$b2" and no
    // second observation is made.
    EXPECT_EQ(perBatch->GetObservationInfo(2), pExisting);
    // Three per-iteration rows and one batch row were new; a second call adds nothing.
    EXPECT_EQ(b.project->GetObservations().SizeInfos(), before + 4);
    data->CreateBatchSummaryPredictionData(3, {-1});
    EXPECT_EQ(b.project->GetObservations().SizeInfos(), before + 4);

    // Ordinary data give no summary.
    TwoDatasets f;
    EXPECT_EQ(f.Data({1})->CreateBatchSummaryPredictionData(1, {-1}), nullptr);
}

TEST(PredictionDataBatches, BatchRowsOfChosenIterationsTakeTheirConditionsPerIteration)
{
    // Phase P1 runs twice in B1, once in B2.
    BatchProject b({{"B1", "P1", "1"}, {"B1", "P1", "2"}, {"B2", "P1", "1"}}, true);
    auto data = b.Data();
    const ObservationInfoVector runs = data->CreateBatchSummaryPredictionData(3, {-1})->GetObservationInfoVector();
    ASSERT_EQ(Names(runs), (std::vector<std::string>{"$B1$P1$1", "$B1$P1$2", "$B2$P1$1"}));
    // A phase-iteration condition on the runs, and its per-iteration
    // variables as a model on them made them.
    NCVariables& vars = b.project->GetVariables();
    vars.SetRawPhaseIterationID(vars.AddSecondaryID("$PhaseIteration"));
    const unsigned int uCondition = b.project->GenerateUniqueID();
    vars.AddVariable(std::make_unique<QuantitativeVariableInfo>("cond", uCondition, "", -1, -1,
                                                                VariableInfo::PHASE_ITERATION_CONDITION),
                     nullptr);
    const NCIntegralVector<unsigned int, 0u> conditions(1, uCondition);
    // The condition is 1 for the first run of B1, 3 for its second and 5 for the only run of B2.
    b.project->AddValues(2, runs, conditions, {1, 3, 5}, NCDataContainerBase::eBatchCondition, {1, 2, 3, 4})
        ->SetSource(NCDataContainerBase::eBatchCondition, 0);
    NCIntegralVector<unsigned int, 0u> made;
    CompoundDataset::GetPhaseIterationBLVarIDs(made, *b.project, conditions, runs, {0, -2}, true);
    ASSERT_EQ(made.Size(), 2);

    // One row per batch: the first run's condition and the batch's average.
    auto perBatch = data->CreateBatchSummaryPredictionData(3, {0, -2});
    ASSERT_NE(perBatch, nullptr);
    EXPECT_EQ(Names(perBatch->GetObservationInfoVector()), (std::vector<std::string>{"$B1", "$B2"}));
    EXPECT_EQ(ToStd(perBatch->GetVarIDs()), ToStd(made));
    const NCDataMatrix<float> values = perBatch->GetData(false, nullptr);
    ASSERT_EQ(values.SizeRows(), 2);
    ASSERT_EQ(values.SizeColumns(), 2);
    // B1 has 1 for its first run and (1 + 3) / 2 = 2 as average. B2 ran once, so both columns hold
    // 5.
    EXPECT_EQ(values[1][1], 1.0f);
    EXPECT_EQ(values[1][2], 2.0f);
    EXPECT_EQ(values[2][1], 5.0f);
    EXPECT_EQ(values[2][2], 5.0f);

    // The last iteration alone: B1's second run.
    NCIntegralVector<unsigned int, 0u> lastIDs;
    // Here -3 stands for the last iteration, which is the second run for B1 and the only one for
    // B2.
    CompoundDataset::GetPhaseIterationBLVarIDs(lastIDs, *b.project, conditions, runs, {-3}, true);
    auto last = data->CreateBatchSummaryPredictionData(3, {-3});
    EXPECT_EQ(ToStd(last->GetVarIDs()), ToStd(lastIDs));
    const NCDataMatrix<float> lastValues = last->GetData(false, nullptr);
    EXPECT_EQ(lastValues[1][1], 3.0f);
    EXPECT_EQ(lastValues[2][1], 5.0f);

    // All rows: the runs keep their own condition column.
    auto all = b.Data()->CreateBatchSummaryPredictionData(3, {-1});
    EXPECT_EQ(ToStd(all->GetVarIDs()), (std::vector<unsigned int>{uCondition}));
    const NCDataMatrix<float> own = all->GetData(false, nullptr);
    EXPECT_EQ(own[2][1], 3.0f);
}

TEST(PredictionDataBatches, RunsOfAllIterationsTakeTheConditionsKeptPerBatch)
{
    BatchProject b({{"B1", "P1", "1"}, {"B1", "P2", "1"}, {"B2", "P1", "1"}}, true);
    // Batch conditions kept once per batch, under "$" and the batch, over a
    // plain condition and one that belongs to phase P2.
    NCVariables& vars = b.project->GetVariables();
    const int iVarPhase = vars.AddSecondaryID("Phase");
    vars.SetRawPhaseID(iVarPhase);
    const unsigned int uPlain = b.project->GenerateUniqueID();
    const unsigned int uOfP2 = b.project->GenerateUniqueID();
    vars.AddVariable(
        std::make_unique<QuantitativeVariableInfo>("plain", uPlain, "", -1, -1, VariableInfo::REGULAR_VARIABLE),
        nullptr);
    auto pOfP2 = std::make_unique<QuantitativeVariableInfo>("ofP2", uOfP2, "", -1, -1, VariableInfo::PHASE_VARIABLE);
    // Ties the condition to phase P2 and has to happen before the variable is moved into the
    // project.
    pOfP2->SetUserID("P2", iVarPhase, nullptr);
    vars.AddVariable(std::move(pOfP2), nullptr);
    ObservationInfoVector kept;
    kept.push_back(b.project->AddObservation({"$B1", "B1"}));
    kept.push_back(b.project->AddObservation({"$B2", "B2"}));
    // B1 has 7 for the plain condition and 70 for that of P2; B2 has 9 and 90.
    b.project
        ->AddValues(2, kept, NCIntegralVector<unsigned int, 0u>{uPlain, uOfP2}, {7, 70, 9, 90},
                    NCDataContainerBase::eBatchCondition, {1, 2, 3, 4})
        ->SetSource(NCDataContainerBase::eBatchCondition, 0);

    // One row per batch, phase and iteration: each run takes its batch's
    // conditions; the phase condition holds only for the runs of its phase.
    auto runs = b.Data()->CreateBatchSummaryPredictionData(3, {-1});
    ASSERT_NE(runs, nullptr);
    ASSERT_EQ(Names(runs->GetObservationInfoVector()), (std::vector<std::string>{"$B1$P1$1", "$B1$P2$1", "$B2$P1$1"}));
    auto pRuns = std::dynamic_pointer_cast<PredictionDataSource>(runs);
    ASSERT_NE(pRuns, nullptr);
    // The run rows are not in dataset 2 themselves; it is used because it holds the rows of their
    // batches.
    EXPECT_EQ(pRuns->GetUsedDatasets(), (std::vector<int>{2}));
    EXPECT_EQ(ToStd(runs->GetVarIDs()), (std::vector<unsigned int>{uPlain, uOfP2}));
    // Both runs of B1 take its 7, but only the P2 run takes the 70. B2 has just a P1 run, so its
    // 90 appears nowhere.
    EXPECT_EQ(Values(runs->GetData(false, nullptr)), (std::vector<float>{7, -99, 7, 70, 9, -99}));

    // The batch rows themselves are held by the dataset and keep their own values.
    auto perBatch =
        std::make_shared<PredictionDataSource>("k", b.project->Self(), kept, PredictionDataSource::OwnedInfos());
    // Marks the rows as batch rows before any values are asked for. The phase restriction does not
    // apply to them, so 70 and 90 both come through.
    perBatch->SetDataType(NCDataContainerBase::eBatchLevel);
    EXPECT_EQ(Values(perBatch->GetData(false, nullptr)), (std::vector<float>{7, 70, 9, 90}));
}
