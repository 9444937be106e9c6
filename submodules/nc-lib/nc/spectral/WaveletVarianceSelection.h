// Choice of the wavelet coefficients a compression filter keeps: those of
// largest variance over the observations (coefficient 1 always kept), or
// for a time series those of largest energy in the target series, with the
// compressed matrix given back each variable's mean and spread. Works on
// the data matrices the filter is fitted on; one thread at a time.
#pragma once

#include <memory>

#include "nc/mat/BoolVector.h"
#include "nc/mat/DataMatrix.h"
#include "nc/mat/DataVector.h"
#include "nc/mat/IntegralVector.h"
#include "nc/spectral/SpectralModel.h"
#include "nc/spectral/WaveletOptions.h"
#include "nc/util/MissingValue.h"

namespace WaveletSelection
{
// Every column filled by interpolation, centred and divided by its standard
// deviation; means and deviations stored from position iOffset + 1 (-99 for
// a column with fewer than two values or no spread, which becomes 0).
void StandardiseColumns(NCDataMatrix<float>& rM, NCDataVector<float>& rMean, NCDataVector<float>& rStd, int iOffset);
// A calculation that produced no coefficients: NCError when bThrow is set,
// else the same text to the user-message sink as information under
// "Filter warning".
void ReportNoCoefficients(bool bThrow);
// The decomposition pair of the options' family and order, freed at the end.
struct Filters
{
    Wavelet::WaveletFilters pair;
    explicit Filters(const WaveletOptions& o)
        : pair(Wavelet::GetDecompositionFilter(o.GetWaveletFunction(), o.GetWaveletOrder()))
    {}
    ~Filters() { pair.CleanUp(); }
    Filters(const Filters&) = delete;
    Filters& operator=(const Filters&) = delete;
};
} // namespace WaveletSelection

class WCSVarianceCalculations
{
public:
    using IndexVector = NCIntegralVector<int, NCMissing::kMisInt>;

    explicit WCSVarianceCalculations(const WaveletOptions* pOptions) : mpOptions(pOptions) {}
    virtual ~WCSVarianceCalculations() = default;

    // Coefficients of every row of X (spectra) with the options' transform;
    // no coefficients when a row holds no value.
    virtual void CalcWC(const NCDataMatrix<float>& rX);
    // Variance (type 6: sum of squares) of every coefficient but the first
    // (0), ranked largest first, ties by the higher number.
    virtual void CalcWCVariance(SpectralModel::EFilterType eType);
    // The n best coefficients, coefficient 1 always among them, ascending.
    virtual void Compress(int n);

    // Time series: standardised columns of X and Y (observations by
    // variables) transformed variable-wise, the target (options' target
    // variable, of Y, or of X without Y) transformed alone. NCError for a
    // target outside the columns.
    virtual void CalcWC_WCTS(const NCDataMatrix<float>& rX, const NCDataMatrix<float>& rY);
    // Energies of the target's coefficients (the first set to 0), ranked.
    virtual void CalcWCVariance_WCTS();
    // The n coefficients of largest energy; the compressed matrix (n rows,
    // X then Y columns) with each variable's mean and standard deviation.
    virtual void Compress_WCTS(int n);
    // Column c of the matrix into pOut (which must have as many rows) or a
    // new vector; null for a column outside the matrix.
    static std::shared_ptr<NCDataVector<float>> MakeColumn_WCTS(const NCDataMatrix<float>& rMatrix, int c,
                                                                std::shared_ptr<NCDataVector<float>> pOut = nullptr);

protected:
    const WaveletOptions* mpOptions;
    std::shared_ptr<NCDataVector<float>> mpVariances;
    std::shared_ptr<NCDataMatrix<float>> mpWC;
    std::shared_ptr<IndexVector> mpSelectedIndex;
    std::shared_ptr<BoolVector> mpBestBasis;
    std::shared_ptr<NCDataMatrix<float>> mpSelectedWC;
    std::shared_ptr<IndexVector> mpRanking;
    std::shared_ptr<NCDataVector<float>> mpVarMean;
    std::shared_ptr<NCDataVector<float>> mpVarStdDev;
    std::shared_ptr<NCDataMatrix<float>> mpXWC;
    std::shared_ptr<NCDataMatrix<float>> mpYWC;
};

// The variance selection with its retained percentage: the share of the
// miNumCoefficients largest variances (energies for a time series).
class WaveletVarianceCalc : public WCSVarianceCalculations
{
public:
    WaveletVarianceCalc(const WaveletOptions* pOptions, SpectralModel::EFilterType eType, int iNumCoefficients,
                        bool bThrowOnError = true)
        : WCSVarianceCalculations(pOptions),
          meFilterType(eType),
          miNumCoefficients(iNumCoefficients),
          mbThrowOnError(bThrowOnError)
    {}

    // Coefficients and their ranking from the data (X only for spectra).
    // No coefficients: NCError with mbThrowOnError, else a warning to the
    // user and no results.
    void DoCalculations(const NCDataMatrix<float>& rX, const NCDataMatrix<float>& rY);
    void UpdateStats();
    void CalcBaseCompress();
    NCDataMatrix<float>* GetSelectedWC();
    const IndexVector* GetSelectedWCIndex() const { return mpSelectedIndex.get(); }
    double GetRetainedVariance() const { return mdRetainedVariance; }
    // How many coefficients can be kept: those ranked by the last calculation.
    int GetNumAvailableCoefficients() const { return mpVariances ? mpVariances->Size() : 0; }
    const BoolVector* GetBestBasis() const { return mpBestBasis.get(); }
    const NCDataVector<float>* GetVarMean_WCTS() const { return mpVarMean.get(); }
    const NCDataVector<float>* GetVarStdDev_WCTS() const { return mpVarStdDev.get(); }

    SpectralModel::EFilterType meFilterType;
    int miNumCoefficients;
    bool mbThrowOnError;

private:
    double mdRetainedVariance = 0.0;
};
