#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>

#include <omp.h>

#include "nc/mat/ThreadingControl.h"

#include "ContainerTestUtil.h"
#include "NumericsFixture.h"
#include "nc/mat/DataMatrix.h"
#include "utl/Precondition.h"

using namespace numerics_test;

namespace
{
class Products : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { sRef = LoadReference("numerics_products.txt"); }
    static const RefBlock& R(const std::string& name) { return sRef.at(name); }
    static std::map<std::string, RefBlock> sRef;
};
std::map<std::string, RefBlock> Products::sRef;

constexpr double kTol = 2e-6;

template <typename T>
NCDataMatrix<T> RandomMatrix(int rows, int cols, unsigned seed, double missFrac = 0.0)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> value(-3.0, 3.0), u(0.0, 1.0);
    NCDataMatrix<T> m(rows, cols, T(0));
    for (int i = 1; i <= rows; ++i)
        for (int j = 1; j <= cols; ++j)
            m(i, j, u(gen) < missFrac ? T(-99) : static_cast<T>(value(gen)));
    return m;
}

// Sets the team size of the parallel regions through the threading switch
// and restores the switch at the end of a test.
// The runtime's dynamic team sizing is switched off meanwhile, so that a busy
// machine cannot shrink the teams to one thread.
struct ThreadCountGuard
{
    int savedProcessors = NCMultiThreading::ThreadingControl::GetNumberOfProcessors();
    bool savedOn = NCMultiThreading::ThreadingControl::IsThreadingOn();
    int savedDynamic = omp_get_dynamic();
    void Use(int n)
    {
        NCMultiThreading::ThreadingControl::SetNumberOfProcessors(n);
        NCMultiThreading::ThreadingControl::SetThreadingIsOn(true);
        omp_set_dynamic(0);
    }
    ~ThreadCountGuard()
    {
        NCMultiThreading::ThreadingControl::SetNumberOfProcessors(savedProcessors);
        NCMultiThreading::ThreadingControl::SetThreadingIsOn(savedOn);
        omp_set_dynamic(savedDynamic);
    }
};
} // namespace

TEST_F(Products, MatrixTimesMatrixWithPairwiseDeletion)
{
    const auto X = ToMatrix<float>(R("X"));
    const auto Y = ToMatrix<float>(R("Y"));
    NCDataMatrix<float> r(X.SizeRows(), Y.SizeColumns(), 5.0f);
    X.MulMat(Y, r, true);
    EXPECT_TRUE(MatchesReference(r, R("X_mul_Y"), kTol));
    EXPECT_TRUE(CountsAgree(r));
    EXPECT_TRUE(MatchesReference(X.MatrixMultiply(Y, false, false, true), R("X_mul_Y"), kTol));
}

TEST_F(Products, TransposedProductsWithMissingValues)
{
    const auto X = ToMatrix<float>(R("X"));
    const auto W = ToMatrix<float>(R("W"));
    const auto Z = ToMatrix<float>(R("Z"));
    const auto V = ToMatrix<float>(R("V"));
    struct Case
    {
        bool bThis, bOther, bAllow;
        const NCDataMatrix<float>* pOther;
        const char* szRef;
    };
    const Case cases[] = {{false, true, true, &W, "X_mul_Wt_allow"},
                          {false, true, false, &W, "X_mul_Wt_noallow"},
                          {true, false, true, &Z, "Xt_mul_Z_allow"},
                          {true, true, true, &V, "Xt_mul_Vt_allow"}};
    for (const auto& c : cases) {
        const NCDataMatrix<float> r = X.MatrixMultiply(*c.pOther, c.bThis, c.bOther, c.bAllow);
        EXPECT_TRUE(MatchesReference(r, R(c.szRef), kTol)) << c.szRef;
        EXPECT_TRUE(CountsAgree(r)) << c.szRef;
    }
}

