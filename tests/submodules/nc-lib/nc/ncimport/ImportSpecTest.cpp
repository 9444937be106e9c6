#include <gtest/gtest.h>

#include <vector>

#include "ThrownError.h"
#include "TestGrid.h"
#include "nc/mat/STRVEC.h"
#include "nc/ncimport/ImportSpec.h"
#include "nc/util/NCError.h"
#include "utl/Exception.h"

namespace
{
using E = ImportSpecEnum;

TEST(ImportSpec, NewSpecificationHasDataRowsAndQuantitativeColumns)
{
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
    spec.mfnColumnChanged = [&](int c) { announced.push_back(c); };
    spec.SetCol(5, E::BatchID, false, false);
    EXPECT_EQ(spec.GetCol(3), E::SecondaryObsID);
    EXPECT_EQ(spec.GetCol(5), E::BatchID);
    EXPECT_EQ(spec.GetFirstCol(E::BatchID), 5);
    EXPECT_EQ(spec.GetFirstCol(E::SecondaryObsID), 3);
    EXPECT_EQ(announced, std::vector<int>{3});
    EXPECT_EQ(spec.SizeCols(E::BatchID), 1);

    // Rows: a second primary variable row demotes the first.
    spec.SetRow(1, E::PrimaryVarID, false);
    spec.SetRow(2, E::PrimaryVarID, false);
    EXPECT_EQ(spec.GetRow(1), E::SecondaryVarID);
    EXPECT_EQ(spec.GetFirstRow(E::PrimaryVarID), 2);
}

TEST(ImportSpec, FirstIndexFollowsTheRemainingHolders)
{
    ImportSpec spec(1, 5);
    spec.SetCol(2, E::DateTime, false, false);
    spec.SetCol(4, E::DateTime, false, false);
    spec.SetCol(2, E::Excluded, false, false);
    EXPECT_EQ(spec.GetFirstCol(E::DateTime), 4);
    EXPECT_EQ(spec.GetFirstCol(E::Excluded), 2);
    EXPECT_EQ(spec.GetFirstCol(E::Quantitative), 1);
    spec.SetCol(1, E::Qualitative, false, false);
    EXPECT_EQ(spec.GetFirstCol(E::Quantitative), 3);
    EXPECT_EQ(spec.GetFirstCol({E::DateTime, E::Qualitative, E::PrimaryObsID}), 1);
    EXPECT_EQ(spec.GetFirstCol(std::set<E::RowColType>{}), -1);
}

TEST(ImportSpec, AddRowShiftsRolesWithoutAnnouncing)
{
    ImportSpec spec(5, 2);
    spec.SetRow(1, E::PrimaryVarID, false);
    int announced = 0;
    spec.mfnRowChanged = [&](int) { ++announced; };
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
        spec.SetDateTimeInfo(c, ImportSpec::CreateDateTimeInfo(DvTimeUtl::ExactFormat, "fmt" + std::to_string(c), "",
                                                               DvTimeUtl::SimpDateTime(), DvTimeUtl::Second));
    }
    spec.miMarkedCol = 6;
    std::vector<int> announced;
    spec.mfnColumnChanged = [&](int c) { announced.push_back(c); };
    spec.RemoveColumn(3, 2, false);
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
    EXPECT_EQ(spec.GetDateTimeInfo(5)->mstrImportFormat, "fmt6");
    spec.RemoveColumn(3, 1, false);
    EXPECT_EQ(spec.miMarkedCol, -1);
}

TEST(ImportSpec, RemoveRowOfTheMarkedRowClearsTheMark)
{
    ImportSpec spec(6, 1);
    spec.miMarkedRow = 5;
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
    EXPECT_EQ(spec.GetRows(), (ImportSpec::TypeVec{E::PrimaryVarID, E::SecondaryVarID, E::Excluded, E::Quantitative}));
    EXPECT_EQ(spec.GetCol(1), E::PrimaryObsID);
    EXPECT_EQ(spec.GetFirstRow(E::Quantitative), 4);
}

TEST(ImportSpec, QualitativeSettingsSortNumbersAndKeepTheFirstSpellingInByteOrder)
{
    ImportSpec spec(7, 1);
    spec.SetRow(1, E::PrimaryVarID, false);
    const TestGrid grid({{"Q"}, {"b"}, {"10"}, {"2"}, {"B"}, {""}, {"?"}});
    const auto pSettings = spec.GetQualSettings(grid, 1, "?");
    ASSERT_EQ(pSettings->Size(), 3);
    EXPECT_EQ((*pSettings)[1], "2");
    EXPECT_EQ((*pSettings)[2], "10");
    EXPECT_EQ((*pSettings)[3], "B");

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
    for (const Case& c : {Case{{"B1", "B2", "B1"}, true}, Case{{"B1", "B1"}, false}, Case{{"B1"}, true}}) {
        std::vector<std::vector<std::string>> rows;
        for (const auto& b : c.batches)
            rows.push_back({b, "1"});
        ImportSpec spec(static_cast<int>(rows.size()), 2);
        spec.SetCol(1, E::BatchID, false, false);
        EXPECT_EQ(spec.IsBatchConditionDS(TestGrid(rows)), c.expected) << c.batches.size();
    }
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
    EXPECT_EQ(ThrownText<NCInternalError>([&] { spec.SetCol(3, E::Quantitative, false, false); }),
              "Internal error in ImportSpec: index outside the specification.\n");
    EXPECT_EQ(spec.GetRow(1), E::Quantitative);
    EXPECT_THROW(spec.SizeCols(std::function<bool(E::RowColType)>()), std::bad_function_call);
}

TEST(ImportSpecEnum, ClassifiersAgreeWithTheRoleTable)
{
    for (int i = 0; i <= 26; ++i) {
        const auto e = static_cast<E::RowColType>(i);
        EXPECT_FALSE(E::IsQuantitative(e) && E::IsQualitative(e)) << i;
        if (i >= 15) {
            EXPECT_TRUE(E::IsVariable(e, true) && !E::IsVariable(e, false)) << i;
        }
    }
    EXPECT_STREQ(E::ToRowColString(E::Time), "datetime");
    EXPECT_STREQ(E::ToRowColString(E::Maturity), "");
    EXPECT_STREQ(E::ToRowColString(static_cast<E::RowColType>(30)), "");
    EXPECT_STREQ(E::ToBlockString(E::QualitativeBatchConditionY), "y");
    EXPECT_STREQ(E::ToBlockString(E::PrimaryObsID), "");
    EXPECT_FALSE(E::IsQuantitative(E::DateTime) || E::IsQualitative(E::DateTime));
    EXPECT_EQ(E::ColTypeToVarType(E::QualitativePhaseConditionY), 23);
    EXPECT_EQ(E::ColTypeToVarType(E::PhaseIterationCondition), 24);
    EXPECT_EQ(E::ColTypeToVarType(E::BatchConditionY), 1);
    EXPECT_EQ(E::ColTypeToVarType(E::Maturity), 0);
}
} // namespace
