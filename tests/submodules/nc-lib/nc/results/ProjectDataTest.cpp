// Result tables: construction, text rendering, row adjustment, sorting,
// column selection and the record of original columns.
#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include "nc/dataset/DateTimeVariableInfo.h"
#include "nc/results/ProjectData.h"
#include "nc/util/NCError.h"
#include "submodules/nc-lib/nc/project/TableTestProject.h"
#include "utl/Precondition.h"

namespace kr_test_ProjectDataTest
{

namespace
{
// Fixture that gives each test its own project, so variables, models or batch observations added
// by one test can't reach another. The helpers build small tables from literals and read them back
// as standard vectors. Row and column identifiers are built against the project, so Rows and Texts
// work only once SetUp has run.
class ProjectDataTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        p = TableTestProject::Make();
        p->AddVariable(101, {"v1"});
        p->AddVariable(102, {"v2"});
        p->AddVariable(103, {"v3"});
        p->AddVariable(104, {"v4"});
    }

    // Builds plain numeric rows. Later tests replace the first two null arguments with names for
    // qualitative values and with flags that turn on date decoding.
    RowIDs Rows(std::vector<std::string> names) const
    {
        return RowIDs(NCStringVector(names), *p, nullptr, nullptr, nullptr);
    }
    // Builds columns known by their text alone, so two lists made here share a column wherever the
    // same text occurs in both.
    ColumnIDs Texts(std::vector<std::string> texts) const
    {
        return ColumnIDs(NCStringVector(texts), "h", *p, ColumnIDs::String, 0);
    }
    // Turns nested literals into a matrix, moving from indexes that start at 0 to indexes that
    // start at 1. The first row sets the width, so no later row may be longer, and an empty list
    // gives a 0 by 0 matrix.
    static NCFloatMatrix Matrix(std::vector<std::vector<float>> rows)
    {
        NCFloatMatrix m(static_cast<int>(rows.size()), rows.empty() ? 0 : static_cast<int>(rows[0].size()));
        for (size_t r = 0; r < rows.size(); ++r)
            for (size_t c = 0; c < rows[r].size(); ++c)
                m(static_cast<int>(r) + 1, static_cast<int>(c) + 1, rows[r][c]);
        return m;
    }
    // Copies one row out, counting rows and columns from 1. The vectors are compared with exact
    // float equality, so test data should use values that floats hold exactly, such as 0.5 or 3.5.
    static std::vector<float> Row(const ProjectData& d, int r)
    {
        std::vector<float> v;
        for (int c = 1; c <= d.mData.SizeColumns(); ++c)
            v.push_back(d.mData[r][c]);
        return v;
    }
    static std::vector<std::string> ColumnNames(const ProjectData& d) { return *d.mColumnIDs.GetNames(1); }

    std::shared_ptr<TableTestProject> p;
};

// Makes a result comparable with a plain vector literal in EXPECT_EQ.
std::vector<int> ToStd(const NCIntVector& v)
{
    return std::vector<int>(v.begin(), v.end());
}
} // namespace

TEST_F(ProjectDataTest, ConstructionChecksThatIdentifiersAndMatrixAgree)
{
    const ProjectData empty(Rows({}), Texts({}), NCFloatMatrix());
    EXPECT_EQ(empty.mData.SizeRows(), 0);
    EXPECT_FALSE(empty.HasOriginalColumns());
    // The identifiers describe 3 rows and 4 columns. A 2x4 matrix is wrong only in its rows and a
    // 3x5 matrix only in its columns, so each check has to fire without help from the other.
    for (const auto& [rows, cols] : std::vector<std::pair<int, int>>{{2, 4}, {3, 5}}) {
        try {
            ProjectData bad(Rows({"a", "b", "c"}), Texts({"1", "2", "3", "4"}), NCFloatMatrix(rows, cols, 0.0f));
            FAIL() << rows << "x" << cols;
        } catch (const NCError& e) {
            EXPECT_EQ(e.Why(std::locale::classic()), "Could not create data.");
            EXPECT_EQ(e.GetLevel(), NCError::Level2);
        }
    }
}

