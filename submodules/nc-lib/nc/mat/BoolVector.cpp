#include "nc/mat/BoolVector.h"

DV_USTREAMABLE_DEFINE_DATA(BoolVector, 3, "BoolVector");

bool BoolVector::UStreamableWrite(std::ostream& os)
{
    return StreamRecord::WriteDirectory(os, 0, [](OutputStreamDirectory&) {});
}

bool BoolVector::UStreamableRead(std::istream& is)
{
    const std::uint16_t nVersion = MyStreamableData.GetUStreamVersionNumber();
    if (!StreamRecord::ReadableConverted(nVersion, 3))
        return false;
    const bool bOk = UStreamableReadBases(is);
    InputStreamDirectory dir(is);
    dir.Close();
    return bOk;
}
