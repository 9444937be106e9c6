/*
 * Cross-validates an O2PLS model by leaving out one group of observations per round and comparing
 * predictions with the left-out rows. The constructor checks its input and runs DoCalculations,
 * which fixes the predictive count, builds one core per round and extends those cores with
 * orthogonal components on the X side, then the Y side, before AssembleResults stores everything
 * in the base class. The cores are shared state that moves forward stage by stage, so the stages
 * cannot be reordered. Rounds run in parallel and write only their own slots; sums over rounds and
 * progress calls come after each parallel loop.
 */
#include "nc/mat/O2PLSCrossValidation.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <numeric>
#include <utility>

#include "nc/mat/CVParallel.h"
#include "nc/mat/CrossValidation.h"
#include "nc/mat/O2PLSDetail.h"
#include "nc/mat/O2PLSPredictiveComponentEstimator.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/util/ncprogr.h"
#include "utl/Exception.h"
#include "utl/Locales.h"
#include "utl/Precondition.h"

namespace
{
using FMatrix = NCDataMatrix<float>;
using FVector = NCDataVector<float>;
using namespace NCO2PLSDetail;
using NCMissing::kMis;
using NCMissing::kMisInt;
using IVector = NCIntegralVector<int, kMisInt>;

// Runs f(g) for every round in parallel; an exception of a round is thrown
// again after the loop (the one of the lowest round).
template <typename F>
void ForEachRound(int nRounds, F&& f)
{
    // f runs concurrently for different g, so a caller has to size its result vectors beforehand
    // and let round g write only to element g. Growing a shared vector or setting a shared matrix
    // belongs after the loop.
    NCCVParallel::ForEachIndex(nRounds, std::forward<F>(f));
}

// PRESS of a round: the sum of squares of the residual matrix (prediction
// minus the left-out rows, each difference a float; missing where either
// operand is).
long double ResidualSS(const FMatrix& prediction, const FMatrix& rows)
{
    return (prediction - rows).GetSS();
}

// Sum of the per-round values in round order: independent of the schedule.
long double SumInOrder(const std::vector<long double>& v)
{
    return std::accumulate(v.begin(), v.end(), 0.0L);
}

// Called between the parallel loops, not inside them, so a break requested by the user takes
// effect once the running loop has ended.
void CancelPoint(NCProgress* pProgress)
{
    if (pProgress != nullptr && pProgress->IsBreakPressed())
        throw CancelException(ExceptionMessage("Computations aborted."));
}

void Caption(NCProgress* pProgress, const char* szText, const char* szContext = nullptr)
{
    if (pProgress != nullptr)
        pProgress->SetText(szContext ? dv3::pgettext(szContext, szText) : dv3::gettext(szText));
}

void SetValue(NCProgress* pProgress, float value)
{
    if (pProgress != nullptr)
        pProgress->SetValueInternal(value);
}

// Observation numbers (1-based) left out in round g and used for training.
void Positions(const IVector& groups, int g, std::vector<int>& rTest, std::vector<int>& rTrain)
{
    rTest.clear();
    rTrain.clear();
    // With groups 0, 1, 0 and g = 0 the test list is 1, 3 and the training list is 2. Both lists
    // ascend, which AssembleResults relies on when it maps row s of a block back to its
    // observation.
    for (int l = 1; l <= groups.size(); ++l)
        (groups[l] == g ? rTest : rTrain).push_back(l);
}

// Rows of the round predictions stacked in round order.
FMatrix StackRounds(const std::vector<FMatrix>& parts, int L)
{
    FMatrix all;
    for (const FMatrix& p : parts)
        if (p.SizeRows() > 0)
            all.ConcatRows(p);
    // With no left-out rows at all the result still has L columns, so its width agrees with the
    // other predictions.
    if (all.SizeRows() == 0)
        all = FMatrix(0, L, 0.0f);
    return all;
}

// Appends one entry by copying into a vector that is one longer. The entries are 1-based, so the
// verdict for component k ends up at index k.
void PushVerdict(IVector& v, int verdict)
{
    IVector r(v.size() + 1, 0);
    for (int i = 1; i <= v.size(); ++i)
        r(i) = v[i];
    r(v.size() + 1) = verdict;
    v = r;
}

// Q2 is the share of the sum of squares that the prediction explains: press 30 and ss 100 give
// 0.7, while press 120 gives -0.2, worse than predicting zero. An ss of zero gives a non-finite
// value, which DoCalculations turns into an error for the first Q2.
float CheckedQ2(long double press, long double ss)
{
    return static_cast<float>(1.0L - press / ss);
}

[[noreturn]] void ThrowNoCorrelation()
{
    throw NCError(ExceptionMessage("There is no correlation between X and Y."));
}
} // namespace

// Takes ownership of pCore and keeps its own copies of the test blocks. Copying a CVData shares
// the core, it does not duplicate it. The two prediction pointers start empty and are filled by
// PredictiveQ2 and AlignRounds.
O2PLSCrossValidation::CVData::CVData(NCO2PLS* pCore, const NCDataMatrix<float>& XTest, const NCDataMatrix<float>& YTest)
    : mpCore(pCore), mXTest(XTest), mYTest(YTest)
{}

