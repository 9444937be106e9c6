/*
 * Builds, copies, reorders, compares, splits and streams binary trees whose leaves hold sorted
 * item indices. Nearly all whole-tree work goes through WalkPreorder or a similar explicit stack,
 * so the depth of a tree does not load the call stack. Walking a recorded preorder backwards meets
 * children before parents, which is how offsets, smallest indices and stored sizes are handled.
 * Parent links carry changes upwards: whatever alters a node's children or size also has to
 * refresh the x offsets up to the root. Nodes are heap objects that Destroy releases as a whole
 * subtree.
 */
#include "nc/mat/cluster/DendroGramNode.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <istream>
#include <unordered_map>
#include <ostream>

#include "nc/util/NCError.h"

static_assert(std::endian::native == std::endian::little, "node records are stored little-endian");

DV_USTREAMABLE_DEFINE_RECORD(DendroGram::DendroGramNode, 1, 1, "Dendro");

namespace DendroGram
{
namespace
{
// Stack reservation of a walk: size - 1 entries, bounded so that a size that
// has not been checked yet cannot ask for an absurd block.
std::size_t StackReserve(const DendroGramNode* pNode)
{
    const int iSize = pNode->GetSize();
    return static_cast<std::size_t>(std::clamp(iSize - 1, 0, 1 << 20));
}

// Preorder walk: fVisit(node) for every node of the subtree.
template <class Node, class Visit>
void WalkPreorder(Node* pStart, Visit fVisit)
{
    // The stack holds right children still to be visited. A node's links are read only after
    // fVisit returns, so a visitor may exchange the children or attach a missing one and the walk
    // follows the new links; it must not delete the node.
    std::vector<Node*> stack;
    stack.reserve(StackReserve(pStart));
    Node* pNode = pStart;
    while (pNode) {
        fVisit(pNode);
        if (!pNode->mbIsLeaf) {
            stack.push_back(pNode->mpRight);
            pNode = pNode->mpLeft;
        } else if (!stack.empty()) {
            pNode = stack.back();
            stack.pop_back();
        } else {
            pNode = nullptr;
        }
    }
}

// Relative comparison of x offsets and heights: equal when both are 0,
// different when exactly one is, else within 1e-5 of b.
bool NearlyEqualRelative(float a, float b)
{
    if (a == 0.0f && b == 0.0f)
        return true;
    if (a == 0.0f || b == 0.0f)
        return false;
    // The difference is measured against b, so the test is relative, not absolute: 100 and
    // 100.0005 differ by 5e-6 and are equal, 100 and 100.01 differ by 1e-4 and are not. A zero
    // cannot take part in the ratio, hence the two cases above.
    const float fRel = (b - a) / b;
    return !(std::fabs(static_cast<double>(fRel)) > 1e-5);
}

template <class T>
void WriteRaw(std::ostream& os, T value)
{
    os.write(reinterpret_cast<const char*>(&value), sizeof(T));
}

template <class T>
bool ReadRaw(std::istream& is, T& rValue)
{
    return static_cast<bool>(is.read(reinterpret_cast<char*>(&rValue), sizeof(T)));
}
} // namespace

DendroGramNode::DendroGramNode(int iIndex) : mvecIndices{iIndex} {}

// Both children must exist. They are linked to this node, not copied, and their x offsets must
// already be right, since SetXOffset derives this node's offset from them.
DendroGramNode::DendroGramNode(float fHeight, DendroGramNode* pLeft, DendroGramNode* pRight)
    : mbIsLeaf(false), mpLeft(pLeft), mpRight(pRight), mfHeight(fHeight), miSize(NodeSize(pLeft) + NodeSize(pRight))
{
    pLeft->mpParent = this;
    pRight->mpParent = this;
    SetXOffset();
}

// Copies the subtree below rOther into new nodes. The source's parent is not taken over, so a
// copied inner node becomes the top of its own tree.
DendroGramNode::DendroGramNode(const DendroGramNode& rOther) : UStreamBase(rOther)
{
    CopyLocalData(&rOther);
    // Pairs (source, copy) whose children are still to be copied.
    std::list<std::pair<const DendroGramNode*, DendroGramNode*>> pending;
    pending.emplace_back(&rOther, this);
    while (!pending.empty()) {
        auto [pSource, pCopy] = pending.back();
        pending.pop_back();
        if (pSource->mbIsLeaf)
            continue;
        auto* pLeft = new DendroGramNode();
        auto* pRight = new DendroGramNode();
        pLeft->CopyLocalData(pSource->mpLeft);
        pRight->CopyLocalData(pSource->mpRight);
        pCopy->mpLeft = pLeft;
        pCopy->mpRight = pRight;
        pLeft->mpParent = pCopy;
        pRight->mpParent = pCopy;
        pending.emplace_back(pSource->mpRight, pRight);
        pending.emplace_back(pSource->mpLeft, pLeft);
    }
}

// Takes everything but the links; the copy constructor sets those itself, because the source's
// pointers would lead back into the other tree.
void DendroGramNode::CopyLocalData(const DendroGramNode* pOther)
{
    mbIsLeaf = pOther->mbIsLeaf;
    mvecIndices = pOther->mvecIndices;
    mfHeight = pOther->mfHeight;
    miSize = pOther->miSize;
    mfXOffset = pOther->mfXOffset;
    miTag = pOther->miTag;
}

void DendroGramNode::swap(DendroGramNode& rOther) noexcept
{
    std::swap(mbIsLeaf, rOther.mbIsLeaf);
    mvecIndices.swap(rOther.mvecIndices);
    std::swap(mpLeft, rOther.mpLeft);
    std::swap(mpRight, rOther.mpRight);
    std::swap(mfHeight, rOther.mfHeight);
    std::swap(miSize, rOther.miSize);
    std::swap(mfXOffset, rOther.mfXOffset);
    std::swap(mpParent, rOther.mpParent);
    std::swap(miTag, rOther.miTag);
}

// The nodes are collected first because the walk still reads a node's links after visiting it.
// This node is deleted too, so it must come from new, and a parent that stays alive has to drop
// its pointer itself.
void DendroGramNode::Destroy()
{
    std::vector<DendroGramNode*> nodes;
    WalkPreorder(this, [&](DendroGramNode* p) { nodes.push_back(p); });
    for (DendroGramNode* p : nodes)
        delete p;
}

// The offset is a fraction of the node's slot: the midpoint between the children's positions, each
// child's slot being as wide as its share of the leaves. For 1 and 3 leaves with both children at
// 0.5, the left one lies at 0.25 * 0.5 = 0.125 and the right one at 0.25 + 0.75 * 0.5 = 0.625,
// which gives 0.375. A leaf keeps its own offset.
void DendroGramNode::SetXOffset()
{
    if (mbIsLeaf)
        return;
    const float fL = static_cast<float>(NodeSize(mpLeft));
    const float fR = static_cast<float>(NodeSize(mpRight));
    const float fN = fL + fR;
    mfXOffset = 0.5f * ((mpRight->mfXOffset * fR + fL) / fN + (fL / fN) * mpLeft->mfXOffset);
}

// Each ancestor's offset depends on the one below it, so the order is from here to the root. The
// children of this node must be up to date already.
void DendroGramNode::UpdateXOffsetsUpwards()
{
    for (DendroGramNode* p = this; p; p = p->mpParent)
        p->SetXOffset();
}

void DendroGramNode::SwapLeftAndRigth()
{
    if (mbIsLeaf)
        return;
    std::swap(mpLeft, mpRight);
    UpdateXOffsetsUpwards();
}

template <class Rule>
void DendroGramNode::ForEachInner(Rule fRule)
{
    // The rule decides on the children's contents alone, which no swap
    // changes; the children are exchanged during the walk and the x offsets
    // recomputed once afterwards, bottom-up, which gives the same values as
    // recomputing up to the root after every swap, in linear time.
    std::vector<DendroGramNode*> order;
    WalkPreorder(this, [&](DendroGramNode* p) {
        order.push_back(p);
        if (!p->mbIsLeaf && fRule(p))
            std::swap(p->mpLeft, p->mpRight);
    });
    // Reverse preorder reaches both children before their parent, as SetXOffset needs.
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        (*it)->SetXOffset();
    // The ancestors above the subtree were not part of the walk, but their offsets depend on this
    // node's.
    for (DendroGramNode* p = mpParent; p; p = p->mpParent)
        p->SetXOffset();
}

namespace
{
// True asks for an exchange, so the child with fewer leaves ends up on the left. The comparison is
// strict: equal sizes keep their order.
bool SizeRule(const DendroGramNode* p)
{
    return NodeSize(p->mpRight) < NodeSize(p->mpLeft);
}

// Leaves count as height 0, so a leaf goes to the left of a higher join. Equal heights stay as
// they are.
bool HeightRule(const DendroGramNode* p)
{
    const float fLeft = p->mpLeft->mbIsLeaf ? 0.0f : p->mpLeft->mfHeight;
    const float fRight = p->mpRight->mbIsLeaf ? 0.0f : p->mpRight->mfHeight;
    return fLeft > fRight;
}

// The smallest leaf index of every node of a subtree (the first element of
// its sorted leaf indices), by one walk; nodes without any index are absent.
std::unordered_map<const DendroGramNode*, int> SmallestIndices(const DendroGramNode* pStart)
{
    std::vector<const DendroGramNode*> order;
    WalkPreorder(pStart, [&](const DendroGramNode* p) { order.push_back(p); });
    std::unordered_map<const DendroGramNode*, int> smallest;
    smallest.reserve(order.size());
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        const DendroGramNode* p = *it;
        if (p->mbIsLeaf) {
            if (!p->mvecIndices.empty())
                smallest[p] = *std::min_element(p->mvecIndices.begin(), p->mvecIndices.end());
            continue;
        }
        auto l = smallest.find(p->mpLeft);
        auto r = smallest.find(p->mpRight);
        if (l != smallest.end() && r != smallest.end())
            smallest[p] = std::min(l->second, r->second);
        else if (l != smallest.end())
            smallest[p] = l->second;
        else if (r != smallest.end())
            smallest[p] = r->second;
    }
    return smallest;
}

// A side without any index gives no ground for an exchange, so the node is left alone.
bool IndexRule(const DendroGramNode* p, const std::unordered_map<const DendroGramNode*, int>& rSmallest)
{
    auto l = rSmallest.find(p->mpLeft);
    auto r = rSmallest.find(p->mpRight);
    return l != rSmallest.end() && r != rSmallest.end() && l->second > r->second;
}
} // namespace

