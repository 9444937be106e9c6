// Drawing, hit testing and cutting of dendrograms, the grid listing and the
// merge table (against scipy's linkage matrices).
#include <cstddef>
#include <optional>
#include <sstream>

#include <gtest/gtest.h>

#include "ClusterTestUtil.h"
#include "submodules/common-lib/utl/OnStackOf.h"
#include "nc/mat/cluster/DendroGramBuilder.h"
#include "nc/mat/cluster/DendroGramDrawer.h"
#include "nc/mat/cluster/DendroGramLister.h"
#include "nc/util/NCError.h"

using namespace DendroGram;

namespace
{
using ClusterTest::Tree;

// Writes every call as a line of text.
class Recorder : public DendroGramDrawOutput
{
public:
    // Coordinates go through the stream's default format, so whole numbers print without a decimal
    // point: 25.0f becomes "25". The expected strings in the tests rely on this.
    void DrawLine(float xs, float ys, float xe, float ye, const DendroGramNode* p) override
    {
        std::ostringstream os;
        os << "line " << xs << " " << ys << " " << xe << " " << ye << " " << Name(p);
        mCalls.push_back(os.str());
    }
    void LabelAt(const std::vector<int>& idx, float x, float y) override
    {
        std::ostringstream os;
        os << "label";
        for (int i : idx)
            os << " " << i;
        os << " at " << x << " " << y;
        mCalls.push_back(os.str());
    }
    // Stands in for text measurement. With depth 0 it reports that no rectangle is available and
    // leaves the outputs untouched; otherwise it gives a box 2 wide, centred on x, that starts at
    // y and reaches mfLabelDepth further.
    bool LabelRect(const std::vector<int>&, float x, float y, float& l, float& t, float& w, float& h) const override
    {
        if (mfLabelDepth <= 0)
            return false;
        l = x - 1;
        t = y;
        w = 2;
        h = mfLabelDepth;
        return true;
    }
    // A leaf is named by its first item, so it must hold at least one. An inner node is named by
    // its size alone, so two inner nodes of equal size would be indistinguishable in the recorded
    // calls.
    std::string Name(const DendroGramNode* p) const
    {
        if (p->IsLeaf())
            return "leaf" + std::to_string(p->GetIndices().front());
        return "node" + std::to_string(p->GetSize());
    }
    // Kept in call order, because the tests compare the sequence as well as the content.
    std::vector<std::string> mCalls;
    float mfLabelDepth = 0;
};

// Leaves [1] and [2] joined at height 2.
Tree Pair()
{
    return Tree(new DendroGramNode(2.0f, new DendroGramNode(1), new DendroGramNode(2)));
}

using NodeList = std::unique_ptr<std::list<const DendroGramNode*>>;
} // namespace

TEST(DendroGramDrawer, WorkedExampleCallSequence)
{
    Tree root = Pair();
    DendroGramDrawer drawer(*root);
    Recorder out;
    // The root's level is y = 0 and the leaves' level y = 50. Two leaves share a width of 100, so
    // each gets a slot of 50 and stands at its centre, 25 or 75.
    drawer.Draw(out, 0, 100, 0, 50);
    // The parent's crossbar comes first, then the left child before the right. Each leaf gives its
    // label and then its stem, which runs from its own level up to the parent's and carries the
    // leaf, not the parent, as its node.
    EXPECT_EQ(out.mCalls, (std::vector<std::string>{"line 25 0 75 0 node2", "label 1 at 25 50", "line 25 50 25 0 leaf1",
                                                    "label 2 at 75 50", "line 75 50 75 0 leaf2"}));
    drawer.DisplayLabels(false);
    Recorder quiet;
    drawer.Draw(quiet, 0, 100, 0, 50);
    EXPECT_EQ(quiet.mCalls,
              (std::vector<std::string>{"line 25 0 75 0 node2", "line 25 50 25 0 leaf1", "line 75 50 75 0 leaf2"}));

    // A tree of one leaf has no parent level to reach, so only the label is drawn, in the middle
    // of the width (0 to 10 gives 5).
    Tree leaf(new DendroGramNode(4));
    Recorder single;
    DendroGramDrawer(*leaf).Draw(single, 0, 10, 0, 50);
    EXPECT_EQ(single.mCalls, (std::vector<std::string>{"label 4 at 5 50"}));
}

