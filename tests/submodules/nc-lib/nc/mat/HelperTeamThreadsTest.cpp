// The helper threads kept for a run of short jobs: every piece of every job
// runs once, whatever the helpers' timing (jobs of one piece, of many, of
// more pieces than threads, back to back and after the helpers fell
// asleep); a failing piece's exception reaches the caller (the lowest
// piece's when several fail) and the team serves the next job; a job started
// from inside a piece runs there; the team for passes is the thread's own.
// A job of more pieces than a share's word counts runs as several jobs.
// The members set the shares as they come to them: a share left empty for
// many jobs is taken again, and no call of a job is made once it has
// returned.
// A team that spins long between jobs (a component's) runs every job given
// after a gap shorter or longer than its spin, each member's share and the
// shares it takes from others, and its helpers sleep once no job comes.
// The team kept between calls serves each call's jobs and rests between
// calls.
#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <omp.h>

#include "nc/mat/kernels/HelperTeam.h"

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

// The members set the shares as they take them: a share left empty for many
// jobs (jobs of fewer calls than members), then given calls, is taken again,
// and with a member held up in a call (so that the others take what is left
// of its share, and a helper comes to a job late) no call of a job is made
// once it has returned: each index of every job is called once, while its
// job is out.
TEST(HelperTeamThreads, SharesSetByTheMembersCallEachIndexOnceWhileItsJobIsOut)
{
    constexpr int kSizes[] = {1, 2, 8, 1, 1, 3, 64, 1, 7, 9, 200};
    for (int nHelpers : {1, 7}) {
        HelperTeam team(nHelpers);
        std::atomic<int> current{-1};
        std::atomic<int> outside{0};
        for (int job = 0; job < 400; ++job) {
            const int nCalls = kSizes[static_cast<size_t>(job) % std::size(kSizes)];
            const int slow = (job * 13) % nCalls;
            std::vector<std::atomic<int>> runs(static_cast<size_t>(nCalls));
            current.store(job);
            team.Run(nCalls, [&, job](int p) {
                if (current.load() != job)
                    outside.fetch_add(1);
                if (p == slow && job % 3 == 0)
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                runs[static_cast<size_t>(p)].fetch_add(1);
            });
            current.store(-1);
            for (int p = 0; p < nCalls; ++p)
                ASSERT_EQ(runs[static_cast<size_t>(p)].load(), 1)
                    << nHelpers << " helpers, job " << job << ", index " << p;
        }
        EXPECT_EQ(outside.load(), 0) << nHelpers << " helpers";
    }
}

// A job of more pieces than a share's word counts runs as several jobs:
// every piece once, and the lowest failure of any of them passed on.
TEST(HelperTeamThreads, AJobOfMorePiecesThanAShareHoldsRunsEveryPiece)
{
    constexpr int kPieces = 3 * 65536 + 5;
    HelperTeam team(3);
    std::vector<std::atomic<int>> runs(static_cast<size_t>(kPieces));
    try {
        team.Run(kPieces, [&](int p) {
            runs[static_cast<size_t>(p)].fetch_add(1);
            if (p == 70000 || p == 150000)
                throw std::runtime_error("piece " + std::to_string(p));
        });
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "piece 70000");
    }
    for (int p = 0; p < kPieces; ++p)
        ASSERT_EQ(runs[static_cast<size_t>(p)].load(), 1) << "piece " << p;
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

// The processor time of the whole process so far, in seconds.
double ProcessSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

