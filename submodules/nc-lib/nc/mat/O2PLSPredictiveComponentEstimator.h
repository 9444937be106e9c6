// Number of predictive (joint) components of an O2PLS model, decided by how
// much each component improves the leave-group-out estimate of Y'X, or a
// given number of them computed with their cross-validated statistics.
#pragma once

#include "nc/mat/DataMatrix.h"
#include "nc/mat/DataVector.h"
#include "nc/mat/IntegralVector.h"
#include "nc/util/MissingValue.h"

class NCProgress;

class O2PLSPredictiveComponentEstimator
{
public:
    // A < 0 estimates the number, A = 0 computes nothing, A > 0 computes
    // exactly A components. A null group vector gives the default groups for
    // numGroups groups. A first component that cannot be computed (no
    // correlation left between X and Y) throws NCError; a later one ends the
    // search with the components before it.
    O2PLSPredictiveComponentEstimator(const NCDataMatrix<float>* pX, const NCDataMatrix<float>* pY, int numGroups,
                                      const NCIntegralVector<int, NCMissing::kMisInt>* pCVGroups, int A,
                                      NCProgress* pProgress);

    void DoCalulations(NCDataMatrix<float> X, NCDataMatrix<float> Y,
                       const NCIntegralVector<int, NCMissing::kMisInt>& groups, int A, NCProgress* pProgress);

    NCDataVector<float> mQ2YX;
    NCDataVector<float> mQ2X;
    NCDataVector<float> mQ2Y;
    NCDataVector<float> mR2YX;
    NCDataVector<float> mR2X;
    NCDataVector<float> mR2Y;
    int miNumPredictive = 0;
    NCIntegralVector<int, NCMissing::kMisInt> mSignificance;

private:
    void Calculate(NCDataMatrix<float>& X, NCDataMatrix<float>& Y,
                   const NCIntegralVector<int, NCMissing::kMisInt>& groups, int A, NCProgress& rProgress);
};
