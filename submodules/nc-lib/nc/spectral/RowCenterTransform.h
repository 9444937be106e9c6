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

    KR_SPECTRAL_FILTER_OVERRIDES
    EFilterType GetFilterType() const override { return eRowCenter; }
    bool IsBaseline() const override { return true; }
};
