// Observation-wise results of the accessors on the linnerud project: scores,
// T2 and limits against scikit-learn, numpy and scipy; row names, component
// lists, lookups and their errors; the restriction to one batch; the
// prediction-set forms on the predictions of the workset data; predicted Y
// with its standard errors and confidence limits.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "nc/dataset/VarObsInfo.h"
#include "nc/mat/DataMatrix.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/ModelOptions.h"
#include "nc/model/NCPredictions.h"
#include "nc/model/PredictiveModel.h"
#include "nc/model/PredictivePredictions.h"
#include "nc/model/ProjectionModel.h"
#include "nc/results/ColumnIDs.h"
#include "nc/results/GetProjectData.h"
#include "nc/results/GetProjectDataMatrix.h"
#include "nc/results/ProjectData.h"
#include "nc/results/ResultCatalogue.h"
#include "nc/results/RowIDs.h"
#include "nc/util/NCError.h"
#include "nc/workset/ColumnTerm.h"

#include "submodules/nc-lib/nc/model/StreamEdit.h"
#include "submodules/nc-lib/nc/project/LinnerudProject.h"
#include "ResultTableText.h"

namespace kr_test_ObservationResultsTest
{
// The shared fixtures' names, for this file alone (its unity batch holds
// other sources with helpers of the same names).
using namespace ProjectTest;

namespace
{
using List = GetProjectData::IntegerList;

class ObservationResults : public ::testing::Test, public LinnerudProject
{
protected:
    // The row equals the reference up to its sign, within 1e-4 of its scale.
    static void ExpectUpToSign(const std::vector<float>& row, const std::vector<double>& ref, const std::string& what)
    {
        ASSERT_EQ(row.size(), ref.size()) << what;
        double scale = 0.0, same = 0.0;
        for (std::size_t i = 0; i < ref.size(); ++i) {
            scale = std::max(scale, std::fabs(ref[i]));
            same += row[i] * ref[i];
        }
        const double sign = same < 0 ? -1.0 : 1.0;
        for (std::size_t i = 0; i < ref.size(); ++i)
            EXPECT_NEAR(row[i], sign * ref[i], 1e-4 * scale) << what << " observation " << i + 1;
    }

    static void ExpectNear(const std::vector<float>& row, const std::vector<double>& ref, double rtol,
                           const std::string& what)
    {
        ASSERT_EQ(row.size(), ref.size()) << what;
        double scale = 0.0;
        for (double v : ref)
            scale = std::max(scale, std::fabs(v));
        for (std::size_t i = 0; i < ref.size(); ++i)
            EXPECT_NEAR(row[i], ref[i], rtol * scale) << what << " observation " << i + 1;
    }

