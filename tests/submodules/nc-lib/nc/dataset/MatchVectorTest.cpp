// Sorted key views and the pairing of rows for exact, nearest, forward and
// interpolated matching, with the ordering of each join type.
#include <gtest/gtest.h>

#include <cfloat>

#include "MergeTestProject.h"
#include "nc/dataset/DataMergerOptions.h"
#include "nc/dataset/DataSetInfo.h"
#include "nc/dataset/DateTimeVariableInfo.h"
#include "nc/dataset/SortedDataAccess.h"
#include "nc/util/NCError.h"
#include "utl/Exception.h"

namespace kr_test_MatchVectorTest
{

namespace
{
constexpr float kNone = -1000.0f;
using Pairs = std::vector<std::pair<float, float>>;

// A target and a source dataset with one key column each (and an optional
// group column before it).
struct KeyTables
{
    KeyTables(const std::vector<float>& t, const std::vector<float>& s, const std::vector<float>& tGroups = {},
              const std::vector<float>& sGroups = {})
    {
        target = Make("T", 1, t, tGroups, tKey, tGroup);
        source = Make("S", 2, s, sGroups, sKey, sGroup);
    }

    std::shared_ptr<NCDataSet> Make(const std::string& name, int number, const std::vector<float>& keys,
                                    const std::vector<float>& groups, unsigned int& key, unsigned int& group)
    {
        group = project->AddVar(name + "_group");
        key = project->AddVar(name + "_key");
        const int n = static_cast<int>(keys.size());
        NCDataMatrix<float> values(n, 2);
        for (int r = 1; r <= n; ++r) {
            values(r, 1, groups.empty() ? 1.0f : groups[static_cast<size_t>(r - 1)]);
            values(r, 2, keys[static_cast<size_t>(r - 1)]);
        }
        return project->AddDataSet(name, number, values, project->AddObservations(name, n), {group, key});
    }

    DataMergerOptions Options(int match, int join = DataMergerOptions::LeftJoin, bool bGroups = false) const
    {
        DataMergerOptions o;
        o.miMatchOption = match;
        o.miJoinType = join;
        if (bGroups) {
            o.mvecTargetColIDs.push_back(tGroup);
            o.mvecSourceColIDs.push_back(sGroup);
        }
        o.mvecTargetColIDs.push_back(tKey);
        o.mvecSourceColIDs.push_back(sKey);
        return o;
    }

    DataMergerOptions::MatchVector Match(const DataMergerOptions& o, bool bFinish) const
    {
        bool bCancel = false;
        const auto views = o.GetDataAccess(*target, *source, bCancel);
        return o.BuildMatchVector(*views.first, *views.second, bFinish, bCancel);
    }

    // (target key, source key) per entry; kNone for an absent side.
    Pairs Keys(const DataMergerOptions::MatchVector& v) const
    {
        const NCDataMatrix<float> t = target->GetData(false, nullptr);
        const NCDataMatrix<float> s = source->GetData(false, nullptr);
        Pairs out;
        for (const auto& [row, m] : v)
            out.emplace_back(row >= 1 ? t[row][2] : kNone, m.miRow1 >= 1 ? s[m.miRow1][2] : kNone);
        return out;
    }
    Pairs Walk(int match, int join = DataMergerOptions::LeftJoin, bool bFinish = false) const
    {
        return Keys(Match(Options(match, join), bFinish));
    }

