// Multiblock numeric helpers against numpy references
// (tests/fixtures/moca/gen_moca_numerics_reference.py) and hand-checked cases.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ContainerTestUtil.h"
#include "nc/mat/MOCANumerics.h"
#include "nc/util/NCError.h"

namespace kr_test_MOCANumericsTest
{

using ctest::FV;
using ctest::Mat;
using ctest::Values;

namespace
{
// Checks the multiblock numeric helpers in two ways: against values parsed from a text fixture,
// and against small cases worked by hand. Ref() fills this struct once, reading the fixture
// strictly in line order, and the PCA and GetTP tests share it read-only. Nested vectors here
// count from 0 and the matrices from 1, so comparisons shift the index by one. PCA components are
// compared up to a sign, GetTP results with their sign.
struct Reference
{
    NCDataMatrix<float> X;
    std::vector<double> v;                 // explained value of each rank-a truncation
    std::vector<std::vector<double>> p, t; // two components
    NCDataMatrix<float> W;
    std::vector<std::vector<double>> T, P; // GetTP result
};

// Parsing stops at the first token that is not a number. A blank line or the end of the stream
// gives an empty vector.
std::vector<double> Line(std::istream& in)
{
    std::string s;
    std::getline(in, s);
    std::istringstream ls(s);
    std::vector<double> out;
    for (double d = 0; ls >> d;)
        out.push_back(d);
    return out;
}

// The first row sets the column count, so no later row may be longer; a shorter one keeps -99, the
// missing marker, in its tail. An empty list throws at rows.at(0).
NCDataMatrix<float> ToMatrix(const std::vector<std::vector<double>>& rows)
{
    NCDataMatrix<float> m(static_cast<int>(rows.size()), static_cast<int>(rows.at(0).size()), -99.0F);
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (std::size_t j = 0; j < rows[i].size(); ++j)
            m(static_cast<int>(i + 1), static_cast<int>(j + 1), static_cast<float>(rows[i][j]));
    return m;
}

const Reference& Ref()
{
    static const Reference r = [] {
        Reference ref;
        std::ifstream in(std::filesystem::path(KR_TEST_DATA_DIR) / "moca" / "numerics_reference.txt");
        // ASSERT_TRUE needs a function returning void, so it cannot be used in this lambda.
        // Without the fixture the run goes on to nk.at(0), which throws on the empty line.
        EXPECT_TRUE(in.good());
        const auto nk = Line(in);
        std::vector<std::vector<double>> x, w;
        for (int i = 0; i < static_cast<int>(nk.at(0)); ++i)
            x.push_back(Line(in));
        ref.X = ToMatrix(x);
        ref.v = Line(in);
        // The lines alternate by component: loadings p, then scores t.
        for (int a = 0; a < 2; ++a) {
            ref.p.push_back(Line(in));
            ref.t.push_back(Line(in));
        }
        // A braced list is evaluated left to right, so the first line read is sure to become the
        // first weight row.
        w = {Line(in), Line(in)};
        ref.W = ToMatrix(w);
        // T has one line per row of X and P one per column, so X must be built before these loops.
        for (int i = 0; i < ref.X.SizeRows(); ++i)
            ref.T.push_back(Line(in));
        for (int j = 0; j < ref.X.SizeColumns(); ++j)
            ref.P.push_back(Line(in));
        return ref;
    }();
    return r;
}

// Row a of M equals ref up to a common sign.
void ExpectRowUpToSign(const NCDataMatrix<float>& M, int a, const std::vector<double>& ref, double tol)
{
    ASSERT_EQ(M.SizeColumns(), static_cast<int>(ref.size()));
    // The first element alone decides the sign for the whole row; a zero product leaves it
    // unchanged.
    const double sign = (M[a][1] * ref[0] < 0) ? -1.0 : 1.0;
    for (int j = 1; j <= M.SizeColumns(); ++j)
        EXPECT_NEAR(sign * M[a][j], ref[j - 1], tol) << "row " << a << " column " << j;
}
} // namespace

TEST(MOCANumerics, PCAStopsAtTheLimit)
{
    const Reference& ref = Ref();
    struct Case
    {
        int nComp;
        // Explained value a component must reach to be kept. With 0.01 the third, 0.0002, ends the
        // automatic count at two.
        double limit;
        int expected;
    };
    // v = (3.97, 1.03, 0.0002, ...): automatic stops after two; a limit of 2
    // drops the second component; fixed counts are honoured.
    for (const Case c : {Case{-1, 0.01, 2}, Case{2, 2.0, 1}, Case{1, 0.01, 1}, Case{2, 0.01, 2}}) {
        NCDataMatrix<float> T, P;
        std::vector<double> explained;
        PCA(ref.X, T, P, nullptr, c.nComp, c.limit, &explained, 200);
        SCOPED_TRACE(::testing::Message() << "nComp " << c.nComp << " limit " << c.limit);
        ASSERT_EQ(T.SizeRows(), c.expected);
        ASSERT_EQ(P.SizeRows(), c.expected);
        // PCA stores components as rows and observations as columns, the transpose of what GetTP
        // returns.
        EXPECT_EQ(T.SizeColumns(), ref.X.SizeRows());
        ASSERT_EQ(explained.size(), static_cast<std::size_t>(c.expected));
        for (int a = 1; a <= c.expected; ++a) {
            // The tolerance is relative above 1 and absolute below: 3.97 may differ by about 4e-4.
            EXPECT_NEAR(explained[a - 1], ref.v[a - 1], 1e-4 * std::max(1.0, ref.v[a - 1]));
            ExpectRowUpToSign(P, a, ref.p[a - 1], 2e-4);
            ExpectRowUpToSign(T, a, ref.t[a - 1], 2e-3);
        }
    }
    // Without an explained list.
    NCDataMatrix<float> T, P;
    PCA(ref.X, T, P, nullptr, -1, 0.01, nullptr, 200);
    EXPECT_EQ(T.SizeRows(), 2);
}

TEST(MOCANumerics, PCAAutomaticCountStopsAtTwenty)
{
    NCDataMatrix<float> X(25, 25, 0.0F);
    unsigned s = 12345U;
    for (int i = 1; i <= 25; ++i)
        for (int j = 1; j <= 25; ++j) {
            // Unsigned arithmetic wraps by definition, so the matrix is the same on every run.
            s = s * 1103515245U + 12345U;
            // The remainder 0 to 10006 maps to values from -5.0 to 5.006.
            X(i, j, static_cast<float>((s >> 8) % 10007U) / 1000.0F - 5.0F);
        }
    NCDataMatrix<float> T, P;
    std::vector<double> explained;
    // No explained value falls below a limit of -1e30, so only the cap can end the count; 25
    // columns leave room for more than 20.
    PCA(X, T, P, nullptr, -1, -1e30, &explained, 500);
    EXPECT_EQ(T.SizeRows(), 20);
    EXPECT_EQ(P.SizeRows(), 20);
    EXPECT_EQ(explained.size(), 20U);
}

TEST(MOCANumerics, PCACoreErrorKeepsOutputs)
{
    const NCDataMatrix<float> X(4, 3, -99.0F); // nothing to fit
    // The old contents have shapes that no result for a 4 x 3 matrix would have, so a resize or a
    // clear would show as well as an overwrite.
    NCDataMatrix<float> T = Mat<float>({{1.0F, 2.0F}});
    NCDataMatrix<float> P = Mat<float>({{3.0F}});
    std::vector<double> explained{0.5};
    PCA(X, T, P, nullptr, 2, 0.01, &explained, 200);
    EXPECT_EQ(Values(T), Values(Mat<float>({{1.0F, 2.0F}})));
    EXPECT_EQ(Values(P), Values(Mat<float>({{3.0F}})));
    EXPECT_EQ(explained, std::vector<double>{0.5});
}

TEST(MOCANumerics, GetTPMatchesRegression)
{
    const Reference& ref = Ref();
    NCDataMatrix<float> T, P;
    // Each row of W is one component's weights over the columns of X.
    GetTP(ref.X, ref.W, T, P);
    ASSERT_EQ(T.SizeRows(), ref.X.SizeRows());
    ASSERT_EQ(T.SizeColumns(), 2);
    ASSERT_EQ(P.SizeRows(), ref.X.SizeColumns());
    ASSERT_EQ(P.SizeColumns(), 2);
    for (int i = 1; i <= T.SizeRows(); ++i)
        for (int a = 1; a <= 2; ++a)
            EXPECT_NEAR(T[i][a], ref.T[i - 1][a - 1], 1e-4 * std::max(1.0, std::abs(ref.T[i - 1][a - 1])));
    for (int j = 1; j <= P.SizeRows(); ++j)
        for (int a = 1; a <= 2; ++a)
            EXPECT_NEAR(P[j][a], ref.P[j - 1][a - 1], 1e-4 * std::max(1.0, std::abs(ref.P[j - 1][a - 1])));
}

TEST(MOCANumerics, GetTPRefusesScoresWhoseCrossProductHasNoInverse)
{
    // Two equal weight rows give two equal score columns: T' T is singular,
    // and loadings taken through it would be meaningless numbers.
    const NCDataMatrix<float> X = Mat<float>({{1.0F, 2.0F}, {3.0F, 1.0F}, {0.0F, 4.0F}});
    // Both weight rows give the scores (2.2, 2.6, 3.2), so all four entries of T' T are 21.84 and
    // its determinant is zero.
    const NCDataMatrix<float> W = Mat<float>({{0.6F, 0.8F}, {0.6F, 0.8F}});
    NCDataMatrix<float> T, P;
    EXPECT_THROW(GetTP(X, W, T, P), NCError);
}

TEST(MOCANumerics, MulVecsProducts)
{
    const auto a = FV({1.0F, 2.0F});
    const auto b = FV({3.0F, 4.0F, 5.0F});
    // Each flag says whether that vector stands as a column (true) or a row (false). Column times
    // row gives the 2 x 3 outer product.
    EXPECT_EQ(Values(MulVecs(a, b, true, false)), Values(Mat<float>({{3, 4, 5}, {6, 8, 10}})));
    // Row times column is the inner product: 3 - 4 + 10 = 9.
    EXPECT_EQ(Values(MulVecs(b, FV({1.0F, -1.0F, 2.0F}), false, true)), Values(Mat<float>({{9}})));
    // The two other combinations with a single-value side.
    EXPECT_EQ(Values(MulVecs(FV({2.0F}), b, false, false)), Values(Mat<float>({{6, 8, 10}})));
    EXPECT_EQ(Values(MulVecs(a, FV({3.0F}), true, true)), Values(Mat<float>({{3}, {6}})));
}

TEST(MOCANumerics, NormalizeRowsAndColumns)
{
    // Row one has length 5. In row three only the 2 counts, so it becomes 1.
    auto m = Mat<float>({{3, 4}, {0, 0}, {-99, 2}});
    NormalizeRows(m);
    // Zero rows stay zero; missing elements stay missing and are skipped.
    EXPECT_EQ(Values(m), Values(Mat<float>({{0.6F, 0.8F}, {0, 0}, {-99, 1}})));
    EXPECT_EQ(m.GetNumMisVal(), 1);

    // The last column has length 13 over its two present values, 5 and 12.
    auto c = Mat<float>({{3, 0, -99}, {4, 0, 5}, {-99, 0, 12}});
    NormalizeColumns(c);
    EXPECT_EQ(Values(c), Values(Mat<float>({{0.6F, 0, -99}, {0.8F, 0, 5.0F / 13.0F}, {-99, 0, 12.0F / 13.0F}})));
}

TEST(MOCANumerics, HorzcatSideBySide)
{
    const auto a = Mat<float>({{1, 2}, {3, 4}});
    const auto b = Mat<float>({{5}, {-99}});
    // The empty matrix adds no columns and does not clash with the two rows of the others.
    const auto r = horzcat({NCDataMatrix<float>(), a, b});
    EXPECT_EQ(Values(r), Values(Mat<float>({{1, 2, 5}, {3, 4, -99}})));
    EXPECT_TRUE(ctest::CountsExact(r));
    EXPECT_EQ(horzcat({}).SizeRows(), 0);
}

TEST(MOCANumerics, BlockWeightSignAndKeptDirections)
{
    struct SignCase
    {
        std::vector<float> in, out;
    };
    const std::vector<SignCase> signs{
        {{0.3F, -0.2F}, {0.3F, -0.2F}},              // one positive, one not: a tie keeps the sign
        {{-0.3F, -0.2F, 0.4F}, {0.3F, 0.2F, -0.4F}}, // fewer positive: negated
        {{0.0F, -0.5F, 0.7F}, {-0.0F, 0.5F, -0.7F}}, // zero counts as not positive
        {{0.5F, 0.5F, -0.1F}, {0.5F, 0.5F, -0.1F}},
    };
    for (const auto& c : signs) {
        NCDataVector<float> w(static_cast<int>(c.in.size()), 0.0F);
        for (std::size_t j = 0; j < c.in.size(); ++j)
            w(static_cast<int>(j) + 1, c.in[j]);
        OrientBlockWeights(w);
        // EXPECT_EQ treats 0.0 and -0.0 as equal, so the sign of the zero in the third case is not
        // checked.
        for (std::size_t j = 0; j < c.in.size(); ++j)
            EXPECT_EQ(w[static_cast<int>(j) + 1], c.out[j]);
    }
    // sqrt(e) = (2, 1, 0.02) of sum 3.02: ratios 0.662, 0.331, 0.0066.
    EXPECT_EQ(CountKeptDirections({4.0, 1.0, 0.0004}), 2);
    // The last root is 0.1 of 3.1, a ratio of 0.032, which is kept; the cut-off lies between that
    // and 0.0066.
    EXPECT_EQ(CountKeptDirections({4.0, 1.0, 0.01}), 3);
    EXPECT_EQ(CountKeptDirections({}), 0);
    // A value that is not a number makes every ratio fail.
    EXPECT_EQ(CountKeptDirections({1.0, std::nan(""), 1.0}), 0);
}
} // namespace kr_test_MOCANumericsTest
