// The automatic proposal of import specifications, the default
// specification from a project's dataset and the generated identifiers. The
// expected roles of every grid were worked out by hand from the proposal's
// rules, row guess by row guess and column by column.
#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

#include <boost/date_time/posix_time/posix_time.hpp>

#include "TestGrid.h"
#include "nc/dataset/DatasetComponents.h"
#include "nc/dataset/Observations.h"
#include "nc/dataset/dataset.h"
#include "nc/ncimport/GenerateDatasetComponents.h"
#include "nc/ncimport/ImportData.h"
#include "nc/ncimport/ImportSpec.h"
#include "nc/util/NCError.h"
#include "nc/util/ncprogr.h"
#include "submodules/nc-lib/nc/project/ProjectTestSupport.h"

namespace
{
using E = ImportSpecEnum;
using Rows = std::vector<std::vector<std::string>>;
using Roles = ImportSpec::TypeVec;

// One-letter names keep the expected role lists as compact as the grids they describe. Q is also
// the role that the rows and columns of a new specification have, so an expected Q can mean either
// "proposed as data" or "left untouched".
constexpr E::RowColType Q = E::Quantitative;
constexpr E::RowColType X = E::Excluded;
constexpr E::RowColType P = E::PrimaryObsID;
constexpr E::RowColType S = E::SecondaryObsID;
constexpr E::RowColType V = E::PrimaryVarID;

NCImportData Grid(const Rows& rows)
{
    return ImportGrid(rows);
}

// The specification starts as 1 by 1 while the expected role lists have the grid's size, so each
// test that uses this helper also checks that AutoFormat resizes the specification to the grid.
ImportSpec Proposed(const NCImportData& grid, E::ProjectType eType = E::Regular)
{
    ImportSpec spec(1, 1);
    spec.AutoFormat(grid, eType, nullptr, {}, 1, 1);
    return spec;
}

// A column of n texts prefix1 .. prefixn; the last one repeats the first
// when bRepeatLast.
std::vector<std::string> Texts(const std::string& prefix, int n, bool bRepeatLast = false)
{
    std::vector<std::string> out;
    // With bRepeatLast, Texts("t", 21, true) gives t1 to t20 and then t1 again: 21 cells but 20
    // different texts.
    for (int k = 1; k <= n; ++k)
        out.push_back(prefix + std::to_string(bRepeatLast && k == n ? 1 : k));
    return out;
}

// Turns a list of columns into the rows that Grid takes. The first column sets the number of rows,
// so the list must not be empty and the columns must be equally long: a longer one would index
// past the rows, and a shorter one would let later columns slip to the left in the rows it lacks.
Rows Columns(const std::vector<std::vector<std::string>>& columns)
{
    Rows rows(columns.front().size());
    for (const auto& column : columns)
        for (std::size_t r = 0; r < column.size(); ++r)
            rows[r].push_back(column[r]);
    return rows;
}

// The cells are taken by value, so the header goes into a copy. It adds one row: 21 texts with a
// header make a grid of 22 rows.
std::vector<std::string> WithHeader(const std::string& header, std::vector<std::string> cells)
{
    cells.insert(cells.begin(), header);
    return cells;
}

// Gives 1.25, 2.25 and so on. The fraction matters: a first column of plain increasing integers is
// proposed as identifiers in the cases below, and these cells must count as data.
std::vector<std::string> Fractions(int n)
{
    std::vector<std::string> out;
    for (int k = 1; k <= n; ++k)
        out.push_back(std::to_string(k) + ".25");
    return out;
}

// Each grid goes through the whole proposal, and its column and row roles are compared separately,
// so a failure shows which side is wrong. The trace adds the case's name to the message.
TEST(AutoFormat, SmallGridsGetTheRolesOfTheHeuristics)
{
    struct Case
    {
        const char* name;
        Rows rows;
        Roles cols;
        Roles rowRoles;
    };
    // Several cases work as pairs. The No column is primary on its own but secondary once the Name
    // column is there. The last two grids differ in one cell, the last tag being t21 or t1, and
    // that alone moves the column from secondary identifier to qualitative. Where the cells below
    // the header are texts in every column, no data would remain, so even the header row and the
    // first column go back to Q.
    const Case cases[] = {
        {"names row and identifier column",
         {{"Obs", "Temp", "Pressure", "Flow"},
          {"o1", "20.5", "1.25", "3.5"},
          {"o2", "21.5", "1.5", "3.25"},
          {"o3", "22.25", "1.75", "3"}},
         {P, Q, Q, Q},
         {V, Q, Q, Q}},
        {"numbers only",
         {{"1.5", "2.25", "3.5"}, {"2.5", "1.25", "4.5"}, {"3.5", "0.75", "2.5"}},
         {Q, Q, Q},
         {Q, Q, Q}},
        {"increasing integers identify",
         {{"No", "A", "B"}, {"1", "0.5", "7.25"}, {"2", "1.5", "3.75"}, {"3", "2.5", "9.5"}},
         {P, Q, Q},
         {V, Q, Q, Q}},
        {"a text column takes the primary role from integers",
         {{"No", "Name", "A"}, {"1", "alpha", "0.5"}, {"2", "beta", "1.5"}, {"3", "gamma", "2.5"}},
         {S, P, Q},
         {V, Q, Q, Q}},
        {"a repeating text column after the data is qualitative",
         {{"Obs", "X", "Colour"}, {"o1", "0.5", "red"}, {"o2", "1.5", "blue"}, {"o3", "2.5", "red"}},
         {P, Q, E::Qualitative},
         {V, Q, Q, Q}},
        {"an empty row and an empty column",
         {{"Obs", "A", "", "B"},
          {"o1", "0.5", "", "7.25"},
          {"", "", "", ""},
          {"o3", "2.5", "", "9.5"},
          {"o4", "3.5", "", "1.25"}},
         {P, Q, X, Q},
         {V, Q, X, Q, Q}},
        {"marks: // excludes column 1 and row 1, /skip column 3",
         {{"//", "A", "/skip", "B"}, {"o1", "0.5", "9", "7.25"}, {"o2", "1.5", "8", "3.75"}, {"o3", "2.5", "7", "9.5"}},
         {X, Q, X, Q},
         {X, Q, Q, Q}},
        {"marks: /x excludes row 1 only",
         {{"/x", "A", "B"}, {"o1", "0.5", "7.25"}, {"o2", "1.5", "3.75"}, {"o3", "2.5", "9.5"}},
         {P, Q, Q},
         {X, Q, Q, Q}},
        {"identifiers only: discarded",
         {{"Name", "Batch", "Phase"}, {"a", "b1", "p1"}, {"b", "b2", "p2"}, {"c", "b3", "p3"}},
         {Q, Q, Q},
         {Q, Q, Q, Q}},
        {"21 different texts after the data: secondary identifiers",
         Columns(
             {WithHeader("Obs", Texts("o", 21)), WithHeader("X", Fractions(21)), WithHeader("Tag", Texts("t", 21))}),
         {P, Q, S},
         Roles(22, Q)},
        {"20 different texts then a repeat: qualitative",
         Columns({WithHeader("Obs", Texts("o", 21)), WithHeader("X", Fractions(21)),
                  WithHeader("Tag", Texts("t", 21, true))}),
         {P, Q, E::Qualitative},
         Roles(22, Q)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ImportSpec spec = Proposed(Grid(c.rows));
        Roles rows = c.rowRoles;
        // Roles(22, Q) cannot express a different first element, so the two long cases get their
        // names row here. The size is the marker: a new case with 22 rows would have its first
        // expected role replaced as well.
        if (rows.size() == 22)
            rows.front() = V;
        EXPECT_EQ(spec.GetCols(), c.cols);
        EXPECT_EQ(spec.GetRows(), rows);
    }
}

// The accuracy follows from the time between the first and the last cell of the column, and the
// offset is the first cell's time.
TEST(AutoFormat, DateTimeColumnsGetTheAccuracyOfTheirSpan)
{
    struct Case
    {
        const char* first;
        const char* middle;
        const char* last;
        DvTimeUtl::ETimeAccuracy eAccuracy;
    };
    // The spans are 1 hour, 30 days and 365 days, giving second, minute and hour. In the last case
    // the dates run backwards, 395 days from the first cell to the last; such a negative span
    // gives the finest accuracy, not the coarsest.
    const Case cases[] = {
        {"2024-01-05 10:00:00", "2024-01-05 10:30:00", "2024-01-05 11:00:00", DvTimeUtl::Second},
        {"2024-01-01 00:00:00", "2024-01-15 00:00:00", "2024-01-31 00:00:00", DvTimeUtl::Minute},
        {"2023-01-01 00:00:00", "2023-07-01 00:00:00", "2024-01-01 00:00:00", DvTimeUtl::Hour},
        {"2024-01-31 00:00:00", "2024-01-15 00:00:00", "2023-01-01 00:00:00", DvTimeUtl::Second},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first + std::string(" to ") + c.last);
        const NCImportData grid =
            Grid({{"Obs", "Time", "X"}, {"o1", c.first, "0.5"}, {"o2", c.middle, "1.5"}, {"o3", c.last, "2.5"}});
        const ImportSpec spec = Proposed(grid);
        EXPECT_EQ(spec.GetCols(), (Roles{P, E::DateTime, Q}));
        EXPECT_EQ(spec.GetRows(), (Roles{V, Q, Q, Q}));
        const ImportSpec::DateTimeInfo* pInfo = spec.GetDateTimeInfo(2);
        // An assertion that ends the test, because the lines below read through the pointer.
        ASSERT_NE(pInfo, nullptr);
        EXPECT_EQ(pInfo->meAccuracy, c.eAccuracy);
        // Both times pass through the same formatter, so the comparison covers what the display
        // format shows; parts of the time that this format leaves out do not count.
        EXPECT_EQ(
            DvTimeUtl::DateTimeFormatter(pInfo->meParseType, pInfo->mstrDisplayFormat).Format(pInfo->mOffset.GetTime()),
            DvTimeUtl::DateTimeFormatter(pInfo->meParseType, pInfo->mstrDisplayFormat)
                .Format(boost::posix_time::time_from_string(c.first)));
    }
    // A first date that cannot be (29 February of a common year) ends the
    // column's date-time detection: the column is proposed as a text column,
    // although the dates after it are real, and the proposal goes on.
    const ImportSpec impossible = Proposed(Grid({{"Obs", "Time", "X"},
                                                 {"o1", "2023-02-29 10:00:00", "0.5"},
                                                 {"o2", "2023-03-01 10:00:00", "1.5"},
                                                 {"o3", "2023-03-01 11:00:00", "2.5"}}));
    // Obs already holds the primary role, so the column that has become text is proposed as a
    // further identifier. The missing settings checked next show that the abandoned detection
    // leaves nothing behind.
    EXPECT_EQ(impossible.GetCols(), (Roles{P, S, Q}));
    EXPECT_EQ(impossible.GetDateTimeInfo(2), nullptr);
    // Texts with date characters that are no dates, after the data: a text
    // column.
    const ImportSpec plain =
        Proposed(Grid({{"Obs", "X", "Code"}, {"o1", "0.5", "a-1"}, {"o2", "1.5", "b-2"}, {"o3", "2.5", "a-1"}}));
    EXPECT_EQ(plain.GetCols(), (Roles{P, Q, E::Qualitative}));
    EXPECT_EQ(plain.GetDateTimeInfo(3), nullptr);
}

// Both functions return a pair: whether the name was recognised, and the role. The role has a
// meaning only when the first part is true; the unrecognised "Temp" still comes back with
// SpectralID.
TEST(AutoFormat, RolesByName)
{
    const ImportSpec spec(1, 1);
    // The name holds a word for each of two roles, and the primary one wins. Upper and lower case
    // do not matter.
    EXPECT_EQ(spec.GetProbableRowTypeByItsName("PRIMARY wavelength"), std::make_pair(true, E::PrimaryVarID));
    EXPECT_EQ(spec.GetProbableRowTypeByItsName("WaveNumber"), std::make_pair(true, E::SpectralID));
    EXPECT_EQ(spec.GetProbableRowTypeByItsName("Raman shift"), std::make_pair(true, E::SpectralID));
    EXPECT_EQ(spec.GetProbableRowTypeByItsName("Temp"), std::make_pair(false, E::SpectralID));

    const NCImportData headers = Grid({{"Batch", "Batch ID", "Batch", "PhaseIteration", "Phase iteration", "UnitID",
                                        "Unit ID", "Step", "Class", "Phase", "Phase", "12"}});
    ImportSpec cols(1, 12);
    // The lambda refers to cols, so each SetCol below changes what later guesses see. The order of
    // the calls is therefore part of the test.
    const auto guess = [&](int c) { return cols.GetProbableColTypeByItsName(headers, 1, c); };
    EXPECT_EQ(guess(1), std::make_pair(true, E::BatchID));
    // From here a column has the batch role. "Batch ID" in column 2 is still recognised, while the
    // second plain "Batch" in column 3 no longer is.
    cols.SetCol(1, E::BatchID, false, false);
    EXPECT_EQ(guess(2), std::make_pair(true, E::BatchID));
    EXPECT_EQ(guess(3), std::make_pair(false, Q));
    // Spelling decides here: "PhaseIteration" is the iteration role, but with a space the name
    // counts as a phase. Likewise "UnitID" is recognised and "Unit ID" is not.
    EXPECT_EQ(guess(4), std::make_pair(true, E::PhaseIterationID));
    EXPECT_EQ(guess(5), std::make_pair(true, E::PhaseID));
    EXPECT_EQ(guess(6), std::make_pair(true, E::UnitID));
    EXPECT_EQ(guess(7), std::make_pair(false, Q));
    EXPECT_EQ(guess(8), std::make_pair(true, E::PhaseID));
    EXPECT_EQ(guess(12), std::make_pair(false, Q));
    // A phase column headed Class does not stop "Phase" in column 10 from being recognised. Once
    // column 10 has the role too, the second "Phase" in column 11 is refused.
    cols.SetCol(9, E::PhaseID, false, false); // Class
    EXPECT_EQ(guess(10), std::make_pair(true, E::PhaseID));
    cols.SetCol(10, E::PhaseID, false, false); // Phase
    EXPECT_EQ(guess(11), std::make_pair(false, Q));
}

std::vector<std::string> Scale(const std::string& name, int n, int start, int step)
{
    std::vector<std::string> row;
    // Without a name the row gets no leading cell, so its numbers begin in column 1. Scale("", 11,
    // 100, 5) is 100, 105 and so on up to 150.
    if (!name.empty())
        row.push_back(name);
    for (int k = 0; k < n; ++k)
        row.push_back(std::to_string(start + k * step));
    return row;
}

TEST(AutoFormat, RowGuesses)
{
    const NCImportData grid = Grid({
        Scale("Wavelength", 26, 400, 2),                                                  // 1
        Scale("", 11, 100, 5),                                                            // 2
        Scale("", 10, 100, 5),                                                            // 3
        {"Sample", "3", "1", "4", "1", "5", "9", "2", "6", "5", "3", "5", "8", "9", "7"}, // 4
    });
    ImportSpec spec(4, grid.GetNumberOfColumns());
    // The name in row 1 settles the role, whatever the type of project.
    for (const auto eType : {E::Regular, E::Batch, E::Spectral})
        EXPECT_EQ(spec.GetProbableRowType(grid, eType, 1, 1), std::make_pair(std::string("Wavelength"), E::SpectralID));
    // Row 2 has 11 evenly rising numbers and no name, so the project type decides: a spectral
    // scale in a spectral project, variable identifiers in a regular one. Row 3 is the same scale
    // with one number fewer and stays data, as does row 4, whose numbers do not rise.
    EXPECT_EQ(spec.GetProbableRowType(grid, E::Spectral, 2, 1), std::make_pair(std::string(), E::SpectralID));
    EXPECT_EQ(spec.GetProbableRowType(grid, E::Regular, 2, 1), std::make_pair(std::string(), E::PrimaryVarID));
    EXPECT_EQ(spec.GetProbableRowType(grid, E::Regular, 3, 1), std::make_pair(std::string(), Q));
    EXPECT_EQ(spec.GetProbableRowType(grid, E::Regular, 4, 1), std::make_pair(std::string(), Q));
    // The guess for row 2 depends on the roles already given to other rows. With a spectral row
    // present it falls to primary, and with a primary row present as well, to secondary.
    spec.SetRow(1, E::SpectralID, false);
    EXPECT_EQ(spec.GetProbableRowType(grid, E::Spectral, 2, 1), std::make_pair(std::string(), E::PrimaryVarID));
    spec.SetRow(4, V, false);
    EXPECT_EQ(spec.GetProbableRowType(grid, E::Spectral, 2, 1), std::make_pair(std::string(), E::SecondaryVarID));

    // Rows of texts, with fewer numbers and missing cells than texts.
    const NCImportData names = Grid({{"a", "b", "c", "d"}, {"a", "b", "A", ""}, {"a", "b", "c", "1"}});
    // Row 2 holds "a" and "A", equal but for case, and is proposed as secondary; row 3 stays
    // primary although one of its cells is a number. Once row 3 holds the primary role, row 1
    // becomes secondary, so a holder further down counts as well.
    ImportSpec texts(3, 4);
    EXPECT_EQ(texts.GetProbableRowType(names, E::Regular, 1, 1), std::make_pair(std::string(), V));
    EXPECT_EQ(texts.GetProbableRowType(names, E::Regular, 2, 1), std::make_pair(std::string(), E::SecondaryVarID));
    EXPECT_EQ(texts.GetProbableRowType(names, E::Regular, 3, 1), std::make_pair(std::string(), V));
    texts.SetRow(3, V, false);
    EXPECT_EQ(texts.GetProbableRowType(names, E::Regular, 1, 1), std::make_pair(std::string(), E::SecondaryVarID));

    ImportSpec one(1, 3);
    float fValue = 0;
    // With a single row nothing is taken for identifiers: both returned indices are -1 and the row
    // keeps Q, although a row of different texts in the three-row grid above was guessed as
    // primary.
    EXPECT_EQ(one.AutoFormatRowIDs(Grid({{"a", "b", "c"}}), E::Regular, nullptr, fValue), std::make_pair(-1, -1));
    EXPECT_EQ(one.GetRows(), Roles{Q});
}

// Records what a proposal hands to the error handler.
class RecordingHandler : public DefaultGenerateDatasetComponentsErrorHandler
{
public:
    void MissingRowsAndColumns(ImportSpec*, const std::list<int>& rows, const std::list<int>& cols,
                               const std::list<int>& secondaryRows, const std::list<int>& singleText) override
    {
        // The specification is left alone, so any change to it in a test comes from the code that
        // calls the handler. Each call replaces the lists of the one before.
        mLists = {rows, cols, secondaryRows, singleText};
    }
    std::vector<std::list<int>> mLists;
};

TEST(AutoFormat, EmptyRowsAndColumns)
{
    const NCImportData grid = Grid({{"B", "c2", "x", "c4", "c5", ""},
                                    {"b1", "only", "1.5", "", "t1", ""},
                                    {"b1", "", "2.5", "solo", "t2", ""},
                                    {"b2", "", "3.5", "", "", ""},
                                    {"", "", "", "", "", ""}});
    // Row 5 and column 6 are empty. Below their headers, columns 2 and 4 hold one text each,
    // "only" and "solo", while column 5 holds two and therefore keeps its role.
    ImportSpec spec(5, 6);
    spec.SetRow(1, V, false);
    spec.SetCol(1, E::BatchID, false, false);
    // Copied before the first call changes the roles, so that the runs with and without a handler
    // start from the same state.
    ImportSpec withHandler = spec;
    float fValue = 0;
    spec.ExcludeEmptyRowsAndColumns(grid, nullptr, fValue, nullptr, 1, 1);
    EXPECT_EQ(spec.GetCols(), (Roles{E::BatchID, S, Q, E::Qualitative, Q, X}));
    EXPECT_EQ(spec.GetRows(), (Roles{V, Q, Q, Q, X}));

    RecordingHandler handler;
    withHandler.ExcludeEmptyRowsAndColumns(grid, nullptr, fValue, &handler, 1, 1);
    // The lists hold, in order, the empty rows, the empty columns, no secondary rows and the two
    // columns with a single text. With a handler these are reported instead of applied: column 6
    // keeps Q below, where the run without a handler excluded it.
    EXPECT_EQ(handler.mLists, (std::vector<std::list<int>>{{5}, {6}, {}, {2, 4}}));
    EXPECT_EQ(withHandler.GetCols(), (Roles{E::BatchID, Q, Q, Q, Q, Q}));

    // The corner form: columns empty in their first rows, rows empty in their
    // first columns.
    ImportSpec corner(5, 6);
    // This form does not treat columns with a single text specially: 2 and 4 keep Q.
    corner.ExcludeEmptyRowsAndColumns(grid);
    EXPECT_EQ(corner.GetCols(), (Roles{Q, Q, Q, Q, Q, X}));
    EXPECT_EQ(corner.GetRows(), (Roles{Q, Q, Q, Q, X}));
}

// ---- the default specification and the generated identifiers ----

// New unique identifiers from the project.
class ProjectIDs : public UniqueIDFactory
{
public:
    // Keeps a reference, so the project must outlive this object. The reference also lets the
    // const override call the project's own generator.
    explicit ProjectIDs(NCProject& project) : mrProject(project) {}
    unsigned int GenerateUniqueID() const override { return mrProject.GenerateUniqueID(); }

private:
    NCProject& mrProject;
};

// A project with the one dataset "plant" that spec makes of grid.
std::shared_ptr<NCProject> ProjectWithDataset(std::shared_ptr<MemoryStreamSource>& pSource, NCImportData& grid,
                                              ImportSpec& spec)
{
    auto pProject = ProjectTest::NewMemoryProject(pSource);
    if (!pProject)
        return nullptr;
    DefaultGenerateDatasetComponentsErrorHandler handler;
    const ProjectIDs ids(*pProject);
    auto list = GenerateDatasetComponents().GetDatasetComponents(spec, grid, false, false, pProject, ids, nullptr,
                                                                 &handler, false, nullptr, nullptr);
    // Each failure on the way gives a null project, which the tests catch with ASSERT_TRUE before
    // they use it.
    if (list.empty())
        return nullptr;
    list.front()->mstrName = "plant";
    if (!pProject->CreateDataset(list.front().get(), true, -1))
        return nullptr;
    return pProject;
}

// A project with one dataset: observations "1", "3" and "x"; variables
// Temp, Pressure, Colour (qualitative) and Flow.
std::shared_ptr<NCProject> ProjectWithDataset(std::shared_ptr<MemoryStreamSource>& pSource)
{
    // The observation names matter to the test of generated observation numbers: 1 and 3 are
    // numbers already in use, and "x" is not a number. The roles are set by hand, so the stored
    // dataset does not depend on the proposal under test.
    NCImportData grid = Grid({{"", "Temp", "Pressure", "Colour", "Flow"},
                              {"1", "1.5", "2.5", "red", "3.5"},
                              {"3", "2.5", "3.5", "blue", "4.5"},
                              {"x", "3.5", "1.5", "red", "5.5"}});
    ImportSpec spec(4, 5);
    spec.SetRow(1, V, false);
    spec.SetCol(1, P, false, false);
    spec.SetCol(4, E::Qualitative, false, false);
    return ProjectWithDataset(pSource, grid, spec);
}

TEST(DefaultSpec, EmptyCellsNameNoVariableOfASeriesWithEmptyIdentifiers)
{
    // The dataset's variables have a second identifier series, every one of
    // them empty.
    NCImportData stored = Grid({{"", "Temp", "Pressure", "Flow", "Level"},
                                {"", "", "", "", ""},
                                {"1", "1.5", "2.5", "3.5", "4.5"},
                                {"2", "2.5", "3.5", "4.5", "5.5"}});
    ImportSpec storedSpec(4, 5);
    storedSpec.SetRow(1, V, false);
    storedSpec.SetRow(2, E::SecondaryVarID, false);
    storedSpec.SetCol(1, P, false, false);
    std::shared_ptr<MemoryStreamSource> pSource;
    const auto pProject = ProjectWithDataset(pSource, stored, storedSpec);
    ASSERT_TRUE(pProject);

    // Row 3 is mostly empty: it is a data row, its value kept, not a row of
    // the empty identifiers.
    const NCImportData grid = Grid({{"Name", "Temp", "Pressure", "Flow", "Level"},
                                    {"a1", "1.5", "2.5", "3.5", "4.5"},
                                    {"a2", "", "", "", "7.5"},
                                    {"a3", "3.5", "4.5", "5.5", "6.5"}});
    ImportSpec spec(1, 1);
    // Three of the five cells of row 3 are empty and equal the stored empty identifiers. Were
    // those counted as matches, more than half of the row would fit and it would turn from data
    // into an identifier row.
    spec.CreateDefaultSpec(*pProject, grid, E::Regular, {});
    EXPECT_EQ(spec.GetRows(), (Roles{V, Q, Q, Q}));
    EXPECT_EQ(spec.GetRow(3), Q);
}

TEST(DefaultSpec, FindsTheDatasetsVariablesInAnotherOrderBesideExtraColumns)
{
    std::shared_ptr<MemoryStreamSource> pSource;
    const auto pProject = ProjectWithDataset(pSource);
    ASSERT_TRUE(pProject);
    // Colour arrives as codes: the project says it is qualitative.
    const NCImportData grid = Grid({{"Name", "Flow", "Extra", "Colour", "Temp", "Pressure"},
                                    {"a1", "3.5", "10", "1", "1.5", "2.5"},
                                    {"a2", "4.5", "20", "2", "2.5", "3.5"},
                                    {"a3", "5.5", "30", "1", "3.5", "1.5"}});
    ImportSpec spec(1, 1);
    // Four of the six headers name variables of the dataset, which is more than half, so the
    // dataset matches. Variables are found by name and not by position, and the unknown Extra
    // column stays ordinary data.
    spec.CreateDefaultSpec(*pProject, grid, E::Regular, {});
    EXPECT_EQ(spec.GetCols(), (Roles{P, Q, Q, E::Qualitative, Q, Q}));
    EXPECT_EQ(spec.GetRows(), (Roles{V, Q, Q, Q}));
    // After a match the specification also carries defaults with the same roles as itself.
    ASSERT_NE(spec.GetDefaults(), nullptr);
    EXPECT_EQ(spec.GetDefaults()->GetCols(), spec.GetCols());
    EXPECT_EQ(spec.GetDefaults()->GetRows(), spec.GetRows());

    // The names in the second row, the first a unit row.
    const NCImportData second = Grid({{"", "degC", "bar", "", "l/min"},
                                      {"", "TEMP", "pressure", "Colour", "Flow"},
                                      {"o1", "1.5", "2.5", "red", "3.5"},
                                      {"o2", "2.5", "3.5", "blue", "4.5"},
                                      {"o3", "3.5", "1.5", "red", "5.5"}});
    ImportSpec named(1, 1);
    // The names are found below a row of units, and "TEMP" and "pressure" match in spite of their
    // case.
    named.CreateDefaultSpec(*pProject, second, false, {});
    EXPECT_EQ(named.GetRow(2), V);
    EXPECT_EQ(named.GetCols(), (Roles{P, Q, Q, E::Qualitative, Q}));

    // Two of four columns (exactly half) name variables: no match; the
    // specification keeps its roles and loses its defaults.
    const NCImportData half = Grid({{"Temp", "a", "Flow", "b"}, {"1", "2", "3", "4"}, {"5", "6", "7", "8"}});
    ImportSpec kept(3, 4);
    // The batch role and the defaults are set beforehand so that the outcome can be seen: without
    // a match the first must survive and the second must go.
    kept.SetCol(2, E::BatchID, false, false);
    kept.SetDefaults(&spec);
    kept.CreateDefaultSpec(*pProject, half, E::Regular, {});
    EXPECT_EQ(kept.GetCols(), (Roles{Q, E::BatchID, Q, Q}));
    EXPECT_EQ(kept.GetDefaults(), nullptr);
}

TEST(GeneratedIDs, VariableNamesScalesAndObservationNumbers)
{
    NCImportData grid;
    // Mind the order of the arguments: SetDataSize takes columns and then rows, while ImportSpec
    // takes rows and then columns. Both describe 2 rows of 5 columns here.
    grid.SetDataSize(5, 2);
    ImportSpec spec(2, 5);
    spec.SetCol(1, P, false, false);
    spec.SetCol(4, E::DateTime, false, false);
    spec.SetCol(5, E::Maturity, false, false);
    spec.GeneratePrimaryVarIDs(grid, 1, false);
    const auto row = [&](int r) {
        std::vector<std::string> out;
        for (int c = 1; c <= grid.GetNumberOfColumns(); ++c)
            out.push_back(grid.GetStringValue(c, r));
        return out;
    };
    // Each kind of column has its own count, so the date-time column after Var_2 is Time_1 and not
    // Time_3. The identifier column gets no name.
    EXPECT_EQ(row(1), (std::vector<std::string>{"", "Var_1", "Var_2", "Time_1", "Maturity_1"}));
    // With true, the ordinary columns get plain numbers, stored as numbers and not as text, while
    // the date-time and maturity columns keep their named form.
    spec.GeneratePrimaryVarIDs(grid, 2, true);
    EXPECT_EQ(row(2), (std::vector<std::string>{"", "1", "2", "Time_1", "Maturity_1"}));
    EXPECT_TRUE(grid.IsFloat(2, 2));

    // With a spectral row: each variable column takes that row's text.
    NCImportData spectral = Grid({{"", "400", "402", ""}, {"keep", "keep", "keep", "keep"}});
    ImportSpec spectralSpec(2, 4);
    spectralSpec.SetCol(1, P, false, false);
    spectralSpec.SetRow(1, E::SpectralID, false);
    // Column 1 holds identifiers and column 4 has an empty cell in the spectral row, so both keep
    // their old text; the other two are overwritten.
    spectralSpec.GeneratePrimaryVarIDs(spectral, 2, false);
    EXPECT_EQ(spectral.GetStringValue(1, 2), "keep");
    EXPECT_EQ(spectral.GetStringValue(2, 2), "400");
    EXPECT_EQ(spectral.GetStringValue(3, 2), "402");
    EXPECT_EQ(spectral.GetStringValue(4, 2), "keep");

    NCImportData scale;
    scale.SetDataSize(5, 1);
    // The value rises by one step per ordinary column, and column 1 is passed over as the
    // identifier: column 2 gets 400 and column 3 gets 400.5. The date-time column keeps its name
    // instead of a number.
    spec.GenerateNumericalVarID(scale, 1, 400.0f, 0.5f);
    EXPECT_EQ(scale.GetStringValue(2, 1), "400");
    EXPECT_EQ(scale.GetStringValue(3, 1), "400.5");
    EXPECT_EQ(scale.GetStringValue(4, 1), "Time_1");
    ImportSpec three(1, 4);
    NCImportData scale3;
    scale3.SetDataSize(4, 1);
    three.GenerateNumericalVarID(scale3, 1, 400.0f, 0.5f);
    // All four columns are ordinary here, so the scale starts in column 1 and column 3 gets 400 +
    // 2 * 0.5 = 401.
    EXPECT_EQ(scale3.GetStringValue(3, 1), "401");
    // A text is put in the first cell so that the next check shows it being overwritten. The scale
    // starts at -99, which the grid reads as a missing value; the count goes on regardless, with
    // -98 in column 2.
    scale3.Set(1, 1, "x");
    three.GenerateNumericalVarID(scale3, 1, -99.0f, 1.0f);
    EXPECT_TRUE(scale3.IsMisVal(1, 1));
    EXPECT_EQ(scale3.GetStringValue(2, 1), "-98");

    // Grids that do not fit are refused before anything is written.
    NCImportData narrow;
    narrow.SetDataSize(3, 2);
    EXPECT_THROW(spec.GeneratePrimaryVarIDs(narrow, 1, false), NCError);
    // Column 2 would have been the first to get a name, so a missing value there shows that the
    // size was checked before the writing began.
    EXPECT_TRUE(narrow.IsMisVal(2, 1));
}

TEST(GeneratedIDs, ObservationNumbersPassOverTheProjectsNames)
{
    std::shared_ptr<MemoryStreamSource> pSource;
    const std::shared_ptr<const NCProject> pProject = ProjectWithDataset(pSource);
    ASSERT_TRUE(pProject);
    NCImportData grid;
    grid.SetDataSize(2, 5);
    ImportSpec spec(5, 2);
    spec.SetRow(1, V, false);
    spec.SetRow(3, X, false);
    int counter = 0;
    // The counter holds the last number given, and the data rows are 2, 4 and 5. From 0, number 1
    // is taken, so row 2 gets 2; 3 is taken, so row 4 gets 4; row 5 gets 5, where the counter
    // ends. The names row and the excluded row get nothing and use up no number.
    spec.GeneratePrimaryObsIDs(grid, 1, pProject, counter);
    EXPECT_EQ(counter, 5);
    EXPECT_EQ(grid.GetStringValue(1, 1), "");
    EXPECT_EQ(grid.GetStringValue(1, 2), "2");
    EXPECT_EQ(grid.GetStringValue(1, 3), "");
    EXPECT_EQ(grid.GetStringValue(1, 4), "4");
    EXPECT_EQ(grid.GetStringValue(1, 5), "5");

    // Without a project nothing is passed over; without data rows the
    // counter stays.
    spec.GeneratePrimaryObsIDs(grid, 2, nullptr, counter);
    EXPECT_EQ(grid.GetStringValue(2, 2), "6");
    // The three data rows took 6, 7 and 8, continuing from the earlier call.
    EXPECT_EQ(counter, 8);
    ImportSpec noData(5, 2);
    for (int r = 1; r <= 5; ++r)
        noData.SetRow(r, X, false);
    noData.GeneratePrimaryObsIDs(grid, 1, pProject, counter);
    EXPECT_EQ(counter, 8);
}
} // namespace

