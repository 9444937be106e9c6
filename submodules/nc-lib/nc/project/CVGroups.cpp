/*
 * Holds, compares, describes and stores the settings that split observations into cross-validation
 * groups. UnLoad and ReLoad must agree on the meaning of directory entries 0 to 5, and WriteRecord
 * and ReadRecord put the header in front of that directory. Reading takes any stored value without
 * checking it, so the descriptions fall back to "Unknown" and CheckUsable has to run before the
 * index picks a column. The texts quote the groups in use, which can differ from the number asked
 * for.
 */
#include "nc/project/CVGroups.h"

#include <istream>
#include <ostream>

#include <boost/format.hpp>

#include "utl/DvStdString.h"
#include "utl/Exception.h"
#include "utl/Locales.h"
#include "dvstream/DvStreamError.h"
#include "dvstream/GenericStreamFuncs.h"
#include "nc/util/NCError.h"

namespace
{
// The enumerations are stored as signed 16-bit values and widened with their
// sign, so out-of-range values (negative ones too) read back as written.
template <class E>
void ReadEnumEntry(E& rValue, InputStreamDirectory& dir, std::uint16_t nID)
{
    std::int16_t iStored = 0;
    ReadFromStreamDir(iStored, dir, nID, true);
    rValue = static_cast<E>(static_cast<std::int32_t>(iStored));
}

std::string CVText(const char* szPattern)
{
    return dv3::gettext(szPattern);
}

// A translated "%1%" pattern filled by the format library.
template <class... A>
std::string Filled(const char* szPattern, const A&... args)
{
    boost::format f(CVText(szPattern));
    // With this bit off, a translation may leave out a placeholder: a pattern holding only %1%
    // drops the second argument instead of throwing. Too few arguments still throw.
    f.exceptions(boost::io::all_error_bits ^ boost::io::too_many_args_bit);
    ((f % args), ...);
    return f.str();
}
} // namespace

CVGroups::CVGroups(int iNumGroups, CVGroupType eType, GroupBy eGroupBy, int iIndex, double dRange)
    : meType(eType),
      meGroupBy(eGroupBy),
      miIndex(iIndex),
      miNumGroups(iNumGroups),
      miNumGroupsInUse(iNumGroups),
      mdRange(dRange)
{}

CVGroups CVGroups::Default(int iNumGroups, bool bWholeBatches)
{
    // CheckUsable looks at the index only for the Variable type, so the -1 passes for both default
    // types.
    return CVGroups(iNumGroups, bWholeBatches ? WholeBatches : EveryNth, NoGrouping, -1, 0.0);
}

bool CVGroups::Equal(const CVGroups& o, bool bCompareInUse) const
{
    // The version read from a stream is left out, so a stored record can equal one built in
    // memory. The range is compared exactly, without tolerance.
    return meType == o.meType && meGroupBy == o.meGroupBy && miIndex == o.miIndex && miNumGroups == o.miNumGroups &&
           mdRange == o.mdRange && (!bCompareInUse || miNumGroupsInUse == o.miNumGroupsInUse);
}

std::string CVGroups::GetPlainTextTypeDescription() const
{
    switch (meType) {
    case EveryNth:
        if (miNumGroupsInUse < 2)
            return CVText("No cross-validation");
        if (miNumGroupsInUse == 2)
            return CVText("Group every other observation in one group");
        if (miNumGroupsInUse == 3)
            return CVText("Group every third observation in one group");
        // From four groups up the pattern takes the number itself, so 7 in use fills the ordinal
        // with 7.
        return DvStdString::FillOrdinal(CVText("Group every {1,ordinal} observation in one group"), miNumGroupsInUse);
    case Scores:
        return Filled("Divide the observations into %1% groups using the scores from model %2%", miNumGroupsInUse,
                      miIndex);
    case Variable:
        return Filled("Divide the observations into %1% groups using variable %2%", miNumGroupsInUse, miIndex);
    case ObservationID:
        return Filled("Divide the observations into %1% groups using observation ID %2%", miNumGroupsInUse, miIndex);
    case WholeBatches:
        return CVText("Group all observations from the same batch in the same group");
    case Blocks:
        return Filled("Divide the observations into %1%  blocks", miNumGroupsInUse);
    }
    // Reached by type numbers outside the enumeration, which ReLoad casts without a check.
    return CVText("Unknown");
}

