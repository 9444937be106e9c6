// Records of the O2PLS cross-validation: the results it produces
// (O2PLSCVResults) and the working store of the predictive component
// estimator (CVVectors). Also the two process-wide Q2 limits.
#pragma once

#include <vector>

#include "nc/mat/DataMatrix.h"
#include "nc/mat/DataVector.h"
#include "nc/mat/IntegralVector.h"
#include "nc/util/MissingValue.h"

// Q2 limits of the O2PLS cross-validation, one value each per process (not
// guarded). A value is stored when 0 <= q < 1 or q is exactly -99 (unset);
// anything else is ignored. Reading an unset limit stores and returns 0.01.
void SetO2PLSInternalQ2Limit(float q);
void SetO2PLSExternalQ2Limit(float q);
float GetO2PLSInternalQ2Limit();
float GetO2PLSExternalQ2Limit();

class O2PLSCVResults
{
public:
    O2PLSCVResults() = default;
    O2PLSCVResults(const O2PLSCVResults&) = default;
    O2PLSCVResults& operator=(const O2PLSCVResults&) = default;
    O2PLSCVResults(O2PLSCVResults&&) noexcept = default;
    O2PLSCVResults& operator=(O2PLSCVResults&&) noexcept = default;
    virtual ~O2PLSCVResults() = default;

    // Reverses the sign of the flagged predictive components (flag k - 1 for
    // component k) in every round, keeping the inner relations consistent.
    void FlipPredictiveModel(const std::vector<bool>& vecXFlags, const std::vector<bool>& vecYFlags);

    using MatrixList = std::vector<NCDataMatrix<float>>;

    NCDataVector<float> mQ2;
    NCDataMatrix<float> mQ2V;
    NCDataVector<float> mQ2XOrth;
    NCDataVector<float> mQ2YOrth;
    int miNumPredComp = -1;
    int miNumXOrthComp = -1;
    int miNumYOrthComp = -1;
    MatrixList mTcv;
    MatrixList mUcv;
    MatrixList mPcv;
    MatrixList mWcv;
    MatrixList mCcv;
    MatrixList mQcv;
    MatrixList mYOnToCV;
    MatrixList mXOnUoCV;
    MatrixList mTocv;
    MatrixList mPocv;
    MatrixList mWocv;
    MatrixList mUocv;
    MatrixList mCocv;
    MatrixList mQocv;
    MatrixList mInnerTUcv;
    MatrixList mInnerUTcv;
    NCIntegralVector<int, NCMissing::kMisInt> mPredSig;
    NCIntegralVector<int, NCMissing::kMisInt> mXOrthSig;
    NCIntegralVector<int, NCMissing::kMisInt> mYOrthSig;
    NCDataMatrix<float> mPRESS;
    NCDataVector<float> mQ2Progression;
    MatrixList mYPredCVProgression;
    std::vector<NCDataVector<float>> mSSYTrainProgression;
    std::vector<NCDataVector<float>> mSSXTrainProgression;
};

// Score and weight vectors of every component (outer list) in every round
// (inner list) of the predictive component estimator.
class CVVectors
{
public:
    using VectorLists = std::vector<std::vector<NCDataVector<float>>>;

    // The cross-validated estimate of Y'X (M x K): sum over the rounds of
    // C_g' (U_g T_g') W_g from the left-out scores and the weights of the
    // completed components.
    NCDataMatrix<float> GetYprimXHat() const;

    VectorLists mTTest;
    VectorLists mUTest;
    VectorLists mTTrain;
    VectorLists mUTrain;
    VectorLists mC;
    VectorLists mW;
    int miNumComp = 0;
};
