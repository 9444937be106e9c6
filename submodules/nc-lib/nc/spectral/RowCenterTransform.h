// Row centring: the mean of a row's present values, rounded to float, is
// subtracted from each of them. Rows whose mean is 0 or -99, and rows without
// present values, pass unchanged. No parameters; stream "RowCenterTransform"
// version 1 (its stored version is not examined).
#pragma once

#include "nc/spectral/SpectralModel.h"

class RowCenterTransform : public SpectralModel
{
    DV_USTREAMABLE_VERSIONED(SpectralModel)

public:
    explicit RowCenterTransform(const SpectralProjectPtr& pProject);
    ~RowCenterTransform() override;

    static std::shared_ptr<RowCenterTransform> Create(const SpectralProjectPtr& pProject);

    std::string GetModelSummary(const SpectralProjectPtr& pProject, SummaryFormat eFormat, bool bDetail) const override;
    std::string GetTransformedVariablePreefix(int iIndex) const override;
    std::string GetTransformName(FilterNameType eType) const override;
    NCDataMatrix<float> Transform(const NCDataMatrix<float>* pX, const ObservationInfoVector& observations,
                                  bool bForPredictions, NCProgress* pProgress) const override;
    EFilterType GetFilterType() const override { return eRowCenter; }
    std::string GetXamlHelpText() const override;
    bool IsBaseline() const override { return true; }
};
