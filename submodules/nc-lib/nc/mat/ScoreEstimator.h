// ScoreEstimator: scores of one new observation on the components of a
// fitted PCA model, from its (unit-length) loadings. Complete observations
// are projected with deflation; incomplete ones are fitted by a small PLS
// regression of their present values on the loading vectors. GetT only
// reads the estimator, so one estimator serves several threads at once.
#pragma once

#include "nc/mat/DataMatrix.h"
#include "nc/mat/DataVector.h"

class ScoreEstimator
{
public:
    ScoreEstimator(const NCDataMatrix<float>& P, int iMaxIterations);

    // rT (A values) receives the scores of rX (K values).
    void GetT(NCDataVector<float>& rT, const NCDataVector<float>& rX) const;
    void EstimateWithoutMisVal(NCDataVector<float>& rT, const NCDataVector<float>& rX) const;
    void EstimateWithMisVal(NCDataVector<float>& rT, const NCDataVector<float>& rX) const;

    int GetNumComponents() const noexcept { return mLoadings.SizeRows(); }

private:
    NCDataMatrix<float> mTransposedLoadings;
    NCDataMatrix<float> mLoadings;
    int miMaxIterations = 0;
};
