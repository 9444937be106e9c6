// PCA cross-validation against the numpy implementation of
// tests/fixtures/cv/gen_pca_cv_reference.py: per-round loadings and scores,
// per-variable and overall Q2, cumulative Q2 and the Q2 limit of three
// components, on a synthetic three-factor matrix (complete and with missing
// values) and on the eight process variables of the example data, whose
// Q2 of 0.13, 0.002 and 0.85 for components 1-3 is what the rules give.
#include <string>

#include <gtest/gtest.h>

#include "CoresTestUtil.h"
#include "nc/mat/PCACrossValidation.h"
#include "nc/mat/pca.h"

using namespace CoresTest;

namespace
{
// +1 or -1: the sign that turns a onto b.
float SignTowards(const FVec& a, const FVec& b)
{
    return a * b < 0 ? -1.0f : 1.0f;
}

void ExpectRowsNear(const FMat& actual, const FMat& expected, float sign, double tol, const std::string& what)
{
    ASSERT_EQ(actual.SizeRows(), expected.SizeRows()) << what;
    ASSERT_EQ(actual.SizeColumns(), expected.SizeColumns()) << what;
    for (int r = 1; r <= actual.SizeRows(); ++r)
        for (int j = 1; j <= actual.SizeColumns(); ++j)
            if (expected[r][j] == -99.0f)
                EXPECT_EQ(actual[r][j], -99.0f) << what << " (" << r << ", " << j << ")";
            else
                EXPECT_NEAR(actual[r][j], sign * expected[r][j], tol) << what << " (" << r << ", " << j << ")";
}

void CompareWithReference(const std::string& strCase, int nComponents)
{
    const auto ref = ReadReference("../cv/pca_cv_" + strCase + ".txt");
    ASSERT_TRUE(ref.count("X")) << strCase;
    const FMat& X = ref.at("X");
    const FVec referenceSS = ColumnSS(X);
    NCPCA pca(&X, 200);
    float q2Cum = 0;
    FVec q2VCum;
    for (int a = 1; a <= nComponents; ++a) {
        const std::string tag = strCase + " component " + std::to_string(a);
        const std::string n = std::to_string(a);
        pca.NextComponent(nullptr);
        const FVec& p = (*pca.mpLoadings)[a];
        const float s = SignTowards(p, ref.at('p' + n)[1]);
        ExpectRowsNear(pca.mpLoadings->GetRowSubMatrix(a, a), ref.at('p' + n), s, 2e-4, tag + " loading");

        PCACrossValidation cv = a == 1 ? PCACrossValidation(&pca, 7, nullptr, nullptr)
                                       : PCACrossValidation(&pca, q2Cum, q2VCum, 7, nullptr, nullptr);
        cv.NextComponent(referenceSS, nullptr, 0);
        // The rounds are turned towards the full model's vectors, so they
        // share its sign.
        ExpectRowsNear(cv.mCVLoadings, ref.at("cvloadings" + n), s, 5e-4, tag + " round loadings");
        ExpectRowsNear(cv.mCVScores, ref.at("cvscores" + n), s, 2e-3, tag + " round scores");
        const FMat& q2v = ref.at("q2v" + n);
        const FMat& q2vcum = ref.at("q2vcum" + n);
        for (int k = 1; k <= X.SizeColumns(); ++k) {
            EXPECT_NEAR(cv.mQ2V[k], q2v[1][k], 5e-4) << tag << " Q2 of variable " << k;
            EXPECT_NEAR(cv.mQ2VCum[k], q2vcum[1][k], 5e-4) << tag << " Q2cum of variable " << k;
        }
        const FMat& q2 = ref.at("q2" + n);
        EXPECT_NEAR(cv.mfQ2, q2[1][1], 2e-4) << tag << " Q2";
        EXPECT_NEAR(cv.mfQ2Cum, q2[1][2], 2e-4) << tag << " Q2cum";
        EXPECT_NEAR(cv.GetQ2Lim(a, true), q2[1][3], 1e-6) << tag << " limit";
        q2Cum = cv.mfQ2Cum;
        q2VCum = cv.mQ2VCum;
        pca.CalculateResiduals();
    }
}
} // namespace

TEST(PCACrossValidationReference, ThreeLatentFactors)
{
    CompareWithReference("latent3", 3);
}

// About 6 % missing values: the missing-value-aware refits, and elements
// that are missing or cannot be predicted stay out of PRESS and SS.
TEST(PCACrossValidationReference, ThreeLatentFactorsWithMissingValues)
{
    CompareWithReference("latent3_missing", 3);
}

TEST(PCACrossValidationReference, ExampleProcessData)
{
    CompareWithReference("process", 4);
}
