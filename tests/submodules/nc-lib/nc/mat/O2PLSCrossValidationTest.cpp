#include "nc/mat/O2PLSCrossValidation.h"

#include <algorithm>
#include <atomic>
#include <locale>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "OplsTestUtil.h"
#include "nc/mat/CrossValidation.h"
#include "nc/mat/ThreadingControl.h"
#include "nc/util/NCError.h"
#include "utl/Precondition.h"
#include "utl/scope_exit.h"

using namespace opls_test;
using NCMultiThreading::ThreadingControl;

namespace
{
void ExpectListsEqual(const std::vector<FMatrix>& a, const std::vector<FMatrix>& b, const char* szWhat)
{
    ASSERT_EQ(a.size(), b.size()) << szWhat;
    for (size_t i = 0; i < a.size(); ++i)
        ExpectMatrixNear(a[i], b[i], 0, szWhat);
}

// Every result of two runs is bit for bit the same.
void ExpectSameResults(const O2PLSCrossValidation& a, const O2PLSCrossValidation& b)
{
    EXPECT_EQ(a.miNumPredComp, b.miNumPredComp);
    EXPECT_EQ(a.miNumXOrthComp, b.miNumXOrthComp);
    EXPECT_EQ(a.miNumYOrthComp, b.miNumYOrthComp);
    ASSERT_EQ(a.mQ2.Size(), b.mQ2.Size());
    for (int k = 1; k <= a.mQ2.Size(); ++k)
        EXPECT_EQ(a.mQ2[k], b.mQ2[k]);
    ASSERT_EQ(a.mQ2XOrth.Size(), b.mQ2XOrth.Size());
    for (int k = 1; k <= a.mQ2XOrth.Size(); ++k)
        EXPECT_EQ(a.mQ2XOrth[k], b.mQ2XOrth[k]);
    ExpectMatrixNear(a.mPRESS, b.mPRESS, 0, "PRESS");
    ExpectMatrixNear(a.mQ2V, b.mQ2V, 0, "Q2V");
    ExpectListsEqual(a.mTcv, b.mTcv, "Tcv");
    ExpectListsEqual(a.mUcv, b.mUcv, "Ucv");
    ExpectListsEqual(a.mTocv, b.mTocv, "Tocv");
    ExpectListsEqual(a.mUocv, b.mUocv, "Uocv");
    ExpectListsEqual(a.mYPredCVProgression, b.mYPredCVProgression, "Y progression");
}
} // namespace

// Only the X side predicts Y: a round of the Y side given a list for Y
// predictions breaks the caller's contract.
TEST(O2PLSCrossValidation, YSideTakesNoPredictionList)
{
    const FMatrix& X = Ref().at("o2pls_X");
    const FMatrix& Y = Ref().at("o2pls_Y");
    O2PLSCrossValidation cv(&X, &Y, 4, nullptr, nullptr, 300, 1, 0, 0);
    std::vector<O2PLSCrossValidation::CVData> rounds;
    rounds.emplace_back(new NCO2PLS(X, Y, false, 300), X, Y);
    rounds.front().mpCore->Fit(1, 0, 0);
    NCDataVector<float> q2;
    NCIntegralVector<int, NCMissing::kMisInt> verdicts;
    std::vector<NCDataMatrix<float>> predictions;
    int nComp = 0;
    long double prevQ2 = 0;
    const float ssx = static_cast<float>(X.GetSS());
    try {
        cv.OrthoCompCV(false, 1, nComp, 0, rounds, q2, ssx, prevQ2, true, verdicts, 1, &predictions, nullptr);
        ADD_FAILURE() << "the Y side took a prediction list";
    } catch (const PreconditionViolation& e) {
        EXPECT_EQ(e.Condition(), "pYPredCVVec == nullptr");
    }
    EXPECT_TRUE(predictions.empty());
    // Without a list the same round runs.
    std::vector<O2PLSCrossValidation::CVData> fresh;
    fresh.emplace_back(new NCO2PLS(X, Y, false, 300), X, Y);
    fresh.front().mpCore->Fit(1, 0, 0);
    EXPECT_NO_THROW(cv.OrthoCompCV(false, 1, nComp, 0, fresh, q2, ssx, prevQ2, true, verdicts, 1, nullptr, nullptr));
}