TEST(HelperTeamThreads, ASpinningTeamRunsEveryJobAfterAnyGapAndPassesOnItsLowestFailure)
{
    using std::chrono::microseconds;
    struct Case
    {
        int nHelpers;
        microseconds spin, gap;
    };
    // Gaps shorter than the spin (the helpers still spinning), longer than
    // spin and yields together (asleep), and none.
    const Case cases[] = {{7, microseconds{2000}, microseconds{0}},    {7, microseconds{2000}, microseconds{300}},
                          {7, microseconds{2000}, microseconds{8000}}, {3, microseconds{500}, microseconds{3000}},
                          {1, microseconds{500}, microseconds{700}},   {0, microseconds{2000}, microseconds{3000}}};
    for (const Case& c : cases) {
        HelperTeam team(c.nHelpers, c.spin);
        const std::string what = std::to_string(c.nHelpers) + " helpers, spin " + std::to_string(c.spin.count()) +
                                 " us, gap " + std::to_string(c.gap.count()) + " us";
        for (int job = 0; job < 12; ++job) {
            std::this_thread::sleep_for(c.gap);
            // Fewer pieces than members, as many, and more (uneven shares).
            const int nPieces = 1 + (job * 5) % 23;
            // Each piece's value depends on the piece alone: the sums in
            // piece order are those of a plain loop, whoever ran each piece.
            std::vector<std::atomic<int>> runs(static_cast<size_t>(nPieces));
            std::vector<double> values(static_cast<size_t>(nPieces), 0.0), expected(values.size(), 0.0);
            team.Run(nPieces, [&](int p) {
                runs[static_cast<size_t>(p)].fetch_add(1);
                values[static_cast<size_t>(p)] = 1.0 / (p + 3) + job;
            });
            for (int p = 0; p < nPieces; ++p) {
                expected[static_cast<size_t>(p)] = 1.0 / (p + 3) + job;
                ASSERT_EQ(runs[static_cast<size_t>(p)].load(), 1) << what << ", job " << job << ", piece " << p;
            }
            EXPECT_EQ(values, expected) << what << ", job " << job;
        }
        std::this_thread::sleep_for(c.gap);
        std::atomic<int> ran{0};
        try {
            team.Run(40, [&](int p) {
                ran.fetch_add(1);
                if (p == 9 || p == 31)
                    throw std::runtime_error("piece " + std::to_string(p));
            });
            ADD_FAILURE() << "no exception, " << what;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "piece 9") << what;
        }
        EXPECT_EQ(ran.load(), 40) << what;
    }
}

TEST(HelperTeamThreads, ASpinningTeamsHelpersSleepOnceNoJobComes)
{
    // Seven helpers spinning 2 ms, then yielding, then asleep: over a quiet
    // 200 ms after a job they use some milliseconds of processor time, where
    // helpers that kept spinning would use up to 1.4 s.
    HelperTeam team(7, std::chrono::microseconds{2000});
    std::atomic<int> sum{0};
    team.Run(64, [&](int p) { sum.fetch_add(p); });
    EXPECT_EQ(sum.load(), 2016);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const double before = ProcessSeconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_LT(ProcessSeconds() - before, 0.1) << "the helpers sleep";
    sum = 0;
    team.Run(64, [&](int p) { sum.fetch_add(p); });
    EXPECT_EQ(sum.load(), 2016) << "and wake to the next job";
}

