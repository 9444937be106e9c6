/*
 * Checks how batches and phases are found in an ordered observation list, and what is built on
 * these segments: lengths, record lists, positions, variable selections and monotonicity. The
 * fixture fills a project with identifiers and keeps the observation infos in insertion order; the
 * tests hand both to BatchUtilities and compare the answers as plain vectors. Observation
 * positions count from 1. For long random lists the expected beginnings come from a simple halving
 * search written here, which the library has to match even where that search steps over a
 * recurring name, where the list has gaps and on several threads.
 */
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "DatasetTestUtil.h"
#include "TestProject.h"
#include "nc/dataset/BatchUtilities.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/mat/kernels/HelperTeam.h"

namespace
{
// Observations with batch (series 2), phase (series 3) and, optionally,
// phase-iteration (series 4) identifiers.
struct Batches : ::testing::Test
{
    // Adds the three series in a fixed order, so batch, phase and iteration are series 2, 3 and 4
    // whatever the flags; a flag only decides whether the project is told of the series. The row
    // {"A", "P1"} becomes observation o1 of batch A and phase P1. Infos are appended and names
    // restart at o1, so a second call needs a new project and an empty infos.
    void Make(const std::vector<std::vector<std::string>>& rows, bool bPhase = true, bool bIteration = false)
    {
        auto& obs = project->GetObservations();
        obs.AddSecondaryID("$BatchID");
        obs.SetRawBatchID(2);
        obs.AddSecondaryID("$PhaseID");
        if (bPhase)
            obs.SetRawPhaseID(3);
        obs.AddSecondaryID("$Iter");
        if (bIteration)
            obs.SetRawPhaseIterationID(4);
        int k = 0;
        for (auto ids : rows) {
            ids.insert(ids.begin(), 'o' + std::to_string(++k));
            infos.push_back(project->AddObservation(ids));
        }
    }
    const NCObservations& Obs() const { return project->GetObservations(); }
    // Dereferences the answer, which is null for a project without a batch series, so Make has to
    // run first.
    std::vector<int> Batch() const { return ToStd(*BatchUtilities::GetBatchBeginnings(Obs(), infos)); }
    std::vector<int> Phase() const { return ToStd(*BatchUtilities::GetPhaseBeginnings(Obs(), infos)); }

    std::shared_ptr<TestProject> project = TestProject::Make();
    ObservationInfoVector infos;
};
} // namespace

// The batches are A A B B A and the phases P1 P1 P1 P2 P2. Batches begin at 1, 3 and 5; with
// phases taken in, 4 is a beginning too. A length is the distance to the next beginning, and the
// last segment runs to the end: 3 - 1, 5 - 3 and 6 - 5 give 2, 2, 1.
TEST_F(Batches, NextChangeAndBeginnings)
{
    Make({{"A", "P1"}, {"A", "P1"}, {"B", "P1"}, {"B", "P2"}, {"A", "P2"}});
    EXPECT_EQ(BatchUtilities::FindNextBatchOrPhase(Obs(), infos, 0, false), 1);
    EXPECT_EQ(BatchUtilities::FindNextBatchOrPhase(Obs(), infos, -3, false), 1);
    EXPECT_EQ(BatchUtilities::FindNextBatchOrPhase(Obs(), infos, 5, false), -1);
    EXPECT_EQ(BatchUtilities::FindNextBatchOrPhase(Obs(), infos, 1, false), 3);
    EXPECT_EQ(BatchUtilities::FindNextBatchOrPhase(Obs(), infos, 3, true), 4);
    EXPECT_EQ(Batch(), (std::vector<int>{1, 3, 5})) << "a recurring batch is a segment of its own";
    EXPECT_EQ(Phase(), (std::vector<int>{1, 3, 4, 5}));
    EXPECT_EQ(ToStd(*BatchUtilities::GetBatchLength(Obs(), infos)), (std::vector<int>{2, 2, 1}));
    EXPECT_EQ(ToStd(*BatchUtilities::GetPhaseLength(Obs(), infos)), (std::vector<int>{2, 1, 1, 1}));
    const auto uids = infos.ToUniqueIDVector();
    EXPECT_EQ(ToStd(*BatchUtilities::GetBatchBeginnings(Obs(), uids)), (std::vector<int>{1, 3, 5}));
    // The search gives -1 when it starts at an identifier the project does not know, although a
    // known observation follows.
    NCIntegralVector<unsigned int, 0u> unknown{12345u, uids[1]};
    EXPECT_EQ(BatchUtilities::FindNextBatchOrPhase(Obs(), unknown, 1, false), -1);
}