float O2PLSCrossValidation::GetQ2Lim(int, int)
{
    // Reading the limit can also store it, and that store is not guarded. The calls here are
    // therefore made outside the parallel rounds, and new ones should be too.
    return GetO2PLSExternalQ2Limit();
}

O2PLSCrossValidation::O2PLSCrossValidation(const NCDataMatrix<float>* pX, const NCDataMatrix<float>* pY, int numGroups,
                                           NCProgress* pProgress, const NCIntegralVector<int, kMisInt>* pGroups,
                                           int maxIter, int A, int Ax, int Ay)
    : miMaxIter(maxIter), miNumObs(pX->SizeRows())
{
    miNumPredComp = 0;
    // Mixed input such as A = 2, Ax = -1, Ay = 0 is rejected, because the sign of each count later
    // decides whether its search may stop early or must run to the given number.
    const bool bAllFixed = A >= 0 && Ax >= 0 && Ay >= 0;
    const bool bAllFree = A < 0 && Ax < 0 && Ay < 0;
    if (!bAllFixed && !bAllFree)
        throw NCError(ExceptionMessage("O2PLSCrossValidation, all or none of the number of components must be fixed"));
    if (pX->GetNumMisVal() > 0 || pY->GetNumMisVal() > 0)
        throw NCError(
            ExceptionMessage("X and Y can not contain missing values in O2PLSCrossValidation::O2PLSCrossValidation"));
    if (pY->SizeRows() != pX->SizeRows())
        throw NCInternalError("O2PLSCrossValidation::O2PLSCrossValidation");
    IVector groups;
    // numGroups matters only when no group vector is passed. A passed vector must have one entry
    // per row of X.
    if (pGroups == nullptr) {
        groups = GetDeafultCVGroupsVector(pX->SizeRows(), numGroups);
    } else {
        if (pGroups->size() != pX->SizeRows())
            throw NCInternalError("O2PLSCrossValidation::O2PLSCrossValidation");
        // Group numbers serve as round indices from 0 to the largest group. A negative one would
        // match no round, so its observation would never be left out.
        for (int i = 1; i <= pGroups->size(); ++i)
            if ((*pGroups)[i] < 0)
                throw NCInternalError("O2PLSCrossValidation::O2PLSCrossValidation",
                                      ExceptionMessage("A cross-validation group number is negative."));
        groups = *pGroups;
    }
    DoCalculations(*pX, *pY, groups, pProgress, A, Ax, Ay);
}

