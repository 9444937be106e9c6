#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "NumericsFixture.h"
#include "nc/mat/DataMatrix.h"
#include "utl/Precondition.h"

using namespace numerics_test;

namespace
{
const float kNotMissing = std::nextafter(-99.0f, -1000.0f);

::testing::AssertionResult Holds(const NCDataMatrix<float>& m, std::initializer_list<float> values)
{
    auto it = values.begin();
    for (int i = 1; i <= m.SizeRows(); ++i)
        for (int j = 1; j <= m.SizeColumns(); ++j, ++it)
            if (m[i][j] != *it)
                return ::testing::AssertionFailure()
                       << "(" << i << "," << j << ") = " << m[i][j] << " expected " << *it;
    return CountsAgree(m);
}
} // namespace

TEST(Elementwise, DifferenceAndSum)
{
    const auto a = Mat(2, 2, {1, -99, 3, 4});
    const auto b = Mat(2, 2, {0.5f, 1, -99, 2});
    EXPECT_TRUE(Holds(a - b, {0.5f, -99, -99, 2}));

    auto c = a;
    c -= b;
    EXPECT_TRUE(Holds(c, {0.5f, -99, -99, 2}));
    EXPECT_TRUE(Holds(a, {1, -99, 3, 4})); // the copy is untouched
    auto d = a;
    d += b;
    EXPECT_TRUE(Holds(d, {1.5f, -99, -99, 6}));
    auto e = a;
    const auto& sameAsE = e; // a self-subtraction, through a name the compiler does not question
    e -= sameAsE;
    EXPECT_TRUE(Holds(e, {0, -99, 0, 0}));

    // Bound to the right operand: Other := X - Other.
    auto other = b;
    a.SubMat(other, other);
    EXPECT_TRUE(Holds(other, {0.5f, -99, -99, 2}));

    auto wrong = Mat(1, 2, {1, 2});
    EXPECT_THROW(wrong -= a, PreconditionViolation);

    // The difference needs a result of the operands' shape: with fewer rows
    // it would stop partway with its counts cleared, with more rows or
    // other columns it would leave values its counts leave out. Each is
    // refused before anything changes.
    for (const auto& [rows, cols] : {std::pair{1, 2}, {3, 2}, {2, 3}, {2, 1}, {0, 0}}) {
        SCOPED_TRACE(testing::Message() << rows << " x " << cols);
        NCDataMatrix<float> r(rows, cols, -99.0f);
        if (rows > 0 && cols > 0)
            r(1, 1, 7.0f);
        const NCDataMatrix<float> before = r;
        r.ForceUnlink();
        try {
            a.SubMat(b, r);
            ADD_FAILURE() << "a result of another shape was taken";
        } catch (const PreconditionViolation& e) {
            EXPECT_EQ(e.Condition(), "rResult.SizeRows() == SizeRows() && rResult.SizeColumns() == SizeColumns()");
            EXPECT_EQ(e.Source(), "submodules/nc-lib/nc/mat/DataMatrix");
        }
        EXPECT_TRUE(SameBits(r, before));
        EXPECT_EQ(r.GetNumMisVal(), before.GetNumMisVal());
        EXPECT_TRUE(CountsAgree(r));
    }
}

TEST(Elementwise, ScalingByFactor)
{
    const auto a = Mat(2, 2, {1, -99, 3, 4});
    NCDataMatrix<float> r(2, 2, 0.0f);
    a.MulMat(2.0L, r);
    EXPECT_TRUE(Holds(r, {2, -99, 6, 8}));
    a.MulMat(-99.0L, r);
    EXPECT_EQ(r.GetNumMisVal(), 4);
    EXPECT_TRUE(CountsAgree(r));
    // A product of exactly -99 is a value, not a missing one.
    a.MulMat(-33.0L, r);
    EXPECT_TRUE(Holds(r, {-33, -99, kNotMissing, -132}));
}

TEST(Elementwise, RankOneUpdate)
{
    // Mode 0: no missing values anywhere.
    auto x = Mat(2, 2, {1, 2, 3, 4});
    x.AddVprimV(Vec({1, 2}), Vec({10, 20}), -1.0f);
    EXPECT_TRUE(Holds(x, {-9, -18, -17, -36}));

    // A missing rVec1(i) makes row i missing; a missing rVec2(j) column j.
    auto y = Mat(3, 2, {1, 2, 3, -99, 5, 6});
    y.AddVprimV(Vec({1, -99, 2}), Vec({1, -99}), 1.0f);
    EXPECT_TRUE(Holds(y, {2, -99, -99, -99, 7, -99}));

    // rVec1(i) = 99 with the factor -1 is an ordinary factor of -99: the row
    // is updated, not wiped.
    auto z = Mat(2, 2, {1, 2, 3, 4});
    z.AddVprimV(Vec({99, 1}), Vec({1, 0}), -1.0f);
    EXPECT_TRUE(Holds(z, {-98, 2, 2, 4}));
    // A sum of exactly -99 is stored as -99.00001 and not counted.
    auto w = Mat(1, 2, {1, -99});
    w.AddVprimV(Vec({100}), Vec({-1, 5}), 1.0f);
    EXPECT_TRUE(Holds(w, {kNotMissing, -99}));

    int total = 0;
    int cols[2] = {0, 0};
    NCDataMatrix<float> m(1, 2, 0.0f);
    const float values[2] = {1, 2};
    EXPECT_THROW(NCDataMatrix<float>::AddFV(m, 1.0f, values, 4, 1, total, cols), PreconditionViolation);
    EXPECT_THROW(x.AddVprimV(Vec({1}), Vec({1, 2}), 1.0f), PreconditionViolation);
}