TEST(DendroGramDrawer, HiddenShownAndZeroRootHeight)
{
    // On a width of 90 the three leaves stand at 15, 45 and 75. The inner node lies midway between
    // its leaves, at x = 30, and its height of 2 out of 4 puts it at y = 20 of 40.
    Tree root(new DendroGramNode(4.0f, new DendroGramNode(2.0f, new DendroGramNode(1), new DendroGramNode(2)),
                                 new DendroGramNode(3)));
    DendroGramDrawer drawer(*root);
    drawer.DisplayLabels(false);
    // Hiding a node removes its stem, its crossbar and everything below it.
    drawer.mHiddenNodes.insert(root->GetLeft());
    Recorder out;
    drawer.Draw(out, 0, 90, 0, 40);
    // The root's crossbar still reaches the point above the hidden node.
    EXPECT_EQ(out.mCalls, (std::vector<std::string>{"line 30 0 75 0 node3", "line 75 40 75 0 leaf3"}));
    // Emptied first so that the next drawing depends on mShownNodes alone. With a node in that
    // set, only its subtree is drawn: the root's crossbar and leaf 3 disappear, but the stem from
    // the shown node up to the root's level stays.
    drawer.mHiddenNodes.clear();
    drawer.mShownNodes.insert(root->GetLeft());
    Recorder shown;
    drawer.Draw(shown, 0, 90, 0, 40);
    EXPECT_EQ(shown.mCalls, (std::vector<std::string>{"line 15 20 45 20 node2", "line 30 20 30 0 node2",
                                                      "line 15 40 15 20 leaf1", "line 45 40 45 20 leaf2"}));

    // A root at height 0: every level is the leaves' level.
    Tree flat(new DendroGramNode(0.0f, new DendroGramNode(1), new DendroGramNode(2)));
    Recorder zero;
    DendroGramDrawer flatDrawer(*flat);
    flatDrawer.DisplayLabels(false);
    flatDrawer.Draw(zero, 0, 100, 0, 50);
    // The stems shrink to zero length but are still sent to the output, and no coordinate turns
    // into NaN through the root height of 0.
    EXPECT_EQ(zero.mCalls,
              (std::vector<std::string>{"line 25 50 75 50 node2", "line 25 50 25 50 leaf1", "line 75 50 75 50 leaf2"}));
}

TEST(DendroGramDrawer, AdjustForLabels)
{
    Tree root = Pair();
    DendroGramDrawer drawer(*root);
    Recorder out;
    float x0 = 0, x1 = 100, y0 = 0, y1 = 50;
    // The limits are passed by reference and changed in place. Without a label rectangle y1 stays
    // at 50; with a depth of 8 it moves to 50 - 8 = 42, leaving room for the labels below the
    // leaves.
    drawer.AdjustForLabels(out, x0, x1, y0, y1);
    EXPECT_EQ(y1, 50.0f);
    out.mfLabelDepth = 8;
    drawer.AdjustForLabels(out, x0, x1, y0, y1);
    EXPECT_EQ(y1, 42.0f);
    drawer.DisplayLabels(false);
    // Reset because the call before has already reduced y1 to 42.
    y1 = 50;
    drawer.AdjustForLabels(out, x0, x1, y0, y1);
    EXPECT_EQ(y1, 50.0f);
}

TEST(DendroGramDrawer, HitTests)
{
    Tree root = Pair();
    DendroGramDrawer drawer(*root);
    // The caller owns the returned list, hence the NodeList wrapper, but not the nodes in it,
    // which belong to the tree. The point (50, 1) is 1 away from the crossbar and 25 away from
    // both stems, so a tolerance of 5 finds the root alone.
    NodeList hits(drawer.HitTest(0, 100, 0, 50, 50, 1, 5, 5, false));
    EXPECT_EQ(*hits, (std::list<const DendroGramNode*>{root.get()}));
    // Near the left stem and the crossbar: the leaf lies inside the root's subtree.
    hits.reset(drawer.HitTest(0, 100, 0, 50, 26, 1, 5, 5, true));
    EXPECT_EQ(*hits, (std::list<const DendroGramNode*>{root.get()}));
    // Equally near both stems, away from the crossbar: both leaves.
    hits.reset(drawer.HitTest(0, 100, 0, 50, 50, 30, 30, 5, true));
    EXPECT_EQ(*hits, (std::list<const DendroGramNode*>{root->GetLeft(), root->GetRight()}));
    // Both stems are 25 away and the crossbar 30, all beyond the tolerance of 2. A miss gives an
    // empty list, not a null pointer.
    hits.reset(drawer.HitTest(0, 100, 0, 50, 50, 30, 2, 2, false));
    EXPECT_TRUE(hits->empty());

    // The range 0 to 40 covers the leaf at 25 but not the one at 75.
    NodeList width(drawer.WidthHitTest(0, 100, 0, 40));
    EXPECT_EQ(*width, (std::list<const DendroGramNode*>{root->GetLeft()}));
    // The ends may come in either order. Once all leaves of a node are covered, the node itself is
    // returned in place of its leaves.
    width.reset(drawer.WidthHitTest(0, 100, 100, 0));
    EXPECT_EQ(*width, (std::list<const DendroGramNode*>{root.get()}));
    // The root's own position, x = 50, lies in this range, yet nothing is hit: what counts is the
    // leaves, and both 25 and 75 are outside.
    width.reset(drawer.WidthHitTest(0, 100, 30, 70));
    EXPECT_TRUE(width->empty());
}