void O2PLSCrossValidation::DoCalculations(const NCDataMatrix<float>& X, const NCDataMatrix<float>& Y,
                                          const NCIntegralVector<int, kMisInt>& groups, NCProgress* pProgress, int A,
                                          int Ax, int Ay)
{
    if (pProgress != nullptr)
        pProgress->SetRangeInternal(0.0f, 7.0f);
    Caption(pProgress, "Estimating X-Y predictive components");
    // A is overwritten below with the number the estimator found. RefinePredictive needs the
    // original value to tell whether the caller asked for an estimate.
    const int Arequested = A;
    try {
        const O2PLSPredictiveComponentEstimator est(&X, &Y, -1, &groups, A, pProgress);
        miNumPredComp = est.miNumPredictive;
        mPredSig = est.mSignificance;
    } catch (const NCError& e) {
        // The first predictive component found X and Y uncorrelated (a Y
        // without variance, for one); every other error passes unchanged.
        if (e.GetLevel() != NCError::Level1)
            throw;
        ThrowNoCorrelation();
    }
    A = miNumPredComp;
    // Without a predictive component there is nothing to cross-validate. The orthogonal counts
    // then keep their default of -1 and the result lists stay empty.
    if (A == 0)
        return;
    CancelPoint(pProgress);
    SetValue(pProgress, 1.0f);

    const int K = X.SizeColumns();
    const int M = Y.SizeColumns();
    const int gmax = LargestGroup(groups);
    // Group 0 is a round of its own, so groups 0 to 6 make 7 rounds. A number that no observation
    // uses makes a round with an empty test block.
    const int G = gmax + 1;
    const long double SSY = Y.GetSS();
    const long double SSX = X.GetSS();
    int minTrain = 0;

    std::vector<CVData> rounds = MakeRounds(X, Y, groups, gmax, minTrain);

    mSSXTrainProgression.assign(static_cast<size_t>(G), FVector());
    mSSYTrainProgression.assign(static_cast<size_t>(G), FVector());
    std::vector<long double> press(static_cast<size_t>(G), 0.0L);
    std::vector<FMatrix> preds(static_cast<size_t>(G));
    ForEachRound(G, [&](int g) {
        CVData& r = rounds[static_cast<size_t>(g)];
        // These become the first entries of the round's progressions, taken before the fit.
        // TrainingSSProgression appends to the same vectors at the very end.
        mSSXTrainProgression[static_cast<size_t>(g)].push_back(r.mpCore->mfSSX);
        mSSYTrainProgression[static_cast<size_t>(g)].push_back(r.mpCore->mfSSY);
        r.mpCore->Fit(A, 0, 0);
        const NCO2PLSYPred pred(&r.mXTest, r.mpCore.get(), 0);
        preds[static_cast<size_t>(g)] = pred.GetPrediction();
        press[static_cast<size_t>(g)] = ResidualSS(pred.GetPrediction(), r.mYTest);
    });
    // The baseline with A predictive and no orthogonal components. The first X-side component has
    // to improve on it, and it also opens mQ2Progression and mYPredCVProgression.
    const float q2_0 = CheckedQ2(SumInOrder(press), SSY);
    mQ2Progression.push_back(q2_0);
    mYPredCVProgression.push_back(StackRounds(preds, M));
    const double q2d = q2_0;
    // A Q2 that is infinite or NaN, as when SSY is zero, cannot serve as a baseline for the
    // search, so the run ends here with the no-correlation error.
    if (!std::isfinite(q2d) || (q2d != 0.0 && !std::isnormal(q2d)))
        ThrowNoCorrelation();

    CancelPoint(pProgress);
    if (pProgress != nullptr)
        pProgress->PushSubRangeInternal(2.0f, 3.0f, std::string());
    Caption(pProgress, "Estimating Orthogonal components in X");
    // An estimated search is bounded by the smallest training block and the number of columns,
    // less the components already used: 20 rows, 8 columns and A = 2 allow 6. A result of zero or
    // less makes OrthoCompCV return at once with a count of 0.
    int maxX = Ax < 0 ? std::min(minTrain, K) - A : Ax;
    long double prevQ2 = q2_0;
    OrthoCompCV(true, maxX, miNumXOrthComp, gmax, rounds, mQ2XOrth, static_cast<float>(SSY), prevQ2, Ax < 0, mXOrthSig,
                A, &mYPredCVProgression, pProgress);

    CancelPoint(pProgress);
    if (pProgress != nullptr) {
        pProgress->PopSubRange();
        pProgress->PushSubRangeInternal(3.0f, 4.0f, std::string());
    }
    Caption(pProgress, "Estimating Orthogonal components in Y");
    // The Y-side search judges components by how well Y predicts X, so it needs its own baseline.
    // This is computed from the cores as the X-side search left them, including the X-side
    // components it kept.
    ForEachRound(G, [&](int g) {
        CVData& r = rounds[static_cast<size_t>(g)];
        const NCO2PLSXPred pred(&r.mYTest, r.mpCore.get(), 0);
        press[static_cast<size_t>(g)] = ResidualSS(pred.GetPrediction(), r.mXTest);
    });
    long double q2x_0 = CheckedQ2(SumInOrder(press), SSX);
    const int maxY = Ay < 0 ? std::min(minTrain, M) - A : Ay;
    OrthoCompCV(false, maxY, miNumYOrthComp, gmax, rounds, mQ2YOrth, static_cast<float>(SSX), q2x_0, Ay < 0, mYOrthSig,
                A, nullptr, pProgress);
    CancelPoint(pProgress);
    if (pProgress != nullptr)
        pProgress->PopSubRange();
    SetValue(pProgress, 4.0f);

    // The X-side components were chosen before any Y-side component existed. Once some are kept,
    // the cores are refitted with them and no X-side components, and the X-side search starts over
    // from a new baseline.
    if (miNumYOrthComp > 0) {
        Caption(pProgress, "Final estimation of OPLS prediction model");
        if (pProgress != nullptr)
            pProgress->PushSubRangeInternal(4.0f, 5.0f, std::string());
        const int ay = miNumYOrthComp;
        ForEachRound(G, [&](int g) {
            CVData& r = rounds[static_cast<size_t>(g)];
            r.mpCore->Fit(A, 0, ay);
            const NCO2PLSYPred pred(&r.mXTest, r.mpCore.get(), 0);
            press[static_cast<size_t>(g)] = ResidualSS(pred.GetPrediction(), r.mYTest);
        });
        long double q2Y = CheckedQ2(SumInOrder(press), SSY);
        // Values and verdicts of the first X-side search must go, since OrthoCompCV only appends.
        // Otherwise entry k would no longer belong to component k.
        mQ2XOrth.Clear();
        mXOrthSig = IVector();
        maxX = Ax < 0 ? std::min(minTrain, K) - A : Ax;
        // No prediction list is passed this time: AssembleResults discards the Y prediction
        // progression whenever a Y-side component is present.
        OrthoCompCV(true, maxX, miNumXOrthComp, gmax, rounds, mQ2XOrth, static_cast<float>(SSY), q2Y, Ax < 0, mXOrthSig,
                    A, nullptr, pProgress);
        if (pProgress != nullptr)
            pProgress->PopSubRange();
    }
    SetValue(pProgress, 5.0f);
    Caption(pProgress, "Calculating CV results", "CV = Cross-validation");

    PredictiveQ2(rounds, Y, A, SSY);

    // True means a nested DoCalculations has already filled the results and that rounds is now
    // empty, so assembling here would work on nothing.
    if (RefinePredictive(X, Y, groups, pProgress, Arequested, rounds))
        return;
    AssembleResults(rounds, groups, gmax, pProgress);
}

