// DendroGramData: a named dendrogram as a host keeps and shows it: the tree,
// the identifiers of the items its leaves hold (a leaf index i is the i-th
// item), the last ordering applied and whether it is shown mirrored.
// It owns its tree; copies are deep. One thread at a time.
#pragma once

#include <list>
#include <string>

#include "nc/mat/cluster/DendroGramNode.h"
#include "nc/results/ColumnIDs.h"

class DendroGramData
{
public:
    enum SortType
    {
        BySize = 0,
        ByHeight = 1,
        ByIndex = 2
    };

    // Takes over the tree (not reordered); szName must not be null.
    DendroGramData(const char* szName, DendroGram::DendroGramNode* pRoot, const ColumnIDs* pIds);
    DendroGramData(const DendroGramData& rOther);
    DendroGramData& operator=(const DendroGramData&) = delete;
    ~DendroGramData();

    void Sort(SortType eType);
    void MirrorImage();
    // The maximal subtrees whose leaves hold only the given items; a new list
    // owned by the caller. Items not found here are left out.
    std::list<const DendroGram::DendroGramNode*>* GetNodes(const ColumnIDs& rItems) const;

    const DendroGram::DendroGramNode* GetRoot() const { return mpRoot; }
    const ColumnIDs& GetColumnIDs() const { return mColumnIDs; }
    const std::string& GetName() const { return mstrName; }
    SortType GetSortType() const { return meSortType; }
    bool IsMirrored() const { return mbMirrored; }

private:
    DendroGram::DendroGramNode* mpRoot;
    ColumnIDs mColumnIDs;
    std::string mstrName;
    SortType meSortType = BySize;
    bool mbMirrored = false;
};