TEST_F(Products, CompleteOperandsUseTheParallelKernel)
{
    const auto P = ToMatrix<float>(R("P"));
    const auto Q = ToMatrix<float>(R("Q"));
    const auto Rm = ToMatrix<float>(R("R"));
    EXPECT_TRUE(MatchesReference(P.MatrixMultiply(Q, false, false, false), R("P_mul_Q"), kTol));
    EXPECT_TRUE(MatchesReference(P.MatrixMultiply(Rm, false, true, false), R("P_mul_Rt"), kTol));
    EXPECT_TRUE(MatchesReference(P.MatrixMultiply(P, true, false, false), R("Pt_mul_P"), kTol));
    EXPECT_TRUE(MatchesReference(Q.MatrixMultiply(P, true, true, false), R("Qt_mul_Pt"), kTol));

    // The double instance gives the same values to double precision of the
    // float products.
    const auto Pd = ToMatrix<double>(R("P"));
    const auto Qd = ToMatrix<double>(R("Q"));
    NCDataMatrix<double> rd(Pd.SizeRows(), Qd.SizeColumns(), 0.0);
    Pd.MulMat(Qd, rd, false);
    EXPECT_TRUE(MatchesReference(rd, R("P_mul_Q"), 1e-5));
}

TEST_F(Products, CrossProductInPlace)
{
    auto X = ToMatrix<float>(R("X"));
    X.TransformToMprim_mul_M();
    EXPECT_TRUE(MatchesReference(X, R("Xt_mul_X"), kTol));
    EXPECT_TRUE(CountsAgree(X));

    auto P = ToMatrix<float>(R("P"));
    P.TransformToMprim_mul_M();
    EXPECT_TRUE(MatchesReference(P, R("Pt_mul_P"), kTol));
    EXPECT_EQ(P.GetNumMisVal(), 0);

    NCDataMatrix<float> empty(0, 3, 0.0f);
    empty.TransformToMprim_mul_M();
    ASSERT_EQ(empty.SizeRows(), 3);
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j)
            EXPECT_EQ(empty[i][j], 0.0f);
    EXPECT_TRUE(CountsAgree(empty));
}

TEST_F(Products, MatrixTimesVectorAndVectorTimesMatrix)
{
    const auto X = ToMatrix<float>(R("X"));
    const auto v5 = ToVector(R("vec5"));
    NCDataVector<float> r(X.SizeRows(), 1.0f);
    X.MulMat(v5, r);
    const RefBlock& want = R("X_mul_vec5");
    for (int i = 1; i <= X.SizeRows(); ++i)
        EXPECT_NEAR(r[i], want[i], kTol * std::max(1.0, std::abs(want[i]))) << i;
    EXPECT_TRUE(CountsAgree(r));

    const auto v7 = ToVector(R("vec7"));
    const NCDataVector<float> p = X.PreMultiply(v7);
    const RefBlock& wantP = R("vec7_mul_X");
    for (int k = 1; k <= X.SizeColumns(); ++k)
        EXPECT_NEAR(p[k], wantP[k], kTol * std::max(1.0, std::abs(wantP[k]))) << k;
    EXPECT_TRUE(CountsAgree(p));

    // A complete matrix and vector: the serial and the chained kernels agree
    // with the plain dot product of each row.
    const auto P = ToMatrix<float>(R("P"));
    NCDataVector<float> q(P.SizeColumns(), 0.0f);
    for (int k = 1; k <= q.Size(); ++k)
        q(k, static_cast<float>(k) / 7.0f - 1.0f);
    NCDataVector<float> rp(P.SizeRows(), 0.0f);
    P.MulMat(q, rp);
    for (int i = 1; i <= P.SizeRows(); ++i)
        EXPECT_EQ(rp[i], static_cast<float>(P[i] * q)) << i;

    // No rows: PreMultiply gives zeros.
    NCDataMatrix<float> none(0, 4, 0.0f);
    const NCDataVector<float> z = none.PreMultiply(NCDataVector<float>());
    ASSERT_EQ(z.Size(), 4);
    EXPECT_EQ(z.GetNumMisVal(), 0);
    EXPECT_EQ(z[3], 0.0f);
}

TEST(ProductsEdge, EntirelyMissingOrEmptyOperand)
{
    const NCDataMatrix<float> allMissing(3, 2, -99.0f);
    const NCDataMatrix<float> b(2, 4, 1.0f);
    NCDataMatrix<float> r(3, 4, 0.0f);
    allMissing.MulMat(b, r, false); // no failure although bAllowMissing is false
    EXPECT_EQ(r.GetNumMisVal(), 12);
    EXPECT_TRUE(CountsAgree(r));

    const NCDataMatrix<float> e1(3, 0, 0.0f), e2(0, 4, 0.0f);
    NCDataMatrix<float> r2(3, 4, 0.0f);
    e1.MulMat(e2, r2, false);
    EXPECT_EQ(r2.GetNumMisVal(), 12);

    // The transposed products with inner size 0 give zeros.
    NCDataMatrix<float> r3(3, 3, 7.0f);
    e1.MultiplyTransposeOther(e1, r3, true);
    EXPECT_EQ(r3.GetNumMisVal(), 0);
    EXPECT_EQ(r3[2][3], 0.0f);
}

