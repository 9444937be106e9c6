// A batch model's aligned scores made cold (the maturity read from the
// dataset, the runs resampled, the band's columns) on one, two and eight
// threads: the same bits.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <locale>
#include <string>
#include <thread>
#include <vector>

#include "BatchTestSupport.h"
#include "XYTestProject.h"
#include "nc/dataset/BatchAligner.h"
#include "nc/dataset/DataContainerBase.h"
#include "nc/mat/kernels/HelperTeam.h"
#include "submodules/nc-lib/nc/dataset/BatchAlignerReference.h"
#include "nc/model/BatchModel.h"
#include "nc/model/OnionModel.h"
#include "nc/util/NCError.h"
#include "submodules/nc-lib/nc/mat/CvThreadsTestUtil.h"

namespace
{
// 45 batches of 100 to 144 rows (more than one piece of the maturity read),
// two X columns, the maturity as Y; some maturities missing; with bRepeats
// every maturity three times over.
std::shared_ptr<XYProject> MakeProject(bool bRepeats = false)
{
    auto p = std::make_shared<XYProject>();
    auto& obs = p->GetObservations();
    obs.AddSecondaryID("$Batch");
    obs.SetRawBatchID(2);
    p->mVarIDs = p->AddNumberedVariables(3);
    int N = 0;
    for (int b = 0; b < 45; ++b)
        N += 100 + (b * 7) % 45;
    NCDataMatrix<float> X(N, 2), Y(N, 1), values(N, 3);
    int r = 0;
    for (int b = 0; b < 45; ++b) {
        const int n = 100 + (b * 7) % 45;
        for (int i = 0; i < n; ++i) {
            ++r;
            const int step = bRepeats ? i - i % 3 : i;
            const float m = r % 97 == 0 ? -99.0f : 20.0f * static_cast<float>(step) / static_cast<float>(n - 1);
            const float x1 =
                std::sin(0.2f * static_cast<float>(i) + static_cast<float>(b)) + 0.01f * static_cast<float>(r % 5);
            const float x2 = 0.3f * static_cast<float>(i) - 0.1f * static_cast<float>(b);
            X(r, 1, x1);
            X(r, 2, x2);
            Y(r, 1, m == -99.0f ? 0.0f : m - 10.0f);
            values(r, 1, x1);
            values(r, 2, x2);
            values(r, 3, m);
            p->mObs.push_back(p->AddObservation({'o' + std::to_string(r), 'B' + std::to_string(b + 1)}));
        }
    }
    p->mX = X;
    p->mY = Y;
    BatchTest::AttachBatchData(*p, 2, values);
    return p;
}

// The teams a cold call may run on: the one the process keeps between
// calls, a team of its own while another thread holds the kept one, and the
// team of a caller that runs it inside a kept-team call of its own.
enum class TeamRoad
{
    kKept,
    kKeptBusy,
    kCallersTeam
};
constexpr TeamRoad kTeamRoads[] = {TeamRoad::kKept, TeamRoad::kKeptBusy, TeamRoad::kCallersTeam};

// Runs f on the calling thread with the team of the road for nThreads.
template <class F>
void OnRoad(TeamRoad road, int nThreads, const F& f)
{
    if (road == TeamRoad::kCallersTeam) {
        NCBlockThreads::RunWithKeptTeam(nThreads, f);
        return;
    }
    if (road == TeamRoad::kKept) {
        f();
        return;
    }
    std::atomic<bool> bHeld(false), bRelease(false);
    std::thread holder([&] {
        NCBlockThreads::RunWithKeptTeam(nThreads, [&] {
            bHeld = true;
            while (!bRelease)
                std::this_thread::yield();
        });
        bHeld = true;
    });
    while (!bHeld)
        std::this_thread::yield();
    f();
    bRelease = true;
    holder.join();
}

bool SameBits(const NCDataVector<float>& a, const NCDataVector<float>& b)
{
    return a.Size() == b.Size() && a.GetNumMisVal() == b.GetNumMisVal() &&
           std::memcmp(a.GetBuffer() + 1, b.GetBuffer() + 1, sizeof(float) * static_cast<size_t>(a.Size())) == 0;
}
} // namespace

