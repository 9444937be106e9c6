// The lookup of batch points on a source whose observations the test lays
// out: the two observations that bracket a maturity in a batch (increasing,
// decreasing, before the start, after the end, equal maturities, missing
// maturities at the ends), names matched without case, phase iterations,
// the whole list, the average batch, the batch scores and the
// missing-batch errors.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ThrownError.h"
#include "nc/dataset/Observations.h"
#include "nc/dataset/VarObsInfo.h"
#include "nc/model/Contributions.h"
#include "nc/util/NCError.h"

namespace
{
using namespace Contributions;
using namespace Contributions::Detail;
constexpr float kMis = -99.0f;

// Observations: name, batch, phase iteration; X one column equal to 10 x
// the maturity (missing where the maturity is).
struct BatchSource final : DataSource, Contributions::Detail::BatchSource
{
    BatchSource(const std::vector<std::pair<std::string, std::string>>& rows, const std::vector<float>& maturity,
                bool bIterations)
        : M(static_cast<int>(maturity.size()))
    {
        obs.AddSecondaryID("$BatchID");
        obs.SetRawBatchID(2);
        if (bIterations) {
            obs.AddSecondaryID("$PhaseIterationID");
            obs.SetRawPhaseIterationID(3);
        }
        X = FloatMatrix(static_cast<int>(rows.size()), 1);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const int r = static_cast<int>(i) + 1;
            mOwned.push_back(std::make_unique<ObservationInfo>(
                std::vector<std::string>{'o' + std::to_string(r), rows[i].first, rows[i].second}, 100u + r));
            mInfos.push_back(mOwned.back().get());
            M(r, maturity[i]);
            X(r, 1, maturity[i] == kMis ? kMis : 10.0f * maturity[i]);
        }
    }

    // Scores: one component, 100 x the maturity.
    FloatMatrix Scores() const
    {
        FloatMatrix T(1, M.Size());
        for (int i = 1; i <= M.Size(); ++i)
            T(1, i, M[i] == kMis ? kMis : 100.0f * M[i]);
        return T;
    }

    const FloatVector& GetModelAverage() const override { return avg; }
    const FloatMatrix& GetXMatrix() const override { return X; }
    int SizeXTerms() const override { return 1; }
    FloatMatrix GetP() const override { return FloatMatrix(1, 1, 1.0f); }
    FloatMatrix GetT() const override { return Scores(); }
    float GetR2VXCum(int, int) const override { return 1.0f; }
    int SizeObservations() const override { return X.SizeRows(); }
    int SizeModelObservations() const override { return X.SizeRows(); }
    FloatVector GetModelSSVarX(int) const override { return FloatVector(1, 1.0f); }
    FloatMatrix GetXResiduals(int) const override { return X; }
    FloatMatrix GetModelXResiduals(int) const override { return X; }
    const NCObservations& GetObservations() const override { return obs; }
    const VarObsInfoVector<ObservationInfo>& GetObservationInfoVector() const override { return mInfos; }
    const VarObsInfoVector<ObservationInfo>& GetModelObservationInfoVector() const override { return mInfos; }
    void GetModelTVariance(FloatVector& v) const override { v = FloatVector(1, 1.0f); }
    FloatVector GetModelTMean() const override { return FloatVector(1, 0.0f); }
    int GetComponents() const override { return 1; }
    void BackPipe(FloatVector&) const override {}
    FloatMatrix GetPo() const override { throw NCError(ExceptionMessage("The model is not an OPLS model.")); }
    FloatMatrix GetTo() const override { return GetPo(); }
    FloatMatrix GetModelT() const override { return Scores(); }
    FloatMatrix GetModelTo() const override { return GetPo(); }
    void GetModelToVariance(FloatVector&) const override { GetPo(); }
    FloatVector GetModelToMean() const override { return GetPo()[1]; }

    FloatVector GetBatchYVarTreated() const override { return M; }
    FloatVector GetModelBatchYVarTreated() const override { return M; }

    NCObservations obs;
    std::vector<std::unique_ptr<ObservationInfo>> mOwned;
    VarObsInfoVector<ObservationInfo> mInfos;
    FloatVector M;
    FloatMatrix X;
    FloatVector avg = FloatVector(1, 0.0f);
};

