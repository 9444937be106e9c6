/*
 * Refits the core's latest component once per round on reduced data and measures how well the
 * refits predict the residual matrix. Init settles the round count and the groups; NextComponent
 * then stores one loading and one score vector per round, pairs them element by element and turns
 * the squared errors into Q2 values. The cumulative Q2 values carry over from call to call, so
 * components must be handled in order and once each.
 */
#include "nc/mat/PCACrossValidation.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "nc/mat/CrossValidation.h"
#include "nc/mat/pca.h"
#include "nc/util/MissingValue.h"
#include "nc/util/ncprogr.h"
#include "utl/Locales.h"
#include "utl/Precondition.h"

using NCMissing::kMis;
using NCMissing::kMisDouble;
using NCMissing::kMisInt;

namespace
{
// Sums of squares below this count as no variation, which keeps the Q2 divisions away from a zero
// divisor.
constexpr long double kTinySS = 1.1754944e-37L;

// The numbers go in after the translation lookup, so the lookup text is the same for every round.
std::string RoundCaption(const char* szText, int iRound, int iRounds)
{
    std::string str = dv3::pgettext("CV = Cross-validation", szText, std::locale());
    NCPCADetail::ReplacePlaceholder(str, "%1%", iRound);
    NCPCADetail::ReplacePlaceholder(str, "%2%", iRounds);
    return str;
}
} // namespace

PCACrossValidation::PCACrossValidation(NCPCA* pPCA, int iRounds, const NCIntegralVector<int, kMisInt>* pRowGroups,
                                       const NCIntegralVector<int, kMisInt>* pVarGroups)
    : mpPCA(pPCA)
{
    Init(iRounds, pRowGroups, pVarGroups);
    mQ2VCum = NCDataVector<float>(pPCA->GetResiduals().SizeColumns(), 0.0f);
}

PCACrossValidation::PCACrossValidation(NCPCA* pPCA, float fPreviousQ2Cum, const NCDataVector<float>& rPreviousQ2VCum,
                                       int iRounds, const NCIntegralVector<int, kMisInt>* pRowGroups,
                                       const NCIntegralVector<int, kMisInt>* pVarGroups)
    : mpPCA(pPCA), mfQ2Cum(fPreviousQ2Cum)
{
    Init(iRounds, pRowGroups, pVarGroups);
    DV_PRECONDITION(rPreviousQ2VCum.Size() == pPCA->GetResiduals().SizeColumns());
    mQ2VCum = rPreviousQ2VCum;
    mQ2VCum.ForceUnlink();
}

void PCACrossValidation::Init(int iRounds, const NCIntegralVector<int, kMisInt>* pRowGroups,
                              const NCIntegralVector<int, kMisInt>* pVarGroups)
{
    const NCDataMatrix<float>& E = mpPCA->GetResiduals();
    const int N = E.SizeRows(), K = E.SizeColumns();
    CheckCVGroupCount(iRounds);
    // With N = 20, K = 5 and iRounds = 7, five rounds are used, so that no default group has to
    // stay empty.
    const int R = std::min({N, K, iRounds});
    // One round would leave out every observation and every variable.
    CheckCVTrainingRows(R - 1, 0);
    CheckCVTrainingColumns(R - 1, 0);
    miCrossValidationRounds = R;
    // The caller's row groups are numbered for iRounds rounds. If the count was reduced, some
    // numbers could have no round, so default groups replace them. Column groups are kept in that
    // case but must fit the reduced count.
    if (pRowGroups && R == iRounds) {
        mCVGroups = *pRowGroups;
        DV_PRECONDITION_MSG(mCVGroups.Size() == N, "mCVGroups.size() == pPCA->GetResiduals()->SizeRows()");
    } else {
        mCVGroups = GetDeafultCVGroupsVector(N, R);
    }
    if (pVarGroups) {
        mVarCVGroups = *pVarGroups;
        DV_PRECONDITION_MSG(mVarCVGroups.Size() == K, "mVarCVGroups.size() == pPCA->GetResiduals()->SizeColumns()");
        // Every column group must have its round, also when the count was reduced.
        for (int k = 1; k <= K; ++k)
            DV_PRECONDITION_MSG(mVarCVGroups[k] >= 0 && mVarCVGroups[k] < R,
                                "mVarCVGroups[ix] < miCrossValidationRounds && mVarCVGroups[ix] >= 0");
    } else {
        mVarCVGroups = GetDeafultCVGroupsVector(K, R);
    }
    mCVLoadings = NCDataMatrix<float>(0, K);
    mCVLoadings.ReserveRows(R);
    mCVScores = NCDataMatrix<float>(0, N);
    mCVScores.ReserveRows(R);
    mCVResiduals = NCDataMatrix<float>(N, K, kMis);
    mQ2V = NCDataVector<float>(K, 0.0f);
}

