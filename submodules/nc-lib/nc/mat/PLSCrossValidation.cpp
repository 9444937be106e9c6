#include "nc/mat/PLSCrossValidation.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "nc/mat/CrossValidation.h"
#include "nc/mat/MatNumericsDetail.h"
#include "nc/mat/kernels/PLSPrediction.h"
#include "nc/mat/pls.h"
#include "nc/util/MissingValue.h"
#include "nc/util/ncprogr.h"
#include "utl/Locales.h"
#include "utl/Precondition.h"

using NCMissing::kMis;
using NCMissing::kMisDouble;
using NCMissing::kMisInt;

namespace
{
constexpr long double kTinyPLSSS = 1.1754944e-37L;
// Share of missing values up to which a left-out row is predicted.
constexpr float kPredTolerance = 0.9999f;

// The predicted Y of a row with score t on the Y weight c, as the prediction
// adds the component to its zero start: -99 without a score (or where c is
// missing and the weights have a missing value), else 0 + c t in float.
float PredictedY(float t, float c, bool bCMissing)
{
    if (t == kMis || (bCMissing && c == kMis))
        return kMis;
    const float p = c * (t * 1.0f);
    return NCMatDetail::NotMissing(static_cast<float>(0.0f + p));
}

// The sum of squares of Y less the rank-one product t c' (as the matrix's
// rank-one update forms it, then its sum of squares: one long double chain
// of the squares per row, the rows' sums added in row order), without
// forming the residuals.
long double DeflatedSS(const NCDataMatrix<float>& Y, const NCDataVector<float>& t, const NCDataVector<float>& c)
{
    const int N = Y.SizeRows(), M = Y.SizeColumns();
    const bool bYMissing = Y.GetNumMisVal() > 0, bCMissing = c.GetNumMisVal() > 0;
    const float* pc = c.GetBuffer();
    long double total = 0;
    for (int i = 1; i <= N; ++i) {
        const float a = t[i];
        long double rowSS = 0;
        if (a != kMis) {
            const float f = a * -1.0f;
            const float* y = Y[i].GetBuffer();
            for (int m = 1; m <= M; ++m) {
                float v = y[m];
                if (!(bYMissing || bCMissing) || (v != kMis && pc[m] != kMis)) {
                    const float p = pc[m] * f;
                    v = NCMatDetail::NotMissing(static_cast<float>(v + p));
                } else if (v != kMis) {
                    v = kMis;
                }
                const float sq = v * v;
                rowSS += v == kMis ? 0.0f : sq;
            }
        }
        total += rowSS;
    }
    return total;
}
} // namespace

PLSCrossValidation::PLSCrossValidation(NCPLS* pPLS, int iRounds, const NCIntegralVector<int, kMisInt>* pGroups)
    : mpPLS(pPLS)
{
    Init(iRounds, pGroups);
    mQ2VYCum = NCDataVector<float>(pPLS->mpYResiduals->SizeColumns(), 0.0f);
}

PLSCrossValidation::PLSCrossValidation(NCPLS* pPLS, float fPreviousQ2Cum, const NCDataVector<float>& rPreviousQ2VYCum,
                                       int iRounds, const NCIntegralVector<int, kMisInt>* pGroups)
    : mpPLS(pPLS), mfQ2Cum(fPreviousQ2Cum)
{
    Init(iRounds, pGroups);
    DV_PRECONDITION(rPreviousQ2VYCum.Size() == pPLS->mpYResiduals->SizeColumns());
    mQ2VYCum = rPreviousQ2VYCum;
    mQ2VYCum.ForceUnlink();
}