// B1 0 1 2 3 (rows 1-4), B2 3 2 1 0 (5-8), B3 1 1 (9-10), B4 -99 1 2 -99
// (11-14).
BatchSource Layout()
{
    return BatchSource({{"B1", ""},
                        {"B1", ""},
                        {"B1", ""},
                        {"B1", ""},
                        {"B2", ""},
                        {"B2", ""},
                        {"B2", ""},
                        {"B2", ""},
                        {"B3", ""},
                        {"B3", ""},
                        {"B4", ""},
                        {"B4", ""},
                        {"B4", ""},
                        {"B4", ""}},
                       {0, 1, 2, 3, 3, 2, 1, 0, 1, 1, kMis, 1, 2, kMis}, false);
}

TEST(ContributionsBatchLookup, BracketsAMaturityInItsBatch)
{
    const BatchSource s = Layout();
    struct Case
    {
        const char* batch;
        float m;
        int first, second;
    };
    const Case cases[] = {
        {"B1", 1.5f, 2, 3},
        {"B1", 5.0f, 3, 4},
        {"B1", -1.0f, 1, 2},
        {"b1", 1.5f, 2, 3},
        {"B2", 1.5f, 6, 7},
        {"B2", 5.0f, 5, 6},
        {"B3", 1.0f, 9, 10},
        {"B4", 1.5f, 12, 13},
        // Missing maturities at the ends: the repair brings both to the two
        // present ones, the interpolation then takes the nearer end.
        {"B4", 9.0f, 13, 12},
        {"B4", -5.0f, 13, 12},
        {"B9", 1.0f, -1, -1},
        {"B1", kMis, 1, 14},
    };
    for (const Case& c : cases) {
        int first = 0, second = 0;
        FindReqMaturityIndexes(s, c.m, c.batch, "", first, second, s.M, 1, s.mInfos);
        EXPECT_EQ(first, c.first) << c.batch << " " << c.m;
        EXPECT_EQ(second, c.second) << c.batch << " " << c.m;
    }
    // No batch name: the whole list 1..14 is the range before the scans.
    // Its first present maturity is row 1 (0), its last row 13 (2), so the
    // direction is up; the forward scan moves first over rows 1 and 2
    // (0, 1 <= 1.5) and stops at row 3 (2); the backward scan skips row 14
    // (missing), moves second to row 13 (2 > 1.5) and stops at row 12 (1).
    int first = 0, second = 0;
    FindReqMaturityIndexes(s, 1.5f, " ", "", first, second, s.M, 1, s.mInfos);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 13);
}

TEST(ContributionsBatchLookup, PhaseIterationsMustMatchWhereTheSeriesExists)
{
    const BatchSource s({{"B1", "1"}, {"B1", "1"}, {"B1", "2"}, {"B1", "2"}}, {0, 1, 0, 1}, true);
    int first = 0, second = 0;
    FindReqMaturityIndexes(s, 0.5f, "B1", "2", first, second, s.M, 1, s.mInfos);
    EXPECT_EQ(first, 3);
    EXPECT_EQ(second, 4);
    FindReqMaturityIndexes(s, 0.5f, "B1", "1", first, second, s.M, 1, s.mInfos);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    FindReqMaturityIndexes(s, 0.5f, "B1", "", first, second, s.M, 1, s.mInfos);
    EXPECT_EQ(first, -1);
}

