// Predictions and their results on several threads: the values do not
// depend on the number of threads the numerics use, and two projects
// predicting at the same time on two threads give each the results it
// gives alone (run under ThreadSanitizer too); the same for the results of
// fitted models, observation-wise and variable-wise.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>

#include "CInterface/KRCommon.h"
#include "CInterface/KRModel.h"
#include "CInterface/KRModelParameters.h"
#include "CInterface/KRPrediction.h"
#include "CInterface/KRPreparePrediction.h"
#include "CInterface/KRVectorData.h"
#include "CapiTestUtil.h"
#include "FittedModelFixture.h"

namespace kr_test_PredictionThreadTest
{

using namespace capi_test;

namespace
{
constexpr int kX = 120, kFitRows = 80, kNewRows = 300;

// A response over kX smooth variables; rows 1..kFitRows fit, the others are
// new observations.
DataSetSpec WideSpec(int nRows)
{
    DataSetSpec spec = SmoothSpec(nRows, kX, true);
    spec.mstrName = "wide";
    return spec;
}

std::vector<float> NewRowValues()
{
    const DataSetSpec spec = WideSpec(kFitRows + kNewRows);
    std::vector<float> values;
    for (int r = kFitRows; r < kFitRows + kNewRows; ++r)
        for (float v : spec.mValues[static_cast<std::size_t>(r)])
            values.push_back(v);
    return values;
}

int BuildWideProject(KRXProject& p)
{
    DataSetSpec spec = WideSpec(kFitRows + kNewRows);
    spec.mValues.resize(kFitRows);
    spec.mObservations.resize(kFitRows);
    AddDataSet(p, 1, spec);
    return AddFittedModel(p, {1}, ModelTypeE::PLS, 3);
}

// The values of a result table appended to rOut, row by row; the table is
// cleared.
void AppendTable(std::vector<float>& rOut, KR_ErrorCode eCode, KR_VectorData& hTable)
{
    EXPECT_EQ(eCode, KR_OK) << LastError();
    for (const auto& row : ReadTable(hTable).mValues)
        rOut.insert(rOut.end(), row.begin(), row.end());
    KR_ClearVectorData(&hTable);
}

// The values of every result table the prediction gives, in one list.
std::vector<float> AllResults(KR_Prediction hPrediction)
{
    std::vector<float> out;
    auto append = [&](KR_ErrorCode eCode, KR_VectorData& hTable) { AppendTable(out, eCode, hTable); };
    KR_VectorData h = nullptr;
    append(KR_GetTPS(hPrediction, nullptr, &h), h);
    append(KR_GetT2RangePS(hPrediction, 1, -1, &h), h);
    append(KR_GetDModXPS(hPrediction, nullptr, KR_Normalized_Yes, KR_ModelingPowerWeighted_No, &h), h);
    append(KR_GetDModXPSCombined(hPrediction, nullptr, KR_Normalized_Yes, KR_ModelingPowerWeighted_Yes, &h), h);
    append(KR_GetPModXPS(hPrediction, nullptr, &h), h);
    append(KR_GetDModYPS(hPrediction, nullptr, KR_Normalized_Yes, &h), h);
    append(KR_GetYPredPS(hPrediction, 3, KR_Unscaled_Default, KR_Backtransformed_Default, nullptr, &h), h);
    append(KR_GetYPredPSConfIntPlus(hPrediction, 3, KR_Unscaled_Default, KR_Backtransformed_Default, nullptr, &h, 0.9f),
           h);
    append(KR_GetSerrUPS(hPrediction, 3, KR_Unscaled_Default, KR_Backtransformed_Default, nullptr, &h), h);
    return out;
}

std::vector<float> PredictAll(KR_Model hModel, const std::vector<float>& values)
{
    KR_PreparePrediction hRequest = nullptr;
    EXPECT_EQ(KR_GetPreparePrediction(hModel, &hRequest), KR_OK) << LastError();
    EXPECT_EQ(KR_SetQuantitativeDataRaw(hRequest, kNewRows, values.data()), KR_OK);
    KR_Prediction hPrediction = nullptr;
    EXPECT_EQ(KR_GetPrediction(hRequest, &hPrediction), KR_OK) << LastError();
    std::vector<float> results = AllResults(hPrediction);
    KR_ClearPrediction(&hPrediction);
    KR_ClearPreparePrediction(&hRequest);
    return results;
}

bool SameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}
} // namespace