std::vector<O2PLSCrossValidation::CVData> O2PLSCrossValidation::MakeRounds(const NCDataMatrix<float>& X,
                                                                           const NCDataMatrix<float>& Y,
                                                                           const NCIntegralVector<int, kMisInt>& groups,
                                                                           int gmax, int& rMinTrain)
{
    const int G = gmax + 1;
    const int K = X.SizeColumns();
    const int M = Y.SizeColumns();
    // Starts at the full row count and is lowered to the smallest training block, which then
    // bounds the orthogonal searches for every round.
    rMinTrain = X.SizeRows();
    mPRESS = FMatrix(1, G, 0.0f);
    std::vector<CVData> rounds;
    // Room for all rounds means emplace_back does not reallocate, so the new core passes straight
    // into the shared pointer of its CVData.
    rounds.reserve(static_cast<size_t>(G));
    FMatrix XTrain, YTrain, XTest, YTest;
    for (int g = 0; g <= gmax; ++g) {
        SplitByGroup(X, &Y, groups, g, XTrain, YTrain, XTest, YTest);
        CheckCVTrainingRows(XTrain.SizeRows(), g);
        rMinTrain = std::min(rMinTrain, XTrain.SizeRows());
        // Row 1 of mPRESS is the left-out sum of squares of Y, which is the PRESS of a prediction
        // of zero. Rows 2 and up hold the PRESS with 1 and more predictive components.
        mPRESS(1, g + 1, static_cast<float>(YTest.GetSS()));
        // An unused group number leaves an empty block. Giving it the proper column count keeps
        // later predictions and differences conformable.
        if (YTest.SizeRows() == 0)
            YTest = FMatrix(0, M, 0.0f);
        if (XTest.SizeRows() == 0)
            XTest = FMatrix(0, K, 0.0f);
        rounds.emplace_back(new NCO2PLS(XTrain, YTrain, false, miMaxIter), XTest, YTest);
    }
    return rounds;
}

void O2PLSCrossValidation::PredictiveQ2(std::vector<CVData>& rounds, const NCDataMatrix<float>& Y, int A,
                                        long double SSY)
{
    const int G = static_cast<int>(rounds.size());
    const int M = Y.SizeColumns();
    {
        // Grows the matrix to A + 1 rows and carries over row 1 from MakeRounds. The new rows stay
        // zero until RoundPress fills them.
        FMatrix newPress(A + 1, G, 0.0f);
        newPress.SetRow(1, mPRESS[1]);
        mPRESS = newPress;
    }
    mQ2.Clear();
    mQ2V = FMatrix();
    // Element 0 is unused so that j can be the 1-based column number.
    std::vector<long double> ssCol(static_cast<size_t>(M) + 1, 0.0L);
    for (int j = 1; j <= M; ++j)
        ssCol[static_cast<size_t>(j)] = Y.GetColumnSS(j, 0.0L);
    for (int k = 1; k <= A; ++k) {
        std::vector<std::vector<long double>> colPress(static_cast<size_t>(G),
                                                       std::vector<long double>(static_cast<size_t>(M) + 1, 0.0L));
        ForEachRound(G, [&](int g) {
            CVData& r = rounds[static_cast<size_t>(g)];
            NCO2PLS& core = *r.mpCore;
            // The predictive part is rebuilt one component at a time on the same core, so pass k
            // depends on the state left by pass k - 1. The passes over k must stay sequential;
            // only the rounds within a pass run in parallel.
            if (k == 1)
                core.InitPredCompCalculation();
            core.NextPredictiveComp();
            // The subtraction prepares the core for the next component, so it is left out after
            // the last one.
            if (k < A)
                core.SubtractLastPredictiveComp();
            core.Finalise();
            auto pred = std::make_shared<NCO2PLSYPred>(&r.mXTest, r.mpCore.get(), 0);
            // Each column's sum of squares of the residual matrix; a
            // missing residual makes the column's PRESS missing. An empty
            // left-out block adds nothing.
            auto& cp = colPress[static_cast<size_t>(g)];
            if (r.mYTest.SizeRows() > 0) {
                const FMatrix R = pred->GetPrediction() - r.mYTest;
                for (int j = 1; j <= M; ++j)
                    cp[static_cast<size_t>(j)] = R.GetNumColMisVal(j) > 0 ? kMis : R.GetColumnSS(j, 0.0L);
            }
            // Only the prediction with all A components is kept. AlignRounds reuses it unless a
            // sign change makes it stale.
            if (k == A)
                r.mpYPred = pred;
        });
        long double pressSum = 0;
        FVector q2v(M, kMis);
        for (int j = 1; j <= M; ++j) {
            long double pj = 0;
            bool bMissing = false;
            for (int g = 0; g < G; ++g) {
                const long double v = colPress[static_cast<size_t>(g)][static_cast<size_t>(j)];
                if (v == kMis)
                    bMissing = true;
                else
                    pj += v;
            }
            // A column with a missing residual in any round is left out of the total PRESS, and
            // its entry in q2v stays missing.
            if (bMissing)
                continue;
            pressSum += pj;
            const long double ss = ssCol[static_cast<size_t>(j)];
            // A column without variation has no Q2 and stays missing. Otherwise ss = 10 and pj = 4
            // give 0.6.
            if (ss != kMis && ss != 0)
                q2v(j, static_cast<float>((ss - pj) / ss));
        }
        mQ2.push_back(CheckedQ2(pressSum, SSY));
        mQ2V.InsertRow(k, q2v);
    }
}