void PLSCrossValidation::Init(int iRounds, const NCIntegralVector<int, kMisInt>* pGroups)
{
    const int N = mpPLS->mpXResiduals->SizeRows();
    const int K = mpPLS->mpXResiduals->SizeColumns();
    const int M = mpPLS->mpYResiduals->SizeColumns();
    CheckCVGroupCount(iRounds);
    const int R = std::min(iRounds, N);
    CheckCVTrainingRows(N - 1, 0); // a single observation leaves nothing to fit on
    miCrossValidationRounds = R;
    if (pGroups) {
        mCVGroups = *pGroups;
        DV_PRECONDITION_MSG(mCVGroups.Size() == N, "mCVGroups.size() == pPLS->GetXResiduals()->SizeRows()");
    } else {
        mCVGroups = GetDeafultCVGroupsVector(N, R);
    }
    mCVYResiduals = NCDataMatrix<float>(N, M, kMis);
    mCVWeights = NCDataMatrix<float>(0, K);
    mCVYWeights = NCDataMatrix<float>(0, M);
    mCVLoadings = NCDataMatrix<float>(0, K);
    mCVRoundScores = NCDataMatrix<float>(0, N);
    mCVScores = NCDataVector<float>(N, kMis);
    mQ2VY = NCDataVector<float>(M, 0.0f);
    mSSAfter = NCDataVector<float>(iRounds, kMis);
}

void PLSCrossValidation::NextComponent(const NCDataVector<float>* pW, int iMaxIterations,
                                       const NCDataVector<float>& rReferenceSS, NCProgress* pProgress, bool bQuiet)
{
    DV_PRECONDITION_MSG(pW != nullptr, "the component's weight vector");
    const NCDataMatrix<float>& E = *mpPLS->mpXResiduals;
    const NCDataMatrix<float>& F = *mpPLS->mpYResiduals;
    const int N = E.SizeRows(), K = E.SizeColumns(), M = F.SizeColumns(), R = miCrossValidationRounds;
    const int A = mpPLS->miNumComponents;
    DV_PRECONDITION(pW->Size() == K);
    DV_PRECONDITION(rReferenceSS.Size() == M);

    std::unique_ptr<NCProgress> pOwn;
    if (!pProgress && !bQuiet) {
        pOwn = std::make_unique<NCProgress>(std::string(), 0.0f, static_cast<float>(R), false, false, false,
                                            std::string());
        pProgress = pOwn.get();
    }
    if (pProgress)
        pProgress->SetRangeInternal(0.0f, static_cast<float>(R));
    mCVWeights = NCDataMatrix<float>(0, K);
    mCVYWeights = NCDataMatrix<float>(0, M);
    mCVLoadings = NCDataMatrix<float>(0, K);
    mCVRoundScores = NCDataMatrix<float>(0, N);
    mSSBefore = mSSAfter;
    mSSBefore.ForceUnlink();
    std::vector<float> testT;
    std::vector<int> train, test;
    // With more than one column of Y every refit starts from the row step of
    // its training rows on the component's weights: each row's score depends
    // on that row alone, so one pass over all rows serves every round.
    NCDataVector<float> startT;
    if (M > 1) {
        startT = NCDataVector<float>(N);
        E.SpecialNipalsRegressRowsFixImpl(*pW, nullptr, kMisInt, startT);
    }
    // The training rows are shares of the residuals' rows, refilled in place
    // round after round (all rows but a group's: room for the largest set is
    // made first) and left on the team at the end.
    NCDataMatrix<float> trainX, trainY;
    {
        std::vector<int> sizes(static_cast<size_t>(R), 0);
        for (int i = 1; i <= N; ++i)
            if (mCVGroups[i] >= 0 && mCVGroups[i] < R)
                ++sizes[static_cast<size_t>(mCVGroups[i])];
        const int iMost = N - *std::min_element(sizes.begin(), sizes.end());
        trainX.ReserveRows(iMost);
        trainY.ReserveRows(iMost);
    }

    for (int r = 0; r < R; ++r) {
        std::string strCaption = dv3::pgettext("CV = Cross-validation", "CV round %1% of %2%", std::locale());
        NCPCADetail::ReplacePlaceholder(strCaption, "%1%", r + 1);
        NCPCADetail::ReplacePlaceholder(strCaption, "%2%", R);
        if (pProgress)
            pProgress->SetText(strCaption);
        train.clear();
        test.clear();
        for (int i = 1; i <= N; ++i) {
            DV_PRECONDITION_MSG(mCVGroups[i] >= 0 && mCVGroups[i] < R,
                                "mCVGroups[ix] >= 0 && mCVGroups[ix] < miCrossValidationRounds");
            (mCVGroups[i] == r ? test : train).push_back(i);
        }
        CheckCVTrainingRows(static_cast<int>(train.size()), r);
        trainX.ShareRowsOf(E, train.data(), static_cast<int>(train.size()));
        trainY.ShareRowsOf(F, train.data(), static_cast<int>(train.size()));
        if (A == 1)
            mSSBefore(r + 1, static_cast<float>(trainY.GetSS()));
        RefitRound(r, trainX, trainY, train, test, *pW, startT, iMaxIterations, pProgress, strCaption, bQuiet, testT);
    }
    trainX.ClearOnTeam();
    trainY.ClearOnTeam();

    long double PRESS = 0;
    for (int m = 1; m <= M; ++m) {
        const long double PRESSm = mCVYResiduals.GetColumnSS(m, 0.0L);
        if (PRESSm != kMisDouble)
            PRESS += PRESSm;
        long double SSm = F.GetColumnSS(m, 0.0L);
        if (SSm == kMisDouble)
            SSm = 0;
        if (SSm < kTinyPLSSS) {
            mQ2VY(m, 0.0f);
            const float ref = rReferenceSS[m];
            mQ2VYCum(m, (ref == kMis || ref < 1.1754944e-37f) ? 0.0f : 1.0f);
        } else {
            // A column without a cross-validated residual has nothing predicted.
            const long double P = PRESSm == kMisDouble ? SSm : PRESSm;
            mQ2VY(m, static_cast<float>((SSm - P) / SSm));
            mQ2VYCum(m, static_cast<float>(1.0L - std::min(P / SSm, 1.1L) * (1.0L - mQ2VYCum[m])));
        }
    }
    const long double SS = F.GetSS();
    if (SS < kTinyPLSSS) {
        mfQ2 = 0;
        mfQ2Cum = 1;
    } else {
        mfQ2 = static_cast<float>((SS - PRESS) / SS);
        mfQ2Cum = static_cast<float>(1.0L - std::min(PRESS / SS, 1.1L) * (1.0L - mfQ2Cum));
    }
}