namespace
{
// A progress implementation that records what the proposal reports.
struct Recorded
{
    std::string caption;
    float fMax = 0;
    // The starting values are the opposite of what the caption test expects, so that test cannot
    // pass unless the factory really ran.
    bool b1 = true, b2 = false, b3 = false;
    std::string text;
    std::vector<float> values;
    bool bBreak = false;
};
// The factory's parameters leave no room for the fixture's record, so the factory and the progress
// object reach it through this pointer. Neither checks it for null, so a recording progress may be
// used only between SetUp and TearDown.
Recorded* gpRecorded = nullptr;

class RecordingProgress : public NCProgressImpl
{
public:
    // The flag is read afresh on each query, so a test can switch on the cancel after the progress
    // object has been made.
    bool IsBreakPressed() override { return gpRecorded->bBreak; }
    void SetText(const std::string&) override {}
    void SetRange(float, float) override {}
    bool SetValue(float fValue) override
    {
        gpRecorded->values.push_back(fValue);
        return true;
    }
    bool NextSpin() override { return true; }
    void SpinDone() override {}
    void Hide() override {}
    void Show() override {}
    bool PushSubRange(float, float, const std::string&) override { return true; }
    bool PopSubRange() override { return true; }
};

// A new progress overwrites the recorded caption, text and flags, but reported values are added to
// those already there.
NCProgressFactory::ProgressPtr MakeRecording(const std::string& strCaption, float, float fMax, bool b1, bool b2,
                                             bool b3, const std::string& strText)
{
    gpRecorded->caption = strCaption;
    gpRecorded->fMax = fMax;
    gpRecorded->b1 = b1;
    gpRecorded->b2 = b2;
    gpRecorded->b3 = b3;
    gpRecorded->text = strText;
    return std::make_unique<RecordingProgress>();
}

class Progress : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The pointer is set before the factory is installed and cleared after the old one is
        // back, so MakeRecording cannot run while it is null. Putting the previous factory back
        // keeps later tests from recording into a fixture that is gone.
        gpRecorded = &mRecorded;
        mPrevious = NCProgressFactory::SetFactory(MakeRecording);
    }
    void TearDown() override
    {
        NCProgressFactory::SetFactory(mPrevious);
        gpRecorded = nullptr;
    }
    Recorded mRecorded;
    NCProgressFactory::FactoryFunction mPrevious = nullptr;
};

