// NCOPLSPred: a fitted OPLS model (older kind) applied to new, preprocessed
// X rows. The orthogonal variation is removed one component at a time; for
// every number of orthogonal components the predictive scores and the
// predicted Y (in the model's scaled units) are available.
//
// Calling order: a constructor (model without orthogonal components), then
// CalcNextComponent once per orthogonal component, reading the results after
// each call.
#pragma once

#include <vector>

#include "nc/mat/DataMatrix.h"

class NCOPLS;

class NCOPLSPred
{
public:
    // New X and a fitted core: copies the core's model inputs.
    NCOPLSPred(const NCDataMatrix<float>* pX, NCOPLS* pModel);
    // New X and explicit model matrices: per orthogonal count a = 0, 1, ...
    // the predictive weights (A x K), loadings (A x K) and Y loadings
    // (A x M); the orthogonal weights, loadings (a_max x K) and orthogonal Y
    // loadings (a_max x M).
    NCOPLSPred(const NCDataMatrix<float>* pX, const std::vector<NCDataMatrix<float>>* pW,
               const std::vector<NCDataMatrix<float>>* pP, const std::vector<NCDataMatrix<float>>* pC,
               const NCDataMatrix<float>* pWo, const NCDataMatrix<float>* pPo, const NCDataMatrix<float>* pCo);
    ~NCOPLSPred() = default;

    // Removes one more orthogonal component and recomputes T and predicted Y.
    void CalcNextComponent();
    // Predictive scores of the current model added to predicted Y.
    void Finalise();

    // New X minus the orthogonal components applied so far.
    NCDataMatrix<float> mCorrectedX;
    NCDataMatrix<float> mPredictedY;
    std::vector<NCDataMatrix<float>> mWMatrices;
    std::vector<NCDataMatrix<float>> mPMatrices;
    std::vector<NCDataMatrix<float>> mCMatrices;
    NCDataMatrix<float> mWo;
    NCDataMatrix<float> mPo;
    NCDataMatrix<float> mCo;
    // Predictive scores (A x N) for the current number of orthogonal components.
    NCDataMatrix<float> mT;
    // Orthogonal scores (a x N), one row per component applied.
    NCDataMatrix<float> mTo;
};
