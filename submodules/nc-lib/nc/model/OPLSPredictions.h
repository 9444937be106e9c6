// NCOPLSPredictions: new observations predicted by an OPLS model of older
// releases. The OPLS prediction core removes the orthogonal components from
// the new X one at a time; the predictive scores after each, the orthogonal
// scores, the predicted Y and, for a cross-validated model, the scores under
// every group's model are all computed once, at construction.
#pragma once

#include <vector>

#include "nc/model/PLSPredictions.h"
#include "nc/util/MissingValue.h"

class NCOPLSModel;
class OPLSCrossvalidationData;

class NCOPLSPredictions : public NCPLSPredictions
{
public:
    static std::shared_ptr<NCOPLSPredictions> Create(std::shared_ptr<const NCOPLSModel> pModel, const PSData* pData,
                                                     const OPLSCrossvalidationData& rCV, int iModelNumber,
                                                     std::shared_ptr<ModelProject> pProject,
                                                     const NCPredictionOptions* pOptions, const char* szTitle);
    ~NCOPLSPredictions() override;

    NCDataMatrix<float> GetRawXResiduals(int n) const override;
    // The sets are built at construction; nothing to do.
    void UpdateTCV() const override;
    // Not supported for this kind of prediction: NCInternalError.
    void RemoveObservations(const NCIntegralVector<int, NCMissing::kMisInt>& rObs) override;
    bool CanConcat(const NCPredictions& rOther) const override;
    void DoConcat(const NCPredictions& rOther) override;

    const std::vector<NCDataMatrix<float>>& GetTLevels() const { return mTLevels; }
    const NCDataMatrix<float>& GetTo() const { return mTo; }

private:
    NCOPLSPredictions(std::shared_ptr<const NCOPLSModel> pModel, const PSData* pData, int iModelNumber,
                      std::shared_ptr<ModelProject> pProject, const NCPredictionOptions* pOptions, const char* szTitle);
    void Init(const OPLSCrossvalidationData& rCV);
    void CalculateTAndYPred(NCProgress& rProgress, float& rValue);

    std::vector<NCDataMatrix<float>> mTLevels;
    NCDataMatrix<float> mTo;
    NCDataMatrix<float> mFinalXResiduals;
    std::shared_ptr<const NCOPLSModel> mpOPLSModel;
};
