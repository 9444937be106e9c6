/*
 * Checks that change signals can be held back and announced later as one, and that slots may raise
 * signals while being called. The fixture connects recording slots, so a test raises changes on
 * fake datasets and compares the recorded lists. Between block and unblock, each kind collects in
 * its own way: values keep the first per cell, counts are summed, deletions are appended. The
 * outermost unblock announces the result for the dataset passed to it, and a null dataset gives no
 * announcement.
 */
#include <gtest/gtest.h>

#include <functional>

#include "nc/dataset/DataSetSignalFamily.h"

using namespace NCSignals;

namespace
{
// Stands in for the real dataset as the template argument; the id only lets a test tell which
// object a slot was given.
struct FakeDataset
{
    int id = 0;
};

struct Family : ::testing::Test
{
    // These slots are connected first, so a slot a test adds later runs after them unless it is
    // connected at_front.
    Family()
    {
        family.Connect(family.sDataSetValueChangedSignal, [this](FakeDataset& ds, const ChangedCells& c) {
            values.push_back(c);
            lastDs = ds.id;
        });
        family.Connect(family.sDatasetNameChangedSignal, [this](FakeDataset&, std::string n) { names.push_back(n); });
        family.Connect(family.sVarObsAddedSignal, [this](FakeDataset&, int v, int o) { added.emplace_back(v, o); });
        family.Connect(family.sVarObsDeletedSignal, [this](FakeDataset&, const DeletedItems& v, const DeletedItems& o) {
            deleted.emplace_back(v, o);
        });
        family.Connect(family.sDatasetTrimmingReset, [this](bool b) { trimming.push_back(b); });
    }
    DataSetSignalFamily<FakeDataset> family;
    FakeDataset ds1{1}, ds2{2};
    std::vector<ChangedCells> values;
    std::vector<std::string> names;
    std::vector<std::pair<int, int>> added;
    std::vector<std::pair<DeletedItems, DeletedItems>> deleted;
    std::vector<bool> trimming;
    int lastDs = 0;
};
} // namespace

TEST_F(Family, BlockedValueChangesKeepTheFirstValueOfEachCell)
{
    family.BlockDataSetValueChanged();
    family.RaiseDataSetValueChanged(ds1, {{{1, 1}, 5.0f}});
    // Cells are merged across datasets: {1,1} already holds 5 from ds1, so the 7 from ds2 is
    // dropped and only {2,1} is new.
    family.RaiseDataSetValueChanged(ds2, {{{1, 1}, 7.0f}, {{2, 1}, 3.0f}});
    family.RaiseDataSetNameChanged(ds1, "old"); // neither announced nor collected
    EXPECT_TRUE(values.empty());
    EXPECT_TRUE(names.empty());
    // The merged changes are announced with the dataset given here, not with the ones that raised
    // them, hence lastDs is 2.
    family.UnblockDataSetValueChanged(&ds2);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0], (ChangedCells{{{1, 1}, 5.0f}, {{2, 1}, 3.0f}}));
    EXPECT_EQ(lastDs, 2);
    EXPECT_TRUE(names.empty()) << "a name change made while values are blocked is dropped";
    family.RaiseDataSetNameChanged(ds1, "now");
    EXPECT_EQ(names, (std::vector<std::string>{"now"}));
}

TEST_F(Family, NestedBlocksAndUnblockWithoutBlock)
{
    family.BlockDataSetValueChanged();
    family.BlockDataSetValueChanged();
    // Two blocks need two unblocks; this one only lowers the counter from 2 to 1, so nothing is
    // announced yet.
    family.UnblockDataSetValueChanged(&ds1);
    EXPECT_TRUE(values.empty());
    family.UnblockDataSetValueChanged(&ds1);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_TRUE(values[0].empty());          // announced even when nothing changed
    family.UnblockDataSetValueChanged(&ds1); // counter stays 0 and announces again
    EXPECT_EQ(values.size(), 2u);
    // The counter is at 0 as in the call before, but without a dataset there is nothing to pass to
    // the slots.
    family.UnblockDataSetValueChanged(nullptr);
    EXPECT_EQ(values.size(), 2u);
}

TEST_F(Family, AddedCountsAccumulate)
{
    family.BlockVarObsAdded();
    family.RaiseVarObsAdded(ds1, 2, 0);
    family.RaiseVarObsAdded(ds1, 0, 3);
    family.UnblockVarObsAdded(nullptr);
    EXPECT_TRUE(added.empty()); // totals stay for the next raise
    // This raise is added to the totals held from before, 2+1 variables and 0+3 observations, and
    // goes out as one call with (3, 3).
    family.RaiseVarObsAdded(ds1, 1, 0);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0], std::make_pair(3, 3));
    family.BlockVarObsAdded();
    // Also shows that the totals were reset by the last announcement; a leftover (3, 3) would
    // cause a second call here.
    family.UnblockVarObsAdded(&ds1); // nothing collected: no call
    EXPECT_EQ(added.size(), 1u);
}

TEST_F(Family, DeletedItemsAreCollectedInOrder)
{
    family.BlockVarObsDeleted();
    family.RaiseVarObsDeleted(ds1, {{2, "v2"}}, {});
    // Variables and observations are kept in separate lists, so the observation from this raise
    // joins no entry of the first one.
    family.RaiseVarObsDeleted(ds1, {{5, "v5"}}, {{1, "o1"}});
    EXPECT_TRUE(deleted.empty());
    family.UnblockVarObsDeleted(&ds1);
    ASSERT_EQ(deleted.size(), 1u);
    EXPECT_EQ(deleted[0].first, (DeletedItems{{2, "v2"}, {5, "v5"}}));
    EXPECT_EQ(deleted[0].second, (DeletedItems{{1, "o1"}}));
    // The collected items were cleared by the announcement, so another unblock finds nothing to
    // report.
    family.UnblockVarObsDeleted(&ds1);
    EXPECT_EQ(deleted.size(), 1u);
}

