// Contribution weights and group contributions on sources whose numbers the
// test sets: normalisation to the full length, absolute values, the scale by
// present values, zero scales and values that are not finite, the checks of
// component and kind, and the multi-weight mixing by score distance.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "ThrownError.h"
#include "nc/dataset/VarObsInfo.h"
#include "nc/model/Contributions.h"
#include "nc/util/NCError.h"

namespace kr_test_ContributionWeightsTest
{

namespace
{
using namespace Contributions;
using namespace Contributions::Detail;
using W = WeightTypeE;
constexpr float kMis = -99.0f;

FloatVector Vec(const std::vector<float>& v)
{
    FloatVector out(static_cast<int>(v.size()));
    for (std::size_t i = 0; i < v.size(); ++i)
        out(static_cast<int>(i) + 1, v[i]);
    return out;
}

FloatMatrix Rows(const std::vector<std::vector<float>>& rows)
{
    FloatMatrix M;
    for (const auto& r : rows)
        M.InsertRow(M.SizeRows() + 1, Vec(r));
    return M;
}

// A source of two or more X terms whose parameters the test sets.
struct FakeSource final : DataSource
{
    FloatMatrix X, P, T, E, Po;
    FloatVector ss0, tMean, tVar, r2;
    int N = 5;
    mutable FloatVector avg;

    const FloatVector& GetModelAverage() const override
    {
        avg = FloatVector(X.SizeColumns(), 0.0f);
        return avg;
    }
    const FloatMatrix& GetXMatrix() const override { return X; }
    int SizeXTerms() const override { return X.SizeColumns(); }
    FloatMatrix GetP() const override { return P; }
    FloatMatrix GetT() const override { return T; }
    float GetR2VXCum(int, int k) const override { return r2[k]; }
    int SizeObservations() const override { return X.SizeRows(); }
    int SizeModelObservations() const override { return N; }
    FloatVector GetModelSSVarX(int) const override { return ss0; }
    FloatMatrix GetXResiduals(int) const override { return E; }
    FloatMatrix GetModelXResiduals(int) const override { return E; }
    const NCObservations& GetObservations() const override { throw NCError(ExceptionMessage("none")); }
    const VarObsInfoVector<ObservationInfo>& GetObservationInfoVector() const override { return mInfos; }
    const VarObsInfoVector<ObservationInfo>& GetModelObservationInfoVector() const override { return mInfos; }
    void GetModelTVariance(FloatVector& v) const override { v = tVar; }
    FloatVector GetModelTMean() const override { return tMean; }
    int GetComponents() const override { return T.SizeRows(); }
    void BackPipe(FloatVector& v) const override { FloatVector::Multiply(v, v, 10.0L); }
    FloatMatrix GetPo() const override { return Po; }
    FloatMatrix GetTo() const override { throw NCError(ExceptionMessage("The model is not an OPLS model.")); }
    FloatMatrix GetModelT() const override { return T; }
    FloatMatrix GetModelTo() const override { return GetTo(); }
    void GetModelToVariance(FloatVector&) const override { GetTo(); }
    FloatVector GetModelToMean() const override { return GetTo()[1]; }

