// One project shared by the threads of a host: each thread makes its own
// prepare-predictions and predictions through one project handle and one
// model handle, and gets exactly the answers one thread gets alone (the
// library runs the calls on one project one at a time). A second open of a
// file this process already has open is refused with the reason, also when
// two threads try it at the same moment. Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "CInterface/KRModel.h"
#include "CInterface/KRMModel.h"
#include "CInterface/KRMProject.h"
#include "CInterface/KRModelParameters.h"
#include "CInterface/KRPrediction.h"
#include "CInterface/KRPreparePrediction.h"
#include "CInterface/KRProjectFunctions.h"
#include "CInterface/KRVectorData.h"
#include "CapiTestUtil.h"
#include "FittedModelFixture.h"

namespace kr_test_SharedProjectThreadTest
{
using namespace capi_test;

namespace
{
constexpr int kX = 12, kFitRows = 30, kNewRows = 20, kThreads = 4, kRounds = 12;

DataSetSpec Spec()
{
    DataSetSpec spec = SmoothSpec(kFitRows + kNewRows, kX, true);
    spec.mstrName = "shared";
    return spec;
}

// The rows after the fitted ones, each thread's batch shifted by its number
// so that the threads predict different rows.
std::vector<float> Batch(int iShift)
{
    const DataSetSpec spec = Spec();
    std::vector<float> values;
    for (int r = 0; r < kNewRows; ++r)
        for (float v : spec.mValues[static_cast<std::size_t>(kFitRows + (r + iShift) % kNewRows)])
            values.push_back(v);
    return values;
}

int Build(KRXProject& p)
{
    DataSetSpec spec = Spec();
    spec.mValues.resize(kFitRows);
    spec.mObservations.resize(kFitRows);
    AddDataSet(p, 1, spec);
    return AddFittedModel(p, {1}, ModelTypeE::PLS, 2);
}

// Scores, distances and predicted Y of one prediction of the batch, in one
// list; empty when a call failed.
std::vector<float> Predict(KR_Model hModel, const std::vector<float>& values)
{
    std::vector<float> out;
    KR_PreparePrediction hRequest = nullptr;
    KR_Prediction hPrediction = nullptr;
    bool ok = KR_GetPreparePrediction(hModel, &hRequest) == KR_OK &&
              KR_SetQuantitativeDataRaw(hRequest, kNewRows, values.data()) == KR_OK &&
              KR_GetPrediction(hRequest, &hPrediction) == KR_OK;
    for (int k = 0; ok && k < 3; ++k) {
        KR_VectorData h = nullptr;
        const KR_ErrorCode e =
            k == 0   ? KR_GetTPS(hPrediction, nullptr, &h)
            : k == 1 ? KR_GetDModXPS(hPrediction, nullptr, KR_Normalized_Yes, KR_ModelingPowerWeighted_No, &h)
                     : KR_GetYPredPS(hPrediction, 2, KR_Unscaled_Default, KR_Backtransformed_Default, nullptr, &h);
        ok = e == KR_OK;
        if (ok)
            for (const auto& row : ReadTable(h).mValues)
                out.insert(out.end(), row.begin(), row.end());
        KR_ClearVectorData(&h);
    }
    ok = KR_ClearPrediction(&hPrediction) == KR_OK && ok;
    ok = KR_ClearPreparePrediction(&hRequest) == KR_OK && ok;
    return ok ? out : std::vector<float>();
}

bool SameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    return !a.empty() && a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}
} // namespace

