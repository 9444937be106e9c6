// The import grid filled from real CSV files (R's airquality, scikit-learn's
// wine) read back as pandas reads them, and the import utilities on them:
// copying, thinning against Python's range, and the numeric/non-numeric
// split against pandas' select_dtypes. The readings come from
// tests/fixtures/ncimport/gen_import_csv.py.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "TestGrid.h"
#include "nc/ncimport/ImportData.h"
#include "nc/ncimport/ImportSpec.h"
#include "nc/ncimport/ncimportutilities.h"

namespace kr_test_ImportUtilitiesTest
{

namespace
{
using E = ImportSpecEnum;
namespace niu = ncimportutilities;

// KR_TEST_DATA_DIR is a macro set by the build and names a sibling of the fixtures directory,
// hence the step up through "..". The result does not depend on the working directory as long as
// that macro holds an absolute path.
std::filesystem::path Fixture(const std::string& name)
{
    return std::filesystem::path(KR_TEST_DATA_DIR) / ".." / "fixtures" / "ncimport" / name;
}

// The fields of one CSV line; double quotes enclose a field ("" is a quote).
std::vector<std::string> SplitCsv(const std::string& line)
{
    // Starting with one empty field keeps fields.back() valid from the first character on. An
    // empty line therefore gives one empty field, and "a,,b" gives three with an empty one in the
    // middle.
    std::vector<std::string> fields(1);
    bool bQuoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char ch = line[i];
        // The doubled quote has to be tested before the single one. Taken as two single quotes,
        // the pair would close and reopen the field and the quote itself would be lost; here
        // "a""b" yields a"b. The extra ++i skips the second quote of the pair.
        if (bQuoted && ch == '"' && i + 1 < line.size() && line[i + 1] == '"') {
            fields.back() += '"';
            ++i;
        } else if (ch == '"') {
            bQuoted = !bQuoted;
        } else if (ch == ',' && !bQuoted) {
            fields.emplace_back();
        } else {
            fields.back() += ch;
        }
    }
    return fields;
}

// A file that cannot be opened is a non-fatal failure here, because ASSERT cannot be used in a
// function that returns a value. The test then goes on with a grid built from no rows.
NCImportData ReadCsv(const std::string& name)
{
    std::ifstream in(Fixture(name));
    EXPECT_TRUE(in) << "run tests/fixtures/ncimport/gen_import_csv.py";
    std::vector<std::vector<std::string>> rows;
    std::string line;
    while (std::getline(in, line))
        rows.push_back(SplitCsv(line));
    return ImportGrid(rows);
}

// What the generator script recorded for one CSV file. names and numeric run in parallel, one
// entry per column. rows holds data rows only, so rows[i] belongs to grid row i + 2. kept holds
// grid row numbers counted from 1, beginning with the header row.
struct Expected
{
    std::vector<std::string> names;
    std::vector<bool> numeric;
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> split;
    int leading = 0;
    int step = 0;
    std::vector<int> kept;
};

// Unlike SplitCsv this gives no field for an empty line and none after a final tab: "a\t" yields
// one field. Quotes have no meaning here.
std::vector<std::string> SplitTabs(const std::string& line)
{
    std::vector<std::string> out;
    std::istringstream is(line);
    std::string field;
    while (std::getline(is, field, '\t'))
        out.push_back(field);
    return out;
}

// Reads the blocks in the fixed order of the file: a column count and its columns, a row count and
// its rows, the split line, the thinning line. Each block line starts with a keyword that is read
// into word and not checked, so the order alone decides what a number means.
Expected ReadExpected(const std::string& name)
{
    std::ifstream in(Fixture(name));
    EXPECT_TRUE(in) << "run tests/fixtures/ncimport/gen_import_csv.py";
    Expected x;
    std::string line, word;
    int n = 0;
    std::getline(in, line);
    std::istringstream(line) >> word >> n;
    // The count is tested before getline, so the loop stops without consuming the line that opens
    // the next block. Column names are read with >> and must not contain white space.
    for (int c = 0; c < n && std::getline(in, line); ++c) {
        std::istringstream is(line);
        std::string column, kind;
        is >> word >> column >> kind;
        x.names.push_back(column);
        x.numeric.push_back(kind == "numeric");
    }
    std::getline(in, line);
    std::istringstream(line) >> word >> n;
    for (int r = 0; r < n && std::getline(in, line); ++r)
        x.rows.push_back(SplitTabs(line));
    std::getline(in, line);
    x.split = SplitTabs(line);
    // The first field is the line's keyword. The line must carry it even when no column is moved,
    // since erase needs an element to remove; what remains may then be empty.
    x.split.erase(x.split.begin());
    std::getline(in, line);
    std::istringstream is(line);
    is >> word >> x.leading >> x.step;
    // Whatever follows the two request numbers is the list of kept rows. Its length is not stored,
    // so the loop runs until no further number can be read.
    for (int r = 0; is >> r;)
        x.kept.push_back(r);
    return x;
}

// The grid's row r (data rows from 2) as pandas read the file's row r - 1.
void ExpectRowAsPandas(const WriteSpreadSheetData& grid, int r, const Expected& x, const std::vector<std::string>& row)
{
    for (std::size_t c = 0; c < row.size(); ++c) {
        const int col = static_cast<int>(c) + 1;
        SCOPED_TRACE("row " + std::to_string(r) + ", column " + x.names[c]);
        // The column's kind is decided first, so the word "nan" in a text column would be compared
        // as text and only in a numeric column stands for a missing value.
        if (!x.numeric[c]) {
            EXPECT_TRUE(grid.IsString(col, r));
            EXPECT_EQ(grid.GetStringValue(col, r), row[c]);
        } else if (row[c] == "nan") {
            EXPECT_TRUE(grid.IsMisVal(col, r));
            // A missing cell must also read as an empty text, not as the number that marks it.
            EXPECT_EQ(grid.GetStringValue(col, r), "");
        } else {
            EXPECT_TRUE(grid.IsFloat(col, r));
            // The grid holds floats, so the recorded text is read as a double and narrowed before
            // an exact comparison. Comparing with the double itself would fail for a value such as
            // 7.4, which has no exact float.
            EXPECT_EQ(grid.GetFloatData(col, r), static_cast<float>(std::stod(row[c])));
        }
    }
}

// The parameter is the base name of a fixture pair: name.csv and name.expected must both exist.
class ImportCsv : public ::testing::TestWithParam<const char*>
{};

TEST_P(ImportCsv, GridReadsAsPandasReads)
{
    const std::string name = GetParam();
    const NCImportData grid = ReadCsv(name + ".csv");
    const Expected x = ReadExpected(name + ".expected");
    ASSERT_EQ(grid.GetNumberOfColumns(), static_cast<int>(x.names.size()));
    // The extra row is the header, which the grid keeps as its row 1 while the expected rows leave
    // it out.
    ASSERT_EQ(grid.GetNumberOfRows(), static_cast<int>(x.rows.size()) + 1);
    for (std::size_t c = 0; c < x.names.size(); ++c) {
        EXPECT_TRUE(grid.IsString(static_cast<int>(c) + 1, 1));
        EXPECT_EQ(grid.GetStringValue(static_cast<int>(c) + 1, 1), x.names[c]);
    }
    for (std::size_t r = 0; r < x.rows.size(); ++r)
        ExpectRowAsPandas(grid, static_cast<int>(r) + 2, x, x.rows[r]);

    // A copy reads the same.
    NCImportData copy;
    niu::CopySpreadsheetData(grid, copy);
    // This has to be an ASSERT: the loop below reads the copy by the row numbers of the source, so
    // it makes sense only when the sizes agree.
    ASSERT_EQ(copy.GetNumberOfRows(), grid.GetNumberOfRows());
    for (std::size_t r = 0; r < x.rows.size(); ++r)
        ExpectRowAsPandas(copy, static_cast<int>(r) + 2, x, x.rows[r]);
}

TEST_P(ImportCsv, ThinningKeepsTheLeadingRowsAndEveryStepThRow)
{
    const std::string name = GetParam();
    const NCImportData grid = ReadCsv(name + ".csv");
    const Expected x = ReadExpected(name + ".expected");
    ImportSpec spec(grid.GetNumberOfRows(), grid.GetNumberOfColumns());
    // Marking the header as an identifier row takes it out of the data rows. That is what later
    // turns bFlag to true and what must be carried over to row 1 of thinSpec.
    spec.SetRow(1, E::PrimaryVarID, false);
    NCImportData thin;
    // The target spec starts as one row and one column on purpose; the call has to bring it to the
    // size of the thinned grid.
    ImportSpec thinSpec(1, 1);
    bool bFlag = false;
    const niu::DownsizeInfo request{x.leading, x.step};
    niu::SetupAndDownsizeData(grid, spec, thin, thinSpec, bFlag, &request);
    ASSERT_EQ(thin.GetNumberOfRows(), static_cast<int>(x.kept.size()));
    ASSERT_EQ(thinSpec.GetNumRows(), static_cast<int>(x.kept.size()));
    EXPECT_TRUE(bFlag); // the header row is not a data row
    EXPECT_EQ(thinSpec.GetRow(1), E::PrimaryVarID);
    // Entry 0 is the header, checked above through its role, so the data starts at 1. Entry t sits
    // in row t + 1 of the thinned grid, while its values come from source row kept[t], which is
    // x.rows[kept[t] - 2]: source row 5 is x.rows[3].
    for (std::size_t t = 1; t < x.kept.size(); ++t) {
        EXPECT_EQ(thinSpec.GetRow(static_cast<int>(t) + 1), E::Quantitative);
        ExpectRowAsPandas(thin, static_cast<int>(t) + 1, x, x.rows[static_cast<std::size_t>(x.kept[t] - 2)]);
    }
}

TEST_P(ImportCsv, SplitByTheFirstDataRowAgreesWithSelectDtypes)
{
    const std::string name = GetParam();
    const NCImportData grid = ReadCsv(name + ".csv");
    const Expected x = ReadExpected(name + ".expected");
    ImportSpec spec(grid.GetNumberOfRows(), grid.GetNumberOfColumns());
    spec.SetRow(1, E::PrimaryVarID, false);
    // The call changes spec as well as returning the split: text columns are excluded from spec
    // and get a Y role in the result. Row 2, the first data row, decides which columns are text,
    // because the header in row 1 is text throughout.
    const ImportSpec split = niu::SplitNonNumericalData(grid, spec, 2);
    std::vector<std::string> kept, moved;
    for (int c = 1; c <= grid.GetNumberOfColumns(); ++c) {
        if (spec.GetCol(c) == E::Quantitative)
            kept.push_back(grid.GetStringValue(c, 1));
        // With nothing to split the result has a single column, so it may be asked for column c
        // only after its width is checked.
        if (split.GetNumCols() > 1 && split.GetCol(c) == E::QuantitativeY)
            moved.push_back(grid.GetStringValue(c, 1));
    }
    EXPECT_EQ(moved, x.split);
    // Together with the comparison above, this shows that no column is lost and none stays
    // quantitative in spec after it was moved.
    EXPECT_EQ(kept.size() + x.split.size(), x.names.size());
    if (x.split.empty()) {
        EXPECT_EQ(split.GetNumCols(), 1);
        EXPECT_EQ(split.GetNumRows(), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(RAndScikitLearn, ImportCsv, ::testing::Values("airquality", "wine"));

TEST(ImportUtilities, YRoles)
{
    EXPECT_EQ(niu::VarXTypeToYType(E::Quantitative), E::QuantitativeY);
    EXPECT_EQ(niu::VarXTypeToYType(E::Qualitative), E::QualitativeY);
    EXPECT_EQ(niu::VarXTypeToYType(E::DateTime), E::DateTimeY);
    EXPECT_EQ(niu::VarXTypeToYType(E::BatchCondition), E::BatchConditionY);
    EXPECT_EQ(niu::VarXTypeToYType(E::QualitativeBatchCondition), E::QualitativeBatchConditionY);
    // The Y roles map to themselves, so applying the function twice is harmless, and roles with no
    // Y counterpart pass through unchanged.
    for (const E::RowColType e :
         {E::QuantitativeY, E::QualitativeY, E::DateTimeY, E::BatchConditionY, E::QualitativeBatchConditionY,
          E::Excluded, E::PrimaryVarID, E::Time, E::Maturity, E::PhaseCondition, E::PrimaryObsID})
        EXPECT_EQ(niu::VarXTypeToYType(e), e);
}

// Rows whose column 1 holds 1..n as text, column 2 a role-marking text.
NCImportData Counted(int n)
{
    NCImportData grid;
    // SetDataSize takes columns before rows, whereas the ImportSpec constructor takes rows before
    // columns. The two are easily swapped.
    grid.SetDataSize(2, n);
    for (int r = 1; r <= n; ++r) {
        grid.Set(1, r, std::to_string(r).c_str());
        grid.Set(2, r, ('r' + std::to_string(r)).c_str());
    }
    return grid;
}

TEST(ImportUtilities, DownsizeRequests)
{
    const NCImportData grid = Counted(10);
    const ImportSpec spec(10, 2);
    struct Case
    {
        bool bRequest;
        int leading, step;
        std::vector<int> rows;
    };
    // The leading rows are kept, then every step-th row counted from the last of them: 2 and 3
    // give 1, 2, then 5 and 8, as 11 is past the end. With 9 and 5 the next would be 14, so row 10
    // is dropped. A null request, a negative leading count or a zero step with no leading rows
    // keeps everything.
    const Case cases[] = {
        {true, 2, 3, {1, 2, 5, 8}},
        {true, 10, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {true, -1, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {false, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {true, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {true, 0, 4, {4, 8}},
        {true, 9, 5, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
    };
    for (const Case& c : cases) {
        NCImportData thin;
        ImportSpec thinSpec(1, 1);
        // Started as true so that the check below proves the call clears it: this spec has no row
        // with a special role.
        bool bFlag = true;
        const niu::DownsizeInfo request{c.leading, c.step};
        niu::SetupAndDownsizeData(grid, spec, thin, thinSpec, bFlag, c.bRequest ? &request : nullptr);
        std::vector<int> rows;
        // Column 1 holds each row's own number, so the thinned grid itself tells which source rows
        // survived.
        for (int r = 1; r <= thin.GetNumberOfRows(); ++r)
            rows.push_back(static_cast<int>(thin.GetFloatData(1, r)));
        EXPECT_EQ(rows, c.rows) << c.leading << " " << c.step;
        EXPECT_FALSE(bFlag);
        EXPECT_EQ(thinSpec.GetNumCols(), 2);
    }
}

TEST(ImportUtilities, CellsAndRolesOfACopy)
{
    NCImportData source;
    source.SetDataSize(4, 3);
    // Too large for 32 bits, so the source can hold it as an integer cell. The copy must hold a
    // float instead; 5e9 happens to be exact as a float, which allows the plain comparison below.
    source.Set(1, 1, "5000000000");
    // This value equals the missing-cell marker. As a supplied number it must stay
    // distinguishable, in the source and after copying.
    source.Set(2, 1, -99.0f);
    source.SetString(3, 1, "12"); // a text cell holding a number
    source.Set(1, 2, "Temperature");
    ImportSpec spec(3, 4);
    spec.SetCol(2, E::DateTime, false, false);
    spec.SetCol(4, E::DateTime, false, false);
    spec.SetDateTimeInfo(2, ImportSpec::CreateDateTimeInfo(DvTimeUtl::ExactFormat, "yyyy", "yyyy",
                                                           DvTimeUtl::SimpDateTime(), DvTimeUtl::Year));
    spec.SetDateTimeInfo(3, ImportSpec::DateTimeInfo()); // not a date-time column: not copied
    spec.SetRow(3, E::Excluded, false);
    NCImportData target;
    ImportSpec targetSpec(1, 1);
    std::vector<int> announced;
    // The callback is set before the call so that it sees the whole copy. It is expected once per
    // target row in ascending order, also for rows whose role is the default.
    targetSpec.mfnRowChanged = [&](int r) { announced.push_back(r); };
    bool bFlag = false;
    // Without the last argument no thinning takes place. The excluded row 3 is what sets bFlag
    // here.
    niu::SetupAndDownsizeData(source, spec, target, targetSpec, bFlag);
    EXPECT_TRUE(bFlag);
    EXPECT_FALSE(target.IsInt64(1, 1));
    EXPECT_EQ(target.GetFloatData(1, 1), 5e9f);
    EXPECT_EQ(target.GetFloatData(2, 1), source.GetFloatData(2, 1)); // -99.0001 stays
    EXPECT_FALSE(target.IsMisVal(2, 1));
    EXPECT_TRUE(target.IsFloat(3, 1));
    EXPECT_EQ(target.GetFloatData(3, 1), 12.0f);
    EXPECT_TRUE(target.IsMisVal(4, 1));
    EXPECT_EQ(target.GetStringValue(1, 2), "Temperature");
    EXPECT_EQ(targetSpec.GetRow(3), E::Excluded);
    EXPECT_EQ(targetSpec.GetCol(4), E::DateTime);
    EXPECT_NE(targetSpec.GetDateTimeInfo(2), nullptr);
    EXPECT_EQ(targetSpec.GetDateTimeInfo(3), nullptr);
    EXPECT_EQ(announced, (std::vector<int>{1, 2, 3}));
}

TEST(ImportUtilities, SplitMovesTextIdentifiedVariablesToY)
{
    NCImportData grid;
    grid.SetDataSize(5, 3);
    // These are the cells of identifier row 1. "400" and "402.5" read as numbers and stay;
    // "Colour" and "Grade" are text and move. "obs" is text too, but its column identifies
    // observations and so must remain in both specs.
    const char* ids[] = {"obs", "400", "Colour", "402.5", "Grade"};
    for (int c = 1; c <= 5; ++c)
        grid.Set(c, 1, ids[c - 1]);
    ImportSpec spec(3, 5);
    spec.SetCol(1, E::PrimaryObsID, false, false);
    spec.SetCol(3, E::Qualitative, false, false);
    spec.SetCol(5, E::DateTime, false, false);
    spec.SetRow(1, E::SpectralID, false);

    ImportSpec unchanged = spec;
    // Row -1 stands for no identifier row: the result is the one-column spec and the spec passed
    // in keeps its roles.
    EXPECT_EQ(niu::SplitNonNumericalData(grid, unchanged, -1).GetNumCols(), 1);
    EXPECT_EQ(unchanged.GetCols(), spec.GetCols());

    const ImportSpec split = niu::SplitNonNumericalData(grid, spec, 1);
    EXPECT_EQ(spec.GetCols(),
              (ImportSpec::TypeVec{E::PrimaryObsID, E::Quantitative, E::Excluded, E::Quantitative, E::Excluded}));
    // Moved columns take the Y form of the role they had, Qualitative becoming QualitativeY and
    // DateTime becoming DateTimeY. The columns that stayed behind are excluded here, so a variable
    // is active in one spec only.
    EXPECT_EQ(split.GetCols(),
              (ImportSpec::TypeVec{E::PrimaryObsID, E::Excluded, E::QualitativeY, E::Excluded, E::DateTimeY}));
    // The spectral row of the split names its variables by text now.
    EXPECT_EQ(split.GetRow(1), E::PrimaryVarID);
    EXPECT_EQ(spec.GetRow(1), E::SpectralID);

    // Only numbers in the identifier row: nothing to split.
    NCImportData numbers;
    numbers.SetDataSize(2, 1);
    numbers.Set(1, 1, "1");
    numbers.Set(2, 1, "2");
    ImportSpec all(1, 2);
    EXPECT_EQ(niu::SplitNonNumericalData(numbers, all, 1).GetNumCols(), 1);
    EXPECT_EQ(all.GetCols(), (ImportSpec::TypeVec{E::Quantitative, E::Quantitative}));
}
} // namespace
} // namespace kr_test_ImportUtilitiesTest
