/*
 * Keeps the variables of a dataset on top of the general container VarObs, which owns the infos
 * and handles their identifiers. Added here are the roles of certain identifier series, the list
 * of phase-iteration variables and the choice of the default time variable. That choice is found
 * by a search and cached, so whatever may change the infos or the setting has to clear the valid
 * flag. Roles are series numbers, with values below 1 meaning none; they are filled from the
 * labels, adjusted when a series is removed, and streamed with the rest.
 */
#include "nc/dataset/Variables.h"

#include <istream>
#include <ostream>

#include "dvstream/DvStreamError.h"
#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamDirectory.h"
#include "nc/dataset/DatasetText.h"
#include "nc/dataset/VariableInfo.h"
#include "utl/DvStdString.h"
#include "utl/Exception.h"
#include "utl/Locales.h"
#include "utl/scope_exit.h"

// UStreamableRead refuses stored versions above the same number 2, so the two have to be raised
// together.
NCVariables::DerivedStreamableData NCVariables::MyStreamableData(2, "NCV");

// The constant variable is added as any other: the new table is changed
// (not yet written) until its first write or read.
NCVariables::NCVariables()
{
    AddVariable(std::make_unique<QuantitativeVariableInfo>("$constant", UNIQUEID_CONSTANT, "", -1, -1,
                                                           VariableInfo::REGULAR_VARIABLE),
                nullptr);
}

VariableInfo* NCVariables::AddVariable(std::unique_ptr<VariableInfo> pInfo, InfosByUserID* pIndex)
{
    DV_PRECONDITION(pInfo != nullptr);
    // Type and identifier are read while pInfo still holds the object; after the move below it is
    // null. The list grows in the order in which the variables are added.
    if (pInfo->GetVariableType() == VariableInfo::PHASE_ITERATION_VARIABLE)
        mPhaseIterationVars.resize(mPhaseIterationVars.Size() + 1, pInfo->GetUniqueID());
    // Taken before ownership passes to the container. The returned pointer is for use only, not
    // for deletion, and lasts as long as the container keeps the info.
    VariableInfo* pRaw = pInfo.get();
    VarObs::Add(std::move(pInfo), pIndex);
    return pRaw;
}

const VariableInfo* NCVariables::GetVariableInfo(unsigned int uUniqueID) const
{
    const VarObsInfo* p = GetInfo(uUniqueID);
    return p ? p->AsVariableInfo() : nullptr;
}

bool NCVariables::AcceptsInfo(const VarObsInfo& info) const
{
    return info.AsVariableInfo() != nullptr;
}

void NCVariables::SetIsDirty(bool bDirty)
{
    // A change may add or remove time variables, so the cached choice is dropped. Becoming
    // unmodified changes no info and leaves the cache alone.
    if (bDirty)
        mbDefaultTimeValid = false;
    VarObs::SetIsDirty(bDirty);
}

void NCVariables::ClearInfosByUserID()
{
    mbDefaultTimeValid = false;
    mpDefaultTime = nullptr;
    VarObs::ClearInfosByUserID();
}

void NCVariables::SetDefaultTimeID(unsigned int uUniqueID)
{
    muDefaultTimeID = uUniqueID;
    mbDefaultTimeValid = false;
}

const DateTimeVariableInfo* NCVariables::GetDefaultTimeVariable() const
{
    // Tested before the cache, so that a setting of no time variable wins whatever was found
    // earlier.
    if (muDefaultTimeID == UNIQUEID_NOTIME)
        return nullptr;
    if (mbDefaultTimeValid)
        return mpDefaultTime;
    const DateTimeVariableInfo* pFirst = nullptr;
    const DateTimeVariableInfo* pChosen = nullptr;
    // With an unknown setting the first date-time variable is taken and the search ends there.
    // With a particular identifier the search goes on until it is found; if it is absent or
    // belongs to another kind of variable, the first date-time variable serves instead.
    for (const auto& [id, pInfo] : GetInfos()) {
        const VariableInfo* pVar = pInfo->AsVariableInfo();
        const DateTimeVariableInfo* pTime = pVar ? pVar->AsDateTimeVariableInfo() : nullptr;
        if (!pTime)
            continue;
        if (!pFirst)
            pFirst = pTime;
        if (muDefaultTimeID == UNIQUEID_UNKNOWN)
            break;
        if (id == muDefaultTimeID) {
            pChosen = pTime;
            break;
        }
    }
    mpDefaultTime = pChosen ? pChosen : pFirst;
    // Set even when nothing was found, so a table without time variables is searched only once
    // until the next change.
    mbDefaultTimeValid = true;
    return mpDefaultTime;
}

void NCVariables::Set_ID_Labels(const std::vector<std::string>* pLabels)
{
    VarObs::Set_ID_Labels(pLabels);
    // A role keeps the first series that carries its label.
    auto claim = [](int& rRole, int k) {
        // Fills a role only while it is below 1. If two series carry the same role label, say 2
        // and 5, the role stays at 2.
        if (rRole < 1)
            rRole = k;
    };
    for (int k = 1; k <= GetNumIDs(); ++k) {
        const std::string& label = GetIDLabelRaw(k);
        auto is = [&label](const char* role) { return DvStdString::CompareNoCase(label, role) == 0; };
        if (is(mszPhaseIDString)) {
            // The phase, unit and phase-iteration roles are reached through accessors, so each is
            // copied to a local, claimed and written back; the other three can be claimed
            // directly.
            int role = GetRawPhaseID();
            claim(role, k);
            SetRawPhaseID(role);
        } else if (is(mszMaturityIDString)) {
            claim(mnMaturityID, k);
        } else if (is(mszUnitIDString)) {
            int role = GetRawUnitID();
            claim(role, k);
            SetRawUnitID(role);
        } else if (is(mszPhaseIterationIDString) || is(mszBLVarPhaseIterationIDString)) {
            int role = GetRawPhaseIterationID();
            claim(role, k);
            SetRawPhaseIterationID(role);
        } else if (is(mszSourceIDString)) {
            claim(mnSourceID, k);
        } else if (is(mszOriginalIDString)) {
            claim(miUntransformedPrimaryID, k);
        }
    }
}