TEST_F(Progress, EmptyColumnsAreCountedInStepsAndACancelChangesNothing)
{
    // 150 columns and 100 rows: the progress moves every 2 columns, by 2.
    NCImportData grid;
    grid.SetDataSize(150, 100);
    // Columns 1 to 149 have a value in row 1 and nothing else, which leaves column 150 and rows 2
    // to 100 empty.
    for (int c = 1; c < 150; ++c)
        grid.Set(c, 1, 1.5f);
    const auto pProgress = std::make_shared<NCProgress>("", 0.0f, 1.0f, false, false, false, "");
    ImportSpec spec(100, 150);
    float fValue = 0;
    spec.ExcludeEmptyRowsAndColumns(grid, pProgress, fValue, nullptr, 1, 1);
    ASSERT_EQ(mRecorded.values.size(), 75u);
    // 150 columns in steps of 2 make 75 reports: 2, 4 and so on up to 150. These are running
    // totals and not increments, and such small whole numbers are exact as float, so plain
    // equality will do.
    for (std::size_t k = 0; k < 75; ++k)
        EXPECT_EQ(mRecorded.values[k], 2.0f * static_cast<float>(k + 1));
    EXPECT_EQ(spec.GetCol(150), X);
    EXPECT_EQ(spec.GetRow(2), X);

    mRecorded.bBreak = true;
    ImportSpec cancelled(100, 150);
    // The function takes the progress value by reference and advances it, so the second run has to
    // start again from 0.
    fValue = 0;
    cancelled.ExcludeEmptyRowsAndColumns(grid, pProgress, fValue, nullptr, 1, 1);
    EXPECT_EQ(cancelled.GetCol(150), Q);
    EXPECT_EQ(cancelled.GetRow(2), Q);
}

