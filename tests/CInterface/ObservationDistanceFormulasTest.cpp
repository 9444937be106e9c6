// Hotelling's T2 ranges and DModX of a model's observations and of a
// prediction's rows, formed by the test from the scores and residuals the
// same host reads (KR_GetT, KR_GetTPS, KR_GetXVarRes, KR_GetXVarResPS) and
// compared with what the library answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "CInterface/KRMModel.h"
#include "CInterface/KRMWorkset.h"
#include "CInterface/KRModel.h"
#include "CInterface/KRPrediction.h"
#include "CInterface/KRPreparePrediction.h"
#include "CInterface/KRProjectFunctions.h"
#include "CInterface/KRVectorData.h"
#include "CInterface/KRVectors.h"
#include "CapiTestUtil.h"
#include "ImportedProject.h"
#include "ProjectFileFixture.h"

namespace kr_test_observation_distance_formulas
{
using capi_test::LastError;
using Table = std::vector<std::vector<float>>;

constexpr int kRows = 30, kX = 5, kComponents = 3;

// Row r (1-based) of x1..x5 and y; a few X cells of the training rows are
// missing, so that the scores of the training rows do not average to 0.
std::vector<float> Row(int r, bool bTraining)
{
    std::vector<float> row;
    double y = 0;
    for (int c = 1; c <= kX; ++c) {
        const double v = std::sin(0.7 * r * c) + 0.1 * r - 0.3 * c;
        y += (c % 2 ? 1.0 : -0.5) * v;
        row.push_back(static_cast<float>(v));
    }
    row.push_back(static_cast<float>(y + 0.05 * std::cos(3.1 * r)));
    if (bTraining && r % 7 == 3)
        row[static_cast<std::size_t>(r % kX)] = -99.0f;
    return row;
}

Table Values(KR_VectorData hTable)
{
    const capi_test::TableView view = capi_test::ReadTable(hTable);
    return view.mValues;
}

// A fitted PLS model of kComponents components on kRows rows, and a
// prediction of four rows: training rows 1 and 2 (complete) given again
// as new rows, and two rows the model has not seen.
class ObservationDistanceFormulas : public ::testing::Test
{
protected:
    void SetUp() override
    {
        capi_test::CaptureMessages();
        capi_test::ImportTable table;
        for (int c = 1; c <= kX; ++c)
            table.mVariables.push_back('x' + std::to_string(c));
        table.mVariables.push_back("y");
        table.mYColumns = {kX + 1};
        table.mbMinus99IsMissing = true;
        for (int r = 1; r <= kRows; ++r)
            table.mRows.push_back(Row(r, true));
        mhProject = capi_test::ImportProject(mFolder.Path("t2.dkp"), table);
        ASSERT_NE(mhProject, nullptr);
        KR_Workset hWorkset = capi_test::NewDefaultWorkset(mhProject);
        const int iModel = capi_test::StoreModel(hWorkset, KR_PLS);
        KR_ReleaseWorkset(hWorkset);
        ASSERT_EQ(KR_GetModel(mhProject, iModel, &mhModel), KR_OK);
        for (int a = 1; a <= kComponents; ++a)
            ASSERT_EQ(KR_CalculateNextComponent(mhModel), KR_OK) << LastError();

        Predict();
    }
    void TearDown() override
    {
        KR_ClearVectorData(&mhTable);
        KR_ClearPrediction(&mhPrediction);
        KR_ClearPreparePrediction(&mhRequest);
        EXPECT_EQ(KR_CloseProject(&mhProject), KR_OK);
    }
    // A new request and the prediction of its four rows.
    void Predict()
    {
        ASSERT_EQ(KR_GetPreparePrediction(mhModel, &mhRequest), KR_OK) << LastError();
        KR_VariableVector hVariables = nullptr;
        ASSERT_EQ(KR_GetVariablesForPrediction(mhRequest, &hVariables), KR_OK);
        ASSERT_EQ(capi_test::ListNames(hVariables), (std::vector<std::string>{"x1", "x2", "x3", "x4", "x5", "y"}));
        std::vector<float> rows;
        for (const int r : {1, 2, kRows + 3, kRows + 8}) {
            const std::vector<float> row = Row(r, false);
            rows.insert(rows.end(), row.begin(), row.end());
        }
        ASSERT_EQ(KR_SetQuantitativeDataRaw(mhRequest, 4, rows.data()), KR_OK) << LastError();
        ASSERT_EQ(KR_GetPrediction(mhRequest, &mhPrediction), KR_OK) << LastError();
    }
    // One column of a table (its values, row by row).
    static std::vector<float> Column(const Table& t, std::size_t c = 0)
    {
        std::vector<float> v;
        for (const auto& row : t)
            v.push_back(row.at(c));
        return v;
    }

