// The wavelet calculator a wavelet filter definition is fitted with. It
// keeps the data of the filter's place in its chain (read once, when the
// calculator is made) and its own copy of the wavelet options, so that it
// can recompute after an option changes and outlives the definition that
// made it while copies of that definition share it. Two kinds: coefficients
// kept by variance (WaveletVarianceFilterCalc) or whole detail levels kept
// (WaveletDetailsFilterCalc). The time-series types read their columns as
// the signals. Used by one thread at a time.
#pragma once

#include <memory>
#include <vector>

#include "nc/mat/BoolVector.h"
#include "nc/mat/DataMatrix.h"
#include "nc/mat/DataVector.h"
#include "nc/mat/IntegralVector.h"
#include "nc/spectral/SpectralModel.h"
#include "nc/spectral/WaveletDetailsSelection.h"
#include "nc/spectral/WaveletOptions.h"
#include "nc/spectral/WaveletVarianceSelection.h"
#include "nc/util/MissingValue.h"

class WaveletCalcBase
{
public:
    using IndexVector = NCIntegralVector<int, NCMissing::kMisInt>;

    virtual ~WaveletCalcBase();
    WaveletCalcBase(const WaveletCalcBase&) = delete;
    WaveletCalcBase& operator=(const WaveletCalcBase&) = delete;

    // Coefficients and statistics of the kept data with the current options.
    // No coefficients: NCError when made to throw, else a "Filter warning"
    // to the user and no results.
    virtual void DoCalculations() = 0;
    virtual void UpdateStats() = 0;
    // The kept coefficients for the current settings.
    virtual void CalcBaseCompress() = 0;
    virtual const IndexVector* GetSelectedWCIndex() const = 0;
    virtual double GetRetainedVariance() const = 0;
    // The chosen detail levels ascending; null when not chosen by levels.
    virtual std::shared_ptr<IndexVector> GetSelectedDetails() const { return nullptr; }
    // The best-basis flags; null without a best basis.
    virtual const BoolVector* GetBestBasis() const { return nullptr; }
    // Time-series compression: the mean of every X then Y column.
    virtual const NCDataVector<float>* GetVarMean_WCTS() const = 0;
    // The matrix of kept coefficients (time-series compression: one row per
    // kept coefficient, the X then Y columns with their means and spreads).
    virtual NCDataMatrix<float>* GetSelectedWC() = 0;

    const WaveletOptions& GetWaveletOptions() const { return mOptions; }
    // Takes a copy of the options; nothing is recomputed.
    void SetWaveletOptions(const WaveletOptions& options) { mOptions = options; }
    SpectralModel::EFilterType GetFilterType() const { return meFilterType; }
    // The length of the signals transformed: the row count for the time
    // series, else the column count.
    int GetSignalLength() const;
    bool GetThrowOnError() const { return mbThrowOnError; }

protected:
    WaveletCalcBase(const WaveletOptions& options, SpectralModel::EFilterType eType, NCDataMatrix<float> X,
                    NCDataMatrix<float> Y, bool bThrowOnError);

    WaveletOptions mOptions;
    SpectralModel::EFilterType meFilterType;
    bool mbThrowOnError;
    NCDataMatrix<float> mX;
    NCDataMatrix<float> mY;
};

class WaveletVarianceFilterCalc : public WaveletCalcBase
{
public:
    WaveletVarianceFilterCalc(const WaveletOptions& options, SpectralModel::EFilterType eType, NCDataMatrix<float> X,
                              NCDataMatrix<float> Y, int iNumCoefficients, bool bThrowOnError = true);

    void DoCalculations() override;
    void UpdateStats() override { mCalc.UpdateStats(); }
    void CalcBaseCompress() override { mCalc.CalcBaseCompress(); }
    const IndexVector* GetSelectedWCIndex() const override { return mCalc.GetSelectedWCIndex(); }
    double GetRetainedVariance() const override { return mCalc.GetRetainedVariance(); }
    const BoolVector* GetBestBasis() const override { return mCalc.GetBestBasis(); }
    const NCDataVector<float>* GetVarMean_WCTS() const override { return mCalc.GetVarMean_WCTS(); }
    NCDataMatrix<float>* GetSelectedWC() override { return mCalc.GetSelectedWC(); }

    int GetNumAvailableCoefficients() const { return mCalc.GetNumAvailableCoefficients(); }
    int GetNumCoefficients() const { return mCalc.miNumCoefficients; }
    void SetNumCoefficients(int n) { mCalc.miNumCoefficients = n; }

private:
    WaveletVarianceCalc mCalc;
};

class WaveletDetailsFilterCalc : public WaveletCalcBase
{
public:
    WaveletDetailsFilterCalc(const WaveletOptions& options, SpectralModel::EFilterType eType, NCDataMatrix<float> X,
                             NCDataMatrix<float> Y, bool bThrowOnError = true);

    void DoCalculations() override { mCalc.DoCalculations(mX, mY); }
    void UpdateStats() override { mCalc.UpdateStats(); }
    void CalcBaseCompress() override { mCalc.CalcBaseCompress(); }
    const IndexVector* GetSelectedWCIndex() const override { return mCalc.GetSelectedWCIndex(); }
    double GetRetainedVariance() const override { return mCalc.GetRetainedVariance(); }
    std::shared_ptr<IndexVector> GetSelectedDetails() const override { return mCalc.GetSelectedDetails(); }
    const NCDataVector<float>* GetVarMean_WCTS() const override { return mCalc.GetVarMean_WCTS(); }
    NCDataMatrix<float>* GetSelectedWC() override { return mCalc.GetSelectedWC(); }

    // Exception for a level outside 1..L (see WaveletDetailsCalc).
    void SetSelectedDetails(const std::vector<int>& levels) { mCalc.SetSelectedDetails(&levels); }
    int GetNumLevels() const { return mCalc.GetNumLevels(); }
    int GetNumCoefficients() const { return mCalc.GetNumCoefficients(); }
    // The share (0..1) of the energy in level i (1..L).
    float GetLevelEnergy(int i) const;

private:
    WaveletDetailsCalc mCalc;
};
