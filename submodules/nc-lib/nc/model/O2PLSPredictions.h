// NCO2PLSPredictions: an OPLS or O2PLS model applied to a set of new,
// preprocessed observations. At construction one O2PLS prediction of the
// set's X gives the predictive scores T, the X-orthogonal scores To and the
// predicted Y of the full model; residuals, predicted X, T2, the scores of
// every cross-validation round and the cross-validated predictions of Y are
// computed when asked.
//
// 1. Predicted Y and X exist for the full model only (component A).
// 2. T2 is measured against the workset's score distribution: the model's
//    predictive score rows, then its X-orthogonal rows.
// 3. The per-round predictions of Y are computed once for all Y terms and
//    kept in the matrix cache; const getters fill caches, so one object is
//    used by one thread at a time.
#pragma once

#include <memory>

#include "nc/model/PredictivePredictions.h"
#include "nc/util/MissingValue.h"

class NCO2PLSModel;
class NCO2PLSYPred;

class NCO2PLSPredictions : public PredictivePredictions
{
public:
    // Predicts the data's X block with the model; the model must be owned by
    // a shared pointer.
    static std::shared_ptr<NCO2PLSPredictions> Create(std::shared_ptr<const NCO2PLSModel> pModel, const PSData* pData,
                                                      int iModelNumber, std::shared_ptr<ModelProject> pProject,
                                                      const NCPredictionOptions* pOptions, const char* szTitle);
    ~NCO2PLSPredictions() override;

    // The X-orthogonal scores (Ao x N).
    NCDataMatrix<float> GetTo() const;
    NCDataMatrix<float> GetRawYPredictions(int a) const override;
    NCDataMatrix<float> GetXPred(int a, TriState::State eUnscaled, TriState::State eBackTransformed) const override;
    NCDataMatrix<float> GetXPred(TriState::State eUnscaled, TriState::State eBackTransformed) const;
    NCDataMatrix<float> GetRawXResiduals(int a, int ao, int ayo) const;
    NCDataMatrix<float> GetRawXResiduals(int a) const override;
    NCDataVector<float> GetT2(int a) const override;
    void UpdateTCV() const override;
    NCDataMatrix<float> GetYPredCV(int a, int y, TriState::State eUnscale,
                                   TriState::State eBackTransform) const override;
    void RemoveObservations(const NCIntegralVector<int, NCMissing::kMisInt>& rObs) override;
    bool CanConcat(const NCPredictions& rOther) const override;
    void DoConcat(const NCPredictions& rOther) override;

private:
    NCO2PLSPredictions(std::shared_ptr<const NCO2PLSModel> pModel, const PSData* pData, int iModelNumber,
                       std::shared_ptr<ModelProject> pProject, const NCPredictionOptions* pOptions,
                       const char* szTitle);
    void Predict();

    std::shared_ptr<const NCO2PLSModel> mpO2Model;
    std::unique_ptr<NCO2PLSYPred> mpCore;
};