TEST(HelperTeamThreads, AJobFromInsideAPieceRunsThereInOrder)
{
    HelperTeam team(3);
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<std::vector<int>> inner(8);
    std::atomic<int> innerRuns{0};
    team.Run(8, [&](int p) {
        if (std::this_thread::get_id() != caller) {
            // A helper holds its piece until the caller's inner job has run,
            // so the helpers cannot take every piece before the caller does.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (innerRuns.load() == 0 && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
            return;
        }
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

// While it lives, every region gets the team it asks for (the runtime's
// adjustment to the machine's load off for the test).
struct NoDynamicTeams
{
    int was = omp_get_dynamic();
    NoDynamicTeams() { omp_set_dynamic(0); }
    ~NoDynamicTeams() { omp_set_dynamic(was); }
};

// Where the calling thread has a team, run gives the body that team; inside
// an OpenMP region, none (the body runs alone).
void ExpectTheThreadsTeamOrNone(void (*run)(int, const std::function<void()>&))
{
    {
        const NCBlockThreads::TeamScope scope(3);
        HelperTeam* pOuter = NCBlockThreads::CurrentTeam();
        ASSERT_NE(pOuter, nullptr);
        run(4, [&] { EXPECT_EQ(NCBlockThreads::CurrentTeam(), pOuter); });
        EXPECT_EQ(NCBlockThreads::CurrentTeam(), pOuter);
    }
    int inRegion = 0;
#pragma omp parallel num_threads(2)
    {
#pragma omp single
        run(4, [&] { inRegion += NCBlockThreads::CurrentTeam() == nullptr ? 1 : 100; });
    }
    EXPECT_EQ(inRegion, 1) << "inside a region the body runs alone";
}

// A team whose helpers are the threads of an OpenMP region of the caller's
// is the caller's team for passes while the body runs (none for one
// thread, the outer one inside a scope, none inside a region): every piece
// of every job runs once, a failing piece reaches the body and the team
// serves on, the body's exception reaches the caller, and a team is made
// again after it.
TEST(HelperTeamThreads, AHostedTeamServesTheBodysJobsAndPassesOnItsFailure)
{
    const NoDynamicTeams noDynamic;
    for (int nThreads : {1, 2, 3, 8}) {
        const std::string what = std::to_string(nThreads) + " threads";
        int nJobs = 0;
        NCBlockThreads::RunWithHostedTeam(nThreads, [&] {
            HelperTeam* pTeam = NCBlockThreads::CurrentTeam();
            if (nThreads == 1) {
                EXPECT_EQ(pTeam, nullptr) << what;
                return;
            }
            ASSERT_NE(pTeam, nullptr) << what;
            EXPECT_EQ(pTeam->Size(), nThreads) << what;
            for (int job = 0; job < 200; ++job, ++nJobs) {
                const int nPieces = 1 + (job * 37) % 150;
                std::vector<std::atomic<int>> runs(static_cast<size_t>(nPieces));
                pTeam->Run(nPieces, [&](int p) { runs[static_cast<size_t>(p)].fetch_add(1); });
                for (int p = 0; p < nPieces; ++p)
                    ASSERT_EQ(runs[static_cast<size_t>(p)].load(), 1) << what << ", job " << job << ", piece " << p;
                // A gap longer than the helpers' spin now and then.
                if (job % 50 == 49)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            EXPECT_THROW(pTeam->Run(20,
                                    [](int p) {
                                        if (p == 7)
                                            throw std::logic_error("piece");
                                    }),
                         std::logic_error)
                << what;
            std::atomic<int> sum{0};
            pTeam->Run(100, [&](int p) { sum.fetch_add(p); });
            EXPECT_EQ(sum.load(), 4950) << what << ", after a failure";
        });
        EXPECT_EQ(nJobs, nThreads == 1 ? 0 : 200) << what;
        EXPECT_EQ(NCBlockThreads::CurrentTeam(), nullptr) << what;
        EXPECT_THROW(NCBlockThreads::RunWithHostedTeam(nThreads, [] { throw std::runtime_error("body"); }),
                     std::runtime_error)
            << what;
        EXPECT_EQ(NCBlockThreads::CurrentTeam(), nullptr) << what << ", after the body's failure";
    }
    ExpectTheThreadsTeamOrNone(NCBlockThreads::RunWithHostedTeam);
}
// Jobs of 1 to 150 pieces on the calling thread's team, each piece run
// once, a gap longer than the helpers' spin now and then, then a failing
// job whose lowest failure reaches the caller and a job after it.
void ExpectTheTeamServesJobs(HelperTeam& team, int nJobs, const std::string& what)
{
    for (int job = 0; job < nJobs; ++job) {
        const int nPieces = 1 + (job * 37) % 150;
        std::vector<std::atomic<int>> runs(static_cast<size_t>(nPieces));
        team.Run(nPieces, [&](int p) { runs[static_cast<size_t>(p)].fetch_add(1); });
        for (int p = 0; p < nPieces; ++p)
            ASSERT_EQ(runs[static_cast<size_t>(p)].load(), 1) << what << ", job " << job << ", piece " << p;
        if (job % 20 == 19)
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    try {
        team.Run(20, [](int p) {
            if (p == 7 || p == 15)
                throw std::logic_error(std::to_string(p));
        });
        ADD_FAILURE() << what << ": no failure reached the caller";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "7") << what;
    }
    std::atomic<int> sum{0};
    team.Run(100, [&](int p) { sum.fetch_add(p); });
    EXPECT_EQ(sum.load(), 4950) << what << ", after a failure";
}

// The kept team: each call's body has a team of the size asked for as its
// team for passes, the same team call after call (one of another size
// replaces it); it serves every job; its helpers rest between calls (over
// 50 ms after a call seven of them use next to no processor time, where
// their spin alone would take 4 to 14 ms); a body's failure reaches the caller and the team
// serves the next call; a call while another thread uses the team runs on
// a team of its own; inside a team's scope the body runs with that team,
// inside an OpenMP region alone.
TEST(HelperTeamThreads, AKeptTeamServesEachCallAndRestsBetweenCalls)
{
    const NoDynamicTeams noDynamic;
    for (int nThreads : {1, 2, 3, 8}) {
        const std::string what = std::to_string(nThreads) + " threads";
        std::vector<HelperTeam*> teams;
        for (int call = 0; call < 2; ++call) {
            NCBlockThreads::RunWithKeptTeam(nThreads, [&] {
                HelperTeam* pTeam = NCBlockThreads::CurrentTeam();
                teams.push_back(pTeam);
                if (pTeam == nullptr)
                    return;
                EXPECT_EQ(pTeam->Size(), nThreads) << what;
                ExpectTheTeamServesJobs(*pTeam, 60, what + ", call " + std::to_string(call));
            });
            EXPECT_EQ(NCBlockThreads::CurrentTeam(), nullptr) << what;
        }
        ASSERT_EQ(teams.size(), 2u) << what;
        if (nThreads == 1) {
            EXPECT_EQ(teams[0], nullptr) << "one thread runs the body alone";
            EXPECT_EQ(teams[1], nullptr) << "one thread runs the body alone";
            continue;
        }
        ASSERT_NE(teams[0], nullptr) << what;
        EXPECT_EQ(teams[1], teams[0]) << what << ": the team is kept";
        if (nThreads == 8) {
            const double before = ProcessSeconds();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            EXPECT_LT(ProcessSeconds() - before, 0.002) << what << ": the helpers rest between calls";
        }
        EXPECT_THROW(NCBlockThreads::RunWithKeptTeam(nThreads, [] { throw std::runtime_error("body"); }),
                     std::runtime_error)
            << what;
        EXPECT_EQ(NCBlockThreads::CurrentTeam(), nullptr) << what << ", after the body's failure";
        NCBlockThreads::RunWithKeptTeam(nThreads, [&] {
            HelperTeam* pKept = NCBlockThreads::CurrentTeam();
            EXPECT_EQ(pKept, teams[0]) << what << ", after the body's failure";
            HelperTeam* pOther = nullptr;
            int nOther = 0;
            std::thread other([&] {
                NCBlockThreads::RunWithKeptTeam(nThreads, [&] {
                    pOther = NCBlockThreads::CurrentTeam();
                    if (pOther == nullptr)
                        return;
                    nOther = pOther->Size();
                    ExpectTheTeamServesJobs(*pOther, 30, what + ", beside the kept team's call");
                });
            });
            if (pKept != nullptr)
                ExpectTheTeamServesJobs(*pKept, 30, what + ", beside another call");
            other.join();
            ASSERT_NE(pOther, nullptr) << what;
            EXPECT_NE(pOther, pKept) << what << ": a call beside the kept team's has a team of its own";
            EXPECT_EQ(nOther, nThreads) << what;
        });
    }
    ExpectTheThreadsTeamOrNone(NCBlockThreads::RunWithKeptTeam);
}
} // namespace
} // namespace kr_test_HelperTeamThreadsTest
