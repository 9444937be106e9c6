// DendroGramDrawer: lays a dendrogram out in a rectangle, sends its lines and
// leaf labels to a host's drawing interface, and hit-tests and cuts it with
// the same layout.
//
// Layout: the root's slot is [x0, x1]; an inner node of n leaves gives its
// left child nL / n of its slot and its right child the rest, so every leaf
// slot is equally wide. Height h lies at y1 - (y1 - y0) h / J, J the root's
// height; when J is 0 every level is y1. The lines are horizontal or
// vertical. Walks keep explicit stacks. One thread at a time; no errors.
#pragma once

#include <list>
#include <map>
#include <set>
#include <vector>

#include "nc/mat/cluster/DendroGramNode.h"

namespace DendroGram
{
// Implemented by the host. The calls come on the drawing thread.
class DendroGramDrawOutput
{
public:
    virtual void DrawLine(float fXStart, float fYStart, float fXEnd, float fYEnd, const DendroGramNode* pNode) = 0;
    virtual void LabelAt(const std::vector<int>& rIndices, float x, float y) = 0;
    // The rectangle the label at (x, y) would occupy; false when there is none.
    virtual bool LabelRect(const std::vector<int>& rIndices, float x, float y, float& rLeft, float& rTop, float& rWidth,
                           float& rHeight) const = 0;

protected:
    ~DendroGramDrawOutput() = default;
};

struct NodeAndOffsets
{
    const DendroGramNode* mpNode;
    float mfStart;
    float mfEnd;
};

// Keeps the nodes whose lines pass near a point, by distance.
class HitTester : public DendroGramDrawOutput
{
public:
    HitTester(float x, float y, float tx, float ty);
    void DrawLine(float fXStart, float fYStart, float fXEnd, float fYEnd, const DendroGramNode* pNode) override;
    void LabelAt(const std::vector<int>&, float, float) override {}
    bool LabelRect(const std::vector<int>&, float, float, float&, float&, float&, float&) const override
    {
        return false;
    }

    float mfLeft, mfTop, mfRight, mfBottom;
    float mfX, mfY;
    std::multimap<float, const DendroGramNode*> mHits;
};

class DendroGramDrawer
{
public:
    explicit DendroGramDrawer(const DendroGramNode& rRoot) : mpRoot(&rRoot) {}

    void DisplayLabels(bool bOn) { mbDisplayLabels = bOn; }
    void Draw(DendroGramDrawOutput& rOutput, float x0, float x1, float y0, float y1) const;
    // Moves y1 so that the leaf labels fit above it.
    void AdjustForLabels(DendroGramDrawOutput& rOutput, float& x0, float& x1, float& y0, float& y1) const;
    // The lists are owned by the caller.
    std::list<const DendroGramNode*>* HitTest(float x0, float x1, float y0, float y1, float x, float y, float tx,
                                              float ty, bool bNearestOnly) const;
    std::list<const DendroGramNode*>* WidthHitTest(float x0, float x1, float a, float b) const;
    std::list<const DendroGramNode*>* SplitByHeight(float y0, float y1, float y) const;

    const DendroGramNode* mpRoot;
    std::set<const DendroGramNode*> mHiddenNodes;
    std::set<const DendroGramNode*> mShownNodes;
    bool mbDisplayLabels = true;

private:
    void DrawSubtree(DendroGramDrawOutput& rOutput, const NodeAndOffsets& rTop, float y0, float y1) const;
    bool IsHidden(const DendroGramNode* pNode) const;
};
} // namespace DendroGram
