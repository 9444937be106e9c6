#include "nc/mat/BoolVector.h"

#include <cstdint>

#include "utl/Precondition.h"

DV_USTREAMABLE_DEFINE_RECORD(BoolVector, 1, 3, "BoolVector");

bool BoolVector::UStreamableWrite(std::ostream& os)
{
    return StreamRecord::WriteDirectory(os, 0, [](OutputStreamDirectory&) {});
}

bool BoolVector::UStreamableRead(std::istream& is)
{
    // Versions 1 and 2 come only from project files of earlier releases,
    // which are converted before their flags are read; versions past 3 are
    // refused by the header check.
    const std::uint16_t nVersion = MyStreamableData.GetUStreamVersionNumber();
    DV_PRECONDITION_MSG(nVersion != 1 && nVersion != 2, "The dkp should have been converted");
    const bool bOk = UStreamableReadBases(is);
    InputStreamDirectory dir(is);
    dir.Close();
    return bOk;
}
