/*
 * Orders, compares and streams the keys: the phase decides first and the variable number settles
 * ties, so ("Heat", 9) sorts before ("mix", 2).
 */
#include "nc/workset/VarAndPhaseToWeightAndCenterMap.h"

#include <istream>
#include <ostream>

#include "dvstream/BinaryIO.h"
#include "utl/DvStdString.h"

bool PhaseAndVarID::operator<(const PhaseAndVarID& o) const
{
    const int c = DvStdString::CompareNoCase(mstrPhase, o.mstrPhase);
    if (c != 0)
        return c < 0;
    return muVarID < o.muVarID;
}

bool PhaseAndVarID::operator==(const PhaseAndVarID& o) const
{
    return DvStdString::CompareNoCase(mstrPhase, o.mstrPhase) == 0 && muVarID == o.muVarID;
}

bool PhaseAndVarID::WriteObject(std::ostream& os) const
{
    WriteBinaryString(mstrPhase, os);
    WriteFourBytes(&muVarID, 1, os);
    return os.good();
}

bool PhaseAndVarID::ReadObject(std::istream& is)
{
    // Reads into locals first, so a read that fails in either field leaves the key unchanged.
    std::string phase;
    unsigned int id = 0;
    if (!ReadBinaryString(phase, is) || !ReadFourBytes(&id, 1, is))
        return false;
    mstrPhase = std::move(phase);
    muVarID = id;
    return is.good();
}
