/*
 * Lays a tree out over a horizontal span, draws it, and answers point, range and cut queries.
 * WalkSlots passes through the tree from a start node, handing a visitor each node with its slot
 * of the span, and the visitor decides whether to go deeper. Drawing, label fitting, width
 * selection and height cutting are visitors of that walk, while HitTest runs Draw into a HitTester
 * that records lines near a point. The queries pass their finds through Unique, whose newly
 * allocated list the caller must delete.
 */
#include "nc/mat/cluster/DendroGramDrawer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace DendroGram
{
namespace
{
// The two child slots of an inner node's slot.
void ChildSlots(const NodeAndOffsets& r, NodeAndOffsets& rLeft, NodeAndOffsets& rRight)
{
    const DendroGramNode* p = r.mpNode;
    const float fL = static_cast<float>(NodeSize(p->GetLeft()));
    const float fN = fL + static_cast<float>(NodeSize(p->GetRight()));
    // The slot is split in proportion to the NodeSize of the children: slot 0 .. 8 with sizes 1
    // and 3 gives 0 .. 2 and 2 .. 8. Both children share the same fMid, so rounding leaves no gap
    // between them.
    const float fMid = r.mfStart + (fL / fN) * (r.mfEnd - r.mfStart);
    rLeft = {p->GetLeft(), r.mfStart, fMid};
    rRight = {p->GetRight(), fMid, r.mfEnd};
}

// Preorder walk with slots; fVisit(record) returns whether to enter an inner node.
template <class Visit>
void WalkSlots(const NodeAndOffsets& rStart, Visit fVisit)
{
    std::vector<NodeAndOffsets> stack;
    // The lower bound keeps a negative size from turning into a huge unsigned reserve; the upper
    // one caps the memory taken in advance, and the stack can still grow past it.
    stack.reserve(static_cast<std::size_t>(std::clamp(rStart.mpNode->GetSize() - 1, 0, 1 << 20)));
    stack.push_back(rStart);
    while (!stack.empty()) {
        // Copied, not referenced: pop_back and the pushes below would invalidate a reference.
        const NodeAndOffsets r = stack.back();
        stack.pop_back();
        if (!fVisit(r) || r.mpNode->IsLeaf())
            continue;
        NodeAndOffsets left{}, right{};
        ChildSlots(r, left, right);
        // The right child goes in first so that the left one is popped first, which visits the
        // nodes from left to right.
        stack.push_back(right);
        stack.push_back(left);
    }
}

// Keeps the first entry of each node and drops every node that lies below
// another node of the list.
std::list<const DendroGramNode*>* Unique(const std::vector<const DendroGramNode*>& rNodes)
{
    auto* pResult = new std::list<const DendroGramNode*>();
    std::set<const DendroGramNode*> seen;
    std::vector<const DendroGramNode*> kept;
    for (const auto* p : rNodes) {
        if (seen.insert(p).second)
            kept.push_back(p);
    }
    for (const auto* p : kept) {
        const bool bBelowOther =
            std::any_of(kept.begin(), kept.end(), [p](const DendroGramNode* q) { return q != p && q->IsSubNode(p); });
        if (!bBelowOther)
            pResult->push_back(p);
    }
    return pResult;
}
} // namespace

HitTester::HitTester(float x, float y, float tx, float ty)
    : mfLeft(x - tx), mfTop(y - ty), mfRight(x + tx), mfBottom(y + ty), mfX(x), mfY(y)
{}

void HitTester::DrawLine(float fXStart, float fYStart, float fXEnd, float fYEnd, const DendroGramNode* pNode)
{
    // Only horizontal and vertical lines can be hit; the distance below relies on that.
    if (fXStart != fXEnd && fYStart != fYEnd)
        return;
    const float xlo = std::min(fXStart, fXEnd);
    const float xhi = std::max(fXStart, fXEnd);
    const float ylo = std::min(fYStart, fYEnd);
    const float yhi = std::max(fYStart, fYEnd);
    if (xlo > mfRight || xhi < mfLeft || ylo > mfBottom || yhi < mfTop)
        return;
    double dy = 0.0;
    if (ylo > mfY)
        dy = static_cast<double>(ylo) - mfY;
    else if (yhi < mfY)
        dy = static_cast<double>(mfY) - yhi;
    double dx = 0.0;
    if (xlo > mfX)
        dx = static_cast<double>(xlo) - mfX;
    else if (xhi < mfX)
        dx = static_cast<double>(mfX) - xhi;
    // The distance is to the nearest point of the line, not per axis: with tolerances 3 and 4, a
    // line starting 3 right of and 4 below the point is still a hit, at distance 5.
    mHits.emplace(static_cast<float>(std::sqrt(dx * dx + dy * dy)), pNode);
}

bool DendroGramDrawer::IsHidden(const DendroGramNode* pNode) const
{
    return std::any_of(mHiddenNodes.begin(), mHiddenNodes.end(),
                       [pNode](const DendroGramNode* h) { return h->IsSubNode(pNode); });
}

void DendroGramDrawer::Draw(DendroGramDrawOutput& rOutput, float x0, float x1, float y0, float y1) const
{
    std::vector<NodeAndOffsets> tops;
    if (mShownNodes.empty()) {
        tops.push_back({mpRoot, x0, x1});
    } else {
        // The walk stops at the first shown node on each path, so a shown node inside another is
        // not drawn twice. Each keeps the slot it has in the whole tree.
        WalkSlots({mpRoot, x0, x1}, [&](const NodeAndOffsets& r) {
            if (mShownNodes.count(r.mpNode)) {
                tops.push_back(r);
                return false;
            }
            return true;
        });
    }
    for (const auto& top : tops) {
        // DrawSubtree notices hidden nodes only from the top downwards; this test catches a shown
        // node that lies below a hidden one.
        if (!IsHidden(top.mpNode))
            DrawSubtree(rOutput, top, y0, y1);
    }
}

void DendroGramDrawer::DrawSubtree(DendroGramDrawOutput& rOutput, const NodeAndOffsets& rTop, float y0, float y1) const
{
    const float J = mpRoot->IsLeaf() ? 0.0f : mpRoot->GetHeight();
    // With a root at height 0 every level is the leaves' level.
    auto level = [&](float h) { return J != 0.0f ? y1 - (y1 - y0) * h / J : y1; };
    WalkSlots(rTop, [&](const NodeAndOffsets& r) {
        const DendroGramNode* p = r.mpNode;
        if (mHiddenNodes.count(p))
            return false;
        float x = 0.0f;
        float fLevel = y1;
        if (p->IsLeaf()) {
            x = (r.mfStart + r.mfEnd) / 2.0f;
            if (mbDisplayLabels)
                rOutput.LabelAt(p->GetIndices(), x, y1);
        } else {
            const float fL = static_cast<float>(NodeSize(p->GetLeft()));
            const float fR = static_cast<float>(NodeSize(p->GetRight()));
            const float fN = fL + fR;
            const float fWidth = r.mfEnd - r.mfStart;
            fLevel = level(p->GetHeight());
            // GetXOffset is a fraction of the child's own slot. In slot 0 .. 8 with sizes 1 and 3
            // and both offsets 0.5, the bar runs from 1 to 5 and the stem rises at 3.
            const float xa = r.mfStart + p->GetLeft()->GetXOffset() * (fL / fN) * fWidth;
            const float xb = r.mfStart + (p->GetRight()->GetXOffset() * (fR / fN) + fL / fN) * fWidth;
            rOutput.DrawLine(xa, fLevel, xb, fLevel, p);
            x = (xa + xb) / 2.0f;
        }
        // The stem meets the parent's bar only if this node's GetXOffset matches x within its
        // slot, 0.5 for a leaf. Changing how x is formed needs the same change in the offsets.
        if (p->GetParent())
            rOutput.DrawLine(x, fLevel, x, level(p->GetParent()->GetHeight()), p);
        return true;
    });
}

void DendroGramDrawer::AdjustForLabels(DendroGramDrawOutput& rOutput, float& x0, float& x1, float&, float& y1) const
{
    if (!mbDisplayLabels)
        return;
    bool bAny = false;
    float fBottom = 0.0f;
    WalkSlots({mpRoot, x0, x1}, [&](const NodeAndOffsets& r) {
        if (mHiddenNodes.count(r.mpNode))
            return false;
        if (r.mpNode->IsLeaf()) {
            float l = 0, t = 0, w = 0, h = 0;
            if (rOutput.LabelRect(r.mpNode->GetIndices(), (r.mfStart + r.mfEnd) / 2.0f, y1, l, t, w, h)) {
                // The first bottom is taken as it is, so the initial 0 cannot win over negative
                // coordinates.
                fBottom = bAny ? std::max(fBottom, t + h) : t + h;
                bAny = true;
            }
        }
        return true;
    });
    if (bAny && fBottom > y1)
        y1 = y1 - (fBottom - y1);
}

std::list<const DendroGramNode*>* DendroGramDrawer::HitTest(float x0, float x1, float y0, float y1, float x, float y,
                                                            float tx, float ty, bool bNearestOnly) const
{
    HitTester tester(x, y, tx, ty);
    // Drawing with the same bounds as on screen makes hidden or unshown nodes impossible to hit.
    Draw(tester, x0, x1, y0, y1);
    std::vector<const DendroGramNode*> nodes;
    if (!tester.mHits.empty()) {
        const float fNearest = tester.mHits.begin()->first;
        for (const auto& [fDistance, p] : tester.mHits) {
            // Exact comparison is enough, as fNearest comes from the same hits. Ties all stay:
            // where a child's stem meets its parent's bar both may be hit equally near, and Unique
            // then keeps the parent.
            if (bNearestOnly && fDistance != fNearest)
                break;
            nodes.push_back(p);
        }
    }
    return Unique(nodes);
}

std::list<const DendroGramNode*>* DendroGramDrawer::WidthHitTest(float x0, float x1, float a, float b) const
{
    const float lo = std::min(a, b);
    const float hi = std::max(a, b);
    std::vector<const DendroGramNode*> nodes;
    WalkSlots({mpRoot, x0, x1}, [&](const NodeAndOffsets& r) {
        const DendroGramNode* p = r.mpNode;
        // A node is taken when its slot, shrunk by v at both ends, lies within lo .. hi. An inner
        // node with slot 0 .. 8 and GetSize 4 has v = 1, so the range must cover 1 .. 7; a leaf
        // needs only its middle covered.
        const float v = p->IsLeaf() ? (r.mfEnd - r.mfStart) / 2.0f
                                    : (r.mfEnd - r.mfStart) / (2.0f * static_cast<float>(p->GetSize()));
        if (lo <= r.mfStart + v && r.mfEnd - v <= hi) {
            nodes.push_back(p);
            // A taken node stands for its whole subtree, so the walk does not enter it.
            return false;
        }
        return true;
    });
    return Unique(nodes);
}

std::list<const DendroGramNode*>* DendroGramDrawer::SplitByHeight(float y0, float y1, float y) const
{
    std::vector<const DendroGramNode*> nodes;
    // Where the root's level is the leaves' level (y0 == y1), the cut height
    // is +inf for y < y1 and NaN at y1 (as for a single-leaf tree, J = 0):
    // no node reaches it, so the walk takes the root; for y > y1 it is -inf
    // and nothing is taken.
    const float J = mpRoot->IsLeaf() ? 0.0f : mpRoot->GetHeight();
    // Inverse of the level mapping in DrawSubtree: y0 = 0, y1 = 100, J = 4 and y = 75 give a cut
    // height of 1.
    const float t = (y1 - y) * J / (y1 - y0);
    // The visitor never reads the slots, so the span given here has no effect on the result.
    WalkSlots({mpRoot, 0.0f, std::numeric_limits<float>::max()}, [&](const NodeAndOffsets& r) {
        const DendroGramNode* p = r.mpNode;
        // A cut at or below the leaves' level takes no leaf.
        if (p->IsLeaf() && t <= 0.0f)
            return false;
        if (!p->IsLeaf() && p->GetHeight() >= t)
            return true;
        const DendroGramNode* pParent = p->GetParent();
        const float fParent = !pParent ? 0.0f : pParent->GetHeight();
        // A node under the cut is taken when its parent is above it, so the branch between them is
        // the one being cut. The root needs no such parent: a cut above it returns the whole tree
        // as one node.
        if (p == mpRoot || fParent > t) {
            nodes.push_back(p);
            return false;
        }
        return !p->IsLeaf();
    });
    return Unique(nodes);
}
} // namespace DendroGram