TEST(DendroGramDrawer, SplitByHeight)
{
    Tree root = Pair();
    DendroGramDrawer drawer(*root);
    const std::list<const DendroGramNode*> leaves{root->GetLeft(), root->GetRight()};
    // The level y is turned into a height: y = 25 lies halfway between leaves and root, so the cut
    // is at height 1, below the root's 2, and separates the leaves. At y = 60, past the leaves'
    // level, the height is negative and no cluster lies below it.
    NodeList cut(drawer.SplitByHeight(0, 50, 25));
    EXPECT_EQ(*cut, leaves);
    cut.reset(drawer.SplitByHeight(0, 50, 60));
    EXPECT_TRUE(cut->empty());
    cut.reset(drawer.SplitByHeight(0, 50, 5));
    EXPECT_EQ(*cut, leaves);
    // With the root's level on the leaves' level the cut height is +inf (or
    // NaN at that level): the root is the one cluster; beyond it, none.
    for (const float y : {50.0f, 40.0f}) {
        cut.reset(drawer.SplitByHeight(50, 50, y));
        EXPECT_EQ(*cut, (std::list<const DendroGramNode*>{root.get()})) << y;
    }
    cut.reset(drawer.SplitByHeight(50, 50, 60));
    EXPECT_TRUE(cut->empty());
    // Clusters of a cut of a bigger tree are its maximal subtrees below the cut.
    Tree big(new DendroGramNode(
        10.0f, new DendroGramNode(3.0f, new DendroGramNode(1), new DendroGramNode(2)),
        new DendroGramNode(6.0f, new DendroGramNode(1.0f, new DendroGramNode(3), new DendroGramNode(4)),
                           new DendroGramNode(5))));
    DendroGramDrawer bigDrawer(*big);
    // The left node (height 3) is below the cut and stays whole. The right one (height 6) is above
    // it and is replaced by its children, the node of height 1 and leaf 5.
    cut.reset(bigDrawer.SplitByHeight(0, 100, 50)); // height 5
    EXPECT_EQ(*cut, (std::list<const DendroGramNode*>{big->GetLeft(), big->GetRight()->GetLeft(),
                                                      big->GetRight()->GetRight()}));
}

