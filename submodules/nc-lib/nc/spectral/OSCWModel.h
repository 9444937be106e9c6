// Orthogonal signal correction followed by wavelet compression of the
// corrected spectra, made only by reading a stored filter (or from two
// parts). Stream "OSCWMODEL" version 2 (see OSCWaveletFilter; version 1
// throws "The dkp should have been converted").
#pragma once

#include "nc/spectral/OSCWaveletFilter.h"

class OSCWModel : public OSCWaveletFilter
{
    DV_USTREAMABLE_VERSIONED(SpectralModel)

public:
    explicit OSCWModel(const SpectralProjectPtr& pProject);
    OSCWModel(const SpectralProjectPtr& pProject, std::shared_ptr<OSCModel> pOSC, std::shared_ptr<WCSModel> pWCS);
    ~OSCWModel() override;

    static std::shared_ptr<OSCWModel> Create(const SpectralProjectPtr& pProject, std::istream& is);
    static std::shared_ptr<OSCWModel> Create(const SpectralProjectPtr& pProject, std::shared_ptr<OSCModel> pOSC,
                                             std::shared_ptr<WCSModel> pWCS);

    EFilterType GetFilterType() const override { return eOSCW; }
    std::string GetModelSummary(const SpectralProjectPtr& pProject, SummaryFormat eFormat, bool bDetail) const override;
    std::string GetTransformedVariablePreefix(int iIndex) const override;
    std::string GetTransformName(FilterNameType eType) const override;
};