TEST(PredictionThreads, ResultsAreBitIdenticalForOneAndAllThreads)
{
    CaptureMessages();
    TestFolder folder;
    int iModel = -1;
    OpenProject project(folder, "wide.kdp", [&](KRXProject& p) { iModel = BuildWideProject(p); });
    const KR_Model hModel = project.Model(iModel);
    const std::vector<float> values = NewRowValues();
    ASSERT_EQ(KR_UseMultiThreading(0, 1), KR_OK);
    const std::vector<float> one = PredictAll(hModel, values);
    const int nThreads = static_cast<int>(std::max(2u, std::thread::hardware_concurrency()));
    ASSERT_EQ(KR_UseMultiThreading(1, nThreads), KR_OK);
    const std::vector<float> all = PredictAll(hModel, values);
    ASSERT_FALSE(one.empty());
    EXPECT_TRUE(SameBits(one, all));
    std::size_t nMissing = 0;
    for (float v : one)
        nMissing += v == -99.0f ? 1 : 0;
    EXPECT_LT(nMissing, one.size() / 10);
}

TEST(PredictionThreads, TwoProjectsPredictOnTwoThreadsAsAlone)
{
    CaptureMessages();
    TestFolder folder;
    int iModel = -1;
    std::unique_ptr<OpenProject> projects[2];
    for (int k = 0; k < 2; ++k)
        projects[k] = std::make_unique<OpenProject>(folder, "wide" + std::to_string(k) + ".kdp",
                                                    [&](KRXProject& p) { iModel = BuildWideProject(p); });
    const std::vector<float> values = NewRowValues();
    std::vector<float> alone[2];
    for (int k = 0; k < 2; ++k)
        alone[k] = PredictAll(projects[k]->Model(iModel), values);
    ASSERT_TRUE(SameBits(alone[0], alone[1]));

    std::vector<float> together[2];
    std::thread threads[2];
    for (int k = 0; k < 2; ++k) {
        const KR_Model hModel = projects[k]->Model(iModel);
        threads[k] = std::thread([&, k, hModel] {
            CaptureMessages();
            for (int round = 0; round < 3; ++round)
                together[k] = PredictAll(hModel, values);
        });
    }
    for (auto& t : threads)
        t.join();
    for (int k = 0; k < 2; ++k)
        EXPECT_TRUE(SameBits(together[k], alone[k])) << k;
}

namespace
{
// The values of the observation-wise result tables of a fitted model, in
// one list: scores, T2, distances with their limits, predicted Y with its
// standard errors, cross-validated scores and score correlations.
std::vector<float> AllModelResults(KR_Model hModel, bool bOPLS)
{
    std::vector<float> out;
    auto append = [&](KR_ErrorCode eCode, KR_VectorData& hTable) { AppendTable(out, eCode, hTable); };
    auto scalar = [&](KR_ErrorCode eCode, float f) {
        EXPECT_EQ(eCode, KR_OK) << LastError();
        out.push_back(f);
    };
    const int A = bOPLS ? 1 : 3;
    KR_VectorData h = nullptr;
    float f = 0.0f;
    append(KR_GetT(hModel, nullptr, &h), h);
    append(KR_GetU(hModel, nullptr, &h), h);
    append(KR_GetT2Range(hModel, 1, -1, &h), h);
    append(KR_GetDModX(hModel, nullptr, KR_Normalized_Yes, KR_ModelingPowerWeighted_No, &h), h);
    append(KR_GetDModX(hModel, nullptr, KR_Normalized_No, KR_ModelingPowerWeighted_Yes, &h), h);
    append(KR_GetPModX(hModel, nullptr, &h), h);
    append(KR_GetDModY(hModel, nullptr, KR_Normalized_Yes, &h), h);
    append(KR_GetYPred(hModel, A, KR_Unscaled_Default, KR_Backtransformed_Default, nullptr, &h), h);
    append(KR_GetSerrU(hModel, A, nullptr, &h), h);
    append(KR_GetTCorrelation(hModel, nullptr, nullptr, &h), h);
    scalar(KR_GetT2Crit(hModel, A, 0.95f, &f), f);
    scalar(KR_GetDModXCrit(hModel, A, KR_Normalized_No, 0.95f, &f), f);
    if (bOPLS) {
        append(KR_GetTo(hModel, nullptr, &h), h);
        scalar(KR_GetToCrit(hModel, 1, 0.95f, &f), f);
    } else {
        append(KR_GetTcvSE(hModel, 2, &h), h);
    }
    return out;
}

// The results collect gives of a PLS and an OPLS model of the wide project
// fitted with one thread (first) and with all (second).
std::array<std::vector<float>, 2>
FittedWithOneAndAllThreads(const std::function<std::vector<float>(KR_Model, bool)>& collect)
{
    TestFolder folder;
    const int nThreads = static_cast<int>(std::max(2u, std::thread::hardware_concurrency()));
    std::array<std::vector<float>, 2> results;
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(KR_UseMultiThreading(k, k == 0 ? 1 : nThreads), KR_OK);
        int iPLS = -1, iOPLS = -1;
        OpenProject project(folder, "wide" + std::to_string(k) + ".kdp", [&](KRXProject& p) {
            iPLS = BuildWideProject(p);
            iOPLS = AddFittedModel(p, {1}, ModelTypeE::OPLS, 2);
        });
        results[k] = collect(project.Model(iPLS), false);
        const std::vector<float> opls = collect(project.Model(iOPLS), true);
        results[k].insert(results[k].end(), opls.begin(), opls.end());
    }
    EXPECT_EQ(KR_UseMultiThreading(1, nThreads), KR_OK);
    return results;
}
} // namespace

