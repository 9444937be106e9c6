#include "nc/mat/quadprog++/QuadProg++.h"
#include "nc/util/ncprogr.h"
#include "utl/Exception.h"

#include "../NumUtilTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace quadprogpp;

namespace
{
Matrix<double> MakeMatrix(unsigned int n, unsigned int m, const std::vector<double>& rowMajor)
{
    Matrix<double> M(n, m);
    for (unsigned int i = 0; i < n; ++i)
        for (unsigned int j = 0; j < m; ++j)
            M[i][j] = rowMajor[static_cast<std::size_t>(i) * m + j];
    return M;
}

Vector<double> MakeVector(const std::vector<double>& v)
{
    return Vector<double>(v.data(), static_cast<unsigned int>(v.size()));
}

// G = I, g0 = (-1, -1): the unconstrained minimum is (1, 1) with value -1.
struct SimpleProblem
{
    Matrix<double> G = MakeMatrix(2, 2, {1, 0, 0, 1});
    Vector<double> g0 = MakeVector({-1, -1});
    Matrix<double> CE = Matrix<double>(2, 0);
    Vector<double> ce0;
    Matrix<double> CI = Matrix<double>(2, 0);
    Vector<double> ci0;
    Vector<double> x = Vector<double>(2u);
};
} // namespace

TEST(QuadProgTest, AgreesWithRSolveQP)
{
    const auto problems = numutil_test::LoadBlocks("quadprog.txt", "problem");
    ASSERT_EQ(problems.size(), 20u);
    int k = 0;
    for (const auto& block : problems) {
        SCOPED_TRACE(testing::Message() << "problem " << ++k);
        struct
        {
            unsigned int n, p, m;
        } pr{static_cast<unsigned int>(block.header[0]), static_cast<unsigned int>(block.header[1]),
             static_cast<unsigned int>(block.header[2])};
        auto d = block.data;
        Matrix<double> G = MakeMatrix(pr.n, pr.n, d["G"]);
        Vector<double> g0 = MakeVector(d["g0"]);
        Matrix<double> CE = MakeMatrix(pr.n, pr.p, d["CE"]);
        Vector<double> ce0 = MakeVector(d["ce0"]);
        Matrix<double> CI = MakeMatrix(pr.n, pr.m, d["CI"]);
        Vector<double> ci0 = MakeVector(d["ci0"]);
        Vector<double> x;
        const double f = solve_quadprog(G, g0, CE, ce0, CI, ci0, x, nullptr);
        const double fRef = d["f"][0];
        EXPECT_NEAR(f, fRef, 1e-9 * std::max(1.0, std::fabs(fRef)));
        ASSERT_EQ(x.size(), pr.n);
        for (unsigned int i = 0; i < pr.n; ++i)
            EXPECT_NEAR(x[i], d["x"][i], 1e-8 * std::max(1.0, std::fabs(d["x"][i])));
        // The solution satisfies the constraints.
        for (unsigned int j = 0; j < pr.p; ++j) {
            double s = ce0[j];
            for (unsigned int i = 0; i < pr.n; ++i)
                s += CE[i][j] * x[i];
            EXPECT_NEAR(s, 0.0, 1e-9);
        }
        for (unsigned int j = 0; j < pr.m; ++j) {
            double s = ci0[j];
            for (unsigned int i = 0; i < pr.n; ++i)
                s += CI[i][j] * x[i];
            EXPECT_GE(s, -1e-9);
        }
    }
}

TEST(QuadProgTest, UnconstrainedAndOneInequality)
{
    SimpleProblem a;
    Vector<double> xWrongSize(5u);
    EXPECT_DOUBLE_EQ(solve_quadprog(a.G, a.g0, a.CE, a.ce0, a.CI, a.ci0, xWrongSize, nullptr), -1.0);
    ASSERT_EQ(xWrongSize.size(), 2u);
    EXPECT_DOUBLE_EQ(xWrongSize[0], 1.0);
    EXPECT_DOUBLE_EQ(xWrongSize[1], 1.0);

    SimpleProblem b;
    b.CI = MakeMatrix(2, 1, {-1, -1});
    b.ci0 = MakeVector({1});
    EXPECT_NEAR(solve_quadprog(b.G, b.g0, b.CE, b.ce0, b.CI, b.ci0, b.x, nullptr), -0.75, 1e-14);
    EXPECT_NEAR(b.x[0], 0.5, 1e-14);
    EXPECT_NEAR(b.x[1], 0.5, 1e-14);
}