void DendroGramNode::PrivateSortBySize(DendroGramNode* pNode)
{
    if (!pNode->mbIsLeaf && SizeRule(pNode))
        pNode->SwapLeftAndRigth();
}

void DendroGramNode::PrivateSortByHeight(DendroGramNode* pNode)
{
    if (!pNode->mbIsLeaf && HeightRule(pNode))
        pNode->SwapLeftAndRigth();
}

// Only this one node is considered, yet its whole subtree is walked to find the two smallest
// indices. SortByIndex therefore builds the map once and shares it among all nodes.
void DendroGramNode::PrivateSortByIndex(DendroGramNode* pNode)
{
    if (!pNode->mbIsLeaf && IndexRule(pNode, SmallestIndices(pNode)))
        pNode->SwapLeftAndRigth();
}

void DendroGramNode::PrivateMirrorImage(DendroGramNode* pNode)
{
    pNode->SwapLeftAndRigth();
}

void DendroGramNode::SortBySize()
{
    ForEachInner(SizeRule);
}

void DendroGramNode::SortByHeight()
{
    ForEachInner(HeightRule);
}

void DendroGramNode::SortByIndex()
{
    const auto smallest = SmallestIndices(this);
    ForEachInner([&](const DendroGramNode* p) { return IndexRule(p, smallest); });
}

