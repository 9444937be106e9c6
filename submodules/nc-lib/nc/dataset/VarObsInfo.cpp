/*
 * Holds the user IDs and the unique identifier of a variable or observation, edits the IDs by
 * series and streams them. Series count from 1 and the first one is the primary ID; setting,
 * inserting or swapping beyond the end pads with empty IDs, while reading there yields an empty
 * text. ObservationInfo adds two numbers in a directory of its own, which follows the base part in
 * the stream. It also builds the '$' names of batch-level observations from the IDs in the batch,
 * phase and iteration series.
 */
#include "nc/dataset/VarObsInfo.h"

#include <algorithm>
#include <istream>
#include <ostream>

#include "dvstream/BinaryIO.h"
#include "dvstream/DvStreamError.h"
#include "dvstream/Factory.h"
#include "dvstream/StreamDirectory.h"
#include "nc/dataset/BatchImportSettings.h"
#include "nc/dataset/Observations.h"
#include "nc/util/MissingValue.h"
#include "utl/DvStdString.h"
#include "utl/DvString.h"
#include "utl/scope_exit.h"

using NCMissing::kMis;

DV_USTREAMABLE_DEFINE_RECORD(VarObsInfo, 3, 3, "VOI");
ObservationInfo::DerivedStreamableData ObservationInfo::MyStreamableData(1, "OI");

namespace
{
VarObsInfo* ObservationInfoObjectCreator(const boost::any&)
{
    return new ObservationInfo;
}
// Registers the creator during static initialisation, under the type's factory name and the name
// "ObservationInfo".
const FactoryRepository<VarObsInfo*> ObservationInfoRegistrator(FactoryTypeName<ObservationInfo>(), "ObservationInfo",
                                                                &ObservationInfoObjectCreator);
} // namespace

// ---- VarObsInfo ----------------------------------------------------------------------------

VarObsInfo::VarObsInfo(const std::string& strPrimaryID, unsigned int uUniqueID)
    : muUniqueID(uUniqueID), mvecUserIDs{strPrimaryID}
{}

VarObsInfo::VarObsInfo(std::vector<std::string> vecUserIDs, unsigned int uUniqueID)
    : muUniqueID(uUniqueID), mvecUserIDs(std::move(vecUserIDs))
{}

VarObsInfo::VarObsInfo(const VarObsInfo& other)
    : UStreamBase(other), muUniqueID(other.muUniqueID), mvecUserIDs(other.mvecUserIDs)
{}

// Equality means the same dynamic type and the same primary ID regardless of case, so "Temp"
// equals "TEMP". The unique identifier and the other series play no part, and two objects without
// IDs are equal.
bool VarObsInfo::operator==(const VarObsInfo& other) const
{
    if (typeid(*this) != typeid(other))
        return false;
    if (mvecUserIDs.empty() || other.mvecUserIDs.empty())
        return mvecUserIDs.empty() && other.mvecUserIDs.empty();
    return DvStdString::CompareNoCase(mvecUserIDs.front(), other.mvecUserIDs.front()) == 0;
}

int VarObsInfo::AddID(const std::string& strID)
{
    mvecUserIDs.push_back(strID);
    // The new size is also the series number of the ID just added.
    return SizeUserIDs();
}

void VarObsInfo::SetUserID(const std::string& strID, int iSeries, VarObsInfoAccess* pContainer)
{
    if (iSeries < 1)
        return;
    // Setting series 3 on an object with one ID leaves series 2 empty.
    if (SizeUserIDs() < iSeries)
        mvecUserIDs.resize(static_cast<size_t>(iSeries));
    mvecUserIDs[static_cast<size_t>(iSeries - 1)] = strID;
    if (pContainer) {
        // An ID has changed, so the container's infos by user ID are cleared whether or not the
        // text is numeric.
        pContainer->ClearInfosByUserID();
        float value = 0;
        // The numeral mark is only ever set here; a text that is not a number leaves it as it was.
        if (pContainer->HasSeries(iSeries) && DvString::ToFloat(strID.c_str(), value))
            pContainer->SetIDIsNumeral(iSeries, true);
    }
}

void VarObsInfo::InsertID(int iSeries, const std::string& strID)
{
    DV_PRECONDITION(iSeries >= 1);
    // Padding stops one short of the target because the insert adds the last element. With two
    // IDs, inserting at 5 pads to four and the new ID becomes the fifth. Inserting within the list
    // moves the later series up by one.
    if (iSeries > SizeUserIDs() + 1)
        mvecUserIDs.resize(static_cast<size_t>(iSeries - 1));
    mvecUserIDs.insert(mvecUserIDs.begin() + (iSeries - 1), strID);
}

