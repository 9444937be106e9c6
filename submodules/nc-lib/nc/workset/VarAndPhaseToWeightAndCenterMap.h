// Keys of the per-phase tables of a workset: one variable within one phase
// of batch data; an empty phase name stands for the variable in any phase.
// Phase names compare without regard to letter case, so keys differing only
// in case are one key.
#pragma once

#include "nc/util/MissingValue.h"

#include <iosfwd>
#include <map>
#include <string>

class PhaseAndVarID
{
public:
    PhaseAndVarID() = default;
    PhaseAndVarID(std::string strPhase, unsigned int uVarID) : mstrPhase(std::move(strPhase)), muVarID(uVarID) {}

    bool operator<(const PhaseAndVarID& o) const;
    bool operator==(const PhaseAndVarID& o) const;
    bool operator!=(const PhaseAndVarID& o) const { return !(*this == o); }

    bool WriteObject(std::ostream& os) const;
    bool ReadObject(std::istream& is);

    std::string mstrPhase;
    unsigned int muVarID = 0;
};

// A given weight and centre; -99 where none is given. A weight is never 0.
struct WeightAndCenter
{
    double mdWeight = NCMissing::kMisDouble;
    double mdCenter = NCMissing::kMisDouble;
};

// Frozen weights and centres by variable and phase.
using VarAndPhaseToWeightAndCenterMap = std::map<PhaseAndVarID, WeightAndCenter>;