TEST(O2PLSCrossValidation, FixedOplsModelPredictsEachObservationFromTheOthers)
{
    const FMatrix& X = Ref().at("opls_X");
    const FMatrix& Y = Ref().at("opls_Y");
    const int N = X.SizeRows();
    const O2PLSCrossValidation cv(&X, &Y, 4, nullptr, nullptr, 300, 1, 2, 0);
    EXPECT_EQ(cv.miNumPredComp, 1);
    EXPECT_EQ(cv.miNumXOrthComp, 2);
    EXPECT_EQ(cv.miNumYOrthComp, 0);
    EXPECT_EQ(cv.mXOrthSig.size(), 2);
    ASSERT_EQ(cv.mTcv.size(), 1u);
    EXPECT_EQ(cv.mTcv[0].SizeRows(), 4);
    EXPECT_EQ(cv.mTcv[0].SizeColumns(), N);
    ASSERT_EQ(cv.mTocv.size(), 2u);
    EXPECT_EQ(cv.mInnerTUcv.size(), 4u);
    EXPECT_EQ(cv.mPRESS.SizeRows(), 2);
    ASSERT_EQ(cv.mQ2Progression.Size(), 3);
    ASSERT_EQ(cv.mYPredCVProgression.size(), 3u);
    for (const auto& v : cv.mSSXTrainProgression)
        EXPECT_EQ(v.Size(), 1 + 2 + 1);

    // Q2 of the full model from the per-round PRESS.
    long double press = 0;
    for (int g = 1; g <= 4; ++g)
        press += cv.mPRESS[2][g];
    EXPECT_NEAR(cv.mQ2[1], 1.0 - press / Y.GetSS(), 1e-5);

    // Entry a of the progression: observation i predicted by a model with a
    // X-side orthogonal components fitted without its group (i mod 4).
    for (int a = 0; a <= 2; ++a) {
        const FMatrix& pred = cv.mYPredCVProgression[static_cast<size_t>(a)];
        ASSERT_EQ(pred.SizeRows(), N);
        for (int g = 0; g < 4; ++g) {
            FMatrix Xtr, Ytr, Xte;
            std::vector<int> rows;
            for (int i = 1; i <= N; ++i) {
                if (i % 4 == g) {
                    Xte.InsertRow(Xte.SizeRows() + 1, X[i]);
                    rows.push_back(i);
                } else {
                    Xtr.InsertRow(Xtr.SizeRows() + 1, X[i]);
                    Ytr.InsertRow(Ytr.SizeRows() + 1, Y[i]);
                }
            }
            NCO2PLS core(Xtr, Ytr, false, 300);
            core.Fit(1, a, 0);
            const NCO2PLSYPred p(&Xte, &core, 0);
            for (size_t s = 0; s < rows.size(); ++s)
                EXPECT_NEAR(pred[rows[s]][1], p.GetPrediction()[static_cast<int>(s) + 1][1], 1e-4)
                    << "a " << a << " observation " << rows[s];
        }
        if (a > 0) {
            long double pa = 0;
            for (int i = 1; i <= N; ++i)
                pa += (pred[i][1] - static_cast<long double>(Y[i][1])) * (pred[i][1] - Y[i][1]);
            EXPECT_NEAR(cv.mQ2Progression[a + 1], 1.0 - pa / Y.GetSS(), 1e-4);
        }
    }
}

