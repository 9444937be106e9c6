/*
 * Checks NCSparseMatrix on small matrices worked out by hand: element access, products,
 * arithmetic, differencing, LU solving and inversion. FromRows and Vec build the operands through
 * the element setters, and ExpectDense turns a result into a dense matrix and compares it entry by
 * entry. Rows and columns count from 1, and -99 marks a missing value. A position can hold a
 * stored entry, a missing mark or neither, so several tests ask Has and IsMisVal besides reading
 * the value, because an absent entry reads as 0 too.
 */
#include "nc/mat/SparseMatrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kr_test_SparseMatrixTest
{

namespace
{
using SM = NCSparseMatrix<double>;
using SV = NCSparseVector<double>;

// The first row sets the column count, so later rows must be at least that long or the copy reads
// past their end. Zeros are passed to the setter as well, which does not store them.
SM FromRows(const std::vector<std::vector<double>>& rows)
{
    const int n = static_cast<int>(rows.size());
    const int m = n ? static_cast<int>(rows[0].size()) : 0;
    SM a(n, m);
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= m; ++j)
            a(i, j, rows[static_cast<std::size_t>(i - 1)][static_cast<std::size_t>(j - 1)]);
    return a;
}

// With the default tolerance of 0 EXPECT_NEAR demands exact equality. A wrong shape ends only this
// helper and not the calling test, since ASSERT_EQ returns from the function it stands in.
void ExpectDense(const SM& a, const std::vector<std::vector<double>>& expected, double tol = 0.0)
{
    const NCDataMatrix<double> d = a.GetDataMatrix();
    ASSERT_EQ(d.SizeRows(), static_cast<int>(expected.size()));
    for (int i = 1; i <= d.SizeRows(); ++i) {
        ASSERT_EQ(d.SizeColumns(), static_cast<int>(expected[static_cast<std::size_t>(i - 1)].size()));
        for (int j = 1; j <= d.SizeColumns(); ++j)
            EXPECT_NEAR(d[i][j], expected[static_cast<std::size_t>(i - 1)][static_cast<std::size_t>(j - 1)], tol)
                << "(" << i << ", " << j << ")";
    }
}

// Indexes that are not listed stay absent: Vec(3, {{1, 2}, {3, 5}}) reads as (2, 0, 5) but holds
// two entries.
SV Vec(int n, std::initializer_list<std::pair<int, double>> entries)
{
    SV v(n, 0.0);
    for (const auto& e : entries)
        v(e.first, e.second);
    return v;
}
} // namespace

TEST(SparseMatrixTest, ShapeAndElementSetter)
{
    SM a(3, 4);
    EXPECT_EQ(a.SizeRows(), 3);
    EXPECT_EQ(a.SizeColumns(), 4);
    EXPECT_EQ(a[2][3], 0.0);
    EXPECT_THROW(a[0], PreconditionViolation);
    EXPECT_THROW(a[4], PreconditionViolation);

    a(2, 3, 7.0);
    a(2, 3, 0.0); // a zero is never written through the element setter
    EXPECT_EQ(a[2][3], 7.0);
    // Unlike a zero, a missing mark does replace the stored 7.
    a(2, 3, -99.0);
    EXPECT_TRUE(a[2].IsMisVal(3));
    EXPECT_EQ(a.GetDataMatrix()[2][3], -99.0);

    a(3, 1, 5.0);
    // Row 3 moves up into the gap, so the 5 written at (3, 1) is then read at (2, 1).
    a.erase(2);
    EXPECT_EQ(a.SizeRows(), 2);
    EXPECT_EQ(a.SizeColumns(), 4);
    EXPECT_EQ(a[2][1], 5.0);
    // Only an existing row can be erased.
    for (int row : {0, 3, -1}) {
        EXPECT_THROW(a.erase(row), PreconditionViolation) << row;
        EXPECT_EQ(a.SizeRows(), 2);
    }

    // Writing beyond the row count grows the matrix with rows of full length.
    SM g(1, 2);
    g(3, 2, 4.0);
    EXPECT_EQ(g.SizeRows(), 3);
    EXPECT_EQ(g[3][2], 4.0);
    ExpectDense(g, {{0, 0}, {0, 0}, {0, 4}});
}

TEST(SparseMatrixTest, DenseConstructionKeepsMarks)
{
    NCDataMatrix<float> d(2, 3, 0.0f);
    d(1, 1, 1.0f);
    d(2, 3, -99.0f);
    d(2, 2, 4.0f);
    const SM s(d);
    EXPECT_EQ(s.SizeRows(), 2);
    EXPECT_EQ(s.SizeColumns(), 3);
    EXPECT_TRUE(s[2].IsMisVal(3));
    // The values used are exact in both float and double, so the way through the double matrix and
    // back can be compared with plain equality.
    const NCDataMatrix<float> back = s.GetNCFloatMatrix();
    EXPECT_EQ(back.GetNumMisVal(), 1);
    EXPECT_EQ(back[2][2], 4.0f);
}