TEST_F(Progress, AutoFormatReportsUnderItsCaption)
{
    const NCImportData grid = Grid({{"Obs", "A"}, {"o1", "1.5"}, {"o2", "2.5"}});
    ImportSpec spec(1, 1);
    spec.AutoFormat(grid, E::Regular, nullptr, {}, 1, 1);
    EXPECT_EQ(mRecorded.caption, "Examining data...");
    EXPECT_EQ(mRecorded.text, "Do you really want to stop? Empty rows/columns might still be included.");
    // The grid has 3 rows and 2 columns, which makes the upper end 2 * 5 + 4 = 14.
    EXPECT_EQ(mRecorded.fMax, 2.0f * (3 + 2) + 4);
    EXPECT_FALSE(mRecorded.b1);
    EXPECT_TRUE(mRecorded.b2);
    EXPECT_TRUE(mRecorded.b3);
    EXPECT_FALSE(mRecorded.values.empty());

    // A cancel during the marks ends the proposal there.
    mRecorded.bBreak = true;
    ImportSpec cancelled(1, 1);
    cancelled.AutoFormat(grid, E::Regular, nullptr, {}, 1, 1);
    // The specification has already taken the grid's size when the cancel comes, but no role has
    // been given: even the names row and the Obs column are still Q.
    EXPECT_EQ(cancelled.GetCols(), (Roles{Q, Q}));
    EXPECT_EQ(cancelled.GetRows(), (Roles{Q, Q, Q}));
}

