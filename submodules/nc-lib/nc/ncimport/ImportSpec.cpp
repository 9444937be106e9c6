/*
 * Gives each row and column of an import grid a role and keeps, per role, the lowest index holding
 * it (-1 for none), so that the holders of a role can be walked with a first/next pair. Set
 * changes one role and its first index together; inserting, erasing and resetting adjust both
 * themselves. A specification may own a chain of defaults, which Reset can lay over the fresh
 * roles and which edits can reach one level deep. Where listeners are told of an index, that
 * happens before its role changes. Indices count from 1, vector positions from 0.
 */
#include "nc/ncimport/ImportSpec.h"

#include <algorithm>
#include <stdexcept>

#include "nc/dataset/DatasetComponents.h"
#include "nc/dataset/DateTimeVariableInfo.h"
#include "nc/mat/STRVEC.h"
#include "nc/ncimport/ImportData.h"
#include "nc/util/NCError.h"
#include "utl/DvStdString.h"
#include "utl/Exception.h"

namespace
{
// Column roles that at most one column may hold. Set relies on this to demote the previous holder,
// and GetNextCol to stop after the first.
bool IsSingleColumnRole(ImportSpecEnum::RowColType e)
{
    using E = ImportSpecEnum;
    return e == E::PrimaryObsID || e == E::BatchID || e == E::PhaseID || e == E::UnitID || e == E::PhaseIterationID;
}
} // namespace

ImportSpec::ImportSpec(int iRows, int iCols)
{
    Reset(iRows, iCols, true);
}

// Lays the label series out before the data: variable series become the top rows, observation
// series the leftmost columns. With 2 variable series, 1 observation series and a 10 by 4 matrix
// the specification has 12 rows and 5 columns, and the first variable sits in column 2. Absent
// components count as size 0.
ImportSpec::ImportSpec(const DatasetComponents& c)
{
    const int iVarSeries = c.mpVariableLabels ? static_cast<int>(c.mpVariableLabels->size()) : 0;
    const int iObsSeries = c.mpObservationLabels ? static_cast<int>(c.mpObservationLabels->size()) : 0;
    const int iRows = c.mpDataMatrix ? c.mpDataMatrix->SizeRows() : 0;
    const int iCols = c.mpDataMatrix ? c.mpDataMatrix->SizeColumns() : 0;
    Reset(iVarSeries + iRows, iObsSeries + iCols, false);
    if (iObsSeries >= 1) {
        SetCol(1, PrimaryObsID, false, true);
        const BatchImportSettings* pSettings = c.mpBatchImportSettings.get();
        // Series 1 keeps the primary role even if the batch settings name it, since the loop
        // starts at 2. If two settings name the same series, the first match in the order batch,
        // phase, unit, phase iteration decides.
        for (int k = 2; k <= iObsSeries; ++k) {
            RowColType e = SecondaryObsID;
            if (pSettings && k == pSettings->miBatchSeries)
                e = BatchID;
            else if (pSettings && k == pSettings->miPhaseSeries)
                e = PhaseID;
            else if (pSettings && k == pSettings->miUnitSeries)
                e = UnitID;
            else if (pSettings && k == pSettings->miPhaseIterationSeries)
                e = PhaseIterationID;
            SetCol(k, e, false, true);
        }
    }
    if (iVarSeries >= 1)
        SetRow(1, PrimaryVarID, true);
    for (int k = 2; k <= iVarSeries; ++k)
        SetRow(k, SecondaryVarID, true);
    if (!c.mpVariableInfos)
        return;
    // Variable infos beyond the matrix columns are ignored, as there is no column to give a role
    // to.
    for (std::size_t v = 0; v < c.mpVariableInfos->size() && static_cast<int>(v) < iCols; ++v)
        SetColumnOfVariable(iObsSeries + static_cast<int>(v) + 1, *(*c.mpVariableInfos)[v]);
}

