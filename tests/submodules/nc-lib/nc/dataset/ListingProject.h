// A test project that also counts its models, lists its datasets, keeps
// dataset summaries by number and counts how often a dataset is loaded.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "TestProject.h"

class ListingProject : public TestProject
{
public:
    static std::shared_ptr<ListingProject> Make() { return std::make_shared<ListingProject>(); }

    int GetNumModels() const override { return miNumModels; }
    int GetNumDataSets() const override { return static_cast<int>(mDataSetList.size()); }
    int GetDataSetNumber(int iIndex) const override
    {
        return iIndex >= 1 && iIndex <= GetNumDataSets() ? mDataSetList[static_cast<size_t>(iIndex - 1)] : -1;
    }
    std::shared_ptr<const NCDataSet> GetDataSet(int iNumber) const override
    {
        ++miLoads;
        return TestProject::GetDataSet(iNumber);
    }
    std::shared_ptr<const NCDataContainerBase> GetDataSetInfo(int iNumber) const override
    {
        const auto it = mSummaries.find(iNumber);
        return it == mSummaries.end() ? nullptr : it->second;
    }

    int miNumModels = 0;
    std::vector<int> mDataSetList;
    std::map<int, std::shared_ptr<const NCDataContainerBase>> mSummaries;
    mutable int miLoads = 0;
};
