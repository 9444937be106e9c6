#include <gtest/gtest.h>

#include "CoresTestUtil.h"
#include "nc/mat/PLSPrediction.h"
#include "nc/mat/ThreadingControl.h"

using namespace CoresTest;

namespace
{
constexpr float M = -99.0f;

TEST(NCPLSPredTest, PredictionsAgreeWithScikitLearn)
{
    auto ref = ReadReference("pls.txt");
    NCPLSPred pred(&ref.at("Xnew"), &ref.at("W"), &ref.at("P"), &ref.at("C"), 0.9999f);
    for (int a = 1; a <= 3; ++a)
        pred.CalcNextComponent();
    ExpectMatrixNear(*pred.mpYPred, ref.at("Ynew"), 1e-4, "Y predicted");
    EXPECT_ANY_THROW(pred.CalcNextComponent());
}

TEST(NCPLSPredTest, ScoresOfIncompleteObservations)
{
    // w = (1,1,1), x = (2, -, -): t = 2 / max(1, 3/3) = 2
    // w = (1,...,1) six times, x = (2, -, ...): t = 2 / max(1, 6/3) = 1
    const FMat X3 = Make({{2, M, M}, {M, M, M}});
    const FMat W3 = Make({{1, 1, 1}}), P3 = Make({{1, 0, 0}}), C = Make({{2}});
    NCPLSPred p3(&X3, &W3, &P3, &C, 0.9999f);
    p3.CalcNextComponent();
    EXPECT_FLOAT_EQ(p3.mT[1], 2.0f);
    EXPECT_EQ(p3.mT[2], M);
    EXPECT_EQ(p3.mT.GetNumMisVal(), 1);
    EXPECT_FLOAT_EQ((*p3.mpYPred)[1][1], 4.0f);
    EXPECT_EQ((*p3.mpYPred)[2][1], M);
    EXPECT_EQ(p3.mpXResiduals->GetRowSubMatrix(2, 2).GetNumMisVal(), 3);

    const FMat X6 = Make({{2, M, M, M, M, M}});
    const FMat W6(1, 6, 1.0f), P6(1, 6, 0.0f);
    NCPLSPred p6(&X6, &W6, &P6, &C, 0.9999f);
    p6.CalcNextComponent();
    EXPECT_FLOAT_EQ(p6.mT[1], 1.0f);

    // allowance min(K - a, K * tol): with K = 10, 9 missing values pass for
    // component 1, 8 do not pass for component 3 (allowance 7)
    FMat X10(2, 10, M);
    X10(1, 1, 1.0f);
    for (int j = 1; j <= 2; ++j)
        X10(2, j, 1.0f);
    const FMat W10(3, 10, 1.0f), P10(3, 10, 0.0f), C3(3, 1, 1.0f);
    NCPLSPred p10(&X10, &W10, &P10, &C3, 0.9999f);
    p10.CalcNextComponent();
    EXPECT_NE(p10.mT[1], M);
    EXPECT_NE(p10.mT[2], M);
    p10.CalcNextComponent();
    p10.CalcNextComponent();
    EXPECT_EQ(p10.mT[2], M);
}

TEST(NCPLSPredTest, LendingFormWorksInTheCallersMatrices)
{
    auto ref = ReadReference("pls.txt");
    FMat X = ref.at("Xnew");
    FMat Y(X.SizeRows(), 2, 5.0f);
    {
        NCPLSPred pred(X, Y, ref.at("W"), ref.at("P"), ref.at("C"), 0.9999f);
        EXPECT_EQ(Y[1][1], 0.0f);
        for (int a = 1; a <= 3; ++a)
            pred.CalcNextComponent();
    }
    ExpectMatrixNear(Y, ref.at("Ynew"), 1e-4, "lent Y");
    NCPLSPred owned(&ref.at("Xnew"), &ref.at("W"), &ref.at("P"), &ref.at("C"), 0.9999f);
    for (int a = 1; a <= 3; ++a)
        owned.CalcNextComponent();
    ExpectMatrixNear(X, *owned.mpXResiduals, 0, "lent X residuals");
}
} // namespace
