// Contributions at points of the aligned batches of a batch evolution model
// through the C interface, on nlme's Milk (one batch per cow, maturity Time,
// a PLS of Time on protein and Diet with two components; the batch project
// of BatchProjectBuilder.h). Values against numpy on a scikit-learn fit
// (tests/fixtures/contribbatch/gen_contrib_milk.py): a point is the cow's row
// interpolated at its maturity (numpy.interp, the nearer end outside), an
// empty reference the mean over all cows at the same maturity, combined
// values the root mean square over the points. Then the argument and model
// checks of the aligned functions, the observation rows of a batch model as
// points, and the row names.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>
#include <unistd.h>

#include "AlignedPointArguments.h"
#include "BatchProjectFixture.h"
#include "CInterface/KRBatch.h"
#include "CInterface/KRContributions.h"
#include "CInterface/KRModel.h"
#include "CInterface/KRPrediction.h"
#include "CInterface/KRStringVector.h"
#include "CInterface/KRVectorData.h"
#include "CInterface/KRVectors.h"
#include "CapiTestUtil.h"
#include "handles/KRModelClass.h"
#include "handles/KRPredictionClass.h"
#include "handles/KRProject.h"
#include "nc/model/NCPredictions.h"
#include "nc/predict/PredictionDataSource.h"
#include "nc/project/Project.h"
#include "ProjectFileFixture.h"

namespace kr_test_ContributionsBatchTest
{

namespace
{
using Values = std::vector<double>;

class ContributionsBatch : public batch_project::BatchProject, protected aligned_points::Arguments
{
protected:
    void SetUp() override
    {
        batch_project::BatchProject::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(KR_GetBatchModel(mhProject, 1, &mhBatchModel), KR_OK) << capi_test::LastError();
        ASSERT_EQ(KR_GetBatchEvolutionModel(mhBatchModel, 1, &mhMilk), KR_OK) << capi_test::LastError();
        ReadReferencesFor(mhMilk, "milk_contrib.csv");
    }
    void TearDown() override
    {
        ReleaseArguments();
        batch_project::BatchProject::TearDown();
    }

