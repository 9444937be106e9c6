#include "nc/analyses/DendroGramData.h"

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "utl/Precondition.h"

DendroGramData::DendroGramData(const char* szName, DendroGram::DendroGramNode* pRoot, const ColumnIDs* pIds)
    : mpRoot(pRoot), mColumnIDs(pIds ? *pIds : ColumnIDs())
{
    DV_PRECONDITION(szName != nullptr && pRoot != nullptr);
    mstrName = szName;
}

DendroGramData::DendroGramData(const DendroGramData& rOther)
    : mpRoot(new DendroGram::DendroGramNode(*rOther.mpRoot)),
      mColumnIDs(rOther.mColumnIDs),
      mstrName(rOther.mstrName),
      meSortType(rOther.meSortType),
      mbMirrored(rOther.mbMirrored)
{}

DendroGramData::~DendroGramData()
{
    mpRoot->Destroy();
}

void DendroGramData::Sort(SortType eType)
{
    meSortType = eType;
    mbMirrored = false;
    switch (eType) {
    case BySize:
        mpRoot->SortBySize();
        break;
    case ByHeight:
        mpRoot->SortByHeight();
        break;
    case ByIndex:
        mpRoot->SortByIndex();
        break;
    }
}

void DendroGramData::MirrorImage()
{
    mbMirrored = !mbMirrored;
    mpRoot->MirrorImage();
}

std::list<const DendroGram::DendroGramNode*>* DendroGramData::GetNodes(const ColumnIDs& rItems) const
{
    // The map is made on a copy: it turns the identifiers it is asked on into
    // a sorted selection, and asked for the former positions it gives the
    // places in the item list, which the leaves hold.
    ColumnIDs own(mColumnIDs);
    const auto pMap = own.FindIndexMap(rItems, !own.IsSelectionObject());
    std::vector<int> positions;
    positions.reserve(pMap->size());
    for (const auto& [iItem, iHere] : *pMap)
        positions.push_back(iHere);
    std::sort(positions.begin(), positions.end());
    return mpRoot->GetNodes(positions);
}