TEST(ProductsEdge, MissingValuesWithoutPermission)
{
    NCDataMatrix<float> a(2, 2, 1.0f);
    a(1, 2, -99.0f);
    const NCDataMatrix<float> b(2, 2, 1.0f);
    NCDataMatrix<float> r(2, 2, 0.0f);
    EXPECT_THROW(a.MulMat(b, r, false), PreconditionViolation);
    EXPECT_THROW(a.MulMat(NCDataMatrix<float>(3, 2, 1.0f), r, true), PreconditionViolation);
    // A result smaller than the product is refused before anything is
    // written.
    NCDataMatrix<float> small(2, 1, 5.0f);
    EXPECT_THROW(b.MulMat(b, small, true), PreconditionViolation);
    EXPECT_EQ(small[2][1], 5.0f);
}

// The products write into the first rows and columns of a result at least
// the product's size; the rest of a larger result is cleared with it (the
// row kernel of MulMat with missing values leaves its rows' other columns
// missing). A smaller result is refused before anything is written. MulMat
// with an entirely missing operand makes the result entirely missing at
// whatever size it has, before any size check of the result.
TEST(ProductsEdge, ResultAtLeastTheProductsSize)
{
    using M = NCDataMatrix<float>;
    struct Product
    {
        const char* name;
        bool bThis, bOther;
        std::function<void(const M&, const M&, M&, bool)> run;
    };
    const Product products[] = {
        {"X Y", false, false, [](const M& x, const M& y, M& r, bool b) { x.MulMat(y, r, b); }},
        {"X Y'", false, true, [](const M& x, const M& y, M& r, bool b) { x.MultiplyTransposeOther(y, r, b); }},
        {"X' Y", true, false, [](const M& x, const M& y, M& r, bool b) { x.MultiplyTransposeThis(y, r, b); }},
        {"X' Y'", true, true, [](const M& x, const M& y, M& r, bool b) { x.MultiplyTransposeBoth(y, r, b); }},
    };
    const std::string kSmaller = "@ DataMatrix";
    for (const double missFrac : {0.0, 0.3})
        for (const Product& p : products) {
            // Every product of these is 3 x 4.
            const M X = RandomMatrix<float>(p.bThis ? 5 : 3, p.bThis ? 3 : 5, 41, missFrac);
            const M Y = RandomMatrix<float>(p.bOther ? 4 : 5, p.bOther ? 5 : 4, 42, missFrac);
            const M want = X.MatrixMultiply(Y, p.bThis, p.bOther, true);
            ASSERT_EQ(want.SizeRows(), 3);
            ASSERT_EQ(want.SizeColumns(), 4);
            const bool bRowKernel = !p.bThis && !p.bOther && (X.GetNumMisVal() > 0 || Y.GetNumMisVal() > 0);
            for (const auto& [rows, cols] : std::vector<std::pair<int, int>>{{3, 4}, {5, 4}, {3, 7}, {6, 6}}) {
                SCOPED_TRACE(testing::Message() << p.name << " into " << rows << " x " << cols
                                                << (missFrac > 0 ? " with missing values" : ""));
                M r(rows, cols, 5.0f);
                ASSERT_EQ(ctest::FailedCheck([&] { p.run(X, Y, r, true); }), "");
                for (int i = 1; i <= rows; ++i)
                    for (int j = 1; j <= cols; ++j) {
                        const float expected = i <= 3 && j <= 4 ? want[i][j] : i <= 3 && bRowKernel ? -99.0f : 0.0f;
                        const float got = r[i][j];
                        ASSERT_EQ(std::memcmp(&got, &expected, sizeof(float)), 0) << i << "," << j;
                    }
                EXPECT_TRUE(CountsAgree(r));
            }
            for (const auto& [rows, cols] : std::vector<std::pair<int, int>>{{2, 4}, {3, 3}, {0, 0}, {9, 1}}) {
                SCOPED_TRACE(testing::Message() << p.name << " into " << rows << " x " << cols);
                M r(rows, cols, 5.0f);
                const std::string failure = ctest::FailedCheck([&] { p.run(X, Y, r, true); });
                EXPECT_NE(failure.find(kSmaller), std::string::npos) << failure;
                EXPECT_NE(failure.find("rResult.SizeRows() >= "), std::string::npos) << failure;
                for (int i = 1; i <= rows; ++i)
                    for (int j = 1; j <= cols; ++j)
                        ASSERT_EQ(r[i][j], 5.0f);
            }
        }

    // An entirely missing or empty operand of MulMat: the result is entirely
    // missing at its own size, without permission for missing values.
    const M allMissing(3, 5, -99.0f), complete(5, 4, 1.0f), otherMissing(5, 4, -99.0f);
    const M values = RandomMatrix<float>(3, 5, 43), noRows(0, 4, 0.0f), noColumns(3, 0, 0.0f);
    const std::pair<const M*, const M*> operands[] = {
        {&allMissing, &complete}, {&values, &otherMissing}, {&noColumns, &noRows}};
    for (const auto& operandPair : operands)
        for (const auto& [rows, cols] : std::vector<std::pair<int, int>>{{3, 4}, {0, 0}, {1, 1}, {6, 2}}) {
            const M* pX = operandPair.first;
            const M* pY = operandPair.second;
            SCOPED_TRACE(testing::Message()
                         << pX->SizeRows() << " x " << pX->SizeColumns() << " times " << pY->SizeRows() << " x "
                         << pY->SizeColumns() << " into " << rows << " x " << cols);
            M r(rows, cols, 5.0f);
            ASSERT_EQ(ctest::FailedCheck([&] { pX->MulMat(*pY, r, false); }), "");
            EXPECT_EQ(r.SizeRows(), rows);
            EXPECT_EQ(r.SizeColumns(), cols);
            EXPECT_EQ(r.GetNumMisVal(), rows * cols);
            EXPECT_TRUE(CountsAgree(r));
        }
    // The operands' own sizes are still checked first.
    M r(1, 1, 5.0f);
    EXPECT_EQ(ctest::FailedCheck([&] { allMissing.MulMat(allMissing, r, false); }),
              "SizeColumns() == Other.SizeRows() @ DataMatrix");
    // The transposed products have no such shortcut: they refuse a smaller
    // result also with an entirely missing operand.
    EXPECT_NE(ctest::FailedCheck([&] { allMissing.MultiplyTransposeThis(M(3, 4, -99.0f), r, true); }), "");
}

