// Prediction with an O2PLS model in either direction: new rows of the
// predicting block lose their orthogonal variation, get predictive scores and
// predict the other block; what is left of them is their residual.
//
// NCO2PLSYPred takes new X rows and predicts Y, NCO2PLSXPred takes new Y rows
// and predicts X; both only choose which model matrices feed NCO2PLSPred.
#pragma once

#include "nc/mat/DataMatrix.h"
#include "nc/mat/IntegralVector.h"
#include "nc/util/MissingValue.h"

class NCO2PLS;

class NCO2PLSPred
{
public:
    // Model matrices (rows are components): predictive loadings and weights
    // of the predicting side (A x K), loadings of the predicted side (A x L),
    // orthogonal weights and loadings (h x K), the predicted block regressed
    // on the orthogonal scores (h x L), the inner relation (A x A), and the
    // number of trailing orthogonal components computed after the predictive
    // scores.
    NCO2PLSPred(const NCDataMatrix<float>& P, const NCDataMatrix<float>& W, const NCDataMatrix<float>& Q,
                const NCDataMatrix<float>& Wo, const NCDataMatrix<float>& Po, const NCDataMatrix<float>& S,
                const NCDataMatrix<float>& B, int iLateOrthogonal);
    virtual ~NCO2PLSPred() = default;

    // Fills the scores, the residual and the prediction (L columns) from the
    // new rows held in mData.
    void Predict(int L);

    // True when other's rows can be appended to this object's.
    bool CanConcat(const NCO2PLSPred& other) const;
    void Concat(const NCO2PLSPred& other);
    // Removes the listed new rows (1-based positions) from every result.
    void RemoveObservations(const NCIntegralVector<int, NCMissing::kMisInt>& rPositions);

    const NCDataMatrix<float>& GetT() const noexcept { return mT; }
    const NCDataMatrix<float>& GetTo() const noexcept { return mTo; }
    // The new rows minus all orthogonal and predictive parts.
    const NCDataMatrix<float>& GetResidual() const noexcept { return mData; }
    const NCDataMatrix<float>& GetPrediction() const noexcept { return mPrediction; }
    int GetLateOrthogonal() const noexcept { return miLateOrthogonal; }

protected:
    NCDataMatrix<float> mP;
    NCDataMatrix<float> mW;
    NCDataMatrix<float> mQ;
    NCDataMatrix<float> mWo;
    NCDataMatrix<float> mPo;
    NCDataMatrix<float> mS;
    NCDataMatrix<float> mB;
    NCDataMatrix<float> mT;
    NCDataMatrix<float> mTo;
    NCDataMatrix<float> mData;
    NCDataMatrix<float> mPrediction;
    int miLateOrthogonal = 0;
};

class NCO2PLSYPred : public NCO2PLSPred
{
public:
    // New X rows predicted with a fitted core.
    NCO2PLSYPred(const NCDataMatrix<float>* pX, const NCO2PLS* pModel, int iLateOrthogonal);
    // New X rows predicted from stored model matrices; L is the number of Y columns.
    NCO2PLSYPred(const NCDataMatrix<float>& X, const NCDataMatrix<float>& P, const NCDataMatrix<float>& W,
                 const NCDataMatrix<float>& Q, const NCDataMatrix<float>& Wo, const NCDataMatrix<float>& Po,
                 const NCDataMatrix<float>& S, const NCDataMatrix<float>& B, int L, int iLateOrthogonal);

    // A new N x L prediction from the first n predictive components.
    NCDataMatrix<float> GetYPred(int n) const;
};

class NCO2PLSXPred : public NCO2PLSPred
{
public:
    // New Y rows predicting X with a fitted core.
    NCO2PLSXPred(const NCDataMatrix<float>* pY, const NCO2PLS* pModel, int iLateOrthogonal);
    NCO2PLSXPred(const NCDataMatrix<float>& Y, const NCDataMatrix<float>& P, const NCDataMatrix<float>& W,
                 const NCDataMatrix<float>& Q, const NCDataMatrix<float>& Wo, const NCDataMatrix<float>& Po,
                 const NCDataMatrix<float>& S, const NCDataMatrix<float>& B, int L, int iLateOrthogonal);
};
