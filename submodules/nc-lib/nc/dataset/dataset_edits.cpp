// The edits of a dataset: values, variables, observations, name and type.
#include <algorithm>
#include <cctype>

#include "nc/dataset/NCDataSetSignals.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/dataset.h"
#include "nc/util/MissingValue.h"
#include "utl/DvString.h"
#include "utl/Precondition.h"
#include "utl/UserComm.h"
#include "utl/scope_exit.h"

using NCMissing::kMis;
using NCMissing::kMisInt;

// Changes a dataset in memory and tells the rest of the program about it. Column c of mpDataMatrix
// belongs to entry c of mpVarIDs and row r to entry r of mpObservationInfoVector, so inserts and
// removals touch both sides at the same 1-based position. Where an edit can invalidate models, the
// project is asked to delete them before a value or position changes, and a refusal leaves the
// matrix as it was. The edits set mbIsDirty, and those that alter values, shape or name raise a
// signal once the change is in place.
void NCDataSet::Save() const
{
    if (const auto pProject = GetProject())
        pProject->SaveDataSet(shared_from_this());
}

void NCDataSet::SaveDataSetInfo() const
{
    if (const auto pProject = GetProject())
        pProject->SaveDataSetInfo();
}

// Returns false without a project, so an edit that needs this check is then refused. A null
// pVarIDs limits the deletion to no particular variables; RemoveObservation uses it that way.
bool NCDataSet::DeleteDependentModels(const NCIntegralVector<unsigned int, 0u>* pVarIDs, bool bConfirm) const
{
    const auto pProject = GetProject();
    if (!pProject)
        return false;
    if (bConfirm)
        return pProject->DeleteAllModels(miNumber, pVarIDs);
    // The muted sink replaces the current one only for this call. It is declared before the guard,
    // so the guard puts the previous sink back before mute is destroyed, on an exception too.
    MuteUserComm mute;
    UserComm* pPrevious = UserComm::SetUserComm(&mute);
    scope_exit restore([pPrevious] { UserComm::SetUserComm(pPrevious); });
    return pProject->DeleteAllModels(miNumber, pVarIDs);
}

// Works in a fixed order: record the old value if asked, settle the dependent models, write,
// signal. With both model flags false the models are not touched. If both are set, bConfirmModels
// decides and the question is not muted.
bool NCDataSet::SetValue(int row, int column, float fValue, bool bKeepOriginal, bool bConfirmModels,
                         bool bConfirmModelsSilently)
{
    DV_PRECONDITION(row >= 1 && row <= SizeObservations() && column >= 1 && column <= SizeVariables());
    const unsigned int u = (*mpVarIDs)[column];
    const float w = (*mpDataMatrix)[row][column];
    if (bKeepOriginal) {
        const ObservationInfo* pObs = (*mpObservationInfoVector)[row];
        // Rows without an observation info share the key UNIQUEID_UNKNOWN.
        const unsigned int o = pObs ? pObs->GetUniqueID() : UNIQUEID_UNKNOWN;
        auto it = mmapTrimIndex.find(u);
        if (it == mmapTrimIndex.end()) {
            // The map gives each variable its index in mvecOriginalValues, taken before the vector
            // grows: 0 for the first variable, 1 for the next. mvecTrimdVars grows in step, so the
            // three containers must be extended and cleared together.
            it = mmapTrimIndex.emplace(u, static_cast<std::int32_t>(mvecOriginalValues.size())).first;
            mvecOriginalValues.emplace_back();
            mvecTrimdVars.push_back(std::make_shared<TrimdVarStruct>());
        }
        // An emplace does not overwrite an entry already stored for this observation. For a cell
        // edited from 1 to 2 to 3, the 1 is not lost.
        mvecOriginalValues[static_cast<size_t>(it->second)].emplace(o, w);
    }
    if (bConfirmModels || bConfirmModelsSilently) {
        const NCIntegralVector<unsigned int, 0u> ids{u};
        if (!DeleteDependentModels(&ids, bConfirmModels))
            return false;
    }
    (*mpDataMatrix)(row, column, fValue);
    mbIsDirty = true;
    // Listeners get the cell with its old value w, which is why w is read before the write.
    NCSignals::RaiseDataSetValueChanged(*this, {{{row, column}, w}});
    return true;
}

