/*
 * Turns a dendrogram into a sparse grid and, separately, into a merge table. The constructor runs
 * ListNode over the whole tree: ListLeaf hands out rows from a running counter, and Join puts an
 * inner node one column beyond its deeper child, so both children have to be laid out before it.
 * The two getters read mCells and return defaults for cells that were not touched. CreateMergeData
 * uses none of this state; it walks the tree itself, sorts the nodes and numbers leaves before
 * joins.
 */
#include "nc/mat/cluster/DendroGramLister.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"

using NCMissing::kMis;

namespace DendroGram
{
DendroGramNodeLister::DendroGramNodeLister(const DendroGramNode& rRoot)
{
    int iRow = 0;
    int iNextRow = 0;
    miRootColumn = ListNode(&rRoot, iRow, iNextRow);
    miRowCount = iNextRow;
}

// rNextRow is the number of rows already taken, so a leaf of c items occupies rows rNextRow + 1 to
// rNextRow + c and reports a middle one. With 3 rows taken and 2 items this is ceil(8 * 0.5) = 4,
// out of rows 4 and 5. A leaf without items takes no row.
int DendroGramNodeLister::ListLeaf(const DendroGramNode* pNode, int& rRow, int& rNextRow)
{
    const auto& indices = pNode->GetIndices();
    const int c = static_cast<int>(indices.size());
    mLeafOrder.insert(mLeafOrder.end(), indices.begin(), indices.end());
    rRow = static_cast<int>(std::ceil((2.0 * rNextRow + c) * 0.5));
    rNextRow += c;
    mRowBreaks.insert(rNextRow);
    return 0;
}

// The child in the lower column is extended to the column of the deeper one before the two are
// joined. With cl = 0 and cr = 2, row rl gets bit 1 in columns 1 and 2, row rr gets nothing here,
// and the join goes to column 3.
int DendroGramNodeLister::Join(const DendroGramNode* pNode, int cl, int rl, int cr, int rr, int& rRow)
{
    const int m = std::max(cl, cr);
    for (int c = cl + 1; c <= m; ++c)
        mCells[{rl, c}].miBorders |= 1;
    for (int c = cr + 1; c <= m; ++c)
        mCells[{rr, c}].miBorders |= 1;
    const int J = m + 1;
    // Row rl itself is left out. For children at rows 1 and 2 only row 2 gets bit 2; the join row
    // is ceil(3 / 2.0) = 2, so that one cell ends up with borders 3 and the join height.
    for (int r = rl + 1; r <= rr; ++r)
        mCells[{r, J}].miBorders |= 2;
    const int iJoinRow = static_cast<int>(std::ceil(static_cast<double>(static_cast<float>(rl + rr)) / 2.0));
    CellInfo& rCell = mCells[{iJoinRow, J}];
    rCell.miBorders |= 1;
    rCell.mfValue = pNode->GetHeight();
    rRow = iJoinRow;
    return J;
}

int DendroGramNodeLister::ListNode(const DendroGramNode* pNode, int& rRow, int& rNextRow)
{
    // The layout of a subtree needs its children's columns and rows first:
    // frames on an explicit stack stand in for the recursion, with the same
    // order of visits (left subtree, right subtree, join).
    struct Frame
    {
        const DendroGramNode* p;
        int iStage;
        int cl;
        int rl;
    };
    std::vector<Frame> stack;
    stack.push_back({pNode, 0, 0, 0});
    int iColumn = 0;
    int iRow = 0;
    while (!stack.empty()) {
        // This reference dies with the next push_back, so the stage and the left child's results
        // are stored in the frame before the child is pushed.
        Frame& f = stack.back();
        if (f.p->IsLeaf()) {
            iColumn = ListLeaf(f.p, iRow, rNextRow);
            stack.pop_back();
        } else if (f.iStage == 0) {
            f.iStage = 1;
            stack.push_back({f.p->GetLeft(), 0, 0, 0});
        } else if (f.iStage == 1) {
            f.iStage = 2;
            f.cl = iColumn;
            f.rl = iRow;
            stack.push_back({f.p->GetRight(), 0, 0, 0});
        } else {
            // iRow goes in twice: by value as the right child's row and by reference as the
            // result. Join may therefore overwrite it without disturbing its own input.
            iColumn = Join(f.p, f.cl, f.rl, iColumn, iRow, iRow);
            stack.pop_back();
        }
    }
    rRow = iRow;
    return iColumn;
}

int DendroGramNodeLister::GetCellBorders(int iRow, int iColumn) const
{
    auto it = mCells.find({iRow, iColumn});
    return it == mCells.end() ? 0 : it->second.miBorders;
}

float DendroGramNodeLister::GetCellValue(int iRow, int iColumn) const
{
    auto it = mCells.find({iRow, iColumn});
    return it == mCells.end() ? kMis : it->second.mfValue;
}

void CreateMergeData(const DendroGramNode& rRoot, NCDataVector<float>& rHeights,
                     NCIntegralVector<unsigned int, 0>& rLeftIds, NCIntegralVector<unsigned int, 0>& rRightIds,
                     NCIntegralVector<unsigned int, 0>& rMergeIds,
                     std::vector<std::vector<unsigned int>>* pLeftLeafIndices,
                     std::vector<std::vector<unsigned int>>* pRightLeafIndices)
{
    if ((pLeftLeafIndices == nullptr) != (pRightLeafIndices == nullptr))
        throw NCInternalError("DendroGram::CreateMergeData");
    std::vector<ListMergeData> leaves;
    std::vector<ListMergeData> joins;
    std::vector<const DendroGramNode*> stack{&rRoot};
    while (!stack.empty()) {
        const DendroGramNode* p = stack.back();
        stack.pop_back();
        if (p->IsLeaf()) {
            const auto& idx = p->GetIndices();
            leaves.push_back({p, idx.empty() ? 0u : static_cast<std::uint32_t>(idx.front())});
        } else {
            // The right child is pushed first so that the left one is popped first; the stable
            // sorts below fall back on this left-to-right order.
            joins.push_back({p, 0});
            stack.push_back(p->GetRight());
            stack.push_back(p->GetLeft());
        }
    }
    // Leaves by smallest item; joins by height, then size (a stable order,
    // so that equal heights and sizes keep the order of the walk).
    std::stable_sort(leaves.begin(), leaves.end(),
                     [](const ListMergeData& a, const ListMergeData& b) { return a.miID < b.miID; });
    // The size matters for more than looks: a child as high as its parent has fewer leaves, so it
    // still sorts before the parent and has its id when the parent looks it up.
    std::stable_sort(joins.begin(), joins.end(), [](const ListMergeData& a, const ListMergeData& b) {
        const float ha = a.mpNode->IsLeaf() ? 0.0f : a.mpNode->GetHeight();
        const float hb = b.mpNode->IsLeaf() ? 0.0f : b.mpNode->GetHeight();
        if (ha != hb)
            return ha < hb;
        return a.mpNode->GetSize() < b.mpNode->GetSize();
    });
    std::unordered_map<const DendroGramNode*, std::uint32_t> ids;
    ids.reserve(leaves.size() + joins.size());
    const auto L = static_cast<std::uint32_t>(leaves.size());
    // Leaves take ids 1 to L and joins continue from L + 1. With 3 leaves, the lowest join gets id
    // 4 and the next one 5, which leaves 0 free to mean that no id was found.
    for (std::uint32_t k = 0; k < L; ++k)
        ids[leaves[k].mpNode] = k + 1;
    const int M = static_cast<int>(joins.size());
    rHeights.Resize(M, kMis);
    rLeftIds.resize(M, 0u);
    rRightIds.resize(M, 0u);
    rMergeIds.resize(M, 0u);
    if (pLeftLeafIndices) {
        pLeftLeafIndices->assign(static_cast<std::size_t>(M), {});
        pRightLeafIndices->assign(static_cast<std::size_t>(M), {});
    }
    // A child is found only when it was numbered before its parent; a
    // parent lower than its child leaves the child's id 0.
    auto idOf = [&](const DendroGramNode* p) -> unsigned int {
        auto it = ids.find(p);
        return it == ids.end() ? 0u : it->second;
    };
    for (int k = 1; k <= M; ++k) {
        const DendroGramNode* j = joins[static_cast<std::size_t>(k - 1)].mpNode;
        const std::uint32_t id = L + static_cast<std::uint32_t>(k);
        rHeights(k, j->GetHeight());
        rLeftIds(k) = idOf(j->GetLeft());
        rRightIds(k) = idOf(j->GetRight());
        rMergeIds(k) = id;
        // The lists count joins from 0 while the tables count from 1. An inner child contributes
        // nothing, so its side stays an empty list.
        if (pLeftLeafIndices) {
            if (j->GetLeft()->IsLeaf())
                for (int i : j->GetLeft()->GetIndices())
                    (*pLeftLeafIndices)[k - 1].push_back(static_cast<unsigned int>(i));
            if (j->GetRight()->IsLeaf())
                for (int i : j->GetRight()->GetIndices())
                    (*pRightLeafIndices)[k - 1].push_back(static_cast<unsigned int>(i));
        }
        ids[j] = id;
    }
}
} // namespace DendroGram
