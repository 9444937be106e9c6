// The cross-validations give bit-identical results for one thread and for
// every processor: their rounds may run on the calling thread, but the
// container products and regressions they call are spread over the threads.
#include <vector>

#include <gtest/gtest.h>

#include "CvThreadsTestUtil.h"
#include "OplsTestUtil.h"
#include "nc/mat/CrossValidatedPCA.h"
#include "nc/mat/CrossValidation.h"
#include "nc/mat/OPLSCrossValidation.h"
#include "nc/mat/PCACrossValidation.h"
#include "nc/mat/PLSCrossValidation.h"
#include "nc/mat/pca.h"
#include "nc/mat/pls.h"
#include "nc/util/ncprogr.h"

namespace kr_test_CvThreadCountTest
{

using namespace opls_test;

namespace
{
// A matrix with structure and about 3 % missing values.
FMatrix WithMissing(int rows, int cols, unsigned seed)
{
    // The three seeds differ, so noise, scores and mask are drawn separately, and the same seed
    // gives the same matrix again.
    FMatrix X = PseudoRandom(rows, cols, seed);
    const FMatrix t = PseudoRandom(rows, 2, seed + 1);
    const FMatrix mask = PseudoRandom(rows, cols, seed + 2);
    for (int i = 1; i <= rows; ++i)
        for (int j = 1; j <= cols; ++j) {
            // Two hidden scores per row carry the structure and X adds noise at 0.3. Column 1 gets
            // t1 times 2 * (1 - 1.5) = -1 and t2 times 1; column 3 gets t1 times 3 and t2 times 0.
            const float v = 0.3f * X[i][j] + 2.0f * t[i][1] * ((j % 4) - 1.5f) + t[i][2] * (j % 3);
            X(i, j, mask[i][j] > 0.94f ? -99.0f : v);
        }
    return X;
}

// The sums are taken around 0, without centring.
FVector ColumnSS(const FMatrix& M)
{
    FVector v(M.SizeColumns(), 0.0f);
    for (int j = 1; j <= M.SizeColumns(); ++j)
        v(j, static_cast<float>(M.GetColumnSS(j, 0.0L)));
    return v;
}

// Expects one matrix per thread count, two in all, and compares the second with the first at
// tolerance 0, so even a difference in the last bit fails.
void ExpectSame(const std::vector<FMatrix>& runs, const char* szWhat)
{
    ASSERT_EQ(runs.size(), 2u) << szWhat;
    ExpectMatrixNear(runs[1], runs[0], 0, szWhat);
}

// Appends the rows of m below those of rAll.
void Append(FMatrix& rAll, const FMatrix& m)
{
    // An empty matrix has no width to append to, so the first block is taken over whole.
    if (rAll.SizeRows() == 0)
        rAll = m;
    else
        rAll.ConcatRows(m);
}

// Turns a vector into a one-row matrix so that it can go through Append and ExpectSame like the
// others.
FMatrix Row(const FVector& v)
{
    FMatrix M;
    M.InsertRow(1, v);
    return M;
}

// Does the same for single numbers, which then share the exact comparison.
FMatrix Scalars(std::initializer_list<float> values)
{
    FMatrix M(1, static_cast<int>(values.size()), 0.0f);
    int j = 1;
    for (float v : values)
        M(1, j++, v);
    return M;
}
} // namespace

TEST(CrossValidationThreads, PCACrossValidationOfThreeComponents)
{
    const FMatrix X = WithMissing(157, 23, 3);
    std::vector<FMatrix> loadings, scores, residuals, q2v, q2;
    cv_test::ForEachThreadCount([&](int) {
        // The core is fitted anew for each thread count, so the fit itself is part of the
        // comparison and not just the cross-validation.
        NCPCA pca(&X, 200);
        std::vector<float> all;
        FMatrix L, S, E, Q;
        float q2Cum = 0;
        FVector q2VCum;
        for (int a = 1; a <= 3; ++a) {
            pca.NextComponent(nullptr);
            // The first component starts without history; later ones are handed the cumulative Q2
            // values of the component before, in total and per variable. These have to be carried
            // over at the end of each pass.
            PCACrossValidation cv = a == 1 ? PCACrossValidation(&pca, 7, nullptr, nullptr)
                                           : PCACrossValidation(&pca, q2Cum, q2VCum, 7, nullptr, nullptr);
            // This must run before CalculateResiduals below, while the core still holds the data
            // its latest component was extracted from. The column sums are those of the original X
            // for every component.
            cv.NextComponent(ColumnSS(X), nullptr, 0);
            Append(L, cv.mCVLoadings);
            Append(S, cv.mCVScores);
            Append(E, cv.mCVResiduals);
            Append(Q, Row(cv.mQ2V));
            all.push_back(cv.mfQ2);
            all.push_back(cv.mfQ2Cum);
            q2Cum = cv.mfQ2Cum;
            q2VCum = cv.mQ2VCum;
            pca.CalculateResiduals();
        }
        loadings.push_back(L);
        scores.push_back(S);
        residuals.push_back(E);
        q2v.push_back(Q);
        // all holds a pair of Q2 and cumulative Q2 for each of the three components, hence six
        // numbers.
        q2.push_back(Scalars({all[0], all[1], all[2], all[3], all[4], all[5]}));
    });
    ExpectSame(loadings, "round loadings");
    ExpectSame(scores, "round scores");
    ExpectSame(residuals, "cross-validated residuals");
    ExpectSame(q2v, "Q2 per variable");
    ExpectSame(q2, "Q2 and Q2cum");
}

TEST(CrossValidationThreads, PLSCrossValidationOfTwoComponents)
{
    const FMatrix X = WithMissing(211, 31, 5);
    FMatrix Y(211, 3, 0.0f);
    // Y follows the first three columns of X, so there is something to predict: X = 1 in column 2
    // gives 1 - 0.4 = 0.6. A missing X value becomes 0.5, which leaves Y without gaps.
    for (int i = 1; i <= 211; ++i)
        for (int m = 1; m <= 3; ++m)
            Y(i, m, X[i][m] == -99.0f ? 0.5f : X[i][m] - 0.2f * m);
    std::vector<FMatrix> residuals, weights, roundScores, q2;
    cv_test::ForEachThreadCount([&](int) {
        NCPLS pls(&X, &Y, 500);
        FMatrix R, W, S;
        std::vector<float> all;
        float q2Cum = 0;
        FVector q2VCum;
        for (int a = 1; a <= 2; ++a) {
            pls.NextComponent(nullptr, nullptr, true, true);
            const FVector w = (*pls.mpWeights)[a];
            // As with PCA, the second component continues from the cumulative values of the first,
            // here per response.
            PLSCrossValidation cv =
                a == 1 ? PLSCrossValidation(&pls, 7, nullptr) : PLSCrossValidation(&pls, q2Cum, q2VCum, 7, nullptr);
            // Takes the weights of the component just fitted, and again has to come before the
            // residuals are updated.
            cv.NextComponent(&w, 500, ColumnSS(Y), nullptr, true);
            Append(R, cv.mCVYResiduals);
            Append(W, cv.mCVWeights);
            Append(S, cv.mCVRoundScores);
            all.push_back(cv.mfQ2);
            all.push_back(cv.mfQ2Cum);
            q2Cum = cv.mfQ2Cum;
            q2VCum = cv.mQ2VYCum;
            pls.CalculateResiduals();
        }
        residuals.push_back(R);
        weights.push_back(W);
        roundScores.push_back(S);
        // Two components with two numbers each.
        q2.push_back(Scalars({all[0], all[1], all[2], all[3]}));
    });
    ExpectSame(residuals, "cross-validated Y residuals");
    ExpectSame(weights, "round weights");
    ExpectSame(roundScores, "round scores");
    ExpectSame(q2, "Q2 and Q2cum");
}

TEST(CrossValidationThreads, OPLSCrossValidationOfTwoRounds)
{
    const FMatrix& X = Ref().at("opls_X");
    const FMatrix& Y = Ref().at("opls_Y");
    std::vector<FMatrix> predictions, scores, q2;
    cv_test::ForEachThreadCount([&](int) {
        OPLSCrossValidation cv(&X, &Y, 1, 7, nullptr, nullptr);
        // mfQ2 already has a value after construction. It is copied here because NextComponent may
        // replace it, and both values are compared.
        const float first = cv.mfQ2;
        cv.NextComponent(nullptr);
        predictions.push_back(cv.mYPredCV);
        scores.push_back(cv.mTCV);
        q2.push_back(Scalars({first, cv.mfQ2}));
    });
    ExpectSame(predictions, "cross-validated prediction");
    ExpectSame(scores, "cross-validated scores");
    ExpectSame(q2, "Q2");
}

TEST(CrossValidationThreads, CrossValidatedPCA)
{
    const FMatrix X = WithMissing(97, 17, 9);
    // The groups are made once outside the loop, so both runs divide the variables in the same
    // way.
    const NCIntegralVector<int, -99> varGroups = GetDeafultCVGroupsVector(X.SizeColumns(), 7);
    std::vector<FMatrix> scores, stats;
    cv_test::ForEachThreadCount([&](int) {
        NCProgress progress("", 0.0f, 1.0f, false, false, false, "");
        PCA_CrossValidated cv(X, nullptr, 7, nullptr, varGroups, 2.0, 0);
        // T and P are passed back in on each call and collect the components, so comparing the
        // final T covers all of them. The returned verdict is not used to stop early.
        FMatrix T, P;
        for (int a = 1; a <= 3; ++a)
            cv.NextComponent(T, P, progress);
        scores.push_back(T);
        // One row per entry of the results, the one before the first component included. The
        // verdict is cast to a number so that a different decision shows up as a difference too.
        FMatrix S;
        for (const auto& r : cv.GetResults())
            Append(S, Scalars({static_cast<float>(r.mfQ2Cum), static_cast<float>(r.mfR2),
                               static_cast<float>(r.mfEigenvalue), static_cast<float>(r.meSignificance)}));
        stats.push_back(S);
    });
    ExpectSame(scores, "scores");
    ExpectSame(stats, "cumulative Q2, R2, eigenvalue and verdict");
}
} // namespace kr_test_CvThreadCountTest