// From position 1 of A B A A A the halving search probes 3, finds A and goes on to its right, then
// probes 5, finds A again and ends past the list. The B at 2 is never looked at, so 1 is the only
// beginning. Callers have to keep the rows of a batch together to get every segment.
TEST_F(Batches, NonContiguousBatchIsNotSplitAndEmptyListsAnswer)
{
    Make({{"A"}, {"B"}, {"A"}, {"A"}, {"A"}});
    EXPECT_EQ(Batch(), (std::vector<int>{1})) << "the halving search relies on contiguity";
    ObservationInfoVector empty;
    EXPECT_EQ(BatchUtilities::GetBatchBeginnings(Obs(), empty)->Size(), 0);
    EXPECT_EQ(BatchUtilities::CreateBatchInfoVector(Obs(), empty)->mvecBatches.size(), 0u);
    EXPECT_EQ(BatchUtilities::FindNextBatchOrPhase(Obs(), empty, 0, false), 1);

    ObservationInfoVector one;
    one.push_back(infos[1]);
    EXPECT_EQ(ToStd(*BatchUtilities::GetBatchLength(Obs(), one)), (std::vector<int>{1}));

    // Null means that the project has no such series; an empty list in a project that has them
    // gives an empty result instead.
    TestProject plain;
    EXPECT_EQ(BatchUtilities::GetBatchBeginnings(plain.GetObservations(), infos), nullptr);
    EXPECT_EQ(BatchUtilities::GetPhaseBeginnings(plain.GetObservations(), infos), nullptr);
    EXPECT_EQ(BatchUtilities::CreateBatchInfoVector(plain.GetObservations(), infos), nullptr);
    EXPECT_EQ(BatchUtilities::CreatePhaseInfoVector(plain.GetObservations(), infos), nullptr);
}