TEST_F(ProjectDataTest, CopiesShareMatrixAndRowEntries)
{
    ProjectData a(Rows({"r"}), Texts({"x", "y"}), Matrix({{1.5f, 2.0f}}));
    const ProjectData b(a);
    // Copying a table doesn't copy its values: both tables hold the same matrix until one of them
    // writes.
    EXPECT_EQ(a.mData.ShareCount(), 2);
    // Row entries are shared as well, so a format set through one table changes how the other
    // prints: b shows "1.50".
    a.SetFloatFormat("%.2f");
    EXPECT_EQ(b.GetDataAsString(1, 1), "1.50");
    // Writing a value separates the matrices, unlike the format change above. Only a gets 7, and b
    // still reads 1.5.
    a.mData(1, 1, 7.0f);
    EXPECT_EQ(b.mData[1][1], 1.5f);
}

TEST_F(ProjectDataTest, ValuesPrintByRowKind)
{
    // The key is a row number counted from 1, so only the second row gets names. Its value 1
    // prints as the first name, "low", and 2 as the second, "high". A value of -99 prints as "--"
    // in both kinds of row.
    const RowIDs::QualNames names{{2, {"low", "high"}}};
    RowIDs rows(NCStringVector(std::vector<std::string>{"plain", "qual"}), *p, &names, nullptr, nullptr);
    ProjectData d(rows, Texts({"a", "b", "c"}), Matrix({{1.5f, -99.0f, 2.0f}, {2.0f, -99.0f, 1.0f}}));
    EXPECT_EQ(d.GetDataAsString(1, 1), "1.5");
    EXPECT_EQ(d.GetDataAsString(1, 2), "--");
    EXPECT_EQ(d.GetDataAsString(2, 1), "high");
    EXPECT_EQ(d.GetDataAsString(2, 2), "--");
    EXPECT_EQ(d.GetDataAsString(2, 3), "low");
    d.SetFloatFormat("%.2f");
    EXPECT_EQ(d.GetDataAsString(1, 1), "1.50");
    // A long rendering is whole, however many characters it takes.
    d.mData(1, 3, 3e38f);
    // The result has 39 digits before the point and 6 after it, 46 characters in all, so a short
    // fixed buffer would cut it.
    d.SetFloatFormat("%f");
    EXPECT_EQ(d.GetDataAsString(1, 3), "300000000549775575777803994281145270272.000000");
    // A refused format must leave the earlier one in force. The next line shows this: 1.5 still
    // prints through "%f" as "1.500000".
    EXPECT_THROW(d.SetFloatFormat("%s%s"), NCError);
    EXPECT_EQ(d.GetDataAsString(1, 1), "1.500000");
}

TEST_F(ProjectDataTest, DateTimeRowsDecodeOverDateTimeVariableColumns)
{
    namespace bpt = boost::posix_time;
    // Values over this variable count days from midnight on 1 January 2020, so 1.5 is noon on 2
    // January.
    const DvTimeUtl::SimpDateTime origin(bpt::ptime(boost::gregorian::date(2020, 1, 1), bpt::hours(0)));
    p->mVariables.AddVariable(std::make_unique<DateTimeVariableInfo>("T", 105u, DvTimeUtl::ExactFormat, "dd/MM/yyyy",
                                                                     "yyyy-MM-dd HH:mm:ss", origin, DvTimeUtl::Day),
                              nullptr);
    // Both rows ask for decoding, yet only column 105 holds a date variable. The same 1.5
    // therefore prints as a date in the first column and as a number in the second: flag and
    // column must both agree.
    const std::vector<bool> decode{true, true};
    const RowIDs rows(NCStringVector(std::vector<std::string>{"t", "scaled"}), *p, nullptr, &decode, nullptr);
    const ColumnIDs columns(ColumnIDs::VarDS, UIDs({105, 101}), *p, std::vector<int>{1});
    ProjectData d(rows, columns, Matrix({{1.5f, 1.5f}, {1.5f, 1.5f}}));
    EXPECT_EQ(d.GetDataAsString(1, 1), "2020-01-02 12:00:00");
    EXPECT_EQ(d.GetDataAsString(1, 2), "1.5");
    NCFloatVector ones(2, 1.0f), zeros(2, 0.0f);
    NCFloatVector scale(2, 1.0f);
    // Scale 1 and offset 0 leave the stored values at 1.5, so the changed text below comes from
    // the recorded adjustment and not from a changed number.
    d.AdjustRows(scale, zeros, false);
    // A scaled row prints the stored number, not a date.
    EXPECT_EQ(d.GetDataAsString(2, 1), "1.5");
}