void DendroGramNode::MirrorImage()
{
    ForEachInner([](const DendroGramNode*) { return true; });
}

void DendroGramNode::Normalise()
{
    if (mbIsLeaf)
        return;
    // The height is copied first because the walk begins with this node: after the first division
    // mfHeight is 1, and the nodes below would be divided by that. Heights 8, 4 and 2 become 1,
    // 0.5 and 0.25.
    const float fTop = mfHeight;
    WalkPreorder(this, [fTop](DendroGramNode* p) {
        if (!p->mbIsLeaf)
            p->mfHeight /= fTop;
    });
}

void DendroGramNode::GetLeafs(std::list<int>& rIndices) const
{
    WalkPreorder(this, [&](const DendroGramNode* p) {
        if (p->mbIsLeaf)
            rIndices.insert(rIndices.end(), p->mvecIndices.begin(), p->mvecIndices.end());
    });
}

// rIndices must be sorted, as it is searched by bisection. A leaf counts only when all its items
// are listed; leaves without items are skipped, since they would pass that test trivially. ReLink
// then replaces complete sibling pairs by their parents, so the result is the highest nodes
// covered by the selection.
void DendroGramNode::GetNodes(const std::vector<int>& rIndices, std::list<const DendroGramNode*>& rNodes) const
{
    WalkPreorder(this, [&](const DendroGramNode* p) {
        if (!p->mbIsLeaf || p->mvecIndices.empty())
            return;
        const bool bAll = std::all_of(p->mvecIndices.begin(), p->mvecIndices.end(),
                                      [&](int i) { return std::binary_search(rIndices.begin(), rIndices.end(), i); });
        if (bAll)
            rNodes.push_back(p);
    });
    ReLink(rNodes);
}

