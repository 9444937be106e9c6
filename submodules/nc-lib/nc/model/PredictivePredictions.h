// PredictivePredictions: the prediction object of a model with a Y block
// (PLS, older OPLS, O2PLS). On top of NCPredictions it keeps the observed Y
// and the preprocessed X of the new observations and computes, on demand and
// mostly cached, predicted Y, Y residuals, DModY and PModY, standard errors
// of prediction, the jack-knife deviation of cross-validated predictions
// with its interval, RMSEP and MBEP.
//
// The subclass supplies the numbers: the scaled predicted Y after a
// components (GetRawYPredictions) and the cross-validated predictions of one
// Y term per round (GetYPredCV).
//
// Unit switches: back-transforming implies unscaling; the defaults come from
// the prediction options. Conversions go through the model's pipe in the
// project; once the project is gone they fail with the getter's own error.
#pragma once

#include "nc/model/NCPredictions.h"
#include "nc/util/MissingValue.h"
#include "nc/workset/ColumnTerm.h"

class PredictiveModel;

class PredictivePredictions : public NCPredictions
{
public:
    ~PredictivePredictions() override;

    int SizeYTerms() const override { return mYTerms.Size(); }
    const ColumnTerms* GetYTerms() const override { return &mYTerms; }
    NCDataMatrix<float> GetYVariables(bool bUnscaled, bool bBackTransformed) const override
    {
        return GetYVariables(bUnscaled, bBackTransformed, TriState::No);
    }
    // The first column of the unscaled, back-transformed Y of a batch model
    // (cached); empty for other models.
    NCDataVector<float> GetBatchYVarTreated() const override;

    // Observed Y, converted as asked; standardised columns with fewer than
    // two values or no spread become missing.
    NCDataMatrix<float> GetYVariables(bool bUnscaled, bool bBackTransformed, TriState::State eStandardise) const;
    std::shared_ptr<const PredictiveModel> GetContributionModel() const { return mpPredModel; }

    // Predicted Y of a components (cached per unit variant); NCError when a
    // exceeds the predicted components.
    NCDataMatrix<float> GetYPred(int a, TriState::State eUnscale, TriState::State eBackTransform) const;
    NCDataMatrix<float> GetYResiduals(int a, bool bUnscaled, bool bBackTransformed, TriState::State eStandardise) const;
    NCDataVector<float> GetDModY(int a, TriState::State eNormalised) const;
    NCDataVector<float> GetPModY(int a) const;
    // Standard error of the prediction of Y term y; in original units the
    // distance of the converted limit from the converted prediction.
    NCDataVector<float> GetSerr(int a, int y, TriState::State eUnscale, TriState::State eBackTransform,
                                bool bUpper) const;
    NCDataVector<float> GetSerrU(int a, int y, TriState::State eUnscale, TriState::State eBackTransform) const
    {
        return GetSerr(a, y, eUnscale, eBackTransform, true);
    }
    NCDataVector<float> GetSerrL(int a, int y, TriState::State eUnscale, TriState::State eBackTransform) const
    {
        return GetSerr(a, y, eUnscale, eBackTransform, false);
    }
    // Jack-knife deviation over the rounds of the cross-validated predictions.
    NCDataVector<float> GetYPredCVStdDev(int a, int y, TriState::State eUnscale, TriState::State eBackTransform) const;
    // Row 1 the lower, row 2 the upper limit; a level outside [0, 1] takes
    // the model's confidence level.
    NCDataMatrix<float> GetYPredCVStdDevConfInt(int a, int y, TriState::State eUnscale, TriState::State eBackTransform,
                                                float fLevel) const;
    // Per Y term over the observations that are not workset rows.
    NCDataVector<float> GetRMSEP(int a) const;
    NCDataVector<float> GetMBEP(int a) const;

    // Cross-validated predictions of Y term y: observations x rounds.
    virtual NCDataMatrix<float> GetYPredCV(int a, int y, TriState::State eUnscale,
                                           TriState::State eBackTransform) const = 0;
    // Scaled predicted Y of a components: observations x Y terms.
    virtual NCDataMatrix<float> GetRawYPredictions(int a) const = 0;

protected:
    // The model's projection side must be owned by a shared pointer
    // (std::bad_weak_ptr otherwise).
    PredictivePredictions(std::shared_ptr<const PredictiveModel> pModel, int iModelNumber, const PSData* pData,
                          std::shared_ptr<ModelProject> pProject, const NCPredictionOptions* pOptions,
                          const char* szTitle);

    void RemovePredictiveObservations(const NCIntegralVector<int, NCMissing::kMisInt>& rObs);
    bool CanConcatPredictive(const NCPredictions& rOther) const;
    void DoConcatPredictive(const NCPredictions& rOther);

    // The two unit switches against the prediction options.
    void ResolveUnits(TriState::State eUnscale, TriState::State eBackTransform, bool& rUnscale, bool& rBack) const;
    // M through the Y block of the model's pipe; NCError with szFailure when
    // there is no pipe or the pass fails.
    void BackY(NCDataMatrix<float>& M, const ColumnTerms& terms, bool bBack, const char* szFailure) const;

    NCDataMatrix<float> mYVar;
    NCDataMatrix<float> mXVar;
    ColumnTerms mYTerms;
    bool mbYCentered = false;
    std::shared_ptr<const PredictiveModel> mpPredModel;
    mutable NCDataVector<float> mBatchYVarTreated;
};
