// The grid of cells that every import reads, seen through four abstract
// classes: the size (SpreadSheetDataBase), the filling side
// (ReadSpreadSheetData), the reading side (WriteSpreadSheetData) and both at
// once (SpreadsheetData).
//
// 1. Cells are addressed (column, row), both counted from 1; there is no
//    row or column 0.
// 2. Numbers are floats; the missing value is -99. A grid that stores floats
//    keeps a supplied -99 apart from a missing cell (as -99.0001).
// 3. A reader sizes the grid (SetDataSize), fills it (Set) and from then on
//    the grid is only read. The import never sees how cells are stored.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class SpreadSheetDataBase
{
public:
    virtual ~SpreadSheetDataBase() = default;
    virtual int GetNumberOfColumns() const = 0;
    virtual int GetNumberOfRows() const = 0;
};

class ReadSpreadSheetData : public virtual SpreadSheetDataBase
{
public:
    virtual void Set(int iColumn, int iRow, float fValue) = 0;
    virtual void Set(int iColumn, int iRow, const char* szText) = 0;
    // The next three store the nearest float through Set(float): a 64-bit
    // integer given this way becomes a float cell, never an integer cell.
    virtual void Set(int iColumn, int iRow, double dValue);
    virtual void Set(int iColumn, int iRow, long lValue);
    virtual void Set(int iColumn, int iRow, int iValue);
    // The row after iRow: iRow + 1, also past the last row.
    virtual int GetNextRow(int iRow) const;
    // Cells that come into existence are missing.
    virtual void SetDataSize(int iColumns, int iRows) = 0;
    ~ReadSpreadSheetData() override = default;
};

class WriteSpreadSheetData : public virtual SpreadSheetDataBase
{
public:
    // The number in the cell, or -99 when it holds none.
    virtual float GetFloatData(int iColumn, int iRow) const = 0;
    // The cell's text; numbers rendered as text; a missing cell gives "".
    virtual std::string GetStringValue(int iColumn, int iRow) const = 0;
    // Writes the first cell holding data rather than identifiers and answers
    // whether the grid knows that position.
    virtual bool GetFirstDataCell(int* piColumn, int* piRow) const = 0;
    virtual bool IsFloat(int iColumn, int iRow) const = 0;
    virtual bool IsMisVal(int iColumn, int iRow) const = 0;
    virtual bool IsString(int iColumn, int iRow) const = 0;
    virtual bool IsInt64(int iColumn, int iRow) const = 0;
    // Only for a cell for which IsInt64 answered true.
    virtual std::int64_t GetInt64(int iColumn, int iRow) const = 0;
    ~WriteSpreadSheetData() override = default;
};

class SpreadsheetData : public ReadSpreadSheetData, public WriteSpreadSheetData
{};

// One cell of an NCImportData grid, 8 bytes whatever it holds: a float kept
// in the cell, or a 32-bit index into the grid's pool of texts or of 64-bit
// integers. A new cell is a missing Float cell (-99); a Float cell never
// holds NaN, an infinity, a subnormal number or negative zero.
class NCFloatIndex
{
public:
    enum ValueType : std::uint8_t
    {
        Float = 0,
        String = 1,
        Int64 = 2
    };

    // NaN and magnitudes above the float range become missing (-99),
    // magnitudes below the smallest normal float +0.
    void SetFloat(float fValue);
    // A String cell gives -99; an Int64 cell raises NCError.
    float GetFloat() const;
    void SetStrIx(std::uint32_t uIndex);
    std::uint32_t GetStrIx() const;
    void SetInt64Ix(std::uint32_t uIndex);
    std::uint32_t GetInt64Ix() const;
    ValueType GetType() const noexcept { return meType; }
    bool IsMissing() const noexcept;

private:
    std::uint32_t muPayload = 0xC2C60000u; // the bits of -99
    ValueType meType = Float;
};

// The general grid of an import: cells of NCFloatIndex, each distinct text
// and 64-bit integer stored once in the grid's pools (indices handed out
// densely in order of first appearance, never removed).
//
// 1. Cells are addressed (column, row) from 1; every row has as many cells
//    as the first (rows and columns added or removed keep it so).
// 2. Texts set through Set are classified: blank text is missing; a number
//    is a float (-99 kept as -99.0001) or, for a positive whole number above
//    999990 written as digits, an exact 64-bit integer; anything else is a
//    text, trimmed. Texts are normalised (NFC, no-break space to space).
// 3. Texts that are not valid UTF-8 or hold a zero byte are refused with
//    NCError and change nothing; so are indices outside the grid.
// 4. Numbers are written back (GetStringValue) without digit grouping, so
//    that numeric identifiers read the same under every locale.
//
// Not guarded: one thread at a time; reading does not change the grid.
class NCImportData : public SpreadsheetData
{
public:
    NCImportData();
    // A deep copy, independent of other.
    NCImportData(const NCImportData& other);
    NCImportData& operator=(const NCImportData& other);
    ~NCImportData() override;
    // Exchanges the contents; nothing is copied.
    void swap(NCImportData& other) noexcept;

    using ReadSpreadSheetData::Set;
    int GetNumberOfColumns() const override;
    int GetNumberOfRows() const override;
    bool IsEmpty() const;

    // Raises NCError "Row index is out of range." or "Column index is out
    // of range." (row tested first).
    void CheckIndex(int iColumn, int iRow) const;

    // The float rule with -99 stored as -99.0001.
    void Set(int iColumn, int iRow, float fValue) override;
    // The float rule alone: -99 becomes missing.
    void SetIgnoreMisval(int iColumn, int iRow, float fValue);
    // Text classification (see above).
    void Set(int iColumn, int iRow, const char* szText) override;
    // The same for a text with a length (which may hold a zero byte, refused).
    void SetText(int iColumn, int iRow, std::string_view text);
    // Pool the value or text unchanged; the cell must exist.
    void SetInt64(int iColumn, int iRow, std::int64_t iValue);
    void SetString(int iColumn, int iRow, std::string_view text);
    // Copies one cell of another grid through the pools.
    void SetValue(int iColumn, int iRow, const NCImportData& source, int iSourceColumn, int iSourceRow);
    // Inserts a column copied from any spreadsheet before iColumn (appended
    // when beyond the last). Rows are added to match a longer source; rows
    // beyond a shorter source get a missing cell.
    void AddCol(int iColumn, const SpreadsheetData& source, int iSourceColumn);

    float GetFloatData(int iColumn, int iRow) const override;
    std::string GetStringValue(int iColumn, int iRow) const override;
    // Column 1, row 1, and false: the specification decides where data start.
    bool GetFirstDataCell(int* piColumn, int* piRow) const override;
    bool IsFloat(int iColumn, int iRow) const override;
    bool IsMisVal(int iColumn, int iRow) const override;
    bool IsString(int iColumn, int iRow) const override;
    bool IsInt64(int iColumn, int iRow) const override;
    // Only for an Int64 cell (NCError otherwise).
    std::int64_t GetInt64(int iColumn, int iRow) const override;

    // Cuts or extends to the size; new cells are missing.
    void SetDataSize(int iColumns, int iRows) override;
    void AddRows(int iRow, int iCount);
    void AddCols(int iColumn, int iCount);
    void RemoveRow(int iRow, int iCount);
    void RemoveColumn(int iColumn, int iCount);
    void Transpose();

    // The cell itself and the sizes of the pools.
    NCFloatIndex GetCell(int iColumn, int iRow) const;
    std::size_t SizeStringPool() const;
    std::size_t SizeInt64Pool() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};