void ImportSpec::SetColumnOfVariable(int iCol, const VariableInfo& info)
{
    const RowColType e = ToColType(&info);
    SetCol(iCol, e, false, true);
    const DateTimeVariableInfo* pDate = info.AsDateTimeVariableInfo();
    // The formats are kept only when both the role and the variable are of the date kind. They are
    // filed under the column index, so inserting or removing columns must shift the key too.
    if ((e == DateTimeY || e == DateTime) && pDate)
        mDateTimeInfos[iCol] =
            CreateDateTimeInfo(pDate->GetParseType(), pDate->GetOriginalFormat(), pDate->GetDatasetFormat(),
                               pDate->GetOrigin(), pDate->GetTimeAccuracy());
}

// The bases are default-constructed, not copied. Reset brings the members to a valid state, and
// the assignment then takes over the roles and the chain of defaults.
ImportSpec::ImportSpec(const ImportSpec& other) : UStreamBase(), ImportSpecEnum()
{
    Reset(1, 1, true);
    *this = other;
}

ImportSpec& ImportSpec::operator=(const ImportSpec& other)
{
    if (this == &other)
        return *this;
    // The level is copied before the defaults are replaced, because other may be a level of this
    // object's own defaults, which SetDefaults frees.
    CopyLevel(other);
    SetDefaults(other.mpDefaults.get());
    return *this;
}

// Copies one specification without its defaults, which SetDefaults needs in order to copy a chain
// level by level. The listeners and the cache are not taken over.
void ImportSpec::CopyLevel(const ImportSpec& other)
{
    miNumRows = other.miNumRows;
    miNumCols = other.miNumCols;
    mRowFirst = other.mRowFirst;
    mColFirst = other.mColFirst;
    mRows = other.mRows;
    mCols = other.mCols;
    miMarkedRow = other.miMarkedRow;
    miMarkedCol = other.miMarkedCol;
    mDateTimeInfos = other.mDateTimeInfos;
    mstrSpectralIDName = other.mstrSpectralIDName;
}

ImportSpec::~ImportSpec()
{
    // Each level is unlinked from the rest before it is freed, so that no
    // destructor frees a chain of its own.
    std::unique_ptr<ImportSpec> pLevel = std::move(mpDefaults);
    while (pLevel) {
        std::unique_ptr<ImportSpec> pNext = std::move(pLevel->mpDefaults);
        pLevel = std::move(pNext);
    }
}

void ImportSpec::CheckRow(int iRow) const
{
    if (iRow < 1 || iRow > miNumRows)
        throw NCInternalError("ImportSpec: row outside the specification");
}

void ImportSpec::CheckCol(int iCol) const
{
    if (iCol < 1 || iCol > miNumCols)
        throw NCInternalError("ImportSpec: column outside the specification");
}

// The 1-based iAfter serves directly as the 0-based start, so the search begins just behind it:
// iAfter 3 starts at vec[3], which is index 4. Passing 0 searches from the first entry.
int ImportSpec::NextHolder(const TypeVec& vec, RowColType eType, int iAfter)
{
    for (std::size_t i = static_cast<std::size_t>(std::max(iAfter, 0)); i < vec.size(); ++i)
        if (vec[i] == eType)
            return static_cast<int>(i) + 1;
    return -1;
}

