// Predictions and their results on several threads: the values do not
// depend on the number of threads the numerics use, and two projects
// predicting at the same time on two threads give each the results it
// gives alone (run under ThreadSanitizer too).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>

#include "CInterface/KRCommon.h"
#include "CInterface/KRModel.h"
#include "CInterface/KRPrediction.h"
#include "CInterface/KRPreparePrediction.h"
#include "CInterface/KRVectorData.h"
#include "CapiTestUtil.h"
#include "FittedModelFixture.h"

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

// The values of every result table the prediction gives, in one list.
std::vector<float> AllResults(KR_Prediction hPrediction)
{
    std::vector<float> out;
    auto append = [&](KR_ErrorCode eCode, KR_VectorData& hTable) {
        EXPECT_EQ(eCode, KR_OK) << LastError();
        for (const auto& row : ReadTable(hTable).mValues)
            out.insert(out.end(), row.begin(), row.end());
        KR_ClearVectorData(&hTable);
    };
    KR_VectorData h = nullptr;
    append(KR_GetTPS(hPrediction, nullptr, &h), h);
    append(KR_GetT2RangePS(hPrediction, 1, -1, &h), h);
    append(KR_GetDModXPS(hPrediction, nullptr, KR_Normalized_Yes, KR_ModelingPowerWeighted_No, &h), h);
    append(KR_GetDModXPSCombined(hPrediction, nullptr, KR_Normalized_Yes, KR_ModelingPowerWeighted_Yes, &h), h);
    append(KR_GetPModXPS(hPrediction, nullptr, &h), h);
    append(KR_GetDModYPS(hPrediction, nullptr, KR_Normalized_Yes, &h), h);
    append(KR_GetYPredPS(hPrediction, 3, KR_Unscaled_Default, KR_Backtransformed_Default, nullptr, &h), h);
    append(KR_GetYPredPSConfIntPlus(hPrediction, 3, KR_Unscaled_Default, KR_Backtransformed_Default, nullptr, &h,
                                    0.9f),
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