void PCACrossValidation::NextComponent(const NCDataVector<float>& rReferenceSS, NCProgress* pProgress,
                                       int iIterationBase)
{
    const NCDataMatrix<float>& E = mpPCA->GetResiduals();
    const int N = E.SizeRows(), K = E.SizeColumns(), R = miCrossValidationRounds;
    const int A = mpPCA->GetComponents();
    DV_PRECONDITION_MSG(A >= 1, "a component to cross-validate");
    DV_PRECONDITION(rReferenceSS.Size() == K);
    const NCDataVector<float>& pa = (*mpPCA->mpLoadings)[A];
    const NCDataVector<float>& ta = (*mpPCA->mpScores)[A];
    // The cast truncates, and the 1e-5 keeps a whole root from dropping to the integer below. With
    // A = 10 and a base of 0 the root is 3 and L is 8.
    const int L = static_cast<int>(std::sqrt(static_cast<double>(A + iIterationBase - 1)) + 5.0 + 1e-5);

    std::unique_ptr<NCProgress> pOwn;
    if (!pProgress) {
        pOwn = std::make_unique<NCProgress>(std::string(), 0.0f, static_cast<float>(R), false, false, false,
                                            std::string());
        pProgress = pOwn.get();
    }
    pProgress->SetRangeInternal(0.0f, static_cast<float>(R));
    // Emptied on each call, because inserting at r + 1 relies on rows 1 to r coming from this
    // component's earlier rounds.
    mCVLoadings = NCDataMatrix<float>(0, K);
    mCVScores = NCDataMatrix<float>(0, N);

    for (int r = 0; r < R; ++r) {
        // rows: the loading without the observations of row group r
        std::string strCaption = RoundCaption("CV round %1% of %2% (rows)", r + 1, R);
        pProgress->SetText(strCaption);
        std::vector<int> rows;
        for (int i = 1; i <= N; ++i) {
            // These group numbers later select rows of mCVLoadings, so the range matters. Round 0
            // already visits all N rows, which checks them before the first refit.
            DV_PRECONDITION_MSG(mCVGroups[i] < R && mCVGroups[i] >= 0,
                                "mCVGroups[ix] < miCrossValidationRounds && mCVGroups[ix] >= 0");
            if (mCVGroups[i] != r)
                rows.push_back(i);
        }
        CheckCVTrainingRows(static_cast<int>(rows.size()), r);
        NCDataMatrix<float> training = E;
        training.ReduceRows(rows.begin(), rows.end());
        NCDataVector<float> start(static_cast<int>(rows.size()), kMis);
        for (int i = 1; i <= training.SizeRows(); ++i) {
            long double s1 = 0, s2 = 0, s3 = 0;
            // Projecting the row on the core's loading gives its start score. The floor of a third
            // of s3 holds back scores that rest on a small s2: s1 = 0.6, s2 = 0.2 and s3 = 0.9
            // give d = 0.3 and a score of 2 instead of 3.
            pa.Calculate_V1txV2_and_V1txV1(s1, s2, s3, training[i], nullptr, kMisInt);
            // No present pair gives no start score; a zero divisor neither.
            // The third is the double nearest to one third, as in prediction.
            const long double d = std::max(s2, s3 * static_cast<long double>(1.0 / 3.0));
            if (s1 != kMisDouble && s2 != kMisDouble && d > 0) {
                const long double q = s1 / d;
                if (q != kMisDouble)
                    start(i, static_cast<float>(q));
            }
        }
        NCPCA rowFit(&training, L);
        pProgress->PushSubRangeInternal(static_cast<float>(r), r + 0.5f, strCaption);
        rowFit.NextComponent(pProgress, nullptr, kMisInt, &start);
        pProgress->PopSubRange();
        NCDataVector<float> loading = (*rowFit.mpLoadings)[1];
        // The sign of a principal component is arbitrary. Scores and loadings from different
        // rounds are multiplied below, so both are turned to agree with the core's component;
        // otherwise a prediction could get the wrong sign.
        if (loading * pa < 0)
            NCDataVector<float>::Multiply(loading, NCDataVector<float>(loading), -1.0L);
        mCVLoadings.InsertRow(r + 1, loading);

        // columns: the scores without the variables of column group r
        strCaption = RoundCaption("CV round %1% of %2% (columns)", r + 1, R);
        pProgress->SetText(strCaption);
        int Kr = K;
        for (int k = 1; k <= K; ++k)
            if (mVarCVGroups[k] == r)
                --Kr;
        CheckCVTrainingColumns(Kr, r);
        NCPCA colFit(&E, L);
        pProgress->PushSubRangeInternal(r + 0.5f, static_cast<float>(r + 1), strCaption);
        // Here the matrix stays whole, and the group vector with r tells the fit which columns to
        // leave out. The scores therefore still cover all N observations.
        colFit.NextComponent(pProgress, &mVarCVGroups, r, &ta);
        pProgress->PopSubRange();
        const NCDataVector<float>& s = (*colFit.mpScores)[1];
        // Scales scores fitted on Kr variables up to the full K: with K = 12 and Kr = 9 the factor
        // is about 1.155. The column check above must come first, since Kr is the divisor.
        float factor = std::sqrt(static_cast<float>(K) / static_cast<float>(Kr));
        if (s * ta < 0)
            factor = -factor;
        NCDataVector<float> scaled(N);
        NCDataVector<float>::Multiply(scaled, s, factor);
        mCVScores.InsertRow(r + 1, scaled);
    }

    long double SS = 0, PRESS = 0;
    for (int k = 1; k <= K; ++k) {
        const int gk = mVarCVGroups[k];
        long double SSk = 0, PRESSk = 0;
        for (int l = 1; l <= N; ++l) {
            // Group numbers start at 0 and matrix rows at 1. A variable in group 2 takes its score
            // from row 3, the round that left that variable out.
            const float t = mCVScores[gk + 1][l];
            const float p = mCVLoadings[mCVGroups[l] + 1][k];
            const float e = E[l][k];
            // Without a prediction the element keeps its own value, missing or not, and enters
            // neither sum. SSk and PRESSk thus always cover the same elements.
            if (t == kMis || p == kMis) {
                mCVResiduals(l, k, e);
            } else if (e == kMis) {
                mCVResiduals(l, k, kMis);
            } else {
                const float res = e - t * p;
                mCVResiduals(l, k, res);
                PRESSk += static_cast<long double>(res) * res;
                SSk += static_cast<long double>(e) * e;
            }
        }
        SS += SSk;
        PRESS += PRESSk;
        // With SSk = 10, PRESSk = 4 and a previous cumulative value of 0.5, Q2 is 0.6 and the new
        // cumulative value 1 - 0.4 * 0.5 = 0.8. The cap of 1.1 limits the harm of a bad component:
        // PRESSk = 15 gives Q2 = -0.5, but the cumulative value only falls to 0.45.
        if (SSk >= kTinySS) {
            mQ2V(k, static_cast<float>((SSk - PRESSk) / SSk));
            mQ2VCum(k, static_cast<float>(1.0L - std::min(PRESSk / SSk, 1.1L) * (1.0L - mQ2VCum[k])));
        } else {
            mQ2V(k, 0.0f);
            // Nothing is left to predict. A variable that had variation before the first component
            // counts as fully explained, 1; one that had none, or has no reference value, gets 0.
            const float ref = rReferenceSS[k];
            mQ2VCum(k, (ref == kMis || ref < 1.1754944e-37f) ? 0.0f : 1.0f);
        }
    }
    if (K < 1 || SS < kTinySS) {
        mfQ2 = 0;
        mfQ2Cum = 1;
    } else {
        // Uses the pooled sums, so variables with more variation weigh more than in a mean of the
        // per-variable values.
        mfQ2 = static_cast<float>((SS - PRESS) / SS);
        mfQ2Cum = static_cast<float>(1.0L - std::min(PRESS / SS, 1.1L) * (1.0L - mfQ2Cum));
    }
}

// The limit compares the product of remaining rows and columns with a slightly larger one. For N =
// 20, K = 10 and a = 1 it is 1 - 200 / 220, about 0.09; with bFlag set it is 1 - 190 / 220, about
// 0.14. When the product is not positive the result is 1, which no computed Q2 can exceed.
float PCACrossValidation::GetQ2Lim(int a, bool bFlag) const
{
    if (a < 1)
        return kMis;
    const NCDataMatrix<float>& E = mpPCA->GetResiduals();
    const int N = E.SizeRows(), K = E.SizeColumns();
    const int f = bFlag ? 1 : 0;
    const float x = static_cast<float>(N - a - f + 1) * static_cast<float>(K - a + 1);
    if (x > 0)
        return 1.0f - x / (static_cast<float>(K - a + 2) * static_cast<float>(N - a + 1));
    return 1.0f;
}
