/*
 * Stores a set of trimming limits as one directory entry and recognises a cell value that equals
 * one of them within a relative tolerance.
 */
#include "nc/dataset/TrimdVarStruct.h"

#include <cmath>
#include <istream>
#include <ostream>

#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamDirectory.h"
#include "utl/Exception.h"
#include "utl/scope_exit.h"

DV_USTREAMABLE_DEFINE_RECORD(TrimdVarStruct, 1, 1, "TVS");

bool TrimdVarStruct::operator==(float fValue) const
{
    const double x = fValue;
    for (const float f : msetTrimValues) {
        const double v = f;
        const double m = std::fabs(x) < std::fabs(v) ? v : x;
        int e = 0;
        std::frexp(m, &e);
        // The tolerance follows the power of two above the larger magnitude. For limit 100 and
        // value 100.003 the exponent is 7, so it is 5e-05 * 128 = 0.0064 and the value matches;
        // 100.01 does not.
        const double tol = std::ldexp(5e-05, e);
        const double d = v - x;
        if (-tol <= d && d <= tol)
            return true;
    }
    return false;
}

bool TrimdVarStruct::UStreamableWrite(std::ostream& os)
{
    OutputStreamDirectory dir(os, 1);
    WriteToStream(msetTrimValues, dir.GetOutput(0));
    dir.Close();
    return os.good();
}

bool TrimdVarStruct::UStreamableRead(std::istream& is, unsigned short)
{
    InputStreamDirectory dir(is);
    scope_exit close([&dir] { dir.Close(); });
    msetTrimValues.clear();
    if (!ReadFromStreamDir(msetTrimValues, dir, 0, false))
        return false;
    // Closing first lets the returned stream state cover the closing too.
    dir.Close();
    return is.good();
}
