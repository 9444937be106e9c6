#include "nc/ncimport/ImportData.h"

void ReadSpreadSheetData::Set(int iColumn, int iRow, double dValue)
{
    Set(iColumn, iRow, static_cast<float>(dValue));
}

void ReadSpreadSheetData::Set(int iColumn, int iRow, long lValue)
{
    Set(iColumn, iRow, static_cast<float>(lValue));
}

void ReadSpreadSheetData::Set(int iColumn, int iRow, int iValue)
{
    Set(iColumn, iRow, static_cast<float>(iValue));
}

int ReadSpreadSheetData::GetNextRow(int iRow) const
{
    return iRow + 1;
}
