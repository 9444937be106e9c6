// The pipe front: plain lags within phase runs, leads, qualitative settings,
// dynamic lags with their normal increments, progress and empty results.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <map>

#include "nc/dataset/BatchUtilities.h"
#include "nc/util/NCError.h"
#include "nc/util/ncprogr.h"
#include "nc/workset/BlockData.h"
#include "nc/workset/PipeFront.h"
#include "nc/workset/PipeFrontAdapter.h"
#include "PipeTestUtil.h"

namespace kr_test_PipeFrontTest
{

using namespace PipeTest;

namespace
{
struct PipeFrontFixture : ::testing::Test
{
    std::shared_ptr<TestProject> project = TestProject::Make();
    NCLookupMap lookup;

    void SetUp() override
    {
        project->AddNumberedVariables(4);
        for (int k = 1; k <= 4; ++k)
            lookup[100u + static_cast<unsigned>(k)] = k;
    }

    std::unique_ptr<BlockData> Load(const PipeFront& front, const NCDataMatrix<float>& m,
                                    const ObservationInfoVector* pInfos, bool bNoPhase = false, int* pMinLag = nullptr,
                                    NCProgress* pProgress = nullptr)
    {
        return front.Load(nullptr, &m, &lookup, &project->GetVariables(), pInfos, nullptr, project, pProgress, nullptr,
                          bNoPhase, pMinLag);
    }
};
} // namespace

TEST_F(PipeFrontFixture, PlainLagsAndUnknownVariables)
{
    // Terms: v1, v1 lagged 2, v1 lagged 1.95 (2 steps), v1 led by 1, v9 (not loaded).
    const PipeFront front(Terms({Term(1), Term(1, 2.0), Term(2, 1.95), Term(2, -1.0), Term(9)}));
    const auto m = Matrix({{1, 10}, {2, 20}, {3, 30}, {4, 40}, {5, 50}});
    int iMinLag = -1;
    const auto pData = Load(front, m, nullptr, false, &iMinLag);
    ASSERT_TRUE(pData);
    EXPECT_EQ(Column(pData->mMatrix, 1), (std::vector<float>{1, 2, 3, 4, 5}));
    EXPECT_EQ(Column(pData->mMatrix, 2), (std::vector<float>{-99, -99, 1, 2, 3}));
    EXPECT_EQ(Column(pData->mMatrix, 3), (std::vector<float>{-99, -99, 10, 20, 30}));
    EXPECT_EQ(Column(pData->mMatrix, 4), (std::vector<float>{20, 30, 40, 50, -99}));
    EXPECT_EQ(Column(pData->mMatrix, 5), (std::vector<float>(5, -99)));
    EXPECT_EQ(iMinLag, 0); // an unlagged term
    EXPECT_TRUE(pData->mColumnTerms.SharesBodyWith(*front.GetColumnTerms()));
    EXPECT_FALSE(pData->mbCentered);

    const PipeFront lagged(Terms({Term(1, 3.0), Term(2, 2.0)}));
    ASSERT_TRUE(Load(lagged, m, nullptr, false, &iMinLag));
    EXPECT_EQ(iMinLag, 2);

    const PipeFront none(Terms({}));
    EXPECT_EQ(Load(none, m, nullptr, false, &iMinLag), nullptr);
    EXPECT_EQ(iMinLag, INT_MAX);
}

TEST_F(PipeFrontFixture, LagsBeyondTheDataOrNotFiniteGiveNoData)
{
    const auto m = Matrix({{1}, {2}});
    // Leads and lags of about two thousand million steps reach no row.
    const PipeFront far(Terms({Term(1, 2.0e9), Term(1, -2.1e9)}));
    const auto pData = Load(far, m, nullptr);
    ASSERT_TRUE(pData);
    EXPECT_EQ(pData->mMatrix.GetNumMisVal(), 4);
    // A lag that is not finite is an error, and nothing is loaded.
    const PipeFront nan(Terms({Term(1, std::nan(""))}));
    EXPECT_THROW(Load(nan, m, nullptr), NCError);
}

TEST_F(PipeFrontFixture, PlainLagsNeverCrossAPhaseRun)
{
    auto& obs = project->GetObservations();
    obs.AddSecondaryID("$BatchID");
    obs.SetRawBatchID(2);
    obs.AddSecondaryID("$PhaseID");
    obs.SetRawPhaseID(3);
    ObservationInfoVector infos;
    const std::vector<std::vector<std::string>> ids{
        {"o1", "B1", "P1"}, {"o2", "B1", "P1"}, {"o3", "B1", "P1"}, {"o4", "B1", "P2"}, {"o5", "B1", "P2"}};
    for (const auto& row : ids)
        infos.push_back(project->AddObservation(row));
    const PipeFront front(Terms({Term(1, 1.0)}));
    const auto m = Matrix({{1}, {2}, {3}, {4}, {5}});
    const auto pData = Load(front, m, &infos);
    ASSERT_TRUE(pData);
    EXPECT_EQ(Column(pData->mMatrix, 1), (std::vector<float>{-99, 1, 2, -99, 4}));
    const auto pNoPhase = Load(front, m, &infos, true);
    EXPECT_EQ(Column(pNoPhase->mMatrix, 1), (std::vector<float>{-99, 1, 2, 3, 4}));
}

TEST_F(PipeFrontFixture, QualitativeSettingsBecomeIndicators)
{
    NCUIntVector mothers(1);
    mothers(1) = 101;
    NCUIntVector settings(1);
    settings(1) = 2;
    const ColumnTerm qual(mothers, TermLagInfoVector{}, &settings);
    ASSERT_TRUE(qual.IsQualitative());
    const PipeFront front(Terms({qual}));
    const auto m = Matrix({{2}, {3}, {-99}, {1.99995f}});
    const auto pData = Load(front, m, nullptr);
    ASSERT_TRUE(pData);
    EXPECT_EQ(Column(pData->mMatrix, 1), (std::vector<float>{1, 0, -99, 1}));
}

TEST_F(PipeFrontFixture, DynamicLagsSettleAndReuseTheNormalIncrement)
{
    // v2 lagged by 10 along the time variable v1 (0, 5, ..., 20).
    NCUIntVector mothers(1);
    mothers(1) = 102;
    const ColumnTerm dynamic(mothers, TermLagInfoVector{TermLagInfo(101u, UNIQUEID_UNKNOWN, 10.0)}, nullptr);
    const ColumnTerms terms = Terms({dynamic});
    const PipeFront front(terms);
    const auto m = Matrix({{0, 1}, {5, 2}, {10, 3}, {15, 4}, {20, 5}});
    int iMinLag = -1;
    const auto pData = Load(front, m, nullptr, false, &iMinLag);
    ASSERT_TRUE(pData);
    EXPECT_EQ(Column(pData->mMatrix, 1), (std::vector<float>{-99, -99, 1, 2, 3}));
    EXPECT_EQ(iMinLag, 0);
    // The increment (median 5, no spread) is written through the shared body.
    EXPECT_EQ(terms[1].GetLag(1).mdNormalIncrement, 5.0);
    EXPECT_EQ(front.GetColumnTerms()->operator[](1).GetLag(1).mdNormalIncrement, 5.0);

    // Predicting with the stored increment: a jump of more than three
    // increments starts a new segment, so nothing is interpolated across it.
    const auto gap = Matrix({{0, 1}, {5, 2}, {10, 3}, {40, 4}, {45, 5}, {50, 6}});
    MatrixPrediction prediction(*project, gap, IDs(2), ObservationInfoVector());
    const auto pPredicted = front.Load(&prediction, &gap, &lookup, &project->GetVariables(), nullptr, nullptr, project,
                                       nullptr, nullptr, false, nullptr);
    ASSERT_TRUE(pPredicted);
    EXPECT_EQ(Column(pPredicted->mMatrix, 1), (std::vector<float>{-99, -99, 1, -99, -99, 4}));

    // Computing an increment while predicting is an internal error.
    const PipeFront fresh(Terms({dynamic}));
    EXPECT_THROW(fresh.Load(&prediction, &gap, &lookup, &project->GetVariables(), nullptr, nullptr, project, nullptr,
                            nullptr, false, nullptr),
                 PreconditionViolation);
}

namespace
{
// v2 lagged 10 along the time v1, with the stored increment 5.
ColumnTerm V2ByTimeV1()
{
    NCUIntVector mothers(1);
    mothers(1) = 102;
    TermLagInfo byTime(101u, UNIQUEID_UNKNOWN, 10.0);
    byTime.mdNormalIncrement = 5.0;
    return ColumnTerm(mothers, TermLagInfoVector{byTime}, nullptr);
}
} // namespace

TEST_F(PipeFrontFixture, PredictionHistoryFeedsLagsBeforeTheFirstRow)
{
    // v2 lagged 2 steps, and v2 lagged 10 along the time v1 (stored increment 5).
    const ColumnTerm dynamic = V2ByTimeV1();
    const auto m = Matrix({{20, 5}, {25, 6}, {30, 7}});
    struct Case
    {
        const char* name;
        ColumnTerm term;
        std::vector<std::vector<float>> history; // oldest first: time, value
        std::vector<float> expected;
        std::map<int, double> firstRequest;
        int iMaxSteps;
    };
    const std::vector<Case> cases{
        {"plain lag", Term(2, 2.0), {{10, 3}, {15, 4}}, {3, 4, 5}, {{2, 0.0}}, 2},
        // Targets 10, 15, 20 read the history, then the first row.
        {"lag by time", dynamic, {{0, 1}, {5, 2}, {10, 3}, {15, 4}}, {3, 4, 5}, {{1, 10.0}, {2, 0.0}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PipeFront front(Terms({c.term}));
        MatrixPrediction prediction(*project, m, IDs(2), ObservationInfoVector());
        prediction.mHistory = Matrix(c.history);
        const auto pData = front.Load(&prediction, &m, &lookup, &project->GetVariables(), nullptr, nullptr, project,
                                      nullptr, nullptr, false, nullptr);
        ASSERT_TRUE(pData);
        EXPECT_EQ(Column(pData->mMatrix, 1), c.expected);
        ASSERT_EQ(prediction.mRequests.size(), 1u);
        EXPECT_EQ(prediction.mRequests[0].first, c.firstRequest);
        EXPECT_EQ(prediction.mRequests[0].second, c.iMaxSteps);
    }

    // History that stays too short for the time lag: each request asks for
    // twice the history of the one before; after six the load fails.
    const PipeFront front(Terms({dynamic}));
    MatrixPrediction prediction(*project, m, IDs(2), ObservationInfoVector());
    prediction.mHistory = Matrix({{15, 4}});
    EXPECT_THROW(front.Load(&prediction, &m, &lookup, &project->GetVariables(), nullptr, nullptr, project, nullptr,
                            nullptr, false, nullptr),
                 NCError);
    ASSERT_EQ(prediction.mRequests.size(), 6u);
    for (size_t k = 0; k < 6; ++k)
        EXPECT_EQ(prediction.mRequests[k].first.at(1), 10.0 * static_cast<double>(1u << k));
}

namespace
{
// Prediction data that say they hold history but hand out none (null) or a
// block without rows.
struct NoHistory : MatrixPrediction
{
    using MatrixPrediction::MatrixPrediction;
    bool mbNull = false;
    bool HasExternalLags() const override { return true; }
    std::shared_ptr<const NCDataMatrix<float>> GetExternalLagData(const std::map<int, double>& biggestLags,
                                                                  int maxSteps) const override
    {
        mRequests.emplace_back(biggestLags, maxSteps);
        if (mbNull)
            return nullptr;
        return std::make_shared<NCDataMatrix<float>>(0, static_cast<int>(biggestLags.size()));
    }
};
} // namespace

TEST_F(PipeFrontFixture, HistoryWithoutRowsIsAskedForAgainAndThenFailsATimeLag)
{
    const ColumnTerm dynamic = V2ByTimeV1();
    const auto m = Matrix({{20, 5}, {25, 6}, {30, 7}});
    for (const bool bNull : {true, false}) {
        SCOPED_TRACE(bNull ? "null" : "no rows");
        const PipeFront front(Terms({dynamic}));
        NoHistory prediction(*project, m, IDs(2), ObservationInfoVector());
        prediction.mbNull = bNull;
        std::unique_ptr<BlockData> pData;
        EXPECT_THROW(pData = front.Load(&prediction, &m, &lookup, &project->GetVariables(), nullptr, nullptr, project,
                                        nullptr, nullptr, false, nullptr),
                     NCError);
        EXPECT_FALSE(pData);
        EXPECT_EQ(prediction.mRequests.size(), 6u);
    }
    // A plain lag takes the history there is: none, so the rows before the
    // first one are missing after a single request.
    const PipeFront plain(Terms({Term(2, 2.0)}));
    NoHistory prediction(*project, m, IDs(2), ObservationInfoVector());
    const auto pData = plain.Load(&prediction, &m, &lookup, &project->GetVariables(), nullptr, nullptr, project,
                                  nullptr, nullptr, false, nullptr);
    ASSERT_TRUE(pData);
    EXPECT_EQ(Column(pData->mMatrix, 1), (std::vector<float>{-99, -99, 5}));
    EXPECT_EQ(prediction.mRequests.size(), 1u);
}

TEST_F(PipeFrontFixture, ALeadAlongASpeedAsksForTheSpeedAndTimeHistory)
{
    // v2 led by 2 along the speed v3, with and without the time v1; a lead
    // along the time v1 alone asks only for v2.
    NCUIntVector mothers(1);
    mothers(1) = 102;
    const auto m = Matrix({{0, 5, 1}, {1, 6, 1}, {2, 7, 1}});
    struct Case
    {
        const char* name;
        TermLagInfo lag;
        std::map<int, double> request;
    };
    const Case cases[] = {
        {"speed", TermLagInfo(UNIQUEID_UNKNOWN, 103u, -2.0), {{2, 0.0}, {3, 0.0}}},
        {"speed and time", TermLagInfo(101u, 103u, -2.0), {{1, 0.0}, {2, 0.0}, {3, 0.0}}},
        {"time", TermLagInfo(101u, UNIQUEID_UNKNOWN, -2.0), {{2, 0.0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TermLagInfo lag = c.lag;
        lag.mdNormalIncrement = 1.0;
        const PipeFront front(Terms({ColumnTerm(mothers, TermLagInfoVector{lag}, nullptr)}));
        MatrixPrediction prediction(*project, m, IDs(3), ObservationInfoVector());
        prediction.mHistory = Matrix({{-1, 4, 1}});
        ASSERT_TRUE(front.Load(&prediction, &m, &lookup, &project->GetVariables(), nullptr, nullptr, project, nullptr,
                               nullptr, false, nullptr));
        ASSERT_EQ(prediction.mRequests.size(), 1u);
        EXPECT_EQ(prediction.mRequests[0].first, c.request);
        EXPECT_EQ(prediction.mRequests[0].second, 0);
    }
}

TEST_F(PipeFrontFixture, HistoryStepCountsStayWithinTheIntRange)
{
    // v2 lagged along the speed v3 (1 per row): ceil(lag / speed) steps of history.
    NCUIntVector mothers(1);
    mothers(1) = 102;
    const auto BySpeed = [&mothers](double dLag) {
        TermLagInfo lag(UNIQUEID_UNKNOWN, 103u, dLag);
        lag.mdNormalIncrement = 1.0;
        return ColumnTerm(mothers, TermLagInfoVector{lag}, nullptr);
    };
    const auto m = Matrix({{20, 5, 1}, {25, 6, 1}, {30, 7, 1}});
    {
        // Beyond the int range the step count is an error.
        const PipeFront front(Terms({BySpeed(3.0e9)}));
        MatrixPrediction prediction(*project, m, IDs(3), ObservationInfoVector());
        prediction.mHistory = Matrix({{15, 4, 1}});
        EXPECT_THROW(front.Load(&prediction, &m, &lookup, &project->GetVariables(), nullptr, nullptr, project, nullptr,
                                nullptr, false, nullptr),
                     NCError);
        EXPECT_TRUE(prediction.mRequests.empty());
    }
    // 2e9 steps with a time lag whose history stays too short: each new request
    // doubles the steps, which stop at INT_MAX.
    const PipeFront front(Terms({BySpeed(2.0e9), V2ByTimeV1()}));
    MatrixPrediction prediction(*project, m, IDs(3), ObservationInfoVector());
    prediction.mHistory = Matrix({{15, 4, 1}});
    EXPECT_THROW(front.Load(&prediction, &m, &lookup, &project->GetVariables(), nullptr, nullptr, project, nullptr,
                            nullptr, false, nullptr),
                 NCError);
    ASSERT_EQ(prediction.mRequests.size(), 6u);
    EXPECT_EQ(prediction.mRequests[0].second, 2000000000);
    for (size_t k = 1; k < 6; ++k)
        EXPECT_EQ(prediction.mRequests[k].second, INT_MAX) << k;
}

TEST(PipeFrontIncrement, RestartsOneRowAfterEachPhaseBeginning)
{
    // Rows 1-3 rise by 2, a new phase begins at row 4 (100), then steps of 3.
    const auto m = Matrix({{2}, {4}, {6}, {100}, {103}, {106}});
    DataAdapter a(m, nullptr, {});
    NCIntVector oneRun(1);
    oneRun(1) = 1;
    // Differences 2, 2, 94, 3, 3: median 3, quartiles 2 and 48.5.
    EXPECT_DOUBLE_EQ(GetColumnIncrement(nullptr, a, 1, oneRun), 3.0 + 3.0 * 46.5);
    NCIntVector phases(2);
    phases(1) = 1;
    phases(2) = 4;
    // The restart comes one row after the beginning (stored increments rely
    // on it): the jump into the phase stays, the step after it goes.
    // Differences 2, 2, 94, 3: median 2.5, quartiles 2 and 48.5.
    EXPECT_DOUBLE_EQ(GetColumnIncrement(nullptr, a, 1, phases), 2.5 + 3.0 * 46.5);
    // A single present difference gives no increment.
    const auto two = Matrix({{1}, {-99}, {3}});
    DataAdapter b(two, nullptr, {});
    EXPECT_EQ(GetColumnIncrement(nullptr, b, 1, oneRun), -99.0);
}

TEST(PipeFrontIncrement, TheThresholdMovesOneBeginningPerRow)
{
    // Rows 1..9 hold 0, 1, ..., 6, then 100 and 110; runs begin at rows 1,
    // 4 and 7, and the selection visits rows 1, 2, 3, 8, 9.
    const auto m = Matrix({{0}, {1}, {2}, {3}, {4}, {5}, {6}, {100}, {110}});
    DataAdapter a(m, nullptr, {});
    NCIntVector phases(3);
    phases(1) = 1;
    phases(2) = 4;
    phases(3) = 7;
    NCIntVector selection(5);
    const int rows[] = {1, 2, 3, 8, 9};
    for (int k = 1; k <= 5; ++k)
        selection(k) = rows[k - 1];
    // The threshold starts at 4 + 1 = 5.
    // k = 1, row 1: 0, nothing before it.
    // k = 2, row 2: 1, difference 1.   k = 3, row 3: 2, difference 1.
    // k = 4, row 8 >= 5: the previous value is forgotten and the threshold
    //        moves to 7 + 1 = 8 (one move for this row); 100, no difference.
    // k = 5, row 9 >= 8: forgotten again, the threshold moves past the last
    //        beginning; 110, no difference.
    // Differences 1, 1: median 1, no spread, so the increment is 1.
    EXPECT_DOUBLE_EQ(GetColumnIncrement(&selection, a, 1, phases), 1.0);
}

TEST_F(PipeFrontFixture, ProgressSpinsEveryTenTermsAndCancels)
{
    CountingProgressGuard guard;
    std::vector<ColumnTerm> terms;
    for (int k = 1; k <= 25; ++k)
        terms.push_back(Term(1, k));
    const PipeFront front(Terms(terms));
    const auto m = Matrix({{1}});
    {
        NCProgress progress("", 0, 1, false, false, false, "");
        EXPECT_TRUE(Load(front, m, nullptr, false, nullptr, &progress));
    }
    EXPECT_EQ(CountingProgress::gnSpins, 2); // before terms 10 and 20
    CountingProgress::gnSpins = 0;
    CountingProgress::gnCancelAt = 1;
    {
        NCProgress progress("", 0, 1, false, false, false, "");
        EXPECT_EQ(Load(front, m, nullptr, false, nullptr, &progress), nullptr);
    }
}
} // namespace kr_test_PipeFrontTest
