// Batch-point contribution tables of the PCA and PLS batch evolution models
// of the airquality batch project (BatchAlignedProject.h): a point at an
// observation's own maturity reads that observation's row, so batch-point
// tables equal the observation-list tables of the same rows; the PCA kind
// refuses the weights it cannot compute; the combined row and the checks of
// the batch forms.
#include <gtest/gtest.h>

#include <cmath>
#include <locale>
#include <string>
#include <vector>

#include <boost/locale/generator.hpp>

#include "submodules/nc-lib/nc/project/BatchAlignedProject.h"
#include "submodules/nc-lib/nc/results/ResultTableText.h"
#include "ThrownError.h"
#include "nc/model/BatchModel.h"
#include "nc/results/GetProjectData.h"
#include "nc/results/ProjectData.h"
#include "nc/util/NCError.h"

namespace
{
using P = ProjectTest::BatchAlignedProject;
using Points = GetProjectData::Points;
using W = WeightTypeE;

class BatchTables : public ::testing::Test
{
protected:
    // Row r of model m as a point: its batch and treated maturity.
    ContributionPoint PointOf(int iModel, int r) const
    {
        const auto& model = dynamic_cast<const NCBatchModel&>(*mP.mModels.at(iModel));
        const ObservationInfoVector& rows = mP.mModels.at(iModel)->GetObservationInfoVector();
        return ContributionPoint(rows[r]->GetUserID(2), "", model.GetBatchYVarTreated()[r]);
    }
    static std::vector<float> Row(const std::unique_ptr<ProjectData>& p)
    {
        std::vector<float> v;
        for (int c = 1; c <= p->mData.SizeColumns(); ++c)
            v.push_back(p->mData[1][c]);
        return v;
    }
    static void ExpectSame(const std::vector<float>& a, const std::vector<float>& b, const std::string& what)
    {
        ASSERT_EQ(a.size(), b.size()) << what;
        for (std::size_t k = 0; k < a.size(); ++k)
            EXPECT_NEAR(a[k], b[k], 1e-5f * (1.0f + std::fabs(b[k]))) << what << " " << k + 1;
    }

