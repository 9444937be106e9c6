// The Y statistics of a fitted, cross-validated PLS model of the gasoline
// data against their definitions, each formed here from the model's raw
// residuals, errors and cross-validation sets: the residual variance per
// Y variable, DModY (absolute and normalised), the overfit risk, the standard
// deviation of a Y score and the jack-knife deviations of W, W* and C.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "GasolinePLSFixture.h"
#include "StreamEdit.h"
#include "nc/mat/pls.h"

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

namespace
{
// The model's projection part read back from its own record with the items
// edit() leaves.
void ReadEditedProjection(NCPLSModel& m, const std::function<void(StreamEdit::Record&)>& edit)
{
    std::ostringstream os(std::ios::binary);
    m.UStreamableReset();
    m.ProjectionModel::UStreamableStartWrite(os);
    m.UStreamableReset();
    const std::string bytes = os.str();
    StreamEdit::Record r = StreamEdit::Split(bytes, StreamEdit::FindDirectory(bytes, 28));
    edit(r);
    std::istringstream is(r.Write(), std::ios::binary);
    ASSERT_TRUE(m.ProjectionModel::UStreamableStartRead(is));
    m.UStreamableReset();
}
} // namespace

// Each jack-knife deviation counts the rounds of the set it is formed from:
// a stored model without its loading sets still has the deviations of its
// score, weight and Y-weight sets.
TEST(PredictiveYStatistics, JackKnifeCountsTheRoundsOfItsOwnSet)
{
    GasolinePLSFixture g(2);
    NCPLSModel& m = *g.pModel;
    const int a = 2;
    ReadEditedProjection(m, [](StreamEdit::Record& r) { r.mItems.erase(20); });
    ASSERT_EQ(2, m.GetComponents());
    ASSERT_EQ(0, m.GetPCVSet(a, TriState::No).SizeRows());
    ASSERT_TRUE(m.GetTCVSet(a));
    ASSERT_GT(m.GetTCVSet(a)->SizeRows(), 1);
    ExpectJackKnife(*m.GetTCVSet(a), m.GetTCVStdDev(a), "T");
    ExpectJackKnife(m.GetWCVSet(a, TriState::No), m.GetWCVStdDev(a, TriState::No), "W");
    ExpectJackKnife(*m.GetCCVSet(a), m.GetCCVStdDev(a), "C");
}

// The W* of each round is formed for every round the stored weight sets
// hold, whatever number of rounds the stored options name.
TEST(PredictiveYStatistics, WStarOfEachRoundFollowsTheStoredRounds)
{
    GasolinePLSFixture g(2);
    NCPLSModel& m = *g.pModel;
    const int a = 2;
    const int G = m.GetWCVSet(1, TriState::No).SizeRows();
    ASSERT_GT(G, 1);
    for (const int iRounds : {G + 2, G - 2}) {
        SCOPED_TRACE(iRounds);
        NCModelOptions o = m.GetModelOptions();
        o.miCVRounds = iRounds;
        ReadEditedProjection(m, [&](StreamEdit::Record& r) { r.mItems[24] = StreamEdit::Item(StreamEdit::Bytes(o)); });
        ASSERT_EQ(iRounds, m.GetModelOptions().miCVRounds);
        const NCDataMatrix<float> S = m.GetWStarCVSet(a, TriState::No);
        ASSERT_EQ(G, S.SizeRows());
        for (int k = 1; k <= G; ++k) {
            NCDataMatrix<float> Wk(a, S.SizeColumns()), Pk(a, S.SizeColumns());
            for (int c = 1; c <= a; ++c) {
                Wk.SetRow(c, m.GetWCVSet(c, TriState::No)[k]);
                Pk.SetRow(c, m.GetPCVSet(c, TriState::No)[k]);
            }
            const NCDataMatrix<float> Ws = NCPLS::GetWStarPrim(Wk, Pk);
            for (int j = 1; j <= S.SizeColumns(); ++j)
                EXPECT_EQ(Ws[a][j], S[k][j]) << k << " " << j;
        }
        ExpectJackKnife(S, m.GetWStarCVStdDev(a, TriState::No), "W*");
    }
}

namespace
{
double CorrelationOf(const NCDataMatrix<float>& M, int j, const NCDataVector<float>& t)
{
    const int n = M.SizeRows();
    double mx = 0, my = 0;
    for (int i = 1; i <= n; ++i) {
        mx += M[i][j];
        my += t[i];
    }
    mx /= n;
    my /= n;
    double sxy = 0, sxx = 0, syy = 0;
    for (int i = 1; i <= n; ++i) {
        sxy += (M[i][j] - mx) * (t[i] - my);
        sxx += (M[i][j] - mx) * (M[i][j] - mx);
        syy += (t[i] - my) * (t[i] - my);
    }
    return sxy / std::sqrt(sxx * syy);
}
} // namespace

