#include "nc/mat/BoolVector.h"

DV_USTREAMABLE_DEFINE_RECORD(BoolVector, 1, 3, "BoolVector");

bool BoolVector::UStreamableWrite(std::ostream& os)
{
    return StreamRecord::WriteDirectory(os, 0, [](OutputStreamDirectory&) {});
}

bool BoolVector::UStreamableRead(std::istream& is)
{
    StreamRecord::RequireConverted(MyStreamableData.GetUStreamVersionNumber(), 3);
    const bool bOk = UStreamableReadBases(is);
    InputStreamDirectory dir(is);
    dir.Close();
    return bOk;
}
