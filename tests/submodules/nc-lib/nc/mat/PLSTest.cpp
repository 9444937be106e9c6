/*
 * Checks the PLS core against stored reference results, against other routes to the same numbers,
 * and on its refusals, progress reports and stored form. A model takes X, Y and an iteration
 * limit, and then alternates two calls. NextComponent adds one row to each of the weight, loading
 * and score matrices, and CalculateResiduals takes that component out of X and Y so that the next
 * one is formed from what is left. Rows of these matrices are components and indices start at 1,
 * so [1][2] in a score matrix is component 1 of observation 2. Comparisons are either within a
 * tolerance, with the sign left open, or bit for bit.
 */
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "CoresTestUtil.h"
#include "nc/mat/pca.h"
#include "nc/mat/pls.h"
#include "nc/util/NCError.h"
#include "nc/util/ncprogr.h"
#include "utl/Exception.h"
#include "utl/Precondition.h"

namespace kr_test_PLSTest
{

using namespace CoresTest;

namespace
{
// The marker for a missing value in the float containers. One test below reuses the name for its
// number of responses, which hides this constant there.
constexpr float M = -99.0f;

TEST(NCPLSTest, ComponentsAndCoefficientsAgreeWithScikitLearn)
{
    // Holds the inputs and the expected matrices by name. The matrices with one row per component
    // are indexed by the component number, as the model's own are.
    auto ref = ReadReference("pls.txt");
    const FMat& X = ref.at("X");
    const FMat& Y = ref.at("Y");
    NCPLS pls(&X, &Y, 1000);
    for (int a = 1; a <= 3; ++a) {
        pls.NextComponent(nullptr, nullptr, true, true);
        ASSERT_EQ(pls.miNumComponents, a);
        const std::string s = std::to_string(a);
        // A component is determined only up to a common sign, since negating both score and
        // loading leaves their product as it was. The rows are therefore compared with either sign
        // accepted.
        ExpectRowEqualUpToSign((*pls.mpWeights)[a], ref.at("W")[a], 1e-4, 'w' + s);
        ExpectRowEqualUpToSign((*pls.mpLoadings)[a], ref.at("P")[a], 1e-4, 'p' + s);
        ExpectRowEqualUpToSign((*pls.mpYWeights)[a], ref.at("C")[a], 1e-4, 'c' + s);
        ExpectRowEqualUpToSign((*pls.mpScores)[a], ref.at("T")[a], 1e-3, 't' + s);
        // Deflation comes after the comparisons and before the next pass. Without it the second
        // pass would start from the same residuals and find the first component again.
        pls.CalculateResiduals();
    }
    // With -1 the coefficients use all components formed so far, here three. Signs cancel in them,
    // so they are compared directly.
    const FMat B = pls.GetRegressionCoefficients(-1);
    ExpectMatrixNear(B, ref.at("B"), 1e-4, "B");
    // predictions of new rows: Xnew B
    const FMat Yhat = ref.at("Xnew").MatrixMultiply(B, false, false, true);
    ExpectMatrixNear(Yhat, ref.at("Ynew"), 1e-4, "Ynew");
}

TEST(NCPLSTest, SingleResponseTakesOneIterationPerComponent)
{
    auto ref = ReadReference("pls.txt");
    const FMat& X = ref.at("X");
    FVec y;
    // The assignment inside the argument gives y one element per row of X before column 1 is
    // written into it.
    ref.at("Y").GetColumnImpl(1, y = FVec(X.SizeRows()));
    NCPLS pls(&X, &y, 1000);
    const FVec start(X.SizeColumns(), 1.0f); // ignored with a single response
    for (int a = 1; a <= 2; ++a) {
        pls.NextComponent(nullptr, &start, true, true);
        // With one response there is nothing to iterate towards: the weight follows directly from
        // X and y, so one pass is enough whatever start is given.
        EXPECT_EQ(pls.miIterations, 1);
        ExpectRowEqualUpToSign((*pls.mpWeights)[a], ref.at("W1")[a], 1e-5, "w");
        ExpectRowEqualUpToSign((*pls.mpScores)[a], ref.at("T1")[a], 1e-4, "t");
        pls.CalculateResiduals();
    }
    ExpectMatrixNear(pls.GetRegressionCoefficients(-1), ref.at("B1"), 1e-4, "B1");
}

// Rows x columns with values spread over several binary orders, every
// seventh row with a missing value (none when bComplete).
FMat SpreadRows(int rows, int cols, bool bComplete)
{
    // The power of two runs from 1/16 to 16. For i = j = 1 it is 2 to the power 2 - 4, a factor of
    // 0.25. Mixing such magnitudes makes the rounding of a sum depend on its order, which the
    // bitwise comparisons can then notice.
    FMat X(rows, cols, 0.0f);
    for (int i = 1; i <= rows; ++i)
        for (int j = 1; j <= cols; ++j) {
            const float v =
                std::sin(0.37f * static_cast<float>(i * j)) * std::exp2(static_cast<float>((i + j) % 9) - 4.0f);
            // A marked row loses exactly one cell, and the column moves with the row: with 40
            // columns, row 7 loses column 8 and row 42 loses column 3.
            X(i, j, !bComplete && i % 7 == 0 && j == 1 + i % cols ? M : v);
        }
    return X;
}

// Stricter than comparing values: 0 and -0 count as different, and equal NaN patterns as the same.
// The counts of missing values must agree too. Elements start at offset 1 of the buffer, so offset
// 0 is left out.
bool SameBits(const FVec& a, const FVec& b)
{
    return a.Size() == b.Size() && a.GetNumMisVal() == b.GetNumMisVal() &&
           std::memcmp(a.GetBuffer() + 1, b.GetBuffer() + 1, sizeof(float) * static_cast<size_t>(a.Size())) == 0;
}

// Given the row step of X on the start weights, a component is the one the
// core forms from the weights alone, bit for bit (several responses; X with
// and without missing values, wide enough for the fast sums).
TEST(NCPLSTest, GivenStartScoresGiveTheComponentOfTheStartWeights)
{
    for (const bool bComplete : {true, false}) {
        const FMat X = SpreadRows(90, 40, bComplete);
        FMat Y(90, 3, 0.0f);
        for (int i = 1; i <= 90; ++i)
            for (int m = 1; m <= 3; ++m)
                Y(i, m, X[i][m] - 0.5f * X[i][m + 7] + 0.01f * static_cast<float>(i % (m + 4)));
        // Two models on the same data go through the same steps, one started from weights and the
        // other from weights with their scores. They must stay identical through the second
        // component as well.
        NCPLS plain(&X, &Y, 200), given(&X, &Y, 200);
        for (int a = 1; a <= 2; ++a) {
            FVec w0(X.SizeColumns(), 0.0f);
            // The start is uneven, and different for each component, so that it is not already the
            // solution. For a = 1 the raw weights are 1/2, 1/3, 1/4 and so on, before they are
            // scaled to unit length.
            for (int j = 1; j <= X.SizeColumns(); ++j)
                w0(j, 1.0f / static_cast<float>(j + a));
            w0.Normalise();
            FVec t0(X.SizeRows());
            // The scores must come from the residuals as they stand now, after the deflation of
            // the former component and before the next one is formed. Scores of the original X
            // would fit the first component only.
            given.mpXResiduals->SpecialNipalsRegressRowsFixImpl(w0, nullptr, NCMissing::kMisInt, t0);
            plain.NextComponent(nullptr, &w0, true, false);
            given.NextComponentFromScores(nullptr, w0, t0, true, false);
            ASSERT_EQ(given.miIterations, plain.miIterations);
            // Ensures that the agreement covers later iterations too, and not just the first,
            // where the given scores enter.
            EXPECT_GT(plain.miIterations, 1);
            // Goes through the result matrices by pointer to member, so the same row is taken from
            // both models and compared.
            for (const auto part :
                 {&NCPLS::mpWeights, &NCPLS::mpLoadings, &NCPLS::mpScores, &NCPLS::mpYScores, &NCPLS::mpYWeights})
                EXPECT_TRUE(SameBits((*(given.*part))[a], (*(plain.*part))[a]))
                    << "component " << a << (bComplete ? ", complete X" : ", X with missing values");
            plain.CalculateResiduals();
            given.CalculateResiduals();
        }
    }
}

// The loading is the column step of X on the component's final scores, bit
// for bit, wherever it is formed: iterations ended by convergence or by the
// limit (1, 2 and 3 allowed), one and several responses.
TEST(NCPLSTest, LoadingIsTheColumnStepOfTheFinalScores)
{
    const FMat X = SpreadRows(90, 40, true);
    // Here M counts the responses. One response takes the route without iteration, and three take
    // the iterative one.
    for (const int M : {1, 3})
        for (const int iMax : {200, 1, 2, 3}) {
            FMat Y(90, M, 0.0f);
            for (int i = 1; i <= 90; ++i)
                for (int m = 1; m <= M; ++m)
                    Y(i, m, X[i][m] - 0.5f * X[i][m + 7] + 0.01f * static_cast<float>(i % (m + 4)));
            NCPLS pls(&X, &Y, iMax);
            for (int a = 1; a <= 2; ++a) {
                // A copy of the residuals the component is about to be formed from. The column
                // step has to be repeated on this matrix, not on the deflated one.
                const FMat E = *pls.mpXResiduals;
                pls.NextComponent(nullptr, nullptr, true, false);
                FVec p(X.SizeColumns());
                // The expected loading is computed outside the model from the scores it ended
                // with. A loading left over from an earlier iteration's scores would differ in
                // some bits.
                NCPCADetail::RegressColumns(E, (*pls.mpScores)[a], nullptr, NCMissing::kMisInt, p);
                EXPECT_TRUE(SameBits((*pls.mpLoadings)[a], p))
                    << M << " responses, at most " << iMax << " iterations, component " << a;
                pls.CalculateResiduals();
            }
        }
}

TEST(NCPLSTest, MissingResponseHasNoYScoreButAnXScore)
{
    const FMat X = Make({{1, 2}, {2, 1}, {3, 5}, {0, 1}, {4, 2}});
    // Only the response of observation 2 is missing. Its row in X is complete.
    const FVec y = MakeVec({1, M, 4, 0.5f, 2});
    NCPLS pls(&X, &y, 100);
    // Y's residual is y's column, its missing value counted in its row, its
    // column and the whole.
    const FMat& F = *pls.mpYResiduals;
    ASSERT_EQ(F.SizeRows(), 5);
    ASSERT_EQ(F.SizeColumns(), 1);
    for (int i = 1; i <= 5; ++i) {
        EXPECT_EQ(F[i][1], y[i]) << i;
        EXPECT_EQ(F[i].GetNumMisVal(), i == 2 ? 1 : 0) << i;
    }
    EXPECT_EQ(F.GetNumColMisVal(1), 1);
    EXPECT_EQ(F.GetNumMisVal(), 1);
    pls.NextComponent(nullptr, nullptr, true, true);
    // The Y score of a row needs a response to be formed from, and with the only one missing it is
    // marked missing. The X score needs just the X row and the weight, so it exists.
    EXPECT_EQ((*pls.mpYScores)[1][2], M);
    EXPECT_NE((*pls.mpScores)[1][2], M);
    // The weight ignores observation 2: the same as without it.
    const FMat X4 = Make({{1, 2}, {3, 5}, {0, 1}, {4, 2}});
    const FVec y4 = MakeVec({1, 4, 0.5f, 2});
    NCPLS ref(&X4, &y4, 100);
    ref.NextComponent(nullptr, nullptr, true, true);
    ExpectRowEqualUpToSign((*pls.mpWeights)[1], (*ref.mpWeights)[1], 1e-6, "w");
}

TEST(NCPLSTest, ZeroCorrelationIsAnErrorOnlyWhenStrict)
{
    // X' y = 0
    const FMat X = Make({{1, 1}, {-1, 1}, {1, -1}, {-1, -1}});
    // Both columns cancel against y: 1 - 1 + 1 - 1 = 0 and 1 + 1 - 1 - 1 = 0. No direction in X is
    // related to the response, so there is no weight to normalise.
    const FVec y = MakeVec({1, 1, 1, 1});
    NCPLS strict(&X, &y, 100);
    try {
        strict.NextComponent(nullptr, nullptr, true, true);
        FAIL() << "no error";
    } catch (const NCError& e) {
        EXPECT_EQ(e.GetLevel(), NCError::Level1);
        EXPECT_NE(e.GetInvariantText().find("zero or almost zero.\nComponent 1 cannot"), std::string::npos)
            << e.GetInvariantText();
    }
    // The refused component leaves no trace: neither the count nor the weight matrix has grown.
    EXPECT_EQ(strict.miNumComponents, 0);
    EXPECT_EQ(strict.mpWeights->SizeRows(), 0);

    // A fresh model on the same data. Without strictness the component is accepted and counted in
    // spite of the zero correlation.
    NCPLS lenient(&X, &y, 100);
    EXPECT_NO_THROW(lenient.NextComponent(nullptr, nullptr, true, false));
    EXPECT_EQ(lenient.miNumComponents, 1);
}

TEST(NCPLSTest, FlipKeepsResidualsAndNegatesRows)
{
    auto ref = ReadReference("pls.txt");
    NCPLS a(&ref.at("X"), &ref.at("Y"), 1000), b(&ref.at("X"), &ref.at("Y"), 1000);
    a.NextComponent(nullptr, nullptr, true, true);
    b.NextComponent(nullptr, nullptr, true, true);
    // The flip comes before the deflation. Score and loading change sign together, and (-t)(-p) =
    // tp, so what is subtracted from X and Y is the same in both models.
    b.FlipComponent(1);
    EXPECT_EQ((*b.mpWeights)[1][1], -(*a.mpWeights)[1][1]);
    EXPECT_EQ((*b.mpYScores)[1][3], -(*a.mpYScores)[1][3]);
    const FMat ya = a.CalculateResiduals();
    const FMat yb = b.CalculateResiduals();
    ExpectMatrixNear(ya, yb, 1e-6, "Y residuals");
    ExpectMatrixNear(*a.mpXResiduals, *b.mpXResiduals, 1e-6, "X residuals");
}

TEST(NCPLSTest, ShuffleOnlyBeforeTheFirstComponent)
{
    const FMat X = Make({{1, 2}, {2, 1}, {3, 5}});
    const FMat Y = Make({{1, 10}, {2, 20}, {3, 30}});
    NCPLS pls(&X, &Y, 100);
    // Entry 0 is a filler, because rows are numbered from 1. Three rows therefore need four
    // entries.
    const int identity[] = {0, 1, 2, 3};
    pls.ShuffleYResiduals(identity);
    ExpectMatrixNear(*pls.mpYResiduals, Y, 0, "identity");
    // Entry i names the row that moves to position i: row 1 receives the former row 3, with 30 in
    // its second column, and row 2 the former row 1, with 10.
    const int perm[] = {0, 3, 1, 2};
    pls.ShuffleYResiduals(perm);
    EXPECT_EQ((*pls.mpYResiduals)[1][2], 30.0f);
    EXPECT_EQ((*pls.mpYResiduals)[2][2], 10.0f);
    // Row 1 appears twice and row 3 not at all, so an observation would be lost.
    const int notPerm[] = {0, 1, 1, 2};
    EXPECT_THAT([&] { pls.ShuffleYResiduals(notPerm); },
                testing::ThrowsMessage<PreconditionViolation>(testing::HasSubstr("permutation of the rows")));
    pls.NextComponent(nullptr, nullptr, true, true);
    // Once a component exists, its scores belong to the present row order, so even the identity is
    // refused. The copy shows that the refusal leaves the residuals as they were.
    const FMat before = *pls.mpYResiduals;
    try {
        pls.ShuffleYResiduals(identity);
        FAIL() << "no error";
    } catch (const NCError& e) {
        EXPECT_EQ(e.GetInvariantText(), "Unable to permutate PLS model.");
    }
    ExpectMatrixNear(*pls.mpYResiduals, before, 0, "unchanged");
}

TEST(NCPLSTest, WStarAndCoefficientsOfOneComponent)
{
    auto ref = ReadReference("pls.txt");
    NCPLS pls(&ref.at("X"), &ref.at("Y"), 1000);
    pls.NextComponent(nullptr, nullptr, true, true);
    const FMat Wstar = NCPLS::GetWStarPrim(*pls.mpWeights, *pls.mpLoadings);
    // The first component is formed from X before any deflation, so its weight needs no correction
    // and W* equals W exactly.
    ExpectMatrixNear(Wstar, *pls.mpWeights, 0, "W*");
    const FMat B = pls.GetRegressionCoefficients(-1);
    for (int j = 1; j <= B.SizeRows(); ++j)
        for (int m = 1; m <= B.SizeColumns(); ++m)
            EXPECT_NEAR(B[j][m], (*pls.mpWeights)[1][j] * (*pls.mpYWeights)[1][m], 1e-6);
    // With one component formed, 2 is above the range and 0 below it. The -1 used above is
    // accepted as a value of its own.
    EXPECT_THAT([&] { pls.GetRegressionCoefficients(2); },
                testing::ThrowsMessage<PreconditionViolation>(testing::HasSubstr("n >= 1 && n <= miNumComponents")));
    EXPECT_THAT([&] { pls.GetRegressionCoefficients(0); },
                testing::ThrowsMessage<PreconditionViolation>(testing::HasSubstr("n >= 1 && n <= miNumComponents")));
    // W* of two components is orthogonal to the first loading in the sense p1 . w*2 = p1 . (w2 - (p1.w2) w1)
    pls.CalculateResiduals();
    pls.NextComponent(nullptr, nullptr, true, true);
    const FMat W2 = NCPLS::GetWStarPrim(*pls.mpWeights, *pls.mpLoadings);
    // The product of two rows is their dot product. The second weight refers to the deflated X;
    // subtracting d times the first weight makes it apply to the original X.
    const long double d = (*pls.mpLoadings)[1] * (*pls.mpWeights)[2];
    for (int j = 1; j <= W2.SizeColumns(); ++j)
        EXPECT_NEAR(W2[2][j], (*pls.mpWeights)[2][j] - d * (*pls.mpWeights)[1][j], 1e-6);
}

// Stands in for a progress display. The ranges and the stop flag are static because the factory
// creates the object out of the test's reach. A stop is signalled only through SetValue returning
// false, as IsBreakPressed stays false.
struct RangeRecorder : NCProgressImpl
{
    bool IsBreakPressed() override { return false; }
    void SetText(const std::string&) override {}
    void SetRange(float a, float b) override { sRanges.push_back({a, b}); }
    bool SetValue(float) override { return !sbStop; }
    bool NextSpin() override { return true; }
    void SpinDone() override {}
    void Hide() override {}
    void Show() override {}
    bool PushSubRange(float, float, const std::string&) override { return true; }
    bool PopSubRange() override { return true; }
    static inline std::vector<std::pair<float, float>> sRanges;
    static inline bool sbStop = false;
};

NCProgressFactory::ProgressPtr MakeRecorder(const std::string&, float, float, bool, bool, bool, const std::string&)
{
    return std::make_unique<RangeRecorder>();
}

TEST(NCPLSTest, ProgressRangeAndCancel)
{
    // The factory is global to the program, so the former one is kept and put back at the end. The
    // inner block destroys the progress object before that happens.
    const auto old = NCProgressFactory::SetFactory(&MakeRecorder);
    auto ref = ReadReference("pls.txt");
    const FMat& X = ref.at("X");
    FVec y(X.SizeRows());
    ref.at("Y").GetColumnImpl(1, y);
    {
        NCProgress progress("fit", 0, 1, false, false, false, "");
        // Drops the ranges recorded while the progress object was set up, so that the size check
        // counts those of the component alone.
        RangeRecorder::sRanges.clear();
        NCPLS pls(&X, &y, 100);
        pls.NextComponent(&progress, nullptr, false, true);
        ASSERT_EQ(RangeRecorder::sRanges.size(), 1u);
        // The range runs downwards, from 1 to 0.
        EXPECT_EQ(RangeRecorder::sRanges[0].first, 1.0f);
        EXPECT_EQ(RangeRecorder::sRanges[0].second, 0.0f);

        RangeRecorder::sbStop = true;
        NCPLS multi(&X, &ref.at("Y"), 100);
        EXPECT_THROW(multi.NextComponent(&progress, nullptr, false, true), CancelException);
        // The cancelled component is not counted, and the next call goes on with the same model.
        EXPECT_EQ(multi.miNumComponents, 0);
        // not strict: the answer is not honoured
        EXPECT_NO_THROW(multi.NextComponent(&progress, nullptr, false, false));
        // The flag is static and would otherwise still answer stop to later recorders.
        RangeRecorder::sbStop = false;
    }
    NCProgressFactory::SetFactory(old);
}

TEST(NCPLSTest, StreamRoundTripAndOtherVersionsRefused)
{
    auto ref = ReadReference("pls.txt");
    NCPLS pls(&ref.at("X"), &ref.at("Y"), 321);
    pls.NextComponent(nullptr, nullptr, true, true);
    pls.CalculateResiduals();
    std::stringstream ss;
    ss << static_cast<const UStreamBase&>(pls);
    // The name fills bytes 2 to 6 of the record, so byte 7, changed further down, is the one right
    // after it.
    const std::string bytes = ss.str();
    ASSERT_EQ(bytes.substr(2, 5), "NCPLS");
    NCPLS back;
    std::stringstream in(bytes);
    in >> static_cast<UStreamBase&>(back);
    ASSERT_TRUE(in.good());
    EXPECT_EQ(back.miMaxIterations, 321);
    EXPECT_EQ(back.miNumComponents, 1);
    // A tolerance of 0 is right here because the floats are stored and read back without any
    // arithmetic.
    ExpectMatrixNear(*back.mpYWeights, *pls.mpYWeights, 0, "C");
    ExpectMatrixNear(*back.mpWeights, *pls.mpWeights, 0, "W");
    ExpectMatrixNear(*back.mpYScores, *pls.mpYScores, 0, "U");
    ExpectMatrixNear(*back.mpXResiduals, *pls.mpXResiduals, 0, "E");
    ExpectMatrixNear(*back.mpYResiduals, *pls.mpYResiduals, 0, "F");
    for (char version : {'\x01', '\x03'}) {
        std::string other = bytes;
        // Only this byte differs from a record that was just read successfully, so the refusal can
        // have no other cause.
        other[7] = version;
        NCPLS refused;
        std::stringstream bad(other);
        EXPECT_FALSE(refused.UStreamableStartRead(bad));
    }
}
} // namespace
} // namespace kr_test_PLSTest