TEST(PredictiveYStatistics, AdjustedFitScaledCrossValidationCorrelationsAndStandardErrors)
{
    GasolinePLSFixture g(2);
    const NCPLSModel& m = *g.pModel;
    const int N = 60, a = 2;

    // Adjusted R2: from the residual variances V(a), and per Y variable from
    // the residual variances of the variable.
    const float V0 = m.GetYResidualVariance(0), V1 = m.GetYResidualVariance(1), V2 = m.GetYResidualVariance(2);
    EXPECT_FLOAT_EQ(1.0f - V1 / V0, m.GetR2YAdj(1));
    EXPECT_FLOAT_EQ((V1 - V2) / V0, m.GetR2YAdj(2));
    EXPECT_FLOAT_EQ(1.0f - V2 / V0, m.GetR2YAdjCum(2));
    const float s0 = m.GetS2VarY(0)[1], s1 = m.GetS2VarY(1)[1], s2 = m.GetS2VarY(2)[1];
    EXPECT_FLOAT_EQ(1.0f - s1 / s0, m.GetR2VYAdj(1)[1]);
    EXPECT_FLOAT_EQ((s1 - s2) / s0, m.GetR2VYAdj(2)[1]);
    EXPECT_FLOAT_EQ(1.0f - s2 / s0, m.GetR2VYAdjCum(2)[1]);
    ASSERT_EQ(1, m.GetR2VYAdj(0).Size());
    EXPECT_EQ(0.0f, m.GetR2VYAdj(0)[1]);
    EXPECT_EQ(kMis, m.GetR2VYAdjCum(a + 1)[1]);

    // Scaled cross-validated results are the raw ones (the data units are
    // checked on a model with a pipe, PredictiveModel.CrossValidatedErrorsInDataUnits).
    const NCDataMatrix<float> P = m.GetRawCVPredictions(a), E = m.GetRawCVPredictionErrors(a);
    const NCDataMatrix<float> Ps = m.GetCVPredictions(a, TriState::No, TriState::No);
    const NCDataMatrix<float> Es = m.GetCVPredictionErrors(a, TriState::No, TriState::No);
    for (int i = 1; i <= N; ++i) {
        EXPECT_EQ(P[i][1], Ps[i][1]) << i;
        EXPECT_EQ(E[i][1], Es[i][1]) << i;
    }

    // Correlation-scaled weights: the columns of the X residuals after c - 1
    // components (W), of the preprocessed X (W*) with u_c, and of the
    // preprocessed Y with t_c (C).
    const NCDataMatrix<float> U = m.GetU(), T = m.GetT();
    const NCDataMatrix<float> Wc = m.GetWCorr(), Wsc = m.GetWStarCorr(), Cc = m.GetCCorr();
    const NCDataMatrix<float> Y0 = m.GetYResiduals(0, false, false, TriState::No);
    ASSERT_EQ(a, Wc.SizeRows());
    ASSERT_EQ(41, Wc.SizeColumns());
    ASSERT_EQ(a, Wsc.SizeRows());
    ASSERT_EQ(a, Cc.SizeRows());
    for (int c = 1; c <= a; ++c) {
        const NCDataMatrix<float> Xc = m.GetXResiduals(c - 1, false, false, TriState::No, TriState::No);
        const NCDataMatrix<float> X0 = m.GetXResiduals(0, false, false, TriState::No, TriState::No);
        for (const int j : {1, 20, 41}) {
            EXPECT_NEAR(CorrelationOf(Xc, j, U[c]), Wc[c][j], 1e-4) << c << " " << j;
            EXPECT_NEAR(CorrelationOf(X0, j, U[c]), Wsc[c][j], 1e-4) << c << " " << j;
        }
        EXPECT_NEAR(CorrelationOf(Y0, 1, T[c]), Cc[c][1], 1e-4) << c;
    }

    // Standard errors of the fitted Y in scaled units: sqrt(s (1 + h_i) / N)
    // with h_i the scores' squared distances over their variances; the lower
    // and the upper call agree.
    NCDataVector<float> var;
    m.GetTVariance(var, nullptr, nullptr);
    ASSERT_GE(var.Size(), a);
    const float s = m.GetS2VarY(a)[1];
    const NCDataVector<float> lo = m.GetSerrL(a, 1, TriState::No, TriState::No);
    const NCDataVector<float> up = m.GetSerrU(a, 1, TriState::No, TriState::No);
    for (int i = 1; i <= N; ++i) {
        double h = 0;
        for (int c = 1; c <= a; ++c) {
            const double d = T[c][i] - m.GetTMean()[c];
            h += d * d / var[c];
        }
        const double se = std::sqrt(s * (1 + h) / N);
        EXPECT_NEAR(se, lo[i], 1e-5 * (1 + se)) << i;
        EXPECT_EQ(lo[i], up[i]) << i;
    }
}

} // namespace kr_test_PredictiveYStatisticsTest
