/*
 * Connects the stored data and options of a wavelet filter to the calculator that does the work.
 * Both kinds give their calculator the address of the base's mOptions, so changed options are seen
 * at the next calculation without being passed on.
 */
#include "nc/spectral/WaveletFilterCalc.h"

WaveletCalcBase::WaveletCalcBase(const WaveletOptions& options, SpectralModel::EFilterType eType, NCDataMatrix<float> X,
                                 NCDataMatrix<float> Y, bool bThrowOnError)
    : mOptions(options), meFilterType(eType), mbThrowOnError(bThrowOnError), mX(std::move(X)), mY(std::move(Y))
{}

WaveletCalcBase::~WaveletCalcBase() = default;

int WaveletCalcBase::GetSignalLength() const
{
    const bool bTimeSeries = meFilterType == SpectralModel::eWCTS || meFilterType == SpectralModel::eWDTS;
    // For 100 rows and 5 columns this is 100 for the time-series types and 5 otherwise.
    return bTimeSeries ? mX.SizeRows() : mX.SizeColumns();
}

WaveletVarianceFilterCalc::WaveletVarianceFilterCalc(const WaveletOptions& options, SpectralModel::EFilterType eType,
                                                     NCDataMatrix<float> X, NCDataMatrix<float> Y, int iNumCoefficients,
                                                     bool bThrowOnError)
    : WaveletCalcBase(options, eType, std::move(X), std::move(Y), bThrowOnError),
      mCalc(&mOptions, eType, iNumCoefficients, bThrowOnError)
{}

void WaveletVarianceFilterCalc::DoCalculations()
{
    // Time-series denoising transforms each variable's series: the rows of
    // the transposed data.
    if (meFilterType == SpectralModel::eWDTS) {
        // A copy is turned because mX must keep its observations in rows for later calculations
        // and for GetSignalLength.
        NCDataMatrix<float> series(mX);
        series.Transpose();
        mCalc.DoCalculations(series, mY);
    } else
        mCalc.DoCalculations(mX, mY);
}

// The data goes to this calculator unturned even for eWDTS, as WaveletDetailsCalc does its own
// transposing.
WaveletDetailsFilterCalc::WaveletDetailsFilterCalc(const WaveletOptions& options, SpectralModel::EFilterType eType,
                                                   NCDataMatrix<float> X, NCDataMatrix<float> Y, bool bThrowOnError)
    : WaveletCalcBase(options, eType, std::move(X), std::move(Y), bThrowOnError), mCalc(&mOptions, eType, bThrowOnError)
{}

float WaveletDetailsFilterCalc::GetLevelEnergy(int i) const
{
    const auto* pEnergy = mCalc.GetEnergy();
    // Without results, or for a level out of range, the share is 0 rather than an error.
    if (!pEnergy || i < 1 || i > pEnergy->Size())
        return 0.0f;
    return (*pEnergy)[i];
}