void VarObsInfo::RemoveID(int iSeries)
{
    if (iSeries < 1 || iSeries > SizeUserIDs())
        return;
    // Later series move down by one, so series numbers held elsewhere may then name another ID.
    mvecUserIDs.erase(mvecUserIDs.begin() + (iSeries - 1));
}

void VarObsInfo::MoveID(int iFrom, int iTo)
{
    DV_PRECONDITION(iFrom >= 1 && iFrom <= SizeUserIDs() && iTo >= 1 && iTo <= SizeUserIDs() && iFrom != iTo);
    std::string s = std::move(mvecUserIDs[static_cast<size_t>(iFrom - 1)]);
    mvecUserIDs.erase(mvecUserIDs.begin() + (iFrom - 1));
    // iTo is the final position, counted after the removal. Moving 1 to 3 in A, B, C, D gives B,
    // C, A, D.
    mvecUserIDs.insert(mvecUserIDs.begin() + (iTo - 1), std::move(s));
}

void VarObsInfo::SwapID(int iA, int iB)
{
    DV_PRECONDITION(iA >= 1 && iB >= 1);
    const int n = std::max(iA, iB);
    // Swapping with a series that does not exist yet moves the ID there and leaves an empty one
    // behind.
    if (SizeUserIDs() < n)
        mvecUserIDs.resize(static_cast<size_t>(n));
    std::swap(mvecUserIDs[static_cast<size_t>(iA - 1)], mvecUserIDs[static_cast<size_t>(iB - 1)]);
}

// The reference points into the ID list, so it must not be kept across a change of the IDs.
const std::string& VarObsInfo::GetUserID(int iSeries) const
{
    if (iSeries < 1 || iSeries > SizeUserIDs())
        return DvStdString::Empty();
    return mvecUserIDs[static_cast<size_t>(iSeries - 1)];
}

// kMis stands for a missing series as well as for a text that is not a number, so the caller
// cannot tell the two apart.
float VarObsInfo::GetUserFloatID(int iSeries) const
{
    if (iSeries < 1 || iSeries > SizeUserIDs())
        return kMis;
    float value = kMis;
    if (!DvString::ToFloat(GetUserID(iSeries).c_str(), value))
        return kMis;
    return value;
}

// The settings supply only the series number; one outside this object's IDs gives an empty name.
// Phase and unit work alike.
std::string VarObsInfo::GetBatchName(const BatchImportSettings& settings) const
{
    return GetUserID(settings.miBatchSeries);
}

std::string VarObsInfo::GetPhaseName(const BatchImportSettings& settings) const
{
    return GetUserID(settings.miPhaseSeries);
}

std::string VarObsInfo::GetUnitName(const BatchImportSettings& settings) const
{
    return GetUserID(settings.miUnitSeries);
}

bool VarObsInfo::UStreamableWrite(std::ostream& os)
{
    OutputStreamDirectory dir(os, 2);
    {
        std::ostream& o = dir.GetOutput(0);
        // The count goes ahead of the texts, because the reader uses it to know how many to take
        // from the entry.
        const std::int32_t n = SizeUserIDs();
        WriteFourBytes(&n, 1, o);
        for (const std::string& s : mvecUserIDs)
            WriteBinaryString(s, o);
    }
    {
        std::ostream& o = dir.GetOutput(1);
        WriteFourBytes(&muUniqueID, 1, o);
    }
    dir.Close();
    return os.good();
}

// The stored version is ignored, as one layout is read for all.
bool VarObsInfo::UStreamableRead(std::istream& is, unsigned short)
{
    return ReadOwnDirectory(is);
}

bool VarObsInfo::ReadOwnDirectory(std::istream& is)
{
    InputStreamDirectory dir(is);
    scope_exit close([&dir] { dir.Close(); });
    std::istream* pIn = dir.GetInput(0);
    if (!pIn)
        return false;
    // Old IDs are dropped before reading, so a failure further on leaves the object with only the
    // IDs read so far.
    mvecUserIDs.clear();
    std::int32_t n = 0;
    if (!ReadFourBytes(&n, 1, *pIn))
        return false;
    // Each stored text takes at least its two length bytes.
    if (n < 0 || !DvStreamBounds::CountMayFit(*pIn, static_cast<std::uint64_t>(n), 2)) {
        // Nothing has failed to read at this point, so the entry's stream is marked as failed by
        // hand. A count of 1000, for example, needs at least 2000 bytes to be accepted.
        pIn->setstate(std::ios::failbit);
        return false;
    }
    for (std::int32_t i = 0; i < n; ++i) {
        std::string s;
        if (!ReadBinaryString(s, *pIn))
            return false;
        mvecUserIDs.push_back(std::move(s));
    }
    pIn = dir.GetInput(1);
    if (!pIn || !ReadFourBytes(&muUniqueID, 1, *pIn))
        return false;
    dir.Close();
    return is.good();
}