TEST(SparseMatrixTest, ProductsFollowTheShapeRule)
{
    const SM A = FromRows({{1, 2, 0}, {0, 1, 3}});
    const SM B = FromRows({{1, 0}, {2, 1}, {0, 4}});
    // Entry (2, 2) is 0*0 + 1*1 + 3*4 = 13.
    ExpectDense(A * B, {{5, 2}, {2, 13}});
    const SM Bt = FromRows({{1, 2, 0}, {0, 1, 4}}); // 2 x 3: this times its transpose
    ExpectDense(A * Bt, {{5, 2}, {2, 13}});
    // A has 3 columns, which match both the rows and the columns of a 3 x 3 operand, so the shapes
    // alone cannot tell the plain product from the one with the transpose. The call must throw.
    const SM C(3, 3);
    EXPECT_THROW(A * C, PreconditionViolation);

    SM sq(2, 3);
    sq(1, 1, 1.0);
    sq(1, 2, 1.0);
    sq(2, 3, 1.0);
    // The result is the matrix times its own transpose, 2 x 2 here. Rows (1, 1, 0) and (0, 0, 1)
    // give 2 and 1 on the diagonal, and their inner product of 0 is not stored.
    const SM s = sq.Squared();
    EXPECT_EQ(s[1][1], 2.0);
    EXPECT_EQ(s[2][2], 1.0);
    EXPECT_FALSE(s[1].Has(2));
    EXPECT_FALSE(s[2].Has(1));

    SM I(3, 3);
    for (int k = 1; k <= 3; ++k)
        I(k, k, 1.0);
    SV v = Vec(3, {{1, 4}, {3, 5}});
    v(2, -99.0);
    // The missing value adds nothing to the product: index 2 of the result is plainly absent and
    // carries no mark.
    const SV r = I * v;
    EXPECT_EQ(r[1], 4.0);
    EXPECT_EQ(r[3], 5.0);
    EXPECT_FALSE(r.Has(2));
    EXPECT_FALSE(r.IsMisVal(2));

    SM t(2, 2);
    t(1, 2, -99.0);
    t(1, 1, 3.0);
    // Transposing carries over stored entries but drops missing marks, so (2, 1) is neither stored
    // nor missing.
    const SM tt = t.Transpose();
    EXPECT_FALSE(tt[2].Has(1));
    EXPECT_FALSE(tt[2].IsMisVal(1));
    EXPECT_EQ(tt[1][1], 3.0);
}

TEST(SparseMatrixTest, ArithmeticAndDiagonal)
{
    SM a(3, 3);
    a.AddDiagVector(Vec(3, {{1, 2}, {3, 5}}));
    ExpectDense(a, {{2, 0, 0}, {0, 0, 0}, {0, 0, 5}});
    // A diagonal that sums to exactly 0 is cleared, not left at its old value.
    a.AddDiagVector(Vec(3, {{1, -2}}));
    EXPECT_FALSE(a[1].Has(1));
    EXPECT_THROW(a.AddDiagVector(Vec(2, {{1, 1}})), PreconditionViolation);

    const SM x = FromRows({{1, 2}, {3, 4}});
    const SM y = FromRows({{1, 0}, {0, 4}});
    ExpectDense(x + y, {{2, 2}, {3, 8}});
    ExpectDense(x - y, {{0, 2}, {3, 0}});
    ExpectDense(x * 2.0, {{2, 4}, {6, 8}});
    NCDataVector<double> w(2, 2.0);
    ExpectDense(x.DotMultiply(w), {{2, 4}, {6, 8}});
}

