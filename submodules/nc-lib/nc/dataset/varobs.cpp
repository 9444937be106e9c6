/*
 * Implements a registry that owns its infos in a map ordered by unique ID and keeps parallel state
 * for the numbered ID series: labels, numeric flags, the series count and the role numbers. Series
 * numbers start at 1, so series s sits at element s - 1 of the label and flag vectors, and there
 * may be fewer labels than series. Lookup by text goes through a sorted InfosByUserID, built on
 * demand and cached for series 1 only. The index points at infos the registry owns, so changes
 * made here to the infos or their IDs drop it and take a new names stamp. Writing and reading
 * share one layout of eleven numbered stream entries.
 */
#include "nc/dataset/varobs.h"

#include <algorithm>
#include <cstdlib>
#include <istream>
#include <ostream>

#include <boost/any.hpp>

#include "dvstream/BinaryIO.h"
#include "dvstream/DvStreamError.h"
#include "dvstream/Factory.h"
#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamDirectory.h"
#include "nc/dataset/DatasetText.h"
#include "nc/util/MissingValue.h"
#include "utl/DvStdString.h"
#include "utl/DvString.h"
#include "utl/Exception.h"
#include "utl/Locales.h"
#include "utl/Precondition.h"
#include "utl/scope_exit.h"

using NCMissing::kMis;

DV_USTREAMABLE_DEFINE_RECORD(VarObs, 2, 4, "VO");

const char* const VarObs::mszBatchIDString = "$BatchID";
const char* const VarObs::mszPhaseIDString = "$PhaseID";
const char* const VarObs::mszUnitIDString = "$UnitID";
const char* const VarObs::mszPhaseIterationIDString = "$PhaseIterationID";
const char* const VarObs::mszBLVarPhaseIterationIDString = "$PhaseIteration";
const char* const VarObs::mszMaturityIDString = "$MaturityID";
const char* const VarObs::mszSourceIDString = "$SourceID";
const char* const VarObs::mszClassIDString = "$ClassID";
const char* const VarObs::mszOriginalIDString = "$Original ID";
const char* const VarObs::mszSpectralIDString = "Spectral ID";

namespace
{
constexpr const char* kPrimaryContext = "Name of primary series of variable/observation IDs";

// The translation is looked up on the first call and kept, so a later change of language does not
// alter the label.
const std::string& TranslatedPrimaryLabel()
{
    // Never destroyed: calls made while the process exits use it.
    static const std::string& label = *new std::string(dv3::pgettext<char>(kPrimaryContext, "Primary ID"));
    return label;
}

// Texts that differ only in case must get the same hash, because Find compares hashes before it
// compares texts.
std::uint32_t Hash(const std::string& s)
{
    return static_cast<std::uint32_t>(DvStdString::ComputeCompareNoCaseHash(s));
}

// Entry order of the index: hash, then the case-insensitive text.
bool EntryBefore(const InfosByUserID::Entry& e, std::uint32_t hash, const std::string& text)
{
    // Comparing hashes first leaves the text comparison for ties only. The resulting order is
    // therefore not alphabetical and serves nothing but the binary search.
    if (e.hash != hash)
        return e.hash < hash;
    return DvStdString::CompareNoCase(*e.text, text) < 0;
}
} // namespace

// ---- InfosByUserID -------------------------------------------------------------------------

InfosByUserID::InfosByUserID() : mpImp(std::make_shared<InfosByUserIDImp>()) {}

// The 0 handed to lower_bound is a dummy, as the lambda captures the real key. lower_bound yields
// the first entry not before the key, which may be a different text, hence the equality test
// afterwards. Among duplicates the first of the run is returned, and which info that is depends on
// the sort.
std::vector<InfosByUserID::Entry>::const_iterator InfosByUserID::Find(const std::string& text, std::uint32_t hash) const
{
    const auto& entries = mpImp->entries;
    auto it = std::lower_bound(entries.begin(), entries.end(), 0,
                               [&](const Entry& e, int) { return EntryBefore(e, hash, text); });
    if (it != entries.end() && it->hash == hash && DvStdString::CompareNoCase(*it->text, text) == 0)
        return it;
    return entries.end();
}