    GetProjectData Accessor(int iPredictionsOf = 0) const
    {
        return GetProjectData(*mpProject, iPredictionsOf ? mPredictions.at(iPredictionsOf) : nullptr);
    }
    GetProjectData NewAccessor(int iModel) const { return GetProjectData(*mpProject, mNew.at(iModel)); }
    // Every residual row of the PLS model through the accessor, whose
    // prediction set is pSet (ResidualRowsHoldTheSourcesOwnResiduals...).
    void ExpectResidualRows(const GetProjectData& accessor, const std::shared_ptr<NCPredictions>& pSet) const;
    // The same of every residual row by observation.
    void ExpectObservationResidualRows(const GetProjectData& accessor,
                                       const std::shared_ptr<NCPredictions>& pSet) const;
    // The same of every reproduced row.
    void ExpectReproducedRows(const GetProjectData& accessor, const std::shared_ptr<NCPredictions>& pSet) const;
    // The same of every reproduced row by observation.
    void ExpectObservationReproducedRows(const GetProjectData& accessor,
                                         const std::shared_ptr<NCPredictions>& pSet) const;
};
} // namespace

TEST_F(ObservationResults, ScoresEqualScikitLearnUpToSign)
{
    for (const auto& [iModel, strRef] : {std::pair{kPCA, "pca_t"}, std::pair{kPLS, "pls_t"}}) {
        const auto pT = Accessor().GetT(iModel, nullptr, -1);
        ASSERT_EQ(pT->mData.SizeRows(), 2);
        ASSERT_EQ(pT->mData.SizeColumns(), kN);
        const std::string m = 'M' + std::to_string(iModel);
        EXPECT_EQ(RowNames(*pT), (std::vector<std::string>{m + ".t[1]", m + ".t[2]"}));
        for (int a = 1; a <= 2; ++a)
            ExpectUpToSign(Row(*pT, a), mRef.Column(strRef, a), std::string(strRef) + std::to_string(a));
        // The columns are the workset observations in order.
        EXPECT_EQ(pT->mColumnIDs.GetIDName(1, false).empty(), false);
        const auto pIDs = pT->mColumnIDs.GetColumnIDs();
        ASSERT_NE(pIDs, nullptr);
        EXPECT_EQ(pIDs->Size(), kN);
        EXPECT_EQ((*pIDs)[3], mpDataSet->GetObservationInfoVector()[3]->GetUniqueID());
    }
}

TEST_F(ObservationResults, ComponentListsSelectRowsInOrderWithRepeats)
{
    struct Case
    {
        List list;
        std::vector<std::string> names;
        std::vector<int> sourceRows; // 0: all -99
    };
    const std::vector<Case> cases{
        {{2, 2}, {"M1.t[2]", "M1.t[2]"}, {2, 2}},
        {{2, 1}, {"M1.t[2]", "M1.t[1]"}, {2, 1}},
        {{4}, {"M1.t[4]"}, {0}},
        {{0, 1}, {"M1.t[0]", "M1.t[1]"}, {0, 1}},
        {{}, {}, {}},
    };
    const auto pAll = Accessor().GetT(kPCA, nullptr, -1);
    for (const Case& c : cases) {
        const auto pT = Accessor().GetT(kPCA, &c.list, -1);
        EXPECT_EQ(RowNames(*pT), c.names);
        ASSERT_EQ(pT->mData.SizeRows(), static_cast<int>(c.sourceRows.size()));
        for (std::size_t i = 0; i < c.sourceRows.size(); ++i) {
            const std::vector<float> row = Row(*pT, static_cast<int>(i) + 1);
            if (c.sourceRows[i] == 0)
                EXPECT_EQ(row, std::vector<float>(kN, -99.0f));
            else
                EXPECT_EQ(row, Row(*pAll, c.sourceRows[i]));
        }
    }
}

TEST_F(ObservationResults, FillRowsNamesLiterallyWithTheModelAsPassed)
{
    struct Case
    {
        const char* szFormat;
        int iModel, iCount, iPredictive;
        std::vector<std::string> names;
    };
    const std::vector<Case> cases{
        {"M%i.t[%i]", 3, 2, -1, {"M3.t[1]", "M3.t[2]"}},
        {"M%i.t[%i]", -1, 1, 0, {"M-1.t[1]"}},
        {"M%i.t[%i]", 3, 3, 2, {"M3.t[1]P", "M3.t[2]P", "M3.t[3]O"}},
        {"M%i.t[%i]: B%%7 %s", 3, 1, 1, {"M3.t[1]: B%7 %sP"}},
        {"M%i.tPS[2]cv[%i]", 1, 2, -1, {"M1.tPS[2]cv[1]", "M1.tPS[2]cv[2]"}},
    };
    for (const Case& c : cases) {
        NCStringVector names(c.iCount);
        GetProjectData::FillRows(nullptr, names, c.szFormat, c.iModel, c.iCount, c.iPredictive);
        for (int i = 1; i <= c.iCount; ++i)
            EXPECT_EQ(names[i], c.names[static_cast<std::size_t>(i - 1)]) << c.szFormat;
    }
    // A name longer than 255 bytes (a long batch or term name in the format)
    // comes back whole, its component and mark at the end.
    const std::string strLong(300, 'x');
    NCStringVector one(1);
    GetProjectData::FillRows(nullptr, one, (strLong + "[%i]").c_str(), 1, 1, 1);
    EXPECT_EQ(one[1], strLong + "[1]P");
}

TEST_F(ObservationResults, LookupsRaiseTheirErrorsBeforeAnythingIsBuilt)
{
    const GetProjectData accessor = Accessor();
    const GetProjectData withPLS = Accessor(kPLS);
    const GetProjectData withPCA = Accessor(kPCA);
    const std::vector<std::pair<std::function<void()>, std::string>> cases{
        {[&] { accessor.GetT(-1, nullptr, -1); }, "Model -1 does not exist."},
        {[&] { accessor.GetT(7, nullptr, -1); }, "Model 7 does not exist."},
        {[&] { accessor.GetU(kPCA, nullptr); }, "Model 1 is not a PLS model."},
        {[&] { accessor.GetTo(kPLS, nullptr, -1); }, "Model 2 is not an OPLS model"},
        {[&] { accessor.GetUo(kPCA, nullptr); }, "Model 1 is not an OPLS model"},
        {[&] { accessor.GetMatrix().GetPCModel(kPLS); }, "Model 2 is not a PC model."},
        {[&] { accessor.GetMatrix().GetMOCAModel(kPLS); }, "Model 2 is not a MOCA model."},
        {[&] { accessor.GetMatrix().GetDataSet(1 + 1); }, "Dataset 2 could not be loaded."},
        {[&] { withPLS.GetToPS(kPLS, nullptr, -1); },
         "Could not get predicted values for model 2. Model 2 is not an O2PLS model."},
        {[&] { withPCA.GetDModYPS(kPCA, nullptr, TriState::Default); }, "Model 1 is not a PLS or OPLS model."},
        {[&] { withPCA.GetTcvPS(kPCA, 3, nullptr); }, "No set of crossvalidated T's are available for model 1."},
        {[&] { accessor.GetMatrix().GetBatchModel(kPCA); }, "Model 1 is not a batch model."},
    };
    for (const auto& [call, text] : cases)
        EXPECT_EQ(Message(call), text);
    EXPECT_EQ(accessor.GetMatrix().GetSpectralModel(1), nullptr);
    EXPECT_EQ(accessor.GetMatrix().GetProject(), mpProject);
}

// An accessor without predictions of that model has the project predict its
// active prediction set, here set 1: the first dataset, the workset's rows, so
// the scores are those of the model's own prediction of the workset.
TEST_F(ObservationResults, WithoutPredictionsOfTheModelTheProjectPredictsItsActiveSet)
{
    const auto pOwn = Accessor(kPCA).GetTPS(kPCA, nullptr, -1);
    ASSERT_EQ(mpProject->GetCachedPredictions(kPCA), nullptr);
    // Explicit predictions answer only for their own model: those of the PLS
    // model leave the PCA model's to the project.
    for (const int iGiven : {0, kPLS}) {
        SCOPED_TRACE(iGiven);
        const auto pTPS = Accessor(iGiven).GetTPS(kPCA, nullptr, -1);
        EXPECT_EQ(RowNames(*pTPS), RowNames(*pOwn));
        ASSERT_EQ(pTPS->mData.SizeColumns(), pOwn->mData.SizeColumns());
        for (int i = 1; i <= pOwn->mData.SizeRows(); ++i)
            for (int j = 1; j <= pOwn->mData.SizeColumns(); ++j)
                EXPECT_NEAR(pTPS->mData[i][j], pOwn->mData[i][j], 1e-4 * (1.0 + std::fabs(pOwn->mData[i][j])))
                    << i << ", " << j;
    }
    // The project keeps what it predicted.
    EXPECT_NE(mpProject->GetCachedPredictions(kPCA), nullptr);
}

TEST_F(ObservationResults, PredictionsOfTheWorksetRepeatTheModel)
{
    for (const int iModel : {kPCA, kPLS}) {
        const GetProjectData accessor = Accessor(iModel);
        const std::string m = 'M' + std::to_string(iModel);
        const auto pT = accessor.GetT(iModel, nullptr, -1);
        const auto pTPS = accessor.GetTPS(iModel, nullptr, -1);
        EXPECT_EQ(RowNames(*pTPS), (std::vector<std::string>{m + ".tPS[1]", m + ".tPS[2]"}));
        const auto pT2 = accessor.GetT2(iModel, nullptr, -1);
        const auto pT2PS = accessor.GetT2PS(iModel, nullptr, -1);
        EXPECT_EQ(RowNames(*pT2PS), (std::vector<std::string>{m + ".T2PS[1]", m + ".T2PS[2]"}));
        for (int a = 1; a <= 2; ++a) {
            const std::vector<float> t = Row(*pT, a), t2 = Row(*pT2, a);
            ExpectNear(Row(*pTPS, a), std::vector<double>(t.begin(), t.end()), 1e-5, "tPS");
            ExpectNear(Row(*pT2PS, a), std::vector<double>(t2.begin(), t2.end()), 1e-4, "T2PS");
        }
        const auto pIDs = accessor.GetTPSColumnIDs(iModel, -1).GetColumnIDs();
        const auto pModelIDs = pT->mColumnIDs.GetColumnIDs();
        ASSERT_EQ(pIDs->Size(), pModelIDs->Size());
        for (int i = 1; i <= pIDs->Size(); ++i)
            EXPECT_EQ((*pIDs)[i], (*pModelIDs)[i]);
        const auto pRange = accessor.GetT2RangePS(iModel, 2, 1, -1);
        EXPECT_EQ(RowNames(*pRange), (std::vector<std::string>{m + ".T2RangePS[1 - 2]"}));
        EXPECT_EQ(Row(*pRange, 1), Row(*pT2PS, 2));
    }
}

TEST_F(ObservationResults, T2EqualsNumpyAndRangesAddUp)
{
    for (const auto& [iModel, strRef] : {std::pair{kPCA, "pca_t2"}, std::pair{kPLS, "pls_t2"}}) {
        const GetProjectData accessor = Accessor();
        const auto pT2 = accessor.GetT2(iModel, nullptr, -1);
        for (int A = 1; A <= 2; ++A)
            ExpectNear(Row(*pT2, A), mRef.Column(strRef, A), 1e-4, std::string(strRef) + std::to_string(A));
        // T2Range(1, A) is T2(A); the range is symmetric in its ends.
        const auto pFull = accessor.GetT2Range(iModel, 1, 2, -1);
        const auto pTurned = accessor.GetT2Range(iModel, 2, 1, -1);
        EXPECT_EQ(RowNames(*pTurned), (std::vector<std::string>{'M' + std::to_string(iModel) + ".T2Range[1 - 2]"}));
        EXPECT_EQ(Row(*pFull, 1), Row(*pT2, 2));
        EXPECT_EQ(Row(*pTurned, 1), Row(*pFull, 1));
        // The share of the second component alone.
        const auto pSecond = accessor.GetT2Range(iModel, 2, 2, -1);
        for (int i = 1; i <= kN; ++i)
            EXPECT_NEAR(Row(*pSecond, 1)[i - 1], Row(*pT2, 2)[i - 1] - Row(*pT2, 1)[i - 1], 1e-4);
        // No component: T2 is 0; a count beyond the scores: -99.
        const List zeroAndBeyond{0, 3};
        const auto pEdge = accessor.GetT2(iModel, &zeroAndBeyond, -1);
        EXPECT_EQ(Row(*pEdge, 1), std::vector<float>(kN, 0.0f));
        EXPECT_EQ(Row(*pEdge, 2), std::vector<float>(kN, -99.0f));
    }
}

TEST_F(ObservationResults, LimitsEqualScipyAndHaveTheirDefaults)
{
    const GetProjectData accessor = Accessor();
    const GetProjectDataMatrix& m = accessor.GetMatrix();
    for (const auto& [iModel, strName] : {std::pair{kPCA, "pca"}, std::pair{kPLS, "pls"}}) {
        for (int a = 1; a <= 2; ++a) {
            const double ref = mRef.mScalars.at(std::string(strName) + "_tcrit" + std::to_string(a));
            EXPECT_NEAR(m.GetTCrit(iModel, a, 0.95f, nullptr), ref, 1e-4 * ref);
            EXPECT_EQ(m.GetTCrit(iModel, a, -99.0f, nullptr), m.GetTCrit(iModel, a, 0.95f, nullptr));
            const double t2 = mRef.mScalars.at("t2crit" + std::to_string(a));
            EXPECT_NEAR(m.GetT2Crit(iModel, a, 0.05f, nullptr), t2, 1e-4 * t2);
            EXPECT_EQ(m.GetT2Crit(iModel, a, -99.0f, nullptr), m.GetT2Crit(iModel, a, 1.0f - 0.95f, nullptr));
        }
        // T2RangeCrit(1, A) = T2Crit(A); a range of N components or more has none.
        EXPECT_NEAR(m.GetT2RangeCrit(iModel, 1, 2, 0.05f, nullptr), m.GetT2Crit(iModel, 2, 0.05f, nullptr), 1e-5);
        EXPECT_NEAR(m.GetT2RangeCrit(iModel, 2, 2, 0.05f, nullptr), mRef.mScalars.at("t2rangecrit22"), 1e-3);
        EXPECT_EQ(m.GetT2RangeCrit(iModel, 1, kN, 0.05f, nullptr), -99.0f);
        EXPECT_EQ(m.GetT2RangeCrit(iModel, kN + 4, 5, 0.05f, nullptr), -99.0f);
        // T2 of no component is 0 for every observation, and so is its limit.
        EXPECT_EQ(m.GetT2Crit(iModel, 0, 0.05f, nullptr), 0.0f);
        EXPECT_EQ(m.GetToCrit(iModel, 1, 0.95f, nullptr), -99.0f);
        // The standard deviation of the scores, ddof 1 (their mean is 0).
        float df = 0.0f;
        const float sd = m.GetTStandardDeviation(iModel, 1, &df);
        EXPECT_EQ(df, kN - 1.0f);
        double ss = 0.0;
        for (double t : mRef.Column(std::string(strName) + "_t", 1))
            ss += t * t;
        EXPECT_NEAR(sd, std::sqrt(ss / (kN - 1)), 1e-4 * sd);
        EXPECT_FLOAT_EQ(m.GetTStandardDeviation(iModel, 1, nullptr), sd);
    }
    EXPECT_FLOAT_EQ(m.GetDefaultProbabilityLevel(kPCA), 0.95f);
    const std::vector<std::pair<std::function<void()>, std::string>> errors{
        {[&] { m.GetTCrit(kPCA, 0, 0.95f, nullptr); }, "Component out of range (0).\nModel 1 has 2 components."},
        {[&] { m.GetTCrit(kPCA, 3, 0.95f, nullptr); }, "Component out of range (3).\nModel 1 has 2 components."},
        {[&] { m.GetT2Crit(kPLS, 3, 0.05f, nullptr); }, "Component out of range (3).\nModel 2 has 2 components."},
        {[&] { m.GetT2Crit(kPLS, -1, 0.05f, nullptr); }, "Component out of range (-1).\nModel 2 has 2 components."},
        {[&] { m.GetTStandardDeviation(kPCA, 5, nullptr); }, "Component out of range (5).\nModel 1 has 2 components."},
        {[&] { m.GetDModXCrit(kPCA, 3, 0.95f, TriState::Default, nullptr); },
         "Component out of range (3).\nModel 1 has 2 components."},
    };
    for (const auto& [call, text] : errors)
        EXPECT_EQ(Message(call), text);
    EXPECT_EQ(m.GetDModXCrit(kPCA, 2, -99.0f, TriState::Yes, nullptr),
              m.GetDModXCrit(kPCA, 2, 0.95f, TriState::Yes, nullptr));
}

// A limit the formula cannot form (the level leaves no F quantile) is
// missing, never NaN or a negative value that would pass for a limit.
TEST_F(ObservationResults, LimitsWithoutAQuantileAreMissing)
{
    const GetProjectData accessor = Accessor();
    const GetProjectDataMatrix& m = accessor.GetMatrix();
    for (const int iModel : {kPCA, kPLS}) {
        for (const float fLevel : {1.0f, 0.0f, 1.5f, -0.5f}) {
            EXPECT_EQ(m.GetTCrit(iModel, 1, fLevel, nullptr), -99.0f) << fLevel;
            EXPECT_EQ(m.GetTCrit(iModel, 2, fLevel, nullptr), -99.0f) << fLevel;
        }
        for (const float fAlpha : {0.0f, 1.0f, 1.5f, -0.5f}) {
            EXPECT_EQ(m.GetT2RangeCrit(iModel, 1, 2, fAlpha, nullptr), -99.0f) << fAlpha;
            EXPECT_EQ(m.GetT2RangeCrit(iModel, 2, 2, fAlpha, nullptr), -99.0f) << fAlpha;
        }
        // Levels just inside the open interval still give finite limits.
        const float fNear = m.GetTCrit(iModel, 1, 0.999f, nullptr);
        EXPECT_TRUE(std::isfinite(fNear) && fNear > m.GetTCrit(iModel, 1, 0.95f, nullptr)) << fNear;
        const float fRange = m.GetT2RangeCrit(iModel, 1, 2, 0.001f, nullptr);
        EXPECT_TRUE(std::isfinite(fRange) && fRange > m.GetT2RangeCrit(iModel, 1, 2, 0.05f, nullptr)) << fRange;
    }
}

// A stored model without the score sum of squares of a component has no
// score variance there: that component's limit is missing, not the root of
// a negative number; the other component keeps its limit.
TEST_F(ObservationResults, AComponentWithoutAScoreVarianceHasAMissingLimit)
{
    for (const auto& [iModel, strName] : {std::pair{kPCA, "pca"}, std::pair{kPLS, "pls"}}) {
        SCOPED_TRACE(strName);
        const auto pModel = std::dynamic_pointer_cast<ProjectionModel>(mModels.at(iModel));
        ASSERT_NE(pModel, nullptr);
        NCDataVector<float> tss = pModel->GetTSS();
        ASSERT_EQ(tss.Size(), 2);
        ASSERT_NE(tss[2], -99.0f);
        tss(1, -99.0f);
        ASSERT_TRUE(StreamEdit::ReadWithItem(static_cast<UStreamBase&>(*pModel), 28, 14, StreamEdit::Bytes(tss)));
        ASSERT_EQ(pModel->GetTSS()[1], -99.0f);
        NCDataVector<float> variances;
        pModel->GetTVariance(variances, nullptr, nullptr);
        ASSERT_EQ(variances[1], -99.0f);
        const GetProjectData accessor = Accessor();
        const GetProjectDataMatrix& m = accessor.GetMatrix();
        for (const float fLevel : {0.95f, 0.5f, -99.0f})
            EXPECT_EQ(m.GetTCrit(iModel, 1, fLevel, pModel), -99.0f) << fLevel;
        const double ref = mRef.mScalars.at(std::string(strName) + "_tcrit2");
        EXPECT_NEAR(m.GetTCrit(iModel, 2, 0.95f, pModel), ref, 1e-4 * ref);
    }
}

// An observation without a cross-validation group stays without one in the
// groups row; every other group is counted from 1.
TEST_F(ObservationResults, AnObservationWithoutAGroupIsMissingInTheGroupsRow)
{
    constexpr int kModel = 3, kRounds = 4;
    NCIntegralVector<int, NCMissing::kMisInt> groups(kN);
    for (int i = 1; i <= kN; ++i)
        groups(i) = (i * 3) % kRounds;
    groups(5) = NCMissing::kMisInt;
    Fit(kModel, ModelTypeE::PLS, true, &groups, kRounds);
    const GetProjectData accessor = Accessor();
    const NCDataVector<float> values = accessor.GetMatrix().GetCVGroupsVector(kModel);
    ASSERT_EQ(values.Size(), kN);
    for (int i = 1; i <= kN; ++i)
        EXPECT_EQ(values[i], i == 5 ? -99.0f : static_cast<float>((i * 3) % kRounds + 1)) << i;
    EXPECT_EQ(Row(*accessor.GetCVGroups(kModel), 1)[4], -99.0f);
}

TEST_F(ObservationResults, DistancesNameTheirSwitchesAndGiveNoTableAboveTheModel)
{
    const GetProjectData accessor = Accessor(kPCA);
    // New options: normalised and weighted by default.
    const auto pDefault = accessor.GetDModX(kPCA, nullptr, TriState::Default, TriState::Default, -1);
    EXPECT_EQ(RowNames(*pDefault), (std::vector<std::string>{"M1.DModX[0](Norm), Weighted residuals",
                                                             "M1.DModX[1](Norm), Weighted residuals",
                                                             "M1.DModX[2](Norm), Weighted residuals"}));
    const List two{2};
    const auto pAbs = accessor.GetDModX(kPCA, &two, TriState::No, TriState::No, -1);
    EXPECT_EQ(RowNames(*pAbs), (std::vector<std::string>{"M1.DModX[2](Abs)"}));
    const auto pNorm = accessor.GetDModX(kPCA, &two, TriState::No, TriState::Yes, -1);
    // The absolute distance is the normalised one times the residual SD.
    const float s0 = std::sqrt(mModels.at(kPCA)->GetXResidualVariance(2));
    for (int i = 1; i <= kN; ++i)
        EXPECT_NEAR(Row(*pAbs, 1)[i - 1], Row(*pNorm, 1)[i - 1] * s0, 1e-4f * s0);
    const auto pBatch = accessor.GetDModX(kPCA, &two, TriState::Yes, TriState::Yes, 2);
    EXPECT_EQ(RowNames(*pBatch), (std::vector<std::string>{"M1.DModX[2](Norm): B%2, Weighted residuals"}));
    EXPECT_EQ(pBatch->mData.SizeColumns(), 7);

    // A component above A gives no table and no error; one below 0 is refused.
    const List beyond{1, 3};
    EXPECT_EQ(accessor.GetDModX(kPCA, &beyond, TriState::No, TriState::No, -1), nullptr);
    const List below{-1};
    EXPECT_EQ(Message([&] { accessor.GetDModX(kPCA, &below, TriState::No, TriState::No, -1); }),
              "Component out of range (-1).\nModel 1 has 2 components.");

    const auto pPModX = accessor.GetPModX(kPCA, nullptr);
    EXPECT_EQ(RowNames(*pPModX), (std::vector<std::string>{"M1.PModX[0]", "M1.PModX[1]", "M1.PModX[2]"}));
    for (int a = 1; a <= 3; ++a) {
        EXPECT_STREQ(pPModX->mRowIDs.GetFloatFormat(a), "%.4f");
        for (float v : Row(*pPModX, a))
            EXPECT_TRUE(v == -99.0f || (v >= 0.0f && v <= 1.0f)) << v;
    }
    // An empty list: the probabilities have no rows, the distances no table.
    const List none;
    EXPECT_EQ(accessor.GetPModX(kPCA, &none)->mData.SizeRows(), 0);
    EXPECT_EQ(Message([&] { accessor.GetDModX(kPCA, &none, TriState::No, TriState::No, -1); }),
              "Could not create data.");

    const auto pPS = accessor.GetDModXPS(kPCA, &two, TriState::Yes, TriState::No, 3);
    EXPECT_EQ(RowNames(*pPS), (std::vector<std::string>{"M1.DModXPS[2](Abs): B3, Weighted residuals"}));
    EXPECT_EQ(pPS->mData.SizeColumns(), 6);
    const auto pPlus = accessor.GetDModXPSCombined(kPCA, &two, TriState::No, TriState::Yes);
    EXPECT_EQ(RowNames(*pPlus), (std::vector<std::string>{"M1.DModXPS+[2](Norm)"}));
    EXPECT_EQ(RowNames(*accessor.GetPModXPS(kPCA, &two)), (std::vector<std::string>{"M1.PModXPS[2]"}));
    EXPECT_EQ(RowNames(*accessor.GetPModXPSCombined(kPCA, &two)), (std::vector<std::string>{"M1.PModXPS+[2]"}));

    const GetProjectData pls = Accessor(kPLS);
    EXPECT_EQ(RowNames(*pls.GetDModY(kPLS, &two, TriState::No)), (std::vector<std::string>{"M2.DModY[2](Abs)"}));
    EXPECT_EQ(RowNames(*pls.GetDModYPS(kPLS, &two, TriState::Default)),
              (std::vector<std::string>{"M2.DModYPS[2](Norm)"}));
    EXPECT_EQ(RowNames(*pls.GetPModY(kPLS, &two)), (std::vector<std::string>{"M2.PModY[2]"}));
    EXPECT_EQ(RowNames(*pls.GetPModYPS(kPLS, &two)), (std::vector<std::string>{"M2.PModYPS[2]"}));
    EXPECT_STREQ(pls.GetPModY(kPLS, &two)->mRowIDs.GetFloatFormat(1), "%g");
}

TEST_F(ObservationResults, ABatchKeepsItsOwnColumnsAndNamesTheRowsLiterally)
{
    const GetProjectData accessor = Accessor(kPCA);
    const auto pAll = accessor.GetT(kPCA, nullptr, -1);
    struct Case
    {
        int iBatch, first, last;
        std::string suffix;
    };
    for (const Case& c : {Case{1, 1, 7, ": B1"}, Case{2, 8, 14, ": B%2"}, Case{3, 15, 20, ": B3"}}) {
        const auto pT = accessor.GetT(kPCA, nullptr, c.iBatch);
        EXPECT_EQ(RowNames(*pT), (std::vector<std::string>{"M1.t[1]" + c.suffix, "M1.t[2]" + c.suffix}));
        ASSERT_EQ(pT->mData.SizeColumns(), c.last - c.first + 1);
        const std::vector<float> all = Row(*pAll, 2);
        EXPECT_EQ(Row(*pT, 2), std::vector<float>(all.begin() + c.first - 1, all.begin() + c.last));
        // The table of the batch is those columns of the full one, for T2 too.
        const auto pT2 = accessor.GetT2(kPCA, nullptr, c.iBatch);
        EXPECT_EQ(RowNames(*pT2)[0], "M1.T2[1]" + c.suffix);
        const auto pRange = accessor.GetT2RangePS(kPCA, 1, 2, c.iBatch);
        EXPECT_EQ(RowNames(*pRange)[0], "M1.T2RangePS[1 - 2]" + c.suffix);
        EXPECT_EQ(accessor.GetTPSColumnIDs(kPCA, c.iBatch).GetColumnIDs()->Size(), c.last - c.first + 1);
    }
    // An index outside 1..3, and batches that are not one run each.
    for (const int iBatch : {0, 4, -2})
        EXPECT_EQ(Message([&] { accessor.GetT(kPCA, nullptr, iBatch); }),
                  "Batch " + std::to_string(iBatch) + " does not exist; the result holds 3 batches.");
    const auto& obs = mpDataSet->GetObservationInfoVector();
    NCIntegralVector<unsigned int, 0u> split(3);
    split(1) = obs[1]->GetUniqueID();
    split(2) = obs[9]->GetUniqueID();
    split(3) = obs[2]->GetUniqueID();
    ColumnIDs columns(ColumnIDs::ObsDS, split, *mpProject, kPCA);
    std::string strFormat = "M%i";
    EXPECT_EQ(Message([&] { KeepSelectedBatch(*mpProject, &columns, nullptr, 1, &strFormat); }),
              "The observations of batch B1 are not contiguous; the batch can not be selected.");
    EXPECT_EQ(strFormat, "M%i");
    EXPECT_EQ(columns.GetColumnIDs()->Size(), 3);

    // A project without a batch series.
    std::shared_ptr<MemoryStreamSource> pSource;
    const auto pPlain = NewMemoryProject(pSource, "/a/Plain.kdp");
    const auto pPlainSet = AddDataSet(*pPlain, 1, 4, 2, "plain");
    ColumnIDs plain(ColumnIDs::ObsDS, pPlainSet->GetObservationInfoVector().ToUniqueIDVector(), *pPlain, 1);
    EXPECT_EQ(Message([&] { KeepSelectedBatch(*pPlain, &plain, nullptr, 1, nullptr); }),
              "The project has no batches; no batch can be selected.");
}

TEST_F(ObservationResults, PredictedYEqualsScikitLearnInEveryUnit)
{
    const GetProjectData accessor = Accessor(kPLS);
    struct Case
    {
        TriState::State eU, eB;
        const char* szRef;
        std::string suffix;
    };
    const std::vector<Case> cases{
        {TriState::No, TriState::No, "pls_ypred_ws", "(as WS)"},
        {TriState::Default, TriState::Default, "pls_ypred", ""},
        {TriState::No, TriState::Yes, "pls_ypred", ""},
    };
    for (const Case& c : cases) {
        for (const bool bPS : {false, true}) {
            const auto pY = bPS ? accessor.GetYPredPS(kPLS, 2, c.eU, c.eB, nullptr, -1)
                                : accessor.GetYPred(kPLS, 2, c.eU, c.eB, nullptr, -1);
            const std::string strName = bPS ? "M2.YPredPS[2](" : "M2.YPred[2](";
            EXPECT_EQ(RowNames(*pY),
                      (std::vector<std::string>{strName + "Weight)" + c.suffix, strName + "Waist)" + c.suffix,
                                                strName + "Pulse)" + c.suffix}));
            for (int y = 1; y <= 3; ++y)
                ExpectNear(Row(*pY, y), mRef.Column(c.szRef, y), 1e-4, c.szRef + std::to_string(y));
        }
    }
    // Unscaled but transformed: the workset values times the Y scaling weight.
    const auto pTrans = accessor.GetYPred(kPLS, 2, TriState::Yes, TriState::No, nullptr, -1);
    EXPECT_EQ(RowNames(*pTrans)[0], "M2.YPred[2](Weight)(trans)");

    // Chosen terms, in the caller's order; an X term is refused by name.
    const ColumnTerms* pYTerms = mModels.at(kPLS)->GetYTerms();
    ASSERT_NE(pYTerms, nullptr);
    ColumnTerms chosen;
    chosen.AppendTerm((*pYTerms)[3]);
    chosen.AppendTerm((*pYTerms)[1]);
    const auto pChosen = accessor.GetYPred(kPLS, 2, TriState::No, TriState::No, &chosen, 2);
    EXPECT_EQ(RowNames(*pChosen),
              (std::vector<std::string>{"M2.YPred[2](Pulse)(as WS): B%2", "M2.YPred[2](Weight)(as WS): B%2"}));
    const auto ref = mRef.Column("pls_ypred_ws", 3);
    ExpectNear(Row(*pChosen, 1), std::vector<double>(ref.begin() + 7, ref.begin() + 14), 1e-4, "Pulse in B%2");
    ColumnTerms xTerm;
    xTerm.AppendTerm((*mModels.at(kPLS)->GetXTerms())[1]);
    EXPECT_EQ(Message([&] { accessor.GetYPred(kPLS, 2, TriState::No, TriState::No, &xTerm, -1); }),
              "Cannot get predicted values for variable Chins, model 2. The variable is not a Y-variable in the "
              "model.");
    EXPECT_EQ(
        Message([&] { accessor.GetMatrix().GetYPredMatrix(kPLS, 2, TriState::No, TriState::No, &xTerm, nullptr); }),
        "Can not get predicted values for variable Chins, model 2.\nThe variable is not a Y-variable in the "
        "model.");
    EXPECT_EQ(Message([&] { accessor.GetYPred(kPCA, 2, TriState::No, TriState::No, nullptr, -1); }),
              "Model 1 is not a PLS model.");
}

TEST_F(ObservationResults, NewObservationsEqualScikitLearn)
{
    for (const auto& [iModel, strRef] : {std::pair{kPCA, "pca_tps"}, std::pair{kPLS, "pls_tps"}}) {
        const auto pTPS = NewAccessor(iModel).GetTPS(iModel, nullptr, -1);
        ASSERT_EQ(pTPS->mData.SizeColumns(), 4);
        // The scores of the model fix the sign of each component.
        const auto pT = Accessor().GetT(iModel, nullptr, -1);
        for (int a = 1; a <= 2; ++a) {
            const double sign =
                Row(*pT, a)[0] * mRef.Column(std::string(strRef).substr(0, 3) + "_t", a)[0] < 0 ? -1 : 1;
            std::vector<double> ref = mRef.Column(strRef, a);
            for (double& v : ref)
                v *= sign;
            ExpectNear(Row(*pTPS, a), ref, 1e-4, strRef + std::to_string(a));
        }
        // One batch of their own, after the workset's three.
        const auto pBatch = NewAccessor(iModel).GetTPS(iModel, nullptr, 1);
        EXPECT_EQ(RowNames(*pBatch)[0], 'M' + std::to_string(iModel) + ".tPS[1]: N");
    }
    const GetProjectData accessor = NewAccessor(kPLS);
    const auto pY = accessor.GetYPredPS(kPLS, 2, TriState::Default, TriState::Default, nullptr, -1);
    for (int y = 1; y <= 3; ++y)
        ExpectNear(Row(*pY, y), mRef.Column("pls_ypred_new", y), 1e-4, "YPredPS");
}

TEST_F(ObservationResults, StandardErrorsAndConfidenceLimitsBracketThePrediction)
{
    const GetProjectData accessor = NewAccessor(kPLS);
    const auto pU = accessor.GetSerrU(kPLS, 2, nullptr);
    const auto pL = accessor.GetSerrL(kPLS, 2, nullptr);
    EXPECT_EQ(RowNames(*pU)[0], "M2.SerrU[2](Weight)");
    EXPECT_EQ(RowNames(*pL)[2], "M2.SerrL[2](Pulse)");
    const auto pUWS = accessor.GetSerrUPS(kPLS, 2, nullptr, TriState::No, TriState::No);
    const auto pLWS = accessor.GetSerrLPS(kPLS, 2, nullptr, TriState::No, TriState::No);
    EXPECT_EQ(RowNames(*pUWS)[1], "M2.SerrUPS[2](Waist)(as WS)");
    for (int y = 1; y <= 3; ++y) {
        // In the workset's scaling both are the standard error itself.
        EXPECT_EQ(Row(*pUWS, y), Row(*pLWS, y));
        for (int i = 0; i < 4; ++i) {
            EXPECT_GT(Row(*pUWS, y)[i], 0.0f);
        }
        for (int i = 0; i < kN; ++i) {
            // Back in the data's units (a linear scaling) they are opposite.
            EXPECT_GT(Row(*pU, y)[i], 0.0f);
            EXPECT_NEAR(Row(*pU, y)[i], -Row(*pL, y)[i], 1e-4f * std::fabs(Row(*pU, y)[i]));
        }
    }

    const auto pY = accessor.GetYPredPS(kPLS, 2, TriState::Default, TriState::Default, nullptr, -1);
    const auto pPlus = accessor.GetYPredPSCVConfIntPlus(kPLS, 2, TriState::Default, TriState::Default, nullptr, 0.95f);
    const auto pMinus =
        accessor.GetYPredPSCVConfIntMinus(kPLS, 2, TriState::Default, TriState::Default, nullptr, 0.95f);
    EXPECT_EQ(RowNames(*pPlus)[0], "M2.YPredPSConfInt+[2](Weight)");
    EXPECT_EQ(RowNames(*pMinus)[0], "M2.YPredPSConfInt-[2](Weight)");
    // The limits' rows carry the decode-time flag for values in data units;
    // the prediction's only when both switches are passed as yes.
    EXPECT_TRUE(pPlus->mRowIDs.GetEntry(1).mbDecodeTime);
    EXPECT_FALSE(pY->mRowIDs.GetEntry(1).mbDecodeTime);
    EXPECT_TRUE(
        accessor.GetYPredPS(kPLS, 2, TriState::Yes, TriState::Yes, nullptr, -1)->mRowIDs.GetEntry(1).mbDecodeTime);
    for (int y = 1; y <= 3; ++y)
        for (int i = 0; i < 4; ++i) {
            const float v = Row(*pY, y)[i], hi = Row(*pPlus, y)[i], lo = Row(*pMinus, y)[i];
            EXPECT_GE(hi, v);
            EXPECT_LE(lo, v);
            EXPECT_NEAR(hi - v, v - lo, 1e-3f * (1.0f + std::fabs(v)));
        }
    // A level outside [0, 1] is the model's confidence level (0.95).
    for (const float p : {2.0f, -1.0f})
        EXPECT_EQ(Row(*accessor.GetYPredPSCVConfIntPlus(kPLS, 2, TriState::Default, TriState::Default, nullptr, p), 1),
                  Row(*pPlus, 1));
    const auto pHalf =
        accessor.GetMatrix().GetYPredPSCVConfIntMatrix(kPLS, 2, TriState::No, TriState::No, nullptr, nullptr);
    EXPECT_EQ(pHalf->SizeRows(), 6);
}

// Without units of their own the model's standard errors take the model's
// defaults: kept in the workset's scaling, both are the standard error
// itself, named so.
TEST_F(ObservationResults, StandardErrorsInTheWorksetScalingAreTheErrorItself)
{
    NCModelOptions options = mModels.at(kPLS)->GetModelOptions();
    options.mbKeepScaled = true;
    options.mbBackTransform = false;
    mModels.at(kPLS)->SetModelOptions(&options);
    const GetProjectData accessor = Accessor();
    const auto pU = accessor.GetSerrU(kPLS, 2, nullptr);
    const auto pL = accessor.GetSerrL(kPLS, 2, nullptr);
    EXPECT_EQ(RowNames(*pU), (std::vector<std::string>{"M2.SerrU[2](Weight)(as WS)", "M2.SerrU[2](Waist)(as WS)",
                                                       "M2.SerrU[2](Pulse)(as WS)"}));
    EXPECT_EQ(RowNames(*pL)[0], "M2.SerrL[2](Weight)(as WS)");
    for (int y = 1; y <= 3; ++y) {
        EXPECT_EQ(Row(*pU, y), Row(*pL, y));
        for (float v : Row(*pU, y))
            EXPECT_GT(v, 0.0f);
    }
}

// Each term-wise row of the catalogue keeps the rules it states: the text
// that refuses a term outside the Y terms, the switches its names and values
// take, the decoding of data units, and a confidence limit as the prediction
// plus the half-width of its interval, bit for bit.
TEST_F(ObservationResults, TermRowsKeepTheRulesTheyState)
{
    const GetProjectData accessor = NewAccessor(kPLS);
    const NCModelOptions& options = mModels.at(kPLS)->GetModelOptions();
    const TriState::State eU =
        TriState::Resolve(TriState::Default, !options.mbKeepScaled) ? TriState::Yes : TriState::No;
    const TriState::State eB =
        TriState::Resolve(TriState::Default, options.mbBackTransform) ? TriState::Yes : TriState::No;
    ColumnTerms xTerm;
    xTerm.AppendTerm((*mModels.at(kPLS)->GetXTerms())[1]);
    const std::string strNotY = " for variable Chins, model 2";
    for (int i = 0; i < static_cast<int>(ResultCatalogue::Term::End); ++i) {
        const auto e = static_cast<ResultCatalogue::Term>(i);
        const ResultCatalogue::TermRow& row = ResultCatalogue::Row(e);
        SCOPED_TRACE(row.szLabel);
        const auto get = [&](TriState::State u, TriState::State b, const ColumnTerms* pTerms) {
            return accessor.GetTermQuantity(e, kPLS, 2, u, b, pTerms, -1.0f, -1);
        };
        const std::string strText = Message([&] { get(TriState::No, TriState::No, &xTerm); });
        if (row.bCheckTerms)
            EXPECT_EQ(strText,
                      "Cannot get predicted values" + strNotY + ". The variable is not a Y-variable in the model.");
        else if (row.getTable)
            EXPECT_EQ(strText,
                      "Can not get predicted values" + strNotY + ".\nThe variable is not a Y-variable in the model.");
        else
            EXPECT_EQ(strText,
                      "Cannot get standard errors" + strNotY + ". The variable is not a Y-variable in the model.");

        const auto pDefault = get(TriState::Default, TriState::Default, nullptr);
        const auto pWS = get(TriState::No, TriState::No, nullptr);
        const auto pData = get(TriState::Yes, TriState::Yes, nullptr);
        ASSERT_EQ(pDefault->mData.SizeRows(), 3);
        if (row.eUnits == ResultCatalogue::Units::Fixed) {
            EXPECT_EQ(RowNames(*pWS), RowNames(*pDefault));
            for (int y = 1; y <= 3; ++y)
                EXPECT_EQ(Row(*pWS, y), Row(*pDefault, y));
        } else {
            EXPECT_EQ(RowNames(*pWS)[0].substr(RowNames(*pWS)[0].size() - 7), "(as WS)");
            EXPECT_EQ(RowNames(*pDefault)[0].find("(as WS)"), std::string::npos);
        }
        if (row.eUnits == ResultCatalogue::Units::Resolved) {
            const auto pResolved = get(eU, eB, nullptr);
            for (int y = 1; y <= 3; ++y)
                EXPECT_EQ(Row(*pDefault, y), Row(*pResolved, y));
        }
        EXPECT_EQ(pData->mRowIDs.GetEntry(1).mbDecodeTime, row.bDecode);
    }

    const auto pPred = accessor.GetYPredPS(kPLS, 2, TriState::No, TriState::No, nullptr, -1);
    const auto pHalf =
        accessor.GetMatrix().GetYPredPSCVConfIntMatrix(kPLS, 2, TriState::No, TriState::No, nullptr, nullptr);
    const auto pPlus = accessor.GetYPredPSCVConfIntPlus(kPLS, 2, TriState::No, TriState::No, nullptr, -1.0f);
    const auto pMinus = accessor.GetYPredPSCVConfIntMinus(kPLS, 2, TriState::No, TriState::No, nullptr, -1.0f);
    for (int y = 1; y <= 3; ++y) {
        const std::vector<float> v = Row(*pPred, y);
        ASSERT_EQ(Row(*pPlus, y).size(), v.size());
        for (std::size_t k = 0; k < v.size(); ++k) {
            EXPECT_EQ(Row(*pPlus, y)[k], v[k] + (*pHalf)[2 * y][static_cast<int>(k) + 1]) << y << " " << k;
            EXPECT_EQ(Row(*pMinus, y)[k], v[k] + (*pHalf)[2 * y - 1][static_cast<int>(k) + 1]) << y << " " << k;
        }
    }
}

namespace
{
// The text with {1} and {2} filled.
std::string Filled(std::string s, const std::string& str1, const std::string& str2)
{
    for (const auto& [strKey, strValue] : {std::pair{std::string("{1}"), str1}, std::pair{std::string("{2}"), str2}})
        for (std::size_t i = s.find(strKey); i != std::string::npos; i = s.find(strKey))
            s.replace(i, strKey.size(), strValue);
    return s;
}

// A format filled with the integers in order ("%%" read as "%").
std::string FilledInts(const std::string& s, std::vector<int> numbers)
{
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 1 < s.size() && s[i + 1] == '%') {
            out += '%';
            ++i;
        } else if (s[i] == '%' && i + 1 < s.size() && s[i + 1] == 'i' && next < numbers.size()) {
            out += std::to_string(numbers[next++]);
            ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}
} // namespace

// Every per-round term-wise row on the linnerud PLS model and its new
// observations: the generic path refuses an X term with the text the row
// names, checks components and rounds where the row says so, gives the
// table the rows and columns of its kind named by its label and term, keeps
// its names and values under the switches it does not take, and the matrix
// layer holds the table's values bit for bit.
TEST_F(ObservationResults, RoundTermRowsKeepTheRulesTheyState)
{
    const GetProjectData accessor = NewAccessor(kPLS);
    const auto pModel = mModels.at(kPLS);
    const int R = pModel->GetCVRounds();
    ASSERT_GT(R, 1);
    const int nX = pModel->GetXTerms()->Size();
    const ColumnTerms& yTerms = *pModel->GetPredictiveModel()->GetYTerms();
    ColumnTerms xTerm;
    xTerm.AppendTerm((*pModel->GetXTerms())[1]);
    ColumnTerms y2;
    y2.AppendTerm(yTerms[2]);
    for (int i = 0; i < static_cast<int>(ResultCatalogue::RoundTerm::End); ++i) {
        const auto e = static_cast<ResultCatalogue::RoundTerm>(i);
        const ResultCatalogue::RoundTermRow& row = ResultCatalogue::Row(e);
        SCOPED_TRACE(row.szLabel);
        const bool bTerms = row.eRows == ResultCatalogue::RoundTermRows::Terms;
        const bool bRounds = row.eRows == ResultCatalogue::RoundTermRows::Rounds;
        const bool bSet = row.eSource == ResultCatalogue::DistanceSource::PredictivePredictions;
        const ColumnTerms* pTerms = bTerms ? nullptr : &y2;
        const auto get = [&](const ColumnTerms* p, const List* pRounds, TriState::State eUnits, int a = 2) {
            return accessor.GetRoundTermQuantity(e, kPLS, a, p, pRounds, eUnits, eUnits, TriState::No);
        };
        // An X term: the table's own text where it checks first, else that of
        // the values (the coefficient tables': the model only).
        const char* szNotY = row.szNotYTable ? row.szNotYTable : row.szNotY;
        EXPECT_EQ(Message([&] { get(&xTerm, nullptr, TriState::No); }),
                  szNotY ? Filled(szNotY, "Chins", "2") : "The variable is not a Y-variable in model 2.");
        EXPECT_EQ(Message([&] {
                      accessor.GetMatrix().GetRoundTermMatrix(e, kPLS, 2, &xTerm, nullptr, TriState::No, TriState::No,
                                                              TriState::No, {});
                  }),
                  row.szNotY ? Filled(row.szNotY, "Chins", "2") : "The variable is not a Y-variable in model 2.");
        if (row.bCheckComponents) {
            EXPECT_NE(Message([&] { get(pTerms, nullptr, TriState::No, 3); }).find("Component out of range (3)."),
                      std::string::npos);
        }

        const auto pData = get(pTerms, nullptr, TriState::Yes);
        const auto pWS = get(pTerms, nullptr, TriState::No);
        const int nRows = bTerms ? yTerms.Size() : (bRounds ? R : 1);
        ASSERT_EQ(pData->mData.SizeRows(), nRows);
        int nColumns = bSet ? static_cast<int>(mNew.at(kPLS)->SizeObservations()) : pModel->SizeObservations();
        if (row.eColumns == ResultCatalogue::RoundTermColumns::Components)
            nColumns = pModel->GetComponents();
        else if (row.eColumns == ResultCatalogue::RoundTermColumns::Coefficients)
            nColumns = 1 + nX;
        EXPECT_EQ(pData->mData.SizeColumns(), nColumns);
        EXPECT_EQ(pData->mColumnIDs.Size(), nColumns);
        // Names: the label with the model, the component (and the round), the term.
        const std::vector<std::string> names = RowNames(*pData);
        for (int r = 1; r <= nRows; ++r) {
            const std::string strTerm = (bTerms ? yTerms[r] : y2[1]).GetPrimaryName(&mpProject->GetVariables());
            std::string strExpected =
                bRounds ? FilledInts(FilledInts(row.szLabel, {2}), {2, r}) : FilledInts(row.szLabel, {2, 2});
            strExpected.replace(strExpected.find("%s"), 2, strTerm);
            EXPECT_EQ(names[static_cast<std::size_t>(r - 1)].substr(0, strExpected.size()), strExpected) << r;
        }
        // The switches a row does not take change neither names nor values;
        // one it takes is named.
        if (row.eUnits == ResultCatalogue::Units::Fixed) {
            EXPECT_EQ(RowNames(*pWS), names);
            for (int r = 1; r <= nRows; ++r)
                EXPECT_EQ(Row(*pWS, r), Row(*pData, r)) << r;
        } else {
            EXPECT_NE(RowNames(*pWS)[0].find("(as WS)"), std::string::npos);
            EXPECT_EQ(names[0].find("(as WS)"), std::string::npos);
        }
        EXPECT_EQ(pData->mRowIDs.GetEntry(1).mbDecodeTime, row.bDecode);
        // The matrix layer holds the table's values.
        const auto pMatrix = accessor.GetMatrix().GetRoundTermMatrix(e, kPLS, 2, pTerms, nullptr, TriState::Yes,
                                                                     TriState::Yes, TriState::No, {});
        ASSERT_EQ(pMatrix->SizeRows(), nRows);
        for (int r = 1; r <= nRows; ++r)
            for (int k = 1; k <= nColumns; ++k)
                EXPECT_EQ((*pMatrix)[r][k], pData->mData[r][k]) << r << " " << k;
        if (!bRounds)
            continue;
        // A round outside the set: refused where the row says so, else a row of -99.
        const List outside{R + 1, 1};
        if (row.szNoRound) {
            EXPECT_EQ(Message([&] { get(pTerms, &outside, TriState::Yes); }),
                      Filled(row.szNoRound, std::to_string(R + 1), std::to_string(R)));
        } else {
            const auto pOutside = get(pTerms, &outside, TriState::Yes);
            EXPECT_EQ(Row(*pOutside, 1), std::vector<float>(static_cast<std::size_t>(nColumns), -99.0f));
            EXPECT_EQ(Row(*pOutside, 2), Row(*pData, 1));
        }
    }
}

TEST_F(ObservationResults, CrossValidatedScoresComeFromTheRoundThatLeftTheObservationOut)
{
    const GetProjectData accessor = Accessor();
    const int R = mpProject->GetModelInfo(kPLS)->miCVRounds;
    ASSERT_GT(R, 1);
    const auto pRounds = accessor.GetTcv(kPLS, 1, nullptr);
    ASSERT_EQ(pRounds->mData.SizeRows(), R);
    EXPECT_EQ(RowNames(*pRounds)[R - 1], "M2.t[1]cv[" + std::to_string(R) + "]");
    const List picked{3, 99};
    const auto pPicked = accessor.GetTcv(kPLS, 1, &picked);
    EXPECT_EQ(RowNames(*pPicked), (std::vector<std::string>{"M2.t[1]cv[3]", "M2.t[1]cv[99]"}));
    EXPECT_EQ(Row(*pPicked, 1), Row(*pRounds, 3));
    EXPECT_EQ(Row(*pPicked, 2), std::vector<float>(kN, -99.0f));

    // The excluded score of k is its score in round group(k) + 1.
    const List one{1};
    const auto pExcluded = accessor.GetTcvExcluded(kPLS, &one, -1);
    EXPECT_EQ(RowNames(*pExcluded), std::vector<std::string>{"M2.tcv[1]"});
    const auto pGroups = accessor.GetCVGroups(kPLS);
    EXPECT_EQ(RowNames(*pGroups), std::vector<std::string>{"M2.CVGroups"});
    const std::vector<float> groups = Row(*pGroups, 1);
    for (int k = 1; k <= kN; ++k) {
        const int g = static_cast<int>(groups[k - 1]);
        ASSERT_TRUE(g >= 1 && g <= R) << g;
        EXPECT_EQ(Row(*pExcluded, 1)[k - 1], Row(*pRounds, g)[k - 1]);
    }
    // The jack-knife error counts the rounds of the score set.
    const auto pSE = accessor.GetTcvSE(kPLS, 1);
    EXPECT_EQ(RowNames(*pSE), std::vector<std::string>{"M2.t[1]cvSE"});
    for (int k = 1; k <= kN; ++k) {
        double mean = 0.0, ss = 0.0;
        for (int r = 1; r <= R; ++r)
            mean += Row(*pRounds, r)[k - 1] / static_cast<double>(R);
        for (int r = 1; r <= R; ++r)
            ss += std::pow(Row(*pRounds, r)[k - 1] - mean, 2);
        EXPECT_NEAR(Row(*pSE, 1)[k - 1], std::sqrt((R - 1.0) / R * ss), 1e-5) << k;
    }
    EXPECT_EQ(accessor.GetMatrix().GetcvSEDF(kPLS, 1), R - 1.0f);
    EXPECT_EQ(Message([&] { accessor.GetTcv(kPLS, 5, nullptr); }),
              "No set of crossvalidated T's are available for model 2.");
    EXPECT_EQ(Message([&] { accessor.GetTcvSE(kPLS, 5); }), "Could not create data.");
    EXPECT_EQ(Message([&] { accessor.GetTocvExcluded(kPLS, nullptr); }), "Model 2 is not an OPLS model");
    EXPECT_EQ(Message([&] { accessor.GetTcvExcluded(kPCA, nullptr, -1); }), "Model 1 is not a PLS model.");
}

TEST_F(ObservationResults, LeveragesRisksAndScoreCorrelations)
{
    const GetProjectData accessor = Accessor();
    // With orthogonal scores the leverage over a components is the sum of
    // t^2 / t't of each.
    const auto pT = accessor.GetT(kPCA, nullptr, -1);
    const List twoAndNine{2, 9};
    const auto pLev = accessor.GetOLevX(kPCA, &twoAndNine);
    EXPECT_EQ(RowNames(*pLev), (std::vector<std::string>{"M1.OLevX[2]", "M1.OLevX[9]"}));
    std::vector<double> tt(3, 0.0);
    for (int a = 1; a <= 2; ++a)
        for (float t : Row(*pT, a))
            tt[a] += static_cast<double>(t) * t;
    for (int i = 0; i < kN; ++i) {
        const double lev = std::pow(Row(*pT, 1)[i], 2) / tt[1] + std::pow(Row(*pT, 2)[i], 2) / tt[2];
        EXPECT_NEAR(Row(*pLev, 1)[i], lev, 1e-4);
    }
    EXPECT_EQ(Row(*pLev, 2), std::vector<float>(kN, -99.0f));
    EXPECT_EQ(RowNames(*accessor.GetOLevY(kPLS, nullptr)), (std::vector<std::string>{"M2.OLevY[1]", "M2.OLevY[2]"}));

    const auto pPooled = accessor.GetORiskPooled(kPLS, nullptr);
    EXPECT_EQ(RowNames(*pPooled), (std::vector<std::string>{"M2.ORisk(pooled)[1]", "M2.ORisk(pooled)[2]"}));
    for (float v : Row(*pPooled, 2))
        EXPECT_TRUE(v == -99.0f || v > 0.0f) << v;
    const ColumnTerms* pY = mModels.at(kPLS)->GetYTerms();
    const List second{2};
    EXPECT_EQ(RowNames(*accessor.GetORisk(kPLS, (*pY)[1], &second)), std::vector<std::string>{"M2.ORisk[2], Y=Weight"});
    const ColumnTerm& chins = (*mModels.at(kPLS)->GetXTerms())[1];
    const List third{3};
    EXPECT_EQ(Message([&] { accessor.GetORisk(kPLS, chins, nullptr); }),
              "Cannot get the observation risk for variable Chins, model 2. The variable is not a Y-variable in the "
              "model.");
    EXPECT_EQ(Message([&] { accessor.GetORisk(kPLS, (*pY)[1], &third); }),
              "Component out of range (3).\nModel 2 has 2 components.");

    // One component: the largest rescaled score is the largest correlation
    // of an X variable with the scores.
    const List first{1};
    const auto pCorr = accessor.GetTCorrExt(kPCA, first, std::vector<bool>{true});
    EXPECT_EQ(RowNames(*pCorr), std::vector<std::string>{"M1.t(corr)[1]"});
    double maxCorr = 0.0, maxScore = 0.0;
    const std::vector<float> t1 = Row(*pT, 1);
    for (int c = 1; c <= 3; ++c) {
        double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
        for (int i = 1; i <= kN; ++i) {
            const double x = X(i, c), y = t1[i - 1];
            sx += x, sy += y, sxx += x * x, syy += y * y, sxy += x * y;
        }
        const double r = (kN * sxy - sx * sy) / std::sqrt((kN * sxx - sx * sx) * (kN * syy - sy * sy));
        maxCorr = std::max(maxCorr, std::fabs(r));
    }
    for (float v : Row(*pCorr, 1))
        maxScore = std::max(maxScore, std::fabs(static_cast<double>(v)));
    EXPECT_NEAR(maxScore, maxCorr, 1e-4);
    EXPECT_EQ(Message([&] { accessor.GetTCorrExt(kPCA, List{3}, std::vector<bool>{true}); }),
              "Component out of range (3).\nModel 1 has 2 components.");
    EXPECT_NE(Message([&] { accessor.GetTCorrExt(kPCA, first, std::vector<bool>{false}); }), "no error");
    EXPECT_EQ(Message([&] { accessor.GetToCorr(kPLS, first, std::vector<bool>{false}); }),
              "Model 2 is not an OPLS model");

    // No default time variable: no date-time table, for any dataset number.
    EXPECT_EQ(accessor.GetDateTimeVariable(kPCA), nullptr);
    EXPECT_EQ(accessor.GetDateTimeDSVariable(99), nullptr);
}

TEST_F(ObservationResults, PredictionSetT2FollowsThePredictionsAndMarksCountsBeyondThem)
{
    const GetProjectData accessor = Accessor(kPCA);
    const auto& predictions = *mPredictions.at(kPCA);
    const List comps{2, 0, 5};
    const auto pT2 = accessor.GetT2PS(kPCA, &comps, -1);
    EXPECT_EQ(RowNames(*pT2), (std::vector<std::string>{"M1.T2PS[2]", "M1.T2PS[0]", "M1.T2PS[5]"}));
    const int N = predictions.SizeObservations();
    ASSERT_EQ(pT2->mData.SizeColumns(), N);
    for (const auto& [iRow, a] : {std::pair{1, 2}, std::pair{2, 0}}) {
        const NCDataVector<float> expected = predictions.GetT2(a);
        for (int i = 1; i <= N; ++i)
            EXPECT_EQ(pT2->mData[iRow][i], expected[i]) << "component " << a << " observation " << i;
    }
    EXPECT_EQ(Row(*pT2, 3), std::vector<float>(static_cast<std::size_t>(N), -99.0f));
    // Without a list: one row per component of the predictions, named from 1.
    const auto pAll = accessor.GetT2PS(kPCA, nullptr, -1);
    ASSERT_EQ(pAll->mData.SizeRows(), predictions.GetComponents());
    EXPECT_EQ(RowNames(*pAll)[0], "M1.T2PS[1]");
    const NCDataVector<float> first = predictions.GetT2(1);
    for (int i = 1; i <= N; ++i)
        EXPECT_EQ(pAll->mData[1][i], first[i]) << "observation " << i;
}

// The risks, the correlation-scaled scores and the model vectors are rows of
// the result catalogue read through one generic path per layer: for every
// row the table holds the matrix layer's values and the model's own, bit for
// bit, under the row's names, and each listed component is checked as the
// row says.
TEST_F(ObservationResults, EveryObservationStatisticAndModelVectorRowKeepsTheRulesItStates)
{
    using ResultCatalogue::ObservationStatistic;
    const GetProjectData accessor = Accessor();
    const GetProjectDataMatrix& matrix = accessor.GetMatrix();
    const auto pPLS = std::dynamic_pointer_cast<const PredictiveModel>(mpProject->GetModel(kPLS));
    const auto pPCA = std::dynamic_pointer_cast<const ProjectionModel>(mpProject->GetModel(kPCA));
    const auto pPLSX = std::dynamic_pointer_cast<const ProjectionModel>(mpProject->GetModel(kPLS));
    ASSERT_NE(pPLS, nullptr);
    ASSERT_NE(pPCA, nullptr);
    ASSERT_NE(pPLSX, nullptr);
    auto values = [](const NCDataVector<float>& v) {
        std::vector<float> r;
        for (int i = 1; i <= v.Size(); ++i)
            r.push_back(v[i]);
        return r;
    };
    auto matrixRow = [](const NCDataMatrix<float>& m, int i) {
        std::vector<float> r;
        for (int j = 1; j <= m.SizeColumns(); ++j)
            r.push_back(m[i][j]);
        return r;
    };
    auto outOfRange = [&](int a, int iModel) {
        return "Component out of range (" + std::to_string(a) + ").\nModel " + std::to_string(iModel) +
               " has 2 components.";
    };

    // Pooled risk: one row per listed component, in the list's order, each
    // the model's own; without a list 1..A.
    const List twoOne{2, 1};
    const auto pPooled = accessor.GetORiskPooled(kPLS, &twoOne);
    EXPECT_EQ(RowNames(*pPooled), (std::vector<std::string>{"M2.ORisk(pooled)[2]", "M2.ORisk(pooled)[1]"}));
    const auto pPooledMatrix = matrix.GetORiskPooledMatrix(kPLS, &twoOne, nullptr);
    ASSERT_EQ(pPooledMatrix->SizeRows(), 2);
    ASSERT_EQ(pPooled->mData.SizeColumns(), kN);
    for (int i = 1; i <= 2; ++i) {
        const int a = i == 1 ? 2 : 1;
        EXPECT_EQ(Row(*pPooled, i), values(pPLS->GetORisk(a))) << a;
        EXPECT_EQ(matrixRow(*pPooledMatrix, i), Row(*pPooled, i)) << a;
    }
    EXPECT_EQ(Row(*accessor.GetORiskPooled(kPLS, nullptr), 1), Row(*pPooled, 2));

    // Risk of one Y term: the term's name in every row, the model's values of
    // its position.
    const ColumnTerms* pY = pPLS->GetYTerms();
    ASSERT_NE(pY, nullptr);
    const std::vector<std::string> yNames{"Weight", "Waist", "Pulse"};
    ASSERT_EQ(pY->Size(), 3);
    for (int y = 1; y <= 3; ++y) {
        SCOPED_TRACE(yNames[static_cast<std::size_t>(y - 1)]);
        const auto pRisk = accessor.GetORisk(kPLS, (*pY)[y], nullptr);
        const std::string strY = ", Y=" + yNames[static_cast<std::size_t>(y - 1)];
        EXPECT_EQ(RowNames(*pRisk), (std::vector<std::string>{"M2.ORisk[1]" + strY, "M2.ORisk[2]" + strY}));
        const auto pRiskMatrix = matrix.GetORiskMatrix(kPLS, (*pY)[y], nullptr, nullptr);
        for (int a = 1; a <= 2; ++a) {
            EXPECT_EQ(Row(*pRisk, a), values(pPLS->GetORisk(a, y))) << a;
            EXPECT_EQ(matrixRow(*pRiskMatrix, a), Row(*pRisk, a)) << a;
        }
    }

    // Components outside 1..A are refused by both layers, for every row that
    // reads by component; the table checks the list before the term, the
    // matrix layer the term first.
    const ColumnTerm& chins = (*pPLSX->GetXTerms())[1];
    const std::string strNotY = "Cannot get the observation risk for variable Chins, model 2. The variable is not a "
                                "Y-variable in the model.";
    for (const int a : {0, 3, -1}) {
        const List bad{1, a};
        EXPECT_EQ(Message([&] { accessor.GetORiskPooled(kPLS, &bad); }), outOfRange(a, kPLS));
        EXPECT_EQ(Message([&] { matrix.GetORiskPooledMatrix(kPLS, &bad, nullptr); }), outOfRange(a, kPLS));
        EXPECT_EQ(Message([&] { accessor.GetORisk(kPLS, (*pY)[2], &bad); }), outOfRange(a, kPLS));
        EXPECT_EQ(Message([&] { matrix.GetORiskMatrix(kPLS, (*pY)[2], &bad, nullptr); }), outOfRange(a, kPLS));
        EXPECT_EQ(Message([&] { accessor.GetORisk(kPLS, chins, &bad); }), outOfRange(a, kPLS));
        EXPECT_EQ(Message([&] { matrix.GetORiskMatrix(kPLS, chins, &bad, nullptr); }), strNotY);
    }
    EXPECT_EQ(Message([&] { accessor.GetORisk(kPLS, chins, nullptr); }), strNotY);
    // Both rows read a predictive model.
    EXPECT_EQ(Message([&] { accessor.GetORiskPooled(kPCA, nullptr); }), "Model 1 is not a PLS model.");
    EXPECT_EQ(Message([&] { matrix.GetORiskMatrix(kPCA, (*pY)[1], nullptr, nullptr); }), "Model 1 is not a PLS model.");

    // Correlation-scaled scores: one row from the whole list, named by its
    // first component, the model's own row 1.
    for (const int iModel : {kPCA, kPLS}) {
        const auto pModel = std::dynamic_pointer_cast<const ProjectionModel>(mpProject->GetModel(iModel));
        for (const List& comps : {List{1}, List{2, 1}, List{1, 2}}) {
            const std::vector<bool> flags(comps.size(), true);
            const auto pCorr = accessor.GetTCorrExt(iModel, comps, flags);
            const std::string strName =
                'M' + std::to_string(iModel) + ".t(corr)[" + std::to_string(comps.front()) + "]";
            EXPECT_EQ(RowNames(*pCorr), std::vector<std::string>{strName});
            const NCDataMatrix<float> own = pModel->GetTCorr(&comps, &flags);
            EXPECT_EQ(Row(*pCorr, 1), matrixRow(own, 1)) << strName;
            EXPECT_EQ(matrixRow(*matrix.GetTCorrMatrixExt(iModel, comps, flags, nullptr), 1), Row(*pCorr, 1));
        }
        // An empty list names component 0; a listed component outside 1..A is
        // refused (the scores of these models are indexed by the components).
        EXPECT_EQ(Message([&] { accessor.GetTCorrExt(iModel, List{}, {}); }), outOfRange(0, iModel));
        EXPECT_EQ(Message([&] { matrix.GetTCorrMatrixExt(iModel, List{}, {}, nullptr); }), outOfRange(0, iModel));
        EXPECT_EQ(Message([&] {
                      matrix.GetTCorrMatrixExt(iModel, List{1, 3}, {true, true}, nullptr);
                  }),
                  outOfRange(3, iModel));
    }
    // The orthogonal form reads a model fitted by the O2PLS method only.
    EXPECT_EQ(Message([&] { matrix.GetToCorrMatrix(kPCA, List{1}, {false}, nullptr); }),
              "Model 1 is not an OPLS model");

    // Model vectors: one row named by the model, the model's own values over
    // its X terms (with the reconstruct switch) or its Y terms.
    struct VectorCase
    {
        int iModel;
        const char* szName;
        std::function<std::unique_ptr<ProjectData>()> table;
        std::function<GetProjectDataMatrix::MatrixPtr()> matrixRows;
        std::function<NCDataVector<float>()> own;
        int nColumns;
    };
    const std::vector<VectorCase> vectors{
        {kPCA, "M1.Xws", [&] { return accessor.GetXWeights(kPCA, TriState::No); },
         [&] { return matrix.GetXWeightsMatrix(kPCA, nullptr, TriState::No); },
         [&] { return pPCA->GetXScalingWeights(TriState::No); }, 3},
        {kPCA, "M1.Xavg", [&] { return accessor.GetXOffsets(kPCA, TriState::No); },
         [&] { return matrix.GetXOffsetsMatrix(kPCA, nullptr, TriState::No); },
         [&] { return pPCA->GetXOffsets(TriState::No); }, 3},
        {kPLS, "M2.Xws", [&] { return accessor.GetXWeights(kPLS, TriState::Default); },
         [&] { return matrix.GetXWeightsMatrix(kPLS, nullptr, TriState::Default); },
         [&] { return pPLSX->GetXScalingWeights(TriState::Default); }, 3},
        {kPLS, "M2.Xavg", [&] { return accessor.GetXOffsets(kPLS, TriState::Yes); },
         [&] { return matrix.GetXOffsetsMatrix(kPLS, nullptr, TriState::Yes); },
         [&] { return pPLSX->GetXOffsets(TriState::Yes); }, 3},
        {kPLS, "M2.Yws", [&] { return accessor.GetYWeights(kPLS); },
         [&] { return matrix.GetYWeightsMatrix(kPLS, nullptr); }, [&] { return pPLS->GetYScalingWeights(); }, 3},
        {kPLS, "M2.Yavg", [&] { return accessor.GetYOffsets(kPLS); },
         [&] { return matrix.GetYOffsetsMatrix(kPLS, nullptr); }, [&] { return pPLS->GetYOffsets(); }, 3},
    };
    for (const VectorCase& c : vectors) {
        SCOPED_TRACE(c.szName);
        const auto pTable = c.table();
        EXPECT_EQ(RowNames(*pTable), std::vector<std::string>{c.szName});
        ASSERT_EQ(pTable->mData.SizeColumns(), c.nColumns);
        EXPECT_EQ(Row(*pTable, 1), values(c.own()));
        EXPECT_EQ(matrixRow(*c.matrixRows(), 1), Row(*pTable, 1));
    }
    // The Y side's vectors read a predictive model; a model number without a
    // model is refused by both.
    EXPECT_EQ(Message([&] { accessor.GetYWeights(kPCA); }), "Model 1 is not a PLS model.");
    EXPECT_EQ(Message([&] { matrix.GetYOffsetsMatrix(kPCA, nullptr); }), "Model 1 is not a PLS model.");
    EXPECT_NE(Message([&] { accessor.GetXWeights(7, TriState::No); }), "no error");
}

TEST_F(ObservationResults, RoundScoreRowsKeepTheRulesTheyState)
{
    using ResultCatalogue::RoundScore;
    using ResultCatalogue::RoundScoreRows;
    const GetProjectData accessor = NewAccessor(kPLS);
    const int R = mpProject->GetModelInfo(kPLS)->miCVRounds;
    ASSERT_GT(R, 1);
    const std::vector<float> groups = Row(*accessor.GetCVGroups(kPLS), 1);
    auto Values = [](const NCDataVector<float>& v) {
        std::vector<float> out;
        for (int k = 1; k <= v.Size(); ++k)
            out.push_back(v[k]);
        return out;
    };
    // The named methods of each row, read for component a or components 1..2.
    const List both{1, 2};
    using Named = std::function<std::unique_ptr<ProjectData>(int a)>;
    const std::map<RoundScore, Named> named{
        {RoundScore::Tcv, [&](int a) { return accessor.GetTcv(kPLS, a); }},
        {RoundScore::TcvPS, [&](int a) { return accessor.GetTcvPS(kPLS, a, nullptr); }},
        {RoundScore::TcvExcluded, [&](int) { return accessor.GetTcvExcluded(kPLS, nullptr, -1); }},
        {RoundScore::TocvExcluded, [&](int) { return accessor.GetTocvExcluded(kPLS, nullptr); }},
        {RoundScore::UocvExcluded, [&](int) { return accessor.GetUocvExcluded(kPLS, nullptr); }},
        {RoundScore::Ucv, [&](int) { return accessor.GetUcv(kPLS, nullptr); }},
        {RoundScore::TcvSE, [&](int a) { return accessor.GetTcvSE(kPLS, a); }},
        {RoundScore::TocvSE, [&](int a) { return accessor.GetTocvSE(kPLS, a); }},
        {RoundScore::TcvSEPS, [&](int a) { return accessor.GetTcvSEPS(kPLS, a); }},
    };
    ASSERT_EQ(named.size(), static_cast<std::size_t>(RoundScore::End));
    for (int i = 0; i < static_cast<int>(RoundScore::End); ++i) {
        const auto e = static_cast<RoundScore>(i);
        const ResultCatalogue::RoundScoreRow& row = ResultCatalogue::Row(e);
        SCOPED_TRACE(row.szLabel);
        // A row of another family: its lookup's text, from both layers.
        if (row.eFamily == ResultCatalogue::Family::O2PLS) {
            EXPECT_EQ(Message([&] { named.at(e)(1); }), "Model 2 is not an OPLS model");
            EXPECT_EQ(Message([&] { accessor.GetMatrix().GetRoundScoreMatrix(e, kPLS, 1, nullptr, {}); }),
                      "Model 2 is not an OPLS model");
            continue;
        }
        if (row.eFamily == ResultCatalogue::Family::Predictive) {
            EXPECT_EQ(Message([&] { accessor.GetRoundScoreQuantity(e, kPCA, 1, nullptr, -1); }),
                      "Model 1 is not a PLS model.");
        }
        const bool bNew = row.eSource == ResultCatalogue::Source::Predictions;
        const NCPredictions& set = *mNew.at(kPLS);
        const int nColumns = bNew ? set.SizeObservations() : kN;
        // The rounds' set of component a, through the model's own getters.
        auto rounds = [&](int a) {
            const auto p = bNew ? set.GetTCVSet(a) : mModels.at(kPLS)->GetTCVSet(a);
            EXPECT_NE(p, nullptr);
            return p ? *p : NCDataMatrix<float>();
        };
        for (int a : {1, 2}) {
            std::vector<std::vector<float>> expected;
            std::vector<std::string> names;
            switch (row.eRows) {
            case RoundScoreRows::Rounds:
                for (int r = 1; r <= R; ++r) {
                    expected.push_back(Values(rounds(a)[r]));
                    names.push_back(FilledInts(FilledInts(row.szLabel, {a}), {kPLS, r}));
                }
                break;
            case RoundScoreRows::Components:
                // Each observation's score from the round that left it out.
                for (int c : both) {
                    std::vector<float> v;
                    for (int k = 1; k <= kN; ++k)
                        v.push_back(rounds(c)[static_cast<int>(groups[k - 1])][k]);
                    expected.push_back(v);
                    names.push_back(FilledInts(row.szLabel, {kPLS, c}));
                }
                break;
            case RoundScoreRows::One: {
                const NCDataMatrix<float> s = rounds(a);
                expected.push_back(Values(bNew ? set.GetTCVStdDev(a) : mModels.at(kPLS)->GetTCVStdDev(a)));
                names.push_back(FilledInts(row.szLabel, {kPLS, a}));
                // The jack-knife spread of the rounds, (R-1)/R times their sum of squares.
                for (int k = 1; k <= nColumns; ++k) {
                    double mean = 0.0, ss = 0.0;
                    for (int r = 1; r <= R; ++r)
                        mean += s[r][k] / static_cast<double>(R);
                    for (int r = 1; r <= R; ++r)
                        ss += std::pow(s[r][k] - mean, 2);
                    EXPECT_NEAR(expected[0][static_cast<std::size_t>(k - 1)], std::sqrt((R - 1.0) / R * ss), 1e-5);
                }
                break;
            }
            }
            const auto pTable = accessor.GetRoundScoreQuantity(e, kPLS, a, nullptr, -1);
            EXPECT_EQ(RowNames(*pTable), names);
            ASSERT_EQ(pTable->mData.SizeRows(), static_cast<int>(expected.size()));
            EXPECT_EQ(pTable->mColumnIDs.Size(), nColumns);
            for (int r = 1; r <= pTable->mData.SizeRows(); ++r)
                EXPECT_EQ(Row(*pTable, r), expected[static_cast<std::size_t>(r - 1)]) << a << " " << r;
            // The matrix layer and the named method hold the same values.
            const auto pMatrix = accessor.GetMatrix().GetRoundScoreMatrix(e, kPLS, a, nullptr, {});
            ASSERT_EQ(pMatrix->SizeRows(), pTable->mData.SizeRows());
            for (int r = 1; r <= pMatrix->SizeRows(); ++r)
                EXPECT_EQ(Values((*pMatrix)[r]), Row(*pTable, r));
            const auto pNamed = named.at(e)(a);
            EXPECT_EQ(RowNames(*pNamed), names);
            for (int r = 1; r <= pNamed->mData.SizeRows(); ++r)
                EXPECT_EQ(Row(*pNamed, r), Row(*pTable, r));
        }
        // A listed round or component the source lacks reads as a row of -99.
        if (row.eRows != RoundScoreRows::One) {
            const int iOutside = row.eRows == RoundScoreRows::Rounds ? R + 1 : 3;
            const List picked{iOutside, 1};
            const auto pPicked = accessor.GetRoundScoreQuantity(e, kPLS, 1, &picked, -1);
            ASSERT_EQ(pPicked->mData.SizeRows(), 2);
            EXPECT_EQ(Row(*pPicked, 1), std::vector<float>(static_cast<std::size_t>(nColumns), -99.0f));
            EXPECT_EQ(Row(*pPicked, 2), Row(*accessor.GetRoundScoreQuantity(e, kPLS, 1, nullptr, -1), 1));
        }
        // A component without a set: the set refused with the row's text, the
        // errors one row of no columns (no table).
        for (int a : {0, 3}) {
            if (row.eRows == RoundScoreRows::Rounds) {
                EXPECT_EQ(Message([&] { accessor.GetRoundScoreQuantity(e, kPLS, a, nullptr, -1); }),
                          Filled(row.szNoSet, "2", ""));
            } else if (row.eRows == RoundScoreRows::One) {
                const auto pNone = accessor.GetMatrix().GetRoundScoreMatrix(e, kPLS, a, nullptr, {});
                EXPECT_EQ(pNone->SizeRows(), 1);
                EXPECT_EQ(pNone->SizeColumns(), 0);
                EXPECT_EQ(Message([&] { accessor.GetRoundScoreQuantity(e, kPLS, a, nullptr, -1); }),
                          "Could not create data.");
            }
        }
        // Batch B1 (observations 1-7) where the row selects batches; else every observation.
        const auto pBatch = accessor.GetRoundScoreQuantity(e, kPLS, 1, nullptr, 1);
        EXPECT_EQ(pBatch->mColumnIDs.Size(), row.bBatch ? 7 : nColumns);
    }
}

TEST_F(ObservationResults, ObservationRangeRowsKeepTheRulesTheyState)
{
    using ResultCatalogue::ObservationRange;
    const GetProjectData accessor = Accessor(kPLS);
    for (int i = 0; i < static_cast<int>(ObservationRange::End); ++i) {
        const auto e = static_cast<ObservationRange>(i);
        const ResultCatalogue::ObservationRangeRow& row = ResultCatalogue::Row(e);
        SCOPED_TRACE(row.szName);
        const bool bSet = row.eDistance == ResultCatalogue::Distance::T2PS;
        // The named method of the row, and the T2 of its source through the model's own getters.
        auto named = [&](int lo, int hi, int iBatch) {
            return bSet ? accessor.GetT2RangePS(kPLS, lo, hi, iBatch) : accessor.GetT2Range(kPLS, lo, hi, iBatch);
        };
        auto t2 = [&](int a) { return bSet ? mPredictions.at(kPLS)->GetT2(a) : mModels.at(kPLS)->GetT2(a); };
        const int nColumns = bSet ? mPredictions.at(kPLS)->SizeObservations() : kN;
        for (const auto& [lo, hi] : {std::pair{1, 2}, std::pair{2, 1}, std::pair{2, 2}, std::pair{1, 1}}) {
            const int a = std::min(lo, hi), b = std::max(lo, hi);
            const auto pTable = accessor.GetObservationRangeQuantity(e, kPLS, lo, hi, -1);
            EXPECT_EQ(RowNames(*pTable),
                      (std::vector<std::string>{"M2." + std::string(row.szName) + "[" + std::to_string(a) + " - " +
                                                std::to_string(b) + "]"}));
            ASSERT_EQ(pTable->mData.SizeRows(), 1);
            ASSERT_EQ(pTable->mData.SizeColumns(), nColumns);
            EXPECT_EQ(pTable->mColumnIDs.Size(), nColumns);
            const NCDataVector<float> own =
                bSet ? mPredictions.at(kPLS)->GetT2Range(a, b) : mModels.at(kPLS)->GetT2Range(a, b);
            const NCDataVector<float> upper = t2(b);
            const NCDataVector<float> lower = a > 1 ? t2(a - 1) : NCDataVector<float>(nColumns, 0.0f);
            for (int k = 1; k <= nColumns; ++k) {
                EXPECT_EQ(pTable->mData[1][k], own[k]) << k;
                // The range is the T2 of its last component less that of the one before its first.
                EXPECT_NEAR(pTable->mData[1][k], upper[k] - lower[k], 1e-4) << k;
            }
            const auto pMatrix = accessor.GetMatrix().GetObservationRangeMatrix(e, kPLS, lo, hi, {});
            const auto pNamed = named(lo, hi, -1);
            for (int k = 1; k <= nColumns; ++k) {
                EXPECT_EQ((*pMatrix)[1][k], pTable->mData[1][k]) << k;
                EXPECT_EQ(pNamed->mData[1][k], pTable->mData[1][k]) << k;
            }
        }
        // A range beyond the set's scores reads as -99 where the row says so.
        if (row.bMissingBeyond) {
            const auto pBeyond = accessor.GetObservationRangeQuantity(e, kPLS, 3, 1, -1);
            EXPECT_EQ(Row(*pBeyond, 1), std::vector<float>(static_cast<std::size_t>(nColumns), -99.0f));
        }
        // Batch B1 of the observations: its seven columns.
        EXPECT_EQ(accessor.GetObservationRangeQuantity(e, kPLS, 1, 2, 1)->mColumnIDs.Size(), 7);
    }
    EXPECT_EQ(Message([&] { accessor.GetObservationRangeQuantity(ObservationRange::T2Range, 9, 1, 2, -1); }),
              Message([&] { accessor.GetT2(9, nullptr, -1); }));
}

// Every residual row on the linnerud PLS model and its new observations:
// one row per term of the row's side (a term of the other side reads -99),
// one column per observation of the row's source, named by the row's label
// with the term and the tags of the switches as given, and holding the
// source's own residuals bit for bit under every switch (unscaled where
// either unit switch is set); the matrix layer holds the same values from a
// given source.
TEST_F(ObservationResults, ResidualRowsHoldTheSourcesOwnResidualsUnderEverySwitch)
{
    // The new observations (other rows than the model's, no Y) and the
    // predictions of the workset (the model's rows, with Y).
    for (const bool bNew : {true, false})
        ExpectResidualRows(bNew ? NewAccessor(kPLS) : Accessor(kPLS), bNew ? mNew.at(kPLS) : mPredictions.at(kPLS));
    // The Y rows read a predictive model, the set's rows a prediction set.
    EXPECT_EQ(Message([&] {
                  Accessor().GetResidualQuantity(ResultCatalogue::Residual::YVarRes, kPCA, 1, true, true, nullptr,
                                                 TriState::No);
              }),
              "Model 1 is not a PLS model.");
}

void ObservationResults::ExpectResidualRows(const GetProjectData& accessor,
                                            const std::shared_ptr<NCPredictions>& pSet) const
{
    const auto pModel = mModels.at(kPLS);
    const auto pY = pModel->GetPredictiveModel();
    ASSERT_NE(pY, nullptr);
    const auto pYSet = std::dynamic_pointer_cast<const PredictivePredictions>(pSet);
    ASSERT_NE(pYSet, nullptr);
    const ResultCatalogue::DistanceFrom given{pModel, pY, pSet, pYSet};
    const ColumnTerms& xTerms = *pModel->GetXTerms();
    const ColumnTerms& yTerms = *pY->GetYTerms();
    using Getter = std::function<NCDataMatrix<float>(int, bool, bool, TriState::State)>;
    const std::map<ResultCatalogue::Residual, std::pair<Getter, int>> own{
        {ResultCatalogue::Residual::XVarRes,
         {[&](int a, bool u, bool b, TriState::State s) { return pModel->GetXResiduals(a, u, b, s, TriState::No); },
          pModel->SizeObservations()}},
        {ResultCatalogue::Residual::XVarResPS,
         {[&](int a, bool u, bool b, TriState::State s) { return pSet->GetXResiduals(a, u, b, s); },
          pSet->SizeObservations()}},
        {ResultCatalogue::Residual::YVarRes,
         {[&](int a, bool u, bool b, TriState::State s) { return pY->GetYResiduals(a, u, b, s); },
          pModel->SizeObservations()}},
        {ResultCatalogue::Residual::YVarResPS,
         {[&](int a, bool u, bool b, TriState::State s) { return pYSet->GetYResiduals(a, u, b, s); },
          pYSet->SizeObservations()}},
    };
    ASSERT_EQ(own.size(), static_cast<std::size_t>(ResultCatalogue::Residual::End));
    for (int i = 0; i < static_cast<int>(ResultCatalogue::Residual::End); ++i) {
        const auto e = static_cast<ResultCatalogue::Residual>(i);
        const ResultCatalogue::ResidualRow& row = ResultCatalogue::Row(e);
        SCOPED_TRACE(row.szLabel);
        const bool bX = row.eTerms == ResultCatalogue::Columns::XTerms;
        const ColumnTerms& terms = bX ? xTerms : yTerms;
        const ColumnTerms& other = bX ? yTerms : xTerms;
        const auto& [get, nObservations] = own.at(e);
        for (const int a : {0, 1, 2})
            for (const bool u : {false, true})
                for (const bool b : {false, true})
                    for (const TriState::State s : {TriState::No, TriState::Yes}) {
                        SCOPED_TRACE(testing::Message() << "a " << a << " unscaled " << u << " back " << b
                                                        << " standardised " << (s == TriState::Yes));
                        const auto pTable = accessor.GetResidualQuantity(e, kPLS, a, u, b, nullptr, s);
                        ASSERT_EQ(pTable->mData.SizeRows(), terms.Size());
                        ASSERT_EQ(pTable->mData.SizeColumns(), nObservations);
                        EXPECT_EQ(pTable->mColumnIDs.Size(), nObservations);
                        const NCDataMatrix<float> values = get(a, u || b, b, s);
                        ASSERT_EQ(values.SizeColumns(), terms.Size());
                        const std::string strTag =
                            std::string(b ? "" : (u ? "(trans)" : "(as WS)")) + (s == TriState::Yes ? "ST" : "");
                        const std::vector<std::string> names = RowNames(*pTable);
                        for (int k = 1; k <= terms.Size(); ++k) {
                            std::vector<float> column;
                            for (int r = 1; r <= values.SizeRows(); ++r)
                                column.push_back(values[r][k]);
                            EXPECT_EQ(Row(*pTable, k), column) << k;
                            std::string strName = FilledInts(row.szLabel, {kPLS, a});
                            strName.replace(strName.find("%s"), 2, terms[k].GetPrimaryName(&mpProject->GetVariables()));
                            EXPECT_EQ(names[static_cast<std::size_t>(k - 1)], strName + strTag) << k;
                        }
                    }
        // A listed term of the other side reads -99 in both layers; the
        // matrix layer over a given source holds the table's values.
        ColumnTerms mixed;
        mixed.AppendTerm(terms[2]);
        mixed.AppendTerm(other[1]);
        const auto pMixed = accessor.GetResidualQuantity(e, kPLS, 2, true, true, &mixed, TriState::Default);
        ASSERT_EQ(pMixed->mData.SizeRows(), 2);
        EXPECT_EQ(Row(*pMixed, 2), std::vector<float>(static_cast<std::size_t>(nObservations), -99.0f));
        const auto pMatrix =
            accessor.GetMatrix().GetResidualMatrix(e, kPLS, 2, true, true, &mixed, TriState::Default, given);
        ASSERT_EQ(pMatrix->SizeRows(), 2);
        for (int r = 1; r <= 2; ++r)
            for (int k = 1; k <= nObservations; ++k)
                EXPECT_EQ((*pMatrix)[r][k], pMixed->mData[r][k]) << r << " " << k;
    }
}

// Every residual row by observation on the linnerud PLS model, of the new
// observations and of the workset's predictions: one row per observation
// of the row's source (a listed subset in list order, with repeats), one
// column per term of the row's side, the names of the label, the
// observation and the switches' tag, the source's own residuals bit for bit
// under every switch, and an observation the source lacks refused by each
// layer as the row says.
TEST_F(ObservationResults, ObservationResidualRowsHoldTheSourcesOwnResidualsByObservation)
{
    for (const bool bNew : {true, false})
        ExpectObservationResidualRows(bNew ? NewAccessor(kPLS) : Accessor(kPLS),
                                      bNew ? mNew.at(kPLS) : mPredictions.at(kPLS));
}

void ObservationResults::ExpectObservationResidualRows(const GetProjectData& accessor,
                                                       const std::shared_ptr<NCPredictions>& pSet) const
{
    const auto pModel = mModels.at(kPLS);
    const auto pY = pModel->GetPredictiveModel();
    ASSERT_NE(pY, nullptr);
    const auto pYSet = std::dynamic_pointer_cast<const PredictivePredictions>(pSet);
    ASSERT_NE(pYSet, nullptr);
    const ResultCatalogue::DistanceFrom given{pModel, pY, pSet, pYSet};
    using Getter = std::function<NCDataMatrix<float>(int, bool, bool)>;
    const std::map<ResultCatalogue::ObservationResidual, std::pair<Getter, const ObservationInfoVector*>> own{
        {ResultCatalogue::ObservationResidual::XObsRes,
         {[&](int a, bool u, bool b) { return pModel->GetXResiduals(a, u, b, TriState::No, TriState::No); },
          &pModel->GetObservationInfoVector()}},
        {ResultCatalogue::ObservationResidual::XObsResPS,
         {[&](int a, bool u, bool b) { return pSet->GetXResiduals(a, u, b, TriState::No); },
          &pSet->GetObservationInfoVector()}},
        {ResultCatalogue::ObservationResidual::YObsRes,
         {[&](int a, bool u, bool b) { return pY->GetYResiduals(a, u, b, TriState::No); },
          &pModel->GetObservationInfoVector()}},
        {ResultCatalogue::ObservationResidual::YObsResPS,
         {[&](int a, bool u, bool b) { return pYSet->GetYResiduals(a, u, b, TriState::No); },
          &pYSet->GetObservationInfoVector()}},
    };
    ASSERT_EQ(own.size(), static_cast<std::size_t>(ResultCatalogue::ObservationResidual::End));
    ObservationInfoVector stranger;
    const ObservationInfo outside("stranger", 0x7ffffff0u);
    stranger.push_back(&outside);
    for (int i = 0; i < static_cast<int>(ResultCatalogue::ObservationResidual::End); ++i) {
        const auto e = static_cast<ResultCatalogue::ObservationResidual>(i);
        const ResultCatalogue::ObservationResidualRow& row = ResultCatalogue::Row(e);
        SCOPED_TRACE(row.szLabel);
        const auto& [get, pObservations] = own.at(e);
        const ObservationInfoVector& observations = *pObservations;
        const int nTerms = ResultCatalogue::Row(row.eResidual).eTerms == ResultCatalogue::Columns::XTerms
                               ? pModel->GetXTerms()->Size()
                               : pY->GetYTerms()->Size();
        ObservationInfoVector listed;
        for (const int k : {observations.Size(), 1, observations.Size()})
            listed.push_back(observations[k]);
        for (const int a : {0, 1, 2})
            for (const bool u : {false, true})
                for (const bool b : {false, true}) {
                    SCOPED_TRACE(testing::Message() << "a " << a << " unscaled " << u << " back " << b);
                    const NCDataMatrix<float> values = get(a, u || b, b);
                    ASSERT_EQ(values.SizeRows(), observations.Size());
                    ASSERT_EQ(values.SizeColumns(), nTerms);
                    const auto pAll = accessor.GetObservationResidualQuantity(e, kPLS, a, u, b, nullptr, TriState::No);
                    const auto pListed =
                        accessor.GetObservationResidualQuantity(e, kPLS, a, u, b, &listed, TriState::No);
                    ASSERT_EQ(pAll->mData.SizeRows(), observations.Size());
                    ASSERT_EQ(pAll->mData.SizeColumns(), nTerms);
                    EXPECT_EQ(pAll->mColumnIDs.Size(), nTerms);
                    ASSERT_EQ(pListed->mData.SizeRows(), 3);
                    const std::string strLabel = FilledInts(row.szLabel, {kPLS, a});
                    const std::string strHead = strLabel.substr(0, strLabel.find("%s"));
                    const std::string strTag = b ? "" : (u ? "(trans)" : "(as WS)");
                    const std::vector<std::string> names = RowNames(*pAll);
                    for (int r = 1; r <= observations.Size(); ++r) {
                        std::vector<float> expected;
                        for (int k = 1; k <= nTerms; ++k)
                            expected.push_back(values[r][k]);
                        EXPECT_EQ(Row(*pAll, r), expected) << r;
                        const std::string& strName = names[static_cast<std::size_t>(r - 1)];
                        EXPECT_EQ(strName.substr(0, strHead.size()), strHead) << r;
                        EXPECT_EQ(strName.substr(strName.size() - strTag.size()), strTag) << r;
                    }
                    EXPECT_EQ(Row(*pListed, 1), Row(*pAll, observations.Size()));
                    EXPECT_EQ(Row(*pListed, 2), Row(*pAll, 1));
                    EXPECT_EQ(Row(*pListed, 3), Row(*pAll, observations.Size()));
                    // The matrix layer over a given source holds the same values.
                    const auto pMatrix = accessor.GetMatrix().GetObservationResidualMatrix(e, kPLS, a, u, b, &listed,
                                                                                           TriState::No, given);
                    ASSERT_EQ(pMatrix->SizeRows(), 3);
                    for (int r = 1; r <= 3; ++r)
                        for (int k = 1; k <= nTerms; ++k)
                            EXPECT_EQ((*pMatrix)[r][k], pListed->mData[r][k]) << r << " " << k;
                }
        // An observation the source lacks, refused by each layer as the row says.
        const std::string strTable =
            Message([&] { accessor.GetObservationResidualQuantity(e, kPLS, 1, true, true, &stranger, TriState::No); });
        EXPECT_NE(strTable.find(row.szTableWhere), std::string::npos) << strTable;
        EXPECT_NE(strTable.find(row.szTableText), std::string::npos) << strTable;
        const std::string strMatrix = Message([&] {
            accessor.GetMatrix().GetObservationResidualMatrix(e, kPLS, 1, true, true, &stranger, TriState::No, given);
        });
        if (row.szMatrixWhere) {
            EXPECT_NE(strMatrix.find(row.szMatrixWhere), std::string::npos) << strMatrix;
            EXPECT_NE(strMatrix.find(row.szMatrixText), std::string::npos) << strMatrix;
        } else {
            EXPECT_EQ(strMatrix, "Error when trying to get the residuals for observation stranger, model 2.\nThe "
                                 "observation is not present in the model.");
        }
    }
}

// Every reproduced row on the linnerud PLS model, of the new observations
// and of the workset's predictions: one row per X term (a listed Y term
// reads -99), one column per observation of the source, the source's own
// reproduced X bit for bit under every tri-state switch, a switch left to
// its default resolved against the source's options (the model's, or the
// prediction set's own) for the values and the unit tag alike, the named
// methods of both layers and the matrix over a given source the same.
TEST_F(ObservationResults, ReproducedRowsHoldTheSourcesOwnReproducedXUnderEverySwitch)
{
    for (const bool bNew : {true, false})
        ExpectReproducedRows(bNew ? NewAccessor(kPLS) : Accessor(kPLS), bNew ? mNew.at(kPLS) : mPredictions.at(kPLS));
}

void ObservationResults::ExpectReproducedRows(const GetProjectData& accessor,
                                              const std::shared_ptr<NCPredictions>& pSet) const
{
    const auto pModel = mModels.at(kPLS);
    const ResultCatalogue::DistanceFrom given{pModel, {}, pSet, {}};
    const ColumnTerms& xTerms = *pModel->GetXTerms();
    const ColumnTerms& yTerms = *pModel->GetPredictiveModel()->GetYTerms();
    using Getter = std::function<NCDataMatrix<float>(int, TriState::State, TriState::State)>;
    struct Own
    {
        Getter get;
        NCPredictionOptions options;
        int nObservations;
    };
    const std::map<ResultCatalogue::Reproduced, Own> own{
        {ResultCatalogue::Reproduced::XVarPred,
         {[&](int a, TriState::State u, TriState::State b) { return pModel->GetXPred(a, u, b, TriState::No); },
          pModel->GetModelOptions(), pModel->SizeObservations()}},
        {ResultCatalogue::Reproduced::XVarPredPS,
         {[&](int a, TriState::State u, TriState::State b) { return pSet->GetXPred(a, u, b); },
          pSet->GetPredictionOptions(), pSet->SizeObservations()}},
    };
    ASSERT_EQ(own.size(), static_cast<std::size_t>(ResultCatalogue::Reproduced::End));
    const auto yes = [](bool bOn) { return bOn ? TriState::Yes : TriState::No; };
    for (int i = 0; i < static_cast<int>(ResultCatalogue::Reproduced::End); ++i) {
        const auto e = static_cast<ResultCatalogue::Reproduced>(i);
        const ResultCatalogue::ReproducedRow& row = ResultCatalogue::Row(e);
        SCOPED_TRACE(row.szLabel);
        const bool bSet = e == ResultCatalogue::Reproduced::XVarPredPS;
        const Own& source = own.at(e);
        for (const int a : {0, 1, 2})
            for (const TriState::State u : {TriState::No, TriState::Yes, TriState::Default})
                for (const TriState::State b : {TriState::No, TriState::Yes, TriState::Default}) {
                    SCOPED_TRACE(testing::Message() << "a " << a << " unscaled " << static_cast<int>(u) << " back "
                                                    << static_cast<int>(b));
                    const bool bUnscaled = TriState::Resolve(u, !source.options.mbKeepScaled);
                    const bool bBack = TriState::Resolve(b, source.options.mbBackTransform);
                    const NCDataMatrix<float> values = source.get(a, yes(bUnscaled), yes(bBack));
                    ASSERT_EQ(values.SizeRows(), source.nObservations);
                    ASSERT_EQ(values.SizeColumns(), xTerms.Size());
                    const auto pTable = accessor.GetReproducedQuantity(e, kPLS, a, u, b, nullptr);
                    ASSERT_EQ(pTable->mData.SizeRows(), xTerms.Size());
                    ASSERT_EQ(pTable->mData.SizeColumns(), source.nObservations);
                    EXPECT_EQ(pTable->mColumnIDs.Size(), source.nObservations);
                    const std::string strTag = bBack ? "" : (bUnscaled ? "(trans)" : "(as WS)");
                    const std::vector<std::string> names = RowNames(*pTable);
                    for (int k = 1; k <= xTerms.Size(); ++k) {
                        std::vector<float> column;
                        for (int r = 1; r <= values.SizeRows(); ++r)
                            column.push_back(values[r][k]);
                        EXPECT_EQ(Row(*pTable, k), column) << k;
                        std::string strName = FilledInts(row.szLabel, {kPLS, a});
                        strName.replace(strName.find("%s"), 2, xTerms[k].GetPrimaryName(&mpProject->GetVariables()));
                        EXPECT_EQ(names[static_cast<std::size_t>(k - 1)], strName + strTag) << k;
                    }
                    // The named method of the table layer is the row.
                    const auto pNamed = bSet ? accessor.GetXVarPredPS(kPLS, a, u, b, nullptr)
                                             : accessor.GetXVarPred(kPLS, a, u, b, nullptr);
                    EXPECT_EQ(RowNames(*pNamed), names);
                    for (int k = 1; k <= xTerms.Size(); ++k)
                        EXPECT_EQ(Row(*pNamed, k), Row(*pTable, k)) << k;
                }
        // A listed Y term reads -99 in both layers; the matrix over a given
        // source and the named matrix method hold the table's values.
        ColumnTerms mixed;
        mixed.AppendTerm(xTerms[2]);
        mixed.AppendTerm(yTerms[1]);
        const auto pMixed = accessor.GetReproducedQuantity(e, kPLS, 2, TriState::Yes, TriState::No, &mixed);
        ASSERT_EQ(pMixed->mData.SizeRows(), 2);
        const int nObservations = source.nObservations;
        EXPECT_EQ(Row(*pMixed, 2), std::vector<float>(static_cast<std::size_t>(nObservations), -99.0f));
        const auto pMatrix =
            accessor.GetMatrix().GetReproducedMatrix(e, kPLS, 2, TriState::Yes, TriState::No, &mixed, given);
        const auto pNamedMatrix =
            bSet ? accessor.GetMatrix().GetXVarPredPSMatrix(kPLS, 2, TriState::Yes, TriState::No, &mixed, pSet)
                 : accessor.GetMatrix().GetXVarPredMatrix(kPLS, 2, TriState::Yes, TriState::No, &mixed, pModel);
        ASSERT_EQ(pMatrix->SizeRows(), 2);
        ASSERT_EQ(pNamedMatrix->SizeRows(), 2);
        for (int r = 1; r <= 2; ++r)
            for (int k = 1; k <= nObservations; ++k) {
                EXPECT_EQ((*pMatrix)[r][k], pMixed->mData[r][k]) << r << " " << k;
                EXPECT_EQ((*pNamedMatrix)[r][k], pMixed->mData[r][k]) << r << " " << k;
            }
    }
}

// Every reproduced row by observation on the linnerud PLS model, of the new
// observations and of the workset's predictions: one row per observation of
// the source (a listed subset in list order, with repeats), one column per X
// term, the names of the label, the observation and the tag of the switches
// resolved against the source's options, the source's own reproduced X bit
// for bit under every tri-state switch, the named methods the same, and an
// observation the source lacks refused by each layer as the row says.
TEST_F(ObservationResults, ObservationReproducedRowsHoldTheSourcesOwnReproducedXByObservation)
{
    for (const bool bNew : {true, false})
        ExpectObservationReproducedRows(bNew ? NewAccessor(kPLS) : Accessor(kPLS),
                                        bNew ? mNew.at(kPLS) : mPredictions.at(kPLS));
}

void ObservationResults::ExpectObservationReproducedRows(const GetProjectData& accessor,
                                                         const std::shared_ptr<NCPredictions>& pSet) const
{
    const auto pModel = mModels.at(kPLS);
    const ResultCatalogue::DistanceFrom given{pModel, {}, pSet, {}};
    using Getter = std::function<NCDataMatrix<float>(int, TriState::State, TriState::State)>;
    struct Own
    {
        Getter get;
        NCPredictionOptions options;
        const ObservationInfoVector* pObservations;
    };
    const std::map<ResultCatalogue::ObservationReproduced, Own> own{
        {ResultCatalogue::ObservationReproduced::XObsPred,
         {[&](int a, TriState::State u, TriState::State b) { return pModel->GetXPred(a, u, b, TriState::No); },
          pModel->GetModelOptions(), &pModel->GetObservationInfoVector()}},
        {ResultCatalogue::ObservationReproduced::XObsPredPS,
         {[&](int a, TriState::State u, TriState::State b) { return pSet->GetXPred(a, u, b); },
          pSet->GetPredictionOptions(), &pSet->GetObservationInfoVector()}},
    };
    ASSERT_EQ(own.size(), static_cast<std::size_t>(ResultCatalogue::ObservationReproduced::End));
    const auto yes = [](bool bOn) { return bOn ? TriState::Yes : TriState::No; };
    const int nTerms = pModel->GetXTerms()->Size();
    ObservationInfoVector stranger;
    const ObservationInfo outside("stranger", 0x7ffffff0u);
    stranger.push_back(&outside);
    for (int i = 0; i < static_cast<int>(ResultCatalogue::ObservationReproduced::End); ++i) {
        const auto e = static_cast<ResultCatalogue::ObservationReproduced>(i);
        const ResultCatalogue::ObservationReproducedRow& row = ResultCatalogue::Row(e);
        SCOPED_TRACE(row.szLabel);
        const bool bSet = e == ResultCatalogue::ObservationReproduced::XObsPredPS;
        const Own& source = own.at(e);
        const ObservationInfoVector& observations = *source.pObservations;
        ObservationInfoVector listed;
        for (const int k : {observations.Size(), 1, observations.Size()})
            listed.push_back(observations[k]);
        for (const int a : {1, 2})
            for (const TriState::State u : {TriState::No, TriState::Yes, TriState::Default})
                for (const TriState::State b : {TriState::No, TriState::Yes, TriState::Default}) {
                    SCOPED_TRACE(testing::Message() << "a " << a << " unscaled " << static_cast<int>(u) << " back "
                                                    << static_cast<int>(b));
                    const bool bUnscaled = TriState::Resolve(u, !source.options.mbKeepScaled);
                    const bool bBack = TriState::Resolve(b, source.options.mbBackTransform);
                    const NCDataMatrix<float> values = source.get(a, yes(bUnscaled), yes(bBack));
                    ASSERT_EQ(values.SizeRows(), observations.Size());
                    ASSERT_EQ(values.SizeColumns(), nTerms);
                    const auto pAll =
                        accessor.GetObservationReproducedQuantity(e, kPLS, a, u, b, nullptr, TriState::No);
                    const auto pListed =
                        accessor.GetObservationReproducedQuantity(e, kPLS, a, u, b, &listed, TriState::No);
                    ASSERT_EQ(pAll->mData.SizeRows(), observations.Size());
                    ASSERT_EQ(pAll->mData.SizeColumns(), nTerms);
                    EXPECT_EQ(pAll->mColumnIDs.Size(), nTerms);
                    ASSERT_EQ(pListed->mData.SizeRows(), 3);
                    const std::string strLabel = FilledInts(row.szLabel, {kPLS, a});
                    const std::string strHead = strLabel.substr(0, strLabel.find("%s"));
                    const std::string strTag = bBack ? "" : (bUnscaled ? "(trans)" : "(as WS)");
                    const std::vector<std::string> names = RowNames(*pAll);
                    for (int r = 1; r <= observations.Size(); ++r) {
                        std::vector<float> expected;
                        for (int k = 1; k <= nTerms; ++k)
                            expected.push_back(values[r][k]);
                        EXPECT_EQ(Row(*pAll, r), expected) << r;
                        const std::string& strName = names[static_cast<std::size_t>(r - 1)];
                        EXPECT_EQ(strName.substr(0, strHead.size()), strHead) << r;
                        EXPECT_EQ(strName.substr(strName.size() - strTag.size()), strTag) << r;
                    }
                    EXPECT_EQ(Row(*pListed, 1), Row(*pAll, observations.Size()));
                    EXPECT_EQ(Row(*pListed, 2), Row(*pAll, 1));
                    EXPECT_EQ(Row(*pListed, 3), Row(*pAll, observations.Size()));
                    // The named method of the table layer is the row.
                    const auto pNamed = bSet ? accessor.GetXObsPredPS(kPLS, a, u, b, &listed, TriState::No)
                                             : accessor.GetXObsPred(kPLS, a, u, b, &listed, TriState::No);
                    EXPECT_EQ(RowNames(*pNamed), RowNames(*pListed));
                    // The matrix layer over a given source, and its named
                    // method, hold the same values.
                    const auto pMatrix = accessor.GetMatrix().GetObservationReproducedMatrix(
                        e, kPLS, a, yes(bUnscaled), yes(bBack), &listed, TriState::No, given);
                    const auto pNamedMatrix =
                        bSet ? accessor.GetMatrix().GetXObsPredPSMatrix(kPLS, a, yes(bUnscaled), yes(bBack), &listed,
                                                                        pSet, TriState::No)
                             : accessor.GetMatrix().GetXObsPredMatrix(kPLS, a, yes(bUnscaled), yes(bBack), &listed,
                                                                      pModel, TriState::No);
                    ASSERT_EQ(pMatrix->SizeRows(), 3);
                    ASSERT_EQ(pNamedMatrix->SizeRows(), 3);
                    for (int r = 1; r <= 3; ++r) {
                        EXPECT_EQ(Row(*pNamed, r), Row(*pListed, r)) << r;
                        for (int k = 1; k <= nTerms; ++k) {
                            EXPECT_EQ((*pMatrix)[r][k], pListed->mData[r][k]) << r << " " << k;
                            EXPECT_EQ((*pNamedMatrix)[r][k], pListed->mData[r][k]) << r << " " << k;
                        }
                    }
                }
        // An observation the source lacks: the table names the model, the
        // matrix gives its internal error.
        EXPECT_EQ(Message([&] {
                      accessor.GetObservationReproducedQuantity(e, kPLS, 1, TriState::Yes, TriState::Yes, &stranger,
                                                                TriState::No);
                  }),
                  "Could not obtain predictions from the model, the observation doesn't belong to model 2.");
        const std::string strMatrix = Message([&] {
            accessor.GetMatrix().GetObservationReproducedMatrix(e, kPLS, 1, TriState::Yes, TriState::Yes, &stranger,
                                                                TriState::No, given);
        });
        EXPECT_NE(strMatrix.find(bSet ? "GetProjectDataMatrix::GetXObsPredPSMatrix"
                                      : "GetProjectDataMatrix::GetXObsPredMatrix"),
                  std::string::npos)
            << strMatrix;
        EXPECT_NE(strMatrix.find("Could not obtain residuals from the model."), std::string::npos) << strMatrix;
    }
}

// Aligned X observations are interpolated within a batch of a batch model:
// an ordinary model is refused whatever batch is named, none included.
TEST_F(ObservationResults, AlignedXObservationsOfAnOrdinaryModelAreRefusedWhateverTheBatchName)
{
    const GetProjectData accessor = Accessor();
    const GetProjectDataMatrix& m = accessor.GetMatrix();
    const NCDataVector<float> one(1, 5.0f);
    for (const char* szBatch : {static_cast<const char*>(nullptr), "", "B1"}) {
        SCOPED_TRACE(szBatch ? szBatch : "null");
        EXPECT_EQ(Message([&] { m.GetAlignedXObs(kPLS, true, true, one, szBatch, nullptr, TriState::No); }),
                  "Model 2 is not a batch model.");
        EXPECT_EQ(Message([&] { m.GetAlignedXObs(kPLS, true, true, 5.0f, szBatch, nullptr, TriState::No); }),
                  "Model 2 is not a batch model.");
    }
    // No maturity asked for: nothing to interpolate, whatever the model.
    EXPECT_EQ(m.GetAlignedXObs(kPLS, true, true, NCDataVector<float>(), "B1", nullptr, TriState::No), nullptr);
}

} // namespace kr_test_ObservationResultsTest
