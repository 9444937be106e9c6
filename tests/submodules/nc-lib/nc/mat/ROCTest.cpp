/*
 * Checks the ROC curve with its area, and the dense and sparse Cholesky factors, on small cases
 * that can be worked by hand and, for the curve, on stored reference cases. GetROC sorts the
 * scores, steps through the distinct values and fills three vectors of equal length with the
 * true-positive rate, false-positive rate and threshold of each point; the area is then computed
 * from the two rates. The Cholesky tests cover which cells are read, which shapes are refused and
 * how a matrix that is not positive definite shows in the result.
 */
#include "nc/mat/Cholesky.h"
#include "nc/mat/ROC.h"
#include "nc/util/NCError.h"
#include "utl/Precondition.h"

#include "NumUtilTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using numutil_test::ExpectVec;
using numutil_test::FV;

namespace
{
// Turns the outcome into text so that an expected refusal is one comparison. Only NCError is
// caught; another exception would end the calling test as a failure.
std::string RocError(const std::vector<double>& scores, std::initializer_list<bool> classes)
{
    NCDataVector<float> t, f, th;
    try {
        Sta::GetROC(FV(scores), BoolVector(classes), true, t, f, th);
    } catch (const NCError& e) {
        return e.GetInvariantText();
    }
    return "no error";
}
} // namespace

TEST(ROCTest, SmallCurveBothOrders)
{
    const NCDataVector<float> s = FV({0.9, 0.8, 0.7, 0.6});
    const BoolVector m{true, false, true, false};
    NCDataVector<float> tpr, fpr, thr;
    Sta::GetROC(s, m, true, tpr, fpr, thr);
    // In falling order 0.9 is in the class, 0.8 is not, 0.7 is and 0.6 is not, so the two rates
    // take turns rising by 1/2. The curve starts with an extra point at (0, 0) that repeats the
    // first threshold, which gives five points for four scores.
    ExpectVec(tpr, {0, 0.5, 0.5, 1, 1});
    ExpectVec(fpr, {0, 0, 0.5, 0.5, 1});
    ExpectVec(thr, {0.9, 0.9, 0.8, 0.7, 0.6});
    // The false-positive rate moves twice by 0.5, at heights 0.5 and 1: 0.25 + 0.5 = 0.75.
    EXPECT_FLOAT_EQ(Sta::GetROCAreaUnderCurve(tpr, fpr), 0.75f);

    // With rising order the walk starts at 0.6, which is outside the class, so the false-positive
    // rate moves first.
    Sta::GetROC(s, m, false, tpr, fpr, thr);
    ExpectVec(thr, {0.6, 0.6, 0.7, 0.8, 0.9});
    ExpectVec(tpr, {0, 0, 0.5, 0.5, 1});

    // Ties enter as one point.
    Sta::GetROC(FV({0.5, 0.5}), BoolVector{true, false}, true, tpr, fpr, thr);
    // Both scores are passed in one step, so the curve goes straight from (0, 0) to (1, 1)
    // whatever the order of the tied observations.
    ExpectVec(tpr, {0, 1});
    ExpectVec(fpr, {0, 1});
    ExpectVec(thr, {0.5, 0.5});
}

TEST(ROCTest, MissingScores)
{
    NCDataVector<float> tpr, fpr, thr;
    Sta::GetROC(FV({-99, 0.8, 0.7}), BoolVector{true, true, false}, true, tpr, fpr, thr);
    // The missing score leaves both the walk and the class count. One in-class score remains, and
    // it alone brings the rate to 1 instead of 1/2.
    ExpectVec(tpr, {0, 1, 1});
    ExpectVec(fpr, {0, 0, 1});
    ExpectVec(thr, {0.8, 0.8, 0.7});

    // When every score is missing, none is left out: they act as ties at -99 and give a single
    // step instead of an error.
    Sta::GetROC(FV({-99, -99}), BoolVector{true, false}, true, tpr, fpr, thr);
    ExpectVec(tpr, {0, 1});
    ExpectVec(fpr, {0, 1});
    ExpectVec(thr, {-99, -99});

    // -99.5 is an ordinary score.
    Sta::GetROC(FV({-99.5, 0.2}), BoolVector{true, false}, true, tpr, fpr, thr);
    // Only the exact marker means missing. A value just beside it takes part and sorts last in
    // falling order.
    ExpectVec(thr, {0.2, 0.2, -99.5});
    ExpectVec(tpr, {0, 0, 1});
}