const VarObsInfo* InfosByUserID::GetInfo(const char* szText) const
{
    if (!szText)
        return nullptr;
    const std::string text(szText);
    const auto it = Find(text, Hash(text));
    return it == mpImp->entries.end() ? nullptr : it->info;
}

// Null text and an unknown identifier both give UNIQUEID_UNKNOWN, the value that VarObs refuses as
// a key.
unsigned int InfosByUserID::GetUniqueID(const char* szText) const
{
    const VarObsInfo* p = GetInfo(szText);
    return p ? p->GetUniqueID() : UNIQUEID_UNKNOWN;
}

bool InfosByUserID::IsIDUnique() const
{
    return mpImp->bUnique;
}

int InfosByUserID::Size() const
{
    return static_cast<int>(mpImp->entries.size());
}

// The first info with a given text wins; a later one is not stored, so Size() can be smaller than
// the number of calls. The entry keeps its own copy of the text, so renaming the info later does
// not disturb the sort order. The info itself is only pointed at and must outlive its use through
// the index.
void InfosByUserID::AddInfo(const VarObsInfo* pInfo, int iSeries)
{
    DV_PRECONDITION(pInfo != nullptr);
    const std::string& text = pInfo->GetUserID(iSeries);
    const std::uint32_t hash = Hash(text);
    auto& entries = mpImp->entries;
    auto it = std::lower_bound(entries.begin(), entries.end(), 0,
                               [&](const Entry& e, int) { return EntryBefore(e, hash, text); });
    if (it != entries.end() && it->hash == hash && DvStdString::CompareNoCase(*it->text, text) == 0) {
        mpImp->bUnique = false;
        return;
    }
    // lower_bound has already given the place that keeps the entries sorted, which Find depends
    // on.
    entries.insert(it, Entry{std::make_shared<const std::string>(text), hash, pInfo});
}

// ---- VarObs --------------------------------------------------------------------------------

