// ProjectData: construction, row adjustment, text rendering and sorting.
#include "nc/results/ProjectData.h"

#include <algorithm>
#include <numeric>
#include <utility>

#include "nc/dataset/DateTimeVariableInfo.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/Variables.h"
#include "nc/results/ColumnIDsDetail.h"
#include "nc/project/TableProjectServices.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/workset/ColumnTerm.h"
#include "utl/Precondition.h"

using NCMissing::kMis;
using NCMissing::kMisDouble;
using NCMissing::kMisInt;

// Checks sizes after the members are set; a mismatch throws, so no table with disagreeing
// identifiers and values comes into being. Scaling and offset stay unset here, which the getters
// read as 1 and 0.
ProjectData::ProjectData(const RowIDs& rows, const ColumnIDs& columns, const NCFloatMatrix& values)
    : mRowIDs(rows), mColumnIDs(columns), mData(values)
{
    if (const auto pProject = columns.GetProject())
        mOriginalColumnIDs = ColumnIDs(*pProject);
    if (rows.Size() != values.SizeRows() || values.SizeColumns() != columns.Size())
        throw NCError(ExceptionMessage("Could not create data."), NCError::Level2);
}

// Written out because the unique_ptr member rules out a generated copy. A new data member must be
// added to this list, or copies will silently carry its default.
ProjectData::ProjectData(const ProjectData& other)
    : mRowIDs(other.mRowIDs),
      mColumnIDs(other.mColumnIDs),
      mData(other.mData),
      mScaling(other.mScaling),
      mOffset(other.mOffset),
      mbAdjusted(other.mbAdjusted),
      mOriginalColumnIDs(other.mOriginalColumnIDs),
      mpOriginalColumns(other.mpOriginalColumns ? std::make_unique<std::vector<std::set<int>>>(*other.mpOriginalColumns)
                                                : nullptr),
      muHierarchicalState(other.muHierarchicalState)
{}

ProjectData::~ProjectData() = default;

// Rows are 1-based. A row appended after an adjustment lies past the recorded vector: with three
// recorded scales, row 4 reads 1.
float ProjectData::GetScaling(int iRow) const
{
    DV_PRECONDITION(iRow > 0);
    return iRow > mScaling.Size() ? 1.0f : mScaling[iRow];
}

float ProjectData::GetOffset(int iRow) const
{
    DV_PRECONDITION(iRow > 0);
    return iRow > mOffset.Size() ? 0.0f : mOffset[iRow];
}

// Tells whether a scale is recorded, not whether it changes anything: a recorded 1 counts too.
// Unlike the getters it answers false for a row below 1.
bool ProjectData::HasScaling(int iRow) const
{
    return mScaling.Size() > 0 && iRow > 0 && iRow <= mScaling.Size();
}

void ProjectData::SetFloatFormat(const char* szFormat)
{
    DV_PRECONDITION(szFormat != nullptr);
    // Checked before the loop, so a refused format leaves the rows as they were. An empty string
    // skips the check and is handed on.
    if (*szFormat && !ColumnIDsDetail::IsSafeFloatFormat(szFormat))
        throw NCError(ExceptionMessage("Not a float format: {1}") % szFormat, NCError::Level2);
    for (int r = 1; r <= mRowIDs.Size(); ++r)
        mRowIDs.GetEntry(r).SetFloatFormat(szFormat);
}

void ProjectData::RemoveSubstringFromRowNames(std::string strText)
{
    mRowIDs.RemoveSubstringFromNames(strText);
}

void ProjectData::Reserve(int n)
{
    mRowIDs.Reserve(n);
    mData.ReserveRows(n);
}

std::string ProjectData::PrintValue(int iRow, float v) const
{
    // Formats enter only through the checked setters: one float conversion.
    return ColumnIDsDetail::PrintFloat(mRowIDs.GetFloatFormat(iRow), static_cast<double>(v));
}

