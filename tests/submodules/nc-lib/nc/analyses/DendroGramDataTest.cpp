// A named dendrogram: ordering and mirror flags, deep copies and the
// selection of covering subtrees by item identifiers.
#include <gtest/gtest.h>

#include "nc/results/ColumnIDs.h"
#include "nc/analyses/DendroGramData.h"
#include "submodules/nc-lib/nc/project/TableTestProject.h"

using DendroGram::DendroGramNode;

namespace
{
// Builds a fresh project for each test. The identifiers are made against that project, so Texts
// works only after SetUp has run.
class DendroGramDataTest : public ::testing::Test
{
protected:
    void SetUp() override { p = TableTestProject::Make(); }
    ColumnIDs Texts(std::vector<std::string> texts) const
    {
        return ColumnIDs(NCStringVector(texts), "h", *p, ColumnIDs::String, 0);
    }
    // Leaf 3 left of the node over 1 and 2: not in size order.
    static DendroGramNode* Tree()
    {
        // An inner node takes its height and two children, a leaf its item number. The numbers are
        // one-based positions in the identifier list.
        return new DendroGramNode(4.0f, new DendroGramNode(3),
                                  new DendroGramNode(1.0f, new DendroGramNode(1), new DendroGramNode(2)));
    }
    // Collects the leaf numbers from left to right, so one comparison shows the order of the whole
    // tree.
    static std::vector<int> Leaves(const DendroGramData& d)
    {
        std::list<int> l;
        d.GetRoot()->GetLeafs(l);
        return {l.begin(), l.end()};
    }
    std::shared_ptr<TableTestProject> p;
};
} // namespace

TEST_F(DendroGramDataTest, FlagsOrderingAndMirror)
{
    const ColumnIDs ids = Texts({"c", "a", "b"});
    DendroGramData data("tree", Tree(), &ids);
    EXPECT_EQ(data.GetSortType(), DendroGramData::BySize);
    EXPECT_FALSE(data.IsMirrored());
    EXPECT_EQ(Leaves(data), (std::vector<int>{3, 1, 2}));
    EXPECT_EQ(data.GetName(), "tree");
    // Mirroring swaps the children at each node and so reverses the complete leaf order: 3, 1, 2
    // becomes 2, 1, 3. A second call undoes it.
    data.MirrorImage();
    EXPECT_TRUE(data.IsMirrored());
    EXPECT_EQ(Leaves(data), (std::vector<int>{2, 1, 3}));
    data.MirrorImage();
    EXPECT_FALSE(data.IsMirrored());
    EXPECT_EQ(Leaves(data), (std::vector<int>{3, 1, 2}));
    data.MirrorImage();
    // Sorting a mirrored tree clears the flag as well as setting the new order.
    data.Sort(DendroGramData::ByIndex);
    EXPECT_FALSE(data.IsMirrored());
    EXPECT_EQ(data.GetSortType(), DendroGramData::ByIndex);
    EXPECT_EQ(Leaves(data), (std::vector<int>{1, 2, 3}));
    data.Sort(DendroGramData::ByHeight);
    EXPECT_EQ(Leaves(data), (std::vector<int>{3, 1, 2}));
    data.Sort(DendroGramData::BySize);
    EXPECT_EQ(Leaves(data), (std::vector<int>{3, 1, 2}));
}

TEST_F(DendroGramDataTest, CopiesAreIndependent)
{
    const ColumnIDs ids = Texts({"c", "a", "b"});
    DendroGramData data("tree", Tree(), &ids);
    DendroGramData copy(data);
    copy.MirrorImage();
    // Sorting gives 1, 2, 3 and drops the first mirroring; the second one makes it 3, 2, 1. The
    // source must show none of this, which needs separate nodes and flags.
    copy.Sort(DendroGramData::ByIndex);
    copy.MirrorImage();
    EXPECT_TRUE(copy.IsMirrored());
    EXPECT_FALSE(data.IsMirrored());
    EXPECT_EQ(Leaves(data), (std::vector<int>{3, 1, 2}));
    EXPECT_EQ(Leaves(copy), (std::vector<int>{3, 2, 1}));
    EXPECT_NE(copy.GetRoot(), data.GetRoot());
}

TEST_F(DendroGramDataTest, GetNodesCoversTheSelectedItems)
{
    // Leaf i holds the i-th item: 1 "c", 2 "a", 3 "b".
    const ColumnIDs ids = Texts({"c", "a", "b"});
    DendroGramData data("tree", Tree(), &ids);
    const DendroGramNode* pRoot = data.GetRoot();
    // The caller owns the returned list, but the nodes in it belong to the data. "a" and "c" are
    // items 2 and 1, which the right child covers exactly, so that one node is returned instead of
    // two leaves.
    std::unique_ptr<std::list<const DendroGramNode*>> nodes(data.GetNodes(Texts({"a", "c"})));
    EXPECT_EQ(*nodes, (std::list<const DendroGramNode*>{pRoot->GetRight()}));
    nodes.reset(data.GetNodes(Texts({"b", "a", "c"})));
    EXPECT_EQ(*nodes, (std::list<const DendroGramNode*>{pRoot}));
    nodes.reset(data.GetNodes(Texts({"b"})));
    EXPECT_EQ(*nodes, (std::list<const DendroGramNode*>{pRoot->GetLeft()}));
    // Unknown identifiers give an empty list and not a null pointer.
    nodes.reset(data.GetNodes(Texts({"x", "y"})));
    EXPECT_TRUE(nodes->empty());
    // The own identifiers are left as they were.
    EXPECT_FALSE(data.GetColumnIDs().IsSelectionObject());
}