TEST(QuadProgTest, InfeasibleGivesInfinity)
{
    SimpleProblem a;
    a.CI = MakeMatrix(2, 2, {1, -1, 0, 0}); // x1 - 1 >= 0 and -x1 >= 0
    a.ci0 = MakeVector({-1, 0});
    EXPECT_EQ(solve_quadprog(a.G, a.g0, a.CE, a.ce0, a.CI, a.ci0, a.x, nullptr),
              std::numeric_limits<double>::infinity());
}

TEST(QuadProgTest, DependentEqualitiesAreRejected)
{
    SimpleProblem a;
    a.CE = MakeMatrix(2, 2, {1, 1, 1, 1});
    a.ce0 = MakeVector({-1, -1});
    try {
        solve_quadprog(a.G, a.g0, a.CE, a.ce0, a.CI, a.ci0, a.x, nullptr);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Constraints are linearly dependent");
        EXPECT_EQ(dynamic_cast<const SingularError*>(&e), nullptr);
    }
}

TEST(QuadProgTest, NotPositiveDefiniteIsSingularErrorOnly)
{
    // Indefinite, negative definite, semidefinite (zero pivot), NaN and
    // infinite matrices.
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<std::vector<double>> cases = {
        {1, 2, 2, 1},   {-1, 0, 0, -1}, {1, 1, 1, 1}, {std::nan(""), 0, 0, 1}, {1, 0, 0, std::nan("")},
        {inf, 0, 0, 1}, {1, 0, 0, inf}};
    for (const auto& g : cases) {
        SimpleProblem a;
        a.G = MakeMatrix(2, 2, g);
        testing::internal::CaptureStdout();
        try {
            solve_quadprog(a.G, a.g0, a.CE, a.ce0, a.CI, a.ci0, a.x, nullptr);
            ADD_FAILURE() << "no exception";
        } catch (const SingularError& e) {
            EXPECT_EQ(std::string(e.what()).rfind("Error in cholesky decomposition, sum: ", 0), 0u) << e.what();
        }
        const std::string out = testing::internal::GetCapturedStdout();
        // The solver prints nothing, not even on a failed factorisation.
        EXPECT_EQ(out, "") << out;
    }
}

TEST(QuadProgTest, PrintMatrixFormat)
{
    testing::internal::CaptureStdout();
    print_matrix("A", MakeMatrix(2, 2, {1, 2.5, 3, 4}));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "A: \n 1, 2.5, \n 3, 4\n");
}

TEST(QuadProgTest, SizeChecks)
{
    auto expectLogic = [](auto&& fn, const std::string& text) {
        try {
            fn();
            ADD_FAILURE() << "no exception";
        } catch (const std::logic_error& e) {
            EXPECT_EQ(std::string(e.what()), text);
        }
    };
    {
        SimpleProblem a;
        a.G = Matrix<double>(2, 3);
        expectLogic([&] { solve_quadprog(a.G, a.g0, a.CE, a.ce0, a.CI, a.ci0, a.x, nullptr); },
                    "The matrix G is not a squared matrix (2 x 3)");
    }
    {
        SimpleProblem a;
        a.CE = Matrix<double>(3, 1);
        expectLogic([&] { solve_quadprog(a.G, a.g0, a.CE, a.ce0, a.CI, a.ci0, a.x, nullptr); },
                    "The matrix CE is incompatible (incorrect number of rows 3 , expecting 2)");
    }
    {
        SimpleProblem a;
        a.CE = Matrix<double>(2, 1);
        expectLogic([&] { solve_quadprog(a.G, a.g0, a.CE, a.ce0, a.CI, a.ci0, a.x, nullptr); },
                    "The vector ce0 is incompatible (incorrect dimension 0, expecting 1)");
    }
    {
        SimpleProblem a;
        a.CI = Matrix<double>(1, 1);
        expectLogic([&] { solve_quadprog(a.G, a.g0, a.CE, a.ce0, a.CI, a.ci0, a.x, nullptr); },
                    "The matrix CI is incompatible (incorrect number of rows 1 , expecting 2)");
    }
    {
        SimpleProblem a;
        a.ci0 = Vector<double>(2u);
        expectLogic([&] { solve_quadprog(a.G, a.g0, a.CE, a.ce0, a.CI, a.ci0, a.x, nullptr); },
                    "The vector ci0 is incompatible (incorrect dimension 2, expecting 0)");
    }
    {
        SimpleProblem a;
        a.g0 = Vector<double>(1u);
        expectLogic([&] { solve_quadprog(a.G, a.g0, a.CE, a.ce0, a.CI, a.ci0, a.x, nullptr); },
                    "The vector g0 is incompatible (incorrect dimension 1, expecting 2)");
    }
}

