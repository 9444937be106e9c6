// Preparing the input of an import before datasets are generated: copying a
// spreadsheet, copying it with fewer rows together with its specification,
// splitting off the variables whose identifiers are not numbers, and the Y
// counterpart of an X role.
//
// The functions report nothing of their own: index errors of the grids and
// precondition errors of the specifications pass through. A cell is copied
// by the first of these that holds: a 64-bit integer (given through the
// 64-bit Set, which a grid may keep as a float), a number (the float Set),
// a text (the text Set, which a grid may classify again), else missing.
#pragma once

#include <cstdint>

#include "nc/ncimport/ImportSpec.h"

class ReadSpreadSheetData;
class WriteSpreadSheetData;

namespace ncimportutilities
{
// Thinning: the leading rows one for one, then every step-th row (a step
// below 1 counts as 1).
struct DownsizeInfo
{
    std::int32_t miLeadingRows = 0;
    std::int32_t miStep = 1;
};

// Quantitative, Qualitative, DateTime, BatchCondition and
// QualitativeBatchCondition become their Y roles; every other role stays.
ImportSpecEnum::RowColType VarXTypeToYType(ImportSpecEnum::RowColType eType);

// Sizes the target to the source and copies every cell, row by row.
void CopySpreadsheetData(const WriteSpreadSheetData& source, ReadSpreadSheetData& target);

// Copies rows 1 to leading, then leading + step, leading + 2 step ... (all
// rows without a request, or when leading is negative or covers every row)
// with their roles, and every column role with the date-time settings of
// date-time columns. bFlag tells whether any copied row or column role is
// other than Quantitative. The source specification holds a role for every
// source row.
void SetupAndDownsizeData(const WriteSpreadSheetData& source, const ImportSpec& sourceSpec, ReadSpreadSheetData& target,
                          ImportSpec& targetSpec, bool& bFlag, const DownsizeInfo* pInfo = nullptr);

// Splits by the identifier cells of iRow: variables whose cell is a number
// stay in spec; the others are excluded there and described, as responses,
// by the returned specification (1 by 1 when there are none, or for row -1).
ImportSpec SplitNonNumericalData(const WriteSpreadSheetData& data, ImportSpec& spec, int iRow);
} // namespace ncimportutilities