TEST(DefaultSpec, APhaseColumnHoldsTheMatchedDatasetsPhases)
{
    std::shared_ptr<MemoryStreamSource> pSource;
    const auto pProject = ProjectWithDataset(pSource);
    ASSERT_TRUE(pProject);
    NCObservations& observations = pProject->GetObservations();
    const int iSeries = observations.AddSecondaryID("Phase");
    // Declares the new identifier series to be the one that holds the phases. The observations get
    // their phases in this series just below.
    observations.SetRawPhaseID(iSeries);
    const auto pDataSet = pProject->GetDataSet(pProject->GetDataSetNumber(1));
    ASSERT_TRUE(pDataSet);
    const ObservationInfoVector& infos = pDataSet->GetObservationInfoVector();
    const char* phases[] = {"A", "B", "A"};
    // Must hold before the loop, which indexes the observations from 1 to 3 and the array of
    // phases from 0 to 2.
    ASSERT_EQ(infos.Size(), 3);
    // The dataset hands out its observations as const; the cast lets the test write their phases
    // directly.
    for (int k = 1; k <= 3; ++k)
        const_cast<ObservationInfo*>(infos[k])->SetUserID(phases[k - 1], iSeries, &observations);

    // 8 of 10 data rows (and then 7 of 10) hold a phase of the dataset.
    for (const int iHits : {8, 7}) {
        Rows rows = {{"Name", "Flow", "Stage", "Temp", "Pressure"}};
        // The hits alternate between A and B, the dataset's phases, and the remaining rows hold C,
        // which it does not know. Flow, Temp and Pressure name variables in three of the five
        // columns, so the dataset matches in both runs.
        for (int r = 1; r <= 10; ++r)
            rows.push_back({'a' + std::to_string(r), std::to_string(r) + ".5", r <= iHits ? (r % 2 ? "A" : "B") : "C",
                            std::to_string(r) + ".25", std::to_string(20 - r) + ".75"});
        ImportSpec spec(1, 1);
        spec.CreateDefaultSpec(*pProject, Grid(rows), E::Regular, {});
        EXPECT_EQ(spec.GetRow(1), V);
        // The two runs differ only in the Stage cell of data row 8, so it is the cells and not the
        // header that decide: 80 percent known phases are enough, 70 are not.
        EXPECT_EQ(spec.GetCol(3) == E::PhaseID, iHits == 8) << iHits;
    }
}
} // namespace