std::string CVGroups::GetPlainTextGroupDescription() const
{
    switch (meGroupBy) {
    case Similar:
        return CVText("Similar observations are grouped together");
    case Dissimilar:
        return CVText("Dissimilar observations are grouped together");
    case SameValues:
        return CVText("Observations with the exact same values are grouped together");
    case Range:
        return Filled("Observations are divided into blocks with range %1%", mdRange);
    case NoGrouping:
        break;
    }
    return CVText("Unknown");
}

bool CVGroups::UnLoad(std::ostream& os) const
{
    // The 6 is the number of entries written below; a new entry has to raise it and needs a
    // matching read in ReLoad.
    OutputStreamDirectory dir(os, 6);
    WriteToStreamDir(static_cast<std::int16_t>(meType), dir, 0);
    WriteToStreamDir(static_cast<std::int16_t>(meGroupBy), dir, 1);
    WriteToStreamDir(miIndex, dir, 2);
    WriteToStreamDir(miNumGroups, dir, 3);
    WriteToStreamDir(miNumGroupsInUse, dir, 4);
    WriteToStreamDir(mdRange, dir, 5);
    // Closed before the state is tested, so that a failure while closing also shows in the result.
    dir.Close();
    return os.good();
}

bool CVGroups::ReLoad(std::istream& is)
{
    // A directory of a newer version throws from Open and the error leaves
    // with its reason; a damaged or missing directory fails the reads below.
    InputStreamDirectory dir;
    dir.Open(is);
    try {
        ReadEnumEntry(meType, dir, 0);
        ReadEnumEntry(meGroupBy, dir, 1);
        ReadFromStreamDir(miIndex, dir, 2, true);
        ReadFromStreamDir(miNumGroups, dir, 3, true);
    } catch (const DvStreamError&) {
        dir.Close();
        return false;
    }
    // Entry 4 is optional: a record that stores 7 groups and no groups in use ends with 7 in use.
    miNumGroupsInUse = miNumGroups;
    std::int32_t iInUse = 0;
    if (ReadFromStreamDir(iInUse, dir, 4, false))
        miNumGroupsInUse = iInUse;
    double dRange = 0.0;
    // A missing range becomes 0.0, not the value this object held before the read.
    mdRange = ReadFromStreamDir(dRange, dir, 5, false) ? dRange : 0.0;
    dir.Close();
    return is.good();
}

bool CVGroups::WriteRecord(std::ostream& os) const
{
    // A failed header stops the write, so no directory follows it.
    return UStreamLight::WriteMagicStringAndVersionNumber(os, kVersion, kMagic) && UnLoad(os);
}

bool CVGroups::ReadRecord(std::istream& is)
{
    unsigned short nVersion = 0;
    if (!UStreamLight::CheckMagicStringAndVersionNumber(is, nVersion, kMagic))
        return false;
    // Kept before the directory is read, so GetReadVersion gives the header's number even when
    // ReLoad then returns false.
    mnReadVersion = nVersion;
    return ReLoad(is);
}

void CVGroups::CheckUsable(int iNumVariables) const
{
    // The index counts from 1: with 10 variables 1 and 10 pass, while 0 and 11 throw. For the
    // other types the index is not examined here.
    if (meType == Variable && (miIndex < 1 || miIndex > iNumVariables))
        throw NCError(ExceptionMessage("The variable {1} used for the cross-validation groups is outside the "
                                       "model's data, which has {2} variables.") %
                      miIndex % iNumVariables);
}
