#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nc/mat/Derivate.h"
#include "utl/Precondition.h"
#include "submodules/nc-lib/nc/spectral/FilterFixtures.h"

namespace kr_test_DerivateTest
{

namespace
{
constexpr float M = -99.0f;

Derivate<float> Make(int degree, int length)
{
    Derivate<float> d;
    d.SetUp(static_cast<Derivate<float>::PolynomialOrder>(degree), length);
    return d;
}

NCDataVector<float> Vec(std::vector<float> v)
{
    NCDataVector<float> out(static_cast<int>(v.size()), 0.0f);
    for (size_t i = 0; i < v.size(); ++i)
        out(static_cast<int>(i) + 1, v[i]);
    return out;
}

// Every row of a matrix through DoDerivate.
NCDataMatrix<float> Rows(const Derivate<float>& d, const NCDataMatrix<float>& X, int order, float distance, bool edges)
{
    NCDataMatrix<float> out(X.SizeRows(), X.SizeColumns());
    for (int r = 1; r <= X.SizeRows(); ++r)
        out.SetRow(r, d.DoDerivate(X[r], order, distance, edges));
    return out;
}
} // namespace

// A negative degree fits no polynomial: the fit matrix is the 1-by-1 -99 and
// every derivative order lies above the degree, so the values are zeros. A
// window of no points gives -99 everywhere, as a vector shorter than it does.
TEST(Derivate, NegativeDegreesAndEmptyWindowsFitNothing)
{
    const auto row = Vec({1, 4, 9, 16, 25, 36, 49});
    for (const int degree : {-1, -2, -128}) {
        SCOPED_TRACE(degree);
        const auto d = Make(degree, 5);
        ASSERT_EQ(d.mFitMatrix.SizeRows(), 1);
        ASSERT_EQ(d.mFitMatrix.SizeColumns(), 1);
        EXPECT_EQ(d.mFitMatrix[1][1], M);
        const auto gap = d.CalcXMatrix(Vec({1, M, 3, 4, 5}));
        EXPECT_EQ(gap.SizeRows() * gap.SizeColumns(), 1);
        EXPECT_EQ(gap[1][1], M);
        for (const int order : {0, 1, 4}) {
            const auto values = d.DoDerivate(row, order, 1.0f, true);
            ASSERT_EQ(values.Size(), 7);
            for (int i = 1; i <= 7; ++i)
                EXPECT_EQ(values[i], 0.0f) << order << " " << i;
        }
    }
    const auto empty = Make(2, 0);
    for (const int order : {0, 1}) {
        const auto values = empty.DoDerivate(row, order, 1.0f, true);
        EXPECT_EQ(values.Size(), 7);
        EXPECT_EQ(values.GetNumMisVal(), 7) << order;
    }
}

TEST(Derivate, ShortVectorsHighOrdersAndEdges)
{
    const auto d = Make(2, 5);
    const auto shortRow = d.DoDerivate(Vec({1, 2, 3, 4}), 1, 1.0f, true);
    EXPECT_EQ(shortRow.GetNumMisVal(), 4);
    EXPECT_EQ(d.DoDerivate(NCDataVector<float>(), 0, 1.0f, true).Size(), 0);
    // An order above the degree gives zeros, after the length test.
    const auto zeros = d.DoDerivate(Vec({1, 2, 3, 4, 5, 6}), 3, 1.0f, false);
    for (int i = 1; i <= 6; ++i)
        EXPECT_EQ(zeros[i], 0.0f);
    EXPECT_EQ(d.DoDerivate(Vec({1, 2, 3}), 3, 1.0f, false).GetNumMisVal(), 3);

    // y = 3 + 2i: first derivative 2 / distance, edges only when kept.
    NCDataVector<float> line(9, 0.0f);
    for (int i = 1; i <= 9; ++i)
        line(i, 3.0f + 2.0f * static_cast<float>(i));
    const auto inner = d.DoDerivate(line, 1, 1.0f, false);
    const auto all = d.DoDerivate(line, 1, 2.0f, true);
    for (int i = 1; i <= 9; ++i) {
        if (i <= 2 || i >= 8)
            EXPECT_EQ(inner[i], M) << i;
        else
            EXPECT_NEAR(inner[i], 2.0f, 1e-5f) << i;
        EXPECT_NEAR(all[i], 1.0f, 1e-5f) << i;
    }
    // y = i^2: second derivative 2, a quarter of it at distance 2.
    NCDataVector<float> square(7, 0.0f);
    for (int i = 1; i <= 7; ++i)
        square(i, static_cast<float>(i * i));
    const auto second = d.DoDerivate(square, 2, 2.0f, true);
    for (int i = 1; i <= 7; ++i)
        EXPECT_NEAR(second[i], 0.5f, 1e-5f) << i;
    // One window position supplies both edges.
    const auto single = d.DoDerivate(Vec({1, 4, 9, 16, 25}), 0, 1.0f, true);
    for (int i = 1; i <= 5; ++i)
        EXPECT_NEAR(single[i], static_cast<float>(i * i), 1e-4f) << i;
}

TEST(Derivate, SpikeAndGapsInsideWindows)
{
    const auto d = Make(2, 5);
    const auto spike = d.DoDerivate(Vec({0, 0, 0, 0, 35, 0, 0, 0, 0}), 0, 1.0f, false);
    const std::vector<float> expected = {M, M, -3, 12, 17, 12, -3, M, M};
    for (int i = 1; i <= 9; ++i)
        EXPECT_NEAR(spike[i], expected[static_cast<size_t>(i - 1)], 1e-5f) << i;
    // A missing centre is bridged by the fit; a window with p or fewer
    // present points gives -99.
    const auto bridged = d.DoDerivate(Vec({1, 4, M, 16, 25}), 0, 1.0f, false);
    EXPECT_NEAR(bridged[3], 9.0f, 1e-4f);
    const auto thin = d.DoDerivate(Vec({1, M, M, M, 25}), 0, 1.0f, true);
    EXPECT_EQ(thin.GetNumMisVal(), 5);
    EXPECT_EQ(d.CalcXMatrix(Vec({1, M, M, M, 2}))[1][1], M);
}

TEST(Derivate, MatchesScipySavgolOnGasoline)
{
    using namespace FilterFixtures;
    const auto X = Head(ReadMatrix("gasoline_nir.txt"), 3);
    struct Case
    {
        const char* block;
        int length, degree, order;
        float delta;
    };
    for (const Case& c : {Case{"savgol_11_2_0_1", 11, 2, 0, 1}, Case{"savgol_5_2_0_1", 5, 2, 0, 1},
                          Case{"savgol_11_2_1_1", 11, 2, 1, 1}, Case{"savgol_15_3_2_2", 15, 3, 2, 2},
                          Case{"savgol_7_3_3_1", 7, 3, 3, 1}, Case{"savgol_9_4_4_1", 9, 4, 4, 1},
                          Case{"savgol_21_5_1_0.5", 21, 5, 1, 0.5f}}) {
        SCOPED_TRACE(c.block);
        ExpectNear(Rows(Make(c.degree, c.length), X, c.order, c.delta, true), Get(c.block), 1e-4);
    }
}

TEST(Derivate, WindowsWithGapsMatchNumpyPolyfit)
{
    using namespace FilterFixtures;
    const auto X = Head(ReadMatrix("gasoline_nir_missing.txt"), 3);
    ExpectNear(Rows(Make(2, 11), X, 0, 1.0f, true), Get("polyfit_11_2_0_missing"), 1e-4);
    ExpectNear(Rows(Make(2, 11), X, 1, 1.0f, true), Get("polyfit_11_2_1_missing"), 1e-4);
    ExpectNear(Rows(Make(3, 7), X, 2, 1.0f, true), Get("polyfit_7_3_2_missing"), 1e-4);
}

TEST(Derivate, OptimaAtTheFittedVertex)
{
    const auto& block = FilterFixtures::Get("optima");
    const auto d = Make(2, 7);
    for (int r = 1; r <= block.rows; ++r) {
        NCDataVector<float> y(7, 0.0f);
        for (int c = 1; c <= 7; ++c)
            y(c, static_cast<float>(block(r, c)));
        float value = 0.0f;
        const float where = d.GetOptima(y, 0.5f, true, true, value);
        EXPECT_NEAR(where, block(r, 8), 1e-4) << r;
        EXPECT_NEAR(value, block(r, 9), 1e-4) << r;
    }
    // A concave parabola and a vertex outside the window give -99.
    float value = 0.0f;
    EXPECT_EQ(d.GetOptima(Vec({-9, -4, -1, 0, -1, -4, -9}), 1.0f, true, true, value), M);
    EXPECT_EQ(value, M);
    EXPECT_EQ(d.GetOptima(Vec({49, 64, 81, 100, 121, 144, 169}), 1.0f, true, true, value), M);
    // A vertex at the centre: (half + 1) * step and the value there.
    EXPECT_NEAR(d.GetOptima(Vec({10, 5, 2, 1, 2, 5, 10}), 2.0f, true, true, value), 8.0f, 1e-5f);
    EXPECT_NEAR(value, 1.0f, 1e-5f);
}

namespace
{
// The condition of the internal-invariant failure the call raises, or "".
template <class F>
std::string Violated(F&& call)
{
    try {
        call();
    } catch (const PreconditionViolation& e) {
        EXPECT_EQ(e.Source(), "submodules/nc-lib/nc/mat/Derivate");
        return e.Condition();
    }
    return "";
}
} // namespace

// The coefficients are formed before the degree and the length are checked:
// a window without gaps of another length meets the fit matrix's width
// first; one with a gap is fitted on its own and then fails the length.
TEST(Derivate, OptimaFitsFirstThenChecksDegreeAndLength)
{
    const auto quadratic = Make(2, 7);
    const auto cubic = Make(3, 7);
    float value = 0.0f;
    const struct
    {
        const Derivate<float>* d;
        std::vector<float> window;
        const char* condition;
    } cases[] = {
        {&quadratic, {1, 2, 3}, "miNumColumns == Vec.Size()"},
        {&quadratic, {1, 2, 3, 4, 5, 6, 7, 8, 9}, "miNumColumns == Vec.Size()"},
        {&quadratic, {4, 1, M, 1, 4}, "miLength == rInData.size()"},
        {&cubic, {1, 2, 3}, "miNumColumns == Vec.Size()"},
        {&cubic, {9, 4, 1, 0, 1, 4, 9}, "meOrder == Quadratic"},
        {&cubic, {9, 4, M, 0, 1, 4, 9}, "meOrder == Quadratic"},
        {&cubic, {4, 1, M, 1, 4}, "meOrder == Quadratic"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.condition, Violated([&] { c.d->GetOptima(Vec(c.window), 1.0f, true, true, value); }))
            << c.window.size() << " " << c.condition;
    // A window of the right length with a gap is fitted on its own points.
    EXPECT_NEAR(quadratic.GetOptima(Vec({10, 5, 2, M, 2, 5, 10}), 1.0f, true, true, value), 4.0f, 1e-4f);
    EXPECT_NEAR(value, 1.0f, 1e-4f);
}

// A fit matrix whose width is not the window's is an internal-invariant
// failure, not a result of -99: a set-up whose degree is not below its
// length keeps the 1-by-1 matrix of -99, and so does a fit matrix stored for
// another length.
TEST(Derivate, AFitMatrixOfAnotherWidthIsAnInternalInvariantFailure)
{
    const auto values = Vec({1, 4, 9, 16, 25, 36, 49, 64, 81});
    const auto unfit = Make(3, 3);
    ASSERT_EQ(1, unfit.mFitMatrix.SizeColumns());
    EXPECT_EQ(M, unfit.mFitMatrix[1][1]);
    EXPECT_EQ("miNumColumns == Vec.Size()", Violated([&] { unfit.DoDerivate(values, 1, 1.0f, true); }));
    EXPECT_EQ("miNumColumns == Vec.Size()", Violated([&] { unfit.Coefficients(Vec({1, 2, 3})); }));

    auto other = Make(2, 5);
    other.mFitMatrix = Make(2, 7).mFitMatrix;
    EXPECT_EQ("miNumColumns == Vec.Size()", Violated([&] { other.DoDerivate(values, 2, 1.0f, false); }));
    // A window with a gap is fitted on its own points, without the fit
    // matrix: still a value.
    const auto gap = other.Coefficients(Vec({1, 4, M, 16, 25}));
    ASSERT_EQ(3, gap.Size());
    EXPECT_NEAR(2.0f * gap[3], 2.0f, 1e-4f);
    // A vector shorter than the window never reaches a fit: -99 throughout.
    NCDataVector<float> shortRow;
    EXPECT_EQ("", Violated([&] { shortRow = unfit.DoDerivate(Vec({1, 2}), 1, 1.0f, true); }));
    EXPECT_EQ(2, shortRow.GetNumMisVal());

    // A window of length 1 with the matrix of -99 (width 1) is fitted and
    // gives -99.
    const auto single = Make(2, 1);
    const auto ones = single.DoDerivate(Vec({1, 2, 3}), 0, 1.0f, true);
    EXPECT_EQ(3, ones.GetNumMisVal());
}
} // namespace kr_test_DerivateTest
