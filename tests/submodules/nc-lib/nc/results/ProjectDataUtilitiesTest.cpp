// Table utilities: adjusted-row names, vector names, hierarchical source
// models, spreading values over other column lists, maturity positions and
// runs of equal identifiers and the batches behind selected observations.
#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <random>
#include <stdexcept>

#include "nc/results/ProjectDataUtilities.h"
#include "nc/dataset/CompoundDataset.h"
#include "nc/dataset/DateTimeVariableInfo.h"
#include "nc/dataset/dataset.h"
#include "nc/workset/ColumnTerm.h"
#include "nc/project/ProjectUtilities.h"
#include "nc/util/NCError.h"
#include "submodules/nc-lib/nc/project/TableTestProject.h"
#include "utl/Precondition.h"

namespace kr_test_ProjectDataUtilitiesTest
{

namespace
{
// Shared fixture. Its helpers read p, so they work once SetUp has run. A fresh project per test
// keeps variables, observations and datasets added by one test out of the next.
class ProjectDataUtilitiesTest : public ::testing::Test
{
protected:
    void SetUp() override { p = TableTestProject::Make(); }
    // Builds text columns from plain strings, in the order given and with repeats kept, so a test
    // can state a column list by its names alone. The header "h" is a filler that no test here
    // checks.
    ColumnIDs Texts(std::vector<std::string> texts) const
    {
        return ColumnIDs(NCStringVector(texts), "h", *p, ColumnIDs::String, 0);
    }
    // Value 10 r + c at row r and column c.
    ProjectData Table(std::vector<std::string> rows, const ColumnIDs& columns) const
    {
        // The matrix takes its shape from the two lists, one row per row name and one column per
        // column, so values and identifiers agree when ProjectData is put together.
        NCFloatMatrix m(static_cast<int>(rows.size()), columns.Size());
        // Rows and columns count from 1. Row 2, column 1 holds 21, so a value read back tells
        // which source cell it came from. That stays unambiguous for up to nine columns; with
        // more, row 1, column 11 and row 2, column 1 would both be 21.
        for (int r = 1; r <= m.SizeRows(); ++r)
            for (int c = 1; c <= m.SizeColumns(); ++c)
                m(r, c, static_cast<float>(10 * r + c));
        return ProjectData(RowIDs(NCStringVector(rows), *p, nullptr, nullptr, nullptr), columns, m);
    }
    ProjectData Table(std::vector<std::string> rows, std::vector<std::string> columns) const
    {
        return Table(std::move(rows), Texts(std::move(columns)));
    }
    std::shared_ptr<TableTestProject> p;
};

std::vector<int> ToStd(const NCIntVector& v)
{
    // A standard vector lets EXPECT_EQ compare a result with a braced list and print both sides
    // when they differ.
    return std::vector<int>(v.begin(), v.end());
}
} // namespace

TEST_F(ProjectDataUtilitiesTest, ScaleOffsetNames)
{
    struct Case
    {
        double scale, offset;
        const char* expected;
    };
    // \xC3\x97 is the UTF-8 multiplication sign; the blank after it also ends the hex escape. A
    // scale within 1e-7 of 1 counts as no scaling and is left out, while one that is 1e-6 away is
    // shown, although it prints as 1. An offset as small as 1e-9 still appears. The sign of the
    // offset moves into the operator: -1 gives "- 1", not "+ -1".
    const std::vector<Case> cases{{2, 1, "x \xC3\x97 2 + 1"},
                                  {2, -1, "x \xC3\x97 2 - 1"},
                                  {1, 0, "x"},
                                  {1, 0.5, "x + 0.5"},
                                  {1, -0.25, "x - 0.25"},
                                  {1.0000001, 0, "x"},
                                  {1.000001, 0, "x \xC3\x97 1"},
                                  {0.5, 1e-9, "x \xC3\x97 0.5 + 1e-09"}};
    for (const Case& c : cases)
        EXPECT_EQ(ProjectDataUtilities::GetScaleOffsetName(c.scale, c.offset, "x"), c.expected) << c.scale;
    // Without a base name there is nothing to adjust, so the result is empty even though scale and
    // offset would both be shown.
    EXPECT_EQ(ProjectDataUtilities::GetScaleOffsetName(2, 1, nullptr), "");
}

TEST_F(ProjectDataUtilitiesTest, VectorNamesStripThePrefixAndShowTheAdjustment)
{
    // The cut is the length of the prefix plus one character for the separator. "PS.abc" loses
    // three and leaves "abc"; "PS." is exactly three long and leaves an empty string; "PS" has
    // two, so the cut starts past its end. "Num" does not begin with the prefix and stays whole.
    // With an empty prefix one character still goes, which turns "xyz" into "yz".
    ProjectData d = Table({"PS.abc", "Num", "PS", "xyz", "PS."}, {"a"});
    EXPECT_EQ(ProjectDataUtilities::GetProjectVectorName(d, true, "PS", 1, 1), "abc");
    EXPECT_EQ(ProjectDataUtilities::GetProjectVectorName(d, true, "PS", 2, 1), "Num");
    EXPECT_EQ(ProjectDataUtilities::GetProjectVectorName(d, false, "PS", 1, 1), "PS.abc");
    // A name that is the prefix alone has no separator to drop; the prefix
    // and its separator alone leave nothing.
    EXPECT_THROW(ProjectDataUtilities::GetProjectVectorName(d, true, "PS", 3, 1), std::out_of_range);
    EXPECT_EQ(ProjectDataUtilities::GetProjectVectorName(d, true, "PS", 5, 1), "");
    EXPECT_EQ(ProjectDataUtilities::GetProjectVectorName(d, true, "", 4, 1), "yz");
    // One scale and one offset for each of the five rows. From here on the names carry the
    // adjustment, so the plain names have to be checked before this point.
    NCFloatVector scale(5, 2.0f), offset(5, 0.0f);
    d.AdjustRows(scale, offset, false);
    EXPECT_EQ(ProjectDataUtilities::GetProjectVectorName(d, true, "PS", 1, 1), "abc \xC3\x97 2");
    // Given a table and a row, a null name falls back to the row's own name. This differs from the
    // overload taking two numbers, where null gives an empty string.
    EXPECT_EQ(ProjectDataUtilities::GetScaleOffsetName(d, 4, nullptr), "xyz \xC3\x97 2");
}

TEST_F(ProjectDataUtilitiesTest, HierarchicalSourceModels)
{
    p->AddVariable(1, {"a"});
    // Variable 2 is the hierarchical score among three variables, and the 4 passed here is the
    // source model the calls below report for it.
    p->mVariables.AddVariable(std::make_unique<QuantitativeVariableInfo>(std::vector<std::string>{"t1"}, 2u,
                                                                         VariableInfo::HIERARCHICAL_SCORE, "", 4, -1,
                                                                         -99.0f),
                              nullptr);
    p->AddVariable(3, {"c"});
    const ColumnIDs vars(ColumnIDs::VarDS, UIDs({1, 2, 3}), *p, std::vector<int>{1});
    // The 7 is a marker: columns that are observations give false and must leave the caller's list
    // untouched.
    std::vector<int> models{7};
    EXPECT_FALSE(ProjectDataUtilities::GetHierarchicalSourceModels(
        *p, ColumnIDs(ColumnIDs::ObsDS, UIDs({1}), *p, std::vector<int>{1}), &models, true));
    EXPECT_EQ(models, (std::vector<int>{7}));
    models.clear();
    // With true the list has one entry per column, in column order, and 0 stands for a column
    // without a source model.
    EXPECT_TRUE(ProjectDataUtilities::GetHierarchicalSourceModels(*p, vars, &models, true));
    EXPECT_EQ(models, (std::vector<int>{0, 4, 0}));
    models.clear();
    // With false repeated values are merged: the columns' 0, 4, 0 become 0, 4. The 0 of the
    // ordinary variables stays in the list.
    EXPECT_TRUE(ProjectDataUtilities::GetHierarchicalSourceModels(*p, vars, &models, false));
    EXPECT_EQ(models, (std::vector<int>{0, 4}));
    // The list is optional; with null the return value alone says whether a hierarchical column is
    // present.
    EXPECT_TRUE(ProjectDataUtilities::GetHierarchicalSourceModels(*p, vars, nullptr, false));
    // Variables 1 and 3 are both ordinary, so the answer is false.
    EXPECT_FALSE(ProjectDataUtilities::GetHierarchicalSourceModels(
        *p, ColumnIDs(ColumnIDs::VarDS, UIDs({1, 3}), *p, std::vector<int>{1}), nullptr, false));
}

TEST_F(ProjectDataUtilitiesTest, ExpandAndUseDataFrom)
{
    const ProjectData d = Table({"r1", "r2"}, {"B1", "B2"});
    // The table holds 11, 12 in its first row and 21, 22 in its second. A target name that occurs
    // twice gets the source column twice, and B3, which the table lacks, is filled with the
    // missing value -99.
    const auto expanded = ProjectDataUtilities::ExpandProjectData(d, 1, Texts({"B1", "B1", "B2", "B3"}), 1);
    ASSERT_NE(expanded, nullptr);
    EXPECT_EQ(expanded->mData[1][1], 11.0f);
    EXPECT_EQ(expanded->mData[1][2], 11.0f);
    EXPECT_EQ(expanded->mData[2][3], 22.0f);
    EXPECT_EQ(expanded->mData[2][4], -99.0f);
    EXPECT_EQ(expanded->mColumnIDs.Size(), 4);

    // No shared name is not a failure: the result is a full 2 by 2 table of missing values that
    // keeps the row names.
    const auto none = ProjectDataUtilities::UseDataFrom(Texts({"x", "y"}), d);
    EXPECT_EQ(none->mData.GetNumMisVal(), 4);
    EXPECT_EQ(none->mRowIDs.GetName(2, 1), "r2");
    // Columns follow the target's order, not the table's. B2 is second in both, but B1 moves from
    // first to third, so row 2 has 21 there.
    const auto some = ProjectDataUtilities::UseDataFrom(Texts({"z", "B2", "B1"}), d);
    EXPECT_EQ(*some->mColumnIDs.GetNames(1), (std::vector<std::string>{"z", "B2", "B1"}));
    EXPECT_EQ(some->mData[1][1], -99.0f);
    EXPECT_EQ(some->mData[1][2], 12.0f);
    EXPECT_EQ(some->mData[2][3], 21.0f);
}

// Columns are matched by each column's own display name in the alias asked
// for: a date-time value by its decoded date, a batch-aligned point under
// alias 2 by its phase iteration.
TEST_F(ProjectDataUtilitiesTest, ExpandMatchesEachColumnsOwnName)
{
    namespace bpt = boost::posix_time;
    const DateTimeVariableInfo time("T", 9u, DvTimeUtl::ExactFormat, "dd/MM/yyyy", "yyyy-MM-dd",
                                    DvTimeUtl::SimpDateTime(bpt::ptime(boost::gregorian::date(2020, 1, 1))),
                                    DvTimeUtl::Day);
    const auto floats = [&](std::vector<float> values) {
        NCFloatVector v(static_cast<int>(values.size()));
        for (size_t i = 0; i < values.size(); ++i)
            v(static_cast<int>(i) + 1, values[i]);
        return ColumnIDs(v, "Time", *p, ColumnIDs::Float, 0, &time);
    };
    // Maturities run 0.25, 0.5 and so on by position, whatever the iterations are. Table and
    // target therefore pair maturities and iterations differently, and a match by maturity would
    // give other values than a match by iteration.
    const auto aligned = [&](std::vector<int> iterations) {
        ColumnIDs::AlignmentVector points;
        for (size_t i = 0; i < iterations.size(); ++i)
            points.emplace_back(1, 0.25f * static_cast<float>(i + 1), std::vector<std::string>{}, iterations[i]);
        return ColumnIDs(points, *p, true, 0, 0, &time);
    };
    struct Case
    {
        const char* name;
        ColumnIDs table, target;
        int alias;
        std::vector<float> row2; // the second row of the result
    };
    // For the iterations, the table has 0 in column 1 and 1 in column 2. The target 1, 1, 0, 4
    // thus reads columns 2, 2, 1 and none, which gives 22, 22, 21 and -99 in row 2. The second
    // case has equal lists, so it covers a target that needs no spreading.
    const std::vector<Case> cases{
        {"dates", floats({1.0f, 2.0f}), floats({1.0f, 1.0f, 2.0f, 3.0f}), 1, {21, 21, 22, -99}},
        {"dates onto themselves", floats({1.0f, 2.0f}), floats({1.0f, 2.0f}), 1, {21, 22}},
        {"phase iterations", aligned({0, 1}), aligned({1, 1, 0, 4}), 2, {22, 22, 21, -99}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The bulk names are not the columns' own names here.
        ASSERT_NE((*c.table.GetNames(c.alias))[0], c.table.GetName(1, c.alias));
        const ProjectData d = Table({"r1", "r2"}, c.table);
        const auto expanded = ProjectDataUtilities::ExpandProjectData(d, c.alias, c.target, c.alias);
        ASSERT_NE(expanded, nullptr);
        // A fatal check, because the loop below indexes both the result and the expected row by
        // target position.
        ASSERT_EQ(expanded->mData.SizeColumns(), c.target.Size());
        for (int t = 1; t <= c.target.Size(); ++t) {
            const float v = c.row2[static_cast<size_t>(t - 1)];
            EXPECT_EQ(expanded->mData[2][t], v) << t;
            // Row 1 is 10 below row 2 in the source table, except that a missing column is -99 in
            // both rows.
            EXPECT_EQ(expanded->mData[1][t], v == -99.0f ? v : v - 10.0f) << t;
        }
    }
}

TEST_F(ProjectDataUtilitiesTest, UseDataFromPlacesValuesOnAUnionOfColumnLists)
{
    // The usual target is the union of the column lists of several tables:
    // a selection object, already in its sorted order.
    const ProjectData d = Table({"r1", "r2"}, {"B2", "B1"});
    ColumnIDs target(*p);
    // The two updates bring in B3, B1 and then B2, B1. The shared B1 is kept once and the names
    // end up sorted, so the target has three columns: B1, B2, B3.
    target.UpdateSelected(Texts({"B3", "B1"}), nullptr);
    target.UpdateSelected(d.mColumnIDs, nullptr);
    // Makes sure the target really is a selection object; a plain list would not exercise the case
    // this test is for.
    ASSERT_TRUE(target.IsSelectionObject());
    const auto placed = ProjectDataUtilities::UseDataFrom(target, d);
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(*placed->mColumnIDs.GetNames(1), (std::vector<std::string>{"B1", "B2", "B3"}));
    // The table lists B2 before B1, so the first two columns swap: in row 1, B1 receives 12 and B2
    // receives 11. Copying by position would give them the other way round.
    for (int r = 1; r <= 2; ++r) {
        EXPECT_EQ(placed->mData[r][1], static_cast<float>(10 * r + 2)) << r;
        EXPECT_EQ(placed->mData[r][2], static_cast<float>(10 * r + 1)) << r;
        EXPECT_EQ(placed->mData[r][3], -99.0f) << r;
    }
    // The target itself is left as it was.
    EXPECT_EQ(target.Size(), 3);
}

TEST_F(ProjectDataUtilitiesTest, MaturityIndexWithinTheRunOfThePoint)
{
    p->mObservations.AddSecondaryID("Batch");
    // Identifier 2 is the secondary one added above, which holds the batch name in the
    // observations made below.
    p->mObservations.SetRawBatchID(2);
    ObservationInfoVector observations;
    NCFloatVector maturities(30);
    for (int i = 1; i <= 30; ++i) {
        const std::string batch = i <= 10 ? "B1" : (i <= 20 ? "B2" : "B3");
        observations.push_back(
            p->AddObservationWithID(500u + static_cast<unsigned int>(i), {'o' + std::to_string(i), batch}));
        // Maturities restart in every batch and run from 0.1 to 1.0. The value 0.5 occurs at
        // positions 5, 15 and 25, so the batch name has to pick the right one.
        maturities(i, static_cast<float>(((i - 1) % 10 + 1) * 0.1));
    }
    const auto point = [](const char* batch, float f) { return ContributionPoint{batch, "", f}; };
    EXPECT_EQ(ProjectDataUtilities::GetMaturityIndex(p, observations, maturities, point("B2", 0.5f)), 15);
    // The float match has some tolerance: 0.50002 still finds the point at 0.5.
    EXPECT_EQ(ProjectDataUtilities::GetMaturityIndex(p, observations, maturities, point("B2", 0.50002f)), 15);
    // A maturity beyond the end of the batch gives the position after its run. B2 ends at 20, so
    // the answer is 21, which already belongs to B3. An unknown batch gives -1 instead.
    EXPECT_EQ(ProjectDataUtilities::GetMaturityIndex(p, observations, maturities, point("B2", 2.0f)), 21);
    EXPECT_EQ(ProjectDataUtilities::GetMaturityIndex(p, observations, maturities, point("B9", 0.5f)), -1);
    // Five maturities for thirty observations break the precondition that the vector covers the
    // observations.
    NCFloatVector tooShort(5);
    EXPECT_THROW(ProjectDataUtilities::GetMaturityIndex(p, observations, tooShort, point("B2", 0.5f)),
                 PreconditionViolation);
}

TEST_F(ProjectDataUtilitiesTest, IdentifierRunsAndNextIdentifier)
{
    const ColumnIDs runs = Texts({"A", "A", "A", "B", "B", "C", "C"});
    // Starting at 1, inside the A run, the next different name is at 4. A last position of -1
    // means up to the end of the columns.
    EXPECT_EQ(ProjectUtilities::FindNextID(&runs, 1, 1, 0, -1), 4);
    EXPECT_EQ(ProjectUtilities::FindNextID(&runs, 4, 1, 0, -1), 6);
    // C is the final run, so there is no next start and the answer is -1. Position 0 lies before
    // the first column, and from there the next start is 1.
    EXPECT_EQ(ProjectUtilities::FindNextID(&runs, 6, 1, 0, -1), -1);
    EXPECT_EQ(ProjectUtilities::FindNextID(&runs, 0, 1, 0, -1), 1);
    EXPECT_EQ(ToStd(ProjectUtilities::GetIDBeginnings(&runs, 1, 1, -1)), (std::vector<int>{1, 4, 6}));
    // The range is inclusive and its first position counts as a start even in the middle of a run:
    // 2 lies inside A, 4 starts B, and the C run at 6 is past the limit of 5.
    EXPECT_EQ(ToStd(ProjectUtilities::GetIDBeginnings(&runs, 1, 2, 5)), (std::vector<int>{2, 4}));
    // Positions count from 1, so a first position of 0 yields no starts.
    EXPECT_EQ(ToStd(ProjectUtilities::GetIDBeginnings(&runs, 1, 0, -1)), (std::vector<int>{}));
    const ColumnIDs one = Texts({"A", "A"});
    EXPECT_EQ(ToStd(ProjectUtilities::GetIDBeginnings(&one, 1, 1, -1)), (std::vector<int>{1}));

    // Long runs of random lengths: the galloping search finds every start.
    std::mt19937 gen(7);
    std::vector<std::string> names;
    std::vector<int> starts;
    for (int run = 0; run < 60; ++run) {
        // Taken before the names of the run are added: the current size plus 1 is the 1-based
        // position of its first name.
        starts.push_back(static_cast<int>(names.size()) + 1);
        // Every third run has 1 to 300 names and the others 1 to 7. Short runs right after long
        // ones would be skipped by a search that kept its large step.
        const int len = 1 + static_cast<int>(gen() % (run % 3 == 0 ? 300 : 7));
        for (int k = 0; k < len; ++k)
            names.push_back('R' + std::to_string(run));
    }
    const ColumnIDs many = Texts(names);
    EXPECT_EQ(ToStd(ProjectUtilities::GetIDBeginnings(&many, 1, 1, -1)), starts);
}

TEST_F(ProjectDataUtilitiesTest, TheFirstPositionStartsARunWhateverTheLastOneIs)
{
    const ColumnIDs runs = Texts({"A", "A", "A", "B", "B", "C", "C"});
    struct Case
    {
        int first, last;
        std::vector<int> starts;
    };
    // A last position before the first, as in 5 and 3, still yields the first position. The same
    // goes for 9, which is beyond the seven columns. For 3 to 6 the result is 3, the end of A
    // taken as a start, then 4 and 6. A negative first position gives nothing.
    const Case cases[] = {
        {5, 3, {5}}, {4, 4, {4}}, {7, 6, {7}}, {9, -1, {9}}, {2, 3, {2}}, {3, 6, {3, 4, 6}}, {-1, 3, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ToStd(ProjectUtilities::GetIDBeginnings(&runs, 1, c.first, c.last)), c.starts)
            << c.first << ' ' << c.last;
    // FindNextID differs here: it looks for a further start, so a limit behind the position, or a
    // position past the end, gives -1.
    EXPECT_EQ(ProjectUtilities::FindNextID(&runs, 5, 1, 0, 3), -1);
    EXPECT_EQ(ProjectUtilities::FindNextID(&runs, 9, 1, 0, -1), -1);
}

// Variables named A A B A: a model over two batch-level datasets shows every
// change of name as a run; one dataset, regular data or model terms are
// read as contiguous runs (the last name equals the first: one run).
TEST_F(ProjectDataUtilitiesTest, NamesOfABatchLevelModelOverSeveralDatasetsAreScanned)
{
    const char* names[] = {"A", "A", "B", "A"};
    // The four variables have distinct numbers 11 to 14 but share names, so runs depend on the
    // names and not on the numbers.
    for (unsigned int u = 1; u <= 4; ++u)
        p->AddVariable(10 + u, {names[u - 1]});
    const ObservationInfoVector rows = p->AddNumberedObservations(3);
    const auto dataset = [&](int iNumber, std::vector<unsigned int> vars, int iType) {
        const NCDataMatrix<float> values(3, static_cast<int>(vars.size()));
        NCIntegralVector<unsigned int, 0u> ids(static_cast<int>(vars.size()));
        for (std::size_t k = 0; k < vars.size(); ++k)
            ids(static_cast<int>(k + 1)) = vars[k];
        // Create takes the observations by move, so a copy is handed over and rows can serve all
        // three datasets.
        ObservationInfoVector obs = rows;
        auto ds = NCDataSet::Create(p, 'D' + std::to_string(iNumber), iNumber, &values, std::move(obs), &ids, {1}, {1},
                                    nullptr);
        ds->SetSource(iType, 77u);
        p->mDataSets[iNumber] = ds;
    };
    const auto ids = UIDs({11, 12, 13, 14});
    const auto starts = [&](const std::vector<int>& datasets, int iType) {
        // Each call rebuilds the datasets with the requested type, so nothing is left over from
        // the call before. The datasets have to be in place before the container that refers to
        // them by number is created.
        p->mDataSets.clear();
        dataset(1, {11, 12}, iType);
        dataset(2, {13, 14}, iType);
        dataset(3, {11, 12, 13, 14}, iType);
        p->mContainers[1] = std::make_shared<CompoundDataset>(p, datasets, std::set<int>{});
        // Confirms that the compound dataset takes over the batch-level type bits; without them
        // the columns would be read as regular data and the expectations would test another path.
        EXPECT_EQ(p->mContainers[1]->GetDataType() & (0x10 | 0x40), iType & (0x10 | 0x40));
        const ColumnIDs columns(ColumnIDs::VarDS, ids, *p, 1);
        return ToStd(ProjectUtilities::GetIDBeginnings(&columns, 1, 1, -1));
    };
    // The scan compares neighbours: A A, then B at 3, then A again at 4.
    EXPECT_EQ(starts({1, 2}, 0x10), (std::vector<int>{1, 3, 4}));
    EXPECT_EQ(starts({1, 2}, 0x40), (std::vector<int>{1, 3, 4}));
    EXPECT_EQ(starts({3}, 0x10), (std::vector<int>{1}));
    EXPECT_EQ(starts({3}, 0x40), (std::vector<int>{1}));
    EXPECT_EQ(starts({1, 2}, 0), (std::vector<int>{1}));

    // The scan starts its first run wherever the last position is.
    starts({1, 2}, 0x10);
    // The call just above is made for its side effect. The last expectation left regular data
    // behind, and the columns here need the batch-level model over two datasets again.
    const ColumnIDs columns(ColumnIDs::VarDS, ids, *p, 1);
    EXPECT_EQ(ToStd(ProjectUtilities::GetIDBeginnings(&columns, 1, 3, 2)), (std::vector<int>{3}));
    // Position 2 is the second A, yet it starts a run because the range begins there; 3 and 4 are
    // true changes of name.
    EXPECT_EQ(ToStd(ProjectUtilities::GetIDBeginnings(&columns, 1, 2, 4)), (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(ToStd(ProjectUtilities::GetIDBeginnings(&columns, 1, 0, 4)), (std::vector<int>{}));

    // Model terms of the same model are contiguous runs.
    ColumnTerms terms;
    // One term per variable, in the same order, so the names are again A A B A.
    for (const unsigned int u : ids)
        terms.AppendTerm(ColumnTerm(NCUIntVector{u}, static_cast<const NCIntVector*>(nullptr), nullptr));
    const ColumnIDs termColumns(terms, *p, 1);
    // Shows that the names do differ, so the single run below comes from how terms are searched
    // and not from equal names. The container is still the batch-level one that was scanned above.
    ASSERT_EQ(termColumns.GetName(3, 1), "B");
    EXPECT_EQ(ToStd(ProjectUtilities::GetIDBeginnings(&termColumns, 1, 1, -1)), (std::vector<int>{1}));
}

namespace
{
// Nine observations of batch data in three runs: B1 (1-3), B2 (4-5) and b1
// (6-9), a batch whose name differs from the first only in letter case.
class BatchSelectionTest : public ProjectDataUtilitiesTest
{
protected:
    // The base SetUp must run first, since it creates the project the observations are added to.
    void SetUp() override
    {
        ProjectDataUtilitiesTest::SetUp();
        const char* batches[] = {"B1", "B1", "B1", "B2", "B2", "b1", "b1", "b1", "b1"};
        for (unsigned int i = 1; i <= 9; ++i)
            p->AddObservationWithID(900u + i, {'o' + std::to_string(i), batches[i - 1]});
        // Makes the second identifier of the observations the batch name; the first is the
        // observation's own name.
        p->GetObservations().SetRawBatchID(2);
    }
    ColumnIDs Observations(bool bBatchData) const
    {
        // The flag decides whether the same nine observations count as batch data, which lets a
        // test change that one condition and nothing else.
        return ColumnIDs(ColumnIDs::ObsDS, UIDs({901, 902, 903, 904, 905, 906, 907, 908, 909}), bBatchData, *p,
                         std::vector<int>{1, 2});
    }
    static std::vector<std::string> Names(const ColumnIDs& ids)
    {
        std::vector<std::string> names;
        for (int i = 1; i <= ids.Size(); ++i)
            names.push_back(ids.GetName(i, 1));
        return names;
    }
};
} // namespace

TEST_F(BatchSelectionTest, SelectionsGrowToWholeBatches)
{
    const ColumnIDs ids = Observations(true);
    struct Case
    {
        std::vector<int> selection;
        std::string oneBatch; // SelectAllInOneBatch's answer
        std::vector<int> allInOne;
        bool whole; // SelectWholeBatch's answer
        std::vector<int> wholeSelection;
    };
    // Positions come back in ascending order, so 9, 6 grows to 6, 7, 8, 9. The pair 1, 6 shows
    // that B1 and b1 are separate batches here: there is no single batch, and both runs are
    // selected as whole batches.
    const std::vector<Case> cases{
        {{2, 3}, "B1", {1, 2, 3}, true, {1, 2, 3}},
        {{5}, "B2", {4, 5}, true, {4, 5}},
        {{9, 6}, "b1", {6, 7, 8, 9}, true, {6, 7, 8, 9}},
        // Two batches: not one batch, the selection stays; whole batches in
        // batch order.
        {{5, 2}, "", {5, 2}, true, {1, 2, 3, 4, 5}},
        {{1, 6}, "", {1, 6}, true, {1, 2, 3, 6, 7, 8, 9}},
        {{}, "", {}, false, {}},
    };
    for (const Case& c : cases) {
        // Both functions edit the selection in place, so each starts from a fresh copy of the
        // case's positions.
        std::vector<int> selection = c.selection;
        EXPECT_EQ(ProjectUtilities::SelectAllInOneBatch(*p, &ids, selection), c.oneBatch);
        EXPECT_EQ(selection, c.allInOne);
        selection = c.selection;
        EXPECT_EQ(ProjectUtilities::SelectWholeBatch(*p, ids, selection), c.whole);
        EXPECT_EQ(selection, c.wholeSelection);
    }
}

TEST_F(BatchSelectionTest, NoBatchesOrBadPositionsChangeNothing)
{
    // Columns that are not batch data, other kinds of columns and
    // observations without a batch series: no answer, the selection stays.
    const ColumnIDs plain = Observations(false);
    const ColumnIDs texts = Texts({"B1", "B1"});
    // Position 2 exists in both column lists, so the refusals come from the kind of columns and
    // not from the position.
    std::vector<int> selection{2};
    EXPECT_EQ(ProjectUtilities::SelectAllInOneBatch(*p, &plain, selection), "");
    EXPECT_FALSE(ProjectUtilities::SelectWholeBatch(*p, plain, selection));
    EXPECT_EQ(ProjectUtilities::SelectAllInOneBatch(*p, &texts, selection), "");
    EXPECT_FALSE(ProjectUtilities::SelectWholeBatch(*p, texts, selection));
    EXPECT_EQ(selection, std::vector<int>{2});

    const ColumnIDs ids = Observations(true);
    // Valid positions are 1 to 9. In 2, 10 the first one is good and the second is not, and the
    // selection must still come back unchanged after the exception.
    for (const std::vector<int>& bad : {std::vector<int>{0}, std::vector<int>{2, 10}}) {
        selection = bad;
        EXPECT_THROW(ProjectUtilities::SelectAllInOneBatch(*p, &ids, selection), NCError);
        EXPECT_THROW(ProjectUtilities::SelectWholeBatch(*p, ids, selection), NCError);
        EXPECT_THROW(ProjectUtilities::CreateBatchStrColumnIDs(&ids, &selection), NCError);
        EXPECT_EQ(selection, bad);
    }

    // ids was built while the batch series was still set. The changed answers show that the
    // functions follow the project's present state and not the one at the time the columns were
    // made.
    p->GetObservations().SetRawBatchID(0);
    selection = {2};
    EXPECT_EQ(ProjectUtilities::SelectAllInOneBatch(*p, &ids, selection), "");
    EXPECT_FALSE(ProjectUtilities::SelectWholeBatch(*p, ids, selection));
    EXPECT_EQ(selection, std::vector<int>{2});
}

TEST_F(BatchSelectionTest, BatchNameColumnsAreSortedAndKeepOneCaseOfAName)
{
    const ColumnIDs ids = Observations(true);
    // A null selection means all columns are used.
    const auto all = ProjectUtilities::CreateBatchStrColumnIDs(&ids, nullptr);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->GetSource(), ColumnIDs::BatchStr);
    EXPECT_EQ(all->GetHeader(), "Batches");
    EXPECT_EQ(Names(*all), (std::vector<std::string>{"B1", "B2"})); // b1 is B1, met first
    // With 7 and 4 selected no B1 is present, so the spelling b1 is kept. It sorts before B2
    // because order ignores case; by character code B2 would come first.
    const std::vector<int> selection{7, 4};
    EXPECT_EQ(Names(*ProjectUtilities::CreateBatchStrColumnIDs(&ids, &selection)),
              (std::vector<std::string>{"b1", "B2"}));

    // Batch-aligned points: every batch of every point.
    const ColumnIDs aligned(ColumnIDs::AlignmentVector{ColumnIDs::AlignmentObject(1, 0.5f, {"X", "y"}, 0),
                                                       ColumnIDs::AlignmentObject(1, 0.75f, {"Y", "a"}, 0)},
                            *p, true, 0, 0, nullptr);
    EXPECT_EQ(Names(*ProjectUtilities::CreateBatchStrColumnIDs(&aligned, nullptr)),
              (std::vector<std::string>{"a", "X", "y"}));

    // Batch names come back as a copy; other kinds, no or empty columns: null.
    EXPECT_EQ(Names(*ProjectUtilities::CreateBatchStrColumnIDs(all.get(), nullptr)), Names(*all));
    const ColumnIDs texts = Texts({"B1"});
    EXPECT_EQ(ProjectUtilities::CreateBatchStrColumnIDs(&texts, nullptr), nullptr);
    EXPECT_EQ(ProjectUtilities::CreateBatchStrColumnIDs(nullptr, nullptr), nullptr);
    const ColumnIDs empty = Texts({});
    EXPECT_EQ(ProjectUtilities::CreateBatchStrColumnIDs(&empty, nullptr), nullptr);
}
} // namespace kr_test_ProjectDataUtilitiesTest
