// Multiplicative scatter correction: the reference spectrum is the column
// means of the data the filter is fitted on; every row is regressed on it and
// corrected by the fitted offset and slope, (x - a) / b. A row whose slope is
// exactly 0 comes out missing. Stream "MSCMODEL" version 2.
#pragma once

#include "nc/spectral/SpectralModel.h"

class MSCModel : public SpectralModel
{
    DV_USTREAMABLE_VERSIONED(SpectralModel)

public:
    explicit MSCModel(const SpectralProjectPtr& pProject);
    MSCModel(const SpectralProjectPtr& pProject, std::istream& is);
    // Fits the reference on the listed rows and columns of the data (all when
    // a list is absent). Throws Exception when the reference has no present
    // value or all its present values are equal.
    MSCModel(const SpectralProjectPtr& pProject, const NCIntVector* pObservations, const NCIntVector* pVariables,
             const NCDataMatrix<float>& data);
    ~MSCModel() override;

    static std::shared_ptr<MSCModel> Create(const SpectralProjectPtr& pProject);
    static std::shared_ptr<MSCModel> Create(const SpectralProjectPtr& pProject, std::istream& is);
    static std::shared_ptr<MSCModel> Create(const SpectralProjectPtr& pProject, const NCIntVector* pObservations,
                                            const NCIntVector* pVariables, const NCDataMatrix<float>& data);

    // The column means of the listed rows (double sums), -99 for a column
    // without present values.
    static NCDataVector<float> CalcMean(const NCDataMatrix<float>& data, const NCIntVector* pObservations,
                                        const NCIntVector* pVariables);
    // Whether a filter can be fitted on all of the data.
    static bool IsValid(const NCDataMatrix<float>& data);

    const NCDataVector<float>& GetMean() const { return mMean; }

    KR_SPECTRAL_FILTER_OVERRIDES
    EFilterType GetFilterType() const override { return eMSC; }

private:
    NCDataVector<float> mMean;
    bool mbShowMean = true;
};
