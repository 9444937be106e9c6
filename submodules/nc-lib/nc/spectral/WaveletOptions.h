// The settings shared by the wavelet filters: the trend removed before the
// transform, the wavelet family and order, selection by detail levels or by
// variance, the best-basis switch, the target variable of the time-series
// filters, padding and a display flag. Stream "WaveletOptions" version 2
// (version 1 throws "The dkp should have been converted", others fail).
// Neither the setters nor the reader check a value: the calculators and
// filters that use family, order, detrend mode and target check them.
#pragma once

#include <cstdint>

#include "dvstream/UStream.h"
#include "nc/mat/wavelet/WaveletFilters.h"
#include "nc/mat/wavelet/WaveletTrend.h"

class WaveletOptions : public UStreamBase
{
    DV_USTREAMABLE_VERSIONED(UStreamBase)

public:
    enum DataSetCalc : std::int32_t
    {
        DataSetCalcDefault = 1
    };

    WaveletOptions() = default;
    WaveletOptions(const WaveletOptions& rOther) : UStreamBase() { *this = rOther; }
    WaveletOptions& operator=(const WaveletOptions& rOther);
    ~WaveletOptions() override = default;
    // Equal in everything but the padding and display flags.
    bool operator==(const WaveletOptions& rOther) const;

    void SetDSCalc(DataSetCalc e) { meDSCalc = e; }
    DataSetCalc GetDSCalc() const { return meDSCalc; }
    void SetDetrend(Wavelet::DetrendMode e) { meDetrend = e; }
    Wavelet::DetrendMode GetDetrend() const { return meDetrend; }
    void SetWaveletFunction(Wavelet::WaveletFunctionType e) { meWaveletFunction = e; }
    Wavelet::WaveletFunctionType GetWaveletFunction() const { return meWaveletFunction; }
    void SetWaveletOrder(int i) { miWaveletOrder = i; }
    int GetWaveletOrder() const { return miWaveletOrder; }
    void SetIsCoefficientsByDetails(bool b) { mbCoefficientsByDetails = b; }
    bool GetIsCoefficientsByDetails() const { return mbCoefficientsByDetails; }
    void SetIsBestBasis(bool b) { mbBestBasis = b; }
    bool GetIsBestBasis() const { return mbBestBasis; }
    void SetTargetVariable(int i) { miTargetVariable = i; }
    int GetTargetVariable() const { return miTargetVariable; }
    void SetIsFastPlot(bool b) { mbFastPlot = b; }
    bool GetIsFastPlot() const { return mbFastPlot; }
    void SetUsePadding(bool b) { mbUsePadding = b; }
    bool GetUsePadding() const { return mbUsePadding; }

private:
    DataSetCalc meDSCalc = DataSetCalcDefault;
    Wavelet::DetrendMode meDetrend = Wavelet::DetrendMeanMode;
    Wavelet::WaveletFunctionType meWaveletFunction = Wavelet::Daubechies;
    int miWaveletOrder = 1;
    bool mbCoefficientsByDetails = false;
    bool mbBestBasis = false;
    int miTargetVariable = 0;
    bool mbFastPlot = true;
    bool mbUsePadding = true;
};