// One round's refit on its training rows: the round's weights, loadings, Y
// weights and scores, its sum of squares after the component, and the
// left-out rows' scores and cross-validated Y residuals.
void PLSCrossValidation::RefitRound(int r, const NCDataMatrix<float>& trainX, const NCDataMatrix<float>& trainY,
                                    const std::vector<int>& train, const std::vector<int>& test,
                                    const NCDataVector<float>& rW, const NCDataVector<float>& rStartT,
                                    int iMaxIterations, NCProgress* pProgress, const std::string& strCaption,
                                    bool bQuiet, std::vector<float>& testT)
{
    const NCDataMatrix<float>& E = *mpPLS->mpXResiduals;
    const NCDataMatrix<float>& F = *mpPLS->mpYResiduals;
    const int N = E.SizeRows(), K = E.SizeColumns(), M = F.SizeColumns();
    const NCDataVector<float>* pW = &rW;
    NCPLS refit(&trainX, &trainY, iMaxIterations);
    if (pProgress)
        pProgress->PushSubRangeInternal(static_cast<float>(r), static_cast<float>(r + 1), strCaption);
    if (M > 1) {
        const int n = static_cast<int>(train.size());
        NCDataVector<float> t0(n, 0.0f);
        for (int i = 0; i < n; ++i)
            t0(i + 1, rStartT[train[static_cast<size_t>(i)]]);
        refit.NextComponentFromScores(pProgress, *pW, t0, bQuiet, false);
    } else {
        refit.NextComponent(pProgress, pW, bQuiet, false);
    }
    if (pProgress)
        pProgress->PopSubRange();
    DV_PRECONDITION_MSG(refit.miNumComponents == 1, "a refit component");
    const NCDataVector<float>& refitT = (*refit.mpScores)[1];
    const NCDataVector<float>& refitC = (*refit.mpYWeights)[1];
    // Only the sum of squares of the refit's Y residuals is used: neither
    // they nor the X residuals are formed.
    mSSAfter(r + 1, static_cast<float>(DeflatedSS(trainY, refitT, refitC)));

    // The left-out rows are predicted where they are, read only.
    const NCPLSRowScores scorer((*refit.mpWeights)[1], NCPLSResiduals::MaxMissing(K, 1, kPredTolerance));
    testT.resize(test.size());
    scorer.Scores(E, test.data(), static_cast<int>(test.size()), testT.data());

    // Rounds are aligned with the full model's weight: a refit pointing
    // the other way is negated in its weights, loadings, Y weights and
    // round scores; the cross-validated score keeps the refit's own sign.
    const bool bFlip = (*refit.mpWeights)[1] * (*pW) < 0;
    const float sign = bFlip ? -1.0f : 1.0f;
    auto Signed = [sign](float v) { return v == kMis ? v : sign * v; };
    NCDataVector<float> roundScores(N, kMis);
    for (size_t i = 0; i < train.size(); ++i)
        roundScores(train[i], Signed(refitT[static_cast<int>(i) + 1]));
    const bool bCMissing = refitC.GetNumMisVal() > 0;
    for (size_t i = 0; i < test.size(); ++i) {
        const int l = test[i];
        const float tl = testT[i];
        const float t = Signed(tl);
        roundScores(l, t);
        mCVScores(l, tl);
        for (int m = 1; m <= M; ++m) {
            const float f = F[l][m];
            const float y = PredictedY(tl, refitC[m], bCMissing);
            // A residual of exactly -99 formed from two values is stored
            // as a value, not as missing.
            mCVYResiduals(l, m, f == kMis ? kMis : (y == kMis ? f : NCMatDetail::NotMissing(f - y)));
        }
    }
    NCDataVector<float> w = (*refit.mpWeights)[1], c = (*refit.mpYWeights)[1], p = (*refit.mpLoadings)[1];
    if (bFlip) {
        for (NCDataVector<float>* v : {&w, &c, &p})
            NCDataVector<float>::Multiply(*v, NCDataVector<float>(*v), -1.0L);
    }
    mCVWeights.InsertRow(r + 1, w);
    mCVYWeights.InsertRow(r + 1, c);
    mCVLoadings.InsertRow(r + 1, p);
    mCVRoundScores.InsertRow(r + 1, roundScores);
}

