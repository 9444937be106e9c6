#include "nc/mat/O2PLSPredictiveComponentEstimator.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "nc/mat/O2PLSCVResults.h"
#include "nc/mat/CrossValidation.h"
#include "nc/mat/O2PLSDetail.h"
#include "nc/mat/pls.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/util/ncprogr.h"
#include "utl/Precondition.h"

using NCMissing::kMisInt;

namespace
{
using FMatrix = NCDataMatrix<float>;
using FVector = NCDataVector<float>;
using namespace NCO2PLSDetail;

// Sum of |A - B| over all elements, in double precision.
double AbsDifference(const FMatrix& A, const FMatrix& B)
{
    double sum = 0;
    for (int i = 1; i <= A.SizeRows(); ++i)
        for (int j = 1; j <= A.SizeColumns(); ++j)
            sum += std::fabs(static_cast<double>(A[i][j]) - static_cast<double>(B[i][j]));
    return sum;
}

// The first PLS weight w of (X, Y) and the scores and unit Y weight built on it.
struct Component
{
    FVector w, tTrain, c, uTrain;
};

Component FitComponent(const FMatrix& X, const FMatrix& Y, NCProgress& rProgress)
{
    NCPLS pls(&X, &Y, 200);
    pls.NextComponent(&rProgress);
    Component comp;
    comp.w = (*pls.mpWeights)[1];
    comp.tTrain = RegressRowsOn(X, comp.w);
    comp.c = RegressColumnsOn(Y, comp.tTrain);
    comp.c.Normalise();
    comp.uTrain = RegressRowsOn(Y, comp.c);
    return comp;
}

// One more component in every round: the earlier components are replayed on
// the round's blocks from their stored vectors, the new one is fitted on the
// training rows and applied to the left-out rows. The round's vectors are
// appended to the last (open) lists of cv; the left-out sums of squares
// after the component are added to the PRESS values.
void CrossValidateComponent(const FMatrix& X, const FMatrix& Y, const NCIntegralVector<int, kMisInt>& groups, int gmax,
                            int nc, CVVectors& cv, long double& rPressX, long double& rPressY, NCProgress& rProgress)
{
    FMatrix XTrain, YTrain, XTest, YTest;
    for (int g = 0; g <= gmax; ++g) {
        SplitByGroup(X, &Y, groups, g, XTrain, YTrain, XTest, YTest);
        CheckCVTrainingRows(XTrain.SizeRows(), g);
        // A group that no observation carries leaves out nothing; its blocks
        // keep their column counts for the regressions.
        if (XTest.SizeRows() == 0) {
            XTest = FMatrix(0, X.SizeColumns(), 0.0f);
            YTest = FMatrix(0, Y.SizeColumns(), 0.0f);
        }
        const size_t ig = static_cast<size_t>(g);
        for (int j = 0; j < nc; ++j) {
            const size_t ij = static_cast<size_t>(j);
            Deflate(XTrain, cv.mTTrain[ij][ig], cv.mW[ij][ig]);
            Deflate(XTest, cv.mTTest[ij][ig], cv.mW[ij][ig]);
            Deflate(YTrain, cv.mUTrain[ij][ig], cv.mC[ij][ig]);
            Deflate(YTest, cv.mUTest[ij][ig], cv.mC[ij][ig]);
        }
        const Component comp = FitComponent(XTrain, YTrain, rProgress);
        const FVector tTest = RegressRowsOn(XTest, comp.w);
        const FVector uTest = RegressRowsOn(YTest, comp.c);
        cv.mTTest.back().push_back(tTest);
        cv.mUTest.back().push_back(uTest);
        cv.mTTrain.back().push_back(comp.tTrain);
        cv.mUTrain.back().push_back(comp.uTrain);
        cv.mC.back().push_back(comp.c);
        cv.mW.back().push_back(comp.w);
        Deflate(XTest, tTest, comp.w);
        rPressX += XTest.GetSS();
        Deflate(YTest, uTest, comp.c);
        rPressY += YTest.GetSS();
    }
}

void Push(FVector& v, double value)
{
    v.push_back(static_cast<float>(value));
}
} // namespace

O2PLSPredictiveComponentEstimator::O2PLSPredictiveComponentEstimator(const NCDataMatrix<float>* pX,
                                                                     const NCDataMatrix<float>* pY, int numGroups,
                                                                     const NCIntegralVector<int, kMisInt>* pCVGroups,
                                                                     int A, NCProgress* pProgress)
{
    NCIntegralVector<int, kMisInt> groups;
    if (pCVGroups != nullptr) {
        DV_PRECONDITION(pCVGroups->size() == pX->SizeRows());
        groups = *pCVGroups;
    } else {
        groups = GetDeafultCVGroupsVector(pX->SizeRows(), numGroups);
    }
    DoCalulations(*pX, *pY, groups, A, pProgress);
}

