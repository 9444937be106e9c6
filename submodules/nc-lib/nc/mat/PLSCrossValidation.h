// PLSCrossValidation: cross-validation of the component a PLS core has just
// computed, by leaving out groups of observations: each round refits the
// component without its group, predicts the group and compares the
// prediction with the Y residuals. Also the Q2 limit and the autofit
// significance rule of PLS components.
#pragma once

#include <string>
#include <vector>

#include "dvstream/UStream.h"
#include "nc/mat/DataMatrix.h"
#include "nc/mat/DataVector.h"
#include "nc/mat/IntegralVector.h"
#include "nc/mat/pca.h"
#include "nc/util/MissingValue.h"

class NCPLS;
class NCProgress;

class PLSCrossValidation : public UStreamBase
{
public:
    // First component. Fewer than one group, a single observation, or a
    // round of the caller's groups without training observations (in
    // NextComponent) throw NCError.
    PLSCrossValidation(NCPLS* pPLS, int iRounds, const NCIntegralVector<int, NCMissing::kMisInt>* pGroups);
    // Later components, from the previous component's cumulative values.
    PLSCrossValidation(NCPLS* pPLS, float fPreviousQ2Cum, const NCDataVector<float>& rPreviousQ2VYCum, int iRounds,
                       const NCIntegralVector<int, NCMissing::kMisInt>* pGroups);

    // pW: the core's weight vector of the component (starts and orients
    // every refit). rReferenceSS: each Y variable's sum of squares before the
    // first component.
    void NextComponent(const NCDataVector<float>* pW, int iMaxIterations, const NCDataVector<float>& rReferenceSS,
                       NCProgress* pProgress, bool bQuiet);

    // 0.05 for at most 100 observations, else 0.
    float GetQ2Lim() const;

    static SignificanceE::Significance GetSignificance(int N, int K, int M, int A, float fR2Y,
                                                       const NCDataVector<float>& R2VY, float fQ2,
                                                       const NCDataVector<float>& Q2VY, float fQ2Lim);

    NCDataMatrix<float> mCVYResiduals;  // N x M
    NCDataMatrix<float> mCVWeights;     // R x K
    NCDataMatrix<float> mCVYWeights;    // R x M
    NCDataMatrix<float> mCVLoadings;    // R x K
    NCDataVector<float> mCVScores;      // N
    NCDataMatrix<float> mCVRoundScores; // R x N
    NCDataVector<float> mQ2VY;          // M
    NCDataVector<float> mQ2VYCum;       // M
    NCDataVector<float> mSSAfter;       // one per requested round
    NCDataVector<float> mSSBefore;      // one per requested round
    NCPLS* mpPLS = nullptr;             // not owned
    int miCrossValidationRounds = 0;
    float mfQ2 = 0;
    float mfQ2Cum = 0;
    NCIntegralVector<int, NCMissing::kMisInt> mCVGroups;

private:
    void Init(int iRounds, const NCIntegralVector<int, NCMissing::kMisInt>* pGroups);
    void RefitRound(int r, const NCDataMatrix<float>& trainX, const NCDataMatrix<float>& trainY,
                    const std::vector<int>& train, const std::vector<int>& test, const NCDataVector<float>& rW,
                    const NCDataVector<float>& rStartT, int iMaxIterations, NCProgress* pProgress,
                    const std::string& strCaption, bool bQuiet, std::vector<float>& testT);
};