// Changes one role while keeping first[e] equal to the lowest index holding e. Both checks come
// before any change, so a refused call leaves the roles as they were.
void ImportSpec::Set(TypeToFirst& first, TypeVec& vec, int iIndex, RowColType eType, bool bColumn)
{
    if (first.find(eType) == first.end())
        throw NCInternalError("ImportSpec: role not known on this side");
    if (iIndex < 1 || iIndex > static_cast<int>(vec.size()))
        throw NCInternalError("ImportSpec: index outside the specification");
    // Demote the holder of a single role first, announcing it whatever the
    // caller's notify argument.
    const bool bSingle = bColumn ? IsSingleColumnRole(eType) : (eType == PrimaryVarID || eType == SpectralID);
    if (bSingle) {
        const int iHolder = first[eType];
        if (iHolder >= 1) {
            if (bColumn && mfnColumnChanged)
                mfnColumnChanged(iHolder);
            else if (!bColumn && mfnRowChanged)
                mfnRowChanged(iHolder);
            // The recursion ends after one step, since the secondary roles are not single.
            // Afterwards first[eType] is -1, also when the holder was iIndex itself, which then
            // gets its role back below.
            Set(first, vec, iHolder, bColumn ? SecondaryObsID : SecondaryVarID, bColumn);
        }
    }
    const RowColType eOld = vec[static_cast<std::size_t>(iIndex - 1)];
    // Only losing the first holder moves the entry. With Excluded at 2 and 5, changing 2 moves it
    // to 5. Setting 2 to Excluded again also moves it to 5 for a moment, until the comparison
    // below brings it back to 2.
    if (first[eOld] == iIndex)
        first[eOld] = NextHolder(vec, eOld, iIndex);
    vec[static_cast<std::size_t>(iIndex - 1)] = eType;
    int& rFirst = first[eType];
    if (rFirst == -1 || iIndex < rFirst)
        rFirst = iIndex;
}

void ImportSpec::SetCol(int iCol, RowColType eType, bool bAlsoDefaults, bool bNotify)
{
    if (bNotify && mfnColumnChanged)
        mfnColumnChanged(iCol);
    Set(mColFirst, mCols, iCol, eType, true);
    // The change goes one level down only, as the call passes false for the next one. The defaults
    // must have this column too, or their own range check raises.
    if (bAlsoDefaults && mpDefaults)
        mpDefaults->SetCol(iCol, eType, false, true);
}

void ImportSpec::SetRow(int iRow, RowColType eType, bool bNotify)
{
    if (bNotify && mfnRowChanged)
        mfnRowChanged(iRow);
    Set(mRowFirst, mRows, iRow, eType, false);
}

// Entry k of order names the old row whose role goes to row k: roles A, B, C with order 3, 1, 2
// become C, A, B. The roles are read from a snapshot, because the loop overwrites rows that later
// steps still need.
void ImportSpec::SetRowOrder(const std::vector<int>& order)
{
    if (static_cast<int>(order.size()) != miNumRows)
        throw NCInternalError("ImportSpec::SetRowOrder: order of another size");
    for (int k : order)
        CheckRow(k);
    const TypeVec before = mRows;
    for (int k = 1; k <= miNumRows; ++k) {
        const RowColType e = before[static_cast<std::size_t>(order[static_cast<std::size_t>(k - 1)] - 1)];
        // Compares with the current role, not the snapshot, because an earlier step may have
        // demoted this row. With roles Quantitative, PrimaryVarID and order 2, 1, row 1 becomes
        // primary, which turns row 2 into SecondaryVarID before it gets Quantitative.
        if (mRows[static_cast<std::size_t>(k - 1)] != e)
            SetRow(k, e, true);
    }
}

ImportSpec::RowColType ImportSpec::GetCol(int iCol) const
{
    CheckCol(iCol);
    return mCols[static_cast<std::size_t>(iCol - 1)];
}

ImportSpec::RowColType ImportSpec::GetRow(int iRow) const
{
    CheckRow(iRow);
    return mRows[static_cast<std::size_t>(iRow - 1)];
}

// Makes every row and column Quantitative and then, if asked, lays the defaults over them. The
// marks are cleared in any case, so a caller that wants to keep them must save them first.
void ImportSpec::Reset(int iRows, int iCols, bool bApplyDefaults)
{
    if (iRows < 0 || iCols < 0)
        throw NCInternalError("ImportSpec::Reset: negative size");
    miNumRows = iRows;
    miNumCols = iCols;
    // The keys decide which roles a side accepts: Set refuses a role that has no entry here. The
    // column loop below relies on the roles from Excluded to PhaseIterationConditionY being
    // consecutive in the enumeration.
    mRowFirst = {{Quantitative, 1}, {Excluded, -1}, {PrimaryVarID, -1}, {SecondaryVarID, -1}, {SpectralID, -1}};
    mColFirst.clear();
    mColFirst[Quantitative] = 1;
    for (int e = Excluded; e <= PhaseIterationConditionY; ++e)
        mColFirst[static_cast<RowColType>(e)] = -1;
    mRows.assign(static_cast<std::size_t>(iRows), Quantitative);
    mCols.assign(static_cast<std::size_t>(iCols), Quantitative);
    if (bApplyDefaults && mpDefaults)
        ApplyDefaults();
    miMarkedRow = -1;
    miMarkedCol = -1;
}