TEST(ProductsEdge, NoCommonPairGivesMissingOrZero)
{
    NCDataMatrix<float> a(2, 2, 1.0f);
    a(1, 1, -99.0f);
    NCDataMatrix<float> b(2, 2, 1.0f);
    b(1, 2, -99.0f);
    // Row 1 of a and row 1 of b share no column where both are present.
    NCDataMatrix<float> r(2, 2, 0.0f);
    a.MultiplyTransposeOther(b, r, false);
    EXPECT_EQ(r[1][1], 0.0f);
    EXPECT_EQ(r.GetNumMisVal(), 0);
    a.MultiplyTransposeOther(b, r, true);
    EXPECT_EQ(r[1][1], -99.0f);
    EXPECT_EQ(r.GetNumMisVal(), 1);
    EXPECT_TRUE(CountsAgree(r));

    // Row 1 of a and column 2 of c share no valid index: -99 in MulMat.
    NCDataMatrix<float> c(2, 2, 1.0f);
    c(2, 2, -99.0f);
    NCDataMatrix<float> m(2, 2, 0.0f);
    a.MulMat(c, m, true);
    EXPECT_EQ(m[1][2], -99.0f);
    EXPECT_EQ(m[1][1], 1.0f);
    EXPECT_TRUE(CountsAgree(m));
}

TEST(ProductsEdge, SumEqualToMissingValueIsNotStoredAsMissing)
{
    const float notMissing = std::nextafter(-99.0f, -1000.0f);
    NCDataMatrix<float> a(1, 2, 9.0f), b(2, 1, -5.5f);
    NCDataMatrix<float> r(1, 1, 0.0f);
    a.MulMat(b, r, false); // parallel kernel: 9 * -5.5 * 2 = -99
    EXPECT_EQ(r[1][1], notMissing);
    EXPECT_TRUE(CountsAgree(r));

    NCDataMatrix<float> a2(1, 3, 9.0f);
    a2(1, 3, -99.0f);
    NCDataMatrix<float> b2(3, 1, -5.5f);
    a2.MulMat(b2, r, true); // serial kernel
    EXPECT_EQ(r[1][1], notMissing);
    EXPECT_TRUE(CountsAgree(r));
    NCDataMatrix<float> bt(1, 3, -5.5f);
    a2.MultiplyTransposeOther(bt, r, true);
    EXPECT_EQ(r[1][1], notMissing);
    EXPECT_TRUE(CountsAgree(r));

    // Matrix times vector stores such a dot product as a value too.
    NCDataVector<float> v(2, -5.5f), out(1, 0.0f);
    a.MulMat(v, out);
    EXPECT_EQ(out[1], notMissing);
    EXPECT_EQ(out.GetNumMisVal(), 0);
}