void O2PLSCrossValidation::AlignRounds(std::vector<CVData>& rRounds, int A, int Ax, int Ay)
{
    const int G = static_cast<int>(rRounds.size());
    const NCO2PLS& c0 = *rRounds.front().mpCore;
    // 1. Signs of every round follow round 0.
    ForEachRound(G, [&](int g) {
        // Round 0 is the reference. The other rounds read its core concurrently, so it must not be
        // changed in this loop.
        if (g == 0)
            return;
        CVData& r = rRounds[static_cast<size_t>(g)];
        NCO2PLS& cg = *r.mpCore;
        bool bAny = false;
        std::vector<bool> xf(static_cast<size_t>(A)), yf(static_cast<size_t>(A));
        for (int k = 1; k <= A; ++k) {
            // A component's sign is arbitrary, so each round may come out mirrored. A negative dot
            // product with the same loading in round 0, say -0.9, means the direction is opposite
            // and gets flipped. X and Y are judged separately, by mP and mC.
            xf[static_cast<size_t>(k - 1)] = cg.mP[k] * c0.mP[k] < 0;
            yf[static_cast<size_t>(k - 1)] = cg.mC[k] * c0.mC[k] < 0;
            bAny = bAny || xf[static_cast<size_t>(k - 1)] || yf[static_cast<size_t>(k - 1)];
        }
        cg.FlipPredictiveModel(xf, yf);
        const auto sideFlags = [&bAny](const FMatrix& a, const FMatrix& b, int n) {
            std::vector<bool> f(static_cast<size_t>(n));
            for (int k = 1; k <= n; ++k) {
                f[static_cast<size_t>(k - 1)] = a[k] * b[k] < 0;
                bAny = bAny || f[static_cast<size_t>(k - 1)];
            }
            return f;
        };
        if (Ax > 0)
            cg.FlipXSideModel(sideFlags(cg.mPo, c0.mPo, Ax));
        if (Ay > 0)
            cg.FlipYSideModel(sideFlags(cg.mCo, c0.mCo, Ay));
        // Cached predictions carry scores with the old signs. Dropping them makes the next loop
        // compute them again from the flipped core.
        if (bAny) {
            r.mpYPred.reset();
            r.mpXPred.reset();
        }
    });
    // 2. Predictions consistent with the aligned cores.
    ForEachRound(G, [&](int g) {
        CVData& r = rRounds[static_cast<size_t>(g)];
        if (!r.mpYPred)
            r.mpYPred = std::make_shared<NCO2PLSYPred>(&r.mXTest, r.mpCore.get(), 0);
        // No earlier stage stores an X prediction, so this is where each round, round 0 included,
        // gets one.
        if (!r.mpXPred)
            r.mpXPred = std::make_shared<NCO2PLSXPred>(&r.mYTest, r.mpCore.get(), 0);
    });
}

void O2PLSCrossValidation::RoundPress(const std::vector<CVData>& rRounds, int A)
{
    const int G = static_cast<int>(rRounds.size());
    // 5. PRESS of each round with k predictive components. The rounds write
    // their own slots; the shared matrix is filled after the loop.
    std::vector<std::vector<float>> roundPress(static_cast<size_t>(G));
    ForEachRound(G, [&](int g) {
        const CVData& r = rRounds[static_cast<size_t>(g)];
        // An empty round leaves its list empty, and its column of mPRESS keeps the zeros below row
        // 1.
        if (r.mYTest.SizeRows() == 0)
            return;
        std::vector<float>& out = roundPress[static_cast<size_t>(g)];
        for (int k = 1; k <= A; ++k) {
            const FMatrix R = r.mpYPred->GetYPred(k) - r.mYTest;
            float sum = 0.0f;
            for (int j = 1; j <= R.SizeColumns(); ++j)
                sum += static_cast<float>(R.GetColumnSS(j, 0.0L));
            out.push_back(sum);
        }
    });
    for (int g = 0; g < G; ++g) {
        const std::vector<float>& v = roundPress[static_cast<size_t>(g)];
        // v[0] belongs to one predictive component and row 1 is taken by the zero-component value,
        // hence the offset of 2.
        for (size_t k = 0; k < v.size(); ++k)
            mPRESS(static_cast<int>(k) + 2, g + 1, v[k]);
    }
}

void O2PLSCrossValidation::TrainingSSProgression(const std::vector<CVData>& rRounds, int A, int Ax)
{
    const int G = static_cast<int>(rRounds.size());
    // 12, 13. Sums of squares of the training blocks as components are removed.
    ForEachRound(G, [&](int g) {
        const NCO2PLS& c = *rRounds[static_cast<size_t>(g)].mpCore;
        FVector& sx = mSSXTrainProgression[static_cast<size_t>(g)];
        FVector& sy = mSSYTrainProgression[static_cast<size_t>(g)];
        sx.Reserve(2 * Ax + 1);
        sy.Reserve(2 * Ax + 1);
        FMatrix Xr(c.mX), Yr(c.mY);
        // The orthogonal components come off first, one entry each, followed by the predictive
        // ones. With the initial value each progression has 1 + Ax + A entries, so Ax = 2 and A =
        // 1 give 4.
        for (int R = 1; R <= Ax; ++R) {
            Deflate(Xr, c.mTo[R], c.mPo[R]);
            sx.push_back(static_cast<float>(Xr.GetSS()));
            Deflate(Yr, c.mTo[R], c.mS[R]);
            sy.push_back(static_cast<float>(Yr.GetSS()));
        }
        const FMatrix Uhat = c.PredictedYScores(A, c.mX.SizeRows());
        for (int l = 1; l <= A; ++l) {
            Deflate(Xr, c.mT[l], c.mP[l]);
            sx.push_back(static_cast<float>(Xr.GetSS()));
            // Unlike Xr, which is reduced further step by step, the Y residual is rebuilt from the
            // full block for each l: predicted scores of components 1 to l, then all orthogonal
            // parts.
            FMatrix Yl(c.mY);
            for (int o = 1; o <= l; ++o)
                Deflate(Yl, Uhat[o], c.mQ[o]);
            for (int R = 1; R <= Ax; ++R)
                Deflate(Yl, c.mTo[R], c.mS[R]);
            sy.push_back(static_cast<float>(Yl.GetSS()));
        }
    });
}

