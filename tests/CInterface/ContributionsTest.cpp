// Contributions through the C interface on R pls's gasoline data (rows 1-50
// fitted, 51-60 predicted): a PCA model of the 41 wavelengths, a PLS and an
// OPLS model of octane on them. Values against numpy on scikit-learn fits
// (tests/fixtures/contrib/gen_contrib_gasoline.py), and yarn's test rows as
// the prediction set of a PLS model of its training rows (gen_contrib_yarn.py);
// the plain functions against their Group twins; the observation-list rules;
// the OPLS paths of po (also on R pls's oliveoil); the slot rules.
#include <gtest/gtest.h>

#include "ContributionCases.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "CInterface/KRContributions.h"
#include "CInterface/KRModel.h"
#include "CInterface/KRPrediction.h"
#include "CInterface/KRVectorData.h"
#include "CInterface/KRVectors.h"
#include "CapiTestUtil.h"
#include "FittedModelFixture.h"
#include "ReferenceRows.h"

using namespace capi_test;

namespace
{
constexpr int kPCA = 1, kPLS = 2, kOPLS = 3, kYarn = 4, kOliveOPLS = 5;

// The gasoline rows without octane.
DataSetSpec XOnly(DataSetSpec spec)
{
    spec.mVariables.erase(spec.mVariables.begin());
    for (auto& row : spec.mValues)
        row.erase(row.begin());
    spec.mYColumns.clear();
    spec.mstrName = "nir";
    return spec;
}

class Contributions : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CaptureMessages();
        mpProject = std::make_unique<OpenProject>(mFolder, "contributions.kdp", [&](KRXProject& p) {
            const DataSetSpec spec = ReadSpec("gasoline.csv", "gasoline", 50, 0);
            AddDataSet(p, 1, spec);
            AddDataSet(p, 2, XOnly(spec));
            ASSERT_EQ(AddFittedModel(p, {2}, ModelTypeE::PCA_X, 3), kPCA);
            ASSERT_EQ(AddFittedModel(p, {1}, ModelTypeE::PLS, 3), kPLS);
            ASSERT_EQ(AddFittedModel(p, {1}, ModelTypeE::OPLS, 2), kOPLS);
            // yarn's training rows; its test rows are predicted.
            AddDataSet(p, 3, ReadSpec("model_yarn.csv", "yarn", 21, 67));
            ASSERT_EQ(AddFittedModel(p, {3}, ModelTypeE::PLS, 3), kYarn);
            // oliveoil: the chemical measurements, one sensory attribute.
            AddDataSet(p, 4, ReadSpec("model_oliveoil.csv", "oliveoil", 16, 5));
            ASSERT_EQ(AddFittedModel(p, {4}, ModelTypeE::OPLS, 2), kOliveOPLS);
        });
        for (const int m : {kPCA, kPLS, kOPLS, kYarn, kOliveOPLS})
            mModels[m] = mpProject->Model(m);
    }

    void TearDown() override
    {
        for (auto& [m, h] : mPredictions)
            KR_ClearPrediction(&h);
        if (mhTable)
            KR_ClearVectorData(&mhTable);
        for (KR_IntVector& v : mVectors)
            KR_ClearIntVector(&v);
    }

    KR_Prediction Prediction(int iModel)
    {
        if (!mPredictions[iModel])
            mPredictions[iModel] = iModel == kYarn ? PredictNewRows(mModels[iModel], "model_yarn.csv", 21)
                                                   : PredictNewRows(mModels[iModel], "gasoline.csv", 50);
        return mPredictions[iModel];
    }

    KR_IntVector* Ints(const std::vector<int>& values)
    {
        KR_IntVector v = nullptr;
        EXPECT_EQ(KR_InitIntVector(&v, static_cast<int>(values.size())), KR_OK);
        for (std::size_t i = 0; i < values.size(); ++i)
            EXPECT_EQ(KR_SetDataInIntVector(v, static_cast<int>(i) + 1, values[i]), KR_OK);
        mVectors.push_back(v);
        return &mVectors.back();
    }

    // The one result vector of the last table: its values and its name.
    std::vector<float> Values() const
    {
        const TableView t = ReadTable(mhTable);
        std::vector<float> v;
        for (const auto& row : t.mValues) {
            EXPECT_EQ(row.size(), 1u);
            v.push_back(row.at(0));
        }
        return v;
    }
    std::string Name() const { return ReadTable(mhTable).mColumnNames.at(0); }

    static void ExpectNear(const std::vector<float>& v, const std::vector<double>& ref, const std::string& what)
    {
        ASSERT_EQ(v.size(), ref.size()) << what;
        double scale = 0.0;
        for (double x : ref)
            scale = std::max(scale, std::fabs(x));
        for (std::size_t i = 0; i < v.size(); ++i)
            EXPECT_NEAR(v[i], ref[i], 5e-4 * scale + 1e-6) << what << " term " << i + 1;
    }

    TestFolder mFolder;
    std::unique_ptr<OpenProject> mpProject;
    std::map<int, KR_Model> mModels;
    std::map<int, KR_Prediction> mPredictions;
    std::list<KR_IntVector> mVectors;
    KR_VectorData mhTable = nullptr;
    const std::map<std::string, std::vector<double>> mCases = ReadContributionCases("gasoline.txt");
};

