/*
 * Keeps centring values in ordered maps, streams them as directories of numbered items, copies
 * them to and from configuration sections, and averages them over batches. Data comes in through
 * AddData, a stream read or Load, and BuildDefLocalCenteringInfo turns the detailed map into an
 * AVGLocalCenteringInfo, replacing variable names by identifiers. That averaging depends on the
 * key order of IndexTrippel, which keeps the batches of one phase and variable together. The phase
 * flag changes how GetData looks up a centre, not what AddData stores. Writers and readers must
 * agree on item numbers and field order.
 */
#include "nc/dataset/LocalCenteringInfo.h"

#include <istream>
#include <locale>
#include <ostream>
#include <tuple>

#include "dvstream/DvStreamError.h"
#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamDirectory.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/util/MissingValue.h"
#include "utl/ConfigurationSection.h"
#include "utl/DvStdString.h"
#include "utl/Exception.h"
#include "utl/Precondition.h"
#include "utl/scope_exit.h"

using NCMissing::kMis;

DV_USTREAMABLE_DEFINE_DATA(LocalCenteringInfo, 1, "FULL_LCI");
DV_USTREAMABLE_DEFINE_RECORD(AVGLocalCenteringInfo, 2, 2, "LCI");

namespace
{
constexpr unsigned short kTrippelVersion = 1;
constexpr const char* kTrippelMagic = "IndexTrippel";
} // namespace

LocalCenteringInfo::IndexTrippel::IndexTrippel() : UStreamLightObject(kTrippelVersion, kTrippelMagic) {}

LocalCenteringInfo::IndexTrippel::IndexTrippel(const std::string& strBatch, const std::string& strPhase,
                                               const std::string& strVariable)
    : UStreamLightObject(kTrippelVersion, kTrippelMagic),
      mstrBatch(strBatch),
      mstrPhase(strPhase),
      mstrVariable(strVariable)
{}

// Declaring the copy operations leaves the class without implicit moves, so std::move on a key, as
// in UStreamableRead, still copies the three strings.
LocalCenteringInfo::IndexTrippel::IndexTrippel(const IndexTrippel& other)
    : UStreamLightObject(kTrippelVersion, kTrippelMagic),
      mstrBatch(other.mstrBatch),
      mstrPhase(other.mstrPhase),
      mstrVariable(other.mstrVariable)
{}

LocalCenteringInfo::IndexTrippel& LocalCenteringInfo::IndexTrippel::operator=(const IndexTrippel& other)
{
    mstrBatch = other.mstrBatch;
    mstrPhase = other.mstrPhase;
    mstrVariable = other.mstrVariable;
    return *this;
}

bool LocalCenteringInfo::IndexTrippel::operator<(const IndexTrippel& other) const
{
    // Phase and variable come before batch so that centres to be averaged together are neighbours:
    // (P1, V1, B1), (P1, V1, B2), (P1, V2, B1). With batch further forward,
    // BuildDefLocalCenteringInfo would meet one phase and variable in several separate runs.
    return std::tie(mstrPhase, mstrVariable, mstrBatch) <
           std::tie(other.mstrPhase, other.mstrVariable, other.mstrBatch);
}

bool LocalCenteringInfo::IndexTrippel::UnLoad(std::ostream& os) const
{
    // The item numbers follow batch, phase, variable, not the sort order; ReLoad relies on the
    // same numbers.
    OutputStreamDirectory dir(os, 3);
    WriteToStream(mstrBatch, dir.GetOutput(0));
    WriteToStream(mstrPhase, dir.GetOutput(1));
    WriteToStream(mstrVariable, dir.GetOutput(2));
    dir.Close();
    return os.good();
}

bool LocalCenteringInfo::IndexTrippel::ReLoad(std::istream& is)
{
    try {
        InputStreamDirectory dir(is);
        // Closes the directory on every way out, also when an exception leaves the block. Names
        // read before a failure stay in the key.
        scope_exit close([&dir] { dir.Close(); });
        ReadFromStreamDir(mstrBatch, dir, 0, true);
        ReadFromStreamDir(mstrPhase, dir, 1, true);
        ReadFromStreamDir(mstrVariable, dir, 2, true);
    } catch (const DvStreamError&) {
        return false;
    }
    return is.good();
}

LocalCenteringInfo::~LocalCenteringInfo() = default;

bool LocalCenteringInfo::operator==(const LocalCenteringInfo& other) const
{
    // Sizes are settled first, so the second iterator cannot run past its end while both maps are
    // walked in step.
    if (miInteger != other.miInteger || mbUsePhase != other.mbUsePhase || mmapData.size() != other.mmapData.size())
        return false;
    auto it = other.mmapData.begin();
    for (const auto& [key, value] : mmapData) {
        // Keys count as equal when neither sorts before the other. Centres are compared exactly,
        // without a tolerance.
        if (key < it->first || it->first < key || value != it->second)
            return false;
        ++it;
    }
    return true;
}

