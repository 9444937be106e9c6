// DendroGramNode: the binary cluster tree of every dendrogram.
//
// 1. A leaf holds a group of 1-based item indices, kept ascending; an inner
//    node joins two subtrees at a merge height and counts the leaves below it
//    (a leaf counts 1 wherever a size is read).
// 2. Each child's parent link points at its parent; the x offset of an inner
//    node is computed from its children and their sizes (SetXOffset).
// 3. Trees can be chains as deep as their number of leaves: no operation
//    recurses, every walk keeps an explicit stack.
// 4. A node owns its subtree logically, but its destructor releases only its
//    own storage: a whole tree is released by Destroy on its root.
//
// Errors: Split raises NCInternalError; stream reading reports false.
// A tree is used by one thread at a time.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <list>
#include <vector>

#include "dvstream/UStream.h"

namespace DendroGram
{
class DendroGramNode : public UStreamBase
{
    // Stream record "Dendro" version 1: header, the UStreamBase record, then
    // the node records of the whole subtree in preorder.
    DV_USTREAMABLE_VERSIONED(UStreamBase)

public:
    // An empty leaf: no indices, height -0.5, size 0, x offset 0.5.
    DendroGramNode() = default;
    // A leaf holding one index.
    explicit DendroGramNode(int iIndex);
    // An inner node at fHeight over two subtrees (their parent becomes this node).
    DendroGramNode(float fHeight, DendroGramNode* pLeft, DendroGramNode* pRight);
    // Deep copy of the whole subtree; the copy's root has no parent.
    DendroGramNode(const DendroGramNode& rOther);
    DendroGramNode& operator=(const DendroGramNode&) = delete;
    ~DendroGramNode() override = default;

    // Leaf flag, indices, height, size, x offset and tag of another node (no links).
    void CopyLocalData(const DendroGramNode* pOther);
    // Exchanges every field, links included; the links held by the children
    // and parents are left as they are.
    void swap(DendroGramNode& rOther) noexcept;
    // Deletes this node and every node below it.
    void Destroy();

    // ---- layout and ordering (in place) ---------------------------------------
    void SetXOffset();
    void SwapLeftAndRigth();
    void SortBySize();
    void SortByHeight();
    void SortByIndex();
    void MirrorImage();
    static void PrivateSortBySize(DendroGramNode* pNode);
    static void PrivateSortByHeight(DendroGramNode* pNode);
    static void PrivateSortByIndex(DendroGramNode* pNode);
    static void PrivateMirrorImage(DendroGramNode* pNode);
    // Divides every inner height of the subtree by this node's height.
    void Normalise();

    // ---- queries ----------------------------------------------------------------
    // Appends the leaves' indices, leaves left to right.
    void GetLeafs(std::list<int>& rIndices) const;
    // The maximal subtrees whose leaves hold only the given (ascending) indices.
    void GetNodes(const std::vector<int>& rIndices, std::list<const DendroGramNode*>& rNodes) const;
    // The same in a new list owned by the caller.
    std::list<const DendroGramNode*>* GetNodes(const std::vector<int>& rIndices) const;
    // Merges entries that are siblings into their parent until none are left.
    static void ReLink(std::list<const DendroGramNode*>& rNodes);
    // True when pNode is this node or lies below it.
    bool IsSubNode(const DendroGramNode* pNode) const;
    // Structural equality with relative tolerances on x offsets and heights.
    bool operator==(const DendroGramNode& rOther) const;

    // Turns this leaf into an inner node at fHeight: left a new leaf with the
    // listed indices, right a new leaf with the rest. NCInternalError on an
    // inner node, an empty list, an index the leaf does not hold or a list
    // holding all of them.
    void Split(const std::list<int>& rIndices, float fHeight);

    // ---- one node record ----------------------------------------------------------
    void Serialize(std::ostream& os) const;
    // False when the stream failed; a leaf's index count is checked against
    // the bytes left (when the stream can tell them).
    bool DeSerialize(std::istream& is);

    // ---- fields -----------------------------------------------------------------------
    bool IsLeaf() const noexcept { return mbIsLeaf; }
    const std::vector<int>& GetIndices() const noexcept { return mvecIndices; }
    DendroGramNode* GetLeft() const noexcept { return mpLeft; }
    DendroGramNode* GetRight() const noexcept { return mpRight; }
    DendroGramNode* GetParent() const noexcept { return mpParent; }
    float GetHeight() const noexcept { return mfHeight; }
    // Number of leaves below (1 for a leaf).
    int GetSize() const noexcept { return mbIsLeaf ? 1 : miSize; }
    int GetStoredSize() const noexcept { return miSize; }
    float GetXOffset() const noexcept { return mfXOffset; }
    std::uint32_t GetTag() const noexcept { return miTag; }
    void SetTag(std::uint32_t iTag) noexcept { miTag = iTag; }
    void SetHeight(float fHeight) noexcept { mfHeight = fHeight; }

    bool mbIsLeaf = true;
    std::vector<int> mvecIndices;
    DendroGramNode* mpLeft = nullptr;
    DendroGramNode* mpRight = nullptr;
    float mfHeight = -0.5f;
    int miSize = 0;
    float mfXOffset = 0.5f;
    DendroGramNode* mpParent = nullptr;
    std::uint32_t miTag = 0;

private:
    // Recomputes the x offset of this node and of every ancestor.
    void UpdateXOffsetsUpwards();
    // Applies fRule to every inner node of the subtree, preorder.
    template <class Rule>
    void ForEachInner(Rule fRule);
};

// Thrown internally by IsSubNode's walk when the candidate is met.
namespace IsNode
{
struct FoundIt
{};
} // namespace IsNode

// Size of a child as the layouts read it: 1 for a leaf.
inline int NodeSize(const DendroGramNode* pNode)
{
    return pNode->GetSize();
}
} // namespace DendroGram