TEST_F(Family, TrimmingResetAnnouncesOutermostBeginAndEnd)
{
    // Here the block itself announces: the first one sends true, the last unblock sends false, and
    // the inner pair is silent.
    family.BlockDatasetTrimmingReset();
    family.BlockDatasetTrimmingReset();
    family.UnblockDatasetTrimmingReset();
    family.UnblockDatasetTrimmingReset();
    EXPECT_EQ(trimming, (std::vector<bool>{true, false}));
}

TEST_F(Family, SlotsMayRaiseAgainOnTheSameThread)
{
    int depth = 0;
    // The lambdas in this test refer to the locals depth and order, so these signals must not be
    // raised once the body has returned.
    family.Connect(family.sVarObsAddedSignal, [&](FakeDataset& ds, int, int) {
        if (depth++ == 0)
            family.RaiseDataSetValueChanged(ds, {{{1, 1}, 0.0f}});
    });
    // The nested raise has to return normally. If a non-recursive lock were held while slots run,
    // this line would hang instead of failing.
    family.RaiseVarObsAdded(ds1, 1, 0);
    EXPECT_EQ(values.size(), 1u);
    // Front connection of the deleted signal runs before earlier slots.
    std::vector<int> order;
    family.Connect(family.sVarObsDeletedSignal,
                   [&](FakeDataset&, const DeletedItems&, const DeletedItems&) { order.push_back(2); });
    family.Connect(
        family.sVarObsDeletedSignal,
        [&](FakeDataset&, const DeletedItems&, const DeletedItems&) { order.push_back(1); }, boost::signals2::at_front);
    // Without a block, a raise with two empty lists still reaches the slots.
    family.RaiseVarObsDeleted(ds1, {}, {});
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

// A slot that raises the same signal again announces only its own change; the
// outer call's later slots still get the change that was raised first.
TEST_F(Family, ASlotRaisingAgainSeesOnlyItsOwnChange)
{
    // Each case works only on the fixture passed to it, so run and check need no captures.
    struct Case
    {
        const char* what;
        std::function<void(Family&)> run;
        std::function<void(const Family&)> check;
    };
    const std::vector<Case> cases{
        {"value changes",
         [](Family& f) {
             int depth = 0;
             // Connected in front of the recording slot, so the nested change is recorded before
             // the outer one. The counter lives in the slot's own copy of the lambda, hence
             // mutable: the second entry sees 1 and stops, which ends the recursion.
             f.family.Connect(
                 f.family.sDataSetValueChangedSignal,
                 [&f, depth](FakeDataset& ds, const ChangedCells&) mutable {
                     if (depth++ == 0)
                         f.family.RaiseDataSetValueChanged(ds, {{{9, 9}, 1.0f}});
                 },
                 boost::signals2::at_front);
             f.family.RaiseDataSetValueChanged(f.ds1, {{{1, 1}, 5.0f}});
         },
         [](const Family& f) {
             // The nested {9,9} comes first and alone, then the outer {1,1} unchanged. A buffer
             // shared by both raises would show up as merged or lost cells.
             EXPECT_EQ(f.values, (std::vector<ChangedCells>{{{{9, 9}, 1.0f}}, {{{1, 1}, 5.0f}}}));
         }},
        {"added counts",
         [](Family& f) {
             int depth = 0;
             f.family.Connect(
                 f.family.sVarObsAddedSignal,
                 [&f, depth](FakeDataset& ds, int, int) mutable {
                     if (depth++ == 0)
                         f.family.RaiseVarObsAdded(ds, 0, 7);
                 },
                 boost::signals2::at_front);
             f.family.RaiseVarObsAdded(f.ds1, 2, 3);
         },
         [](const Family& f) {
             // Sharing totals between the two raises would give (2, 10) somewhere instead of these
             // two separate pairs.
             EXPECT_EQ(f.added, (std::vector<std::pair<int, int>>{{0, 7}, {2, 3}}));
         }},
        {"deleted items",
         [](Family& f) {
             int depth = 0;
             f.family.Connect(
                 f.family.sVarObsDeletedSignal,
                 [&f, depth](FakeDataset& ds, const DeletedItems&, const DeletedItems&) mutable {
                     if (depth++ == 0)
                         f.family.RaiseVarObsDeleted(ds, {}, {{4, "o4"}});
                 },
                 boost::signals2::at_front);
             f.family.RaiseVarObsDeleted(f.ds1, {{2, "v2"}}, {});
         },
         [](const Family& f) {
             using Pair = std::pair<DeletedItems, DeletedItems>;
             // The empty halves matter as much as the filled ones: v2 must not appear in the
             // nested call, nor o4 in the outer one.
             EXPECT_EQ(f.deleted, (std::vector<Pair>{Pair{{}, {{4, "o4"}}}, Pair{{{2, "v2"}}, {}}}));
         }},
    };
    // TestBody is pure virtual in the gtest base class, so an empty override is needed to create
    // the fixture directly.
    struct Fresh : Family
    {
        void TestBody() override {}
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new fixture per case keeps the extra slots and recorded lists of one case out of the
        // next.
        Fresh f;
        c.run(f);
        c.check(f);
    }
}