bool O2PLSCrossValidation::RefinePredictive(const NCDataMatrix<float>& X, const NCDataMatrix<float>& Y,
                                            const NCIntegralVector<int, kMisInt>& groups, NCProgress* pProgress,
                                            int Arequested, std::vector<CVData>& rRounds)
{
    const int A = mQ2.Size();
    if (A == 0)
        return false;
    // The strict comparison keeps the smaller model on a tie. Q2 values 0.40, 0.62, 0.60 give best
    // = 2.
    int best = 1;
    for (int k = 2; k <= A; ++k)
        if (mQ2[k] > mQ2[best])
            best = k;
    if (best == A)
        return false;
    const int M = Y.SizeColumns();
    // The number of Y columns that must improve for a component to count, rounded to the nearest
    // integer: M = 9 gives 3, M = 24 gives 5 and M = 30 gives 6.
    const int thr = static_cast<int>((M > 24 ? M * 0.2 : std::sqrt(static_cast<double>(M))) + 0.5);
    const bool bEstimate = Arequested < 0;
    int chosen = best;
    for (int k = best + 1; k <= mPredSig.size(); ++k) {
        int verdict = 3;
        // A component is considered only if it directly follows the last accepted one, its verdict
        // is still 0 and it has a row in mQ2V. It is accepted with verdict 1 when at least thr
        // columns beat the chosen model by more than the limit, otherwise it gets 3.
        if (chosen + 1 == k && mPredSig[k] == 0 && k <= mQ2V.SizeRows()) {
            int count = 0;
            for (int j = 1; j <= M; ++j) {
                const float a = mQ2V[k][j], b = mQ2V[chosen][j];
                if (a != kMis && b != kMis && static_cast<long double>(a) - b > GetQ2Lim(miNumObs, k))
                    ++count;
            }
            if (count >= thr) {
                chosen = k;
                verdict = 1;
            }
        }
        if (mPredSig[k] == 0)
            mPredSig(k) = verdict;
        // In estimate mode the first pass already restarts, so chosen is either best or best + 1.
        // With fixed numbers the loop goes on and only mPredSig changes.
        if (bEstimate) {
            // The counts are saved first because the next statement resets the whole results base.
            // miMaxIter and miNumObs belong to the derived class and survive it.
            const int ax = miNumXOrthComp, ay = miNumYOrthComp;
            static_cast<O2PLSCVResults&>(*this) = O2PLSCVResults();
            miNumPredComp = 0;
            rRounds.clear();
            // All three counts are now non-negative, so the nested run sees a fixed request and
            // cannot restart again.
            DoCalculations(X, Y, groups, pProgress, chosen, std::max(ax, 0), std::max(ay, 0));
            return true;
        }
    }
    return false;
}