std::string ProjectData::GetDataAsString(int iRow, int iColumn) const
{
    DV_PRECONDITION(iRow > 0 && iRow <= mData.SizeRows());
    DV_PRECONDITION(iColumn > 0 && iColumn <= mData.SizeColumns());
    const float v = mData[iRow][iColumn];
    if (v == kMis)
        return "--";
    if (mRowIDs.IsQualitative(iRow))
        return mRowIDs.Decode(iRow, v);
    // Must come before the time decoding: a row with a recorded scale prints as a number, since
    // its adjusted value need no longer be a time.
    if (HasScaling(iRow))
        return PrintValue(iRow, v);
    if (mRowIDs.IsDecodeTime(iRow)) {
        const auto source = mColumnIDs.GetSource();
        // With these sources the column's variable, not the row, knows how to decode a time. Other
        // sources leave it to the row entry.
        if (source == ColumnIDs::VarDS || source == ColumnIDs::ColumnTerm) {
            unsigned int uID = 0;
            bool bHaveID = false;
            if (source == ColumnIDs::VarDS) {
                uID = mColumnIDs.GetIDs()[iColumn];
                bHaveID = true;
            } else if (const ColumnTerm* pTerm = mColumnIDs.GetColumnTerm(iColumn)) {
                bHaveID = ColumnIDsDetail::SingleMother(*pTerm, uID);
            }
            const auto pProject = mColumnIDs.GetProject();
            // Without an ID, a project or date-time information for the variable, the value falls
            // through to plain number printing.
            if (bHaveID && pProject) {
                const VariableInfo* pInfo = pProject->GetVariables().GetVariableInfo(uID);
                if (pInfo && pInfo->AsDateTimeVariableInfo())
                    return pInfo->AsDateTimeVariableInfo()->Decode(v);
            }
            return PrintValue(iRow, v);
        }
        return mRowIDs.Decode(iRow, v);
    }
    return PrintValue(iRow, v);
}

// ---- count row, adjustment ----------------------------------------------------------------------

void ProjectData::AppendNumRow(const NCFloatVector* pCustomNumRow, const char* szFormat)
{
    const int iSizeColumns = mData.SizeColumns();
    // Reported under the source name the table's invariants have always had.
    DV_PRECONDITION_AT(!pCustomNumRow || pCustomNumRow->Size() == iSizeColumns, "pCustomNumRow->Size() == iSizeColumns",
                       "submodules/nc-lib/nc/project/ProjectData");
    const auto pProject = mColumnIDs.GetProject();
    DV_PRECONDITION(pProject != nullptr);
    RowIDs row("Num", *pProject);
    row.GetEntry(1).SetFloatFormat(szFormat);
    NCFloatVector values(iSizeColumns);
    // Without custom values, a table of three columns gets 1, 2, 3.
    for (int k = 1; k <= iSizeColumns; ++k)
        values(k, pCustomNumRow ? (*pCustomNumRow)[k] : static_cast<float>(k));
    // Matrix and identifiers must both grow, or their row counts part. The adjustment vectors stay
    // as they are, so the new row counts as unadjusted.
    mData.InsertRow(mData.SizeRows() + 1, values);
    mRowIDs.Append(row);
}

// Each value d becomes o + s * d. A first adjustment applies the pair directly. A later one either
// builds on the adjusted values (bCombine) or first undoes the recorded pair. With 2 and 1
// recorded, a stored 11 goes back to 5, and the new pair 3 and 4 makes it 19.
void ProjectData::AdjustRows(const NCFloatVector& scale, const NCFloatVector& offset, bool bCombine)
{
    const int iRows = mData.SizeRows();
    if (scale.Size() != iRows || offset.Size() != iRows)
        throw NCInternalError("ProjectData::AdjustRows", ExceptionMessage("Wrong size of arguments."));
    NCFloatVector newScaling = scale;
    NCFloatVector newOffset = offset;
    // Vectors share storage until written, so the copies are detached before the loop writes to
    // them and the caller's vectors keep their values.
    newScaling.ForceUnlink();
    newOffset.ForceUnlink();
    for (int r = 1; r <= iRows; ++r) {
        const double s = scale[r];
        const double o = offset[r];
        // The recorded pair of the row (1 and 0 past the end).
        const double s1 = GetScaling(r);
        const double o1 = GetOffset(r);
        // Records one pair equal to both steps: scale 2, offset 1, then scale 3, offset 4 give
        // scale 6 and offset 4 + 3 * 1 = 7. An original 5 was stored as 11 and becomes 37, which
        // is also 7 + 6 * 5. A missing scale makes both totals missing, a missing offset just the
        // total offset.
        if (mbAdjusted && bCombine) {
            // The total adjustment of the unadjusted values: s*(o1 + s1*u) + o.
            const bool bMissing = s == kMisDouble || s1 == kMisDouble;
            newScaling(r, bMissing ? kMis : static_cast<float>(s * s1));
            newOffset(r, bMissing || o == kMisDouble || o1 == kMisDouble ? kMis : static_cast<float>(o + s * o1));
        }
        const bool bReplace = mbAdjusted && !bCombine;
        // A scale of 0 has mapped the whole row to one number, so the earlier values cannot be
        // recovered and become missing on replacement.
        const bool bInvertible = s1 != 0.0 && s1 != kMisDouble && o1 != kMisDouble;
        for (int c = 1; c <= mData.SizeColumns(); ++c) {
            const float v = mData[r][c];
            if (v == kMis)
                continue;
            double d = v;
            if (bReplace) {
                // The new pair replaces the recorded one: undo it first.
                if (!bInvertible) {
                    mData(r, c, kMis);
                    continue;
                }
                d = (d - o1) / s1;
            }
            mData(r, c, static_cast<float>(o + s * d));
        }
    }
    // Stored after the loop because GetScaling and GetOffset must still return the previous pair
    // for the rows to come.
    mScaling = newScaling;
    mOffset = newOffset;
    mbAdjusted = true;
}

