/*
 * Rewrites a grid and its row and column roles into a form ready for import. Whole-grid copying
 * and thinning push their cells through one typed copy, so a value is classified alike on both
 * paths; thinning also carries along the roles of the rows it keeps. Splitting leaves the grid
 * alone and divides the variable columns between two specifications by the cells of one identifier
 * row. Rows and columns count from 1 throughout, and no state is kept between calls.
 */
#include "nc/ncimport/ncimportutilities.h"

#include <algorithm>

#include "nc/ncimport/ImportData.h"

namespace ncimportutilities
{
namespace
{
void CopyCell(const WriteSpreadSheetData& source, int iSourceColumn, int iSourceRow, ReadSpreadSheetData& target,
              int iColumn, int iRow)
{
    // The order of the tests decides the type of the copy: a cell that answers to both IsInt64 and
    // IsFloat is copied as an integer.
    if (source.IsInt64(iSourceColumn, iSourceRow))
        target.Set(iColumn, iRow, static_cast<long>(source.GetInt64(iSourceColumn, iSourceRow)));
    else if (source.IsFloat(iSourceColumn, iSourceRow))
        target.Set(iColumn, iRow, source.GetFloatData(iSourceColumn, iSourceRow));
    else if (source.IsString(iSourceColumn, iSourceRow))
        target.Set(iColumn, iRow, source.GetStringValue(iSourceColumn, iSourceRow).c_str());
    else
        target.Set(iColumn, iRow, "");
}
} // namespace

ImportSpecEnum::RowColType VarXTypeToYType(ImportSpecEnum::RowColType eType)
{
    using E = ImportSpecEnum;
    switch (eType) {
    case E::Quantitative:
        return E::QuantitativeY;
    case E::Qualitative:
        return E::QualitativeY;
    case E::DateTime:
        return E::DateTimeY;
    case E::BatchCondition:
        return E::BatchConditionY;
    case E::QualitativeBatchCondition:
        return E::QualitativeBatchConditionY;
    default:
        return eType;
    }
}

void CopySpreadsheetData(const WriteSpreadSheetData& source, ReadSpreadSheetData& target)
{
    const int iColumns = source.GetNumberOfColumns();
    const int iRows = source.GetNumberOfRows();
    target.SetDataSize(iColumns, iRows);
    for (int r = 1; r <= iRows; ++r)
        for (int c = 1; c <= iColumns; ++c)
            CopyCell(source, c, r, target, c, r);
}

void SetupAndDownsizeData(const WriteSpreadSheetData& source, const ImportSpec& sourceSpec, ReadSpreadSheetData& target,
                          ImportSpec& targetSpec, bool& bFlag, const DownsizeInfo* pInfo)
{
    using E = ImportSpecEnum;
    bFlag = false;
    const int n = source.GetNumberOfRows();
    int iLeading = n;
    int iStep = 1;
    int iTarget = n;
    // Thinning applies only for a leading count from 0 to n - 1; otherwise iLeading stays n and
    // the loop below copies each row.
    if (pInfo && pInfo->miLeadingRows >= 0 && pInfo->miLeadingRows < n) {
        iLeading = pInfo->miLeadingRows;
        iStep = std::max(pInfo->miStep, 1);
        // The integer division drops an incomplete last step, so s never passes n: with n = 10, 4
        // leading rows and step 4, iTarget is 4 + 6 / 4 = 5 and the rows copied are 1, 2, 3, 4 and
        // 8.
        iTarget = iLeading + (n - iLeading) / iStep;
    }
    const int iColumns = source.GetNumberOfColumns();
    target.SetDataSize(iColumns, iTarget);
    targetSpec.Reset(iTarget, sourceSpec.GetNumCols(), false);
    int s = 0;
    for (int t = 1; t <= iTarget; ++t) {
        // s still holds the previous source row when it is tested, so the first long step starts
        // from row iLeading itself; with no leading rows and step 3 the rows are 3, 6, 9.
        s += s < iLeading ? 1 : iStep;
        for (int c = 1; c <= iColumns; ++c)
            CopyCell(source, c, s, target, c, t);
        const E::RowColType eRole = sourceSpec.GetRow(s);
        targetSpec.SetRow(t, eRole, true);
        bFlag = bFlag || eRole != E::Quantitative;
    }
    for (int c = 1; c <= sourceSpec.GetNumCols(); ++c) {
        const E::RowColType eRole = sourceSpec.GetCol(c);
        targetSpec.SetCol(c, eRole, false, true);
        bFlag = bFlag || eRole != E::Quantitative;
        const ImportSpec::DateTimeInfo* pDate = sourceSpec.GetDateTimeInfo(c);
        if ((eRole == E::DateTimeY || eRole == E::DateTime) && pDate)
            targetSpec.SetDateTimeInfo(c, *pDate);
    }
}

ImportSpec SplitNonNumericalData(const WriteSpreadSheetData& data, ImportSpec& spec, int iRow)
{
    using E = ImportSpecEnum;
    if (iRow == -1)
        return ImportSpec(1, 1);
    // The copy is taken before spec changes, so both start with the same roles; the loop then
    // excludes each variable column from exactly one of them, and other columns keep their role in
    // both.
    ImportSpec split(spec);
    bool bFound = false;
    for (int c = 1; c <= data.GetNumberOfColumns(); ++c) {
        const E::RowColType eRole = spec.GetCol(c);
        if (!E::IsVariable(eRole, false))
            continue;
        if (data.IsInt64(c, iRow) || data.IsFloat(c, iRow)) {
            split.SetCol(c, E::Excluded, false, true);
        } else {
            split.SetCol(c, VarXTypeToYType(eRole), false, true);
            spec.SetCol(c, E::Excluded, false, true);
            bFound = true;
        }
    }
    // spec was changed only where bFound was set, so it is still as the caller passed it here.
    if (!bFound)
        return ImportSpec(1, 1);
    // The identifiers left in split are not numbers, so a spectral row cannot keep that role
    // there; it becomes the primary identifier row, or a secondary one when split already has a
    // primary.
    if (iRow == split.GetFirstRow(E::SpectralID))
        split.SetRow(iRow, split.GetFirstRow(E::PrimaryVarID) == -1 ? E::PrimaryVarID : E::SecondaryVarID, true);
    return split;
}
} // namespace ncimportutilities