void O2PLSCrossValidation::OrthoCompCV(bool bXSide, int maxComp, int& rNumComp, int gmax, std::vector<CVData>& rRounds,
                                       NCDataVector<float>& rQ2Values, float ss, long double& rPrevQ2, bool bEstimate,
                                       NCIntegralVector<int, kMisInt>& rVerdicts, int numPred,
                                       std::vector<NCDataMatrix<float>>* pYPredCVVec, NCProgress* pProgress)
{
    (void)numPred;
    if (maxComp <= 0) {
        rNumComp = 0;
        return;
    }
    if (pProgress != nullptr)
        pProgress->SetRangeInternal(0.0f, static_cast<float>(gmax));
    const int G = gmax + 1;
    try {
        rNumComp = 1;
        // Each pass tries component rNumComp on all rounds together. It is either kept, and the
        // cores move on, or every round goes back to its state before the pass.
        for (;;) {
            std::vector<NCO2PLS> kept;
            kept.reserve(static_cast<size_t>(G));
            // Full copies of the cores, because a step changes them in place. All rounds must hold
            // the same number of components, so they are rolled back together.
            for (const CVData& r : rRounds)
                kept.push_back(*r.mpCore);
            // One char per round lets threads set neighbouring flags independently. The bits of a
            // std::vector<bool> share storage, so concurrent writes to them would be a data race.
            std::vector<char> failed(static_cast<size_t>(G), 0);
            std::vector<long double> press(static_cast<size_t>(G), 0.0L);
            std::vector<FMatrix> preds(static_cast<size_t>(G));
            ForEachRound(G, [&](int g) {
                CVData& r = rRounds[static_cast<size_t>(g)];
                NCO2PLS& core = *r.mpCore;
                try {
                    const int n = core.mT.SizeRows();
                    core.NextOrthogonalComponent(bXSide, n);
                    // A new orthogonal component changes the data that the predictive components
                    // are drawn from, so these are calculated again, in the same number n, before
                    // finalising and predicting.
                    core.CalculatePredictiveComps(n);
                    core.Finalise();
                } catch (const NCError&) {
                    failed[static_cast<size_t>(g)] = 1;
                    return;
                }
                if (bXSide) {
                    const NCO2PLSYPred pred(&r.mXTest, &core, 0);
                    press[static_cast<size_t>(g)] = ResidualSS(pred.GetPrediction(), r.mYTest);
                    if (pYPredCVVec != nullptr)
                        preds[static_cast<size_t>(g)] = pred.GetPrediction();
                } else {
                    // Only the X side predicts Y: a prediction list breaks
                    // the contract here (the loop hands the failure on).
                    DV_PRECONDITION_MSG(pYPredCVVec == nullptr, "pYPredCVVec == nullptr");
                    const NCO2PLSXPred pred(&r.mYTest, &core, 0);
                    press[static_cast<size_t>(g)] = ResidualSS(pred.GetPrediction(), r.mXTest);
                }
            });
            const auto restore = [&]() {
                for (size_t g = 0; g < rRounds.size(); ++g)
                    *rRounds[g].mpCore = kept[g];
                // rNumComp counted the component on trial, so undoing it lowers the count as well.
                --rNumComp;
            };
            // An NCError in even one round ends the search without an error. The component is
            // dropped everywhere, and no Q2 or verdict is recorded for it.
            if (std::find(failed.begin(), failed.end(), 1) != failed.end()) {
                restore();
                return;
            }
            if (pYPredCVVec != nullptr)
                pYPredCVVec->push_back(StackRounds(preds, rRounds.front().mYTest.SizeColumns()));
            CancelPoint(pProgress);
            SetValue(pProgress, static_cast<float>(gmax));
            const float q = CheckedQ2(SumInOrder(press), ss);
            rQ2Values.push_back(q);
            const long double d = static_cast<long double>(q) - rPrevQ2;
            const float lim = GetQ2Lim(miNumObs, rNumComp);
            // Verdict 0 marks an improvement above the limit and 3 anything else. With a previous
            // Q2 of 0.50 and a limit of 0.01, 0.53 is recorded as 0; if 0.535 follows, the gain of
            // 0.005 gives 3.
            PushVerdict(rVerdicts, d > lim ? 0 : 3);
            // Only an estimated search stops here; fixed numbers run on to maxComp whatever the
            // gain. The rejected component keeps its entries in rQ2Values and rVerdicts, and
            // AssembleResults later trims the verdicts.
            if (bEstimate && d < lim) {
                restore();
                return;
            }
            rPrevQ2 = q;
            if (++rNumComp > maxComp) {
                rNumComp = maxComp;
                return;
            }
        }
    } catch (const CancelException&) {
        // A break inside the search thus reaches the caller as an NCError, while one caught by
        // CancelPoint in DoCalculations itself arrives as a CancelException.
        throw NCError(ExceptionMessage("Computations aborted."));
    } catch (const NCError&) {
        throw NCError(ExceptionMessage("Cross-validation could not be computed.\nThis can be due to low "
                                       "variance/missing values in the X and/or Y matrices."));
    }
}

