// The trimming limits written into the cells of one trimmed variable, so that
// cells still holding a limit can be recognised later.
#pragma once

#include <set>

#include "dvstream/UStream.h"

class TrimdVarStruct : public UStreamBase
{
    DV_USTREAMABLE_VERSIONED(UStreamBase)

public:
    TrimdVarStruct() = default;

    // True when a limit equals the value within 5e-05 times the binary
    // magnitude of the larger of the two.
    bool operator==(float fValue) const;

    std::set<float> msetTrimValues;
};