// A model fitted with one thread and one fitted with all give the same bits
// in every observation-wise result, for a PLS and an OPLS model.
TEST(ModelResultThreads, ResultsAreBitIdenticalForOneAndAllThreads)
{
    CaptureMessages();
    const auto results = FittedWithOneAndAllThreads(AllModelResults);
    ASSERT_GT(results[0].size(), 1000u);
    EXPECT_TRUE(SameBits(results[0], results[1]));
}

namespace
{
// The values of every variable-wise table of a fitted model, in one list.
std::vector<float> AllParameterResults(KR_Model hModel, bool bOPLS)
{
    std::vector<float> out;
    auto append = [&](KR_ErrorCode eCode, KR_VectorData& hTable) { AppendTable(out, eCode, hTable); };
    const int A = bOPLS ? 1 : 3;
    const auto no = KR_Reconstruct_No;
    KR_VectorData h = nullptr;
    append(KR_GetP(hModel, nullptr, no, &h), h);
    append(KR_GetPCorrelation(hModel, nullptr, &h), h);
    append(KR_GetW(hModel, nullptr, no, &h), h);
    append(KR_GetWStar(hModel, nullptr, no, &h), h);
    append(KR_GetC(hModel, nullptr, &h), h);
    append(KR_GetCoefficients(hModel, A, nullptr, no, &h), h);
    append(KR_GetCoefficientsCS(hModel, A, nullptr, no, KR_ResolveHierachical_No, &h), h);
    append(KR_GetCoefficientsCSCI(hModel, A, nullptr, no, &h), h);
    append(KR_GetCoefficientsCScvSE(hModel, A, 1, no, &h), h);
    append(KR_GetVIP(hModel, nullptr, no, &h), h);
    append(KR_GetVIPCI(hModel, A, no, &h), h);
    append(KR_GetPcvSE(hModel, 1, no, &h), h);
    if (bOPLS) {
        append(KR_GetPo(hModel, nullptr, no, &h), h);
        append(KR_GetWo(hModel, nullptr, no, &h), h);
        append(KR_GetVIPOrthogonal(hModel, no, &h), h);
    }
    return out;
}
} // namespace

// The same for the variable-wise results: loadings, weights, coefficients
// with their jack-knife errors and intervals, and VIP.
TEST(ModelParameterThreads, ResultsAreBitIdenticalForOneAndAllThreads)
{
    CaptureMessages();
    const auto results = FittedWithOneAndAllThreads(AllParameterResults);
    ASSERT_GT(results[0].size(), 1000u);
    EXPECT_TRUE(SameBits(results[0], results[1]));
}
} // namespace kr_test_PredictionThreadTest
