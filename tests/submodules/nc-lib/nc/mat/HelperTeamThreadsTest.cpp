// The helper threads kept for a run of short jobs: every piece of every job
// runs once, whatever the helpers' timing (jobs of one piece, of many, of
// more pieces than threads, back to back and after the helpers fell
// asleep); a failing piece's exception reaches the caller (the lowest
// piece's when several fail) and the team serves the next job; a job started
// from inside a piece runs there; the team for passes is the thread's own.
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "nc/mat/HelperTeam.h"

namespace kr_test_HelperTeamThreadsTest
{
using NCBlockThreads::HelperTeam;

namespace
{
TEST(HelperTeamThreads, EveryPieceOfEveryJobRunsOnce)
{
    for (int nHelpers : {0, 1, 3, 7}) {
        HelperTeam team(nHelpers);
        EXPECT_EQ(team.Size(), nHelpers + 1);
        for (int job = 0; job < 300; ++job) {
            const int nPieces = job % 7 == 0 ? 1 : 1 + (job * 37) % 200;
            std::vector<std::atomic<int>> runs(static_cast<size_t>(nPieces));
            team.Run(nPieces, [&](int p) { runs[static_cast<size_t>(p)].fetch_add(1); });
            for (int p = 0; p < nPieces; ++p)
                ASSERT_EQ(runs[static_cast<size_t>(p)].load(), 1)
                    << nHelpers << " helpers, job " << job << ", piece " << p;
            // Now and then a gap long enough for the helpers to fall asleep.
            if (job % 50 == 49)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
}

TEST(HelperTeamThreads, TheLowestFailingPieceReachesTheCallerAndTheTeamServesOn)
{
    HelperTeam team(3);
    for (int round = 0; round < 20; ++round) {
        std::atomic<int> ran{0};
        try {
            team.Run(64, [&](int p) {
                ran.fetch_add(1);
                if (p == 17 || p == 40)
                    throw std::runtime_error("piece " + std::to_string(p));
            });
            ADD_FAILURE() << "no exception in round " << round;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "piece 17") << "round " << round;
        }
        EXPECT_EQ(ran.load(), 64) << "every piece runs, round " << round;
        std::vector<int> seen(32, 0);
        team.Run(32, [&](int p) { seen[static_cast<size_t>(p)] += 1; });
        EXPECT_EQ(seen, std::vector<int>(32, 1)) << "round " << round;
    }
}

TEST(HelperTeamThreads, AJobFromInsideAPieceRunsThereInOrder)
{
    HelperTeam team(3);
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<std::vector<int>> inner(8);
    std::atomic<int> innerRuns{0};
    team.Run(8, [&](int p) {
        if (std::this_thread::get_id() != caller)
            return;
        // Only the calling thread may hand the team a job.
        team.Run(5, [&](int q) {
            inner[static_cast<size_t>(p)].push_back(q);
            innerRuns.fetch_add(1);
        });
    });
    for (const std::vector<int>& v : inner) {
        if (!v.empty()) {
            EXPECT_EQ(v, (std::vector<int>{0, 1, 2, 3, 4}));
        }
    }
    EXPECT_GT(innerRuns.load(), 0) << "the caller takes pieces too";
    // The inner job's failure reaches the piece, and through it the caller.
    EXPECT_THROW(team.Run(4,
                          [&](int) {
                              if (std::this_thread::get_id() == caller)
                                  team.Run(2, [](int q) {
                                      if (q == 1)
                                          throw std::logic_error("inner");
                                  });
                              else
                                  throw std::logic_error("helper");
                          }),
                 std::logic_error);
}

TEST(HelperTeamThreads, TheTeamForPassesIsTheThreadsOwnWhileItsScopeLives)
{
    EXPECT_EQ(NCBlockThreads::CurrentTeam(), nullptr);
    {
        const NCBlockThreads::TeamScope one(1);
        EXPECT_EQ(NCBlockThreads::CurrentTeam(), nullptr) << "no team for one thread";
    }
    {
        const NCBlockThreads::TeamScope scope(4);
        HelperTeam* pTeam = NCBlockThreads::CurrentTeam();
        ASSERT_NE(pTeam, nullptr);
        EXPECT_LE(pTeam->Size(), 4);
        {
            const NCBlockThreads::TeamScope inner(8);
            EXPECT_EQ(NCBlockThreads::CurrentTeam(), pTeam) << "the outer team stays";
        }
        EXPECT_EQ(NCBlockThreads::CurrentTeam(), pTeam);
        HelperTeam* pOther = pTeam;
        std::thread([&] { pOther = NCBlockThreads::CurrentTeam(); }).join();
        EXPECT_EQ(pOther, nullptr) << "another thread has none";
        std::atomic<int> sum{0};
        pTeam->Run(100, [&](int p) { sum.fetch_add(p); });
        EXPECT_EQ(sum.load(), 4950);
    }
    EXPECT_EQ(NCBlockThreads::CurrentTeam(), nullptr);
}
} // namespace
} // namespace kr_test_HelperTeamThreadsTest
