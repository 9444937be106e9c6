/*
 * Compares, names and streams a set of workset options, and splits a scaling type into a base
 * scale and a centering choice. ToScale guards the scaling numbers: the three lookup tables are
 * indexed through it and the reader passes stored numbers through it, so a number outside the enum
 * acts as UV. Writer and reader share slots 0 to 5, and a slot must keep its meaning in both.
 */
#include "nc/workset/WSOptions.h"

#include <istream>
#include <ostream>

#include "dvstream/DvStreamError.h"
#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamDirectory.h"
#include "utl/scope_exit.h"

DV_USTREAMABLE_DEFINE_RECORD(NCWSOptions, 1, 1, "WSO");

NCWSOptions::~NCWSOptions() = default;

bool NCWSOptions::operator==(const NCWSOptions& o) const
{
    return mfObsMissingTolerance == o.mfObsMissingTolerance && mfVarMissingTolerance == o.mfVarMissingTolerance &&
           miMinDifferingValues == o.miMinDifferingValues &&
           mbKeepLowVarianceVariables == o.mbKeepLowVarianceVariables && meDefaultXScale == o.meDefaultXScale &&
           meDefaultYScale == o.meDefaultYScale;
}

const char* NCWSOptions::ToString(int iType)
{
    static const char* const names[] = {"None", "UV", "UVN", "Par", "ParN", "Ctr"};
    return names[ToScale(iType)];
}

// Both -1 and 6 become UV, while 5 stays Ctr. The tables of names, scales and centerings have six
// entries and rely on this range, so a new enumerator needs an entry in each and a new upper bound
// here.
NCWSOptions::ScaleTypes NCWSOptions::ToScale(int iType)
{
    return iType >= None && iType <= Ctr ? static_cast<ScaleTypes>(iType) : UV;
}

ScaleE::Scale NCWSOptions::GetBaseScaleType(ScaleTypes eType)
{
    static const ScaleE::Scale s[] = {ScaleE::None,   ScaleE::UnitVariance, ScaleE::UnitVariance,
                                      ScaleE::Pareto, ScaleE::Pareto,       ScaleE::None};
    return s[ToScale(eType)];
}

CenterTypeE::CenterType NCWSOptions::GetCenterType(ScaleTypes eType)
{
    // Read together with the base scales: Par gives Pareto with centering, ParN gives Pareto
    // without it, and Ctr centers without scaling.
    static const CenterTypeE::CenterType c[] = {CenterTypeE::None,     CenterTypeE::Centered, CenterTypeE::None,
                                                CenterTypeE::Centered, CenterTypeE::None,     CenterTypeE::Centered};
    return c[ToScale(eType)];
}

bool NCWSOptions::UStreamableWrite(std::ostream& os)
{
    OutputStreamDirectory dir(os, 6);
    WriteToStreamDir(mfObsMissingTolerance, dir, 0);
    WriteToStreamDir(mfVarMissingTolerance, dir, 1);
    WriteToStreamDir(miMinDifferingValues, dir, 2);
    WriteToStreamDir(static_cast<std::uint8_t>(mbKeepLowVarianceVariables ? 1 : 0), dir, 3);
    WriteToStreamDir(static_cast<std::int32_t>(meDefaultXScale), dir, 4);
    WriteToStreamDir(static_cast<std::int32_t>(meDefaultYScale), dir, 5);
    dir.Close();
    return os.good();
}

bool NCWSOptions::UStreamableRead(std::istream& is, unsigned short)
{
    try {
        InputStreamDirectory dir(is);
        // Closes the directory on the normal path and also when a read throws, in both cases
        // before the function returns.
        scope_exit close([&dir] { dir.Close(); });
        ReadFromStreamDir(mfObsMissingTolerance, dir, 0, true);
        ReadFromStreamDir(mfVarMissingTolerance, dir, 1, true);
        // Absent entries take the defaults of the stored format.
        miMinDifferingValues = 1;
        if (dir.GetInput(2))
            ReadFromStreamDir(miMinDifferingValues, dir, 2, true);
        std::uint8_t nKeep = 0;
        if (dir.GetInput(3))
            ReadFromStreamDir(nKeep, dir, 3, true);
        mbKeepLowVarianceVariables = nKeep != 0;
        std::int32_t iX = UV, iY = UV;
        if (dir.GetInput(4))
            ReadFromStreamDir(iX, dir, 4, true);
        if (dir.GetInput(5))
            ReadFromStreamDir(iY, dir, 5, true);
        meDefaultXScale = ToScale(iX);
        meDefaultYScale = ToScale(iY);
    } catch (const DvStreamError&) {
        return false;
    }
    return is.good();
}
