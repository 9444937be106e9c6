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
#include <string>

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