// Opens a gap of Excluded entries and shifts the first indices behind it. The gap is Excluded only
// until the caller gives the new entries their role through Set, which then corrects the first
// Excluded index.
void ImportSpec::InsertEntries(Side side, int iStart, int iCount)
{
    if (std::max(iStart, 0) < side.rMarked)
        side.rMarked += iCount;
    side.rVec.insert(side.rVec.begin() + (iStart - 1), static_cast<std::size_t>(iCount), Excluded);
    for (auto& [e, rFirst] : side.rFirst) {
        if (e == Excluded) {
            // With the first Excluded entry at 4, inserting 2 at 2 makes 2 the first while the old
            // one moves to 6. Turning 2 and 3 into Quantitative then moves the entry on to 3 and
            // finally to 6.
            if (rFirst != -1 && iStart < rFirst)
                rFirst = iStart;
        } else if (rFirst != -1 && rFirst >= iStart) {
            rFirst += iCount;
        }
    }
    side.rNum = static_cast<int>(side.rVec.size());
}

void ImportSpec::EraseEntries(Side side, int iStart, int iCount)
{
    // Announced before the erase, while the indices still name the entries that go away.
    if (side.rChanged)
        for (int k = iStart; k < iStart + iCount; ++k)
            side.rChanged(k);
    side.rVec.erase(side.rVec.begin() + (iStart - 1), side.rVec.begin() + (iStart - 1 + iCount));
    // A mark inside the removed range is dropped, one behind it moves up: removing 2 entries at 3
    // clears a mark at 4 and turns 6 into 4.
    if (side.rMarked > 0 && side.rMarked >= iStart)
        side.rMarked = side.rMarked < iStart + iCount ? -1 : side.rMarked - iCount;
    // A first index inside the removed range needs a new search of the shortened vector, while one
    // behind it only shifts. An entry of -1 is left alone, as iStart is at least 1.
    for (auto& [e, rFirst] : side.rFirst)
        if (rFirst >= iStart)
            rFirst = rFirst < iStart + iCount ? FirstHolder(side.rVec, e) : rFirst - iCount;
}

// An iStart of miNumRows + 1 appends. A single role given to several new rows ends up on the last:
// two PrimaryVarID rows at 1 leave row 1 as SecondaryVarID and row 2 as PrimaryVarID.
void ImportSpec::AddRow(int iStart, int iCount, RowColType eType, bool bAlsoDefaults)
{
    if (!IsRowRole(eType) || iCount < 0 || iStart < 1 || iStart > miNumRows + 1)
        throw NCInternalError("ImportSpec::AddRow");
    InsertEntries(RowSide(), iStart, iCount);
    for (int k = iStart; k < iStart + iCount; ++k)
        SetRow(k, eType, false);
    if (bAlsoDefaults && mpDefaults)
        mpDefaults->AddRow(iStart, iCount, eType, false);
}

void ImportSpec::AddColumn(int iStart, int iCount, RowColType eType, bool bAlsoDefaults)
{
    if (!IsColumnRole(eType) || iCount < 0 || iStart < 1 || iStart > miNumCols + 1)
        throw NCInternalError("ImportSpec::AddColumn");
    InsertEntries(ColumnSide(), iStart, iCount);
    for (int k = iStart; k < iStart + iCount; ++k)
        SetCol(k, eType, false, false);
    if (bAlsoDefaults && mpDefaults)
        mpDefaults->AddColumn(iStart, iCount, eType, false);
    // Runs for this level alone; the defaults have already shifted their own date formats in their
    // AddColumn.
    UpdateDateTimeInfoColumnIx(iStart, iCount, true);
}