    std::shared_ptr<MergeTestProject> project = MergeTestProject::Make();
    unsigned int tKey = 0, tGroup = 0, sKey = 0, sGroup = 0;
    std::shared_ptr<NCDataSet> target, source;
};

std::string MessageOf(const Exception& e)
{
    return e.GetMessageList().ToString(std::locale::classic());
}

// The sorted full-join order of (target row, source row) for keys (batch
// identifier, time) under exact matching.
std::vector<std::pair<int, int>> SortedFullJoin(const std::vector<std::string>& tBatches,
                                                const std::vector<float>& tTimes,
                                                const std::vector<std::string>& sBatches,
                                                const std::vector<float>& sTimes)
{
    auto project = MergeTestProject::Make();
    const int batch = project->GetObservations().AddSecondaryID("Batch");
    const auto make = [&](const std::string& p, const std::vector<std::string>& batches,
                          const std::vector<float>& times, int number, unsigned int time) {
        ObservationInfoVector obs;
        NCDataMatrix<float> values(static_cast<int>(times.size()), 1);
        for (size_t r = 0; r < batches.size(); ++r) {
            obs.push_back(project->AddObservation({p + std::to_string(r + 1), batches[r]}));
            values(static_cast<int>(r) + 1, 1, times[r]);
        }
        return project->AddDataSet(p, number, values, obs, {time}, {1, batch});
    };
    const unsigned int tTime = project->AddVar("tt");
    const unsigned int sTime = project->AddVar("st");
    auto target = make("t", tBatches, tTimes, 1, tTime);
    auto source = make("s", sBatches, sTimes, 2, sTime);
    DataMergerOptions o;
    o.miJoinType = DataMergerOptions::FullJoin;
    o.mbSortedFullJoin = true;
    o.mvecTargetColIDs = {DataMergerOptions::kPositionKey + static_cast<unsigned int>(batch), tTime};
    o.mvecSourceColIDs = {o.mvecTargetColIDs[0], sTime};
    bool bCancel = false;
    const auto views = o.GetDataAccess(*target, *source, bCancel);
    std::vector<std::pair<int, int>> order;
    for (const auto& [t, m] : o.BuildMatchVector(*views.first, *views.second, true, bCancel))
        order.emplace_back(t, m.miRow1);
    return order;
}
} // namespace

// ---- sorted key views ----------------------------------------------------------------------------

TEST(SortedDataAccess, SortsRowsStablyByKeyWithMissingValuesAsNumbers)
{
    KeyTables k({3, 1, 2, 1, -99}, {1});
    bool bCancel = false;
    const std::vector<unsigned int> keys{k.tKey};
    const SortedDataAccess view(*k.target, true, keys, bCancel);
    EXPECT_EQ(view.GetSortedRows(), (std::vector<int>{5, 2, 4, 3, 1}));
    EXPECT_EQ(view.GetAllMatchDataColumns(), std::vector<int>{2});

    // The position as first key keeps the container order.
    const std::vector<unsigned int> byPosition{DataMergerOptions::kPositionKey, k.tKey};
    const SortedDataAccess positional(*k.target, true, byPosition, bCancel);
    EXPECT_EQ(positional.GetSortedRows(), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(positional.GetAllMatchDataColumns(), (std::vector<int>{0, 2}));
}

TEST(SortedDataAccess, IdentifierKeysAreNumbersWhenTheyParseAndTextsOtherwise)
{
    auto project = MergeTestProject::Make();
    ObservationInfoVector obs;
    for (const char* id : {"10", "9", "A7", "-2.5"})
        obs.push_back(project->AddObservation({id}));
    const unsigned int v = project->AddVar("v");
    auto ds = project->AddDataSet("D", 1, NCDataMatrix<float>(4, 1, 0.0f), std::move(obs), {v});
    bool bCancel = false;
    const std::vector<unsigned int> keys{DataMergerOptions::kPositionKey + 1};
    const SortedDataAccess view(*ds, true, keys, bCancel);
    EXPECT_EQ(view.GetSortedRows(), (std::vector<int>{4, 2, 1, 3}));
    EXPECT_EQ(view.GetVal(3, 1).miKind, MatchKeyValue::Text);
    EXPECT_EQ(view.GetVal(1, 1).mdNumber, 10.0);
}

TEST(SortedDataAccess, DateTimeKeysAreSecondsSince1970)
{
    auto project = MergeTestProject::Make();
    project->GetVariables().AddVariable(
        std::make_unique<DateTimeVariableInfo>("when", 77u, DvTimeUtl::ExactFormat, "yyyy", "yyyy",
                                               DvTimeUtl::SimpDateTime(1970, 1, 1, 0, 0, 0, 0, true), DvTimeUtl::Day),
        nullptr);
    NCDataMatrix<float> values(2, 1);
    values(1, 1, 1.0f);
    values(2, 1, 0.5f);
    auto ds = project->AddDataSet("D", 1, values, project->AddObservations("d", 2), {77u});
    bool bCancel = false;
    const std::vector<unsigned int> keys{77u};
    const SortedDataAccess view(*ds, true, keys, bCancel);
    EXPECT_DOUBLE_EQ(view.GetVal(1, 1).mdNumber, 86400.0);
    EXPECT_DOUBLE_EQ(view.GetVal(2, 1).mdNumber, 43200.0);
    EXPECT_EQ(view.GetSortedRows(), (std::vector<int>{2, 1}));
}

TEST(SortedDataAccess, DistanceIsTheSignedLastKeyDifferenceWithinOneGroup)
{
    KeyTables k({5, -99, 8}, {7.5, 6}, {1, 1, 2}, {1, 2});
    bool bCancel = false;
    const std::vector<unsigned int> tk{k.tGroup, k.tKey}, sk{k.sGroup, k.sKey};
    const SortedDataAccess t(*k.target, true, tk, bCancel);
    const SortedDataAccess s(*k.source, true, sk, bCancel);
    // Sorted: target (1,-99), (1,5), (2,8); source (1,7.5), (2,6).
    EXPECT_DOUBLE_EQ(t.distance(2, 1, s), 2.5);
    EXPECT_DOUBLE_EQ(s.distance(1, 2, t), -2.5);
    EXPECT_EQ(t.distance(1, 1, s), DBL_MAX); // missing key
    EXPECT_EQ(t.distance(2, 2, s), DBL_MAX); // other group
    EXPECT_DOUBLE_EQ(t.distance(3, 2, s), -2.0);
    EXPECT_EQ(t.distance(0, 1, s), DBL_MAX); // outside the view
    EXPECT_EQ(t.distance(3, 3, s), DBL_MAX);
}

TEST(SortedDataAccess, MaxStepFromMedianAndQuartileRangeOfTheSteps)
{
    bool bCancel = false;
    KeyTables even({0, 1, 2, 3, 4}, {0});
    const std::vector<unsigned int> keys{even.tKey};
    EXPECT_DOUBLE_EQ(SortedDataAccess(*even.target, true, keys, bCancel).GetMaxStep(), 3.0);
    // Steps 1, 1, 2, 4: median 1.5, quartiles 1 and 3: (3 * 2 + 1.5) * 3.
    KeyTables uneven({0, 1, 2, 4, 8}, {0});
    const std::vector<unsigned int> keys2{uneven.tKey};
    EXPECT_DOUBLE_EQ(SortedDataAccess(*uneven.target, true, keys2, bCancel).GetMaxStep(), 22.5);
    KeyTables one({7}, {0});
    const std::vector<unsigned int> keys3{one.tKey};
    EXPECT_EQ(SortedDataAccess(*one.target, true, keys3, bCancel).GetMaxStep(), static_cast<double>(FLT_MAX));
}

TEST(SortedDataAccess, RefusesUnknownKeysAndHonoursTheCancelFlag)
{
    KeyTables k({1, 2}, {1});
    bool bCancel = false;
    const std::vector<unsigned int> foreign{k.sKey};
    try {
        SortedDataAccess view(*k.target, true, foreign, bCancel);
        FAIL() << "a variable of another dataset was accepted as key";
    } catch (const Exception& e) {
        EXPECT_EQ(MessageOf(e), "Incorrect match ID.");
    }
    bCancel = true;
    const std::vector<unsigned int> keys{k.tKey};
    EXPECT_THROW(SortedDataAccess(*k.target, true, keys, bCancel), CancelException);
}

// A view over a dataset summary reads the keys from the project's dataset:
// values of another shape than the summary's counts (a summary that no
// longer describes them) and a dataset the project no longer has are
// refused, rather than pairing the summary's rows with values that are not
// theirs or reading past the values' end.
TEST(SortedDataAccess, SummaryWhoseValuesDoNotMatchOrAreGoneIsRefused)
{
    auto project = MergeTestProject::Make();
    const unsigned int key = project->AddVar("k");
    const unsigned int other = project->AddVar("w");
    const auto Values = [](int n, int m) {
        NCDataMatrix<float> v(n, m);
        for (int r = 1; r <= n; ++r)
            for (int c = 1; c <= m; ++c)
                v(r, c, static_cast<float>(n - r + c));
        return v;
    };
    int made = 0;
    const auto Rows = [&](int n) { return project->AddObservations('o' + std::to_string(++made) + "_", n); };
    const NCDataSetInfo summary(project->AddDataSet("A", 1, Values(3, 1), Rows(3), {key}));
    ASSERT_EQ(summary.SizeObservations(), 3);
    const std::vector<unsigned int> keys{key};
    bool bCancel = false;
    {
        const SortedDataAccess view(summary, true, keys, bCancel);
        EXPECT_EQ(view.GetSortedRows(), (std::vector<int>{3, 2, 1}));
    }
    const struct
    {
        const char* name;
        int rows;
        std::vector<unsigned int> vars;
    } changed[] = {
        {"a row more", 4, {key}},
        {"a row less", 2, {key}},
        {"a column more", 3, {key, other}},
    };
    for (const auto& c : changed) {
        SCOPED_TRACE(c.name);
        project->AddDataSet("A", 1, Values(c.rows, static_cast<int>(c.vars.size())), Rows(c.rows), c.vars);
        try {
            SortedDataAccess view(summary, true, keys, bCancel);
            ADD_FAILURE() << "values of another shape were read";
        } catch (const NCError& e) {
            EXPECT_EQ(MessageOf(e), "The values of dataset 1 do not match its variables and observations.");
        }
    }
    project->DeleteDataSet(1, false, false);
    try {
        SortedDataAccess view(summary, true, keys, bCancel);
        ADD_FAILURE() << "a gone dataset was read";
    } catch (const NCError& e) {
        EXPECT_EQ(MessageOf(e), "Dataset 1 does not exist.");
    }
    // A view by position needs no values.
    const std::vector<unsigned int> byPosition{DataMergerOptions::kPositionKey};
    EXPECT_EQ(SortedDataAccess(summary, true, byPosition, bCancel).GetSortedRows(), (std::vector<int>{1, 2, 3}));
}

// ---- the merge walk ------------------------------------------------------------------------------

TEST(MatchVector, ExactPairsEqualKeysOnceEach)
{
    KeyTables k({1, 2, 2, 3}, {2, 2, 4});
    EXPECT_EQ(k.Walk(DataMergerOptions::Exact), (Pairs{{1, kNone}, {2, 2}, {2, 2}, {3, kNone}, {kNone, 4}}));
    EXPECT_EQ(k.Walk(DataMergerOptions::Exact, DataMergerOptions::LeftJoin, true),
              (Pairs{{1, kNone}, {2, 2}, {2, 2}, {3, kNone}}));
    EXPECT_EQ(k.Walk(DataMergerOptions::Exact, DataMergerOptions::Intersection, true), (Pairs{{2, 2}, {2, 2}}));
    // Without identifier keys the sorted full join places the source row
    // after the target row before it.
    DataMergerOptions o = k.Options(DataMergerOptions::Exact, DataMergerOptions::FullJoin);
    o.mbSortedFullJoin = true;
    EXPECT_EQ(k.Keys(k.Match(o, true)), (Pairs{{1, kNone}, {2, 2}, {2, 2}, {3, kNone}, {kNone, 4}}));
}

TEST(MatchVector, JoinOrderFollowsTheTargetRowsNotTheKeys)
{
    KeyTables k({3, 1, 2}, {2, 5, 3, 0});
    EXPECT_EQ(k.Walk(DataMergerOptions::Exact, DataMergerOptions::LeftJoin, true), (Pairs{{3, 3}, {1, kNone}, {2, 2}}));
    // Unsorted full join: target rows in order, then the source-only rows in
    // source row order.
    EXPECT_EQ(k.Walk(DataMergerOptions::Exact, DataMergerOptions::FullJoin, true),
              (Pairs{{3, 3}, {1, kNone}, {2, 2}, {kNone, 5}, {kNone, 0}}));
    const auto v = k.Match(k.Options(DataMergerOptions::Exact, DataMergerOptions::FullJoin), true);
    EXPECT_EQ(v[3].first, -1);
}

TEST(MatchVector, ForwardTakesTheLastSourceRowAtOrBeforeTheTarget)
{
    EXPECT_EQ(KeyTables({1, 2, 3}, {0.5, 2.5}).Walk(DataMergerOptions::Forward),
              (Pairs{{1, 0.5}, {2, kNone}, {3, 2.5}}));
    EXPECT_EQ(KeyTables({2}, {1, 1.5, 3}).Walk(DataMergerOptions::Forward), (Pairs{{kNone, 1}, {2, 1.5}, {kNone, 3}}));
    EXPECT_EQ(KeyTables({2, 4}, {2, 3}).Walk(DataMergerOptions::Forward), (Pairs{{2, 2}, {4, 3}}));
}

TEST(MatchVector, NearestPairsWithinTheMaximumStepOnly)
{
    EXPECT_EQ(KeyTables({10, 11}, {10.4f}).Walk(DataMergerOptions::Nearest), (Pairs{{10, 10.4f}, {11, kNone}}));
    EXPECT_EQ(KeyTables({10, 10.3f}, {10.4f}).Walk(DataMergerOptions::Nearest), (Pairs{{10, kNone}, {10.3f, 10.4f}}));
    // Steps of 1 give a maximum step of 3: a source row 5 away pairs with nothing.
    EXPECT_EQ(KeyTables({0, 1, 2}, {7}).Walk(DataMergerOptions::Nearest),
              (Pairs{{0, kNone}, {1, kNone}, {2, kNone}, {kNone, 7}}));
}

TEST(MatchVector, NearestAndForwardWeighTheNeighbouringRows)
{
    const struct
    {
        int match;
        std::vector<float> t, s;
        Pairs want;
    } cases[] = {
        // Target 2 lies nearer the source row 1 already taken than to 3.4,
        // although target 5 is further from 3.4.
        {DataMergerOptions::Nearest, {0, 1, 2, 5}, {1, 3.4f}, {{0, kNone}, {1, 1}, {2, kNone}, {5, 3.4f}}},
        // Target 2 is nearer 1.6 than target 1 is, but 2.1 is nearer still
        // to target 2: target 1 keeps 1.6.
        {DataMergerOptions::Nearest, {1, 2}, {1.6f, 2.1f}, {{1, 1.6f}, {2, 2.1f}}},
        // A next source row equal to the target passes the earlier one by.
        {DataMergerOptions::Forward, {2}, {1, 2}, {{kNone, 1}, {2, 2}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KeyTables(c.t, c.s).Walk(c.match), c.want) << c.t.size() << " target rows";
}

TEST(MatchVector, KeysOfDifferentGroupsAreNeverPaired)
{
    KeyTables k({1, 2, 1, 2}, {1.1f, 2.1f}, {1, 1, 2, 2}, {2, 2});
    const auto v = k.Keys(k.Match(k.Options(DataMergerOptions::Nearest, DataMergerOptions::LeftJoin, true), true));
    EXPECT_EQ(v, (Pairs{{1, kNone}, {2, kNone}, {1, 1.1f}, {2, 2.1f}}));
    const auto w = k.Match(k.Options(DataMergerOptions::Interpolated, DataMergerOptions::LeftJoin, true), true);
    EXPECT_EQ(w[0].second, DataMergerOptions::MatchResult{});
    EXPECT_EQ(w[1].second, DataMergerOptions::MatchResult{});
    EXPECT_EQ(w[3].second.miRow1, 1);
    EXPECT_EQ(w[3].second.miRow2, 2);
}

// ---- interpolation -------------------------------------------------------------------------------

TEST(MatchVector, InterpolationFindsBothNeighboursAndNeverExtrapolates)
{
    using MR = DataMergerOptions::MatchResult;
    KeyTables k({1.5f, 1.75f, 5, 2, 0.5f, -99}, {2, 1});
    const auto v = k.Match(k.Options(DataMergerOptions::Interpolated), true);
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(v[0].second, (MR{2, -0.5, 1, 0.5}));
    EXPECT_EQ(v[1].second, (MR{2, -0.75, 1, 0.25}));
    EXPECT_EQ(v[2].second, MR{}); // after the last source key
    EXPECT_EQ(v[3].second, (MR{1, 0.0, -1, 0.0}));
    EXPECT_EQ(v[4].second, MR{}); // before the first source key
    EXPECT_EQ(v[5].second, MR{}); // missing target key
}

TEST(MatchVector, InterpolationSkipsSourceRowsWithMissingKeys)
{
    using MR = DataMergerOptions::MatchResult;
    KeyTables k({1.5f}, {1, -99, 2});
    const auto v = k.Match(k.Options(DataMergerOptions::Interpolated), true);
    EXPECT_EQ(v[0].second, (MR{1, -0.5, 3, 0.5}));
}

TEST(MatchVector, InterpolationNeedsBothNeighboursWithinTheMaximumStep)
{
    // Target steps of 1 give a maximum step of 3; the source gap is 10.
    KeyTables k({1, 2, 3, 4}, {0, 10});
    const auto v = k.Match(k.Options(DataMergerOptions::Interpolated), true);
    for (const auto& e : v)
        EXPECT_EQ(e.second, DataMergerOptions::MatchResult{});
}

TEST(MatchVector, SortedFullJoinPlacesSourceRowsBesideTheirBatch)
{
    auto project = MergeTestProject::Make();
    NCObservations& obs = project->GetObservations();
    const int batch = obs.AddSecondaryID("Batch");
    const auto rows = [&](const std::string& p, const std::vector<std::string>& batches) {
        ObservationInfoVector v;
        for (size_t r = 0; r < batches.size(); ++r)
            v.push_back(project->AddObservation({p + std::to_string(r + 1), batches[r]}));
        return v;
    };
    const unsigned int tTime = project->AddVar("tt");
    const unsigned int sTime = project->AddVar("st");
    NCDataMatrix<float> tv(4, 1);
    for (int r = 1; r <= 4; ++r)
        tv(r, 1, static_cast<float>(std::vector<int>{1, 2, 1, 2}[static_cast<size_t>(r - 1)]));
    auto target = project->AddDataSet("T", 1, tv, rows("t", {"A", "A", "B", "B"}), {tTime}, {1, batch});
    NCDataMatrix<float> sv(2, 1);
    sv(1, 1, 0.0f);
    sv(2, 1, 9.0f);
    auto source = project->AddDataSet("S", 2, sv, rows("s", {"B", "A"}), {sTime}, {1, batch});
    DataMergerOptions o;
    o.miJoinType = DataMergerOptions::FullJoin;
    o.mbSortedFullJoin = true;
    o.mvecTargetColIDs = {DataMergerOptions::kPositionKey + static_cast<unsigned int>(batch), tTime};
    o.mvecSourceColIDs = o.mvecTargetColIDs;
    o.mvecSourceColIDs[1] = sTime;
    bool bCancel = false;
    const auto views = o.GetDataAccess(*target, *source, bCancel);
    const auto v = o.BuildMatchVector(*views.first, *views.second, true, bCancel);
    std::vector<std::pair<int, int>> order;
    for (const auto& [t, m] : v)
        order.emplace_back(t, m.miRow1);
    // Source row 2 (batch A, time 9) after the rows of A; source row 1
    // (batch B, time 0) before the rows of B. Both share the place between
    // the batches and keep their source row order there.
    EXPECT_EQ(order, (std::vector<std::pair<int, int>>{{1, -1}, {2, -1}, {-1, 1}, {-1, 2}, {3, -1}, {4, -1}}));
}

TEST(MatchVector, SortedFullJoinPlacesSourceRowsByTheTargetRowNumbers)
{
    using Order = std::vector<std::pair<int, int>>;
    // A batch no target row has, before all of them: before target row 1.
    EXPECT_EQ(SortedFullJoin({"B", "B"}, {1, 2}, {"A"}, {0}), (Order{{-1, 1}, {1, -1}, {2, -1}}));
    // After the batch's last time, held by target row 1 while row 2 comes
    // earlier in time: before target row 1.
    EXPECT_EQ(SortedFullJoin({"A", "A"}, {2, 1}, {"A"}, {9}), (Order{{-1, 1}, {1, -1}, {2, -1}}));
    // Before the batch's first time, held by target row 2 while the next
    // one is row 1: after target row 2.
    EXPECT_EQ(SortedFullJoin({"A", "A"}, {2, 1}, {"A"}, {0}), (Order{{1, -1}, {2, -1}, {-1, 1}}));
    // Between the times of target rows 2 and 1: after target row 1.
    EXPECT_EQ(SortedFullJoin({"A", "A"}, {3, 1}, {"A"}, {2}), (Order{{1, -1}, {-1, 1}, {2, -1}}));
}

TEST(MatchVector, RefusesKeyListsOfDifferentLengthAndStopsWhenCancelled)
{
    KeyTables k({1, 2}, {1, 2});
    bool bCancel = false;
    const std::vector<unsigned int> one{k.tKey}, two{k.sGroup, k.sKey};
    const SortedDataAccess t(*k.target, true, one, bCancel);
    const SortedDataAccess s(*k.source, true, two, bCancel);
    for (const int match : {DataMergerOptions::Exact, DataMergerOptions::Interpolated}) {
        DataMergerOptions o = k.Options(match);
        try {
            o.BuildMatchVector(t, s, true, bCancel);
            FAIL() << "key lists of different length were accepted";
        } catch (const Exception& e) {
            EXPECT_EQ(MessageOf(e), "Incorrect match settings.");
        }
    }
    for (const int match : {DataMergerOptions::Exact, DataMergerOptions::Interpolated}) {
        bCancel = false;
        const DataMergerOptions o = k.Options(match);
        const auto views = o.GetDataAccess(*k.target, *k.source, bCancel);
        bCancel = true;
        EXPECT_THROW(o.BuildMatchVector(*views.first, *views.second, true, bCancel), CancelException) << match;
    }
}
} // namespace kr_test_MatchVectorTest
