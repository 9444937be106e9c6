// A grid of text cells for the import tests: numbers are read from the
// texts, an empty text is a missing cell.
#pragma once

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "nc/ncimport/ImportData.h"
#include "utl/DvString.h"

class TestGrid : public WriteSpreadSheetData
{
public:
    // rows of cells, each row one grid row (column 1 first).
    explicit TestGrid(std::vector<std::vector<std::string>> rows) : mRows(std::move(rows)) {}

    int GetNumberOfColumns() const override { return mRows.empty() ? 0 : static_cast<int>(mRows.front().size()); }
    int GetNumberOfRows() const override { return static_cast<int>(mRows.size()); }
    float GetFloatData(int c, int r) const override
    {
        const std::string s = GetStringValue(c, r);
        float f = -99.0f;
        if (s == "inf")
            return std::numeric_limits<float>::infinity();
        if (s.empty() || !DvString::ToFloat(s.c_str(), f))
            return -99.0f;
        // Like every grid that stores floats, a supplied -99 stays apart
        // from a missing cell.
        return f == -99.0f ? -99.0001f : f;
    }
    std::string GetStringValue(int c, int r) const override
    {
        if (r < 1 || r > GetNumberOfRows() || c < 1 || c > GetNumberOfColumns())
            return std::string();
        return mRows[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)];
    }
    bool GetFirstDataCell(int* c, int* r) const override
    {
        *c = 1;
        *r = 1;
        return false;
    }
    bool IsFloat(int c, int r) const override { return GetFloatData(c, r) != -99.0f; }
    bool IsMisVal(int c, int r) const override { return GetStringValue(c, r).empty(); }
    bool IsString(int c, int r) const override { return !IsFloat(c, r) && !IsMisVal(c, r); }
    bool IsInt64(int, int) const override { return false; }
    std::int64_t GetInt64(int, int) const override { return 0; }

    std::vector<std::vector<std::string>> mRows;
};

// An import grid whose cells are set from the texts (the grid classifies
// them); rows shorter than the first are padded with missing cells.
inline NCImportData ImportGrid(const std::vector<std::vector<std::string>>& rows)
{
    NCImportData grid;
    grid.SetDataSize(rows.empty() ? 0 : static_cast<int>(rows.front().size()), static_cast<int>(rows.size()));
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < rows[r].size(); ++c)
            grid.Set(static_cast<int>(c) + 1, static_cast<int>(r) + 1, rows[r][c].c_str());
    return grid;
}
