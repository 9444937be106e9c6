#include "nc/model/ProjectionLimits.h"

#include <gtest/gtest.h>

#include <cmath>

#include "nc/mat/statistics.h"
#include "tests/submodules/nc-lib/nc/model/ModelTestData.h"

namespace
{
constexpr double kRel = 1e-4;

// Relative 1e-4; dAbs widens it for quantiles below 1, where the landed
// bisection of the critical F value stops at an absolute width of 5e-5.
void ExpectRel(double expected, double actual, const std::string& what, double dAbs = 0)
{
    if (expected == -99.0) {
        EXPECT_EQ(-99.0, actual) << what;
        return;
    }
    EXPECT_NEAR(expected, actual, std::max(dAbs, kRel * std::max(1e-12, std::fabs(expected)))) << what;
}

std::string Describe(const std::string& tag, const ModelTestData::Row& r)
{
    std::string s = tag;
    for (double v : r)
        s += ' ' + std::to_string(v);
    return s;
}
} // namespace

// Every case of the reference table, by kind: scipy's F quantiles and tail
// probabilities, and numpy's T2 and DModX limits built from the same counts.
TEST(ProjectionLimits, AgainstScipyAndNumpyReference)
{
    const auto lines = ModelTestData::ReadLines("limits.txt");
    ASSERT_GT(lines.size(), 150u);
    std::map<std::string, int> counts;
    for (const auto& [tag, r] : lines) {
        const std::string what = Describe(tag, r);
        ++counts[tag];
        if (tag == "isf")
            ExpectRel(r[3], Sta::FFTest(r[0], r[1], r[2]), what, 5e-5);
        else if (tag == "sf")
            ExpectRel(r[4], Sta::PFTest(r[0], r[1], r[2], r[3]), what);
        else if (tag == "t2crit")
            ExpectRel(
                r[3],
                ProjectionLimits::T2Crit(static_cast<int>(r[0]), static_cast<int>(r[1]), static_cast<float>(r[2])),
                what);
        else if (tag == "modeldf")
            ExpectRel(r[5],
                      ProjectionLimits::DModModelDF(static_cast<long long>(r[0]), static_cast<int>(r[1]),
                                                    static_cast<int>(r[2]), static_cast<int>(r[3]),
                                                    static_cast<int>(r[4])),
                      what);
        else if (tag == "dmodxcrit")
            ExpectRel(r[8],
                      ProjectionLimits::DModXCrit(static_cast<int>(r[0]), static_cast<int>(r[1]),
                                                  static_cast<int>(r[2]), static_cast<int>(r[3]),
                                                  static_cast<float>(r[4]), static_cast<float>(r[5]), r[6] != 0,
                                                  static_cast<float>(r[7])),
                      what);
        else if (tag == "xresvar") {
            float df = -1;
            const float v = ProjectionLimits::XResidualVariance(
                static_cast<float>(r[0]), static_cast<int>(r[1]), static_cast<int>(r[2]), static_cast<int>(r[3]),
                static_cast<int>(r[4]), static_cast<long long>(r[5]), &df);
            ExpectRel(r[7], v, what);
            if (r[6] != -99.0) {
                EXPECT_EQ(static_cast<float>(r[6]), df) << what;
            }
        } else
            ADD_FAILURE() << "unknown case " << tag;
    }
    for (const char* tag : {"isf", "sf", "t2crit", "modeldf", "dmodxcrit", "xresvar"})
        EXPECT_GT(counts[tag], 0) << tag;
}

TEST(ProjectionLimits, ImpossibleCountsGiveMissingNotNaN)
{
    // T2 limit with N not above the component count.
    EXPECT_EQ(-99.0f, ProjectionLimits::T2Crit(3, 3, 0.05f));
    EXPECT_EQ(-99.0f, ProjectionLimits::T2Crit(4, 2, 0.05f));
    EXPECT_EQ(-99.0f, ProjectionLimits::T2Crit(0, 10, 0.05f));
    EXPECT_EQ(-99.0f, ProjectionLimits::T2Crit(2, 10, 1.5f)); // no quantile
    // Negative residual degrees of freedom of the model.
    EXPECT_EQ(-99.0f, ProjectionLimits::DModModelDF(18, 6, 3, 1, 4));
    EXPECT_EQ(-99.0f, ProjectionLimits::DModModelDF(0, 0, 3, 1, 0));
    EXPECT_EQ(-99.0f, ProjectionLimits::DModXCrit(6, 3, 1, 4, -99.0f, 0.95f, true, 1.0f));
    // Unnormalised without a residual variance.
    EXPECT_EQ(-99.0f, ProjectionLimits::DModXCrit(20, 10, 1, 2, 5.0f, 0.95f, false, -99.0f));
    // Residual variance: no degrees of freedom, and many missing values
    // never divide by less than 1.
    EXPECT_EQ(-99.0f, ProjectionLimits::XResidualVariance(1.0f, 5, 3, 1, 4, 0, nullptr));
    float df = 0;
    EXPECT_EQ(10.0f, ProjectionLimits::XResidualVariance(10.0f, 5, 3, 1, 1, 1000, &df));
    EXPECT_EQ(1.0f, df);
    EXPECT_EQ(-99.0f, ProjectionLimits::XResidualVariance(-99.0f, 20, 10, 1, 1, 0, nullptr));
}

TEST(ProjectionLimits, NormalisedDModXLimitIsRootOfTheQuantile)
{
    // K = 150, v = 120: min(100, 120) + sqrt(30) - f before the ratio.
    const int N = 200, K = 150, c = 1, f = 2;
    const float v = 120.0f;
    const float s = 100.0f + std::sqrt(30.0f) - f;
    const float df1 = s / (static_cast<float>(N) / (N - c - f));
    EXPECT_NEAR(std::sqrt(Sta::FFTest(df1, v, 0.05)), ProjectionLimits::DModXCrit(N, K, c, f, v, 0.95f, true, 0), 1e-5);
    EXPECT_NEAR(std::sqrt(Sta::FFTest(df1, v, 0.05) * 0.25),
                ProjectionLimits::DModXCrit(N, K, c, f, v, 0.95f, false, 0.25f), 1e-5);
}
