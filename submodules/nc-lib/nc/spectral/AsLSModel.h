// Asymmetric least squares: the AsLS curve of every row (smoothness lambda,
// asymmetry p; 11 weighted rounds from z = 0) is subtracted from the row
// (correction, missing values kept) or returned (smoothing, gaps filled). A
// row whose system is singular comes out missing. Rows run in parallel with
// progress every 100 rows and cancellation ("Filter transform cancelled.",
// no partial result). Stream "ASLSMODEL" version 2.
#pragma once

#include <cstdint>

#include "nc/spectral/SpectralModel.h"

class AsLSModel : public SpectralModel
{
    DV_USTREAMABLE_VERSIONED(SpectralModel)

public:
    enum SpectralModelType : std::uint16_t
    {
        AsLSCorrection = 0,
        AsLSSmoothing = 1,
        AsLSOther = 2 // read from older files; treated as smoothing
    };

    explicit AsLSModel(const SpectralProjectPtr& pProject);
    AsLSModel(const SpectralProjectPtr& pProject, std::istream& is);
    AsLSModel(const SpectralProjectPtr& pProject, const AsLSModel& other);
    AsLSModel(const SpectralProjectPtr& pProject, SpectralModelType eType, std::uint64_t ulLambda, float fP);
    ~AsLSModel() override;

    static std::shared_ptr<AsLSModel> Create(const SpectralProjectPtr& pProject);
    static std::shared_ptr<AsLSModel> Create(const SpectralProjectPtr& pProject, std::istream& is);
    static std::shared_ptr<AsLSModel> Create(const SpectralProjectPtr& pProject, const AsLSModel& other);
    static std::shared_ptr<AsLSModel> Create(const SpectralProjectPtr& pProject, SpectralModelType eType,
                                             std::uint64_t ulLambda, float fP);

    SpectralModelType GetModelType() const { return meModelType; }
    std::uint64_t GetLambda() const { return mulLambdaAsLS; }
    float GetP() const { return mfP; }

    // One row: the row minus its curve (baseline) or the curve; all missing
    // when the system is singular.
    NCDataVector<float> Transform(const NCDataVector<float>& v) const;

    KR_SPECTRAL_FILTER_OVERRIDES
    EFilterType GetFilterType() const override;
    SpectralFilterDefines GetSpectralFilterDefines() const override;
    bool IsSmoothing() const override { return !IsBaseline(); }
    bool IsBaseline() const override { return meModelType == AsLSCorrection; }

private:
    std::uint64_t mulLambdaAsLS = 10000;
    float mfP = 0.01f;
    SpectralModelType meModelType = AsLSSmoothing;
};