    KR_BatchModel mhBatchModel = nullptr;
    KR_Model mhMilk = nullptr;
};

TEST_F(ContributionsBatch, ScorePointsAgainstNumpy)
{
    // (cow B01 at 2.5) against the average batch at 2.5: Normalized and p1.
    for (const auto& [eWeight, strKey] : std::vector<std::pair<KR_WeightTypeEnum, std::string>>{
             {KR_Weight_Normalized, "score_normalized_avg"}, {KR_Weight_P, "score_p1_avg"}}) {
        ASSERT_EQ(KR_GetAlignedContributionsScoreSingleWeightGroup(mhMilk, Floats({2.5f}), nullptr, nullptr,
                                                                   Floats({2.5f}), Cows({"B01"}), nullptr, eWeight, 1,
                                                                   KR_Reconstruct_Default, &mhTable),
                  KR_OK)
            << capi_test::LastError();
        ExpectReference(strKey);
    }
    // Against another cow at another maturity, through the plain twin.
    ASSERT_EQ(KR_GetAlignedContributionsScoreSingleWeight(mhMilk, 7.25f, mIndexOf.at("B02"), nullptr, 2.5f,
                                                          mIndexOf.at("B01"), nullptr, KR_Weight_Normalized, 1,
                                                          KR_Reconstruct_Default, &mhTable),
              KR_OK)
        << capi_test::LastError();
    ExpectReference("score_normalized_cow");
    // Beyond the cow's last time: its last row.
    ASSERT_EQ(KR_GetAlignedContributionsScoreSingleWeightGroup(
                  mhMilk, Floats({40.0f}), nullptr, nullptr, Floats({40.0f}), Cows({"B02"}), nullptr,
                  KR_Weight_Normalized, 0, KR_Reconstruct_Default, &mhTable),
              KR_OK)
        << capi_test::LastError();
    ExpectReference("score_normalized_end");
    // Multi-weight p1 p2 against the average batch.
    ASSERT_EQ(KR_GetAlignedContributionsScoreMultiWeightGroup(mhMilk, Floats({2.5f}), nullptr, nullptr, Floats({2.5f}),
                                                              Cows({"B01"}), nullptr, Ints({2, 2}), Ints({1, 2}),
                                                              KR_Reconstruct_Default, &mhTable),
              KR_OK)
        << capi_test::LastError();
    ExpectReference("multi_p1p2_avg");
    EXPECT_EQ(Name(), "M1.Score Contrib(B01:2.5 - Avg:2.5), Weight=p1p2");
}

TEST_F(ContributionsBatch, CombinedIsTheRootMeanSquareOfEachPointAgainstTheAverage)
{
    ASSERT_EQ(KR_GetAlignedContributionsScoreSingleWeightGroupCombined(
                  mhMilk, Floats({2.5f, 4.0f, 10.5f}), Cows({"B01", "B02", "B03"}), nullptr, KR_Weight_P, 1,
                  KR_Reconstruct_Default, &mhTable),
              KR_OK)
        << capi_test::LastError();
    ExpectReference("combined_p1");
    EXPECT_EQ(Name().rfind("M1.Combined square Score Contrib(", 0), 0u) << Name();
    // One point: the plain contribution's absolute value.
    ASSERT_EQ(KR_GetAlignedContributionsScoreSingleWeightGroupCombined(
                  mhMilk, Floats({2.5f}), Cows({"B01"}), nullptr, KR_Weight_P, 1, KR_Reconstruct_Default, &mhTable),
              KR_OK);
    const std::vector<float> one = Values();
    const auto& plain = mRefs.at("score_p1_avg");
    for (std::size_t k = 0; k < one.size(); ++k)
        EXPECT_NEAR(one[k], std::fabs(plain[k]), 2e-4);
    EXPECT_EQ(Name(), "M1.Combined square Score Contrib(B01:2.5), Weight=p1");
    // No points: the comparison group message.
    KR_VectorData hKept = mhTable;
    EXPECT_EQ(KR_GetAlignedContributionsScoreSingleWeightGroupCombined(
                  mhMilk, Floats({}), Cows({}), nullptr, KR_Weight_P, 1, KR_Reconstruct_Default, &mhTable),
              KR_E_UNKNOWN_EXCEPTION);
    EXPECT_NE(
        capi_test::LastError().find("Comparison group of observations expected to have at least one observation."),
        std::string::npos);
    EXPECT_EQ(mhTable, hKept);
}

TEST_F(ContributionsBatch, DistancePointsAgainstNumpy)
{
    ASSERT_EQ(KR_GetAlignedContributionsDModXGroup(mhMilk, Floats({2.5f, 30.0f}), Cows({"B01", "B02"}), nullptr,
                                                   KR_Weight_Normalized, 1, KR_Reconstruct_Default, &mhTable),
              KR_OK)
        << capi_test::LastError();
    ExpectReference("dmodx_normalized_1");
    EXPECT_EQ(Name(), "M1.DModX Contrib[1]({B01:2.5; B02:30}), Weight=Normalized");
    ASSERT_EQ(
        KR_GetAlignedContributionsDModY(mhMilk, 2.5f, mIndexOf.at("B01"), nullptr, KR_Weight_Normalized, 1, &mhTable),
        KR_OK)
        << capi_test::LastError();
    ExpectReference("dmody_normalized_1");
    EXPECT_EQ(Name(), "M1.DModY Contrib[1](B01:2.5), Weight=Normalized");
}

// The observation rows of a batch evolution model are points at their own
// maturity; no reference is the average batch there.
TEST_F(ContributionsBatch, ModelRowsArePointsOfTheirBatches)
{
    ASSERT_EQ(KR_GetContributionsScoresSingleWeight(mhMilk, 0, 5, KR_Weight_Normalized, 0, 1, KR_Reconstruct_Default,
                                                    &mhTable),
              KR_OK)
        << capi_test::LastError();
    ExpectReference("obs5_normalized");
    EXPECT_EQ(Name(), "M1.Score Contrib(B01:4 - Avg:4), Weight=Normalized");
}

// A group of model rows without a reference is compared with the average
// batch at the maturity of the group's last row: one reference point, as
// the aligned request with that point gives it.
TEST_F(ContributionsBatch, ModelGroupWithoutReferenceTakesTheAverageAtTheLastMaturity)
{
    KRModel* pHandle = KRHandleBase::Find<KRModel>(mhMilk);
    ASSERT_NE(pHandle, nullptr);
    const NCDataVector<float> maturity = pHandle->GetModel()->GetBatchYVarTreated();
    ASSERT_GE(maturity.Size(), 7);
    ASSERT_NE(maturity[3], maturity[7]);
    ASSERT_EQ(KR_GetContributionsScoresSingleWeightGroup(mhMilk, nullptr, Ints({3, 7}), KR_Weight_Normalized, 0, 1,
                                                         KR_Reconstruct_Default, &mhTable),
              KR_OK)
        << capi_test::LastError();
    const std::vector<float> rows = Values();
    const std::string strRows = Name();
    ASSERT_EQ(KR_GetAlignedContributionsScoreSingleWeightGroup(
                  mhMilk, Floats({maturity[7]}), nullptr, nullptr, Floats({maturity[3], maturity[7]}),
                  Cows({"B01", "B01"}), nullptr, KR_Weight_Normalized, 0, KR_Reconstruct_Default, &mhTable),
              KR_OK)
        << capi_test::LastError();
    EXPECT_EQ(rows, Values());
    EXPECT_EQ(strRows, Name());
}

TEST_F(ContributionsBatch, ArgumentAndModelChecks)
{
    KR_Model hPlain = nullptr;
    ASSERT_EQ(KR_GetModel(mhProject, 4, &hPlain), KR_OK) << capi_test::LastError();
    struct Case
    {
        const char* what;
        KR_ErrorCode code;
        std::function<KR_ErrorCode()> call;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"null handle", KR_E_INVALID_BATCH_EVOLUTION_MODEL_HANDLE,
         [&] {
             return KR_GetAlignedContributionsDModX(nullptr, 1.0f, 1, nullptr, KR_Weight_Normalized, 1,
                                                    KR_Reconstruct_Default, &mhTable);
         },
         nullptr},
        {"not a batch evolution model", KR_E_INVALID_BATCH_EVOLUTION_MODEL_HANDLE,
         [&] {
             return KR_GetAlignedContributionsDModX(hPlain, 1.0f, 1, nullptr, KR_Weight_Normalized, 1,
                                                    KR_Reconstruct_Default, &mhTable);
         },
         nullptr},
        {"a released float vector, after the handle", KR_E_INVALID_BATCH_EVOLUTION_MODEL_HANDLE,
         [&] {
             return KR_GetAlignedContributionsDModXGroup(nullptr, StaleFloats(), nullptr, nullptr, KR_Weight_Normalized,
                                                         1, KR_Reconstruct_Default, &mhTable);
         },
         nullptr},
        {"a released float vector where it is read", KR_E_INVALID_PARAMETER,
         [&] {
             return KR_GetAlignedContributionsDModXGroup(mhMilk, StaleFloats(), nullptr, nullptr, KR_Weight_Normalized,
                                                         1, KR_Reconstruct_Default, &mhTable);
         },
         "The argument pMaturity is not a live handle of its kind."},
        {"a released integer vector, after the handle", KR_E_INVALID_BATCH_EVOLUTION_MODEL_HANDLE,
         [&] {
             return KR_GetAlignedContributionsScoreSingleWeightGroup(nullptr, nullptr, nullptr, nullptr, Floats({1.0f}),
                                                                     StaleInts(), nullptr, KR_Weight_P, 1,
                                                                     KR_Reconstruct_Default, &mhTable);
         },
         nullptr},
        {"a released integer vector where it is read", KR_E_INVALID_PARAMETER,
         [&] {
             return KR_GetAlignedContributionsScoreSingleWeightGroup(mhMilk, Floats({1.0f}), nullptr, nullptr,
                                                                     Floats({1.0f}), StaleInts(), nullptr, KR_Weight_P,
                                                                     1, KR_Reconstruct_Default, &mhTable);
         },
         "The argument pBatchIndex is not a live handle of its kind."},
        {"null result slot", KR_E_INVALID_PARAMETER,
         [&] {
             return KR_GetAlignedContributionsDModX(mhMilk, 1.0f, 1, nullptr, KR_Weight_Normalized, 1,
                                                    KR_Reconstruct_Default, nullptr);
         },
         nullptr},
        {"weight 12", KR_E_INVALID_PARAMETER,
         [&] {
             return KR_GetAlignedContributionsDModX(mhMilk, 1.0f, 1, nullptr, static_cast<KR_WeightTypeEnum>(12), 1,
                                                    KR_Reconstruct_Default, &mhTable);
         },
         "Invalid value in eWeightType."},
        {"RX with component 0", KR_E_COMPONENT_ZERO_INVALID,
         [&] {
             return KR_GetAlignedContributionsDModX(mhMilk, 1.0f, 1, nullptr, KR_Weight_RX, 0, KR_Reconstruct_Default,
                                                    &mhTable);
         },
         nullptr},
        {"DModX p", KR_E_UNKNOWN_EXCEPTION,
         [&] {
             return KR_GetAlignedContributionsDModX(mhMilk, 1.0f, 1, nullptr, KR_Weight_P, 1, KR_Reconstruct_Default,
                                                    &mhTable);
         },
         "For DModX contributions on a PLS model eWeightType must be Normalized, RX, CoeffCS or VIP."},
        {"DModY VIP", KR_E_UNKNOWN_EXCEPTION,
         [&] { return KR_GetAlignedContributionsDModY(mhMilk, 1.0f, 1, nullptr, KR_Weight_VIP, 1, &mhTable); },
         "For DModY contributions eWeightType must be Normalized or RY."},
        {"p beyond the components", KR_E_INVALID_COMPONENT,
         [&] {
             return KR_GetAlignedContributionsScoreSingleWeight(mhMilk, 1.0f, 1, nullptr, 1.0f, 2, nullptr, KR_Weight_P,
                                                                batch_project::kComponents + 1, KR_Reconstruct_Default,
                                                                &mhTable);
         },
         nullptr},
        {"batch index 0", KR_E_INVALID_PARAMETER,
         [&] {
             return KR_GetAlignedContributionsDModX(mhMilk, 1.0f, 0, nullptr, KR_Weight_Normalized, 1,
                                                    KR_Reconstruct_Default, &mhTable);
         },
         "Invalid batch index."},
        {"no maturity vector", KR_E_INVALID_PARAMETER,
         [&] {
             return KR_GetAlignedContributionsDModXGroup(mhMilk, nullptr, nullptr, nullptr, KR_Weight_Normalized, 1,
                                                         KR_Reconstruct_Default, &mhTable);
         },
         "Invalid parameter: pMaturity is nullptr."},
        {"sizes differ", KR_E_INVALID_PARAMETER,
         [&] {
             return KR_GetAlignedContributionsDModXGroup(mhMilk, Floats({1.0f, 2.0f, 3.0f}), Ints({1, 2}), nullptr,
                                                         KR_Weight_Normalized, 1, KR_Reconstruct_Default, &mhTable);
         },
         "The maturity vector and batch index vector must be the same size."},
        {"DModX of a point without a batch", KR_E_UNKNOWN_EXCEPTION,
         [&] {
             return KR_GetAlignedContributionsDModXGroup(mhMilk, Floats({2.0f}), nullptr, nullptr, KR_Weight_Normalized,
                                                         1, KR_Reconstruct_Default, &mhTable);
         },
         "A batch point of the contributions names no batch."},
        {"DModX at a missing maturity", KR_E_UNKNOWN_EXCEPTION,
         [&] {
             return KR_GetAlignedContributionsDModX(mhMilk, -99.0f, 1, nullptr, KR_Weight_Normalized, 1,
                                                    KR_Reconstruct_Default, &mhTable);
         },
         "Could not find values for batch "},
        {"multi-weight po on PLS", KR_E_UNKNOWN_EXCEPTION,
         [&] {
             return KR_GetAlignedContributionsScoreMultiWeight(mhMilk, 1.0f, 1, nullptr, 1.0f, 2, nullptr, Ints({11}),
                                                               Ints({1}), KR_Reconstruct_Default, &mhTable);
         },
         "Po weights are only allowed on OPLS models."},
    };
    for (const Case& c : cases) {
        KR_VectorData hBefore = mhTable;
        EXPECT_EQ(c.call(), c.code) << c.what << ": " << capi_test::LastError();
        if (c.message) {
            EXPECT_NE(capi_test::LastError().find(c.message), std::string::npos)
                << c.what << ": " << capi_test::LastError();
        }
        EXPECT_EQ(mhTable, hBefore) << c.what;
    }
}

// Observations without a batch series give the model no batches to count:
// the model's own refusal is the answer.
TEST_F(ContributionsBatch, WithoutABatchSeriesTheModelHasNoBatchesToCount)
{
    KRModel* pHandle = KRHandleBase::Find<KRModel>(mhMilk);
    ASSERT_NE(pHandle, nullptr);
    NCObservations& obs = pHandle->GetProjectHandle().GetProject().GetObservations();
    const int iBatchSeries = obs.GetRawBatchID();
    ASSERT_GE(iBatchSeries, 1);
    obs.SetRawBatchID(0);
    const KR_ErrorCode eCode = KR_GetAlignedContributionsDModXGroup(
        mhMilk, Floats({2.0f}), Ints({1}), nullptr, KR_Weight_Normalized, 1, KR_Reconstruct_Default, &mhTable);
    const std::string strError = capi_test::LastError();
    obs.SetRawBatchID(iBatchSeries);
    EXPECT_EQ(eCode, KR_E_UNKNOWN_EXCEPTION) << strError;
    EXPECT_EQ(strError.find("The observations of model 1 carry no batches."), 0u) << strError;
}

// A comparison point at a missing maturity gives an all-missing score row.
TEST_F(ContributionsBatch, MissingMaturityGivesMissingScores)
{
    ASSERT_EQ(KR_GetAlignedContributionsScoreSingleWeight(mhMilk, 2.0f, 0, nullptr, -99.0f, 1, nullptr,
                                                          KR_Weight_Normalized, 1, KR_Reconstruct_Default, &mhTable),
              KR_E_INVALID_PARAMETER);
    ASSERT_EQ(KR_GetAlignedContributionsScoreSingleWeightGroup(
                  mhMilk, Floats({2.0f}), nullptr, nullptr, Floats({-99.0f}), Ints({1}), nullptr, KR_Weight_Normalized,
                  1, KR_Reconstruct_Default, &mhTable),
              KR_OK)
        << capi_test::LastError();
    for (const float v : Values())
        EXPECT_EQ(v, -99.0f);
}
// A prediction of the model's first cow (its own rows, batch B01): points on
// the prediction's batch at the model's treated maturity, against the
// model's average batch, equal the model's own contributions of B01.
TEST_F(ContributionsBatch, PredictionPointsLieOnThePredictionsBatch)
{
    KRModel* pHandle = KRHandleBase::Find<KRModel>(mhMilk);
    ASSERT_NE(pHandle, nullptr);
    KRXProject& project = pHandle->GetProjectHandle().GetProject();
    const ObservationInfoVector& modelRows = pHandle->GetModel()->GetObservationInfoVector();
    const auto pData = project.GetDataSet(1);
    const NCDataMatrix<float> all = pData->GetData(false, nullptr);
    const NCIntegralVector<unsigned int, 0u> ids = pData->GetVarIDs();
    ObservationInfoVector rows;
    NCDataMatrix<float> values(0, all.SizeColumns());
    for (int r = 1; r <= modelRows.Size() && modelRows[r]->GetUserID(2) == "B01"; ++r) {
        rows.push_back(modelRows[r]);
        values.InsertRow(values.SizeRows() + 1, all[r]);
    }
    ASSERT_GT(rows.Size(), 10);
    PredictionDataSource data("B01", project.GetSelf(), values, ids, rows, {1}, {1});
    const auto pSet = project.GetPredictions(1, data, std::numeric_limits<float>::lowest(), TriState::No, nullptr);
    ASSERT_NE(pSet, nullptr);
    KR_Prediction hPrediction = ToOpaque<KR_Prediction>(new KRPrediction(pHandle, pSet, {}, true));

    ASSERT_EQ(KR_GetAlignedContributionsScorePSSingleWeight(hPrediction, 2.5f, KR_TRUE, 2.5f, KR_Weight_Normalized, 1,
                                                            KR_Reconstruct_Default, &mhTable),
              KR_OK)
        << capi_test::LastError();
    ExpectReference("score_normalized_avg");
    EXPECT_EQ(Name(), "M1.Score ContribPS(B01:1:2.5 - Avg:2.5), Weight=Normalized");
    // No comparison points: a failure, not a table of missing values.
    const KR_VectorData hScores = mhTable;
    EXPECT_EQ(KR_GetAlignedContributionsScorePSSingleWeightGroup(hPrediction, Floats({2.5f}), nullptr, KR_TRUE,
                                                                 Floats({}), nullptr, KR_Weight_Normalized, 1,
                                                                 KR_Reconstruct_Default, &mhTable),
              KR_E_UNKNOWN_EXCEPTION);
    EXPECT_NE(
        capi_test::LastError().find("Comparison group of observations expected to have at least one observation."),
        std::string::npos)
        << capi_test::LastError();
    EXPECT_EQ(mhTable, hScores);
    ASSERT_EQ(
        KR_GetAlignedContributionsDModXPS(hPrediction, 2.5f, KR_Weight_Normalized, 1, KR_Reconstruct_Default, &mhTable),
        KR_OK)
        << capi_test::LastError();
    ExpectReference("dmodx_b01_1");
    ASSERT_EQ(KR_GetAlignedContributionsDModYPS(hPrediction, 2.5f, KR_Weight_Normalized, 1, &mhTable), KR_OK)
        << capi_test::LastError();
    ExpectReference("dmody_normalized_1");
    ASSERT_EQ(KR_GetAlignedContributionsScorePSMultiWeightGroup(hPrediction, Floats({2.5f}), nullptr, KR_TRUE,
                                                                Floats({2.5f}), nullptr, Ints({2, 2}), Ints({1, 2}),
                                                                KR_Reconstruct_Default, &mhTable),
              KR_OK)
        << capi_test::LastError();
    ExpectReference("multi_p1p2_avg");
    // The prediction's rows through the observation functions: row 5 is B01
    // at its own maturity.
    ASSERT_EQ(KR_GetContributionsScorePSSingleWeight(hPrediction, 0, 5, KR_Weight_Normalized, 0, 1,
                                                     KR_Reconstruct_Default, &mhTable),
              KR_OK)
        << capi_test::LastError();
    ExpectReference("obs5_normalized");

    // Codes: a null handle, a weight out of range before the model, the
    // point checks.
    KR_VectorData hKept = mhTable;
    EXPECT_EQ(
        KR_GetAlignedContributionsDModXPS(nullptr, 2.5f, KR_Weight_Normalized, 1, KR_Reconstruct_Default, &mhTable),
        KR_E_INVALID_HANDLE);
    EXPECT_EQ(KR_GetAlignedContributionsDModYPS(hPrediction, 2.5f, static_cast<KR_WeightTypeEnum>(12), 1, &mhTable),
              KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_GetAlignedContributionsDModYPS(hPrediction, 2.5f, KR_Weight_VIP, 1, &mhTable), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(KR_GetAlignedContributionsDModXGroupPS(hPrediction, nullptr, nullptr, KR_Weight_Normalized, 1,
                                                     KR_Reconstruct_Default, &mhTable),
              KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_GetAlignedContributionsScorePSMultiWeight(hPrediction, 2.5f, KR_TRUE, 2.5f, Ints({11}), Ints({1}),
                                                           KR_Reconstruct_Default, &mhTable),
              KR_E_UNKNOWN_EXCEPTION);
    EXPECT_NE(capi_test::LastError().find("Po weights are only allowed on OPLS models."), std::string::npos);
    EXPECT_EQ(mhTable, hKept);
    // A prediction whose model is no batch evolution model.
    KR_Model hPlain = nullptr;
    ASSERT_EQ(KR_GetModel(mhProject, 4, &hPlain), KR_OK);
    KR_Prediction hOther =
        ToOpaque<KR_Prediction>(new KRPrediction(KRHandleBase::Find<KRModel>(hPlain), pSet, {}, true));
    EXPECT_EQ(
        KR_GetAlignedContributionsDModXPS(hOther, 2.5f, KR_Weight_Normalized, 1, KR_Reconstruct_Default, &mhTable),
        KR_E_NOT_BATCH_EVOLUTION_MODEL);
    EXPECT_EQ(KR_ClearPrediction(&hOther), KR_OK);
    EXPECT_EQ(KR_ClearPrediction(&hPrediction), KR_OK);
}

// The batch project again with every line of Milk that starts with
// Edit::kFrom starting with Edit::kTo instead: the file written once for the
// suite from copies of the fixtures, into a folder named after Edit::kName.
template <class Edit>
class EditedMilk : public ::testing::Test, protected aligned_points::Arguments
{
protected:
    static void SetUpTestSuite()
    {
        namespace fs = std::filesystem;
        sFolder = fs::temp_directory_path() / ("kr_" + std::string(Edit::kName) + "_" + std::to_string(::getpid()));
        fs::remove_all(sFolder);
        fs::create_directories(sFolder);
        const fs::path fixtures = fs::path(KR_TEST_DATA_DIR) / ".." / "fixtures" / "batchapi";
        fs::copy_file(fixtures / "theoph.csv", sFolder / "theoph.csv");
        std::ifstream in(fixtures / "milk.csv");
        std::ofstream out(sFolder / "milk.csv");
        const std::string strFrom = Edit::kFrom;
        for (std::string strLine; std::getline(in, strLine);)
            out << (strLine.rfind(strFrom, 0) == 0 ? Edit::kTo + strLine.substr(strFrom.size()) : strLine) << '\n';
        out.close();
        sPath = (sFolder / "batch.dkp").string();
        capi_test::CaptureMessages();
        siWritten = batch_project::WriteBatchProject(sPath, sFolder.string());
    }
    static void TearDownTestSuite()
    {
        std::error_code ec;
        std::filesystem::remove_all(sFolder, ec);
    }
    void SetUp() override
    {
        ASSERT_EQ(siWritten, 0) << capi_test::LastError();
        ASSERT_EQ(KR_OpenProject(sPath.c_str(), nullptr, &mhProject), KR_OK) << capi_test::LastError();
        KR_BatchModel hBatchModel = nullptr;
        ASSERT_EQ(KR_GetBatchModel(mhProject, 1, &hBatchModel), KR_OK) << capi_test::LastError();
        ASSERT_EQ(KR_GetBatchEvolutionModel(hBatchModel, 1, &mhMilk), KR_OK) << capi_test::LastError();
        std::string strCows;
        mRefs = aligned_points::ReadReferences("milk_contrib.csv", strCows);
    }
    void TearDown() override
    {
        ReleaseArguments();
        if (mhProject)
            KR_CloseProject(&mhProject);
    }

    static inline std::filesystem::path sFolder;
    static inline std::string sPath;
    static inline int siWritten = -1;
    KR_Project mhProject = nullptr;
    KR_Model mhMilk = nullptr;
};

// Milk's second cow named "$FirstBatch".
struct SecondCowNamedFirstBatch
{
    static constexpr const char* kName = "firstbatch";
    static constexpr const char* kFrom = "B02,";
    static constexpr const char* kTo = "$FirstBatch,";
};
using FirstBatchName = EditedMilk<SecondCowNamedFirstBatch>;

// The observations that bracket maturity m over a whole list of increasing
// runs: the forward scan from the first row keeps every row at or below m
// up to the first one above it, the backward scan from the last row every
// row above m down to the first one at or below it.
std::pair<int, int> WholeListBracket(const NCDataVector<float>& M, float m)
{
    const int n = M.Size();
    const float d = M[n] >= M[1] ? 1.0f : -1.0f;
    int first = 1, second = n;
    for (int i = 1; i < n && d * M[i] <= d * m; ++i)
        first = i;
    for (int i = n; i > first && d * M[i] > d * m; --i)
        second = i;
    return {first, second};
}

// A reference point named "$FirstBatch" stands for no batch: its X row is
// read between the two rows of the whole observation list that bracket its
// maturity, here the first cow's row at or below it and the last cow's row
// above it. The contribution is linear in the reference row, so it is the
// mix of the contributions against those two rows, each asked for as a
// point at its own row's maturity. The point comes as an aligned point of
// the cow's batch index or as one of the cow's rows of the model.
TEST_F(FirstBatchName, AReferenceNamedFirstBatchIsReadOverTheWholeList)
{
    KRModel* pHandle = KRHandleBase::Find<KRModel>(mhMilk);
    ASSERT_NE(pHandle, nullptr);
    const NCDataVector<float> M = pHandle->GetModel()->GetBatchYVarTreated();
    const ObservationInfoVector& rows = pHandle->GetModel()->GetObservationInfoVector();
    ASSERT_EQ(M.Size(), rows.Size());
    for (int i = 1; i <= M.Size(); ++i)
        ASSERT_NE(M[i], -99.0f) << i;
    const auto rowOf = [&](const std::string& strCow, int iNth) {
        for (int i = 1, n = 0; i <= rows.Size(); ++i)
            if (rows[i]->GetUserID(2) == strCow && ++n == iNth)
                return i;
        ADD_FAILURE() << "no row " << iNth << " of " << strCow;
        return 1;
    };
    const int iWhole = BatchIndex(mhMilk, "$FirstBatch"), iCow = BatchIndex(mhMilk, "B05");
    const int iCowRow = rowOf("B05", 8), iWholeRow = rowOf("$FirstBatch", 4);
    struct Case
    {
        const char* what;
        float fReference;
        std::function<KR_ErrorCode(KR_WeightTypeEnum)> call; // against B05 at its 8th row
    };
    const std::vector<Case> cases = {
        {"aligned point", 2.25f,
         [&](KR_WeightTypeEnum eWeight) {
             return KR_GetAlignedContributionsScoreSingleWeightGroup(mhMilk, Floats({2.25f}), Ints({iWhole}), nullptr,
                                                                     Floats({M[iCowRow]}), Ints({iCow}), nullptr,
                                                                     eWeight, 1, KR_Reconstruct_Default, &mhTable);
         }},
        {"model row", M[iWholeRow],
         [&](KR_WeightTypeEnum eWeight) {
             return KR_GetContributionsScoresSingleWeight(mhMilk, iWholeRow, iCowRow, eWeight, 1, 1,
                                                          KR_Reconstruct_Default, &mhTable);
         }},
    };
    for (const Case& c : cases) {
        const float m = c.fReference;
        const auto [i1, i2] = WholeListBracket(M, m);
        const std::string strFirst = rows[i1]->GetUserID(2), strSecond = rows[i2]->GetUserID(2);
        ASSERT_EQ(strFirst, "B01") << c.what;
        ASSERT_NE(strSecond, "B01") << c.what;
        ASSERT_NE(strSecond, "$FirstBatch") << c.what;
        ASSERT_LE(M[i1], m) << c.what;
        ASSERT_GT(M[i2], m) << c.what;
        const double lambda = (static_cast<double>(m) - M[i1]) / (static_cast<double>(M[i2]) - M[i1]);
        const int iOfFirst = BatchIndex(mhMilk, strFirst), iOfSecond = BatchIndex(mhMilk, strSecond);
        for (const KR_WeightTypeEnum eWeight : {KR_Weight_Normalized, KR_Weight_Raw, KR_Weight_P}) {
            SCOPED_TRACE(std::string(c.what) + ", weight " + std::to_string(eWeight));
            const auto against = [&](float fReference, int iReference, bool bCowAsComparison = false) {
                EXPECT_EQ(bCowAsComparison
                              ? KR_GetAlignedContributionsScoreSingleWeightGroup(
                                    mhMilk, Floats({M[iCowRow]}), Ints({iCow}), nullptr, Floats({fReference}),
                                    Ints({iReference}), nullptr, eWeight, 1, KR_Reconstruct_Default, &mhTable)
                              : KR_GetAlignedContributionsScoreSingleWeightGroup(
                                    mhMilk, Floats({fReference}), Ints({iReference}), nullptr, Floats({M[iCowRow]}),
                                    Ints({iCow}), nullptr, eWeight, 1, KR_Reconstruct_Default, &mhTable),
                          KR_OK)
                    << capi_test::LastError();
                return Values();
            };
            ASSERT_EQ(c.call(eWeight), KR_OK) << capi_test::LastError();
            const std::vector<float> whole = Values();
            const std::vector<float> atFirst = against(M[i1], iOfFirst);
            const std::vector<float> atSecond = against(M[i2], iOfSecond);
            // The cow of that name as the comparison, against B05: the
            // negated contribution of the cow's own row as the reference.
            const std::vector<float> reversed = against(m, iWhole, true);
            ASSERT_EQ(whole.size(), atFirst.size());
            ASSERT_EQ(whole.size(), atSecond.size());
            ASSERT_EQ(whole.size(), reversed.size());
            double fApart = 0;
            for (std::size_t k = 0; k < whole.size(); ++k) {
                const double expected = (1.0 - lambda) * atFirst[k] + lambda * atSecond[k];
                EXPECT_NEAR(whole[k], expected, 1e-5 * (1.0 + std::fabs(expected))) << "variable " << k + 1;
                fApart += std::fabs(expected + reversed[k]);
            }
            // The fixture tells the two readings apart: the whole-list row
            // is not the cow's own.
            EXPECT_GT(fApart, 1e-3);
        }
    }
}

// Outside the reference group the name is looked up as given: a comparison
// point and a distance point named "$FirstBatch" are that cow's, with the
// values numpy gives for the cow under its own name.
TEST_F(FirstBatchName, OtherGroupsLookTheNameUp)
{
    const int iWhole = BatchIndex(mhMilk, "$FirstBatch"), iFirst = BatchIndex(mhMilk, "B01");
    // The cow at 7.25 against B01 at 2.5: the fixture's B01 at 2.5 against
    // the cow at 7.25, negated.
    ASSERT_EQ(KR_GetAlignedContributionsScoreSingleWeight(mhMilk, 2.5f, iFirst, nullptr, 7.25f, iWhole, nullptr,
                                                          KR_Weight_Normalized, 1, KR_Reconstruct_Default, &mhTable),
              KR_OK)
        << capi_test::LastError();
    const std::vector<float> v = Values();
    const aligned_points::Values& ref = mRefs.at("score_normalized_cow");
    ASSERT_EQ(v.size(), ref.size());
    for (std::size_t k = 0; k < v.size(); ++k)
        EXPECT_NEAR(v[k], -ref[k], 2e-4 * (1.0 + std::fabs(ref[k]))) << "variable " << k + 1;
    ASSERT_EQ(KR_GetAlignedContributionsDModXGroup(mhMilk, Floats({2.5f, 30.0f}), Ints({iFirst, iWhole}), nullptr,
                                                   KR_Weight_Normalized, 1, KR_Reconstruct_Default, &mhTable),
              KR_OK)
        << capi_test::LastError();
    ExpectReference("dmodx_normalized_1");
}

// Milk's third cow with its last week stepping back, from 14 to 12.5.
struct ThirdCowStepsBack
{
    static constexpr const char* kName = "stepback";
    static constexpr const char* kFrom = "B03,14,";
    static constexpr const char* kTo = "B03,12.5,";
};
using SteppingBackCow = EditedMilk<ThirdCowStepsBack>;

// The model's treatment of its maturity (its runs shifted to start at 0 and
// made to increase) moves the cow's last week just past its thirteenth; a
// prediction of the cow's own rows holds its maturity as the model treated
// them, so that each of its points reads the rows the model's own point at
// the same maturity reads: the same contributions, at the cow's last
// maturity, between its last two and inside.
TEST_F(SteppingBackCow, APredictionOfACowsOwnRowsMeetsTheModelAtItsMaturities)
{
    KRModel* pHandle = KRHandleBase::Find<KRModel>(mhMilk);
    ASSERT_NE(pHandle, nullptr);
    KRXProject& project = pHandle->GetProjectHandle().GetProject();
    const ObservationInfoVector& modelRows = pHandle->GetModel()->GetObservationInfoVector();
    const NCDataVector<float> M = pHandle->GetModel()->GetBatchYVarTreated();
    const auto pData = project.GetDataSet(1);
    const NCDataMatrix<float> all = pData->GetData(false, nullptr);
    const ObservationInfoVector& dataRows = pData->GetObservationInfoVector();
    ObservationInfoVector rows;
    NCDataMatrix<float> values(0, all.SizeColumns());
    std::vector<float> maturities;
    for (int r = 1; r <= modelRows.Size(); ++r)
        if (modelRows[r]->GetUserID(2) == "B03") {
            ASSERT_EQ(dataRows[r], modelRows[r]);
            rows.push_back(modelRows[r]);
            values.InsertRow(values.SizeRows() + 1, all[r]);
            maturities.push_back(M[r]);
        }
    const int n = rows.Size();
    ASSERT_EQ(n, 14);
    ASSERT_EQ(values[n][3], 12.5f); // the raw week
    const float fLast = maturities[13], fBefore = maturities[12];
    ASSERT_EQ(fBefore, 12.0f);
    ASSERT_GT(fLast, fBefore); // the step back made good
    ASSERT_LT(fLast, fBefore + 0.1f);

    PredictionDataSource data("B03", project.GetSelf(), values, pData->GetVarIDs(), rows, {1}, {1});
    const auto pSet = project.GetPredictions(1, data, std::numeric_limits<float>::lowest(), TriState::No, nullptr);
    ASSERT_NE(pSet, nullptr);
    KR_Prediction hPrediction = ToOpaque<KR_Prediction>(new KRPrediction(pHandle, pSet, {}, true));
    const int iCow = BatchIndex(mhMilk, "B03");
    const auto expectSame = [&](const std::vector<float>& a, const std::vector<float>& b, const std::string& what) {
        ASSERT_EQ(a.size(), b.size()) << what;
        for (std::size_t k = 0; k < a.size(); ++k)
            EXPECT_NEAR(a[k], b[k], 1e-5 * (1.0 + std::fabs(b[k]))) << what << " variable " << k + 1;
    };
    for (const float m : {fLast, 0.5f * (fBefore + fLast), 5.5f}) {
        const std::string strAt = "at " + std::to_string(m);
        ASSERT_EQ(KR_GetAlignedContributionsDModXPS(hPrediction, m, KR_Weight_Normalized, 1, KR_Reconstruct_Default,
                                                    &mhTable),
                  KR_OK)
            << capi_test::LastError();
        const std::vector<float> predicted = Values();
        ASSERT_EQ(KR_GetAlignedContributionsDModX(mhMilk, m, iCow, nullptr, KR_Weight_Normalized, 1,
                                                  KR_Reconstruct_Default, &mhTable),
                  KR_OK)
            << capi_test::LastError();
        expectSame(predicted, Values(), "DModX " + strAt);
        ASSERT_EQ(KR_GetAlignedContributionsScorePSSingleWeight(hPrediction, m, KR_TRUE, m, KR_Weight_P, 1,
                                                                KR_Reconstruct_Default, &mhTable),
                  KR_OK)
            << capi_test::LastError();
        const std::vector<float> scores = Values();
        ASSERT_EQ(KR_GetAlignedContributionsScoreSingleWeightGroup(mhMilk, Floats({m}), nullptr, nullptr, Floats({m}),
                                                                   Ints({iCow}), nullptr, KR_Weight_P, 1,
                                                                   KR_Reconstruct_Default, &mhTable),
                  KR_OK)
            << capi_test::LastError();
        expectSame(scores, Values(), "score " + strAt);
    }
    EXPECT_EQ(KR_ClearPrediction(&hPrediction), KR_OK);
}
} // namespace
} // namespace kr_test_ContributionsBatchTest
