// Wavelet compression of time series: the compressed dataset (one
// observation per kept coefficient of the target's transform down the
// observations) is written by the filtered-dataset creation; this filter
// keeps the settings, the variables' means, the detail levels, the number
// of kept coefficients, the retained energy and the target variable, and
// centres new rows (their own column means above 10 rows, the stored means
// up to 10). Its summary names the fitted observations only when their
// records have been looked up (it never looks them up itself).
//
// Stream "WCTSMODEL" version 2: the base part, then a directory of 6
// entries (2, the detail levels, optional; 5 the target variable written
// polymorphically). Version 1 throws "The dkp should have been converted";
// other versions and records without a target are refused and leave the
// filter as it was. The coefficient count is taken as stored (a rebuilt
// calculator keeps at least one).
#pragma once

#include <memory>

#include "nc/mat/BoolVector.h"
#include "nc/mat/STRVEC.h"
#include "nc/spectral/SpectralModel.h"
#include "nc/spectral/WaveletOptions.h"
#include "nc/util/MissingValue.h"

class VariableInfo;

class WCTSModel : public SpectralModel
{
    DV_USTREAMABLE_VERSIONED(SpectralModel)

public:
    explicit WCTSModel(const SpectralProjectPtr& pProject);
    WCTSModel(const SpectralProjectPtr& pProject, std::istream& is);
    // Throws Exception without a target variable.
    WCTSModel(const SpectralProjectPtr& pProject, const NCDataVector<float>& means, const WaveletOptions& options,
              const NCIntVector* pSelectedDetails, float fRetainedEnergy, int iNumCoefficients,
              const VariableInfo* pTarget, const std::vector<int>& observations);
    ~WCTSModel() override;

    static std::shared_ptr<WCTSModel> Create(const SpectralProjectPtr& pProject);
    static std::shared_ptr<WCTSModel> Create(const SpectralProjectPtr& pProject, std::istream& is);
    static std::shared_ptr<WCTSModel> Create(const SpectralProjectPtr& pProject, const NCDataVector<float>& means,
                                             const WaveletOptions& options, const NCIntVector* pSelectedDetails,
                                             float fRetainedEnergy, int iNumCoefficients, const VariableInfo* pTarget,
                                             const std::vector<int>& observations);

    // "$WTS_c" per kept coefficient c ("$WTS_depth_c" with a best basis).
    static NCStringVector* MakeObsNames(const NCIntVector& index, const BoolVector* pBasis);

    KR_SPECTRAL_FILTER_OVERRIDES
    EFilterType GetFilterType() const override { return eWCTS; }
    // The definition of this kind with the filter's wavelet settings and its
    // detail levels, else its number of kept coefficients.
    SpectralFilterDefines GetSpectralFilterDefines() const override;
    bool TransformsToNewVariables() const override { return true; }
    int GetMinNumYVariables() const override { return 1; }

    const NCDataVector<float>& GetMeans() const { return mMeans; }
    const WaveletOptions& GetOptions() const { return mOptions; }
    const NCIntVector* GetSelectedDetails() const { return mpSelectedDetails.get(); }
    float GetRetainedEnergy() const { return mfRetainedEnergy; }
    int GetNumCoefficients() const { return miNumCoefficients; }
    const VariableInfo* GetTargetVariable() const { return mpTargetVarInfo.get(); }

private:
    NCDataVector<float> mMeans;
    WaveletOptions mOptions;
    std::unique_ptr<NCIntVector> mpSelectedDetails;
    float mfRetainedEnergy = NCMissing::kMis;
    int miNumCoefficients = 0;
    std::unique_ptr<VariableInfo> mpTargetVarInfo;
};
