#include "nc/mat/yopls.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "OplsTestUtil.h"
#include "nc/mat/pls.h"
#include "nc/util/NCError.h"

using namespace opls_test;

TEST(YOrthogonalPLS, RefusesEmptyRowsAndUnequalBlocks)
{
    FMatrix X = PseudoRandom(6, 3, 1);
    FMatrix Y = PseudoRandom(6, 1, 2);
    const FMatrix Y5 = Y.GetRowSubMatrix(1, 5);
    EXPECT_THROW(NCYOrthogonalPLS(&X, &Y5, 20, 0), NCInternalError);
    FMatrix Xbad(X);
    Xbad.SetRow(3, -99.0f);
    FMatrix Ybad(Y);
    Ybad.SetRow(2, -99.0f);
    const struct
    {
        const FMatrix* x;
        const FMatrix* y;
        const char* text;
    } cases[] = {{&Xbad, &Y, "The X matrix contains at least one row with only missing values."},
                 {&X, &Ybad, "The Y matrix contains at least one row with only missing values."},
                 {&Xbad, &Ybad, "The Y matrix contains at least one row with only missing values."}};
    for (const auto& c : cases) {
        try {
            NCYOrthogonalPLS core(c.x, c.y, 20, 0);
            ADD_FAILURE() << "no error";
        } catch (const NCError& e) {
            EXPECT_EQ(e.GetInvariantText(), c.text);
        }
    }
}