std::list<const DendroGramNode*>* DendroGramNode::GetNodes(const std::vector<int>& rIndices) const
{
    // The caller receives ownership only on a normal return, so an exception has to release the
    // list here.
    auto* pNodes = new std::list<const DendroGramNode*>();
    try {
        GetNodes(rIndices, *pNodes);
    } catch (...) {
        delete pNodes;
        throw;
    }
    return pNodes;
}

// Replaces two siblings in the list by their parent, repeatedly. For the tree ((a, b), c) the list
// a, b, c becomes P, c with P the parent of a and b, and then just the root. The parent takes the
// place of the current entry.
void DendroGramNode::ReLink(std::list<const DendroGramNode*>& rNodes)
{
    using It = std::list<const DendroGramNode*>::iterator;
    // Merges entry e into the current entry when both have the same parent.
    auto merge = [&](It current, It e) {
        const DendroGramNode* pSame = *e;
        rNodes.erase(e);
        // The same node listed twice also has equal parents; then only the duplicate is removed
        // and the current entry stays.
        if (pSame != *current)
            *current = (*current)->mpParent;
    };
    It current = rNodes.begin();
    while (current != rNodes.end() && std::next(current) != rNodes.end()) {
        const DendroGramNode* pParent = (*current)->mpParent;
        It sibling = rNodes.end();
        if (pParent) {
            sibling = std::find_if(std::next(current), rNodes.end(),
                                   [&](const DendroGramNode* p) { return p->mpParent == pParent; });
        }
        if (sibling == rNodes.end()) {
            ++current;
            continue;
        }
        merge(current, sibling);
        bool bChanged = true;
        // A new parent may be the sibling of an entry already passed. In the list c, a, b of the
        // tree (c, (a, b)), c finds no partner at first; once a and b have merged, this search
        // backwards pairs their parent with c. Entries further on are found by the outer loop,
        // which does not advance after a merge.
        while (bChanged) {
            bChanged = false;
            const DendroGramNode* pNow = (*current)->mpParent;
            if (!pNow)
                break;
            for (It e = rNodes.begin(); e != current; ++e) {
                if ((*e)->mpParent == pNow) {
                    merge(current, e);
                    bChanged = true;
                    // merge has erased e, so the iterator cannot be advanced and the search starts
                    // again.
                    break;
                }
            }
        }
    }
}

// True also for the node itself. The height tests save the walk and rely on no node being higher
// than its ancestors; for such trees a higher candidate cannot lie below this node.
bool DendroGramNode::IsSubNode(const DendroGramNode* pNode) const
{
    const float fCandidate = pNode->mbIsLeaf ? 0.0f : pNode->mfHeight;
    if (!mbIsLeaf && fCandidate > mfHeight)
        return false;
    if (mbIsLeaf && !pNode->mbIsLeaf && fCandidate > 0.0f)
        return false;
    try {
        WalkPreorder(this, [pNode](const DendroGramNode* p) {
            // WalkPreorder has no way to stop early, so a hit leaves it by an exception that is
            // caught just below.
            if (p == pNode)
                throw IsNode::FoundIt();
        });
    } catch (const IsNode::FoundIt&) {
        return true;
    }
    return false;
}

// Walks both trees in step, so the left and right order matters. Item indices and sizes must match
// exactly, heights and x offsets within the relative tolerance; tags and parents are not compared.
bool DendroGramNode::operator==(const DendroGramNode& rOther) const
{
    if (this == &rOther)
        return true;
    if (mbIsLeaf != rOther.mbIsLeaf)
        return false;
    if (!mbIsLeaf && miSize != rOther.miSize)
        return false;
    std::vector<std::pair<const DendroGramNode*, const DendroGramNode*>> stack;
    stack.reserve(StackReserve(this));
    const DendroGramNode* a = this;
    const DendroGramNode* b = &rOther;
    while (true) {
        if (!NearlyEqualRelative(a->mfXOffset, b->mfXOffset) || a->mbIsLeaf != b->mbIsLeaf)
            return false;
        if (a->mbIsLeaf) {
            if (a->mvecIndices != b->mvecIndices)
                return false;
            // A leaf pair with nothing left on the stack is the last one, so every pair has
            // matched.
            if (stack.empty())
                return true;
            std::tie(a, b) = stack.back();
            stack.pop_back();
        } else {
            if (!NearlyEqualRelative(a->mfHeight, b->mfHeight) || a->miSize != b->miSize)
                return false;
            stack.emplace_back(a->mpRight, b->mpRight);
            a = a->mpLeft;
            b = b->mpLeft;
        }
    }
}