TEST(ROCTest, Errors)
{
    NCDataVector<float> t, f, th;
    try {
        // Two scores with one class flag: the lengths are compared before any curve is formed.
        Sta::GetROC(FV({1, 2}), BoolVector{true}, true, t, f, th);
        FAIL();
    } catch (const NCError& e) {
        EXPECT_EQ(e.GetInvariantText(), "Internal error in GetROC");
    }
    EXPECT_EQ(RocError({1, 2}, {false, false}),
              "The predictionset does not contain any observations that belong to the class. ROC can not be "
              "calculated.");
    EXPECT_EQ(RocError({1, 2}, {true, true}),
              "All observations in the predictionset belongs to the class. ROC can not be calculated.");
    // Every in-class score missing: no true-positive rate can be formed.
    EXPECT_EQ(RocError({-99, 2, 3}, {true, false, false}),
              "The predictionset does not contain any observations that belong to the class. ROC can not be "
              "calculated.");
    // The only score outside the class is missing, so no false-positive rate can be formed, and
    // the message is the same as if all observations were in the class.
    EXPECT_EQ(RocError({1, -99}, {true, false}),
              "All observations in the predictionset belongs to the class. ROC can not be calculated.");
}

TEST(ROCTest, AgreesWithScikitLearn)
{
    auto cases = numutil_test::LoadBlocks("roc.txt", "case");
    // Stops here if the reference file yields fewer cases, since the loop would otherwise pass
    // without checking them.
    ASSERT_EQ(cases.size(), 4u);
    for (auto& block : cases) {
        auto& c = block.data;
        BoolVector m(static_cast<int>(c["labels"].size()));
        for (std::size_t i = 0; i < c["labels"].size(); ++i)
            m(static_cast<int>(i) + 1) = c["labels"][i] != 0.0;
        NCDataVector<float> tpr, fpr, thr;
        Sta::GetROC(FV(c["scores"]), m, true, tpr, fpr, thr);
        ExpectVec(tpr, c["tpr"]);
        ExpectVec(fpr, c["fpr"]);
        ExpectVec(thr, c["thr"]);
        EXPECT_NEAR(Sta::GetROCAreaUnderCurve(tpr, fpr), c["auc"][0], 1e-6);
    }
}

TEST(CholeskyTest, Dense)
{
    // By hand: the first diagonal is sqrt(4) = 2, below it stands 2 / 2 = 1, and the last diagonal
    // is sqrt(3 - 1).
    auto L = Sta::Cholesky({{4, 2}, {2, 3}});
    EXPECT_DOUBLE_EQ(L[0][0], 2);
    EXPECT_DOUBLE_EQ(L[0][1], 0);
    EXPECT_DOUBLE_EQ(L[1][0], 1);
    EXPECT_DOUBLE_EQ(L[1][1], std::sqrt(2.0));
    EXPECT_EQ(Sta::Cholesky({{4, 99}, {2, 3}}), L); // the upper triangle is not read
    EXPECT_TRUE(Sta::Cholesky(std::vector<std::vector<double>>{}).empty());
    EXPECT_DOUBLE_EQ(Sta::Cholesky({{9}})[0][0], 3);
    // The second diagonal is the root of 1 - 2 * 2 = -3. That gives NaN in the factor and no
    // exception, so callers have to test the diagonal.
    const auto bad = Sta::Cholesky({{1, 2}, {2, 1}});
    EXPECT_TRUE(std::isnan(bad[1][1]));
}