void ImportSpec::RemoveRow(int iStart, int iCount, bool bAlsoDefaults)
{
    if (iCount < 0 || iStart < 1 || iStart + iCount - 1 > miNumRows)
        throw NCInternalError("ImportSpec::RemoveRow");
    EraseEntries(RowSide(), iStart, iCount);
    if (bAlsoDefaults && mpDefaults)
        mpDefaults->RemoveRow(iStart, iCount, false);
    miNumRows = static_cast<int>(mRows.size());
}

void ImportSpec::RemoveColumn(int iStart, int iCount, bool bAlsoDefaults)
{
    if (iCount < 0 || iStart < 1 || iStart + iCount - 1 > miNumCols)
        throw NCInternalError("ImportSpec::RemoveColumn");
    EraseEntries(ColumnSide(), iStart, iCount);
    if (bAlsoDefaults && mpDefaults)
        mpDefaults->RemoveColumn(iStart, iCount, false);
    miNumCols = static_cast<int>(mCols.size());
    UpdateDateTimeInfoColumnIx(iStart, iCount, false);
}

// Builds a new map, since the keys of a map cannot be changed in place. Inserting 2 columns at 3
// moves the format of column 3 to 5; removing 2 at 3 drops those of 3 and 4 and moves 5 to 3.
void ImportSpec::UpdateDateTimeInfoColumnIx(int iStart, int iCount, bool bInserted)
{
    std::map<int, DateTimeInfo> moved;
    for (auto& [iCol, info] : mDateTimeInfos) {
        if (iCol < iStart)
            moved.emplace(iCol, info);
        else if (bInserted)
            moved.emplace(iCol + iCount, info);
        else if (iCol >= iStart + iCount)
            moved.emplace(iCol - iCount, info);
    }
    mDateTimeInfos = std::move(moved);
}

void ImportSpec::AnnounceNonDefaultRoles() const
{
    if (mfnColumnChanged)
        for (int k = 1; k <= miNumCols; ++k)
            if (mCols[static_cast<std::size_t>(k - 1)] != Quantitative)
                mfnColumnChanged(k);
    if (mfnRowChanged)
        for (int k = 1; k <= miNumRows; ++k)
            if (mRows[static_cast<std::size_t>(k - 1)] != Quantitative)
                mfnRowChanged(k);
}

void ImportSpec::ResetKeepingMarks(int iRows, int iCols)
{
    const int iMarkedRow = miMarkedRow;
    const int iMarkedCol = miMarkedCol;
    // The defaults are not applied, because Transpose sets the role of each row and column itself
    // right afterwards.
    Reset(iRows, iCols, false);
    miMarkedRow = iMarkedRow;
    miMarkedCol = iMarkedCol;
}

// Swaps the sizes and translates each role to its nearest form on the other side. This loses
// detail, so transposing twice need not restore the roles: a BatchID column becomes a
// SecondaryVarID row and then a SecondaryObsID column.
void ImportSpec::Transpose()
{
    // Must come before the reset, while the old indices and roles are still in place for the
    // listeners.
    AnnounceNonDefaultRoles();
    const TypeVec oldCols = mCols;
    const TypeVec oldRows = mRows;
    ResetKeepingMarks(static_cast<int>(oldCols.size()), static_cast<int>(oldRows.size()));
    for (int k = 1; k <= miNumRows; ++k) {
        RowColType e = oldCols[static_cast<std::size_t>(k - 1)];
        switch (e) {
        case Quantitative:
        case Excluded:
            break;
        case PrimaryObsID:
            e = PrimaryVarID;
            break;
        case SecondaryObsID:
        case BatchID:
        case PhaseID:
        case UnitID:
        case PhaseIterationID:
            e = SecondaryVarID;
            break;
        case QuantitativeY:
        case DateTimeY:
        case DateTime:
        case Time:
        case Maturity:
        case BatchCondition:
        case BatchConditionY:
            e = Quantitative;
            break;
        default:
            // Qualitative columns, and the phase and phase-iteration
            // conditions, which have no row form, become excluded rows.
            e = Excluded;
            break;
        }
        SetRow(k, e, true);
    }
    for (int k = 1; k <= miNumCols; ++k) {
        RowColType e = oldRows[static_cast<std::size_t>(k - 1)];
        if (e == PrimaryVarID)
            e = PrimaryObsID;
        else if (e == SecondaryVarID || e == SpectralID)
            e = SecondaryObsID;
        SetCol(k, e, false, true);
    }
}