float PLSCrossValidation::GetQ2Lim() const
{
    return mpPLS->mpXResiduals->SizeRows() <= 100 ? 0.05f : 0.0f;
}

SignificanceE::Significance PLSCrossValidation::GetSignificance(int N, int K, int M, int A, float fR2Y,
                                                                const NCDataVector<float>& R2VY, float fQ2,
                                                                const NCDataVector<float>& Q2VY, float fQ2Lim)
{
    using S = SignificanceE;
    if (A >= std::min(N - 3, K))
        return S::N3;
    if (static_cast<double>(fR2Y) < 0.01) {
        if (M <= 0)
            return S::N4;
        bool bFound = false;
        for (int k = 1; k <= M && !bFound; ++k)
            bFound = static_cast<double>(R2VY[k]) > 0.03;
        if (!bFound)
            return S::N4;
    }
    if (fQ2 > fQ2Lim)
        return S::R1;
    int n = 0;
    for (int k = 1; k <= M; ++k)
        if (Q2VY[k] > fQ2Lim)
            ++n;
    const int needed = M > 24 ? static_cast<int>(static_cast<double>(0.2f * static_cast<float>(M)) + 0.5)
                              : static_cast<int>(static_cast<double>(std::sqrt(static_cast<float>(M))) + 0.5);
    return n < needed ? S::NS : S::R2;
}
