// The Y statistics of a fitted, cross-validated PLS model of the gasoline
// data against their definitions, each formed here from the model's raw
// residuals, errors and cross-validation sets: the residual variance per
// Y variable, DModY (absolute and normalised), the overfit risk, the standard
// deviation of a Y score and the jack-knife deviations of W, W* and C.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "GasolinePLSFixture.h"

namespace kr_test_PredictiveYStatisticsTest
{

namespace
{
constexpr float kMis = -99.0f;

// sqrt((G - 1) / G * sum (x - mean)^2) per column of a set of G rounds.
std::vector<double> JackKnifeOf(const NCDataMatrix<float>& S)
{
    const double G = S.SizeRows();
    std::vector<double> out;
    for (int j = 1; j <= S.SizeColumns(); ++j) {
        double m = 0;
        for (int g = 1; g <= S.SizeRows(); ++g)
            m += S[g][j];
        m /= G;
        double ss = 0;
        for (int g = 1; g <= S.SizeRows(); ++g)
            ss += (S[g][j] - m) * (S[g][j] - m);
        out.push_back(std::sqrt((G - 1) / G * ss));
    }
    return out;
}

void ExpectJackKnife(const NCDataMatrix<float>& S, const NCDataVector<float>& got, const char* szWhat)
{
    const std::vector<double> expected = JackKnifeOf(S);
    ASSERT_EQ(static_cast<int>(expected.size()), got.Size()) << szWhat;
    for (int j = 1; j <= got.Size(); ++j)
        EXPECT_NEAR(expected[static_cast<size_t>(j - 1)], got[j], 1e-5 * (1 + expected[static_cast<size_t>(j - 1)]))
            << szWhat << " " << j;
}
} // namespace

TEST(PredictiveYStatistics, FollowTheirDefinitions)
{
    GasolinePLSFixture g(2);
    const NCPLSModel& m = *g.pModel;
    const int N = 60, a = 2;
    ASSERT_GT(m.GetCVRounds(), 1);

    // Residual variance of Y: SS / (n - A0 - a), the Y block centred.
    const float ss = m.GetSSVarY(a)[1];
    EXPECT_FLOAT_EQ(ss / static_cast<float>(N - 1 - a), m.GetS2VarY(a)[1]);
    const float V = m.GetYResidualVariance(a);
    EXPECT_FLOAT_EQ(m.GetSSY(a) / static_cast<float>(N - 1 * (a + 1)), V);

    // DModY: sqrt(N / (N - a - 1)) * sqrt(SS_i / max(1, K_i - a)), one Y
    // variable, so K_i - a < 1 and the divisor is 1; normalised by sqrt(V).
    const NCDataMatrix<float> R = m.GetRawYResiduals(a);
    const NCDataVector<float> dAbs = m.GetDModY(a, TriState::No), dNorm = m.GetDModY(a, TriState::Yes);
    const double f = std::sqrt(static_cast<double>(N) / (N - a - 1));
    for (int i = 1; i <= N; ++i) {
        const double d = f * std::fabs(R[i][1]);
        EXPECT_NEAR(d, dAbs[i], 1e-5 * (1 + d)) << i;
        EXPECT_NEAR(d / std::sqrt(V), dNorm[i], 1e-4 * (1 + d / std::sqrt(V))) << i;
    }

    // Overfit risk: sqrt((e_i^2 + V) / (r_i^2 + V)), pooled and for Y column 1
    // (where V is the variable's residual variance).
    const NCDataMatrix<float> E = m.GetRawCVPredictionErrors(a);
    const NCDataVector<float> pooled = m.GetORisk(a), one = m.GetORisk(a, 1);
    const float s2 = m.GetS2VarY(a)[1];
    for (int i = 1; i <= N; ++i) {
        const double e2 = static_cast<double>(E[i][1]) * E[i][1], r2 = static_cast<double>(R[i][1]) * R[i][1];
        EXPECT_NEAR(std::sqrt((e2 + V) / (r2 + V)), pooled[i], 1e-4) << i;
        EXPECT_NEAR(std::sqrt((e2 + s2) / (r2 + s2)), one[i], 1e-4) << i;
    }
    // Beyond the model's components the variance is missing, and so is every
    // overfit risk (the errors of a component that does not exist are not read).
    for (const NCDataVector<float>& beyond : {m.GetORisk(a + 1), m.GetORisk(a + 1, 1), m.GetORisk(-1)}) {
        ASSERT_EQ(N, beyond.Size());
        for (int i = 1; i <= N; ++i)
            EXPECT_EQ(kMis, beyond[i]) << i;
    }

    // The standard deviation of a Y score: divisor N - 1.
    const NCDataMatrix<float> U = m.GetU();
    double mean = 0, su = 0;
    for (int i = 1; i <= N; ++i)
        mean += U[1][i];
    mean /= N;
    for (int i = 1; i <= N; ++i)
        su += (U[1][i] - mean) * (U[1][i] - mean);
    float df = 0;
    EXPECT_NEAR(std::sqrt(su / (N - 1)), m.GetUStandardDeviation(1, &df), 1e-5 * (1 + std::sqrt(su / (N - 1))));
    EXPECT_EQ(static_cast<float>(N - 1), df);

    // Jack-knife deviations over the rounds of each cross-validation set.
    ExpectJackKnife(m.GetWCVSet(a, TriState::No), m.GetWCVStdDev(a, TriState::No), "W");
    ExpectJackKnife(m.GetWStarCVSet(a, TriState::No), m.GetWStarCVStdDev(a, TriState::No), "W*");
    ExpectJackKnife(*m.GetCCVSet(a), m.GetCCVStdDev(a), "C");
}

} // namespace kr_test_PredictiveYStatisticsTest
