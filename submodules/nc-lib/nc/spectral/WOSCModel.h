// Wavelet compression followed by orthogonal signal correction of the
// compressed coefficients, made only by reading a stored filter (or from two
// parts). Stream "WOSCMODEL" version 2 (see OSCWaveletFilter; version 1
// throws "The dkp should have been converted").
#pragma once

#include "nc/spectral/OSCWaveletFilter.h"

class WOSCModel : public OSCWaveletFilter
{
    DV_USTREAMABLE_VERSIONED(SpectralModel)

public:
    explicit WOSCModel(const SpectralProjectPtr& pProject);
    WOSCModel(const SpectralProjectPtr& pProject, std::shared_ptr<OSCModel> pOSC, std::shared_ptr<WCSModel> pWCS);
    ~WOSCModel() override;

    static std::shared_ptr<WOSCModel> Create(const SpectralProjectPtr& pProject, std::istream& is);
    static std::shared_ptr<WOSCModel> Create(const SpectralProjectPtr& pProject, std::shared_ptr<OSCModel> pOSC,
                                             std::shared_ptr<WCSModel> pWCS);

    EFilterType GetFilterType() const override { return eWOSC; }
    std::string GetModelSummary(const SpectralProjectPtr& pProject, SummaryFormat eFormat, bool bDetail) const override;
    std::string GetTransformedVariablePreefix(int iIndex) const override;
    std::string GetTransformName(FilterNameType eType) const override;
};
