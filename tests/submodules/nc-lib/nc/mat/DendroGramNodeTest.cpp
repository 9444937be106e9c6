// The dendrogram node tree: layout, reorderings, selection, equality,
// splitting and the two stored forms (golden bytes written with struct).
#include <sstream>

#include <gtest/gtest.h>

#include "ClusterTestUtil.h"
#include "nc/mat/cluster/DendroGramNode.h"
#include "nc/util/NCError.h"

using DendroGram::DendroGramNode;

namespace
{
// Builds a leaf with several indices by filling the fields of an empty node. The caller gets a raw
// pointer and must hand it to a parent node or a Tree, which then owns it.
DendroGramNode* Leaf(std::vector<int> indices, std::uint32_t tag = 0)
{
    auto* p = new DendroGramNode();
    p->mvecIndices = std::move(indices);
    p->SetTag(tag);
    return p;
}

// ((1, 2) at 1, [3, 5]) at 3, root tag 9, leaf [3, 5] tag 4.
DendroGramNode* SmallTree()
{
    // The inner join goes straight into the root as its left child, so releasing the root releases
    // all five nodes.
    auto* p12 = new DendroGramNode(1.0f, new DendroGramNode(1), new DendroGramNode(2));
    auto* pRoot = new DendroGramNode(3.0f, p12, Leaf({3, 5}, 4));
    pRoot->SetTag(9);
    return pRoot;
}

using ClusterTest::Tree;

// The golden bytes arrive as numbers held in doubles, each of which must be a whole value from 0
// to 255. The step through unsigned char keeps values from 128 up valid where char is signed.
std::string Bytes(const std::vector<double>& v)
{
    std::string s;
    for (double d : v)
        s.push_back(static_cast<char>(static_cast<unsigned char>(d)));
    return s;
}

// Gives the indices in drawing order, left subtree before right, so a test can see which joins
// were swapped.
std::vector<int> LeafList(const DendroGramNode& r)
{
    std::list<int> l;
    r.GetLeafs(l);
    return {l.begin(), l.end()};
}
} // namespace

TEST(DendroGramNode, LayoutOfTwoAndThreeLeaves)
{
    Tree pair(new DendroGramNode(3.0f, new DendroGramNode(1), new DendroGramNode(2)));
    EXPECT_EQ(pair->GetSize(), 2);
    EXPECT_FLOAT_EQ(pair->GetXOffset(), 0.5f);
    EXPECT_EQ(pair->GetLeft()->GetParent(), pair.get());
    // The new root takes over the pair, so the Tree must give it up first or both would delete it.
    // The raw pointer stays usable for the checks below while root lives.
    DendroGramNode* pPair = pair.release();
    Tree root(new DendroGramNode(4.0f, pPair, new DendroGramNode(3)));
    EXPECT_EQ(root->GetSize(), 3);
    // An x offset is the midpoint of the two children's positions as a fraction of the node's
    // width. The pair sits at 0.5 * 2 = 1 and the leaf at 2 + 0.5 = 2.5, so the root is at 1.75 /
    // 3 = 7/12.
    EXPECT_NEAR(root->GetXOffset(), 7.0 / 12.0, 1e-6);
    // Heights are divided by the root's height of 4, so 4 becomes 1 and 3 becomes 0.75, while a
    // leaf reads -0.5 afterwards.
    root->Normalise();
    EXPECT_FLOAT_EQ(root->GetHeight(), 1.0f);
    EXPECT_FLOAT_EQ(pPair->GetHeight(), 0.75f);
    EXPECT_FLOAT_EQ(pPair->GetLeft()->GetHeight(), -0.5f);
}

TEST(DendroGramNode, LoneLeafIsUnchangedByEveryOperation)
{
    Tree leaf(Leaf({4, 7}));
    leaf->SortBySize();
    leaf->SortByHeight();
    leaf->SortByIndex();
    leaf->MirrorImage();
    leaf->Normalise();
    EXPECT_EQ(LeafList(*leaf), (std::vector<int>{4, 7}));
    EXPECT_FLOAT_EQ(leaf->GetXOffset(), 0.5f);
    // The list starts with an entry to show that GetLeafs appends and does not clear what the
    // caller passed in.
    std::list<int> l{1};
    leaf->GetLeafs(l);
    EXPECT_EQ(l, (std::list<int>{1, 4, 7}));
    Tree other(new DendroGramNode(4));
    EXPECT_TRUE(leaf->IsSubNode(leaf.get()));
    EXPECT_FALSE(leaf->IsSubNode(other.get()));
    std::ostringstream os;
    leaf->Serialize(os);
    EXPECT_EQ(os.str().size(), 1u + 4 + 4 + 8 + 4);
}