TEST(ProductsEdge, ResultMayBeAnOperand)
{
    auto a = RandomMatrix<float>(5, 5, 7);
    const NCDataMatrix<float> expected = a.MatrixMultiply(a, false, false, false);
    a.MulMat(a, a, false);
    EXPECT_TRUE(SameBits(a, expected));
}

// The condition a failed check reports, or "" when the call succeeds.
template <typename F>
std::string FailedCondition(F&& f)
{
    try {
        f();
    } catch (const PreconditionViolation& e) {
        return e.Condition();
    }
    return "";
}

// Vector times matrix with missing values: the result starts entirely
// missing, a vector without a value leaves it so, and the sizes are checked
// only where an element is set or a value of the vector is read.
template <typename T>
void PreMultiplyMisValCases()
{
    // X (3 x 3): column 2 entirely missing; column 3 holds a value only in
    // row 1, where the vector below is missing.
    NCDataMatrix<T> X(3, 3, T(1));
    for (int l = 1; l <= 3; ++l)
        X(l, 2, T(-99));
    X(2, 3, T(-99));
    X(3, 3, T(-99));
    X(1, 1, T(2));
    NCDataVector<T> v(3, T(1)); // (-99, 1, 3)
    v(1, T(-99));
    v(3, T(3));
    const std::string kIndex = "ix > 0 && ix <= miNumValues";

    struct Case
    {
        const char* what;
        NCDataVector<T> vector;
        int resultSize;
        std::string condition;    // "" when the call succeeds
        std::vector<double> want; // the result's values afterwards
    };
    NCDataVector<T> allMissing(3, T(-99));
    NCDataVector<T> longer(5, T(7)); // (-99, 1, 3, 7, 7): only rows 1 to 3 are read
    for (int l = 1; l <= 3; ++l)
        longer(l, v[l]);
    NCDataVector<T> shorter(2, T(1));
    NCDataVector<T> shorterMissing(2, T(-99));
    const std::vector<Case> cases = {
        {"all missing vector, result shorter than the columns", allMissing, 1, "", {-99}},
        {"all missing vector, longer result", allMissing, 4, "", {-99, -99, -99, -99}},
        {"exact sizes", v, 3, "", {4, -99, -99}},
        {"longer result: the rest is missing", v, 5, "", {4, -99, -99, -99, -99}},
        // Column 3 has no term, so it is not set: two values suffice.
        {"result without the termless last column", v, 2, "", {4, -99}},
        // Column 2 is set to -99 and needs the second value.
        {"result shorter than the missing column", v, 1, kIndex, {4}},
        {"vector longer than the rows", longer, 3, "", {4, -99, -99}},
        {"vector shorter than the rows", shorter, 3, kIndex, {-99, -99, -99}},
        {"vector shorter, its values all missing", shorterMissing, 3, kIndex, {-99, -99, -99}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NCDataVector<T> result(c.resultSize, T(5));
        EXPECT_EQ(FailedCondition([&] { X.PreMultiplyMisVal(c.vector, result); }), c.condition);
        ASSERT_EQ(result.Size(), static_cast<int>(c.want.size()));
        for (int k = 1; k <= result.Size(); ++k)
            EXPECT_EQ(static_cast<double>(result[k]), c.want[static_cast<size_t>(k) - 1]) << k;
        EXPECT_TRUE(CountsAgree(result));
    }

    // A shorter vector with only entirely missing columns reads nothing of it.
    const NCDataMatrix<T> missingColumns(3, 2, T(-99));
    NCDataVector<T> result(2, T(5));
    EXPECT_EQ(FailedCondition([&] { missingColumns.PreMultiplyMisVal(shorter, result); }), "");
    EXPECT_EQ(result.GetNumMisVal(), 2);
}

TEST(ProductsEdge, PreMultiplyMisValChecksWhatItSetsAndReads)
{
    PreMultiplyMisValCases<float>();
    PreMultiplyMisValCases<double>();
}

// Vector times a complete matrix: the vector is read at the rows only (a
// longer one that far, a shorter one fails its own index check), the result
// must hold the columns, and its missing count afterwards is that of the
// values it holds, also past the columns.
template <typename T>
void PreMultiplyNonMisValCases()
{
    const NCDataMatrix<T> X = Mat<T>(3, 2, {1, 2, 3, 4, 5, 6});
    struct Case
    {
        const char* what;
        std::vector<double> vector;
        std::vector<double> result; // before the call
        std::string failure;        // "" when the call succeeds
        std::vector<double> want;   // the result's values afterwards
    };
    const std::string kVectorIndex = "ix > 0 && ix <= miNumValues @ DataVector";
    const std::string kResultSize = "rResult.Size() >= miNumColumns @ DataMatrix";
    const std::vector<Case> cases = {
        {"exact sizes", {1, 1, 2}, {5, 5}, "", {14, 18}},
        {"vector longer than the rows", {1, 1, 2, 7, -99}, {5, 5}, "", {14, 18}},
        {"vector shorter than the rows", {1, 1}, {5, 5}, kVectorIndex, {5, 5}},
        {"empty vector", {}, {5, 5}, kVectorIndex, {5, 5}},
        {"result shorter than the columns", {1, 1, 2}, {5}, kResultSize, {5}},
        {"both short: the vector fails first", {1}, {5}, kVectorIndex, {5}},
        {"longer result keeps its other values, counted", {1, 1, 2}, {-99, 5, -99, 7}, "", {14, 18, -99, 7}},
    };
    const auto vec = [](const std::vector<double>& values) {
        NCDataVector<T> v(static_cast<int>(values.size()), T(0));
        for (size_t k = 0; k < values.size(); ++k)
            v(static_cast<int>(k) + 1, static_cast<T>(values[k]));
        return v;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NCDataVector<T> result = vec(c.result);
        EXPECT_EQ(ctest::FailedCheck([&] { X.PreMultiplyNonMisVal(vec(c.vector), result); }), c.failure);
        ASSERT_EQ(result.Size(), static_cast<int>(c.want.size()));
        for (int k = 1; k <= result.Size(); ++k)
            EXPECT_EQ(static_cast<double>(result[k]), c.want[static_cast<size_t>(k) - 1]) << k;
        EXPECT_TRUE(CountsAgree(result));
    }
    // No rows: every column's sum is 0, whatever vector is given.
    NCDataVector<T> zeros = vec({-99, 5, -99});
    NCDataMatrix<T>(0, 2, T(0)).PreMultiplyNonMisVal(vec({3}), zeros);
    EXPECT_EQ(static_cast<double>(zeros[1]), 0.0);
    EXPECT_EQ(static_cast<double>(zeros[2]), 0.0);
    EXPECT_EQ(zeros.GetNumMisVal(), 1);
}

TEST(ProductsEdge, PreMultiplyNonMisValReadsTheVectorAtTheRows)
{
    PreMultiplyNonMisValCases<float>();
    PreMultiplyNonMisValCases<double>();
}

// Matrix times vector: the result must hold the rows; its missing count
// afterwards is that of the values it holds, also past the rows, and also
// when the matrix has no rows (nothing is written then).
TEST(ProductsEdge, MatrixTimesVectorResultSizeAndCount)
{
    const NCDataMatrix<float> X = Mat(2, 2, {1, -99, 3, 4});
    struct Case
    {
        const char* what;
        const NCDataMatrix<float>* pX;
        std::vector<float> result; // before the call
        std::string failure;
        std::vector<float> want;
        int count;
    };
    const NCDataMatrix<float> noRows(0, 2, 0.0f);
    const std::vector<Case> cases = {
        {"exact size", &X, {5, 5}, "", {1, 7}, 0},
        {"result shorter than the rows", &X, {5}, "rResult.Size() >= miNumRows @ DataMatrix", {5}, 0},
        {"values past the rows are kept and counted", &X, {5, 5, -99, -99, 8}, "", {1, 7, -99, -99, 8}, 2},
        {"no rows: the result's missing values stay counted", &noRows, {-99, 5}, "", {-99, 5}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NCDataVector<float> r;
        for (const float x : c.result)
            r.push_back(x);
        EXPECT_EQ(ctest::FailedCheck([&] { c.pX->MulMat(Vec({1, 1}), r); }), c.failure);
        EXPECT_EQ(ctest::Values(r), c.want);
        if (c.failure.empty()) {
            EXPECT_EQ(r.GetNumMisVal(), c.count);
        }
        EXPECT_TRUE(CountsAgree(r));
    }
}

TEST(ProductsThreads, BitIdenticalForAnyThreadCount)
{
    ThreadCountGuard guard;
    {
        const auto W = RandomMatrix<float>(43, 37, 16);
        const auto X = RandomMatrix<float>(37, 29, 11);
        const auto Y = RandomMatrix<float>(29, 41, 12);
        const auto Z = RandomMatrix<float>(43, 29, 13);
        const auto Xd = RandomMatrix<double>(37, 29, 14);
        const auto Yd = RandomMatrix<double>(29, 41, 15);
        std::vector<NCDataMatrix<float>> results;
        std::vector<NCDataMatrix<double>> resultsD;
        for (int threads : {1, 2, 8}) {
            guard.Use(threads);
            results.push_back(X.MatrixMultiply(Y, false, false, false));
            results.push_back(X.MatrixMultiply(Z, false, true, false));
            results.push_back(X.MatrixMultiply(W, true, true, false));
            results.push_back(Y.MatrixMultiply(Y, true, false, false));
            NCDataMatrix<double> rd(37, 41, 0.0);
            Xd.MulMat(Yd, rd, false);
            resultsD.push_back(rd);
        }
        for (size_t k = 4; k < results.size(); ++k)
            EXPECT_TRUE(SameBits(results[k], results[k % 4])) << k;
        EXPECT_TRUE(SameBits(resultsD[1], resultsD[0]));
        EXPECT_TRUE(SameBits(resultsD[2], resultsD[0]));
        // The blocked kernel forms each element exactly as the plain triple
        // loop with a double sum does.
        const NCDataMatrix<float>& r = results[0];
        for (int i = 1; i <= 37; ++i)
            for (int j = 1; j <= 41; ++j) {
                double s = 0.0;
                for (int k = 1; k <= 29; ++k) {
                    const float p = X[i][k] * Y[k][j];
                    s += static_cast<double>(p);
                }
                ASSERT_EQ(r[i][j], static_cast<float>(s)) << i << "," << j;
            }
    }
}

TEST(ProductsThreads, LongInnerDimensionAcrossChunks)
{
    ThreadCountGuard guard;
    const auto X = RandomMatrix<float>(9, 600, 21);
    const auto Y = RandomMatrix<float>(600, 19, 22);
    std::vector<NCDataMatrix<float>> results;
    for (int threads : {1, 2, 8}) {
        guard.Use(threads);
        results.push_back(X.MatrixMultiply(Y, false, false, false));
        results.push_back(Y.MatrixMultiply(Y, true, false, false));
    }
    for (size_t k = 2; k < results.size(); ++k)
        EXPECT_TRUE(SameBits(results[k], results[k % 2])) << k;
    for (int i = 1; i <= 9; ++i)
        for (int j = 1; j <= 19; ++j) {
            double s = 0.0;
            for (int k = 1; k <= 600; ++k) {
                const float p = X[i][k] * Y[k][j];
                s += static_cast<double>(p);
            }
            ASSERT_EQ(results[0][i][j], static_cast<float>(s)) << i << "," << j;
        }
}

// Matrix times vector: each complete row's sum is the plain long double sum
// of float products in column order, whatever the thread count; rows with
// missing values take the vector product.
TEST(ProductsThreads, MatrixTimesVectorEqualsPlainSums)
{
    ThreadCountGuard guard;
    for (const double missFrac : {0.0, 0.002}) {
        const auto X = RandomMatrix<float>(1001, 517, 31, missFrac);
        const auto V = RandomMatrix<float>(1, 517, 32);
        const NCDataVector<float>& v = V[1];
        std::vector<NCDataVector<float>> results;
        for (int threads : {1, 2, 8}) {
            guard.Use(threads);
            NCDataVector<float> r(1001, 0.0f);
            X.MulMat(v, r);
            results.push_back(r);
        }
        for (size_t k = 1; k < results.size(); ++k)
            EXPECT_EQ(std::memcmp(results[0].GetBuffer() + 1, results[k].GetBuffer() + 1, sizeof(float) * 1001), 0);
        int rowsWithMissing = 0;
        for (int i = 1; i <= 1001; ++i) {
            if (X[i].GetNumMisVal() > 0) {
                ++rowsWithMissing;
                const long double d = X[i] * v;
                EXPECT_EQ(results[0][i], d == -99.0L ? -99.0f : static_cast<float>(d)) << i;
                continue;
            }
            long double s = 0;
            for (int k = 1; k <= 517; ++k) {
                const float p = X[i][k] * v[k];
                s += p;
            }
            ASSERT_EQ(results[0][i], static_cast<float>(s)) << i;
        }
        EXPECT_EQ(rowsWithMissing > 0, missFrac > 0);
    }
}

// Products of short rows (a few columns) with a vector, a vector's products
// with a few columns, and the sums of squares of short rows: each the long
// double chain of its float terms in order, bit for bit, complete and with
// missing values, on either side of the width where the fast sums take over.
// Two kinds of terms: spread over sixty binary orders (the chains of the
// squares round), and large terms on a coarse grid among tiny ones, whose
// chains cancel the large terms exactly, so that which tiny terms were
// absorbed before (the order of the additions) shows in the float results.
TEST(ProductsEdge, ShortRowsAndFewColumnsAreTheirChains)
{
    std::mt19937 gen(77);
    std::uniform_real_distribution<float> mantissa(1.0f, 2.0f);
    std::uniform_int_distribution<int> spread(-30, 30), tiny(-40, -30), coin(0, 1), factor(0, 2);
    const auto sign = [&] { return coin(gen) ? -1.0f : 1.0f; };
    for (const bool bCancelling : {false, true}) {
        const auto value = [&] {
            if (!bCancelling)
                return sign() * std::ldexp(mantissa(gen), spread(gen));
            return coin(gen) ? sign() * (coin(gen) ? 1.0f : 1.5f) * 0x1p30f
                             : sign() * std::ldexp(mantissa(gen), tiny(gen));
        };
        const auto weight = [&] {
            const float w[] = {0.5f, 1.0f, 2.0f};
            return bCancelling ? sign() * w[factor(gen)] : value();
        };
        for (const int n : {1, 5, 500, 3000})
            for (const int K : {1, 2, 3, 7, 8, 9})
                for (const bool bMissing : {false, true}) {
                    SCOPED_TRACE(testing::Message() << n << " x " << K << (bMissing ? " with missing values" : "")
                                                    << (bCancelling ? ", cancelling" : ""));
                    NCDataMatrix<float> X(n, K, 0.0f);
                    for (int i = 1; i <= n; ++i)
                        for (int k = 1; k <= K; ++k)
                            X(i, k, bMissing && (i * 7 + k) % 11 == 0 ? -99.0f : value());
                    NCDataVector<float> v(K, 0.0f), u(n, 0.0f);
                    for (int k = 1; k <= K; ++k)
                        v(k, weight());
                    for (int i = 1; i <= n; ++i)
                        u(i, weight());
                    // X v: each complete row's chain (a row with a missing
                    // value is its vectors' product).
                    NCDataVector<float> r(n, 0.0f);
                    X.MulMat(v, r);
                    for (int i = 1; i <= n; ++i) {
                        long double s = 0;
                        for (int k = 1; k <= K; ++k) {
                            const float p = X[i][k] * v[k];
                            s += p;
                        }
                        const long double want = X[i].GetNumMisVal() > 0 ? X[i] * v : s;
                        ASSERT_EQ(r[i], want == -99.0L ? -99.0f : static_cast<float>(want)) << i;
                    }
                    // u' X: each column's chain over the rows in order, the
                    // missing values left out (a column without a term
                    // missing).
                    const NCDataVector<float> z = X.PreMultiply(u);
                    for (int k = 1; k <= K; ++k) {
                        long double s = 0;
                        bool bUsed = false;
                        for (int i = 1; i <= n; ++i) {
                            if (X[i][k] == -99.0f)
                                continue;
                            const float p = u[i] * X[i][k];
                            s += p;
                            bUsed = true;
                        }
                        ASSERT_EQ(z[k], bUsed ? static_cast<float>(s) : -99.0f) << k;
                    }
                    // The sum of squares: the rows' chains of their squares
                    // (a missing value none), added in row order.
                    long double total = 0;
                    for (int i = 1; i <= n; ++i) {
                        long double s = 0;
                        for (int k = 1; k <= K; ++k) {
                            const float sq = X[i][k] * X[i][k];
                            s += X[i][k] == -99.0f ? 0.0f : sq;
                        }
                        total += s;
                    }
                    const long double ss = X.GetSS();
                    ASSERT_EQ(std::memcmp(&ss, &total, 10), 0);
                }
    }
}