// Each thread predicts its own batch many times through the shared handles
// (its prepare-predictions and predictions are made and cleared while the
// others work on theirs): every answer has the bits of the one-thread
// answer of that batch.
TEST(SharedProjectThreads, ThreadsSharingOneProjectHandleGetTheAnswersOfOneThread)
{
    CaptureMessages();
    TestFolder folder;
    int iModel = -1;
    OpenProject project(folder, "shared.kdp", [&](KRXProject& p) { iModel = Build(p); });
    const KR_Model hModel = project.Model(iModel);
    ASSERT_NE(hModel, nullptr);
    std::vector<std::vector<float>> alone;
    for (int t = 0; t < kThreads; ++t) {
        alone.push_back(Predict(hModel, Batch(t)));
        ASSERT_FALSE(alone.back().empty()) << LastError();
    }
    ASSERT_FALSE(SameBits(alone[0], alone[1])) << "the batches do not differ";

    std::atomic<int> nSame{0}, nDifferent{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            CaptureMessages();
            const std::vector<float> values = Batch(t);
            for (int round = 0; round < kRounds; ++round) {
                // The model handle asked for again on every round, as a
                // host that keeps only the project handle does.
                KR_Model hShared = nullptr;
                if (KR_GetModel(project.Handle(), iModel, &hShared) != KR_OK) {
                    ++nDifferent;
                    continue;
                }
                (SameBits(Predict(hShared, values), alone[static_cast<std::size_t>(t)]) ? nSame : nDifferent)++;
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(nDifferent.load(), 0);
    EXPECT_EQ(nSame.load(), kThreads * kRounds);
    // Nothing is left of the threads' predictions.
    EXPECT_TRUE(SameBits(Predict(hModel, Batch(0)), alone[0]));
}

// A file this process has open is not opened again, by either road: the
// reason says so, the slot keeps what it held, and the first handle goes
// on working. Once it is closed the file opens again.
TEST(SharedProjectThreads, ASecondOpenOfAFileThisProcessHasOpenIsRefused)
{
    CaptureMessages();
    TestFolder folder;
    int iModel = -1;
    const std::string strPath = folder.Path("once.kdp");
    MakeProjectFile(strPath, [&](KRXProject& p) { iModel = Build(p); });
    KR_Project hFirst = nullptr;
    ASSERT_EQ(KR_OpenProject(strPath.c_str(), nullptr, &hFirst), KR_OK) << LastError();
    const std::string strAlready = "The project '" + fs::canonical(strPath).string() +
                                   "' is already open in this process: use the handle of that open (calls through "
                                   "it wait for each other) or close it first.";
    KR_Project hSecond = nullptr;
    EXPECT_EQ(KR_OpenProject(strPath.c_str(), nullptr, &hSecond), KR_E_OPEN_PROJECT);
    EXPECT_EQ(LastError(), strAlready + ":In KR_OpenProject()");
    EXPECT_EQ(hSecond, nullptr);
    const std::string strRoot = folder.Path("tmp");
    fs::create_directories(strRoot);
    EXPECT_EQ(KR_OpenProjectTempDir(strPath.c_str(), 0, strRoot.c_str(), nullptr, &hSecond), KR_E_OPEN_PROJECT);
    EXPECT_EQ(LastError(), strAlready + ":In KR_OpenProjectTempDir()");
    EXPECT_EQ(hSecond, nullptr);
    EXPECT_TRUE(fs::is_empty(strRoot));
    // Another spelling of the same file is the same file.
    const std::string strOther = folder.Path("./sub/../once.kdp");
    fs::create_directories(folder.Path("sub"));
    EXPECT_EQ(KR_OpenProject(strOther.c_str(), nullptr, &hSecond), KR_E_OPEN_PROJECT);
    KR_Model hModel = nullptr;
    ASSERT_EQ(KR_GetModel(hFirst, iModel, &hModel), KR_OK) << LastError();
    EXPECT_FALSE(Predict(hModel, Batch(0)).empty()) << LastError();
    ASSERT_EQ(KR_CloseProject(&hFirst), KR_OK);
    ASSERT_EQ(KR_OpenProject(strPath.c_str(), nullptr, &hSecond), KR_OK) << LastError();
    EXPECT_EQ(KR_CloseProject(&hSecond), KR_OK);
}

// Threads that open the same file at the same moment: exactly one gets the
// handle, each of the others the reason; a fit and save through the one
// handle from every thread then works, and the file reopens with it.
TEST(SharedProjectThreads, ThreadsOpeningOneFileAtOnceGetOneHandle)
{
    CaptureMessages();
    TestFolder folder;
    int iModel = -1;
    const std::string strPath = folder.Path("race.kdp");
    MakeProjectFile(strPath, [&](KRXProject& p) { iModel = Build(p); });
    std::vector<KR_Project> handles(kThreads, nullptr);
    std::vector<KR_ErrorCode> codes(kThreads, KR_OK);
    std::atomic<int> nReady{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            CaptureMessages();
            ++nReady;
            while (nReady.load() < kThreads)
                std::this_thread::yield();
            codes[static_cast<std::size_t>(t)] =
                KR_OpenProject(strPath.c_str(), nullptr, &handles[static_cast<std::size_t>(t)]);
        });
    for (auto& th : threads)
        th.join();
    KR_Project hOpen = nullptr;
    int nOpened = 0;
    for (int t = 0; t < kThreads; ++t) {
        if (codes[static_cast<std::size_t>(t)] == KR_OK) {
            ++nOpened;
            hOpen = handles[static_cast<std::size_t>(t)];
        } else {
            EXPECT_EQ(codes[static_cast<std::size_t>(t)], KR_E_OPEN_PROJECT);
            EXPECT_EQ(handles[static_cast<std::size_t>(t)], nullptr);
        }
    }
    ASSERT_EQ(nOpened, 1);

    // Every thread fits one more component of the model and saves, through
    // the one handle: the calls wait for each other and none fails.
    std::atomic<int> nFailed{0};
    threads.clear();
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            CaptureMessages();
            KR_Model hModel = nullptr;
            if (KR_GetModel(hOpen, iModel, &hModel) != KR_OK || KR_CalculateNextComponent(hModel) != KR_OK ||
                KR_Save(hOpen) != KR_OK)
                ++nFailed;
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(nFailed.load(), 0) << LastError();
    ASSERT_EQ(KR_CloseProject(&hOpen), KR_OK) << LastError();
    ASSERT_EQ(KR_OpenProject(strPath.c_str(), nullptr, &hOpen), KR_OK) << LastError();
    KR_Model hModel = nullptr;
    ASSERT_EQ(KR_GetModel(hOpen, iModel, &hModel), KR_OK);
    int nComponents = -1;
    EXPECT_EQ(KR_GetNumberOfComponents(hModel, &nComponents), KR_OK);
    EXPECT_EQ(nComponents, 2 + kThreads);
    EXPECT_EQ(KR_CloseProject(&hOpen), KR_OK);
}
} // namespace kr_test_SharedProjectThreadTest