TEST(SparseMatrixTest, DiffAndPenaltyMatrix)
{
    SM I4(4, 4);
    for (int k = 4; k >= 1; --k)
        I4(k, k, 1.0);
    SM d = I4;
    // Each order subtracts neighbouring rows and costs one row: the 4 x 4 identity becomes the 2 x
    // 4 matrix of second differences.
    NCMatUtilities::Diff(d, 2);
    ExpectDense(d, {{1, -2, 1, 0}, {0, 1, -2, 1}});
    SM same = I4;
    NCMatUtilities::Diff(same, 0);
    EXPECT_EQ(same.SizeRows(), 4);
    SM I3(3, 3);
    for (int k = 3; k >= 1; --k)
        I3(k, k, 1.0);
    // Three rows allow only two differences, so a higher order stops at one row instead of
    // emptying the matrix.
    NCMatUtilities::Diff(I3, 5);
    EXPECT_EQ(I3.SizeRows(), 1);

    // The expected matrices equal D'D, where D is the identity differenced twice or until one row
    // is left. For size 3, D is (1, -2, 1), which gives 4 in the middle; size 2 gets only a first
    // difference, and size 1 stays the identity.
    ExpectDense(SM::GetHWMatrix(5),
                {{1, -2, 1, 0, 0}, {-2, 5, -4, 1, 0}, {1, -4, 6, -4, 1}, {0, 1, -4, 5, -2}, {0, 0, 1, -2, 1}});
    ExpectDense(SM::GetHWMatrix(4), {{1, -2, 1, 0}, {-2, 5, -4, 1}, {1, -4, 5, -2}, {0, 1, -2, 1}});
    ExpectDense(SM::GetHWMatrix(3), {{1, -2, 1}, {-2, 4, -2}, {1, -2, 1}});
    ExpectDense(SM::GetHWMatrix(2), {{1, -1}, {-1, 1}});
    ExpectDense(SM::GetHWMatrix(1), {{1}});
    EXPECT_EQ(SM::GetHWMatrix(0).SizeRows(), 0);

    // A difference row sums to 0, so the rows of D'D do too. Size 1 is left out because its single
    // row sums to 1.
    for (int n = 2; n <= 9; ++n) {
        const SM h = SM::GetHWMatrix(n);
        const NCDataMatrix<double> dd = h.GetDataMatrix();
        const NCDataMatrix<float> df = NCSparseMatrix<float>::GetHWMatrix(n).GetNCFloatMatrix();
        for (int i = 1; i <= n; ++i) {
            double sum = 0;
            for (int j = 1; j <= n; ++j) {
                sum += dd[i][j];
                EXPECT_EQ(static_cast<float>(dd[i][j]), df[i][j]);
            }
            EXPECT_EQ(sum, 0.0) << "n = " << n << ", row " << i;
        }
    }
}