TEST(DendroGramLister, GridOfTheWorkedExample)
{
    Tree root(new DendroGramNode(4.0f, new DendroGramNode(1.0f, new DendroGramNode(1), new DendroGramNode(2)),
                                 new DendroGramNode(3)));
    DendroGramNodeLister lister(*root);
    EXPECT_EQ(lister.mLeafOrder, (std::vector<int>{1, 2, 3}));
    // Each leaf ends a block of rows, so with one item per leaf every row is a break.
    EXPECT_EQ(lister.mRowBreaks, (std::set<int>{1, 2, 3}));
    EXPECT_EQ(lister.miRowCount, 3);
    // Leaves are in column 0 and a join is one column beyond its deeper child: the join of height
    // 1 is in column 1, the root in column 2.
    EXPECT_EQ(lister.miRootColumn, 2);
    EXPECT_EQ(lister.mCells.size(), 3u);
    EXPECT_EQ(lister.GetCellBorders(2, 1), 3);
    EXPECT_EQ(lister.GetCellValue(2, 1), 1.0f);
    EXPECT_EQ(lister.GetCellBorders(3, 1), 1);
    // The cell in row 3, column 1 has a border but no join of its own; -99 is what GetCellValue
    // gives when there is no height to show.
    EXPECT_EQ(lister.GetCellValue(3, 1), -99.0f);
    EXPECT_EQ(lister.GetCellBorders(3, 2), 3);
    EXPECT_EQ(lister.GetCellValue(3, 2), 4.0f);
    EXPECT_EQ(lister.GetCellBorders(1, 1), 0);

    DendroGramNode three;
    // A leaf of several items takes one row for each, but only the last row is a break, since the
    // items are not separated from each other.
    three.mvecIndices = {4, 5, 6};
    DendroGramNodeLister leafLister(three);
    EXPECT_EQ(leafLister.miRowCount, 3);
    EXPECT_EQ(leafLister.miRootColumn, 0);
    EXPECT_TRUE(leafLister.mCells.empty());
    EXPECT_EQ(leafLister.mRowBreaks, (std::set<int>{3}));
    int iRow = 0, iNext = 0;
    // The leaf covers rows 1 to 3, and iRow receives the middle one, 2, as the row where a parent
    // would attach.
    leafLister.ListNode(&three, iRow, iNext);
    EXPECT_EQ(iRow, 2);
}

// The chain is listed on a stack of 64 KiB, which a recursion down its 1500
// levels would overrun (a recursive listing takes 65 to 90 bytes a level
// at -O2, more with the sanitizers): a depth a recursion survives on the
// usual stack of megabytes would tell nothing, and the listing's cells grow
// as the depth squared.
TEST(DendroGramLister, DeepChainsAreListedWithoutRecursion)
{
    constexpr int kDepth = 1500;
    DendroGramNode* pRoot = new DendroGramNode(1);
    // Every step puts a new leaf on the left and the whole chain so far on the right. The last
    // leaf added therefore comes first in the leaf order, and the root ends up 1499 columns from
    // the deepest leaves.
    for (int i = 2; i <= kDepth; ++i)
        pRoot = new DendroGramNode(static_cast<float>(i), new DendroGramNode(i), pRoot);
    Tree root(pRoot);
    std::optional<DendroGramNodeLister> lister;
    // Only the construction runs on the small stack. The optional lives outside the lambda, so the
    // result can still be examined afterwards.
    krtest::OnStackOf(std::size_t{64} << 10, [&] { lister.emplace(*root); });
    ASSERT_TRUE(lister.has_value());
    EXPECT_EQ(lister->miRowCount, kDepth);
    EXPECT_EQ(lister->miRootColumn, kDepth - 1);
    EXPECT_EQ(lister->mLeafOrder.front(), kDepth);
}

TEST(DendroGramLister, MergeTableOfTheWorkedExample)
{
    Tree root(new DendroGramNode(4.0f, new DendroGramNode(1.0f, new DendroGramNode(1), new DendroGramNode(2)),
                                 new DendroGramNode(3)));
    // Heights and the left item lists start with old contents of the wrong size, to show that
    // CreateMergeData replaces what it is given instead of appending.
    NCDataVector<float> heights(5, 7.0f);
    NCIntegralVector<unsigned int, 0> left, right, merge;
    std::vector<std::vector<unsigned int>> ll{{9}}, rl;
    CreateMergeData(*root, heights, left, right, merge, &ll, &rl);
    ASSERT_EQ(heights.Size(), 2);
    EXPECT_EQ(heights[1], 1.0f);
    EXPECT_EQ(heights[2], 4.0f);
    // Leaves have the numbers 1 to 3 and joins continue from 4, in order of height. The first join
    // makes 4 out of leaves 1 and 2; the second makes 5 out of cluster 4 and leaf 3.
    EXPECT_EQ(left[1], 1u);
    EXPECT_EQ(right[1], 2u);
    EXPECT_EQ(merge[1], 4u);
    EXPECT_EQ(left[2], 4u);
    EXPECT_EQ(right[2], 3u);
    EXPECT_EQ(merge[2], 5u);
    // Item lists are filled only for sides that are leaves. The second join's left side is the
    // earlier join 4, so its entry stays empty.
    EXPECT_EQ(ll, (std::vector<std::vector<unsigned int>>{{1}, {}}));
    EXPECT_EQ(rl, (std::vector<std::vector<unsigned int>>{{2}, {3}}));
    // The two item lists must be given together or both be null; one alone is refused.
    EXPECT_THROW(CreateMergeData(*root, heights, left, right, merge, &ll, nullptr), NCInternalError);

    Tree leaf(new DendroGramNode(1));
    // One leaf means no joins, so the results still held from the call above must be emptied.
    CreateMergeData(*leaf, heights, left, right, merge, &ll, &rl);
    EXPECT_EQ(heights.Size(), 0);
    EXPECT_TRUE(ll.empty());
}