std::string NCVariables::GetIDLabelDescription(int iSeries) const
{
    if (iSeries == 1)
        return dv3::pgettext<char>("Name of a series of variable IDs", "Var ID (Primary)");
    // The placeholder receives the raw label of the series: one labelled Batch reads "Var ID
    // (Batch)" when untranslated.
    return DatasetText::Fill(dv3::pgettext<char>("Name of a series of variable IDs, %1% = index", "Var ID (%1%)"),
                             {GetIDLabelRaw(iSeries)});
}

bool NCVariables::IsIDNumeral(int iSeries) const
{
    return VarObs::IsIDNumeral(iSeries);
}

bool NCVariables::IncludedYExsists(std::set<int>& classes) const
{
    classes.clear();
    bool bAny = false;
    for (const auto& [id, pInfo] : GetInfos()) {
        const VariableInfo* pVar = pInfo->AsVariableInfo();
        // Variables that were left out have blocks 2 and 3, so they do not count as included Y.
        if (!pVar || pVar->GetBlock() != VariableInfo::Y_BLOCK)
            continue;
        const auto type = pVar->GetVariableType();
        // Condition and phase variables in the Y block neither count as a Y nor contribute
        // classes.
        if (type == VariableInfo::BATCH_CONDITION || type == VariableInfo::PHASE_VARIABLE ||
            type == VariableInfo::PHASE_ITERATION_CONDITION)
            continue;
        bAny = true;
        // A Y without classes is reported as class 0 and ends the search, so the set may then be
        // incomplete. Otherwise the result is the union: {1, 2} and {2, 3} give {1, 2, 3}.
        if (pVar->GetClasses().empty()) {
            classes.insert(0);
            return true;
        }
        classes.insert(pVar->GetClasses().begin(), pVar->GetClasses().end());
    }
    return bAny;
}

bool NCVariables::UStreamableWrite(std::ostream& os)
{
    OutputStreamDirectory dir(os, 6);
    WriteFourBytes(&muDefaultTimeID, 1, dir.GetOutput(1));
    WriteFourBytes(&mnMaturityID, 1, dir.GetOutput(2));
    WriteFourBytes(&mnSourceID, 1, dir.GetOutput(3));
    WriteFourBytes(&miUntransformedPrimaryID, 1, dir.GetOutput(4));
    dir.GetOutput(5) << mPhaseIterationVars;
    dir.Close();
    if (!os.good())
        return false;
    // Marked as unmodified only once the stream has taken everything; after a failed write the
    // table still counts as changed.
    SetIsDirty(false);
    return true;
}

bool NCVariables::UStreamableRead(std::istream& is)
{
    if (!VarObs::UStreamableStartRead(is))
        return false;
    // Entries of a newer layout could mean something else, so such a record is refused before its
    // directory is opened.
    if (mnUStreamStoredVersion > 2)
        return false;
    InputStreamDirectory dir(is);
    scope_exit close([&dir] { dir.Close(); });
    try {
        ReadFromStreamDir(muDefaultTimeID, dir, 1, true);
        auto readRole = [&](int& rRole, std::uint16_t entry) {
            // An absent role entry becomes -1, meaning none, so that a role held before the read
            // does not survive and a matching label can claim it later.
            if (!ReadFromStreamDir(rRole, dir, entry, false))
                rRole = -1;
        };
        readRole(mnMaturityID, 2);
        readRole(mnSourceID, 3);
        readRole(miUntransformedPrimaryID, 4);
        // The local list makes an absent entry end as an empty list instead of keeping the earlier
        // identifiers.
        NCIntegralVector<unsigned int, 0u> list;
        if (!ReadFromStreamDir(list, dir, 5, false))
            list = NCIntegralVector<unsigned int, 0u>();
        mPhaseIterationVars = list;
    } catch (const Exception&) {
        return false;
    }
    // Needed here because SetIsDirty(false) below does not drop the cache, which may still point
    // to an info from before the read.
    mbDefaultTimeValid = false;
    dir.Close();
    if (!is.good())
        return false;
    SetIsDirty(false);
    return true;
}

bool NCVariables::UStreamableReadBare()
{
    // Nothing is read for this class in this case, but a choice cached earlier must still be
    // dropped.
    mbDefaultTimeValid = false;
    return true;
}

void NCVariables::ShiftRolesAfterRemoval(int b)
{
    VarObs::ShiftRolesAfterRemoval(b);
    // Removing series b renumbers the series behind it, so each stored series number has to be
    // adjusted. A new role field in this class must be added to this list; the base class sees to
    // its own.
    for (int* pRole : {&mnMaturityID, &mnSourceID, &miUntransformedPrimaryID})
        ShiftRole(*pRole, b);
}