// Turns the text into a number with the variable's own encoding and hands it to the numeric
// overload. Returns false for an unknown variable or a refused text, before anything is changed. A
// null text counts as empty.
bool NCDataSet::SetValue(int row, int column, const char* szText, bool bKeepOriginal, bool bConfirmModels,
                         bool bConfirmModelsSilently)
{
    const VariableInfo* pInfo = GetVariableInfo(column);
    if (!pInfo)
        return false;
    const std::string text = szText ? szText : "";
    const float v = pInfo->Encode(text);
    if (v == kUnencodableValue)
        return false;
    // A text that is neither blank nor -99 but encodes as missing could not
    // be read (a quantitative typo): refused instead of erasing the cell.
    float literal = 0;
    // Empty text counts as blank, since all_of is true for an empty range. The cast is needed
    // because isspace is undefined for negative char values.
    const bool bBlank =
        std::all_of(text.begin(), text.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; });
    // Traced: "" encodes as missing, is blank and passes, so the cell is emptied; "-99" passes
    // through the literal comparison; "1x2", if it encodes as missing, is refused. The literal may
    // be compared only after ToFloat has succeeded.
    if (v == kMis && !bBlank && !(DvString::ToFloat(text.c_str(), literal) && literal == kMis))
        return false;
    return SetValue(row, column, v, bKeepOriginal, bConfirmModels, bConfirmModelsSilently);
}

// Replaces the whole matrix, so its shape must match the identifiers and observations, which stay
// as they are. The empty list in the signal means that no single cells or old values are reported.
void NCDataSet::SetValues(const NCDataMatrix<float>* pValues)
{
    DV_PRECONDITION_MSG(pValues && pValues->SizeRows() == SizeObservations() &&
                            SizeVariables() == pValues->SizeColumns(),
                        "pDSMat->SizeRows() == SizeObservations() && SizeVariables() == pDSMat->SizeColumns()");
    *mpDataMatrix = *pValues;
    mbIsDirty = true;
    NCSignals::RaiseDataSetValueChanged(*this, {});
}

// pValues is read from index 1 to match the matrix rows: 5 observations need an array of at least
// 6 floats.
bool NCDataSet::SetColValues(const float* pValues, std::size_t nValues, int column)
{
    DV_PRECONDITION(pValues != nullptr && column >= 1 && column <= SizeVariables());
    DV_PRECONDITION_MSG(nValues > static_cast<std::size_t>(SizeObservations()),
                        "the array holds an element for every row after the unused element 0");
    for (int k = 1; k <= SizeObservations(); ++k)
        (*mpDataMatrix)(k, column, pValues[k]);
    mbIsDirty = true;
    NCSignals::RaiseDataSetValueChanged(*this, {});
    return true;
}

// The vector itself counts from 1, so one element per row is enough here, unlike the float
// overload. Integers above 16777216 in magnitude can be rounded by the conversion to float.
bool NCDataSet::SetColValues(NCIntegralVector<int, kMisInt> values, int column)
{
    DV_PRECONDITION(column >= 1 && column <= SizeVariables() && values.Size() >= SizeObservations());
    for (int k = 1; k <= SizeObservations(); ++k)
        (*mpDataMatrix)(k, column, static_cast<float>(values[k]));
    mbIsDirty = true;
    NCSignals::RaiseDataSetValueChanged(*this, {});
    return true;
}

// Reserves capacity only; sizes and contents stay. Each matrix row has its own storage and is
// reserved separately.
void NCDataSet::ReserveVars(int count)
{
    DV_PRECONDITION(count >= 0);
    for (int r = 1; r <= mpDataMatrix->SizeRows(); ++r)
        (*mpDataMatrix)(r).GetRowVector().Reserve(count);
    mpVarIDs->reserve(count);
}

// Turns a requested position into a valid insertion point. With size 5, both -1 and 9 give 6
// (append) and 3 stays 3; 0 violates the precondition.
int NCDataSet::InsertPosition(int position, int size)
{
    DV_PRECONDITION(position == -1 || position >= 1);
    return (position == -1 || position > size) ? size + 1 : position;
}

// Inserts the columns and their identifiers at the same place but writes no values into them. A
// caller that fills the columns afterwards passes bRaise false and signals itself.
void NCDataSet::AddVariables(const NCIntegralVector<unsigned int, 0u>& varIDs, int position, bool bRaise)
{
    const int at = InsertPosition(position, SizeVariables());
    const int n = varIDs.Size();
    if (n > 0) {
        mpDataMatrix->InsertColumns(at, n);
        mpVarIDs->Insert(at, n);
        // With at = 4 and two identifiers, varIDs[1] goes to position 4 and varIDs[2] to 5.
        for (int k = 1; k <= n; ++k)
            (*mpVarIDs)(at + k - 1) = varIDs[k];
    }
    mbIsDirty = true;
    mbSortStateKnown = false;
    if (bRaise)
        NCSignals::RaiseVarObsAdded(*this, n, 0);
}