// ---- ObservationInfo -----------------------------------------------------------------------

ObservationInfo::ObservationInfo(const std::string& strPrimaryID, unsigned int uUniqueID)
    : VarObsInfo(strPrimaryID, uUniqueID)
{}

ObservationInfo::ObservationInfo(std::vector<std::string> vecUserIDs, unsigned int uUniqueID)
    : VarObsInfo(std::move(vecUserIDs), uUniqueID)
{}

ObservationInfo::ObservationInfo(const ObservationInfo& other)
    : UStreamBase(other), VarObsInfo(other), miObsInteger(other.miObsInteger), muObsIdentifier(other.muObsIdentifier)
{}

// The caller owns the copy, which keeps the same unique identifier.
ObservationInfo* ObservationInfo::Clone() const
{
    return new ObservationInfo(*this);
}

bool ObservationInfo::UStreamableWrite(std::ostream& os)
{
    OutputStreamDirectory dir(os, 2);
    WriteFourBytes(&miObsInteger, 1, dir.GetOutput(0));
    WriteFourBytes(&muObsIdentifier, 1, dir.GetOutput(1));
    dir.Close();
    return os.good();
}

bool ObservationInfo::UStreamableRead(std::istream& is)
{
    // The base part comes first in the stream and must be consumed before the directory with this
    // class's own two entries can be opened.
    if (!VarObsInfo::UStreamableStartRead(is))
        return false;
    if (mnUStreamStoredVersion > 1)
        return false;
    InputStreamDirectory dir(is);
    scope_exit close([&dir] { dir.Close(); });
    std::istream* p0 = dir.GetInput(0);
    if (!p0 || !ReadFourBytes(&miObsInteger, 1, *p0))
        return false;
    std::istream* p1 = dir.GetInput(1);
    if (!p1 || !ReadFourBytes(&muObsIdentifier, 1, *p1))
        return false;
    dir.Close();
    return is.good();
}

std::string ObservationInfo::FormatBatchLevelName(const std::string& strBatch)
{
    return '$' + strBatch;
}

std::string ObservationInfo::FormatBatchLevelName(const std::string& strBatch, const std::string& strPhase,
                                                  const std::string& strIteration)
{
    // Batch "B1", phase "P2" and iteration "1" give "$B1$P2$1"; the batch form above gives "$B1".
    return '$' + strBatch + "$" + strPhase + "$" + strIteration;
}

std::string ObservationInfo::FormatBatchLevelName(bool bPhaseIteration, const NCObservations& observations,
                                                  const ObservationInfo& info)
{
    const std::string& batch = info.GetUserID(observations.GetRawBatchID());
    // The long form needs both the request and a phase iteration series; without that series the
    // name falls back to the batch alone.
    if (bPhaseIteration && observations.GetRawPhaseIterationID() > 0)
        return FormatBatchLevelName(batch, info.GetUserID(observations.GetRawPhaseID()),
                                    info.GetUserID(observations.GetRawPhaseIterationID()));
    return FormatBatchLevelName(batch);
}

bool ObservationInfo::IsBLPhaseIteration(const NCObservations& observations, const ObservationInfo& info)
{
    if (info.SizeUserIDs() == 0)
        return false;
    // The primary ID is compared, case included, with the name rebuilt from the object's own
    // batch, phase and iteration IDs.
    return info.GetUserID(1) == FormatBatchLevelName(true, observations, info);
}

const ObservationInfoVector& EmptyObservationInfoVector()
{
    // Never destroyed: calls made while the process exits use it.
    static const ObservationInfoVector& empty = *new ObservationInfoVector();
    return empty;
}

bool ObservationInfo::UStreamableReadBare()
{
    // With no stored data of this class to read, both fields take fixed defaults, so a reused
    // object keeps no old values.
    miObsInteger = 0;
    muObsIdentifier = UNIQUEID_UNKNOWN;
    return true;
}