// The angle measure at its ends: a zero vector has no Y-related part (90);
// a vector lying in the Y space leaves no Y-orthogonal part, and the measure
// takes the limit of the formula there (45), not 0/0. With the single Y
// column e1 the Y space is spanned exactly by e1.
TEST(YOrthogonalPLS, YAngleOfAZeroVectorAndOfAVectorInTheYSpace)
{
    const FMatrix X = PseudoRandom(6, 4, 3);
    FMatrix Y(6, 1, 0.0f);
    Y(1, 1, 1.0f);
    const struct
    {
        int index; // 0: the zero vector
        float angle;
    } cases[] = {{0, 90.0f}, {1, 45.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        NCYOrthogonalPLS core(&X, &Y, 20, 1);
        FVector v(6, 0.0f);
        if (c.index > 0)
            v(c.index, 1.0f);
        const float angle = core.GetYAngle(&v);
        EXPECT_FALSE(std::isnan(angle));
        EXPECT_FLOAT_EQ(angle, c.angle);
    }
}

TEST(YOrthogonalPLS, ComponentsAreOrthogonalToYAndCanBeRemoved)
{
    const FMatrix& X = Ref().at("opls_X");
    const FMatrix& Y = Ref().at("opls_Y");
    NCYOrthogonalPLS core(&X, &Y, 20, 0);
    core.NextComponent(false);
    const FMatrix afterFirst = *core.mpXRes;
    ASSERT_EQ(core.miNumComponents, 1);
    EXPECT_NEAR(core.mpW->operator[](1).GetSS(), 1.0, 1e-5);
    ExpectMatrixNear(afterFirst, DeflatedByRows(X, *core.mpT, *core.mpP), 1e-4, "residual");
    // The score has (almost) no part in the Y space.
    FVector t = (*core.mpT)[1];
    EXPECT_GT(core.GetYAngle(&t), 85.0f);
    // A vector orthogonal to y (the single Y column spans the Y space): 90.
    FVector v(Y.SizeRows(), 0.0f);
    v(1, Y[2][1]);
    v(2, -Y[1][1]);
    EXPECT_NEAR(core.GetYAngle(&v), 90.0f, 1e-2);

    core.NextComponent(false);
    EXPECT_EQ(core.miNumComponents, 2);
    FMatrix applied(X);
    core.CalculateResiduals(&applied);
    ExpectMatrixNear(applied, *core.mpXRes, 1e-3, "filter applied to the training X");
    EXPECT_EQ(core.GetWStarPrim().SizeRows(), 2);

    core.RemoveComponent();
    EXPECT_EQ(core.miNumComponents, 1);
    EXPECT_EQ(core.mpT->SizeRows(), 1);
    ExpectMatrixNear(*core.mpXRes, afterFirst, 1e-3, "after removing the second component");

    // The Y copy is gone once the Y space is built.
    try {
        core.SetupYPCA();
        ADD_FAILURE() << "no error";
    } catch (const NCError& e) {
        EXPECT_EQ(e.GetInvariantText(), "Component aborted.");
    }

    NCYOrthogonalPLS copy(core);
    copy.NextComponent(false);
    EXPECT_EQ(core.miNumComponents, 1);
    EXPECT_EQ(copy.miNumComponents, 2);
}

TEST(YOrthogonalPLS, ValidatorLimits)
{
    const struct
    {
        int rows, cols, requested, limit;
    } cases[] = {{10, 40, 0, 5}, {10, 40, 9, 8}, {10, 40, 30, 8}, {100, 100, 0, 25}, {100, 100, -1, 25}};
    for (const auto& c : cases) {
        const FMatrix X = PseudoRandom(c.rows, c.cols, 3);
        const FMatrix Y = PseudoRandom(c.rows, 1, 4);
        NCPLS pls(&X, &Y, 20);
        OSCPLSComponentValidator v(&pls, c.requested);
        EXPECT_EQ(v.miMaxComponents, c.limit) << c.rows << "x" << c.cols << " " << c.requested;
        EXPECT_NEAR(v.mfSSLimit, 1e-4 * X.GetSS(), 1e-6 * X.GetSS());
        EXPECT_TRUE(v.IsValid());
    }
}

TEST(YOrthogonalPLS, StreamRoundTrip)
{
    const FMatrix& X = Ref().at("opls_X");
    const FMatrix& Y = Ref().at("opls_Y");
    NCYOrthogonalPLS unfitted(&X, &Y, 20, 0);
    NCYOrthogonalPLS core(&X, &Y, 20, 0);
    core.NextComponent(false);
    for (NCYOrthogonalPLS* src : {&unfitted, &core}) {
        std::stringstream ss;
        ss << *src;
        NCYOrthogonalPLS read;
        ss >> read;
        ASSERT_TRUE(ss.good());
        EXPECT_EQ(read.miNumComponents, src->miNumComponents);
        EXPECT_EQ(read.miMaxIterations, 20);
        EXPECT_EQ(static_cast<bool>(read.mpYPCAScores), static_cast<bool>(src->mpYPCAScores));
        EXPECT_FALSE(read.mpY);
        ExpectMatrixNear(*read.mpXRes, *src->mpXRes, 0, "residual");
        ExpectMatrixNear(*read.mpP, *src->mpP, 0, "P");
        src->UStreamableReset();
    }
    // A cut stream is refused.
    std::stringstream full;
    full << core;
    const std::string bytes = full.str();
    std::istringstream cut(bytes.substr(0, bytes.size() / 2));
    NCYOrthogonalPLS damaged;
    cut >> damaged;
    EXPECT_FALSE(cut.good());
    EXPECT_EQ(damaged.miNumComponents, 0);
}

// The weight loop's coefficients where an update of W* comes out as exactly
// -99: the element is a value (-99.00001, not counted missing), as the
// general W* stores it, later rows are updated by it like by any value, and
// the result keeps the coefficients' bits. W[1] and W[2] are 1 in the
// columns `made`, P[1] is 100 in its first column alone, so that
// W*[2] = W[2] - 100 W*[1] is exactly -99 there.
TEST(YOrthogonalPLS, InnerCoefficientsWhereAnUpdateComesToMinus99)
{
    constexpr int K = 130, n = 4;
    const struct
    {
        std::vector<int> made; // columns (1-based) where W*[2] is -99
        int A;
        bool bMissingC;
    } cases[] = {
        {{1}, 3, false},          // in the first task of columns
        {{1, 70, 130}, 3, false}, // in every task, the last one ragged
        {{1, 129}, 2, false},     // the last row made -99: no later update
        {{}, 3, false},           // no -99: every update without its checks
        {{1}, 3, true},           // C holds a missing value
        {{}, 1, false},           // one component: no update
    };
    for (const auto& c : cases) {
        const int A = c.A;
        FMatrix W = PseudoRandom(A, K, 11);
        FMatrix P = PseudoRandom(A, K, 12);
        FMatrix C = PseudoRandom(A, 1, 13);
        // W[1] small away from the columns made, so that no update meets
        // -99 by chance.
        for (int k = 1; k <= K; ++k)
            W(1, k, 0.001f * static_cast<float>(k % 7 + 1));
        if (A >= 2) {
            for (int k = 1; k <= K; ++k)
                P(1, k, 0.0f);
            P(1, 1, 100.0f);
            W(2, 1, 1.0f);
            for (const int k : c.made) {
                W(1, k, 1.0f);
                W(2, k, 1.0f);
            }
        }
        if (c.bMissingC)
            C(A, 1, -99.0f);
        const FMatrix X = PseudoRandom(n, K, 14), Y = PseudoRandom(n, 1, 15);
        const FMatrix U = PseudoRandom(A, n, 16), T = PseudoRandom(A, n, 17);
        NCPLS reference(&X, &Y, &C, &P, &W, &U, &T, 20);
        NCPLS pls(&X, &Y, &C, &P, &W, &U, &T, 20);
        FVector expected(K, -99.0f);
        const FMatrix B = reference.GetRegressionCoefficients(-1);
        B.GetColumnImpl(1, expected);
        if (A >= 2 && !c.made.empty()) {
            // (the fixture's update does come to -99, stored as a value)
            const FMatrix Wstar = NCPLS::GetWStarPrim(W, P);
            for (const int k : c.made)
                ASSERT_EQ(Wstar[2][k], std::nextafter(-99.0f, -1000.0f)) << "column " << k;
            ASSERT_EQ(Wstar.GetNumMisVal(), 0);
        }
        const FVector w = NCYOrthogonalPLSDetail::InnerCoefficients(pls, K);
        ASSERT_EQ(w.Size(), K);
        EXPECT_EQ(w.GetNumMisVal(), expected.GetNumMisVal()) << "A " << A << ", made " << c.made.size();
        for (int k = 1; k <= K; ++k)
            EXPECT_EQ(std::bit_cast<std::uint32_t>(w[k]), std::bit_cast<std::uint32_t>(expected[k]))
                << "A " << A << ", made " << c.made.size() << ", column " << k;
    }
}
