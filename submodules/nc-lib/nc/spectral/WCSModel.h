// Wavelet compression of spectra: each observation's spectrum is replaced
// by the kept coefficients of its wavelet transform (plain or in a best
// basis), each kept coefficient a new variable; vectors over the kept
// coefficients map back to the original variables by the inverse
// transform. Stream "WCSMODEL" version 3 (versions 1 and 2 throw "The dkp
// should have been converted", others fail the read). Made or read, the
// variable count, the best-basis tree's length and the coefficient numbers
// (within the transform, each once) are checked; family, order and detrend
// mode are kept as given (a family and order without filters fail the
// transform).
#pragma once

#include <memory>

#include "nc/mat/BoolVector.h"
#include "nc/mat/STRVEC.h"
#include "nc/mat/transform.h"
#include "nc/spectral/SpectralModel.h"
#include "nc/spectral/WaveletOptions.h"
#include "nc/util/MissingValue.h"

class NCVariables;
class SpectralFilterDefines;

class WCSModel : public SpectralModel
{
    DV_USTREAMABLE_VERSIONED(SpectralModel)

public:
    explicit WCSModel(const SpectralProjectPtr& pProject);
    WCSModel(const SpectralProjectPtr& pProject, std::istream& is);
    WCSModel(const SpectralProjectPtr& pProject, int iNumOrigVars, const NCIntVector* pCompressedIndex,
             const BoolVector* pBestBasis, const WaveletOptions* pOptions, const NCTransform* pTransform,
             const NCIntVector* pSelectedDetails, double dRetainedVariance);
    ~WCSModel() override;

    static std::shared_ptr<WCSModel> Create(const SpectralProjectPtr& pProject);
    static std::shared_ptr<WCSModel> Create(const SpectralProjectPtr& pProject, std::istream& is);
    static std::shared_ptr<WCSModel> Create(const SpectralProjectPtr& pProject, int iNumOrigVars,
                                            const NCIntVector* pCompressedIndex, const BoolVector* pBestBasis,
                                            const WaveletOptions* pOptions, const NCTransform* pTransform,
                                            const NCIntVector* pSelectedDetails, double dRetainedVariance);

    KR_SPECTRAL_FILTER_OVERRIDES
    EFilterType GetFilterType() const override { return eWCS; }
    bool TransformsToNewVariables() const override { return true; }
    std::shared_ptr<const NCIntVector> GetCompressedIndex() const override { return mpCompressedIndex; }
    std::shared_ptr<const WCSModel> GetWCSModel() const override;
    std::shared_ptr<const IDVector> GetUniqieOriginalVars() const override { return mpUniqieOriginalVars; }
    void SetUniqieOriginalVars(const IDVector& ids) { mpUniqieOriginalVars = std::make_shared<IDVector>(ids); }

    // The unique original variables (when asked and set), else the stored
    // original IDs, else the base's.
    const IDVector* GetWCSOriginalVarVec(bool bUnique) const;
    bool CanBackTransform() const;
    // A vector over the original variables from one over the kept
    // coefficients (owned by the caller); values the variable
    // transformation cannot invert are missing.
    NCDataVector<float>* BackwardTransform(const NCDataVector<float>* pVector) const;
    // For each compressed variable, the value of pVector at its position in
    // pIDs (0 when absent); owned by the caller.
    NCDataVector<float>* GetTransformedVector(const NCDataVector<float>* pVector, const IDVector* pIDs) const;
    // The names (series iAlias) of pIDs with the block of compressed
    // variables replaced by the original variables; with pNames, a copy of
    // those names with the block replaced instead. Owned by the caller.
    NCStringVector* GetOriginalVarIDs(const NCVariables* pVariables, int iAlias, const IDVector* pIDs,
                                      const NCStringVector* pNames) const;
    // The definition of this filter kind with the filter's wavelet settings,
    // its detail levels or its number of kept coefficients.
    SpectralFilterDefines GetSpectralFilterDefines() const override;
    static std::string GetVarName(int i) { return "WC_" + std::to_string(i); }
    std::string GetModelSummaryBody(bool bHtml) const;

    int GetNumOrigVars() const { return miNumOrigVars; }
    const BoolVector& GetBestBasis() const { return *mpBestBasis; }
    Wavelet::WaveletFunctionType GetWaveletFunction() const { return meWaveletFunction; }
    int GetWaveletOrder() const { return miWaveletOrder; }
    Wavelet::DetrendMode GetDetrend() const { return meDetrend; }
    double GetRetainedVariance() const { return mdRetainedVariance; }
    const NCIntVector* GetSelectedDetails() const { return mpSelectedDetails.get(); }

private:
    // Whether the members describe a transform that can run: a valid family
    // and order, coefficient numbers ascending within the coefficient count,
    // a basis of that count less one flags (or none).
    bool IsConsistent() const;
    int CoefficientCount() const;

    int miNumOrigVars = 0;
    std::unique_ptr<IDVector> mpOrigVarIDsStored;
    std::shared_ptr<NCIntVector> mpCompressedIndex;
    std::unique_ptr<BoolVector> mpBestBasis;
    Wavelet::WaveletFunctionType meWaveletFunction = Wavelet::Daubechies;
    int miWaveletOrder = 1;
    Wavelet::DetrendMode meDetrend = Wavelet::DetrendMeanMode;
    mutable std::unique_ptr<NCStringVector> mpVarNames;
    std::unique_ptr<NCIntVector> mpSelectedDetails;
    double mdRetainedVariance = NCMissing::kMisDouble;
    std::unique_ptr<NCTransform> mpTransform;
    std::shared_ptr<IDVector> mpUniqieOriginalVars;
};