namespace
{
// Relaxed order is enough here: the atomic increment alone makes the numbers distinct, and no
// other data is published through the counter.
std::uint64_t NextVarObsNamesStamp() noexcept
{
    static std::atomic<std::uint64_t> suNext{1};
    return suNext.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

// Storing the primary label marks the new container as changed: it stays
// so (not yet written) until its first write or read.
VarObs::VarObs()
    : mpSelectedLabel(std::make_unique<SelectedLabel>()),
      mvecNumeric(1, 0),
      mpInfos(std::make_unique<InfoMap>()),
      muNamesStamp(NextVarObsNamesStamp())
{
    // Inside the constructor the virtual call runs this class's version, not an override. With
    // null it creates one label, the primary one, as the count is still 1.
    Set_ID_Labels(nullptr);
}

VarObs::~VarObs() = default;

// The whole text has to be consumed by the conversion: "12" counts as a number, "12a" does not
// because the "a" is left over. Empty text needs its own test, since there the end pointer would
// equal the start and pass.
bool VarObs::IsNumberText(const std::string& text)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    DvString::dvstrtod(text.c_str(), &end);
    return end == text.c_str() + text.size();
}

// Only ever lengthens the vector. Existing flags keep their values and new ones start as not
// numeric.
void VarObs::GrowNumericFlags(int n)
{
    if (static_cast<int>(mvecNumeric.size()) < n)
        mvecNumeric.resize(static_cast<size_t>(n), 0);
}

// Takes ownership and returns a pointer that stays valid until the info is deleted. The unique ID
// must be known and not yet present. With an index the primary ID is first made unique against it
// and then entered, so one index can serve a run of additions without being rebuilt. Without an
// index a duplicate primary ID is kept as it is.
VarObsInfo* VarObs::Add(std::unique_ptr<VarObsInfo> pInfo, InfosByUserID* pIndex)
{
    DV_PRECONDITION(pInfo != nullptr);
    DV_PRECONDITION_MSG(pInfo->GetUniqueID() != UNIQUEID_UNKNOWN, "pNewVarObsInfo->GetUniqueID() != UNIQUEID_UNKNOWN");
    const auto found = mpInfos->find(pInfo->GetUniqueID());
    DV_PRECONDITION_MSG(found == mpInfos->end(),
                        "oInfoIt == mpInfos->end() || oInfoIt->first != pNewVarObsInfo->GetUniqueID()");
    // Taken before the unique_ptr is moved into the map. The move does not change the info's
    // address, so the pointer given to the index stays right.
    VarObsInfo* pRaw = pInfo.get();
    if (pIndex) {
        pRaw->SetUserID(GetUniquePrimaryID(pRaw->GetUserID(1).c_str(), *pIndex, nullptr), 1, nullptr);
        pIndex->AddInfo(pRaw, 1);
    }
    ClearInfosByUserID();
    mpInfos->emplace(pRaw->GetUniqueID(), std::move(pInfo));
    SetIsDirty(true);
    const int nIDs = pRaw->SizeUserIDs();
    // The count has to be raised before Set_ID_Labels, which sizes the labels from it. With one
    // label and an info of three IDs, series 2 and 3 then get default labels numbered 2 and 3.
    if (nIDs > miNumIDs) {
        GrowNumericFlags(nIDs);
        miNumIDs = nIDs;
        const std::vector<std::string> labels = mvecLabels;
        Set_ID_Labels(&labels);
    }
    // A flag is only switched on here: one numeric ID is enough to mark the series, and a
    // non-numeric one does not clear it. Series already marked skip the parsing.
    for (int s = 1; s <= miNumIDs; ++s) {
        if (!mvecNumeric[static_cast<size_t>(s - 1)] && IsNumberText(pRaw->GetUserID(s)))
            mvecNumeric[static_cast<size_t>(s - 1)] = 1;
    }
    return pRaw;
}

// IDs that are not present are ignored. An index fetched earlier by a caller still points at the
// destroyed infos, so it has to be fetched again after this call.
void VarObs::DeleteVarObsInfos(const NCIntegralVector<unsigned int, 0u>& uids)
{
    if (uids.Size() == 0)
        return;
    ClearInfosByUserID();
    for (const unsigned int id : uids)
        mpInfos->erase(id);
    SetIsDirty(true);
}

// Removes the infos only. Labels, numeric flags, roles and the dirty flag keep their values.
void VarObs::DeleteContainer()
{
    ClearInfosByUserID();
    mpInfos->clear();
}

// Returns false when no info has that unique ID. Null text is added as an empty ID.
bool VarObs::AddUserID(const char* szText, unsigned int uUniqueID)
{
    VarObsInfo* p = GetInfo(uUniqueID);
    if (!p)
        return false;
    const int n = p->AddID(szText ? szText : "");
    // The count can grow here without a label being added, which is why code reading mvecLabels
    // checks its size as well as miNumIDs.
    if (n > miNumIDs) {
        GrowNumericFlags(n);
        miNumIDs = n;
    }
    ClearInfosByUserID();
    SetIsDirty(true);
    return true;
}

const VarObsInfo* VarObs::GetInfo(unsigned int uUniqueID) const
{
    const auto it = mpInfos->find(uUniqueID);
    return it == mpInfos->end() ? nullptr : it->second.get();
}

VarObsInfo* VarObs::GetInfo(unsigned int uUniqueID)
{
    const auto it = mpInfos->find(uUniqueID);
    return it == mpInfos->end() ? nullptr : it->second.get();
}

// The values come back in the order of pUIDs, counted from 1. An ID without an info gives the
// missing value, so positions stay aligned with the input.
NCDataVector<float> VarObs::GetNumeralValues(int iSeries, const NCIntegralVector<unsigned int, 0u>* pUIDs) const
{
    DV_PRECONDITION(pUIDs != nullptr);
    NCDataVector<float> result(pUIDs->Size());
    for (int i = 1; i <= pUIDs->Size(); ++i) {
        const VarObsInfo* p = GetInfo((*pUIDs)[i]);
        result(i, p ? p->GetUserFloatID(iSeries) : kMis);
    }
    return result;
}

// The lock is held for the whole build, so simultaneous callers for series 1 end up sharing one
// index. Other series are built anew on every call. Unlike AddInfo, duplicates stay in the
// entries, so Size() equals the number of infos even when the index is not unique.
std::shared_ptr<const InfosByUserID> VarObs::GetInfosByUserID(int iSeries) const
{
    std::lock_guard<std::mutex> lock(mMutex);
    if (iSeries == 1 && mpPrimaryIndex)
        return mpPrimaryIndex;
    auto pIndex = std::make_shared<InfosByUserID>();
    auto& entries = pIndex->mpImp->entries;
    entries.reserve(mpInfos->size());
    for (const auto& [id, pInfo] : *mpInfos) {
        // A series below 1, such as an unset role of -1, gives every info an empty text. With two
        // or more infos such an index is not unique.
        std::string text = iSeries < 1 ? std::string() : pInfo->GetUserID(iSeries);
        const std::uint32_t hash = Hash(text);
        entries.push_back(
            InfosByUserID::Entry{std::make_shared<const std::string>(std::move(text)), hash, pInfo.get()});
    }
    std::sort(entries.begin(), entries.end(), [](const InfosByUserID::Entry& a, const InfosByUserID::Entry& b) {
        return EntryBefore(a, b.hash, *b.text);
    });
    // Sorting has put equal texts side by side, so comparing neighbours finds any duplicate,
    // including pairs such as "Ab" and "AB".
    for (size_t i = 1; i < entries.size(); ++i) {
        if (entries[i - 1].hash == entries[i].hash &&
            DvStdString::CompareNoCase(*entries[i - 1].text, *entries[i].text) == 0) {
            pIndex->mpImp->bUnique = false;
            break;
        }
    }
    // Cached only once sorted and checked, as the cached object is const from then on.
    if (iSeries == 1)
        mpPrimaryIndex = pIndex;
    return pIndex;
}

// Tries the name itself, then name_1, name_2 and so on. With "A" in the index and "A_1" in pTaken
// the result is "A_2". The index ignores case, while pTaken is matched exactly. The loop ends
// because only finitely many names are taken.
std::string VarObs::GetUniquePrimaryID(const char* szName, const InfosByUserID& index,
                                       const std::set<std::string>* pTaken)
{
    const std::string name = szName ? szName : "";
    auto isFree = [&](const std::string& candidate) {
        return index.GetInfo(candidate.c_str()) == nullptr && (!pTaken || pTaken->count(candidate) == 0);
    };
    if (isFree(name))
        return name;
    for (long long k = 1;; ++k) {
        std::string candidate = name + "_" + std::to_string(k);
        if (isFree(candidate))
            return candidate;
    }
}

int VarObs::AddSecondaryID(const char* szLabel)
{
    // Series that identifiers added to an info have grown have no label yet:
    // the new series comes after them, not in the place of the first.
    if (static_cast<int>(mvecLabels.size()) < miNumIDs)
        mvecLabels.resize(static_cast<size_t>(miNumIDs));
    // With one label and a count of 3, the labels were just filled up to 3, so the new series
    // becomes number 4.
    mvecLabels.emplace_back(szLabel ? szLabel : "");
    miNumIDs = static_cast<int>(mvecLabels.size());
    GrowNumericFlags(miNumIDs);
    // Growing leaves existing elements alone, and the vector can be longer than the count, so the
    // flag of the new series is set explicitly.
    mvecNumeric[static_cast<size_t>(miNumIDs - 1)] = 0;
    // Only the stamp changes: the cached index covers the IDs of series 1, which a new series does
    // not touch.
    StampNames();
    SetIsDirty(true);
    return miNumIDs;
}

// Removes the first series whose label matches exactly, including case. An unknown label changes
// nothing.
void VarObs::RemoveSecondaryID(const char* szLabel)
{
    const std::string label = szLabel ? szLabel : "";
    const auto it = std::find(mvecLabels.begin(), mvecLabels.end(), label);
    if (it == mvecLabels.end())
        return;
    // The number is worked out before the erase, which invalidates the iterator. Roles, labels,
    // flags and infos must all drop this same number, or later series would no longer line up.
    const int b = static_cast<int>(it - mvecLabels.begin()) + 1;
    ShiftRolesAfterRemoval(b);
    mvecLabels.erase(it);
    // The count stays at 1 or more, which Set_ID_Labels needs in order to write its first element.
    miNumIDs = std::max(1, static_cast<int>(mvecLabels.size()));
    if (b - 1 < static_cast<int>(mvecNumeric.size()))
        mvecNumeric.erase(mvecNumeric.begin() + (b - 1));
    GrowNumericFlags(miNumIDs);
    for (auto& [id, pInfo] : *mpInfos)
        pInfo->RemoveID(b);
    ClearInfosByUserID();
    SetIsDirty(true);
}

// When series 3 goes, a role of 3 becomes -1, a role of 5 becomes 4, and roles of 2 or -1 stay.
void VarObs::ShiftRolesAfterRemoval(int b)
{
    for (int* pRole : {&miBatchID, &miPhaseID, &miUnitID, &miPhaseIterationID, &miSpectralID})
        ShiftRole(*pRole, b);
}

// Numbers out of range and series without a stored label are ignored. A label set for series 1 is
// stored, but GetIDLabelRaw returns the translated primary label instead.
void VarObs::SetIDLabel(int iSeries, const char* szLabel)
{
    if (iSeries >= 1 && iSeries <= miNumIDs && iSeries <= static_cast<int>(mvecLabels.size()))
        mvecLabels[static_cast<size_t>(iSeries - 1)] = szLabel ? szLabel : "";
}

// Rebuilds the labels for every series. A longer list raises the series count, while a shorter one
// or null never lowers it.
void VarObs::Set_ID_Labels(const std::vector<std::string>* pLabels)
{
    SetIsDirty(true);
    int n = miNumIDs;
    if (pLabels && static_cast<int>(pLabels->size()) > n) {
        n = static_cast<int>(pLabels->size());
        GrowNumericFlags(n);
        miNumIDs = n;
    }
    std::vector<std::string> labels(static_cast<size_t>(n));
    // The first label is always the translated one; whatever the caller passes for series 1 is
    // ignored.
    labels[0] = TranslatedPrimaryLabel();
    for (int k = 2; k <= n; ++k) {
        const std::string* pGiven =
            (pLabels && k <= static_cast<int>(pLabels->size())) ? &(*pLabels)[static_cast<size_t>(k - 1)] : nullptr;
        const std::string* pStored =
            k <= static_cast<int>(mvecLabels.size()) ? &mvecLabels[static_cast<size_t>(k - 1)] : nullptr;
        std::string& target = labels[static_cast<size_t>(k - 1)];
        // A given label wins unless it is empty and a stored one exists. With "Site" stored for
        // series 2, passing an empty text keeps "Site"; with nothing stored, the empty text is
        // taken. The numbered default is used only when neither list reaches the series.
        if (pGiven && (!pGiven->empty() || !pStored))
            target = *pGiven;
        else if (pStored)
            target = *pStored;
        else
            target = DatasetText::Fill(
                dv3::pgettext<char>("Default name of series of variable/observation IDs, %1% = index", "Sec. ID:%1%"),
                {std::to_string(k)});
    }
    // Swapped in last because pStored points into mvecLabels during the loop.
    mvecLabels.swap(labels);
}

// Gives an empty text for a number out of range or a series without a label. The reference to a
// stored label holds only until the labels next change.
const std::string& VarObs::GetIDLabelRaw(int iSeries) const
{
    if (iSeries == 1)
        return TranslatedPrimaryLabel();
    if (iSeries > 1 && iSeries <= miNumIDs && iSeries <= static_cast<int>(mvecLabels.size()))
        return mvecLabels[static_cast<size_t>(iSeries - 1)];
    return DvStdString::Empty();
}

std::vector<int> VarObs::GetAllUsedAliases() const
{
    std::vector<int> all(static_cast<size_t>(miNumIDs));
    for (int k = 1; k <= miNumIDs; ++k)
        all[static_cast<size_t>(k - 1)] = k;
    return all;
}

// Sets the flag regardless of the IDs' texts. A later UpdateIDNumericalState for the series
// replaces this choice.
void VarObs::SetIDIsNumeral(int iSeries, bool bNumeric)
{
    DV_PRECONDITION_MSG(iSeries >= 1 && iSeries <= miNumIDs, "iSeries >= 1 && iSeries <= GetNumIDs()");
    GrowNumericFlags(miNumIDs);
    mvecNumeric[static_cast<size_t>(iSeries - 1)] = bNumeric ? 1 : 0;
    SetIsDirty(true);
}

bool VarObs::IsIDNumeral(int iSeries) const
{
    if (iSeries < 1 || iSeries > miNumIDs || iSeries > static_cast<int>(mvecNumeric.size()))
        return false;
    return mvecNumeric[static_cast<size_t>(iSeries - 1)] != 0;
}

bool VarObs::HasNumeralIDs() const
{
    for (int s = 1; s <= miNumIDs; ++s)
        if (IsIDNumeral(s))
            return true;
    return false;
}

// Recomputes the flag from the infos, so unlike Add it can also clear it. One number is enough:
// IDs "abc" and "7" make the series numeric, and a container without infos gives not numeric.
void VarObs::UpdateIDNumericalState(int iSeries)
{
    if (iSeries < 1 || iSeries > miNumIDs)
        return;
    GrowNumericFlags(miNumIDs);
    // The reference is taken after the vector has grown, since resizing could move the elements.
    auto& flag = mvecNumeric[static_cast<size_t>(iSeries - 1)];
    flag = 0;
    for (const auto& [id, pInfo] : *mpInfos) {
        if (IsNumberText(pInfo->GetUserID(iSeries))) {
            flag = 1;
            break;
        }
    }
}

void VarObs::UpdateAllIDNumericalState()
{
    for (int s = 1; s <= miNumIDs; ++s)
        UpdateIDNumericalState(s);
}

// Translates a series number into its place, counted from 1, within a list of series: role 4 in
// {1, 4, 6} gives 2. The result is -1 when the list does not contain the role.
int VarObs::PositionOf(int iRole, const std::vector<int>& series)
{
    const auto it = std::find(series.begin(), series.end(), iRole);
    return it == series.end() ? -1 : static_cast<int>(it - series.begin()) + 1;
}

// The release store pairs with the acquire load in GetNamesStamp.
void VarObs::StampNames() noexcept
{
    muNamesStamp.store(NextVarObsNamesStamp(), std::memory_order_release);
}

// Callers that still hold the old index keep it alive through their shared_ptr, but its texts may
// be out of date. The mutex is not recursive, so this must not be called while it is held.
void VarObs::ClearInfosByUserID()
{
    StampNames();
    std::lock_guard<std::mutex> lock(mMutex);
    mpPrimaryIndex.reset();
}

void VarObs::SetIsDirty(bool bDirty)
{
    mbIsDirty = bDirty;
}

// ---- streaming -----------------------------------------------------------------------------

bool VarObs::UStreamableWrite(std::ostream& os)
{
    // The entry numbers are the format: ReadStreamDirectory looks up the same content under the
    // same numbers, so both have to change together.
    OutputStreamDirectory dir(os, 11);
    const std::int32_t nInfos = SizeInfos();
    WriteFourBytes(&nInfos, 1, dir.GetOutput(0));
    const std::int32_t nIDs = miNumIDs;
    WriteFourBytes(&nIDs, 1, dir.GetOutput(1));
    {
        // Writes exactly one byte per series, because the reader takes the length from entry 1.
        // Going through IsIDNumeral covers a flag vector whose length differs from the count.
        std::vector<std::uint8_t> flags(static_cast<size_t>(miNumIDs), 0);
        for (int s = 1; s <= miNumIDs; ++s)
            flags[static_cast<size_t>(s - 1)] = IsIDNumeral(s) ? 1 : 0;
        WriteBytes(flags.data(), static_cast<int>(flags.size()), dir.GetOutput(2));
    }
    WriteToStream(mvecLabels, dir.GetOutput(3));
    if (nInfos > 0) {
        std::ostream& o = dir.GetOutput(4);
        // The map order writes the infos by ascending unique ID. A failure returns before the
        // dirty flag is cleared, so the container still counts as changed.
        for (const auto& [id, pInfo] : *mpInfos)
            if (!WriteObjectToStream(pInfo.get(), o))
                return false;
    }
    dir.GetOutput(5) << *mpSelectedLabel;
    WriteFourBytes(&miBatchID, 1, dir.GetOutput(6));
    WriteFourBytes(&miPhaseID, 1, dir.GetOutput(7));
    WriteFourBytes(&miUnitID, 1, dir.GetOutput(8));
    WriteFourBytes(&miPhaseIterationID, 1, dir.GetOutput(9));
    WriteFourBytes(&miSpectralID, 1, dir.GetOutput(10));
    dir.Close();
    if (!os.good())
        return false;
    SetIsDirty(false);
    return true;
}

// Turns an Exception thrown while reading into a false result. The previous content is dropped at
// the start of the read, so after a failure the container holds only what was read up to that
// point.
bool VarObs::UStreamableRead(std::istream& is, unsigned short)
{
    bool bOk = false;
    try {
        bOk = ReadStreamDirectory(is);
    } catch (const Exception&) {
        bOk = false;
    }
    if (bOk)
        SetIsDirty(false);
    return bOk;
}

bool VarObs::AcceptsInfo(const VarObsInfo&) const
{
    return true;
}

bool VarObs::ReadStreamDirectory(std::istream& is)
{
    ClearInfosByUserID();
    mvecLabels.clear();
    DeleteContainer();
    InputStreamDirectory dir(is);
    // Closes the directory on every early return and when an exception is thrown.
    scope_exit close([&dir] { dir.Close(); });
    std::int32_t nInfos = 0;
    std::int32_t nIDs = 0;
    ReadFromStreamDir(nInfos, dir, 0, true);
    ReadFromStreamDir(nIDs, dir, 1, true);
    // At least the primary series must exist; other methods rely on a count of 1 or more.
    if (nInfos < 0 || nIDs < 1)
        return false;
    std::istream* pFlags = dir.GetInput(2);
    // The count is checked against the stream before it sizes the vector, so a damaged count ends
    // the read instead of causing a huge allocation.
    if (!pFlags || !DvStreamBounds::CountMayFit(*pFlags, static_cast<std::uint64_t>(nIDs), 1))
        return false;
    std::vector<std::uint8_t> flags(static_cast<size_t>(nIDs), 0);
    if (!ReadBytes(flags.data(), nIDs, *pFlags))
        return false;
    // Any non-zero byte becomes 1, the form in which the flags are kept in memory.
    for (auto& f : flags)
        f = f ? 1 : 0;
    mvecNumeric = std::move(flags);
    miNumIDs = nIDs;
    // The result is not tested: fewer labels than series are acceptable, as the accessors check
    // the label vector's size.
    ReadFromStreamDir(mvecLabels, dir, 3, false);
    if (nInfos > 0) {
        std::istream* pInfos = dir.GetInput(4);
        if (!pInfos)
            return false;
        for (std::int32_t i = 0; i < nInfos; ++i) {
            // Ownership is taken at once, so an info rejected below is freed on return.
            std::unique_ptr<VarObsInfo> pInfo(ReadObjectFromStream<VarObsInfo*>(*pInfos, boost::any()));
            if (!pInfo || !pInfos->good() || !AcceptsInfo(*pInfo))
                return false;
            const unsigned int id = pInfo->GetUniqueID();
            // The same conditions that Add demands, but here a violation fails the read.
            if (id == UNIQUEID_UNKNOWN || mpInfos->count(id) != 0)
                return false;
            mpInfos->emplace(id, std::move(pInfo));
        }
    }
    std::istream* pLabel = dir.GetInput(5);
    if (!pLabel)
        return false;
    *pLabel >> *mpSelectedLabel;
    if (!pLabel->good())
        return false;
    // A role is read as stored, also one that names a series the container
    // does not have (yet): every use looks the series up within its bounds.
    auto readRole = [&](int& rRole, std::uint16_t entry) {
        // A role missing from the stream means unset. It is set to -1 again after a failed read,
        // which may have altered the variable.
        rRole = -1;
        if (!ReadFromStreamDir(rRole, dir, entry, false))
            rRole = -1;
    };
    readRole(miBatchID, 6);
    readRole(miPhaseID, 7);
    readRole(miUnitID, 8);
    readRole(miPhaseIterationID, 9);
    readRole(miSpectralID, 10);
    // Closed explicitly because the scope guard would run only after is.good() had been evaluated.
    dir.Close();
    return is.good();
}