TEST_F(Contributions, ValuesMatchNumpyOnScikitLearnFits)
{
    const auto No = KR_Reconstruct_No;
    const KR_Model pca = mModels[kPCA], pls = mModels[kPLS];
    struct Case
    {
        const char* szName;
        std::function<KR_ErrorCode()> call;
    };
    const std::vector<Case> cases = {
        {"pca_p2_o5",
         [&] { return KR_GetContributionsScoresSingleWeight(pca, 0, 5, KR_Weight_P, 2, 0, No, &mhTable); }},
        {"pca_raw",
         [&] {
             return KR_GetContributionsScoresSingleWeightGroup(pca, Ints({1}), Ints({3, 11}), KR_Weight_Raw, 0, 0, No,
                                                               &mhTable);
         }},
        {"pca_dmodx_rx3",
         [&] {
             return KR_GetContributionsDModXGroup(pca, Ints({7, 8}), KR_Weight_RX, 3, 0, No, &mhTable);
         }},
        {"pca_multi_p123_o20",
         [&] { return KR_GetContributionsScoresMultiWeight(pca, 0, 20, Ints({10}), nullptr, No, &mhTable); }},
        {"ps_pca_dmodx_norm2_o2",
         [&] { return KR_GetContributionsDModXPS(Prediction(kPCA), 2, KR_Weight_Normalized, 2, 0, No, &mhTable); }},
        {"ps_pca_p1_o3_o1",
         [&] {
             return KR_GetContributionsScorePSSingleWeight(Prediction(kPCA), 1, 3, KR_Weight_PAll, 1, 0, No, &mhTable);
         }},
        {"pls_ws1_o9",
         [&] { return KR_GetContributionsScoresSingleWeight(pls, 0, 9, KR_Weight_WStarAll, 1, 0, No, &mhTable); }},
        {"pls_cs2_g",
         [&] {
             return KR_GetContributionsScoresSingleWeightGroup(pls, Ints({2, 3}), Ints({12}), KR_Weight_CoeffCS, 2, 1,
                                                               No, &mhTable);
         }},
        {"pls_vip3_o4",
         [&] { return KR_GetContributionsScoresSingleWeight(pls, 0, 4, KR_Weight_VIP, 3, 0, No, &mhTable); }},
        {"pls_dmodx_cs3_o10", [&] { return KR_GetContributionsDModX(pls, 10, KR_Weight_CoeffCS, 3, 1, No, &mhTable); }},
        {"pls_dmody_ry2_o6", [&] { return KR_GetContributionsDModY(pls, 6, KR_Weight_RY, 2, &mhTable); }},
        {"ps_pls_ws2_o1_o2",
         [&] {
             return KR_GetContributionsScorePSSingleWeightGroup(Prediction(kPLS), Ints({2}), Ints({1}), KR_Weight_WStar,
                                                                2, 0, No, &mhTable);
         }},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(c.call(), KR_OK) << c.szName << ": " << LastError();
        ExpectNear(Values(), mCases.at(c.szName), c.szName);
    }
    // The prediction rows are named after their position.
    ASSERT_EQ(KR_GetContributionsDModXPS(Prediction(kPCA), 2, KR_Weight_Normalized, 2, 0, No, &mhTable), KR_OK);
    EXPECT_EQ(Name().rfind("M1.DModX Contrib PS[2](", 0), 0u) << Name();
}

