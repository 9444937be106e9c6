/*
 * Keeps a project's observation informations and, beside them, the sorted set of distinct
 * non-empty batch names. Adding an observation extends the set, while FixBatchNames rebuilds it
 * from the stored informations. The list handed to callers is a lazily filled cache of that set,
 * so code that changes the set must also clear the cache. Only the batch names are written to the
 * stream here, and reading falls back to a rebuild when they cannot be read.
 */
#include "nc/dataset/Observations.h"

#include <istream>
#include <ostream>

#include "dvstream/BinaryIO.h"
#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamDirectory.h"
#include "nc/dataset/DatasetText.h"
#include "nc/util/NCError.h"
#include "utl/Exception.h"
#include "utl/Locales.h"
#include "utl/scope_exit.h"

NCObservations::DerivedStreamableData NCObservations::MyStreamableData(1, "NCO");

NCObservations::NCObservations() = default;

// The raw pointer is taken before ownership moves to the base container, because the batch name is
// read, and the pointer returned, after the move.
ObservationInfo* NCObservations::Add(std::unique_ptr<ObservationInfo> pInfo, InfosByUserID* pIndex)
{
    ObservationInfo* pRaw = pInfo.get();
    VarObs::Add(std::move(pInfo), pIndex);
    mBatchNameCache.Clear();
    if (GetRawBatchID() > 0) {
        const std::string& batch = pRaw->GetUserID(GetRawBatchID());
        if (!batch.empty())
            msetBatchNames.insert(batch);
    }
    return pRaw;
}

const ObservationInfo* NCObservations::GetObservationInfo(unsigned int uUniqueID) const
{
    const VarObsInfo* p = GetInfo(uUniqueID);
    return p ? p->AsObservationInfo() : nullptr;
}

std::shared_ptr<const ObservationInfo> NCObservations::FindInfoForNames(unsigned int uUniqueID) const
{
    // The stored informations belong to the table: a view without ownership.
    const ObservationInfo* pInfo = GetObservationInfo(uUniqueID);
    // The aliasing constructor with an empty owner yields a non-null pointer with a use count of 0
    // that deletes nothing. It is valid only while the table keeps the information.
    return pInfo ? std::shared_ptr<const ObservationInfo>(std::shared_ptr<const ObservationInfo>(), pInfo) : nullptr;
}

bool NCObservations::AcceptsInfo(const VarObsInfo& info) const
{
    return info.AsObservationInfo() != nullptr;
}

// Needed whenever names may have to disappear, since Add only inserts. Without a batch ID series
// the set ends up empty.
void NCObservations::FixBatchNames()
{
    msetBatchNames.clear();
    mBatchNameCache.Clear();
    if (GetRawBatchID() < 1)
        return;
    for (const auto& [id, pInfo] : GetInfos()) {
        const std::string& batch = pInfo->GetUserID(GetRawBatchID());
        if (!batch.empty())
            msetBatchNames.insert(batch);
    }
}

const NCStringVector& NCObservations::GetAllKnownBatchNames() const
{
    // Only the sizes are compared, so a set with equally many but different names would go
    // unnoticed; that is why the places that replace the set clear the cache first. The returned
    // reference changes with the next refill.
    if (mBatchNameCache.Size() != static_cast<int>(msetBatchNames.size())) {
        mBatchNameCache.Clear();
        mBatchNameCache.Reserve(static_cast<int>(msetBatchNames.size()));
        for (const std::string& s : msetBatchNames)
            mBatchNameCache.InsertStrings(mBatchNameCache.Size() + 1, 1, s);
    }
    return mBatchNameCache;
}

ObservationInfoVector NCObservations::GetInfoVector(const NCIntegralVector<unsigned int, 0u>& uids) const
{
    ObservationInfoVector result;
    result.mvecVarObsInfos.reserve(static_cast<size_t>(uids.Size()));
    for (const unsigned int id : uids) {
        const ObservationInfo* p = GetObservationInfo(id);
        // One unknown identifier fails the whole request, so the result has one non-null entry per
        // identifier, in the order asked.
        if (!p)
            throw NCInternalError("Requested observation is not found in project observations.");
        result.push_back(p);
    }
    return result;
}

// Series 1 is always listed, 2 and 3 only when their raw ID is set. Series 4 and 5 are dropped
// only when the raw ID is unset and the label is still the default one, so a relabelled series
// stays. With four series, a phase ID but no batch ID, and a default unit label without a unit ID,
// the result is {1, 3}.
std::vector<int> NCObservations::GetAllUsedAliases() const
{
    std::vector<int> used;
    for (int k = 1; k <= GetNumIDs(); ++k) {
        if (k == 2 && GetRawBatchID() < 1)
            continue;
        if (k == 3 && GetRawPhaseID() < 1)
            continue;
        if (k == 4 && GetRawUnitID() < 1 && GetIDLabelRaw(4) == mszUnitIDString)
            continue;
        if (k == 5 && GetRawPhaseIterationID() < 1 && GetIDLabelRaw(5) == mszPhaseIterationIDString)
            continue;
        used.push_back(k);
    }
    return used;
}

std::string NCObservations::GetIDLabelDescription(int iSeries) const
{
    if (iSeries == 1)
        return dv3::pgettext<char>("Name of primary series of variable IDs", "Obs ID (Primary)");
    return DatasetText::Fill(dv3::pgettext<char>("Observation ID, %1% = index", "Obs ID (%1%)"),
                             {GetIDLabelRaw(iSeries)});
}

bool NCObservations::UStreamableWrite(std::ostream& os)
{
    OutputStreamDirectory dir(os, 2);
    WriteToStream(msetBatchNames, dir.GetOutput(1));
    dir.Close();
    // Checked after the directory is closed, so that a failure while closing also keeps the dirty
    // flag set.
    if (!os.good())
        return false;
    SetIsDirty(false);
    return true;
}

bool NCObservations::UStreamableRead(std::istream& is)
{
    if (!VarObs::UStreamableStartRead(is))
        return false;
    if (mnUStreamStoredVersion > 1)
        return false;
    InputStreamDirectory dir(is);
    scope_exit close([&dir] { dir.Close(); });
    // Read into a local set, so a read that fails halfway leaves no partial names in the member.
    std::set<std::string> names;
    bool bRead = false;
    try {
        bRead = ReadFromStreamDir(names, dir, 1, false);
    } catch (const Exception&) {
        bRead = false;
    }
    mBatchNameCache.Clear();
    if (bRead)
        msetBatchNames.swap(names);
    else
        FixBatchNames();
    dir.Close();
    return is.good();
}

// A bare stream brings no batch names, so they are derived from the informations already held.
bool NCObservations::UStreamableReadBare()
{
    FixBatchNames();
    return true;
}
