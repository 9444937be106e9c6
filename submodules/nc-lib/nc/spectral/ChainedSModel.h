// A filter made of member filters applied one after the other, each to the
// previous one's output (filter type 10). Every member carries the chain's
// source dataset numbers (set on creation, repaired on reading). Members
// are shared, not cloned.
//
// Stream "CHAINEDSMODEL" version 1: the base part, then a one-entry
// directory: the member count (u32) and each member as its product name
// and its own stream. The chain has no product name of its own, so a chain
// cannot be a member of another chain.
#pragma once

#include <memory>
#include <vector>

#include "nc/spectral/SpectralModel.h"

class NCDataContainerBase;
class NCFullDataContainerBase;
class SpectralFilterList;

class ChainedSModel : public SpectralModel
{
    DV_USTREAMABLE_VERSIONED(SpectralModel)

public:
    using Members = std::vector<std::shared_ptr<SpectralModel>>;

    ChainedSModel(const SpectralProjectPtr& pProject, const Members& members, const std::vector<int>& datasets);
    ChainedSModel(const SpectralProjectPtr& pProject, std::istream& is);
    ~ChainedSModel() override;

    static std::shared_ptr<ChainedSModel> Create(const SpectralProjectPtr& pProject, const Members& members,
                                                 const std::vector<int>& datasets);
    static std::shared_ptr<ChainedSModel> Create(const SpectralProjectPtr& pProject,
                                                 const std::shared_ptr<SpectralModel>& pFirst,
                                                 const std::shared_ptr<SpectralModel>& pSecond,
                                                 const std::vector<int>& datasets);
    static std::shared_ptr<ChainedSModel> Create(const SpectralProjectPtr& pProject, std::istream& is);

    // Builds and fits one filter for each definition of the list's chain,
    // each on the selected data of the container as the filters before it
    // leave it, and joins them. A failed MSC fit in a chain of more than one
    // definition is skipped with a message to the user.
    static std::shared_ptr<SpectralModel>
    SetupChainedFilter(const std::shared_ptr<SpectralFilterList>& pList,
                       const std::shared_ptr<const NCFullDataContainerBase>& pData, int iChain,
                       const std::string& strName, const SpectralProjectPtr& pProject, NCProgress* pProgress);

    KR_SPECTRAL_FILTER_OVERRIDES
    std::shared_ptr<const NCIntVector> GetCompressedIndex() const override;
    std::shared_ptr<const WCSModel> GetWCSModel() const override;
    std::shared_ptr<const OSCModel> GetOSCModel() const override;
    bool TransformsToNewVariables() const override;
    void SetTransformedIDs(const IDVector& ids, const std::vector<int>& aliases) override;
    void SetObservationInfos(const ObservationInfoVector& infos, const std::vector<int>& aliases) override;
    EFilterType GetFilterType() const override { return eChained; }
    int GetMinNumObservations() const override;
    int GetMinNumXVariables() const override;
    int GetMinNumYVariables() const override;

    // The number of components of the first OSC member; -1 without one.
    int GetComponents() const;
    // Member i counted from 1; null outside 1..n.
    std::shared_ptr<SpectralModel> GetChainedModel(int i) const;
    int GetNumberOfMembers() const { return static_cast<int>(mMembers.size()); }
    // The chain as a filter list of one chain of definitions (each member's
    // own, a plug-in's with its long name and settings text) over a 5 x 5 x 5
    // selection of the chain's datasets, for a dataset numbered after the
    // project's last one (1 without a project). Throws Exception for a member
    // of a kind that no definition describes.
    std::shared_ptr<SpectralFilterList> GetSpectralFilterList() const;
    // The same list, or null when it cannot be used: a member of a kind that
    // no definition describes, or a plug-in member that is no longer
    // registered or not trusted.
    std::shared_ptr<SpectralFilterList> GetValidFilters() const;
    // True when reading gave a member the chain's source datasets.
    bool WasRepairedOnReading() const { return mbRepaired; }

protected:
    int GetNumberOfChainedFilters() const override { return static_cast<int>(mMembers.size()); }

private:
    int LargestOverMembers(int (SpectralModel::*pfnCount)() const) const;

    Members mMembers;
    bool mbRepaired = false;
};
