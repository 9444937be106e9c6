// The stream records "ColumnIDs" (version 2) and "AO" (version 2).
//
// A read never trusts the record: the kind code is range-checked, every
// count is checked against the bytes left before anything is sized (the
// generic readers do this), and the column count must agree with the payload
// and the class and block vectors; a damaged record makes the read answer
// false, never an assertion. The reader sees every stored version: it reads
// the bases, empties the object and then refuses a version it cannot read, so
// a refused record leaves an empty object, never the columns it held before.
#include <cstdint>

#include "dvstream/DvStreamError.h"
#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamDirectory.h"
#include "nc/dataset/DateTimeVariableInfo.h"
#include "nc/results/ColumnIDs.h"
#include "nc/util/NCError.h"
#include "utl/Precondition.h"

DV_USTREAMABLE_DEFINE_DATA(ColumnIDs, 2, "ColumnIDs");
DV_USTREAMABLE_DEFINE_DATA(ColumnIDs::AlignmentObject, 2, "AO");

namespace
{
enum ItemID : std::uint16_t
{
    kSource = 0,
    kNumIDs = 1,
    kClasses = 2,
    kModel = 3,
    kIDs = 4,
    kTerms = 5,
    kIntegerLags = 6,
    kBlocks = 7,
    kIsSelection = 8,
    kStrings = 9,
    kFloats = 10,
    kAligned = 11,
    kHeader = 12,
    kAscending = 13,
    kNumPredictive = 14,
    kIsBatch = 15,
    kDateTime = 16,
    kAliases = 17,
    kLagInfos = 18,
    kNumItems = 18,
};

bool ReadSource(std::uint16_t& rCode, InputStreamDirectory& rDir)
{
    std::istream* is = rDir.GetInput(kSource);
    if (!is)
        GenericStreamFuncs::ThrowItemMissing();
    if (!ReadTwoBytes(&rCode, 1, *is) || !GenericStreamFuncs::StreamGood(*is))
        GenericStreamFuncs::ThrowReadFailed();
    return true;
}
} // namespace

// ---- AlignmentObject -------------------------------------------------------------------------

bool ColumnIDs::AlignmentObject::UStreamableWrite(std::ostream& os)
{
    OutputStreamDirectory dir(os, 4);
    WriteToStreamDir(mfMaturity, dir, 0);
    WriteToStreamDir(mvecBatches, dir, 1);
    WriteToStreamDir(miPhaseIteration, dir, 2);
    WriteToStreamDir(miPhase, dir, 3);
    dir.Close();
    return os.good();
}

bool ColumnIDs::AlignmentObject::UStreamableRead(std::istream& is, unsigned short nStoredVersion)
{
    if (nStoredVersion < 1)
        return false;
    InputStreamDirectory dir(is);
    miPhase = 0;
    miPhaseIteration = 0;
    mvecBatches.clear();
    ReadFromStreamDir(mfMaturity, dir, 0, true);
    ReadFromStreamDir(mvecBatches, dir, 1, true);
    ReadFromStreamDir(miPhaseIteration, dir, 2, false);
    ReadFromStreamDir(miPhase, dir, 3, false);
    dir.Close();
    return is.good();
}

// ---- ColumnIDs -------------------------------------------------------------------------------

bool ColumnIDs::UStreamableWrite(std::ostream& os)
{
    OutputStreamDirectory dir(os, kNumItems);
    const auto uSource = static_cast<std::uint16_t>(meSource);
    WriteTwoBytes(&uSource, 1, dir.GetOutput(kSource));
    WriteToStreamDir(miNumIDs, dir, kNumIDs);
    SafeWritePointerToStreamDir(mpClasses, dir, kClasses);
    WriteToStreamDir(miModel, dir, kModel);
    WriteToStreamDir(mIDs, dir, kIDs);
    WriteToStreamDir(mColumnTerms, dir, kTerms);
    SafeWritePointerToStreamDir(mpBlockMembership, dir, kBlocks);
    WriteToStreamDir(mbIsSelectionObject, dir, kIsSelection);
    WriteToStreamDir(mStringIDs, dir, kStrings);
    WriteToStreamDir(mFloatIDs, dir, kFloats);
    WriteToStreamDir(mvecAlignmentObjects, dir, kAligned);
    WriteToStreamDir(mstrIDName, dir, kHeader);
    WriteToStreamDir(mbAscending, dir, kAscending);
    WriteToStreamDir(miNumPredictiveComponents, dir, kNumPredictive);
    WriteToStreamDir(mbIsBatchData, dir, kIsBatch);
    SafeWritePointerToStreamDir(mpDateTimeInfo, dir, kDateTime);
    WriteToStreamDir(mUsedAliases, dir, kAliases);
    WriteToStreamDir(mvecLagInfos, dir, kLagInfos);
    dir.Close();
    return os.good();
}