    capi_test::TestFolder mFolder;
    KR_Project mhProject = nullptr;
    KR_Model mhModel = nullptr;
    KR_PreparePrediction mhRequest = nullptr;
    KR_Prediction mhPrediction = nullptr;
    KR_VectorData mhTable = nullptr;
};

// T2 over the components first..last: the sum over them of
// (t - mean t)^2 / var t, with the mean and the variance (over N - 1) of
// the training scores, for the model's rows and a prediction's rows alike;
// with a centre of scores set, the centre in place of the mean.
TEST_F(ObservationDistanceFormulas, T2RangeSumsTheStandardisedSquaresOfTheScoresAboutTheirTrainingMean)
{
    ASSERT_EQ(KR_GetT(mhModel, nullptr, &mhTable), KR_OK) << LastError();
    const Table T = Values(mhTable);
    ASSERT_EQ(T.size(), static_cast<std::size_t>(kRows));
    ASSERT_EQ(T[0].size(), static_cast<std::size_t>(kComponents));
    ASSERT_EQ(KR_GetTPS(mhPrediction, nullptr, &mhTable), KR_OK) << LastError();
    const Table TPS = Values(mhTable);
    ASSERT_EQ(TPS.size(), 4u);
    std::vector<double> mean(kComponents, 0.0), var(kComponents, 0.0);
    for (int a = 0; a < kComponents; ++a) {
        for (const auto& row : T)
            mean[a] += row[a] / static_cast<double>(kRows);
        for (const auto& row : T)
            var[a] += (row[a] - mean[a]) * (row[a] - mean[a]) / (kRows - 1);
    }
    // The missing values move the training mean off 0.
    EXPECT_GT(std::fabs(mean[0]), 1e-4 * std::sqrt(var[0]));
    const auto t2 = [&](const std::vector<float>& t, int iFirst, int iLast, const std::vector<double>& centre) {
        double s = 0;
        for (int a = iFirst; a <= iLast; ++a)
            s += (t[a - 1] - centre[a - 1]) * (t[a - 1] - centre[a - 1]) / var[a - 1];
        return s;
    };
    const auto check = [&](const std::vector<double>& centre) {
        for (const auto& [iFirst, iLast] : {std::pair{1, kComponents}, std::pair{2, 3}, std::pair{3, 2}}) {
            SCOPED_TRACE(std::to_string(iFirst) + ".." + std::to_string(iLast));
            const int lo = std::min(iFirst, iLast), hi = std::max(iFirst, iLast);
            ASSERT_EQ(KR_GetT2Range(mhModel, iFirst, iLast, &mhTable), KR_OK) << LastError();
            const std::vector<float> model = Column(Values(mhTable));
            ASSERT_EQ(model.size(), static_cast<std::size_t>(kRows));
            for (int i = 0; i < kRows; ++i)
                EXPECT_NEAR(model[i], t2(T[i], lo, hi, centre), 1e-4 * (1 + model[i])) << "row " << i + 1;
            ASSERT_EQ(KR_GetT2RangePS(mhPrediction, iFirst, iLast, &mhTable), KR_OK) << LastError();
            const std::vector<float> predicted = Column(Values(mhTable));
            ASSERT_EQ(predicted.size(), 4u);
            for (int i = 0; i < 4; ++i)
                EXPECT_NEAR(predicted[i], t2(TPS[i], lo, hi, centre), 1e-4 * (1 + predicted[i])) << "new row " << i + 1;
        }
    };
    check(mean);
    // A centre of scores; it releases the model's requests and predictions.
    ASSERT_EQ(KR_SetCenterOfScores(mhModel, 0.0f), KR_OK) << LastError();
    mhRequest = nullptr;
    mhPrediction = nullptr;
    Predict();
    check(std::vector<double>(kComponents, 0.0));
}

// Absolute DModX after A components: sqrt(sum e^2 / (K - A)) times
// sqrt(N / (N - A - 1)) for the model's rows, without that factor for a
// prediction's rows, so that a training row given again as a new row reads
// sqrt((N - A - 1) / N) times its DModX in the model.
TEST_F(ObservationDistanceFormulas, APredictedRowsDModXTakesNoFactorOfTheFit)
{
    KR_IntVector hLast = nullptr;
    ASSERT_EQ(KR_InitIntVector(&hLast, 1), KR_OK);
    ASSERT_EQ(KR_SetDataInIntVector(hLast, 1, kComponents), KR_OK);
    const auto dmod = [](const Table& E, std::size_t i, double factor) {
        double ss = 0;
        for (const float e : E[i])
            ss += static_cast<double>(e) * e;
        return std::sqrt(ss / (kX - kComponents) * factor);
    };
    const double N = kRows, fit = N / (N - kComponents - 1);

    ASSERT_EQ(KR_GetXVarRes(mhModel, kComponents, nullptr, KR_Unscaled_No, KR_Backtransformed_No, KR_Standardized_No,
                            &mhTable),
              KR_OK)
        << LastError();
    const Table E = Values(mhTable);
    ASSERT_EQ(KR_GetDModX(mhModel, &hLast, KR_Normalized_No, KR_ModelingPowerWeighted_No, &mhTable), KR_OK)
        << LastError();
    const std::vector<float> model = Column(Values(mhTable));
    ASSERT_EQ(model.size(), static_cast<std::size_t>(kRows));
    for (std::size_t i = 0; i < 2; ++i)
        EXPECT_NEAR(model[i], dmod(E, i, fit), 1e-5 * model[i]) << "row " << i + 1;

    ASSERT_EQ(KR_GetXVarResPS(mhPrediction, kComponents, nullptr, KR_Unscaled_No, KR_Backtransformed_No,
                              KR_Standardized_No, &mhTable),
              KR_OK)
        << LastError();
    const Table EPS = Values(mhTable);
    ASSERT_EQ(KR_GetDModXPS(mhPrediction, &hLast, KR_Normalized_No, KR_ModelingPowerWeighted_No, &mhTable), KR_OK)
        << LastError();
    const std::vector<float> predicted = Column(Values(mhTable));
    ASSERT_EQ(predicted.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(predicted[i], dmod(EPS, i, 1.0), 1e-5 * predicted[i]) << "new row " << i + 1;
    for (std::size_t i = 0; i < 2; ++i)
        EXPECT_NEAR(predicted[i], model[i] / std::sqrt(fit), 1e-5 * predicted[i]) << "training row " << i + 1;
    KR_ClearIntVector(&hLast);
}
} // namespace kr_test_observation_distance_formulas
