// Moving average or moving median of every row over a centred window of
// variables (even widths reach one further after the point than before it);
// missing values are left out of the windows. Stream "MAMODEL" version 2.
#pragma once

#include "nc/spectral/SpectralModel.h"

class MovingAverageModel : public SpectralModel
{
    DV_USTREAMABLE_VERSIONED(SpectralModel)

public:
    explicit MovingAverageModel(const SpectralProjectPtr& pProject);
    MovingAverageModel(const SpectralProjectPtr& pProject, bool bMedian, int iWindowSize);
    MovingAverageModel(const SpectralProjectPtr& pProject, const MovingAverageModel& other);
    MovingAverageModel(const SpectralProjectPtr& pProject, std::istream& is);
    ~MovingAverageModel() override;

    static std::shared_ptr<MovingAverageModel> Create(const SpectralProjectPtr& pProject);
    static std::shared_ptr<MovingAverageModel> Create(const SpectralProjectPtr& pProject, bool bMedian,
                                                      int iWindowSize);
    static std::shared_ptr<MovingAverageModel> Create(const SpectralProjectPtr& pProject,
                                                      const MovingAverageModel& other);
    static std::shared_ptr<MovingAverageModel> Create(const SpectralProjectPtr& pProject, std::istream& is);

    bool IsMedian() const { return mbMedian; }
    int GetWindowSize() const { return miWindowSize; }

    KR_SPECTRAL_FILTER_OVERRIDES
    // The smoothed copy of one row; all missing for a width below 1 or above its length.
    NCDataVector<float> Transform(const NCDataVector<float>& row) const;
    EFilterType GetFilterType() const override { return eMovingAverage; }
    SpectralFilterDefines GetSpectralFilterDefines() const override;
    bool IsSmoothing() const override { return true; }

private:
    bool mbMedian = false;
    int miWindowSize = 5;
};