void LocalCenteringInfo::AddData(const char* szBatch, const char* szPhase, const char* szVariable, float fValue)
{
    DV_PRECONDITION(szBatch && szPhase && szVariable);
    mmapData[IndexTrippel(szBatch, szPhase, szVariable)] = fValue;
}

float LocalCenteringInfo::GetData(const char* szBatch, const char* szPhase, const char* szVariable) const
{
    DV_PRECONDITION(szBatch && szVariable && (szPhase || !mbUsePhase));
    // With the phase flag clear the search uses an empty phase name and so finds only centres
    // stored with an empty phase: one added under ("B1", "", "V1") is found, one under ("B1",
    // "P1", "V1") gives kMis. A stored kMis cannot be told from an absent entry.
    const auto it = mmapData.find(IndexTrippel(szBatch, mbUsePhase ? szPhase : "", szVariable));
    return it == mmapData.end() ? kMis : it->second;
}

bool LocalCenteringInfo::UStreamableWrite(std::ostream& os)
{
    OutputStreamDirectory dir(os, 3);
    std::ostream& o = dir.GetOutput(0);
    const auto n = static_cast<std::uint32_t>(mmapData.size());
    WriteToStream(n, o);
    for (const auto& [key, value] : mmapData) {
        WriteToStream(key, o);
        WriteToStream(value, o);
    }
    WriteToStream(miInteger, dir.GetOutput(1));
    WriteToStream(mbUsePhase, dir.GetOutput(2));
    dir.Close();
    return os.good();
}

bool LocalCenteringInfo::UStreamableRead(std::istream& is, unsigned short)
{
    // Every stored version is read the same way.
    mmapData.clear();
    // The old entries are already gone here, and a failure part way keeps those read so far, so
    // after a false result the map may be incomplete.
    try {
        InputStreamDirectory dir(is);
        scope_exit close([&dir] { dir.Close(); });
        std::istream* pItem = dir.GetInput(0);
        if (!pItem)
            GenericStreamFuncs::ThrowItemMissing();
        std::uint32_t n = 0;
        if (!GenericStreamFuncs::detail::ReadCount(n, *pItem, 4 + 4))
            GenericStreamFuncs::ThrowReadFailed();
        for (std::uint32_t k = 0; k < n; ++k) {
            IndexTrippel key;
            float fValue = 0.0f;
            ReadFromStream(key, *pItem, true);
            ReadFromStream(fValue, *pItem, true);
            // The first of two equal keys wins here, unlike in AddData, where the later value
            // replaces the earlier.
            mmapData.emplace(std::move(key), fValue);
        }
        // Items 1 and 2 may be absent. The integer then becomes -1, not the 0 of a new object, and
        // the phase flag becomes true.
        if (!ReadFromStreamDir(miInteger, dir, 1, false))
            miInteger = -1;
        if (!ReadFromStreamDir(mbUsePhase, dir, 2, false))
            mbUsePhase = true;
    } catch (const DvStreamError&) {
        return false;
    }
    return is.good();
}

void LocalCenteringInfo::Save(ConfigurationSection* pSection) const
{
    DV_PRECONDITION(pSection != nullptr);
    const auto pRoot = pSection->CreateSubSection("LocalCentering");
    // Numbering starts at 1 because Load counts from 1. Neither the integer nor the phase flag is
    // written, so Load leaves both as they were in the object.
    int k = 0;
    for (const auto& [key, value] : mmapData) {
        const auto pEntry = pRoot->CreateSubSection("LCData", ++k);
        pEntry->WriteFloat("Center", value);
        pEntry->WriteKey("Batch", key.mstrBatch.c_str());
        pEntry->WriteKey("Phase", key.mstrPhase.c_str());
        pEntry->WriteKey("Variable", key.mstrVariable.c_str());
    }
}

void LocalCenteringInfo::Load(ConfigurationSection* pSection)
{
    DV_PRECONDITION(pSection != nullptr);
    // Clearing comes before the lookup, so a missing section leaves the object empty rather than
    // unchanged.
    ClearTrippel();
    const auto pRoot = pSection->CopyAndChangeSubSection("LocalCentering");
    if (!pRoot)
        return;
    const int n = pRoot->NumSubSections("LCData");
    for (int k = 1; k <= n; ++k) {
        const auto pEntry = pRoot->CopyAndChangeSubSection("LCData", k);
        float fCentre = 0.0f;
        std::string batch, phase, variable;
        if (pEntry && pEntry->ReadFloat("Center", fCentre) && pEntry->ReadKey("Batch", batch) &&
            pEntry->ReadKey("Phase", phase) && pEntry->ReadKey("Variable", variable))
            AddData(batch.c_str(), phase.c_str(), variable.c_str(), fCentre);
    }
}

