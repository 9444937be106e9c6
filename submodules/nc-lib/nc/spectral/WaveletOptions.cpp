#include "nc/spectral/WaveletOptions.h"

#include <istream>
#include <ostream>

#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamRecord.h"

DV_USTREAMABLE_DEFINE_DATA(WaveletOptions, 2, "WaveletOptions");

WaveletOptions& WaveletOptions::operator=(const WaveletOptions& rOther)
{
    meDSCalc = rOther.meDSCalc;
    meDetrend = rOther.meDetrend;
    meWaveletFunction = rOther.meWaveletFunction;
    miWaveletOrder = rOther.miWaveletOrder;
    mbCoefficientsByDetails = rOther.mbCoefficientsByDetails;
    mbBestBasis = rOther.mbBestBasis;
    miTargetVariable = rOther.miTargetVariable;
    mbFastPlot = rOther.mbFastPlot;
    mbUsePadding = rOther.mbUsePadding;
    return *this;
}

bool WaveletOptions::operator==(const WaveletOptions& rOther) const
{
    return meDSCalc == rOther.meDSCalc && meDetrend == rOther.meDetrend &&
           meWaveletFunction == rOther.meWaveletFunction && miWaveletOrder == rOther.miWaveletOrder &&
           mbCoefficientsByDetails == rOther.mbCoefficientsByDetails && mbBestBasis == rOther.mbBestBasis &&
           miTargetVariable == rOther.miTargetVariable;
}

bool WaveletOptions::UStreamableWrite(std::ostream& os)
{
    return StreamRecord::WriteDirectory(os, 9, [&](OutputStreamDirectory& dir) {
        WriteToStreamDir(static_cast<std::int16_t>(meDSCalc), dir, 0);
        WriteToStreamDir(static_cast<std::int16_t>(meDetrend), dir, 1);
        WriteToStreamDir(static_cast<std::int16_t>(meWaveletFunction), dir, 2);
        WriteToStreamDir(static_cast<std::int32_t>(miWaveletOrder), dir, 3);
        WriteToStreamDir(mbCoefficientsByDetails, dir, 4);
        WriteToStreamDir(mbBestBasis, dir, 5);
        WriteToStreamDir(static_cast<std::int32_t>(miTargetVariable), dir, 6);
        WriteToStreamDir(mbFastPlot, dir, 7);
        WriteToStreamDir(mbUsePadding, dir, 8);
    });
}

// Version 1 records belong to the old project format, which is converted
// before any reader sees it: meeting one throws "The dkp should have been
// converted"; any other version but 2 answers false.
bool WaveletOptions::UStreamableRead(std::istream& is, unsigned short nVersion)
{
    if (!StreamRecord::ReadableConverted(nVersion, 2))
        return false;
    // Each entry is taken as stored, in entry order: a failed read keeps the
    // entries read before it. Family, order, detrend mode and target are
    // checked by the callers that use them.
    return StreamRecord::ReadDirectory(is, [&](InputStreamDirectory& dir) {
        std::int16_t n16 = 0;
        std::int32_t n32 = 0;
        ReadFromStreamDir(n16, dir, 0, true);
        meDSCalc = static_cast<DataSetCalc>(n16);
        ReadFromStreamDir(n16, dir, 1, true);
        meDetrend = static_cast<Wavelet::DetrendMode>(n16);
        ReadFromStreamDir(n16, dir, 2, true);
        meWaveletFunction = static_cast<Wavelet::WaveletFunctionType>(n16);
        ReadFromStreamDir(n32, dir, 3, true);
        miWaveletOrder = n32;
        ReadFromStreamDir(mbCoefficientsByDetails, dir, 4, true);
        ReadFromStreamDir(mbBestBasis, dir, 5, true);
        ReadFromStreamDir(n32, dir, 6, true);
        miTargetVariable = n32;
        ReadFromStreamDir(mbFastPlot, dir, 7, true);
        ReadFromStreamDir(mbUsePadding, dir, 8, true);
        return true;
    });
}