// A leaf without items (only a default-made node is one) has no smallest
// item: it ranks as item 0, before every other leaf.
TEST(DendroGramLister, AnEmptyLeafRanksBeforeEveryOtherLeaf)
{
    Tree root(new DendroGramNode(2.0f, new DendroGramNode(1.0f, new DendroGramNode(3), new DendroGramNode()),
                                 new DendroGramNode(1)));
    NCDataVector<float> heights;
    NCIntegralVector<unsigned int, 0> left, right, merge;
    std::vector<std::vector<unsigned int>> ll, rl;
    CreateMergeData(*root, heights, left, right, merge, &ll, &rl);
    ASSERT_EQ(heights.Size(), 2);
    EXPECT_EQ(heights[1], 1.0f);
    // Leaf numbers are ranks by smallest item, not the items themselves: the empty leaf is 1, leaf
    // [1] is 2 and leaf [3] is 3.
    EXPECT_EQ(left[1], 3u);  // leaf [3]
    EXPECT_EQ(right[1], 1u); // the empty leaf
    EXPECT_EQ(merge[1], 4u);
    EXPECT_EQ(left[2], 4u);
    EXPECT_EQ(right[2], 2u); // leaf [1]
    EXPECT_EQ(ll, (std::vector<std::vector<unsigned int>>{{3}, {}}));
    // The first entry is empty because that leaf has no items, whereas the empty entry in ll
    // stands for a join. The lists alone cannot tell the two apart; the cluster numbers do.
    EXPECT_EQ(rl, (std::vector<std::vector<unsigned int>>{{}, {1}}));
}

TEST(DendroGramLister, MergeTableIdsAreScipysPlusOne)
{
    // Without tied distances (wine, gasoline) the joins come in scipy's order.
    for (const std::string name : {"wine.txt", "gasoline.txt"}) {
        auto ref = ClusterTest::Read(name);
        const auto X = ClusterTest::ToMatrix(ref["X"]);
        SingleLinkageDistanceCalculator calc;
        Tree root(GetDendroGram(X, calc, nullptr, nullptr));
        NCDataVector<float> heights;
        NCIntegralVector<unsigned int, 0> left, right, merge;
        CreateMergeData(*root, heights, left, right, merge, nullptr, nullptr);
        const auto& z = ref["single"];
        ASSERT_EQ(heights.Size(), static_cast<int>(z.size()));
        const unsigned int N = static_cast<unsigned int>(X.SizeRows());
        for (int k = 1; k <= heights.Size(); ++k) {
            // The vectors of the merge table count from 1, the reference rows from 0. Each row
            // holds the two cluster numbers and then the distance.
            const auto& row = z[static_cast<std::size_t>(k - 1)];
            // Compared as sets, since which cluster is left or right may differ from scipy. Its
            // numbers start at 0, with joins from N on, so adding 1 maps both its leaves and its
            // joins to the numbers used here.
            const std::set<unsigned int> expected{static_cast<unsigned int>(row[0]) + 1,
                                                  static_cast<unsigned int>(row[1]) + 1};
            EXPECT_EQ((std::set<unsigned int>{left[k], right[k]}), expected) << name << " join " << k;
            EXPECT_EQ(merge[k], N + static_cast<unsigned int>(k));
            // The tolerance is relative to the height, as the heights here are single precision.
            EXPECT_NEAR(heights[k], row[2], 2e-5 * row[2]);
        }
        // Mirroring swaps the sides and nothing else.
        NCIntegralVector<unsigned int, 0> left2, right2, merge2;
        // Mirrors the tree in place, so the table from before must already be stored in left and
        // right.
        root->MirrorImage();
        CreateMergeData(*root, heights, left2, right2, merge2, nullptr, nullptr);
        for (int k = 1; k <= heights.Size(); ++k) {
            EXPECT_EQ(left2[k], right[k]);
            EXPECT_EQ(right2[k], left[k]);
        }
    }
}
