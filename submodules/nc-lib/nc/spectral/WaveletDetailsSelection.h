// Choice of whole detail levels of the plain wavelet transform: the share
// of the energy each level holds, the chosen levels, the kept coefficient
// numbers and matrix; for a time series the kept matrix gets each
// variable's mean and spread back. One thread at a time.
#pragma once

#include <memory>
#include <vector>

#include "nc/mat/DataMatrix.h"
#include "nc/mat/DataVector.h"
#include "nc/mat/IntegralVector.h"
#include "nc/spectral/SpectralModel.h"
#include "nc/spectral/WaveletOptions.h"
#include "nc/util/MissingValue.h"

class WaveletDetailsCalc
{
public:
    using IndexVector = NCIntegralVector<int, NCMissing::kMisInt>;

    WaveletDetailsCalc(WaveletOptions* pOptions, SpectralModel::EFilterType eType, bool bThrowOnError = true)
        : mpOptions(pOptions), meFilterType(eType), mbThrowOnError(bThrowOnError)
    {}

    // Coefficients of the data (X, and Y for type 8) and the level energies.
    // No coefficients: NCError with mbThrowOnError, else a warning to the
    // user and no results.
    void DoCalculations(const NCDataMatrix<float>& rX, const NCDataMatrix<float>& rY);
    // Clears the level flags and sets the listed ones; Exception for a level
    // outside 1..L (flags set before it stay set). Null just clears.
    void SetSelectedDetails(const std::vector<int>* pLevels);
    void SetWaveletOptions(WaveletOptions* pOptions) { mpOptions = pOptions; }
    void UpdateStats();
    void CalcBaseCompress();
    // The kept coefficients; type 8: turned into one row per coefficient
    // with each variable's mean and spread (asked for once per compression).
    NCDataMatrix<float>* GetSelectedWC();
    const IndexVector* GetSelectedWCIndex() const { return mpSelectedIndex.get(); }
    double GetRetainedVariance() const { return mdRetainedVariance; }
    const NCDataVector<float>* GetEnergy() const { return mpEnergy.get(); }
    int GetNumLevels() const { return miNumLevels; }
    // The coefficient count the levels divide.
    int GetNumCoefficients() const { return miNumWC; }
    // The chosen levels ascending when the options select by details.
    std::shared_ptr<IndexVector> GetSelectedDetails() const;
    const NCDataVector<float>* GetVarMean_WCTS() const { return mpVarMean.get(); }

    // Row iRow of a matrix as a one-row matrix (into pTarget when given, which
    // must be 1 x K); null for a row outside the matrix.
    static NCDataMatrix<float>* ExtractRow(const NCDataMatrix<float>* pMatrix, int iRow,
                                           NCDataMatrix<float>* pTarget = nullptr);

private:
    void CalcWC(const NCDataMatrix<float>& rX, const NCDataMatrix<float>& rY);
    void CalcWCEnergy();
    void Compress();

    WaveletOptions* mpOptions;
    SpectralModel::EFilterType meFilterType;
    bool mbThrowOnError;
    std::shared_ptr<NCDataVector<float>> mpEnergy;
    std::shared_ptr<NCDataVector<float>> mpVarMean;
    std::shared_ptr<NCDataVector<float>> mpVarStdDev;
    std::shared_ptr<NCDataMatrix<float>> mpWC;
    std::shared_ptr<NCDataMatrix<float>> mpYWC;
    std::vector<bool> mSelectedLevels; // 1..L used
    int miNumLevels = 0;
    int miNumWC = 0;
    std::shared_ptr<IndexVector> mpSelectedIndex;
    std::shared_ptr<NCDataMatrix<float>> mpCompressed;
    double mdRetainedVariance = 0.0;
};