TEST(BatchAlignedThreads, ColdAlignedScoresHaveTheSameBitsOnEveryThreadCount)
{
    const auto p = MakeProject();
    const std::shared_ptr<ProjectionModel> pModel = NCBatchModel::Create(1, 2, p, nullptr);
    pModel->LoadWSData();
    auto& onion = dynamic_cast<OnionModel&>(*pModel);
    ASSERT_TRUE(onion.NextComponent(nullptr, true, true));
    const auto& batch = dynamic_cast<const NCBatchModel&>(*pModel);
    pModel->ClearCache();
    const NCDataMatrix<float> T = *batch.GetAlignedT(1);
    const NCDataVector<float> average = *batch.GetAlignedTAverage(1);
    const NCDataVector<float> deviation = *batch.GetAlignedTStdDev(1);
    ASSERT_EQ(T.SizeRows(), 45);
    ASSERT_GT(T.SizeColumns(), 50);
    cv_test::ForEachThreadCount({1, 2, 8}, [&](int n) {
        pModel->ClearCache();
        const NCDataMatrix<float>& t = *batch.GetAlignedT(1);
        ASSERT_EQ(t.SizeRows(), T.SizeRows()) << n;
        EXPECT_EQ(t.GetNumMisVal(), T.GetNumMisVal()) << n;
        for (int r = 1; r <= T.SizeRows(); ++r)
            EXPECT_TRUE(SameBits(t[r], T[r])) << n << " threads, batch " << r;
        EXPECT_TRUE(SameBits(*batch.GetAlignedTAverage(1), average)) << n;
        EXPECT_TRUE(SameBits(*batch.GetAlignedTStdDev(1), deviation)) << n;
    });
}

// The same scores against the replaced resampling loop, run by run: the
// first component's scores at the maturity of the dataset's third column,
// on the model's grid, bit for bit and in the missing counts (missing and
// repeated maturities; each batch one run), on each team road.
TEST(BatchAlignedThreads, ColdAlignedScoresEqualTheReplacedLoopOnEveryThreadCount)
{
    for (const bool bRepeats : {false, true}) {
        const auto p = MakeProject(bRepeats);
        const std::shared_ptr<ProjectionModel> pModel = NCBatchModel::Create(1, 2, p, nullptr);
        pModel->LoadWSData();
        auto& onion = dynamic_cast<OnionModel&>(*pModel);
        ASSERT_TRUE(onion.NextComponent(nullptr, true, true));
        const auto& batch = dynamic_cast<const NCBatchModel&>(*pModel);
        const NCDataVector<float>& grid = *batch.GetBatchAligner()->GetTimeMaturityVector();
        const NCDataVector<float> t = pModel->GetT()[1];
        const auto pData = std::dynamic_pointer_cast<const NCFullDataContainerBase>(p->mDataContainers[1]);
        ASSERT_NE(pData, nullptr);
        const NCDataMatrix<float> values = pData->GetData(false, nullptr);
        const int N = t.Size(), G = grid.Size();
        std::vector<float> maturity(static_cast<size_t>(N));
        for (int i = 1; i <= N; ++i)
            maturity[static_cast<size_t>(i - 1)] = values[i][3];
        std::vector<std::vector<float>> expected;
        std::vector<int> missing;
        for (int b = 0, first = 0; b < 45; ++b) {
            const int n = 100 + (b * 7) % 45;
            std::vector<float> row(static_cast<size_t>(G) + 1);
            missing.push_back(BatchAlignerReference::AlignRun(
                grid.GetBuffer(), G, batch.GetBatchAligner()->IsIncreasing(), batch.GetBatchAligner()->IsFlatEnd(),
                t.GetBuffer() + 1 + first, maturity.data() + first, n, row.data()));
            expected.emplace_back(row.begin() + 1, row.end());
            first += n;
        }
        cv_test::ForEachThreadCount({1, 2, 8}, [&](int nThreads) {
            for (const TeamRoad road : kTeamRoads)
                OnRoad(road, nThreads, [&] {
                    pModel->ClearCache();
                    const NCDataMatrix<float>& T = *batch.GetAlignedT(1);
                    ASSERT_EQ(T.SizeRows(), 45) << nThreads;
                    ASSERT_EQ(T.SizeColumns(), G) << nThreads;
                    const NCDataVector<float> treated = batch.GetBatchYVarTreated();
                    EXPECT_EQ(0, std::memcmp(treated.GetBuffer() + 1, maturity.data(),
                                             sizeof(float) * static_cast<size_t>(N)))
                        << nThreads << " threads, road " << static_cast<int>(road);
                    for (int r = 1; r <= 45; ++r) {
                        EXPECT_EQ(0, std::memcmp(T[r].GetBuffer() + 1, expected[static_cast<size_t>(r - 1)].data(),
                                                 sizeof(float) * static_cast<size_t>(G)))
                            << (bRepeats ? "repeats, " : "") << nThreads << " threads, road " << static_cast<int>(road)
                            << ", batch " << r;
                        EXPECT_EQ(T[r].GetNumMisVal(), missing[static_cast<size_t>(r - 1)])
                            << nThreads << " threads, road " << static_cast<int>(road) << ", batch " << r;
                    }
                });
        });
    }
}