TEST_F(ProjectDataTest, ScaleAndOffsetPerRowWithDefaultsPastTheEnd)
{
    ProjectData d(Rows({"a", "b", "c"}), Texts({"x", "y", "z"}),
                  Matrix({{3.0f, -99.0f, 0.5f}, {1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f}}));
    // Before any adjustment a row reports the neutral pair, scale 1 and offset 0, and HasScaling
    // is false. Callers can use the pair without asking first.
    EXPECT_FLOAT_EQ(d.GetScaling(2), 1.0f);
    EXPECT_FLOAT_EQ(d.GetOffset(2), 0.0f);
    EXPECT_FALSE(d.HasScaling(1));
    NCFloatVector scale(3, 2.0f), offset(3, 1.0f);
    d.AdjustRows(scale, offset, false);
    // Each value becomes value * 2 + 1, so 3 gives 7 and 0.5 gives 2. The -99 is passed over; with
    // the arithmetic applied it would be -197 and no longer print as "--".
    EXPECT_EQ(Row(d, 1), (std::vector<float>{7.0f, -99.0f, 2.0f}));
    EXPECT_FLOAT_EQ(d.GetScaling(1), 2.0f);
    EXPECT_FLOAT_EQ(d.GetOffset(1), 1.0f);
    EXPECT_TRUE(d.HasScaling(3));
    // The appended row comes after the adjustment and isn't covered by it, so row 4 reports the
    // neutral pair while rows 1 to 3 keep theirs.
    d.AppendNumRow(nullptr, "%g");
    EXPECT_FALSE(d.HasScaling(4));
    EXPECT_FLOAT_EQ(d.GetScaling(4), 1.0f);
    EXPECT_FLOAT_EQ(d.GetOffset(4), 0.0f);
}

TEST_F(ProjectDataTest, AdjustRowsRefusesWrongSizesAndCombinesOrReplaces)
{
    ProjectData d(Rows({"a", "b"}), Texts({"x", "y"}), Matrix({{1.0f, 2.0f}, {3.0f, -99.0f}}));
    // One scale for two rows is the wrong size. The call must throw before it touches anything, so
    // the values and the empty scaling record are both checked afterwards.
    NCFloatVector shortScale(1, 2.0f), offset(2, 0.0f);
    try {
        d.AdjustRows(shortScale, offset, false);
        FAIL();
    } catch (const NCInternalError& e) {
        const std::string why = e.Why(std::locale::classic());
        EXPECT_NE(why.find("ProjectData::AdjustRows"), std::string::npos);
        EXPECT_NE(why.find("Wrong size of arguments."), std::string::npos);
    }
    EXPECT_EQ(Row(d, 1), (std::vector<float>{1.0f, 2.0f}));
    EXPECT_EQ(d.mScaling.Size(), 0);

    NCFloatVector s1(2, 2.0f), o1(2, 1.0f);
    d.AdjustRows(s1, o1, false); // 3, 5 | 7, -99
    NCFloatVector s2(2, 10.0f), o2(2, -1.0f);
    // With true, the new pair works on the current values: 3 * 10 - 1 = 29 and 5 * 10 - 1 = 49.
    d.AdjustRows(s2, o2, true); // 29, 49 | 69, -99
    EXPECT_EQ(Row(d, 1), (std::vector<float>{29.0f, 49.0f}));
    // The record describes the total adjustment of the original values.
    EXPECT_FLOAT_EQ(d.GetScaling(1), 20.0f);
    // Combining multiplies the scales, 2 * 10 = 20, and carries the old offset through the new
    // scale, 1 * 10 - 1 = 9. The next line confirms it on the original value 1: 9 + 20 * 1 = 29.
    EXPECT_FLOAT_EQ(d.GetOffset(1), 9.0f);
    EXPECT_FLOAT_EQ(d.GetOffset(1) + d.GetScaling(1) * 1.0f, 29.0f);

    NCFloatVector s3(2, 3.0f), o3(2, 0.5f);
    // With false, the earlier pairs drop out: the original 1 gives 1 * 3 + 0.5 = 3.5. Applied on
    // top of the current 29 it would give 87.5.
    d.AdjustRows(s3, o3, false); // the original values adjusted by the new pair alone
    EXPECT_EQ(Row(d, 1), (std::vector<float>{3.5f, 6.5f}));
    EXPECT_EQ(Row(d, 2), (std::vector<float>{9.5f, -99.0f}));
    EXPECT_FLOAT_EQ(d.GetScaling(2), 3.0f);
}

