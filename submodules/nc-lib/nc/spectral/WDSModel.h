// Wavelet denoising: every row (spectra, WDSModel) or every column (time
// series, WDTSModel) is transformed, the coefficients not on the retained
// list are set to zero and the signal is transformed back to its length.
// The trend of the detrend mode is removed and not added back.
//
// Stream "WDSMODEL" version 3 (a directory of 5 entries, entry 4 the
// optional detail levels) and "WDTSMODEL" version 2 (the whole WDSMODEL
// record, then a directory of 2 entries: the decimation number and the
// target variable written polymorphically). Settings are kept as made or
// read; Transform refuses those that cannot run on its data.
#pragma once

#include <memory>

#include "nc/mat/BoolVector.h"
#include "nc/spectral/SpectralModel.h"
#include "nc/spectral/WaveletOptions.h"
#include "nc/util/MissingValue.h"

class SpectralFilterDefines;
class VariableInfo;

class WDSModel : public SpectralModel
{
    DV_USTREAMABLE_VERSIONED(SpectralModel)

public:
    explicit WDSModel(const SpectralProjectPtr& pProject);
    WDSModel(const SpectralProjectPtr& pProject, std::istream& is);
    WDSModel(const SpectralProjectPtr& pProject, const NCIntVector* pCompressedIndex, const BoolVector* pBestBasis,
             const WaveletOptions* pOptions, float fRetainedEnergy, const NCIntVector* pSelectedDetails,
             const std::vector<int>& observations);
    ~WDSModel() override;

    static std::shared_ptr<WDSModel> Create(const SpectralProjectPtr& pProject);
    static std::shared_ptr<WDSModel> Create(const SpectralProjectPtr& pProject, std::istream& is);
    static std::shared_ptr<WDSModel> Create(const SpectralProjectPtr& pProject, const NCIntVector* pCompressedIndex,
                                            const BoolVector* pBestBasis, const WaveletOptions* pOptions,
                                            float fRetainedEnergy, const NCIntVector* pSelectedDetails,
                                            const std::vector<int>& observations);

    KR_SPECTRAL_FILTER_OVERRIDES
    EFilterType GetFilterType() const override { return eWDS; }
    std::shared_ptr<const NCIntVector> GetCompressedIndex() const override { return mpCompressedIndex; }
    int GetMinNumObservations() const override { return 1; }
    bool IsSmoothing() const override { return true; }
    // The definition of this filter kind with all nine wavelet settings and
    // the detail levels when the filter has them, else the number of kept
    // coefficients.
    SpectralFilterDefines GetSpectralFilterDefines() const override;
    std::string GetSummaryBody(bool bHtml) const;

    const WaveletOptions& GetOptions() const { return mOptions; }
    const BoolVector& GetBestBasis() const { return *mpBestBasis; }
    float GetRetainedEnergy() const { return mfRetainedEnergy; }
    const NCIntVector* GetSelectedDetails() const { return mpSelectedDetails.get(); }

protected:
    // Denoises every row of rX (N x J); Exception for a row without values,
    // a family and order naming no filters, or settings that do not fit
    // rows of J values.
    NCDataMatrix<float> DenoiseRows(const NCDataMatrix<float>& rX) const;

private:
    std::shared_ptr<NCIntVector> mpCompressedIndex;
    std::unique_ptr<BoolVector> mpBestBasis;
    WaveletOptions mOptions;
    float mfRetainedEnergy = NCMissing::kMis;
    std::unique_ptr<NCIntVector> mpSelectedDetails;
};

class WDTSModel : public WDSModel
{
    DV_USTREAMABLE_VERSIONED(WDSModel)

public:
    explicit WDTSModel(const SpectralProjectPtr& pProject);
    WDTSModel(const SpectralProjectPtr& pProject, std::istream& is);
    WDTSModel(const SpectralProjectPtr& pProject, const NCIntVector* pCompressedIndex, const BoolVector* pBestBasis,
              const WaveletOptions* pOptions, float fRetainedEnergy, const NCIntVector* pSelectedDetails,
              int iDecimation, const VariableInfo* pTarget, const std::vector<int>& observations);
    ~WDTSModel() override;

    static std::shared_ptr<WDTSModel> Create(const SpectralProjectPtr& pProject);
    static std::shared_ptr<WDTSModel> Create(const SpectralProjectPtr& pProject, std::istream& is);
    static std::shared_ptr<WDTSModel> Create(const SpectralProjectPtr& pProject, const NCIntVector* pCompressedIndex,
                                             const BoolVector* pBestBasis, const WaveletOptions* pOptions,
                                             float fRetainedEnergy, const NCIntVector* pSelectedDetails,
                                             int iDecimation, const VariableInfo* pTarget,
                                             const std::vector<int>& observations);

    EFilterType GetFilterType() const override { return eWDTS; }
    // The denoising's definition with the decimation number.
    SpectralFilterDefines GetSpectralFilterDefines() const override;
    std::string GetModelSummary(const SpectralProjectPtr& pProject, SummaryFormat eFormat, bool bDetail) const override;
    std::string GetTransformedVariablePreefix(int iIndex) const override;
    std::string GetTransformName(FilterNameType eType) const override;
    // Denoises every column along the observations.
    NCDataMatrix<float> Transform(const NCDataMatrix<float>* pX, const ObservationInfoVector& observations,
                                  bool bForPredictions, NCProgress* pProgress) const override;

    int GetDecimation() const { return miDecimation; }
    const VariableInfo* GetTargetVariable() const { return mpTargetVarInfo.get(); }

private:
    int miDecimation = 1;
    std::unique_ptr<VariableInfo> mpTargetVarInfo;
};
