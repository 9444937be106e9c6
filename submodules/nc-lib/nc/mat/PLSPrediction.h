// NCPLSResiduals / NCPLSPred: prediction of new observations with a fitted
// PLS model, one component at a time. Each step estimates the scores from
// the current X residuals and the component's weights (the missing-value
// aware NIPALS projection), removes the component from the X residuals and,
// in NCPLSPred, adds it to the predicted Y.
#pragma once

#include <memory>

#include "nc/mat/DataMatrix.h"
#include "nc/mat/DataVector.h"

class NCPLSResiduals
{
public:
    void CalcNextComponent();

    NCDataVector<float> mT; // N scores of the last component
    NCDataMatrix<float> mW; // A x K
    NCDataMatrix<float> mP; // A x K
    NCDataMatrix<float>* mpXResiduals = nullptr;
    int miCompComputed = 0;
    float mfTolerance = 0;

protected:
    // pOwnX, when given, is the X residual matrix and is owned from here on
    // (also when a check below fails); otherwise pXResiduals is lent.
    NCPLSResiduals(std::unique_ptr<NCDataMatrix<float>> pOwnX, NCDataMatrix<float>* pXResiduals,
                   const NCDataMatrix<float>& W, const NCDataMatrix<float>& P, float fTolerance);

    std::unique_ptr<NCDataMatrix<float>> mpOwnX;
};

class NCPLSPred : public NCPLSResiduals
{
public:
    // Owning forms: X is copied, the predicted Y (N x M) is created.
    NCPLSPred(const NCDataMatrix<float>* pX, const NCDataMatrix<float>* pW, const NCDataMatrix<float>* pP,
              const NCDataMatrix<float>* pC, float fTolerance);
    NCPLSPred(const NCDataMatrix<float>& X, const NCDataMatrix<float>& W, const NCDataMatrix<float>& P,
              const NCDataMatrix<float>& C, float fTolerance);
    // Lending form: works in the caller's X and sets the caller's predicted Y
    // (sized N x M by the caller) to 0.
    NCPLSPred(NCDataMatrix<float>& rX, NCDataMatrix<float>& rYPred, const NCDataMatrix<float>& W,
              const NCDataMatrix<float>& P, const NCDataMatrix<float>& C, float fTolerance);
    NCPLSPred(const NCPLSPred&) = delete;
    NCPLSPred& operator=(const NCPLSPred&) = delete;

    void CalcNextComponent();

    NCDataMatrix<float>* mpYPred = nullptr;
    NCDataMatrix<float> mC; // A x M
    bool mbOwner = true;

private:
    std::unique_ptr<NCDataMatrix<float>> mpOwnY;
};