// The given items form the left child and the remaining ones the right child, both sorted, so
// either can be split again.
void DendroGramNode::Split(const std::list<int>& rIndices, float fHeight)
{
    // Every condition is checked before anything changes, so a refused split
    // leaves the leaf as it was.
    if (!mbIsLeaf || rIndices.empty())
        throw NCInternalError("DendroGramNode::Split");
    std::vector<int> left(rIndices.begin(), rIndices.end());
    std::sort(left.begin(), left.end());
    if (std::adjacent_find(left.begin(), left.end()) != left.end())
        throw NCInternalError("DendroGramNode::Split");
    std::vector<int> right;
    right.reserve(mvecIndices.size());
    std::set_difference(mvecIndices.begin(), mvecIndices.end(), left.begin(), left.end(), std::back_inserter(right));
    // The sizes add up only when every given item is in the leaf. From {1, 3, 5}, taking {3}
    // leaves {1, 5} and 2 + 1 = 3 passes; taking {4} leaves all three and 3 + 1 fails. Taking
    // everything leaves the right side empty and is refused too.
    if (right.size() + left.size() != mvecIndices.size() || right.empty())
        throw NCInternalError("DendroGramNode::Split");

    auto* pLeft = new DendroGramNode();
    auto* pRight = new DendroGramNode();
    pLeft->mvecIndices = std::move(left);
    pRight->mvecIndices = std::move(right);
    pLeft->mpParent = this;
    pRight->mpParent = this;
    mvecIndices.clear();
    mbIsLeaf = false;
    mpLeft = pLeft;
    mpRight = pRight;
    // Sizes count leaves, not items, so the node has size 2 however many items it held.
    miSize = 2;
    mfHeight = fHeight;
    // The leaf counted 1 in every ancestor's size; it now counts 2.
    for (DendroGramNode* p = mpParent; p; p = p->mpParent)
        ++p->miSize;
    // This comes after the size updates because the offsets weigh the children by their sizes.
    UpdateXOffsetsUpwards();
}

// DeSerialize reads the fields in this same order, so both must change together. A leaf with 2
// items takes 1 + 4 + 4 + 8 + 4 = 21 bytes, an inner node 1 + 4 + 4 + 4 + 4 = 17. Links are not
// stored; the leaf flag and the preorder sequence are enough to rebuild them.
void DendroGramNode::Serialize(std::ostream& os) const
{
    WriteRaw<std::uint8_t>(os, mbIsLeaf ? 1 : 0);
    WriteRaw<float>(os, mfXOffset);
    if (mbIsLeaf) {
        WriteRaw<std::uint32_t>(os, static_cast<std::uint32_t>(mvecIndices.size()));
        if (!mvecIndices.empty())
            os.write(reinterpret_cast<const char*>(mvecIndices.data()),
                     static_cast<std::streamsize>(mvecIndices.size() * sizeof(std::int32_t)));
    } else {
        WriteRaw<float>(os, mfHeight);
        WriteRaw<std::int32_t>(os, miSize);
    }
    WriteRaw<std::uint32_t>(os, miTag);
}

