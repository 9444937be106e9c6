// NCPLSPredictions: new, preprocessed observations predicted by a PLS model:
// their scores, X residuals and predicted Y after each component, the scores
// under each cross-validation round's sub-model and the cross-validated
// predictions of one Y term per round. The statistics come from
// PredictivePredictions and NCPredictions.
#pragma once

#include <memory>

#include "nc/model/PredictivePredictions.h"
#include "nc/util/MissingValue.h"

class NCPLSModel;

class NCPLSPredictions : public PredictivePredictions
{
public:
    static std::shared_ptr<NCPLSPredictions> Create(std::shared_ptr<const NCPLSModel> pModel, const PSData* pData,
                                                    int iModelNumber, std::shared_ptr<ModelProject> pProject,
                                                    const NCPredictionOptions* pOptions, const char* szTitle,
                                                    bool bPredictNow);
    ~NCPLSPredictions() override;

    // Scores and predicted Y of all the model's current components; the X
    // residuals are formed when a result first asks for them.
    void Predict();
    NCDataMatrix<float> GetRawXResiduals(int a) const override;
    NCDataMatrix<float> GetRawYPredictions(int a) const override;
    void UpdateTCV() const override;
    // Observations x rounds; rows of workset observations are missing.
    NCDataMatrix<float> GetYPredCV(int a, int y, TriState::State eUnscale,
                                   TriState::State eBackTransform) const override;
    void RemoveObservations(const NCIntegralVector<int, NCMissing::kMisInt>& rObs) override;
    bool CanConcat(const NCPredictions& rOther) const override;
    void DoConcat(const NCPredictions& rOther) override;

    // Missing-value fraction above which an observation gets no scores.
    static constexpr float kMissingTolerance = 0.9999f;

protected:
    NCPLSPredictions(std::shared_ptr<const NCPLSModel> pModel, const PSData* pData, int iModelNumber,
                     std::shared_ptr<ModelProject> pProject, const NCPredictionOptions* pOptions, const char* szTitle);

    NCDataMatrix<float> mFinalYPred;
    std::shared_ptr<const NCPLSModel> mpPLSModel;
    std::shared_ptr<const PredictiveModel> mpPLSPredictive;

private:
    // The X residuals after all components, formed on the first call.
    const NCDataMatrix<float>& FinalXResiduals() const;

    NCDataMatrix<float> mLoadings; // the loadings the scores were formed with
    mutable std::unique_ptr<NCDataMatrix<float>> mpFinalXResiduals;
};
