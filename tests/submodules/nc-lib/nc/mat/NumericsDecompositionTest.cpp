#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "NumericsFixture.h"
#include "nc/mat/DataMatrix.h"
#include "nc/mat/SVD.h"
#include "nc/mat/LUDecomposition.h"
#include "nc/util/NCError.h"
#include "utl/Exception.h"
#include "utl/Precondition.h"

using namespace numerics_test;

namespace
{
class Decomposition : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { sRef = LoadReference("numerics_decomp.txt"); }
    static const RefBlock& R(const std::string& name) { return sRef.at(name); }
    static std::map<std::string, RefBlock> sRef;
};
std::map<std::string, RefBlock> Decomposition::sRef;
} // namespace

TEST_F(Decomposition, InverseAgainstNumpy)
{
    auto A = ToMatrix<float>(R("A"));
    ASSERT_TRUE(A.TransformToInverse());
    EXPECT_TRUE(MatchesReference(A, R("A_inv"), 2e-6));
    EXPECT_TRUE(CountsAgree(A));

    auto Ad = ToMatrix<double>(R("A"));
    ASSERT_TRUE(Ad.TransformToInverse());
    EXPECT_TRUE(MatchesReference(Ad, R("A_inv"), 1e-12));
}

TEST_F(Decomposition, InverseSmallCasesAndFailures)
{
    auto d = Mat(2, 2, {2, 0, 0, 4});
    ASSERT_TRUE(d.TransformToInverse());
    EXPECT_EQ(d[1][1], 0.5f);
    EXPECT_EQ(d[2][2], 0.25f);
    EXPECT_EQ(d[1][2], 0.0f);

    NCDataMatrix<float> empty;
    EXPECT_TRUE(empty.TransformToInverse());

    // An all-zero row: false, matrix unchanged.
    auto z = Mat(2, 2, {1, 2, 0, 0});
    const auto zCopy = z;
    EXPECT_FALSE(z.TransformToInverse());
    EXPECT_TRUE(SameBits(z, zCopy));

    // Badly scaled but regular rows are inverted.
    auto scaled = Mat(2, 2, {1e-12, 0, 0, 1e12});
    ASSERT_TRUE(scaled.TransformToInverse());
    EXPECT_FLOAT_EQ(scaled[1][1], 1e12f);

    // The checks name the inverse's source.
    auto withMissing = Mat(2, 2, {1, -99, 0, 1});
    auto notSquare = Mat(1, 2, {1, 2});
    for (auto& [m, condition] :
         {std::pair{&withMissing, "GetNumMisVal() == 0"}, std::pair{&notSquare, "SizeRows() == SizeColumns()"}}) {
        try {
            m->TransformToInverse();
            ADD_FAILURE() << condition;
        } catch (const PreconditionViolation& e) {
            EXPECT_EQ(e.Condition(), condition);
            EXPECT_EQ(e.Source(), "submodules/nc-lib/nc/mat/DataMatrix3");
        }
    }
}

