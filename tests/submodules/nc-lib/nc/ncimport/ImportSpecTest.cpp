/*
 * The tests drive ImportSpec, which holds one role for each row and column of an import table,
 * through its public calls and read back the resulting state. Indexes are 1-based, and -1 stands
 * for "no such row, column or mark". Beside the role vectors, the cases follow state that must
 * stay in step with them: first-index lookups, date/time settings keyed by column, the marked row
 * and column, the defaults and a cached matrix. Several cases install change callbacks that record
 * indexes, usually after the set-up calls, so that the recorded list holds just what the tested
 * call announces.
 */
#include <gtest/gtest.h>

#include <vector>

#include "ThrownError.h"
#include "TestGrid.h"
#include "nc/dataset/BatchImportSettings.h"
#include "nc/dataset/DatasetComponents.h"
#include "nc/dataset/DateTimeVariableInfo.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/mat/STRVEC.h"
#include "nc/ncimport/ImportSpec.h"
#include "nc/util/NCError.h"
#include "utl/Exception.h"

namespace
{
using E = ImportSpecEnum;

TEST(ImportSpec, NewSpecificationHasDataRowsAndQuantitativeColumns)
{
    // The constructor takes rows first, then columns. The unequal sizes 3 and 4 let the two counts
    // at the end reveal a swap.
    const ImportSpec spec(3, 4);
    EXPECT_EQ(spec.GetFirstRow(E::Quantitative), 1);
    EXPECT_EQ(spec.GetNextRow(E::Quantitative, 1), 2);
    EXPECT_EQ(spec.GetFirstCol(E::Quantitative), 1);
    EXPECT_EQ(spec.GetFirstCol(E::PrimaryObsID), -1);
    EXPECT_EQ(spec.GetFirstRow(E::PrimaryVarID), -1);
    EXPECT_EQ(spec.miMarkedRow, -1);
    EXPECT_EQ(spec.miMarkedCol, -1);
    EXPECT_EQ(spec.SizeCols(E::Quantitative), 4);
    EXPECT_EQ(spec.SizeRows(E::Quantitative), 3);
}

TEST(ImportSpec, SingleRoleDemotesItsHolderAndAnnouncesIt)
{
    ImportSpec spec(2, 6);
    std::vector<int> announced;
    spec.SetCol(3, E::BatchID, false, false);
    // Installed after the first SetCol, so the list shows the effect of the second one alone.
    spec.mfnColumnChanged = [&](int c) { announced.push_back(c); };
    spec.SetCol(5, E::BatchID, false, false);
    EXPECT_EQ(spec.GetCol(3), E::SecondaryObsID);
    EXPECT_EQ(spec.GetCol(5), E::BatchID);
    EXPECT_EQ(spec.GetFirstCol(E::BatchID), 5);
    EXPECT_EQ(spec.GetFirstCol(E::SecondaryObsID), 3);
    // Column 3 is announced because it lost its role as a side effect. Column 5, which the caller
    // set directly, is not in the list.
    EXPECT_EQ(announced, std::vector<int>{3});
    EXPECT_EQ(spec.SizeCols(E::BatchID), 1);

    // Rows: a second primary variable row demotes the first.
    spec.SetRow(1, E::PrimaryVarID, false);
    // Rows follow the same rule with their own fallback: the displaced PrimaryVarID becomes
    // SecondaryVarID, where a displaced BatchID column becomes SecondaryObsID.
    spec.SetRow(2, E::PrimaryVarID, false);
    EXPECT_EQ(spec.GetRow(1), E::SecondaryVarID);
    EXPECT_EQ(spec.GetFirstRow(E::PrimaryVarID), 2);
}

TEST(ImportSpec, FirstIndexFollowsTheRemainingHolders)
{
    ImportSpec spec(1, 5);
    spec.SetCol(2, E::DateTime, false, false);
    // DateTime may have several holders, so column 2 keeps its role here, unlike with BatchID.
    spec.SetCol(4, E::DateTime, false, false);
    spec.SetCol(2, E::Excluded, false, false);
    // Column 2 was the first holder and has left, so the answer must move on to column 4 instead
    // of staying at 2 or dropping to -1.
    EXPECT_EQ(spec.GetFirstCol(E::DateTime), 4);
    EXPECT_EQ(spec.GetFirstCol(E::Excluded), 2);
    EXPECT_EQ(spec.GetFirstCol(E::Quantitative), 1);
    spec.SetCol(1, E::Qualitative, false, false);
    // Column 1 is now Qualitative and column 2 Excluded, which makes 3 the lowest Quantitative
    // column.
    EXPECT_EQ(spec.GetFirstCol(E::Quantitative), 3);
    // For a set of roles the lowest index wins: DateTime is at 4, Qualitative at 1, and
    // PrimaryObsID has no holder. The -1 of the missing role must not be taken as the minimum.
    EXPECT_EQ(spec.GetFirstCol({E::DateTime, E::Qualitative, E::PrimaryObsID}), 1);
    // The set type is written out because bare braces could also initialise a single role. An
    // empty set matches no column.
    EXPECT_EQ(spec.GetFirstCol(std::set<E::RowColType>{}), -1);
}

TEST(ImportSpec, AddRowShiftsRolesWithoutAnnouncing)
{
    ImportSpec spec(5, 2);
    spec.SetRow(1, E::PrimaryVarID, false);
    int announced = 0;
    spec.mfnRowChanged = [&](int) { ++announced; };
    // Inserts three rows starting at position 2. Row 1 stays, the new rows are 2 to 4, and the old
    // rows 2 to 5 become 5 to 8.
    spec.AddRow(2, 3, E::SecondaryVarID, false);
    EXPECT_EQ(spec.GetNumRows(), 8);
    for (int r = 2; r <= 4; ++r)
        EXPECT_EQ(spec.GetRow(r), E::SecondaryVarID) << r;
    EXPECT_EQ(spec.GetFirstRow(E::PrimaryVarID), 1);
    EXPECT_EQ(spec.GetFirstRow(E::Quantitative), 5);
    EXPECT_EQ(spec.GetNextRow(E::Quantitative, 5), 6);
    EXPECT_EQ(spec.GetFirstRow(E::Excluded), -1);
    EXPECT_EQ(announced, 0);
}

TEST(ImportSpec, RemoveColumnMovesDateTimeSettingsAndMarks)
{
    ImportSpec spec(2, 7);
    for (int c : {2, 3, 6}) {
        spec.SetCol(c, E::DateTime, false, false);
        // The format text carries the original column number, so later checks can tell whose
        // settings ended up at an index.
        spec.SetDateTimeInfo(c, ImportSpec::CreateDateTimeInfo(DvTimeUtl::ExactFormat, "fmt" + std::to_string(c), "",
                                                               DvTimeUtl::SimpDateTime(), DvTimeUtl::Second));
    }
    spec.miMarkedCol = 6;
    std::vector<int> announced;
    spec.mfnColumnChanged = [&](int c) { announced.push_back(c); };
    // Removes columns 3 and 4. Column 2 stays, and column 6 moves to 4 together with its date/time
    // settings and the mark; the settings of column 3 are dropped, which leaves two entries.
    spec.RemoveColumn(3, 2, false);
    // Each removed column is reported under its number from before the removal. Columns that only
    // shift, such as 6, are not reported.
    EXPECT_EQ(announced, (std::vector<int>{3, 4}));
    EXPECT_EQ(spec.GetNumCols(), 5);
    ASSERT_EQ(spec.GetDateTimeInfos().size(), 2u);
    EXPECT_EQ(spec.GetDateTimeInfo(2)->mstrImportFormat, "fmt2");
    EXPECT_EQ(spec.GetDateTimeInfo(4)->mstrImportFormat, "fmt6");
    EXPECT_EQ(spec.miMarkedCol, 4);
    EXPECT_EQ(spec.GetFirstCol(E::DateTime), 2);
    EXPECT_EQ(spec.GetNextCol(E::DateTime, 2), 4);

    // Removing the marked column clears the mark; an insertion before it
    // moves it.
    spec.miMarkedCol = 2;
    spec.AddColumn(1, 1, E::Qualitative, false);
    EXPECT_EQ(spec.miMarkedCol, 3);
    // The insertion at 1 shifts settings as well as the mark, so what was at column 4 is now found
    // at 5.
    EXPECT_EQ(spec.GetDateTimeInfo(5)->mstrImportFormat, "fmt6");
    spec.RemoveColumn(3, 1, false);
    EXPECT_EQ(spec.miMarkedCol, -1);
}

TEST(ImportSpec, RemoveRowOfTheMarkedRowClearsTheMark)
{
    ImportSpec spec(6, 1);
    spec.miMarkedRow = 5;
    // Rows 1 and 2 lie before the mark, so it moves from 5 to 3 and still denotes the same row.
    spec.RemoveRow(1, 2, false);
    EXPECT_EQ(spec.miMarkedRow, 3);
    spec.RemoveRow(3, 1, false);
    EXPECT_EQ(spec.miMarkedRow, -1);
    EXPECT_EQ(spec.GetNumRows(), 3);
}

TEST(ImportSpec, TransposeTurnsColumnsIntoRows)
{
    ImportSpec spec(1, 4);
    spec.SetCol(1, E::PrimaryObsID, false, false);
    spec.SetCol(2, E::BatchID, false, false);
    spec.SetCol(3, E::Qualitative, false, false);
    spec.SetCol(4, E::QuantitativeY, false, false);
    spec.SetRow(1, E::PrimaryVarID, false);
    spec.Transpose();
    ASSERT_EQ(spec.GetNumRows(), 4);
    ASSERT_EQ(spec.GetNumCols(), 1);
    // Old column i becomes row i, with its role translated to what a row can hold: PrimaryObsID
    // turns into PrimaryVarID, BatchID into SecondaryVarID, Qualitative into Excluded, and
    // QuantitativeY loses its block and becomes Quantitative.
    EXPECT_EQ(spec.GetRows(), (ImportSpec::TypeVec{E::PrimaryVarID, E::SecondaryVarID, E::Excluded, E::Quantitative}));
    EXPECT_EQ(spec.GetCol(1), E::PrimaryObsID);
    EXPECT_EQ(spec.GetFirstRow(E::Quantitative), 4);
}

TEST(ImportSpec, QualitativeSettingsSortNumbersAndKeepTheFirstSpellingInByteOrder)
{
    ImportSpec spec(7, 1);
    spec.SetRow(1, E::PrimaryVarID, false);
    // Row 1 holds the name and gives no level. Of the six values below it, the empty one and the
    // "?" passed as the third argument are left out, and "b" and "B" count as one level, so three
    // remain.
    const TestGrid grid({{"Q"}, {"b"}, {"10"}, {"2"}, {"B"}, {""}, {"?"}});
    const auto pSettings = spec.GetQualSettings(grid, 1, "?");
    ASSERT_EQ(pSettings->Size(), 3);
    // Levels are read from index 1. Numbers compare by value, so 2 precedes 10, although text
    // order would put "10" first.
    EXPECT_EQ((*pSettings)[1], "2");
    EXPECT_EQ((*pSettings)[2], "10");
    // "b" comes earlier in the grid, but "B" has the lower byte value and is the spelling kept.
    EXPECT_EQ((*pSettings)[3], "B");

    // The single row of this specification is the name row, so no data row is left to take levels
    // from, and the call throws instead of returning empty settings.
    ImportSpec none(1, 1);
    none.SetRow(1, E::PrimaryVarID, false);
    EXPECT_EQ(ThrownText<Exception>([&] { none.GetQualSettings(grid, 1, ""); }), "All data excluded from dataset");
}

TEST(ImportSpec, BatchConditionDatasetHasNoConsecutiveRepeats)
{
    struct Case
    {
        std::vector<std::string> batches;
        bool expected;
    };
    // Only neighbouring repeats count against the dataset: B1, B2, B1 passes although B1 returns,
    // while B1, B1 fails. The cases have 3, 2 and 1 rows, so the size printed on failure
    // identifies the case.
    for (const Case& c : {Case{{"B1", "B2", "B1"}, true}, Case{{"B1", "B1"}, false}, Case{{"B1"}, true}}) {
        std::vector<std::vector<std::string>> rows;
        for (const auto& b : c.batches)
            rows.push_back({b, "1"});
        ImportSpec spec(static_cast<int>(rows.size()), 2);
        spec.SetCol(1, E::BatchID, false, false);
        EXPECT_EQ(spec.IsBatchConditionDS(TestGrid(rows)), c.expected) << c.batches.size();
    }
    // Without a BatchID column the answer is false, even though a single row has no repeat.
    ImportSpec noBatch(1, 1);
    EXPECT_FALSE(noBatch.IsBatchConditionDS(TestGrid({{"x"}})));
}

TEST(ImportSpec, RoleSettingOnTheWrongSideIsRefused)
{
    ImportSpec spec(2, 2);
    EXPECT_EQ(ThrownText<NCInternalError>([&] { spec.SetRow(1, E::BatchID, false); }),
              "Internal error in ImportSpec: role not known on this side.\n");
    EXPECT_EQ(ThrownText<NCInternalError>([&] { spec.SetCol(1, E::PrimaryVarID, false, false); }),
              "Internal error in ImportSpec: role not known on this side.\n");
    // The role is valid for a column here, so it is the index 3 in a two-column specification that
    // causes the refusal.
    EXPECT_EQ(ThrownText<NCInternalError>([&] { spec.SetCol(3, E::Quantitative, false, false); }),
              "Internal error in ImportSpec: index outside the specification.\n");
    // A refused call must leave the earlier role in place.
    EXPECT_EQ(spec.GetRow(1), E::Quantitative);
    // An empty std::function throws when it is called, and that exception must reach the caller.
    EXPECT_THROW(spec.SizeCols(std::function<bool(E::RowColType)>()), std::bad_function_call);
}

TEST(ImportSpecEnum, ClassifiersAgreeWithTheRoleTable)
{
    for (int i = 0; i <= 26; ++i) {
        const auto e = static_cast<E::RowColType>(i);
        EXPECT_FALSE(E::IsQuantitative(e) && E::IsQualitative(e)) << i;
        // Roles numbered 15 and up count as variables only if the second argument is true.
        if (i >= 15) {
            EXPECT_TRUE(E::IsVariable(e, true) && !E::IsVariable(e, false)) << i;
        }
    }
    EXPECT_STREQ(E::ToRowColString(E::Time), "datetime");
    // EXPECT_STREQ does not accept a null pointer as equal to "", so a role without a label must
    // yield an empty string. The same holds for the value 30, which lies beyond the range looped
    // over above.
    EXPECT_STREQ(E::ToRowColString(E::Maturity), "");
    EXPECT_STREQ(E::ToRowColString(static_cast<E::RowColType>(30)), "");
    EXPECT_STREQ(E::ToBlockString(E::QualitativeBatchConditionY), "y");
    EXPECT_STREQ(E::ToBlockString(E::PrimaryObsID), "");
    // The loop merely forbids a role from being both kinds at once; DateTime shows that a role may
    // be neither.
    EXPECT_FALSE(E::IsQuantitative(E::DateTime) || E::IsQualitative(E::DateTime));
    EXPECT_EQ(E::ColTypeToVarType(E::QualitativePhaseConditionY), 23);
    EXPECT_EQ(E::ColTypeToVarType(E::PhaseIterationCondition), 24);
    EXPECT_EQ(E::ColTypeToVarType(E::BatchConditionY), 1);
    EXPECT_EQ(E::ColTypeToVarType(E::Maturity), 0);
}

TEST(ImportSpec, ASingleRoleGivenToItsHolderAgainIsAnnouncedAndKept)
{
    ImportSpec spec(1, 4);
    spec.SetCol(3, E::BatchID, false, false);
    std::vector<int> announced;
    spec.mfnColumnChanged = [&](int c) { announced.push_back(c); };
    // The current holder and the target are the same column. It is announced like any displaced
    // holder, yet must end as BatchID and not be left with the fallback SecondaryObsID.
    spec.SetCol(3, E::BatchID, false, false);
    EXPECT_EQ(announced, std::vector<int>{3});
    EXPECT_EQ(spec.GetCol(3), E::BatchID);
    EXPECT_EQ(spec.GetFirstCol(E::BatchID), 3);
    EXPECT_EQ(spec.GetFirstCol(E::SecondaryObsID), -1);
}

TEST(ImportSpec, RowOrderSetsOnlyTheRowsThatChange)
{
    ImportSpec spec(4, 1);
    spec.SetRow(1, E::PrimaryVarID, false);
    spec.SetRow(2, E::SecondaryVarID, false);
    std::vector<int> announced;
    spec.mfnRowChanged = [&](int r) { announced.push_back(r); };
    // Rows 1 and 2 trade roles, while 3 and 4 keep their places and so are not announced.
    // PrimaryVarID has a single holder, and the trade must not cost it that role or announce a row
    // twice.
    spec.SetRowOrder({2, 1, 3, 4});
    EXPECT_EQ(spec.GetRows(),
              (ImportSpec::TypeVec{E::SecondaryVarID, E::PrimaryVarID, E::Quantitative, E::Quantitative}));
    EXPECT_EQ(announced, (std::vector<int>{1, 2}));
    EXPECT_EQ(spec.GetFirstRow(E::PrimaryVarID), 2);
    EXPECT_EQ(spec.GetFirstRow(E::SecondaryVarID), 1);
    // The order must have an entry for each row; two entries for four rows are refused.
    EXPECT_THROW(spec.SetRowOrder({1, 2}), NCInternalError);
}

TEST(ImportSpec, DefaultsApplyToTheCommonCornerAndCopyDeeply)
{
    const auto minutes = ImportSpec::CreateDateTimeInfo(DvTimeUtl::ExactFormat, "yyyy-MM-dd", "yyyy-MM-dd HH:mm",
                                                        DvTimeUtl::SimpDateTime(), DvTimeUtl::Minute);
    ImportSpec defaults(2, 3);
    defaults.SetRow(1, E::PrimaryVarID, false);
    defaults.SetCol(1, E::PrimaryObsID, false, false);
    defaults.SetCol(2, E::DateTime, false, false);
    defaults.SetDateTimeInfo(2, minutes);
    ImportSpec spec(1, 1);
    spec.SetDefaults(&defaults);
    spec.mstrSpectralIDName = "Wavelength";
    // Defaults of 2 by 3 meet a new size of 3 by 4. The first two rows and three columns take the
    // default roles, and row 3 and column 4, which the defaults do not reach, become Quantitative.
    // The date/time settings of column 2 come along, and the spectral name survives the reset.
    spec.Reset(3, 4, true);
    EXPECT_EQ(spec.GetRows(), (ImportSpec::TypeVec{E::PrimaryVarID, E::Quantitative, E::Quantitative}));
    EXPECT_EQ(spec.GetCols(), (ImportSpec::TypeVec{E::PrimaryObsID, E::DateTime, E::Quantitative, E::Quantitative}));
    ASSERT_NE(spec.GetDateTimeInfo(2), nullptr);
    EXPECT_EQ(spec.GetDateTimeInfo(2)->mstrDisplayFormat, "yyyy-MM-dd HH:mm");
    EXPECT_EQ(spec.mstrSpectralIDName, "Wavelength");

    // A copy owns its defaults and takes neither callbacks nor the cache.
    int announced = 0;
    spec.mfnColumnChanged = [&](int) { ++announced; };
    spec.SetCache(std::make_unique<NCDataMatrix<float>>(2, 2, 1.0f));
    spec.miMarkedRow = 2;
    ImportSpec copy(spec);
    EXPECT_EQ(copy.GetCols(), spec.GetCols());
    EXPECT_EQ(copy.miMarkedRow, 2);
    EXPECT_EQ(copy.mstrSpectralIDName, "Wavelength");
    EXPECT_FALSE(copy.mfnColumnChanged);
    EXPECT_FALSE(copy.HasCache());
    ASSERT_NE(copy.GetDefaults(), nullptr);
    // A different address shows that the copy has its own defaults object, so clearing those of
    // the source below cannot affect it.
    EXPECT_NE(copy.GetDefaults(), spec.GetDefaults());
    spec.SetDefaults(nullptr);
    EXPECT_EQ(copy.GetDefaults()->GetCol(2), E::DateTime);
    copy = spec;
    // Assignment takes over the absence of defaults too, replacing those the copy held before.
    EXPECT_EQ(copy.GetDefaults(), nullptr);
    EXPECT_EQ(announced, 0);

    // The cache moves only when the other holds one.
    ImportSpec receiver(1, 1);
    // The receiver starts with a one-row matrix and the source has a two-row one, so the row count
    // at the end tells which of them it holds.
    receiver.SetCache(std::make_unique<NCDataMatrix<float>>(1, 1, 5.0f));
    receiver.ClaimCache(copy);
    // The first claim must not leave the receiver empty-handed.
    ASSERT_TRUE(receiver.HasCache());
    receiver.ClaimCache(spec);
    EXPECT_FALSE(spec.HasCache());
    EXPECT_EQ(receiver.TakeCache()->SizeRows(), 2);
}

TEST(ImportSpec, ADatasetsLayoutGivesItsRoles)
{
    DatasetComponents c;
    c.Allocate();
    *c.mpObservationLabels = {"Primary ID", "$BatchID", "Lab"};
    *c.mpVariableLabels = {"Primary ID", "Unit"};
    c.mpBatchImportSettings = std::make_unique<BatchImportSettings>();
    c.mpBatchImportSettings->miBatchSeries = 2;
    // Five data rows plus two variable label series give 7 rows; three observation label series
    // plus four variables give 7 columns.
    c.mpDataMatrix = std::make_unique<NCDataMatrix<float>>(5, 4, 0.0f);
    auto pY = std::make_unique<QualitativeVariableInfo>("Grade", 1u, NCStringVector(std::vector<std::string>{"a"}), "");
    pY->SetBlock(VariableInfo::Y_BLOCK);
    auto pCondition = std::make_unique<QuantitativeVariableInfo>("Feed", 2u, "", -1, -1, VariableInfo::BATCH_CONDITION);
    pCondition->SetBlock(VariableInfo::Y_BLOCK);
    const DvTimeUtl::SimpDateTime origin(boost::posix_time::ptime(boost::gregorian::date(2024, 1, 5)));
    // The order of insertion fixes the columns after the three label series: Temp is column 4,
    // Grade 5, Feed 6 and When 7. The Y block turns Grade into QualitativeY and Feed into
    // BatchConditionY.
    c.mpVariableInfos->push_back(
        std::make_unique<QuantitativeVariableInfo>("Temp", 3u, "", -1, -1, VariableInfo::REGULAR_VARIABLE));
    c.mpVariableInfos->push_back(std::move(pY));
    c.mpVariableInfos->push_back(std::move(pCondition));
    c.mpVariableInfos->push_back(std::make_unique<DateTimeVariableInfo>(
        "When", 4u, DvTimeUtl::ExactFormat, "yyyy-MM-dd", "dd.MM.yyyy", origin, DvTimeUtl::Hour));
    const ImportSpec spec(c);
    EXPECT_EQ(spec.GetRows(), (ImportSpec::TypeVec{E::PrimaryVarID, E::SecondaryVarID, E::Quantitative, E::Quantitative,
                                                   E::Quantitative, E::Quantitative, E::Quantitative}));
    EXPECT_EQ(spec.GetCols(), (ImportSpec::TypeVec{E::PrimaryObsID, E::BatchID, E::SecondaryObsID, E::Quantitative,
                                                   E::QualitativeY, E::BatchConditionY, E::DateTime}));
    ASSERT_NE(spec.GetDateTimeInfo(7), nullptr);
    EXPECT_EQ(spec.GetDateTimeInfo(7)->mstrImportFormat, "yyyy-MM-dd");
    EXPECT_EQ(spec.GetDateTimeInfo(7)->mstrDisplayFormat, "dd.MM.yyyy");
    EXPECT_EQ(spec.GetDateTimeInfo(7)->meAccuracy, DvTimeUtl::Hour);
    EXPECT_EQ(spec.GetDateTimeInfos().size(), 1u);
}

TEST(ImportSpec, ALayoutWithoutVariableSeriesKeepsEveryDataRow)
{
    // Without variable identifier series no row names the variables: the
    // first data row stays a data row, and an empty matrix gives no rows.
    for (const int nRows : {3, 1, 0}) {
        // Names the row count in failure messages, since the checks are shared by three passes.
        SCOPED_TRACE(nRows);
        DatasetComponents c;
        c.Allocate();
        *c.mpObservationLabels = {"Primary ID"};
        c.mpDataMatrix = std::make_unique<NCDataMatrix<float>>(nRows, 2, 1.5f);
        const ImportSpec spec(c);
        EXPECT_EQ(spec.GetRows(), ImportSpec::TypeVec(static_cast<std::size_t>(nRows), E::Quantitative));
        EXPECT_EQ(spec.GetFirstRow(E::PrimaryVarID), -1);
        // The predicate overload has to agree with the role vector, including a count of 0 for the
        // empty matrix.
        EXPECT_EQ(spec.SizeRows([](E::RowColType e) { return e == E::Quantitative; }), nRows);
        EXPECT_EQ(spec.GetCols(), (ImportSpec::TypeVec{E::PrimaryObsID, E::Quantitative, E::Quantitative}));
    }
}

TEST(ImportSpec, ConditionColumnsAreFoundByTheirGroup)
{
    ImportSpec spec(1, 6);
    spec.SetCol(2, E::QualitativeBatchCondition, false, false);
    spec.SetCol(3, E::PhaseConditionY, false, false);
    spec.SetCol(5, E::PhaseIterationCondition, false, false);
    // The search starts after the given index, so 0 begins at column 1 and feeding a result back
    // in finds the next one. This group spans batch and phase conditions but not
    // PhaseIterationCondition, hence -1 after column 3 although column 5 is a condition.
    EXPECT_EQ(spec.GetNextBCColumn(0), 2);
    EXPECT_EQ(spec.GetNextBCColumn(2), 3);
    EXPECT_EQ(spec.GetNextBCColumn(3), -1);
    // A negative start finds nothing, so passing a previous -1 back in does not restart the
    // search.
    EXPECT_EQ(spec.GetNextBCColumn(-1), -1);
    EXPECT_EQ(spec.GetNextPItCColumn(0), 5);
    EXPECT_EQ(spec.GetNextPItCColumn(5), -1);
    // This search covers the iteration condition as well, so from column 3 it goes on to 5.
    EXPECT_EQ(spec.GetNextConditionColumn(3), 5);
    EXPECT_EQ(spec.GetNextConditionColumn(-2), -1);
    EXPECT_EQ(spec.SizeCols([](E::RowColType e) { return E::IsCondition(e); }), 3);
    EXPECT_EQ(spec.SizeCols(E::Quantitative), 3);
    EXPECT_TRUE(spec.HasData());
    EXPECT_EQ(spec.GetNextCol(E::Time, 0), -1);
}

TEST(ImportSpec, TransposeAnnouncesEveryRoleThatIsNotQuantitative)
{
    ImportSpec spec(2, 3);
    spec.SetCol(2, E::PrimaryObsID, false, false);
    spec.SetRow(1, E::PrimaryVarID, false);
    std::vector<int> columns, rows;
    spec.mfnColumnChanged = [&](int c) { columns.push_back(c); };
    spec.mfnRowChanged = [&](int r) { rows.push_back(r); };
    spec.Transpose();
    // Before: column 2 and row 1; then each new row and column as it is set.
    EXPECT_EQ(columns, (std::vector<int>{2, 1, 2}));
    // The first 1 is the old row 1, announced before the change; 1, 2, 3 are the rows of the new 3
    // by 2 layout. The new ones are announced even where they are Quantitative, while an old
    // Quantitative row, such as row 2, is not.
    EXPECT_EQ(rows, (std::vector<int>{1, 1, 2, 3}));
    EXPECT_EQ(spec.GetRows(), (ImportSpec::TypeVec{E::Quantitative, E::PrimaryVarID, E::Quantitative}));
    EXPECT_EQ(spec.GetCols(), (ImportSpec::TypeVec{E::PrimaryObsID, E::Quantitative}));
}
} // namespace