TEST(DendroGramNode, ReorderingsSwapByTheirRules)
{
    // The leaves start in the order 3, 4, 2, 1. The join of 3 and 4 is higher than the join above
    // it, so sorting by height has an inner node to move there.
    auto make = [] {
        auto* p3 = new DendroGramNode(2.0f, new DendroGramNode(5.0f, new DendroGramNode(3), new DendroGramNode(4)),
                                      new DendroGramNode(2));
        return Tree(new DendroGramNode(6.0f, p3, new DendroGramNode(1)));
    };
    Tree bySize = make();
    bySize->SortBySize();
    // The smaller child goes left: the root swaps (3 against 1), then the node below it (2 against
    // 1). Leaves 3 and 4 tie and keep their order.
    EXPECT_EQ(LeafList(*bySize), (std::vector<int>{1, 2, 3, 4}));
    Tree byHeight = make();
    byHeight->SortByHeight();
    EXPECT_EQ(LeafList(*byHeight), (std::vector<int>{1, 2, 3, 4}));
    Tree byIndex = make();
    byIndex->SortByIndex();
    EXPECT_EQ(LeafList(*byIndex), (std::vector<int>{1, 2, 3, 4}));
    Tree mirrored = make();
    mirrored->MirrorImage();
    // Mirroring swaps the children of every join without comparing them, so the order is exactly
    // reversed and 4 comes before 3, unlike after the sorts.
    EXPECT_EQ(LeafList(*mirrored), (std::vector<int>{1, 2, 4, 3}));
    // After every swap the x offsets equal a fresh build of the same shape.
    Tree fresh(
        new DendroGramNode(6.0f, new DendroGramNode(1),
                           new DendroGramNode(2.0f, new DendroGramNode(2),
                                              new DendroGramNode(5.0f, new DendroGramNode(4), new DendroGramNode(3)))));
    EXPECT_TRUE(*mirrored == *fresh);
    EXPECT_NEAR(mirrored->GetXOffset(), fresh->GetXOffset(), 1e-7);
}

TEST(DendroGramNode, GetNodesReturnsMaximalSelectedSubtrees)
{
    Tree root(new DendroGramNode(2.0f, new DendroGramNode(1.0f, new DendroGramNode(1), new DendroGramNode(2)),
                                 new DendroGramNode(3)));
    // GetNodes returns a list the caller must delete, but the nodes in it still belong to the
    // tree. Indices 1 and 2 cover the whole left join, so that join is returned instead of its two
    // leaves.
    std::unique_ptr<std::list<const DendroGramNode*>> nodes(root->GetNodes({1, 2}));
    ASSERT_EQ(nodes->size(), 1u);
    EXPECT_EQ(nodes->front(), root->GetLeft());
    nodes.reset(root->GetNodes({1, 2, 3}));
    ASSERT_EQ(nodes->size(), 1u);
    EXPECT_EQ(nodes->front(), root.get());
    // Leaves 2 and 3 lie under different joins, and neither the left join nor the root is fully
    // selected, so each leaf is returned by itself.
    nodes.reset(root->GetNodes({2, 3}));
    EXPECT_EQ(*nodes, (std::list<const DendroGramNode*>{root->GetLeft()->GetRight(), root->GetRight()}));
    // A leaf holding 1 and 4 is only partly covered by the selection of 1, and a leaf is never
    // returned for a part of its indices.
    Tree partial(new DendroGramNode(1.0f, Leaf({1, 4}), new DendroGramNode(2)));
    nodes.reset(partial->GetNodes({1}));
    EXPECT_TRUE(nodes->empty());
}