// yarn's test rows as the prediction set of a PLS model of its training rows.
TEST_F(Contributions, YarnTestRowsAgainstNumpy)
{
    const auto cases = ReadContributionCases("yarn.txt");
    const auto No = KR_Reconstruct_No;
    const KR_Prediction h = Prediction(kYarn);
    ASSERT_EQ(KR_GetContributionsDModXPS(h, 2, KR_Weight_CoeffCS, 3, 1, No, &mhTable), KR_OK) << LastError();
    ExpectNear(Values(), cases.at("ps_dmodx_cs3_o2"), "ps_dmodx_cs3_o2");
    ASSERT_EQ(
        KR_GetContributionsScorePSSingleWeightGroup(h, Ints({1, 2}), Ints({5}), KR_Weight_WStar, 2, 0, No, &mhTable),
        KR_OK);
    ExpectNear(Values(), cases.at("ps_ws2_o5_g"), "ps_ws2_o5_g");
    ASSERT_EQ(KR_GetContributionsScorePSMultiWeight(h, 0, 3, Ints({10}), nullptr, No, &mhTable), KR_OK);
    ExpectNear(Values(), cases.at("ps_multi_p123_o3"), "ps_multi_p123_o3");
    ASSERT_EQ(KR_GetContributionsDModYPS(h, 4, KR_Weight_Normalized, 2, &mhTable), KR_OK) << LastError();
    ExpectNear(Values(), cases.at("ps_dmody_norm2_o4"), "ps_dmody_norm2_o4");
}

TEST_F(Contributions, PlainFunctionsAreTheirGroupTwins)
{
    const auto No = KR_Reconstruct_No;
    const KR_Model pls = mModels[kPLS];
    ASSERT_EQ(KR_GetContributionsScoresSingleWeight(pls, 3, 8, KR_Weight_P, 2, 0, No, &mhTable), KR_OK);
    const auto plain = Values();
    const std::string name = Name();
    ASSERT_EQ(KR_GetContributionsScoresSingleWeightGroup(pls, Ints({3}), Ints({8}), KR_Weight_PAll, 2, 0, No, &mhTable),
              KR_OK);
    EXPECT_EQ(Values(), plain);
    EXPECT_EQ(Name(), name);
    EXPECT_EQ(name, "M2.Score Contrib(Obs g8 - Obs g3), Weight=p2");
    // A first value 0 is no reference; a later 0 is refused.
    ASSERT_EQ(KR_GetContributionsScoresSingleWeight(pls, 0, 8, KR_Weight_P, 2, 0, No, &mhTable), KR_OK);
    const auto vsAverage = Values();
    ASSERT_EQ(KR_GetContributionsScoresSingleWeightGroup(pls, Ints({0, 5}), Ints({8}), KR_Weight_P, 2, 0, No, &mhTable),
              KR_OK);
    EXPECT_EQ(Values(), vsAverage);
    KR_VectorData kept = mhTable;
    EXPECT_EQ(KR_GetContributionsScoresSingleWeightGroup(pls, Ints({5, 0}), Ints({8}), KR_Weight_P, 2, 0, No, &mhTable),
              KR_E_INVALID_PARAMETER);
    EXPECT_EQ(LastError(), "Invalid value in Obs1Ix.:In KR_GetContributionsScoresSingleWeightGroup()");
    for (const std::vector<int>& bad : {std::vector<int>{0}, std::vector<int>{51}, std::vector<int>{-1}}) {
        EXPECT_EQ(KR_GetContributionsScoresSingleWeightGroup(pls, nullptr, Ints(bad), KR_Weight_P, 2, 0, No, &mhTable),
                  KR_E_INVALID_PARAMETER);
        EXPECT_EQ(LastError(), "Invalid value in Obs2Ix.:In KR_GetContributionsScoresSingleWeightGroup()");
    }
    // The plain function's failure names its Group twin.
    EXPECT_EQ(KR_GetContributionsScoresSingleWeight(pls, 0, 8, static_cast<KR_WeightTypeEnum>(12), 2, 0, No, &mhTable),
              KR_E_INVALID_PARAMETER);
    EXPECT_EQ(LastError(), "Invalid value in eWeightType.:In KR_GetContributionsScoresSingleWeightGroup()");
    EXPECT_EQ(mhTable, kept);
    // A live table in the slot is released when the next one comes.
    ASSERT_EQ(KR_GetContributionsDModY(pls, 4, KR_Weight_Normalized, 1, &mhTable), KR_OK);
    EXPECT_NE(mhTable, kept);
    EXPECT_FALSE(KRHandleBase::IsHandleValid(kept));
}