// A matrix is refused exactly when the elimination meets a pivot of 0 (the
// matrix is singular, and going on through a 1e-20 pivot would report
// entries of about 1e20 as its inverse); any other pivot, however small, is
// divided by, so a regular matrix is inverted however close to singular.
template <typename T>
void InverseByPivotCases()
{
    constexpr int kBits = std::is_same_v<T, float> ? 20 : 49;
    const double e = std::ldexp(1.0, -kBits), big = std::ldexp(1.0, kBits);
    struct Case
    {
        const char* what;
        NCDataMatrix<T> m;
        bool inverted;
        std::vector<double> want; // the exact inverse, by rows, where known
    };
    const std::vector<Case> cases = {
        {"exact inverse with a pivot of one unit", Mat<T>(2, 2, {1, 1, 1, 1 + e}), true, {big + 1, -big, -big, big}},
        {"the same block in three rows",
         Mat<T>(3, 3, {1, 1, 0, 1, 1 + e, 0, 0, 0, 1}),
         true,
         {big + 1, -big, 0, -big, big, 0, 0, 0, 1}},
        {"singular, zero pivot", Mat<T>(2, 2, {1, 2, 2, 4}), false, {}},
        {"zero column", Mat<T>(3, 3, {1, 0, 2, 3, 0, 4, 5, 0, 6}), false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NCDataMatrix<T> m = c.m;
        EXPECT_EQ(m.TransformToInverse(), c.inverted);
        if (!c.inverted) {
            EXPECT_TRUE(SameBits(m, c.m));
            continue;
        }
        EXPECT_EQ(m.GetNumMisVal(), 0);
        for (int i = 1; i <= m.SizeRows(); ++i)
            for (int j = 1; j <= m.SizeColumns(); ++j)
                EXPECT_EQ(static_cast<double>(m[i][j]), c.want[static_cast<size_t>((i - 1) * m.SizeColumns() + j - 1)])
                    << i << "," << j;
    }
}

TEST(Inverse, RefusedOnlyThroughAZeroPivot)
{
    InverseByPivotCases<float>();
    InverseByPivotCases<double>();

    // ((1, 2, 3), (4, 5, 6), (7, 8, 9)) meets a zero pivot in float and is
    // refused, keeping its values.
    auto s = Mat(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    const auto copy = s;
    EXPECT_FALSE(s.TransformToInverse());
    EXPECT_TRUE(SameBits(s, copy));
    // These float entries (0.1 and the others rounded) form a regular
    // matrix, determinant about 1.3e-8: it is inverted.
    auto r = Mat(3, 3, {0.1, 0.2, 0.3, 1, 1, 1, 1.1, 1.2, 1.3});
    EXPECT_TRUE(r.TransformToInverse());
    EXPECT_EQ(r.GetNumMisVal(), 0);
    // In double the rounding of the elimination of the singular 1 .. 9 leaves
    // a pivot of about 1e-16: a pivot that is not 0 is divided by, as for
    // the regular matrices above, which it cannot be told from.
    auto sd = Mat<double>(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    EXPECT_TRUE(sd.TransformToInverse());
}

TEST(LUDecomposition, InterchangeParityAndZeroRow)
{
    float r1[3] = {0, 0, 1}, r2[3] = {0, 1, 0};
    float* a[3] = {nullptr, r1, r2};
    int indx[3] = {0, 0, 0};
    float d = 0;
    ASSERT_TRUE(NR_ludcmp(a, 2, indx, d));
    EXPECT_EQ(d, -1.0f);
    EXPECT_EQ(indx[1], 2);

    float z1[3] = {0, 1, 2}, z2[3] = {0, 0, 0};
    float* b[3] = {nullptr, z1, z2};
    EXPECT_FALSE(NR_ludcmp(b, 2, indx, d));
    EXPECT_EQ(z1[1], 1.0f);
    EXPECT_EQ(z1[2], 2.0f);
    EXPECT_TRUE(NR_ludcmp(b, 0, indx, d));
}

TEST_F(Decomposition, RegressionCoefficients)
{
    const auto X = Mat(2, 4, {1, 1, 1, 1, 1, 2, 3, 4});
    const auto Y = Mat(1, 4, {3, 5, 7, 9});
    const auto B = X.GetRegressionCoefficients(Y);
    ASSERT_EQ(B.SizeRows(), 2);
    ASSERT_EQ(B.SizeColumns(), 1);
    EXPECT_NEAR(B[1][1], 1.0f, 1e-5);
    EXPECT_NEAR(B[2][1], 2.0f, 1e-5);

    const auto Xr = ToMatrix<float>(R("Xr"));
    const auto Yr = ToMatrix<float>(R("Yr"));
    EXPECT_TRUE(MatchesReference(Xr.GetRegressionCoefficients(Yr), R("regcoef"), 1e-4));

    auto Ym = Y;
    Ym(1, 2, -99.0f);
    EXPECT_THROW(X.GetRegressionCoefficients(Ym), NCInternalError);
    // Collinear regressors: an error, not a result built on a tiny pivot.
    const auto Xc = Mat(2, 4, {1, 2, 3, 4, 2, 4, 6, 8});
    EXPECT_THROW(Xc.GetRegressionCoefficients(Y), NCError);
}

TEST_F(Decomposition, SingularValuesAgainstNumpy)
{
    auto* pM = new NCDataMatrix<float>(ToMatrix<float>(R("M")));
    const auto original = *pM;
    std::unique_ptr<NCSVD<float>> svd = NCDataMatrix<float>::SVD(pM);
    ASSERT_EQ(svd->GetStatus(), 0);
    EXPECT_EQ(svd->GetU(), pM);
    const RefBlock& sv = R("M_singular");
    const NCDataVector<float>& w = *svd->GetW();
    for (int i = 1; i <= w.Size(); ++i)
        EXPECT_NEAR(w[i], sv[i], 2e-5 * sv[1]) << i;
    // U diag(w) V' gives back the matrix.
    const NCDataMatrix<float>& U = *svd->GetU();
    const NCDataMatrix<float>& V = *svd->GetV();
    for (int i = 1; i <= original.SizeRows(); ++i)
        for (int j = 1; j <= original.SizeColumns(); ++j) {
            double s = 0;
            for (int k = 1; k <= w.Size(); ++k)
                s += static_cast<double>(U[i][k]) * w[k] * V[j][k];
            EXPECT_NEAR(s, original[i][j], 2e-5);
        }
    EXPECT_TRUE(CountsAgree(U));
    EXPECT_TRUE(CountsAgree(V));
    const auto pinv = svd->GetInverse(-99.0f);
    ASSERT_TRUE(pinv);
    EXPECT_TRUE(MatchesReference(*pinv, R("M_pinv"), 5e-5));
    EXPECT_TRUE(svd->GetInverse(1000.0f) != nullptr);

    // Rank-deficient: the smallest singular value is zeroed; a condition
    // limit refuses the inverse, -99 gives the pseudo-inverse.
    auto* pR = new NCDataMatrix<float>(ToMatrix<float>(R("Rk")));
    auto svdR = NCDataMatrix<float>::SVD(pR);
    ASSERT_EQ(svdR->GetStatus(), 0);
    const RefBlock& svR = R("Rk_singular");
    EXPECT_NEAR((*svdR->GetW())[1], svR[1], 1e-4);
    EXPECT_NEAR((*svdR->GetW())[2], svR[2], 1e-4);
    EXPECT_LT((*svdR->GetW())[3], 1e-5f);
    EXPECT_EQ(svdR->GetInverse(300.0f), nullptr);
}

TEST(SVD, SortSwapsColumnsAndFailureCases)
{
    auto* p = new NCDataMatrix<float>(Mat(3, 2, {3, 0, 0, 4, 0, 0}));
    auto svd = NCDataMatrix<float>::SVD(p);
    ASSERT_EQ(svd->GetStatus(), 0);
    EXPECT_FLOAT_EQ((*svd->GetW())[1], 4.0f);
    EXPECT_FLOAT_EQ((*svd->GetW())[2], 3.0f);
    EXPECT_FLOAT_EQ(std::fabs((*svd->GetV())[2][1]), 1.0f);
    EXPECT_FLOAT_EQ(std::fabs((*svd->GetU())[2][1]), 1.0f);

    // Missing values: status 1, the matrix stays the caller's and untouched.
    NCDataMatrix<float> withMissing = Mat(3, 2, {1, -99, 2, 3, 4, 5});
    const NCDataMatrix<float> copy = withMissing;
    auto bad = NCDataMatrix<float>::SVD(&withMissing);
    EXPECT_EQ(bad->GetStatus(), 1);
    EXPECT_EQ(bad->GetU(), nullptr);
    EXPECT_EQ(bad->GetInverse(-99.0f), nullptr);
    EXPECT_TRUE(SameBits(withMissing, copy));

    // Cancel before the call: CancelException, the matrix keeps its values.
    NCDataMatrix<float> m = Mat(3, 2, {1, 2, 3, 4, 5, 6});
    const NCDataMatrix<float> mCopy = m;
    bool bCancel = true;
    EXPECT_THROW(NCDataMatrix<float>::SVD(&m, &bCancel), CancelException);
    EXPECT_TRUE(SameBits(m, mCopy));

    // Fewer rows than columns: the decomposition's check, in either entry.
    NCDataMatrix<float> wide = Mat(1, 2, {1, 2});
    const auto checkWide = [](auto&& call) {
        try {
            call();
            ADD_FAILURE() << "no check";
        } catch (const PreconditionViolation& e) {
            EXPECT_EQ(e.Condition(), "m >= n");
            EXPECT_EQ(e.Source(), "submodules/nc-lib/nc/mat/DataMatrix2");
        }
    };
    checkWide([&] { NCDataMatrix<float>::SVD(&wide); });
    float row[3] = {0, 1, 2}, w[3] = {}, v1[3] = {}, v2[3] = {};
    float* a[2] = {nullptr, row};
    float* v[3] = {nullptr, v1, v2};
    checkWide([&] { NR_svdcmp(a, 1, 2, w, v, nullptr); });
}

TEST(SVD, NonConvergenceLeavesTheMatrixAsItWas)
{
    // A NaN keeps the iterations from ever converging: status 2, and the
    // caller still owns its unchanged matrix.
    NCDataMatrix<float> m = Mat(3, 2, {1, 2, 3, 4, 5, 6});
    m(2, 2, std::nanf(""));
    const NCDataMatrix<float> copy = m;
    auto r = NCDataMatrix<float>::SVD(&m);
    EXPECT_EQ(r->GetStatus(), 2);
    EXPECT_EQ(r->GetU(), nullptr);
    EXPECT_TRUE(SameBits(m, copy));
}

TEST(SVD, PseudoInverseConditionLimit)
{
    // Singular values 10 and 0.01: a limit of 300 refuses, -99 accepts.
    auto* p = new NCDataMatrix<float>(Mat(2, 2, {10, 0, 0, 0.01}));
    auto svd = NCDataMatrix<float>::SVD(p);
    ASSERT_EQ(svd->GetStatus(), 0);
    EXPECT_EQ(svd->GetInverse(300.0f), nullptr);
    const auto inv = svd->GetInverse(-99.0f);
    ASSERT_TRUE(inv);
    EXPECT_NEAR((*inv)[1][1], 0.1f, 1e-6);
    EXPECT_NEAR((*inv)[2][2], 100.0f, 1e-3);
}