TEST(DendroGramNode, EqualityTolerancesAndTags)
{
    Tree a(SmallTree());
    Tree b(SmallTree());
    // Tags take no part in equality, so trees that differ only in them still compare equal.
    b->SetTag(1);
    b->GetRight()->SetTag(2);
    EXPECT_TRUE(*a == *b);
    Tree x1(new DendroGramNode(1));
    Tree x2(new DendroGramNode(1));
    // The offset differs from a leaf's 0.5 by 4e-6, which is within the tolerance; the difference
    // of 0.5 below is not.
    x2->mfXOffset = 0.500004f;
    EXPECT_TRUE(*x1 == *x2);
    x2->mfXOffset = 0.0f;
    EXPECT_FALSE(*x1 == *x2);
    // A height of zero equals no other height, however small, so a fixed absolute tolerance would
    // break this.
    Tree h0(new DendroGramNode(0.0f, new DendroGramNode(1), new DendroGramNode(2)));
    Tree h1(new DendroGramNode(1e-9f, new DendroGramNode(1), new DendroGramNode(2)));
    EXPECT_FALSE(*h0 == *h1);
    Tree c(SmallTree());
    c->GetRight()->mvecIndices = {3, 6};
    EXPECT_FALSE(*a == *c);
    EXPECT_FALSE(*a == *x1);
}

TEST(DendroGramNode, IsSubNode)
{
    Tree root(SmallTree());
    // The argument is the node looked for below the object, at any depth. A node counts as its own
    // sub node, but a parent is not one of its child's.
    EXPECT_TRUE(root->IsSubNode(root->GetLeft()->GetRight()));
    EXPECT_TRUE(root->IsSubNode(root.get()));
    EXPECT_FALSE(root->GetLeft()->IsSubNode(root->GetRight()));
    EXPECT_FALSE(root->GetLeft()->IsSubNode(root.get()));
}

TEST(DendroGramNode, SplitMakesTwoLeavesAndRaisesAncestorSizes)
{
    Tree root(new DendroGramNode(5.0f, Leaf({2, 4, 9}), new DendroGramNode(1)));
    DendroGramNode* pLeaf = root->GetLeft();
    // The named indices go to the left child and the rest to the right in their old order. The
    // node itself turns into the join, so the root's pointer to it stays valid.
    pLeaf->Split({4}, 0.2f);
    ASSERT_FALSE(pLeaf->IsLeaf());
    EXPECT_EQ(pLeaf->GetLeft()->GetIndices(), (std::vector<int>{4}));
    EXPECT_EQ(pLeaf->GetRight()->GetIndices(), (std::vector<int>{2, 9}));
    EXPECT_EQ(pLeaf->GetSize(), 2);
    EXPECT_FLOAT_EQ(pLeaf->GetHeight(), 0.2f);
    // The root's size follows its children, and its x offset with it.
    EXPECT_EQ(root->GetSize(), 3);
    // Equality also compares x offsets: the root must have moved from 0.5 to 7/12 now that its
    // left side is two leaves wide.
    Tree fresh(new DendroGramNode(5.0f, new DendroGramNode(0.2f, Leaf({4}), Leaf({2, 9})), new DendroGramNode(1)));
    EXPECT_TRUE(*root == *fresh);

    Tree leaf(Leaf({2, 4, 9}));
    // Refused in turn are an index the leaf does not hold, a split that leaves the right side
    // empty, one that leaves the left side empty, and a node that is not a leaf.
    EXPECT_THROW(leaf->Split({5}, 1.0f), NCInternalError);
    EXPECT_THROW(leaf->Split({2, 4, 9}, 1.0f), NCInternalError);
    EXPECT_THROW(leaf->Split({}, 1.0f), NCInternalError);
    EXPECT_THROW(root->Split({1}, 1.0f), NCInternalError);
    // A refused split leaves the leaf as it was.
    EXPECT_EQ(leaf->GetIndices(), (std::vector<int>{2, 4, 9}));
}

TEST(DendroGramNode, RecordsMatchGoldenBytes)
{
    auto ref = ClusterTest::Read("records.txt");
    Tree leaf(Leaf({2, 4, 9}, 7));
    std::ostringstream os;
    leaf->Serialize(os);
    EXPECT_EQ(os.str(), Bytes(ClusterTest::Flat(ref["leaf"])));
    Tree inner(new DendroGramNode(1.5f, new DendroGramNode(1), new DendroGramNode(2)));
    // Offset and size are set to values the constructor would not compute (0.5 and 2), which shows
    // that the record holds the fields as they stand.
    inner->mfXOffset = 0.25f;
    inner->miSize = 4;
    inner->SetTag(3);
    std::ostringstream os2;
    inner->Serialize(os2);
    EXPECT_EQ(os2.str(), Bytes(ClusterTest::Flat(ref["inner"])));
    // The record read back gives the same fields.
    std::istringstream is(os2.str());
    DendroGramNode read;
    // DeSerialize reads a single record, and this stream has none for the children. The size is
    // therefore checked as the stored field, 4, not as a count of leaves.
    ASSERT_TRUE(read.DeSerialize(is));
    EXPECT_FALSE(read.IsLeaf());
    EXPECT_FLOAT_EQ(read.GetHeight(), 1.5f);
    EXPECT_EQ(read.GetStoredSize(), 4);
    EXPECT_EQ(read.GetTag(), 3u);
}

