// NCPCPredictions: new, preprocessed observations projected onto the
// loadings of a PCA model: their scores, the X residuals before and after all
// components, and the cross-validated scores of each component (one row per
// cross-validation round of the model). Every statistic comes from
// NCPredictions.
#pragma once

#include <memory>

#include "nc/model/NCPredictions.h"
#include "nc/util/MissingValue.h"

class NCPCPredictions : public NCPredictions
{
public:
    // Projects the data's X block onto the model's current loadings and hands
    // the object to a shared pointer. Options null: the defaults.
    static std::shared_ptr<NCPCPredictions> Create(std::shared_ptr<const ProjectionModel> pModel, const PSData* pData,
                                                   int iModelNumber, std::shared_ptr<ModelProject> pProject,
                                                   const NCPredictionOptions* pOptions, const char* szTitle);
    ~NCPCPredictions() override;

    // a = 0: the preprocessed X; otherwise X minus the first a score-loading
    // products, those of all components formed on the first call and kept.
    NCDataMatrix<float> GetRawXResiduals(int a) const override;
    // No sets when the model is not cross-validated; a component whose loading
    // set holds fewer rows than the model's rounds is a PreconditionViolation.
    void UpdateTCV() const override;
    void RemoveObservations(const NCIntegralVector<int, NCMissing::kMisInt>& rObs) override;
    bool CanConcat(const NCPredictions& rOther) const override;
    void DoConcat(const NCPredictions& rOther) override;

    // Missing-value fraction above which an observation gets no scores.
    static constexpr float kMissingTolerance = 0.99999f;

private:
    NCPCPredictions(std::shared_ptr<const ProjectionModel> pModel, const PSData* pData, int iModelNumber,
                    std::shared_ptr<ModelProject> pProject, const NCPredictionOptions* pOptions, const char* szTitle);
    void Predict(const NCDataMatrix<float>& X, const NCDataMatrix<float>& P);

    std::shared_ptr<const ProjectionModel> mpPCModel;
    NCDataMatrix<float> mStartX;
    NCDataMatrix<float> mLoadings; // the loadings the scores were formed with
    mutable std::unique_ptr<NCDataMatrix<float>> mpFinalResiduals;
};
