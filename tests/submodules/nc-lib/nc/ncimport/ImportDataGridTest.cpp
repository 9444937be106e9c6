/*
 * Tests the import grid through its public calls: what kind of cell a text or number becomes, how
 * texts and integers are pooled, and how the grid is reshaped, copied and read back. Cells are
 * addressed as (column, row), both counted from 1. Most of the text rules sit in one table of
 * cases, and ExpectCell checks each case on a fresh one-cell grid. Refusals are compared by their
 * exact message, so rewording an error breaks these tests.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <locale>
#include <string>
#include <vector>

#include "ThrownError.h"
#include "nc/ncimport/ImportData.h"
#include "nc/util/NCError.h"

namespace
{
// Comparing bits is stricter than ==, which takes -0.0f and 0.0f as equal. Copying the bytes
// avoids reading a float through a pointer of another type.
std::uint32_t Bits(float f)
{
    std::uint32_t u = 0;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

template <class F>
std::string ErrorText(F&& f)
{
    return ThrownText<NCError>(std::forward<F>(f));
}

// The global locale for one test.
class GlobalLocale
{
public:
    // std::locale::global returns the locale it replaces, so one call both installs the new one
    // and saves the old. The destructor puts it back even when a test leaves early.
    explicit GlobalLocale(const std::locale& loc) : mPrevious(std::locale::global(loc)) {}
    ~GlobalLocale() { std::locale::global(mPrevious); }

private:
    std::locale mPrevious;
};

enum class Kind
{
    Missing,
    Float,
    Int64,
    Text
};

// Fields that do not apply to the kind are 0 in the table, and ExpectCell does not read them.
struct CellCase
{
    std::string text;
    Kind kind;
    float f;             // Float: the value
    std::int64_t i;      // Int64: the value
    std::string written; // Text: the text kept; others: GetStringValue
};

// The grid must already hold the text in cell (1, 1), the one cell looked at.
void ExpectCell(const NCImportData& grid, const CellCase& c)
{
    SCOPED_TRACE("text '" + c.text + "'");
    EXPECT_EQ(grid.IsMisVal(1, 1), c.kind == Kind::Missing);
    EXPECT_EQ(grid.IsString(1, 1), c.kind == Kind::Text);
    EXPECT_EQ(grid.IsInt64(1, 1), c.kind == Kind::Int64);
    // An int64 cell counts as a float too, so code that must tell them apart has to ask IsInt64
    // first.
    EXPECT_EQ(grid.IsFloat(1, 1), c.kind == Kind::Float || c.kind == Kind::Int64);
    switch (c.kind) {
    case Kind::Missing:
    case Kind::Text:
        // For a cell without a number, -99 is the answer, so a caller needs IsMisVal or IsString
        // to know why.
        EXPECT_EQ(grid.GetFloatData(1, 1), -99.0f);
        break;
    case Kind::Float:
        EXPECT_EQ(Bits(grid.GetFloatData(1, 1)), Bits(c.f));
        break;
    case Kind::Int64:
        EXPECT_EQ(grid.GetInt64(1, 1), c.i);
        EXPECT_EQ(grid.GetFloatData(1, 1), static_cast<float>(c.i));
        break;
    }
    EXPECT_EQ(grid.GetStringValue(1, 1), c.written);
}

// What a genuine -99 is stored as: 13 float steps below -99.0f (0xC2C60000), about -99.0001. This
// keeps it distinct from the -99 that marks a missing value.
const float kKeptMinus99 = [] {
    const std::uint32_t u = 0xC2C6000Du;
    float f = 0;
    std::memcpy(&f, &u, sizeof f);
    return f;
}();

TEST(NCImportData, CellTextsBecomeTheirKindAndValue)
{
    // Limits worth knowing: 1e40 fits a double but not a float and becomes missing, while 1e400
    // fits neither and stays text. 1e-40 is below the normal float range and becomes 0. Plain
    // digits turn into int64 from 999991 on, but 1e7 and -5000000 stay floats. 9007199254740993 is
    // 2^53 + 1, which a double cannot hold, so that case fails if the digits pass through one. In
    // the last row, e plus a combining accent comes back as the single composed character.
    const CellCase cases[] = {
        {"", Kind::Missing, 0, 0, ""},
        {"   ", Kind::Missing, 0, 0, ""},
        {"nan", Kind::Missing, 0, 0, ""},
        {"inf", Kind::Missing, 0, 0, ""},
        {"-99", Kind::Float, kKeptMinus99, 0, "-99.0001"},
        {"1,5", Kind::Float, 1.5f, 0, "1.5"},
        {"1.5", Kind::Float, 1.5f, 0, "1.5"},
        {" 12 ", Kind::Float, 12.0f, 0, "12"},
        {"1e40", Kind::Missing, 0, 0, ""},
        {"-1e40", Kind::Missing, 0, 0, ""},
        {"1e-40", Kind::Float, 0.0f, 0, "0"},
        {"-1e-40", Kind::Float, 0.0f, 0, "0"},
        {"1e400", Kind::Text, 0, 0, "1e400"},
        {"  abc  ", Kind::Text, 0, 0, "abc"},
        {"12 kg", Kind::Text, 0, 0, "12 kg"},
        {"999990", Kind::Float, 999990.0f, 0, "999990"},
        {"999991", Kind::Int64, 0, 999991, "999991"},
        {"1000000", Kind::Int64, 0, 1000000, "1000000"},
        {"12345678901", Kind::Int64, 0, 12345678901LL, "12345678901"},
        {"9007199254740993", Kind::Int64, 0, 9007199254740993LL, "9007199254740993"},
        {" 9007199254740993 ", Kind::Int64, 0, 9007199254740993LL, "9007199254740993"},
        {"1000000.5", Kind::Float, 1000000.5f, 0, "1e+06"},
        {"-5000000", Kind::Float, -5000000.0f, 0, "-5e+06"},
        {"1e7", Kind::Float, 1e7f, 0, "1e+07"},
        {"12345678901234567890", Kind::Float, 12345678901234567890.0f, 0, "1.23457e+19"},
        {"0.000012345", Kind::Float, 0.000012345f, 0, "1.2345e-05"},
        {"1\xC2\xA0"
         "000",
         Kind::Text, 0, 0, "1 000"},
        {"e\xCC\x81t\xC3\xA9", Kind::Text, 0, 0, "\xC3\xA9t\xC3\xA9"},
    };
    for (const CellCase& c : cases) {
        NCImportData grid;
        grid.SetDataSize(1, 1);
        grid.Set(1, 1, c.text.c_str());
        ExpectCell(grid, c);
    }
}

TEST(NCImportData, InvalidTextIsRefusedAndChangesNothing)
{
    NCImportData grid;
    grid.SetDataSize(2, 1);
    grid.Set(1, 1, "kept");
    // In turn: bytes that never occur in UTF-8, a two-byte character cut short, a zero byte
    // between 1 and 2, and an encoded surrogate. The third needs the explicit length 3, or the
    // string would end at the zero byte.
    for (const std::string& text :
         {std::string("\xFF\xFE"), std::string("ab\xC3"), std::string("1\0002", 3), std::string("\xED\xA0\x80")}) {
        EXPECT_EQ(ErrorText([&] { grid.SetText(1, 1, text); }), "The text is not valid UTF-8 or holds a zero byte.");
        EXPECT_EQ(grid.GetStringValue(1, 1), "kept");
    }
    // Still only "kept": a refused text must not leave an entry in the pool.
    EXPECT_EQ(grid.SizeStringPool(), 1u);
}

TEST(NCImportData, FloatsAndTheMissingValue)
{
    NCImportData grid;
    grid.SetDataSize(3, 2);
    for (int r = 1; r <= 2; ++r)
        for (int c = 1; c <= 3; ++c) {
            EXPECT_TRUE(grid.IsMisVal(c, r));
            EXPECT_FALSE(grid.IsFloat(c, r));
            EXPECT_EQ(grid.GetStringValue(c, r), "");
        }
    grid.Set(1, 1, -99.0f);
    EXPECT_FALSE(grid.IsMisVal(1, 1));
    EXPECT_EQ(Bits(grid.GetFloatData(1, 1)), 0xC2C6000Du);
    // Unlike Set, this call stores -99 unchanged, which makes the cell missing.
    grid.SetIgnoreMisval(1, 1, -99.0f);
    EXPECT_TRUE(grid.IsMisVal(1, 1));
    // The double, long and int overloads reach the float rule.
    grid.Set(2, 1, -99.0);
    EXPECT_EQ(Bits(grid.GetFloatData(2, 1)), 0xC2C6000Du);
    // 2^40 is a power of two and so exact as a float. A number stays a float cell at this size,
    // whereas a text of plain digits such as 12345678901 becomes int64.
    grid.Set(3, 1, static_cast<long>(1) << 40);
    EXPECT_FALSE(grid.IsInt64(3, 1));
    EXPECT_EQ(grid.GetFloatData(3, 1), 1099511627776.0f);
    grid.Set(1, 2, 7);
    EXPECT_EQ(grid.GetFloatData(1, 2), 7.0f);
    grid.Set(2, 2, std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE(grid.IsMisVal(2, 2));
    // Negative zero and subnormal values are both stored as plain +0, which only the bit
    // comparison can show.
    grid.Set(3, 2, -0.0f);
    EXPECT_EQ(Bits(grid.GetFloatData(3, 2)), 0u);
    grid.Set(3, 2, std::numeric_limits<float>::denorm_min());
    EXPECT_EQ(Bits(grid.GetFloatData(3, 2)), 0u);
    // The grid holds numbers but no text here, and the result is false. Starting from 0 proves
    // that the call still sets both outputs to 1.
    int c = 0, r = 0;
    EXPECT_FALSE(grid.GetFirstDataCell(&c, &r));
    EXPECT_EQ(c, 1);
    EXPECT_EQ(r, 1);
}

TEST(NCImportData, TheNextRowIsOneFurtherAlsoPastTheLast)
{
    NCImportData grid;
    grid.SetDataSize(2, 3);
    // Called through the base class. The result does not signal the end of the data, so a loop has
    // to compare it with the row count.
    const ReadSpreadSheetData& reader = grid;
    EXPECT_EQ(reader.GetNextRow(0), 1);
    EXPECT_EQ(reader.GetNextRow(2), 3);
    EXPECT_EQ(reader.GetNextRow(3), 4);
    EXPECT_EQ(reader.GetNextRow(100), 101);
}

TEST(NCImportData, TextsAndIntegersArePooledOnce)
{
    NCImportData grid;
    grid.SetDataSize(2, 100000);
    for (int r = 1; r <= 100000; ++r) {
        grid.Set(1, r, "category A");
        grid.Set(2, r, "123456789012");
    }
    EXPECT_EQ(grid.SizeStringPool(), 1u);
    EXPECT_EQ(grid.SizeInt64Pool(), 1u);
    EXPECT_EQ(grid.GetCell(1, 1).GetStrIx(), 0u);
    EXPECT_EQ(grid.GetCell(1, 100000).GetStrIx(), 0u);
    // A new text gets the next index, 1, and the other rows go on sharing index 0.
    grid.Set(1, 7, "category B");
    EXPECT_EQ(grid.GetCell(1, 7).GetStrIx(), 1u);
    EXPECT_EQ(sizeof(NCFloatIndex), 8u);
    // Cell accessors of the wrong kind.
    EXPECT_EQ(ErrorText([&] { grid.GetCell(2, 1).GetFloat(); }), "The cell does not contain a floating point value.");
    EXPECT_EQ(ErrorText([&] { grid.GetCell(2, 1).GetStrIx(); }), "The cell does not contain a string.");
    EXPECT_EQ(ErrorText([&] { grid.GetCell(1, 1).GetInt64Ix(); }), "The cell does not contain an int64 value.");
    // A text cell answers GetFloat with -99, while the int64 cell above throws.
    EXPECT_EQ(grid.GetCell(1, 1).GetFloat(), -99.0f);
}

TEST(NCImportData, NumbersAreWrittenWithoutDigitGrouping)
{
    NCImportData grid;
    grid.SetDataSize(3, 1);
    grid.Set(1, 1, "1234567");
    grid.Set(2, 1, 123456.0f);
    grid.Set(3, 1, "2,5");
    // Set after the cells are filled, so the next three checks concern writing alone. With this
    // locale's grouping, 1234567 would come out as 1,234,567.
    const GlobalLocale en(std::locale("en_US.utf8"));
    EXPECT_EQ(grid.GetStringValue(1, 1), "1234567");
    EXPECT_EQ(grid.GetStringValue(2, 1), "123456");
    EXPECT_EQ(grid.GetStringValue(3, 1), "2.5");
    // Reading a text under the locale: the comma is a decimal comma.
    grid.Set(3, 1, "3,25");
    EXPECT_EQ(grid.GetFloatData(3, 1), 3.25f);
}

TEST(NCImportData, IndexErrors)
{
    NCImportData grid;
    grid.SetDataSize(2, 4);
    EXPECT_EQ(ErrorText([&] { grid.GetFloatData(1, 0); }), "Row index is out of range.");
    // Column 0 and row 5 are both wrong; the message shows that the row is checked first.
    EXPECT_EQ(ErrorText([&] { grid.GetFloatData(0, 5); }), "Row index is out of range.");
    EXPECT_EQ(ErrorText([&] { grid.Set(3, 1, "x"); }), "Column index is out of range.");
    EXPECT_EQ(ErrorText([&] { grid.AddRows(0, 1); }), "Row index out of range.");
    EXPECT_EQ(ErrorText([&] { grid.AddCols(0, 1); }), "Column index out of range.");
    // The whole range has to fit: rows 3 to 5 of 4 here, and columns 2 to 3 of 2 below.
    EXPECT_EQ(ErrorText([&] { grid.RemoveRow(3, 3); }), "Row index out of range");
    EXPECT_EQ(ErrorText([&] { grid.RemoveColumn(2, 2); }), "Column index out of range.");
    EXPECT_EQ(ErrorText([&] { grid.RemoveRow(1, -1); }), "Row index out of range");
    EXPECT_EQ(ErrorText([&] { grid.SetDataSize(-1, 2); }), "A count below 0 was given.");
    // None of the refused calls may have changed the size.
    EXPECT_EQ(grid.GetNumberOfRows(), 4);
    EXPECT_EQ(grid.GetNumberOfColumns(), 2);
}

// A grid whose cell (c, r) holds the text "c.r" (a float c + r / 10).
NCImportData Numbered(int iColumns, int iRows)
{
    // The leading t makes each cell a text, so a moved cell can be recognised exactly: Numbered(3,
    // 2) runs from "t1.1" to "t3.2".
    NCImportData grid;
    grid.SetDataSize(iColumns, iRows);
    for (int r = 1; r <= iRows; ++r)
        for (int c = 1; c <= iColumns; ++c)
            grid.Set(c, r, ('t' + std::to_string(c) + "." + std::to_string(r)).c_str());
    return grid;
}

TEST(NCImportData, ReshapingKeepsRowsEqualAndCellsInPlace)
{
    NCImportData grid = Numbered(3, 2);
    grid.Transpose();
    ASSERT_EQ(grid.GetNumberOfColumns(), 2);
    ASSERT_EQ(grid.GetNumberOfRows(), 3);
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 2; ++j)
            EXPECT_EQ(grid.GetStringValue(j, i), 't' + std::to_string(i) + "." + std::to_string(j));
    grid.Transpose();
    for (int c = 1; c <= 3; ++c)
        for (int r = 1; r <= 2; ++r)
            EXPECT_EQ(grid.GetStringValue(c, r), 't' + std::to_string(c) + "." + std::to_string(r));

    NCImportData rows = Numbered(2, 4);
    // A position past the end appends, giving 6 rows. Inserting at 2 then pushes "t1.2" down to
    // row 3. Removing the blank row and then rows 2 to 4 leaves row 1 and the two blank rows.
    rows.AddRows(10, 2);
    ASSERT_EQ(rows.GetNumberOfRows(), 6);
    EXPECT_TRUE(rows.IsMisVal(2, 6));
    rows.AddRows(2, 1);
    EXPECT_TRUE(rows.IsMisVal(1, 2));
    EXPECT_EQ(rows.GetStringValue(1, 3), "t1.2");
    rows.RemoveRow(2, 1);
    rows.RemoveRow(2, 3);
    ASSERT_EQ(rows.GetNumberOfRows(), 3);
    EXPECT_EQ(rows.GetStringValue(2, 1), "t2.1");
    // The new columns go before column 2, so the old column 2 becomes column 4.
    rows.AddCols(2, 2);
    ASSERT_EQ(rows.GetNumberOfColumns(), 4);
    EXPECT_EQ(rows.GetStringValue(4, 1), "t2.1");
    EXPECT_TRUE(rows.IsMisVal(3, 3));
    rows.RemoveColumn(1, 3);
    EXPECT_EQ(rows.GetNumberOfColumns(), 1);
    EXPECT_EQ(rows.GetStringValue(1, 1), "t2.1");

    NCImportData none;
    none.AddCols(1, 3);
    EXPECT_TRUE(none.IsEmpty());
    none.Transpose();
    EXPECT_TRUE(none.IsEmpty());
    NCImportData empty;
    empty.SetDataSize(0, 3); // rows without cells
    empty.Transpose();
    EXPECT_TRUE(empty.IsEmpty());
}

TEST(NCImportData, CopiesGoThroughThePools)
{
    NCImportData source = Numbered(2, 3);
    source.Set(2, 2, "5000000000");
    source.Set(1, 3, 2.5f);
    source.SetIgnoreMisval(2, 3, -99.0f);

    NCImportData target;
    target.SetDataSize(2, 1);
    target.Set(1, 1, "other");
    target.SetValue(2, 1, source, 1, 1);
    EXPECT_EQ(target.GetStringValue(2, 1), "t1.1");
    // The text is pooled anew in the target: index 0 in the source, but 1 here, after "other".
    EXPECT_EQ(target.GetCell(2, 1).GetStrIx(), 1u);
    target.SetValue(2, 1, source, 2, 2);
    EXPECT_EQ(target.GetInt64(2, 1), 5000000000LL);
    target.SetValue(1, 1, source, 2, 3);
    EXPECT_TRUE(target.IsMisVal(1, 1));
    // The source position is checked as well: column 3 of 2.
    EXPECT_EQ(ErrorText([&] { target.SetValue(1, 1, source, 3, 1); }), "Column index is out of range.");

    // A column from any spreadsheet: int64 cells arrive as floats.
    NCImportData built;
    // Position 5 in an empty grid lands in column 1, and the grid takes over the source's 3 rows.
    built.AddCol(5, source, 2);
    ASSERT_EQ(built.GetNumberOfColumns(), 1);
    ASSERT_EQ(built.GetNumberOfRows(), 3);
    EXPECT_EQ(built.GetStringValue(1, 1), "t2.1");
    EXPECT_FALSE(built.IsInt64(1, 2));
    EXPECT_EQ(built.GetFloatData(1, 2), 5e9f);
    EXPECT_TRUE(built.IsMisVal(1, 3));
    // Inserting at 1 moves the existing column to 2.
    built.AddCol(1, source, 1);
    EXPECT_EQ(built.GetStringValue(1, 1), "t1.1");
    EXPECT_EQ(built.GetStringValue(2, 1), "t2.1");
    // A longer source adds rows; rows stay equally long.
    NCImportData longer = Numbered(1, 5);
    built.AddCol(9, longer, 1);
    ASSERT_EQ(built.GetNumberOfRows(), 5);
    ASSERT_EQ(built.GetNumberOfColumns(), 3);
    EXPECT_TRUE(built.IsMisVal(1, 5));
    EXPECT_EQ(built.GetStringValue(3, 5), "t1.5");

    // Copies and swaps are independent.
    NCImportData copy(source);
    copy.Set(1, 1, "changed");
    EXPECT_EQ(source.GetStringValue(1, 1), "t1.1");
    copy.swap(source);
    EXPECT_EQ(source.GetStringValue(1, 1), "changed");
    EXPECT_EQ(copy.GetStringValue(1, 1), "t1.1");
}
} // namespace