TEST(DendroGramNode, StreamedTreeMatchesGoldenBytesAndReadsBack)
{
    auto ref = ClusterTest::Read("records.txt");
    Tree root(SmallTree());
    const std::string bytes = ClusterTest::StreamBytes(*root);
    EXPECT_EQ(bytes, Bytes(ClusterTest::Flat(ref["stream"])));
    Tree read(new DendroGramNode());
    std::istringstream is(bytes);
    is >> *read;
    ASSERT_FALSE(is.fail());
    EXPECT_TRUE(*read == *root);
    // Tags need their own checks because the comparison above ignores them.
    EXPECT_EQ(read->GetTag(), 9u);
    EXPECT_EQ(read->GetRight()->GetTag(), 4u);
    EXPECT_EQ(read->GetLeft()->GetParent(), read.get());
    // Reading into an inner node replaces its subtrees.
    std::istringstream again(bytes);
    again >> *read;
    EXPECT_TRUE(*read == *root);
}

TEST(DendroGramNode, DamagedStreamsAreRefusedCleanly)
{
    Tree root(SmallTree());
    const std::string bytes = ClusterTest::StreamBytes(*root);
    // Version 2 of the record.
    std::string v2 = bytes;
    // The version is at byte 8 of the 17 bytes that precede the root's record.
    v2[8] = 2;
    Tree a(new DendroGramNode());
    std::istringstream is2(v2);
    is2 >> *a;
    EXPECT_TRUE(is2.fail());
    // Every truncation fails and leaves a tree that can be released.
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        // Each pass needs a new node, whose destructor then runs on whatever was read before the
        // cut. Lengths run from an empty stream to one byte short.
        Tree t(new DendroGramNode());
        std::istringstream is(bytes.substr(0, n));
        is >> *t;
        EXPECT_TRUE(is.fail()) << n;
    }
    // A leaf claiming far more indices than the bytes that follow.
    std::string huge = bytes;
    // The stream ends with the right leaf, whose last fields are the count (4 bytes), two indices
    // (8) and the tag (4).
    const std::size_t nLeafCount = bytes.size() - 4 - 8 - 4; // count of the last leaf
    // With the low byte first this is the count's highest byte, so 2 becomes 0x7f000002, over two
    // billion. The reader must set the fail state; an exception from trying to allocate that much
    // would fail the test.
    huge[nLeafCount + 3] = 0x7f;
    Tree t(new DendroGramNode());
    std::istringstream ish(huge);
    ish >> *t;
    EXPECT_TRUE(ish.fail());
    // An inner size that does not match the tree below it.
    std::string size = bytes;
    // The tree below the root has three leaves, so a stored size of 7 contradicts it.
    size[26] = 7; // the root record begins at byte 17: flag, x, height, size
    Tree s(new DendroGramNode());
    std::istringstream iss(size);
    iss >> *s;
    EXPECT_TRUE(iss.fail());
}

TEST(DendroGramNode, DeepChainsNeedNoRecursion)
{
    // A chain of 200,000 joins: copying, sorting, comparing, streaming and
    // destroying walk it with explicit stacks.
    DendroGramNode* pRoot = new DendroGramNode(1);
    // Each pass puts the tree so far on the left and a new leaf on the right, so leaf 1 ends up
    // deepest and the depth grows with every join.
    for (int i = 2; i <= 200000; ++i)
        pRoot = new DendroGramNode(static_cast<float>(i), pRoot, new DendroGramNode(i));
    Tree root(pRoot);
    Tree copy(new DendroGramNode(*root));
    EXPECT_TRUE(*copy == *root);
    // Sorting moves the long side of each join to the right and mirroring moves it back, so both
    // have to reach the bottom of the chain. The size must not change.
    copy->SortBySize();
    copy->MirrorImage();
    EXPECT_EQ(copy->GetSize(), 200000);
    Tree read(new DendroGramNode());
    std::istringstream is(ClusterTest::StreamBytes(*root));
    is >> *read;
    EXPECT_TRUE(*read == *root);
}
