// ScoreEstimator: scores of one new observation on the components of a
// fitted PCA model, from its (unit-length) loadings. Complete observations
// are projected with deflation; incomplete ones are fitted by a small PLS
// regression of their present values on the loading vectors. GetT only
// reads the estimator, so one estimator serves several threads at once.
#pragma once

#include <vector>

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

    // The scores of kBatchRows complete observations at once, as GetT gives
    // them: ppRows[r] is observation r's 1-based value buffer (K values),
    // ppScores[r] receives its A scores (0-based). Returns false, writing
    // nothing, where an observation needs more than the projection on flat
    // arrays; GetT then takes them one by one.
    static constexpr int kBatchRows = 4;
    bool ProjectCompleteRows(const float* const* ppRows, float* const* ppScores) const;

private:
    // The regression of EstimateWithMisVal on flat arrays, without a matrix
    // or an allocation per observation: the same sums in the same order, so
    // the same bits. Returns false, leaving rT as it was, where it would
    // leave the path that it follows (a divisor that gives no coefficient, a
    // missing result); the general calculation then takes the observation.
    bool EstimateWithMisValFlat(NCDataVector<float>& rT, const NCDataVector<float>& rX) const;
    // The same for the projection of a complete observation.
    bool EstimateWithoutMisValFlat(NCDataVector<float>& rT, const NCDataVector<float>& rX) const;
    void EstimateWithMisValGeneral(NCDataVector<float>& rT, const NCDataVector<float>& rX) const;

    NCDataMatrix<float> mTransposedLoadings;
    NCDataMatrix<float> mLoadings;
    // The transposed loadings row by row (K x A), when they have no missing
    // value; else empty and every incomplete observation takes the general
    // calculation.
    std::vector<float> mFlatLoadings;
    // Their sum of squares (the long double chain of each row of K x A, the
    // rows' sums added in row order).
    long double mdFlatSS = 0;
    int miMaxIterations = 0;
};