    P mP;
};

TEST_F(BatchTables, PointsAtObservationMaturitiesAreThoseObservations)
{
    const GetProjectData data(*mP.mpProject);
    for (const int iModel : {P::kPCA, P::kPLS}) {
        const std::string what = "model " + std::to_string(iModel);
        const ContributionPoint c = PointOf(iModel, 20), r = PointOf(iModel, 80);
        ASSERT_NE(c.mstrBatch, r.mstrBatch) << what;
        for (const W::WeightType w : {W::Normalized, W::P, W::RXCum}) {
            const auto pBatch =
                data.GetContributionScoresSingleWeight(iModel, Points{r}, Points{c}, w, 1, 1, TriState::No, false);
            const auto pList = data.GetContributionScoresSingleWeight(iModel, {80}, {20}, w, 1, 1, TriState::No);
            ExpectSame(Row(pBatch), Row(pList), what + " score " + W::GetWeightName(w));
        }
        const auto pDModX = data.GetContributionDModX(iModel, Points{c}, W::RXCum, 1, 1, TriState::No);
        const auto pListDModX = data.GetContributionDModX(iModel, IntegerList{20}, W::RXCum, 1, 1, TriState::No);
        ExpectSame(Row(pDModX), Row(pListDModX), what + " DModX");
        const auto pMulti =
            data.GetContributionScoresMultiWeight(iModel, Points{r}, Points{c}, std::vector<W::WeightType>{W::P, W::P},
                                                  IntegerList{1, 2}, TriState::No, false);
        EXPECT_EQ(pMulti->mData.SizeRows(), 1) << what;
    }
}

TEST_F(BatchTables, KindsRefuseWhatTheyCannotCompute)
{
    const GetProjectData data(*mP.mpProject);
    const ContributionPoint c = PointOf(P::kPCA, 20);
    EXPECT_NE(ThrownText<NCInternalError>([&] {
                  data.GetContributionScoresSingleWeight(P::kPCA, Points{c}, Points{c}, W::RYCum, 1, 1, TriState::No,
                                                         false);
              }).find("Wrong weight type."),
              std::string::npos);
    // A weight that needs Y passes the matrix and is refused by the weights.
    EXPECT_NE(ThrownText<NCError>([&] {
                  data.GetContributionDModX(P::kPCA, Points{c}, W::VIP, 1, 1, TriState::No);
              }).find("can not be used as a contribution weight for non-predictive models."),
              std::string::npos);
    // DModY needs a predictive batch model.
    EXPECT_THROW(data.GetContributionDModY(P::kPCA, Points{c}, W::Normalized, 1), NCError);
    // Multi-weight batch forms check the reference, the comparison and the
    // counts before anything else, even for a model number of no model.
    EXPECT_EQ(ThrownText<NCError>([&] {
                  data.GetContributionScoresMultiWeight(99, Points{}, Points{c}, std::vector<W::WeightType>{W::P},
                                                        IntegerList{1}, TriState::No, false);
              }),
              "Reference group of observations expected to have at least one observation.");
    EXPECT_EQ(ThrownText<NCError>([&] {
                  data.GetContributionScoresMultiWeight(99, Points{c}, Points{c}, std::vector<W::WeightType>{W::P},
                                                        IntegerList{1, 2}, TriState::No, false);
              }),
              "The number of weights and components must be the same.");
    EXPECT_EQ(
        ThrownText<NCError>([&] { data.GetContributionDModX(P::kPLS, Points{}, W::Normalized, 1, 1, TriState::No); }),
        "Comparison group of observations expected to have at least one observation.");
    // The batch distance forms make no group check of their own: an empty
    // group meets the component and weight checks first.
    EXPECT_EQ(ThrownText<NCError>([&] { data.GetContributionDModX(P::kPLS, Points{}, W::RXCum, 0, 1, TriState::No); }),
              "DModX contribution can not use component 0.");
    EXPECT_NE(ThrownText<NCError>([&] {
                  data.GetContributionDModX(P::kPCA, Points{}, W::VIP, 1, 1, TriState::No);
              }).find("can not be used as a contribution weight for non-predictive models."),
              std::string::npos);
    // The batch DModX forms check the Y variable of a coefficient weight.
    const ContributionPoint y = PointOf(P::kPLS, 20);
    EXPECT_EQ(
        ThrownText<NCError>([&] { data.GetContributionDModX(P::kPLS, Points{y}, W::CoeffCS, 1, 2, TriState::No); }),
        "Y-variable index 2 out of range for the coefficient weight.");
    EXPECT_NO_THROW(data.GetContributionDModX(P::kPLS, Points{y}, W::CoeffCS, 1, 1, TriState::No));
}

// The weight of a DModY row of points is looked up under the context
// "Contribution weight", that of a row of observations without a context:
// with a catalogue that translates only the former, the two differ.
TEST_F(BatchTables, DModYWeightsOfPointsAreLookedUpAsContributionWeights)
{
    boost::locale::generator gen;
    gen.add_messages_path(KR_TEST_DATA_DIR "/errors/locale");
    gen.add_messages_domain("krtest");
    const std::locale before = std::locale::global(gen("de_DE.UTF-8"));
    const GetProjectData data(*mP.mpProject);
    const ContributionPoint c = PointOf(P::kPLS, 20);
    std::string strPoints, strList, strNormalized;
    try {
        strPoints = ProjectTest::RowNames(*data.GetContributionDModY(P::kPLS, Points{c}, W::RYCum, 1)).front();
        strNormalized = ProjectTest::RowNames(*data.GetContributionDModY(P::kPLS, Points{c}, W::Normalized, 1)).front();
        strList = ProjectTest::RowNames(*data.GetContributionDModY(P::kPLS, IntegerList{20}, W::RYCum, 1)).front();
    } catch (...) {
        std::locale::global(before);
        throw;
    }
    std::locale::global(before);
    const auto endsWith = [](const std::string& s, const std::string& t) {
        return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
    };
    EXPECT_TRUE(endsWith(strPoints, ", Gewicht=RYCum[1]")) << strPoints;
    EXPECT_TRUE(endsWith(strNormalized, ", Gewicht=Normalized")) << strNormalized;
    EXPECT_TRUE(endsWith(strList, ", Weight=RYCum[1]")) << strList;
}

// Combined: the root mean square over the points of each point against the
// average batch; one point gives the absolute value of its contribution.
TEST_F(BatchTables, CombinedRowIsTheRootMeanSquare)
{
    const GetProjectData data(*mP.mpProject);
    const ContributionPoint a = PointOf(P::kPLS, 20), b = PointOf(P::kPLS, 100);
    auto single = [&](const ContributionPoint& p) {
        ContributionPoint avg = p;
        avg.mstrBatch.clear();
        return Row(
            data.GetContributionScoresSingleWeight(P::kPLS, Points{avg}, Points{p}, W::P, 1, 1, TriState::No, false));
    };
    const std::vector<float> va = single(a), vb = single(b);
    const auto pCombined =
        data.GetContributionScoresSingleWeight(P::kPLS, Points{}, Points{a, b}, W::P, 1, 1, TriState::No, true);
    const std::vector<float> v = Row(pCombined);
    ASSERT_EQ(v.size(), va.size());
    for (std::size_t k = 0; k < v.size(); ++k) {
        const double sa = va[k] == -99.0f ? 0.0 : double(va[k]) * va[k];
        const double sb = vb[k] == -99.0f ? 0.0 : double(vb[k]) * vb[k];
        if (va[k] == -99.0f && vb[k] == -99.0f)
            EXPECT_EQ(v[k], -99.0f) << k + 1;
        else
            EXPECT_NEAR(v[k], std::sqrt((sa + sb) / 2.0), 1e-5 * (1.0 + std::fabs(v[k]))) << k + 1;
    }
    EXPECT_EQ(pCombined->mRowIDs.GetName(1, 1).rfind("M2.Combined square Score Contrib(", 0), 0u);
}
// A batch model's multi-weight list of one weight goes on to the weights
// (one "Raw" is the single-weight Raw difference, one "RXCum" a row), a
// longer one meets the predictive table whatever the kind; the batch
// prediction set's form holds every list, one weight included, to it.
TEST_F(BatchTables, OneWeightMultiWeightListsAreTestedOnlyOnPredictionSets)
{
    const GetProjectDataMatrix m(*mP.mpProject, nullptr, false);
    const ContributionPoint a = PointOf(P::kPLS, 20);
    ContributionPoint avg = a;
    avg.mstrBatch.clear();
    const IntegerList one{1};
    for (const int iModel : {P::kPCA, P::kPLS}) {
        SCOPED_TRACE(iModel);
        const ContributionPoint p = PointOf(iModel, 20);
        ContributionPoint ref = p;
        ref.mstrBatch.clear();
        const auto pMulti = m.GetContributionScoresMultiWeightMatrix(
            iModel, Points{ref}, Points{p}, std::vector<W::WeightType>{W::Raw}, one, TriState::No, nullptr, false);
        const auto pSingle = m.GetContributionScoresSingleWeightMatrix(iModel, Points{ref}, Points{p}, W::Raw, 1, 1,
                                                                       TriState::No, nullptr, false);
        ASSERT_EQ(pMulti->SizeRows(), 1);
        std::vector<float> multi, single;
        for (int k = 1; k <= pSingle->SizeColumns(); ++k) {
            single.push_back((*pSingle)[1][k]);
            multi.push_back(k <= pMulti->SizeColumns() ? (*pMulti)[1][k] : -99.0f);
        }
        ExpectSame(multi, single, "one Raw");
        const auto pRX = m.GetContributionScoresMultiWeightMatrix(
            iModel, Points{ref}, Points{p}, std::vector<W::WeightType>{W::RXCum}, one, TriState::No, nullptr, false);
        EXPECT_EQ(pRX->SizeColumns(), pSingle->SizeColumns());
    }
    // Two or more weights meet the predictive table on every kind of batch
    // model: RXCum is not in it, w* is and reaches the PCA kind's weights.
    const ContributionPoint q = PointOf(P::kPCA, 20);
    ContributionPoint qAverage = q;
    qAverage.mstrBatch.clear();
    const IntegerList two{1, 2};
    EXPECT_EQ(ThrownText<NCInternalError>([&] {
                  m.GetContributionScoresMultiWeightMatrix(P::kPCA, Points{qAverage}, Points{q},
                                                           std::vector<W::WeightType>{W::P, W::RXCum}, two,
                                                           TriState::No, nullptr, false);
              }),
              "Internal error in GetProjectDataMatrix::GetContributionScoresMultiWeightMatrix.\nWrong weight type.");
    EXPECT_EQ(ThrownText<NCError>([&] {
                  m.GetContributionScoresMultiWeightMatrix(P::kPCA, Points{qAverage}, Points{q},
                                                           std::vector<W::WeightType>{W::P, W::WStar}, two,
                                                           TriState::No, nullptr, false);
              }),
              "w* can not be used as a contribution weight for non-predictive models.");
    EXPECT_EQ(m.GetContributionScoresMultiWeightMatrix(P::kPCA, Points{qAverage}, Points{q},
                                                       std::vector<W::WeightType>{W::P, W::P}, two, TriState::No,
                                                       nullptr, false)
                  ->SizeRows(),
              1);
    const GetProjectDataMatrix s(*mP.mpProject, mP.mPredictions.at(P::kPLS), false);
    EXPECT_EQ(ThrownText<NCInternalError>([&] {
                  s.GetContributionScoresPSMultiWeightMatrix(P::kPLS, Points{avg}, Points{a},
                                                             std::vector<W::WeightType>{W::RXCum}, one, TriState::No,
                                                             nullptr, nullptr, false);
              }),
              "Internal error in GetProjectDataMatrix::GetContributionScoresPSMultiWeightMatrix.\nWrong weight type.");
    EXPECT_EQ(s.GetContributionScoresPSMultiWeightMatrix(P::kPLS, Points{avg}, Points{a},
                                                         std::vector<W::WeightType>{W::P}, one, TriState::No, nullptr,
                                                         nullptr, false)
                  ->SizeRows(),
              1);
}
} // namespace