// A vector handle that is no longer live is refused where its vector is
// read: after the model handle, the fitted state and the weight checks of
// the model's kind, never before them, and naming the argument.
TEST_F(Contributions, AReleasedVectorIsRefusedWhereItIsRead)
{
    const auto No = KR_Reconstruct_No;
    KR_IntVector hGone = nullptr;
    ASSERT_EQ(KR_InitIntVector(&hGone, 1), KR_OK);
    KR_IntVector hStale = hGone;
    ASSERT_EQ(KR_ClearIntVector(&hGone), KR_OK);
    EXPECT_EQ(KR_GetContributionsScoresSingleWeightGroup(nullptr, nullptr, &hStale, KR_Weight_P, 1, 0, No, &mhTable),
              KR_E_INVALID_MODEL_HANDLE);
    EXPECT_EQ(KR_GetContributionsDModYGroup(mModels[kPCA], &hStale, KR_Weight_Normalized, 1, &mhTable),
              KR_E_NOT_PREDICTIVE_MODEL);
    EXPECT_EQ(KR_GetContributionsScoresSingleWeightGroup(mModels[kPCA], nullptr, &hStale, KR_Weight_WStar, 1, 0, No,
                                                         &mhTable),
              KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(
        KR_GetContributionsScoresSingleWeightGroup(mModels[kPLS], nullptr, &hStale, KR_Weight_P, 1, 0, No, &mhTable),
        KR_E_INVALID_PARAMETER);
    EXPECT_EQ(LastError(),
              "The argument Obs2Ix is not a live handle of its kind.:In KR_GetContributionsScoresSingleWeightGroup()");
    EXPECT_EQ(
        KR_GetContributionsScoresMultiWeightGroup(mModels[kPLS], nullptr, Ints({3}), &hStale, Ints({1}), No, &mhTable),
        KR_E_INVALID_PARAMETER);
    EXPECT_EQ(LastError(), "The argument pWeightTypes is not a live handle of its kind.:In "
                           "KR_GetContributionsScoresMultiWeightGroup()");
    EXPECT_EQ(mhTable, nullptr);
}

// Normalized and CoeffCSRaw name no component: a multi-weight request takes
// them, and the table then refuses weights that outnumber the components,
// the slot kept; Raw and values outside 0..11 are refused with 8 first.
TEST_F(Contributions, MultiWeightsWithoutAComponentAreRefusedByTheTable)
{
    const auto No = KR_Reconstruct_No;
    const KR_Model pls = mModels[kPLS];
    ASSERT_EQ(KR_GetContributionsScoresMultiWeight(pls, 0, 5, Ints({2}), Ints({1}), No, &mhTable), KR_OK)
        << LastError();
    const KR_VectorData hKept = mhTable;
    struct Case
    {
        std::vector<int> weights, components;
        KR_ErrorCode eCode;
        const char* szText;
    };
    for (const Case& c :
         {Case{{0}, {1}, KR_E_UNKNOWN_EXCEPTION, "The number of weights and components must be the same."},
          Case{{7}, {}, KR_E_UNKNOWN_EXCEPTION, "The number of weights and components must be the same."},
          Case{{2, 0}, {1, 2}, KR_E_UNKNOWN_EXCEPTION, "The number of weights and components must be the same."},
          Case{{1}, {1}, KR_E_INVALID_PARAMETER, "Invalid value in eWeightType."},
          Case{{12}, {1}, KR_E_INVALID_PARAMETER, "Invalid value in eWeightType."}}) {
        EXPECT_EQ(KR_GetContributionsScoresMultiWeight(pls, 0, 5, Ints(c.weights), Ints(c.components), No, &mhTable),
                  c.eCode)
            << c.weights.front();
        EXPECT_EQ(LastError(), std::string(c.szText) + ":In KR_GetContributionsScoresMultiWeightGroup()");
        EXPECT_EQ(mhTable, hKept);
    }
}

TEST_F(Contributions, OneRowPredictionsAndTheOPLSPaths)
{
    const auto No = KR_Reconstruct_No;
    const KR_Model opls = mModels[kOPLS];
    // OPLS: one predictive and two orthogonal components. A single weight
    // takes a component of the model's one, po too; the second orthogonal
    // component's po is the multi-weight request of that one weight.
    ASSERT_EQ(KR_GetContributionsScoresSingleWeight(opls, 0, 5, KR_Weight_Po, 1, 0, No, &mhTable), KR_OK)
        << LastError();
    EXPECT_EQ(Name(), "M3.Score Contrib(Obs g5 - Average), Weight=po1");
    // Against the single-y OPLS algorithm written out in numpy.
    ExpectNear(Values(), mCases.at("opls_po1_o5"), "opls_po1_o5");
    KR_VectorData hKept = mhTable;
    EXPECT_EQ(KR_GetContributionsScoresSingleWeight(opls, 0, 5, KR_Weight_Po, 2, 0, No, &mhTable),
              KR_E_INVALID_COMPONENT);
    EXPECT_EQ(LastError(), "Invalid value in components.:In KR_GetContributionsScoresSingleWeightGroup()");
    EXPECT_EQ(mhTable, hKept);
    ASSERT_EQ(KR_GetContributionsScoresMultiWeight(opls, 0, 5, Ints({11}), Ints({2}), No, &mhTable), KR_OK)
        << LastError();
    EXPECT_EQ(Name(), "M3.Score Contrib(Obs g5 - Average), Weight=po2");
    ExpectNear(Values(), mCases.at("opls_po2_o5"), "opls_po2_o5");
    ASSERT_EQ(KR_GetContributionsScoresMultiWeight(opls, 0, 5, Ints({10}), nullptr, No, &mhTable), KR_OK)
        << LastError();
    ExpectNear(Values(), mCases.at("opls_multi_ppo_o5"), "opls_multi_ppo_o5");
    EXPECT_EQ(KR_GetContributionsScoresSingleWeight(opls, 0, 5, KR_Weight_Po, 3, 0, No, &mhTable),
              KR_E_INVALID_COMPONENT);
    EXPECT_EQ(KR_GetContributionsScoresSingleWeight(opls, 0, 5, KR_Weight_VIP, 2, 0, No, &mhTable),
              KR_E_ONLY_LAST_COMPONENT);
    EXPECT_EQ(KR_GetContributionsScoresSingleWeight(opls, 0, 5, KR_Weight_VIP, 1, 0, No, &mhTable), KR_OK)
        << LastError();
    // p for the predictive and po for the orthogonal components.
    ASSERT_EQ(KR_GetContributionsScoresMultiWeight(opls, 1, 5, Ints({10}), nullptr, No, &mhTable), KR_OK)
        << LastError();
    EXPECT_EQ(Name(), "M3.Score Contrib(Obs g5 - Obs g1), Weight=p1po1po2");
    ASSERT_EQ(KR_GetContributionsScorePSMultiWeight(Prediction(kOPLS), 0, 4, Ints({2, 11}), Ints({1, 2}), No, &mhTable),
              KR_OK)
        << LastError();
    for (const float v : Values())
        EXPECT_TRUE(std::isfinite(v));
    EXPECT_EQ(KR_GetContributionsDModX(opls, 5, KR_Weight_RX, 2, 0, No, &mhTable), KR_E_ONLY_LAST_COMPONENT);
    EXPECT_EQ(KR_GetContributionsDModY(opls, 5, KR_Weight_RY, 0, &mhTable), KR_E_COMPONENT_ZERO_INVALID);
    EXPECT_EQ(KR_GetContributionsDModY(opls, 5, KR_Weight_Normalized, 0, &mhTable), KR_OK) << LastError();
    // A prediction of one row: whatever is passed, the row against the average.
    KR_Prediction hOne = nullptr;
    {
        KR_PreparePrediction hRequest = nullptr;
        ASSERT_EQ(KR_GetPreparePrediction(mModels[kPLS], &hRequest), KR_OK);
        const auto names = ColumnNames(hRequest);
        const auto rows = NewRows("gasoline.csv", 50);
        std::vector<float> row;
        for (const std::string& name : names)
            row.push_back(rows.at(0).at(name));
        ASSERT_EQ(KR_SetQuantitativeDataRaw(hRequest, 1, row.data()), KR_OK) << LastError();
        ASSERT_EQ(KR_GetPrediction(hRequest, &hOne), KR_OK) << LastError();
        KR_ClearPreparePrediction(&hRequest);
    }
    ASSERT_EQ(KR_GetContributionsScorePSSingleWeight(hOne, 7, 9, KR_Weight_WStar, 2, 0, No, &mhTable), KR_OK)
        << LastError();
    const auto one = Values();
    ASSERT_EQ(KR_GetContributionsScorePSSingleWeight(Prediction(kPLS), 0, 1, KR_Weight_WStar, 2, 0, No, &mhTable),
              KR_OK);
    const auto first = Values();
    ASSERT_EQ(one.size(), first.size());
    for (std::size_t k = 0; k < one.size(); ++k)
        EXPECT_NEAR(one[k], first[k], 1e-5);
    KR_ClearPrediction(&hOne);
    EXPECT_EQ(KR_GetContributionsScorePSSingleWeight(hOne, 0, 1, KR_Weight_WStar, 2, 0, No, &mhTable),
              KR_E_INVALID_HANDLE);
}
// OPLS on oliveoil (one predictive, two orthogonal components of one sensory
// attribute on the five chemical measurements): row 5 against the model
// average with po of each orthogonal component, p, the multi-weight mix of
// all three and DModX after the whole model, against the single-y OPLS
// algorithm written out in numpy.
TEST_F(Contributions, OPLSOnOliveOilAgainstNumpy)
{
    const auto No = KR_Reconstruct_No;
    const KR_Model opls = mModels[kOliveOPLS];
    struct Case
    {
        KR_WeightTypeEnum eWeight;
        int iComponent;
        const char* szCase;
    };
    for (const Case& c : {Case{KR_Weight_Po, 1, "olive_po1_o5"}, Case{KR_Weight_P, 1, "olive_p1_o5"}}) {
        ASSERT_EQ(KR_GetContributionsScoresSingleWeight(opls, 0, 5, c.eWeight, c.iComponent, 0, No, &mhTable), KR_OK)
            << c.szCase << ": " << LastError();
        ExpectNear(Values(), mCases.at(c.szCase), c.szCase);
    }
    EXPECT_EQ(Name(), "M5.Score Contrib(Obs s5 - Average), Weight=p1");
    // po of the second orthogonal component: a multi-weight request (a
    // single weight takes the one predictive component only).
    ASSERT_EQ(KR_GetContributionsScoresMultiWeight(opls, 0, 5, Ints({11}), Ints({2}), No, &mhTable), KR_OK)
        << LastError();
    ExpectNear(Values(), mCases.at("olive_po2_o5"), "olive_po2_o5");
    ASSERT_EQ(KR_GetContributionsScoresMultiWeight(opls, 0, 5, Ints({10}), nullptr, No, &mhTable), KR_OK)
        << LastError();
    ExpectNear(Values(), mCases.at("olive_multi_ppo_o5"), "olive_multi_ppo_o5");
    EXPECT_EQ(Name(), "M5.Score Contrib(Obs s5 - Average), Weight=p1po1po2");
    ASSERT_EQ(KR_GetContributionsDModX(opls, 5, KR_Weight_Normalized, 1, 0, No, &mhTable), KR_OK) << LastError();
    ExpectNear(Values(), mCases.at("olive_dmodx_o5"), "olive_dmodx_o5");
}
} // namespace