namespace
{
// The message of the NCError the cold aligned scores raise ("" for none).
std::string ColdError(const ProjectionModel& rModel)
{
    rModel.ClearCache();
    try {
        (void)dynamic_cast<const NCBatchModel&>(rModel).GetAlignedT(1);
    } catch (const NCError& e) {
        return e.Why(std::locale::classic());
    }
    return "";
}
} // namespace

// A cold call's errors come in the same order on every thread count: a
// dataset that lacks the last observation refuses the maturity; observations
// without their batch series refuse the run beginnings, and that error comes
// first, the dataset still broken or not. Mended again, the scores are the
// first ones.
TEST(BatchAlignedThreads, ColdAlignedScoresFailAsWhenTheRunBeginningsCameFirstOnEveryThreadCount)
{
    const auto p = MakeProject();
    const std::shared_ptr<ProjectionModel> pModel = NCBatchModel::Create(1, 2, p, nullptr);
    pModel->LoadWSData();
    auto& onion = dynamic_cast<OnionModel&>(*pModel);
    ASSERT_TRUE(onion.NextComponent(nullptr, true, true));
    const auto& batch = dynamic_cast<const NCBatchModel&>(*pModel);
    pModel->ClearCache();
    const NCDataMatrix<float> T = *batch.GetAlignedT(1);
    const auto pWhole = p->mDataContainers[1];
    const auto pOld = std::dynamic_pointer_cast<const NCFullDataContainerBase>(pWhole);
    ASSERT_NE(pOld, nullptr);
    NCDataMatrix<float> values = pOld->GetData(false, nullptr);
    ObservationInfoVector dataObs = pOld->GetObservationInfoVector();
    values.RemoveRows(values.SizeRows(), 1);
    dataObs.Remove(dataObs.Size());
    auto pShort = std::make_shared<BatchTest::BatchCollection>(values, dataObs, p->mVarIDs, *p, 0, 1, "DS1");
    pShort->mpInfo = BatchUtilities::CreateBatchInfoVector(p->GetObservations(), p->mObs);
    const std::string maturityError = "not in its dataset in model order";
    const std::string runsError = "carry no batches";
    const struct
    {
        bool bShortData;
        bool bNoBatches;
        const std::string* pExpected;
    } cases[] = {{true, false, &maturityError}, {false, true, &runsError}, {true, true, &runsError}};
    cv_test::ForEachThreadCount({1, 2, 8}, [&](int n) {
        for (const auto& tc : cases) {
            p->mDataContainers[1] = tc.bShortData ? std::shared_ptr<const NCDataContainerBase>(pShort) : pWhole;
            p->GetObservations().SetRawBatchID(tc.bNoBatches ? 0 : 2);
            const std::string what = ColdError(*pModel);
            EXPECT_NE(what.find(*tc.pExpected), std::string::npos)
                << n << " threads, short data " << tc.bShortData << ", no batches " << tc.bNoBatches << ": " << what;
        }
        p->mDataContainers[1] = pWhole;
        p->GetObservations().SetRawBatchID(2);
        ASSERT_EQ(ColdError(*pModel), "") << n;
        const NCDataMatrix<float>& t = *batch.GetAlignedT(1);
        ASSERT_EQ(t.SizeRows(), T.SizeRows()) << n;
        for (int r = 1; r <= T.SizeRows(); ++r)
            EXPECT_TRUE(SameBits(t[r], T[r])) << n << " threads, batch " << r;
    });
}