TEST(O2PLSCrossValidation, ResultsDoNotDependOnThreadCount)
{
    const bool bWasOn = ThreadingControl::IsThreadingOn();
    const int nProcessors = ThreadingControl::GetNumberOfProcessors();
    auto restore = scope_exit([&] {
        ThreadingControl::SetNumberOfProcessors(nProcessors);
        ThreadingControl::SetThreadingIsOn(bWasOn);
    });
    const FMatrix& X = Ref().at("o2pls_X");
    const FMatrix& Y = Ref().at("o2pls_Y");
    ThreadingControl::SetThreadingIsOn(false);
    const O2PLSCrossValidation serial(&X, &Y, 7, nullptr, nullptr, 500, -1, -1, -1);
    ThreadingControl::SetNumberOfProcessors(4);
    ThreadingControl::SetThreadingIsOn(true);
    const O2PLSCrossValidation parallel(&X, &Y, 7, nullptr, nullptr, 500, -1, -1, -1);
    ExpectSameResults(serial, parallel);

    // The estimated model is consistent with itself.
    EXPECT_GE(serial.miNumPredComp, 1);
    EXPECT_EQ(serial.mXOrthSig.size(), serial.miNumXOrthComp);
    EXPECT_EQ(serial.mYOrthSig.size(), serial.miNumYOrthComp);
    EXPECT_EQ(static_cast<int>(serial.mTocv.size()), serial.miNumXOrthComp);
    EXPECT_EQ(static_cast<int>(serial.mUocv.size()), serial.miNumYOrthComp);
    for (const auto& v : serial.mSSYTrainProgression)
        EXPECT_EQ(v.Size(), 1 + serial.miNumXOrthComp + serial.miNumPredComp);
}

TEST(O2PLSCrossValidation, RefusesBadArguments)
{
    const FMatrix& X = Ref().at("o2pls_X");
    const FMatrix& Y = Ref().at("o2pls_Y");
    try {
        O2PLSCrossValidation cv(&X, &Y, 7, nullptr, nullptr, 100, 2, -1, 0);
        ADD_FAILURE() << "no error";
    } catch (const NCError& e) {
        EXPECT_EQ(e.GetInvariantText(), "O2PLSCrossValidation, all or none of the number of components must be fixed");
    }
    FMatrix Xm(X);
    Xm(3, 3, -99.0f);
    try {
        O2PLSCrossValidation cv(&Xm, &Y, 7, nullptr, nullptr, 100, 1, 0, 0);
        ADD_FAILURE() << "no error";
    } catch (const NCError& e) {
        EXPECT_EQ(e.GetInvariantText(),
                  "X and Y can not contain missing values in O2PLSCrossValidation::O2PLSCrossValidation");
    }
    const NCIntegralVector<int, -99> shortGroups(X.SizeRows() - 1, 0);
    EXPECT_THROW(O2PLSCrossValidation(&X, &Y, 7, nullptr, &shortGroups, 100, 1, 0, 0), NCInternalError);

    // Fewer than one group.
    EXPECT_THROW(O2PLSCrossValidation(&X, &Y, 0, nullptr, nullptr, 100, 1, 0, 0), NCError);
    // Every observation in group 1 of two: round 2 has nothing to fit on.
    const NCIntegralVector<int, -99> all1(X.SizeRows(), 1);
    EXPECT_THROW(O2PLSCrossValidation(&X, &Y, 2, nullptr, &all1, 100, 1, 0, 0), NCError);

    // No predictive component: nothing else is computed.
    const O2PLSCrossValidation none(&X, &Y, 7, nullptr, nullptr, 100, 0, 0, 0);
    EXPECT_EQ(none.miNumPredComp, 0);
    EXPECT_EQ(none.miNumXOrthComp, -1);
    EXPECT_EQ(none.miNumYOrthComp, -1);
    EXPECT_TRUE(none.mTcv.empty());
}