namespace
{
TEST(DefaultSpec, CallsThatBreakTheirPreconditionsChangeNothing)
{
    std::shared_ptr<MemoryStreamSource> pSource;
    const auto pEmpty = ProjectTest::NewMemoryProject(pSource);
    ASSERT_TRUE(pEmpty);
    ImportSpec spec(2, 2);
    spec.SetCol(2, E::BatchID, false, false);
    ImportSpec defaults(1, 1);
    spec.SetDefaults(&defaults);
    // The new project holds no dataset to compare with, which is an error and not a failed match:
    // unlike the half-matching grid above, this call leaves the defaults in place.
    EXPECT_THROW(spec.CreateDefaultSpec(*pEmpty, Grid({{"a", "b"}, {"1", "2"}}), E::Regular, {}), NCError);
    EXPECT_NE(spec.GetDefaults(), nullptr);
    EXPECT_EQ(spec.GetCols(), (Roles{Q, E::BatchID}));

    // A grid wider than the specification, or with other rows.
    NCImportData wide;
    wide.SetDataSize(3, 2);
    EXPECT_THROW(spec.GenerateNumericalVarID(wide, 1, 1.0f, 1.0f), NCError);
    NCImportData tall;
    tall.SetDataSize(2, 3);
    // Starts at a value other than 0, so that both a reset and an advance of the counter would
    // show after the refused call.
    int counter = 4;
    EXPECT_THROW(spec.GeneratePrimaryObsIDs(tall, 1, nullptr, counter), NCError);
    EXPECT_EQ(counter, 4);
    EXPECT_TRUE(wide.IsMisVal(1, 1));
    for (int r = 1; r <= 3; ++r)
        EXPECT_TRUE(tall.IsMisVal(1, r));
}
} // namespace