// Raises for a role that rows cannot have, whereas GetFirstCol answers -1 for an unknown one.
int ImportSpec::GetFirstRow(RowColType eType) const
{
    const auto it = mRowFirst.find(eType);
    if (it == mRowFirst.end())
        throw NCInternalError("ImportSpec::GetFirstRow: not a row role");
    return it->second;
}

int ImportSpec::GetNextRow(RowColType eType, int iAfter) const
{
    // This test comes first, so a walk that has already ended with -1 ends again for any role,
    // without raising.
    if (iAfter <= 0)
        return -1;
    if (eType == PrimaryVarID || eType == SpectralID)
        return -1;
    if (!IsRowRole(eType))
        throw NCInternalError("ImportSpec::GetNextRow: not a row role");
    return NextHolder(mRows, eType, iAfter);
}

int ImportSpec::GetFirstCol(RowColType eType) const
{
    const auto it = mColFirst.find(eType);
    return it == mColFirst.end() ? -1 : it->second;
}

int ImportSpec::GetNextCol(RowColType eType, int iAfter) const
{
    // Set does not demote earlier Time or Maturity columns, but the walk stops after the first of
    // these as well, so SizeCols for such a role counts at most one column.
    if (IsSingleColumnRole(eType) || eType == Time || eType == Maturity || !IsColumnRole(eType))
        return -1;
    return NextHolder(mCols, eType, iAfter);
}

// The leftmost column holding one of the roles, or -1 when none does or the set is empty.
int ImportSpec::GetFirstCol(const std::set<RowColType>& types) const
{
    int iBest = -1;
    for (RowColType e : types) {
        const int i = GetFirstCol(e);
        if (i > 0 && (iBest == -1 || i < iBest))
            iBest = i;
    }
    return iBest;
}

namespace
{
// Tests a range of enumeration values, so the order of the condition roles in the enumeration
// decides what the three callers below find. An iAfter of 0 starts at column 1, a negative one
// finds nothing.
int NextColumnIn(const ImportSpec::TypeVec& cols, int iAfter, int iLow, int iHigh)
{
    if (iAfter < 0)
        return -1;
    for (std::size_t i = static_cast<std::size_t>(iAfter); i < cols.size(); ++i)
        if (cols[i] >= iLow && cols[i] <= iHigh)
            return static_cast<int>(i) + 1;
    return -1;
}
} // namespace

int ImportSpec::GetNextBCColumn(int iAfter) const
{
    return NextColumnIn(mCols, iAfter, BatchCondition, PhaseConditionY);
}

int ImportSpec::GetNextPItCColumn(int iAfter) const
{
    return NextColumnIn(mCols, iAfter, PhaseIterationCondition, PhaseIterationConditionY);
}

int ImportSpec::GetNextConditionColumn(int iAfter) const
{
    return NextColumnIn(mCols, iAfter, BatchCondition, PhaseIterationConditionY);
}

int ImportSpec::SizeCols(const std::function<bool(RowColType)>& pred) const
{
    // Tested up front so that an empty predicate raises even without columns, where count_if would
    // never call it.
    if (!pred)
        throw std::bad_function_call();
    return static_cast<int>(std::count_if(mCols.begin(), mCols.end(), pred));
}