// Reads one record and leaves the links alone. After an inner record the node is marked as inner
// but has no children yet, so the caller must attach them before the tree is walked.
bool DendroGramNode::DeSerialize(std::istream& is)
{
    // Fields change only once the whole record has been read.
    std::uint8_t nLeaf = 0;
    float fX = 0.0f;
    if (!ReadRaw(is, nLeaf) || !ReadRaw(is, fX))
        return false;
    std::vector<int> indices;
    // A leaf record carries neither height nor size, so a leaf takes over these two starting
    // values.
    float fHeight = -0.5f;
    std::int32_t iSize = 0;
    if (nLeaf != 0) {
        std::uint32_t nCount = 0;
        if (!ReadRaw(is, nCount))
            return false;
        // The indices are read in bounded chunks, so a count larger than the
        // bytes that follow fails at the end of the stream instead of
        // reserving memory for it.
        constexpr std::uint32_t nChunk = 4096;
        std::uint32_t nDone = 0;
        while (nDone < nCount) {
            const std::uint32_t n = std::min(nChunk, nCount - nDone);
            // Grows by at most 4096 items per step: 10000 items are read as 4096, 4096 and 1808.
            indices.resize(nDone + n);
            if (!is.read(reinterpret_cast<char*>(indices.data() + nDone),
                         static_cast<std::streamsize>(n * sizeof(std::int32_t))))
                return false;
            nDone += n;
        }
    } else if (!ReadRaw(is, fHeight) || !ReadRaw(is, iSize)) {
        return false;
    }
    std::uint32_t nTag = 0;
    if (!ReadRaw(is, nTag))
        return false;
    mbIsLeaf = nLeaf != 0;
    mfXOffset = fX;
    mvecIndices = std::move(indices);
    mfHeight = fHeight;
    miSize = iSize;
    miTag = nTag;
    return true;
}

bool DendroGramNode::UStreamableWrite(std::ostream& os)
{
    WalkPreorder(static_cast<const DendroGramNode*>(this), [&](const DendroGramNode* p) { p->Serialize(os); });
    return UStreamDetail::StreamGood(os);
}

// Replaces this node's subtree by the one in the stream. A false result can leave a partly read
// tree behind, but one in which every inner node has two children.
bool DendroGramNode::UStreamableRead(std::istream& is, unsigned short nStoredVersion)
{
    if (nStoredVersion > 1)
        return false;
    // The old children are released and the links cleared because DeSerialize does not touch them
    // and the repair below recognises a missing right child by its null pointer. Marking the node
    // as a leaf keeps it consistent when the first record cannot be read.
    if (!mbIsLeaf) {
        mpLeft->Destroy();
        mpRight->Destroy();
        mpLeft = mpRight = nullptr;
        mbIsLeaf = true;
    }
    if (!DeSerialize(is))
        return false;
    std::vector<DendroGramNode*> awaiting;
    DendroGramNode* pCurrent = this;
    // A new node read from the stream becomes the given side of pParent.
    auto readChild = [&](DendroGramNode* pParent, bool bLeft) -> DendroGramNode* {
        auto* pNew = new DendroGramNode();
        // The new node is attached before its record is read, so it belongs to the tree, and
        // Destroy reaches it, even when the read fails.
        pNew->mpParent = pParent;
        (bLeft ? pParent->mpLeft : pParent->mpRight) = pNew;
        return pNew->DeSerialize(is) ? pNew : nullptr;
    };
    // awaiting holds the inner nodes whose right child is still to come. For ((a, b), c) the
    // records are root, inner, a, b, c: both inner nodes are pushed on the way down, a pops the
    // lower one to read b, and b pops the root to read c. The tree is complete at a leaf with
    // nothing awaiting.
    while (true) {
        if (!pCurrent->mbIsLeaf) {
            DendroGramNode* pNew = readChild(pCurrent, true);
            awaiting.push_back(pCurrent);
            if (!pNew)
                break;
            pCurrent = pNew;
        } else {
            if (awaiting.empty())
                break;
            DendroGramNode* pParent = awaiting.back();
            awaiting.pop_back();
            pCurrent = readChild(pParent, false);
            if (!pCurrent)
                break;
        }
    }
    // An inner node whose right child was never read gets an empty leaf, so
    // that the partial tree can be released by Destroy.
    bool bComplete = awaiting.empty() && pCurrent;
    WalkPreorder(this, [&](DendroGramNode* p) {
        if (!p->mbIsLeaf && !p->mpRight) {
            p->mpRight = new DendroGramNode();
            p->mpRight->mpParent = p;
            bComplete = false;
        }
    });
    if (!bComplete)
        return false;
    // Sizes read from the stream must be those of the tree read.
    std::vector<DendroGramNode*> order;
    WalkPreorder(this, [&](DendroGramNode* p) { order.push_back(p); });
    // Each inner node is checked against its direct children, which together confirms every size
    // down to the leaves. A node above two leaves must have stored 2.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        DendroGramNode* p = *it;
        if (!p->mbIsLeaf && p->miSize != NodeSize(p->mpLeft) + NodeSize(p->mpRight))
            return false;
    }
    return true;
}
} // namespace DendroGram
