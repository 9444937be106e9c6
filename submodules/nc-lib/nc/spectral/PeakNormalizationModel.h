// Peak normalisation of every row: the row is divided by the absolute value
// at one variable (peak height), the absolute value of the sum over a range
// of variables (peak area) or the sum of the absolute values (absolute peak
// area), read from the gap-filled row, optionally after its AsLS baseline is
// taken off. A factor of at most 1e-6 gives a missing row, as does a row
// whose AsLS system is singular. Rows run in parallel with progress every
// 100 rows and cancellation ("Filter transform cancelled.", no partial
// result). Positions are identifiers of original variables, at least 1 when
// made from a type; an identifier not among the variables stands for the
// first. Stream "PEAKNORMALIZATIONMODEL" version 4; versions 2 and 3 are
// read, and later ones as version 4. A stored filter is kept as stored: a
// type past the three normalises as the peak area does.
#pragma once

#include <cstdint>
#include <vector>

#include "nc/spectral/SpectralModel.h"

class PeakNormalizationModel : public SpectralModel
{
    DV_USTREAMABLE_VERSIONED(SpectralModel)

public:
    enum NormalizationModelType : std::uint16_t
    {
        PeakHeight = 0,
        PeakArea = 1,
        PeakAbsArea = 2
    };

    explicit PeakNormalizationModel(const SpectralProjectPtr& pProject);
    PeakNormalizationModel(const SpectralProjectPtr& pProject, std::istream& is);
    PeakNormalizationModel(const SpectralProjectPtr& pProject, const PeakNormalizationModel& other);
    // Throws Exception for a position below 1 (the second one only for the area kinds).
    PeakNormalizationModel(const SpectralProjectPtr& pProject, NormalizationModelType eType,
                           const std::vector<int>& datasets, int iSpectralID1, int iSpectralID2);
    ~PeakNormalizationModel() override;

    static std::shared_ptr<PeakNormalizationModel> Create(const SpectralProjectPtr& pProject);
    static std::shared_ptr<PeakNormalizationModel> Create(const SpectralProjectPtr& pProject, std::istream& is);
    static std::shared_ptr<PeakNormalizationModel> Create(const SpectralProjectPtr& pProject,
                                                          const PeakNormalizationModel& other);
    static std::shared_ptr<PeakNormalizationModel> Create(const SpectralProjectPtr& pProject,
                                                          NormalizationModelType eType,
                                                          const std::vector<int>& datasets, int iSpectralID1,
                                                          int iSpectralID2);

    // Measure the factor above the AsLS baseline of the row (lambda, p).
    void SetAsLSBaseline(bool bOn, std::uint64_t ulLambda, float fP);
    void SetSpectralID(int iSeries) { mSpectralID = iSeries; }
    NormalizationModelType GetModelType() const { return meModelType; }
    int GetSpectralID1() const { return mSpectralID1; }
    int GetSpectralID2() const { return mSpectralID2; }
    int GetSpectralID() const { return mSpectralID; }
    bool GetAsLSBaseline() const { return mbAsLSBaseline; }
    std::uint64_t GetLambda() const { return mulLambdaAsLS; }
    float GetP() const { return mfP; }

    void SetTransformParameters(int& rFirst, int& rSecond) const;
    // Fills the missing values in place (leading, trailing, inner runs by line).
    void InterpolateGaps(NCDataVector<float>& v) const;
    // The normalised row; baseline is used only with the AsLS switch on.
    NCDataVector<float> TransformVector(const NCDataVector<float>& v, int iFirst, int iSecond,
                                        const NCDataVector<float>& baseline) const;

    KR_SPECTRAL_FILTER_OVERRIDES
    EFilterType GetFilterType() const override;
    SpectralFilterDefines GetSpectralFilterDefines() const override;
    bool IsBaseline() const override { return true; }

private:
    int mSpectralID1 = 1;
    int mSpectralID2 = 1;
    int mSpectralID = -1;
    bool mbAsLSBaseline = false;
    std::uint64_t mulLambdaAsLS = 10000;
    float mfP = 0.01f;
    NormalizationModelType meModelType = PeakHeight;
};