bool ColumnIDs::UStreamableRead(std::istream& is, unsigned short nStoredVersion)
{
    // A directory of a newer version throws before anything is changed.
    InputStreamDirectory dir(is);
    Clear();
    mvecAlignmentObjects.clear();
    mvecLagInfos.clear();
    // Versions 1 and 2 hold the same items.
    if (!dir.IsOpen() || nStoredVersion < 1 || nStoredVersion > 2)
        return Fail();
    try {
        std::uint16_t uSource = 0;
        ReadSource(uSource, dir);
        if (!IsValidSource(uSource))
            return Fail();
        meSource = static_cast<Source>(uSource);
        ReadFromStreamDir(miNumIDs, dir, kNumIDs, true);
        SafeReadPointerFromStreamDir(mpClasses, dir, kClasses, true);
        ReadFromStreamDir(miModel, dir, kModel, true);
        ReadFromStreamDir(mIDs, dir, kIDs, true);
        ReadFromStreamDir(mColumnTerms, dir, kTerms, true);
        std::unique_ptr<NCIntVector> pIntegerLags;
        SafeReadPointerFromStreamDir(pIntegerLags, dir, kIntegerLags, true);
        SafeReadPointerFromStreamDir(mpBlockMembership, dir, kBlocks, true);
        ReadFromStreamDir(mbIsSelectionObject, dir, kIsSelection, true);
        ReadFromStreamDir(mStringIDs, dir, kStrings, true);
        ReadFromStreamDir(mFloatIDs, dir, kFloats, true);
        ReadFromStreamDir(mvecAlignmentObjects, dir, kAligned, true);
        ReadFromStreamDir(mstrIDName, dir, kHeader, true);
        ReadFromStreamDir(mbAscending, dir, kAscending, true);
        ReadFromStreamDir(miNumPredictiveComponents, dir, kNumPredictive, true);
        ReadFromStreamDir(mbIsBatchData, dir, kIsBatch, true);
        SafeReadPointerFromStreamDir(mpDateTimeInfo, dir, kDateTime, true);
        ReadFromStreamDir(mUsedAliases, dir, kAliases, true);
        if (!ReadFromStreamDir(mvecLagInfos, dir, kLagInfos, false)) {
            // Older records keep plain integer lags only.
            mvecLagInfos.clear();
            if (pIntegerLags)
                for (int k = 1; k <= pIntegerLags->Size(); ++k)
                    mvecLagInfos.push_back(TermLagInfo(static_cast<double>((*pIntegerLags)[k])));
        }
        dir.Close();
    } catch (const DvStreamError&) {
        // A missing or unreadable item.
        return Fail();
    } catch (...) {
        // Any other error (a nested record's directory of a newer version, a
        // size that cannot be had) reaches the caller, with the object
        // emptied: the members read so far need not agree with each other.
        Fail();
        throw;
    }

    // The column count must agree with the payload of the kind and with the
    // class and block vectors, or later accesses would leave their ranges.
    int iPayload = 0;
    switch (meSource) {
    case VarDS:
    case ObsDS:
    case Component:
        iPayload = mIDs.Size();
        break;
    case ColumnTerm:
        iPayload = mColumnTerms.Size();
        break;
    case Lag:
        iPayload = static_cast<int>(mvecLagInfos.size());
        break;
    case String:
    case PhaseStr:
    case BatchStr:
    case ModelStr:
        iPayload = mStringIDs.Size();
        break;
    case Aligned:
        iPayload = static_cast<int>(mvecAlignmentObjects.size());
        break;
    case Float:
        iPayload = mFloatIDs.Size();
        break;
    default:
        break;
    }
    if (miNumIDs != iPayload || (mpClasses && mpClasses->Size() != miNumIDs) ||
        (mpBlockMembership && mpBlockMembership->Size() != miNumIDs) || !is.good())
        return Fail();
    return true;
}

bool ColumnIDs::Fail()
{
    Clear();
    mvecAlignmentObjects.clear();
    mvecLagInfos.clear();
    return false;
}

void ReadColumnIDs(std::istream& is, ColumnIDs& rIDs)
{
    is >> rIDs;
    if (!is.good())
        throw NCError(ExceptionMessage("The column identifiers could not be read."), NCError::Level2);
}
