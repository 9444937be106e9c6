// Savitzky-Golay smoothing: the value of a moving local polynomial at every
// point (the derivative of order 0 of the derivative filter's core), edge
// columns dropped as the derivative filter drops them unless kept. Neither
// a new filter nor a stored one has its settings checked: the filter
// definitions give odd windows of at least 5 points, and Transform widens a
// window to more points than the degree and to an odd count, as the
// derivative filter does. Stream "SavitzkyGolayTransform" version 1 (its
// stored version is not examined).
#pragma once

#include "nc/spectral/DerivateModel.h"

class SavitzkyGolayTransform : public SpectralModel
{
    DV_USTREAMABLE_VERSIONED(SpectralModel)

public:
    using PolynomialOrder = Derivate<float>::PolynomialOrder;

    explicit SavitzkyGolayTransform(const SpectralProjectPtr& pProject);
    SavitzkyGolayTransform(const SpectralProjectPtr& pProject, PolynomialOrder eOrder, int iSubModelLength,
                           bool bIncludeEdges, const NCIntVector& indexes);
    SavitzkyGolayTransform(const SpectralProjectPtr& pProject, int iSubModelLength, const NCIntVector& indexes);
    SavitzkyGolayTransform(const SpectralProjectPtr& pProject, const SavitzkyGolayTransform& other);
    ~SavitzkyGolayTransform() override;

    static std::shared_ptr<SavitzkyGolayTransform> Create(const SpectralProjectPtr& pProject);
    static std::shared_ptr<SavitzkyGolayTransform> Create(const SpectralProjectPtr& pProject, PolynomialOrder eOrder,
                                                          int iSubModelLength, bool bIncludeEdges,
                                                          const NCIntVector& indexes);
    static std::shared_ptr<SavitzkyGolayTransform> Create(const SpectralProjectPtr& pProject, int iSubModelLength,
                                                          const NCIntVector& indexes);
    static std::shared_ptr<SavitzkyGolayTransform> Create(const SpectralProjectPtr& pProject,
                                                          const SavitzkyGolayTransform& other);

    static int GetMaxSubModelLength(const NCIntVector& indexes) { return DerivateModel::GetMaxSubModelLength(indexes); }
    int GetSubModelLength() const { return miSubModelLength; }
    PolynomialOrder GetPolynomialOrder() const { return meOrder; }
    bool GetIncludeEdges() const { return mbIncludeEdges; }

    KR_SPECTRAL_FILTER_OVERRIDES
    EFilterType GetFilterType() const override { return eSavitzkyGolay; }
    SpectralFilterDefines GetSpectralFilterDefines() const override;
    int GetMinNumXVariables() const override { return 6; }
    bool IsSmoothing() const override { return true; }

private:
    PolynomialOrder meOrder = Derivate<float>::Quadratic;
    int miSubModelLength = 15;
    bool mbIncludeEdges = false;
    NCIntVector mIndexes;
};
