#include "nc/mat/statistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace kr_test_StatisticsTest
{

namespace
{
struct RefCase
{
    std::string kind;
    std::vector<double> args; // the last element is the expected value
};

std::vector<RefCase> LoadReference()
{
    std::vector<RefCase> cases;
    std::string strPath = KR_TEST_DATA_DIR;
    strPath += "/numutil/distributions.txt";
    std::ifstream in(strPath);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        RefCase c;
        ls >> c.kind;
        double v = 0;
        while (ls >> v)
            c.args.push_back(v);
        if (!c.kind.empty())
            cases.push_back(c);
    }
    return cases;
}

// Each kind of case is checked against the scipy reference with the
// precision its algorithm guarantees.
void CheckKind(const std::string& kind)
{
    const auto cases = LoadReference();
    int n = 0;
    for (const auto& c : cases) {
        if (c.kind != kind)
            continue;
        ++n;
        const auto& a = c.args;
        const double expected = a.back();
        SCOPED_TRACE(testing::Message() << kind << " case " << n);
        double actual = 0.0;
        double tol = 0.0;
        if (kind == "betai") {
            actual = Sta::detail::betai(a[0], a[1], a[2]);
            tol = 1e-6 * std::max(1.0, expected);
        } else if (kind == "pf") {
            actual = Sta::PFTest(a[0], a[1], a[2], a[3]);
            tol = 1e-6;
        } else if (kind == "ff") {
            // The bisection stops at a width of 5e-5 or a relative width of 1e-5.
            actual = Sta::FFTest(a[0], a[1], a[2]);
            tol = std::max(1e-4, 3e-5 * expected);
        } else if (kind == "t") {
            actual = Sta::GetStudentsT(a[0], a[1], a[2] != 0.0);
            tol = 2e-4;
        } else if (kind == "t2") {
            actual = Sta::T2prob(a[0], static_cast<int>(a[1]), static_cast<int>(a[2]));
            tol = 1e-6;
        } else if (kind == "table") {
            actual = static_cast<double>(Sta::GetTableProbability(int(a[0]), int(a[1]), int(a[2]), int(a[3])));
            tol = 1e-8 * expected;
        } else if (kind == "binom") {
            actual = static_cast<double>(Sta::BinomialCoefficient(int(a[0]), int(a[1])));
        }
        EXPECT_NEAR(actual, expected, tol);
    }
    EXPECT_GT(n, 0) << "no reference cases of kind " << kind;
}
} // namespace

TEST(StatisticsTest, IncompleteBetaMatchesReference)
{
    CheckKind("betai");
}
TEST(StatisticsTest, FTailMatchesReference)
{
    CheckKind("pf");
}
TEST(StatisticsTest, CriticalFMatchesReference)
{
    CheckKind("ff");
}
TEST(StatisticsTest, StudentsTMatchesReference)
{
    CheckKind("t");
}
TEST(StatisticsTest, T2ProbabilityMatchesReference)
{
    CheckKind("t2");
}
TEST(StatisticsTest, TableProbabilityMatchesReference)
{
    CheckKind("table");
}
TEST(StatisticsTest, BinomialCoefficientMatchesReference)
{
    CheckKind("binom");
}

TEST(StatisticsTest, PFTestEdges)
{
    EXPECT_NEAR(Sta::PFTest(2, 5, 2, 5), 0.5, 1e-8);
    EXPECT_EQ(Sta::PFTest(-99, 5, 2, 5), -99);
    EXPECT_EQ(Sta::PFTest(2, 5, -99, 5), -99);
    EXPECT_EQ(Sta::PFTest(-0.5, 5, 2, 5), -99);
    EXPECT_EQ(Sta::PFTest(3, 5, 0, 5), 0);
    EXPECT_EQ(Sta::PFTest(0, 5, 2, 5), 1);
    EXPECT_EQ(Sta::PFTest(0, 5, 0, 5), 1);
    // Degrees of freedom that do not define a distribution.
    EXPECT_EQ(Sta::PFTest(2, 0, 1, 5), -99);
    EXPECT_EQ(Sta::PFTest(2, 3, 1, -1), -99);
    EXPECT_EQ(Sta::PFTest(std::nan(""), 3, 1, 4), -99);
}

TEST(StatisticsTest, FFTestEdges)
{
    EXPECT_NEAR(Sta::FFTest(2, 10, 0.05), 4.1028, 2e-4);
    EXPECT_NEAR(Sta::FFTest(1, 20, 0.05), 4.3513, 2e-4);
    // Far above the initial upper bound of 99999 (scipy: 4.05285e9).
    EXPECT_NEAR(Sta::FFTest(1, 1, 1e-5) / 4052847345.0637355, 1.0, 3e-5);
    EXPECT_EQ(Sta::FFTest(2, 10, 0), -1);
    EXPECT_EQ(Sta::FFTest(2, 10, 1), -1);
    EXPECT_EQ(Sta::FFTest(2, 10, -0.5), -1);
    EXPECT_EQ(Sta::FFTest(0, 10, 0.05), -1);
    EXPECT_EQ(Sta::FFTest(2, 10, std::nan("")), -1);
}

