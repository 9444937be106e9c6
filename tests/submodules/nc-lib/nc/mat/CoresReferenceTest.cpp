// The PCA and PLS cores against independent implementations: scikit-learn on
// its bundled diabetes and Linnerud data, R's pls package on the gasoline NIR
// spectra, and a plain numpy NIPALS with missing values
// (tests/fixtures/cores/gen_cores_reference.py and
// gen_pls_gasoline_reference.R).
#include <algorithm>
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "CoresTestUtil.h"
#include "nc/mat/pca.h"
#include "nc/mat/pls.h"

namespace kr_test_CoresReferenceTest
{

using namespace CoresTest;

namespace
{
constexpr float M = -99.0f;

double MaxAbs(const FVec& v)
{
    double m = 0;
    for (int j = 1; j <= v.Size(); ++j)
        if (v[j] != M)
            m = std::max(m, std::fabs(static_cast<double>(v[j])));
    return m;
}

// Sign that turns b into a (from their dot product).
double CommonSign(const FVec& a, const FVec& b)
{
    double dot = 0;
    for (int j = 1; j <= a.Size(); ++j)
        dot += static_cast<double>(a[j]) * b[j];
    return dot < 0 ? -1.0 : 1.0;
}

// a = s * b element by element, within rel times the largest |b|.
void ExpectRowNear(const FVec& a, const FVec& b, double s, double rel, const std::string& what)
{
    ASSERT_EQ(a.Size(), b.Size()) << what;
    const double tol = rel * std::max(MaxAbs(b), 1e-30);
    for (int j = 1; j <= a.Size(); ++j)
        EXPECT_NEAR(a[j], s * b[j], tol) << what << " element " << j;
}

// Same missing pattern, present values equal within rel of the row's scale.
void ExpectSameRow(const FVec& a, const FVec& b, double rel, const std::string& what)
{
    ASSERT_EQ(a.Size(), b.Size()) << what;
    const double tol = rel * std::max(MaxAbs(b), 1e-30);
    for (int j = 1; j <= a.Size(); ++j) {
        EXPECT_EQ(a[j] == M, b[j] == M) << what << " element " << j;
        if (a[j] != M && b[j] != M) {
            EXPECT_NEAR(a[j], b[j], tol) << what << " element " << j;
        }
    }
}

FVec Column(const FMat& X, int j)
{
    FVec v(X.SizeRows());
    X.GetColumnImpl(j, v);
    return v;
}

// Scikit-learn's SVD PCA of the autoscaled diabetes data: loadings and scores
// up to sign, and the fraction of the total sum of squares each component
// explains.
TEST(CoresReference, PcaMatchesSvdOnDiabetesData)
{
    auto ref = ReadReference("pca_diabetes.txt");
    const FMat& X = ref.at("X");
    ASSERT_EQ(X.SizeRows(), 442);
    const double ssTotal = static_cast<double>(X.GetSS());
    NCPCA pca(&X, 2000);
    double ssBefore = ssTotal;
    for (int a = 1; a <= 4; ++a) {
        ASSERT_TRUE(pca.NextComponent(nullptr));
        EXPECT_LT(pca.miIterations, 2000);
        const FVec& p = (*pca.mpLoadings)[a];
        const double s = CommonSign(p, ref.at("P")[a]);
        ExpectRowNear(p, ref.at("P")[a], s, 2e-4, "loading " + std::to_string(a));
        ExpectRowNear((*pca.mpScores)[a], ref.at("T")[a], s, 2e-4, "score " + std::to_string(a));
        const double ssAfter = static_cast<double>(pca.CalculateResiduals().GetSS());
        EXPECT_NEAR((ssBefore - ssAfter) / ssTotal, ref.at("R2")[1][a], 1e-5) << "component " << a;
        ssBefore = ssAfter;
    }
}

// One PLS fit compared component by component: weights, loadings, Y weights
// and scores up to one sign per component, and the regression coefficients
// of the first a components (rows of B for the single-response reference,
// matrices B1, B2, ... otherwise).
void ExpectPlsMatches(std::map<std::string, FMat>& ref, const FMat& X, const FMat& Y, int A, double rel,
                      bool bCoefficientsAsColumns)
{
    NCPLS pls(&X, &Y, 5000);
    for (int a = 1; a <= A; ++a) {
        SCOPED_TRACE("component " + std::to_string(a));
        pls.NextComponent(nullptr, nullptr, true, true);
        ASSERT_EQ(pls.miNumComponents, a);
        const double s = CommonSign((*pls.mpWeights)[a], ref.at("W")[a]);
        ExpectRowNear((*pls.mpWeights)[a], ref.at("W")[a], s, rel, "w");
        ExpectRowNear((*pls.mpLoadings)[a], ref.at("P")[a], s, rel, "p");
        ExpectRowNear((*pls.mpScores)[a], ref.at("T")[a], s, rel, "t");
        ExpectRowNear((*pls.mpYWeights)[a], ref.at("C")[a], s, rel, "c");
        const FMat B = pls.GetRegressionCoefficients(a);
        const FMat& Bref = bCoefficientsAsColumns ? ref.at("B") : ref.at('B' + std::to_string(a));
        for (int m = 1; m <= B.SizeColumns(); ++m) {
            const FVec expected = bCoefficientsAsColumns ? Column(Bref, a) : Column(Bref, m);
            ExpectRowNear(Column(B, m), expected, 1.0, rel, "coefficients of response " + std::to_string(m));
        }
        pls.CalculateResiduals();
    }
}

TEST(CoresReference, PlsMatchesScikitLearnOnLinnerudData)
{
    auto ref = ReadReference("pls_linnerud.txt");
    ExpectPlsMatches(ref, ref.at("X"), ref.at("Y"), 3, 2e-4, false);
}

TEST(CoresReference, PlsMatchesRPlsOnGasolineSpectra)
{
    auto ref = ReadReference("pls_gasoline.txt");
    ASSERT_EQ(ref.at("X").SizeColumns(), 41);
    ExpectPlsMatches(ref, ref.at("X"), ref.at("y"), 4, 1e-3, true);
}

// NIPALS with missing values, against the numpy transcription of its rules:
// the start column with its +-h fill, the denominators with the one-third
// floor (active for several columns of this data), the stop threshold and
// the iteration limit. With a small limit no component converges, so every
// iteration must follow the same path; with a large one the converged
// components must agree.
TEST(CoresReference, PcaWithMissingValuesFollowsTheNipalsRules)
{
    auto ref = ReadReference("nipals_missing.txt");
    const FMat& X = ref.at("X");
    ASSERT_GT(X.GetNumMisVal(), 0);
    for (int limit : {4, 500}) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        const std::string key = "PCA" + std::to_string(limit) + "_";
        NCPCA pca(&X, limit);
        for (int a = 1; a <= 3; ++a) {
            ASSERT_TRUE(pca.NextComponent(nullptr));
            const int expectedIter = static_cast<int>(ref.at(key + "iter")[1][a]);
            if (limit == 4) {
                EXPECT_EQ(pca.miIterations, expectedIter);
            } else {
                EXPECT_NEAR(pca.miIterations, expectedIter, 2);
            }
            ExpectSameRow((*pca.mpLoadings)[a], ref.at(key + "P")[a], 1e-4, 'p' + std::to_string(a));
            ExpectSameRow((*pca.mpScores)[a], ref.at(key + "T")[a], 1e-4, 't' + std::to_string(a));
            pca.CalculateResiduals();
        }
    }
}

TEST(CoresReference, PlsWithMissingValuesFollowsTheNipalsRules)
{
    auto ref = ReadReference("nipals_missing.txt");
    const FMat& X = ref.at("X");
    const FMat& Y = ref.at("Y");
    ASSERT_GT(Y.GetNumMisVal(), 0);
    for (int limit : {3, 500}) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        const std::string key = "PLS" + std::to_string(limit) + "_";
        NCPLS pls(&X, &Y, limit);
        for (int a = 1; a <= 2; ++a) {
            pls.NextComponent(nullptr, nullptr, true, false);
            const int expectedIter = static_cast<int>(ref.at(key + "iter")[1][a]);
            if (limit == 3) {
                EXPECT_EQ(pls.miIterations, expectedIter);
            } else {
                EXPECT_NEAR(pls.miIterations, expectedIter, 2);
            }
            const std::string n = std::to_string(a);
            ExpectSameRow((*pls.mpWeights)[a], ref.at(key + "W")[a], 1e-4, 'w' + n);
            ExpectSameRow((*pls.mpScores)[a], ref.at(key + "T")[a], 1e-4, 't' + n);
            ExpectSameRow((*pls.mpLoadings)[a], ref.at(key + "P")[a], 1e-4, 'p' + n);
            ExpectSameRow((*pls.mpYWeights)[a], ref.at(key + "C")[a], 1e-4, 'c' + n);
            ExpectSameRow((*pls.mpYScores)[a], ref.at(key + "U")[a], 1e-4, 'u' + n);
            pls.CalculateResiduals();
        }
    }
}
} // namespace
} // namespace kr_test_CoresReferenceTest
