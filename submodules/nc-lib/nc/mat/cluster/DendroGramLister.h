// A dendrogram in tabular form: a grid of cells (one row per leaf item, one
// column per level of joining) and a merge table (one entry per join, by
// ascending height).
//
// Grid cells have bit 1 where a horizontal piece passes and bit 2 where a
// vertical piece passes; a join cell holds the join height. Rows count from
// 1, columns from 0 (the leaves). The layout is computed with an explicit
// stack, so chains as deep as the number of leaves are listed.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "nc/mat/DataVector.h"
#include "nc/mat/cluster/DendroGramNode.h"
#include "nc/mat/IntegralVector.h"
#include "nc/util/MissingValue.h"

namespace DendroGram
{
class DendroGramNodeLister
{
public:
    struct CellInfo
    {
        float mfValue = NCMissing::kMis;
        int miBorders = 0;
    };

    explicit DendroGramNodeLister(const DendroGramNode& rRoot);

    // Lays out one subtree; returns its column and sets rRow to the row of
    // its join (or of the leaf).
    int ListNode(const DendroGramNode* pNode, int& rRow, int& rNextRow);
    int GetCellBorders(int iRow, int iColumn) const;
    float GetCellValue(int iRow, int iColumn) const;

    std::map<std::pair<int, int>, CellInfo> mCells;
    int miRowCount = 0;
    int miRootColumn = 0;
    std::vector<int> mLeafOrder;
    std::set<int> mRowBreaks;

private:
    int ListLeaf(const DendroGramNode* pNode, int& rRow, int& rNextRow);
    int Join(const DendroGramNode* pNode, int cl, int rl, int cr, int rr, int& rRow);
};

struct ListMergeData
{
    const DendroGramNode* mpNode = nullptr;
    std::uint32_t miID = 0;
};

// The merge table: for join k (1-based, ascending height, equal heights by
// ascending size) its height, the ids of its children and its own id L + k,
// L the number of leaves (a leaf's id is its rank by smallest item index).
// With the two lists (both given or both null) each join lists the items of
// its leaf children. NCInternalError when exactly one list is null.
void CreateMergeData(const DendroGramNode& rRoot, NCDataVector<float>& rHeights,
                     NCIntegralVector<unsigned int, 0>& rLeftIds, NCIntegralVector<unsigned int, 0>& rRightIds,
                     NCIntegralVector<unsigned int, 0>& rMergeIds,
                     std::vector<std::vector<unsigned int>>* pLeftLeafIndices,
                     std::vector<std::vector<unsigned int>>* pRightLeafIndices);
} // namespace DendroGram