// Each array in columns is read from element 1 to the number of observations, while the outer
// vector counts from 0 and varIDs from 1.
void NCDataSet::AppendColumns(const NCIntegralVector<unsigned int, 0u>& varIDs,
                              const std::vector<const float*>& columns)
{
    const int n = varIDs.Size();
    DV_PRECONDITION_MSG(columns.size() == static_cast<std::size_t>(n), "one column of values per identifier");
    DV_PRECONDITION(std::none_of(columns.begin(), columns.end(), [](const float* p) { return p == nullptr; }));
    if (n == 0)
        return;
    // Must be taken before AddVariables enlarges the dataset: with 3 variables the new columns
    // start at 4.
    const int first = SizeVariables() + 1;
    // The signal is held back until the values are written, so listeners do not meet unfilled
    // columns.
    AddVariables(varIDs, -1, false);
    // Row by row: the matrix keeps its rows whole.
    for (int r = 1; r <= SizeObservations(); ++r)
        for (int k = 0; k < n; ++k)
            (*mpDataMatrix)(r, first + k, columns[static_cast<std::size_t>(k)][r]);
    NCSignals::RaiseVarObsAdded(*this, n, 0);
    NCSignals::RaiseDataSetValueChanged(*this, {});
}

// Row counterpart of AddVariables: the new rows get no values here. It also marks the batch
// information stale, because that depends on the observations.
void NCDataSet::AddObservationInfos(const ObservationInfoVector& infos, int position, bool bRaise)
{
    const int at = InsertPosition(position, SizeObservations());
    const int n = infos.Size();
    if (n > 0) {
        mpDataMatrix->InsertRows(at, n);
        mpObservationInfoVector->Insert(at, infos);
    }
    mbIsDirty = true;
    mbBatchInfoStale = true;
    mbSortStateKnown = false;
    if (bRaise)
        NCSignals::RaiseVarObsAdded(*this, 0, n);
}

// Requires ascending positions without duplicates. Going from the back keeps the lower ones valid:
// for {2, 5} row 5 goes first, whereas removing 2 first would shift the old 5 to 4. The result
// lists positions as they were before the removal, in the order given, with names read while the
// entries still exist.
std::vector<std::pair<int, std::string>> NCDataSet::RemoveFromBack(const NCIntegralVector<int, kMisInt>& positions,
                                                                   bool bRows)
{
    std::vector<std::pair<int, std::string>> removed(static_cast<size_t>(positions.Size()));
    for (int k = positions.Size(); k >= 1; --k) {
        const int p = positions[k];
        if (bRows) {
            DV_PRECONDITION_MSG(p != -1 && p >= 1 && p <= mpObservationInfoVector->Size(),
                                "iPos != -1 && iPos <= mpObservationInfoVector->Size()");
            // Announced by its identifier in the first shown series.
            removed[static_cast<size_t>(k - 1)] = {p, GetObservationID(p, 1)};
            mpDataMatrix->RemoveRows(p, 1);
            mpObservationInfoVector->Remove(p);
        } else {
            DV_PRECONDITION_MSG(p != -1 && p >= 1 && p <= mpVarIDs->Size(), "iPos != -1 && iPos <= mpVarIDs->Size()");
            removed[static_cast<size_t>(k - 1)] = {p, GetVariableID(p, 1)};
            // When the matrix has no rows and fewer than p columns, only the identifier is
            // removed.
            if (mpDataMatrix->SizeRows() > 0 || mpDataMatrix->SizeColumns() >= p)
                mpDataMatrix->RemoveColumns(p, 1);
            mpVarIDs->RemoveValues(p, 1);
        }
    }
    return removed;
}

// pColumns is also an output: it comes back empty when the models could not be deleted, telling
// the caller that no column was removed. Positions must ascend, as RemoveFromBack requires.
bool NCDataSet::RemoveVariable(NCIntegralVector<int, kMisInt>* pColumns, bool bConfirmModels, bool bSkipModelCheck)
{
    DV_PRECONDITION_MSG(pColumns != nullptr, "pVar != nullptr");
    mbIsDirty = true;
    mbBatchInfoStale = true;
    NCIntegralVector<unsigned int, 0u> ids(pColumns->Size());
    for (int k = 1; k <= pColumns->Size(); ++k) {
        const int p = (*pColumns)[k];
        DV_PRECONDITION_MSG(p != -1 && p >= 1 && p <= mpVarIDs->Size(), "iPos != -1 && iPos <= mpVarIDs->Size()");
        // Identifiers are collected before any removal, while the positions still point at the
        // right variables.
        ids(k) = (*mpVarIDs)[p];
    }
    if (!bSkipModelCheck && !DeleteDependentModels(&ids, bConfirmModels)) {
        *pColumns = NCIntegralVector<int, kMisInt>();
        return false;
    }
    const auto removed = RemoveFromBack(*pColumns, false);
    NCSignals::RaiseVarObsDeleted(*this, removed, {});
    return true;
}

