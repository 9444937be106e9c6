// NCO2PLS: two-way orthogonal PLS of two complete, scaled blocks X (N x K)
// and Y (N x M). Each block is split into a joint predictive part and a part
// orthogonal to the other block. With no Y-side orthogonal components the
// result is an OPLS model.
//
// Every component matrix holds one row per component (component a in row a):
// score rows have N values, X-side weight/loading rows K values, Y-side rows
// M values. The members are read directly by the model, cross-validation and
// prediction code.
#pragma once

#include <vector>

#include "nc/mat/DataMatrix.h"
#include "nc/mat/DataVector.h"
#include "nc/util/NCError.h"

class NCProgress;

// Raised when more orthogonal components are asked for than the blocks can
// hold. The counts are those of the largest fit that succeeds.
class NCO2PLSDimensionalityException : public NCError
{
public:
    enum Dimensionality : int
    {
        XSide = 1,
        YSide = 2
    };

    NCO2PLSDimensionalityException(Dimensionality side, int nPredictive, int nXOrthogonal, int nYOrthogonal);
    NCO2PLSDimensionalityException* Clone() const override;

    static ExceptionMessageList FormatException(Dimensionality side, int nX, int nY);

    Dimensionality meDimensionality;
    int miPredictive;
    int miXOrthogonal;
    int miYOrthogonal;
};

class NCO2PLS
{
public:
    // Copies the blocks; throws NCInternalError when their row counts differ
    // or when either holds a missing value.
    NCO2PLS(const NCDataMatrix<float>& X, const NCDataMatrix<float>& Y, bool bCheckDimensionality, int iMaxIterations);
    NCO2PLS(const NCO2PLS&) = default;
    NCO2PLS& operator=(NCO2PLS other) noexcept
    {
        swap(other);
        return *this;
    }
    ~NCO2PLS() = default;
    void swap(NCO2PLS& other) noexcept;

    // Whole fit from an empty model: orthogonal X-side, orthogonal Y-side,
    // predictive components, inner relations.
    void Fit(int nPredictive, int nXOrthogonal, int nYOrthogonal);
    void UnFit();
    // Releases the working residuals of the predictive calculation.
    void EndFit();

    // One more orthogonal component on the X side (bXSide) or the Y side.
    void NextOrthogonalComponent(bool bXSide, int nPredictive);
    // Appends one orthogonal component of block A with respect to block B.
    static void CalculateOrthogonalComp(const NCDataMatrix<float>& A, const NCDataMatrix<float>& B,
                                        NCDataMatrix<float>& rScores, NCDataMatrix<float>& rWeights,
                                        NCDataMatrix<float>& rLoadings, int nPredictive, int iMaxIterations);

    // Predictive steps: residuals without the orthogonal parts, one component,
    // deflation by the last component; CalculatePredictiveComps runs them.
    void InitPredCompCalculation();
    void NextPredictiveComp();
    void SubtractLastPredictiveComp();
    void CalculatePredictiveComps(int n);

    // Inner relations mBt, mBu and cross-loadings mR, mS.
    void Finalise();

    // Flag i (0-based) negates component i + 1.
    void FlipXSideModel(const std::vector<bool>& vecFlags);
    void FlipYSideModel(const std::vector<bool>& vecFlags);
    void FlipPredictiveModel(const std::vector<bool>& vecXFlags, const std::vector<bool>& vecYFlags);

    // The A x N predicted Y scores of the first A components on the first N
    // rows: row o is sum over k of Bt[k][o] T[k], one long double chain of the
    // exact products per element, k in order.
    NCDataMatrix<float> PredictedYScores(int A, int N) const;

    // K x M regression coefficients of an O2PLS/OPLS model from its matrices.
    static NCDataMatrix<float> GetCoefficients(const NCDataMatrix<float>& W, const NCDataMatrix<float>& P,
                                               const NCDataMatrix<float>& Wo, const NCDataMatrix<float>& Po,
                                               const NCDataMatrix<float>& Bt, const NCDataMatrix<float>& S,
                                               const NCDataMatrix<float>& Q);

    static void SetShowMissingValueSupstitution(bool bShow) noexcept;
    static bool GetShowMissingValueSupstitution() noexcept;

    int NumRowsX() const noexcept { return mX.SizeRows(); }
    int NumColumnsX() const noexcept { return mX.SizeColumns(); }
    int NumColumnsY() const noexcept { return mY.SizeColumns(); }

    NCDataMatrix<float> mX;
    NCDataMatrix<float> mY;
    int miMaxIterations = 0;
    NCDataMatrix<float> mT;
    NCDataMatrix<float> mU;
    NCDataMatrix<float> mP;
    NCDataMatrix<float> mW;
    NCDataMatrix<float> mC;
    NCDataMatrix<float> mQ;
    NCDataMatrix<float> mTo;
    NCDataMatrix<float> mWo;
    NCDataMatrix<float> mPo;
    NCDataMatrix<float> mUo;
    NCDataMatrix<float> mCo;
    NCDataMatrix<float> mQo;
    NCDataMatrix<float> mR;
    NCDataMatrix<float> mS;
    NCDataMatrix<float> mBt;
    NCDataMatrix<float> mBu;
    NCDataMatrix<float> mXRes;
    NCDataMatrix<float> mYRes;
    float mfSSX = 0.0f;
    float mfSSY = 0.0f;
    bool mbCheckDimensionality = true;

private:
    void ComputeInnerRelations();
};

// Fills the missing cells of A from a PLS model of A (as X) against B (as Y)
// with as many components as the cross-validation finds significant; then,
// when bBothBlocks is set, the missing cells of B from a model of B against
// the filled A. Throws CancelException when the progress handle cancels.
void PLSMissingValueEstimator(NCDataMatrix<float>& A, NCDataMatrix<float>& B, bool bBothBlocks, NCProgress* pProgress);

inline void swap(NCO2PLS& a, NCO2PLS& b) noexcept
{
    a.swap(b);
}