TEST(Elementwise, RowsAndColumns)
{
    auto m = Mat(2, 3, {1, -99, 3, 4, 5, 6});
    m.MultiplyRow(1, -1.0L, 1);
    EXPECT_TRUE(Holds(m, {-1, -99, -3, 4, 5, 6}));
    m.MultiplyRow(1, 2.0L, 2);
    EXPECT_TRUE(Holds(m, {-1, -99, -3, -2, -99, -6}));
    m.MultiplyRow(1, -99.0L, 1);
    EXPECT_TRUE(Holds(m, {-99, -99, -99, -2, -99, -6}));

    auto c = Mat(3, 2, {1, 2, -99, 3, 4, 5});
    c.MultiplyColumn(1, 3.0L, 2);
    EXPECT_TRUE(Holds(c, {1, 3, -99, -99, 4, 12}));
    c.MultiplyColumn(2, -99.0L, 2);
    EXPECT_TRUE(Holds(c, {1, -99, -99, -99, 4, -99}));

    auto p = Mat(3, 3, {1, 2, -99, -99, 3, 7, 2, 4, -99});
    p.MultiplyColumns(1, 2, 3);
    EXPECT_TRUE(Holds(p, {1, 2, 2, -99, 3, -99, 2, 4, 8}));
    EXPECT_THROW(p.MultiplyColumns(1, 4, 3), PreconditionViolation);

    auto s = Mat(3, 1, {1, -99, -0.5f});
    s.SubtractFromColumn(1, 98.5L);
    EXPECT_TRUE(Holds(s, {-97.5f, -99, kNotMissing}));
    s.SubtractFromColumn(1, -99.0L);
    EXPECT_EQ(s.GetNumMisVal(), 3);
    EXPECT_TRUE(CountsAgree(s));
}

TEST(Elementwise, CentringAndScalingByVectors)
{
    auto m = Mat(2, 3, {1, 2, -99, 4, 5, 6});
    m.TransformToDotSubRowVector(Vec({1, -99, 2}));
    EXPECT_TRUE(Holds(m, {0, 2, -99, 3, 5, 4}));
    m.TransformToColumnScaled(Vec({2, 3, -99}));
    EXPECT_TRUE(Holds(m, {0, 6, -99, 6, 15, 4}));
    EXPECT_THROW(m.TransformToColumnScaled(Vec({1})), PreconditionViolation);

    const auto a = Mat(2, 2, {1, -99, 3, 4});
    NCDataMatrix<float> r(2, 2, 7.0f);
    a.DotMultiplyVectorImpl(Vec({2, -99}), r);
    EXPECT_TRUE(Holds(r, {2, 7, -99, -99}));
    auto self = a;
    self.DotMultiplyVectorImpl(Vec({2, 3}), self);
    EXPECT_TRUE(Holds(self, {2, -99, 9, 12}));

    NCDataMatrix<float> q(2, 2, 0.0f);
    a.DotPreDivideVectorImpl(Vec({2, 0}), q);
    // A zero divisor stores the quotient as it comes; where X is missing the
    // result is left untouched.
    EXPECT_EQ(q[1][1], 0.5f);
    EXPECT_EQ(q[1][2], 0.0f);
    EXPECT_EQ(q[2][1], 1.5f);
    EXPECT_EQ(q[2][2], std::numeric_limits<float>::infinity());
    const auto signs = Mat(1, 3, {-3, 0, 2});
    NCDataMatrix<float> z(1, 3, 7.0f);
    signs.DotPreDivideVectorImpl(Vec({0, 0, 0}), z);
    EXPECT_EQ(z[1][1], -std::numeric_limits<float>::infinity());
    EXPECT_TRUE(std::isnan(z[1][2]));
    EXPECT_EQ(z[1][3], std::numeric_limits<float>::infinity());
    EXPECT_EQ(z.GetNumMisVal(), 0);
    EXPECT_TRUE(CountsAgree(z));
    // A product or quotient of exactly -99 is a value: it is kept as the
    // float next to -99, not counted as missing.
    NCDataMatrix<float> p99(1, 2, 0.0f), q99(1, 2, 0.0f);
    Mat(1, 2, {49.5f, -33}).DotMultiplyVectorImpl(Vec({-2}), p99);
    EXPECT_TRUE(Holds(p99, {kNotMissing, 66}));
    Mat(1, 2, {198, -49.5f}).DotPreDivideVectorImpl(Vec({-2, 0.5f}), q99);
    EXPECT_TRUE(Holds(q99, {kNotMissing, kNotMissing}));
    auto selfq = a;
    selfq.DotPreDivideVectorImpl(Vec({-99, 4}), selfq);
    EXPECT_TRUE(Holds(selfq, {-99, -99, -99, 1}));
}
