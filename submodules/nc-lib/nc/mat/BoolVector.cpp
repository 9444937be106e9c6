#include "nc/mat/BoolVector.h"

DV_USTREAMABLE_DEFINE_DATA(BoolVector, 3, "BoolVector");

bool BoolVector::UStreamableWrite(std::ostream& os)
{
    OutputStreamDirectory dir(os, 0);
    dir.Close();
    return os.good();
}

bool BoolVector::UStreamableRead(std::istream& is)
{
    switch (MyStreamableData.GetUStreamVersionNumber()) {
    case 1:
    case 2:
        DV_PRECONDITION_MSG(false, "The dkp should have been converted");
        return false;
    case 3: {
        const bool bOk = UStreamableReadBases(is);
        InputStreamDirectory dir(is);
        dir.Close();
        return bOk;
    }
    default:
        return false;
    }
}
