/*
 * Projects the X rows on stored weights one component at a time and sums score times Y loading
 * into the predicted Y. Orthogonal components are taken out of mCorrectedX for good, while
 * predictive ones are peeled from a local copy. The row count of mTo is the counter that selects
 * which stored matrices apply.
 */
#include "nc/mat/OPLSPrediction.h"

#include "nc/mat/O2PLSDetail.h"
#include "nc/mat/opls.h"
#include "utl/Precondition.h"

using namespace NCO2PLSDetail;

NCOPLSPred::NCOPLSPred(const NCDataMatrix<float>* pX, NCOPLS* pModel)
    : NCOPLSPred(pX, &pModel->mWMatrices, &pModel->mPMatrices, &pModel->mCMatrices, &pModel->mWo, &pModel->mPo,
                 &pModel->mCo)
{}

NCOPLSPred::NCOPLSPred(const NCDataMatrix<float>* pX, const std::vector<NCDataMatrix<float>>* pW,
                       const std::vector<NCDataMatrix<float>>* pP, const std::vector<NCDataMatrix<float>>* pC,
                       const NCDataMatrix<float>* pWo, const NCDataMatrix<float>* pPo, const NCDataMatrix<float>* pCo)
    : mCorrectedX(*pX), mWMatrices(*pW), mPMatrices(*pP), mCMatrices(*pC), mWo(*pWo), mPo(*pPo), mCo(*pCo)
{
    DV_PRECONDITION(!mWMatrices.empty() && mWMatrices.size() == mPMatrices.size() &&
                    mPMatrices.size() == mCMatrices.size());
    mPredictedY = NCDataMatrix<float>(mCorrectedX.SizeRows(), mCMatrices.front().SizeColumns(), 0.0f);
    Finalise();
}

// Adds to mPredictedY without clearing it, so on entry the matrix must hold just the orthogonal
// part, which is zero in the constructor.
void NCOPLSPred::Finalise()
{
    const size_t a = static_cast<size_t>(mTo.SizeRows());
    DV_PRECONDITION(a < mWMatrices.size());
    const NCDataMatrix<float>& W = mWMatrices[a];
    const NCDataMatrix<float>& P = mPMatrices[a];
    const NCDataMatrix<float>& C = mCMatrices[a];
    NCDataMatrix<float> E(mCorrectedX);
    mT.Clear();
    for (int i = 1; i <= W.SizeRows(); ++i) {
        const NCDataVector<float> t = RegressRowsOn(E, W[i]);
        Deflate(E, t, P[i]);
        mPredictedY.AddVprimV(t, C[i], 1.0f);
        AppendRow(mT, t);
    }
}

void NCOPLSPred::CalcNextComponent()
{
    const int a = mTo.SizeRows();
    const int j = a + 1;
    DV_PRECONDITION(j <= mWo.SizeRows() && static_cast<size_t>(j) < mWMatrices.size());
    NCDataMatrix<float> E(mCorrectedX);
    mPredictedY = NCDataMatrix<float>(mCorrectedX.SizeRows(), mCMatrices.front().SizeColumns(), 0.0f);
    for (int k = 1; k <= a; ++k)
        mPredictedY.AddVprimV(mTo[k], mCo[k], 1.0f);
    // Only the copy loses the predictive directions; the score found on it then deflates
    // mCorrectedX, which keeps them for Finalise.
    RemoveWeightDirections(E, mWMatrices[static_cast<size_t>(a)]);
    const NCDataVector<float> to = RegressRowsOn(E, mWo[j]);
    Deflate(mCorrectedX, to, mPo[j]);
    mPredictedY.AddVprimV(to, mCo[j], 1.0f);
    // Must precede Finalise, which reads its index from mTo: if a was 1, there are now two rows
    // and entry 2 is used.
    AppendRow(mTo, to);
    Finalise();
}