TEST(ContributionsBatchLookup, AverageBatchAndScoresInterpolateEachBatch)
{
    // Two increasing batches: X = 10 m, so every batch reads 10 m at m
    // inside its range and its nearer end outside.
    const BatchSource s({{"A", ""}, {"A", ""}, {"A", ""}, {"B", ""}, {"B", ""}}, {0, 1, 2, 0, 4}, false);
    const FloatVector avg = GetAverage(s, 1.5f, &s.X, s.M, s.mInfos);
    ASSERT_EQ(avg.Size(), 1);
    EXPECT_FLOAT_EQ(avg[1], (15.0f + 15.0f) / 2.0f);
    const FloatVector late = GetAverage(s, 3.0f, &s.X, s.M, s.mInfos);
    EXPECT_FLOAT_EQ(late[1], (20.0f + 30.0f) / 2.0f);

    const IntegerList components{1};
    const std::vector<WeightTypeE::WeightType> types{WeightTypeE::P};
    const BatchScoresGetter getter(s, s, components, types);
    // A named group: the mean of its points' interpolated scores.
    const FloatVector named =
        getter.GetBatchScores({{"A", "", 0.5f}, {"b", "", 2.0f}}, s.M, &DataSource::GetT, &DataSource::GetTo, s.mInfos);
    EXPECT_FLOAT_EQ(named[1], (50.0f + 200.0f) / 2.0f);
    // A group whose first point names no batch: the model's average batch.
    const FloatVector average =
        getter.GetBatchScores({{"", "", 1.5f}}, s.M, &DataSource::GetT, &DataSource::GetTo, s.mInfos);
    EXPECT_FLOAT_EQ(average[1], 150.0f);
    // A later unnamed point in a named group.
    EXPECT_EQ(ThrownText<NCError>([&] {
                  getter.GetBatchScores({{"A", "", 1.0f}, {"", "", 1.0f}}, s.M, &DataSource::GetT, &DataSource::GetTo,
                                        s.mInfos);
              }),
              "Internal error in Contributions::GetBatchScores");
}

TEST(ContributionsBatchLookup, MissingBatchesAndMaturitiesAreNamed)
{
    EXPECT_EQ(ThrownText<NCError>([] { ThrowMissingBatchMaturityException("B7", kMis); }),
              "Could not find values for batch B7.");
    // The maturity is written as a float argument of the message: no
    // trailing zeros.
    for (const auto& [m, text] :
         std::vector<std::pair<float, std::string>>{{2.5f, "2.5"}, {0.1f, "0.1"}, {3.0f, "3"}, {-1.25f, "-1.25"}}) {
        EXPECT_EQ(ThrownText<NCError>([m = m] { ThrowMissingBatchMaturityException("B7", m); }),
                  "Could not find values for batch B7, maturity " + text + ".");
    }
    const BatchSource s = Layout();
    // DModX refuses an unknown batch and a missing maturity; a score
    // comparison at a missing maturity is all missing.
    EXPECT_NE(ThrownText<NCError>([&] {
                  GetBatchDModXContribution(s, nullptr, s, {{"B9", "", 1.0f}}, WeightTypeE::Normalized, 0, 0);
              }).find("batch B9"),
              std::string::npos);
    EXPECT_EQ(ThrownText<NCError>([&] {
                  GetBatchDModXContribution(s, nullptr, s, {{"B1", "", kMis}}, WeightTypeE::Normalized, 0, 0);
              }),
              "Could not find values for batch B1.");
    const FloatVector missing = GetBatchSingleWeightScoreContribution(s, nullptr, s, {{"", "", 1.0f}},
                                                                      {{"B1", "", kMis}}, WeightTypeE::Raw, 0, 0);
    ASSERT_EQ(missing.Size(), 1);
    EXPECT_EQ(missing[1], kMis);
    // Raw: comparison minus reference in the data's units; the whole-list
    // flag reads the reference over every observation.
    const FloatVector raw = GetBatchSingleWeightScoreContribution(s, nullptr, s, {{"B3", "", 1.0f}}, {{"B1", "", 2.5f}},
                                                                  WeightTypeE::Raw, 0, 0);
    EXPECT_FLOAT_EQ(raw[1], 25.0f - 10.0f);
}
// Score contributions at a batch the source does not hold, in either group,
// are missing throughout and raise nothing; a reference point without a
// maturity drops out of the reference mean. DModX and DModY refuse an
// unknown batch by name.
TEST(ContributionsBatchLookup, ScoreContributionsOfAnUnknownBatchAreMissing)
{
    const BatchSource s = Layout();
    const std::vector<WeightTypeE::WeightType> types{WeightTypeE::Raw};
    const IntegerList components{1};
    for (const auto& [reference, comparison] :
         std::vector<std::pair<PointVector, PointVector>>{{{{"B3", "", 1.0f}}, {{"B9", "", 1.0f}}},
                                                          {{{"B9", "", 1.0f}}, {{"B1", "", 2.5f}}},
                                                          {{{"B3", "", 1.0f}, {"b9", "", 1.0f}}, {{"B1", "", 2.5f}}}}) {
        SCOPED_TRACE(reference.back().mstrBatch + " " + comparison.back().mstrBatch);
        const FloatVector single =
            GetBatchSingleWeightScoreContribution(s, nullptr, s, reference, comparison, WeightTypeE::Raw, 0, 0);
        ASSERT_EQ(single.Size(), 1);
        EXPECT_EQ(single[1], kMis);
        const FloatVector multi =
            GetBatchMultiWeightScoreContribution(s, nullptr, s, reference, comparison, &types, &components);
        ASSERT_EQ(multi.Size(), 1);
        EXPECT_EQ(multi[1], kMis);
    }
    // B3 at 1 (X 10) and B1 at a missing maturity: the reference is B3's.
    const FloatVector kept = GetBatchSingleWeightScoreContribution(s, nullptr, s, {{"B3", "", 1.0f}, {"B1", "", kMis}},
                                                                   {{"B1", "", 2.5f}}, WeightTypeE::Raw, 0, 0);
    EXPECT_FLOAT_EQ(kept[1], 25.0f - 10.0f);
    EXPECT_NE(ThrownText<NCError>([&] {
                  GetBatchDModXContribution(s, nullptr, s, {{"B9", "", 1.0f}}, WeightTypeE::Normalized, 0, 0);
              }).find("Could not find values for batch B9"),
              std::string::npos);
}

