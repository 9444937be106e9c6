// Option objects of filters under construction: filter definitions whose
// setters answer only for their own filter kind and refuse every other one
// with "This function cannot be used for {1} filters." naming the filter.
// FilterOptions refuses the derivative, polynomial, window-point, distance,
// lambda, p, EWMA and plug-in-name settings; the time-series wavelet
// denoising options take a decimation number. The OSC and wavelet option
// operations join these classes with the OSC and wavelet filters.
#pragma once

#include "nc/spectral/ChainedFilterSettings.h"

class FilterOptions : public SpectralFilterDefines
{
public:
    using SpectralFilterDefines::SpectralFilterDefines;

    void SetDerivativeOrder(EDerivativeOrder) override { Throw(); }
    void SetPolynomialOrder(PolynomialOrder) override { Throw(); }
    void SetSubModelPoints(int) override { Throw(); }
    void SetDistanceBetweenPoints(float) override { Throw(); }
    void SetLambda(double) override { Throw(); }
    void SetP(double) override { Throw(); }
    void SetEWMAType(ControlChartEnum::EWMAType) override { Throw(); }
    void SetPluginName(const std::string&) override { Throw(); }
    virtual void SetLambda(std::uint64_t) { Throw(); }
    virtual void SetDecimationNumber(int, const PreprocessDataSelection&) { Throw(); }

    // Throws the refusal naming the filter (the plug-in name for plug-ins).
    [[noreturn]] void Throw() const;
};

class OSCFilterOptions : public FilterOptions
{
public:
    OSCFilterOptions() : FilterOptions(OSC) {}
};

class WaveletFilterOptions : public FilterOptions
{
public:
    explicit WaveletFilterOptions(EFilterType eType = WCS) : FilterOptions(eType) {}
};

class WCTSFilterOptions : public WaveletFilterOptions
{
public:
    WCTSFilterOptions() : WaveletFilterOptions(WCTS) {}
};

class WDTSFilterOptions : public WaveletFilterOptions
{
public:
    WDTSFilterOptions() : WaveletFilterOptions(WDTS) {}
    // A power of two (1 included) below half the selection's row count.
    void SetDecimationNumber(int n, const PreprocessDataSelection& selection) override;
};
