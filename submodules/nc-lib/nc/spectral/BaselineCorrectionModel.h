// Baseline correction of every row: the value at a chosen variable (manual
// offset), the lowest value (lowest offset) or the straight line through the
// values at two chosen variables against the spectral axis (linear
// correction) is subtracted; the row is gap-filled to read those values, its
// missing values stay missing. Two positions with the same axis value are
// refused by Transform (Exception naming them). A type value past the three,
// made or stored, is kept: Transform refuses it with std::logic_error "Not
// implemented", the names are the offset ones and the summary names no
// correction. Stream "BASELINECORRECTIONMODEL" version 2.
#pragma once

#include <cstdint>
#include <vector>

#include "nc/spectral/SpectralModel.h"

class BaselineCorrectionModel : public SpectralModel
{
    DV_USTREAMABLE_VERSIONED(SpectralModel)

public:
    enum SpectralModelType : std::uint16_t
    {
        ManualOffset = 0,
        LowestOffset = 1,
        LinearCorrection = 2
    };

    explicit BaselineCorrectionModel(const SpectralProjectPtr& pProject);
    BaselineCorrectionModel(const SpectralProjectPtr& pProject, std::istream& is);
    // Copies the settings, the spectral axis series included; the record starts empty.
    BaselineCorrectionModel(const SpectralProjectPtr& pProject, const BaselineCorrectionModel& other);
    BaselineCorrectionModel(const SpectralProjectPtr& pProject, SpectralModelType eType,
                            const std::vector<int>& datasets, int iSpectralID1, int iSpectralID2);
    ~BaselineCorrectionModel() override;

    static std::shared_ptr<BaselineCorrectionModel> Create(const SpectralProjectPtr& pProject);
    static std::shared_ptr<BaselineCorrectionModel> Create(const SpectralProjectPtr& pProject, std::istream& is);
    static std::shared_ptr<BaselineCorrectionModel> Create(const SpectralProjectPtr& pProject,
                                                           const BaselineCorrectionModel& other);
    static std::shared_ptr<BaselineCorrectionModel> Create(const SpectralProjectPtr& pProject, SpectralModelType eType,
                                                           const std::vector<int>& datasets, int iSpectralID1,
                                                           int iSpectralID2);

    SpectralModelType GetModelType() const { return meModelType; }
    int GetSpectralID1() const { return mSpectralID1; }
    int GetSpectralID2() const { return mSpectralID2; }
    int GetSpectralID() const { return mSpectralID; }
    void SetSpectralID(int iSeries) { mSpectralID = iSeries; }

    // The 1-based positions of the two variables among the original ones (1
    // when absent), in order for the linear kind.
    void SetTransformParameters(int& rFirst, int& rSecond) const;
    NCDataVector<float> TransformVector(const NCDataVector<float>& v, int iFirst, int iSecond) const;
    NCDataVector<float> Transform(const NCDataVector<float>& v) const;

    KR_SPECTRAL_FILTER_OVERRIDES
    EFilterType GetFilterType() const override;
    SpectralFilterDefines GetSpectralFilterDefines() const override;
    bool IsBaseline() const override { return true; }

    // The label of the spectral axis: the spectral identifier name of the
    // first source dataset that has one, else "Spectral ID".
    static std::string AxisLabel(const SpectralModel& filter);
    // The label of a position: the variable's identifier in the series (its
    // primary name for a series of 0 or less); empty when unknown.
    static std::string PositionLabel(const SpectralModel& filter, int iSeries, int iVarID);

private:
    // The axis of the linear kind: the series' numbers, or 1..n when one is
    // not a number (or there is no project).
    NCDataVector<float> Axis(int n) const;

    int mSpectralID1 = 0;
    int mSpectralID2 = 0;
    int mSpectralID = 0;
    SpectralModelType meModelType = LowestOffset;
};