TEST(QuadProgTest, DeleteConstraintAndContainers)
{
    Matrix<double> R(2, 2), J(2, 2);
    Vector<int> A(2u);
    Vector<double> u(2u);
    unsigned int iq = 0;
    try {
        delete_constraint(R, J, A, u, 2, 0, iq, 7);
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Attempt to delete non existing constraint, constraint: 7");
    }
    // Every constraint is active and the last one is deleted: there is no
    // slot after the active set to move down.
    {
        Matrix<double> R1(1, 1), J1(1, 1);
        R1[0][0] = 2.0;
        J1[0][0] = 1.0;
        Vector<int> A1(1u);
        A1[0] = 0;
        Vector<double> u1(1u);
        u1[0] = 3.0;
        unsigned int iq1 = 1;
        EXPECT_NO_THROW(delete_constraint(R1, J1, A1, u1, 1, 0, iq1, 0));
        EXPECT_EQ(iq1, 0u);
        EXPECT_EQ(A1[0], 0);
        EXPECT_EQ(u1[0], 0.0);
    }

    Vector<double> v(3u);
    EXPECT_THROW(v[3], PreconditionViolation);
    Matrix<double> M(2, 2);
    EXPECT_THROW(M[2], PreconditionViolation);
    EXPECT_EQ(seq(2, 4), (std::set<unsigned int>{2, 3, 4}));
    EXPECT_TRUE(seq(4, 2).empty());
    EXPECT_EQ(singleton(5), (std::set<unsigned int>{5}));
}

TEST(QuadProgTest, CholeskyFactorAndSolve)
{
    Matrix<double> G = MakeMatrix(2, 2, {4, 2, 2, 3});
    cholesky_decomposition(G);
    EXPECT_DOUBLE_EQ(G[0][0], 2.0);
    EXPECT_DOUBLE_EQ(G[1][0], 1.0);
    EXPECT_DOUBLE_EQ(G[0][1], 1.0); // the upper triangle holds L'
    EXPECT_DOUBLE_EQ(G[1][1], std::sqrt(2.0));
    Vector<double> x(2u);
    cholesky_solve(G, x, MakeVector({2, 5}));
    EXPECT_NEAR(x[0], -0.5, 1e-15);
    EXPECT_NEAR(x[1], 2.0, 1e-15);
}

namespace
{
// A progress implementation whose cancel check always answers yes and
// counts how often it was asked.
int sBreakChecks = 0;
class CancellingProgress : public NCProgressImpl
{
public:
    bool IsBreakPressed() override
    {
        ++sBreakChecks;
        return true;
    }
    void SetText(const std::string&) override {}
    void SetRange(float, float) override {}
    bool SetValue(float) override { return true; }
    bool NextSpin() override { return true; }
    void SpinDone() override {}
    void Hide() override {}
    void Show() override {}
    bool PushSubRange(float, float, const std::string&) override { return true; }
    bool PopSubRange() override { return true; }
};

NCProgressFactory::ProgressPtr MakeCancelling(const std::string&, float, float, bool, bool, bool, const std::string&)
{
    return std::make_unique<CancellingProgress>();
}
} // namespace

TEST(QuadProgTest, CancelRequestStopsTheSolve)
{
    const auto previous = NCProgressFactory::SetFactory(&MakeCancelling);
    NCProgress progress("QP", 0, 1, false, false, false, "");
    NCProgressFactory::SetFactory(previous);

    SimpleProblem a;
    a.x[0] = 42.0;
    sBreakChecks = 0;
    EXPECT_THROW(solve_quadprog(a.G, a.g0, a.CE, a.ce0, a.CI, a.ci0, a.x, &progress), CancelException);
    EXPECT_EQ(sBreakChecks, 1);

    // Without a handle the same problem is solved.
    SimpleProblem b;
    EXPECT_DOUBLE_EQ(solve_quadprog(b.G, b.g0, b.CE, b.ce0, b.CI, b.ci0, b.x, nullptr), -1.0);
}