// ---- sorting --------------------------------------------------------------------------------

void ProjectData::ReorderColumns(const NCIntVector& order)
{
    // order is a permutation of the columns. The original-column sets belong
    // to their columns and move with them, or a selection translated through
    // the record after a sort would name another column's originals.
    const bool bMoveSets = mpOriginalColumns && static_cast<int>(mpOriginalColumns->size()) == order.Size() &&
                           order.Size() == mData.SizeColumns();
    // order[k] is the old position of the column that moves to place k: 3, 1, 2 brings column 3 to
    // the front. Identifiers, values and sets must all follow this same reading.
    mColumnIDs.Reduce(order);
    mData.ReduceColumns(order);
    if (bMoveSets) {
        std::vector<std::set<int>> sets;
        sets.reserve(mpOriginalColumns->size());
        for (int k = 1; k <= order.Size(); ++k)
            sets.push_back(std::move((*mpOriginalColumns)[static_cast<size_t>(order[k] - 1)]));
        mpOriginalColumns->swap(sets);
    }
}

// Sorts positions rather than columns, so compare sees an unchanged table until the order is
// final. IsBefore must be a strict order, false for equal columns; ties keep their present order.
void ProjectData::FreeSort(const ProjectDataCompare& compare)
{
    const int K = mData.SizeColumns();
    std::vector<int> positions(static_cast<size_t>(K));
    std::iota(positions.begin(), positions.end(), 1);
    std::stable_sort(positions.begin(), positions.end(), [&](int a, int b) { return compare.IsBefore(*this, a, b); });
    NCIntVector order(K);
    for (int k = 1; k <= K; ++k)
        order(k) = positions[static_cast<size_t>(k - 1)];
    ReorderColumns(order);
}

// Sorts by the last listed row first and the primary key last; stability keeps the earlier passes
// as tie-breakers. The result refers to the arrangement before the final pass: if the passes give
// 2, 1, 3 and then 3, 1, 2, the original columns end up as 3, 2, 1 but 3, 1, 2 is returned.
NCIntVector ProjectData::SortByRows(const IntegerList& rows, bool bDescending)
{
    const int K = mData.SizeColumns();
    NCIntVector result(K, kMisInt);
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        const int r = *it;
        DV_PRECONDITION(r >= 1);
        if (r > mData.SizeRows())
            continue;
        // Rebuilt on every pass, because the previous pass has moved the columns and k must mean
        // their current position.
        std::vector<std::pair<float, int>> pairs;
        pairs.reserve(static_cast<size_t>(K));
        for (int k = 1; k <= K; ++k)
            pairs.emplace_back(mData[r][k], k);
        // The value alone orders; -99 takes part as a number.
        if (bDescending)
            std::stable_sort(pairs.begin(), pairs.end(),
                             [](const auto& a, const auto& b) { return a.first > b.first; });
        else
            std::stable_sort(pairs.begin(), pairs.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
        NCIntVector order(K);
        for (int k = 1; k <= K; ++k)
            order(k) = pairs[static_cast<size_t>(k - 1)].second;
        ReorderColumns(order);
        result = order;
    }
    return result;
}