// X and Y without correlation: a Y without variance stops the first
// predictive component, a left-out row far outside the others' X makes the
// cross-validated Q2 of the predictive components infinite. Both are the
// same error; a round without training rows keeps its own.
TEST(O2PLSCrossValidation, NoCorrelationBetweenXAndY)
{
    const FMatrix X = PseudoRandom(10, 3, 13);
    FMatrix Y(10, 1, 0.0f);
    for (int i = 1; i <= 10; ++i)
        Y(i, 1, X[i][1] + 0.5f * X[i][2]);
    const FMatrix flat(10, 1, 0.0f);
    FMatrix far(10, 3, 0.0f);
    for (int i = 1; i <= 10; ++i)
        for (int j = 1; j <= 3; ++j)
            far(i, j, (i == 5 ? 1e12f : 1e-10f) * X[i][j]);
    struct Case
    {
        const char* szWhat;
        const FMatrix* pX;
        const FMatrix* pY;
        int A, Ax, Ay;
    } cases[] = {
        {"Y without variance, fixed", &X, &flat, 1, 0, 0},
        {"Y without variance, estimated", &X, &flat, -1, -1, -1},
        {"Y without variance, with orthogonal components", &X, &flat, 1, 1, 0},
        {"a left-out row far outside the others", &far, &Y, 1, 0, 0},
    };
    for (const Case& c : cases) {
        try {
            O2PLSCrossValidation cv(c.pX, c.pY, 5, nullptr, nullptr, 100, c.A, c.Ax, c.Ay);
            ADD_FAILURE() << c.szWhat << ": no error";
        } catch (const NCError& e) {
            EXPECT_EQ(e.GetInvariantText(), "There is no correlation between X and Y.") << c.szWhat;
        }
    }
    const NCIntegralVector<int, -99> all1(10, 1);
    try {
        O2PLSCrossValidation cv(&X, &Y, 2, nullptr, &all1, 100, 1, 0, 0);
        ADD_FAILURE() << "a round without training rows ran";
    } catch (const NCError& e) {
        EXPECT_NE(e.GetInvariantText().find("leaves out every observation"), std::string::npos) << e.GetInvariantText();
    }
}

TEST(O2PLSCrossValidation, ExternalLimitSetting)
{
    SetO2PLSExternalQ2Limit(0.5f);
    EXPECT_FLOAT_EQ(O2PLSCrossValidation::GetQ2Lim(10, 1), 0.5f);
    SetO2PLSExternalQ2Limit(1.0f);
    EXPECT_FLOAT_EQ(O2PLSCrossValidation::GetQ2Lim(10, 1), 0.5f);
    SetO2PLSExternalQ2Limit(-99.0f);
    EXPECT_FLOAT_EQ(O2PLSCrossValidation::GetQ2Lim(10, 1), 0.01f);
}

TEST(O2PLSCrossValidation, ProgressionOnlyForOnePredictiveAndNoYSideComponent)
{
    // One Y column: no Y-side component can be tried.
    const O2PLSCrossValidation single(&Ref().at("opls_X"), &Ref().at("opls_Y"), 7, nullptr, nullptr, 300, -1, -1, -1);
    EXPECT_EQ(single.miNumYOrthComp, 0);
    EXPECT_TRUE(single.mUocv.empty());
    if (single.miNumPredComp == 1) {
        EXPECT_EQ(single.mQ2Progression.Size(), single.miNumXOrthComp + 1);
        EXPECT_EQ(static_cast<int>(single.mYPredCVProgression.size()), single.miNumXOrthComp + 1);
    }

    const FMatrix& X = Ref().at("o2pls_X");
    const FMatrix& Y = Ref().at("o2pls_Y");
    const O2PLSCrossValidation two(&X, &Y, 5, nullptr, nullptr, 300, 2, 1, 0);
    EXPECT_EQ(two.miNumPredComp, 2);
    EXPECT_TRUE(two.mQ2Progression.Size() == 0);
    EXPECT_TRUE(two.mYPredCVProgression.empty());
    EXPECT_EQ(two.mPRESS.SizeRows(), 3);
    EXPECT_EQ(two.mQ2V.SizeRows(), 2);
    EXPECT_EQ(two.mInnerTUcv.front().SizeRows(), 2);

    const O2PLSCrossValidation ySide(&X, &Y, 5, nullptr, nullptr, 300, 1, 1, 1);
    EXPECT_EQ(ySide.miNumYOrthComp, 1);
    EXPECT_EQ(ySide.mYOrthSig.size(), 1);
    EXPECT_TRUE(ySide.mQ2Progression.Size() == 0);
    ASSERT_EQ(ySide.mUocv.size(), 1u);
    EXPECT_EQ(ySide.mXOnUoCV.front().SizeColumns(), X.SizeColumns());
    // Round rows of the cross-validated Uo scores follow round 0's sign.
    for (int g = 2; g <= 5; ++g)
        EXPECT_GE(Dot(ySide.mCocv[0][g], ySide.mCocv[0][1]), 0);
}

