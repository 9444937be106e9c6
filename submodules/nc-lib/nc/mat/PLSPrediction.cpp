#include "nc/mat/PLSPrediction.h"

#include <algorithm>
#include <atomic>

#include "nc/mat/CVParallel.h"
#include "utl/Precondition.h"

NCPLSResiduals::NCPLSResiduals(std::unique_ptr<NCDataMatrix<float>> pOwnX, NCDataMatrix<float>* pXResiduals,
                               const NCDataMatrix<float>& W, const NCDataMatrix<float>& P, float fTolerance)
    : mW(W), mP(P), mpXResiduals(pOwnX ? pOwnX.get() : pXResiduals), mfTolerance(fTolerance), mpOwnX(std::move(pOwnX))
{
    mT = NCDataVector<float>(mpXResiduals->SizeRows(), -99.0f);
    DV_PRECONDITION(W.SizeRows() == P.SizeRows());
    DV_PRECONDITION(P.SizeRows() == 0 ||
                    (W.SizeColumns() == mpXResiduals->SizeColumns() && P.SizeColumns() == mpXResiduals->SizeColumns()));
}

void NCPLSResiduals::CalcNextComponent()
{
    DV_PRECONDITION_MSG(miCompComputed < mP.SizeRows(), "miCompComputed < mP.SizeRows()");
    NCDataMatrix<float>& E = *mpXResiduals;
    const int K = E.SizeColumns();
    const int N = E.SizeRows();
    const int a = ++miCompComputed;
    int m = K - a;
    if (static_cast<float>(K - a) > static_cast<float>(K) * mfTolerance)
        m = static_cast<int>(static_cast<float>(K) * mfTolerance);

    const NCDataVector<float>& w = mW[a];
    mT.ForceUnlink();
    float* pT = mT.GetBuffer();
    std::atomic<int> nMissing{0};
    NCCVParallel::ForEachBlock(N, [&](int first, int count) {
        int iMissing = 0;
        for (int k = first; k < first + count; ++k) {
            const NCDataVector<float>& x = E[k];
            float t = -99.0f;
            if (x.GetNumMisVal() <= m) {
                long double s1 = 0, s2 = 0, s3 = 0;
                bool bAny = false;
                for (int j = 1; j <= K; ++j) {
                    const float wj = w[j];
                    if (wj == -99.0f)
                        continue;
                    const long double w2 = static_cast<long double>(wj) * wj;
                    s3 += w2;
                    const float e = x[j];
                    if (e == -99.0f)
                        continue;
                    bAny = true;
                    s1 += static_cast<long double>(wj) * e;
                    s2 += w2;
                }
                const long double d = std::max(s2, s3 * static_cast<long double>(1.0 / 3.0));
                if (bAny && d > 0)
                    t = static_cast<float>(s1 / d);
            }
            pT[k] = t;
            if (t == -99.0f)
                ++iMissing;
        }
        nMissing += iMissing;
    });
    mT.SetNumMisVal(nMissing.load());
    E.AddVprimV(mT, mP[a], -1.0f);
}

NCPLSPred::NCPLSPred(const NCDataMatrix<float>* pX, const NCDataMatrix<float>* pW, const NCDataMatrix<float>* pP,
                     const NCDataMatrix<float>* pC, float fTolerance)
    : NCPLSPred(*pX, *pW, *pP, *pC, fTolerance)
{}

NCPLSPred::NCPLSPred(const NCDataMatrix<float>& X, const NCDataMatrix<float>& W, const NCDataMatrix<float>& P,
                     const NCDataMatrix<float>& C, float fTolerance)
    : NCPLSResiduals(std::make_unique<NCDataMatrix<float>>(X), nullptr, W, P, fTolerance), mC(C)
{
    mpOwnY = std::make_unique<NCDataMatrix<float>>(X.SizeRows(), C.SizeColumns(), 0.0f);
    mpYPred = mpOwnY.get();
    DV_PRECONDITION(C.SizeRows() == P.SizeRows());
}

NCPLSPred::NCPLSPred(NCDataMatrix<float>& rX, NCDataMatrix<float>& rYPred, const NCDataMatrix<float>& W,
                     const NCDataMatrix<float>& P, const NCDataMatrix<float>& C, float fTolerance)
    : NCPLSResiduals(nullptr, &rX, W, P, fTolerance), mpYPred(&rYPred), mC(C), mbOwner(false)
{
    DV_PRECONDITION(C.SizeRows() == P.SizeRows());
    DV_PRECONDITION(rYPred.SizeRows() == rX.SizeRows() && rYPred.SizeColumns() == C.SizeColumns());
    rYPred.SetAllValues(0.0f);
}

void NCPLSPred::CalcNextComponent()
{
    NCPLSResiduals::CalcNextComponent();
    mpYPred->AddVprimV(mT, mC[miCompComputed], 1.0f);
}