TEST_F(ProjectDataTest, AppendNumRowNumbersTheColumns)
{
    ProjectData d(Rows({"a"}), Texts({"w", "x", "y", "z"}), Matrix({{0, 0, 0, 0}}));
    // Without a custom row the appended values are the column numbers, starting at 1.
    d.AppendNumRow(nullptr, "%.1f");
    EXPECT_EQ(d.mRowIDs.GetName(2, 1), "Num");
    EXPECT_EQ(Row(d, 2), (std::vector<float>{1, 2, 3, 4}));
    EXPECT_EQ(d.GetDataAsString(2, 3), "3.0");
    NCFloatVector custom(4, 9.0f);
    d.AppendNumRow(&custom, "%g");
    EXPECT_EQ(Row(d, 3), (std::vector<float>{9, 9, 9, 9}));
    // A custom row needs one value per column. The test compares the text of the condition and the
    // source name, so rewording either one in the table code breaks it.
    NCFloatVector wrong(3, 1.0f);
    try {
        d.AppendNumRow(&wrong, "%g");
        ADD_FAILURE() << "a count row of three values for four columns was taken";
    } catch (const PreconditionViolation& e) {
        EXPECT_EQ(e.Condition(), "pCustomNumRow->Size() == iSizeColumns");
        EXPECT_EQ(e.Source(), "submodules/nc-lib/nc/project/ProjectData");
    }
    EXPECT_THROW(d.AppendNumRow(nullptr, "%s"), NCError);
    // Both refused appends leave the table as it was: one original row and two appended ones.
    // Matrix and row identifiers are checked separately because they must stay the same length.
    EXPECT_EQ(d.mData.SizeRows(), 3);
    EXPECT_EQ(d.mRowIDs.Size(), 3);
}

TEST_F(ProjectDataTest, SortByRowsIsStableAndKeyedByTheFirstListedRow)
{
    {
        ProjectData d(Rows({"a"}), Texts({"c1", "c2", "c3"}), Matrix({{3, 1, 2}}));
        // The result lists, for each new position, the column's old number. Sorting 3, 1, 2
        // upwards puts old column 2 first, then 3, then 1. The inverse mapping would read 3, 1, 2,
        // so this data tells the two apart.
        EXPECT_EQ(ToStd(d.SortByRows({1}, false)), (std::vector<int>{2, 3, 1}));
        EXPECT_EQ(ColumnNames(d), (std::vector<std::string>{"c2", "c3", "c1"}));
    }
    {
        ProjectData d(Rows({"a"}), Texts({"c1", "c2", "c3"}), Matrix({{3, 1, 2}}));
        EXPECT_EQ(ToStd(d.SortByRows({1}, true)), (std::vector<int>{1, 3, 2}));
    }
    {
        ProjectData d(Rows({"a", "b"}), Texts({"c1", "c2", "c3"}), Matrix({{5, 5, 1}, {9, 8, 7}}));
        // Row 1 decides first and puts c3, with value 1, in front. It ties c1 and c2 at 5, and row
        // 2 then puts c2 (8) before c1 (9).
        d.SortByRows({1, 2}, false);
        EXPECT_EQ(ColumnNames(d), (std::vector<std::string>{"c3", "c2", "c1"}));
    }
    {
        // Equal values keep their order; -99 is a number.
        ProjectData d(Rows({"a"}), Texts({"c1", "c2", "c3", "c4"}), Matrix({{1, -99, 1, 0}}));
        d.SortByRows({1}, true);
        EXPECT_EQ(ColumnNames(d), (std::vector<std::string>{"c1", "c3", "c4", "c2"}));
    }
    {
        ProjectData d(Rows({"a"}), Texts({"c1", "c2"}), Matrix({{2, 1}}));
        // With no usable key row nothing moves, and the result holds -99 for each column instead
        // of a position. A row past the end, such as 5 in a table of one row, is treated like an
        // empty list, whereas row 0 violates a precondition.
        EXPECT_EQ(ToStd(d.SortByRows({}, false)), (std::vector<int>{-99, -99}));
        EXPECT_EQ(ToStd(d.SortByRows({5}, false)), (std::vector<int>{-99, -99}));
        EXPECT_EQ(ColumnNames(d), (std::vector<std::string>{"c1", "c2"}));
        EXPECT_THROW(d.SortByRows({0}, false), PreconditionViolation);
    }
}