TEST(O2PLSCrossValidation, LimitsReadWhileAnotherThreadSetsThem)
{
    // A reader sees the default or a value that was set, never the unset
    // marker, whatever a setter on another thread does meanwhile.
    std::atomic<bool> bStop{false};
    std::thread setter([&bStop] {
        while (!bStop.load()) {
            SetO2PLSExternalQ2Limit(0.25f);
            SetO2PLSExternalQ2Limit(-99.0f);
            SetO2PLSInternalQ2Limit(0.5f);
            SetO2PLSInternalQ2Limit(-99.0f);
        }
    });
    int bad = 0;
    for (int i = 0; i < 200000; ++i) {
        const float e = O2PLSCrossValidation::GetQ2Lim(10, 1);
        const float n = GetO2PLSInternalQ2Limit();
        if (!(e == 0.01f || e == 0.25f) || !(n == 0.01f || n == 0.5f))
            ++bad;
    }
    bStop = true;
    setter.join();
    EXPECT_EQ(bad, 0);
    SetO2PLSExternalQ2Limit(-99.0f);
    SetO2PLSInternalQ2Limit(-99.0f);
    EXPECT_EQ(O2PLSCrossValidation::GetQ2Lim(10, 1), 0.01f);
    EXPECT_EQ(GetO2PLSInternalQ2Limit(), 0.01f);
}

namespace
{
// One cross-validation round as the test forms it: the training and the
// left-out rows (both in observation order) and the left-out observations.
struct Round
{
    FMatrix XTrain, YTrain, XTest, YTest;
    std::vector<int> test;
};

std::vector<Round> MakeRounds(const FMatrix& X, const FMatrix& Y, const NCIntegralVector<int, -99>& groups, int G)
{
    std::vector<Round> rounds(static_cast<size_t>(G));
    for (int i = 1; i <= X.SizeRows(); ++i)
        for (int g = 0; g < G; ++g) {
            Round& r = rounds[static_cast<size_t>(g)];
            if (groups[i] == g) {
                r.XTest.InsertRow(r.XTest.SizeRows() + 1, X[i]);
                r.YTest.InsertRow(r.YTest.SizeRows() + 1, Y[i]);
                r.test.push_back(i);
            } else {
                r.XTrain.InsertRow(r.XTrain.SizeRows() + 1, X[i]);
                r.YTrain.InsertRow(r.YTrain.SizeRows() + 1, Y[i]);
            }
        }
    return rounds;
}
} // namespace

