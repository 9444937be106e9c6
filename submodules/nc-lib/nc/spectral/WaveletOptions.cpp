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
    return StreamRecord::ReadDirectory(is, [&](InputStreamDirectory& dir) {
        std::int16_t nDSCalc = 0, nDetrend = 0, nFamily = 0;
        std::int32_t nOrder = 0, nTarget = 0;
        bool bByDetails = false, bBestBasis = false, bFastPlot = false, bPadding = false;
        ReadFromStreamDir(nDSCalc, dir, 0, true);
        ReadFromStreamDir(nDetrend, dir, 1, true);
        ReadFromStreamDir(nFamily, dir, 2, true);
        ReadFromStreamDir(nOrder, dir, 3, true);
        ReadFromStreamDir(bByDetails, dir, 4, true);
        ReadFromStreamDir(bBestBasis, dir, 5, true);
        ReadFromStreamDir(nTarget, dir, 6, true);
        ReadFromStreamDir(bFastPlot, dir, 7, true);
        ReadFromStreamDir(bPadding, dir, 8, true);
        if (!Wavelet::DetrendStr(nDetrend) || nOrder < 1 || nOrder > Wavelet::GetNumFunctionOrder(nFamily) ||
            nTarget < 0)
            return false;
        meDSCalc = static_cast<DataSetCalc>(nDSCalc);
        meDetrend = static_cast<Wavelet::DetrendMode>(nDetrend);
        meWaveletFunction = static_cast<Wavelet::WaveletFunctionType>(nFamily);
        miWaveletOrder = nOrder;
        mbCoefficientsByDetails = bByDetails;
        mbBestBasis = bBestBasis;
        miTargetVariable = nTarget;
        mbFastPlot = bFastPlot;
        mbUsePadding = bPadding;
        return true;
    });
}