TEST_F(ProjectDataTest, FreeSortOrdersByTheCallersComparison)
{
    struct Never : ProjectDataCompare
    {
        // Calls all columns equal, so any movement would come from the sort itself. The unchanged
        // order shows that FreeSort is stable.
        bool IsBefore(const ProjectData&, int, int) const override { return false; }
    };
    struct ByFirstRowDescending : ProjectDataCompare
    {
        // The arguments are column numbers that index the matrix directly. The comparison is
        // strict, so equal columns are not before each other, as a sort needs.
        bool IsBefore(const ProjectData& d, int a, int b) const override { return d.mData[1][a] > d.mData[1][b]; }
    };
    ProjectData d(Rows({"a"}), Texts({"c1", "c2", "c3"}), Matrix({{1, 3, 2}}));
    d.FreeSort(Never());
    EXPECT_EQ(ColumnNames(d), (std::vector<std::string>{"c1", "c2", "c3"}));
    d.FreeSort(ByFirstRowDescending());
    EXPECT_EQ(ColumnNames(d), (std::vector<std::string>{"c2", "c3", "c1"}));
    EXPECT_EQ(Row(d, 1), (std::vector<float>{3, 2, 1}));
}

TEST_F(ProjectDataTest, SortsMoveTheOriginalColumnsWithTheirColumns)
{
    ProjectData d(Rows({"a"}), Texts({"g1", "g2", "g3"}), Matrix({{3, 1, 2}}));
    // The list has one entry per column: g1 stands for o1, g2 for o2 and o3, and g3 for o4.
    // Sorting has to move these entries along with the columns.
    d.AddOriginalColumnIDs(Texts({"o1", "o2", "o3", "o4"}), {{1}, {2, 3}, {4}});
    d.SortByRows({1}, false);
    ASSERT_EQ(ColumnNames(d), (std::vector<std::string>{"g2", "g3", "g1"}));
    IntegerList out;
    // After the sort, position 1 is g2, which gives 2 and 3, and position 3 is g1, which gives 1.
    // A record left in the old order would give 1 and 4.
    d.GetOriginalSelectedIndexes({1, 3}, out);
    EXPECT_EQ(out, (IntegerList{2, 3, 1}));
    out.clear();
    // The other direction: o1 belongs to g1, now at position 3, and o4 to g3, now at position 2.
    // The result comes in ascending order, not in the order of the request.
    d.GetTransformedSelectedIndexes(IntegerList{1, 4}, out);
    EXPECT_EQ(out, (IntegerList{2, 3}));

    struct ByFirstRowDescending : ProjectDataCompare
    {
        bool IsBefore(const ProjectData& t, int a, int b) const override { return t.mData[1][a] > t.mData[1][b]; }
    };
    // A second sort starts from the already moved record, which shows that moves add up. Position
    // 1 is now g1 and position 3 is g2, hence 1, then 2 and 3.
    d.FreeSort(ByFirstRowDescending());
    ASSERT_EQ(ColumnNames(d), (std::vector<std::string>{"g1", "g3", "g2"}));
    out.clear();
    d.GetOriginalSelectedIndexes({1, 3}, out);
    EXPECT_EQ(out, (IntegerList{1, 2, 3}));
}