int ImportSpec::SizeRows(const std::function<bool(RowColType)>& pred) const
{
    if (!pred)
        throw std::bad_function_call();
    return static_cast<int>(std::count_if(mRows.begin(), mRows.end(), pred));
}

int ImportSpec::SizeCols(RowColType eType) const
{
    int n = 0;
    for (int i = GetFirstCol(eType); i > 0; i = GetNextCol(eType, i))
        ++n;
    return n;
}

// Walks the holders from first to next. A role that rows cannot have raises in GetFirstRow rather
// than counting as 0.
int ImportSpec::SizeRows(RowColType eType) const
{
    int n = 0;
    for (int i = GetFirstRow(eType); i > 0; i = GetNextRow(eType, i))
        ++n;
    return n;
}

bool ImportSpec::HasColumnType(RowColType eType) const
{
    return std::find(mCols.begin(), mCols.end(), eType) != mCols.end();
}

// Whether some column carries values rather than identifiers or nothing. The last test relies on
// the date, time, maturity and condition roles lying between DateTimeY and
// PhaseIterationConditionY in the enumeration.
bool ImportSpec::HasData() const
{
    return std::any_of(mCols.begin(), mCols.end(), [](RowColType e) {
        return e == Quantitative || e == Qualitative || e == QualitativeY || e == QuantitativeY ||
               (e >= DateTimeY && e <= PhaseIterationConditionY);
    });
}

const ImportSpec::DateTimeInfo* ImportSpec::GetDateTimeInfo(int iCol) const
{
    const auto it = mDateTimeInfos.find(iCol);
    return it == mDateTimeInfos.end() ? nullptr : &it->second;
}

// Replaces the whole chain of defaults with a copy of the given one; null removes it. The copy is
// made in a loop, so its depth does not use up the stack.
void ImportSpec::SetDefaults(const ImportSpec* pDefaults) const
{
    if (!pDefaults) {
        mpDefaults.reset();
        return;
    }
    if (pDefaults == mpDefaults.get())
        return;
    // The whole copy is made before the defaults are replaced: pDefaults may
    // be this specification or a level of its own defaults.
    std::unique_ptr<ImportSpec> pCopy;
    std::unique_ptr<ImportSpec>* pLink = &pCopy;
    for (const ImportSpec* pFrom = pDefaults; pFrom; pFrom = pFrom->mpDefaults.get()) {
        *pLink = std::unique_ptr<ImportSpec>(new ImportSpec());
        (*pLink)->CopyLevel(*pFrom);
        // CopyLevel leaves the defaults of the new level empty; the next round hangs its copy
        // there.
        pLink = &(*pLink)->mpDefaults;
    }
    mpDefaults = std::move(pCopy);
}

void ImportSpec::ApplyDefaults()
{
    if (!mpDefaults)
        return;
    const ImportSpec& d = *mpDefaults;
    // Only the common part is covered: with defaults for 10 columns and a specification of 8, the
    // last two are ignored, and in the opposite case columns 9 and 10 keep the role they have.
    for (int k = 1; k <= std::min(d.miNumRows, miNumRows); ++k)
        SetRow(k, d.mRows[static_cast<std::size_t>(k - 1)], true);
    for (int k = 1; k <= std::min(d.miNumCols, miNumCols); ++k) {
        SetCol(k, d.mCols[static_cast<std::size_t>(k - 1)], false, true);
        if (const DateTimeInfo* p = d.GetDateTimeInfo(k))
            mDateTimeInfos[k] = *p;
    }
}

void ImportSpec::ClaimCache(ImportSpec& other)
{
    // The cache is moved, not copied. If other has none, the one held here stays.
    if (other.mpCache)
        mpCache = std::move(other.mpCache);
}

ImportSpec::DateTimeInfo ImportSpec::CreateDateTimeInfo(DvTimeUtl::EParseType eParse,
                                                        const std::string& strImportFormat,
                                                        const std::string& strDisplayFormat,
                                                        const DvTimeUtl::SimpDateTime& offset,
                                                        DvTimeUtl::ETimeAccuracy eAccuracy)
{
    DateTimeInfo info;
    info.meParseType = eParse;
    info.mstrImportFormat = strImportFormat;
    info.mstrDisplayFormat = strDisplayFormat;
    info.mOffset = offset;
    info.meAccuracy = eAccuracy;
    return info;
}

