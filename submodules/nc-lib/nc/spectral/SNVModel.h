// Standard normal variate: every row shifted to mean zero and divided by its
// standard deviation (N - 1), over its present values, in extended precision.
// No parameters and nothing fitted. Stream "SNVMODEL" version 2.
#pragma once

#include "nc/spectral/SpectralModel.h"

class SNVModel : public SpectralModel
{
    DV_USTREAMABLE_VERSIONED(SpectralModel)

public:
    explicit SNVModel(const SpectralProjectPtr& pProject);
    SNVModel(const SpectralProjectPtr& pProject, std::istream& is);
    ~SNVModel() override;

    static std::shared_ptr<SNVModel> Create(const SpectralProjectPtr& pProject);
    static std::shared_ptr<SNVModel> Create(const SpectralProjectPtr& pProject, std::istream& is);

    KR_SPECTRAL_FILTER_OVERRIDES
    EFilterType GetFilterType() const override { return eSNV; }
    bool IsNormalization() const override { return true; }

    // The SNV of one row into rResult (as many values, not sharing storage);
    // a row with fewer than two present values or no spread becomes missing.
    static void SNVImpl(const NCDataVector<float>& row, NCDataVector<float>& rResult);
    // The same n values written at out[0 .. n).
    static void SNVValues(const NCDataVector<float>& row, float* out);
    // Row by row into rResult, which has the shape of X.
    static void SNVImpl(const NCDataMatrix<float>& X, NCDataMatrix<float>& rResult);
};