// A weight that needs a Y side, asked of a source without one: the points
// are read first, so a comparison point without a maturity or a batch the
// source does not hold (in either group) still gives the all-missing
// contribution; only when every point is found is the weight refused.
TEST(ContributionsBatchLookup, PointsAreReadBeforeAWeightWithoutAYSideIsRefused)
{
    const BatchSource s = Layout();
    for (const WeightTypeE::WeightType eType : {WeightTypeE::CoeffCS, WeightTypeE::WStar}) {
        const std::string name = WeightTypeE::GetWeightName(eType);
        SCOPED_TRACE(name);
        for (const auto& [reference, comparison] : std::vector<std::pair<PointVector, PointVector>>{
                 {{{"B3", "", 1.0f}}, {{"B1", "", kMis}}},
                 {{{"B3", "", 1.0f}}, {{"B1", "", 1.0f}, {"B9", "", 1.0f}}},
                 {{{"B9", "", 1.0f}}, {{"B1", "", 2.5f}}}}) {
            SCOPED_TRACE(reference.back().mstrBatch + " " + comparison.back().mstrBatch);
            const FloatVector v =
                GetBatchSingleWeightScoreContribution(s, nullptr, s, reference, comparison, eType, 1, 1);
            ASSERT_EQ(v.Size(), 1);
            EXPECT_EQ(v[1], kMis);
        }
        // Every point found (a reference point without a maturity is not
        // refused): the weight is formed and refused.
        for (const PointVector& reference :
             {PointVector{{"B3", "", 1.0f}}, PointVector{{"B3", "", 1.0f}, {"B1", "", kMis}}})
            EXPECT_EQ(
                ThrownText<NCError>([&] {
                    GetBatchSingleWeightScoreContribution(s, nullptr, s, reference, {{"B1", "", 2.5f}}, eType, 1, 1);
                }),
                name + " can not be used as a contribution weight for non-predictive models.");
    }
}

// Three batches A, B, C of maturities 0, 1, 2; X two columns constant in a
// batch (A 2, B 1, C 0), loadings the unit rows, two score components
// constant in a batch: t1 A 1, B 2, C 3; t2 A 0, B 2, C missing.
struct TwoComponentSource final : DataSource, Contributions::Detail::BatchSource
{
    TwoComponentSource() : M(9), X(9, 2), T(2, 9)
    {
        obs.AddSecondaryID("$BatchID");
        obs.SetRawBatchID(2);
        const char* batches[] = {"A", "B", "C"};
        const float x[] = {2, 1, 0}, t1[] = {1, 2, 3}, t2[] = {0, 2, kMis};
        for (int b = 0; b < 3; ++b)
            for (int i = 0; i < 3; ++i) {
                const int r = 3 * b + i + 1;
                mOwned.push_back(std::make_unique<ObservationInfo>(
                    std::vector<std::string>{'o' + std::to_string(r), batches[b]}, 200u + r));
                mInfos.push_back(mOwned.back().get());
                M(r, static_cast<float>(i));
                X(r, 1, x[b]);
                X(r, 2, x[b]);
                T(1, r, t1[b]);
                T(2, r, t2[b]);
            }
    }