// Lists the distinct texts of a column over its Quantitative rows, sorted and without differences
// in case. Empty texts, which is how missing cells read, and the given missing text are left out.
std::shared_ptr<NCStringVector> ImportSpec::GetQualSettings(const WriteSpreadSheetData& data, int iCol,
                                                            const char* szMissingText) const
{
    const int iFirst = GetFirstRow(Quantitative);
    if (iFirst < 1)
        throw Exception(ExceptionMessage("All data excluded from dataset"));
    const std::string strMissing = szMissingText ? szMissingText : "";
    // Byte order first, so that of texts equal without case the first in
    // byte order survives the stable re-sort below.
    std::set<std::string> distinct;
    // Rows are limited to those that both the data and the specification have.
    const int iRows = std::min(data.GetNumberOfRows(), miNumRows);
    for (int r = iFirst; r <= iRows; ++r) {
        if (mRows[static_cast<std::size_t>(r - 1)] != Quantitative)
            continue;
        std::string strText = data.GetStringValue(iCol, r);
        if (!strText.empty() && strText != strMissing)
            distinct.insert(std::move(strText));
    }
    std::vector<std::string> sorted(distinct.begin(), distinct.end());
    const std::locale loc;
    std::stable_sort(sorted.begin(), sorted.end(), [&loc](const std::string& a, const std::string& b) {
        return DvStdString::CompareNumberNoCase(a, b, loc) < 0;
    });
    // unique only compares neighbours, so it must use the same comparison and locale as the sort.
    // The texts b, A, a leave the set as A, a, b, and dropping the second of the equal pair gives
    // A, b.
    sorted.erase(std::unique(sorted.begin(), sorted.end(),
                             [&loc](const std::string& a, const std::string& b) {
                                 return DvStdString::CompareNumberNoCase(a, b, loc) == 0;
                             }),
                 sorted.end());
    return std::make_shared<NCStringVector>(sorted);
}

// Answers whether the rows look like one per batch, or per phase and iteration of a batch.
// Condition columns without any variable settle it at once; otherwise two successive Quantitative
// rows with the same identifiers make the answer false.
bool ImportSpec::IsBatchConditionDS(const WriteSpreadSheetData& data) const
{
    const int iBatch = GetFirstCol(BatchID);
    if (iBatch < 1)
        return false;
    const bool bConditions = std::any_of(mCols.begin(), mCols.end(), [](RowColType e) { return IsCondition(e); });
    const bool bVariables = std::any_of(mCols.begin(), mCols.end(), [](RowColType e) { return IsVariable(e, false); });
    if (bConditions && !bVariables)
        return true;
    if (GetFirstRow(Quantitative) < 1)
        return false;
    const int iPhase = GetFirstCol(PhaseID);
    const int iIteration = GetFirstCol(PhaseIterationID);
    std::string strBatch, strPhase, strIteration;
    // Only successive rows are compared: batches 1, 2, 1 pass, while 1, 1, 2 do not. The first row
    // is compared with empty texts, so one whose identifiers are all empty gives false. The data
    // must cover each Quantitative row of the specification, as the walk is not limited to the
    // data's row count.
    for (int r = GetFirstRow(Quantitative); r > 0; r = GetNextRow(Quantitative, r)) {
        std::string b = data.GetStringValue(iBatch, r);
        std::string p = iPhase > 0 ? data.GetStringValue(iPhase, r) : std::string();
        std::string i = iIteration > 0 ? data.GetStringValue(iIteration, r) : std::string();
        if (b == strBatch && i == strIteration && (iPhase < 1 || p == strPhase))
            return false;
        strBatch = std::move(b);
        strPhase = std::move(p);
        strIteration = std::move(i);
    }
    return true;
}
