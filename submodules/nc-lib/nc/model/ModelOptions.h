// The options every projection model carries, on the prediction options,
// themselves on the workset options. The project keeps the defaults it gives
// new models in the same form.
//
// Persistent classes "PO" and "MO", version 1 each: the header, the bases,
// then a numbered directory of the class's own fields. A stored version
// other than 1, or a required entry missing or unreadable, fails the read
// (false); the options then hold the values read so far.
#pragma once

#include <cstdint>
#include <iosfwd>

#include "dvstream/UStream.h"
#include "nc/mat/MOCA.h"
#include "nc/util/MissingValue.h"
#include "nc/workset/WSOptions.h"

class NCPredictionOptions : public NCWSOptions
{
    DV_USTREAMABLE_DECLARE(NCWSOptions)

public:
    NCPredictionOptions() = default;
    NCPredictionOptions(const NCPredictionOptions&) = default;
    NCPredictionOptions& operator=(const NCPredictionOptions&) = default;
    ~NCPredictionOptions() override = default;

    // Equal workset options and equal own fields.
    bool operator==(const NCPredictionOptions& rOther) const;

    // Getters whose back-transform switch is the default back-transform
    // their results when this is set.
    bool mbBackTransform = true;
    // Getters whose unscale switch is the default keep their results scaled
    // when this is set, and unscale them when it is not.
    bool mbKeepScaled = false;
    // Iteration limit of the component algorithms and of cross-validation.
    int miMaxIterations = 200;
    // Apply the model's value exclusions to new data (stored and compared).
    bool mbApplyExclusions = false;
};

class NCModelOptions : public NCPredictionOptions
{
    DV_USTREAMABLE_DECLARE(NCPredictionOptions)

public:
    // The regression coefficients reported for a model. A stream holds the
    // value as it was stored, also one outside these four (the C interface
    // refuses such a value when it reports it).
    enum TypeOfCoefficientsE : std::int32_t
    {
        Unscaled = 0,
        Centered = 1,
        ScaledCentered = 2,
        MLR = 3,
    };

    NCModelOptions() = default;
    NCModelOptions(const NCModelOptions&) = default;
    NCModelOptions& operator=(const NCModelOptions&) = default;
    ~NCModelOptions() override = default;

    // Equal prediction options, equal fields (floats by value, so a NaN is
    // never equal) and equal MOCA options.
    bool operator==(const NCModelOptions& rOther) const;

    // Residual getters asked for the default variant standardise residuals
    // per column unless this is set.
    bool mbRawResiduals = false;
    // Copied into the model descriptor; permutation tests then record the
    // adjusted cumulative R2VY of every permuted refit.
    bool mbSecondResidualFlag = false;
    int miCVRounds = 7;
    // Confidence level of the T2 and DModX limits when the caller gives none.
    float mfConfidenceLevel = 0.95f;
    float mfSecondConfidenceLevel = 0.95f;
    // Threshold of the component significance rules.
    float mfSignificanceThreshold = 0.05f;
    // Default variants of DModX (and DModY): normalized, and weighted by the
    // modelling power of the X variables.
    bool mbNormalizedDModX = true;
    bool mbDModXWeighted = true;
    // When false the model is not cross-validated and reports 0 rounds.
    bool mbCrossValidate = true;
    // Set by the O2PLS fit when it fits second-stage orthogonal components.
    bool mbSecondStageOrthogonal = false;
    // Stored and compared.
    int miIntSetting = -1;
    TypeOfCoefficientsE meCoefficientType = Unscaled;
    // Default for reconstructing wavelet-compressed variables in results.
    bool mbReconstructWavelets = true;
    // Common score centre of Hotelling's T2; -99 measures from the score means.
    float mfT2ScoreCentre = NCMissing::kMis;
    // Default for resolving hierarchical coefficients down to the base
    // models' variables.
    bool mbResolveHierarchicalCoefficients = false;
    // Stored and compared; older files without it read as true.
    bool mbSecondLateFlag = false;
    MOCAOptions mMOCAOptions;

private:
    bool ReadDirectory(std::istream& is);
};