// ---- column selection and original columns -----------------------------------------------------

TEST_F(ProjectDataTest, UseOnlyKeepsTheWantedColumnsInTheWantedOrder)
{
    const ProjectData d(Rows({"a"}), Texts({"a", "b", "c"}), Matrix({{1, 2, 3}}));
    // No common column gives a null pointer rather than an empty table, so callers must test the
    // result before using it.
    EXPECT_EQ(d.UseOnly(Texts({"x", "y"})), nullptr);
    const auto same = d.UseOnly(Texts({"a", "b", "c"}));
    ASSERT_NE(same, nullptr);
    EXPECT_EQ(Row(*same, 1), (std::vector<float>{1, 2, 3}));
    // The argument sets the order, and names the table doesn't have are skipped: c, x, a leaves c
    // and a, with values 3 and 1.
    const auto some = d.UseOnly(Texts({"c", "x", "a"}));
    ASSERT_NE(some, nullptr);
    EXPECT_EQ(ColumnNames(*some), (std::vector<std::string>{"c", "a"}));
    EXPECT_EQ(Row(*some, 1), (std::vector<float>{3, 1}));
}

TEST_F(ProjectDataTest, InterSectionAppendsTheOtherRowsOverCommonColumns)
{
    ProjectData d(Rows({"r1"}), Texts({"a", "b", "c"}), Matrix({{1, 2, 3}}));
    NCFloatVector s(1, 2.0f), o(1, 0.0f);
    // Doubles the row to 2, 4, 6 before the merge, so that the checks below can tell whether the
    // values and the scaling record both survive it.
    d.AdjustRows(s, o, false);
    const ProjectData other(Rows({"s1", "s2"}), Texts({"b", "c", "d"}), Matrix({{20, 30, 40}, {21, 31, 41}}));
    // Without a common column the call returns false and adds no row.
    EXPECT_FALSE(d.InterSection(ProjectData(Rows({"z"}), Texts({"q"}), Matrix({{0}}))));
    EXPECT_EQ(d.mData.SizeRows(), 1);
    ASSERT_TRUE(d.InterSection(other));
    EXPECT_EQ(ColumnNames(d), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(Row(d, 1), (std::vector<float>{4, 6}));
    EXPECT_EQ(Row(d, 3), (std::vector<float>{21, 31}));
    EXPECT_EQ(*d.mRowIDs.GetNames(1), (std::vector<std::string>{"r1", "s1", "s2"}));
    // The recorded adjustment stays with r1 alone. The rows taken from the other table report no
    // scaling and the neutral scale 1.
    EXPECT_TRUE(d.HasScaling(1));
    EXPECT_FALSE(d.HasScaling(2));
    EXPECT_FLOAT_EQ(d.GetScaling(3), 1.0f);
}

TEST_F(ProjectDataTest, InterSectionOfSameIdentifiersInAnotherOrderAlignsTheRows)
{
    const ColumnIDs mine(ColumnIDs::ObsDS, UIDs({201, 202, 203}), *p, std::vector<int>{1});
    const ColumnIDs theirs(ColumnIDs::ObsDS, UIDs({203, 201, 202}), *p, std::vector<int>{1});
    ProjectData d(Rows({"r1"}), mine, Matrix({{1, 2, 3}}));
    const ProjectData other(Rows({"s1"}), theirs, Matrix({{30, 10, 20}}));
    ASSERT_TRUE(d.InterSection(other));
    // Values are matched by identifier, not by position: 201 holds 10, 202 holds 20 and 203 holds
    // 30. The receiving table keeps its own column order, so copying the row straight across would
    // give 30, 10, 20.
    EXPECT_EQ(Row(d, 2), (std::vector<float>{10, 20, 30}));
    EXPECT_EQ(d.mColumnIDs.GetIDs()[1], 201u);
}

TEST_F(ProjectDataTest, InterSectionOverColumnsThatAreSelectionObjects)
{
    // Tables placed on a union of column lists carry selection objects as
    // columns; identical lists in another order still align the rows.
    ColumnIDs united(*p);
    united.UpdateSelected(ColumnIDs(ColumnIDs::ObsDS, UIDs({203, 201, 202}), *p, std::vector<int>{1}), nullptr);
    // Guards the premise: if the union were an ordinary identifier list, the rest would only
    // repeat the previous test.
    ASSERT_TRUE(united.IsSelectionObject());
    const ColumnIDs mine(ColumnIDs::ObsDS, UIDs({202, 201, 203}), *p, std::vector<int>{1});
    ProjectData d(Rows({"r1"}), mine, Matrix({{2, 1, 3}}));
    // The union lists its columns as 201, 202, 203, although it was filled from 203, 201, 202. The
    // values 10, 20, 30 belong to them in that order, and the table over 202, 201, 203 receives
    // 20, 10, 30.
    const ProjectData other(Rows({"s1"}), united, Matrix({{10, 20, 30}}));
    ASSERT_TRUE(d.InterSection(other));
    EXPECT_EQ(Row(d, 2), (std::vector<float>{20, 10, 30}));
    EXPECT_EQ(*d.mRowIDs.GetNames(1), (std::vector<std::string>{"r1", "s1"}));

    // And the other way round: a table over the union takes the rows of a
    // table over the same identifiers in another order.
    ProjectData u(Rows({"u1"}), united, Matrix({{1, 2, 3}}));
    ASSERT_TRUE(u.InterSection(ProjectData(Rows({"t1"}), mine, Matrix({{20, 10, 30}}))));
    EXPECT_EQ(Row(u, 2), (std::vector<float>{10, 20, 30}));
}

TEST_F(ProjectDataTest, InterSectionOfObservationsWithBatchNamesSpreadsTheBatchValues)
{
    const ColumnIDs obs(ColumnIDs::ObsDS, p->AddBatchObservations(301, {"B1", "B1", "B1", "B2", "B2"}), *p,
                        std::vector<int>{1, 2});
    const auto batches = [this](std::vector<std::string> names) {
        return ColumnIDs(NCStringVector(names), "Batches", *p, ColumnIDs::BatchStr, 0);
    };

    // Some batches named: the observations of those batches remain, and each
    // takes its batch's value.
    ProjectData some(Rows({"r1"}), obs, Matrix({{1, 2, 3, 4, 5}}));
    // B9 has no observations here and drops out. B2 covers the last two, so columns 4 and 5 remain
    // and its single value 20 is repeated for both.
    ASSERT_TRUE(some.InterSection(ProjectData(Rows({"s1"}), batches({"B9", "B2"}), Matrix({{90, 20}}))));
    EXPECT_EQ(Row(some, 1), (std::vector<float>{4, 5}));
    EXPECT_EQ(Row(some, 2), (std::vector<float>{20, 20}));
    EXPECT_EQ(*some.mRowIDs.GetNames(1), (std::vector<std::string>{"r1", "s1"}));

    // Every batch named.
    ProjectData all(Rows({"r1"}), obs, Matrix({{1, 2, 3, 4, 5}}));
    // The batches are named in the opposite order, but the observations keep theirs: 10 for the
    // three of B1, then 20 for the two of B2.
    ASSERT_TRUE(all.InterSection(ProjectData(Rows({"s1"}), batches({"B2", "B1"}), Matrix({{20, 10}}))));
    EXPECT_EQ(Row(all, 2), (std::vector<float>{10, 10, 10, 20, 20}));

    // Rows over observations have no one value per batch: refused, and the
    // table over batches keeps its rows and columns.
    for (const auto& names : {std::vector<std::string>{"B1", "B2"}, std::vector<std::string>{"B1", "B2", "B3"}}) {
        ProjectData byBatch(Rows({"b1"}), batches(names), Matrix({std::vector<float>(names.size(), 1.0f)}));
        try {
            byBatch.InterSection(ProjectData(Rows({"s1"}), obs, Matrix({{1, 2, 3, 4, 5}})));
            ADD_FAILURE() << "rows over observations were merged into a table over batches";
        } catch (const NCError& e) {
            EXPECT_EQ(e.Why(std::locale::classic()),
                      "Rows over observations cannot be merged into a table over batches.");
        }
        // Values, matrix size and both identifier lists are checked, because a refusal partway
        // through the merge could leave them out of step.
        EXPECT_EQ(Row(byBatch, 1), std::vector<float>(names.size(), 1.0f));
        EXPECT_EQ(byBatch.mData.SizeRows(), 1);
        EXPECT_EQ(byBatch.mData.SizeColumns(), static_cast<int>(names.size()));
        EXPECT_EQ(byBatch.mRowIDs.Size(), 1);
        EXPECT_EQ(byBatch.mColumnIDs.Size(), static_cast<int>(names.size()));
    }
}

TEST_F(ProjectDataTest, InterSectionOfDifferentModelsDropsTheModelNumber)
{
    p->AddModel(1, 0, {1}, {1});
    p->AddModel(2, 0, {1}, {1});
    ProjectData d(Rows({"r1"}), ColumnIDs(ColumnIDs::VarDS, UIDs({101, 102}), *p, 1), Matrix({{1, 2}}));
    const ProjectData other(Rows({"s1"}), ColumnIDs(ColumnIDs::VarDS, UIDs({101, 102}), *p, 2), Matrix({{3, 4}}));
    ASSERT_TRUE(d.InterSection(other));
    // The same variables under models 1 and 2 still count as common columns. The merged columns
    // belong to neither model alone, so the model number becomes 0.
    EXPECT_EQ(d.mColumnIDs.GetModel(), 0);
    EXPECT_EQ(d.mData.SizeRows(), 2);
}

TEST_F(ProjectDataTest, OriginalColumnsTranslateSelections)
{
    ProjectData d(Rows({"r"}), Texts({"g1", "g2"}), Matrix({{1, 2}}));
    IntegerList out;
    // With no original columns recorded, the translations and the reduction do nothing: they don't
    // throw, and the outputs stay empty.
    d.GetOriginalSelectedIndexes({1}, out);
    d.GetTransformedSelectedIndexes(IntegerList{1}, out);
    std::map<int, int> outMap;
    d.GetTransformedSelectedIndexes(std::map<int, int>{{1, 5}}, outMap);
    d.ReduceOriginalColumnIDs(NCIntVector{1});
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(outMap.empty());

    d.AddOriginalColumnIDs(Texts({"o1", "o2", "o3"}), {{1, 2}, {3}});
    // Here the order of the request is kept: column 2 gives 3 first, then column 1 gives 1 and 2.
    d.GetOriginalSelectedIndexes({2, 1}, out);
    EXPECT_EQ(out, (IntegerList{3, 1, 2}));
    out.clear();
    // Originals 2 and 1 both lie in g1, which is reported once. The result is ascending, although
    // the request runs downwards.
    d.GetTransformedSelectedIndexes(IntegerList{3, 2, 1}, out);
    EXPECT_EQ(out, (IntegerList{1, 2}));
    // Originals 1 and 2 both map to column 1 with different values, 10 and 20. The value of the
    // lower original number stays, so the result holds 10 and not 20.
    d.GetTransformedSelectedIndexes(std::map<int, int>{{1, 10}, {2, 20}, {3, 30}}, outMap);
    EXPECT_EQ(outMap, (std::map<int, int>{{1, 10}, {2, 30}}));

    ProjectData copy(d);
    // Keeps only g2, which stood for original 3. With o3 the only original name left, its number
    // must change from 3 to 1, or the set would point past the end of the shortened list.
    copy.ReduceOriginalColumnIDs(NCIntVector{2});
    ASSERT_EQ(copy.mpOriginalColumns->size(), 1u);
    EXPECT_EQ((*copy.mpOriginalColumns)[0], (std::set<int>{1}));
    EXPECT_EQ(*copy.mOriginalColumnIDs.GetNames(1), (std::vector<std::string>{"o3"}));
    // The copy's record is its own.
    EXPECT_EQ(d.mpOriginalColumns->size(), 2u);

    // Choosing columns through UseOnly trims the record of original columns too: g2 brings only o3
    // along.
    const auto some = d.UseOnly(Texts({"g2"}));
    ASSERT_NE(some, nullptr);
    EXPECT_EQ(*some->mOriginalColumnIDs.GetNames(1), (std::vector<std::string>{"o3"}));
}
} // namespace kr_test_ProjectDataTest