// Passes no variable list, since losing a row touches the data of every variable. On refusal pRows
// comes back empty.
bool NCDataSet::RemoveObservation(NCIntegralVector<int, kMisInt>* pRows, bool bConfirmModels, bool bSkipModelCheck)
{
    DV_PRECONDITION_MSG(pRows != nullptr, "pObs != nullptr");
    mbIsDirty = true;
    mbBatchInfoStale = true;
    if (!bSkipModelCheck && !DeleteDependentModels(nullptr, bConfirmModels)) {
        *pRows = NCIntegralVector<int, kMisInt>();
        return false;
    }
    const auto removed = RemoveFromBack(*pRows, true);
    NCSignals::RaiseVarObsDeleted(*this, {}, removed);
    return true;
}

// Swaps the identifier only; the values of the column stay and no signal is raised. For dataset
// number 1 the call returns without effect.
void NCDataSet::ChangeVarID(unsigned int uUniqueID, int column)
{
    DV_PRECONDITION(column >= 1 && column <= SizeVariables());
    // Stored projects key on the first dataset's identifiers: they stay.
    if (miNumber == 1)
        return;
    (*mpVarIDs)(column) = uUniqueID;
    mbIsDirty = true;
    mbSortStateKnown = false;
}

void NCDataSet::RemoveObservationID(int entry)
{
    DV_PRECONDITION(entry >= 1 && entry <= static_cast<int>(mvecUsedObsAliases.size()));
    if (entry < static_cast<int>(mvecUsedObsAliases.size()))
        mvecUsedObsAliases.erase(mvecUsedObsAliases.begin() + entry);
    mbIsDirty = true;
    mbBatchInfoStale = true;
    const std::string name = entry <= SizeObservations() ? GetObservationID(entry, 1) : std::string();
    NCSignals::RaiseVarObsDeleted(*this, {}, {{entry, name}});
}

void NCDataSet::SetName(const std::string& strName)
{
    // Kept because the signal reports the old name after mstrName has been overwritten.
    std::string previous = mstrName;
    mstrName = strName;
    mbIsDirty = true;
    SaveDataSetInfo();
    NCSignals::RaiseDataSetNameChanged(*this, std::move(previous));
}

void NCDataSet::SetImportLog(const char* szText)
{
    mstrImportLog = szText ? szText : "";
    mbIsDirty = true;
}

void NCDataSet::SetSource(int iFlags, unsigned int uSourceID)
{
    mbIsDirty = true;
    // Flags without a batch bit inherit the current ones, so a dataset marked eBatchLevel stays so
    // when other flags are set. A batch bit in iFlags replaces the old bits instead. The source
    // identifier is dropped only if the combined result is still eRegular.
    if ((iFlags & (eBatchLevel | eBatchCondition)) == 0) {
        iFlags |= miDataType & (eBatchLevel | eBatchCondition);
        if (iFlags == eRegular)
            uSourceID = UNIQUEID_UNKNOWN;
    }
    miDataType = iFlags;
    muSourceID = uSourceID;
}

// Removes the variables, then the observations, with muted model deletion. The position lists are
// built as 1 to n, the ascending order RemoveFromBack needs.
void NCDataSet::clear()
{
    mbBatchInfoStale = true;
    NCIntegralVector<int, kMisInt> columns(SizeVariables());
    for (int k = 1; k <= columns.Size(); ++k)
        columns(k) = k;
    RemoveVariable(&columns, false, false);
    NCIntegralVector<int, kMisInt> rows(SizeObservations());
    for (int k = 1; k <= rows.Size(); ++k)
        rows(k) = k;
    RemoveObservation(&rows, false, false);
    // The original values, their index and the trimming records refer to each other by position
    // and are emptied together.
    mvecOriginalValues.clear();
    mmapTrimIndex.clear();
    mvecTrimdVars.clear();
    mbIsDirty = true;
    mbSortStateKnown = false;
}