TEST(SparseMatrixTest, LUDecompositionAndSolve)
{
    const SM A = FromRows({{4, 2}, {2, 3}});
    SM f = A;
    // The permutation needs one element more than the matrix has rows. In these cases element 0
    // ends as the size plus the number of row exchanges, and the elements from 1 on name the
    // source rows.
    std::vector<int> P(3, 0);
    EXPECT_EQ(A.LUPDecompose(f, 1e-7, P), 1);
    EXPECT_EQ(P, (std::vector<int>{2, 1, 2}));
    // L's multiplier 2 / 4 is kept below the diagonal, and U's last pivot is 3 - 0.5 * 2 = 2.
    EXPECT_EQ(f[2][1], 0.5);
    EXPECT_EQ(f[2][2], 2.0);
    // Forward substitution gives (2, 5 - 0.5 * 2) = (2, 4). Going back, x2 = 4 / 2 = 2 and x1 = (2
    // - 2 * 2) / 4 = -0.5.
    const SV x = A / Vec(2, {{1, 2}, {2, 5}});
    EXPECT_DOUBLE_EQ(x[1], -0.5);
    EXPECT_DOUBLE_EQ(x[2], 2.0);

    const SM E = FromRows({{0, 1}, {1, 0}});
    SM fe = E;
    EXPECT_EQ(E.LUPDecompose(fe, 1e-7, P), 1);
    // The zero in the first pivot position forces one exchange, so element 0 is 2 + 1 = 3.
    EXPECT_EQ(P, (std::vector<int>{3, 2, 1}));
    const SV xe = E / Vec(2, {{1, 3}, {2, 4}});
    EXPECT_EQ(xe[1], 4.0);
    EXPECT_EQ(xe[2], 3.0);

    // Exact cancellation leaves a zero in U, not the old entry.
    const SM S = FromRows({{2, 1}, {4, 2}});
    SM fs = S;
    // Decomposing still reports success for this singular matrix, because the last pivot is not
    // held against the tolerance; solving with it is what must fail.
    EXPECT_EQ(S.LUPDecompose(fs, 1e-7, P), 1);
    EXPECT_EQ(P, (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(fs[1][1], 4.0);
    EXPECT_EQ(fs[2][1], 0.5);
    EXPECT_FALSE(fs[2].Has(2));

    SM one(1, 1);
    one(1, 1, 1e-30);
    std::vector<int> P1(2, 0);
    // A 1 x 1 matrix succeeds although its entry is far below the tolerance. The same object
    // serves as source and target here.
    EXPECT_EQ(one.LUPDecompose(one, 1e-7, P1), 1);
    const SM tiny = FromRows({{1e-9, 1}, {1e-9, 2}});
    SM ft = tiny;
    EXPECT_EQ(tiny.LUPDecompose(ft, 1.1920928955078125e-07, P), 0);
}

TEST(SparseMatrixTest, SolvingASingularSystemIsAnError)
{
    const SV b = Vec(2, {{1, 1}, {2, 1}});
    // Failed decomposition (pivot below the tolerance), an exactly cancelled
    // last pivot, an empty column and a 1 x 1 zero: never a result.
    for (const SM& A : {FromRows({{1e-9, 1}, {1e-9, 2}}), FromRows({{2, 1}, {4, 2}}), FromRows({{1, 0}, {1, 0}})})
        EXPECT_THROW(A / b, NCError);
    SM zero(1, 1);
    EXPECT_THROW(zero / Vec(1, {{1, 1}}), NCError);
}

TEST(SparseMatrixTest, SolveTreatsMissingRightHandSideAsZeroAndRestoresIt)
{
    const SM A = FromRows({{2, 1, 0}, {1, 3, 1}, {0, 1, 4}});
    SV b = Vec(3, {{1, 3}, {3, 5}});
    b(2, -99.0);
    const SV x = A / b;
    // Solution of A x = (3, 0, 5).
    const double det = 2 * (12 - 1) - 1 * (4 - 0);
    // Cramer's rule with the right-hand side in column 1: 38 / 18. The code must have read the
    // missing b(2) as 0 to get there.
    EXPECT_NEAR(x[1], (3 * 11 - 1 * (0 * 4 - 5 * 1)) / det, 1e-12);
    // The solve must leave the caller's vector as it was, both the mark and the value that missing
    // indexes read as.
    EXPECT_TRUE(b.IsMisVal(2));
    EXPECT_EQ(b.GetMissingFill(), -99.0);
    EXPECT_EQ(x.size(), 3);

    // A banded system of the baseline's kind against a dense solution.
    const int n = 12;
    SM H = SM::GetHWMatrix(n) * 100.0;
    SV w(n, 0.0);
    for (int k = 1; k <= n; ++k)
        w(k, 0.5 + 0.05 * k);
    // The penalty matrix alone is singular, since its rows sum to 0. The positive weights on the
    // diagonal make the system solvable.
    H.AddDiagVector(w);
    SV rhs(n, 0.0);
    for (int k = 1; k <= n; ++k)
        rhs(k, std::sin(k));
    SV sol = rhs;
    sol / H; // in place: sol becomes H^-1 rhs
    // Multiplying back tests the solution without needing a reference: H times the result must
    // give the right-hand side again.
    const SV back = H * sol;
    for (int k = 1; k <= n; ++k)
        EXPECT_NEAR(back[k], rhs[k], 1e-9);
    EXPECT_EQ(sol.GetMissingFill(), -99.0);
}

TEST(SparseMatrixTest, Inverse)
{
    SM d = FromRows({{2, 0}, {0, 4}});
    d.TransformToInverse();
    ExpectDense(d, {{0.5, 0}, {0, 0.25}});
    SM e = FromRows({{0, 1}, {1, 0}});
    // Both diagonal entries are 0, so the inversion has to exchange rows. This permutation is its
    // own inverse.
    e.TransformToInverse();
    ExpectDense(e, {{0, 1}, {1, 0}});
    SM t = FromRows({{2, -1, 0}, {-1, 2, -1}, {0, -1, 2}});
    t.TransformToInverse();
    ExpectDense(t, {{0.75, 0.5, 0.25}, {0.5, 1, 0.5}, {0.25, 0.5, 0.75}}, 1e-12);
    // Eliminating with row 1 leaves row 2 as (0, 0, 1), an entry right of
    // the diagonal, which is traded against row 3 until the diagonal is reached.
    SM r = FromRows({{1, 1, 0}, {1, 1, 1}, {0, 1, 0}});
    r.TransformToInverse();
    ExpectDense(r, {{1, 0, -1}, {0, 0, 1}, {-1, 1, 0}});
    // Singular matrices are reported, not looped on: a column without any
    // entry, and a row whose entry right of the diagonal is traded against an
    // empty row without ever changing.
    SM z = FromRows({{1, 0}, {1, 0}});
    EXPECT_THROW(z.TransformToInverse(), NCError);
    SM loop = FromRows({{1, 0, 0}, {0, 0, 1}, {0, 0, 0}});
    EXPECT_THROW(loop.TransformToInverse(), NCError);
}
} // namespace kr_test_SparseMatrixTest
