// Exponentially weighted moving average of every row read as a series: the
// EWMA series of a control chart over the row (one value per subgroup of
// one), one-sided or the mean of a forward and a backward pass, with lambda
// given or estimated per row by the chart. Rows are independent and run in
// parallel with the same bits. Stream "EWMATransform" version 1 (its stored
// version is not examined; a subgroup size other than 1 fails the read, any
// stored type is kept: 2 gives missing rows, the chart reads other values as
// the Filter type).
#pragma once

#include "nc/mat/charts/controlchart.h"
#include "nc/spectral/SpectralModel.h"
#include "nc/util/MissingValue.h"

class EWMATransform : public SpectralModel
{
    DV_USTREAMABLE_VERSIONED(SpectralModel)

public:
    using EWMAType = ControlChartEnum::EWMAType;

    explicit EWMATransform(const SpectralProjectPtr& pProject);
    // Lambda -99 is estimated per row; the lambda and type are kept as given
    // (a lambda outside [0, 1] gives the chart's diverging series, type None
    // missing rows).
    EWMATransform(const SpectralProjectPtr& pProject, float fLambda, EWMAType eType);
    // Lambda (kept in double), type and the two flags of a definition.
    EWMATransform(const SpectralProjectPtr& pProject, const SpectralFilterDefines& definition);
    EWMATransform(const SpectralProjectPtr& pProject, const EWMATransform& other);
    EWMATransform(const SpectralProjectPtr& pProject, std::istream& is);
    ~EWMATransform() override;

    static std::shared_ptr<EWMATransform> Create(const SpectralProjectPtr& pProject);
    static std::shared_ptr<EWMATransform> Create(const SpectralProjectPtr& pProject, float fLambda, EWMAType eType);
    static std::shared_ptr<EWMATransform> Create(const SpectralProjectPtr& pProject,
                                                 const SpectralFilterDefines& definition);
    static std::shared_ptr<EWMATransform> Create(const SpectralProjectPtr& pProject, const EWMATransform& other);
    static std::shared_ptr<EWMATransform> Create(const SpectralProjectPtr& pProject, std::istream& is);

    void SetSymmetric(bool b) { mbSymmetric = b; }
    void SetFirstValueAsTarget(bool b) { mbFirstValueAsTarget = b; }
    double GetLambda() const { return mdLambda; }
    EWMAType GetEWMAType() const { return meEWMAType; }
    double GetTarget() const { return mdTarget; }
    double GetStdDev() const { return mdStdDev; }
    bool GetSymmetric() const { return mbSymmetric; }
    bool GetFirstValueAsTarget() const { return mbFirstValueAsTarget; }

    // The EWMA series of one row (the row's length).
    NCDataVector<float> Transform(const NCDataVector<float>& row) const;

    KR_SPECTRAL_FILTER_OVERRIDES
    EFilterType GetFilterType() const override { return eEWMA; }
    SpectralFilterDefines GetSpectralFilterDefines() const override;
    bool IsSmoothing() const override { return true; }

private:
    EWMATransform(const SpectralProjectPtr& pProject, double dLambda, EWMAType eType);

    EWMAType meEWMAType = ControlChartEnum::Predictive;
    double mdTarget = NCMissing::kMisDouble;
    double mdStdDev = NCMissing::kMisDouble;
    double mdLambda = NCMissing::kMisDouble;
    bool mbSymmetric = false;
    bool mbFirstValueAsTarget = false;
    int miSubgroupSize = 1;
};