std::unique_ptr<AVGLocalCenteringInfo>
LocalCenteringInfo::BuildDefLocalCenteringInfo(const std::vector<const VariableInfo*>* pVariables) const
{
    auto pResult = std::make_unique<AVGLocalCenteringInfo>();
    pResult->SetUsePhase(mbUsePhase);
    // The first variable wins when two share a primary name. With a null list the map stays empty,
    // and the first group of entries then throws.
    std::map<std::string, unsigned int> ids;
    if (pVariables)
        for (const VariableInfo* pVar : *pVariables)
            if (pVar)
                ids.emplace(pVar->GetUserID(1), pVar->GetUniqueID());
    const auto idOf = [&ids](const std::string& name) {
        const auto it = ids.find(name);
        if (it == ids.end())
            throw Exception(ExceptionMessage("Local centering information was found for an unknown variable.\n"
                                             "Re-importing the local centering information might solve the problem."));
        return it->second;
    };
    // All batches of one phase and variable are consecutive in key order.
    for (auto it = mmapData.begin(); it != mmapData.end();) {
        // The references point into map nodes and stay valid while the iterator moves on. The
        // first inner pass compares an entry with itself, so each outer pass advances by at least
        // one.
        const std::string& phase = it->first.mstrPhase;
        const std::string& variable = it->first.mstrVariable;
        float fSum = 0.0f;
        int n = 0;
        for (; it != mmapData.end() && it->first.mstrPhase == phase && it->first.mstrVariable == variable; ++it)
            if (it->second != kMis) {
                // Missing centres enter neither the sum nor the count: 1, -99 and 3 give 4 / 2 =
                // 2.
                fSum += it->second;
                ++n;
            }
        // Looked up before the test below, so an unknown variable throws even when all its centres
        // are missing.
        const unsigned int id = idOf(variable);
        // A group without a usable centre is entered as kMis unless it is the last in key order,
        // which is left out; GetData reports kMis for an absent key as well.
        if (n > 0 || it != mmapData.end())
            pResult->AddData(phase.c_str(), id, n > 0 ? fSum / static_cast<float>(n) : kMis);
    }
    return pResult;
}

// ---- AVGLocalCenteringInfo ---------------------------------------------------------------------

bool AVGLocalCenteringInfo::Index::operator<(const Index& other) const
{
    // std::locale() is the global locale at the time of the call, so that locale must not change
    // the order of names while a map holds entries.
    const int c = DvStdString::CompareNoCase(mstrName, other.mstrName, std::locale());
    return c != 0 ? c < 0 : muID < other.muID;
}

AVGLocalCenteringInfo::~AVGLocalCenteringInfo() = default;

void AVGLocalCenteringInfo::AddData(const char* szName, unsigned int uID, float fValue)
{
    DV_PRECONDITION(szName != nullptr);
    // Names differing only in case share an entry, which keeps the spelling stored first and the
    // value stored last. Averages for phases "A" and "a", separate in LocalCenteringInfo,
    // therefore meet here.
    mmapData.insert_or_assign(Index(szName, uID), fValue);
}

float AVGLocalCenteringInfo::GetData(const char* szName, unsigned int uID) const
{
    DV_PRECONDITION(szName != nullptr || !mbUsePhase);
    const auto it = mmapData.find(Index(mbUsePhase ? szName : "", uID));
    return it == mmapData.end() ? kMis : it->second;
}

bool AVGLocalCenteringInfo::ReadIndexToDataMap(std::istream& is)
{
    // Cleared before the count is read; a false result leaves the map empty or partly filled.
    Clear();
    std::uint32_t n = 0;
    if (!GenericStreamFuncs::detail::ReadCount(n, is, 2 + 4 + 4))
        return false;
    for (std::uint32_t k = 0; k < n; ++k) {
        std::string name;
        unsigned int id = 0;
        float fValue = 0.0f;
        if (!ReadFromStream(name, is, false) || !ReadFromStream(id, is, false) || !ReadFromStream(fValue, is, false))
            return false;
        mmapData.emplace(Index(name, id), fValue);
    }
    return is.good();
}

bool AVGLocalCenteringInfo::ReadStreamDirectory(std::istream& is)
{
    InputStreamDirectory dir(is);
    // Nothing is caught here, so an exception goes on to the caller once the directory is closed.
    scope_exit close([&dir] { dir.Close(); });
    std::istream* pItem = dir.GetInput(0);
    if (!pItem || !ReadIndexToDataMap(*pItem))
        return false;
    if (!ReadFromStreamDir(mbUsePhase, dir, 1, false))
        mbUsePhase = true;
    return is.good();
}

bool AVGLocalCenteringInfo::UStreamableWrite(std::ostream& os)
{
    OutputStreamDirectory dir(os, 2);
    std::ostream& o = dir.GetOutput(0);
    WriteToStream(static_cast<std::uint32_t>(mmapData.size()), o);
    for (const auto& [key, value] : mmapData) {
        WriteToStream(key.mstrName, o);
        WriteToStream(key.muID, o);
        WriteToStream(value, o);
    }
    WriteToStream(mbUsePhase, dir.GetOutput(1));
    dir.Close();
    return os.good();
}

bool AVGLocalCenteringInfo::UStreamableRead(std::istream& is, unsigned short)
{
    // The stored version is ignored; every version is read with the same layout.
    return ReadStreamDirectory(is);
}
