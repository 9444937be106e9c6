// NCPCAPred: scores of new, preprocessed observations on the components of a
// PCA model, and their residuals after each component.
#pragma once

#include "nc/mat/DataMatrix.h"
#include "nc/mat/IntegralVector.h"
#include "nc/util/MissingValue.h"

class NCPCAPred
{
public:
    // Copies X (N x K) and the loadings P (A x K) and computes the scores.
    // An observation whose fraction of missing values exceeds fTolerance gets
    // missing scores.
    NCPCAPred(const NCDataMatrix<float>* pX, const NCDataMatrix<float>* pP, int iMaxIterations, float fTolerance);

    // Scores of every observation from the current residual matrix, spread
    // over the threads of one parallel region.
    void CalculateScores(int iMaxIterations);
    // Removes the next component from the residual matrix.
    void CalcNextResidual();
    // Removes the listed observations (1-based, ascending).
    void RemoveObservations(const NCIntegralVector<int, NCMissing::kMisInt>& rIndices);

    NCDataMatrix<float> mResiduals; // N x K
    NCDataMatrix<float> mScores;    // A x N, one row per component
    NCDataMatrix<float> mLoadings;  // A x K
    int miNumRemoved = 0;
    float mfTolerance = 0;
};