// The two lists treat the same rows differently. The phase list merges by name over all batches
// and ignores case, so Feed, FEED and Feed in B1 and Feed in B2 make one record of four
// observations. Inside a batch each run is a record and case counts, so B1 holds four records of
// one observation.
TEST_F(Batches, RecordListsFromObservations)
{
    Make({{"B1", "Feed"}, {"B1", "FEED"}, {"B1", "Cook"}, {"B1", "Feed"}, {"B2", "Feed"}});
    const auto pPhases = BatchUtilities::CreatePhaseInfoVector(Obs(), infos);
    ASSERT_EQ(pPhases->size(), 2u);
    EXPECT_EQ((*pPhases)[0]->GetName(), "Feed") << "case-insensitive merge keeps the first spelling";
    EXPECT_EQ((*pPhases)[0]->GetNumObs(), 4);
    EXPECT_EQ((*pPhases)[1]->GetName(), "Cook");

    const auto pBatches = BatchUtilities::CreateBatchInfoVector(Obs(), infos);
    ASSERT_EQ(pBatches->mvecBatches.size(), 2u);
    const BatchInfo& b1 = *pBatches->mvecBatches[0];
    EXPECT_EQ(b1.GetName(), "B1");
    EXPECT_EQ(b1.GetNumObs(nullptr, true), 4);
    std::vector<std::string> names;
    std::vector<int> counts;
    for (const auto& p : *b1.GetClassVectorPtr()) {
        names.push_back(p->GetName());
        counts.push_back(p->GetNumObs());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Feed", "FEED", "Cook", "Feed"})) << "every phase run is a record";
    EXPECT_EQ(counts, (std::vector<int>{1, 1, 1, 1}));
    EXPECT_EQ(pBatches->mvecBatches[1]->GetClassVectorPtr()->size(), 1u);
    EXPECT_EQ(pBatches->GetBatchConditionIDs().Size(), 0);
}

// Without a phase series a change of iteration still begins a segment: 1 1 2 in B1 and 1 in B2
// give 1, 3 and 4. The record of B1 does not follow these segments; it gets a single phase that
// spans its three observations.
TEST_F(Batches, IterationSeriesWithoutPhaseSeries)
{
    Make({{"B1", "", "1"}, {"B1", "", "1"}, {"B1", "", "2"}, {"B2", "", "1"}}, false, true);
    EXPECT_EQ(Phase(), (std::vector<int>{1, 3, 4}));
    const auto pBatches = BatchUtilities::CreateBatchInfoVector(Obs(), infos);
    const auto& phases = *pBatches->mvecBatches[0]->GetClassVectorPtr();
    ASSERT_EQ(phases.size(), 1u);
    EXPECT_EQ(phases[0]->GetName(), "Phase");
    EXPECT_EQ(phases[0]->GetNumObs(), 3);
    int n = -1;
    EXPECT_EQ(BatchUtilities::GetObsPhases(n, Obs(), infos), nullptr);
    EXPECT_EQ(n, 0);
}

TEST_F(Batches, PositionsNumbersAndLookups)
{
    Make({{"B3", "P"}, {"B3", "P"}, {"B1", "P"}});
    BatchInfoVector list;
    for (const char* name : {"B1", "B2", "B3"})
        list.mvecBatches.push_back(std::make_shared<BatchInfo>(name));
    // GetBatchIndexes does not count unused batches, so B3 becomes number 2 and B1 stays 1. It
    // gives one entry for a segment, not for an observation: B3 B3 B1 answers {2, 1}.
    list.mvecBatches[1]->SetUsed(false);
    EXPECT_EQ(ToStd(BatchUtilities::GetBatchIndexes(Obs(), infos, list)), (std::vector<int>{2, 1}));
    EXPECT_EQ(ToStd(*BatchUtilities::FindBatchPhaseIndexes(Obs(), infos, nullptr, 0)), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(ToStd(*BatchUtilities::FindBatchPhaseIndexes(Obs(), infos, "B3", 0)), (std::vector<int>{1, 2}));
    EXPECT_EQ(BatchUtilities::FindBatchPhaseIndexes(Obs(), infos, "nope", 0)->Size(), 0);
    EXPECT_EQ(BatchUtilities::FindBatch(&list, "B2"), list.mvecBatches[1]);
    EXPECT_EQ(BatchUtilities::FindBatch(&list, "b2"), nullptr);
    EXPECT_EQ(BatchUtilities::FindBatch(static_cast<BatchInfoVector*>(nullptr), "B2"), nullptr);
    EXPECT_EQ(ToStd(*BatchUtilities::GetBatchNames(list, true)), (std::vector<std::string>{"B1", "B3"}));

    ClassInfoVector phases;
    phases.push_back(std::make_shared<ClassInfo>("Feed"));
    phases.push_back(std::make_shared<ClassInfo>("Cook"));
    // Renaming keeps the first name beside the new one. The last argument of the calls below
    // chooses: false looks for Cook, given at construction, true for Heating, the current name.
    phases[1]->SetName("Heating");
    phases.push_back(std::make_shared<ClassInfo>("Feed"));
    EXPECT_EQ(BatchUtilities::FindPhase(&phases, "Cook", false), phases[1]);
    EXPECT_EQ(BatchUtilities::FindPhase(&phases, "Cook", true), nullptr);
    EXPECT_EQ(BatchUtilities::FindPhase(&phases, "Heating", true), phases[1]);
    EXPECT_EQ(BatchUtilities::FindPhase(static_cast<const ClassInfoVector*>(nullptr), "Cook", false), nullptr);
    EXPECT_EQ(BatchUtilities::FindPhaseIndex(phases, "COOK", false), 1);
    EXPECT_EQ(BatchUtilities::FindPhaseIndex(phases, "heating", true), 1);
    EXPECT_EQ(BatchUtilities::FindPhaseIndex(phases, "none", true), -1);
    EXPECT_EQ(ToStd(*BatchUtilities::GetPhaseNames(phases, false)), (std::vector<std::string>{"Feed", "Cook"}));
}

TEST_F(Batches, BlockVariablesOfPhases)
{
    Make({{"B", "P"}});
    auto& vars = project->GetVariables();
    for (unsigned int id : {21u, 22u, 23u, 24u}) {
        auto p = std::make_unique<QuantitativeVariableInfo>('v' + std::to_string(id), id, "", -1, -1,
                                                            VariableInfo::REGULAR_VARIABLE);
        if (id == 22u)
            p->SetBlock(VariableInfo::Y_BLOCK);
        if (id == 24u)
            p->SetBlock(static_cast<VariableInfo::EVariableBlock>(3));
        vars.AddVariable(std::move(p), nullptr);
    }
    // Answers are positions in this list, not identifiers. 999 belongs to no variable and is
    // passed over but keeps its place, so 23 is answered as 4. With the flag false the variables
    // left in their default block are chosen, with true the one in Y_BLOCK and also the one with
    // block value 3.
    const NCIntegralVector<unsigned int, 0u> ids{21u, 22u, 999u, 23u, 24u};
    EXPECT_EQ(ToStd(*BatchUtilities::GetBlockVariables(vars, ids, nullptr, false, nullptr)), (std::vector<int>{1, 4}));
    EXPECT_EQ(ToStd(*BatchUtilities::GetBlockVariables(vars, ids, nullptr, true, nullptr)), (std::vector<int>{2, 5}));
    ClassInfoVector one;
    one.push_back(std::make_shared<ClassInfo>("P"));
    // With P as the only phase its exclusion applies even when no name is given, so position 4
    // drops out. A name that matches no phase gives an empty answer, not null.
    one[0]->SetIncluded(23u, false);
    EXPECT_EQ(ToStd(*BatchUtilities::GetBlockVariables(vars, ids, &one, false, nullptr)), (std::vector<int>{1}));
    EXPECT_EQ(BatchUtilities::GetBlockVariables(vars, ids, &one, false, "Other")->Size(), 0);
    one.push_back(std::make_shared<ClassInfo>("Q"));
    EXPECT_EQ(ToStd(*BatchUtilities::GetBlockVariables(vars, ids, &one, false, nullptr)), (std::vector<int>{1, 4}))
        << "several phases and no name: no phase test";
    EXPECT_EQ(ToStd(*BatchUtilities::GetBlockVariables(vars, ids, &one, false, "Q")), (std::vector<int>{1, 4}));
}

TEST_F(Batches, MaturityMonotoneBySegmentAndOverallDirection)
{
    // The segments are positions 1 to 3, 4 to 5 and 6 to 8. IsMonotonic answers 0 when each runs
    // in one direction, which may differ between segments, and otherwise the number of a failing
    // segment: 5, 7, 6 from position 6 on gives 3, not 6.
    Make({{"B1", "P1"},
          {"B1", "P1"},
          {"B1", "P1"},
          {"B1", "P2"},
          {"B1", "P2"},
          {"B2", "P1"},
          {"B2", "P1"},
          {"B2", "P1"}});
    const auto Values = [](std::vector<float> v) {
        NCDataVector<float> out(static_cast<int>(v.size()));
        for (size_t i = 0; i < v.size(); ++i)
            out(static_cast<int>(i + 1), v[i]);
        return out;
    };
    EXPECT_EQ(BatchUtilities::IsMonotonic(Obs(), infos, Values({1, 2, 2, 9, 3, 5, 6, 7})), 0)
        << "rising, equal neighbours, a falling segment, a rising last one";
    EXPECT_EQ(BatchUtilities::IsMonotonic(Obs(), infos, Values({1, 3, 2, 9, 3, 5, 6, 7})), 1);
    EXPECT_EQ(BatchUtilities::IsMonotonic(Obs(), infos, Values({1, 2, 3, 4, 4, 5, 6, 7})), 0)
        << "a flat segment counts as falling and is monotone";
    EXPECT_EQ(BatchUtilities::IsMonotonic(Obs(), infos, Values({1, 2, 3, 4, 5, 5, 7, 6})), 3)
        << "the last segment is examined as well";

    EXPECT_TRUE(BatchUtilities::IsAscending(Values({}), NCIntegralVector<int, -99>()));
    // Segments [5 -99 1] (5 -> 1), [2 4] (2 -> 4), [7] skipped, [-99 8] skipped.
    const auto values = Values({5, -99, 1, 2, 4, 7, -99, 8});
    EXPECT_FALSE(BatchUtilities::IsAscending(values, NCIntegralVector<int, -99>{3, 2, 1, 2}));
    // Cut this way, the values give [5 -99], [1], [2 4], [7] and [-99 8]. Only [2 4] has two
    // values that are not missing, so its rise alone decides.
    EXPECT_TRUE(BatchUtilities::IsAscending(values, NCIntegralVector<int, -99>{2, 1, 2, 1, 2}));
}

TEST_F(Batches, DefaultPhasesOfAVariableAndQualitativeConditions)
{
    Make({{"B", "P"}});
    auto& vars = project->GetVariables();
    vars.AddVariable(std::make_unique<QuantitativeVariableInfo>("X", 31u, "", -1, -1, VariableInfo::REGULAR_VARIABLE),
                     nullptr);
    auto time = std::make_unique<QuantitativeVariableInfo>("$Time", 32u, "", -1, -1, VariableInfo::REGULAR_VARIABLE);
    time->SetBlock(VariableInfo::Y_BLOCK);
    vars.AddVariable(std::move(time), nullptr);
    auto y = std::make_unique<QuantitativeVariableInfo>("Y", 33u, "", -1, -1, VariableInfo::REGULAR_VARIABLE);
    y->SetBlock(VariableInfo::Y_BLOCK);
    vars.AddVariable(std::move(y), nullptr);
    vars.AddVariable(
        std::make_unique<QualitativeVariableInfo>("Kind", 34u, NCStringVector(std::vector<std::string>{"a", "b"}), ""),
        nullptr);

    ClassInfoVector phases;
    for (const char* name : {"P1", "P2", "P3", "P4"})
        phases.push_back(std::make_shared<ClassInfo>(name));
    // P2 has maturity variable 33, P3 is unused and P4 leaves out 31 and 32. The regular variable
    // 31 therefore belongs to P1 and P2, $Time only to P1, the one used phase that neither has a
    // maturity variable nor excludes it, and Y only to P2.
    phases[1]->SetMaturityID(33u);
    phases[2]->SetUsed(false);
    phases[3]->SetIncluded(31u, false);
    phases[3]->SetIncluded(32u, false);
    EXPECT_TRUE(BatchUtilities::GetDefaultVarClasses(nullptr, *vars.GetVariableInfo(31u)).empty());
    EXPECT_EQ(BatchUtilities::GetDefaultVarClasses(&phases, *vars.GetVariableInfo(31u)),
              (std::set<std::string>{"P1", "P2"}));
    EXPECT_EQ(BatchUtilities::GetDefaultVarClasses(&phases, *vars.GetVariableInfo(32u)), (std::set<std::string>{"P1"}))
        << "the generated time variable counts where no maturity variable is set";
    EXPECT_EQ(BatchUtilities::GetDefaultVarClasses(&phases, *vars.GetVariableInfo(33u)), (std::set<std::string>{"P2"}))
        << "another Y variable only where it is the maturity variable";

    BatchInfoVector batches;
    batches.SetBatchConditionIDs(NCIntegralVector<unsigned int, 0u>{31u, 34u});
    // Filled beforehand to show that a failed lookup leaves the vector alone and a successful one
    // replaces its contents. X fails as a quantitative variable, kind because case counts.
    std::vector<std::string> settings{"old"};
    EXPECT_FALSE(BatchUtilities::GetBatchConditionQualitativeSettings(batches, "X", settings, vars));
    EXPECT_FALSE(BatchUtilities::GetBatchConditionQualitativeSettings(batches, "kind", settings, vars));
    EXPECT_EQ(settings, (std::vector<std::string>{"old"}));
    EXPECT_TRUE(BatchUtilities::GetBatchConditionQualitativeSettings(batches, "Kind", settings, vars));
    EXPECT_EQ(settings, (std::vector<std::string>{"a", "b"}));
}

TEST_F(Batches, IdentifierFormsAnswerAsTheInfoForms)
{
    Make({{"B1", "P1"}, {"B1", "P2"}, {"B2", "P1"}, {"B2", "P1"}, {"B3", "P2"}});
    const auto uids = infos.ToUniqueIDVector();
    BatchInfoVector batches;
    for (const char* name : {"B1", "B2", "B3"})
        batches.mvecBatches.push_back(std::make_shared<BatchInfo>(name));
    EXPECT_EQ(ToStd(BatchUtilities::GetBatchIndexes(Obs(), uids, batches)),
              ToStd(BatchUtilities::GetBatchIndexes(Obs(), infos, batches)));
    int a = 0, b = 0;
    EXPECT_EQ(ToStd(*BatchUtilities::GetObsPhases(a, Obs(), uids)),
              ToStd(*BatchUtilities::GetObsPhases(b, Obs(), infos)));
    EXPECT_EQ(a, b);
    EXPECT_EQ(ToStd(*BatchUtilities::FindBatchPhaseIndexes(Obs(), uids, "B2", 0)), (std::vector<int>{3, 4}));
    NCDataVector<float> maturity(5);
    for (int i = 1; i <= 5; ++i)
        maturity(i, static_cast<float>(i % 2));
    EXPECT_EQ(BatchUtilities::IsMonotonic(Obs(), uids, maturity), BatchUtilities::IsMonotonic(Obs(), infos, maturity));
}

namespace
{
// The beginnings as the plain search finds them, one upper-bound search over
// the rest of the list from each beginning, the keys compared as text.
std::vector<int> ReferenceBeginnings(const ObservationInfoVector& infos, int iBatch, int iPhase, bool bPhase)
{
    // A gap reads as empty text, so it equals an observation with an empty name and differs from a
    // named one.
    const auto key = [&](int i, int s) { return infos[i] ? infos[i]->GetUserID(s) : std::string(); };
    const auto differs = [&](int a, int b) {
        return (bPhase && key(a, iPhase) != key(b, iPhase)) || key(a, iBatch) != key(b, iBatch);
    };
    const int n = infos.Size();
    std::vector<int> result;
    for (int p = n > 0 ? 1 : -1; p >= 1;) {
        result.push_back(p);
        // The last position and a gap are both recorded and then end the chain, so nothing after a
        // gap it lands on is found.
        if (p >= n || !infos[p])
            break;
        // The range still in question is [first, first + len) and starts at p itself. A probe that
        // differs cuts it to the part before the probe, an equal one moves first beyond it. Since
        // p equals itself, first ends at least one past p and the outer loop advances.
        int first = p, len = n - p + 1;
        while (len > 0) {
            const int half = len / 2;
            if (differs(p, first + half)) {
                len = half;
            } else {
                first += half + 1;
                len -= half + 1;
            }
        }
        p = first == n + 1 ? -1 : first;
    }
    return result;
}

// Batch and phase names of n observations: runs of random lengths, names
// drawn from a few so that a name recurs after others (where the search
// skips what it does not probe), now and then an empty name.
std::vector<std::vector<std::string>> RandomRuns(int n, int nNames, int maxRun, unsigned seed)
{
    // The standard fixes the output of mt19937 for a seed, and plain remainders avoid
    // distributions, whose results may differ between libraries, so a seed gives the same list
    // everywhere.
    std::mt19937 rng(seed);
    std::vector<std::vector<std::string>> rows;
    while (static_cast<int>(rows.size()) < n) {
        const int run = 1 + static_cast<int>(rng() % static_cast<unsigned>(maxRun));
        const int b = static_cast<int>(rng() % static_cast<unsigned>(nNames));
        const std::string batch = b == 0 ? std::string() : "Batch" + std::to_string(b);
        // The list is cut off at n rows, even within a run. Thirds of the run make its phases: for
        // a run of 5, i * 3 / 5 is 0, 0, 1, 1, 2 and gives P1 P1 P2 P2 P3, while a run of one has
        // only P1.
        for (int i = 0; i < run && static_cast<int>(rows.size()) < n; ++i)
            rows.push_back({batch, 'P' + std::to_string(1 + (i * 3) / run)});
    }
    return rows;
}
} // namespace

// The beginnings of long lists, where the search fetches ahead of its
// probes, are the plain search's: names in order, recurring names, one-row
// runs, a single observation.
TEST_F(Batches, BeginningsOfLongListsAreThePlainSearchs)
{
    struct Case
    {
        int n, nNames, maxRun;
        unsigned seed;
    };
    for (const Case& c : {Case{1, 3, 1, 1u}, Case{2, 2, 1, 2u}, Case{3, 2, 1, 3u}, Case{20000, 4, 40, 4u},
                          Case{20000, 400, 120, 5u}, Case{4097, 2, 1, 6u}, Case{30000, 30000, 600, 7u}}) {
        // Make appends to infos and adds its series after existing ones, so each case needs a new
        // project and an empty list to keep the series at 2 and 3.
        project = TestProject::Make();
        infos = ObservationInfoVector();
        Make(RandomRuns(c.n, c.nNames, c.maxRun, c.seed));
        EXPECT_EQ(Batch(), ReferenceBeginnings(infos, 2, 3, false)) << c.n << " " << c.seed;
        EXPECT_EQ(Phase(), ReferenceBeginnings(infos, 2, 3, true)) << c.n << " " << c.seed;
        EXPECT_EQ(ToStd(*BatchUtilities::GetBatchBeginnings(Obs(), infos.ToUniqueIDVector())), Batch());
    }
}

// An info list with gaps (null entries) answers as the plain search does.
TEST_F(Batches, BeginningsOverAListWithGapsAreThePlainSearchs)
{
    Make(RandomRuns(6000, 5, 50, 8u));
    std::vector<const ObservationInfo*> withGaps = infos.Infos();
    for (size_t i = 7; i < withGaps.size(); i += 997)
        withGaps[i] = nullptr;
    infos = ObservationInfoVector(withGaps);
    EXPECT_EQ(Batch(), ReferenceBeginnings(infos, 2, 3, false));
    EXPECT_EQ(Phase(), ReferenceBeginnings(infos, 2, 3, true));
}

// On a team for passes, a long list's blocks of positions each follow the
// search's chain and one ordered pass joins them: the plain search's
// beginnings on one, two and eight threads, for batches in one piece each,
// names that recur after others (the blocks' chains then miss the joined
// one), one-row runs, lists just past one and two blocks, and gaps (null
// entries), one of them just before a block.
TEST_F(Batches, BeginningsOnATeamAreThePlainSearchsOnEveryThreadCount)
{
    struct Case
    {
        int n, nNames, maxRun;
        unsigned seed;
        std::vector<int> gaps; // positions of null entries
    };
    // 8193 and 16385 are one more than 8192 and twice 8192, and the gaps at 8191, 8192 and 8193
    // lie around the same boundary. In the last case position 1 is a gap, which ends the chain at
    // once and leaves {1} as the answer.
    const std::vector<Case> cases = {
        {20000, 4, 40, 11u, {}},
        {30000, 30000, 600, 12u, {}},
        {8193, 2, 1, 13u, {}},
        {16385, 9000, 3, 14u, {}},
        {12000, 3, 9000, 15u, {}},
        {20000, 6, 50, 16u, {8192, 8193, 16000}},
        {9000, 9000, 2000, 17u, {1, 8191}},
    };
    for (const Case& c : cases) {
        project = TestProject::Make();
        infos = ObservationInfoVector();
        Make(RandomRuns(c.n, c.nNames, c.maxRun, c.seed));
        if (!c.gaps.empty()) {
            std::vector<const ObservationInfo*> withGaps = infos.Infos();
            for (const int g : c.gaps)
                withGaps[static_cast<size_t>(g) - 1] = nullptr;
            infos = ObservationInfoVector(withGaps);
        }
        const std::vector<int> batches = ReferenceBeginnings(infos, 2, 3, false);
        const std::vector<int> phases = ReferenceBeginnings(infos, 2, 3, true);
        for (const int threads : {1, 2, 8}) {
            // The scope object needs its name: an unnamed temporary would be destroyed before the
            // calls below. It lasts for one round, so each thread count gets its own team.
            const NCBlockThreads::TeamScope team(threads);
            EXPECT_EQ(Batch(), batches) << c.n << " " << c.seed << ", " << threads << " threads";
            EXPECT_EQ(Phase(), phases) << c.n << " " << c.seed << ", " << threads << " threads";
            if (c.gaps.empty()) {
                EXPECT_EQ(ToStd(*BatchUtilities::GetBatchBeginnings(Obs(), infos.ToUniqueIDVector())), batches)
                    << c.n << " " << c.seed << ", " << threads << " threads";
            }
        }
    }
}