// An estimation whose Q2 peaks before the estimator's number of predictive
// components runs again with the number the refinement chose and the
// orthogonal numbers of the first pass: every result is then that of the
// run with those numbers fixed.
TEST(O2PLSCrossValidation, EstimationRestartsWithThePredictiveCountTheRefinementChose)
{
    struct Case
    {
        const char* szWhat;
        FMatrix X, Y;
        int chosen;
    };
    FMatrix X1, Y1;
    SplitColumns(PseudoRandom(24, 22, 1), 20, X1, Y1);
    const Case cases[] = {
        // Two components found; Q2 0.20 with one, 0.12 with two.
        {"Q2 falls after the first component", X1, Y1, 1},
        // Three found; the second passes the per-column rule, the third not.
        {"the second component gains in enough Y columns", PseudoRandom(24, 11, 1), PseudoRandom(24, 4, 3), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        const O2PLSCrossValidation estimated(&c.X, &c.Y, 7, nullptr, nullptr, 500, -1, -1, -1);
        EXPECT_EQ(estimated.miNumPredComp, c.chosen);
        ASSERT_GE(estimated.miNumXOrthComp, 0);
        ASSERT_GE(estimated.miNumYOrthComp, 0);
        const O2PLSCrossValidation fixed(&c.X, &c.Y, 7, nullptr, nullptr, 500, c.chosen, estimated.miNumXOrthComp,
                                         estimated.miNumYOrthComp);
        ExpectSameResults(estimated, fixed);
        EXPECT_EQ(estimated.mPredSig.size(), fixed.mPredSig.size());
        for (int k = 1; k <= std::min(estimated.mPredSig.size(), fixed.mPredSig.size()); ++k)
            EXPECT_EQ(estimated.mPredSig[k], fixed.mPredSig[k]) << k;
    }
}

// A group number below 0 would put its observations into the training rows
// of every round and leave them out of none, while they still count in the
// sum of squares of Y: the Q2 values would be too high. It is refused.
TEST(O2PLSCrossValidation, NegativeGroupNumbersAreRefused)
{
    const FMatrix& X = Ref().at("o2pls_X");
    const FMatrix& Y = Ref().at("o2pls_Y");
    NCIntegralVector<int, -99> groups = GetDeafultCVGroupsVector(X.SizeRows(), 5);
    groups(4) = -1;
    try {
        const O2PLSCrossValidation cv(&X, &Y, 5, nullptr, &groups, 300, 1, 0, 0);
        ADD_FAILURE() << "a negative group number was taken";
    } catch (const NCInternalError& e) {
        const std::string why = e.Why(std::locale::classic());
        EXPECT_NE(why.find("O2PLSCrossValidation::O2PLSCrossValidation"), std::string::npos) << why;
    }
}

// Every PRESS is the sum of squares of a residual matrix (prediction minus
// the left-out rows, each difference rounded to a float) as the containers
// form it: the whole matrix's sum for the searches, the column sums for the
// predictive components, added up in round order. The rounds are formed
// here step by step as the cross-validation continues its cores.
TEST(O2PLSCrossValidation, PressIsTheSumOfSquaresOfTheResidualMatrices)
{
    const FMatrix& X = Ref().at("o2pls_X");
    const FMatrix& Y = Ref().at("o2pls_Y");
    const int N = X.SizeRows(), M = Y.SizeColumns(), G = 7, iMaxIter = 300;
    const NCIntegralVector<int, -99> groups = GetDeafultCVGroupsVector(N, G);
    const long double SSY = Y.GetSS(), SSX = X.GetSS();
    struct Counts
    {
        int A, Ax, Ay;
    };
    for (const Counts& n : {Counts{2, 1, 0}, Counts{1, 2, 0}, Counts{1, 1, 1}}) {
        SCOPED_TRACE(testing::Message() << "A " << n.A << " Ax " << n.Ax << " Ay " << n.Ay);
        const O2PLSCrossValidation cv(&X, &Y, G, nullptr, &groups, iMaxIter, n.A, n.Ax, n.Ay);
        ASSERT_EQ(cv.miNumPredComp, n.A);
        ASSERT_EQ(cv.miNumXOrthComp, n.Ax);
        ASSERT_EQ(cv.miNumYOrthComp, n.Ay);
        std::vector<Round> rounds = MakeRounds(X, Y, groups, G);
        std::vector<NCO2PLS> cores;
        for (const Round& r : rounds)
            cores.emplace_back(r.XTrain, r.YTrain, false, iMaxIter);
        // Q2 of Y from X (or of X from Y) with the cores as they are.
        const auto q2 = [&](bool bYFromX) {
            long double press = 0;
            for (size_t g = 0; g < rounds.size(); ++g) {
                const Round& r = rounds[g];
                if (bYFromX)
                    press += (NCO2PLSYPred(&r.XTest, &cores[g], 0).GetPrediction() - r.YTest).GetSS();
                else
                    press += (NCO2PLSXPred(&r.YTest, &cores[g], 0).GetPrediction() - r.XTest).GetSS();
            }
            return static_cast<float>(1.0L - press / (bYFromX ? static_cast<float>(SSY) : static_cast<float>(SSX)));
        };
        // Trials of orthogonal components on one side.
        const auto trials = [&](bool bXSide, int count) {
            std::vector<float> q;
            for (int t = 1; t <= count; ++t) {
                for (NCO2PLS& c : cores) {
                    const int a = c.mT.SizeRows();
                    c.NextOrthogonalComponent(bXSide, a);
                    c.CalculatePredictiveComps(a);
                    c.Finalise();
                }
                q.push_back(q2(bXSide));
            }
            return q;
        };
        for (NCO2PLS& c : cores)
            c.Fit(n.A, 0, 0);
        long double press0 = 0;
        for (size_t g = 0; g < rounds.size(); ++g)
            press0 += (NCO2PLSYPred(&rounds[g].XTest, &cores[g], 0).GetPrediction() - rounds[g].YTest).GetSS();
        const float q2First = static_cast<float>(1.0L - press0 / SSY);
        std::vector<float> xq = trials(true, n.Ax);
        const std::vector<float> yq = trials(false, n.Ay);
        if (n.Ay > 0) {
            for (NCO2PLS& c : cores)
                c.Fit(n.A, 0, n.Ay);
            xq = trials(true, n.Ax);
        }
        ASSERT_EQ(cv.mQ2XOrth.Size(), n.Ax);
        for (int k = 1; k <= n.Ax; ++k)
            EXPECT_EQ(cv.mQ2XOrth[k], xq[static_cast<size_t>(k - 1)]) << "X-side trial " << k;
        ASSERT_EQ(cv.mQ2YOrth.Size(), n.Ay);
        for (int k = 1; k <= n.Ay; ++k)
            EXPECT_EQ(cv.mQ2YOrth[k], yq[static_cast<size_t>(k - 1)]) << "Y-side trial " << k;
        if (n.A == 1 && n.Ay == 0) {
            ASSERT_EQ(cv.mQ2Progression.Size(), 1 + n.Ax);
            EXPECT_EQ(cv.mQ2Progression[1], q2First);
        }

        // The predictive components again, one at a time.
        ASSERT_EQ(cv.mQ2.Size(), n.A);
        ASSERT_EQ(cv.mQ2V.SizeRows(), n.A);
        ASSERT_EQ(cv.mPRESS.SizeRows(), n.A + 1);
        std::vector<std::shared_ptr<NCO2PLSYPred>> last(rounds.size());
        for (int k = 1; k <= n.A; ++k) {
            std::vector<long double> press(static_cast<size_t>(M) + 1, 0.0L);
            for (size_t g = 0; g < rounds.size(); ++g) {
                NCO2PLS& c = cores[g];
                if (k == 1)
                    c.InitPredCompCalculation();
                c.NextPredictiveComp();
                if (k < n.A)
                    c.SubtractLastPredictiveComp();
                c.Finalise();
                last[g] = std::make_shared<NCO2PLSYPred>(&rounds[g].XTest, &c, 0);
                const FMatrix R = last[g]->GetPrediction() - rounds[g].YTest;
                for (int j = 1; j <= M; ++j)
                    press[static_cast<size_t>(j)] += R.GetColumnSS(j, 0.0L);
            }
            long double sum = 0;
            for (int j = 1; j <= M; ++j) {
                sum += press[static_cast<size_t>(j)];
                const long double ss = Y.GetColumnSS(j, 0.0L);
                EXPECT_EQ(cv.mQ2V[k][j], static_cast<float>((ss - press[static_cast<size_t>(j)]) / ss))
                    << "component " << k << " column " << j;
            }
            EXPECT_EQ(cv.mQ2[k], static_cast<float>(1.0L - sum / SSY)) << "component " << k;
        }
        // Each round's PRESS with the first k components of its prediction:
        // the column sums added in single precision.
        for (size_t g = 0; g < rounds.size(); ++g) {
            EXPECT_EQ(cv.mPRESS[1][static_cast<int>(g) + 1], static_cast<float>(rounds[g].YTest.GetSS()));
            for (int k = 1; k <= n.A; ++k) {
                const FMatrix R = last[g]->GetYPred(k) - rounds[g].YTest;
                float sum = 0.0f;
                for (int j = 1; j <= M; ++j)
                    sum += static_cast<float>(R.GetColumnSS(j, 0.0L));
                EXPECT_EQ(cv.mPRESS[k + 1][static_cast<int>(g) + 1], sum) << "round " << g << " component " << k;
            }
        }
    }
}

// With 7 groups and the numbers fixed at (3, 1, 0) the cores of rounds 2 to
// 5 come out with some of P2, C2 and P3 pointing away from round 0's (P3 in
// rounds 2 and 5, all three in rounds 3 and 4). After the alignment every
// round's P, C and Po rows point the way round 0's do, and the left-out
// scores are those the aligned core predicts: a prediction rebuilt here from
// the round's stored rows gives them bit for bit.
TEST(O2PLSCrossValidation, RoundsPointAsRoundZeroAndPredictWithTheirAlignedCores)
{
    const FMatrix& X = Ref().at("o2pls_X");
    const FMatrix& Y = Ref().at("o2pls_Y");
    const int N = X.SizeRows(), G = 7, A = 3;
    const NCIntegralVector<int, -99> groups = GetDeafultCVGroupsVector(N, G);
    const O2PLSCrossValidation cv(&X, &Y, G, nullptr, &groups, 300, A, 1, 0);
    ASSERT_EQ(static_cast<int>(cv.mPcv.size()), A);
    ASSERT_EQ(cv.mPocv.size(), 1u);
    for (int g = 2; g <= G; ++g) {
        for (int k = 0; k < A; ++k) {
            EXPECT_GE(Dot(cv.mPcv[static_cast<size_t>(k)][g], cv.mPcv[static_cast<size_t>(k)][1]), 0)
                << "P" << k + 1 << " round " << g - 1;
            EXPECT_GE(Dot(cv.mCcv[static_cast<size_t>(k)][g], cv.mCcv[static_cast<size_t>(k)][1]), 0)
                << "C" << k + 1 << " round " << g - 1;
        }
        EXPECT_GE(Dot(cv.mPocv[0][g], cv.mPocv[0][1]), 0) << "Po1 round " << g - 1;
    }
    const std::vector<Round> rounds = MakeRounds(X, Y, groups, G);
    for (int g = 0; g < G; ++g) {
        const auto rows = [g](const std::vector<FMatrix>& list) {
            FMatrix M;
            for (const FMatrix& m : list)
                M.InsertRow(M.SizeRows() + 1, m[g + 1]);
            return M;
        };
        const NCO2PLSYPred pred(rounds[static_cast<size_t>(g)].XTest, rows(cv.mPcv), rows(cv.mWcv), rows(cv.mQcv),
                                rows(cv.mWocv), rows(cv.mPocv), rows(cv.mYOnToCV),
                                cv.mInnerTUcv[static_cast<size_t>(g)], Y.SizeColumns(), 0);
        const std::vector<int>& test = rounds[static_cast<size_t>(g)].test;
        for (int k = 1; k <= A; ++k)
            for (size_t s = 0; s < test.size(); ++s)
                EXPECT_EQ(cv.mTcv[static_cast<size_t>(k - 1)][g + 1][test[s]], pred.GetT()[k][static_cast<int>(s) + 1])
                    << "t" << k << " round " << g << " observation " << test[s];
        for (size_t s = 0; s < test.size(); ++s)
            EXPECT_EQ(cv.mTocv[0][g + 1][test[s]], pred.GetTo()[1][static_cast<int>(s) + 1])
                << "to1 round " << g << " observation " << test[s];
    }
}