TEST(StatisticsTest, StudentsTEdges)
{
    EXPECT_NEAR(Sta::GetStudentsT(0.95, 10, false), 2.2281, 2e-4);
    EXPECT_NEAR(Sta::GetStudentsT(0.975, 10, true), 2.2281, 2e-4);
    EXPECT_NEAR(Sta::GetStudentsT(0.95, 10000, false), 1.9602, 2e-4);
    // Critical values beyond the initial bracket [0, 64] are found, not capped.
    EXPECT_NEAR(Sta::GetStudentsT(0.995, 1, false), 127.3213, 2e-4);
    EXPECT_NEAR(Sta::GetStudentsT(0.9975, 1, true), 127.3213, 2e-4);
    // A probability of 1 has no critical value: the missing value, never an
    // infinite or capped one; the one-sided form too.
    for (const auto& [p, df, oneSided] : {std::tuple{1.0, 5.0, false}, {1.0, 1.0, true}, {1.0, 10000.0, false}})
        EXPECT_EQ(Sta::GetStudentsT(p, df, oneSided), -99.0);
    EXPECT_EQ(Sta::GetStudentsT(1.2, 10, false), 0);
    EXPECT_EQ(Sta::GetStudentsT(-0.1, 10, false), 0);
    EXPECT_EQ(Sta::GetStudentsT(0.95, 0, false), 0);
    EXPECT_EQ(Sta::GetStudentsT(std::nan(""), 5, false), 0);
}

// The critical value grows with the probability up to the last probability
// below 1 (where one degree of freedom puts it near 6e15), and stays finite.
TEST(StatisticsTest, StudentsTGrowsWithTheProbabilityAndStaysFinite)
{
    std::vector<double> levels;
    for (double p = 0.5; p < 0.99; p += 0.01)
        levels.push_back(p);
    for (double q = 1e-2; q >= 1e-15; q /= 3.0)
        levels.push_back(1.0 - q);
    levels.push_back(std::nextafter(1.0, 0.0));
    for (const double df : {1.0, 2.0, 5.0, 30.0, 1e4}) {
        SCOPED_TRACE(df);
        double previous = 0.0;
        for (const double p : levels) {
            const double t = Sta::GetStudentsT(p, df, false);
            ASSERT_TRUE(std::isfinite(t)) << p;
            ASSERT_GE(t, previous) << p;
            previous = t;
        }
        EXPECT_GT(previous, Sta::GetStudentsT(0.995, df, false));
    }
    // Above 127.32 at 0.995, the old capped value at 1 was 64.
    EXPECT_GT(Sta::GetStudentsT(0.9999, 1, false), 127.3213);
}

TEST(StatisticsTest, T2probAndR2Edges)
{
    EXPECT_NEAR(Sta::T2prob(5, 2, 20), 0.12215, 1e-5);
    EXPECT_EQ(Sta::T2prob(-99, 2, 20), -99);
    EXPECT_EQ(Sta::T2prob(5, 21, 20), -99);
    EXPECT_EQ(Sta::T2prob(5, -1, 20), -99);
    // No denominator degrees of freedom, or none in the numerator.
    EXPECT_EQ(Sta::T2prob(5, 20, 20), -99);
    EXPECT_EQ(Sta::T2prob(5, 0, 20), -99);
    EXPECT_EQ(Sta::T2prob(-3, 2, 20), -99);

    EXPECT_EQ(Sta::CalculateR2(0, -99, -99), 0);
    EXPECT_EQ(Sta::CalculateR2(10, -99, 3), -99);
    EXPECT_EQ(Sta::CalculateR2(-99, 8, 3), -99);
    EXPECT_DOUBLE_EQ(Sta::CalculateR2(10, 8, 3), 0.5);
}

TEST(StatisticsTest, CountsEdges)
{
    EXPECT_NEAR(static_cast<double>(Sta::GetTableProbability(1, 1, 1, 1)), 2.0 / 3.0, 1e-9);
    EXPECT_EQ(static_cast<double>(Sta::BinomialCoefficient(5, 2)), 10);
    EXPECT_EQ(static_cast<double>(Sta::BinomialCoefficient(10, 3)), 120);
    EXPECT_EQ(static_cast<double>(Sta::BinomialCoefficient(3, 5)), 0);
    EXPECT_EQ(static_cast<double>(Sta::BinomialCoefficient(3, -1)), 0);
    EXPECT_EQ(static_cast<double>(Sta::GetTableProbability(-1, 2, 3, 4)), 0);
}
} // namespace kr_test_StatisticsTest
