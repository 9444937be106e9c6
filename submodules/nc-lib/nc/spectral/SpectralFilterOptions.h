// Option objects of filters under construction: filter definitions whose
// setters and option operations answer only for their own filter kind and
// refuse every other one with "This function cannot be used for {1}
// filters." naming the filter. FilterOptions refuses the derivative,
// polynomial, window-point, distance, lambda, p, EWMA and plug-in-name
// settings and every OSC and wavelet operation; OSCFilterOptions acts on a
// fitted OSC filter passed in; WaveletFilterOptions acts on the
// definition's wavelet options and calculator (recomputed after a detrend,
// family or target change when there is one); the time-series options add
// the target variable (WCTS over the Y columns, WDTS over the X columns)
// and, for WDTS, the decimation number. A refused or failed call leaves the
// object as it was, except that SetNumComponents keeps the components it
// managed to add or remove.
#pragma once

#include <memory>
#include <vector>

#include "nc/spectral/ChainedFilterSettings.h"

class OSCModel;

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
    virtual void SetNumComponents(int, const std::shared_ptr<OSCModel>&) { Throw(); }
    virtual void SetDetrend(Wavelet::DetrendMode) { Throw(); }
    virtual void SetWaveletFunction(Wavelet::WaveletFunctionType, int) { Throw(); }
    virtual void SetIsCoefficientsByDetails(bool) { Throw(); }
    virtual void SetIsBestBasis(bool) { Throw(); }
    virtual void SetTargetVariable(int, const PreprocessDataSelection&) { Throw(); }
    virtual float GetRemainingSS(const std::shared_ptr<const OSCModel>&) const { Throw(); }
    virtual float GetAngle(const std::shared_ptr<const OSCModel>&) const { Throw(); }
    virtual float GetEigenvalue(const std::shared_ptr<const OSCModel>&) { Throw(); }
    virtual void SetNumCoefficients(int) { Throw(); }
    virtual int GetAvailableCoefficients() { Throw(); }
    virtual void SetSelectedDetails(const std::vector<int>&) { Throw(); }
    virtual float GetDetailLevelEnergy(int) const { Throw(); }
    virtual int GetDetailLevelSize(int) const { Throw(); }
    virtual float GetRetainedEnergy() const { Throw(); }
    virtual int GetNumDetailLevels() const { Throw(); }
    virtual void SetDecimationNumber(int, const PreprocessDataSelection&) { Throw(); }

    // Throws the refusal naming the filter (the plug-in name for plug-ins).
    [[noreturn]] void Throw() const;
};

class OSCFilterOptions : public FilterOptions
{
public:
    OSCFilterOptions() : FilterOptions(OSC) {}

    // Adds or removes components until the filter has n (1 or more).
    void SetNumComponents(int n, const std::shared_ptr<OSCModel>& pModel) override;
    // 100 x the remaining sum of squares after the last component over that
    // before the first (100 without components). The angle and eigenvalue
    // need a filter with a component; all three a filter.
    float GetRemainingSS(const std::shared_ptr<const OSCModel>& pModel) const override;
    float GetAngle(const std::shared_ptr<const OSCModel>& pModel) const override;
    float GetEigenvalue(const std::shared_ptr<const OSCModel>& pModel) override;
};

class WaveletFilterOptions : public FilterOptions
{
public:
    explicit WaveletFilterOptions(EFilterType eType = WCS) : FilterOptions(eType) {}

    void SetDetrend(Wavelet::DetrendMode eMode) override;
    void SetWaveletFunction(Wavelet::WaveletFunctionType eType, int iOrder) override;
    void SetIsCoefficientsByDetails(bool b) override { mWaveletOptions.SetIsCoefficientsByDetails(b); }
    void SetIsBestBasis(bool b) override { mWaveletOptions.SetIsBestBasis(b); }
    // Need a calculator keeping coefficients by variance. The count is the
    // calculator's; the definition keeps its own.
    void SetNumCoefficients(int n) override;
    int GetAvailableCoefficients() override;
    // Need a calculator keeping detail levels; levels are 1..L.
    void SetSelectedDetails(const std::vector<int>& levels) override;
    float GetDetailLevelEnergy(int i) const override;
    int GetDetailLevelSize(int i) const override;
    int GetNumDetailLevels() const override;
    // Needs a calculator ("Filter not set up correctly." without one).
    float GetRetainedEnergy() const override;

protected:
    // The options handed to the calculator, which recomputes (when there is
    // one); on a failure the previous options come back and the error passes on.
    void Recalculate(const WaveletOptions& previous);
    // The target variable becomes the variable's first position in the
    // list; Exception with the refusal when it is not there.
    void SetTarget(const NCIntVector& list, int iVariable, const char* szRefusal);
};

class WCTSFilterOptions : public WaveletFilterOptions
{
public:
    WCTSFilterOptions() : WaveletFilterOptions(WCTS) {}
    // The compression removes no trend.
    void SetDetrend(Wavelet::DetrendMode) override { Throw(); }
    // The position of the variable among the selection's Y columns.
    void SetTargetVariable(int iVariable, const PreprocessDataSelection& selection) override;
};

class WDTSFilterOptions : public WaveletFilterOptions
{
public:
    WDTSFilterOptions() : WaveletFilterOptions(WDTS) {}
    // The position of the variable among the selection's X columns.
    void SetTargetVariable(int iVariable, const PreprocessDataSelection& selection) override;
    // A power of two (1 included) below half the selection's row count.
    void SetDecimationNumber(int n, const PreprocessDataSelection& selection) override;
};