void O2PLSPredictiveComponentEstimator::DoCalulations(NCDataMatrix<float> X, NCDataMatrix<float> Y,
                                                      const NCIntegralVector<int, kMisInt>& groups, int A,
                                                      NCProgress* pProgress)
{
    if (A == 0)
        return;
    std::unique_ptr<NCProgress> pOwn;
    if (pProgress == nullptr) {
        pOwn = std::make_unique<NCProgress>("OPLS", 0.0f, 1.0f, false, false, false, std::string());
        pProgress = pOwn.get();
    }
    Calculate(X, Y, groups, A, *pProgress);
}

void O2PLSPredictiveComponentEstimator::Calculate(NCDataMatrix<float>& X, NCDataMatrix<float>& Y,
                                                  const NCIntegralVector<int, kMisInt>& groups, int A,
                                                  NCProgress& rProgress)
{
    const int N = X.SizeRows();
    const int K = X.SizeColumns();
    const int M = Y.SizeColumns();
    const int gmax = LargestGroup(groups);
    const FMatrix YX = Y.MatrixMultiply(X, true, false, false);
    const FMatrix zeros(M, K, 0.0f);
    const double sAbs = AbsDifference(YX, zeros);
    const long double ssX = X.GetSS();
    const long double ssY = Y.GetSS();

    CVVectors cv;
    std::vector<int> verdicts;
    int nc = 0;
    for (;;) {
        for (auto* p : {&cv.mTTest, &cv.mUTest, &cv.mTTrain, &cv.mUTrain, &cv.mC, &cv.mW})
            p->emplace_back();
        long double pressX = 0, pressY = 0;
        try {
            CrossValidateComponent(X, Y, groups, gmax, nc, cv, pressX, pressY, rProgress);
        } catch (const NCError&) {
            // The first component failing means nothing could be computed:
            // the caller hears of it. A later one ends the search with the
            // components before it, which have their verdicts.
            if (nc == 0)
                throw;
            for (auto* p : {&cv.mTTest, &cv.mUTest, &cv.mTTrain, &cv.mUTrain, &cv.mC, &cv.mW})
                p->pop_back();
            break;
        }
        cv.miNumComp = ++nc;
        const FMatrix YXhat = cv.GetYprimXHat();
        const double prev = mQ2YX.Size() > 0 ? mQ2YX[mQ2YX.Size()] : 0.0;
        Push(mQ2X, static_cast<double>(1.0L - pressX / ssX));
        Push(mQ2Y, static_cast<double>(1.0L - pressY / ssY));
        const double q = 1.0 - AbsDifference(YX, YXhat) / sAbs;
        Push(mQ2YX, q);
        int verdict = 4; // N3
        if (nc < N - 3) {
            const long double d = static_cast<long double>(static_cast<float>(q)) - prev;
            verdict = d > GetO2PLSInternalQ2Limit() ? 0 : 3;
        }
        verdicts.push_back(verdict);
        mSignificance = NCIntegralVector<int, kMisInt>(static_cast<int>(verdicts.size()), 0);
        for (size_t i = 0; i < verdicts.size(); ++i)
            mSignificance(static_cast<int>(i) + 1) = verdicts[i];

        if (A > 0) {
            if (nc >= A)
                break;
        } else {
            if (nc >= std::min(K, M))
                break;
            const bool bGoOn =
                verdict == 0 && std::fabs(mQ2X[mQ2X.Size()] - 1.0) > 1e-6 && std::fabs(mQ2Y[mQ2Y.Size()] - 1.0) > 1e-6;
            if (!bGoOn)
                break;
        }
    }
    miNumPredictive = nc;
    if (A < 0 && verdicts.back() != 0)
        --miNumPredictive;

    // Final fit on all rows. A component that cannot be computed here ends
    // the fit: the components before it are kept.
    FMatrix F(M, K, 0.0f);
    try {
        for (int r = 1; r <= miNumPredictive; ++r) {
            const Component comp = FitComponent(X, Y, rProgress);
            Deflate(X, comp.tTrain, comp.w);
            Deflate(Y, comp.uTrain, comp.c);
            const long double ut = comp.uTrain * comp.tTrain;
            FVector cs(comp.c);
            FVector::Multiply(cs, comp.c, ut);
            F.AddVprimV(cs, comp.w, 1.0f);
            Push(mR2YX, 1.0 - AbsDifference(YX, F) / sAbs);
            Push(mR2Y, static_cast<double>(1.0L - Y.GetSS() / ssY));
            Push(mR2X, static_cast<double>(1.0L - X.GetSS() / ssX));
        }
    } catch (const NCError&) {
        int n = miNumPredictive;
        for (const FVector* p : {&mQ2YX, &mQ2X, &mQ2Y, &mR2YX, &mR2X, &mR2Y})
            n = std::min(n, p->Size());
        n = std::min(n, mSignificance.size());
        miNumPredictive = n;
        for (FVector* p : {&mQ2YX, &mQ2X, &mQ2Y, &mR2YX, &mR2X, &mR2Y})
            p->Resize(n, 0.0f);
        mSignificance.resize(n);
    }
}