    const FloatVector& GetModelAverage() const override { return avg; }
    const FloatMatrix& GetXMatrix() const override { return X; }
    int SizeXTerms() const override { return 2; }
    FloatMatrix GetP() const override
    {
        FloatMatrix P(2, 2, 0.0f);
        P(1, 1, 1.0f);
        P(2, 2, 1.0f);
        return P;
    }
    FloatMatrix GetT() const override { return T; }
    float GetR2VXCum(int, int) const override { return 1.0f; }
    int SizeObservations() const override { return 9; }
    int SizeModelObservations() const override { return 9; }
    // Sums of squares of N - 1: every term's scale is 1.
    FloatVector GetModelSSVarX(int) const override { return FloatVector(2, 8.0f); }
    FloatMatrix GetXResiduals(int) const override { return X; }
    FloatMatrix GetModelXResiduals(int) const override { return X; }
    const NCObservations& GetObservations() const override { return obs; }
    const VarObsInfoVector<ObservationInfo>& GetObservationInfoVector() const override { return mInfos; }
    const VarObsInfoVector<ObservationInfo>& GetModelObservationInfoVector() const override { return mInfos; }
    void GetModelTVariance(FloatVector& v) const override { v = FloatVector(2, 1.0f); }
    FloatVector GetModelTMean() const override { return FloatVector(2, 0.0f); }
    int GetComponents() const override { return 2; }
    void BackPipe(FloatVector&) const override {}
    FloatMatrix GetPo() const override { throw NCError(ExceptionMessage("The model is not an OPLS model.")); }
    FloatMatrix GetTo() const override { return GetPo(); }
    FloatMatrix GetModelT() const override { return T; }
    FloatMatrix GetModelTo() const override { return GetPo(); }
    void GetModelToVariance(FloatVector&) const override { GetPo(); }
    FloatVector GetModelToMean() const override { return GetPo()[1]; }
    FloatVector GetBatchYVarTreated() const override { return M; }
    FloatVector GetModelBatchYVarTreated() const override { return M; }

    NCObservations obs;
    std::vector<std::unique_ptr<ObservationInfo>> mOwned;
    VarObsInfoVector<ObservationInfo> mInfos;
    FloatVector M;
    FloatMatrix X, T;
    FloatVector avg = FloatVector(2, 0.0f);
};

// The score spread of a multi-weight batch point divides by B |U| - 1 with
// the missing scores counted: batch C has no second score, so that
// component's spread sums over A and B about their mean but divides by
// 3 - 1 = 2, the number of segments at the one maturity less one.
TEST(ContributionsBatchLookup, MultiWeightScaleCountsMissingScoresInItsDivisor)
{
    const TwoComponentSource s;
    const std::vector<WeightTypeE::WeightType> types{WeightTypeE::P, WeightTypeE::P};
    const IntegerList components{1, 2};
    const FloatVector c =
        GetBatchMultiWeightScoreContribution(s, nullptr, s, {{"", "", 1.0f}}, {{"A", "", 1.0f}}, &types, &components);
    // x(A) - mean x = (1, 1). Component 1: mean 2, spread
    // sqrt((1 + 0 + 1) / 2) = 1, A 1 -> f1 = 1. Component 2: mean of A, B 1,
    // spread sqrt(((0 - 1)^2 + (2 - 1)^2) / 2) = 1, A 0 -> f2 = 1 (over the
    // present scores only, n - 1 = 1, f2 would be 1 / sqrt(2)). Unit loadings
    // normalised to sqrt(2): the mix of term j is sqrt(2 fj^2 / (f1^2 + f2^2)).
    const double f1 = 1.0, f2 = 1.0;
    ASSERT_EQ(c.Size(), 2);
    EXPECT_NEAR(c[1], std::sqrt(2 * f1 * f1 / (f1 * f1 + f2 * f2)), 1e-5);
    EXPECT_NEAR(c[2], std::sqrt(2 * f2 * f2 / (f1 * f1 + f2 * f2)), 1e-5);
}
} // namespace