void O2PLSCrossValidation::AssembleResults(std::vector<CVData>& rRounds, const NCIntegralVector<int, kMisInt>& groups,
                                           int gmax, NCProgress* pProgress)
{
    const int G = gmax + 1;
    const int N = groups.size();
    const int A = miNumPredComp;
    const int Ax = std::max(miNumXOrthComp, 0);
    const int Ay = std::max(miNumYOrthComp, 0);

    // Must come before anything is collected, so that scores, loadings and inner relations of all
    // rounds have matching signs and both predictions exist.
    AlignRounds(rRounds, A, Ax, Ay);
    // 3.
    CancelPoint(pProgress);
    SetValue(pProgress, 6.0f);
    Caption(pProgress, "Saving CV results", "CV = Cross-validation");

    std::vector<std::vector<int>> test(static_cast<size_t>(G)), train(static_cast<size_t>(G));
    for (int g = 0; g < G; ++g)
        Positions(groups, g, test[static_cast<size_t>(g)], train[static_cast<size_t>(g)]);

    // A G x N score matrix: predicted scores for left-out, fitted for training observations.
    const auto scoreMatrix = [&](auto testRow, auto trainRow) {
        // Row g + 1 is a round and column l an observation. In every round an observation is
        // either left out or used for training, so the two loops together cover the whole row.
        FMatrix S(G, N, 0.0f);
        for (int g = 0; g < G; ++g) {
            const FVector te = testRow(rRounds[static_cast<size_t>(g)]);
            const FVector tr = trainRow(rRounds[static_cast<size_t>(g)]);
            const auto& tp = test[static_cast<size_t>(g)];
            const auto& rp = train[static_cast<size_t>(g)];
            for (size_t s = 0; s < tp.size(); ++s)
                S(g + 1, tp[s], te[static_cast<int>(s) + 1]);
            for (size_t s = 0; s < rp.size(); ++s)
                S(g + 1, rp[s], tr[static_cast<int>(s) + 1]);
        }
        return S;
    };
    const auto rowVector = [](const FMatrix& M, int k, int size) {
        // A prediction with fewer than k components, as an empty test block may give, is replaced
        // by missing values of the expected length.
        return M.SizeRows() >= k ? M[k] : FVector(size, kMis);
    };
    const auto paramMatrix = [&](auto pick) {
        FMatrix P;
        // One row per round, in round order, so row g + 1 lines up with the same row of the score
        // matrices.
        for (int g = 0; g < G; ++g)
            AppendRow(P, pick(*rRounds[static_cast<size_t>(g)].mpCore));
        return P;
    };
    // 4.
    for (int k = 1; k <= A; ++k) {
        mTcv.push_back(
            scoreMatrix([&](const CVData& r) { return rowVector(r.mpYPred->GetT(), k, r.mXTest.SizeRows()); },
                        [&](const CVData& r) { return r.mpCore->mT[k]; }));
        mUcv.push_back(
            scoreMatrix([&](const CVData& r) { return rowVector(r.mpXPred->GetT(), k, r.mYTest.SizeRows()); },
                        [&](const CVData& r) { return r.mpCore->mU[k]; }));
        mPcv.push_back(paramMatrix([k](const NCO2PLS& c) { return c.mP[k]; }));
        mWcv.push_back(paramMatrix([k](const NCO2PLS& c) { return c.mW[k]; }));
        mCcv.push_back(paramMatrix([k](const NCO2PLS& c) { return c.mC[k]; }));
        mQcv.push_back(paramMatrix([k](const NCO2PLS& c) { return c.mQ[k]; }));
    }
    RoundPress(rRounds, A);
    // 6.
    for (const CVData& r : rRounds) {
        mInnerTUcv.push_back(r.mpCore->mBt);
        mInnerUTcv.push_back(r.mpCore->mBu);
    }
    // 7, 8.
    if (mXOrthSig.size() > Ax)
        mXOrthSig.resize(Ax);
    // The progressions are kept only for one predictive and no Y-side component. Their first entry
    // is the model without orthogonal components, hence Ax + 1 predictions.
    if (A == 1 && Ay == 0) {
        if (mYPredCVProgression.size() > static_cast<size_t>(Ax + 1))
            mYPredCVProgression.resize(static_cast<size_t>(Ax + 1));
        std::vector<int> order;
        // Lists the observations in the order StackRounds stacked them. Groups 0, 1, 0 give 1, 3,
        // 2, so stacked row 2 is moved to row 3 below.
        for (int g = 0; g < G; ++g)
            order.insert(order.end(), test[static_cast<size_t>(g)].begin(), test[static_cast<size_t>(g)].end());
        for (FMatrix& P : mYPredCVProgression) {
            if (P.SizeRows() != static_cast<int>(order.size()))
                continue;
            FMatrix sorted(N, P.SizeColumns(), kMis);
            for (size_t s = 0; s < order.size(); ++s)
                sorted.SetRow(order[s], P[static_cast<int>(s) + 1]);
            P = sorted;
        }
    } else {
        mQ2Progression.Clear();
        mYPredCVProgression.clear();
    }
    // 9.
    for (int k = 1; k <= Ax; ++k) {
        // An empty mQ2Progression means it was cleared above, so the size test also keeps it empty
        // in those cases.
        if (mQ2Progression.Size() > 0 && k <= mQ2XOrth.Size())
            mQ2Progression.push_back(mQ2XOrth[k]);
        mTocv.push_back(
            scoreMatrix([&](const CVData& r) { return rowVector(r.mpYPred->GetTo(), k, r.mXTest.SizeRows()); },
                        [&](const CVData& r) { return r.mpCore->mTo[k]; }));
        mWocv.push_back(paramMatrix([k](const NCO2PLS& c) { return c.mWo[k]; }));
        mPocv.push_back(paramMatrix([k](const NCO2PLS& c) { return c.mPo[k]; }));
        mYOnToCV.push_back(paramMatrix([k](const NCO2PLS& c) { return c.mS[k]; }));
    }
    // 10, 11.
    if (mYOrthSig.size() > Ay)
        mYOrthSig.resize(Ay);
    for (int k = 1; k <= Ay; ++k) {
        mUocv.push_back(
            scoreMatrix([&](const CVData& r) { return rowVector(r.mpXPred->GetTo(), k, r.mYTest.SizeRows()); },
                        [&](const CVData& r) { return r.mpCore->mUo[k]; }));
        mCocv.push_back(paramMatrix([k](const NCO2PLS& c) { return c.mCo[k]; }));
        mQocv.push_back(paramMatrix([k](const NCO2PLS& c) { return c.mQo[k]; }));
        mXOnUoCV.push_back(paramMatrix([k](const NCO2PLS& c) { return c.mR[k]; }));
    }
    // Uses the final cores and appends to the entries stored before the first fit, so it may run
    // only once per set of results.
    TrainingSSProgression(rRounds, A, Ax);
    // 14.
    CancelPoint(pProgress);
    SetValue(pProgress, 7.0f);
}
