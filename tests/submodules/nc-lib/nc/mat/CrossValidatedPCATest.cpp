/*
 * Checks a cross-validated PCA that is extended by one component with each successful
 * NextComponent, which adds a row to the caller's scores T and loadings P and an entry to the
 * results. Entry 0 of the results stands for the state before the first component, so component a
 * is found at entry a. The expected fractions and eigenvalues are computed independently, from the
 * data and what is left after subtracting the product of T and P. Further cases use a second
 * matrix as reference, data without any value, and a cancelled progress.
 */
#include "nc/mat/CrossValidatedPCA.h"

#include <gtest/gtest.h>

#include "OplsTestUtil.h"
#include "nc/mat/CrossValidation.h"
#include "nc/util/ncprogr.h"
#include "utl/Exception.h"
#include "utl/scope_exit.h"

using namespace opls_test;

namespace
{
NCProgress& Progress()
{
    static NCProgress progress("", 0.0f, 1.0f, false, false, false, "");
    return progress;
}

// Centred sum of squares of all columns.
double CentredSS(const FMatrix& M)
{
    // Squares are taken around each column's own mean, unlike GetSS on the whole matrix.
    double s = 0;
    for (int j = 1; j <= M.SizeColumns(); ++j)
        s += static_cast<double>(M.GetColumnSS(j, M.GetColumnMean(j)));
    return s;
}
} // namespace

TEST(PCACrossValidated, FractionsAndEigenvaluesOfTheFirstComponents)
{
    FMatrix X = Ref().at("o2pls_X");
    for (int i = 1; i <= X.SizeRows(); ++i)
        X(i, 4, 0.0f); // a variable without variation
    const int N = X.SizeRows(), K = X.SizeColumns();
    const NCIntegralVector<int, -99> varGroups = GetDeafultCVGroupsVector(K, 6);
    PCA_CrossValidated cv(X, nullptr, 6, nullptr, varGroups, 2.0, 0);
    FMatrix T, P;
    const SignificanceE::Significance first = cv.NextComponent(T, P, Progress());
    ASSERT_EQ(T.SizeRows(), 1);
    ASSERT_EQ(P.SizeRows(), 1);
    ASSERT_EQ(cv.GetResults().size(), 2u);
    const auto& r1 = cv.GetResults()[1];

    FMatrix E(X);
    // The factor -1 subtracts the product of scores and loadings, which leaves E as the residual
    // of the first component.
    E.AddVprimV(T[1], P[1], -1.0f);
    EXPECT_NEAR(r1.mfR2, 1.0 - E.GetSS() / X.GetSS(), 1e-4);
    // The eigenvalue is the explained share of the centred sum of squares times min(K, N): with
    // min(K, N) = 6, a component that explains half of it would give 3.
    EXPECT_NEAR(r1.mfEigenvalue, std::min(K, N) * (CentredSS(X) - CentredSS(E)) / CentredSS(X), 1e-3);
    // The constant zero column has no sum of squares, so the formula below would divide 0 by 0. An
    // exact 0 is expected instead, and the loop leaves column 4 out.
    EXPECT_EQ(r1.mR2V[4], 0.0f);
    for (int k : {1, 2, 3, 5, 6})
        EXPECT_NEAR(r1.mR2V[k], 1.0 - E.GetColumnSS(k, 0) / X.GetColumnSS(k, 0), 1e-4) << k;
    EXPECT_EQ(r1.meSignificance, first);
    EXPECT_EQ(cv.GetResults()[0].meSignificance, SignificanceE::U);

    cv.NextComponent(T, P, Progress());
    cv.NextComponent(T, P, Progress());
    EXPECT_EQ(cv.GetResults()[3].mR2V[4], 0.0f);
    // GetT(a) gives the first a components; asking for 5 when there are 3 gives those 3.
    EXPECT_EQ(cv.GetT(2).SizeRows(), 2);
    EXPECT_EQ(cv.GetT(5).SizeRows(), 3);
    EXPECT_EQ(cv.GetP(2).SizeColumns(), K);
    EXPECT_FLOAT_EQ(cv.GetT(2)[2][3], T[2][3]);
}

TEST(PCACrossValidated, ReferenceMatrixAndFailures)
{
    const FMatrix& X = Ref().at("o2pls_X");
    FMatrix doubled(X);
    for (int i = 1; i <= X.SizeRows(); ++i)
        for (int j = 1; j <= X.SizeColumns(); ++j)
            doubled(i, j, 2.0f * X[i][j]);
    const NCIntegralVector<int, -99> varGroups = GetDeafultCVGroupsVector(X.SizeColumns(), 6);
    PCA_CrossValidated plain(X, &X, 6, nullptr, varGroups, 2.0, 0);
    PCA_CrossValidated scaled(X, &doubled, 6, nullptr, varGroups, 2.0, 0);
    // Doubling every value multiplies the squares by 4. The components still come from X, so the
    // same explained amount is divided by a total four times as large: an R2 of 0.6 would become
    // 0.15.
    EXPECT_NEAR(scaled.GetReference().mfTotalSS, 4 * plain.GetReference().mfTotalSS,
                1e-5 * plain.GetReference().mfTotalSS);
    FMatrix T, P;
    plain.NextComponent(T, P, Progress());
    scaled.NextComponent(T, P, Progress());
    EXPECT_NEAR(scaled.GetResults()[1].mfR2, plain.GetResults()[1].mfR2 / 4, 1e-5);

    // A matrix without any value: the component fails and the answer is "NS".
    const FMatrix empty(5, 3, -99.0f);
    const NCIntegralVector<int, -99> groups3 = GetDeafultCVGroupsVector(3, 3);
    PCA_CrossValidated failing(empty, nullptr, 3, nullptr, groups3, 2.0, 0);
    // The row holding 5 shows whether a failed component touches the caller's scores.
    FMatrix T2(1, 1, 5.0f), P2;
    EXPECT_EQ(failing.NextComponent(T2, P2, Progress()), SignificanceE::NS);
    EXPECT_EQ(T2.SizeRows(), 1);
    EXPECT_EQ(T2[1][1], 5.0f);
    EXPECT_EQ(failing.GetT(1).SizeRows(), 0);
}

TEST(PCACrossValidated, CancelReachesTheCaller)
{
    const FMatrix& X = Ref().at("o2pls_X");
    const NCIntegralVector<int, -99> varGroups = GetDeafultCVGroupsVector(X.SizeColumns(), 6);
    PCA_CrossValidated cv(X, nullptr, 6, nullptr, varGroups, 2.0, 0);
    FMatrix T, P;
    cv.NextComponent(T, P, Progress());
    ASSERT_EQ(cv.GetResults().size(), 2u);

    const auto previous = NCProgressFactory::SetFactory(&MakeCancelled);
    // The earlier factory is put back on every way out of the test, exceptions included, so that
    // later tests do not get cancelled progress objects.
    auto restore = scope_exit([previous] { NCProgressFactory::SetFactory(previous); });
    NCProgress cancelled("test", 0.0f, 1.0f, false, false, false, "");
    // The copies already hold one component, so a row added before the cancel would show in their
    // size.
    FMatrix T2(T), P2(P);
    // A cancel is not a verdict on the component: it is thrown on, the
    // results stay as they were.
    EXPECT_THROW(cv.NextComponent(T2, P2, cancelled), CancelException);
    EXPECT_EQ(T2.SizeRows(), 1);
    EXPECT_EQ(cv.GetResults().size(), 2u);
}