    VarObsInfoVector<ObservationInfo> mInfos;
};

struct FakePredictive final : PredictiveSource
{
    FloatMatrix Wstar, B;
    FloatVector vip, ssy0, r2y;
    FloatMatrix GetYResiduals(int) const override { return Rows({{1.0f, -2.0f}, {3.0f, 2.0f}}); }
    FloatMatrix GetWStar() const override { return Wstar; }
    FloatMatrix GetRegressionCoefficients(int) const override { return B; }
    FloatVector GetVIP(int) const override { return vip; }
    FloatVector GetModelSSVarY(int) const override { return ssy0; }
    int SizeYTerms() const override { return ssy0.Size(); }
    float GetModelR2VYCum(int, int m) const override { return r2y[m]; }
};

// Two X terms of unit variance over N = 5 without missing values.
FakeSource Unit()
{
    FakeSource s;
    s.X = Rows({{1, 2}, {3, 4}, {5, 6}});
    s.E = Rows({{0.5f, -0.5f}, {1, 1}, {0, 0}, {0, 0}, {0, 0}});
    s.P = Rows({{3, -4}, {0, 0}});
    s.T = Rows({{1, 2, 3}, {0, 1, 0}});
    s.ss0 = Vec({4, 4});
    s.r2 = Vec({0.64f, -1e-7f});
    s.tMean = Vec({0, 0});
    s.tVar = Vec({4, 1});
    return s;
}

void ExpectVec(const FloatVector& v, const std::vector<float>& ref, const char* szWhat)
{
    ASSERT_EQ(v.Size(), static_cast<int>(ref.size())) << szWhat;
    for (int k = 1; k <= v.Size(); ++k)
        EXPECT_NEAR(v[k], ref[static_cast<std::size_t>(k - 1)], 1e-5) << szWhat << " term " << k;
}

TEST(ContributionWeights, NormalisedToFullLengthAndDividedByTheScale)
{
    FakeSource s = Unit();
    // p (3, -4): squares sum to 2, absolute values.
    ExpectVec(GetWeightVector(s, W::P, 1), {0.848528f, 1.131371f}, "p");
    ExpectVec(GetWeightVector(s, W::Normalized, 0), {1, 1}, "Normalized");
    ExpectVec(GetWeightVector(s, W::Raw, 0), {1, 1}, "Raw");
    // RXCum: sqrt(0.64) and a slightly negative R2 read as 0.
    ExpectVec(GetWeightVector(s, W::RXCum, 1), {1.414214f, 0.0f}, "RXCum");
    // A row of zeros: every weight missing.
    ExpectVec(GetWeightVector(s, W::P, 2), {kMis, kMis}, "zero loadings");
    // Scale by present values: term 1 has one missing of five rows, so
    // SS 4 / (4 - 1); term 2 has a zero sum of squares: weight 0.
    s.E(3, 1, kMis);
    s.ss0 = Vec({4, 0});
    const FloatVector n = GetWeightVector(s, W::Normalized, 0);
    EXPECT_NEAR(n[1], 1.0 / std::sqrt(4.0 / 3.0), 1e-5);
    EXPECT_EQ(n[2], 0.0f);
    // A term without a present residual divides its sum of squares by 1:
    // 0 weighs 0, 6 gives 1 / sqrt(6).
    for (int i = 1; i <= 5; ++i)
        s.E(i, 2, kMis);
    EXPECT_EQ(GetWeightVector(s, W::Normalized, 0)[2], 0.0f);
    s.ss0 = Vec({4, 6});
    EXPECT_NEAR(GetWeightVector(s, W::Normalized, 0)[2], 1.0 / std::sqrt(6.0), 1e-6);
    // A missing loading: the present ones carry the full length.
    s = Unit();
    s.P = Rows({{3, kMis}});
    ExpectVec(GetWeightVector(s, W::P, 1), {1.414214f, kMis}, "missing loading");
}

TEST(ContributionWeights, PredictiveWeightsAndTheirChecks)
{
    FakeSource s = Unit();
    FakePredictive y;
    y.Wstar = Rows({{0, -2}});
    y.B = Rows({{9, 9}, {1, -1}, {-3, 3}}); // constant row, then the X terms
    y.vip = Vec({1, std::numeric_limits<float>::infinity()});
    y.ssy0 = Vec({16, 4});
    y.r2y = Vec({0.25f, 0.0f});
    ExpectVec(GetWeightVector(s, &y, W::WStar, 1, 0), {0, 1.414214f}, "w*");
    ExpectVec(GetWeightVector(s, &y, W::CoeffCS, 1, 2), {0.447214f, 1.341641f}, "CoeffCS of Y 2");
    ExpectVec(GetWeightVector(s, &y, W::CoeffCSRaw, 1, 1), {0.447214f, -1.341641f}, "CoeffCSRaw of Y 1");
    // An infinite VIP carries no weight.
    ExpectVec(GetWeightVector(s, &y, W::VIP, 1, 0), {1.414214f, 0}, "VIP");
    // RYCum over the Y terms, divided by sqrt(SSY / (N - 1)).
    ExpectVec(GetWeightVector(s, &y, W::RYCum, 1, 0), {1.414214f / 2.0f, 0}, "RYCum");
    // A zero scale with a non-zero weight is 0, not an infinity.
    s.ss0 = Vec({0, 4});
    ExpectVec(GetWeightVector(s, &y, W::WStar, 1, 0), {0, 1.414214f}, "w* over zero scale");
    ExpectVec(GetWeightVector(s, &y, W::CoeffCS, 1, 2), {0, 1.341641f}, "CoeffCS over zero scale");

    EXPECT_EQ(ThrownText<NCError>([&] { GetWeightVector(s, nullptr, W::VIP, 1, 0); }),
              "VIP can not be used as a contribution weight for non-predictive models.");
    EXPECT_EQ(ThrownText<NCError>([&] { GetWeightVector(s, &y, W::Po, 0, 0); }),
              "Weight type po is not available for component 0.");
    EXPECT_EQ(ThrownText<NCError>([&] { GetWeightVector(s, &y, W::CoeffCS, 1, 3); }),
              "Y-variable index 3 out of range for the coefficient weight.");
    s.T = FloatMatrix();
    EXPECT_EQ(ThrownText<NCError>([&] { GetWeightVector(s, W::P, 1); }),
              "The contribution weight can not be calculated because the model doesn't have any components.");
    EXPECT_EQ(GetWeightVector(s, W::Normalized, 0).Size(), 2);
}

TEST(ContributionWeights, GroupsAndTheMultiWeightMix)
{
    const FakeSource s = Unit();
    const IntegerList one{2}, two{1, 3}, empty;
    // Score: comparison minus the (zero) average, times the weight.
    ExpectVec(GetSingleWeightScoreContribution(s, nullptr, &one, W::P, 1), {2.545584f, 4.525483f}, "score p");
    ExpectVec(GetSingleWeightScoreContribution(s, &one, &two, W::Normalized, 0), {0, 0}, "mean of 1 and 3 is 2");
    // Raw: both back-transformed (times 10 here), unweighted.
    ExpectVec(GetSingleWeightScoreContribution(s, &one, &two, W::Raw, 0), {0, 0}, "raw");
    ExpectVec(GetSingleWeightScoreContribution(s, &empty, &one, W::Raw, 0), {30, 40}, "raw against the average");
    // DModX: the signed mean residual.
    ExpectVec(GetDModXContribution(s, &two, W::Normalized, 0), {0.25f, -0.25f}, "DModX");
    // Multi-weight: one component is its single weight (|f| cancels).
    const std::vector<W::WeightType> p1{W::P};
    const IntegerList c1{1};
    ExpectVec(GetMultiWeightScoreContribution(s, nullptr, nullptr, &one, &p1, &c1), {2.545584f, 4.525483f},
              "one component");
    // Equal scores on component 2 (rows 1 and 3 average 0, as the mean):
    // the mix is the weight of component 1 alone.
    const std::vector<W::WeightType> pp{W::P, W::P};
    const IntegerList c12{1, 2};
    FakeSource s2 = Unit();
    s2.P = Rows({{3, -4}, {1, 1}});
    ExpectVec(GetMultiWeightScoreContribution(s2, nullptr, nullptr, &two, &pp, &c12), {3 * 0.848528f, 4 * 1.131371f},
              "equal scores on component 2");
    // No component: the unweighted difference in data units.
    const std::vector<W::WeightType> none;
    const IntegerList noComponents;
    ExpectVec(GetMultiWeightScoreContribution(s, nullptr, nullptr, &one, &none, &noComponents), {30, 40},
              "no components");
    // Rows outside the matrix are refused, never read.
    const IntegerList outside{4};
    EXPECT_EQ(ThrownText<NCError>([&] { GroupAverage(s.X, &outside); }), "Observation index out of range.");
    EXPECT_EQ(ThrownText<NCError>([&] { GetMultiWeightScoreContribution(s, nullptr, nullptr, &one, &pp, &c1); }),
              "The number of weights must be the same as the number of components.");
    // Repeated rows count each time; a list as long as the matrix is not
    // taken for every row.
    const IntegerList repeated{1, 1, 1};
    ExpectVec(GroupAverage(s.X, &repeated), {1, 2}, "repeats");
}
} // namespace
} // namespace kr_test_ContributionWeightsTest