// The shape check is the second row's length; beyond it a row need only
// reach its diagonal (it is read no further).
TEST(CholeskyTest, DenseShapeCheck)
{
    using Rows = std::vector<std::vector<double>>;
    // Returns the text of the violated condition, so a case shows which check refused it. Both
    // returns must have the same type for the lambda's type to be deduced, hence the explicit
    // string.
    const auto condition = [](const Rows& A) {
        try {
            Sta::Cholesky(A);
        } catch (const PreconditionViolation& e) {
            return e.Condition();
        }
        return std::string("accepted");
    };
    EXPECT_EQ(condition({{1, 2}, {3}}), "A[1].size() == n");
    EXPECT_EQ(condition({{4}, {2, 3, 0}, {1, 1, 3}}), "accepted");
    EXPECT_EQ(condition({{4, 0, 0}, {2, 3}, {1, 1, 3}}), "A[1].size() == n");
    EXPECT_EQ(condition({{4, 0, 0}, {2, 3, 0}, {1, 1, 3, 7}}), "accepted");
    // The third row has two elements but its diagonal is the third, so reading it would run past
    // the end.
    EXPECT_EQ(condition({{4, 0, 0}, {2, 3, 0}, {1, 1}}), "A[k].size() > k");
    // A single row has no second one to compare, so the empty row is caught by the diagonal check
    // instead.
    EXPECT_EQ(condition({{}}), "A[k].size() > k");
    // Rows of other lengths give the factor of the lower triangle.
    const Rows L = Sta::Cholesky({{4}, {2, 3, 0}, {2, 1, 6, 99, 99}});
    EXPECT_EQ(L, Sta::Cholesky({{4, 0, 0}, {2, 3, 0}, {2, 1, 6}}));
}

TEST(CholeskyTest, Sparse)
{
    NCSparseMatrix<double> A(3, 3);
    // Each later diagonal is sqrt(5 - 1) = 2 and each element beside it 2 / 2 = 1. Element (3, 1)
    // is zero in A with nothing to fill it, so the factor stores no entry there.
    const double a[3][3] = {{4, 2, 0}, {2, 5, 2}, {0, 2, 5}};
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j)
            A(i, j, a[i - 1][j - 1]);
    const NCSparseMatrix<double> L = Sta::Cholesky(A);
    EXPECT_EQ(L[1][1], 2.0);
    EXPECT_EQ(L[2][1], 1.0);
    EXPECT_EQ(L[2][2], 2.0);
    EXPECT_FALSE(L[3].Has(1));
    EXPECT_EQ(L[3][2], 1.0);
    EXPECT_EQ(L[3][3], 2.0);

    // A pattern with a gap left of the diagonal: the fill-in is computed,
    // so L L' reproduces A.
    NCSparseMatrix<double> G(3, 3);
    // Element (3, 2) is zero here, but the factor gets (0 - 0.5 * 1) / 2 = -0.25 in that place. A
    // factor limited to the pattern of the input would not multiply back to it.
    const double g[3][3] = {{4, 2, 1}, {2, 5, 0}, {1, 0, 6}};
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j)
            G(i, j, g[i - 1][j - 1]);
    const NCSparseMatrix<double> LG = Sta::Cholesky(G);
    const NCDataMatrix<double> back = (LG * LG.Transpose()).GetDataMatrix();
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j)
            EXPECT_NEAR(back[i][j], g[i - 1][j - 1], 1e-12) << i << "," << j;

    NCSparseMatrix<double> N(2, 2);
    N(1, 1, 1.0);
    N(1, 2, 2.0);
    N(2, 1, 2.0);
    N(2, 2, 1.0);
    // As in the dense case, the second diagonal is the root of 1 - 4 = -3.
    EXPECT_TRUE(std::isnan(Sta::Cholesky(N)[2][2]));
}
