// NCOPLS: the OPLS core of the older OPLS models. It removes from X, one
// component at a time, systematic variation orthogonal to Y, and keeps for
// every number of orthogonal components the predictive weights, loadings and
// Y weights of the model fitted on the corrected X. Missing cells (-99) are
// remembered at construction and set to 0 while cross-products are formed.
#pragma once

#include <set>
#include <utility>
#include <vector>

#include "nc/mat/DataMatrix.h"
#include "nc/mat/DataVector.h"

class NCProgress;

using FloatMatrixVector = std::vector<NCDataMatrix<float>>;

class NCOPLS
{
public:
    using CellSet = std::set<std::pair<int, int>>;

    // nPredictive <= 0 chooses the number of predictive components at the
    // first calculation; a positive count is capped at min(M, N).
    NCOPLS(const NCDataMatrix<float>* pX, const NCDataMatrix<float>* pY, int nPredictive, int iMaxIterations);
    // Rebuilds a core from stored results (X and Y as given to the first
    // constructor, the three lists and the orthogonal matrices).
    NCOPLS(const NCDataMatrix<float>* pX, const NCDataMatrix<float>* pY, const FloatMatrixVector* pW,
           const FloatMatrixVector* pP, const FloatMatrixVector* pC, const NCDataMatrix<float>* pWo,
           const NCDataMatrix<float>* pPo, const NCDataMatrix<float>* pCo, int nPredictive, int iMaxIterations);
    NCOPLS(const NCOPLS&) = delete;
    NCOPLS& operator=(const NCOPLS&) = delete;
    ~NCOPLS() = default;

    // First call: the model without orthogonal components; every later call
    // adds one orthogonal component and refits the predictive part.
    void NextComponent(NCProgress* pProgress);
    // Predictive part for the current X and Y; appends one entry to each list.
    void CalcOPLS(NCProgress* pProgress);
    void CatchUp();

    static void FindMissingValue(const NCDataMatrix<float>& M, CellSet& rCells);
    static void FillMatrix(NCDataMatrix<float>& M, const CellSet& rCells, float value);

    NCDataMatrix<float> GetXResiduals() const;
    NCDataMatrix<float> GetYResiduals() const;
    void NegatePredictiveComp(int a);
    void NegateOComp(int a);

    NCDataMatrix<float> mX;
    NCDataMatrix<float> mY;
    FloatMatrixVector mWMatrices;
    NCDataMatrix<float> mT;
    NCDataMatrix<float> mU;
    FloatMatrixVector mPMatrices;
    FloatMatrixVector mCMatrices;
    NCDataMatrix<float> mWScores;
    NCDataMatrix<float> mTo;
    NCDataMatrix<float> mPo;
    NCDataMatrix<float> mCo;
    NCDataMatrix<float> mWo;
    NCDataMatrix<float> mUo;
    CellSet mXMissing;
    CellSet mYMissing;
    int miMaxIterations = 0;
    int miPasses = 0;
    int miNumPredictive = 0;

private:
    // Predictive weights from the accumulated cross-product S (M x K).
    NCDataMatrix<float> PredictiveWeights(const NCDataMatrix<float>& S, const NCDataMatrix<float>* pPrevious);
    // mWScores from X deflated by the weights W; returns the deflated X.
    NCDataMatrix<float> RebuildWeightScores(const NCDataMatrix<float>& W);
};
